/*
 * Connects the program with the banking kernel: locates the kernel's folders, opens and closes its
 * session, and answers its requests. InitUHBCI has to come first, as it creates the output handler
 * and fills the folders that OpenUHBCISession passes on. During a session the kernel calls
 * KernelCallback, which dispatches a record by its kind to the current handler, writes the answer
 * into the same record and translates the result into a kernel code. Statement objects send their
 * questions the same way. The rest supplies the kernel's composition with hooks and wraps its
 * reader, message and parameter calls as replaceable sources.
 */
#include "UHBCI.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <system_error>

#include "CGObjectPublic.h"
#include "CHBCIInternSchluesselAliasList.h"
#include "CHBCIInternSicherheitsMedienRegistry.h"
#include "UCTreeDatabase.h"
#include "UEvtHandler.h"
#include "UFailure.h"
#include "UHBCIInternSepaAuftrag.h"
#include "UHBCICallbackTexts.h"
#include "UHBCIKernel.h"
#include "UHBCIKernelSources.h"
#include "UHBCISCReaderHandler.h"
#include "UHBCIOutputHandler.h"
#include "UHBCISepaDauerauftragLastschrift.h"
#include "UHBCIServices.h"
#include "UUPDKontoData.h"
#include "UZugangRecord.h"
#include "ZentavoKernel.h"
#include "files/SafeFile.h"
#include "resources/ResourceManager.h"

// True from the creation of the handler until a later step fails. Once a start or an open has
// cleared it, OpenUHBCISession refuses without another alert until InitUHBCIWith runs again.
bool gHBCIReady = false;

