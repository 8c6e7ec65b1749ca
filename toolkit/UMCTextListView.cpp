/*
 * Builds a list of text rows in several columns on top of a grid view. Two handle tables, column
 * identifiers and justifications, run parallel to the grid's widths, and the insert and delete
 * overrides keep them in step. A creation path first resets the fields, then initializes the grid
 * without columns, then makes the columns. Drawing goes from a dirty area to pinned cells, rows
 * and cell text, with a measuring style set anew per row and, in multi-line mode, rows fitted on
 * the way. Presses become sizing, selecting or row-dragging commands, while the drop row and one
 * global auto-scroll timer carry the state of a drag over the list.
 */
#include "UMCTextListView.h"

#include <algorithm>
#include <limits>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <vector>

#include "UFailure.h"
#include "UIconFamily.h"
#include "UIndicator.h"
#include "UMenus.h"
#include "UScroller.h"
#include "UWindow.h"
#include "cf/SystemVersion.h"
#include "cg/Images.h"
#include "resources/ResourceManager.h"
#include "ui/Menus.h"
#include "ui/Theme.h"

MA_DEFINE_CLASS(TMultiColumnTextListView, TTextGridView)
MA_DEFINE_CLASS(TColumnSizer, TCommand)
MA_DEFINE_CLASS(TDragRowCommand, TViewDragCommand)

namespace {

// Compared with a system version in binary-coded decimal, so the hexadecimal digits read as
// 10.3.0.
constexpr uint16_t kMcConvertersSince = 0x1030;
constexpr int16_t kFirstPrintCommand = 177;
constexpr int16_t kSecondPrintCommand = 178;
constexpr int16_t kRowsWithoutProgress = 1000;
// The progress value and the cancel request are handled at these rows only: a list of 1200 rows
// does it at 50, 100 and so on, which keeps the fitting loop from being slowed by the window.
constexpr int16_t kProgressEveryRows = 50;
constexpr int32_t kProgressTicks = 5;
constexpr int32_t kAutoScrollEdge = 10;
constexpr double kAutoScrollSeconds = 0.05;
constexpr uint8_t kEllipsis = 201;
constexpr int32_t kErrorMessageWidth = 100;

res::ResType ColumnsType() { return res::MakeResType("COLS"); }

// Copies the two bytes because a resource gives no promise of alignment. The bytes must already be
// in the host's order; BigEndian16 below works on raw big-endian records whatever the host is.
int16_t ReadHost16(const uint8_t* p) {
    int16_t value = 0;
    std::memcpy(&value, p, 2);
    return value;
}

void SwapBytes16(uint8_t* p) { std::swap(p[0], p[1]); }

int16_t BigEndian16(const uint8_t* p) { return static_cast<int16_t>((p[0] << 8) | p[1]); }

// Adapts the converter to the signature SetResourceFlipper expects; the type and the resource
// number play no part in the conversion.
mm::OSErr ColumnsFlipper(res::ResType, int16_t, uint8_t* data, int32_t length, bool inHostOrder) {
    return static_cast<mm::OSErr>(ConvertColumnsByteOrder(data, length, inHostOrder));
}

mm::OSErr ItemMapFlipper(res::ResType, int16_t, uint8_t* data, int32_t length, bool inHostOrder) {
    return static_cast<mm::OSErr>(ConvertItemMapByteOrder(data, length, inHostOrder));
}

// Pins instead of wrapping: 40000 becomes 32767, where a plain cast would give -25536 and turn a
// width or height negative.
int16_t Clamp16(int32_t value) { return static_cast<int16_t>(std::clamp<int32_t>(value, INT16_MIN, INT16_MAX)); }

// An entry takes two bytes, so a handle of 10 bytes holds 5 columns. A null handle counts as an
// empty table, which lets callers ask before they test the handle.
int16_t Entries(mm::Handle table) { return table ? Clamp16(mm::GetHandleSize(table) / 2) : int16_t{0}; }

// The pointer stays good only until the handle is resized, because the block may move then. Take
// it again after each SetHandleSize, and do not call this with a null handle.
int16_t* TableAt(mm::Handle table) { return reinterpret_cast<int16_t*>(*table); }

// The one running auto-scroll of a drag held near a list's edge.
struct RowAutoScroll {
    TMultiColumnTextListView* view = nullptr;
    ui::DragRef drag = nullptr;
    bool up = false;
    ui::EventLoopTimerRef timer = nullptr;
};
// A non-null timer means that scrolling is running. There is one such state for all lists, so a
// list that goes away must check whether it is the view in here, as Free does.
RowAutoScroll gRowAutoScroll;

void ScrollListOneLine(TMultiColumnTextListView* view, bool up) {
    TScroller* scroller = view->GetScroller(false);
    if (!scroller)
        return;
    scroller->ScrollStep(0, up ? kScrollLineUp : kScrollLineDown);
}

void RowAutoScrollFired(ui::EventLoopTimerRef, void*) {
    if (!gRowAutoScroll.view)
        return;
    // A timer has nobody to report to; the next drag message decides anew.
    try {
        ScrollListOneLine(gRowAutoScroll.view, gRowAutoScroll.up);
    } catch (...) {
    }
}

// Does nothing while a timer runs, even for another direction; DragStateChanged therefore stops
// the old one first. The state is filled in only after the timer was installed, so a failed
// install leaves it idle. At 0.05 seconds the list moves about 20 lines a second.
void StartRowAutoScroll(TMultiColumnTextListView* view, ui::DragRef drag, bool up) {
    if (gRowAutoScroll.timer)
        return;
    ui::EventLoopTimerRef timer = nullptr;
    if (ui::InstallEventLoopTimer(kAutoScrollSeconds, kAutoScrollSeconds, &RowAutoScrollFired, nullptr, &timer) !=
        ui::noErr)
        return;
    gRowAutoScroll = RowAutoScroll{view, drag, up, timer};
}

// May be called when nothing runs. Clearing the whole record also clears the view, which is what
// the timer routine tests before it scrolls.
void StopRowAutoScroll() {
    if (gRowAutoScroll.timer)
        ui::RemoveEventLoopTimer(gRowAutoScroll.timer);
    gRowAutoScroll = RowAutoScroll{};
}

} // namespace

// ---- resource converters

int32_t ConvertColumnsByteOrder(uint8_t* data, int32_t length, bool inHostOrder) {
    // Checks everything before the first byte is swapped, so data that is refused stays unchanged.
    // The layout is a count followed by three 16-bit values per column: 3 columns need exactly 2 +
    // 6 * 3 = 20 bytes.
    if (!data || length < 2)
        return kColumnDataTooShort;
    // The count is needed in host order to check the length, but the data may still be in the
    // other order. A swapped copy gives the count without touching the data.
    uint8_t countBytes[2] = {data[0], data[1]};
    if (!inHostOrder)
        SwapBytes16(countBytes);
    const int32_t count = ReadHost16(countBytes);
    // A negative count makes this smaller than the two bytes already required, for example -4 for
    // a count of -1, so such data is refused as too long.
    const int64_t expected = 2 + 6 * static_cast<int64_t>(count);
    if (length < expected)
        return kColumnDataTooShort;
    if (length > expected)
        return kColumnDataTooLong;
    for (int32_t at = 0; at + 1 < length; at += 2)
        SwapBytes16(data + at);
    return 0;
}

// A plain run of 16-bit values without a count, so the one demand on the length is that it is
// even. Null data is accepted with length 0. The direction does not matter, since swapping twice
// gives the bytes back.
int32_t ConvertItemMapByteOrder(uint8_t* data, int32_t length, bool) {
    if (length < 0 || (length & 1) != 0 || (!data && length > 0))
        return kColumnDataTooLong;
    for (int32_t at = 0; at + 1 < length; at += 2)
        SwapBytes16(data + at);
    return 0;
}

std::vector<int16_t> ReadItemMap(int16_t id) {
    mm::Handle map = res::GetResource(res::MakeResType("IMAP"), id);
    // GetResource can return null while ResError reports no error, so a missing map is turned into
    // resNotFound; otherwise the failure would carry error 0.
    if (!map) {
        const int32_t error = res::ResError();
        Failure(error ? error : res::resNotFound, 0);
    }
    // After detaching, the handle belongs to this function and no longer to the resource file.
    // That is why it ends with DisposeHandle and not with ReleaseResource.
    res::DetachResource(map);
    std::vector<int16_t> fields(static_cast<size_t>(mm::GetHandleSize(map) / 2));
    if (!fields.empty())
        std::memcpy(fields.data(), *map, fields.size() * 2);
    mm::DisposeHandle(map);
    return fields;
}

// ---- making the list

void TMultiColumnTextListView::SetInitialValues(bool fromRecord) {
    // Must run before the grid's own initialization and before any column exists. A list read from
    // a record starts with sizable columns and icon measures ready for use; one made in code
    // starts with these at zero, and its caller's flags are set afterwards.
    fColumnsSizable = fromRecord;
    fRowDragAllowed = false;
    fStripesChangeable = true;
    fStripedRows = false;
    fMultiLineChangeable = false;
    fMultiLineRows = false;
    fAllColumnsWrap = false;
    fFitLastColumn = false;
    fDropBetweenRows = false;
    fAcceptsDropBetweenRows = false;
    // The tables are set to null without being disposed of, so this may not be called on a list
    // that already owns its tables.
    fColumnIDs = nullptr;
    fColumnJustifications = nullptr;
    fLayoutChangeCount = 0;
    fSortColumnID = 0;
    fDrawingError = 0;
    fDropTargetRow = 0;
    fIconSize = fromRecord ? 16 : 0;
    fIconColumnInset = fromRecord ? 26 : 0;
    fIconSlotHeight = fromRecord ? 24 : 0;
    fIconColumn = 0;
    fIconOption = fromRecord ? 5 : 0;
    fDrawingAttemptsLeft = fromRecord ? 2 : 0;
    fTrackingEvent.reset();
}

// Comes last on both creation paths, as it needs the text style, line height and row gap the grid
// has set. The increment means that a new list already reports LayoutChanged until the count is
// cleared or taken back.
void TMultiColumnTextListView::FinishColumns(int16_t count, int16_t width) {
    InitColumns(count, width);
    IncrementLayoutChangeCount();
    UpdateScrollSteps();
    SetRowSeparatorColor(GetStandardCGColor(0));
    SetColumnSeparatorColor(GetStandardCGColor(6));
    SetBackgroundColor(GetStandardCGColor(1));
    fMeasuringStyle = fTextStyle;
}

