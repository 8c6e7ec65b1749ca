// The synchronisation entries of the kernel: synchronising an access (its
// customer system id, with the follow-up requests of TAN media and SEPA
// account connections), fetching the bank parameter data anonymously,
// refreshing BPD and UPD, and finding the HBCI version a bank answers to.
#include "UHBCIKernel.h"

#include <cstdint>

#include "CException_AC.h"
#include "CHBCIBPDListElementList.h"
#include "CHBCIBPDSegmente.h"
#include "CHBCICallback.h"
#include "CHBCIElement.h"
#include "CHBCIInternSicherheitsMedium.h"
#include "CHBCIPINTANHelper.h"
#include "CHBCIUser.h"
#include "KernelEntry.h"
#include "UHBCIAntwortNachricht.h"
#include "UHBCIDialogSpezifikation.h"
#include "UHBCIKernelInternal.h"
#include "UHBCINachricht.h"
#include "UHBCIRueckMeldungen.h"
#include "UHBCISegmentRegistration.h"
#include "UHBCIText.h"

using namespace hbcikernel;

namespace {

// Result for an access the bank refused in the opening. HBCISynchronize and HBCIUpdateBPDAndUPD
// still make their SEPA request after it, so it must stay distinct from the other error codes.
constexpr int32_t kAccessRefused = -32520;
// Signal from EvaluateSynchronisierungJob that makes HBCISynchronize run the job a second time. If
// the second run ends with it as well, it goes to the caller as the result.
constexpr int32_t kSynchronizeAgain = -32511;
constexpr int32_t kNoSupportedVersion = -32514;
// Value of GetSicherheitsfunktion that stands for a medium without a two-step procedure;
// HasTwoStepProcedure takes any other value as a two-step one.
constexpr int32_t kNoTwoStepProcedure = 999;
// Bank return code that does not count as a failure when an opening goes wrong while BPD or UPD
// are fetched: those entries then return 0 instead of kAssertion.
constexpr int32_t kCodeAnonymousNotAllowed = 9955;
constexpr int16_t kVersionGroup = 9001;
constexpr int16_t kTextTryingVersion = 5;
constexpr int16_t kTextVersionFailed = 6;

// Shared by the entries below and replaced as a whole by SetHBCIKernelFollowUpHooks. Each pointer
// is tested before its call: a missing TAN media or SEPA hook skips its step, a missing SECCOS
// hook is an error.
HBCIKernelFollowUpHooks gFollowUpHooks;

// Gives null when the job has no init message, when that message has no answer, or when the answer
// is of another type. Callers must test the result before reading from it.
const CHBCIDialogInitAntwortNachricht* InitAnswerOf(CHBCIJob& job)
{
    CHBCINachricht* init = job.GetDialogInitNachricht();
    return init != nullptr ? dynamic_cast<const CHBCIDialogInitAntwortNachricht*>(init->GetAntwortNachricht())
                           : nullptr;
}

// Return code 3010 for the init message's HKVVB with the parameter "PIN":
// the bank refused the PIN in the opening.
bool HasPINRefusedForHKVVB(CHBCIJob& job)
{
    const CHBCINachricht* init = job.GetDialogInitNachricht();
    const CHBCIAntwortNachricht* answer = init != nullptr ? init->GetAntwortNachricht() : nullptr;
    if (answer == nullptr)
        return false;
    // Answer segments, return messages and their parameters are all counted from 1, so the upper
    // bound is included in these loops.
    for (int32_t i = 1; i <= answer->GetRueckmeldungSegmentCount(); ++i) {
        const CHBCIRueckmeldungSegment* hirms = answer->GetRueckmeldungSegmentAt(i);
        // The reference number in the answer counts the segments of the message that was sent, so
        // the segment is looked up in the init message and not in the answer.
        const CHBCISegment* segment = init->FindSegmentByNumber(hirms->GetBezugsSegmentNumber());
        if (segment == nullptr || segment->GetSegmentCode().View() != "HKVVB")
            continue;
        for (int32_t k = 1; k <= hirms->GetRueckmeldungCount(); ++k) {
            const CHBCIRueckmeldung* rm = hirms->GetRueckmeldungAt(k);
            if (rm->GetCode() != 3010)
                continue;
            // Code 3010 alone is not enough, since only the parameter "PIN" ties it to the PIN.
            // The whole list is searched because the parameter may stand at any position.
            const CHBCIElementList<CHBCIString>& parameters = rm->GetParameterList();
            for (int32_t p = 1; p <= parameters.GetCount(); ++p)
                if (parameters.At(p)->GetValue().View() == "PIN")
                    return true;
        }
    }
    return false;
}

// Returns null for a medium that is not a PIN/TAN one. The pointer does not own the medium, so the
// caller has to hold its reference for as long as it uses the helper.
CHBCIPINTANHelper* PINTANPartOf(CHBCIInternSicherheitsMedium& medium)
{
    return dynamic_cast<CHBCIPINTANHelper*>(&medium);
}

bool HasTwoStepProcedure(CHBCIPINTANHelper* pintan, int32_t hbciVersion)
{
    return pintan != nullptr && pintan->GetSicherheitsfunktion(hbciVersion) != kNoTwoStepProcedure;
}

// Turns a failed opening into a result, and the order of the tests decides: an error of the job
// itself comes first, then the refusal 9932, then the question whether a second run makes sense.
// It does not return 0, so it must not be asked after an opening that worked.
int32_t EvaluateSynchronisierungJob(CHBCIJob& job, CHBCIPINTANHelper* pintan)
{
    if (job.GetErrorCode() != 0)
        return job.GetErrorCode();
    if (!job.IsPINTANJob())
        return ACErr::kAssertion;
    if (job.HasRueckmeldung(9932))
        return kAccessRefused;
    if (!job.HasRueckmeldung(kCodeAnonymousNotAllowed))
        return ACErr::kAssertion;
    // A second run is asked for only if the job's user works with a two-step procedure and the
    // medium names one too. The medium is asked after the run, so what it holds by then counts.
    const CHBCIUser* user = job.GetUser();
    if (user != nullptr && IsTwoStepTANProcedure(user->GetSecurityProcedure()) &&
        HasTwoStepProcedure(pintan, job.GetHBCIVersion()))
        return kSynchronizeAgain;
    return HBCIMediumErr::kProcedureNotAllowed;
}

// The UPD key consists of country, bank, user and HBCI version. The procedure of the access is
// left out of it.
CHBCIUPDZugang UPDZugangOf(int32_t hbciVersion, const Zugang& zugang)
{
    return {zugang.countryCode, zugang.bankCode, zugang.userID, hbciVersion};
}

// Runs one synchronisation and reduces its outcome to a code: 0, kAccessRefused, kSynchronizeAgain
// or another error. The medium loses its customer system id before the run, and with forgetUPD the
// stored UPD go as well.
int32_t RunSynchronisierungJob(int32_t hbciVersion, const Zugang& zugang, const CStr255_AC& kunde,
                               const CStr255_AC& address, bool forgetUPD)
{
    const CHBCIProtokollScope scope(CHBCIProtokollHandler::GetInstance());
    // Refused before the medium is fetched, so a DDV access ends here with nothing reset or
    // removed.
    RefuseDDV(zugang.procedure);
    // This reference also keeps pintan valid, which is still read after the run.
    const CRefCountingPtr_AC<CHBCIInternSicherheitsMedium> medium = MediumOf(zugang, hbciVersion);
    CHBCIPINTANHelper* pintan = PINTANPartOf(*medium.Get());
    medium->ResetKundenSystemID();
    if (forgetUPD)
        if (CHBCIUPDStore* store = GetHBCIUPDStore())
            store->RemoveElement(UPDZugangOf(hbciVersion, zugang));
    const OwnRun run;
    auto* job = new CHBCISynchronisierungJob(hbciVersion, address, 0);
    AddJobToList(gKernelState->createdJobs, job);
    // A nonzero result means that the run itself failed; the bank's return codes are looked at
    // only after a run that came through.
    if (const int32_t result = RunOwnJob(job, zugang, kunde, OwnJobRole::kSigner); result != 0)
        return result;
    if (!job->IsDialogInitOK(false))
        return EvaluateSynchronisierungJob(*job, pintan);
    if (!job->IsPINTANJob())
        return 0;
    // The bank can accept the opening and still report a refusal in its return codes, so these are
    // tested although IsDialogInitOK was true. Without this the caller would take a refused access
    // for a synchronised one.
    if (job->HasRueckmeldung(3916) || job->HasRueckmeldung(3932) || job->HasRueckmeldung(9932) ||
        HasPINRefusedForHKVVB(*job))
        return kAccessRefused;
    // For a two-step access the run counts as a success only if the medium names a two-step
    // procedure afterwards.
    if (IsTwoStepTANProcedure(zugang.procedure) && !HasTwoStepProcedure(pintan, hbciVersion))
        return HBCIMediumErr::kProcedureNotAllowed;
    return 0;
}

// The hook wants a place for its count, but neither the count nor a return value is used here. A
// failure it returns therefore does not change the result of the synchronisation.
void FetchTANMedia(int32_t hbciVersion, const Zugang& zugang, const CStr255_AC& kunde, const CStr255_AC& address)
{
    if (gFollowUpHooks.fetchTANMedia == nullptr)
        return;
    int32_t count = 0;
    gFollowUpHooks.fetchTANMedia(hbciVersion, zugang.countryCode, zugang.bankCode, zugang.userID, kunde,
                                 zugang.procedure, address, 1, &count);
}

// Like FetchTANMedia an optional extra step: without a hook nothing happens, and no return value
// is passed on to the caller.
void RequestSepaKontoverbindungen(int32_t hbciVersion, const Zugang& zugang, const CStr255_AC& kunde,
                                  const CStr255_AC& address)
{
    if (gFollowUpHooks.requestSepaKontoverbindungen != nullptr)
        gFollowUpHooks.requestSepaKontoverbindungen(hbciVersion, zugang.countryCode, zugang.bankCode, zugang.userID,
                                                    kunde, zugang.procedure, address);
}

// An anonymous job of the created list run in a controller of its own;
// whether its opening worked.
bool TryAnonymousVersion(int32_t hbciVersion, int32_t countryCode, const CKreditinstitutsCode& bankCode,
                         const CStr255_AC& address, int16_t procedure, CHBCIJob*& job, int32_t& failure)
{
    // The caller's job pointer is used in turn: the job of the previous attempt is deleted before
    // a new one takes its place. At most one anonymous job is left over, and the caller deletes
    // it.
    if (job != nullptr)
        HBCIJobDelete(job);
    job = NewAnonymJobInList(gKernelState->createdJobs, hbciVersion, countryCode, bankCode, address,
                             static_cast<uint16_t>(procedure));
    CStr255_AC version = CStr255_AC::FromLong(hbciVersion);
    CHBCICallback::GetInstance().MessageWithParam(countryCode, bankCode, CStr255_AC(),
                                                  GetHBCIText(kVersionGroup, kTextTryingVersion), version, false);
    // The run has a guard of its own, so an exception becomes a code for this one version. Without
    // it the first version that fails with an exception would end the search before the others had
    // their turn.
    const int32_t result = GuardKernelEntry("VODARUR/UHBCIKernel RunSingleJob",
                                            [&] { RunSingleJob(*gKernelState, job); });
    if (result == 0 && job->IsDialogInitOK(false))
        return true;
    CHBCICallback::GetInstance().MessageWithParam(countryCode, bankCode, CStr255_AC(),
                                                  GetHBCIText(kVersionGroup, kTextVersionFailed), version, false);
    // Written only when the attempt fails. A run that came through but whose opening the bank did
    // not accept has result 0, so kAssertion stands in to keep the failure from looking like
    // success.
    failure = result != 0 ? result : ACErr::kAssertion;
    return false;
}

} // namespace

