// The set-up pages driven by clicks on the assistant window offscreen,
// over the application's resources, a database with the application's
// schema and the kernel started as the program starts it: the medium
// family, the bank-code page with its checks and ids, the record of each
// stage, Previous on the version page, a stored access continued at its
// stage page or sent to the other-family page, the chip-card page without
// a reader, the deletion of an unfinished access (record and key alias
// gone, nothing to undo), the loop's failure pages, the protocol view, a
// confirmed address change, and every named page built from its resource.
// Grabs of the bank-code, version and protocol views go to the artefacts.
#include <gtest/gtest.h>

#include <QImage>

#include <string>

#include "AssistentWindowTest.h"
#include "UHBCIZugangChanges.h"
#include "UZentavoCommandNeighbours.h"
#include "UCTreeDatabase.h"
#include "UProtokollHandler.h"
#include "URecordTextFields.h"
#include "ZentavoTestPaths.h"

// Qt's font set-up keeps fontconfig's caches until the process ends; the
// suppression is given once in this binary.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace assistent_pages_test {

namespace fs = std::filesystem;

class AssistentPages : public assistenttest::AssistentWindowTest {};

TEST_F(AssistentPages, AKeyFileAccessIsEnteredAndEachStageRecorded)
{
    ASSERT_NO_FATAL_FAILURE(Start(kKontoAssistentNewZugang));
    EXPECT_EQ(Current(), 3310);
    EXPECT_TRUE(IsAccountAssistantOpen());
    // Nothing stored: starting anew is the choice, continuing cannot be.
    auto* cont = dynamic_cast<TRadio*>(Item(ui::FourCC("CHNC")));
    ASSERT_NE(cont, nullptr);
    EXPECT_FALSE(cont->IsOn());
    EXPECT_FALSE(cont->IsViewEnabled());
    Click(kAssistentNext);
    ASSERT_EQ(Current(), 3312);
    Choose(ui::FourCC("HBCD"));
    Click(kAssistentNext);
    ASSERT_EQ(Current(), 3313);
    EXPECT_EQ(fKonto->fVerfahren, 150);

    // Missing data are refused with the page's message.
    {
        bridgetest::DialogSteps steps({});
        Click(kAssistentNext);
        EXPECT_EQ(Current(), 3313);
        ASSERT_EQ(steps.fAlerts.size(), 1u);
    }
    EXPECT_EQ(StoredStage(), -1);

    FillBankCodePage(" anna  1 ", "");
    Grab("assistant-bank-code-page");
    Click(kAssistentNext);
    ASSERT_EQ(Current(), 3351);
    EXPECT_EQ(fKonto->fBLZ, 10020030);
    EXPECT_EQ(fKonto->fBenutzerkennung, "anna1");
    EXPECT_EQ(fKonto->fKundenID, "anna1") << "an empty customer id takes the user id";
    EXPECT_EQ(StoredStage(), 10);
    Grab("assistant-version-page");

    // Previous on the version page talks to nobody and stores no stage.
    Click(kAssistentBack);
    ASSERT_EQ(Current(), 3313);
    EXPECT_EQ(StoredStage(), 10);

    // The stored set-up of the same access continues at its stage's page.
    Click(kAssistentNext);
    EXPECT_EQ(Current(), 3351);
    EXPECT_EQ(StoredStage(), 10);

    // Next stores the stage of the version and the parameter data, in the
    // one record of the access with the version chosen.
    Click(kAssistentNext);
    EXPECT_EQ(Current(), 3361);
    EXPECT_EQ(StoredStage(), 20);
    EXPECT_EQ(fDatabase->Rows("Bankzugaenge", 1064, 4).size(), 1u);
}

TEST_F(AssistentPages, AStoredAccessOfAnotherMediumFamilyLeadsToItsPage)
{
    Store(20, 33, 10020030, "bert");
    Start(3313, 150);
    FillBankCodePage("bert", "bert");
    Click(kAssistentNext);
    EXPECT_EQ(Current(), 3362);
    // The page shows the access.
    std::string shown;
    ASSERT_NE(dynamic_cast<TStaticText*>(Item(ui::FourCC("BENU"))), nullptr);
    dynamic_cast<TStaticText*>(Item(ui::FourCC("BENU")))->GetText(shown);
    EXPECT_EQ(shown, "bert");
}

