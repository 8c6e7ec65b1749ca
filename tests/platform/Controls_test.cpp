// System controls on Qt widgets (offscreen): the data tags each kind has,
// values kept between minimum and maximum, hilite parts, check boxes with
// and without automatic toggling, radio buttons that never group
// themselves, the hit event, the populate event before a popup's menu
// opens, keys offered to the target before the widget, font styles and
// size variants, and the theme's edit-text frame and metrics.
#include <stdlib.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QProgressBar>
#include <QTest>
#include <QApplication>
#include <Qt>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "ui/Alerts.h"
#include "ui/Controls.h"
#include "ui/Menus.h"
#include "ui/Theme.h"
#include "ui/ViewRendering.h"

namespace {

using namespace ui;

// Takes origin and size, not two corners: R(30, 30, 300, 200) ends at (330, 230).
cg::Rect R(float x, float y, float w, float h) { return cg::Rect{{x, y}, {w, h}}; }

// What reached a control's target.
struct Seen {
    // The part code of each hit in order of arrival, so the size counts the hits.
    std::vector<uint32_t> hits;
    std::vector<uint8_t> keys;
    int populates = 0;
    // The context of the latest populate event; an earlier one is overwritten.
    uint32_t context = 0;
    // Keys the target takes itself.
    std::vector<uint8_t> taken;
    // Runs inside the populate event, which lets a test change the menu before a choice is made.
    std::function<void()> onPopulate;
};

// The event's class picks the branch. Hits are recorded and taken, populate events are counted and
// passed on, and whatever is left is a key, since Listen registers no fourth class. The data
// pointer is the Seen given when the handler was installed.
OSStatus Record(EventHandlerCallRef, const EventRef& event, void* data) {
    auto* seen = static_cast<Seen*>(data);
    if (event->Class() == kEventClassControl) {
        int16_t part = 0;
        event->Get(kEventParamControlPart, typeControlPartCode, part);
        seen->hits.push_back(static_cast<uint32_t>(part));
        return noErr;
    }
    if (event->Class() == kEventClassMenu) {
        ++seen->populates;
        event->Get(kEventParamMenuContext, typeUInt32, seen->context);
        if (seen->onPopulate)
            seen->onPopulate();
        // Not handled, though noted: the control's own work on the event goes on.
        return eventNotHandledErr;
    }
    uint8_t character = 0;
    event->Get(kEventParamKeyMacCharCodes, typeChar, character);
    // Noted before it is decided who takes the key, so keys passed on to the widget are in the
    // list as well.
    seen->keys.push_back(character);
    for (uint8_t taken : seen->taken)
        if (taken == character)
            return noErr;
    // This answer is what hands the key on to the widget.
    return eventNotHandledErr;
}

class PlatformControls : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // Set before InitApplication, because Qt reads it when the application is made.
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        InitEventCore();
        InitApplication();
    }
    // A fatal failure here makes googletest skip the test body, so no test runs without its
    // window.
    void SetUp() override { ASSERT_EQ(CreateNewWindow(6, 0, R(30, 30, 300, 200), window_), noErr); }
    void TearDown() override {
        // The controls go before the window they were made in.
        for (HIViewRef control : made_)
            ReleaseSystemView(control);
        DisposeWindow(window_);
    }
    // Hands the control over to TearDown for release, so a test must not release it itself. It
    // returns its argument so that a call can wrap the creation.
    HIViewRef Keep(HIViewRef control) {
        EXPECT_NE(control, nullptr);
        made_.push_back(control);
        return control;
    }
    // Takes Seen by reference because its address is stored with the handler; a temporary would be
    // gone by the first event.
    void Listen(HIViewRef control, Seen& seen) {
        static const EventTypeSpec types[] = {{kEventClassControl, kEventControlHit},
                                              {kEventClassKeyboard, kEventRawKeyDown},
                                              {kEventClassMenu, kEventMenuPopulate}};
        ASSERT_EQ(InstallEventHandler(HIViewGetEventTarget(control), &Record, types, &seen, nullptr), noErr);
    }
    HIViewRef Make(int16_t kind) {
        // The three numbers are value, minimum and maximum, so the control starts at 0 in a range
        // of 0 to 1.
        return Keep(NewControl(window_, R(10, 10, 120, 20), u"Titel", true, 0, 0, 1, kind, nullptr));
    }

    WindowRef window_ = nullptr;
    std::vector<HIViewRef> made_;
};

// status is what setting the tag must answer. The data is kept as raw bytes so that its length can
// be wrong on purpose too.
struct TagCase {
    const char* name;
    int16_t kind;
    FourCharCode tag;
    std::vector<uint8_t> data;
    OSStatus status;
};

class ControlTags : public PlatformControls, public testing::WithParamInterface<TagCase> {};

