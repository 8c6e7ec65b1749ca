/*
 * Brings the application object up, keeps it usable while it runs and takes it down again.
 * InitZentavoApplication prepares the folders, then the database application, preferences and
 * start units, and checks amounts, dates and the time zone; a folder that cannot be prepared ends
 * the start, a failed check only shows an alert. OpenStartDatabase later opens the remembered
 * database or the default one, or creates the default. Run adds a watch to the event loop that
 * brings back a window when none is visible. Quit closes the other windows before the database,
 * and CleanUpAtQuit and Free release what is left. TAbrufApplication builds on all this with its
 * own start units and the scripting channel.
 */
#include "UZentavoApplication.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <new>
#include <vector>

#include "UAbruf.h"
#include "UDockTile.h"
#include "UFailure.h"
#include "UHierTextGridView.h"
#include "UIndicator.h"
#include "UInternetConfig.h"
#include "UKeyedDatabases.h"
#include "UKontoeintragSpaltentext.h"
#include "UXMLPassword.h"
#include "UZentavoCommandNeighbours.h"
#include "UMacApp.h"
#include "UMainDBWindow.h"
#include "UMenus.h"
#include "URecentDatabaseController.h"
#include "UEntity.h"
#include "UNumbers.h"
#include "UStartUnits.h"
#include "USystemGlue.h"
#include "UToolbarWindow.h"
#include "UUser.h"
#include "UView.h"
#include "UZentavoCommandNeighbours.h"
#include "UZentavoDatabase.h"
#include "UZentavoDialogItems.h"
#include "UZentavoFolders.h"
#include "UZentavoNeighbours.h"
#include "UZentavoPreferences.h"
#include "UZentavoXMLReader.h"
#include "Version.h"
#include "cf/SystemInfo.h"
#include "files/FileSpecs.h"
#include "files/Folders.h"
#include "files/SafeFile.h"
#include "ui/FileDialogs.h"
#include "ui/Fonts.h"
#include "ui/Menus.h"
#include "ui/Views.h"
#include "ui/ScriptingChannel.h"
#include "resources/ResourceManager.h"


namespace {

constexpr int16_t kWindowMenuID = 19;
constexpr uint32_t kViewType = 0x76696577; // 'view'
constexpr const char* kShowHelpTextPreference = "ShowHelpText";
// List 5000 holds the texts of up to 14 Help items at its odd items.
constexpr int16_t kHelpMenuItems = 14;

void ShowAlertReally(int16_t alertId, const std::string& p0)
{
    ShowAlertWithStrings(alertId, nullptr, p0, "", "", "");
}

// localtime_r need not read the zone settings itself, so tzset comes first. Only whether the
// conversion works is tested, not which zone it yields.
bool TimeZoneReadable()
{
    tzset();
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    return localtime_r(&now, &local) != nullptr;
}

// Both members hold a function from the start, and SetApplicationStartHooks puts the default back
// for a null one, so callers need no null check.
ApplicationStartHooks gStartHooks{&ShowAlertReally, &TimeZoneReadable};

void StartAlert(int16_t alertId)
{
    gStartHooks.showAlert(alertId, "");
}

// A folder error of the file system as the application's.
int32_t FolderError(int error)
{
    // Three permission errors share one code, and an errno without a case of its own becomes -36,
    // so no raw errno reaches the caller.
    switch (error) {
    case 0:
        return 0;
    case EACCES:
    case EPERM:
    case EROFS:
        return kFolderNotWritable;
    case ENOENT:
        return -43;
    case ENOTDIR:
        return -120;
    case ENOSPC:
        return -34;
    default:
        return -36;
    }
}

// Returns only when the folder is ready: FailOSErr raises the failure otherwise, which ends the
// initialization that asked for the folder.
std::string PrepareOrFail(const std::string& path)
{
    std::string resolved;
    FailOSErr(PrepareApplicationFolder(path, resolved));
    return resolved;
}

} // namespace

