// The category report: rows of a three-level category tree against a
// python3 roll-up of the split amounts times the entries' signs; siblings
// in the order GNU sort gives under de_DE.UTF-8; where a negative split goes
// with and without group rows; collective entries counted once per held
// entry; the selection rules for the chart as a table.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <sstream>

#include "../../support/ProgramOutput.h"
#include "SichtTestSupport.h"
#include "SummeTestSupport.h"
#include "UKategorieReport.h"
#include "UKontoeintragArten.h"
#include "cf/TextEncoding.h"
#include "resources/ResourceManager.h"

namespace kategoriereporttest {

using namespace sichttest;
using namespace summetest;

// Category names are stored in Mac Roman while the literals here are UTF-8, so names pass through
// this function on the way in and through Utf8 on the way out. A failed conversion yields "?",
// which shows up as a wrong name in a comparison instead of an exception.
std::string MacRoman(const std::string& utf8)
{
    return cf::ConvertText(utf8, cf::Encoding::UTF8, cf::Encoding::MacRoman).value_or("?");
}

std::string Utf8(const std::string& macRoman)
{
    return cf::ConvertText(macRoman, cf::Encoding::MacRoman, cf::Encoding::UTF8).value_or("?");
}

// A test builds categories and entries, hangs amounts on the entries with Split, and then takes
// one of two ways: it puts the entries in view_->selection and runs the whole command with
// ReportRows, or it lays out a list by hand and feeds it with Add. Lists handed to a test belong
// to free_ and stay valid until TearDown.
class KategorieReport : public SichtDatabaseTest {
protected:
    ResFileKeeper keeper_;
    void SetUp() override
    {
        SichtDatabaseTest::SetUp();
        // A skip in the base class only leaves the base SetUp, so it has to be asked for here
        // before anything else is initialised. view_ then stays null, which is why TearDown tests
        // it.
        if (IsSkipped())
            return;
        InitUSummeCommand();
        InitUKategorieReport();
        view_ = NewSelectionView();
    }
    void TearDown() override
    {
        if (view_)
            view_->Free();
        for (TMAObject* object : free_)
            object->Free();
        SichtDatabaseTest::TearDown();
    }
    int32_t Category(const std::string& utf8Name, int32_t parent)
    {
        return NewCategory(MacRoman(utf8Name), parent);
    }
    // The amount is in whole euro cents, 3000 for 30.00, and the tests pass it positive: the sign
    // comes from the entry when the report is calculated. The refresh stands after the save
    // because the entry's own collection of splits has to take in the new line.
    void Split(TKontoeintrag* entry, int32_t category, double eurCents)
    {
        auto* line = new TKontoeintragKategorie();
        line->IKontoeintragKategorie(0, entry->GetID(), nullptr);
        line->PrepareNew();
        line->fKategorieID = category;
        line->SetBetrag(kWaehrungEUR, eurCents);
        line->Save(nullptr, 0);
        ReleaseEntity(line);
        entry->GetKategorieSplits()->Refresh();
    }
    // IDs count up from 810001, so entries within a test never share one. The entry's own amount
    // stays at 100 cents whatever splits follow, and the expected rows are built from the splits
    // alone: an outgoing entry with a split of 3000 gives -3000.
    TKontoeintrag* Entry(int16_t kind)
    {
        EntryData data;
        data.id = ++nextID_;
        data.kind = kind;
        data.date = MakeDMYLong(2024, 5, 2);
        data.cents = 100;
        return NewEntry(data);
    }
    TKategorieReportList* NewReportList()
    {
        auto* list = new TKategorieReportList();
        list->InitKategorieReportList(nullptr, kKategorieReportWindow);
        free_.push_back(list);
        return list;
    }
    // Rows go to the end in the order of the calls, so the calls spell out the layout from top to
    // bottom. A plain TSummeItem has no parent to take and ignores that argument; the other row
    // types receive it, null included.
    template <typename Row>
    Row* Append(TKategorieReportList* list, int16_t level, const std::string& name, TSummeAnzahlItem* parent = nullptr)
    {
        auto* row = new Row();
        if constexpr (std::is_same_v<Row, TSummeItem>)
            row->InitSummeItem(list, level, name);
        else
            row->InitSummeBetragItem(list, parent, level, name);
        list->InsertLast(row);
        return row;
    }
    // The report command's rows over the selection.
    std::vector<Zeile> ReportRows(TKategorieReportList** keep = nullptr)
    {
        auto* command = new TKategorieKontoeintragReport();
        command->InitKategorieKontoeintragReport(kKategorieReportCommandNumber, view_);
        command->FillRows();
        // The rows are copied into plain values first, because the command and, unless it is kept,
        // its list are gone by the time the caller looks at them.
        std::vector<Zeile> rows = Zeilen(command->fRows);
        if (keep) {
            *keep = command->fRows;
            // Ownership moves to free_. Clearing fRows before the command is freed lets the list
            // outlive the command and be freed once, in TearDown.
            command->fRows = nullptr;
            free_.push_back(*keep);
        }
        command->Free();
        return rows;
    }
    // Goes straight to the controller, without command or selection, so the entries land in
    // whatever group rows the test has already set on the list. Only the temporary list is freed
    // at the end; the entries stay usable and the same ones may be added to another list.
    void Add(TKategorieReportList* list, std::initializer_list<TKontoeintrag*> entries)
    {
        TList* given = NewList();
        for (TKontoeintrag* e : entries)
            given->InsertLast(e);
        auto* controller = new TKategorieReportController();
        controller->InitKategorieReportController(list);
        controller->AddEntries(given, true);
        controller->Free();
        given->Free();
    }

