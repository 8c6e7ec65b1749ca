/*
 * Implements a tree of views laid over a parallel tree of system views, and carries events,
 * geometry, drawing and menus between the two. System events enter through two handlers, are
 * sorted by class and kind and become calls on the view; a command that comes back goes to the
 * application. Points move between views through the system views, so such a conversion changes
 * nothing until both ends are attached. Arrays per direction hold the vertical value at 0 and the
 * horizontal at 1. A view is initialised, which joins it to its superview, then attached to a
 * system view, and at last freed.
 */
#include "UView.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "UApplication.h"
#include "UCommand.h"
#include "UFailure.h"
#include "UMacApp.h"
#include "UMenus.h"
#include "UPrintHandler.h"
#include "UScroller.h"
#include "UToolboxUtilities.h"
#include "cf/Ticks.h"
#include "resources/ResourceManager.h"
#include "ui/ViewRendering.h"
#include "ui/ScrollView.h"
#include "ui/Theme.h"

// While set, DrawIntoContext also renders the system view onto the page, and DrawContents leaves
// out the highlight and the page breaks, which belong to the screen.
bool gPrintingPages = false;
bool gHelpTagsEnabled = true;
// The number of drop commands now being performed, one inside another. PerformDropCommand raises
// it around the command and puts the saved value back even when the command fails.
int16_t gDropDepth = 0;

MA_DEFINE_CLASS(TView, TEvtHandler)
MA_DEFINE_CLASS(TViewContextImageDrawer, TMAObject)
MA_DEFINE_CLASS(TContextMenuItemList, TList)

namespace {

// The default reveal rectangle and minimum: the top-left corner, as much of
// it as fits.
constexpr VRect kDefaultRevealRect{0, 0, 1, 1};
constexpr VPoint kDefaultRevealMinimum{1, 1};

// Null means that ShowContextMenu makes a plain TContextMenuItemList. A maker has to return a new
// list, because ShowContextMenu frees what it gets.
ContextMenuItemListMaker gContextMenuMaker = nullptr;

// The instance data of the framework's system-view class: the system view
// and the view it stands for. TView.Free clears the view so that events
// still queued for the system view find nothing to call.
struct ViewInstance {
    ui::HIViewRef systemView = nullptr;
    // Null from creation until the initialize event names the owner, and null again once the owner
    // is freed.
    TView* view = nullptr;
};

// ViewClassHandler is installed for these kinds, so a new case in DispatchViewClassEvent is
// reached through the class handler only with an entry here. The count in the assertion below has
// to change with the list.
constexpr ui::EventTypeSpec kViewClassEvents[] = {
    {ui::kEventClassHIObject, ui::kEventHIObjectConstruct},
    {ui::kEventClassHIObject, ui::kEventHIObjectInitialize},
    {ui::kEventClassHIObject, ui::kEventHIObjectDestruct},
    {ui::kEventClassKeyboard, ui::kEventRawKeyDown},
    {ui::kEventClassKeyboard, ui::kEventRawKeyRepeat},
    {kViewDeferredEventClass, kViewDeferredContextMenu},
    {ui::kEventClassControl, ui::kEventControlInitialize},
    {ui::kEventClassControl, ui::kEventControlDraw},
    {ui::kEventClassControl, ui::kEventControlHit},
    {ui::kEventClassControl, ui::kEventControlTrack},
    {ui::kEventClassControl, ui::kEventControlSetFocusPart},
    {ui::kEventClassControl, ui::kEventControlHitTest},
    {ui::kEventClassControl, ui::kEventControlBoundsChanged},
    {ui::kEventClassControl, ui::kEventControlTrackingAreaEntered},
    {ui::kEventClassControl, ui::kEventControlTrackingAreaExited},
    {ui::kEventClassControl, ui::kEventControlDragEnter},
    {ui::kEventClassControl, ui::kEventControlDragWithin},
    {ui::kEventClassControl, ui::kEventControlDragLeave},
    {ui::kEventClassControl, ui::kEventControlDragReceive},
    {ui::kEventClassControl, ui::kEventControlGetOptimalBounds},
};
static_assert(std::size(kViewClassEvents) == 20);
// The parameter in which CreateViewInstance hands the owning view to the initialize event. It
// travels as a raw pointer, so sender and reader must agree on the type TView*.
constexpr ui::FourCharCode kParamOwningView = ui::FourCC("VWIN");
// Leads from a system view to its instance, so that Free can clear the way back. Entries are made
// by CreateViewInstance and erased on the destruct event, which also deletes the instance.
std::unordered_map<ui::HIViewRef, ViewInstance*> gInstances;
bool gViewClassRegistered = false;

// An unchecked cast: it is right for the elements of fSubViews because AddSubView puts nothing but
// views there.
TView* AsView(TMAObject* object) { return static_cast<TView*>(object); }

void AfterEventOfApplication(int16_t request) {
    if (TApplication* app = TheApplication())
        app->AfterEvent(request);
}

// Answers whether the command was done, as the application tells it. When there is only
// gApplication to perform it, the command still runs but the answer is false, and HandleViewTrack
// then takes the click as not handled by the command.
bool PerformTellingDone(TCommand* command) {
    if (TApplication* app = TheApplication())
        return app->PerformCommandTellingDone(command);
    if (gApplication)
        gApplication->PerformCommand(command);
    return false;
}

// The button starts as the primary one, so an event without a button parameter counts as a plain
// click unless Control is down.
bool IsContextualClick(const ui::EventRef& event, const EventInfo& info) {
    uint16_t button = ui::kMouseButtonPrimary;
    event->Get(ui::kEventParamMouseButton, ui::typeMouseButton, button);
    return button == ui::kMouseButtonSecondary || info.control;
}

// Turns a mouse event into a command from the view, or from the superview that takes the click,
// and performs it. A command of null or gNoChangesCommand performs nothing and leaves the event
// unhandled; a contextual click is reported as handled in either case, since its menu is already
// queued.
ui::OSStatus HandleViewTrack(TView* view, ui::HIViewRef systemView, const ui::EventRef& event, int16_t& request) {
    EventInfo info;
    if (!MouseEventToEventRecord(event, info))
        return ui::eventNotHandledErr;
    const bool contextual = IsContextualClick(event, info);
    if (contextual)
        gClickCount = 0;
    if (TApplication* app = TheApplication())
        info.clickCount = app->CountClicks(info, 3);
    TCommand* command = nullptr;
    view->HandleMouseDown(info.where, info, command, gClickTolerance);
    bool handled = false;
    if (command && command != gNoChangesCommand) {
        command->fTracksMouse = true;
        // The click is in the coordinates of the view that got the event, but the command may
        // belong to another view, such as a superview that took the click, so the start point is
        // converted to that one. Without a view of its own the command gets the point as it is.
        command->fStartPoint = command->fView ? view->VPointToView(info.where, command->fView) : info.where;
        handled = PerformTellingDone(command);
    }
    MergeHandledState(request, handled, info.flag1);
    if (contextual) {
        // The menu comes once the click itself is through.
        ui::EventRef deferred = ui::NewEvent(kViewDeferredEventClass, kViewDeferredContextMenu);
        deferred->Set(ui::kEventParamMouseLocation, ui::typeHIPoint, VPointToCGPoint(info.where));
        ui::EventTargetRef target = ui::HIViewGetEventTarget(systemView);
        // The target is also stored in the event itself, beside being passed to the post call. If
        // the view is freed before the event arrives, its instance has no view any more and the
        // event is dropped.
        deferred->Set(ui::kEventParamPostTarget, ui::typeEventTargetRef, target);
        ui::PostEventToTarget(deferred, target);
        handled = true;
    }
    gLastClickTime = static_cast<uint32_t>(info.when);
    if (handled) {
        // The part code is written back only for a handled click; otherwise the parameter keeps
        // what the sender put there.
        const int16_t part = kViewContentPart;
        event->Set(ui::kEventParamControlPart, ui::typeControlPartCode, part);
    }
    return handled ? ui::noErr : ui::eventNotHandledErr;
}

// Asks the view for a command, by DoCommandKey with the Command key down and by DoKeyCommand
// otherwise. Here any command that is not null counts as handled, gNoChangesCommand too: a Tab
// that merely moves the target is thereby used up, though there is nothing to perform.
ui::OSStatus HandleViewKey(TView* view, const ui::EventRef& event, int16_t& request) {
    EventInfo info;
    if (!KeyEventToEventRecord(event, info))
        return ui::eventNotHandledErr;
    // The translation may change the event record, so it has to come before the character and key
    // code are read from it.
    view->TranslateKeyEvent(info);
    TCommand* command = info.command ? view->DoCommandKey(info.character, info)
                                     : view->DoKeyCommand(info.character, info.keyCode, info);
    const bool handled = command != nullptr;
    if (command && command != gNoChangesCommand)
        PerformTellingDone(command);
    MergeHandledState(request, handled, info.flag1);
    return handled ? ui::noErr : ui::eventNotHandledErr;
}

// Builds the menu anew for each click: the list is made, filled by SetupContextMenu, which by
// default climbs the superviews, and shown at the click's place on the screen. The list is freed
// with its items whether or not the menu raises a failure.
void ShowContextMenu(TView* view, const ui::EventRef& event, int16_t& request) {
    cg::Point where;
    if (event->Get(ui::kEventParamMouseLocation, ui::typeHIPoint, where) != ui::noErr)
        return;
    const QDPoint global = view->VPointToGlobal(CGPointToVPoint(where));
    TContextMenuItemList* list = gContextMenuMaker ? gContextMenuMaker() : new (std::nothrow) TContextMenuItemList();
    FailNil(list);
    try {
        list->InitContextMenuItemList();
        view->SetupContextMenu(list);
        list->PopUp(global);
    } catch (...) {
        list->FreeAll();
        throw;
    }
    list->FreeAll();
    request = 2;
}

// Sorts an event of the system view by class, then kind, and answers it through the view. The
// object events come before the test for a missing view, because initialize is the very event that
// supplies the view. Parameters the sender reads back, such as part codes and sizes, are set in
// the event.
ui::OSStatus DispatchViewClassEvent(ViewInstance& instance, const ui::EventRef& event, int16_t& request) {
    TView* view = instance.view;
    const uint32_t cls = event->Class(), kind = event->Kind();
    if (cls == ui::kEventClassHIObject) {
        if (kind == ui::kEventHIObjectInitialize) {
            TView* owner = nullptr;
            if (event->Get(kParamOwningView, ui::typeVoidPtr, owner) == ui::noErr && owner) {
                instance.view = owner;
                // This runs inside CreateViewInstance, before AttachHIView has the new system view
                // to store, so the view already knows it while its frame is set. A system view
                // that is already there is kept.
                if (!owner->fHIView)
                    owner->fHIView = instance.systemView;
                ui::HIViewSetFrame(instance.systemView, owner->GetFrameRect());
            }
            return ui::noErr;
        }
        return kind == ui::kEventHIObjectDestruct ? ui::noErr : ui::eventNotHandledErr;
    }
    // Events that reach a system view whose view is gone are dropped.
    if (!view)
        return ui::eventNotHandledErr;
    if (cls == ui::kEventClassKeyboard)
        return HandleViewKey(view, event, request);
    if (cls == kViewDeferredEventClass) {
        if (kind != kViewDeferredContextMenu)
            return ui::eventNotHandledErr;
        ShowContextMenu(view, event, request);
        request = 2;
        return ui::noErr;
    }
    if (cls != ui::kEventClassControl)
        return ui::eventNotHandledErr;
    switch (kind) {
    case ui::kEventControlInitialize: {
        uint32_t features = 0;
        event->Get(ui::kEventParamControlFeatures, ui::typeUInt32, features);
        // Added to the features already in the event, so bits that were set before stay set.
        features |= 0x1420;
        event->Set(ui::kEventParamControlFeatures, ui::typeUInt32, features);
        return ui::noErr;
    }
    case ui::kEventControlDraw: {
        cg::Context* context = nullptr;
        if (event->Get(ui::kEventParamCGContextRef, ui::typeCGContextRef, context) == ui::noErr && context) {
            cg::Shape* shape = nullptr;
            event->Get(ui::kEventParamShape, ui::typeHIShapeRef, shape);
            view->DrawContents(context, shape);
        }
        return ui::noErr;
    }
    case ui::kEventControlHit: return ui::noErr;
    case ui::kEventControlTrack: return HandleViewTrack(view, instance.systemView, event, request);
    case ui::kEventControlSetFocusPart: {
        int16_t part = 0;
        event->Get(ui::kEventParamControlPart, ui::typeControlPartCode, part);
        // Stepping through the focus has two states: a view without focus takes it on its content
        // part, and one that has it answers 0, which lets the focus go on to another view. A
        // request for a particular part is passed back as it came.
        if (part == ui::kControlFocusNextPart || part == ui::kControlFocusPrevPart)
            part = ui::HIViewGetFocusPart(instance.systemView) == 0 ? kViewContentPart : 0;
        event->Set(ui::kEventParamControlPart, ui::typeControlPartCode, part);
        return ui::noErr;
    }
    case ui::kEventControlHitTest: {
        cg::Point where;
        const ui::OSStatus status = event->Get(ui::kEventParamMouseLocation, ui::typeHIPoint, where);
        const CGRect extent = view->GetExtentRect();
        // The far edges are outside.
        const bool inside = where.x >= extent.origin.x && where.y >= extent.origin.y &&
                            where.x < extent.origin.x + extent.size.width &&
                            where.y < extent.origin.y + extent.size.height;
        // An event without a location counts as a miss. With an extent 100 wide from 0, x = 99.5
        // gives the content part and x = 100 gives 0, so two views side by side do not both claim
        // the shared edge.
        const int16_t part = status == ui::noErr && inside ? kViewContentPart : 0;
        event->Set(ui::kEventParamControlPart, ui::typeControlPartCode, part);
        return ui::noErr;
    }
    case ui::kEventControlBoundsChanged: view->BoundsChanged(ui::HIViewGetBounds(instance.systemView)); return ui::noErr;
    case ui::kEventControlTrackingAreaEntered: {
        cg::Point where;
        const ui::OSStatus status = event->Get(ui::kEventParamMouseLocation, ui::typeHIPoint, where);
        uint32_t modifiers = 0;
        event->Get(ui::kEventParamKeyModifiers, ui::typeUInt32, modifiers);
        ui::TrackingAreaRef area = nullptr;
        event->Get(ui::kEventParamTrackingArea, ui::typeTrackingAreaRef, area);
        if (status == ui::noErr)
            view->AdjustCursor(where, modifiers, area);
        return status;
    }
    case ui::kEventControlTrackingAreaExited: ui::SetThemeCursor(ui::kThemeArrowCursor); return ui::noErr;
    case ui::kEventControlDragEnter: {
        ui::DragRef drag = nullptr;
        event->Get(ui::kEventParamDragRef, ui::typeDragRef, drag);
        const bool accept = view->CanAcceptDragRef(drag);
        // Tracking begins only for a drag the view accepts. A refused drag leaves the reply
        // parameter unset, and the view gets no message 10, so it is not highlighted on entry.
        if (accept) {
            event->Set(ui::kEventParamControlWouldAcceptDrop, ui::typeBoolean, accept);
            view->DragTracking(drag, 10);
        }
        return ui::noErr;
    }
    case ui::kEventControlDragWithin:
    case ui::kEventControlDragLeave: {
        ui::DragRef drag = nullptr;
        event->Get(ui::kEventParamDragRef, ui::typeDragRef, drag);
        view->DragTracking(drag, kind == ui::kEventControlDragWithin ? 11 : 12);
        return ui::noErr;
    }
    case ui::kEventControlDragReceive: {
        ui::DragRef drag = nullptr;
        event->Get(ui::kEventParamDragRef, ui::typeDragRef, drag);
        // Message 12 switches the highlight off, as for a drag that leaves, before the drop
        // command can change or close anything.
        view->DragTracking(drag, 12);
        request = 2;
        return view->DragReceive(drag);
    }
    case ui::kEventControlGetSizeConstraints: {
        VPoint minimum, maximum;
        view->GetSizeConstraints(minimum, maximum);
        event->Set(ui::kEventParamMinimumSize, ui::typeHISize, VPointToCGSize(minimum));
        event->Set(ui::kEventParamMaximumSize, ui::typeHISize, VPointToCGSize(maximum));
        return ui::noErr;
    }
    case ui::kEventControlGetOptimalBounds: {
        CGRect bounds;
        view->GetOptimalBounds(bounds);
        event->Set(ui::kEventParamControlOptimalBounds, ui::typeHIRect, bounds);
        return ui::noErr;
    }
    default: return ui::eventNotHandledErr;
    }
}

// Draws and layout questions are no one's act: queued commands wait for
// the next event that is.
bool IsUserInputEvent(const ui::EventRef& event) {
    const uint32_t cls = event->Class(), kind = event->Kind();
    if (cls == ui::kEventClassHIObject)
        return false;
    if (cls != ui::kEventClassControl)
        return true;
    switch (kind) {
    case ui::kEventControlInitialize:
    case ui::kEventControlDraw:
    case ui::kEventControlHitTest:
    case ui::kEventControlBoundsChanged:
    case ui::kEventControlGetSizeConstraints:
    case ui::kEventControlGetOptimalBounds: return false;
    default: return true;
    }
}

// The entry for the events of the system-view class. It keeps failures from passing into the event
// system by turning them into a status, counts the nesting of handlers and, after user input, lets
// the application do its work that follows an event.
ui::OSStatus ViewClassHandler(ui::EventHandlerCallRef, const ui::EventRef& event, void* userData) {
    auto* instance = static_cast<ViewInstance*>(userData);
    if (!IsMainThread() || !instance)
        return ui::eventNotHandledErr;
    if (event->Class() == ui::kEventClassHIObject && event->Kind() == ui::kEventHIObjectDestruct) {
        // The instance ends with its system view. It is deleted before the nesting code below, and
        // nothing after this may touch it.
        gInstances.erase(instance->systemView);
        delete instance;
        return ui::noErr;
    }
    // A failure can come before the count is lowered again, or after it from AfterEvent, so the
    // catch branch hands on this saved depth and does not work it out from the current count.
    const int32_t saved = gHandlerNesting;
    ++gHandlerNesting;
    ui::OSStatus status = ui::eventNotHandledErr;
    try {
        int16_t request = 0;
        status = DispatchViewClassEvent(*instance, event, request);
        --gHandlerNesting;
        // Queued commands run after what the user did, never after a draw or
        // a layout question: a command that closes a window would free the
        // view whose painter is still open.
        if (IsUserInputEvent(event))
            AfterEventOfApplication(request);
    } catch (...) {
        const TMAException failure = CaughtFailure(std::current_exception());
        status = ReportEventFailure(saved, failure.error, failure.message);
    }
    return status;
}

// The handler of a view's extra event types.
ui::OSStatus ViewEventHandler(ui::EventHandlerCallRef callRef, const ui::EventRef& event, void* userData) {
    if (!IsMainThread())
        return 0;
    // Here the user data is the view itself, not an instance that can be emptied, so the view has
    // to be alive for as long as this handler is installed.
    auto* view = static_cast<TView*>(userData);
    const int32_t saved = gHandlerNesting;
    ++gHandlerNesting;
    ui::OSStatus status = ui::eventNotHandledErr;
    try {
        int16_t request = 0;
        status = view->DispatchViewEvent(callRef, event, request);
        --gHandlerNesting;
        AfterEventOfApplication(request);
    } catch (...) {
        const TMAException failure = CaughtFailure(std::current_exception());
        status = ReportEventFailure(saved, failure.error, failure.message);
    }
    return status;
}

// Supplies the help tag under the mouse; false means there is none. The text comes from the view
// or from the nearest superview with a help item, and the hot rectangle is given in screen
// coordinates.
bool ViewHelpContentCallback(ui::HIViewRef systemView, cg::Point globalMouse, std::string& text, cg::Rect& hotRect) {
    if (!gHelpTagsEnabled)
        return false;
    TView* view = ViewOfHIView(systemView);
    if (!view)
        return false;
    // MakeQDPoint takes the vertical coordinate first, so y comes before x.
    const VPoint local = view->GlobalToVPoint(
        MakeQDPoint(static_cast<int16_t>(std::lround(globalMouse.y)), static_cast<int16_t>(std::lround(globalMouse.x))));
    return view->GetHelpTagText(local, text, hotRect) == 0;
}

// Reads two bytes, high byte first, with sign: FF FE gives -2. The help records use negative
// numbers, so the cast to a signed type matters.
int16_t ReadBE16UView(const uint8_t* p) { return static_cast<int16_t>((p[0] << 8) | p[1]); }

} // namespace