// Reads the column count and width out of the record itself, gives the grid a changed copy, then
// makes the columns. The offsets are worked out before the base call because position goes to it
// by reference.
void TMultiColumnTextListView::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record,
                                                int32_t length, int32_t& position) {
    SetInitialValues(true);
    // The grid part follows the view part (its text padded to an even length).
    constexpr int32_t kViewFixedPart = 30;
    if (!record || position < 0 || length - position < kViewFixedPart + 1)
        Failure(-192, 0);
    // The byte after the fixed part is the text's length. With 4 characters the view part is 30 +
    // 1 + 4 = 35, padded to 36; with 5 characters it is 36 already and gets no padding.
    int32_t viewPart = kViewFixedPart + 1 + record[position + kViewFixedPart];
    viewPart += viewPart & 1;
    const int32_t gridAt = position + viewPart;
    if (length - gridAt < kGridRecordLength)
        Failure(-192, 0);
    // Widened before abs, because -32768 has no positive counterpart in 16 bits.
    const int32_t count = std::abs(static_cast<int32_t>(BigEndian16(record + gridAt + 2)));
    const int16_t width = BigEndian16(record + gridAt + 6);
    // The grid must make no columns itself: they come from InitColumns.
    std::vector<uint8_t> copy(record, record + length);
    // A negative count keeps the grid from making columns: 3 is written as -3, the bytes FF FD.
    // The copy is needed because the record is read-only to this method.
    const auto none = static_cast<uint16_t>(static_cast<int16_t>(-std::min<int32_t>(count, INT16_MAX)));
    copy[static_cast<size_t>(gridAt + 2)] = static_cast<uint8_t>(none >> 8);
    copy[static_cast<size_t>(gridAt + 3)] = static_cast<uint8_t>(none & 0xFF);
    TTextGridView::InitFromResource(document, superview, copy.data(), length, position);
    FinishColumns(Clamp16(count), width);
}

void TMultiColumnTextListView::InitMultiColumnTextListView(TEvtHandler*, TView* superview, VPoint location,
                                                           VPoint size, int16_t hDeterminer, int16_t vDeterminer,
                                                           const TextStyle& style, int16_t rows, int16_t rowHeight,
                                                           int16_t rowGap, int16_t columnGap, bool rowSeparators,
                                                           bool columnSeparators, int16_t columns,
                                                           int16_t widthOrColumnsId, bool columnsSizable,
                                                           bool rowDragAllowed) {
    SetInitialValues(false);
    // The grid takes the column gap before the row gap and the column separators before the row
    // separators, the reverse of this method's own parameters. The types are the same, so a mix-up
    // would compile without a word.
    InitTextGridView(superview, location, size, hDeterminer, vDeterminer, style, false, columnGap, rowGap,
                     columnSeparators, rowSeparators, 0, rowHeight, 0, rows);
    fColumnsSizable = columnsSizable;
    fRowDragAllowed = rowDragAllowed;
    FinishColumns(columns, widthOrColumnsId);
}

// Makes both tables empty first, so that InsertColumns can grow them together with the grid. The
// sign of the count is ignored, and 0 leaves a list without columns. A width of 0 or more is used
// for every new column; a negative one names a COLS resource, so -200 reads resource 200.
void TMultiColumnTextListView::InitColumns(int16_t count, int16_t width) {
    mm::Handle ids = mm::NewHandle(0);
    FailNilHandle(ids);
    SetColumnIDTable(ids);
    mm::Handle justifications = mm::NewHandle(0);
    FailNilHandle(justifications);
    SetColumnJustificationTable(justifications);
    const int32_t wanted = std::abs(static_cast<int32_t>(count));
    if (wanted == 0)
        return;
    if (width >= 0) {
        InsertColumns(1, Clamp16(wanted), width);
        return;
    }
    mm::Handle columns = res::GetResource(ColumnsType(), Clamp16(-static_cast<int32_t>(width)));
    if (!columns)
        Failure(-108, 0);
    try {
        // Never more columns than the bytes hold, whatever the count says.
        const int32_t size = mm::GetHandleSize(columns);
        const auto* bytes = reinterpret_cast<const uint8_t*>(*columns);
        // The resource's own count decides here, not the parameter, which was tested for zero
        // only. It is pinned to what fits: 50 bytes hold at most (50 - 2) / 6 = 8 columns.
        const int16_t n =
            size < 2 ? int16_t{0} : std::clamp<int16_t>(ReadHost16(bytes), 0, Clamp16((size - 2) / 6));
        // The width of 100 is a placeholder; the loop below replaces it for each column. The
        // columns must exist first, since the setters ignore a column that is outside the tables.
        if (n > 0)
            AppendColumns(n, 100);
        for (int16_t i = 1; i <= n; ++i) {
            // An entry is 6 bytes: width, identifier, justification. Column 1 starts at byte 2,
            // column 2 at byte 8.
            const uint8_t* entry = bytes + 2 + 6 * (i - 1);
            SetColumnWidth(i, 1, ReadHost16(entry));
            SetColumnID(i, ReadHost16(entry + 2));
            SetColumnJustification(i, ReadHost16(entry + 4));
        }
    } catch (...) {
        res::ReleaseResource(columns);
        throw;
    }
    res::ReleaseResource(columns);
}

// The timer goes first when it works for this list, as it would otherwise scroll a view that no
// longer exists. The tables are given up through their setters, which dispose of the handles,
// before the base class frees the object.
void TMultiColumnTextListView::Free() {
    if (gRowAutoScroll.view == this)
        StopRowAutoScroll();
    SetColumnIDTable(nullptr);
    SetColumnJustificationTable(nullptr);
    fRowSeparatorColor.reset();
    fColumnSeparatorColor.reset();
    if (fTrackingEvent) {
        // A posted update may still wait in the queue; it is taken out so that it does not arrive
        // for a view that is gone.
        ui::RemoveEventFromQueue(fTrackingEvent);
        fTrackingEvent.reset();
    }
    TTextGridView::Free();
}

bool TMultiColumnTextListView::WantsToBeTarget() { return true; }

// ---- column tables

int16_t TMultiColumnTextListView::ColumnTableEntry(mm::Handle table, int16_t column, int16_t fallback) const {
    // Columns count from 1, array entries from 0. Any column outside the table gives the fallback:
    // GetColumnID passes the column number itself, GetColumnJustification passes 0.
    if (!table || column < 1 || column > Entries(table))
        return fallback;
    return TableAt(table)[column - 1];
}

// A column outside the table is ignored without an error, so set identifiers and justifications
// after the columns have been inserted.
void TMultiColumnTextListView::SetColumnTableEntry(mm::Handle table, int16_t column, int16_t value) {
    if (table && column >= 1 && column <= Entries(table))
        TableAt(table)[column - 1] = value;
}

// Takes ownership of the handle and disposes of the previous one. Setting the same handle again
// keeps it, and null just gives the old table up. SetColumnJustificationTable follows the same
// rule.
void TMultiColumnTextListView::SetColumnIDTable(mm::Handle table) {
    if (fColumnIDs && table != fColumnIDs)
        mm::DisposeHandle(fColumnIDs);
    fColumnIDs = table;
}

void TMultiColumnTextListView::SetColumnJustificationTable(mm::Handle table) {
    if (fColumnJustifications && table != fColumnJustifications)
        mm::DisposeHandle(fColumnJustifications);
    fColumnJustifications = table;
}

int16_t TMultiColumnTextListView::GetColumnID(int16_t column) {
    return fColumnIDs ? ColumnTableEntry(fColumnIDs, column, column) : column;
}

int16_t TMultiColumnTextListView::GetColumnIDAt(int16_t column) { return GetColumnID(column); }

void TMultiColumnTextListView::SetColumnID(int16_t column, int16_t identifier) {
    SetColumnTableEntry(fColumnIDs, column, identifier);
}

void TMultiColumnTextListView::SetColumnJustification(int16_t column, int16_t justification) {
    SetColumnTableEntry(fColumnJustifications, column, justification);
}

int16_t TMultiColumnTextListView::GetColumnJustification(GridCell cell) {
    return ColumnTableEntry(fColumnJustifications, cell.h, 0);
}

// The reverse of GetColumnID, with 0 for an identifier that no column has. Without a table the
// identifier is the column number. If two columns share an identifier, the leftmost is found.
int16_t TMultiColumnTextListView::FindColumnIndex(int16_t identifier) {
    if (!fColumnIDs)
        return identifier >= 1 && identifier <= fColumnCount ? identifier : int16_t{0};
    // The grid's count and the table's size can differ while columns are being inserted, as the
    // grid grows first; the smaller one bounds the search.
    const int16_t last = std::min(fColumnCount, Entries(fColumnIDs));
    for (int16_t c = 1; c <= last; ++c)
        if (TableAt(fColumnIDs)[c - 1] == identifier)
            return c;
    return 0;
}

bool TMultiColumnTextListView::IsColumnShown(int16_t identifier) { return FindColumnIndex(identifier) != 0; }

// The grid inserts first, and the tables then grow by the difference it really made, not by the
// count asked for. If it added nothing, they stay as they are.
void TMultiColumnTextListView::InsertColumns(int16_t before, int16_t count, int16_t width) {
    const int16_t had = fColumnCount;
    TTextGridView::InsertColumns(before, count, width);
    const int16_t added = static_cast<int16_t>(fColumnCount - had);
    if (added <= 0)
        return;
    for (mm::Handle table : {fColumnIDs, fColumnJustifications}) {
        if (!table)
            continue;
        const int16_t entries = Entries(table);
        const int16_t at = std::min<int16_t>(static_cast<int16_t>(before - 1), entries);
        mm::SetHandleSize(table, 2 * (entries + added));
        // SetHandleSize gives no result here, so the size is read back to see whether the memory
        // was there. The move below would otherwise write past the block.
        if (mm::GetHandleSize(table) != 2 * (entries + added))
            Failure(-108, 0);
        // Fetched after the resize, which may have moved the block. The entries behind the
        // insertion point then move up to make room, with memmove because the ranges can overlap.
        int16_t* values = TableAt(table);
        std::memmove(values + at + added, values + at, sizeof(int16_t) * static_cast<size_t>(entries - at));
        // A new column gets its position as identifier and 0 as justification: two columns
        // appended to three get 4 and 5. Callers with identifiers of their own set them
        // afterwards, as InitColumns does.
        for (int16_t i = 0; i < added; ++i)
            values[at + i] = table == fColumnIDs ? static_cast<int16_t>(at + i + 1) : int16_t{0};
    }
}

