/*
 * Runs a drag out of a view from press to drop inside one TrackMouse call. TrackMouse waits for
 * the mouse to move, creates the drag, lets the hooks add data, builds the image and tracks until
 * the drop, which may yield a follow-up command. fDrag lives just for that stretch, and the
 * methods that read it have to run before it is disposed. GetResultCommand and
 * ReleaseResultCommand pass ownership of the follow-up command, while Free cleans up whatever is
 * still held.
 */
#include "UViewDragCommand.h"

#include "UFailure.h"
#include "UToolboxUtilities.h"

MA_DEFINE_CLASS(TViewDragCommand, TCommand)

namespace {

// A failure with this code, raised while the drag is set up or tracked, ends the gesture quietly:
// TrackMouse returns nil and does not rethrow.
constexpr int32_t kDragRefused = -1857;

} // namespace

TViewDragCommand::TViewDragCommand(const TViewDragCommand& other)
    : TCommand(other), fPressEvent(other.fPressEvent), fOutline(other.fOutline), fImageOffset(other.fImageOffset),
      fDropHandled(other.fDropHandled) {}

void TViewDragCommand::InitViewDragCommand(int16_t command, TEvtHandler* context, const EventInfo& press,
                                           TScroller* scroller, TView* view) {
    // The press comes from the view's own track event: its point is already
    // in the view's coordinates. Taking it as global moved it by the view's
    // place in the window, so a click on a row hit a row further down or
    // none at all.
    fPressEvent = press;
    fDrag = nullptr;
    fResultCommand = nullptr;
    fOutline = cg::Shape();
    fImage.reset();
    fImageOffset = VPoint{};
    fDropHandled = false;
    InitCommand(command, context, view, scroller);
    // Set after InitCommand, so that these values are the ones that stand.
    fCanUndo = false;
    fCausesChange = false;
}

void TViewDragCommand::AuxiliaryHook() {}
bool TViewDragCommand::CanDrag() { return true; }
void TViewDragCommand::AddDragFlavors() {}
// Nil means no follow-up: TrackMouse then returns nil after a move inside the application.
TCommand* TViewDragCommand::NewResultCommand(bool) { return nullptr; }
void TViewDragCommand::PreTrackHookA() {}
void TViewDragCommand::PreTrackHookB() {}
void TViewDragCommand::PreTrackHookC() {}
void TViewDragCommand::PostTrackHook() {}
void TViewDragCommand::TrackConstrain(VPoint, VPoint, bool, bool) {}

bool TViewDragCommand::TellViewTracking(bool starting, bool) {
    if (fView)
        fView->TrackControlPart();
    return !starting;
}

// A result already held wins over a new one, and a new one is returned without being stored, so
// the caller must keep it. The handled flag is recorded even when nothing is created; once true,
// it stops TrackMouse from making its own result.
TCommand* TViewDragCommand::GetResultCommand(bool create, bool handled) {
    TCommand* result = fResultCommand;
    if (!result && create)
        result = NewResultCommand(handled);
    fDropHandled = handled;
    return result;
}

void TViewDragCommand::ReleaseResultCommand() { fResultCommand = nullptr; }

bool TViewDragCommand::IsMoveInsideApplication() {
    if (fPressEvent.option || !fDrag)
        return false;
    if (fDrag->dropModifiers & ui::optionKey)
        return false;
    return fDrag->insideSender;
}

// The desktop's drop targets tell no location, so nothing is known to have
// gone to the trash.
bool TViewDragCommand::WasDroppedOnTrash() { return false; }

bool TViewDragCommand::ReferencesObject(TMAObject* object) {
    return TCommand::ReferencesObject(object) || (fResultCommand && object == fResultCommand->fView);
}

void TViewDragCommand::Free() {
    fOutline = cg::Shape();
    fImage.reset();
    // Still set here only if the result was never handed out, so freeing it cannot hit a command
    // that TrackMouse returned.
    if (fResultCommand) {
        fResultCommand->Free();
        fResultCommand = nullptr;
    }
    if (fDrag) {
        ui::DisposeDrag(fDrag);
        fDrag = nullptr;
    }
    TCommand::Free();
}

