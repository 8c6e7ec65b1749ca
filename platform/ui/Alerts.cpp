/*
 * Puts up modal alerts as Qt message boxes and answers with an item number: 1 default, 2 cancel, 3
 * other. StandardAlert decodes the Mac Roman texts, builds the box and runs it, while
 * QtAlertDialog offers its keys to the caller's filter, which may choose an item itself.
 * InitApplication has to come first, as StandardAlert fails without an application. That
 * application counts running event deliveries, and DeleteAfterDelivery uses the count to decide
 * when to delete. Parameter texts, alert stage and beep observer are plain globals without a lock.
 */
#include "ui/Alerts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <QEventLoop>
#include <QFont>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStyleFactory>
#include <QTimer>
#include <QToolTip>
#include <QWidget>
#include <QWindow>
#include <array>
#include <optional>

#include "cf/TextEncoding.h"

namespace ui {
namespace {

std::array<std::string, 4> gParamTexts;
int16_t gAlertStage = 0;
void (*gBeepObserver)(int16_t) = nullptr;

std::optional<QString> FromMacRoman(const std::string& text) {
    auto utf16 = cf::DecodeText(text, cf::Encoding::MacRoman);
    if (!utf16)
        return std::nullopt;
    return QString::fromUtf16(utf16->data(), static_cast<qsizetype>(utf16->size()));
}

// Characters without a Mac Roman byte are dropped, so the result can be shorter than the text or
// empty.
std::string ToMacRoman(const QString& text) {
    std::string out;
    for (QChar c : text)
        if (auto byte = cf::UnicodeToMacRoman(c.unicode()))
            out.push_back(static_cast<char>(*byte));
    return out;
}

// Ticks are sixtieths of a second.
void IdleForTicks(int ticks) {
    // Multiplying before dividing keeps the fraction: 5 ticks give 5000 / 60 = 83 ms. Events are
    // handled during the wait, so the screen updates, but objects may also vanish.
    QEventLoop loop;
    QTimer::singleShot(ticks * 1000 / 60, &loop, &QEventLoop::quit);
    loop.exec();
}

// The shown QMessageBox as the key filter sees it, and the filter's door:
// while the alert is up, every key that reaches the alert's window (its
// buttons included) goes to the filter first.
class QtAlertDialog final : public QObject, public AlertDialog {
public:
    QtAlertDialog(QMessageBox& box, AlertFilterProc filter) : box_(box), filter_(filter) {
        // The filter sits on the application because keys go to the focused button and not to the
        // box; eventFilter has to sort out other windows itself.
        qApp->installEventFilter(this);
    }
    ~QtAlertDialog() override { qApp->removeEventFilter(this); }

    void SetButton(int16_t item, QAbstractButton* button) { buttons_[static_cast<size_t>(item - 1)] = button; }
    int16_t ItemOf(QAbstractButton* button) const {
        // The null test keeps a null button from matching an empty slot. A button without a slot,
        // such as Help, gives 0.
        for (size_t i = 0; i < buttons_.size(); ++i)
            if (buttons_[i] && buttons_[i] == button)
                return static_cast<int16_t>(i + 1);
        return 0;
    }
    int16_t FilteredItem() const { return filteredItem_; }