void SetContextMenuItemListMaker(ContextMenuItemListMaker maker) { gContextMenuMaker = maker; }

ui::OSStatus HandleViewKeyEvent(TView* view, const ui::EventRef& event, int16_t& request) {
    return HandleViewKey(view, event, request);
}

// ------------------------------------------------------------ system-view class

void RegisterViewClass() {
    gViewClassRegistered = true;
    SetHICommandSender(&SendHICommandToUserFocus);
}

// Sends a command to the view with the keyboard focus, in the active window or else in the front
// one. Without a window or a focus it goes to the application, and the status returned is that of
// whichever was asked.
ui::OSStatus SendHICommandToUserFocus(const ui::HICommand& command) {
    ui::WindowRef window = ui::ActiveWindow();
    if (!window)
        window = ui::FrontWindow();
    ui::HIViewRef focus = window ? ui::GetKeyboardFocus(window) : nullptr;
    if (!focus)
        return SendHICommandToApplication(command);
    // The focused view only: the application would take the system command
    // for the menu command that sent it, and send it again.
    ui::EventRef event = ui::NewEvent(ui::kEventClassCommand, ui::kEventCommandProcess);
    event->Set(ui::kEventParamDirectObject, ui::typeHICommand, command);
    return ui::SendEventToEventTargetWithoutPropagation(event, ui::HIViewGetEventTarget(focus));
}

// Makes the system view, its instance and its handler, and then sends the initialize event that
// ties them to the view. Each failure undoes what was made before it and leaves systemView unset;
// once the handler is installed, the destruct event is what deletes the instance.
ui::OSStatus CreateViewInstance(TView* view, ui::HIViewRef& systemView) {
    ui::HIViewRef created = ui::CreateSystemView();
    if (!created)
        return -108;
    auto* instance = new (std::nothrow) ViewInstance{created, nullptr};
    if (!instance) {
        ui::ReleaseSystemView(created);
        return -108;
    }
    ui::EventHandlerRef handler = nullptr;
    const ui::OSStatus installed = ui::InstallEventHandler(ui::HIViewGetEventTarget(created), &ViewClassHandler,
                                                           kViewClassEvents, instance, &handler);
    if (installed != ui::noErr) {
        delete instance;
        ui::ReleaseSystemView(created);
        return installed;
    }
    gInstances[created] = instance;
    // The reference stays null until the caller sets it: CreateCustomHIView does so after this
    // returns, and ConfigureHIView repeats it. ViewOfHIView therefore finds no view while the
    // system view is still being set up.
    ui::SetControlReference(created, nullptr);
    ui::EventRef initialise = ui::NewEvent(ui::kEventClassHIObject, ui::kEventHIObjectInitialize);
    initialise->Set(kParamOwningView, ui::typeVoidPtr, view);
    ui::SendEventToEventTargetWithoutPropagation(initialise, ui::HIViewGetEventTarget(created));
    systemView = created;
    return ui::noErr;
}

TView* ViewOfHIView(ui::HIViewRef systemView) { return static_cast<TView*>(ui::GetControlReference(systemView)); }

// ------------------------------------------------------------ TView

