// Sum rows and the sums of selected entries: amounts rounded to whole cents
// (halves away from zero) and rolled into every ancestor, the columns and
// their formats as a table, and the window's rows for a random selection
// over stored accounts checked against a python3 `decimal` computation of
// the per-account and per-kind figures (DEM at 1.95583).
#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "../../model/entries/EntryTestSupport.h"
#include "SichtTestSupport.h"
#include "SummeTestSupport.h"
#include "UEigenkonto.h"
#include "UKontoeintrag.h"
#include "UKontoeintragArten.h"
#include "UNumbers.h"
#include "UZentavoDialogItems.h"
#include "resources/ResourceManager.h"

namespace summerowstest {

using namespace summetest;

// Chooses the Init method from Row at compile time. The types are compared exactly, so a row class
// not named in the first two branches is set up as a TSummeAnzahlItem; a further class with its
// own Init method needs its own branch.
template <typename Row>
Row* NewRow(TSummeAnzahlItem* parent, int16_t level, const std::string& name)
{
    auto* row = new Row();
    // The choice must be made with constexpr: a branch not taken is dropped for that Row, while a
    // plain if would still have to compile InitSummeGesperrtItem for row types without it.
    if constexpr (std::is_same_v<Row, TSummeGesperrtItem>)
        row->InitSummeGesperrtItem(nullptr, parent, level, name);
    else if constexpr (std::is_same_v<Row, TSummeBetragItem>)
        row->InitSummeBetragItem(nullptr, parent, level, name);
    else
        row->InitSummeAnzahlItem(nullptr, parent, level, name);
    return row;
}

// Tests row objects on their own, with no account or entry behind them. Rows come from Make, which
// records them for TearDown, so a test body keeps plain pointers and releases nothing itself.
class SummeRows : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The last argument 0 keeps a platform already chosen in the environment. Qt reads the
        // variable when its application object is created, so it is set before the first init
        // call.
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        ui::InitEventCore();
        ASSERT_TRUE(InitUNumbers());
        InitUZentavoDialogItems();
    }
    void TearDown() override
    {
        // Rows go in the order they were made, parents before their children, because a parent
        // must exist before its pointer can be passed to Make.
        for (TEntity* row : rows_)
            ReleaseEntity(row);
    }
    template <typename Row>
    Row* Make(TSummeAnzahlItem* parent, int16_t level, const std::string& name = "Zeile")
    {
        Row* row = NewRow<Row>(parent, level, name);
        rows_.push_back(row);
        return row;
    }
    std::vector<TEntity*> rows_;
};

// Feeds the lowest of three linked rows and reads all three after each step. Rounding must happen
// per addition: the raw euro amounts add up to -0.1, which would round to 0, while rounding each
// one gives -1 + 3 - 3 + 0 = -1.
TEST_F(SummeRows, AmountsAreRoundedToWholeCentsAndReachEveryAncestor)
{
    auto* top = Make<TSummeGesperrtItem>(nullptr, 0);
    auto* middle = Make<TSummeGesperrtItem>(top, 1);
    auto* leaf = Make<TSummeGesperrtItem>(middle, 2);
    // The expected values are running totals after the step, not the result of that step alone. In
    // the second one 0.49 adds 0 to 1235, and 2.5 adds 3 to -1, which gives 2.
    struct Add {
        double dem, eur;
        double expectDEM, expectEUR;
    };
    // Halves go away from zero; the running sums never hold a fraction.
    const Add adds[] = {{1234.5, -0.5, 1235, -1}, {0.49, 2.5, 1235, 2}, {-1234.5, -2.5, 0, -1}, {0.5, 0.4, 1, -1}};
    for (const Add& a : adds) {
        // The same pair goes into the plain, discount and blocked sums, so one expected pair
        // serves for every field compared below.
        leaf->AddBetrag(a.dem, a.eur);
        leaf->AddSkontoBetrag(a.dem, a.eur);
        leaf->AddGesperrtBetrag(a.dem, a.eur, a.dem, a.eur);
        leaf->AddCount(1);
        for (TSummeGesperrtItem* row : {leaf, middle, top}) {
            EXPECT_EQ(row->fDEM, a.expectDEM);
            EXPECT_EQ(row->fEUR, a.expectEUR);
            EXPECT_EQ(row->fSkontoEUR, a.expectEUR);
            EXPECT_EQ(row->fGesperrtSkontoDEM, a.expectDEM);
        }
    }
    EXPECT_EQ(top->fCount, 4);
    // The middle row held 4 from the leaf. Its own 3 lift the top to 4 + 3 = 7 and leave the leaf
    // at 4.
    middle->AddCount(3);
    EXPECT_EQ(top->fCount, 7) << "a middle row's own additions go up, not down";
    EXPECT_EQ(leaf->fCount, 4);
}

