// Text grids and lists: rows copied to the system clipboard as text, select
// all, row heights from a view record, the single column following the
// list's width, and cells of no width drawing nothing.
#include <string>
#include <vector>

#include "UCommand.h"
#include "UFailure.h"
#include "UGridView.h"
#include "UMacApp.h"
#include "ui/Clipboard.h"
#include "ui/Events.h"

namespace UTextGridView_test {

namespace {

// Cells named by row and column.
class TNamedGrid : public TTextGridView {
    MA_DECLARE_CLASS(TNamedGrid)
public:
    void GetCellText(GridCell cell, std::string& text) override {
        text = "r" + std::to_string(cell.v) + "c" + std::to_string(cell.h);
    }
};
MA_DEFINE_CLASS(TNamedGrid, TTextGridView)

TextStyle PlainStyle() {
    TextStyle style;
    RGBColor black;
    SetRGB(black, 0, 0, 0);
    SetTextStyle(style, 0, 0, 12, black);
    return style;
}

// Each test may run alone in its process: the event core (and with it the
// application object that fonts and the clipboard need) comes first.
class TextGrids : public testing::Test {
protected:
    void SetUp() override { ui::InitEventCore(); }
};
using TextLists = TextGrids;

template <class T>
T* New() {
    return static_cast<T*>(NewObjectOfClass(&T::ClassRef()));
}

TEST_F(TextGrids, CopyPutsTheSelectedRowsOnTheClipboard) {
    auto* grid = New<TNamedGrid>();
    grid->InitTextGridView(nullptr, VPoint{}, VPoint{200, 300}, kSizeFixed, kSizeFixed, PlainStyle(), false, 0, 0,
                           false, false, 50, 0, 3, 5);
    EXPECT_EQ(grid->GetRowHeight(1), grid->fLineHeight);
    grid->SelectCellRect(1, 2, 3, 2, true, true, false);
    grid->SelectCellRect(1, 4, 3, 4, true, true, false);
    TCommand* copy = grid->DoMenuCommand(104);
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->fChangesClipboard);
    EXPECT_FALSE(copy->fCausesChange);
    // The rows are taken when the command is made.
    grid->SelectNone(false);
    copy->DoIt();
    const auto bytes = ui::GetClipboardBytes("text/plain");
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "r2c1\tr2c2\tr2c3\rr4c1\tr4c2\tr4c3\r");
    copy->Free();
    grid->Free();
}

TEST_F(TextGrids, SelectAllWithoutRowsSelectsNothingYetIsHandled) {
    auto* grid = New<TNamedGrid>();
    grid->InitTextGridView(nullptr, VPoint{}, VPoint{200, 300}, kSizeFixed, kSizeFixed, PlainStyle(), false, 0, 0,
                           false, false, 50, 0, 3, 0);
    TNoChangesCommand* saved = gNoChangesCommand;
    auto* shared = New<TNoChangesCommand>();
    gNoChangesCommand = shared;
    EXPECT_EQ(grid->DoMenuCommand(110), shared);
    EXPECT_FALSE(grid->HasSelection());
    grid->AppendRows(2, 16);
    EXPECT_EQ(grid->DoMenuCommand(110), shared);
    EXPECT_EQ(grid->LastSelectedCell(), (GridCell{2, 3}));
    gNoChangesCommand = saved;
    shared->Free();
    grid->Free();
}

// A view record: the view fields, the grid part (rows, columns, row height
// 0, column width, row gap 2, column gap 0) and a 12-point style.
std::vector<uint8_t> TextGridRecord() {
    std::vector<uint8_t> r(32, 0);
    r[19] = 100; // height
    r[23] = 200; // width
    r[24] = 0xC0 | (kSizeFixed << 3) | kSizeFixed;
    const uint8_t grid[14] = {0, 3, 0, 2, 0, 0, 0, 80, 0, 2, 0, 0, 0, 0};
    r.insert(r.end(), grid, grid + 14);
    const uint8_t style[11] = {0, 0, 0, 12, 0, 0, 0, 0, 0, 0, 0};
    r.insert(r.end(), style, style + 11);
    r.push_back(0);
    return r;
}

TEST_F(TextGrids, ARecordWithoutRowHeightGetsLineHeightPlusGap) {
    const std::vector<uint8_t> record = TextGridRecord();
    auto* grid = New<TNamedGrid>();
    int32_t position = 0;
    grid->InitFromResource(nullptr, nullptr, record.data(), static_cast<int32_t>(record.size()), position);
    EXPECT_EQ(position, static_cast<int32_t>(record.size()));
    ASSERT_GT(grid->fLineHeight, 0);
    EXPECT_EQ(grid->fRowGap, 2);
    for (int16_t row = 1; row <= 3; ++row)
        EXPECT_EQ(grid->GetRowHeight(row), grid->fLineHeight + 2);
    EXPECT_EQ(grid->fColumnCount, 2);
    grid->Free();
    // Cut short inside the style part: a clear failure.
    auto* cut = New<TNamedGrid>();
    position = 0;
    EXPECT_THROW(cut->InitFromResource(nullptr, nullptr, record.data(), static_cast<int32_t>(record.size()) - 8,
                                       position),
                 TMAException);
    cut->Free();
}

TEST_F(TextLists, TheColumnFollowsTheListWidth) {
    auto* list = New<TTextListView>();
    list->InitTextListView(nullptr, VPoint{}, VPoint{100, 120}, kSizeVariable, kSizeFixed, PlainStyle(), false, 0, 0,
                           false, false, 120, 0, 4);
    list->Resize(300, 100, false);
    EXPECT_EQ(list->GetItemWidth(), 300);
    VPoint size;
    list->GetContentSize(size);
    EXPECT_EQ(size.h, 300);
    list->SelectItem(3, false, true, false);
    EXPECT_TRUE(list->IsItemSelected(3));
    list->SelectItem(0, false, true, false);
    EXPECT_FALSE(list->HasSelection());
    list->AppendItems(2);
    EXPECT_EQ(list->fRowCount, 6);
    EXPECT_EQ(list->GetItemHeight(6), list->fLineHeight);
    list->Free();
}

TEST_F(TextGrids, ACellOfNoWidthDrawsNothing) {
    auto* grid = New<TNamedGrid>();
    grid->InitTextGridView(nullptr, VPoint{}, VPoint{40, 200}, kSizeFixed, kSizeFixed, PlainStyle(), false, 0, 0,
                           false, false, 60, 0, 2, 1);
    grid->SetColumnWidth(1, 1, 0);
    cg::Bitmap bitmap(120, 30);
    {
        cg::Context context(bitmap);
        grid->DrawCell(&context, CGRect{{0, 0}, {60, 20}}, GridCell{1, 1});
    }
    int inked = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 120; ++x)
            inked += bitmap.PixelAt(x, y) != 0;
    EXPECT_EQ(inked, 0);
    {
        cg::Context context(bitmap);
        grid->DrawCell(&context, CGRect{{0, 0}, {60, 20}}, GridCell{1, 2});
    }
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 120; ++x)
            inked += bitmap.PixelAt(x, y) != 0;
    EXPECT_GT(inked, 0) << "a cell with width draws its text";
    grid->Free();
}

} // namespace

}  // namespace UTextGridView_test
