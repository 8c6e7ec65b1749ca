// The job entries of the kernel: creating a job for a bank access, giving
// it its users, queueing, deleting and finding it, executing the queued
// jobs (together in one controller run or each in a dialog of its own), and
// reading back order results, bulk-order items, message texts and the
// stored bank addresses.
#include "UHBCIKernel.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "CException_AC.h"
#include "CHBCICallback.h"
#include "CHBCIDialogController.h"
#include "CHBCIInternKommunikationsElementList.h"
#include "CHBCIInternSicherheitsMedium.h"
#include "CHBCIProtokollHandler.h"
#include "CHBCIUser.h"
#include "KernelEntry.h"
#include "UHBCIKernelInternal.h"
#include "UHBCINachricht.h"
#include "UHBCIText.h"

using namespace hbcikernel;

namespace {

constexpr int16_t kStatusGroup = 9003;
constexpr int16_t kTextPreparing = 11;
constexpr int16_t kTextSigningAndEncrypting = 12;
constexpr int16_t kTextSigning = 13;
constexpr int16_t kTextEncrypting = 14;
// HBCIJobAddUser cuts a longer customer ID to this many characters instead of refusing it.
constexpr int32_t kCustomerIDMax = 31;

// Null until SetHBCISmartCardAccessProbe installs one. While it is null, CanRunJobsTogether takes
// a card as not accessible, so a queue with two or more different cards is not judged fit for a
// common run.
HBCISmartCardAccessProbe gSmartCardProbe = nullptr;

// The pointer only carries the number. The signed widening through intptr_t keeps negative values
// consistent: -1 gives the same pointer value each time, so a search compares equal values.
void* RefConFromHost(int32_t refCon)
{
    return reinterpret_cast<void*>(static_cast<intptr_t>(refCon));
}

// Keeps the low 32 bits, which gives back exactly the number that RefConFromHost was given.
int32_t RefConToHost(void* refCon)
{
    return static_cast<int32_t>(reinterpret_cast<intptr_t>(refCon));
}

void StatusText(int16_t index)
{
    const CStr255_AC text = GetHBCIText(kStatusGroup, index);
    CHBCICallback::GetInstance().MessageText(text, false);
}

// The caller passes its own __LINE__, so the log points at the catch block that met the failure
// and not at this helper.
void LogKernelFailure(const CException_AC& failure, int line)
{
    CHBCIProtokollHandler::GetInstance().LogCException(failure, kUnit, line);
}

// Tells every queued job and its orders that the run failed before any
// dialog.
void ReportOnAllJobs(KernelState& state, const CException_AC& failure, bool resetSignatures)
{
    // The lists count from 1, so the last valid index is GetCount() itself.
    for (int32_t i = 1; i <= state.queuedJobs.GetCount(); ++i) {
        CHBCIJob* job = state.queuedJobs.At(i);
        job->ReportError(nullptr, failure);
        job->ReportAuftragsStatus(failure.GetError());
        // Signatures are dropped only when the failure came in the signing stage; PrepareJobs
        // fails before any signing and passes false.
        if (resetSignatures)
            job->ResetSignatures();
    }
}

// Two kinds of failure end differently here. An exception stops the loop, is logged and reported
// to every queued job, and is rethrown unchanged. A false answer lets the loop finish and raises
// kAssertion afterwards. Both ways of running the queue call this first, so one job that is not
// valid keeps all of them from starting a dialog.
void PrepareJobs(KernelState& state)
{
    StatusText(kTextPreparing);
    // In the loop Prepare must stay on the left of &&. With the operands swapped, the first false
    // would skip the call for all later jobs.
    bool valid = true;
    try {
        // Every job is prepared, also after one that is not valid.
        for (int32_t i = 1; i <= state.queuedJobs.GetCount(); ++i)
            valid = state.queuedJobs.At(i)->Prepare() && valid;
    } catch (const CException_AC& failure) {
        LogKernelFailure(failure, __LINE__);
        ReportOnAllJobs(state, failure, false);
        throw;
    }
    // Stands outside the try block, so this error does not pass through ReportOnAllJobs.
    if (!valid)
        ThrowACError(ACErr::kAssertion);
}

// Turns the cancel code into an exception, so that a cancellation inside a try block takes the
// same path as a failure: logged, reported to the jobs and passed on with its own code.
void ThrowWhenCancelled()
{
    if (const int32_t cancelled = CHBCICallback::GetInstance().CheckCancel(); cancelled != 0)
        ThrowACError(cancelled);
}

// Shows nothing when neither is needed. Signing alone gives text 13, encrypting alone 14, both
// together 12.
void SecurityStatusLine(bool signing, bool encrypting)
{
    if (signing && encrypting)
        StatusText(kTextSigningAndEncrypting);
    else if (encrypting)
        StatusText(kTextEncrypting);
    else if (signing)
        StatusText(kTextSigning);
}

// Signs and encrypts on the main thread, where PIN and password prompts
// can be answered, before any dialog thread starts.
void SecureJob(CHBCIJob& job)
{
    // A job may have no dialog initialisation message; then only its own messages are secured
    // below.
    CHBCINachricht* init = job.GetDialogInitNachricht();
    if (init != nullptr) {
        // The body has to be complete before it is signed, and it is told beforehand whether a
        // signature will follow. A job without a user leaves this message unsigned.
        init->PrepareBody(job.MustSign(*init));
        if (CHBCIUser* user = job.GetUser(); user != nullptr && job.MustSign(*init))
            job.SignNachrichtBy(*init, *user);
    }
    // Signing comes before encrypting, because the signatures belong to the content that gets
    // encrypted.
    job.SignAll();
    job.EncryptNachrichten(true);
}

// Secures the whole queue before the common run. A failure at any job counts for all of them: with
// three jobs and an error at the second, the first loses the signatures it already has, and all
// three get the error code.
void PrepareAllJobsForDialog(KernelState& state)
{
    try {
        // Inside the try block, so that a cancellation is reported to the queued jobs too.
        ThrowWhenCancelled();
        bool signing = false;
        bool encrypting = false;
        // One status line covers the whole queue, so the search stops once both needs are found.
        // If job 1 needs a signature and job 2 encryption, job 3 is not asked and text 12 is
        // shown.
        for (int32_t i = 1; i <= state.queuedJobs.GetCount() && !(signing && encrypting); ++i) {
            CHBCIJob* job = state.queuedJobs.At(i);
            signing = signing || job->NeedsSignatures();
            encrypting = encrypting || job->NeedsEncryption();
        }
        SecurityStatusLine(signing, encrypting);
        for (int32_t i = 1; i <= state.queuedJobs.GetCount(); ++i)
            SecureJob(*state.queuedJobs.At(i));
    } catch (const CException_AC& failure) {
        LogKernelFailure(failure, __LINE__);
        ReportOnAllJobs(state, failure, true);
        throw;
    }
}

// The counterpart of PrepareAllJobsForDialog for a single job: a failure is reported to this job
// alone and resets only its signatures, so the other queued jobs keep their state.
void PrepareJobForDialog(CHBCIJob* job)
{
    // Checked before the try block, since the handler there reports to the job and needs one.
    if (job == nullptr)
        ThrowACMemFullError();
    try {
        ThrowWhenCancelled();
        SecurityStatusLine(job->NeedsSignatures(), job->NeedsEncryption());
        SecureJob(*job);
    } catch (const CException_AC& failure) {
        LogKernelFailure(failure, __LINE__);
        job->ReportError(nullptr, failure);
        job->ReportAuftragsStatus(failure.GetError());
        job->ResetSignatures();
        throw;
    }
}

// A copy of the pointers in list order, for callers that must not depend on the list while they
// work. It owns nothing, so the jobs have to outlive it.
std::vector<CHBCIJob*> JobsOf(const TemplateList_AC<CHBCIJob>& list)
{
    std::vector<CHBCIJob*> jobs;
    for (int32_t i = 1; i <= list.GetCount(); ++i)
        jobs.push_back(list.At(i));
    return jobs;
}

// All jobs must be prepared, then all secured, before the controller exists. If either step
// throws, no dialog is started for any job.
void RunJobsTogether(KernelState& state)
{
    PrepareJobs(state);
    PrepareAllJobsForDialog(state);
    CHBCIDialogController controller(JobsOf(state.queuedJobs));
    controller.Run();
}

// Expects a job whose Prepare has already succeeded; RunJobsOneByOne and RunSingleJob both see to
// that before they call it.
void RunJobInOwnDialog(CHBCIJob* job)
{
    if (job == nullptr)
        ThrowACMemFullError();
    // An empty job counts as done. The test comes before PrepareJobForDialog, so nothing is signed
    // for a job without content.
    if (job->IsEmpty())
        return;
    const CHBCIProtokollScope scope(CHBCIProtokollHandler::GetInstance());
    PrepareJobForDialog(job);
    // The controller gets a list of its own that owns nothing: the job stays
    // with its kernel list whatever the run does.
    CHBCIDialogController controller({job});
    controller.Run();
}

// Unlike the common run, each job is signed and encrypted just before its own dialog. The guard
// around each job ends its failure there, so the next job still gets its turn. A failure in
// PrepareJobs lies outside that guard and ends the whole run.
void RunJobsOneByOne(KernelState& state)
{
    PrepareJobs(state);
    for (CHBCIJob* job : JobsOf(state.queuedJobs)) {
        const int32_t result = GuardKernelEntry("VODARUR/UHBCIKernel RunJobInOwnDialog",
                                                [job] { RunJobInOwnDialog(job); });
        // The job carries its code and has told the application.
        (void)result;
    }
}

// The buckets of a run's order; the grouping ones keep jobs of one
// physical medium together.
enum class JobBucket { kFile, kPINTAN, kRDHCard, kDDVCard, kSECCOSCard, kSmartTAN, kPayPal, kSepaFile, kOthers, kCount };

// A procedure not listed here falls into kOthers, and a single job in that bucket makes
// CanRunJobsTogether answer false. A new procedure therefore needs a case here before its jobs can
// be judged fit for a common run.
JobBucket BucketOfProcedure(int32_t procedure)
{
    switch (procedure) {
    case 10: case 33: case 42: case 43: case 150: case 152: case 160: case 170:
        return JobBucket::kFile;
    case 32: case 40: case 41:
        return JobBucket::kPINTAN;
    case 11: case 34:
        return JobBucket::kRDHCard;
    case 1: case 100: case 102:
        return JobBucket::kDDVCard;
    case 20: case 203: case 205: case 206: case 207: case 208: case 209: case 227: case 229:
        return JobBucket::kSECCOSCard;
    case 35:
        return JobBucket::kSmartTAN;
    case 5000: case 5001:
        return JobBucket::kPayPal;
    case 6000:
        return JobBucket::kSepaFile;
    default:
        return JobBucket::kOthers;
    }
}

// Depends on the order of the enumerators: everything up to kSmartTAN except kPINTAN. A new bucket
// placed among them would be grouped without further notice.
bool IsGroupingBucket(JobBucket bucket)
{
    return bucket <= JobBucket::kSmartTAN && bucket != JobBucket::kPINTAN;
}

// Also depends on the enumerator order. Key files are grouped by medium but not counted, since
// only the buckets from kRDHCard to kSmartTAN take part in the count of different cards.
bool IsCountedBucket(JobBucket bucket)
{
    return bucket >= JobBucket::kRDHCard && bucket <= JobBucket::kSmartTAN;
}

// The counted pointer keeps the medium alive while later jobs are compared with it. It can be null
// only in kOthers, because a job without a medium goes there; the comparisons in the grouping
// buckets rely on that.
struct BucketedJob {
    CHBCIJob* job;
    CRefCountingPtr_AC<CHBCIInternSicherheitsMedium> medium;
};

} // namespace