TEST_F(SummeRows, ColumnsShowIndentationCountsAndAmountsInTheirFormats)
{
    // Indentation is five blanks a level, as the level 1 row shows. Level 7 would need 35, so this
    // row runs into the cap.
    auto* deep = Make<TSummeGesperrtItem>(nullptr, 7, "Tief");
    auto* negative = Make<TSummeBetragItem>(nullptr, 1, "Ausgaben");
    // Amounts are held in hundredths: -125000 in the first amount appears as 1.250,00- in column
    // 3, and -1250 in the second as 12,50- in column 4.
    negative->AddBetrag(-125000, -1250);
    auto* absolute = Make<TSummeBetragItem>(nullptr, 2, "Absolut");
    absolute->fShowAbsolute = true;
    absolute->AddBetrag(-1250, -1250);
    auto* plain = Make<TSummeBetragItem>(nullptr, 0, "Ohne Zeichen");
    // Without the sign suffix a negative amount gets a leading minus and a positive one no sign at
    // all, even in display format 1.
    plain->fSignSuffix = false;
    plain->AddBetrag(-123456, 99);
    auto* empty = Make<TSummeAnzahlItem>(nullptr, 1, "Leer");
    empty->fCount = -1;
    deep->AddBetrag(500, 1000);
    // Columns 3 to 6 hold DEM, EUR, discount DEM and discount EUR, 7 to 10 the blocked part and 11
    // to 14 the rest. Column 13 is therefore 450 - 0, shown as 4,50+.
    deep->AddSkontoBetrag(450, 900);
    deep->AddCount(2);

    struct Case {
        TSummeItem* row;
        int16_t field, format;
        const char* text;
    };
    const Case cases[] = {
        {deep, 1, 1, "                              Tief"},  // 35 would be the uncapped indentation
        {negative, 1, 1, "     Ausgaben"},
        {deep, 2, 1, "2"},
        {empty, 2, 1, ""},                                      // a negative count is an empty cell
        {negative, 3, 1, "1.250,00-"},                          // sign suffix in the display formats
        {negative, 4, 2, "12,50-"},
        {negative, 4, 3, "-12,50"},                             // the plain export form keeps a leading minus
        {absolute, 3, 1, "12,50+"},                             // shown as its absolute value
        {absolute, 4, 3, "12,50"},
        {plain, 3, 1, "-1.234,56"},
        {plain, 4, 1, "0,99"},
        {deep, 7, 1, "0,00+"},                                  // an unblocked entry leaves the blocked columns at 0
        {deep, 11, 1, "5,00+"},                                 // ... so the free columns equal 3 to 6
        {deep, 12, 1, "10,00+"},
        {deep, 13, 1, "4,50+"},
        {deep, 14, 1, "9,00+"},
        {deep, 15, 1, ""},
        {negative, 5, 1, ""},
    };
    for (const Case& c : cases) {
        std::string text;
        c.row->GetColumnText(c.field, c.format, text);
        EXPECT_EQ(text, c.text) << c.row->fName << " field " << c.field << " format " << c.format;
    }
    // The richer the row class, the more columns: name and count make 2, the two amounts 4, and
    // discount, blocked and free amounts 14. A field past a row's own count gives an empty text,
    // as fields 15 and 5 do above.
    const std::pair<TSummeItem*, int16_t> counts[] = {{empty, 2}, {negative, 4}, {deep, 14}};
    for (const auto& [row, count] : counts)
        EXPECT_EQ(row->GetColumnCount(), count);
}