void SetApplicationStartHooks(const ApplicationStartHooks& hooks)
{
    gStartHooks.showAlert = hooks.showAlert != nullptr ? hooks.showAlert : &ShowAlertReally;
    gStartHooks.timeZoneReadable = hooks.timeZoneReadable != nullptr ? hooks.timeZoneReadable : &TimeZoneReadable;
}

int32_t PrepareApplicationFolder(const std::string& path, std::string& resolved)
{
    return FolderError(files::PrepareFolder(path, resolved));
}

// ---- versions

int32_t VersionTextToNumber(std::string_view text)
{
    if (text.empty())
        return 0;
    // `at` is the one reading position, shared by the lambda and the steps below; each step goes
    // on where the last one stopped.
    size_t at = 0;
    // Reads the digits at the position and moves past them. Without a digit there it yields 0 and
    // stays, so "9." reads as 9.0.0.
    auto number = [&]() {
        uint32_t value = 0;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9')
            value = value * 10 + uint32_t(text[at++] - '0');
        return value;
    };
    uint32_t parts[3] = {0, 0, 0};
    // A point is skipped only after the first two parts. Whatever follows the third part, or
    // stands where a point was expected, is left for the stage letter below.
    for (int i = 0; i < 3 && at < text.size(); ++i) {
        parts[i] = number();
        if (i < 2 && at < text.size() && text[at] == '.')
            ++at;
        else
            break;
    }
    // A text that ends after its numbers counts as a release: 0x80 with a non-release number of 0.
    uint32_t stage = 0x80;
    uint32_t nonRelease = 0;
    if (at < text.size()) {
        switch (text[at]) {
        case 'a': case 'A': stage = 0x40; ++at; break;
        case 'b': case 'B': stage = 0x60; ++at; break;
        case 'd': case 'D': stage = 0x20; ++at; break;
        case 'f': case 'F': stage = 0x80; ++at; break;
        default: stage = 0; break;
        }
        nonRelease = number();
    }
    // The major part becomes two BCD digits, the other two parts one each, then come stage and
    // non-release number as bytes. "10.4.2b7" gives 0x10 for the major part and 0x10426007 in all;
    // "9.1" gives 0x09108000. Versions of the same form thus compare as plain numbers.
    const uint32_t major = (parts[0] / 10 % 10) << 4 | parts[0] % 10;
    return static_cast<int32_t>(major << 24 | (parts[1] % 10) << 20 | (parts[2] % 10) << 16 | stage << 8 |
                                (nonRelease & 0xFF));
}

std::string GetShortVersionString()
{
    return ZENTAVO_SHORT_VERSION;
}

std::string GetBundleVersionString()
{
    return ZENTAVO_SHORT_VERSION;
}

std::string GetFullVersionString()
{
    return GetShortVersionString() + " (" + GetBundleVersionString() + ")";
}

int32_t GetProgramVersionNumber()
{
    return VersionTextToNumber(GetShortVersionString());
}

std::string GetSupportedDataVersionText()
{
    // Get1Resource looks only in the current resource file, so the program's file is made current
    // for the one call. The former file is put back at once, because other code relies on the
    // current one.
    const int16_t saved = res::CurResFile();
    res::UseResFile(GetAppResFile());
    mm::Handle vers = res::Get1Resource(kVersResource, kProgramVersResource);
    res::UseResFile(saved);
    return VersShortVersionText(vers);
}

// ---- the machine

std::string GetHardwareModel()
{
    return cf::HardwareModel();
}

std::string GetCPUFrequencyText()
{
    return cf::CPUFrequencyText() + " Hz";
}

std::string GetHardwareDescription()
{
    return GetHardwareModel() + " " + GetCPUFrequencyText();
}

// ---- the application object

MA_DEFINE_CLASS(TZentavoApplication, TDatabaseApplication)

TZentavoApplication* TheZentavoApplication()
{
    // Null when there is no application object yet or it is of another class, so callers have to
    // test the result.
    return dynamic_cast<TZentavoApplication*>(TheApplication());
}