// Hands back the probe that was installed before, so a caller can put it back later. A null
// removes the probe.
HBCISmartCardAccessProbe SetHBCISmartCardAccessProbe(HBCISmartCardAccessProbe probe)
{
    const HBCISmartCardAccessProbe previous = gSmartCardProbe;
    gSmartCardProbe = probe;
    return previous;
}

// Not a mere query: it also rewrites the queue, ordered by bucket and then by medium. Take A
// (procedure 34, card X), B (10, file), C (34, card Y) and D (34, card X). The queue becomes B, A,
// D, C with two different cards, so the answer is true only if the probe returns 1 for both. An
// empty queue answers true.
bool CanRunJobsTogether(KernelState& state)
{
    std::array<std::vector<BucketedJob>, static_cast<std::size_t>(JobBucket::kCount)> buckets;
    int32_t distinctCards = 0;
    bool allCardsAccessible = true;
    for (CHBCIJob* job : JobsOf(state.queuedJobs)) {
        CRefCountingPtr_AC<CHBCIInternSicherheitsMedium> medium = job->GetSicherheitsMedium();
        const JobBucket bucket =
            medium.Get() != nullptr ? BucketOfProcedure(medium->GetSicherheitsverfahren()) : JobBucket::kOthers;
        auto& jobs = buckets[static_cast<std::size_t>(bucket)];
        if (!IsGroupingBucket(bucket)) {
            jobs.push_back({job, medium});
            continue;
        }
        // Finds the first job of the same medium. Jobs of one medium stand next to each other in a
        // bucket because each is inserted behind its group, so the walk below may stop at the
        // first different medium.
        auto same = std::find_if(jobs.begin(), jobs.end(), [&](const BucketedJob& other) {
            return medium->IsSamePhysicalMedium(*other.medium.Get());
        });
        if (same != jobs.end()) {
            // After the last job of that medium, so that the queue's order
            // holds within a medium.
            auto after = same + 1;
            while (after != jobs.end() && medium->IsSamePhysicalMedium(*after->medium.Get()))
                ++after;
            jobs.insert(after, {job, medium});
            continue;
        }
        jobs.push_back({job, medium});
        // Reached only for the first job of a medium, so several jobs on one card count once.
        if (IsCountedBucket(bucket)) {
            ++distinctCards;
            if (allCardsAccessible) {
                // Only an answer of 1 means accessible; a missing probe gives -1. After the first
                // card that is not accessible, the probe is not called again, as the result can no
                // longer change.
                const int answer = gSmartCardProbe != nullptr ? gSmartCardProbe(*medium.Get()) : -1;
                allCardsAccessible = answer == 1;
            }
        }
    }
    // Each queued job went into exactly one bucket once, so emptying and refilling the list
    // changes only the order.
    state.queuedJobs.RemoveAll();
    for (const auto& jobs : buckets)
        for (const BucketedJob& entry : jobs)
            state.queuedJobs.Add(entry.job);
    // With fewer than two different cards the probe's answer does not matter; a job in kOthers
    // rules out the common run in any case.
    return buckets[static_cast<std::size_t>(JobBucket::kOthers)].empty() &&
           (distinctCards < 2 || allCardsAccessible);
}