// ---- the sums of a selection over stored entries

constexpr const char* kPythonSums = R"(
import sys
from decimal import Decimal, ROUND_HALF_UP
def cents(x): return int(Decimal(x).quantize(Decimal(1), rounding=ROUND_HALF_UP))
entries = [l.split() for l in open(sys.argv[1]) if l.strip()]
OUT = {2, 4, 8, 9, 10}
rows = {}
accounts = {}
grand = [0] * 5
def add(t, c, dem, eur, g):
    t[0] += c; t[1] += dem; t[2] += eur
    if g: t[3] += dem; t[4] += eur
for account, kind, eur, blocked in entries:
    account, kind, eur, blocked = int(account), int(kind), int(eur), blocked == '1'
    if kind in (20, 22): continue
    sign = -1 if kind in OUT else 1
    e = sign * eur
    d = sign * cents(Decimal(eur) * Decimal('1.95583'))
    add(rows.setdefault((account, kind), [0] * 5), 1, d, e, blocked)
    add(accounts.setdefault(account, [0] * 5), 1, d, e, blocked)
    add(grand, 1, d, e, blocked)
print('0 title')
for a in sorted(accounts):
    print('1 name')
    for (acc, k) in sorted(rows):
        if acc == a: print('2 %d %d %d %d %d %d' % (k, *rows[(acc, k)]))
    print('1 total %d %d %d %d %d' % tuple(accounts[a]))
print('0 total %d %d %d %d %d' % tuple(grand))
)";

// Runs the sum command over entries built in memory, without opening its window. Accounts are
// stored through the database helper, entries are only constructed, and the view hands them to the
// command as the selection. Run then turns the command's rows into plain records to compare.
class SummeCommandTest : public entrytest::EntryCurrencyTest {
protected:
    // As a member it is constructed before SetUp and destroyed after TearDown, so it notes the
    // resource file before the database fixture changes it and puts it back last.
    ResFileKeeper keeper_;
    void SetUp() override
    {
        EntryCurrencyTest::SetUp();
        // A skip in the base SetUp only returns from that function, so it has to be asked for
        // here. TearDown still runs afterwards, which is why it tests view_ for null.
        if (IsSkipped())
            return;
        InitUSummeCommand();
        view_ = NewSelectionView();
    }
    void TearDown() override
    {
        // The view's selection holds plain pointers to the entries, so the view goes first and the
        // entries after it.
        if (view_)
            view_->Free();
        for (TEntity* entity : entities_)
            ReleaseEntity(entity);
        EntryCurrencyTest::TearDown();
    }
    static int32_t NewAccount(const std::string& name) { return sichttest::SichtDatabaseTest::NewOwnAccount(name); }
    // Builds an entry without saving it. The account is given by ID alone, which lets a test name
    // an account that does not exist. The fixture keeps the reference to release; the pointer
    // returned is only borrowed.
    TKontoeintrag* NewEntry(int32_t account, int16_t kind, double eurCents, bool blocked)
    {
        TKontoeintrag* entry = NewKontoeintrag(kKontoeintragType, ++nextID_, kind);
        entities_.push_back(entry);
        entry->fStatus = 1;
        entry->fEigenkontoID = account;
        entry->SetBetragInWaehrung(kWaehrungEUR, eurCents);
        entry->fGesperrt = blocked;
        return entry;
    }
    std::vector<Zeile> Run()
    {
        // FillRows is called directly instead of DoIt. The rows are copied into records before the
        // command is freed, so the result does not depend on the command's list.
        auto* command = NewSummeCommand(kSummeCommandNumber, view_);
        command->FillRows();
        std::vector<Zeile> rows = Zeilen(command->fRows);
        command->Free();
        return rows;
    }

