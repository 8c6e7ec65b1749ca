/*
 * Scrolls a content view inside a system scroll view and keeps its own size in step with the
 * scroll bars that come and go. A scroll request is only noted as pending; the system view is then
 * told that something changed, GetScrollOrigin turns the request into a clamped origin, and
 * ScrolledTo records the origin that was reached. Bar changes arrive as events, are applied one at
 * a time and shrink or widen the room left to the content. A derived scroller also watches its
 * window and shortens it to fit the screen when it is shown.
 */
#include "UScroller.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "UCommand.h"
#include "UFailure.h"
#include "UMacApp.h"
#include "UWindow.h"
#include "ui/ScrollView.h"

MA_DEFINE_CLASS(TScroller, TView)
MA_DEFINE_CLASS(TCtlMgrScroller, TScroller)
MA_DEFINE_CLASS(TWindowMaxSizeScroller, TCtlMgrScroller)

namespace {

constexpr ui::FourCharCode kParamBarIsVertical = ui::FourCC("sVHS");
constexpr ui::FourCharCode kParamBarVisible = ui::FourCC("sVis");

// Direction 0 is vertical and 1 horizontal, here and in the two-entry arrays for units,
// constraints and bar state. fBarHandlers is the exception: it is filled in the order in which the
// bars are found.
int32_t& Component(VPoint& point, int16_t direction) { return direction == 0 ? point.v : point.h; }

int32_t Length(const VPoint& size, int16_t direction) { return direction == 0 ? size.v : size.h; }

} // namespace

// ---- set-up

void TScroller::InitScrollerFields(VPoint contentExtent, bool vBar, bool hBar, bool framesIncludeBars) {
    fTranslation = VPoint{};
    fScrollLimit = VPoint{};
    fExtraRect = VRect{};
    fKeyboardScrolling = true;
    fScrollUnit[0] = fScrollUnit[1] = 16;
    fConstrain[0] = fConstrain[1] = false;
    // The limits are worked out from fSize, so the base set-up must have stored the view's size
    // before this runs.
    SetScrollLimits(contentExtent, false);
    fBarWanted[0] = vBar;
    fBarWanted[1] = hBar;
    fFrameIncludesBar[0] = framesIncludeBars && vBar;
    fFrameIncludesBar[1] = framesIncludeBars && hBar;
    fBarVisible[0] = fBarVisible[1] = false;
    fDeferredEvent.reset();
    fApplying = false;
}

void TScroller::InitScroller(TView* superview, VPoint location, VPoint size, int16_t hDeterminer, int16_t vDeterminer,
                             VPoint contentExtent, bool vBar, bool hBar) {
    fBarHandlers[0] = fBarHandlers[1] = nullptr;
    fPendingKind = 0;
    fPendingX = fPendingY = 0;
    InitView(superview ? superview->fDocument : nullptr, superview, location, size, hDeterminer, vDeterminer);
    // With false, a bar that shows neither takes room from the content size nor widens the frame.
    // A scroller read from a resource passes true and counts the bars as part of its frame.
    InitScrollerFields(contentExtent, vBar, hBar, false);
}

void TScroller::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                                 int32_t& position) {
    // Cleared ahead of the base set-up, so that a Free after a failure there finds null handlers
    // and not leftover values.
    fBarHandlers[0] = fBarHandlers[1] = nullptr;
    fPendingKind = 0;
    fPendingX = fPendingY = 0;
    TView::InitFromResource(document, superview, record, length, position);
    if (length - position < kScrollerRecordLength)
        Failure(-192, 0);
    // The pointer is taken before position moves on, so the offsets below count from the start of
    // the scroller's own part of the record. Values are stored high byte first, and points and
    // rectangles have their vertical part first.
    const uint8_t* p = record + position;
    auto be16 = [p](int at) { return static_cast<int16_t>((p[at] << 8) | p[at + 1]); };
    auto be32 = [p](int at) {
        return static_cast<int32_t>((static_cast<uint32_t>(p[at]) << 24) | (static_cast<uint32_t>(p[at + 1]) << 16) |
                                    (static_cast<uint32_t>(p[at + 2]) << 8) | p[at + 3]);
    };
    position += kScrollerRecordLength;
    InitScrollerFields(VPoint{be32(2), be32(6)}, p[0] != 0, p[1] != 0, true);
    // The record holds the vertical unit and constraint before the horizontal ones, while the
    // method takes the horizontal first; hence the crossed offsets 12, 10 and 15, 14.
    SetScrollParameters(be16(12), be16(10), p[15] != 0, p[14] != 0);
    fExtraRect = VRect{be16(16), be16(18), be16(20), be16(22)};
}

