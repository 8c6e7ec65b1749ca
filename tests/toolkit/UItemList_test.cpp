// Item lists: the two check cycles, sorting with marked items first, one
// object inserted once, the popup of a list with several and with one
// checked item, double-clicks on disabled and enabled rows, the buttons of
// the dialog around a list and type-select on the check-mark texts; the
// undoable commands (delete keeping marked items, duplicate, new) through
// every order of do, undo, redo, commit and free with the items counted; the
// export into a file, also over an existing file that a cancel or a failing
// write must leave whole.
#include "UItemList.h"

#include <cerrno>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ToolkitViewTestSupport.h"
#include "UButtons.h"
#include "UDocument.h"
#include "UIndicator.h"
#include "UViewResources.h"
#include "files/SafeFile.h"
#include "ui/FileDialogs.h"
#include "ui/Menus.h"

namespace {

// Items that say which commands reached them, accept or refuse them, and
// count how many of them are alive so a leak or a double free shows.
class TProbeItem : public TTextitem {
    MA_DECLARE_CLASS(TProbeItem)
public:
    // Raised by NewProbe and Clone and lowered by Free, so at the end of a test it has to be back
    // at 0.
    static inline int alive = 0;
    // Static, so it also reaches clones and new items that a command makes while it runs.
    static inline bool refuse = false;

    // The clone's copied record is emptied so that told lists only the commands sent to the clone,
    // and the longer text, such as "Auto Kopie", tells it from its original and sorts right behind
    // it.
    TItem* Clone() override {
        TItem* clone = TTextitem::Clone();
        if (clone) {
            ++alive;
            static_cast<TProbeItem*>(clone)->told.clear();
            static_cast<TTextitem*>(clone)->fText += " Kopie";
        }
        return clone;
    }
    void Free() override {
        --alive;
        TTextitem::Free();
    }
    bool HandleCommand(TItemListView*, int16_t command) override {
        // Recorded before deciding, so a refused command shows in told as well.
        told.push_back(command);
        // These two only announce what has happened; refuse and accepts have no say in them.
        if (command == kItemRemovedCommand || command == kItemInsertedCommand)
            return false;
        return !refuse && command != kOpenItemCommand + 1000 && accepts;
    }
    bool IsEnabled() override { return enabled; }
    void GetExportText(mm::Handle text) override {
        const std::string line = fText + "\t" + std::to_string(fText.size()) + "\r";
        // The line is appended, since the handle may already hold the texts of other items.
        // Growing it can move the block, so *text is read only afterwards. An item "Auto" adds
        // Auto, a tab, 4 and a return.
        const int32_t old = mm::GetHandleSize(text);
        mm::SetHandleSize(text, old + static_cast<int32_t>(line.size()));
        std::copy(line.begin(), line.end(), *text + old);
    }

