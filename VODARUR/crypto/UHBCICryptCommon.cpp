/*
 * Puts hashes, ciphers, Base64, random numbers and key generation from Crypto++ behind the
 * kernel's streams and secure blocks. Bytes written to a hash stream go into the hash of its rep,
 * from which GetHash takes the digest. Bytes written to a transform stream pass through a filter
 * into a sink on the target stream, and Finish or the stream's destruction ends the filter and
 * delivers the last block. Functions that return a raw block or stream pointer leave its ownership
 * to the caller.
 */
#include "UHBCICryptCommon.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>

#include <cryptopp/aes.h>
#include <cryptopp/base64.h>
#include <cryptopp/des.h>
#include <cryptopp/modes.h>
#include <cryptopp/pkcspad.h>
#include <cryptopp/ripemd.h>
#include <cryptopp/sha.h>

#include "CException_AC.h"
#include "CFile_AC.h"
#include "HBCIRandomPool.h"
#include "KernelEntry.h"
#include "UHBCICryptAdapters.h"

namespace {
constexpr const char* kSource = "VODARUR/crypto/UHBCICryptCommon";
// Closes a try block: a library exception is logged with the line where the macro stands and
// thrown again as a kernel code. Other exceptions, such as a kernel error raised by the target
// stream, pass through unchanged. As the handler does not return, functions need no return value
// after it.
#define CATCH_CRYPTO                                                                                                   \
    catch (const CryptoPP::Exception& e)                                                                               \
    {                                                                                                                  \
        ThrowCryptoException(e, kSource, __LINE__);                                                                    \
    }

// The device is read without blocking once the system has been seeded; it
// never runs dry, unlike the blocking device.
constexpr const char* kRandomDevice = "/dev/urandom";

CFileDescriptorGuard OpenRandomDevice(int flags)
{
    // O_CLOEXEC keeps the descriptor out of programs started by exec.
    const int fd = ::open(kRandomDevice, flags | O_CLOEXEC);
    if (fd < 0)
        ThrowACError(MapErrnoToError(errno));
    return CFileDescriptorGuard(fd);
}
} // namespace

int32_t CryptoExceptionToCode(const CryptoPP::Exception& exception)
{
    switch (exception.GetErrorType()) {
    case CryptoPP::Exception::NOT_IMPLEMENTED:
        return HBCICryptErr::kNotImplemented;
    case CryptoPP::Exception::INVALID_ARGUMENT:
        return HBCICryptErr::kInvalidArgument;
    case CryptoPP::Exception::CANNOT_FLUSH:
        return HBCICryptErr::kCannotFlush;
    case CryptoPP::Exception::DATA_INTEGRITY_CHECK_FAILED:
        return HBCICryptErr::kIntegrityCheckFailed;
    case CryptoPP::Exception::INVALID_DATA_FORMAT:
        return HBCICryptErr::kInvalidDataFormat;
    case CryptoPP::Exception::IO_ERROR:
        return HBCICryptErr::kIOError;
    case CryptoPP::Exception::OTHER_ERROR:
        return HBCICryptErr::kOtherError;
    }
    // The switch has no default, so an error type outside the listed ones ends here.
    return HBCICryptErr::kUnknown;
}

// Answers 0 for a failure that is not a Crypto++ exception. The cast also finds derived types such
// as InvalidCiphertext.
int32_t HBCICryptFailureCode(const std::exception& failure)
{
    const auto* library = dynamic_cast<const CryptoPP::Exception*>(&failure);
    return library != nullptr ? CryptoExceptionToCode(*library) : 0;
}

void ThrowCryptoException(const CryptoPP::Exception& exception, const char* source, int line)
{
    // Mapped once, so that the logged and the thrown code agree. The library's text goes to the
    // log only; the thrown error is made from the code alone.
    const int32_t code = CryptoExceptionToCode(exception);
    KernelLogFailure(code, 0, exception.what(), source, line);
    ThrowACError(code);
}

