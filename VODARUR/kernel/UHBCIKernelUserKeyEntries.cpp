// The customer-key entries of the kernel: generating, testing, sending,
// changing and locking the customer's keys on the access's medium, the
// INI-letter decision after a first sending, and the synchronisation of
// the signature id (or a DDV card's sequence counter).
#include "UHBCIKernel.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "CException_AC.h"
#include "CHBCIAenderungPublicKey.h"
#include "CHBCIAnforderungPublicKey.h"
#include "CHBCICallback.h"
#include "CHBCIInternSicherheitsMedium.h"
#include "CHBCISchluesselSperrung.h"
#include "CHBCIUser.h"
#include "DMYLong.h"
#include "KernelEntry.h"
#include "UHBCIAntwortNachricht.h"
#include "UHBCIDialogSpezifikation.h"
#include "UHBCIKernelInternal.h"
#include "UHBCINachricht.h"
#include "UHBCISegmentRegistration.h"
#include "UHBCIText.h"

using vodarur::DMYLong;
using vodarur::TimeLong;

using namespace hbcikernel;

namespace {

// Tells SynchronizeDDVSequenceCounter that the bank objected to the signature id and the next
// delta is worth a try. It is also the result when no delta helped.
constexpr int32_t kSignaturIDExhausted = -32521;
constexpr int16_t kTextNewKeyExists = 15;
constexpr int16_t kTextKeyTestFailed = 7;
constexpr int16_t kKeyGroup = 9003;
constexpr int16_t kTextKeyTestFirst = 28;
constexpr int16_t kTextKeyTestRetry = 29;
constexpr int16_t kTextKeysConfirmed = 30;
constexpr int16_t kDDVGroup = 9001;
// The same index as kTextNewKeyExists, but in another group. A text is found by group and index
// together, so the two must not be mixed.
constexpr int16_t kTextDDVCounter = 15;
// A signature id the bank gives only when it could not take one over.
constexpr std::string_view kMaximumSignaturID = "9999999999999999";
// The signature id (element 7) and the key name (element 0) of HNSHK.
constexpr int32_t kHNSHKSignaturID = 7;
constexpr int32_t kHNSHKWhole = 0;
// The customer system id of HKIDN.
constexpr int32_t kHKIDNSystemID = 4;

void StatusMessage(const Zugang& zugang, int16_t group, int16_t index)
{
    CHBCICallback::GetInstance().Message(zugang.countryCode, zugang.bankCode, zugang.userID,
                                         GetHBCIText(group, index), 0);
}

// An order job without orders: its opening is the signed dialog that
// tests the keys or the signature id.
CHBCIJob* RunEmptyOrderJob(int32_t hbciVersion, const Zugang& zugang, const CStr255_AC& kunde,
                           const CStr255_AC& address)
{
    // The caller must already hold an OwnRun. The reset comes first because HBCITestUserKeys may
    // come here twice within one run.
    OwnRun::ResetOrThrow();
    CHBCIJob* job = NewAuftragsJobInList(gKernelState->createdJobs, hbciVersion, address);
    // Only a failed run throws. An opening the bank refused comes back as a normal job, so callers
    // have to ask IsDialogInitOK and then look at the errors per segment.
    CheckHookResult(RunOwnJob(job, zugang, kunde, OwnJobRole::kSigner));
    return job;
}

// For use after a failure: a job without an error of its own gives kAssertion, so that a refusal
// by the bank is not returned as 0.
int32_t JobFailure(const CHBCIJob& job)
{
    return job.GetErrorCode() != 0 ? job.GetErrorCode() : ACErr::kAssertion;
}

// Declared ahead because the two functions call each other: the signature id run comes back here
// once after it has renewed the customer system id.
int32_t SynchronizeSignaturID(int32_t hbciVersion, const Zugang& zugang, const CStr255_AC& kunde,
                              const CStr255_AC& address, bool retry);

// Fetches the signature id from the bank and makes sure the medium does not lose a usable one: the
// id held before the run is put back if the run fails or brings the maximum. With retry set, a
// rejected customer system id is renewed once and the run repeated.
int32_t RunSignaturIDSynchronisierung(int32_t hbciVersion, const Zugang& zugang, const CStr255_AC& kunde,
                                      const CStr255_AC& address, bool retry)
{
    RefuseDDV(zugang.procedure);
    const CRefCountingPtr_AC<CHBCIInternSicherheitsMedium> medium = MediumOf(zugang, hbciVersion);
    // Held as a value of its own, so it outlasts what the run writes to the medium.
    const CStr255_AC remembered = medium->GetSignaturID();
    // The inner guard turns exceptions into a code. Without it an exception would pass by the code
    // below that puts the old id back.
    int32_t result = GuardKernelEntry("VODARUR/UHBCIKernel RunSignaturIDSynchronisierung", [&]() -> int32_t {
        const OwnRun run;
        // The last argument is 2 here, while the run for the customer system id passes 0 to the
        // same job class.
        auto* job = new CHBCISynchronisierungJob(hbciVersion, address, 2);
        AddJobToList(gKernelState->createdJobs, job);
        CheckHookResult(RunOwnJob(job, zugang, kunde, OwnJobRole::kSigner));
        if (job->IsDialogInitOK(false))
            return 0;
        // The bank objects to the customer system id in HKIDN, not to the signature. A new id is
        // fetched, and the repeat passes retry as false, so a second objection ends with an error
        // instead of an endless recursion.
        if (retry && job->HasErrorForSegment(CStr255_AC("HKIDN"), kHKIDNSystemID, 0)) {
            medium->ResetKundenSystemID();
            const int32_t synchronised = HBCISynchronize(hbciVersion, zugang.countryCode, zugang.bankCode,
                                                         zugang.userID, kunde, zugang.procedure, address, false);
            if (synchronised == 0)
                return SynchronizeSignaturID(hbciVersion, zugang, kunde, address, false);
            return synchronised;
        }
        return JobFailure(*job);
    });
    // The bank's maximum id means it took none over: the old one stays.
    if (!remembered.IsEmpty()) {
        // Example: 17 was remembered. If the run brings 42, 42 stays. If it brings the maximum, 17
        // is put back and the result becomes kForeign, although the run itself gave 0. After a
        // failed run 17 is put back too, and the error stays as it was.
        const bool exhausted = result == 0 && medium->GetSignaturID().View() == kMaximumSignaturID;
        if (result != 0 || exhausted) {
            medium->SetSignaturID(remembered);
            if (exhausted)
                result = ACErr::kForeign;
        }
    }
    return result;
}

// One attempt with one delta: the card supplies a counter for it, and an empty order job shows
// whether the bank accepts a signature made with it. Returning kSignaturIDExhausted asks the
// caller for the next delta.
int32_t TryDDVSequenceCounterDelta(int32_t hbciVersion, const Zugang& zugang, const CStr255_AC& kunde,
                                   const CStr255_AC& address, int32_t delta)
{
    const ExecutionCallbacks callbacks;
    return GuardKernelEntry("VODARUR/UHBCIKernel TryDDVSequenceCounterDelta", [&]() -> int32_t {
        const OwnRun run;
        if (!IsDDVProcedure(zugang.procedure))
            ThrowACError(HBCIMediumErr::kProcedureNotAllowed);
        const CRefCountingPtr_AC<CHBCIInternSicherheitsMedium> medium = MediumOf(zugang, hbciVersion);
        // A null pointer here means that the medium offers no sequence counter. The medium
        // reference above keeps card valid.
        auto* card = dynamic_cast<CHBCIDDVSequenceCounter*>(medium.Get());
        if (card == nullptr)
            ThrowACMemFullError();
        const CStr255_AC counter = card->NextSequenceCounter(delta);
        // The message shows the counter plus one. The text is read as a decimal number, so a
        // counter of "00000041" is shown as 42.
        const CStr255_AC shown = CStr255_AC::FromLong(std::stol(std::string(counter.View())) + 1);
        CHBCICallback::GetInstance().MessageWithParam(zugang.countryCode, zugang.bankCode, zugang.userID,
                                                      GetHBCIText(kDDVGroup, kTextDDVCounter), shown, false);
        CHBCIJob* job = RunEmptyOrderJob(hbciVersion, zugang, kunde, address);
        if (job->IsDialogInitOK(false))
            return 0;
        // Only an objection to the signature id leads on to another delta. Other failures have
        // causes that a different counter would not cure.
        if (job->HasErrorForSegment(CStr255_AC("HNSHK"), kHNSHKSignaturID, 0))
            return kSignaturIDExhausted;
        return job->GetErrorCode();
    });
}

int32_t SynchronizeDDVSequenceCounter(int32_t hbciVersion, const Zugang& zugang, const CStr255_AC& kunde,
                                      const CStr255_AC& address)
{
    // The starting value matters if the list of deltas is empty: the synchronisation then counts
    // as failed.
    int32_t result = kSignaturIDExhausted;
    for (int32_t delta : kDDVSequenceCounterDeltas) {
        result = TryDDVSequenceCounterDelta(hbciVersion, zugang, kunde, address, delta);
        // Stops at the first result of another kind, be it success or a different error, so that
        // no further dialogs are run with the card for nothing.
        if (result != kSignaturIDExhausted)
            break;
    }
    return result;
}

// Chooses the way by procedure: a DDV card searches for its counter, the other media ask the bank
// for the id. The retry flag has no effect on the DDV way.
int32_t SynchronizeSignaturID(int32_t hbciVersion, const Zugang& zugang, const CStr255_AC& kunde,
                              const CStr255_AC& address, bool retry)
{
    if (IsDDVProcedure(zugang.procedure))
        return SynchronizeDDVSequenceCounter(hbciVersion, zugang, kunde, address);
    return RunSignaturIDSynchronisierung(hbciVersion, zugang, kunde, address, retry);
}

} // namespace