namespace {

// First and last code of the range that HostErrorToHBCIError takes for kernel codes and passes on
// unchanged; both ends belong to it.
constexpr int32_t kFirstKernelCode = -32766;
constexpr int32_t kLastKernelCode = -32500;
// Compared with a code that HBCIKernelMapError has already mapped, whereas kKernelFileNameTooLong
// is a code still to be mapped.
constexpr int32_t kKernelOutdated = 1010;
// The kernel's "file name too long".
constexpr int32_t kKernelFileNameTooLong = 704;
constexpr int16_t kKernelMessageList = 130;
constexpr const char* kProductName = "Zentavo";
// The earlier versions whose kernel data an update takes over, newest first.
constexpr const char* kEarlierVersionFolders[] = {"Zentavo 8", "Zentavo 7", "Zentavo 6"};

// Filled by InitUHBCIWith. An empty data or shared folder means that it was not found, and the
// session then does not open.
HBCIKernelFolders gFolders;
// The first three characters of the program version, as told to the kernel: "9.1.4" becomes "9.1".
std::string gProductVersion;
std::string gProgramVersion;
bool gSessionOpen = false;
// Counts the requests now being answered; it exceeds 1 when a handler causes another request while
// it serves one.
int32_t gCallbackDepth = 0;

// The collective order of the status report being handed on; the record
// holds it for the call only.
struct ReportedCollective {
    int32_t orderID = 0;
    void* order = nullptr;
};
// Empty outside a status report. The scope class below sets it, and ReportedCollectiveOrder reads
// it.
ReportedCollective gReportedCollective;

// Keeps the report's collective order for the handler's call and puts back
// the one of an enclosing report afterwards.
class ReportedCollectiveScope {
public:
    explicit ReportedCollectiveScope(const HBCICallbackReportStatusArgs& report)
        : fPrevious(gReportedCollective)
    {
        // The order pointer is taken over only when the report is marked as collective, so a
        // single order yields null later, whatever its pointer field holds.
        gReportedCollective = {report.orderID, report.collective != 0 ? report.collectiveOrder : nullptr};
    }
    ~ReportedCollectiveScope() { gReportedCollective = fPrevious; }
    // A copy would put the enclosing report back a second time, possibly in the middle of another
    // report.
    ReportedCollectiveScope(const ReportedCollectiveScope&) = delete;
    ReportedCollectiveScope& operator=(const ReportedCollectiveScope&) = delete;

private:
    ReportedCollective fPrevious;
};

// Copies a file or a folder with everything in it; the files are written
// as the program writes every file.
bool CopyItem(const std::filesystem::path& from, const std::filesystem::path& to)
{
    std::error_code error;
    // A lookup that fails counts as "not a folder"; the path is then tried as a file, and opening
    // it decides.
    if (std::filesystem::is_directory(from, error)) {
        if (files::MakeFolders(to.string()) != 0)
            return false;
        // If the folder cannot be opened, the iterator is at its end at once and the loop does not
        // run; the error it left behind makes the return below false. The first item that fails
        // ends the copy, and what was copied before it stays.
        for (const auto& entry : std::filesystem::directory_iterator(from, error))
            if (!CopyItem(entry.path(), to / entry.path().filename()))
                return false;
        return !error;
    }
    std::ifstream in(from, std::ios::binary);
    if (!in)
        return false;
    // The file is held in memory as a whole, because ReplaceFile takes its contents in one piece.
    const std::string contents((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return false;
    return files::ReplaceFile(to.string(), reinterpret_cast<const unsigned char*>(contents.data()),
                              contents.size()) == 0;
}

// Right after the kernel's folder was made: takes over the data of the
// newest earlier version that has any. Problems end it without a message.
void MigrateHBCIData(const HBCIStartPlaces& places, const std::string& folderName)
{
    // Without an item name the paths below would name the data folder itself, so nothing is taken
    // over.
    const std::string itemName = res::GetString(kHBCIMigratedItemName);
    if (itemName.empty())
        return;
    for (const char* version : kEarlierVersionFolders) {
        const std::filesystem::path old = std::filesystem::path(places.productFolder) / version;
        // The forms with an error code answer false for a folder that cannot be examined, where
        // the others would throw.
        std::error_code error;
        if (!std::filesystem::is_directory(old, error))
            continue;
        const std::filesystem::path oldData = old / folderName;
        if (std::filesystem::is_directory(oldData, error)) {
            const std::filesystem::path item = oldData / itemName;
            if (std::filesystem::exists(item, error))
                CopyItem(item, std::filesystem::path(gFolders.dataFolder) / itemName);
        }
        return;
    }
}

// The answers to the statement objects' callbacks go the way of every other
// request, so that the current output handler serves them.
class TBridgeGOHostCallback final : public CGOHostCallback {
public:
    // The record is zeroed and then filled with the object, its text and the consumed value.
    // KernelCallback returns nothing, so both the result and the changed value are read back from
    // the record.
    int32_t GOObjectCallback(tGOHandle handle, const CStr255_AC& text, int32_t& consumed) override
    {
        HBCICallbackRecord record{};
        record.kind = kHBCICallbackGOObjectCallback;
        record.goObject.object = reinterpret_cast<void*>(handle);
        // The record points into this local copy, which lives until KernelCallback has returned.
        // Whatever a handler writes there does not reach the caller's text.
        CStr255_AC copy = text;
        record.goObject.text = copy.Pascal();
        record.goObject.value = static_cast<int16_t>(consumed);
        KernelCallback(&record);
        consumed = record.goObject.value;
        return record.result;
    }
    int32_t GOObjectNotify(tGOHandle handle) override
    {
        HBCICallbackRecord record{};
        record.kind = kHBCICallbackGOObjectNotify;
        record.goObject.object = reinterpret_cast<void*>(handle);
        KernelCallback(&record);
        return record.result;
    }
    int32_t GOGetMappedValue(tGOHandle handle, tGOType field, CStr255_AC& text) override
    {
        HBCICallbackRecord record{};
        record.kind = kHBCICallbackGOGetMappedValue;
        record.goMappedValue.object = reinterpret_cast<void*>(handle);
        record.goMappedValue.fieldCode = field;
        KernelCallback(&record);
        // The caller's text is replaced only on success; after a failure it keeps what it held
        // before.
        if (record.result == 0)
            text = CStr255_AC(record.goMappedValue.mapped);
        return record.result;
    }
};

// The composition keeps this object's address, so it has to outlive the kernel's use of it and is
// therefore a global.
TBridgeGOHostCallback gGOHostCallback;

// The key-alias list of the key media as one of the kernel's stored files:
// named, loaded and written with the bank and user parameter data, so that
// which key file or card belongs to an access outlives the program's run.
class TSchluesselAliasStore final : public CHBCIKernelStore {
public:
    void SetFilePath(const std::string& path) override { List().SetFilePath(path); }
    int32_t Load() override { return List().Load(); }
    bool IsChanged() const override { return List().IsChanged(); }
    int32_t Save() override { return List().Save(); }

private:
    // The store has no state of its own. It asks for the single alias list on each call, so path,
    // contents and change mark are those that the rest of the program sees.
    static CHBCIInternSchluesselAliasList& List() { return CHBCIInternSchluesselAliasList::GetInstance(); }
};

TSchluesselAliasStore gSchluesselAliasStore;

// The record's texts start with a length byte and need no closing zero; a null pointer reads as an
// empty text.
std::string RecordText(HBCICallbackText text)
{
    return text == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(text + 1), text[0]);
}

// The target needs capacity + 1 bytes, and capacity must not exceed 255, as the length goes into
// one byte. Longer texts are cut: "ABCDE" with a capacity of 3 is stored as 3, A, B, C. No closing
// zero is written.
void CopyToShort(const std::string& text, uint8_t* target, size_t capacity)
{
    const size_t length = std::min(text.size(), capacity);
    target[0] = static_cast<uint8_t>(length);
    std::memcpy(target + 1, text.data(), length);
}

// A chosen file's path goes to the kernel whole or not at all: one that
// does not fit its buffer is refused as a file name too long, which the
// kernel reports in its own words, rather than cut to name another file.
int32_t AnswerFilePath(const HBCICallbackFileArgs& file, const std::string& path)
{
    if (PutHBCIFilePath(file, path))
        return 0;
    // Mapped to a program code because KernelCallback turns every result back into a kernel code
    // before the kernel sees it.
    return HBCIKernelMapError(kKernelFileNameTooLong);
}

// The identifier key of kinds 3 to 6.
ZugangIDRecord IdentifierKey(THBCIOutputHandler& handler, const HBCICallbackRecord& record)
{
    ZugangIDRecord key;
    handler.MakeZugangKey(record.countryCode, RecordText(record.bankCode), key, RecordText(record.userID));
    return key;
}

// Unpacks the record's fields for the handler's method and puts the answers back into the same
// record. Results here are the handler's codes; the caller translates them. A new kind of request
// needs its own case, since an unknown one is answered with -1.
int32_t Dispatch(THBCIOutputHandler& handler, HBCICallbackRecord& r)
{
    switch (r.kind) {
    case kHBCICallbackGetFile: {
        std::string path;
        const int32_t result = handler.GetFile(RecordText(r.bankCode), RecordText(r.userID), path, r.file.purpose,
                                               r.file.option);
        // A path is written only after success, so a cancelled or failed choice leaves the
        // kernel's buffer alone.
        if (result == 0)
            return AnswerFilePath(r.file, path);
        return result;
    }
    case kHBCICallbackPutFile: {
        std::string path;
        bool replacing = false;
        const int32_t result = handler.PutFile(
            RecordText(r.bankCode), RecordText(r.userID), r.file.proposal != nullptr ? r.file.proposal : "", path,
            r.file.overwriteAllowed != 0, replacing, r.file.purpose,
            r.file.proposedFolder != nullptr ? r.file.proposedFolder : "", r.file.option);
        // Set whatever the result is; it stays 0 unless the handler reported that a file is being
        // replaced.
        r.file.fileExists = replacing ? 1 : 0;
        if (result == 0)
            return AnswerFilePath(r.file, path);
        return result;
    }
    case kHBCICallbackGetSignaturID: {
        ZugangIDRecord key = IdentifierKey(handler, r);
        key.SetKundenSystemID(RecordText(r.signaturID.kundenID));
        const int32_t result = handler.GetSignaturID(key);
        // Copied back even when the handler reports a failure, so the kernel has to go by the
        // result and not by the text.
        CopyToShort(key.SignaturID(), r.signaturID.signaturID, zugangidsatz::kSignaturIDWidth);
        return result;
    }
    case kHBCICallbackSetSignaturID: {
        ZugangIDRecord key = IdentifierKey(handler, r);
        key.SetKundenSystemID(RecordText(r.signaturID.kundenID));
        key.SetSignaturID(RecordText(r.signaturID.signaturID));
        return handler.SetSignaturID(key);
    }
    case kHBCICallbackGetKundenSystemID: {
        ZugangIDRecord key = IdentifierKey(handler, r);
        const int32_t result = handler.GetKundenSystemID(key);
        CopyToShort(key.KundenSystemID(), r.kundenSystemID.kundenSystemID, zugangidsatz::kTextWidth);
        return result;
    }
    case kHBCICallbackSetKundenSystemID: {
        ZugangIDRecord key = IdentifierKey(handler, r);
        key.SetKundenSystemID(RecordText(r.kundenSystemID.kundenSystemID));
        key.SetSignaturID("");
        return handler.SetKundenSystemID(key);
    }
    case kHBCICallbackGetText: return handler.GetText(r);
    case kHBCICallbackGetSecureText: return handler.GetSecureText(r);
    case kHBCICallbackGetChipCard: return handler.GetChipCard(r);
    case kHBCICallbackRueckmeldung: return handler.Rueckmeldung(r);
    case kHBCICallbackMessage: return handler.Message(r);
    case kHBCICallbackAlert: return handler.Alert(r);
    case kHBCICallbackGetReferenzNummer: return handler.GetReferenzNummer(r);
    case kHBCICallbackVerifyIniHash: return handler.VerifyIniHash(r);
    case kHBCICallbackPrintIniHash: return handler.PrintIniHash(r);
    case kHBCICallbackReportStatus: {
        // Lives until the handler has returned, which is the span in which ReportedCollectiveOrder
        // can answer.
        const ReportedCollectiveScope reported(r.reportStatus);
        return handler.ReportStatus(r.reportStatus.orderID, r.reportStatus.status, r.reportStatus.collective != 0,
                                    r.reportStatus.text);
    }
    case kHBCICallbackConvertCurrency:
        // Answered without the handler, and reported as a success in every case.
        r.convertCurrency.converted = ConvertCallbackCurrency(RecordText(r.convertCurrency.sourceCurrency),
                                                              RecordText(r.convertCurrency.targetCurrency),
                                                              r.convertCurrency.amount);
        return 0;
    case kHBCICallbackBankMessage: return handler.BankMessage(r);
    case kHBCICallbackBeginExecution: return handler.BeginExecution();
    case kHBCICallbackEndExecution: return handler.EndExecution();
    case kHBCICallbackGetSystemInfo: return handler.GetSystemInfo(r);
    case kHBCICallbackVerifyClass2: return handler.VerifyClass2(r);
    case kHBCICallbackClass2Begin: return handler.Class2Begin(r);
    case kHBCICallbackDeleteSavedSecureText: return handler.DeleteSavedSecureText(r);
    case kHBCICallbackUpdateSavedSecureText: return handler.UpdateSavedSecureText(r);
    case kHBCICallbackGet2SchrittTANVerfahren: return handler.Get2SchrittTANVerfahren(r);
    case kHBCICallbackGetTAN: return handler.GetTAN(r);
    case kHBCICallbackGetTANWithATC: return handler.GetTANWithATC(r);
    case kHBCICallbackShowHHD: return handler.ShowHHDChallenge(r);
    case kHBCICallbackAskClientToAcceptReceipt: return handler.AskClientToAcceptReceipt(r);
    case kHBCICallbackGOObjectCallback: return handler.GOObjectCallback(r);
    case kHBCICallbackGOObjectNotify: return handler.GOObjectNotify(r);
    case kHBCICallbackGOGetMappedValue: return handler.GOGetMappedValue(r);
    case kHBCICallbackGetTANIndex: return handler.GetTANIndex(r);
    case kHBCICallbackInsertSavedSecureText: return handler.InsertSavedSecureText(r);
    case kHBCICallbackGetSavedSecureText: return handler.GetSavedSecureText(r);
    case kHBCICallbackGet2SchrittBezeichnungenTANMedium: return handler.Get2SchrittBezeichnungenTANMedium(r);
    case kHBCICallbackAlertUserShouldEjectMedium: return handler.AlertUserShouldEjectMedium(r);
    case kHBCICallbackGetSMSAbbuchungsKonto: return handler.GetSMSAbbuchungsKonto(r);
    case kHBCICallbackCheckCancel:
        // AfterCallback runs before the question here, so its effects are in place when
        // CheckCancel is asked. KernelCallback leaves it out afterwards for this kind.
        handler.AfterCallback();
        r.checkCancel.cancel = handler.CheckCancel() ? 1 : 0;
        return 0;
    case kHBCICallbackGetInternationaleKontoverbindung: return handler.GetInternationaleKontoverbindung(r);
    case kHBCICallbackUPDsChanged: return handler.UPDsChanged(r);
    case kHBCICallbackShowCertificateTrustPanel: return handler.ShowCertificateTrustPanel(r);
    case kHBCICallbackGetInternetPassword: return handler.GetInternetPassword(r);
    case kHBCICallbackClass2Feedback: return handler.Class2Feedback(r);
    case kHBCICallbackInternetAddressChanged: return handler.InternetAddressChanged(r);
    case kHBCICallbackZugangChanged: return handler.ZugangChanged(r);
    case kHBCICallbackHTTPSRequestFeedback: return handler.HTTPSRequestFeedback(r);
    default: return -1;
    }
}

} // namespace

const HBCIKernelFolders& GetHBCIKernelFolders()
{
    return gFolders;
}

HBCIStartPlaces StandardHBCIStartPlaces(std::string programVersion)
{
    HBCIStartPlaces places;
    places.productFolder = files::DataFolder();
    places.versionFolder = VersionedFolderPath();
    std::error_code error;
    // The link names the running program. A program at /opt/app/bin/zentavo gives
    // /opt/app/bin/SharedSupport as the installed folder; if the link cannot be read, that folder
    // stays empty.
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        places.installedFolder = (program.parent_path() / "SharedSupport").string();
    }
    places.retrievalProtocolFolder = (std::filesystem::path(places.productFolder) / "Protokolle").string();
    places.programVersion = std::move(programVersion);
    return places;
}

