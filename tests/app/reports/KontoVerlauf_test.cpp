// The balance history: planned orders projected onto their booking and
// value days as a python3 model with python3-dateutil's rrule has them,
// running balances of twenty accounts as SQLite's window sum over the same
// entries computes them, the stated-balance check at its tolerance, and
// the rows' clipboard and export texts byte for byte.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <tuple>
#include <sstream>

#include "../../model/entries/EntryTestSupport.h"
#include "../../model/store/EntityUnitStart.h"
#include "SichtTestSupport.h"
#include "SummeTestSupport.h"
#include "UEigenkonto.h"
#include "UKontoeintragArten.h"
#include "UKategorieReport.h"
#include "UKontoAuswertung.h"
#include "UKontoeintragKategorie.h"
#include "UKontoverlauf.h"
#include "UMainDBWindow.h"
#include "UKontoMessenger.h"
#include "UEigenkontoKarteiView.h"
#include "UKontoauszug.h"
#include "UMainListItem.h"
#include "USearchDatePopup.h"
#include "USplitView.h"
#include "UDateValueChartView.h"
#include "../../framework/ApplicationTestSupport.h"
#include "../../support/ProgramOutput.h"
#include "TestFiles.h"
#include "UZentavoDialogItems.h"
#include "resources/MemoryManager.h"
#include "resources/ResourceManager.h"

namespace kontoverlauftest {

using summetest::ResFileKeeper;
using summetest::RunPython;

// A DMYLong packs the year above bit 16, the month in bits 8 to 15 and the day in the low byte, so
// MakeDMYLong(2024, 6, 11) comes out as 2024-06-11. The zero padding matters: the SQLite model
// stores days as text and compares them as text, which gives the order of the calendar only at
// equal width.
std::string Iso(DMYLong date)
{
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", static_cast<int>(date >> 16),
                  static_cast<int>((date >> 8) & 0xFF), static_cast<int>(date & 0xFF));
    return text;
}

// ---------------------------------------------------------------- occurrences

constexpr const char* kPythonOccurrences = R"(
import sys, datetime
from dateutil.rrule import rrule, MONTHLY
D = datetime.date
def iso(s): return D.fromisoformat(s)
def shift(d, days):
    d = d + datetime.timedelta(days=days)
    if d.weekday() >= 5:
        d += datetime.timedelta(days=(-1 - (d.weekday() - 5)) if days < 0 else (7 - d.weekday()))
    return d
for l in open(sys.argv[1]):
    f = l.split()
    first, count, day, tb, tw, converted = iso(f[0]), int(f[1]), int(f[2]), int(f[3]), int(f[4]), f[5] == '1'
    start, end, today = iso(f[6]), iso(f[7]), iso(f[8])
    nextwd = shift(today, 1)
    if count == 1:
        dates = [first]
    else:
        dates = list(d.date() for d in rrule(MONTHLY, dtstart=first, bymonthday=day,
                                              count=None if count == 32767 else count, until=end))
    out = []
    for d in dates:
        if d > end: break
        booking = d if converted else shift(d, tb)
        if booking <= today or booking <= start:
            value = booking; booking = max(nextwd, start)
        else:
            value = shift(booking, tw)
        if booking <= end: out.append(booking.isoformat() + '/' + value.isoformat())
    print(len(out), ' '.join(out))
)";

class Occurrences : public entrytest::EntryCurrencyTest {
protected:
    // An empty function replaces any day a case has set before the base fixture tears down, so
    // that the next case in the same process does not start with this one's date.
    void TearDown() override
    {
        SetTodayForTesting({});
        EntryCurrencyTest::TearDown();
    }
};

// Each case goes out twice: as a text line to the Python model and as an entry through
// ProjectOccurrences. Both sides answer with one line of the row count and the booking/value
// pairs, and the lines are compared in order, so a case must write exactly one line on either
// side.
TEST_F(Occurrences, ProjectedRowsFollowTheModelForRandomOrdersAndPeriods)
{
    // The constant seed repeats the same cases from run to run with one standard library. Another
    // library may draw other numbers from uniform_int_distribution, which does no harm, because
    // the model is handed the drawn cases and no expected row is written down for them.
    std::mt19937 random(157);
    // All draws come from the one generator, so a pick added or moved in the loop below changes
    // every case drawn after it.
    auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    struct Case {
        DMYLong first, start, end, today;
        int count, day, tb, tw;
        bool converted;
    };
    std::vector<Case> cases;
    // The edge cases first: an order due yesterday, one with every
    // execution left running to the end, and one of three executions.
    cases.push_back({MakeDMYLong(2024, 6, 11), MakeDMYLong(2024, 6, 1), MakeDMYLong(2024, 9, 30),
                     MakeDMYLong(2024, 6, 12), 1, 11, 0, 0, false});
    // The count 32767 is the model's sign for no limit. Monthly on the 3rd from July 2024 to June
    // 2029 gives 60 executions, and the last, 3 June 2029, is a Sunday that books on Monday the
    // 4th, still before the end on the 12th.
    cases.push_back({MakeDMYLong(2024, 7, 3), MakeDMYLong(2024, 6, 1), MakeDMYLong(2029, 6, 12),
                     MakeDMYLong(2024, 6, 12), 32767, 3, 1, 2, false});
    // The same order limited to three executions: July, August and September 2024. The count ends
    // it long before the period does.
    cases.push_back({MakeDMYLong(2024, 7, 3), MakeDMYLong(2024, 6, 1), MakeDMYLong(2025, 6, 12),
                     MakeDMYLong(2024, 6, 12), 3, 3, 1, 2, false});
    for (int i = 0; i < 60; ++i) {
        Case c{};
        c.today = MakeDMYLong(2024, pick(1, 12), pick(1, 28));
        // Days stop at 28 so that the day exists in each month; rrule leaves out a month that
        // lacks the day, and moving the first date by months would no longer land on the same day.
        c.day = pick(1, 28);
        // The first execution lies up to three months either side of June 2024, whatever today is,
        // so that some orders have overdue executions and others begin later. Its day stays equal
        // to c.day, as the monthly rule needs.
        c.first = AddToDate(0, pick(-3, 3), 0, MakeDMYLong(2024, 6, c.day), false);
        // The start can be up to 30 days after today while the end may be only one day after it,
        // so a period can end before it starts. The model then gives no rows: a booking at or
        // before the start is moved to the start, which already lies past the end.
        c.start = AddToDate(pick(-60, 30), 0, 0, c.today, false);
        c.end = AddToDate(pick(1, 400), 0, 0, c.today, false);
        // Four equally likely kinds: 0 is a single order, 1 runs without limit, and 2 and 3 both
        // take two to eight executions, so limited series make up about half of the cases.
        const int kind = pick(0, 3);
        c.count = kind == 0 ? 1 : kind == 1 ? 32767 : pick(2, 8);
        // Only a single order can be converted. The second pick is drawn only when the count is 1,
        // so the number of draws per case varies.
        c.converted = c.count == 1 && pick(0, 1) == 1;
        // A negative lead also turns the weekend rule round. In the model a day reached by going
        // back moves from Saturday or Sunday to Friday; with zero or more days it moves on to
        // Monday.
        c.tb = pick(-2, 4);
        c.tw = pick(0, 3);
        cases.push_back(c);
    }
    // One account serves all cases; its lead days are overwritten on each pass, so nothing carries
    // over from the case before.
    auto* account = new TEigenkonto();
    account->IEigenkonto(0, nullptr);
    std::ostringstream input, ours;
    for (const Case& c : cases) {
        input << Iso(c.first) << ' ' << c.count << ' ' << c.day << ' ' << c.tb << ' ' << c.tw << ' '
              << (c.converted ? 1 : 0) << ' ' << Iso(c.start) << ' ' << Iso(c.end) << ' ' << Iso(c.today) << '\n';
        // The whole table gets the same value, so the result does not depend on which element the
        // projection picks for this kind of order.
        account->fTageB.fill(static_cast<int16_t>(c.tb));
        account->fTageW.fill(static_cast<int16_t>(c.tw));
        TKontoeintrag* entry = NewKontoeintrag(kKontobuchEintragType, 0, kArtUeberweisung);
        entry->fAuftragsart = c.count == 1 ? 4 : 6;
        entry->fWiederholung = c.count != 1;
        entry->fAnzahlAusfuehrungen = static_cast<int16_t>(c.count);
        entry->fTurnusCode = static_cast<int16_t>(c.day);
        entry->fAusfuehrungsdatum = c.first;
        entry->fBuchungsdatum = c.first;
        // A converted order carries a book date, here the period's start, and its order type goes
        // back to 0 just below. The model takes its booking day as it is, without the lead of tb
        // days; for the others the book date stays 0.
        entry->fKontobuchDatum = c.converted ? c.start : 0;
        if (c.converted)
            entry->fAuftragsart = 0;
        std::vector<std::string> rows;
        // The sixth argument is the counterpart of the model's nextwd: the day after today, moved
        // to Monday from a weekend. An execution already due is booked there, or on the start if
        // that is later. The callback's third date is not compared.
        ProjectOccurrences(account, entry, c.start, c.end, c.today, AddToDate(1, 0, 0, c.today, true), true,
                           [&](DMYLong booking, DMYLong value, DMYLong) {
                               rows.push_back(Iso(booking) + "/" + Iso(value));
                           });
        // The count and its blank are written even when there are no rows, because Python's print
        // puts a blank between the count and an empty text. A case without rows therefore reads "0
        // " on both sides.
        ours << rows.size();
        ours << ' ';
        for (size_t i = 0; i < rows.size(); ++i)
            ours << (i ? " " : "") << rows[i];
        ours << '\n';
        ReleaseEntity(entry);
    }
    ReleaseEntity(account);
    // Python starts once for all cases, so the order of the input lines is what ties an answer to
    // its case.
    const std::string python = RunPython(kPythonOccurrences, input.str());
    // The loop below is driven by the model's lines. With an empty answer it would compare nothing
    // and the test would pass.
    ASSERT_FALSE(python.empty());
    std::istringstream want(python), got(ours.str()), in(input.str());
    std::string w, g, line;
    while (std::getline(want, w)) {
        ASSERT_TRUE(std::getline(got, g));
        // The input is read in step with the two answers only so that a failure can name the order
        // behind it.
        std::getline(in, line);
        EXPECT_EQ(g + "\n", w + "\n") << "order: " << line;
    }
    // The edge cases by themselves: yesterday's order on the next working
    // day with its due day as value day; every execution to the end; three.
    std::istringstream head(python);
    std::getline(head, w);
    // The order of 11 June is overdue on 12 June, a Wednesday. Its booking moves to Thursday the
    // 13th, while the value day keeps the day on which it was due.
    EXPECT_EQ(w, "1 2024-06-13/2024-06-11");
    std::getline(head, w);
    // The blank belongs to the comparison: it ends the count, so that 600 would not pass for 60.
    // These checks look at the model's answer, which the loop above has already matched with the
    // program's.
    EXPECT_EQ(w.substr(0, 3), "60 ");
    std::getline(head, w);
    EXPECT_EQ(w.substr(0, 2), "3 ");
}

