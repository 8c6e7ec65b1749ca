// The application object's commands, events and documents in this
// process, with the units above the shell replaced by recording fakes: the
// enabling rules as one table over the program's states, the Help items
// counted from their base, the recent databases of menu 18, the checks and
// answers of the scripting events, the files the application opens and how
// their failures are told, and the forwarding to the retrieval document.
#include <gtest/gtest.h>

#include <QApplication>

#include <map>
#include <string>
#include <vector>

#include "../../framework/AlertWindowSupport.h"
#include "../../framework/ApplicationTestSupport.h"
#include "ShellTestDatabase.h"
#include "UAEZentavoImportCommand.h"
#include "UAbruf.h"
#include "UBank.h"
#include "UMenus.h"
#include "ui/FileDialogs.h"
#include "cf/TextEncoding.h"
#include "UView.h"
#include "UInternetConfig.h"
#include "URecentDatabaseController.h"
#include "UToolboxUtilities.h"
#include "UZentavoApplication.h"
#include "UZentavoCommandNeighbours.h"
#include "UZentavoDatabase.h"
#include "ui/Alerts.h"
#include "ui/AppleEvents.h"
#include "ui/Menus.h"

namespace zentavo_commands_test {

// The state the rules read, as the fakes give it.
struct Situation {
    const char* name;
    bool open;
    bool readOnly;
    bool modal;
    bool executing;
    bool online;
    bool assistant;
};

class FakeNeighbours : public ZentavoCommandNeighbours {
public:
    bool executing = false;
    bool online = true;
    bool assistant = false;
    bool hasRetrieval = true;
    int executionsMade = 0;
    int updateChecks = 0;
    int32_t retrievalFailure = 0; // 0: answers 7; else thrown as ours
    bool foreignFailure = false;
    std::vector<std::string> checkedFiles;
    std::vector<std::string> importedFiles;

    bool ExecutionRunning() override { return executing; }
    bool OnlineBankingAvailable() override { return online; }
    bool AccountAssistantOpen() override { return assistant; }
    TCommand* MakeExecutionCommand(const ExecutionRequest&) override
    {
        ++executionsMade;
        return nullptr;
    }
    void StartUpdateCheck() override { ++updateChecks; }
    TCommand* MakeFileCheckCommand(const files::FSSpec& file) override
    {
        checkedFiles.push_back(files::FSSpecName(file));
        auto* command = new TNoChangesCommand();
        command->InitNoChangesCommand(2042, nullptr, nullptr, nullptr);
        return command;
    }
    TCommand* MakeSepaFileImportCommand(const files::FSSpec& file) override
    {
        importedFiles.push_back(files::FSSpecName(file));
        auto* command = new TNoChangesCommand();
        command->InitNoChangesCommand(2713, nullptr, nullptr, nullptr);
        return command;
    }
    bool HasRetrievalDocument() override { return hasRetrieval; }
    int32_t RetrievalOperation(int16_t which, intptr_t, intptr_t, intptr_t, intptr_t) override
    {
        if (foreignFailure)
            throw std::runtime_error("not ours");
        if (retrievalFailure != 0)
            Failure(retrievalFailure, 0);
        return 7 + which;
    }
};

// The database as the rules see it.
class StateDatabase : public TZentavoDatabase {
public:
    bool open = false;
    bool readOnly = false;
    bool IsOpen() const override { return open; }
    bool IsReadOnly() const override { return readOnly; }
};

class CommandsApplication : public TAbrufApplication {
public:
    bool modal = false;
    bool recording = false;
    std::vector<int16_t> commands;
    std::vector<int16_t> beeps;
    bool IsModalState() override { return modal; }
    TCommand* DoMenuCommand(int16_t command) override
    {
        if (recording) {
            commands.push_back(command);
            return nullptr;
        }
        return TAbrufApplication::DoMenuCommand(command);
    }
    void Beep(int16_t duration) override { beeps.push_back(duration); }
};

class ShellCommands : public ::testing::Test {
protected:
    static void SetUpTestSuite() { StartWidgetsOffscreen(); }
    void SetUp() override
    {
        // The program's own menu bar and command table, in place of the
        // menus other tests of this program use.
        res::UseResFile(shelltest::AppResourceFile());
        ToolboxStartup();
        ui::ClearMenuBar();
        fApplication = new CommandsApplication();
        StartTestApplication(fApplication);
        if (GetMenuByID(4) == nullptr)
            ASSERT_TRUE(GetNewMenuBar(128));
        LoadCommandTable();
        ASSERT_EQ(ui::GetMenuTitle(GetMenuByID(4)), "Datenbank");
        fPrevious = SetZentavoCommandNeighbours(&fNeighbours);
        fSavedDatabase = gCurrentDatabase;
        fDatabase = new StateDatabase();
        gCurrentDatabase = nullptr;
    }
    void TearDown() override
    {
        gCurrentDatabase = fSavedDatabase;
        delete fDatabase;
        SetZentavoCommandNeighbours(fPrevious);
        fApplication->Free();
        ui::ClearMenuBar();
        gEventLoopDepth = 1;
    }
    void Put(const Situation& s)
    {
        fDatabase->open = s.open;
        fDatabase->readOnly = s.readOnly;
        gCurrentDatabase = s.open ? fDatabase : nullptr;
        fApplication->modal = s.modal;
        fNeighbours.executing = s.executing;
        fNeighbours.online = s.online;
        fNeighbours.assistant = s.assistant;
    }