const std::string& HBCIProgramVersion()
{
    return gProgramVersion;
}

// Alert 0 stands for a failure without a message of its own: the error code is shown with the
// general kernel message. Other numbers name an alert that receives the folder and the code as
// texts.
void ShowHBCIStartAlert(int16_t alert, const std::string& folder, int32_t error)
{
    if (alert == 0) {
        ErrorAlert(error, MakeMessageNumber(1, kKernelMessageList));
        return;
    }
    ShowAlertWithStrings(alert, nullptr, folder, std::to_string(error), "", "");
}

void InitUHBCI(std::string programVersion)
{
    InitUHBCIWith(StandardHBCIStartPlaces(std::move(programVersion)));
}

// The order of the steps matters: the handler must exist before the kernel can ask anything, and
// the data folder must be known before earlier data is copied into it. Each failure is shown
// through the given alert and leaves gHBCIReady false; none is thrown to the caller. The kernel
// itself is not opened here.
void InitUHBCIWith(const HBCIStartPlaces& places, const HBCIStartAlert& alert)
{
    gFolders = HBCIKernelFolders{};
    gSessionOpen = false;
    gProgramVersion = places.programVersion;
    try {
        InitBridgeViewClasses();
        // A handler that is already there is kept, so one installed beforehand or left from an
        // earlier start stays in use.
        if (gHBCIOutputHandler == nullptr) {
            auto* handler =
                static_cast<THBCIOutputHandler*>(NewObjectOfClass(&THBCIOutputHandler::ClassRef()));
            FailNil(handler);
            handler->InitHBCIOutputHandler();
            gHBCIOutputHandler = handler;
        }
        MakeSCReaderPopupHandler();
        // Set before the folders are looked for; each failing step below has to take it back.
        gHBCIReady = true;

        const std::string folderName = res::GetString(kHBCIFolderName);
        bool created = false, notWritable = false, alias = false;
        int16_t error = FindFolderIn(places.versionFolder, folderName, true, true, created, notWritable, alias,
                                     gFolders.dataFolder);
        // When a folder is both not writable and an alias, the message about writing wins. The
        // path is cleared as well, so that a half-found folder is not used.
        if (error != 0) {
            gHBCIReady = false;
            gFolders.dataFolder.clear();
            alert(notWritable ? kAlertHBCIFolderNotWritable
                              : alias ? kAlertHBCIFolderWasAlias : kAlertHBCIFolderFailed,
                  folderName, error);
            return;
        }
        // Only a folder made just now is filled, so an update does not write over data this
        // version already has.
        if (created)
            MigrateHBCIData(places, folderName);

        // This folder comes with the installation and is only located; a missing one ends the
        // start.
        error = LocateInstalledFolder(places.installedFolder, folderName, gFolders.sharedFolder);
        if (error != 0) {
            gHBCIReady = false;
            gFolders.sharedFolder.clear();
            alert(kAlertHBCISharedFolderMissing, folderName, error);
            return;
        }

        // The protocol folder is optional. If it is not found, the kernel gets the retrieval
        // protocol folder with the protocol switched off, and the start goes on.
        std::string protocol;
        if (FindFolderIn(places.versionFolder, res::GetString(kHBCIProtocolFolderName), false, true, created,
                         notWritable, alias, protocol) == 0) {
            gFolders.protocolFolder = protocol;
            gFolders.protocolOn = true;
        } else {
            gFolders.protocolFolder = places.retrievalProtocolFolder;
            gFolders.protocolOn = false;
        }
        // A version of fewer than three characters is taken whole.
        gProductVersion = places.programVersion.substr(0, 3);
    } catch (...) {
        // Reached by anything thrown above, including a failed creation of the handler. It becomes
        // the general alert with its error code.
        gHBCIReady = false;
        const TMAException failure = CaughtFailure(std::current_exception());
        alert(0, {}, failure.error);
    }
}

