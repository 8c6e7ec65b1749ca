/*
 * Implements a grid view whose row heights and column widths are stored as runs of equal sizes,
 * together with its selection commands, text grids, one-column lists and row copying. TRunArray
 * translates between item numbers, counted from 1, and coordinates; TGridView builds on that for
 * hit testing, drawing and redrawing. Sets of cells are shapes in which each cell is a unit
 * square, with the column as x and the row as y. A mouse press creates a command that changes
 * fHighlight while tracking and commits it to fSelection in DoIt. Changes to rows and columns must
 * keep the grid's counts and the run arrays in step.
 */
#include "UGridView.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "UFailure.h"
#include "UMacApp.h"
#include "ui/Theme.h"

MA_DEFINE_CLASS(TRunArray, TMAObject)

namespace {

constexpr int32_t kOutOfMemoryUGridView = -108;
constexpr int32_t kParamErr = -50;

} // namespace

// ---- TRunArray

TRunArray* NewRunArray() {
    auto* array = static_cast<TRunArray*>(NewObjectOfClass(&TRunArray::ClassRef()));
    FailNil(array);
    // A failed initialization leaves an object nobody else knows of, so it is freed here before
    // the failure travels on. Free copes with a handle that was never made.
    try {
        array->InitRunArray();
    } catch (...) {
        array->Free();
        throw;
    }
    return array;
}

void TRunArray::InitRunArray() {
    Initialize();
    fItemCount = 0;
    fTotalLength = 0;
    fRunCount = 0;
    fRuns = mm::NewHandle(0);
    if (!fRuns)
        Failure(kOutOfMemoryUGridView, 0);
    ResetCache();
}

void TRunArray::Free() {
    if (fRuns) {
        mm::DisposeHandle(fRuns);
        fRuns = nullptr;
    }
    TMAObject::Free();
}

// The pointer leads into a block that may move when it is resized. Fetch it again after
// InsertRunsAt or RemoveRunAt instead of keeping it.
RunArrayRun* TRunArray::Runs() const { return fRuns ? reinterpret_cast<RunArrayRun*>(*fRuns) : nullptr; }

RunArrayRun TRunArray::RunAt(int16_t index) const {
    if (index < 0 || index >= fRunCount)
        return {};
    return Runs()[index];
}

// Item 0 never exists, so it marks the cache as unused: the distance from it to any item equals
// the item number, and FindRun then starts at the first run without reading the other cached
// values.
void TRunArray::ResetCache() {
    fCachedItem = 0;
    fCachedRun = 0;
    fCachedStart = 0;
    fCachedPosition = 1;
}

// Touches only the runs; the caller updates fItemCount and fTotalLength. The source must not point
// into fRuns, because growing may move the block and the entries are shifted before the copy.
void TRunArray::InsertRunsAt(int16_t index, const RunArrayRun* runs, int16_t count) {
    const auto entry = static_cast<int32_t>(sizeof(RunArrayRun));
    const int32_t newSize = (fRunCount + count) * entry;
    mm::SetHandleSize(fRuns, newSize);
    // The new size is checked before any entry moves, so a failed growth leaves the list of runs
    // as it was.
    if (mm::GetHandleSize(fRuns) != newSize)
        Failure(kOutOfMemoryUGridView, 0);
    RunArrayRun* all = Runs();
    std::memmove(all + index + count, all + index, static_cast<size_t>(fRunCount - index) * sizeof(RunArrayRun));
    std::memcpy(all + index, runs, static_cast<size_t>(count) * sizeof(RunArrayRun));
    fRunCount = static_cast<int16_t>(fRunCount + count);
}

void TRunArray::RemoveRunAt(int16_t index) {
    RunArrayRun* all = Runs();
    // The later entries close the gap before the block shrinks; the other way round, the last
    // entry would be cut off.
    std::memmove(all + index, all + index + 1, static_cast<size_t>(fRunCount - index - 1) * sizeof(RunArrayRun));
    fRunCount = static_cast<int16_t>(fRunCount - 1);
    // Shrinking cannot fail; the block keeps its leading entries.
    mm::SetHandleSize(fRuns, fRunCount * static_cast<int32_t>(sizeof(RunArrayRun)));
}

// Gives the run's index from 0, the coordinate where that run starts, and the item's position in
// it from 1. With runs of 3 items of 10 and 2 items of 20, item 4 is in run 1, which starts at 30,
// at position 1. An item out of range sets all three to 0.
bool TRunArray::FindRun(int16_t item, int16_t& run, int32_t& start, int16_t& position) {
    if (fRunCount == 0 || item < 1 || item > fItemCount) {
        run = 0;
        start = 0;
        position = 0;
        fCachedItem = 0;
        return false;
    }
    if (item == fCachedItem) {
        run = fCachedRun;
        start = fCachedStart;
        position = fCachedPosition;
        return true;
    }
    const RunArrayRun* runs = Runs();
    // The search starts from whichever is likely to be nearest: the first run, the last run or the
    // run found last time. Neighbouring lookups, as in drawing, thus take few steps.
    const int32_t distance = std::abs(item - fCachedItem);
    int32_t index = 0;
    int32_t coordinate = 0;
    int32_t before = 0;
    if (distance >= item || runs[0].count >= item) {
        // from the first run
    } else if (fItemCount - item + 1 < distance) {
        index = fRunCount - 1;
        // The last run's start is worked out backwards from the totals, so both totals must agree
        // with the runs.
        coordinate = fTotalLength - runs[index].count * runs[index].size;
        before = fItemCount - runs[index].count;
    } else {
        index = fCachedRun;
        coordinate = fCachedStart;
        // The cached item's number less its position in the run gives the number of items in front
        // of that run.
        before = fCachedItem - fCachedPosition;
    }
    // Invariant of both loops: before counts the items in front of runs[index], and coordinate is
    // their total length. This loop walks forward, the next one back, until the item lies within
    // the run.
    while (runs[index].count + before < item) {
        coordinate += runs[index].count * runs[index].size;
        before += runs[index].count;
        ++index;
    }
    while (before >= item) {
        --index;
        coordinate -= runs[index].count * runs[index].size;
        before -= runs[index].count;
    }
    run = static_cast<int16_t>(index);
    start = coordinate;
    position = static_cast<int16_t>(item - before);
    // Remembered until the runs change; InsertItems and DeleteItems reset the cache for that
    // reason.
    fCachedItem = item;
    fCachedRun = run;
    fCachedStart = start;
    fCachedPosition = position;
    return true;
}

// Answers 0 for a coordinate outside the array. The total length itself is still accepted and
// belongs to the last item.
int16_t TRunArray::ItemAtCoordinate(int32_t coordinate) {
    if (coordinate < 0 || coordinate > fTotalLength || fRunCount == 0)
        return 0;
    const RunArrayRun* runs = Runs();
    if (fRunCount == 1) {
        const int32_t size = runs[0].size;
        // Items without a size cover no coordinate, and the division below needs a size above 0.
        if (size <= 0)
            return 0;
        // With a single run, a boundary belongs to the item that ends there: at size 10,
        // coordinate 10 gives item 1 and 11 gives item 2.
        const int32_t item = (coordinate - 1) / size + 1;
        return static_cast<int16_t>(item < fItemCount ? item : fItemCount);
    }
    if (coordinate == 0)
        return 1;
    // Here a coordinate on a boundary belongs to the item that starts there.
    int32_t rest = coordinate + 1;
    int32_t items = 0;
    for (int16_t i = 0; i < fRunCount; ++i) {
        // Once rest is 0 or less, the coordinate lies in this run, and dividing rest by the size
        // counts back from the run's last item. For 3 items of 10 and coordinate 10, rest is 11 -
        // 30 = -19, and 3 + (-1) gives item 2.
        rest -= runs[i].count * runs[i].size;
        items += runs[i].count;
        if (rest <= 0)
            return static_cast<int16_t>(runs[i].size != 0 ? items + rest / runs[i].size : items);
    }
    return fItemCount;
}

// With a single run the item number is not checked at all, so callers such as GetColumnWidth test
// the range first.
int16_t TRunArray::ItemSize(int16_t item) {
    if (fRunCount == 1)
        return Runs()[0].size;
    int16_t run = 0;
    int32_t start = 0;
    int16_t position = 0;
    if (!FindRun(item, run, start, position))
        return 0;
    return Runs()[run].size;
}

