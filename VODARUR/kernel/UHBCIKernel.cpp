#include "UHBCIKernel.h"

#include "UHBCIDialogTCP.h"

#include <array>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "CACSPthread.h"
#include "CException_AC.h"
#include "CFile_AC.h"
#include "CHBCIBPDListElementList.h"
#include "CHBCIDialogController.h"
#include "CHBCICallback.h"
#include "CHBCIElement.h"
#include "CHBCIInternCertificateWhiteElementList.h"
#include "CHBCIInternKommunikationsElementList.h"
#include "CHTTPSStream.h"
#include "CHBCIProtokollFileWriter.h"
#include "CHBCIProtokollHandler.h"
#include "CHBCIUser.h"
#include "UHBCINachricht.h"
#include "HBCIKernelWiring.h"
#include "KernelEntry.h"
#include "UHBCICryptCommon.h"
#include "UHBCIText.h"
#include "files/SafeFile.h"

namespace {

constexpr const char* kUnit = "VODARUR/UHBCIKernel";
constexpr int16_t kFileNameGroup = 9003;
constexpr int16_t kBPDFileName = 4;
constexpr int16_t kUPDFileName = 5;
constexpr int16_t kAliasFileName = 6;
constexpr int16_t kLaenderFileName = 7;
constexpr int16_t kProtocolFileName = 9;
constexpr int16_t kKommunikationFileName = 10;
constexpr int16_t kWhiteListFileName = 63;
// A damaged store file is kept beside the store under this suffix.
constexpr const char* kDamagedSuffix = ".damaged";

bool gInitialized = false;
bool gProtocolOn = false;
bool gSWIFTRegistered = false;
KernelState* gKernelState = nullptr;
std::array<CHBCIKernelStore*, static_cast<std::size_t>(HBCIKernelStoreSlot::kCount)> gStores{};
HBCIKernelMediaHooks gMediaHooks;
HBCISWIFTFactoryRegistrar gSWIFTRegistrar = nullptr;

CHBCIProtokollFileWriter& ProtokollFile()
{
    // Never destroyed: the handler may still hold it while exit handlers run.
    static CHBCIProtokollFileWriter* writer = new CHBCIProtokollFileWriter();
    return *writer;
}

// The failures of the cryptographic library get their codes in the entries
// that may meet them.
int32_t MapCryptoFailure(const std::exception& failure)
{
    return HBCICryptFailureCode(failure);
}

std::string InFolder(const char* folder, int16_t textIndex)
{
    std::string path = folder != nullptr ? folder : "";
    if (path.empty() || path.back() != '/')
        path += '/';
    return path + std::string(GetHBCIText(kFileNameGroup, textIndex).View());
}

void ThrowIfNotOpen()
{
    if (gKernelState == nullptr)
        ThrowACError(ACErr::kNotStarted);
}

void SetupKernelFiles(const char* dataFolder, const char* sharedDataFolder, const char* protocolFolder)
{
    CHBCIBPDListElementList::GetInstance().SetFilePath(InFolder(dataFolder, kBPDFileName));
    const struct {
        HBCIKernelStoreSlot slot;
        const char* folder;
        int16_t text;
    } stores[] = {
        {HBCIKernelStoreSlot::kUPD, dataFolder, kUPDFileName},
        {HBCIKernelStoreSlot::kSchluesselAlias, dataFolder, kAliasFileName},
        {HBCIKernelStoreSlot::kLaenderTabelle, sharedDataFolder, kLaenderFileName},
    };
    for (const auto& s : stores)
        if (CHBCIKernelStore* store = gStores[static_cast<std::size_t>(s.slot)])
            store->SetFilePath(InFolder(s.folder, s.text));
    CHBCIInternKommunikationsElementList::SetKommunikationsFilePath(InFolder(sharedDataFolder, kKommunikationFileName));
    CHBCIInternCertificateWhiteElementList::GetInstance().SetFilePath(InFolder(sharedDataFolder, kWhiteListFileName));
    ProtokollFile().SetProtocolFile(protocolFolder != nullptr ? protocolFolder : "",
                                    GetHBCIText(kFileNameGroup, kProtocolFileName));
    CHBCIProtokollHandler::GetInstance().SetWriter(&ProtokollFile());
}

// A store file that cannot be read would refuse every later save; it is
// kept beside the store under another name (never deleted) and the store is
// written anew, so the bank data fetched next are kept. The load has told
// the user already.
void LoadBPDStore()
{
    CHBCIBPDListElementList& store = CHBCIBPDListElementList::GetInstance();
    if (store.Load() == 0)
        return;
    std::string damaged;
    if (files::SetFileAside(store.GetFile().GetPath(), kDamagedSuffix, damaged) != 0)
        return; // the file stays where it is, and so does the save block
    store.ReplaceStoreFile();
}

void LoadKernelStores()
{
    LoadBPDStore();
    for (CHBCIKernelStore* store : gStores)
        if (store != nullptr)
            store->Load();
}

int32_t FlushKernelStores()
{
    int32_t result = 0;
    CHBCIBPDListElementList& bpd = CHBCIBPDListElementList::GetInstance();
    if (bpd.IsChanged())
        result = bpd.Save();
    for (HBCIKernelStoreSlot slot : {HBCIKernelStoreSlot::kUPD, HBCIKernelStoreSlot::kSchluesselAlias}) {
        CHBCIKernelStore* store = gStores[static_cast<std::size_t>(slot)];
        if (store != nullptr && store->IsChanged()) {
            const int32_t saved = store->Save();
            if (result == 0)
                result = saved;
        }
    }
    if (result != 0)
        ThrowACError(result);
    return 0;
}

int32_t CloseSecurityMedia()
{
    return GuardKernelEntry("VODARUR/UHBCIKernel CloseSecurityMedia", [] {
        const bool ejectAlert = gMediaHooks.closeSecurityMedia != nullptr && gMediaHooks.closeSecurityMedia();
        if (gMediaHooks.endCardSessions != nullptr)
            gMediaHooks.endCardSessions();
        if (gMediaHooks.stopReaders != nullptr)
            gMediaHooks.stopReaders();
        if (ejectAlert)
            CHBCICallback::GetInstance().AlertUserShouldEjectMedium();
    });
}

void DestroyKernelState()
{
    if (gKernelState == nullptr)
        return;
    std::unique_ptr<KernelState> state(gKernelState);
    gKernelState = nullptr;
    try {
        FlushKernelStores();
    } catch (...) {
        // Close swallows every failure; the stores reported their own.
    }
    state->queuedJobs.FreeAll();
    state->createdJobs.FreeAll();
}

} // namespace