void TMultiColumnTextListView::DeleteColumns(int16_t first, int16_t count) {
    const int16_t had = fColumnCount;
    TTextGridView::DeleteColumns(first, count);
    if (fColumnCount == had)
        return;
    for (mm::Handle table : {fColumnIDs, fColumnJustifications}) {
        const int16_t entries = Entries(table);
        if (!table || first > entries)
            continue;
        // Cuts the count to what the table holds: deleting 10 columns from the 4th in a table of 5
        // removes 2 entries.
        const int16_t gone = std::min<int16_t>(count, static_cast<int16_t>(entries - first + 1));
        int16_t* values = TableAt(table);
        // Closes the hole before the handle shrinks. In the other order the entries at the end
        // would be cut off before they had been moved down.
        std::memmove(values + first - 1, values + first - 1 + gone,
                     sizeof(int16_t) * static_cast<size_t>(entries - (first - 1) - gone));
        mm::SetHandleSize(table, 2 * (entries - gone));
    }
}

// ---- widths and sizes

int16_t TMultiColumnTextListView::ColumnSum(int16_t first, int16_t count) {
    // A count of 0 is a normal case: Resize asks for the columns before the last one, and a list
    // with one column has none.
    if (count < 1)
        return 0;
    return Clamp16(fColumnWidths->SumOfItems(first, count));
}

void TMultiColumnTextListView::SetColumnWidth(int16_t first, int16_t count, int16_t width) {
    TTextGridView::SetColumnWidth(first, count, width);
    // In multi-line mode a new width can change how text wraps and so the height of rows, hence
    // the whole area is redrawn. Otherwise this adds just the strip to the right of the last
    // column, which a narrower column uncovers.
    const int32_t right = fColumnWidths->fTotalLength;
    if (fMultiLineRows)
        InvalidateRect(VRect{0, 0, std::max(fSize.v, fRowHeights->fTotalLength), std::max(fSize.h, right)});
    else if (right < fSize.h)
        InvalidateRect(VRect{0, right, fSize.v, fSize.h});
    UpdateTrackingArea();
}

void TMultiColumnTextListView::GetColumnWidthLimits(int16_t, int16_t& minimum, int16_t& maximum) {
    minimum = kMinColumnWidth;
    maximum = kMaxColumnWidth;
}

// The last column cannot be sized by hand when the view's width is fixed or follows its superview,
// because Resize gives that column whatever width the others leave.
bool TMultiColumnTextListView::CanResizeColumn(int16_t column) {
    if (!fColumnsSizable || column < 1 || column > fColumnCount)
        return false;
    const bool fixedWidth = fSizeDeterminer[1] == kSizeSuperView || fSizeDeterminer[1] == kSizeFixed;
    return !(fixedWidth && column == fColumnCount);
}

// Lets the last column take the rest of the width: if the others use 200 of 500, it becomes 300.
// This applies to views of fixed or superview width, and to lists that fit their last column,
// where the superview's width counts instead.
void TMultiColumnTextListView::Resize(int32_t width, int32_t height, bool invalidate) {
    TTextGridView::Resize(width, height, invalidate);
    if (fColumnCount < 1)
        return;
    const bool fixedWidth = fSizeDeterminer[1] == kSizeSuperView || fSizeDeterminer[1] == kSizeFixed;
    if (!fixedWidth && !fFitLastColumn)
        return;
    const int32_t others = ColumnSum(1, static_cast<int16_t>(fColumnCount - 1));
    const int32_t available = fFitLastColumn && fSuperView ? fSuperView->fSize.h : width;
    // Below this rest the last column keeps its width. With 210 available and 200 used by the
    // others, 10 is less than 30 and nothing changes, so the column does not shrink to a sliver or
    // below zero.
    const int32_t limit = std::min<int32_t>(fSize.h, 30);
    if (available - others >= limit)
        SetColumnWidth(fColumnCount, 1, Clamp16(available - others));
}

void TMultiColumnTextListView::AdjustSize() {
    TTextGridView::AdjustSize();
    if (!fFitLastColumn || fColumnCount < 1)
        return;
    const int32_t sum = fColumnWidths->fTotalLength;
    // Only widens the last column: with columns of 420 in a view of 500, a last column of 100
    // grows to 180. Columns wider than the view are left to scroll.
    if (sum < fSize.h)
        SetColumnWidth(fColumnCount, 1, Clamp16(GetColumnWidth(fColumnCount) + fSize.h - sum));
}

// The content is at least as large as the scroller, so a list with few rows still fills the
// visible area.
void TMultiColumnTextListView::GetContentSize(VPoint& size) {
    TTextGridView::GetContentSize(size);
    if (TScroller* scroller = GetScroller(false)) {
        size.v = std::max(size.v, scroller->fSize.v);
        size.h = std::max(size.h, scroller->fSize.h);
    }
}

// The extra work is for views with a variable width or height. The order counts: the new size is
// computed and applied first, then the content size is asked for, and only then do the scroll
// limits follow from it.
void TMultiColumnTextListView::SuperViewResized(VPoint delta, bool invalidate) {
    TTextGridView::SuperViewResized(delta, invalidate);
    if (fSizeDeterminer[0] != kSizeVariable && fSizeDeterminer[1] != kSizeVariable)
        return;
    VPoint size = fSize;
    ComputeSize(size);
    Resize(size.h, size.v, invalidate);
    if (TScroller* scroller = GetScroller(false)) {
        VPoint content;
        GetContentSize(content);
        scroller->SetScrollLimits(content, invalidate);
    }
}

void TMultiColumnTextListView::UpdateScrollSteps() {
    TScroller* scroller = GetScroller(false);
    if (!scroller)
        return;
    // One vertical step becomes one row, line height plus gap. The other three values are read
    // from the scroller and handed back unchanged; in its arrays index 1 is the horizontal axis,
    // while the call names horizontal first.
    scroller->SetScrollParameters(scroller->fScrollUnit[1], static_cast<int16_t>(fLineHeight + fRowGap),
                                  scroller->fConstrain[1], scroller->fConstrain[0]);
}

// Null removes the color, and DrawRowSeparator then draws nothing even if separators are switched
// on. The column color works alike.
void TMultiColumnTextListView::SetRowSeparatorColor(const cg::Color* color) {
    fRowSeparatorColor = color ? std::optional<cg::Color>(*color) : std::nullopt;
}

void TMultiColumnTextListView::SetColumnSeparatorColor(const cg::Color* color) {
    fColumnSeparatorColor = color ? std::optional<cg::Color>(*color) : std::nullopt;
}

// ---- layout change count

void TMultiColumnTextListView::ClearLayoutChangeCount() { fLayoutChangeCount = 0; }
// Counts steps instead of keeping a flag, so that undoing a column sizing can take back its own
// step. It stops at the largest 16-bit value and, on the way down, at 0.
void TMultiColumnTextListView::IncrementLayoutChangeCount() {
    if (fLayoutChangeCount < INT16_MAX)
        ++fLayoutChangeCount;
}
void TMultiColumnTextListView::DecrementLayoutChangeCount() {
    if (fLayoutChangeCount > 0)
        --fLayoutChangeCount;
}
bool TMultiColumnTextListView::LayoutChanged() { return fLayoutChangeCount != 0; }

// ---- rows and selection

void TMultiColumnTextListView::InsertRowsBefore(int16_t row, int16_t count) {
    // A request beyond the limit is cut, not refused: with room for 20 rows, asking for 50 shows
    // the alert and inserts 20. New rows get the height of one text line plus the gap; multi-line
    // rows are fitted later.
    int32_t inserted = count;
    const int32_t room = kMaxListRows - fRowCount;
    if (room < inserted) {
        TView* window = GetWindow();
        // The window may be of another class; the alert then gets no parent window.
        auto* framework = dynamic_cast<TWindow*>(window);
        StdAlert(kTooManyRowsAlert, framework ? framework->fWindow : nullptr);
        inserted = std::max<int32_t>(0, room);
    }
    if (inserted > 0)
        InsertRows(row, Clamp16(inserted), static_cast<int16_t>(fLineHeight + fRowGap));
}

void TMultiColumnTextListView::InsertRowsFirst(int16_t count) { InsertRowsBefore(1, count); }
void TMultiColumnTextListView::InsertRowsLast(int16_t count) {
    InsertRowsBefore(static_cast<int16_t>(fRowCount + 1), count);
}

// The event goes out after the grid has taken the selection over, so a handler that asks for the
// selected rows sees the new ones. It is sent on every call, whether the selection differs or not.
void TMultiColumnTextListView::SetSelection(const cg::Shape& cells, bool extend, bool add, bool redraw) {
    TTextGridView::SetSelection(cells, extend, add, redraw);
    DoEvent(this, kSelectionChangedEvent);
}

// A row is selected as the rectangle of all its cells, and row 0 stands for no selection.
// Revealing comes last because it works from the selection just made.
void TMultiColumnTextListView::SelectRow(int16_t row, bool add, bool redraw, bool reveal) {
    if (row == 0) {
        SelectNone(redraw);
        return;
    }
    SelectCellRect(1, row, fColumnCount, row, add, true, redraw);
    if (reveal)
        RevealSelection(redraw);
}

// Column 1 stands for the whole row, which is sound as long as rows are selected across all
// columns, as SelectRow does. A GridCell is written row first, then column.
bool TMultiColumnTextListView::IsRowSelected(int16_t row) { return IsCellSelected({row, 1}); }
bool TMultiColumnTextListView::IsRowHighlighted(int16_t row) { return IsCellHighlighted({row, 1}); }

