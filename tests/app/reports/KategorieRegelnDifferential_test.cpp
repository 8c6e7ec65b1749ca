// The rules' application against a second implementation: random entries
// (300 here, 20,000 with ZENTAVO_FULL_RULE_COMPARISON set), saved views on
// the purpose, the payee, the amount and the own account, a category tree of
// three levels with priorities and split rules, and rules tying them. The
// generator writes its plain table; a python3 script computes the split
// lines each entry must have after mode 2 and after mode 1, and reads the
// records of data file 95 from the database with sqlite3 and struct.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "../../support/PythonScripts.h"
#include "SichtTestSupport.h"
#include "UKategorieAutoItem.h"
#include "UKategorieAutoItemController.h"
#include "UKategorieRegelAnwender.h"
#include "UKontoeintragKarteiView.h"

namespace kategorieregelndifferentialtest {

using namespace sichttest;

// Only the variable's presence counts, so setting it to 0 also turns the full run on.
bool FullComparison() { return std::getenv("ZENTAVO_FULL_RULE_COMPARISON") != nullptr; }

// Expected and stored lines are compared as sets of (entry, category, amount) with exact doubles,
// so the order in which rules run plays no part here. In mode 2 an entry that already has lines
// keeps them, with amount 0.0. Otherwise a category counts once however many of its rules match,
// and a zero amount gives no line. Mode 4 with rate 2500 on 10000 cents expects 10000 * 2500 /
// 12500 = 2000. A stored record holds the entry id at byte 6, the category id at 10 and the amount
// at 14.
constexpr const char* kPythonComparison = R"(
import sqlite3, struct, sys
table_path, db_path, mode = sys.argv[1], sys.argv[2], int(sys.argv[3])
cats, views, rules, entries = {}, {}, [], []
for line in open(table_path):
    f = line.rstrip('\n').split('\t')
    if f[0] == 'C':
        cats[int(f[1])] = dict(prio=int(f[2]), mode=int(f[3]), rate=float(f[4]))
    elif f[0] == 'V':
        views[int(f[1])] = dict(account=int(f[2]), field=int(f[3]), op=int(f[4]), value=f[5])
    elif f[0] == 'R':
        rules.append((int(f[2]), int(f[1]), int(f[3])))  # category, rule id, view
    elif f[0] == 'E':
        entries.append(dict(id=int(f[1]), account=int(f[2]), amount=int(f[3]), purpose=f[4], name=f[5],
                            splits=[int(c) for c in f[6].split(',') if c]))
rules.sort()

def accepts(v, e):
    if v['account'] != -1 and e['account'] != v['account']: return False
    if v['field'] in (11, 12):
        text = (e['name'] if v['field'] == 11 else e['purpose']).lower()
        return v['value'].lower() in text
    wanted = int(v['value'])
    return e['amount'] > wanted if v['op'] == 5 else e['amount'] < wanted

def split_of(c, amount):
    p, m = c['rate'], c['mode']
    if m == 1: return p
    if m in (2, 3): return amount * p / 10000
    if m in (4, 5): return amount * p / (10000 + p)
    return 0.0

expected = set()
for e in entries:
    if mode == 2 and e['splits']:
        expected.update((e['id'], c, 0.0) for c in e['splits'])
        continue
    found, last = [], 0
    for cat, rid, view in rules:
        if cat == last or view not in views or cat not in cats: continue
        if accepts(views[view], e):
            found.append(cat); last = cat
    for cat in found:
        amount = split_of(cats[cat], float(e['amount']))
        if amount != 0:
            expected.add((e['id'], cat, amount))

db = sqlite3.connect(db_path)
actual = set()
for (image,) in db.execute('SELECT image FROM [d:Kategoriezuordnungen]'):
    entry, cat = struct.unpack_from('<ii', image, 6)
    amount, = struct.unpack_from('<d', image, 14)
    actual.add((entry, cat, amount))
missing, extra = sorted(expected - actual), sorted(actual - expected)
print(len(expected), len(actual), missing[:5], extra[:5])
)";