// The hooks are copied, so the caller's structure need not live on. All members are replaced
// together: a member left null switches off a hook set earlier.
void SetHBCIKernelFollowUpHooks(const HBCIKernelFollowUpHooks& hooks)
{
    gFollowUpHooks = hooks;
}

// Returns a reference to the live hooks, so a later SetHBCIKernelFollowUpHooks shows through it.
// To put the old hooks back later, a caller has to take a copy.
const HBCIKernelFollowUpHooks& GetHBCIKernelFollowUpHooks()
{
    return gFollowUpHooks;
}

// Runs the synchronisation, a second time if the first asks for it, and then the follow-up hooks.
// Apart from the SECCOS step, the result is that of the last synchronisation run.
int32_t HBCISynchronize(int32_t hbciVersion, int32_t countryCode, const unsigned char* bankCode,
                        const unsigned char* userID, const unsigned char* kundenID, int16_t procedure,
                        const unsigned char* bankAddress, bool forgetUPD)
{
    return GuardKernelEntry("VODARUR/UHBCIKernel HBCISynchronize", [&] {
        ThrowIfNotOpen();
        const Zugang zugang = ZugangFromHost(countryCode, bankCode, userID, procedure);
        const CStr255_AC kunde = FromHost(kundenID);
        const CStr255_AC address = FromHost(bankAddress);
        int32_t result = RunSynchronisierungJob(hbciVersion, zugang, kunde, address, forgetUPD);
        if (IsTwoStepTANProcedure(procedure) && (result == 0 || result == kAccessRefused))
            FetchTANMedia(hbciVersion, zugang, kunde, address);
        // The second run passes false because the first has already dealt with forgetUPD. There is
        // no loop, so a bank that keeps asking for another run cannot hold the kernel here.
        if (result == kSynchronizeAgain)
            result = RunSynchronisierungJob(hbciVersion, zugang, kunde, address, false);
        if (result == 0 || result == kAccessRefused)
            RequestSepaKontoverbindungen(hbciVersion, zugang, kunde, address);
        // This step needs a full success, so a refused access does not reach it. Unlike the other
        // follow-ups it is mandatory: a missing hook or a failure it returns ends the entry with
        // an error.
        if (result == 0 && IsSECCOSProcedure(procedure)) {
            if (gFollowUpHooks.seccosAfterSynchronisation == nullptr)
                ThrowACMemFullError();
            // The reference MediumOf returns is a temporary that lives until the end of this
            // statement, so the medium stays valid during the hook call.
            CheckHookResult(gFollowUpHooks.seccosAfterSynchronisation(*MediumOf(zugang, hbciVersion).Get()));
        }
        return result;
    });
}

