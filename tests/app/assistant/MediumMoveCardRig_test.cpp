// The medium-move pages between a key file and an RDH card, driven by
// clicks, with the kernel's dialogs going over TCP to the test bank in its
// real RDH mode and the card an emulated GD23 card behind a private
// smart-card daemon (tests/cards/pcscd_rig.sh). From a key file to the card
// (page 3437, which names the chip-card family): the card in the reader
// gets a record for the access and makes the new keys, the bank takes them
// from a key change signed by the key file, and the access, its record and
// its own accounts take the RDH card. From the card to a new key file (page
// 3440): the password must be typed twice alike, the key change goes out
// signed by the card, and the new file opens with that password. Each test
// needs a daemon of its own; without it, or without python3-cryptography
// and openssl, the tests skip with a message.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "../../VODARUR/cards/PCSCRigSupport.h"
#include "AssistentWindowTest.h"
#include "BridgeTestAccounts.h"
#include "CException_AC.h"
#include "CHBCIInternSicherheitsMedienRegistry.h"
#include "CryptoTestTools.h"
#include "HBCITestBank.h"
#include "PythonScripts.h"
#include "RDHTestBankKeys.h"
#include "UEigenkonto.h"
#include "UHBCISCReaderHandler.h"
#include "UHBCISmartCardAppGD.h"
#include "UInMenue.h"
#include "UKontoMessenger.h"
#include "UZentavoAssistentAdmin.h"
#include "UZugangRecord.h"
#include "ui/FileDialogs.h"

namespace medium_move_card_rig_test {

namespace fs = std::filesystem;
using assistenttest::StoreZugang;

uint32_t Id(const char* text)
{
    return (uint32_t(uint8_t(text[0])) << 24) | (uint32_t(uint8_t(text[1])) << 16) | (uint32_t(uint8_t(text[2])) << 8) |
           uint32_t(uint8_t(text[3]));
}

constexpr int32_t kBLZ = 12345678;
constexpr const char* kBank = "12345678";
constexpr const char* kCardPIN = "12345";
constexpr int16_t kRDH2File = 152;
constexpr int16_t kRDHCard = 11;
constexpr uint32_t kPIN1 = ui::FourCC("PIN1");
constexpr uint32_t kPIN2 = ui::FourCC("PIN2");

class PCSCRigMediumMovePages : public assistenttest::AssistentWindowTest {
protected:
    void SetUp() override
    {
        // Set up whole: the base's tear-down runs after a skip as well.
        AssistentWindowTest::SetUp();
        if (const std::string reason = RigSkipReason(kPlainName); !reason.empty())
            GTEST_SKIP() << reason;
        if (!PythonHasModule("cryptography"))
            GTEST_SKIP() << "python3-cryptography is not installed; the test bank and the card need it";
        fSavedMessenger = gKontoMessenger;
        gKontoMessenger = &fOwn;
        fSavedNeighbours = GetEigenkontoNeighbours();
        SetEigenkontoNeighbours(&fUser);
        fRestore = true;
        fFolder = fs::temp_directory_path() / ("medium-move-card-" + std::to_string(getpid()));
        fs::remove_all(fFolder);
        fs::create_directories(fFolder);
        ui::SetGetFileHook([](const ui::GetFileRequest&, std::vector<std::string>&) { return -128; });
        ui::SetPutFileHook([this](const ui::PutFileRequest&, ui::PutFileAnswer& answer) {
            answer.path = NewFile().string();
            ++fSaveRequests;
            return 0;
        });
    }
    void TearDown() override
    {
        AssistentWindowTest::TearDown();
        CHBCIInternSicherheitsMedienRegistry::GetRegistry().RemoveAll();
        fCard.reset();
        if (!fRestore)
            return;
        ui::SetGetFileHook(nullptr);
        ui::SetPutFileHook(nullptr);
        gKontoMessenger = fSavedMessenger;
        SetEigenkontoNeighbours(fSavedNeighbours);
        for (TEigenkonto* account : fOwn.fAccounts)
            ReleaseEntity(account);
        fOwn.fAccounts.clear();
        fs::remove_all(fFolder);
    }