// Can be called repeatedly: an open session answers 0 at once. Otherwise the result is -1 when the
// start did not succeed, or the mapped code of the failure.
int32_t OpenUHBCISession(const HBCIStartAlert& alert)
{
    if (gSessionOpen)
        return 0;
    // No alert here, because InitUHBCIWith has already shown one for a failed start.
    if (!gHBCIReady || gFolders.dataFolder.empty() || gFolders.sharedFolder.empty())
        return -1;
    // The kernel takes its folders as paths of at most 1023 bytes; a
    // longer one is refused here, as a path that does not fit, before the
    // kernel sees any of them.
    for (const std::string* folder : {&gFolders.dataFolder, &gFolders.sharedFolder, &gFolders.protocolFolder})
        if (folder->size() >= kHBCIFilePathBufferSize) {
            // Cleared so that the next attempt returns -1 quietly instead of showing the same
            // alert again.
            gHBCIReady = false;
            const int32_t code = HBCIKernelMapError(kKernelFileNameTooLong);
            alert(0, {}, code);
            return code;
        }
    // The kernel takes these two as length-prefixed strings and the folders as zero-terminated
    // ones.
    CStr255_AC product(kProductName);
    CStr255_AC version{std::string_view(gProductVersion)};
    const int32_t code = HBCIKernelMapError(HBCIKernelOpen(&KernelCallback, product.Pascal(), version.Pascal(),
                                                           gFolders.dataFolder.c_str(),
                                                           gFolders.sharedFolder.c_str(), nullptr,
                                                           gFolders.protocolFolder.c_str(), gFolders.protocolOn));
    if (code != 0) {
        gHBCIReady = false;
        // An outdated kernel has an alert of its own; the other codes go through the general one.
        alert(code == kKernelOutdated ? kAlertHBCIKernelOutdated : int16_t{0}, {}, code);
        return code;
    }
    gSessionOpen = true;
    return 0;
}