KernelState* GetKernelState()
{
    return gKernelState;
}

CHBCIKernelStore* SetHBCIKernelStore(HBCIKernelStoreSlot slot, CHBCIKernelStore* store)
{
    const auto index = static_cast<std::size_t>(slot);
    if (index >= gStores.size())
        return nullptr;
    CHBCIKernelStore* previous = gStores[index];
    gStores[index] = store;
    return previous;
}

void SetHBCIKernelMediaHooks(const HBCIKernelMediaHooks& hooks)
{
    gMediaHooks = hooks;
}

void SetHBCISWIFTFactoryRegistrar(HBCISWIFTFactoryRegistrar registrar)
{
    gSWIFTRegistrar = registrar;
}

bool IsHBCIKernelInitialized()
{
    return gInitialized;
}

bool IsHBCIKernelProtocolOn()
{
    return gProtocolOn;
}

void SetKernelStateBusy()
{
    if (gKernelState != nullptr)
        gKernelState->ready = false;
}

int32_t HBCIKernelInitialize()
{
    const int32_t result = GuardKernelEntry(
        "VODARUR/UHBCIKernel HBCIKernelInitialize",
        [] {
            // The start registers the segment families and the HBCI versions
            // (300, 220, 210, 201) in the kernel's order; a program that
            // started the wiring itself keeps its start.
            if (!IsKernelStarted())
                StartHBCIKernelWiring();
            AllocateElementReadBuffer(kHBCIElementReadBufferSize);
        },
        &MapCryptoFailure);
    gInitialized = result == 0;
    return result;
}