    std::vector<int16_t> told;
    bool accepts = true;
    bool enabled = true;
};
MA_DEFINE_CLASS(TProbeItem, TTextitem)

class TProbeList : public TItemList {
    MA_DECLARE_CLASS(TProbeList)
public:
    TItem* NewItem() override;
};
MA_DEFINE_CLASS(TProbeList, TItemList)

TProbeItem* NewProbe(const std::string& text, bool marked = false) {
    auto* item = static_cast<TProbeItem*>(NewObjectOfClass(&TProbeItem::ClassRef()));
    item->InitTextItem(text, marked, 16);
    ++TProbeItem::alive;
    return item;
}

TItem* TProbeList::NewItem() { return NewProbe("neu"); }


// Read in binary to keep returns and zero bytes as they are. A file that cannot be opened gives an
// empty string, so a test for an empty export must check separately that the file exists.
std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

// The list, its view and the document are freed one by one in TearDown; a test that frees one of
// them itself has to clear its pointer.
class ItemLists : public ToolkitViewTest {
protected:
    static void SetUpTestSuite() {
        ToolkitViewTest::SetUpTestSuite();
        InitUIndicator();
        InitUItemList();
    }
    void SetUp() override {
        ToolkitViewTest::SetUp();
        TProbeItem::alive = 0;
        TProbeItem::refuse = false;
        gTarget = app_;
    }
    void TearDown() override {
        // The last command may still own items, such as deleted ones, and works on the list and
        // view, so it is committed before these go. The alive count is read after the list has
        // freed its items.
        app_->CommitLastCommand();
        if (view_)
            view_->Free();
        view_ = nullptr;
        if (list_)
            list_->FreeAll();
        list_ = nullptr;
        if (document_)
            document_->Free();
        document_ = nullptr;
        EXPECT_EQ(TProbeItem::alive, 0) << "every item is freed exactly once";
        ui::SetPutFileHook(nullptr);
        files::SetWriteStepHook(nullptr);
        gTarget = nullptr;
        ToolkitViewTest::TearDown();
    }
    // A list of probe items shown in a list view of one column.
    TItemListView* MakeView(const std::vector<std::pair<std::string, bool>>& items, bool markedFirst = false) {
        // Earlier objects are not freed here: a loop that builds several views has to free them at
        // the end of each pass.
        list_ = static_cast<TItemList*>(NewObjectOfClass(&TProbeList::ClassRef()));
        // Set before the inserts, because each item takes its sorted place as it is inserted.
        list_->InitItemList(markedFirst);
        for (const auto& [text, marked] : items)
            list_->Insert(NewProbe(text, marked));
        view_ = static_cast<TItemListView*>(NewObjectOfClass(&TItemListView::ClassRef()));
        view_->InitItemListView(nullptr, nullptr, VPoint{}, VPoint{200, 300}, PlainListStyle(), 1, 200);
        view_->SetItemList(list_, false);
        return view_;
    }
    TDocument* AttachDocument() {
        document_ = static_cast<TDocument*>(NewObjectOfClass(&TDocument::ClassRef()));
        document_->InitDocument(ui::FourCC("TEXT"), ui::FourCC("TEXT"), 0, true, false, false, false);
        // The view only points to the document; if the document is freed first, fDocument has to
        // be cleared.
        view_->fDocument = document_;
        return document_;
    }
    // The texts come through the view and the row count is compared with the list, so every call
    // also checks that the view has followed the list's changes.
    std::vector<std::string> Rows() {
        std::vector<std::string> rows;
        for (int16_t row = 1; row <= view_->fRowCount; ++row)
            rows.push_back(static_cast<TTextitem*>(view_->ItemOfRow(row))->fText);
        EXPECT_EQ(view_->fRowCount, list_->GetSize()) << "rows and items in step";
        return rows;
    }
    std::vector<std::string> SelectedRows() {
        std::vector<std::string> rows;
        view_->EachSelectedItem(
            [](TItem* item, void* out) {
                static_cast<std::vector<std::string>*>(out)->push_back(static_cast<TTextitem*>(item)->fText);
            },
            &rows);
        return rows;
    }
    TProbeItem* Item(const std::string& text) {
        // List positions start at 1. The first exact match wins, and an item removed by a command
        // is not found.
        for (int32_t i = 1; i <= list_->GetSize(); ++i)
            if (static_cast<TTextitem*>(list_->ItemAt(i))->fText == text)
                return static_cast<TProbeItem*>(list_->ItemAt(i));
        return nullptr;
    }
    void Select(std::initializer_list<int16_t> rows) {
        // Replaces the selection: after the clearing, each call adds its row to those before.
        view_->SelectNone(false);
        for (int16_t row : rows)
            view_->SelectItemRow(row, true, false, false);
    }
    void UndoOrRedo() {
        auto* command = static_cast<TUndoRedoCommand*>(NewObjectOfClass(&TUndoRedoCommand::ClassRef()));
        // One command number serves both ways: it undoes a command that is done and redoes one
        // that is undone, so two calls in a row are undo and redo.
        command->InitUndoRedoCommand(101);
        app_->PerformCommand(command);
    }

