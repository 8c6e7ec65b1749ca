// An RDH key-file access (HBCI 2.2) set up on the assistant's window
// offscreen against the scripted test bank with its real RDH side, from the
// first page (3310) to an own account kept by hand that takes the access,
// with the kernel started as the program starts it: the bank's parameters
// fetched anonymously on the version page, a new key file, the bank's keys
// read from the bank's key file with the hash question, the customer's keys generated from the
// area's events and sent (the bank takes them from HKSAK), the INI letter
// printed, the synchronisation signed with the new keys, the user's
// accounts listed and the account kept by hand linked. Afterwards Python's
// sqlite3 reads the database file: file 42 at stage 80, and the own
// account's access, procedure, version, address, business transactions
// and retrieval method. Previous on the synchronisation and own-account
// pages leaves the database as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "AssistentWindowTest.h"
#include "BridgeDialogSteps.h"
#include "BridgeTestAccounts.h"
#include "CHBCIBPDListElementList.h"
#include "HBCITestBank.h"
#include "IniLetterAnswer.h"
#include "PythonScripts.h"
#include "RDHTestBankKeys.h"
#include "UCTreeDatabase.h"
#include "UCarbonPrinting.h"
#include "UEigenkonto.h"
#include "UItemList.h"
#include "UKontoMessenger.h"
#include "UPopup.h"
#include "UZentavoAssistentUPD.h"
#include "ui/FileDialogs.h"
#include "ui/PrintJob.h"

namespace key_file_set_up_test_bank_test {

namespace fs = std::filesystem;
using ui::FourCC;

constexpr const char* kBank = "10020030";
constexpr const char* kPassword = "geheim123";
constexpr const char* kLinked = "4711000";
constexpr const char* kOther = "4711001";
constexpr int16_t kRDH1 = 10;
constexpr int16_t kSynchPage = 3340;
constexpr int16_t kDonePage = 3357;
constexpr int16_t kIniLetterPage = 3355;
constexpr int16_t kLetterDonePage = 3327;

// ---- the bank

std::vector<std::string> BankParameters()
{
    return {
        std::string("HIBPA:0:2:HKVVB+5+280:") + kBank + "+Testbank+1+1+220+0",
        "HISHV:0:2:HKVVB+N+RDH:1",
        "HIKAZS:0:4:HKVVB+1+1+365:N",
        "HISALS:0:4:HKVVB+1+1",
        "HIUEBS:0:4:HKVVB+1+1+14:51:53",
    };
}

std::vector<std::string> UserParameters(const std::string& user)
{
    std::vector<std::string> segments = {"HIUPA:0:2:HKVVB+" + user + "+3+0"};
    for (const char* number : {kLinked, kOther})
        segments.push_back(std::string("HIUPD:0:4:HKVVB+") + number + "::280:" + kBank + "+" + user +
                           "+EUR+Erika Mustermann++Girokonto++HKKAZ:1+HKSAL:1+HKUEB:1");
    return segments;
}

// The bank's public key of `kind` ('S' signing, 'V' encryption) as HIISA
// gives it: usage 6 or 5, modulus (12) and exponent (13) as binary.
std::string BankKeySegment(char kind, const rdhtestbank::BankKeyPair& pair)
{
    const auto bytes = [](const HBCISecByteBlock& block) {
        return std::string(reinterpret_cast<const char*>(block.data()), block.size());
    };
    const std::string modulus = bytes(pair.modulus);
    const std::string exponent = bytes(pair.exponent);
    return std::string("HIISA:") + (kind == 'S' ? "4" : "5") + ":2:4+1+0+1+224+280:" + kBank + ":" + kBank + ":" + kind + ":1:1+" +
           (kind == 'S' ? "6" : "5") + ":16:10:@" + std::to_string(modulus.size()) + "@" + modulus + ":12:@" +
           std::to_string(exponent.size()) + "@" + exponent + ":13'";
}

// The synchronisation of the access: the bank's and the user's parameters
// and the customer system id, in a signed, encrypted dialog that is ended.
testbank::Step& AddSynchronisation(testbank::Script& script, const std::string& name, const std::string& user)
{
    testbank::Step& sync = script.Add(name).NewDialog().Signatures(1).Encrypted(true).Value("HKIDN:2", user);
    for (const std::string& segment : BankParameters())
        sync.AnswerSegment(segment);
    for (const std::string& segment : UserParameters(user))
        sync.AnswerSegment(segment);
    sync.AnswerSegment("HISYN:0:3:HKSYN+SYSTEMID4711");
    script.Add(name + ", end").Segments({"HKEND"}).NewDialog(false);
    return sync;
}

// The business transactions the account's HIUPD allows, as the 64 bits an
// own account keeps them (bit n of the low word, "high" n as bit 32 + n;
// HKDDE by its kind, which a HIUPD does not give: kind 1), read by a small
// reader of the segment that knows nothing of the program.
std::string ExpectedTransactionBits(const std::string& hiupd)
{
    return RunPythonScript(R"PY(
import sys
bits = {c: n for n, c in enumerate(
    'HKAOM HKUEB HKLAS HKSUB HKSLA HKTUE HKSTP HKTSE HKSLE HKDAE HKESU HKUMB HKEIL HKDTE HKAUB '
    'HKCCS HKCCM HKCDS HKCDD HKBDS HKBDD HKCSE HKCME HKDSE HKDME HKBSE HKBME DKURK HKCSU HKCMU '
    'HKCDE HKCUM'.split())}
bits.update({'HKDSC': 32, 'HKDMC': 33, 'HKDDE': 34})
segment = sys.stdin.read().strip()
value = 0
# HIUPD version 4: account, customer id, currency, two holder names,
# product name, limit, then one allowed transaction per element.
for element in segment.split('+')[8:]:
    code = element.split(':')[0]
    if code in bits:
        value |= 1 << bits[code]
print(hex(value))
)PY",
                           hiupd);
}