// The order matters: the folders come first because the database application is given the database
// folder, the start units run before the check of the library they report on, and the preferences
// exist before the help setting is read from them.
void TZentavoApplication::InitZentavoApplication(uint32_t documentKind)
{
    fExtraTitleText.clear();
    PrepareStartup();
    // Stays -1 when SetupHelpMenu finds no Help menu; 0 would be a valid item count.
    fHelpItemBase = -1;
    fStartAssistantShown = false;
    fAmountFormattingOK = true;
    fDateFormattingOK = true;

    fDocumentsFolder = PrepareOrFail(files::DocumentsFolder() + "/" + kProductFolderName);
    // File dialogs begin in the resolved folder, so this has to follow its preparation.
    ui::SetFileDialogStartFolder(fDocumentsFolder);
    fSupportFolder = PrepareOrFail(files::DataFolder());
    fVersionedFolder = PrepareOrFail(GetVersionedFolder());
    const std::string databaseFolder = PrepareOrFail(GetDatabaseFolder());

    RegisterClassName(TMenueWindow::ClassRef());
    // A database copied without its type attribute is still a database.
    files::RegisterDocumentExtension("zdb", kDocumentKindZTDE);
    InitDatabaseApplication(documentKind, kCreatorZTV9, databaseFolder, kDocumentKindZTDE);
    fOpenNewAtLaunch = false;
    SetDefaultAlertFilter(&AlertKeyFilter);

    fWindowMenu = new (std::nothrow) TWindowMenu();
    if (fWindowMenu == nullptr)
        Failure(-108, 0);
    fWindowMenu->InitWindowMenu(kWindowMenuID);
    fWindowMenu->InstallMenu();
    // The global only refers to the menu; fWindowMenu owns it. Whoever frees the menu clears the
    // global first if it still points there.
    gWindowMenu = fWindowMenu;

    InitUZentavoPreferences();

    StartUnitState units;
    RunStartUnits(ZentavoStartUnits(), units);
    // A failed number unit is reported but does not stop the start, unlike a folder that cannot be
    // prepared.
    if (!units.numbersStarted)
        StartAlert(kNumbersAlert);
    // Kept beyond this method's local state; the alert for a missing library waits until the
    // formatting checks are done.
    fCheckDigitLibrary = units.checkDigitLibrary;

    // Help is the desktop's; the program registers no help book of its own.
    fHelpBookRegistered = false;

    RegisterClassName(TSavePosWindow::ClassRef());
    InitUHierTextGridView();
    // The progress windows and the XML documents' password dialogs are
    // made from their views by class name: unregistered, every export and
    // import of a document failed before it wrote or read anything.
    InitUIndicator();
    InitUXMLPassword();
    RegisterMainWindowClasses();
    (void)SetZentavoDatabaseNeighbours(&ProgramNeighbours());
    SetDocumentShell(&ProgramDocumentShell());
    SetBenutzerNamen(&ProgramBenutzerNamen());
    (void)SetMainWindowSources(&ProgramMainWindowSources());
    InstallEigenkontoNeighbours();
    RegisterViewType("TView", kViewType);

    fAmountFormattingOK = CheckAmountFormatting();
    fDateFormattingOK = CheckDateFormatting();
    CheckTimeZone();
    if (!fCheckDigitLibrary)
        StartAlert(kNoCheckDigitLibraryAlert);

    SetIdleFrequency(0x7FFFFFFF, 0);
    // The reminder's login item belongs to the reminder application, which
    // this program does not install.
    fMemoLoginItem = false;
    SetupHelpMenu();
    // A missing entry counts as true, so help texts show until the user turns them off.
    if (gZentavoPreferences != nullptr)
        fShowHelpText = gZentavoPreferences->GetBoolean(kShowHelpTextPreference, true);
    gHelpTagsEnabled = fShowHelpText;
    SetImportEventChooser(ChooseImportEvent);
    fRecentDatabases = new (std::nothrow) TRecentDatabaseController();
    // The nothrow form of new returns null when memory is short; FailNil turns that into a failure
    // before the first call on the object.
    FailNil(fRecentDatabases);
    fRecentDatabases->InitRecentDatabaseController();
}