    TSelectionView* view_ = nullptr;
    std::vector<TEntity*> entities_;
    int32_t nextID_ = 700000;
};

// Writes each random entry as a line of account, kind, cents and blocked flag, lets the script sum
// them and compares row by row. The script rounds DEM per entry: three entries of 100 cents give 3
// x 196 = 588, whereas converting their sum of 300 would give 587.
TEST_F(SummeCommandTest, RandomSelectionsSumPerAccountAndKindAsDecimalArithmeticDoes)
{
    const int32_t girokonto = NewAccount("Girokonto");
    const int32_t sparkonto = NewAccount("Sparkonto");
    // No account is created under this ID, so its entries must still form a group with subtotals.
    // The comparison leaves names out and notices a wrong account order only through the figures.
    const int32_t missing = 990099;
    const int32_t accounts[] = {girokonto, sparkonto, missing};
    const int16_t kinds[] = {kArtUeberweisung, kArtLastschrift, kArtUmsatz, kArtGutschrift, kArtBelastung,
                             kArtSaldo, kArtKontoauszug};
    // The standard fixes the output of mt19937 for a given seed, so each run draws the same
    // entries. Taking remainders instead of a distribution class keeps that true across standard
    // libraries.
    std::mt19937 random(156);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // Only the selection starts afresh. Entries of earlier rounds stay in entities_ until
        // TearDown.
        view_->selection.clear();
        std::ostringstream input;
        for (int i = 0; i < 40; ++i) {
            const int32_t account = accounts[random() % 3];
            const int16_t kind = kinds[random() % 7];
            // Odd cents make the DEM conversion land on every rounding case.
            const int64_t cents = static_cast<int64_t>(random() % 2000000) - 300000;
            const bool blocked = random() % 4 == 0;
            view_->selection.push_back(NewEntry(account, kind, static_cast<double>(cents), blocked));
            input << account << ' ' << kind << ' ' << cents << ' ' << (blocked ? 1 : 0) << '\n';
        }
        // RunPython adds the error stream to the output, so a traceback from the script is not
        // empty and appears below as rows that do not match.
        const std::string expected = RunPython(kPythonSums, input.str());
        ASSERT_FALSE(expected.empty()) << "python3 did not run";
        std::ostringstream got;
        for (const Zeile& z : Run()) {
            // The sums are whole cents, so the cast loses nothing; it also prints a negative zero
            // as 0, as the script does.
            const auto n = [](double v) { return static_cast<long long>(v); };
            // Rows without amounts are the title at level 0 and the account names at level 1. A
            // record carries no kind, so level 2 rows get a 0 in its place.
            if (z.kopf)
                got << z.level << (z.level == 0 ? " title\n" : " name\n");
            else
                got << z.level << (z.level == 2 ? " 0" : " total") << ' ' << z.count << ' ' << n(z.dem) << ' '
                    << n(z.eur) << ' ' << n(z.gesperrtDEM) << ' ' << n(z.gesperrtEUR) << '\n';
        }
        // The kinds of the subtotals come from the python side: compare the
        // numbers after it.
        std::istringstream want(expected), have(got.str());
        std::string w, h;
        int line = 0;
        while (std::getline(want, w)) {
            ASSERT_TRUE(std::getline(have, h)) << "missing row after " << line << "\n" << expected;
            ++line;
            std::istringstream ws(w);
            int level = 0;
            ws >> level;
            // Reading the kind stops before the next blank, so rest starts with one. A wanted line
            // "2 7 3 588" leaves " 3 588" and is compared as "2 0 3 588".
            if (level == 2) {
                int kind = 0;
                ws >> kind;
                std::string rest;
                std::getline(ws, rest);
                EXPECT_EQ(h, "2 0" + rest) << "row " << line;
            } else {
                EXPECT_EQ(h, w) << "row " << line;
            }
        }
        EXPECT_FALSE(std::getline(have, h)) << "extra row " << h;
    }
}

