/*
 * Checks how a URL is found in a text around a selection and how it is then launched. The first
 * part calls FindURLInText on plain strings. The rest runs on the Links fixture, whose hook takes
 * the place of the system's launcher: it records the URLs handed over in launched_ and answers
 * with the results a test has set. Failures come back as exceptions, and their texts are read from
 * the alert parameters. The hook has to be installed before the module starts and stays until the
 * module has been stopped.
 */
#include <cstring>
#include <string>
#include <vector>

#include "ToolkitViewTestSupport.h"
#include "UInternetConfig.h"
#include "resources/ResourceManager.h"
#include "ui/Alerts.h"
#include "ui/FileDialogs.h"

namespace {

// ------------------------------------------------------------ finding URLs

struct URLCase {
    const char* what;
    std::string text;
    int32_t start, end;          // the selection given
    int32_t result;              // 0 or -673
    int32_t foundStart, foundEnd; // the range reported
    std::string url;             // what is launched
};

TEST(LinksInText, AreFoundAroundTheSelection) {
    const std::string sentence = "Siehe https://example.org/a?b=1#c, dann weiter.";
    const std::vector<URLCase> cases = {
        {"caret inside a URL in a sentence", sentence, 12, 12, 0, 6, 33, "https://example.org/a?b=1#c"},
        {"a word of the URL selected", sentence, 14, 21, 0, 6, 33, "https://example.org/a?b=1#c"},
        {"the whole URL selected", sentence, 6, 33, 0, 6, 33, "https://example.org/a?b=1#c"},
        {"trailing full stop", "Mehr auf http://bank.example/info.", 12, 12, 0, 9, 33, "http://bank.example/info"},
        {"trailing question and exclamation marks", "Kennen Sie http://a.example/x?!", 15, 15, 0, 11, 29,
         "http://a.example/x"},
        {"a bracket closing the sentence", "(siehe https://a.example/b)", 10, 10, 0, 7, 26, "https://a.example/b"},
        {"a bracket that belongs to the URL", "https://a.example/Ort_(Bonn).", 3, 3, 0, 0, 28,
         "https://a.example/Ort_(Bonn)"},
        {"quoted in angle brackets", "Link: <https://a.example/q>", 12, 12, 0, 7, 26, "https://a.example/q"},
        {"a www. name gets the hint", "Besuchen Sie www.example.de, danke", 20, 20, 0, 13, 27,
         "http://www.example.de"},
        {"a mail address", "Schreiben Sie an info@bank.example.", 20, 20, 0, 17, 34, "mailto:info@bank.example"},
        {"a mailto URL", "mailto:info@bank.example", 2, 2, 0, 0, 24, "mailto:info@bank.example"},
        {"a plain word", "Guten Tag, Herr Muster", 3, 3, -673, 3, 3, ""},
        {"a word before a colon", "Betreff: Rechnung", 2, 2, -673, 2, 2, ""},
        {"a scheme without its slashes", "Zeit:12", 1, 1, -673, 1, 1, ""},
        {"a selection across words", "siehe http://a.example/b jetzt", 2, 14, -673, 2, 14, ""},
        {"an empty text", "", 0, 0, -673, 0, 0, ""},
        {"a selection beyond the text", "http://a.example/b", 40, 50, 0, 0, 18, "http://a.example/b"},
    };
    for (const URLCase& c : cases) {
        SCOPED_TRACE(c.what);
        int32_t start = c.start, end = c.end;
        std::string url;
        EXPECT_EQ(FindURLInText(c.text, start, end, "", url), c.result);
        EXPECT_EQ(start, c.foundStart);
        EXPECT_EQ(end, c.foundEnd);
        EXPECT_EQ(url, c.url);
    }
    int32_t start = 15, end = 15;
    std::string url;
    ASSERT_EQ(FindURLInText("Besuchen Sie www.example.de", start, end, "https://", url), 0);
    EXPECT_EQ(url, "https://www.example.de");
}

// ------------------------------------------------------------ the launcher and its errors

class Links : public ToolkitViewTest {
protected:
    void SetUp() override {
        ToolkitViewTest::SetUp();
        launched_.clear();
        launcherFound_ = 0;
        launchResult_ = 0;
        // An empty URL is the question whether there is a launcher; it is answered with
        // launcherFound_ and not recorded. A real one is recorded even when launchResult_ then
        // reports a failure.
        ui::SetURLLauncherHook([this](const std::string& url) {
            if (url.empty())
                return launcherFound_;
            launched_.push_back(url);
            return launchResult_;
        });
        InitUInternetConfig(ui::FourCC("ZVDB"));
        RegisterClassName(TURLButton::ClassRef());
        // Clears the alert parameters, so no test reads a text left by an earlier one.
        ui::ParamText("", "", "", "");
    }
    void TearDown() override {
        StopInternetConfig();
        // The hook captures this fixture and must not outlive it.
        ui::SetURLLauncherHook(nullptr);
        ToolkitViewTest::TearDown();
    }
    // ASSERT macros need a function returning void, so a missing window is only expected against
    // here and the callers check for null.
    TWindow* OpenLinksWindow() {
        TWindow* window = OpenWindow(30105);
        EXPECT_NE(window, nullptr);
        if (window)
            window->Open();
        return window;
    }
    // The failure a call raises: its code, with its message number kept.
    template <class F>
    int32_t Raised(F&& call) {
        // Cleared first, so that it stays 0 when nothing is thrown.
        message_ = 0;
        try {
            call();
        } catch (...) {
            const TMAException failure = CaughtFailure(std::current_exception());
            message_ = failure.message;
            return failure.error;
        }
        return 0;
    }

