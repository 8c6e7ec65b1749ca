// Answers the next modal alert with the button of the given text (a button
// of any place, not only the default or cancel one), and tells what the
// alert showed.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QStringList>
#include <QTimer>

#include <utility>

namespace alertanswer {

class AnswerAlert {
public:
    explicit AnswerAlert(QString button) : fButton(std::move(button))
    {
        fWatch.setInterval(20);
        QObject::connect(&fWatch, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible() || fShown)
                return;
            fShown = true;
            for (QAbstractButton* b : box->buttons()) {
                fButtons << b->text();
                if (b->text() == fButton)
                    fPressed = b;
            }
            if (fPressed)
                fPressed->click();
        });
        fWatch.start();
    }
    QString fButton;
    QStringList fButtons;
    QAbstractButton* fPressed = nullptr;
    bool fShown = false;
    QTimer fWatch;
};

} // namespace alertanswer