// Subtracts the start of the first item from the end of the last. With 3 items of 10 and 2 of 20,
// items 3 to 4 end at 50 and start at 20, which gives 30. A count of 0 from item 1 gives 0, which
// callers use for the space in front of the first item.
int32_t TRunArray::SumOfItems(int16_t first, int16_t count) {
    if (fRunCount == 1)
        return count * Runs()[0].size;
    int16_t run = 0;
    int32_t start = 0;
    int16_t position = 0;
    if (!FindRun(static_cast<int16_t>(first + count - 1), run, start, position))
        return 0;
    const int32_t end = start + position * Runs()[run].size;
    if (first == 1)
        return end;
    if (!FindRun(first, run, start, position))
        return 0;
    return end - (start + (position - 1) * Runs()[run].size);
}

// Neighbouring runs of equal size are joined where possible, so the cases below go from extending
// an existing run to adding one and finally to splitting one. The totals change last, after the
// steps that can fail.
void TRunArray::InsertItems(int16_t before, int16_t count, int16_t size) {
    if (count < 1)
        return;
    // The counts are 16-bit: a larger array would wrap and lose its items.
    if (fItemCount + count > kMaxItems)
        Failure(kParamErr, 0);
    // Any number past the last item means the end, which also covers the first insertion into an
    // empty array.
    const bool appending = before > fItemCount;
    int16_t run = 0;
    int32_t start = 0;
    int16_t position = 0;
    const bool found = !appending && FindRun(before, run, start, position);
    RunArrayRun* runs = Runs();
    if (appending && fRunCount > 0 && runs[fRunCount - 1].size == size) {
        runs[fRunCount - 1].count = static_cast<int16_t>(runs[fRunCount - 1].count + count);
    } else if (found && runs[run].size == size) {
        runs[run].count = static_cast<int16_t>(runs[run].count + count);
    } else if (found && position == 1 && run > 0 && runs[run - 1].size == size) {
        // The new items fall on the border between two runs and match the one on the left, so that
        // run grows.
        runs[run - 1].count = static_cast<int16_t>(runs[run - 1].count + count);
    } else if (appending || !found || position == 1) {
        const RunArrayRun added{count, size};
        // Goes in front of the run found, or at the end. An item number below 1 finds nothing and
        // leaves run at 0, so the new run becomes the first.
        InsertRunsAt(appending ? fRunCount : run, &added, 1);
    } else {
        // The items fall inside a run of another size and split it. Inserting 2 of size 20 before
        // item 3 of a run of 5 tens leaves 2 tens, 2 twenties and 5 - 3 + 1 = 3 tens. The old run
        // is copied first because the block may move.
        const RunArrayRun old = runs[run];
        const RunArrayRun tail[2] = {{count, size}, {static_cast<int16_t>(old.count - position + 1), old.size}};
        InsertRunsAt(static_cast<int16_t>(run + 1), tail, 2);
        // The front part is shortened only after the tail is in place, so a failed growth loses no
        // items.
        Runs()[run].count = static_cast<int16_t>(position - 1);
    }
    ResetCache();
    fItemCount = static_cast<int16_t>(fItemCount + count);
    fTotalLength += count * size;
}

void TRunArray::DeleteItems(int16_t first, int16_t count) {
    // Deleting past the last item would walk beyond the runs.
    if (first < 1 || count < 1 || first + count - 1 > fItemCount)
        return;
    int16_t run = 0;
    int32_t start = 0;
    int16_t position = 0;
    if (!FindRun(first, run, start, position))
        return;
    // Removes one item per pass. Between passes, run and position name the next item to go, which
    // the range check above guarantees to exist.
    for (int32_t i = 0; i < count; ++i) {
        RunArrayRun* runs = Runs();
        fTotalLength -= runs[run].size;
        runs[run].count = static_cast<int16_t>(runs[run].count - 1);
        // The following item has slid into the same position of the same run, so nothing needs to
        // move.
        if (runs[run].count >= position)
            continue;
        // The item was the last of its run, but earlier ones remain; the next to go is the first
        // of the following run.
        if (runs[run].count > 0) {
            ++run;
            position = 1;
            continue;
        }
        // The run is used up. Removing it brings the following run to the same index.
        RemoveRunAt(run);
        runs = Runs();
        position = 1;
        // The removal can bring two runs of equal size together. Between 2 tens and 3 tens,
        // deleting a single twenty leaves one run of 5 tens, and deletion goes on at position 3,
        // right after the left part.
        if (run > 0 && run < fRunCount && runs[run - 1].size == runs[run].size) {
            const int16_t leftCount = runs[run - 1].count;
            runs[run - 1].count = static_cast<int16_t>(leftCount + runs[run].count);
            RemoveRunAt(run);
            --run;
            position = static_cast<int16_t>(leftCount + 1);
        }
    }
    fItemCount = static_cast<int16_t>(fItemCount - count);
    ResetCache();
}

// ---- cells and shapes

MA_DEFINE_CLASS(TGridView, TView)
MA_DEFINE_CLASS(TCellSelectCommand, TCommand)
MA_DEFINE_CLASS(TRCSelectCommand, TCellSelectCommand)
MA_DEFINE_CLASS(TRowSelectCommand, TRCSelectCommand)
MA_DEFINE_CLASS(TTextGridView, TGridView)
MA_DEFINE_CLASS(TTextListView, TTextGridView)
MA_DEFINE_CLASS(TTextGridViewRowTextCopyCommand, TCommand)

cg::Shape CellRectShape(GridCell topLeft, GridCell bottomRight) {
    // Corners are inclusive. Rows 2 to 3 and columns 1 to 4 give x 1, y 2, width 4 and height 2.
    // Reversed corners give an empty shape, which is what AllCells gets for a grid without rows or
    // columns.
    if (bottomRight.v < topLeft.v || bottomRight.h < topLeft.h)
        return cg::Shape();
    return cg::Shape(cg::Rect{{static_cast<float>(topLeft.h), static_cast<float>(topLeft.v)},
                              {static_cast<float>(bottomRight.h - topLeft.h + 1),
                               static_cast<float>(bottomRight.v - topLeft.v + 1)}});
}

cg::Shape CellShape(GridCell cell) { return CellRectShape(cell, cell); }

namespace {

// The inclusive cell corners of a cell shape's bounds.
struct CellBounds {
    // The defaults put the last cell before the first, so loops over the bounds of an empty shape
    // do not run.
    int16_t top = 0, left = 0, bottom = -1, right = -1;
};

CellBounds BoundsOfCells(const cg::Shape& cells) {
    if (cells.IsEmpty())
        return {};
    const cg::Rect r = cells.Bounds();
    return CellBounds{static_cast<int16_t>(r.origin.y), static_cast<int16_t>(r.origin.x),
                      static_cast<int16_t>(r.origin.y + r.size.height - 1),
                      static_cast<int16_t>(r.origin.x + r.size.width - 1)};
}

// Tests the middle of the unit square, so the answer does not depend on how the shape treats
// points on its edges.
bool ShapeHasCell(const cg::Shape& cells, int32_t row, int32_t column) {
    return cells.ContainsPoint(cg::Point{static_cast<float>(column) + 0.5f, static_cast<float>(row) + 0.5f});
}

// Where the items first ... first + count - 1 start and end; false when
// they are not all there.
bool ItemSpan(TRunArray* sizes, int16_t itemCount, int16_t first, int16_t count, int32_t& start, int32_t& end) {
    if (first < 1 || count < 1 || first + count - 1 > itemCount)
        return false;
    start = sizes->SumOfItems(1, static_cast<int16_t>(first - 1));
    end = start + sizes->SumOfItems(first, count);
    return true;
}

// Rounds an odd gap up, 3 to 4, because half of the gap is taken off on either side of a cell.
int16_t EvenGap(int16_t gap) { return static_cast<int16_t>(gap + (gap & 1)); }

} // namespace

// ---- TGridView

