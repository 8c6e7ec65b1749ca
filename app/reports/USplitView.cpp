/*
 * Lays out two panes and a divider along one axis, keeps the split when the view is resized, and
 * lets the user drag it with undo. TSplitView finds its parts by their order among its subviews,
 * and the divider's shape sets the direction for everything else. A press on the divider or on a
 * separate grip creates a TSplitViewSizeCommand, which reads the bounds once and then moves the
 * panes through SetSplitPosition. SetSplitPosition applies no bounds itself, so the command clamps
 * the position first. TSaveSplitView adds reading the pane sizes on opening and writing them on
 * closing.
 */
#include "USplitView.h"

#include <algorithm>
#include <cmath>

#include "UFailure.h"
#include "UToolbarWindow.h"
#include "UToolboxUtilities.h"
#include "ui/Theme.h"
#include "ui/Views.h"

MA_DEFINE_CLASS(TSplitView, TView)
MA_DEFINE_CLASS(TSaveSplitView, TSplitView)
MA_DEFINE_CLASS(TSplitDividerView, TView)
MA_DEFINE_CLASS(TSplitResizerView, TCGImageView)
MA_DEFINE_CLASS(TSplitViewSizeCommand, TCommand)

namespace {

// The size or coordinate in the split direction, and the other one.
int32_t& SplitAlong(VPoint& point, bool stacked)
{
    return stacked ? point.v : point.h;
}
int32_t SplitAcross(const VPoint& point, bool stacked)
{
    return stacked ? point.h : point.v;
}

// Index of the size determiner in the split direction (v first, then h).
int SplitDeterminerIndex(bool stacked)
{
    return stacked ? 0 : 1;
}

// Sets both dimensions at once, because Resize takes a width and a height. The caller passes the
// across size even when only the along size changes.
void ResizePaneAlong(TView* view, bool stacked, int32_t along, int32_t across, bool invalidate)
{
    VPoint size;
    SplitAlong(size, stacked) = along;
    (stacked ? size.h : size.v) = across;
    view->Resize(size.h, size.v, invalidate);
}

void MovePaneAlong(TView* view, bool stacked, int32_t along, bool invalidate)
{
    VPoint location = view->fLocation;
    SplitAlong(location, stacked) = along;
    view->MoveTo(location.h, location.v, invalidate);
}

// Positions count from 1. A missing subview gives nullptr, which the layout methods treat as an
// incomplete split and leave alone.
TView* SplitSubViewAt(TView* view, int32_t index)
{
    if (!view->fSubViews || static_cast<int32_t>(view->fSubViews->fCount) < index)
        return nullptr;
    return static_cast<TView*>(view->fSubViews->At(index));
}

// The order of min and max decides the case of crossed bounds: position 70 with minimum 100 and
// maximum 40 gives min(70, 40) = 40, then max(100, 40) = 100.
int32_t ClampSplitPosition(int32_t position, int32_t minimum, int32_t maximum)
{
    // A split view smaller than its bounds allow keeps the minimum.
    return std::max(minimum, std::min(position, maximum));
}

// Shared by the divider and the grip. A split view that is missing or not resizable yields no
// command, so the press starts no drag.
TCommand* NewSplitSizeCommand(TSplitView* splitView)
{
    if (!splitView || !splitView->IsResizable())
        return nullptr;
    auto* command = new TSplitViewSizeCommand();
    command->InitSplitViewSizeCommand(splitView);
    return command;
}

// Raises the letters a to z in each of the four bytes and leaves other bytes as they are: 'spl1'
// (0x73706C31) becomes 'SPL1' (0x53504C31). This is how a grip's identifier leads to its split
// view.
uint32_t UpperSplitIdentifier(uint32_t identifier)
{
    uint32_t upper = 0;
    for (int shift = 24; shift >= 0; shift -= 8) {
        auto c = static_cast<uint8_t>(identifier >> shift);
        if (c >= 'a' && c <= 'z')
            c = static_cast<uint8_t>(c - 'a' + 'A');
        upper |= static_cast<uint32_t>(c) << shift;
    }
    return upper;
}

} // namespace

