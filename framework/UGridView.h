// Grids: views of rows and columns of cells with a selection, and the
// run-length arrays that hold their row heights and column widths.
//
// A cell is (row, column) counted from 1; (0, 0) is no cell. Sets of cells
// are shapes in cell space: the cell (r, c) is the unit square with left c
// and top r.
#pragma once

#include <cstdint>

#include <string>

#include "UCommand.h"
#include "UObject.h"
#include "UToolboxUtilities.h"
#include "UView.h"
#include "resources/MemoryManager.h"

// One run of a run array: `count` neighbouring items of one size.
struct RunArrayRun {
    int16_t count = 0;
    int16_t size = 0;
};

// A run-length array of item sizes. Items are numbered from 1; a coordinate
// is the sum of the sizes of the items before a point. The last lookup is
// cached so that walking through neighbouring items stays cheap.
class TRunArray : public TMAObject {
    MA_DECLARE_CLASS(TRunArray)
public:
    // Item numbers are 16-bit: this is the largest count the array holds.
    static constexpr int32_t kMaxItems = 32767;

    // No items; raises -108 when the run block cannot be had.
    virtual void InitRunArray();
    // Raises -108 when the run block cannot grow and -50 when the array
    // would hold more than kMaxItems items; nothing is changed then.
    virtual void InsertItems(int16_t before, int16_t count, int16_t size);
    // Nothing unless first >= 1, count >= 1 and first + count - 1 <= item
    // count.
    virtual void DeleteItems(int16_t first, int16_t count);
    // The run of the item, the coordinate where that run starts and the
    // item's 1-based position in it; false (all 0) when there is no such item.
    virtual bool FindRun(int16_t item, int16_t& run, int32_t& start, int16_t& position);
    // 0 when the coordinate lies outside 0 ... total length.
    virtual int16_t ItemAtCoordinate(int32_t coordinate);
    virtual int16_t ItemSize(int16_t item);
    virtual int32_t SumOfItems(int16_t first, int16_t count);
    void Free() override;

    // The runs as they stand (for callers that draw run by run).
    RunArrayRun RunAt(int16_t index) const;

    int16_t fCachedItem = 0;
    int16_t fCachedRun = 0;
    int32_t fCachedStart = 0;
    int16_t fCachedPosition = 0;
    int16_t fItemCount = 0;
    int32_t fTotalLength = 0;
    int16_t fRunCount = 0;
    mm::Handle fRuns = nullptr;

private:
    RunArrayRun* Runs() const;
    void ResetCache();
    void InsertRunsAt(int16_t index, const RunArrayRun* runs, int16_t count);
    void RemoveRunAt(int16_t index);
};

// A new, initialised run array; raises -108 when it cannot be made.
TRunArray* NewRunArray();

struct GridCell {
    int16_t v = 0; // row
    int16_t h = 0; // column
    friend bool operator==(const GridCell&, const GridCell&) = default;
};

// The cells of the inclusive rectangle between two corner cells.
cg::Shape CellRectShape(GridCell topLeft, GridCell bottomRight);
cg::Shape CellShape(GridCell cell);

// Parts of a grid that IdentifyPoint reports.
inline constexpr int16_t kGridNoPart = 0;
inline constexpr int16_t kGridCellPart = 1;
inline constexpr int16_t kGridRowGapPart = 2;
inline constexpr int16_t kGridColumnGapPart = 3;
inline constexpr int16_t kGridBothGapsPart = 4;

inline constexpr int32_t kGridRecordLength = 14;

class TGridView : public TView {
    MA_DECLARE_CLASS(TGridView)
public:
    using CellProc = void (*)(GridCell cell, void* data);
    using RowProc = void (*)(int16_t row, void* data);