void AddJobToList(TemplateAutoList_AC<CHBCIJob>& list, CHBCIJob* job)
{
    list.Add(job);
}

// The unique_ptr holds the job until the list has taken it, so an exception from Add does not leak
// it. After release the list is the owner and the returned pointer is only a handle.
CHBCIAuftragsJob* NewAuftragsJobInList(TemplateAutoList_AC<CHBCIJob>& list, int32_t hbciVersion,
                                       const CStr255_AC& bankAddress)
{
    auto job = std::make_unique<CHBCIAuftragsJob>(hbciVersion, bankAddress);
    AddJobToList(list, job.get());
    return job.release();
}

CHBCIAnonymJob* NewAnonymJobInList(TemplateAutoList_AC<CHBCIJob>& list, int32_t hbciVersion, int32_t countryCode,
                                   const CKreditinstitutsCode& bankCode, const CStr255_AC& bankAddress,
                                   uint16_t procedure)
{
    auto job = std::make_unique<CHBCIAnonymJob>(hbciVersion, bankAddress);
    // Set before the job enters the list, so a failure here leaves no job without its user behind.
    job->SetAnonymUser(countryCode, bankCode, procedure);
    AddJobToList(list, job.get());
    return job.release();
}

// Moves the job from the created to the queued list. Queueing it again changes nothing and keeps
// its place in the order.
void QueueJobInKernel(KernelState& state, CHBCIJob* job)
{
    state.createdJobs.Remove(job);
    // A job is never in the queued list twice.
    if (!state.queuedJobs.Contains(job))
        state.queuedJobs.Add(job);
}

