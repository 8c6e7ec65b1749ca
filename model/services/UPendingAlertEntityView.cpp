/*
 * Queues alerts in an entity view and shows them once its window is in front. Queuing tries to
 * show at once; otherwise the idle step tries again, and both go through the same loop.
 * fShowingAlerts keeps that loop from being entered twice, and fIdleKept marks that the view's own
 * idle setting is saved and must be restored.
 */
#include "UPendingAlertEntityView.h"

#include "UApplication.h"
#include "UFailure.h"
#include "UMacApp.h"
#include "UWindow.h"

namespace {

constexpr int32_t kPendingAlertIdleTicks = 60;
// A parameter holds at most 255 characters, as the alert texts do.
constexpr std::size_t kAlertParameterLength = 255;

std::string AlertParameter(const std::string& text) { return text.substr(0, kAlertParameterLength); }

} // namespace

MA_DEFINE_CLASS(TPendingAlertEntityView, TEntityViewWithNavigate)

void TPendingAlertEntityView::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record,
                                               int32_t length, int32_t& position) {
    fPendingAlerts.clear();
    fShowingAlerts = false;
    fIdleKept = false;
    TEntityViewWithNavigate::InitFromResource(document, superview, record, length, position);
    // Set after the inherited set-up, so this interval is the one that stays.
    SetIdleFrequency(kPendingAlertIdleTicks, kIdleAlways);
}

bool TPendingAlertEntityView::DoIdle() {
    const bool result = TEntityViewWithNavigate::DoIdle();
    if (!fPendingAlerts.empty() && !fShowingAlerts && IsInFrontWindow())
        ShowPendingAlerts();
    return result;
}

bool TPendingAlertEntityView::IsInFrontWindow() {
    TView* window = GetWindow();
    return window != nullptr && TheApplication() != nullptr && TheApplication()->GetFrontWindow() == window;
}

void TPendingAlertEntityView::KeepIdleAndWake() {
    // Saved once per batch: a second alert queued while waiting would otherwise save the 60 ticks
    // set below as the view's own interval.
    if (!fIdleKept) {
        fKeptIdleFreq = fIdleFreq;
        fKeptIdleMode = fIdleMode;
        fIdleKept = true;
    }
    SetIdleFrequency(kPendingAlertIdleTicks, kIdleAlways);
}

void TPendingAlertEntityView::QueueAlert(int16_t alertID, const std::string& text) {
    QueueAlertWithTexts(alertID, text, std::string(), std::string(), std::string());
    KeepIdleAndWake();
    // While the loop runs, the new alert is merely appended; the loop reaches it.
    if (!fShowingAlerts && IsInFrontWindow())
        ShowPendingAlerts();
}

// Does not touch the idle setting, so showing waits for an idle step already due or for a later
// QueueAlert.
void TPendingAlertEntityView::QueueAlertWithTexts(int16_t alertID, const std::string& p0, const std::string& p1,
                                                  const std::string& p2, const std::string& p3) {
    PendingAlert alert;
    alert.alertID = alertID;
    alert.texts = {AlertParameter(p0), AlertParameter(p1), AlertParameter(p2), AlertParameter(p3)};
    fPendingAlerts.push_back(std::move(alert));
}

void TPendingAlertEntityView::ShowPendingAlerts() {
    fShowingAlerts = true;
    auto* window = dynamic_cast<TWindow*>(GetWindow());
    // An alert shown may queue more (its answer can change what the editor
    // shows): the loop takes them in the same turn.
    for (std::size_t i = 0; i < fPendingAlerts.size(); ++i) {
        // A copy, since an alert queued during the call below can make the vector reallocate and
        // leave a reference dangling.
        const PendingAlert alert = fPendingAlerts[i];
        ShowAlertWithStrings(alert.alertID, window ? window->fWindow : nullptr, alert.texts[0], alert.texts[1],
                             alert.texts[2], alert.texts[3]);
    }
    fPendingAlerts.clear();
    fShowingAlerts = false;
    if (fIdleKept) {
        fIdleKept = false;
        SetIdleFrequency(fKeptIdleFreq, fKeptIdleMode);
    }
}

void InitUPendingAlertEntityView() { RegisterClassName(TPendingAlertEntityView::ClassRef()); }