void TGridView::MakeGrid(int16_t rows, int16_t columns, int16_t rowHeight, int16_t columnWidth, int16_t rowGap,
                         int16_t columnGap, bool rowSeparators, bool columnSeparators, bool singleSelection) {
    // The counts start at 0 because the insertions at the end add to them. The array pointers are
    // cleared first so that Free, after a failed allocation, finds either a real array or null.
    fRowCount = 0;
    fColumnCount = 0;
    fColumnWidths = nullptr;
    fRowHeights = nullptr;
    fSelection = cg::Shape();
    fHighlight = cg::Shape();
    fScratch = cg::Shape();
    try {
        fColumnWidths = NewRunArray();
        fRowHeights = NewRunArray();
    } catch (...) {
        Free();
        throw;
    }
    fDrawRowSeparators = rowSeparators;
    fDrawColumnSeparators = columnSeparators;
    fRowGap = EvenGap(rowGap);
    fColumnGap = EvenGap(columnGap);
    fSingleSelection = singleSelection;
    if (columns > 0)
        InsertColumns(1, columns, columnWidth);
    if (rows > 0)
        InsertRows(1, rows, rowHeight);
}

void TGridView::InitGridView(TView* superview, VPoint location, VPoint size, int16_t hDeterminer, int16_t vDeterminer,
                             int16_t rows, int16_t columns, int16_t rowHeight, int16_t columnWidth, int16_t rowGap,
                             int16_t columnGap, bool rowSeparators, bool columnSeparators, bool singleSelection) {
    // The view itself must be ready first, since inserting rows and columns adjusts its size and
    // invalidates parts of it.
    InitView(superview ? superview->fDocument : nullptr, superview, location, size, hDeterminer, vDeterminer);
    MakeGrid(rows, columns, rowHeight, columnWidth, rowGap, columnGap, rowSeparators, columnSeparators,
             singleSelection);
}

void TGridView::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                                 int32_t& position) {
    // The base class consumes its part of the record and moves position on; the grid's part begins
    // where it stopped.
    TView::InitFromResource(document, superview, record, length, position);
    if (length - position < kGridRecordLength)
        Failure(-192, 0);
    const uint8_t* p = record + position;
    auto be16 = [p](int at) { return static_cast<int16_t>((p[at] << 8) | p[at + 1]); };
    const uint8_t flags = p[12];
    position += kGridRecordLength;
    // Six big-endian 16-bit numbers come first: rows, columns, row height, column width, row gap
    // and column gap. The flag byte at offset 12 holds row separators in 0x80, column separators
    // in 0x40 and single selection in 0x20.
    MakeGrid(be16(0), be16(2), be16(4), be16(6), be16(8), be16(10), flags & 0x80, flags & 0x40, flags & 0x20);
}

void TGridView::Free() {
    FreeIfPresent(fColumnWidths);
    fColumnWidths = nullptr;
    FreeIfPresent(fRowHeights);
    fRowHeights = nullptr;
    TView::Free();
}

cg::Shape TGridView::AllCells() const { return CellRectShape({1, 1}, {fRowCount, fColumnCount}); }

bool TGridView::IsValidCell(GridCell cell) {
    return cell.v >= 1 && cell.v <= fRowCount && cell.h >= 1 && cell.h <= fColumnCount;
}

// Asks for the cell in column 1, so a grid without columns has no valid rows either.
bool TGridView::IsValidRow(int16_t row) { return IsValidCell({row, 1}); }

int16_t TGridView::GetColumnWidth(int16_t column) {
    return column >= 1 && column <= fColumnCount ? fColumnWidths->ItemSize(column) : int16_t{0};
}

int16_t TGridView::GetRowHeight(int16_t row) {
    return row >= 1 && row <= fRowCount ? fRowHeights->ItemSize(row) : int16_t{0};
}

// The rectangle includes the cell's share of the gaps. With rows of 20 and columns of 50, row 2
// and column 3 give top 20, left 100, bottom 40 and right 150. An invalid cell gives an empty
// rectangle.
VRect TGridView::GetCellRect(GridCell cell) {
    if (!IsValidCell(cell))
        return {};
    VRect r;
    r.left = fColumnWidths->SumOfItems(1, static_cast<int16_t>(cell.h - 1));
    r.right = r.left + fColumnWidths->ItemSize(cell.h);
    r.top = fRowHeights->SumOfItems(1, static_cast<int16_t>(cell.v - 1));
    r.bottom = r.top + fRowHeights->ItemSize(cell.v);
    return r;
}

CGRect TGridView::GetCellCGRect(GridCell cell) { return VRectToCGRect(GetCellRect(cell)); }

// Covers the full height of the grid. If even one of the columns asked for does not exist, the
// result is empty instead of being cut short.
VRect TGridView::GetColumnsRect(int16_t first, int16_t count) {
    int32_t left = 0;
    int32_t right = 0;
    if (!ItemSpan(fColumnWidths, fColumnCount, first, count, left, right))
        return {};
    return VRect{0, left, fRowHeights->fTotalLength, right};
}

CGRect TGridView::GetColumnsCGRect(int16_t first, int16_t count) { return VRectToCGRect(GetColumnsRect(first, count)); }

VRect TGridView::GetRowsRect(int16_t first, int16_t count) {
    int32_t top = 0;
    int32_t bottom = 0;
    if (!ItemSpan(fRowHeights, fRowCount, first, count, top, bottom))
        return {};
    return VRect{top, 0, bottom, fColumnWidths->fTotalLength};
}

CGRect TGridView::GetRowsCGRect(int16_t first, int16_t count) { return VRectToCGRect(GetRowsRect(first, count)); }

void TGridView::GetContentSize(VPoint& size) { size = VPoint{fRowHeights->fTotalLength, fColumnWidths->fTotalLength}; }

void TGridView::GetPrintExtent(VRect& extent) {
    extent = VRect{0, 0, fRowHeights->fTotalLength, fColumnWidths->fTotalLength};
}

// A miss in either direction gives the empty cell, so callers need to test only the row for 0.
GridCell TGridView::PointToCell(VPoint point) {
    const int16_t row = fRowHeights->ItemAtCoordinate(point.v);
    const int16_t column = fColumnWidths->ItemAtCoordinate(point.h);
    if (row == 0 || column == 0)
        return {};
    return {row, column};
}

// Whichever half finds no item is replaced by the last row or column, so in a grid with cells the
// result is always a usable cell.
GridCell TGridView::PointToCellPinned(VPoint point) {
    GridCell cell{fRowHeights->ItemAtCoordinate(point.v), fColumnWidths->ItemAtCoordinate(point.h)};
    if (cell.v == 0)
        cell.v = fRowCount;
    if (cell.h == 0)
        cell.h = fColumnCount;
    return cell;
}

// Tells the inside of a cell from the gaps around it. The cell is first narrowed by half a gap on
// each side, and whatever lies outside that belongs to a gap.
int16_t TGridView::IdentifyPoint(VPoint point, int16_t& row, int16_t& column) {
    const GridCell cell = PointToCell(point);
    row = cell.v;
    column = cell.h;
    if (cell.v == 0)
        return kGridNoPart;
    VRect inner = GetCellRect(cell);
    inner.left += fColumnGap / 2;
    inner.right -= fColumnGap / 2;
    inner.top += fRowGap / 2;
    inner.bottom -= fRowGap / 2;
    int16_t part = kGridCellPart;
    if (fColumnGap > 0) {
        if (point.h < inner.left) {
            part = kGridColumnGapPart;
        } else if (point.h >= inner.right) {
            part = kGridColumnGapPart;
            // A gap is named after the column behind it. With columns of 50 and a gap of 4, both
            // 49 and 51 report column 2; the strip behind the last column reports the column count
            // plus 1.
            ++column;
        }
    }
    if (fRowGap > 0) {
        if (point.v < inner.top) {
            // The column test has already run, so a point in both kinds of gap is reported as the
            // crossing of the two.
            part = part == kGridColumnGapPart ? kGridBothGapsPart : kGridRowGapPart;
        } else if (point.v >= inner.bottom) {
            part = part == kGridColumnGapPart ? kGridBothGapsPart : kGridRowGapPart;
            ++row;
        }
    }
    return part;
}

// ---- changing rows and columns

