// System views drawn into a drawing context of our own: on paper no window
// paints the system controls of a printed layout, so the page draws them.
#pragma once

#include "cg/Context.h"
#include "ui/Views.h"

namespace ui {

// Draws a standard control with its widgets, as the screen shows them,
// into the context at the rectangle (the control's own size); nothing for
// other views, which draw themselves, or a context without a painter.
void HIViewRenderInto(HIViewRef view, cg::Context& context, const cg::Rect& rect);

} // namespace ui