    TSelectionView* view_ = nullptr;
    std::vector<TMAObject*> free_;
    int32_t nextID_ = 810000;
};

// Adds each split to its category and to every ancestor until the parent is 0, and prints "id
// count DM EUR" in ascending order of the ID. The DM amount is rounded for each split before it is
// summed, which matters: two splits of 100 cents give 196 + 196 = 392, while converting their sum
// of 200 would give 391.
constexpr const char* kPythonRollup = R"(
import sys
from decimal import Decimal, ROUND_HALF_UP
def cents(x): return int(Decimal(x).quantize(Decimal(1), rounding=ROUND_HALF_UP))
parent, rows = {}, {}
for l in open(sys.argv[1]):
    f = l.split()
    if f[0] == 'c': parent[int(f[1])] = int(f[2])
    elif f[0] == 's':
        cat, sign, eur = int(f[1]), int(f[2]), int(f[3])
        while cat:
            r = rows.setdefault(cat, [0, 0, 0])
            r[0] += 1; r[1] += sign * cents(Decimal(eur) * Decimal('1.95583')); r[2] += sign * eur
            cat = parent[cat]
for c in sorted(rows): print(c, *rows[c])
)";

TEST_F(KategorieReport, RowsRollSplitAmountsTimesSignsUpTheTree)
{
    std::ostringstream input;
    // The pool ends up with twelve categories, eight leaves and four middle ones. Top categories
    // are not in it, so whatever their rows show must have come up from below.
    std::vector<int32_t> leaves;
    std::map<std::string, int32_t> names;
    for (const char* top : {"Wohnen", "Freizeit"}) {
        const int32_t t = Category(top, 0);
        input << "c " << t << " 0\n";
        for (const char* mid : {"Energie", "Reisen"}) {
            const int32_t m = Category(std::string(top) + " " + mid, t);
            input << "c " << m << ' ' << t << '\n';
            for (const char* leaf : {"Strom", "Gas"}) {
                const int32_t l = Category(std::string(top) + " " + mid + " " + leaf, m);
                input << "c " << l << ' ' << m << '\n';
                leaves.push_back(l);
            }
            leaves.push_back(m);  // a split may name a middle category itself
        }
    }
    // The seed is fixed and the raw generator is used with a remainder rather than a library
    // distribution, so every run and every standard library gets the same entries.
    std::mt19937 random(2358);
    const int16_t kinds[] = {kArtUmsatz, kArtUeberweisung, kArtGutschrift, kArtBelastung};
    for (int i = 0; i < 25; ++i) {
        TKontoeintrag* entry = Entry(kinds[random() % 4]);
        // One to three splits per entry, drawn independently, so an entry may name a category
        // twice or name both a leaf and its parent. The script counts splits and not entries: in
        // both cases the shared row goes up by two.
        const int lines = 1 + static_cast<int>(random() % 3);
        for (int j = 0; j < lines; ++j) {
            const int32_t category = leaves[random() % leaves.size()];
            const int64_t cents = static_cast<int64_t>(random() % 90000) + 1;
            Split(entry, category, static_cast<double>(cents));
            // The sign is asked of the entry itself. This test therefore checks the roll-up, not
            // which kind of entry has which sign.
            input << "s " << category << ' ' << entry->GetVorzeichen() << ' ' << cents << '\n';
        }
        view_->selection.push_back(entry);
    }
    const std::string expected = RunPython(kPythonRollup, input.str());
    // An empty result would mean that the script did not run, and the comparison below would then
    // say nothing about the report.
    ASSERT_FALSE(expected.empty());
    TKategorieReportList* list = nullptr;
    ReportRows(&list);
    // Keyed by the numeric ID so that the lines come out in the order of the script's sorted(),
    // whatever order the report shows.
    std::map<int32_t, std::string> got;
    // List positions start at 1. The cast passes over the title and total rows, which are not
    // category rows.
    for (int32_t i = 1; i <= list->GetSize(); ++i)
        if (auto* row = dynamic_cast<TSummeKategorieItem*>(list->At(i))) {
            EXPECT_EQ(got.count(row->fKategorieID), 0u) << "one row per category";
            got[row->fKategorieID] = std::to_string(row->fKategorieID) + ' ' + std::to_string(row->fCount) + ' ' +
                                     std::to_string(static_cast<long long>(row->fDEM)) + ' ' +
                                     std::to_string(static_cast<long long>(row->fEUR));
        }
    std::string have;
    for (const auto& [id, line] : got)
        have += line + '\n';
    EXPECT_EQ(have, expected);
    // The total row is the sum of the top-level rows.
    auto* total = dynamic_cast<TSummeBetragItem*>(list->At(list->GetSize()));
    ASSERT_NE(total, nullptr);
    // Only level 1 is added up, because the amounts of deeper rows are already contained there: a
    // split on a leaf stands in three rows and would be counted three times. The sums are whole
    // cents, so the doubles can be compared exactly.
    double top = 0;
    for (int32_t i = 1; i <= list->GetSize(); ++i)
        if (auto* row = dynamic_cast<TSummeKategorieItem*>(list->At(i)); row && row->fLevel == 1)
            top += row->fEUR;
    EXPECT_EQ(total->fEUR, top);
}

