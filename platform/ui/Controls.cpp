/*
 * Builds classic-style controls on Qt widgets and keeps value, range, title and look in one record
 * per view. A Create call makes a host view, puts a Qt widget inside it, installs the event
 * handler and then pushes the record to the widget. Setters change the record first and let the
 * Apply, Fill and LayOut helpers show it. User actions go the other way: a widget's signal updates
 * the record where needed and sends a control hit to the view's event target. The record is erased
 * when the view's destruct event arrives, so code that runs after a callback looks it up again.
 */
#include "ui/Controls.h"
#include "ui/ViewRendering.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFrame>
#include <QGroupBox>
#include <QImage>
#include <QKeyEvent>
#include <QAbstractSpinBox>
#include <QLabel>
#include <QMouseEvent>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QStyle>
#include <QStyleOption>
#include <QTabBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <type_traits>

namespace ui {
namespace {

enum class Type { kPush, kBevel, kCheck, kRadio, kGroup, kCheckGroup, kPopup, kSeparator, kImageWell, kProgress,
                  kLittleArrows, kTab };

QString ToQ(std::u16string_view text) { return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())); }
std::u16string FromQ(const QString& text) {
    return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size()));
}
// Buttons read '&' as a mnemonic marker; titles are literal.
QString Literal(std::u16string_view text) { return ToQ(text).replace(QChar('&'), QStringLiteral("&&")); }

// What a control knows about itself; the widget merely shows it. The widget pointers are not
// owned: the widgets are children of the view's host widget and go with it. Not every field has a
// meaning for every type, and a popup is the one type that fills popupTitle and combo.
struct ControlState {
    Type type = Type::kPush;
    int16_t kind = 0;
    QWidget* widget = nullptr;
    QLabel* popupTitle = nullptr; // the title part of a popup button
    QComboBox* combo = nullptr;   // the menu part of a popup button
    std::u16string title;
    int32_t value = 0, minimum = 0, maximum = 0;
    // The highlighted part. kControlInactivePart disables the widget, kControlButtonPart shows a
    // button pressed, and other values leave it enabled and up.
    int16_t hilite = 0;
    int16_t sizeVariant = kControlSizeAuto;
    ControlFontStyleRec fontStyle;
    bool autoToggle = false;
    bool isDefault = false;
    int16_t bevelKind = kThemeBevelButton;
    // Not owned. A bevel button shows this menu itself, while popups and tabs show a copy of its
    // items.
    MenuRef menu = nullptr;
    // Kept so that both can be cut when the menu is replaced or the control goes, as the menu may
    // live on.
    QMetaObject::Connection menuShow, menuChoice;
    // The checked item of a bevel button's menu, counted from 1; 0 means none.
    int16_t menuValue = 0;
    // Pixels at the left of a popup kept for its title; with 0 the title is hidden and the combo
    // box takes the full width.
    int16_t titleWidth = 0;
    ControlButtonContentInfo content;
    std::unique_ptr<cg::Bitmap> contentImage; // the control's own copy
    // A key the control's host passed on to its widget.
    bool passingKey = false;
    bool indeterminate = false;
    // The little arrows' part under the pressed mouse (0 none).
    int16_t pressedPart = 0;
};

// A std::map keeps the address of a record while others are added or erased, so a ControlState
// pointer stays good until its own view is destroyed.
std::map<HIViewRef, ControlState>& States() {
    static std::map<HIViewRef, ControlState> states;
    return states;
}

// Null for a view that is not a control, which is also how IsControl tells them apart. It uses
// find because operator[] would make an empty record for a foreign view.
ControlState* StateOf(HIViewRef view) {
    auto it = States().find(view);
    return it == States().end() ? nullptr : &it->second;
}

// The target's handler may dispose of the control, so nothing may touch the record or the widget
// after this call. The callers here send the hit as their last step, when the record already holds
// the new value.
void SendHit(HIViewRef view, int16_t part) {
    auto event = NewEvent(kEventClassControl, kEventControlHit);
    event->Set(kEventParamDirectObject, typeHIViewRef, view);
    event->Set(kEventParamControlPart, typeControlPartCode, part);
    SendEventToEventTargetWithoutPropagation(event, HIViewGetEventTarget(view));
}

// Answers whether a handler of the control's target wants the menu as is
// (the populate event's status does not matter).
void SendPopulate(HIViewRef view, MenuRef menu) {
    auto event = NewEvent(kEventClassMenu, kEventMenuPopulate);
    event->Set(kEventParamDirectObject, typeMenuRef, menu);
    const uint32_t context = kMenuContextPopUp;
    event->Set(kEventParamMenuContext, typeUInt32, context);
    SendEventToEventTargetWithoutPropagation(event, HIViewGetEventTarget(view));
}

// A key reaching the control's widget goes to its target first. Tab moves
// the framework's target, never Qt's own focus chain: it ends here.
bool OfferKey(HIViewRef view, QKeyEvent* key) {
    // The key is repacked as a framework event with Qt's key code, modifiers, text and repeat
    // flag, so the target's handlers need no Qt type.
    const std::u16string text = FromQ(key->text());
    EventRef event =
        MakeKeyEvent(key->key(), static_cast<uint32_t>(key->modifiers().toInt()), text, key->isAutoRepeat());
    // noErr means that the target used the key, and the widget must not see it as well. With any
    // other status the widget gets its turn, so Space still presses a focused button.
    if (event && SendEventToEventTargetWithoutPropagation(event, HIViewGetEventTarget(view)) == noErr) {
        key->accept();
        return true;
    }
    if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
        key->accept();
        return true;
    }
    return false;
}

// Gives a Qt widget class the key routing above. It overrides event() and not keyPressEvent(),
// because QWidget::event() turns Tab into a focus move before keyPressEvent() would be called.
template <class Base>
class Keyed : public Base {
public:
    template <class... Args>
    explicit Keyed(HIViewRef view, Args&&... args) : Base(std::forward<Args>(args)...), view_(view) {
        // Focus by tabbing but not by clicking: a click on the control leaves Qt's focus where it
        // is.
        this->setFocusPolicy(Qt::TabFocus);
    }

protected:
    bool event(QEvent* e) override {
        if (e->type() == QEvent::KeyPress && OfferKey(view_, static_cast<QKeyEvent*>(e)))
            return true;
        return Base::event(e);
    }

    HIViewRef view_;
};

// Check boxes and radio buttons keep their value in the state; the widget
// shows it. Without automatic toggling a click changes nothing itself.
template <class Base>
class Toggling final : public Keyed<Base> {
public:
    using Keyed<Base>::Keyed;

protected:
    // Qt calls this during a click, before it emits clicked, so the record holds the new value by
    // the time the hit goes out.
    void nextCheckState() override {
        ControlState* s = StateOf(this->view_);
        // Returning without calling the base class is what stops Qt's own toggling. With automatic
        // toggling a check box goes from 0 to 1 and from 1 or 2 to 0, so a click leads out of the
        // mixed state but not into it.
        if (!s || !s->autoToggle)
            return;
        // A radio button is only ever turned on by a click.
        s->value = std::is_same_v<Base, QRadioButton> ? 1 : (s->value == 0 ? 1 : 0);
        if constexpr (std::is_same_v<Base, QCheckBox>)
            this->setCheckState(s->value == 0 ? Qt::Unchecked : s->value == 1 ? Qt::Checked : Qt::PartiallyChecked);
        else
            this->setChecked(s->value != 0);
    }
};

// Has no nextCheckState to override as buttons do: the box toggles itself, and the clicked
// connection in MakeControl brings box and record back in line.
class CheckGroup final : public Keyed<QGroupBox> {
public:
    using Keyed<QGroupBox>::Keyed;
};