class KategorieRegelnDifferential : public SichtDatabaseTest {
public:
    // A skip in the base SetUp only returns from that call, so it has to be checked here before
    // anything is registered.
    void SetUp() override {
        SichtDatabaseTest::SetUp();
        if (IsSkipped())
            return;
        InitUKategorieAutoItem();
        InitUKategorieAutoItemController();
    }
    void TearDown() override {
        // These registrations live outside the fixture and would reach the next test in the
        // process. GoogleTest calls TearDown after a skipped SetUp too, so this also runs when
        // nothing was registered.
        SetKategorieAutoItems(nullptr);
        SetKategorieRegelAnwenderMacher(nullptr);
        RegisterEintragsBefehl("TKategorieAutoItemCommand", nullptr);
        SichtDatabaseTest::TearDown();
    }
};

TEST_F(KategorieRegelnDifferential, SplitLinesAreThoseAPythonModelComputes) {
    const int kEntries = FullComparison() ? 20000 : 300;
    const int kRules = FullComparison() ? 200 : 30;
    std::mt19937 random(20241216);
    // Gives 0 to n - 1, so n must be above zero. The seed is fixed, and an added or removed draw
    // shifts all data generated after it.
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<uint32_t>(n)); };
    std::ostringstream table;

    // Three levels of categories, with priorities and every kind of split rule.
    std::vector<int32_t> categories;
    for (int i = 0; i < 15; ++i) {
        // Indexes 0 to 2 are roots, 3 to 6 hang under one of the roots, and 7 to 14 under one of 3
        // to 6. For i = 9 and a draw of 2 the parent is categories[5].
        const int32_t parent = i < 3 ? 0 : categories[static_cast<size_t>(i < 7 ? pick(3) : 3 + pick(4))];
        const int32_t id = NewCategory("Kategorie " + std::to_string(i), parent);
        categories.push_back(id);
        TKategorie* kategorie = GetKategorieByID(id);
        kategorie->fPrioritaet = static_cast<int16_t>(50 * (1 + pick(3)));
        kategorie->fBetragsModus = static_cast<int16_t>(pick(6));
        // Mode 1 takes a fixed amount of 0 to 49900 cents. The other modes take a rate of 0 to
        // 10000 in steps of 500, where 10000 is the whole amount. Zero can come up in both, so
        // some matching rules must add no line.
        kategorie->fBetragsWert = kategorie->fBetragsModus == 1 ? 100 * pick(500) : 500 * pick(21);
        kategorie->Save(nullptr, 0);
        table << "C\t" << id << '\t' << kategorie->fPrioritaet << '\t' << kategorie->fBetragsModus << '\t'
              << kategorie->fBetragsWert << '\n';
        ReleaseEntity(kategorie);
    }
    const int32_t accounts[] = {0, NewOwnAccount("Giro"), NewOwnAccount("Sparen")};
    const char* words[] = {"Miete", "STROM", "gehalt", "Amazon", "Rewe", "Tankstelle", "Zinsen", "Spende", "Abo"};
    const char* payees[] = {"Meier", "Stadtwerke", "Amazon EU", "REWE Markt", "Aral", "Finanzamt"};

    // Saved views, one criteria row each; a rule for each pair drawn.
    std::vector<int32_t> views;
    for (int v = 0; v < kRules / 2; ++v) {
        auto* sicht = new TSicht();
        sicht->InitSicht(0, -1, nullptr);
        sicht->PrepareNew();
        sicht->fName = "Regelsicht " + std::to_string(v);
        // About a third of the views are tied to one account, which may be account 0; -1 accepts
        // every account.
        sicht->fKonto = pick(3) == 0 ? accounts[pick(3)] : -1;
        sicht->fRowCount = 1;
        const int kind = pick(4);
        // Field 12 is the purpose, 11 the payee and 61 the amount. Operator 3 means contains, 5
        // greater and 4 less. Payees are cut to four letters, so "Amaz" has to be found inside
        // "Amazon EU".
        if (kind == 0)
            sicht->fRows[0] = {12, 3, std::string(words[pick(9)])};
        else if (kind == 1)
            sicht->fRows[0] = {11, 3, std::string(payees[pick(6)]).substr(0, 4)};
        else
            sicht->fRows[0] = {61, static_cast<int16_t>(kind == 2 ? 5 : 4), std::to_string(pick(2000)) + ",00"};
        sicht->Save(nullptr, 0);
        const SichtRow& row = sicht->fRows[0];
        // The view holds euros as text with a decimal comma, the table whole cents: stoi stops at
        // the comma, so "1250,00" becomes 125000. row points into sicht and must be used before
        // the release below.
        const std::string value = row.field == 61 ? std::to_string(std::stoi(row.value) * 100) : row.value;
        table << "V\t" << sicht->GetID() << '\t' << sicht->fKonto << '\t' << row.field << '\t' << row.op << '\t'
              << value << '\n';
        views.push_back(sicht->GetID());
        ReleaseEntity(sicht);
    }
    for (int r = 0; r < kRules; ++r) {
        const int32_t kategorie = categories[static_cast<size_t>(pick(15))];
        const int32_t sicht = views[static_cast<size_t>(pick(static_cast<int>(views.size())))];
        // A pair drawn twice is left out, so there may be fewer than kRules rules.
        if (FindKategorieAutoItemID(kategorie, sicht) != 0)
            continue;
        auto* rule = new TKategorieAutoItem();
        rule->InitKategorieAutoItem(0, kategorie, nullptr);
        rule->fSichtID = sicht;
        rule->PrepareNew();
        rule->Save(nullptr, 0);
        table << "R\t" << rule->GetID() << '\t' << kategorie << '\t' << sicht << '\n';
        ReleaseEntity(rule);
    }

    std::vector<TKontoeintrag*> entries;
    for (int i = 0; i < kEntries; ++i) {
        EntryData data;
        data.id = 300000 + i;
        data.kind = 6;
        data.date = MakeDMYLong(2024, 1 + pick(12), 1 + pick(28));
        data.account = accounts[pick(3)];
        // Never zero, so a zero split can only come from the category's own rule.
        data.cents = 1 + pick(250000);
        data.purpose = std::string(words[pick(9)]) + " " + words[pick(9)] + " " + std::to_string(pick(100));
        data.name = payees[pick(6)];
        entries.push_back(NewEntry(data));
        std::string splits;
        // About a quarter of the entries start with a line. Mode 2 must leave it alone, while mode
        // 1 must drop it even where no rule matches.
        if (pick(4) == 0) {
            const int32_t category = categories[static_cast<size_t>(pick(15))];
            AddSplit(data.id, category);
            splits = std::to_string(category);
        }
        table << "E\t" << data.id << '\t' << data.account << '\t' << static_cast<int64_t>(data.cents) << '\t'
              << data.purpose << '\t' << data.name << '\t' << splits << '\n';
    }
    const std::filesystem::path tablePath =
        std::filesystem::temp_directory_path() / ("rules-table-" + std::to_string(getpid()) + ".txt");
    // The temporary stream closes at the end of the statement, so the file is complete before
    // python3 opens it.
    std::ofstream(tablePath) << table.str();
    const std::filesystem::path scriptPath =
        std::filesystem::temp_directory_path() / ("rules-model-" + std::to_string(getpid()) + ".py");
    std::ofstream(scriptPath) << kPythonComparison;

    // Mode 2 has to run first, while the entries still have the lines the table lists. Mode 1 then
    // discards whatever mode 2 left, so its result does not depend on the first pass.
    for (const int16_t mode : {int16_t{2}, int16_t{1}}) {
        SCOPED_TRACE(mode);
        auto* controller = new TKategorieAutoItemController();
        controller->InitKategorieAutoItemController(mode);
        // Unasked, mode 1 would keep the old lines of entries without a match, which the script
        // does not model.
        controller->fAsked = true;
        auto* list = new TList();
        list->InitList();
        for (TKontoeintrag* entry : entries)
            list->InsertLast(entry);
        controller->ApplyToList(list, false);
        // Empties the list before it is freed, because the next pass uses the same entries again.
        list->DeleteAll();
        list->Free();
        controller->Free();
        const std::string output = OutputOf("/usr/bin/python3 " + scriptPath.string() + " " + tablePath.string() +
                                            " " + fDatabase->Path() + " " + std::to_string(mode));
        std::istringstream words(output);
        size_t expected = 0, actual = 0;
        words >> expected >> actual;
        // Keeps the comparison from passing on next to nothing: over 30 lines are needed in the
        // short run, over 2000 in the full one.
        EXPECT_GT(expected, static_cast<size_t>(kEntries / 10)) << output;
        // Equal counts and two empty lists are the only output accepted, such as "180 180 [] []".
        // On a mismatch the output shows up to five missing and five extra lines.
        EXPECT_EQ(output, std::to_string(expected) + " " + std::to_string(expected) + " [] []\n");
    }
    std::filesystem::remove(tablePath);
    std::filesystem::remove(scriptPath);
}

} // namespace kategorieregelndifferentialtest
