// The multi-column text list on which every list of the program stands: a
// text grid with a description per displayed column (identifier and
// justification, from a 'COLS' resource or set by the owner), column widths
// the user drags at the dividers (undoable), a sort column drawn on its own
// shade, an optional icon column, striped rows, rows whose height follows
// their wrapped text, whole-row selection announced as event 8, row drag and
// drop with an insertion line and edge auto-scroll, and drawing failures
// shown as a message inside the list instead of breaking its window.
//
// 'COLS' (big-endian in the file): a 16-bit count N, then per column its
// width, identifier and justification (16 bits each); exactly 2 + 6N bytes.
// 'IMAP': 16-bit values, an even number of bytes. Their converter puts them
// in host order as they load and refuses other lengths.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "UCommand.h"
#include "UGridView.h"
#include "UViewDragCommand.h"

class TIconFamily;
namespace ui {
class Menu;
using MenuRef = Menu*;
} // namespace ui

inline constexpr int16_t kMaxListRows = 32000;
inline constexpr int16_t kTooManyRowsAlert = 1030;
inline constexpr int16_t kFittingRowsString = 1030;
inline constexpr int16_t kDrawingFailedString = 1031;
inline constexpr uint32_t kDividerTrackingEventKind = 260;
inline constexpr int16_t kColumnSizingCommand = 1030;
inline constexpr int16_t kRowDragCommand = 410;
inline constexpr int16_t kSelectionChangedEvent = 8;
inline constexpr int16_t kMinColumnWidth = 10;
inline constexpr int16_t kMaxColumnWidth = 6000;
inline constexpr int32_t kColumnDataTooShort = -4940;
inline constexpr int32_t kColumnDataTooLong = -4941;

// The converters of 'COLS' and 'IMAP': 0, or kColumnDataTooShort /
// kColumnDataTooLong with the data unchanged when the length does not fit.
// The count is read in host order when the data is already native.
int32_t ConvertColumnsByteOrder(uint8_t* data, int32_t length, bool inHostOrder);
int32_t ConvertItemMapByteOrder(uint8_t* data, int32_t length, bool inHostOrder);
// The field numbers of the 'IMAP' resource, detached from the resource
// file; its resource error is raised (resNotFound when it gives none).
std::vector<int16_t> ReadItemMap(int16_t id);

class TMultiColumnTextListView : public TTextGridView {
    MA_DECLARE_CLASS(TMultiColumnTextListView)
public:
    // ---- the framework's operations
    void Free() override;
    bool ClicksAreClose(VPoint a, VPoint b) override;
    TCommand* DoMenuCommand(int16_t command) override;
    bool WantsToBeTarget() override;
    // The grid's column count decides only whether columns are made; a
    // negative column width names the 'COLS' resource that gives them.
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    ui::OSStatus InstallViewEventHandlers() override;
    ui::OSStatus HandleViewEvent(uint32_t eventClass, uint32_t kind, int16_t& afterEventRequest,
                                 const ui::EventRef& event, ui::EventHandlerCallRef callRef) override;
    void AdjustSize() override;
    void GetContentSize(VPoint& size) override;
    void Resize(int32_t width, int32_t height, bool invalidate) override;
    void SuperViewResized(VPoint delta, bool invalidate) override;
    void Draw(cg::Context* context, const cg::Shape* shape) override;
    // The insertion line goes on top of everything the list draws.
    void DrawAfterContents(cg::Context* context, const cg::Shape* shape) override;
    TCommand* DoMouseCommand(VPoint point, EventInfo& event, VPoint tolerance) override;
    void UpdateTrackingArea() override;
    bool WantsCursorTracking() override;
    void AdjustCursor(CGPoint point, uint32_t modifiers, ui::TrackingAreaRef area) override;
    void DragStateChanged(ui::DragRef drag, int16_t message, const CurrentDrag& current) override;
    // The scroller rests on the start of a row (or column): see
    // SnapScrollToCellStart.
    float ScrollerFrameRect(int16_t axis, float coordinate) override;
    void DrawBackgroundExtra(cg::Context* context, const cg::Shape* shape) override;
    bool ApplyFillColor(cg::Context* context) override;
    void DrawColumnSeparator(cg::Context* context, int16_t column, const CGRect& band) override;
    void DrawRowSeparator(cg::Context* context, int16_t row, const CGRect& band) override;
    void DrawCellRange(cg::Context* context, const CGRect& rect, GridCell last, GridCell first) override;
    void DrawCell(cg::Context* context, const CGRect& rect, GridCell cell) override;
    // Down to the view's height when the rows end earlier.
    VRect GetColumnsRect(int16_t first, int16_t count) override;
    void DeleteColumns(int16_t first, int16_t count) override;
    void InsertColumns(int16_t before, int16_t count, int16_t width) override;
    void RevealSelection(bool redraw) override;
    void SetColumnWidth(int16_t first, int16_t count, int16_t width) override;
    void SetSelection(const cg::Shape& cells, bool extend, bool add, bool redraw) override;

