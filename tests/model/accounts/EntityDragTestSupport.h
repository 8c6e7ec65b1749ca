// Drags of entities as another view of the program makes them: per item
// the 8-byte reference (type code, id) and a text line; dropped onto a view
// through the drag events the window system sends.
#pragma once

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "UEntityClipboard.h"
#include "UMacApp.h"
#include "UView.h"
#include "ui/Views.h"

namespace dragtest {

inline ui::DragData EntityDragData(const std::vector<std::pair<uint32_t, int32_t>>& items)
{
    ui::DragData drag;
    for (const auto& [type, id] : items) {
        std::string bytes(8, '\0');
        std::memcpy(bytes.data(), &type, 4);
        std::memcpy(bytes.data() + 4, &id, 4);
        drag.flavors.emplace_back(FlavorToMimeType(kEntityReferenceFlavor), bytes);
        drag.flavors.emplace_back("text/plain", "Eintrag");
    }
    return drag;
}

// Enters, moves over and drops at the point of the view's bounds; false
// when the view refuses the drag.
inline bool DropOnView(TView* view, const ui::DragData& drag, VPoint point)
{
    const cg::Point at{float(point.h), float(point.v)};
    if (!ui::SynthesizeDrag(view->fHIView, ui::kEventControlDragEnter, drag, at))
        return false;
    ui::SynthesizeDrag(view->fHIView, ui::kEventControlDragWithin, drag, at);
    return ui::SynthesizeDrag(view->fHIView, ui::kEventControlDragReceive, drag, at);
}

} // namespace dragtest