int32_t HBCIMediumGenerateUserKeys(int32_t hbciVersion, int32_t countryCode, const unsigned char* bankCode,
                                   const unsigned char* userID, int16_t procedure, bool bothKeys)
{
    return GuardKernelEntry("VODARUR/UHBCIKernel HBCIMediumGenerateUserKeys", [&]() -> int32_t {
        ThrowIfNotOpen();
        RefuseDDVAndPINTAN(procedure);
        const Zugang zugang = ZugangFromHost(countryCode, bankCode, userID, procedure);
        const CRefCountingPtr_AC<CHBCIInternSicherheitsMedium> medium = MediumOf(zugang, hbciVersion);
        // The encryption key is generated in both modes, so an existing new one always raises the
        // question; a new signature key matters only if bothKeys would replace it. A nonzero
        // answer leaves the present keys alone and becomes the result.
        if (medium->HasNeuerKundenChiffrierSchluessel() || (bothKeys && medium->HasNeuerKundenSignierSchluessel()))
            if (const int32_t answer = CHBCICallback::GetInstance().AlertText(
                    countryCode, zugang.bankCode, zugang.userID, kAlertCaution,
                    GetHBCIText(kAlertGroup, kTextNewKeyExists), true);
                answer != 0)
                return answer;
        try {
            // The signature key comes first. If the encryption key then fails, the catch block
            // removes the signature key made just before, so no incomplete pair remains.
            if (bothKeys)
                medium->GenerateKundenSignierSchluessel(hbciVersion);
            medium->GenerateKundenChiffrierSchluessel(hbciVersion);
        } catch (const CException_AC&) {
            // Half-made keys are not left behind.
            if (medium->IsAccessible() && medium->IsVerified()) {
                // Without bothKeys this call did not touch the new signature key, so one from an
                // earlier call must survive the clean-up.
                if (bothKeys)
                    medium->ResetNeuerKundenSignierSchluessel();
                medium->ResetNeuerKundenChiffrierSchluessel();
            }
            // Passed on unchanged, so the caller gets the error that stopped the generation.
            throw;
        }
        return 0;
    });
}