    // ---- its own
    // The grid is made without columns; then InitColumns(columns, width).
    virtual void InitMultiColumnTextListView(TEvtHandler* document, TView* superview, VPoint location, VPoint size,
                                             int16_t hDeterminer, int16_t vDeterminer, const TextStyle& style,
                                             int16_t rows, int16_t rowHeight, int16_t rowGap, int16_t columnGap,
                                             bool rowSeparators, bool columnSeparators, int16_t columns,
                                             int16_t widthOrColumnsId, bool columnsSizable, bool rowDragAllowed);
    // Failure -108 when a table cannot be had or the 'COLS' is missing.
    virtual void InitColumns(int16_t count, int16_t width);
    virtual void PostDividerTrackingUpdate();
    virtual void UpdateDividerTrackingArea();
    virtual void SelectRow(int16_t row, bool add, bool redraw, bool reveal);
    virtual bool IsRowSelected(int16_t row);
    virtual bool IsRowHighlighted(int16_t row);
    virtual void GetColumnWidthLimits(int16_t column, int16_t& minimum, int16_t& maximum);
    // Mac Roman; the cut text ends in the ellipsis (201).
    virtual void TruncateText(std::string& text, int32_t width);
    virtual void DrawTextLine(cg::Context* context, const std::string& text, const CGRect& rect, int16_t justification);
    virtual void DrawCellText(cg::Context* context, const CGRect& rect, GridCell cell);
    // Purpose 1: one display line; 2: a text to be wrapped.
    virtual void GetCellTextFor(std::string& text, int16_t purpose, GridCell cell);
    virtual int16_t GetColumnJustification(GridCell cell);
    virtual void DrawRowCells(cg::Context* context, int16_t row, const CGRect& rect, int16_t firstColumn,
                              int16_t lastColumn);
    virtual void BeforeDrawCellRange(cg::Context* context, const CGRect& rect);
    virtual void AfterDrawCellRange(cg::Context* context, const CGRect& rect);
    virtual void DrawRowsFixedHeight(cg::Context* context, const CGRect& rect, GridCell first, GridCell last);
    virtual void DrawRowsVariableHeight(cg::Context* context, const CGRect& rect, GridCell first, GridCell last);
    virtual int16_t FitRowHeight(int16_t row, bool& changed);
    virtual void FitRowHeightsInRect(const VRect& rect);
    virtual void FitVisibleRowHeights();
    // With more than 1000 rows under a progress window; a cancel raises
    // error 0 with message 130/0.
    virtual void FitAllRowHeights();
    virtual bool ColumnWraps(int16_t column);
    virtual bool IsRowDragAllowed();
    virtual void SetRowDragAllowed(bool allowed);
    virtual TCommand* NewDragRowCommand(EventInfo& event);
    virtual TCommand* NewCellSelectCommand(EventInfo& event);
    virtual bool CanResizeColumn(int16_t column);
    virtual void UpdateScrollSteps();
    virtual void SetRowSeparatorColor(const cg::Color* color);
    virtual void SetColumnSeparatorColor(const cg::Color* color);
    // The view takes the handle (of 16-bit entries, one per displayed
    // column) and disposes the old one.
    virtual void SetColumnIDTable(mm::Handle table);
    virtual void SetColumnJustificationTable(mm::Handle table);
    virtual TCommand* NewColumnSizer(TEvtHandler* context, int16_t column, bool scrollVertically);
    // At most kMaxListRows rows: alert 1030 and only as many as fit.
    virtual void InsertRowsBefore(int16_t row, int16_t count);
    virtual void InsertRowsFirst(int16_t count);
    virtual void InsertRowsLast(int16_t count);
    virtual void ClearLayoutChangeCount();
    virtual void IncrementLayoutChangeCount();
    virtual void DecrementLayoutChangeCount();
    virtual bool LayoutChanged();
    virtual int16_t GetColumnID(int16_t column);
    virtual void SetColumnJustification(int16_t column, int16_t justification);
    virtual void SetColumnID(int16_t column, int16_t identifier);
    virtual void DragFeedback(ui::DragRef drag, int16_t message, const CurrentDrag& current);
    virtual void SetSortColumnFill(cg::Context* context);
    virtual void DrawRowBackground(cg::Context* context, int16_t row);
    // Called with the measuring style fresh from the grid's style.
    virtual void PrepareRow(int16_t row, int16_t firstColumn, int16_t lastColumn);
    virtual void DrawDropIndicator(cg::Context* context, int16_t row);
    virtual bool AcceptsDropBetweenRows(int16_t row, ui::DragRef drag, const CurrentDrag& current);
    virtual int16_t DropRowForPoint(VPoint point, int16_t row);
    virtual int16_t FindColumnIndex(int16_t identifier);
    // 0 nothing, 1 a cell, 3 a divider (of the column on its left).
    virtual int16_t FindPart(VPoint point, int16_t& row, int16_t& column);
    virtual void SetSortColumn(int16_t identifier, bool ascending, bool redraw);
    virtual int16_t GetSortColumnIndex();
    virtual bool IsColumnShown(int16_t identifier);
    virtual int16_t GetColumnIDAt(int16_t column);
    virtual void DrawRowIcon(cg::Context* context, int16_t row, bool selected);
    virtual CGRect GetRowIconRect(int16_t row);
    virtual TIconFamily* GetRowIcon(int16_t row);
    virtual void DrawErrorMessage(cg::Context* context);

