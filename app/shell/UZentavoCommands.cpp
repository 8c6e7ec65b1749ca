// The application's menu commands: what each command number does, when it
// is enabled, the Help items counted from the help item base, the items of
// the menus without command numbers and the find key. Commands of units
// above the shell come from their neighbours; without them those commands
// do nothing.
#include <functional>
#include <new>
#include <optional>

#include "UBank.h"
#include "UBankViews.h"
#include "UEigenkontoKartei.h"
#include "UFailure.h"
#include "UFremdkontoKartei.h"
#include "UKategorieKartei.h"
#include "UMenus.h"
#include "URecentDatabaseController.h"
#include "UUser.h"
#include "UUserKartei.h"
#include "UView.h"
#include "UWindow.h"
#include "UZentavoApplication.h"
#include "UZentavoCommandNeighbours.h"
#include "UZentavoDatabase.h"
#include "UZentavoPreferences.h"
#include "UZentavoXMLReader.h"
#include "UZentavoXMLWriter.h"
#include "UInternetConfig.h"
#include "cf/SystemVersion.h"
#include "resources/ResourceManager.h"
#include "ui/FileDialogs.h"
#include "UToolboxUtilities.h"

namespace {

ZentavoCommandNeighbours gDefaultCommandNeighbours;
ZentavoCommandNeighbours* gCommandNeighbours = &gDefaultCommandNeighbours;

constexpr int16_t kLoginItemTexts = 2029;
constexpr int16_t kExecutionTexts = 2650;
constexpr const char* kShowHelpTextSetting = "ShowHelpText";
constexpr int16_t kNewOwnAccountCommand = 2260;
constexpr const char* kHelpBookName = "Zentavo 9 Hilfe";
constexpr const char* kManualName = "Zentavo.pdf";
constexpr int32_t kFileNotFound = -43;
constexpr uint16_t kCodeReaderSystem = 0x10A0;
constexpr int16_t kMaxMenuItemsForDisable = 31;
// The new-entry menu, whose last items open the template menus.
constexpr int16_t kNewOrderMenu = 40;

// The state the enabling rules read, taken once per question.
struct MenuState {
    bool modal = false;
    bool open = false;
    bool readOnly = false;
    bool active = false;
    bool writable = false;
    bool executing = false;
    bool online = false;
    bool assistant = false;
};

MenuState CurrentMenuState(TZentavoApplication& application)
{
    MenuState state;
    state.modal = application.IsModalState();
    state.open = gCurrentDatabase != nullptr && gCurrentDatabase->IsOpen();
    state.readOnly = state.open && gCurrentDatabase->IsReadOnly();
    state.active = state.open && !state.modal;
    state.writable = state.active && !state.readOnly;
    state.executing = gCommandNeighbours->ExecutionRunning();
    state.online = gCommandNeighbours->OnlineBankingAvailable();
    state.assistant = gCommandNeighbours->AccountAssistantOpen();
    return state;
}

bool IsNewEntryCommand(int16_t command)
{
    switch (command) {
    case 2330: case 2332: case 2334: case 2336: case 2338: case 2339: case 2340: case 2344: case 2345: case 2346:
        return true;
    default:
        return false;
    }
}

bool IsWindowCommandOfWritable(int16_t command)
{
    switch (command) {
    case 2328: case 2329: case 2331: case 2333: case 2335: case 2337:
        return true;
    default:
        return false;
    }
}

// The command's enabled state by the table; nothing for commands the
// table leaves to the framework.
std::optional<bool> TableEnabling(int16_t command, const MenuState& s, bool codeReader)
{
    const bool assistantAllowed = s.writable && !s.assistant && !s.executing && s.online;
    switch (command) {
    case 10: case 20: return !s.open && !s.modal;
    case 22: return !s.modal;
    case 1350: case 2001: case 2100: case 2200: case 2250: case 2251: case 2551:
    case 2400: case 2550: case 2552:
        return s.active;
    case 1351: return !s.readOnly && !s.modal;
    case 2040: return s.active && gCommandNeighbours->PrintFormsAvailable() && !s.readOnly;
    case 2042: case 2389: case 2713: case 3245: case kNewOwnAccountCommand: return s.writable;
    case 2043: return s.writable && s.online;
    case 2046: return s.open;
    case 2047: case 2049: case 4000: return true;
    case 2060: case 2061: case 2062: return assistantAllowed;
    case 2386: return s.writable && codeReader;
    case 2650: case 2651: case 2652: return s.writable && !s.executing;
    case 2950: return s.active && LoggedInUser() != nullptr;
    default:
        if (IsNewEntryCommand(command) || IsWindowCommandOfWritable(command))
            return s.writable;
        return std::nullopt;
    }
}

// A command object of a neighbour, checked for a missing object.
TCommand* Made(TCommand* command)
{
    FailNil(command);
    return command;
}

// Enables the items of the menu that `wanted`(menu, item) picks.
template <typename Wanted>
void EnableMenuItemsWhere(int16_t menuID, Wanted wanted)
{
    ui::MenuRef menu = GetMenuByID(menuID);
    if (menu == nullptr)
        return;
    const int16_t count = ui::CountMenuItems(menu);
    for (int16_t item = 1; item <= count; ++item)
        if (wanted(menu, item))
            ui::EnableMenuItem(menu, item);
}

void EnableMenuItems(int16_t menuID)
{
    EnableMenuItemsWhere(menuID, [](ui::MenuRef menu, int16_t item) {
        // A divider ("-") reads back as an empty text.
        const std::string text = ui::GetMenuItemText(menu, item);
        return !text.empty() && text != "-";
    });
}

// The items of the menu that open a submenu: they are no command of the
// table, and the set-up pass has disabled them with the rest.
void EnableSubmenuItems(int16_t menuID)
{
    EnableMenuItemsWhere(menuID, [](ui::MenuRef menu, int16_t item) {
        return ui::GetItemCmd(menu, item) == ui::kHierarchicalMenuChar;
    });
}

void DisableLastMenuItem(int16_t menuID)
{
    ui::MenuRef menu = GetMenuByID(menuID);
    if (menu == nullptr)
        return;
    const int16_t count = ui::CountMenuItems(menu);
    if (count >= 1 && count <= kMaxMenuItemsForDisable)
        ui::DisableMenuItem(menu, count);
}

// Initialises and fills the new list and shows it in a new list window. A
// failure frees it and passes on.
void FillAndOpenListWindow(TEntityList* list, const std::function<void(TEntityList& list)>& init)
{
    try {
        init(*list);
        list->Refresh();
        list->OpenListWindow("", false, nullptr);
    } catch (...) {
        const TMAException failure = CaughtFailure(std::current_exception());
        list->Free();
        Failure(failure.error, failure.message);
    }
}

// A new list, filled and shown in a new list window. A failure frees it.
template <class List>
List* OpenNewListWindow(void (*init)(List& list))
{
    auto* list = new (std::nothrow) List();
    FailNil(list);
    FillAndOpenListWindow(list, [init](TEntityList& made) { init(static_cast<List&>(made)); });
    return list;
}

// The list window of a module-wide list: made, filled and shown the first
// time, brought forward afterwards.
template <class List>
void ShowList(TEntityList*& global, void (*init)(List& list))
{
    if (global != nullptr) {
        global->OpenListWindow("", false, nullptr);
        return;
    }
    global = OpenNewListWindow(init);
}

// The window of the current list, which comes to the front; without one a
// new list becomes the current one in a new window. The window answers for
// its list: switching the sort replaces and frees it, closing the window
// frees the last one and clears the current list.
template <typename List, typename Current>
void ShowCurrentList(Current* current, void (*setCurrent)(Current*), void (*init)(List& list))
{
    if (current != nullptr) {
        current->OpenListWindow("", false, nullptr);
        return;
    }
    List* list = OpenNewListWindow(init);
    if (list->fListView != nullptr)
        list->fListView->fOwnsList = true;
    setCurrent(list);
}

int16_t HelpItemCommand(int16_t distance)
{
    switch (distance) {
    case 1: return 2070;
    case 2: return 2072;
    case 4: return 2060;
    case 5: return 2061;
    case 6: return 2062;
    case 8: return 2071;
    case 10: case 11: case 12: case 13: case 14: return static_cast<int16_t>(2050 + distance - 10);
    default: return 0;
    }
}

} // namespace

