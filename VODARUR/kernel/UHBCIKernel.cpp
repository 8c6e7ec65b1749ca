#include "UHBCIKernel.h"

#include "UHBCIDialogTCP.h"

#include <array>
#include <algorithm>
#include <cerrno>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "CACSPthread.h"
#include "CException_AC.h"
#include "CFile_AC.h"
#include "CHBCIAenderungPublicKey.h"
#include "CHBCIAnforderungPublicKey.h"
#include "CHBCIBPDListElementList.h"
#include "CHBCIBPDSegmente.h"
#include "CHBCIDialogController.h"
#include "CHBCICallback.h"
#include "CHBCIElement.h"
#include "CHBCIInternCertificateWhiteElementList.h"
#include "CHBCIInternKnownInternetAddressCenter.h"
#include "CHBCIInternKommunikationsElementList.h"
#include "CHBCIInternLandsElementList.h"
#include "CHBCIKeyAliasAccess.h"
#include "CHBCIPINTANHelper.h"
#include "CHTTPSStream.h"
#include "CHBCIProtokollFileWriter.h"
#include "CHBCIProtokollHandler.h"
#include "CHBCISchluesselSperrung.h"
#include "CHBCIUser.h"
#include "HBCISecByteBlockStream.h"
#include "DMYLong.h"
#include "UHBCIAntwortNachricht.h"
#include "UHBCIDialogSpezifikation.h"
#include "UHBCINachricht.h"
#include "UHBCIRueckMeldungen.h"
#include "UHBCISegmentRegistration.h"
#include "HBCIKernelLayerHooks.h"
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
// The kernel's own segments, registered with the start's.
const HBCIKernelRegistration kKernelRegistrations[] = {
    {"RegisterKnownAddressSegment", &RegisterKnownAddressSegment},
};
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

// Only an access with a security medium has known addresses: an anonymous
// opening has none to check against.
void CheckKnownAddress(CHBCIJob& job)
{
    if (job.GetSicherheitsMedium().Get() == nullptr)
        return;
    CHBCIInternKnownInternetAddressCenter::GetInstance().CheckAddress(job);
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
    };
    for (const auto& s : stores)
        if (CHBCIKernelStore* store = gStores[static_cast<std::size_t>(s.slot)])
            store->SetFilePath(InFolder(s.folder, s.text));
    CHBCIInternLandsElementList::GetInstance().SetFilePath(InFolder(sharedDataFolder, kLaenderFileName));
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
    // A second open of the same process reads the file afresh instead of
    // adding every country a second time.
    CHBCIInternLandsElementList& laender = CHBCIInternLandsElementList::GetInstance();
    laender.FreeAll();
    LoadLandTable(laender);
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
            if (!IsKernelStarted()) {
                if (const HBCIKernelStarter start = GetHBCIKernelStarter()) {
                    if (!start())
                        ThrowACError(ACErr::kForeign);
                } else {
                    HBCIKernelHooks hooks;
                    hooks.upperRegistrations = kKernelRegistrations;
                    StartHBCIKernelWiring(hooks);
                }
            }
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
            // The wiring may have been stopped since the initialisation; a
            // session needs it.
            if (!gInitialized || !IsKernelStarted())
                if (const int32_t initialized = HBCIKernelInitialize(); initialized != 0)
                    ThrowACError(initialized);
            // A close freed the buffer; without it a session opened after
            // it could read no element at all.
            AllocateElementReadBuffer(kHBCIElementReadBufferSize);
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
            // A program that started the wiring itself may not have
            // registered the known addresses; a second registration is harmless.
            RegisterKnownAddressSegment();
            SetHBCIJobAddressCheck(&CheckKnownAddress);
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
        SetHBCIJobAddressCheck(nullptr);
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

