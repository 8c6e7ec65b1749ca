// The kernel's TAN requests answered offscreen as a user would: the TAN typed
// into the dialog, wrong entries refused with their alerts, a TAN length of
// 0 accepted without reading the field, a cancel, and no trace of the TAN
// left in the field, its editor or its undo history; the layout for empty
// optional rows, for challenges of 255, 256 and 551 characters, a
// structured one, one cut to 32,767 bytes and a picture (drawn by
// qrencode); the window kept open for card-reader polling and its cancel
// button; the order information; the TAN with the generator's counter, the
// TAN-list index and the picture challenge sized to its picture.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <unistd.h>
#include <string>
#include <vector>

#include "../../toolkit/ToolkitViewTestSupport.h"
#include "ProgramOutput.h"
#include "UButtons.h"
#include "UEditText.h"
#include "UDialogTEView.h"
#include "UHBCITANKernel.h"
#include "UQuickTimeImageView.h"
#include "UCGImageView.h"
#include "UTEView.h"
#include "cg/Images.h"
#include "BridgeDialogSteps.h"
#include "BridgeDialogTest.h"
#include "BridgeViewEnvironment.h"
#include "UHBCICallbackTexts.h"
#include "UHBCIOutputHandler.h"
#include "UHBCIServices.h"
#include "UFailure.h"
#include "UHBCITANDialogs.h"
#include "UStaticText.h"
#include "UWindow.h"
#include "UZentavoPreferences.h"
#include "ui/Views.h"

namespace bridge_tan_dialogs_test {

// A length-prefixed string: byte 0 holds the count and the text follows, so "kennung" becomes 7
// and then its seven letters. The conversion hands out a pointer into the object itself, so a
// Pascal has to outlive the record that stores that pointer.
struct Pascal {
    explicit Pascal(std::string_view text)
    {
        // The count has to fit one byte, so longer text is cut at 255. The copy uses the clamped
        // count and therefore stays within bytes 1 to 255; an empty text copies nothing and leaves
        // a count of 0.
        bytes[0] = static_cast<uint8_t>(std::min<size_t>(text.size(), 255));
        std::memcpy(bytes + 1, text.data(), bytes[0]);
    }
    operator const uint8_t*() const { return bytes; }
    uint8_t bytes[256] = {};
};

// Gives each test its own output handler, created after the base fixture is up and freed before it
// goes down, together with the strings that Request's records point into.
class TANDialog : public bridgetest::BridgeDialogTest {
protected:
    void SetUp() override
    {
        BridgeDialogTest::SetUp();
        fHandler = static_cast<THBCIOutputHandler*>(NewObjectOfClass(&THBCIOutputHandler::ClassRef()));
        fHandler->InitHBCIOutputHandler();
    }
    void TearDown() override
    {
        // An empty source replaces whatever the test installed. Those sources capture the test's
        // locals by reference, so one left behind would refer to variables that no longer exist.
        SetTANKernelSourceForTesting({});
        fHandler->Free();
        BridgeDialogTest::TearDown();
    }
    // Builds the record the tests start from; a test for another kind of request overwrites `kind`
    // and the parts it needs. The text pointers and `data1` point into the fixture's members, so
    // fChallenge has to get its final value before this call, not after it.
    HBCICallbackRecord Request(int32_t maxTANLength, bool numeric)
    {
        HBCICallbackRecord record{};
        record.kind = kHBCICallbackGetTAN;
        record.countryCode = 280;
        record.bankCode = fBank;
        record.userID = fUser;
        record.tan.text1 = fVerfahren;
        record.tan.text2 = fEmpty;
        record.tan.text3 = fEmpty;
        record.tan.text4 = fEmpty;
        record.tan.text5 = fEmpty;
        record.tan.text6 = fEmpty;
        record.tan.int1 = maxTANLength;
        // With 1 the dialog asks for a TAN; the polling test sets this to 0 to have the challenge
        // shown without a question. `byte2` turns on the digits check that refuses "12a4".
        record.tan.byte1 = 1;
        record.tan.byte2 = numeric ? 1 : 0;
        // The challenge travels as bare bytes with a length of its own, not as a Pascal string, so
        // it can be longer than 255 bytes.
        record.tan.data1 = reinterpret_cast<const uint8_t*>(fChallenge.data());
        record.tan.data1Length = static_cast<int32_t>(fChallenge.size());
        return record;
    }