// Each path gets an event: one that is neither an entry file nor an XML database goes out as a
// statement, so a file of unknown kind is turned down, if at all, by the import itself.
void ChooseImportEvent(const std::string& path, uint32_t& eventClass, uint32_t& eventID)
{
    eventClass = kScriptingEventClass;
    // Entries first: their text files are of the document's file type too.
    eventID = CommandNeighbours().IsEntryImportFile(path) ? kImportEntriesEventID
              : IsXMLDatabaseFile(path)                   ? kImportXMLEventID
                                                          : kImportStatementEventID;
}

// Sends 123456 cents to text and back: it must print as "1.234,56" and read as the same amount
// with and without the thousands point. The tests stop at the first failure. A failure shows an
// alert and is returned, but the start goes on.
bool TZentavoApplication::CheckAmountFormatting()
{
    const std::string text = CentsToBetragStr(123456);
    double formatted = 0, plain = 0;
    bool known = false;
    WaehrungCode code{};
    const bool ok = text == "1.234,56" && ParseBetragWithWaehrung(text, formatted, known, code) &&
                    formatted == 123456 && ParseBetragWithWaehrung("1234,56", plain, known, code) &&
                    plain == 123456;
    if (!ok)
        StartAlert(kAmountFormatAlert);
    return ok;
}

// The two dates catch different errors. In 30.12.1998 the day cannot pass for a month; in
// 01.08.2020 both numbers can, so a reader that swaps them gives 8 January and fails the
// comparison. The first date is also written back as text.
bool TZentavoApplication::CheckDateFormatting()
{
    DMYLong first = 0, second = 0;
    const bool ok = StringToDate("30.12.1998", first) && first == MakeDMYLong(1998, 12, 30) &&
                    DateToString(first) == "30.12.1998" && StringToDate("01.08.2020", second) &&
                    second == MakeDMYLong(2020, 8, 1);
    if (!ok)
        StartAlert(kDateFormatAlert);
    return ok;
}

bool TZentavoApplication::CheckTimeZone()
{
    const bool ok = gStartHooks.timeZoneReadable();
    if (!ok)
        StartAlert(kTimeZoneAlert);
    return ok;
}

void TZentavoApplication::SetupHelpMenu()
{
    ui::MenuRef help = GetMenuByID(kHelpMenuID);
    if (help == nullptr)
        return;
    // Counted before anything is appended, so the program's first own item stands at fHelpItemBase
    // + 1.
    fHelpItemBase = ui::CountMenuItems(help);
    // Index 0 reads text 1, index 13 reads text 27. An empty text adds no item, so the ones after
    // it move up and an item's position need not match its index.
    for (int16_t i = 0; i < kHelpMenuItems; ++i)
        if (const std::string text = res::GetIndString(kHelpMenuTexts, static_cast<int16_t>(2 * i + 1)); !text.empty())
            ui::AppendMenuItemText(help, text);
}

void TZentavoApplication::CleanUpAtQuit()
{
    // The result is dropped on purpose: preferences that cannot be written must not keep the
    // program from ending.
    if (gZentavoPreferences != nullptr)
        (void)gZentavoPreferences->WritePreferences();
    // The online-banking bridge closes the kernel in its own clean-up.
    StopInternetConfig();
    DoneUToolbarWindow();
    // Free does the same for the menu. Setting the pointer to null here makes that later pass skip
    // it instead of freeing it twice.
    if (fWindowMenu != nullptr) {
        if (gWindowMenu == fWindowMenu)
            gWindowMenu = nullptr;
        fWindowMenu->Free();
        fWindowMenu = nullptr;
    }
    ui::StopProgramScriptingChannel();
    PostDockTileAppTerminated();
}

std::string TZentavoApplication::GetServiceText(bool)
{
    return {};
}