void TMultiColumnTextListView::RevealSelection(bool redraw) {
    if (!fMultiLineRows || !HasSelection()) {
        TTextGridView::RevealSelection(redraw);
        return;
    }
    // Rows of different heights: the bounding rows and columns of the
    // selection as they stand now, revealed whole.
    // Cells are unit squares at (column, row) in the selection's shape.
    const cg::Rect cells = fSelection.Bounds();
    const auto top = static_cast<int16_t>(cells.origin.y);
    const auto left = static_cast<int16_t>(cells.origin.x);
    // The far edge is exclusive: a selection that starts at row 3 with height 2 covers rows 3 and
    // 4, hence the -1.
    const auto bottom = static_cast<int16_t>(cells.origin.y + cells.size.height - 1);
    const auto right = static_cast<int16_t>(cells.origin.x + cells.size.width - 1);
    const VRect rows = TTextGridView::GetRowsRect(top, static_cast<int16_t>(bottom - top + 1));
    const VRect columns = TTextGridView::GetColumnsRect(left, static_cast<int16_t>(right - left + 1));
    const VRect bounds{rows.top, columns.left, rows.bottom, columns.right};
    RevealRect(bounds, redraw, VPoint{bounds.bottom - bounds.top, bounds.right - bounds.left});
}

// ---- columns shown, sort column

VRect TMultiColumnTextListView::GetColumnsRect(int16_t first, int16_t count) {
    // Stretches a column down to the bottom of the view when the rows end above it, so that the
    // sort tint and redraws cover the empty part as well. An empty rectangle stays empty.
    VRect rect = TTextGridView::GetColumnsRect(first, count);
    if (rect.right > rect.left && rect.bottom < fSize.v)
        rect.bottom = fSize.v;
    return rect;
}

void TMultiColumnTextListView::SetSortColumn(int16_t identifier, bool, bool redraw) {
    // Both the old and the new sort column are redrawn, one losing the tint and one gaining it.
    // The identifier is kept, not the position, so it still names the same column after others are
    // inserted before it.
    if (identifier == fSortColumnID)
        return;
    if (redraw) {
        for (int16_t id : {fSortColumnID, identifier}) {
            if (id == 0)
                continue;
            if (const int16_t index = FindColumnIndex(id); index != 0)
                InvalidateRect(GetColumnsRect(index, 1));
        }
    }
    fSortColumnID = identifier;
}

int16_t TMultiColumnTextListView::GetSortColumnIndex() {
    return fSortColumnID == 0 ? int16_t{0} : FindColumnIndex(fSortColumnID);
}

void TMultiColumnTextListView::SetSortColumnFill(cg::Context* context) {
    context->SetFillColor(ui::ThemeBrushColor(ui::kThemeBrushListViewSortColumnBackground));
}

void TMultiColumnTextListView::DrawBackgroundExtra(cg::Context* context, const cg::Shape*) {
    // The sort column's tint and the selection (below) guide the eye on the
    // screen only: on paper every row is drawn as it is.
    if (!context || fStripedRows || fMultiLineRows || gPrintingPages)
        return;
    const int16_t index = GetSortColumnIndex();
    if (index == 0)
        return;
    SetSortColumnFill(context);
    context->FillRect(VRectToCGRect(GetColumnsRect(index, 1)));
}

bool TMultiColumnTextListView::ApplyFillColor(cg::Context* context) {
    context->SetFillColor(ui::ThemeBrushColor(ui::kThemeBrushListViewBackground));
    return true;
}

// ---- mouse

int16_t TMultiColumnTextListView::FindPart(VPoint point, int16_t& row, int16_t& column) {
    // Reduces the grid's parts to three answers: cell, column gap or nothing. Row gaps count as
    // cells, so a press between two rows still reaches one.
    int16_t part = IdentifyPoint(point, row, column);
    if (part == kGridBothGapsPart)
        part = kGridColumnGapPart;
    if (part == kGridRowGapPart)
        part = kGridCellPart;
    // Right of the last column the point is treated as the gap that follows it. With 4 columns
    // this sets column 5, and the step below makes it 4, so the last divider can be grabbed from
    // outside.
    if (part == kGridNoPart && fColumnCount > 0 && point.h >= fColumnWidths->fTotalLength && point.v >= 0) {
        part = kGridColumnGapPart;
        row = fRowHeights->ItemAtCoordinate(point.v);
        column = static_cast<int16_t>(fColumnCount + 1);
    }
    if (part == kGridColumnGapPart) {
        // A gap's column is taken one down, since dragging a divider sizes the column to its left:
        // 3 becomes 2. Column 1 has nothing to its left, so its gap acts as a cell.
        if (column <= 1)
            part = kGridCellPart;
        else
            --column;
    }
    return part;
}

bool TMultiColumnTextListView::ClicksAreClose(VPoint a, VPoint b) {
    if (!TTextGridView::ClicksAreClose(a, b))
        return false;
    int16_t rowA = 0, columnA = 0, rowB = 0, columnB = 0;
    // The column may differ: two quick clicks in different cells of one row still make a
    // double-click, while one on a divider and one on a cell do not.
    return FindPart(a, rowA, columnA) == FindPart(b, rowB, columnB) && rowA == rowB;
}

// Dividers are tested first, as they lie between cells that would otherwise take the press. A
// divider whose column cannot be sized acts as part of the row. A press outside all rows clears
// the selection and starts no command.
TCommand* TMultiColumnTextListView::DoMouseCommand(VPoint point, EventInfo& event, VPoint) {
    int16_t row = 0;
    int16_t column = 0;
    const int16_t part = FindPart(point, row, column);
    if (part == kGridColumnGapPart && column > 0 && CanResizeColumn(column))
        return NewColumnSizer(fDocument, column, true);
    if (part != kGridNoPart)
        return IsRowDragAllowed() ? NewDragRowCommand(event) : NewCellSelectCommand(event);
    SelectNone(true);
    return nullptr;
}

TCommand* TMultiColumnTextListView::NewCellSelectCommand(EventInfo& event) {
    auto* command = static_cast<TRowSelectCommand*>(NewObjectOfClass(&TRowSelectCommand::ClassRef()));
    FailNil(command);
    command->InitRowSelectCommand(this, event.shift, event.command, false);
    return command;
}

TCommand* TMultiColumnTextListView::NewDragRowCommand(EventInfo& event) {
    auto* command = static_cast<TDragRowCommand*>(NewObjectOfClass(&TDragRowCommand::ClassRef()));
    FailNil(command);
    // Initializing also creates a nested selection command and can fail halfway; the half-made
    // command is then freed here, because no caller has seen it yet.
    try {
        command->InitDragRowCommand(event, this);
    } catch (...) {
        command->Free();
        throw;
    }
    return command;
}

TCommand* TMultiColumnTextListView::NewColumnSizer(TEvtHandler* context, int16_t column, bool scrollVertically) {
    int16_t minimum = 0;
    int16_t maximum = 0;
    GetColumnWidthLimits(column, minimum, maximum);
    auto* sizer = static_cast<TColumnSizer*>(NewObjectOfClass(&TColumnSizer::ClassRef()));
    FailNil(sizer);
    sizer->InitColumnSizer(context, this, scrollVertically, maximum, minimum, column);
    return sizer;
}

bool TMultiColumnTextListView::IsRowDragAllowed() { return fRowDragAllowed; }
void TMultiColumnTextListView::SetRowDragAllowed(bool allowed) { fRowDragAllowed = allowed; }

TCommand* TMultiColumnTextListView::DoMenuCommand(int16_t command) {
    // Drawing fits just the rows it shows, so the others may still have old heights. A print
    // command needs the true heights of all rows before the page layout begins.
    if ((command == kFirstPrintCommand || command == kSecondPrintCommand) && fMultiLineRows)
        FitAllRowHeights();
    return TTextGridView::DoMenuCommand(command);
}

// ---- the divider tracking area

ui::OSStatus TMultiColumnTextListView::InstallViewEventHandlers() {
    const ui::OSStatus status = TTextGridView::InstallViewEventHandlers();
    if (status != ui::noErr || !fHIView)
        return status;
    // Subscribes the view to the event that PostDividerTrackingUpdate sends to it. HandleViewEvent
    // answers that one itself and passes the rest on to the grid.
    const ui::EventTypeSpec deferred{kViewDeferredEventClass, kDividerTrackingEventKind};
    return AddEventTypes(ui::HIViewGetEventTarget(fHIView), 1, &deferred);
}

ui::OSStatus TMultiColumnTextListView::HandleViewEvent(uint32_t eventClass, uint32_t kind, int16_t& afterEventRequest,
                                                       const ui::EventRef& event, ui::EventHandlerCallRef callRef) {
    if (eventClass == kViewDeferredEventClass && kind == kDividerTrackingEventKind) {
        UpdateDividerTrackingArea();
        return ui::noErr;
    }
    return TTextGridView::HandleViewEvent(eventClass, kind, afterEventRequest, event, callRef);
}

void TMultiColumnTextListView::UpdateTrackingArea() { PostDividerTrackingUpdate(); }

// A burst of width changes rebuilds the area once: one event object,
// posted only while it is not already waiting.
void TMultiColumnTextListView::PostDividerTrackingUpdate() {
    if (!fHIView)
        return;
    if (!fTrackingEvent)
        fTrackingEvent = ui::NewEvent(kViewDeferredEventClass, kDividerTrackingEventKind);
    if (!ui::IsEventInQueue(fTrackingEvent))
        ui::PostEventToTarget(fTrackingEvent, ui::HIViewGetEventTarget(fHIView));
}

// Builds one shape out of a strip per sizable divider and gives it to the single tracking area,
// which is created on first use and then only changed. With a column gap of 0 the shape is empty,
// which also clears earlier strips.
void TMultiColumnTextListView::UpdateDividerTrackingArea() {
    if (!fHIView)
        return;
    cg::Shape strips;
    if (fColumnGap > 0) {
        int32_t right = 0;
        for (int16_t c = 1; c <= fColumnCount; ++c) {
            right += GetColumnWidth(c);
            if (!CanResizeColumn(c))
                continue;
            // The strip is centered on the divider: with widths 100 and 80 and a gap of 4, the
            // strips cover 98 to 102 and 178 to 182. A column that cannot be sized still adds its
            // width to the running edge.
            const cg::Rect strip{{static_cast<float>(right - fColumnGap / 2), 0},
                                 {static_cast<float>(fColumnGap), static_cast<float>(fSize.v)}};
            strips = strips.Union(cg::Shape(strip));
        }
    }
    if (!fTrackingArea) {
        ui::TrackingAreaRef area = nullptr;
        if (ui::HIViewNewTrackingArea(fHIView, area) != ui::noErr)
            return;
        fTrackingArea = area;
    }
    ui::HIViewChangeTrackingArea(fTrackingArea, strips);
}