// Drops just the new keys that are not yet in use; the active keys of the medium stay. Both are
// dropped, no matter which of them exists.
int32_t HBCIMediumResetUserKeys(int32_t countryCode, const unsigned char* bankCode, const unsigned char* userID,
                                int16_t procedure)
{
    return GuardKernelEntry("VODARUR/UHBCIKernel HBCIMediumResetUserKeys", [&] {
        ThrowIfNotOpen();
        RefuseDDVAndPINTAN(procedure);
        const CRefCountingPtr_AC<CHBCIInternSicherheitsMedium> medium =
            MediumOf(ZugangFromHost(countryCode, bankCode, userID, procedure));
        medium->ResetNeuerKundenSignierSchluessel();
        medium->ResetNeuerKundenChiffrierSchluessel();
    });
}

// Opens a signed dialog to find out whether the bank accepts the customer's signature key. If it
// refuses the active one and a new one exists, the new one is activated and tried once. After a
// confirmed test the new keys are cleared and the signature id is synchronised.
int32_t HBCITestUserKeys(int32_t hbciVersion, int32_t countryCode, const unsigned char* bankCode,
                         const unsigned char* userID, const unsigned char* kundenID, int16_t procedure,
                         const unsigned char* bankAddress)
{
    return GuardKernelEntry("VODARUR/UHBCIKernel HBCITestUserKeys", [&]() -> int32_t {
        ThrowIfNotOpen();
        RefuseDDVAndPINTAN(procedure);
        const Zugang zugang = ZugangFromHost(countryCode, bankCode, userID, procedure);
        const CStr255_AC kunde = FromHost(kundenID);
        const CStr255_AC address = FromHost(bankAddress);
        const CRefCountingPtr_AC<CHBCIInternSicherheitsMedium> medium = MediumOf(zugang, hbciVersion);
        // A key change the bank took activates the new signature key at once
        // and leaves no new one: the test then runs with the active keys, and
        // a refused signature has no other key to fall back on.
        bool hasNewSignier = true;
        // The name is not used; the call is made for its exception. A missing key sets the flag to
        // false, while any other error ends the test.
        try {
            medium->GetNeuerKundenSignierSchluesselName();
        } catch (const CException_AC& failure) {
            if (failure.GetError() != HBCIMediumErr::kKundenSchluesselMissing)
                throw;
            hasNewSignier = false;
        }
        const OwnRun run;
        int32_t result = ACErr::kAssertion;
        // Two attempts at the most: the first with the active signature key, the second after the
        // new one was activated.
        for (int attempt = 0; attempt < 2; ++attempt) {
            StatusMessage(zugang, kKeyGroup, attempt == 0 ? kTextKeyTestFirst : kTextKeyTestRetry);
            CHBCIJob* job = RunEmptyOrderJob(hbciVersion, zugang, kunde, address);
            if (job->IsDialogInitOK(false)) {
                medium->ResetNeuerKundenSignierSchluessel();
                medium->ResetNeuerKundenChiffrierSchluessel();
                StatusMessage(zugang, kKeyGroup, kTextKeysConfirmed);
                // The result is not used. The bank has already accepted the signature, so a failed
                // synchronisation does not turn the test into a failure.
                SynchronizeSignaturID(hbciVersion, zugang, kunde, address, true);
                result = 0;
                break;
            }
            // The bank objects just to the signature id, so the key itself counts as confirmed.
            // Here the test succeeds only if the id can be synchronised, and the new keys are
            // cleared only then.
            if (job->HasErrorForSegment(CStr255_AC("HNSHK"), kHNSHKSignaturID, 0)) {
                StatusMessage(zugang, kKeyGroup, kTextKeysConfirmed);
                result = SynchronizeSignaturID(hbciVersion, zugang, kunde, address, true);
                if (result == 0) {
                    medium->ResetNeuerKundenSignierSchluessel();
                    medium->ResetNeuerKundenChiffrierSchluessel();
                }
                break;
            }
            // Set before the loop can end, so that a break below returns this attempt's failure.
            result = JobFailure(*job);
            // The bank refused the signature key: the new one is tried once.
            if (!hasNewSignier || !job->HasErrorForSegment(CStr255_AC("HNSHK"), kHNSHKWhole, 0))
                break;
            // Done only after the first attempt. After the second there is no further key to try,
            // and the loop ends with that attempt's failure.
            if (attempt == 0)
                medium->ActivateNeuerKundenSignierSchluessel(5);
        }
        // The one place where the user is told of a failed test. Errors that left the function as
        // exceptions do not come past here.
        if (result != 0)
            CHBCICallback::GetInstance().AlertText(countryCode, zugang.bankCode, zugang.userID, kAlertCaution,
                                                   GetHBCIText(kAlertGroup, kTextKeyTestFailed), false);
        return result;
    });
}