    bool fColumnsSizable = false;
    bool fRowDragAllowed = false;
    bool fStripesChangeable = false;
    bool fStripedRows = false;
    bool fMultiLineChangeable = false;
    bool fMultiLineRows = false;
    bool fAllColumnsWrap = false;
    bool fFitLastColumn = false;
    bool fDropBetweenRows = false;
    bool fAcceptsDropBetweenRows = false;
    mm::Handle fColumnIDs = nullptr;
    mm::Handle fColumnJustifications = nullptr;
    int16_t fLayoutChangeCount = 0;
    int16_t fSortColumnID = 0;
    std::optional<cg::Color> fRowSeparatorColor;
    std::optional<cg::Color> fColumnSeparatorColor;
    int16_t fIconSize = 0;
    int16_t fIconColumnInset = 0;
    int16_t fIconSlotHeight = 0;
    int16_t fIconColumn = 0;
    int16_t fIconOption = 0;
    int32_t fDrawingError = 0;
    int16_t fDrawingAttemptsLeft = 0;
    TextStyle fMeasuringStyle;
    int16_t fDropTargetRow = 0;
    ui::EventRef fTrackingEvent;

private:
    void SetInitialValues(bool fromRecord);
    void FinishColumns(int16_t count, int16_t width);
    int16_t ColumnTableEntry(mm::Handle table, int16_t column, int16_t fallback) const;
    void SetColumnTableEntry(mm::Handle table, int16_t column, int16_t value);
    int16_t ColumnSum(int16_t first, int16_t count);
    void InvalidateDropRows(int16_t row);
    void DrawCellRangeWithSeparators(cg::Context* context, const VRect& area);
    int16_t TextHeightFor(const std::string& text, int32_t width);
    bool CellWraps(int16_t column);
};