TEST_P(ControlTags, EachKindHasItsOwnTags) {
    const TagCase& c = GetParam();
    HIViewRef control = Make(c.kind);
    EXPECT_EQ(SetControlData(control, kControlButtonPart, c.tag, c.data.size(), c.data.data()), c.status);
    // A refused tag has nothing to read back.
    if (c.status != noErr)
        return;
    // Filled with 0xAA so that bytes the call leaves unwritten cannot pass for the expected data.
    std::vector<uint8_t> back(c.data.size(), 0xAA);
    size_t actual = 0;
    EXPECT_EQ(GetControlData(control, kControlButtonPart, c.tag, back.size(), back.data(), &actual), noErr);
    // The size is reported separately, so a control that writes the right bytes but claims another
    // length fails.
    EXPECT_EQ(actual, c.data.size());
    EXPECT_EQ(back, c.data);
}

std::vector<uint8_t> Bytes16(int16_t value) {
    std::vector<uint8_t> bytes(2);
    // Copies the number in the machine's own byte order, as it lies in memory when a program
    // passes the address of an int16_t.
    std::memcpy(bytes.data(), &value, 2);
    return bytes;
}

// Two kinds of refusal are told apart: errDataNotSupported when the kind does not know the tag or
// the value, paramErr when it knows the tag but the length is wrong, as with two bytes for the
// default flag. Sizes depend on the kind: mini goes with a radio button but not with a bevel
// button, and a separator takes the automatic size but not the normal one. The names become test
// names, so they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Tags, ControlTags,
    testing::Values(TagCase{"PushDefault", kControlKindPushButton, kControlPushButtonDefaultTag, {1}, noErr},
                    TagCase{"CheckBoxHasNoDefault", kControlKindCheckBox, kControlPushButtonDefaultTag, {1},
                            errDataNotSupported},
                    TagCase{"DefaultOfTwoBytes", kControlKindPushButton, kControlPushButtonDefaultTag, {1, 0},
                            paramErr},
                    TagCase{"BevelKind", kControlKindBevelButtonNormal, kControlBevelButtonKindTag, Bytes16(15), noErr},
                    TagCase{"PushHasNoBevelKind", kControlKindPushButton, kControlBevelButtonKindTag, Bytes16(15),
                            errDataNotSupported},
                    TagCase{"SmallPush", kControlKindPushButton, kControlSizeTag, Bytes16(kControlSizeSmall), noErr},
                    TagCase{"MiniRadio", kControlKindRadioButton, kControlSizeTag, Bytes16(kControlSizeMini), noErr},
                    TagCase{"NoMiniBevel", kControlKindBevelButtonNormal, kControlSizeTag,
                            Bytes16(kControlSizeMini), errDataNotSupported},
                    TagCase{"SeparatorOnlyAutomatic", kControlKindSeparator, kControlSizeTag,
                            Bytes16(kControlSizeNormal), errDataNotSupported},
                    TagCase{"SeparatorAutomatic", kControlKindSeparator, kControlSizeTag, Bytes16(kControlSizeAuto),
                            noErr},
                    TagCase{"NoSuchVariant", kControlKindPushButton, kControlSizeTag, Bytes16(2), errDataNotSupported},
                    TagCase{"LargeProgressBar", kControlKindProgressBar, kControlSizeTag, Bytes16(kControlSizeLarge),
                            noErr},
                    TagCase{"IndeterminateProgressBar", kControlKindProgressBar,
                            kControlProgressBarIndeterminateTag, {1}, noErr},
                    TagCase{"PushIsNeverIndeterminate", kControlKindPushButton, kControlProgressBarIndeterminateTag,
                            {1}, errDataNotSupported},
                    TagCase{"UnknownTag", kControlKindPushButton, FourCC("zzzz"), {0}, errDataNotSupported}),
    [](const testing::TestParamInfo<TagCase>& info) { return info.param.name; });

TEST_F(PlatformControls, ValuesStayBetweenMinimumAndMaximum) {
    // Value 5 between 1 and 9; every step below starts from the range the step before left.
    HIViewRef control = Keep(NewControl(window_, R(0, 0, 50, 20), u"", true, 5, 1, 9, kControlKindBevelButtonNormal,
                                        nullptr));
    EXPECT_EQ(GetControl32BitValue(control), 5);
    // 12 is above the maximum and is cut to 9 instead of being refused.
    SetControl32BitValue(control, 12);
    EXPECT_EQ(GetControl32BitValue(control), 9);
    // Lowering the maximum below the value pulls the value down with it, from 9 to 4.
    SetControl32BitMaximum(control, 4);
    EXPECT_EQ(GetControl32BitValue(control), 4);
    // A minimum above the maximum pushes the maximum up: 4 becomes 6, and the value has to follow
    // to 6.
    SetControl32BitMinimum(control, 6);
    EXPECT_EQ(GetControl32BitMaximum(control), 6);
    EXPECT_EQ(GetControl32BitValue(control), 6);
    // Nothing for what is no control.
    EXPECT_EQ(GetControl32BitValue(nullptr), 0);
    EXPECT_EQ(SetControlTitle(nullptr, u"x"), paramErr);
    // A kind number that stands for no control gives null, not some default control.
    EXPECT_EQ(NewControl(window_, R(0, 0, 50, 20), u"", true, 0, 0, 0, 77, nullptr), nullptr);
    // Bounds the widgets could not hold are refused.
    HIViewRef refused = nullptr;
    EXPECT_EQ(CreatePushButtonControl(window_, R(1.1e9f, 0, 1.0e9f, 20), u"", refused), paramErr);
    EXPECT_EQ(CreatePushButtonControl(window_, R(0, 0, -1, 20), u"", refused), paramErr);
    // Neither refused call may leave something in the output; it still has the null it started
    // with.
    EXPECT_EQ(refused, nullptr);
}