// For these block modes the library resolves DEFAULT_PADDING to its PKCS padding, which makes the
// base class hold back the last block on decryption. LastPut then takes the place of the base's
// own padding step.
CBCISO10126PaddedStreamTransformationFilter::CBCISO10126PaddedStreamTransformationFilter(
    CryptoPP::StreamTransformation& cipher, CryptoPP::BufferedTransformation* attachment)
    : CryptoPP::StreamTransformationFilter(cipher, attachment, DEFAULT_PADDING)
{
}

// Encryption gets the 0..s-1 bytes after the last whole block; decryption
// gets the held-back rest, which must be exactly one block.
void CBCISO10126PaddedStreamTransformationFilter::LastPut(const CryptoPP::byte* inString, size_t length)
{
    const size_t s = m_mandatoryBlockSize;
    CryptoPP::SecByteBlock block(s);
    if (m_cipher.IsForwardTransformation()) {
        // The count runs from 1 to s, so a message that ends on a block border still gets a whole
        // block of padding. With s = 8, five left bytes are followed by 00 00 03, and no left
        // bytes give seven 00 and 08.
        const size_t pad = s - length;
        if (length > 0)
            std::memcpy(block, inString, length);
        std::memset(block + length, 0, pad - 1);
        block[s - 1] = static_cast<CryptoPP::byte>(pad);
        // The cipher still holds the chaining value of the blocks before, so this call continues
        // the same CBC chain.
        m_cipher.ProcessData(block, block, s);
        AttachedTransformation()->Put(block, s);
        return;
    }
    // An empty ciphertext arrives here with length 0 and is refused too, since encryption yields
    // at least one block.
    if (length != s)
        throw CryptoPP::InvalidCiphertext("StreamTransformationFilter: ciphertext length is not a multiple of block size");
    m_cipher.ProcessData(block, inString, s);
    const size_t pad = block[s - 1];
    // A count of 0 cannot come from the padding rule; accepting it would let a
    // wrongly keyed or damaged message decrypt without complaint.
    if (pad == 0 || pad > s)
        throw CryptoPP::InvalidCiphertext("StreamTransformationFilter: invalid PKCS #7 block padding found");
    // With s = 8 a count of 3 passes on five bytes; a count of 8 passes on none, as the block was
    // padding only.
    AttachedTransformation()->Put(block, s - pad);
}

CBCZKAPaddedStreamTransformationFilter::CBCZKAPaddedStreamTransformationFilter(
    CryptoPP::StreamTransformation& cipher, CryptoPP::BufferedTransformation* attachment)
    : CryptoPP::StreamTransformationFilter(cipher, attachment, ONE_AND_ZEROS_PADDING)
{
}

size_t CHBCISecByteBlock_Sink::Put2(const CryptoPP::byte* inString, size_t length, int, bool)
{
    if (length > 0)
        fTarget->AppendBytes(inString, static_cast<uint32_t>(length));
    // In Crypto++ the result is the number of bytes left unprocessed, so 0 says that the whole put
    // was taken. The other sinks answer the same.
    return 0;
}

size_t CStream_AC_Sink::Put2(const CryptoPP::byte* inString, size_t length, int, bool)
{
    if (fTarget && length > 0)
        fTarget->Write(inString, static_cast<int32_t>(length));
    return 0;
}

size_t CStr255_AC_Sink::Put2(const CryptoPP::byte* inString, size_t length, int, bool)
{
    if (length == 0)
        return 0;
    const size_t current = fTarget->Length();
    // Tested before the copy, which is what keeps the string intact on a refusal.
    if (current + length > CStr255_AC::kCapacity)
        ThrowACMemFullError();
    std::memcpy(fTarget->Chars() + current, inString, length);
    fTarget->SetLength(current + length);
    return 0;
}

size_t CRandomAccessStream_AC_Reader::TransferTo2(CryptoPP::BufferedTransformation& target,
                                                  CryptoPP::lword& transferBytes, const std::string& channel, bool)
{
    const int64_t available = int64_t(fStream->GetSize()) - fStream->GetPosition();
    // A position at or past the end offers nothing and is not an error.
    const uint64_t count = available <= 0 ? 0 : std::min<uint64_t>(transferBytes, uint64_t(available));
    if (count > 0) {
        HBCISecByteBlock bytes(static_cast<uint32_t>(count));
        fStream->Read(bytes.data(), static_cast<int32_t>(count));
        target.ChannelPut(channel, bytes.data(), bytes.size());
    }
    // Reports what really moved, which is how the caller sees the end: with 10 bytes left and 100
    // asked for it becomes 10, and the next time 0.
    transferBytes = count;
    return 0;
}