    CommandsApplication* fApplication = nullptr;
    FakeNeighbours fNeighbours;
    ZentavoCommandNeighbours* fPrevious = nullptr;
    StateDatabase* fDatabase = nullptr;
    TCTreeDatabase* fSavedDatabase = nullptr;
    TEntityList* fBanks = nullptr;
};

// ---- enabling

const Situation kSituations[] = {
    {"no database", false, false, false, false, true, false},
    {"read-only", true, true, false, false, true, false},
    {"writable", true, false, false, false, true, false},
    {"modal", true, false, true, false, true, false},
    {"executing", true, false, false, true, true, false},
    {"offline", true, false, false, false, false, false},
    {"assistant open", true, false, false, false, true, true},
};

TEST_F(ShellCommands, CommandsAreEnabledByTheirRulesInEveryState)
{
    // One column per situation above: + enabled, - disabled.
    const std::map<int16_t, const char*> expected = {
        {10, "+------"},   {20, "+------"},   {1350, "-++-+++"}, {1351, "+-+-+++"}, {2001, "-++-+++"},
        {2042, "--+-+++"}, {2043, "--+-+-+"}, {2100, "-++-+++"}, {2330, "--+-+++"}, {2386, "--+-+++"},
        {2650, "--+--++"}, {2713, "--+-+++"}, {3245, "--+-+++"},
    };
    for (size_t column = 0; column < std::size(kSituations); ++column) {
        Put(kSituations[column]);
        fApplication->DoSetupMenus();
        for (const auto& [command, states] : expected) {
            // Commands without an item of the test menus are asked by rule.
            SCOPED_TRACE(std::string(kSituations[column].name) + ", command " + std::to_string(command));
            int16_t menu = 0, item = 0;
            LookupCommand(command, menu, item);
            if (menu == 0)
                continue;
            EXPECT_EQ(IsCommandEnabled(command), states[column] == '+');
        }
        EXPECT_EQ(fApplication->CanDoCommand(2060), column == 2) << kSituations[column].name;
        EXPECT_TRUE(fApplication->CanDoCommand(2047));
        EXPECT_EQ(fApplication->CanDoCommand(2046), kSituations[column].open);
    }
}

TEST_F(ShellCommands, TheSavedViewsMenuLosesItsLastItemWhenReadOnly)
{
    // The menu bar's own saved-views menu gives way to one with known items;
    // the next start of the menu bar makes it again.
    while (ui::GetMenuHandle(kSavedViewsMenu))
        ui::DeleteMenu(kSavedViewsMenu);
    ui::MenuRef views = ui::NewMenu(kSavedViewsMenu, "Sichten");
    for (const char* text : {"Eins", "-", "Zwei", "Neue Sicht …"})
        ui::AppendMenuItemText(views, text);
    ui::InsertMenu(views, 0);
    for (const bool readOnly : {true, false}) {
        SCOPED_TRACE(readOnly ? "read-only" : "writable");
        for (int16_t item = 1; item <= 4; ++item)
            ui::DisableMenuItem(views, item);
        Put({"", true, readOnly, false, false, true, false});
        fApplication->DoSetupMenus();
        EXPECT_TRUE(ui::IsMenuItemEnabled(views, 1));
        EXPECT_FALSE(ui::IsMenuItemEnabled(views, 2)) << "a divider stays off";
        EXPECT_TRUE(ui::IsMenuItemEnabled(views, 3));
        EXPECT_EQ(ui::IsMenuItemEnabled(views, 4), !readOnly);
    }
    ui::DeleteMenu(kSavedViewsMenu);
}

TEST_F(ShellCommands, TheTemplateMenusOpenFromTheNewEntryMenuOnlyForAWritableDatabase)
{
    // Known menus in place of the bar's: the new-entry menu with an item
    // that opens a template menu holding one template.
    constexpr int16_t kNewEntry = 40;
    for (const int16_t id : {kNewEntry, kFirstTemplatesMenu})
        while (ui::GetMenuHandle(id))
            ui::DeleteMenu(id);
    ui::MenuRef templates = ui::NewMenu(kFirstTemplatesMenu, "Überweisungen");
    for (const char* text : {"Miete", "-", "Neue Vorlage …"})
        ui::AppendMenuItemText(templates, text);
    ui::InsertMenu(templates, -1);
    // The orders' items come first, as commands of the table.
    constexpr int16_t kParent = 12;
    ui::MenuRef newEntry = ui::NewMenu(kNewEntry, "Neu");
    for (int16_t item = 1; item < kParent - 1; ++item)
        ui::AppendMenuItemText(newEntry, "Auftrag " + std::to_string(item));
    for (const char* text : {"-", "Überweisungsvorlagen"})
        ui::AppendMenuItemText(newEntry, text);
    ui::SetMenuItemHierarchicalMenu(newEntry, kParent, templates);
    ui::InsertMenu(newEntry, 0);
    for (const Situation& situation : kSituations) {
        SCOPED_TRACE(situation.name);
        ui::DisableMenuItem(newEntry, kParent - 1);
        ui::DisableMenuItem(newEntry, kParent);
        for (int16_t item = 1; item <= 3; ++item)
            ui::DisableMenuItem(templates, item);
        Put(situation);
        fApplication->DoSetupMenus();
        const bool writable = situation.open && !situation.readOnly && !situation.modal;
        EXPECT_EQ(ui::IsMenuItemEnabled(newEntry, kParent), writable);
        EXPECT_FALSE(ui::IsMenuItemEnabled(newEntry, kParent - 1)) << "a divider stays off";
        EXPECT_EQ(ui::IsMenuItemEnabled(templates, 1), writable);
        EXPECT_EQ(ui::IsMenuItemEnabled(templates, 3), writable);
    }
    for (const int16_t id : {kNewEntry, kFirstTemplatesMenu})
        ui::DeleteMenu(id);
}

TEST_F(ShellCommands, AStaleExecutionCommandDoesNothingWhileOrdersRun)
{
    Put({"", true, false, false, true, true, false});
    EXPECT_EQ(fApplication->DoMenuCommand(2650), gNoChangesCommand);
    EXPECT_EQ(fApplication->DoMenuCommand(2651), gNoChangesCommand);
    EXPECT_EQ(fNeighbours.executionsMade, 0);
    // Not executing: the command is asked of the bridge (which is absent
    // here, so the menu command fails as a missing object).
    Put({"", true, false, false, false, true, false});
    EXPECT_EQ(shelltest::FailureOf([&] { fApplication->DoMenuCommand(2650); }).error, -108);
    EXPECT_EQ(fNeighbours.executionsMade, 1);
}

TEST_F(ShellCommands, HelpItemsCountFromTheHelpItemBase)
{
    // Nine items of the system's own above the application's.
    fApplication->fHelpItemBase = 9;
    fApplication->recording = true;
    const std::map<int16_t, int16_t> performs = {{10, 2070}, {11, 2072}, {13, 2060}, {14, 2061}, {15, 2062},
                                                 {17, 2071}, {19, 2050}, {20, 2051}, {21, 2052},
                                                 {22, 2053}, {23, 2054}};
    for (int16_t item = 10; item <= 24; ++item) {
        SCOPED_TRACE(item);
        fApplication->commands.clear();
        (void)fApplication->DoMenuItem(kHelpMenuID * 65536 + item);
        const auto found = performs.find(item);
        if (found == performs.end()) {
            // Left to the framework's item handling: no Help command.
            for (const int16_t command : fApplication->commands)
                for (const auto& [other, help] : performs)
                    EXPECT_NE(command, help) << "left to the framework";
        } else {
            ASSERT_EQ(fApplication->commands.size(), 1u);
            EXPECT_EQ(fApplication->commands[0], found->second);
        }
    }
}

TEST_F(ShellCommands, HelpItemsAreEnabledByTheirRules)
{
    ui::MenuRef help = GetMenuByID(kHelpMenuID);
    ASSERT_NE(help, nullptr);
    // Counted from the base as the start sets it; here the base is 0.
    while (ui::CountMenuItems(help) > 0)
        ui::DeleteMenuItem(help, 1);
    fApplication->SetupHelpMenu();
    ASSERT_EQ(fApplication->fHelpItemBase, 0);
    // The update check (item 8) and the assistants (items 4 to 6).
    const std::vector<std::pair<Situation, std::pair<bool, bool>>> cases = {
        {{"writable", true, false, false, false, true, false}, {true, true}},
        {{"read-only", true, true, false, false, true, false}, {true, false}},
        {{"executing", true, false, false, true, true, false}, {false, false}},
        {{"offline", true, false, false, false, false, false}, {true, false}},
        {{"no database", false, false, false, false, true, false}, {false, false}},
    };
    for (const auto& [situation, enabled] : cases) {
        SCOPED_TRACE(situation.name);
        Put(situation);
        fApplication->SetupMenu(help);
        EXPECT_EQ(ui::IsMenuItemEnabled(help, 8), enabled.first);
        for (int16_t item = 4; item <= 6; ++item)
            EXPECT_EQ(ui::IsMenuItemEnabled(help, item), enabled.second);
    }
    fApplication->fShowHelpText = false;
    fApplication->SetupMenu(help);
    EXPECT_FALSE(ui::IsMenuItemChecked(help, 1));
    fApplication->fShowHelpText = true;
    fApplication->SetupMenu(help);
    EXPECT_TRUE(ui::IsMenuItemChecked(help, 1));
}

// The Help menu as the start sets it up: the menu's own item (the help
// book) first, then one item for each text at the odd items of list 5000;
// every item leads somewhere: the web links open the addresses that stand
// beside their texts in the list, the manual and the help book, which are
// not installed with the program, say so.
TEST_F(ShellCommands, TheHelpMenuGetsTheListsItemsAndEachLeadsSomewhere)
{
    ui::MenuRef help = GetMenuByID(kHelpMenuID);
    ASSERT_NE(help, nullptr);
    const int16_t own = ui::CountMenuItems(help);
    fApplication->SetupHelpMenu();
    const int16_t base = fApplication->fHelpItemBase;
    ASSERT_EQ(base, own);
    ASSERT_EQ(ui::CountMenuItems(help), base + 14);
    const std::map<int16_t, std::string> texts = {
        {1, "Hilfetexte zeigen"}, {2, "Handbuch"}, {4, "Bankzugang einrichten …"},
        {8, "Nach neuer Version suchen …"}, {10, "Zentavo im Netz"}, {14, "Kontakt"}};
    for (const auto& [distance, text] : texts)
        EXPECT_EQ(ui::GetMenuItemText(help, static_cast<int16_t>(base + distance)),
                  cf::ConvertText(text, cf::Encoding::UTF8, cf::Encoding::MacRoman).value_or("?"))
            << distance;

    // The web links: each item's address is the list's item after its text.
    std::vector<std::string> launched;
    ui::SetURLLauncherHook([&](const std::string& url) {
        if (!url.empty())
            launched.push_back(url);
        return 0;
    });
    StartInternetConfig(ui::FourCC("ZVDB"));
    for (int16_t distance = 10; distance <= 14; ++distance)
        (void)fApplication->DoMenuItem(kHelpMenuID * 65536 + base + distance);
    StopInternetConfig();
    ui::SetURLLauncherHook(nullptr);
    EXPECT_EQ(launched, (std::vector<std::string>{"https://zentavo.example/", "https://zentavo.example/fragen",
                                                  "https://zentavo.example/neu", "https://zentavo.example/banken",
                                                  "mailto:hilfe@zentavo.example"}));

    // The manual and the help book answer with an alert that says what
    // is missing.
    const struct {
        const char* what;
        int16_t item;
        const char* text;
    } missing[] = {
        {"manual", static_cast<int16_t>(base + 2), "Das Handbuch kann nicht geöffnet werden."},
        {"help book", 1, "Die Hilfe kann nicht angezeigt werden."},
    };
    for (const auto& m : missing) {
        SCOPED_TRACE(m.what);
        SeenAlert seen;
        WithAlert([&] { return fApplication->DoMenuItem(kHelpMenuID * 65536 + m.item); }, Qt::Key_Return, seen);
        ASSERT_TRUE(seen.shown) << "the item did nothing";
        EXPECT_EQ(seen.text.toStdString(), m.text);
    }
}

// The help tags follow the item that switches them, as the start reads them.
TEST_F(ShellCommands, TheHelpTextsItemSwitchesTheHelpTags)
{
    const bool was = gHelpTagsEnabled;
    fApplication->fShowHelpText = true;
    gHelpTagsEnabled = true;
    (void)fApplication->DoMenuCommand(2070);
    EXPECT_FALSE(fApplication->fShowHelpText);
    EXPECT_FALSE(gHelpTagsEnabled);
    (void)fApplication->DoMenuCommand(2070);
    EXPECT_TRUE(fApplication->fShowHelpText);
    EXPECT_TRUE(gHelpTagsEnabled);
    gHelpTagsEnabled = was;
}

// ---- recent databases

class FakeMemoItems : public ZVMemoItemSource {
public:
    std::vector<ZVMemoMenuItem> items;
    int cleared = 0;
    std::vector<ZVMemoMenuItem> ZVMemoCopyItems() override { return items; }
    void ZVMemoClearItems() override
    {
        ++cleared;
        items.clear();
    }
};

// A "-" item is a divider, which reads back without a text.
bool IsDivider(const std::string& text)
{
    return text.empty() || text == "-";
}

std::vector<std::string> gOpened;
std::vector<std::string> gRevealed;
bool gOptionHeld = false;

TEST_F(ShellCommands, RecentDatabasesStandAboveTheFixedItems)
{
    ui::MenuRef menu = GetMenuByID(kRecentDatabasesMenu);
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(ui::CountMenuItems(menu), 3);
    FakeMemoItems memo;
    memo.items = {{std::string("name1"), "/tmp/eins.zdb"}, {std::string("name2"), "/tmp/zwei.zdb"}};
    ZVMemoItemSource* previous = SetZVMemoItemSource(&memo);
    gOpened.clear();
    gRevealed.clear();
    SetRecentDatabaseActions({[](const std::string& path) { gOpened.push_back(path); return int16_t(0); },
                              [](const std::string& path) { gRevealed.push_back(path); return int16_t(0); },
                              [] { return gOptionHeld; }});
    auto* controller = new TRecentDatabaseController();
    controller->InitRecentDatabaseController();
    ASSERT_EQ(ui::CountMenuItems(menu), 5);
    EXPECT_EQ(ui::GetMenuItemText(menu, 1), "name1");
    EXPECT_EQ(ui::GetMenuItemText(menu, 2), "name2");
    EXPECT_TRUE(IsDivider(ui::GetMenuItemText(menu, 3)));
    // Choosing a database opens it; with the option key it is shown.
    EXPECT_EQ(controller->ChooseItem(2), nullptr);
    gOptionHeld = true;
    EXPECT_EQ(controller->ChooseItem(1), nullptr);
    gOptionHeld = false;
    EXPECT_EQ(gOpened, std::vector<std::string>{"/tmp/zwei.zdb"});
    EXPECT_EQ(gRevealed, std::vector<std::string>{"/tmp/eins.zdb"});
    // A fixed item is not a database.
    EXPECT_EQ(controller->ChooseItem(4), nullptr);
    EXPECT_EQ(gOpened.size(), 1u);
    // An item without a name shows as a divider; the menu is rebuilt.
    memo.items.push_back({std::nullopt, "/tmp/drei.zdb"});
    controller->Rebuild();
    ASSERT_EQ(ui::CountMenuItems(menu), 6);
    EXPECT_TRUE(IsDivider(ui::GetMenuItemText(menu, 3)));
    EXPECT_FALSE(IsDivider(ui::GetMenuItemText(menu, 2)));
    // The last item empties the list.
    EXPECT_EQ(controller->ChooseItem(6), nullptr);
    EXPECT_EQ(memo.cleared, 1);
    EXPECT_EQ(ui::CountMenuItems(menu), 3);
    // An alias that cannot be resolved raises its error.
    memo.items = {{std::string("fort"), "/tmp/fort.zdb"}};
    controller->Rebuild();
    SetRecentDatabaseActions({[](const std::string&) { return int16_t(-43); }, nullptr, [] { return false; }});
    EXPECT_EQ(shelltest::FailureOf([&] { controller->ChooseItem(1); }).error, -43);
    controller->Free();
    memo.items.clear();
    SetZVMemoItemSource(previous);
    SetRecentDatabaseActions({});
}

// ---- scripting events

ae::AppleEvent Event(const char* id)
{
    return ae::AppleEvent(ae::Code("ZTV9"), ui::FourCC(*reinterpret_cast<const char(*)[5]>(id)));
}

void PutText(ae::AppleEvent& event, const char* keyword, const std::string& text)
{
    event.PutParam(ui::FourCC(*reinterpret_cast<const char(*)[5]>(keyword)),
                   ae::Descriptor::Of(ae::Code("TEXT"), text.data(), text.size()));
}

TEST_F(ShellCommands, EventsCheckTheDatabaseAndWhetherTheProgramIsBusy)
{
    struct Case {
        Situation situation;
        int32_t message;
        int32_t error;
    };
    const Case cases[] = {
        {{"no database", false, false, false, false, true, false}, 2020, -38},
        {{"no database", false, false, false, false, true, false}, 2028, -38},
        {{"read-only", true, true, false, false, true, false}, 2020, -54},
        {{"read-only", true, true, false, false, true, false}, 2650, -54},
        {{"modal", true, false, true, false, true, false}, 2021, -47},
        {{"executing", true, false, false, true, true, false}, 2022, -47},
        {{"assistant open", true, false, false, false, true, true}, 2651, -47},
        {{"assistant open", true, false, false, false, true, true}, 2001, -47},
        {{"no database", false, false, false, false, true, false}, 2001, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.situation.name) + ", message " + std::to_string(c.message));
        Put(c.situation);
        ae::AppleEvent event = Event("test");
        PutText(event, "----", "x");
        ae::AppleEvent reply;
        EXPECT_EQ(shelltest::FailureOf([&] { fApplication->DoAppleEvent(c.message, event, reply); }).error, c.error);
    }
}