TEST_F(AssistentPages, AFinishedAccessOfTheSameFamilyIsTakenOverAtItsEndPage)
{
    Store(80, 152, 10020030, "carla");
    Start(3313, 150);
    FillBankCodePage("carla", "");
    Click(kAssistentNext);
    EXPECT_EQ(Current(), 3357);
    EXPECT_EQ(fKonto->fVerfahren, 152) << "the stored access's fields are taken";
    EXPECT_EQ(fKonto->fHBCIVersion, 300);
}

TEST_F(AssistentPages, TheCardPageWithoutAReaderKeepsNextInactiveAndItsWorkFails)
{
    Start(3380);
    // Without a reader Next waits; asked all the same, the page fails.
    EXPECT_FALSE(Item(kAssistentNext)->IsViewEnabled());
    EXPECT_EQ(fKonto->fCurrentPanel->DoPanelAction(true), -32550);
}

TEST_F(AssistentPages, DeletingAnUnfinishedAccessTakesItsKeyAliasAndCannotBeUndone)
{
    Store(10, 33, 10020030, "dora");
    Start(kKontoAssistentNewZugang);
    auto* list = dynamic_cast<TItemListView*>(Item(ui::FourCC("ITEM")));
    ASSERT_NE(list, nullptr);
    ASSERT_NE(list->fItemList, nullptr);
    ASSERT_EQ(list->fItemList->GetSize(), 1);
    EXPECT_NE(list->SingleSelectedItem(), nullptr) << "the one row is marked";
    EXPECT_TRUE(dynamic_cast<TRadio*>(Item(ui::FourCC("CHNC")))->IsOn());
    {
        bridgetest::DialogSteps steps({});
        Click(ui::FourCC("bDEL"));
        dynamic_cast<TApplication*>(gApplication)->PerformQueuedCommands();
        EXPECT_EQ(steps.fAlerts.size(), 1u);
    }
    fKonto->fBLZ = 10020030;
    fKonto->fBenutzerkennung = "dora";
    fKonto->fVerfahren = 33;
    fKonto->fHBCIVersion = 300;
    EXPECT_EQ(StoredStage(), -1) << "the record is deleted";
    EXPECT_EQ(list->fItemList->GetSize(), 0);
    EXPECT_EQ(assistkernel::KeyAliasExists("10020030", "dora", 33), 0);
    TCommand* last = dynamic_cast<TApplication*>(gApplication)->GetLastCommand();
    EXPECT_TRUE(last == nullptr || !last->fCanUndo) << "no undo brings back a record without its medium";
}

// The failure pages of the profile loop decide before they are shown.
TEST_F(AssistentPages, TheLoopsFailurePagesLeadOnByErrorProfilesAndProfilePage)
{
    struct Case {
        const char* name;
        int32_t error;
        bool fetched;
        uint16_t count;
        bool profilePageShown;
        int16_t plain, synch;
        bool failedStored;
    };
    const Case cases[] = {
        {"another error", -3170, true, 2, true, 3305, 3305, false},
        {"not fetched yet", -50, false, 0, false, -1, -1, true},
        {"none left, page not shown", -50, true, 0, false, 3304, 3323, false},
        {"none left, page shown", -50, true, 0, true, 3305, 3322, false},
        {"candidates left", -50, true, 1, true, -1, -1, false},
    };
    Start(kKontoAssistentNewZugang);
    for (const Case& c : cases) {
        for (bool synch : {false, true}) {
            TProfilLoopFailurePanel* panel =
                synch ? new TProfilLoopSynchFailurePanel() : new TProfilLoopFailurePanel();
            panel->fHandler = fKonto;
            fKonto->fVerfahren = 152;
            fKonto->fProfilesFetched = c.fetched;
            fKonto->fProfiles = {};
            fKonto->fProfiles.count = c.count;
            fKonto->SetNumValue(kAssistentErrorKey, c.error);
            fKonto->SetBoolValue("showprofilpanel", c.profilePageShown);
            fKonto->DeleteValue("failedverfahren");
            EXPECT_EQ(panel->RedirectPanelID(kAssistentFailureRedirect), synch ? c.synch : c.plain) << c.name;
            EXPECT_EQ(panel->RedirectPanelID(kAssistentNext), -1) << c.name << ": only as a failure page";
            int32_t failed = 0;
            EXPECT_EQ(fKonto->GetNumValue("failedverfahren", failed), c.failedStored) << c.name;
            if (c.failedStored)
                EXPECT_EQ(failed, 152);
            panel->Free();
        }
    }
    fKonto->DeleteValue(kAssistentErrorKey);
}

