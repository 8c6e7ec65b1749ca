// The application's commands from menus, system commands and keys, the menu
// set-up pass with the undo item's text, and click counting.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <Qt>

#include "ApplicationTestSupport.h"
#include "UApplication.h"
#include "UCommand.h"
#include "UMacApp.h"
#include "UMenus.h"
#include "resources/ResourceFileFormat.h"
#include "resources/ResourceManager.h"
#include "ui/Events.h"
#include "ui/Menus.h"

namespace UApplicationCommands_test {

namespace {

// An application that records the menu items it is asked for and the about
// box it shows.
class TCommandApplication : public TApplication {
    MA_DECLARE_CLASS(TCommandApplication)
public:
    // Records the packed number, menu in the high 16 bits and item in the low 16, then lets the
    // framework answer, so the tests see both the routing and the command it leads to.
    TCommand* DoMenuItem(int32_t menuAndItem) override {
        fMenuItems.push_back(menuAndItem);
        return TApplication::DoMenuItem(menuAndItem);
    }
    // Only counts; the inherited method is not called, so no about box opens and waits for an
    // answer during a test.
    void ShowAboutBox() override { ++fAboutBoxes; }

    std::vector<int32_t> fMenuItems;
    int fAboutBoxes = 0;
};
MA_DEFINE_CLASS(TCommandApplication, TApplication)

// The file menu of these tests: menu 6 with the framework's commands, bound
// by a command table of its own.
constexpr int16_t kFileMenu = 6;
struct BoundCommand {
    int16_t command;
    int16_t item;
};
// Each pair is a command number and its item in menu 6, counted from 1 in the order SetUp appends
// the texts: command 20 is item 3, "Öffnen", and command 101 is item 6, the undo item.
constexpr BoundCommand kBound[] = {{1, 1}, {10, 2}, {20, 3}, {31, 4}, {36, 5}, {101, 6}, {105, 7}};

// Writes each value as two bytes, high byte first, as resource data stores them: {1, 6} becomes 00
// 01 00 06.
std::vector<uint8_t> BigEndian(std::initializer_list<int16_t> values) {
    std::vector<uint8_t> bytes;
    for (const int16_t v : values) {
        bytes.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
        bytes.push_back(static_cast<uint8_t>(v & 0xFF));
    }
    return bytes;
}

// Gives every test a new application, a command table opened from memory and the menu that table
// refers to. The application, the menus and the command table are global state, so TearDown has to
// undo each of them.
class ApplicationCommands : public testing::Test {
protected:
    static void SetUpTestSuite() {
        StartWidgetsOffscreen();
        RegisterFrameworkClasses();
    }
    void SetUp() override {
        // Made first: the application takes the quit item out of the menus
        // it finds.
        app_ = new TCommandApplication();
        StartTestApplication(app_);
        // The shared no-changes command is made only if there is none yet. ownNoChanges_ then
        // records that this fixture owns it; a command found here stays in place and is not freed
        // by TearDown.
        if (!gNoChangesCommand) {
            ownNoChanges_ = new TNoChangesCommand();
            ownNoChanges_->InitNoChangesCommand(0, nullptr, nullptr, nullptr);
            gNoChangesCommand = ownNoChanges_;
        }
        // Builds a small resource file in memory. The "mntb" resource holds three 16-bit values
        // for each binding, command, menu and item, so the seven bindings take 42 bytes.
        std::vector<res::ResourceEntry> entries(2);
        entries[0].type = res::MakeResType("mntb");
        entries[0].id = 128;
        for (const BoundCommand& b : kBound) {
            const auto bytes = BigEndian({b.command, kFileMenu, b.item});
            entries[0].data.insert(entries[0].data.end(), bytes.begin(), bytes.end());
        }
        entries[1].type = res::MakeResType("mtbl");
        entries[1].id = 128;
        entries[1].data = BigEndian({1, kFileMenu});
        image_ = res::WriteResourceImage(entries, nullptr);
        ASSERT_TRUE(image_);
        tableFile_ = res::OpenResImage(*image_);
        ASSERT_GT(tableFile_, 0);
        // Must follow OpenResImage, since the table is read from the open resource files. TearDown
        // calls it again after closing this file, so that the bindings of these tests do not stay
        // behind.
        LoadCommandTable();
        ui::MenuRef menu = ui::NewMenu(kFileMenu, "Ablage");
        for (const char* text : {"Über", "Neu", "Öffnen", "Schließen", "Beenden", "Widerrufen", "Einsetzen"})
            ui::AppendMenuItemText(menu, text);
        // Item 3 is bound to command 20, so Ctrl+J is the key for opening a document in the
        // command key test.
        ui::SetItemCmd(menu, 3, 'J');
        ui::InsertMenu(menu, 0);
    }
    void TearDown() override {
        app_->Free();
        ui::DeleteMenu(kFileMenu);
        res::CloseResFile(tableFile_);
        LoadCommandTable();
        // One test raises the depth to 2. Resetting it here covers the case that an assertion ends
        // that test early.
        gEventLoopDepth = 1;
        if (ownNoChanges_) {
            // The global is cleared before the object is freed, so that it never points to a freed
            // command.
            gNoChangesCommand = nullptr;
            ownNoChanges_->Free();
        }
    }
    // Menu texts are Mac Roman.
    static std::string ItemText(int16_t item) { return ui::GetMenuItemText(GetMenuByID(kFileMenu), item); }