// ---------------------------------------------------------------- balance check and texts

TKontoVerlaufItem* Row(int16_t mode, DMYLong date, double amount, int16_t state, std::string_view text = {})
{
    auto* item = new TKontoVerlaufItem();
    // The state is not stored but only turned into the flag for a stated balance still to be
    // checked. Any state other than kVerlaufSaldoOffen therefore gives a plain row. The one date
    // serves as booking and as value day.
    item->InitKontoVerlaufItem(nullptr, nullptr, state == kVerlaufSaldoOffen, mode, text, date, date,
                               kWaehrungEUR);
    item->fBetrag = amount;
    return item;
}

// Amounts are in cents. A running 100000.003 against a stated 100000 is 0.003 off: the row is
// confirmed with amount 0 and the total keeps its fraction. A running 100001 is a whole cent off:
// the row becomes a difference of stated minus running, -1, and the total goes on from 100000.
TEST(KontoVerlaufBalances, AStatedBalanceIsConfirmedWithinAFractionOfACentElseCorrected)
{
    struct Case {
        double running, stated;
        int16_t state;
        double amount;
        double closing;
    } cases[] = {
        {100000.003, 100000, kVerlaufSaldoBestaetigt, 0, 100000.003},
        {99999.997, 100000, kVerlaufSaldoBestaetigt, 0, 99999.997},
        {100001, 100000, kVerlaufSaldoDifferenz, -1, 100000},
        {99999, 100000, kVerlaufSaldoDifferenz, 1, 100000},
    };
    for (const Case& c : cases) {
        auto* list = new TKontoVerlaufItemList();
        list->InitKontoVerlaufItemList();
        // The qualified call goes straight to TList's insertion and keeps the order given here,
        // which the test depends on: the first row builds the running balance that the second one
        // is checked against.
        list->TList::InsertLast(Row(kVerlaufEintrag, MakeDMYLong(2024, 1, 1), c.running, kVerlaufSchlicht));
        list->TList::InsertLast(Row(kVerlaufEintrag, MakeDMYLong(2024, 1, 2), c.stated, kVerlaufSaldoOffen));
        const double closing = list->ComputeBalances(0, false);
        // List positions count from 1, so this is the stated row. Its fBetrag went in as the
        // stated balance and is read back as the correction, which is why it is compared only
        // after ComputeBalances.
        auto* check = static_cast<TKontoVerlaufItem*>(list->At(2));
        EXPECT_EQ(check->fState, c.state) << c.running;
        EXPECT_NEAR(check->fBetrag, c.amount, 1e-9) << c.running;
        EXPECT_NEAR(closing, c.closing, 1e-9) << c.running;
        list->FreeWithItems();
    }
}

class KontoVerlaufTexts : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The dates and amounts are written by the program's formatters.
        ASSERT_TRUE(InitUNumbers());
        InitUZentavoDialogItems();
        res::OpenResFile(ZENTAVO_APP_RESOURCE_FILE);
        SetTodayForTesting([] { return MakeDMYLong(2024, 3, 10); });
    }
    void TearDown() override { SetTodayForTesting({}); }
    // Both text methods append to the handle they are given, so each call starts with a new one of
    // size zero. The string is built from the handle's size, as the text is not taken to end in a
    // zero byte.
    static std::string Texts(TKontoVerlaufItem* item, bool export_)
    {
        mm::Handle handle = mm::NewHandle(0);
        if (export_)
            item->GetExportText(handle);
        else
            item->GetSortText(handle);
        std::string text(*handle, static_cast<size_t>(mm::GetHandleSize(handle)));
        mm::DisposeHandle(handle);
        return text;
    }
    ResFileKeeper keeper_;
};