size_t CRandomAccessStream_AC_Reader::CopyRangeTo2(CryptoPP::BufferedTransformation& target, CryptoPP::lword& begin,
                                                   CryptoPP::lword end, const std::string& channel, bool) const
{
    const int64_t position = fStream->GetPosition();
    const int64_t size = fStream->GetSize();
    if (end <= begin || begin >= uint64_t(size - position))
        return 0;
    // begin and end count from the current position, not from the start of the stream. At position
    // 100 of 150 bytes, the range 10 to 80 starts at 110, is cut from 70 to 40 bytes, and begin
    // becomes 50.
    const int64_t from = position + int64_t(begin);
    const uint64_t count = std::min<uint64_t>(end - begin, uint64_t(size - from));
    HBCISecByteBlock bytes(static_cast<uint32_t>(count));
    // Reading needs the stream moved for a moment. Both the failure path and the normal path put
    // the position back, and they do so before the target is called, so the target finds the
    // stream where it was.
    fStream->SetPosition(static_cast<int32_t>(from));
    try {
        fStream->Read(bytes.data(), static_cast<int32_t>(count));
    } catch (...) {
        fStream->SetPosition(static_cast<int32_t>(position));
        throw;
    }
    fStream->SetPosition(static_cast<int32_t>(position));
    target.ChannelPut(channel, bytes.data(), bytes.size());
    begin += count;
    return 0;
}