void TScroller::Free() {
    // The handlers sit on the bars, not on this view, and would go on calling into this object, so
    // they are removed before the base class tears the view down.
    for (ui::EventHandlerRef& handler : fBarHandlers)
        if (handler) {
            ui::RemoveEventHandler(handler);
            handler = nullptr;
        }
    fDeferredEvent.reset();
    TView::Free();
}

// ---- geometry and state

bool TScroller::IsScrollBarVisible(int16_t direction) {
    return direction >= 0 && direction < 2 && fBarWanted[direction] && fBarVisible[direction];
}

void TScroller::SetScrollLimits(VPoint contentExtent, bool) {
    // The limit is the furthest translation: content 1000 high in a view of 300 gives 700, and
    // content smaller than the view gives 0. It is not recomputed here when fSize changes later,
    // so a resize needs a new call to keep it exact.
    fScrollLimit.v = std::max(0, contentExtent.v - fSize.v);
    fScrollLimit.h = std::max(0, contentExtent.h - fSize.h);
}

void TScroller::SetScrollParameters(int16_t hUnit, int16_t vUnit, bool constrainH, bool constrainV) {
    fScrollUnit[1] = hUnit;
    fScrollUnit[0] = vUnit;
    fConstrain[1] = constrainH;
    fConstrain[0] = constrainV;
}

CGRect TScroller::GetFrameRect() {
    // fSize leaves out a visible bar that belongs to the frame, so its width is added back: a size
    // 285 wide with a bar of 15 gives a frame of 300. The horizontal bar adds to the height, the
    // vertical one to the width. ApplyBarVisibility takes off the same amounts, and the two must
    // stay matched.
    CGRect frame = TView::GetFrameRect();
    if (fBarWanted[1] && fFrameIncludesBar[1] && fBarVisible[1])
        frame.size.height += GetScrollBarWidth();
    if (fBarWanted[0] && fFrameIncludesBar[0] && fBarVisible[0])
        frame.size.width += GetScrollBarWidth();
    return frame;
}

CGRect TScroller::GetExtentRect() {
    CGRect extent = TView::GetExtentRect();
    if (fBarWanted[1] && fFrameIncludesBar[1] && fBarVisible[1])
        extent.size.height += GetScrollBarWidth();
    if (fBarWanted[0] && fFrameIncludesBar[0] && fBarVisible[0])
        extent.size.width += GetScrollBarWidth();
    return extent;
}

TScroller* TScroller::GetScroller(bool) { return this; }

void TScroller::Invalidate() {
    // The bars are subviews of the system view, so its direct subviews are marked for drawing as
    // well.
    TView::Invalidate();
    if (fHIView)
        for (ui::HIViewRef sub : ui::HIViewGetSubviews(fHIView))
            ui::HIViewSetNeedsDisplay(sub);
}

// ---- scroll requests

void TScroller::ScrollInfoChanged() {
    // Without a system view nothing is sent, but a request already noted stays pending until
    // GetScrollOrigin is next called.
    if (!fHIView)
        return;
    auto event = ui::NewEvent(ui::kEventClassScrollable, ui::kEventScrollableInfoChanged);
    ui::SendEventToEventTargetWithoutPropagation(event, ui::HIViewGetEventTarget(fHIView));
}

void TScroller::ScrollByPoint(VPoint delta, bool) {
    // Kind 1 is a distance from the current origin, kind 2 in ScrollTo an absolute position. There
    // is one slot: a request made before the last one was read replaces it, and distances are not
    // added up. The request must be stored before the event is sent, since handling the event may
    // read it at once.
    fPendingKind = 1;
    fPendingX = static_cast<float>(delta.h);
    fPendingY = static_cast<float>(delta.v);
    ScrollInfoChanged();
}

void TScroller::ScrollBy(int32_t dh, int32_t dv, bool redraw) {
    if (dh == 0 && dv == 0)
        return;
    ScrollByPoint(VPoint{dv, dh}, redraw);
}

