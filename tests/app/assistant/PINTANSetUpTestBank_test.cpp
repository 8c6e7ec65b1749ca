// A two-step PIN/TAN access set up on the assistant's window offscreen
// against the scripted test bank over HTTPS, from the first page (3310) to
// an own account that takes the access, with the kernel started as the
// program starts it: TANs typed in without signature (procedure 40), the
// bank's parameters fetched anonymously on the version page, the
// synchronisation that learns the procedure the user may use (the recorded
// bank's chipTAN optical, 911) and runs again with it, the TAN media fetched
// and the medium chosen on the TAN-medium page, the user's accounts fetched
// and the existing own account of one of them linked. Afterwards file 42 as
// Python's sqlite3 reads the database file, the procedure and medium kept
// with the access, and the own account show the access. Previous on the
// pages that talk to the bank sends nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AssistentWindowTest.h"
#include "BridgeDialogSteps.h"
#include "BridgeTestAccounts.h"
#include "CHBCIBPDListElementList.h"
#include "CHBCIPINTANMedium.h"
#include "HBCITestBank.h"
#include "PythonScripts.h"
#include "TrustPanelAnswer.h"
#include "UEigenkonto.h"
#include "UHBCIOutputHandler.h"
#include "UHBCIZugangChanges.h"
#include "UItemList.h"
#include "UKontoMessenger.h"
#include "UPopup.h"
#include "UZentavoAssistentUPD.h"
#include "resources/ResourceManager.h"
#include "../../VODARUR/pintan/RecordedTwoStepBank.h"