TEST_F(PlatformControls, HiliteDimsAndPressesTheWidget) {
    HIViewRef control = Make(kControlKindPushButton);
    // The widget behind a push button is a QAbstractButton, which lets the test ask Qt directly
    // about its state.
    auto* button = static_cast<QAbstractButton*>(ControlWidget(control));
    // The inactive part disables the widget and also takes it out of the focus order.
    HiliteControl(control, kControlInactivePart);
    EXPECT_FALSE(button->isEnabled());
    EXPECT_FALSE(ControlAcceptsFocus(control));
    Seen seen;
    Listen(control, seen);
    SynthesizeControlClick(control);
    // A click on the inactive button must not reach the target at all.
    EXPECT_TRUE(seen.hits.empty());
    // Hiliting a part shows it pressed, and it enables the button again without a separate step.
    HiliteControl(control, kControlButtonPart);
    EXPECT_TRUE(button->isEnabled());
    EXPECT_TRUE(button->isDown());
    // 0 is the normal state: enabled and not pressed.
    HiliteControl(control, 0);
    EXPECT_FALSE(button->isDown());
    EXPECT_TRUE(ControlAcceptsFocus(control));
    SynthesizeControlClick(control);
    // Exactly one hit, from the second click; the list still held nothing from the first.
    EXPECT_EQ(seen.hits, (std::vector<uint32_t>{static_cast<uint32_t>(kControlButtonPart)}));
}

TEST_F(PlatformControls, CheckBoxesToggleOnlyWhenToldRadioButtonsOnlyTurnOn) {
    HIViewRef manual = nullptr, automatic = nullptr, radio1 = nullptr, radio2 = nullptr;
    // The flag before the output says whether a click changes the value by itself; here it does
    // not.
    ASSERT_EQ(CreateCheckBoxControl(window_, R(0, 0, 80, 18), u"Hand", 0, false, manual), noErr);
    ASSERT_EQ(CreateCheckBoxControl(window_, R(0, 20, 80, 18), u"Selbst", 0, true, automatic), noErr);
    ASSERT_EQ(CreateRadioButtonControl(window_, R(0, 40, 80, 18), u"Eins", 1, true, radio1), noErr);
    ASSERT_EQ(CreateRadioButtonControl(window_, R(0, 60, 80, 18), u"Zwei", 0, true, radio2), noErr);
    for (HIViewRef c : {manual, automatic, radio1, radio2})
        Keep(c);
    Seen seen;
    Listen(manual, seen);
    SynthesizeControlClick(manual);
    // The click is reported, but the mark stays off until the program sets the value.
    EXPECT_EQ(GetControl32BitValue(manual), 0);
    EXPECT_EQ(seen.hits.size(), 1u);
    SynthesizeControlClick(automatic);
    // With automatic toggling each click turns the value round, 0 to 1 and back to 0.
    EXPECT_EQ(GetControl32BitValue(automatic), 1);
    SynthesizeControlClick(automatic);
    EXPECT_EQ(GetControl32BitValue(automatic), 0);
    // A maximum of 1 leaves just off and on.
    EXPECT_EQ(GetControl32BitMaximum(automatic), 1);

    SynthesizeControlClick(radio2);
    EXPECT_EQ(GetControl32BitValue(radio2), 1);
    // Turning on the second leaves the first on as well. Clearing the others is up to the program.
    EXPECT_EQ(GetControl32BitValue(radio1), 1);
    SynthesizeControlClick(radio2);
    // A second click on a radio button that is on does not turn it off.
    EXPECT_EQ(GetControl32BitValue(radio2), 1);
    // Qt's radio buttons exclude their siblings by default, which would have cleared this one, so
    // the widget is asked as well as the value.
    EXPECT_TRUE(static_cast<QAbstractButton*>(ControlWidget(radio1))->isChecked());
}