int32_t HBCIKernelOpen(HBCICallbackProc callback, const unsigned char* productName,
                       const unsigned char* productVersion, const char* dataFolder, const char* sharedDataFolder,
                       void* /*reserved*/, const char* protocolFolder, bool protocolOn)
{
    const int32_t result = GuardKernelEntry(
        "VODARUR/UHBCIKernel HBCIKernelOpen",
        [&] {
            if (!gInitialized)
                if (const int32_t initialized = HBCIKernelInitialize(); initialized != 0)
                    ThrowACError(initialized);
            SetupKernelFiles(dataFolder, sharedDataFolder, protocolFolder);
            gProtocolOn = protocolOn;
            CHBCIProtokollHandler::GetInstance().SetProtokollEnabled(protocolOn);
            if (callback == nullptr)
                ThrowACMemFullError();
            auto state = std::make_unique<KernelState>();
            state->productName = CStr255_AC(productName);
            state->productVersion = CStr255_AC(productVersion);
            state->ready = true;
            CHBCICallback::GetInstance().SetHostProcedure(callback);
            // A failed open before this point leaves an earlier session as it was.
            DestroyKernelState();
            gKernelState = state.release();
            LoadKernelStores();
            // The white list may alert about a damaged item, so it loads once
            // the host procedure is in place.
            CHBCIInternCertificateWhiteElementList::GetInstance().LoadFile();
            SetHTTPUserAgent(gKernelState->productName, gKernelState->productVersion);
            SetHBCIProductIdentification(gKernelState->productName, gKernelState->productVersion);
            SetHBCIDialogFactory(&NewTCPHBCIDialog);
            RememberMainThread();
        },
        &MapCryptoFailure);
    if (result != 0)
        DestroyKernelState();
    return result;
}

void HBCIKernelClose()
{
    GuardKernelEntry("VODARUR/UHBCIKernel HBCIKernelClose", [] {
        if (!gInitialized) {
            KernelLogFailure(ACErr::kNotStarted, 0, nullptr, kUnit, __LINE__);
            gKernelState = nullptr;
            return;
        }
        // Nothing of a session is touched that a failed or missing open
        // never made.
        DestroyKernelState();
        SetHBCIDialogFactory(nullptr);
        FreeElementReadBuffer();
        if (gMediaHooks.shutdownCardReaders != nullptr)
            gMediaHooks.shutdownCardReaders();
    });
    gKernelState = nullptr;
}

int32_t HBCIKernelIsBusy()
{
    return gKernelState != nullptr && !gKernelState->ready ? 1 : 0;
}

int32_t HBCIKernelReset(bool closeMedia)
{
    return GuardKernelEntry("VODARUR/UHBCIKernel HBCIKernelReset", [closeMedia] {
        ThrowIfNotOpen();
        const CHBCIProtokollScope scope(CHBCIProtokollHandler::GetInstance());
        gKernelState->queuedJobs.FreeAll();
        gKernelState->ready = true;
        const int32_t closed = closeMedia ? CloseSecurityMedia() : 0;
        FlushKernelStores();
        return closed;
    });
}

int32_t HBCIKernelMapError(int32_t code)
{
    try {
        return MapErrorToOSStatus(code);
    } catch (...) {
        return 0;
    }
}

int32_t HBCIKernelUnmapError(int32_t status)
{
    try {
        return MapOSStatusToError(status);
    } catch (...) {
        return 0;
    }
}

void HBCIRegisterSWIFTFactories()
{
    if (gSWIFTRegistered || gSWIFTRegistrar == nullptr)
        return;
    GuardKernelEntry("VODARUR/UHBCIKernel HBCIRegisterSWIFTFactories", [] { gSWIFTRegistrar(); });
    gSWIFTRegistered = true;
}

void GetKernelErrorText(int32_t code, unsigned char* text)
{
    if (text == nullptr)
        return;
    CStr255_AC::AssignCString(text, "???");
    try {
        // The table lookup answers the bare code when it has no text.
        const CStr255_AC found = GetHBCIErrorText(code);
        if (found.Length() > 0 && found.View() != std::to_string(code))
            CStr255_AC::Assign(text, found);
    } catch (...) {
        // "???" stays.
    }
}

// ---------------------------------------------------------------------------
// Jobs.

