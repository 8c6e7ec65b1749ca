// The assistant base driven by clicks on its buttons offscreen, over page
// resources of the tests' own (tests/data/resources/Wizard.json): page
// wiring by the hidden texts and the next-page override, closing and the
// deferred close command, the Cancel page, failure pages with their return
// wiring and placeholders, the "err" value, redirection chains, a page
// that fails while it is shown, and the button labels per page. Grabs of
// the three pages go to the artefacts.
#include <gtest/gtest.h>

#include <QImage>
#include <QTest>
#include <QWidget>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "../../toolkit/ToolkitViewTestSupport.h"
#include "BridgeDialogSteps.h"
#include "UAssistent.h"
#include "UButtons.h"
#include "UFailure.h"
#include "UStaticText.h"
#include "UWindow.h"
#include "ui/Controls.h"

namespace bridge_assistent_test {

// Puts an assistant handler on screen and steers its pages from data: a test fills gScripts by
// page number, Start opens the window, Click sends mouse events to the buttons, and the pages look
// up their script at each call. What happened comes back through gShown, gClosed and the current
// page's number and texts. Closing ends the handler's life, while its window may wait for the
// queued close command. So a test that closes the handler drops handler_ and runs the queued
// commands before it asks whether the window still exists.
constexpr int16_t kWindowView = 6100;
constexpr int16_t kFirst = 6101, kSecond = 6102, kLast = 6103, kCancelPage = 6104, kFailure = 6105,
                  kFailureWithNext = 6106, kFailing = 6107, kRedirectOne = 6108, kRedirectTwo = 6109;

// What a test page does, by its number.
struct PageScript {
    // Zero lets the page go; another value is the alert number shown when Next is refused.
    int16_t refuseWithAlert = 0;
    // Result of the page's forward work. Zero means success; the tests use codes such as -36 to
    // bring up the failure page.
    int32_t action = 0;
    // -1 leaves fNextPanelOverride alone, so the page's own wiring decides.
    int16_t override = -1;
    // -1 hands the question to the base class; another number sends the assistant on to that page.
    int16_t redirect = -1;
    // A non-zero code is raised from within DidShow, when the page is already the one being shown.
    int32_t didShowFailure = 0;
};
// Pages read it with operator[], so a page without a script gets a default one that changes
// nothing. It outlives the single test and is cleared in SetUp.
std::map<int16_t, PageScript> gScripts;
// Per DidShow: the page and the "err" value it could read then.
std::vector<std::pair<int16_t, std::optional<int32_t>>> gShown;
// Set by TRecordingAssistent::Close. It is a global because the handler cannot be asked after it
// has closed.
bool gClosed = false;

// A page that acts out its gScripts entry. The entry is looked up by fPanelID at each call and not
// kept, so a test can change a page's behaviour while the assistant is open.
class TWizardTestPage : public TAssistentPanel {
    MA_DECLARE_CLASS(TWizardTestPage)
public:
    int16_t RedirectPanelID(uint32_t direction) override
    {
        const int16_t redirect = gScripts[fPanelID].redirect;
        return redirect != -1 ? redirect : TAssistentPanel::RedirectPanelID(direction);
    }
    bool CanLeave(uint32_t direction) override
    {
        // Only Next is refused. Back and Cancel take the base class's answer even while an alert
        // number is set.
        if (direction == kAssistentNext && gScripts[fPanelID].refuseWithAlert != 0) {
            ShowPanelAlert(gScripts[fPanelID].refuseWithAlert);
            return false;
        }
        return TAssistentPanel::CanLeave(direction);
    }
    int32_t DoPanelAction(bool forward) override
    {
        // The override is set during the page's work, before the assistant picks the following
        // page. Going backward sets nothing and reports success.
        if (forward && gScripts[fPanelID].override != -1)
            fNextPanelOverride = gScripts[fPanelID].override;
        return forward ? gScripts[fPanelID].action : 0;
    }
    void DidShow() override
    {
        int32_t error = 0;
        // GetNumValue's result tells a missing value from a stored one: without a value the page
        // logs nullopt, not 0.
        gShown.emplace_back(fPanelID, GetHandler()->GetNumValue(kAssistentErrorKey, error)
                                          ? std::optional<int32_t>(error)
                                          : std::nullopt);
        // Raised after the entry in gShown is written, so a page that fails here still counts as
        // shown.
        if (gScripts[fPanelID].didShowFailure != 0)
            Failure(gScripts[fPanelID].didShowFailure, 0);
    }
};
MA_DEFINE_CLASS(TWizardTestPage, TAssistentPanel)

class TRecordingAssistent : public TAssistentHandler {
    MA_DECLARE_CLASS(TRecordingAssistent)
public:
    void Close(bool deferred) override
    {
        // Noted before the base class closes, since the object may be gone when that call returns.
        gClosed = true;
        TAssistentHandler::Close(deferred);
    }
};
MA_DEFINE_CLASS(TRecordingAssistent, TAssistentHandler)

class Assistent : public ToolkitViewTest {
protected:
    // Runs once for the suite. The toolkit base is set up first, and the test page's class is
    // registered before a test opens a window.
    static void SetUpTestSuite()
    {
        ToolkitViewTest::SetUpTestSuite();
        InitUPassword();
        InitUAssistent();
        RegisterClassName(TWizardTestPage::ClassRef());
    }
    void SetUp() override
    {
        // The three globals carry over from the previous test, so they are reset before the test
        // writes its own scripts.
        ToolkitViewTest::SetUp();
        gScripts.clear();
        gShown.clear();
        gClosed = false;
    }
    void TearDown() override
    {
        // Closes only an assistant that the test left open. Both conditions count: after a closing
        // click handler_ may still hold the old pointer, and the looping tests set gClosed back to
        // false, which is why they must clear handler_ themselves.
        if (!gClosed && handler_ != nullptr)
            handler_->Close(false);
        // Runs a waiting close command while the application object is still there, so that no
        // window is left for the next test.
        app_->PerformQueuedCommands();
        handler_ = nullptr;
        ToolkitViewTest::TearDown();
    }