// On paper no window paints a control: drawn into a context of our own, a
// check box shows its title and its mark (more dark pixels when checked);
// a view that is no standard control draws itself and is left alone.
TEST_F(PlatformControls, ACheckBoxRenderedIntoAContextShowsItsState) {
    HIViewRef box = nullptr;
    ASSERT_EQ(CreateCheckBoxControl(window_, R(0, 0, 90, 18), u"Euro", 0, false, box), noErr);
    Keep(box);
    // Draws the view on white and counts the dark pixels, so two states can be compared without
    // fixing how the style paints them.
    auto darkPixels = [&](HIViewRef view) {
        cg::Bitmap bitmap(120, 30);
        {
            cg::Context context(bitmap);
            context.SetFillColor(cg::Color{1, 1, 1, 1});
            context.FillRect(R(0, 0, 120, 30));
            // Placed inside the bitmap with room around it, so nothing is cut off at the edges.
            HIViewRenderInto(view, context, R(10, 5, 90, 18));
        }
        int dark = 0;
        for (int y = 0; y < bitmap.Height(); ++y)
            for (int x = 0; x < bitmap.Width(); ++x) {
                const uint32_t p = bitmap.PixelAt(x, y);
                // Dark means the three components add up to less than 384, an average below 128.
                // Light smoothing around the letters does not count.
                if (((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF) < 3 * 128)
                    ++dark;
            }
        return dark;
    };
    const int unchecked = darkPixels(box);
    EXPECT_GT(unchecked, 0) << "the title and the box are drawn";
    // Title and frame stay the same, so more dark pixels can only come from the mark.
    SetControl32BitValue(box, 1);
    EXPECT_GT(darkPixels(box), unchecked) << "the mark adds ink";
    HIViewRef plain = CreateSystemView();
    EXPECT_EQ(darkPixels(plain), 0);
    // Released by hand, because this view was not given to Keep.
    ReleaseSystemView(plain);
}

TEST_F(PlatformControls, ThePopupAsksItsTargetBeforeTheMenuOpens) {
    HIViewRef popup = nullptr;
    ASSERT_EQ(CreatePopupButtonControl(window_, R(0, 0, 150, 20), u"Art", -12345, false, 40, 0, 0, popup), noErr);
    Keep(popup);
    // The test owns the menu; the popup is only told about it and must be told to let go before it
    // is disposed of.
    MenuRef menu = NewMenu(400, "Art");
    AppendMenuItemText(menu, "A & B");
    AppendMenuItemText(menu, "-");
    // The data is the menu reference itself, so its address and its size are passed, not the
    // menu's contents.
    ASSERT_EQ(SetControlData(popup, 0, kControlPopupButtonMenuHandleTag, sizeof menu, &menu), noErr);
    SetControl32BitMaximum(popup, 2);
    SetControl32BitValue(popup, 1);
    auto* combo = static_cast<QComboBox*>(ControlWidget(popup));
    // The separator counts as a row, which keeps the menu's item numbers and the box's rows in
    // step.
    EXPECT_EQ(combo->count(), 2);
    // A combo box shows "&" as it is, so the text is not doubled as it is for a button.
    EXPECT_EQ(combo->currentText().toStdString(), "A & B");
    Seen seen;
    // The item is added during the event, so it exists only if the target is asked before the
    // choice.
    seen.onPopulate = [&] { AppendMenuItemText(menu, "Dazu"); };
    Listen(popup, seen);
    // Item 3 is not there yet when this is called. That the choice succeeds shows the order:
    // populate first, then choose.
    SynthesizeMenuChoice(popup, 3);
    EXPECT_EQ(seen.populates, 1);
    // The flag would mean the menu is being searched for a key equivalent; here it is about to
    // open.
    EXPECT_EQ(seen.context & kMenuContextKeyMatching, 0u);
    EXPECT_EQ(combo->count(), 3);
    EXPECT_EQ(GetControl32BitValue(popup), 3);
    // One choice gives one hit, although the menu changed on the way.
    EXPECT_EQ(seen.hits.size(), 1u);
    // The separator cannot be chosen.
    SynthesizeMenuChoice(popup, 2);
    EXPECT_EQ(GetControl32BitValue(popup), 3);
    MenuRef none = nullptr;
    // A null menu takes the popup off the menu before it is disposed of. The popup itself lives on
    // until TearDown and would otherwise hold a reference to a menu that is gone.
    SetControlData(popup, 0, kControlPopupButtonMenuHandleTag, sizeof none, &none);
    DisposeMenu(menu);
}

TEST_F(PlatformControls, KeysGoToTheTargetFirstThenToTheWidget) {
    HIViewRef button = Make(kControlKindPushButton);
    Seen seen;
    // The target keeps the x for itself and lets every other key through.
    seen.taken = {'x'};
    Listen(button, seen);
    ShowWindow(window_);
    // Keys go to the control with the focus, so without it the rest of the test would say nothing.
    ASSERT_EQ(SetKeyboardFocus(window_, button, kControlFocusNextPart), noErr);
    ASSERT_EQ(GetKeyboardFocus(window_), button);
    SynthesizeKey(window_, Qt::Key_X, 0, u"x");
    // The target sees the space but does not take it, so it goes on to the button, which goes
    // down.
    SynthesizeKey(window_, Qt::Key_Space, 0, u" ");
    // A Qt button clicks when the space is let go, not when it is pressed, so the release has to
    // follow. It is sent straight to the widget.
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QApplication::sendEvent(static_cast<QWidget*>(ControlWidget(button)), &release);
    // Both presses are here, the taken and the untaken. The release adds nothing, since Listen
    // asks for key-down events only.
    EXPECT_EQ(seen.keys, (std::vector<uint8_t>{'x', ' '}));
    // The space nobody took pressed the button.
    EXPECT_EQ(seen.hits.size(), 1u);
    // Tab never moves the widgets' own focus.
    HIViewRef other = Make(kControlKindPushButton);
    // Qt would normally move on to the next widget at a Tab; the second button is made so that
    // there is somewhere to go.
    SynthesizeKey(window_, Qt::Key_Tab, 0, u"\t");
    EXPECT_EQ(GetKeyboardFocus(window_), button);
    EXPECT_FALSE(static_cast<QWidget*>(ControlWidget(other))->hasFocus());
    // Group boxes and separators take no focus.
    HIViewRef group = Make(kControlKindGroupBoxPrimary);
    EXPECT_FALSE(ControlAcceptsFocus(group));
    // The answer is left unread on purpose of the check that follows: what counts is that the
    // group box does not end up with the focus.
    SetKeyboardFocus(window_, group, kControlFocusNextPart);
    EXPECT_NE(GetKeyboardFocus(window_), group);
}

// The variant and style are what is set; size and face are what the control must then show.
struct FontCase {
    const char* name;
    int16_t variant;
    ControlFontStyleRec style;
    int16_t size;
    uint8_t face;
};

class ControlFonts : public PlatformControls, public testing::WithParamInterface<FontCase> {};

TEST_P(ControlFonts, SizeVariantsAreFontSizesUnlessTheStyleSaysOtherwise) {
    HIViewRef control = Make(kControlKindCheckBox);
    const int16_t variant = GetParam().variant;
    // The variant is set first and the style second, so the cases show what the style overrides
    // and what it leaves.
    ASSERT_EQ(SetControlData(control, 0, kControlSizeTag, sizeof variant, &variant), noErr);
    ASSERT_EQ(SetControlFontStyle(control, GetParam().style), noErr);
    std::string family;
    int16_t size = 0;
    uint8_t face = 0;
    // Reports the font in use after both settings are combined. The family is fetched because the
    // call needs it, but it is not compared.
    GetControlShownFont(control, family, size, face);
    EXPECT_EQ(size, GetParam().size);
    EXPECT_EQ(face, GetParam().face);
}

// The first number of a style says which of its fields count. With 15 the size 16 is used; with 2
// the same 16 is ignored and only the face 4 is taken. A size of 0 counts as not given, so the
// variant's size stays while face 1 still applies.
INSTANTIATE_TEST_SUITE_P(
    Fonts, ControlFonts,
    testing::Values(FontCase{"Normal", kControlSizeNormal, {}, kControlFontSizeNormal, 0},
                    FontCase{"Small", kControlSizeSmall, {}, kControlFontSizeSmall, 0},
                    FontCase{"Mini", kControlSizeMini, {}, kControlFontSizeMini, 0},
                    FontCase{"SizeZeroKeepsTheVariant", kControlSizeSmall, {15, "", 0, 1, 0, 0, 0},
                             kControlFontSizeSmall, 1},
                    FontCase{"StyleSize", kControlSizeMini, {15, "", 16, 6, 0, 0, 0}, 16, 6},
                    FontCase{"SizeNotUsed", kControlSizeMini, {2, "", 16, 4, 0, 0, 0}, kControlFontSizeMini, 4}),
    [](const testing::TestParamInfo<FontCase>& info) { return info.param.name; });

TEST_F(PlatformControls, TitlesAreLiteral) {
    HIViewRef control = Keep(NewControl(window_, R(0, 0, 120, 20), u"Soll & Haben", true, 0, 0, 0,
                                        kControlKindPushButton, nullptr));
    EXPECT_EQ(CopyControlTitle(control), u"Soll & Haben");
    // Qt reads a single "&" as the mark of a shortcut letter and would not show it, so the widget
    // gets it doubled. The title read back from the control is the one given.
    EXPECT_EQ(static_cast<QAbstractButton*>(ControlWidget(control))->text().toStdString(), "Soll && Haben");
}

TEST_F(PlatformControls, TheProgressBarShowsItsRangeOrBusy) {
    // The range 0 to 60 is not the 0 to 100 that a Qt bar starts with, so the numbers below must
    // come from the control.
    HIViewRef control = Keep(NewControl(window_, R(10, 10, 200, 16), u"", true, 30, 0, 60, kControlKindProgressBar,
                                        nullptr));
    auto* bar = static_cast<QProgressBar*>(ControlWidget(control));
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->maximum(), 60);
    EXPECT_EQ(bar->value(), 30);
    SetControl32BitValue(control, 90);
    // The control cuts 90 to its maximum before the bar sees it; Qt would ignore a value outside
    // its range.
    EXPECT_EQ(bar->value(), 60);
    const uint8_t on = 1, off = 0;
    ASSERT_EQ(SetControlData(control, 0, kControlProgressBarIndeterminateTag, 1, &on), noErr);
    // Minimum and maximum both 0 is how Qt is told to show a busy bar without a percentage.
    EXPECT_EQ(bar->minimum(), 0);
    EXPECT_EQ(bar->maximum(), 0) << "Qt's busy bar";
    ASSERT_EQ(SetControlData(control, 0, kControlProgressBarIndeterminateTag, 1, &off), noErr);
    // The control keeps its own range and value meanwhile, so both come back when the busy state
    // ends.
    EXPECT_EQ(bar->maximum(), 60);
    EXPECT_EQ(bar->value(), 60);
}