void ShowOwnedListWindow(TEntityList*& global, TEntityList* (*allocate)(), void (*init)(TEntityList& list))
{
    if (global != nullptr) {
        global->OpenListWindow("", false, nullptr);
        return;
    }
    TEntityList* list = allocate();
    FailNil(list);
    FillAndOpenListWindow(list, init);
    if (list->fListView != nullptr)
        list->fListView->fOwnsList = true;
    global = list;
}

ZentavoCommandNeighbours* SetZentavoCommandNeighbours(ZentavoCommandNeighbours* neighbours)
{
    ZentavoCommandNeighbours* previous = gCommandNeighbours == &gDefaultCommandNeighbours ? nullptr : gCommandNeighbours;
    gCommandNeighbours = neighbours != nullptr ? neighbours : &gDefaultCommandNeighbours;
    return previous;
}

void InstallForwardingNeighbours(ForwardingCommandNeighbours& neighbours)
{
    if (gCommandNeighbours == &neighbours)
        return;
    neighbours.fNext = gCommandNeighbours;
    gCommandNeighbours = &neighbours;
}

ZentavoCommandNeighbours& CommandNeighbours()
{
    return *gCommandNeighbours;
}

bool TZentavoApplication::SystemHasCodeReader()
{
    return cf::SystemVersionBCD() >= kCodeReaderSystem;
}