namespace pintan_setup_test_bank_test {

using ui::FourCC;

constexpr const char* kBank = "10020030";
constexpr const char* kPIN = "pin3Hv58m";
constexpr const char* kLinked = "4711000";
constexpr const char* kOther = "4711001";
constexpr int32_t kChipTANOptisch = 911;
constexpr int16_t kTANMediumPage = 3573;
constexpr int16_t kUPDPage = 3574;
constexpr int16_t kDonePage = 3357;
constexpr int16_t kOldAccountPage = assistpanel::kOldEigenkonto;

// ---- the bank

std::vector<std::string> BankParameters()
{
    return {
        std::string("HIBPA:0:3:HKVVB+7+280:") + kBank + "+Testbank+1+1+300+0",
        "HISHV:0:3:HKVVB+J+PIN:1",
        "HIPINS:0:1:HKVVB+1+1+0+5:20:6:USERID:CUSTID:HKKAZ:J:HKSAL:J:HKTAB:N:HKTAN:N",
        "HIKAZS:0:6:HKVVB+1+1+0+360:J:N",
        "HISALS:0:7:HKVVB+1+1+0",
    };
}

std::vector<std::string> UserParameters(const std::string& user)
{
    std::vector<std::string> segments = {"HIUPA:0:4:HKVVB+" + user + "+3+0"};
    for (const char* number : {kLinked, kOther})
        segments.push_back(std::string("HIUPD:0:6:HKVVB+") + number + "::280:" + kBank + "++" + user +
                           "+1+EUR+Erika Mustermann++Girokonto++HKKAZ:1+HKSAL:1");
    return segments;
}

// The recorded bank's two-step parameters (HITANS version 6).
std::string RecordedHITANS()
{
    const std::string hitans =
        recordedtwostep::RecordedAnswerSegment("phpfints-dkb-01-response.txt", "HITANS", "HKVVB", 3);
    return hitans.rfind("HITANS:0:6:", 0) == 0 ? hitans : std::string();
}

// A dialog of its own that asks for the user's TAN media of `kind` (0 all,
// 1 the active ones); the bank names one, usable.
void AddTANMedia(testbank::Script& script, const std::string& name, const std::string& user, const char* kind)
{
    script.Add(name + ", opening").NewDialog().GiveDialogId("MEDIA").Value("HKIDN:2", user);
    script.Add(name)
        .Segments({"HKTAB"})
        .NewDialog(false)
        .Value("HKTAB:1", kind)
        .AnswerSegment("HITAB:0:4:HKTAB+0+A:1:::::::::::Mein Telefon::::::::");
    script.Add(name + ", end").Segments({"HKEND"}).NewDialog(false);
}

// The set-up's dialogs in their order: the anonymous parameters of the
// version page; the synchronisation with the PIN, which tells the
// procedures the user may use (3920), and the one with the procedure
// taken, after which the access fetches its TAN media; the TAN-medium
// page's fetch; the accounts page's user parameters, again followed by the
// TAN media.
void AddSetUp(testbank::Script& script, const std::string& user, const std::string& hitans)
{
    testbank::Step& anonymous = script.AddAnonymousInit("anonymous parameters", kBank).GiveDialogId("ANON");
    for (const std::string& segment : BankParameters())
        anonymous.AnswerSegment(segment);
    anonymous.AnswerSegment(hitans);
    script.Add("anonymous parameters, end").Segments({"HKEND"}).NewDialog(false);

    for (const std::string name : {"synchronisation", "synchronisation with the procedure taken"}) {
        testbank::Step& sync = script.Add(name)
                                   .NewDialog()
                                   .GiveDialogId("SYNC")
                                   .Value("HKIDN:2", user)
                                   .AnswerSegment("HIRMS:0:2:HKVVB+3920::Zugelassene Verfahren:911");
        for (const std::string& segment : BankParameters())
            sync.AnswerSegment(segment);
        sync.AnswerSegment(hitans);
        for (const std::string& segment : UserParameters(user))
            sync.AnswerSegment(segment);
        sync.AnswerSegment("HISYN:0:4:HKSYN+SYSTEMID4711");
        script.Add(name + ", end").Segments({"HKEND"}).NewDialog(false);
    }
    AddTANMedia(script, "TAN media after the synchronisation", user, "1");
    AddTANMedia(script, "TAN media of the TAN-medium page", user, "0");

    testbank::Step& upd = script.Add("user parameters").NewDialog().GiveDialogId("UPD").Value("HKIDN:2", user);
    for (const std::string& segment : UserParameters(user))
        upd.AnswerSegment(segment);
    script.Add("user parameters, end").Segments({"HKEND"}).NewDialog(false);
    AddTANMedia(script, "TAN media after the user parameters", user, "1");
}

// ---- the assistant

class PINTANSetUpTestBank : public assistenttest::AssistentWindowTest {
protected:
    void SetUp() override
    {
        AssistentWindowTest::SetUp();
        static int sCase = 0;
        fUser = "ZWEI" + std::to_string(++sCase);
        fSavedMessenger = gKontoMessenger;
        gKontoMessenger = &fOwn;
    }
    void TearDown() override
    {
        CHBCIBPDListElementList::GetInstance().RemoveBank(280, CKreditinstitutsCode(kBank), 300);
        AssistentWindowTest::TearDown();
        gKontoMessenger = fSavedMessenger;
        for (TEigenkonto* account : fOwn.fAccounts)
            account->Release();
        fOwn.fAccounts.clear();
    }
    // An own account of the bank kept by hand so far.
    TEigenkonto* OwnAccount(const std::string& number)
    {
        auto* account = new TEigenkonto();
        account->IEigenkonto(0, nullptr);
        account->PrepareNew();
        account->SetBezeichnung("Girokonto " + number);
        account->SetBankKennung(kBank);
        account->SetKontonummer(number);
        account->Save(nullptr, 0);
        fOwn.fAccounts.push_back(account);
        return account;
    }
    void Next() { Click(kAssistentNext); }
    // The dialogs of the kernel's runs answered as the user answers them:
    // the PIN typed in, the procedure and the TAN medium taken as offered;
    // the TAN-medium dialogs are counted.
    std::vector<bridgetest::DialogSteps::Step> Answers()
    {
        return std::vector<bridgetest::DialogSteps::Step>(40, [this](TWindow& window, TDialogView& dialog) {
            if (window.FindSubView(FourCC("BTNM")) != nullptr)
                ++fMediumAsked;
            else if (window.FindSubView(FourCC("2TAN")) != nullptr)
                ++fProcedureAsked;
            else if (auto* field = dynamic_cast<TStaticText*>(window.FindSubView(FourCC("PSWD"))))
                field->SetText(kPIN, false);
            dialog.Dismiss(FourCC("OK  "));
        });
    }
    int32_t LastError()
    {
        int32_t error = 0;
        fKonto->GetNumValue(kAssistentErrorKey, error);
        return error;
    }
    std::string Records() { return assistenttest::StoredZugangRecords(fDatabase->Path(), fUser); }
    THBCIUPDKontoItem* Row(const std::string& number)
    {
        auto* view = dynamic_cast<TItemListView*>(Item(FourCC("ITEM")));
        for (int32_t index = 1; view != nullptr && view->fItemList != nullptr && index <= view->fItemList->GetSize();
             ++index)
            if (auto* row = dynamic_cast<THBCIUPDKontoItem*>(view->fItemList->ItemAt(index));
                row != nullptr && row->fRecord.kontonummer.View() == number) {
                view->SelectItemRow(static_cast<int16_t>(view->fItemList->IdentityIndexOf(row)), false, true, true);
                return row;
            }
        return nullptr;
    }

