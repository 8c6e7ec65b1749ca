// System views and windows. A system view is a widget of ours with an event
// target: what happens to the widget (paint, press, keys, enter and leave,
// drags, tool tips) becomes a control event ('cntl', 'keyb') sent to that
// target, where the framework's view class handler answers it. A view keeps
// a control reference and id, its subviews (first is back-most), frame,
// bounds origin, visibility and enabled state, and the area marked for
// redrawing until the next paint.
//
// Windows are top-level widgets with a content view; we keep their
// front-to-back order ourselves (the window system's is not readable
// offscreen). Everything runs on the main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cg/Context.h"
#include "ui/Events.h"

namespace ui {

struct SystemView;
using HIViewRef = SystemView*;
struct Window;
using WindowRef = Window*;

// Event classes, kinds and parameters of views and windows.
inline constexpr FourCharCode kEventClassHIObject = FourCC("hiob");
inline constexpr FourCharCode kEventClassControl = FourCC("cntl");
inline constexpr FourCharCode kEventClassWindow = FourCC("wind");
inline constexpr FourCharCode kEventClassApplication = FourCC("appl");
inline constexpr FourCharCode kEventClassScrollable = FourCC("scrl");
inline constexpr FourCharCode kEventClassViewCustom = FourCC("VWCU");
inline constexpr uint32_t kEventHIObjectConstruct = 1;
inline constexpr uint32_t kEventHIObjectInitialize = 2;
inline constexpr uint32_t kEventHIObjectDestruct = 3;
inline constexpr uint32_t kEventControlHit = 1;
inline constexpr uint32_t kEventControlHitTest = 3;
inline constexpr uint32_t kEventControlDraw = 4;
inline constexpr uint32_t kEventControlSetFocusPart = 7;
inline constexpr uint32_t kEventControlDragEnter = 18;
inline constexpr uint32_t kEventControlDragWithin = 19;
inline constexpr uint32_t kEventControlDragLeave = 20;
inline constexpr uint32_t kEventControlDragReceive = 21;
inline constexpr uint32_t kEventControlTrackingAreaEntered = 23;
inline constexpr uint32_t kEventControlTrackingAreaExited = 24;
inline constexpr uint32_t kEventControlTrack = 51;
inline constexpr uint32_t kEventControlGetSizeConstraints = 105;
inline constexpr uint32_t kEventControlBoundsChanged = 154;
inline constexpr uint32_t kEventControlInitialize = 1000;
inline constexpr uint32_t kEventControlGetOptimalBounds = 1003;
inline constexpr uint32_t kEventAppActivated = 1;
inline constexpr uint32_t kEventAppDeactivated = 2;
inline constexpr uint32_t kEventWindowActivated = 5;
inline constexpr uint32_t kEventWindowDeactivated = 6;
inline constexpr uint32_t kEventWindowShown = 24;
inline constexpr uint32_t kEventWindowBoundsChanged = 27;
inline constexpr uint32_t kEventWindowClose = 72;
inline constexpr uint32_t kEventWindowCloseAll = 74;
inline constexpr uint32_t kEventWindowZoom = 75;
inline constexpr uint32_t kEventWindowZoomAll = 77;
inline constexpr uint32_t kEventWindowGetMinimumSize = 81;
inline constexpr uint32_t kEventWindowGetMaximumSize = 82;
inline constexpr uint32_t kEventWindowTransitionCompleted = 89;
inline constexpr uint32_t kEventWindowContentSizeCheck = 96;
// What a finished transition did: 1 show, 2 hide.
inline constexpr FourCharCode kEventParamWindowTransitionAction = FourCC("wtac");
inline constexpr FourCharCode typeWindowTransitionAction = FourCC("wtac");
inline constexpr uint32_t kWindowShowTransitionAction = 1;
inline constexpr uint32_t kWindowHideTransitionAction = 2;

inline constexpr FourCharCode kEventParamCGContextRef = FourCC("cntx");
inline constexpr FourCharCode kEventParamShape = FourCC("shap");
inline constexpr FourCharCode kEventParamGrafPort = FourCC("graf");
inline constexpr FourCharCode kEventParamControlPart = FourCC("cprt");
inline constexpr FourCharCode kEventParamControlFeatures = FourCC("cftr");
inline constexpr FourCharCode kEventParamControlWouldAcceptDrop = FourCC("cldg");
inline constexpr FourCharCode kEventParamControlOptimalBounds = FourCC("cobn");
inline constexpr FourCharCode kEventParamMinimumSize = FourCC("mnsz");
inline constexpr FourCharCode kEventParamMaximumSize = FourCC("mxsz");
inline constexpr FourCharCode kEventParamTrackingArea = FourCC("ctra");
inline constexpr FourCharCode kEventParamDragRef = FourCC("drag");
inline constexpr FourCharCode kEventParamMouseButton = FourCC("mbtn");
inline constexpr FourCharCode kEventParamClickCount = FourCC("ccnt");
inline constexpr FourCharCode kEventParamPostTarget = FourCC("ptrg");
inline constexpr FourCharCode kEventParamHIObjectInstance = FourCC("hioi");
inline constexpr FourCharCode kEventParamScrollOrigin = FourCC("orgn");
inline constexpr FourCharCode kEventParamCurrentBounds = FourCC("crct");
inline constexpr FourCharCode kEventParamAttributes = FourCC("attr");
inline constexpr FourCharCode kEventParamDimensions = FourCC("dims");
inline constexpr FourCharCode typeCGContextRef = FourCC("cntx");
inline constexpr FourCharCode typeQDRectangle = FourCC("qdrt");
inline constexpr FourCharCode typeQDPoint = FourCC("QDpt");
inline constexpr FourCharCode typeHIShapeRef = FourCC("shap");
inline constexpr FourCharCode typeControlPartCode = FourCC("cprt");
inline constexpr FourCharCode typeBoolean = FourCC("bool");
inline constexpr FourCharCode typeHIRect = FourCC("hirc");
inline constexpr FourCharCode typeHISize = FourCC("hisz");
inline constexpr FourCharCode typeDragRef = FourCC("drag");
inline constexpr FourCharCode typeMouseButton = FourCC("mbtn");
inline constexpr FourCharCode typeSInt32 = FourCC("long");
inline constexpr FourCharCode typeWindowRef = FourCC("wind");
inline constexpr FourCharCode typeHIViewRef = FourCC("ctrl");
inline constexpr FourCharCode typeEventTargetRef = FourCC("etrg");
inline constexpr FourCharCode typeTrackingAreaRef = FourCC("trak");

inline constexpr int16_t kControlNoPart = 0;
inline constexpr int16_t kControlFocusNextPart = -1;
inline constexpr int16_t kControlFocusPrevPart = -2;

// Mouse buttons as the press event gives them.
inline constexpr uint16_t kMouseButtonPrimary = 1;
inline constexpr uint16_t kMouseButtonSecondary = 2;

// A drag as the drag events carry it: its data by MIME type and the view
// it came from (nil when from elsewhere).
struct DragData {
    std::vector<std::pair<std::string, std::string>> flavors; // MIME type, bytes
    HIViewRef sourceView = nullptr;
    cg::Point location; // in the receiving view
};
using DragRef = DragData*;

// Views. A new view is visible and enabled, with an empty frame, and
// belongs to no window; its event target's parent is its superview's (or
// its window's). Views are reference counted: the creator holds one.
HIViewRef CreateSystemView();
void RetainSystemView(HIViewRef view);
// The last release sends the destruct event, removes the view from its
// superview (its subviews stay alive, without superview) and deletes it.
void ReleaseSystemView(HIViewRef view);
EventTargetRef HIViewGetEventTarget(HIViewRef view);

void SetControlReference(HIViewRef view, void* reference);
void* GetControlReference(HIViewRef view);
void SetControlID(HIViewRef view, FourCharCode signature, int32_t id);
FourCharCode GetControlSignature(HIViewRef view);

OSStatus HIViewAddSubview(HIViewRef parent, HIViewRef child);
OSStatus HIViewRemoveFromSuperview(HIViewRef view);
HIViewRef HIViewGetSuperview(HIViewRef view);
// Back-most first.
std::vector<HIViewRef> HIViewGetSubviews(HIViewRef view);
// Puts the view on top of (above) or below all its siblings.
OSStatus HIViewSetZOrderTop(HIViewRef view, bool above);
void HIViewSetSubviewsSupported(HIViewRef view);

// The frame is in the superview's coordinates; the bounds are the view's
// own: the bounds origin and the frame's size. Changing the frame or the
// origin sends the bounds-changed event.
OSStatus HIViewSetFrame(HIViewRef view, const cg::Rect& frame);
cg::Rect HIViewGetFrame(HIViewRef view);
cg::Rect HIViewGetBounds(HIViewRef view);
OSStatus HIViewSetBoundsOrigin(HIViewRef view, float x, float y);

OSStatus HIViewSetVisible(HIViewRef view, bool visible);
// The view's own flag.
bool HIViewIsVisible(HIViewRef view);
// The view and all its superviews are visible (and, in a window, the
// window is shown).
bool HIViewIsLatentlyVisible(HIViewRef view);
OSStatus HIViewSetEnabled(HIViewRef view, bool enabled);
bool HIViewIsEnabled(HIViewRef view);
OSStatus HIViewSetDrawingEnabled(HIViewRef view, bool enabled);

// Marks the whole bounds, a rectangle or a shape (bounds coordinates) for
// redrawing; the marks gather until the next paint, which draws with them
// as its shape.
OSStatus HIViewSetNeedsDisplay(HIViewRef view);
OSStatus HIViewSetNeedsDisplayInRect(HIViewRef view, const cg::Rect& rect);
OSStatus HIViewSetNeedsDisplayInShape(HIViewRef view, const cg::Shape& shape);
cg::Shape HIViewGetNeedsDisplay(HIViewRef view);
// Paints every marked view of the window now (as the window system would).
void HIWindowFlush(WindowRef window);

// Point conversions between views' bounds coordinates. A nil view stands
// for the window's root coordinates (the content view's); views of
// different windows convert through the screen.
OSStatus HIViewConvertPoint(cg::Point& point, HIViewRef from, HIViewRef to);
cg::Point HIViewPointToScreen(HIViewRef view, cg::Point point);
cg::Point HIViewPointFromScreen(HIViewRef view, cg::Point point);
WindowRef HIViewGetWindow(HIViewRef view);

// Asks the view's handler for its optimal bounds ('cntl' 1003).
OSStatus HIViewGetOptimalBounds(HIViewRef view, cg::Rect& bounds);

// The view's tracking area: while it exists the view gets the entered and
// exited events.
using TrackingAreaRef = struct TrackingArea*;
OSStatus HIViewNewTrackingArea(HIViewRef view, TrackingAreaRef& area);
OSStatus HIViewChangeTrackingArea(TrackingAreaRef area);
// Limits the area to a shape of the view's bounds (possibly empty); the
// entered and exited events then follow the mouse across its edge. A new
// area covers the whole view (no shape).
OSStatus HIViewChangeTrackingArea(TrackingAreaRef area, const cg::Shape& shape);
std::optional<cg::Shape> HIViewGetTrackingAreaShape(TrackingAreaRef area);
bool HIViewHasTrackingArea(HIViewRef view);

// Help tags: the view asks the callback on a tool-tip request with the
// global mouse point; the callback gives the text and the global hot
// rectangle, or answers false for none.
using HelpContentProc = bool (*)(HIViewRef view, cg::Point globalMouse, std::string& text, cg::Rect& hotRect);
void HIViewSetHelpContentCallback(HIViewRef view, HelpContentProc proc);
bool HIViewHasHelpContentCallback(HIViewRef view);
// What a tool-tip request at the global point would show (the widget's
// tool-tip event runs the same).
bool HIViewHelpTagAt(HIViewRef view, cg::Point globalMouse, std::string& text, cg::Rect& hotRect);

// Cursors: 0 arrow, 4 I-beam, 18 resize left-right; the split views' 17
// (a standing divider) and 21 (a lying divider) are the desktop's split
// cursors. The cursor is set on the view the mouse last entered.
inline constexpr int16_t kThemeArrowCursor = 0;
inline constexpr int16_t kThemeIBeamCursor = 4;
inline constexpr int16_t kThemeSplitLeftRightCursor = 17;
inline constexpr int16_t kThemeResizeLeftRightCursor = 18;
inline constexpr int16_t kThemeSplitUpDownCursor = 21;
void SetThemeCursor(int16_t cursor);
int16_t CurrentThemeCursor();

// The modifier keys down now, as the Mac modifier bits.
uint32_t GetCurrentKeyModifiers();

// The double-click interval of the desktop, in ticks (1/60 s).
uint32_t GetDblTime();

// Windows. Classes: 1 alert, 2 movable alert, 3 modal, 4 movable modal,
// 5 floating, 6 document. Window kinds: 8 ours, 2 the toolkit's own
// dialogs.
inline constexpr uint32_t kWindowCloseBoxAttribute = 1u << 0;
inline constexpr uint32_t kWindowHorizontalZoomAttribute = 1u << 1;
inline constexpr uint32_t kWindowVerticalZoomAttribute = 1u << 2;
inline constexpr uint32_t kWindowFullZoomAttribute = kWindowHorizontalZoomAttribute | kWindowVerticalZoomAttribute;
inline constexpr uint32_t kWindowCollapseBoxAttribute = 1u << 3;
inline constexpr uint32_t kWindowResizableAttribute = 1u << 4;
inline constexpr uint32_t kWindowSideTitlebarAttribute = 1u << 5;
inline constexpr uint32_t kWindowCompositingAttribute = 1u << 19;
inline constexpr uint32_t kWindowFrameworkScaledAttribute = 1u << 20;
inline constexpr uint32_t kWindowLiveResizeAttribute = 1u << 28;
inline constexpr uint32_t kWindowStandardHandlerAttribute = 1u << 25;
inline constexpr int16_t kWindowKindOurs = 8;
inline constexpr int16_t kWindowKindDialog = 2;

// What a bounds-changed event's attributes tell: the user dragged or
// resized the window (else we moved it), and what changed.
inline constexpr uint32_t kWindowBoundsChangeUserDrag = 1u << 0;
inline constexpr uint32_t kWindowBoundsChangeUserResize = 1u << 1;
inline constexpr uint32_t kWindowBoundsChangeSizeChanged = 1u << 2;
inline constexpr uint32_t kWindowBoundsChangeOriginChanged = 1u << 3;

// Rectangles and points of 16 bits as the window events carry them.
struct QDRect16 {
    int16_t top = 0, left = 0, bottom = 0, right = 0;
};
struct QDPoint16 {
    int16_t v = 0, h = 0;
};

// A new hidden window of the class with its content rectangle in screen
// coordinates; paramErr for an unknown class.
OSStatus CreateNewWindow(int16_t windowClass, uint32_t attributes, const cg::Rect& contentRect, WindowRef& window);
void DisposeWindow(WindowRef window);
EventTargetRef GetWindowEventTarget(WindowRef window);
HIViewRef HIViewGetRoot(WindowRef window);
HIViewRef GetContentView(WindowRef window);
int16_t GetWindowClass(WindowRef window);
uint32_t GetWindowAttributes(WindowRef window);
void ChangeWindowAttributes(WindowRef window, uint32_t set, uint32_t clear);
int16_t GetWindowKind(WindowRef window);
void SetWindowKind(WindowRef window, int16_t kind);
void SetWRefCon(WindowRef window, void* reference);
void* GetWRefCon(WindowRef window);
void SetWindowTitle(WindowRef window, const std::u16string& title);
std::u16string GetWindowTitle(WindowRef window);
cg::Rect GetWindowContentBounds(WindowRef window);
// Moves and sizes the content; sends the bounds-changed event.
OSStatus SetWindowContentBounds(WindowRef window, const cg::Rect& contentRect);
// A bar (a QWidget*) that lies above the window's content, hidden at
// first; nil takes it away. The content bounds stay where they are.
void SetWindowTopBar(WindowRef window, void* widget);
void* GetWindowTopBar(WindowRef window);
// Shows or hides the bar: the window keeps its top edge and content size,
// so the content moves down below a shown bar and back up.
void ShowWindowTopBar(WindowRef window, bool shown);
bool IsWindowTopBarShown(WindowRef window);
void ShowWindow(WindowRef window);
void HideWindow(WindowRef window);
bool IsWindowVisible(WindowRef window);
// Brings the window to the front of our list and activates it; the window
// that was active gets the deactivated event.
void SelectWindow(WindowRef window);
bool IsWindowActive(WindowRef window);
void SetWindowModal(WindowRef window, bool modal);
bool IsWindowModal(WindowRef window);
// The focused view of the window and its focus part; setting the focus
// sends the set-focus-part event to the old and the new view.
HIViewRef GetKeyboardFocus(WindowRef window);
// The focus part the view holds (0: none).
int16_t HIViewGetFocusPart(HIViewRef view);
OSStatus SetKeyboardFocus(WindowRef window, HIViewRef view, int16_t part);
// Highlights the window as active or inactive without sending events.
void HiliteWindow(WindowRef window, bool hilited);
// Limits of the content size that the user's resizing keeps to.
void SetWindowResizeLimits(WindowRef window, int16_t minHeight, int16_t minWidth, int16_t maxHeight, int16_t maxWidth);
// The standard (zoomed) state is the ideal size limited by the available
// screen area; zooming out goes there from the user's state, zooming in
// back to the user's state.
bool IsWindowInStandardState(WindowRef window, int32_t idealHeight, int32_t idealWidth);
OSStatus ZoomWindowIdeal(WindowRef window, bool zoomOut, int32_t idealHeight, int32_t idealWidth);
void CollapseWindow(WindowRef window, bool collapse);
bool IsWindowCollapsed(WindowRef window);
// The area of the main screen that windows may take (without panels).
cg::Rect GetAvailableWindowPositioningBounds();
// Placement: centred on the parent window or, without parent, at the alert
// position of the main screen (a third from the top); or cascading from
// the parent's (or the screen's) top-left corner.
enum class Placement { kCenter, kCascade };
OSStatus RepositionWindow(WindowRef window, WindowRef parent, Placement placement);
// Moves the window so that its title bar lies on the screen.
OSStatus ConstrainWindowToScreen(WindowRef window);
// The window with its frame as the window system shows it (empty for no
// window).
cg::Rect GetWindowStructureBounds(WindowRef window);
// Where the whole window (frame included) would go to lie on the available
// screen area, made smaller when it may be resized and is larger than the
// area; nothing is moved.
OSStatus CalculateWindowStructureOnScreen(WindowRef window, bool mayResize, cg::Rect& structure);
// Moves the window so that its frame's top-left corner is at the point.
OSStatus MoveWindowStructure(WindowRef window, cg::Point topLeft);
// A sheet is a window-modal child of its parent, shown over it.
OSStatus ShowSheetWindow(WindowRef sheet, WindowRef parent);
// Changes the window's bounds as the window manager would for the user's
// drag or resize (for tests and scripted use).
void SynthesizeUserBoundsChange(WindowRef window, const cg::Rect& contentRect);
// The Qt window flags the window was given (for checks of the kind).
uint32_t NativeWindowFlags(WindowRef window);
int NativeWindowModality(WindowRef window);
// Our front-to-back list: every window that exists, shown or not.
std::vector<WindowRef> WindowListFrontToBack();
WindowRef FrontWindow();              // the front visible window
WindowRef FrontNonFloatingWindow();   // the same without floating windows
WindowRef ActiveWindow();
// The window as an image, grabbed as the window system shows it (offscreen
// the widget renders itself; on X11 the screen is read).
std::unique_ptr<cg::Bitmap> GrabWindow(WindowRef window, bool fromScreen);

// Input as the window system delivers it, for tests and scripted use: a
// press and release of the mouse button at a point of the view's bounds,
// and a key press (a Qt key, Qt modifiers, the key's text) to the window's
// focused view (the content view when none has the focus).
void SynthesizeClick(HIViewRef view, cg::Point point, uint16_t button, uint32_t qtModifiers);
void SynthesizeKey(WindowRef window, int qtKey, uint32_t qtModifiers, const std::u16string& text);
// A drag of the data entering, moving over, leaving or dropped on the view
// (kinds 18 to 21) at a point of its bounds; answers whether the view took it.
bool SynthesizeDrag(HIViewRef view, uint32_t kind, const DragData& drag, cg::Point point);

// Mouse tracking: what TrackMouseLocation saw.
inline constexpr int16_t kMouseTrackingMouseReleased = 2;
inline constexpr int16_t kMouseTrackingMouseDragged = 5;
inline constexpr int16_t kMouseTrackingTimedOut = 8;
// Waits in a nested loop for the next move or release of the mouse button
// pressed in one of our views, at most `timeoutSeconds`. The point is in the
// window's content coordinates (global without a window), the modifiers are
// the key-modifier bits. The release itself still goes to its widget
// afterwards, as the window system delivers it. Without a pressed button the
// answer is released at once.
OSStatus TrackMouseLocation(WindowRef window, double timeoutSeconds, cg::Point& point, uint32_t& modifiers,
                            int16_t& result);
// A press of the primary button at a point of the view's bounds, moves to
// the points (bounds coordinates of the same view) and the release at the
// last one, queued as the window system would deliver them while the press
// is handled.
void SynthesizeMouseDrag(HIViewRef view, cg::Point press, std::span<const cg::Point> moves, uint32_t qtModifiers);

// The native widget of a view, for the platform's own code.
void* NativeWidget(HIViewRef view);

} // namespace ui
