// The SMS charge account the kernel asks for: its four candidate sources in
// order (the message's orders, the own accounts of the bank access, the
// euro accounts of the access's user parameter data, every own account),
// when a candidate is taken without asking and which dialog asks otherwise
// (with its items grabbed offscreen); the popup texts and what a typed
// account is.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>

#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "../../model/store/EntityUnitStart.h"
#include "../../toolkit/ToolkitViewTestSupport.h"
#include "BridgeDialogSteps.h"
#include "PythonScripts.h"
#include "BridgeTestAccounts.h"
#include "BridgeViewEnvironment.h"
#include "UEigenkonto.h"
#include "UEigenkontoKernel.h"
#include "UHBCIKernelSources.h"
#include "UHBCIKontoRequests.h"
#include "UHBCIOutputHandler.h"
#include "UHBCIServices.h"
#include "UKontoMessenger.h"
#include "UViewResources.h"
#include "UKontonummer.h"
#include "ui/Menus.h"

namespace bridge_konto_requests_test {

// Builds a record on top of the empty one. The country is always 280, and an empty argument leaves
// an empty field, which the item texts and the choice of candidates depend on.
TKontoverbindungRec Record(std::string_view account, std::string_view bank, std::string_view sub,
                           std::string_view iban, std::string_view bic)
{
    TKontoverbindungRec record = EmptyKontoverbindung();
    record.kontonummer = CStr255_AC(account);
    record.laenderkennzeichen = 280;
    record.bankleitzahl = CStr255_AC(bank);
    record.unterkontomerkmal = CStr255_AC(sub);
    record.iban = CStr255_AC(iban);
    record.bic = CStr255_AC(bic);
    return record;
}

TEST(SMSKontoItems, AccountAndBankElseIbanAndBic)
{
    // The national form wins when number and bank code are there. A sub-account is appended after
    // the bank code, and with both of them empty the text falls back to IBAN and BIC.
    EXPECT_EQ(KontoverbindungItemText(Record("1234567", "12030000", "", "", "")), "Kto. 1234567, BLZ 12030000");
    EXPECT_EQ(KontoverbindungItemText(Record("1234567", "12030000", "01", "", "")), "Kto. 1234567, BLZ 12030000 01");
    EXPECT_EQ(KontoverbindungItemText(Record("", "", "", "DE02120300000000202051", "BYLADEM1001")),
              "IBAN DE02120300000000202051 , BIC BYLADEM1001");
}

TEST(SMSKontoEntered, NationalDigitsOrAValidIbanElseInvalid)
{
    struct Case {
        const char* bank;
        const char* account;
        EnteredKonto kind;
    };
    // Blanks and hyphens in a national number are accepted, but a letter is not. An IBAN may be
    // grouped with blanks, yet the same IBAN with a lower case country code is invalid, and so is
    // an empty account.
    const Case cases[] = {
        {"12030000", "1234567", EnteredKonto::kNational},
        {"12030000", "12 345-67", EnteredKonto::kNational},
        {"12030000", "12A4567", EnteredKonto::kInvalid},
        {"BYLADEM1001", "DE02120300000000202051", EnteredKonto::kIBAN},
        {"BYLADEM1001", "DE02 1203 0000 0000 2020 51", EnteredKonto::kIBAN},
        {"BYLADEM1001", "de02120300000000202051", EnteredKonto::kInvalid},
        {"12030000", "", EnteredKonto::kInvalid},
        {"", "", EnteredKonto::kInvalid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.bank) + " " + c.account);
        EXPECT_EQ(ClassifyEnteredKonto(c.bank, c.account), c.kind);
    }
}

// ---- the request over scripted sources