// A combo box that rebuilds its list from the menu each time it opens.
class Combo final : public Keyed<QComboBox> {
public:
    using Keyed<QComboBox>::Keyed;
    void showPopup() override;
};

// The combo box shows the menu's items; the state's value is the item.
void FillCombo(HIViewRef view) {
    ControlState* s = StateOf(view);
    if (!s || !s->combo)
        return;
    QComboBox* combo = s->combo;
    // Filling the list is not a choice by the user, so the combo box reports no index changes
    // meanwhile.
    const QSignalBlocker block(combo);
    combo->clear();
    if (s->menu) {
        const auto actions = static_cast<QMenu*>(NativeMenu(s->menu))->actions();
        // QComboBox has no call to disable a single row; its default model, a QStandardItemModel,
        // does.
        auto* model = qobject_cast<QStandardItemModel*>(combo->model());
        for (QAction* action : actions) {
            // A separator takes a row of its own, which keeps row = item - 1. In a menu of Open, a
            // separator and Close, Close is row 2 and value 3; without the separator's row it
            // would be taken for item 2.
            if (action->isSeparator()) {
                combo->insertSeparator(combo->count());
                continue;
            }
            // Menu texts double a literal '&', but combo rows show their text as it is, so the
            // doubling is undone.
            combo->addItem(action->text().replace(QStringLiteral("&&"), QStringLiteral("&")));
            if (model && !action->isEnabled())
                if (QStandardItem* item = model->item(combo->count() - 1))
                    item->setEnabled(false);
        }
    }
    // Value 1 is row 0. A value outside the list, such as 0 or 5 with three rows, selects nothing
    // and stays in the record.
    combo->setCurrentIndex(s->value >= 1 && s->value <= combo->count() ? s->value - 1 : -1);
}

void Combo::showPopup() {
    ControlState* s = StateOf(view_);
    // The order matters: the target may change the menu while it handles the populate event, then
    // the list is copied from it, and then it opens. Filling earlier would show the items from
    // before the change.
    if (s && s->menu)
        SendPopulate(view_, s->menu);
    FillCombo(view_);
    QComboBox::showPopup();
}

// The tab bar shows the menu's items as tabs, disabled items as disabled
// tabs; the state's value is the chosen tab.
void FillTabs(HIViewRef view) {
    ControlState* s = StateOf(view);
    if (!s || s->type != Type::kTab)
        return;
    auto* bar = static_cast<QTabBar*>(s->widget);
    // Needed, not just tidy: currentChanged is connected to code that stores the value and sends a
    // hit. Without the block, removing and adding tabs would overwrite the chosen value and report
    // choices that nobody made.
    const QSignalBlocker block(bar);
    while (bar->count() > 0)
        bar->removeTab(bar->count() - 1);
    if (s->menu) {
        for (QAction* action : static_cast<QMenu*>(NativeMenu(s->menu))->actions()) {
            const int index = bar->addTab(action->text().replace(QStringLiteral("&&"), QStringLiteral("&")));
            // A separator becomes a disabled tab and is not skipped, so that tab index + 1 remains
            // the menu's item number.
            bar->setTabEnabled(index, action->isEnabled() && !action->isSeparator());
        }
    }
    // The highest value follows the number of tabs, so a menu with three items allows values up to
    // 3.
    s->maximum = bar->count();
    if (s->value >= 1 && s->value <= bar->count())
        bar->setCurrentIndex(s->value - 1);
}

// Shows the record's value in the widget without sending a hit: the calls used here do not emit
// clicked or activated, and the tab bar is blocked while it is filled. Types without a case have
// no value to show.
void ApplyValue(HIViewRef view) {
    ControlState* s = StateOf(view);
    if (!s)
        return;
    switch (s->type) {
    case Type::kCheck: {
        auto* box = static_cast<QCheckBox*>(s->widget);
        // The third state is on just while the value is 2, which is shown as partially checked.
        box->setTristate(s->value == 2);
        box->setCheckState(s->value == 0 ? Qt::Unchecked : s->value == 1 ? Qt::Checked : Qt::PartiallyChecked);
        break;
    }
    case Type::kRadio: static_cast<QRadioButton*>(s->widget)->setChecked(s->value != 0); break;
    case Type::kCheckGroup: {
        auto* box = static_cast<QGroupBox*>(s->widget);
        const QSignalBlocker block(box);
        box->setChecked(s->value != 0);
        break;
    }
    case Type::kPopup: FillCombo(view); break;
    case Type::kTab: FillTabs(view); break;
    case Type::kProgress: {
        // Qt shows a busy bar for the range 0..0.
        auto* bar = static_cast<QProgressBar*>(s->widget);
        if (s->indeterminate) {
            bar->setRange(0, 0);
        } else {
            // Range before value, since QProgressBar ignores a value outside its current range.
            // Both are set each time because the busy range 0..0 has replaced them in the widget.
            bar->setRange(s->minimum, std::max(s->minimum, s->maximum));
            bar->setValue(s->value);
        }
        break;
    }
    // The arrows are painted from the record, so a repaint is enough to enable or dim them for the
    // new value.
    case Type::kLittleArrows: s->widget->update(); break;
    default: break;
    }
}

void ApplyTitle(HIViewRef view) {
    ControlState* s = StateOf(view);
    if (!s)
        return;
    switch (s->type) {
    case Type::kPush:
    case Type::kBevel:
    case Type::kCheck:
    case Type::kRadio: static_cast<QAbstractButton*>(s->widget)->setText(Literal(s->title)); break;
    case Type::kGroup:
    case Type::kCheckGroup: static_cast<QGroupBox*>(s->widget)->setTitle(Literal(s->title)); break;
    case Type::kPopup:
        // A label without a buddy shows '&' as it is, so this title is not doubled as the button
        // titles are.
        s->popupTitle->setText(ToQ(s->title));
        // Showing or hiding the title moves the combo box, so callers run LayOut after this.
        s->popupTitle->setVisible(!s->title.empty() && s->titleWidth > 0);
        break;
    default: break;
    }
}

// Fits the widget to its host. The origin is not used: the host carries the position, and the
// widget starts at 0,0 inside it. Sizes are rounded to the nearest pixel, so 20.5 becomes 21.
void LayOut(HIViewRef view) {
    ControlState* s = StateOf(view);
    if (!s)
        return;
    const cg::Rect bounds = HIViewGetBounds(view);
    const int width = static_cast<int>(std::lround(bounds.size.width));
    const int height = static_cast<int>(std::lround(bounds.size.height));
    s->widget->setGeometry(0, 0, width, height);
    if (s->type == Type::kPopup) {
        // The title width is held within the control so that the combo box's width cannot go
        // negative. With a width of 200, a title of 60 leaves a combo box of 140 at x 60, and a
        // title of 300 is cut to 200 and leaves 0.
        const int titleWidth = s->popupTitle->isVisible() ? std::clamp<int>(s->titleWidth, 0, width) : 0;
        s->popupTitle->setGeometry(0, 0, titleWidth, height);
        s->combo->setGeometry(titleWidth, 0, width - titleWidth, height);
    }
}

// An explicit positive size in the font style beats the size variant. The large and automatic
// variants use the normal size.
int16_t FontSizeOf(const ControlState& s) {
    if ((s.fontStyle.flags & kControlUseSizeMask) && s.fontStyle.size > 0)
        return s.fontStyle.size;
    switch (s.sizeVariant) {
    case kControlSizeSmall: return kControlFontSizeSmall;
    case kControlSizeMini: return kControlFontSizeMini;
    default: return kControlFontSizeNormal;
    }
}