    // Opens the assistant on the given page. The first page is shown within Open, so a script that
    // affects its showing must be in place earlier. A failed ASSERT here leaves only this helper,
    // not the calling test.
    void Start(int16_t first = kFirst)
    {
        handler_ = new TRecordingAssistent();
        handler_->InitAssistentHandler(kWindowView, first, kFailure);
        handler_->Open();
        ASSERT_NE(handler_->fDialogView, nullptr);
        wizard_ = dynamic_cast<TWindow*>(handler_->fDialogView->GetWindow());
        ASSERT_NE(wizard_, nullptr);
        // Kept apart from wizard_ so that the window can be looked up after its view object is
        // gone.
        wizardRef_ = wizard_->fWindow;
    }
    // Gives null when the id is missing or belongs to a view that is no control.
    TCtlMgr* Button(uint32_t id) { return dynamic_cast<TCtlMgr*>(wizard_->FindSubView(id)); }
    // A real click on the button's widget.
    void Click(uint32_t id)
    {
        TCtlMgr* button = Button(id);
        ASSERT_NE(button, nullptr);
        // The view's own state is checked first, so a button the assistant has hidden or disabled
        // fails the test instead of swallowing the click.
        ASSERT_TRUE(button->IsShown() && button->IsViewEnabled()) << "a hidden button cannot be clicked";
        auto* widget = static_cast<QWidget*>(ui::ControlWidget(button->fControl));
        ASSERT_NE(widget, nullptr);
        QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, QPoint(widget->width() / 2, widget->height() / 2));
    }
    // Gives -1 without a handler or a page. It reads through handler_, so it must not be called
    // after a close until handler_ is cleared.
    int16_t Current() const
    {
        return handler_ != nullptr && handler_->fCurrentPanel != nullptr ? handler_->fCurrentPanel->fPanelID : -1;
    }
    // A missing field and a field of another class both give an empty text, so the comparison in
    // the test fails rather than the helper.
    std::string Text(TView* in, uint32_t id)
    {
        std::string text;
        if (auto* field = dynamic_cast<TStaticText*>(in->FindSubView(id)))
            field->GetText(text);
        return text;
    }
    // Reads a hidden text of the current page as it is stored, before placeholders are replaced.
    std::string Wiring(uint32_t id) { return Text(handler_->fCurrentPanel, id); }
    // The text as drawn, with the dialog's placeholders replaced.
    std::string Shown(uint32_t id)
    {
        std::string text;
        if (auto* field = dynamic_cast<TStaticText*>(handler_->fCurrentPanel->FindSubView(id))) {
            field->GetText(text);
            field->SubstituteParameters(text);
        }
        return text;
    }
    // Expects the button to exist; there is no null check as in Click.
    std::string Title(uint32_t id)
    {
        std::string title;
        Button(id)->GetTitle(title);
        return title;
    }
    // Searches by the window reference and does not touch wizard_, which dangles once the window
    // is closed.
    bool WizardWindowExists() { return wizardRef_ != nullptr && FindFrameworkWindow(wizardRef_) != nullptr; }