namespace {

constexpr int16_t kStatusGroup = 9003;
constexpr int16_t kTextPreparing = 11;
constexpr int16_t kTextSigningAndEncrypting = 12;
constexpr int16_t kTextSigning = 13;
constexpr int16_t kTextEncrypting = 14;
constexpr int32_t kCustomerIDMax = 31;

HBCISmartCardAccessProbe gSmartCardProbe = nullptr;

void* RefConFromHost(int32_t refCon)
{
    return reinterpret_cast<void*>(static_cast<intptr_t>(refCon));
}

int32_t RefConToHost(void* refCon)
{
    return static_cast<int32_t>(reinterpret_cast<intptr_t>(refCon));
}

void StatusText(int16_t index)
{
    const CStr255_AC text = GetHBCIText(kStatusGroup, index);
    CHBCICallback::GetInstance().MessageText(text, false);
}

void LogKernelFailure(const CException_AC& failure, int line)
{
    CHBCIProtokollHandler::GetInstance().LogCException(failure, kUnit, line);
}

// Tells every queued job and its orders that the run failed before any
// dialog.
void ReportOnAllJobs(KernelState& state, const CException_AC& failure, bool resetSignatures)
{
    for (int32_t i = 1; i <= state.queuedJobs.GetCount(); ++i) {
        CHBCIJob* job = state.queuedJobs.At(i);
        job->ReportError(nullptr, failure);
        job->ReportAuftragsStatus(failure.GetError());
        if (resetSignatures)
            job->ResetSignatures();
    }
}

void PrepareJobs(KernelState& state)
{
    StatusText(kTextPreparing);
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
    if (!valid)
        ThrowACError(ACErr::kAssertion);
}

void ThrowWhenCancelled()
{
    if (const int32_t cancelled = CHBCICallback::GetInstance().CheckCancel(); cancelled != 0)
        ThrowACError(cancelled);
}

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
    CHBCINachricht* init = job.GetDialogInitNachricht();
    if (init != nullptr) {
        init->PrepareBody(job.MustSign(*init));
        if (CHBCIUser* user = job.GetUser(); user != nullptr && job.MustSign(*init))
            job.SignNachrichtBy(*init, *user);
    }
    job.SignAll();
    job.EncryptNachrichten(true);
}

void PrepareAllJobsForDialog(KernelState& state)
{
    try {
        ThrowWhenCancelled();
        bool signing = false;
        bool encrypting = false;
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

void PrepareJobForDialog(CHBCIJob* job)
{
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

std::vector<CHBCIJob*> JobsOf(const TemplateList_AC<CHBCIJob>& list)
{
    std::vector<CHBCIJob*> jobs;
    for (int32_t i = 1; i <= list.GetCount(); ++i)
        jobs.push_back(list.At(i));
    return jobs;
}

void RunJobsTogether(KernelState& state)
{
    PrepareJobs(state);
    PrepareAllJobsForDialog(state);
    CHBCIDialogController controller(JobsOf(state.queuedJobs));
    controller.Run();
}

void RunJobInOwnDialog(CHBCIJob* job)
{
    if (job == nullptr)
        ThrowACMemFullError();
    if (job->IsEmpty())
        return;
    const CHBCIProtokollScope scope(CHBCIProtokollHandler::GetInstance());
    PrepareJobForDialog(job);
    // The controller gets a list of its own that owns nothing: the job stays
    // with its kernel list whatever the run does.
    CHBCIDialogController controller({job});
    controller.Run();
}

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

bool IsGroupingBucket(JobBucket bucket)
{
    return bucket <= JobBucket::kSmartTAN && bucket != JobBucket::kPINTAN;
}

bool IsCountedBucket(JobBucket bucket)
{
    return bucket >= JobBucket::kRDHCard && bucket <= JobBucket::kSmartTAN;
}

struct BucketedJob {
    CHBCIJob* job;
    CRefCountingPtr_AC<CHBCIInternSicherheitsMedium> medium;
};

} // namespace

HBCISmartCardAccessProbe SetHBCISmartCardAccessProbe(HBCISmartCardAccessProbe probe)
{
    const HBCISmartCardAccessProbe previous = gSmartCardProbe;
    gSmartCardProbe = probe;
    return previous;
}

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
        if (IsCountedBucket(bucket)) {
            ++distinctCards;
            if (allCardsAccessible) {
                const int answer = gSmartCardProbe != nullptr ? gSmartCardProbe(*medium.Get()) : -1;
                allCardsAccessible = answer == 1;
            }
        }
    }
    state.queuedJobs.RemoveAll();
    for (const auto& jobs : buckets)
        for (const BucketedJob& entry : jobs)
            state.queuedJobs.Add(entry.job);
    return buckets[static_cast<std::size_t>(JobBucket::kOthers)].empty() &&
           (distinctCards < 2 || allCardsAccessible);
}

void AddJobToList(TemplateAutoList_AC<CHBCIJob>& list, CHBCIJob* job)
{
    list.Add(job);
}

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
    job->SetAnonymUser(countryCode, bankCode, procedure);
    AddJobToList(list, job.get());
    return job.release();
}

void QueueJobInKernel(KernelState& state, CHBCIJob* job)
{
    state.createdJobs.Remove(job);
    // A job is never in the queued list twice.
    if (!state.queuedJobs.Contains(job))
        state.queuedJobs.Add(job);
}