std::string TZentavoApplication::GetExtraTitleText()
{
    // Without an extra text the prefix is left out as well, so the title gets no dangling lead-in.
    return fExtraTitleText.empty() ? std::string() : res::GetString(kExtraTitlePrefix) + fExtraTitleText;
}

// Looks in "Resources" beside the running program, whatever the working directory: for
// /opt/z/bin/prog that is /opt/z/bin/Resources/name. `path` is set only on success, and anything
// but a regular file gives -43.
int32_t TZentavoApplication::LocateBundleResource(const std::string& name, std::string& path)
{
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return -43;
    const std::filesystem::path file = program.parent_path() / "Resources" / name;
    if (!std::filesystem::is_regular_file(file, error))
        return -43;
    path = file.string();
    return 0;
}

// An installed font needs no file and ends the method at once. Otherwise the log line tells the
// failing step: "(3)" the file was not found, "(4)" it was found but could not be activated. The
// caller decides what a failure means.
int32_t TZentavoApplication::ActivateFont(const std::string& fileName, const std::string& fontName)
{
    if (ui::IsFontInstalled(fontName))
        return 0;
    std::string path;
    int32_t status = LocateBundleResource(fileName, path);
    std::string where = "(3)";
    if (status == 0) {
        status = ui::ActivateFontFile(path);
        where = "(4)";
    }
    if (status != 0)
        WriteSystemLogWarning("Error OpenFont " + fileName + ": " + std::to_string(status) + " " + where);
    return status;
}

void TZentavoApplication::MakeDatabase(uint32_t creator, uint32_t databaseFileType, const std::string& engineFolder)
{
    auto* database = new TZentavoDatabase();
    try {
        database->InitZentavoDatabase(creator, databaseFileType, engineFolder);
    } catch (...) {
        // The failure is copied before the clean-up and raised again after it. The global is
        // cleared so that it cannot point at the freed database.
        const TMAException failure = CaughtFailure(std::current_exception());
        database->Free();
        gCurrentDatabase = nullptr;
        Failure(failure.error, failure.message);
    }
}

int32_t TZentavoApplication::GetCurrentUserID()
{
    return LoggedInUserID();
}

bool TZentavoApplication::IsCurrentUserAdministrator()
{
    return LoggedInUserIsAdministrator();
}

int16_t TZentavoApplication::GetAppResFile()
{
    // The leading :: picks the global function; without it the method would call itself without
    // end.
    return ::GetAppResFile();
}

// Does nothing without a database object or when one is already open. The remembered file is taken
// only if the preference is on and the file still exists; otherwise the default name in the
// database folder is used, and created if missing.
void TZentavoApplication::OpenStartDatabase()
{
    TCTreeDatabase* database = gCurrentDatabase;
    if (database == nullptr || database->IsOpen())
        return;
    std::error_code error;
    std::string path;
    if (gZentavoPreferences != nullptr && gZentavoPreferences->fRememberLastDatabase &&
        gZentavoPreferences->fLastDatabase != nullptr) {
        const mm::Handle stored = gZentavoPreferences->fLastDatabase;
        // The handle's size gives the length, so the stored bytes need no terminating zero.
        const std::string remembered(*stored, size_t(mm::GetHandleSize(stored)));
        // The overload with an error code does not throw: a path on a missing volume just counts
        // as no file, and the default is used.
        if (std::filesystem::is_regular_file(remembered, error))
            path = remembered;
    }
    const std::string fallback = GetDatabaseFolder() + "/" + kDefaultDatabaseName;
    if (path.empty())
        path = fallback;
    files::FSSpec spec{};
    // A missing file is no failure here, because the same spec then names the database to be
    // created.
    FailOSErrExceptFileNotFound(files::MakeFSSpec(path, spec));
    if (std::filesystem::is_regular_file(path, error)) {
        OpenOld(kOpenCommand, spec);
        return;
    }
    // The installation's constants are made before the first database file
    // exists: once it does, it counts as data kept under constants, and
    // none would be made any more.
    FailOSErr(MakeInstallationConstants());
    try {
        database->Open(kNewCommand, spec, 3, true, false, false);
    } catch (...) {
        // The half-made database is closed, not freed: the object stays in place for a later
        // attempt, and the sender still gets the first failure.
        const TMAException failure = CaughtFailure(std::current_exception());
        database->CloseDatabase();
        Failure(failure.error, failure.message);
    }
}