namespace {

// Runs from the command queue, after the window whose close asked for it
// has returned from its event: the close frees that window.
class TCloseDatabaseCommand : public TNoChangesCommand {
public:
    void DoIt() override
    {
        if (auto* app = dynamic_cast<TZentavoApplication*>(gApplication))
            app->CloseDatabaseByUser();
    }
};

} // namespace

void TZentavoApplication::CloseDatabaseByUser()
{
    auto* database = dynamic_cast<TZentavoDatabase*>(gCurrentDatabase);
    if (database == nullptr || !database->IsOpen())
        return;
    database->CloseDatabase();
    if (gQuitting || database->IsOpen() || CommandNeighbours().AccountAssistantOpen())
        return;
    (void)OfferStartChoice();
}

void TZentavoApplication::PostCloseDatabase()
{
    auto* command = new (std::nothrow) TCloseDatabaseCommand();
    FailNil(command);
    command->InitNoChangesCommand(2001, nullptr, nullptr, nullptr);
    PostCommand(command);
}

TCommand* TZentavoApplication::DoMenuCommand(int16_t command)
{
    const MenuState s = CurrentMenuState(*this);
    switch (command) {
    case 1350: {
        auto* export_ = new TXMLDBExportCommand();
        export_->InitXMLDBExportCommand(true);
        return export_;
    }
    case 1351: {
        auto* import = new (std::nothrow) TXMLDBImportCommand();
        FailNil(import);
        import->InitXMLDBImportCommand(!s.open);
        return import;
    }
    case 2001:
        CloseDatabaseByUser();
        return gNoChangesCommand;
    case 2040: case 2042: case 2043: case 2386: case 2389: case 2713: case 3245:
        return Made(gCommandNeighbours->MakeUnitCommand(command));
    case 2046:
        if (s.open)
            gCommandNeighbours->OpenSichtFromMenu(0);
        return gNoChangesCommand;
    case 2047:
        ShowHelpBook();
        return gNoChangesCommand;
    case 2049:
        fMemoLoginItem = !fMemoLoginItem;
        SetCommandText(2049, res::GetIndString(kLoginItemTexts, fMemoLoginItem ? 1 : 2));
        return gNoChangesCommand;
    case 2050: case 2051: case 2052: case 2053: case 2054:
        OpenURL(res::GetIndString(kHelpMenuTexts, static_cast<int16_t>((command - 2040) * 2)), 0);
        return gNoChangesCommand;
    case 2060:
        gCommandNeighbours->RunAssistant(command, 3300, 3310, 3305);
        return gNoChangesCommand;
    case 2061:
        gCommandNeighbours->RunAssistant(command, 3300, 3399, 3305);
        return gNoChangesCommand;
    case 2062:
        gCommandNeighbours->RunAssistant(command, 3300, 3590, 3597);
        return gNoChangesCommand;
    case 2070:
        fShowHelpText = !fShowHelpText;
        gHelpTagsEnabled = fShowHelpText;
        if (gZentavoPreferences != nullptr) {
            gZentavoPreferences->SetBoolean(fShowHelpText, kShowHelpTextSetting);
            (void)gZentavoPreferences->WritePreferences();
        }
        InvalidateMenus();
        return gNoChangesCommand;
    case 2071:
        gCommandNeighbours->StartUpdateCheck();
        return gNoChangesCommand;
    case 2072:
        OpenManual();
        return gNoChangesCommand;
    case 2100: ShowBankList(); return gNoChangesCommand;
    case 2200: ShowFremdkontoList(); return gNoChangesCommand;
    case 2250: ShowEigenkontoList(); return gNoChangesCommand;
    case kNewOwnAccountCommand:
        // Chosen with no account list in front (the main window is): the
        // account list comes forward and makes the new account as it makes
        // it when chosen there, opening the new account's editor.
        if (!s.writable)
            return gNoChangesCommand;
        ShowEigenkontoList();
        if (fEigenkontoList != nullptr && fEigenkontoList->fListView != nullptr)
            return fEigenkontoList->fListView->DoMenuCommand(kNewOwnAccountCommand);
        return gNoChangesCommand;
    case 2400: ShowKategorieList(); return gNoChangesCommand;
    case 2550: gCommandNeighbours->ShowSichtList(); return gNoChangesCommand;
    case 2552: gCommandNeighbours->ShowVorlageList(); return gNoChangesCommand;
    case 2950: ShowUserList(); return gNoChangesCommand;
    case 2650: case 2651: case 2652: {
        // A stale menu may still offer it while an execution runs.
        if (s.executing)
            return gNoChangesCommand;
        if (command != 2651)
            CommitLastCommand();
        ExecutionRequest request;
        request.command = command;
        request.collective = command == 2652;
        request.fromMenu = true;
        request.askProtocol = IsCommandKeyDown();
        return Made(gCommandNeighbours->MakeExecutionCommand(request));
    }
    default:
        if (IsNewEntryCommand(command))
            return Made(gCommandNeighbours->MakeUnitCommand(command));
        return TDatabaseApplication::DoMenuCommand(command);
    }
}