TEST_F(KategorieReport, SiblingsStandInTheOrderOfGermanCollation)
{
    // grep -c prints "0" when nothing matches, and no output at all means the command itself
    // failed; both lead to a skip. Without the locale, sort would fall back to byte order and put
    // the umlauts after "zoo".
    if (OutputOf("locale -a 2>/dev/null | grep -ci '^de_DE.utf'").empty() ||
        OutputOf("locale -a 2>/dev/null | grep -ci '^de_DE.utf'") == "0\n")
        GTEST_SKIP() << "no de_DE.UTF-8 locale for GNU sort";
    const int32_t parent = Category("Haushalt", 0);
    const std::vector<std::string> names = {"Zahnarzt", "äpfel", "Apotheke", "Bäcker", "bank", "Öl", "Ofen", "zoo", "Ärzte"};
    std::string input;
    // The split lines arrive in the order given, not sorted.
    for (const std::string& name : names) {
        TKontoeintrag* entry = Entry(kArtUmsatz);
        // All splits have the same amount, so the order of the rows cannot stem from the amounts.
        Split(entry, Category(name, parent), 100);
        view_->selection.push_back(entry);
        input += name + "\n";
    }
    // The process ID in the name keeps test programs running at the same time out of each other's
    // folder.
    const auto folder = std::filesystem::temp_directory_path() / ("kat-sort-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    // The stream is a temporary that closes at the end of this statement, so the names are on disk
    // before sort reads them.
    std::ofstream(folder / "names.txt") << input;
    const std::string sorted = OutputOf("LC_ALL=de_DE.UTF-8 sort " + (folder / "names.txt").string());
    std::filesystem::remove_all(folder);
    std::string have;
    // The names all hang below one parent and stand on level 2; the filter drops the title, the
    // parent and the total.
    for (const Zeile& z : ReportRows())
        if (z.level == 2)
            have += Utf8(z.name) + "\n";
    EXPECT_EQ(have, sorted);
}

TEST_F(KategorieReport, ANegativeSplitGoesByTheGroupRowsThatExist)
{
    const int32_t miete = Category("Miete", 0);
    const int32_t gehalt = Category("Gehalt", 0);
    TKontoeintrag* outgoing = Entry(kArtUeberweisung);  // sign -1
    Split(outgoing, miete, 3000);
    TKontoeintrag* incoming = Entry(kArtGutschrift);
    Split(incoming, gehalt, 5000);

    // Both group rows: the -30.00 stands below the expense row.
    TKategorieReportList* list = NewReportList();
    Append<TSummeItem>(list, 0, "Titel");
    Append<TSummeItem>(list, 1, "Einnahmen");
    // The pointer is what makes this row a group row for the controller; its name plays no part in
    // the expectations. Categories are expected directly above their group row and one level
    // deeper than it.
    list->fIncome = Append<TSummeBetragItem>(list, 1, "Summe Einnahmen");
    Append<TSummeItem>(list, 1, "Ausgaben");
    list->fExpense = Append<TSummeBetragItem>(list, 1, "Summe Ausgaben");
    Add(list, {outgoing, incoming});
    std::vector<std::string> order;
    for (const Zeile& z : Zeilen(list))
        order.push_back(std::to_string(z.level) + " " + z.name + " " + std::to_string(static_cast<long>(z.eur)));
    const std::vector<std::string> want = {"0 Titel 0",         "1 Einnahmen 0", "2 Gehalt 5000", "1 Summe Einnahmen 5000",
                                           "1 Ausgaben 0",      "2 Miete -3000", "1 Summe Ausgaben -3000"};
    EXPECT_EQ(order, want);

    // Only an income row: the negative split is left out.
    list = NewReportList();
    Append<TSummeItem>(list, 0, "Titel");
    Append<TSummeItem>(list, 1, "Einnahmen");
    list->fIncome = Append<TSummeBetragItem>(list, 1, "Summe Einnahmen");
    Add(list, {outgoing, incoming});
    // Title, heading, Gehalt and the group row. The sum below stays at 5000 and not 2000, so the
    // omitted split must not reach the income row either.
    EXPECT_EQ(list->GetSize(), 4);
    EXPECT_EQ(list->FindItem(miete, nullptr), nullptr);
    EXPECT_EQ(list->fIncome->fEUR, 5000);

    // The report command has no group rows: below the total row.
    view_->selection = {outgoing, incoming};
    const std::vector<Zeile> rows = ReportRows();
    // Title, two categories and the total, which nets both signs: 5000 - 3000 = 2000.
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[1].name, "Gehalt");
    EXPECT_EQ(rows[2].name, "Miete");
    EXPECT_EQ(rows[2].eur, -3000);
    EXPECT_EQ(rows[3].eur, 2000);
    EXPECT_EQ(rows[3].name, res::GetIndString(kKategorieReportTexte, 4));
}

