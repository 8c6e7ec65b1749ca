// The multi-column text list: columns from a view record and its 'COLS'
// table, the column tables following inserted and deleted columns, the row
// limit with its alert, the layout change count, the converters' length
// checks, where a press lands (divider or cell), column sizing within its
// limits and its undo, fitting the last column, one tracking-area rebuild
// per burst of width changes, drawing failures caught and shown in the list,
// row separators, truncation, wrapped rows, fitting all rows under a
// progress window, drop targets, edge auto-scroll and row drags.
#include "UMCTextListView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <cmath>
#include <memory>
#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "../framework/AlertWindowSupport.h"
#include "ToolkitViewTestSupport.h"
#include "UIconFamily.h"
#include "UIndicator.h"
#include "UScroller.h"
#include "UWindow.h"
#include "resources/ResourceManager.h"
#include "ui/Drags.h"
#include "ui/Theme.h"
#include "ui/Views.h"

namespace {

// Texts by cell, with hooks that count what the list asks for.
class TTestMCList : public TMultiColumnTextListView {
    MA_DECLARE_CLASS(TTestMCList)
public:
    void GetCellText(GridCell cell, std::string& text) override {
        // Counted before the failure is raised, so a cell whose text fails still counts as tried.
        // The drawing tests compare this count to see whether the cells were asked for again.
        ++cellTexts;
        if (failWith != 0)
            Failure(failWith, 0);
        // Without a textOf hook the cell names itself: row 3, column 2 reads "Zeile 3 Spalte 2".
        text = textOf ? textOf(cell) : "Zeile " + std::to_string(cell.v) + " Spalte " + std::to_string(cell.h);
    }
    // Columns count from 1, so the initial wrapColumn of 0 means that no column wraps.
    bool ColumnWraps(int16_t column) override { return column == wrapColumn; }
    void DrawErrorMessage(cg::Context* context) override {
        ++messages;
        TMultiColumnTextListView::DrawErrorMessage(context);
    }
    void DrawRowSeparator(cg::Context* context, int16_t row, const CGRect& band) override {
        ++rowSeparators;
        TMultiColumnTextListView::DrawRowSeparator(context, row, band);
    }
    int16_t FitRowHeight(int16_t row, bool& changed) override {
        // The hook runs before the row is fitted and lastFitted is set after it. Within the hook
        // for row 120, lastFitted still names the row fitted before.
        if (onFit)
            onFit(row);
        lastFitted = row;
        return TMultiColumnTextListView::FitRowHeight(row, changed);
    }

    // 0 raises nothing; another value is raised as the error of every text request until it is set
    // back.
    int32_t failWith = 0;
    int cellTexts = 0;
    int messages = 0;
    int rowSeparators = 0;
    int16_t wrapColumn = 0;
    int16_t lastFitted = 0;
    std::function<std::string(GridCell)> textOf;
    std::function<void(int16_t)> onFit;
};
MA_DEFINE_CLASS(TTestMCList, TMultiColumnTextListView)

// The class the failing list of the view resource is made of.
class TFailingMCList : public TTestMCList {
    // A new one does not fail: failWith starts at 0, and the tests set it once the window has made
    // the list.
    MA_DECLARE_CLASS(TFailingMCList)
};
MA_DEFINE_CLASS(TFailingMCList, TTestMCList)

// A list that hands each dragged row on as a flavour naming it.
class TRowDragger : public TDragRowCommand {
    MA_DECLARE_CLASS(TRowDragger)
public:
    void AddRowDragItem(int16_t row) override {
        // The row number travels as decimal text, so the drag test can read from the flavours
        // which rows were carried and in what order.
        ui::AddDragItemFlavor(fDrag, "application/x-row", std::to_string(row));
    }
};
MA_DEFINE_CLASS(TRowDragger, TDragRowCommand)

class TDraggingList : public TTestMCList {
    MA_DECLARE_CLASS(TDraggingList)
public:
    TCommand* NewDragRowCommand(EventInfo& event) override {
        auto* command = static_cast<TRowDragger*>(NewObjectOfClass(&TRowDragger::ClassRef()));
        // Raises a failure if no command could be made, so that InitDragRowCommand below is not
        // called on null.
        FailNil(command);
        command->InitDragRowCommand(event, this);
        return command;
    }
};
MA_DEFINE_CLASS(TDraggingList, TTestMCList)

std::vector<uint8_t> BigEndianWords(std::initializer_list<int16_t> words) {
    std::vector<uint8_t> bytes;
    for (int16_t w : words) {
        // Going through uint16_t keeps the sign out of the shift: -2 becomes 0xFFFE and gives the
        // bytes FF FE, and 300 gives 01 2C.
        bytes.push_back(static_cast<uint8_t>(static_cast<uint16_t>(w) >> 8));
        bytes.push_back(static_cast<uint8_t>(w & 0xFF));
    }
    return bytes;
}

// The index counts 16-bit words, so word 5 lies at bytes 10 and 11. It is not checked: 2 * index +
// 2 must not exceed the size. memcpy avoids reading through a pointer that may not be aligned for
// int16_t.
int16_t HostWord(const std::vector<uint8_t>& bytes, size_t index) {
    int16_t value = 0;
    std::memcpy(&value, bytes.data() + 2 * index, 2);
    return value;
}

class MultiColumnLists : public ToolkitViewTest {
protected:
    static void SetUpTestSuite() {
        ToolkitViewTest::SetUpTestSuite();
        InitUIndicator();
        InitUMCTextListView();
        // The view resources name their classes, so the test's own class has to be registered
        // before a window with such a list is opened.
        RegisterClassName(TFailingMCList::ClassRef());
    }
    void TearDown() override {
        for (TMAObject* object : made_)
            object->Free();
        made_.clear();
        // These hooks live outside the fixture, and the drag test installs a tracker that captures
        // its local variables by reference. Left in place, it would be called with those variables
        // gone.
        ui::SetDragTrackerForTesting(nullptr);
        ui::SetMouseMovedForTesting(nullptr);
        ToolkitViewTest::TearDown();
    }
    // A list made in code, without window: columns of the widths given.
    template <class List = TTestMCList>
    List* MakeList(std::vector<int16_t> widths, int16_t rows, int16_t columnGap = 4, int16_t hDeterminer = kSizeVariable,
                   VPoint size = VPoint{200, 300}) {
        auto* list = static_cast<List*>(NewObjectOfClass(&List::ClassRef()));
        TextStyle style;
        RGBColor black;
        SetRGB(black, 0, 0, 0);
        SetTextStyle(style, 0, 0, 12, black);
        // The number of columns comes from `widths`, and the 100 given here is replaced column by
        // column in the loop below. The determiner decides whether the last column may be sized by
        // the mouse, so some tests pass kSizeFixed.
        list->InitMultiColumnTextListView(nullptr, nullptr, VPoint{}, size, hDeterminer, kSizeFixed, style, rows, 0, 0,
                                          columnGap, false, false, static_cast<int16_t>(widths.size()), 100, true,
                                          false);
        for (size_t i = 0; i < widths.size(); ++i)
            list->SetColumnWidth(static_cast<int16_t>(i + 1), 1, widths[i]);
        made_.push_back(list);
        return list;
    }
    TMultiColumnTextListView* ListOfWindow(int16_t id) {
        if (!OpenWindow(id))
            return nullptr;
        // The list belongs to the window and must not go into made_. A view that is missing or of
        // another class gives null, as does a window that did not open, so callers assert on the
        // result first.
        return dynamic_cast<TMultiColumnTextListView*>(window_->FindSubView(ui::FourCC("mcls")));
    }
    static std::vector<int16_t> Widths(TMultiColumnTextListView* list) {
        std::vector<int16_t> widths;
        for (int16_t c = 1; c <= list->fColumnCount; ++c)
            widths.push_back(list->GetColumnWidth(c));
        return widths;
    }
    static std::vector<int16_t> Ids(TMultiColumnTextListView* list) {
        std::vector<int16_t> ids;
        for (int16_t c = 1; c <= list->fColumnCount; ++c)
            ids.push_back(list->GetColumnID(c));
        return ids;
    }
    static std::vector<int16_t> Justifications(TMultiColumnTextListView* list) {
        std::vector<int16_t> codes;
        for (int16_t c = 1; c <= list->fColumnCount; ++c)
            codes.push_back(list->GetColumnJustification(GridCell{1, c}));
        return codes;
    }
    static void DrawOnce(TMultiColumnTextListView* list) {
        // At least one point each way, because a list without rows or columns can have a size of
        // 0.
        cg::Bitmap bitmap(std::max(1, list->fSize.h), std::max(1, list->fSize.v));
        cg::Context context(bitmap);
        list->Draw(&context, nullptr);
    }