void TScroller::ScrollTo(int32_t h, int32_t v) {
    fPendingKind = 2;
    fPendingX = static_cast<float>(h);
    fPendingY = static_cast<float>(v);
    ScrollInfoChanged();
}

// The request methods leave fTranslation alone; it changes when the new origin is reported here.
// Until then, code that reads it sees the old position.
void TScroller::ScrolledTo(TView*, CGPoint newOrigin, CGPoint) { fTranslation = CGPointToVPoint(newOrigin); }

void TScroller::GetScrollOrigin(TView* content, bool& changed, CGPoint& origin) {
    const CGPoint current = content ? content->GetBoundsRect().origin : CGPoint{};
    CGPoint candidate = current;
    // A pending request counts as a change even if clamping brings it back to the current origin.
    changed = fPendingKind != 0;
    if (fPendingKind == 1)
        candidate = CGPoint{current.x + fPendingX, current.y + fPendingY};
    else if (fPendingKind == 2)
        candidate = CGPoint{fPendingX, fPendingY};
    VPoint contentSize;
    if (content)
        contentSize = content->fSize;
    const CGPoint requested = candidate;
    // The lower bound is applied last, so content smaller than the view ends at 0 and not at a
    // negative origin.
    candidate.x = std::max(0.0f, std::min(candidate.x, static_cast<float>(contentSize.h - fSize.h)));
    candidate.y = std::max(0.0f, std::min(candidate.y, static_cast<float>(contentSize.v - fSize.v)));
    // Without a request, the origin still has to move if it no longer fits. Content 500 high in a
    // view of 300 allows at most 200, so a current origin of 250 is reported as changed to 200.
    if (fPendingKind == 0 && (candidate.x != requested.x || candidate.y != requested.y))
        changed = true;
    origin = candidate;
    // Reading the request uses it up; otherwise a relative scroll would be applied again at the
    // next query.
    fPendingKind = 0;
    fPendingX = fPendingY = 0;
}

int32_t TScroller::ScrollStep(int16_t direction, int16_t part) {
    if (direction < 0 || direction > 1)
        return 0;
    const int32_t unit = fScrollUnit[direction];
    int32_t step = 0;
    // A page step is one unit shorter than the view, so that a strip of the old page stays in
    // sight: a view of 300 with a unit of 16 moves by 284.
    if (part == kScrollLineUp || part == kScrollLineDown)
        step = unit;
    else if (part == kScrollPageUp || part == kScrollPageDown)
        step = Length(fSize, direction) - unit;
    if (part == kScrollLineUp || part == kScrollPageUp)
        step = -step;
    if (fConstrain[direction] && unit != 0) {
        // Line and page steps end on a multiple of the unit.
        const int32_t r = std::max(0, Length(fTranslation, direction) + step) % unit;
        // The target is rounded back towards the start position, so a step never grows. With unit
        // 16 and translation 20, a line down aims at 36, has remainder 4 and becomes 12, ending at
        // 32; a line up aims at 4 and becomes -4, ending at 16.
        if (r != 0)
            step = step > 0 ? step - r : step + unit - r;
    }
    VPoint delta;
    Component(delta, direction) = step;
    ScrollByPoint(delta, true);
    // This is the distance asked for. GetScrollOrigin may still cut it at either end of the
    // content, so it can exceed the real movement.
    return step;
}

int32_t TScroller::AutoScrollAmount(int16_t direction, int32_t distance, int32_t room) {
    const int32_t unit = fScrollUnit[direction];
    if (unit == 0)
        return 0;
    // Rounds to the nearest multiple of the unit, then gives at least one unit but no more than
    // the room left. With unit 16, a distance of 25 gives 32 and a distance of 3 gives 16; with
    // only 5 left to scroll, both give 5.
    const auto rounded = static_cast<int16_t>((distance + unit / 2) / unit * unit);
    return std::min(std::max<int32_t>(rounded, unit), room);
}

void TScroller::AutoScrollDelta(VPoint mouse, VPoint& delta) {
    delta = VPoint{};
    for (int16_t d = 0; d < 2; ++d) {
        // The mouse is measured against 0 and fSize, so it must be relative to the visible area
        // and not to the scrolled content. A point inside or exactly on an edge gives 0. The room
        // towards the start is the translation itself, towards the end what remains up to the
        // limit. Nothing is scrolled here.
        const int32_t at = Length(mouse, d);
        const int32_t end = Length(fSize, d);
        const int32_t translation = Length(fTranslation, d);
        if (at < 0)
            Component(delta, d) = -AutoScrollAmount(d, -at, translation);
        else if (at > end)
            Component(delta, d) = AutoScrollAmount(d, at - end, Length(fScrollLimit, d) - translation);
    }
}

