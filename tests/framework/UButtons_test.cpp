// Buttons and groups, read from a 'view' fixture into a window (Qt
// offscreen): the default button, radio buttons grouped only among a
// cluster's direct subviews, check boxes toggled by their own event, the
// bevel button's record values, icon content (through a stand-in icon
// family) and menu, size variants by height, titles with the command-key
// character, and a grab of what a person sees.
#include <QApplication>
#include <QImage>
#include <Qt>
#include <string>
#include <vector>

#include "AlertWindowSupport.h"
#include "ApplicationTestSupport.h"
#include "IconFamilyStandIn.h"
#include "UButtons.h"
#include "UViewResources.h"
#include "UWindow.h"
#include "ui/Controls.h"
#include "ui/Menus.h"
#include "ui/Views.h"

namespace UButtons_test {

namespace {

// What the events of the window's views were, in order.
std::vector<std::pair<TMAObject*, int16_t>> gEvents;

// Lets the tests see what the views of the window send up. DoEvent notes source and number in
// gEvents and then hands the event to TWindow, so the logging only observes and the window's own
// handling still runs.
class TEventWindow : public TWindow {
    MA_DECLARE_CLASS(TEventWindow)
public:
    void DoEvent(TMAObject* source, int16_t number) override {
        // Target changes stay out of the log, so a click that also moves the target adds no entry
        // for that.
        if (number != kEventBecameTarget && number != kEventStoppedTarget)
            gEvents.emplace_back(source, number);
        TWindow::DoEvent(source, number);
    }
};
MA_DEFINE_CLASS(TEventWindow, TWindow)

class Buttons : public PlainApplicationTest {
protected:
    // The base fixture's static function of the same name is hidden by this one, so it has to be
    // called by hand. The class is registered first, then the type 'wind' is pointed at it, which
    // makes Open get a logging window out of the view resource.
    static void SetUpTestSuite() {
        PlainApplicationTest::SetUpTestSuite();
        RegisterClassName(TEventWindow::ClassRef());
        RegisterViewType("TEventWindow", ui::FourCC("wind"));
    }
    // The view type mapping belongs to the program, not to the suite. Without giving 'wind' back
    // to TWindow, suites that run later would get logging windows too.
    static void TearDownTestSuite() { RegisterViewType("TWindow", ui::FourCC("wind")); }
    void SetUp() override {
        PlainApplicationTest::SetUp();
        // The log is global and holds plain pointers to views of the previous test. Left in place,
        // an old entry could match a new view that happens to get the same address.
        gEvents.clear();
        UseIconFamilyStandIn();
    }
    // The window goes before the base fixture is torn down. It is null in tests that do not call
    // Open, such as the size tests, hence the check.
    void TearDown() override {
        if (window_)
            window_->Free();
        PlainApplicationTest::TearDown();
    }

    // Called by the tests themselves and not by SetUp, because the size tests need no window. A
    // TMAException is turned into a readable test failure that shows the error number and the
    // alert's extra text.
    void Open() {
        try {
            window_ = NewWindowFromViewResource(5501, nullptr);
        } catch (const TMAException& failure) {
            FAIL() << "the window failed: " << failure.error << " " << gExtraAlertText;
        }
        ASSERT_NE(window_, nullptr);
    }
    // The parameter is a reference to five characters, four plus the terminating zero, so an
    // identifier of another length does not compile; short ones are padded, as in "ok  ". The cast
    // gives null both for a missing view and for one of another class. ASSERT cannot be used in a
    // function that returns a value, so this only notes the failure and the callers stop on null
    // themselves.
    template <class T>
    T* Find(const char (&id)[5]) {
        auto* view = dynamic_cast<T*>(window_->FindSubView(ui::FourCC(id)));
        EXPECT_NE(view, nullptr) << id;
        return view;
    }
    // Counts from the start of the test, not from the last click, since the log is emptied only in
    // SetUp. Two clicks on one radio button therefore give 1 and then 2.
    size_t EventsOf(TMAObject* source, int16_t number) {
        size_t count = 0;
        for (const auto& [s, n] : gEvents)
            count += s == source && n == number;
        return count;
    }

