/*
 * Backs a window and view toolbox with Qt widgets: Qt's paint, mouse, key, drag and resize
 * callbacks become toolbox events sent to the event target of the view or window concerned, and
 * the exported functions change these objects and send the matching events themselves. A view's
 * target has its superview's as parent, a content view's has the window's, so propagated events
 * climb that way. The window list, mouse watch and theme cursor are shared by the whole program. A
 * press is recorded before its tracking event goes out, so that TrackMouseLocation can read what
 * follows it. Released objects are retired at once and deleted later.
 */
#include "ui/Views.h"

#include <QApplication>
#include <QCursor>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QRegion>
#include <QScreen>
#include <QStyleHints>
#include <QTimer>
#include <QToolTip>
#include <QWidget>
#include <QDeadlineTimer>
#include <QWindow>
#include <algorithm>
#include <deque>
#include <optional>
#include <cmath>

#include "ui/Alerts.h"
#include "ui/Menus.h"
#include "ui/WindowMenuBar.h"

namespace ui {

// The part of a view whose crossing by the mouse is reported. The view owns it, so the reference
// HIViewNewTrackingArea hands out ends with the view or with the next area made for it. The inside
// flag pairs the events: an exit is sent after an entry was recorded.
struct TrackingArea {
    SystemView* view;
    // In the view's bounds; none for the whole view.
    std::optional<cg::Shape> shape;
    bool inside = false;
};

namespace {

QPointF ToQViews(cg::Point p) { return QPointF(p.x, p.y); }
cg::Point FromQViews(QPointF p) { return cg::Point{static_cast<float>(p.x()), static_cast<float>(p.y())}; }
// Origin and size are rounded each on its own, so a size does not change with the position. An
// origin of 10.4 and a width of 20.4 give 10 and 20, although the right edge of 30.8 alone would
// round to 31.
QRect ToQRectViews(const cg::Rect& r) {
    return QRect(static_cast<int>(std::lround(r.origin.x)), static_cast<int>(std::lround(r.origin.y)),
                 static_cast<int>(std::lround(r.size.width)), static_cast<int>(std::lround(r.size.height)));
}
cg::Rect FromQRect(const QRect& r) {
    return cg::Rect{{static_cast<float>(r.x()), static_cast<float>(r.y())},
                    {static_cast<float>(r.width()), static_cast<float>(r.height())}};
}

// Qt's Control key stands for the command key here, Alt for option and Meta for control. Control
// with Shift therefore gives cmdKey | shiftKey, and controlKey comes from Meta alone.
uint32_t ModifiersFromQt(Qt::KeyboardModifiers m) {
    uint32_t bits = 0;
    if (m & Qt::ControlModifier)
        bits |= cmdKey;
    if (m & Qt::ShiftModifier)
        bits |= shiftKey;
    if (m & Qt::AltModifier)
        bits |= optionKey;
    if (m & Qt::MetaModifier)
        bits |= controlKey;
    return bits;
}

// The mouse between a press in one of our views and its release, as the
// tracking loop asks for it: moves and the release in the order they came.
struct MouseObservation {
    int16_t result = kMouseTrackingTimedOut;
    QPointF global;
    Qt::KeyboardModifiers modifiers;
};
// Qt's mouse handlers fill the queue and TrackMouseLocation empties it. The last observation stays
// when the queue is empty, so a timeout can still report a position and modifiers. The waiting
// pointer is set while a tracking call sits in its nested loop.
struct MouseWatch {
    bool down = false;
    MouseObservation last;
    std::deque<MouseObservation> seen;
    QEventLoop* waiting = nullptr;

    void Pressed(QPointF global, Qt::KeyboardModifiers modifiers) {
        down = true;
        // Observations an earlier press left unread must go, or its old release would end the new
        // tracking at once.
        seen.clear();
        last = MouseObservation{kMouseTrackingTimedOut, global, modifiers};
    }
    void Observe(int16_t result, QPointF global, Qt::KeyboardModifiers modifiers) {
        if (!down)
            return;
        // The flag falls before the release is queued, so moves that come later are dropped until
        // the next press. The release itself stays in the queue, and a tracking loop that lags
        // behind still reads the moves before it first.
        if (result == kMouseTrackingMouseReleased)
            down = false;
        last = MouseObservation{result, global, modifiers};
        seen.push_back(last);
        // Ends the nested loop of TrackMouseLocation, which then takes the observation just queued
        // instead of waiting for its timeout.
        if (waiting)
            waiting->exit();
    }
};
MouseWatch gMouseWatch;

int16_t gThemeCursor = kThemeArrowCursor;
// The view the mouse entered last, to which a cursor change applies. The pointer clears itself
// when Qt deletes the widget; ReleaseSystemView clears it earlier, when the view is retired.
QPointer<QWidget> gCursorWidget;

// Does nothing until the mouse has entered a view. Cursor numbers without a case of their own show
// the arrow.
void ApplyCursor() {
    if (!gCursorWidget)
        return;
    switch (gThemeCursor) {
    case kThemeIBeamCursor: gCursorWidget->setCursor(Qt::IBeamCursor); break;
    case kThemeResizeLeftRightCursor:
    case kThemeSplitLeftRightCursor: gCursorWidget->setCursor(Qt::SplitHCursor); break;
    case kThemeSplitUpDownCursor: gCursorWidget->setCursor(Qt::SplitVCursor); break;
    default: gCursorWidget->setCursor(Qt::ArrowCursor); break;
    }
}

// The program's windows, front-most first, hidden ones included. Creating or selecting a window
// puts it at the front and Retire takes it out; the list is our own order and is not read back
// from the window system.
std::vector<Window*>& WindowList() {
    static std::vector<Window*> list;
    return list;
}

} // namespace

// The widget behind an HIViewRef. Its frame lies in the superview's bounds coordinates, and its
// own bounds start at boundsOrigin, so a widget coordinate is a bounds coordinate minus
// boundsOrigin. Events, marks and tracking shapes use bounds coordinates, and each step to or from
// Qt has to convert.
struct SystemView final : public QWidget {
    explicit SystemView(QWidget* parent) : QWidget(parent) {
        target = NewEventTarget(nullptr);
        setAcceptDrops(true);
        setFocusPolicy(Qt::ClickFocus);
        setAttribute(Qt::WA_Hover, false);
    }
    ~SystemView() override { DisposeEventTarget(target); }

    // The creator's reference. A superview takes none when a child is added: the last release
    // detaches the child from its parent. The first reference of a window's content view belongs
    // to the window.
    int32_t refCount = 1;
    bool retired = false;
    EventTargetRef target = nullptr;
    void* controlReference = nullptr;
    FourCharCode signature = 0;
    int32_t controlId = 0;
    SystemView* superview = nullptr;
    Window* ownWindow = nullptr; // set on a window's content view only
    std::vector<SystemView*> subviews; // back-most first
    cg::Rect frame;
    cg::Point boundsOrigin;
    // The view's own wish, whatever its ancestors do. It survives detaching, which hides the
    // widget, and HIViewAddSubview applies it again.
    bool visible = true;
    bool enabled = true;
    bool drawingEnabled = true;
    QRegion dirty; // bounds coordinates
    std::unique_ptr<TrackingArea> trackingArea;
    HelpContentProc helpProc = nullptr;
    int16_t focusPart = 0;

    cg::Rect Bounds() const { return cg::Rect{boundsOrigin, frame.size}; }

    // Where the frame puts the widget inside the superview's widget.
    void PlaceWidget() {
        // A scrolled parent shifts its children: a frame at (30, 200) under a bounds origin of (0,
        // 150) puts the widget at (30, 50). A content view is resized but not moved, because its
        // window places it below the bars.
        const cg::Point parentOrigin = superview ? superview->boundsOrigin : cg::Point{};
        const double x = frame.origin.x - parentOrigin.x, y = frame.origin.y - parentOrigin.y;
        if (!ownWindow)
            setGeometry(static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)),
                        static_cast<int>(std::lround(frame.size.width)), static_cast<int>(std::lround(frame.size.height)));
        else
            resize(static_cast<int>(std::lround(frame.size.width)), static_cast<int>(std::lround(frame.size.height)));
    }

    void SendSimple(uint32_t kind) {
        auto event = NewEvent(kEventClassControl, kind);
        SystemView* self = this;
        event->Set(kEventParamDirectObject, typeHIViewRef, self);
        SendEventToEventTargetWithoutPropagation(event, target);
    }

    bool ShownOnScreen() const;
    // Only the root of a tree can have ownWindow set, so the walk goes all the way up. A tree that
    // is in no window gives null.
    WindowRef OwningWindow() const {
        const SystemView* v = this;
        while (v->superview)
            v = v->superview;
        return v->ownWindow;
    }

