// Menus and the command table over the fixtures' menu bar (Qt offscreen):
// the edges of the table, the set-up frame, choosing items, and a menu read
// back from the screen.

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>

#include "AlertWindowSupport.h"
#include "UFailure.h"
#include "UMenus.h"
#include "UToolboxUtilities.h"
#include "resources/ResourceFileFormat.h"
#include "resources/ResourceManager.h"

namespace UMenus_test {

namespace {

// The bar is built once for the whole suite, not per test, so enable states, check marks and texts
// that one test leaves in a menu are still there for the next. A test that depends on a state has
// to set it itself or rebuild the bar.
class Menus : public testing::Test {
protected:
    static void SetUpTestSuite() {
        ui::InitEventCore();
        InitToolbox();
        LoadCommandTable();
        ui::ClearMenuBar();
        ASSERT_TRUE(GetNewMenuBar(200));
        InsertAppMenu(GetAppMenu(70), -1);
    }
    static ui::MenuRef Menu(int16_t id) { return GetMenuByID(id); }
};

TEST_F(Menus, CommandNumbersAndMenuItems) {
    struct Case {
        const char* name;
        int16_t menu, item;
        int16_t command;
    };
    // An item without a table entry gets the negated value of menu * 256 + item: menu 5, item 3
    // gives -(1280 + 3) = -1283, and item 0 gives -1280. A negative item is already a negated
    // command, so -7 comes back as 7 and the menu number plays no part.
    const Case cases[] = {
        {"bound item", 4, 1, 1001},   {"item without entry", 5, 3, -1283}, {"item 0", 5, 0, -1280},
        {"negative item", 4, -7, 7}, {"submenu item", 70, 1, 1010},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CommandFromMenuItem(c.menu, c.item), c.command) << c.name;
    int16_t menu = -1, item = -1;
    // The reverse direction needs no table entry either: 1283 splits into 5 * 256 + 3.
    LookupCommand(-1283, menu, item);
    EXPECT_EQ(menu, 5);
    EXPECT_EQ(item, 3);
    // Menu and item still hold 5 and 3 from the lookup before, so the zeros show that a failed
    // lookup writes both outputs instead of leaving them alone.
    LookupCommand(1005, menu, item); // between two entries
    EXPECT_EQ(menu, 0);
    EXPECT_EQ(item, 0);
    EXPECT_EQ(GetCommandMenu(1005, menu, item), nullptr);
    EXPECT_FALSE(IsCommandEnabled(1005));
    LookupCommand(1040, menu, item);
    EXPECT_EQ(item, 40);
    EXPECT_EQ(GetCommandMenu(1003, menu, item), Menu(4));
    EXPECT_EQ(item, 5);
}

// The submenus' bar puts its menus beside the bar, not into it, and the
// items naming them open them; a menu already there is not made twice.
TEST_F(Menus, TheSubmenusBarHangsItsMenusFromTheItemsNamingThem) {
    // Rebuilding the bar drops the menu 70 that the suite's set-up inserted; otherwise item 4
    // could already find its submenu below.
    ui::ClearMenuBar();
    ASSERT_TRUE(GetNewMenuBar(200));
    EXPECT_EQ(ui::GetMenuItemHierarchicalMenu(Menu(4), 4), nullptr) << "no menu 70 yet";
    ASSERT_TRUE(InsertHierarchicalMenus(202));
    ui::MenuRef submenu = Menu(70);
    ASSERT_NE(submenu, nullptr);
    // Menu 70 can be found by its ID now, yet the bar still counts only its two own menus.
    EXPECT_EQ(ui::CountMenuBarMenus(), 2);
    EXPECT_EQ(ui::GetMenuItemHierarchicalMenu(Menu(4), 4), submenu);
    // The item's command character carries the submenu marker, so such an item has no room for a
    // shortcut key there.
    EXPECT_EQ(ui::GetItemCmd(Menu(4), 4), ui::kHierarchicalMenuChar);
    // A second call succeeds without replacing the menu, so references to menu 70 taken earlier
    // stay valid.
    ASSERT_TRUE(InsertHierarchicalMenus(202));
    EXPECT_EQ(Menu(70), submenu);
    EXPECT_FALSE(InsertHierarchicalMenus(203)) << "no such bar";
}

TEST_F(Menus, EnableCheckTextAndTheCommandMenu) {
    // The two queries differ for item 40: the menu itself reports it disabled, while the command
    // query does not. A disabled state beyond item 31 therefore cannot be read back through
    // IsCommandEnabled.
    EnableCommand(1040, false);
    EXPECT_FALSE(ui::IsMenuItemEnabled(Menu(5), 40));
    EXPECT_TRUE(IsCommandEnabled(1040)) << "items above 31 always count as enabled";
    EnableCheckCommand(1002, true, true);
    EXPECT_TRUE(IsCommandEnabled(1002));
    EXPECT_TRUE(ui::IsMenuItemChecked(Menu(4), 2));
    EnableCheckCommand(1002, false, false);
    EXPECT_FALSE(IsCommandEnabled(1002));
    EXPECT_FALSE(ui::IsMenuItemChecked(Menu(4), 2));
    // Menu 128 is not in the bar; its texts come from the resource.
    EXPECT_EQ(ui::GetMenuHandle(128), nullptr);
    std::string text;
    GetCommandText(1, text);
    // The literal is split because b and e are hex digits and would otherwise be read as part of
    // the \x86 escape.
    EXPECT_EQ(text, "\x86" "ber den Test"); // "Über" in Mac Roman
    // Command texts are cut at 255 bytes, the most that a classic length byte can count, so 45 of
    // the 300 characters are lost.
    SetCommandText(1, std::string(300, 'x'));
    GetCommandText(1, text);
    EXPECT_EQ(text.size(), 255u);
    // The 255 characters from the call before are still in the string; a command without an item
    // has to clear them.
    GetCommandText(1005, text);
    EXPECT_EQ(text, "");
    SetCommandText(1005, "nichts"); // no item: nothing happens
    // Literal texts: '&' is no mnemonic marker.
    SetCommandText(1002, "Soll & Haben");
    GetCommandText(1002, text);
    EXPECT_EQ(text, "Soll & Haben");
    // Menu 4 outlives the test, so whatever text is set here is what later tests find in item 2.
    // The byte 0x9A is ö in Mac Roman.
    SetCommandText(1002, "Konto l\x9aschen");
    LoadCommandTable(); // drops the command menu: it is read again
    GetCommandText(1, text);
    EXPECT_EQ(text, "\x86" "ber den Test");
}

TEST_F(Menus, SetupFrameResetsOnlyTableMenusTwoToSixtyThree) {
    ui::CheckMenuItem(Menu(4), 4, true); // the submenu item
    ui::CheckMenuItem(Menu(4), 5, true);
    ui::EnableMenuItem(Menu(70), 2);
    // The request stays pending until a set-up frame has run; RunWithMenusDisabled clears it
    // further down.
    InvalidateMenus();
    EXPECT_TRUE(MenusNeedSetup());
    // A lambda passed as a plain function pointer cannot capture, so the flag has to be static. It
    // is reset by hand because a static keeps its value when the test is repeated in one process.
    static bool ran = false;
    ran = false;
    // The frame first disables and unchecks the items, then calls the function, which turns on
    // what applies. Whatever the function does not mention stays off, as command 1002 shows
    // afterwards.
    RunWithMenusDisabled(
        [](void*) {
            ran = true;
            EXPECT_FALSE(IsCommandEnabled(1001));
            EXPECT_FALSE(ui::IsMenuItemChecked(Menu(4), 5));
            EnableCommand(1001, true);
        },
        nullptr);
    EXPECT_TRUE(ran);
    EXPECT_FALSE(MenusNeedSetup());
    EXPECT_TRUE(IsCommandEnabled(1001));
    EXPECT_FALSE(IsCommandEnabled(1002));
    EXPECT_TRUE(ui::IsMenuItemChecked(Menu(4), 4)) << "an item with a submenu keeps its mark";
    // The test never sets this mark: menu 70 has it beforehand, and the frame must leave it alone.
    EXPECT_TRUE(ui::IsMenuItemChecked(Menu(70), 1)) << "menu 70 lies outside 2..63";
    EXPECT_TRUE(ui::IsMenuItemEnabled(Menu(70), 2));
    InvalidateMenuBar();
    EXPECT_TRUE(MenusNeedSetup());
}

TEST_F(Menus, ShortTables) {
    // A 13-byte 'mntb' holds two entries; the odd byte is ignored.
    std::vector<res::ResourceEntry> entries(2);
    entries[0].type = res::MakeResType("mntb");
    entries[0].id = 128;
    // Each entry is six bytes, three big-endian words for command, menu and item: 0,1 0,4 0,1
    // binds command 1 to menu 4, item 1, and the next six bind command 2 to item 2. 13 / 6 leaves
    // the trailing 9 over.
    entries[0].data = {0, 1, 0, 4, 0, 1, 0, 2, 0, 4, 0, 2, 9};
    entries[1].type = res::MakeResType("mtbl");
    entries[1].id = 128;
    // One word per menu: 0,4 names menu 4, and the single byte after it makes no second menu.
    entries[1].data = {0, 4, 0};
    auto image = res::WriteResourceImage(entries, nullptr);
    ASSERT_TRUE(image);
    // The file opened last is searched first, so its two tables hide the fixtures' own until it is
    // closed.
    const int16_t file = res::OpenResImage(*image);
    ASSERT_GT(file, 0);
    LoadCommandTable();
    EXPECT_EQ(CommandTableCount(), 2);
    EXPECT_EQ(TableMenuCount(), 1);
    EXPECT_EQ(CommandFromMenuItem(4, 2), 2);
    res::CloseResFile(file);

    // The short table stays in memory after its file is closed. Only loading again brings back the
    // seven entries that the other tests rely on.
    LoadCommandTable();
    EXPECT_EQ(CommandTableCount(), 7);
}

struct Chosen {
    int setups = 0;
    int16_t command = 0;
};
// A global, because the handler is a plain function that ignores its user data pointer. The test
// resets it before use.
Chosen gChosen;

ui::OSStatus MenuEvents(ui::EventHandlerCallRef, const ui::EventRef& event, void*) {
    if (event->Class() == ui::kEventClassMenu) {
        ++gChosen.setups;
        // Command 1002 is left out, so its row is drawn greyed, while 1003 comes out enabled and
        // checked.
        RunWithMenusDisabled(
            [](void*) {
                EnableCommand(1001, true);
                EnableCheckCommand(1003, true, true);
                SetCommandText(1001, "Konto anlegen");
            },
            nullptr);
        return ui::noErr;
    }
    ui::HICommand command;
    event->Get(ui::kEventParamDirectObject, ui::typeHICommand, command);
    // The command number is worked out from the menu and item index in the event, through the same
    // table as elsewhere: menu 4, item 1 gives 1001.
    gChosen.command = CommandFromMenuItem(ui::GetMenuID(static_cast<ui::MenuRef>(command.menuRef)),
                                          static_cast<int16_t>(command.menuItemIndex));
    return ui::noErr;
}

// The darkest grey level inside a rectangle of the image.
int DarkestIn(const QImage& image, const QRect& rect) {
    // Pixels outside the image are skipped, so a rectangle that misses it altogether reads as
    // white, 255. The loops include right() and bottom() because QRect counts them as inside.
    int darkest = 255;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            if (image.rect().contains(x, y))
                darkest = std::min(darkest, qGray(image.pixel(x, y)));
    return darkest;
}

// What a person sees: the menu as it is drawn after the set-up pass.
TEST_F(Menus, OpenedMenuShowsStatesMarksAndTexts) {
    const ui::EventTypeSpec types[] = {{ui::kEventClassMenu, ui::kEventMenuEnableItems},
                                       {ui::kEventClassCommand, ui::kEventCommandProcess}};
    ui::EventHandlerRef handler = nullptr;
    ASSERT_EQ(ui::InstallEventHandler(ui::GetApplicationEventTarget(), &MenuEvents, types, nullptr, &handler), ui::noErr);
    gChosen = Chosen{};
    QMainWindow window;
    window.resize(400, 300);
    ui::AttachMenuBar(&window);
    QMainWindow second;
    ui::AttachMenuBar(&second);
    window.show();
    auto* menu = static_cast<QMenu*>(ui::NativeMenu(Menu(4)));
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(window.menuBar()->actions().size(), 2);
    EXPECT_EQ(second.menuBar()->actions(), window.menuBar()->actions()) << "every window shows the same menus";

    QImage image;
    // exec() runs its own event loop and does not return until the menu closes, so the timer has
    // to be started first. Its callback takes the picture while the menu is still open and then
    // closes it.
    QTimer::singleShot(200, [&] {
        image = menu->grab().toImage();
        menu->close();
    });
    menu->exec(window.mapToGlobal(QPoint(10, 10)));
    EXPECT_EQ(gChosen.setups, 1) << "opening sends the set-up event first";
    ASSERT_FALSE(image.isNull());

    const auto actions = menu->actions();
    ASSERT_GE(actions.size(), 5);
    // Actions count from 0 and menu items from 1: indexes 0, 1 and 4 are items 1, 2 and 5, that is
    // commands 1001, 1002 and 1003.
    const QRect enabledRow = menu->actionGeometry(actions[0]);
    const QRect disabledRow = menu->actionGeometry(actions[1]);
    const QRect checkedRow = menu->actionGeometry(actions[4]);
    EXPECT_LT(DarkestIn(image, enabledRow), 90) << "enabled text is dark";
    // The greyed row is compared with the enabled one, not with a fixed grey, as its exact shade
    // depends on the style.
    EXPECT_GT(DarkestIn(image, disabledRow), DarkestIn(image, enabledRow) + 40) << "disabled text is greyed";
    // The check mark sits left of the text, where an unchecked item has none.
    const QRect markArea(checkedRow.left() + 2, checkedRow.top() + 2, 18, checkedRow.height() - 4);
    const QRect emptyArea(enabledRow.left() + 2, enabledRow.top() + 2, 18, enabledRow.height() - 4);
    EXPECT_LT(DarkestIn(image, markArea), 120) << "the checked item has its mark";
    EXPECT_GT(DarkestIn(image, emptyArea), 200);

    // The reading needs an external program, so its absence is reported and does not fail the
    // test. "Konto anlegen" was set during the set-up pass, so finding it shows that the change
    // reached the drawn menu.
    if (const auto read = ReadByOcr(SaveArtefact(image, "menu-konten.png"))) {
        const std::string& text = *read;
        RecordProperty("ocr", text);
        EXPECT_NE(text.find("Konto anlegen"), std::string::npos) << text;
        EXPECT_NE(text.find("Sortiert"), std::string::npos) << text;
    } else {
        std::printf("tesseract with German data is not installed: the menu text is not read back\n");
    }

    // Choosing in code obeys the states from the set-up pass: item 1 reaches the handler as
    // command 1001, item 2 is refused.
    EXPECT_EQ(ui::ChooseMenuItem(Menu(4), 1), ui::noErr);
    EXPECT_EQ(gChosen.command, 1001);
    EXPECT_EQ(ui::ChooseMenuItem(Menu(4), 2), ui::paramErr) << "a disabled item cannot be chosen";
    // The handler sits on the application's target, not on the window, so it would go on receiving
    // events in later tests.
    ui::RemoveEventHandler(handler);
}

} // namespace

}  // namespace UMenus_test
