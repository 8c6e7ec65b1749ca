// Context-menu entries and the registry of commands that count as another:
// the first of several commands that count as one is kept, separators are
// never refused, menu items come in without submenus, and the toolbar's
// lookup finds the lowest registered command that has a menu item.
#include <gtest/gtest.h>

#include "UContextMenu.h"
#include "UEvtHandler.h"
#include "UMenus.h"
#include "UToolboxUtilities.h"
#include "UView.h"
#include "ui/Events.h"
#include "ui/Menus.h"

namespace UContextMenu_test {

namespace {

// Can do every command but 1002.
class TChoosyHandler : public TEvtHandler {
public:
    // Entry() hands this handler to the entries it makes, so an entry for 1002 comes out disabled
    // and one for 1001 enabled.
    bool CanDoCommand(int16_t command) override { return command != 1002; }
};

// The menu bar and the registrations are made once and shared by the tests, while the list and the
// handler are new for each test.
class ContextMenus : public testing::Test {
protected:
    // The core, the toolbox and the command table are set up before the menu bar is read. A failed
    // assertion returns from here at once, so the registrations below would then be missing too.
    static void SetUpTestSuite() {
        ui::InitEventCore();
        InitToolbox();
        LoadCommandTable();
        ui::ClearMenuBar();
        ASSERT_TRUE(GetNewMenuBar(200));
        InsertAppMenu(GetAppMenu(70), -1);
        // As the unit starts register them; the second one for 2560 is late.
        RegisterSameContextMenuCommand(2560, 1013);
        RegisterSameContextMenuCommand(2377, 1015);
        RegisterSameContextMenuCommand(2560, 1014);
        // The three commands for 1016 are registered highest first. A lookup that took the first
        // one with a menu item would answer 1010, so the expected 1002 shows that the number
        // decides, not the order.
        RegisterSameContextMenuCommand(2999, 1016);
        RegisterSameContextMenuCommand(1010, 1016);
        RegisterSameContextMenuCommand(1002, 1016);
    }
    void SetUp() override {
        handler_.InitEvtHandler(nullptr);
        list_ = new TContextMenuItemList();
        list_->InitContextMenuItemList();
    }
    // The list is not touched after FreeAll. A test that calls it must put a new list into list_,
    // or this call would get a stale pointer.
    void TearDown() override { list_->FreeAll(); }
    TContextMenuItem* Entry(int16_t command, const char* text = "x") {
        auto* entry = new TContextMenuItem();
        entry->InitContextMenuItem(&handler_, text, command);
        return entry;
    }
    std::vector<int16_t> Commands() {
        std::vector<int16_t> commands;
        // The list counts from 1, so the last entry is At(GetSize()). The cast is unchecked and
        // relies on the list taking nothing but entries.
        for (int32_t i = 1; i <= list_->GetSize(); ++i)
            commands.push_back(static_cast<TContextMenuItem*>(list_->At(i))->fCommand);
        return commands;
    }

