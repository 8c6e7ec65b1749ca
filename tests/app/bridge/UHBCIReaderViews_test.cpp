// The card-reader popup of the chip-card dialog over a scripted reader
// source: the type bits asked per medium code, the groups with their
// dimmed entries and the dialog's buttons, the hint that confirms the
// dialog only when it names one reader, the "no reader" block that grows
// and shrinks the window, and the poller that runs only while a popup
// lives; grabs of the dialog with and without readers.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "../../toolkit/ToolkitViewTestSupport.h"
#include "BridgeDialogSteps.h"
#include "BridgeDialogTest.h"
#include "BridgeViewEnvironment.h"
#include "UHBCIKernelSources.h"
#include "UHBCIOutputHandler.h"
#include "UHBCIReaderViews.h"
#include "UHBCIServices.h"
#include "UViewResources.h"
#include "ui/Menus.h"

namespace bridge_reader_views_test {

// Readers by type bit; plain names drop the " (Karte)" a listed name may
// carry; the choice answers the name it was given.
struct ScriptedReaders {
    // Keyed by type bit. A bit without an entry reads as an empty list, because operator[] creates
    // one, so a test fills in only the groups it needs.
    std::map<int16_t, std::vector<std::string>> lists;
    // Collects the type bits in the order they were asked and grows over several dialogs until a
    // test clears it.
    std::vector<int16_t> asked;
    bool changed = false;
    int polls = 0;

    // The lambdas hold a pointer to this object, so it must stay in place for as long as the
    // source is installed. The fixture owns it as a member and removes the source in TearDown.
    SCReaderSource Source()
    {
        SCReaderSource source;
        source.refresh = [] { return 0; };
        source.list = [this](int16_t bit, std::vector<std::string>& names) {
            asked.push_back(bit);
            names = lists[bit];
            return 0;
        };
        source.choose = [](int16_t, std::string&) { return 0; };
        source.plainName = [](std::string& name) {
            // Cuts from the suffix to the end: "Leser B (Karte)" becomes "Leser B", and a name
            // without the suffix stays as it is.
            if (const size_t cut = name.find(" (Karte)"); cut != std::string::npos)
                name.erase(cut);
            return 0;
        };
        source.poll = [this](bool& isChanged, std::string& errorText) {
            ++polls;
            // Reports a change once and clears it, so a second poll without a new change in the
            // test gives false.
            isChanged = changed;
            changed = false;
            errorText.clear();
            return 0;
        };
        return source;
    }
};

// Menu items count from 1, the vectors from 0: a current of 3 belongs to items[2] and enabled[2].
struct Seen {
    std::vector<std::string> items;
    std::vector<bool> enabled;
    int16_t current = 0;
};

class ReaderPopup : public bridgetest::BridgeDialogTest {
protected:
    void SetUp() override
    {
        // The popups' menus come from the application's resource file.
        BridgeDialogTest::SetUp();
        // The scripted source is in place before the handler and the popups exist, so their
        // questions go to the script from the start. TearDown takes things down in the opposite
        // order: window, handler, source.
        SetSCReaderSourceForTesting(fReaders.Source());
        MakeSCReaderPopupHandler();
    }
    void TearDown() override
    {
        if (fWindow != nullptr)
            fWindow->Free();
        FreeSCReaderPopupHandler();
        SetSCReaderSourceForTesting({});
        BridgeDialogTest::TearDown();
    }
    // Builds the dialog, gives the popup its preferred name, hint and medium code, and only then
    // opens the window and fills the list. The order matters because filling the list uses all
    // three: the code picks the groups, the name picks the current item and the hint may dismiss
    // the dialog at once.
    TSCReaderPopup* Open(int16_t mediumCode, const std::string& hint = "")
    {
        const int32_t error = FailureRaisedBy([&] { fWindow = NewWindowFromViewResource(kChipCardView, nullptr); });
        EXPECT_EQ(error, 0);
        EXPECT_NE(fWindow, nullptr);
        if (fWindow == nullptr)
            return nullptr;
        auto* popup = dynamic_cast<TSCReaderPopup*>(fWindow->FindSubView(ui::FourCC("CARD")));
        EXPECT_NE(popup, nullptr);
        popup->SetReaderName("Leser B");
        popup->SetReaderHint(hint);
        popup->SetMediumCode(mediumCode);
        fWindow->Open();
        popup->UpdateReaderList();
        return popup;
    }
    Seen Look(TSCReaderPopup* popup)
    {
        Seen seen;
        // A popup that has no menu yet counts as empty and is not an error.
        const int16_t count = popup->fMenu != nullptr ? ui::CountMenuItems(popup->fMenu) : 0;
        for (int16_t i = 1; i <= count; ++i) {
            std::string text;
            popup->GetItemText(i, text);
            seen.items.push_back(text);
            seen.enabled.push_back(popup->IsItemEnabled(i));
        }
        seen.current = popup->GetCurrentItem();
        return seen;
    }
    // The array reference takes exactly four characters and the terminator, so an identifier with
    // too few or too many characters does not compile. The result is null if the window has no
    // such view.
    TView* Item(const char (&id)[5]) { return fWindow->FindSubView(ui::FourCC(id)); }
    TDialogView* Dialog() { return dynamic_cast<TDialogView*>(Item("DLOG")); }

