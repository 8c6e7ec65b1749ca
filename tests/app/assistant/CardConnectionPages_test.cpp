// The chip-card pages driven offscreen over the application's resources
// with the kernel started as the program starts it; the card entries and
// the bank dialogs are replaced by a card held in memory (its records as
// the kernel's card entries exchange them) and by recorded answers: the
// rows of the three families with their filters, choosing a connection
// (no row, a bank missing from the directory, the values the access
// takes, an access stored at another stage), administering the card (the
// maximum, the delete alerts, the records written by the change and add
// pages, the SECCOS key state), Previous leaving the card as it was, the
// Delete key's delete that cannot be undone, the version pages, the DDV
// connection test's profile loop and the key pages' table. Grabs of the
// choose and administer pages go to the artefacts.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "AssistentWindowTest.h"
#include "CHBCIInternKommunikationsElementList.h"
#include "HBCIAddressBookTestTools.h"
#include "UApplication.h"
#include "UBank.h"
#include "UAssistentKernelCards.h"
#include "UDialog.h"
#include "UPopup.h"
#include "UZentavoAssistentDDV.h"
#include "UZentavoAssistentRDH.h"
#include "UZentavoAssistentSECCOS.h"

namespace card_pages_test {

using assistkernel::CardFamily;
namespace fs = std::filesystem;

constexpr int32_t kBLZ = 10020030;        // in the bank directory
constexpr int32_t kUnknownBLZ = 50010060; // not in it
constexpr const char* kReader = "Zentavo Virtuell 00 00";
// The rows' dash as the application's texts (Mac OS Roman) hold it.
#define CARD_PAGES_DASH "\xD0"

// Builds a record as a card would hold it. The country is fixed at 280, so a test that needs
// another one overwrites it afterwards. The alternative address goes into bankText and the key
// state into securityProfile; name, commAddressSuffix and cardVersion keep what the default
// constructor gives them.
CardBankVerbindung Connection(int32_t bank, const char* user, int16_t service, const char* address,
                              const char* customer = "", const char* alternative = "", int16_t keyState = 5)
{
    CardBankVerbindung record;
    record.countryCode = 280;
    record.bankCode = bank;
    record.userID = CStr255_AC(user);
    record.commService = service;
    record.commAddress = CStr255_AC(address);
    record.customerID = CStr255_AC(customer);
    record.bankText = CStr255_AC(alternative);
    record.securityProfile = keyState;
    return record;
}

// Compares the whole memory of both records, including bytes that no single field check would look
// at. Records with equal visible fields can therefore still differ here. That strictness is wanted
// where a test claims that a record was left alone or was cleared to the default.
bool SameBytes(const CardBankVerbindung& a, const CardBankVerbindung& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Packs four characters into one number, the first in the highest byte, so "ADMI" becomes
// 0x41444D49. The uint8_t casts keep characters from 0x80 up from being sign-extended into the
// other bytes. Exactly four characters are read without a length check, so shorter ids must be
// padded with blanks, as in "IP  " or "NEW ".
uint32_t Id(const char* text)
{
    return (uint32_t(uint8_t(text[0])) << 24) | (uint32_t(uint8_t(text[1])) << 16) | (uint32_t(uint8_t(text[2])) << 8) |
           uint32_t(uint8_t(text[3]));
}

// ---- decisions

TEST(CardDecisions, TheFiltersOfTheChoosePagesAgainstTheFullList)
{
    struct Case {
        CardFamily family;
        int16_t service;
        int32_t country;
        bool chosen; // the choose page's list
        bool listed; // the administer page's
    };
    // Each row asks the same filter twice, once for the choose list and once for the full list.
    // DDV cards accept services 2 and 3 for choosing, RDH and SECCOS cards service 2. The row with
    // country 40 has a usable service and is still left out of the choose list, which shows that
    // the country is checked as well.
    for (const Case& c : {Case{CardFamily::kDDV, 1, 280, false, true},
                          {CardFamily::kDDV, 2, 280, true, true},
                          {CardFamily::kDDV, 3, 280, true, true},
                          {CardFamily::kDDV, 2, 40, false, true},
                          {CardFamily::kRDH, 2, 280, true, true},
                          {CardFamily::kRDH, 3, 280, false, true},
                          {CardFamily::kRDH, 99, 280, false, true},
                          {CardFamily::kSECCOS, 2, 280, true, true},
                          {CardFamily::kSECCOS, 1, 280, false, true}}) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.family)) + " service " + std::to_string(c.service));
        CardBankVerbindung record = Connection(kBLZ, "anna", c.service, "a.example.de");
        record.countryCode = c.country;
        const bool needService3 = false;
        EXPECT_EQ(CardRecordListed(c.family, record, true, true, needService3), c.chosen);
        // The full list is asked with the service 3 wish set to true, unlike the call above.
        // Records of service 1 or 2 are still expected, so the wish must have no effect outside
        // the choose list.
        EXPECT_EQ(CardRecordListed(c.family, record, false, true, true), c.listed);
    }
    // The PIN/TAN chooser of RDH cards asks for service 3 instead.
    EXPECT_TRUE(CardRecordListed(CardFamily::kRDH, Connection(kBLZ, "a", 3, "x"), true, false, true));
    EXPECT_FALSE(CardRecordListed(CardFamily::kRDH, Connection(kBLZ, "a", 2, "x"), true, false, true));
    // An empty record is never a row; a user id alone or a bank code alone
    // makes one for the full list.
    for (CardFamily family : {CardFamily::kDDV, CardFamily::kRDH, CardFamily::kSECCOS}) {
        // The record carries service 2 and an address, yet counts as empty: what decides is a bank
        // code of 0 together with an empty user id. A user id without a bank code is enough for
        // the full list but not for choosing.
        EXPECT_FALSE(CardRecordListed(family, Connection(0, "", 2, "x"), false, false, false));
        EXPECT_FALSE(CardRecordListed(family, Connection(0, "", 2, "x"), true, false, false));
        EXPECT_TRUE(CardRecordListed(family, Connection(0, "a", 2, "x"), false, false, false));
        EXPECT_FALSE(CardRecordListed(family, Connection(0, "a", 2, "x"), true, false, false));
        EXPECT_TRUE(CardRecordListed(family, Connection(kBLZ, "", 2, "x"), false, false, false));
    }
}

// Checks the defaults of new records and the tables that lead from a card's key state to the next
// page. These functions need no window and no kernel, so a wrong number shows up here before it
// shows up as a wrong page in the page tests.
TEST(CardDecisions, NewRecordsAndTheKeyStateTable)
{
    for (CardFamily family : {CardFamily::kDDV, CardFamily::kRDH, CardFamily::kSECCOS}) {
        const CardBankVerbindung record = NewCardRecord(family);
        EXPECT_EQ(record.countryCode, 280);
        EXPECT_EQ(record.commService, 2);
        EXPECT_EQ(record.bankCode, 0);
        EXPECT_TRUE(record.userID.IsEmpty());
        EXPECT_EQ(record.securityProfile, family == CardFamily::kSECCOS ? 1 : 0);
    }
    struct Case {
        int16_t keyState;
        int16_t next;
        bool stage70;
    };
    // States 4 and 5 both lead to page 3356 and are the two that record the stage. State 6 lies
    // past the table and gives -1, meaning that there is no page to go to.
    for (const Case& c : {Case{0, 3373, false},
                          {1, 3374, false},
                          {2, 3376, false},
                          {3, 3389, false},
                          {4, 3356, true},
                          {5, 3356, true},
                          {6, -1, false}}) {
        EXPECT_EQ(RDHBankKeyNextPanel(c.keyState), c.next) << c.keyState;
        EXPECT_EQ(RDHBankKeyRecordsStage(c.keyState), c.stage70) << c.keyState;
    }
    struct Seccos {
        int16_t keyState;
        int32_t procedure;
        bool optionKey;
        int16_t next;
    };
    // At state 1 the procedure and the option key make no difference. At state 5 procedure 206
    // goes to 3580, or to 3581 with the option key held, while 205, 208, 209 and 229 reach 3581
    // without it and 20 goes to 3580. Other states give -1, even with the option key.
    for (const Seccos& c : {Seccos{1, 206, false, 3394},
                            {1, 205, true, 3394},
                            {5, 206, false, 3580},
                            {5, 206, true, 3581},
                            {5, 205, false, 3581},
                            {5, 208, false, 3581},
                            {5, 209, false, 3581},
                            {5, 229, false, 3581},
                            {5, 20, false, 3580},
                            {0, 206, true, -1},
                            {3, 206, false, -1}})
        EXPECT_EQ(SECCOSBankKeyNextPanel(c.keyState, c.procedure, c.optionKey), c.next)
            << c.keyState << " " << c.procedure << " " << c.optionKey;
}

