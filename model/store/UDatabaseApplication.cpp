/*
 * Ties an application to one current database: it creates the database object at start, opens or
 * creates its file on command, shows store errors and frees the object on quitting.
 * InitDatabaseApplication must run first; OpenNew and OpenOld then take the commands, handling
 * them here only while the database is closed and leaving the rest to TApplication. State is
 * shared through gCurrentDatabase and through gExtraAlertText, which the opening methods fill
 * before raising a failure and ShowError later displays. A failure to open or create closes the
 * database and, if the application is not yet running, also quits it.
 */
#include "UDatabaseApplication.h"

#include <algorithm>
#include <cctype>
#include <exception>

#include "UCTreeDatabase.h"
#include "UCommand.h"
#include "UFailure.h"
#include "UFileServices.h"
#include "UKeyedStore.h"
#include "files/FileSpecs.h"
#include "files/SafeFile.h"
#include "resources/ResourceManager.h"
#include "ui/FileDialogs.h"
#include "ui/Views.h"

MA_DEFINE_CLASS(TDatabaseApplication, TApplication)

namespace {

std::string UpperCased(std::string_view text)
{
    std::string upper(text);
    // The unsigned char parameter matters: std::toupper is undefined for negative values, which a
    // plain char above 127 can become.
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    return upper;
}

// Moves a file and its companions over the chosen path; the log and
// shared-memory files go first, so that the chosen name never pairs the
// new database with the old one's log.
int MoveDatabaseOver(const std::string& from, const std::string& to)
{
    for (const char* companion : {"-wal", "-shm"}) {
        const std::string source = from + companion;
        files::FSSpec spec{};
        if (files::MakeFSSpec(source, spec) == 0) {
            // An error here returns before the main file is moved, so the database at the chosen
            // path is still the old one.
            if (int error = files::RenameOver(source, to + companion); error != 0)
                return error;
        } else {
            // The new database has no such companion, so one left from the old database is
            // deleted; otherwise it would sit beside a file it does not belong to. The result is
            // ignored.
            files::FSSpec old{};
            if (files::MakeFSSpec(to + companion, old) == 0)
                (void)files::FSpDelete(old);
        }
    }
    return files::RenameOver(from, to);
}

constexpr uint32_t kTextType = 0x54455854;   // 'TEXT'
constexpr uint32_t kAnyType = 0x2A2A2A2A;    // '****'
constexpr int16_t kNewDatabaseMessage = 1000;
constexpr int16_t kNewDatabaseName = 1001;
constexpr int16_t kDefaultKindName = 1014;
constexpr int16_t kTextDialogTitle = 1021;
constexpr int16_t kTextDialogMessage = 1022;
constexpr int16_t kStoreErrorTexts = 1005;

} // namespace

// The cast gives null both when there is no application and when it is of another class; the user
// is then 0, and for the same reason not an administrator below.
int32_t CurrentDatabaseUserID()
{
    auto* application = dynamic_cast<TDatabaseApplication*>(gApplication);
    return application != nullptr ? application->GetCurrentUserID() : 0;
}

bool CurrentDatabaseUserIsAdministrator()
{
    auto* application = dynamic_cast<TDatabaseApplication*>(gApplication);
    return application != nullptr && application->IsCurrentUserAdministrator();
}

// An empty old extension matches any. With new extension txt, "data.xml" becomes "data.txt"; if
// the old extension is given as csv it does not match and the result is "data.xml.txt". The
// comparison is case-sensitive, and a dot at the very end of the name is not taken as an
// extension.
std::string ReplacedFileNameExtension(std::string_view name, std::string_view oldExtension,
                                      std::string_view newExtension)
{
    std::string result(name);
    const size_t dot = result.rfind('.');
    if (dot != std::string::npos && dot + 1 < result.size() &&
        (oldExtension.empty() || std::string_view(result).substr(dot + 1) == oldExtension))
        result.erase(dot);
    if (!newExtension.empty()) {
        result += '.';
        result += newExtension;
    }
    return result;
}