// The clipboard may need two lines for a row: a group's first entry is preceded by the account
// with the balance before it, 1000,00, and only then shows its own -25,00. The export gives one
// line per row, led by the account's name, and nothing for the closing row. A return inside the
// text becomes a blank in both.
TEST_F(KontoVerlaufTexts, ClipboardAndExportRowsOfEveryMode)
{
    auto* account = new TEigenkonto();
    account->IEigenkonto(0, nullptr);
    account->SetBezeichnung("Giro");
    struct Case {
        int16_t mode;
        double amount, balance;
        const char* text;
        bool withAccount;
        const char* clipboard;
        const char* exported;
    } cases[] = {
        {kVerlaufErsterStart, 123456, 0, "Anfangssaldo", true,
         "01.03.2024\t\tAnfangssaldo\t\t\r01.03.2024\t\tGiro\t\t1234,56\r",
         "Giro\t01.03.2024\t01.03.2024\t1234,56\t\t\t\tAnfangssaldo\r"},
        {kVerlaufStart, -5, 0, "Anfangssaldo", true, "01.03.2024\t\tGiro\t\t-0,05\r",
         "Giro\t01.03.2024\t01.03.2024\t-0,05\t\t\t\tAnfangssaldo\r"},
        {kVerlaufGruppenEintrag, -2500, 100000, "Miete\rMärz", true,
         "01.03.2024\t\tGiro\t\t1000,00\r01.03.2024\t01.03.2024\tMiete März\t-25,00\t\t\r",
         "Giro\t01.03.2024\t01.03.2024\t-25,00\t\t\t\tMiete März \r"},
        {kVerlaufEintrag, 700, 0, "", true, "01.03.2024\t01.03.2024\t\t7,00\t\t\r",
         "Giro\t01.03.2024\t01.03.2024\t7,00\t\t\t\t\r"},
        {kVerlaufSchluss, 0, 42, "Endsaldo", false, "01.03.2024\t\tEndsaldo\t\t0,42\r", ""},
    };
    for (const Case& c : cases) {
        auto* item = new TKontoVerlaufItem();
        item->InitKontoVerlaufItem(c.withAccount ? account : nullptr, nullptr, false, c.mode, c.text, MakeDMYLong(2024, 3, 1),
                                   MakeDMYLong(2024, 3, 1), kWaehrungEUR);
        // The amount and the balance are set by hand, so the texts are tested without
        // ComputeBalances. Both are cents: 123456 is written as 1234,56 and -5 as -0,05.
        item->fBetrag = c.amount;
        item->fSaldo = c.balance;
        EXPECT_EQ(Texts(item, false), c.clipboard) << c.mode;
        EXPECT_EQ(Texts(item, true), c.exported) << c.mode;
        item->Free();
    }
    ReleaseEntity(account);
}

// Today is 10 March from SetUp. The start row of 5 March comes before the entry of 1 March,
// because the mode counts before the date. The two entries booked on 20 March lie ahead of today
// and are ordered by value day, the 21st before the 25th.
TEST_F(KontoVerlaufTexts, RowsSortByModeDateAccountAndInTheFutureByValueDay)
{
    auto* list = new TKontoVerlaufItemList();
    list->InitKontoVerlaufItemList();
    auto add = [&](int16_t mode, DMYLong booking, DMYLong value, const char* name) {
        auto* item = new TKontoVerlaufItem();
        // The initialiser is handed the value day before the booking day, the reverse of this
        // lambda's own parameters.
        item->InitKontoVerlaufItem(nullptr, nullptr, false, mode, name, value, booking, kWaehrungEUR);
        // Insert looks for the place by comparison, unlike InsertLast in the balance test. The
        // rows are added in nearly the reverse of the expected order, so merely appending them
        // would fail.
        list->TSortedList::Insert(item);
    };
    add(kVerlaufEintrag, MakeDMYLong(2024, 3, 20), MakeDMYLong(2024, 3, 25), "future late value");
    add(kVerlaufEintrag, MakeDMYLong(2024, 3, 20), MakeDMYLong(2024, 3, 21), "future early value");
    add(kVerlaufEintrag, MakeDMYLong(2024, 3, 1), MakeDMYLong(2024, 3, 1), "past");
    add(kVerlaufStart, MakeDMYLong(2024, 3, 5), MakeDMYLong(2024, 3, 5), "start");
    std::string order;
    for (int32_t i = 1; i <= list->GetSize(); ++i)
        order += static_cast<TKontoVerlaufItem*>(list->At(i))->fLines[0] + "|";
    EXPECT_EQ(order, "start|past|future early value|future late value|");
    list->FreeWithItems();
}

// ---------------------------------------------------------------- balances against SQLite

constexpr const char* kPythonWindow = R"(
import sys, sqlite3
db = sqlite3.connect(':memory:')
db.execute('create table e (account int, day text, amount int, opening int)')
start = None
for l in open(sys.argv[1]):
    f = l.split()
    if f[0] == 'start': start, end = f[1], f[2]; continue
    db.execute('insert into e values (?, ?, ?, ?)', (int(f[0]), f[1], int(f[2]), int(f[3])))
opening = db.execute('select coalesce(sum(amount), 0) from e where day < ? or opening = 1', (start,)).fetchone()[0]
rows = db.execute('''select day, account, sum(amount), sum(sum(amount)) over (order by day, account
                     rows between unbounded preceding and 1 preceding) from e
                     where day between ? and ? and opening = 0 group by day, account order by day, account''',
                  (start, end)).fetchall()
print('opening', opening)
for day, account, total, before in rows:
    print(day, account, total, opening + (before or 0))
print('closing', opening + sum(r[2] for r in rows))
)";

class KontoVerlaufDatabase : public sichttest::SichtDatabaseTest {
protected:
    void TearDown() override
    {
        SetTodayForTesting({});
        SichtDatabaseTest::TearDown();
    }
    ResFileKeeper keeper_;
};