bool TMultiColumnTextListView::WantsCursorTracking() { return true; }

// Makes scrolling stop at the start of a row or column, in the direction of travel. With rows of
// 20, a wish for 47 gives 60 when the list stands at 40, and 40 when it stands at 60. Were it
// rounded down both ways, a small step forward would not move at all.
float SnapScrollToCellStart(TGridView& grid, int16_t axis, float wanted, float current, float end) {
    // The end is let through although it need not be a cell start; otherwise the last part of the
    // list could not be reached.
    if (wanted >= end)
        return end;
    TRunArray* items = axis == 0 ? grid.fRowHeights : grid.fColumnWidths;
    if (!items || items->fItemCount == 0 || wanted <= 0)
        return std::max(0.0f, wanted);
    // The last item that starts at or before the position (a position on a
    // boundary belongs to the item that starts there).
    const auto startOf = [items](int16_t item) {
        return static_cast<float>(items->SumOfItems(1, static_cast<int16_t>(item - 1)));
    };
    int16_t low = 1;
    int16_t high = items->fItemCount;
    while (low < high) {
        // Rounds up, so that setting low to the middle makes progress when two items are left: for
        // 3 and 4 the middle is 4. Rounded down, the loop would not end.
        const auto middle = static_cast<int16_t>(low + (high - low + 1) / 2);
        if (startOf(middle) <= wanted)
            low = middle;
        else
            high = static_cast<int16_t>(middle - 1);
    }
    const float start = startOf(low);
    if (start == wanted || wanted < current)
        return start;
    const float next = start + static_cast<float>(items->ItemSize(low));
    return std::min(next, end);
}

float GridScrollerFrameRect(TGridView& grid, int16_t axis, float coordinate) {
    // Calls the version of TView by name, since the list's own override leads back here and would
    // recurse without end. The end of the range is found by converting the largest possible
    // coordinate.
    const float wanted = grid.TView::ScrollerFrameRect(axis, coordinate);
    const float end = grid.TView::ScrollerFrameRect(axis, std::numeric_limits<float>::max());
    const CGPoint origin = grid.GetBoundsRect().origin;
    return SnapScrollToCellStart(grid, axis, wanted, axis == 0 ? origin.y : origin.x, end);
}

float TMultiColumnTextListView::ScrollerFrameRect(int16_t axis, float coordinate) {
    return GridScrollerFrameRect(*this, axis, coordinate);
}

// Needs no test of the position, because the tracking area consists of the sizable dividers alone.
void TMultiColumnTextListView::AdjustCursor(CGPoint, uint32_t, ui::TrackingAreaRef) {
    ui::SetThemeCursor(IsViewEnabled() ? ui::kThemeResizeLeftRightCursor : ui::kThemeArrowCursor);
}

// ---- drawing

void TMultiColumnTextListView::Draw(cg::Context* context, const cg::Shape* shape) {
    // A list that keeps failing stops trying and shows the error instead. Starting with 2
    // attempts, the first two failing draws run and leave 1 and then 0; from the third on only the
    // message appears.
    if (fDrawingError != 0 && fDrawingAttemptsLeft < 1) {
        DrawErrorMessage(context);
        return;
    }
    if (fRowCount == 0 || fColumnCount == 0)
        return;
    const int32_t rememberedError = fDrawingError;
    const int16_t rememberedAttempts = fDrawingAttemptsLeft;
    // Both values are set back before drawing, so one good pass wipes out an earlier error. The
    // remembered values are needed if this pass fails too.
    fDrawingAttemptsLeft = 2;
    fDrawingError = 0;
    try {
        DrawCellRangeWithSeparators(context, GetShapeBounds(shape));
    } catch (...) {
        const TMAException failure = CaughtFailure(std::current_exception());
        // Error 0 and a user's cancel are not drawing errors to report in the list, so they go on
        // to the caller.
        if (failure.error == 0 || failure.error == ui::userCanceledErr)
            throw;
        // The first error of a series is kept, as later ones may be mere consequences.
        fDrawingError = rememberedError != 0 ? rememberedError : failure.error;
        fDrawingAttemptsLeft = static_cast<int16_t>(rememberedAttempts - 1);
        DrawErrorMessage(context);
    }
}

// Widens the dirty area to whole cells, since cells are drawn entire. In multi-line mode the
// bottom must still reach the dirty area's bottom, because rows may become lower while they are
// fitted and leave space for more rows.
void TMultiColumnTextListView::DrawCellRangeWithSeparators(cg::Context* context, const VRect& area) {
    const GridCell first = PointToCellPinned({area.top, area.left});
    const GridCell last = PointToCellPinned({area.bottom, area.right});
    VRect drawn;
    UnionVRect(GetCellRect(first), GetCellRect(last), drawn);
    if (fMultiLineRows)
        drawn.bottom = std::max(drawn.bottom, area.bottom);
    const CGRect rect = VRectToCGRect(drawn);
    DrawCellRange(context, rect, last, first);
    // Multi-line rows were fitted while drawing: their heights are read now.
    DrawSeparators(context, rect, first, last, fDrawRowSeparators && !fStripedRows, fDrawColumnSeparators);
}

void TMultiColumnTextListView::DrawErrorMessage(cg::Context* context) {
    if (!context)
        return;
    std::string text = res::GetString(kDrawingFailedString);
    ReplaceSubstring(text, "^0", std::to_string(fDrawingError));
    const VRect visible = CGRectToVRect(GetBoundsRect());
    const VRect box{visible.top, visible.left, visible.bottom, visible.left + kErrorMessageWidth};
    DrawTextInRect(*context, text, box, false, false, JustToThemeFlush(0), 0, 0, fTextStyle);
}

// Takes the last cell before the first, unlike the row methods it calls, so watch the order: both
// have the same type. The closing hook runs on success and on failure, so a subclass can undo in
// it what the opening hook set up.
void TMultiColumnTextListView::DrawCellRange(cg::Context* context, const CGRect& rect, GridCell last,
                                             GridCell first) {
    BeforeDrawCellRange(context, rect);
    try {
        if (fMultiLineRows)
            DrawRowsVariableHeight(context, rect, first, last);
        else
            DrawRowsFixedHeight(context, rect, first, last);
    } catch (...) {
        AfterDrawCellRange(context, rect);
        throw;
    }
    AfterDrawCellRange(context, rect);
}

void TMultiColumnTextListView::BeforeDrawCellRange(cg::Context*, const CGRect&) {}
void TMultiColumnTextListView::AfterDrawCellRange(cg::Context*, const CGRect&) {}
// Called after the measuring style has been set back to the list's style, both when a row is
// measured and when it is drawn. A style set here thus lasts for one row, and it must come out the
// same both times or the fitted height will not match.
void TMultiColumnTextListView::PrepareRow(int16_t, int16_t, int16_t) {}
bool TMultiColumnTextListView::ColumnWraps(int16_t) { return false; }
TIconFamily* TMultiColumnTextListView::GetRowIcon(int16_t) { return nullptr; }

void TMultiColumnTextListView::DrawRowsFixedHeight(cg::Context* context, const CGRect& rect, GridCell first,
                                                   GridCell last) {
    // One run means that all rows share a height, so it is looked up once instead of per row. A
    // row's stored height includes the gap: 20 with a gap of 4 gives cells 16 high, starting 2
    // below the row's top.
    const bool oneHeight = fRowHeights->fRunCount == 1;
    const int16_t sharedHeight = oneHeight ? static_cast<int16_t>(fRowHeights->ItemSize(1) - fRowGap) : int16_t{0};
    const float x = rect.origin.x + static_cast<float>(fColumnGap / 2);
    float y = rect.origin.y + static_cast<float>(fRowGap / 2);
    for (int16_t r = first.v; r <= last.v; ++r) {
        const int16_t height = oneHeight ? sharedHeight : static_cast<int16_t>(GetRowHeight(r) - fRowGap);
        fMeasuringStyle = fTextStyle;
        PrepareRow(r, first.h, last.h);
        DrawRowCells(context, r, CGRect{{x, y}, {rect.size.width, static_cast<float>(height)}}, first.h, last.h);
        y += static_cast<float>(height + fRowGap);
    }
}

void TMultiColumnTextListView::DrawRowsVariableHeight(cg::Context* context, const CGRect& rect, GridCell first,
                                                      GridCell last) {
    const float x = rect.origin.x + static_cast<float>(fColumnGap / 2);
    const float bottom = rect.origin.y + rect.size.height;
    float top = rect.origin.y;
    bool anyChanged = false;
    // Ignores the last row handed in, which was worked out from heights before fitting, and goes
    // on until the area is filled. The first row is drawn in any case.
    for (int16_t r = first.v; r <= fRowCount; ++r) {
        if (r > first.v && top >= bottom)
            break;
        bool changed = false;
        // Fitting comes before the style is reset and the row prepared, because it does both for
        // its own measuring and leaves the style as it was after that.
        const int16_t height = FitRowHeight(r, changed);
        anyChanged = anyChanged || changed;
        fMeasuringStyle = fTextStyle;
        PrepareRow(r, first.h, last.h);
        const CGRect row{{x, top + static_cast<float>(fRowGap / 2)}, {rect.size.width, static_cast<float>(height)}};
        DrawRowCells(context, r, row, first.h, last.h);
        top += static_cast<float>(height + fRowGap);
    }
    // The view's size is adjusted once, after all rows, and only if a height really changed.
    if (anyChanged)
        AdjustSize();
}