    THBCIOutputHandler* fHandler = nullptr;
    Pascal fBank{"12030000"};
    Pascal fUser{"kennung"};
    Pascal fVerfahren{"chipTAN manuell"};
    Pascal fEmpty{""};
    Pascal fLabel{"Aufforderung"};
    std::string fChallenge = "Bitte geben Sie die TAN ein.";
};

// The array reference admits exactly four characters and the terminator, so an id of the wrong
// length does not compile. A missing item, or one that is not a static text, gives an empty string
// just as an empty item does.
std::string ItemTextOf(TWindow& window, const char (&id)[5])
{
    std::string text;
    if (auto* field = dynamic_cast<TStaticText*>(window.FindSubView(ui::FourCC(id))))
        field->GetText(text);
    return text;
}

// Makes a step that fills in the TAN and presses `button`. Text and button are captured by value
// because the step runs later, inside the handler's dialog, when the arguments of this call may be
// gone.
bridgetest::DialogSteps::Step Type(const std::string& tan, uint32_t button = ui::FourCC("OK  "))
{
    return [tan, button](TWindow& window, TDialogView& dialog) {
        // Without a TAN field nothing is typed, but the dialog is still dismissed, so the
        // handler's call can come to an end.
        if (auto* field = dynamic_cast<TStaticText*>(window.FindSubView(ui::FourCC("TAN "))))
            field->SetText(tan, false);
        dialog.Dismiss(button);
    };
}

// Each typed entry is one round of the dialog. In the numeric case "12a4" brings the alert and a
// second round, where "1234" is accepted: result 0, TAN "1234", two steps done and one alert.
TEST_F(TANDialog, TheTypedTANIsCheckedAndReturned)
{
    struct Case {
        const char* name;
        int32_t maxTANLength;
        bool numeric;
        std::vector<std::string> typed;
        uint32_t lastButton;
        std::vector<std::string> alerts;
        int32_t result;
        std::string tan;
    };
    // With a length of 0 even "abc" passes in numeric mode, and the returned TAN is empty because
    // the field is not read. The cancel case types "123" first, to show that a cancelled entry
    // does not reach the record.
    const Case cases[] = {
        {"numeric", 6, true, {"12a4", "1234"}, ui::FourCC("OK  "), {"Die TAN darf nur aus Ziffern bestehen."}, 0,
         "1234"},
        {"empty", 6, false, {"", "x1"}, ui::FourCC("OK  "), {"Bitte geben Sie die TAN ein."}, 0, "x1"},
        {"no TAN read", 0, true, {"abc"}, ui::FourCC("OK  "), {}, 0, ""},
        {"cancel", 6, false, {"123"}, ui::FourCC("CNCL"), {}, -128, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HBCICallbackRecord record = Request(c.maxTANLength, c.numeric);
        std::vector<bridgetest::DialogSteps::Step> steps;
        // Only the last entry gets the case's own button; the ones before it press OK so that they
        // are checked and refused. With two entries, index 0 presses OK and index 1 presses
        // lastButton.
        for (size_t i = 0; i < c.typed.size(); ++i)
            steps.push_back(Type(c.typed[i], i + 1 == c.typed.size() ? c.lastButton : ui::FourCC("OK  ")));
        bridgetest::DialogSteps answer(steps);
        EXPECT_EQ(fHandler->GetTAN(record), c.result);
        // As many steps done as entries typed means that the dialog neither accepted an entry too
        // early nor closed before the last one.
        EXPECT_EQ(answer.Done(), c.typed.size());
        EXPECT_EQ(answer.fAlerts, c.alerts);
        EXPECT_EQ(InlineText(record.tan.tan), c.tan);
    }
}

// Looks at the laid-out dialog without running it: RunTANDialog builds the dialog from the fields
// and returns it, and the caller has to free its window.
TEST_F(TANDialog, EmptyRowsGiveTheirRoomAndTheChallengeFindsItsField)
{
    struct Case {
        const char* name;
        std::string challenge;
        bool structured;
        bool inBlock; // "CHLL" rather than "CHL2"
        bool labelMoved;
    };
    // The lengths lie on both sides of the first limit: 255 characters still fit the plain block,
    // 256 go to the scrolling frame, and 551 also move that frame down. The structured challenge
    // has just 12 characters but goes to the frame too, so its format decides and not its length.
    const Case cases[] = {
        {"255", std::string(255, 'a'), false, true, false},
        {"256", std::string(256, 'a'), false, false, false},
        {"551", std::string(551, 'a'), false, false, true},
        {"structured", "<b>12345</b>", true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TANDialogFields fields;
        fields.bankCode = "12030000";
        fields.userID = "kennung";
        fields.verfahren = "chipTAN";
        fields.maxTANLength = 6;
        fields.challenge = reinterpret_cast<const uint8_t*>(c.challenge.data());
        fields.challengeLength = static_cast<int32_t>(c.challenge.size());
        fields.structured = c.structured;
        TDialogView* dialog = nullptr;
        // Reports the failure's error number with the case name, which an exception leaving the
        // test body would not show.
        try {
            dialog = fHandler->RunTANDialog(fields);
        } catch (const TMAException& failure) {
            FAIL() << "failure " << failure.error;
        }
        ASSERT_NE(dialog, nullptr);
        TView* viw1 = dialog->FindSubView(ui::FourCC("viw1"));
        ASSERT_NE(viw1, nullptr);
        // The three optional rows lie 22 apart from their reference: all
        // three empty move the challenge up by 66.
        EXPECT_EQ(viw1->fLocation.v, 146 - 66);
        for (const uint32_t id : {ui::FourCC("MBEZ"), ui::FourCC("TANL"), ui::FourCC("TANZ"), ui::FourCC("sMBZ"),
                                  ui::FourCC("sTNL"), ui::FourCC("sTNZ")})
            EXPECT_FALSE(dialog->FindSubView(id)->GetShownFlag()) << id;
        // Exactly one of the two places for the challenge may be visible. If both were shown the
        // text would appear twice, and if neither was, the user would have nothing to answer.
        EXPECT_EQ(dialog->FindSubView(ui::FourCC("CHLL"))->GetShownFlag(), c.inBlock);
        EXPECT_EQ(dialog->FindSubView(ui::FourCC("CHLF"))->GetShownFlag(), !c.inBlock);
        TView* frame = dialog->FindSubView(ui::FourCC("CHLF"));
        EXPECT_EQ(frame->fLocation.v > 0, c.labelMoved);
        // Each case frees its window, so the next one starts from a fresh layout and not from rows
        // already moved up.
        dialog->GetWindow()->Free();
    }
}

// A QR code drawn by qrencode, `scale` pixels a module; empty without it.
std::string QRCodePNG(int scale)
{
    // The shell returns a nonzero status when it does not find the program. The empty result lets
    // the picture tests skip themselves instead of failing.
    if (std::system("command -v qrencode >/dev/null") != 0)
        return {};
    return OutputOf("qrencode -s " + std::to_string(scale) + " -o - 'Zentavo TAN 123456'");
}

// Measures the picture by decoding it, since the side of a QR code depends on how much text it
// holds and on its margin. Data that cannot be decoded gives a size of 0 by 0, which the callers
// catch by asserting a width above 0.
cg::Size PictureSize(const std::string& png)
{
    auto source = cg::ImageSource::FromData(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(png.data()), png.size()), "image/png");
    if (!source || !source->ImageAt(0))
        return {};
    return {static_cast<float>(source->ImageAt(0)->Width()), static_cast<float>(source->ImageAt(0)->Height())};
}

// Calls RunTANDialog and PoseTANDialog separately instead of GetTAN, so that the window is still
// there after the answer and the field can be searched for what it kept.
TEST_F(TANDialog, NoTraceOfTheTANStaysInTheFieldItsEditorOrItsUndo)
{
    TANDialogFields fields;
    fields.maxTANLength = 6;
    fields.challenge = reinterpret_cast<const uint8_t*>(fChallenge.data());
    fields.challengeLength = static_cast<int32_t>(fChallenge.size());
    TDialogView* dialog = fHandler->RunTANDialog(fields);
    auto* window = dynamic_cast<TWindow*>(dialog->GetWindow());
    ASSERT_NE(window, nullptr);
    window->Open();
    auto* field = dynamic_cast<TEditText*>(dialog->FindSubView(ui::FourCC("TAN ")));
    ASSERT_NE(field, nullptr);
    // Records that there was something to undo while the dialog ran. Without this the later check
    // that undo is impossible would also pass for an editor that had no history at all.
    bool couldUndo = false;
    bridgetest::DialogSteps steps({[&](TWindow&, TDialogView& shown) {
        field->BecomeTarget();
        TDialogTEView* editor = field->GetFieldEditor();
        ASSERT_NE(editor, nullptr);
        // The TAN goes in through the editor and not through the field's SetText, because the undo
        // history belongs to the editor.
        editor->InsertText(u"987654", ui::TextRange{-1, 0}, 255);
        couldUndo = editor->CanUndo();
        shown.Dismiss(ui::FourCC("OK  "));
    }});
    HBCICallbackInlineText tan{};
    EXPECT_EQ(fHandler->PoseTANDialog(6, true, dialog, tan), 0);
    // The answer has to be taken out before the field is wiped: the caller's buffer holds "987654"
    // while the field reads empty.
    EXPECT_EQ(InlineText(tan), "987654");
    EXPECT_TRUE(couldUndo);
    std::string left;
    field->GetText(left);
    EXPECT_EQ(left, "");
    // Looks at the field's stored text directly, besides what GetText reports. Having no string
    // there is as good as having an empty one.
    EXPECT_TRUE(!field->fText || field->fText->empty());
    // The field may have no editor any more once the dialog is answered; if it still has one, both
    // its text and its history have to be empty.
    if (TDialogTEView* editor = field->GetFieldEditor()) {
        EXPECT_EQ(editor->GetTextString(), "");
        EXPECT_FALSE(editor->CanUndo());
    }
    window->Free();
}

// The challenge is one byte over the limit, so exactly one byte is lost. It consists of plain
// letters, so bytes and shown characters have the same count. It is set before Request, which
// takes the pointer and the length.
TEST_F(TANDialog, AChallengeBeyondTheLimitIsCutTo32767Bytes)
{
    fChallenge = std::string(32768, 'a');
    HBCICallbackRecord record = Request(6, false);
    // Starts at -1, so a missing text view is told apart from an empty one.
    int32_t shownLength = -1;
    bridgetest::DialogSteps steps({[&](TWindow& window, TDialogView& dialog) {
        if (auto* text = dynamic_cast<TTEView*>(window.FindSubView(ui::FourCC("CHL2"))))
            shownLength = text->GetTextLength();
        dialog.Dismiss(ui::FourCC("CNCL"));
    }});
    EXPECT_EQ(fHandler->GetTAN(record), -128);
    EXPECT_EQ(shownLength, 32767);
    // The length after cutting is written back to the record even though the user cancelled.
    EXPECT_EQ(record.tan.int2, 32767);
}

// Hands over a text and a picture at once and expects both places for the text to be hidden. The
// window grows by the picture's right edge plus a margin of 20.
TEST_F(TANDialog, APictureWinsOverTheTextAndWidensTheWindow)
{
    // A QR code has at least 21 modules a side, so 20 pixels a module make it at least 420 wide
    // before its margin, enough with the view's own offset to pass the 520 asserted below.
    const std::string png = QRCodePNG(20);
    if (png.empty())
        GTEST_SKIP() << "qrencode missing (scripts/install-deps installs it)";
    const cg::Size size = PictureSize(png);
    ASSERT_GT(size.width, 0);
    TANDialogFields fields;
    fields.maxTANLength = 6;
    fields.challenge = reinterpret_cast<const uint8_t*>(fChallenge.data());
    fields.challengeLength = static_cast<int32_t>(fChallenge.size());
    fields.picturePresent = true;
    fields.picture = reinterpret_cast<const uint8_t*>(png.data());
    fields.pictureLength = static_cast<int32_t>(png.size());
    TDialogView* dialog = fHandler->RunTANDialog(fields);
    TView* window = dialog->GetWindow();
    TView* picture = dialog->FindSubView(ui::FourCC("pCHL"));
    ASSERT_NE(picture, nullptr);
    EXPECT_TRUE(picture->GetShownFlag());
    EXPECT_FALSE(dialog->FindSubView(ui::FourCC("CHLL"))->GetShownFlag());
    EXPECT_FALSE(dialog->FindSubView(ui::FourCC("CHLF"))->GetShownFlag());
    EXPECT_EQ(picture->fSize.h, static_cast<int32_t>(size.width));
    // VPoint takes the vertical coordinate first, so this is the picture's top right corner,
    // converted to window coordinates to be comparable with the window's width. A right edge at
    // 600 would ask for a window 620 wide.
    const int32_t right = picture->VPointToWindow(VPoint{0, picture->fSize.h}).h;
    ASSERT_GT(right, 520);
    EXPECT_EQ(window->fSize.h, right + 20);
    window->Free();
}

// Two calls of GetTAN frame the polling: mode 1 opens the window and returns while it stays open,
// and mode 2 closes it. The button is pressed between the two.
TEST_F(TANDialog, TheWindowStaysOpenWhileTheReaderPollsAndItsButtonCancelsThePolling)
{
    struct Call {
        int32_t version;
        std::string bank, user;
        void* owner;
    };
    std::vector<Call> calls;
    int32_t answer = 0;
    TANKernelSource source;
    // Captures `calls` and `answer` by reference, so the test can read what arrived and change the
    // answer later without installing a new source.
    source.cancelPolling = [&](int32_t version, const std::string& bank, const std::string& user, void* owner) {
        calls.push_back({version, bank, user, owner});
        return answer;
    };
    SetTANKernelSourceForTesting(source);
    fHandler->CreateProtokollHandler();
    HBCICallbackRecord record = Request(0, false);
    record.tan.byte1 = 0; // the challenge is only shown
    // With mode 1 the dialog comes back in `pointer`, and the mode 2 call finds it there. The same
    // record therefore has to serve for both calls.
    record.tan.mode = 1;
    ASSERT_EQ(fHandler->GetTAN(record), 0);
    auto* dialog = static_cast<TDialogView*>(record.tan.pointer);
    ASSERT_NE(dialog, nullptr);
    TView* window = dialog->GetWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->IsShown());
    TView* close = dialog->FindSubView(ui::FourCC("CLOS"));
    ASSERT_NE(close, nullptr);
    // GetTAN has already returned and no step is waiting, so the press is delivered to the dialog
    // as an event.
    dialog->DoEvent(close, kButtonEvent);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].version, 300);
    EXPECT_EQ(calls[0].bank, "12030000");
    EXPECT_EQ(calls[0].user, "kennung");
    EXPECT_EQ(calls[0].owner, dialog);
    // Cancelling the polling does not dismiss the dialog; the window stays until the handler is
    // called with mode 2.
    EXPECT_FALSE(dialog->fDismissed);
    // A refused cancel is the handler's failure.
    answer = -32502;
    // The same press that went through with 0 now throws, because the source answers with an
    // error. The dialog has to survive this, as the mode 2 call still needs it.
    EXPECT_THROW(dialog->DoEvent(close, kButtonEvent), TMAException);
    record.tan.mode = 2;
    EXPECT_EQ(fHandler->GetTAN(record), 0);
    // From here on `dialog` is a dangling pointer; the cleared field keeps the record's holder
    // from using it.
    EXPECT_EQ(record.tan.pointer, nullptr);
}