// Spares the kernel's start for a database that holds no bank access. The result of the opening is
// dropped, since OpenUHBCISession shows its failures itself.
void OpenUHBCISessionForDatabase()
{
    if (gSessionOpen || !gHBCIReady || gCurrentDatabase == nullptr)
        return;
    try {
        if (gCurrentDatabase->RecordCount(kZugangFile) == 0)
            return;
    } catch (...) {
        // A database without the file has no bank accesses either.
        CaughtFailure(std::current_exception());
        return;
    }
    OpenUHBCISession();
}

bool IsUHBCISessionOpen()
{
    return gSessionOpen;
}

// The session is closed before the handler is freed, so requests that the kernel makes while
// closing still find a handler. A second call finds nothing open and no handler to free.
void CloseUHBCI()
{
    if (gSessionOpen)
        HBCIKernelClose();
    gSessionOpen = false;
    if (gHBCIOutputHandler != nullptr) {
        gHBCIOutputHandler->Free();
        gHBCIOutputHandler = nullptr;
    }
    FreeSCReaderPopupHandler();
}

// Expects the kernel's own code and maps it here; a code that is already mapped must not be passed
// in. A result of 0 returns normally.
void FailHBCIError(int32_t result)
{
    if (result != 0)
        FailOSErr(HBCIKernelMapError(result));
}