void TScroller::RevealRect(VRect rect, bool redraw, VPoint minimum) {
    const VRect visible{fTranslation.v, fTranslation.h, fTranslation.v + fSize.v, fTranslation.h + fSize.h};
    int32_t d[2] = {0, 0};
    const int32_t starts[2] = {rect.top, rect.left}, ends[2] = {rect.bottom, rect.right};
    const int32_t visibleStarts[2] = {visible.top, visible.left}, visibleEnds[2] = {visible.bottom, visible.right};
    for (int16_t i = 0; i < 2; ++i) {
        // The minimum is how much of the rectangle has to show; it is capped at the visible
        // length, since more could not be met.
        const int32_t m = std::min(visibleEnds[i] - visibleStarts[i], Length(minimum, i));
        // First tests whether the start lies too far ahead: with 100 to 400 visible, a rectangle
        // from 450 to 500 and a minimum of 20, the result is 70, and 450 to 470 comes into view.
        // Otherwise the end is tested: a rectangle from 20 to 60 gives 60 - 20 - 100 = -60. When
        // enough shows already the result is 0, and ScrollBy drops a move that is 0 both ways.
        d[i] = starts[i] + m - visibleEnds[i];
        if (d[i] <= 0)
            d[i] = std::min(0, ends[i] - m - visibleStarts[i]);
    }
    ScrollBy(d[1], d[0], redraw);
}

// ---- keys

TCommand* TScroller::DoKeyCommand(int16_t character, int16_t keyCode, EventInfo& event) {
    if (fKeyboardScrolling && fHIView) {
        uint32_t action = 0;
        // These are the Mac character codes for Home, End, Page Up and Page Down.
        switch (character) {
        case 1: action = ui::kHIScrollViewScrollToTop; break;
        case 4: action = ui::kHIScrollViewScrollToBottom; break;
        case 11: action = ui::kHIScrollViewPageUp; break;
        case 12: action = ui::kHIScrollViewPageDown; break;
        default: break;
        }
        if (action) {
            ui::HIScrollViewNavigate(fHIView, action);
            // The key counts as handled even if the view was already at that end, and it leaves no
            // command to undo.
            return gNoChangesCommand;
        }
    }
    return TView::DoKeyCommand(character, keyCode, event);
}

TCommand* TScroller::DoCommandKey(int16_t character, EventInfo& event) {
    int16_t key = 0;
    // Codes 30 and 31 are the up and down arrows. They are turned into page keys, or into Home and
    // End with Option, and sent through DoKeyCommand so that the keyboard scrolling switch applies
    // to them too.
    if (character == 30)
        key = event.option ? 1 : 11;
    else if (character == 31)
        key = event.option ? 4 : 12;
    if (key)
        return DoKeyCommand(key, 0, event);
    return TView::DoCommandKey(character, event);
}

// ---- the system view and its bars

ui::HIViewRef TScroller::NewHIView() {
    uint32_t options = 0;
    if (fBarWanted[1])
        options |= ui::kHIScrollViewOptionsHorizScroll;
    // A system scroll view needs at least one scrolling direction, so vertical is chosen when no
    // bar is wanted.
    if (fBarWanted[0] || !fBarWanted[1])
        options |= ui::kHIScrollViewOptionsVertScroll;
    ui::HIViewRef view = nullptr;
    FailOSErr(ui::HIScrollViewCreate(options, view));
    const ui::OSStatus status = ui::HIScrollViewSetScrollBarAutoHide(view, true);
    // Hiding bars automatically matters only if there are bars, so a failure is ignored when none
    // was asked for.
    if (fBarWanted[0] || fBarWanted[1])
        FailOSErr(status);
    // No bar shows yet: the view's own size takes their room.
    const int16_t width = GetScrollBarWidth();
    // This must come before the frame is set: GetFrameRect adds nothing for a hidden bar, so the
    // size has to hold that room itself. ApplyBarVisibility takes it away again once the bar
    // shows.
    if (fBarWanted[1] && fFrameIncludesBar[1] && !fBarVisible[1])
        fSize.v += width;
    if (fBarWanted[0] && fFrameIncludesBar[0] && !fBarVisible[0])
        fSize.h += width;
    FailOSErr(ui::HIViewSetFrame(view, GetFrameRect()));
    return view;
}

