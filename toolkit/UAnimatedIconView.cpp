#include "UAnimatedIconView.h"

#include "UTickClock.h"
#include "ui/Theme.h"

MA_DEFINE_CLASS(TAnimatedIconView, TView)

namespace {
// The view's highlight state while its window is not active.
constexpr uint8_t kInactiveHighlight = 2;
} // namespace

void TAnimatedIconView::InitAnimatedIconView(TView* superview, VPoint location, VPoint size, int16_t hDeterminer,
                                             int16_t vDeterminer, int32_t interval) {
    InitView(nullptr, superview, location, size, hDeterminer, vDeterminer);
    fFrameIndex = 0;
    fInterval = interval;
    fLastStep = ToolkitTicks() - static_cast<uint32_t>(interval);
}

void TAnimatedIconView::Step() {
    // The elapsed ticks modulo 2^32: the counter's wrap (and a start less
    // than one interval after it) neither stops nor hurries the arrows.
    const uint32_t now = ToolkitTicks();
    if (now - fLastStep < static_cast<uint32_t>(fInterval))
        return;
    ++fFrameIndex;
    Invalidate();
    fLastStep = now;
}

void TAnimatedIconView::AnimationHook() {}

void TAnimatedIconView::Draw(cg::Context* context, const cg::Shape*) {
    if (!context)
        return;
    ui::DrawThemeChasingArrows(*context, GetExtentRect(), static_cast<uint32_t>(fFrameIndex),
                               fHLState != kInactiveHighlight);
}

void InitUAnimatedIconView() { RegisterClassName(TAnimatedIconView::ClassRef()); }
