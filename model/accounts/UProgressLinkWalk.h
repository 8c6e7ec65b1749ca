// The login's progress window as the walk over the per-user menu links
// reports to it.
#pragma once

#include "UIndicator.h"
#include "ULinkRecords.h"

class ProgressLinkWalk final : public LinkWalkIndicator {
public:
    explicit ProgressLinkWalk(TIndicatorEvtHandler* progress) : fProgress(progress) {}
    void SetRange(int32_t value, int32_t minimum, int32_t maximum, bool redraw) override
    {
        fProgress->SetRange(value, minimum, maximum, redraw);
    }
    void Step(int32_t delta) override { fProgress->Advance(delta, true); }

private:
    TIndicatorEvtHandler* fProgress;
};