void TMultiColumnTextListView::DrawRowCells(cg::Context* context, int16_t row, const CGRect& rect,
                                            int16_t firstColumn, int16_t lastColumn) {
    // The background must come before the cells, or it would cover their text. Stored widths
    // include the gap, so a column of 100 with a gap of 4 gives a cell of 96 and a step of 100.
    DrawRowBackground(context, row);
    const bool oneWidth = fColumnWidths->fRunCount == 1;
    const int16_t sharedWidth = oneWidth ? static_cast<int16_t>(fColumnWidths->ItemSize(1) - fColumnGap) : int16_t{0};
    CGRect cell{rect.origin, {0, rect.size.height}};
    for (int16_t c = firstColumn; c <= lastColumn; ++c) {
        const int16_t width = oneWidth ? sharedWidth : static_cast<int16_t>(GetColumnWidth(c) - fColumnGap);
        cell.size.width = static_cast<float>(width);
        DrawCell(context, cell, {row, c});
        cell.origin.x += static_cast<float>(width + fColumnGap);
    }
}

void TMultiColumnTextListView::DrawRowBackground(cg::Context* context, int16_t row) {
    if (!context)
        return;
    // The first case that applies wins: drop target, highlight, stripe. A drop between rows is
    // shown by a line instead of a filled row, and on paper only stripes remain.
    const CGRect rect = VRectToCGRect(GetRowsRect(row, 1));
    if (row == fDropTargetRow && !fDropBetweenRows && !gPrintingPages) {
        context->SetFillColor(ui::ThemeBrushColor(ui::kThemeBrushPrimaryHighlightColor));
    } else if (IsRowHighlighted(row) && !gPrintingPages) {
        SetHighlightFill(context);
    } else if (fStripedRows) {
        context->SetFillColor(ui::ThemeBrushColor((row & 1) != 0 ? ui::kThemeBrushListViewOddRowBackground
                                                                  : ui::kThemeBrushListViewEvenRowBackground));
    } else {
        return;
    }
    context->FillRect(rect);
}

void TMultiColumnTextListView::DrawCell(cg::Context* context, const CGRect& rect, GridCell cell) {
    // Column 0 means that no column shows icons. In the icon column the text moves right and loses
    // the same amount of width, so its right edge stays put; FitRowHeight subtracts the same inset
    // when it measures.
    CGRect textRect = rect;
    if (fIconColumn != 0 && cell.h == fIconColumn) {
        const bool selected = !gPrintingPages && ((fHLState == kHiliteActive && IsTarget() && IsRowHighlighted(cell.v)) ||
                                                  cell.v == fDropTargetRow);
        DrawRowIcon(context, cell.v, selected);
        textRect.origin.x += fIconColumnInset;
        textRect.size.width -= fIconColumnInset;
    }
    DrawCellText(context, textRect, cell);
}

CGRect TMultiColumnTextListView::GetRowIconRect(int16_t row) {
    const VRect cell = GetCellRect({row, fIconColumn});
    // The icon is centered in a slot at the top of the cell, not in the full height, so it stays
    // beside the first line of a tall row. A slot of 24 and an icon of 16 put it 4 below the top.
    const int32_t slot = std::max(fIconSlotHeight, fIconSize);
    const int32_t top = cell.top + (slot - fIconSize) / 2;
    int32_t left = cell.left;
    const int32_t cellWidth = cell.right - cell.left;
    // In a column narrower than the icon it is centered by going past the left edge: 10 wide with
    // an icon of 16 starts 3 further left.
    if (cellWidth < fIconSize)
        left -= (fIconSize - cellWidth) / 2;
    return CGRect{{static_cast<float>(left), static_cast<float>(top)},
                  {static_cast<float>(fIconSize), static_cast<float>(fIconSize)}};
}

void TMultiColumnTextListView::DrawRowIcon(cg::Context* context, int16_t row, bool selected) {
    TIconFamily* icon = GetRowIcon(row);
    if (!context || !icon || !icon->fIconRef)
        return;
    cg::DrawImageWithTransform(*context, GetRowIconRect(row), *icon->fIconRef,
                               selected ? cg::ImageTransform::kSelected : cg::ImageTransform::kNone);
}

bool TMultiColumnTextListView::CellWraps(int16_t column) {
    return fMultiLineRows && (fAllColumnsWrap || ColumnWraps(column));
}

// Callers pass 1 for text drawn on one line and 2 for text that wraps. This version gives the same
// text for both, cut to 255 characters. Measuring and drawing of wrapped cells both pass 2, so
// they work on the same text.
void TMultiColumnTextListView::GetCellTextFor(std::string& text, int16_t, GridCell cell) {
    GetCellText(cell, text);
    if (text.size() > 255)
        text.resize(255);
}

void TMultiColumnTextListView::DrawCellText(cg::Context* context, const CGRect& rect, GridCell cell) {
    if (!context)
        return;
    std::string text;
    const int16_t justification = GetColumnJustification(cell);
    if (CellWraps(cell.h)) {
        GetCellTextFor(text, 2, cell);
        DrawTextInRect(*context, text, CGRectToVRect(rect), false, false, JustToThemeFlush(justification), 0, 0,
                       fMeasuringStyle);
    } else {
        GetCellTextFor(text, 1, cell);
        DrawTextLine(context, text, rect, justification);
    }
}

void TMultiColumnTextListView::DrawTextLine(cg::Context* context, const std::string& text, const CGRect& rect,
                                            int16_t justification) {
    if (!context)
        return;
    DrawTextInRect(*context, text, CGRectToVRect(rect), false, false, JustToThemeFlush(justification), 0, 2,
                   fMeasuringStyle);
}

void TMultiColumnTextListView::TruncateText(std::string& text, int32_t width) {
    if (text.size() > 255)
        text.resize(255);
    if (GetTextWidth(text, false, fMeasuringStyle) <= width)
        return;
    // The longest beginning that still fits with the ellipsis after it.
    const auto fits = [&](size_t kept) {
        std::string candidate = text.substr(0, kept);
        candidate.push_back(static_cast<char>(kEllipsis));
        return GetTextWidth(candidate, false, fMeasuringStyle) <= width;
    };
    size_t low = 0;
    // The whole text is already known not to fit, so at least one character goes. The search then
    // halves the range of kept lengths; if not even one character fits, the result is the ellipsis
    // alone.
    size_t high = text.size() - 1;
    while (low < high) {
        const size_t middle = (low + high + 1) / 2;
        if (fits(middle))
            low = middle;
        else
            high = middle - 1;
    }
    text.resize(low);
    text.push_back(static_cast<char>(kEllipsis));
}

void TMultiColumnTextListView::DrawColumnSeparator(cg::Context* context, int16_t column, const CGRect& band) {
    if (!context || column > fColumnCount || !fColumnSeparatorColor)
        return;
    // The line takes the last pixel of the band: a band from 96 to 100 is drawn at 99. Row
    // separators use the band's last line in the same way.
    const float x = band.origin.x + band.size.width - 1;
    context->SetFillColor(*fColumnSeparatorColor);
    context->FillRect(CGRect{{x, band.origin.y}, {1, band.size.height}});
}

void TMultiColumnTextListView::DrawRowSeparator(cg::Context* context, int16_t, const CGRect& band) {
    if (!context || !fRowSeparatorColor)
        return;
    const float y = band.origin.y + band.size.height - 1;
    context->SetFillColor(*fRowSeparatorColor);
    context->FillRect(CGRect{{band.origin.x, y}, {band.size.width, 1}});
}

// ---- multi-line rows

int16_t TMultiColumnTextListView::TextHeightFor(const std::string& text, int32_t width) {
    // The width is kept at 1 or more, since a narrow icon column can have nothing left once the
    // inset is taken off.
    return Clamp16(GetTextHeight(text, std::max<int32_t>(1, width), false, fMeasuringStyle));
}

// Returns the height of the text without the gap but stores it with the gap: a tallest cell of 48
// with a gap of 4 returns 48 and sets 52. It does not adjust the view's size; callers do that
// once, after their last row. A row outside the list gives 0.
int16_t TMultiColumnTextListView::FitRowHeight(int16_t row, bool& changed) {
    changed = false;
    if (row < 1 || row > fRowCount)
        return 0;
    fMeasuringStyle = fTextStyle;
    PrepareRow(row, 1, fColumnCount);
    int16_t tallest = 0;
    std::string text;
    for (int16_t c = 1; c <= fColumnCount; ++c) {
        // A cell that does not wrap counts as one line, so this is also the least height a row can
        // get.
        int16_t height = fLineHeight;
        if (CellWraps(c)) {
            GetCellTextFor(text, 2, {row, c});
            int32_t available = GetColumnWidth(c) - fColumnGap;
            if (c == fIconColumn)
                available -= fIconColumnInset;
            height = TextHeightFor(text, available);
        }
        tallest = std::max(tallest, height);
    }
    const int16_t rowHeight = Clamp16(tallest + fRowGap);
    if (rowHeight != GetRowHeight(row)) {
        ReplaceRowHeights(row, 1, rowHeight);
        changed = true;
    }
    return tallest;
}

void TMultiColumnTextListView::FitRowHeightsInRect(const VRect& rect) {
    if (fRowCount == 0)
        return;
    int16_t first = fRowHeights->ItemAtCoordinate(std::max(0, rect.top));
    if (first == 0)
        return;
    // Starts at the top of the first row touched and then adds heights as they are after fitting.
    // If rows grow, fewer are needed to fill the rectangle; if they shrink, more are fitted.
    int32_t reached = fRowHeights->SumOfItems(1, static_cast<int16_t>(first - 1));
    bool anyChanged = false;
    for (int16_t r = first; r <= fRowCount && reached < rect.bottom; ++r) {
        bool changed = false;
        FitRowHeight(r, changed);
        anyChanged = anyChanged || changed;
        reached += GetRowHeight(r);
    }
    if (anyChanged)
        AdjustSize();
}

void TMultiColumnTextListView::FitVisibleRowHeights() { FitRowHeightsInRect(CGRectToVRect(GetBoundsRect())); }