    std::string fUser;
    bridgetest::TListedAccounts fOwn;
    TKontoMessenger* fSavedMessenger = nullptr;
    int fMediumAsked = 0;
    int fProcedureAsked = 0;
};

TEST_F(PINTANSetUpTestBank, ATwoStepAccessIsSetUpFromTheFirstPageToALinkedOwnAccount)
{
    if (!testbank::HBCITestBank::HaveRecordedData())
        GTEST_SKIP() << "recorded bank answers not found in " << testbank::HBCITestBank::RecordedDataFolder();
    const std::string hitans = RecordedHITANS();
    if (hitans.empty())
        GTEST_SKIP() << "the recorded answer lacks HITANS version 6";
    if (!PythonHasModule("sqlite3"))
        GTEST_SKIP() << "Python's sqlite3 module is not installed";
    TEigenkonto* account = OwnAccount(kLinked);
    testbank::Script script(testbank::Transport::kHTTPS);
    AddSetUp(script, fUser, hitans);
    testbank::HBCITestBank bank(script);
    ASSERT_TRUE(bank.Running());

    bridgetest::DialogSteps steps(Answers());
    bridgetest::TrustPanelAnswer trust(res::GetIndString(kHBCIFilePrompts, kTrustPanelDefaultTitle));
    ASSERT_NO_FATAL_FAILURE(Start(kKontoAssistentNewZugang));
    ASSERT_EQ(Current(), kKontoAssistentNewZugang);
    Next();
    ASSERT_EQ(Current(), 3312);
    Choose(FourCC("HBCT"));
    Next();
    ASSERT_EQ(Current(), 3700);
    Choose(FourCC("r2TN"));
    Next();
    ASSERT_EQ(Current(), 3703);
    Choose(FourCC("MANU"));
    Next();
    ASSERT_EQ(Current(), pintanpanel::kSignatur);
    Choose(FourCC("rSGN"));
    Next();
    ASSERT_EQ(Current(), 3462);
    EXPECT_EQ(fKonto->fVerfahren, 40);
    Type(FourCC("BLZ "), "100 200 30");
    Type(FourCC("IP  "), bank.URL());
    Type(FourCC("BENU"), fUser);
    Type(FourCC("KDID"), fUser);
    Next();
    ASSERT_EQ(Current(), 3464) << LastError() << testing::PrintToString(steps.fAlerts);
    Next();
    // Neither list file nor bank key: straight to the synchronisation.
    ASSERT_EQ(Current(), pintanpanel::kSynch) << LastError() << testing::PrintToString(steps.fAlerts);
    Next();
    ASSERT_EQ(Current(), kTANMediumPage) << LastError() << testing::PrintToString(steps.fAlerts);
    // The one procedure the user may use is taken without a question.
    EXPECT_EQ(fProcedureAsked, 0);
    auto* fetch = dynamic_cast<TCheckBox*>(Item(FourCC("CABF")));
    ASSERT_NE(fetch, nullptr);
    fetch->SetState(true, true);
    Next();
    ASSERT_EQ(Current(), kUPDPage) << LastError() << testing::PrintToString(steps.fAlerts);
    // The bank names one usable medium; the page asks all the same.
    EXPECT_EQ(fMediumAsked, 1);
    Next();
    ASSERT_EQ(Current(), kDonePage) << LastError() << testing::PrintToString(steps.fAlerts);
    Next();
    ASSERT_EQ(Current(), assistpanel::kUPDKonten) << LastError() << testing::PrintToString(steps.fAlerts);

    // The bank's account that is kept by hand takes the access.
    ASSERT_NE(Row(kOther), nullptr);
    ASSERT_NE(Row(kLinked), nullptr);
    Click(FourCC("NEW "));
    dynamic_cast<TApplication*>(gApplication)->PerformQueuedCommands();
    ASSERT_EQ(Current(), kOldAccountPage) << testing::PrintToString(steps.fAlerts);
    Next();
    dynamic_cast<TApplication*>(gApplication)->PerformQueuedCommands();
    // Back on the bank's accounts, where the user ends the set-up.
    ASSERT_TRUE(IsAccountAssistantOpen());
    EXPECT_EQ(Current(), assistpanel::kUPDKonten);
    if (IsAccountAssistantOpen())
        fKonto->Close(false);
    fKonto = nullptr;
    dynamic_cast<TApplication*>(gApplication)->PerformQueuedCommands();
    bank.ExpectNoDeviation();

    // The access's records: the linked account's (stored first, when the
    // account was kept by hand) and the access's own, both finished with
    // the two-step procedure.
    EXPECT_EQ(Records(), std::to_string(account->GetID()) + " 80 40 300\n0 80 40 300\n");
    // The medium's procedure and TAN medium, kept with the access.
    int32_t function = 0;
    CStr255_AC medium;
    ASSERT_TRUE(LoadPINTANChoice(280, CKreditinstitutsCode(kBank), CStr255_AC(fUser), function, medium));
    EXPECT_EQ(function, kChipTANOptisch);
    EXPECT_EQ(std::string(medium.View()), "Mein Telefon");
    // The own account as the database holds it.
    TEigenkonto* stored = GetEigenkontoByID(account->GetID());
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->fZugangBLZ, 10020030);
    EXPECT_EQ(stored->fBenutzerkennung, fUser);
    EXPECT_EQ(stored->fVerfahren, 40);
    EXPECT_EQ(stored->fZugangsart, 80);
    EXPECT_EQ(stored->fZugangAdresse, bank.URL());
    ReleaseEntity(stored);
}