    // Made by Open, freed by TearDown.
    TWindow* window_ = nullptr;
};

// Covers three effects of the default adornment in the record: the control is told that it is the
// default button, the adornment itself is dropped, and the button still sends its ordinary event
// when clicked.
TEST_F(Buttons, TheDefaultAdornmentMakesTheDefaultButtonWithoutFrame) {
    Open();
    auto* ok = Find<TButton>("ok  ");
    auto* cancel = Find<TButton>("abbr");
    ASSERT_TRUE(ok && cancel);
    // Starts as 9, a value neither answer uses, so a GetData that writes nothing would not pass
    // for a result.
    uint8_t isDefault = 9;
    EXPECT_EQ(ok->GetData(ui::kControlButtonPart, ui::kControlPushButtonDefaultTag, 1, &isDefault), 1);
    EXPECT_EQ(isDefault, 1);
    // The adornment served only to mark the default button. If it stayed set, the view would also
    // have a frame to draw.
    EXPECT_EQ(ok->fAdornment, 0);
    EXPECT_TRUE(ok->fDismisses);
    // isDefault still holds the 1 from the other button, so a 0 afterwards must come from this
    // call.
    cancel->GetData(ui::kControlButtonPart, ui::kControlPushButtonDefaultTag, 1, &isDefault);
    EXPECT_EQ(isDefault, 0);
    std::string title;
    ok->GetTitle(title);
    EXPECT_EQ(title, "Sichern");
    EXPECT_EQ(ok->fEventNumber, kButtonEvent);

    ui::SynthesizeControlClick(ok->fControl);
    EXPECT_EQ(EventsOf(ok, kButtonEvent), 1u);
    // Flash has to take its highlight back before it returns; otherwise the button would go on
    // looking pressed.
    ok->Flash();
    EXPECT_EQ(ui::GetControlHilite(ok->fControl), 0);
}

// Exclusiveness is checked in both directions: a click in the cluster must leave the deeper radio
// button alone, and a click on that one must leave the cluster's own choice alone.
TEST_F(Buttons, RadioButtonsGroupOnlyAmongTheClustersDirectSubviews) {
    Open();
    auto* cluster = Find<TCluster>("grup");
    auto* transfer = Find<TRadio>("ueb ");
    auto* debit = Find<TRadio>("last");
    auto* nested = Find<TRadio>("tief");
    ASSERT_TRUE(cluster && transfer && debit && nested);
    EXPECT_TRUE(cluster->fPrimary);
    EXPECT_EQ(cluster->fEventNumber, kClusterEvent);
    // The answer is the identifier of the radio button that is on, here the one the record turned
    // on.
    EXPECT_EQ(cluster->GetSelectedRadio(), ui::FourCC("ueb "));

    ui::SynthesizeControlClick(debit->fControl);
    EXPECT_FALSE(transfer->IsOn());
    EXPECT_TRUE(debit->IsOn());
    // Not a direct subview: neither turned off nor does it turn others off.
    EXPECT_TRUE(nested->IsOn());
    EXPECT_EQ(cluster->GetSelectedRadio(), ui::FourCC("last"));
    EXPECT_EQ(EventsOf(debit, kRadioEvent), 1u);

    // A click on the radio button that is on changes nothing.
    ui::SynthesizeControlClick(debit->fControl);
    EXPECT_TRUE(debit->IsOn());
    EXPECT_FALSE(transfer->IsOn());
    // The event is sent although the state stays the same, so whoever handles it cannot take it as
    // proof of a change: the count goes from 1 to 2.
    EXPECT_EQ(EventsOf(debit, kRadioEvent), 2u);

    ui::SynthesizeControlClick(nested->fControl);
    // Turned off by code so that the following click really goes from off to on. A click on a
    // button that is already on could not show whether turning it on disturbs debit.
    nested->SetState(false, false);
    ui::SynthesizeControlClick(nested->fControl);
    EXPECT_TRUE(nested->IsOn());
    EXPECT_TRUE(debit->IsOn());

    // Radio buttons on their own are never exclusive.
    auto* loose1 = new TRadio();
    // The superview is the window itself. With no cluster above the two, nothing turns loose1 off
    // when loose2 is clicked.
    loose1->InitRadio(window_, VPoint{10, 200}, VPoint{18, 100}, kSizeFixed, kSizeFixed, "Eins", true);
    loose1->AttachHIView();
    auto* loose2 = new TRadio();
    loose2->InitRadio(window_, VPoint{30, 200}, VPoint{18, 100}, kSizeFixed, kSizeFixed, "Zwei", false);
    loose2->AttachHIView();
    ui::SynthesizeControlClick(loose2->fControl);
    EXPECT_TRUE(loose1->IsOn());
    EXPECT_TRUE(loose2->IsOn());
}

TEST_F(Buttons, AClusterWithoutRadioButtonsSelectsNothing) {
    Open();
    auto* empty = new TCluster();
    // The title is entry 2 of the string list 5500, which is "Konten". The last argument ends up
    // in fPrimary.
    empty->InitCluster(window_, VPoint{150, 220}, VPoint{60, 120}, kSizeFixed, kSizeFixed, 5500, 2, false);
    EXPECT_EQ(empty->GetSelectedRadio(), kNoIdentifier);
    std::string title;
    empty->GetTitle(title);
    EXPECT_EQ(title, "Konten");
    EXPECT_FALSE(empty->fPrimary);
    // Clicks reach the controls inside: the cluster itself is disabled.
    EXPECT_FALSE(empty->IsViewEnabled());
    auto* box = new TCheckBox();
    // The box is created on, so a cluster that asked its subviews merely for their state would
    // take it for the choice. It is not a radio button and must not count.
    box->InitCheckBox(empty, VPoint{20, 5}, VPoint{18, 100}, kSizeFixed, kSizeFixed, "Kein Knopf", true);
    EXPECT_EQ(empty->GetSelectedRadio(), kNoIdentifier);
}

// InitCluster fails halfway here, when the cluster may already be tied to its superview. The test
// fixes who cleans up after that: the cluster does, not its caller.
TEST_F(Buttons, AMissingClusterTitleIsRaised) {
    Open();
    auto* cluster = new TCluster();
    try {
        // There is no string list 5599, so reading the title raises.
        cluster->InitCluster(window_, VPoint{}, VPoint{40, 40}, kSizeFixed, kSizeFixed, 5599, 1, true);
        ADD_FAILURE() << "no failure for a missing title list";
        // Reached only if nothing was raised; then the cluster still exists and belongs to the
        // test. After a failure it has freed itself, and a second Free in the handler would hit a
        // dead object.
        cluster->Free();
    } catch (const TMAException& failure) {
        EXPECT_NE(failure.error, 0);
    }
    // The cluster freed itself and left the window's views alone.
    EXPECT_EQ(window_->FindSubView(ui::FourCC("grup"))->fSuperView, window_);
}

// The box changes its state in answer to the event it sends itself, so the clicks here test the
// way from control to event to new value.
TEST_F(Buttons, ACheckBoxTogglesOnItsOwnEventOnly) {
    Open();
    auto* box = Find<TCheckBox>("fix ");
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->IsChecked());
    // A maximum of 1 leaves the two values 0 and 1, off and on.
    EXPECT_EQ(box->GetMaximum(), 1);
    std::string title;
    box->GetTitle(title);
    // Titles are MacRoman bytes: 8A is a-umlaut and 9F is u-umlaut. The literal is broken after 9F
    // because the f that follows is itself a hex digit and would be read as part of the escape.
    EXPECT_EQ(title, "T\x8A" "glich pr\x9F" "fen");
    ui::SynthesizeControlClick(box->fControl);
    EXPECT_FALSE(box->IsChecked());
    ui::SynthesizeControlClick(box->fControl);
    EXPECT_TRUE(box->IsChecked());
    // One event for each click, whether it turned the box off or on.
    EXPECT_EQ(EventsOf(box, kCheckBoxEvent), 2u);
    // Asking with true turns a box that is on off, and leaves one that is
    // off alone.
    box->ToggleIfState(false, false);
    // The box is on and the call asked for off, so there is no match and nothing toggles.
    EXPECT_TRUE(box->IsChecked());
    box->ToggleIfState(true, false);
    EXPECT_FALSE(box->IsChecked());
    box->ToggleIfState(true, false);
    EXPECT_FALSE(box->IsChecked());
}

// Follows the record's values through two stages: first into the fields of the view, then into the
// control, which is asked with GetData. A value that reached only the fields would not be seen on
// screen.
TEST_F(Buttons, TheBevelButtonReadsItsValuesFromTheInsetsAndShowsTheIconFamily) {
    Open();
    auto* bevel = Find<TBevelButton>("bevl");
    ASSERT_NE(bevel, nullptr);
    EXPECT_TRUE(bevel->fSingleChoiceMenu);
    EXPECT_EQ(bevel->fMenuId, 5);
    EXPECT_EQ(bevel->fContentType, kBevelContentIconRef);
    EXPECT_EQ(bevel->fContentId, 777);
    EXPECT_EQ(bevel->fKind, ui::kControlKindBevelButtonNormal);
    EXPECT_TRUE(bevel->fCurvedCorners);
    // The insets were merely the carrier of these values. They are emptied once read, or the
    // numbers would also shift the button's frame.
    EXPECT_EQ(bevel->fInsets, ControlInsets{});
    // Shows that the content id of the record is the one the icon family was asked for.
    EXPECT_EQ(TIconFamilyFromFile::gAskedId, 777);
    ui::ControlButtonContentInfo content;
    // GetData answers with the number of bytes of the value, so this also shows that both sides
    // agree on the size of the structure.
    EXPECT_EQ(bevel->GetData(ui::kControlButtonPart, ui::kControlContentTag, sizeof content, &content),
              static_cast<int32_t>(sizeof content));
    EXPECT_EQ(content.contentType, kBevelContentIconRef);
    ASSERT_NE(content.image, nullptr);
    EXPECT_EQ(content.image->Width(), 16);
    int16_t kind = 0;
    bevel->GetData(ui::kControlButtonPart, ui::kControlBevelButtonKindTag, sizeof kind, &kind);
    // The control has one number for what the view keeps as two fields: the normal kind together
    // with curved corners becomes the rounded kind.
    EXPECT_EQ(kind, ui::kThemeRoundedBevelButton);
    // The values given to the creation (0 from records) are applied after.
    EXPECT_EQ(bevel->Get32BitValue(), 0);
    EXPECT_EQ(bevel->Get32BitMinimum(), 0);
}

// A bevel button whose record names a menu gets that menu of the
// application's resources (the main window's assistants button showed none).
TEST_F(Buttons, ABevelButtonGetsTheApplicationsMenuItsRecordNames) {
    Open();
    auto* bevel = new TBevelButton();
    // 5980 is the id of the menu; it has the seven items counted below.
    bevel->InitBevelButton(window_, VPoint{10, 200}, VPoint{22, 90}, kSizeFixed, kSizeFixed, "Seiten", 5980, 0,
                           0, 1);
    bevel->AttachHIView();
    ui::MenuRef menu = bevel->GetMenuHandle();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(ui::CountMenuItems(menu), 7);
    ui::SynthesizeMenuChoice(bevel->fControl, 1);
    // The value is the number of the chosen item, counted from 1.
    EXPECT_EQ(bevel->GetMenuValue(), 1);
    EXPECT_EQ(EventsOf(bevel, kButtonEvent), 1u);
    bevel->Free();

    auto* without = new TBevelButton();
    // The same call with menu id 0, which stands for no menu: the handle stays null and nothing is
    // looked up in its place.
    without->InitBevelButton(window_, VPoint{40, 200}, VPoint{22, 90}, kSizeFixed, kSizeFixed, "Ohne", 0, 0, 0, 1);
    without->AttachHIView();
    EXPECT_EQ(without->GetMenuHandle(), nullptr);
    without->Free();
}

// The two ways of marking the chosen item are compared on one button. By default the mark and the
// value last only until the menu is opened again; with fSingleChoiceMenu they stay until another
// item is chosen.
TEST_F(Buttons, AMultiValueBevelMenuKeepsNoMark) {
    Open();
    ui::MenuRef menu = ui::NewMenu(5500, "Aktionen");
    for (const char* item : {"Eins", "Zwei", "Drei"})
        ui::AppendMenuItemText(menu, item);
    auto* bevel = new TBevelButton();
    bevel->InitBevelButton(window_, VPoint{10, 200}, VPoint{22, 60}, kSizeFixed, kSizeFixed, "Mehr", 0, 0, 0, 1);
    bevel->AttachHIView();
    // The button was made with menu id 0, so this menu, built by the test, is the one it gets.
    bevel->SetMenuHandle(menu);
    EXPECT_EQ(bevel->GetMenuHandle(), menu);
    ui::SynthesizeMenuChoice(bevel->fControl, 2);
    EXPECT_EQ(bevel->GetMenuValue(), 2);
    EXPECT_TRUE(ui::IsMenuItemChecked(menu, 2));
    EXPECT_EQ(EventsOf(bevel, kButtonEvent), 1u);
    // Opening the menu again clears the mark first.
    ui::SynthesizeMenuChoice(bevel->fControl, 0);
    // The second opening ended with no item chosen, given as 0. The value therefore falls from 2
    // back to 0 along with the mark.
    EXPECT_EQ(bevel->GetMenuValue(), 0);
    EXPECT_FALSE(ui::IsMenuItemChecked(menu, 2));

    bevel->fSingleChoiceMenu = true;
    ui::SynthesizeMenuChoice(bevel->fControl, 3);
    ui::SynthesizeMenuChoice(bevel->fControl, 0);
    // Opened again without a choice, as above, but now item 3 keeps its mark and the value stays
    // 3.
    EXPECT_EQ(bevel->GetMenuValue(), 3);
    EXPECT_TRUE(ui::IsMenuItemChecked(menu, 3));
    // The button goes before the menu, so it does not hold a menu that has been disposed of.
    bevel->Free();
    ui::DisposeMenu(menu);
}

// One control, its state, and the help text expected for the state that is asked for. The control
// may replace that state: "CheckBoxOn" passes 0 and still expects "an", the text for state two.
struct HelpCase {
    const char* name;
    bool radio;
    bool on;
    bool enabled;
    int16_t state; // asked for
    const char* text;
};

// Takes the window from Buttons and the case from the parameter.
class ButtonHelp : public Buttons, public testing::WithParamInterface<HelpCase> {};

TEST_P(ButtonHelp, AnEnabledControlThatIsOnAsksForStateTwo) {
    const HelpCase& c = GetParam();
    Open();
    // Both kinds of control are asked through this common base, so the code after the branch is
    // the same for them.
    TCtlMgr* control = nullptr;
    if (c.radio) {
        auto* radio = new TRadio();
        radio->InitRadio(window_, VPoint{10, 200}, VPoint{18, 100}, kSizeFixed, kSizeFixed, "Hilfe", c.on);
        control = radio;
    } else {
        auto* box = new TCheckBox();
        box->InitCheckBox(window_, VPoint{10, 200}, VPoint{18, 100}, kSizeFixed, kSizeFixed, "Hilfe", c.on);
        control = box;
    }
    // Has to come before the help is asked for, since the answer depends on it. A box that is on
    // but disabled keeps the requested state 1 and gives "gedimmt", not "an".
    control->SetViewEnabled(c.enabled, false);
    std::string text;
    VPoint tip;
    VRect hot;
    // The texts come from entry 1 of the 'hdlg' resource 5500. The result 0 means success; tip and
    // hot are needed for the call but not checked.
    EXPECT_EQ(control->FillHelpContent(ui::FourCC("hdlg"), 5500, 1, c.state, text, tip, hot), 0);
    EXPECT_EQ(text, c.text);
}

// Both kinds of control go through the same three situations: on, off, and on but disabled. The
// function at the end names the tests after the cases, which would otherwise be numbered; such
// names may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(States, ButtonHelp,
                         testing::Values(HelpCase{"CheckBoxOn", false, true, true, 0, "an"},
                                         HelpCase{"CheckBoxOff", false, false, true, 0, "aus"},
                                         HelpCase{"CheckBoxOnButDisabled", false, true, false, 1, "gedimmt"},
                                         HelpCase{"RadioOn", true, true, true, 0, "an"},
                                         HelpCase{"RadioOff", true, false, true, 0, "aus"},
                                         HelpCase{"RadioOnButDisabled", true, true, false, 1, "gedimmt"}),
                         [](const testing::TestParamInfo<HelpCase>& info) { return info.param.name; });

