// The chip-card pages against emulated cards (their bank connections set
// in the card profiles) through a real smart-card daemon (tests/cards/
// pcscd_rig.sh), with the kernel's own card entries: on an RDH card (a GD23
// card) the administer page's rows, Previous on the change page leaving
// every record byte for byte, the changed, deleted and added records read
// back through the card entries, and a card of type 3 full with two
// connections; on DDV and SECCOS cards the choose page's filter, the values
// the access takes and the card bound to the chosen access, read back from
// the kernel's alias store. Each test needs a daemon of its own (a card put
// in after another is not always reported). Without the daemon, or under
// another reader name, the tests skip with a message.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "../../VODARUR/cards/PCSCRigSupport.h"
#include "AssistentWindowTest.h"
#include "CException_AC.h"
#include "UApplication.h"
#include "UAssistentKernelCards.h"
#include "UHBCISCReaderHandler.h"
#include "UHBCIChipCardEntries.h"
#include "UHBCISmartCardAppDDV.h"
#include "UHBCISmartCardAppGD.h"
#include "UZentavoAssistentPINTAN.h"
#include "UZentavoAssistentPINTANAdmin.h"
#include "UZentavoAssistentPINTANChipcard.h"
#include "UZentavoAssistentRDH.h"
#include "UHBCIReaderViews.h"

namespace card_rig_test {

using assistkernel::CardFamily;

uint32_t Id(const char* text)
{
    return (uint32_t(uint8_t(text[0])) << 24) | (uint32_t(uint8_t(text[1])) << 16) | (uint32_t(uint8_t(text[2])) << 8) |
           uint32_t(uint8_t(text[3]));
}

// The card's records as the kernel's read entry gives them, up to its end.
std::vector<CardBankVerbindung> CardRecords()
{
    std::vector<CardBankVerbindung> records;
    const CStr255_AC name(kReader0);
    for (int16_t n = 1; n < 20; ++n) {
        CardBankVerbindung record;
        unsigned char empty = 0;
        if (HBCIChipCardRDHReadBankverbindung(name.Pascal(), n, &record, &empty) != 0)
            break;
        if (empty != 0)
            record = CardBankVerbindung();
        records.push_back(record);
    }
    return records;
}

bool SameRecords(const std::vector<CardBankVerbindung>& a, const std::vector<CardBankVerbindung>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::memcmp(&a[i], &b[i], sizeof a[i]) != 0)
            return false;
    return true;
}

// The used records of the card, "bank user service" each.
std::vector<std::string> UsedRecords()
{
    std::vector<std::string> used;
    for (const CardBankVerbindung& record : CardRecords())
        if (record.bankCode != 0)
            used.push_back(std::to_string(record.bankCode) + " " + std::string(record.userID.View()) + " " +
                           std::to_string(record.commService));
    return used;
}

// The PINs in the order the kernel asks for them, the last one again for
// any further question; alerts are answered with their default button.
std::vector<bridgetest::DialogSteps::Step> PINSequence(const std::vector<std::string>& pins)
{
    std::vector<bridgetest::DialogSteps::Step> steps;
    for (size_t i = 0; i < 20; ++i) {
        const std::string pin = pins[std::min(i, pins.size() - 1)];
        steps.push_back([pin](TWindow& window, TDialogView& dialog) {
            if (auto* field = dynamic_cast<TStaticText*>(window.FindSubView(Id("PSWD"))))
                field->SetText(pin, false);
            dialog.Dismiss(Id("OK  "));
        });
    }
    return steps;
}
std::vector<bridgetest::DialogSteps::Step> PINSteps(const std::string& pin)
{
    return PINSequence({pin});
}