// Previous on each page that talks to the bank: nothing reaches it (its
// script has no step), no stage is stored and the page before is shown.
TEST_F(PINTANSetUpTestBank, PreviousOnThePagesThatTalkToTheBankSendsNothing)
{
    const int16_t pages[] = {3464,
                             pintanpanel::kSynch,
                             kTANMediumPage,
                             kUPDPage,
                             pintanpanel::kChangePIN,
                             pintanpanel::kGeneratorSynch};
    for (const int16_t page : pages) {
        SCOPED_TRACE(page);
        testbank::Script script(testbank::Transport::kHTTPS);
        testbank::HBCITestBank bank(script);
        ASSERT_TRUE(bank.Running());
        bridgetest::DialogSteps steps(Answers());
        ASSERT_NO_FATAL_FAILURE(Start(page, 40, fUser, [&] { fKonto->fServerAddress = bank.URL(); }));
        if (auto* fetch = dynamic_cast<TCheckBox*>(Item(FourCC("CABF"))))
            fetch->SetState(true, true);
        Click(kAssistentBack);
        dynamic_cast<TApplication*>(gApplication)->PerformQueuedCommands();
        EXPECT_TRUE(steps.fAlerts.empty()) << testing::PrintToString(steps.fAlerts);
        EXPECT_EQ(fMediumAsked, 0);
        if (IsAccountAssistantOpen()) {
            EXPECT_NE(Current(), page);
            EXPECT_NE(Current(), kKontoAssistentFailure);
            EXPECT_EQ(StoredStage(), -1);
            fKonto->Close(false);
        }
        fKonto = nullptr;
        dynamic_cast<TApplication*>(gApplication)->PerformQueuedCommands();
        EXPECT_TRUE(bank.Requests().empty());
        bank.ExpectNoDeviation();
    }
}

} // namespace pintan_setup_test_bank_test