protected:
    void paintEvent(QPaintEvent* paint) override {
        // Returning before the marks are cleared keeps them, so they are drawn by the first paint
        // after drawing is enabled again.
        if (!drawingEnabled)
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Handlers draw in bounds coordinates. With a bounds origin of (0, 50), Qt's region from y
        // 0 to 20 becomes 50 to 70, and the translated painter puts that back at the top of the
        // widget.
        painter.translate(-boundsOrigin.x, -boundsOrigin.y);
        QRegion area = paint->region().translated(static_cast<int>(std::lround(boundsOrigin.x)),
                                                  static_cast<int>(std::lround(boundsOrigin.y)));
        area += dirty;
        // Cleared before the draw event is sent, so that what a handler marks while drawing is
        // kept for the next paint.
        dirty = QRegion();
        cg::Shape shape;
        *static_cast<QRegion*>(shape.NativeRegion()) = area;
        cg::Context context(static_cast<void*>(&painter));
        painter.setClipRegion(area);
        auto event = NewEvent(kEventClassControl, kEventControlDraw);
        SystemView* self = this;
        cg::Context* contextPointer = &context;
        cg::Shape* shapePointer = &shape;
        event->Set(kEventParamDirectObject, typeHIViewRef, self);
        event->Set(kEventParamCGContextRef, typeCGContextRef, contextPointer);
        event->Set(kEventParamShape, typeHIShapeRef, shapePointer);
        SendEventToEventTargetWithoutPropagation(event, target);
    }

    void mousePressEvent(QMouseEvent* mouse) override {
        const cg::Point where = FromQViews(mouse->position() + ToQViews(boundsOrigin));
        // The toolbox asks where the press is before tracking it.
        auto hit = NewEvent(kEventClassControl, kEventControlHitTest);
        hit->Set(kEventParamMouseLocation, typeHIPoint, where);
        int16_t part = 0;
        // A failed hit test, a missing part and part 0 all mean that nothing was hit here.
        // Ignoring the press lets Qt offer it to the parent widget, which runs its own hit test.
        if (SendEventToEventTargetWithoutPropagation(hit, target) != noErr ||
            hit->Get(kEventParamControlPart, typeControlPartCode, part) != noErr || part == 0) {
            mouse->ignore();
            return;
        }
        // Must come before the tracking event: a handler usually calls TrackMouseLocation from
        // inside it, and without a recorded press that call would report the button as released at
        // once.
        gMouseWatch.Pressed(mouse->globalPosition(), mouse->modifiers());
        auto track = NewEvent(kEventClassControl, kEventControlTrack);
        SystemView* self = this;
        track->Set(kEventParamDirectObject, typeHIViewRef, self);
        track->Set(kEventParamMouseLocation, typeHIPoint, where);
        uint32_t modifiers = ModifiersFromQt(mouse->modifiers()) | btnState;
        track->Set(kEventParamKeyModifiers, typeUInt32, modifiers);
        const uint16_t button = mouse->button() == Qt::RightButton ? kMouseButtonSecondary : kMouseButtonPrimary;
        track->Set(kEventParamMouseButton, typeMouseButton, button);
        // The framework passes an unhandled press up its own view tree.
        SendEventToEventTargetWithoutPropagation(track, target);
        mouse->accept();
    }

    // Moves and the release after a press belong to the tracking loop; the
    // release has nothing else to do here.
    void mouseMoveEvent(QMouseEvent* mouse) override {
        // No button was pressed in a view, so the move serves the tracking area alone. An area
        // with a shape reports crossings of its edge, one without a shape reports each move. The
        // event is then ignored, which passes it on to the parent widget.
        if (!gMouseWatch.down) {
            const cg::Point where = FromQViews(mouse->position() + ToQViews(boundsOrigin));
            if (trackingArea && trackingArea->shape) {
                MouseOverArea(where);
            } else if (trackingArea) {
                SendMovedWithin(where);
            }
            mouse->ignore();
            return;
        }
        gMouseWatch.Observe(kMouseTrackingMouseDragged, mouse->globalPosition(), mouse->modifiers());
        mouse->accept();
    }
    void mouseReleaseEvent(QMouseEvent* mouse) override {
        gMouseWatch.Observe(kMouseTrackingMouseReleased, mouse->globalPosition(), mouse->modifiers());
        mouse->accept();
    }

    void keyPressEvent(QKeyEvent* key) override {
        // The text is copied with its explicit length, so it does not depend on a terminating
        // zero.
        const std::u16string text(reinterpret_cast<const char16_t*>(key->text().utf16()),
                                  static_cast<size_t>(key->text().size()));
        EventRef event = MakeKeyEvent(key->key(), static_cast<uint32_t>(key->modifiers().toInt()), text,
                                      key->isAutoRepeat());
        // Unhandled keys go up the targets' parent chain, not a second
        // time up the widgets.
        if (event)
            SendEventToEventTarget(event, target);
        key->accept();
    }

    void enterEvent(QEnterEvent* enter) override {
        // Set before the tracking events go out, so that a handler that calls SetThemeCursor on
        // entry changes the cursor of this view and not of the one the mouse left.
        gCursorWidget = this;
        if (!trackingArea)
            return;
        const cg::Point where = FromQViews(enter->position() + ToQViews(boundsOrigin));
        if (trackingArea->shape) {
            MouseOverArea(where);
            return;
        }
        trackingArea->inside = true;
        SendAreaEntered(where);
        // The move that entered the area is a move within it as well.
        SendMovedWithin(where);
    }

    void leaveEvent(QEvent*) override {
        // With a shaped area the mouse can leave the widget without having been inside the shape;
        // no exit is due then, as no entry was sent.
        if (!trackingArea || !trackingArea->inside)
            return;
        trackingArea->inside = false;
        SendSimple(kEventControlTrackingAreaExited);
    }

    void SendMovedWithin(cg::Point where) {
        auto moved = NewEvent(kEventClassMouse, kEventMouseMoved);
        moved->Set(kEventParamMouseLocation, typeHIPoint, where);
        SendEventToEventTargetWithoutPropagation(moved, target);
    }

    void SendAreaEntered(cg::Point where) {
        auto event = NewEvent(kEventClassControl, kEventControlTrackingAreaEntered);
        event->Set(kEventParamMouseLocation, typeHIPoint, where);
        const uint32_t modifiers = ModifiersFromQt(QGuiApplication::keyboardModifiers());
        event->Set(kEventParamKeyModifiers, typeUInt32, modifiers);
        TrackingAreaRef area = trackingArea.get();
        event->Set(kEventParamTrackingArea, typeTrackingAreaRef, area);
        SendEventToEventTargetWithoutPropagation(event, target);
    }

    // An area of a shape is entered and left as the mouse crosses its edge.
    void MouseOverArea(cg::Point where) {
        const bool inside = trackingArea->shape->ContainsPoint(where);
        if (inside == trackingArea->inside)
            return;
        // Changed before the event goes out. A handler that gives the area a new shape resets the
        // flag, and nothing here overwrites that afterwards.
        trackingArea->inside = inside;
        if (inside)
            SendAreaEntered(where);
        else
            SendSimple(kEventControlTrackingAreaExited);
    }

    bool event(QEvent* e) override {
        // Released and waiting for Qt to delete it: nothing reaches the
        // framework any more.
        if (retired)
            return e->type() == QEvent::DeferredDelete ? QWidget::event(e) : false;
        if (e->type() == QEvent::ToolTip && helpProc) {
            auto* help = static_cast<QHelpEvent*>(e);
            std::string text;
            cg::Rect hot;
            if (helpProc(this, FromQViews(QPointF(help->globalPos())), text, hot)) {
                const QRect hotGlobal(static_cast<int>(hot.origin.x), static_cast<int>(hot.origin.y),
                                      static_cast<int>(hot.size.width), static_cast<int>(hot.size.height));
                // The callback answers with a hot rectangle in screen coordinates, while showText
                // takes it in the widget's own. Shifting it by minus the widget's screen origin
                // converts it: for a widget at (100, 200), a rectangle at (110, 220) becomes (10,
                // 20). The tip goes away when the mouse leaves that rectangle.
                QToolTip::showText(help->globalPos(), QString::fromStdString(text), this,
                                   hotGlobal.translated(-mapToGlobal(QPoint(0, 0))));
            } else {
                QToolTip::hideText();
            }
            return true;
        }
        return QWidget::event(e);
    }

    void dragEnterEvent(QDragEnterEvent* drag) override {
        if (SendDrag(kEventControlDragEnter, *drag))
            drag->acceptProposedAction();
        else
            drag->ignore();
    }
    void dragMoveEvent(QDragMoveEvent* drag) override { SendDrag(kEventControlDragWithin, *drag); }
    void dragLeaveEvent(QDragLeaveEvent*) override {
        // Qt gives no data or position with a leave, so the handler gets an empty DragData with
        // its default location.
        DragData data;
        SendDragData(kEventControlDragLeave, data);
    }
    void dropEvent(QDropEvent* drop) override {
        if (SendDrag(kEventControlDragReceive, *drop))
            drop->acceptProposedAction();
    }

public:
    // Copies each MIME format of the drag into a flavor named after it. The source view is null
    // when the drag did not start in one of our views, since the cast then fails.
    bool SendDrag(uint32_t kind, const QDropEvent& drop) {
        DragData data;
        if (const QMimeData* mime = drop.mimeData())
            for (const QString& format : mime->formats())
                data.flavors.emplace_back(format.toStdString(), mime->data(format).toStdString());
        data.sourceView = dynamic_cast<SystemView*>(drop.source());
        data.location = FromQViews(drop.position() + ToQViews(boundsOrigin));
        return SendDragData(kind, data);
    }

    // Enter answers whether the view would accept the drop, receive whether
    // the drop succeeded.
    bool SendDragData(uint32_t kind, DragData& data) {
        auto event = NewEvent(kEventClassControl, kind);
        DragRef ref = &data;
        SystemView* self = this;
        event->Set(kEventParamDirectObject, typeHIViewRef, self);
        event->Set(kEventParamDragRef, typeDragRef, ref);
        event->Set(kEventParamMouseLocation, typeHIPoint, data.location);
        const OSStatus status = SendEventToEventTargetWithoutPropagation(event, target);
        // Entering needs two answers: the event handled, and the accept parameter set to true. A
        // handler that returns noErr but leaves the parameter out refuses the drop. For the other
        // kinds the status alone counts.
        if (kind == kEventControlDragEnter) {
            bool accept = false;
            event->Get(kEventParamControlWouldAcceptDrop, typeBoolean, accept);
            return status == noErr && accept;
        }
        return status == noErr;
    }
};

