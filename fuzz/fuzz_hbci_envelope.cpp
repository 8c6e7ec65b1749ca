// Arbitrary bytes read as a received encryption envelope (HNVSK and HNVSD
// through the segment registry) and decrypted with fixed test keys, as an
// answer of the bank is. The first byte chooses whether the message key is
// also deciphered from the head with a fixed test RSA key. The only allowed
// failures are CException_AC (301 at the end of data, 100 no key, -32001
// unknown algorithm, -32527 bad padding, the RSA codes); a successful
// decryption must be shorter than its ciphertext.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "CException_AC.h"
#include "FuzzKernelWiring.h"
#include "HBCISecByteBlockStream.h"
#include "UHBCICryptEnvelope.h"
#include "UHBCISegmentRegistration.h"

namespace {

// Envelopes beyond this size do not reach other paths.
constexpr size_t kMaxInput = 65536;

// A 768-bit RSA test key (PKCS #1 DER), made for this target only.
constexpr char kTestKeyHex[] =
    "308201cb020100026100b74f788d01ed1c2e59663b8a4124a34b9e2a447059d9e4ee397f2a3828cd339ae73b00c06b66"
    "c575300c89b5d779d480528d21d91167203b818b1500cf61b0c03b3738c93493e36042916e3de3f612936623449d1244"
    "f47ff0bf0e66d0faf649020301000102604cf48efe5b75a86408e1f352fa402051a987c30d8b9aff11c78f8c30e1682c"
    "26f6b5fd7dca58edc261b691c5863d3e291eadb9a1d515705a0fbf709b32b8e8c4d69147f755a4bb5702948c7633aeca"
    "334f767602f798011f2ccb40e44c09f465023100e80ba3b6a69781745127907831576bbdcf175e755bfdba372da36edf"
    "14fd53a42285e56c80995869cd34b8483be012d3023100ca3be40662849c6dbb9771a3a296cff7d49b0f8447d535a3f5"
    "d404b90da84ecfe912a991445e02dfade34accc1f388f30231009b301d9f6c2eeb3f157f76594bf6817201ec491a0819"
    "dace48518336e2dcc171863d3240ac88e1de70850fb20f893e4d023100812fdb0d3d17eb79a9b127b5d9622fbde84199"
    "9aedec4454d5efb788a331d60eb89be45858ed1936dc34eb0e7c035f830230083bd2620530157ddb3e0057ed8c970558"
    "4a5ca6f0ef5f396f76c8b45012b549ad9615b1b5b6686fefa39fdc887e09a4";

HBCISecByteBlock FromHex(const char* hex)
{
    HBCISecByteBlock block;
    auto nibble = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
    for (const char* p = hex; p[0] != 0 && p[1] != 0; p += 2)
        block.AppendByte(static_cast<uint8_t>(nibble(p[0]) * 16 + nibble(p[1])));
    return block;
}

const HBCISecByteBlock& TestKey()
{
    static const HBCISecByteBlock key = FromHex(kTestKeyHex);
    return key;
}

const HBCISecByteBlock& SessionKeyFor(int32_t algorithm)
{
    static const HBCISecByteBlock des = FromHex("0123456789abcdeffedcba9876543210");
    static const HBCISecByteBlock aes = FromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
    return algorithm == HBCICryptAlgorithm::kAES256 ? aes : des;
}

bool Setup()
{
    // The core alone: the envelope is the core's own.
    fuzzkernel::StartOnce();
    return true;
}

void DecryptChecked(const CHBCICryptHeader& head, const HBCISecByteBlock& key, const CHBCIBinaryElement& data)
{
    const HBCISecByteBlock* bytes = data.GetBlock();
    if (bytes == nullptr || bytes->empty())
        return;
    HBCIReadStream input(*bytes);
    TempHBCISecByteBlockStream output(0, 4096);
    DecryptNachrichtBody(head, key, input, output);
    if (output.GetSize() >= input.GetSize())
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = Setup();
    (void)ready;
    if (size < 2 || size > kMaxInput)
        return 0;
    const bool decipherKey = (data[0] & 1) != 0;
    CHBCIElementErrorLog::Clear();
    HBCIReadStream stream(data + 1, static_cast<int32_t>(size - 1));
    try {
        int32_t start = 0;
        int32_t end = 0;
        CRefCountingPtr_AC<CHBCISegment> first(ReadNextSegment(stream, start, end, nullptr));
        CRefCountingPtr_AC<CHBCISegment> second(ReadNextSegment(stream, start, end, nullptr));
        auto* head = dynamic_cast<CHBCICryptHeader*>(first.Get());
        auto* content = dynamic_cast<CHBCICryptDataContent*>(second.Get());
        if (head == nullptr || content == nullptr)
            return 0;
        (void)head->IsValid(true);
        (void)second->IsValid(true);
        try {
            DecryptChecked(*head, SessionKeyFor(head->GetAlgorithmus()), content->GetVerschluesselteDaten());
        } catch (const CException_AC&) {
            // Documented failures of a body that is not for this key.
        }
        if (decipherKey) {
            HBCIReadStream privateKey(TestKey());
            const std::unique_ptr<HBCISecByteBlock> key(DecipherSessionKeyRDH(*head, privateKey));
            DecryptChecked(*head, *key, content->GetVerschluesselteDaten());
        }
    } catch (const CException_AC&) {
        // Every documented failure is a CException_AC; anything else escapes.
    }
    return 0;
}