TView::TView(const TView& other) : TEvtHandler(other) {
    // The colour is duplicated, since each view owns its own. The system view, the subviews and
    // the other members named in InitViewEx are not taken over from the other view here.
    if (other.fBackgroundColor)
        fBackgroundColor = std::make_unique<cg::Color>(*other.fBackgroundColor);
}

void TView::InitView(TEvtHandler* document, TView* superview, VPoint location, VPoint size, int16_t hDeterminer,
                     int16_t vDeterminer) {
    InitViewEx(document, superview, location, size, hDeterminer, vDeterminer, true, true, kNoIdentifier);
}

// Sets each field and then joins the view to its superview and its document. The system view is
// not made here; AttachHIView does that later. The fields come first because a failure while
// joining calls Free, which reads nearly all of them.
void TView::InitViewEx(TEvtHandler* document, TView* superview, VPoint location, VPoint size, int16_t hDeterminer,
                       int16_t vDeterminer, bool shown, bool enabled, uint32_t identifier) {
    fTrackingArea = nullptr;
    fEventHandler = nullptr;
    fSuperView = superview;
    fSubViews = nullptr;
    fHIView = nullptr;
    fScrollContent = false;
    fDragHilite = false;
    fScrollBarGuard = false;
    fDocument = document;
    fLocation = location;
    int32_t* components[2] = {&size.v, &size.h};
    for (int direction = 0; direction < 2; ++direction) {
        // A negative size means that the view keeps its distance from the superview's far edge. A
        // width of -80 sets fStickToFarEdge[1] and becomes 80; SuperViewResized then moves the
        // view by whatever the superview gains in width.
        fStickToFarEdge[direction] = *components[direction] < 0;
        // The most negative size has no positive twin: the largest stands in.
        if (*components[direction] < 0)
            *components[direction] = *components[direction] == INT32_MIN ? INT32_MAX : -*components[direction];
    }
    fSize = size;
    // The parameters name the horizontal determiner first, but index 0 is the vertical one here as
    // elsewhere.
    fSizeDeterminer[0] = vDeterminer;
    fSizeDeterminer[1] = hDeterminer;
    fHLState = kHiliteInitial;
    fIdentifier = identifier;
    fShown = shown;
    fMirrorEnabledState = false;
    fViewEnabled = enabled;
    fDrawingEnabled = true;
    fPrintHandler = nullptr;
    fHelpList = -1;
    fHelpItem = 0;
    fBackgroundColor.reset();
    fReserved = 0;
    InitEvtHandler(superview);
    try {
        if (superview)
            superview->AddSubView(this);
        if (auto* listing = dynamic_cast<ViewDocument*>(document))
            listing->AddView(this);
    } catch (...) {
        // Free takes the view out of the superview again if it got that far, and the failure then
        // goes on to the caller. The view must not be used after that.
        Free();
        throw;
    }
}

// Reads one view record at position, moves position to the record after it and initialises the
// view. Numbers are stored high byte first: the identifier at 4, the location at 8 and the size at
// 16, both vertical first, the flags at 24 and the length of a trailing text at 30. A record that
// is cut short raises -192 before the view is touched.
void TView::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                             int32_t& position) {
    constexpr int32_t kFixedPart = 30;
    // The fixed part and the length byte at its end must be there before anything is read, so at
    // least 31 bytes are needed.
    if (!record || position < 0 || length - position < kFixedPart + 1)
        Failure(-192, 0);
    const uint8_t* p = record + position;
    auto be32 = [p](int at) {
        return static_cast<int32_t>((static_cast<uint32_t>(p[at]) << 24) | (static_cast<uint32_t>(p[at + 1]) << 16) |
                                    (static_cast<uint32_t>(p[at + 2]) << 8) | p[at + 3]);
    };
    const uint32_t identifier = static_cast<uint32_t>(be32(4));
    const VPoint location{be32(8), be32(12)};
    const VPoint size{be32(16), be32(20)};
    const uint8_t flags = p[24];
    const bool enabled = flags & 0x80, shown = flags & 0x40;
    // The low three bits are the vertical determiner and the next three the horizontal one. Flags
    // of 0xD1 give enabled, shown, vertical 1 and horizontal 2.
    const int16_t vDeterminer = flags & 0x07, hDeterminer = (flags >> 3) & 0x07;
    const int32_t textLength = p[kFixedPart];
    int32_t advance = kFixedPart + 1 + textLength;
    // Records start at even distances from each other: a text of 4 bytes makes 35, rounded up to
    // 36, while one of 5 makes 36 and needs no padding.
    advance += advance & 1;
    if (length - position < kFixedPart + 1 + textLength)
        Failure(-192, 0);
    // Advanced before the view is initialised, so position is past the record even if that fails.
    // The limit allows for a last record whose padding byte is not there.
    position = std::min(length, position + advance);
    InitViewEx(document, superview, location, size, hDeterminer, vDeterminer, shown, enabled, identifier);
}

// Takes the view out of everything that still points to it, and the order matters. The system view
// is cut loose first, the subviews go while this view is whole, the window is asked while the
// superview can still be reached, and the system view is released after RemoveSubView has detached
// it.
void TView::Free() {
    // The system view may outlive the view (a window holds its content
    // view, an event may still be queued for it): it must not lead back here.
    if (fHIView) {
        ui::SetControlReference(fHIView, nullptr);
        if (auto it = gInstances.find(fHIView); it != gInstances.end() && it->second->view == this)
            it->second->view = nullptr;
    }
    // Each subview takes itself off the list in its own Free, through RemoveSubView, which is what
    // ends the loop. The removal of the last one also frees the list and clears fSubViews, hence
    // the test of the pointer on every round.
    while (fSubViews && fSubViews->fCount > 0) {
        TView* last = AsView(fSubViews->Last());
        last->Free();
    }
    if (fEventHandler) {
        ui::RemoveEventHandler(fEventHandler);
        fEventHandler = nullptr;
    }
    // GetWindow climbs the superviews, so this has to come before the view leaves its superview.
    if (TView* window = GetWindow(); window && window != this)
        if (auto* holder = dynamic_cast<TargetViewHolder*>(window); holder && holder->GetTargetView() == this)
            holder->SetTargetView(nullptr, false);
    // The target falls back to the application, not to the superview. As this is done before
    // RemoveSubView, the similar step there finds nothing left to do.
    if (gTarget == this) {
        if (TApplication* app = TheApplication())
            app->SetTarget(app);
        else
            SetTargetHandler(gApplication);
    }
    if (fSuperView)
        fSuperView->RemoveSubView(this);
    FreeIfPresent(fPrintHandler);
    fPrintHandler = nullptr;
    if (auto* listing = dynamic_cast<ViewDocument*>(fDocument))
        listing->RemoveView(this);
    // The last command is kept after it is done and may still refer to this view, so it is told to
    // drop the reference.
    if (gApplication)
        if (TCommand* last = gApplication->GetLastCommand())
            last->ForgetObject(this);
    if (fHIView) {
        ui::ReleaseSystemView(fHIView);
        fHIView = nullptr;
    }
    fBackgroundColor.reset();
    TEvtHandler::Free();
}

void TView::UpdateIdleTimer() {
    // In mode 2 the timer runs only while the view is active. It is stopped first and then started
    // afresh, so a call on an active view restarts it.
    if (fIdleMode == 2) {
        StopIdleTimer();
        if (fHLState == kHiliteActive)
            StartIdleTimer();
        return;
    }
    TEvtHandler::UpdateIdleTimer();
}

TCommand* TView::DoKeyCommand(int16_t character, int16_t keyCode, EventInfo& event) {
    // Character 9 is Tab: it moves the target forwards, or backwards with Shift. The returned
    // gNoChangesCommand marks the key as used although there is no command to perform.
    if (character == 9) {
        SelectNextTarget(event.shift);
        return gNoChangesCommand;
    }
    return TEvtHandler::DoKeyCommand(character, keyCode, event);
}

// Commands 176 to 195 and 201 to 250 go to the print handler when the view has one. Numbers
// between the ranges, such as 198, go up the handler chain even then.
TCommand* TView::DoMenuCommand(int16_t command) {
    if (fPrintHandler && ((command >= 176 && command <= 195) || (command >= 201 && command <= 250)))
        return fPrintHandler->DoMenuCommand(command);
    return TEvtHandler::DoMenuCommand(command);
}

void TView::DoSetupMenus() {
    TEvtHandler::DoSetupMenus();
    if (fPrintHandler)
        fPrintHandler->DoSetupMenus();
}

// Climbs to the topmost view first, so each superview on the way can act on the event; only a view
// without a superview passes it to the general handler.
void TView::DoEvent(TMAObject* source, int16_t eventNumber) {
    if (fSuperView)
        fSuperView->DoEvent(source, eventNumber);
    else
        TEvtHandler::DoEvent(source, eventNumber);
}

void TView::BeginTarget() {
    TEvtHandler::BeginTarget();
    SetKeyboardFocus(true);
    DoEvent(this, kEventBecameTarget);
}

// The focus is given up before the superviews hear of it. SetKeyboardFocus does nothing if another
// view has the focus by now.
void TView::EndTarget() {
    TEvtHandler::EndTarget();
    SetKeyboardFocus(false);
    DoEvent(this, kEventStoppedTarget);
}

void TView::SelectNextTarget(bool backwards) {
    if (fSuperView)
        fSuperView->SelectNextTarget(backwards);
}

// ------------------------------------------------------------ geometry

CGRect TView::GetFrameRect() { return VPointsToCGRect(fLocation, fSize); }
CGRect TView::GetExtentRect() { return VPointsToCGRect(VPoint{}, fSize); }
// With a system view these are its own bounds, whose origin moves when the content scrolls. The
// extent, used otherwise, starts at 0, 0 at all times.
CGRect TView::GetBoundsRect() { return fHIView ? ui::HIViewGetBounds(fHIView) : GetExtentRect(); }
ui::HIViewRef TView::GetHIView() { return fHIView; }

namespace {
CGRect IntersectCGRects(const CGRect& a, const CGRect& b) {
    const float left = std::max(a.origin.x, b.origin.x), top = std::max(a.origin.y, b.origin.y);
    const float right = std::min(a.origin.x + a.size.width, b.origin.x + b.size.width);
    const float bottom = std::min(a.origin.y + a.size.height, b.origin.y + b.size.height);
    // Rectangles that only touch count as apart, and the answer is then an empty rectangle at 0,
    // 0, not one of negative size.
    if (right <= left || bottom <= top)
        return CGRect{};
    return CGRect{{left, top}, {right - left, bottom - top}};
}
} // namespace

void TView::IntersectWithBounds(CGRect& rect) { rect = IntersectCGRects(rect, GetBoundsRect()); }

// Carries a rectangle up to the topmost view and cuts it to the bounds of each view it passes, so
// what is left is the visible part. On return view is the topmost view, whose coordinates the
// rectangle is now in. When view is this one at the start, the first cut is made by its superview
// and not by itself.
void TView::ConvertRectFrom(CGRect& rect, TView*& view) {
    if (view != this) {
        rect.origin = ConvertPointFrom(rect.origin, view);
        IntersectWithBounds(rect);
        view = this;
    }
    while (view->fSuperView) {
        TView* super = view->fSuperView;
        rect.origin = view->ConvertPointTo(rect.origin, super);
        super->IntersectWithBounds(rect);
        view = super;
    }
}

ui::HIViewRef TView::NewHIView() { return CreateCustomHIView(); }

ui::HIViewRef TView::CreateCustomHIView() {
    ui::HIViewRef created = nullptr;
    // The view is already known to the instance when this returns, but ViewOfHIView works through
    // the control reference, which is set here.
    FailOSErr(CreateViewInstance(this, created));
    ui::SetControlReference(created, this);
    return created;
}