int32_t HBCIGetBankDataCentre(int32_t countryCode, const unsigned char* bankCode, int32_t& dataCentre)
{
    CHBCIInternKommunikationsElementList list(0);
    dataCentre = GetStoredDataCentre(list, countryCode, CKreditinstitutsCode(bankCode));
    return dataCentre != 0 ? 0 : kHBCIErrNoBankDataCentre;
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

// ---------------------------------------------------------------------------
// Parameter data: queries of the stored BPD and UPD.

namespace {

constexpr int32_t kNoUPD = -32511;

struct JobRating {
    const char* code;
    int32_t rating;
};
// The first of these jobs an account allows rates it.
constexpr JobRating kJobRatings[] = {
    {"HKCCS", 13}, {"HKCCM", 12}, {"HKUEB", 11}, {"IKSUB", 10}, {"HKCUM", 9}, {"HKUMB", 8},
    {"DKURK", 7},  {"HKKAZ", 6},  {"HKKAN", 5},  {"DKKKU", 4},  {"HKSAL", 3},
};

CHBCIUPDZugang ZugangOf(int32_t hbciVersion, int32_t countryCode, const unsigned char* bankCode,
                        const unsigned char* userID)
{
    return {countryCode, BankCodeFromHost(bankCode), FromHost(userID), hbciVersion};
}

// The access's UPD; false when the store keeps none.
bool ReadUPD(const CHBCIUPDZugang& zugang, CHBCIUPDDaten& daten)
{
    const CHBCIUPDStore* store = GetHBCIUPDStore();
    return store != nullptr && store->GetUPDDaten(zugang, daten);
}

// The order code whose parameters apply; empty when the bank's parameters
// do not offer the job. Without any parameters of the bank the code stands
// as given, so that the jobs the UPD list are still found.
CStr255_AC MappedJobCode(int32_t hbciVersion, int32_t countryCode, const CKreditinstitutsCode& bankCode,
                         const CStr255_AC& jobCode)
{
    const CHBCIBPDListElementList& store = CHBCIBPDListElementList::GetInstance();
    CStr255_AC sendCode;
    if (store.FindGeschaeftsVorfallMapped(countryCode, bankCode, hbciVersion, jobCode, sendCode) != nullptr)
        return sendCode;
    return store.GetBPDAllgemein(countryCode, bankCode, hbciVersion) == nullptr ? jobCode : CStr255_AC();
}

bool BPDSupportsJob(int32_t hbciVersion, int32_t countryCode, const CKreditinstitutsCode& bankCode,
                    const CStr255_AC& jobCode)
{
    const CHBCIBPDListElementList& store = CHBCIBPDListElementList::GetInstance();
    CStr255_AC sendCode;
    if (store.FindGeschaeftsVorfallMapped(countryCode, bankCode, hbciVersion, jobCode, sendCode) != nullptr)
        return true;
    // Nothing known of the bank means allowed.
    return store.GetBPDAllgemein(countryCode, bankCode, hbciVersion) == nullptr;
}

struct AccountQuery {
    int32_t countryCode;
    CKreditinstitutsCode bankCode;
    CKontonummer kontonummer;
    CStr255_AC unterkontomerkmal;
    CStr255_AC currency;
};

bool Matches(const CHBCIUPDKontoDaten& konto, const AccountQuery& query)
{
    return konto.countryCode == query.countryCode && konto.bankCode == query.bankCode &&
           CKontonummer(konto.kontonummer.Pascal()).Compare(query.kontonummer) == 0 &&
           konto.unterkontomerkmal == query.unterkontomerkmal &&
           (konto.currency.IsEmpty() || konto.currency == query.currency);
}

void FillLimit(HBCIKontoLimitRecord& record, const CHBCIUPDLimit& limit)
{
    record = HBCIKontoLimitRecord{};
    if (!limit.present)
        return;
    record.limitart = limit.kind;
    record.betrag = limit.amount;
    record.waehrung = TemplatePascalStr<4>(limit.currency.Pascal());
    record.tage = static_cast<int16_t>(limit.days);
}

void FillVorfall(HBCIErlaubterVorfallRecord& record, const CHBCIUPDErlaubterVorfall& vorfall)
{
    record.geschaeftsvorfall = TemplatePascalStr<7>(vorfall.code.Pascal());
    record.anzahlSignaturen = static_cast<int16_t>(vorfall.minSignatures);
    FillLimit(record.limit, vorfall.limit);
}

const CHBCIUPDKontoDaten& AccountAt(const CHBCIUPDDaten& daten, int32_t index)
{
    if (index < 1 || index > static_cast<int32_t>(daten.konten.size()))
        ThrowACError(kNoUPD);
    return daten.konten[static_cast<std::size_t>(index - 1)];
}

CHBCIUPDDaten RequireUPD(const CHBCIUPDZugang& zugang)
{
    CHBCIUPDDaten daten;
    if (!ReadUPD(zugang, daten))
        ThrowACError(kNoUPD);
    return daten;
}

// Query entries never raise: a closed kernel or a failure answers 0.
template <class F>
int32_t GuardQuery(const char* name, F&& body)
{
    int32_t answer = 0;
    GuardKernelEntry(name, [&] {
        ThrowIfNotOpen();
        answer = body();
    });
    return answer;
}

} // namespace

int32_t RateUPDAccountByJobs(const CHBCIUPDKontoDaten& konto, const CHBCIUPDDaten& daten)
{
    for (const JobRating& entry : kJobRatings)
        if (konto.FindErlaubterVorfall(entry.code) != nullptr)
            return entry.rating;
    if (!daten.hasAllgemein)
        return 1;
    return daten.updUsage == 1 ? 2 : 0;
}

int32_t HBCIBPDSupportsVersion(int32_t countryCode, const unsigned char* bankCode, int32_t hbciVersion,
                               bool* supported)
{
    return GuardKernelEntry("VODARUR/UHBCIKernel HBCIBPDSupportsVersion", [&] {
        ThrowIfNotOpen();
        if (supported == nullptr)
            ThrowACMemFullError();
        *supported = CHBCIBPDListElementList::GetInstance().IsHBCIVersionSupported(
            countryCode, BankCodeFromHost(bankCode), hbciVersion);
    });
}

int32_t HBCIBPDSupportsJob(int32_t hbciVersion, int32_t countryCode, const unsigned char* bankCode,
                           const unsigned char* jobCode)
{
    return GuardQuery("VODARUR/UHBCIKernel HBCIBPDSupportsJob", [&] {
        return BPDSupportsJob(hbciVersion, countryCode, BankCodeFromHost(bankCode), FromHost(jobCode)) ? 1 : 0;
    });
}

int32_t HBCIUPDIsJobAllowed(int32_t hbciVersion, int32_t countryCode, const unsigned char* bankCode,
                            const unsigned char* userID, int32_t accountCountryCode,
                            const unsigned char* accountBankCode, const unsigned char* kontonummer,
                            const unsigned char* unterkontomerkmal, const unsigned char* currency,
                            const unsigned char* jobCode, bool* flag, HBCIKontoLimitRecord* limit)
{
    if (limit != nullptr)
        *limit = HBCIKontoLimitRecord{};
    if (gKernelState == nullptr) {
        KernelLogFailure(ACErr::kNotStarted, 0, nullptr, kUnit, __LINE__);
        if (flag != nullptr)
            *flag = true;
        return 0;
    }
    return GuardQuery("VODARUR/UHBCIKernel HBCIUPDIsJobAllowed", [&]() -> int32_t {
        if (flag == nullptr)
            ThrowACMemFullError();
        const CKreditinstitutsCode blz = BankCodeFromHost(bankCode);
        const CStr255_AC mapped = MappedJobCode(hbciVersion, countryCode, blz, FromHost(jobCode));
        const auto bpdAnswer = [&] { return BPDSupportsJob(hbciVersion, countryCode, blz, mapped) ? 1 : 0; };
        CHBCIUPDDaten daten;
        if (!ReadUPD(ZugangOf(hbciVersion, countryCode, bankCode, userID), daten) || !daten.hasAllgemein) {
            *flag = true;
            return bpdAnswer();
        }
        const AccountQuery query{accountCountryCode, BankCodeFromHost(accountBankCode),
                                 CKontonummer(FromHost(kontonummer).Pascal()), FromHost(unterkontomerkmal),
                                 FromHost(currency)};
        const CHBCIUPDKontoDaten* chosen = nullptr;
        const CHBCIUPDErlaubterVorfall* vorfall = nullptr;
        for (const CHBCIUPDKontoDaten& konto : daten.konten) {
            if (!Matches(konto, query))
                continue;
            chosen = &konto;
            if ((vorfall = konto.FindErlaubterVorfall(mapped.View())) != nullptr)
                break;
        }
        if (chosen == nullptr) {
            *flag = true;
            return bpdAnswer();
        }
        if (vorfall != nullptr) {
            *flag = false;
            if (limit != nullptr)
                FillLimit(*limit, vorfall->limit);
            return 1;
        }
        if (daten.updUsage == 0 || !*flag) {
            *flag = false;
            return 0;
        }
        *flag = true;
        if (bpdAnswer() == 0)
            return 0;
        if (limit != nullptr)
            FillLimit(*limit, chosen->limit);
        return 1;
    });
}

int32_t HBCIUPDGetAccountCount(int32_t hbciVersion, int32_t countryCode, const unsigned char* bankCode,
                               const unsigned char* userID, int16_t* count)
{
    if (count != nullptr)
        *count = 0;
    return GuardKernelEntry("VODARUR/UHBCIKernel HBCIUPDGetAccountCount", [&] {
        ThrowIfNotOpen();
        if (count == nullptr)
            ThrowACMemFullError();
        CHBCIUPDDaten daten;
        if (ReadUPD(ZugangOf(hbciVersion, countryCode, bankCode, userID), daten))
            *count = static_cast<int16_t>(std::min<std::size_t>(daten.konten.size(), INT16_MAX));
    });
}

int32_t HBCIUPDGetAccount(int32_t hbciVersion, int32_t countryCode, const unsigned char* bankCode,
                          const unsigned char* userID, int16_t index, HBCIUPDKontoRecord* record)
{
    return GuardKernelEntry("VODARUR/UHBCIKernel HBCIUPDGetAccount", [&] {
        ThrowIfNotOpen();
        if (record == nullptr)
            ThrowACMemFullError();
        const CHBCIUPDDaten daten = RequireUPD(ZugangOf(hbciVersion, countryCode, bankCode, userID));
        const CHBCIUPDKontoDaten& konto = AccountAt(daten, index);
        HBCIUPDKontoRecord filled{};
        filled.updVerwendung = daten.hasAllgemein ? daten.updUsage : 1;
        filled.kontonummer = TemplatePascalStr<32>(konto.kontonummer.Pascal());
        filled.laenderkennzeichen = konto.countryCode;
        filled.bankleitzahl = TemplatePascalStr<32>(konto.bankCode.Pascal());
        filled.iban = TemplatePascalStr<36>(konto.iban.Pascal());
        filled.kundenID = TemplatePascalStr<32>(konto.kundenID.Pascal());
        filled.waehrung = TemplatePascalStr<4>(konto.currency.Pascal());
        filled.name1 = TemplatePascalStr<28>(konto.name1.Pascal());
        filled.name2 = TemplatePascalStr<28>(konto.name2.Pascal());
        filled.produktbezeichnung = TemplatePascalStr<32>(konto.produktbezeichnung.Pascal());
        FillLimit(filled.limit, konto.limit);
        filled.erlaubteVorfaelle =
            static_cast<int16_t>(std::min<std::size_t>(konto.erlaubteVorfaelle.size(), INT16_MAX));
        filled.unterkontomerkmal = TemplatePascalStr<32>(konto.unterkontomerkmal.Pascal());
        filled.kontoart = konto.hasKontoart ? konto.kontoart : 0;
        filled.bewertung = RateUPDAccountByJobs(konto, daten);
        std::memcpy(record, &filled, sizeof filled);
    });
}

int32_t HBCIUPDFindAccount(int32_t hbciVersion, int32_t countryCode, const unsigned char* bankCode,
                           const unsigned char* userID, int32_t accountCountryCode,
                           const unsigned char* accountBankCode, const unsigned char* kontonummer,
                           const unsigned char* unterkontomerkmal, const unsigned char* currency, int32_t kontoart,
                           int16_t* index)
{
    if (index != nullptr)
        *index = 0;
    return GuardKernelEntry("VODARUR/UHBCIKernel HBCIUPDFindAccount", [&] {
        ThrowIfNotOpen();
        if (index == nullptr)
            ThrowACMemFullError();
        const CHBCIUPDDaten daten = RequireUPD(ZugangOf(hbciVersion, countryCode, bankCode, userID));
        const AccountQuery query{accountCountryCode, BankCodeFromHost(accountBankCode),
                                 CKontonummer(FromHost(kontonummer).Pascal()), FromHost(unterkontomerkmal),
                                 FromHost(currency)};
        int32_t bestScore = 0;
        for (std::size_t i = 0; i < daten.konten.size(); ++i) {
            const CHBCIUPDKontoDaten& konto = daten.konten[i];
            if (!Matches(konto, query))
                continue;
            int32_t score = 0;
            if (konto.hasKontoart)
                score = kontoart != 0 && konto.kontoart != kontoart ? 0 : 99 - konto.kontoart;
            else if (kontoart == 0)
                score = RateUPDAccountByJobs(konto, daten);
            if (score > bestScore) {
                bestScore = score;
                *index = static_cast<int16_t>(i + 1);
            }
        }
        if (bestScore == 0)
            ThrowACError(kNoUPD);
    });
}

int32_t HBCIUPDGetAccountJob(int32_t hbciVersion, int32_t countryCode, const unsigned char* bankCode,
                             const unsigned char* userID, int16_t accountIndex, int16_t jobIndex,
                             HBCIErlaubterVorfallRecord* record)
{
    return GuardKernelEntry("VODARUR/UHBCIKernel HBCIUPDGetAccountJob", [&] {
        ThrowIfNotOpen();
        if (record == nullptr)
            ThrowACMemFullError();
        const CHBCIUPDDaten daten = RequireUPD(ZugangOf(hbciVersion, countryCode, bankCode, userID));
        const CHBCIUPDKontoDaten& konto = AccountAt(daten, accountIndex);
        if (jobIndex < 1 || jobIndex > static_cast<int32_t>(konto.erlaubteVorfaelle.size()))
            ThrowACError(kNoUPD);
        HBCIErlaubterVorfallRecord filled{};
        FillVorfall(filled, konto.erlaubteVorfaelle[static_cast<std::size_t>(jobIndex - 1)]);
        std::memcpy(record, &filled, sizeof filled);
    });
}

int32_t HBCIUPDGetAccountJobByCode(int32_t hbciVersion, int32_t countryCode, const unsigned char* bankCode,
                                   const unsigned char* userID, int16_t accountIndex, const unsigned char* jobCode,
                                   HBCIErlaubterVorfallRecord* record)
{
    return GuardKernelEntry("VODARUR/UHBCIKernel HBCIUPDGetAccountJobByCode", [&] {
        ThrowIfNotOpen();
        if (record == nullptr)
            ThrowACMemFullError();
        const CStr255_AC mapped =
            MappedJobCode(hbciVersion, countryCode, BankCodeFromHost(bankCode), FromHost(jobCode));
        const CHBCIUPDDaten daten = RequireUPD(ZugangOf(hbciVersion, countryCode, bankCode, userID));
        const CHBCIUPDErlaubterVorfall* vorfall = AccountAt(daten, accountIndex).FindErlaubterVorfall(mapped.View());
        if (vorfall == nullptr)
            ThrowACError(kNoUPD);
        HBCIErlaubterVorfallRecord filled{};
        FillVorfall(filled, *vorfall);
        std::memcpy(record, &filled, sizeof filled);
    });
}

int32_t HBCIBPDGetText(int32_t hbciVersion, int32_t countryCode, const unsigned char* bankCode, char* buffer,
                       int32_t length, int32_t* size)
{
    return GuardKernelEntry("VODARUR/UHBCIKernel HBCIBPDGetText", [&] {
        ThrowIfNotOpen();
        CopyText(CHBCIBPDListElementList::GetInstance().GetBPDText(countryCode, BankCodeFromHost(bankCode),
                                                                   hbciVersion),
                 buffer, length, size);
    });
}

int32_t HBCIUPDGetText(int32_t hbciVersion, int32_t countryCode, const unsigned char* bankCode,
                       const unsigned char* userID, char* buffer, int32_t length, int32_t* size)
{
    return GuardKernelEntry("VODARUR/UHBCIKernel HBCIUPDGetText", [&] {
        ThrowIfNotOpen();
        const CHBCIUPDStore* store = GetHBCIUPDStore();
        CopyText(store != nullptr ? store->GetUPDText(ZugangOf(hbciVersion, countryCode, bankCode, userID))
                                  : std::string(),
                 buffer, length, size);
    });
}

int32_t HBCIBPDExists(int32_t hbciVersion, int32_t countryCode, const unsigned char* bankCode)
{
    return GuardQuery("VODARUR/UHBCIKernel HBCIBPDExists", [&] {
        return CHBCIBPDListElementList::GetInstance().FindBank(countryCode, BankCodeFromHost(bankCode),
                                                               hbciVersion) != nullptr
                   ? 1
                   : 0;
    });
}

int32_t HBCIUPDExists(int32_t hbciVersion, int32_t countryCode, const unsigned char* bankCode,
                      const unsigned char* userID)
{
    return GuardQuery("VODARUR/UHBCIKernel HBCIUPDExists", [&] {
        const CHBCIUPDStore* store = GetHBCIUPDStore();
        return store != nullptr && store->HasElement(ZugangOf(hbciVersion, countryCode, bankCode, userID)) ? 1 : 0;
    });
}

// ---------------------------------------------------------------------------
// Media and bank keys.

namespace {

constexpr int32_t kNoEncryptionKey = -32513;
constexpr int16_t kAlertGroup = 9000;
constexpr int16_t kTextOtherBank = 14;
constexpr int16_t kAlertCaution = 2;
constexpr int16_t kGetFileBankKeys = 1;
constexpr int32_t kMissingKeyNumber = 999;
// An import file holds a few key segments; anything far larger is no such file.
constexpr std::uintmax_t kMaxImportFileSize = 1 << 20;

HBCIKernelKeyFileHooks gKeyFileHooks;
std::vector<std::string> gAnonymousFirstKeyHosts;

// Zeroes a password buffer of the host (length byte and characters) when
// the entry ends, also on a failure.
class HostSecretWiper {
public:
    explicit HostSecretWiper(unsigned char* secret) : fSecret(secret) {}
    ~HostSecretWiper()
    {
        if (fSecret != nullptr)
            SecureWipe(fSecret, 256);
    }
    HostSecretWiper(const HostSecretWiper&) = delete;
    HostSecretWiper& operator=(const HostSecretWiper&) = delete;

private:
    unsigned char* fSecret;
};

struct Zugang {
    int32_t countryCode;
    CKreditinstitutsCode bankCode;
    CStr255_AC userID;
    int16_t procedure;
};

Zugang ZugangFromHost(int32_t countryCode, const unsigned char* bankCode, const unsigned char* userID,
                      int16_t procedure)
{
    return {countryCode, BankCodeFromHost(bankCode), FromHost(userID), procedure};
}

// The access's medium from the registry (made there when not open); 100
// when there is none.
CRefCountingPtr_AC<CHBCIInternSicherheitsMedium> MediumOf(const Zugang& zugang, int32_t hbciVersion = 0)
{
    const CRefCountingPtr_AC<CHBCIUser> user(new CHBCIUser(zugang.countryCode, zugang.bankCode, zugang.userID,
                                                           CStr255_AC(), static_cast<uint16_t>(zugang.procedure)));
    CRefCountingPtr_AC<CHBCIInternSicherheitsMedium> medium(
        GetSicherheitsMediumForUser(CHBCIInternSicherheitsMedienList::GetInstance(), *user.Get(), hbciVersion));
    if (medium.Get() == nullptr)
        ThrowACMemFullError();
    return medium;
}

void RefuseDDV(int16_t procedure)
{
    if (IsDDVProcedure(procedure))
        ThrowACError(HBCIMediumErr::kProcedureNotAllowed);
}

void RefuseDDVAndPINTAN(int16_t procedure)
{
    if (IsDDVProcedure(procedure) || IsPINTANProcedure(procedure))
        ThrowACError(HBCIMediumErr::kProcedureNotAllowed);
}

// Bank keys come from a file or a first request only for media that hold
// them: not DDV, and of PIN/TAN only two-step procedures.
void RefuseWithoutBankKeys(int16_t procedure)
{
    if (IsDDVProcedure(procedure) || (IsPINTANProcedure(procedure) && !IsTwoStepTANProcedure(procedure)))
        ThrowACError(HBCIMediumErr::kProcedureNotAllowed);
}

bool IsMissingKey(const CHBCISchluesselName& name)
{
    return name.fSchluesselNummer.GetValue() == kMissingKeyNumber &&
           name.fSchluesselVersion.GetValue() == kMissingKeyNumber;
}

void CheckHookResult(int32_t result)
{
    if (result != 0)
        ThrowACError(result);
}

std::vector<uint8_t> ReadImportFile(const CStr255_AC& path)
{
    std::error_code error;
    const std::filesystem::path file{std::string(path.View())};
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    if (error)
        ThrowACError(MapErrnoToError(error.value()));
    if (size > kMaxImportFileSize)
        ThrowACMemFullError();
    std::ifstream in(file, std::ios::binary);
    if (!in)
        ThrowACError(MapErrnoToError(errno));
    std::vector<uint8_t> bytes(static_cast<std::size_t>(size));
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!in)
        ThrowACError(ACErr::kEndOfData);
    return bytes;
}

// The bank's keys of an import file: every segment must be a key
// transmission; a later key of one type replaces an earlier one.
struct ImportedBankKeys {
    CRefCountingPtr_AC<CHBCIUebermittlungPublicKey> encryption;
    CRefCountingPtr_AC<CHBCIUebermittlungPublicKey> signature;
};

ImportedBankKeys ReadBankKeys(const std::vector<uint8_t>& bytes)
{
    ImportedBankKeys keys;
    if (bytes.empty())
        return keys;
    HBCIReadStream stream(bytes.data(), static_cast<int32_t>(bytes.size()));
    while (stream.GetPosition() < stream.GetSize()) {
        int32_t start = 0;
        int32_t end = 0;
        CRefCountingPtr_AC<CHBCISegment> segment(ReadNextSegment(stream, start, end, nullptr));
        auto* key = dynamic_cast<CHBCIUebermittlungPublicKey*>(segment.Get());
        if (key == nullptr)
            ThrowACMemFullError();
        (key->IsSignaturSchluessel() ? keys.signature : keys.encryption) = key;
    }
    return keys;
}

// Asks when a key names another bank than the access's; the host's
// non-zero answer ends the import.
void ConfirmForeignBank(const Zugang& zugang, const CHBCIUebermittlungPublicKey& key)
{
    if (key.fSchluesselName.IsSameBank(zugang.countryCode, zugang.bankCode))
        return;
    CStr255_AC text = GetHBCIText(kAlertGroup, kTextOtherBank);
    ReplacePlaceholder(text, zugang.bankCode.AsStr255(), "^0");
    ReplacePlaceholder(text, key.fSchluesselName.fBank.GetKreditinstitutsCode().AsStr255(), "^1");
    if (const int32_t answer = CHBCICallback::GetInstance().AlertText(zugang.countryCode, zugang.bankCode,
                                                                      zugang.userID, kAlertCaution, text, true);
        answer != 0)
        ThrowACError(answer);
}

// A temporary anonymous job of the access stands in the created list while
// a key-hash callback runs and is deleted right after it.
class TemporaryAnonymJob {
public:
    TemporaryAnonymJob(int32_t hbciVersion, const Zugang& zugang)
        : fJob(NewAnonymJobInList(gKernelState->createdJobs, hbciVersion, zugang.countryCode, zugang.bankCode,
                                  CStr255_AC(), static_cast<uint16_t>(zugang.procedure)))
    {
    }
    ~TemporaryAnonymJob() { HBCIJobDelete(fJob); }
    TemporaryAnonymJob(const TemporaryAnonymJob&) = delete;
    TemporaryAnonymJob& operator=(const TemporaryAnonymJob&) = delete;
    CHBCIJob& Job() const { return *fJob; }

private:
    CHBCIJob* fJob;
};

std::span<const uint8_t> BytesOf(const HBCISecByteBlock* block)
{
    if (block == nullptr)
        ThrowACMemFullError();
    return {block->data(), block->size()};
}

// The kernel's own runs reset before and after themselves, also after a
// failure.
class OwnRun {
public:
    OwnRun() : fScope(CHBCIProtokollHandler::GetInstance()) { ResetOrThrow(); }
    ~OwnRun() { HBCIKernelReset(false); }
    OwnRun(const OwnRun&) = delete;
    OwnRun& operator=(const OwnRun&) = delete;
    static void ResetOrThrow()
    {
        if (const int32_t reset = HBCIKernelReset(false); reset != 0)
            ThrowACError(reset);
    }

private:
    CHBCIProtokollScope fScope;
};

// Queues and executes a job of the created list with the access as user
// (and signer when asked) in a run of mode 1.
int32_t QueueOwnJob(CHBCIJob* job, const Zugang& zugang, const CStr255_AC& kundenID, bool asSigner)
{
    if (const int32_t added = HBCIJobAddUser(job, zugang.countryCode, zugang.bankCode, zugang.userID, kundenID,
                                             zugang.procedure, asSigner);
        added != 0)
        return added;
    return HBCIJobQueue(job);
}

int32_t RunOwnJob(CHBCIJob* job, const Zugang& zugang, const CStr255_AC& kundenID, bool asSigner)
{
    if (const int32_t queued = QueueOwnJob(job, zugang, kundenID, asSigner); queued != 0)
        return queued;
    return HBCIKernelExecute(1);
}

bool IsAnonymousFirstKeyHost(const CStr255_AC& bankAddress)
{
    std::string upper(bankAddress.View());
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
    return std::any_of(gAnonymousFirstKeyHosts.begin(), gAnonymousFirstKeyHosts.end(), [&](std::string host) {
        std::transform(host.begin(), host.end(), host.begin(), [](unsigned char c) { return std::toupper(c); });
        return host == upper;
    });
}

} // namespace

