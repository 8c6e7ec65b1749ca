// What a run against the scripted test bank answers in the program's place:
// the password dialog, whenever it comes to the front, with the given PIN
// (from a timer of the modal loop), and the question after the test bank's
// certificate, which is trusted.
#pragma once

#include <string>

#include "UDialog.h"
#include "UHBCIOutputHandler.h"
#include "UStaticText.h"
#include "UWindow.h"
#include "ui/Events.h"
#include "ui/Views.h"

namespace testbankanswers {

class PINAnswer {
public:
    explicit PINAnswer(std::string pin) : fPIN(std::move(pin))
    {
        ui::InstallEventLoopTimer(0.02, 0.02, &Fire, this, &fTimer);
    }
    ~PINAnswer() { ui::RemoveEventLoopTimer(fTimer); }
    PINAnswer(const PINAnswer&) = delete;
    PINAnswer& operator=(const PINAnswer&) = delete;
    int pins = 0;

private:
    static void Fire(ui::EventLoopTimerRef, void* data)
    {
        auto* self = static_cast<PINAnswer*>(data);
        TWindow* window = FindFrameworkWindow(ui::FrontWindow());
        auto* dialog = window ? dynamic_cast<TDialogView*>(window->FindSubView(ui::FourCC("DLOG"))) : nullptr;
        if (dialog == nullptr || dialog->fDismissed)
            return;
        if (auto* pin = dynamic_cast<TStaticText*>(window->FindSubView(ui::FourCC("PSWD")))) {
            ++self->pins;
            pin->SetText(self->fPIN, false);
            dialog->Dismiss(ui::FourCC("OK  "));
        }
    }
    std::string fPIN;
    ui::EventLoopTimerRef fTimer = nullptr;
};

class TrustingHandler : public THBCIOutputHandler {
public:
    int32_t ShowCertificateTrustPanel(HBCICallbackRecord&) override { return 0; }
};

} // namespace testbankanswers