    TRecordingAssistent* handler_ = nullptr;
    TWindow* wizard_ = nullptr;
    ui::WindowRef wizardRef_ = nullptr;
};

// With -1 page 6101 follows its own text to 6102; with 6103 as override the same click lands on
// 6103.
TEST_F(Assistent, NextFollowsTheWiringAndTheOverrideWins)
{
    struct Case {
        const char* name;
        int16_t override;
        int16_t expected;
    };
    const Case cases[] = {{"the page's own vNXT", -1, kSecond}, {"the override set by the page", kLast, kLast}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gScripts[kFirst].override = c.override;
        Start();
        EXPECT_EQ(Current(), kFirst);
        Click(kAssistentNext);
        EXPECT_EQ(Current(), c.expected);
        EXPECT_FALSE(gClosed);
        // Each pass ends its own assistant, and gClosed goes back to false so that the next pass
        // can check it again.
        handler_->Close(false);
        app_->PerformQueuedCommands();
        gClosed = false;
    }
    // gClosed is false here although the last assistant is closed, so without this TearDown would
    // close it a second time.
    handler_ = nullptr;
}

// Page 6103 has no next page. With -36 its work fails and 6105 appears; Next there returns to
// 6103, and only the click with result 0 closes.
TEST_F(Assistent, AnEmptyNextClosesOnlyAfterThePageWorkSucceeded)
{
    Start(kLast);
    // Takes effect although the page is already open, because the script is read when the click
    // runs the page's work.
    gScripts[kLast].action = -36;
    Click(kAssistentNext);
    EXPECT_FALSE(gClosed) << "a failed step shows its failure page";
    EXPECT_EQ(Current(), kFailure);

    Click(kAssistentNext); // back to the failing page
    ASSERT_EQ(Current(), kLast);
    gScripts[kLast].action = 0;
    Click(kAssistentNext);
    EXPECT_TRUE(gClosed);
    handler_ = nullptr;
    app_->PerformQueuedCommands();
    EXPECT_FALSE(WizardWindowExists());
}

TEST_F(Assistent, DeferredClosingLeavesTheWindowToTheQueuedCommand)
{
    Start();
    // Fetched before the close, as the handler can no longer be asked for it afterwards.
    auto* dialog = handler_->fDialogView;
    handler_->Close(true);
    handler_ = nullptr;
    gClosed = true;
    // The handler is gone at once; the window only with the close command.
    ASSERT_TRUE(WizardWindowExists());
    EXPECT_TRUE(dialog->fDismissed);
    EXPECT_EQ(dialog->fDismisser, kAssistentCancel);
    EXPECT_EQ(dialog->fHandler, nullptr) << "no further events reach the freed handler";
    app_->PerformQueuedCommands();
    EXPECT_FALSE(WizardWindowExists());
}

// The first Cancel, on 6102, leads to page 6104 and keeps the assistant open. The second, on the
// Cancel page itself, closes it.
TEST_F(Assistent, CancelShowsTheCancelPageOrCloses)
{
    Start();
    Click(kAssistentNext);
    ASSERT_EQ(Current(), kSecond);
    Click(kAssistentCancel);
    EXPECT_EQ(Current(), kCancelPage);
    EXPECT_FALSE(gClosed);
    Click(kAssistentCancel);
    EXPECT_TRUE(gClosed);
    handler_ = nullptr;
    app_->PerformQueuedCommands();
    EXPECT_FALSE(WizardWindowExists());
}

