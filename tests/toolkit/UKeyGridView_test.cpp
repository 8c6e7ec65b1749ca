// Lists driven from the keyboard: type-select with synthetic key times
// against the double-click time of the platform (twice it for the grid, once
// for the single-column list), the arrow, Home and End keys at the list's
// ends and with Shift, rows the grid refuses, Command-Option jumps and
// Command-arrows that only page a scroller; the multi-line items' texts cut
// to 255 bytes and copied rows as CR-ended lines.
#include "UKeyGridView.h"

#include <QGuiApplication>
#include <QStyleHints>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "ToolkitViewTestSupport.h"
#include "UMultiLineText.h"
#include "ui/Views.h"

namespace {

// The row count goes to the grid's Init call and the texts are set in `rows` afterwards, so the
// two must be kept the same size by whoever builds the grid.
class TFruitGrid : public TKeyTextGridView {
    MA_DECLARE_CLASS(TFruitGrid)
public:
    void GetCellText(GridCell cell, std::string& text) override {
        // Rows count from 1 and the vector from 0, so row 1 reads rows[0]. The test for cell.v >=
        // 1 is what stops row 0: size_t(0) passes the size check, and the index would then wrap
        // round to the largest size_t. A row past the end gives an empty text.
        text = cell.v >= 1 && size_t(cell.v) <= rows.size() ? rows[size_t(cell.v - 1)] : std::string();
    }
    bool IsValidCell(GridCell cell) override {
        // The set can only take cells away from those the base class accepts. Just the row is
        // looked up, so refusing 3 refuses that row in whatever column is asked for.
        return TKeyTextGridView::IsValidCell(cell) && !refused.contains(cell.v);
    }
    std::vector<std::string> rows;
    std::set<int16_t> refused;
};
MA_DEFINE_CLASS(TFruitGrid, TKeyTextGridView)

class TFruitList : public TKeyTextListView {
    MA_DECLARE_CLASS(TFruitList)
public:
    void GetItemText(int16_t item, std::string& text) override {
        // The same bounds rule as in TFruitGrid, by item number: item 0 and items past the
        // vector's end read as an empty text.
        text = item >= 1 && size_t(item) <= rows.size() ? rows[size_t(item - 1)] : std::string();
    }
    std::vector<std::string> rows;
};
MA_DEFINE_CLASS(TFruitList, TKeyTextListView)


// A key typed at a tick count, the way the event loop hands it on.
EventInfo KeyAt(uint32_t when, bool shift = false) {
    // Fields not set here keep what EventInfo's own construction gives them. Tests that need
    // Command or Option set those on the returned copy.
    EventInfo event;
    event.what = 3;
    event.when = static_cast<int32_t>(when);
    event.shift = shift;
    return event;
}

// Lists built by the helpers have no superview that would free them, so made_ owns them until
// TearDown. A test that builds a list by hand must add it to made_ or free it itself.
class KeyLists : public ToolkitViewTest {
protected:
    void TearDown() override {
        // The lists go before the base class's TearDown runs. Pushing an object twice, or freeing
        // one that is still in made_, would free it twice.
        for (TMAObject* object : made_)
            object->Free();
        made_.clear();
        ToolkitViewTest::TearDown();
    }
    TFruitGrid* MakeGrid(std::vector<std::string> rows) {
        auto* grid = static_cast<TFruitGrid*>(NewObjectOfClass(&TFruitGrid::ClassRef()));
        // The row count is read from `rows` here, before the vector is moved into the grid below;
        // after the move it could be 0. The last argument is true for a grid that ignores case;
        // the case-sensitive test passes false there.
        grid->InitKeyTextGridView(nullptr, nullptr, VPoint{}, VPoint{200, 300}, kSizeFixed, kSizeFixed,
                                  PlainListStyle(), static_cast<int16_t>(rows.size()), 0, 0, 0, false, false, 1, 200,
                                  false, false, true);
        grid->rows = std::move(rows);
        made_.push_back(grid);
        return grid;
    }
    TFruitList* MakeList(std::vector<std::string> rows) {
        auto* list = static_cast<TFruitList*>(NewObjectOfClass(&TFruitList::ClassRef()));
        // As in MakeGrid, the count has to be taken before the move on the next step. The list
        // gets it as the last argument but one.
        list->InitKeyTextListView(nullptr, VPoint{}, VPoint{200, 300}, kSizeFixed, kSizeFixed, PlainListStyle(), false,
                                  0, 0, false, false, 200, 16, static_cast<int16_t>(rows.size()), true);
        list->rows = std::move(rows);
        made_.push_back(list);
        return list;
    }
    // Looks at column 1 alone and walks the rows upwards, so the result is in ascending order
    // however the rows were selected. Expected vectors must be written in that order.
    static std::vector<int16_t> SelectedRows(TGridView* grid) {
        std::vector<int16_t> rows;
        for (int16_t row = 1; row <= grid->fRowCount; ++row)
            if (grid->IsCellSelected({row, 1}))
                rows.push_back(row);
        return rows;
    }
    // The platform's double-click time in ticks, as the lists read it.
    static uint32_t DoubleClickTicks() {
        const uint32_t ticks = ui::GetDblTime();
        // Converts milliseconds to sixtieths of a second, rounding up: 400 ms gives (24000 + 999)
        // / 1000 = 24 ticks, 405 ms gives (24300 + 999) / 1000 = 25.
        EXPECT_EQ(ticks, uint32_t((QGuiApplication::styleHints()->mouseDoubleClickInterval() * 60 + 999) / 1000));
        return ticks;
    }

