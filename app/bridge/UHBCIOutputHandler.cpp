/*
 * Answers what the HBCI kernel asks of the program during a transfer: paths of files to open or
 * save, stored identifiers of a bank access, an own account, the cancel state, and the letter with
 * the user's key data. Protocol lines go to a protocol handler that the first line creates and
 * that begin, end, idle and cancel calls then share; without one those calls do nothing.
 * InitHBCIOutputHandler has to run before the other methods, because they test the pointers it
 * clears. Results are codes, 0 for success; the methods that reach files, the identifier store or
 * the letter window catch exceptions and answer their error code, so none passes into the kernel.
 */
#include "UHBCIOutputHandler.h"
#include "UHBCIOutputStatements.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <exception>
#include <vector>

#include "UBankleitzahl.h"
#include "UEigenkonto.h"
#include "UEigenkontoKartei.h"
#include "UFailure.h"
#include "UHBCI.h"
#include "UHBCICallbackTexts.h"
#include "UKontoMessenger.h"
#include "UPrinting.h"
#include "UStaticText.h"
#include "UViewResources.h"
#include "UWindow.h"
#include "UDialog.h"
#include "UProtokollHandler.h"
#include "resources/ResourceManager.h"
#include "files/FileSpecs.h"
#include "files/Folders.h"
#include "ui/FileDialogs.h"

MA_DEFINE_CLASS(THBCIOutputHandler, TMAObject)

THBCIOutputHandler* gHBCIOutputHandler = nullptr;