TEST_F(KategorieReport, EntriesHeldByCollectivesCountOnce)
{
    const int32_t kategorie = Category("Lebensmittel", 0);
    // Each round replaces the selection, so the members of earlier rounds, although saved under
    // the same category, must not show up and the count is 2 every time.
    for (const int16_t holderKind : {kArtSammelauftrag, kArtSammler, kArtKontoauszug}) {
        SCOPED_TRACE(holderKind);
        TKontoeintrag* holder = Entry(holderKind);
        holder->PrepareNew();
        holder->Save(nullptr, 0);
        std::vector<TKontoeintrag*> members;
        for (int i = 0; i < 2; ++i) {
            TKontoeintrag* member = NewKontoeintrag(kKontoeintragType, 0, kArtUeberweisung);
            fEntities.push_back(member);
            member->fStatus = 1;
            member->fSammlerID = holder->GetID();
            member->SetBetragInWaehrung(kWaehrungEUR, 1000);
            member->PrepareNew();
            member->Save(nullptr, 0);
            // The splits are 1000 and 2000, which differ so that a member counted twice or left
            // out changes the sum. Counting every selected item on its own would give five splits
            // and -7000 instead of two and -3000.
            Split(member, kategorie, 1000 * (i + 1));
            members.push_back(member);
        }
        // The holder twice and one member on its own as well: each held
        // entry counts once.
        view_->selection = {holder, members[0], holder};
        const std::vector<Zeile> rows = ReportRows();
        ASSERT_EQ(rows.size(), 3u);
        EXPECT_EQ(rows[1].count, 2);
        EXPECT_EQ(rows[1].eur, -3000);
    }
}