// The action procedure of the little arrows, recorded.
std::vector<std::pair<int16_t, bool>> gArrowActions;
// The action procedure gets no pointer to data of the caller, so it can only leave its record in a
// global.
void RecordArrowAction(HIViewRef, int16_t part, bool press) { gArrowActions.emplace_back(part, press); }

TEST_F(PlatformControls, LittleArrowsActWhileHeldAndHitOnRelease) {
    HIViewRef control = Keep(NewControl(window_, R(10, 10, 19, 19), u"", true, 1, 0, 5, kControlKindLittleArrows,
                                        nullptr));
    Seen seen;
    Listen(control, seen);
    SetLittleArrowsAction(&RecordArrowAction);
    // The list is global and keeps what was there, so it is emptied before the counting starts.
    gArrowActions.clear();
    auto* widget = static_cast<QWidget*>(ControlWidget(control));
    ASSERT_NE(widget, nullptr);
    // The widget is 19 high: y 2 lies in the upper arrow, y 16 further down in the lower one.
    QTest::mousePress(widget, Qt::LeftButton, Qt::NoModifier, QPoint(9, 2));
    ASSERT_EQ(gArrowActions.size(), 1u);
    // The first action comes with the press itself and carries true.
    EXPECT_EQ(gArrowActions[0], std::make_pair(kControlUpButtonPart, true));
    // Waits until two repeats have followed the press, at most five seconds. The wait keeps Qt's
    // event loop running, which timers need in order to fire.
    ASSERT_TRUE(QTest::qWaitFor([] { return gArrowActions.size() >= 3; }, 5000)) << "repeats while held";
    // Repeats carry false, which lets the procedure tell them from the first press.
    EXPECT_EQ(gArrowActions.back(), std::make_pair(kControlUpButtonPart, false));
    QTest::mouseRelease(widget, Qt::LeftButton, Qt::NoModifier, QPoint(9, 2));
    // However many actions ran while the button was down, the release gives a single hit.
    EXPECT_EQ(seen.hits, std::vector<uint32_t>{static_cast<uint32_t>(kControlUpButtonPart)});
    const size_t afterRelease = gArrowActions.size();
    // Keeps the event loop running for a moment, so that a repeat still pending would show up.
    QTest::qWait(60);
    EXPECT_EQ(gArrowActions.size(), afterRelease) << "nothing after the release";

    QTest::mousePress(widget, Qt::LeftButton, Qt::NoModifier, QPoint(9, 16));
    QTest::mouseRelease(widget, Qt::LeftButton, Qt::NoModifier, QPoint(9, 16));
    // The old length is the index of the first entry added since, which is the press on the lower
    // arrow.
    EXPECT_EQ(gArrowActions[afterRelease], std::make_pair(kControlDownButtonPart, true));
    EXPECT_EQ(seen.hits.back(), static_cast<uint32_t>(kControlDownButtonPart));

    HiliteControl(control, kControlInactivePart);
    // Counted again after the second press, so that its entries are not laid to the inactive
    // arrows.
    const size_t beforeInactive = gArrowActions.size();
    QTest::mousePress(widget, Qt::LeftButton, Qt::NoModifier, QPoint(9, 2));
    QTest::mouseRelease(widget, Qt::LeftButton, Qt::NoModifier, QPoint(9, 2));
    EXPECT_EQ(gArrowActions.size(), beforeInactive) << "inactive arrows do nothing";
    // The procedure is set for little arrows in general, not for this control, so it is taken back
    // for the tests that follow.
    SetLittleArrowsAction(nullptr);
}