class TUPDKernel : public EigenkontoKernel {
public:
    // The kernel answers only what the candidate search asks, which is the number of accounts in
    // the user parameter data and each account by index. The other queries return fixed values,
    // mostly a refusal or -1.
    bool IsHBCIProcedure(int32_t) override { return true; }
    bool IsPayPalProcedure(int32_t) override { return false; }
    int32_t GetVorlaufzeit(const EigenkontoZugang&, std::string_view, int32_t&, int32_t&) override { return -1; }
    int32_t GetSepaLastschriftVorlaufzeiten(const EigenkontoZugang&, std::string_view, int16_t, int32_t&,
                                            int32_t&) override
    {
        return -1;
    }
    bool BPDSupportsJob(const EigenkontoZugang&, std::string_view) override { return false; }
    bool IsSepaEinzelbuchungErlaubt(const EigenkontoZugang&, std::string_view) override { return false; }
    bool UPDIsJobAllowed(const EigenkontoZugang&, const EigenkontoUPDKonto&, std::string_view, bool&,
                         EigenkontoJobLimit&) override
    {
        return false;
    }
    int32_t UPDFindAccount(const EigenkontoZugang&, const EigenkontoUPDKonto&, int16_t&) override { return -1; }
    int32_t UPDGetAccount(const EigenkontoZugang&, int16_t index, EigenkontoUPDEintrag& eintrag) override
    {
        // The index counts from 1. With three entries 1 to 3 are served from positions 0 to 2, and
        // 0 or 4 gives -1 without touching eintrag.
        if (index < 1 || index > static_cast<int16_t>(fKonten.size()))
            return -1;
        eintrag = fKonten[size_t(index - 1)];
        return 0;
    }
    int32_t GetSepaKontoverbindung(const EigenkontoZugang&, const EigenkontoUPDKonto&,
                                   EigenkontoSepaVerbindung&) override
    {
        return -1;
    }
    bool IsValidSepaCreditorId(std::string_view) override { return true; }
    int32_t UPDGetAccountCount(const EigenkontoZugang& zugang, int16_t& count) override
    {
        // Remembers the bank code of the access asked about, so a test can check that the request
        // passed on its own bank and not that of some account.
        fAskedBank = zugang.bankCode;
        count = static_cast<int16_t>(fKonten.size());
        return 0;
    }
    // The accounts of the user parameter data. Empty by default, so this source yields nothing
    // unless a test fills it.
    std::vector<EigenkontoUPDEintrag> fKonten;
    std::string fAskedBank;
};

// Makes an account whose access bank code is given separately from its IBAN. The two may name
// different banks, which some tests use. The caller owns the result, and TearDown releases those
// put into fAccounts.
TEigenkonto* NewAccount(int32_t blz, const std::string& userID, const std::string& iban, const std::string& bic)
{
    auto* account = new TEigenkonto();
    account->IEigenkonto(0, nullptr);
    account->fZugangBLZ = blz;
    account->fBenutzerkennung = userID;
    // A national account with its SEPA connection, as the program keeps it.
    std::string number, bankCode;
    // Takes number and bank code out of the IBAN and drops the leading zeros of the number:
    // DE02120300000000202051 gives bank code 12030000 and number 202051.
    SplitGermanIBAN(iban, kKontoTargetUnpadded, number, bankCode);
    account->fKontoformat = kKontoFormatNational;
    account->fKontonummer = number;
    account->fBankKennung = bankCode;
    account->fIBAN = iban;
    account->fBIC = bic;
    return account;
}

// Which dialog asked and what its popup listed.
struct Asked {
    // Stays empty when a candidate was taken without asking. The value "other" stands for a dialog
    // that is neither of the two expected ones.
    std::string dialog; // "", "choose" or "enter"
    std::vector<std::string> items;
};