    TItemList* list_ = nullptr;
    TItemListView* view_ = nullptr;
    TDocument* document_ = nullptr;
};

// ---- items and lists

TEST_F(ItemLists, CheckStatesFollowTheirTwoCycles) {
    struct Case {
        int16_t from;
        std::vector<int16_t> next;
        bool checked, unchecked;
    };
    // Toggling switches 0 and 4 back and forth, while 1, 2 and 3 go round in a circle. 4 and 3
    // count as checked, 0 and 1 as unchecked, and the mixed state 2 as neither.
    const std::vector<Case> cases = {
        {0, {4, 0, 4}, false, true},
        {4, {0, 4}, true, false},
        {1, {2, 3, 1, 2}, false, true},
        {2, {3, 1}, false, false},
        {3, {1, 2}, true, false},
    };
    for (const Case& c : cases) {
        TProbeItem* item = NewProbe("x");
        item->fCheckState = c.from;
        EXPECT_EQ(item->IsChecked(), c.checked) << c.from;
        EXPECT_EQ(item->IsUnchecked(), c.unchecked) << c.from;
        for (int16_t expected : c.next)
            EXPECT_EQ(item->ToggleCheck(), expected) << "from " << c.from;
        item->Free();
    }
}

TEST_F(ItemLists, MarkedItemsSortFirstWhenAskedAndEqualTextsCompareEqual) {
    struct Case {
        const char* name;
        bool markedFirst;
        std::vector<std::pair<std::string, bool>> items;
        std::vector<std::string> rows;
    };
    const std::vector<Case> cases = {
        {"by text", false, {{"Zahnarzt", true}, {"Apotheke", false}, {"Miete", false}},
         {"Apotheke", "Miete", "Zahnarzt"}},
        {"marked first", true, {{"Zahnarzt", true}, {"Apotheke", false}, {"Miete", true}},
         {"Miete", "Zahnarzt", "Apotheke"}},
        {"umlauts by the German order", false, {{"Zucker", false}, {"Äpfel", false}, {"Brot", false}},
         {"Äpfel", "Brot", "Zucker"}},
    };
    for (const Case& c : cases) {
        // The Ä of the literals is turned into 0x80, its Mac Roman code, which is what the items
        // hold.
        std::vector<std::pair<std::string, bool>> macRoman;
        for (const auto& [text, marked] : c.items)
            macRoman.emplace_back(text == "Äpfel" ? std::string("\x80pfel") : text, marked);
        MakeView(macRoman, c.markedFirst);
        std::vector<std::string> expected;
        for (const std::string& row : c.rows)
            expected.push_back(row == "Äpfel" ? std::string("\x80pfel") : row);
        // By plain bytes 0x80 would come after Z, which is 0x5A, and put that row last; the German
        // order has it first.
        EXPECT_EQ(Rows(), expected) << c.name;
        view_->Free();
        view_ = nullptr;
        list_->FreeAll();
        list_ = nullptr;
    }
    MakeView({});
    TProbeItem* a = NewProbe("gleich");
    TProbeItem* b = NewProbe("gleich");
    EXPECT_EQ(list_->Compare(a, b), 0);
    EXPECT_EQ(list_->Compare(a, a), 0);
    b->fMarked = true;
    EXPECT_EQ(list_->Compare(a, b), 0) << "marked counts only when the list sorts marked first";
    // These two were never inserted, so freeing the list would not reach them.
    a->Free();
    b->Free();
}

TEST_F(ItemLists, OneObjectInsertedTwiceIsOneRow) {
    MakeView({{"b", false}, {"d", false}});
    TProbeItem* item = NewProbe("c");
    // The position returned starts at 1: c goes between b and d. Inserting the same object again
    // reports its place and adds no row.
    EXPECT_EQ(list_->InsertItem(item), 2);
    EXPECT_EQ(list_->InsertItem(item), 2);
    list_->Insert(item);
    EXPECT_EQ(list_->GetSize(), 3);
    // A different object with the same text is a second item.
    EXPECT_EQ(list_->InsertItem(NewProbe("c")), 2);
    EXPECT_EQ(list_->GetSize(), 4);
}

TEST_F(ItemLists, APopupShowsSeveralCheckedItemsAsMixedAndOneAsTheChoice) {
    auto* popup = static_cast<TItemListPopup*>(NewObjectOfClass(&TItemListPopup::ClassRef()));
    popup->InitPopup(nullptr, VPoint{}, VPoint{20, 200}, kSizeFixed, kSizeFixed, -1, 1, 0);
    popup->SetPopupMenu(ui::NewMenu(4711, ""), 4711, 1, false);
    MakeView({{"Bank", false}, {"Bar", true}, {"Karte", false}, {"Scheck", false}});

    // Three checked: all three become mixed, the leading entry is current.
    Item("Bank")->fCheckState = 4;
    Item("Bar")->fCheckState = 3;
    Item("Karte")->fCheckState = 4;
    Item("Scheck")->fCheckState = 0;
    popup->SetItems(list_, "Zahlungsarten", 1);
    // A line for the mixture and a separator come before the items, so list position n is menu
    // entry n + 2 and four items make six entries.
    EXPECT_EQ(popup->fLeadingEntries, 2);
    EXPECT_EQ(ui::CountMenuItems(popup->fMenu), 6);
    EXPECT_EQ(ui::GetMenuItemText(popup->fMenu, 1), res::GetIndString(1110, 13) + "Zahlungsarten");
    EXPECT_FALSE(ui::IsMenuItemEnabled(popup->fMenu, 2)) << "the separator line";
    EXPECT_EQ(popup->GetCurrentItem(), 1);
    const std::vector<int16_t> states = {Item("Bank")->fCheckState, Item("Bar")->fCheckState,
                                         Item("Karte")->fCheckState, Item("Scheck")->fCheckState};
    // The three checked states 4, 3 and 4 all become 2; the unchecked item keeps its 0.
    EXPECT_EQ(states, (std::vector<int16_t>{2, 2, 2, 0}));
    const std::vector<uint8_t> marks = {ui::GetItemMark(popup->fMenu, 3), ui::GetItemMark(popup->fMenu, 4),
                                        ui::GetItemMark(popup->fMenu, 5), ui::GetItemMark(popup->fMenu, 6)};
    EXPECT_EQ(marks, (std::vector<uint8_t>{'-', '-', '-', 0}));
    EXPECT_EQ(ui::GetItemStyle(popup->fMenu, 4), 1) << "the marked item is bold";
    EXPECT_EQ(ui::GetMenuItemText(popup->fMenu, 4), "Bar") << "its text carries no style marker";
    EXPECT_EQ(popup->GetSelectedItem(), nullptr);
    // Choosing an item takes the dashes away.
    popup->SetCurrentItem(5, false);
    // Entry 5 less the two leading entries is the third item, Karte.
    popup->UpdateMarks();
    EXPECT_EQ(ui::GetItemMark(popup->fMenu, 3), 0);
    EXPECT_EQ(popup->GetSelectedItem(), Item("Karte"));

    // Exactly one checked: no leading entries, that item is the choice.
    list_->UncheckAll();
    Item("Karte")->fCheckState = 4;
    // Filling the menu again drops the two leading entries, so entry and list position are the
    // same: Karte is 3.
    popup->SetItems(list_, "Zahlungsarten", 1);
    EXPECT_EQ(popup->fLeadingEntries, 0);
    EXPECT_EQ(ui::CountMenuItems(popup->fMenu), 4);
    EXPECT_EQ(popup->GetCurrentItem(), 3);
    EXPECT_EQ(popup->GetSelectedItem(), Item("Karte"));
    popup->Free();
}

TEST_F(ItemLists, ADoubleClickOpensOnlyAnEnabledItemAndMarksTheDocumentChanged) {
    struct Case {
        const char* name;
        bool enabled, accepts;
        std::vector<int16_t> told;
        int32_t changeCount;
    };
    const std::vector<Case> cases = {
        {"disabled row: nothing", false, true, {}, 0},
        {"enabled and accepting: changed", true, true, {kOpenItemCommand}, 1},
        {"enabled but refusing: unchanged", true, false, {kOpenItemCommand}, 0},
    };
    for (const Case& c : cases) {
        MakeView({{"a", false}, {"b", false}});
        AttachDocument();
        // Starts below zero so that setting the count to changed can be told from adding one: -2 +
        // 1 would give -1, not the expected 1.
        document_->SetChangeCount(-2);
        TProbeItem* item = Item("b");
        item->enabled = c.enabled;
        item->accepts = c.accepts;
        // The press lands in row 2, just below row 1 (the grid gives no
        // rectangle for a cell it does not accept).
        const VRect above = view_->GetCellRect({1, 1});
        EventInfo event;
        event.what = 1;
        event.clickCount = 2;
        TCommand* command = view_->DoMouseCommand(VPoint{above.bottom + 3, above.left + 3}, event, VPoint{});
        if (command)
            command->Free();
        EXPECT_EQ(item->told, c.told) << c.name;
        // Below zero after undos, one accepted open still marks it changed.
        EXPECT_EQ(document_->GetChangeCount(), c.changeCount == 0 ? -2 : 1) << c.name;
        // The view is freed after the document, so its pointer is cleared first.
        view_->fDocument = nullptr;
        document_->Free();
        document_ = nullptr;
        view_->Free();
        view_ = nullptr;
        list_->FreeAll();
        list_ = nullptr;
    }
}

TEST_F(ItemLists, TypeSelectReadsTheCheckMarksNotTheNames) {
    MakeView({{"Anton", false}, {"Berta", false}, {"Cäsar", false}});
    Item("Anton")->fCheckState = 0;
    Item("Berta")->fCheckState = 2;
    Item("Cäsar")->fCheckState = 4;
    std::string text;
    view_->GetCellText({3, 1}, text);
    // State 4 shows as character 18, state 2 as a dash and state 0 as an empty text; this text,
    // not the name, is what typing searches.
    EXPECT_EQ(text, std::string(1, char(18)));
    view_->GetCellText({2, 1}, text);
    EXPECT_EQ(text, "-");
    view_->GetCellText({1, 1}, text);
    EXPECT_EQ(text, "");
    // Typing b finds no row starting with B among "", "-" and the check
    // mark: the search runs to the last row instead of landing on Berta.
    EventInfo key;
    key.when = 100000;
    view_->DoKeyCommand('b', 0, key);
    EXPECT_EQ(SelectedRows(), std::vector<std::string>{"Cäsar"});
    // The later time keeps the dash apart from the b; the search is then for a dash alone, which
    // Berta's state shows.
    key.when += 1000;
    view_->DoKeyCommand('-', 0, key);
    EXPECT_EQ(SelectedRows(), std::vector<std::string>{"Berta"});
}

TEST_F(ItemLists, TheDialogButtonsFollowTheSelection) {
    InitUDialog();
    RegisterClassName(TItemListView::ClassRef());
    RegisterClassName(TItemListDialogView::ClassRef());
    TWindow* window = OpenWindow(1160);
    ASSERT_NE(window, nullptr);
    auto* dialog = dynamic_cast<TItemListDialogView*>(window->FindSubView(ui::FourCC("DLOG")));
    auto* view = dynamic_cast<TItemListView*>(window->FindSubView(ui::FourCC("ITEM")));
    ASSERT_NE(dialog, nullptr);
    ASSERT_NE(view, nullptr);
    // This list is kept in a local and not in list_, so the test frees it itself at the end.
    auto* list = static_cast<TItemList*>(NewObjectOfClass(&TProbeList::ClassRef()));
    list->InitItemList(true);
    list->Insert(NewProbe("Bahn", true));
    list->Insert(NewProbe("Auto"));
    list->Insert(NewProbe("Rad"));
    view->SetItemList(list, true);
    // The parameter takes exactly four characters and the closing zero, so "NEW " needs its space.
    auto dimmed = [&](const char (&id)[5]) {
        return static_cast<TControl*>(window->FindSubView(ui::FourCC(id)))->IsDimmed();
    };
    struct Case {
        const char* name;
        std::vector<int16_t> rows;
        bool dele, edit, dupl;
    };
    // Rows: Bahn (marked, first), Auto, Rad.
    const std::vector<Case> cases = {
        {"nothing selected", {}, false, false, false},
        {"the marked item alone", {1}, false, true, true},
        {"one plain item", {2}, true, true, true},
        {"the marked item and another", {1, 2}, true, false, true},
    };
    for (const Case& c : cases) {
        view->SelectNone(true);
        for (int16_t row : c.rows)
            view->SelectItemRow(row, true, true, false);
        EXPECT_EQ(!dimmed("DELE"), c.dele) << c.name;
        EXPECT_EQ(!dimmed("EDIT"), c.edit) << c.name;
        EXPECT_EQ(!dimmed("DUPL"), c.dupl) << c.name;
        EXPECT_FALSE(dimmed("NEW ")) << c.name;
    }
    // The delete button posts a delete command that keeps the marked item.
    view->SelectNone(true);
    view->SelectItemRow(1, true, true, false);
    view->SelectItemRow(3, true, true, false);
    dialog->DoEvent(window->FindSubView(ui::FourCC("DELE")), kButtonEvent);
    // The button has only queued its command; the list changes here. Of the selected rows 1 and 3
    // only Rad goes, which leaves two items.
    app_->PerformQueuedCommands();
    EXPECT_EQ(list->GetSize(), 2);
    EXPECT_TRUE(static_cast<TItem*>(list->ItemAt(1))->fMarked);
    // The command still holds Rad, so it is committed before the window and the list are freed.
    // The window goes first because its view shows the list, and clearing window_ leaves no
    // pointer to it behind for TearDown.
    app_->CommitLastCommand();
    window_->Free();
    window_ = nullptr;
    list->FreeAll();
}

// ---- commands

TEST_F(ItemLists, DeletingKeepsTheMarkedItemAndUndoRedoAndCommitMoveTheOthers) {
    MakeView({{"Auto", false}, {"Bahn", true}, {"Rad", false}, {"Zug", false}});
    Select({1, 2, 3});
    TCommand* command = view_->DoMenuCommand(kDeleteItemCommand);
    ASSERT_NE(dynamic_cast<TDelItemCommand*>(command), nullptr);
    // Fetched before the command runs, since Item finds only what is in the list.
    TProbeItem* car = Item("Auto");
    app_->PerformCommand(command);
    EXPECT_EQ(Rows(), (std::vector<std::string>{"Bahn", "Zug"}));
    EXPECT_EQ(car->told, std::vector<int16_t>{kItemRemovedCommand});
    UndoOrRedo();
    EXPECT_EQ(Rows(), (std::vector<std::string>{"Auto", "Bahn", "Rad", "Zug"}));
    // Bahn was selected too but stayed in the list; undo selects just the items it brings back.
    EXPECT_EQ(SelectedRows(), (std::vector<std::string>{"Auto", "Rad"}));
    EXPECT_EQ(car->told, (std::vector<int16_t>{kItemRemovedCommand, kItemInsertedCommand}));
    UndoOrRedo();
    EXPECT_EQ(Rows(), (std::vector<std::string>{"Bahn", "Zug"}));
    EXPECT_EQ(TProbeItem::alive, 4) << "the command holds the deleted items";
    app_->CommitLastCommand();
    EXPECT_EQ(TProbeItem::alive, 2) << "the commit frees them";
}

TEST_F(ItemLists, TheDeleteKeysMakeADeleteCommandOnlyWithASelection) {
    MakeView({{"a", false}, {"b", false}});
    EventInfo key;
    EXPECT_EQ(view_->DoKeyCommand(8, 0, key), nullptr);
    Select({1});
    for (auto [character, keyCode] : std::vector<std::pair<int16_t, int16_t>>{{8, 51}, {127, 117}, {27, 71}}) {
        TCommand* command = view_->DoKeyCommand(character, keyCode, key);
        EXPECT_NE(dynamic_cast<TDelItemCommand*>(command), nullptr) << character;
        if (command) {
            EXPECT_EQ(command->fCommandNumber, kDeleteItemCommand);
            // Only the making of the command is tested; it is freed unperformed, so row 1 is still
            // there and selected for the next pair.
            command->Free();
        }
    }
    // A delete command number of 0 turns deletion off, for the keys as well as for the clear menu
    // command.
    view_->fDeleteCommand = 0;
    EXPECT_EQ(dynamic_cast<TDelItemCommand*>(view_->DoKeyCommand(8, 51, key)), nullptr);
    EXPECT_EQ(view_->DoMenuCommand(106), nullptr) << "clear is off with delete";
}

TEST_F(ItemLists, DuplicatesAreToldWhatHappensAndFreedWhenTheCommandGoesUndone) {
    MakeView({{"Auto", false}, {"Rad", false}, {"Zug", false}});
    Select({1, 3});
    app_->PerformCommand(view_->DoMenuCommand(kDuplicateItemCommand));
    EXPECT_EQ(Rows(), (std::vector<std::string>{"Auto", "Auto Kopie", "Rad", "Zug", "Zug Kopie"}));
    EXPECT_EQ(SelectedRows(), (std::vector<std::string>{"Auto Kopie", "Zug Kopie"}));
    // The pointer stays valid over the undo because the command keeps its clones; the next command
    // ends that.
    TProbeItem* copy = Item("Zug Kopie");
    // The duplicate command asks the clone first, and only an accepted clone is inserted and told
    // so.
    EXPECT_EQ(copy->told, (std::vector<int16_t>{kDuplicateItemCommand, kItemInsertedCommand}));
    UndoOrRedo();
    EXPECT_EQ(Rows(), (std::vector<std::string>{"Auto", "Rad", "Zug"}));
    EXPECT_EQ(copy->told, (std::vector<int16_t>{kDuplicateItemCommand, kItemInsertedCommand, kItemRemovedCommand}));
    EXPECT_EQ(TProbeItem::alive, 5);
    // The next command frees the undone one, and with it the clones.
    Select({2});
    app_->PerformCommand(view_->DoMenuCommand(kDuplicateItemCommand));
    // Of the five items the two undone clones are freed and one new clone is made: 5 - 2 + 1.
    EXPECT_EQ(TProbeItem::alive, 4);
    EXPECT_EQ(Rows(), (std::vector<std::string>{"Auto", "Rad", "Rad Kopie", "Zug"}));
}

TEST_F(ItemLists, AClonThatRefusesIsDroppedAndANewItemThatRefusesChangesNothing) {
    MakeView({{"Auto", false}, {"Rad", false}});
    Select({1, 2});
    Item("Rad")->accepts = true;
    TProbeItem::refuse = true;
    app_->PerformCommand(view_->DoMenuCommand(kDuplicateItemCommand));
    EXPECT_EQ(Rows(), (std::vector<std::string>{"Auto", "Rad"}));
    // The refused clones are already freed when PerformCommand returns; the command does not keep
    // them.
    EXPECT_EQ(TProbeItem::alive, 2);

    // Starts at -1 so that an expected error 0 proves that something was thrown; without an
    // exception it would stay -1.
    int32_t error = -1;
    try {
        app_->PerformCommand(view_->DoMenuCommand(kNewItemCommand));
    } catch (...) {
        error = CaughtFailure(std::current_exception()).error;
    }
    EXPECT_EQ(error, 0) << "a silent stop: error 0 shows no alert";
    EXPECT_EQ(Rows(), (std::vector<std::string>{"Auto", "Rad"}));
    EXPECT_EQ(TProbeItem::alive, 2);

    TProbeItem::refuse = false;
    app_->PerformCommand(view_->DoMenuCommand(kNewItemCommand));
    EXPECT_EQ(Rows(), (std::vector<std::string>{"Auto", "neu", "Rad"}));
    EXPECT_EQ(SelectedRows(), std::vector<std::string>{"neu"});
}

// Every sequence of undo and redo steps after doing, ended by a commit (the
// next command) or by freeing the command as it stands (as when its window
// goes): the items alive afterwards are exactly those in the list.
TEST_F(ItemLists, EveryOrderOfDoUndoRedoCommitAndFreeLeavesNoItemBehind) {
    struct Kind {
        const char* name;
        int16_t number;
        // Rows after doing it, from a, b and c with a and c selected: delete leaves 1, duplicate
        // adds 2 and new adds 1.
        int32_t rowsDone;
    };
    const std::vector<Kind> kinds = {
        {"delete", kDeleteItemCommand, 1}, {"duplicate", kDuplicateItemCommand, 5}, {"new", kNewItemCommand, 4}};
    for (const Kind& kind : kinds) {
        // An even number of steps ends with the command done, an odd number with it undone.
        for (int steps = 0; steps <= 3; ++steps) {
            for (bool commit : {true, false}) {
                MakeView({{"a", false}, {"b", false}, {"c", false}});
                Select({1, 3});
                TCommand* command = view_->DoMenuCommand(kind.number);
                ASSERT_NE(command, nullptr);
                // The framework's protocol: the done flag follows each step.
                command->DoIt();
                command->fDone = true;
                for (int step = 0; step < steps; ++step) {
                    if (command->fDone)
                        command->UndoIt();
                    else
                        command->RedoIt();
                    command->fDone = !command->fDone;
                }
                const int32_t rows = command->fDone ? kind.rowsDone : 3;
                EXPECT_EQ(list_->GetSize(), rows) << kind.name << " " << steps;
                // Commit belongs to a done command; an undone one is just freed.
                if (commit && command->fDone)
                    command->Commit();
                // Free has to release exactly the items that are not in the list: the deleted ones
                // while the delete is done, the clones or the new item while theirs is undone.
                command->Free();
                EXPECT_EQ(TProbeItem::alive, rows) << kind.name << " " << steps << " " << commit;
                view_->Free();
                view_ = nullptr;
                list_->FreeAll();
                list_ = nullptr;
                EXPECT_EQ(TProbeItem::alive, 0) << kind.name << " " << steps << " " << commit;
            }
        }
    }
}

// ---- export

class TStoppingProgress : public TIndicatorEvtHandler {
public:
    int32_t cancelAfter = -1;
    // The value counts the items exported, so 2 stops the loop after the second one; a negative
    // cancelAfter never cancels.
    bool IsCancelled() override { return cancelAfter >= 0 && GetValue() >= cancelAfter; }
};

class TProbeExport : public TTabTextExportItemCommand {
    MA_DECLARE_CLASS(TProbeExport)
public:
    // Static because the export command and its progress are created inside PerformCommand, out of
    // the test's reach.
    static inline int32_t cancelAfter = -1;
    TIndicatorEvtHandler* NewProgress() override {
        auto* progress = new TStoppingProgress();
        progress->InitIndicator(gApplication, true, 5);
        progress->cancelAfter = cancelAfter;
        return progress;
    }
};
MA_DEFINE_CLASS(TProbeExport, TTabTextExportItemCommand)

class TProbeExportChooser : public TExportItemCommand {
    MA_DECLARE_CLASS(TProbeExportChooser)
public:
    // Hands on what the chooser holds after the save dialog, the chosen file included, and only
    // swaps the class of the command made.
    TCommand* NewTabTextExportCommand() override {
        auto* command = static_cast<TProbeExport*>(NewObjectOfClass(&TProbeExport::ClassRef()));
        command->InitTabTextExportItemCommand(fCommandNumber, static_cast<TItemListView*>(fView), fFile,
                                              ui::FourCC("TEXT"), fCreator, fOnlySelected);
        return command;
    }
};
MA_DEFINE_CLASS(TProbeExportChooser, TExportItemCommand)

class ItemExport : public ItemLists {
protected:
    void SetUp() override {
        ItemLists::SetUp();
        // Process id and test name keep tests that run at the same time out of each other's
        // folder.
        folder_ = std::filesystem::temp_directory_path() /
                  ("zentavo-item-export-" + std::to_string(::getpid()) + "-" +
                   testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        path_ = (folder_ / "Etiketten.txt").string();
        TProbeExport::cancelAfter = -1;
        answerPath_ = path_;
        ui::SetPutFileHook([this](const ui::PutFileRequest&, ui::PutFileAnswer& answer) {
            // An empty path plays the user who cancels the dialog; -128 is the Mac OS code for
            // that.
            if (answerPath_.empty())
                return int32_t(-128);
            answer.path = answerPath_;
            answer.replacing = std::filesystem::exists(answerPath_);
            return int32_t(0);
        });
    }
    void TearDown() override {
        std::filesystem::remove_all(folder_);
        ItemLists::TearDown();
    }
    // Runs the export as the menu does; the failure it ends with (0 when none).
    TMAException Export(bool onlySelected) {
        auto* command = static_cast<TProbeExportChooser*>(NewObjectOfClass(&TProbeExportChooser::ClassRef()));
        command->InitExportItemCommand(view_, 1112, onlySelected, ui::FourCC("ZTV9"));
        try {
            app_->PerformCommand(command);
        } catch (...) {
            return CaughtFailure(std::current_exception());
        }
        // A cancel during the export also ends with error 0, so tests tell it from success by its
        // message.
        return TMAException{0, 0};
    }
    void WriteOld(const std::string& bytes) {
        // The temporary stream closes at the end of the statement, so the bytes are in the file
        // before the export starts.
        std::ofstream(path_, std::ios::binary) << bytes;
    }
    // A temporary file left beside the export shows up here. The order of the entries is
    // unspecified, so compare the result only with lists of at most one name.
    std::vector<std::string> FolderNames() {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder_))
            names.push_back(entry.path().filename().string());
        return names;
    }