// Needs fDrag to exist when there is a view, since the bounds are written into it; TrackMouse
// therefore calls this after NewDrag.
void TViewDragCommand::PrepareDragImage(VPoint mouse) {
    if (!fView)
        return;
    VRect extent;
    fView->GetExtent(extent);
    QDPoint topLeft = 0;
    QDPoint bottomRight = 0;
    fView->VRectToGlobal(extent, topLeft, bottomRight);
    const CGRect bounds{{static_cast<float>(QDPointH(topLeft)), static_cast<float>(QDPointV(topLeft))},
                        {static_cast<float>(QDPointH(bottomRight) - QDPointH(topLeft)),
                         static_cast<float>(QDPointV(bottomRight) - QDPointV(topLeft))}};
    fDrag->itemBounds = bounds;
    CGRect inner = bounds;
    InsetCGRect(inner, 1, 1);
    // Taking the rectangle inset by 1 away from the full one leaves a frame one unit wide.
    fOutline = cg::Shape(bounds).Difference(cg::Shape(inner));
    auto* drawer = static_cast<TViewContextImageDrawer*>(NewObjectOfClass(&TViewContextImageDrawer::ClassRef()));
    FailNil(drawer);
    try {
        drawer->InitWithView(fView);
        fImage = drawer->DrawView();
    } catch (...) {
        drawer->Free();
        fOutline = cg::Shape();
        throw;
    }
    drawer->Free();
    const QDPoint globalMouse = fView->VPointToGlobal(mouse);
    // Offset from the mouse to the image's corner, vertical first. With the corner at h 100, v 50
    // and the mouse at h 130, v 60 it is v -10, h -30.
    fImageOffset = VPoint{QDPointV(topLeft) - QDPointV(globalMouse), QDPointH(topLeft) - QDPointH(globalMouse)};
}

// The whole drag happens in phase 0. Returning this keeps the command as the tracker; nil or
// another command replaces it.
TCommand* TViewDragCommand::TrackMouse(int16_t phase, VPoint, VPoint, VPoint next, bool) {
    if (phase != 0)
        return this;
    TellViewTracking(true, false);
    const QDPoint global = fView ? fView->VPointToGlobal(next) : VPointToQDPoint(next);
    if (!CanDrag() || !ui::WaitMouseMoved(QDPointToCGPoint(global))) {
        TellViewTracking(false, false);
        return this;
    }
    FailOSErr(ui::NewDrag(fDrag));
    TCommand* result = nullptr;
    bool dragged = false;
    try {
        AddDragFlavors();
        PrepareDragImage(next);
        ui::SetDragImage(fDrag, std::move(fImage), VPointToCGPoint(fImageOffset));
        SetCurrentDrag(fView, this, 0);
        PreTrackHookA();
        PreTrackHookB();
        PreTrackHookC();
        const ui::OSStatus status = ui::TrackDrag(fDrag, fView ? fView->fHIView : nullptr);
        PostTrackHook();
        fOutline = cg::Shape();
        fImage.reset();
        // A cancel reported by TrackDrag is no failure: it skips both branches and goes on to the
        // normal cleanup with a nil result.
        if (status == ui::noErr) {
            CGPoint dropped{};
            FailOSErr(ui::GetDragDropMouse(fDrag, dropped));
            if (fView)
                next = fView->GlobalToVPoint(CGPointToQDPoint(dropped));
            // Must run before DisposeDrag, because IsMoveInsideApplication reads the modifiers and
            // the sender flag from fDrag.
            if (!fDropHandled && (IsMoveInsideApplication() || WasDroppedOnTrash())) {
                fResultCommand = GetResultCommand(true, false);
                if (fResultCommand) {
                    result = fResultCommand;
                    // Clears the field without freeing the command, which now belongs to the
                    // caller; otherwise Free would free it as well.
                    ReleaseResultCommand();
                }
            }
        } else if (status != ui::userCanceledErr) {
            FailOSErr(status);
        }
        SetCurrentDrag(nullptr, nullptr, 0);
        ui::DisposeDrag(fDrag);
        fDrag = nullptr;
        dragged = true;
    } catch (...) {
        SetCurrentDrag(nullptr, nullptr, 0);
        ui::DisposeDrag(fDrag);
        fDrag = nullptr;
        const TMAException failure = CaughtFailure(std::current_exception());
        TellViewTracking(false, false);
        // Unlike a cancel status from TrackDrag, a cancel raised as a failure leaves as a new
        // failure with error 0 and its own message.
        if (failure.error == ui::userCanceledErr)
            Failure(0, MakeMessageNumber(0, 130));
        if (failure.error == kDragRefused)
            return nullptr;
        throw;
    }
    TellViewTracking(false, dragged);
    return result;
}