class SMSKonto : public ::testing::Test {
protected:
    // Runs once for all tests of the suite. The view classes must be registered before a window is
    // built from a resource, and the register of uses must exist before an account is made or
    // released.
    static void SetUpTestSuite()
    {
        bridgetest::StartBridgeViews();
        InitBridgeViewClasses();
        // The register of uses, which Retain and Release keep.
        entitytest::StartEntityUnit();
    }
    void SetUp() override
    {
        ASSERT_TRUE(bridgetest::MakeBridgeApplication());
        // The returned value identifies the resources in use before, and TearDown hands it back to
        // restore them.
        fSavedResources = UseApplicationResources();
        fHandler = static_cast<THBCIOutputHandler*>(NewObjectOfClass(&THBCIOutputHandler::ClassRef()));
        fHandler->InitHBCIOutputHandler();
        // The accounts the request sees as the user's own come from this global messenger. The old
        // one is kept, because later tests in the same process need it back.
        fBefore = gKontoMessenger;
        gKontoMessenger = &fAccounts;
        SetEigenkontoKernel(&fKernel);
        // Replaces the search through the message's orders. It appends fOrders as they are at the
        // time of the call, so a test may fill them after SetUp.
        SetSMSKontoOrderSourceForTesting([this](void*, std::vector<TKontoverbindungRec>& konten) {
            konten.insert(konten.end(), fOrders.begin(), fOrders.end());
            return 0;
        });
    }
    void TearDown() override
    {
        // The source captures this fixture and the kernel pointer refers to its member, so both
        // are cleared before the fixture goes away.
        SetSMSKontoOrderSourceForTesting({});
        SetEigenkontoKernel(nullptr);
        gKontoMessenger = fBefore;
        // Releases every account still listed, so a test only has to put its accounts into the
        // list and never frees them itself.
        for (TEigenkonto* account : fAccounts.fAccounts)
            ReleaseEntity(account);
        fHandler->Free();
        RestoreApplicationResources(fSavedResources);
        bridgetest::FreeBridgeApplication();
    }
    // Runs the request; the dialog that shows is answered with `item`.
    int32_t Ask(bool internationalOnly, uint32_t item, Asked& asked, TKontoverbindungRec& answer,
                const std::string& grab = "")
    {
        // The request blocks while its dialog is open. The timer fires from within the dialog's
        // own event loop, which is how the answer can be given from the same thread.
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            // Only the first dialog is answered, since the name set below stops later ticks. A
            // test that asks again after a dialog must therefore reset asked, or the next dialog
            // would stay open.
            if (!asked.dialog.empty() || gApplication == nullptr)
                return;
            // The front window may be missing or some other window on early ticks. Both casts then
            // give null, and the next tick tries again.
            auto* window = dynamic_cast<TWindow*>(static_cast<TApplication*>(gApplication)->GetFrontWindow());
            auto* dialog =
                window != nullptr ? dynamic_cast<TDialogView*>(window->FindSubView(ui::FourCC("DLOG"))) : nullptr;
            if (dialog == nullptr)
                return;
            // The popup exists only in the choosing dialog, so finding it tells the two dialogs
            // apart. Its items are read here because they are gone once the dialog is dismissed.
            if (auto* popup = dynamic_cast<TSMSKontoPopup*>(window->FindSubView(ui::FourCC("smsp")))) {
                asked.dialog = "choose";
                const int16_t count = popup->fMenu != nullptr ? ui::CountMenuItems(popup->fMenu) : 0;
                for (int16_t i = 1; i <= count; ++i) {
                    std::string text;
                    popup->GetItemText(i, text);
                    asked.items.push_back(text);
                }
            } else {
                asked.dialog = window->FindSubView(ui::FourCC("KKTO")) != nullptr ? "enter" : "other";
            }
            // The picture has to be taken before the dialog is dismissed, while its window still
            // exists.
            if (!grab.empty())
                SaveToolkitArtefact(GrabToolkitWindow(window), grab);
            dialog->Dismiss(item);
        });
        poll.start(20);
        // These are Pascal strings whose first byte is the length, 8 digits and 7 letters. The
        // literal is split because the hex escape would otherwise swallow the digits that follow
        // it.
        const uint8_t bank[] = "\x08" "12030000";
        const uint8_t user[] = "\x07" "kennung";
        HBCICallbackRecord record{};
        record.kind = kHBCICallbackGetSMSAbbuchungsKonto;
        record.countryCode = 280;
        record.bankCode = bank;
        record.userID = user;
        record.smsKonto.hbciVersion = 300;
        record.smsKonto.flag = internationalOnly ? 1 : 0;
        // What the kernel had in the record before: kept where nothing is set.
        const TKontoverbindungRec before = Record("vorher", "vorher", "vorher", "vorher", "vorher");
        // Copied as raw bytes in both directions, so the record's field must have the same layout
        // and size as TKontoverbindungRec.
        std::memcpy(&record.smsKonto.konto, &before, sizeof before);
        const int32_t result = fHandler->GetSMSAbbuchungsKonto(record);
        std::memcpy(static_cast<void*>(&answer), &record.smsKonto.konto, sizeof answer);
        return result;
    }

    THBCIOutputHandler* fHandler = nullptr;
    bridgetest::TListedAccounts fAccounts;
    TKontoMessenger* fBefore = nullptr;
    TUPDKernel fKernel;
    // The accounts of the message's orders, which is the first source asked. Left empty, the
    // request moves on to the own accounts.
    std::vector<TKontoverbindungRec> fOrders;
    int16_t fSavedResources = 0;
};

std::string Text(const CStr255_AC& text)
{
    return std::string(text.View());
}