TEST_F(SummeCommandTest, EdgeSelectionsGiveTheirRows)
{
    const int32_t konto = NewAccount("Haushalt");
    // Only balance entries: the title and a grand total of nothing.
    view_->selection = {NewEntry(konto, kArtSaldo, 5000, false), NewEntry(konto, kArtKontoauszug, 700, false)};
    std::vector<Zeile> rows = Run();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].level, 0);
    EXPECT_EQ(rows[1].count, 0);
    EXPECT_EQ(rows[1].eur, 0);
    EXPECT_EQ(rows[1].name, res::GetIndString(kSummeTexte, 2));

    // One account, three kinds: seven rows, subtotals in kind order.
    view_->selection = {NewEntry(konto, kArtUmsatz, 100, false), NewEntry(konto, kArtUeberweisung, 200, false),
                        NewEntry(konto, kArtUmsatz, 300, true), NewEntry(konto, kArtLastschrift, 400, false),
                        NewEntry(konto, kArtSaldo, 999, false)};
    rows = Run();
    ASSERT_EQ(rows.size(), 7u);
    // Title, account name, three kinds, account total, grand total. Five entries are selected, but
    // the balance entry is not counted, hence 4 in both totals.
    const int levels[] = {0, 1, 2, 2, 2, 1, 0};
    const int counts[] = {0, 0, 1, 1, 2, 4, 4};
    // The transfer counts as money going out, so its 200 turn into -200. The two entries of one
    // kind make 100 + 300 = 400, and the total is -200 + 400 + 400 = 600.
    const double eur[] = {0, 0, -200, 400, 400, 600, 600};
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].level, levels[i]) << i;
        EXPECT_EQ(rows[i].count, counts[i]) << i;
        EXPECT_EQ(rows[i].eur, eur[i]) << i;
    }
    // Only the entry of 300 is blocked; the 100 of the same kind count in the sum but not in its
    // blocked part.
    EXPECT_EQ(rows[4].gesperrtEUR, 300);
    // A search from the end limited to position 0 asks whether the name starts with the account's
    // name; more text may follow it.
    EXPECT_EQ(rows[1].name.rfind("Haushalt", 0), 0u);
    const std::string title = res::GetIndString(kSummeTexte, 1);
    EXPECT_NE(rows[0].name.find(DateToString(Today())), std::string::npos);
    EXPECT_EQ(rows[0].name.find("^1"), std::string::npos);

    // An entry whose own account cannot be found.
    view_->selection = {NewEntry(881188, kArtUmsatz, 100, false)};
    rows = Run();
    // The entry is not dropped: title, account name, one kind, account total and grand total
    // appear as usual, with a fixed text standing in for the name.
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[1].name, res::GetIndString(kSummeTexte, 4));
}

TEST_F(SummeCommandTest, TheTitleShowsTheTimeOnATwentyFourHourClock)
{
    // 14:05 must not read 02:05.
    TimeLong time{};
    ASSERT_TRUE(StringToTime("14:05:00", time));
    for (const auto& [list, item] : {std::pair<int16_t, int16_t>{kSummeTexte, 1}, {kKontostandTexte, 9},
                                     {kKontostandTexte, 1}, {kKategorieReportTexte, 1}}) {
        // Date and time are passed in, so the result does not depend on the clock. The
        // single-digit day and month must come out padded, as 07.03.
        const std::string title = SummeTitelZu(list, item, MakeDMYLong(2024, 3, 7), time);
        EXPECT_NE(title.find("14:05"), std::string::npos) << title;
        EXPECT_NE(title.find("07.03.2024"), std::string::npos) << title;
    }
}

} // namespace summerowstest