namespace {

// Calls KeepAWindowReachable each time it idles. It is a handler of its own, so its interval is
// independent of the application object's, which is set to the largest signed 32-bit value.
class TReachableWindowWatch : public TEvtHandler {
public:
    bool DoIdle() override
    {
        const bool result = TEvtHandler::DoIdle();
        if (auto* app = dynamic_cast<TZentavoApplication*>(gApplication))
            app->KeepAWindowReachable();
        return result;
    }
};

constexpr int32_t kWatchTicks = 60;
// One look may fall between the closing of one window and the opening of the next; only two in a
// row without a window lead to action.
constexpr int32_t kLooksBeforeActing = 2;

// Hidden windows do not count, since the user cannot reach them.
bool AnyWindowShown()
{
    for (ui::WindowRef window : ui::WindowListFrontToBack())
        if (ui::IsWindowVisible(window))
            return true;
    return false;
}

} // namespace

void TZentavoApplication::Run()
{
    // The watch lives as long as the event loop runs, whichever way it ends.
    struct StopWatch {
        void operator()(TReachableWindowWatch* watch) const
        {
            // Idling ends before the object is freed, so no idle call can reach it afterwards. As
            // the deleter of the unique_ptr this also runs when the event loop is left by an
            // exception.
            watch->SetIdleFrequency(0, kNoIdle);
            watch->Free();
        }
    };
    std::unique_ptr<TReachableWindowWatch, StopWatch> watch(new TReachableWindowWatch());
    watch->InitEvtHandler(nullptr);
    watch->SetIdleFrequency(kWatchTicks, kIdleAlways);
    TDatabaseApplication::Run();
}

void TZentavoApplication::KeepAWindowReachable()
{
    // Each of these either shows that the user has something to work with or may still bring up a
    // window, as a queued command can. The count starts over, so only uninterrupted looks add up.
    if (gQuitting || IsModalState() || fCommands.QueuedCount() != 0 || AnyWindowShown()) {
        fLooksWithoutWindow = 0;
        return;
    }
    // The first look raises the count to 1 and returns; the second makes it 2, resets it and goes
    // on.
    if (++fLooksWithoutWindow < kLooksBeforeActing)
        return;
    fLooksWithoutWindow = 0;
    auto* database = dynamic_cast<TZentavoDatabase*>(gCurrentDatabase);
    if (database != nullptr && database->IsOpen()) {
        // The main window exists but is hidden: showing it again is enough, and the database stays
        // open.
        if (database->fMainWindow != nullptr) {
            database->fMainWindow->Open();
            database->fMainWindow->Select(false);
            return;
        }
        // Open without its main window: the login never ended.
        CloseDatabaseByUser();
        // Closing the database may itself have brought up a window; a start choice on top of it
        // would be one too many.
        if (AnyWindowShown())
            return;
    }
    (void)OfferStartChoice();
}

// An assistant that is still open is ended first, so that the choice page starts afresh. False
// means that no assistant was run.
bool TZentavoApplication::OfferStartChoice()
{
    ZentavoCommandNeighbours& neighbours = CommandNeighbours();
    if (neighbours.AccountAssistantOpen())
        neighbours.EndAccountAssistant();
    if (!neighbours.RunStartAssistant(kStartAssistantChoicePage))
        return false;
    // Marks the assistant as the start's own, which lets an open-documents event end it and go on;
    // with the flag unset that event is ignored while an assistant is open.
    fStartAssistantShown = true;
    return true;
}