void SetHBCIKernelKeyFileHooks(const HBCIKernelKeyFileHooks& hooks)
{
    gKeyFileHooks = hooks;
}

void SetHBCIAnonymousFirstKeyHosts(std::vector<std::string> hosts)
{
    gAnonymousFirstKeyHosts = std::move(hosts);
}

CHBCIErstschluesselanforderungJob* NewErstschluesselanforderungJob(TemplateAutoList_AC<CHBCIJob>& list,
                                                                   int32_t hbciVersion, int32_t countryCode,
                                                                   const CKreditinstitutsCode& bankCode,
                                                                   const CStr255_AC& bankAddress, uint16_t procedure)
{
    auto job = std::make_unique<CHBCIErstschluesselanforderungJob>(hbciVersion, bankAddress);
    job->SetAnonymUser(countryCode, bankCode, procedure);
    AddJobToList(list, job.get());
    return job.release();
}

int32_t HBCIMediumAliasExists(int32_t countryCode, const unsigned char* bankCode, const unsigned char* userID,
                              int16_t procedure)
{
    return GuardQuery("VODARUR/UHBCIKernel HBCIMediumAliasExists", [&] {
        const CHBCIKeyAliasAccess* aliases = GetHBCIKeyAliasAccess();
        return aliases != nullptr && aliases->HasAliasForProcedure(countryCode, BankCodeFromHost(bankCode),
                                                                     FromHost(userID), procedure)
                   ? 1
                   : 0;
    });
}