ui::OSStatus TScroller::InstallViewEventHandlers() {
    ui::OSStatus status = TView::InstallViewEventHandlers();
    if (status != ui::noErr || !fHIView)
        return status;
    // The deferred event is one this class sends to its own view, so it has to be registered there
    // before any bar change can be put off.
    const ui::EventTypeSpec deferred{kViewDeferredEventClass, kScrollerDeferredBarEvent};
    status = AddEventTypes(ui::HIViewGetEventTarget(fHIView), 1, &deferred);
    if (status != ui::noErr)
        return status;
    const ui::EventTypeSpec visibility{ui::kEventClassControl, ui::kEventControlVisibilityChanged};
    int bars = 0;
    for (ui::HIViewRef sub : ui::HIViewGetSubviews(fHIView)) {
        // There are two handler slots, one for each possible bar, so the search stops when both
        // are filled. Free removes what was stored, also after an install that failed halfway.
        if (bars == 2)
            break;
        if (ui::GetControlKind(sub) != ui::kControlKindScrollBar)
            continue;
        status = InstallEventHandler(ui::HIViewGetEventTarget(sub), 1, &visibility, &fBarHandlers[bars]);
        if (status != ui::noErr)
            return status;
        ++bars;
    }
    return ui::noErr;
}

ui::OSStatus TScroller::HandleViewEvent(uint32_t eventClass, uint32_t kind, int16_t& afterEventRequest,
                                        const ui::EventRef& event, ui::EventHandlerCallRef callRef) {
    if (eventClass == ui::kEventClassControl && kind == ui::kEventControlVisibilityChanged) {
        BarVisibilityChanged(event);
    } else if (eventClass == kViewDeferredEventClass && kind == kScrollerDeferredBarEvent) {
        HandleDeferredBarEvent(event);
        // The deferred event is private to this class and ends here, while a visibility change
        // still goes on to the base class.
        return ui::noErr;
    }
    return TView::HandleViewEvent(eventClass, kind, afterEventRequest, event, callRef);
}

void TScroller::BarVisibilityChanged(const ui::EventRef& event) {
    ui::HIViewRef bar = nullptr;
    if (event->Get(ui::kEventParamDirectObject, ui::typeHIViewRef, bar) != ui::noErr || !bar)
        return;
    // The bar's direction is read from its shape: a vertical bar is exactly as wide as the
    // standard bar width.
    const bool vertical = ui::HIViewGetBounds(bar).size.width == GetScrollBarWidth();
    const bool visible = ui::HIViewIsVisible(bar);
    // Applying a change resizes the content, which can make the system view show or hide a bar and
    // report it from inside that very call. Such a nested report is put off, so that two resizes
    // do not interleave.
    if (fApplying) {
        DeferBarVisibility(vertical, visible);
        return;
    }
    fApplying = true;
    try {
        ApplyBarVisibility(vertical ? 0 : 1, visible);
    } catch (...) {
        // If the flag stayed set after a failure, later reports would be put off without ever
        // being applied.
        fApplying = false;
        throw;
    }
    fApplying = false;
    if (fDeferredEvent) {
        // The field is emptied before sending, so that a change put off meanwhile gets an event of
        // its own and does not overwrite the one being handled. The local reference keeps the
        // event alive.
        const ui::EventRef deferred = fDeferredEvent;
        fDeferredEvent.reset();
        if (fHIView)
            ui::SendEventToEventTargetWithoutPropagation(deferred, ui::HIViewGetEventTarget(fHIView));
        // The deferred event keeps only the last change: one of the other bar
        // may be lost, and the content would keep the wrong room.
        SyncBarsWithScrollView();
    }
}