// The same entries go into the program's store and, as text lines, to SQLite. The command's rows
// are then folded into one line per day and account with the group's sum and the balance before
// it, which is the form the model's query prints.
TEST_F(KontoVerlaufDatabase, TwentyAccountsRunningBalancesEqualSQLitesWindowSum)
{
    // Today lies after the latest possible entry, 20 July, so every row is in the past and the
    // sort by value day for future rows plays no part in the comparison.
    SetTodayForTesting([] { return MakeDMYLong(2024, 12, 31); });
    std::mt19937 random(4170);
    auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    const DMYLong start = MakeDMYLong(2024, 4, 1), end = MakeDMYLong(2024, 6, 30);
    std::ostringstream input;
    input << "start " << Iso(start) << ' ' << Iso(end) << '\n';
    TList* accounts = NewList();
    for (int a = 0; a < 20; ++a) {
        const int32_t id = NewOwnAccount("Konto " + std::to_string(a));
        TEigenkonto* account = GetEigenkontoByID(id);
        ASSERT_NE(account, nullptr);
        accounts->InsertLast(account);
        // An opening balance long before the period, then turnovers
        // before, in and after it.
        TKontoeintrag* opening = NewKontoeintrag(kKontobuchEintragType, 0, kArtSaldo);
        opening->PrepareNew();
        opening->SetEigenkontoEntity(account);
        // The opening balance may be negative, so an overdrawn account is among the possible
        // starts.
        const int balance = pick(-50000, 500000);
        opening->fStatus = 1;
        opening->fBuchungsdatum = opening->fGebuchtDatum = opening->fValutaDatum = MakeDMYLong(2024, 1, 2);
        opening->SetSaldoBeide(kWaehrungEUR, balance * 1.95583, balance);
        opening->Save(nullptr, 0);
        ReleaseEntity(opening);
        // The trailing 1 marks an opening balance. The model adds it to the opening sum by this
        // mark and leaves it out of the day rows.
        input << id << " 2024-01-02 " << balance << " 1\n";
        // The number of turnovers is drawn once, when the loop starts, and then counted down; it
        // is not drawn again on each pass.
        for (int n = pick(4, 12); n > 0; --n) {
            const bool credit = pick(0, 1) == 1;
            const int cents = pick(1, 200000);
            // The days run from 12 March to 20 July around a period from 1 April to 30 June.
            // Earlier ones belong to the opening sum, later ones must not appear at all.
            const DMYLong day = AddToDate(pick(-20, 110), 0, 0, start, false);
            TKontoeintrag* entry = NewKontoeintrag(kKontobuchEintragType, 0, credit ? kArtGutschrift : kArtBelastung);
            entry->PrepareNew();
            entry->SetEigenkontoEntity(account);
            entry->fStatus = 1;
            entry->fBuchungsdatum = entry->fGebuchtDatum = entry->fValutaDatum = day;
            // The amount is stored without a sign, since the entry's kind says whether it is a
            // credit or a debit. The model has no kinds and gets the sign with the cents.
            entry->SetBetragInWaehrung(kWaehrungEUR, cents);
            entry->Save(nullptr, 0);
            ReleaseEntity(entry);
            input << id << ' ' << Iso(day) << ' ' << (credit ? cents : -cents) << " 0\n";
        }
    }
    auto* command = new TKontoVerlaufCommand();
    command->InitKontoVerlaufCommand(kKontoVerlaufCommandNumber, nullptr);
    // The account list goes over to the command; the test itself frees only the command
    // afterwards. Accounts and period have to be set before ComputeRows, which works from these
    // fields.
    command->fKonten = accounts;
    command->fStart = start;
    command->fEnd = end;
    command->ComputeRows();

    std::ostringstream ours;
    double startSum = 0;
    int32_t lastAccount = -1;
    DMYLong lastDay = 0;
    double groupSum = 0, groupBefore = 0;
    // Writes the group collected so far. It runs whenever the account or day changes and once more
    // at the closing row, without which the last group would be lost. The -1 in lastAccount stands
    // for no group yet, so the first call writes nothing.
    auto flush = [&] {
        if (lastAccount >= 0)
            ours << Iso(lastDay) << ' ' << lastAccount << ' ' << static_cast<long long>(std::llround(groupSum))
                 << ' ' << static_cast<long long>(std::llround(groupBefore)) << '\n';
    };
    int16_t lastMode = 0;
    const int32_t count = command->fItems->GetSize();
    for (int32_t i = 1; i <= count; ++i) {
        auto* row = static_cast<TKontoVerlaufItem*>(command->fItems->At(i));
        // The sort runs before groups mark their first rows: start rows,
        // then entry rows, then the closing row.
        auto rank = [](int16_t mode) { return mode <= kVerlaufStart ? 0 : mode == kVerlaufSchluss ? 2 : 1; };
        EXPECT_GE(rank(row->fDisplayMode), rank(lastMode)) << "row " << i;
        lastMode = row->fDisplayMode;
        if (row->fDisplayMode <= kVerlaufStart) {
            // Start rows are summed over the accounts, because the model prints a single opening
            // figure for all of them.
            startSum += row->fBetrag;
            continue;
        }
        if (row->fDisplayMode == kVerlaufSchluss) {
            flush();
            ours << "closing " << static_cast<long long>(std::llround(row->fSaldo)) << '\n';
            // The closing row has to be the last one; a row after it would also never reach the
            // printed comparison as part of a finished group.
            EXPECT_EQ(i, count);
            continue;
        }
        const int32_t account = row->fKonto->GetID();
        if (account != lastAccount || row->fBuchungsdatum != lastDay) {
            // The first row of each account and day must carry the group mode and the following
            // ones the plain mode, so the display mode is checked against the change of key found
            // here.
            EXPECT_EQ(row->fDisplayMode, kVerlaufGruppenEintrag) << "row " << i;
            flush();
            lastAccount = account;
            lastDay = row->fBuchungsdatum;
            groupSum = 0;
            // Only the group's first row gives the balance before the group, matching the model's
            // window that ends one row earlier. With 1000 before and two entries of 200 and -50 on
            // one day, the line reads sum 150, before 1000.
            groupBefore = row->fSaldo;
        } else {
            EXPECT_EQ(row->fDisplayMode, kVerlaufEintrag) << "row " << i;
        }
        groupSum += row->fBetrag;
    }
    command->Free();
    const std::string python = RunPython(kPythonWindow, input.str());
    ASSERT_NE(python.find("closing"), std::string::npos) << python;
    // The opening line is put in front at the end, since its sum is complete only after all start
    // rows are read. Balances are rounded to whole cents above, so fractions left by floating
    // point do not matter.
    EXPECT_EQ("opening " + std::to_string(std::llround(startSum)) + "\n" + ours.str(), python);
}

// An account opened on 10 May has a start row of 0, the opening balance as a row and a closing row
// of 77700. Opened on 10 August, after the period, it has only the start row and a closing row,
// both 0.
TEST_F(KontoVerlaufDatabase, AnOpeningBalanceInsideThePeriodStartsTheHistoryOutsideItZero)
{
    SetTodayForTesting([] { return MakeDMYLong(2024, 12, 31); });
    struct Case {
        DMYLong opened;
        double firstAmount;
        int rows;
    } cases[] = {{MakeDMYLong(2024, 5, 10), 77700, 3}, {MakeDMYLong(2024, 8, 10), 0, 2}};
    for (const Case& c : cases) {
        const int32_t id = NewOwnAccount("Neu");
        TEigenkonto* account = GetEigenkontoByID(id);
        TKontoeintrag* opening = NewKontoeintrag(kKontobuchEintragType, 0, kArtSaldo);
        opening->PrepareNew();
        opening->SetEigenkontoEntity(account);
        opening->fStatus = 1;
        opening->fBuchungsdatum = opening->fGebuchtDatum = opening->fValutaDatum = c.opened;
        // Only the second amount is filled in. The closing row shows that it is the one counted
        // for a balance in euros.
        opening->SetSaldoBeide(kWaehrungEUR, 0, 77700);
        opening->Save(nullptr, 0);
        ReleaseEntity(opening);
        auto* command = new TKontoVerlaufCommand();
        command->InitKontoVerlaufCommandForKonto(kKontoVerlaufCommandNumber, nullptr, account);
        ReleaseEntity(account);
        command->fStart = MakeDMYLong(2024, 4, 1);
        command->fEnd = MakeDMYLong(2024, 6, 30);
        command->ComputeRows();
        ASSERT_EQ(command->fItems->GetSize(), c.rows) << c.opened;
        auto* first = static_cast<TKontoVerlaufItem*>(command->fItems->At(1));
        EXPECT_EQ(first->fDisplayMode, kVerlaufErsterStart);
        EXPECT_EQ(first->fBetrag, 0);
        auto* closing = static_cast<TKontoVerlaufItem*>(command->fItems->Last());
        // Despite its name, firstAmount holds the expected closing balance. The amount of the
        // first row is 0 in both cases and is checked just above.
        EXPECT_EQ(closing->fSaldo, c.firstAmount) << c.opened;
        command->Free();
    }
}