namespace {

constexpr int32_t kUserCancelled = -128;
constexpr int32_t kParameterError = -50;
// Read and Rewrite of the identifier file answer this code when no record matches the key; the
// callers below take it as the signal to add a record, not as a failure.
constexpr int32_t kNoRecordFound = 100;
// The kernel's code for a bank access without an own account.
constexpr int32_t kNoKontoForZugang = -32532;

constexpr int32_t kFolderNotWritable = -44;
// The kernel's path buffers hold 1024 bytes with the terminating zero.
constexpr size_t kLongestPath = 1023;
constexpr const char* kProductFolderName = "Zentavo";

// A name the kernel or a bank gave, used as one component of a path: it
// must name something inside its folder.
bool IsPathComponent(std::string_view name)
{
    // A slash would add a level and ".." would leave the folder, while a zero byte would end the
    // path early in C file calls. A name such as "..a" passes, since only the exact dot names are
    // special.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

// Makes the folder when missing: 0, -44 when it cannot be written, else
// the file error.
int32_t PrepareProtocolFolder(const std::string& folder)
{
    // PrepareFolder demands this output, but the callers go on with the path they built
    // themselves.
    std::string resolved;
    const int error = files::PrepareFolder(folder, resolved);
    if (error == 0)
        return 0;
    // Missing permission gets its own code; other errno values are mapped by OSErrFromErrno.
    return error == EACCES ? kFolderNotWritable : files::OSErrFromErrno(error);
}



void ReplacePlaceholder(std::string& text, std::string_view placeholder, std::string_view value)
{
    ReplaceSubstring(text, placeholder, value);
}

// The prompt of an open or save dialog from string list 3102 and the file
// kinds of list 3106.
std::string FilePrompt(int16_t item, std::string_view bankCode, std::string_view userID, int16_t fileKind)
{
    // The user id goes into "^0" and the bank code into "^1". With fileKind 0 no kind is looked up
    // and a "^2" in the text would stay, so callers pass 0 for prompts that name no kind of file.
    std::string prompt = res::GetIndString(kHBCIFilePrompts, item);
    ReplacePlaceholder(prompt, "^0", userID);
    ReplacePlaceholder(prompt, "^1", bankCode);
    if (fileKind > 0)
        ReplacePlaceholder(prompt, "^2", res::GetIndString(kHBCIFileKinds, fileKind));
    return prompt;
}

} // namespace

void THBCIOutputHandler::Free()
{
    // The members are released before the inherited Free, which has to come last because nothing
    // of the object may be touched after it.
    CloseReaderWindow();
    FreeUPDChangeRecord();
    FreeZugangChangeRecord();
    if (fProtokollHandler != nullptr) {
        fProtokollHandler->Free();
        fProtokollHandler = nullptr;
    }
    TMAObject::Free();
}

void THBCIOutputHandler::InitHBCIOutputHandler()
{
    // The pointers are cleared before Initialize, so that Free and the null tests in the other
    // methods work even if nothing is created later.
    fProtokollHandler = nullptr;
    fAlwaysAskVerfahren = false;
    fAlwaysAskMedium = false;
    fSynchronizing = false;
    fReaderWindow = nullptr;
    fUPDChange = nullptr;
    fZugangChange = nullptr;
    Initialize();
}

void THBCIOutputHandler::AfterCallback()
{
    if (fProtokollHandler != nullptr)
        fProtokollHandler->Idle();
}

void THBCIOutputHandler::CreateProtokollHandler()
{
    // The field is set only after InitProtokollHandler has returned, so a failure there leaves it
    // null and the next line tries again. An existing handler is kept, and its transfer dialog is
    // opened on every call.
    if (fProtokollHandler == nullptr) {
        auto* handler = static_cast<THBCIProtokollHandler*>(NewObjectOfClass(&THBCIProtokollHandler::ClassRef()));
        FailNil(handler);
        handler->InitProtokollHandler();
        fProtokollHandler = handler;
    }
    fProtokollHandler->OpenTransferDialog();
}

void THBCIOutputHandler::SetProtokollHandler(THBCIProtokollHandler* handler, bool freeOld)
{
    // Passing the handler already in use must not free it, as the field would then point to a dead
    // object. With freeOld false the old handler is left to the caller. Null is allowed: the next
    // protocol line then creates a new handler.
    if (freeOld && fProtokollHandler != nullptr && fProtokollHandler != handler)
        fProtokollHandler->Free();
    fProtokollHandler = handler;
}

THBCIProtokollHandler* THBCIOutputHandler::GetProtokollHandler()
{
    return fProtokollHandler;
}

void THBCIOutputHandler::ProtokollFlush()
{
    if (fProtokollHandler != nullptr)
        fProtokollHandler->FinishTransfer();
}

int32_t THBCIOutputHandler::GetZugangFromRequest(std::string_view bankCode)
{
    // A bank code that cannot be parsed gives 0, so callers cannot tell it from a real 0.
    BLZ code = 0;
    return ParseBLZ(bankCode, code, true) ? code : 0;
}

void THBCIOutputHandler::ProtokollAddLine(THBCIProtokollItem* item)
{
    // A handler without a view is not replaced: CreateProtokollHandler then only opens its
    // transfer dialog again before the line is added.
    if (fProtokollHandler == nullptr || fProtokollHandler->GetProtokollView() == nullptr)
        CreateProtokollHandler();
    fProtokollHandler->AddLine(item);
}

bool THBCIOutputHandler::CheckCancel()
{
    return fProtokollHandler != nullptr && fProtokollHandler->IsCancelRequested();
}

void THBCIOutputHandler::FormatMessageText(int32_t error, std::string& text)
{
    // The text is built in two layers: FormatErrorText joins message and recovery advice, and the
    // result replaces "^0" of the outer string.
    std::string errorText;
    FormatErrorText(error, errorText);
    text = res::GetIndString(kHBCIMessageTexts, 1);
    ReplacePlaceholder(text, "^0", errorText);
}

void THBCIOutputHandler::FormatErrorText(int32_t error, std::string& text)
{
    std::string message, recovery;
    GetErrorText(error, 128, message, true);
    GetErrorText(error, 129, recovery, false);
    // The placeholders of this string start at "^1", so "^0" stays free for the outer text of
    // FormatMessageText.
    text = res::GetIndString(kHBCIMessageTexts, 184);
    ReplacePlaceholder(text, "^1", message);
    ReplacePlaceholder(text, "^2", recovery);
}

int32_t THBCIOutputHandler::BeginExecution()
{
    // Without this reset, a cancel requested in an earlier execution would still be reported by
    // CheckCancel and stop the new one.
    if (fProtokollHandler != nullptr)
        fProtokollHandler->ResetCancel();
    return 0;
}

int32_t THBCIOutputHandler::EndExecution()
{
    ProtokollFlush();
    return 0;
}

// Looks for the first own account whose bank code and user id both match. The outputs are nulled
// first, so they are null on failure. On success the caller owns a reference to the account and,
// if there is one, to the user, and must release both. The user is the current user of the
// neighbours, not one derived from the account, and can be null although the result is 0.
int32_t THBCIOutputHandler::FindKontoForZugang(int32_t bankCode, std::string_view userID, TEntity*& user,
                                               TEigenkonto*& account)
{
    user = nullptr;
    account = nullptr;
    if (gKontoMessenger == nullptr)
        return kNoKontoForZugang;
    // Accounts are counted from 1, and OwnAccountAt can answer null for a position, which is
    // skipped.
    for (int16_t k = 1; k <= gKontoMessenger->OwnAccountCount(); ++k) {
        TEigenkonto* candidate = gKontoMessenger->OwnAccountAt(k, true);
        if (candidate == nullptr)
            continue;
        if (candidate->GetZugangBLZ() == bankCode && candidate->fBenutzerkennung == userID) {
            if (EigenkontoNeighbours* neighbours = GetEigenkontoNeighbours())
                user = neighbours->GetCurrentUser();
            if (user != nullptr)
                user->Retain();
            account = candidate;
            return 0;
        }
        // OwnAccountAt hands over a reference; a candidate that does not match is given back here,
        // while the match keeps its reference for the caller.
        candidate->Release();
    }
    return kNoKontoForZugang;
}

int32_t THBCIOutputHandler::GetFile(std::string_view bankCode, std::string_view userID, std::string& path,
                                    int16_t mode, int16_t fileKind)
{
    return ChooseFileDialog(bankCode, userID, path, mode, fileKind);
}

// Mode 1 uses prompt 1 with the bank code alone; mode 2 uses prompt 2, or the general prompt 16
// when neither bank code nor user id is known. Other modes answer -50 before a dialog appears. The
// path is changed only when the result is 0.
int32_t THBCIOutputHandler::ChooseFileDialog(std::string_view bankCode, std::string_view userID,
                                             std::string& path, int16_t mode, int16_t fileKind)
{
    ui::GetFileRequest request;
    if (mode == 1)
        request.prompt = FilePrompt(1, bankCode, {}, 0);
    else if (mode == 2)
        request.prompt = !bankCode.empty() || !userID.empty() ? FilePrompt(2, bankCode, userID, fileKind)
                                                               : res::GetIndString(kHBCIFilePrompts, 16);
    else
        return kParameterError;
    std::vector<std::string> paths;
    const int32_t result = ui::GetFile(request, paths);
    if (result != 0)
        return result;
    // An answer of 0 without a path counts as cancelled, which also keeps front() from being
    // called on an empty list.
    if (paths.empty())
        return kUserCancelled;
    path = paths.front();
    return 0;
}

int32_t THBCIOutputHandler::PutFile(std::string_view bankCode, std::string_view userID,
                                    std::string_view defaultName, std::string& path, bool replacingAllowed,
                                    bool& replacing, int16_t mode, std::string_view defaultFolder, int16_t fileKind)
{
    replacing = false;
    // In mode 3 the path is first made without asking the user. If that fails for whatever reason,
    // its code is dropped and the save dialog is shown instead; path is still unchanged then,
    // because MakeProtocolFilePath sets it as its last step.
    if (mode == 3 && MakeProtocolFileName(bankCode, userID, path, defaultName) == 0)
        return 0;
    return SaveKeyFileDialog(bankCode, userID, defaultFolder, mode, defaultName, fileKind, replacingAllowed, path,
                             replacing);
}

int32_t THBCIOutputHandler::MakeProtocolFileName(std::string_view bankCode, std::string_view userID,
                                                 std::string& path, std::string_view fileName)
{
    try {
        // The access's folder bears the IBAN of the own account the user id
        // is the account number of; without one, bank code and user id.
        std::string accessFolder;
        // The account number is copied before the reference is released, so the folder name does
        // not depend on the account object afterwards.
        if (TEigenkonto* account = FindEigenkonto(bankCode, userID, "", "")) {
            accessFolder = account->GetKontonummer(2000);
            account->Release();
        }
        // Bank code 10020030 and user id 4711, for example, give the folder "10020030 4711".
        if (accessFolder.empty())
            accessFolder = std::string(bankCode) + " " + std::string(userID);
        // The start time of the protocol shown groups its files in one folder. Without a handler
        // or view it stays 0, and no time folder is made.
        int64_t startTime = 0;
        if (fProtokollHandler != nullptr)
            if (THBCIProtokollView* view = fProtokollHandler->GetProtokollView())
                startTime = view->ProtokollTime();
        const std::string productDocuments =
            (std::filesystem::path(files::DocumentsFolder()) / kProductFolderName).string();
        return MakeProtocolFilePath(productDocuments, accessFolder, startTime, fileName, path);
    } catch (...) {
        // Exceptions from the folder or account calls become a code here, which lets PutFile go on
        // to the dialog.
        return CaughtFailure(std::current_exception()).error;
    }
}

int32_t THBCIOutputHandler::SaveKeyFileDialog(std::string_view bankCode, std::string_view userID,
                                              std::string_view defaultFolder, int16_t mode,
                                              std::string_view defaultName, int16_t fileKind,
                                              bool replacingAllowed, std::string& path, bool& replacing)
{
    ui::PutFileRequest request;
    request.folder = std::string(defaultFolder);
    if (mode == 2) {
        request.prompt = FilePrompt(3, bankCode, userID, fileKind);
        // Cut to 25 bytes, the name with the six of ".zvkey" has at most 31; in mode 3 the 27
        // bytes and the four of ".xml" add up to the same limit.
        request.defaultName = std::string(defaultName.substr(0, 25)) + ".zvkey";
    } else if (mode == 3) {
        request.prompt = FilePrompt(36, bankCode, userID, 0);
        request.defaultName = std::string(defaultName.substr(0, 27)) + ".xml";
    } else {
        return kParameterError;
    }
    // A refused replacement shows the alert and asks again with the same request, so the loop ends
    // by an allowed file, a cancel or an error. Path and replacing are written only for the
    // accepted answer.
    for (;;) {
        ui::PutFileAnswer answer;
        const int32_t result = ui::PutFile(request, answer);
        if (result != 0)
            return result;
        if (answer.path.empty())
            return kUserCancelled;
        if (answer.replacing && !replacingAllowed) {
            StdAlert(kAlertReplaceNotAllowed, nullptr);
            continue;
        }
        path = answer.path;
        replacing = answer.replacing;
        return 0;
    }
}

// The four accessors below share two helpers; the key length decides how many leading key fields a
// record must match. With the length for the customer system id, the helpers pick out the access's
// own record in addition.
int32_t THBCIOutputHandler::SetSignaturID(const ZugangIDRecord& key)
{
    return WriteZugangIDRecord(key, kSignaturIDKeyLength);
}

int32_t THBCIOutputHandler::SetKundenSystemID(const ZugangIDRecord& key)
{
    return WriteZugangIDRecord(key, kKundenSystemIDKeyLength);
}

int32_t THBCIOutputHandler::GetSignaturID(ZugangIDRecord& key)
{
    return ReadZugangIDRecord(key, kSignaturIDKeyLength);
}

int32_t THBCIOutputHandler::GetKundenSystemID(ZugangIDRecord& key)
{
    return ReadZugangIDRecord(key, kKundenSystemIDKeyLength);
}

bool THBCIOutputHandler::HasKundenSystemID(int32_t country, std::string_view bankCode, std::string_view userID)
{
    ZugangIDRecord key;
    // The key is made afresh, so the identifiers in it are empty before the read.
    MakeZugangKey(country, bankCode, key, userID);
    // The read adds a record with the identifiers "0" when the access has none, so asking can
    // change the file. That is why "0" counts as no id below, just like an empty one.
    if (GetKundenSystemID(key) != 0)
        return false;
    const std::string id = key.KundenSystemID();
    return !id.empty() && id != "0";
}

void THBCIOutputHandler::MakeZugangKey(int32_t country, std::string_view bankCode, ZugangIDRecord& key,
                                       std::string_view userID)
{
    // Fields left over from an earlier use of the record would take part in the match or be stored
    // with it, so all are reset first.
    key = ZugangIDRecord{};
    key.SetLand(country);
    key.SetBLZ(gHBCIOutputHandler != nullptr ? gHBCIOutputHandler->GetZugangFromRequest(bankCode)
                                             : GetZugangFromRequest(bankCode));
    key.SetBenutzerkennung(userID);
}

namespace {

// File 48 keeps two kinds of record under one key: the customer system id
// of an access (its signature id empty, or "0" as first made) and the
// signature ids that the kernel counts per customer id in the same field.
// Country, bank code and user id alone match both kinds; the customer
// system id is read from and written to its own record, so that neither a
// signature counter is taken for it nor reset by it, and the first match
// only when the access has no such record. Answers 0 with the record, 100
// without any, or the store's failure.
int32_t FindKundenSystemIDRecord(ZugangIDFile& file, ZugangIDRecord& record)
{
    std::vector<ZugangIDRecord> found;
    if (const int32_t result = file.ReadMatching(record, kKundenSystemIDKeyLength, found); result != 0)
        return result;
    if (found.empty())
        return kNoRecordFound;
    const auto own = std::find_if(found.begin(), found.end(), [](const ZugangIDRecord& candidate) {
        const std::string signaturID = candidate.SignaturID();
        return signaturID.empty() || signaturID == "0";
    });
    // Of two matches with signature ids "7" and "0", the second is taken; of "7" and "8", the
    // first. On any failure the record keeps the caller's values.
    record = own != found.end() ? *own : found.front();
    return 0;
}

} // namespace

// Replaces the record the key finds, or adds one when none is found.
int32_t THBCIOutputHandler::WriteZugangIDRecord(ZugangIDRecord record, int32_t keyLength)
{
    ZugangIDFile& file = GetZugangIDFile();
    try {
        if (keyLength == kKundenSystemIDKeyLength) {
            // The search overwrites its argument with the record found, so it works on a copy;
            // Replace needs both the stored record and the new one.
            ZugangIDRecord stored = record;
            const int32_t result = FindKundenSystemIDRecord(file, stored);
            if (result == kNoRecordFound)
                return file.Add(record);
            return result != 0 ? result : file.Replace(stored, record);
        }
        const int32_t result = file.Rewrite(record, keyLength);
        if (result == kNoRecordFound)
            return file.Add(record);
        return result;
    } catch (...) {
        return CaughtFailure(std::current_exception()).error;
    }
}

int32_t THBCIOutputHandler::ReadZugangIDRecord(ZugangIDRecord& record, int32_t keyLength)
{
    ZugangIDFile& file = GetZugangIDFile();
    try {
        const int32_t result = keyLength == kKundenSystemIDKeyLength ? FindKundenSystemIDRecord(file, record)
                                                                     : file.Read(record, keyLength);
        if (result != kNoRecordFound)
            return result;
        // The first request for a new bank access gets the identifiers "0".
        ZugangIDRecord created = record;
        // With "0" as signature id the new record is the one FindKundenSystemIDRecord later
        // recognises as the access's own.
        created.SetKundenSystemID("0");
        created.SetSignaturID("0");
        if (const int32_t added = file.Add(created); added != 0) {
            // The customer system id asked first made the record with the
            // identifiers "0" already; the signature id's own key (with the
            // kernel's customer system id) does not find it, the record
            // with "0" is the one to answer.
            ZugangIDRecord stored = created;
            // If this read fails too, the error of the failed Add is reported, since that is the
            // original cause.
            if (file.Read(stored, keyLength) != 0)
                return added;
            created = stored;
        }
        record = created;
        return 0;
    } catch (...) {
        return CaughtFailure(std::current_exception()).error;
    }
}

namespace {

// Identifiers of views in the letter's window resource: the part that is printed, and the two
// buttons whose identifiers PoseModally answers.
constexpr uint32_t kLetterView = ui::FourCC("LETR");
constexpr uint32_t kPrintButton = ui::FourCC("PRNT");
constexpr uint32_t kPageSetupButton = ui::FourCC("PFRM");

void SetLetterText(TWindow& window, uint32_t item, const std::string& text)
{
    // A window without this item, or with another kind of view under it, is passed over, so one
    // absent field does not stop the letter.
    if (auto* field = dynamic_cast<TStaticText*>(window.FindSubView(item)))
        field->SetText(text, false);
}

std::string FormattedNow(const char* format)
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[64];
    std::strftime(text, sizeof text, format, &local);
    return text;
}

// Runs a command of the print handler as the menu would.
void PerformPrintCommand(TStdPrintHandler& printer, int16_t command)
{
    // Null means the handler has nothing to perform. Otherwise the command is freed on both ways
    // out, and an exception goes on to PrintIniHash, which turns it into a code.
    TCommand* performed = printer.DoMenuCommand(command);
    if (performed == nullptr)
        return;
    try {
        performed->DoIt();
    } catch (...) {
        performed->Free();
        throw;
    }
    performed->Free();
}

} // namespace