    virtual void InitGridView(TView* superview, VPoint location, VPoint size, int16_t hDeterminer,
                              int16_t vDeterminer, int16_t rows, int16_t columns, int16_t rowHeight,
                              int16_t columnWidth, int16_t rowGap, int16_t columnGap, bool rowSeparators,
                              bool columnSeparators, bool singleSelection);
    virtual void DrawColumnSeparator(cg::Context* context, int16_t column, const CGRect& band);
    virtual void DrawRowSeparator(cg::Context* context, int16_t row, const CGRect& band);
    virtual bool IsValidCell(GridCell cell);
    virtual void HighlightChanged(const cg::Shape& cells, uint8_t oldState, uint8_t newState);
    virtual void SetHighlightFill(cg::Context* context);
    virtual void DrawSelection(cg::Context* context);
    virtual void DrawCellRange(cg::Context* context, const CGRect& rect, GridCell last, GridCell first);
    virtual void DrawCell(cg::Context* context, const CGRect& rect, GridCell cell);
    virtual void EachCell(CellProc proc, void* data);
    virtual CGRect GetCellCGRect(GridCell cell);
    virtual VRect GetCellRect(GridCell cell);
    virtual CGRect GetColumnsCGRect(int16_t first, int16_t count);
    virtual VRect GetColumnsRect(int16_t first, int16_t count);
    virtual CGRect GetRowsCGRect(int16_t first, int16_t count);
    virtual VRect GetRowsRect(int16_t first, int16_t count);
    // A pixel shape of the cells; only of the visible ones when asked.
    virtual cg::Shape CellRegionToShape(const cg::Shape& cells, bool visibleOnly);
    virtual void DeleteColumns(int16_t first, int16_t count);
    virtual void DeleteRows(int16_t first, int16_t count);
    virtual void DeleteFirstColumns(int16_t count);
    virtual void DeleteFirstRows(int16_t count);
    virtual void DeleteLastColumns(int16_t count);
    virtual void DeleteLastRows(int16_t count);
    virtual void EachCellInRect(CellProc proc, void* data, GridCell topLeft, GridCell bottomRight);
    virtual void EachSelectedCell(CellProc proc, void* data);
    virtual void EachCellInRegion(const cg::Shape& cells, CellProc proc, void* data);
    virtual void EachSelectedRow(RowProc proc, void* data);
    virtual void EachSelectedRowBackward(RowProc proc, void* data);
    virtual void EachRowInRegion(const cg::Shape& cells, RowProc proc, void* data);
    virtual void EachRowInRegionBackward(const cg::Shape& cells, RowProc proc, void* data);
    virtual void EachRow(int16_t first, int16_t last, RowProc proc, void* data);
    virtual void EachRowBackward(int16_t first, int16_t last, RowProc proc, void* data);
    virtual bool HasSelection();
    virtual bool IsSelectionRectangular();
    virtual bool SelectionIsOneRow();
    virtual bool IsValidRow(int16_t row);
    virtual int16_t FirstSelectedRow();
    virtual int16_t LastSelectedRow();
    virtual void InvalidateRow(int16_t row);
    virtual GridCell FirstSelectedCell();
    virtual int16_t GetColumnWidth(int16_t column);
    virtual int16_t GetRowHeight(int16_t row);
    virtual int16_t IdentifyPoint(VPoint point, int16_t& row, int16_t& column);
    virtual void InsertColumns(int16_t before, int16_t count, int16_t width);
    virtual void InsertRows(int16_t before, int16_t count, int16_t height);
    virtual void InsertColumnsAtStart(int16_t count, int16_t width);
    virtual void InsertRowsAtStart(int16_t count, int16_t height);
    virtual void AppendColumns(int16_t count, int16_t width);
    virtual void AppendRows(int16_t count, int16_t height);
    virtual void InvalidateCell(GridCell cell);
    virtual void InvalidateSelection();
    virtual bool IsCellSelected(GridCell cell);
    virtual bool IsCellHighlighted(GridCell cell);
    virtual GridCell LastSelectedCell();
    virtual void RevealSelection(bool redraw);
    virtual void SetColumnWidth(int16_t first, int16_t count, int16_t width);
    virtual void ReplaceRowHeights(int16_t first, int16_t count, int16_t height);
    virtual void SetRowHeight(int16_t first, int16_t count, int16_t height);
    virtual void SelectCell(GridCell cell, bool extend, bool add, bool redraw);
    virtual void SelectNone(bool redraw);
    virtual void SetSelection(const cg::Shape& cells, bool extend, bool add, bool redraw);
    virtual void SelectCellRect(int16_t left, int16_t top, int16_t right, int16_t bottom, bool extend, bool add,
                                bool redraw);
    virtual void SetSingleSelection(bool single);
    virtual GridCell PointToCell(VPoint point);
    virtual GridCell PointToCellPinned(VPoint point);