// Makes the system view and hangs it into the superview's, if that exists already; if not,
// AddSubView links two system views only when both are there. fHIView is set before the
// configuration, which works on it and installs handlers on its target.
void TView::AttachHIView() {
    ui::HIViewRef parent = fSuperView ? fSuperView->fHIView : nullptr;
    ui::HIViewRef created = NewHIView();
    fHIView = created;
    if (created && parent)
        FailOSErr(ui::HIViewAddSubview(parent, created));
    if (!fHIView)
        Failure(-108, 0);
    ConfigureHIView();
    // A view made inside a scroller becomes its content once it can answer.
    // The scroller asked is the one around the view: a scroller answers
    // itself to GetScroller, and as its own content it would never get a
    // frame of its own.
    if (TScroller* scroller = TView::GetScroller(true))
        AttachScrollView(scroller);
}

void TView::ConfigureHIView() {
    // Set for whatever NewHIView returned, so that the way back to the view does not depend on how
    // the system view was made.
    ui::SetControlReference(fHIView, this);
    ui::SetControlID(fHIView, fIdentifier, 0);
    FailOSErr(ui::HIViewSetVisible(fHIView, fShown));
    // The system view follows the enabled state only when fMirrorEnabledState is set, which
    // InitViewEx clears; otherwise the state is kept in fViewEnabled alone.
    if (fMirrorEnabledState)
        FailOSErr(ui::HIViewSetEnabled(fHIView, fViewEnabled));
    if (HasHelpTag())
        ui::HIViewSetHelpContentCallback(fHIView, &ViewHelpContentCallback);
    FailOSErr(InstallViewEventHandlers());
}

ui::OSStatus TView::InstallViewEventHandlers() { return 0; }

ui::OSStatus TView::InstallEventHandler(ui::EventTargetRef target, int32_t count, const ui::EventTypeSpec* list,
                                        ui::EventHandlerRef* handler) {
    // Answers -50 for a missing target, an empty list or no list, before the count is turned into
    // an unsigned length.
    if (!target || count <= 0 || !list)
        return -50;
    return ui::InstallEventHandler(target, &ViewEventHandler, std::span(list, static_cast<size_t>(count)), this,
                                   handler);
}

ui::OSStatus TView::AddEventTypes(ui::EventTargetRef target, int32_t count, const ui::EventTypeSpec* list) {
    if (!target || count <= 0 || !list)
        return -50;
    // Our event core installs per list: a second list is one more handler
    // with the same procedure.
    ui::EventHandlerRef handler = nullptr;
    const ui::OSStatus status = InstallEventHandler(target, count, list, &handler);
    if (status == ui::noErr && !fEventHandler)
        fEventHandler = handler;
    return status;
}

ui::OSStatus TView::DispatchViewEvent(ui::EventHandlerCallRef callRef, const ui::EventRef& event,
                                      int16_t& afterEventRequest) {
    return HandleViewEvent(event->Class(), event->Kind(), afterEventRequest, event, callRef);
}

// Answers the scroll view's questions, and only while this view is scroll content directly inside
// a scroller. GetInfo reports sizes and origin, ScrollTo moves the content; other events are
// passed on as not handled.
ui::OSStatus TView::HandleViewEvent(uint32_t eventClass, uint32_t kind, int16_t&, const ui::EventRef& event,
                                    ui::EventHandlerCallRef) {
    if (eventClass != ui::kEventClassScrollable || !fScrollContent || !fHIView)
        return ui::eventNotHandledErr;
    TScroller* scroller = GetScroller(true);
    if (!scroller)
        return ui::eventNotHandledErr;
    if (kind == ui::kEventScrollableGetInfo) {
        scroller->SetScrollLimits(fSize, false);
        const CGSize image = VPointToCGSize(fSize);
        event->Set(ui::kEventParamImageSize, ui::typeHISize, image);
        const CGSize viewSize = VPointToCGSize(scroller->fSize);
        event->Set(ui::kEventParamViewSize, ui::typeHISize, viewSize);
        // A size has its width first, while fScrollUnit has the vertical step at index 0, hence
        // the reversed indices.
        const CGSize line{static_cast<float>(scroller->fScrollUnit[1]), static_cast<float>(scroller->fScrollUnit[0])};
        event->Set(ui::kEventParamLineSize, ui::typeHISize, line);
        bool changed = false;
        CGPoint origin{};
        // The scroller may name a new origin. It is pinned to the content before it is reported,
        // so the scroll view hears the same origin that the system view is then given.
        scroller->GetScrollOrigin(this, changed, origin);
        if (changed)
            origin = CGPoint{ScrollerFrameRect(1, origin.x), ScrollerFrameRect(0, origin.y)};
        event->Set(ui::kEventParamScrollOrigin, ui::typeHIPoint, origin);
        if (changed) {
            // Read before the origin changes: the distance passed to ScrolledTo is new minus old.
            const CGPoint old = ui::HIViewGetBounds(fHIView).origin;
            FailOSErr(ui::HIViewSetBoundsOrigin(fHIView, origin.x, origin.y));
            scroller->ScrolledTo(this, origin, CGPoint{origin.x - old.x, origin.y - old.y});
            InvalidateTree();
        }
        // With both bars wanted, neither hides while the content overflows
        // both ways (one hiding would make the other's room wrong).
        if (scroller->fBarWanted[0] && scroller->fBarWanted[1] && !fScrollBarGuard) {
            // Changing the hiding can make the scroll view ask for its information again, which
            // would lead back to this place; the guard ends that.
            fScrollBarGuard = true;
            // For content of 500 by 800 in a view of 300 by 300 both bars stay. If the content
            // were only 250 wide, hiding would be allowed again.
            const bool overflowsBoth = image.width > viewSize.width && image.height > viewSize.height;
            ui::HIScrollViewSetScrollBarAutoHide(scroller->fHIView, !overflowsBoth);
            fScrollBarGuard = false;
        }
        return ui::noErr;
    }
    if (kind == ui::kEventScrollableScrollTo) {
        CGPoint origin{};
        const CGPoint old = ui::HIViewGetBounds(fHIView).origin;
        bool moved = false;
        if (event->Get(ui::kEventParamScrollOrigin, ui::typeHIPoint, origin) == ui::noErr) {
            const CGPoint asked = origin;
            // The position asked for may lie beyond the end, so it is pinned first. If that
            // changed it, the scroll view is asked to read the information again below.
            origin = CGPoint{ScrollerFrameRect(1, origin.x), ScrollerFrameRect(0, origin.y)};
            moved = origin.x != asked.x || origin.y != asked.y;
            FailOSErr(ui::HIViewSetBoundsOrigin(fHIView, origin.x, origin.y));
        } else {
            // Without an origin in the event nothing moves: the distance reported is 0, and the
            // view is still redrawn.
            origin = old;
        }
        scroller->ScrolledTo(this, origin, CGPoint{origin.x - old.x, origin.y - old.y});
        InvalidateTree();
        // The bars show where the content came to rest, not where they were
        // dragged to.
        if (moved)
            scroller->ScrollInfoChanged();
        return ui::noErr;
    }
    return ui::eventNotHandledErr;
}

// Pins one coordinate of the scroll origin to the range from 0 to content minus frame; axis 0 is
// vertical. With content 500 and frame 200, 450 becomes 300 and -20 becomes 0. Content smaller
// than the frame gives a negative end, and the outer maximum then yields 0, as it does without a
// scroller.
float TView::ScrollerFrameRect(int16_t axis, float coordinate) {
    TScroller* scroller = GetScroller(true);
    const float content = static_cast<float>(axis == 0 ? fSize.v : fSize.h);
    const float frame = scroller ? static_cast<float>(axis == 0 ? scroller->fSize.v : scroller->fSize.h) : content;
    return std::max(0.0f, std::min(coordinate, content - frame));
}

VRect TView::GetShapeBounds(const cg::Shape* shape) {
    return CGRectToVRect(shape ? shape->Bounds() : GetBoundsRect());
}

// The point comes back unchanged when either view has no system view, so a result from before
// attachment is still in this view's own coordinates.
CGPoint TView::ConvertPointTo(CGPoint point, TView* view) {
    if (!view || view == this || !fHIView || !view->fHIView)
        return point;
    ui::HIViewConvertPoint(point, fHIView, view->fHIView);
    return point;
}

CGPoint TView::ConvertPointFrom(CGPoint point, TView* view) {
    if (!view || view == this || !fHIView || !view->fHIView)
        return point;
    ui::HIViewConvertPoint(point, view->fHIView, fHIView);
    return point;
}

CGPoint TView::ConvertPointFromSuperView(CGPoint point) { return fSuperView ? ConvertPointFrom(point, fSuperView) : point; }
VPoint TView::VPointFromSuperView(VPoint point) {
    return CGPointToVPoint(ConvertPointFromSuperView(VPointToCGPoint(point)));
}
CGPoint TView::ConvertPointToSuperView(CGPoint point) { return fSuperView ? ConvertPointTo(point, fSuperView) : point; }
VPoint TView::VPointToSuperView(VPoint point) { return CGPointToVPoint(ConvertPointToSuperView(VPointToCGPoint(point))); }
CGPoint TView::ConvertPointFromWindow(CGPoint point) {
    TView* window = GetWindow();
    return window ? ConvertPointFrom(point, window) : point;
}
VPoint TView::VPointFromWindow(VPoint point) { return CGPointToVPoint(ConvertPointFromWindow(VPointToCGPoint(point))); }
CGPoint TView::ConvertPointToWindow(CGPoint point) {
    TView* window = GetWindow();
    return window ? ConvertPointTo(point, window) : point;
}
VPoint TView::VPointToWindow(VPoint point) { return CGPointToVPoint(ConvertPointToWindow(VPointToCGPoint(point))); }
VPoint TView::VPointToView(VPoint point, TView* view) {
    return CGPointToVPoint(ConvertPointTo(VPointToCGPoint(point), view));
}
VPoint TView::WindowQDPointToVPoint(QDPoint point) { return VPointFromWindow(QDPointToVPoint(point)); }
QDPoint TView::VPointToWindowQDPoint(VPoint point) { return VPointToQDPoint(VPointToWindow(point)); }

// Goes from the screen to the window and from there to the view. Without a window that has a
// system view, the numbers are taken as they are.
VPoint TView::GlobalToVPoint(QDPoint point) {
    TView* window = GetWindow();
    if (!window || !window->fHIView)
        return QDPointToVPoint(point);
    const CGPoint inWindow = ui::HIViewPointFromScreen(window->fHIView, QDPointToCGPoint(point));
    return CGPointToVPoint(ConvertPointFromWindow(inWindow));
}

QDPoint TView::VPointToGlobal(VPoint point) {
    TView* window = GetWindow();
    if (!window || !window->fHIView)
        return VPointToQDPoint(point);
    const CGPoint inWindow = ConvertPointToWindow(VPointToCGPoint(point));
    return CGPointToQDPoint(ui::HIViewPointToScreen(window->fHIView, inWindow));
}

void TView::GetGlobalVisibleBounds(QDPoint& topLeft, QDPoint& bottomRight) {
    VRect extent;
    GetExtent(extent);
    VRectToGlobal(extent, topLeft, bottomRight);
}

// Gives the corners, on the screen, of the part of the rectangle that the superviews leave
// visible.
void TView::VRectToGlobal(const VRect& rect, QDPoint& topLeft, QDPoint& bottomRight) {
    CGRect visible = VRectToCGRect(rect);
    TView* in = this;
    ConvertRectFrom(visible, in);
    const VRect r = CGRectToVRect(visible);
    // The rectangle is now in the coordinates of the topmost view, so that view has to do the
    // conversion, not this one.
    topLeft = in->VPointToGlobal(VPoint{r.top, r.left});
    bottomRight = in->VPointToGlobal(VPoint{r.bottom, r.right});
}

// ------------------------------------------------------------ the tree

void TView::EachSubView(ViewProc proc, void* data) {
    if (!fSubViews)
        return;
    // List positions count from 1. The procedure should not take subviews out: those behind would
    // move down and one be skipped, and the last removal frees the list this loop reads.
    for (int32_t i = 1; i <= static_cast<int32_t>(fSubViews->fCount); ++i)
        proc(AsView(fSubViews->At(i)), data);
}

