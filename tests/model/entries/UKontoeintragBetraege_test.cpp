// The entry's amounts: amounts by kind and currency, rounding, the amount
// to pay around the discount deadline, the discount and balance setters,
// the limit, and DM values against Python's decimal arithmetic.
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "EntryTestSupport.h"
#include "PythonScripts.h"
#include "UKontoeintragArten.h"

namespace entryamounttest {

using namespace entrytest;

// The code holds the three ASCII letters in its upper bytes and zero in the lowest one.
constexpr WaehrungCode kUSD = 0x55534400;

using EntryAmountTest = EntryCurrencyTest;

// Writes the four amount fields directly, so fractions survive and neither currency is computed
// from the other, as the setters would do. Amounts are hundredths of the currency. The saldo pair
// is an opening balance for a statement but a discount for a transfer. The caller has to release
// the entry.
TKontoeintrag* Entry(int16_t kind, double dm, double eur, double saldoDM = 0, double saldoEUR = 0)
{
    TKontoeintrag* entry = NewKontoeintrag(kKontoeintragType, 0, kind);
    entry->fBetragDM = dm;
    entry->fBetragEUR = eur;
    entry->fSaldoDM = saldoDM;
    entry->fSaldoEUR = saldoEUR;
    return entry;
}

TEST_F(EntryAmountTest, AmountsByKindAndCurrency)
{
    struct Case {
        const char* what;
        int16_t kind;
        double dm, eur, saldoDM, saldoEUR;
        WaehrungCode currency;
        double amount, signedAmount, unrounded;
    };
    // A statement keeps its closing balance in the amount fields and its opening balance in the
    // saldo fields. In DM, 293374.5 less 195583 is 97791.5, which rounds to 97792. The unrounded
    // getter does not subtract and gives the closing balance, 293374.5. The negative sign of a
    // transfer or a debit shows only in the signed result.
    const Case cases[] = {
        {"a balance entry has no amount", kArtSaldo, 5000, 5000, 0, 0, kWaehrungEUR, 0, 0, 0},
        {"a statement is closing less opening", kArtKontoauszug, 293374.5, 150000, 195583, 100000, kWaehrungEUR,
         50000, 50000, 150000},
        {"the statement's difference in DM", kArtKontoauszug, 293374.5, 150000, 195583, 100000, kWaehrungDEM, 97792,
         97792, 293374.5},
        {"a transfer carries the sign -1", kArtUeberweisung, 19558, 10000, 0, 0, kWaehrungEUR, 10000, -10000, 10000},
        {"12.345 hundredths round to 12", kArtGutschrift, 0, 12.345, 0, 0, kWaehrungEUR, 12, 12, 12.345},
        {"-0.5 rounds away from zero", kArtUmsatz, 0, -0.5, 0, 0, kWaehrungEUR, -1, -1, -0.5},
        {"DM is read from its own field", kArtGutschrift, 1234.5, 999, 0, 0, kWaehrungDEM, 1235, 1235, 1234.5},
        {"a debit booking is negative", kArtBelastung, 0, 250.5, 0, 0, kWaehrungEUR, 251, -251, 250.5},
    };
    for (const Case& c : cases) {
        TKontoeintrag* entry = Entry(c.kind, c.dm, c.eur, c.saldoDM, c.saldoEUR);
        EXPECT_EQ(entry->GetBetrag(c.currency), c.amount) << c.what;
        EXPECT_EQ(entry->GetBetragSigned(c.currency), c.signedAmount) << c.what;
        // A balance entry is not asked for its unrounded amount, so the last column of its row is
        // no expectation.
        if (c.kind != kArtSaldo)
            EXPECT_EQ(entry->GetBetragUngerundet(c.currency), c.unrounded) << c.what;
        // Units come from the rounded hundredths, not from the raw field: 12.345 gives 0.12 and
        // not 0.12345.
        EXPECT_EQ(entry->GetBetragEinheiten(c.currency), c.amount / 100) << c.what;
        ReleaseEntity(entry);
    }
}

TEST_F(EntryAmountTest, OtherCurrenciesAreReachedFromTheEuro)
{
    // The two fields are far from the exact rate on purpose, so a result converted from the DM
    // amount could not match.
    TKontoeintrag* entry = Entry(kArtGutschrift, 1, 10000);
    TWaehrung* usd = gWaehrungKartei->FindByCode(kUSD);
    if (!usd)
        GTEST_SKIP() << "no USD among the built-in currencies";
    // The expected amount is converted at run time, so the test does not depend on a particular
    // dollar rate.
    const double expected = gWaehrungKartei->ConvertByCode(kWaehrungEUR, kUSD, true, 10000);
    ReleaseEntity(usd);
    // If the conversion gave 0, the comparison below could pass on two zeros.
    EXPECT_NE(expected, 0);
    EXPECT_EQ(entry->GetBetrag(kUSD), expected) << "the DM field takes no part";
    ReleaseEntity(entry);
}

TEST_F(EntryAmountTest, BalancesAreReadWithoutConversion)
{
    TKontoeintrag* statement = Entry(kArtKontoauszug, 0, 0, 195583.4, 100000.6);
    EXPECT_EQ(statement->GetSaldo(kWaehrungDEM), 195583);
    EXPECT_EQ(statement->GetSaldo(kWaehrungEUR), 100001);
    EXPECT_EQ(statement->GetSaldo(kUSD), 100001) << "any other currency reads the euro field as it is";
    EXPECT_EQ(statement->GetSaldoRoh(kUSD), 100000.6);
    // Only the kind changes and both saldo fields keep their values. The same numbers now count as
    // a discount, so the balance getter has to answer 0.
    statement->fEintragsart = kArtUeberweisung;
    EXPECT_EQ(statement->GetSaldo(kWaehrungEUR), 0) << "a discount is no balance";
    ReleaseEntity(statement);
}

TEST_F(EntryAmountTest, TheAmountToPayFollowsTheDiscountDeadline)
{
    const DMYLong tenth = MakeDMYLong(2024, 5, 10);
    const DMYLong eleventh = MakeDMYLong(2024, 5, 11);
    struct Case {
        const char* what;
        bool accountBook;
        int16_t orderType;
        DMYLong execution;
        DMYLong asked;
        double units;
    };
    // The discount of 250 is 2.5 percent in hundredths, so 100.00 becomes 97.50 up to and
    // including the deadline of 10 May. In the fourth row the question is put on the 10th, but the
    // execution date of the 11th decides and the discount is lost.
    const Case cases[] = {
        {"on the deadline the discount counts", false, 0, 0, tenth, 97.5},
        {"a day later it does not", false, 0, 0, eleventh, 100.0},
        {"an order in the account book pays its full amount", true, 0, 0, tenth, 100.0},
        // A scheduled order asked before its execution date is asked for that date.
        {"a scheduled order uses its execution date", false, 4, eleventh, tenth, 100.0},
        {"a scheduled order due on the deadline keeps the discount", false, 4, tenth, MakeDMYLong(2024, 5, 1),
         97.5},
    };
    // The last two rows hold only if order type 4 counts as scheduled.
    ASSERT_TRUE(IsTerminAuftragsart(4));
    for (const Case& c : cases) {
        TKontoeintrag* entry = Entry(kArtUeberweisung, 19558.3, 10000);
        // A date other than zero is what places the order in the account book; it then pays in
        // full even on the deadline.
        entry->fKontobuchDatum = c.accountBook ? tenth : 0;
        entry->fAuftragsart = c.orderType;
        entry->fAusfuehrungsdatum = c.execution;
        entry->SetSkonto(false, kWaehrungEUR, 250);
        entry->fSkontoDatum = tenth;
        EXPECT_DOUBLE_EQ(entry->GetZahlbetragEinheiten(kWaehrungEUR, c.asked), c.units) << c.what;
        EXPECT_EQ(entry->GetZahlbetrag(kWaehrungEUR, c.asked), c.units * 100) << c.what;
        EXPECT_EQ(entry->GetZahlbetragSigned(kWaehrungEUR, c.asked), -c.units * 100) << c.what;
        EXPECT_DOUBLE_EQ(entry->GetZahlbetragUngerundet(kWaehrungEUR, c.asked), c.units * 100) << c.what;
        ReleaseEntity(entry);
    }
}

TEST_F(EntryAmountTest, DiscountsAreStoredAsPercentOrAsAmountInBothCurrencies)
{
    TKontoeintrag* entry = Entry(kArtUeberweisung, 39116.6, 20000);
    // A percentage has no currency, so the same 300 goes into both saldo fields although DM is
    // passed.
    entry->SetSkonto(false, kWaehrungDEM, 300);
    EXPECT_EQ(entry->fSaldoDM, 300);
    EXPECT_EQ(entry->fSaldoEUR, 300);
    EXPECT_FALSE(entry->fSkontoAbsolut);
    EXPECT_EQ(entry->GetSkontoBetrag(false, kWaehrungEUR), 600) << "3 % of 200.00";

    // An absolute discount is converted: 1000 / 1.95583 = 511.29, stored as 511. Each field is
    // then read as stored, so the DM side still gives 1000.
    entry->SetSkonto(true, kWaehrungDEM, 1000);
    EXPECT_EQ(entry->fSaldoDM, 1000);
    EXPECT_EQ(entry->fSaldoEUR, 511) << "10.00 DM are 5.11 EUR";
    EXPECT_TRUE(entry->fSkontoAbsolut);
    EXPECT_EQ(entry->GetSkontoBetrag(false, kWaehrungDEM), 1000);
    EXPECT_EQ(entry->GetSkontoEinheiten(false, kWaehrungEUR), 5.11);

    // The way back does not restore the first amount: 511 * 1.95583 = 999.43, stored as 999.
    // Converting a discount back and forth can therefore lose a pfennig.
    entry->SetSkonto(true, kWaehrungEUR, 511);
    EXPECT_EQ(entry->fSaldoEUR, 511);
    EXPECT_EQ(entry->fSaldoDM, 999) << "5.11 EUR are 9.99 DM";
    ReleaseEntity(entry);
}

TEST_F(EntryAmountTest, BalanceAndAmountSettersMakeTheCurrencyTheEntrys)
{
    TKontoeintrag* entry = Entry(kArtSaldo, 0, 0);
    // One call stores the amount, fills the other currency's field at the fixed rate and switches
    // the entry's currency: 195583 / 1.95583 = 100000.
    entry->SetSaldoInWaehrung(kWaehrungDEM, 195583);
    EXPECT_EQ(entry->fSaldoDM, 195583);
    EXPECT_EQ(entry->fSaldoEUR, 100000);
    EXPECT_EQ(entry->GetWaehrung(), kWaehrungDEM);
    entry->SetBetragInWaehrung(kWaehrungEUR, 100000);
    EXPECT_EQ(entry->fBetragEUR, 100000);
    EXPECT_EQ(entry->fBetragDM, 195583);
    EXPECT_EQ(entry->GetWaehrung(), kWaehrungEUR);
    // The euro amount comes before the DM amount whatever currency is named. The currency argument
    // only sets the entry's currency; nothing is converted or rounded.
    entry->SetBetraege(kWaehrungDEM, 1.25, 7.5);
    EXPECT_EQ(entry->fBetragEUR, 1.25) << "the pair is taken as it is";
    EXPECT_EQ(entry->fBetragDM, 7.5);
    EXPECT_FALSE(entry->IsAndereWaehrung(kWaehrungDEM));
    EXPECT_TRUE(entry->IsAndereWaehrung(kWaehrungEUR));
    ReleaseEntity(entry);
}

TEST_F(EntryAmountTest, TheLimitWithoutAccountIsTheLargestAmount)
{
    TKontoeintrag* entry = Entry(kArtUeberweisung, 0, 0);
    struct Case {
        WaehrungCode currency;
        double amount;
        bool within;
    };
    // With no account passed, the largest amount is 99999999999 hundredths, or 999,999,999.99. One
    // hundredth more is refused, and zero is within the limit.
    for (const Case& c : {Case{kWaehrungEUR, 99999999999.0, true}, Case{kWaehrungEUR, 100000000000.0, false},
                          Case{kWaehrungDEM, 99999999999.0, true}, Case{kWaehrungEUR, 0, true}})
        EXPECT_EQ(entry->IsBetragImLimit(nullptr, c.currency, c.amount, kArtUeberweisung, 4, 0), c.within)
            << c.amount;
    ReleaseEntity(entry);
}

TEST_F(EntryAmountTest, TheSignOfAKindTurnsWithANegativeEuroAmount)
{
    TKontoeintrag* entry = Entry(kArtUmsatz, 0, -500);
    // The kind's own sign is multiplied by the sign of the euro field: a transfer has -1, and -1
    // times -1 is 1. The entry's own kind, a turnover, has 1 and turns to -1.
    EXPECT_EQ(entry->GetVorzeichenFuerArt(kArtUeberweisung), 1);
    EXPECT_EQ(entry->GetVorzeichenFuerArt(kArtGutschrift), -1);
    EXPECT_EQ(entry->GetArtVorzeichen(), -1);
    entry->fBetragEUR = 500;
    EXPECT_EQ(entry->GetArtVorzeichen(), 1);
    ReleaseEntity(entry);
}

// Both directions of the DM pair, against decimal arithmetic with the
// fixed rate and rounding half away from zero.
TEST_F(EntryAmountTest, DMAndEuroPairsAgreeWithPythonDecimal)
{
    if (!PythonHasModule("decimal"))
        GTEST_SKIP() << "python3 cannot import decimal";
    // The fixed seed gives the same amounts on each run, so a failure can be repeated.
    std::mt19937 random(20240515);
    std::uniform_int_distribution<int64_t> cents(-5000000000, 5000000000);
    // The fixed values cover zero, one cent either way, the exact pair 195583 and 100000, and the
    // largest amount. Doubles hold whole numbers of this size exactly, which is why the
    // comparisons below need no tolerance.
    std::vector<int64_t> amounts = {0, 1, -1, 50, 99, 195583, 100000, 99999999999};
    for (int i = 0; i < 400; ++i)
        amounts.push_back(cents(random));
    std::ostringstream input;
    for (int64_t amount : amounts)
        input << amount << "\n";
    // ROUND_HALF_UP in Python's decimal module rounds ties away from zero, also for negative
    // numbers. The script prints one line for each input line, DM first, and the loop below reads
    // them in that order.
    const std::string script = R"(
import sys
from decimal import Decimal, ROUND_HALF_UP
rate = Decimal('1.95583')
cent = Decimal('0.01')
for line in sys.stdin:
    c = Decimal(line.strip())
    dm = ((c / 100) * rate).quantize(cent, rounding=ROUND_HALF_UP) * 100
    eur = ((c / 100) / rate).quantize(cent, rounding=ROUND_HALF_UP) * 100
    print(int(dm), int(eur))
)";
    std::istringstream output(RunPythonScript(script, input.str()));
    TKontoeintrag* entry = Entry(kArtGutschrift, 0, 0);
    for (int64_t amount : amounts) {
        int64_t dm = 0;
        int64_t eur = 0;
        ASSERT_TRUE(output >> dm >> eur) << "python gave no line for " << amount;
        // One entry serves for all amounts because each setter call overwrites both amount fields.
        entry->SetBetragInWaehrung(kWaehrungEUR, static_cast<double>(amount));
        EXPECT_EQ(entry->fBetragDM, static_cast<double>(dm)) << amount << " EUR cents";
        EXPECT_EQ(entry->GetBetrag(kWaehrungDEM), static_cast<double>(dm)) << amount;
        entry->SetBetragInWaehrung(kWaehrungDEM, static_cast<double>(amount));
        EXPECT_EQ(entry->fBetragEUR, static_cast<double>(eur)) << amount << " DM pfennigs";
    }
    ReleaseEntity(entry);
}

} // namespace entryamounttest