// The main window's overview chart: the command fills it with the total of
// the accounts a week either side of today, booked entries after today
// included, and the window's sources reach it through the drawer the
// history installs.
TEST_F(KontoVerlaufDatabase, TheOverviewChartShowsTheTotalAWeekEitherSideOfToday)
{
    StartWidgetsOffscreen();
    InitUKontoverlauf();
    SetTodayForTesting([] { return MakeDMYLong(2024, 6, 12); });
    const auto day = [](int offset) { return AddToDate(offset, 0, 0, MakeDMYLong(2024, 6, 12), false); };
    struct Booked {
        int account, offset;
        double cents;
        bool opening;
    } booked[] = {{0, -30, 100000, true}, {0, -2, -30000, false}, {1, -40, 20000, true},
                  {1, -20, -1000, false}, {1, 3, 5000, false},    {1, 9, 7000, false}};
    TList* accounts = NewList();
    for (int a = 0; a < 2; ++a)
        accounts->InsertLast(GetEigenkontoByID(NewOwnAccount(a == 0 ? "Giro" : "Spar")));
    for (const Booked& b : booked) {
        // Accounts are numbered from 0 in the table and from 1 in the list, hence the added one.
        auto* account = static_cast<TEigenkonto*>(accounts->At(b.account + 1));
        TKontoeintrag* entry = NewKontoeintrag(kKontobuchEintragType, 0,
                                               b.opening ? kArtSaldo : b.cents > 0 ? kArtGutschrift : kArtBelastung);
        entry->PrepareNew();
        entry->SetEigenkontoEntity(account);
        entry->fStatus = 1;
        entry->fBuchungsdatum = entry->fGebuchtDatum = entry->fValutaDatum = day(b.offset);
        if (b.opening)
            entry->SetSaldoBeide(kWaehrungEUR, b.cents * 1.95583, b.cents);
        else
            entry->SetBetragInWaehrung(kWaehrungEUR, std::abs(b.cents));
        entry->Save(nullptr, 0);
        ReleaseEntity(entry);
    }
    auto* chart = static_cast<TMainDateValueChartView*>(NewObjectOfClass(&TMainDateValueChartView::ClassRef()));
    chart->InitCGContextView(nullptr, nullptr, VPoint{}, VPoint{300, 600}, kSizeFixed, kSizeFixed);
    auto* command = new TMainDBKontoVerlaufCommand();
    command->InitMainDBKontoVerlaufCommand(chart);
    command->fKonten = accounts;
    // Unlike the other history cases, this one sets no period: DoIt works it out from today, and
    // the two checks that follow read it back from the command.
    command->DoIt();
    EXPECT_EQ(command->fStart, day(-7));
    EXPECT_EQ(command->fEnd, day(7));
    command->Free();
    // The total alone, without legend: 1000 + 200 - 10 at the start, 300
    // less two days ago, 50 more in three days; the entry after the week
    // is left out.
    ASSERT_EQ(chart->fGraphs.size(), 1u);
    EXPECT_FALSE(chart->fShowLegend);
    // Keeps a point only where the value differs from the one before, so the comparison holds
    // whether the graph repeats a balance for each day or stores the changes alone.
    std::vector<std::pair<DMYLong, long long>> steps;
    TDateValueGraph* total = chart->fGraphs[0];
    for (int32_t i = 1; i <= total->GetCount(); ++i) {
        const long long value = std::llround(total->GetItem(i)->fValue);
        if (steps.empty() || steps.back().second != value)
            steps.emplace_back(total->GetItem(i)->fDate, value);
    }
    const std::vector<std::pair<DMYLong, long long>> expected = {
        {day(-7), 119000}, {day(-2), 89000}, {day(3), 94000}};
    // The steps follow from 100000 + 20000 - 1000 = 119000 at the start, less 30000 two days
    // before today, plus 5000 three days after it. The 7000 on the ninth day would show as a
    // fourth step.
    EXPECT_EQ(steps, expected);
    // The last change is on day 3, but the line must run on to the end of the week, which the
    // reduced steps cannot show.
    EXPECT_EQ(total->GetItem(total->GetCount())->fDate, day(7));

    // Through the main window's sources: the same week.
    StoredMainWindowSources sources;
    DMYLong from = 0, to = 0;
    // The call fills in both dates. They start at 0, so the checks below cannot pass on values
    // left from the command above.
    sources.DrawBalanceHistory(chart, from, to);
    EXPECT_EQ(from, day(-7));
    EXPECT_EQ(to, day(7));
    chart->Free();
}

// The main window's history pane, made from its view resource: it computes
// when its account popup reports a change, for all accounts that count in
// totals, for one, or for none, over the period of its period popup.
TEST_F(KontoVerlaufDatabase, ThePaneComputesAgainWhenItsAccountPopupChanges)
{
    StartWidgetsOffscreen();
    // The pane's split view and its framework popups are registered here,
    // not by whichever case ran before in the same process.
    RegisterFrameworkClasses();
    InitUSplitView();
    InitUKontoverlauf();
    InitUSearchDatePopup();
    InitUDateValueChartView();
    RegisterClassName(TEigenkontoAllOverviewPopup::ClassRef());
    const DMYLong today = MakeDMYLong(2024, 6, 12);
    SetTodayForTesting([] { return MakeDMYLong(2024, 6, 12); });
    const auto day = [](int offset) { return AddToDate(offset, 0, 0, MakeDMYLong(2024, 6, 12), false); };
    const int32_t giro = NewOwnAccount("Giro"), spar = NewOwnAccount("Spar");
    const struct {
        int32_t account;
        int offset;
        double cents;
        bool opening;
    } booked[] = {{giro, -30, 100000, true}, {giro, -2, -30000, false}, {spar, -40, 20000, true}};
    for (const auto& b : booked) {
        TEigenkonto* account = GetEigenkontoByID(b.account);
        TKontoeintrag* entry = NewKontoeintrag(kKontobuchEintragType, 0, b.opening ? kArtSaldo : kArtBelastung);
        entry->PrepareNew();
        entry->SetEigenkontoEntity(account);
        entry->fStatus = 1;
        entry->fBuchungsdatum = entry->fGebuchtDatum = entry->fValutaDatum = day(b.offset);
        if (b.opening)
            entry->SetSaldoBeide(kWaehrungEUR, b.cents * 1.95583, b.cents);
        else
            entry->SetBetragInWaehrung(kWaehrungEUR, -b.cents);
        // All entries are saved before the pane exists, so what changes between the cases below is
        // the chosen account and not the stored data.
        entry->Save(nullptr, 0);
        ReleaseEntity(entry);
        ReleaseEntity(account);
    }
    // The program's account messenger holds the own accounts the popup lists.
    TKontoMessenger* before = gKontoMessenger;
    auto* messenger = new TKontoMessenger();
    messenger->InitKontoMessenger();
    gKontoMessenger = messenger;
    for (const int32_t id : {giro, spar}) {
        TEigenkonto* account = GetEigenkontoByID(id);
        messenger->OwnAccountInserted(account, false);
        ReleaseEntity(account);
    }
    auto* area = new TView();
    area->InitView(nullptr, nullptr, VPoint{}, VPoint{600, 700}, kSizeFixed, kSizeFixed);
    TView* pane = area->CreateViewsFromResource(nullptr, nullptr, 3609, VPoint{});
    ASSERT_NE(pane, nullptr);
    area->AddSubView(pane);
    auto* zeit = dynamic_cast<TSearchDatePopup*>(pane->FindSubView(ui::FourCC("ZEIT")));
    auto* konto = dynamic_cast<TEigenkontoPopup*>(pane->FindSubView(ui::FourCC("KONT")));
    auto* list = dynamic_cast<TItemListView*>(pane->FindSubView(ui::FourCC("ITEM")));
    ASSERT_TRUE(zeit && konto && list);
    // The later day is passed before the earlier one. The range covers a week either side of
    // today, so both opening balances, 30 and 40 days back, lie before it and appear only as start
    // rows.
    zeit->SetRange(kCustomDateRange, false, today, day(7), day(-7));
    // The closing row after each change: both accounts, the giro account
    // alone, none.
    const struct {
        int32_t account;
        long long closing;
        int32_t rows;
    } cases[] = {{-1, 90000, 4}, {giro, 70000, 3}, {0, 0, 1}, {spar, 20000, 2}};
    // The account -1 stands for all accounts and 0 for none. All: two start rows, one entry and
    // the closing row, 100000 - 30000 + 20000 = 90000. Giro alone: three rows and 70000. None:
    // just a closing row of 0. Spar: start and closing row, 20000.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.account);
        konto->SetAccountID(c.account, false);
        EXPECT_EQ(konto->GetAccountID(), c.account);
        // The test delivers the popup's change to the pane itself. The list is read again after
        // it, as the rows wanted are those computed for the account just set.
        pane->DoEvent(konto, 11);
        ASSERT_NE(list->fItemList, nullptr);
        auto* closing = dynamic_cast<TKontoVerlaufItem*>(list->fItemList->ItemAt(list->fItemList->GetSize()));
        ASSERT_NE(closing, nullptr);
        EXPECT_EQ(closing->fDisplayMode, kVerlaufSchluss);
        EXPECT_EQ(std::llround(closing->fSaldo), c.closing);
        EXPECT_EQ(list->fItemList->GetSize(), c.rows);
    }
    // The views go first, while the messenger whose accounts the popup lists still exists. Then
    // the messenger is emptied and freed, and only after that does the global pointer return to
    // the earlier one.
    area->Free();
    messenger->RemoveAllAccounts();
    messenger->Free();
    gKontoMessenger = before;
}