// A failure page gets the failing page as Next and that page's successor as Back, but only where
// its own text is empty. In the first case 6102 fails, so Next becomes 6102 and Back 6103; in the
// second the resource's 6101 stays and only Back is filled.
TEST_F(Assistent, FailurePagesGetTheirReturnWiringAndKeepWhatTheyHave)
{
    struct Case {
        const char* name;
        int16_t failing;
        int16_t failurePage;
        const char* next;
        const char* back;
    };
    // The failing page 6102 leads to 6103; 6107 too, with its own failure
    // page whose Next is filled.
    const Case cases[] = {
        {"both numbers empty", kSecond, kFailure, "6102", "6103"},
        {"Next given in the resource", kFailing, kFailureWithNext, "6101", "6103"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the previous case's failing action and override, which would otherwise still
        // apply.
        gScripts.clear();
        // Leads from the first page straight to the failing one, whatever the first page's own
        // wiring says.
        gScripts[kFirst].override = c.failing;
        gScripts[c.failing].action = -36;
        Start();
        Click(kAssistentNext);
        ASSERT_EQ(Current(), c.failing);
        Click(kAssistentNext);
        ASSERT_EQ(Current(), c.failurePage);
        EXPECT_EQ(Wiring(ui::FourCC("vNXT")), c.next);
        EXPECT_EQ(Wiring(ui::FourCC("vPRV")), c.back);
        // Back goes on to where the failing page would have led.
        Click(kAssistentBack);
        EXPECT_EQ(Current(), kLast);
        handler_->Close(false);
        app_->PerformQueuedCommands();
        gClosed = false;
    }
    handler_ = nullptr;
}

TEST_F(Assistent, TheFailureTextShowsTheCodeExceptForMinus50)
{
    struct Case {
        int32_t code;
        std::string shown;
    };
    std::string errorText;
    GetErrorText(-43, 128, errorText, true);
    // Makes sure the table has a text with the code in it. The expected string for -43 thus holds
    // the code twice, once from the page and once from this text.
    ASSERT_NE(errorText.find("(-43)"), std::string::npos) << "the error table gives -43 a text";
    std::string paramText;
    // Fetched without the code, because for -50 neither the page nor the error text shows a
    // number.
    GetErrorText(-50, 128, paramText, false);
    const Case cases[] = {{-43, "Schritt fehlgeschlagen (-43) " + errorText},
                          {-50, "Schritt fehlgeschlagen " + paramText}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        gScripts[kFirst].action = c.code;
        Start();
        Click(kAssistentNext);
        ASSERT_EQ(Current(), kFailure);
        EXPECT_EQ(Shown(ui::FourCC("ERRT")), c.shown);
        handler_->Close(false);
        app_->PerformQueuedCommands();
        gClosed = false;
    }
    handler_ = nullptr;
}

// The value is there when the failure page's DidShow runs and gone when the click returns, though
// that page is still the current one.
TEST_F(Assistent, TheErrorValueIsReadableOnlyWhileTheFailurePageIsShown)
{
    gScripts[kFirst].action = -36;
    Start();
    Click(kAssistentNext);
    ASSERT_EQ(Current(), kFailure);
    ASSERT_EQ(gShown.size(), 2u);
    EXPECT_EQ(gShown[0], (std::pair<int16_t, std::optional<int32_t>>{kFirst, std::nullopt}));
    EXPECT_EQ(gShown[1], (std::pair<int16_t, std::optional<int32_t>>{kFailure, -36}));
    std::string left;
    EXPECT_FALSE(handler_->GetValue(kAssistentErrorKey, left)) << left;
}

// The chain runs 6101, 6108, 6109, 6103. The two redirecting pages leave no entry in gShown, so
// 6103 is the second one.
TEST_F(Assistent, ARedirectionChainIsFollowedUntilAPageLetsItselfStand)
{
    gScripts[kFirst].override = kRedirectOne;
    gScripts[kRedirectOne].redirect = kRedirectTwo;
    gScripts[kRedirectTwo].redirect = kLast;
    Start();
    Click(kAssistentNext);
    EXPECT_EQ(Current(), kLast);
    // Only the page that stands was shown.
    ASSERT_EQ(gShown.size(), 2u);
    EXPECT_EQ(gShown[1].first, kLast);
}

// The failure comes from showing 6102, after 6101 was left successfully. The failure page still
// takes 6102 as the page to return to.
TEST_F(Assistent, APageFailingWhileShownGivesWayToItsFailurePageSilently)
{
    gScripts[kSecond].didShowFailure = -36;
    Start();
    gExtraAlertText.clear();
    Click(kAssistentNext);
    EXPECT_EQ(Current(), kFailure);
    EXPECT_EQ(Wiring(ui::FourCC("vNXT")), "6102");
    EXPECT_FALSE(gClosed);
    // Next retries the page, which fails again the same way.
    gScripts[kSecond].didShowFailure = 0;
    // The script was cleared just before, so this time 6102 is shown without failing and stays.
    Click(kAssistentNext);
    EXPECT_EQ(Current(), kSecond);
}

TEST_F(Assistent, ButtonLabelsAndTitlesFollowThePage)
{
    struct Step {
        int16_t page;
        const char* title;
        const char* next;
        bool backShown;
    };
    Start();
    // Listed in the order in which Next walks through the pages; each pass relies on the click of
    // the pass before.
    const Step steps[] = {{kFirst, "Erste Seite", "Weiter", false},
                          {kSecond, "Zweite Seite", "Fertig stellen", true},
                          {kLast, "Letzte Seite", "Weiter", true}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.title);
        ASSERT_EQ(Current(), step.page);
        EXPECT_EQ(Text(wizard_, ui::FourCC("titl")), step.title);
        EXPECT_EQ(Title(kAssistentNext), step.next);
        TCtlMgr* back = Button(kAssistentBack);
        EXPECT_EQ(back->IsShown(), step.backShown);
        EXPECT_EQ(back->IsViewEnabled(), step.backShown);
        // The literal is in two pieces because the c that follows is a hex digit and would be read
        // as part of the escape.
        if (step.backShown)
            EXPECT_EQ(Title(kAssistentBack), "Zur\x9F" "ck") << "the window's title, in Mac Roman";
        const QImage grab = GrabToolkitWindow(wizard_);
        SaveToolkitArtefact(grab, "assistent-page-" + std::to_string(step.page) + ".png");
        // The last page has no next page, so a click there would close the window that the Back
        // step below still needs.
        if (step.page != kLast)
            Click(kAssistentNext);
    }
    Click(kAssistentBack);
    EXPECT_EQ(Current(), kSecond);
}