    std::vector<TMAObject*> made_;
};

// Keys typed as (character, ticks after the previous key).
struct TypedKeys {
    const char* name;
    std::vector<std::pair<char, double>> keys; // delay in double-click times
    // The two lists have separate expectations because they forget the typed prefix after
    // different waits, so the same keys can lead them to different rows.
    int16_t gridRow;
    int16_t listRow;
};

TEST_F(KeyLists, TypeSelectFindsTheFirstRowThatDoesNotSortBeforeThePrefix) {
    const std::vector<TypedKeys> cases = {
        {"b selects Banana whatever its case", {{'b', 0}}, 2, 2},
        {"b and z quickly: BZ sorts before CH", {{'b', 0}, {'z', 0.1}}, 3, 3},
        {"z alone: no row stops the search, the last row", {{'z', 0}}, 3, 3},
        {"an upper-case A starts at apple", {{'A', 0}}, 1, 1},
        // c, then a after one and a half double-click times: the grid still
        // reads CA (cherry), the single-column list has begun anew with A.
        {"the grid waits twice the double-click time", {{'c', 0}, {'a', 1.5}}, 3, 1},
        {"after more than twice it both start anew", {{'c', 0}, {'a', 2.2}}, 1, 1},
    };
    const uint32_t dbl = DoubleClickTicks();
    // With a double-click time of 0 the delays below would all shrink to 0 ticks, and the cases
    // that depend on a pause would no longer have one.
    ASSERT_GT(dbl, 0u);
    for (const TypedKeys& c : cases) {
        // Fresh lists for each case, so a prefix typed in one case cannot run on into the next.
        TFruitGrid* grid = MakeGrid({"apple", "Banana", "cherry"});
        TFruitList* list = MakeList({"apple", "Banana", "cherry"});
        uint32_t when = 100000;
        for (const auto& [character, delay] : c.keys) {
            // The fraction is cut off. At 24 ticks, 1.5 gives 36, which lies between the list's
            // limit of 24 and the grid's of 48, and 2.2 gives 52, past both. From 5 ticks upward
            // 2.2 stays above twice the time; at 4 it would be cut to exactly 8.
            when += static_cast<uint32_t>(delay * dbl);
            EventInfo event = KeyAt(when);
            EXPECT_EQ(grid->DoKeyCommand(character, 0, event), nullptr) << c.name;
            list->DoKeyCommand(character, 0, event);
        }
        EXPECT_EQ(SelectedRows(grid), std::vector<int16_t>{c.gridRow}) << c.name;
        EXPECT_EQ(SelectedRows(list), std::vector<int16_t>{c.listRow}) << c.name;
    }
}

TEST_F(KeyLists, TypeSelectInACaseSensitiveGridComparesTheTextsAsTheyAre) {
    auto* grid = static_cast<TFruitGrid*>(NewObjectOfClass(&TFruitGrid::ClassRef()));
    // Built by hand because MakeGrid passes true for the last argument, and this test needs false
    // there. The count 2 has to match the texts assigned below.
    grid->InitKeyTextGridView(nullptr, nullptr, VPoint{}, VPoint{200, 300}, kSizeFixed, kSizeFixed, PlainListStyle(),
                              2, 0, 0, 0, false, false, 1, 200, false, false, false);
    grid->rows = {"Zander", "zebra"};
    made_.push_back(grid);
    EventInfo event = KeyAt(50000);
    grid->DoKeyCommand('z', 0, event);
    // The prefix is kept as typed. In a plain byte comparison Z (0x5A) comes before z (0x7A), so
    // Zander would be passed over and row 2 chosen; row 1 below shows that the texts are collated
    // instead.
    EXPECT_EQ(grid->fTypedPrefix, "z");
    // By the German collation z and Z differ only in case: z sorts first.
    EXPECT_EQ(SelectedRows(grid), std::vector<int16_t>{1});
}

TEST_F(KeyLists, ArrowsHomeAndEndStopAtTheEndsAndExtendWithShift) {
    struct Step {
        const char* name;
        int16_t startRow;
        int16_t character;
        bool shift;
        std::vector<int16_t> selected;
    };
    const std::vector<Step> steps = {
        {"up on row 1 keeps row 1", 1, 30, false, {1}},
        {"down moves one row", 1, 31, false, {2}},
        {"shift-down extends by one row", 1, 31, true, {1, 2}},
        {"down on the last row stays", 4, 31, false, {4}},
        {"up skips a refused row", 4, 30, false, {2}},
        {"home jumps to row 1", 3, 1, false, {1}},
        {"end jumps to the last row", 2, 4, false, {4}},
        {"shift-end extends to the last row", 2, 4, true, {2, 4}},
    };
    for (const Step& step : steps) {
        TFruitGrid* grid = MakeGrid({"a", "b", "c", "d"});
        // Row 3 is refused in all steps. That is why up from row 4 lands on row 2, and why
        // shift-end from row 2 selects 2 and 4 but leaves out the row between them.
        grid->refused = {3};
        grid->SelectRow(step.startRow, false, false, false);
        EventInfo event = KeyAt(1, step.shift);
        EXPECT_EQ(grid->DoKeyCommand(step.character, 0, event), nullptr) << step.name;
        EXPECT_EQ(SelectedRows(grid), step.selected) << step.name;
    }
    // The single-column list moves through its items the same way.
    TFruitList* list = MakeList({"a", "b", "c"});
    // The three keys below act on one list in turn: up must leave row 1 selected, because
    // shift-down then extends from it to rows 1 and 2.
    list->SelectItem(1, false, true, false);
    EventInfo up = KeyAt(1);
    list->DoKeyCommand(30, 0, up);
    EXPECT_EQ(SelectedRows(list), std::vector<int16_t>{1});
    EventInfo shiftDown = KeyAt(1, true);
    list->DoKeyCommand(31, 0, shiftDown);
    EXPECT_EQ(SelectedRows(list), (std::vector<int16_t>{1, 2}));
}

TEST_F(KeyLists, CommandArrowsJumpWithOptionAndOnlyPageAScroller) {
    TFruitGrid* grid = MakeGrid({"a", "b", "c"});
    grid->SelectRow(2, false, false, false);
    EventInfo command = KeyAt(1);
    command.command = true;
    // No scroller above the list: nothing scrolls and the selection stays.
    EXPECT_EQ(grid->DoCommandKey(30, command), nullptr);
    EXPECT_EQ(SelectedRows(grid), std::vector<int16_t>{2});
    EXPECT_EQ(grid->DoCommandKey(31, command), nullptr);
    EXPECT_EQ(SelectedRows(grid), std::vector<int16_t>{2});

    // A copy of the command event, so Command stays set and Option is added to it.
    EventInfo withOption = command;
    withOption.option = true;
    grid->DoCommandKey(31, withOption);
    EXPECT_EQ(SelectedRows(grid), std::vector<int16_t>{3});
    // Down from row 2 would reach row 3 by a single step as well. Going up from row 3 to row 1
    // passes over row 2, and so shows that the key jumps.
    grid->DoCommandKey(30, withOption);
    EXPECT_EQ(SelectedRows(grid), std::vector<int16_t>{1});

    // An empty list hands every key on (here to nobody).
    TFruitGrid* empty = MakeGrid({});
    EXPECT_EQ(empty->DoCommandKey(30, withOption), nullptr);
    EventInfo key = KeyAt(1);
    EXPECT_EQ(empty->DoKeyCommand('a', 0, key), nullptr);
    // The letter must not be remembered either: with no rows to search, the key leaves the typed
    // prefix untouched.
    EXPECT_TRUE(empty->fTypedPrefix.empty());
}

// ---- multi-line items

TMultilineTextItem* NewTextItem(std::string_view text) {
    // The caller owns the new item and must free it or insert it in a list that is handed to a
    // view. The bytes go in with their length, so the text needs no terminating zero.
    auto* item = static_cast<TMultilineTextItem*>(NewObjectOfClass(&TMultilineTextItem::ClassRef()));
    item->InitMultilineTextItem();
    item->SetTextBytes(text.data(), static_cast<int32_t>(text.size()));
    return item;
}

TEST_F(KeyLists, AMultiLineItemCutsItsTextTo255BytesEndingInTheEllipsis) {
    struct Case {
        std::string text;
        size_t length;
        char last;
    };
    // 300 bytes become 254 letters and the one-byte ellipsis, 255 together. A text of exactly 255
    // bytes is left whole and still ends in x, so the cut starts at 256.
    const std::vector<Case> cases = {
        {std::string(300, 'x'), 255, static_cast<char>(201)},
        {std::string(255, 'x'), 255, 'x'},
        {"kurz", 4, 'z'},
        {"", 0, 0},
    };
    for (const Case& c : cases) {
        TMultilineTextItem* item = NewTextItem(c.text);
        const std::string cut = item->GetTextString();
        EXPECT_EQ(cut.size(), c.length) << c.text.size();
        // back() on an empty string is undefined, so the case with length 0 is checked by its size
        // alone.
        if (!cut.empty())
            EXPECT_EQ(cut.back(), c.last) << c.text.size();
        item->Free();
    }
    TMultilineTextItem* empty = static_cast<TMultilineTextItem*>(NewObjectOfClass(&TMultilineTextItem::ClassRef()));
    empty->InitMultilineTextItem();
    // An item that was never given a text has no handle and no height, and AppendText must be able
    // to start from that state.
    EXPECT_EQ(empty->GetTextHandle(), nullptr);
    EXPECT_EQ(empty->GetTextHeight(100, PlainListStyle()), 0);
    empty->AppendText("Anfang");
    empty->AppendText(" und Ende");
    EXPECT_EQ(empty->GetTextString(), "Anfang und Ende");
    EXPECT_GT(empty->GetTextHeight(30, PlainListStyle()), empty->GetTextHeight(1000, PlainListStyle()))
        << "a narrow width wraps the text over more lines";
    empty->Free();
}

TEST_F(KeyLists, ATextMacRomanCannotHoldGivesQuestionMarksInItsBytes) {
    TMultilineTextItem* item = NewTextItem("Euro ");
    // These are pushed straight into the item's UTF-16 text. SetTextBytes takes bytes and could
    // not bring in a character outside the byte encoding.
    item->fText->push_back(u'\u20AC'); // in Mac Roman (0xDB)
    item->fText->push_back(u'\u0416'); // Cyrillic: not in Mac Roman
    mm::Handle handle = item->GetTextHandle();
    ASSERT_NE(handle, nullptr);
    // The string is built from the handle's size because its bytes carry no terminator to rely on.
    // Five ASCII bytes, 0xDB for the euro sign and one question mark make 7 bytes.
    EXPECT_EQ(std::string(*handle, *handle + mm::GetHandleSize(handle)), std::string("Euro \xDB?"));
    // GetTextHandle hands over a handle of its own, which the caller disposes of apart from the
    // item.
    mm::DisposeHandle(handle);
    item->Free();
}

TEST_F(KeyLists, CopyingTwoRowsOfAMultiLineViewGivesTwoCarriageReturnEndedLines) {
    InitUMultiLineText();
    auto* view = static_cast<TMultilineTextView*>(NewObjectOfClass(&TMultilineTextView::ClassRef()));
    // The view is made for 3 rows, the number of items inserted below.
    view->InitKeyTextListView(nullptr, VPoint{}, VPoint{200, 300}, kSizeFixed, kSizeFixed, PlainListStyle(), false, 0,
                              0, false, false, 200, 16, 3, true);
    made_.push_back(view);
    auto* items = static_cast<TList*>(NewObjectOfClass(&TList::ClassRef()));
    items->InitList();
    for (const char* text : {"erste Meldung\rmit zwei Zeilen", "zweite", "dritte"})
        items->InsertLast(NewTextItem(text));
    // From here on the view owns the list and, through it, the items, so the test frees neither.
    view->SetItemList(items);
    view->SelectItem(1, false, true, false);
    // The second argument true adds item 3 to the selection; false for item 1 above started a new
    // one. Row 2 stays unselected and must be missing from the copy.
    view->SelectItem(3, true, true, false);

    TCommand* copy = view->DoMenuCommand(104);
    auto* rows = dynamic_cast<TTextGridViewRowTextCopyCommand*>(copy);
    ASSERT_NE(rows, nullptr);
    // Each copied row gets a closing CR, while the CR inside the first item is kept as it is. Two
    // rows therefore give three CRs, and the text alone does not tell line breaks from row ends.
    EXPECT_EQ(std::string(*rows->fText, *rows->fText + mm::GetHandleSize(rows->fText)),
              "erste Meldung\rmit zwei Zeilen\rdritte\r");
    copy->Free();

    // A new list replaces the old one, which goes with its items.
    auto* other = static_cast<TList*>(NewObjectOfClass(&TList::ClassRef()));
    other->InitList();
    other->InsertLast(NewTextItem("neu"));
    view->SetItemList(other);
    EXPECT_EQ(view->GetItem(1)->GetTextString(), "neu");
    // The view was made with 3 rows, but the new list holds one item, so asking for the second
    // gives null instead of an item of the old list.
    EXPECT_EQ(view->GetItem(2), nullptr);
}

} // namespace