// An entry row's export line takes the stored entry's counter-party name,
// bank code and account number and its purpose text with each return as
// the lozenge (character 215), so that the row stays one line. The texts
// are the program's Mac Roman, as the export writes them: python3's csv
// module reads the file back in that encoding as one row of eight fields,
// the line break a lozenge character.
TEST_F(KontoVerlaufDatabase, AnEntryRowExportsTheStoredEntrysCounterPartyAndPurpose)
{
    ASSERT_TRUE(InitUNumbers());
    SetTodayForTesting([] { return MakeDMYLong(2024, 12, 31); });
    TEigenkonto* account = GetEigenkontoByID(NewOwnAccount("Giro"));
    TKontoeintrag* entry = NewKontoeintrag(kKontobuchEintragType, 0, kArtBelastung);
    entry->PrepareNew();
    entry->SetEigenkontoEntity(account);
    entry->fStatus = 1;
    entry->fBuchungsdatum = entry->fGebuchtDatum = MakeDMYLong(2024, 3, 5);
    entry->fValutaDatum = MakeDMYLong(2024, 3, 6);
    entry->SetBetragInWaehrung(kWaehrungEUR, 2500);
    // The literal is closed after the escape because a hex escape takes in every hex digit that
    // follows it. With letters from a to f behind it the character would change, so keep the split
    // when editing these names.
    entry->SetFremdkontoName("Hausverwaltung K\x9F" "hn");
    entry->SetFremdBankcode("10020030");
    entry->SetFremdKontonummer("4711");
    entry->SetVerwendungszweck("Miete\rM\x8A" "rz");
    entry->Save(nullptr, 0);
    // The number is taken while the entry is still held and after it has been saved; it picks out
    // the entry's row among the start and closing rows below.
    const int32_t id = entry->GetID();
    ReleaseEntity(entry);
    auto* command = new TKontoVerlaufCommand();
    command->InitKontoVerlaufCommandForKonto(kKontoVerlaufCommandNumber, nullptr, account);
    ReleaseEntity(account);
    command->fStart = MakeDMYLong(2024, 3, 1);
    command->fEnd = MakeDMYLong(2024, 3, 31);
    command->ComputeRows();
    std::string exported;
    for (int32_t i = 1; i <= command->fItems->GetSize(); ++i) {
        auto* row = static_cast<TKontoVerlaufItem*>(command->fItems->At(i));
        // If no row carries the number, the exported text stays empty and the comparison after the
        // loop fails, so a lost row does not go unnoticed.
        if (row->fEntryID != id)
            continue;
        mm::Handle text = mm::NewHandle(0);
        row->GetExportText(text);
        exported.assign(*text, static_cast<size_t>(mm::GetHandleSize(text)));
        mm::DisposeHandle(text);
    }
    command->Free();
    // Eight fields: account, booking day, value day, amount, name, bank code, account number and
    // purpose. The return in the purpose has become \xD7, and the single \r left is the one that
    // ends the row.
    EXPECT_EQ(exported, "Giro\t05.03.2024\t06.03.2024\t-25,00\tHausverwaltung K\x9F" "hn\t10020030\t4711\tMiete\xD7"
                        "M\x8A" "rz\r");
    testfiles::TempFolder folder;
    const std::string path = folder.File("Kontoverlauf.txt");
    // The unnamed stream is destroyed at the end of this statement, which writes out and closes
    // the file before Python opens it.
    std::ofstream(path, std::ios::binary) << exported;
    // With newline='' the csv module sees the returns itself and would end a row at one inside the
    // purpose. ascii() keeps the answer independent of the console's encoding, and 2>&1 puts a
    // Python error into the failure text instead of leaving the result empty.
    const std::string read = OutputOf("/usr/bin/python3 -c \"import csv, sys\n"
                                      "with open(sys.argv[1], encoding='mac_roman', newline='') as f:\n"
                                      "    rows = list(csv.reader(f, delimiter='\\t'))\n"
                                      "print(len(rows), len(rows[0]), ascii(rows[0][4]), ascii(rows[0][7]))\" '" +
                                      path + "' 2>&1");
    EXPECT_EQ(read, "1 8 'Hausverwaltung K\\xfchn' 'Miete\\u25caM\\xe4rz'\n");
}

// The own-account list's menu commands for the history and the evaluation
// are made by the reports for the list view; every other command, and the
// kernel's state, still come from the part of the program installed before.
class EarlierListCommands : public EigenkontoListCommands {
public:
    // Both answers are true so that a forwarded question can be told from the reports' own answer
    // when nothing was installed before, which is false for the kernel.
    bool IsKernelStarted() override { return true; }
    bool IsOnlineOperationRunning() override { return true; }
    TCommand* MakeCommand(int16_t command, TEntityTextGridView*, const std::vector<TEigenkonto*>& accounts,
                          bool commandKey) override
    {
        // Notes number, key flag and count of accounts, as in "2651 key 2", to show that a
        // forwarded command arrives with its arguments unchanged. It makes no command itself.
        asked.push_back(std::to_string(command) + (commandKey ? " key" : "") + " " + std::to_string(accounts.size()));
        return nullptr;
    }
    std::vector<std::string> asked;
};

// The reports put themselves in front of the commands installed before and pass on what they do
// not make. The test asks through the front object and reads from the earlier one's notes what
// reached it.
TEST(OwnAccountListCommands, HistoryAndEvaluationComeFromTheReportsTheRestGoesOn)
{
    EarlierListCommands earlier;
    SetEigenkontoListCommands(&earlier);
    InstallBerichtKontenlisteBefehle();
    InstallBerichtKontenlisteBefehle(); // once linked, not twice
    EigenkontoListCommands* commands = GetEigenkontoListCommands();
    ASSERT_NE(commands, &earlier);
    EXPECT_TRUE(commands->IsKernelStarted());
    EXPECT_TRUE(commands->IsOnlineOperationRunning());
    TCommand* history = commands->MakeCommand(kKontoVerlaufCommandNumber, nullptr, {}, false);
    ASSERT_NE(dynamic_cast<TKontoVerlaufCommand*>(history), nullptr);
    EXPECT_EQ(history->fCommandNumber, kKontoVerlaufCommandNumber);
    history->Free();
    TCommand* evaluation = commands->MakeCommand(kKontoAuswertungCommandNumber, nullptr, {}, false);
    ASSERT_NE(dynamic_cast<TKontoAuswertungCommand*>(evaluation), nullptr);
    EXPECT_EQ(evaluation->fCommandNumber, kKontoAuswertungCommandNumber);
    evaluation->Free();
    // The accounts are null because only their number is noted; they are passed on and not looked
    // into here.
    EXPECT_EQ(commands->MakeCommand(2651, nullptr, {nullptr, nullptr}, true), nullptr);
    EXPECT_EQ(commands->MakeCommand(2287, nullptr, {}, false), nullptr);
    // Just the two foreign numbers are noted: the history and the evaluation were made by the
    // reports and did not reach the earlier object. A command forwarded twice would show up as a
    // repeated note.
    EXPECT_EQ(earlier.asked, (std::vector<std::string>{"2651 key 2", "2287 0"}));
    // The earlier object lives on this test's stack, so the global pointer must let go of it
    // before the test returns. Installing again then shows the behaviour with nothing in front of
    // which to step, and the last line clears the pointer for later tests.
    SetEigenkontoListCommands(nullptr);
    InstallBerichtKontenlisteBefehle();
    EXPECT_FALSE(GetEigenkontoListCommands()->IsKernelStarted()) << "nothing before it: no kernel";
    EXPECT_EQ(GetEigenkontoListCommands()->MakeCommand(2651, nullptr, {}, false), nullptr);
    SetEigenkontoListCommands(nullptr);
}