// A class, a height, and the size variant that the class picks for it.
struct SizeCase {
    const char* name;
    // A pointer to the static function rather than the class reference itself, so the table can be
    // built without asking for a class; the test does that when it runs.
    const TClassRef& (*classRef)();
    int32_t height;
    int16_t variant;
};

class ButtonSizes : public Buttons, public testing::WithParamInterface<SizeCase> {};

// No window is opened: GetControlSize works on a new instance that was not initialized, because it
// needs nothing but the class and the height passed in. The instance has no superview to free it,
// so the test does.
TEST_P(ButtonSizes, TheVariantFollowsTheHeight) {
    auto* control = dynamic_cast<TCtlMgr*>(GetParam().classRef().newInstance());
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->GetControlSize(GetParam().height), GetParam().variant);
    control->Free();
}

// The limits differ by class, so they cannot be shared. Height 20 gives 0 for a button but 1 for a
// bevel button, and height 15 gives 3 for a check box but 1 for a radio button. Where variant 1
// ends is pinned from both sides: 17 and 16, 20 and 19, 16 and 15, 15 and 14. The small check box
// ignores the height.
INSTANTIATE_TEST_SUITE_P(
    Heights, ButtonSizes,
    testing::Values(SizeCase{"Button20", &TButton::ClassRef, 20, 0}, SizeCase{"Button19", &TButton::ClassRef, 19, 1},
                    SizeCase{"Button17", &TButton::ClassRef, 17, 1}, SizeCase{"Button16", &TButton::ClassRef, 16, 3},
                    SizeCase{"Bevel24", &TBevelButton::ClassRef, 24, 0},
                    SizeCase{"Bevel20", &TBevelButton::ClassRef, 20, 1},
                    SizeCase{"Bevel19", &TBevelButton::ClassRef, 19, 3},
                    SizeCase{"CheckBox18", &TCheckBox::ClassRef, 18, 0},
                    SizeCase{"CheckBox16", &TCheckBox::ClassRef, 16, 1},
                    SizeCase{"CheckBox15", &TCheckBox::ClassRef, 15, 3},
                    SizeCase{"Radio18", &TRadio::ClassRef, 18, 0}, SizeCase{"Radio15", &TRadio::ClassRef, 15, 1},
                    SizeCase{"Radio14", &TRadio::ClassRef, 14, 3},
                    SizeCase{"SmallCheckBox30", &TSmallCheckBox::ClassRef, 30, 1},
                    SizeCase{"SmallCheckBox10", &TSmallCheckBox::ClassRef, 10, 1}),
    [](const testing::TestParamInfo<SizeCase>& info) { return info.param.name; });