TView* TView::FirstSubViewThat(ViewTest test, void* data) {
    if (!fSubViews)
        return nullptr;
    for (int32_t i = 1; i <= static_cast<int32_t>(fSubViews->fCount); ++i)
        if (TView* v = AsView(fSubViews->At(i)); test(v, data))
            return v;
    return nullptr;
}

TView* TView::LastSubViewThat(ViewTest test, void* data) {
    if (!fSubViews)
        return nullptr;
    // The list runs from back to front, so this finds the frontmost match, whereas
    // FirstSubViewThat finds the one furthest back.
    for (int32_t i = static_cast<int32_t>(fSubViews->fCount); i >= 1; --i)
        if (TView* v = AsView(fSubViews->At(i)); test(v, data))
            return v;
    return nullptr;
}

// Puts the view in front of the other subviews, in the list and among the system views alike. The
// list is made with the first subview and freed with the last, so a null fSubViews means that
// there are none.
void TView::AddSubView(TView* view) {
    if (!view)
        return;
    if (!fSubViews) {
        fSubViews = new (std::nothrow) TList();
        FailNil(fSubViews);
        fSubViews->InitList();
        if (fHIView)
            ui::HIViewSetSubviewsSupported(fHIView);
    }
    fSubViews->InsertLast(view);
    view->fSuperView = this;
    // A next handler that is already set is kept; only a view without one passes its events to
    // this superview.
    if (!view->fNextHandler)
        view->fNextHandler = this;
    if (fHIView && view->fHIView) {
        FailOSErr(ui::HIViewAddSubview(fHIView, view->fHIView));
        ui::HIViewSetZOrderTop(view->fHIView, true);
    }
}

// Undoes AddSubView without freeing the view. The view keeps its own subviews and its system view,
// so it can be added somewhere else.
void TView::RemoveSubView(TView* view) {
    if (!view || !fSubViews)
        return;
    fSubViews->Delete(view);
    if (fSubViews->fCount == 0) {
        fSubViews->Free();
        fSubViews = nullptr;
    }
    if (view->fHIView && ui::HIViewGetSuperview(view->fHIView))
        FailOSErr(ui::HIViewRemoveFromSuperview(view->fHIView));
    // Only a link made to this view is cut; a next handler chosen otherwise stays.
    if (view->fNextHandler == this)
        view->fNextHandler = nullptr;
    view->fSuperView = nullptr;
    // The window's target may be the removed view or anything inside it. ContainsView can still
    // tell, because the removed branch keeps its inner superview links.
    if (TView* window = GetWindow())
        if (auto* holder = dynamic_cast<TargetViewHolder*>(window))
            if (TView* target = holder->GetTargetView(); target && target != window && view->ContainsView(target))
                holder->SetTargetView(nullptr, false);
    // Only the removed view itself is tested here, not its subviews, and the target passes to this
    // superview.
    if (gTarget && gTarget == view) {
        if (TApplication* app = TheApplication())
            app->SetTarget(this);
        else
            SetTargetHandler(this);
    }
}

void TView::SendSubViewToBack(TView* view) {
    if (!view || !fSubViews)
        return;
    // Works on the list directly and not through RemoveSubView, which would also drop the target,
    // detach the system view and free a list that became empty for a moment.
    fSubViews->Delete(view);
    fSubViews->InsertFirst(view);
    if (view->fHIView)
        ui::HIViewSetZOrderTop(view->fHIView, false);
    view->Invalidate();
}

void TView::BringSubViewToFront(TView* view) {
    if (!view || !fSubViews)
        return;
    fSubViews->Delete(view);
    fSubViews->InsertLast(view);
    if (view->fHIView)
        ui::HIViewSetZOrderTop(view->fHIView, true);
    view->Invalidate();
}

int32_t TView::CountSubViews() { return fSubViews ? static_cast<int32_t>(fSubViews->fCount) : 0; }

// Searches this view first and then each branch in depth, from back to front. If several views
// share the identifier, the first in that order is the answer.
TView* TView::FindSubView(uint32_t identifier) {
    if (fIdentifier == identifier)
        return this;
    if (!fSubViews)
        return nullptr;
    for (int32_t i = 1; i <= static_cast<int32_t>(fSubViews->fCount); ++i)
        if (TView* found = AsView(fSubViews->At(i))->FindSubView(identifier))
            return found;
    return nullptr;
}

// A view contains itself, and null is contained in nothing. The search climbs from the given view,
// so it takes as many steps as that view is deep.
bool TView::ContainsView(TView* view) {
    for (TView* v = view; v; v = v->fSuperView)
        if (v == this)
            return true;
    return false;
}

bool TView::IsDescendantOf(TView* view) {
    for (TView* v = this; v; v = v->fSuperView)
        if (v == view)
            return true;
    return false;
}

void TView::Activate(bool active) {
    const uint8_t state = active ? kHiliteActive : kHiliteInactive;
    if (state != fHLState) {
        fHLState = state;
        // The timer of mode 2 is switched only on a real change of state, so repeated activation
        // does not restart it. The redraw below happens in either case.
        if (fIdleMode == 2) {
            if (active)
                StartIdleTimer();
            else
                StopIdleTimer();
        }
    }
    Invalidate();
}

void TView::ActivateTree(bool active) {
    Activate(active);
    EachSubView([](TView* v, void* data) { v->ActivateTree(*static_cast<bool*>(data)); }, &active);
}

void TView::Opening() {
    EachSubView([](TView* v, void*) { v->Opening(); }, nullptr);
}

void TView::Closing() {
    // A finished command that can still be undone may refer to this view, so it is committed while
    // the view and its subviews are still there.
    if (gApplication)
        if (TCommand* last = gApplication->GetLastCommand(); last && last->ReferencesObject(this))
            gApplication->CommitLastCommand();
    EachSubView([](TView* v, void*) { v->Closing(); }, nullptr);
}

// A view inside a scroller answers the scroll view's questions about its
// size and origin; the handler stays installed but answers only while the
// view is scroll content.
void TView::AttachScrollView(TScroller* scroller) {
    if (!scroller) {
        fScrollContent = false;
        return;
    }
    if (!fHIView)
        return;
    static const ui::EventTypeSpec scrollable[] = {{ui::kEventClassScrollable, ui::kEventScrollableGetInfo},
                                                   {ui::kEventClassScrollable, ui::kEventScrollableScrollTo}};
    // The handler is installed when the view becomes scroll content. The flag is set after that
    // and before ScrollInfoChanged, since HandleViewEvent refuses the scroll view's questions
    // without it.
    if (!fScrollContent)
        FailOSErr(AddEventTypes(ui::HIViewGetEventTarget(fHIView), 2, scrollable));
    fScrollContent = true;
    scroller->ScrollInfoChanged();
}

void TView::NotifySubViewTree(int32_t value, bool flag1, bool flag2) {
    struct Args {
        int32_t value;
        bool a, b;
    } args{value, flag1, flag2};
    EachSubView(
        [](TView* v, void* data) {
            auto* a = static_cast<Args*>(data);
            v->NotifySubViewTree(a->value, a->a, a->b);
        },
        &args);
}

void TView::AdjustSizeTree() {
    AdjustSize();
    Invalidate();
    EachSubView([](TView* v, void*) { v->AdjustSizeTree(); }, nullptr);
}

// Works out the size again and applies it. An unchanged size still sends the question down to the
// subviews; a changed one reaches them through Resize, which calls SuperViewResized on each.
void TView::AdjustSize() {
    VPoint size = fSize;
    ComputeSize(size);
    if (size == fSize) {
        EachSubView([](TView* v, void*) { v->AdjustSize(); }, nullptr);
        return;
    }
    Resize(size.h, size.v, true);
    PrintExtentChanged();
    // The scroll view asks its content for its size only when told: a list
    // grown by rows of its own gets its bar only so. It is told once the
    // content's resize is through, as the answer may resize the content
    // again (a bar that shows takes its room).
    if (fScrollContent)
        if (TScroller* scroller = GetScroller(true))
            scroller->ScrollInfoChanged();
}

void TView::GetContentSize(VPoint& size) { size = fSize; }

// Sets each direction by its own determiner. The parameter works both ways: what the caller put in
// stays for kSizeFixed, while kSizeAsIs returns to the current size. For a width of 100 proposed
// as 120, the first gives 120 and the second 100.
void TView::ComputeSize(VPoint& size) {
    VPoint content;
    GetContentSize(content);
    // The page starts out as the content size, so a missing or silent print handler leaves a
    // usable value.
    VPoint page = content;
    if (fPrintHandler)
        GetPageSize(page);
    int32_t* out[2] = {&size.v, &size.h};
    const int32_t contentOf[2] = {content.v, content.h};
    const int32_t pageOf[2] = {page.v, page.h};
    // Without a superview the content stands in, so kSizeSuperView still has a size to give.
    const int32_t superOf[2] = {fSuperView ? fSuperView->fSize.v : content.v, fSuperView ? fSuperView->fSize.h : content.h};
    const int32_t currentOf[2] = {fSize.v, fSize.h};
    for (int d = 0; d < 2; ++d) {
        switch (fSizeDeterminer[d]) {
        case kSizeSuperView: *out[d] = superOf[d]; break;
        case kSizeFixed: break;
        case kSizePage: *out[d] = fPrintHandler ? pageOf[d] : contentOf[d]; break;
        // Whole pages that hold the content, up to a length of 30000; without a print handler
        // there are no pages and the content size is used.
        case kSizeFillPages:
            *out[d] = fPrintHandler ? std::min(CeilToMultiple(contentOf[d], static_cast<int16_t>(pageOf[d])), 30000)
                                    : contentOf[d];
            break;
        case kSizeAsIs: *out[d] = currentOf[d]; break;
        default: *out[d] = contentOf[d]; break;
        }
    }
}

// Stores the size, moves the system view along, tells the superview, marks the changed edges and
// then tells the subviews. An equal size returns at once, which also stops superview and subview
// from resizing each other without end.
void TView::Resize(int32_t width, int32_t height, bool invalidate) {
    if (width == fSize.h && height == fSize.v)
        return;
    VRect oldFrame;
    if (invalidate)
        GetFrame(oldFrame);
    // A VPoint has its vertical part first, unlike the parameters of this method.
    const VPoint delta{height - fSize.v, width - fSize.h};
    fSize = VPoint{height, width};
    SyncHIViewFrame();
    if (fSuperView)
        fSuperView->SubViewResized(this, delta);
    if (invalidate && fSuperView) {
        VRect newFrame;
        GetFrame(newFrame);
        // Only the strip between the old and the new edge is redrawn, in the superview's
        // coordinates. A view at left 10, top 10 and 50 high that grows from 100 to 140 wide marks
        // top 10, left 110, bottom 60, right 150. Taking the smaller and larger edges makes it
        // work for shrinking too.
        if (newFrame.right != oldFrame.right)
            fSuperView->InvalidateRect(VRect{std::min(oldFrame.top, newFrame.top),
                                             std::min(oldFrame.right, newFrame.right),
                                             std::max(oldFrame.bottom, newFrame.bottom),
                                             std::max(oldFrame.right, newFrame.right)});
        if (newFrame.bottom != oldFrame.bottom)
            fSuperView->InvalidateRect(VRect{std::min(oldFrame.bottom, newFrame.bottom),
                                             std::min(oldFrame.left, newFrame.left),
                                             std::max(oldFrame.bottom, newFrame.bottom),
                                             std::max(oldFrame.right, newFrame.right)});
    }
    struct Args {
        VPoint delta;
        bool invalidate;
    } args{delta, invalidate};
    EachSubView(
        [](TView* v, void* data) {
            auto* a = static_cast<Args*>(data);
            v->SuperViewResized(a->delta, a->invalidate);
        },
        &args);
}

