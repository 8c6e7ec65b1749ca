// The small controls: chasing arrows that step at most once per interval,
// a dialog whose buttons are pressed by typing (with real key events), the
// disclosure triangle turned over by its click event, and the popup whose
// last item asks for a free value.
#include <QApplication>
#include <Qt>
#include <cstdint>
#include <deque>
#include <optional>
#include <functional>
#include <string>
#include <vector>

#include "ToolkitViewTestSupport.h"
#include "UAnimatedIconView.h"
#include "UButtonTypingDialog.h"
#include "UButtons.h"
#include "UDisclosureIcon.h"
#include "UOtherItemPopUp.h"
#include "UViewResources.h"
#include "UWindow.h"
#include "cg/Context.h"
#include "ui/Menus.h"
#include "ui/Views.h"

namespace {

// Drives four small controls through direct calls and synthesized keys and checks the state they
// end in. The plain tests build a view in code, place it in the window from HostWindow and call
// its methods. TypingButtons instead takes its dialog from an opened window and sends keys through
// Qt. The class setup runs once per suite, before any view is made.
class SmallControls : public ToolkitViewTest {
protected:
    // This static hides the base class's function of the same name, so the base setup has to be
    // called explicitly, and first. TypingButtons inherits it and runs it again for its own suite.
    static void SetUpTestSuite() {
        ToolkitViewTest::SetUpTestSuite();
        InitUAnimatedIconView();
        InitUButtonTypingDialog();
        InitUDisclosureIcon();
        InitUOtherItemPopUp();
    }
    // An empty window of the fixtures to hold views made in code.
    TWindow* HostWindow() { return OpenWindow(5641); }
};

// The interval is 10 ticks and is measured modulo 2^32. From 0xFFFFFFF0, a call at 0xFFFFFFF5 is 5
// ticks later and does nothing, while one at 0 is 16 ticks later and steps, giving 2 frames.
TEST_F(SmallControls, ChasingArrowsStepAtMostOncePerInterval) {
    const struct {
        const char* what;
        uint32_t start;
        std::vector<uint32_t> steps; // tick counts at which Step is called
        int32_t frames;
    } cases[] = {
        {"the first step is due at once", 1000, {1000}, 1},
        {"twice within the interval", 1000, {1000, 1005}, 1},
        {"once more after the interval", 1000, {1000, 1005, 1010}, 2},
        {"every call an interval apart", 1000, {1000, 1010, 1020, 1030}, 4},
        {"made just after the counter wrapped", 3, {3, 12, 13}, 2},
        {"across the wrap", 0xFFFFFFF0u, {0xFFFFFFF0u, 0xFFFFFFF5u, 0}, 2},
    };
    TWindow* window = HostWindow();
    for (const auto& c : cases) {
        // The clock is set before the view is made, because the first step must be due at once
        // even at tick 3, when fewer ticks than one interval have been counted since zero.
        now_ = c.start;
        auto* arrows = new TAnimatedIconView();
        arrows->InitAnimatedIconView(window, VPoint{10, 10}, VPoint{16, 16}, kSizeFixed, kSizeFixed, 10);
        for (uint32_t tick : c.steps) {
            now_ = tick;
            arrows->Step();
        }
        EXPECT_EQ(arrows->fFrameIndex, c.frames) << c.what;
        arrows->Free();
    }
}

TEST_F(SmallControls, TheDisclosureTriangleTurnsOverOnItsOwnClickEvent) {
    TWindow* window = HostWindow();
    auto* triangle = new TDisclosureIcon();
    triangle->InitDisclosureIcon(window, VPoint{10, 10}, VPoint{30, 40}, kSizeFixed, kSizeFixed);
    EXPECT_FALSE(triangle->fOpen);
    EXPECT_EQ(triangle->fEventNumber, kDisclosureEvent);
    // The triangle toggles only when both the source and the event number match; the next two
    // calls each get one of them wrong and must leave it open.
    triangle->DoEvent(triangle, kDisclosureEvent);
    EXPECT_TRUE(triangle->fOpen);
    triangle->DoEvent(window, kDisclosureEvent);
    EXPECT_TRUE(triangle->fOpen) << "another view's event 7";
    triangle->DoEvent(triangle, 3);
    EXPECT_TRUE(triangle->fOpen);
    triangle->DoEvent(triangle, kDisclosureEvent);
    EXPECT_FALSE(triangle->fOpen);

    // CenterTriangle changes the rectangle in place, moving its origin by half the space left over
    // in each direction.
    CGRect rect{{0, 0}, {40, 30}};
    triangle->CenterTriangle(rect);
    EXPECT_FLOAT_EQ(rect.origin.x, (40 - gDisclosureTriangleWidth) / 2.0f);
    EXPECT_FLOAT_EQ(rect.origin.y, (30 - gDisclosureTriangleHeight) / 2.0f);

    const auto drawn = [&](bool open) {
        cg::Bitmap bitmap(40, 30);
        static_cast<QImage*>(bitmap.NativeImage())->fill(Qt::white);
        {
            // The inner block ends the context before the bitmap's image is read, so that drawing
            // is finished by then.
            cg::Context context(bitmap);
            triangle->fOpen = open;
            triangle->Draw(&context, nullptr);
        }
        return *static_cast<QImage*>(bitmap.NativeImage());
    };
    QImage blank(drawn(false).size(), QImage::Format_ARGB32);
    blank.fill(Qt::white);
    EXPECT_NE(drawn(false), drawn(true));
    // QImage treats images of different formats as unequal whatever their pixels, so without the
    // conversion this check could pass on an empty drawing.
    EXPECT_NE(drawn(false).convertToFormat(QImage::Format_ARGB32), blank);
}

// A dialog read from its resource, its keys typed into its window.
class TypingButtons : public SmallControls {
protected:
    // The dialog must be the target before any key is sent. A failed ASSERT here also keeps the
    // test body from running with a null dialog_.
    void SetUp() override {
        SmallControls::SetUp();
        ASSERT_NE(OpenWindow(5660), nullptr);
        dialog_ = dynamic_cast<TButtonTypingDialog*>(window_->FindSubView(ui::FourCC("DLOG")));
        ASSERT_NE(dialog_, nullptr);
        window_->Open();
        window_->SetTargetView(dialog_, true);
        QApplication::processEvents();
    }
    // The identifier of the button the key pressed; "    " for none.
    uint32_t Type(int qtKey, const std::u16string& text) {
        // Both fields are reset for each key, or a key that presses nothing would report the
        // previous key's button.
        dialog_->fDismissed = false;
        dialog_->fDismisser = kNoIdentifier;
        ui::SynthesizeKey(window_->fWindow, qtKey, 0, text);
        QApplication::processEvents();
        return dialog_->fDismissed ? dialog_->fDismisser : kNoIdentifier;
    }