// ------------------------------------------------------------ TSplitView

void TSplitView::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                                  int32_t& position)
{
    TView::InitFromResource(document, superview, record, length, position);
    // Zero means that the pane is not collapsed; CollapseFirst and CollapseSecond rely on it. The
    // bounds start wide open, with INT32_MAX standing for no maximum.
    fSavedFirstSize = fSavedSecondSize = 0;
    fMinFirstSize = 0;
    fMaxFirstSize = INT32_MAX;
    fMinSecondSize = 0;
    fMaxSecondSize = INT32_MAX;
    fResizable = true;
}

TView* TSplitView::GetFirstPane()
{
    return SplitSubViewAt(this, 1);
}

// The second subview counts only if it really is a divider. Otherwise this is nullptr, IsStacked
// answers false and the layout methods return early.
TSplitDividerView* TSplitView::GetDivider()
{
    return dynamic_cast<TSplitDividerView*>(SplitSubViewAt(this, 2));
}

TView* TSplitView::GetSecondPane()
{
    return SplitSubViewAt(this, 3);
}

bool TSplitView::IsStacked()
{
    TSplitDividerView* divider = GetDivider();
    return divider && divider->IsStacked();
}

bool TSplitView::IsResizable()
{
    return fResizable;
}

// The room passed in already excludes the divider. With an odd amount the second pane gets the
// extra unit: 101 gives 50 here and leaves 51.
int32_t TSplitView::DefaultSplit(int32_t available)
{
    return available / 2;
}

// A pane whose size determiner is kSizeAsIs keeps its size along the split and the other absorbs
// the change; if both are, the first pane decides the divider's place. With neither, the split
// returns to DefaultSplit. For a total of 500, a divider of 10 and a fixed second pane of 200, the
// first gets 290 and the second starts at 300.
void TSplitView::Resize(int32_t width, int32_t height, bool invalidate)
{
    TView::Resize(width, height, invalidate);
    TView* first = GetFirstPane();
    TView* divider = GetDivider();
    TView* second = GetSecondPane();
    if (!first || !divider || !second)
        return;
    const bool stacked = IsStacked();
    const int index = SplitDeterminerIndex(stacked);
    const int32_t total = stacked ? height : width;
    const int32_t across = stacked ? width : height;
    const int32_t d = SplitAlong(divider->fSize, stacked);
    int32_t e = 0;
    if (first->fSizeDeterminer[index] == kSizeAsIs)
        e = SplitAlong(first->fSize, stacked);
    else if (second->fSizeDeterminer[index] == kSizeAsIs)
        e = total - d - SplitAlong(second->fSize, stacked);
    else
        e = DefaultSplit(total - d);
    ResizePaneAlong(first, stacked, e, across, invalidate);
    MovePaneAlong(divider, stacked, e, invalidate);
    MovePaneAlong(second, stacked, e + d, invalidate);
    // A fixed second pane is only moved, so its size across the split stays as it was too.
    if (second->fSizeDeterminer[index] != kSizeAsIs)
        ResizePaneAlong(second, stacked, total - d - e, across, invalidate);
}

// Moves the split while the sum of panes and divider stays the same. With panes of 200 and 290 and
// a divider of 10, position 250 puts the second pane at 260 with a size of 240. The caller is
// responsible for the range of the position.
void TSplitView::SetSplitPosition(int32_t position, bool invalidate)
{
    TView* first = GetFirstPane();
    TView* divider = GetDivider();
    TView* second = GetSecondPane();
    if (!first || !divider || !second)
        return;
    const bool stacked = IsStacked();
    const int32_t d = SplitAlong(divider->fSize, stacked);
    // Must be computed before the first pane is resized below, or the second pane would get the
    // wrong remainder.
    const int32_t total = SplitAlong(first->fSize, stacked) + d + SplitAlong(second->fSize, stacked);
    ResizePaneAlong(first, stacked, position, SplitAcross(first->fSize, stacked), invalidate);
    MovePaneAlong(divider, stacked, position, invalidate);
    MovePaneAlong(second, stacked, position + d, invalidate);
    ResizePaneAlong(second, stacked, total - d - position, SplitAcross(second->fSize, stacked), invalidate);
}