// Kernel codes can come back from a handler unchanged: -32600 lies in the range and is passed on.
// Anything outside it, 0 included, goes through HBCIKernelUnmapError.
int32_t HostErrorToHBCIError(int32_t code)
{
    if (code >= kFirstKernelCode && code <= kLastKernelCode)
        return code;
    return HBCIKernelUnmapError(code);
}

// The kernel's single way into the program. A null record is ignored; otherwise the result is set
// on every path, and both depth counters return to their former values.
void KernelCallback(HBCICallbackRecord* record)
{
    if (record == nullptr)
        return;
    // The framework treats the request like a nested event.
    ++gCallbackDepth;
    ++gEventLoopDepth;
    // Stays -1 when no handler exists, as after CloseUHBCI.
    int32_t result = -1;
    try {
        if (gHBCIOutputHandler != nullptr) {
            result = Dispatch(*gHBCIOutputHandler, *record);
            // CheckCancel has already had its AfterCallback in Dispatch. EndExecution goes without
            // one.
            if (record->kind != kHBCICallbackEndExecution && record->kind != kHBCICallbackCheckCancel)
                gHBCIOutputHandler->AfterCallback();
        }
    } catch (...) {
        // Exceptions must not pass through the kernel's frames, so they end here and travel on as
        // an error code.
        result = CaughtFailure(std::current_exception()).error;
    }
    record->result = HostErrorToHBCIError(result);
    --gEventLoopDepth;
    --gCallbackDepth;
}