    bool ItemTitle(int16_t item, std::string& title) const override {
        if (item < 1 || item > 3 || !buttons_[static_cast<size_t>(item - 1)])
            return false;
        title = ToMacRoman(buttons_[static_cast<size_t>(item - 1)]->text());
        return true;
    }
    int16_t DefaultItem() const override { return ItemOf(box_.defaultButton()); }
    void FlashItem(int16_t item) override {
        if (item < 1 || item > 3 || !buttons_[static_cast<size_t>(item - 1)])
            return;
        // The button may be deleted while the waits run their event loop; the guarded pointer then
        // turns null and the second setDown is skipped.
        QPointer<QAbstractButton> button = buttons_[static_cast<size_t>(item - 1)].data();
        button->setDown(true);
        IdleForTicks(5);
        if (button)
            button->setDown(false);
        IdleForTicks(5);
    }
    void KeepOnScreen() override {
        QScreen* screen = box_.screen();
        if (!screen)
            return;
        const QRect area = screen->availableGeometry();
        QRect frame = box_.frameGeometry();
        if (!area.contains(frame)) {
            // The inner max keeps the upper bound from falling below the lower, as std::clamp
            // requires. On an area from 0 to 1919, a frame 400 wide at 1700 moves to 1519; one
            // 2000 wide would get the bound -81 and starts at 0 instead.
            frame.moveLeft(std::clamp(frame.left(), area.left(), std::max(area.left(), area.right() - frame.width())));
            frame.moveTop(std::clamp(frame.top(), area.top(), std::max(area.top(), area.bottom() - frame.height())));
            box_.move(frame.topLeft());
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* widget = qobject_cast<QWidget*>(watched);
        // After a choice the box is closing, so later keys no longer reach the filter and cannot
        // replace the item.
        if (!filter_ || !widget || widget->window() != &box_ || filteredItem_ != 0)
            return false;
        // Child widgets hear of the activation too, hence the test for the box itself. The
        // filter's answer is ignored, and Qt activates the window as usual.
        if (event->type() == QEvent::WindowActivate && widget == &box_) {
            AlertEvent activate;
            activate.kind = AlertEvent::Kind::Activate;
            int16_t item = 0;
            filter_(*this, activate, item);
            return false;
        }
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        AlertEvent keyDown;
        keyDown.command = key->modifiers().testFlag(Qt::ControlModifier);
        switch (key->key()) {
        case Qt::Key_Return: keyDown.charCode = 13; break;
        case Qt::Key_Enter: keyDown.charCode = 3; break;
        case Qt::Key_Escape: keyDown.charCode = 27; break;
        default: {
            const std::string bytes = ToMacRoman(key->text());
            if (bytes.size() != 1)
                return false;
            keyDown.charCode = static_cast<uint8_t>(bytes[0]);
        }
        }
        int16_t item = 0;
        if (filter_(*this, keyDown, item) && item != 0) {
            // Stored before done, because a box ended this way has no clicked button for
            // StandardAlert to ask.
            filteredItem_ = item;
            box_.done(item);
            return true;
        }
        // Return, Enter and Escape belong to the filter alone.
        return keyDown.charCode == 13 || keyDown.charCode == 3 || keyDown.charCode == 27;
    }

private:
    QMessageBox& box_;
    AlertFilterProc filter_;
    std::array<QPointer<QAbstractButton>, 3> buttons_{};
    int16_t filteredItem_ = 0;
};

// The cast is unchecked, so a WindowRef must be the address of a QWidget or null, which stays
// null.
QWidget* ParentWidget(WindowRef window) { return reinterpret_cast<QWidget*>(window); }

QMessageBox::Icon IconOf(AlertKind kind) {
    switch (kind) {
    case kAlertStopAlert: return QMessageBox::Critical;
    case kAlertNoteAlert: return QMessageBox::Information;
    case kAlertCautionAlert: return QMessageBox::Warning;
    default: return QMessageBox::NoIcon;
    }
}

} // namespace

namespace {

// Kept per thread, as Qt can deliver events on several; it exceeds 1 while a handler causes
// further deliveries.
thread_local int gDeliveryDepth = 0;

// Counts the events Qt is delivering: a window, view or menu released
// while one is (a click that closed its window, a paint that ran a
// command) is deleted only once that delivery returned.
class DeliveryCountingApplication final : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        ++gDeliveryDepth;
        // The destructor lowers the count after the base call has returned, and also when a
        // handler throws, so it cannot stay raised.
        struct Leave {
            ~Leave() { --gDeliveryDepth; }
        } leave;
        return QApplication::notify(receiver, event);
    }
};

} // namespace

bool IsDeliveringEvent() { return gDeliveryDepth > 0; }

// deleteLater leaves the object alive until control is back in the event loop, so callers up the
// stack can still use it. The object must not be null.
void DeleteAfterDelivery(QObject* object) {
    if (IsDeliveringEvent())
        object->deleteLater();
    else
        delete object;
}