    TChoosyHandler handler_;
    TContextMenuItemList* list_ = nullptr;
};

TEST_F(ContextMenus, TheRegistryKeepsTheFirstRegistration) {
    struct Case {
        int16_t command, countsAs;
    };
    // A command without a registration counts as itself: 1015 is only the goal of one, and 4711 is
    // in none. For 2560 the later 1014 is ignored.
    for (const Case c : {Case{2377, 1015}, Case{1015, 1015}, Case{4711, 4711}, Case{2560, 1013}, Case{0, 0}})
        EXPECT_EQ(GetSameContextMenuCommand(c.command), c.countsAs) << c.command;
}

TEST_F(ContextMenus, OfCommandsThatCountAsOneOnlyTheFirstAddedStays) {
    struct Case {
        const char* what;
        std::vector<int16_t> added;
        std::vector<int16_t> kept;
    };
    // In the fourth row 2560 counts as 1013, which is already there, so it is dropped while the
    // three zeros stay. In the last row 2377 counts as 1015 and keeps 1015 itself out.
    const Case cases[] = {
        {"specific first", {2560, 1013}, {2560}},
        {"generic first", {1013, 2560}, {1013}},
        {"the same twice", {1013, 1013}, {1013}},
        {"separators never", {0, 1013, 0, 0, 2560}, {0, 1013, 0, 0}},
        {"unrelated ones", {1001, 1002, 2377, 1015}, {1001, 1002, 2377}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int16_t command : c.added)
            list_->Insert(Entry(command));
        EXPECT_EQ(Commands(), c.kept);
        // Each row needs an empty list, since entries left from the row before would refuse its
        // commands.
        list_->FreeAll();
        list_ = new TContextMenuItemList();
        list_->InitContextMenuItemList();
    }
    // This handler lives on the stack, so the list must not keep it for the FreeAll in TearDown.
    TChoosyHandler notAnEntry;
    list_->Insert(&notAnEntry);
    list_->Insert(nullptr);
    EXPECT_EQ(list_->GetSize(), 0) << "only entries are taken";
}

TEST_F(ContextMenus, EntriesAskTheirHandlerAndSeparatorsTheTarget) {
    TContextMenuItem* can = Entry(1001, "Neues Konto");
    TContextMenuItem* cannot = Entry(1002);
    EXPECT_TRUE(can->fEnabled);
    EXPECT_FALSE(cannot->fEnabled);
    auto* orphan = new TContextMenuItem();
    // The text of 300 characters is cut to 255.
    orphan->InitContextMenuItem(nullptr, std::string(300, 'a'), 1001);
    EXPECT_FALSE(orphan->fEnabled) << "no handler, never enabled";
    EXPECT_EQ(orphan->fText.size(), 255u);
    list_->Insert(can);
    list_->Insert(cannot);
    list_->Insert(orphan);

    // The separator takes its handler from the global target. The old target is put back so that
    // no later test sees a pointer into this fixture.
    TEvtHandler* previous = gTarget;
    gTarget = &handler_;
    list_->AddSeparator();
    gTarget = previous;
    auto* separator = static_cast<TContextMenuItem*>(list_->Last());
    EXPECT_EQ(separator->fText, "-");
    EXPECT_EQ(separator->fCommand, 0);
    EXPECT_EQ(separator->fHandler, &handler_);
}

TEST_F(ContextMenus, MenuItemsComeInWithoutSubmenusAndOnlyASeparatorBetween) {
    ui::MenuRef accounts = GetMenuByID(4); // 1001, 1002, a line, a submenu, 1003
    ASSERT_NE(accounts, nullptr);
    list_->AddMenuItems(accounts, &handler_);
    std::vector<int16_t> commands = Commands();
    ASSERT_EQ(commands.size(), 4u) << "the submenu's item is left out";
    EXPECT_EQ(commands[0], 1001) << "no separator leads on an empty list";
    EXPECT_EQ(commands[1], 1002);
    EXPECT_EQ(commands[3], 1003);
    EXPECT_EQ(static_cast<TContextMenuItem*>(list_->At(1))->fText, "Neues Konto");
    // The menu's own line keeps a negative number, unlike the 0 of a separator made by
    // AddSeparator.
    EXPECT_LT(commands[2], 0) << "an item without command number";

    ui::MenuRef empty = ui::NewMenu(300, "Leer");
    // The list already has entries here, so a separator added before looking into the menu would
    // be left at the end.
    list_->AddMenuItems(empty, &handler_);
    EXPECT_EQ(list_->GetSize(), 4) << "an empty menu adds nothing";
    ui::DisposeMenu(empty);
    list_->AddMenuItems(GetMenuByID(70), &handler_); // 1010 counts as 1016, like 1002
    commands = Commands();
    // Four entries, one separator and one item make six; 1010 is refused because 1002 already
    // stands for 1016.
    ASSERT_EQ(commands.size(), 6u);
    EXPECT_EQ(commands[4], 0) << "a separator before the second menu's items";
    EXPECT_LT(commands[5], 0) << "the view menu's second item; its first counts as 1002";
}

TEST_F(ContextMenus, TheAvailableCommandIsTheLowestRegisteredOneWithAMenuItem) {
    // 1002 (menu 4), 1010 (menu 70) and 2999 (no menu item) count as 1016.
    EXPECT_EQ(FindAvailableSameContextMenuCommand(1016), 1002);
    EXPECT_EQ(FindAvailableSameContextMenuCommand(1015), 0) << "2377 has no menu item";
    // Without a registration the answer is 0, not the command itself as GetSameContextMenuCommand
    // gives.
    EXPECT_EQ(FindAvailableSameContextMenuCommand(4711), 0);
}

} // namespace

}  // namespace UContextMenu_test