class PCSCRigCardPages : public assistenttest::AssistentWindowTest {
protected:
    void SetUp() override
    {
        // Set up whole: the base's tear-down runs after a skip as well.
        AssistentWindowTest::SetUp();
        if (const std::string reason = RigSkipReason(kPlainName); !reason.empty())
            GTEST_SKIP() << reason;
        assistkernel::SetCardKernelForTesting({});
    }
    // The daemon reports the card a moment after its process started; the
    // registry is asked until it sees it (a bounded wait).
    static bool CardSeen()
    {
        CHBCISCReaderHandler& handler = CHBCISCReaderHandler::GetInstance();
        for (int attempt = 0; attempt < 100; ++attempt) {
            handler.RefreshReaders(false);
            try {
                handler.GetReaderCard(CStr255_AC(kReader0));
                return true;
            } catch (const CException_AC&) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    void StartAdmin()
    {
        Start(cardpanel::kRDHAdmin, 0, "", [this] { fKonto->fCardReaderName = kReader0; });
    }
    std::vector<std::string> Rows()
    {
        std::vector<std::string> rows;
        auto* list = dynamic_cast<TItemListView*>(Item(Id("ITEM")));
        if (list == nullptr || list->fItemList == nullptr)
            return rows;
        for (int32_t i = 1; i <= list->fItemList->GetSize(); ++i)
            rows.push_back(list->fItemList->ItemAt(i)->GetCellText(1));
        return rows;
    }
    void SelectRow(int16_t row)
    {
        dynamic_cast<TItemListView*>(Item(Id("ITEM")))->SelectItemRow(row, false, true, true);
    }
    static void Perform() { dynamic_cast<TApplication*>(gApplication)->PerformQueuedCommands(); }
    static void AddBank(int32_t code, const char* name)
    {
        auto* bank = new TBank();
        bank->IBank(code, nullptr);
        bank->fName = name;
        bank->Insert(0);
        bank->Release();
    }
};

TEST_F(PCSCRigCardPages, TheAdministerPageChangesDeletesAndAddsTheRecordsOfTheCard)
{
    bridgetest::DialogSteps steps(PINSteps("12345"));
    // The change page's bank-code field takes banks of the directory only.
    AddBank(12345678, "Beispielbank");
    CardProcess card(kPort0, "gd23_bank");
    ASSERT_TRUE(card.Started());
    ASSERT_TRUE(CardSeen());
    const std::vector<CardBankVerbindung> before = CardRecords();
    ASSERT_EQ(before.size(), 5u);
    const CStr255_AC name(kReader0);

    int16_t type = 0;
    ASSERT_EQ(HBCIChipCardGetType(name.Pascal(), 0, &type), 0);
    ASSERT_NO_FATAL_FAILURE(StartAdmin());
    ASSERT_EQ(Rows().size(), 3u) << "the deleted and the empty record are no rows";
    std::string maximum = "^0";
    if (auto* dialog = dynamic_cast<TDialogView*>(Item(Id("DLOG"))))
        dialog->SubstituteParameters(maximum);
    EXPECT_EQ(maximum, "5") << "card type " << type;
    EXPECT_EQ(Rows()[0].substr(0, 10), "123 456 78");

    // Previous on the change page: the card as it was.
    SelectRow(1);
    Click(Id("CHAN"));
    Perform();
    ASSERT_EQ(Current(), cardpanel::kRDHChange);
    Type(Id("IP  "), "neu.example.de");
    Click(kAssistentBack);
    ASSERT_EQ(Current(), cardpanel::kRDHAdmin);
    EXPECT_TRUE(SameRecords(CardRecords(), before)) << "Previous wrote to the card";

    // Next writes the record as the pages write them.
    SelectRow(1);
    Click(Id("CHAN"));
    Perform();
    ASSERT_EQ(Current(), cardpanel::kRDHChange);
    Type(Id("IP  "), "neu.example.de");
    Type(Id("KDID"), "");
    Click(kAssistentNext);
    ASSERT_EQ(Current(), cardpanel::kRDHAdmin);
    std::vector<CardBankVerbindung> after = CardRecords();
    ASSERT_EQ(after.size(), 5u);
    EXPECT_EQ(after[0].commAddress.View(), "neu.example.de");
    EXPECT_EQ(after[0].countryCode, 280);
    EXPECT_EQ(after[0].commService, 2);
    EXPECT_TRUE(after[0].commAddressSuffix.IsEmpty()) << "the suffix \"01\" is written empty";
    EXPECT_EQ(after[0].userID.View(), "Kunde1");
    EXPECT_EQ(after[0].bankCode, 12345678);

    // Deleting the last row clears its record.
    SelectRow(3);
    const size_t alerts = steps.fAlerts.size();
    Click(Id("DEL "));
    Perform();
    EXPECT_EQ(steps.fAlerts.size(), alerts + 1);
    after = CardRecords();
    ASSERT_EQ(after.size(), 5u);
    EXPECT_EQ(after[3].bankCode, 0);
    EXPECT_TRUE(after[3].userID.IsEmpty());
    EXPECT_EQ(Rows().size(), 2u);

    // Adding fills a free record.
    Click(Id("NEW "));
    Perform();
    ASSERT_EQ(Current(), cardpanel::kRDHAdd);
    Type(Id("BLZ "), "100 200 30");
    Type(Id("IP  "), "add.example.de");
    Type(Id("BENU"), "Neu");
    Click(kAssistentNext);
    EXPECT_EQ(steps.fAlerts.size(), alerts + 1) << "no alert on adding";
    ASSERT_EQ(Current(), cardpanel::kRDHAdmin);
    after = CardRecords();
    bool found = false;
    for (const CardBankVerbindung& record : after)
        if (record.userID.View() == "Neu") {
            found = true;
            EXPECT_EQ(record.bankCode, 10020030);
            EXPECT_EQ(record.commAddress.View(), "add.example.de");
            EXPECT_EQ(record.commService, 2);
        }
    EXPECT_TRUE(found) << "the added record is on the card";
    EXPECT_EQ(Rows().size(), 3u);
}

TEST_F(PCSCRigCardPages, ACardOfType3HoldsTwoConnections)
{
    bridgetest::DialogSteps steps(PINSteps("12345"));
    CardProcess card(kPort0, "gd22_bank");
    ASSERT_TRUE(card.Started());
    ASSERT_TRUE(CardSeen());
    const CStr255_AC name(kReader0);
    int16_t type = 0;
    ASSERT_EQ(HBCIChipCardGetType(name.Pascal(), 0, &type), 0);
    ASSERT_EQ(type, 3);

    ASSERT_NO_FATAL_FAILURE(StartAdmin());
    ASSERT_EQ(Rows().size(), 1u);
    std::string maximum = "^0";
    if (auto* dialog = dynamic_cast<TDialogView*>(Item(Id("DLOG"))))
        dialog->SubstituteParameters(maximum);
    EXPECT_EQ(maximum, "2");
    Click(Id("NEW "));
    Perform();
    ASSERT_EQ(Current(), cardpanel::kRDHAdd);
    Type(Id("BLZ "), "100 200 30");
    Type(Id("IP  "), "zwei.example.de");
    Type(Id("BENU"), "Zwei");
    Click(kAssistentNext);
    ASSERT_EQ(Current(), cardpanel::kRDHAdmin);
    ASSERT_EQ(Rows().size(), 2u);
    const size_t alerts = steps.fAlerts.size();
    Click(Id("NEW "));
    Perform();
    EXPECT_EQ(Current(), cardpanel::kRDHAdmin) << "the third connection is refused";
    ASSERT_EQ(steps.fAlerts.size(), alerts + 1);
    EXPECT_NE(steps.fAlerts.back().find("keine weitere"), std::string::npos) << steps.fAlerts.back();
}

TEST_F(PCSCRigCardPages, ChoosingAConnectionOfADDVCardBindsTheCardToTheAccess)
{
    bridgetest::DialogSteps steps(PINSteps("12345"));
    CardProcess card(kPort0, "ddv_typ1");
    ASSERT_TRUE(card.Started());
    ASSERT_TRUE(CardSeen());
    AddBank(37040044, "Zweite Bank");

    // Record 1 is of service 1: the choose page lists record 3 only, the
    // administer page both.
    ASSERT_NO_FATAL_FAILURE(Start(3384, 0, "", [this] { fKonto->fCardReaderName = kReader0; }));
    ASSERT_EQ(Rows().size(), 2u);
    fKonto->Close(false);
    fKonto = nullptr;
    ASSERT_NO_FATAL_FAILURE(Start(3382, 0, "", [this] { fKonto->fCardReaderName = kReader0; }));
    ASSERT_EQ(Rows().size(), 1u);
    EXPECT_EQ(Rows()[0].substr(0, 10), "370 400 44");
    EXPECT_EQ(assistkernel::KeyAliasExists("37040044", "KUNDE2", 100), 0);
    SelectRow(1);
    Click(kAssistentNext);
    EXPECT_EQ(Current(), 3387);
    EXPECT_EQ(fKonto->fVerfahren, 100);
    EXPECT_EQ(fKonto->fServerAddress, "10.0.0.1");
    EXPECT_EQ(assistkernel::KeyAliasExists("37040044", "KUNDE2", 100), 1) << "the alias store names the card";
    assistkernel::DeleteKeyAlias("37040044", "KUNDE2", 100);
}

TEST_F(PCSCRigCardPages, ChoosingAConnectionOfASECCOSCardTakesFinTS30AndTheCardValues)
{
    bridgetest::DialogSteps steps(PINSteps("123456"));
    CardProcess card(kPort0, "seccos_notepad");
    ASSERT_TRUE(card.Started());
    ASSERT_TRUE(CardSeen());

    ASSERT_NO_FATAL_FAILURE(Start(cardpanel::kSECCOSAdmin, 0, "", [this] { fKonto->fCardReaderName = kReader0; }));
    const std::vector<std::string> all = Rows();
    fKonto->Close(false);
    fKonto = nullptr;
    ASSERT_NO_FATAL_FAILURE(Start(3391, 0, "", [this] { fKonto->fCardReaderName = kReader0; }));
    const std::vector<std::string> usable = Rows();
    // The record of user ABC has no bank code: a row to administer, none to
    // choose.
    EXPECT_EQ(all.size(), 2u);
    ASSERT_EQ(usable.size(), 1u);
    EXPECT_EQ(usable[0].substr(0, 10), "100 200 30");
    SelectRow(1);
    Click(kAssistentNext);
    EXPECT_EQ(Current(), 3392);
    EXPECT_EQ(fKonto->fVerfahren, 20);
    EXPECT_EQ(fKonto->fHBCIVersion, 300);
    EXPECT_EQ(fKonto->fBenutzerkennung, "KUNDE1");
    EXPECT_EQ(fKonto->fCardKeyState, 5);
    EXPECT_EQ(fKonto->fCardApplication, 5) << "the card version of the master file";
    EXPECT_EQ(assistkernel::KeyAliasExists("10020030", "KUNDE1", 20), 1) << "the alias store names the card";
    assistkernel::DeleteKeyAlias("10020030", "KUNDE1", 20);
}

// ---- the PIN/TAN chip-card pages

constexpr const char* kTANBank = "10020030";

class PCSCRigPINTANCardPages : public PCSCRigCardPages {
protected:
    void TearDown() override
    {
        for (const int16_t procedure : {34, 35})
            assistkernel::DeleteKeyAlias(kTANBank, fUser, procedure);
        fCard.reset();
        PCSCRigCardPages::TearDown();
    }
    // The card is seen and the reader takes PINs on the computer.
    static bool TANCardSeen()
    {
        if (!CardSeen())
            return false;
        CHBCISCReaderHandler::GetInstance().GetReader(CStr255_AC(kReader0)).SetClassFlags(CHBCISCReader::kClass1 |
                                                                                         CHBCISCReader::kClass4);
        return true;
    }
    void StartAt(int16_t page, int16_t procedure)
    {
        Start(page, procedure, fUser, [this] { fKonto->fCardReaderName = kReader0; });
    }
    // The reader chooser of a card page set to the rig's first slot.
    void ChooseTheRigsReader()
    {
        auto* popup = dynamic_cast<TSCReaderPopup*>(Item(Id("CARD")));
        ASSERT_NE(popup, nullptr);
        popup->SetReaderName(kReader0);
        popup->UpdateReaderList();
        std::string reader;
        popup->GetSelectedReader(reader);
        ASSERT_EQ(reader, kReader0);
    }
    void Next()
    {
        Item(kAssistentNext)->SetViewEnabled(true, true);
        Click(kAssistentNext);
        Perform();
    }
    void NextWithTheRigsReader()
    {
        ASSERT_NO_FATAL_FAILURE(ChooseTheRigsReader());
        Next();
    }
    // The page's card work with Next, as its button runs it.
    int32_t Work() { return fKonto->fCurrentPanel->DoPanelAction(true); }
    // Next on a task's last page closes the assistant unless its work
    // failed.
    void NextClosesTheAssistant(const bridgetest::DialogSteps& steps)
    {
        Next();
        if (IsAccountAssistantOpen()) {
            int32_t error = 0;
            fKonto->GetNumValue(kAssistentErrorKey, error);
            ADD_FAILURE() << "still open on page " << Current() << ", error " << error << " "
                          << testing::PrintToString(steps.fAlerts);
            fKonto->Close(false);
        }
        fKonto = nullptr;
    }
    // The card of `profile` in the rig's first slot, seen by the kernel.
    void Insert(const char* profile)
    {
        fCard = std::make_unique<CardProcess>(kPort0, profile);
        ASSERT_TRUE(fCard->Started());
        ASSERT_TRUE(TANCardSeen());
    }
    // The card page of `procedure` refuses the card in the reader with
    // -32508, shows its failure page and binds nothing.
    void ExpectRefused(int16_t page, int16_t procedure)
    {
        ASSERT_NO_FATAL_FAILURE(StartAt(page, procedure));
        ASSERT_NO_FATAL_FAILURE(ChooseTheRigsReader());
        EXPECT_EQ(Work(), kWrongPINTANCard);
        Next();
        EXPECT_EQ(Current(), kKontoAssistentFailure);
        EXPECT_EQ(assistkernel::KeyAliasExists(kTANBank, fUser, procedure), 0);
        fKonto->Close(false);
        fKonto = nullptr;
    }
    // The generator page binds the card in the reader to the access (the
    // card PIN answered with `pin` should the card ask for it).
    void BindTheGeneratorCard(const std::string& pin)
    {
        bridgetest::DialogSteps steps(PINSteps(pin));
        ASSERT_NO_FATAL_FAILURE(StartAt(pintancardpanel::kGeneratorCard, 35));
        ASSERT_NO_FATAL_FAILURE(NextWithTheRigsReader());
        EXPECT_EQ(Current(), 3470) << testing::PrintToString(steps.fAlerts);
        EXPECT_EQ(assistkernel::KeyAliasExists(kTANBank, fUser, 35), 1) << "the alias store names the card";
        fKonto->Close(false);
        fKonto = nullptr;
    }
    std::string fUser = "TANKUNDE";
    std::unique_ptr<CardProcess> fCard;
};

TEST_F(PCSCRigPINTANCardPages, TheTANRSAPagesListTheServiceThreeConnectionsAndBindTheChosenOne)
{
    bridgetest::DialogSteps steps(PINSteps("12345"));
    ASSERT_NO_FATAL_FAILURE(Insert("gd23_tanrsa"));
    const std::vector<std::string> before = UsedRecords();

    ASSERT_NO_FATAL_FAILURE(StartAt(pintancardpanel::kWhichRSACard, 34));
    ASSERT_NO_FATAL_FAILURE(NextWithTheRigsReader());
    ASSERT_EQ(Current(), pintancardpanel::kCardConnections) << testing::PrintToString(steps.fAlerts);
    // Records of service 2 and empty ones are not offered.
    const std::vector<std::string> rows = Rows();
    ASSERT_EQ(rows.size(), 2u) << testing::PrintToString(rows);
    EXPECT_NE(rows[0].find("TANUSER"), std::string::npos) << rows[0];
    EXPECT_NE(rows[1].find("OTHER"), std::string::npos) << rows[1];

    // Previous binds nothing.
    SelectRow(1);
    Click(kAssistentBack);
    EXPECT_EQ(assistkernel::KeyAliasExists(kTANBank, fUser, 34), 0);
    ASSERT_NO_FATAL_FAILURE(NextWithTheRigsReader());
    ASSERT_EQ(Current(), pintancardpanel::kCardConnections);
    SelectRow(1);
    // The page after it reads the card's TAN lists: this page's work and
    // next page are asked directly.
    fKonto->fCurrentPanel->WillLeave();
    EXPECT_EQ(fKonto->fCurrentPanel->DoPanelAction(true), 0) << testing::PrintToString(steps.fAlerts);
    EXPECT_EQ(fKonto->fCurrentPanel->GetTargetPanelID(kAssistentNext), pintanpanel::kBankKey);
    EXPECT_EQ(assistkernel::KeyAliasExists(kTANBank, fUser, 34), 1) << "the alias store names the card";
    EXPECT_EQ(UsedRecords(), before) << "choosing a connection wrote to the card";
}

TEST_F(PCSCRigPINTANCardPages, AGeneratorCardIsRefusedByTheTANRSAPagesAndBoundByTheGeneratorPage)
{
    ASSERT_NO_FATAL_FAILURE(Insert("smarttan"));
    ASSERT_NO_FATAL_FAILURE(ExpectRefused(pintancardpanel::kWhichRSACard, 34));

    ASSERT_NO_FATAL_FAILURE(StartAt(pintancardpanel::kGeneratorCard, 35));
    Click(kAssistentBack);
    EXPECT_EQ(assistkernel::KeyAliasExists(kTANBank, fUser, 35), 0) << "Previous bound the card";
    fKonto->Close(false);
    fKonto = nullptr;
    ASSERT_NO_FATAL_FAILURE(BindTheGeneratorCard("12345"));
}

TEST_F(PCSCRigPINTANCardPages, AGD23CardIsRefusedByTheGeneratorPage)
{
    bridgetest::DialogSteps steps(PINSteps("12345"));
    ASSERT_NO_FATAL_FAILURE(Insert("gd23_tanrsa"));
    ExpectRefused(pintancardpanel::kGeneratorCard, 35);
}

TEST_F(PCSCRigPINTANCardPages, ANewConnectionIsWrittenToTheCardWithServiceThree)
{
    bridgetest::DialogSteps steps(PINSteps("12345"));
    ASSERT_NO_FATAL_FAILURE(Insert("gd23_tanrsa"));
    const std::vector<std::string> before = UsedRecords();

    ASSERT_NO_FATAL_FAILURE(StartAt(pintancardpanel::kNewCard, 34));
    Click(kAssistentBack);
    EXPECT_EQ(UsedRecords(), before) << "Previous wrote to the card";
    fKonto->Close(false);
    fKonto = nullptr;

    ASSERT_NO_FATAL_FAILURE(StartAt(pintancardpanel::kNewCard, 34));
    EXPECT_EQ(fKonto->fCurrentPanel->DoPanelAction(true), 0) << testing::PrintToString(steps.fAlerts);
    std::vector<std::string> expected = before;
    expected.push_back(std::string(kTANBank) + " " + fUser + " 3");
    std::vector<std::string> after = UsedRecords();
    ASSERT_GE(after.size(), expected.size());
    // The kernel keeps a companion record beside a service-3 connection.
    EXPECT_EQ(std::vector<std::string>(after.begin(), after.begin() + std::ptrdiff_t(expected.size())), expected);
    EXPECT_EQ(assistkernel::KeyAliasExists(kTANBank, fUser, 34), 1) << "the alias store names the card";
}

TEST_F(PCSCRigPINTANCardPages, ACardWithoutRoomLeadsToItsPageAndKeepsItsRecords)
{
    bridgetest::DialogSteps steps(PINSteps("12345"));
    ASSERT_NO_FATAL_FAILURE(Insert("gd23_tanrsa_full"));
    const std::vector<std::string> before = UsedRecords();
    ASSERT_EQ(before.size(), 4u);

    ASSERT_NO_FATAL_FAILURE(StartAt(pintancardpanel::kNewCard, 34));
    Click(kAssistentNext);
    Perform();
    EXPECT_EQ(Current(), pintancardpanel::kCardFull) << testing::PrintToString(steps.fAlerts);
    EXPECT_EQ(UsedRecords(), before);
    EXPECT_EQ(assistkernel::KeyAliasExists(kTANBank, fUser, 34), 0);
}

TEST_F(PCSCRigPINTANCardPages, TheGeneratorPagesChangeTheCardPIN)
{
    ASSERT_NO_FATAL_FAILURE(Insert("smarttan"));
    ASSERT_NO_FATAL_FAILURE(BindTheGeneratorCard("12345"));
    // Old PIN, new PIN, the new one again.
    {
        bridgetest::DialogSteps steps(PINSequence({"12345", "54321", "54321"}));
        ASSERT_NO_FATAL_FAILURE(StartAt(pintanadminpanel::kGeneratorChangePIN, 35));
        NextClosesTheAssistant(steps);
        EXPECT_EQ(steps.Done(), 3u);
    }
    // The card takes the new PIN as the old one now.
    bridgetest::DialogSteps steps(PINSequence({"54321", "12345", "12345"}));
    EXPECT_EQ(assistkernel::SmartTANChangePIN(kTANBank, fUser, 35), 0);
    EXPECT_EQ(steps.Done(), 3u);
}

TEST_F(PCSCRigPINTANCardPages, TheGeneratorPagesReplaceTheTransportPIN)
{
    ASSERT_NO_FATAL_FAILURE(Insert("smarttan_transport"));
    ASSERT_NO_FATAL_FAILURE(BindTheGeneratorCard("5678"));
    {
        // The transport PIN is not asked: the new PIN and its repetition.
        bridgetest::DialogSteps steps(PINSequence({"13579", "13579"}));
        ASSERT_NO_FATAL_FAILURE(StartAt(pintanadminpanel::kGeneratorTransportPIN, 35));
        NextClosesTheAssistant(steps);
        EXPECT_EQ(steps.Done(), 2u);
    }
    // The card has no transport PIN left to replace.
    bridgetest::DialogSteps steps(PINSequence({"24680", "24680"}));
    EXPECT_EQ(assistkernel::SmartTANReplaceTransportPIN(kTANBank, fUser, 35), -32551);
}

} // namespace card_rig_test