// Unlike the key test, this entry accepts a DDV access, because SynchronizeSignaturID has a way of
// its own for it. It allows the one renewal of the customer system id.
int32_t HBCISynchronizeSignatureId(int32_t hbciVersion, int32_t countryCode, const unsigned char* bankCode,
                                   const unsigned char* userID, const unsigned char* kundenID, int16_t procedure,
                                   const unsigned char* bankAddress)
{
    return GuardKernelEntry("VODARUR/UHBCIKernel HBCISynchronizeSignatureId", [&] {
        ThrowIfNotOpen();
        return SynchronizeSignaturID(hbciVersion, ZugangFromHost(countryCode, bankCode, userID, procedure),
                                     FromHost(kundenID), FromHost(bankAddress), true);
    });
}

// ---------------------------------------------------------------------------
// Sending, changing and locking the customer's keys.

namespace {

// Selects the procedure name, the version and the form of the key that the medium gives for a key
// change. All of them must be asked with the same purpose, or the segment would not agree with its
// key.
constexpr int32_t kKeyManagementPurpose = HBCIVerfahrenZweck::kSchluesselAenderung;
constexpr int32_t kKeyLockPurpose = HBCIVerfahrenZweck::kSchluesselSperre;
// The state given to both first keys when they are sent together.
constexpr int32_t kKeyActive = 2;
// The state given to the encryption key when it is sent alone.
constexpr int32_t kKeyActivated = 5;
constexpr int16_t kRDHCardProcedure = 11;
constexpr int16_t kRDHFileProcedure = 10;
// Cards of this type are turned away by HBCIChangeUserKeys before a job is created.
constexpr int32_t kUnchangeableCardType = 5;
// If the bank sends both codes under the rules for FinTS 3.0, this one wins over
// kCodeIniBriefNichtNoetig.
constexpr int32_t kCodeIniBriefNoetig = 3310;
constexpr int32_t kCodeIniBriefNichtNoetig = 3320;
// Profile versions of FinTS 3.0 whose first keys the bank checks by an INI letter.
constexpr std::array<int32_t, 6> kIniBriefProfile = {1, 2, 5, 8, 9, 10};

// The customer key a key change replaces.
enum class KundenSchluessel { kSignier, kChiffrier };

bool HasCode(const CHBCIAntwortNachricht* answer, int32_t code)
{
    return answer != nullptr && answer->HasRueckmeldung(code);
}

// The active keys that went to the bank are thrown away; a medium that cannot
// be reached keeps them, and a failure here does not hide the first one.
void ResetSentKeys(CHBCIInternSicherheitsMedium& medium, bool both)
{
    try {
        // A medium that is not accessible and verified is left as it is, which here is not an
        // error.
        if (!medium.IsAccessible() || !medium.IsVerified())
            return;
        if (both)
            medium.ResetKundenSignierSchluessel();
        medium.ResetKundenChiffrierSchluessel();
    } catch (const CException_AC& failure) {
        CHBCIProtokollHandler::GetInstance().LogCException(failure, "VODARUR/UHBCIKernel", __LINE__);
    }
}

// A segment that belongs to no message was not sent in one, so its outcome counts as known and the
// new key may be dropped.
bool IsOutcomeUnknownFor(const CHBCISegment& segment)
{
    const CHBCINachricht* message = segment.GetNachricht();
    return message != nullptr && HBCIIsOutcomeUnknown(*message);
}

// Builds the segment that announces one new key to the bank and adds it to the job. The caller
// keeps the returned reference, because the execution status read after the run tells what became
// of the change.
CRefCountingPtr_AC<CHBCIAenderungPublicKey> NewSchluesselAenderung(CHBCIJob& job, int32_t hbciVersion,
                                                                  CHBCIInternSicherheitsMedium& medium,
                                                                  KundenSchluessel schluessel)
{
    const bool signatur = schluessel == KundenSchluessel::kSignier;
    CRefCountingPtr_AC<CHBCISegment> segment(
        CreateSegmentForHBCIVersion(HBCIAenderungPublicKeyCode::kAenderung, hbciVersion, &job));
    // Null if the factory gave no segment for this HBCI version or one of another type. Nothing
    // has been added to the job by then.
    CRefCountingPtr_AC<CHBCIAenderungPublicKey> hksak(dynamic_cast<CHBCIAenderungPublicKey*>(segment.Get()));
    if (hksak.Get() == nullptr)
        ThrowACMemFullError();
    // This flag and the reference value tell later steps which key is changed, so they must match
    // the key set below.
    hksak->fSignaturSchluesselWechsel = signatur;
    hksak->fRefCon = signatur ? CHBCIAenderungPublicKey::kRefConSignatur : CHBCIAenderungPublicKey::kRefConChiffrier;
    hksak->fSicherheitsprofil.fVerfahren.SetValue(
        medium.GetVerfahrenText(kKeyManagementPurpose, hbciVersion).Pascal());
    hksak->fSicherheitsprofil.fVersion.SetValue(medium.GetVerfahrenVersion(kKeyManagementPurpose, hbciVersion));
    // The new key has to exist on the medium already. For the signature key a missing one makes
    // the name call throw, which ends the change before anything is sent.
    if (signatur)
        hksak->SetSchluessel(medium.GetNeuerKundenSignierSchluesselName(),
                             medium.GetNeuerKundenSignierSchluesselWithModus(kKeyManagementPurpose, hbciVersion));
    else
        hksak->SetSchluessel(medium.GetNeuerKundenChiffrierSchluesselName(),
                             medium.GetNeuerKundenChiffrierSchluesselWithModus(kKeyManagementPurpose, hbciVersion));
    // Added last, so the job does not receive a half-filled segment.
    job.AddAuftragsSegment(hksak.Get());
    return hksak;
}

// An answer to the first keys that was read to its end but whose signature
// does not verify with the confirmed bank key is no answer the kernel may
// believe: the keys count as not taken, rather than as maybe taken.
bool IsRefusedErstSchluesselAntwort(const CHBCINachricht& init)
{
    // No answer, or an answer of another type, gives false. The case is then left to
    // HBCIIsOutcomeUnknown.
    const auto* answer = dynamic_cast<const CHBCIKundenErstSchluesselAntwortNachricht*>(init.GetAntwortNachricht());
    return answer != nullptr && answer->IsSignatureRefused();
}

// A key change the bank refused drops the new key; one whose answer was
// never read keeps it, since the bank may be using it already.
int32_t ChangeFailed(CHBCIJob& job, const CHBCISegment& hksak, CHBCIInternSicherheitsMedium& medium,
                     KundenSchluessel schluessel)
{
    // With an unknown outcome the new key must stay: if the bank already uses it, dropping it
    // would lock the customer out. The result is an error in both cases.
    if (!IsOutcomeUnknownFor(hksak)) {
        if (schluessel == KundenSchluessel::kSignier)
            medium.ResetNeuerKundenSignierSchluessel();
        else
            medium.ResetNeuerKundenChiffrierSchluessel();
    }
    return JobFailure(job);
}

} // namespace