TEST_F(TANDialog, TheOrderInformationShowsAndHidesAndIsRemembered)
{
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("tan-prefs-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    // Set before the preferences are initialised, so that they work in the temporary folder. The
    // process id in its name keeps test runs at the same time apart.
    setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    auto* preferences = new TZentavoPreferences();
    preferences->InitZentavoPreferences();
    gZentavoPreferences = preferences;
    preferences->SetBoolean(true, kPrefShowOrderInfoOnOpen);
    // Just an address to recognise: the dialog passes the order through to the source without
    // looking inside, and the source checks that the same pointer arrives.
    int order = 0;
    TANKernelSource source;
    source.orderText = [&](void* asked, std::string& text) {
        EXPECT_EQ(asked, &order);
        // The literal is split after each escape because the "be" that follows consists of
        // hexadecimal digits, which the compiler would otherwise read as part of the escape.
        text = "\x86" "berweisung an Muster \x9F"
               "ber 1,00 EUR"; // Mac Roman, as the kernel gives it
        return 0;
    };
    SetTANKernelSourceForTesting(source);
    TANDialogFields fields;
    fields.maxTANLength = 6;
    fields.order = &order;
    fields.challenge = reinterpret_cast<const uint8_t*>(fChallenge.data());
    fields.challengeLength = static_cast<int32_t>(fChallenge.size());
    // The dialog is first built with the information closed, to get a height to compare with. The
    // preference is read while the dialog is built, so it has to be set before each RunTANDialog.
    preferences->SetBoolean(false, kPrefShowOrderInfoOnOpen);
    TDialogView* closed = fHandler->RunTANDialog(fields);
    const int32_t closedHeight = closed->GetWindow()->fSize.v;
    closed->GetWindow()->Free();
    preferences->SetBoolean(true, kPrefShowOrderInfoOnOpen);
    auto* dialog = dynamic_cast<TGet2SchrittTANDialogView*>(fHandler->RunTANDialog(fields));
    ASSERT_NE(dialog, nullptr);
    TView* window = dialog->GetWindow();
    EXPECT_TRUE(dialog->FindSubView(ui::FourCC("INFA"))->GetShownFlag());
    EXPECT_FALSE(dialog->FindSubView(ui::FourCC("INFE"))->GetShownFlag());
    auto* info = dynamic_cast<TTEView*>(dialog->FindSubView(ui::FourCC("tINF")));
    ASSERT_NE(info, nullptr);
    // Comparing with a UTF-16 string shows that the Mac Roman text was converted: 35 units are
    // expected, whereas the same text in UTF-8 would count 37 because each umlaut takes two bytes.
    EXPECT_EQ(info->GetTextLength(), static_cast<int32_t>(std::u16string(u"Überweisung an Muster über 1,00 EUR").size()));
    EXPECT_GT(dialog->fInfoHeight, 0);
    EXPECT_EQ(window->fSize.v, closedHeight + dialog->fInfoHeight);
    // INFA is the button visible while the information is open. Pressing it has to give back
    // exactly the added height and store the closed state.
    dialog->DoEvent(dialog->FindSubView(ui::FourCC("INFA")), kButtonEvent);
    EXPECT_FALSE(dialog->FindSubView(ui::FourCC("INFA"))->GetShownFlag());
    EXPECT_EQ(window->fSize.v, closedHeight);
    // The default passed here is true, so false can come only from a stored value.
    EXPECT_FALSE(preferences->GetBoolean(kPrefShowOrderInfoOnOpen, true));
    window->Free();
    // The global is cleared before the object is freed, so nothing can reach the preferences
    // through it afterwards.
    gZentavoPreferences = nullptr;
    preferences->Free();
    unsetenv("XDG_CONFIG_HOME");
    std::filesystem::remove_all(folder);
}

// A counter of 0 in the record means that the user types TAN and counter; another value came from
// the reader and locks both fields. The card number is typed in both cases and may not be empty.
TEST_F(TANDialog, TheTANWithTheGeneratorsCounter)
{
    struct Case {
        const char* name;
        int32_t atc;
        std::vector<std::string> cards; // typed card number per OK
        std::vector<std::string> alerts;
        std::string tan;
        int32_t atcBack;
    };
    const Case cases[] = {
        {"typed", 0, {"", "4711"}, {"Bitte geben Sie die Kartennummer ein."}, "2468", 57},
        {"from the reader", 815, {"4711"}, {}, "123456", 815},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HBCICallbackRecord record = Request(6, true);
        record.kind = kHBCICallbackGetTANWithATC;
        record.tan.atc = c.atc;
        record.tan.returnText2 = 1;
        bool manualShown = false, readerShown = false, tanEditable = true, atcEditable = true;
        std::vector<bridgetest::DialogSteps::Step> steps;
        for (const std::string& card : c.cards)
            steps.push_back([&, card](TWindow& window, TDialogView& dialog) {
                manualShown = window.FindSubView(ui::FourCC("MANU"))->GetShownFlag();
                readerShown = window.FindSubView(ui::FourCC("USB_"))->GetShownFlag();
                tanEditable = window.FindSubView(ui::FourCC("TAN "))->IsViewEnabled();
                atcEditable = window.FindSubView(ui::FourCC("ATC "))->IsViewEnabled();
                // Types TAN and counter just where the fields are open for it. The counter goes in
                // as the number 57 and comes back in the record's `atc`, while a counter of 815
                // has to return unchanged.
                if (c.atc == 0) {
                    dynamic_cast<TStaticText*>(window.FindSubView(ui::FourCC("TAN ")))->SetText("2468", false);
                    dynamic_cast<TNumberText*>(window.FindSubView(ui::FourCC("ATC ")))->SetValue(57, false);
                }
                dynamic_cast<TStaticText*>(window.FindSubView(ui::FourCC("KART")))->SetText(card, false);
                dialog.Dismiss(ui::FourCC("OK  "));
            });
        bridgetest::DialogSteps answer(steps);
        EXPECT_EQ(fHandler->GetTANWithATC(record), 0);
        EXPECT_EQ(answer.fAlerts, c.alerts);
        EXPECT_EQ(manualShown, c.atc == 0);
        EXPECT_EQ(readerShown, c.atc != 0);
        EXPECT_EQ(tanEditable, c.atc == 0);
        EXPECT_EQ(atcEditable, c.atc == 0);
        EXPECT_EQ(InlineText(record.tan.tan), c.tan);
        EXPECT_EQ(record.tan.atc, c.atcBack);
        EXPECT_EQ(InlineText(record.tan.atcText2), "4711");
    }
}

// An empty index and "x7" are both returned with result 0 and without an alert, unlike a TAN,
// which is checked for being empty or not numeric.
TEST_F(TANDialog, TheIndexIsReturnedUnchecked)
{
    for (const std::string typed : {"", "x7"}) {
        SCOPED_TRACE(typed);
        HBCICallbackRecord record = Request(0, false);
        record.kind = kHBCICallbackGetTANIndex;
        // The same buffer works both ways: it brings the index to be shown, "12", and takes back
        // what the user typed. The two items differ in one letter's case, TANi for showing and
        // TANI for typing.
        SetInlineText(record.tan.tan, "12");
        std::string shownIndex;
        bridgetest::DialogSteps steps({[&](TWindow& window, TDialogView& dialog) {
            shownIndex = ItemTextOf(window, "TANi");
            dynamic_cast<TStaticText*>(window.FindSubView(ui::FourCC("TANI")))->SetText(typed, false);
            dynamic_cast<TCheckBox*>(window.FindSubView(ui::FourCC("IAUT")))->SetState(true, false);
            dialog.Dismiss(ui::FourCC("OK  "));
        }});
        EXPECT_EQ(fHandler->GetTANIndex(record), 0);
        EXPECT_EQ(shownIndex, "12");
        EXPECT_EQ(InlineText(record.tan.tan), typed);
        // The ticked box comes back in this byte.
        EXPECT_EQ(record.tan.zeroByte, 1);
    }
}

TEST_F(TANDialog, APictureChallengeSizesItsWindowToThePicture)
{
    const std::string png = QRCodePNG(8);
    if (png.empty())
        GTEST_SKIP() << "qrencode missing (scripts/install-deps installs it)";
    const cg::Size size = PictureSize(png);
    ASSERT_GT(size.width, 0);
    HBCICallbackRecord record = Request(0, false);
    record.kind = kHBCICallbackShowHHD;
    // Kept in a variable because the record stores a pointer into it, which has to be valid until
    // ShowHHDChallenge returns.
    Pascal kind("image/png");
    record.tan.text6 = kind;
    record.tan.data2 = reinterpret_cast<const uint8_t*>(png.data());
    record.tan.data2Length = static_cast<int32_t>(png.size());
    // The measures are copied out while the dialog is up, since the window belongs to the
    // handler's call and may be gone after it.
    VPoint pictureSize{}, pictureLocation{}, windowSize{};
    bridgetest::DialogSteps steps({[&](TWindow& window, TDialogView& dialog) {
        TView* picture = window.FindSubView(ui::FourCC("ptan"));
        pictureSize = picture->fSize;
        pictureLocation = picture->fLocation;
        windowSize = window.fSize;
        SaveToolkitArtefact(GrabToolkitWindow(&window), "tan-picture-challenge.png");
        dialog.Dismiss(ui::FourCC("OK  "));
    }});
    EXPECT_EQ(fHandler->ShowHHDChallenge(record), 0);
    EXPECT_EQ(pictureSize.h, static_cast<int32_t>(size.width));
    EXPECT_EQ(pictureSize.v, static_cast<int32_t>(size.height));
    // The picture gets 20 on each side but the window is at least 320 wide. A picture of 264 by
    // 264 gives a width of 320, a height of 364 and a left edge at 28; one 300 wide would give
    // 340.
    EXPECT_EQ(windowSize.h, std::max(320, static_cast<int32_t>(size.width) + 40));
    EXPECT_EQ(windowSize.v, 300 + static_cast<int32_t>(size.height) - 200);
    EXPECT_EQ(pictureLocation.h, (windowSize.h - pictureSize.h) / 2);
}

// Goes through GetTAN with a marked-up challenge in Mac Roman and checks both the text, which
// keeps its words but loses its tags, and the places of the views around it.
TEST_F(TANDialog, AStructuredChallengeAsTheUserSeesIt)
{
    fChallenge = "Bitte pr\x9F"
                 "fen Sie:<ul><li>Empf\x8Anger: <b>Muster GmbH</b></li><li>Betrag: <b>1,00 EUR</b></li></ul>";
    HBCICallbackRecord record = Request(6, true);
    // Marks the challenge as structured; without it the tags would be ordinary characters of the
    // text.
    record.tan.byte3 = 1;
    record.tan.text3 = fLabel;
    std::string shown;
    bridgetest::DialogSteps steps({[&](TWindow& window, TDialogView& dialog) {
        auto* text = dynamic_cast<TTEView*>(window.FindSubView(ui::FourCC("CHL2")));
        if (text)
            shown = text->GetTextString();
        // The scrolling frame holds the whole text, and the TAN field lies
        // below it.
        TView* frame = window.FindSubView(ui::FourCC("CHLF"));
        TView* below = window.FindSubView(ui::FourCC("viw2"));
        ASSERT_TRUE(frame && text && below);
        EXPECT_GE(frame->fSize.v, text->GetTextHeight());
        // The toolkit's view and the native view under it each have a height of their own, and
        // resizing one without the other would clip the text on screen.
        EXPECT_EQ(ui::HIViewGetFrame(frame->fHIView).size.height, static_cast<float>(frame->fSize.v));
        // Both edges are converted to window coordinates, because positions inside different
        // parent views cannot be compared: the top of the TAN part may not lie above the bottom of
        // the frame.
        EXPECT_GE(below->VPointToWindow(VPoint{}).v, frame->VPointToWindow(VPoint{frame->fSize.v, 0}).v);
        SaveToolkitArtefact(GrabToolkitWindow(&window), "tan-structured-challenge.png");
        dialog.Dismiss(ui::FourCC("CNCL"));
    }});
    EXPECT_EQ(fHandler->GetTAN(record), -128);
    EXPECT_NE(shown.find("Muster GmbH"), std::string::npos);
    EXPECT_EQ(shown.find("<b>"), std::string::npos);
}

} // namespace bridge_tan_dialogs_test