// ---- the pages

class CardPages : public assistenttest::AssistentWindowTest {
protected:
    static void SetUpTestSuite()
    {
        AssistentWindowTest::SetUpTestSuite();
        // The bank editor's views, as the program registers them.
        InitUBank();
    }
    // Puts functions over fCard and the recording members in place of the kernel's card entries,
    // so that no reader or bank is needed. The functions capture this fixture, which is why
    // TearDown has to take them out again. They also check that the page under test asks for the
    // expected card family.
    void SetUp() override
    {
        AssistentWindowTest::SetUp();
        assistkernel::CardKernel kernel;
        // Record numbers start at 1, so number n is fCard[n - 1], and a number past the end ends
        // the enumeration. An empty record is no end: it is handed over with skip set and result
        // 0, so that records behind a gap are still found. A card with records 1, 2 and 4 filled
        // yields three rows this way.
        kernel.read = [this](CardFamily family, std::string_view reader, int16_t number, CardBankVerbindung& record,
                             bool& skip) {
            EXPECT_EQ(family, fFamily);
            EXPECT_EQ(reader, kReader);
            if (number < 1 || number > static_cast<int16_t>(fCard.size()))
                return assistkernel::kNoMoreCardRecords;
            record = fCard[number - 1];
            skip = record.bankCode == 0 && record.userID.IsEmpty();
            return 0;
        };
        kernel.change = [this](CardFamily family, std::string_view, int16_t number, const CardBankVerbindung& record) {
            EXPECT_EQ(family, fFamily);
            // Counted before the range check, so a refused attempt counts too. A test that expects
            // fWrites to be 0 thereby proves that the page did not even try to write.
            ++fWrites;
            if (number < 1 || number > static_cast<int16_t>(fCard.size()))
                return -32511;
            fCard[number - 1] = record;
            return 0;
        };
        // Takes the first empty slot and reports its number counted from 1. The vector does not
        // grow: its size is the capacity of the card, and without an empty slot the result is
        // -32577. Tests that add a connection therefore start with a default record at the end of
        // their list.
        kernel.add = [this](CardFamily family, std::string_view, const CardBankVerbindung& record, int16_t& number) {
            EXPECT_EQ(family, fFamily);
            ++fWrites;
            for (size_t i = 0; i < fCard.size(); ++i)
                if (fCard[i].bankCode == 0 && fCard[i].userID.IsEmpty()) {
                    fCard[i] = record;
                    number = static_cast<int16_t>(i + 1);
                    return 0;
                }
            return -32577;
        };
        kernel.clear = [this](CardFamily family, std::string_view, int16_t number) {
            EXPECT_EQ(family, fFamily);
            ++fWrites;
            if (number < 1 || number > static_cast<int16_t>(fCard.size()))
                return -32511;
            // The slot stays and is only emptied, so the numbers of the later records do not
            // shift. After record 1 is cleared, the former second connection is still record 2,
            // although it is now the first row of the list.
            fCard[number - 1] = CardBankVerbindung();
            return 0;
        };
        // Notes each binding of a card to an access as one line of bank, user, procedure and
        // reader. An empty fAliases at the end of a step tells that the card was not bound.
        kernel.storeAlias = [this](std::string_view bank, std::string_view user, int32_t procedure,
                                   std::string_view reader) {
            fAliases.push_back(std::string(bank) + " " + std::string(user) + " " + std::to_string(procedure) + " " +
                               std::string(reader));
            return 0;
        };
        kernel.cardType = [this](std::string_view, int16_t& type) {
            type = fCardType;
            return 0;
        };
        kernel.dataCentre = [this](std::string_view, int32_t& code) {
            code = fDataCentre;
            // A data centre of 0 stands for a bank without an entry and is reported as an error,
            // not as a valid code 0. The pages have to cope with the failed query as well as with
            // a number.
            return fDataCentre != 0 ? 0 : -32511;
        };
        // Fails each time, with -3170, and counts the calls. The version pages are expected to go
        // on to the next page in spite of it, so the count is what tells a page that fetches from
        // one that does not.
        kernel.fetchBPDAnonymous = [this](int32_t, std::string_view, int32_t, std::string_view) {
            ++fFetches;
            return -3170;
        };
        // Moves the first profile of the list into procedure and closes the gap. From the codes
        // 102 and 1 it takes 102, leaves 1 in front and lowers count from 2 to 1. The list must
        // not be empty, as count is lowered without a check.
        kernel.selectNextProfile = [this](int32_t, std::string_view, std::string_view, int32_t& procedure,
                                          assistkernel::ProfileList& profiles) {
            ++fSelects;
            procedure = profiles.codes[0];
            for (uint16_t i = 1; i < profiles.count; ++i)
                profiles.codes[i - 1] = profiles.codes[i];
            --profiles.count;
            return 0;
        };
        // Notes the procedure of each dialog initialisation and answers the nth call with the nth
        // entry of fInitResults. Calls beyond the scripted answers succeed with 0; such an extra
        // call is still caught, because the noted procedures then no longer match the expected
        // list.
        kernel.updateBPDAndUPD = [this](const assistkernel::PINTANZugang& zugang, bool keepBPD, bool keepUPD) {
            EXPECT_TRUE(keepBPD && keepUPD);
            fInitProcedures.push_back(zugang.procedure);
            const size_t n = fInitProcedures.size() - 1;
            return n < fInitResults.size() ? fInitResults[n] : 0;
        };
        kernel.generateUserKeys = [this](int32_t, std::string_view, std::string_view, int32_t, bool bothKinds) {
            fGenerated.push_back(bothKinds);
            return 0;
        };
        kernel.sendUserKeys = [this](const assistkernel::PINTANZugang&, bool keysPresent, bool& iniLetterNeeded) {
            fSent.push_back(keysPresent);
            iniLetterNeeded = fIniLetterNeeded;
            return 0;
        };
        assistkernel::SetCardKernelForTesting(kernel);
        // The set is kept so that UseAddressBook can change a single entry and install the rest
        // again unchanged.
        fKernel = kernel;
    }
    // The kernel's own data-centre query over an address book that names
    // `dataCentre` for the bank (none for 0).
    void UseAddressBook(const std::string& folder, int32_t dataCentre)
    {
        // Remembered on the first call only. The address book test calls this once per case, and a
        // second save would replace the original path with the test's own, which TearDown would
        // then restore.
        if (fOldBook.empty())
            fOldBook = CHBCIInternKommunikationsElementList::GetKommunikationsFilePath();
        const std::string book = folder + "/Banken";
        CHBCIInternKommunikationsElementList::SetKommunikationsFilePath(book);
        // The kernel reads the book of the bank code's first digit.
        addressbook_test::AddressBookWriter writer(book + "1");
        // With 0 the book is still written, but without a record. The kernel then finds a readable
        // book that does not name the bank. For 10020030 the file is "Banken1".
        if (dataCentre != 0)
            writer.records = {{addressbook_test::Iskom("10020030", "tcp.example", "", std::to_string(dataCentre))}};
        writer.Save();
        // Without a replacement the query falls through to the kernel's own code, which is what
        // this helper is for. The other entries stay replaced, so the card itself is still the one
        // in memory.
        fKernel.dataCentre = nullptr;
        assistkernel::SetCardKernelForTesting(fKernel);
    }
    // The card functions refer to this fixture and a bank editor set by a test refers to that
    // test's local variables, so both must be gone before the next test runs. The address book
    // path is put back only if a test changed it.
    void TearDown() override
    {
        AssistentWindowTest::TearDown();
        assistkernel::SetCardKernelForTesting({});
        SetCardBankEditorForTesting(nullptr);
        if (!fOldBook.empty())
            CHBCIInternKommunikationsElementList::SetKommunikationsFilePath(fOldBook);
    }
    // The assistant on page `first` with the card of `family` in its reader;
    // with a user id the assistant holds that access.
    void StartCard(int16_t first, CardFamily family, std::vector<CardBankVerbindung> records,
                   const std::string& user = "", int16_t verfahren = 0)
    {
        // Family and records must be in place before Start, because a page that lists connections
        // reads the card as it opens and the read function compares the family it is asked for
        // with fFamily.
        fFamily = family;
        fCard = std::move(records);
        Start(first, verfahren, user, [this] { fKonto->fCardReaderName = kReader; });
    }
    // Closes the assistant and opens it again over the same card. fCard, fFamily and the counters
    // are kept, so a test can change the card in between and look at it through another page.
    void Restart(int16_t first, const std::string& user = "", int16_t verfahren = 0)
    {
        fKonto->Close(false);
        fKonto = nullptr;
        Start(first, verfahren, user, [this] { fKonto->fCardReaderName = kReader; });
    }
    TItemListView* List() { return dynamic_cast<TItemListView*>(Item(Id("ITEM"))); }
    // Reads the first column of the rows in their order. A page without a list gives an empty
    // result, just as an empty list does, so tests for missing rows also check the current page or
    // the card where that matters.
    std::vector<std::string> Rows()
    {
        std::vector<std::string> rows;
        TItemListView* list = List();
        if (list == nullptr || list->fItemList == nullptr)
            return rows;
        for (int32_t i = 1; i <= list->fItemList->GetSize(); ++i)
            rows.push_back(list->fItemList->ItemAt(i)->GetCellText(1));
        return rows;
    }
    // Takes the position in the list, starting at 1, not the number of the record on the card. The
    // two differ as soon as an empty or filtered record comes before the row.
    void SelectRow(int16_t row) { List()->SelectItemRow(row, false, true, true); }
    // Buttons such as "ADMI", "NEW ", "CHAN" and "DEL " post a command that waits in the
    // application's queue. Offscreen there is no event loop to run it, so a test has to call this
    // after the click and before it looks at the page or the card. Next and Previous take effect
    // without it.
    static void Perform() { dynamic_cast<TApplication*>(gApplication)->PerformQueuedCommands(); }
    // Sends the placeholder itself through the dialog's substitution. A placeholder for which the
    // page has set no value comes back unchanged, which is how the test of the maximum recognises
    // a card without a limit: it reads "^0" again.
    std::string Parameter(const char* key)
    {
        std::string text = key;
        if (auto* dialog = dynamic_cast<TDialogView*>(Item(Id("DLOG"))))
            dialog->SubstituteParameters(text);
        return text;
    }
    // A field that is missing or has another type gives an empty text, so an expected empty text
    // alone does not prove that the field is there.
    std::string Text(const char* id)
    {
        std::string text;
        if (auto* field = dynamic_cast<TStaticText*>(Item(Id(id))))
            field->GetText(text);
        return text;
    }
    TPopup* Popup(const char* id) { return dynamic_cast<TPopup*>(Item(Id(id))); }

