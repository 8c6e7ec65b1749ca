#include "UHBCIKernel.h"

#include "UHBCIDialogTCP.h"
#include "UHBCIKernelInternal.h"

#include <array>
#include <memory>
#include <string>

#include "CACSPthread.h"
#include "CException_AC.h"
#include "CFile_AC.h"
#include "CHBCIBPDListElementList.h"
#include "CHBCICallback.h"
#include "CHBCIElement.h"
#include "CHBCIInternCertificateWhiteElementList.h"
#include "CHBCIInternKnownInternetAddressCenter.h"
#include "CHBCIInternKommunikationsElementList.h"
#include "CHBCIInternLandsElementList.h"
#include "CHBCIInternSicherheitsMedium.h"
#include "CHTTPSStream.h"
#include "CHBCIProtokollFileWriter.h"
#include "CHBCIProtokollHandler.h"
#include "CHBCIUser.h"
#include "HBCIKernelLayerHooks.h"
#include "HBCIKernelWiring.h"
#include "KernelEntry.h"
#include "UHBCICryptCommon.h"
#include "UHBCIText.h"
#include "files/SafeFile.h"

using namespace hbcikernel;

namespace hbcikernel {
KernelState* gKernelState = nullptr;
} // namespace hbcikernel

namespace {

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
// What the entry families share.

namespace hbcikernel {

ExecutionCallbacks::ExecutionCallbacks()
{
    CHBCICallback::GetInstance().BeginExecution();
}

ExecutionCallbacks::~ExecutionCallbacks()
{
    CHBCICallback::GetInstance().EndExecution();
}

CRefCountingPtr_AC<CHBCIInternSicherheitsMedium> MediumOf(const Zugang& zugang, int32_t hbciVersion)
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

OwnRun::OwnRun() : fScope(CHBCIProtokollHandler::GetInstance())
{
    ResetOrThrow();
}

OwnRun::~OwnRun()
{
    HBCIKernelReset(false);
}

void OwnRun::ResetOrThrow()
{
    if (const int32_t reset = HBCIKernelReset(false); reset != 0)
        ThrowACError(reset);
}

int32_t QueueOwnJob(CHBCIJob* job, const Zugang& zugang, const CStr255_AC& kundenID, OwnJobRole role)
{
    if (const int32_t added = HBCIJobAddUser(job, zugang.countryCode, zugang.bankCode, zugang.userID, kundenID,
                                             zugang.procedure, role == OwnJobRole::kSigner);
        added != 0)
        return added;
    return HBCIJobQueue(job);
}

int32_t RunOwnJob(CHBCIJob* job, const Zugang& zugang, const CStr255_AC& kundenID, OwnJobRole role)
{
    if (const int32_t queued = QueueOwnJob(job, zugang, kundenID, role); queued != 0)
        return queued;
    return HBCIKernelExecute(1);
}

} // namespace hbcikernel