// Two kinds share one reason: a change of medium is reported as kSonstiges. A number outside the
// enumeration gives null, which LockUserKeys replaces by an empty text.
const char* HBCISperrgrundForArt(int16_t kind)
{
    switch (static_cast<HBCISperrArt>(kind)) {
    case HBCISperrArt::kKompromittiert:
        return HBCISperrgrund::kKompromittiert;
    case HBCISperrArt::kVerloren:
        return HBCISperrgrund::kVerloren;
    case HBCISperrArt::kSonstiges:
    case HBCISperrArt::kMediumWechsel:
        return HBCISperrgrund::kSonstiges;
    }
    return nullptr;
}

// Decides from its arguments alone whether the first keys need an INI letter and whether the key
// change can be finished at once. FinTS 3.0 with a procedure other than kRDHCardProcedure follows
// the profile version and the bank's codes; the rest follows the older rules below.
HBCIIniBriefEntscheidung HBCIDecideIniBrief(int32_t hbciVersion, int16_t procedure, int32_t profileVersion,
                                           bool encryptionOnly, const HBCIErstSchluesselAntwort& antwort)
{
    HBCIIniBriefEntscheidung decision;
    if (hbciVersion >= 300 && procedure != kRDHCardProcedure) {
        // The profile gives the default and the codes override it, 3310 last. Profile 3 without
        // codes needs no letter; profile 10 needs one, with 3320 it does not, and with both codes
        // it does again. This branch does not look at encryptionOnly.
        decision.noetig = std::find(kIniBriefProfile.begin(), kIniBriefProfile.end(), profileVersion) !=
                          kIniBriefProfile.end();
        if (antwort.has3320)
            decision.noetig = false;
        if (antwort.has3310)
            decision.noetig = true;
        decision.schluesselAenderungAbschliessen = !decision.noetig;
        return decision;
    }
    // The flag for finishing the key change keeps its initial value here, unlike in the other
    // branches.
    if (encryptionOnly) {
        decision.noetig = false;
        return decision;
    }
    // Under the older rules 3310 is not asked. Code 3320 settles it; otherwise a certificate makes
    // the letter unnecessary only together with return code 20. With neither, the decision keeps
    // its initial value.
    if (antwort.has3320)
        decision.noetig = false;
    else if (antwort.hasZertifikat)
        decision.noetig = !antwort.has20;
    decision.schluesselAenderungAbschliessen = !decision.noetig;
    return decision;
}

bool HBCIIsOutcomeUnknown(const CHBCINachricht& message)
{
    // An opening whose answer could not be read is set back to "new"; its
    // answer still tells that the bank got it.
    if (const CHBCIAntwortNachricht* answer = message.GetAntwortNachricht())
        return answer->GetState() < HBCINachrichtState::kRead;
    // Without an answer the message's own state decides. A broken write counts as unknown, because
    // the bank may have received the message all the same.
    const int32_t state = message.GetState();
    return state == HBCINachrichtState::kWriteBroken || state == HBCINachrichtState::kWritten ||
           state == HBCINachrichtState::kReading;
}