void TView::SizeToOptimal(bool invalidate) {
    if (!fHIView)
        return;
    cg::Rect bounds;
    if (ui::HIViewGetOptimalBounds(fHIView, bounds) != ui::noErr)
        return;
    // A system view that has no opinion and reports an empty size does not shrink the view to
    // nothing.
    if (bounds.size.width > 0 && bounds.size.height > 0)
        Resize(RoundToInt(bounds.size.width), RoundToInt(bounds.size.height), invalidate);
}

void TView::GetOptimalBounds(CGRect& bounds) { bounds = GetFrameRect(); }

void TView::GetOptimalSize(VPoint& size) {
    CGRect bounds;
    GetOptimalBounds(bounds);
    size = CGSizeToVPoint(bounds.size);
}

void TView::GetSizeConstraints(VPoint& minimum, VPoint& maximum) {
    // The smallest and the largest size are both the current one: by default the view offers no
    // room to be resized.
    minimum = fSize;
    maximum = fSize;
}

// Lets the view follow a change of its superview. kSizeFixed takes over the change itself,
// kSizeSuperView takes the superview's new size, and a view that sticks to the far edge moves by
// the change. If the superview grows by 30, a stuck view at 200 goes to 230.
void TView::SuperViewResized(VPoint delta, bool invalidate) {
    VPoint proposed = fSize;
    VPoint offset;
    bool marked = false;
    int32_t* proposedOf[2] = {&proposed.v, &proposed.h};
    int32_t* offsetOf[2] = {&offset.v, &offset.h};
    const int32_t deltaOf[2] = {delta.v, delta.h};
    bool moved = false;
    for (int d = 0; d < 2; ++d) {
        if (fSizeDeterminer[d] == kSizeSuperView)
            marked = true;
        else if (fSizeDeterminer[d] == kSizeFixed) {
            *proposedOf[d] += deltaOf[d];
            marked = true;
        }
        if (fStickToFarEdge[d]) {
            *offsetOf[d] += deltaOf[d];
            moved = true;
        }
    }
    if (marked) {
        // Both directions pass through ComputeSize, the one that did not ask as well, so the other
        // determiners are applied on this occasion too.
        ComputeSize(proposed);
        Resize(proposed.h, proposed.v, invalidate);
        PrintExtentChanged();
    }
    if (moved)
        MoveTo(fLocation.h + offset.h, fLocation.v + offset.v, invalidate);
}

void TView::SubViewResized(TView*, VPoint) {}

// The view is marked for redrawing at its old place and again at the new one, so both are painted.
// The superview and the whole branch below are told after the system view has moved.
void TView::MoveTo(int32_t h, int32_t v, bool invalidate) {
    if (fLocation.h == h && fLocation.v == v)
        return;
    if (invalidate)
        Invalidate();
    fLocation = VPoint{v, h};
    SyncHIViewFrame();
    if (invalidate)
        Invalidate();
    if (fSuperView)
        fSuperView->SubViewMoved(this);
    EachSubView([](TView* sub, void* data) { sub->SuperViewMoved(*static_cast<bool*>(data)); }, &invalidate);
}

// Brings the system view into line with fLocation and fSize. Scroll content is an exception: its
// frame is left to the scroll view, and only BoundsChanged is called, so that cursor tracking
// follows the new size.
void TView::SyncHIViewFrame() {
    if (fScrollContent) {
        BoundsChanged(GetExtentRect());
        return;
    }
    if (!fHIView)
        return;
    const CGRect frame = GetFrameRect();
    const CGRect current = ui::HIViewGetFrame(fHIView);
    // The frame is set only when it differs, so calls without a change cause no work in the
    // window.
    if (current.origin.x != frame.origin.x || current.origin.y != frame.origin.y ||
        current.size.width != frame.size.width || current.size.height != frame.size.height)
        FailOSErr(ui::HIViewSetFrame(fHIView, frame));
}

void TView::SubViewMoved(TView*) {}

void TView::SuperViewMoved(bool invalidate) {
    EachSubView([](TView* sub, void* data) { sub->SuperViewMoved(*static_cast<bool*>(data)); }, &invalidate);
}

// ------------------------------------------------------------ drawing

void TView::DrawIntoContext(cg::Context* context, const cg::Shape* shape) {
    if (!fHIView || !context)
        return;
    // Drawing goes through the same event as on the screen, so it ends in DrawContents by way of
    // DispatchViewClassEvent, and added handlers of the draw event get their turn.
    ui::EventRef event = ui::NewEvent(ui::kEventClassControl, ui::kEventControlDraw);
    ui::HIViewRef self = fHIView;
    event->Set(ui::kEventParamDirectObject, ui::typeHIViewRef, self);
    event->Set(ui::kEventParamCGContextRef, ui::typeCGContextRef, context);
    const cg::Shape* shapePointer = shape;
    event->Set(ui::kEventParamShape, ui::typeHIShapeRef, shapePointer);
    ui::SendEventToEventTargetWithoutPropagation(event, ui::HIViewGetEventTarget(fHIView));
    // On paper no window paints a standard control (a layout's check box,
    // say): the page draws it where it sits.
    if (gPrintingPages)
        ui::HIViewRenderInto(fHIView, *context, cg::Rect{{0, 0}, ui::HIViewGetBounds(fHIView).size});
}

// Draws this view and then its shown subviews from back to front, so that those in front cover the
// others. A hidden subview hides its whole branch.
void TView::DrawTreeIntoContext(bool withSubViews, cg::Context* context, const cg::Shape* shape) {
    DrawIntoContext(context, shape);
    if (!withSubViews || !fSubViews)
        return;
    for (int32_t i = 1; i <= static_cast<int32_t>(fSubViews->fCount); ++i) {
        TView* sub = AsView(fSubViews->At(i));
        if (!sub->fShown)
            continue;
        // Each subview draws from its own 0, 0. The origin is moved by its location and restored
        // afterwards, or the shifts would add up from one subview to the next.
        context->SaveState();
        context->TranslateCTM(static_cast<float>(sub->fLocation.h), static_cast<float>(sub->fLocation.v));
        sub->DrawTreeIntoContext(true, context, shape);
        context->RestoreState();
    }
}

// The layers are painted from the back: background, the view's own drawing, drag highlight,
// additions. A later layer covers an earlier one, so the order is part of the look.
void TView::DrawContents(cg::Context* context, const cg::Shape* shape) {
    FillBackground(context, shape);
    DrawBackgroundExtra(context, shape);
    Draw(context, shape);
    DrawDragHilite(context, shape);
    DrawAfterContents(context, shape);
    if (!gPrintingPages) {
        DrawHilite(context, kHiliteInitial, fHLState);
        DrawPageBreaks(context, shape);
    }
}

void TView::Draw(cg::Context*, const cg::Shape*) {}

void TView::DrawDragHilite(cg::Context* context, const cg::Shape*) {
    if (!fDragHilite || !context)
        return;
    context->SaveState();
    context->SetStrokeColor(ui::ThemeBrushColor(ui::kThemeBrushDragHilite));
    context->SetLineWidth(5);
    context->StrokeRect(GetBoundsRect());
    context->RestoreState();
}

// Gives a picture of what Draw alone paints; background, highlights and subviews are left out. The
// caller owns the bitmap, and the drawer is freed on both ways out.
std::unique_ptr<cg::Bitmap> TView::CreateImage(const VRect& rect) {
    auto* drawer = new (std::nothrow) TViewContextImageDrawer();
    FailNil(drawer);
    std::unique_ptr<cg::Bitmap> image;
    try {
        drawer->InitWithViewRect(this, rect);
        image = drawer->DrawView();
    } catch (...) {
        drawer->Free();
        throw;
    }
    drawer->Free();
    return image;
}

void TView::DrawHilite(cg::Context*, uint8_t, uint8_t) {}

// Draws one kind of frame, with the oval before the rounded form, that before the full list-box
// frame, and single sides last. Flags of 0 draw nothing, and a disabled or inactive view gets the
// dimmer frame brush.
void TView::DrawFrame(cg::Context* context, const CGRect& rect, int16_t flags, float lineWidth) {
    if (flags == 0 || !context)
        return;
    const bool active = fViewEnabled && fHLState != kHiliteInactive;
    context->SaveState();
    context->SetLineWidth(lineWidth);
    context->SetStrokeColor(
        ui::ThemeBrushColor(active ? ui::kThemeBrushButtonFrameActive : ui::kThemeBrushButtonFrameInactive));
    const float x = rect.origin.x, y = rect.origin.y, w = rect.size.width, h = rect.size.height;
    if (flags & kFrameOval) {
        context->BeginPath();
        context->AddEllipseInRect(rect);
        context->DrawPath(cg::PathMode::Stroke);
    } else if (flags & kFrameRounded) {
        // Through the midpoints of the sides, arcs of radius 16 at the corners.
        context->BeginPath();
        context->AddRoundedRect(rect, 16);
        context->DrawPath(cg::PathMode::Stroke);
    } else if ((flags & kFrameAll) == kFrameAll) {
        // The list-box frame is given a rectangle one unit smaller on each side, so width and
        // height lose 2.
        CGRect inner = rect;
        inner.origin.x += 1;
        inner.origin.y += 1;
        inner.size.width -= 2;
        inner.size.height -= 2;
        ui::DrawThemeListBoxFrame(*context, inner, active, false);
    } else {
        auto line = [&](float x0, float y0, float x1, float y1) {
            context->BeginPath();
            context->MoveToPoint({x0, y0});
            context->AddLineToPoint({x1, y1});
            context->DrawPath(cg::PathMode::Stroke);
        };
        if (flags & kFrameTop)
            line(x, y, x + w, y);
        if (flags & kFrameLeft)
            line(x, y, x, y + h);
        // The bottom and right lines are drawn one line width before the edge: with height 50 and
        // width 2 the bottom line lies at y + 48.
        if (flags & kFrameBottom)
            line(x, y + h - lineWidth, x + w, y + h - lineWidth);
        if (flags & kFrameRight)
            line(x + w - lineWidth, y, x + w - lineWidth, y + h);
    }
    context->RestoreState();
}

void TView::Invalidate() {
    if (fHIView)
        ui::HIViewSetNeedsDisplay(fHIView);
}

void TView::InvalidateTree() {
    Invalidate();
    EachSubView([](TView* v, void*) { v->InvalidateTree(); }, nullptr);
}

void TView::InvalidateRect(const VRect& rect) {
    // A rectangle turned inside out is ignored, while an empty one passes. Callers such as Resize
    // sort the edges before they get here.
    if (!fHIView || rect.bottom < rect.top || rect.right < rect.left)
        return;
    ui::HIViewSetNeedsDisplayInRect(fHIView, VRectToCGRect(rect));
}

void TView::InvalidateShape(const cg::Shape* shape) {
    if (!shape || !fHIView) {
        Invalidate();
        return;
    }
    ui::HIViewSetNeedsDisplayInShape(fHIView, *shape);
}

void TView::InvalidateRegion(const cg::Shape* region) { InvalidateShape(region); }

// Hands the rectangle up in the superview's coordinates until a view on the way acts on it; at the
// top nothing happens. For a view at h 20, v 30 the rectangle 0, 0, 10, 10 becomes top 30, left
// 20, bottom 40, right 30.
void TView::RevealRect(VRect rect, bool redraw, VPoint minimum) {
    if (!fSuperView)
        return;
    OffsetVRect(rect, fLocation.h, fLocation.v);
    fSuperView->RevealRect(rect, redraw, minimum);
}

void TView::RevealDefault(bool redraw) { RevealRect(kDefaultRevealRect, redraw, kDefaultRevealMinimum); }

void TView::RevealSelf(bool redraw) {
    VRect extent;
    GetExtent(extent);
    RevealRect(extent, redraw, kDefaultRevealMinimum);
}

bool TView::ContainsPoint(VPoint point) {
    VRect extent;
    GetExtent(extent);
    return fShown && PtInVRect(point, extent);
}