    void Free() override;
    // The grid fields follow the view's: 14 bytes (see kGridRecordLength).
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    void GetContentSize(VPoint& size) override;
    void Draw(cg::Context* context, const cg::Shape* shape) override;
    void DrawHilite(cg::Context* context, uint8_t fromState, uint8_t toState) override;
    TCommand* DoMouseCommand(VPoint point, EventInfo& event, VPoint tolerance) override;
    void GetPrintExtent(VRect& extent) override;

    int16_t fRowCount = 0;
    int16_t fColumnCount = 0;
    TRunArray* fColumnWidths = nullptr;
    TRunArray* fRowHeights = nullptr;
    bool fDrawRowSeparators = false;
    bool fDrawColumnSeparators = false;
    int16_t fRowGap = 0;
    int16_t fColumnGap = 0;
    bool fSingleSelection = false;
    cg::Shape fSelection;
    cg::Shape fHighlight;
    cg::Shape fScratch;

protected:
    // The lines under the rows and beside the columns of the cell range
    // drawn in the rectangle, each band as tall (wide) as its row (column)
    // is now.
    void DrawSeparators(cg::Context* context, const CGRect& rect, GridCell first, GridCell last, bool rows,
                        bool columns);

private:
    void MakeGrid(int16_t rows, int16_t columns, int16_t rowHeight, int16_t columnWidth, int16_t rowGap,
                  int16_t columnGap, bool rowSeparators, bool columnSeparators, bool singleSelection);
    cg::Shape AllCells() const;
    VRect VisibleBounds();
};

// Selecting cells with the mouse: the tracking loop feeds the positions;
// the cells the command would select are written into the grid's highlight
// and become its selection when the command is performed.
class TCellSelectCommand : public TCommand {
    MA_DECLARE_CLASS(TCellSelectCommand)
public:
    virtual void InitCellSelectCommand(TGridView* grid, bool extend, bool toggle, bool keepOnSelected);
    virtual void SetAnchor(GridCell cell);
    virtual void TrackCell(GridCell cell);
    virtual void ShowHighlightChanges();
    void DoIt() override;
    void TrackConstrain(VPoint anchor, VPoint previous, bool turnOn, bool moved) override;
    TCommand* TrackMouse(int16_t phase, VPoint anchor, VPoint previous, VPoint next, bool mouseMoved) override;

    TGridView* fGrid = nullptr;
    bool fExtend = false;
    bool fToggle = false;
    bool fDeselecting = false;
    bool fKeepOnSelected = false;
    GridCell fAnchor;
    GridCell fCurrent{-1, -1};
    cg::Shape fPrevious;
    cg::Shape fScratch;

protected:
    // The cell under the point pinned into the grid.
    GridCell CellUnder(VPoint point);
    // The highlight for the cells of this step.
    void ApplyStep(const cg::Shape& cells);
};

// Re-decides the anchor as the mouse moves; selects rectangles whenever the
// grid allows more than one cell.
class TRCSelectCommand : public TCellSelectCommand {
    MA_DECLARE_CLASS(TRCSelectCommand)
public:
    void TrackCell(GridCell cell) override;
    TCommand* TrackMouse(int16_t phase, VPoint anchor, VPoint previous, VPoint next, bool mouseMoved) override;
};

// Selects whole rows.
class TRowSelectCommand : public TRCSelectCommand {
    MA_DECLARE_CLASS(TRowSelectCommand)
public:
    virtual void InitRowSelectCommand(TGridView* grid, bool extend, bool toggle, bool keepOnSelected);
    void SetAnchor(GridCell cell) override;
    void TrackCell(GridCell cell) override;
};

