// Received bank answers evaluated as the job evaluates them: sorted into
// return messages, bank messages and answer segments, reported to the host,
// delivered, asked for the status and error text of every order, for
// continuation and acknowledgement orders, and cleaned of success messages.
// The first byte picks the bank access (PIN/TAN or key medium); the rest is
// the wire of an unencrypted answer to an order message holding a transfer
// (segment 2) and a continuable statement query (segment 3). Reading may
// only fail as reading does (100, 301, -32001, -32003); everything after a
// complete read must not fail at all.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "CException_AC.h"
#include "CHBCIElement.h"
#include "CHBCIJob.h"
#include "CHBCISignature.h"
#include "CHBCIUser.h"
#include "FuzzKernelWiring.h"
#include "HBCISecByteBlockStream.h"
#include "UHBCIAntwortNachricht.h"
#include "UHBCIAusfuehrungsStatus.h"
#include "UHBCINachricht.h"
#include "UHBCIRueckMeldungen.h"
#include "UHBCISegmentRegistration.h"

namespace {

constexpr size_t kMaxInput = 1 << 15;

// Stands for both orders of the message, told apart only by the segment code. Both constructors
// call AddAufsetzElements, so a clone is set up the same way as a new order.
class FuzzOrder : public CHBCIAufsetzSegment {
public:
    FuzzOrder(const char* code, CHBCIElement* parent)
        : CHBCIAufsetzSegment(parent, HBCISyntax::kSegmentEnd, 0, code, 1, 0)
    {
        AddAufsetzElements();
    }
    FuzzOrder(const FuzzOrder& other) : CHBCIAufsetzSegment(other) { AddAufsetzElements(); }
    CHBCISegment* Clone() const override { return new FuzzOrder(*this); }
    void Accept(CHBCIAuftragsSegmentVisitor&) override {}
    bool IsEinzelPostenInSammlerForRueckmeldungsParameter(const CStr255_AC& parameter) const override
    {
        // Only the exact text "1" counts as the single item; "01" or an empty parameter does not.
        return parameter.View() == "1";
    }
};

// An answer segment that reads its head and skips its data; HIQTG asks for
// an acknowledgement.
class FuzzAnswer : public CHBCIAntwortSegment {
public:
    FuzzAnswer(const char* code, int32_t version, CHBCIElement* parent)
        : CHBCIAntwortSegment(parent, HBCISyntax::kSegmentEnd, 1, code, version, 0)
    {
    }
    FuzzAnswer(const FuzzAnswer&) = default;
    CHBCISegment* Clone() const override { return new FuzzAnswer(*this); }
    void Read(CRandomAccessStream_AC& stream) override
    {
        // The header is read properly because sorting needs the segment's code and references; the
        // data behind it is skipped up to the segment end, so its content cannot cause a failure
        // of its own.
        fHeader.Read(stream);
        SkipRestOfElement(HBCISyntax::kSegmentEnd, stream);
    }
    bool NeedsAcknowledgement() const override { return GetSegmentCode().View() == "HIQTG"; }
    CHBCIAuftragsSegment* CreateFollowUpSegment() override { return new FuzzOrder("HKQTG", nullptr); }
};

// Registration takes a plain function that receives only version and parent, so each code needs
// its own maker to pass the code on.
CHBCISegment* MakeHIKAZ(int32_t version, CHBCIElement* parent) { return new FuzzAnswer("HIKAZ", version, parent); }
CHBCISegment* MakeHIUEB(int32_t version, CHBCIElement* parent) { return new FuzzAnswer("HIUEB", version, parent); }
CHBCISegment* MakeHIQTG(int32_t version, CHBCIElement* parent) { return new FuzzAnswer("HIQTG", version, parent); }

// Does no cryptography: the fill, complete and encrypt calls leave their arguments untouched, and
// each signature check succeeds, so a signed answer is not turned down by this medium.
class StandInMedium : public CHBCIInternSicherheitsMedium, public CHBCINachrichtenMedium {
public:
    CStr255_AC GetKundenSystemID() override { return CStr255_AC("0"); }
    void FillSignaturKopf(CHBCISignatureHeader&, CHBCIUser&, int32_t) override {}
    void CompleteSignaturKopf(CHBCISignatureHeader&, int32_t, const HBCIKopfZertifikat&) override {}
    void FillVerschluesselungsKopf(CHBCISegment&) override {}
    void CompleteVerschluesselungsKopf(CHBCISegment&, int32_t, const HBCIKopfZertifikat&) override {}
    void EncryptNachricht(CHBCISegment&, std::span<CRandomAccessStream_AC* const>, CRandomAccessStream_AC&) override {}
    void DecryptNachricht(CHBCISegment&, CRandomAccessStream_AC&, CRandomAccessStream_AC&) override
    {
        // kAssertion is among the codes accepted for a failed read, so an answer that asks for
        // decryption ends the run quietly instead of counting as a crash.
        ThrowACError(ACErr::kAssertion);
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
    // A plain pointer that holds no reference; the medium must outlive the user, which Setup
    // ensures by its member order.
    CHBCIInternSicherheitsMedium* fMedium;
};

struct Setup {
    // Members are built in this order and destroyed in reverse, so the medium exists before both
    // users and goes after them. All three are built before the constructor body starts the
    // kernel.
    CRefCountingPtr_AC<StandInMedium> medium{new StandInMedium()};
    CRefCountingPtr_AC<FuzzUser> pinTanUser{new FuzzUser(42, medium.Get())};
    CRefCountingPtr_AC<FuzzUser> keyUser{new FuzzUser(10, medium.Get())};