void InitApplication(int argc, char** argv) {
    if (QApplication::instance())
        return;
    // QApplication keeps references to both for its whole life.
    static int savedArgc = argc > 0 ? argc : 1;
    static char programName[] = "zentavo";
    static char* fallbackArgv[] = {programName, nullptr};
    static char** savedArgv = argc > 0 ? argv : fallbackArgv;
    static QApplication* app = new DeliveryCountingApplication(savedArgc, savedArgv);
    (void)app;
    // The program speaks German; Qt's own dialogs (files, printing, page
    // set-up) and buttons too, where Qt's translations are installed.
    static QTranslator qtTexts;
    // installTranslator keeps just a pointer, hence the static. When loading fails, Qt's built-in
    // texts stay.
    if (qtTexts.load(QStringLiteral("qtbase_de"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(&qtTexts);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 10));
}

bool HasApplication() { return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr; }

// Returns 0 with the answer in itemHit, or paramErr with itemHit at 0 when there is no application
// or a text does not decode. Blocks until the alert is closed, while events go on being handled.
OSErr StandardAlert(AlertKind kind, const std::string& message, const std::string& explanation,
                    const AlertParams& params, int16_t& itemHit) {
    constexpr OSErr paramErr = -50;
    itemHit = 0;
    if (!HasApplication())
        return paramErr;
    const auto messageText = FromMacRoman(message), explanationText = FromMacRoman(explanation);
    // An empty default title becomes OK, so the first button is there in any case; empty cancel
    // and other titles leave theirs out.
    const auto defaultTitle = FromMacRoman(params.defaultText.empty() ? std::string("OK") : params.defaultText);
    const auto cancelTitle = FromMacRoman(params.cancelText), otherTitle = FromMacRoman(params.otherText);
    if (!messageText || !explanationText || !defaultTitle || !cancelTitle || !otherTitle)
        return paramErr;

    QWidget* parent = ParentWidget(params.parent);
    if (parent) {
        if (parent->isMinimized())
            parent->showNormal();
        if (!parent->isActiveWindow() && parent->windowModality() != Qt::WindowModal) {
            parent->raise();
            parent->activateWindow();
        }
    }
    QMessageBox box(IconOf(kind), QString(), *messageText, QMessageBox::NoButton, parent);
    box.setInformativeText(*explanationText);
    box.setWindowModality(Qt::ApplicationModal);
    // Declared after box so that it is destroyed first: the event filter is removed while box
    // still exists.
    QtAlertDialog dialog(box, params.filter);
    dialog.SetButton(1, box.addButton(*defaultTitle, QMessageBox::AcceptRole));
    if (!cancelTitle->isEmpty())
        dialog.SetButton(2, box.addButton(*cancelTitle, QMessageBox::RejectRole));
    if (!otherTitle->isEmpty())
        dialog.SetButton(3, box.addButton(*otherTitle, QMessageBox::DestructiveRole));
    if (params.helpButton)
        box.addButton(QMessageBox::Help);
    for (QAbstractButton* button : box.buttons())
        if (dialog.ItemOf(button) == params.defaultButton)
            box.setDefaultButton(qobject_cast<QPushButton*>(button));
    // Help has item 0, so a cancelButton of 0 must be ruled out, or Help would become the Escape
    // button.
    for (QAbstractButton* button : box.buttons())
        if (params.cancelButton != 0 && dialog.ItemOf(button) == params.cancelButton)
            box.setEscapeButton(button);
    if (!parent) {
        const QWidget* active = QApplication::activeWindow();
        QScreen* screen = active ? active->screen() : QGuiApplication::primaryScreen();
        if (screen) {
            // The box has no final size before it is shown, and centring needs one.
            box.adjustSize();
            box.move(screen->availableGeometry().center() - box.rect().center());
        }
    }
    // Raised before the box runs, so a filter that asks for the stage finds this alert counted.
    ++gAlertStage;
    box.exec();
    itemHit = dialog.FilteredItem() != 0 ? dialog.FilteredItem() : dialog.ItemOf(box.clickedButton());
    // With no item from filter or button, the alert answers as if cancelled: a cancelButton of 2
    // gives 2, and one of 0 gives defaultButton.
    if (itemHit == 0)
        itemHit = params.cancelButton != 0 ? params.cancelButton : params.defaultButton;
    return 0;
}

void ParamText(const std::string& p0, const std::string& p1, const std::string& p2, const std::string& p3) {
    gParamTexts = {p0, p1, p2, p3};
}

const std::string& GetParamText(int index) {
    static const std::string empty;
    // An index outside 0 to 3 gives a shared empty string, so the reference is valid either way.
    // The next ParamText changes what a kept reference shows.
    return index >= 0 && index < 4 ? gParamTexts[static_cast<size_t>(index)] : empty;
}

void ResetAlertStage() { gAlertStage = 0; }
int16_t GetAlertStage() { return gAlertStage; }

void HideHelpTag() {
    if (HasApplication())
        QToolTip::hideText();
}

void SysBeep(int16_t duration) {
    // The observer hears of the beep even without an application, when no sound is made.
    if (gBeepObserver)
        gBeepObserver(duration);
    if (HasApplication())
        QApplication::beep();
}

void SetBeepObserverForTesting(void (*observer)(int16_t)) { gBeepObserver = observer; }

} // namespace ui