    std::filesystem::path folder_;
    std::string path_;
    std::string answerPath_;
};

TEST_F(ItemExport, WritesTheExportTextsOfAllOrOfTheSelectedItems) {
    MakeView({{"Auto", false}, {"Bahn", false}, {"Rad", false}});
    struct Case {
        const char* name;
        std::vector<int16_t> selected;
        bool onlySelected;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {"all items in list order", {2}, false, "Auto\t4\rBahn\t4\rRad\t3\r"},
        {"only the selected ones", {1, 3}, true, "Auto\t4\rRad\t3\r"},
        {"only selected with nothing selected: an empty file", {}, true, ""},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(path_);
        Select({});
        for (int16_t row : c.selected)
            view_->SelectItemRow(row, true, false, false);
        const TMAException failure = Export(c.onlySelected);
        EXPECT_EQ(failure.error, 0) << c.name;
        ASSERT_TRUE(std::filesystem::exists(path_)) << c.name;
        EXPECT_EQ(FileBytes(path_), c.bytes) << c.name;
        EXPECT_EQ(FolderNames(), std::vector<std::string>{"Etiketten.txt"}) << c.name;
    }
    // Replacing a file that is there gives the new contents.
    WriteOld("alter Inhalt");
    EXPECT_EQ(Export(false).error, 0);
    EXPECT_EQ(FileBytes(path_), "Auto\t4\rBahn\t4\rRad\t3\r");
    // A cancelled save dialog writes nothing.
    std::filesystem::remove(path_);
    // With the path empty the hook answers as a cancelled dialog, which the export must not report
    // as a failure.
    answerPath_.clear();
    EXPECT_EQ(Export(false).error, 0);
    EXPECT_TRUE(FolderNames().empty());
}