// ---- the assistant

class KeyFileSetUpTestBank : public assistenttest::AssistentWindowTest {
protected:
    void SetUp() override
    {
        AssistentWindowTest::SetUp();
        if (!PythonHasModule("cryptography"))
            GTEST_SKIP() << "python3-cryptography is not installed; the test bank's RDH side needs it";
        if (!PythonHasModule("sqlite3"))
            GTEST_SKIP() << "Python's sqlite3 module is not installed";
        static int sCase = 0;
        fUser = "RDH" + std::to_string(getpid()) + "x" + std::to_string(++sCase);
        fFolder = fs::temp_directory_path() / ("key-file-set-up-" + fUser);
        fs::remove_all(fFolder);
        fs::create_directories(fFolder);
        ui::SetPutFileHook([this](const ui::PutFileRequest&, ui::PutFileAnswer& answer) {
            answer.path = KeyFile().string();
            return 0;
        });
        fSavedMessenger = gKontoMessenger;
        gKontoMessenger = &fOwn;
    }
    void TearDown() override
    {
        ui::SetPutFileHook(nullptr);
        CHBCIBPDListElementList::GetInstance().RemoveBank(280, CKreditinstitutsCode(kBank), 220);
        AssistentWindowTest::TearDown();
        gKontoMessenger = fSavedMessenger;
        for (TEigenkonto* account : fOwn.fAccounts)
            account->Release();
        fOwn.fAccounts.clear();
        fs::remove_all(fFolder);
    }
    fs::path KeyFile() const { return fFolder / "zugang.rdh"; }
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
    // Next, with the kernel's questions answered as the user answers them:
    // the hash of the bank's keys confirmed, the key file's password given,
    // other questions noted and cancelled.
    void Next()
    {
        std::vector<bridgetest::DialogSteps::Step> answers(12, [this](TWindow&, TDialogView& dialog) {
            if (dialog.FindSubView(FourCC("HASH")) != nullptr) {
                ++fHashQuestions;
                dialog.Dismiss(FourCC("OK  "));
                return;
            }
            if (auto* field = dynamic_cast<TStaticText*>(dialog.FindSubView(FourCC("PSWD")))) {
                field->SetText(kPassword, false);
                dialog.Dismiss(FourCC("OK  "));
                return;
            }
            std::string text;
            if (auto* shown = dynamic_cast<TStaticText*>(dialog.FindSubView(FourCC("TEXT"))))
                shown->GetText(text);
            fQuestions.push_back(text);
            dialog.Dismiss(FourCC("CNCL"));
        });
        bridgetest::DialogSteps steps(answers);
        Click(kAssistentNext);
        dynamic_cast<TApplication*>(gApplication)->PerformQueuedCommands();
        fAlerts.insert(fAlerts.end(), steps.fAlerts.begin(), steps.fAlerts.end());
    }
    std::string Trouble()
    {
        int32_t error = 0;
        if (fKonto != nullptr)
            fKonto->GetNumValue(kAssistentErrorKey, error);
        std::string text;
        if (fKonto != nullptr)
            if (auto* shown = dynamic_cast<TStaticText*>(Item(FourCC("TEXT"))))
                shown->GetText(text);
        return "error " + std::to_string(error) + " procedure " +
               std::to_string(fKonto != nullptr ? fKonto->fVerfahren : -1) + " page text " + text + "; alerts " + testing::PrintToString(fAlerts) + "; questions " +
               testing::PrintToString(fQuestions) + BankEvents();
    }
    // What the bank did, for a failure's message.
    std::string BankEvents()
    {
        std::string out;
        if (fBank != nullptr)
            for (const testbank::RecordedEvent& event : fBank->Events())
                if (event.kind == "EVENT" || getenv("KFSU_DEBUG") != nullptr) {
                    std::string shown;
                    for (const char c : event.bytes.substr(0, 900))
                        shown += (c >= 32 && c < 127) ? c : '.';
                    out += "\n; bank " + event.kind + " " + std::to_string(event.step) + ": " + shown;
                }
        return out;
    }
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
    // What Python's sqlite3 reads from the database file: per file-42
    // record of the access "account stage procedure version bank address
    // transactions", then per own account "id number retrieval-method".
    // Scrambled texts are read with the database's field key.
    std::string Stored()
    {
        std::string key;
        for (const uint8_t byte : gCurrentDatabase->FieldKeyTable())
            key += std::to_string(byte) + ",";
        return RunPythonScript(R"PY(
import sqlite3, struct, sys
path, user, key = sys.stdin.read().split()
key = [int(k) for k in key.split(',') if k]
def plain(image, at):
    return image[at:at + 256].split(b'\0')[0].decode('mac_roman')
def scrambled(image, at):
    n = image[at] ^ key[0]
    return bytes(image[at + i] ^ key[i] for i in range(1, n + 1)).decode('mac_roman')
db = sqlite3.connect('file:' + path + '?mode=ro', uri=True)
for (image,) in db.execute('SELECT image FROM "d:Bankzugaenge" ORDER BY pos'):
    i = lambda at: struct.unpack_from('<i', image, at)[0]
    u = lambda at: struct.unpack_from('<I', image, at)[0]
    if plain(image, 266) == user:
        print('access', i(2), i(782), i(778), i(1064), i(1060), scrambled(image, 10),
              hex(u(836) << 32 | u(798)))
for (image,) in db.execute('SELECT image FROM "d:Eigenkonten" ORDER BY pos'):
    print('account', struct.unpack_from('<i', image, 2)[0], scrambled(image, 96),
          struct.unpack_from('<i', image, 662)[0])
)PY",
                               fDatabase->Path() + " " + fUser + " " + key);
    }

    std::string fUser;
    const testbank::HBCITestBank* fBank = nullptr;
    fs::path fFolder;
    bridgetest::TListedAccounts fOwn;
    TKontoMessenger* fSavedMessenger = nullptr;
    int fHashQuestions = 0;
    std::vector<std::string> fQuestions;
    std::vector<std::string> fAlerts;
};