void ApplyFont(HIViewRef view) {
    ControlState* s = StateOf(view);
    if (!s)
        return;
    // Starts from the application's font and palette at each call, so an attribute whose flag was
    // dropped returns to the default and does not linger from the previous style.
    QFont font = QApplication::font();
    if ((s->fontStyle.flags & kControlUseFontMask) && !s->fontStyle.font.empty())
        font.setFamily(QString::fromStdString(s->fontStyle.font));
    // Control heights in view records were laid out for one pixel per
    // point: a 13-point title must fit a 20-pixel button.
    font.setPixelSize(FontSizeOf(*s));
    if (s->fontStyle.flags & kControlUseFaceMask) {
        // Style bits: 1 bold, 2 italic, 4 underline. GetControlShownFont packs its face the same
        // way.
        font.setBold(s->fontStyle.style & 1);
        font.setItalic(s->fontStyle.style & 2);
        font.setUnderline(s->fontStyle.style & 4);
    }
    QPalette palette = QApplication::palette();
    if (s->fontStyle.flags & kControlUseForeColorMask) {
        // A dimmed control keeps the style's dimmed text.
        const QColor colour = QColor::fromRgba64(s->fontStyle.red, s->fontStyle.green, s->fontStyle.blue);
        for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
            for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
                palette.setColor(group, role, colour);
    }
    // Only a popup has more than one widget here; for other types the last two pointers are null
    // and are skipped.
    for (QWidget* w : {s->widget, static_cast<QWidget*>(s->popupTitle), static_cast<QWidget*>(s->combo)}) {
        if (!w)
            continue;
        w->setFont(font);
        w->setPalette(palette);
    }
}

void ApplyHilite(HIViewRef view) {
    ControlState* s = StateOf(view);
    if (!s)
        return;
    s->widget->setEnabled(s->hilite != kControlInactivePart);
    // Null for widgets that are not buttons, such as group boxes or a popup's frame; those can be
    // enabled or disabled but not shown pressed.
    if (auto* button = qobject_cast<QAbstractButton*>(s->widget))
        button->setDown(s->hilite == kControlButtonPart);
}

// The control keeps a copy of the image: the caller's may go away.
void TakeContent(ControlState& s, const ControlButtonContentInfo& content) {
    s.content = content;
    s.contentImage.reset();
    if (content.image) {
        const auto* source = static_cast<const QImage*>(content.image->NativeImage());
        s.contentImage = std::make_unique<cg::Bitmap>(source->width(), source->height());
        *static_cast<QImage*>(s.contentImage->NativeImage()) = source->copy();
        // The record must point at its own copy, since GetControlData hands this pointer out and
        // ApplyContent reads it later. It stays valid until the next content is taken or the
        // control goes.
        s.content.image = s.contentImage.get();
    }
}

void ApplyContent(HIViewRef view) {
    ControlState* s = StateOf(view);
    if (!s)
        return;
    QPixmap pixmap;
    // Text-only content keeps its image in the record but does not show it. A null pixmap then
    // clears whatever the widget showed before.
    if (s->content.image && s->content.contentType != kControlContentTextOnly)
        pixmap = QPixmap::fromImage(*static_cast<const QImage*>(s->content.image->NativeImage()));
    if (s->type == Type::kBevel) {
        auto* button = static_cast<QToolButton*>(s->widget);
        button->setIcon(pixmap.isNull() ? QIcon() : QIcon(pixmap));
        button->setToolButtonStyle(pixmap.isNull() ? Qt::ToolButtonTextOnly
                                   : s->title.empty() ? Qt::ToolButtonIconOnly
                                                      : Qt::ToolButtonTextBesideIcon);
    } else if (s->type == Type::kImageWell) {
        static_cast<QLabel*>(s->widget)->setPixmap(pixmap);
    }
}

// The bevel button's menu: shown on a press; choosing an item makes it the
// menu value and is a hit.
void AttachBevelMenu(HIViewRef view, MenuRef menu) {
    ControlState* s = StateOf(view);
    if (!s)
        return;
    // The old menu's connections go first: otherwise a choice in a menu that is no longer attached
    // would still change this control's value and send a hit. Disconnecting an empty connection
    // does nothing.
    QObject::disconnect(s->menuShow);
    QObject::disconnect(s->menuChoice);
    s->menu = menu;
    auto* button = static_cast<QToolButton*>(s->widget);
    if (!menu) {
        button->setMenu(nullptr);
        button->setPopupMode(QToolButton::DelayedPopup);
        return;
    }
    auto* qmenu = static_cast<QMenu*>(NativeMenu(menu));
    button->setMenu(qmenu);
    button->setPopupMode(QToolButton::InstantPopup);
    // The button is the context object, so Qt drops the connection with the button even if the
    // menu lives longer.
    s->menuShow = QObject::connect(qmenu, &QMenu::aboutToShow, button, [view, menu] { SendPopulate(view, menu); });
    s->menuChoice = QObject::connect(qmenu, &QMenu::triggered, button, [view, qmenu](QAction* action) {
        ControlState* state = StateOf(view);
        if (!state)
            return;
        // Separators count, so the third action is item 3. An action that is not directly in this
        // menu, for example one in a submenu, has index -1 and gives item 0, which means no menu
        // value.
        const int16_t item = static_cast<int16_t>(qmenu->actions().indexOf(action) + 1);
        // Set through SetControlData because that also moves the check mark, and before the hit so
        // that its handler reads the new choice.
        SetControlData(view, kControlButtonPart, kControlBevelButtonMenuValueTag, sizeof item, &item);
        SendHit(view, kControlButtonPart);
    });
}

// Asked when the host's focus proxy is set, when a focus event is answered and by
// ControlAcceptsFocus, so that the three agree on which types can have the focus.
bool TakesFocus(Type type) {
    return type != Type::kGroup && type != Type::kSeparator && type != Type::kImageWell;
}

OSStatus ControlHandler(EventHandlerCallRef, const EventRef& event, void* userData) {
    auto* view = static_cast<HIViewRef>(userData);
    // The destruct event is the one event of this class that MakeControl registers, so its kind
    // needs no test. The connections are cut before the record that holds them is erased.
    if (event->Class() == kEventClassHIObject) {
        if (ControlState* s = StateOf(view)) {
            QObject::disconnect(s->menuShow);
            QObject::disconnect(s->menuChoice);
        }
        States().erase(view);
        // Answers not handled although the record is gone: the handler just watches the event and
        // does not claim it.
        return eventNotHandledErr;
    }
    ControlState* s = StateOf(view);
    if (!s || event->Class() != kEventClassControl)
        return eventNotHandledErr;
    if (event->Kind() == kEventControlBoundsChanged) {
        LayOut(view);
        return eventNotHandledErr;
    }
    // The answer goes back in the event itself: the part asked for is replaced by the part that
    // takes the focus. A control has one focusable part, so any wanted part becomes
    // kControlButtonPart; a request for no part, a type without focus or an inactive control gives
    // kControlNoPart.
    if (event->Kind() == kEventControlSetFocusPart) {
        int16_t part = kControlNoPart;
        event->Get(kEventParamControlPart, typeControlPartCode, part);
        const bool wanted = part != kControlNoPart;
        const int16_t answer = wanted && TakesFocus(s->type) && s->hilite != kControlInactivePart
                                   ? kControlButtonPart
                                   : kControlNoPart;
        event->Set(kEventParamControlPart, typeControlPartCode, answer);
        return noErr;
    }
    return eventNotHandledErr;
}