TEST_F(ItemExport, ACancelOrAFailingWriteLeavesTheReplacedFileByteForByte) {
    MakeView({{"Auto", false}, {"Bahn", false}, {"Rad", false}});
    // The length 9 is given because the text holds a zero byte that would otherwise end it. The
    // 40000 further bytes make the old file much longer than the new contents, so a file cut short
    // would show.
    const std::string old = std::string("Vorher\r\0\xFF", 9) + std::string(40000, 'x');
    struct Case {
        const char* name;
        int32_t cancelAfter;
        int failingStep; // -1 none, else the WriteStep that fails with EIO
        int32_t error;
    };
    // A failure as late as the rename must still find the old contents untouched, so the new ones
    // may not go straight into the old file.
    const std::vector<Case> cases = {
        {"cancel after two items", 2, -1, 0},
        {"the write fails", -1, int(files::WriteStep::kWrite), files::OSErrFromErrno(EIO)},
        {"the flush fails", -1, int(files::WriteStep::kSync), files::OSErrFromErrno(EIO)},
        {"the rename fails", -1, int(files::WriteStep::kRename), files::OSErrFromErrno(EIO)},
    };
    for (const Case& c : cases) {
        WriteOld(old);
        TProbeExport::cancelAfter = c.cancelAfter;
        // Returns an errno for the chosen step and 0 to let the others go on. It refers to c, so
        // it is removed before the pass ends.
        files::SetWriteStepHook([&c](files::WriteStep step, const std::string&) {
            return int(step) == c.failingStep ? EIO : 0;
        });
        const TMAException failure = Export(false);
        files::SetWriteStepHook(nullptr);
        EXPECT_EQ(failure.error, c.error) << c.name;
        if (c.cancelAfter >= 0)
            EXPECT_EQ(failure.message, kCancelMessage) << c.name;
        EXPECT_EQ(FileBytes(path_), old) << c.name;
        EXPECT_EQ(FolderNames(), std::vector<std::string>{"Etiketten.txt"}) << c.name << ": nothing left beside it";
    }
}

TEST_F(ItemExport, ACancelWithoutAFileBeforeKeepsTheItemsWrittenSoFar) {
    MakeView({{"Auto", false}, {"Bahn", false}, {"Rad", false}});
    TProbeExport::cancelAfter = 2;
    const TMAException failure = Export(false);
    EXPECT_EQ(failure.error, 0);
    EXPECT_EQ(failure.message, kCancelMessage);
    // The value reaches 2 after Bahn, so Rad is missing. With no earlier file to keep, the partial
    // one stays, unlike in the test before.
    EXPECT_EQ(FileBytes(path_), "Auto\t4\rBahn\t4\r");
}

} // namespace