    std::vector<TMAObject*> made_;
};

// ---- columns

TEST_F(MultiColumnLists, AViewRecordTakesItsColumnsFromTheNamedTableOrMakesNone) {
    TMultiColumnTextListView* list = ListOfWindow(5770);
    ASSERT_NE(list, nullptr);
    // The record asks for 3 columns, but their number comes from the table.
    EXPECT_EQ(Widths(list), (std::vector<int16_t>{120, 80, 60}));
    // The identifiers are neither sorted nor equal to the positions, so a mix-up between
    // identifier and index shows in the tests that use this window.
    EXPECT_EQ(Ids(list), (std::vector<int16_t>{7, 3, 9}));
    EXPECT_EQ(Justifications(list), (std::vector<int16_t>{0, -1, 1}));
    EXPECT_EQ(list->fLayoutChangeCount, 1);
    EXPECT_TRUE(list->fColumnsSizable);
    EXPECT_EQ(list->fDrawingAttemptsLeft, 2);
    EXPECT_EQ(list->fIconSize, 16);
    EXPECT_EQ(list->fRowCount, 5);
    window_->Free();
    // ListOfWindow opens the next window into the same member. Clearing it keeps the fixture from
    // holding on to the freed one.
    window_ = nullptr;

    TMultiColumnTextListView* none = ListOfWindow(5771);
    ASSERT_NE(none, nullptr);
    // Without a table there are no columns, yet the setup still counts as one layout change.
    EXPECT_EQ(none->fColumnCount, 0);
    EXPECT_EQ(none->fLayoutChangeCount, 1);
}

TEST_F(MultiColumnLists, ColumnTablesFollowInsertedAndDeletedColumns) {
    TMultiColumnTextListView* list = ListOfWindow(5770);
    ASSERT_NE(list, nullptr);
    // New columns take their position as identifier and 0 as justification. Inserted at 2 and 3,
    // they get 2 and 3, so identifier 3 now stands twice: for the new column and for the older one
    // behind it.
    list->InsertColumns(2, 2, 50);
    EXPECT_EQ(Ids(list), (std::vector<int16_t>{7, 2, 3, 3, 9}));
    EXPECT_EQ(Justifications(list), (std::vector<int16_t>{0, 0, 0, -1, 1}));
    // Position 6 is one past the fifth column, so this appends.
    list->InsertColumns(6, 1, 50);
    EXPECT_EQ(Ids(list), (std::vector<int16_t>{7, 2, 3, 3, 9, 6}));
    // Removes the two columns inserted above. The column with identifier 3 that remains is the one
    // from the table, as its justification -1 shows.
    list->DeleteColumns(2, 2);
    EXPECT_EQ(Ids(list), (std::vector<int16_t>{7, 3, 9, 6}));
    EXPECT_EQ(Justifications(list), (std::vector<int16_t>{0, -1, 1, 0}));
    // Two bytes for each of the 4 remaining columns: the table shrinks with the deletion.
    EXPECT_EQ(mm::GetHandleSize(list->fColumnIDs), 8);
}

TEST_F(MultiColumnLists, ColumnsAreFoundByIdentifierWithAndWithoutTable) {
    TMultiColumnTextListView* list = ListOfWindow(5770);
    ASSERT_NE(list, nullptr);
    // The cases with a table must come first. The loop drops the table at the first case without
    // one and does not put it back.
    const struct {
        bool table;
        int16_t identifier;
        int16_t index;
    } cases[] = {
        {true, 7, 1}, {true, 9, 3}, {true, 1, 0}, {true, 0, 0},
        {false, 1, 1}, {false, 3, 3}, {false, 4, 0}, {false, 0, 0}, {false, -1, 0},
    };
    for (const auto& c : cases) {
        if (!c.table)
            list->SetColumnIDTable(nullptr);
        SCOPED_TRACE(std::to_string(c.identifier) + (c.table ? " with table" : " without table"));
        // Index 0 means not found. Without a table the identifier is the position itself, valid
        // from 1 to the 3 columns there are, so 4, 0 and -1 find nothing.
        EXPECT_EQ(list->FindColumnIndex(c.identifier), c.index);
        EXPECT_EQ(list->IsColumnShown(c.identifier), c.index != 0);
    }
    // With the table gone, column 2 answers with its position; in the table its identifier was 3.
    EXPECT_EQ(list->GetColumnID(2), 2);
}

TEST_F(MultiColumnLists, TheSortColumnIsKeptByIdentifierAndOnlyShadedOnPlainRows) {
    TMultiColumnTextListView* list = ListOfWindow(5770);
    ASSERT_NE(list, nullptr);
    list->SetSortColumn(9, true, true);
    EXPECT_EQ(list->GetSortColumnIndex(), 3);
    // The sort column is stored as identifier 9. A column put in front of it moves its index from
    // 3 to 4 without SetSortColumn being called again.
    list->InsertColumns(1, 1, 40);
    EXPECT_EQ(list->GetSortColumnIndex(), 4);
    // Identifier 0 stands for no sort column, and index 0 reports it.
    list->SetSortColumn(0, true, true);
    EXPECT_EQ(list->GetSortColumnIndex(), 0);
}

// ---- rows

TEST_F(MultiColumnLists, AListHoldsAtMost32000RowsAndSaysSo) {
    // 31990 + 20 adds the 10 rows that still fit and shows the alert, while 31990 + 10 reaches the
    // limit exactly and stays silent. At 32000 even one more row brings the alert.
    const struct {
        int16_t rows;
        int16_t added;
        bool alert;
        int16_t after;
    } cases[] = {
        {31990, 20, true, 32000},
        {31990, 10, false, 32000},
        {32000, 1, true, 32000},
        {0, 5, false, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.rows) + " + " + std::to_string(c.added));
        TTestMCList* list = MakeList({100}, c.rows);
        SeenAlert seen;
        // The Return key is there to dismiss the alert. In the cases without one, seen.shown must
        // stay false.
        WithAlert([&] { list->InsertRowsLast(c.added); }, Qt::Key_Return, seen);
        EXPECT_EQ(seen.shown, c.alert);
        EXPECT_EQ(list->fRowCount, c.after);
        // The last row must also have the standard height, which shows that the row heights
        // followed and not just the count.
        EXPECT_EQ(list->GetRowHeight(list->fRowCount), list->fLineHeight + list->fRowGap);
    }
}

TEST_F(MultiColumnLists, TheLayoutChangeCountStaysWithin0And32767) {
    TTestMCList* list = MakeList({100}, 1);
    EXPECT_TRUE(list->LayoutChanged());
    // Set by hand to the largest int16_t; one more step without a stop would wrap to a negative
    // count.
    list->fLayoutChangeCount = 32767;
    list->IncrementLayoutChangeCount();
    EXPECT_EQ(list->fLayoutChangeCount, 32767);
    list->ClearLayoutChangeCount();
    // Goes one below the cleared count. It must stay at 0, or LayoutChanged would report a change
    // that was not made.
    list->DecrementLayoutChangeCount();
    EXPECT_EQ(list->fLayoutChangeCount, 0);
    EXPECT_FALSE(list->LayoutChanged());
}

TEST_F(MultiColumnLists, SelectingARowSelectsAllItsCellsAndTellsTheOwner) {
    TTestMCList* list = MakeList({100, 100, 100}, 5);
    list->SelectRow(2, false, false, false);
    list->SelectRow(4, true, false, false);
    EXPECT_TRUE(list->IsRowSelected(2));
    // Only the row was selected, yet the cell in its last column must be selected too.
    EXPECT_TRUE(list->IsCellSelected(GridCell{4, 3}));
    EXPECT_FALSE(list->IsRowSelected(3));
    // Row 0 does not exist. Selecting it without extending therefore leaves nothing selected.
    list->SelectRow(0, false, false, false);
    EXPECT_FALSE(list->HasSelection());
}