int32_t KernelCallbackDepth()
{
    return gCallbackDepth;
}

// Meant for code that runs inside the handler's ReportStatus. The order number must match too, so
// a question about another order gets null instead of the wrong object. The pointer must not be
// kept beyond that call.
CHBCISammlerAuftrag* ReportedCollectiveOrder(int32_t orderID)
{
    if (gReportedCollective.order == nullptr || gReportedCollective.orderID != orderID)
        return nullptr;
    return static_cast<CHBCISammlerAuftrag*>(gReportedCollective.order);
}

// Enters addresses of functions and global objects into the composition, so nothing here needs to
// be freed. Opening a session passes KernelCallback to the kernel as well, and both ways lead to
// the same handler.
void AddZentavoBridgeKernelHooks(ZentavoKernelComposition& composition)
{
    composition.hbci.hostProcedure = &KernelCallback;
    AddMediaKernelHooks(composition.hbci);
    composition.statements.hostCallback = &gGOHostCallback;
    composition.kernel.schluesselAliasStore = &gSchluesselAliasStore;
    // Texts the account information sends in SEPA orders keep only the
    // characters SEPA allows.
    composition.accountInfo.sepaTextFilter = &MakeSepaText;
}

namespace {

// Makes no check for null, unlike RecordText: its callers pass their own buffers or a list they
// have tested.
std::string ReaderShortText(const unsigned char* text)
{
    return std::string(reinterpret_cast<const char*>(text + 1), text[0]);
}

} // namespace