// Searches the queued jobs before the created ones and takes the first match, so when both lists
// hold the same reference the queued job wins.
CHBCIJob* FindJobByRefCon(KernelState& state, void* refCon, bool isExtern)
{
    for (const TemplateList_AC<CHBCIJob>* list : {&state.queuedJobs, &state.createdJobs})
        for (int32_t i = 1; i <= list->GetCount(); ++i)
            if (list->At(i)->FindAuftragsSegment(refCon, isExtern, 1) != nullptr)
                return list->At(i);
    return nullptr;
}

// Runs one job without touching either list. Prepare has to succeed first, because
// RunJobInOwnDialog goes straight to signing.
void RunSingleJob(KernelState& /*state*/, CHBCIJob* job)
{
    if (job == nullptr)
        ThrowACMemFullError();
    StatusText(kTextPreparing);
    if (!job->Prepare())
        ThrowACError(ACErr::kAssertion);
    RunJobInOwnDialog(job);
}

namespace {

void ExecuteQueuedJobs(KernelState& state, int16_t mode)
{
    // A run needs the ready flag set beforehand; otherwise it is refused before any callback is
    // made.
    if (!state.ready)
        ThrowACError(ACErr::kBadLength);
    const CHBCIProtokollScope scope(CHBCIProtokollHandler::GetInstance());
    // Cleared before any work and not set again in this function, whether the run succeeds or
    // throws. Another execution is refused until the flag has been set anew.
    state.ready = false;
    // A local object, so its destructor also runs when a job run throws. Declared after the
    // protocol scope, it is destroyed before it, and the end callback comes while that scope still
    // exists.
    const ExecutionCallbacks callbacks;
    // Called in every mode, even when the mode alone decides, because the call also puts the queue
    // in order.
    const bool together = CanRunJobsTogether(state);
    // Mode 1 forces the common run, mode 0 leaves the choice to the answer above, and any other
    // value runs the jobs one by one.
    if (mode == 1 || (mode == 0 && together))
        RunJobsTogether(state);
    else
        RunJobsOneByOne(state);
}

// No size is passed, so the host's buffer must have room for the longest text a CStr255_AC can
// hold.
void CopyShortString(unsigned char* target, const CStr255_AC& text)
{
    CStr255_AC::Assign(target, text);
}

// Serves both order result entries and throws, so it must run inside their guards. Missing output
// pointers give the memory error; a null job and an unknown reference both give kBadLength. On
// these failures the host's variables stay as they were.
int32_t OrderResult(CHBCIJob* job, int32_t refCon, int16_t* status, unsigned char* text)
{
    ThrowIfNotOpen();
    if (status == nullptr || text == nullptr)
        ThrowACMemFullError();
    CHBCIAuftragsSegment* segment =
        job != nullptr ? job->FindAuftragsSegment(RefConFromHost(refCon), true, 1) : nullptr;
    if (segment == nullptr)
        ThrowACError(ACErr::kBadLength);
    *status = static_cast<int16_t>(segment->GetExecutionStatus());
    CopyShortString(text, segment->GetErrorText());
    return 0;
}

} // namespace