TEST_F(ShellCommands, QuitWithTheQuitItemOffBeepsAndStays)
{
    gEventLoopDepth = 2;
    InvalidateMenus();
    ae::AppleEvent quit(ae::Code("aevt"), ae::Code("quit"));
    ae::AppleEvent reply;
    EXPECT_EQ(shelltest::FailureOf([&] { fApplication->DoAppleEvent(43, quit, reply); }).error, -1);
    EXPECT_EQ(fApplication->beeps, std::vector<int16_t>{10});
    EXPECT_EQ(fApplication->GetNextQueuedCommand(), nullptr) << "nothing posted";
    EXPECT_EQ(gCloseSaveOption, kSaveAsk);
}

TEST_F(ShellCommands, ImportedTextWithoutTabsIsSplitAtTheScriptSeparator)
{
    auto* banks = new TBankByBLZKartei();
    banks->IBankByBLZKartei(nullptr, false);
    fBanks = banks;
    struct Case {
        const char* text;
        const char* separator; // ZTTB, nil: none
        const char* save;      // savo, nil: none
        uint8_t field;
        int16_t duplicates;
    };
    const Case cases[] = {
        {"10000000\xB4" "Bundesbank", nullptr, nullptr, 0xB4, kDuplicateAsk},
        {"10000000\tBundesbank", nullptr, "yes ", '\t', kDuplicateReplaceAll},
        {"10000000;Bundesbank", ";", "no  ", ';', kDuplicateSkipAll},
        {"10000000 Bundesbank", "", "ask ", '\t', kDuplicateAsk},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ae::AppleEvent event = Event("iBNK");
        PutText(event, "----", c.text);
        if (c.separator != nullptr)
            PutText(event, "ZTTB", c.separator);
        if (c.save != nullptr)
            event.PutParam(keySaveOption, ae::Descriptor::Of(ae::Code("enum"), c.save, 4));
        auto* command = new TAEZentavoImportCommand();
        EXPECT_EQ(shelltest::FailureOf([&] {
                      command->InitAEImportCommand(2020, event, -1, -1, -25100, '\t', kImportBufferSize, fBanks, 0);
                  }).error,
                  -1);
        EXPECT_EQ(command->fFieldSeparator, c.field);
        EXPECT_EQ(command->fDuplicateRule, c.duplicates);
        EXPECT_FALSE(command->fFileGiven);
        command->Free();
    }
    // Without its direct object the import does not start.
    struct FreeBanks {
        TEntityList* list;
        ~FreeBanks() { list->Free(); }
    } freeBanks{fBanks};
    auto* command = new TAEZentavoImportCommand();
    const ae::AppleEvent empty = Event("iBNK");
    EXPECT_EQ(shelltest::FailureOf([&] {
                  command->InitAEImportCommand(2020, empty, -1, -1, -25100, '\t', kImportBufferSize, fBanks, 0);
              }).error,
              ae::errAEDescNotFound);
    command->Free();
}