int32_t HBCIMediumAliasDelete(int32_t countryCode, const unsigned char* bankCode, const unsigned char* userID,
                              int16_t procedure)
{
    return GuardKernelEntry("VODARUR/UHBCIKernel HBCIMediumAliasDelete", [&] {
        ThrowIfNotOpen();
        if (CHBCIKeyAliasAccess* aliases = GetHBCIKeyAliasAccess())
            aliases->RemoveAliasForProcedure(countryCode, BankCodeFromHost(bankCode), FromHost(userID), procedure);
    });
}

int32_t HBCIMediumDelete(int32_t countryCode, const unsigned char* bankCode, const unsigned char* userID,
                         int16_t procedure)
{
    return GuardKernelEntry("VODARUR/UHBCIKernel HBCIMediumDelete", [&] {
        ThrowIfNotOpen();
        MediumOf(ZugangFromHost(countryCode, bankCode, userID, procedure))->DeleteMedium();
    });
}

int32_t HBCIMediumClose(int32_t countryCode, const unsigned char* bankCode, const unsigned char* userID,
                        int16_t procedure)
{
    return GuardKernelEntry("VODARUR/UHBCIKernel HBCIMediumClose", [&] {
        ThrowIfNotOpen();
        const CRefCountingPtr_AC<CHBCIInternSicherheitsMedium> medium =
            MediumOf(ZugangFromHost(countryCode, bankCode, userID, procedure));
        medium->MakeNotVerified();
        if (CHBCIInternSicherheitsMedienList* registry = CHBCIInternSicherheitsMedienList::GetInstance())
            registry->RemoveSicherheitsMedium(*medium.Get());
    });
}

int32_t HBCIMediumChangePassword(int32_t countryCode, const unsigned char* bankCode, const unsigned char* userID,
                                 int16_t procedure, unsigned char* newPassword)
{
    if (gKernelState == nullptr)
        return ACErr::kNotStarted;
    const HostSecretWiper wiper(newPassword);
    return GuardKernelEntry("VODARUR/UHBCIKernel HBCIMediumChangePassword", [&] {
        RefuseDDV(procedure);
        const CRefCountingPtr_AC<CHBCIInternSicherheitsMedium> medium =
            MediumOf(ZugangFromHost(countryCode, bankCode, userID, procedure));
        if (gKeyFileHooks.setPassword == nullptr || newPassword == nullptr)
            ThrowACMemFullError();
        const CSecureStr255_AC password(newPassword);
        CheckHookResult(gKeyFileHooks.setPassword(*medium.Get(), password));
    });
}

int32_t HBCIMediumCheckBankKeys(int32_t countryCode, const unsigned char* bankCode, const unsigned char* userID,
                                int16_t procedure)
{
    return GuardKernelEntry("VODARUR/UHBCIKernel HBCIMediumCheckBankKeys", [&] {
        ThrowIfNotOpen();
        const CRefCountingPtr_AC<CHBCIInternSicherheitsMedium> medium =
            MediumOf(ZugangFromHost(countryCode, bankCode, userID, procedure));
        if (IsMissingKey(medium->GetBankChiffrierSchluesselName()))
            ThrowACError(HBCIMediumErr::kBankSchluesselMissing);
        medium->GetKundenSignierSchluesselName();
        medium->GetKundenChiffrierSchluesselName();
    });
}

int32_t HBCIMediumCreateKeyFile(int32_t countryCode, const unsigned char* bankCode, const unsigned char* userID,
                                int16_t procedure, unsigned char* password, int16_t rdhVersion, const char* location,
                                bool proposed)
{
    if (gKernelState == nullptr)
        return ACErr::kNotStarted;
    const HostSecretWiper wiper(password);
    return GuardKernelEntry("VODARUR/UHBCIKernel HBCIMediumCreateKeyFile", [&] {
        if (HBCIMediumAliasExists(countryCode, bankCode, userID, procedure) == 1)
            CheckHookResult(HBCIMediumAliasDelete(countryCode, bankCode, userID, procedure));
        const CRefCountingPtr_AC<CHBCIInternSicherheitsMedium> medium =
            MediumOf(ZugangFromHost(countryCode, bankCode, userID, procedure));
        if (gKeyFileHooks.createKeyFile == nullptr || password == nullptr)
            ThrowACMemFullError();
        medium->SetRDHVersion(rdhVersion);
        const CSecureStr255_AC secret(password);
        CheckHookResult(gKeyFileHooks.createKeyFile(*medium.Get(), secret, location, proposed));
    });
}

int32_t HBCIMediumAssertReady(int32_t countryCode, const unsigned char* bankCode, const unsigned char* userID,
                              int16_t procedure)
{
    return GuardKernelEntry("VODARUR/UHBCIKernel HBCIMediumAssertReady", [&] {
        ThrowIfNotOpen();
        RefuseDDV(procedure);
        MediumOf(ZugangFromHost(countryCode, bankCode, userID, procedure))->AssertAccessibleAndVerified();
    });
}

int32_t HBCIMediumGetCachedPassword(int32_t countryCode, const unsigned char* bankCode, const unsigned char* userID,
                                    int16_t procedure, unsigned char* password)
{
    return GuardKernelEntry("VODARUR/UHBCIKernel HBCIMediumGetCachedPassword", [&] {
        ThrowIfNotOpen();
        RefuseDDV(procedure);
        if (password == nullptr)
            ThrowACMemFullError();
        const CRefCountingPtr_AC<CHBCIInternSicherheitsMedium> medium =
            MediumOf(ZugangFromHost(countryCode, bankCode, userID, procedure));
        if (gKeyFileHooks.getCachedPassword == nullptr)
            ThrowACError(HBCIMediumErr::kProcedureNotAllowed);
        CSecureStr255_AC secret;
        CheckHookResult(gKeyFileHooks.getCachedPassword(*medium.Get(), secret));
        CStr255_AC::Assign(password, secret);
    });
}