// Keys given to the control's host (as the window's focused view) belong to
// its widget; what the widget leaves comes back to the host and goes up.
class HostKeys final : public QObject {
public:
    // The host is the parent, so Qt deletes the filter together with the widget it watches.
    explicit HostKeys(HIViewRef view) : QObject(static_cast<QWidget*>(NativeWidget(view))), view_(view) {}

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() != QEvent::KeyPress)
            return false;
        ControlState* s = StateOf(view_);
        // Qt passes a key that the widget ignores up to its parents and so back to this host.
        // While the flag is set the filter lets it through to the host's own handling; without the
        // flag it would be sent down again without end.
        if (!s || s->passingKey)
            return false;
        QWidget* receiver = s->combo ? s->combo : s->widget;
        s->passingKey = true;
        QApplication::sendEvent(receiver, e);
        // Looked up again because handling the key may have destroyed the control and its record.
        if (ControlState* again = StateOf(view_))
            again->passingKey = false;
        // Stops the original delivery. The host has already had its turn if the widget left the
        // key, and would otherwise see it twice.
        return true;
    }

private:
    HIViewRef view_;
};

// One procedure for all little arrows controls; null means none. The control is passed to it, so
// it can tell them apart.
ControlActionProc gLittleArrowsAction = nullptr;

// Two stacked arrow buttons drawn by the style. While the mouse is held in
// a part the action procedure is called at the press and then at every
// tick, so that its owner decides how often the press repeats; the release
// sends the hit.
class LittleArrows final : public QWidget {
public:
    // The timer runs only while a part is held: mousePressEvent starts it and mouseReleaseEvent
    // stops it.
    LittleArrows(HIViewRef view, QWidget* parent) : QWidget(parent), view_(view) {
        repeat_.setInterval(kTickMilliseconds);
        QObject::connect(&repeat_, &QTimer::timeout, this, [this] { Act(false); });
    }

protected:
    void paintEvent(QPaintEvent*) override {
        ControlState* s = StateOf(view_);
        QPainter painter(this);
        QStyleOptionSpinBox option;
        option.initFrom(this);
        option.frame = false;
        option.subControls = QStyle::SC_SpinBoxUp | QStyle::SC_SpinBoxDown;
        option.buttonSymbols = QAbstractSpinBox::UpDownArrows;
        option.stepEnabled = QAbstractSpinBox::StepNone;
        // Each arrow is dimmed at its end of the range: with 0 to 10 and value 10, up is dimmed
        // and down is not. An inactive control dims both.
        if (s && s->hilite != kControlInactivePart && isEnabled()) {
            if (s->value < s->maximum)
                option.stepEnabled |= QAbstractSpinBox::StepUpEnabled;
            if (s->value > s->minimum)
                option.stepEnabled |= QAbstractSpinBox::StepDownEnabled;
        }
        if (s && s->pressedPart != 0) {
            option.activeSubControls = s->pressedPart == kControlUpButtonPart ? QStyle::SC_SpinBoxUp
                                                                              : QStyle::SC_SpinBoxDown;
            option.state |= QStyle::State_Sunken;
        }
        style()->drawComplexControl(QStyle::CC_SpinBox, &option, &painter, this);
    }
    void mousePressEvent(QMouseEvent* event) override {
        ControlState* s = StateOf(view_);
        if (!s || event->button() != Qt::LeftButton || s->hilite == kControlInactivePart) {
            QWidget::mousePressEvent(event);
            return;
        }
        // The upper half is up, and the middle belongs to down: at a height of 22, y 10 is up and
        // y 11 is down.
        s->pressedPart = event->position().y() < height() / 2.0 ? kControlUpButtonPart : kControlDownButtonPart;
        update();
        // The first call is made at once with `press` true; the timer's calls pass false. The
        // value is not changed here: that is left to the procedure and to whoever receives the
        // hit.
        Act(true);
        repeat_.start();
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        ControlState* s = StateOf(view_);
        if (!s || s->pressedPart == 0) {
            QWidget::mouseReleaseEvent(event);
            return;
        }
        repeat_.stop();
        // The part is saved and cleared before the hit, so the control is already released when
        // the handler runs, and the saved copy remains usable whatever the handler does.
        const int16_t part = s->pressedPart;
        s->pressedPart = 0;
        update();
        SendHit(view_, part);
    }

private:
    static constexpr int kTickMilliseconds = 16;
    void Act(bool press) {
        ControlState* s = StateOf(view_);
        if (s && s->pressedPart != 0 && gLittleArrowsAction)
            gLittleArrowsAction(view_, s->pressedPart, press);
    }
    HIViewRef view_;
    QTimer repeat_;
};

// The shared part of the Create functions: makes the view, its record and its widget and connects
// them. On success `state` is the new record, for the caller to fill in before it calls Finish; on
// failure `control` and `state` are null.
OSStatus MakeControl(WindowRef window, const cg::Rect& bounds, Type type, int16_t kind, HIViewRef& control,
                     ControlState*& state) {
    control = nullptr;
    state = nullptr;
    // Widgets keep their geometry in ints: what could overflow there, and
    // what is not a number, is refused.
    constexpr float kFarthest = 1 << 23;
    // Written as two positive comparisons, so a NaN fails both and is refused. Sizes start at 0
    // while origins may be negative: a width of -1 is refused, an x of -1 is not. This comes
    // before the view is made, so a refusal leaves nothing to release.
    const auto within = [&](float value, float low) { return value >= low && value <= kFarthest; };
    if (!within(bounds.size.width, 0) || !within(bounds.size.height, 0) || !within(bounds.origin.x, -kFarthest) ||
        !within(bounds.origin.y, -kFarthest))
        return paramErr;
    HIViewRef view = CreateSystemView();
    auto* host = static_cast<QWidget*>(NativeWidget(view));
    // The record exists before the widget, because the widget's callbacks find their data by
    // looking up the view.
    ControlState& s = States()[view];
    s.type = type;
    s.kind = kind;
    switch (type) {
    case Type::kPush: {
        auto* button = new Keyed<QPushButton>(view, host);
        // Otherwise Qt could make a button in a dialog the default one just because it has the
        // focus; here kControlPushButtonDefaultTag decides.
        button->setAutoDefault(false);
        QObject::connect(button, &QPushButton::clicked, button, [view] { SendHit(view, kControlButtonPart); });
        s.widget = button;
        break;
    }
    case Type::kBevel: {
        auto* button = new Keyed<QToolButton>(view, host);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        QObject::connect(button, &QToolButton::clicked, button, [view] { SendHit(view, kControlButtonPart); });
        s.widget = button;
        break;
    }
    case Type::kCheck: {
        auto* box = new Toggling<QCheckBox>(view, host);
        QObject::connect(box, &QCheckBox::clicked, box, [view] { SendHit(view, kControlButtonPart); });
        s.widget = box;
        break;
    }
    case Type::kRadio: {
        auto* radio = new Toggling<QRadioButton>(view, host);
        // With auto-exclusion Qt would turn off sibling buttons by itself, and their records would
        // not follow. Turning the others off is left to the receiver of the hit.
        radio->setAutoExclusive(false);
        QObject::connect(radio, &QRadioButton::clicked, radio, [view] { SendHit(view, kControlButtonPart); });
        s.widget = radio;
        break;
    }
    case Type::kGroup: s.widget = new QGroupBox(host); break;
    case Type::kCheckGroup: {
        auto* box = new CheckGroup(view, host);
        box->setCheckable(true);
        // The group box toggles itself; the value follows what it shows.
        QObject::connect(box, &QGroupBox::clicked, box, [view](bool checked) {
            ControlState* st = StateOf(view);
            if (!st)
                return;
            if (st->autoToggle) {
                st->value = checked ? 1 : 0;
            } else {
                // The box has already toggled when clicked arrives, so without automatic toggling
                // it is put back to the record's value. The hit still goes out, and its receiver
                // may set a new value.
                const QSignalBlocker block(static_cast<QGroupBox*>(st->widget));
                static_cast<QGroupBox*>(st->widget)->setChecked(st->value != 0);
            }
            SendHit(view, kControlButtonPart);
        });
        s.widget = box;
        break;
    }
    case Type::kPopup: {
        // The frame holds title and combo box side by side and serves as the control's widget, so
        // enabling and resizing reach both; values and keys go to the combo box.
        auto* frame = new QWidget(host);
        s.popupTitle = new QLabel(frame);
        auto* combo = new Combo(view, frame);
        s.combo = combo;
        // Qt emits activated for choices by the user, including a second choice of the same item,
        // so that sends a hit too. Row 0 is value 1.
        QObject::connect(combo, QOverload<int>::of(&QComboBox::activated), combo, [view](int index) {
            ControlState* st = StateOf(view);
            if (!st)
                return;
            st->value = index + 1;
            SendHit(view, kControlButtonPart);
        });
        // Set here to the combo box, so the general rule below does not give the focus to the
        // frame, which has no use for keys.
        host->setFocusProxy(combo);
        s.widget = frame;
        break;
    }
    case Type::kSeparator: {
        auto* line = new QFrame(host);
        // The direction is fixed by the bounds at creation; a square gives a horizontal line.
        line->setFrameShape(bounds.size.width >= bounds.size.height ? QFrame::HLine : QFrame::VLine);
        line->setFrameShadow(QFrame::Sunken);
        s.widget = line;
        break;
    }
    case Type::kProgress: {
        auto* bar = new QProgressBar(host);
        bar->setTextVisible(false);
        s.widget = bar;
        break;
    }
    case Type::kLittleArrows: s.widget = new LittleArrows(view, host); break;
    case Type::kTab: {
        auto* bar = new Keyed<QTabBar>(view, host);
        bar->setDrawBase(true);
        bar->setExpanding(false);
        // A tab chosen by the user becomes the value before the hit goes out.
        QObject::connect(bar, &QTabBar::currentChanged, bar, [view](int index) {
            ControlState* st = StateOf(view);
            // Qt reports -1 when no tab is left, which is not a choice.
            if (!st || index < 0)
                return;
            st->value = index + 1;
            SendHit(view, kControlButtonPart);
        });
        s.widget = bar;
        break;
    }
    case Type::kImageWell: {
        auto* well = new QLabel(host);
        well->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        well->setAlignment(Qt::AlignCenter);
        s.widget = well;
        break;
    }
    }
    if (!host->focusProxy() && TakesFocus(type))
        host->setFocusProxy(s.widget);
    // Keys sent to the host itself are passed on by this filter, as the window's focused view is
    // the host and not the widget.
    host->installEventFilter(new HostKeys(view));
    s.widget->show();
    static const EventTypeSpec types[] = {{kEventClassControl, kEventControlBoundsChanged},
                                          {kEventClassControl, kEventControlSetFocusPart},
                                          {kEventClassHIObject, kEventHIObjectDestruct}};
    const OSStatus installed = InstallEventHandler(HIViewGetEventTarget(view), &ControlHandler, types, view, nullptr);
    if (installed != noErr) {
        ReleaseSystemView(view);
        return installed;
    }
    // After the handler is installed, so that a bounds change raised by this call finds LayOut
    // ready.
    HIViewSetFrame(view, bounds);
    // Without a window the view stays outside any hierarchy, and the caller places it.
    if (window)
        HIViewAddSubview(GetContentView(window), view);
    ApplyFont(view);
    control = view;
    state = &States()[view];
    return noErr;
}