// ---- documents

TEST_F(ShellCommands, EntityKindsHaveTheirNames)
{
    const std::pair<const char*, int16_t> kinds[] = {{"KONT", 1}, {"KNTA", 1}, {"EKON", 2}, {"FKON", 3}, {"SCHT", 4},
                                                     {"USER", 5}, {"KATE", 6}, {"KNTF", 7}, {"BANK", 8}};
    for (const auto& [code, item] : kinds) {
        std::string name;
        fApplication->GetEntityKindName(ui::FourCC(*reinterpret_cast<const char(*)[5]>(code)), name);
        EXPECT_EQ(name, res::GetIndString(kEntityKindNames, item)) << code;
        EXPECT_FALSE(name.empty()) << code;
    }
    std::string other;
    fApplication->GetKindName(ui::FourCC("XXXX"), other);
    EXPECT_EQ(other, res::GetString(kUnknownEntityKindText));
}

TEST_F(ShellCommands, FilesOpenByTheirType)
{
    testfiles::TempFolder folder;
    struct Case {
        const char* name;
        uint32_t type;
        bool opensFor41, opensFor42;
        int16_t kindFor42;
        bool opensFor20 = opensFor42;
    };
    const Case cases[] = {
        {"a.zdb", kDocumentKindZTDE, false, true, 42},
        {"b.dta", kDTAUSFileType0, true, true, kDTAUSDocumentCommand},
        {"c.dta", kDTAUSFileType1, true, true, kDTAUSDocumentCommand},
        {"d.txt", ui::FourCC("TEXT"), false, false, 42},
        // SEPA files are handed over by name, whatever type they carry;
        // printing is for DTAUS files and the open dialog for databases.
        {"e.xml", ui::FourCC("TEXT"), false, true, 42, false},
        {"f.XML", 0x3F3F3F3F, false, true, 42, false},
        {"g.xml.txt", ui::FourCC("TEXT"), false, false, 42},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        files::FSSpec spec{};
        files::MakeFSSpec(folder.File(c.name), spec);
        ASSERT_EQ(files::FSpCreate(spec, kCreatorZTV9, c.type), 0);
        if (GetFileType(spec) != c.type)
            GTEST_SKIP() << "the file system here keeps no file types";
        EXPECT_EQ(fApplication->CanOpenFile(41, spec), c.opensFor41);
        EXPECT_EQ(fApplication->CanOpenFile(42, spec), c.opensFor42);
        EXPECT_EQ(fApplication->CanOpenFile(20, spec), c.opensFor20);
        EXPECT_EQ(fApplication->DocumentKindForFile(42, true, &spec), c.kindFor42);
    }
    // A DTAUS file dropped on the program posts its check, no window.
    files::FSSpec dtaus{};
    files::MakeFSSpec(folder.File("c.dta"), dtaus);
    fApplication->OpenOld(42, dtaus);
    EXPECT_EQ(fNeighbours.checkedFiles, std::vector<std::string>{"c.dta"});
    TCommand* posted = fApplication->GetNextQueuedCommand();
    ASSERT_NE(posted, nullptr);
    EXPECT_EQ(posted->fCommandNumber, 2042);
    posted->Free();
    // A SEPA file posts its import without user, no window of its own.
    files::FSSpec sepa{};
    files::MakeFSSpec(folder.File("e.xml"), sepa);
    fApplication->OpenOld(42, sepa);
    EXPECT_EQ(fNeighbours.importedFiles, std::vector<std::string>{"e.xml"});
    posted = fApplication->GetNextQueuedCommand();
    ASSERT_NE(posted, nullptr);
    EXPECT_EQ(posted->fCommandNumber, 2713);
    posted->Free();
}