    std::vector<std::string> launched_;
    int32_t launcherFound_ = 0;
    int32_t launchResult_ = 0;
    int32_t message_ = 0;
};

TEST_F(Links, WithoutALauncherEveryAttemptSaysWhy) {
    launcherFound_ = ui::kNoURLLauncher;
    // SetUp started the module with a launcher present, so it is started again to ask for the new
    // answer.
    StartInternetConfig(ui::FourCC("ZVDB"));
    ASSERT_FALSE(InternetConfigRunning());
    EXPECT_EQ(Raised([] { OpenURL("https://example.org/hilfe", 0); }), -666);
    EXPECT_EQ(message_, kInternetErrorMessage);
    EXPECT_EQ(ui::GetParamText(0), res::GetIndString(kInternetErrorList, 10));
    EXPECT_FALSE(ui::GetParamText(0).empty());
    EXPECT_EQ(ui::GetParamText(1), "");
    EXPECT_EQ(ui::GetParamText(2), "");
    EXPECT_EQ(ui::GetParamText(3), "https://example.org/hilfe");

    mm::Handle text = mm::NewHandleFromBytes("see www.example.de", 18);
    int32_t start = 6, end = 6;
    EXPECT_EQ(Raised([&] { LaunchURLInText(text, start, end, 1); }), -666);
    // A launch from a text reports the whole text, not a URL taken from it.
    EXPECT_EQ(ui::GetParamText(3), "see www.example.de");
    mm::DisposeHandle(text);
    EXPECT_TRUE(launched_.empty());
}

TEST_F(Links, ResultsPickTheirErrorText) {
    ASSERT_TRUE(InternetConfigRunning());
    struct Case {
        int32_t result;
        int16_t item;
    };
    // Three results have a text of their own; the others share item 11, including -665 right next
    // to -666 and a positive 1.
    for (const Case c : {Case{-675, 1}, Case{-673, 3}, Case{-666, 10}, Case{-700, 11}, Case{-665, 11}, Case{1, 11}}) {
        SCOPED_TRACE(c.result);
        launchResult_ = c.result;
        EXPECT_EQ(Raised([] { OpenURL("https://example.org/x", 0); }), c.result);
        EXPECT_EQ(message_, kInternetErrorMessage);
        std::string expected = res::GetIndString(kInternetErrorList, c.item);
        ASSERT_FALSE(expected.empty());
        // Item 11 holds ^0 where the number goes, so for -700 the text shown contains "-700".
        if (c.item == 11) {
            ASSERT_NE(expected.find("^0"), std::string::npos);
            expected.replace(expected.find("^0"), 2, std::to_string(c.result));
        }
        EXPECT_EQ(ui::GetParamText(0), expected);
        EXPECT_EQ(ui::GetParamText(3), "https://example.org/x");
    }
    launchResult_ = 0;
    EXPECT_EQ(Raised([] { ReportICError(0); }), 0);
}

TEST_F(Links, OpenURLHandsOverTheWholeTextAsUTF8) {
    // Mac Roman 0x9A is "ö".
    EXPECT_EQ(Raised([] { OpenURL("https://example.org/sch\x9Ane", 0); }), 0);
    EXPECT_EQ(Raised([] { OpenURL("www.example.org", 1); }), 0);
    EXPECT_EQ(Raised([] { OpenURL("mailto:a@b.example", 1); }), 0);
    EXPECT_EQ(launched_,
              (std::vector<std::string>{"https://example.org/sch\xC3\xB6ne", "http://www.example.org",
                                        "mailto:a@b.example"}));
    // LastURL keeps 255 of these 300 characters, even though the launch fails.
    const std::string longText(300, 'x');
    launchResult_ = -700;
    EXPECT_EQ(Raised([&] { OpenURL(longText, 0); }), -700);
    EXPECT_EQ(LastURL().size(), 255u);
}

TEST_F(Links, TheTextIsReadLockedAndItsLockStateReturns) {
    // Restoring the lock state differs from simply unlocking only when the handle was locked
    // before, hence both starts.
    for (const bool lockedBefore : {false, true}) {
        SCOPED_TRACE(lockedBefore);
        const std::string body = "Antwort an kontakt@bank.example bitte";
        mm::Handle text = mm::NewHandleFromBytes(body.data(), static_cast<int32_t>(body.size()));
        if (lockedBefore)
            mm::HLock(text);
        // Position 14 lies in the address, which runs from 11 for 20 characters.
        int32_t start = 14, end = 14;
        EXPECT_EQ(Raised([&] { LaunchURLInText(text, start, end, 1); }), 0);
        EXPECT_EQ(start, 11);
        EXPECT_EQ(end, 31);
        EXPECT_EQ((mm::HGetState(text) & mm::kHandleLocked) != 0, lockedBefore);
        mm::DisposeHandle(text);
    }
    EXPECT_EQ(launched_, (std::vector<std::string>{"mailto:kontakt@bank.example", "mailto:kontakt@bank.example"}));
}

TEST_F(Links, TheLinkViewsOpenTheirURLs) {
    TWindow* window = nullptr;
    ASSERT_NO_FATAL_FAILURE(window = OpenLinksWindow());
    ASSERT_NE(window, nullptr);
    auto* link = dynamic_cast<TStaticURLText*>(window->FindSubView(ui::FourCC("LINK")));
    auto* button = dynamic_cast<TURLButton*>(window->FindSubView(ui::FourCC("BUTN")));
    ASSERT_NE(link, nullptr);
    ASSERT_NE(button, nullptr);

    VRect extent;
    link->GetExtent(extent);
    const VPoint inside{extent.left + 4, extent.top + 4};
    const VPoint outside{extent.right + 20, extent.bottom + 20};
    // Part 0 starts the click and opens nothing; part 2 ends it and opens the URL only when the
    // point is still inside the text.
    link->TrackControlPart(0, inside);
    link->TrackControlPart(2, outside); // a click that left the text opens nothing
    EXPECT_TRUE(launched_.empty());
    link->TrackControlPart(0, inside);
    EXPECT_EQ(Raised([&] { link->TrackControlPart(2, inside); }), 0);
    EXPECT_EQ(Raised([&] { button->DoEvent(button, kButtonEvent); }), 0);
    EXPECT_EQ(launched_, (std::vector<std::string>{"https://example.org/hilfe", "https://example.org/neu"}));
}

TEST_F(Links, ADoubleClickInTheMailTextLaunchesTheURLUnderIt) {
    TWindow* window = nullptr;
    ASSERT_NO_FATAL_FAILURE(window = OpenLinksWindow());
    ASSERT_NE(window, nullptr);
    auto* mail = dynamic_cast<TEMailEditText*>(window->FindSubView(ui::FourCC("MAIL")));
    ASSERT_NE(mail, nullptr);
    const std::string body = "Ihre Rechnung: https://rechnung.example/r/42. Gruss";
    mail->SetText(body, false);
    // The field has to be the target before its fFieldEditor is read below.
    ASSERT_TRUE(mail->BecomeTarget());
    auto* editor = dynamic_cast<TEMailTTEView*>(mail->fFieldEditor);
    ASSERT_NE(editor, nullptr);

    EventInfo single;
    single.what = 1;
    single.clickCount = 1;
    EventInfo twice = single;
    twice.clickCount = 2;

    // The double click's word: "rechnung" inside the URL.
    editor->SetSelection(23, 31);
    // The points passed are empty: the word is taken from the selection set above.
    EXPECT_EQ(Raised([&] { editor->DoMouseCommand(VPoint{}, single, VPoint{}); }), 0);
    EXPECT_TRUE(launched_.empty());
    EXPECT_EQ(Raised([&] { editor->DoMouseCommand(VPoint{}, twice, VPoint{}); }), 0);
    EXPECT_EQ(launched_, (std::vector<std::string>{"https://rechnung.example/r/42"}));
    // The selection grows from the word to the whole URL: 15 plus 29 characters is 44, with the
    // full stop left out.
    EXPECT_EQ(editor->GetSelectionStart(), 15);
    EXPECT_EQ(editor->GetSelectionEnd(), 44);

    // A word without a URL shows the launcher's error and keeps the selection.
    editor->SetSelection(5, 13);
    // Offsets 5 to 13 are the word Rechnung before the colon, which is not taken for a URL scheme.
    EXPECT_EQ(Raised([&] { editor->DoMouseCommand(VPoint{}, twice, VPoint{}); }), kICNoURLErr);
    EXPECT_EQ(ui::GetParamText(0), res::GetIndString(kInternetErrorList, 3));
    EXPECT_EQ(ui::GetParamText(3), body);
    EXPECT_EQ(editor->GetSelectionStart(), 5);
    EXPECT_EQ(editor->GetSelectionEnd(), 13);
    EXPECT_EQ(launched_.size(), 1u);
}

} // namespace
