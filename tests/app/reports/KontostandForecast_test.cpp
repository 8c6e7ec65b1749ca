// Balances and the balance forecast over stored accounts and entries: a
// monthly standing order counted as often as python3-dateutil's rrule has
// dates up to the target, entries after the target and of kinds 17, 20 and
// 22 absent, the balance row's pair converted as python3 `decimal` does it
// for EUR, DEM and a third currency (ATS at its fixed 13.7603), and the
// rows of the plain balances.
#include <gtest/gtest.h>

#include <sstream>

#include "../../model/entries/EntryTestSupport.h"
#include "SichtTestSupport.h"
#include "SummeTestSupport.h"
#include "UEigenkonto.h"
#include "UKontoeintragArten.h"
#include "UKontoeintragDienste.h"
#include "resources/ResourceManager.h"

namespace kontostandforecasttest {

using namespace summetest;

// The reference calculation. An input line is either 'order start count target', answered with the
// number of dates up to the target and the dates themselves, or 'balance currency cents', answered
// with the Mark amount first and the Euro amount second. Amounts are whole cents rounded half up:
// 250000 Euro cents give 488957.5 and so 488958 Mark cents. A third currency is rounded to Euro
// cents first and the Marks come from that rounded figure, so the order of the two steps can
// change the last cent.
constexpr const char* kPythonForecast = R"(
import sys, datetime
from decimal import Decimal, ROUND_HALF_UP
from dateutil.rrule import rrule, MONTHLY
def cents(x): return int(Decimal(x).quantize(Decimal(1), rounding=ROUND_HALF_UP))
RATE = {'EUR': Decimal(1), 'DEM': Decimal('1.95583'), 'ATS': Decimal('13.7603')}
for l in open(sys.argv[1]):
    f = l.split()
    if f[0] == 'order':
        start, count, target = [datetime.date.fromisoformat(x) if '-' in x else int(x) for x in f[1:4]]
        dates = [d.date() for d in rrule(MONTHLY, dtstart=start, count=count, bymonthday=start.day)
                 if d.date() <= target]
        print('order', len(dates), ' '.join(d.isoformat() for d in dates))
    else:
        currency, balance = f[1], int(f[2])
        if currency == 'EUR': eur = balance; dem = cents(Decimal(balance) * RATE['DEM'])
        elif currency == 'DEM': dem = balance; eur = cents(Decimal(balance) / RATE['DEM'])
        else:
            eur = cents(Decimal(balance) / RATE[currency]); dem = cents(Decimal(eur) * RATE['DEM'])
        print('balance', dem, eur)
)";

class KontostandForecast : public entrytest::EntryCurrencyTest {
protected:
    ResFileKeeper keeper_;
    void SetUp() override
    {
        EntryCurrencyTest::SetUp();
        // A skip raised in the base SetUp returns only from that function, so it has to be asked
        // for here before anything else is set up.
        if (IsSkipped())
            return;
        InitUSummeCommand();
    }
    void TearDown() override
    {
        // The entities gathered by Account and Store go before the base class takes down what they
        // were made in.
        for (TEntity* entity : entities_)
            ReleaseEntity(entity);
        EntryCurrencyTest::TearDown();
    }
    // Makes the account's row in the database first and then the object for its id. The currency
    // is set on the object alone and not saved here, so a test must go on with the returned
    // pointer. TearDown gives the object back.
    TEigenkonto* Account(const std::string& name, WaehrungCode currency)
    {
        const int32_t id = sichttest::SichtDatabaseTest::NewOwnAccount(name);
        auto* account = static_cast<TEigenkonto*>(GetEntityByID(kEigenkontoType, id, [id] {
            auto* konto = new TEigenkonto();
            konto->IEigenkonto(id, nullptr);
            return static_cast<TEntity*>(konto);
        }));
        account->fWaehrung = currency;
        entities_.push_back(account);
        return account;
    }
    // Fills an entry but does not save it: the caller sets what else it needs and calls Save
    // itself. The amount is in Euro cents, and the booking and value dates of a booked entry are
    // also left to the caller.
    TKontoeintrag* Store(uint32_t file, TEigenkonto* account, int16_t kind, DMYLong date, double eurCents)
    {
        TKontoeintrag* entry = NewKontoeintrag(file, 0, kind);
        entry->PrepareNew();
        entry->SetEigenkontoEntity(account);
        entry->fStatus = 1;
        entry->fBuchungsdatum = date;
        entry->SetBetragInWaehrung(kWaehrungEUR, eurCents);
        entities_.push_back(entry);
        return entry;
    }
    std::vector<Zeile> Forecast(TEigenkonto* account, DMYLong target)
    {
        // The account is retained before it is handed to the command, so that the use recorded in
        // entities_ remains for TearDown.
        account->Retain();
        TCalcKontostandCommand* command =
            NewCalcKontostandCommand(kKontostandForecastOfListCommandNumber, nullptr, account);
        command->fTargetDate = target;
        command->FillRows();
        // The rows are copied out before Free, because the command's own row list does not outlive
        // it.
        std::vector<Zeile> rows = Zeilen(command->fRows);
        command->Free();
        return rows;
    }
    std::vector<TEntity*> entities_;
};