// The last step of each Create function, called after the record is filled in; MakeControl must
// have succeeded, because the record is not tested. The title goes before the layout, which
// depends on whether a popup's title shows.
OSStatus Finish(HIViewRef view, std::u16string_view title) {
    ControlState* s = StateOf(view);
    s->title = title;
    ApplyTitle(view);
    ApplyValue(view);
    LayOut(view);
    return noErr;
}

} // namespace

OSStatus CreatePushButtonControl(WindowRef window, const cg::Rect& bounds, std::u16string_view title,
                                 HIViewRef& control) {
    ControlState* s = nullptr;
    if (const OSStatus status = MakeControl(window, bounds, Type::kPush, kControlKindPushButton, control, s))
        return status;
    return Finish(control, title);
}

OSStatus CreateBevelButtonControl(WindowRef window, const cg::Rect& bounds, std::u16string_view title, int16_t kind,
                                  int32_t value, int32_t minimum, int32_t maximum, HIViewRef& control) {
    ControlState* s = nullptr;
    if (const OSStatus status = MakeControl(window, bounds, Type::kBevel, kind, control, s))
        return status;
    // Stored as given, without clamping; ApplyValue has nothing to show for a bevel button, so
    // these are for the caller to read back.
    s->value = value;
    s->minimum = minimum;
    s->maximum = maximum;
    return Finish(control, title);
}

OSStatus CreateCheckBoxControl(WindowRef window, const cg::Rect& bounds, std::u16string_view title,
                               int32_t initialValue, bool autoToggle, HIViewRef& control) {
    ControlState* s = nullptr;
    if (const OSStatus status = MakeControl(window, bounds, Type::kCheck, kControlKindCheckBox, control, s))
        return status;
    s->autoToggle = autoToggle;
    s->maximum = 1;
    // The range starts as 0 to 1, so an initial 2 becomes 1. For the mixed state, raise the
    // maximum to 2 first and then set the value 2.
    s->value = std::clamp(initialValue, 0, 1);
    return Finish(control, title);
}

OSStatus CreateRadioButtonControl(WindowRef window, const cg::Rect& bounds, std::u16string_view title,
                                  int32_t initialValue, bool autoToggle, HIViewRef& control) {
    ControlState* s = nullptr;
    if (const OSStatus status = MakeControl(window, bounds, Type::kRadio, kControlKindRadioButton, control, s))
        return status;
    // Without automatic toggling a click sends the hit but leaves the button as it was, until the
    // receiver sets the value.
    s->autoToggle = autoToggle;
    s->maximum = 1;
    s->value = std::clamp(initialValue, 0, 1);
    return Finish(control, title);
}

OSStatus CreateGroupBoxControl(WindowRef window, const cg::Rect& bounds, std::u16string_view title, bool primary,
                               HIViewRef& control) {
    ControlState* s = nullptr;
    if (const OSStatus status =
            MakeControl(window, bounds, Type::kGroup,
                        primary ? kControlKindGroupBoxPrimary : kControlKindGroupBoxSecondary, control, s))
        return status;
    static_cast<QGroupBox*>(s->widget)->setFlat(!primary);
    return Finish(control, title);
}

OSStatus CreateCheckGroupBoxControl(WindowRef window, const cg::Rect& bounds, std::u16string_view title,
                                    int32_t initialValue, bool primary, bool autoToggle, HIViewRef& control) {
    ControlState* s = nullptr;
    if (const OSStatus status =
            MakeControl(window, bounds, Type::kCheckGroup,
                        primary ? kControlKindGroupBoxPrimary : kControlKindGroupBoxSecondary, control, s))
        return status;
    static_cast<QGroupBox*>(s->widget)->setFlat(!primary);
    s->autoToggle = autoToggle;
    s->maximum = 1;
    s->value = std::clamp(initialValue, 0, 1);
    return Finish(control, title);
}

OSStatus CreatePopupButtonControl(WindowRef window, const cg::Rect& bounds, std::u16string_view title,
                                  int16_t /*menuId*/, bool /*variableWidth*/, int16_t titleWidth,
                                  int16_t titleJustification, uint8_t titleStyle, HIViewRef& control) {
    ControlState* s = nullptr;
    if (const OSStatus status = MakeControl(window, bounds, Type::kPopup, kControlKindPopupButton, control, s))
        return status;
    // A negative width counts as 0, which hides the title.
    s->titleWidth = std::max<int16_t>(titleWidth, 0);
    s->popupTitle->setAlignment(titleJustification == 1    ? Qt::AlignCenter
                                : titleJustification == -1 ? Qt::AlignRight | Qt::AlignVCenter
                                                           : Qt::AlignLeft | Qt::AlignVCenter);
    // Done after MakeControl, whose ApplyFont sets the label's whole font; the style bits are
    // added to that font here.
    QFont font = s->popupTitle->font();
    font.setBold(titleStyle & 1);
    font.setItalic(titleStyle & 2);
    font.setUnderline(titleStyle & 4);
    s->popupTitle->setFont(font);
    return Finish(control, title);
}