    TCommandApplication* app_ = nullptr;
    TNoChangesCommand* ownNoChanges_ = nullptr;
    std::optional<std::vector<uint8_t>> image_;
    int16_t tableFile_ = -1;
};

TEST_F(ApplicationCommands, MenuCommandsOfTheApplication) {
    struct Case {
        int16_t number;
        const TClassRef* kind; // nil: the answer is checked by `answer`
        enum { kMade, kNoChanges, kNil } answer;
    };
    // Numbers 12, 25 and 40 are not in the menu's table: the application answers them by number
    // alone. Command 31 gives back the shared no-changes object, and the unknown number 500 gives
    // nil.
    const Case cases[] = {
        {1, &TAboutAppCommand::ClassRef(), Case::kMade},   {12, &TNewDocCommand::ClassRef(), Case::kMade},
        {40, &TNewDocCommand::ClassRef(), Case::kMade},    {25, &TOldDocCommand::ClassRef(), Case::kMade},
        {36, &TQuitCommand::ClassRef(), Case::kMade},      {101, &TUndoRedoCommand::ClassRef(), Case::kMade},
        {31, nullptr, Case::kNoChanges},                   {500, nullptr, Case::kNil},
    };
    for (const Case& c : cases) {
        TCommand* command = app_->DoMenuCommand(c.number);
        if (c.answer == Case::kMade) {
            ASSERT_NE(command, nullptr) << c.number;
            // Compares the addresses of the class descriptions, so a command of a derived class
            // would not pass.
            EXPECT_EQ(&command->GetClassRef(), c.kind) << c.number;
            EXPECT_EQ(command->fCommandNumber, c.number);
            // The command is never performed, so the test still owns it. The shared no-changes
            // object of the other branch must not be freed here.
            command->Free();
        } else {
            EXPECT_EQ(command, c.answer == Case::kNoChanges ? gNoChangesCommand : nullptr) << c.number;
        }
    }
}

TEST_F(ApplicationCommands, SystemCommandEventsReachMenuItemsOrCommands) {
    ui::MenuRef high = ui::NewMenu(900, "Fenster");
    ui::AppendMenuItemText(high, "Eins");
    ui::InsertMenu(high, 0);
    struct Case {
        const char* name;
        uint32_t commandId;
        int16_t menu; // the menu reference of the event (0: none)
        uint16_t item;
        int32_t routedItem; // 0: DoMenuItem not asked
        int aboutBoxes;
    };
    // An event names its target either by menu and item or by the command id alone. In an id, a
    // low half of 0xFF00 marks the high half as a command number; otherwise the low half is the
    // menu and the high half the item, so (1 << 16) | 6 means item 1 of menu 6. That item is bound
    // to command 1, hence the about box in the last three cases.
    const Case cases[] = {
        {"menu 900 is routed though above 127", 0, 900, 3, 900 * 65536 + 3, 0},
        {"menu 128 is not", 0, 128, 1, 0, 0},
        {"an item above 255 is not", 0, kFileMenu, 256, 0, 0},
        {"a menu below 128", 0, kFileMenu, 1, kFileMenu * 65536 + 1, 1},
        {"menu and item in the id", (1u << 16) | kFileMenu, 0, 0, kFileMenu * 65536 + 1, 1},
        {"a command number in the id is performed", (1u << 16) | 0xFF00, 0, 0, 0, 1},
    };
    for (const Case& c : cases) {
        // Each case starts with empty records and enabled commands, so nothing an earlier case did
        // can count for it.
        app_->fMenuItems.clear();
        app_->fAboutBoxes = 0;
        EnableCommand(1, true);
        EnableCommand(10, true);
        ui::HICommand command;
        command.commandID = c.commandId;
        command.menuRef = c.menu ? GetMenuByID(c.menu) : nullptr;
        command.menuItemIndex = c.item;
        auto event = ui::NewEvent(ui::kEventClassCommand, ui::kEventCommandProcess);
        event->Set(ui::kEventParamDirectObject, ui::typeHICommand, command);
        int16_t request = 0;
        try {
            // A failure is caught for each case, so the remaining cases still run and the report
            // names the one that failed.
            app_->HandleCommandEvent(nullptr, event, request);
        } catch (...) {
            ADD_FAILURE() << c.name << ": failure " << CaughtFailure(std::current_exception()).error;
        }
        // The request is 2 whether or not the event reached a menu item.
        EXPECT_EQ(request, 2) << c.name;
        // Menu 900 has a single item, yet index 3 is passed on: the routing does not compare the
        // index with the number of items.
        EXPECT_EQ(app_->fMenuItems, c.routedItem ? std::vector<int32_t>{c.routedItem} : std::vector<int32_t>{})
            << c.name;
        EXPECT_EQ(app_->fAboutBoxes, c.aboutBoxes) << c.name;
    }
    // Another kind of command event is not ours.
    int16_t request = 0;
    EXPECT_EQ(app_->HandleCommandEvent(nullptr, ui::NewEvent(ui::kEventClassCommand, 2), request),
              ui::eventNotHandledErr);
    ui::DeleteMenu(900);
}

TEST_F(ApplicationCommands, CommandKeysAndTheCharacterWithoutCommand) {
    // Ctrl+J gives a control character; the layout's character is 'j'.
    auto key = ui::MakeKeyEvent(Qt::Key_J, Qt::ControlModifier, u"\x0a", false);
    ASSERT_TRUE(key);
    EventInfo info;
    ASSERT_TRUE(KeyEventToEventRecord(key, info));
    // Has to come before DoCommandKey: it replaces the control character in `info` with the letter
    // that the menu keys are compared with.
    app_->TranslateKeyEvent(info);
    EXPECT_EQ(info.character, 'j');
    // The letter finds item 3 although its key was set as a capital J. DoMenuItem is then asked
    // for 6 * 65536 + 3, which is command 20, and that makes the TOldDocCommand.
    TCommand* command = app_->DoCommandKey(info.character, info);
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(&command->GetClassRef(), &TOldDocCommand::ClassRef());
    command->Free();
    EXPECT_EQ(app_->fMenuItems, std::vector<int32_t>{kFileMenu * 65536 + 3});
    // Repeated keys give nothing.
    auto repeat = ui::MakeKeyEvent(Qt::Key_J, Qt::ControlModifier, u"\x0a", true);
    ASSERT_TRUE(KeyEventToEventRecord(repeat, info));
    // The letter is passed in directly, so the nil can only come from the repeat mark in `info`,
    // not from an untranslated character.
    EXPECT_EQ(app_->DoCommandKey('j', info), nullptr);
}

// A command that can be undone, in a context of its own.
class TUndoable : public TCommand {
    MA_DECLARE_CLASS(TUndoable)
};
MA_DEFINE_CLASS(TUndoable, TCommand)

TEST_F(ApplicationCommands, SetUpPassEnablesTheApplicationsCommandsAndNamesTheUndo) {
    // Marks the menus as out of date, so that the next call really runs the set-up pass. Every
    // later pass in this test needs the same step.
    InvalidateMenus();
    app_->SetupMenusIfNeeded();
    for (const int16_t command : {1, 10, 20, 36})
        EXPECT_TRUE(IsCommandEnabled(command)) << command;
    // No command has been performed yet, so there is nothing to undo. Item 6 shows the text for
    // that state; \x9A is ö in Mac Roman.
    EXPECT_FALSE(IsCommandEnabled(101));
    EXPECT_FALSE(IsCommandEnabled(105)); // nobody took the clipboard
    EXPECT_EQ(ItemText(6), "Widerrufen nicht m\x9Aglich");

    // In a nested loop quit is off.
    gEventLoopDepth = 2;
    InvalidateMenus();
    app_->SetupMenusIfNeeded();
    EXPECT_FALSE(IsCommandEnabled(36));
    gEventLoopDepth = 1;

    // A done command without context names itself in the undo item; undone,
    // the redo text.
    auto* command = new TUndoable();
    // Command number 10 is bound to item 2, "Neu", and the undo text takes its name from there. In
    // Mac Roman \xE3 and \xD2 are the German opening and closing quotation marks.
    command->InitCommand(10, nullptr, nullptr, nullptr);
    command->fCanUndo = true;
    command->fFreeOnCompletion = true;
    // The application keeps an undoable command after performing it, which is why the test can
    // still change its fDone below in spite of fFreeOnCompletion.
    app_->PerformCommand(command);
    InvalidateMenus();
    app_->SetupMenusIfNeeded();
    EXPECT_TRUE(IsCommandEnabled(101));
    EXPECT_EQ(ItemText(6), "\xE3Neu\xD2 widerrufen");
    command->fDone = false;
    InvalidateMenus();
    app_->SetupMenusIfNeeded();
    EXPECT_EQ(ItemText(6), "\xE3Neu\xD2 wiederholen");
}

TEST_F(ApplicationCommands, TheUndoTextIsSetOnlyWhenItChanges) {
    app_->SetUndoText(true, 10);
    EXPECT_EQ(ItemText(6), "\xE3Neu\xD2 widerrufen");
    // Puts a foreign text into the undo item behind the application's back. The next call with the
    // same arguments must leave it there, which shows that the text is not written again; only the
    // call with -1 changes the state and replaces it.
    SetCommandText(101, "geändert");
    app_->SetUndoText(true, 10);
    EXPECT_EQ(ItemText(6), "geändert");
    app_->SetUndoText(true, -1);
    EXPECT_EQ(ItemText(6), "Widerrufen nicht m\x9Aglich");
}

TEST_F(ApplicationCommands, ClickCounting) {
    const uint32_t doubleClick = ui::GetDblTime();
    // The clicks follow each other by one tick, which has to lie within the double-click time for
    // the counts of 2 and 3.
    ASSERT_GT(doubleClick, 2u);
    struct Click {
        const char* name;
        int16_t kind;
        int32_t when; // ticks
        VPoint where;
        int16_t count;
    };
    // Each click is stamped as the view stamps the last click time.
    const Click clicks[] = {
        {"first", 3, 1000, {10, 10}, 1},
        {"second, close and soon", 3, 1001, {11, 10}, 2},
        {"third", 3, 1002, {11, 11}, 3},
        {"another kind", 4, 1003, {11, 11}, 1},
        {"stamped before the last click counts as within", 4, 990, {11, 11}, 2},
        {"too late", 4, static_cast<int32_t>(990 + doubleClick), {11, 11}, 1},
        {"too far", 4, static_cast<int32_t>(991 + doubleClick), {40, 40}, 1},
    };
    gClickCount = 0;
    // The order of the table matters: each click is judged against the kind, place and time of the
    // one before. With a double-click time of 30 ticks, "too late" comes at 1020, exactly 30 after
    // 990, so a gap equal to the limit already starts a new count. "Too far" comes one tick later
    // but 29 points away in both directions.
    for (const Click& c : clicks) {
        EventInfo event;
        event.when = c.when;
        event.where = c.where;
        EXPECT_EQ(app_->CountClicks(event, c.kind), c.count) << c.name;
        gLastClickTime = static_cast<uint32_t>(c.when);
    }
}

TEST_F(ApplicationCommands, ModalStateAndFrozenMenusFollowTheFrontWindow) {
    EXPECT_FALSE(app_->IsModalState());
    EXPECT_FALSE(app_->MenusFrozen());
    // A system dialog in front (kind 2, no object of ours).
    ui::WindowRef dialog = nullptr;
    ASSERT_EQ(ui::CreateNewWindow(4, 0, cg::Rect{{10, 10}, {100, 80}}, dialog), ui::noErr);
    // The kind is what makes the window count as a dialog; it belongs to no framework window
    // object that could say it is modal.
    ui::SetWindowKind(dialog, ui::kWindowKindDialog);
    ui::ShowWindow(dialog);
    ui::SelectWindow(dialog);
    EXPECT_TRUE(app_->IsModalState());
    EXPECT_TRUE(app_->MenusFrozen());
    // The set-up pass leaves the menus disabled then.
    InvalidateMenus();
    // In the set-up test the same pass enables command 1. Here it must not, because the front
    // window freezes the menus.
    app_->SetupMenusIfNeeded();
    EXPECT_FALSE(IsCommandEnabled(1));
    // The window has to go before the next test, which would otherwise find a modal state at its
    // start.
    ui::DisposeWindow(dialog);
}

} // namespace

}  // namespace UApplicationCommands_test