// Follows one order through the forecast. It runs on 15 March, 15 April and 15 May at 10000 cents
// each, which gives -30000 in three executions; the credit note of 1234 on the target day brings
// the open entries to four and their sum to -28766.
TEST_F(KontostandForecast, AStandingOrderIsAddedOncePerExecutionUpToTheTarget)
{
    SetTodayForTesting([] { return MakeDMYLong(2024, 3, 10); });
    TEigenkonto* account = Account("Girokonto", kWaehrungEUR);
    TKontoeintrag* balance = Store(kKontobuchEintragType, account, kArtSaldo, MakeDMYLong(2024, 3, 1), 0);
    balance->fSaldoEUR = 250000;
    balance->fSaldoDM = 488958;
    balance->fGebuchtDatum = balance->fValutaDatum = MakeDMYLong(2024, 3, 1);
    balance->Save(nullptr, 0);
    // A monthly standing order on the 15th, three executions left.
    TKontoeintrag* order = Store(kKontoeintragType, account, kArtUeberweisung, MakeDMYLong(2024, 3, 15), 10000);
    order->fAuftragsart = 6;
    order->fWiederholung = true;
    // The count ends the series here, not the target: 15 June would still lie before 10 July, but
    // only three executions are left.
    order->fAnzahlAusfuehrungen = 3;
    order->fTurnusCode = 15;
    order->fAusfuehrungsdatum = MakeDMYLong(2024, 3, 15);
    order->Save(nullptr, 0);
    const DMYLong target = MakeDMYLong(2024, 7, 10);
    // Absent: after the target, and the kinds 17, 20 and 22.
    Store(kKontoeintragType, account, kArtLastschrift, MakeDMYLong(2024, 7, 11), 777)->Save(nullptr, 0);
    Store(kKontoeintragType, account, kArtSammler, MakeDMYLong(2024, 4, 1), 555)->Save(nullptr, 0);
    Store(kKontoeintragType, account, kArtKontoauszug, MakeDMYLong(2024, 4, 1), 444)->Save(nullptr, 0);
    Store(kKontobuchEintragType, account, kArtSaldo, MakeDMYLong(2024, 2, 1), 0)->Save(nullptr, 0);
    // On the target itself: present.
    Store(kKontoeintragType, account, kArtGutschrift, target, 1234)->Save(nullptr, 0);

    DMYLong date = 0;
    bool found = false;
    WaehrungCode currency = 0;
    // The starting balance is taken from CalcKontostand and goes both into the Python input and
    // into the expected rows. What is tested is how the forecast builds on that balance, not the
    // balance itself.
    const double expectedBalance = CalcKontostand(account, date, found, target, currency);
    std::ostringstream input;
    input << "order 2024-03-15 3 2024-07-10\nbalance EUR " << static_cast<long long>(expectedBalance) << '\n';
    const std::string python = RunPython(kPythonForecast, input.str());
    // Searching backwards from position 0 can match only at the start, so this is a test for the
    // prefix. Count and dates must both agree before the row count of 3 below means anything.
    ASSERT_EQ(python.rfind("order 3 2024-03-15 2024-04-15 2024-05-15\n", 0), 0u) << python;
    long long dem = 0, eur = 0;
    ASSERT_EQ(std::sscanf(python.c_str() + python.find("balance"), "balance %lld %lld", &dem, &eur), 2) << python;

    const std::vector<Zeile> rows = Forecast(account, target);
    std::ostringstream shape;
    // Each row becomes one line of level, an 'h' for a heading, entry count and Euro cents, so
    // that a difference in order or nesting shows in a single comparison.
    for (const Zeile& z : rows)
        shape << z.level << (z.kopf ? "h " : " ") << z.count << ' ' << static_cast<long long>(z.eur) << '\n';
    // Title; name; balance; the book's section (no entries left in it);
    // the orders' section with its two kinds; account total; grand total.
    const long long b = static_cast<long long>(expectedBalance);
    // The balance row carries the count -1 because it stands for no entries. The two kinds add up
    // to 3 + 1 = 4 entries and -30000 + 1234 = -28766 cents; both totals at the end repeat the
    // count and add the balance b to the sum.
    std::ostringstream want;
    want << "0h 0 0\n1h 0 0\n1 -1 " << eur << "\n2h 0 0\n2 0 0\n2h 0 0\n3 3 -30000\n3 1 1234\n2 4 -28766\n1 4 "
         << b - 28766 << "\n0 4 " << b - 28766 << '\n';
    EXPECT_EQ(shape.str(), want.str());
    ASSERT_EQ(rows.size(), 11u);
    EXPECT_EQ(static_cast<long long>(rows[2].dem), dem);
    EXPECT_EQ(rows[2].skontoEUR, rows[2].eur);
    // Which of the two texts is used depends on whether CalcKontostand found a stored balance; its
    // date replaces the placeholder ^0.
    std::string balanceText = res::GetIndString(kKontostandTexte, found ? 2 : 3);
    ReplaceSubstring(balanceText, "^0", DateToString(date));
    EXPECT_EQ(rows[2].name, balanceText);
    EXPECT_NE(rows[0].name.find("10.07.2024"), std::string::npos) << rows[0].name;
}