// The widget behind a WindowRef. Its geometry covers the bars and the content together, while
// callers give and get the content's rectangle; ContentRect and BarsHeight convert between the
// two. It holds one reference to its content view, and its target is the parent of that view's
// target.
struct Window final : public QWidget {
    Window() : QWidget(nullptr, Qt::Window) {
        target = NewEventTarget(nullptr);
        content = new SystemView(this);
        content->ownWindow = this;
        SetEventTargetParent(content->target, target);
        setAttribute(Qt::WA_DontShowOnScreen, false);
    }
    ~Window() override { Retire(); }

    bool event(QEvent* e) override {
        // Taken out of the program's windows and waiting for Qt to delete
        // it: a late resize or close no longer reaches the framework.
        if (retired)
            return e->type() == QEvent::DeferredDelete ? QWidget::event(e) : false;
        return QWidget::event(e);
    }

    // Takes the window out of the program's windows at once; the widget
    // itself is deleted by Qt once the event it may be inside returned.
    void Retire() {
        // Runs from DisposeWindow and once more from the destructor, so whatever it gives up is
        // also set to null. From here on event() lets nothing but Qt's deferred deletion through.
        retired = true;
        auto& list = WindowList();
        std::erase(list, this);
        // Sheets belong to whoever made them, not to their parent.
        for (Window* other : list)
            if (other->parentWidget() == this)
                other->setParent(nullptr, other->windowFlags() & ~Qt::Sheet);
        // The content view may outlive the window in a holder's hands.
        if (content) {
            content->ownWindow = nullptr;
            content->setParent(nullptr);
            content->hide();
            SetEventTargetParent(content->target, nullptr);
            content = nullptr;
        }
        DisposeEventTarget(target);
        target = nullptr;
    }

    EventTargetRef target = nullptr;
    SystemView* content = nullptr;
    int16_t windowClass = 6;
    uint32_t attributes = 0;
    int16_t kind = kWindowKindOurs;
    void* refCon = nullptr;
    // The toolbox's own notion of the active window, changed by SelectWindow, HideWindow and
    // HiliteWindow. Focus changes of the window system do not touch it.
    bool active = false;
    bool retired = false;
    bool modal = false;
    // The flags ApplyFlags set last; a widget's own are never plain Qt::Widget.
    Qt::WindowFlags appliedFlags = Qt::Widget;
    SystemView* focus = nullptr;
    // The geometry we set last, and the one last reported: a change to
    // anything else was the user's (through the window manager).
    QRect ourGeometry;
    QRect reportedGeometry;
    // The user's state to return to when zooming in.
    QRect userState;
    // The limits as the caller asked for them, hiding the QWidget functions of the same names.
    // What Qt enforces is derived from them in ApplySizeLimits and can be wider.
    QSize minimumSize{0, 0}, maximumSize{QWIDGETSIZE_MAX, QWIDGETSIZE_MAX};
    // A bar above the content (the toolbar): while shown it takes the top
    // of the widget and the content lies below it, as the content of a
    // window with a toolbar lies below the toolbar.
    QPointer<QWidget> topBar;
    // A document window's menu bar lies above all: the program's menus in
    // the window, as a desktop without one global bar shows them.
    QPointer<QWidget> menuBar;

    // Asks isHidden and not isVisible: the children of a window that is not on screen yet are not
    // visible, but a bar that was switched on must already count in the layout.
    int TopBarHeight() const { return topBar && !topBar->isHidden() ? topBar->sizeHint().height() : 0; }
    int MenuBarHeight() const { return menuBar && !menuBar->isHidden() ? menuBar->sizeHint().height() : 0; }
    int BarsHeight() const { return MenuBarHeight() + TopBarHeight(); }
    // Moves the top edge down and leaves the bottom where it is: a window of height 500 with bars
    // of 64 has a content of height 436.
    QRect ContentRect() const { return geometry().adjusted(0, BarsHeight(), 0, 0); }

    void SendWindowEvent(uint32_t eventKind) {
        auto event = NewEvent(kEventClassWindow, eventKind);
        WindowRef self = this;
        event->Set(kEventParamDirectObject, typeWindowRef, self);
        SendEventToEventTarget(event, target);
    }

    // ourGeometry must be set first. On a visible window setGeometry delivers the move and resize
    // events before it returns, and ReportBoundsChange would take our own change for the user's.
    // On a hidden window Qt holds the events back, so the content is laid out here without waiting
    // for them.
    void SetOurGeometry(const QRect& r) {
        ourGeometry = r;
        setGeometry(r);
        SyncContentFrame();
    }

    void ReportBoundsChange() {
        const QRect now = geometry();
        uint32_t attributes = 0;
        // Compared with what was last reported, so the separate move and resize events of one
        // change do not report the same part twice. When nothing is new, no event is sent.
        if (now.topLeft() != reportedGeometry.topLeft())
            attributes |= kWindowBoundsChangeOriginChanged;
        if (now.size() != reportedGeometry.size())
            attributes |= kWindowBoundsChangeSizeChanged;
        if (!attributes)
            return;
        reportedGeometry = now;
        // A geometry we did not set came from outside, and the parts that changed get the user
        // flags. Set to (100, 100) and found at (120, 100) with the same size, the window reports
        // an origin change and a user drag, but no resize. Taking the geometry over makes it the
        // base for the next comparison.
        if (now != ourGeometry) {
            if (attributes & kWindowBoundsChangeOriginChanged)
                attributes |= kWindowBoundsChangeUserDrag;
            if (attributes & kWindowBoundsChangeSizeChanged)
                attributes |= kWindowBoundsChangeUserResize;
            ourGeometry = now;
        }
        auto event = NewEvent(kEventClassWindow, kEventWindowBoundsChanged);
        WindowRef self = this;
        event->Set(kEventParamDirectObject, typeWindowRef, self);
        auto clamp16 = [](int value) { return static_cast<int16_t>(std::clamp(value, -32768, 32767)); };
        const QRect content = ContentRect();
        // Bottom and right are computed from the sizes because QRect::bottom() is the last row
        // inside: a top of 100 and a height of 300 must give 400, not 399. The clamp keeps large
        // screen positions from wrapping in 16 bits.
        const QDRect16 bounds{clamp16(content.top()), clamp16(content.left()),
                              clamp16(content.top() + content.height()), clamp16(content.left() + content.width())};
        event->Set(kEventParamCurrentBounds, typeQDRectangle, bounds);
        event->Set(kEventParamAttributes, typeUInt32, attributes);
        SendEventToEventTarget(event, target);
    }

    void ApplyFlags() {
        // Class 5 becomes a tool window, lower classes dialogs and the rest plain windows.
        // CustomizeWindowHint switches off Qt's default decorations, so the title bar gets just
        // the buttons whose attributes are set.
        Qt::WindowFlags flags = Qt::Window;
        if (windowClass == 5)
            flags = Qt::Tool;
        else if (windowClass <= 4)
            flags = Qt::Dialog;
        flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
        if (attributes & kWindowCloseBoxAttribute)
            flags |= Qt::WindowCloseButtonHint;
        if (attributes & kWindowCollapseBoxAttribute)
            flags |= Qt::WindowMinimizeButtonHint;
        if (attributes & kWindowFullZoomAttribute)
            flags |= Qt::WindowMaximizeButtonHint;
        // Compared with what we asked for last: Qt adds hints of its own to
        // the flags it keeps, so they never equal ours.
        if (flags == appliedFlags)
            return;
        // Stored before the window menu hint is added further down, so that the next call compares
        // like with like.
        appliedFlags = flags;
        const bool wasVisible = isVisible();
        // Through the widget a change unmaps a shown window and maps it
        // again, which a busy window manager can leave unmapped for good;
        // the native window takes a change of its hints in place.
        if (wasVisible && windowHandle() != nullptr &&
            (flags & Qt::WindowType_Mask) == (windowFlags() & Qt::WindowType_Mask)) {
            // As Qt completes the flags it is given: a window that has a
            // minimise or maximise button has its window menu too.
            if (flags & (Qt::WindowMaximizeButtonHint | Qt::WindowMinimizeButtonHint))
                flags |= Qt::WindowSystemMenuHint;
            overrideWindowFlags(flags);
            windowHandle()->setFlags(flags);
            return;
        }
        // setWindowFlags hides the widget, hence the show afterwards for a window that was
        // visible.
        setWindowFlags(flags);
        if (wasVisible)
            show();
    }