void TGridView::InsertColumns(int16_t before, int16_t count, int16_t width) {
    if (before < 1 || count < 1)
        return;
    // The array goes first because it can fail; the count follows only when the columns are really
    // there.
    fColumnWidths->InsertItems(before, count, width);
    fColumnCount = static_cast<int16_t>(fColumnCount + count);
    AdjustSize();
    // The columns from the insertion point onward have moved, so everything from there to the
    // right edge is redrawn, not just the new ones.
    InvalidateRect(GetColumnsRect(std::max<int16_t>(1, before),
                                  static_cast<int16_t>(std::max(1, fColumnCount - before + 1))));
}

void TGridView::InsertRows(int16_t before, int16_t count, int16_t height) {
    if (before < 1 || count < 1)
        return;
    fRowHeights->InsertItems(before, count, height);
    fRowCount = static_cast<int16_t>(fRowCount + count);
    AdjustSize();
    InvalidateRect(
        GetRowsRect(std::max<int16_t>(1, before), static_cast<int16_t>(std::max(1, fRowCount - before + 1))));
}

void TGridView::InsertColumnsAtStart(int16_t count, int16_t width) { InsertColumns(1, count, width); }
void TGridView::InsertRowsAtStart(int16_t count, int16_t height) { InsertRows(1, count, height); }
void TGridView::AppendColumns(int16_t count, int16_t width) {
    InsertColumns(static_cast<int16_t>(fColumnCount + 1), count, width);
}
void TGridView::AppendRows(int16_t count, int16_t height) { InsertRows(static_cast<int16_t>(fRowCount + 1), count, height); }

void TGridView::DeleteColumns(int16_t first, int16_t count) {
    if (first < 1 || count < 1 || first + count - 1 > fColumnCount)
        return;
    // Measured before the deletion, while the array still knows the old extent; afterwards the
    // strip that is vacated could not be computed.
    const VRect damaged = GetColumnsRect(first, static_cast<int16_t>(std::max(1, fColumnCount - first + 1)));
    fColumnWidths->DeleteItems(first, count);
    fColumnCount = static_cast<int16_t>(fColumnCount - count);
    AdjustSize();
    InvalidateRect(damaged);
}

void TGridView::DeleteRows(int16_t first, int16_t count) {
    if (first < 1 || count < 1 || first + count - 1 > fRowCount)
        return;
    const VRect damaged = GetRowsRect(first, static_cast<int16_t>(std::max(1, fRowCount - first + 1)));
    fRowHeights->DeleteItems(first, count);
    fRowCount = static_cast<int16_t>(fRowCount - count);
    AdjustSize();
    InvalidateRect(damaged);
}

void TGridView::DeleteFirstColumns(int16_t count) { DeleteColumns(1, count); }
void TGridView::DeleteFirstRows(int16_t count) { DeleteRows(1, count); }
// From 10 columns, deleting the last 3 starts at 8. A count above the number of columns gives a
// start below 1, and DeleteColumns then does nothing.
void TGridView::DeleteLastColumns(int16_t count) { DeleteColumns(static_cast<int16_t>(fColumnCount - count + 1), count); }
void TGridView::DeleteLastRows(int16_t count) { DeleteRows(static_cast<int16_t>(fRowCount - count + 1), count); }

void TGridView::SetColumnWidth(int16_t first, int16_t count, int16_t width) {
    // Nothing to do when all columns already share this width; this saves the rebuild and the
    // redraw.
    if (fColumnWidths->fRunCount <= 1 && fColumnWidths->ItemSize(1) == width)
        return;
    if (first < 1 || count < 1 || first + count - 1 > fColumnCount)
        return;
    // The width is changed by deleting and inserting in the array alone, so fColumnCount stays as
    // it is. Setting column 2 of four fifties to 80 leaves runs of 1 fifty, 1 eighty and 2
    // fifties.
    fColumnWidths->DeleteItems(first, count);
    fColumnWidths->InsertItems(first, count, width);
    AdjustSize();
    InvalidateRect(GetColumnsRect(first, static_cast<int16_t>(fColumnCount - first + 1)));
}

// Changes only the array. The caller has to check the range first and adjust the size and redraw
// afterwards, as SetRowHeight does.
void TGridView::ReplaceRowHeights(int16_t first, int16_t count, int16_t height) {
    fRowHeights->DeleteItems(first, count);
    fRowHeights->InsertItems(first, count, height);
}

void TGridView::SetRowHeight(int16_t first, int16_t count, int16_t height) {
    if (fRowHeights->fRunCount == 1 && fRowHeights->ItemSize(1) == height)
        return;
    if (first < 1 || count < 1 || first + count - 1 > fRowCount)
        return;
    ReplaceRowHeights(first, count, height);
    AdjustSize();
    InvalidateRect(GetRowsRect(first, static_cast<int16_t>(fRowCount - first + 1)));
}

// ---- selection

void TGridView::SetSelection(const cg::Shape& cells, bool extend, bool add, bool redraw) {
    // The old selection is kept so that only cells whose state changes are redrawn. The new cells
    // are cut to the grid: with extend and add they join the selection, with add alone they
    // replace it, and without add they are removed from it.
    const cg::Shape old = fSelection;
    const cg::Shape clipped = cells.Intersection(AllCells());
    if (extend && add)
        fSelection = fSelection.Union(clipped);
    else if (add)
        fSelection = clipped;
    else
        fSelection = fSelection.Difference(clipped);
    // Highlight and selection agree again here; they differ only while a command is tracking the
    // mouse.
    fHighlight = fSelection;
    if (redraw) {
        // Cells that left the selection lose their highlight and cells that joined gain it; cells
        // in both are not touched, which avoids flicker.
        HighlightChanged(old.Difference(fSelection), fHLState, kHiliteInitial);
        HighlightChanged(fSelection.Difference(old), kHiliteInitial, fHLState);
    }
}

void TGridView::SelectCell(GridCell cell, bool extend, bool add, bool redraw) {
    fScratch = CellShape(cell);
    SetSelection(fScratch, extend, add, redraw);
}

void TGridView::SelectCellRect(int16_t left, int16_t top, int16_t right, int16_t bottom, bool extend, bool add,
                               bool redraw) {
    // Four zeros are the agreed way to ask for no cells; SelectItem uses it for item numbers below
    // 1.
    fScratch = (left == 0 && top == 0 && right == 0 && bottom == 0) ? cg::Shape()
                                                                    : CellRectShape({top, left}, {bottom, right});
    SetSelection(fScratch, extend, add, redraw);
}

// Replacing the selection by an empty shape clears it: add without extend means replace.
void TGridView::SelectNone(bool redraw) { SetSelection(cg::Shape(), false, true, redraw); }

void TGridView::SetSingleSelection(bool single) { fSingleSelection = single; }

bool TGridView::HasSelection() { return !fSelection.IsEmpty(); }

bool TGridView::IsSelectionRectangular() { return fSelection.IsRectangular(); }

bool TGridView::IsCellSelected(GridCell cell) { return ShapeHasCell(fSelection, cell.v, cell.h); }

bool TGridView::IsCellHighlighted(GridCell cell) { return ShapeHasCell(fHighlight, cell.v, cell.h); }

// First in reading order: the top row, and in it the leftmost cell. The corner of the bounds will
// do only for a rectangle; in other shapes that corner may not be selected, so the cells are
// searched.
GridCell TGridView::FirstSelectedCell() {
    if (fSelection.IsEmpty())
        return {};
    const CellBounds b = BoundsOfCells(fSelection);
    if (fSelection.IsRectangular())
        return {b.top, b.left};
    for (int16_t r = b.top; r <= b.bottom; ++r)
        for (int16_t c = b.left; c <= b.right; ++c)
            if (ShapeHasCell(fSelection, r, c))
                return {r, c};
    return {};
}

// Mirrors FirstSelectedCell, searching from the bottom row upward and from right to left.
GridCell TGridView::LastSelectedCell() {
    if (fSelection.IsEmpty())
        return {};
    const CellBounds b = BoundsOfCells(fSelection);
    if (fSelection.IsRectangular())
        return {b.bottom, b.right};
    for (int16_t r = b.bottom; r >= b.top; --r)
        for (int16_t c = b.right; c >= b.left; --c)
            if (ShapeHasCell(fSelection, r, c))
                return {r, c};
    return {};
}