// An account book's row in the main window's source list: the program's
// neighbours make the history, the statements and the evaluation for the
// row's account.
TEST(AccountBookRowCommands, TheReportsCommandsForTheRowsAccount)
{
    entitytest::StartEntityUnit();
    auto* account = new TEigenkonto();
    account->IEigenkonto(0, nullptr);
    MainListItemNeighbours program;
    TCommand* history = program.NewAccountCommand(kKontoVerlaufCommandNumber, account, nullptr, false);
    auto* historyCommand = dynamic_cast<TKontoVerlaufCommand*>(history);
    ASSERT_NE(historyCommand, nullptr);
    ASSERT_NE(historyCommand->fKonten, nullptr);
    EXPECT_EQ(historyCommand->fKonten->GetSize(), 1);
    EXPECT_EQ(historyCommand->fKonten->At(1), account);
    // Each command is freed before the next one is made, yet the same account serves all three and
    // is released only at the end, so freeing a command must not take away the test's own hold on
    // it.
    history->Free();
    TCommand* statements = program.NewAccountCommand(kKontoauszugCommandNumber, account, nullptr, false);
    auto* statementCommand = dynamic_cast<TKontoauszugCommand*>(statements);
    ASSERT_NE(statementCommand, nullptr);
    ASSERT_NE(statementCommand->fKontoList, nullptr);
    EXPECT_EQ(statementCommand->fKontoList->At(1), account);
    statements->Free();
    TCommand* evaluation = program.NewAccountCommand(kKontoAuswertungCommandNumber, account, nullptr, false);
    EXPECT_NE(dynamic_cast<TKontoAuswertungCommand*>(evaluation), nullptr);
    evaluation->Free();
    // A number that belongs to none of the three reports gives null, so callers have to be ready
    // for no command.
    EXPECT_EQ(program.NewAccountCommand(2288, account, nullptr, false), nullptr);
    ReleaseEntity(account);
}

} // namespace kontoverlauftest

// ---------------------------------------------------------------- the evaluation

namespace kontoauswertungtest {

using namespace kontoverlauftest;

// Sums amounts in euros as exact decimals. Zero counts as income, expenses are turned positive,
// and the start value of 0.00 keeps two decimals even when a side has no amounts.
constexpr const char* kPythonSums = R"(
import sys
from decimal import Decimal
for l in open(sys.argv[1]):
    amounts = [Decimal(x) for x in l.split()]
    income = sum((a for a in amounts if a >= 0), Decimal('0.00'))
    expense = -sum((a for a in amounts if a < 0), Decimal('0.00'))
    print(income, expense, income - expense, sum(amounts, Decimal('0.00')))
)";

class KontoAuswertung : public sichttest::SichtDatabaseTest {
protected:
    void SetUp() override
    {
        SichtDatabaseTest::SetUp();
        // A skip in the base set-up only returns from that function, so without this check the
        // account would be created although there is no database to hold it.
        if (IsSkipped())
            return;
        SetTodayForTesting([] { return MakeDMYLong(2024, 5, 15); });
        fKonto = GetEigenkontoByID(NewOwnAccount("Giro"));
    }
    void TearDown() override
    {
        // The tear-down also runs for a skipped case, where the account is still null.
        if (fKonto)
            ReleaseEntity(fKonto);
        SetTodayForTesting({});
        SichtDatabaseTest::TearDown();
    }
    // Builds an entry for the account but does not save it: the caller may change it first, then
    // has to save and release it. Without the booked flag the booked and value dates stay unset,
    // as for an order that is only planned.
    TKontoeintrag* Store(uint32_t file, int16_t kind, DMYLong date, double cents, bool booked)
    {
        TKontoeintrag* entry = NewKontoeintrag(file, 0, kind);
        entry->PrepareNew();
        entry->SetEigenkontoEntity(fKonto);
        entry->fStatus = 1;
        entry->fBuchungsdatum = date;
        if (booked)
            entry->fGebuchtDatum = entry->fValutaDatum = date;
        entry->SetBetragInWaehrung(kWaehrungEUR, cents);
        entry->SetVerwendungszweck("Zweck");
        return entry;
    }
    void Booked(int16_t kind, DMYLong date, double cents)
    {
        TKontoeintrag* entry = Store(kKontobuchEintragType, kind, date, cents, true);
        entry->Save(nullptr, 0);
        ReleaseEntity(entry);
    }
    // Sets the period, always from 1 April, and the mode before CollectEntries, since that works
    // from these fields. Without transactions the display list is not built, which the category
    // case uses to go from the collected entries straight to its report. The caller frees the
    // command.
    TKontoAuswertungCommand* Run(int16_t mode, bool planned, DMYLong end, bool transactions = true)
    {
        auto* command = new TKontoAuswertungCommand();
        command->InitKontoAuswertungCommandForKonto(kKontoAuswertungCommandNumber, nullptr, fKonto);
        command->fStart = MakeDMYLong(2024, 4, 1);
        command->fEnd = end;
        command->fModus = mode;
        command->fPlanned = planned;
        command->fTransactions = transactions;
        command->CollectEntries();
        if (transactions)
            command->BuildDisplayList();
        return command;
    }
    // Writes each row as kind:amount:sum in whole cents with a blank after it, so the last row
    // also ends in a blank and the expected texts must do the same.
    static std::string Shape(TItemList* rows)
    {
        std::ostringstream out;
        for (int32_t i = 1; i <= rows->GetSize(); ++i) {
            auto* row = static_cast<TKontoAuswertungItem*>(rows->At(i));
            out << row->fKind << ':' << std::llround(row->fBetrag) << ':' << std::llround(row->fSumme) << ' ';
        }
        return out.str();
    }
    TEigenkonto* fKonto = nullptr;
    ResFileKeeper keeper_;
};

// With both sides shown, expenses have kinds of their own and positive amounts, and the result is
// 150000 - 40000 = 110000. In the mode for all entries the expense stays among the rows of kind 20
// with its minus sign, and the sum runs on from 150000 to 110000.
TEST_F(KontoAuswertung, ModesListIncomeAndExpensesWithTheirSumsAsDecimalArithmeticHasThem)
{
    Booked(kArtGutschrift, MakeDMYLong(2024, 4, 3), 150000);
    Booked(kArtBelastung, MakeDMYLong(2024, 4, 5), 40000);
    // Never counted: collectors, balances and statements.
    Booked(kArtSammler, MakeDMYLong(2024, 4, 6), 999);
    Booked(kArtSaldo, MakeDMYLong(2024, 4, 6), 0);
    Booked(kArtKontoauszug, MakeDMYLong(2024, 4, 7), 888);
    // The model counts in euros and the rows in cents, so its 1500.00, 400.00 and 1100.00 are the
    // 150000, 40000 and 110000 written into the shapes below.
    const std::string python = RunPython(kPythonSums, "15.00 -4.00\n1500.00 -400.00\n");
    ASSERT_EQ(python, "15.00 4.00 11.00 11.00\n1500.00 400.00 1100.00 1100.00\n");
    const DMYLong end = MakeDMYLong(2024, 4, 30);
    struct Case {
        int16_t mode;
        const char* shape;
    } cases[] = {
        {kEinnahmenUndAusgaben, "0:0:0 10:0:0 20:150000:150000 30:150000:150000 110:0:0 120:40000:40000 "
                                "130:40000:40000 500:110000:110000 "},
        {kNurEinnahmen, "0:0:0 10:0:0 20:150000:150000 30:150000:150000 "},
        {kNurAusgaben, "0:0:0 110:0:0 120:40000:40000 130:40000:40000 "},
        {kAlleBuchungen, "0:0:0 10:0:0 20:150000:150000 20:-40000:110000 30:110000:110000 "},
    };
    for (const Case& c : cases) {
        TKontoAuswertungCommand* command = Run(c.mode, false, end);
        EXPECT_EQ(Shape(command->fDisplay), c.shape) << c.mode;
        command->Free();
    }
}

// A statement's opening balance of 1.000,00 against an empty book comes in
// as a correction beside the salary of 2.500,00: the income is the salary.
TEST_F(KontoAuswertung, BalanceCorrectionsAreNeitherIncomeNorExpense)
{
    const std::string marker = res::GetIndString(kKopieMarkerListe, kKopieMarkerItem);
    ASSERT_FALSE(marker.empty());
    Booked(kArtGutschrift, MakeDMYLong(2024, 4, 16), 250000);
    // The marker alone, and the marker followed by a return and more text, are both corrections
    // and left out. Where it only ends the text the entry is an ordinary expense, so 4590 remains
    // and the result is 250000 - 4590 = 245410.
    for (const auto& [kind, cents, text] : {std::tuple{kArtGutschrift, 100000.0, marker},
                                             std::tuple{kArtBelastung, 3000.0, marker + "\rNachtrag"},
                                             std::tuple{kArtBelastung, 4590.0, "Kein " + marker}}) {
        TKontoeintrag* entry = Store(kKontobuchEintragType, kind, MakeDMYLong(2024, 4, 4), cents, true);
        entry->SetVerwendungszweck(text);
        entry->Save(nullptr, 0);
        ReleaseEntity(entry);
    }
    TKontoAuswertungCommand* command = Run(kEinnahmenUndAusgaben, false, MakeDMYLong(2024, 4, 30));
    EXPECT_EQ(Shape(command->fDisplay), "0:0:0 10:0:0 20:250000:250000 30:250000:250000 110:0:0 120:4590:4590 "
                                        "130:4590:4590 500:245410:245410 ");
    command->Free();
}