    TButtonTypingDialog* dialog_ = nullptr;
};

// Plain letters match in either case, but an accented one only exactly. A disabled match and no
// match look the same here; the next test tells them apart by the command returned.
TEST_F(TypingButtons, AKeyPressesTheButtonWhoseTitleBeginsWithIt) {
    const struct {
        const char* what;
        int key;
        std::u16string text;
        uint32_t pressed;
    } cases[] = {
        {"a lower-case letter, capital title", Qt::Key_L, u"l", ui::FourCC("loes")},
        {"the capital itself", Qt::Key_L, u"L", ui::FourCC("loes")},
        {"the default button comes first", Qt::Key_S, u"s", ui::FourCC("OK  ")},
        {"then the cancel button", Qt::Key_A, u"a", ui::FourCC("CNCL")},
        {"an accented capital matches exactly", Qt::Key_Adiaeresis, u"\u00C4", ui::FourCC("aend")},
        {"its lower case does not", Qt::Key_Adiaeresis, u"\u00E4", kNoIdentifier},
        {"a disabled match takes the key", Qt::Key_D, u"d", kNoIdentifier},
        {"no title begins so", Qt::Key_X, u"x", kNoIdentifier},
        {"Return presses the default button", Qt::Key_Return, u"\r", ui::FourCC("OK  ")},
        {"Escape presses the cancel button", Qt::Key_Escape, u"\x1B", ui::FourCC("CNCL")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Type(c.key, c.text), c.pressed) << c.what;
    EXPECT_TRUE(dialog_->fTyped.empty());
}

TEST_F(TypingButtons, UnmatchedKeysAreLeftToOthersMatchedOnesAreHandled) {
    EventInfo event;
    // A null result means the key was not taken, while gNoChangesCommand means it was handled,
    // even if no button was pressed.
    EXPECT_EQ(dialog_->DoKeyCommand('x', 7, event), nullptr);
    EXPECT_EQ(dialog_->DoKeyCommand('d', 2, event), gNoChangesCommand) << "the disabled button takes it";
    EXPECT_FALSE(dialog_->fDismissed);
    EXPECT_EQ(dialog_->DoKeyCommand(static_cast<int16_t>(0x80), 0, event), gNoChangesCommand); // Mac Roman Ä
    EXPECT_EQ(dialog_->fDismisser, ui::FourCC("aend"));
}

// A popup of sizes whose last item asks for a value; the answers are given
// one by one, an empty optional a cancel.
class TScriptedOtherPopUp : public TOtherItemPopUp {
public:
    std::deque<std::optional<std::string>> answers;
    bool AskCustomValue(std::string& text) override {
        // An empty queue and a queued nullopt both cancel and leave text untouched. The nullopt is
        // removed so the next request gets the next answer; an empty string counts as an answer.
        if (answers.empty() || !answers.front()) {
            if (!answers.empty())
                answers.pop_front();
            return false;
        }
        text = *answers.front();
        answers.pop_front();
        return true;
    }
};

TEST_F(SmallControls, TheLastItemAsksForAFreeValue) {
    TWindow* window = HostWindow();
    auto* popup = new TScriptedOtherPopUp();
    popup->InitPopup(window, VPoint{10, 10}, VPoint{20, 200}, kSizeFixed, kSizeFixed, -1, 1, 0);
    popup->AttachHIView();
    ui::MenuRef menu = ui::NewMenu(5670, "Größe");
    for (const char* item : {"9", "10", "12", "Andere …"})
        ui::AppendMenuItemText(menu, item);
    popup->SetPopupMenu(menu, 5670, 3, false);
    const auto items = [&] {
        std::vector<std::string> texts;
        for (int16_t i = 1; i <= popup->CountItems(); ++i)
            texts.push_back(ui::GetMenuItemText(popup->fMenu, i));
        return texts;
    };
    using Items = std::vector<std::string>;
    const Items plain = {"9", "10", "12", "Andere …"};
    // The separator "-" is a line in the menu, without text of its own.
    const std::string kLine;

    // Each step starts from the menu the previous one left, and choose counts from 1 in that menu.
    // A custom value adds two items at the top, moving the asking item from 4 to 6; choosing 5
    // there picks "12", which is item 3 once the two are gone.
    const struct {
        const char* what;
        int16_t choose;
        std::optional<std::string> answer;
        int16_t current;
        Items shown;
    } steps[] = {
        {"an existing value selects its item", 4, "10", 2, plain},
        {"a new value shows above a separator", 4, "11", 1, {"11", kLine, "9", "10", "12", "Andere …"}},
        {"the same new value again keeps it", 6, "11", 1, {"11", kLine, "9", "10", "12", "Andere …"}},
        {"another new value replaces it", 6, "", 1, {" ", kLine, "9", "10", "12", "Andere …"}},
        {"a normal choice takes it away", 5, std::nullopt, 3, plain},
        {"a cancelled request stays on the item", 4, std::nullopt, 3, plain},
        {"a new value once more", 4, "7", 1, {"7", kLine, "9", "10", "12", "Andere …"}},
        {"then an existing one removes it", 6, "9", 1, plain},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        popup->answers.clear();
        // The count is read before the choice, which may change it. An answer is queued only when
        // the asking item is chosen, so the nullopt of a normal choice is never used, while in the
        // cancelled step it is.
        if (s.choose == popup->CountItems())
            popup->answers.push_back(s.answer);
        popup->SetCurrentItem(s.choose, false);
        EXPECT_EQ(popup->GetCurrentItem(), s.current);
        EXPECT_EQ(items(), s.shown);
        EXPECT_EQ(popup->HasCustomItem(), s.shown.size() > plain.size());
    }
}

// The lookup is by string and relies on the Init calls made in SetUpTestSuite.
TEST_F(SmallControls, ViewResourcesNameTheControls) {
    for (const char* name : {"TAnimatedIconView", "TButtonTypingDialog", "TDisclosureIcon", "TOtherItemPopUp"})
        EXPECT_NE(FindClassByName(name), nullptr) << name;
}

} // namespace