// Both answer 0 when nothing is selected, because the empty cell has row 0.
int16_t TGridView::FirstSelectedRow() { return FirstSelectedCell().v; }
int16_t TGridView::LastSelectedRow() { return LastSelectedCell().v; }

bool TGridView::SelectionIsOneRow() { return HasSelection() && FirstSelectedRow() == LastSelectedRow(); }

void TGridView::RevealSelection(bool redraw) {
    if (!HasSelection())
        return;
    const CellBounds b = BoundsOfCells(fSelection);
    const VRect first = GetCellRect({b.top, b.left});
    const VRect last = GetCellRect({b.bottom, b.right});
    VRect both;
    UnionVRect(first, last, both);
    // The larger height and width of the two corner cells go along as the minimum part to show.
    const VPoint minimum{std::max(first.bottom - first.top, last.bottom - last.top),
                         std::max(first.right - first.left, last.right - last.left)};
    RevealRect(both, redraw, minimum);
}

// ---- iteration

void TGridView::EachCell(CellProc proc, void* data) { EachCellInRect(proc, data, {1, 1}, {fRowCount, fColumnCount}); }

// Goes row by row within the part of the rectangle that lies in the grid. The limits are taken
// once, before the first call of proc.
void TGridView::EachCellInRect(CellProc proc, void* data, GridCell topLeft, GridCell bottomRight) {
    const int16_t lastRow = std::min(fRowCount, bottomRight.v);
    const int16_t lastColumn = std::min(fColumnCount, bottomRight.h);
    for (int16_t r = std::max<int16_t>(1, topLeft.v); r <= lastRow; ++r)
        for (int16_t c = std::max<int16_t>(1, topLeft.h); c <= lastColumn; ++c)
            proc({r, c}, data);
}

void TGridView::EachCellInRegion(const cg::Shape& cells, CellProc proc, void* data) {
    if (cells.IsEmpty())
        return;
    // The bounds are fixed here, but for irregular shapes membership is tested as the loop goes.
    // EachSelectedCell passes fSelection itself, so a proc that changes the selection changes what
    // is still visited.
    const CellBounds b = BoundsOfCells(cells);
    if (cells.IsRectangular()) {
        EachCellInRect(proc, data, {b.top, b.left}, {b.bottom, b.right});
        return;
    }
    for (int16_t r = b.top; r <= b.bottom; ++r)
        for (int16_t c = b.left; c <= b.right; ++c)
            if (ShapeHasCell(cells, r, c))
                proc({r, c}, data);
}

void TGridView::EachSelectedCell(CellProc proc, void* data) { EachCellInRegion(fSelection, proc, data); }

// The upper limit is read again on each pass, so rows that proc removes shorten the loop.
void TGridView::EachRow(int16_t first, int16_t last, RowProc proc, void* data) {
    for (int16_t r = std::max<int16_t>(1, first); r <= std::min(fRowCount, last); ++r)
        proc(r, data);
}

// Going backward lets proc delete the row it is given without renumbering the rows still to come.
void TGridView::EachRowBackward(int16_t first, int16_t last, RowProc proc, void* data) {
    for (int16_t r = std::min(fRowCount, last); r >= std::max<int16_t>(1, first); --r)
        proc(r, data);
}

// A row counts when its cell in column 1 belongs to the region; cells selected only in other
// columns do not bring their row in.
void TGridView::EachRowInRegion(const cg::Shape& cells, RowProc proc, void* data) {
    if (cells.IsEmpty())
        return;
    const CellBounds b = BoundsOfCells(cells);
    for (int16_t r = b.top; r <= b.bottom; ++r)
        if (ShapeHasCell(cells, r, 1))
            proc(r, data);
}

void TGridView::EachRowInRegionBackward(const cg::Shape& cells, RowProc proc, void* data) {
    if (cells.IsEmpty())
        return;
    const CellBounds b = BoundsOfCells(cells);
    for (int16_t r = b.bottom; r >= b.top; --r)
        if (ShapeHasCell(cells, r, 1))
            proc(r, data);
}

void TGridView::EachSelectedRow(RowProc proc, void* data) { EachRowInRegion(fSelection, proc, data); }
void TGridView::EachSelectedRowBackward(RowProc proc, void* data) { EachRowInRegionBackward(fSelection, proc, data); }

// ---- drawing

void TGridView::DrawCell(cg::Context*, const CGRect&, GridCell) {}
void TGridView::DrawRowSeparator(cg::Context*, int16_t, const CGRect&) {}
void TGridView::DrawColumnSeparator(cg::Context*, int16_t, const CGRect&) {}
void TGridView::DrawHilite(cg::Context*, uint8_t, uint8_t) {}

void TGridView::SetHighlightFill(cg::Context* context) {
    // The stronger colour needs both an active highlight state and the view being the target;
    // otherwise the secondary one is used.
    const bool primary = fHLState == kHiliteActive && IsTarget();
    context->SetFillColor(
        ui::ThemeBrushColor(primary ? ui::kThemeBrushPrimaryHighlightColor : ui::kThemeBrushSecondaryHighlightColor));
}

void TGridView::DrawSelection(cg::Context* context) {
    // The selection is the screen's: a page shows the cells as they are.
    if (!HasSelection() || !context || gPrintingPages)
        return;
    SetHighlightFill(context);
    const cg::Shape shape = CellRegionToShape(fHighlight, true);
    for (const cg::Rect& r : shape.Rects())
        context->FillRect(r);
}

void TGridView::Draw(cg::Context* context, const cg::Shape* shape) {
    if (fRowCount == 0 || fColumnCount == 0)
        return;
    const VRect area = GetShapeBounds(shape);
    // The damaged area is widened to whole cells, since DrawCellRange steps from cell to cell and
    // must start on a cell's corner.
    const GridCell first = PointToCellPinned({area.top, area.left});
    const GridCell last = PointToCellPinned({area.bottom, area.right});
    VRect drawn;
    UnionVRect(GetCellRect(first), GetCellRect(last), drawn);
    const CGRect rect = VRectToCGRect(drawn);
    // The highlight goes down first so that the cell contents are drawn over it; the separators
    // come last, on top of both.
    DrawSelection(context);
    DrawCellRange(context, rect, last, first);
    DrawSeparators(context, rect, first, last, fDrawRowSeparators, fDrawColumnSeparators);
}

void TGridView::DrawSeparators(cg::Context* context, const CGRect& rect, GridCell first, GridCell last, bool rows,
                               bool columns) {
    if (rows) {
        // Each band covers a whole row including its gap, and its top is carried forward from row
        // to row instead of being looked up each time.
        CGRect band{{rect.origin.x, static_cast<float>(GetCellRect({first.v, 1}).top)}, {rect.size.width, 0}};
        for (int16_t r = first.v; r <= last.v; ++r) {
            band.size.height = GetRowHeight(r);
            DrawRowSeparator(context, r, band);
            band.origin.y += band.size.height;
        }
    }
    if (columns) {
        CGRect band{{static_cast<float>(GetCellRect({1, first.h}).left), rect.origin.y}, {0, rect.size.height}};
        for (int16_t c = first.h; c <= last.h; ++c) {
            band.size.width = GetColumnWidth(c);
            DrawColumnSeparator(context, c, band);
            band.origin.x += band.size.width;
        }
    }
}

void TGridView::DrawCellRange(cg::Context* context, const CGRect& rect, GridCell last, GridCell first) {
    // When all rows or columns share one size, the size is read straight from the single run,
    // without the range check.
    const bool oneHeight = fRowHeights->fRunCount == 1;
    const bool oneWidth = fColumnWidths->fRunCount == 1;
    // Cells are drawn inside their gaps. With a width of 50 and a gap of 4, the first cell starts
    // at 2 and is 46 wide, and the next starts at 52. The caller's rect must begin at the corner
    // of first.
    CGRect cell{{rect.origin.x + fColumnGap / 2, rect.origin.y + fRowGap / 2}, {0, 0}};
    const float left = cell.origin.x;
    for (int16_t r = first.v; r <= last.v; ++r) {
        cell.size.height = static_cast<float>((oneHeight ? fRowHeights->ItemSize(1) : GetRowHeight(r)) - fRowGap);
        for (int16_t c = first.h; c <= last.h; ++c) {
            cell.size.width =
                static_cast<float>((oneWidth ? fColumnWidths->ItemSize(1) : GetColumnWidth(c)) - fColumnGap);
            DrawCell(context, cell, {r, c});
            cell.origin.x += cell.size.width + static_cast<float>(fColumnGap);
        }
        cell.origin.x = left;
        cell.origin.y += cell.size.height + static_cast<float>(fRowGap);
    }
}