// Today is 15 May and the order runs monthly on the 20th without limit, so an end on 31 July takes
// in May, June and July: three expenses. Without the flag there are none, and with an end on 10
// May, before today, there are none either.
TEST_F(KontoAuswertung, PlannedOrdersCountOnlyWithTheFlagAndAnEndAfterToday)
{
    TKontoeintrag* order = Store(kKontoeintragType, kArtUeberweisung, MakeDMYLong(2024, 5, 20), 2500, false);
    order->fAuftragsart = 6;
    order->fWiederholung = true;
    order->fAnzahlAusfuehrungen = kUnbegrenztAusfuehrungen;
    order->fTurnusCode = 20;
    order->fAusfuehrungsdatum = MakeDMYLong(2024, 5, 20);
    order->Save(nullptr, 0);
    ReleaseEntity(order);
    struct Case {
        bool planned;
        DMYLong end;
        int expenses;
    } cases[] = {{true, MakeDMYLong(2024, 7, 31), 3},
                 {false, MakeDMYLong(2024, 7, 31), 0},
                 {true, MakeDMYLong(2024, 5, 10), 0}};
    for (const Case& c : cases) {
        TKontoAuswertungCommand* command = Run(kNurAusgaben, c.planned, c.end);
        int count = 0;
        // The comparison adds 1 for an expense row and 0 for the title, heading and sum rows,
        // which are in the list as well.
        for (int32_t i = 1; i <= command->fDisplay->GetSize(); ++i)
            count += static_cast<TKontoAuswertungItem*>(command->fDisplay->At(i))->fKind == kAuswertungAusgabe;
        EXPECT_EQ(count, c.expenses) << c.planned << ' ' << c.end;
        command->Free();
    }
}

TEST_F(KontoAuswertung, TheCategoryVariantSumsBelowTheEvaluationsGroupRows)
{
    InitUKategorieReport();
    const int32_t gehalt = NewCategory("Gehalt", 0), miete = NewCategory("Miete", 0);
    for (const auto& [kind, cents, category] :
         {std::tuple{kArtGutschrift, 150000.0, gehalt}, std::tuple{kArtBelastung, 40000.0, miete}}) {
        TKontoeintrag* entry = Store(kKontobuchEintragType, kind, MakeDMYLong(2024, 4, 3), cents, true);
        // The entry is saved before its category line is made, because the line refers to it by
        // its number.
        entry->Save(nullptr, 0);
        auto* line = new TKontoeintragKategorie();
        line->IKontoeintragKategorie(0, entry->GetID(), nullptr);
        line->PrepareNew();
        line->fKategorieID = category;
        // The line's amount is positive for the expense too; the report still shows -40000, so the
        // sign comes from the entry and not from the line.
        line->SetBetrag(kWaehrungEUR, cents);
        line->Save(nullptr, 0);
        ReleaseEntity(line);
        // The line was saved by itself, so the entry's splits are read again to include it.
        entry->GetKategorieSplits()->Refresh();
        ReleaseEntity(entry);
    }
    TKontoAuswertungCommand* command = Run(kEinnahmenUndAusgaben, false, MakeDMYLong(2024, 4, 30), false);
    TKategorieReportList* report = command->BuildCategoryReport();
    std::ostringstream shape;
    for (int32_t i = 1; i <= report->GetSize(); ++i) {
        auto* row = static_cast<TSummeItem*>(report->At(i));
        // Headings are not amount rows; the cast gives null for them and the shape shows 0. A 0
        // here therefore does not mean a sum that was computed as zero.
        auto* amount = dynamic_cast<TSummeBetragItem*>(row);
        shape << row->fLevel << ' ' << row->fName << ' ' << (amount ? std::llround(amount->fEUR) : 0) << '|';
    }
    // The category report puts a group's categories above its sum row.
    EXPECT_EQ(shape.str(), "0 Auswertung 01. - 30.04.2024 0|1 Einnahmen 0|2 Gehalt 150000|1 Summe der Einnahmen 150000|"
                           "1 Ausgaben 0|2 Miete -40000|1 Summe der Ausgaben -40000|0 Ergebnis 110000|");
    ASSERT_NE(report->fIncome, nullptr);
    ASSERT_NE(report->fExpense, nullptr);
    EXPECT_EQ(report->fIncome->fEUR, 150000);
    // The report keeps expenses negative, unlike the evaluation's own list, so the overall figure
    // is the plain sum 150000 + (-40000) = 110000. Showing a group without its sign is left to
    // fShowAbsolute, which the overall row must not have, as its sign tells gain from loss.
    EXPECT_EQ(report->fExpense->fEUR, -40000);
    EXPECT_EQ(report->fOverall->fEUR, 110000);
    EXPECT_TRUE(report->fIncome->fShowAbsolute);
    EXPECT_FALSE(report->fOverall->fShowAbsolute);
    EXPECT_EQ(static_cast<TSummeItem*>(report->At(1))->fLevel, 0);
    EXPECT_EQ(report->Last(), report->fOverall);
    report->Free();
    command->Free();
}

TEST_F(KontoAuswertung, RowTextsOfEveryKindByteForByte)
{
    Booked(kArtGutschrift, MakeDMYLong(2024, 4, 3), 150000);
    Booked(kArtBelastung, MakeDMYLong(2024, 4, 5), 40000);
    TKontoAuswertungCommand* command = Run(kEinnahmenUndAusgaben, false, MakeDMYLong(2024, 4, 30));
    // One handle collects each kind of text over all rows, since both methods append. The
    // comparison therefore covers the order of the rows and the returns between them too.
    mm::Handle clip = mm::NewHandle(0), exported = mm::NewHandle(0);
    for (int32_t i = 1; i <= command->fDisplay->GetSize(); ++i) {
        auto* row = static_cast<TKontoAuswertungItem*>(command->fDisplay->At(i));
        row->GetSortText(clip);
        row->GetExportText(exported);
    }
    auto text = [](mm::Handle h) { return std::string(*h, static_cast<size_t>(mm::GetHandleSize(h))); };
    // A period within one month names its first day alone.
    const std::string title = "Auswertung 01. - 30.04.2024";
    EXPECT_EQ(text(clip), title + "\rEinnahmen\r03.04.2024\t1500,00\tZweck  \t1500,00\rSumme der Einnahmen\t1500,00\r"
                                  "Ausgaben\r05.04.2024\t400,00\tZweck  \t400,00\rSumme der Ausgaben\t400,00\r"
                                  "Ergebnis\t1100,00\r");
    // Every exported row has four fields: title and headings leave the date, amount and sum empty,
    // and sum rows leave date and amount empty. On the clipboard these rows begin with their text.
    // Expenses are written without a minus in both, as in 400,00.
    EXPECT_EQ(text(exported), "\t\t" + title + "\t\r\t\tEinnahmen\t\r03.04.2024\t1500,00\tZweck  \t1500,00\r"
                                               "\t\tSumme der Einnahmen\t1500,00\r\t\tAusgaben\t\r"
                                               "05.04.2024\t400,00\tZweck  \t400,00\r\t\tSumme der Ausgaben\t400,00\r"
                                               "\t\tErgebnis\t1100,00\r");
    mm::DisposeHandle(clip);
    mm::DisposeHandle(exported);
    command->Free();
}

} // namespace kontoauswertungtest