void TScroller::SyncBarsWithScrollView() {
    if (!fHIView)
        return;
    // Each change can alter the room and so toggle the other bar, which calls for another pass.
    // The loop ends at the first pass without a difference; the limit of four stops it when two
    // states keep causing each other.
    for (int round = 0; round < 4; ++round) {
        bool changed = false;
        for (ui::HIViewRef sub : ui::HIViewGetSubviews(fHIView)) {
            if (ui::GetControlKind(sub) != ui::kControlKindScrollBar)
                continue;
            const int16_t direction = ui::HIViewGetBounds(sub).size.width == GetScrollBarWidth() ? 0 : 1;
            const bool visible = ui::HIViewIsVisible(sub);
            if (fBarVisible[direction] == visible)
                continue;
            fApplying = true;
            try {
                ApplyBarVisibility(direction, visible);
            } catch (...) {
                fApplying = false;
                throw;
            }
            fApplying = false;
            // A change put off during this call can be dropped, because the next bar or the next
            // pass reads the real state from the system view.
            fDeferredEvent.reset();
            changed = true;
        }
        if (!changed)
            return;
    }
}

// Changes reported while one is applied collapse into one event: the last wins.
void TScroller::DeferBarVisibility(bool vertical, bool visible) {
    if (!fDeferredEvent)
        fDeferredEvent = ui::NewEvent(kViewDeferredEventClass, kScrollerDeferredBarEvent);
    fDeferredEvent->Set(kParamBarIsVertical, ui::typeBoolean, vertical);
    fDeferredEvent->Set(kParamBarVisible, ui::typeBoolean, visible);
}

void TScroller::HandleDeferredBarEvent(const ui::EventRef& event) {
    bool vertical = false;
    bool visible = false;
    // An event that lacks either value is ignored, so a half-filled one cannot switch the wrong
    // bar.
    if (event->Get(kParamBarIsVertical, ui::typeBoolean, vertical) != ui::noErr ||
        event->Get(kParamBarVisible, ui::typeBoolean, visible) != ui::noErr)
        return;
    ApplyBarVisibility(vertical ? 0 : 1, visible);
}

void TScroller::ApplyBarVisibility(int16_t direction, bool visible) {
    // Stops repeated reports of the same state, which would otherwise resize the content and send
    // new events without need.
    if (fBarVisible[direction] == visible)
        return;
    // Stored before anything is notified or resized, since GetFrameRect and nested reports read
    // it.
    fBarVisible[direction] = visible;
    // The tree is told which bar changed; a view finds its scroller itself.
    NotifySubViewTree(direction, direction == 0, visible);
    if (!fHIView)
        return;
    // The size is derived afresh from the whole system view, not from the old fSize, so repeated
    // changes cannot add up errors. With 300 by 200 and a bar width of 15, a vertical bar leaves
    // 285 by 200, and both bars leave 285 by 185.
    CGRect bounds = ui::HIViewGetBounds(fHIView);
    const int16_t width = GetScrollBarWidth();
    if (fBarVisible[0] && fFrameIncludesBar[0])
        bounds.size.width -= width;
    if (fBarVisible[1] && fFrameIncludesBar[1])
        bounds.size.height -= width;
    Resize(RoundToInt(bounds.size.width), RoundToInt(bounds.size.height), true);
    // Sent after the resize, so that the origin is checked against the new size. With no request
    // pending, this only pulls back an origin that no longer fits.
    ScrollInfoChanged();
}

// ---- content

void TScroller::AddSubView(TView* view) {
    // The view is linked into the tree before it is told of its scroller; RemoveSubView goes the
    // opposite way and detaches it while it is still linked.
    TView::AddSubView(view);
    if (view)
        view->AttachScrollView(this);
}

void TScroller::RemoveSubView(TView* view) {
    if (view)
        view->AttachScrollView(nullptr);
    TView::RemoveSubView(view);
}

// ---- fitting the window to the screen

void TWindowMaxSizeScroller::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record,
                                              int32_t length, int32_t& position) {
    // Set before the base set-up, because both Free and InstallWindowHandler take a non-null value
    // for an installed handler.
    fWindowHandler = nullptr;
    TCtlMgrScroller::InitFromResource(document, superview, record, length, position);
}

void TWindowMaxSizeScroller::Free() {
    if (fWindowHandler) {
        ui::RemoveEventHandler(fWindowHandler);
        fWindowHandler = nullptr;
    }
    TCtlMgrScroller::Free();
}

ui::OSStatus TWindowMaxSizeScroller::InstallViewEventHandlers() {
    const ui::OSStatus status = TCtlMgrScroller::InstallViewEventHandlers();
    if (status != ui::noErr)
        return status;
    return InstallWindowHandler();
}