VRect TGridView::VisibleBounds() { return CGRectToVRect(GetBoundsRect()); }

cg::Shape TGridView::CellRegionToShape(const cg::Shape& cells, bool visibleOnly) {
    if (cells.IsEmpty())
        return cg::Shape();
    // A rectangular region needs only its two corner cells, whatever visibleOnly says.
    if (cells.IsRectangular()) {
        const CellBounds b = BoundsOfCells(cells);
        const VRect first = GetCellRect({b.top, b.left});
        const VRect last = GetCellRect({b.bottom, b.right});
        return cg::Shape(VRectToCGRect(VRect{first.top, first.left, last.bottom, last.right}));
    }
    cg::Shape clipped = cells;
    if (visibleOnly) {
        const VRect visible = VisibleBounds();
        // Limiting an irregular region to the cells in view bounds the work below, which tests
        // cells one by one.
        clipped = cells.Intersection(CellRectShape(PointToCellPinned({visible.top, visible.left}),
                                                   PointToCellPinned({visible.bottom, visible.right})));
    }
    if (clipped.IsEmpty())
        return cg::Shape();
    const CellBounds b = BoundsOfCells(clipped);
    cg::Shape shape;
    // Runs along the longer side make fewer rectangles.
    const bool byRows = (b.right - b.left) > (b.bottom - b.top);
    const int16_t outerFirst = byRows ? b.top : b.left, outerLast = byRows ? b.bottom : b.right;
    const int16_t innerFirst = byRows ? b.left : b.top, innerLast = byRows ? b.right : b.bottom;
    for (int16_t o = outerFirst; o <= outerLast; ++o) {
        for (int16_t i = innerFirst; i <= innerLast; ++i) {
            // Lets one pair of loops serve both directions: o is the row when going by rows and
            // the column otherwise.
            auto has = [&](int16_t k) { return byRows ? ShapeHasCell(clipped, o, k) : ShapeHasCell(clipped, k, o); };
            if (!has(i))
                continue;
            int16_t end = i;
            // Stretches the run as far as selected cells follow each other, so that it becomes one
            // rectangle instead of one per cell.
            while (end < innerLast && has(static_cast<int16_t>(end + 1)))
                ++end;
            const GridCell a = byRows ? GridCell{o, i} : GridCell{i, o};
            const GridCell z = byRows ? GridCell{o, end} : GridCell{end, o};
            const VRect ra = GetCellRect(a), rz = GetCellRect(z);
            shape = shape.Union(cg::Shape(VRectToCGRect(VRect{ra.top, ra.left, rz.bottom, rz.right})));
            // Continues behind the run; without this its cells would be started again as shorter
            // runs.
            i = end;
        }
    }
    return shape;
}

void TGridView::HighlightChanged(const cg::Shape& cells, uint8_t oldState, uint8_t newState) {
    if (oldState == newState || cells.IsEmpty())
        return;
    const cg::Shape shape = CellRegionToShape(cells, true);
    InvalidateShape(&shape);
}

void TGridView::InvalidateCell(GridCell cell) { InvalidateRect(GetCellRect(cell)); }

void TGridView::InvalidateRow(int16_t row) { InvalidateRect(GetRowsRect(row, 1)); }

void TGridView::InvalidateSelection() {
    if (!HasSelection())
        return;
    const cg::Shape shape = CellRegionToShape(fSelection, true);
    InvalidateShape(&shape);
}

TCommand* TGridView::DoMouseCommand(VPoint point, EventInfo& event, VPoint) {
    int16_t row = 0;
    int16_t column = 0;
    // Only a point outside all cells is refused; a press in a gap still starts a selection.
    if (IdentifyPoint(point, row, column) == kGridNoPart)
        return nullptr;
    auto* command = static_cast<TCellSelectCommand*>(NewObjectOfClass(&TCellSelectCommand::ClassRef()));
    FailNil(command);
    // The Shift key extends the selection and the Command key toggles cells.
    command->InitCellSelectCommand(this, event.shift, event.command, false);
    return command;
}

// ---- cell selection commands

void TCellSelectCommand::InitCellSelectCommand(TGridView* grid, bool extend, bool toggle, bool keepOnSelected) {
    InitCommand(0, nullptr, grid, grid ? grid->GetScroller(false) : nullptr);
    fCanUndo = false;
    fCausesChange = false;
    fConstrainToView = false;
    fGrid = grid;
    fExtend = extend;
    fToggle = toggle;
    fDeselecting = false;
    fKeepOnSelected = keepOnSelected;
    fAnchor = {};
    // No cell has these numbers, so the first TrackMouse call is sure to see a change and
    // highlight something.
    fCurrent = {-1, -1};
    // From here on fPrevious is what the next step builds on and is compared with: first the
    // selection, then the highlight of the step before.
    fPrevious = grid->fSelection;
    grid->fHighlight = cg::Shape();
    fScratch = cg::Shape();
}

void TCellSelectCommand::SetAnchor(GridCell cell) {
    fAnchor = cell;
    if (!fExtend || fToggle || fPrevious.IsEmpty())
        return;
    const CellBounds b = BoundsOfCells(fPrevious);
    // When extending, the anchor is the corner of the old selection away from the cell. With rows
    // 3 to 5 and columns 2 to 4 selected, a press at row 8, column 1 anchors at row 3, column 4,
    // and the rectangle spans rows 3 to 8 and columns 1 to 4.
    fAnchor.h = cell.h < b.left ? b.right : b.left;
    fAnchor.v = cell.v < b.top ? b.bottom : b.top;
}

void TCellSelectCommand::ApplyStep(const cg::Shape& cells) {
    cg::Shape& highlight = fGrid->fHighlight;
    // The order of the tests matters: keeping on selected cells goes first, then plain or single
    // selection replaces the highlight. Only a toggle in a grid with multiple selection gets as
    // far as removing from or adding to fPrevious.
    if (fKeepOnSelected)
        highlight = ShapeHasCell(fPrevious, fAnchor.v, fAnchor.h) ? fPrevious.Union(cells) : cells;
    else if (!fToggle || fGrid->fSingleSelection)
        highlight = cells;
    else if (fDeselecting)
        highlight = fPrevious.Difference(cells);
    else
        highlight = fPrevious.Union(cells);
}

// Outside the grid the highlight stays as it was. Minimum and maximum let the drag run in any
// direction from the anchor.
void TCellSelectCommand::TrackCell(GridCell cell) {
    if (!fGrid->IsValidCell(cell))
        return;
    const bool rectangle = !fGrid->fSingleSelection && fExtend;
    fScratch = rectangle ? CellRectShape({std::min(fAnchor.v, cell.v), std::min(fAnchor.h, cell.h)},
                                         {std::max(fAnchor.v, cell.v), std::max(fAnchor.h, cell.h)})
                         : CellShape(cell);
    ApplyStep(fScratch);
}

// Must run after TrackCell and before fPrevious is overwritten, because the difference between the
// two is what gets redrawn.
void TCellSelectCommand::ShowHighlightChanges() {
    const cg::Shape& highlight = fGrid->fHighlight;
    fGrid->HighlightChanged(fPrevious.Difference(highlight), fGrid->fHLState, kHiliteInitial);
    fGrid->HighlightChanged(highlight.Difference(fPrevious), kHiliteInitial, fGrid->fHLState);
}

void TCellSelectCommand::TrackConstrain(VPoint, VPoint, bool, bool) {}

GridCell TCellSelectCommand::CellUnder(VPoint point) {
    VPoint size;
    fGrid->GetContentSize(size);
    // Beyond the bottom or right edge the last row or column stays under the mouse: in a grid 200
    // high, 250 becomes 199. Coordinates before the start are not moved and give the empty cell.
    point.v = std::min(point.v, size.v - 1);
    point.h = std::min(point.h, size.h - 1);
    return fGrid->PointToCell(point);
}

