// Answers the dialogs a request opens, one step a dialog, from a timer of
// the event loop that the modal dialog runs: each step sees the front
// dialog's window and ends it. Alerts in between are noted with their text
// and answered with the button the test chose (the default one unless it
// asked for the escape button).
#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include <functional>
#include <string>
#include <vector>

#include "UDialog.h"
#include "UWindow.h"
#include "ui/Events.h"
#include "ui/Views.h"

namespace bridgetest {

class DialogSteps {
public:
    using Step = std::function<void(TWindow& window, TDialogView& dialog)>;
    explicit DialogSteps(std::vector<Step> steps, bool escapeAlerts = false)
        : fSteps(std::move(steps)), fEscapeAlerts(escapeAlerts)
    {
        ui::InstallEventLoopTimer(0.02, 0.02, &Fire, this, &fTimer);
    }
    ~DialogSteps() { ui::RemoveEventLoopTimer(fTimer); }
    DialogSteps(const DialogSteps&) = delete;
    DialogSteps& operator=(const DialogSteps&) = delete;

    // A step that ends the dialog with `item`.
    static Step Dismiss(uint32_t item)
    {
        return [item](TWindow&, TDialogView& dialog) { dialog.Dismiss(item); };
    }
    size_t Done() const { return fNext; }
    std::vector<std::string> fAlerts;

private:
    static void Fire(ui::EventLoopTimerRef, void* data)
    {
        auto* self = static_cast<DialogSteps*>(data);
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            if (box == self->fAnswered)
                return;
            self->fAnswered = box;
            self->fAlerts.push_back(box->text().toStdString());
            QAbstractButton* button = self->fEscapeAlerts ? box->escapeButton() : box->defaultButton();
            if (button == nullptr)
                button = box->buttons().value(0);
            if (button != nullptr)
                button->click();
            return;
        }
        TWindow* window = FindFrameworkWindow(ui::FrontWindow());
        auto* dialog = window ? dynamic_cast<TDialogView*>(window->FindSubView(ui::FourCC("DLOG"))) : nullptr;
        if (dialog == nullptr || dialog->fDismissed || self->fNext >= self->fSteps.size())
            return;
        self->fSteps[self->fNext++](*window, *dialog);
    }
    std::vector<Step> fSteps;
    bool fEscapeAlerts;
    size_t fNext = 0;
    QPointer<QMessageBox> fAnswered;
    ui::EventLoopTimerRef fTimer = nullptr;
};

} // namespace bridgetest