TEST_F(KategorieReport, TopSelectedAndChildRowsFollowTheBlocks)
{
    // The amounts roll up to Nordstrom 100, Strom 100, Gas 200, Wohnen 300 and Auto 300 on the
    // expense side, with Gehalt 900 as the only income. Nordstrom is the only category on the
    // third level, which the last check relies on.
    const int32_t wohnen = Category("Wohnen", 0);
    const int32_t strom = Category("Strom", wohnen);
    const int32_t gas = Category("Gas", wohnen);
    const int32_t nord = Category("Nordstrom", strom);
    const int32_t auto_ = Category("Auto", 0);
    const int32_t gehalt = Category("Gehalt", 0);
    TKontoeintrag* a = Entry(kArtUeberweisung);
    Split(a, nord, 100);
    Split(a, gas, 200);
    Split(a, auto_, 300);
    TKontoeintrag* b = Entry(kArtGutschrift);
    Split(b, gehalt, 900);

    // The report command's layout: subtitle, categories, total.
    view_->selection = {a, b};
    TKategorieReportList* report = nullptr;
    ReportRows(&report);
    // The group layout of the evaluations: heading, children, group row.
    TKategorieReportList* groups = NewReportList();
    Append<TSummeItem>(groups, 0, "Titel");
    TSummeItem* headB = Append<TSummeItem>(groups, 1, "Einnahmen");
    groups->fIncome = Append<TSummeBetragItem>(groups, 1, "Summe Einnahmen");
    TSummeItem* headC = Append<TSummeItem>(groups, 1, "Ausgaben");
    groups->fExpense = Append<TSummeBetragItem>(groups, 1, "Summe Ausgaben");
    Add(groups, {a, b});

    const auto row = [](TKategorieReportList* list, int32_t category) -> TMAObject* {
        return list->FindItem(category, nullptr);
    };
    // Takes over the list it is given and frees it after joining the names, so the results of the
    // queries can be passed in directly. The rows themselves remain in the report. An empty list
    // gives an empty text.
    const auto names = [](TList* rows) {
        std::string text;
        for (int32_t i = 1; i <= rows->GetSize(); ++i)
            text += (text.empty() ? "" : ",") + static_cast<TSummeItem*>(rows->At(i))->fName;
        rows->Free();
        return text;
    };
    const auto top = [&](TKategorieReportList* list, std::vector<TMAObject*> given) {
        TList* selection = NewList();
        for (TMAObject* g : given)
            selection->InsertLast(g);
        std::string text = names(list->GetTopSelectedItems(selection));
        selection->Free();
        return text;
    };
    const std::string total = res::GetIndString(kKategorieReportTexte, 4);
    struct Case {
        const char* what;
        std::string got, want;
    };
    // All queries run while the table is filled, before the first comparison. Gas before Auto is
    // deliberately the reverse of the report's order, so that sorting the selection would be
    // noticed. Nordstrom is missing from the children of Wohnen because it hangs one level further
    // down, below Strom.
    const Case cases[] = {
        {"title row stands for the total", top(report, {report->At(1)}), total},
        {"title and total once", top(report, {report->At(1), report->fOverall}), total},
        {"a parent hides its children", top(report, {row(report, strom), row(report, nord), row(report, gas)}),
         "Strom,Gas"},
        {"the total hides everything", top(report, {row(report, auto_), report->fOverall}), total},
        {"siblings stay in the given order", top(report, {row(report, gas), row(report, auto_)}), "Gas,Auto"},
        {"heading stands for its group", top(groups, {headC}), "Summe Ausgaben"},
        {"heading and group once", top(groups, {headB, groups->fIncome}), "Summe Einnahmen"},
        {"children of the total", names(report->GetChildItems(report->fOverall)), "Auto,Gehalt,Wohnen"},
        {"children of a parent, not grandchildren",
         names(report->GetChildItems(static_cast<TSummeAnzahlItem*>(row(report, wohnen)))), "Gas,Strom"},
        {"a leaf has none", names(report->GetChildItems(static_cast<TSummeAnzahlItem*>(row(report, gas)))), ""},
        {"children of the expense group", names(groups->GetChildItems(groups->fExpense)), "Auto,Wohnen"},
        {"children of the income group", names(groups->GetChildItems(groups->fIncome)), "Gehalt"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.want) << c.what;
    // The categories between the heading and its group row are all deeper and are passed over, so
    // the search ends at the heading. Since positions start at 1, the 0 in the next two checks
    // means that there is no such row.
    EXPECT_EQ(groups->FindPrevSameLevel(groups->fExpense), groups->IndexOf(headC));
    EXPECT_EQ(groups->FindPrevSameLevel(nullptr), 0);
    EXPECT_EQ(report->FindPrevSameLevel(static_cast<TSummeAnzahlItem*>(row(report, nord))), 0)
        << "the only row of its level";
}

TEST_F(KategorieReport, ACategoryTreeThatLoopsEndsTheWalkUpwards)
{
    // Damaged data: A's parent is B and B's parent is A.
    const int32_t a = Category("Kreis A", 0);
    const int32_t b = Category("Kreis B", a);
    TKategorie* first = GetKategorieByID(a);
    ASSERT_NE(first, nullptr);
    // The loop can only be closed afterwards, since B needs A's ID when it is created.
    first->fOberkategorieID = b;
    first->Save(nullptr, 0);
    ReleaseEntity(first);
    TKontoeintrag* entry = Entry(kArtGutschrift);
    Split(entry, b, 700);
    view_->selection = {entry};
    const std::vector<Zeile> rows = ReportRows();
    // From B the walk goes up to A, whose parent is B again, and has to stop there. Each category
    // gets one row, A as the top one, and the total is 700 and not a multiple of it.
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[1].name, "Kreis A");
    EXPECT_EQ(rows[2].name, "Kreis B");
    EXPECT_EQ(rows[2].level, 2);
    EXPECT_EQ(rows[3].eur, 700);
}

} // namespace kategoriereporttest
