// The chip-card key pages with the kernel's own entries against emulated
// cards behind a real smart-card daemon (tests/cards/pcscd_rig.sh) and the
// scripted test bank in its real RDH mode over TCP: the key sending pages
// send the card's public keys in a first-keys dialog signed by the card,
// the bank takes them (they are the card's: the moduli of the key files the
// emulated card holds), and its answer decides the INI letter, the next page
// and, for a SECCOS card, the stage the access is stored at. The RDH bank
// key page of a card holding the bank's keys records its stage. A
// VR-NetWorld card fresh from its bank is chosen on the RDH card pages and
// goes through the version and bank key pages to the sending of the one key
// set it holds, which the bank takes. A SECCOS card whose keys the bank has
// yet to learn is chosen on the SECCOS card pages: the version page fetches
// the bank's parameters, the profile page takes the profile the user
// chooses, the bank key page the bank's keys, and the card's keys go to the
// bank. Each test needs a daemon of its own; without the daemon, openssl or
// python3-cryptography the tests skip with a message.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../../VODARUR/cards/CardTestSupport.h"
#include "../../VODARUR/cards/GDCardSignatureCheck.h"
#include "../../VODARUR/cards/PCSCRigSupport.h"
#include "AssistentWindowTest.h"
#include "CException_AC.h"
#include "CHBCIInternSicherheitsMedienRegistry.h"
#include "CryptoTestTools.h"
#include "HBCITestBank.h"
#include "RDHTestBankKeys.h"
#include "UApplication.h"
#include "UAssistentKernelCards.h"
#include "UBank.h"
#include "UHBCIChipCardEntries.h"
#include "UHBCIInternRDHChipkarte.h"
#include "UHBCIInternRDHSECCOSChipkarte.h"
#include "UHBCISCReaderHandler.h"
#include "UPopup.h"
#include "UZentavoAssistentRDH.h"
#include "UZentavoAssistentSECCOS.h"

namespace card_keys_test_bank_test {

using cryptotest::RunTool;
using rdhtestbank::BankKeyPair;
using rdhtestbank::BankTook;
using testbank::HBCITestBank;
using testbank::Script;

constexpr int32_t kCountry = 280;

// The card's PIN for every question the kernel asks; alerts are answered
// with their default button.
std::vector<bridgetest::DialogSteps::Step> PINAnswers(const std::string& pin)
{
    return std::vector<bridgetest::DialogSteps::Step>(20, [pin](TWindow& window, TDialogView& dialog) {
        if (auto* field = dynamic_cast<TStaticText*>(window.FindSubView(ui::FourCC("PSWD"))))
            field->SetText(pin, false);
        dialog.Dismiss(ui::FourCC("OK  "));
    });
}

// The bytes of a hex text.
std::string Bytes(const std::string& hex)
{
    const cryptotest::Bytes bytes = cryptotest::FromHex(hex);
    return std::string(bytes.begin(), bytes.end());
}

class PCSCRigCardKeys : public assistenttest::AssistentWindowTest {
protected:
    // The bank's keys in the length the card's procedure takes.
    explicit PCSCRigCardKeys(uint32_t bankKeyBits = 2048) : fBankS(bankKeyBits), fBankV(bankKeyBits) {}

    void SetUp() override
    {
        // Set up whole: the base's tear-down runs after a skip as well.
        AssistentWindowTest::SetUp();
        if (const std::string reason = RigSkipReason(kPlainName); !reason.empty())
            GTEST_SKIP() << reason;
        if (const std::string reason = gdcardtest::CardKeysSkipReason(); !reason.empty())
            GTEST_SKIP() << reason;
        assistkernel::SetCardKernelForTesting({});
    }
    void TearDown() override
    {
        if (fCard != nullptr) {
            CHBCIInternSicherheitsMedienRegistry::GetRegistry().RemoveAll();
            assistkernel::DeleteKeyAlias(fBank, fUser, fProcedure);
            fCard.reset();
        }
        AssistentWindowTest::TearDown();
    }