// ------------------------------------------------------------ input

bool TView::HandleMouseDown(VPoint point, EventInfo& event, TCommand*& command, VPoint tolerance) {
    // The first shown and enabled view on the way up takes the click, and true means that it was
    // taken, even without a command. If the view wants to be the target but cannot become it,
    // because the old one will not yield for example, gNoChangesCommand reports that nothing is to
    // be done.
    if (fShown && fViewEnabled) {
        if (WantsToBeTarget() && !BecomeTarget()) {
            command = gNoChangesCommand;
            return true;
        }
        command = DoMouseCommand(point, event, tolerance);
        return true;
    }
    if (!fSuperView)
        return false;
    // The point must change to the superview's coordinates on each step up, since DoMouseCommand
    // expects it in those of the view that gets it.
    return fSuperView->HandleMouseDown(VPointToSuperView(point), event, command, tolerance);
}

TCommand* TView::DoMouseCommand(VPoint, EventInfo&, VPoint) { return nullptr; }

void TView::BoundsChanged(const CGRect&) {
    if (WantsCursorTracking())
        UpdateTrackingArea();
}

void TView::UpdateTrackingArea() {
    if (!fHIView)
        return;
    // The area is made once, on the first call; later calls only tell it that the bounds have
    // changed. If making it fails, fTrackingArea stays null and the next change tries again.
    if (!fTrackingArea) {
        ui::TrackingAreaRef area = nullptr;
        if (ui::HIViewNewTrackingArea(fHIView, area) == ui::noErr)
            fTrackingArea = area;
    } else {
        ui::HIViewChangeTrackingArea(fTrackingArea);
    }
}

bool TView::WantsCursorTracking() { return false; }
void TView::AdjustCursor(CGPoint, uint32_t, ui::TrackingAreaRef) { ui::SetThemeCursor(ui::kThemeArrowCursor); }
bool TView::HasHelpTag() { return fHelpList != -1 && fHelpItem != 0; }

// A view without a help item asks its superview, so a tag given to a group also serves the views
// inside it. At the top the answer is -50, which the callback takes as no tag.
int32_t TView::GetHelpTagText(VPoint point, std::string& text, CGRect& hotRect) {
    if (!HasHelpTag())
        return fSuperView ? fSuperView->GetHelpTagText(VPointToSuperView(point), text, hotRect) : -50;
    QDPoint topLeft = 0, bottomRight = 0;
    GetGlobalVisibleBounds(topLeft, bottomRight);
    VRect hot{QDPointV(topLeft), QDPointH(topLeft), QDPointV(bottomRight), QDPointH(bottomRight)};
    VPoint tip{hot.top, hot.left};
    // The state picks one of the item's texts: 0 for an enabled view, 1 for a disabled one.
    const int32_t status =
        FillHelpContent(ui::FourCC("hdlg"), fHelpList, fHelpItem, fViewEnabled ? 0 : 1, text, tip, hot);
    if (status != 0)
        return status;
    hotRect = VRectToCGRect(hot);
    return 0;
}

// Looks up the help item and places it against the hot rectangle, which comes in as the view's
// visible part on the screen. Only items of type 3 carry text; others give -1, and text, tip and
// rectangle then stay as they were.
int32_t TView::FillHelpContent(uint32_t resourceType, int16_t resourceId, int16_t item, int16_t state,
                               std::string& text, VPoint& tip, VRect& hotRect) {
    if (resourceType != ui::FourCC("hdlg"))
        return -50;
    HelpItem help;
    // The help texts are the application's; before the toolbox has named
    // its file the whole chain is searched.
    const int16_t saved = res::CurResFile();
    const int16_t appFile = GetAppResFile();
    if (appFile > 0)
        res::UseResFile(appFile);
    const int32_t status = GetHelpResourceItem(resourceId, item, state, help);
    // Put back before the status is looked at, so that a failed search does not leave another
    // resource file current.
    if (appFile > 0)
        res::UseResFile(saved);
    if (status != 0)
        return status;
    if (help.type != 3)
        return -1;
    text = help.text;
    // A tip of 0 lies 10 before the far edge, -1 in the middle, and -2 leaves the caller's value.
    // For edges at 100 and 300 that is 290 and 200. Halving each edge before adding keeps the sum
    // within range.
    const int32_t tipOf[2] = {help.tip.v, help.tip.h};
    int32_t* outTip[2] = {&tip.v, &tip.h};
    const int32_t nearOf[2] = {hotRect.top, hotRect.left}, farOf[2] = {hotRect.bottom, hotRect.right};
    for (int d = 0; d < 2; ++d) {
        if (tipOf[d] == 0)
            *outTip[d] = farOf[d] - 10;
        else if (tipOf[d] == -1)
            *outTip[d] = nearOf[d] / 2 + farOf[d] / 2;
        else if (tipOf[d] != -2)
            *outTip[d] = nearOf[d] + *outTip[d];
    }
    // The item's rectangle is a correction added edge by edge, so a bottom of -5 pulls the lower
    // edge up by 5. All zeros means that the view's rectangle is used unchanged.
    if (!(help.hot == VRect{})) {
        hotRect.top += help.hot.top;
        hotRect.left += help.hot.left;
        hotRect.bottom += help.hot.bottom;
        hotRect.right += help.hot.right;
    }
    return 0;
}

TView* TView::GetDialogView() { return fSuperView ? fSuperView->GetDialogView() : nullptr; }

// Asks the superviews for the nearest scroller, leaving out this view. With directOnly the answer
// counts only when that scroller is the immediate superview, which is how scroll content is told
// from a view deeper inside it.
TScroller* TView::GetScroller(bool directOnly) {
    if (!fSuperView)
        return nullptr;
    TScroller* scroller = fSuperView->GetScroller(false);
    if (directOnly && scroller && reinterpret_cast<TView*>(scroller) != fSuperView)
        return nullptr;
    return scroller;
}

TView* TView::GetWindow() { return fSuperView ? fSuperView->GetWindow() : nullptr; }

TView* TView::GetRootView() {
    TView* v = this;
    while (v->fSuperView)
        v = v->fSuperView;
    return v;
}

void TView::GetExtent(VRect& rect) { rect = VRect{0, 0, fSize.v, fSize.h}; }
CGRect TView::GetExtentAsCGRect() {
    VRect extent;
    GetExtent(extent);
    return VRectToCGRect(extent);
}
QDRect TView::GetQDExtent() {
    VRect extent;
    GetExtent(extent);
    return VRectToQDRect(extent);
}
QDRect TView::GetQDFrame() {
    VRect frame;
    GetFrame(frame);
    return VRectToQDRect(frame);
}
void TView::GetFrame(VRect& rect) {
    rect = VRect{fLocation.v, fLocation.h, fLocation.v + fSize.v, fLocation.h + fSize.h};
}

void TView::SetViewEnabled(bool enabled, bool redraw) {
    fViewEnabled = enabled;
    if (fMirrorEnabledState && fHIView)
        FailOSErr(ui::HIViewSetEnabled(fHIView, enabled));
    if (redraw)
        Invalidate();
}

bool TView::IsViewEnabled() { return fViewEnabled; }

// A view is marked for redrawing while it can still be seen: before it is hidden, and after it is
// shown. fShown changes once the system view has agreed, so a failure there leaves the flag as it
// was.
void TView::Show(bool shown, bool redraw) {
    if (shown == fShown)
        return;
    if (redraw && fShown)
        Invalidate();
    if (fHIView)
        FailOSErr(ui::HIViewSetVisible(fHIView, shown));
    fShown = shown;
    if (redraw && shown)
        Invalidate();
}

// True only if each superview is shown too, while GetShownFlag gives this view's own flag.
bool TView::IsShown() { return fShown && (!fSuperView || fSuperView->IsShown()); }

// The view frees the handler it holds in its own Free. The field is set before the handler is
// told, so the handler can already be reached through the view.
void TView::SetPrintHandler(TPrintHandler* handler) {
    fPrintHandler = handler;
    if (handler)
        PrintHandlerAttached();
}

int32_t TView::NextPageBreak(int16_t direction, int32_t coordinate, bool& isFinal) {
    // Without a print handler the coordinate comes back as it went in and isFinal is not set, so
    // the caller has to give it a value first.
    return fPrintHandler ? fPrintHandler->NextPageBreak(direction, coordinate, isFinal) : coordinate;
}

void TView::CountPages(int16_t& vertical, int16_t& horizontal) {
    if (fPrintHandler)
        fPrintHandler->CountPages(vertical, horizontal);
}

void TView::GetPageSize(VPoint& size) {
    // Without a handler the size is left alone; ComputeSize relies on that and fills in the
    // content size beforehand.
    if (fPrintHandler)
        fPrintHandler->GetPageSize(size);
}

void TView::PrintHandlerAttached() {
    if (fPrintHandler)
        fPrintHandler->AttachedToView();
}

void TView::DrawPageBreaks(cg::Context* context, const cg::Shape* shape) {
    if (fPrintHandler)
        fPrintHandler->DrawPageBreaks(context, const_cast<cg::Shape*>(shape));
}

void TView::DrawPageBreak(cg::Context* context, int16_t direction, bool isFinal, int32_t position, int16_t page) {
    if (fPrintHandler)
        fPrintHandler->DrawPageBreak(context, direction, isFinal, position, page);
}

void TView::SetPrintOrigin(VPoint origin) {
    if (fPrintHandler)
        fPrintHandler->SetPrintOrigin(origin);
}

void TView::GetPrintExtent(VRect& extent) { GetExtent(extent); }

void TView::PrintRectChanged(const VRect&) {}

void TView::PrintExtentChanged() {
    const bool pages = fSizeDeterminer[0] == kSizePage || fSizeDeterminer[0] == kSizeFillPages ||
                       fSizeDeterminer[1] == kSizePage || fSizeDeterminer[1] == kSizeFillPages;
    // Pages are worked out again only when someone would notice: when the breaks are shown, or
    // when the view's own size is counted in pages.
    if (fPrintHandler && (fPrintHandler->fShowPageBreaks || pages))
        fPrintHandler->RecomputePages();
}

void TView::ViewSizeChanged() {
    if (fPrintHandler)
        fPrintHandler->ViewSizeChanged();
}

bool TView::StopsTracking(int16_t phase) { return phase == 2; }
void TView::TrackFeedback(VPoint, VPoint, VPoint) {}
void TView::TrackConstrain(VPoint, VPoint, bool, bool) {}
void TView::TrackControlPart() {}

void TView::DragStateChanged(ui::DragRef, int16_t message, const CurrentDrag&) {
    // Any message but 12 means that the drag is over the view. Messages repeat as the mouse moves,
    // so the view is redrawn only when the highlight really changes.
    const bool hilite = message != 12;
    if (hilite == fDragHilite)
        return;
    fDragHilite = hilite;
    Invalidate();
}

bool TView::CanAcceptDrag(ui::DragRef) { return false; }
TCommand* TView::NewDropCommand(ui::DragRef) { return nullptr; }
void TView::DragTracking(ui::DragRef drag, int16_t message) { DragStateChanged(drag, message, GetCurrentDrag()); }

// Three conditions in turn: the view is enabled, the drag did not start in this same view, and
// CanAcceptDrag agrees. The last says no by default, so a view has to opt in to drops.
bool TView::CanAcceptDragRef(ui::DragRef drag) {
    if (!fViewEnabled)
        return false;
    return AcceptsDragFlavor(drag, GetCurrentDrag()) && CanAcceptDrag(drag);
}

// Performs a drop command and turns a failure into an error number, since the caller is a system
// event handler. A null command is no error and gives 0.
int32_t TView::PerformDropCommand(TCommand* command) {
    if (!command)
        return 0;
    const int32_t savedNesting = gHandlerNesting;
    const int16_t savedDepth = gDropDepth;
    ++gHandlerNesting;
    ++gDropDepth;
    try {
        if (gApplication)
            gApplication->PerformCommand(command);
    } catch (...) {
        // The saved values are restored, not counted down: the failure may have come from deeper
        // calls that left the counters higher.
        gHandlerNesting = savedNesting;
        gDropDepth = savedDepth;
        return CaughtFailure(std::current_exception()).error;
    }
    gDropDepth = savedDepth;
    gHandlerNesting = savedNesting;
    return 0;
}