// Sizing one column by its divider: the width follows the mouse between the
// column's limits, applied at once; undo puts the old width back.
class TColumnSizer : public TCommand {
    MA_DECLARE_CLASS(TColumnSizer)
public:
    void DoIt() override;
    void RedoIt() override;
    void UndoIt() override;
    void TrackConstrain(VPoint anchor, VPoint previous, bool turnOn, bool moved) override;
    void TrackFeedback(VPoint anchor, VPoint previous, VPoint next) override;
    TCommand* TrackMouse(int16_t phase, VPoint anchor, VPoint previous, VPoint next, bool mouseMoved) override;
    void AutoScroll(int32_t deltaH, int32_t deltaV) override;
    virtual void InitColumnSizer(TEvtHandler* context, TMultiColumnTextListView* view, bool scrollVertically,
                                 int16_t maximum, int16_t minimum, int16_t column);
    virtual void SetWidth(int16_t width);

    // The horizontal mouse position kept within the limits and, unless the
    // list scrolls sideways in its scroller, within its superview.
    int32_t ConstrainedH(int32_t h);
    int16_t WidthAt(int32_t h);

    TMultiColumnTextListView* fList = nullptr;
    int16_t fColumn = 0;
    int16_t fNewWidth = 0;
    int16_t fOldWidth = 0;
    int16_t fLeftEdge = 0;
    int16_t fMinimum = 0;
    int16_t fMaximum = 0;
    bool fScrollVertically = false;
};

// Dragging the selected rows out of a list. The selection at the press is
// kept when the press was on it (so several rows drag together) and a press
// elsewhere selects at once; a click that did not drag selects at the
// release. Each row becomes one drag item with its row number as reference.
class TDragRowCommand : public TViewDragCommand {
    MA_DECLARE_CLASS(TDragRowCommand)
public:
    void Free() override;
    bool CanDrag() override;
    bool TellViewTracking(bool starting, bool dragged) override;
    void AddDragFlavors() override;
    void PrepareDragImage(VPoint mouse) override;
    TCommand* NewResultCommand(bool handled) override;
    virtual void InitDragRowCommand(EventInfo& event, TMultiColumnTextListView* view);
    // Adds the drag item of the row (reference: the row number); nothing
    // here, the lists that drag data add it.
    virtual void AddRowDragItem(int16_t row);

    TMultiColumnTextListView* fList = nullptr;
    TCellSelectCommand* fSelectCommand = nullptr;
    // The selection was kept at the press: a release without a drag still
    // has to select.
    bool fSelectionKept = false;
    // The rows added, in order, and the mouse at the release.
    std::vector<int16_t> fDraggedRows;
    VPoint fPressPoint;
};

// Where a grid's scroller rests when asked to scroll to `wanted` along the
// axis (0 rows, 1 columns), `wanted` already held within the scroll range
// whose far end is `end`: on the start of a row, so that no row shows cut
// at the top. Going back it rests on the start of the row that holds the
// position, going forward on the start of the next row (a short step
// inside a tall row still moves on, and a row revealed at the bottom shows
// whole); the far end stays the far end, so the last row can be seen
// whole, and a list shorter than its frame stays at 0.
float SnapScrollToCellStart(TGridView& grid, int16_t axis, float wanted, float current, float end);
// The same for a request to the grid's scroller, from where the grid stands.
float GridScrollerFrameRect(TGridView& grid, int16_t axis, float coordinate);

// The byte-order converters of 'COLS' and 'IMAP' and the list's class name.
void InitUMCTextListView();

// Inserts an item after `afterItem` whose text is shown literally (menu
// metacharacters in it are not interpreted).
void InsertMenuItemText(ui::MenuRef menu, const std::string& text, int16_t afterItem);
// The item's text of the application's menu resource; -108 without it.
void GetMenuItemTextFromResource(int16_t menuId, int16_t item, std::string& text);