    // The card of `profile` in the rig's first reader, bound to the access
    // as the choose page binds it.
    void Insert(const char* profile, const std::string& bank, const std::string& user, int16_t procedure)
    {
        fBank = bank;
        fUser = user;
        fProcedure = procedure;
        fCard = std::make_unique<CardProcess>(kPort0, profile);
        ASSERT_TRUE(fCard->Started());
        CHBCISCReaderHandler& handler = CHBCISCReaderHandler::GetInstance();
        bool seen = false;
        for (int attempt = 0; attempt < 100 && !seen; ++attempt) {
            handler.RefreshReaders(false);
            try {
                handler.GetReaderCard(CStr255_AC(kReader0));
                seen = true;
            } catch (const CException_AC&) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
        ASSERT_TRUE(seen) << "the daemon does not report the card";
        handler.GetReader(CStr255_AC(kReader0)).SetClassFlags(CHBCISCReader::kClass1);
        ASSERT_EQ(assistkernel::GetCardKernel().storeAlias(bank, user, procedure, kReader0), 0);
    }

    // The assistant on `page` for the card's access at `bank`.
    void StartAtBank(int16_t page, const HBCITestBank& bank, int16_t keyState)
    {
        Start(page, fProcedure, fUser, [&] {
            fKonto->fBLZ = std::stoi(fBank);
            fKonto->fServerAddress = bank.URL();
            fKonto->fCardReaderName = kReader0;
            fKonto->fCardKeyState = keyState;
        });
    }

    // The bank directory knows the card's bank (the choose page asks).
    static void AddToBankDirectory(const std::string& code)
    {
        auto* bank = new TBank();
        bank->IBank(std::stoi(code), nullptr);
        bank->fName = "Testbank";
        bank->Insert(0);
        bank->Release();
    }

    // The bank's public keys as the medium keeps them.
    void GiveTheBankKeys(CHBCIInternSicherheitsMedium& medium, const CHBCIPublicKey& shape)
    {
        rdhtestbank::SetBankKeys(medium, fBank, shape, fBankS, fBankV);
    }

    Script BankScript() const
    {
        Script script(testbank::Transport::kTCP);
        script.BankKey('S', fBankS.privateDER).BankKey('V', fBankV.privateDER);
        return script;
    }

    // What the bank was sent (the opened requests) and what it did.
    static std::string Requests(const HBCITestBank& bank)
    {
        std::string text;
        for (const testbank::RecordedEvent& event : bank.Events())
            if (event.kind == "PLAIN" || event.kind == "EVENT")
                text += event.kind + " " + std::to_string(event.step) + ": " + event.bytes + "\n";
        return text;
    }
    // The opened request of the script's step `step`.
    static std::string Plain(const HBCITestBank& bank, int step)
    {
        for (const testbank::RecordedEvent& event : bank.Events())
            if (event.kind == "PLAIN" && event.step == step)
                return event.bytes;
        return {};
    }

    std::string Failure()
    {
        int32_t error = 0;
        fKonto->GetNumValue(kAssistentErrorKey, error);
        return "page " + std::to_string(Current()) + ", error " + std::to_string(error);
    }

    cryptotest::TempFolder fCardKeys;
    std::unique_ptr<CardProcess> fCard;
    std::string fBank;
    std::string fUser;
    int16_t fProcedure = 0;
    BankKeyPair fBankS;
    BankKeyPair fBankV;
};

// ---- SECCOS: the card's one key pair of each kind goes out as first keys

constexpr int16_t kSECCOS = 206;
constexpr const char* kSECCOSBank = "37040044";
constexpr const char* kSECCOSUser = "Kunde6";

struct SECCOSCase {
    const char* name;
    const char* answerCode; // the bank's word on the INI letter
    int32_t stage;
    int16_t next;
};

// The SECCOS card of seccos_medium with its keys, in the reader and bound
// to the access of its record of user "Kunde6" (key state 1: the bank has
// yet to learn the card's keys).
class PCSCRigSECCOSCard : public PCSCRigCardKeys {
protected:
    void SetUp() override
    {
        PCSCRigCardKeys::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        for (const char* name : {"sign", "decipher"})
            ASSERT_EQ(RunTool("openssl genrsa -out " + fCardKeys.File(std::string(name) + ".pem") + " 2048"), 0);
        setenv("ZENTAVO_CARD_KEYS", fCardKeys.Path().c_str(), 1);
        ASSERT_NO_FATAL_FAILURE(Insert("seccos_medium", kSECCOSBank, kSECCOSUser, kSECCOS));
        unsetenv("ZENTAVO_CARD_KEYS");
    }
    static std::string CardKey(char kind)
    {
        return std::string("280:") + kSECCOSBank + ":" + kSECCOSUser + ":" + kind + ":6:1";
    }
    // Whether the first keys of the script's step `step` carry the card's
    // public keys (the moduli of the key files the emulated card holds).
    void ExpectTheCardsKeysSent(const HBCITestBank& bank, int step)
    {
        const std::string sent = Plain(bank, step);
        for (const char* name : {"sign", "decipher"}) {
            const std::string modulus = gdcardtest::KeyModulus(fCardKeys.File(std::string(name) + ".pem"));
            ASSERT_FALSE(modulus.empty());
            EXPECT_NE(sent.find(Bytes(modulus)), std::string::npos) << name << " is not in the first keys";
        }
    }
};

class PCSCRigCardKeysSECCOS : public PCSCRigSECCOSCard, public ::testing::WithParamInterface<SECCOSCase> {};

TEST_P(PCSCRigCardKeysSECCOS, TheCardsKeysGoToTheBankAndItsAnswerGivesStageAndPage)
{
    const SECCOSCase& c = GetParam();
    bridgetest::DialogSteps steps(PINAnswers("123456"));
    CRefCountingPtr_AC<CHBCIInternRDHSECCOSChipkarte> medium(
        new CHBCIInternRDHSECCOSChipkarte(kCountry, CKreditinstitutsCode(kSECCOSBank), CStr255_AC(kSECCOSUser),
                                          kSECCOS));
    ASSERT_EQ(CodeOf([&] { medium->AssertAccessibleAndVerified(); }), 0);
    ASSERT_EQ(CodeOf([&] { GiveTheBankKeys(*medium, medium->GetKundenChiffrierSchluessel()); }), 0);
    CHBCIInternSicherheitsMedienRegistry::GetRegistry().Add(medium.Get());

    Script script = BankScript();
    script.Add("first keys")
        .Segments({"HKIDN", "HKSAK", "HKSAK"})
        .NewDialog()
        .Signatures(1)
        .Encrypted(true)
        .Value("HKIDN:2", kSECCOSUser)
        .Value("HKSAK:3", "RDH:6")
        .Value("HNSHK:11", CardKey('S'))
        .AddReturnCode(c.answerCode, "HKSAK");
    script.AddDialogEnd("first keys, end", 2);
    HBCITestBank bank(script);
    ASSERT_TRUE(bank.Running());

    // The access as the set-up stored it before its keys go out.
    Store(20, kSECCOS, std::stoi(kSECCOSBank), kSECCOSUser);
    // Previous sends nothing.
    ASSERT_NO_FATAL_FAILURE(StartAtBank(3394, bank, 1));
    Click(kAssistentBack);
    EXPECT_FALSE(BankTook(bank, CardKey('S')));
    fKonto->Close(false);
    fKonto = nullptr;

    ASSERT_NO_FATAL_FAILURE(StartAtBank(3394, bank, 1));
    Click(kAssistentNext);
    EXPECT_EQ(Current(), c.next) << Failure() << "\n" << Requests(bank) << testing::PrintToString(steps.fAlerts);
    EXPECT_EQ(StoredStage(), c.stage);
    EXPECT_TRUE(BankTook(bank, CardKey('S'))) << Requests(bank);
    EXPECT_TRUE(BankTook(bank, CardKey('V'))) << Requests(bank);
    ExpectTheCardsKeysSent(bank, 0);
    if (StoredStage() != -1)
        fKonto->DeleteZugangRecord(false);
    bank.ExpectNoDeviation();
}

INSTANTIATE_TEST_SUITE_P(Letter, PCSCRigCardKeysSECCOS,
                         ::testing::Values(SECCOSCase{"Needed", "3310", 60, 3396},
                                           SECCOSCase{"NotNeeded", "3320", 75, cardpanel::kSECCOSActivate}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- SECCOS: a card whose keys the bank has yet to learn is chosen on the
// SECCOS card pages; the version page fetches the bank's parameters, the
// bank key page the bank's keys, and the card's keys go out as first keys

// The bank's public key of `kind` as HIISA segment `number` answering the
// request's segment `number` + 1.
std::string BankKeySegment(int number, char kind, const BankKeyPair& pair)
{
    auto binary = [](const HBCISecByteBlock& block) {
        return "@" + std::to_string(block.size()) + "@" +
               std::string(reinterpret_cast<const char*>(block.data()), block.size());
    };
    return "HIISA:" + std::to_string(number) + ":3:" + std::to_string(number + 1) + "+1+KEYS+1+224+280:" +
           kSECCOSBank + ":" + kSECCOSBank + ":" + kind + ":1:1+" + (kind == 'S' ? "6:19" : "5:18") + ":10:" +
           binary(pair.modulus) + ":12:" + binary(pair.exponent) + ":13";
}

constexpr int16_t kSECCOSProfilePage = 3395;

class PCSCRigCardSetUpSECCOS : public PCSCRigSECCOSCard {
protected:
    void SetUp() override
    {
        PCSCRigSECCOSCard::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        AddToBankDirectory(kSECCOSBank);
    }
};

TEST_F(PCSCRigCardSetUpSECCOS, TheChosenCardGetsTheBanksKeysAndSendsItsOwn)
{
    bridgetest::DialogSteps steps(PINAnswers("123456"));
    // The choose page binds the card to the access itself.
    ASSERT_EQ(assistkernel::DeleteKeyAlias(fBank, fUser, fProcedure), 0);

    Script script = BankScript();
    script.AddAnonymousInit("anonymous parameters", kSECCOSBank);
    script.Add("anonymous parameters, end").Segments({"HKEND"}).NewDialog(false);
    // The bank's keys for the profile chosen, handed out unsigned-asked and
    // signed by the bank.
    script.Add("bank keys").Segments({"HKIDN", "HKVVB", "HKISA", "HKISA"}).NewDialog().Signatures(0)
        .Encrypted(false).Value("HKISA:3", "RDH:6").GiveDialogId("KEYS").SignAnswer()
        .AnswerSegment(BankKeySegment(3, 'S', fBankS))
        .AnswerSegment(BankKeySegment(4, 'V', fBankV));
    script.AddDialogEnd("bank keys, end", 2);
    // The card's keys under that profile, signed by the card; the bank
    // needs no INI letter.
    script.Add("first keys").Segments({"HKIDN", "HKSAK", "HKSAK"}).NewDialog().Signatures(1).Encrypted(true)
        .Value("HKIDN:2", kSECCOSUser).Value("HKSAK:3", "RDH:6").Value("HNSHK:11", CardKey('S'))
        .AddReturnCode("3320", "HKSAK");
    script.AddDialogEnd("first keys, end", 2);
    HBCITestBank bank(script);
    ASSERT_TRUE(bank.Running());

    // The choose page lists the card's connections; the one of "Kunde6"
    // gives the SECCOS family, FinTS 3.0 and key state 1.
    ASSERT_NO_FATAL_FAILURE(Start(3391, 0, "", [this] { fKonto->fCardReaderName = kReader0; }));
    auto* list = dynamic_cast<TItemListView*>(Item(ui::FourCC("ITEM")));
    ASSERT_TRUE(list != nullptr && list->fItemList != nullptr);
    int16_t row = 0;
    for (int32_t i = 1; i <= list->fItemList->GetSize(); ++i)
        if (list->fItemList->ItemAt(i)->GetCellText(1).find(kSECCOSUser) != std::string::npos)
            row = static_cast<int16_t>(i);
    ASSERT_NE(row, 0) << "no row of " << kSECCOSUser;
    list->SelectItemRow(row, false, true, true);
    Click(kAssistentNext);
    ASSERT_EQ(Current(), 3392) << Failure();
    EXPECT_EQ(fKonto->fVerfahren, 20);
    EXPECT_EQ(fKonto->fHBCIVersion, 300);
    EXPECT_EQ(fKonto->fBenutzerkennung, kSECCOSUser);
    EXPECT_EQ(fKonto->fCardKeyState, 1);
    EXPECT_EQ(assistkernel::KeyAliasExists(kSECCOSBank, kSECCOSUser, 20), 1);
    // The card's record names no address the test bank listens on.
    fKonto->fServerAddress = bank.URL();
    // The version page fetches the bank's parameters; the profile page
    // offers the card's profiles, of which the user takes RDH-6.
    Click(kAssistentNext);
    ASSERT_EQ(Current(), kSECCOSProfilePage) << Failure() << "\n" << Requests(bank);
    std::vector<int32_t> offered;
    for (uint16_t i = 0; i < fKonto->fProfiles.count; ++i)
        offered.push_back(fKonto->fProfiles.codes[i]);
    const auto rdh6 = std::find(offered.begin(), offered.end(), kSECCOS);
    ASSERT_NE(rdh6, offered.end()) << testing::PrintToString(offered);
    auto* popup = dynamic_cast<TPopup*>(Item(ui::FourCC("pPro")));
    ASSERT_NE(popup, nullptr);
    popup->SetCurrentItem(static_cast<int16_t>(rdh6 - offered.begin() + 1), false);
    fKonto->fCurrentPanel->DoEvent(popup, kPopupEvent);
    Click(kAssistentNext);
    ASSERT_EQ(Current(), 3393) << Failure() << "\n" << Requests(bank);
    EXPECT_EQ(fKonto->fVerfahren, kSECCOS);
    // The bank key page fetches the bank's keys (their hash confirmed) and,
    // the card's keys being new, goes on to their sending.
    Click(kAssistentNext);
    ASSERT_EQ(Current(), cardpanel::kSECCOSSendKeys) << Failure() << "\n" << Requests(bank)
                                                     << testing::PrintToString(steps.fAlerts);
    Click(kAssistentNext);
    EXPECT_EQ(Current(), cardpanel::kSECCOSActivate) << Failure() << "\n" << Requests(bank);
    EXPECT_EQ(StoredStage(), 75);
    EXPECT_TRUE(BankTook(bank, CardKey('S'))) << Requests(bank);
    EXPECT_TRUE(BankTook(bank, CardKey('V'))) << Requests(bank);
    ExpectTheCardsKeysSent(bank, 4);
    if (StoredStage() != -1)
        fKonto->DeleteZugangRecord(false);
    bank.ExpectNoDeviation();
}

// ---- RDH: a GD card makes its key pairs, sends them as first keys, and
// with its keys at the bank its bank key page records stage 70

constexpr int16_t kRDHCardProcedure = 11;
constexpr const char* kRDHBank = "12345678";
constexpr const char* kRDHUser = "Kunde1";
constexpr int16_t kRDHBankKeyPage = 3372;

struct RDHCase {
    const char* name;
    const char* answerCode; // the bank's word on the INI letter, if any
    int16_t next;
};

class PCSCRigCardKeysRDH : public PCSCRigCardKeys, public ::testing::WithParamInterface<RDHCase> {
protected:
    PCSCRigCardKeysRDH() : PCSCRigCardKeys(768) {}
    void SetUp() override
    {
        PCSCRigCardKeys::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // The card takes the first two pool keys when it starts (they sign
        // and decipher); generating its new key pairs takes the next two.
        for (const char* name : {"key1", "key2", "key3", "key4"})
            ASSERT_EQ(RunTool("openssl genrsa -out " + fCardKeys.File(std::string(name) + ".pem") + " 768"), 0);
        setenv("ZENTAVO_GD_KEY_POOL", fCardKeys.Path().c_str(), 1);
        ASSERT_NO_FATAL_FAILURE(Insert("gd23_rdh_change", kRDHBank, kRDHUser, kRDHCardProcedure));
        unsetenv("ZENTAVO_GD_KEY_POOL");
    }
    std::string Modulus(const char* name) { return Bytes(gdcardtest::KeyModulus(fCardKeys.File(name))); }
    // The names of the customer keys the bank took.
    static std::vector<std::string> Taken(const HBCITestBank& bank)
    {
        const std::string prefix = "took the customer key ";
        std::vector<std::string> names;
        for (const testbank::RecordedEvent& event : bank.Events())
            if (event.bytes.starts_with(prefix))
                names.push_back(event.bytes.substr(prefix.size()));
        return names;
    }
};

TEST_P(PCSCRigCardKeysRDH, TheCardsNewKeysGoToTheBankAndItsBankKeyPageThenRecordsStage70)
{
    const RDHCase& c = GetParam();
    bridgetest::DialogSteps steps(PINAnswers("12345"));
    CRefCountingPtr_AC<CHBCIInternRDHChipkarte> medium(new CHBCIInternRDHChipkarte(
        kCountry, CKreditinstitutsCode(kRDHBank), CStr255_AC(kRDHUser), kRDHCardProcedure));
    ASSERT_EQ(CodeOf([&] { medium->AssertAccessibleAndVerified(); }), 0);
    ASSERT_EQ(CodeOf([&] { GiveTheBankKeys(*medium, medium->GetKundenChiffrierSchluessel()); }), 0);
    CHBCIInternSicherheitsMedienRegistry::GetRegistry().Add(medium.Get());

    Script script = BankScript();
    testbank::Step& firstKeys = script.Add("first keys")
                                    .Segments({"HKIDN", "HKSAK", "HKSAK"})
                                    .NewDialog()
                                    .Signatures(1)
                                    .Encrypted(true)
                                    .Value("HKIDN:2", kRDHUser);
    if (*c.answerCode != '\0')
        firstKeys.AddReturnCode(c.answerCode, "HKSAK");
    script.AddDialogEnd("first keys, end", 2);
    HBCITestBank bank(script);
    ASSERT_TRUE(bank.Running());
    Store(50, kRDHCardProcedure, std::stoi(kRDHBank), kRDHUser);

    // Key state 0: both key pairs are made on the card, then sent.
    ASSERT_NO_FATAL_FAILURE(StartAtBank(cardpanel::kRDHGenerateKeys, bank, 0));
    Click(kAssistentNext);
    ASSERT_EQ(Current(), cardpanel::kRDHSendKeys) << Failure() << testing::PrintToString(steps.fAlerts);
    EXPECT_TRUE(Taken(bank).empty()) << "generating sends nothing";
    Click(kAssistentNext);
    EXPECT_EQ(Current(), c.next) << Failure() << "\n" << Requests(bank) << testing::PrintToString(steps.fAlerts);
    EXPECT_EQ(Taken(bank).size(), 2u) << Requests(bank);
    // What went out are the keys the card made, not those it started with.
    const std::string sent = Plain(bank, 0);
    for (const char* name : {"key3.pem", "key4.pem"})
        EXPECT_NE(sent.find(Modulus(name)), std::string::npos) << name << " is not in the first keys";
    for (const char* name : {"key1.pem", "key2.pem"})
        EXPECT_EQ(sent.find(Modulus(name)), std::string::npos) << name << " went out";
    fKonto->Close(false);
    fKonto = nullptr;

    // Key states 4 and 5: the keys are at the bank and the card holds the
    // bank's; the page checks them on the card and records stage 70.
    for (int16_t keyState : {4, 5}) {
        SCOPED_TRACE(keyState);
        Store(50, kRDHCardProcedure, std::stoi(kRDHBank), kRDHUser);
        ASSERT_NO_FATAL_FAILURE(StartAtBank(kRDHBankKeyPage, bank, keyState));
        Click(kAssistentNext);
        EXPECT_EQ(Current(), cardpanel::kRDHKeysDone) << Failure();
        EXPECT_EQ(StoredStage(), 70);
        fKonto->DeleteZugangRecord(false);
        fKonto->Close(false);
        fKonto = nullptr;
    }
    bank.ExpectNoDeviation();
}

// Without the bank's word a card's first keys need the INI letter; 3320
// skips its page.
INSTANTIATE_TEST_SUITE_P(Letter, PCSCRigCardKeysRDH,
                         ::testing::Values(RDHCase{"Needed", "", cardpanel::kRDHIniLetter},
                                           RDHCase{"NotNeeded", "3320", cardpanel::kRDHNoIniLetter}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- VR-NetWorld: a card fresh from its bank, chosen on the RDH card
// pages, goes through the version and bank key pages and sends the one key
// set it holds as first keys

constexpr const char* kVRUser = "VRKunde";

class PCSCRigCardSetUpVRNetWorld : public PCSCRigCardKeys {
protected:
    PCSCRigCardSetUpVRNetWorld() : PCSCRigCardKeys(768) {}
    void SetUp() override
    {
        PCSCRigCardKeys::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        for (const char* name : {"key1", "key2"})
            ASSERT_EQ(RunTool("openssl genrsa -out " + fCardKeys.File(std::string(name) + ".pem") + " 768"), 0);
        setenv("ZENTAVO_GD_KEY_POOL", fCardKeys.Path().c_str(), 1);
        ASSERT_NO_FATAL_FAILURE(Insert("vrnetworld_first_keys", kRDHBank, kVRUser, kRDHCardProcedure));
        unsetenv("ZENTAVO_GD_KEY_POOL");
        AddToBankDirectory(kRDHBank);
    }
};

TEST_F(PCSCRigCardSetUpVRNetWorld, TheChosenCardSendsTheKeysItHoldsToTheBank)
{
    bridgetest::DialogSteps steps(PINAnswers("12345"));
    // The card holds the test bank's keys, as its bank would have put its
    // own there.
    CRefCountingPtr_AC<CHBCIInternRDHChipkarte> medium(new CHBCIInternRDHChipkarte(
        kCountry, CKreditinstitutsCode(kRDHBank), CStr255_AC(kVRUser), kRDHCardProcedure));
    ASSERT_EQ(CodeOf([&] { medium->AssertAccessibleAndVerified(); }), 0);
    ASSERT_EQ(medium->GetCardType(), Chipkarte::kVRNetWorld);
    ASSERT_EQ(CodeOf([&] { GiveTheBankKeys(*medium, medium->GetKundenChiffrierSchluessel()); }), 0);
    CHBCIInternSicherheitsMedienRegistry::GetRegistry().Add(medium.Get());
    // The choose page binds the card to the access itself.
    ASSERT_EQ(assistkernel::DeleteKeyAlias(fBank, fUser, fProcedure), 0);
    const std::string signier = rdhtestbank::NameText(medium->GetKundenSignierSchluesselName());
    const std::string chiffrier = rdhtestbank::NameText(medium->GetKundenChiffrierSchluesselName());

    Script script = BankScript();
    script.Add("first keys").Segments({"HKIDN", "HKSAK", "HKSAK"}).NewDialog().Signatures(1).Encrypted(true)
        .Value("HKIDN:2", kVRUser).Value("HNSHK:11", signier);
    script.AddDialogEnd("first keys, end", 2);
    HBCITestBank bank(script);
    ASSERT_TRUE(bank.Running());

    // The choose page lists the card's one connection and takes it: the
    // RDH card procedure and the key state of a card whose keys the bank
    // has yet to learn.
    ASSERT_NO_FATAL_FAILURE(Start(3370, 0, "", [this] { fKonto->fCardReaderName = kReader0; }));
    auto* list = dynamic_cast<TItemListView*>(Item(ui::FourCC("ITEM")));
    ASSERT_TRUE(list != nullptr && list->fItemList != nullptr);
    ASSERT_EQ(list->fItemList->GetSize(), 1);
    list->SelectItemRow(1, false, true, true);
    Click(kAssistentNext);
    ASSERT_EQ(Current(), 3371) << Failure();
    EXPECT_EQ(fKonto->fVerfahren, kRDHCardProcedure);
    EXPECT_EQ(fKonto->fBenutzerkennung, kVRUser);
    EXPECT_EQ(fKonto->fCardKeyState, 1);
    EXPECT_EQ(assistkernel::KeyAliasExists(kRDHBank, kVRUser, kRDHCardProcedure), 1);
    // The card's record names no address the test bank listens on.
    fKonto->fServerAddress = bank.URL();
    Click(kAssistentNext);
    ASSERT_EQ(Current(), kRDHBankKeyPage) << Failure();
    // The bank's keys are on the card: on to the sending of the card's keys.
    Click(kAssistentNext);
    ASSERT_EQ(Current(), cardpanel::kRDHSendKeys) << Failure() << testing::PrintToString(steps.fAlerts);
    Click(kAssistentNext);
    EXPECT_NE(Current(), kKontoAssistentFailure) << Failure() << "\n" << Requests(bank);
    EXPECT_TRUE(rdhtestbank::BankTook(bank, signier)) << Requests(bank);
    EXPECT_TRUE(rdhtestbank::BankTook(bank, chiffrier)) << Requests(bank);
    bank.ExpectNoDeviation();
}

} // namespace card_keys_test_bank_test