// A grid whose cells show one line of text each in one style; subclasses
// give the texts. Copy puts the selected rows on the clipboard as text,
// cells separated by tabs and rows ended by returns.
class TTextGridView : public TGridView {
    MA_DECLARE_CLASS(TTextGridView)
public:
    virtual void InitTextGridView(TView* superview, VPoint location, VPoint size, int16_t hDeterminer,
                                  int16_t vDeterminer, const TextStyle& style, bool singleSelection, int16_t columnGap,
                                  int16_t rowGap, bool columnSeparators, bool rowSeparators, int16_t columnWidth,
                                  int16_t rowHeight, int16_t columns, int16_t rows);
    // Mac Roman, at most 255 characters; empty in the base.
    virtual void GetCellText(GridCell cell, std::string& text);
    virtual void CalcRowHeight();
    virtual void AppendRowText(int16_t row, mm::Handle text);

    TCommand* DoMenuCommand(int16_t command) override;
    // The style part follows the grid's: face, reserved, size, colour and
    // the font name, padded to an even length.
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    void DrawCell(cg::Context* context, const CGRect& rect, GridCell cell) override;

    TextStyle fTextStyle;
    int16_t fLineHeight = 0;
    int16_t fBaseline = 0;

protected:
    // One column that is not fixed in width and has no width takes `width`.
    void FitSingleColumn(int32_t width);
};

// A text grid of one column: a list of items numbered like its rows.
class TTextListView : public TTextGridView {
    MA_DECLARE_CLASS(TTextListView)
public:
    using ItemProc = void (*)(int16_t item, void* data);

    virtual void InitTextListView(TView* superview, VPoint location, VPoint size, int16_t hDeterminer,
                                  int16_t vDeterminer, const TextStyle& style, bool singleSelection, int16_t columnGap,
                                  int16_t rowGap, bool columnSeparators, bool rowSeparators, int16_t columnWidth,
                                  int16_t rowHeight, int16_t rows);
    virtual void GetItemText(int16_t item, std::string& text);
    virtual bool IsValidItem(int16_t item);
    virtual void EachItem(ItemProc proc, void* data);
    virtual void DeleteItems(int16_t first, int16_t count);
    virtual void DeleteFirstItems(int16_t count);
    virtual void DeleteLastItems(int16_t count);
    virtual void EachItemInRange(int16_t first, int16_t last, ItemProc proc, void* data);
    virtual void EachSelectedItem(ItemProc proc, void* data);
    virtual int16_t GetItemHeight(int16_t item);
    virtual int16_t GetItemWidth();
    virtual void InsertItems(int16_t before, int16_t count);
    virtual void InsertItemsAtStart(int16_t count);
    virtual void AppendItems(int16_t count);
    virtual bool IsItemSelected(int16_t item);
    virtual void SelectItem(int16_t item, bool extend, bool add, bool redraw);
    virtual void SetItemHeight(int16_t first, int16_t count, int16_t height);
    virtual void SetItemWidth(int16_t width);
    virtual int16_t FirstSelectedItem();
    virtual int16_t LastSelectedItem();
    virtual void InvalidateItem(int16_t item);

    void Resize(int32_t width, int32_t height, bool invalidate) override;
    bool IsValidCell(GridCell cell) override;
    void SelectCell(GridCell cell, bool extend, bool add, bool redraw) override;
    void GetCellText(GridCell cell, std::string& text) override;
};

// Copies the selected rows of a text grid, as they were when it was made.
class TTextGridViewRowTextCopyCommand : public TCommand {
    MA_DECLARE_CLASS(TTextGridViewRowTextCopyCommand)
public:
    virtual void InitRowTextCopyCommand(int16_t command, TTextGridView* grid);
    virtual void AppendRow(int16_t row);
    void DoIt() override;
    void Free() override;

    mm::Handle fText = nullptr;
};

// Registers the grid classes and their view types.
void InitUGridView();