// Converts the wanted size into a position of the divider: of a total of 500 with a divider of 10,
// a second pane of 120 means position 370.
void TSplitView::SetSecondPaneSize(int32_t size, bool invalidate)
{
    TView* first = GetFirstPane();
    TView* divider = GetDivider();
    TView* second = GetSecondPane();
    if (!first || !divider || !second)
        return;
    const bool stacked = IsStacked();
    const int32_t d = SplitAlong(divider->fSize, stacked);
    const int32_t total = SplitAlong(first->fSize, stacked) + d + SplitAlong(second->fSize, stacked);
    SetSplitPosition(total - d - size, invalidate);
}

// A saved size other than zero marks the pane as collapsed, so a second call returns early instead
// of overwriting the saved size with 0. The minimum size does not hold the pane open here, since
// SetSplitPosition does not clamp.
void TSplitView::CollapseFirst(bool invalidate)
{
    TView* first = GetFirstPane();
    if (!first || fSavedFirstSize != 0)
        return;
    fSavedFirstSize = SplitAlong(first->fSize, IsStacked());
    SetSplitPosition(0, invalidate);
}

void TSplitView::ExpandFirst(bool invalidate)
{
    if (fSavedFirstSize == 0)
        return;
    SetSplitPosition(fSavedFirstSize, invalidate);
    // Clearing the saved size ends the collapsed state and lets the next CollapseFirst save a new
    // one.
    fSavedFirstSize = 0;
}

// Works like CollapseFirst, with its own saved size, and goes through SetSecondPaneSize so that
// the first pane takes the room.
void TSplitView::CollapseSecond(bool invalidate)
{
    TView* second = GetSecondPane();
    if (!second || fSavedSecondSize != 0)
        return;
    fSavedSecondSize = SplitAlong(second->fSize, IsStacked());
    SetSecondPaneSize(0, invalidate);
}

void TSplitView::ExpandSecond(bool invalidate)
{
    if (fSavedSecondSize == 0)
        return;
    SetSecondPaneSize(fSavedSecondSize, invalidate);
    fSavedSecondSize = 0;
}

int32_t TSplitView::GetMinimumPosition()
{
    return fMinFirstSize;
}

// The largest first pane that still leaves the divider and the minimum second pane their room: a
// view of 500 with a divider of 10 and a minimum of 100 allows 390. The result is capped by
// fMaxFirstSize, and room below zero counts as 0.
int32_t TSplitView::GetMaximumPosition()
{
    const bool stacked = IsStacked();
    TView* divider = GetDivider();
    const int32_t d = divider ? SplitAlong(divider->fSize, stacked) : 0;
    // Computed in 64 bits so that the subtractions cannot overflow with extreme bounds.
    const int64_t room = static_cast<int64_t>(SplitAlong(fSize, stacked)) - fMinSecondSize - d;
    return static_cast<int32_t>(std::min<int64_t>(fMaxFirstSize, std::max<int64_t>(0, room)));
}

// ------------------------------------------------------------ TSaveSplitView

namespace {

// The sizes share the storage of window positions, told apart by kSplitSizesKind. The key is user
// and view identifier, so split views with the same identifier share one record per user.
WindowPositionRecord SplitSizesKey(uint32_t identifier)
{
    WindowPositionRecord record;
    record.userID = CurrentUserID();
    record.viewID = kSplitSizesKind;
    record.entityID = static_cast<int32_t>(identifier);
    return record;
}

} // namespace

// The record's fields are reused: height and width hold the first pane, top and left the second.
// WriteSavedSizes must keep the same assignment. Zero sizes tell the caller that no record was
// found.
void TSaveSplitView::ReadSavedSizes(VPoint& first, VPoint& second)
{
    first = second = VPoint{};
    WindowPositionRecord record = SplitSizesKey(fIdentifier);
    if (!ReadWindowPositionRecord(record))
        return;
    first = VPoint{record.height, record.width};
    second = VPoint{record.top, record.left};
}

