// Dragging out of our views: a drag carries data by MIME type, an image
// with its offset from the mouse and the bounds of its item, and after the
// drop tells where the mouse was, whether the drop target belongs to us and
// which modifier keys were down. No drop location is known: no target of
// the desktop tells one. Whether the mouse moved far enough to
// start a drag follows the desktop's start-drag distance.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cg/Context.h"
#include "ui/Events.h"
#include "ui/Views.h"

namespace ui {


struct Drag {
    std::vector<std::pair<std::string, std::string>> flavors; // MIME type, bytes
    std::unique_ptr<cg::Bitmap> image;
    cg::Point imageOffset; // of the image's top left from the mouse
    cg::Rect itemBounds;   // global
    // Known after the drop.
    bool dropped = false;
    cg::Point dropMouse; // global
    bool insideSender = false;
    uint32_t dropModifiers = 0; // the Mac modifier bits
};
using DragHandle = Drag*;

OSStatus NewDrag(DragHandle& drag);
void DisposeDrag(DragHandle drag);
OSStatus AddDragItemFlavor(DragHandle drag, const std::string& mimeType, const std::string& bytes);
OSStatus SetDragImage(DragHandle drag, std::unique_ptr<cg::Bitmap> image, cg::Point offset);
// Runs the drag from the view until it is dropped (noErr) or given up
// (userCanceledErr).
OSStatus TrackDrag(DragHandle drag, HIViewRef source);
// Where the mouse was at the drop; paramErr before a drop.
OSStatus GetDragDropMouse(DragHandle drag, cg::Point& globalMouse);

// Whether the mouse leaves the start-drag distance around the global point
// before the button goes up.
bool WaitMouseMoved(cg::Point globalStart);

// Test hooks: instead of the window system, the function decides how the
// drag ends (filling in the drop fields) and whether the mouse moved.
// An empty function restores the window system.
void SetDragTrackerForTesting(std::function<OSStatus(Drag& drag)> tracker);
void SetMouseMovedForTesting(std::function<bool(cg::Point globalStart)> moved);

} // namespace ui