void SystemRandomNumberGenerator::IncorporateEntropy(const CryptoPP::byte* input, size_t length)
{
    const CFileDescriptorGuard device = OpenRandomDevice(O_WRONLY);
    size_t done = 0;
    while (done < length) {
        // The device may take fewer bytes than offered, so the loop goes on from where the last
        // call stopped. EINTR means that a signal came first, and the call is repeated.
        const ssize_t n = ::write(device.Get(), input + done, length - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            ThrowACError(HBCICryptErr::kRandomDeviceShort);
        done += size_t(n);
    }
}

// Fills the whole output or throws; after a throw the output may be partly filled and must not be
// used.
void SystemRandomNumberGenerator::GenerateBlock(CryptoPP::byte* output, size_t size)
{
    const CFileDescriptorGuard device = OpenRandomDevice(O_RDONLY);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(device.Get(), output + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero bytes count as a failure as well, because retrying on them could loop forever.
        if (n <= 0)
            ThrowACError(HBCICryptErr::kRandomDeviceShort);
        done += size_t(n);
    }
}

SystemRandomNumberGenerator& GetSystemRandomGenerator()
{
    // A local static is made once even when several threads arrive first. The generator holds no
    // state, so they can share it without a lock.
    static SystemRandomNumberGenerator generator;
    return generator;
}

namespace {
// Rep that hashes what is written and stores none of it; a read leaves the caller's buffer
// untouched.
template <class Hash>
class CHashStreamRepT : public CRandomAccessStreamRep_AC {
public:
    void WriteBytes(const void* buffer, int32_t length) override
    {
        // A negative length would turn into a huge size in the cast below.
        if (length < 0)
            ThrowACError(StreamErr::kBadLength);
        fHash.Update(static_cast<const CryptoPP::byte*>(buffer), size_t(length));
    }
    void ReadBytes(void*, int32_t) override {}

    // Ends the hash and answers a new block with the digest. Final also restarts the hash, so a
    // second call without new writes gives the digest of empty input, not the same one again.
    HBCISecByteBlock* NewDigest()
    {
        auto digest = std::make_unique<HBCISecByteBlock>(uint32_t(Hash::DIGESTSIZE));
        fHash.Final(digest->data());
        return digest.release();
    }

private:
    Hash fHash;
};
} // namespace

// Each algorithm gets a class of its own for NewDigestOf to recognise at run time. The template
// instances share no base that declares NewDigest, so a new hash needs a class here, a cast there
// and a case in CreateHashStream.
class CRIPEMD160StreamRep : public CHashStreamRepT<CryptoPP::RIPEMD160> {};
class CSHA1StreamRep : public CHashStreamRepT<CryptoPP::SHA1> {};
class CSHA256StreamRep : public CHashStreamRepT<CryptoPP::SHA256> {};
class CSHA384StreamRep : public CHashStreamRepT<CryptoPP::SHA384> {};
class CSHA512StreamRep : public CHashStreamRepT<CryptoPP::SHA512> {};

namespace {
// The digest operation of whichever hash rep the stream holds.
HBCISecByteBlock* NewDigestOf(CRandomAccessStreamRep_AC* rep)
{
    if (auto* r = dynamic_cast<CRIPEMD160StreamRep*>(rep))
        return r->NewDigest();
    if (auto* r = dynamic_cast<CSHA1StreamRep*>(rep))
        return r->NewDigest();
    if (auto* r = dynamic_cast<CSHA256StreamRep*>(rep))
        return r->NewDigest();
    if (auto* r = dynamic_cast<CSHA384StreamRep*>(rep))
        return r->NewDigest();
    if (auto* r = dynamic_cast<CSHA512StreamRep*>(rep))
        return r->NewDigest();
    // A null rep matches none of the casts and ends here as well.
    ThrowACBadClassError();
}
} // namespace

CHashStream::CHashStream(CRandomAccessStreamRep_AC* rep) : CRandomAccessStream_AC(rep) {}

HBCISecByteBlock* CHashStream::GetHash()
{
    return NewDigestOf(fRandomAccessRep);
}

CRIPEMD160Stream::CRIPEMD160Stream() : CHashStream(new CRIPEMD160StreamRep) {}
CSHA1Stream::CSHA1Stream() : CHashStream(new CSHA1StreamRep) {}
CSHA256Stream::CSHA256Stream() : CHashStream(new CSHA256StreamRep) {}
CSHA384Stream::CSHA384Stream() : CHashStream(new CSHA384StreamRep) {}
CSHA512Stream::CSHA512Stream() : CHashStream(new CSHA512StreamRep) {}

// A transforming rep: whatever filter it holds feeds a CStream_AC_Sink on the
// target. The filter is ended once, by Finish or by the stream's destruction.
class CBufferedTransformationStreamRep : public CRandomAccessStreamRep_AC {
public:
    void WriteBytes(const void* buffer, int32_t length) override
    {
        if (length < 0)
            ThrowACError(StreamErr::kBadLength);
        // Once the filter is ended the last block has been padded and delivered; further input
        // would start a second message behind it in the target.
        if (fFinished)
            ThrowACError(ACErr::kAssertion);
        try {
            // The filter may hold bytes back until it has a whole block or line, so the target can
            // lag behind the writes until Finish.
            fFilter->Put(static_cast<const CryptoPP::byte*>(buffer), size_t(length));
        }
        CATCH_CRYPTO
    }
    void ReadBytes(void*, int32_t) override {}

    void Finish()
    {
        if (fFinished)
            return;
        // Set before the call, so that an ending that throws is not tried again when the stream is
        // destroyed.
        fFinished = true;
        try {
            fFilter->MessageEnd();
        }
        CATCH_CRYPTO
    }

protected:
    // Made by the derived constructors. The filter owns the sink attached to it, but the sink only
    // points to the target stream, which must therefore live until the filter has been ended.
    std::unique_ptr<CryptoPP::BufferedTransformation> fFilter;
    bool fFinished = false;
};

namespace {
// Rep that joins one cipher mode to one padding filter. The constructor sets the key, starts the
// chain and connects the filter to the target.
template <class Mode, class Filter>
class CCipherStreamRepT : public CBufferedTransformationStreamRep {
public:
    CCipherStreamRepT(CStream_AC& target, const HBCISecByteBlock& key, size_t keyLength)
    {
        // The library's AES also takes keys of 16 and 24 bytes; without this test a shorter key
        // would quietly select another AES variant.
        if (key.size() != keyLength)
            ThrowACError(ACErr::kBadLength);
        try {
            // The chain starts from a zero block in both directions, so the reader needs nothing
            // but the key.
            const CryptoPP::SecByteBlock iv(fCipher.IVSize());
            std::memset(const_cast<CryptoPP::byte*>(iv.data()), 0, iv.size());
            fCipher.SetKeyWithIV(key.data(), key.size(), iv.data(), iv.size());
            // The filter keeps a reference to fCipher, not a copy, so the cipher has to be a
            // member that lasts as long as data are put.
            fFilter = std::make_unique<Filter>(fCipher, new CStream_AC_Sink(&target));
        }
        CATCH_CRYPTO
    }

private:
    Mode fCipher;
};
} // namespace

// The cipher decides the padding: triple DES with two keys uses the count byte, AES uses 80 00 ..
// 00. Both directions of a cipher must name the same filter, or the end of the message is misread.
class CCBC_DES_EncryptStreamRep
    : public CCipherStreamRepT<CryptoPP::CBC_Mode<CryptoPP::DES_EDE2>::Encryption,
                               CBCISO10126PaddedStreamTransformationFilter> {
    using CCipherStreamRepT::CCipherStreamRepT;
};
class CCBC_DES_DecryptStreamRep
    : public CCipherStreamRepT<CryptoPP::CBC_Mode<CryptoPP::DES_EDE2>::Decryption,
                               CBCISO10126PaddedStreamTransformationFilter> {
    using CCipherStreamRepT::CCipherStreamRepT;
};
class CCBC_AES256_EncryptStreamRep
    : public CCipherStreamRepT<CryptoPP::CBC_Mode<CryptoPP::AES>::Encryption, CBCZKAPaddedStreamTransformationFilter> {
    using CCipherStreamRepT::CCipherStreamRepT;
};
class CCBC_AES256_DecryptStreamRep
    : public CCipherStreamRepT<CryptoPP::CBC_Mode<CryptoPP::AES>::Decryption, CBCZKAPaddedStreamTransformationFilter> {
    using CCipherStreamRepT::CCipherStreamRepT;
};

class CBase64EncoderStreamRep : public CBufferedTransformationStreamRep {
public:
    explicit CBase64EncoderStreamRep(CStream_AC& target)
    {
        // Asks for line breaks after 72 characters, so 54 input bytes fill one line (54 / 3 * 4 =
        // 72).
        fFilter = std::make_unique<CryptoPP::Base64Encoder>(new CStream_AC_Sink(&target), true, 72);
    }
};

class CBase64DecoderStreamRep : public CBufferedTransformationStreamRep {
public:
    explicit CBase64DecoderStreamRep(CStream_AC& target)
    {
        // The library's decoder skips characters outside the Base64 alphabet, so line breaks in
        // the input do no harm.
        fFilter = std::make_unique<CryptoPP::Base64Decoder>(new CStream_AC_Sink(&target));
    }
};

CTransformStream::CTransformStream(CRandomAccessStreamRep_AC* rep) : CRandomAccessStream_AC(rep) {}

CTransformStream::~CTransformStream()
{
    try {
        // Delivers the last block for a caller who did not call Finish. One who must learn of a
        // failure there, such as wrong padding on decryption, has to call Finish before the stream
        // goes away.
        Finish();
    } catch (...) {
        // Already logged where it was raised; a destructor cannot pass it on.
    }
}

void CTransformStream::Finish()
{
    // The cast is not checked at run time, so a stream derived from this class must pass a
    // CBufferedTransformationStreamRep to the constructor, as the ones below do.
    static_cast<CBufferedTransformationStreamRep*>(fRandomAccessRep)->Finish();
}

CCBC_DES_EncryptStream::CCBC_DES_EncryptStream(CStream_AC& target, const HBCISecByteBlock& key16)
    : CTransformStream(new CCBC_DES_EncryptStreamRep(target, key16, 16))
{
}
CCBC_DES_DecryptStream::CCBC_DES_DecryptStream(CStream_AC& target, const HBCISecByteBlock& key16)
    : CTransformStream(new CCBC_DES_DecryptStreamRep(target, key16, 16))
{
}
CCBC_AES256_EncryptStream::CCBC_AES256_EncryptStream(CStream_AC& target, const HBCISecByteBlock& key32)
    : CTransformStream(new CCBC_AES256_EncryptStreamRep(target, key32, 32))
{
}
CCBC_AES256_DecryptStream::CCBC_AES256_DecryptStream(CStream_AC& target, const HBCISecByteBlock& key32)
    : CTransformStream(new CCBC_AES256_DecryptStreamRep(target, key32, 32))
{
}
CBase64EncoderStream::CBase64EncoderStream(CStream_AC& target) : CTransformStream(new CBase64EncoderStreamRep(target))
{
}
CBase64DecoderStream::CBase64DecoderStream(CStream_AC& target) : CTransformStream(new CBase64DecoderStreamRep(target))
{
}

void SetOddDESParity(unsigned char* key8)
{
    // Changes the key in place: the lowest bit of a byte is flipped when its number of ones is
    // even, so 00 becomes 01 and FF becomes FE. DES does not use that bit, so the key enciphers as
    // before.
    CryptoPP::DES::CorrectKeyParityBits(key8);
}

// Compares whole bytes, parity bits included, so the key must have been through SetOddDESParity.
// Eight 00 bytes would not be found, but with their parity set they are eight 01 bytes and match
// the first entry.
bool IsWeakDESKey(const unsigned char* key8)
{
    // The weak and semi-weak keys of the DES standard, with odd parity.
    static constexpr std::array<std::array<unsigned char, 8>, 16> kWeakKeys{{
        {0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01},
        {0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE},
        {0xE0, 0xE0, 0xE0, 0xE0, 0xF1, 0xF1, 0xF1, 0xF1},
        {0x1F, 0x1F, 0x1F, 0x1F, 0x0E, 0x0E, 0x0E, 0x0E},
        {0x01, 0xFE, 0x01, 0xFE, 0x01, 0xFE, 0x01, 0xFE},
        {0xFE, 0x01, 0xFE, 0x01, 0xFE, 0x01, 0xFE, 0x01},
        {0x1F, 0xE0, 0x1F, 0xE0, 0x0E, 0xF1, 0x0E, 0xF1},
        {0xE0, 0x1F, 0xE0, 0x1F, 0xF1, 0x0E, 0xF1, 0x0E},
        {0x01, 0xE0, 0x01, 0xE0, 0x01, 0xF1, 0x01, 0xF1},
        {0xE0, 0x01, 0xE0, 0x01, 0xF1, 0x01, 0xF1, 0x01},
        {0x1F, 0xFE, 0x1F, 0xFE, 0x0E, 0xFE, 0x0E, 0xFE},
        {0xFE, 0x1F, 0xFE, 0x1F, 0xFE, 0x0E, 0xFE, 0x0E},
        {0x01, 0x1F, 0x01, 0x1F, 0x01, 0x0E, 0x01, 0x0E},
        {0x1F, 0x01, 0x1F, 0x01, 0x0E, 0x01, 0x0E, 0x01},
        {0xE0, 0xFE, 0xE0, 0xFE, 0xF1, 0xFE, 0xF1, 0xFE},
        {0xFE, 0xE0, 0xFE, 0xE0, 0xFE, 0xF1, 0xFE, 0xF1},
    }};
    for (const auto& weak : kWeakKeys)
        if (std::memcmp(weak.data(), key8, 8) == 0)
            return true;
    return false;
}

// Draws a 16-byte key as two DES halves. How many bytes this takes from the generator depends on
// the draws, because weak halves and equal pairs are drawn again.
HBCISecByteBlock* GenerateDESKey(CryptoPP::RandomNumberGenerator& generator)
{
    auto key = std::make_unique<HBCISecByteBlock>(16u);
    try {
        unsigned char* a = key->data();
        unsigned char* b = key->data() + 8;
        // Equal halves are refused because triple DES enciphers, deciphers and enciphers again:
        // with one key in both places the first two steps cancel and single DES remains.
        do {
            // DeriveKeyFromPassword feeds a deterministic pool in here, so the order of the draws
            // and the rules for repeating them are part of its result. Changing them can give
            // another key for the same password.
            for (unsigned char* half : {a, b}) {
                do {
                    generator.GenerateBlock(half, 8);
                    SetOddDESParity(half);
                } while (IsWeakDESKey(half));
            }
        } while (std::memcmp(a, b, 8) == 0);
    }
    CATCH_CRYPTO
    return key.release();
}

HBCISecByteBlock* NewDESKey()
{
    return GenerateDESKey(GetSystemRandomGenerator());
}

HBCISecByteBlock* GenerateRandomKeyBlock(CryptoPP::RandomNumberGenerator& generator)
{
    // The AES-256 streams demand exactly 32 bytes. Unlike DES keys these need no parity and no
    // test for weak values.
    auto key = std::make_unique<HBCISecByteBlock>(32u);
    try {
        generator.GenerateBlock(key->data(), key->size());
    }
    CATCH_CRYPTO
    return key.release();
}

HBCISecByteBlock* NewRandomKeyBlock()
{
    return GenerateRandomKeyBlock(GetSystemRandomGenerator());
}

HBCISecByteBlock* NewRandomBlock(uint32_t count)
{
    auto block = std::make_unique<HBCISecByteBlock>(count);
    // A count of 0 gives an empty block without opening the device. The system generator throws
    // kernel errors itself, so there is no library exception to map.
    if (count > 0)
        GetSystemRandomGenerator().GenerateBlock(block->data(), count);
    return block.release();
}

// Hashes the password bytes followed by the counter, seeds a new pool with the 20-byte digest and
// draws a DES key from it. Equal input gives an equal key, and another counter gives a different
// one for the same password.
HBCISecByteBlock* DeriveKeyFromPassword(const unsigned char* bytes, uint32_t length, uint32_t counter)
{
    try {
        CryptoPP::RIPEMD160 hash;
        // A SecBlock wipes the digest when it goes out of scope.
        CryptoPP::FixedSizeSecBlock<CryptoPP::byte, CryptoPP::RIPEMD160::DIGESTSIZE> digest;
        // Written out high byte first, so the hashed bytes do not depend on the machine: 258 gives
        // 00 00 01 02.
        const CryptoPP::byte counterBE[4] = {CryptoPP::byte(counter >> 24), CryptoPP::byte(counter >> 16),
                                             CryptoPP::byte(counter >> 8), CryptoPP::byte(counter)};
        if (length > 0)
            hash.Update(bytes, length);
        hash.Update(counterBE, sizeof counterBE);
        hash.Final(digest);
        // The pool must be new for each call, since earlier input would change what it yields. Its
        // size belongs to the derivation too; another size would give other keys.
        OldRandomPool pool(384);
        pool.IncorporateEntropy(digest, digest.size());
        return GenerateDESKey(pool);
    }
    CATCH_CRYPTO
}

namespace {
// The block counterpart of the DES streams, with the same cipher, zero start block and padding, so
// data written by one can be read by the other.
template <class Cipher>
HBCISecByteBlock* TransformDESEDE2(const unsigned char* bytes, uint32_t length, const HBCISecByteBlock& key16)
{
    if (key16.size() != 16)
        ThrowACError(ACErr::kBadLength);
    auto result = std::make_unique<HBCISecByteBlock>();
    try {
        const CryptoPP::byte iv[8] = {};
        Cipher cipher(key16.data(), key16.size(), iv);
        // The filter owns the sink, which appends to *result. Both are gone when the try block
        // ends, before the result is released to the caller.
        CBCISO10126PaddedStreamTransformationFilter filter(cipher, new CHBCISecByteBlock_Sink(*result));
        if (length > 0)
            filter.Put(bytes, length);
        // The last block is made or checked here. On encryption 16 input bytes give 24 and no
        // input gives 8; on decryption wrong padding throws, and the partly filled result is
        // freed.
        filter.MessageEnd();
    }
    CATCH_CRYPTO
    return result.release();
}
} // namespace

HBCISecByteBlock* EncryptDESEDE2(const unsigned char* bytes, uint32_t length, const HBCISecByteBlock& key16)
{
    return TransformDESEDE2<CryptoPP::CBC_Mode<CryptoPP::DES_EDE2>::Encryption>(bytes, length, key16);
}

HBCISecByteBlock* DecryptDESEDE2(const unsigned char* bytes, uint32_t length, const HBCISecByteBlock& key16)
{
    return TransformDESEDE2<CryptoPP::CBC_Mode<CryptoPP::DES_EDE2>::Decryption>(bytes, length, key16);
}

// An unknown code throws instead of giving 0, so a caller need not test the length.
uint32_t GetHashLength(int32_t hashCode)
{
    switch (hashCode) {
    case HBCIHashCode::kSHA1:
    case HBCIHashCode::kRIPEMD160:
        return 20;
    case HBCIHashCode::kSHA256:
        return 32;
    case HBCIHashCode::kSHA384:
        return 48;
    case HBCIHashCode::kSHA512:
        return 64;
    default:
        ThrowACError(ACErr::kBadLength);
    }
}

// Answers the DER bytes that stand before the raw digest in a PKCS #1 v1.5 signature. They name
// the algorithm and the digest length, so the digest put behind them must come from the same hash
// code: for SHA-256 that is 19 bytes and then 32.
HBCISecByteBlock* GetDigestInfoPrefix(int32_t hashCode)
{
    auto make = [](const CryptoPP::byte* decoration, unsigned int length) {
        return new HBCISecByteBlock(decoration, length);
    };
    using CryptoPP::PKCS_DigestDecoration;
    switch (hashCode) {
    case HBCIHashCode::kSHA1:
        return make(PKCS_DigestDecoration<CryptoPP::SHA1>::decoration, PKCS_DigestDecoration<CryptoPP::SHA1>::length);
    case HBCIHashCode::kSHA256:
        return make(PKCS_DigestDecoration<CryptoPP::SHA256>::decoration,
                    PKCS_DigestDecoration<CryptoPP::SHA256>::length);
    case HBCIHashCode::kSHA384:
        return make(PKCS_DigestDecoration<CryptoPP::SHA384>::decoration,
                    PKCS_DigestDecoration<CryptoPP::SHA384>::length);
    case HBCIHashCode::kSHA512:
        return make(PKCS_DigestDecoration<CryptoPP::SHA512>::decoration,
                    PKCS_DigestDecoration<CryptoPP::SHA512>::length);
    case HBCIHashCode::kRIPEMD160:
        return make(PKCS_DigestDecoration<CryptoPP::RIPEMD160>::decoration,
                    PKCS_DigestDecoration<CryptoPP::RIPEMD160>::length);
    default:
        ThrowACError(ACErr::kBadLength);
    }
}

CHashStream* CreateHashStream(int32_t hashCode)
{
    switch (hashCode) {
    case HBCIHashCode::kSHA1:
        return new CSHA1Stream;
    case HBCIHashCode::kSHA256:
        return new CSHA256Stream;
    case HBCIHashCode::kSHA384:
        return new CSHA384Stream;
    case HBCIHashCode::kSHA512:
        return new CSHA512Stream;
    case HBCIHashCode::kRIPEMD160:
        return new CRIPEMD160Stream;
    default:
        ThrowACError(ACErr::kBadLength);
    }
}

HBCISecByteBlock* HashBlock(const HBCISecByteBlock& block, int32_t hashCode)
{
    // The stream is needed only until GetHash has returned, as the digest is a block of its own.
    // An empty input is not written at all and gives the hash of no bytes.
    const std::unique_ptr<CHashStream> stream(CreateHashStream(hashCode));
    if (block.size() > 0)
        stream->Write(block.data(), static_cast<int32_t>(block.size()));
    return stream->GetHash();
}

#undef CATCH_CRYPTO