int32_t HBCIFetchBPDAnonymous(int32_t hbciVersion, int32_t countryCode, const unsigned char* bankCode,
                              int16_t procedure, bool keepBPD, bool* bpdChanged, const unsigned char* bankAddress)
{
    // Cleared before the guard, so the flag has a defined value even when the entry fails at once.
    // Callers may pass null.
    if (bpdChanged != nullptr)
        *bpdChanged = false;
    return GuardKernelEntry("VODARUR/UHBCIKernel HBCIFetchBPDAnonymous", [&]() -> int32_t {
        ThrowIfNotOpen();
        const CKreditinstitutsCode blz = BankCodeFromHost(bankCode);
        const OwnRun run;
        CHBCIJob* job = NewAnonymJobInList(gKernelState->createdJobs, hbciVersion, countryCode, blz,
                                           FromHost(bankAddress), static_cast<uint16_t>(procedure));
        // Queued before the stored BPD are removed: if queueing fails, the entry ends here and the
        // BPD are still there.
        CheckHookResult(HBCIJobQueue(job));
        // Without stored BPD the opening announces version 0 and the bank
        // sends its parameters.
        if (!keepBPD)
            CHBCIBPDListElementList::GetInstance().RemoveBank(countryCode, blz, hbciVersion);
        CheckHookResult(HBCIKernelExecute(1));
        // A failed opening ends the entry unless the bank gave kCodeAnonymousNotAllowed. In that
        // case the answer is still asked below whether BPD were taken over, and the entry returns
        // 0.
        if (!job->IsDialogInitOK(false)) {
            if (job->GetErrorCode() != 0)
                return job->GetErrorCode();
            if (!job->HasRueckmeldung(kCodeAnonymousNotAllowed))
                return ACErr::kAssertion;
        }
        const CHBCIDialogInitAntwortNachricht* answer = InitAnswerOf(*job);
        if (bpdChanged != nullptr)
            *bpdChanged = answer != nullptr && answer->HasTakenOverBPD();
        return 0;
    });
}