OSStatus CreateSeparatorControl(WindowRef window, const cg::Rect& bounds, HIViewRef& control) {
    ControlState* s = nullptr;
    if (const OSStatus status = MakeControl(window, bounds, Type::kSeparator, kControlKindSeparator, control, s))
        return status;
    return Finish(control, u"");
}

OSStatus CreateImageWellControl(WindowRef window, const cg::Rect& bounds, const ControlButtonContentInfo& content,
                                HIViewRef& control) {
    ControlState* s = nullptr;
    if (const OSStatus status = MakeControl(window, bounds, Type::kImageWell, kControlKindImageWell, control, s))
        return status;
    // Copied before it is shown, because ApplyContent reads the record's own image and not the
    // caller's.
    TakeContent(*s, content);
    ApplyContent(control);
    return Finish(control, u"");
}

OSStatus CreateProgressBarControl(WindowRef window, const cg::Rect& bounds, int32_t value, int32_t minimum,
                                  int32_t maximum, bool indeterminate, HIViewRef& control) {
    ControlState* s = nullptr;
    if (const OSStatus status = MakeControl(window, bounds, Type::kProgress, kControlKindProgressBar, control, s))
        return status;
    s->minimum = minimum;
    // A reversed range collapses onto its minimum, which std::clamp needs, as its bounds must be
    // in order. Minimum 10 and maximum 5 give 10 to 10 and the value 10.
    s->maximum = std::max(minimum, maximum);
    s->value = std::clamp(value, s->minimum, s->maximum);
    s->indeterminate = indeterminate;
    return Finish(control, u"");
}

OSStatus CreateLittleArrowsControl(WindowRef window, const cg::Rect& bounds, int32_t value, int32_t minimum,
                                   int32_t maximum, HIViewRef& control) {
    ControlState* s = nullptr;
    if (const OSStatus status =
            MakeControl(window, bounds, Type::kLittleArrows, kControlKindLittleArrows, control, s))
        return status;
    s->minimum = minimum;
    // Keeps the range in order for the clamp below and for the painting, which compares the value
    // with both ends.
    s->maximum = std::max(minimum, maximum);
    s->value = std::clamp(value, s->minimum, s->maximum);
    return Finish(control, u"");
}

void SetLittleArrowsAction(ControlActionProc action) { gLittleArrowsAction = action; }

OSStatus CreateTabControl(WindowRef window, const cg::Rect& bounds, bool small, HIViewRef& control) {
    ControlState* s = nullptr;
    if (const OSStatus status = MakeControl(window, bounds, Type::kTab,
                                            small ? kControlKindTabSmall : kControlKindTabLarge, control, s))
        return status;
    // MakeControl has already applied the font for the automatic size, so the font is applied
    // again for the chosen one.
    s->sizeVariant = small ? kControlSizeSmall : kControlSizeNormal;
    // The bar has no tabs until a menu is set; the value 1 then selects the first of them.
    s->value = 1;
    ApplyFont(control);
    return Finish(control, u"");
}

// To be called after the menu's items or their enabled states change, since the bar holds a copy.
// It does nothing for a view that is not a tab control.
void UpdateTabs(HIViewRef control) { FillTabs(control); }

// Chooses the Create function by `kind` and then applies range, value, reference and visibility in
// the same way for all. It answers null for an unknown kind or when creation fails.
HIViewRef NewControl(WindowRef window, const cg::Rect& bounds, std::u16string_view title, bool visible,
                     int32_t value, int32_t minimum, int32_t maximum, int16_t kind, void* reference) {
    HIViewRef control = nullptr;
    OSStatus status = paramErr;
    // Check boxes and radio buttons made here do not toggle by themselves: the receiver of the hit
    // sets the value. Sixteen consecutive kinds lead to a popup, and all of them are recorded as
    // kControlKindPopupButton, which GetControlDefinition then answers.
    if (kind == kControlKindPushButton || kind == kControlKindPushButtonUseWindowFont)
        status = CreatePushButtonControl(window, bounds, title, control);
    else if (kind == kControlKindCheckBox)
        status = CreateCheckBoxControl(window, bounds, title, value, false, control);
    else if (kind == kControlKindRadioButton)
        status = CreateRadioButtonControl(window, bounds, title, value, false, control);
    else if (kind >= kControlKindBevelButtonSmall && kind <= kControlKindBevelButtonLarge)
        status = CreateBevelButtonControl(window, bounds, title, kind, value, minimum, maximum, control);
    else if (kind == kControlKindSeparator)
        status = CreateSeparatorControl(window, bounds, control);
    else if (kind == kControlKindGroupBoxPrimary || kind == kControlKindGroupBoxSecondary)
        status = CreateGroupBoxControl(window, bounds, title, kind == kControlKindGroupBoxPrimary, control);
    else if (kind == kControlKindImageWell)
        status = CreateImageWellControl(window, bounds, ControlButtonContentInfo{}, control);
    else if (kind == kControlKindProgressBar)
        status = CreateProgressBarControl(window, bounds, value, minimum, maximum, false, control);
    else if (kind == kControlKindLittleArrows)
        status = CreateLittleArrowsControl(window, bounds, value, minimum, maximum, control);
    else if (kind == kControlKindTabLarge || kind == kControlKindTabSmall)
        status = CreateTabControl(window, bounds, kind == kControlKindTabSmall, control);
    else if (kind >= kControlKindPopupButton && kind < kControlKindPopupButton + 16)
        status = CreatePopupButtonControl(window, bounds, title, -12345, !(kind & 1), 0, 0, 0, control);
    if (status != noErr || !control)
        return nullptr;
    // Range before value, as the value is clamped to the range in force. A check box asked for
    // with maximum 2 and value 2 is created with 1; raising the maximum first lets the second
    // attempt reach 2.
    SetControl32BitMaximum(control, maximum);
    SetControl32BitMinimum(control, minimum);
    SetControl32BitValue(control, value);
    SetControlReference(control, reference);
    HIViewSetVisible(control, visible);
    return control;
}

bool IsControl(HIViewRef view) { return StateOf(view) != nullptr; }

// Both switches count: the control's own inactive highlight and the view's visible and enabled
// states.
bool ControlAcceptsFocus(HIViewRef control) {
    ControlState* s = StateOf(control);
    return s && TakesFocus(s->type) && s->hilite != kControlInactivePart && HIViewIsVisible(control) &&
           HIViewIsEnabled(control);
}
int16_t GetControlDefinition(HIViewRef control) {
    ControlState* s = StateOf(control);
    return s ? s->kind : int16_t{0};
}

// Like the other getters, answers 0 for a view that is not a control, which cannot be told from a
// real 0; IsControl can.
int32_t GetControl32BitValue(HIViewRef control) {
    ControlState* s = StateOf(control);
    return s ? s->value : 0;
}
int32_t GetControl32BitMinimum(HIViewRef control) {
    ControlState* s = StateOf(control);
    return s ? s->minimum : 0;
}
int32_t GetControl32BitMaximum(HIViewRef control) {
    ControlState* s = StateOf(control);
    return s ? s->maximum : 0;
}