int32_t HBCIMediumImportBankKeys(int32_t countryCode, const unsigned char* bankCode, const unsigned char* userID,
                                 int16_t procedure)
{
    return GuardKernelEntry("VODARUR/UHBCIKernel HBCIMediumImportBankKeys", [&] {
        ThrowIfNotOpen();
        RefuseWithoutBankKeys(procedure);
        const Zugang zugang = ZugangFromHost(countryCode, bankCode, userID, procedure);
        const CRefCountingPtr_AC<CHBCIInternSicherheitsMedium> medium = MediumOf(zugang);
        CStr255_AC path;
        if (const int32_t chosen = CHBCICallback::GetInstance().GetFile(countryCode, zugang.bankCode, zugang.userID,
                                                                        kGetFileBankKeys, path, 1);
            chosen != 0)
            ThrowACError(chosen);
        const ImportedBankKeys keys = ReadBankKeys(ReadImportFile(path));
        if (keys.encryption.Get() == nullptr)
            ThrowACError(kNoEncryptionKey);
        ConfirmForeignBank(zugang, *keys.encryption.Get());
        if (keys.signature.Get() != nullptr)
            ConfirmForeignBank(zugang, *keys.signature.Get());
        const HBCIBankSchluesselDaten encryption{&keys.encryption->fSchluesselName, &keys.encryption->fPublicKey};
        HBCIBankSchluesselDaten signature{};
        if (keys.signature.Get() != nullptr)
            signature = {&keys.signature->fSchluesselName, &keys.signature->fPublicKey};
        // Keys from a file are confirmed by their hash as keys from the bank
        // are: the signature key when there is one, else the encryption key.
        const int32_t hbciVersion =
            CHBCIBPDListElementList::GetInstance().GetHBCIVersionInUse(countryCode, zugang.bankCode, 300);
        if (!medium->AcceptBankSchluessel(keys.signature.Get() != nullptr ? &signature : &encryption, hbciVersion))
            ThrowACError(HBCIMediumErr::kBankSchluesselMissing);
        medium->SetBankPublicKeys(&encryption, true, keys.signature.Get() != nullptr ? &signature : nullptr, true);
    });
}

int32_t HBCIRequestBankKeys(int32_t hbciVersion, int32_t countryCode, const unsigned char* bankCode,
                            const unsigned char* userID, const unsigned char* kundenID, int16_t procedure,
                            const unsigned char* bankAddress)
{
    return GuardKernelEntry("VODARUR/UHBCIKernel HBCIRequestBankKeys", [&]() -> int32_t {
        ThrowIfNotOpen();
        RefuseWithoutBankKeys(procedure);
        const Zugang zugang = ZugangFromHost(countryCode, bankCode, userID, procedure);
        const CStr255_AC address = FromHost(bankAddress);
        const CStr255_AC kunde = FromHost(kundenID);
        const OwnRun run;
        if (IsAnonymousFirstKeyHost(address) || IsTwoStepTANProcedure(procedure)) {
            CHBCIJob* anonym = NewAnonymJobInList(gKernelState->createdJobs, hbciVersion, countryCode,
                                                  zugang.bankCode, address, static_cast<uint16_t>(procedure));
            if (const int32_t result = RunOwnJob(anonym, zugang, kunde, false); result != 0)
                return result;
            if (anonym->GetErrorCode() == 0 && !anonym->IsDialogInitOK(false))
                return ACErr::kAssertion;
            OwnRun::ResetOrThrow();
        }
        CHBCIJob* job = NewErstschluesselanforderungJob(gKernelState->createdJobs, hbciVersion, countryCode,
                                                        zugang.bankCode, address, static_cast<uint16_t>(procedure));
        if (const int32_t result = RunOwnJob(job, zugang, kunde, false); result != 0)
            return result;
        if (job->GetErrorCode() != 0)
            return job->GetErrorCode();
        if (!job->IsDialogInitOK(true))
            return ACErr::kAssertion;
        const CRefCountingPtr_AC<CHBCIInternSicherheitsMedium> medium = job->GetSicherheitsMedium();
        if (medium.Get() == nullptr)
            return 0;
        const CHBCISchluesselName& name = IsTwoStepTANProcedure(procedure) ? medium->GetBankSignierSchluesselName()
                                                                           : medium->GetBankChiffrierSchluesselName();
        return IsMissingKey(name) ? HBCIMediumErr::kBankSchluesselMissing : 0;
    });
}

int32_t HBCIMediumPrintIniLetter(int32_t hbciVersion, int32_t countryCode, const unsigned char* bankCode,
                                 const unsigned char* userID, int16_t procedure, void* /*unused*/)
{
    return GuardKernelEntry("VODARUR/UHBCIKernel HBCIMediumPrintIniLetter", [&] {
        ThrowIfNotOpen();
        RefuseDDVAndPINTAN(procedure);
        const Zugang zugang = ZugangFromHost(countryCode, bankCode, userID, procedure);
        const CRefCountingPtr_AC<CHBCIInternSicherheitsMedium> medium = MediumOf(zugang, hbciVersion);
        if (medium->GetKundenSignierSchluesselStatus() != 2 || medium->GetKundenChiffrierSchluesselStatus() != 2)
            ThrowACError(HBCIMediumErr::kKundenSchluesselMissing);
        const CHBCIPublicKey& key = medium->GetKundenSignierSchluesselWithModus(0, hbciVersion);
        const CHBCISchluesselName& name = medium->GetKundenSignierSchluesselName();
        const std::unique_ptr<HBCISecByteBlock> hash(medium->GetKundenSignierSchluesselHash(hbciVersion));
        const CStr255_AC profile = medium->GetVerfahrenText(0, hbciVersion);
        HBCICallbackKeyHash request;
        request.keyUserID = name.fUserID.GetValue();
        request.keyNumber = name.fSchluesselNummer.GetValue();
        request.keyVersion = name.fSchluesselVersion.GetValue();
        request.hash = BytesOf(hash.get());
        request.exponent = BytesOf(key.fExponent.GetBlock());
        request.modulus = BytesOf(key.fModulus.GetBlock());
        request.profile = profile;
        request.profileVersion = medium->GetVerfahrenVersion(0, hbciVersion);
        const TemporaryAnonymJob temporary(hbciVersion, zugang);
        request.hbciVersion = temporary.Job().GetHBCIVersion();
        CheckHookResult(
            CHBCICallback::GetInstance().PrintIniHash(countryCode, zugang.bankCode, zugang.userID, request, false));
        medium->FinishSchluesselAenderung();
    });
}

int32_t HBCIMediumVerifyBankKeyHash(int32_t hbciVersion, int32_t countryCode, const unsigned char* bankCode,
                                    const unsigned char* userID, int16_t procedure, void* /*unused*/)
{
    return GuardKernelEntry("VODARUR/UHBCIKernel HBCIMediumVerifyBankKeyHash", [&] {
        ThrowIfNotOpen();
        RefuseDDVAndPINTAN(procedure);
        const Zugang zugang = ZugangFromHost(countryCode, bankCode, userID, procedure);
        const CRefCountingPtr_AC<CHBCIInternSicherheitsMedium> medium = MediumOf(zugang, hbciVersion);
        const CHBCIPublicKey* key = nullptr;
        const CHBCISchluesselName* name = nullptr;
        try {
            key = &medium->GetBankSignierSchluessel();
            name = &medium->GetBankSignierSchluesselName();
        } catch (const CException_AC&) {
            key = &medium->GetBankChiffrierSchluessel();
            name = &medium->GetBankChiffrierSchluesselName();
        }
        const std::unique_ptr<HBCISecByteBlock> hash(medium->GetBankSchluesselHash(hbciVersion));
        const CStr255_AC profile = medium->GetVerfahrenText(3, hbciVersion);
        HBCICallbackKeyHash request;
        request.keyUserID = name->fUserID.GetValue();
        request.keyNumber = name->fSchluesselNummer.GetValue();
        request.keyVersion = name->fSchluesselVersion.GetValue();
        request.hash = BytesOf(hash.get());
        request.exponent = BytesOf(key->fExponent.GetBlock());
        request.modulus = BytesOf(key->fModulus.GetBlock());
        request.profile = profile;
        request.profileVersion = medium->GetVerfahrenVersion(3, hbciVersion);
        const TemporaryAnonymJob temporary(hbciVersion, zugang);
        request.hbciVersion = temporary.Job().GetHBCIVersion();
        CheckHookResult(CHBCICallback::GetInstance().VerifyIniHash(countryCode, zugang.bankCode, zugang.userID, request));
    });
}

// ---------------------------------------------------------------------------
// Synchronisation and refreshing of the parameter data.

namespace {

constexpr int32_t kAccessRefused = -32520;
constexpr int32_t kSynchronizeAgain = -32511;
constexpr int32_t kNoSupportedVersion = -32514;
constexpr int32_t kNoTwoStepProcedure = 999;
constexpr int32_t kCodeAnonymousNotAllowed = 9955;
constexpr int16_t kVersionGroup = 9001;
constexpr int16_t kTextTryingVersion = 5;
constexpr int16_t kTextVersionFailed = 6;

HBCIKernelFollowUpHooks gFollowUpHooks;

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
    for (int32_t i = 1; i <= answer->GetRueckmeldungSegmentCount(); ++i) {
        const CHBCIRueckmeldungSegment* hirms = answer->GetRueckmeldungSegmentAt(i);
        const CHBCISegment* segment = init->FindSegmentByNumber(hirms->GetBezugsSegmentNumber());
        if (segment == nullptr || segment->GetSegmentCode().View() != "HKVVB")
            continue;
        for (int32_t k = 1; k <= hirms->GetRueckmeldungCount(); ++k) {
            const CHBCIRueckmeldung* rm = hirms->GetRueckmeldungAt(k);
            if (rm->GetCode() != 3010)
                continue;
            const CHBCIElementList<CHBCIString>& parameters = rm->GetParameterList();
            for (int32_t p = 1; p <= parameters.GetCount(); ++p)
                if (parameters.At(p)->GetValue().View() == "PIN")
                    return true;
        }
    }
    return false;
}