// Fetches BPD and UPD through a signed-in job without orders. It sets the stored versions to 0 for
// the run, restores them where no new data came, and then runs the follow-up hooks.
int32_t HBCIUpdateBPDAndUPD(int32_t hbciVersion, int32_t countryCode, const unsigned char* bankCode,
                            const unsigned char* userID, const unsigned char* kundenID, int16_t procedure,
                            bool keepBPD, bool* bpdChanged, bool keepUPD, bool* updChanged,
                            const unsigned char* bankAddress)
{
    if (bpdChanged != nullptr)
        *bpdChanged = false;
    if (updChanged != nullptr)
        *updChanged = false;
    return GuardKernelEntry("VODARUR/UHBCIKernel HBCIUpdateBPDAndUPD", [&]() -> int32_t {
        ThrowIfNotOpen();
        const Zugang zugang = ZugangFromHost(countryCode, bankCode, userID, procedure);
        const CStr255_AC kunde = FromHost(kundenID);
        const CStr255_AC address = FromHost(bankAddress);
        CHBCIBPDListElementList& bpd = CHBCIBPDListElementList::GetInstance();
        // The store may be missing, so each use of upd below is tied to a null test.
        CHBCIUPDStore* upd = GetHBCIUPDStore();
        const CHBCIUPDZugang updZugang = UPDZugangOf(hbciVersion, zugang);
        int32_t result = 0;
        {
            // Lives in this inner block so that the run is over before the follow-up hooks are
            // called.
            const OwnRun run;
            CHBCIJob* job = NewAuftragsJobInList(gKernelState->createdJobs, hbciVersion, address);
            CheckHookResult(HBCIJobAddUser(job, countryCode, zugang.bankCode, zugang.userID, kunde, procedure, true));
            CheckHookResult(HBCIJobQueue(job));
            // Announcing version 0 makes the bank send its data; the old
            // versions come back when it sends none.
            int32_t rememberedBPD = 0;
            // With keepBPD, or when nothing is stored, hibpa is null and rememberedBPD stays 0,
            // which below means that there is nothing to put back. With stored version 42, 42 is
            // remembered and 0 is announced.
            if (CHBCIBPDAllgemein* hibpa = keepBPD ? nullptr : bpd.GetBPDAllgemein(countryCode, zugang.bankCode,
                                                                                   hbciVersion)) {
                rememberedBPD = hibpa->GetBPDVersion();
                hibpa->SetBPDVersion(0);
            }
            int32_t rememberedUPD = 0;
            if (!keepUPD && upd != nullptr && upd->HasElement(updZugang)) {
                rememberedUPD = upd->GetUPDVersion(countryCode, zugang.bankCode, zugang.userID, hbciVersion);
                upd->SetUPDVersion(updZugang, 0);
            }
            // The result is kept instead of being passed to CheckHookResult. An exception here
            // would skip the code below and leave the stored versions at 0.
            result = HBCIKernelExecute(1);
            bool bpdTaken = false;
            bool updTaken = false;
            // After a failed opening both taken flags stay false, so the versions are put back
            // below, even when the bank's code lets the result be 0.
            if (result == 0 && !job->IsDialogInitOK(false)) {
                result = job->GetErrorCode();
                if (result == 0 && !job->HasRueckmeldung(kCodeAnonymousNotAllowed))
                    result = ACErr::kAssertion;
            } else if (result == 0) {
                const CHBCIDialogInitAntwortNachricht* answer = InitAnswerOf(*job);
                bpdTaken = answer != nullptr && answer->HasTakenOverBPD();
                updTaken = answer != nullptr && answer->HasTakenOverUPD();
                if (bpdChanged != nullptr)
                    *bpdChanged = bpdTaken;
                if (updChanged != nullptr)
                    *updChanged = updTaken;
            }
            // The entry is looked up again because the run may have replaced it. Only a version
            // still at 0 is overwritten: a remembered 42 returns if the bank sent nothing, while a
            // 43 that came with new data stays.
            if (rememberedBPD != 0 && !bpdTaken)
                if (CHBCIBPDAllgemein* hibpa = bpd.GetBPDAllgemein(countryCode, zugang.bankCode, hbciVersion);
                    hibpa != nullptr && hibpa->GetBPDVersion() == 0) {
                    hibpa->SetBPDVersion(rememberedBPD);
                    bpd.SetChanged();
                }
            // Same rule for the UPD: the remembered version returns only if none were taken over
            // and the store still says 0.
            if (rememberedUPD != 0 && !updTaken && upd != nullptr &&
                upd->GetUPDVersion(countryCode, zugang.bankCode, zugang.userID, hbciVersion) == 0) {
                upd->SetUPDVersion(updZugang, rememberedUPD);
                upd->SetChanged();
            }
        }
        // For a two-step access errors other than a refusal end the entry here, before the TAN
        // media are asked for.
        if (IsTwoStepTANProcedure(procedure)) {
            if (result != 0 && result != kAccessRefused)
                return result;
            FetchTANMedia(hbciVersion, zugang, kunde, address);
        }
        if (result == 0 || result == kAccessRefused)
            RequestSepaKontoverbindungen(hbciVersion, zugang, kunde, address);
        return result;
    });
}