// The new job sits in the created list and is not executed until HBCIJobQueue moves it. A failure
// shows only as a null result, without a code.
CHBCIJob* HBCIJobCreate(int32_t hbciVersion, const unsigned char* bankAddress)
{
    CHBCIJob* created = nullptr;
    GuardKernelEntry("VODARUR/UHBCIKernel HBCIJobCreate", [&] {
        ThrowIfNotOpen();
        created = NewAuftragsJobInList(gKernelState->createdJobs, hbciVersion, FromHost(bankAddress));
    });
    return created;
}

int32_t HBCIJobAddUser(CHBCIJob* job, int32_t countryCode, const unsigned char* bankCode, const unsigned char* userID,
                       const unsigned char* kundenID, int16_t procedure, bool asSigner)
{
    // Answered directly, before the guard is entered, so this case does not pass through its
    // failure handling.
    if (gKernelState == nullptr)
        return ACErr::kNotStarted;
    // Procedures outside the HBCI range and the SEPA-file medium are refused
    // quietly: the application asks with every procedure it knows.
    if (procedure != 6000 && (procedure < 1 || procedure > 250))
        return HBCIMediumErr::kProcedureNotAllowed;
    return GuardKernelEntry("VODARUR/UHBCIKernel HBCIJobAddUser", [&] {
        if (job == nullptr)
            ThrowACMemFullError();
        CStr255_AC kunde = FromHost(kundenID);
        // An ID of 35 characters is cut to its first 31; a shorter one keeps its length.
        kunde.SetLength(std::min<std::size_t>(kunde.Length(), kCustomerIDMax));
        CRefCountingPtr_AC<CHBCIUser> user(new CHBCIUser(countryCode, BankCodeFromHost(bankCode),
                                                          FromHost(userID), kunde, static_cast<uint16_t>(procedure)));
        // The same user object is added in both roles, so a signer is also a user of the job.
        job->AddUser(user.Get());
        if (asSigner)
            job->AddSigner(user.Get());
    });
}

