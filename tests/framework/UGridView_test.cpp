// Grid views without a window: point identification, cell shapes, the
// selection rules and mouse selection driven step by step as the tracking
// loop drives a command (press, moves, release, then DoIt).
#include <string>
#include <vector>

#include "UGridView.h"

namespace UGridView_test {

namespace {

struct GridSpec {
    int16_t rows = 5, columns = 5, rowHeight = 16, columnWidth = 20, rowGap = 0, columnGap = 0;
    bool single = false;
};

TGridView* MakeGrid(const GridSpec& spec) {
    auto* grid = static_cast<TGridView*>(NewObjectOfClass(&TGridView::ClassRef()));
    grid->InitGridView(nullptr, VPoint{0, 0}, VPoint{400, 400}, kSizeFixed, kSizeFixed, spec.rows, spec.columns,
                       spec.rowHeight, spec.columnWidth, spec.rowGap, spec.columnGap, false, false, spec.single);
    return grid;
}

// The selected cells, row by row.
std::vector<std::pair<int, int>> Cells(const cg::Shape& cells, TGridView* grid) {
    std::vector<std::pair<int, int>> out;
    for (int16_t r = 1; r <= grid->fRowCount + 1; ++r)
        for (int16_t c = 1; c <= grid->fColumnCount + 1; ++c)
            if (cells.ContainsPoint(cg::Point{c + 0.5f, r + 0.5f}))
                out.emplace_back(r, c);
    return out;
}

struct IdentifyCase {
    const char* name;
    int16_t rowGap, columnGap;
    VPoint point;
    int16_t part, row, column;
};

class GridIdentify : public testing::TestWithParam<IdentifyCase> {};

TEST_P(GridIdentify, ReportsPartAndCell) {
    const IdentifyCase& c = GetParam();
    TGridView* grid = MakeGrid({3, 4, 16, 20, c.rowGap, c.columnGap});
    int16_t row = -1;
    int16_t column = -1;
    EXPECT_EQ(grid->IdentifyPoint(c.point, row, column), c.part);
    EXPECT_EQ(row, c.row);
    EXPECT_EQ(column, c.column);
    grid->Free();
}

// Column 2 spans 20 ... 40, row 2 spans 16 ... 32; a gap of 4 takes two
// pixels on each side of every cell. A gap of 3 is stored as 4.
INSTANTIATE_TEST_SUITE_P(
    Cases, GridIdentify,
    testing::Values(IdentifyCase{"LastTwoPixelsOfColumn2", 0, 4, {20, 38}, 3, 2, 3},
                    IdentifyCase{"LastPixelOfColumn2", 0, 4, {20, 39}, 3, 2, 3},
                    IdentifyCase{"InsideColumn2", 0, 4, {20, 37}, 1, 2, 2},
                    IdentifyCase{"FirstTwoPixelsOfColumn2", 0, 4, {20, 21}, 3, 2, 2},
                    IdentifyCase{"OddGapIsEven", 0, 3, {20, 38}, 3, 2, 3},
                    IdentifyCase{"BothGaps", 4, 4, {30, 38}, 4, 3, 3},
                    IdentifyCase{"RowGapOnly", 4, 0, {17, 25}, 2, 2, 2},
                    IdentifyCase{"NoGaps", 0, 0, {31, 39}, 1, 2, 2},
                    IdentifyCase{"OutsideTheGrid", 0, 0, {49, 20}, 0, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Grids, CellRegionToShapeCoversExactlyTheCells) {
    TGridView* grid = MakeGrid({6, 5, 16, 20, 0, 0});
    grid->SetColumnWidth(2, 1, 35);
    grid->SetRowHeight(4, 2, 9);
    // An L, a wide band with a hole and a tall column pair.
    const std::vector<std::vector<GridCell>> regions = {
        {{1, 1}, {2, 1}, {3, 1}, {3, 2}, {3, 3}},
        {{2, 1}, {2, 2}, {2, 4}, {2, 5}, {3, 1}, {3, 2}, {3, 3}, {3, 4}, {3, 5}},
        {{1, 2}, {2, 2}, {3, 2}, {4, 2}, {5, 2}, {2, 3}, {5, 3}},
        {{2, 2}, {2, 3}, {3, 2}, {3, 3}},
    };
    for (const auto& cells : regions) {
        cg::Shape region;
        cg::Shape expected;
        for (GridCell cell : cells) {
            region = region.Union(CellShape(cell));
            expected = expected.Union(cg::Shape(grid->GetCellCGRect(cell)));
        }
        EXPECT_TRUE(grid->CellRegionToShape(region, false) == expected) << cells.size() << " cells";
    }
    EXPECT_TRUE(grid->CellRegionToShape(cg::Shape(), false).IsEmpty());
    grid->Free();
}

TEST(Grids, GeometryFollowsRowsAndColumns) {
    TGridView* grid = MakeGrid({4, 3, 16, 20, 0, 0});
    grid->SetColumnWidth(2, 1, 50);
    EXPECT_EQ(grid->GetCellRect({2, 3}), (VRect{16, 70, 32, 90}));
    EXPECT_EQ(grid->GetCellRect({5, 1}), VRect{});
    EXPECT_EQ(grid->GetColumnsRect(2, 2), (VRect{0, 20, 64, 90}));
    EXPECT_EQ(grid->GetColumnsRect(2, 3), VRect{});
    VPoint size;
    grid->GetContentSize(size);
    EXPECT_EQ(size, (VPoint{64, 90}));
    EXPECT_EQ(grid->PointToCell({64, 10}), (GridCell{4, 1}));
    EXPECT_EQ(grid->PointToCell({65, 10}), GridCell{});
    EXPECT_EQ(grid->PointToCellPinned({65, 95}), (GridCell{4, 3}));
    grid->InsertRows(2, 2, 30);
    EXPECT_EQ(grid->fRowCount, 6);
    EXPECT_EQ(grid->GetRowsRect(4, 1), (VRect{76, 0, 92, 90}));
    grid->DeleteRows(5, 3); // past the end: ignored
    EXPECT_EQ(grid->fRowCount, 6);
    grid->Free();
}

TEST(Grids, SelectionIsClippedToTheGridAndKeptOverDeletes) {
    TGridView* grid = MakeGrid({5, 5});
    grid->SelectCellRect(4, 4, 9, 9, false, true, false);
    EXPECT_EQ(Cells(grid->fSelection, grid), (std::vector<std::pair<int, int>>{{4, 4}, {4, 5}, {5, 4}, {5, 5}}));
    grid->SelectCell({2, 2}, true, true, false);
    EXPECT_FALSE(grid->IsSelectionRectangular());
    EXPECT_EQ(grid->FirstSelectedCell(), (GridCell{2, 2}));
    EXPECT_EQ(grid->LastSelectedCell(), (GridCell{5, 5}));
    grid->SelectCell({5, 5}, false, false, false);
    EXPECT_EQ(grid->LastSelectedCell(), (GridCell{5, 4}));
    grid->DeleteRows(3, 3);
    EXPECT_TRUE(grid->IsCellSelected({5, 4}));
    EXPECT_EQ(grid->fRowCount, 2);
    grid->SelectNone(false);
    EXPECT_FALSE(grid->HasSelection());
    EXPECT_EQ(grid->FirstSelectedCell(), GridCell{});
    grid->Free();
}

// Mouse selection: the command sees the press, the moves and the release
// as the tracking loop passes them, then is performed.
enum class Kind { kCell, kRC, kRow };

struct SelectCase {
    const char* name;
    Kind kind;
    bool single;
    std::vector<GridCell> before; // selected cells before the press
    bool shift, command;
    std::vector<GridCell> path; // press, moves, release (cells; row 9 means below the grid)
    std::vector<std::pair<int, int>> after;
};

class GridMouseSelection : public testing::TestWithParam<SelectCase> {};

VPoint CentreOf(GridCell cell) { return VPoint{(cell.v - 1) * 16 + 8, (cell.h - 1) * 20 + 10}; }

TEST_P(GridMouseSelection, EndsWithTheseCells) {
    const SelectCase& c = GetParam();
    TGridView* grid = MakeGrid({5, 5, 16, 20, 0, 0, c.single});
    for (GridCell cell : c.before)
        grid->SelectCell(cell, true, true, false);
    TCellSelectCommand* command = nullptr;
    if (c.kind == Kind::kRow) {
        auto* rows = static_cast<TRowSelectCommand*>(NewObjectOfClass(&TRowSelectCommand::ClassRef()));
        rows->InitRowSelectCommand(grid, c.shift, c.command, false);
        command = rows;
    } else {
        command = static_cast<TCellSelectCommand*>(NewObjectOfClass(
            c.kind == Kind::kRC ? &TRCSelectCommand::ClassRef() : &TCellSelectCommand::ClassRef()));
        command->InitCellSelectCommand(grid, c.shift, c.command, false);
    }
    const VPoint start = CentreOf(c.path.front());
    VPoint previous = start;
    for (size_t i = 0; i < c.path.size(); ++i) {
        const int16_t phase = i == 0 ? 0 : (i + 1 == c.path.size() ? 2 : 1);
        const VPoint next = CentreOf(c.path[i]);
        command->TrackMouse(phase, start, previous, next, true);
        previous = next;
    }
    EXPECT_EQ(Cells(grid->fSelection, grid).size(), c.before.size()) << "selection changed while tracking";
    command->DoIt();
    EXPECT_EQ(Cells(grid->fSelection, grid), c.after);
    EXPECT_TRUE(grid->fSelection == grid->fHighlight);
    command->Free();
    grid->Free();
}

using CellList = std::vector<std::pair<int, int>>;

CellList RowsOf(int first, int last, int columns) {
    CellList out;
    for (int r = first; r <= last; ++r)
        for (int c = 1; c <= columns; ++c)
            out.emplace_back(r, c);
    return out;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GridMouseSelection,
    testing::Values(
        SelectCase{"ClickReplaces", Kind::kCell, false, {{1, 1}}, false, false, {{2, 2}, {2, 2}}, {{2, 2}}},
        SelectCase{"DragKeepsTheLastCell", Kind::kCell, false, {}, false, false, {{1, 1}, {2, 2}, {3, 3}}, {{3, 3}}},
        SelectCase{"ShiftBelowRightExtendsFromTopLeft",
                   Kind::kCell,
                   false,
                   {{2, 2}, {2, 3}, {3, 2}, {3, 3}},
                   true,
                   false,
                   {{4, 4}, {4, 4}},
                   {{2, 2}, {2, 3}, {2, 4}, {3, 2}, {3, 3}, {3, 4}, {4, 2}, {4, 3}, {4, 4}}},
        SelectCase{"ShiftAboveLeftExtendsFromBottomRight",
                   Kind::kCell,
                   false,
                   {{2, 2}, {2, 3}, {3, 2}, {3, 3}},
                   true,
                   false,
                   {{1, 1}, {1, 1}},
                   {{1, 1}, {1, 2}, {1, 3}, {2, 1}, {2, 2}, {2, 3}, {3, 1}, {3, 2}, {3, 3}}},
        SelectCase{"CommandDragFromSelectedRemoves",
                   Kind::kCell,
                   false,
                   {{1, 1}, {1, 2}, {1, 3}, {2, 1}},
                   false,
                   true,
                   {{1, 1}, {1, 2}, {1, 4}, {1, 4}},
                   {{1, 3}, {2, 1}}},
        SelectCase{"CommandDragFromUnselectedAdds",
                   Kind::kCell,
                   false,
                   {{1, 2}, {3, 3}},
                   false,
                   true,
                   {{1, 1}, {1, 2}, {1, 3}, {1, 3}},
                   {{1, 1}, {1, 2}, {1, 3}, {3, 3}}},
        SelectCase{"CommandDragMovingBackKeepsChanges",
                   Kind::kCell,
                   false,
                   {},
                   false,
                   true,
                   {{2, 1}, {2, 2}, {2, 3}, {2, 2}, {2, 1}},
                   {{2, 1}, {2, 2}, {2, 3}}},
        SelectCase{"RCCommandDragTogglesEachCell",
                   Kind::kRC,
                   false,
                   {{1, 2}},
                   false,
                   true,
                   {{1, 1}, {1, 2}, {1, 3}, {1, 3}},
                   {{1, 1}, {1, 3}}},
        SelectCase{"SingleSelectionEndsWithOneCell",
                   Kind::kRC,
                   true,
                   {{4, 4}},
                   true,
                   false,
                   {{1, 1}, {2, 2}, {3, 2}, {3, 2}},
                   {{3, 2}}},
        SelectCase{"ShiftRowDragSelectsRows2To4", Kind::kRow, false, {}, true, false, {{2, 3}, {3, 1}, {4, 5}, {4, 5}},
                   RowsOf(2, 4, 5)},
        SelectCase{"RowDragWithoutShiftSelectsTheLastRow",
                   Kind::kRow,
                   false,
                   {},
                   false,
                   false,
                   {{2, 3}, {3, 1}, {4, 5}, {4, 5}},
                   RowsOf(4, 4, 5)},
        SelectCase{"ReleaseBelowTheLastRowKeepsTheLastValidCell",
                   Kind::kCell,
                   false,
                   {},
                   false,
                   false,
                   {{4, 2}, {5, 2}, {9, 2}},
                   {{5, 2}}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

}  // namespace UGridView_test