TCommand* TCellSelectCommand::TrackMouse(int16_t phase, VPoint, VPoint, VPoint next, bool mouseMoved) {
    if (!mouseMoved && phase == 1)
        return this;
    const GridCell cell = CellUnder(next);
    if (phase == 0) {
        SetAnchor(cell);
        // Decided once from the cell first pressed: if it was selected, the drag removes cells,
        // otherwise it adds them.
        if (fToggle)
            fDeselecting = fGrid->IsCellSelected(fAnchor);
    }
    // Movement within one cell changes nothing. On a new cell the highlight becomes the base of
    // the next step, so a toggling drag gathers the cells it passes.
    if (!(cell == fCurrent)) {
        TrackCell(cell);
        ShowHighlightChanges();
        fPrevious = fGrid->fHighlight;
        fCurrent = cell;
    }
    return this;
}

void TCellSelectCommand::DoIt() {
    if (fGrid->fSingleSelection) {
        // An empty highlight gives row and column 0, a cell that SetSelection cuts away, so the
        // selection is then cleared.
        const CellBounds b = BoundsOfCells(fGrid->fHighlight);
        fGrid->SelectCell({b.top, b.left}, false, true, true);
    } else {
        // Copied because SetSelection takes its cells by reference and assigns fHighlight itself.
        const cg::Shape highlight = fGrid->fHighlight;
        fGrid->SetSelection(highlight, false, true, true);
    }
}

void TRCSelectCommand::TrackCell(GridCell cell) {
    if (!fGrid->IsValidCell(cell))
        return;
    fScratch = fGrid->fSingleSelection ? CellShape(cell)
                                       : CellRectShape({std::min(fAnchor.v, cell.v), std::min(fAnchor.h, cell.h)},
                                                       {std::max(fAnchor.v, cell.v), std::max(fAnchor.h, cell.h)});
    ApplyStep(fScratch);
}

TCommand* TRCSelectCommand::TrackMouse(int16_t phase, VPoint anchor, VPoint previous, VPoint next, bool mouseMoved) {
    // Without extension the anchor follows the mouse, so each step covers just the cell reached.
    // This has to come before the base method, which moves fCurrent and would hide the change.
    if (phase != 0 && !fExtend && (mouseMoved || phase == 2)) {
        const GridCell cell = CellUnder(next);
        if (!(cell == fCurrent)) {
            SetAnchor(cell);
            if (fToggle)
                fDeselecting = fGrid->IsCellSelected(fAnchor);
        }
    }
    return TCellSelectCommand::TrackMouse(phase, anchor, previous, next, mouseMoved);
}

void TRowSelectCommand::InitRowSelectCommand(TGridView* grid, bool extend, bool toggle, bool keepOnSelected) {
    InitCellSelectCommand(grid, extend, toggle, keepOnSelected);
}

void TRowSelectCommand::SetAnchor(GridCell cell) {
    TCellSelectCommand::SetAnchor(cell);
    // With the anchor in column 1 and TrackCell moving the other end to the last column, the
    // rectangle spans whole rows: in a grid of 5 columns, rows 2 to 4 become columns 1 to 5 of
    // those rows.
    fAnchor.h = 1;
}

void TRowSelectCommand::TrackCell(GridCell cell) {
    cell.h = fGrid->fColumnCount;
    TRCSelectCommand::TrackCell(cell);
}

// ---- text grids

namespace {

constexpr int16_t kCopyCommandUGridView = 104;
constexpr int16_t kSelectAllCommand = 110;

void DefaultTextStyle(TextStyle& style) {
    RGBColor black;
    SetRGB(black, 0, 0, 0);
    SetTextStyle(style, 0, 0, 12, black);
}

void AppendToHandle(mm::Handle handle, std::string_view bytes) {
    const int32_t old = mm::GetHandleSize(handle);
    const int32_t size = old + static_cast<int32_t>(bytes.size());
    mm::SetHandleSize(handle, size);
    // Growth is confirmed before the copy, and the handle is dereferenced only afterwards, because
    // the block may have moved.
    if (mm::GetHandleSize(handle) != size)
        Failure(kOutOfMemoryUGridView, 0);
    std::memcpy(*handle + old, bytes.data(), bytes.size());
}

} // namespace

void TTextGridView::InitTextGridView(TView* superview, VPoint location, VPoint size, int16_t hDeterminer,
                                     int16_t vDeterminer, const TextStyle& style, bool singleSelection,
                                     int16_t columnGap, int16_t rowGap, bool columnSeparators, bool rowSeparators,
                                     int16_t columnWidth, int16_t rowHeight, int16_t columns, int16_t rows) {
    // The style comes first since the line height depends on it, and a row height of 0 must be
    // replaced before InitGridView inserts the rows. A line of 15 with a gap of 3 gives rows of
    // 19, the gap being rounded up to 4.
    fTextStyle = style;
    CalcRowHeight();
    if (rowHeight == 0)
        rowHeight = static_cast<int16_t>(fLineHeight + EvenGap(rowGap));
    InitGridView(superview, location, size, hDeterminer, vDeterminer, rows, columns, rowHeight, columnWidth, rowGap,
                 columnGap, rowSeparators, columnSeparators, singleSelection);
    if (superview)
        FitSingleColumn(superview->fSize.h);
}

void TTextGridView::FitSingleColumn(int32_t width) {
    // Only a single column that still has width 0 is fitted, so a width given explicitly is kept.
    if (fColumnCount == 1 && fSizeDeterminer[1] != kSizeAsIs && GetColumnWidth(1) == 0)
        SetColumnWidth(1, 1, static_cast<int16_t>(width));
}

void TTextGridView::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                                     int32_t& position) {
    DefaultTextStyle(fTextStyle);
    TGridView::InitFromResource(document, superview, record, length, position);
    constexpr int32_t kFixedPart = 10;
    // Two checks are needed: this one makes the length byte at offset 10 readable, and the next
    // makes sure the whole name is there.
    if (length - position < kFixedPart + 1)
        Failure(-192, 0);
    const uint8_t* p = record + position;
    auto be16 = [p](int at) { return static_cast<uint16_t>((p[at] << 8) | p[at + 1]); };
    const int32_t nameLength = p[kFixedPart];
    if (length - position < kFixedPart + 1 + nameLength)
        Failure(-192, 0);
    RGBColor color;
    SetRGB(color, be16(4), be16(6), be16(8));
    const std::string_view name(reinterpret_cast<const char*>(p + kFixedPart + 1), static_cast<size_t>(nameLength));
    MakeTextStyle(fTextStyle, name, p[0], static_cast<int16_t>(be16(2)), color);
    int32_t advance = kFixedPart + 1 + nameLength;
    // The part is padded to an even length: a name of 6 bytes takes 17, rounded to 18. The minimum
    // below allows for a record that ends without the padding byte.
    advance += advance & 1;
    position = std::min(length, position + advance);
    CalcRowHeight();
    // The rows were made before the font was known; those left at height 0 now get the line height
    // plus the gap, which is already even.
    if (fRowCount > 0 && GetRowHeight(1) == 0)
        SetRowHeight(1, fRowCount, static_cast<int16_t>(fLineHeight + fRowGap));
    FitSingleColumn(fSize.h);
}

// Each measure is rounded before adding, so the height is a sum of whole numbers: 12, 3 and 2 give
// a line of 17 and a baseline at 13. Call it again whenever fTextStyle changes.
void TTextGridView::CalcRowHeight() {
    const cg::FontMetrics metrics = cg::MeasureFont(FontOfStyle(fTextStyle));
    const int32_t ascent = RoundToInt(metrics.ascent);
    const int32_t descent = RoundToInt(metrics.descent);
    const int32_t leading = RoundToInt(metrics.leading);
    fLineHeight = static_cast<int16_t>(ascent + descent + leading);
    fBaseline = static_cast<int16_t>(ascent + leading / 2);
}

void TTextGridView::GetCellText(GridCell, std::string& text) { text.clear(); }

void TTextGridView::DrawCell(cg::Context* context, const CGRect& rect, GridCell cell) {
    if (!context || GetColumnWidth(cell.h) <= 0)
        return;
    std::string text;
    GetCellText(cell, text);
    if (text.size() > 255)
        text.resize(255);
    DrawTextInRect(*context, text, CGRectToVRect(rect), false, false, 0, 0, 2, fTextStyle);
}