TEST_F(MultiColumnLists, RevealingASelectionOfTallRowsShowsThemWhole) {
    TMultiColumnTextListView* list = ListOfWindow(5770);
    ASSERT_NE(list, nullptr);
    // Makes 100 rows with the 5 of the record, so that the list is taller than its frame and has
    // to scroll to reach row 60.
    list->InsertRowsLast(95);
    TScroller* scroller = list->GetScroller(false);
    ASSERT_NE(scroller, nullptr);
    list->fMultiLineRows = true;
    const int16_t line = list->GetRowHeight(1);
    // Row 60 is five lines tall. Revealing just its first line would satisfy the check on the top
    // edge but not the one on the bottom edge.
    list->SetRowHeight(60, 1, static_cast<int16_t>(5 * line));
    list->SelectRow(60, false, false, false);
    list->RevealSelection(true);
    // Scrolling comes to rest through posted events, so the position is read after a few rounds of
    // the event loop.
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
    const VRect row = list->GetRowsRect(60, 1);
    EXPECT_LE(scroller->fTranslation.v, row.top);
    EXPECT_GE(scroller->fTranslation.v + scroller->fSize.v, row.bottom);
}

// ---- scroll positions

// Where the scroller comes to rest, as the grid's own geometry says: rows
// and columns of their own heights and widths, one row three lines tall.
TEST_F(MultiColumnLists, TheScrollPositionRestsOnARowOrColumnStart) {
    TTestMCList* list = MakeList({50, 80, 60}, 10);
    const int16_t line = 16;
    list->SetRowHeight(1, 10, line);
    // With lines of 16, row 5 covers 64 to 112. A step from 64 to 66 goes forward and rests at
    // 112, the start of row 6, while a step back from below to 110 rests at 64.
    list->SetRowHeight(5, 1, static_cast<int16_t>(3 * line));
    // The positions are read from the grid, not worked out here, so the heights have to be set
    // before the table of cases is filled.
    const auto top = [&](int16_t row) { return static_cast<float>(list->GetRowsRect(row, 1).top); };
    const auto left = [&](int16_t column) { return static_cast<float>(list->GetColumnsRect(column, 1).left); };
    // An end far beyond the list, so that it plays no part in the cases that are about row and
    // column starts.
    const float far = 1.0e6f;
    const struct {
        const char* name;
        // Axis 0 is vertical and works on rows, axis 1 is horizontal and works on columns. Whether
        // `wanted` lies above or below `current` gives the direction, and with it the cell start
        // that is taken.
        int16_t axis;
        float wanted, current, end, expected;
    } cases[] = {
        {"on a row's start", 0, top(3), 0, far, top(3)},
        {"forward between rows: the next row", 0, top(3) + 2, 0, far, top(4)},
        {"back between rows: the row's own start", 0, top(3) + 2, top(7), far, top(3)},
        {"a short step into a tall row moves on", 0, top(5) + 2, top(5), far, top(6)},
        {"back inside a tall row: its start", 0, top(6) - 2, top(8), far, top(5)},
        {"before the first row's end", 0, 2, top(2), far, 0},
        {"the end stays the end", 0, top(9) + 3, 0, top(9) + 3, top(9) + 3},
        {"forward past the end: the end", 0, top(9) + 1, 0, top(9) + 3, top(9) + 3},
        {"a list shorter than its frame", 0, 0, 0, 0, 0},
        {"forward between columns: the next column", 1, left(2) + 5, 0, far, left(3)},
        {"back between columns: the column's start", 1, left(2) + 5, left(3), far, left(2)},
    };
    // Exact comparison of floats holds here because the expected positions are small whole
    // numbers. A wanted position equal to the end is returned as it is, even between two rows;
    // otherwise the last part of a list could not be reached.
    for (const auto& c : cases)
        EXPECT_EQ(SnapScrollToCellStart(*list, c.axis, c.wanted, c.current, c.end), c.expected) << c.name;
}

// The same through the scroller of a window's list: its scroll requests
// and the bar come to rest on row starts, the far end is reachable, and a
// list shorter than its frame does not scroll.
TEST_F(MultiColumnLists, AScrolledListShowsItsTopRowWhole) {
    TMultiColumnTextListView* list = ListOfWindow(5770);
    ASSERT_NE(list, nullptr);
    window_->Open();
    TScroller* scroller = list->GetScroller(false);
    ASSERT_NE(scroller, nullptr);
    const auto settle = [&] {
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
        return scroller->fTranslation.v;
    };
    scroller->ScrollTo(0, 30);
    EXPECT_EQ(settle(), 0) << "five rows fit the frame";
    list->InsertRowsLast(95);
    const int32_t line = list->GetRowHeight(1);
    // The requests run one after the other on the same scroller, so their order matters: the
    // second is a step back only because the first left the list at row start 41. Putting them in
    // another order changes the direction and the expected results.
    const struct {
        const char* name;
        int32_t to;
        int32_t expected;
    } requests[] = {
        {"forward between rows", 40 * line + 3, 41 * line},
        {"back between rows", 20 * line + 3, 20 * line},
        {"on a row's start", 30 * line, 30 * line},
        {"past the end", 1000 * line, list->fSize.v - scroller->fSize.v},
    };
    for (const auto& r : requests) {
        scroller->ScrollTo(0, r.to);
        EXPECT_EQ(settle(), r.expected) << r.name;
    }
    EXPECT_NE((list->fSize.v - scroller->fSize.v) % line, 0) << "the end is no row start here, or the case shows nothing";
    // A step by line keeps to the rows.
    scroller->ScrollTo(0, 10 * line);
    settle();
    // From 10 lines down, a step of one line must land exactly on the next row start, neither
    // sticking where it is nor going on to row start 12.
    scroller->ScrollBy(0, line, true);
    EXPECT_EQ(settle(), 11 * line);
}

// ---- the resource converters

TEST_F(MultiColumnLists, TheConvertersRefuseLengthsThatDoNotFitTheirCount) {
    // A count, then three words for each column: width, identifier, justification. Two columns
    // make 7 words, or 2 + 6 * 2 = 14 bytes.
    const std::vector<uint8_t> columns = BigEndianWords({2, 120, 7, 0, 80, 3, -1});
    const struct {
        const char* what;
        std::vector<uint8_t> data;
        // The last argument gives the direction: false turns the stored big-endian words into host
        // order, true turns them back.
        int32_t (*convert)(uint8_t*, int32_t, bool);
        int32_t result;
    } cases[] = {
        {"columns exactly 2 + 6N", columns, &ConvertColumnsByteOrder, 0},
        {"columns one byte short", std::vector<uint8_t>(columns.begin(), columns.end() - 1), &ConvertColumnsByteOrder,
         kColumnDataTooShort},
        {"columns one byte long", [&] { auto d = columns; d.push_back(0); return d; }(), &ConvertColumnsByteOrder,
         kColumnDataTooLong},
        {"columns without count", {0}, &ConvertColumnsByteOrder, kColumnDataTooShort},
        {"a negative count", BigEndianWords({-1, 0, 0}), &ConvertColumnsByteOrder, kColumnDataTooLong},
        {"an empty table", BigEndianWords({0}), &ConvertColumnsByteOrder, 0},
        {"an even item map", BigEndianWords({4, -2, 300}), &ConvertItemMapByteOrder, 0},
        {"an odd item map", {0, 4, 1}, &ConvertItemMapByteOrder, kColumnDataTooLong},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The converters work in place, so they get a copy; c.data stays as the original to
        // compare with. A refused length must be noticed before the first byte is swapped.
        std::vector<uint8_t> data = c.data;
        EXPECT_EQ(c.convert(data.data(), static_cast<int32_t>(data.size()), false), c.result);
        if (c.result != 0)
            EXPECT_EQ(data, c.data) << "refused data must stay as it was";
    }
    std::vector<uint8_t> data = columns;
    // The count has to be brought into host order before it is used: its bytes 00 02, read as they
    // stand on a little-endian machine, would be 512 and fail the length check.
    ASSERT_EQ(ConvertColumnsByteOrder(data.data(), static_cast<int32_t>(data.size()), false), 0);
    EXPECT_EQ(HostWord(data, 0), 2);
    EXPECT_EQ(HostWord(data, 5), 3);
    EXPECT_EQ(HostWord(data, 6), -1);
    // Back to the file's order, the count now read as it stands.
    ASSERT_EQ(ConvertColumnsByteOrder(data.data(), static_cast<int32_t>(data.size()), true), 0);
    EXPECT_EQ(data, columns);
}