TEST_F(SMSKonto, TheFirstOrderAccountIsTakenWithoutAsking)
{
    // Two different order accounts do not lead to a question, as the first is simply taken. The
    // own account below would also fit the access but is never reached.
    fOrders = {Record("1111", "12030000", "", "DE11", "BICA"), Record("2222", "12030000", "", "DE22", "BICB")};
    fAccounts.fAccounts = {NewAccount(12030000, "kennung", "DE02120300000000202051", "BYLADEM1001")};
    Asked asked;
    TKontoverbindungRec answer;
    EXPECT_EQ(Ask(false, ui::FourCC("OK  "), asked, answer), 0);
    EXPECT_EQ(asked.dialog, "");
    EXPECT_EQ(Text(answer.kontonummer), "1111");
    EXPECT_EQ(Text(answer.iban), "DE11");
    EXPECT_EQ(Text(answer.bic), "BICA");

    // Only IBAN and BIC when the kernel wants the international form alone.
    EXPECT_EQ(Ask(true, ui::FourCC("OK  "), asked, answer), 0);
    EXPECT_EQ(Text(answer.iban), "DE11");
    EXPECT_EQ(Text(answer.bic), "BICA");
    // The marker put in before the call survives, which shows that number and bank code were not
    // written at all rather than written empty.
    EXPECT_EQ(Text(answer.kontonummer), "vorher");
    EXPECT_EQ(Text(answer.bankleitzahl), "vorher");
}

TEST_F(SMSKonto, OneOwnAccountOfTheAccessIsTakenTwoAreOffered)
{
    // Both accounts have the right user id, but only the first has the access's bank code
    // 12030000. That leaves one candidate, and no dialog appears.
    fAccounts.fAccounts = {NewAccount(12030000, "kennung", "DE02120300000000202051", "BYLADEM1001"),
                           NewAccount(10020500, "kennung", "DE89370400440532013000", "COBADEFFXXX")};
    Asked asked;
    TKontoverbindungRec answer;
    EXPECT_EQ(Ask(false, ui::FourCC("OK  "), asked, answer), 0);
    EXPECT_EQ(asked.dialog, "");
    EXPECT_EQ(Text(answer.iban), "DE02120300000000202051");
    EXPECT_EQ(Text(answer.bic), "BYLADEM1001");
    EXPECT_EQ(Text(answer.kontonummer), "202051");
    EXPECT_EQ(Text(answer.bankleitzahl), "12030000");

    // A second account of the same access makes the choice ambiguous, so the request must now ask
    // instead of taking the first.
    fAccounts.fAccounts.push_back(NewAccount(12030000, "kennung", "DE12120300001005000001", "BYLADEM1001"));
    asked = {};
    // The international form is requested here on purpose: a candidate taken silently would then
    // leave the number untouched, but one chosen in the dialog does not.
    EXPECT_EQ(Ask(true, ui::FourCC("OK  "), asked, answer, "sms-account-choose.png"), 0);
    EXPECT_EQ(asked.dialog, "choose");
    EXPECT_EQ(asked.items, (std::vector<std::string>{"Kto. 202051, BLZ 12030000",
                                                     "Kto. 1005000001, BLZ 12030000"}));
    // A candidate chosen in the dialog fills all six fields.
    EXPECT_EQ(Text(answer.kontonummer), "202051");
    EXPECT_EQ(Text(answer.iban), "DE02120300000000202051");

    asked = {};
    // Cancelling is reported as -128, the same code the job list gives for the user's cancel.
    EXPECT_EQ(Ask(false, ui::FourCC("CNCL"), asked, answer), -128);
    EXPECT_EQ(asked.dialog, "choose");
}

TEST_F(SMSKonto, TheEuroAccountOfTheUserParameterDataIsTheOneCandidate)
{
    // This account belongs to another access, so the second source yields nothing. It would be
    // offered by the last source if the user parameter data gave no candidate.
    fAccounts.fAccounts = {NewAccount(10020500, "andere", "DE89370400440532013000", "COBADEFFXXX")};
    // Of the three entries only 777 qualifies: 555 is kept in USD and 888 has no bank code. An
    // empty currency, as 777 has it, counts as euro.
    fKernel.fKonten = {{"12030000", "555", "", "", "USD"}, {"12030000", "777", "", "01", ""},
                       {"", "888", "", "", "EUR"}};
    Asked asked;
    TKontoverbindungRec answer;
    EXPECT_EQ(Ask(false, ui::FourCC("OK  "), asked, answer), 0);
    EXPECT_EQ(fKernel.fAskedBank, "12030000");
    EXPECT_EQ(asked.dialog, "");
    EXPECT_EQ(Text(answer.kontonummer), "777");
    EXPECT_EQ(Text(answer.unterkontomerkmal), "01");
    // A candidate without IBAN and BIC overwrites the markers with empty text, unlike the fields
    // that are skipped in the international form.
    EXPECT_EQ(Text(answer.iban), "");
    EXPECT_EQ(Text(answer.bic), "");
}