    assistkernel::CardKernel fKernel;
    std::string fOldBook;
    CardFamily fFamily = CardFamily::kDDV;
    // The card in memory: element i is record i + 1, and the size is the number of records the
    // card has room for. A default record is a free slot.
    std::vector<CardBankVerbindung> fCard;
    int fWrites = 0;
    std::vector<std::string> fAliases;
    int16_t fCardType = 1;
    int32_t fDataCentre = 0;
    int fFetches = 0;
    int fSelects = 0;
    std::vector<int32_t> fInitProcedures;
    std::vector<int32_t> fInitResults;
    std::vector<bool> fGenerated;
    std::vector<bool> fSent;
    bool fIniLetterNeeded = true;
};

TEST_F(CardPages, RowsNameTheServiceAndTheRDHRowsOfServices3And99TheAlternativeAddress)
{
    struct Case {
        CardFamily family;
        int16_t first;
        CardBankVerbindung record;
        const char* row;
    };
    // RDH records of service 3 or 99 show the text from bankText, while service 2 and the unknown
    // service 7 show commAddress as TCP/IP. The SECCOS record has service 3 and an alternative
    // address too, yet keeps TCP/IP and commAddress, so the special case belongs to RDH. An empty
    // customer id leaves two blanks after the slash.
    const std::vector<Case> cases{
        {CardFamily::kDDV, cardpanel::kDDVAdmin, Connection(kBLZ, "anna", 1, "btx"),
         "100 200 30 " CARD_PAGES_DASH " anna /  (T-Online btx)"},
        {CardFamily::kDDV, cardpanel::kDDVAdmin, Connection(kBLZ, "anna", 2, "hbci.example.de", "anna"),
         "100 200 30 " CARD_PAGES_DASH " anna / anna (TCP/IP hbci.example.de)"},
        {CardFamily::kRDH, cardpanel::kRDHAdmin,
         Connection(kBLZ, "bert", 2, "hbci.example.de", "K-7", "alt.example.de"),
         "100 200 30 " CARD_PAGES_DASH " bert / K-7 (TCP/IP hbci.example.de)"},
        {CardFamily::kRDH, cardpanel::kRDHAdmin,
         Connection(kBLZ, "bert", 3, "hbci.example.de", "K-7", "alt.example.de"),
         "100 200 30 " CARD_PAGES_DASH " bert / K-7 (HTTPS alt.example.de)"},
        {CardFamily::kRDH, cardpanel::kRDHAdmin,
         Connection(kBLZ, "bert", 99, "hbci.example.de", "K-7", "alt.example.de"),
         "100 200 30 " CARD_PAGES_DASH " bert / K-7 (HTTPS-Zweiteintrag alt.example.de)"},
        {CardFamily::kRDH, cardpanel::kRDHAdmin,
         Connection(kBLZ, "bert", 7, "hbci.example.de", "K-7", "alt.example.de"),
         "100 200 30 " CARD_PAGES_DASH " bert / K-7 (TCP/IP hbci.example.de)"},
        {CardFamily::kSECCOS, cardpanel::kSECCOSAdmin, Connection(kBLZ, "cora", 3, "fints.example.de", "K-9", "alt"),
         "100 200 30 " CARD_PAGES_DASH " cora / K-9 (TCP/IP fints.example.de)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        ASSERT_NO_FATAL_FAILURE(StartCard(c.first, c.family, {c.record, CardBankVerbindung()}));
        EXPECT_EQ(Rows(), std::vector<std::string>{c.row}) << "an empty record is no row";
        fKonto->Close(false);
        fKonto = nullptr;
    }
}

TEST_F(CardPages, TheChoosePagesListOnlyUsableConnectionsAndTheAdministerPagesAll)
{
    const std::vector<CardBankVerbindung> ddv{Connection(kBLZ, "a1", 1, "btx"), Connection(kBLZ, "a2", 1, "btx"),
                                              CardBankVerbindung(), Connection(kBLZ, "a3", 2, "h.example.de")};
    // Of the four records one is empty and two have service 1, which leaves one row to choose. The
    // administer page opened next drops the empty record alone and shows three.
    ASSERT_NO_FATAL_FAILURE(StartCard(3382, CardFamily::kDDV, ddv));
    EXPECT_EQ(Rows().size(), 1u) << "service 1 is no connection to choose";
    Restart(cardpanel::kDDVAdmin);
    EXPECT_EQ(Rows().size(), 3u);

    const std::vector<CardBankVerbindung> rdh{Connection(kBLZ, "b1", 3, "h", "", "alt"), Connection(kBLZ, "b2", 2, "h"),
                                              Connection(kBLZ, "b3", 99, "h")};
    fFamily = CardFamily::kRDH;
    fCard = rdh;
    Restart(3370);
    EXPECT_EQ(Rows().size(), 1u) << "service 2 only";
    Restart(cardpanel::kRDHAdmin);
    EXPECT_EQ(Rows().size(), 3u);

    fFamily = CardFamily::kSECCOS;
    fCard = {Connection(kBLZ, "c1", 2, "f"), Connection(kBLZ, "c2", 1, "f")};
    Restart(3391);
    EXPECT_EQ(Rows().size(), 1u);
    // 'ADMI' puts the administer page in place of the choose page, which
    // binds nothing.
    Click(Id("ADMI"));
    Perform();
    EXPECT_EQ(Current(), cardpanel::kSECCOSAdmin);
    EXPECT_EQ(Rows().size(), 2u);
    EXPECT_TRUE(fAliases.empty());
    // The list's open command selects the row of its item.
    TItem* second = List()->fItemList->ItemAt(2);
    EXPECT_TRUE(second->HandleCommand(List(), List()->fOpenCommand));
    EXPECT_EQ(List()->SingleSelectedItem(), second);
    EXPECT_EQ(fWrites, 0);
}

// Goes through the refusals in the order the page checks them: first no row, then a bank that the
// directory does not know, with the editor cancelled, the alert refused and finally the editor
// confirmed. Until the last step the page must stay and the card must not be bound.
TEST_F(CardPages, ChoosingNeedsARowAndABankOfTheDirectory)
{
    ASSERT_NO_FATAL_FAILURE(
        StartCard(3382, CardFamily::kDDV,
                  {Connection(kUnknownBLZ, "anna", 2, "h.example.de"), Connection(kBLZ, "bert", 2, "h.example.de")}));
    {
        bridgetest::DialogSteps steps({});
        Click(kAssistentNext);
        ASSERT_EQ(steps.fAlerts.size(), 1u);
        EXPECT_NE(steps.fAlerts[0].find("Bankzugang aus der Liste"), std::string::npos) << steps.fAlerts[0];
    }
    EXPECT_EQ(Current(), 3382);

    std::vector<int32_t> edited;
    bool store = false;
    // Stands in for the bank editor and returns whether the bank was stored. The test switches
    // store later, so the same function plays both the cancelled and the confirmed editor. It also
    // checks which bank is edited and that the editor belongs to the assistant's window.
    SetCardBankEditorForTesting([&](TBank* bank, TWindow* over) {
        edited.push_back(bank->GetBankleitzahl());
        EXPECT_EQ(over, Window());
        return store;
    });
    SelectRow(1);
    {
        bridgetest::DialogSteps steps({});
        Click(kAssistentNext);
        ASSERT_EQ(steps.fAlerts.size(), 1u);
        EXPECT_NE(steps.fAlerts[0].find("500 100 60"), std::string::npos) << steps.fAlerts[0];
    }
    EXPECT_EQ(edited, std::vector<int32_t>{kUnknownBLZ});
    EXPECT_EQ(Current(), 3382) << "a cancelled bank editor keeps the page";
    EXPECT_TRUE(fAliases.empty());
    {
        // Refused in the alert: no editor.
        bridgetest::DialogSteps steps({}, true);
        Click(kAssistentNext);
    }
    EXPECT_EQ(edited.size(), 1u);
    EXPECT_EQ(Current(), 3382);

    // The replacement editor reports success without putting a bank into the directory. The page
    // goes on all the same, so it relies on the editor's answer, and the card is bound with the
    // unknown bank code and procedure 100.
    store = true;
    {
        bridgetest::DialogSteps steps({});
        Click(kAssistentNext);
    }
    EXPECT_EQ(Current(), 3387);
    EXPECT_EQ(fAliases, std::vector<std::string>{"50010060 anna 100 Zentavo Virtuell 00 00"});
}

TEST_F(CardPages, TheBankEditorOpensOverTheAssistantAndItsCancelKeepsThePage)
{
    ASSERT_NO_FATAL_FAILURE(
        StartCard(3382, CardFamily::kDDV, {Connection(kUnknownBLZ, "anna", 2, "h.example.de")}));
    SelectRow(1);
    TWindow* editor = nullptr;
    {
        // Here no replacement editor is set, so the real one opens. The step notes its window and
        // leaves through the dialog's own cancel item. Comparing the noted window with the
        // assistant's afterwards proves that a separate window was opened.
        bridgetest::DialogSteps steps({[&](TWindow& window, TDialogView& dialog) {
            editor = &window;
            dialog.Dismiss(dialog.fCancelItem);
        }});
        Click(kAssistentNext);
        ASSERT_EQ(steps.fAlerts.size(), 1u) << "3315 first; " << steps.fAlerts.back();
        EXPECT_EQ(steps.Done(), 1u) << "the bank editor was posed";
    }
    EXPECT_NE(editor, nullptr);
    EXPECT_NE(editor, Window());
    EXPECT_EQ(Current(), 3382);
    EXPECT_TRUE(fAliases.empty());
    EXPECT_EQ(GetBankByID(kUnknownBLZ), nullptr) << "a cancelled bank is not stored";
}

TEST_F(CardPages, TheChosenConnectionGivesTheProcedureAndTheCardValuesAndBindsTheCard)
{
    struct Case {
        CardFamily family;
        int16_t first;
        int16_t next;
        int16_t procedure;
        int16_t keyState;
        int32_t version;
    };
    // The starting version is 220 in each case, which makes the change to 300 for SECCOS visible
    // while DDV and RDH keep it. The card version 7 is likewise taken over as the card application
    // for SECCOS alone; the other families must leave 0 there.
    for (const Case& c : {Case{CardFamily::kDDV, 3382, 3387, 100, 0, 220},
                          {CardFamily::kRDH, 3370, 3371, 11, 3, 220},
                          {CardFamily::kSECCOS, 3391, 3392, 20, 1, 300}}) {
        SCOPED_TRACE(c.procedure);
        fAliases.clear();
        CardBankVerbindung record = Connection(kBLZ, "dora", 2, "h.example.de", "K-1", "", c.keyState);
        record.cardVersion = 7;
        ASSERT_NO_FATAL_FAILURE(StartCard(c.first, c.family, {record}));
        fKonto->fHBCIVersion = 220;
        SelectRow(1);
        Click(kAssistentNext);
        EXPECT_EQ(Current(), c.next);
        EXPECT_EQ(fKonto->fVerfahren, c.procedure);
        EXPECT_EQ(fKonto->fBLZ, kBLZ);
        EXPECT_EQ(fKonto->fBenutzerkennung, "dora");
        EXPECT_EQ(fKonto->fKundenID, "K-1");
        EXPECT_EQ(fKonto->fServerAddress, "h.example.de");
        EXPECT_EQ(fKonto->fCardKeyState, c.keyState);
        EXPECT_EQ(fKonto->fHBCIVersion, c.version);
        EXPECT_EQ(fKonto->fCardApplication, c.family == CardFamily::kSECCOS ? 7 : 0);
        EXPECT_EQ(fAliases, std::vector<std::string>{"10020030 dora " + std::to_string(c.procedure) + " " + kReader});
        fKonto->Close(false);
        fKonto = nullptr;
    }
}

TEST_F(CardPages, AnAccessStoredAtAnotherStageIsContinuedWithoutBindingTheCard)
{
    // The stored access has stage 70 and procedure 100, so choosing the same bank and user resumes
    // it on page 3383 instead of the usual 3387. Binding the card is part of a fresh start and
    // must not happen here.
    Store(70, 100, kBLZ, "emil");
    ASSERT_NO_FATAL_FAILURE(StartCard(3382, CardFamily::kDDV, {Connection(kBLZ, "emil", 2, "h.example.de")}));
    SelectRow(1);
    Click(kAssistentNext);
    EXPECT_EQ(Current(), 3383) << "the DDV page of stage 70";
    EXPECT_TRUE(fAliases.empty());

    // An access of another medium family.
    Store(30, 150, kBLZ, "fritz");
    fCard = {Connection(kBLZ, "fritz", 2, "h.example.de")};
    Restart(3382);
    SelectRow(1);
    Click(kAssistentNext);
    EXPECT_EQ(Current(), 3362);
    EXPECT_TRUE(fAliases.empty());
}

TEST_F(CardPages, TheAdministerPageNamesItsMaximumAndRefusesAConnectionTooMany)
{
    struct Case {
        CardFamily family;
        int16_t admin;
        int16_t cardType;
        size_t full;      // rows that fill the card; 0 for no limit
        const char* text; // the page's "^0"
        int16_t add;
    };
    // The RDH limit depends on the card type: type 4 takes five connections, type 3 two. SECCOS
    // has no limit, so its text keeps the placeholder.
    for (const Case& c : {Case{CardFamily::kDDV, cardpanel::kDDVAdmin, 1, 5, "5", 3386},
                          {CardFamily::kRDH, cardpanel::kRDHAdmin, 4, 5, "5", 3379},
                          {CardFamily::kRDH, cardpanel::kRDHAdmin, 3, 2, "2", 3379},
                          {CardFamily::kSECCOS, cardpanel::kSECCOSAdmin, 0, 0, "^0", 3363}}) {
        SCOPED_TRACE(std::string(c.text) + " type " + std::to_string(c.cardType));
        fCardType = c.cardType;
        // Without a limit six rows are used, one more than the largest limit of the other
        // families, so that a limit applied by mistake would show.
        const size_t rows = c.full != 0 ? c.full : 6;
        std::vector<CardBankVerbindung> card;
        for (size_t i = 0; i < rows; ++i) {
            const std::string user = "kunde" + std::to_string(i + 1);
            card.push_back(Connection(kBLZ, user.c_str(), 2, "hbci.example.de", user.c_str()));
        }
        ASSERT_NO_FATAL_FAILURE(StartCard(c.admin, c.family, card));
        EXPECT_EQ(Parameter("^0"), c.text);
        if (c.family == CardFamily::kDDV && c.full == 5)
            Grab("assistant-card-administer-ddv");
        {
            bridgetest::DialogSteps steps({});
            Click(Id("NEW "));
            Perform();
            if (c.full != 0) {
                ASSERT_EQ(steps.fAlerts.size(), 1u);
                EXPECT_NE(steps.fAlerts[0].find("keine weitere"), std::string::npos) << steps.fAlerts[0];
            } else {
                EXPECT_TRUE(steps.fAlerts.empty());
            }
        }
        EXPECT_EQ(Current(), c.full != 0 ? c.admin : c.add);
        if (c.full != 0) {
            // One row fewer and the card takes another.
            fCard.pop_back();
            Restart(c.admin);
            Click(Id("NEW "));
            Perform();
            EXPECT_EQ(Current(), c.add);
        }
        fKonto->Close(false);
        fKonto = nullptr;
    }
}

TEST_F(CardPages, DeletingAsksTheFamilysAlertAndClearsTheRecordOnTheCard)
{
    struct Case {
        CardFamily family;
        int16_t admin;
        int32_t dataCentre;
        const char* word; // of the alert's message
    };
    // Data centre 19 changes the alert for RDH cards only. The rows with 0 and 7 show that an
    // unknown centre and an ordinary one share the normal text, and the DDV and SECCOS rows with
    // 19 show that those families ignore it.
    for (const Case& c : {Case{CardFamily::kDDV, cardpanel::kDDVAdmin, 19, "von der Chipkarte"},
                          {CardFamily::kRDH, cardpanel::kRDHAdmin, 0, "von der RDH-Karte"},
                          {CardFamily::kRDH, cardpanel::kRDHAdmin, 7, "von der RDH-Karte"},
                          {CardFamily::kRDH, cardpanel::kRDHAdmin, 19, "Ihre Bank"},
                          {CardFamily::kSECCOS, cardpanel::kSECCOSAdmin, 19, "von der Chipkarte"}}) {
        SCOPED_TRACE(std::string(c.word) + " " + std::to_string(c.dataCentre));
        fDataCentre = c.dataCentre;
        ASSERT_NO_FATAL_FAILURE(
            StartCard(c.admin, c.family, {Connection(kBLZ, "g1", 2, "h"), Connection(kBLZ, "g2", 2, "h")}));
        {
            bridgetest::DialogSteps steps({});
            Click(Id("DEL "));
            ASSERT_EQ(steps.fAlerts.size(), 1u) << "no row chosen";
            EXPECT_NE(steps.fAlerts[0].find("Bankverbindung aus"), std::string::npos) << steps.fAlerts[0];
        }
        SelectRow(2);
        {
            // The second argument makes the alert be refused. The record must then still be on the
            // card, which proves that the clearing waits for the answer.
            bridgetest::DialogSteps steps({}, true);
            Click(Id("DEL "));
            Perform();
            ASSERT_EQ(steps.fAlerts.size(), 1u);
        }
        EXPECT_EQ(fCard[1].userID.View(), "g2") << "refused";
        {
            bridgetest::DialogSteps steps({});
            Click(Id("DEL "));
            Perform();
            ASSERT_EQ(steps.fAlerts.size(), 1u);
            EXPECT_NE(steps.fAlerts[0].find(c.word), std::string::npos) << steps.fAlerts[0];
        }
        EXPECT_TRUE(SameBytes(fCard[1], CardBankVerbindung())) << "cleared on the card";
        EXPECT_EQ(fCard[0].userID.View(), "g1");
        // The list shrinks to one row although the card still has two slots, since the second is
        // now an empty record.
        EXPECT_EQ(Rows().size(), 1u);
        fKonto->Close(false);
        fKonto = nullptr;
    }
}

TEST_F(CardPages, ChangedAndAddedRecordsAreWrittenAsTheCardWantsThemOnNextOnly)
{
    struct Case {
        CardFamily family;
        int16_t admin, change, add;
        const char* fourth; // 'KURZ' or 'KDID'
    };
    for (const Case& c : {Case{CardFamily::kDDV, 3384, 3385, 3386, "KURZ"},
                          {CardFamily::kRDH, 3377, 3378, 3379, "KDID"},
                          {CardFamily::kSECCOS, 3397, 3398, 3363, "KDID"}}) {
        SCOPED_TRACE(c.fourth + std::to_string(c.admin));
        // The old record is filled with values the change page must not carry over: service 3,
        // country 40 and an address suffix. Key state 4 and the alternative address are there for
        // the opposite reason, to show that a rewrite preserves them.
        CardBankVerbindung old = Connection(kBLZ, "hans", 3, "old.example.de", "K-5", "alt.example.de", 4);
        old.countryCode = 40;
        old.name = CStr255_AC("Alt");
        old.commAddressSuffix = CStr255_AC("xy");
        ASSERT_NO_FATAL_FAILURE(StartCard(c.admin, c.family, {old, CardBankVerbindung()}));
        const std::vector<CardBankVerbindung> before = fCard;
        // Both passes type the same values. The first leaves through Previous and must find
        // nothing written; the second leaves through Next and must write once. Typing before
        // Previous matters, as an untouched page would prove little.
        for (const uint32_t leave : {kAssistentBack, kAssistentNext}) {
            SelectRow(1);
            Click(Id("CHAN"));
            Perform();
            ASSERT_EQ(Current(), c.change);
            if (leave == kAssistentBack) {
                EXPECT_EQ(Text("IP  "), "old.example.de");
                EXPECT_EQ(Text("BENU"), "hans");
                EXPECT_EQ(Text(c.fourth), c.family == CardFamily::kDDV ? "Alt" : "K-5");
            }
            Type(Id("IP  "), "new.example.de");
            Type(Id("BENU"), "ida");
            // The emptied field has a different effect by family. On a DDV card it is the short
            // name, which becomes empty. On the other two it is the customer id, for which the
            // typed user id "ida" is written instead.
            Type(Id(c.fourth), "");
            Click(leave);
            if (leave == kAssistentBack) {
                // Previous writes nothing: the card is as it was, byte for
                // byte, and so is the administer page.
                ASSERT_EQ(Current(), c.admin);
                EXPECT_EQ(fWrites, 0);
                for (size_t i = 0; i < fCard.size(); ++i)
                    EXPECT_TRUE(SameBytes(fCard[i], before[i])) << i;
                EXPECT_EQ(Rows().size(), 1u);
            }
        }
        EXPECT_EQ(Current(), c.admin);
        EXPECT_EQ(fWrites, 1);
        const CardBankVerbindung& changed = fCard[0];
        EXPECT_EQ(changed.countryCode, 280);
        EXPECT_EQ(changed.bankCode, kBLZ);
        EXPECT_EQ(changed.commService, 2);
        EXPECT_TRUE(changed.commAddressSuffix.IsEmpty());
        EXPECT_EQ(changed.commAddress.View(), "new.example.de");
        EXPECT_EQ(changed.userID.View(), "ida");
        if (c.family == CardFamily::kDDV) {
            EXPECT_TRUE(changed.name.IsEmpty()) << "the short name typed";
        } else {
            EXPECT_TRUE(changed.name.IsEmpty());
            EXPECT_EQ(changed.customerID.View(), "ida") << "the user id stands in for an empty customer id";
        }
        EXPECT_EQ(changed.securityProfile, 4) << "the key state as it was read";
        if (c.family == CardFamily::kRDH)
            EXPECT_EQ(changed.bankText.View(), "alt.example.de") << "the hidden field keeps the alternative address";

        // Adding: Previous writes nothing, Next the new record.
        const std::vector<CardBankVerbindung> beforeAdd = fCard;
        for (const uint32_t leave : {kAssistentBack, kAssistentNext}) {
            Click(Id("NEW "));
            Perform();
            ASSERT_EQ(Current(), c.add);
            // Typed with blanks in groups, as the rows show it; the record written must hold the
            // plain number 10020030.
            Type(Id("BLZ "), "100 200 30");
            Type(Id("IP  "), "add.example.de");
            Type(Id("BENU"), "jan");
            Type(Id(c.fourth), c.family == CardFamily::kDDV ? "Kurz" : "K-8");
            Click(leave);
            if (leave == kAssistentBack) {
                ASSERT_EQ(Current(), c.admin);
                for (size_t i = 0; i < fCard.size(); ++i)
                    EXPECT_TRUE(SameBytes(fCard[i], beforeAdd[i])) << i;
            }
        }
        EXPECT_EQ(Current(), c.admin);
        const CardBankVerbindung& added = fCard[1];
        EXPECT_EQ(added.countryCode, 280);
        EXPECT_EQ(added.bankCode, kBLZ);
        EXPECT_EQ(added.commService, 2);
        EXPECT_EQ(added.commAddress.View(), "add.example.de");
        EXPECT_EQ(added.userID.View(), "jan");
        EXPECT_EQ(std::string(c.family == CardFamily::kDDV ? added.name.View() : added.customerID.View()),
                  c.family == CardFamily::kDDV ? "Kurz" : "K-8");
        EXPECT_EQ(added.securityProfile, c.family == CardFamily::kSECCOS ? 1 : 0);
        // Adding leaves the new record in the assistant together with its number. The first slot
        // is taken by the changed connection, so the card's answer is 2, and the page has to keep
        // that number for later changes or deletions.
        int16_t* number = nullptr;
        ASSERT_NE(CardRecordOf(c.family == CardFamily::kDDV   ? fKonto->fDDVBankverbindung
                               : c.family == CardFamily::kRDH ? fKonto->fRDHBankverbindung
                                                              : fKonto->fSECCOSBankverbindung,
                               &number),
                  nullptr);
        EXPECT_EQ(*number, 2) << "the record the card used";
        EXPECT_EQ(Rows().size(), 2u);
        fKonto->Close(false);
        fKonto = nullptr;
        // The next family expects 0 writes after its first Previous, so the write of the change
        // and the one of the addition must not be carried over.
        fWrites = 0;
    }
}

// The add page opens as usual and the refusal comes on Next. After the alert the assistant goes to
// the failure page with code -32502, and both the write counter and the bytes of the card show
// that nothing was attempted.
TEST_F(CardPages, AnRDHCardOfDataCentre19TakesNoNewConnection)
{
    fDataCentre = 19;
    ASSERT_NO_FATAL_FAILURE(StartCard(3377, CardFamily::kRDH, {Connection(kBLZ, "k1", 2, "h"), CardBankVerbindung()}));
    const std::vector<CardBankVerbindung> before = fCard;
    Click(Id("NEW "));
    Perform();
    ASSERT_EQ(Current(), 3379);
    Type(Id("BLZ "), "100 200 30");
    Type(Id("BENU"), "karl");
    {
        bridgetest::DialogSteps steps({});
        Click(kAssistentNext);
        ASSERT_EQ(steps.fAlerts.size(), 1u);
        EXPECT_NE(steps.fAlerts[0].find("schreibt die Bankverbindungen"), std::string::npos) << steps.fAlerts[0];
    }
    EXPECT_EQ(Current(), kKontoAssistentFailure);
    EXPECT_EQ(Parameter("^2"), "-32502");
    EXPECT_EQ(fWrites, 0);
    for (size_t i = 0; i < fCard.size(); ++i)
        EXPECT_TRUE(SameBytes(fCard[i], before[i]));
}

TEST_F(CardPages, TheRDHPagesAskTheKernelsAddressBookForTheDataCentre)
{
    // The process id in the name keeps test processes that run at the same time from writing into
    // each other's address books.
    const fs::path folder = fs::temp_directory_path() / ("card-pages-book-" + std::to_string(getpid()));
    fs::create_directories(folder);
    struct Case {
        int32_t dataCentre; // 0: the book does not name the bank
        const char* deleteWord;
        bool adds;
    };
    for (const Case& c :
         {Case{19, "Ihre Bank", false}, {7, "von der RDH-Karte", true}, {0, "von der RDH-Karte", true}}) {
        SCOPED_TRACE(c.dataCentre);
        UseAddressBook(folder.string(), c.dataCentre);
        ASSERT_NO_FATAL_FAILURE(
            StartCard(3377, CardFamily::kRDH, {Connection(kBLZ, "n1", 2, "h"), CardBankVerbindung()}));
        SelectRow(1);
        {
            // The alert is refused because only its wording is of interest. The connection stays
            // on the card, and the addition that follows still goes into the second slot.
            bridgetest::DialogSteps steps({}, true);
            Click(Id("DEL "));
            Perform();
            ASSERT_EQ(steps.fAlerts.size(), 1u);
            EXPECT_NE(steps.fAlerts[0].find(c.deleteWord), std::string::npos) << steps.fAlerts[0];
        }
        Click(Id("NEW "));
        Perform();
        ASSERT_EQ(Current(), 3379);
        Type(Id("BLZ "), "100 200 30");
        Type(Id("BENU"), "olga");
        {
            bridgetest::DialogSteps steps({});
            Click(kAssistentNext);
            EXPECT_EQ(steps.fAlerts.size(), c.adds ? 0u : 1u);
        }
        EXPECT_EQ(Current(), c.adds ? 3377 : kKontoAssistentFailure);
        EXPECT_EQ(fCard[1].userID.View(), c.adds ? "olga" : "");
        fKonto->Close(false);
        fKonto = nullptr;
    }
    fs::remove_all(folder);
}

TEST_F(CardPages, TheSECCOSKeyStateIsUsableWhileUnlockedAndWrittenOnlyWhenChanged)
{
    struct Case {
        bool unlock;
        bool change;
        bool relock;
        int16_t written;
    };
    // In the last case the state is set to 1 and then locked again. Locking puts back the 5 that
    // was read, so 5 is written; without the relock the same choice writes 1. Unlocking alone
    // changes nothing.
    for (const Case& c :
         {Case{false, false, false, 5}, {true, false, false, 5}, {true, true, false, 1}, {true, true, true, 5}}) {
        SCOPED_TRACE(std::to_string(c.unlock) + std::to_string(c.change) + std::to_string(c.relock));
        ASSERT_NO_FATAL_FAILURE(
            StartCard(3397, CardFamily::kSECCOS, {Connection(kBLZ, "lena", 2, "f.example.de", "K", "", 5)}));
        SelectRow(1);
        Click(Id("CHAN"));
        Perform();
        ASSERT_EQ(Current(), 3398);
        TPopup* popup = Popup("pSta");
        ASSERT_NE(popup, nullptr);
        EXPECT_EQ(popup->GetCurrentItem(), 5);
        EXPECT_TRUE(popup->IsDimmed());
        auto* box = dynamic_cast<TCheckBox*>(Item(Id("cSta")));
        ASSERT_NE(box, nullptr);
        if (c.unlock) {
            Click(Id("cSta"));
            EXPECT_TRUE(box->IsChecked());
            EXPECT_FALSE(popup->IsDimmed());
        }
        if (c.change) {
            popup->SetCurrentItem(1, true);
            // Setting the item changes the popup itself. The event sent through its enclosing view
            // tells the page about the choice, as a click by the user would.
            popup->fSuperView->DoEvent(popup, kPopupEvent);
        }
        if (c.relock) {
            Click(Id("cSta"));
            EXPECT_TRUE(popup->IsDimmed());
            EXPECT_EQ(popup->GetCurrentItem(), 5) << "back to the state as read";
        }
        Click(kAssistentNext);
        EXPECT_EQ(Current(), 3397);
        EXPECT_EQ(fCard[0].securityProfile, c.written);
        fKonto->Close(false);
        fKonto = nullptr;
    }
    // The add page starts at state 1, dimmed.
    ASSERT_NO_FATAL_FAILURE(StartCard(3363, CardFamily::kSECCOS, {CardBankVerbindung()}));
    ASSERT_NE(Popup("pSta"), nullptr);
    EXPECT_EQ(Popup("pSta")->GetCurrentItem(), 1);
    EXPECT_TRUE(Popup("pSta")->IsDimmed());
}

TEST_F(CardPages, ADeleteKeyDeletionClearsTheCardAndCannotBeUndone)
{
    ASSERT_NO_FATAL_FAILURE(
        StartCard(3384, CardFamily::kDDV, {Connection(kBLZ, "m1", 2, "h"), Connection(kBLZ, "m2", 2, "h")}));
    for (const bool byKey : {true, false}) {
        SCOPED_TRACE(byKey ? "Delete key" : "menu");
        // Row 1 is selected in both passes, yet different records are cleared. After the first
        // pass "m2" has moved up to row 1 while it is still record 2 on the card, so the item must
        // delete by its record number and not by its position.
        SelectRow(1);
        EventInfo event{};
        TCommand* command = byKey ? List()->DoKeyCommand(8, 0, event) : List()->DoMenuCommand(kDeleteItemCommand);
        ASSERT_NE(command, nullptr);
        EXPECT_FALSE(command->fCanUndo);
        gApplication->PostCommand(command);
        Perform();
    }
    EXPECT_TRUE(SameBytes(fCard[0], CardBankVerbindung()));
    EXPECT_TRUE(SameBytes(fCard[1], CardBankVerbindung()));
    EXPECT_TRUE(Rows().empty());
    // An undo that reaches a row writes nothing back.
    auto* item = NewCardItem(CardFamily::kDDV, Connection(kBLZ, "m3", 2, "h"), 1);
    // The two deletions above have already been counted, so the comparison starts from the present
    // count and not from 0.
    const int writes = fWrites;
    EXPECT_TRUE(item->HandleCommand(List(), kItemInsertedCommand));
    EXPECT_EQ(fWrites, writes);
    // This item was never put into the list, so the list does not release it and the test has to.
    item->Free();
}

TEST_F(CardPages, VersionPagesSECCOSOffersOnly300DDVFetchesWithoutAStageRDHFetchesNothing)
{
    ASSERT_NO_FATAL_FAILURE(StartCard(3392, CardFamily::kSECCOS, {}, "nina", 20));
    TPopup* popup = Popup("pVER");
    ASSERT_NE(popup, nullptr);
    // Writes the state of the four versions as one digit each, from the first item to the last.
    // "0001" means that the fourth item alone can be chosen.
    const auto offered = [&] {
        std::string items;
        for (int16_t i = 1; i <= 4; ++i)
            items += popup->IsItemEnabled(i) ? '1' : '0';
        return items;
    };
    EXPECT_EQ(offered(), "0001");
    EXPECT_EQ(popup->GetCurrentItem(), 4);
    Click(Id("cVER"));
    EXPECT_EQ(offered(), "0001") << "all versions are not offered to SECCOS cards";
    Click(kAssistentBack);
    EXPECT_EQ(fFetches, 0) << "Previous";
    fKonto->Close(false);
    fKonto = nullptr;

    struct Case {
        int16_t page;
        int16_t next;
        int fetches;
    };
    // All three pages start with the same procedure 100, so the difference in fetching comes from
    // the page and not from the access. The fetch itself fails in each case and the next page is
    // reached regardless.
    for (const Case& c : {Case{3387, 3388, 1}, {3371, 3372, 0}, {3392, 3393, 1}}) {
        SCOPED_TRACE(c.page);
        fFetches = 0;
        ASSERT_NO_FATAL_FAILURE(Start(c.page, 100, "otto", [this] { fKonto->fCardReaderName = kReader; }));
        Click(kAssistentNext);
        EXPECT_EQ(Current(), c.next);
        EXPECT_EQ(fFetches, c.fetches);
        EXPECT_EQ(StoredStage(), -1) << "no stage";
        fKonto->Close(false);
        fKonto = nullptr;
    }
}

TEST_F(CardPages, TheDDVConnectionTestTriesTheNextProfilesAfterRefusals)
{
    struct Case {
        std::vector<int32_t> results;
        std::vector<uint16_t> profiles;
        std::vector<int32_t> procedures; // of the dialog initialisations
        int32_t result;
    };
    // In the first case 100 is refused, then 102, and 1 is accepted, which gives the order 100,
    // 102, 1. In the second the list runs out after 102 and the refusal -50 remains. The last case
    // fails with -32551, which is no refusal of the profile, so 102 is not tried although it is
    // available.
    for (const Case& c :
         {Case{{-50, -50, 0}, {102, 1}, {100, 102, 1}, 0}, Case{{-50, -50}, {102}, {100, 102}, -50},
          Case{{-50}, {}, {100}, -50}, Case{{0}, {102, 1}, {100}, 0}, Case{{-32551}, {102}, {100}, -32551}}) {
        SCOPED_TRACE(c.procedures.size());
        fInitProcedures.clear();
        fInitResults = c.results;
        ASSERT_NO_FATAL_FAILURE(Start(3388, 100, "paul", [&] {
            fKonto->fCardReaderName = kReader;
            fKonto->fProfiles.count = static_cast<uint16_t>(c.profiles.size());
            for (size_t i = 0; i < c.profiles.size(); ++i)
                fKonto->fProfiles.codes[i] = c.profiles[i];
        }));
        Click(kAssistentBack);
        EXPECT_TRUE(fInitProcedures.empty()) << "Previous";
        // Previous has left the page under test, so the assistant is closed and opened afresh with
        // the same profiles before Next is tried.
        fKonto->Close(false);
        fKonto = nullptr;
        ASSERT_NO_FATAL_FAILURE(Start(3388, 100, "paul", [&] {
            fKonto->fCardReaderName = kReader;
            fKonto->fProfiles.count = static_cast<uint16_t>(c.profiles.size());
            for (size_t i = 0; i < c.profiles.size(); ++i)
                fKonto->fProfiles.codes[i] = c.profiles[i];
        }));
        Click(kAssistentNext);
        EXPECT_EQ(fInitProcedures, c.procedures);
        if (c.result == 0) {
            EXPECT_EQ(Current(), 3357);
            EXPECT_EQ(StoredStage(), 80);
        } else {
            // A refusal of the last profile, or any other failure, is the
            // page's result.
            const int32_t mapped = assistkernel::MapError(c.result);
            ASSERT_NE(mapped, 0);
            EXPECT_EQ(Current(), kKontoAssistentFailure);
            if (mapped != -50)
                EXPECT_EQ(Parameter("^2"), std::to_string(mapped)) << "the failure page's code";
            EXPECT_EQ(StoredStage(), -1);
        }
        // A successful test stores the access at stage 80. It is removed because the later cases
        // use the same user and would otherwise find that stage where they expect none.
        if (StoredStage() != -1)
            fKonto->DeleteZugangRecord(false);
        fKonto->Close(false);
        fKonto = nullptr;
    }
}

TEST_F(CardPages, TheKeyPagesFollowTheCardKeyState)
{
    // Generation: one kind only at state 3.
    for (const int16_t state : {0, 3}) {
        fGenerated.clear();
        ASSERT_NO_FATAL_FAILURE(Start(3373, 11, "rita", [&] { fKonto->fCardKeyState = state; }));
        Click(kAssistentBack);
        EXPECT_TRUE(fGenerated.empty()) << "Previous";
        fKonto->Close(false);
        fKonto = nullptr;
        ASSERT_NO_FATAL_FAILURE(Start(3373, 11, "rita", [&] { fKonto->fCardKeyState = state; }));
        Click(kAssistentNext);
        // State 3 asks for one kind of key and state 0 for both. The comparison with a list of one
        // element also proves that the keys are generated once.
        EXPECT_EQ(fGenerated, std::vector<bool>{state != 3});
        EXPECT_EQ(Current(), 3374);
        fKonto->Close(false);
        fKonto = nullptr;
    }
    // Sending: keys present at state 3; the INI letter page is skipped
    // when the bank needs none.
    struct Send {
        int16_t page;
        int16_t state;
        bool letter;
        bool present;
        int16_t next;
        int32_t stage;
    };
    // Keys count as present only on the RDH page 3374 at state 3; the SECCOS page 3394 passes
    // false even at that state. Without an INI letter the pages go to 3390 and 3580 in place of
    // 3376 and 3396. The SECCOS page also stores a stage, 75 without the letter and 60 with it,
    // while the RDH page stores none.
    for (const Send& c : {Send{3374, 3, true, true, 3376, -1},
                          {3374, 0, false, false, 3390, -1},
                          {3394, 3, true, false, 3396, 60},
                          {3394, 1, false, false, 3580, 75}}) {
        SCOPED_TRACE(std::to_string(c.page) + " " + std::to_string(c.state) + " " + std::to_string(c.letter));
        fSent.clear();
        fIniLetterNeeded = c.letter;
        ASSERT_NO_FATAL_FAILURE(
            Start(c.page, c.page == 3374 ? 11 : 20, "sven", [&] { fKonto->fCardKeyState = c.state; }));
        Click(kAssistentNext);
        EXPECT_EQ(fSent, std::vector<bool>{c.present});
        EXPECT_EQ(Current(), c.next);
        EXPECT_EQ(StoredStage(), c.stage);
        if (StoredStage() != -1)
            fKonto->DeleteZugangRecord(false);
        fKonto->Close(false);
        fKonto = nullptr;
    }
    // The bank key pages: the card's keys shown from state 1 on, the next
    // page by the state.
    for (const int16_t state : {0, 2, 4}) {
        ASSERT_NO_FATAL_FAILURE(Start(3372, 11, "tina", [&] { fKonto->fCardKeyState = state; }));
        auto* onCard = dynamic_cast<TRadio*>(Item(Id("KCHP")));
        ASSERT_NE(onCard, nullptr);
        EXPECT_EQ(onCard->IsOn(), state != 0);
        // The expected page comes from the function whose values the decision tests compare with
        // fixed numbers. What is checked here is that the page passes the card's key state on to
        // it.
        EXPECT_EQ(fKonto->fCurrentPanel->GetTargetPanelID(kAssistentNext), RDHBankKeyNextPanel(state));
        fKonto->Close(false);
        fKonto = nullptr;
    }
    for (const int16_t state : {1, 5}) {
        ASSERT_NO_FATAL_FAILURE(Start(3393, 206, "uwe", [&] { fKonto->fCardKeyState = state; }));
        // Procedure 206 depends on the option key at state 5. The result 3580 is the one without
        // it, so the page must read the key as not held.
        EXPECT_EQ(fKonto->fCurrentPanel->GetTargetPanelID(kAssistentNext), state == 1 ? 3394 : 3580);
        fKonto->Close(false);
        fKonto = nullptr;
    }
}

TEST_F(CardPages, TheChoosePageListsTheCardsConnections)
{
    ASSERT_NO_FATAL_FAILURE(StartCard(3370, CardFamily::kRDH,
                                      {Connection(kBLZ, "vera", 2, "hbci.example.de", "K-100"),
                                       Connection(kBLZ, "walter", 2, "rdh.example.de", "K-200"),
                                       Connection(kBLZ, "xaver", 3, "https", "", "alt.example.de")}));
    EXPECT_EQ(Rows().size(), 2u);
    // The third connection has service 3 and is not listed, so two rows remain. One is selected so
    // that the picture shows a chosen row.
    SelectRow(1);
    Grab("assistant-card-choose-rdh");
}

} // namespace card_pages_test

#undef CARD_PAGES_DASH
