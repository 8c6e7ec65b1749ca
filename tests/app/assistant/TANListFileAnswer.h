// The answer to the kernel's question where a new TAN-list file goes,
// and to the notice that follows it, for the PIN/TAN page tests.
#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include <string>
#include <utility>

#include "ui/Events.h"
#include "ui/FileDialogs.h"

namespace assistenttest {

// Answers the question where a new TAN-list file goes, and the notice
// that follows it.
class TANListFileAnswer {
public:
    explicit TANListFileAnswer(std::string path)
    {
        sPath = std::move(path);
        ui::SetPutFileHook([](const ui::PutFileRequest&, ui::PutFileAnswer& answer) {
            answer.path = sPath;
            return int32_t{0};
        });
        ui::InstallEventLoopTimer(0.02, 0.02, &Fire, this, &fTimer);
    }
    ~TANListFileAnswer()
    {
        ui::RemoveEventLoopTimer(fTimer);
        ui::SetPutFileHook(nullptr);
    }
    TANListFileAnswer(const TANListFileAnswer&) = delete;
    TANListFileAnswer& operator=(const TANListFileAnswer&) = delete;

private:
    static void Fire(ui::EventLoopTimerRef, void*)
    {
        // The kernel's notice that the file is kept on this computer.
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            QAbstractButton* button = box->defaultButton();
            if (button == nullptr)
                button = box->buttons().value(0);
            if (button != nullptr)
                button->click();
        }
    }
    static inline std::string sPath;
    ui::EventLoopTimerRef fTimer = nullptr;
};

} // namespace assistenttest
