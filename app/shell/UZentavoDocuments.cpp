// The application's documents: which files it opens (databases, DTAUS and
// SEPA files), opening a database while another is open, how open failures
// are told, the options of its open and save dialogs, the names of its entity
// kinds and the about box.
#include <sys/stat.h>

#include <new>

#include "UDocument.h"
#include "UStaticText.h"
#include "UFailure.h"
#include "UToolboxUtilities.h"
#include "UView.h"
#include "UWindow.h"
#include "UZentavoApplication.h"
#include "UZentavoCommandNeighbours.h"
#include "UZentavoDatabase.h"
#include "files/FileSpecs.h"
#include "files/Folders.h"
#include "resources/ResourceManager.h"
#include "ui/Alerts.h"

namespace {

constexpr uint32_t kUnknownType = 0x3F3F3F3F; // '????'
constexpr int32_t kNewerDataVersion = 13;
constexpr int32_t kRefusedLogin = -25001;
constexpr int16_t kDatabaseFileTypeList = 129;
constexpr int16_t kSaveFormatNames = 2317;
constexpr int16_t kSaveFormatExtensions = 2319;
constexpr int16_t kSaveFormatCount = 8;
constexpr int16_t kSaveFormatCommand = 2320;
constexpr int16_t kCustomAreaCommand = 2711;
constexpr uint32_t kOptionNoTypePopup = 1;

bool IsDTAUSType(uint32_t type)
{
    return type == kDTAUSFileType0 || type == kDTAUSFileType1;
}

// SEPA files (pain orders, camt reports) are XML documents named ".xml",
// as the SEPA-file backend writes them; the import itself tells a file that
// is neither, naming it.
bool IsSepaFileName(const files::FSSpec& file)
{
    const std::string name = files::FSSpecName(file);
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || name.size() - dot != 4)
        return false;
    std::string extension = name.substr(dot + 1);
    for (char& c : extension)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return extension == "xml";
}

[[noreturn]] void SilentCancel()
{
    Failure(0, kCancelMessage);
}

std::string BaseNameOf(const files::FSSpec& file)
{
    std::string name;
    GetFileBaseName(file, name);
    return name;
}

} // namespace