ui::OSStatus TWindowMaxSizeScroller::InstallWindowHandler() {
    auto* window = dynamic_cast<TWindow*>(GetWindow());
    // The window has to exist by the time the view's handlers are installed; otherwise the error
    // is passed up as the result of InstallViewEventHandlers.
    if (!window || !window->fWindow)
        return -50;
    // Handlers may be installed more than once for the view, but a second one on the window would
    // fit it twice for each event.
    if (fWindowHandler)
        return ui::noErr;
    static const ui::EventTypeSpec kEvents[] = {{ui::kEventClassWindow, ui::kEventWindowTransitionCompleted},
                                                {ui::kEventClassWindow, ui::kEventWindowShown}};
    return InstallEventHandler(ui::GetWindowEventTarget(window->fWindow), static_cast<int32_t>(std::size(kEvents)),
                               kEvents, &fWindowHandler);
}

ui::OSStatus TWindowMaxSizeScroller::HandleViewEvent(uint32_t eventClass, uint32_t kind, int16_t& afterEventRequest,
                                                     const ui::EventRef& event, ui::EventHandlerCallRef callRef) {
    if (eventClass == ui::kEventClassWindow) {
        auto* window = dynamic_cast<TWindow*>(GetWindow());
        // A window shown without a transition is fitted at once. One with a transition is left
        // alone here and fitted when its show transition has completed, so that it is not moved
        // and resized halfway; the end of other transitions is ignored.
        if (kind == ui::kEventWindowShown && window && window->fTransition == kTransitionPlain) {
            FitWindowToScreen(window);
        } else if (kind == ui::kEventWindowTransitionCompleted) {
            uint32_t action = 0;
            if (event->Get(ui::kEventParamWindowTransitionAction, ui::typeWindowTransitionAction, action) ==
                    ui::noErr &&
                action == ui::kWindowShowTransitionAction)
                FitWindowToScreen(window);
        }
    }
    return TCtlMgrScroller::HandleViewEvent(eventClass, kind, afterEventRequest, event, callRef);
}

void TWindowMaxSizeScroller::FitWindowToScreen(TWindow* window) {
    if (!window || !window->fWindow)
        return;
    constexpr uint32_t kResizing = ui::kWindowResizableAttribute | ui::kWindowLiveResizeAttribute;
    // The old size and outline are read before anything is changed: they serve to work out the new
    // height, to tell whether the window was shortened, and as the later upper limit.
    const VPoint oldSize = window->fSize;
    const cg::Rect oldStructure = ui::GetWindowStructureBounds(window->fWindow);
    const bool wasResizable = window->fResizable;
    // The window is made resizable for the calculation below. It stays so if its height changes;
    // otherwise the last branch restores the attributes, the field and the grow box together.
    if (!wasResizable) {
        ui::ChangeWindowAttributes(window->fWindow, kResizing, 0);
        window->fResizable = true;
        window->SetGrowBoxAppearance();
    }
    cg::Rect structure;
    if (ui::CalculateWindowStructureOnScreen(window->fWindow, true, structure) == ui::noErr) {
        ui::MoveWindowStructure(window->fWindow, structure.origin);
        window->SyncLocationFromWindow(true);
        // The outline includes the title bar, so the content is changed by the difference and not
        // set to the outline's height: an outline going from 900 to 700 takes content of 850 to
        // 650. An empty old outline would make that difference meaningless, so the resize is then
        // skipped.
        const bool hadBounds = oldStructure.size.width > 0 && oldStructure.size.height > 0;
        if (hadBounds && structure.size.height != oldStructure.size.height)
            window->Resize(oldSize.h,
                           oldSize.v + static_cast<int32_t>(std::lround(structure.size.height - oldStructure.size.height)),
                           true);
    }
    if (window->fSize.v != oldSize.v) {
        // The shortened window scrolls: room for the bar, and only its
        // height is left to the user, up to what it was.
        const int32_t width = window->fSize.h + GetScrollBarWidth();
        window->Resize(width, window->fSize.v, true);
        // Equal minimum and maximum widths fix the width. Points have their vertical part first,
        // so the height may range from the window's own minimum up to its height before fitting.
        window->SetSizeLimits(VPoint{window->fMinimumSize.v, width}, VPoint{oldSize.v, width});
    } else if (!wasResizable) {
        ui::ChangeWindowAttributes(window->fWindow, 0, kResizing);
        window->fResizable = false;
        window->SetGrowBoxAppearance();
    }
}