TEST_F(ShellCommands, OpenFailuresAreToldOrEndSilently)
{
    testfiles::TempFolder folder;
    files::FSSpec spec{};
    files::MakeFSSpec(folder.File("Neuere.zdb"), spec);
    // A database of a newer data version: alert 2052 with the file's name
    // and the two versions.
    const TMAException newer =
        shelltest::FailureOf([&] { fApplication->TranslateOpenFailure(spec, 13, 0); });
    EXPECT_EQ(newer.error, -1);
    EXPECT_EQ(newer.message, MakeMessageNumber(kNewerDataVersionAlert, -4));
    std::string baseName;
    GetFileBaseName(spec, baseName);
    EXPECT_EQ(ui::GetParamText(0), baseName);
    EXPECT_EQ(ui::GetParamText(1), GetSupportedDataVersionText());
    EXPECT_EQ(ui::GetParamText(2), GetShortVersionString());
    // A refused login ends the open without a word.
    const TMAException refused =
        shelltest::FailureOf([&] { fApplication->TranslateOpenFailure(spec, -25001, kCancelMessage); });
    EXPECT_EQ(refused.error, 0);
    // Anything else passes on as it is (nothing raised here).
    EXPECT_EQ(shelltest::FailureOf([&] { fApplication->TranslateOpenFailure(spec, -43, 0); }).error, -1);
}