TEST_F(AssistentPages, TheProtocolViewReplacesThePagesAndBack)
{
    Start(kKontoAssistentNewZugang);
    TView* pages = Item(ui::FourCC("inst"));
    TView* protocol = Item(ui::FourCC("prot"));
    ASSERT_NE(pages, nullptr);
    ASSERT_NE(protocol, nullptr);
    EXPECT_FALSE(protocol->IsShown());
    Click(ui::FourCC("bPRT"));
    EXPECT_TRUE(protocol->IsShown());
    EXPECT_FALSE(pages->IsShown());
    EXPECT_FALSE(Item(kAssistentNext)->IsViewEnabled());
    EXPECT_TRUE(Item(ui::FourCC("bASS"))->IsShown());
    Grab("assistant-protocol-view");
    Click(ui::FourCC("bASS"));
    EXPECT_TRUE(pages->IsShown());
    EXPECT_FALSE(protocol->IsShown());
    EXPECT_TRUE(Item(kAssistentNext)->IsViewEnabled());
}

} // namespace assistent_pages_test

namespace assistent_pages_test {

// A confirmed new server address reaches the assistant when it is of the
// assistant's bank and of its user id or the anonymous one.
TEST_F(AssistentPages, AConfirmedAddressChangeOfTheAccessOrItsAnonymousIdUpdatesTheAssistant)
{
    struct Case {
        const char* bank;
        const char* user;
        bool taken;
    };
    const Case cases[] = {
        {"10020030", "anna", true},
        {"10020030", "999999999999999999999999999999", true},
        {"10020030", "bert", false},
        {"37040044", "anna", false},
        {"37040044", "999999999999999999999999999999", false},
    };
    ASSERT_NO_FATAL_FAILURE(Start(kKontoAssistentNewZugang));
    for (const Case& c : cases) {
        fKonto->fBLZ = 10020030;
        fKonto->fBenutzerkennung = "anna";
        fKonto->fServerAddress = "https://alt.bank.example/fints";
        const std::string bankText = c.bank, userText = c.user;
        const std::string oldText = "https://alt.bank.example/fints", newText = "https://neu.bank.example/fints";
        uint8_t bank[16] = {static_cast<uint8_t>(bankText.size())};
        uint8_t user[40] = {static_cast<uint8_t>(userText.size())};
        uint8_t oldAddress[64] = {static_cast<uint8_t>(oldText.size())};
        uint8_t newAddress[64] = {static_cast<uint8_t>(newText.size())};
        bankText.copy(reinterpret_cast<char*>(bank + 1), bankText.size());
        userText.copy(reinterpret_cast<char*>(user + 1), userText.size());
        oldText.copy(reinterpret_cast<char*>(oldAddress + 1), oldText.size());
        newText.copy(reinterpret_cast<char*>(newAddress + 1), newText.size());
        HBCICallbackRecord record{};
        record.kind = kHBCICallbackInternetAddressChanged;
        record.countryCode = 280;
        record.bankCode = bank;
        record.userID = user;
        record.addressChanged = {oldAddress, newAddress, 1, 1};
        {
            bridgetest::DialogSteps steps({bridgetest::DialogSteps::Dismiss(ui::FourCC("OK  "))});
            EXPECT_EQ(fKonto->fOutputHandler->InternetAddressChanged(record), 0) << c.bank << " " << c.user;
        }
        EXPECT_EQ(fKonto->fServerAddress, c.taken ? newText : oldText) << c.bank << " " << c.user;
    }
}

} // namespace assistent_pages_test