void TMultiColumnTextListView::FitAllRowHeights() {
    TIndicatorEvtHandler* progress = nullptr;
    // Also sets the pointer to null, so a second call does nothing. It runs on the normal way out
    // and on failure, which includes a cancel by the user.
    const auto closeProgress = [&progress] {
        if (!progress)
            return;
        progress->CloseProgressWindow();
        progress->Free();
        progress = nullptr;
    };
    try {
        if (fRowCount > kRowsWithoutProgress) {
            progress = static_cast<TIndicatorEvtHandler*>(NewObjectOfClass(&TIndicatorEvtHandler::ClassRef()));
            FailNil(progress);
            try {
                progress->InitIndicator(this, true, kProgressTicks);
            } catch (...) {
                // Initialization failed, so there is no window to close, just the object to free.
                // With the pointer at null, the outer handler does not free it again.
                progress->Free();
                progress = nullptr;
                throw;
            }
            progress->SetMessage(res::GetString(kFittingRowsString), false);
            progress->SetRange(0, 0, fRowCount, false);
            progress->ShowProgressWindow();
        }
        bool anyChanged = false;
        for (int16_t r = 1; r <= fRowCount; ++r) {
            bool changed = false;
            FitRowHeight(r, changed);
            anyChanged = anyChanged || changed;
            if (progress && r % kProgressEveryRows == 0) {
                progress->SetValue(r, true);
                if (progress->IsCancelled())
                    Failure(0, MakeMessageNumber(0, 130));
            }
        }
        if (anyChanged)
            AdjustSize();
    } catch (...) {
        closeProgress();
        throw;
    }
    closeProgress();
}

// ---- drags over the list

int16_t TMultiColumnTextListView::DropRowForPoint(VPoint point, int16_t row) {
    // The answer is the row before which a drop would land, from 1 to the row count plus 1. For
    // row 3 between 40 and 60, a point at 45 gives 3 and one at 55 gives 4.
    if (row != 0) {
        const VRect rect = GetRowsRect(std::min(row, fRowCount), 1);
        return (rect.top + rect.bottom) / 2 < point.v ? static_cast<int16_t>(row + 1) : row;
    }
    // No row was hit: below the last row the drop goes to the end, elsewhere to the front. An
    // empty list has only place 1.
    if (fRowCount > 0) {
        const VRect last = GetRowsRect(fRowCount, 1);
        return point.v < last.bottom ? int16_t{1} : static_cast<int16_t>(fRowCount + 1);
    }
    return 1;
}

bool TMultiColumnTextListView::AcceptsDropBetweenRows(int16_t, ui::DragRef, const CurrentDrag&) {
    if (!fAcceptsDropBetweenRows)
        return false;
    // Besides answering, this chooses how the target is shown. DragFeedback clears the flag before
    // each call; returning true without setting it would highlight the target row instead of
    // drawing a line between rows.
    fDropBetweenRows = true;
    return true;
}

void TMultiColumnTextListView::InvalidateDropRows(int16_t row) {
    if (row > fRowCount) {
        Invalidate();
        return;
    }
    // The indicator's circle reaches 3 above the row's top, so the row before it must be redrawn
    // too. Behind the last row there is no row to name, hence the full redraw.
    if (row > 1)
        InvalidateRow(static_cast<int16_t>(row - 1));
    InvalidateRow(row);
}

void TMultiColumnTextListView::DragFeedback(ui::DragRef drag, int16_t message, const CurrentDrag& current) {
    if (!drag)
        FailOSErr(ui::paramErr);
    const VPoint point = CGPointToVPoint(drag->location);
    const int16_t row = PointToCell(point).v;
    // Message 10 forgets any earlier target before the comparison below, so a row left from
    // another drag is not treated as the current one.
    if (message == 10) {
        fDropTargetRow = 0;
        SetCurrentDrag(current.view, current.command, 0);
    }
    // Erases the old indicator while its row is still known. The new target is drawn at the end,
    // and only if it differs, since the same row has been invalidated here already.
    if (fDropTargetRow != 0)
        InvalidateDropRows(fDropTargetRow);
    const int16_t before = fDropTargetRow;
    fDropBetweenRows = false;
    if (message == 12) {
        fDropTargetRow = 0;
    } else {
        int16_t target = DropRowForPoint(point, row);
        if (!AcceptsDropBetweenRows(target, drag, current))
            target = 0;
        fDropTargetRow = target;
        SetCurrentDrag(current.view, current.command, target);
    }
    if (fDropTargetRow != before && fDropTargetRow != 0)
        InvalidateDropRows(fDropTargetRow);
}

void TMultiColumnTextListView::DragStateChanged(ui::DragRef drag, int16_t message, const CurrentDrag& current) {
    DragFeedback(drag, message, current);
    TTextGridView::DragStateChanged(drag, message, current);
    // Stopped at every message, before any return, so that the timer cannot outlive the drag or
    // keep an old direction. The code below starts it again if the mouse is still near an edge.
    StopRowAutoScroll();
    if (message == 12)
        return;
    TScroller* scroller = GetScroller(false);
    if (!scroller)
        return;
    const VPoint inScroller = VPointToView(CGPointToVPoint(drag->location), scroller);
    VRect bounds;
    scroller->GetExtent(bounds);
    const int32_t fromTop = inScroller.v - bounds.top;
    const int32_t height = bounds.bottom - bounds.top;
    // In a scroller 200 high, the zones are 0 to 10 and 190 to 200, and everything beyond them.
    // Each message there scrolls one line at once; the timer goes on while the mouse rests and no
    // messages come.
    if (fromTop <= kAutoScrollEdge) {
        ScrollListOneLine(this, true);
        StartRowAutoScroll(this, drag, true);
    } else if (fromTop >= height - kAutoScrollEdge) {
        ScrollListOneLine(this, false);
        StartRowAutoScroll(this, drag, false);
    }
}

void TMultiColumnTextListView::DrawAfterContents(cg::Context* context, const cg::Shape* shape) {
    TTextGridView::DrawAfterContents(context, shape);
    // Drawn after the rows, whose backgrounds would otherwise cover the line.
    DrawDropIndicator(context, fDropTargetRow);
}

void TMultiColumnTextListView::DrawDropIndicator(cg::Context* context, int16_t row) {
    if (!context || row == 0 || !fDropBetweenRows)
        return;
    CGRect rect;
    float y = 0;
    // Three places: the top of an empty list, 2 above the lower edge of the last row for a drop at
    // the end, so that the line stays within the row, and otherwise the top of the target row. The
    // line starts 6 in, where the circle ends.
    if (fRowCount == 0) {
        rect = CGRect{{0, 0}, {static_cast<float>(fColumnWidths->fTotalLength), 2}};
        y = rect.origin.y;
    } else if (row > fRowCount) {
        rect = GetRowsCGRect(fRowCount, 1);
        y = rect.origin.y + rect.size.height - 2;
    } else {
        rect = GetRowsCGRect(row, 1);
        y = rect.origin.y;
    }
    const float left = rect.origin.x;
    const float right = rect.origin.x + rect.size.width;
    context->SaveState();
    context->SetStrokeColor(ui::ThemeBrushColor(ui::kThemeBrushPrimaryHighlightColor));
    context->SetLineWidth(2);
    context->BeginPath();
    context->AddEllipseInRect(CGRect{{left, y - 3}, {6, 6}});
    context->MoveToPoint(CGPoint{left + 6, y});
    context->AddLineToPoint(CGPoint{right - 1, y});
    context->DrawPath(cg::PathMode::Stroke);
    context->RestoreState();
}

// ---- column sizing

void TColumnSizer::InitColumnSizer(TEvtHandler* context, TMultiColumnTextListView* view, bool scrollVertically,
                                   int16_t maximum, int16_t minimum, int16_t column) {
    InitCommand(kColumnSizingCommand, context, view, view ? view->GetScroller(false) : nullptr);
    fList = view;
    fColumn = column;
    fMinimum = minimum;
    fMaximum = maximum;
    fScrollVertically = scrollVertically;
    fTrackFeedback = true;
    // The command's own limiting is off; ConstrainedH does it, because a width may have to grow
    // past the visible part of a list that scrolls sideways.
    fConstrainToView = false;
    // Kept for undo, because the width changes already while the mouse moves.
    fOldWidth = view->GetColumnWidth(column);
    fNewWidth = fOldWidth;
    fLeftEdge = static_cast<int16_t>(view->GetColumnsRect(column, 1).left);
}

int32_t TColumnSizer::ConstrainedH(int32_t h) {
    // The coordinate is that of the column's last pixel, hence the -1: with a left edge at 100 and
    // widths from 20 to 400, it runs from 119 to 499.
    h = std::clamp<int32_t>(h, fLeftEdge + fMinimum - 1, fLeftEdge + fMaximum - 1);
    TScroller* scroller = fScroller;
    const bool scrollsSideways = scroller && fList->fSuperView == scroller && scroller->fConstrain[1] == false &&
                                 scroller->fScrollUnit[1] != 0 && scroller->fBarWanted[1];
    // A list that cannot scroll sideways must not push a column beyond its superview, where the
    // divider could no longer be grabbed.
    if (!scrollsSideways && fList->fSuperView)
        h = std::min<int32_t>(h, fList->fSuperView->fSize.h - 1);
    return h;
}

int16_t TColumnSizer::WidthAt(int32_t h) {
    // Pinned a second time because the superview's edge may have cut the coordinate below the
    // minimum: left edge 100 and a superview 110 wide give a width of 10, which becomes the
    // minimum again.
    return static_cast<int16_t>(std::clamp<int32_t>(ConstrainedH(h) - fLeftEdge + 1, fMinimum, fMaximum));
}

void TColumnSizer::TrackConstrain(VPoint, VPoint, bool, bool) {}

// Sizes the column live, but only when the width differs, which spares a full redraw for mouse
// moves that change nothing.
void TColumnSizer::TrackFeedback(VPoint, VPoint, VPoint next) {
    const int16_t width = WidthAt(next.h);
    if (width == fList->GetColumnWidth(fColumn))
        return;
    SetWidth(width);
    fList->Invalidate();
}

TCommand* TColumnSizer::TrackMouse(int16_t, VPoint, VPoint, VPoint next, bool) {
    fNewWidth = WidthAt(next.h);
    return this;
}

void TColumnSizer::AutoScroll(int32_t deltaH, int32_t deltaV) {
    if (!fScroller)
        return;
    fScroller->ScrollBy(deltaH, fScrollVertically ? deltaV : 0, true);
}

void TColumnSizer::SetWidth(int16_t width) {
    // Sizing the last column must not be undone by the stretching of it.
    const bool last = fColumn == fList->fColumnCount;
    const bool fit = fList->fFitLastColumn;
    if (last)
        fList->fFitLastColumn = false;
    try {
        fList->SetColumnWidth(fColumn, 1, width);
    } catch (...) {
        fList->fFitLastColumn = fit;
        throw;
    }
    fList->fFitLastColumn = fit;
}