int32_t HBCIJobQueue(CHBCIJob* job)
{
    return GuardKernelEntry("VODARUR/UHBCIKernel HBCIJobQueue", [job] {
        ThrowIfNotOpen();
        if (job == nullptr)
            ThrowACMemFullError();
        QueueJobInKernel(*gKernelState, job);
    });
}

void HBCIJobDelete(CHBCIJob* job)
{
    GuardKernelEntry("VODARUR/UHBCIKernel HBCIJobDelete", [job] {
        ThrowIfNotOpen();
        if (job == nullptr)
            ThrowACMemFullError();
        // Has to be read before the two removals, since afterwards neither list would know the
        // job. The removals in turn come before the delete, so that no list is left with a pointer
        // to freed memory.
        const bool owned = gKernelState->createdJobs.Contains(job) || gKernelState->queuedJobs.Contains(job);
        gKernelState->createdJobs.Remove(job);
        gKernelState->queuedJobs.Remove(job);
        // Only the kernel's own jobs are deleted: a stale handle must not
        // free memory a second time.
        if (owned)
            delete job;
    });
}

// Null stands both for an unknown reference and for a failure such as a closed kernel.
CHBCIJob* HBCIKernelFindJobByRefCon(int32_t refCon)
{
    CHBCIJob* found = nullptr;
    GuardKernelEntry("VODARUR/UHBCIKernel HBCIKernelFindJobByRefCon", [&] {
        ThrowIfNotOpen();
        found = FindJobByRefCon(*gKernelState, RefConFromHost(refCon), true);
    });
    return found;
}

// Signing and encrypting happen within this call, so it is the one entry here that gives the guard
// a mapping for failures of the cryptographic library.
int32_t HBCIKernelExecute(int16_t mode)
{
    return GuardKernelEntry(
        "VODARUR/UHBCIKernel HBCIKernelExecute",
        [mode] {
            ThrowIfNotOpen();
            ExecuteQueuedJobs(*gKernelState, mode);
        },
        &MapCryptoFailure);
}

int32_t HBCIJobGetOrderResult(CHBCIJob* job, int32_t refCon, int16_t* status, unsigned char* text)
{
    return GuardKernelEntry("VODARUR/UHBCIKernel HBCIJobGetOrderResult",
                            [&] { return OrderResult(job, refCon, status, text); });
}

int32_t HBCIKernelGetOrderResult(int32_t refCon, int16_t* status, unsigned char* text)
{
    return GuardKernelEntry("VODARUR/UHBCIKernel HBCIKernelGetOrderResult", [&] {
        ThrowIfNotOpen();
        // This search yields only the job; OrderResult then looks up the order within it by the
        // same reference.
        CHBCIJob* job = FindJobByRefCon(*gKernelState, RefConFromHost(refCon), true);
        if (job == nullptr)
            ThrowACError(ACErr::kBadLength);
        return OrderResult(job, refCon, status, text);
    });
}

int32_t HBCISammlerGetInfo(CHBCISammlerAuftrag* sammler, int32_t* count, unsigned char* text)
{
    // Set before the guard, so the host reads 0 instead of an old value when the call fails, for
    // example on a closed kernel.
    if (count != nullptr)
        *count = 0;
    return GuardKernelEntry("VODARUR/UHBCIKernel HBCISammlerGetInfo", [&] {
        ThrowIfNotOpen();
        if (sammler == nullptr || text == nullptr || count == nullptr)
            ThrowACMemFullError();
        *count = sammler->GetEinzelPostenCount();
        CopyShortString(text, CStr255_AC(std::string_view(sammler->GetDescription(std::string()))));
    });
}