// The reader entries of the kernel, their codes mapped.
SCReaderSource KernelSCReaderSource()
{
    SCReaderSource source;
    source.refresh = [] { return HBCIKernelMapError(HBCIReaderRefresh()); };
    source.list = [](int16_t typeBit, std::vector<std::string>& names) {
        // Emptied first, so a failed call leaves no names of an earlier one.
        names.clear();
        int16_t count = 0;
        const unsigned char* list = nullptr;
        const int32_t result = HBCIReaderGetList(typeBit, &count, &list);
        // The names lie one after another in slots of fixed size, so name i starts at i times
        // kHBCICallbackInlineTextSize, however short the names before it are.
        if (result == 0 && list != nullptr)
            for (int16_t i = 0; i < count; ++i)
                names.push_back(ReaderShortText(list + size_t(i) * kHBCICallbackInlineTextSize));
        return HBCIKernelMapError(result);
    };
    source.choose = [](int16_t mediumCode, std::string& name) {
        // The buffer carries the name in and the kernel's name out; the caller's name changes only
        // on success.
        uint8_t buffer[kHBCICallbackInlineTextSize];
        SetInlineText(buffer, name);
        const int32_t result = HBCIReaderChoose(mediumCode, buffer);
        if (result == 0)
            name = ReaderShortText(buffer);
        return HBCIKernelMapError(result);
    };
    source.plainName = [](std::string& name) {
        uint8_t buffer[kHBCICallbackInlineTextSize];
        SetInlineText(buffer, name);
        const int32_t result = HBCIReaderNormalizeName(buffer);
        if (result == 0)
            name = ReaderShortText(buffer);
        return HBCIKernelMapError(result);
    };
    source.poll = [](bool& changed, std::string& errorText) {
        // Both answers start out empty and are handed on whatever the result is, so a failed poll
        // can still deliver its error text.
        uint8_t flag = 0;
        uint8_t text[kHBCICallbackInlineTextSize] = {};
        const int32_t result = HBCIReaderPoll(&flag, text);
        changed = flag != 0;
        errorText = ReaderShortText(text);
        return HBCIKernelMapError(result);
    };
    return source;
}


// The message's ordering accounts: the count first (no room), then the
// records behind the ones already collected.
SMSKontoOrderSource KernelSMSKontoOrderSource()
{
    return [](void* message, std::vector<TKontoverbindungRec>& konten) -> int32_t {
        if (message == nullptr)
            return 0;
        auto* nachricht = static_cast<CHBCINachricht*>(message);
        int32_t count = 0;
        if (const int32_t result = HBCIMessageGetOrderRecords(nachricht, &count, 0, nullptr); result != 0)
            return result;
        // An empty message ends here, before a call with a buffer of no records.
        if (count <= 0)
            return 0;
        std::vector<TKontoverbindungRec> records(static_cast<size_t>(count));
        // Passed in as the room and read back as the number written. The limit keeps the copy
        // inside the buffer: with room for 3 and an answer of 2, two records are appended; an
        // answer of 5 counts as 3.
        int32_t delivered = count;
        if (const int32_t result = HBCIMessageGetOrderRecords(nachricht, &delivered, count, records.data());
            result != 0)
            return result;
        delivered = std::clamp(delivered, 0, count);
        konten.insert(konten.end(), records.begin(), records.begin() + delivered);
        return 0;
    };
}

// The account data's questions to the kernel's parameter stores; texts are
// passed as short strings of at most 255 characters.
namespace {
// Cuts the text and makes an owned copy, because a string_view need not end in a zero byte while
// the conversions below read up to one.
std::string UPDKernelText(std::string_view text) { return std::string(text.substr(0, 255)); }
} // namespace

// The two "supports" questions turn the kernel's number into yes or no, while jobByCode fills the
// caller's entry and returns a mapped code. The converted texts are temporaries that last until
// the kernel call has returned.
UPDKontoSource KernelUPDKontoSource()
{
    UPDKontoSource source;
    source.supportsJob = [](int32_t version, int32_t country, std::string_view bank, std::string_view code) {
        return HBCIBPDSupportsJob(version, country, CStr255_AC(UPDKernelText(bank).c_str()),
                                  CStr255_AC(UPDKernelText(code).c_str())) != 0;
    };
    source.jobByCode = [](int32_t version, int32_t country, std::string_view bank, std::string_view user,
                          int16_t index, std::string_view code, HBCIErlaubterVorfallRecord& entry) {
        return HBCIKernelMapError(HBCIUPDGetAccountJobByCode(version, country, CStr255_AC(UPDKernelText(bank).c_str()),
                                                             CStr255_AC(UPDKernelText(user).c_str()), index,
                                                             CStr255_AC(UPDKernelText(code).c_str()), &entry));
    };
    source.supportsDebitScheme = [](int32_t version, int32_t country, std::string_view bank, int16_t scheme) {
        return HBCIBPDSupportsSepaDauerauftragLastschriftArt(version, country, CStr255_AC(UPDKernelText(bank).c_str()),
                                                             scheme) != 0;
    };
    return source;
}