TEST_F(SMSKonto, AnAccountAtAnotherBankIsOfferedNotTaken)
{
    // The only account is at another bank and under another user id, so just the last source finds
    // it. Although it is the single candidate, it must be confirmed in the dialog.
    fAccounts.fAccounts = {NewAccount(10020500, "andere", "DE89370400440532013000", "COBADEFFXXX")};
    Asked asked;
    TKontoverbindungRec answer;
    EXPECT_EQ(Ask(false, ui::FourCC("OK  "), asked, answer), 0);
    EXPECT_EQ(asked.dialog, "choose");
    // The bank code in the item is the account's access bank code 10020500, not the 37040044
    // contained in its IBAN.
    EXPECT_EQ(asked.items, (std::vector<std::string>{"Kto. 532013000, BLZ 10020500"}));
    EXPECT_EQ(Text(answer.iban), "DE89370400440532013000");
}

TEST_F(SMSKonto, WithoutAnyOwnAccountTheEntryDialogAsksAtOnce)
{
    // Orders, own accounts and user parameter data are all empty here, so there is nothing to
    // choose from and the choosing dialog is skipped.
    Asked asked;
    TKontoverbindungRec answer;
    EXPECT_EQ(Ask(false, ui::FourCC("CNCL"), asked, answer, "sms-account-enter.png"), -128);
    EXPECT_EQ(asked.dialog, "enter");
}

TEST_F(SMSKonto, ATypedAccountWithALetterIsRefusedWithTheAlert)
{
    // Builds one step that fills both fields and presses an item. The texts are captured by copy,
    // because the step runs only later, inside the dialog.
    auto type = [](const std::string& account, const std::string& bank, uint32_t item) {
        return [=](TWindow& window, TDialogView& dialog) {
            if (auto* field = dynamic_cast<TStaticText*>(window.FindSubView(ui::FourCC("KKTO"))))
                field->SetText(account, false);
            if (auto* field = dynamic_cast<TStaticText*>(window.FindSubView(ui::FourCC("KBLZ"))))
                field->SetText(bank, false);
            dialog.Dismiss(item);
        };
    };
    TKontoverbindungRec record = Record("vorher", "vorher", "vorher", "vorher", "vorher");
    {
        // The refused entry does not end the call. The alert comes up, and the second step is
        // answered within the same EnterKontoDialog, which then returns 0.
        bridgetest::DialogSteps steps({type("12A4567", "12030000", ui::FourCC("OK  ")),
                                       type("1234567", "12030000", ui::FourCC("OK  "))});
        EXPECT_EQ(EnterKontoDialog("12030000", "kennung", false, record), 0);
        EXPECT_EQ(steps.Done(), 2u);
        ASSERT_EQ(steps.fAlerts.size(), 1u);
        EXPECT_EQ(steps.fAlerts[0], "Das eingegebene Konto ist ung\u00fcltig.");
    }
    // A national account sets number, country and bank code; the rest stays.
    EXPECT_EQ(Text(record.kontonummer), "1234567");
    EXPECT_EQ(record.laenderkennzeichen, 280);
    EXPECT_EQ(Text(record.bankleitzahl), "12030000");
    EXPECT_EQ(Text(record.iban), "vorher");
    {
        // The record is carried over from the national entry, so this call also shows which fields
        // an IBAN leaves alone.
        bridgetest::DialogSteps steps({type("DE02 1203 0000 0000 2020 51", "BYLADEM1001", ui::FourCC("OK  "))});
        EXPECT_EQ(EnterKontoDialog("12030000", "kennung", false, record), 0);
        EXPECT_TRUE(steps.fAlerts.empty());
    }
    // The IBAN is stored without the blanks it was typed with.
    EXPECT_EQ(Text(record.iban), "DE02120300000000202051");
    EXPECT_EQ(Text(record.bic), "BYLADEM1001");
    // Still the number from the first entry: an IBAN sets only IBAN and BIC, and does not derive
    // the national number.
    EXPECT_EQ(Text(record.kontonummer), "1234567");
}