// Fills the letter from the kernel's key data, shows it and prints on request. The result is 0
// only after the print command has returned; leaving the dialog in another way gives -128, and an
// exception gives its error code.
int32_t THBCIOutputHandler::PrintIniHash(const HBCICallbackRecord& request)
{
    const HBCICallbackIniHashArgs& args = request.iniHash;
    TWindow* window = nullptr;
    try {
        window = NewWindowFromViewResource(kIniBriefView, nullptr);
        FailNil(window);
        auto* dialog = dynamic_cast<TDialogView*>(window->FindSubView(ui::FourCC("DLOG")));
        TView* letter = window->FindSubView(kLetterView);
        // Both views are used without further tests below, so a resource lacking either ends in
        // the catch block, which frees the window.
        if (dialog == nullptr || letter == nullptr)
            Failure(kParameterError, 0);
        auto* printer = static_cast<TStdPrintHandler*>(NewObjectOfClass(&TStdPrintHandler::ClassRef()));
        FailNil(printer);
        printer->InitStdPrintHandler(nullptr, letter, true, true);

        std::string userName;
        if (EigenkontoNeighbours* neighbours = GetEigenkontoNeighbours())
            if (TEntity* user = neighbours->GetCurrentUser())
                userName = neighbours->GetUserName(user);
        // Fixed once here, so the padding of the modulus and the two printed lengths agree.
        const int32_t shownLength = IniShownKeyLength(args.profileVersion, args.modulusLength);
        // The user id of the key data takes precedence over the one of the request.
        const std::string userID = args.userID != nullptr ? CallbackText(args.userID) : CallbackText(request.userID);
        SetLetterText(*window, ui::FourCC("BNAM"), userName);
        SetLetterText(*window, ui::FourCC("DATM"), FormattedNow("%d.%m.%Y"));
        SetLetterText(*window, ui::FourCC("ZEIT"), FormattedNow("%H:%M"));
        SetLetterText(*window, ui::FourCC("EBLZ"), std::to_string(GetZugangFromRequest(CallbackText(request.bankCode))));
        SetLetterText(*window, ui::FourCC("BKEN"), userID);
        SetLetterText(*window, ui::FourCC("KEYN"), std::to_string(args.keyNumber));
        SetLetterText(*window, ui::FourCC("KEYV"), std::to_string(args.keyVersion));
        SetLetterText(*window, ui::FourCC("HBCI"), std::to_string(args.hbciVersion));
        SetLetterText(*window, ui::FourCC("PROF"), CallbackText(args.profile) + "-" + std::to_string(args.profileVersion));
        SetLetterText(*window, ui::FourCC("VERS"), HBCIProgramVersion());
        SetLetterText(*window, ui::FourCC("HASH"),
                      args.hash != nullptr ? FormatIniHashText(args.hash, args.hashLength) : std::string());
        SetLetterText(*window, ui::FourCC("EXPD"),
                      res::GetString(kIniBriefExponentText) +
                          (args.exponent != nullptr ? FormatHexPairs(args.exponent, args.exponentLength) : ""));
        SetLetterText(*window, ui::FourCC("MODD"),
                      args.modulus != nullptr ? FormatIniModulus(args.modulus, args.modulusLength, shownLength) : "");
        // The lengths are printed in bits: 96 shown bytes give 768.
        SetLetterText(*window, ui::FourCC("EXPL"), std::to_string(shownLength * 8));
        SetLetterText(*window, ui::FourCC("MODL"), std::to_string(shownLength * 8));

        window->Open();
        int32_t result = kUserCancelled;
        // Page setup returns to the dialog so that the user can still print; printing or any other
        // answer ends the loop.
        for (;;) {
            const uint32_t answer = dialog->PoseModally();
            if (answer == kPageSetupButton) {
                PerformPrintCommand(*printer, kPageSetupCommand);
                continue;
            }
            if (answer == kPrintButton) {
                PerformPrintCommand(*printer, kPrintCommand);
                result = 0;
            }
            break;
        }
        window->Free();
        return result;
    } catch (...) {
        // The error is read before the window is freed, and the window is null if its creation
        // failed.
        const int32_t error = CaughtFailure(std::current_exception()).error;
        if (window != nullptr)
            window->Free();
        return error;
    }
}