    Setup()
    {
        // The core alone: the stand-ins below take codes that the upper layers register.
        fuzzkernel::StartOnce();
        RegisterSegment("HIKAZ", 1, 201, &MakeHIKAZ);
        RegisterSegment("HIUEB", 1, 201, &MakeHIUEB);
        RegisterSegment("HIQTG", 1, 201, &MakeHIQTG);
    }
};

bool IsDocumentedReadFailure(int32_t code)
{
    // Applies to reading alone; once the answer is read completely, even these codes abort the
    // run.
    return code == ACErr::kMemFull || code == ACErr::kEndOfData || code == ACErr::kBadLength ||
           code == ACErr::kAssertion;
}

bool IsStatus(int32_t status)
{
    // Relies on kExecuted being the lowest and kFailed the highest status value; a status added
    // outside that range would make this check abort.
    return status >= HBCIExecutionStatus::kExecuted && status <= HBCIExecutionStatus::kFailed;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Built on the first call and kept for all later inputs, so registration happens once, while
    // job, order and answer are made anew for each input.
    static Setup setup;
    if (size < 2 || size > kMaxInput)
        return 0;
    CHBCIJob job(300);
    // An odd first byte selects the user with procedure 42, an even one the user with procedure
    // 10; the byte is not part of the wire.
    job.SetUser((data[0] & 1) != 0 ? setup.pinTanUser.Get() : setup.keyUser.Get());

    CHBCIAuftragsNachricht order(300, &job);
    order.GetKopf()->SetDialogID(CStr255_AC("0"));
    order.AddSegment(new FuzzOrder("HKUEB", nullptr), true);
    order.AddSegment(new FuzzOrder("HKKAZ", nullptr), true);
    // Numbering follows the order of adding, so it must come after both AddSegment calls: HKUEB
    // becomes segment 2 and HKKAZ segment 3, the numbers that answers refer to and that the
    // queries below use.
    order.NumberSegments(0);
    // Nothing is really written here; the state is set by hand so that the order counts as sent
    // when its answer is created.
    order.SetState(HBCINachrichtState::kWritten);
    CHBCIAntwortNachricht* answer = order.CreateAntwortNachricht();
    // Belongs to no message; it only serves as the single item in the status and error text
    // queries.
    FuzzOrder item("HKUEB", nullptr);

    HBCIReadStream input(data + 1, static_cast<int32_t>(size - 1));
    try {
        answer->Read(input);
    } catch (const CException_AC& e) {
        if (!IsDocumentedReadFailure(e.GetError()))
            std::abort();
        return 0;
    }

    try {
        // Must come before the queries below, which ask for the outcome of the evaluated answer.
        answer->Evaluate();
        if (!IsStatus(order.GetNachrichtStatus()))
            std::abort();
        // 2 and 3 are the two orders; 4, 998 and 999 lie beyond them and must still give a status
        // within the range, with and without a single item.
        for (int32_t number : {2, 3, 4, 998, 999}) {
            if (!IsStatus(order.GetExecutionStatus(number, nullptr)) ||
                !IsStatus(order.GetExecutionStatus(number, &item)))
                std::abort();
            (void)order.GetErrorText(number, nullptr);
            (void)order.GetErrorText(number, &item);
        }
        // The returned lists are owned here and freed at the end of the try block, while order and
        // job still exist.
        std::unique_ptr<TemplateRefAutoList_AC<CHBCISegment>> followUps(order.CreateFollowUpSegments());
        std::unique_ptr<TemplateRefAutoList_AC<CHBCISegment>> acks(answer->CreateAcknowledgementSegments());
        // Dereferenced below without a check, which relies on the numbering above having given the
        // transfer the number 2.
        const CHBCISegment* transfer = order.FindSegmentByNumber(2);
        (void)answer->HasRueckmeldungForSegment(9010, *transfer, 0, 0);
        (void)answer->HasRueckmeldungForSegmentCode(3040, CStr255_AC("HKKAZ"), 0, 0, CStr255_AC("x"));
        (void)answer->IsEveryFehlerTolerated();
        // The removals change the answer, so they come after the other queries; the last error
        // text is then built from what remains.
        answer->RemoveErfolgsRueckmeldungen();
        answer->RemoveRueckmeldung(3040, *transfer);
        (void)answer->GetNachrichtErrorText();
    } catch (const CException_AC&) {
        // The wire was read completely at this point, so any kernel exception counts as a defect,
        // whatever its code.
        std::abort();
    }
    return 0;
}