TEST_F(MultiColumnLists, TheCompiledTablesLoadInHostOrder) {
    mm::Handle map = res::GetResource(res::MakeResType("IMAP"), 5770);
    ASSERT_NE(map, nullptr);
    ASSERT_EQ(mm::GetHandleSize(map), 6);
    // The words are read in host order without calling a converter here, so they must already have
    // been swapped by the time GetResource returns them.
    const std::vector<uint8_t> bytes(reinterpret_cast<uint8_t*>(*map), reinterpret_cast<uint8_t*>(*map) + 6);
    EXPECT_EQ(HostWord(bytes, 0), 4);
    EXPECT_EQ(HostWord(bytes, 1), -2);
    EXPECT_EQ(HostWord(bytes, 2), 300);
}

// ---- the mouse

TEST_F(MultiColumnLists, APressFindsTheDividerOfTheColumnLeftOfIt) {
    // The two lists differ only in the column gap, 4 against 0. With a gap, presses at 99 and 101
    // both belong to the divider around x = 100, which counts for the column on its left.
    TTestMCList* spaced = MakeList({100, 100, 100}, 10, 4);
    TTestMCList* tight = MakeList({100, 100, 100}, 10, 0);
    const struct {
        const char* what;
        TTestMCList* list;
        // VPoint takes the vertical position first: {5, 99} is 5 down and 99 across.
        VPoint point;
        int16_t part;
        int16_t column;
    } cases[] = {
        {"left edge of column 1 selects", spaced, VPoint{5, 0}, kGridCellPart, 1},
        {"inside column 1", spaced, VPoint{5, 50}, kGridCellPart, 1},
        {"right of column 1", spaced, VPoint{5, 99}, kGridColumnGapPart, 1},
        {"left edge of column 2", spaced, VPoint{5, 101}, kGridColumnGapPart, 1},
        {"right of column 3", spaced, VPoint{5, 299}, kGridColumnGapPart, 3},
        {"beyond the last column", spaced, VPoint{5, 340}, kGridColumnGapPart, 3},
        {"beyond the last column below the rows", spaced, VPoint{900, 340}, kGridColumnGapPart, 3},
        {"no spacing: the divider is a cell's", tight, VPoint{5, 100}, kGridCellPart, 1},
        {"no spacing: just right of the divider", tight, VPoint{5, 101}, kGridCellPart, 2},
        {"no spacing: beyond the last still sizes", tight, VPoint{5, 340}, kGridColumnGapPart, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // FindPart answers through these references. Starting them at 0, which is no row or
        // column, makes a value that was not filled in show up in the check.
        int16_t row = 0;
        int16_t column = 0;
        EXPECT_EQ(c.list->FindPart(c.point, row, column), c.part);
        EXPECT_EQ(column, c.column);
    }
}

TEST_F(MultiColumnLists, APressOnADividerSizesOnlyColumnsTheListMaySize) {
    // When the list's width is set from outside, by kSizeFixed or kSizeSuperView, the last column
    // cannot be sized. The dividers between columns stay sizable, because they only share out the
    // width differently.
    const struct {
        const char* what;
        int16_t hDeterminer;
        bool sizable;
        VPoint point;
        bool sizer;
    } cases[] = {
        {"a middle divider", kSizeVariable, true, VPoint{5, 99}, true},
        {"right of the last column", kSizeVariable, true, VPoint{5, 340}, true},
        {"the last column of a list sized from outside", kSizeFixed, true, VPoint{5, 340}, false},
        {"the last column of a list following its superview", kSizeSuperView, true, VPoint{5, 299}, false},
        {"a middle divider of a list sized from outside", kSizeFixed, true, VPoint{5, 99}, true},
        {"columns not sizable", kSizeVariable, false, VPoint{5, 99}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TTestMCList* list = MakeList({100, 100, 100}, 10, 4, c.hDeterminer);
        list->fColumnsSizable = c.sizable;
        EventInfo event;
        TCommand* command = list->DoMouseCommand(c.point, event, VPoint{});
        // A press that does not size still gives a command in these cases, so the check is on its
        // class and not on null. The test owns the command and frees it.
        ASSERT_NE(command, nullptr);
        EXPECT_EQ(dynamic_cast<TColumnSizer*>(command) != nullptr, c.sizer);
        command->Free();
    }
}

TEST_F(MultiColumnLists, APressOnNothingClearsTheSelection) {
    // kSizeFixed matters here: in a list of variable width, a press right of the last column would
    // start sizing that column instead of hitting nothing.
    TTestMCList* list = MakeList({100}, 3, 4, kSizeFixed);
    list->SelectRow(1, false, false, false);
    EventInfo event;
    EXPECT_EQ(list->DoMouseCommand(VPoint{150, 50}, event, VPoint{}), nullptr);
    EXPECT_FALSE(list->HasSelection());
}

TEST_F(MultiColumnLists, SizingStaysWithinItsLimitsAndUndoesToTheOldWidth) {
    const struct {
        // Column 2 starts at 100 and its width is the mouse position less 100, plus 1: 150 gives
        // 51 and 209 gives 110. Position 3 would give -96 and is held at 10, and 30000 is held at
        // 6000.
        int32_t mouseH;
        int16_t width;
    } cases[] = {{150, 51}, {3, 10}, {100 + 109, 110}, {30000, 6000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mouseH);
        TTestMCList* list = MakeList({100, 100}, 3);
        auto* sizer = static_cast<TColumnSizer*>(list->NewColumnSizer(nullptr, 2, true));
        const VPoint press{5, 200};
        // Phase 0 is the press and must come first; phase 2 below is the release. The width
        // already follows the mouse in TrackFeedback, between the two.
        sizer->TrackMouse(0, press, press, press, true);
        const VPoint moved{5, c.mouseH};
        sizer->TrackFeedback(press, press, moved);
        EXPECT_EQ(list->GetColumnWidth(2), c.width) << "applied while dragging";
        // Returning itself tells the caller that there is a command to carry out. Here the test
        // takes the caller's part and calls DoIt itself.
        ASSERT_EQ(sizer->TrackMouse(2, press, press, moved, true), sizer);
        sizer->DoIt();
        EXPECT_EQ(list->GetColumnWidth(2), c.width);
        EXPECT_TRUE(sizer->fCanUndo);
        // DoIt adds one layout change to the one the list started with, and UndoIt takes it back,
        // so an undone sizing does not leave the layout marked as changed once more.
        EXPECT_EQ(list->fLayoutChangeCount, 2);
        sizer->UndoIt();
        EXPECT_EQ(list->GetColumnWidth(2), 100);
        EXPECT_EQ(list->fLayoutChangeCount, 1);
        sizer->Free();
    }
}

TEST_F(MultiColumnLists, ASizingThatEndsAtTheOldWidthCannotBeUndone) {
    TTestMCList* list = MakeList({100, 100}, 3);
    auto* sizer = static_cast<TColumnSizer*>(list->NewColumnSizer(nullptr, 1, true));
    const VPoint press{5, 99};
    sizer->TrackMouse(0, press, press, press, true);
    // Column 1 starts at 0, so releasing at 99 gives 99 + 1 = 100, the old width.
    sizer->TrackMouse(2, press, press, VPoint{5, 99}, true);
    sizer->DoIt();
    EXPECT_FALSE(sizer->fCanUndo);
    EXPECT_EQ(list->GetColumnWidth(1), 100);
    // The layout change is counted even though the width came out the same; only the undo depends
    // on a real difference.
    EXPECT_EQ(list->fLayoutChangeCount, 2);
    sizer->Free();
}

TEST_F(MultiColumnLists, TheLastColumnFillsTheViewButIsNeverNarrowedToFit) {
    // VPoint takes the height first, so the view is 200 high and 300 wide. Column 1 uses 100 of
    // that, which leaves the 200 expected for column 2.
    TTestMCList* list = MakeList({100, 100}, 3, 4, kSizeFixed, VPoint{200, 300});
    list->fFitLastColumn = true;
    list->AdjustSize();
    EXPECT_EQ(list->GetColumnWidth(2), 200);
    list->SetColumnWidth(2, 1, 250);
    // 100 + 250 is 50 more than the view's width, and AdjustSize leaves it so.
    list->AdjustSize();
    EXPECT_EQ(list->GetColumnWidth(2), 250) << "never made narrower here";

    // Resizing the view: the last column takes what the others leave, unless
    // that is below 30 points.
    list->fFitLastColumn = false;
    // The cases build on each other, because the width of column 2 carries over. At 125 only 25
    // would be left, below the limit, so the 300 from the case before stays; at 130 exactly 30 is
    // left and is taken.
    const struct {
        int32_t width;
        int16_t last;
    } cases[] = {{180, 80}, {400, 300}, {125, 300}, {130, 30}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        list->Resize(c.width, 200, false);
        EXPECT_EQ(list->GetColumnWidth(2), c.last);
    }
}

// ---- the divider tracking area

TEST_F(MultiColumnLists, ABurstOfWidthChangesPostsOneRebuildOfTheDividerArea) {
    TMultiColumnTextListView* list = ListOfWindow(5770);
    ASSERT_NE(list, nullptr);
    ASSERT_NE(list->fHIView, nullptr);
    // Whatever making the window posted is handled first.
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
    // Taken as a difference, so other events that are already waiting do not disturb the count.
    const int32_t before = ui::CountPendingEvents();
    // Twenty changes, ending at a width of 50 + 19 = 69. The strips checked below must show that
    // last width and not one from the middle of the burst.
    for (int16_t i = 0; i < 20; ++i)
        list->SetColumnWidth(1, 1, static_cast<int16_t>(50 + i));
    EXPECT_EQ(ui::CountPendingEvents(), before + 1);
    // Runs the event loop only until the rebuild has been handled, with five rounds as the upper
    // bound.
    for (int i = 0; i < 5 && ui::IsEventInQueue(list->fTrackingEvent); ++i)
        QApplication::processEvents();
    EXPECT_FALSE(ui::IsEventInQueue(list->fTrackingEvent));
    ASSERT_NE(list->fTrackingArea, nullptr);
    const std::optional<cg::Shape> strips = ui::HIViewGetTrackingAreaShape(list->fTrackingArea);
    ASSERT_TRUE(strips.has_value());
    // Columns 69, 80 and 60 wide with 4 points between: strips centred on
    // the right edges of the columns that may be sized (not the last one,
    // as the list is sized from outside).
    EXPECT_TRUE(strips->ContainsPoint(cg::Point{68, 10}));
    EXPECT_TRUE(strips->ContainsPoint(cg::Point{70, 150}));
    // The second boundary lies at 69 + 80 = 149, so 148 is within its strip. 100 is in the middle
    // of column 2, and 208 is next to the end of the last column at 209.
    EXPECT_TRUE(strips->ContainsPoint(cg::Point{148, 10}));
    EXPECT_FALSE(strips->ContainsPoint(cg::Point{100, 10}));
    EXPECT_FALSE(strips->ContainsPoint(cg::Point{208, 10}));

    // Without spacing between the columns there are no strips at all.
    list->fColumnGap = 0;
    // The area itself stays in place and only its shape becomes empty, so a later rebuild has
    // something to fill again.
    list->UpdateDividerTrackingArea();
    const std::optional<cg::Shape> none = ui::HIViewGetTrackingAreaShape(list->fTrackingArea);
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->IsEmpty());
    list->fColumnGap = 4;

    // A rebuild still waiting is taken back when the list goes.
    list->SetColumnWidth(1, 1, 90);
    ASSERT_TRUE(ui::IsEventInQueue(list->fTrackingEvent));
    // The reference is copied because the list, and with it fTrackingEvent, is gone after the
    // window is freed.
    const ui::EventRef pending = list->fTrackingEvent;
    window_->Free();
    window_ = nullptr;
    EXPECT_FALSE(ui::IsEventInQueue(pending));
}

// ---- drawing

TEST_F(MultiColumnLists, ADrawingFailureIsShownInTheListAndTriedAgainOnce) {
    auto* list = dynamic_cast<TFailingMCList*>(ListOfWindow(5772));
    ASSERT_NE(list, nullptr);
    list->failWith = -50;
    // The failure is caught inside Draw, and the message is drawn in the same pass. DrawOnce
    // returns normally.
    DrawOnce(list);
    EXPECT_EQ(list->messages, 1) << "shown at once";
    EXPECT_EQ(list->fDrawingError, -50);
    // The number of texts asked for is the measure of an attempt: if it grows in the next drawing,
    // the cells were tried again, and if it stands still, only the message was drawn.
    const int triedFirst = list->cellTexts;
    EXPECT_GT(triedFirst, 0);
    DrawOnce(list);
    EXPECT_EQ(list->messages, 2);
    EXPECT_GT(list->cellTexts, triedFirst) << "the cells are tried again";
    const int triedSecond = list->cellTexts;
    DrawOnce(list);
    EXPECT_EQ(list->messages, 3);
    EXPECT_EQ(list->cellTexts, triedSecond) << "after two failures in a row only the message";

    // A list made in code gives up after its first failure.
    TTestMCList* made = MakeList({100}, 3);
    // This list did not come from a view record and has a single attempt, so its second drawing
    // must not ask for any text.
    made->failWith = -50;
    DrawOnce(made);
    const int tried = made->cellTexts;
    DrawOnce(made);
    EXPECT_EQ(made->messages, 2);
    EXPECT_EQ(made->cellTexts, tried);
}

TEST_F(MultiColumnLists, ASuccessfulDrawingInBetweenRestoresTheAttempts) {
    auto* list = dynamic_cast<TFailingMCList*>(ListOfWindow(5772));
    ASSERT_NE(list, nullptr);
    list->failWith = -50;
    DrawOnce(list);
    list->failWith = 0;
    DrawOnce(list);
    EXPECT_EQ(list->fDrawingError, 0);
    EXPECT_EQ(list->fDrawingAttemptsLeft, 2);
    list->failWith = -50;
    // The second failure overall, but the first since a drawing that succeeded. Without the
    // attempts being restored, the drawing after this one would show the message and ask for no
    // texts.
    DrawOnce(list);
    const int tried = list->cellTexts;
    DrawOnce(list);
    EXPECT_GT(list->cellTexts, tried);
}

TEST_F(MultiColumnLists, CancelAndNoErrorPassOnToTheCaller) {
    for (int32_t code : {-128, 0}) {
        SCOPED_TRACE(code);
        auto* list = MakeList({100}, 3);
        list->failWith = code;
        EXPECT_EQ(FailureRaisedBy([&] { DrawOnce(list); }), code);
        if (code != 0) {
            // A cancel is not an error of the list: it leaves Draw as a failure, with no message
            // drawn and nothing recorded that would use up an attempt.
            EXPECT_EQ(list->messages, 0);
            EXPECT_EQ(list->fDrawingError, 0);
        }
    }
}

TEST_F(MultiColumnLists, StripedRowsHaveNoRowSeparators) {
    for (bool striped : {false, true}) {
        SCOPED_TRACE(striped);
        TTestMCList* list = MakeList({100, 100}, 4);
        list->fDrawRowSeparators = true;
        list->fStripedRows = striped;
        DrawOnce(list);
        // Four rows give four separators, so the last row has one as well. Striped rows switch
        // them off even though fDrawRowSeparators is set.
        EXPECT_EQ(list->rowSeparators, striped ? 0 : 4);
    }
}

TEST_F(MultiColumnLists, TruncatedTextsEndInTheEllipsisAndFit) {
    TTestMCList* list = MakeList({100}, 1);
    // Set to the style that the checks below measure with, so that the truncation and the checks
    // agree on the widths.
    list->fMeasuringStyle = list->fTextStyle;
    const std::string fitting = "kurz";
    std::string text = fitting;
    list->TruncateText(text, 200);
    EXPECT_EQ(text, fitting);
    for (int32_t width : {120, 60, 30}) {
        SCOPED_TRACE(width);
        text = "Ein recht langer Verwendungszweck, der nicht passt";
        list->TruncateText(text, width);
        ASSERT_FALSE(text.empty());
        // 201 is 0xC9, the ellipsis as a single Mac Roman byte. The cast is needed because a
        // signed char would hold it as -55.
        EXPECT_EQ(static_cast<uint8_t>(text.back()), 201);
        EXPECT_LE(GetTextWidth(text, false, list->fTextStyle), width);
        // One more character would no longer fit.
        std::string longer = text.substr(0, text.size() - 1) + "n" + "\xC9";
        // Guards against cutting too much: fitting the width is easy with a very short text, so
        // the kept part with one more letter and the ellipsis has to be too wide.
        EXPECT_GT(GetTextWidth(longer, false, list->fTextStyle), width);
    }
}

TEST_F(MultiColumnLists, AWrappedCellMakesItsRowAsTallAsItsText) {
    TTestMCList* list = MakeList({150, 60}, 3);
    list->fMultiLineRows = true;
    list->wrapColumn = 2;
    list->textOf = [](GridCell cell) {
        return cell.v == 2 && cell.h == 2 ? std::string("ein Text, der in dieser Spalte mehrere Zeilen braucht")
                                          : std::string("kurz");
    };
    // The rows get their heights while they are drawn, so the list has to be drawn once before the
    // heights are read.
    DrawOnce(list);
    list->fMeasuringStyle = list->fTextStyle;
    const int32_t wrapped =
        GetTextHeight("ein Text, der in dieser Spalte mehrere Zeilen braucht", 60 - 4, false, list->fTextStyle);
    EXPECT_GT(wrapped, 2 * list->fLineHeight);
    // The text wraps at 56 points, the column's 60 less the column gap of 4. Measuring at 60 could
    // give fewer lines than the cell needs.
    EXPECT_EQ(list->GetRowHeight(2), wrapped);
    EXPECT_EQ(list->GetRowHeight(1), GetTextHeight("kurz", 56, false, list->fTextStyle));
    // Without multi-line rows the row keeps the standard height.
    TTestMCList* single = MakeList({150, 60}, 3);
    single->wrapColumn = 2;
    single->textOf = list->textOf;
    DrawOnce(single);
    // wrapColumn alone does not change a height; fMultiLineRows has to be set as well.
    EXPECT_EQ(single->GetRowHeight(2), single->fLineHeight);
}

TEST_F(MultiColumnLists, FittingAllRowsReportsProgressEvery50RowsAndStopsOnCancel) {
    constexpr uint32_t kProgressStep = 10;
    TTestMCList* list = MakeList({150, 60}, 1500);
    list->fMultiLineRows = true;
    list->wrapColumn = 2;
    std::vector<int32_t> progressSeen;
    TDialogView* dialog = nullptr;
    list->onFit = [&](int16_t row) {
        // Time passes: every update of the bar shows.
        now_ += kProgressStep;
        auto* front = dynamic_cast<TWindow*>(app_->GetFrontWindow());
        // An assertion that fails in this hook leaves the hook and not the test, so the rows after
        // it are still fitted.
        ASSERT_NE(front, nullptr) << "no progress window at row " << row;
        auto* indicator = dynamic_cast<TCtlMgr*>(front->FindSubView(ui::FourCC("INDI")));
        ASSERT_NE(indicator, nullptr);
        dialog = dynamic_cast<TDialogView*>(front->FindSubView(ui::FourCC("DLOG")));
        // True for rows 51, 101 and so on, the first row after an update. The bar then shows the
        // rows done so far, 50 and 100.
        if (row % 50 == 1 && row > 1)
            progressSeen.push_back(indicator->Get32BitValue());
        // Marks the dialog as dismissed between two updates. The pass notices it at the update
        // after row 150, so row 151 is not begun and no third value is recorded.
        if (row == 120 && dialog)
            dialog->fDismissed = true;
    };
    // Values that the cancel does not give. If the command returned without raising anything, the
    // -1 would remain and the checks below would fail.
    TMAException failure{-1, -1};
    try {
        list->DoMenuCommand(177);
    } catch (...) {
        failure = CaughtFailure(std::current_exception());
    }
    // Stopping is raised as a failure with error 0: it ends the pass like an error, but its
    // message number is what identifies it.
    EXPECT_EQ(failure.error, 0);
    EXPECT_EQ(failure.message, MakeMessageNumber(0, 130));
    EXPECT_EQ(list->lastFitted, 150) << "the pass stops at the next update";
    EXPECT_EQ(progressSeen, (std::vector<int32_t>{50, 100}));
    EXPECT_EQ(dynamic_cast<TWindow*>(app_->GetFrontWindow()), nullptr) << "the progress window is gone";

    // A short list is fitted without a window.
    TTestMCList* shortList = MakeList({150, 60}, 10);
    shortList->fMultiLineRows = true;
    // Ten rows are too few for a progress window, and the hook checks that at each row, not just
    // at the end.
    shortList->onFit = [&](int16_t) { EXPECT_EQ(app_->GetFrontWindow(), nullptr); };
    shortList->FitAllRowHeights();
    EXPECT_EQ(shortList->lastFitted, 10);
}

// ---- drops and drags

TEST_F(MultiColumnLists, TheDropRowFollowsTheMiddleOfTheRowUnderTheMouse) {
    TTestMCList* rows = MakeList({100, 100}, 10);
    TTestMCList* empty = MakeList({100, 100}, 0);
    const int16_t h = rows->GetRowHeight(1);
    const struct {
        // The result is the row before which a drop goes in. Row 3 runs from 2h to 3h: 3h - 2 lies
        // in its lower half and gives 4, 2h + 2 in its upper half and gives 3.
        const char* what;
        TTestMCList* list;
        int32_t v;
        // The row under the mouse, or 0 for none. With 0 the position decides: below the rows it
        // is one past the last, 11 for ten rows, and near the top it is 1, as in an empty list.
        int16_t row;
        int16_t target;
    } cases[] = {
        {"lower half of row 3", rows, 2 * h + h - 2, 3, 4},
        {"upper half of row 3", rows, 2 * h + 2, 3, 3},
        {"below ten rows", rows, 10 * h + 30, 0, 11},
        {"no row, above the last row's bottom", rows, 5, 0, 1},
        {"no rows at all", empty, 40, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.list->DropRowForPoint(VPoint{c.v, 50}, c.row), c.target);
    }
}

TEST_F(MultiColumnLists, DragFeedbackReportsATargetOnlyWhereTheListTakesDropsBetweenRows) {
    for (bool between : {true, false}) {
        SCOPED_TRACE(between);
        TTestMCList* list = MakeList({100, 100}, 10);
        list->fAcceptsDropBetweenRows = between;
        const int16_t h = list->GetRowHeight(1);
        ui::DragData drag;
        // cg::Point takes the horizontal position first, the other way round from VPoint. The
        // point lies 2 above the bottom of row 3, so the drop would go in before row 4.
        drag.location = cg::Point{50, static_cast<float>(2 * h + h - 2)};
        list->DragFeedback(&drag, 10, CurrentDrag{});
        EXPECT_EQ(list->fDropTargetRow, between ? 4 : 0);
        EXPECT_EQ(list->fDropBetweenRows, between);
        // The same row is published through the current drag, so both places have to agree,
        // including on 0 when the list takes no drops between rows.
        EXPECT_EQ(GetCurrentDrag().value, between ? 4 : 0);
        // With 12 the target is taken back although the location has not moved.
        list->DragFeedback(&drag, 12, CurrentDrag{});
        EXPECT_EQ(list->fDropTargetRow, 0);
    }
    // The current drag is held outside the list; clearing it keeps this test's target out of the
    // tests that follow.
    SetCurrentDrag(nullptr, nullptr, 0);
}

TEST_F(MultiColumnLists, ADragHeldAtTheTopEdgeScrollsUntilItMovesAway) {
    TMultiColumnTextListView* list = ListOfWindow(5770);
    ASSERT_NE(list, nullptr);
    window_->Open();
    list->InsertRowsLast(95);
    TScroller* scroller = list->GetScroller(false);
    ASSERT_NE(scroller, nullptr);
    const int32_t line = list->fLineHeight + list->fRowGap;
    EXPECT_EQ(scroller->fScrollUnit[0], line);
    scroller->ScrollTo(0, 40 * line);
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
    const int32_t start = scroller->fTranslation.v;
    // Makes sure there is room above for several steps, so that the scrolling below cannot end
    // early at the top of the list.
    ASSERT_GT(start, 10 * line);
    const auto translation = [&] {
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
        return scroller->fTranslation.v;
    };

    ui::DragData drag;
    // The location is in the list's own coordinates, so the scrolled distance has to be added:
    // this point is 5 below the top edge of the visible part.
    drag.location = cg::Point{50, static_cast<float>(start + 5)};
    list->DragStateChanged(&drag, 11, CurrentDrag{});
    EXPECT_EQ(scroller->fTranslation.v, start - line) << "one line at once";
    // Then one line at each firing of the timer, while the drag stays.
    QElapsedTimer waited;
    waited.start();
    // Ends as soon as the position goes beyond the first step. The limit of 5 seconds keeps a
    // timer that does not fire from hanging the test; the check below then fails.
    while (scroller->fTranslation.v >= start - line && waited.elapsed() < 5000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_LE(scroller->fTranslation.v, start - 2 * line);
    // Moving to the middle stops it.
    const int32_t now = translation();
    // 100 below the visible top, measured from the position just read, because the list has gone
    // on scrolling since `start`.
    drag.location = cg::Point{50, static_cast<float>(now + 100)};
    list->DragStateChanged(&drag, 11, CurrentDrag{});
    const int32_t stopped = translation();
    waited.restart();
    // Waits long enough for further timer firings to show, with the events processed so that they
    // could take effect.
    while (waited.elapsed() < 200)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(scroller->fTranslation.v, stopped);
    list->DragStateChanged(&drag, 12, CurrentDrag{});
    SetCurrentDrag(nullptr, nullptr, 0);
}

TEST_F(MultiColumnLists, AClickOnASelectedRowSelectsItAloneADragCarriesAllSelectedRows) {
    auto* list = MakeList<TDraggingList>({100, 100}, 5);
    list->SetRowDragAllowed(true);
    const int16_t h = list->GetRowHeight(1);
    const VPoint onRow3{2 * h + 2, 50};
    const auto press = [&] {
        // Selects rows 2 to 4 over both columns. It is done at each press because the click
        // further down leaves only row 3 selected.
        list->SelectCellRect(1, 2, 2, 4, false, true, false);
        EventInfo event;
        event.where = onRow3;
        TCommand* command = list->DoMouseCommand(onRow3, event, VPoint{});
        EXPECT_NE(dynamic_cast<TRowDragger*>(command), nullptr);
        return command;
    };

    // Answers that the mouse did not move, which makes the press a click. The choice between click
    // and drag falls in TrackMouse, so until then rows 2 to 4 must stay selected.
    ui::SetMouseMovedForTesting([](cg::Point) { return false; });
    TCommand* click = press();
    EXPECT_EQ(click->TrackMouse(0, onRow3, onRow3, onRow3, true), click);
    EXPECT_TRUE(list->IsRowSelected(3));
    EXPECT_FALSE(list->IsRowSelected(2));
    EXPECT_FALSE(list->IsRowSelected(4));
    click->Free();

    ui::SetMouseMovedForTesting([](cg::Point) { return true; });
    std::vector<std::string> carried;
    bool hadImage = false;
    // Stands in for the real drag: it records what was put into the drag and reports a drop inside
    // the sending list.
    ui::SetDragTrackerForTesting([&](ui::Drag& d) {
        for (const auto& flavor : d.flavors)
            carried.push_back(flavor.second);
        hadImage = d.image != nullptr;
        d.insideSender = true;
        d.dropMouse = cg::Point{30, 20};
        return ui::noErr;
    });
    TCommand* drag = press();
    // Dropped back into the same list: no command follows.
    EXPECT_EQ(drag->TrackMouse(0, onRow3, onRow3, onRow3, true), nullptr);
    EXPECT_EQ(carried, (std::vector<std::string>{"2", "3", "4"}));
    EXPECT_TRUE(hadImage);
    EXPECT_TRUE(list->IsRowSelected(2) && list->IsRowSelected(3) && list->IsRowSelected(4));
    // TrackMouse returned null, so nobody took the command over, and the test still has to free
    // it.
    drag->Free();
}

TEST_F(MultiColumnLists, MenuItemTextsAreTakenLiterally) {
    ui::MenuRef menu = ui::NewMenu(5770, "Liste");
    ui::AppendMenuItemText(menu, "eins");
    ::InsertMenuItemText(menu, "zwei/(^", 1);
    ::InsertMenuItemText(menu, "", 0);
    // The item inserted after 1 follows "eins", and the one inserted after 0 goes to the front.
    // The order is therefore the empty text, "eins", "zwei/(^".
    EXPECT_EQ(ui::CountMenuItems(menu), 3);
    // An empty text is stored as one space, so the item exists and can be counted.
    EXPECT_EQ(ui::GetMenuItemText(menu, 1), " ");
    // The Menu Manager's AppendMenu reads /, ( and ^ as instructions for shortcut, disabling and
    // icon. Here they must come back as plain characters.
    EXPECT_EQ(ui::GetMenuItemText(menu, 3), "zwei/(^");
    ui::DisposeMenu(menu);
    std::string text;
    EXPECT_EQ(FailureRaisedBy([&] { GetMenuItemTextFromResource(-31000, 1, text); }), -108);
}

} // namespace

// ---- what a person sees: windows grabbed offscreen and on a real X server

namespace {

// A list of the grabs: one icon for every row, drops between rows taken.
class TScreenMCList : public TTestMCList {
    MA_DECLARE_CLASS(TScreenMCList)
public:
    bool CanAcceptDrag(ui::DragRef) override { return true; }
    TIconFamily* GetRowIcon(int16_t) override { return icon; }
    // Not owned: the fixture makes the icon, keeps it in icon_ and frees it.
    TIconFamily* icon = nullptr;
};
MA_DEFINE_CLASS(TScreenMCList, TTestMCList)

uint32_t ArgbOf(const cg::Color& c) {
    // Channels from 0 to 1 become bytes by rounding, not cutting: 0.5 gives 127.5 and so 128.
    auto byte = [](float f) { return static_cast<uint32_t>(std::lround(f * 255)); };
    return (byte(c.alpha) << 24) | (byte(c.red) << 16) | (byte(c.green) << 8) | byte(c.blue);
}

bool CloseTo(QRgb pixel, const cg::Color& color) {
    const uint32_t want = ArgbOf(color);
    // Allows a difference of 3 per channel, for small shifts on the way through the window system.
    // Alpha is not compared.
    const auto near = [](int a, int b) { return std::abs(a - b) <= 3; };
    return near(qRed(pixel), static_cast<int>((want >> 16) & 0xFF)) &&
           near(qGreen(pixel), static_cast<int>((want >> 8) & 0xFF)) && near(qBlue(pixel), static_cast<int>(want & 0xFF));
}

class MCListOnScreen : public MultiColumnLists {
protected:
    static void SetUpTestSuite() {
        MultiColumnLists::SetUpTestSuite();
        RegisterClassName(TScreenMCList::ClassRef());
    }
    void TearDown() override {
        if (icon_)
            icon_->Free();
        icon_ = nullptr;
        MultiColumnLists::TearDown();
    }
    QImage Grab() {
        // Lets waiting updates be drawn first; a grab taken straight away could show the state
        // before the last change.
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
        ui::HIWindowFlush(window_->fWindow);
        std::unique_ptr<cg::Bitmap> grab = ui::GrabWindow(window_->fWindow, ToolkitOnRealScreen());
        EXPECT_TRUE(grab);
        if (!grab)
            return {};
        const QImage image = *static_cast<const QImage*>(grab->NativeImage());
        // Brings the grab to the window's size in points, so that a point can be used as a pixel
        // position even if the grab is larger. The fast transformation picks pixels without mixing
        // them, which keeps the colours exact.
        return image.scaled(static_cast<int>(window_->fSize.h), static_cast<int>(window_->fSize.v),
                            Qt::IgnoreAspectRatio, Qt::FastTransformation);
    }
    static std::string Save(const QImage& image, const std::string& name) {
        // The prefix keeps the pictures of an offscreen run and a run on a real screen apart, so
        // neither overwrites the other.
        const std::string path = std::string(ZENTAVO_TEST_ARTEFACT_DIR) + "/" +
                                 (ToolkitOnRealScreen() ? "x11-" : "offscreen-") + name;
        EXPECT_TRUE(image.save(QString::fromStdString(path))) << path;
        return path;
    }
    TScreenMCList* ScreenList() {
        auto* list = dynamic_cast<TScreenMCList*>(ListOfWindow(5773));
        if (!list)
            return nullptr;
        icon_ = static_cast<TIconFamily*>(NewObjectOfClass(&TIconFamily::ClassRef()));
        auto red = std::make_shared<cg::Bitmap>(16, 16);
        {
            // The context lives in a block of its own, so it is finished with the bitmap before
            // the icon takes it.
            cg::Context context(*red);
            context.SetFillColor(cg::Color{1, 0, 0, 1});
            context.FillRect(CGRect{{0, 0}, {16, 16}});
        }
        icon_->fIconRef = red;
        list->icon = icon_;
        list->fIconColumn = 1;
        list->wrapColumn = 3;
        // Column 1 has no text, so that the icon stands there alone. In column 3 just row 3 has a
        // text long enough to wrap, which gives one tall row between rows of normal height.
        list->textOf = [](GridCell cell) -> std::string {
            switch (cell.h) {
            case 1: return "";
            case 2: return "Zeile " + std::to_string(cell.v);
            case 3: return cell.v == 3 ? "ein langer Text, der umbricht" : "kurz";
            default: return "x";
            }
        };
        list->InsertRowsLast(200);
        return list;
    }
    // A point inside column c and row r of the list, nearer the right end
    // of the cell where no text is drawn.
    static QPoint EmptyPartOf(TMultiColumnTextListView* list, int16_t row, int16_t column) {
        // The cell's rectangle is in the list's coordinates but is used as a place in the grab.
        // That holds while the list sits at the window's top left and is not scrolled.
        const VRect cell = list->GetCellRect(GridCell{row, column});
        return QPoint(cell.right - 6, (cell.top + cell.bottom) / 2);
    }

    TIconFamily* icon_ = nullptr;
};

TEST_F(MCListOnScreen, StripesIconsWrappedRowsSortShadeAndTheInsertionLine) {
    TScreenMCList* list = ScreenList();
    ASSERT_NE(list, nullptr);
    list->SetSortColumn(4, true, false);
    list->fStripedRows = true;
    list->fMultiLineRows = true;
    list->fAcceptsDropBetweenRows = true;
    window_->Open();
    window_->Select(false);
    QImage grab = Grab();
    Save(grab, "mclist-striped.png");

    const cg::Color odd = ui::ThemeBrushColor(ui::kThemeBrushListViewOddRowBackground);
    const cg::Color even = ui::ThemeBrushColor(ui::kThemeBrushListViewEvenRowBackground);
    const cg::Color shade = ui::ThemeBrushColor(ui::kThemeBrushListViewSortColumnBackground);
    // If the platform style used one colour for both stripes, the checks on odd and even rows
    // could not tell them apart.
    ASSERT_NE(ArgbOf(odd), ArgbOf(even)) << "the style gives one colour for both stripes";
    // Stripes on: the sort column is not shaded.
    EXPECT_TRUE(CloseTo(grab.pixel(EmptyPartOf(list, 1, 4)), odd));
    EXPECT_TRUE(CloseTo(grab.pixel(EmptyPartOf(list, 2, 4)), even));
    // Column 2 is not the sort column and has the same colour as column 4 in this row, so the sort
    // column carries no shade of its own.
    EXPECT_TRUE(CloseTo(grab.pixel(EmptyPartOf(list, 2, 2)), even));
    // The wrapped text makes its row taller than the others.
    EXPECT_GE(list->GetRowHeight(3), 2 * list->fLineHeight);
    EXPECT_EQ(list->GetRowHeight(2), list->GetRowHeight(4));
    // The icon sits in the first column.
    const CGRect icon = list->GetRowIconRect(1);
    // The icon is 16 by 16, so 8 in from its corner is its middle, away from edges that could be
    // blended with the background.
    const QRgb iconPixel = grab.pixel(static_cast<int>(icon.origin.x + 8), static_cast<int>(icon.origin.y + 8));
    EXPECT_GT(qRed(iconPixel), 200);
    EXPECT_LT(qGreen(iconPixel), 60);

    // A drag in the lower half of row 3 shows the line on top of row 4.
    ui::DragData drag;
    drag.flavors.emplace_back("text/plain", "x");
    const VRect row3 = list->GetRowsRect(3, 1);
    const cg::Point lowerHalf{150, static_cast<float>(row3.bottom - 3)};
    // The enter event has to be accepted before the movement within the view is sent; the
    // assertion stops the test if the list refuses the drag.
    ASSERT_TRUE(ui::SynthesizeDrag(list->fHIView, ui::kEventControlDragEnter, drag, lowerHalf));
    ui::SynthesizeDrag(list->fHIView, ui::kEventControlDragWithin, drag, lowerHalf);
    EXPECT_EQ(list->fDropTargetRow, 4);
    grab = Grab();
    Save(grab, "mclist-dragging.png");
    const int lineY = list->GetRowsRect(4, 1).top;
    const cg::Color highlight = ui::ThemeBrushColor(ui::kThemeBrushPrimaryHighlightColor);
    // Either of two pixel rows will do, since the line lies on the boundary between rows 3 and 4.
    EXPECT_TRUE(CloseTo(grab.pixel(150, lineY), highlight) || CloseTo(grab.pixel(150, lineY - 1), highlight));
    // The top of row 5 must be free of the colour, so the match above comes from the insertion
    // line and not from a highlight over the whole area.
    EXPECT_FALSE(CloseTo(grab.pixel(150, list->GetRowsRect(5, 1).top), highlight));
    ui::SynthesizeDrag(list->fHIView, ui::kEventControlDragLeave, drag, lowerHalf);
    EXPECT_EQ(list->fDropTargetRow, 0);
    SetCurrentDrag(nullptr, nullptr, 0);

    // Plain rows: now the sort column carries its shade.
    list->fStripedRows = false;
    // Both flags are cleared because the insertion line and stripes are done with. Invalidate is
    // called so that the next grab shows the list drawn anew.
    list->fMultiLineRows = false;
    list->Invalidate();
    grab = Grab();
    Save(grab, "mclist-plain.png");
    EXPECT_TRUE(CloseTo(grab.pixel(EmptyPartOf(list, 2, 4)), shade));
    EXPECT_TRUE(CloseTo(grab.pixel(EmptyPartOf(list, 2, 2)), ui::ThemeBrushColor(ui::kThemeBrushListViewBackground)));
}

TEST_F(MCListOnScreen, DraggingADividerWidensItsColumnAndUndoNarrowsIt) {
    TScreenMCList* list = ScreenList();
    ASSERT_NE(list, nullptr);
    window_->Open();
    window_->Select(false);
    // The picture is not used; the call is made for its side effect of letting the opened window
    // draw and settle before the mouse events.
    Grab();
    ASSERT_EQ(list->GetColumnWidth(2), 90);
    // The divider right of column 2 (its 4-point spacing around x = 180).
    const cg::Point press{179, 10};
    const cg::Point moves[] = {{190, 12}, {205, 12}, {220, 12}};
    ui::SynthesizeMouseDrag(list->fHIView, press, moves, 0);
    // Column 2 starts at x = 90, so the last move to 220 gives 131. The moves in between leave no
    // trace in the result.
    EXPECT_EQ(list->GetColumnWidth(2), 220 - 90 + 1);
    EXPECT_EQ(list->fLayoutChangeCount, 2);
    // The sizer reached the application as its last command by way of the mouse events alone,
    // which is what makes undo available to the user.
    TCommand* last = app_->GetLastCommand();
    ASSERT_NE(dynamic_cast<TColumnSizer*>(last), nullptr);
    last->UndoIt();
    EXPECT_EQ(list->GetColumnWidth(2), 90);
    EXPECT_EQ(list->fLayoutChangeCount, 1);
}

TEST_F(MCListOnScreen, AListThatCannotBeDrawnShowsWhyInsteadOfItsRows) {
    auto* list = dynamic_cast<TFailingMCList*>(ListOfWindow(5774));
    ASSERT_NE(list, nullptr);
    list->failWith = -50;
    window_->Open();
    window_->Select(false);
    const QImage grab = Grab();
    EXPECT_EQ(list->fDrawingError, -50);
    // Saved before the check for text recognition, so the picture is there even when the rest of
    // the test is skipped.
    const std::string path = Save(grab, "mclist-failed.png");
    if (!HasGermanOcr())
        GTEST_SKIP() << "tesseract with German data is not installed (Debian tesseract-ocr, tesseract-ocr-deu)";
    const std::string text = OutputOf("OMP_THREAD_LIMIT=1 /usr/bin/tesseract '" + path + "' stdout -l deu --psm 6 2>/dev/null");
    RecordProperty("ocr", text);
    // Looks for the digits alone, so a minus sign that is read as some other dash does no harm.
    EXPECT_NE(text.find("50"), std::string::npos) << text;
    EXPECT_NE(text.find("Fehler"), std::string::npos) << text;
}

} // namespace