// Makes the new keys the active ones, sends them as first keys and decides on the INI letter. If
// the sending fails, the sent keys are removed, unless the bank may already have them.
int32_t HBCISendUserKeys(int32_t hbciVersion, int32_t countryCode, const unsigned char* bankCode,
                         const unsigned char* userID, const unsigned char* kundenID, int16_t procedure,
                         const unsigned char* bankAddress, bool encryptionOnly, bool* iniLetterNeeded)
{
    // Starts as true, so a caller whose sending fails is not told that the letter can be left out.
    if (iniLetterNeeded != nullptr)
        *iniLetterNeeded = true;
    return GuardKernelEntry("VODARUR/UHBCIKernel HBCISendUserKeys", [&]() -> int32_t {
        ThrowIfNotOpen();
        RefuseDDVAndPINTAN(procedure);
        const Zugang zugang = ZugangFromHost(countryCode, bankCode, userID, procedure);
        const CStr255_AC kunde = FromHost(kundenID);
        const CStr255_AC address = FromHost(bankAddress);
        const CRefCountingPtr_AC<CHBCIInternSicherheitsMedium> medium = MediumOf(zugang, hbciVersion);
        const bool both = !encryptionOnly;
        if (both) {
            // The names are not used; the calls throw if a key is missing. Both are made before
            // the first activation, so a missing encryption key does not leave a lone signature
            // key activated.
            medium->GetNeuerKundenSignierSchluesselName();
            medium->GetNeuerKundenChiffrierSchluesselName();
            // Activation has to come before the reset, which clears the place the new key is taken
            // from.
            medium->ActivateNeuerKundenSignierSchluessel(kKeyActive);
            medium->ActivateNeuerKundenChiffrierSchluessel(kKeyActive);
            medium->ResetNeuerKundenSignierSchluessel();
            medium->ResetNeuerKundenChiffrierSchluessel();
        } else {
            medium->GetNeuerKundenChiffrierSchluesselName();
            medium->ActivateNeuerKundenChiffrierSchluessel(kKeyActivated);
            medium->ResetNeuerKundenChiffrierSchluessel();
        }
        // Until the bank's answer is read the keys may be the bank's already.
        bool outcomeUnknown = false;
        try {
            // The first keys go out without a customer system id from an earlier access.
            medium->ResetKundenSystemID();
            const OwnRun run;
            auto* job = new CHBCIErstschluesselSendungJob(hbciVersion, address);
            AddJobToList(gKernelState->createdJobs, job);
            CheckHookResult(RunOwnJob(job, zugang, kunde, OwnJobRole::kSigner));
            const auto* init = dynamic_cast<const CHBCIKundenErstSchluesselNachricht*>(job->GetDialogInitNachricht());
            // Worked out before the throws and returns below, because the clean-up there depends
            // on it. A refused answer signature counts as a known outcome, so the keys are then
            // removed.
            outcomeUnknown = init != nullptr && HBCIIsOutcomeUnknown(*init) && !IsRefusedErstSchluesselAntwort(*init);
            // Thrown rather than returned, so that the catch block does the clean-up.
            if (job->GetErrorCode() != 0)
                ThrowACError(job->GetErrorCode());
            // This way returns without an exception, so it has to do the clean-up itself.
            if (init == nullptr || !job->IsDialogInitOK(false)) {
                if (!outcomeUnknown)
                    ResetSentKeys(*medium, both);
                return ACErr::kAssertion;
            }
            const CHBCIAntwortNachricht* answer = init->GetAntwortNachricht();
            HBCIErstSchluesselAntwort antwort;
            antwort.has3310 = HasCode(answer, kCodeIniBriefNoetig);
            antwort.has3320 = HasCode(answer, kCodeIniBriefNichtNoetig);
            antwort.hasZertifikat = init->HasErstSchluesselZertifikat();
            antwort.has20 = init->HasErstSchluesselRueckmeldung20();
            // The condition must stay the same as the one in HBCIDecideIniBrief. In the other
            // cases the profile is not read there, and 0 is merely a filler.
            const int32_t profile = hbciVersion >= 300 && procedure != kRDHCardProcedure
                                        ? medium->GetVerfahrenVersion(kKeyManagementPurpose, hbciVersion)
                                        : 0;
            const HBCIIniBriefEntscheidung decision =
                HBCIDecideIniBrief(hbciVersion, procedure, profile, encryptionOnly, antwort);
            if (decision.schluesselAenderungAbschliessen)
                medium->FinishSchluesselAenderung();
            if (iniLetterNeeded != nullptr)
                *iniLetterNeeded = decision.noetig;
            return 0;
        } catch (const CException_AC&) {
            if (!outcomeUnknown)
                ResetSentKeys(*medium, both);
            throw;
        }
    });
}