void TColumnSizer::DoIt() {
    if (fNewWidth == fOldWidth) {
        fList->AdjustSize();
        fCanUndo = false;
    }
    // Tracking has usually set this width already; after an undo it has not, and RedoIt relies on
    // this line.
    SetWidth(fNewWidth);
    fList->IncrementLayoutChangeCount();
    fList->RevealRect(fList->GetColumnsRect(1, fList->fColumnCount), true, VPoint{});
}

void TColumnSizer::RedoIt() { DoIt(); }

void TColumnSizer::UndoIt() {
    SetWidth(fOldWidth);
    fList->DecrementLayoutChangeCount();
}

// ---- dragging rows

void TDragRowCommand::InitDragRowCommand(EventInfo& event, TMultiColumnTextListView* view) {
    fList = view;
    // Set to null before the base initialization, which can fail: Free looks at this pointer even
    // for a command that was not completed.
    fSelectCommand = nullptr;
    fSelectionKept = false;
    fDraggedRows.clear();
    InitViewDragCommand(kRowDragCommand, view->fDocument, event, view->GetScroller(false), view);
    fPressPoint = fPressEvent.where;
    // The list makes the selection command itself, so a press selects by the same rules as in a
    // list without dragging. This command owns it and frees it.
    auto* select = static_cast<TCellSelectCommand*>(view->NewCellSelectCommand(event));
    fSelectCommand = select;
}

void TDragRowCommand::Free() {
    FreeIfPresent(fSelectCommand);
    fSelectCommand = nullptr;
    TViewDragCommand::Free();
}

bool TDragRowCommand::CanDrag() { return TViewDragCommand::CanDrag() && !fList->fHighlight.IsEmpty(); }

// Tracks the selection as a click would: a press on the selection keeps
// it for the drag, any other press selects at once; a release that ended
// no drag selects then.
bool TDragRowCommand::TellViewTracking(bool starting, bool dragged) {
    const bool answer = TViewDragCommand::TellViewTracking(starting, dragged);
    if (starting) {
        const GridCell cell = fList->PointToCell(fPressPoint);
        // Whether the press hit the selection is noted at the start, because the release has to
        // act on it later, when the selection may look different.
        fSelectionKept = fList->IsValidCell(cell) && fList->IsCellSelected(cell);
        if (!fSelectionKept) {
            // Runs a complete click at the press point without waiting for the release, so the row
            // pressed is selected and can be dragged in the same movement.
            fSelectCommand->TrackMouse(0, fPressPoint, fPressPoint, fPressPoint, true);
            fSelectCommand->TrackMouse(2, fPressPoint, fPressPoint, fPressPoint, true);
            fSelectCommand->DoIt();
        } else {
            // The rows to drag are read from the highlight. Copying the selection makes all
            // selected rows go along, not just the one under the mouse.
            fList->fHighlight = fList->fSelection;
        }
        return answer;
    }
    // A press on several selected rows that turned out to be a plain click now selects as a click
    // does. This had to wait, as selecting at the press would have broken up the rows to drag.
    if (fSelectionKept && !dragged && fList->ContainsPoint(fPressPoint)) {
        fSelectCommand->TrackMouse(0, fPressPoint, fPressPoint, fPressPoint, true);
        fSelectCommand->TrackMouse(2, fPressPoint, fPressPoint, fPressPoint, true);
        fSelectCommand->DoIt();
    }
    return answer;
}

void TDragRowCommand::AddDragFlavors() {
    // Emptied first, so that a second call does not list rows twice. The callback has no captures
    // and gets this command through the data pointer, which is passed as the last argument.
    fDraggedRows.clear();
    fList->EachRowInRegion(
        fList->fHighlight,
        [](int16_t row, void* data) {
            auto* self = static_cast<TDragRowCommand*>(data);
            self->fDraggedRows.push_back(row);
            self->AddRowDragItem(row);
        },
        this);
}

// Does nothing here. It is called once for each dragged row, after the row has been added to
// fDraggedRows, and is the place for a subclass to attach the row's data.
void TDragRowCommand::AddRowDragItem(int16_t) {}

void TDragRowCommand::PrepareDragImage(VPoint mouse) {
    if (!fList || fList->fHighlight.IsEmpty() || !fDrag)
        return;
    const int16_t firstRow = fList->fHighlight.IsEmpty() ? int16_t{0} : fList->FirstSelectedRow();
    std::vector<int16_t> rows;
    fList->EachRowInRegion(
        fList->fHighlight, [](int16_t row, void* data) { static_cast<std::vector<int16_t>*>(data)->push_back(row); },
        &rows);
    if (rows.empty())
        return;
    // Each row's outline in global coordinates; one item bounds over all.
    fOutline = cg::Shape();
    cg::Shape rowsShape;
    CGRect all{};
    bool haveAll = false;
    for (int16_t row : rows) {
        const VRect rect = fList->GetRowsRect(row, 1);
        rowsShape = rowsShape.Union(cg::Shape(VRectToCGRect(rect)));
        QDPoint topLeft = 0;
        QDPoint bottomRight = 0;
        fList->VRectToGlobal(rect, topLeft, bottomRight);
        const CGRect global{{static_cast<float>(QDPointH(topLeft)), static_cast<float>(QDPointV(topLeft))},
                            {static_cast<float>(QDPointH(bottomRight) - QDPointH(topLeft)),
                             static_cast<float>(QDPointV(bottomRight) - QDPointV(topLeft))}};
        // The frame is the row's rectangle minus the same one inset by 1, which leaves an outline
        // one pixel wide.
        CGRect inner = global;
        InsetCGRect(inner, 1, 1);
        fOutline = fOutline.Union(cg::Shape(global).Difference(cg::Shape(inner)));
        // The first row is taken as it is. Joining it with the initial empty rectangle at 0, 0
        // could stretch the bounds to the screen's corner.
        if (haveAll) {
            VRect joined;
            UnionVRect(CGRectToVRect(all), CGRectToVRect(global), joined);
            all = VRectToCGRect(joined);
        } else {
            all = global;
        }
        haveAll = true;
    }
    fDrag->itemBounds = all;
    // The rows from the first to the last dragged one, drawn by the list
    // itself into an image clipped to the dragged rows and the visible part.
    const int16_t lastRow = rows.back();
    VRect range = fList->GetRowsRect(rows.front(), static_cast<int16_t>(lastRow - rows.front() + 1));
    const VRect visible = CGRectToVRect(fList->GetBoundsRect());
    // Only the visible part is drawn, which also bounds the size of the bitmap. If nothing is
    // left, the drag goes on with the outline and without an image.
    range.top = std::max(range.top, visible.top);
    range.bottom = std::min(range.bottom, visible.bottom);
    if (range.bottom <= range.top || range.right <= range.left)
        return;
    auto image = std::make_unique<cg::Bitmap>(range.right - range.left, range.bottom - range.top);
    {
        cg::Context context(*image);
        // Moves the list's coordinates so that the range's top left lands on 0, 0 of the bitmap.
        // The clip to the row shape matters when rows are not adjacent: with rows 2 and 5 dragged,
        // 3 and 4 are drawn but stay out of the image.
        context.TranslateCTM(static_cast<float>(-range.left), static_cast<float>(-range.top));
        context.ClipToShape(rowsShape);
        context.ClipToRect(VRectToCGRect(range));
        const GridCell first{std::max(firstRow, fList->PointToCellPinned({range.top, 0}).v), 1};
        // The bottom is exclusive, so the last line inside it is one less; otherwise the row below
        // could be drawn as well.
        const GridCell last{fList->PointToCellPinned({range.bottom - 1, 0}).v, fList->fColumnCount};
        VRect drawn;
        UnionVRect(fList->GetCellRect(first), fList->GetCellRect(last), drawn);
        fList->DrawCellRange(&context, VRectToCGRect(drawn), last, first);
    }
    fImage = std::move(image);
    QDPoint topLeft = 0;
    QDPoint bottomRight = 0;
    fList->VRectToGlobal(range, topLeft, bottomRight);
    const QDPoint globalMouse = fList->VPointToGlobal(mouse);
    // The image's top left relative to the mouse: an image at 50 down and 100 across, with the
    // mouse at 60 and 110, gives -10 and -10, so it keeps its place under the pointer.
    fImageOffset = VPoint{QDPointV(topLeft) - QDPointV(globalMouse), QDPointH(topLeft) - QDPointH(globalMouse)};
}

TCommand* TDragRowCommand::NewResultCommand(bool) { return nullptr; }

// ---- unit start and menu routines

void InitUMCTextListView() {
    // The flippers bring COLS and IMAP resources into host order, which the readers in this unit
    // rely on. Registration should therefore come before the first such resource is loaded.
    if (cf::SystemVersionBCD() >= kMcConvertersSince) {
        res::SetResourceFlipper(ColumnsType(), &ColumnsFlipper);
        res::SetResourceFlipper(res::MakeResType("IMAP"), &ItemMapFlipper);
    }
    RegisterClassName(TMultiColumnTextListView::ClassRef());
}

void InsertMenuItemText(ui::MenuRef menu, const std::string& text, int16_t afterItem) {
    // Menus here take item texts literally; the blank first keeps the
    // item's place when the text is empty.
    const int16_t item = static_cast<int16_t>(std::clamp<int16_t>(afterItem, 0, ui::CountMenuItems(menu)) + 1);
    // The item's number was worked out beforehand with the position pinned to the menu: inserting
    // after 99 in a menu of 5 gives item 6. The real text can then be set literally, without its
    // characters being read as menu codes.
    ui::InsertMenuItemText(menu, " ", afterItem);
    if (!text.empty())
        ui::SetMenuItemText(menu, item, text);
}

// Fails if the menu cannot be had. The menu is needed just for the one text, so it is disposed of
// before returning, and the text is cut to 255 characters.
void GetMenuItemTextFromResource(int16_t menuId, int16_t item, std::string& text) {
    ui::MenuRef menu = GetAppMenu(menuId);
    if (!menu)
        Failure(-108, 0);
    text = ui::GetMenuItemText(menu, item);
    if (text.size() > 255)
        text.resize(255);
    ui::DisposeMenu(menu);
}