CHBCIPINTANHelper* PINTANPartOf(CHBCIInternSicherheitsMedium& medium)
{
    return dynamic_cast<CHBCIPINTANHelper*>(&medium);
}

bool HasTwoStepProcedure(CHBCIPINTANHelper* pintan, int32_t hbciVersion)
{
    return pintan != nullptr && pintan->GetSicherheitsfunktion(hbciVersion) != kNoTwoStepProcedure;
}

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
    const CHBCIUser* user = job.GetUser();
    if (user != nullptr && IsTwoStepTANProcedure(user->GetSecurityProcedure()) &&
        HasTwoStepProcedure(pintan, job.GetHBCIVersion()))
        return kSynchronizeAgain;
    return HBCIMediumErr::kProcedureNotAllowed;
}

CHBCIUPDZugang UPDZugangOf(int32_t hbciVersion, const Zugang& zugang)
{
    return {zugang.countryCode, zugang.bankCode, zugang.userID, hbciVersion};
}

int32_t RunSynchronisierungJob(int32_t hbciVersion, const Zugang& zugang, const CStr255_AC& kunde,
                               const CStr255_AC& address, bool forgetUPD)
{
    const CHBCIProtokollScope scope(CHBCIProtokollHandler::GetInstance());
    RefuseDDV(zugang.procedure);
    const CRefCountingPtr_AC<CHBCIInternSicherheitsMedium> medium = MediumOf(zugang, hbciVersion);
    CHBCIPINTANHelper* pintan = PINTANPartOf(*medium.Get());
    medium->ResetKundenSystemID();
    if (forgetUPD)
        if (CHBCIUPDStore* store = GetHBCIUPDStore())
            store->RemoveElement(UPDZugangOf(hbciVersion, zugang));
    const OwnRun run;
    auto* job = new CHBCISynchronisierungJob(hbciVersion, address, 0);
    AddJobToList(gKernelState->createdJobs, job);
    if (const int32_t result = RunOwnJob(job, zugang, kunde, true); result != 0)
        return result;
    if (!job->IsDialogInitOK(false))
        return EvaluateSynchronisierungJob(*job, pintan);
    if (!job->IsPINTANJob())
        return 0;
    if (job->HasRueckmeldung(3916) || job->HasRueckmeldung(3932) || job->HasRueckmeldung(9932) ||
        HasPINRefusedForHKVVB(*job))
        return kAccessRefused;
    if (IsTwoStepTANProcedure(zugang.procedure) && !HasTwoStepProcedure(pintan, hbciVersion))
        return HBCIMediumErr::kProcedureNotAllowed;
    return 0;
}

void FetchTANMedia(int32_t hbciVersion, const Zugang& zugang, const CStr255_AC& kunde, const CStr255_AC& address)
{
    if (gFollowUpHooks.fetchTANMedia == nullptr)
        return;
    int32_t count = 0;
    gFollowUpHooks.fetchTANMedia(hbciVersion, zugang.countryCode, zugang.bankCode, zugang.userID, kunde,
                                 zugang.procedure, address, 1, &count);
}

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
    if (job != nullptr)
        HBCIJobDelete(job);
    job = NewAnonymJobInList(gKernelState->createdJobs, hbciVersion, countryCode, bankCode, address,
                             static_cast<uint16_t>(procedure));
    CStr255_AC version = CStr255_AC::FromLong(hbciVersion);
    CHBCICallback::GetInstance().MessageWithParam(countryCode, bankCode, CStr255_AC(),
                                                  GetHBCIText(kVersionGroup, kTextTryingVersion), version, false);
    const int32_t result = GuardKernelEntry("VODARUR/UHBCIKernel RunSingleJob",
                                            [&] { RunSingleJob(*gKernelState, job); });
    if (result == 0 && job->IsDialogInitOK(false))
        return true;
    CHBCICallback::GetInstance().MessageWithParam(countryCode, bankCode, CStr255_AC(),
                                                  GetHBCIText(kVersionGroup, kTextVersionFailed), version, false);
    failure = result != 0 ? result : ACErr::kAssertion;
    return false;
}

} // namespace

void SetHBCIKernelFollowUpHooks(const HBCIKernelFollowUpHooks& hooks)
{
    gFollowUpHooks = hooks;
}

const HBCIKernelFollowUpHooks& GetHBCIKernelFollowUpHooks()
{
    return gFollowUpHooks;
}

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
        if (result == kSynchronizeAgain)
            result = RunSynchronisierungJob(hbciVersion, zugang, kunde, address, false);
        if (result == 0 || result == kAccessRefused)
            RequestSepaKontoverbindungen(hbciVersion, zugang, kunde, address);
        if (result == 0 && IsSECCOSProcedure(procedure)) {
            if (gFollowUpHooks.seccosAfterSynchronisation == nullptr)
                ThrowACMemFullError();
            CheckHookResult(gFollowUpHooks.seccosAfterSynchronisation(*MediumOf(zugang, hbciVersion).Get()));
        }
        return result;
    });
}