// At height 30 an ordinary check box would have room for the normal size. Asking the control for
// its size and its font shows that the variant chosen by the class gets through to what is drawn.
TEST_F(Buttons, ASmallCheckBoxOfHeight30ShowsSmall) {
    Open();
    auto* box = new TSmallCheckBox();
    box->InitCheckBox(window_, VPoint{10, 200}, VPoint{30, 120}, kSizeFixed, kSizeFixed, "Klein", false);
    int16_t shown = 0;
    box->GetData(0, ui::kControlSizeTag, sizeof shown, &shown);
    EXPECT_EQ(shown, ui::kControlSizeSmall);
    std::string family;
    int16_t points = 0;
    uint8_t face = 0;
    ui::GetControlShownFont(box->fControl, family, points, face);
    EXPECT_EQ(points, ui::kControlFontSizeSmall);
}

// The title as MacRoman bytes and the UTF-16 text that should be shown for it.
struct TitleCase {
    const char* name;
    std::string title;
    std::u16string shown;
};

// ButtonTitle is a plain function, so no window and no fixture are needed.
class ButtonTitles : public testing::TestWithParam<TitleCase> {};

TEST_P(ButtonTitles, TheCommandKeyCharacterBecomesTheCommandSign) {
    // Byte 11 becomes U+2318 wherever it stands, and the other bytes are converted from MacRoman.
    // "K", 8A, "se ", 11, "K" thus gives K, U+00E4, "se ", U+2318, K.
    EXPECT_EQ(ButtonTitle(GetParam().title), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(Titles, ButtonTitles,
                         testing::Values(TitleCase{"Plain", "Sichern", u"Sichern"},
                                         TitleCase{"Glyph", "Sichern \x11S", u"Sichern \u2318S"},
                                         TitleCase{"OnlyGlyphs", "\x11\x11", u"\u2318\u2318"},
                                         TitleCase{"MacRoman", "K\x8A" "se \x11K", u"K\u00E4se \u2318K"},
                                         TitleCase{"Empty", "", u""}),
                         [](const testing::TestParamInfo<TitleCase>& info) { return info.param.name; });

TEST_F(Buttons, TheTextLineClusterDrawsItsTitleOnAnIndentedLine) {
    Open();
    auto* line = Find<TTextLineCluster>("zeil");
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->fIndent, 12);
    // The indent of 12 is kept apart from the insets; a left inset of 12 as well would push the
    // content in.
    EXPECT_EQ(line->fInsets.left, 0);
    EXPECT_EQ(line->fTitle, "Optionen");
    // No system control stands behind this view. It draws title and line itself, which is why the
    // test looks at pixels.
    EXPECT_EQ(line->fControl, nullptr);
    // Draws the view into an image of its own, so the window need not be shown.
    auto* drawer = new TViewContextImageDrawer();
    drawer->InitWithView(line);
    const auto image = drawer->DrawView();
    drawer->Free();
    ASSERT_TRUE(image);
    const QImage& pixels = *static_cast<const QImage*>(image->NativeImage());
    // Something is drawn in the indent and right of the title, little at
    // the far left edge of the title's row above the line.
    auto columnInked = [&](int x) {
        for (int y = 0; y < pixels.height(); ++y)
            if (qAlpha(pixels.pixel(x, y)) > 0 && qGray(pixels.pixel(x, y)) < 230)
                return true;
        return false;
    };
    // Column 5 lies within the indent of 12, left of where the title begins, so the ink found
    // there is not that of the title.
    EXPECT_TRUE(columnInked(5));
    EXPECT_TRUE(columnInked(pixels.width() - 5));
}

// What a person sees: the default button unlike a normal one, the checked
// box and chosen radio unlike unchecked ones, and dimmed controls unlike
// normal ones.
TEST_F(Buttons, AGrabShowsDefaultCheckedChosenAndDimmedControls) {
    Open();
    auto* ok = Find<TButton>("ok  ");
    auto* cancel = Find<TButton>("abbr");
    auto* box = Find<TCheckBox>("fix ");
    auto* transfer = Find<TRadio>("ueb ");
    auto* debit = Find<TRadio>("last");
    ASSERT_TRUE(ok && cancel && box && transfer && debit);
    // The grab is taken of the window as shown, so it has to be visible first, and Qt must have
    // handled the events this causes.
    ui::ShowWindow(window_->fWindow);
    QApplication::processEvents();
    // Lets Qt handle waiting events first, so changes made since the last grab are painted. The
    // pixels belong to the bitmap, which ends with this function, hence the copy. A failed grab
    // gives a null image.
    auto grab = [&] {
        QApplication::processEvents();
        auto bitmap = ui::GrabWindow(window_->fWindow, OnRealScreen());
        return bitmap ? static_cast<QImage*>(bitmap->NativeImage())->copy() : QImage();
    };
    // The part of the grab a view covers (its inset frame in the window).
    auto crop = [&](const QImage& image, TControl* control) {
        const CGRect frame = control->GetInsetFrameRect();
        CGPoint origin = control->fSuperView->ConvertPointToWindow(frame.origin);
        return image.copy(static_cast<int>(origin.x), static_cast<int>(origin.y), static_cast<int>(frame.size.width),
                          static_cast<int>(frame.size.height));
    };
    const QImage before = grab();
    ASSERT_FALSE(before.isNull());
    SaveArtefact(before, "buttons-and-groups.png");
    // Same size, different kinds: their pictures differ.
    const QImage defaultButton = crop(before, ok);
    EXPECT_NE(defaultButton, crop(before, cancel));
    EXPECT_NE(crop(before, transfer), crop(before, debit));

    // Unchecking changes the box's picture; dimming changes a button's.
    const QImage checked = crop(before, box);
    box->SetState(false, true);
    cancel->SetDimmed(true, true);
    const QImage after = grab();
    SaveArtefact(after, "buttons-and-groups-dimmed.png");
    // Both comparisons are between two grabs of the same view at the same place, so a difference
    // comes from the changed state and not from another title or size.
    EXPECT_NE(crop(after, box), checked);
    EXPECT_NE(crop(after, cancel), crop(before, cancel));
}

} // namespace

}  // namespace UButtons_test