// Sends one or both new keys to the bank in a single job and then acts on the status of each
// segment. A refused change drops its new key, and a change still open is settled by
// HBCITestUserKeys.
int32_t HBCIChangeUserKeys(int32_t hbciVersion, int32_t countryCode, const unsigned char* bankCode,
                           const unsigned char* userID, const unsigned char* kundenID, int16_t procedure,
                           bool changeSignatureKey, bool changeEncryptionKey, const unsigned char* bankAddress)
{
    return GuardKernelEntry("VODARUR/UHBCIKernel HBCIChangeUserKeys", [&]() -> int32_t {
        ThrowIfNotOpen();
        RefuseDDVAndPINTAN(procedure);
        if (IsSECCOSProcedure(procedure))
            ThrowACError(HBCIMediumErr::kProcedureNotAllowed);
        const Zugang zugang = ZugangFromHost(countryCode, bankCode, userID, procedure);
        const CStr255_AC kunde = FromHost(kundenID);
        const CStr255_AC address = FromHost(bankAddress);
        const OwnRun run;
        const CRefCountingPtr_AC<CHBCIInternSicherheitsMedium> medium = MediumOf(zugang, hbciVersion);
        // For the card procedure the card type is asked as well. Media without a card type pass
        // this test.
        if (procedure == kRDHCardProcedure)
            if (auto* card = dynamic_cast<CHBCIRDHCardType*>(medium.Get());
                card != nullptr && card->GetCardType() == kUnchangeableCardType)
                ThrowACError(HBCIMediumErr::kProcedureNotAllowed);
        CHBCIJob* job = NewAuftragsJobInList(gKernelState->createdJobs, hbciVersion, address);
        // The job is queued first and gets its segments afterwards; it is executed only when both
        // key changes have been added.
        CheckHookResult(QueueOwnJob(job, zugang, kunde, OwnJobRole::kSigner));
        CRefCountingPtr_AC<CHBCIAenderungPublicKey> signatur;
        CRefCountingPtr_AC<CHBCIAenderungPublicKey> chiffrier;
        // If the signature key is not to change, a leftover new one is dropped. Otherwise the key
        // test could activate it later as its second attempt.
        if (changeSignatureKey)
            signatur = NewSchluesselAenderung(*job, hbciVersion, *medium, KundenSchluessel::kSignier);
        else
            medium->ResetNeuerKundenSignierSchluessel();
        if (changeEncryptionKey)
            chiffrier = NewSchluesselAenderung(*job, hbciVersion, *medium, KundenSchluessel::kChiffrier);
        else
            medium->ResetNeuerKundenChiffrierSchluessel();
        CheckHookResult(HBCIKernelExecute(1));
        // Used when a status is still open after the run. The test shows which signature key the
        // bank accepts, and its result becomes the result of the change.
        auto testKeys = [&] {
            return HBCITestUserKeys(hbciVersion, countryCode, zugang.bankCode, zugang.userID, kunde, procedure,
                                    address);
        };
        int32_t result = 0;
        if (signatur.Get() != nullptr) {
            // The signature change is looked at first, since the test run depends on the signature
            // key. If it is open, the encryption change is not evaluated separately.
            const int32_t status = signatur->GetExecutionStatus();
            if (status == HBCIExecutionStatus::kOpen)
                return testKeys();
            if (status == HBCIExecutionStatus::kFailed)
                result = ChangeFailed(*job, *signatur, *medium, KundenSchluessel::kSignier);
            // If both changes failed, the second call sets the result again. Both codes come from
            // the same job, so nothing is lost, and each call takes care of its own new key.
            if (chiffrier.Get() != nullptr && chiffrier->GetExecutionStatus() == HBCIExecutionStatus::kFailed)
                result = ChangeFailed(*job, *chiffrier, *medium, KundenSchluessel::kChiffrier);
            return result;
        }
        // Reached only without a signature change, because the block above returns in each case.
        if (chiffrier.Get() != nullptr) {
            const int32_t status = chiffrier->GetExecutionStatus();
            if (status == HBCIExecutionStatus::kOpen)
                return testKeys();
            if (status == HBCIExecutionStatus::kFailed)
                result = ChangeFailed(*job, *chiffrier, *medium, KundenSchluessel::kChiffrier);
        }
        return result;
    });
}