bool TZentavoApplication::CanDoCommand(int16_t command)
{
    switch (command) {
    case 2046: case 2047: case 2060: case 2061: case 2062: case 4000:
        return TableEnabling(command, CurrentMenuState(*this), SystemHasCodeReader()).value_or(false);
    default:
        return TDatabaseApplication::CanDoCommand(command);
    }
}

void TZentavoApplication::DoSetupMenus()
{
    TDatabaseApplication::DoSetupMenus();
    const MenuState s = CurrentMenuState(*this);
    const bool codeReader = SystemHasCodeReader();
    static constexpr int16_t kTableCommands[] = {
        10, 20, 22, 1350, 1351, 2001, 2040, 2042, 2043, 2046, 2047, 2049, 2060, 2061, 2062, 2100, 2200, 2250,
        kNewOwnAccountCommand, 2251, 2551, 2328, 2329, 2331, 2333, 2335, 2337, 2330, 2332, 2334, 2336, 2338,
        2339, 2340, 2344, 2345, 2346, 2386, 2389, 2400, 2550, 2552, 2650, 2651, 2652, 2713, 2950, 3245};
    for (const int16_t command : kTableCommands)
        if (const std::optional<bool> enabled = TableEnabling(command, s, codeReader))
            EnableCommand(command, *enabled);
    SetCommandText(2049, res::GetIndString(kLoginItemTexts, fMemoLoginItem ? 1 : 2));
    SetCommandText(2650, res::GetIndString(kExecutionTexts, 1));
    SetCommandText(2651, res::GetIndString(kExecutionTexts, 3));
    SetCommandText(2652, res::GetIndString(kExecutionTexts, 5));
    if (s.active) {
        EnableMenuItems(kAccountsMenu);
        EnableMenuItems(kSavedViewsMenu);
        if (s.readOnly) {
            DisableLastMenuItem(kSavedViewsMenu);
        } else {
            for (const int16_t menu : {30, 32, 34, 31, 33, 35})
                EnableMenuItems(menu);
            // The template menus hang from the new-entry menu; with them
            // disabled, their items there lead nowhere.
            EnableSubmenuItems(kNewOrderMenu);
        }
    }
    if (!s.modal)
        EnableMenuItems(kRecentDatabasesMenu);
    if (ui::MenuRef help = GetMenuByID(kHelpMenuID))
        SetupMenu(help);
}

void TZentavoApplication::SetupMenu(ui::Menu* menu)
{
    if (menu == nullptr || ui::GetMenuID(menu) != kHelpMenuID || fHelpItemBase == -1) {
        TDatabaseApplication::SetupMenu(menu);
        return;
    }
    const MenuState s = CurrentMenuState(*this);
    const int16_t base = fHelpItemBase;
    const int16_t count = ui::CountMenuItems(menu);
    const auto enable = [&](int16_t item, bool on) {
        if (item < 1 || item > count)
            return;
        on ? ui::EnableMenuItem(menu, item) : ui::DisableMenuItem(menu, item);
    };
    enable(static_cast<int16_t>(base + 8), !s.executing && s.open && !s.assistant && gEventLoopDepth == 1);
    const bool assistants = !(s.executing || !s.online || !s.open || s.assistant || s.readOnly || s.modal);
    for (int16_t distance = 4; distance <= 6; ++distance)
        enable(static_cast<int16_t>(base + distance), assistants);
    if (base + 1 <= count)
        ui::CheckMenuItem(menu, static_cast<int16_t>(base + 1), fShowHelpText);
}

