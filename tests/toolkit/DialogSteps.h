// A hand for modal dialogs: alerts are answered with Return and counted,
// and each time the posed dialog waits again the next step runs on it.
// The dialog is the front window's 'DLOG' view that holds `marker`. A step
// runs as an event of its own, as a click would, so that an alert it
// brings up can be answered while the step waits for it.
#pragma once

#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QTimer>
#include <functional>
#include <utility>
#include <vector>

#include "ToolkitViewTestSupport.h"
#include "UDialog.h"
#include "UWindow.h"
#include "ui/Views.h"

// A press of the dialog's button: a refused dismissal raises the silent
// failure, which the event dispatch of a real click swallows.
inline void PressDialogButton(TDialogView* dialog, uint32_t button)
{
    try {
        dialog->Dismiss(button);
    } catch (...) {
    }
}

class DialogSteps {
public:
    DialogSteps(uint32_t marker, std::vector<std::function<void(TDialogView*)>> steps)
        : fMarker(marker), fSteps(std::move(steps))
    {
        QObject::connect(&fTimer, &QTimer::timeout, [this] { Tick(); });
        fTimer.start(30);
    }
    int fAlerts = 0;
    size_t fDone = 0;

private:
    void Tick()
    {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); box && box->isVisible()) {
            if (box == fLastBox)
                return;
            fLastBox = box;
            ++fAlerts;
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QApplication::sendEvent(box->focusWidget() ? box->focusWidget() : box, &press);
            return;
        }
        fLastBox = nullptr;
        TWindow* window = FindFrameworkWindow(ui::FrontWindow());
        auto* dialog = window ? dynamic_cast<TDialogView*>(window->FindSubView(0x444C4F47)) : nullptr;
        if (fBusy || !dialog || dialog->fDismissed || fDone >= fSteps.size() ||
            dialog->FindSubView(fMarker) == nullptr)
            return;
        fBusy = true;
        QTimer::singleShot(0, &fTimer, [this, dialog, step = fDone++] {
            fSteps[step](dialog);
            fBusy = false;
        });
    }
    uint32_t fMarker;
    std::vector<std::function<void(TDialogView*)>> fSteps;
    QTimer fTimer;
    QMessageBox* fLastBox = nullptr;
    bool fBusy = false;
};
