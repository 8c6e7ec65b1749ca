// Received bank answers read as whole messages: head, encryption envelope
// (decrypted by a stand-in medium), signatures, body and end, with the size,
// dialog-id, encryption and signature checks. The first byte picks the bank
// access (PIN/TAN or key medium) and whether the envelope is enciphered; the
// rest is the wire. Reading may only fail with the kernel's failures for bad
// messages: 100 (missing segment), 301 (data end inside the message), -32001
// and -32003 (undecryptable data, structure, size, dialog id, signatures).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "CException_AC.h"
#include "CHBCIElement.h"
#include "CHBCIJob.h"
#include "CHBCISignature.h"
#include "CHBCIUser.h"
#include "FuzzKernelWiring.h"
#include "HBCISecByteBlockStream.h"
#include "UHBCIAntwortNachricht.h"
#include "UHBCICryptEnvelope.h"
#include "UHBCINachricht.h"
#include "UHBCIRueckMeldungen.h"
#include "UHBCISegmentRegistration.h"

namespace {

// Far above the answers of a dialog that matter for reading, small enough to
// stay fast.
constexpr size_t kMaxInput = 1 << 16;

// Deciphers by XOR (or not at all, as PIN/TAN envelopes are) and accepts
// every signature, so that the reader gets past both.
class StandInMedium : public CHBCIInternSicherheitsMedium, public CHBCINachrichtenMedium {
public:
    bool plainEnvelope = true;

    CStr255_AC GetKundenSystemID() override { return CStr255_AC("0"); }
    void FillSignaturKopf(CHBCISignatureHeader&, CHBCIUser&, int32_t) override {}
    void CompleteSignaturKopf(CHBCISignatureHeader&, int32_t, const HBCIKopfZertifikat&) override {}
    void FillVerschluesselungsKopf(CHBCISegment&) override {}
    void CompleteVerschluesselungsKopf(CHBCISegment&, int32_t, const HBCIKopfZertifikat&) override {}
    void EncryptNachricht(CHBCISegment&, std::span<CRandomAccessStream_AC* const>, CRandomAccessStream_AC&) override {}
    void DecryptNachricht(CHBCISegment&, CRandomAccessStream_AC& output, CRandomAccessStream_AC& data) override
    {
        const unsigned char* bytes = data.GetBuffer();
        const int32_t size = data.GetSize();
        if (bytes == nullptr || size == 0)
            ThrowACError(ACErr::kAssertion);
        std::string plain(reinterpret_cast<const char*>(bytes), static_cast<size_t>(size));
        if (!plainEnvelope) {
            for (char& c : plain)
                c = static_cast<char>(c ^ 0x5A);
        }
        output.Write(plain.data(), static_cast<int32_t>(plain.size()));
    }
    bool HasBankChiffrierSchluesselDaten() override { return true; }
    bool CheckSignatur(CHBCISignature&, CRandomAccessStream_AC&, int32_t, int32_t) override { return true; }
};

class FuzzUser : public CHBCIUser {
public:
    FuzzUser(uint16_t procedure, CHBCIInternSicherheitsMedium* medium)
        : CHBCIUser(280, CKreditinstitutsCode("12345678"), CStr255_AC("fuzz"), CStr255_AC(""), procedure)
        , fMedium(medium)
    {
    }
    CHBCIInternSicherheitsMedium* GetSicherheitsMedium() const override { return fMedium; }

private:
    CHBCIInternSicherheitsMedium* fMedium;
};

struct Setup {
    CRefCountingPtr_AC<StandInMedium> medium{new StandInMedium()};
    CRefCountingPtr_AC<FuzzUser> pinTanUser{new FuzzUser(42, medium.Get())};
    CRefCountingPtr_AC<FuzzUser> keyUser{new FuzzUser(10, medium.Get())};

    Setup()
    {
        // The core alone: a message's frame is the core's own, its medium a stand-in.
        fuzzkernel::StartOnce();
    }
};

bool IsDocumentedFailure(int32_t code)
{
    return code == ACErr::kMemFull || code == ACErr::kEndOfData || code == ACErr::kBadLength ||
           code == ACErr::kAssertion;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Setup setup;
    if (size < 2 || size > kMaxInput)
        return 0;
    const uint8_t mode = data[0];
    setup.medium->plainEnvelope = (mode & 2) == 0;
    CHBCIJob job(300);
    job.SetUser((mode & 1) != 0 ? setup.pinTanUser.Get() : setup.keyUser.Get());

    CHBCIAuftragsNachricht order(300, &job);
    order.GetKopf()->SetDialogID(CStr255_AC((mode & 4) != 0 ? "DIALOG" : "0"));
    CHBCIAntwortNachricht* answer = order.CreateAntwortNachricht();

    HBCIReadStream input(data + 1, static_cast<int32_t>(size - 1));
    try {
        answer->Read(input);
    } catch (const CException_AC& e) {
        if (!IsDocumentedFailure(e.GetError()))
            std::abort();
        return 0;
    }
    if (answer->GetState() != HBCINachrichtState::kRead || input.GetPosition() > static_cast<int32_t>(size - 1))
        std::abort();
    (void)answer->GetApproxDataSize();
    (void)answer->FindSegmentByNumber(1);
    (void)answer->IsSecuredAsRequired();
    return 0;
}