int32_t HBCIFetchBPDAnonymous(int32_t hbciVersion, int32_t countryCode, const unsigned char* bankCode,
                              int16_t procedure, bool keepBPD, bool* bpdChanged, const unsigned char* bankAddress)
{
    if (bpdChanged != nullptr)
        *bpdChanged = false;
    return GuardKernelEntry("VODARUR/UHBCIKernel HBCIFetchBPDAnonymous", [&]() -> int32_t {
        ThrowIfNotOpen();
        const CKreditinstitutsCode blz = BankCodeFromHost(bankCode);
        const OwnRun run;
        CHBCIJob* job = NewAnonymJobInList(gKernelState->createdJobs, hbciVersion, countryCode, blz,
                                           FromHost(bankAddress), static_cast<uint16_t>(procedure));
        CheckHookResult(HBCIJobQueue(job));
        // Without stored BPD the opening announces version 0 and the bank
        // sends its parameters.
        if (!keepBPD)
            CHBCIBPDListElementList::GetInstance().RemoveBank(countryCode, blz, hbciVersion);
        CheckHookResult(HBCIKernelExecute(1));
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
        CHBCIUPDStore* upd = GetHBCIUPDStore();
        const CHBCIUPDZugang updZugang = UPDZugangOf(hbciVersion, zugang);
        int32_t result = 0;
        {
            const OwnRun run;
            CHBCIJob* job = NewAuftragsJobInList(gKernelState->createdJobs, hbciVersion, address);
            CheckHookResult(HBCIJobAddUser(job, countryCode, zugang.bankCode, zugang.userID, kunde, procedure, true));
            CheckHookResult(HBCIJobQueue(job));
            // Announcing version 0 makes the bank send its data; the old
            // versions come back when it sends none.
            int32_t rememberedBPD = 0;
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
            result = HBCIKernelExecute(1);
            bool bpdTaken = false;
            bool updTaken = false;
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
            if (rememberedBPD != 0 && !bpdTaken)
                if (CHBCIBPDAllgemein* hibpa = bpd.GetBPDAllgemein(countryCode, zugang.bankCode, hbciVersion);
                    hibpa != nullptr && hibpa->GetBPDVersion() == 0) {
                    hibpa->SetBPDVersion(rememberedBPD);
                    bpd.SetChanged();
                }
            if (rememberedUPD != 0 && !updTaken && upd != nullptr &&
                upd->GetUPDVersion(countryCode, zugang.bankCode, zugang.userID, hbciVersion) == 0) {
                upd->SetUPDVersion(updZugang, rememberedUPD);
                upd->SetChanged();
            }
        }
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

int32_t HBCIKernelDetectHBCIVersion(int32_t countryCode, const unsigned char* bankCode,
                                    const unsigned char* bankAddress, int16_t procedure, int32_t* hbciVersion)
{
    if (hbciVersion != nullptr)
        *hbciVersion = 0;
    return GuardKernelEntry("VODARUR/UHBCIKernel HBCIKernelDetectHBCIVersion", [&]() -> int32_t {
        ThrowIfNotOpen();
        if (hbciVersion == nullptr)
            ThrowACMemFullError();
        const CKreditinstitutsCode blz = BankCodeFromHost(bankCode);
        const CStr255_AC address = FromHost(bankAddress);
        const CHBCIProtokollScope scope(CHBCIProtokollHandler::GetInstance());
        const ExecutionCallbacks callbacks;
        CHBCIJob* job = nullptr;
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
            const int32_t found = GuardKernelEntry("VODARUR/UHBCIKernel FindSupportedHBCIVersion", [&] {
                supported = CHBCIBPDListElementList::GetInstance().FindSupportedHBCIVersion(countryCode, blz);
            });
            if (found != 0)
                result = found == kNoSupportedVersion ? kNoSupportedVersion : found;
            else if (supported == worked)
                *hbciVersion = supported;
            else if (TryAnonymousVersion(supported, countryCode, blz, address, procedure, job, failure))
                *hbciVersion = supported;
            else
                result = failure;
        }
        if (job != nullptr)
            HBCIJobDelete(job);
        return result;
    });
}

// ---------------------------------------------------------------------------
// Customer keys and signature-id synchronisation.

namespace {

constexpr int32_t kSignaturIDExhausted = -32521;
constexpr int16_t kTextNewKeyExists = 15;
constexpr int16_t kTextKeyTestFailed = 7;
constexpr int16_t kKeyGroup = 9003;
constexpr int16_t kTextKeyTestFirst = 28;
constexpr int16_t kTextKeyTestRetry = 29;
constexpr int16_t kTextKeysConfirmed = 30;
constexpr int16_t kDDVGroup = 9001;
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
    OwnRun::ResetOrThrow();
    CHBCIJob* job = NewAuftragsJobInList(gKernelState->createdJobs, hbciVersion, address);
    CheckHookResult(RunOwnJob(job, zugang, kunde, true));
    return job;
}

int32_t JobFailure(const CHBCIJob& job)
{
    return job.GetErrorCode() != 0 ? job.GetErrorCode() : ACErr::kAssertion;
}

int32_t SynchronizeSignaturID(int32_t hbciVersion, const Zugang& zugang, const CStr255_AC& kunde,
                              const CStr255_AC& address, bool retry);

int32_t RunSignaturIDSynchronisierung(int32_t hbciVersion, const Zugang& zugang, const CStr255_AC& kunde,
                                      const CStr255_AC& address, bool retry)
{
    RefuseDDV(zugang.procedure);
    const CRefCountingPtr_AC<CHBCIInternSicherheitsMedium> medium = MediumOf(zugang, hbciVersion);
    const CStr255_AC remembered = medium->GetSignaturID();
    int32_t result = GuardKernelEntry("VODARUR/UHBCIKernel RunSignaturIDSynchronisierung", [&]() -> int32_t {
        const OwnRun run;
        auto* job = new CHBCISynchronisierungJob(hbciVersion, address, 2);
        AddJobToList(gKernelState->createdJobs, job);
        CheckHookResult(RunOwnJob(job, zugang, kunde, true));
        if (job->IsDialogInitOK(false))
            return 0;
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
        const bool exhausted = result == 0 && medium->GetSignaturID().View() == kMaximumSignaturID;
        if (result != 0 || exhausted) {
            medium->SetSignaturID(remembered);
            if (exhausted)
                result = ACErr::kForeign;
        }
    }
    return result;
}

int32_t TryDDVSequenceCounterDelta(int32_t hbciVersion, const Zugang& zugang, const CStr255_AC& kunde,
                                   const CStr255_AC& address, int32_t delta)
{
    const ExecutionCallbacks callbacks;
    return GuardKernelEntry("VODARUR/UHBCIKernel TryDDVSequenceCounterDelta", [&]() -> int32_t {
        const OwnRun run;
        if (!IsDDVProcedure(zugang.procedure))
            ThrowACError(HBCIMediumErr::kProcedureNotAllowed);
        const CRefCountingPtr_AC<CHBCIInternSicherheitsMedium> medium = MediumOf(zugang, hbciVersion);
        auto* card = dynamic_cast<CHBCIDDVSequenceCounter*>(medium.Get());
        if (card == nullptr)
            ThrowACMemFullError();
        const CStr255_AC counter = card->NextSequenceCounter(delta);
        const CStr255_AC shown = CStr255_AC::FromLong(std::stol(std::string(counter.View())) + 1);
        CHBCICallback::GetInstance().MessageWithParam(zugang.countryCode, zugang.bankCode, zugang.userID,
                                                      GetHBCIText(kDDVGroup, kTextDDVCounter), shown, false);
        CHBCIJob* job = RunEmptyOrderJob(hbciVersion, zugang, kunde, address);
        if (job->IsDialogInitOK(false))
            return 0;
        if (job->HasErrorForSegment(CStr255_AC("HNSHK"), kHNSHKSignaturID, 0))
            return kSignaturIDExhausted;
        return job->GetErrorCode();
    });
}

int32_t SynchronizeDDVSequenceCounter(int32_t hbciVersion, const Zugang& zugang, const CStr255_AC& kunde,
                                      const CStr255_AC& address)
{
    int32_t result = kSignaturIDExhausted;
    for (int32_t delta : kDDVSequenceCounterDeltas) {
        result = TryDDVSequenceCounterDelta(hbciVersion, zugang, kunde, address, delta);
        if (result != kSignaturIDExhausted)
            break;
    }
    return result;
}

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
        if (medium->HasNeuerKundenChiffrierSchluessel() || (bothKeys && medium->HasNeuerKundenSignierSchluessel()))
            if (const int32_t answer = CHBCICallback::GetInstance().AlertText(
                    countryCode, zugang.bankCode, zugang.userID, kAlertCaution,
                    GetHBCIText(kAlertGroup, kTextNewKeyExists), true);
                answer != 0)
                return answer;
        try {
            if (bothKeys)
                medium->GenerateKundenSignierSchluessel(hbciVersion);
            medium->GenerateKundenChiffrierSchluessel(hbciVersion);
        } catch (const CException_AC&) {
            // Half-made keys are not left behind.
            if (medium->IsAccessible() && medium->IsVerified()) {
                if (bothKeys)
                    medium->ResetNeuerKundenSignierSchluessel();
                medium->ResetNeuerKundenChiffrierSchluessel();
            }
            throw;
        }
        return 0;
    });
}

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
        medium->GetNeuerKundenSignierSchluesselName();
        const OwnRun run;
        int32_t result = ACErr::kAssertion;
        for (int attempt = 0; attempt < 2; ++attempt) {
            StatusMessage(zugang, kKeyGroup, attempt == 0 ? kTextKeyTestFirst : kTextKeyTestRetry);
            CHBCIJob* job = RunEmptyOrderJob(hbciVersion, zugang, kunde, address);
            if (job->IsDialogInitOK(false)) {
                medium->ResetNeuerKundenSignierSchluessel();
                medium->ResetNeuerKundenChiffrierSchluessel();
                StatusMessage(zugang, kKeyGroup, kTextKeysConfirmed);
                SynchronizeSignaturID(hbciVersion, zugang, kunde, address, true);
                result = 0;
                break;
            }
            if (job->HasErrorForSegment(CStr255_AC("HNSHK"), kHNSHKSignaturID, 0)) {
                StatusMessage(zugang, kKeyGroup, kTextKeysConfirmed);
                result = SynchronizeSignaturID(hbciVersion, zugang, kunde, address, true);
                if (result == 0) {
                    medium->ResetNeuerKundenSignierSchluessel();
                    medium->ResetNeuerKundenChiffrierSchluessel();
                }
                break;
            }
            result = JobFailure(*job);
            // The bank refused the signature key: the new one is tried once.
            if (!job->HasErrorForSegment(CStr255_AC("HNSHK"), kHNSHKWhole, 0))
                break;
            if (attempt == 0)
                medium->ActivateNeuerKundenSignierSchluessel(5);
        }
        if (result != 0)
            CHBCICallback::GetInstance().AlertText(countryCode, zugang.bankCode, zugang.userID, kAlertCaution,
                                                   GetHBCIText(kAlertGroup, kTextKeyTestFailed), false);
        return result;
    });
}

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

constexpr int32_t kKeyManagementPurpose = 4;
constexpr int32_t kKeyLockPurpose = 5;
constexpr int32_t kKeyActive = 2;
constexpr int32_t kKeyActivated = 5;
constexpr int16_t kRDHCardProcedure = 11;
constexpr int16_t kRDHFileProcedure = 10;
constexpr int32_t kUnchangeableCardType = 5;
constexpr int32_t kCodeIniBriefNoetig = 3310;
constexpr int32_t kCodeIniBriefNichtNoetig = 3320;
// Profile versions of FinTS 3.0 whose first keys the bank checks by an INI letter.
constexpr std::array<int32_t, 6> kIniBriefProfile = {1, 2, 5, 8, 9, 10};

bool HasCode(const CHBCIAntwortNachricht* answer, int32_t code)
{
    return answer != nullptr && answer->HasRueckmeldung(code);
}

// The active keys that went to the bank are thrown away; a medium that cannot
// be reached keeps them, and a failure here does not hide the first one.
void ResetSentKeys(CHBCIInternSicherheitsMedium& medium, bool both)
{
    try {
        if (!medium.IsAccessible() || !medium.IsVerified())
            return;
        if (both)
            medium.ResetKundenSignierSchluessel();
        medium.ResetKundenChiffrierSchluessel();
    } catch (const CException_AC& failure) {
        CHBCIProtokollHandler::GetInstance().LogCException(failure, "VODARUR/UHBCIKernel", __LINE__);
    }
}

bool IsOutcomeUnknownFor(const CHBCISegment& segment)
{
    const CHBCINachricht* message = segment.GetNachricht();
    return message != nullptr && HBCIIsOutcomeUnknown(*message);
}