CHBCIJob* FindJobByRefCon(KernelState& state, void* refCon, bool isExtern)
{
    for (const TemplateList_AC<CHBCIJob>* list : {&state.queuedJobs, &state.createdJobs})
        for (int32_t i = 1; i <= list->GetCount(); ++i)
            if (list->At(i)->FindAuftragsSegment(refCon, isExtern, 1) != nullptr)
                return list->At(i);
    return nullptr;
}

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

// The begin and end callbacks of an execution always come in pairs.
class ExecutionCallbacks {
public:
    ExecutionCallbacks() { CHBCICallback::GetInstance().BeginExecution(); }
    ~ExecutionCallbacks() { CHBCICallback::GetInstance().EndExecution(); }
    ExecutionCallbacks(const ExecutionCallbacks&) = delete;
    ExecutionCallbacks& operator=(const ExecutionCallbacks&) = delete;
};

void ExecuteQueuedJobs(KernelState& state, int16_t mode)
{
    if (!state.ready)
        ThrowACError(ACErr::kBadLength);
    const CHBCIProtokollScope scope(CHBCIProtokollHandler::GetInstance());
    state.ready = false;
    const ExecutionCallbacks callbacks;
    const bool together = CanRunJobsTogether(state);
    if (mode == 1 || (mode == 0 && together))
        RunJobsTogether(state);
    else
        RunJobsOneByOne(state);
}

void CopyShortString(unsigned char* target, const CStr255_AC& text)
{
    CStr255_AC::Assign(target, text);
}

CStr255_AC FromHost(const unsigned char* text)
{
    return text != nullptr ? CStr255_AC(text) : CStr255_AC();
}

CKreditinstitutsCode BankCodeFromHost(const unsigned char* text)
{
    return text != nullptr ? CKreditinstitutsCode(text) : CKreditinstitutsCode();
}

// A text copied for the host without a terminating zero: the whole length
// is reported, the buffer gets what fits.
void CopyText(const std::string& text, char* buffer, int32_t length, int32_t* size)
{
    if (size != nullptr)
        *size = static_cast<int32_t>(text.size());
    if (buffer != nullptr && length > 0)
        std::memcpy(buffer, text.data(), std::min<std::size_t>(text.size(), static_cast<std::size_t>(length)));
}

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
        kunde.SetLength(std::min<std::size_t>(kunde.Length(), kCustomerIDMax));
        CRefCountingPtr_AC<CHBCIUser> user(new CHBCIUser(countryCode, BankCodeFromHost(bankCode),
                                                          FromHost(userID), kunde, static_cast<uint16_t>(procedure)));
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
        const bool owned = gKernelState->createdJobs.Contains(job) || gKernelState->queuedJobs.Contains(job);
        gKernelState->createdJobs.Remove(job);
        gKernelState->queuedJobs.Remove(job);
        // Only the kernel's own jobs are deleted: a stale handle must not
        // free memory a second time.
        if (owned)
            delete job;
    });
}

CHBCIJob* HBCIKernelFindJobByRefCon(int32_t refCon)
{
    CHBCIJob* found = nullptr;
    GuardKernelEntry("VODARUR/UHBCIKernel HBCIKernelFindJobByRefCon", [&] {
        ThrowIfNotOpen();
        found = FindJobByRefCon(*gKernelState, RefConFromHost(refCon), true);
    });
    return found;
}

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
        CHBCIJob* job = FindJobByRefCon(*gKernelState, RefConFromHost(refCon), true);
        if (job == nullptr)
            ThrowACError(ACErr::kBadLength);
        return OrderResult(job, refCon, status, text);
    });
}

int32_t HBCISammlerGetInfo(CHBCISammlerAuftrag* sammler, int32_t* count, unsigned char* text)
{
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
        message->GetEigenkontoDaten(*count, records != nullptr ? maximum : 0, records);
    });
}

int32_t HBCIGetBankAddress(int32_t countryCode, const unsigned char* bankCode, int16_t procedure,
                           unsigned char* address)
{
    return GuardKernelEntry("VODARUR/UHBCIKernel HBCIGetBankAddress", [&] {
        if (address == nullptr)
            ThrowACMemFullError();
        const CKreditinstitutsCode blz = BankCodeFromHost(bankCode);
        CHBCIInternKommunikationsElementList list(blz.Length() > 0 ? blz.CharAt(1) : 0);
        const CStr255_AC found = IsPINTANProcedure(procedure) ? GetStoredHTTPSAddress(list, countryCode, blz)
                                                               : GetStoredTCPAddress(list, countryCode, blz);
        CopyShortString(address, found);
    });
}

int32_t HBCIGetBankDataCentre(int32_t countryCode, const unsigned char* bankCode, int32_t* number)
{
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