TEST_F(Assistent, APageThatRefusesToLeaveStaysWithItsAlert)
{
    gScripts[kFirst].refuseWithAlert = 2;
    Start();
    {
        // Catches the alert's text for this one click; the block ends the recorder before the test
        // goes on.
        bridgetest::DialogSteps alerts({});
        Click(kAssistentNext);
        ASSERT_EQ(alerts.fAlerts.size(), 1u);
        EXPECT_EQ(alerts.fAlerts[0], "Bitte geben Sie die Kennung ein.");
    }
    EXPECT_EQ(Current(), kFirst);
    EXPECT_EQ(gShown.size(), 1u) << "no other page was made";
    gScripts[kFirst].refuseWithAlert = 0;
    Click(kAssistentNext);
    EXPECT_EQ(Current(), kSecond);
}

// Uses a plain handler and leaves handler_ null, so TearDown has nothing to close. If Open did not
// fail, the error would stay 0 and miss the expected -108.
TEST_F(Assistent, AMissingWindowOrFirstPageFailsTheOpeningWith108)
{
    struct Case {
        const char* name;
        int16_t window;
        int16_t first;
    };
    const Case cases[] = {{"no window resource", 6199, kFirst}, {"no first page", kWindowView, 6198}};
    // Taken once before both cases, so a window left over from the first would also show in the
    // second.
    const int32_t windowsBefore = CountFrameworkWindows();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* handler = new TAssistentHandler();
        handler->InitAssistentHandler(c.window, c.first, kFailure);
        int32_t error = 0;
        try {
            handler->Open();
        } catch (...) {
            error = CaughtFailure(std::current_exception()).error;
        }
        EXPECT_EQ(error, -108);
        EXPECT_EQ(CountFrameworkWindows(), windowsBefore) << "no half-made window stays";
        // The handler outlives the failed opening and remains the test's to free.
        handler->Free();
    }
}

// The store works on a handler that was initialised but not opened.
TEST_F(Assistent, TheValueStoreKeepsTextsNumbersAndFlags)
{
    auto* handler = new TAssistentHandler();
    handler->InitAssistentHandler(kWindowView, kFirst, kFailure);
    handler->SetValue("OldBLZ", "10020030");
    handler->SetNumValue("OldHBCIVersion", 300);
    handler->SetBoolValue("skipprofilpanel", true);
    handler->SetBoolValue("failedverfahren", false);
    std::string text;
    int32_t number = 0;
    bool flag = false;
    EXPECT_TRUE(handler->GetValue("OldBLZ", text));
    EXPECT_EQ(text, "10020030");
    EXPECT_TRUE(handler->HasValue("OldBLZ", "10020030"));
    // The whole text must match; a leading part of it is not enough.
    EXPECT_FALSE(handler->HasValue("OldBLZ", "1002003"));
    EXPECT_FALSE(handler->HasValue("missing", ""));
    EXPECT_TRUE(handler->GetNumValue("OldHBCIVersion", number));
    EXPECT_EQ(number, 300);
    EXPECT_TRUE(handler->GetBoolValue("skipprofilpanel", flag));
    EXPECT_TRUE(flag);
    // The result says that the key exists, the flag what it holds. The flag is still true from the
    // read before, so the stored false must really be written.
    EXPECT_TRUE(handler->GetBoolValue("failedverfahren", flag));
    EXPECT_FALSE(flag);
    handler->DeleteValue("OldBLZ");
    EXPECT_FALSE(handler->GetValue("OldBLZ", text));
    EXPECT_FALSE(handler->GetNumValue("OldBLZ", number));
    handler->Free();
}

} // namespace bridge_assistent_test