// Runs the same balance through an account in Euro, one in Marks and one in a third currency, and
// compares the pair in the balance row with the reference calculation for the amount
// CalcKontostand gives.
TEST_F(KontostandForecast, TheBalanceRowConvertsEuroMarkAndAThirdCurrency)
{
    struct Case {
        const char* code;
        WaehrungCode currency;
        DMYLong today;
    };
    // Before the changeover a Mark account still keeps Marks.
    const Case cases[] = {{"EUR", kWaehrungEUR, MakeDMYLong(2024, 3, 10)},
                          {"DEM", kWaehrungDEM, MakeDMYLong(2001, 6, 10)},
                          {"ATS", TextToWaehrungCode("ATS"), MakeDMYLong(2024, 3, 10)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // The date is copied into the lambda, which stays installed after this line and must not
        // depend on the loop variable.
        const DMYLong today = c.today;
        SetTodayForTesting([today] { return today; });
        TEigenkonto* account = Account(std::string("Konto ") + c.code, c.currency);
        TKontoeintrag* balance = Store(kKontobuchEintragType, account, kArtSaldo, today, 0);
        balance->fSaldoEUR = 1234567;
        balance->fSaldoDM = 2414574;
        balance->fGebuchtDatum = balance->fValutaDatum = today;
        balance->Save(nullptr, 0);
        Store(kKontobuchEintragType, account, kArtGutschrift, today, 3333)->Save(nullptr, 0);
        DMYLong date = 0;
        bool found = false;
        WaehrungCode currency = 0;
        const double amount = CalcKontostand(account, date, found, today, currency);
        // The amount is in the currency handed back, so that currency has to match the code sent
        // to Python, or the reference would convert with the wrong rate.
        ASSERT_EQ(WaehrungCodeToText(currency), c.code);
        const std::string python =
            RunPython(kPythonForecast, std::string("balance ") + c.code + " " +
                                           std::to_string(static_cast<long long>(amount)) + "\n");
        long long dem = 0, eur = 0;
        ASSERT_EQ(std::sscanf(python.c_str(), "balance %lld %lld", &dem, &eur), 2) << python;
        const std::vector<Zeile> rows = Forecast(account, today);
        ASSERT_GE(rows.size(), 3u);
        EXPECT_EQ(rows[2].count, -1);
        EXPECT_EQ(static_cast<long long>(rows[2].dem), dem);
        EXPECT_EQ(static_cast<long long>(rows[2].eur), eur);
        EXPECT_EQ(static_cast<long long>(rows[2].skontoDEM), dem);
        // The last row is the grand total: the converted balance plus the 3333 cents of the entry
        // saved without a value date.
        EXPECT_EQ(static_cast<long long>(rows.back().eur), eur + 3333) << "the book's entries count once more";
    }
}

// Three entries take three ways into the total: 5000 has a value date and sits in the balance, 700
// stands in the account book without one, and 40 is still an order. Together they make 5740, and
// an entry counted both in the balance and in a section would raise that.
TEST_F(KontostandForecast, ABookedEntryCountsOnceThroughTheBalance)
{
    // Booked entries (with a value date) make the balance the forecast
    // starts from; the sections add only what is not booked yet. Each
    // entry's amount belongs to the account total exactly once.
    const DMYLong today = MakeDMYLong(2024, 3, 10);
    SetTodayForTesting([] { return MakeDMYLong(2024, 3, 10); });
    TEigenkonto* account = Account("Gebucht", kWaehrungEUR);
    TKontoeintrag* booked = Store(kKontobuchEintragType, account, kArtGutschrift, MakeDMYLong(2024, 3, 1), 5000);
    booked->fGebuchtDatum = booked->fValutaDatum = MakeDMYLong(2024, 3, 1);
    booked->Save(nullptr, 0);
    Store(kKontobuchEintragType, account, kArtGutschrift, MakeDMYLong(2024, 3, 5), 700)->Save(nullptr, 0);
    Store(kKontoeintragType, account, kArtGutschrift, MakeDMYLong(2024, 3, 8), 40)->Save(nullptr, 0);
    // The account object is older than the entries just saved, so its balance is marked as out of
    // date before the forecast asks for it.
    account->InvalidateKontostand();
    const std::vector<Zeile> rows = Forecast(account, today);
    ASSERT_GE(rows.size(), 3u);
    EXPECT_EQ(static_cast<long long>(rows[2].eur), 5000) << "the balance holds the booked entry";
    EXPECT_EQ(static_cast<long long>(rows.back().eur), 5000 + 700 + 40);
}

// The list has four rows: a title, one row for each selected account in the order of the
// selection, and the total. The amounts are compared with what the accounts themselves report, and
// the total with the sum of the two rows.
TEST_F(KontostandForecast, BalancesListOneRowPerAccountAndATotal)
{
    SetTodayForTesting([] { return MakeDMYLong(2024, 3, 10); });
    TEigenkonto* first = Account("Erstes", kWaehrungEUR);
    TEigenkonto* second = Account("Zweites", kWaehrungEUR);
    Store(kKontobuchEintragType, first, kArtGutschrift, MakeDMYLong(2024, 3, 1), 5000)->Save(nullptr, 0);
    Store(kKontobuchEintragType, second, kArtUeberweisung, MakeDMYLong(2024, 3, 2), 1500)->Save(nullptr, 0);
    first->InvalidateKontostand();
    second->InvalidateKontostand();
    TSelectionView* view = NewSelectionView();
    view->selection = {first, second};
    auto* command = NewSummeKontostandCommand(kKontostandCommandNumber, view);
    command->FillRows();
    // Copied before the command and the view are freed; the accounts are still held by the fixture
    // for the comparisons below.
    const std::vector<Zeile> rows = Zeilen(command->fRows);
    command->Free();
    view->Free();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[1].name.rfind("Erstes", 0), 0u);
    EXPECT_EQ(rows[1].eur, first->GetKontostandIn(kWaehrungEUR));
    EXPECT_EQ(rows[2].eur, second->GetKontostandIn(kWaehrungEUR));
    EXPECT_EQ(rows[3].eur, rows[1].eur + rows[2].eur);
    EXPECT_EQ(rows[3].count, 0) << "no entry count for balances";
    EXPECT_EQ(rows[3].name, res::GetIndString(kKontostandTexte, 8));
}

} // namespace kontostandforecasttest
