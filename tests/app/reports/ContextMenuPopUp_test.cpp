// Context menus as a contextual click shows them: which entries a list
// keeps (commands that count as one, separators at the ends, doubled or
// taken over from a menu) as one table; the menu popped up at the point,
// its items with the entries' texts and enabled states, the chosen one
// performed and a disabled one not; the command texts from the menus.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTest>

#include <functional>
#include <string>
#include <vector>

#include "../../toolkit/ToolkitViewTestSupport.h"
#include "../../toolkit/TwoListDialogTestSupport.h"
#include "UContextMenu.h"
#include "UEvtHandler.h"
#include "UFailure.h"
#include "UMenus.h"
#include "USicht.h"
#include "UView.h"
#include "ui/Menus.h"

namespace contextmenupopuptest {

// Can do every command; records what it is asked to perform.
class TRecordingHandler : public TEvtHandler {
public:
    bool CanDoCommand(int16_t) override { return true; }
    TCommand* DoMenuCommand(int16_t command) override {
        performed.push_back(command);
        return nullptr;
    }
    std::vector<int16_t> performed;
};

class ContextMenuPopUp : public ToolkitViewTest {
protected:
    static void SetUpTestSuite() {
        ToolkitViewTest::SetUpTestSuite();
        InitUSicht();
    }
    void SetUp() override {
        ToolkitViewTest::SetUp();
        saved_ = UseApplicationResources();
        handler_.InitEvtHandler(nullptr);
        // The program's command table, whatever file an earlier suite left
        // current.
        const int16_t current = res::CurResFile();
        res::UseResFile(GetAppResFile());
        LoadCommandTable();
        res::UseResFile(current);
        list_ = new TContextMenuItemList();
        list_->InitContextMenuItemList();
    }
    void TearDown() override {
        list_->FreeAll();
        ToolkitViewTest::TearDown();
        RestoreApplicationResources(saved_ > 0 ? saved_ : res::OpenResFile(ZENTAVO_APP_RESOURCE_FILE));
    }
    void Add(int16_t command, const std::string& text = "x", bool enabled = true) {
        auto* entry = new TContextMenuItem();
        entry->InitContextMenuItem(&handler_, text, command);
        entry->fEnabled = enabled;
        list_->Insert(entry);
    }
    // The entries as "command:text" with a "!" for a disabled one.
    std::string Entries() {
        std::string out;
        for (int32_t i = 1; i <= list_->GetSize(); ++i) {
            auto* entry = static_cast<TContextMenuItem*>(list_->At(i));
            out += (out.empty() ? "" : " ") + std::to_string(entry->fCommand) + ":" + entry->fText +
                   (entry->fEnabled || entry->fCommand == 0 ? "" : "!");
        }
        return out;
    }
    // Pops the list up; the hand sees the menu (texts, "!" for disabled)
    // and chooses the item, or closes the menu for item 0.
    std::string PopUpChoosing(int item, bool* shown = nullptr) {
        std::string seen;
        ActWhenPosed hand([&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            ASSERT_NE(menu, nullptr);
            for (QAction* action : menu->actions())
                seen += (seen.empty() ? "" : "|") + action->text().toStdString() + (action->isEnabled() ? "" : "!");
            if (item > 0 && item <= menu->actions().size()) {
                menu->setActiveAction(menu->actions().at(item - 1));
                QTest::keyClick(menu, Qt::Key_Return);
            }
            if (menu->isVisible())
                QTest::keyClick(menu, Qt::Key_Escape);
        });
        list_->PopUp(MakeQDPoint(120, 140));
        if (shown)
            *shown = hand.Acted();
        return seen;
    }