CRefCountingPtr_AC<CHBCIAenderungPublicKey> NewSchluesselAenderung(CHBCIJob& job, int32_t hbciVersion,
                                                                  CHBCIInternSicherheitsMedium& medium, bool signatur)
{
    CRefCountingPtr_AC<CHBCISegment> segment(
        CreateSegmentForHBCIVersion(HBCIAenderungPublicKeyCode::kAenderung, hbciVersion, &job));
    CRefCountingPtr_AC<CHBCIAenderungPublicKey> hksak(dynamic_cast<CHBCIAenderungPublicKey*>(segment.Get()));
    if (hksak.Get() == nullptr)
        ThrowACMemFullError();
    hksak->fSignaturSchluesselWechsel = signatur;
    hksak->fRefCon = signatur ? CHBCIAenderungPublicKey::kRefConSignatur : CHBCIAenderungPublicKey::kRefConChiffrier;
    hksak->fSicherheitsprofil.fVerfahren.SetValue(
        medium.GetVerfahrenText(kKeyManagementPurpose, hbciVersion).Pascal());
    hksak->fSicherheitsprofil.fVersion.SetValue(medium.GetVerfahrenVersion(kKeyManagementPurpose, hbciVersion));
    if (signatur)
        hksak->SetSchluessel(medium.GetNeuerKundenSignierSchluesselName(),
                             medium.GetNeuerKundenSignierSchluesselWithModus(kKeyManagementPurpose, hbciVersion));
    else
        hksak->SetSchluessel(medium.GetNeuerKundenChiffrierSchluesselName(),
                             medium.GetNeuerKundenChiffrierSchluesselWithModus(kKeyManagementPurpose, hbciVersion));
    job.AddAuftragsSegment(hksak.Get());
    return hksak;
}

// A key change the bank refused drops the new key; one whose answer was
// never read keeps it, since the bank may be using it already.
int32_t ChangeFailed(CHBCIJob& job, const CHBCISegment& hksak, CHBCIInternSicherheitsMedium& medium, bool signatur)
{
    if (!IsOutcomeUnknownFor(hksak)) {
        if (signatur)
            medium.ResetNeuerKundenSignierSchluessel();
        else
            medium.ResetNeuerKundenChiffrierSchluessel();
    }
    return JobFailure(job);
}

} // namespace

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

HBCIIniBriefEntscheidung HBCIDecideIniBrief(int32_t hbciVersion, int16_t procedure, int32_t profileVersion,
                                           bool encryptionOnly, const HBCIErstSchluesselAntwort& antwort)
{
    HBCIIniBriefEntscheidung decision;
    if (hbciVersion >= 300 && procedure != kRDHCardProcedure) {
        decision.noetig = std::find(kIniBriefProfile.begin(), kIniBriefProfile.end(), profileVersion) !=
                          kIniBriefProfile.end();
        if (antwort.has3320)
            decision.noetig = false;
        if (antwort.has3310)
            decision.noetig = true;
        decision.schluesselAenderungAbschliessen = !decision.noetig;
        return decision;
    }
    if (encryptionOnly) {
        decision.noetig = false;
        return decision;
    }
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
    const int32_t state = message.GetState();
    return state == HBCINachrichtState::kWriteBroken || state == HBCINachrichtState::kWritten ||
           state == HBCINachrichtState::kReading;
}

int32_t HBCISendUserKeys(int32_t hbciVersion, int32_t countryCode, const unsigned char* bankCode,
                         const unsigned char* userID, const unsigned char* kundenID, int16_t procedure,
                         const unsigned char* bankAddress, bool encryptionOnly, bool* iniLetterNeeded)
{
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
            medium->GetNeuerKundenSignierSchluesselName();
            medium->GetNeuerKundenChiffrierSchluesselName();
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
            medium->ResetKundenSystemID();
            const OwnRun run;
            auto* job = new CHBCIErstschluesselSendungJob(hbciVersion, address);
            AddJobToList(gKernelState->createdJobs, job);
            CheckHookResult(RunOwnJob(job, zugang, kunde, true));
            const auto* init = dynamic_cast<const CHBCIKundenErstSchluesselNachricht*>(job->GetDialogInitNachricht());
            outcomeUnknown = init != nullptr && HBCIIsOutcomeUnknown(*init);
            if (job->GetErrorCode() != 0)
                ThrowACError(job->GetErrorCode());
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
        if (procedure == kRDHCardProcedure)
            if (auto* card = dynamic_cast<CHBCIRDHCardType*>(medium.Get());
                card != nullptr && card->GetCardType() == kUnchangeableCardType)
                ThrowACError(HBCIMediumErr::kProcedureNotAllowed);
        CHBCIJob* job = NewAuftragsJobInList(gKernelState->createdJobs, hbciVersion, address);
        CheckHookResult(QueueOwnJob(job, zugang, kunde, true));
        CRefCountingPtr_AC<CHBCIAenderungPublicKey> signatur;
        CRefCountingPtr_AC<CHBCIAenderungPublicKey> chiffrier;
        if (changeSignatureKey)
            signatur = NewSchluesselAenderung(*job, hbciVersion, *medium, true);
        else
            medium->ResetNeuerKundenSignierSchluessel();
        if (changeEncryptionKey)
            chiffrier = NewSchluesselAenderung(*job, hbciVersion, *medium, false);
        else
            medium->ResetNeuerKundenChiffrierSchluessel();
        CheckHookResult(HBCIKernelExecute(1));
        auto testKeys = [&] {
            return HBCITestUserKeys(hbciVersion, countryCode, zugang.bankCode, zugang.userID, kunde, procedure,
                                    address);
        };
        int32_t result = 0;
        if (signatur.Get() != nullptr) {
            const int32_t status = signatur->GetExecutionStatus();
            if (status == HBCIExecutionStatus::kOpen)
                return testKeys();
            if (status == HBCIExecutionStatus::kFailed)
                result = ChangeFailed(*job, *signatur, *medium, true);
            if (chiffrier.Get() != nullptr && chiffrier->GetExecutionStatus() == HBCIExecutionStatus::kFailed)
                result = ChangeFailed(*job, *chiffrier, *medium, false);
            return result;
        }
        if (chiffrier.Get() != nullptr) {
            const int32_t status = chiffrier->GetExecutionStatus();
            if (status == HBCIExecutionStatus::kOpen)
                return testKeys();
            if (status == HBCIExecutionStatus::kFailed)
                result = ChangeFailed(*job, *chiffrier, *medium, false);
        }
        return result;
    });
}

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
    if (replacing && !standIn && (procedure == kRDHCardProcedure || IsSECCOSProcedure(procedure))) {
        if (auto* registry = CHBCIInternSicherheitsMedienList::GetInstance())
            registry->RemoveSicherheitsMedium(*medium);
        zugang.procedure = kRDHFileProcedure;
        medium = MediumOf(zugang, hbciVersion);
    }
    const bool replacedKeyFile = replacing && !standIn && IsRDHFileProcedure(zugang.procedure);
    // The replaced key file leaves the registry at the end, whatever happens.
    struct RemoveAtEnd {
        CHBCIInternSicherheitsMedium* medium;
        ~RemoveAtEnd()
        {
            if (medium != nullptr)
                if (auto* registry = CHBCIInternSicherheitsMedienList::GetInstance())
                    registry->RemoveSicherheitsMedium(*medium);
        }
    } removeAtEnd{replacedKeyFile ? medium.Get() : nullptr};
    if (replacedKeyFile) {
        if (gKeyFileHooks.setWritesSuppressed != nullptr)
            CheckHookResult(gKeyFileHooks.setWritesSuppressed(*medium, true));
        if (const int32_t keys = HBCIRequestBankKeys(hbciVersion, countryCode, bankCode, userID, kundenID,
                                                     zugang.procedure, bankAddress);
            keys != 0)
            return keys;
        OwnRun::ResetOrThrow();
    }
    auto* job = new CHBCISchluesselSperreJob(hbciVersion, bankAddress, replacing);
    AddJobToList(list, job);
    CheckHookResult(QueueOwnJob(job, zugang, kundenID, true));
    CHBCIInternSicherheitsMedium& naming = namingMedium != nullptr ? *namingMedium : *medium;
    CRefCountingPtr_AC<CHBCISegment> segment(
        CreateSegmentForHBCIVersion(HBCISchluesselSperreCode::kSperrung, hbciVersion, job));
    CRefCountingPtr_AC<CHBCISchluesselSperrung> hkssp(dynamic_cast<CHBCISchluesselSperrung*>(segment.Get()));
    if (hkssp.Get() == nullptr)
        ThrowACMemFullError();
    CHBCISchluesselName name(nullptr, HBCISyntax::kTypeGroupAsElement, 0);
    if (replacing)
        name.SetSchluesselName(countryCode, bankCode.AsStr255().Pascal(), userID.Pascal(), 'S', kMissingKeyNumber,
                               kMissingKeyNumber);
    else
        name.SetSchluesselName(naming.GetKundenSignierSchluesselName());
    const char* reason = HBCISperrgrundForArt(kind);
    hkssp->SetSperre(naming.GetVerfahrenText(kKeyLockPurpose, hbciVersion),
                     naming.GetVerfahrenVersion(kKeyLockPurpose, hbciVersion), name, reason != nullptr ? reason : "",
                     date != kNullDMYLong ? std::optional<DMYLong>(DMYLong(date)) : std::nullopt,
                     time != kNullTimeLong ? std::optional<TimeLong>(TimeLong(time)) : std::nullopt);
    job->AddAuftragsSegment(hkssp.Get());
    CheckHookResult(HBCIKernelExecute(1));
    if (hkssp->GetExecutionStatus() != HBCIExecutionStatus::kExecuted)
        return JobFailure(*job);
    naming.ResetKundenSignierSchluessel();
    naming.ResetKundenChiffrierSchluessel();
    return 0;
}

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