void TTextGridView::AppendRowText(int16_t row, mm::Handle text) {
    std::string line;
    for (int16_t c = 1; c <= fColumnCount; ++c) {
        std::string cell;
        GetCellText({row, c}, cell);
        line += cell;
        // Tabs separate the cells and a carriage return ends the row, so copied rows can simply
        // follow each other in one handle.
        line += c == fColumnCount ? '\r' : '\t';
    }
    AppendToHandle(text, line);
}

TCommand* TTextGridView::DoMenuCommand(int16_t command) {
    if (command == kCopyCommandUGridView) {
        auto* copy = static_cast<TTextGridViewRowTextCopyCommand*>(
            NewObjectOfClass(&TTextGridViewRowTextCopyCommand::ClassRef()));
        FailNil(copy);
        copy->InitRowTextCopyCommand(kCopyCommandUGridView, this);
        return copy;
    }
    if (command == kSelectAllCommand) {
        SelectCellRect(1, 1, fColumnCount, fRowCount, true, true, true);
        // The selection is already made, so the command returned only tells the caller that the
        // choice was handled and has nothing to do.
        return gNoChangesCommand;
    }
    return TGridView::DoMenuCommand(command);
}

// ---- text lists

void TTextListView::InitTextListView(TView* superview, VPoint location, VPoint size, int16_t hDeterminer,
                                     int16_t vDeterminer, const TextStyle& style, bool singleSelection,
                                     int16_t columnGap, int16_t rowGap, bool columnSeparators, bool rowSeparators,
                                     int16_t columnWidth, int16_t rowHeight, int16_t rows) {
    InitTextGridView(superview, location, size, hDeterminer, vDeterminer, style, singleSelection, columnGap, rowGap,
                     columnSeparators, rowSeparators, columnWidth, rowHeight, 1, rows);
}

void TTextListView::GetItemText(int16_t, std::string& text) { text.clear(); }
bool TTextListView::IsValidItem(int16_t item) { return item >= 1 && item <= fRowCount; }
void TTextListView::GetCellText(GridCell cell, std::string& text) { GetItemText(cell.v, text); }
bool TTextListView::IsValidCell(GridCell cell) { return TTextGridView::IsValidCell(cell) && IsValidItem(cell.v); }

void TTextListView::EachItemInRange(int16_t first, int16_t last, ItemProc proc, void* data) {
    // The wider counter lets the loop end when last is 32767; a 16-bit one could never exceed it.
    for (int32_t item = first; item <= last; ++item)
        proc(static_cast<int16_t>(item), data);
}

void TTextListView::EachItem(ItemProc proc, void* data) { EachItemInRange(1, fRowCount, proc, data); }

void TTextListView::EachSelectedItem(ItemProc proc, void* data) {
    // A lambda passed as a plain function pointer cannot capture, so the item callback and its
    // data travel through the void pointer. The struct need only live until EachCellInRegion
    // returns.
    struct Forward {
        ItemProc proc;
        void* data;
    } forward{proc, data};
    EachCellInRegion(
        fSelection,
        [](GridCell cell, void* d) {
            auto* f = static_cast<Forward*>(d);
            f->proc(cell.v, f->data);
        },
        &forward);
}

void TTextListView::InsertItems(int16_t before, int16_t count) {
    InsertRows(before, count, static_cast<int16_t>(fLineHeight + fRowGap));
}
void TTextListView::InsertItemsAtStart(int16_t count) { InsertItems(1, count); }
void TTextListView::AppendItems(int16_t count) { InsertItems(static_cast<int16_t>(fRowCount + 1), count); }
void TTextListView::DeleteItems(int16_t first, int16_t count) { DeleteRows(first, count); }
void TTextListView::DeleteFirstItems(int16_t count) { DeleteRows(1, count); }
void TTextListView::DeleteLastItems(int16_t count) { DeleteRows(static_cast<int16_t>(fRowCount - count + 1), count); }
int16_t TTextListView::GetItemHeight(int16_t item) { return GetRowHeight(item); }
int16_t TTextListView::GetItemWidth() { return GetColumnWidth(1); }
bool TTextListView::IsItemSelected(int16_t item) { return IsCellSelected({item, 1}); }
int16_t TTextListView::FirstSelectedItem() { return FirstSelectedRow(); }
int16_t TTextListView::LastSelectedItem() { return LastSelectedRow(); }
void TTextListView::InvalidateItem(int16_t item) { InvalidateCell({item, 1}); }
void TTextListView::SetItemHeight(int16_t first, int16_t count, int16_t height) { SetRowHeight(first, count, height); }
void TTextListView::SetItemWidth(int16_t width) { SetColumnWidth(1, 1, width); }

// Names the base class's SelectCell on purpose: this class's own SelectCell calls SelectItem, and
// the two would otherwise call each other without end.
void TTextListView::SelectItem(int16_t item, bool extend, bool add, bool redraw) {
    if (item < 1)
        SelectCellRect(0, 0, 0, 0, extend, add, redraw);
    else
        TTextGridView::SelectCell({item, 1}, extend, add, redraw);
}

void TTextListView::SelectCell(GridCell cell, bool extend, bool add, bool redraw) {
    SelectItem(cell.v, extend, add, redraw);
}

void TTextListView::Resize(int32_t width, int32_t height, bool invalidate) {
    TTextGridView::Resize(width, height, invalidate);
    // Writing the size in place is correct only for one column in one run, where the total length
    // equals that column's width. Both must change together, and the cached start stays 0 whatever
    // the width.
    if (fColumnCount != 1 || fColumnWidths->fRunCount != 1)
        return;
    // The one column follows the view's width, without a redraw of its own.
    RunArrayRun* run = reinterpret_cast<RunArrayRun*>(*fColumnWidths->fRuns);
    run->size = static_cast<int16_t>(width);
    fColumnWidths->fTotalLength = width;
}

// ---- copying rows

void TTextGridViewRowTextCopyCommand::InitRowTextCopyCommand(int16_t command, TTextGridView* grid) {
    InitCommand(command, grid ? grid->fDocument : nullptr, grid, nullptr);
    // If the handle cannot be made or a row fails, Free disposes of what has been collected so
    // far, and the failure goes on to the caller.
    try {
        fText = mm::NewHandle(0);
        if (!fText)
            Failure(kOutOfMemoryUGridView, 0);
        // The text is gathered when the command is made, not in DoIt, so later changes to the
        // selection do not affect what is copied.
        if (grid)
            grid->EachSelectedRow(
                [](int16_t row, void* self) { static_cast<TTextGridViewRowTextCopyCommand*>(self)->AppendRow(row); },
                this);
    } catch (...) {
        Free();
        throw;
    }
    fChangesClipboard = true;
    // A plain copy leaves the document unchanged; under any other command number the command
    // counts as a change.
    fCausesChange = command != kCopyCommandUGridView;
}

void TTextGridViewRowTextCopyCommand::AppendRow(int16_t row) {
    // The cast relies on InitRowTextCopyCommand accepting only a TTextGridView as its grid.
    static_cast<TTextGridView*>(fView)->AppendRowText(row, fText);
}

// fText stays with the command after the call, so Free still disposes of it; a clipboard error
// becomes a failure.
void TTextGridViewRowTextCopyCommand::DoIt() { FailOSErr(PutClipboardData(ui::FourCC("TEXT"), fText, true)); }

void TTextGridViewRowTextCopyCommand::Free() {
    if (fText) {
        mm::DisposeHandle(fText);
        fText = nullptr;
    }
    TCommand::Free();
}

// ---- registration

void InitUGridView() {
    // Registers the three view classes by name and gives each a four-letter view type. The
    // selection and copy commands are not registered, since the code above creates them directly
    // from their ClassRef.
    RegisterClassName(TGridView::ClassRef());
    RegisterClassName(TTextGridView::ClassRef());
    RegisterClassName(TTextListView::ClassRef());
    RegisterViewType("TGridView", ui::FourCC("grid"));
    RegisterViewType("TTextGridView", ui::FourCC("txtg"));
    RegisterViewType("TTextListView", ui::FourCC("lstg"));
}