// Closes the visible windows from front to back, leaves the main window to the database's own
// close, and only then runs the inherited quit.
void TZentavoApplication::Quit()
{
    ui::WindowRef mainWindow = nullptr;
    auto* database = dynamic_cast<TZentavoDatabase*>(gCurrentDatabase);
    if (database != nullptr && database->fMainWindow != nullptr)
        mainWindow = ui::HIViewGetWindow(database->fMainWindow->GetHIView());
    // The windows close before the database does: they are remembered for
    // the next login while they are still open.
    if (database != nullptr)
        database->SaveOpenWindowsAhead();
    // Asked afresh after each close: a close may take other windows along.
    std::vector<ui::WindowRef> asked;
    try {
        for (;;) {
            ui::WindowRef next = nullptr;
            // Windows without a window object are passed over. One that was asked before is not
            // asked again: if it stayed visible after its close, the loop would otherwise not end.
            for (ui::WindowRef window : ui::WindowListFrontToBack())
                if (window != mainWindow && ui::IsWindowVisible(window) && GetWindowObject(window) != nullptr &&
                    std::find(asked.begin(), asked.end(), window) == asked.end()) {
                    next = window;
                    break;
                }
            if (next == nullptr)
                break;
            // Noted before the close, because the window may be gone afterwards; the list is used
            // for comparing only.
            asked.push_back(next);
            CloseSystemWindow(next);
        }
    } catch (...) {
        // A close the user cancelled stops the quit: the database stays
        // open, and its own close later remembers the windows open then.
        if (database != nullptr)
            database->fOpenWindowsSaved = false;
        // Passing the failure on keeps the inherited Quit below from running.
        throw;
    }
    TDatabaseApplication::Quit();
}

void TZentavoApplication::NewDatabase(int16_t command)
{
    // Once a database file exists it counts as data kept under constants,
    // and none would be made any more.
    FailOSErr(MakeInstallationConstants());
    TDatabaseApplication::NewDatabase(command);
}

void TZentavoApplication::Free()
{
    if (fRecentDatabases != nullptr) {
        fRecentDatabases->Free();
        fRecentDatabases = nullptr;
    }
    // Import requests use four of these lists as their targets while they exist. Each pointer is
    // cleared after its list is freed, so that nothing finds a dead list during the rest of the
    // clean-up.
    for (TEntityList** list : {&fBankList, &fFremdkontoList, &fKategorieList, &fEigenkontoList, &fUserList}) {
        if (*list != nullptr) {
            (*list)->Free();
            *list = nullptr;
        }
    }
    if (fWindowMenu != nullptr) {
        if (gWindowMenu == fWindowMenu)
            gWindowMenu = nullptr;
        fWindowMenu->Free();
        fWindowMenu = nullptr;
    }
    // Comes last, since the inherited Free ends the object and no member may be touched after it.
    TDatabaseApplication::Free();
}

MA_DEFINE_CLASS(TAbrufApplication, TZentavoApplication)

void TAbrufApplication::InitAbrufApplication(uint32_t documentKind)
{
    // The base comes first: its folders, preferences and start units are in place before this
    // class runs units of its own.
    InitZentavoApplication(documentKind);
    fOpenNewAtLaunch = false;
    InitUAbruf(Today());
    StartUnitState units;
    RunStartUnits(AbrufStartUnits(), units);
    // Has its place after both sets of start units, the base's and this class's, since either may
    // supply services.
    CheckStartFilledEveryService();
    fProgramVersion = GetProgramVersionNumber();
    fResultDocuments = new TList();
    fResultDocuments->InitList();
    // Other programs of this user reach the events through the channel; a
    // channel that cannot be offered costs only the scripting.
    if (const int error = ui::StartProgramScriptingChannel(); error != 0)
        WriteSystemLogWarning("The scripting channel is not offered: " + std::to_string(error));
}

void TAbrufApplication::Free()
{
    // Released before the inherited Free, after which this member is no longer reachable.
    if (fResultDocuments != nullptr) {
        fResultDocuments->Free();
        fResultDocuments = nullptr;
    }
    TZentavoApplication::Free();
}