// Sends the lock for the customer's keys and removes them from the naming medium once the bank has
// carried it out. It has no guard and throws, so callers need one. If namingMedium is given, it
// supplies the key name and procedure and loses its keys, while the access's medium runs the
// dialog.
int32_t LockUserKeys(TemplateAutoList_AC<CHBCIJob>& list, int32_t hbciVersion, int32_t countryCode,
                     const CKreditinstitutsCode& bankCode, const CStr255_AC& userID, const CStr255_AC& kundenID,
                     int16_t procedure, int16_t kind, int32_t date, int32_t time, const CStr255_AC& bankAddress,
                     CHBCIInternSicherheitsMedium* namingMedium)
{
    const bool replacing = kind == static_cast<int16_t>(HBCISperrArt::kMediumWechsel);
    Zugang zugang{countryCode, bankCode, userID, procedure};
    const OwnRun run;
    CRefCountingPtr_AC<CHBCIInternSicherheitsMedium> medium = MediumOf(zugang, hbciVersion);
    // A medium changer's stand-in holds the old medium's keys (bank keys
    // included) and the access until the change ends: it locks as it stands,
    // neither swapped for a key file nor taken out of the registry.
    const bool standIn = replacing && medium->GetRDHVersion() == kMediumBeingReplaced;
    // When a card is replaced, the lock is sent from a key file instead. The card leaves the
    // registry, and the access moves to kRDHFileProcedure. Procedure and medium must change
    // together, because the job takes the procedure from zugang.
    if (replacing && !standIn && (procedure == kRDHCardProcedure || IsSECCOSProcedure(procedure))) {
        if (auto* registry = CHBCIInternSicherheitsMedienList::GetInstance())
            registry->RemoveSicherheitsMedium(*medium);
        zugang.procedure = kRDHFileProcedure;
        medium = MediumOf(zugang, hbciVersion);
    }
    // Worked out after the swap above, so it also covers a card that has just been exchanged for a
    // key file.
    const bool replacedKeyFile = replacing && !standIn && IsRDHFileProcedure(zugang.procedure);
    // The replaced key file leaves the registry at the end, whatever happens.
    struct RemoveAtEnd {
        // A plain pointer is enough: medium is declared earlier, so it is destroyed after this
        // object, and it is not assigned again below.
        CHBCIInternSicherheitsMedium* medium;
        ~RemoveAtEnd()
        {
            if (medium != nullptr)
                if (auto* registry = CHBCIInternSicherheitsMedienList::GetInstance())
                    registry->RemoveSicherheitsMedium(*medium);
        }
    } removeAtEnd{replacedKeyFile ? medium.Get() : nullptr};
    if (replacedKeyFile) {
        // Comes before the bank keys are requested, so the setting already holds while they
        // arrive. The hook is optional, but a failure it returns ends the lock.
        if (gKeyFileHooks.setWritesSuppressed != nullptr)
            CheckHookResult(gKeyFileHooks.setWritesSuppressed(*medium, true));
        // The lock job needs the bank's keys on this key file. If they cannot be had, that error
        // is returned and no lock is sent.
        if (const int32_t keys = HBCIRequestBankKeys(hbciVersion, countryCode, bankCode, userID, kundenID,
                                                     zugang.procedure, bankAddress);
            keys != 0)
            return keys;
        // The key request was a run of its own, so the run state is cleared before the lock job is
        // queued.
        OwnRun::ResetOrThrow();
    }
    auto* job = new CHBCISchluesselSperreJob(hbciVersion, bankAddress, replacing);
    AddJobToList(list, job);
    CheckHookResult(QueueOwnJob(job, zugang, kundenID, OwnJobRole::kSigner));
    CHBCIInternSicherheitsMedium& naming = namingMedium != nullptr ? *namingMedium : *medium;
    CRefCountingPtr_AC<CHBCISegment> segment(
        CreateSegmentForHBCIVersion(HBCISchluesselSperreCode::kSperrung, hbciVersion, job));
    CRefCountingPtr_AC<CHBCISchluesselSperrung> hkssp(dynamic_cast<CHBCISchluesselSperrung*>(segment.Get()));
    if (hkssp.Get() == nullptr)
        ThrowACMemFullError();
    CHBCISchluesselName name(nullptr, HBCISyntax::kTypeGroupAsElement, 0);
    // When a medium is replaced, the key name is put together from the access data, with
    // kMissingKeyNumber for both numbers. In the other cases the lock names the signature key that
    // the naming medium holds.
    if (replacing)
        name.SetSchluesselName(countryCode, bankCode.AsStr255().Pascal(), userID.Pascal(), 'S', kMissingKeyNumber,
                               kMissingKeyNumber);
    else
        name.SetSchluesselName(naming.GetKundenSignierSchluesselName());
    const char* reason = HBCISperrgrundForArt(kind);
    // Date and time are optional: the null values of the interface become empty optionals, so a
    // missing time is not taken for a real one.
    hkssp->SetSperre(naming.GetVerfahrenText(kKeyLockPurpose, hbciVersion),
                     naming.GetVerfahrenVersion(kKeyLockPurpose, hbciVersion), name, reason != nullptr ? reason : "",
                     date != kNullDMYLong ? std::optional<DMYLong>(DMYLong(date)) : std::nullopt,
                     time != kNullTimeLong ? std::optional<TimeLong>(TimeLong(time)) : std::nullopt);
    job->AddAuftragsSegment(hkssp.Get());
    CheckHookResult(HBCIKernelExecute(1));
    // Only a lock that was executed counts. With any other status the keys stay on the medium, as
    // the bank may still accept them.
    if (hkssp->GetExecutionStatus() != HBCIExecutionStatus::kExecuted)
        return JobFailure(*job);
    // Here the naming medium loses its active keys, which need not be the medium that signed the
    // dialog.
    naming.ResetKundenSignierSchluessel();
    naming.ResetKundenChiffrierSchluessel();
    return 0;
}

// Converts the host's values and adds the guard that LockUserKeys lacks. Without a naming medium,
// the access's own medium supplies the key name and loses the keys.
int32_t HBCILockUserKeys(int32_t hbciVersion, int32_t countryCode, const unsigned char* bankCode,
                         const unsigned char* userID, const unsigned char* kundenID, int16_t procedure, int16_t kind,
                         int32_t date, int32_t time, const unsigned char* bankAddress)
{
    return GuardKernelEntry("VODARUR/UHBCIKernel HBCILockUserKeys", [&]() -> int32_t {
        ThrowIfNotOpen();
        return LockUserKeys(gKernelState->createdJobs, hbciVersion, countryCode, BankCodeFromHost(bankCode),
                            FromHost(userID), FromHost(kundenID), procedure, kind, date, time, FromHost(bankAddress),
                            nullptr);
    });
}
