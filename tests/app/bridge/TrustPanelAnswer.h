// Answers the toolkit's certificate trust panel from a timer of the event
// loop the panel runs: every panel that shows while the object lives is
// read (its texts, a fingerprint's two lines as one, and its buttons),
// grabbed to the artefacts when a name is given, and answered with the
// button of the chosen title.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <string>
#include <vector>

#include "../../toolkit/ToolkitViewTestSupport.h"

namespace bridgetest {

class TrustPanelAnswer {
public:
    explicit TrustPanelAnswer(std::string press, std::string grabName = "")
        : fPress(std::move(press)), fGrabName(std::move(grabName))
    {
        fWatch.setInterval(20);
        QObject::connect(&fWatch, &QTimer::timeout, [this] { Look(); });
        fWatch.start();
    }
    bool Shows(const std::string& text) const
    {
        for (const std::string& label : labels)
            if (label.find(text) != std::string::npos)
                return true;
        return false;
    }

    std::vector<std::string> labels, buttons;
    int panels = 0;

private:
    void Look()
    {
        QWidget* panel = QApplication::activeModalWidget();
        if (panel == nullptr || panel == fAnswered || panel->objectName() != "TrustPanel" || !panel->isVisible())
            return;
        fAnswered = panel;
        if (++panels == 1 && !fGrabName.empty())
            SaveToolkitArtefact(panel->grab().toImage(), fGrabName);
        for (QLabel* label : panel->findChildren<QLabel*>())
            labels.push_back(label->text().remove('\n').toStdString());
        QPushButton* chosen = nullptr;
        for (QPushButton* button : panel->findChildren<QPushButton*>()) {
            buttons.push_back(button->text().toStdString());
            if (buttons.back() == fPress)
                chosen = button;
        }
        if (chosen == nullptr) {
            ADD_FAILURE() << "the trust panel has no button " << fPress;
            return;
        }
        chosen->click();
    }

    std::string fPress, fGrabName;
    QTimer fWatch;
    QPointer<QWidget> fAnswered;
};

} // namespace bridgetest