int32_t THBCIOutputHandler::ReportStatus(int32_t, int16_t, bool, HBCICallbackText)
{
    return 0;
}


ui::Window* THBCIOutputHandler::GetProtokollWindow()
{
    TWindow* window = ProtokollParentWindow();
    return window != nullptr ? window->fWindow : nullptr;
}

int32_t THBCIOutputHandler::AskClientToAcceptReceipt(HBCICallbackRecord& request)
{
    return AnswerKontoauszugRequest(*this, request);
}
int32_t THBCIOutputHandler::GOObjectCallback(HBCICallbackRecord& request) { return AnswerGOObjectCallback(request); }
int32_t THBCIOutputHandler::GOObjectNotify(HBCICallbackRecord& request) { return AnswerGOObjectNotify(request); }
int32_t THBCIOutputHandler::GOGetMappedValue(HBCICallbackRecord& request) { return AnswerGOGetMappedValue(request); }

// Builds product documents, protocol folder, access folder, an optional time folder and the file
// name into one path, making each missing folder on the way but not the file. Path is set only on
// success; folders already made stay when a later step fails.
int32_t MakeProtocolFilePath(const std::string& productDocuments, std::string_view accessFolder,
                             int64_t startTime, std::string_view fileName, std::string& path)
{
    const std::string protocols = res::GetString(kHBCIProtocolFilesFolder);
    // All names are checked before the first folder is made, so a bad name leaves nothing behind
    // on the disk.
    if (productDocuments.empty() || !IsPathComponent(protocols) || !IsPathComponent(accessFolder) ||
        !IsPathComponent(fileName))
        return kParameterError;
    std::filesystem::path folder = std::filesystem::path(productDocuments) / protocols;
    if (const int32_t error = PrepareProtocolFolder(folder.string()); error != 0)
        return error;
    folder /= std::string(accessFolder);
    // The length is checked before the folder is made, in bytes and without the terminating zero:
    // 1023 passes, 1024 does not.
    if (folder.native().size() > kLongestPath)
        return kParameterError;
    if (const int32_t error = PrepareProtocolFolder(folder.string()); error != 0)
        return error;
    // Local time is used, and the name has the fixed form year-month-day hour-minute-second, so
    // folder names sort by time. A start time of 0 puts the file directly into the access folder.
    if (startTime != 0) {
        const std::time_t time = static_cast<std::time_t>(startTime);
        std::tm local{};
        localtime_r(&time, &local);
        char name[64];
        std::strftime(name, sizeof name, "%Y-%m-%d %H-%M-%S", &local);
        folder /= name;
        if (folder.native().size() > kLongestPath)
            return kParameterError;
        if (const int32_t error = PrepareProtocolFolder(folder.string()); error != 0)
            return error;
    }
    const std::string file = (folder / std::string(fileName)).string();
    if (file.size() > kLongestPath)
        return kParameterError;
    path = file;
    return 0;
}

