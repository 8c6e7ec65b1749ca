// The own account of a statement file: found by its connection, the
// question before an account without the trailing "00" is taken, and the
// accounts an import makes with their names.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "AbrufDocumentTestSupport.h"
#include "UDownloadKontoeintragKartei.h"
#include "UEigenkonto.h"
#include "UKontoeintrag.h"
#include "UKontoeintragArten.h"
#include "resources/ResourceManager.h"

namespace abruflaeufetest {

using namespace abrufdoctest;

// A single byte, 0xA5, the bullet in Mac Roman. The expected names below count it on top of the 30
// characters kept of a given name.
const std::string kBullet = "\xA5";

// Stands in for the user during an import: it keeps each question and gives the answer a test has
// set, so a test can check both the outcome and whether anything was asked.
struct Answers : AbrufKontoRueckfrage {
    // In the cases below 1 accepts the shortened number, while 2 (refused) and 3 (dismissed) both
    // lead to a new account. The default refuses.
    int16_t answer = 2;
    std::vector<std::vector<std::string>> asked;
    int16_t AskShortened(const std::string& bank, const std::string& account, const std::string& shortened) override
    {
        asked.push_back({bank, account, shortened});
        return answer;
    }
    // Offers neither an existing account nor a new one.
    TEigenkonto* ChooseAccount(bool& makeNew) override
    {
        makeNew = false;
        return nullptr;
    }
};

// Registers the scripted answers and stores one account, bank code 10000000 and number 1234, which
// the imports can find or miss. RecordRunTest builds on the same set-up.
class ImportAccountTest : public AbrufDocumentTest {
public:
    void SetUp() override
    {
        AbrufDocumentTest::SetUp();
        // A skip in the base SetUp only returns from that function, so each derived SetUp has to
        // ask and leave by itself.
        if (IsSkipped())
            return;
        // The application is handed a pointer into this fixture, so TearDown has to take it back
        // before the fixture goes.
        SetAbrufKontoRueckfrage(&fAnswers);
        fOwn = new TEigenkonto();
        fOwn->IEigenkonto(0, nullptr);
        fOwn->PrepareNew();
        fOwn->SetBezeichnung("Giro");
        fOwn->fBankKennung = "10000000";
        fOwn->fKontonummer = "1234";
        // Saving puts the account in the database with an ID, and the tests tell by that ID
        // whether an import took this account or made another.
        fOwn->Save(nullptr, 0);
    }
    void TearDown() override
    {
        SetAbrufKontoRueckfrage(nullptr);
        // TearDown runs after a skipped SetUp too, and then no account was made.
        if (fOwn)
            ReleaseEntity(fOwn);
        AbrufDocumentTest::TearDown();
    }
    Answers fAnswers;
    TEigenkonto* fOwn = nullptr;
};

TEST_F(ImportAccountTest, AnAccountNumberWithTrailingZerosIsTakenOnlyWhenTheUserSaysSo)
{
    struct Case {
        const char* name;
        const char* account;
        int16_t answer;
        // Whether a question is expected, and whether the import ends at the stored account 1234.
        // With "123400", dropping the last two zeros gives 1234, so the user is asked. With "00"
        // nothing would be left, so there is no question even though the answer is set to accept.
        bool asks, takesOwn;
    } cases[] = {
        {"the account itself", "1234", 2, false, true},
        {"zeros, accepted", "123400", 1, true, true},
        {"zeros, refused", "123400", 2, true, false},
        {"zeros, dismissed", "123400", 3, true, false},
        {"just two zeros", "00", 1, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fAnswers.answer = c.answer;
        // The answers object lives through the whole table, so questions of the case before would
        // otherwise be counted again.
        fAnswers.asked.clear();
        TEigenkonto* account = fDocument->ImportFileForAccount(c.name, "10000000", c.account, "", "");
        ASSERT_NE(account, nullptr);
        // Compared by ID, as the import may hand back another object for the same stored account.
        EXPECT_EQ(account->GetID() == fOwn->GetID(), c.takesOwn);
        // Exactly one question is expected, with the bank code, the number as the file gives it
        // and the shortened number.
        if (c.asks)
            EXPECT_EQ(fAnswers.asked, (std::vector<std::vector<std::string>>{{"10000000", c.account, "1234"}}));
        else
            EXPECT_TRUE(fAnswers.asked.empty());
        if (!c.takesOwn) {
            // A new account takes the name given to the import, here the case's name, and keeps
            // the number with its zeros.
            EXPECT_EQ(account->GetBezeichnung(), kBullet + c.name);
            EXPECT_EQ(account->fKontonummer, c.account);
            EXPECT_EQ(account->fBankKennung, "10000000");
            // The next case asks about the same number again.
            account->Delete();
        }
        ReleaseEntity(account);
    }
}

// The rows build on each other: their accounts stay stored, so "Tagesgeld" is free in the first
// row, taken in the second and taken twice in the third. Changing the order changes the expected
// counters.
TEST_F(ImportAccountTest, NewAccountsAreNamedWithABulletAndACounterWhenTheNameIsTaken)
{
    const std::string longName(40, 'K');
    struct Case {
        const char* name;
        std::string given, bank, account, bic, iban;
        std::string wantName, wantBank, wantAccount, wantIBAN, wantBIC;
    };
    // In the German IBAN the eight digits after the check digits, 37040044, are the bank code, and
    // the last ten, 0532013000, are the account number, expected without its leading zero. For the
    // long name, 28 letters and " 2" again make 30 characters. In the last row a four-digit bank
    // code, a number with letters and a British IBAN all leave their fields empty.
    const std::vector<Case> cases = {
        {"a German IBAN names bank code and account", "Tagesgeld", "", "", "COBADEFFXXX",
         "DE89370400440532013000", kBullet + "Tagesgeld", "37040044", "532013000", "DE89370400440532013000",
         "COBADEFFXXX"},
        {"the same name again takes the counter 2", "Tagesgeld", "20000000", "777", "", "",
         kBullet + "Tagesgeld 2", "20000000", "777", "", ""},
        {"and then 3", "Tagesgeld", "20000000", "778", "", "", kBullet + "Tagesgeld 3", "20000000", "778", "", ""},
        {"a long name is cut to 30 characters", longName, "", "", "", "", kBullet + std::string(30, 'K'), "", "", "",
         ""},
        {"with the counter, so that both fit", longName, "30000000", "1", "", "",
         kBullet + std::string(28, 'K') + " 2", "30000000", "1", "", ""},
        {"texts of the wrong form are left out", "Fremd", "1000", "12AB", "", "GB29NWBK60161331926819",
         kBullet + "Fremd", "", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TEigenkonto* account = fDocument->ImportFileForAccount(c.given, c.bank, c.account, c.bic, c.iban);
        ASSERT_NE(account, nullptr);
        EXPECT_NE(account->GetID(), fOwn->GetID());
        EXPECT_EQ(account->GetBezeichnung(), c.wantName);
        EXPECT_EQ(account->fBankKennung, c.wantBank);
        EXPECT_EQ(account->fKontonummer, c.wantAccount);
        EXPECT_EQ(account->fIBAN, c.wantIBAN);
        EXPECT_EQ(account->fBIC, c.wantBIC);
        ReleaseEntity(account);
    }
    // The account made from the IBAN is found by it next time.
    TEigenkonto* again = fDocument->ImportFileForAccount("Tagesgeld", "", "", "", "DE89370400440532013000");
    // Only the IBAN is passed with the name this time. The plain "Tagesgeld" without a counter
    // shows that the first account was found and no fourth one made.
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->GetBezeichnung(), kBullet + "Tagesgeld");
    ReleaseEntity(again);
}



// ------------------------------------------ structured and PayPal turnovers

// What a review was handed.
struct Handed : AbrufReview {
    // Plain copies of what the tests compare, with the amount in signed cents. They stay valid
    // after the list and its entries are gone.
    struct Row {
        int16_t kind;
        int64_t cents;
        std::string purpose, note;
    };
    std::vector<Row> rows;
    // Counts the calls even when no row is kept, so a test can tell a run that never reached the
    // review from one with an empty list.
    int32_t reviews = 0;
    void Review(TAbrufDocument&, TEigenkonto*, TDownloadKontoeintragKartei* list, bool, int32_t) override
    {
        ++reviews;
        for (int32_t i = 1; i <= list->GetSize(); ++i) {
            TKontoeintrag* e = list->EintragAt(i);
            // Balances and the entries carrying this fixed text are left out, so the rows hold
            // just the turnovers made from the records.
            if (e->GetKind() == kArtSaldo || e->fVerwendungszweck == res::GetIndString(kAbrufTurnoverTexts, 4))
                continue;
            // The amount comes as a floating-point number of cents and is rounded to a whole one,
            // so that it can be compared exactly.
            rows.push_back({e->GetKind(), std::llround(e->GetBetragSigned(kWaehrungEUR)), e->fVerwendungszweck,
                            e->fNotiz});
        }
        // The review frees the list it was handed, so everything needed must have been copied
        // before this.
        list->Free();
    }
};

// Runs whole imports of records: Table plays the source, the document builds the entries, and
// fHanded catches the list in place of the real review. The currency list is there before a run
// starts and goes only after the review hook is removed.
class RecordRunTest : public ImportAccountTest {
public:
    void SetUp() override
    {
        ImportAccountTest::SetUp();
        if (IsSkipped())
            return;
        fCurrencies = std::make_unique<accounttest::CurrencyList>();
        SetAbrufReview(&fHanded);
    }
    void TearDown() override
    {
        SetAbrufReview(nullptr);
        fCurrencies.reset();
        ImportAccountTest::TearDown();
    }
    // Turns a vector into the numbered source an import reads from. The function holds its own
    // copy of the records, so it may outlive the vector passed in.
    template <typename Record>
    static std::function<int32_t(int32_t, Record&)> Table(std::vector<Record> records)
    {
        return [records](int32_t index, Record& record) {
            // Records count from 1. With two records, index 3 gives -32511, which the imports take
            // as the end of the data and not as a failure.
            if (index < 1 || index > static_cast<int32_t>(records.size()))
                return int32_t{-32511};
            record = records[static_cast<size_t>(index - 1)];
            return int32_t{0};
        };
    }
    // Gives the error code of a TMAException thrown by the run, or 0 when it ends normally. Any
    // other exception passes through and fails the test.
    int32_t FailureOf(const std::function<void()>& run)
    {
        try {
            run();
        } catch (const TMAException& failure) {
            return failure.error;
        }
        return 0;
    }
    Handed fHanded;
    std::unique_ptr<accounttest::CurrencyList> fCurrencies;
};

// The year is in the upper 16 bits, then one byte each for month and day: 0x07E8 is 2024, then 03
// and 05. Adding 1 therefore gives the next day, as long as the month does not end.
constexpr DMYLong kMaerz = 0x07E80305; // 5.3.2024

AbrufPayPalTransaktion Tx(const char* type, const char* currency, double amount, const char* name = "")
{
    AbrufPayPalTransaktion t;
    t.date = kMaerz;
    t.type = type;
    t.currency = currency;
    t.amount = amount;
    t.name = name;
    return t;
}

// A payment in dollars with its conversion, in either order, is one entry
// in euros with the dollars and the rate in its note; what cannot be
// combined stands alone, and what is not booked in euros (a hold too) is
// entered with 0.
TEST_F(RecordRunTest, PayPalPaymentsInAnotherCurrencyBecomeOneEntryWithTheirConversion)
{
    struct Case {
        const char* name;
        std::vector<AbrufPayPalTransaktion> records;
        std::vector<std::tuple<int16_t, int64_t, std::string>> want; // kind, cents, part of the note
    };
    // The rate is dollars per euro: 10.00 / 9.20 = 1.086957. In the last case 9.00 does not cancel
    // -10.00, so three entries remain, the two in dollars with 0 cents and the euro one with -830.
    const std::vector<Case> cases = {
        {"payment, conversion away, euros",
         {Tx("Express Checkout Payment", "USD", -10.00, "Shop"), Tx("General Currency Conversion", "USD", 10.00),
          Tx("General Currency Conversion", "EUR", -9.20)},
         {{kArtBelastung, -920, "-10,00 USD, Kurs 1,086957"}}},
        {"euros first, then conversion and payment",
         {Tx("General Currency Conversion", "EUR", -9.20), Tx("General Currency Conversion", "USD", 10.00),
          Tx("Express Checkout Payment", "USD", -10.00, "Shop")},
         {{kArtBelastung, -920, "-10,00 USD, Kurs 1,086957"}}},
        {"a lone payment in euros", {Tx("Payment", "EUR", -5.00, "Anna")}, {{kArtBelastung, -500, ""}}},
        {"a hold in euros is noted, not booked",
         {Tx("Temporary Hold", "EUR", -3.00, "Tankstelle")},
         {{kArtBelastung, 0, "-3,00 EUR, Kurs 1,00"}}},
        {"conversions that do not cancel stand alone",
         {Tx("Express Checkout Payment", "USD", -10.00, "Shop"), Tx("General Currency Conversion", "USD", 9.00),
          Tx("General Currency Conversion", "EUR", -8.30)},
         {{kArtBelastung, 0, "-10,00 USD, Kurs "}, {kArtUmsatz, 0, "9,00 USD, Kurs "}, {kArtUmsatz, -830, ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Assigned in place, so the pointer registered in SetUp stays good while rows and count
        // start afresh.
        fHanded = {};
        TEigenkonto* account = fDocument->ImportFileForAccount(c.name, "", "", "", "");
        ASSERT_EQ(FailureOf([&] {
                      fDocument->ImportPayPalTurnovers(account, Table(c.records), std::nullopt, kAbrufMerge);
                  }),
                  0);
        ReleaseEntity(account);
        // Has to stop the test on a mismatch, since the loop indexes the rows by the expected
        // ones.
        ASSERT_EQ(fHanded.rows.size(), c.want.size());
        for (size_t i = 0; i < c.want.size(); ++i) {
            const auto& [kind, cents, note] = c.want[i];
            EXPECT_EQ(fHanded.rows[i].kind, kind) << i;
            EXPECT_EQ(fHanded.rows[i].cents, cents) << i;
            // An empty expected note means the entry must not mention a rate at all.
            if (note.empty())
                EXPECT_EQ(fHanded.rows[i].note.find("Kurs"), std::string::npos) << fHanded.rows[i].note;
            else
                EXPECT_NE(fHanded.rows[i].note.find(note), std::string::npos) << fHanded.rows[i].note;
        }
        EXPECT_EQ(fDocument->GetAccount(), nullptr);
    }
}

// Structured turnovers in euros become entries with their conversion in
// the purpose; one in dollars fails the run, which gives everything back.
TEST_F(RecordRunTest, StructuredTurnoversInEurosAreEnteredAndOthersFail)
{
    AbrufStrukturUmsatz credit;
    credit.amount = 12.34;
    credit.bookingDate = kMaerz;
    credit.thirdDate = kMaerz + 1;
    credit.purpose = "Erstattung";
    credit.purposeLines = {"Rechnung 17"};
    // Copied from the credit, so dates and the line "Rechnung 17" are the same and only the
    // amount, purpose and conversion differ.
    AbrufStrukturUmsatz debit = credit;
    debit.amount = -50;
    debit.purpose = "Karte";
    // 55 dollars at 1.1 dollars per euro are the 50 euros booked. The entry itself stays in euros,
    // so it is accepted.
    debit.originalAmount = 55;
    debit.originalCurrency = "USD";
    debit.rate = 1.1;
    TEigenkonto* account = fDocument->ImportFileForAccount("Strukturiert", "", "", "", "");
    const auto import = [&](std::vector<AbrufStrukturUmsatz> records) {
        return FailureOf(
            [&] { fDocument->ImportStructuredTurnovers(account, Table<AbrufStrukturUmsatz>(records), kAbrufMerge); });
    };
    ASSERT_EQ(import({credit, debit}), 0);
    ASSERT_EQ(fHanded.rows.size(), 2u);
    // Sorted by amount, so the checks do not depend on the order of the list: the debit of -5000
    // cents comes first, the credit of 1234 second.
    std::sort(fHanded.rows.begin(), fHanded.rows.end(),
              [](const Handed::Row& a, const Handed::Row& b) { return a.cents < b.cents; });
    EXPECT_EQ(fHanded.rows[0].kind, kArtBelastung);
    EXPECT_EQ(fHanded.rows[0].cents, -5000);
    EXPECT_NE(fHanded.rows[0].purpose.find("55,00 USD, Kurs 1,10"), std::string::npos) << fHanded.rows[0].purpose;
    EXPECT_EQ(fHanded.rows[1].kind, kArtGutschrift);
    EXPECT_EQ(fHanded.rows[1].cents, 1234);
    // The purpose and its further lines are joined with carriage returns.
    EXPECT_EQ(fHanded.rows[1].purpose, "Erstattung\rRechnung 17");

    AbrufStrukturUmsatz dollars = credit;
    // Here the booking itself is in dollars, unlike the debit above, which only names dollars as
    // its original currency.
    dollars.currency = "USD";
    fHanded = {};
    EXPECT_EQ(import({credit, dollars}), -32535);
    // The good credit before the dollar record is not handed over either: a run reaches the review
    // whole or not at all.
    EXPECT_EQ(fHanded.reviews, 0);
    EXPECT_EQ(fDocument->GetAccount(), nullptr) << "the failed run gives its account back";
    // A source failing with a kernel code fails the run with it mapped.
    EXPECT_NE(FailureOf([&] {
                  fDocument->ImportStructuredTurnovers(
                      account, [](int32_t, AbrufStrukturUmsatz&) { return int32_t{-32000}; }, kAbrufMerge);
              }),
              0);
    ReleaseEntity(account);
}

} // namespace abruflaeufetest