// Making the command and performing it are guarded separately, so a failure in either comes back
// as an error number. A view that offers no drop command gives 0.
int32_t TView::DragReceive(ui::DragRef drag) {
    TCommand* command = nullptr;
    try {
        command = NewDropCommand(drag);
    } catch (...) {
        return CaughtFailure(std::current_exception()).error;
    }
    return PerformDropCommand(command);
}

bool TView::AcceptsDragFlavor(ui::DragRef, const CurrentDrag& current) { return current.view != this; }

// Follows a path of count steps, each choosing a direct subview by its identifier. A step takes 5
// bytes, so a path of 2 steps needs 10. A count of 0 means this view, and a step that matches
// nothing gives null.
TView* TView::FindSubViewByPath(int16_t count, const uint8_t* path) {
    if (count <= 0)
        return this;
    if (!path)
        return nullptr;
    // The identifier is in bytes 1 to 4 of the step, high byte first; byte 0 is passed over.
    const uint32_t wanted = (static_cast<uint32_t>(path[1]) << 24) | (static_cast<uint32_t>(path[2]) << 16) |
                            (static_cast<uint32_t>(path[3]) << 8) | path[4];
    TView* match = FirstSubViewThat(
        [](TView* v, void* data) { return v->fIdentifier == *static_cast<const uint32_t*>(data); },
        const_cast<uint32_t*>(&wanted));
    return match ? match->FindSubViewByPath(static_cast<int16_t>(count - 1), path + 5) : nullptr;
}

void TView::SetKeyboardFocus(bool focused) {
    if (!fHIView)
        return;
    ui::WindowRef window = ui::HIViewGetWindow(fHIView);
    if (!window)
        return;
    const ui::HIViewRef current = ui::GetKeyboardFocus(window);
    // The focus is given up only if this view still has it. When the target changes, another view
    // may have taken it already, and clearing it then would rob the new owner.
    if (focused) {
        if (current != fHIView)
            ui::SetKeyboardFocus(window, fHIView, ui::kControlFocusNextPart);
    } else if (current == fHIView) {
        ui::SetKeyboardFocus(window, fHIView, ui::kControlNoPart);
    }
}

// Visits candidates in depth, each view before the views inside it and siblings from back to
// front. This order is the one in which Tab moves.
void TView::EachTargetCandidate(ViewProc proc, void* data) {
    if (!fSubViews)
        return;
    for (int32_t i = 1; i <= static_cast<int32_t>(fSubViews->fCount); ++i) {
        TView* sub = AsView(fSubViews->At(i));
        if (sub->fViewEnabled && sub->fShown && sub->WantsToBeTarget())
            proc(sub, data);
        sub->EachTargetCandidate(proc, data);
    }
}

// Finds the candidate after or before the current target in a single walk, going round at both
// ends. For A, B, C with the target at C, forwards gives A and backwards B. If the target is the
// only candidate it is returned itself, and without candidates the answer is null.
TView* TView::NextTargetCandidate(bool backwards) {
    struct Walk {
        TView* first = nullptr;
        TView* last = nullptr;
        TView* after = nullptr;
        TView* before = nullptr;
        bool targetSeen = false;
    } walk;
    EachTargetCandidate(
        [](TView* v, void* data) {
            auto& w = *static_cast<Walk*>(data);
            if (!w.first)
                w.first = v;
            w.last = v;
            if (v->IsTarget()) {
                w.targetSeen = true;
                return;
            }
            // Only the first candidate after the target is kept, while before is overwritten until
            // the target turns up and so ends as its nearest predecessor.
            if (w.targetSeen && !w.after)
                w.after = v;
            if (!w.targetSeen)
                w.before = v;
        },
        &walk);
    if (!walk.first)
        return nullptr;
    if (!walk.targetSeen)
        walk.before = nullptr; // no target among them: forwards the first, backwards the last
    TView* after = walk.after ? walk.after : walk.first;
    TView* before = walk.before ? walk.before : walk.last;
    return backwards ? before : after;
}

bool TView::TakeTarget() {
    // The old target can refuse to give way; nothing else happens then, and BooleanHook is not
    // called.
    if (!BecomeTarget())
        return false;
    BooleanHook(true);
    return true;
}

void TView::SetDrawingEnabled(bool enabled) {
    fDrawingEnabled = enabled;
    if (fHIView)
        ui::HIViewSetDrawingEnabled(fHIView, enabled);
    if (enabled) {
        // When drawing comes back on, the frame is compared with the view's own once more and the
        // view is redrawn in full to show what changed meanwhile.
        SyncHIViewFrame();
        Invalidate();
    }
}

void TView::DrawBackgroundExtra(cg::Context*, const cg::Shape*) {}
void TView::DrawAfterContents(cg::Context*, const cg::Shape*) {}

void TView::SetBackgroundColor(const cg::Color* color) {
    // The colour is copied, so the caller keeps its own; null removes the background.
    fBackgroundColor = color ? std::make_unique<cg::Color>(*color) : nullptr;
}
void TView::ClearBackgroundColor() { SetBackgroundColor(nullptr); }
bool TView::GetShownFlag() { return fShown; }

void TView::SetBackgroundColorTree(const cg::Color* color) {
    SetBackgroundColor(color);
    EachSubView([](TView* v, void* data) { v->SetBackgroundColorTree(static_cast<const cg::Color*>(data)); },
                const_cast<cg::Color*>(color));
}

// Tells whether there is a background to fill at all. Without a colour the context is not touched
// and FillBackground paints nothing, so what lies behind shows through. The context must not be
// null when a colour is set.
bool TView::ApplyFillColor(cg::Context* context) {
    if (!fBackgroundColor)
        return false;
    context->SetFillColor(*fBackgroundColor);
    return true;
}

void TView::FillBackground(cg::Context* context, const cg::Shape*) {
    if (context && ApplyFillColor(context))
        context->FillRect(GetExtentAsCGRect());
}

void TView::SetupContextMenu(TContextMenuItemList* list) {
    // By default a view adds nothing of its own, and the request climbs until a superview fills
    // the list.
    if (fSuperView)
        fSuperView->SetupContextMenu(list);
}

// ------------------------------------------------------------ image drawer

TViewContextImageDrawer::TViewContextImageDrawer(const TViewContextImageDrawer& other)
    : TMAObject(other), fRect(other.fRect), fScale(other.fScale), fView(other.fView) {}

void TViewContextImageDrawer::InitWithRect(const VRect& rect) {
    fRect = rect;
    fBitmap.reset();
    fContext.reset();
    fClipShape.reset();
    fView = nullptr;
    // One bitmap pixel for each unit of the rectangle, until a caller sets another scale before
    // CreateContext.
    fScale = 1;
}

void TViewContextImageDrawer::InitWithView(TView* view) {
    FailNil(view);
    VRect extent;
    view->GetExtent(extent);
    InitWithRect(extent);
    // Set after InitWithRect, which clears fView. The view is only borrowed and must live until
    // the drawing is done.
    fView = view;
}

void TViewContextImageDrawer::InitWithViewRect(TView* view, const VRect& rect) {
    FailNil(view);
    InitWithRect(rect);
    fView = view;
}

// Makes a bitmap of the rectangle's size, a clip shape of the rectangle and a context that draws
// into the bitmap. An empty or a too large rectangle raises -108.
void TViewContextImageDrawer::CreateContext() {
    const int32_t width = fRect.right - fRect.left, height = fRect.bottom - fRect.top;
    // The product is worked out in 64 bits because it can pass the 32-bit range. At scale 1, 10000
    // by 10000 makes 400 million and is accepted; 30000 by 30000 makes 3.6 billion and is refused.
    if (width <= 0 || height <= 0 || static_cast<int64_t>(width) * height * fScale * fScale * 4 > (1LL << 31))
        Failure(-108, 0);
    // The old context draws into the old bitmap, so it has to go before that is replaced.
    fContext.reset();
    fBitmap = std::make_unique<cg::Bitmap>(width, height, static_cast<float>(fScale));
    fClipShape = std::make_unique<cg::Shape>(VRectToCGRect(fRect));
    fContext = std::make_unique<cg::Context>(*fBitmap);
}

// Hands the bitmap to the caller and leaves the drawer without one, so a second call gives null
// unless CreateContext comes between.
std::unique_ptr<cg::Bitmap> TViewContextImageDrawer::CreateImage() {
    fContext.reset(); // the drawing is done
    return std::move(fBitmap);
}

std::unique_ptr<cg::Bitmap> TViewContextImageDrawer::DrawView() {
    CreateContext();
    // Calls Draw directly and sends no draw event, so the view needs no system view for its
    // picture. Without a view the bitmap is returned as it was made.
    if (fView)
        fView->Draw(fContext.get(), fClipShape.get());
    return CreateImage();
}

void TViewContextImageDrawer::Free() {
    fContext.reset();
    fBitmap.reset();
    fClipShape.reset();
    TMAObject::Free();
}

// ------------------------------------------------------------ context menus and help

void TContextMenuItemList::InitContextMenuItemList() { InitList(); }

// Finds one item in a help resource and copies its fields. The resource has a 14-byte header and
// then components of varying length, each starting with that length, so the wanted one is reached
// by stepping over those before it. Each read is checked against the size, and a missing or broken
// entry gives -192.
int32_t GetHelpResourceItem(int16_t resourceId, int16_t item, int16_t state, HelpItem& helpItem) {
    mm::Handle resource = res::GetResource(res::MakeResType("hdlg"), resourceId);
    if (!resource)
        return -192;
    const int32_t size = mm::GetHandleSize(resource);
    const auto* p = reinterpret_cast<const uint8_t*>(*resource);
    if (size < 14)
        return -192;
    const int16_t itemOffset = ReadBE16UView(p + 2);
    const int16_t count = ReadBE16UView(p + 12);
    if (item < 0 || item > itemOffset + count)
        return -192;
    // Component 0 describes missing items; component n the item n.
    const int32_t index = item == 0 ? 0 : item - itemOffset;
    if (index < 0)
        return -192;
    int32_t at = 14;
    for (int32_t i = 0; i < index; ++i) {
        if (at + 2 > size)
            return -192;
        const int16_t length = ReadBE16UView(p + at);
        // A length under 4 is refused. Zero or a negative number would keep the walk in place or
        // send it backwards.
        if (length < 4)
            return -192;
        at += length;
    }
    if (at + 16 > size)
        return -192;
    const int16_t length = ReadBE16UView(p + at);
    // The component must hold its 16 fixed bytes and end inside the resource; the fields below are
    // read on the strength of this test.
    if (length < 16 || at + length > size)
        return -192;
    helpItem.type = ReadBE16UView(p + at + 2);
    helpItem.tip = VPoint{ReadBE16UView(p + at + 4), ReadBE16UView(p + at + 6)};
    helpItem.hot = VRect{ReadBE16UView(p + at + 8), ReadBE16UView(p + at + 10), ReadBE16UView(p + at + 12), ReadBE16UView(p + at + 14)};
    helpItem.text.clear();
    if (helpItem.type == 3) {
        // Each state has 4 bytes after the fixed part, a string list number and a position in it,
        // and states outside 0 to 3 are pulled to the nearest. State 1 starts at byte 20 of the
        // component, which must then be at least 24 long.
        const int32_t pair = at + 16 + 4 * std::clamp<int32_t>(state, 0, 3);
        if (pair + 4 > at + length)
            return -192;
        helpItem.text = res::GetIndString(ReadBE16UView(p + pair), ReadBE16UView(p + pair + 2)).substr(0, 255);
    }
    return 0;
}