void TSaveSplitView::WriteSavedSizes(VPoint first, VPoint second)
{
    WindowPositionRecord record = SplitSizesKey(fIdentifier);
    record.height = first.v;
    record.width = first.h;
    record.top = second.v;
    record.left = second.h;
    record.extra = 0;
    WriteWindowPositionRecord(record);
}

void TSaveSplitView::Opening()
{
    TSplitView::Opening();
    // Holding the option key opens the view with the split it was built with; in Closing the same
    // key keeps the stored record unchanged.
    if (WindowOptionKeyDown())
        return;
    TView* first = GetFirstPane();
    TView* divider = GetDivider();
    TView* second = GetSecondPane();
    if (!first || !divider || !second)
        return;
    VPoint savedFirst;
    VPoint savedSecond;
    ReadSavedSizes(savedFirst, savedSecond);
    // Covers a missing record as well as a first pane that had no extent when it was saved.
    if (savedFirst.v == 0 || savedFirst.h == 0)
        return;
    const bool stacked = IsStacked();
    const int32_t d = SplitAlong(divider->fSize, stacked);
    const double t = static_cast<double>(d) + SplitAlong(savedFirst, stacked) + SplitAlong(savedSecond, stacked);
    if (t < 1)
        return;
    const double now = static_cast<double>(SplitAlong(first->fSize, stacked)) + d + SplitAlong(second->fSize, stacked);
    // Restores the proportion, not the absolute size: a saved 200 out of 500 becomes 400 when the
    // panes and divider now take 1000.
    const double scaled = std::round(SplitAlong(savedFirst, stacked) / t * now);
    // A record of another shape of window can ask for more than there is.
    if (!(scaled >= 0 && scaled <= INT32_MAX))
        return;
    const auto position = static_cast<int32_t>(scaled);
    // The position is applied only if the first pane and the divider fit into the view; otherwise
    // the current split stays.
    if (static_cast<int64_t>(SplitAlong(fSize, stacked)) >= static_cast<int64_t>(d) + position)
        SetSplitPosition(position, false);
}

void TSaveSplitView::Closing()
{
    if (!WindowOptionKeyDown()) {
        TView* first = GetFirstPane();
        TView* second = GetSecondPane();
        if (first && second)
            WriteSavedSizes(first->fSize, second->fSize);
    }
    TSplitView::Closing();
}

// ------------------------------------------------------------ the divider and the grip

int16_t SplitCursorFor(TSplitView* splitView, bool dividerEnabled)
{
    if (!splitView || !splitView->IsResizable() || !dividerEnabled)
        return ui::kThemeArrowCursor;
    return splitView->IsStacked() ? ui::kThemeSplitUpDownCursor : ui::kThemeSplitLeftRightCursor;
}

void TSplitDividerView::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record,
                                         int32_t length, int32_t& position)
{
    TView::InitFromResource(document, superview, record, length, position);
    // A bar wider than tall lies between panes one above the other, so 300 by 8 means stacked; a
    // square one counts as side by side. The direction is fixed here, after the inherited call has
    // read the size, and later resizing does not turn it.
    fStacked = fSize.h > fSize.v;
    SetBackgroundColor(GetStandardCGColor(0));
}

bool TSplitDividerView::IsStacked()
{
    return fStacked;
}

// The divider must be a direct subview of its split view, unlike the grip, which searches the
// window.
TSplitView* TSplitDividerView::GetSplitView()
{
    return dynamic_cast<TSplitView*>(fSuperView);
}

void TSplitDividerView::Draw(cg::Context* context, const cg::Shape*)
{
    if (!context)
        return;
    ui::DrawThemeSeparator(*context, GetExtentAsCGRect(), fHLState != kHiliteInactive);
}

bool TSplitDividerView::WantsCursorTracking()
{
    return true;
}

void TSplitDividerView::AdjustCursor(CGPoint, uint32_t, ui::TrackingAreaRef)
{
    ui::SetThemeCursor(SplitCursorFor(GetSplitView(), IsViewEnabled()));
}

