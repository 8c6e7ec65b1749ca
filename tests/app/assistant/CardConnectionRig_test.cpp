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

#include <chrono>
#include <cstring>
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
#include "UZentavoAssistentRDH.h"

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

// The card's PIN, each time the kernel asks for it; alerts are answered
// with their default button.
std::vector<bridgetest::DialogSteps::Step> PINSteps(const std::string& pin)
{
    return std::vector<bridgetest::DialogSteps::Step>(20, [pin](TWindow& window, TDialogView& dialog) {
        if (auto* field = dynamic_cast<TStaticText*>(window.FindSubView(Id("PSWD"))))
            field->SetText(pin, false);
        dialog.Dismiss(Id("OK  "));
    });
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

} // namespace card_rig_test