std::string FormatHexPairs(const uint8_t* bytes, int32_t length)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (int32_t i = 0; i < length; ++i) {
        // The high half of the byte comes first, and a space follows every pair, the last one too:
        // bytes 10 and 255 give "0A FF ".
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0x0F];
        text += ' ';
    }
    return text;
}

std::string FormatIniModulus(const uint8_t* modulus, int32_t length, int32_t shownLength)
{
    std::string text;
    // Leading zero bytes fill the modulus up to the shown length without changing its value: 95
    // bytes shown as 96 get one "00 " in front. A modulus as long as or longer than that is
    // printed whole.
    for (int32_t i = length; i < shownLength; ++i)
        text += "00 ";
    return text + FormatHexPairs(modulus, length);
}

int32_t IniShownKeyLength(int32_t procedureVersion, int32_t modulusLength)
{
    // Version 1 shows 96 bytes whatever the modulus length; other versions show the modulus as it
    // is, so no padding arises.
    return procedureVersion == 1 ? 96 : modulusLength;
}

std::string FormatIniHashText(const uint8_t* hash, int32_t length)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    const int32_t half = length / 2;
    for (int32_t i = 0; i < length; ++i) {
        text += kDigits[hash[i] >> 4];
        text += kDigits[hash[i] & 0x0F];
        // The hash is set in two lines: with 20 bytes half is 10, and a line break follows bytes
        // 10 and 20. An odd length leaves a rest: of 5 bytes, breaks follow bytes 2 and 4 and the
        // fifth starts a third line. For a single byte half is 0, and the test before the
        // remainder prevents a division by zero.
        text += half > 0 && (i + 1) % half == 0 ? '\n' : ' ';
    }
    return text;
}
