// An entity editor that keeps alerts until its window is in front: an
// account editor learns of a bank that is not in the directory, or of a
// bank changed by someone else, while its window may lie behind others;
// the alert waits and is shown once the window is the front one.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "UEntityView.h"

class TPendingAlertEntityView : public TEntityViewWithNavigate {
    MA_DECLARE_CLASS(TPendingAlertEntityView)
public:
    // The inherited set-up, an empty queue, idle every 60 ticks.
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    // Shows the queued alerts when the window is the front one.
    bool DoIdle() override;

    // Queues an alert with the text as ^0; shown at once when the window is
    // the front one, else at a later idle step.
    virtual void QueueAlert(int16_t alertID, const std::string& text);
    // Queues an alert with four parameters, shown at a later idle step.
    virtual void QueueAlertWithTexts(int16_t alertID, const std::string& p0, const std::string& p1,
                                     const std::string& p2, const std::string& p3);
    // Every queued alert in queue order on the view's window, then an
    // empty queue and the idle interval kept before the first one.
    virtual void ShowPendingAlerts();
    // Whether the view's window is the front window.
    virtual bool IsInFrontWindow();

    struct PendingAlert {
        int16_t alertID = 0;
        std::array<std::string, 4> texts;
    };
    std::vector<PendingAlert> fPendingAlerts;
    bool fShowingAlerts = false;

private:
    void KeepIdleAndWake();
    int32_t fKeptIdleFreq = 0;
    int16_t fKeptIdleMode = 0;
    bool fIdleKept = false;
};

// Registers the class for view resources.
void InitUPendingAlertEntityView();
