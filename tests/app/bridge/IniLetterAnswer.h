// Answers a letter window the kernel asks to print (the INI letter) from a
// timer of the event loop its modal dialog runs: the letter is ended with
// the test's button once it shows, and a print dialog that follows is
// accepted, so that the letter goes to the PDF printer.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QTimer>

#include <string>
#include <vector>

#include "UApplication.h"
#include "UDialog.h"
#include "UWindow.h"

namespace bridgetest {

// Answers the letter's window with `item` once it shows, then accepts the
// print dialog when one comes.
class LetterAnswer {
public:
    explicit LetterAnswer(uint32_t item)
    {
        QObject::connect(&fPoll, &QTimer::timeout, [this, item] {
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
                dialog != nullptr && dialog->isVisible()) {
                fPrintDialogs.push_back(dialog->metaObject()->className());
                dialog->accept();
                return;
            }
            if (fAnswered || gApplication == nullptr)
                return;
            auto* window = dynamic_cast<TView*>(static_cast<TApplication*>(gApplication)->GetFrontWindow());
            auto* letter = window != nullptr ? dynamic_cast<TDialogView*>(window->FindSubView(ui::FourCC("DLOG"))) : nullptr;
            if (letter == nullptr)
                return;
            fAnswered = true;
            letter->Dismiss(item);
        });
        fPoll.start(20);
    }
    QTimer fPoll;
    bool fAnswered = false;
    std::vector<std::string> fPrintDialogs;
};

} // namespace bridgetest
