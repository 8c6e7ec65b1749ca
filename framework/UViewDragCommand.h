// Dragging out of a view: a mouse-tracking command that, once the mouse
// moves after the press, starts a system drag with an image of the view,
// lets subclasses add the data, tracks the drag to its drop and, when the
// items were moved inside the application, hands back a follow-up command
// (removing the moved items from their source, say).
#pragma once

#include <cstdint>
#include <memory>

#include "UCommand.h"
#include "UView.h"
#include "ui/Drags.h"

class TViewDragCommand : public TCommand {
    MA_DECLARE_CLASS(TViewDragCommand)
public:
    virtual void InitViewDragCommand(int16_t command, TEvtHandler* context, const EventInfo& press,
                                     TScroller* scroller, TView* view);
    virtual void AuxiliaryHook();
    virtual bool CanDrag();
    virtual bool TellViewTracking(bool starting, bool dragged);
    virtual void AddDragFlavors();
    virtual void PrepareDragImage(VPoint mouse);
    virtual TCommand* NewResultCommand(bool handled);
    virtual TCommand* GetResultCommand(bool create, bool handled);
    virtual bool IsMoveInsideApplication();
    virtual bool WasDroppedOnTrash();
    virtual void ReleaseResultCommand();
    virtual void PreTrackHookC();
    virtual void PreTrackHookA();
    virtual void PreTrackHookB();
    virtual void PostTrackHook();

    void Free() override;
    void TrackConstrain(VPoint anchor, VPoint previous, bool turnOn, bool moved) override;
    TCommand* TrackMouse(int16_t phase, VPoint anchor, VPoint previous, VPoint next, bool mouseMoved) override;
    bool ReferencesObject(TMAObject* object) override;

    ui::DragHandle fDrag = nullptr;
    EventInfo fPressEvent;
    TCommand* fResultCommand = nullptr;
    cg::Shape fOutline;
    std::unique_ptr<cg::Bitmap> fImage;
    VPoint fImageOffset;
    bool fDropHandled = false;

    TViewDragCommand() = default;
    // A copy starts without drag, image or result.
    TViewDragCommand(const TViewDragCommand& other);
};