    int16_t saved_ = 0;
    TRecordingHandler handler_;
    TContextMenuItemList* list_ = nullptr;
};

TEST_F(ContextMenuPopUp, WhichEntriesTheListKeeps) {
    // A menu of three items, the second a separator, the third with a submenu.
    ui::MenuRef menu = ui::NewMenu(777, "Test");
    for (const char* text : {"Eins", "-", "Drei", "Vier"})
        ui::AppendMenuItemText(menu, text);
    ui::MenuRef submenu = ui::NewMenu(778, "Unter");
    ui::SetMenuItemHierarchicalMenu(menu, 4, submenu);
    ui::MenuRef empty = ui::NewMenu(779, "Leer");
    ui::MenuRef leading = ui::NewMenu(780, "Trenner");
    for (const char* text : {"-", "Fuenf"})
        ui::AppendMenuItemText(leading, text);
    using Step = std::function<void()>;
    struct Case {
        const char* what;
        std::vector<Step> steps;
        std::string added;
        std::string shown; // after the separators are cleaned up
    };
    const Step sep = [&] { list_->AddSeparator(); };
    auto cmd = [&](int16_t command) { return Step([&, command] { Add(command, std::to_string(command)); }); };
    const Step menuItems = [&] { list_->AddMenuItems(menu, &handler_); };
    const Step emptyMenu = [&] { list_->AddMenuItems(empty, &handler_); };
    const Step leadingSeparator = [&] { list_->AddMenuItems(leading, &handler_); };
    const std::string d = std::to_string(CommandFromMenuItem(780, 1));
    const std::string e = std::to_string(CommandFromMenuItem(780, 2));
    const std::string a = std::to_string(CommandFromMenuItem(777, 1));
    const std::string b = std::to_string(CommandFromMenuItem(777, 2));
    const std::string c = std::to_string(CommandFromMenuItem(777, 3));
    const std::string fromMenu = a + ":Eins " + b + ":- " + c + ":Drei";
    const std::string afterSep = "0:- " + fromMenu;
    const Case cases[] = {
        {"a view's new saved view, then the list's new", {cmd(2560), cmd(1013)}, "2560:2560", "2560:2560"},
        {"the list's new first", {cmd(1013), cmd(2560)}, "1013:1013", "1013:1013"},
        {"the same command twice", {cmd(1013), cmd(1013)}, "1013:1013", "1013:1013"},
        {"duplicate and its saved-view form", {cmd(2563), cmd(1015), cmd(2561), cmd(1014)}, "2563:2563 2561:2561",
         "2563:2563 2561:2561"},
        {"separators at the ends and doubled", {sep, cmd(1013), sep, sep, cmd(1010), sep},
         "0:- 1013:1013 0:- 0:- 1010:1010 0:-", "1013:1013 0:- 1010:1010"},
        {"only separators", {sep, sep, sep}, "0:- 0:- 0:-", ""},
        {"a menu's items on an empty list: no separator first, no submenu", {menuItems}, fromMenu, fromMenu},
        {"a menu's items after an entry: a separator first", {cmd(1013), menuItems},
         "1013:1013 " + afterSep, "1013:1013 " + afterSep},
        {"a run of separators keeps its last one", {cmd(1013), leadingSeparator},
         "1013:1013 0:- " + d + ":- " + e + ":Fuenf", "1013:1013 " + d + ":- " + e + ":Fuenf"},
        {"an empty menu adds nothing", {cmd(1013), emptyMenu}, "1013:1013", "1013:1013"},
    };
    for (const Case& k : cases) {
        list_->FreeAll();
        list_ = new TContextMenuItemList();
        list_->InitContextMenuItemList();
        for (const Step& step : k.steps)
            step();
        EXPECT_EQ(Entries(), k.added) << k.what;
        RemoveRedundantSeparators(list_);
        EXPECT_EQ(Entries(), k.shown) << k.what;
    }
    ui::DisposeMenu(menu);
    ui::DisposeMenu(submenu);
    ui::DisposeMenu(empty);
    ui::DisposeMenu(leading);

    // The registry: the saved views' registrations; a late one changes nothing.
    RegisterSameContextMenuCommand(2560, 1014);
    struct Same {
        int16_t command, countsAs;
    };
    for (const Same s : {Same{2560, 1013}, Same{2562, 1010}, Same{2571, 1011}, Same{2561, 1014}, Same{2570, 1012},
                         Same{2563, 1015}, Same{1015, 1015}, Same{4711, 4711}})
        EXPECT_EQ(GetSameContextMenuCommand(s.command), s.countsAs) << s.command;
}

TEST_F(ContextMenuPopUp, TheMenuShowsTheEntriesAndPerformsTheChosenOne) {
    struct Case {
        const char* what;
        int item;
        std::vector<int16_t> performed;
    };
    const Case cases[] = {
        {"the first entry", 1, {2560}},
        {"the entry after the separator", 3, {2570}},
        {"a disabled entry does nothing", 4, {}},
        {"closed without a choice", 0, {}},
    };
    for (const Case& c : cases) {
        list_->FreeAll();
        list_ = new TContextMenuItemList();
        list_->InitContextMenuItemList();
        handler_.performed.clear();
        list_->AddSeparator();
        Add(2560, "Neue Sicht");
        list_->AddSeparator();
        list_->AddSeparator();
        Add(2570, "Sichten exportieren");
        Add(2571, "Sichten importieren", false);
        list_->AddSeparator();
        bool shown = false;
        EXPECT_EQ(PopUpChoosing(c.item, &shown), "Neue Sicht||Sichten exportieren|Sichten importieren!") << c.what;
        EXPECT_TRUE(shown) << c.what;
        EXPECT_EQ(handler_.performed, c.performed) << c.what;
    }
    // Only separators: no menu at all.
    list_->FreeAll();
    list_ = new TContextMenuItemList();
    list_->InitContextMenuItemList();
    list_->AddSeparator();
    list_->AddSeparator();
    bool shown = true;
    PopUpChoosing(1, &shown);
    EXPECT_FALSE(shown);
    EXPECT_EQ(list_->GetSize(), 0);
}

TEST_F(ContextMenuPopUp, CommandTextsComeFromTheMenusAndAreTakenLiterally) {
    EXPECT_EQ(GetContextMenuCommandText(0), "-");
    int16_t menu = 0, item = 0;
    LookupCommand(2550, menu, item);
    ui::MenuRef fromResource = GetAppMenu(menu);
    ASSERT_NE(fromResource, nullptr);
    if (!GetMenuByID(menu))
        EXPECT_EQ(GetContextMenuCommandText(2550), ui::GetMenuItemText(fromResource, item));
    ui::DisposeMenu(fromResource);
    // A command without a menu item has no text to show.
    EXPECT_THROW(GetContextMenuCommandText(31999), TMAException);
    // The given state stands in for the handler's, which could do it.
    AddContextMenuCommand(2550, false, &handler_, list_);
    ASSERT_EQ(list_->GetSize(), 1);
    EXPECT_FALSE(static_cast<TContextMenuItem*>(list_->At(1))->fEnabled);
    PerformContextMenuItem(list_, 1);
    EXPECT_TRUE(handler_.performed.empty());
    list_->FreeAll();
    list_ = new TContextMenuItemList();
    list_->InitContextMenuItemList();
    // A text with menu meta-characters stays as it is in the menu.
    list_->AddSeparator();
    Add(1013, "(Neu; <B/x!");
    EXPECT_EQ(PopUpChoosing(0), "(Neu; <B/x!");
}

} // namespace contextmenupopuptest