// The bank of a code as the Bundesbank's directory file gives it: name,
// city and BIC at their fixed columns; empty when the code is missing.
struct DirectoryBank {
    std::string name, city, bic;
};
DirectoryBank BankOfDirectory(const std::string& code)
{
    std::ifstream in(std::string(ZENTAVO_SHARED_DATA_DIR) + "/bundesbank/BLZ2.txt", std::ios::binary);
    for (std::string line; std::getline(in, line);) {
        // The length is checked first, as the last field ends at 139 + 11 = 150 and position 8 is
        // read directly. A code can have several lines, and only the one marked 1 after the code
        // is used.
        if (line.size() < 150 || line.compare(0, 8, code) != 0 || line[8] != '1')
            continue;
        auto field = [&](size_t at, size_t length) {
            std::string text = line.substr(at, length);
            // Cuts the padding on the right. For a field of blanks only, the search gives npos,
            // adding 1 wraps to 0, and the whole text is erased.
            text.erase(text.find_last_not_of(' ') + 1);
            return text;
        };
        return {field(9, 58), field(72, 35), field(139, 11)};
    }
    return {};
}

TEST_F(SMSKonto, AGermanIbanTypedFillsTheBicOfItsBankAForeignOneNothing)
{
    const DirectoryBank known = BankOfDirectory("12030000");
    // An empty BIC means the file or the bank is missing. The test is then skipped, as it would
    // have nothing to compare with.
    if (known.bic.empty())
        GTEST_SKIP() << "no bank directory under " << ZENTAVO_SHARED_DATA_DIR;
    if (!PythonHasModule("stdnum"))
        GTEST_SKIP() << "python3-stdnum is not installed";
    const std::string iban = "DE02120300000000202051";
    const std::string foreign = "AT611904300234573201";
    // An independent library confirms that both IBANs are valid, so the empty result for the
    // foreign one cannot come from a wrong check digit.
    EXPECT_EQ(RunPythonScript("import sys\nfrom stdnum import iban\n"
                              "for line in sys.stdin: print(iban.is_valid(line.strip()))\n",
                              iban + "\n" + foreign + "\n"),
              "True\nTrue\n");
    // The bank as the directory knows it (registered as used, as a read
    // bank would be).
    auto* bank = new TBank();
    bank->IBank(12030000, nullptr);
    bank->fName = known.name;
    bank->fSitz = known.city;
    bank->fBIC = known.bic;

    struct Case {
        std::string account;
        std::string bic;
        std::string name;
    };
    for (const Case& c : {Case{iban, known.bic, known.name + ", " + known.city}, Case{foreign, "", ""}}) {
        SCOPED_TRACE(c.account);
        // The window is built directly from its resource, without running the dialog, so the test
        // can send events itself and look at the fields between them.
        TWindow* window = NewWindowFromViewResource(kSMSKontoEnterView, nullptr);
        ASSERT_NE(window, nullptr);
        auto* dialog = dynamic_cast<TSMSKontoDialogView*>(window->FindSubView(ui::FourCC("DLOG")));
        auto* code = dynamic_cast<TSMSKontoBankcodeText*>(window->FindSubView(ui::FourCC("KBLZ")));
        auto* account = dynamic_cast<TStaticText*>(window->FindSubView(ui::FourCC("KKTO")));
        ASSERT_TRUE(dialog != nullptr && code != nullptr && account != nullptr);
        // Lets the bank code field take a BIC as well as a national bank code, which the German
        // row needs for the filled value.
        code->AcceptBLZAndBIC();
        account->SetText(c.account, false);
        // Sends by hand the event of the account field losing the focus. This is the point at
        // which the dialog looks at the typed IBAN and fills bank code and name.
        dialog->DoEvent(account, kEventStoppedTarget);
        std::string filled, name;
        code->GetText(filled);
        if (auto* bankName = dynamic_cast<TStaticText*>(window->FindSubView(ui::FourCC("KBNM"))))
            bankName->GetText(name);
        EXPECT_EQ(filled, c.bic);
        EXPECT_EQ(name, c.name);
        // The dialog keeps a bank only for the German IBAN. For the foreign one it must hold none,
        // just as BIC and name stay empty.
        EXPECT_EQ(dialog->GetBank() != nullptr, !c.bic.empty());
        window->Free();
    }
    // Released only after both windows are freed, since the dialog of the first row refers to this
    // bank.
    ReleaseEntity(bank);
}

} // namespace bridge_konto_requests_test