namespace assistent_pages_test {

// Every page the assistants name is a page resource of a registered class,
// and every page it wires to exists.
TEST_F(AssistentPages, EveryNamedPageIsBuiltAndWiresOnlyToPagesThatExist)
{
    const int16_t named[] = {3304, 3305, 3306, 3307, 3308, 3309, 3310, 3312, 3313, 3316, 3317, 3318, 3320, 3321,
                             3322, 3323, 3327, 3329, 3330, 3331, 3351, 3352, 3355, 3356, 3357, 3361, 3362, 3370,
                             3380, 3382, 3383, 3390, 3391, 3396, 3399, 3412, 3413, 3414, 3415, 3435, 3445, 3447,
                             3462, 3464, 3466, 3470, 3516, 3521, 3580, 3581, 3700,
                             // the key media
                             3314, 3315, 3324, 3325, 3326, 3328, 3353, 3354, 3431, 3432, 3434, 3436, 3437,
                             3438, 3439, 3440, 3442,
                             // the accounts of the user parameter data
                             3340, 3358, 3359, 3360, 3416, 3419,
                             // the chip-card pages
                             3363, 3371, 3372, 3373, 3374, 3376, 3377, 3378, 3379, 3384, 3385, 3386, 3387,
                             3388, 3389, 3392, 3393, 3394, 3395, 3397, 3398};
    ASSERT_NO_FATAL_FAILURE(Start(kKontoAssistentNewZugang));
    for (int16_t id : named) {
        TView* view = nullptr;
        const int32_t error =
            FailureRaisedBy([&] { view = Window()->CreateViewsFromResource(nullptr, nullptr, id, VPoint{}); });
        ASSERT_EQ(error, 0) << "page " << id << ": " << gExtraAlertText;
        auto* page = dynamic_cast<TAssistentPanel*>(view);
        ASSERT_NE(page, nullptr) << id;
        for (const uint32_t wiring : {ui::FourCC("vNXT"), ui::FourCC("vPRV"), ui::FourCC("vFAL"), ui::FourCC("vCNC")}) {
            std::string text;
            if (!page->WiringText(wiring, text) || text.empty())
                continue;
            const int16_t target = static_cast<int16_t>(std::stoi(text));
            mm::Handle resource = res::GetResource(res::MakeResType("view"), target);
            EXPECT_NE(resource, nullptr) << "page " << id << " leads to " << target;
            if (resource != nullptr)
                res::ReleaseResource(resource);
        }
        view->Free();
    }
}

// The page of an access with no data yet leads into the set-up with Next;
// a failure shows the kernel's text of its code (a refused connection, a
// kernel code of its own), not the bare number.
TEST_F(AssistentPages, TheEmptyAccessLeadsIntoTheSetUpAndFailuresShowTheKernelsText)
{
    ASSERT_NO_FATAL_FAILURE(Start(3399));
    Click(kAssistentNext);
    EXPECT_EQ(Current(), 3310);
    fKonto->Close(false);
    fKonto = nullptr;

    const struct {
        int32_t code;
        std::string text;
    } cases[] = {{-3260, "Der Server hat die Verbindung abgelehnt."},
                 {-32520, "Die Bank hat die Zugangsdaten abgelehnt."}};
    for (const auto& failure : cases) {
        SCOPED_TRACE(failure.code);
        ASSERT_NO_FATAL_FAILURE(Start(3313, 40));
        fKonto->ShowFailure(failure.code);
        ASSERT_EQ(Current(), kKontoAssistentFailure);
        std::string shown;
        if (auto* text = dynamic_cast<TStaticText*>(Item(ui::FourCC("TEXT"))))
            text->GetText(shown);
        fKonto->fDialogView->SubstituteParameters(shown);
        EXPECT_NE(shown.find(failure.text), std::string::npos) << shown;
        EXPECT_NE(shown.rfind("Fehler (", 0), 0u) << shown;
        EXPECT_NE(shown.find(std::to_string(failure.code)), std::string::npos) << shown;
        fKonto->Close(false);
        fKonto = nullptr;
    }
}

// The synchronisation with a server where nothing listens: the failure page
// says the connection was refused, and the assistant's protocol tells of
// the run (the connection it tried) and its failure.
TEST_F(AssistentPages, ARefusedConnectionFillsTheProtocolAndNamesItsCause)
{
    ASSERT_NO_FATAL_FAILURE(Start(3470, 40, "anna"));
    bridgetest::DialogSteps steps({[](TWindow& window, TDialogView& dialog) {
        if (auto* pin = dynamic_cast<TStaticText*>(window.FindSubView(ui::FourCC("PSWD"))))
            pin->SetText("12345", false);
        dialog.Dismiss(ui::FourCC("OK  "));
    }});
    Click(kAssistentNext);
    ASSERT_EQ(Current(), kKontoAssistentFailure);
    auto* list = dynamic_cast<THBCIProtokollView*>(Item(ui::FourCC("item")));
    ASSERT_NE(list, nullptr);
    std::string lines;
    for (THBCIProtokollItem* line : list->AllItems())
        lines += line->GetTextString() + "\n";
    EXPECT_NE(lines.find("127.0.0.1"), std::string::npos) << lines;
    EXPECT_NE(lines.find("Der Server hat die Verbindung abgelehnt"), std::string::npos) << lines;
    // The protocol takes the place of the pages.
    TView* pages = Item(ui::FourCC("inst"));
    const VPoint pagesAt = pages->fLocation;
    Click(ui::FourCC("bPRT"));
    TView* protocol = Item(ui::FourCC("prot"));
    EXPECT_EQ(protocol->fLocation.h, pagesAt.h);
    EXPECT_EQ(protocol->fLocation.v, pagesAt.v);
    EXPECT_TRUE(list->IsShown());
    Grab("refused-protocol");
}

// The shell's menu commands 2060 and 2061 open the account assistant over
// the pages they name, once; the shell learns that it is open and can end
// it; the SEPA assistant's command goes on to the units before.
class ShellAssistantCommands : public ZentavoCommandNeighbours {
public:
    void RunAssistant(int16_t command, int16_t, int16_t, int16_t) override { fRun.push_back(command); }
    std::vector<int16_t> fRun;
};

TEST_F(AssistentPages, TheShellsAssistantCommandsOpenTheAccountAssistantOnceAndEndIt)
{
    ShellAssistantCommands shell;
    ZentavoCommandNeighbours* previous = SetZentavoCommandNeighbours(&shell);
    InstallKontoAssistent();
    EXPECT_FALSE(CommandNeighbours().AccountAssistantOpen());
    CommandNeighbours().RunAssistant(2060, kKontoAssistentWindowView, 3310, kKontoAssistentFailure);
    ASSERT_TRUE(IsAccountAssistantOpen());
    fKonto = OpenKontoAssistent();
    EXPECT_EQ(Current(), 3310);
    EXPECT_TRUE(CommandNeighbours().AccountAssistantOpen());
    CommandNeighbours().RunAssistant(2061, kKontoAssistentWindowView, 3399, kKontoAssistentFailure);
    EXPECT_EQ(OpenKontoAssistent(), fKonto) << "a second assistant does not open beside the first";
    EXPECT_EQ(Current(), 3310);
    CommandNeighbours().RunAssistant(2062, kKontoAssistentWindowView, 3590, 3597);
    EXPECT_EQ(shell.fRun, std::vector<int16_t>{2062});
    CommandNeighbours().EndAccountAssistant();
    dynamic_cast<TApplication*>(gApplication)->PerformQueuedCommands();
    EXPECT_FALSE(IsAccountAssistantOpen());
    fKonto = nullptr;
    EXPECT_FALSE(CommandNeighbours().AccountAssistantOpen());
    SetZentavoCommandNeighbours(previous);
    SetKontoAssistentStarter({});
}

} // namespace assistent_pages_test