// The same file on disk: the same device and inode. Two names of one file
// (a link, another case on a case-blind file system) are one database.
bool IsSameFile(const files::FSSpec& a, const files::FSSpec& b)
{
    struct stat first {};
    struct stat second {};
    if (::stat(files::FSSpecPath(a).c_str(), &first) != 0 || ::stat(files::FSSpecPath(b).c_str(), &second) != 0)
        return false;
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

bool TZentavoApplication::CanOpenFile(int16_t command, const files::FSSpec& file)
{
    const uint32_t type = GetFileType(file);
    if (command == 41)
        return IsDTAUSType(type);
    // The file manager hands SEPA files over as it does DTAUS files.
    if (command == kOpenFileCommand && IsSepaFileName(file))
        return true;
    return IsDTAUSType(type) || type == kDocumentKindZTDE;
}

int16_t TZentavoApplication::DocumentKindForFile(int16_t command, bool typeKnown, const files::FSSpec* file)
{
    if ((command == 42 || command == 41) && typeKnown && file != nullptr) {
        const uint32_t type = GetFileType(*file);
        if (type == kDocumentKindZTDE)
            return command;
        if (IsDTAUSType(type))
            return kDTAUSDocumentCommand;
    }
    return TDatabaseApplication::DocumentKindForFile(command, typeKnown, file);
}

TDocument* TZentavoApplication::DoMakeDocument(int16_t command)
{
    if (command != kDTAUSDocumentCommand)
        Failure(-108, 0);
    auto* document = new (std::nothrow) TDocument();
    if (document == nullptr)
        Failure(-108, 0);
    document->InitDocument(kDTAUSFileType1, kUnknownType, kCreatorZTV9, false, false, false, true);
    return document;
}

void TZentavoApplication::OpenFile(int16_t command, const files::FSSpec& file)
{
    if (command == kOpenFileCommand && GetFileType(file) == kDocumentKindZTDE) {
        if (ShowAlertWithParamText(kStationeryAlert, nullptr, nullptr) == 2)
            SilentCancel();
        OpenOld(command, file);
        return;
    }
    TDatabaseApplication::OpenFile(command, file);
}

void TZentavoApplication::OpenOld(int16_t command, const files::FSSpec& fileToOpen)
{
    const files::FSSpec file = fileToOpen;
    fStartAssistantShown = false;
    try {
        const uint32_t type = GetFileType(file);
        if (command == kOpenFileCommand && type == kDocumentKindZTDE) {
            if (gCurrentDatabase != nullptr && gCurrentDatabase->IsOpen()) {
                files::FSSpec open{};
                gCurrentDatabase->GetDatabaseSpec(open);
                if (IsSameFile(open, file))
                    SilentCancel();
                if (ShowAlertWithStrings(kOtherDatabaseOpenAlert, nullptr, BaseNameOf(open), "", "", "") == 2)
                    SilentCancel();
                gCurrentDatabase->CloseDatabase();
            }
            TDatabaseApplication::OpenOld(command, file);
        } else if (command == kOpenFileCommand && IsDTAUSType(type)) {
            TCommand* check = CommandNeighbours().MakeFileCheckCommand(file);
            FailNil(check);
            PostCommand(check);
        } else if (command == kOpenFileCommand && IsSepaFileName(file)) {
            // Shown without a user; the import asks for the login first.
            TCommand* import = CommandNeighbours().MakeSepaFileImportCommand(file);
            FailNil(import);
            PostCommand(import);
        } else {
            TDatabaseApplication::OpenOld(command, file);
        }
    } catch (...) {
        const TMAException failure = CaughtFailure(std::current_exception());
        TranslateOpenFailure(file, failure.error, failure.message);
        Failure(failure.error, failure.message);
    }
}

void TZentavoApplication::OfferAnotherDatabase()
{
    if (!OfferStartChoice())
        TDatabaseApplication::OfferAnotherDatabase();
}

void TZentavoApplication::TranslateOpenFailure(const files::FSSpec& file, int32_t error, int32_t message)
{
    if (error == kNewerDataVersion) {
        ui::ParamText(BaseNameOf(file), GetSupportedDataVersionText(), GetShortVersionString(), "");
        Failure(-1, MakeMessageNumber(kNewerDataVersionAlert, -4));
    }
    if (error == kRefusedLogin && message == kCancelMessage)
        Failure(0, message);
}

int16_t TZentavoApplication::GetFileTypeListID(int16_t command)
{
    switch (command) {
    case 20: case 1000: return kDatabaseFileTypeList;
    case 1351: case 2002: case 2042: case 2713: case 3245: return -1;
    default: return TDatabaseApplication::GetFileTypeListID(command);
    }
}

void TZentavoApplication::GetOpenDialogOptions(int16_t command, OpenDialogOptions& options)
{
    TDatabaseApplication::GetOpenDialogOptions(command, options);
    switch (command) {
    case 1351: case 2713:
        options.windowTitle = res::GetString(2063);
        options.message = res::GetString(2062);
        break;
    case 3245:
        options.windowTitle = res::GetString(3217);
        options.message = res::GetString(3216);
        break;
    default: break;
    }
}

void TZentavoApplication::GetSaveDialogOptions(int16_t command, SaveDialogOptions& options,
                                               const std::string& defaultName, const std::string& message)
{
    TDatabaseApplication::GetSaveDialogOptions(command, options, defaultName, message);
    if (command == 10 || command == 1351) {
        options.message = res::GetString(2027);
        options.clientName = res::GetString(2028);
    } else if (command == 1350) {
        options.flags |= kOptionNoTypePopup;
    } else if (command == kSaveFormatCommand) {
        options.formats.clear();
        for (int16_t index = 1; index <= kSaveFormatCount; ++index)
            options.formats.push_back(
                SaveFormatItem{0, kCreatorZTV9, 0x2A2A2A2A, res::GetIndString(kSaveFormatNames, index)});
    }
}

int16_t TZentavoApplication::GetSaveFormatName(int16_t command, int32_t message, std::string* name,
                                               const NavCallbackParams& params)
{
    if (command == kSaveFormatCommand && message == kNavFormatChosen) {
        for (int16_t index = 1; index <= kSaveFormatCount; ++index) {
            if (res::GetIndString(kSaveFormatNames, index) != params.chosenFormatName)
                continue;
            if (params.fileName != nullptr)
                ReplaceFileNameExtension("", res::GetIndString(kSaveFormatExtensions, index), *params.fileName);
            if (name != nullptr)
                *name = params.chosenFormatName;
            return index;
        }
        return 0;
    }
    (void)kCustomAreaCommand;
    return TDatabaseApplication::GetSaveFormatName(command, message, name, params);
}

void TZentavoApplication::GetKindName(uint32_t kind, std::string& text)
{
    GetEntityKindName(kind, text);
}

void TZentavoApplication::GetEntityKindName(uint32_t kind, std::string& text)
{
    struct Name {
        const char code[5];
        int16_t item;
    };
    static constexpr Name kNames[] = {{"KONT", 1}, {"KNTA", 1}, {"EKON", 2}, {"FKON", 3}, {"SCHT", 4},
                                      {"USER", 5}, {"KATE", 6}, {"KNTF", 7}, {"BANK", 8}};
    for (const Name& name : kNames) {
        if (ui::FourCC(name.code) == kind) {
            text = res::GetIndString(kEntityKindNames, name.item);
            return;
        }
    }
    text = res::GetString(kUnknownEntityKindText);
}

// The about window stays ours until it is closed; a closed one is no longer
// among the application's windows.
bool TZentavoApplication::IsAboutWindowOpen()
{
    struct Search {
        TView* wanted;
        bool found;
    } search{fAboutWindow, false};
    ForAllWindows(
        [](TView* window, void* data) {
            auto* s = static_cast<Search*>(data);
            if (window == s->wanted)
                s->found = true;
        },
        &search);
    return search.found;
}

void TZentavoApplication::ShowAboutBox()
{
    if (fAboutWindow != nullptr && IsAboutWindowOpen()) {
        fAboutWindow->Select(true);
        return;
    }
    fAboutWindow = nullptr;
    TView* made = CreateViewsFromResource(nullptr, nullptr, kAboutView, VPoint{0, 0});
    auto* window = dynamic_cast<TWindow*>(made);
    if (window == nullptr) {
        if (made != nullptr)
            made->Free();
        Failure(-108, 0);
    }
    TView* dialog = window->FindSubView(ui::FourCC("DLOG"));
    if (dialog == nullptr) {
        window->Free();
        Failure(-108, 0);
    }
    if (auto* version = dynamic_cast<TStaticText*>(window->FindSubView(ui::FourCC("vers"))))
        version->SetText(IsOptionKeyDown() ? GetFullVersionString() : GetShortVersionString(), false);
    if (auto* service = dynamic_cast<TStaticText*>(window->FindSubView(ui::FourCC("svrs"))))
        service->SetText(GetServiceText(true), false);
    fAboutWindow = window;
    window->Open();
}