// Tries the registered versions one after another with anonymous jobs until one opens, then asks
// the BPD which version is supported. The output stays 0 unless a version was confirmed by an
// opening.
int32_t HBCIKernelDetectHBCIVersion(int32_t countryCode, const unsigned char* bankCode,
                                    const unsigned char* bankAddress, int16_t procedure, int32_t* hbciVersion)
{
    if (hbciVersion != nullptr)
        *hbciVersion = 0;
    return GuardKernelEntry("VODARUR/UHBCIKernel HBCIKernelDetectHBCIVersion", [&]() -> int32_t {
        ThrowIfNotOpen();
        // Tested inside the guard, so that a missing output pointer comes back as a result code.
        if (hbciVersion == nullptr)
            ThrowACMemFullError();
        const CKreditinstitutsCode blz = BankCodeFromHost(bankCode);
        const CStr255_AC address = FromHost(bankAddress);
        const CHBCIProtokollScope scope(CHBCIProtokollHandler::GetInstance());
        const ExecutionCallbacks callbacks;
        CHBCIJob* job = nullptr;
        // The starting value is an error, so an empty list of registered versions does not end as
        // a success.
        int32_t failure = ACErr::kAssertion;
        int32_t worked = 0;
        const CLongintList_AC& versions = GetRegisteredHBCIVersions();
        for (int32_t i = 1; i <= versions.GetCount() && worked == 0; ++i)
            if (TryAnonymousVersion(versions.GetLongAt(i), countryCode, blz, address, procedure, job, failure))
                worked = versions.GetLongAt(i);
        int32_t result = failure;
        if (worked != 0) {
            result = 0;
            int32_t supported = 0;
            // Guarded on its own so that a failed lookup becomes a code and the last job is still
            // deleted below.
            const int32_t found = GuardKernelEntry("VODARUR/UHBCIKernel FindSupportedHBCIVersion", [&] {
                supported = CHBCIBPDListElementList::GetInstance().FindSupportedHBCIVersion(countryCode, blz);
            });
            // If the BPD name the version that just opened, no further dialog is needed. Any other
            // version has to open first: if 220 worked and the BPD say 300, then 300 is tried, and
            // if it fails its error is returned and the output stays 0.
            if (found != 0)
                result = found == kNoSupportedVersion ? kNoSupportedVersion : found;
            else if (supported == worked)
                *hbciVersion = supported;
            else if (TryAnonymousVersion(supported, countryCode, blz, address, procedure, job, failure))
                *hbciVersion = supported;
            else
                result = failure;
        }
        // Just the job of the last attempt is left here, since TryAnonymousVersion has deleted the
        // earlier ones.
        if (job != nullptr)
            HBCIJobDelete(job);
        return result;
    });
}