TCommand* TZentavoApplication::DoMenuItem(int32_t menuAndItem)
{
    const int16_t item = static_cast<int16_t>(menuAndItem & 0xFFFF);
    const int16_t menu = static_cast<int16_t>((menuAndItem - item) / 65536);
    if (menu == kHelpMenuID && fHelpItemBase != -1) {
        if (const int16_t command = HelpItemCommand(static_cast<int16_t>(item - fHelpItemBase)); command != 0) {
            TEvtHandler* target = gTarget != nullptr ? gTarget : this;
            return target->DoMenuCommand(command);
        }
        return TDatabaseApplication::DoMenuItem(menuAndItem);
    }
    if (menu == kRecentDatabasesMenu) {
        if (fRecentDatabases != nullptr)
            return fRecentDatabases->ChooseItem(item);
        return gNoChangesCommand;
    }
    if (menu == kAccountsMenu) {
        gCommandNeighbours->OpenKontobuch(item);
        return gNoChangesCommand;
    }
    if (menu == kSavedViewsMenu) {
        gCommandNeighbours->OpenSichtFromMenu(item);
        return gNoChangesCommand;
    }
    if (menu >= kFirstTemplatesMenu && menu <= kLastTemplatesMenu)
        return Made(gCommandNeighbours->MakeTemplateCommand(menu, item));
    return TDatabaseApplication::DoMenuItem(menuAndItem);
}

TCommand* TZentavoApplication::DoCommandKey(int16_t character, EventInfo& event)
{
    // Command-F finds, whatever the menus say.
    if ((character == 'f' || character == 0xC4) && !IsModalState())
        return DoMenuCommand(2046);
    return TDatabaseApplication::DoCommandKey(character, event);
}

void TZentavoApplication::ShowHelpBook()
{
    // The desktop has no help viewer with books of ours: the book counts as
    // unregistered and the alert says so.
    if (!fHelpBookRegistered) {
        StdAlert(kHelpBookAlert, nullptr);
        return;
    }
    (void)kHelpBookName;
}

void TZentavoApplication::OpenManual()
{
    // The manual is not installed with the program: the alert says so
    // rather than an error number.
    std::string path;
    if (const int32_t error = LocateBundleResource(kManualName, path); error == kFileNotFound) {
        StdAlert(kNoManualAlert, nullptr);
        return;
    } else {
        FailOSErr(error);
    }
    FailOSErr(ui::OpenWithDesktop(path));
}

void TZentavoApplication::ShowBankList()
{
    ShowCurrentList<TBankByBLZKartei, TBankKartei>(
        GetCurrentBankList(), SetCurrentBankList, [](TBankByBLZKartei& list) { list.IBankByBLZKartei(nullptr, false); });
}

void TZentavoApplication::ShowFremdkontoList()
{
    ShowCurrentList<TFremdkontoByIDNameKartei, TFremdkontoKartei>(
        GetCurrentFremdkontoList(), SetCurrentFremdkontoList,
        [](TFremdkontoByIDNameKartei& list) { list.IFremdkontoByIDNameKartei(nullptr, false); });
}

void TZentavoApplication::ShowKategorieList()
{
    // The open category window may show a list of its own (the other
    // presentation): that window comes to the front.
    if (TEntityList* current = GetCurrentKategorieList(); current != nullptr && current->fListView != nullptr) {
        current->OpenListWindow("", false, nullptr);
        return;
    }
    ShowList<TKategorieHierKartei>(fKategorieList,
                                   [](TKategorieHierKartei& list) { list.IKategorieHierKartei(nullptr); });
}

void TZentavoApplication::ShowEigenkontoList()
{
    ShowList<TEigenkontoKartei>(fEigenkontoList, [](TEigenkontoKartei& list) { list.IEigenkontoKartei(); });
}

void TZentavoApplication::ShowUserList()
{
    TUser* user = LoggedInUser();
    if (user == nullptr || !user->IsAdministrator())
        return;
    ShowList<TUserKartei>(fUserList, [](TUserKartei& list) { list.InitUserKartei(nullptr); });
}
