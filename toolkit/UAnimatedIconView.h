// A busy indicator: the theme's chasing arrows, one frame further at each
// step its owner makes from its idle processing, at most once per interval.
#pragma once

#include <cstdint>

#include "UView.h"

class TAnimatedIconView : public TView {
    MA_DECLARE_CLASS(TAnimatedIconView)
public:
    void Draw(cg::Context* context, const cg::Shape* shape) override;

    // The first step is due at once.
    virtual void InitAnimatedIconView(TView* superview, VPoint location, VPoint size, int16_t hDeterminer,
                                      int16_t vDeterminer, int32_t interval);
    virtual void Step();
    // For subclasses; nothing here.
    virtual void AnimationHook();

    int32_t fFrameIndex = 0;
    int32_t fInterval = 0;
    uint32_t fLastStep = 0;
};

void InitUAnimatedIconView();