void SetControl32BitValue(HIViewRef control, int32_t value) {
    ControlState* s = StateOf(control);
    if (!s)
        return;
    // std::clamp is undefined when its bounds are reversed, so then the value is taken as it is; a
    // bevel button, for one, stores its range unchecked. Otherwise 12 in a range of 0 to 10
    // becomes 10.
    s->value = s->minimum <= s->maximum ? std::clamp(value, s->minimum, s->maximum) : value;
    ApplyValue(control);
}

void SetControl32BitMinimum(HIViewRef control, int32_t minimum) {
    ControlState* s = StateOf(control);
    if (!s)
        return;
    // A new minimum pushes the maximum and the value up with it, so the range stays in order: 0 to
    // 10 with value 3 and a new minimum of 20 becomes 20 to 20 with value 20.
    s->minimum = minimum;
    s->maximum = std::max(s->maximum, minimum);
    s->value = std::max(s->value, minimum);
    ApplyValue(control);
}

void SetControl32BitMaximum(HIViewRef control, int32_t maximum) {
    ControlState* s = StateOf(control);
    if (!s)
        return;
    // The mirror case: a new maximum pulls the other two down. From 5 to 10 with value 7, a
    // maximum of 2 gives 2 to 2 with value 2.
    s->maximum = maximum;
    s->minimum = std::min(s->minimum, maximum);
    s->value = std::min(s->value, maximum);
    ApplyValue(control);
}

OSStatus SetControlTitle(HIViewRef control, std::u16string_view title) {
    ControlState* s = StateOf(control);
    if (!s)
        return paramErr;
    s->title = title;
    ApplyTitle(control);
    // A popup's title may have appeared or vanished, which changes the room left for its combo
    // box.
    LayOut(control);
    return noErr;
}

std::u16string CopyControlTitle(HIViewRef control) {
    ControlState* s = StateOf(control);
    return s ? s->title : std::u16string();
}

void HiliteControl(HIViewRef control, int16_t part) {
    ControlState* s = StateOf(control);
    if (!s)
        return;
    s->hilite = part;
    ApplyHilite(control);
}

int16_t GetControlHilite(HIViewRef control) {
    ControlState* s = StateOf(control);
    return s ? s->hilite : int16_t{0};
}

namespace {

template <class T>
OSStatus ReadData(size_t size, const void* data, T& out) {
    // The size must match exactly, so data of another type is refused and `out` keeps its value.
    // The bytes are copied because the caller's pointer need not be aligned for T.
    if (size != sizeof(T) || !data)
        return paramErr;
    std::memcpy(&out, data, sizeof(T));
    return noErr;
}

template <class T>
OSStatus WriteData(const T& value, size_t bufferSize, void* buffer, size_t* actualSize) {
    // The size is reported first, even when the buffer proves too small. A null buffer is a plain
    // size query; a larger buffer than needed is accepted, unlike in ReadData.
    if (actualSize)
        *actualSize = sizeof(T);
    if (!buffer)
        return noErr;
    if (bufferSize < sizeof(T))
        return paramErr;
    std::memcpy(buffer, &value, sizeof(T));
    return noErr;
}

// Whether a control type accepts a size variant. Large is for progress bars alone; group boxes,
// separators and image wells take nothing but the automatic size.
bool SizeTagAllowed(const ControlState& s, int16_t variant) {
    if (variant == kControlSizeLarge)
        return s.type == Type::kProgress;
    if (variant != kControlSizeNormal && variant != kControlSizeSmall && variant != kControlSizeMini &&
        variant != kControlSizeAuto)
        return false;
    switch (s.type) {
    case Type::kGroup:
    case Type::kCheckGroup:
    case Type::kSeparator:
    case Type::kImageWell: return variant == kControlSizeAuto;
    // Bevel buttons have no mini variant.
    case Type::kBevel: return variant != kControlSizeMini;
    default: return true;
    }
}

} // namespace

// Sets one attribute chosen by `tag`; the part is ignored. A view that is no control gives
// errInvalidPartCode, a tag or size variant that does not suit the type errDataNotSupported, and
// data of the wrong size paramErr. The record is changed after these checks, so a refused call
// leaves it as it was.
OSStatus SetControlData(HIViewRef control, int16_t, FourCharCode tag, size_t size, const void* data) {
    ControlState* s = StateOf(control);
    if (!s)
        return errInvalidPartCode;
    switch (tag) {
    case kControlSizeTag: {
        int16_t variant = 0;
        if (const OSStatus status = ReadData(size, data, variant))
            return status;
        if (!SizeTagAllowed(*s, variant))
            return errDataNotSupported;
        s->sizeVariant = variant;
        // The variant takes effect through the font size, unless the font style names a size of
        // its own.
        ApplyFont(control);
        return noErr;
    }
    case kControlPushButtonDefaultTag: {
        uint8_t on = 0;
        if (s->type != Type::kPush)
            return errDataNotSupported;
        if (const OSStatus status = ReadData(size, data, on))
            return status;
        s->isDefault = on != 0;
        static_cast<QPushButton*>(s->widget)->setDefault(s->isDefault);
        return noErr;
    }
    case kControlBevelButtonKindTag: {
        int16_t kind = 0;
        if (s->type != Type::kBevel)
            return errDataNotSupported;
        if (const OSStatus status = ReadData(size, data, kind))
            return status;
        s->bevelKind = kind;
        static_cast<QToolButton*>(s->widget)->setAutoRaise(false);
        return noErr;
    }
    case kControlBevelButtonMenuHandleTag:
    case kControlPopupButtonMenuHandleTag: {
        MenuRef menu = nullptr;
        const bool fits = tag == kControlBevelButtonMenuHandleTag ? s->type == Type::kBevel
                                                                  : s->type == Type::kPopup || s->type == Type::kTab;
        if (!fits)
            return errDataNotSupported;
        if (const OSStatus status = ReadData(size, data, menu))
            return status;
        // A bevel button gets the menu itself. Popups and tabs copy its items: a popup copies them
        // again each time it opens, whereas tabs need UpdateTabs after a change.
        if (s->type == Type::kBevel) {
            AttachBevelMenu(control, menu);
        } else if (s->type == Type::kTab) {
            s->menu = menu;
            FillTabs(control);
        } else {
            s->menu = menu;
            FillCombo(control);
        }
        return noErr;
    }
    case kControlBevelButtonMenuValueTag: {
        int16_t item = 0;
        if (s->type != Type::kBevel)
            return errDataNotSupported;
        if (const OSStatus status = ReadData(size, data, item))
            return status;
        // The old item loses its check mark before the new one gets it, so choosing the same item
        // again leaves it checked. Going from 2 to 3 unchecks item 2 and checks item 3; 0 or a
        // negative item leaves none checked.
        if (s->menu && s->menuValue > 0)
            CheckMenuItem(s->menu, s->menuValue, false);
        s->menuValue = std::max<int16_t>(item, 0);
        if (s->menu && s->menuValue > 0)
            CheckMenuItem(s->menu, s->menuValue, true);
        return noErr;
    }
    case kControlProgressBarIndeterminateTag: {
        uint8_t on = 0;
        if (s->type != Type::kProgress)
            return errDataNotSupported;
        if (const OSStatus status = ReadData(size, data, on))
            return status;
        s->indeterminate = on != 0;
        ApplyValue(control);
        return noErr;
    }
    case kControlContentTag: {
        if (s->type != Type::kBevel && s->type != Type::kImageWell)
            return errDataNotSupported;
        ControlButtonContentInfo content;
        if (const OSStatus status = ReadData(size, data, content))
            return status;
        // The image is copied here, so the caller may release its own after the call.
        TakeContent(*s, content);
        ApplyContent(control);
        return noErr;
    }
    default: return errDataNotSupported;
    }
}