// After the printed letter a key-file access goes on to its
// synchronisation: the letter's page is where a set-up continued at stage
// 70 comes back to, and without a way on the access never reached stage 80.
TEST_F(KeyFileSetUpTestBank, TheLettersPageLeadsOnToTheSynchronisation)
{
    testbank::Script script(testbank::Transport::kTCP);
    testbank::HBCITestBank bank(script);
    ASSERT_TRUE(bank.Running());
    ASSERT_NO_FATAL_FAILURE(Start(kLetterDonePage, kRDH1, fUser, [&] {
        fKonto->fHBCIVersion = 220;
        fKonto->fServerAddress = bank.URL();
    }));
    ASSERT_TRUE(Item(kAssistentNext)->IsViewEnabled());
    Next();
    if (!IsAccountAssistantOpen()) {
        fKonto = nullptr;
        FAIL() << "Next ended the set-up at stage 70";
    }
    EXPECT_EQ(Current(), kSynchPage) << Trouble();
    // Showing the synchronisation page talks to nobody.
    EXPECT_TRUE(bank.Requests().empty());
    EXPECT_EQ(StoredStage(), -1);
}

TEST_F(KeyFileSetUpTestBank, AKeyFileAccessIsSetUpFromTheFirstPageToALinkedOwnAccount)
{
    const rdhtestbank::BankKeyPair signing(768);
    const rdhtestbank::BankKeyPair encryption(768);
    TEigenkonto* account = OwnAccount(kLinked);
    testbank::Script script(testbank::Transport::kTCP);
    script.BankKey('S', signing.privateDER).BankKey('V', encryption.privateDER);
    // The version page's anonymous parameters.
    testbank::Step& anonymous = script.AddAnonymousInit("anonymous parameters", kBank);
    for (const std::string& segment : BankParameters())
        anonymous.AnswerSegment(segment);
    script.Add("anonymous parameters, end").Segments({"HKEND"}).NewDialog(false);
    // The customer's keys, sent signed with the new signature key.
    script.Add("customer keys").NewDialog().Signatures(1).Encrypted(true).Value("HKIDN:2", fUser);
    script.Add("customer keys, end").Segments({"HKEND"}).NewDialog(false);
    AddSynchronisation(script, "synchronisation", fUser);
    // The later synchronisation asks anew with customer system id 0 and
    // counts its signature on from the first run's three (customer keys,
    // synchronisation, its end).
    AddSynchronisation(script, "later synchronisation", fUser).Value("HKIDN:3", "0").Value("HNSHK:6", "4");
    testbank::HBCITestBank bank(script);
    ASSERT_TRUE(bank.Running());
    fBank = &bank;

    ASSERT_NO_FATAL_FAILURE(Start(kKontoAssistentNewZugang));
    ASSERT_EQ(Current(), kKontoAssistentNewZugang);
    Next();
    ASSERT_EQ(Current(), 3312);
    Choose(FourCC("HBCD"));
    Next();
    ASSERT_EQ(Current(), 3313);
    Type(FourCC("BLZ "), "100 200 30");
    Type(FourCC("IP  "), bank.URL());
    Type(FourCC("BENU"), fUser);
    Type(FourCC("KDID"), fUser);
    Next();
    ASSERT_EQ(Current(), 3351) << Trouble();
    // HBCI 2.2, whose key files serve RDH-1 only.
    auto* versions = dynamic_cast<TPopup*>(Item(FourCC("pVER")));
    ASSERT_NE(versions, nullptr);
    versions->SetCurrentItem(3, true);
    Next();
    EXPECT_EQ(fKonto->fHBCIVersion, 220);
    ASSERT_EQ(Current(), 3361) << Trouble();
    Type(FourCC("PIN1"), kPassword);
    Type(FourCC("PIN2"), kPassword);
    Next();
    ASSERT_EQ(Current(), 3352) << Trouble();
    EXPECT_EQ(StoredStage(), 30);
    // The new file's profile, not the family the first page chose.
    EXPECT_EQ(fKonto->fVerfahren, kRDH1);
    // The bank's keys as the bank hands them out in a file (the test bank
    // signs no answer to the unsigned first-key request), confirmed by
    // their hash as keys fetched online are.
    const fs::path keys = fFolder / "bank-keys.txt";
    {
        std::ofstream out(keys, std::ios::binary);
        out << BankKeySegment('S', signing) << BankKeySegment('V', encryption);
    }
    int fileRequests = 0;
    ui::SetGetFileHook([&](const ui::GetFileRequest&, std::vector<std::string>& paths) {
        ++fileRequests;
        paths = {keys.string()};
        return 0;
    });
    Choose(FourCC("KDSK"));
    Next();
    ui::SetGetFileHook(nullptr);
    EXPECT_EQ(fileRequests, 1);
    ASSERT_EQ(Current(), 3353) << Trouble() << " hash questions " << fHashQuestions;
    EXPECT_GE(fHashQuestions, 1);
    EXPECT_EQ(StoredStage(), 50);
    TView* area = Item(FourCC("cntl"));
    ASSERT_NE(area, nullptr);
    for (int i = 0; i <= 50; ++i)
        fKonto->fCurrentPanel->DoEvent(area, 1);
    Next();
    ASSERT_EQ(Current(), 3354) << Trouble();
    Next();
    ASSERT_EQ(Current(), kIniLetterPage) << Trouble();
    EXPECT_EQ(StoredStage(), 60);
    const fs::path pdf = fFolder / "ini-letter.pdf";
    ui::SetNoPrinterForTesting(false);
    InitUCarbonPrinting();
    SetDefaultPdfOutputFile(pdf.string());
    {
        bridgetest::LetterAnswer letter(FourCC("PRNT"));
        Next();
        EXPECT_TRUE(letter.fAnswered);
    }
    SetDefaultPdfOutputFile("");
    ASSERT_EQ(Current(), kLetterDonePage) << Trouble();
    EXPECT_EQ(StoredStage(), 70);
    EXPECT_TRUE(fs::exists(pdf));
    // Once the bank has the letter, the access goes on to its
    // synchronisation.
    Next();
    ASSERT_EQ(Current(), kSynchPage) << Trouble();
    Next();
    ASSERT_EQ(Current(), kDonePage) << Trouble();
    Next();
    ASSERT_EQ(Current(), assistpanel::kUPDKonten) << Trouble();
    ASSERT_NE(Row(kOther), nullptr);
    ASSERT_NE(Row(kLinked), nullptr);
    Click(FourCC("NEW "));
    dynamic_cast<TApplication*>(gApplication)->PerformQueuedCommands();
    ASSERT_EQ(Current(), assistpanel::kOldEigenkonto) << Trouble();
    const std::string beforeLinking = Stored();

    // Previous on the own-account page stores nothing.
    Click(kAssistentBack);
    dynamic_cast<TApplication*>(gApplication)->PerformQueuedCommands();
    EXPECT_EQ(Current(), assistpanel::kUPDKonten);
    EXPECT_EQ(Stored(), beforeLinking);
    ASSERT_NE(Row(kLinked), nullptr);
    Click(FourCC("NEW "));
    dynamic_cast<TApplication*>(gApplication)->PerformQueuedCommands();
    ASSERT_EQ(Current(), assistpanel::kOldEigenkonto) << Trouble();
    Next();
    EXPECT_EQ(Current(), assistpanel::kUPDKonten) << Trouble();
    fKonto->Close(false);
    fKonto = nullptr;
    dynamic_cast<TApplication*>(gApplication)->PerformQueuedCommands();
    EXPECT_TRUE(fQuestions.empty()) << Trouble();

    const std::string stored = Stored();
    const std::string id = std::to_string(account->GetID());
    EXPECT_NE(stored.find("access " + id + " 80 " + std::to_string(kRDH1) + " 220 10020030 " + bank.URL()),
              std::string::npos)
        << stored;
    EXPECT_NE(stored.find("access 0 80 " + std::to_string(kRDH1) + " 220 10020030 " + bank.URL()),
              std::string::npos)
        << stored;
    // The linked account's record keeps the transactions its HIUPD allows
    // that have a bit; account statements and balances have none.
    const std::string expectedBits = ExpectedTransactionBits(UserParameters(fUser)[1]);
    EXPECT_EQ(expectedBits, "0x2\n");
    EXPECT_NE(stored.find("access " + id + " 80 " + std::to_string(kRDH1) + " 220 10020030 " + bank.URL() + " " +
                          expectedBits.substr(0, expectedBits.find('\n'))),
              std::string::npos)
        << stored;
    // The linked account fetches its statements by the bank's parameters.
    EXPECT_NE(stored.find("account " + id + " " + kLinked + " 7"), std::string::npos) << stored;
    EXPECT_TRUE(fs::exists(KeyFile()));
    EXPECT_EQ(assistkernel::KeyAliasExists(kBank, fUser, kRDH1), 1);

    // A later synchronisation of the finished access is signed with the
    // same keys and changes neither the access nor the own accounts.
    ASSERT_NO_FATAL_FAILURE(Start(kSynchPage, kRDH1, fUser, [&] {
        fKonto->fHBCIVersion = 220;
        fKonto->fServerAddress = bank.URL();
    }));
    Next();
    EXPECT_EQ(Current(), kDonePage) << Trouble();
    fKonto->Close(false);
    fKonto = nullptr;
    dynamic_cast<TApplication*>(gApplication)->PerformQueuedCommands();
    bank.ExpectNoDeviation();
    EXPECT_EQ(Stored(), stored);

    // Previous on the synchronisation page: the bank hears nothing, the
    // database stays as it was.
    const size_t asked = bank.Requests().size();
    ASSERT_NO_FATAL_FAILURE(Start(kSynchPage, kRDH1, fUser, [&] {
        fKonto->fHBCIVersion = 220;
        fKonto->fServerAddress = bank.URL();
    }));
    Click(kAssistentBack);
    dynamic_cast<TApplication*>(gApplication)->PerformQueuedCommands();
    EXPECT_EQ(bank.Requests().size(), asked);
    EXPECT_EQ(Stored(), stored);
    bank.ExpectNoDeviation();
}

} // namespace key_file_set_up_test_bank_test