// Draws into a white bitmap and answers its pixels.
std::vector<uint32_t> DrawnPixels(const std::function<void(cg::Context&)>& draw) {
    cg::Bitmap bitmap(24, 24);
    auto& image = *static_cast<QImage*>(bitmap.NativeImage());
    // White all over, so that a drawing can be told from the untouched bitmap pixel by pixel.
    image.fill(Qt::white);
    {
        // The inner block ends the context before the pixels are read.
        cg::Context context(bitmap);
        draw(context);
    }
    std::vector<uint32_t> pixels;
    // Row by row, so pixel (x, y) stands at index y * 24 + x.
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 24; ++x)
            pixels.push_back(image.pixel(x, y));
    return pixels;
}

// A title of characters outside Mac Roman shows as given; a title through
// the Mac Roman call shows its bytes as Mac Roman characters, so UTF-8 given
// there turns into garble.
TEST(Menus, ATitleGivenAsCharactersShowsAsGiven) {
    // Three forms of one title: the characters given, the text in Qt's menu with "&" doubled, and
    // the bytes the Mac Roman call returns. The angle brackets have no Mac Roman character and are
    // dropped, leaving the blank; the a with umlaut becomes the single byte 0x8A.
    const struct {
        std::u16string title;
        const char* shown;
        const char* macRoman;
    } cases[] = {
        {u"\u2329 \u232A", "\u2329 \u232A", " "},
        {u"Ums\u00E4tze & Co", "Ums\u00E4tze && Co", "Ums\x8Atze & Co"},
    };
    for (const auto& c : cases) {
        MenuRef menu = NewMenu(901, "");
        SetMenuTitleText(menu, c.title);
        EXPECT_EQ(static_cast<QMenu*>(NativeMenu(menu))->title().toStdString(), c.shown);
        // Read back through the other call, which shows that setting the characters also sets the
        // Mac Roman title.
        EXPECT_EQ(GetMenuTitle(menu), c.macRoman);
        DisposeMenu(menu);
    }
    // In UTF-8 this character is three bytes, E2 8C A9, and each becomes a character of its own.
    MenuRef garbled = NewMenu(902, "\u2329");
    EXPECT_NE(static_cast<QMenu*>(NativeMenu(garbled))->title().toStdString(), "\u2329")
        << "the Mac Roman call reads its bytes one by one";
    DisposeMenu(garbled);
}