OSStatus GetControlData(HIViewRef control, int16_t, FourCharCode tag, size_t bufferSize, void* buffer,
                        size_t* actualSize) {
    ControlState* s = StateOf(control);
    if (!s)
        return errInvalidPartCode;
    switch (tag) {
    case kControlSizeTag: return WriteData(s->sizeVariant, bufferSize, buffer, actualSize);
    case kControlPushButtonDefaultTag:
        if (s->type != Type::kPush)
            return errDataNotSupported;
        return WriteData(static_cast<uint8_t>(s->isDefault ? 1 : 0), bufferSize, buffer, actualSize);
    case kControlBevelButtonKindTag:
        if (s->type != Type::kBevel)
            return errDataNotSupported;
        return WriteData(s->bevelKind, bufferSize, buffer, actualSize);
    case kControlBevelButtonMenuHandleTag:
    case kControlPopupButtonMenuHandleTag:
        if (tag == kControlBevelButtonMenuHandleTag ? s->type != Type::kBevel
                                                    : s->type != Type::kPopup && s->type != Type::kTab)
            return errDataNotSupported;
        // The menu reference is handed out as stored; ownership does not change.
        return WriteData(s->menu, bufferSize, buffer, actualSize);
    case kControlBevelButtonMenuValueTag:
        if (s->type != Type::kBevel)
            return errDataNotSupported;
        return WriteData(s->menuValue, bufferSize, buffer, actualSize);
    case kControlContentTag:
        if (s->type != Type::kBevel && s->type != Type::kImageWell)
            return errDataNotSupported;
        // The image pointer inside is the control's own copy: the caller must not delete it or
        // keep it past the next change of content.
        return WriteData(s->content, bufferSize, buffer, actualSize);
    case kControlProgressBarIndeterminateTag:
        if (s->type != Type::kProgress)
            return errDataNotSupported;
        return WriteData(static_cast<uint8_t>(s->indeterminate ? 1 : 0), bufferSize, buffer, actualSize);
    default: return errDataNotSupported;
    }
}

OSStatus SetControlFontStyle(HIViewRef control, const ControlFontStyleRec& style) {
    ControlState* s = StateOf(control);
    if (!s)
        return paramErr;
    // Replaces the whole style and does not merge: whatever the new flags leave out returns to the
    // default.
    s->fontStyle = style;
    ApplyFont(control);
    return noErr;
}

void GetControlShownFont(HIViewRef control, std::string& family, int16_t& size, uint8_t& face) {
    ControlState* s = StateOf(control);
    family.clear();
    size = 0;
    face = 0;
    if (!s)
        return;
    // Read from the widget and not from the record, so this is what really shows. The pixel size
    // is valid because ApplyFont sets the font in pixels during creation. Bold with underline
    // gives face 1 + 4 = 5.
    const QFont font = s->widget->font();
    family = font.family().toStdString();
    size = static_cast<int16_t>(font.pixelSize());
    face = static_cast<uint8_t>((font.bold() ? 1 : 0) | (font.italic() ? 2 : 0) | (font.underline() ? 4 : 0));
}

bool IsControlVisible(HIViewRef control) { return IsControl(control) && HIViewIsVisible(control); }

OSStatus SetControlVisibility(HIViewRef control, bool visible, bool draw) {
    if (!IsControl(control))
        return paramErr;
    const OSStatus status = HIViewSetVisible(control, visible);
    if (status == noErr && draw)
        HIViewSetNeedsDisplay(control);
    return status;
}

// Runs the event loop for the given time while user input stays queued for later. Timers and paint
// events are delivered, so handlers can run during the call.
void DrawWithoutInput(double seconds) {
    QElapsedTimer timer;
    timer.start();
    const auto total = static_cast<qint64>(seconds * 1000);
    // One pass is made even for 0 seconds. processEvents returns as soon as nothing is pending, so
    // the loop repeats until the time is up; each pass gets the remaining time, at least 1 ms.
    do {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents,
                                        static_cast<int>(std::max<qint64>(total - timer.elapsed(), 1)));
    } while (timer.elapsed() < total);
}

void* ControlWidget(HIViewRef control) {
    ControlState* s = StateOf(control);
    if (!s)
        return nullptr;
    // For a popup this is the combo box and not the frame around it, since the combo box takes the
    // keys and the choices.
    return s->combo ? static_cast<QWidget*>(s->combo) : s->widget;
}

void SynthesizeControlClick(HIViewRef control) {
    ControlState* s = StateOf(control);
    if (!s)
        return;
    if (auto* button = qobject_cast<QAbstractButton*>(s->widget)) {
        if (button->isEnabled())
            button->click();
    } else if (auto* box = qobject_cast<QGroupBox*>(s->widget); box && box->isCheckable() && box->isEnabled()) {
        // setChecked does not emit clicked, so it is emitted by hand after the toggle. The
        // connection in MakeControl then runs as for a real click, and puts the box back if the
        // control does not toggle itself.
        box->setChecked(!box->isChecked());
        emit box->clicked(box->isChecked());
    }
}

void SynthesizeMenuChoice(HIViewRef control, int16_t item) {
    ControlState* s = StateOf(control);
    if (!s || !s->widget->isEnabled())
        return;
    if (s->combo) {
        // The popup's list opens as the user's press opens it, then the
        // choice closes it.
        s->combo->showPopup();
        // Opening the list sends the populate event, whose handler may have destroyed the control.
        s = StateOf(control);
        if (!s)
            return;
        s->combo->hidePopup();
        // Disabled items and separators cannot be chosen.
        auto* model = qobject_cast<QStandardItemModel*>(s->combo->model());
        const QStandardItem* chosen = model && item >= 1 ? model->item(item - 1) : nullptr;
        // Emitting activated runs the connection that stores the value and sends the hit. Item 0
        // or an item past the end has no model row and does nothing.
        if (chosen && chosen->isEnabled() && chosen->isSelectable())
            emit s->combo->activated(item - 1);
        return;
    }
    if (s->type == Type::kTab) {
        // A click on an enabled tab other than the chosen one.
        auto* bar = static_cast<QTabBar*>(s->widget);
        if (item >= 1 && item <= bar->count() && bar->isTabEnabled(item - 1))
            bar->setCurrentIndex(item - 1);
        return;
    }
    if (s->type == Type::kBevel && s->menu) {
        auto* qmenu = static_cast<QMenu*>(NativeMenu(s->menu));
        // Runs the populate event as a real press would. The actions are fetched afterwards,
        // because the handler may have changed the menu.
        emit qmenu->aboutToShow();
        const auto actions = qmenu->actions();
        if (item >= 1 && item <= actions.size() && actions[item - 1]->isEnabled() && !actions[item - 1]->isSeparator())
            emit qmenu->triggered(actions[item - 1]);
    }
}

// A standard control renders its widgets; any other view draws itself
// through its draw event.
void HIViewRenderInto(HIViewRef view, cg::Context& context, const cg::Rect& rect) {
    auto* painter = static_cast<QPainter*>(context.NativePainter());
    if (view == nullptr || painter == nullptr || StateOf(view) == nullptr)
        return;
    auto* host = static_cast<QWidget*>(NativeWidget(view));
    const QSize size(static_cast<int>(std::lround(rect.size.width)), static_cast<int>(std::lround(rect.size.height)));
    if (host == nullptr || size.isEmpty())
        return;
    // render() paints a widget at its current size and does not scale it, so the host gets the
    // wanted size first.
    if (host->size() != size)
        host->resize(size);
    painter->save();
    painter->translate(rect.origin.x, rect.origin.y);
    // Only the children are drawn: the host's own background would cover what the context already
    // holds there. The save and restore around it keep the shifted origin from affecting later
    // drawing.
    host->render(painter, QPoint(), QRegion(), QWidget::DrawChildren);
    painter->restore();
}

} // namespace ui