// ---- the retrieval side

TEST_F(ShellCommands, ForwardingAnswersCodesNeverFailures)
{
    EXPECT_EQ(ForwardDownloadEntries(0, 0, 0, 0), 7);
    EXPECT_EQ(ForwardImportEntries(0, 0, 0, 0), 10);
    fNeighbours.retrievalFailure = -36;
    EXPECT_EQ(ForwardReadJobEntries(0, 0, 0, 0), -36);
    fNeighbours.retrievalFailure = 0;
    fNeighbours.foreignFailure = true;
    EXPECT_EQ(ForwardImportEntriesWithCurrency(0, 0, 0, 0), 11);
    fNeighbours.foreignFailure = false;
    // A document that cannot be made: the code, and the nesting level as
    // it was.
    fNeighbours.hasRetrieval = false;
    const int16_t depth = gEventLoopDepth;
    EXPECT_EQ(ForwardDownloadEntries(0, 0, 0, 0), -108);
    EXPECT_EQ(gEventLoopDepth, depth);
    // The about box's service text stays empty then, prefix or not.
    EXPECT_EQ(fApplication->GetServiceText(true), "");
}

TEST_F(ShellCommands, TheProgressWindowIgnoresTheCloseBox)
{
    TProgressWindow window;
    EXPECT_FALSE(window.CanCloseByUser());
}

} // namespace zentavo_commands_test