    ScriptedReaders fReaders;
    // Freed by TearDown unless null. A test that frees the window itself, or keeps it in a pointer
    // of its own, has to set this to null, or the window would be freed twice or lost.
    TWindow* fWindow = nullptr;
};

TEST_F(ReaderPopup, MediumCode35ListsTypes8And4And32AndOtherCodes2And1And16)
{
    struct Case {
        int16_t code;
        std::vector<int16_t> bits;
    };
    for (const Case& c : {Case{35, {8, 4, 32}}, Case{0, {2, 1, 16}}, Case{1, {2, 1, 16}}}) {
        SCOPED_TRACE(c.code);
        // The bits collected for the case before would otherwise stand in front of this one's. The
        // comparison below checks order and count together, so asking twice for one type would
        // fail too.
        fReaders.asked.clear();
        TSCReaderPopup* popup = Open(c.code);
        ASSERT_NE(popup, nullptr);
        EXPECT_EQ(fReaders.asked, c.bits);
        fWindow->Free();
        fWindow = nullptr;
    }
}

TEST_F(ReaderPopup, GroupsAreHeadedAndTheNamedReaderIsPreselected)
{
    fReaders.lists[2] = {"Leser A (Karte)", "Leser B (Karte)"};
    fReaders.lists[1] = {"Leser C"};
    fReaders.lists[16] = {"Leser D"};
    TSCReaderPopup* popup = Open(0);
    ASSERT_NE(popup, nullptr);
    const Seen seen = Look(popup);
    const std::vector<std::string> expected = {res::GetIndString(3102, 27), "Leser A (Karte)", "Leser B (Karte)", "-",
                                               res::GetIndString(3102, 28), "Leser C", "-",
                                               res::GetIndString(3102, 31), "Leser D"};
    ASSERT_EQ(seen.items.size(), expected.size());
    // Indexes 3 and 6 are the separators between the groups. Their text is not compared, because
    // what a menu reports for a separator is not what this test is about.
    for (size_t i : {0u, 1u, 2u, 4u, 5u, 7u, 8u})
        EXPECT_EQ(seen.items[i], expected[i]) << i;
    EXPECT_FALSE(seen.enabled[0]);
    EXPECT_TRUE(seen.enabled[1]);
    EXPECT_FALSE(seen.enabled[4]);
    EXPECT_TRUE(seen.enabled[5]);
    EXPECT_FALSE(seen.enabled[7]);
    // "Leser D" is listed under type 16 but dimmed like a heading: readers of this group are shown
    // to the user and can't be chosen.
    EXPECT_FALSE(seen.enabled[8]);
    // "Leser B" is the reader to match, though not the first listed.
    EXPECT_EQ(seen.current, 3);
    EXPECT_TRUE(Item("OK  ")->IsViewEnabled());
    // The menu shows "Leser B (Karte)" while the selection is returned without the suffix, because
    // it goes through the source's plainName.
    std::string reader;
    popup->GetSelectedReader(reader);
    EXPECT_EQ(reader, "Leser B");
    SaveToolkitArtefact(GrabToolkitWindow(fWindow), "chip-card-readers.png");
}

TEST_F(ReaderPopup, OnlyUnsuitableReadersLeaveOKDisabledButNextEnabled)
{
    fReaders.lists[32] = {"Leser E", "Leser F"};
    TSCReaderPopup* popup = Open(35);
    ASSERT_NE(popup, nullptr);
    const Seen seen = Look(popup);
    ASSERT_EQ(seen.items.size(), 3u);
    EXPECT_EQ(seen.items[0], res::GetIndString(3102, 32));
    EXPECT_EQ(seen.enabled, (std::vector<bool>{false, false, false}));
    // No item can be chosen, yet the first reader under the heading is current. OK stays disabled
    // because that reader is unsuitable, and the "no reader" block stays hidden because readers
    // are present.
    EXPECT_EQ(seen.current, 2);
    EXPECT_FALSE(Item("OK  ")->IsViewEnabled());
    EXPECT_TRUE(Item("bNXT")->IsViewEnabled());
    EXPECT_FALSE(Item("sURL")->IsShown());
}

TEST_F(ReaderPopup, AHintNamingOneReaderConfirmsTheDialogTwoDoNot)
{
    struct Case {
        std::string hint;
        bool confirmed;
        int16_t current;
    };
    fReaders.lists[2] = {"Leser A 1234", "Leser B 1234", "Leser C 9876"};
    fReaders.lists[16] = {"Leser X 9876"};
    // "9876" is found in "Leser C" and "Leser X", but X is in the dimmed type 16 group and does
    // not count, so one match remains and confirms item 4 (heading, A, B, C). "1234" fits two
    // readers and "5555" none. Then item 2 is current, since the preset "Leser B" equals no full
    // name in the list.
    for (const Case& c : {Case{"9876", true, 4}, Case{"1234", false, 2}, Case{"5555", false, 2}}) {
        SCOPED_TRACE(c.hint);
        TSCReaderPopup* popup = Open(0, c.hint);
        ASSERT_NE(popup, nullptr);
        EXPECT_EQ(Dialog()->fDismissed, c.confirmed);
        if (c.confirmed)
            EXPECT_EQ(Dialog()->fDismisser, ui::FourCC("OK  "));
        EXPECT_EQ(popup->GetCurrentItem(), c.current);
        fWindow->Free();
        fWindow = nullptr;
    }
}

TEST_F(ReaderPopup, RemovingTheLastReaderShowsTheHintBlockAndGrowsTheWindow)
{
    fReaders.lists[2] = {"Leser A"};
    TSCReaderPopup* popup = Open(0);
    ASSERT_NE(popup, nullptr);
    const int32_t height = fWindow->fSize.v;
    const int32_t okTop = Item("OK  ")->fLocation.v;
    // The height of "viw1" is the amount by which the window grows and the OK button moves down,
    // so the button keeps its distance from the lower edge.
    const int32_t step = Item("viw1")->fSize.v;
    EXPECT_FALSE(Item("sURL")->IsShown());

    fReaders.lists[2].clear();
    // DoIdle has to see a reported change before the popup reads its list again. Clearing the
    // scripted list alone would not reach the dialog.
    fReaders.changed = true;
    ASSERT_NE(gSCReaderPopupHandler, nullptr);
    gHBCIOutputHandler = static_cast<THBCIOutputHandler*>(NewObjectOfClass(&THBCIOutputHandler::ClassRef()));
    gHBCIOutputHandler->InitHBCIOutputHandler();
    EXPECT_EQ(FailureRaisedBy([] { gSCReaderPopupHandler->DoIdle(); }), 0);
    EXPECT_TRUE(Item("sURL")->IsShown());
    EXPECT_TRUE(Item("sTXT")->IsShown());
    EXPECT_EQ(fWindow->fSize.v, height + step);
    EXPECT_EQ(Item("OK  ")->fLocation.v, okTop + step);
    EXPECT_FALSE(Item("OK  ")->IsViewEnabled());
    // With no reader at all the next button is disabled as well, unlike the case of unsuitable
    // readers, where it stays enabled.
    EXPECT_FALSE(Item("bNXT")->IsViewEnabled());
    const Seen none = Look(popup);
    ASSERT_EQ(none.items.size(), 1u);
    EXPECT_EQ(none.items[0], res::GetIndString(3102, 33));
    EXPECT_FALSE(none.enabled[0]);
    SaveToolkitArtefact(GrabToolkitWindow(fWindow), "chip-card-no-reader.png");

    fReaders.lists[2] = {"Leser A"};
    fReaders.changed = true;
    EXPECT_EQ(FailureRaisedBy([] { gSCReaderPopupHandler->DoIdle(); }), 0);
    EXPECT_FALSE(Item("sURL")->IsShown());
    // Height and button position must return to exactly the first values. A step added and taken
    // away unequally would make the window drift each time a reader is plugged in or out.
    EXPECT_EQ(fWindow->fSize.v, height);
    EXPECT_EQ(Item("OK  ")->fLocation.v, okTop);
    gHBCIOutputHandler->Free();
    // The global pointer is cleared after Free so that code running in a later test does not find
    // a dead object through it.
    gHBCIOutputHandler = nullptr;
}

TEST_F(ReaderPopup, PollingRunsOnlyWhileAPopupLives)
{
    ASSERT_NE(gSCReaderPopupHandler, nullptr);
    EXPECT_FALSE(gSCReaderPopupHandler->HasPopups());
    EXPECT_EQ(gSCReaderPopupHandler->fIdleMode, 0);
    TSCReaderPopup* first = Open(0);
    ASSERT_NE(first, nullptr);
    TWindow* firstWindow = fWindow;
    // Gives the first window over to the local pointer, because the next Open overwrites fWindow
    // and TearDown would then know nothing of it.
    fWindow = nullptr;
    ASSERT_NE(Open(35), nullptr);
    EXPECT_TRUE(gSCReaderPopupHandler->HasPopups());
    EXPECT_EQ(gSCReaderPopupHandler->fIdleFreq, 60);
    EXPECT_EQ(gSCReaderPopupHandler->fIdleMode, 1);
    firstWindow->Free();
    EXPECT_TRUE(gSCReaderPopupHandler->HasPopups());
    // One of two popups is gone and polling goes on. It ends with the last one, so popups have to
    // be counted or listed and a single flag would not do.
    EXPECT_EQ(gSCReaderPopupHandler->fIdleMode, 1);
    fWindow->Free();
    fWindow = nullptr;
    EXPECT_FALSE(gSCReaderPopupHandler->HasPopups());
    EXPECT_EQ(gSCReaderPopupHandler->fIdleMode, 0);
}

TEST_F(ReaderPopup, TheChipCardRequestAnswersTheChosenReadersPlainName)
{
    fReaders.lists[2] = {"Leser A (Karte)", "Leser B (Karte)"};
    auto* handler = static_cast<THBCIOutputHandler*>(NewObjectOfClass(&THBCIOutputHandler::ClassRef()));
    handler->InitHBCIOutputHandler();
    // The length byte stands in a literal of its own because a hex escape takes in all hex digits
    // that follow: "\x0812030000" in one piece would be read as a single character code.
    const uint8_t bank[] = "\x08" "12030000";
    const uint8_t user[] = "\x07" "kennung";
    const uint8_t none[] = "\x00";
    const uint8_t card[] = "\x04" "4711";
    const uint8_t preferred[] = "\x07" "Leser B";
    struct Case {
        const uint8_t* userID;
        const uint8_t* extra;
        const uint8_t* preferred;
        const char* shown;
        uint32_t answer;
        int32_t result;
        const char* reader;
    };
    // User ID and card number together pick the visible text: both give sYEC, the user alone sYEB,
    // the card alone sNOC, neither sNOB. The second row names no preferred reader, so the first
    // one listed is answered. The third cancels and must leave the reader empty.
    const Case cases[] = {
        {user, card, preferred, "sYEC", ui::FourCC("OK  "), 0, "Leser B"},
        {user, none, none, "sYEB", ui::FourCC("OK  "), 0, "Leser A"},
        {none, card, preferred, "sNOC", ui::FourCC("CNCL"), -128, ""},
        {none, none, preferred, "sNOB", ui::FourCC("OK  "), 0, "Leser B"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        std::vector<std::string> shown;
        const uint32_t answer = c.answer;
        bridgetest::DialogSteps steps({[&shown, answer](TWindow& window, TDialogView& dialog) {
            // Looks at all four texts and collects those that are shown, so a text left visible
            // next to the right one fails the comparison.
            const std::pair<const char*, uint32_t> texts[] = {{"sYEC", ui::FourCC("sYEC")},
                                                              {"sYEB", ui::FourCC("sYEB")},
                                                              {"sNOC", ui::FourCC("sNOC")},
                                                              {"sNOB", ui::FourCC("sNOB")}};
            for (const auto& [name, id] : texts)
                if (TView* text = window.FindSubView(id); text != nullptr && text->IsShown())
                    shown.push_back(name);
            dialog.Dismiss(answer);
        }});
        HBCICallbackRecord record{};
        record.kind = kHBCICallbackGetChipCard;
        record.bankCode = bank;
        record.userID = c.userID;
        record.chipCard.cardNumber = c.extra;
        record.chipCard.currentReader = c.preferred;
        record.chipCard.procedure = 1;
        EXPECT_EQ(handler->GetChipCard(record), c.result);
        EXPECT_EQ(shown, std::vector<std::string>{c.shown});
        // The chosen reader comes back length-prefixed: byte 0 holds the length and the text
        // starts at byte 1, without relying on a terminator.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(record.chipCard.chosenReader + 1),
                              record.chipCard.chosenReader[0]),
                  c.reader);
    }
    handler->Free();
}