    void ApplySizeLimits() {
        // Only the user's resizing keeps to the limits: a window is never
        // forced past its current size by them.
        const bool resizable = attributes & kWindowResizableAttribute;
        // Both limits give way to the present size. With a minimum of 200 x 100 and a size of 150
        // x 300, the enforced minimum is 150 x 100; a maximum of 800 x 600 at a size of 1000 x 500
        // becomes 1000 x 600. As the result depends on the size, it is worked out again after the
        // limits or the size are changed.
        const QSize current = size();
        setMinimumSize(resizable ? minimumSize.boundedTo(current) : QSize(0, 0));
        setMaximumSize(resizable ? maximumSize.expandedTo(current) : QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    }

    void SyncContentFrame() {
        if (!content)
            return;
        // The menu bar comes first, the top bar below it and the content below both. With a height
        // of 500 and bars of 24 and 40 the content starts at 64 and is 436 high; a window lower
        // than its bars gives it height 0.
        const int menu = MenuBarHeight();
        if (menuBar)
            menuBar->setGeometry(0, 0, width(), menu);
        if (topBar)
            topBar->setGeometry(0, menu, width(), TopBarHeight());
        const int bar = menu + TopBarHeight();
        const int contentHeight = std::max(0, height() - bar);
        // The frame's origin stays (0, 0) whatever the bars take: the shift is in the widget's
        // position alone, so view coordinates do not change when a bar comes or goes.
        content->frame = cg::Rect{{0, 0}, {static_cast<float>(width()), static_cast<float>(contentHeight)}};
        content->setGeometry(0, bar, width(), contentHeight);
    }

protected:
    void resizeEvent(QResizeEvent*) override {
        // The content must have its new frame before the two events go out, since their handlers
        // read it.
        SyncContentFrame();
        content->SendSimple(kEventControlBoundsChanged);
        ReportBoundsChange();
    }
    void moveEvent(QMoveEvent*) override { ReportBoundsChange(); }
    void closeEvent(QCloseEvent* close) override {
        // The framework decides whether and how the window closes.
        close->ignore();
        SendWindowEvent(kEventWindowClose);
    }
};

// One hidden view on the way up is enough for false. At a content view the window's own state
// decides; a tree in no window counts as shown if none of its views is hidden.
bool SystemView::ShownOnScreen() const {
    for (const SystemView* v = this; v; v = v->superview) {
        if (!v->visible)
            return false;
        if (v->ownWindow)
            return v->ownWindow->isVisible();
    }
    return true;
}

namespace {

// Qt needs the application object before the first widget is made, so functions that can be the
// first call into this code go through here.
void EnsureWidgets() {
    if (!HasApplication())
        InitApplication();
}

// The top-most view of the view's tree.
SystemView* RootOf(SystemView* view) {
    while (view->superview)
        view = view->superview;
    return view;
}

// Raising the children from the back to the front leaves the last of the list on top, which makes
// Qt's stacking equal to the order of subviews.
void RestackSiblings(SystemView* parent) {
    for (SystemView* child : parent->subviews)
        child->raise();
}

// Hidden before it loses its parent, because a widget without one is a window of its own to Qt.
// The visible flag is left alone, so adding the view elsewhere restores its state. Without a
// superview nothing happens, and repeated calls do no harm.
void DetachFromSuperview(SystemView* view) {
    SystemView* parent = view->superview;
    if (!parent)
        return;
    std::erase(parent->subviews, view);
    view->superview = nullptr;
    view->hide();
    view->setParent(nullptr);
    SetEventTargetParent(view->target, nullptr);
}

} // namespace

// The caller owns the first reference and gives it back with ReleaseSystemView. The widget starts
// hidden, since without a superview it would open as a window.
HIViewRef CreateSystemView() {
    EnsureWidgets();
    auto* view = new SystemView(nullptr);
    view->hide();
    return view;
}

void RetainSystemView(HIViewRef view) {
    if (view)
        ++view->refCount;
}

// Nothing happens until the last reference goes. The destruct event is sent first, while the view
// still has its target, children and superview. The children are then detached, not released: Qt
// would delete them with the parent widget although others may hold references. Detaching edits
// the list of subviews, so the loop runs over a copy.
void ReleaseSystemView(HIViewRef view) {
    if (!view || --view->refCount > 0)
        return;
    auto destruct = NewEvent(kEventClassHIObject, kEventHIObjectDestruct);
    SendEventToEventTargetWithoutPropagation(destruct, view->target);
    for (SystemView* child : std::vector<SystemView*>(view->subviews))
        DetachFromSuperview(child);
    DetachFromSuperview(view);
    if (view->ownWindow) {
        // A content view is deleted with its window.
        view->ownWindow->content = nullptr;
        view->ownWindow = nullptr;
    }
    if (gCursorWidget == view)
        gCursorWidget = nullptr;
    // The view may be painting or handling the click that released it;
    // Qt deletes it once that handler returned.
    DisposeEventTarget(view->target);
    view->target = nullptr;
    view->hide();
    view->retired = true;
    DeleteAfterDelivery(view);
}

EventTargetRef HIViewGetEventTarget(HIViewRef view) { return view ? view->target : nullptr; }

void SetControlReference(HIViewRef view, void* reference) {
    if (view)
        view->controlReference = reference;
}
void* GetControlReference(HIViewRef view) { return view ? view->controlReference : nullptr; }
void SetControlID(HIViewRef view, FourCharCode signature, int32_t id) {
    if (!view)
        return;
    view->signature = signature;
    view->controlId = id;
}
FourCharCode GetControlSignature(HIViewRef view) { return view ? view->signature : 0; }

// Takes the child out of its old superview, so a view has at most one parent, and adding it to the
// same one again brings it to the front. Content views are refused, and so are the parent itself
// and its ancestors, which would close the tree into a ring that the walks up never leave.
OSStatus HIViewAddSubview(HIViewRef parent, HIViewRef child) {
    if (!parent || !child || parent == child || child->ownWindow)
        return paramErr;
    for (SystemView* v = parent; v; v = v->superview)
        if (v == child)
            return paramErr;
    DetachFromSuperview(child);
    parent->subviews.push_back(child);
    child->superview = parent;
    child->setParent(parent);
    SetEventTargetParent(child->target, parent->target);
    child->PlaceWidget();
    child->setVisible(child->visible);
    child->raise();
    return noErr;
}

OSStatus HIViewRemoveFromSuperview(HIViewRef view) {
    if (!view)
        return paramErr;
    DetachFromSuperview(view);
    return noErr;
}

HIViewRef HIViewGetSuperview(HIViewRef view) { return view ? view->superview : nullptr; }
std::vector<HIViewRef> HIViewGetSubviews(HIViewRef view) { return view ? view->subviews : std::vector<HIViewRef>{}; }

// The list runs from back to front, so the end is the top and the beginning the bottom. A view
// without siblings order, that is without a superview, gives paramErr.
OSStatus HIViewSetZOrderTop(HIViewRef view, bool above) {
    if (!view || !view->superview)
        return paramErr;
    auto& siblings = view->superview->subviews;
    std::erase(siblings, view);
    if (above)
        siblings.push_back(view);
    else
        siblings.insert(siblings.begin(), view);
    RestackSiblings(view->superview);
    return noErr;
}

void HIViewSetSubviewsSupported(HIViewRef) {}

OSStatus HIViewSetFrame(HIViewRef view, const cg::Rect& frame) {
    if (!view)
        return paramErr;
    // Written as a negated comparison so that a NaN, which compares false with everything, is
    // refused together with negative sizes.
    if (!(frame.size.width >= 0) || !(frame.size.height >= 0))
        return paramErr;
    view->frame = frame;
    if (view->ownWindow) {
        // The content view fills its window: its frame follows the window.
        view->frame.origin = cg::Point{};
    }
    view->PlaceWidget();
    // A view drawn at a new place or size is drawn whole.
    view->dirty += QRegion(QRectF(view->boundsOrigin.x, view->boundsOrigin.y, view->frame.size.width,
                                  view->frame.size.height).toAlignedRect());
    // Sent on each call, also when the frame is the same as before; a handler that sets the frame
    // again without a test of its own would loop.
    view->SendSimple(kEventControlBoundsChanged);
    return noErr;
}

cg::Rect HIViewGetFrame(HIViewRef view) { return view ? view->frame : cg::Rect{}; }
cg::Rect HIViewGetBounds(HIViewRef view) { return view ? view->Bounds() : cg::Rect{}; }

OSStatus HIViewSetBoundsOrigin(HIViewRef view, float x, float y) {
    if (!view)
        return paramErr;
    // Scrolls the view: its own frame stays, while the children's widgets move because PlaceWidget
    // subtracts the new origin. Raising the origin's y from 0 to 50 moves a child 50 up on the
    // screen without changing the child's frame.
    view->boundsOrigin = cg::Point{x, y};
    for (SystemView* child : view->subviews)
        child->PlaceWidget();
    view->update();
    view->SendSimple(kEventControlBoundsChanged);
    return noErr;
}

OSStatus HIViewSetVisible(HIViewRef view, bool visible) {
    if (!view)
        return paramErr;
    view->visible = visible;
    // A view that hangs in nothing just remembers the wish, because showing its parentless widget
    // would open a window.
    if (view->superview || view->ownWindow)
        view->setVisible(visible);
    return noErr;
}
bool HIViewIsVisible(HIViewRef view) { return view && view->visible; }
bool HIViewIsLatentlyVisible(HIViewRef view) { return view && view->ShownOnScreen(); }

OSStatus HIViewSetEnabled(HIViewRef view, bool enabled) {
    if (!view)
        return paramErr;
    view->enabled = enabled;
    // Qt disables the child widgets along with the view, but their own enabled flags stay, so
    // HIViewIsEnabled on a child answers for that child alone.
    view->setEnabled(enabled);
    return noErr;
}
bool HIViewIsEnabled(HIViewRef view) { return view && view->enabled; }

OSStatus HIViewSetDrawingEnabled(HIViewRef view, bool enabled) {
    if (!view)
        return paramErr;
    view->drawingEnabled = enabled;
    // Requests a paint of the whole view, since paints that came while drawing was off were
    // dropped.
    if (enabled)
        view->update();
    return noErr;
}

OSStatus HIViewSetNeedsDisplay(HIViewRef view) {
    if (!view)
        return paramErr;
    return HIViewSetNeedsDisplayInRect(view, view->Bounds());
}

OSStatus HIViewSetNeedsDisplayInRect(HIViewRef view, const cg::Rect& rect) {
    if (!view)
        return paramErr;
    return HIViewSetNeedsDisplayInShape(view, cg::Shape(rect));
}

OSStatus HIViewSetNeedsDisplayInShape(HIViewRef view, const cg::Shape& shape) {
    if (!view)
        return paramErr;
    // The marks are kept in bounds coordinates, but Qt wants the update in the widget's: under a
    // bounds origin of (0, 150) a mark at y 160 asks for an update at y 10. The update only
    // schedules a paint; the marks stay until paintEvent takes them.
    const QRegion& region = *static_cast<const QRegion*>(shape.NativeRegion());
    view->dirty += region;
    view->update(region.translated(-static_cast<int>(std::lround(view->boundsOrigin.x)),
                                   -static_cast<int>(std::lround(view->boundsOrigin.y))));
    return noErr;
}

cg::Shape HIViewGetNeedsDisplay(HIViewRef view) {
    cg::Shape shape;
    if (view)
        *static_cast<QRegion*>(shape.NativeRegion()) = view->dirty;
    return shape;
}

namespace {
// Paints at once where update() would wait for the event loop. Views without marks are passed
// over, but their children are still visited. The copy keeps the loop valid when a draw handler
// adds or removes subviews.
void RepaintMarked(SystemView* view) {
    if (!view->dirty.isEmpty() && view->isVisible())
        view->repaint(view->dirty.translated(-static_cast<int>(std::lround(view->boundsOrigin.x)),
                                             -static_cast<int>(std::lround(view->boundsOrigin.y))));
    for (SystemView* child : std::vector<SystemView*>(view->subviews))
        RepaintMarked(child);
}
} // namespace

void HIWindowFlush(WindowRef window) {
    // A hidden window does not paint: the marks stay until it is shown.
    if (!window || !window->isVisible() || !window->content)
        return;
    // A window paints once the window system has exposed it.
    QApplication::processEvents();
    RepaintMarked(window->content);
}

namespace {

// The view's bounds point in the coordinates of its top-level widget's
// screen position.
QPointF ToGlobal(SystemView* view, cg::Point point) {
    return view->mapToGlobal(ToQViews(point) - ToQViews(view->boundsOrigin));
}
cg::Point FromGlobal(SystemView* view, QPointF global) {
    return FromQViews(view->mapFromGlobal(global) + ToQViews(view->boundsOrigin));
}

// Walks the frames up to the root: exact in floats and valid without a
// window or before the window was shown.
bool ToRoot(SystemView* view, cg::Point& point, SystemView*& root) {
    // Each step turns a point in the view's bounds into one in its superview's. A point (3, 8) in
    // a view with frame origin (10, 20) and bounds origin (0, 5) becomes (13, 23). After the loop
    // the root's own bounds origin is taken off, which leaves a position inside the root's widget.
    while (view->superview) {
        point.x += view->frame.origin.x - view->boundsOrigin.x;
        point.y += view->frame.origin.y - view->boundsOrigin.y;
        view = view->superview;
    }
    point.x -= view->boundsOrigin.x;
    point.y -= view->boundsOrigin.y;
    root = view;
    return true;
}

// The inverse of ToRoot: it starts from a position inside the root's widget and goes down, so the
// chain collected on the way up is reversed first. The root is handled before the loop because its
// frame does not count.
void FromRoot(SystemView* view, cg::Point& point) {
    std::vector<SystemView*> chain;
    for (SystemView* v = view; v; v = v->superview)
        chain.push_back(v);
    std::reverse(chain.begin(), chain.end());
    point.x += chain.front()->boundsOrigin.x;
    point.y += chain.front()->boundsOrigin.y;
    for (size_t i = 1; i < chain.size(); ++i) {
        point.x -= chain[i]->frame.origin.x - chain[i]->boundsOrigin.x;
        point.y -= chain[i]->frame.origin.y - chain[i]->boundsOrigin.y;
    }
}

} // namespace

// The root's widget is the common ground. Without a source the point is taken as a position in the
// root of the target, and without a target the result is a position in the source's root. Two
// views of one tree need no screen position, so this works before a window is shown.
OSStatus HIViewConvertPoint(cg::Point& point, HIViewRef from, HIViewRef to) {
    if (from == to)
        return noErr;
    SystemView* fromRoot = nullptr;
    SystemView* toRoot = nullptr;
    if (from)
        ToRoot(from, point, fromRoot);
    if (to) {
        toRoot = RootOf(to);
        if (from && fromRoot != toRoot) {
            // Different trees meet on the screen.
            const QPointF global = fromRoot->mapToGlobal(ToQViews(point));
            point = FromQViews(toRoot->mapFromGlobal(global));
        }
        FromRoot(to, point);
    }
    return noErr;
}

cg::Point HIViewPointToScreen(HIViewRef view, cg::Point point) {
    return view ? FromQViews(ToGlobal(view, point)) : point;
}
cg::Point HIViewPointFromScreen(HIViewRef view, cg::Point point) {
    return view ? FromGlobal(view, ToQViews(point)) : point;
}

WindowRef HIViewGetWindow(HIViewRef view) { return view ? view->OwningWindow() : nullptr; }

// The view's handler computes the answer. If the event is not handled, its status goes back to the
// caller; a handler that returns noErr without the bounds parameter makes the final Get decide the
// result.
OSStatus HIViewGetOptimalBounds(HIViewRef view, cg::Rect& bounds) {
    if (!view)
        return paramErr;
    auto event = NewEvent(kEventClassControl, kEventControlGetOptimalBounds);
    event->Set(kEventParamDirectObject, typeHIViewRef, view);
    const OSStatus status = SendEventToEventTargetWithoutPropagation(event, view->target);
    if (status != noErr)
        return status;
    return event->Get(kEventParamControlOptimalBounds, typeHIRect, bounds);
}

OSStatus HIViewNewTrackingArea(HIViewRef view, TrackingAreaRef& area) {
    if (!view)
        return paramErr;
    // A view has one area at a time, and making another deletes the first, so a reference kept
    // from before must not be used again.
    view->trackingArea = std::make_unique<TrackingArea>(TrackingArea{view, std::nullopt, false});
    // Without mouse tracking Qt delivers moves only while a button is down, and the area would
    // miss the plain ones.
    view->setMouseTracking(true);
    area = view->trackingArea.get();
    return noErr;
}
OSStatus HIViewChangeTrackingArea(TrackingAreaRef area) { return area ? noErr : paramErr; }
OSStatus HIViewChangeTrackingArea(TrackingAreaRef area, const cg::Shape& shape) {
    if (!area)
        return paramErr;
    area->shape = shape;
    // The next move decides afresh whether the mouse is inside.
    area->inside = false;
    return noErr;
}
std::optional<cg::Shape> HIViewGetTrackingAreaShape(TrackingAreaRef area) {
    return area ? area->shape : std::nullopt;
}
bool HIViewHasTrackingArea(HIViewRef view) { return view && view->trackingArea; }

void HIViewSetHelpContentCallback(HIViewRef view, HelpContentProc proc) {
    if (view)
        view->helpProc = proc;
}
bool HIViewHasHelpContentCallback(HIViewRef view) { return view && view->helpProc; }
// Asks the callback as a tool tip event does, but shows nothing. It gives false without a view or
// a callback.
bool HIViewHelpTagAt(HIViewRef view, cg::Point globalMouse, std::string& text, cg::Rect& hotRect) {
    return view && view->helpProc && view->helpProc(view, globalMouse, text, hotRect);
}

// The number is kept even when no view is under the mouse, so CurrentThemeCursor reports what was
// asked for last.
void SetThemeCursor(int16_t cursor) {
    gThemeCursor = cursor;
    ApplyCursor();
}
int16_t CurrentThemeCursor() { return gThemeCursor; }

// Converts Qt's milliseconds to sixtieths of a second, rounding up so that the interval never gets
// shorter: 400 ms give 24999 / 1000 = 24, and 410 ms give 25599 / 1000 = 25.
uint32_t GetDblTime() {
    EnsureWidgets();
    const int ms = QGuiApplication::styleHints()->mouseDoubleClickInterval();
    return static_cast<uint32_t>((ms * 60 + 999) / 1000);
}

// Windows.

OSStatus CreateNewWindow(int16_t windowClass, uint32_t attributes, const cg::Rect& contentRect, WindowRef& window) {
    // Cleared first, so a refused call leaves null behind. The new window is hidden and not
    // active; it joins the list at the front before a menu bar is attached to it.
    window = nullptr;
    if (windowClass < 1 || windowClass > 6 || !(contentRect.size.width >= 0) || !(contentRect.size.height >= 0))
        return paramErr;
    EnsureWidgets();
    auto* w = new Window;
    w->windowClass = windowClass;
    w->attributes = attributes;
    w->ApplyFlags();
    // Alerts and modal dialogs block the application's other windows.
    if (windowClass <= 4) {
        // Modality is set while the window is still hidden, as Qt ignores a change on a visible
        // one.
        w->modal = true;
        w->setWindowModality(Qt::ApplicationModal);
    }
    w->SetOurGeometry(ToQRectViews(contentRect));
    // The starting geometry counts as reported already. Qt delivers the first move and resize
    // events when the window is about to be shown, and they would otherwise look like a change.
    w->reportedGeometry = w->geometry();
    w->content->show();
    WindowList().insert(WindowList().begin(), w);
    window = w;
    if (windowClass == 6)
        AttachMenuBarToWindow(w);
    return noErr;
}

// Gives back the window's reference to its content view. If it is the last one, the view goes
// through its full release with the destruct event; otherwise the count drops and the other
// holders keep a view without a window. The view leaves the widget tree first, because Qt deletes
// children with their parent. The window pointer must not be used after this call.
void DisposeWindow(WindowRef window) {
    if (!window)
        return;
    window->hide();
    if (SystemView* content = window->content) {
        // A content view someone still holds lives on without its window.
        content->ownWindow = nullptr;
        content->setParent(nullptr);
        window->content = nullptr;
        if (content->refCount <= 1)
            ReleaseSystemView(content);
        else
            --content->refCount;
    }
    // A click on one of its buttons or a paint of one of its views may be
    // what closed it: Qt is still inside that widget's handler.
    window->Retire();
    DeleteAfterDelivery(window);
}

EventTargetRef GetWindowEventTarget(WindowRef window) { return window ? window->target : nullptr; }
HIViewRef HIViewGetRoot(WindowRef window) { return window ? window->content : nullptr; }
HIViewRef GetContentView(WindowRef window) { return window ? window->content : nullptr; }
int16_t GetWindowClass(WindowRef window) { return window ? window->windowClass : 0; }
uint32_t GetWindowAttributes(WindowRef window) { return window ? window->attributes : 0; }
void ChangeWindowAttributes(WindowRef window, uint32_t set, uint32_t clear) {
    if (!window)
        return;
    // Clearing comes after setting, so an attribute named in both ends up off. The flags and
    // limits depend on the attributes and are worked out again.
    window->attributes = (window->attributes | set) & ~clear;
    window->ApplyFlags();
    window->ApplySizeLimits();
}
int16_t GetWindowKind(WindowRef window) { return window ? window->kind : 0; }
void SetWindowKind(WindowRef window, int16_t kind) {
    if (window)
        window->kind = kind;
}
void SetWRefCon(WindowRef window, void* reference) {
    if (window)
        window->refCon = reference;
}
void* GetWRefCon(WindowRef window) { return window ? window->refCon : nullptr; }

void SetWindowTitle(WindowRef window, const std::u16string& title) {
    if (window)
        window->setWindowTitle(QString::fromUtf16(title.data(), static_cast<qsizetype>(title.size())));
}
std::u16string GetWindowTitle(WindowRef window) {
    if (!window)
        return {};
    const QString title = window->windowTitle();
    return std::u16string(reinterpret_cast<const char16_t*>(title.utf16()), static_cast<size_t>(title.size()));
}

cg::Rect GetWindowContentBounds(WindowRef window) {
    if (!window)
        return {};
    const QRect g = window->ContentRect();
    return cg::Rect{{static_cast<float>(g.x()), static_cast<float>(g.y())},
                    {static_cast<float>(g.width()), static_cast<float>(g.height())}};
}

OSStatus SetWindowContentBounds(WindowRef window, const cg::Rect& r) {
    if (!window || !(r.size.width >= 0) || !(r.size.height >= 0))
        return paramErr;
    // The caller's rectangle is for the content, so the window grows upwards by the bars. A
    // content at top 100 and height 300 with bars of 64 gives a window at top 36 and height 364.
    window->SetOurGeometry(ToQRectViews(r).adjusted(0, -window->BarsHeight(), 0, 0));
    window->ApplySizeLimits();
    return noErr;
}

void SetWindowTopBar(WindowRef window, void* widget) {
    if (!window)
        return;
    // Taken before the bars change and used again at the end, so the content keeps its place on
    // the screen while the window's top edge moves by the difference in bar height. The new bar
    // starts hidden; ShowWindowTopBar turns it on.
    const QRect content = window->ContentRect();
    if (window->topBar && window->topBar != widget)
        window->topBar->hide();
    window->topBar = static_cast<QWidget*>(widget);
    if (window->topBar) {
        window->topBar->setParent(window);
        window->topBar->hide();
    }
    window->SetOurGeometry(content.adjusted(0, -window->BarsHeight(), 0, 0));
}

void ShowWindowTopBar(WindowRef window, bool shown) {
    // The last test stops when there is nothing to do: a bar that is not hidden has isHidden()
    // false, which differs from a shown of true. Without it a repeated call would lay out the
    // window again.
    if (!window || !window->topBar || window->topBar->isHidden() != shown)
        return;
    // The window keeps its top edge and grows or shrinks below it, so the
    // content moves down under a shown bar and up when it goes.
    const QRect content = window->ContentRect();
    // Switched before the new height is computed, because BarsHeight counts only bars that are not
    // hidden. For a content of height 300 and a bar of 40, showing makes the window 340 high with
    // its top edge in place, and hiding brings it back to 300.
    window->topBar->setVisible(shown);
    window->SetOurGeometry(QRect(window->geometry().topLeft(),
                                 QSize(content.width(), content.height() + window->BarsHeight())));
}

bool IsWindowTopBarShown(WindowRef window) { return window && window->TopBarHeight() > 0; }

void SetWindowMenuBar(WindowRef window, void* widget) {
    if (!window)
        return;
    // The content keeps its screen position, as with SetWindowTopBar, but a menu bar is shown at
    // once, so the window's top edge moves up by its height. A null widget takes the bar away and
    // gives the space back.
    const QRect content = window->ContentRect();
    if (window->menuBar && window->menuBar != widget)
        window->menuBar->hide();
    window->menuBar = static_cast<QWidget*>(widget);
    if (window->menuBar) {
        window->menuBar->setParent(window);
        window->menuBar->show();
    }
    window->SetOurGeometry(content.adjusted(0, -window->BarsHeight(), 0, 0));
}

void* GetWindowMenuBar(WindowRef window) { return window ? window->menuBar.data() : nullptr; }
void* GetWindowTopBar(WindowRef window) { return window ? window->topBar.data() : nullptr; }

// The shown event is sent when the window was hidden before, so repeated calls send one. Showing
// does not activate the window or bring it forward in the list; SelectWindow does that.
void ShowWindow(WindowRef window) {
    if (!window)
        return;
    const bool wasVisible = window->isVisible();
    window->show();
    window->content->setVisible(window->content->visible);
    if (!wasVisible)
        window->SendWindowEvent(kEventWindowShown);
}

// The window keeps its place in the list and its content. An active one is told that it lost that
// state, but no other window is made active in its place.
void HideWindow(WindowRef window) {
    if (!window)
        return;
    window->hide();
    if (window->active) {
        window->active = false;
        window->SendWindowEvent(kEventWindowDeactivated);
    }
}

bool IsWindowVisible(WindowRef window) { return window && window->isVisible(); }

// Brings the window to the front of the list even when it is hidden, but only a visible one
// becomes active. The others are told first that they are no longer active, so two windows do not
// count as active while the handlers run. The loop uses a copy because those handlers may change
// the list.
void SelectWindow(WindowRef window) {
    if (!window)
        return;
    auto& list = WindowList();
    std::erase(list, window);
    list.insert(list.begin(), window);
    window->raise();
    for (Window* other : std::vector<Window*>(list))
        if (other != window && other->active) {
            other->active = false;
            other->SendWindowEvent(kEventWindowDeactivated);
        }
    if (!window->active && window->isVisible()) {
        window->active = true;
        window->activateWindow();
        window->SendWindowEvent(kEventWindowActivated);
    }
}

bool IsWindowActive(WindowRef window) { return window && window->active; }

void SetWindowModal(WindowRef window, bool modal) {
    if (!window)
        return;
    window->modal = modal;
    if (window->parentWidget())
        return; // a sheet stays modal to its parent
    // Hiding and showing go straight to the widget, so the toolbox events of ShowWindow and
    // HideWindow are not sent for this detour.
    const bool wasVisible = window->isVisible();
    // Qt takes a change of modality only while the window is hidden.
    if (wasVisible)
        window->hide();
    window->setWindowModality(modal ? Qt::ApplicationModal : Qt::NonModal);
    if (wasVisible)
        window->show();
}

// Sets the state without sending activation events and without touching the other windows, unlike
// SelectWindow.
void HiliteWindow(WindowRef window, bool hilited) {
    if (!window || window->active == hilited)
        return;
    window->active = hilited;
    if (hilited && window->isVisible())
        window->activateWindow();
}

// The parameters have the heights first, while QSize takes the width first. Negative limits count
// as 0. Nothing takes effect on a window that lacks the resizable attribute, but the values are
// kept for when it is set.
void SetWindowResizeLimits(WindowRef window, int16_t minHeight, int16_t minWidth, int16_t maxHeight, int16_t maxWidth) {
    if (!window)
        return;
    window->minimumSize = QSize(std::max<int>(0, minWidth), std::max<int>(0, minHeight));
    window->maximumSize = QSize(std::max<int>(0, maxWidth), std::max<int>(0, maxHeight));
    window->ApplySizeLimits();
}

namespace {
// Keeps the top-left corner if it can, cuts the size to the screen and then pushes the window back
// inside. On an area 1024 wide from 0, a window at 900 with an ideal width of 600 has its right
// edge moved to 1023 and so starts at 424. Left and top come last and win.
QRect StandardState(WindowRef window, int32_t idealHeight, int32_t idealWidth) {
    const QRect available = ToQRectViews(GetAvailableWindowPositioningBounds());
    QRect standard(window->geometry().topLeft(), QSize(std::min(idealWidth, available.width()),
                                                      std::min(idealHeight, available.height())));
    // The zoomed window lies wholly on the screen.
    if (standard.right() > available.right())
        standard.moveRight(available.right());
    if (standard.bottom() > available.bottom())
        standard.moveBottom(available.bottom());
    standard.moveLeft(std::max(standard.left(), available.left()));
    standard.moveTop(std::max(standard.top(), available.top()));
    return standard;
}
} // namespace

// Compares sizes alone: a window of the ideal size counts as zoomed wherever it stands.
bool IsWindowInStandardState(WindowRef window, int32_t idealHeight, int32_t idealWidth) {
    return window && window->geometry().size() == StandardState(window, idealHeight, idealWidth).size();
}

// Zooming out saves the present geometry first and zooming in returns to it. Before the first zoom
// out the saved rectangle is empty, thus not valid, and zooming in leaves the window where it is.
OSStatus ZoomWindowIdeal(WindowRef window, bool zoomOut, int32_t idealHeight, int32_t idealWidth) {
    if (!window)
        return paramErr;
    if (zoomOut) {
        window->userState = window->geometry();
        window->SetOurGeometry(StandardState(window, idealHeight, idealWidth));
    } else if (window->userState.isValid()) {
        window->SetOurGeometry(window->userState);
    }
    window->ApplySizeLimits();
    return noErr;
}

void CollapseWindow(WindowRef window, bool collapse) {
    if (!window || collapse == window->isMinimized())
        return;
    if (collapse)
        window->showMinimized();
    else
        window->showNormal();
}
bool IsWindowCollapsed(WindowRef window) { return window && window->isMinimized(); }

cg::Rect GetAvailableWindowPositioningBounds() {
    EnsureWidgets();
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? FromQRect(screen->availableGeometry()) : cg::Rect{{0, 0}, {1024, 768}};
}

OSStatus RepositionWindow(WindowRef window, WindowRef parent, Placement placement) {
    if (!window)
        return paramErr;
    const QRect area = parent ? parent->geometry() : ToQRectViews(GetAvailableWindowPositioningBounds());
    QRect g = window->geometry();
    if (placement == Placement::kCenter) {
        // The sums use the window's whole geometry, bars included. On an area 900 high without a
        // parent, a window of 300 leaves 600 free and stands 200 below the top; under a parent of
        // the same height it stands at 300. The max keeps a window taller than the area at its top
        // edge.
        const int left = area.left() + (area.width() - g.width()) / 2;
        // Without parent: the alert position, a third of the free height
        // above the window and two thirds below.
        const int top = parent ? area.top() + (area.height() - g.height()) / 2
                               : area.top() + std::max(0, area.height() - g.height()) / 3;
        g.moveTopLeft(QPoint(left, top));
    } else {
        // Cascade: below and right of the last window of the stack on the
        // area, by a title bar's height.
        constexpr int kStep = 22;
        QPoint at = area.topLeft() + QPoint(kStep, kStep);
        for (Window* other : WindowList())
            if (other != window && other->isVisible() && other->geometry().topLeft() == at)
                at += QPoint(kStep, kStep);
        g.moveTopLeft(at);
    }
    window->SetOurGeometry(g);
    return noErr;
}

OSStatus ConstrainWindowToScreen(WindowRef window) {
    if (!window)
        return paramErr;
    const QRect available = ToQRectViews(GetAvailableWindowPositioningBounds());
    QRect g = window->geometry();
    // The title bar (above the content) must be reachable: the content's top
    // edge goes below the area's top, and some of its width on the area.
    constexpr int kTitleHeight = 22, kGrip = 40;
    // On an area 1024 wide and a window 300 wide, the left edge may lie between -260 and 983, so
    // at least 40 pixels stay in reach on either side. The inner max keeps the upper bound from
    // falling below the lower one on a very low screen, which std::clamp does not allow.
    const int minTop = available.top() + kTitleHeight;
    int top = std::clamp(g.top(), minTop, std::max(minTop, available.bottom() - kTitleHeight));
    int left = std::clamp(g.left(), available.left() - g.width() + kGrip, available.right() - kGrip);
    if (top == g.top() && left == g.left())
        return noErr;
    g.moveTopLeft(QPoint(left, top));
    window->SetOurGeometry(g);
    return noErr;
}

cg::Rect GetWindowStructureBounds(WindowRef window) {
    return window ? FromQRect(window->frameGeometry()) : cg::Rect{};
}

// Only computes the place and moves nothing; MoveWindowStructure can apply it. QRect::right() is
// the last column inside, hence the + 1: on an area 1024 wide, a frame 300 wide at 900 goes to
// 1023 + 1 - 300 = 724.
OSStatus CalculateWindowStructureOnScreen(WindowRef window, bool mayResize, cg::Rect& structure) {
    if (!window)
        return paramErr;
    const QRect available = ToQRectViews(GetAvailableWindowPositioningBounds());
    QRect g = window->frameGeometry();
    if (mayResize)
        g.setSize(g.size().boundedTo(available.size()));
    // The top-left corner stays on the area even when the window cannot
    // shrink to it.
    g.moveLeft(std::max(available.left(), std::min(g.left(), available.right() + 1 - g.width())));
    g.moveTop(std::max(available.top(), std::min(g.top(), available.bottom() + 1 - g.height())));
    structure = FromQRect(g);
    return noErr;
}

// The point is for the outer frame, but Qt places the inner geometry, so the window moves by the
// difference between the wanted and the present frame corner. With the frame at (100, 80), the
// geometry at (102, 102) and a target of (200, 80), the geometry goes to (202, 102).
OSStatus MoveWindowStructure(WindowRef window, cg::Point topLeft) {
    if (!window)
        return paramErr;
    const QPoint delta = QPoint(static_cast<int>(std::lround(topLeft.x)), static_cast<int>(std::lround(topLeft.y))) -
                         window->frameGeometry().topLeft();
    window->SetOurGeometry(window->geometry().translated(delta));
    return noErr;
}

OSStatus ShowSheetWindow(WindowRef sheet, WindowRef parent) {
    if (!sheet || !parent || sheet == parent)
        return paramErr;
    // Read before the change of parent, which gives the widget a new native window and hides it.
    // That is also why modality can be set next and why show follows. For a parent at 100 with
    // width 800, a sheet 400 wide starts at 300.
    const QRect g = sheet->geometry();
    sheet->setParent(parent, Qt::Sheet | Qt::Dialog);
    sheet->setWindowModality(Qt::WindowModal);
    // Over the parent, at the top of its content.
    const QRect p = parent->geometry();
    sheet->SetOurGeometry(QRect(QPoint(p.left() + (p.width() - g.width()) / 2, p.top()), g.size()));
    sheet->show();
    SelectWindow(sheet);
    // A sheet comes with its transition; it has ended once the sheet shows.
    auto event = NewEvent(kEventClassWindow, kEventWindowTransitionCompleted);
    event->Set(kEventParamDirectObject, typeWindowRef, sheet);
    event->Set(kEventParamWindowTransitionAction, typeWindowTransitionAction, kWindowShowTransitionAction);
    SendEventToEventTarget(event, sheet->target);
    return noErr;
}

void SynthesizeUserBoundsChange(WindowRef window, const cg::Rect& contentRect) {
    if (!window)
        return;
    // Bypasses SetOurGeometry on purpose of the comparison in ReportBoundsChange: ourGeometry
    // keeps the old value, so the change counts as the user's. The explicit report at the end
    // serves a hidden window, whose events Qt holds back; if an event has reported already, it
    // finds nothing new.
    window->setGeometry(ToQRectViews(contentRect));
    QApplication::processEvents();
    window->ReportBoundsChange();
}

uint32_t NativeWindowFlags(WindowRef window) {
    return window ? static_cast<uint32_t>(window->windowFlags().toInt()) : 0;
}
int NativeWindowModality(WindowRef window) { return window ? static_cast<int>(window->windowModality()) : 0; }
bool IsWindowModal(WindowRef window) { return window && window->modal; }

HIViewRef GetKeyboardFocus(WindowRef window) { return window ? window->focus : nullptr; }
int16_t HIViewGetFocusPart(HIViewRef view) { return view ? view->focusPart : 0; }

// The old view is told to give up the focus before the new one is asked, and a part of
// kControlNoPart just takes the focus away. The view must belong to this window. The call returns
// noErr also when the new view declines.
OSStatus SetKeyboardFocus(WindowRef window, HIViewRef view, int16_t part) {
    if (!window)
        return paramErr;
    if (view && view->OwningWindow() != window)
        return paramErr;
    // The event carries the part in both directions: the handler may replace it, and
    // kControlNoPart as the answer declines the focus. If the event is not handled, the requested
    // part counts as accepted.
    auto sendPart = [](SystemView* v, int16_t requested) {
        auto event = NewEvent(kEventClassControl, kEventControlSetFocusPart);
        event->Set(kEventParamDirectObject, typeHIViewRef, v);
        event->Set(kEventParamControlPart, typeControlPartCode, requested);
        const OSStatus status = SendEventToEventTargetWithoutPropagation(event, v->target);
        int16_t answered = requested;
        event->Get(kEventParamControlPart, typeControlPartCode, answered);
        v->focusPart = status == noErr ? answered : requested;
        return v->focusPart;
    };
    SystemView* old = window->focus;
    if (old && (old != view || part == kControlNoPart)) {
        sendPart(old, kControlNoPart);
        window->focus = nullptr;
    }
    if (view && part != kControlNoPart) {
        if (sendPart(view, part) != kControlNoPart) {
            window->focus = view;
            view->setFocus(Qt::OtherFocusReason);
        }
    }
    return noErr;
}

std::vector<WindowRef> WindowListFrontToBack() { return WindowList(); }

// The list holds hidden windows as well, so the first visible one is the front window. Null when
// none is visible.
WindowRef FrontWindow() {
    for (Window* w : WindowList())
        if (w->isVisible())
            return w;
    return nullptr;
}

WindowRef FrontNonFloatingWindow() {
    for (Window* w : WindowList())
        if (w->isVisible() && w->windowClass != 5)
            return w;
    return nullptr;
}

WindowRef ActiveWindow() {
    for (Window* w : WindowList())
        if (w->active)
            return w;
    return nullptr;
}

// From the screen it reads the pixels where the window stands, including whatever lies over it,
// and needs a native window; otherwise the widgets draw themselves into a picture, which works
// without the screen. The bitmap takes the picture's pixel size and the premultiplied format.
std::unique_ptr<cg::Bitmap> GrabWindow(WindowRef window, bool fromScreen) {
    if (!window)
        return nullptr;
    QImage image;
    if (fromScreen) {
        QScreen* screen = window->screen();
        QWindow* handle = window->windowHandle();
        if (!screen || !handle)
            return nullptr;
        // A busy X server may not have mapped the window yet, and the screen
        // then shows black where it stands: wait (briefly) for it to be
        // exposed and painted before reading the screen.
        const QDeadlineTimer deadline(2000);
        // Waits at most two seconds, handling events in slices of up to 20 ms so that the exposure
        // can arrive. When the time runs out the screen is read all the same.
        while (!handle->isExposed() && !deadline.hasExpired())
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        window->repaint();
        QApplication::processEvents();
        const QRect g = window->geometry();
        image = screen->grabWindow(0, g.x(), g.y(), g.width(), g.height()).toImage();
    } else {
        image = window->grab().toImage();
    }
    if (image.isNull())
        return nullptr;
    auto bitmap = std::make_unique<cg::Bitmap>(image.width(), image.height());
    *static_cast<QImage*>(bitmap->NativeImage()) = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    return bitmap;
}

// Gives one observation per call, the oldest first. It blocks only while the button is down and
// nothing is queued; the nested loop keeps Qt delivering events, which is how Observe gets called
// and ends the wait. Without a window or its content the point is in screen coordinates.
OSStatus TrackMouseLocation(WindowRef window, double timeoutSeconds, cg::Point& point, uint32_t& modifiers,
                            int16_t& result) {
    if (!IsMainThread())
        return paramErr;
    MouseWatch& watch = gMouseWatch;
    if (watch.seen.empty() && watch.down) {
        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        // At least one millisecond: a timeout of 0.0004 s would round to 0, while 0.25 s gives
        // 250.
        timer.start(std::max(1, static_cast<int>(std::lround(timeoutSeconds * 1000))));
        watch.waiting = &loop;
        loop.exec();
        watch.waiting = nullptr;
    }
    MouseObservation seen = watch.last;
    if (!watch.seen.empty()) {
        seen = watch.seen.front();
        watch.seen.pop_front();
    } else {
        // An empty queue means a timeout while the button is still down. With no press going on it
        // means a release, so a caller that loops until the release ends even if it asks once
        // more.
        seen.result = watch.down ? kMouseTrackingTimedOut : kMouseTrackingMouseReleased;
    }
    result = seen.result;
    modifiers = ModifiersFromQt(seen.modifiers);
    point = window && window->content ? FromGlobal(window->content, seen.global) : FromQViews(seen.global);
    return noErr;
}

namespace {

// Where the window system delivers the mouse at a point of the view's
// bounds: the top-most widget under it.
struct MouseDelivery {
    QWidget* receiver = nullptr;
    QPointF local, global;
};
// Finds the widget by position, as a real click would, so a subview lying over the point receives
// the event and not the view that was passed. Where no child lies, the top-level widget gets it.
MouseDelivery DeliveryAt(HIViewRef view, cg::Point point) {
    QWidget* top = view->window() ? view->window() : view;
    const QPointF inTop = view->mapTo(top, ToQViews(point) - ToQViews(view->boundsOrigin));
    QWidget* receiver = top->childAt(inTop.toPoint());
    if (!receiver)
        receiver = top;
    return MouseDelivery{receiver, receiver->mapFrom(top, inTop), top->mapToGlobal(inTop)};
}

// A mouse event to send when the queue gets to it: Qt keeps one position
// per pointing device, so mouse events made ahead of time would all report
// the last one made.
class QueuedMouse final : public QEvent {
public:
    static inline const QEvent::Type kType = static_cast<QEvent::Type>(QEvent::registerEventType());
    QueuedMouse(QWidget* receiver, QEvent::Type type, QPointF global, Qt::MouseButton button, Qt::MouseButtons buttons,
                Qt::KeyboardModifiers modifiers)
        : QEvent(kType), receiver_(receiver), type_(type), global_(global), button_(button), buttons_(buttons),
          modifiers_(modifiers) {}
    void Send() const {
        // The receiver may have been deleted between queuing and sending; the guarded pointer is
        // then null and the event is dropped. The local position is computed here, so it fits a
        // widget that moved in between.
        if (!receiver_)
            return;
        const QPointF local = receiver_->mapFromGlobal(global_);
        QMouseEvent mouse(type_, local, local, global_, button_, buttons_, modifiers_);
        QApplication::sendEvent(receiver_, &mouse);
    }

private:
    QPointer<QWidget> receiver_;
    QEvent::Type type_;
    QPointF global_;
    Qt::MouseButton button_;
    Qt::MouseButtons buttons_;
    Qt::KeyboardModifiers modifiers_;
};
// The receiver of the queued events. As an object of its own it lets SynthesizePress flush these
// events without delivering others that are waiting.
class QueuedMouseSender final : public QObject {
public:
    bool event(QEvent* e) override {
        if (e->type() != QueuedMouse::kType)
            return QObject::event(e);
        static_cast<QueuedMouse*>(e)->Send();
        return true;
    }
};
QueuedMouseSender& MouseSender() {
    static QueuedMouseSender* sender = new QueuedMouseSender();
    return *sender;
}

// The moves and the release are queued before the press is handled, so
// that a tracking loop inside the press sees them; what it leaves is
// delivered right after.
void SynthesizePress(HIViewRef view, cg::Point press, std::span<const cg::Point> moves, uint16_t button,
                     uint32_t qtModifiers) {
    // Runs press, moves and release to the end before it returns. The moves' positions are fixed
    // with the view's present scroll position. The release happens at the last move, or at the
    // press if there was none, so a click is a drag without moves.
    if (!view)
        return;
    const Qt::MouseButton qtButton = button == kMouseButtonSecondary ? Qt::RightButton : Qt::LeftButton;
    const auto modifiers = Qt::KeyboardModifiers::fromInt(static_cast<int>(qtModifiers));
    const MouseDelivery at = DeliveryAt(view, press);
    QPointer<QWidget> receiver = at.receiver;
    QPointF last = at.global;
    for (const cg::Point move : moves) {
        last = view->mapToGlobal(ToQViews(move) - ToQViews(view->boundsOrigin));
        QCoreApplication::postEvent(&MouseSender(),
                                    new QueuedMouse(receiver, QEvent::MouseMove, last, Qt::NoButton, qtButton, modifiers));
    }
    // As Qt reports real events, a move names no button but lists the one held, and a release
    // names the button while none is held any more. The queue owns the events once they are
    // posted.
    QCoreApplication::postEvent(&MouseSender(), new QueuedMouse(receiver, QEvent::MouseButtonRelease, last, qtButton,
                                                               Qt::NoButton, modifiers));
    QMouseEvent pressEvent(QEvent::MouseButtonPress, at.local, at.local, at.global, qtButton, qtButton, modifiers);
    QApplication::sendEvent(receiver, &pressEvent);
    // Delivers what no tracking loop took during the press, so nothing is left over for a later
    // test or click.
    QCoreApplication::sendPostedEvents(&MouseSender(), QueuedMouse::kType);
}

} // namespace

void SynthesizeClick(HIViewRef view, cg::Point point, uint16_t button, uint32_t qtModifiers) {
    SynthesizePress(view, point, {}, button, qtModifiers);
}

void SynthesizeMouseDrag(HIViewRef view, cg::Point press, std::span<const cg::Point> moves, uint32_t qtModifiers) {
    SynthesizePress(view, press, moves, kMouseButtonPrimary, qtModifiers);
}

void SynthesizeKey(WindowRef window, int qtKey, uint32_t qtModifiers, const std::u16string& text) {
    if (!window)
        return;
    // With no focused view the key goes to the content view, whose target then passes it up to the
    // window.
    QWidget* receiver = window->focus ? static_cast<QWidget*>(window->focus) : window->content;
    if (!receiver)
        return;
    // The key goes where the keyboard's goes: to the widget that holds the
    // focus for the focused view. A text view's host passes no key on to
    // its editor (only the editor's own key handling feeds the text), so a
    // key sent to the host was taken by the targets and typed nothing.
    while (QWidget* proxy = receiver->focusProxy())
        receiver = proxy;
    QKeyEvent key(QEvent::KeyPress, qtKey, Qt::KeyboardModifiers::fromInt(static_cast<int>(qtModifiers)),
                  QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())));
    QApplication::sendEvent(receiver, &key);
}

// Works on a copy because SendDragData hands the handler a pointer to data it can change. The
// point is in the view's bounds, and the result is the one a real drag of that kind would get.
bool SynthesizeDrag(HIViewRef view, uint32_t kind, const DragData& drag, cg::Point point) {
    if (!view)
        return false;
    DragData copy = drag;
    copy.location = point;
    return view->SendDragData(kind, copy);
}

// Asks the window system for the keys held now. The modifiers of the last event Qt handled could
// be out of date while a handler runs for long.
uint32_t GetCurrentKeyModifiers() {
    EnsureWidgets();
    return ModifiersFromQt(QGuiApplication::queryKeyboardModifiers());
}

// The step through QWidget* fixes what the untyped pointer stands for: whoever takes it must cast
// it back to QWidget* and to no other type.
void* NativeWidget(HIViewRef view) { return static_cast<QWidget*>(view); }

} // namespace ui