TEST(Theme, DisclosureTrianglesAndChasingArrowsDrawTheirStates) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    InitApplication();
    int32_t height = 0, width = 0;
    // 0 is the answer for a metric that is known; the size itself comes back through the second
    // argument.
    EXPECT_EQ(GetThemeMetric(kThemeMetricDisclosureTriangleHeight, height), 0);
    EXPECT_EQ(GetThemeMetric(kThemeMetricDisclosureTriangleWidth, width), 0);
    EXPECT_GT(height, 0);
    EXPECT_GT(width, 0);
    const auto triangle = [](bool open, int16_t state) {
        return DrawnPixels([&](cg::Context& c) { DrawThemeDisclosureTriangle(c, R(4, 4, 16, 16), open, state); });
    };
    // The untouched bitmap. A drawing equal to it has left no mark.
    const auto blank = DrawnPixels([](cg::Context&) {});
    EXPECT_NE(triangle(false, kThemeStateActive), blank);
    // Compares whole pictures, so the test does not depend on the shape the style gives the
    // triangle.
    EXPECT_NE(triangle(true, kThemeStateActive), triangle(false, kThemeStateActive));
    const auto arrows = [](uint32_t frame, bool active) {
        return DrawnPixels([&](cg::Context& c) { DrawThemeChasingArrows(c, R(0, 0, 24, 24), frame, active); });
    };
    EXPECT_NE(arrows(0, true), blank);
    EXPECT_NE(arrows(0, true), arrows(1, true));
    // The frame number counts on without limit and is taken modulo 8: 11 is 8 + 3, the same
    // picture as 3.
    EXPECT_EQ(arrows(3, true), arrows(11, true)) << "eight frames round";
    // The same frame, so the difference can only come from the active flag.
    EXPECT_NE(arrows(0, true), arrows(0, false));
}

// A separator runs across a wide rectangle and down a tall one, through
// its middle (the etched pair of lines, smoothed onto the pixels beside).
TEST(Theme, SeparatorsLieOrStandByTheRectanglesShape) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    InitApplication();
    const auto blank = DrawnPixels([](cg::Context&) {});
    // Lists the places where a drawing differs from the blank bitmap, turning index i back into
    // column i % 24 and row i / 24.
    const auto inked = [&](const std::vector<uint32_t>& pixels) {
        std::vector<std::pair<int, int>> at;
        for (int i = 0; i < 24 * 24; ++i)
            if (pixels[size_t(i)] != blank[size_t(i)])
                at.emplace_back(i % 24, i / 24);
        return at;
    };
    // 8 + 6 / 2 = 11 is the middle row, so ink is allowed in rows 10 to 12. The next rectangle is
    // the same one with x and y exchanged, so there the columns are 10 to 12.
    const auto lying = inked(DrawnPixels([](cg::Context& c) { DrawThemeSeparator(c, R(2, 8, 20, 6), true); }));
    const auto standing = inked(DrawnPixels([](cg::Context& c) { DrawThemeSeparator(c, R(8, 2, 6, 20), true); }));
    ASSERT_FALSE(lying.empty());
    ASSERT_FALSE(standing.empty());
    for (const auto& [x, y] : lying)
        EXPECT_TRUE(y >= 10 && y <= 12 && x >= 1 && x <= 22) << x << "," << y;
    for (const auto& [x, y] : standing)
        EXPECT_TRUE(x >= 10 && x <= 12 && y >= 1 && y <= 22) << x << "," << y;
    // The rectangle is 20 long, so a line along it needs at least 20 pixels; a short stub through
    // the middle would pass the checks above.
    EXPECT_GE(standing.size(), 20u) << "the line runs the rectangle's length";
}