TCommand* TSplitDividerView::DoMouseCommand(VPoint, EventInfo&, VPoint)
{
    return NewSplitSizeCommand(GetSplitView());
}

// The grip can sit elsewhere in the window, because it finds its split view by identifier: its own
// one in capitals.
TSplitView* TSplitResizerView::GetSplitView()
{
    TView* window = GetWindow();
    if (!window)
        return nullptr;
    return dynamic_cast<TSplitView*>(window->FindSubView(UpperSplitIdentifier(fIdentifier)));
}

bool TSplitResizerView::WantsCursorTracking()
{
    return true;
}

void TSplitResizerView::AdjustCursor(CGPoint, uint32_t, ui::TrackingAreaRef)
{
    ui::SetThemeCursor(SplitCursorFor(GetSplitView(), IsViewEnabled()));
}

TCommand* TSplitResizerView::DoMouseCommand(VPoint, EventInfo&, VPoint)
{
    return NewSplitSizeCommand(GetSplitView());
}

// ------------------------------------------------------------ TSplitViewSizeCommand

void TSplitViewSizeCommand::InitSplitViewSizeCommand(TSplitView* splitView)
{
    if (!splitView)
        Failure(-108, 0);
    InitCommand(cSplitViewSizeCommand, splitView->fDocument, splitView, nullptr);
    fSplitView = splitView;
    fStacked = splitView->IsStacked();
    // The bounds are read once and hold for the whole drag.
    fMinPosition = splitView->GetMinimumPosition();
    fMaxPosition = splitView->GetMaximumPosition();
    TView* first = splitView->GetFirstPane();
    fStartPosition = fNewPosition = first ? SplitAlong(first->fSize, fStacked) : 0;
    fOrigin = first ? SplitAlong(first->fLocation, fStacked) : 0;
    fCanUndo = true;
    // The split is the window's layout, not the document's content.
    fCausesChange = false;
    fTracksMouse = true;
    fConstrainToView = false;
}

TCommand* TSplitViewSizeCommand::TrackMouse(int16_t, VPoint anchor, VPoint, VPoint next, bool mouseMoved)
{
    // The divider keeps the point where it was grabbed under the mouse, so
    // that a press without a move leaves the split where it was.
    const int32_t grabbed = SplitAlong(anchor, fStacked) - fOrigin;
    // Only the distance from the press counts, as the origin cancels out: with start 200, origin
    // 10, a press at 204 and the mouse at 254, this is 200 + 244 - 194 = 250, before clamping.
    const int32_t position = ClampSplitPosition(fStartPosition + (SplitAlong(next, fStacked) - fOrigin) - grabbed,
                                           fMinPosition, fMaxPosition);
    // Skips the layout when clamping or a sideways move leaves the position as it was.
    if (mouseMoved && position != fNewPosition && fSplitView) {
        fNewPosition = position;
        fSplitView->SetSplitPosition(position, true);
        fSplitView->Invalidate();
    }
    return this;
}

void TSplitViewSizeCommand::DoIt()
{
    // A drag that ends where it began changes nothing, so it leaves no step to undo.
    if (fNewPosition == fStartPosition) {
        fCanUndo = false;
        return;
    }
    // After a drag the panes already stand here; setting the position again matters for RedoIt,
    // which comes after UndoIt has moved them back.
    fSplitView->SetSplitPosition(fNewPosition, true);
}

void TSplitViewSizeCommand::RedoIt()
{
    DoIt();
}

void TSplitViewSizeCommand::UndoIt()
{
    fSplitView->SetSplitPosition(fStartPosition, true);
}

// Registers the four view classes by name. The command class is not among them;
// NewSplitSizeCommand creates it directly.
void InitUSplitView()
{
    for (const TClassRef* ref : {&TSaveSplitView::ClassRef(), &TSplitDividerView::ClassRef(),
                                 &TSplitResizerView::ClassRef(), &TSplitView::ClassRef()})
        RegisterClassName(*ref);
}
