/*
 * Runs drags out of a view on top of Qt. A Drag object collects bytes by MIME type and an optional
 * image; TrackDrag turns it into a QDrag, blocks until the drop or the cancel, and writes the
 * outcome back into the same object, where GetDragDropMouse reads it. The handle is a plain owning
 * pointer, so NewDrag comes first and DisposeDrag last. Two replaceable functions, empty at start,
 * can stand in for the window system.
 */
#include "ui/Drags.h"

#include <QApplication>
#include <QCursor>
#include <QDrag>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QPixmap>
#include <QWidget>
#include <cmath>

#include "ui/Alerts.h"

namespace ui {
namespace {

std::function<OSStatus(Drag&)>& DragTracker() {
    static std::function<OSStatus(Drag&)> tracker;
    return tracker;
}

std::function<bool(cg::Point)>& MouseMovedHook() {
    static std::function<bool(cg::Point)> hook;
    return hook;
}

} // namespace

OSStatus NewDrag(DragHandle& drag) {
    drag = new Drag();
    return noErr;
}

void DisposeDrag(DragHandle drag) { delete drag; }

OSStatus AddDragItemFlavor(DragHandle drag, const std::string& mimeType, const std::string& bytes) {
    if (!drag || mimeType.empty())
        return paramErr;
    drag->flavors.emplace_back(mimeType, bytes);
    return noErr;
}

OSStatus SetDragImage(DragHandle drag, std::unique_ptr<cg::Bitmap> image, cg::Point offset) {
    if (!drag)
        return paramErr;
    drag->image = std::move(image);
    drag->imageOffset = offset;
    return noErr;
}

OSStatus TrackDrag(DragHandle drag, HIViewRef source) {
    if (!drag)
        return paramErr;
    // A tracker needs no widget, so `source` goes unchecked here, and its status alone decides
    // `dropped`.
    if (DragTracker()) {
        const OSStatus status = DragTracker()(*drag);
        drag->dropped = status == noErr;
        return status;
    }
    auto* widget = static_cast<QWidget*>(NativeWidget(source));
    if (!widget)
        return paramErr;
    auto* qdrag = new QDrag(widget);
    auto* mime = new QMimeData();
    for (const auto& [type, bytes] : drag->flavors)
        mime->setData(QString::fromStdString(type), QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
    qdrag->setMimeData(mime);
    if (drag->image) {
        const QImage* image = static_cast<const QImage*>(drag->image->NativeImage());
        if (image) {
            qdrag->setPixmap(QPixmap::fromImage(*image));
            // The offset runs from the mouse to the image's corner, the hot spot from the corner
            // to the mouse, hence the sign change: offset (-8, -5) gives hot spot (8, 5).
            qdrag->setHotSpot(QPoint(static_cast<int>(std::lround(-drag->imageOffset.x)),
                                     static_cast<int>(std::lround(-drag->imageOffset.y))));
        }
    }
    // exec runs an event loop until the drag ends, so timers and handlers may run meanwhile; the
    // Drag must stay alive throughout.
    const Qt::DropAction action = qdrag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
    // Qt names a target only when it belongs to this program.
    drag->insideSender = qdrag->target() != nullptr;
    qdrag->deleteLater();
    if (action == Qt::IgnoreAction)
        return userCanceledErr;
    const QPoint mouse = QCursor::pos();
    drag->dropMouse = cg::Point{static_cast<float>(mouse.x()), static_cast<float>(mouse.y())};
    drag->dropModifiers = GetCurrentKeyModifiers();
    drag->dropped = true;
    return noErr;
}

OSStatus GetDragDropMouse(DragHandle drag, cg::Point& globalMouse) {
    if (!drag || !drag->dropped)
        return paramErr;
    globalMouse = drag->dropMouse;
    return noErr;
}

bool WaitMouseMoved(cg::Point globalStart) {
    if (MouseMovedHook())
        return MouseMovedHook()(globalStart);
    const int distance = QApplication::startDragDistance();
    // The press is already under way: follow the mouse until it leaves the
    // distance or the button goes up.
    while (QGuiApplication::mouseButtons() & Qt::LeftButton) {
        const QPoint now = QCursor::pos();
        // The distance is the sum of both axes: with a limit of 10, a move by 6 and 4 is enough.
        if (std::abs(now.x() - globalStart.x) + std::abs(now.y() - globalStart.y) >= static_cast<float>(distance))
            return true;
        // Qt updates the button state while it processes events; without this call the loop would
        // not notice the release.
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return false;
}

void SetDragTrackerForTesting(std::function<OSStatus(Drag& drag)> tracker) { DragTracker() = std::move(tracker); }

void SetMouseMovedForTesting(std::function<bool(cg::Point globalStart)> moved) { MouseMovedHook() = std::move(moved); }

} // namespace ui