TEST(Theme, MetricsFiveAndSevenComeFromTheStyle) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    InitApplication();
    // Start values that no check below accepts, so an output left unwritten is noticed.
    int32_t edit = -1, focus = -1, other = 7;
    EXPECT_EQ(GetThemeMetric(kThemeMetricEditTextFrameOutset, edit), 0);
    EXPECT_EQ(GetThemeMetric(kThemeMetricFocusRectOutset, focus), 0);
    EXPECT_GT(edit, 0);
    EXPECT_GE(focus, 0);
    // An unknown metric is refused with -50, the Mac OS paramErr, and its output is set to 0 and
    // not left at 7.
    EXPECT_EQ(GetThemeMetric(99, other), -50);
    EXPECT_EQ(other, 0);

    // The frame lies outside the field's rectangle, square at its corners.
    cg::Bitmap bitmap(40, 40);
    auto& image = *static_cast<QImage*>(bitmap.NativeImage());
    image.fill(Qt::white);
    {
        cg::Context context(bitmap);
        // The rectangle is the field's own, from 10 to 30; the frame is drawn around it and must
        // keep out of it.
        DrawThemeEditTextFrame(context, R(10, 10, 20, 20), true);
    }
    // Slightly below white counts as ink, because a frame may be a light grey.
    auto inked = [&](int x, int y) { return qGray(image.pixel(x, y)) < 250; };
    // The metric must agree with the drawing: the outermost line lies exactly edit pixels outside
    // the field.
    EXPECT_TRUE(inked(10 - edit, 20));
    // Ink at the very corner is what shows that the frame is not rounded.
    EXPECT_TRUE(inked(10 - edit, 10 - edit));
    EXPECT_FALSE(inked(20, 20));
    // One pixel further out there must be nothing, or the metric would be too small.
    EXPECT_FALSE(inked(10 - edit - 1, 20));
}

} // namespace

namespace tab_control_cases {

using namespace ui;

// The tab control shows its menu's items as tabs: the value is the chosen
// tab, a disabled item a tab that cannot be chosen, and choosing another
// tab reaches the target as a hit after the value changed.
TEST_F(PlatformControls, TabsFollowTheirMenuAndReportTheChosenTab) {
    HIViewRef tabs = nullptr;
    ASSERT_EQ(CreateTabControl(window_, R(0, 0, 280, 24), true, tabs), noErr);
    Keep(tabs);
    // The flag given at creation selects the small kind of tabs, which shows in the control's
    // definition.
    EXPECT_EQ(GetControlDefinition(tabs), kControlKindTabSmall);
    MenuRef menu = NewMenu(300, "Tabs");
    for (const char* name : {"Daten", "Notiz", "Kategorien", "Info"})
        AppendMenuItemText(menu, name);
    // Disabled before the menu is handed over, so the tabs have to take the state from the menu
    // when they are built.
    DisableMenuItem(menu, 3);
    ASSERT_EQ(SetControlData(tabs, 0, kControlPopupButtonMenuHandleTag, sizeof menu, &menu), noErr);
    // The maximum is the number of items and the first tab is chosen, without the test setting
    // either.
    EXPECT_EQ(GetControl32BitMaximum(tabs), 4);
    EXPECT_EQ(GetControl32BitValue(tabs), 1);
    // A push button has no menu to take.
    HIViewRef push = Make(kControlKindPushButton);
    EXPECT_EQ(SetControlData(push, 0, kControlPopupButtonMenuHandleTag, sizeof menu, &menu), errDataNotSupported);

    Seen seen;
    Listen(tabs, seen);
    int32_t valueAtHit = 0;
    SynthesizeMenuChoice(tabs, 3); // disabled: nothing
    // The choice was tab 3, "Kategorien", which is disabled: no hit goes out and the value stays
    // on the first tab.
    EXPECT_TRUE(seen.hits.empty());
    EXPECT_EQ(GetControl32BitValue(tabs), 1);
    seen.onPopulate = nullptr;
    SynthesizeMenuChoice(tabs, 2);
    valueAtHit = GetControl32BitValue(tabs);
    // The hit names the button part for every tab; which tab was chosen is read from the value.
    EXPECT_EQ(seen.hits, (std::vector<uint32_t>{static_cast<uint32_t>(kControlButtonPart)}));
    EXPECT_EQ(valueAtHit, 2);
    // Setting the value by code sends nothing.
    SetControl32BitValue(tabs, 4);
    // Still the one hit from the choice of tab 2. Code that sets the value gets no event back and
    // so cannot set off its own handler.
    EXPECT_EQ(seen.hits.size(), 1u);
    EnableMenuItem(menu, 3);
    // The menu does not report its changes here; after items are enabled or disabled the tabs are
    // told to read it again.
    UpdateTabs(tabs);
    SynthesizeMenuChoice(tabs, 3);
    // The same choice that did nothing before now works, which shows that the new state has
    // arrived.
    EXPECT_EQ(GetControl32BitValue(tabs), 3);
    MenuRef none = nullptr;
    // The tabs let go of the menu before it is disposed of, since they themselves live until
    // TearDown.
    SetControlData(tabs, 0, kControlPopupButtonMenuHandleTag, sizeof none, &none);
    DisposeMenu(menu);
    // Without a menu there are no tabs, and the maximum falls back to 0.
    EXPECT_EQ(GetControl32BitMaximum(tabs), 0);
}

} // namespace tab_control_cases