int32_t HBCISammlerGetItem(CHBCISammlerAuftrag* sammler, int32_t index, int32_t* refCon, int16_t* status,
                           unsigned char* text)
{
    return GuardKernelEntry("VODARUR/UHBCIKernel HBCISammlerGetItem", [&] {
        ThrowIfNotOpen();
        if (sammler == nullptr || refCon == nullptr || status == nullptr || text == nullptr)
            ThrowACMemFullError();
        // The index is not checked here: an item that comes back null ends the call before any of
        // the three outputs is written.
        const CHBCIAuftragsSegment* item = sammler->GetEinzelPostenAt(index);
        if (item == nullptr)
            ThrowACMemFullError();
        *refCon = RefConToHost(item->GetRefCon());
        *status = static_cast<int16_t>(item->GetExecutionStatus());
        CopyShortString(text, item->GetErrorText());
    });
}

int32_t HBCIMessageGetText(CHBCINachricht* message, char* buffer, int32_t length, int32_t* size)
{
    return GuardKernelEntry("VODARUR/UHBCIKernel HBCIMessageGetText", [&] {
        ThrowIfNotOpen();
        if (message == nullptr)
            ThrowACMemFullError();
        // One trailing carriage return is removed before the length is taken, so the reported size
        // leaves it out. A text of 7 characters ending in one reports 6; with a buffer of 4, the
        // first 4 are copied and the size is still 6. A host can pass a null buffer to learn the
        // size first.
        std::string text = message->GetAuftragsBeschreibung();
        if (!text.empty() && text.back() == '\r')
            text.pop_back();
        CopyText(text, buffer, length, size);
    });
}

int32_t HBCIMessageGetOrderRecords(CHBCINachricht* message, int32_t* count, int32_t maximum,
                                   TKontoverbindungRec* records)
{
    return GuardKernelEntry("VODARUR/UHBCIKernel HBCIMessageGetOrderRecords", [&] {
        ThrowIfNotOpen();
        if (message == nullptr || count == nullptr)
            ThrowACMemFullError();
        // Without a record array the maximum becomes 0, whatever the host passed, so that no
        // records are requested for a null pointer.
        message->GetEigenkontoDaten(*count, records != nullptr ? maximum : 0, records);
    });
}

// Does not require an open session, unlike the job entries. The procedure decides which stored
// address is looked up: the HTTPS one for PIN/TAN, the TCP one otherwise.
int32_t HBCIGetBankAddress(int32_t countryCode, const unsigned char* bankCode, int16_t procedure,
                           unsigned char* address)
{
    return GuardKernelEntry("VODARUR/UHBCIKernel HBCIGetBankAddress", [&] {
        if (address == nullptr)
            ThrowACMemFullError();
        const CKreditinstitutsCode blz = BankCodeFromHost(bankCode);
        // The list is built for the first character of the bank code. An empty code has none, so 0
        // is passed instead of reading it.
        CHBCIInternKommunikationsElementList list(blz.Length() > 0 ? blz.CharAt(1) : 0);
        const CStr255_AC found = IsPINTANProcedure(procedure) ? GetStoredHTTPSAddress(list, countryCode, blz)
                                                               : GetStoredTCPAddress(list, countryCode, blz);
        CopyShortString(address, found);
    });
}

int32_t HBCIGetBankDataCentre(int32_t countryCode, const unsigned char* bankCode, int32_t* number)
{
    // The host gets 0 when the lookup fails. Like HBCIGetBankAddress, this entry also works
    // without an open session.
    if (number != nullptr)
        *number = 0;
    return GuardKernelEntry("VODARUR/UHBCIKernel HBCIGetBankDataCentre", [&] {
        if (number == nullptr)
            ThrowACMemFullError();
        const CKreditinstitutsCode blz = BankCodeFromHost(bankCode);
        CHBCIInternKommunikationsElementList list(blz.Length() > 0 ? blz.CharAt(1) : 0);
        *number = GetStoredDataCentre(list, countryCode, blz);
    });
}