TEST_F(ReaderPopup, OneEjectReminderAtATime)
{
    auto* handler = static_cast<THBCIOutputHandler*>(NewObjectOfClass(&THBCIOutputHandler::ClassRef()));
    handler->InitHBCIOutputHandler();
    HBCICallbackRecord record{};
    record.kind = kHBCICallbackAlertUserShouldEjectMedium;
    EXPECT_FALSE(gEjectAlertOpen);
    EXPECT_EQ(handler->AlertUserShouldEjectMedium(record), 0);
    EXPECT_TRUE(gEjectAlertOpen);
    // The request returns while the reminder is still open, so the window can be looked up here.
    // The second request leaves the same window in front and opens no other, and closing it clears
    // gEjectAlertOpen.
    TWindow* reminder = FindFrameworkWindow(ui::FrontWindow());
    ASSERT_NE(reminder, nullptr);
    EXPECT_NE(dynamic_cast<THBCIEjectAlertWindow*>(reminder), nullptr);
    EXPECT_EQ(handler->AlertUserShouldEjectMedium(record), 0);
    EXPECT_EQ(FindFrameworkWindow(ui::FrontWindow()), reminder);
    reminder->Close();
    EXPECT_FALSE(gEjectAlertOpen);
    handler->Free();
}

} // namespace bridge_reader_views_test