// Case does not matter, and something must stand before the dot: "A.TXT" has the extension txt,
// while ".txt" alone does not.
bool HasExtension(std::string_view name, std::string_view extension)
{
    const std::string upperName = UpperCased(name);
    const std::string suffix = "." + UpperCased(extension);
    return upperName.size() > suffix.size() &&
           upperName.compare(upperName.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool TextFileFilter(const files::FSSpec& file, const NavFileInfo& info)
{
    // Folders pass so that the user can move through them in the dialog.
    if (info.isFolder)
        return true;
    const uint32_t type = info.finderInfo.type;
    const std::string name = files::FSSpecName(file);
    // A file with type 0 passes whatever its name; the name decides only for files that carry some
    // other type than text.
    return type == kTextType || type == 0 || HasExtension(name, "txt") || HasExtension(name, "text");
}

// The order counts: the global is cleared before anything can fail, and the store instance is
// registered before the database object is made. A failed registration raises, so no database is
// created.
void TDatabaseApplication::InitDatabaseApplication(uint32_t documentKind, uint32_t creator,
                                                   const std::string& engineFolder, uint32_t databaseFileType)
{
    gCurrentDatabase = nullptr;
    InitApplication(creator, documentKind, 0);
    FailOSErr(TKeyedStore::RegisterInstance(kStoreInstanceName));
    MakeDatabase(creator, databaseFileType, engineFolder);
    SetIdleFrequency(0x7FFFFFFF, 0);
}

void TDatabaseApplication::MakeDatabase(uint32_t creator, uint32_t databaseFileType, const std::string& engineFolder)
{
    auto* database = new TCTreeDatabase();
    try {
        database->InitCTreeDatabase(creator, databaseFileType, engineFolder);
    } catch (...) {
        // The failure is copied before the clean-up and raised again afterwards with the same
        // numbers. The global is cleared as well, so that nothing is left pointing at the freed
        // object.
        const TMAException failure = CaughtFailure(std::current_exception());
        database->Free();
        gCurrentDatabase = nullptr;
        Failure(failure.error, failure.message);
    }
}

bool TDatabaseApplication::DoIdle()
{
    if (gCurrentDatabase != nullptr)
        gCurrentDatabase->WindowsChanged();
    return TApplication::DoIdle();
}

int16_t TDatabaseApplication::GetFileTypeListID(int16_t command)
{
    // The text command gets no type list of its own; GetOpenDialogOptions installs TextFileFilter
    // for the same command.
    return command == kOpenTextFileCommand ? -1 : TApplication::GetFileTypeListID(command);
}

void TDatabaseApplication::GetOpenDialogOptions(int16_t command, OpenDialogOptions& options)
{
    // The inherited options come first, so that the title, message and filter set below are the
    // ones that stay.
    TApplication::GetOpenDialogOptions(command, options);
    if (command != kOpenTextFileCommand)
        return;
    options.windowTitle = res::GetString(kTextDialogTitle);
    options.message = res::GetString(kTextDialogMessage);
    options.filter = TextFileFilter;
}

// The database is closed before the inherited Quit but freed only after it, so code run in between
// still finds an object, though a closed one. With the global cleared at the end, a second call
// leaves the database part alone.
void TDatabaseApplication::Quit()
{
    if (gCurrentDatabase != nullptr)
        gCurrentDatabase->CloseDatabase();
    TApplication::Quit();
    if (gCurrentDatabase != nullptr)
        gCurrentDatabase->Free();
    gCurrentDatabase = nullptr;
}

void TDatabaseApplication::ShowError(int32_t error, int32_t message)
{
    // Store messages carry 0xFF00 in their upper half and a zero-based text number in the lower
    // one. 0xFF000003 therefore shows item 4 of the explanations, while 0x00010003 goes to the
    // inherited method.
    if ((uint32_t(message) >> 16) != 0xFF00) {
        TApplication::ShowError(error, message);
        return;
    }
    std::string errorText;
    // Without a database to word the error, its bare number is shown.
    if (gCurrentDatabase != nullptr)
        gCurrentDatabase->GetErrorText(error, errorText);
    else
        errorText = std::to_string(error);
    const std::string explanation = res::GetIndString(kStoreErrorTexts, int16_t((uint32_t(message) & 0xFFFF) + 1));
    ShowAlert(kStoreErrorAlert, nullptr, nullptr, errorText, "", explanation, gExtraAlertText);
}

void TDatabaseApplication::GetSaveDialogOptions(int16_t command, SaveDialogOptions& options,
                                                const std::string& defaultName, const std::string& message)
{
    TApplication::GetSaveDialogOptions(command, options, defaultName, message);
    if (command == kSaveWithFormatCommand) {
        // The application was initialised with its creator code as its
        // document file type.
        for (int16_t i = 1; i <= kFormatCount; ++i)
            options.formats.push_back(
                SaveFormatItem{0, fDocumentFileType, kAnyType, res::GetIndString(kFormatNames, i)});
    } else if (command == kNewCommand || command == kNewDatabaseTextsCommand) {
        options.message = res::GetString(kNewDatabaseMessage);
        options.savedFileName = res::GetString(kNewDatabaseName);
    }
}

// Finds the chosen format by comparing names with the same list that filled the dialog, and
// returns its 1-based position or 0 if none matches. The first match wins, so the names in the
// list have to differ.
int16_t TDatabaseApplication::GetSaveFormatName(int16_t command, int32_t message, std::string* name,
                                                const NavCallbackParams& params)
{
    if (command != kSaveWithFormatCommand || message != kNavFormatChosen)
        return TApplication::GetSaveFormatName(command, message, name, params);
    for (int16_t i = 1; i <= kFormatCount; ++i) {
        if (res::GetIndString(kFormatNames, i) != params.chosenFormatName)
            continue;
        if (name != nullptr)
            *name = params.chosenFormatName;
        // The empty old extension replaces whatever the name ends in: with new extension csv,
        // "List.txt" becomes "List.csv".
        if (params.fileName != nullptr)
            ReplaceFileNameExtension("", res::GetIndString(kFormatExtensions, i), *params.fileName);
        return i;
    }
    return 0;
}

void TDatabaseApplication::ReplaceFileNameExtension(std::string_view oldExtension, std::string_view newExtension,
                                                    std::string& dialogFileName)
{
    dialogFileName = ReplacedFileNameExtension(dialogFileName, oldExtension, newExtension);
}

// No document is made for a file here; callers have to expect null.
TDocument* TDatabaseApplication::NewFileDocument(int16_t, const files::FSSpec&)
{
    return nullptr;
}

void TDatabaseApplication::GetKindName(uint32_t, std::string& text)
{
    text = res::GetString(kDefaultKindName);
}

void TDatabaseApplication::GetOpenOptions(const files::FSSpec&, bool& alertIfMissing, int16_t& mode)
{
    alertIfMissing = true;
    mode = 3;
}

bool TDatabaseApplication::RebuildKeysDown()
{
    const uint32_t modifiers = ui::GetCurrentKeyModifiers();
    // Both keys must be down together; either one alone does not ask for a rebuild.
    return (modifiers & ui::optionKey) != 0 && (modifiers & ui::cmdKey) != 0;
}

// Gathers the arguments for Open from the file's options, the database's abilities and the keys
// held at this moment. Mode 4 is lowered to 3 when the database can rebuild; other modes pass
// unchanged.
void TDatabaseApplication::GetOpenArguments(const TCTreeDatabase& database, const files::FSSpec& spec,
                                            bool& alertIfMissing, int16_t& mode, bool& rebuild)
{
    GetOpenOptions(spec, alertIfMissing, mode);
    if (mode == 4 && database.CanRebuild())
        mode = 3;
    rebuild = RebuildKeysDown();
}

// Once the application runs, this does nothing and the user can try another file. Before that, a
// failed open ends the program; callers still raise their failure afterwards.
void TDatabaseApplication::QuitWhileStarting()
{
    if (gApplicationRunning)
        return;
    gQuitting = true;
    Quit();
}

void TDatabaseApplication::OfferAnotherDatabase()
{
    QuitWhileStarting();
}

// Only a plain new command with an existing but closed database leads to NewDatabase, which uses
// gCurrentDatabase without testing it again.
void TDatabaseApplication::OpenNew(int16_t command)
{
    if (command == kNewCommand && gCurrentDatabase != nullptr && !gCurrentDatabase->IsOpen())
        NewDatabase(command);
    else
        TApplication::OpenNew(command);
}

void TDatabaseApplication::OpenOld(int16_t command, const files::FSSpec& spec)
{
    TCTreeDatabase* database = gCurrentDatabase;
    if ((command != kOpenCommand && command != kOpenFileCommand) || database == nullptr || database->IsOpen()) {
        TApplication::OpenOld(command, spec);
        return;
    }
    // Refused before the database is touched, so this failure neither closes anything nor quits a
    // starting application.
    if (!CanOpenFile(kMayOpenCommand, spec))
        Failure(kCannotOpenFileError, 0);
    bool alertIfMissing = true, rebuild = false;
    int16_t mode = 3;
    GetOpenArguments(*database, spec, alertIfMissing, mode, rebuild);
    try {
        database->Open(command, spec, mode, false, rebuild, alertIfMissing);
    } catch (...) {
        const TMAException failure = CaughtFailure(std::current_exception());
        // Asked before CloseDatabase, so that the answer describes the failed opening and not the
        // state after closing.
        const bool damaged = database->FoundDamage();
        database->CloseDatabase();
        if (damaged)
            OfferAnotherDatabase();
        else
            QuitWhileStarting();
        // A general database message, or none at all, is replaced by one about opening and
        // accompanied by the file's name for the alert. More specific messages go on unchanged.
        if (failure.message == DatabaseErrorMessage || failure.message == 0) {
            gExtraAlertText = NameWithoutExtension(spec);
            Failure(failure.error, failure.message == 0 ? kNoMessageWhileOpening : DatabaseErrorMessage + 1);
        }
        Failure(failure.error, failure.message);
    }
}

void TDatabaseApplication::NewDatabase(int16_t command)
{
    TCTreeDatabase* database = gCurrentDatabase;
    ui::PutFileAnswer reply;
    files::FSSpec chosen{};
    int16_t format = 1;
    ChooseSaveFile(command, "", "", database->GetFileType(), 0, reply, chosen, format);
    const std::string chosenPath = files::FSSpecPath(chosen);
    bool alertIfMissing = false, rebuild = false;
    int16_t mode = 3;
    GetOpenArguments(*database, chosen, alertIfMissing, mode, rebuild);
    // An existing file stays whole until the new database is complete: it
    // is made under a name of its own beside it and put in its place only
    // then, so that a failed creation leaves the old file as it was.
    files::FSSpec target = chosen;
    std::string scratchPath;
    if (reply.replacing) {
        // For "/data/New.db" the folder is "/data" and the scratch file "/data/.new-New.db".
        // Staying in one folder lets the later move be a simple rename.
        std::string folder = chosenPath.substr(0, chosenPath.rfind('/'));
        // The scratch file normally does not exist yet, so "file not found" is the expected
        // answer; other errors are raised.
        FailOSErrExceptFileNotFound(
            files::MakeFSSpecForNewName(folder, ".new-" + files::FSSpecName(chosen), target));
        scratchPath = files::FSSpecPath(target);
    }
    try {
        database->Open(command, target, mode, true, rebuild, false);
        if (reply.replacing) {
            // Closed before the move so that the files are renamed while not in use, then opened
            // again under the chosen name, this time as an existing database and without a second
            // rebuild.
            database->CloseDatabase();
            FailOSErr(MoveDatabaseOver(scratchPath, chosenPath));
            database->Open(command, chosen, mode, false, false, false);
        }
    } catch (...) {
        // Copied before the clean-up, whose own calls could otherwise come between the failure and
        // its report.
        const TMAException failure = CaughtFailure(std::current_exception());
        reply = ui::PutFileAnswer{};
        database->CloseDatabase();
        // The scratch database with its own log and shared memory; the
        // chosen file and its companions are not touched.
        if (!scratchPath.empty())
            for (const char* suffix : {"", "-wal", "-shm"}) {
                files::FSSpec scratch{};
                if (files::MakeFSSpec(scratchPath + suffix, scratch) == 0)
                    (void)files::FSpDelete(scratch);
            }
        QuitWhileStarting();
        // The general message becomes the one for creating, with the full file name; unlike in
        // OpenOld, a message of 0 is passed on as it is.
        if (failure.message == DatabaseErrorMessage) {
            gExtraAlertText = files::FSSpecName(chosen);
            Failure(failure.error, DatabaseErrorMessage + 2);
        }
        Failure(failure.error, failure.message);
    }
}