    fs::path NewFile() const { return fFolder / "neu.rdh"; }

    // The card of `profile` in the rig's first reader, its key pool two
    // fresh 768-bit pairs.
    void PutCard(const char* profile)
    {
        for (const char* name : {"key1.pem", "key2.pem"})
            ASSERT_EQ(cryptotest::RunTool("openssl genrsa -out " + fKeys.File(name) + " 768"), 0);
        setenv("ZENTAVO_GD_KEY_POOL", fKeys.Path().c_str(), 1);
        fCard = std::make_unique<CardProcess>(kPort0, profile);
        unsetenv("ZENTAVO_GD_KEY_POOL");
        ASSERT_TRUE(fCard->Started());
        CHBCISCReaderHandler& handler = CHBCISCReaderHandler::GetInstance();
        for (int attempt = 0; attempt < 100; ++attempt) {
            handler.RefreshReaders(false);
            try {
                handler.GetReaderCard(CStr255_AC(kReader0));
                return;
            } catch (const CException_AC&) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        FAIL() << "the daemon does not report the card";
    }

    // The access's registered medium of `verfahren`.
    static CRefCountingPtr_AC<CHBCIInternSicherheitsMedium> Medium(const std::string& user, int16_t verfahren)
    {
        return CRefCountingPtr_AC<CHBCIInternSicherheitsMedium>(
            CHBCIInternSicherheitsMedienRegistry::GetRegistry().GetSicherheitsMedium(
                280, CKreditinstitutsCode(kBank), CStr255_AC(user.c_str()), verfahren, 300));
    }
    // An own account of the access, with its access record.
    TEigenkonto* OwnAccount(const std::string& user, int16_t verfahren)
    {
        auto* account = new TEigenkonto();
        account->IEigenkonto(0, nullptr);
        account->Insert(0);
        account->fZugangBLZ = kBLZ;
        account->fBenutzerkennung = account->fKundenID = user;
        account->fVerfahren = verfahren;
        account->fZugangAdresse = "127.0.0.1:9";
        account->fHBCIVersion = 300;
        fOwn.fAccounts.push_back(account);
        StoreZugang(CurrentMenuUserID(), account->GetID(), 80, verfahren, kBLZ, user, "127.0.0.1:9");
        return account;
    }
    // The bank's keys onto the access's medium, and a script whose bank
    // holds them and the medium's active keys.
    testbank::Script BankScript(CHBCIInternSicherheitsMedium& medium)
    {
        // A card asks for its PIN's update verification before it writes.
        bridgetest::DialogSteps steps(Answers(kCardPIN));
        rdhtestbank::SetBankKeys(medium, kBank, medium.GetKundenChiffrierSchluessel(), fBankS, fBankV);
        testbank::Script script(testbank::Transport::kTCP);
        script.BankKey('S', fBankS.privateDER).BankKey('V', fBankV.privateDER);
        rdhtestbank::AddCustomerKeys(script, medium);
        return script;
    }
    // The key change up to the message with the new keys, signed with
    // `signier` and encrypted, and the end of its dialog.
    static void AddKeyChange(testbank::Script& script, const std::string& signier)
    {
        script.Add("key change, opening").Segments({"HKIDN", "HKVVB", "HKISA", "HKISA"}).NewDialog()
            .Signatures(1).Encrypted(true).Value("HNSHK:11", signier);
        script.Add("key change").Segments({"HKSAK", "HKSAK"}).MessageNumber(2).Signatures(1).Encrypted(true)
            .Value("HNSHK:11", signier);
        script.AddDialogEnd("key change, end", 3);
    }
    // Opens the page for the access of `user` on `verfahren` at the bank.
    void StartAt(int16_t page, const std::string& user, int16_t verfahren, const testbank::HBCITestBank& bank)
    {
        Start(page, verfahren, user, [&] {
            fKonto->fBLZ = kBLZ;
            fKonto->fServerAddress = bank.URL();
        });
    }
    // The kernel's questions answered: the reader choice with the rig's
    // reader, every PIN or password prompt with `secret`, anything else
    // confirmed.
    static std::vector<bridgetest::DialogSteps::Step> Answers(const std::string& secret)
    {
        return std::vector<bridgetest::DialogSteps::Step>(20, [secret](TWindow& window, TDialogView& dialog) {
            if (auto* field = dynamic_cast<TStaticText*>(window.FindSubView(Id("PSWD"))))
                field->SetText(secret, false);
            dialog.Dismiss(Id("OK  "));
        });
    }
    // The record of the card that holds `user`, or 0 (reading asks for the
    // card's PIN).
    static int16_t CardRecordOf(const std::string& user)
    {
        bridgetest::DialogSteps steps(Answers(kCardPIN));
        for (int16_t n = 1; n <= 5; ++n) {
            CardBankVerbindung record;
            unsigned char empty = 0;
            if (HBCIChipCardRDHReadBankverbindung(CStr255_AC(kReader0).Pascal(), n, &record, &empty) != 0)
                return 0;
            if (empty == 0 && record.bankCode == kBLZ && record.userID.View() == user)
                return n;
        }
        return 0;
    }
    // The stored procedure of the access's record.
    int32_t StoredVerfahren()
    {
        uint8_t record[kZugangRecordLength];
        return fKonto->ReadZugangRecord(false, record) == 0 ? GetRecordInt32(record, zugang::kVerfahren) : -1;
    }

    rdhtestbank::BankKeyPair fBankS{768};
    rdhtestbank::BankKeyPair fBankV{768};
    cryptotest::TempFolder fKeys;
    std::unique_ptr<CardProcess> fCard;
    fs::path fFolder;
    int fSaveRequests = 0;
    bridgetest::TListedAccounts fOwn;
    bridgetest::TLoggedInUser fUser;
    TKontoMessenger* fSavedMessenger = nullptr;
    EigenkontoNeighbours* fSavedNeighbours = nullptr;
    bool fRestore = false;
};

TEST_F(PCSCRigMediumMovePages, AKeyFileAccessMovesToTheRDHCardInTheReader)
{
    const std::string user = "Kunde2";
    ASSERT_NO_FATAL_FAILURE(PutCard("gd23_rdh_new"));
    TEigenkonto* own = OwnAccount(user, kRDH2File);
    // The access's key file (where the put-file hook says) with active keys.
    PanelSecret secret;
    secret.Assign("geheim123");
    {
        bridgetest::DialogSteps steps({}); // the kernel's removable-disk question
        ASSERT_EQ(assistkernel::CreateKeyFile(kBank, user, kRDH2File, secret.Span()), 0);
    }
    ASSERT_EQ(assistkernel::GenerateUserKeys(300, kBank, user, kRDH2File, true), 0);
    auto file = Medium(user, kRDH2File);
    ASSERT_NE(file.Get(), nullptr);
    file->ActivateNeuerKundenSignierSchluessel(2);
    file->ActivateNeuerKundenChiffrierSchluessel(2);
    const int oldFiles = fSaveRequests;
    testbank::Script script = BankScript(*file);
    AddKeyChange(script, rdhtestbank::NameText(file->GetKundenSignierSchluesselName()));
    testbank::HBCITestBank bank(script);
    ASSERT_TRUE(bank.Running());

    // Previous moves nothing and writes nothing onto the card.
    ASSERT_NO_FATAL_FAILURE(StartAt(3437, user, kRDH2File, bank));
    Click(kAssistentBack);
    EXPECT_TRUE(bank.Requests().empty());
    EXPECT_EQ(CardRecordOf(user), 0);
    fKonto->Close(false);
    fKonto = nullptr;

    ASSERT_NO_FATAL_FAILURE(StartAt(3437, user, kRDH2File, bank));
    {
        bridgetest::DialogSteps steps(Answers(kCardPIN));
        Click(kAssistentNext);
    }
    ASSERT_NE(Current(), kKontoAssistentFailure);
    EXPECT_EQ(fKonto->fVerfahren, kRDHCard);
    EXPECT_EQ(own->fVerfahren, kRDHCard);
    EXPECT_EQ(StoredVerfahren(), kRDHCard);
    EXPECT_EQ(CardRecordOf(user), 1) << "the card holds no record for the access";
    EXPECT_EQ(fSaveRequests, oldFiles) << "a move to a card asks for a file";
    auto card = Medium(user, kRDHCard);
    ASSERT_NE(card.Get(), nullptr);
    EXPECT_TRUE(rdhtestbank::BankTook(bank, rdhtestbank::NameText(card->GetKundenSignierSchluesselName())));
    EXPECT_TRUE(rdhtestbank::BankTook(bank, rdhtestbank::NameText(card->GetKundenChiffrierSchluesselName())));
    bank.ExpectNoDeviation();
}

TEST_F(PCSCRigMediumMovePages, ACardAccessMovesToANewKeyFileThatOpensWithThePasswordTypedTwice)
{
    const std::string user = "Kunde1";
    ASSERT_NO_FATAL_FAILURE(PutCard("gd23_rdh_change"));
    TEigenkonto* own = OwnAccount(user, kRDHCard);
    auto card = Medium(user, kRDHCard);
    ASSERT_NE(card.Get(), nullptr);
    {
        bridgetest::DialogSteps steps(Answers(kCardPIN));
        card->AssertAccessibleAndVerified();
    }
    testbank::Script script = BankScript(*card);
    AddKeyChange(script, rdhtestbank::NameText(card->GetKundenSignierSchluesselName()));
    testbank::HBCITestBank bank(script);
    ASSERT_TRUE(bank.Running());

    // Two passwords that differ keep the page and reach nobody.
    ASSERT_NO_FATAL_FAILURE(StartAt(3440, user, kRDHCard, bank));
    Type(kPIN1, "geheim456");
    Type(kPIN2, "geheim465");
    {
        bridgetest::DialogSteps steps({});
        Click(kAssistentNext);
    }
    EXPECT_EQ(Current(), 3440);
    EXPECT_TRUE(bank.Requests().empty());
    EXPECT_EQ(fSaveRequests, 0);

    Type(kPIN1, "geheim456");
    Type(kPIN2, "geheim456");
    {
        bridgetest::DialogSteps steps(Answers(kCardPIN));
        Click(kAssistentNext);
    }
    ASSERT_NE(Current(), kKontoAssistentFailure);
    // The page names the key-file family; the kernel answers the profile
    // the new file took.
    const int16_t moved = fKonto->fVerfahren;
    EXPECT_TRUE(assistkernel::IsRDHFileProcedure(moved)) << moved;
    EXPECT_EQ(own->fVerfahren, moved);
    EXPECT_EQ(StoredVerfahren(), moved);
    auto file = Medium(user, moved);
    ASSERT_NE(file.Get(), nullptr);
    EXPECT_TRUE(rdhtestbank::BankTook(bank, rdhtestbank::NameText(file->GetKundenSignierSchluesselName())));
    EXPECT_EQ(CardRecordOf(user), 0) << "the card's record still names the access";
    bank.ExpectNoDeviation();

    // The new file opens with the password typed on the page, and with no
    // other.
    ASSERT_TRUE(fs::exists(NewFile()));
    for (const char* password : {"geheim456", "geheim465"}) {
        SCOPED_TRACE(password);
        ASSERT_EQ(assistkernel::CloseMedium(kBank, user, moved), 0);
        bridgetest::DialogSteps steps(Answers(password));
        const int32_t opened = assistkernel::OpenMedium(kBank, user, moved);
        if (std::string(password) == "geheim456")
            EXPECT_EQ(opened, 0);
        else
            EXPECT_NE(opened, 0);
    }
}

} // namespace medium_move_card_rig_test
