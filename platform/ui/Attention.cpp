#include "ui/Attention.h"

#include <QApplication>
#include <QWidget>

#include "ui/Alerts.h"

namespace ui {

bool RequestAttention() {
    if (!HasApplication())
        return false;
    QWidget* window = QApplication::activeWindow();
    if (!window)
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->isVisible()) {
                window = top;
                break;
            }
    if (!window)
        return false;
    // A duration of 0 keeps the request until the window is activated.
    QApplication::alert(window, 0);
    return true;
}

} // namespace ui
