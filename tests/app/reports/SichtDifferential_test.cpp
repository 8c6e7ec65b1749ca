// Saved views against a second implementation: random entries and views
// (10,000 and 500 in the full run) (account, kind, state, date range, entry file; amount,
// date, category and text rows on the purpose-or-name field with operators
// 1 to 6; every-row and any-row mode). The generator writes its plain table
// beside the database; a python3 script selects from it what each view
// accepts, and the sets must be the ones the views accept here.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "../../support/PythonScripts.h"
#include "DateRangePython.h"
#include "SichtTestSupport.h"

namespace sichtdifferentialtest {

using namespace sichttest;

// Each category, entry and view is drawn from one random source, built through the fixture and
// written in the same pass as a C, E or V line of a tab-separated table. The Python selection
// reads that table and prints one line of entry ids per view, in table order. The test then asks
// Accepts about the same views and entries in the same order, so the two id lists can be compared
// as plain strings. Both sides must share this day, because it is installed as today here and also
// written into each V line for the relative date ranges.
constexpr DMYLong kToday = MakeDMYLong(2024, 6, 15);
// Under the sanitizers the full comparison of 10,000 entries and 500 views
// takes over a minute; the suite runs about a hundredth of it, and the whole one
// with ZENTAVO_FULL_VIEW_COMPARISON set.
bool FullComparison() { return std::getenv("ZENTAVO_FULL_VIEW_COMPARISON") != nullptr; }

// Runs behind the date-range script, which has to supply sys and date_range. Dates are packed as
// year * 65536 + month * 256 + day, so 15.06.2024 becomes 132646415 and plain integer comparison
// orders them. Amount and date rows know equal (1) and greater (5); the other operators all mean
// less. In every-row mode the first failing row ends the loop, in any-row mode the first passing
// one, and a view without rows passes. File 1 takes the entries that are not pending, file 2 the
// pending ones.
constexpr const char* kPythonSelection = R"(
tree, names, entries, views = {}, {}, [], []
with open(sys.argv[1]) as table:
    for line in table:
        f = line.rstrip('\n').split('\t')
        if f[0] == 'C':
            tree[int(f[1])] = int(f[2]); names[f[3]] = int(f[1])
        elif f[0] == 'E':
            entries.append(dict(id=int(f[1]), date=int(f[2]), pending=f[3] == '1', account=int(f[4]), kind=int(f[5]),
                                state=int(f[6]), amount=int(f[7]), purpose=f[8], name=f[9],
                                cats=set(int(c) for c in f[10].split(',') if c)))
        elif f[0] == 'V':
            rows = [tuple(r.split('\x1f')) for r in f[10:] if r]
            views.append(dict(account=int(f[1]), kind=int(f[2]), state=int(f[3]), range=int(f[4]), file=int(f[5]),
                              von=int(f[6]), bis=int(f[7]), anyrow=f[8] == '1', today=int(f[9]),
                              rows=[(int(a), int(b), c) for a, b, c in rows]))

subtrees = {}
def subtree(cid):
    if cid in subtrees: return subtrees[cid]
    out = {cid}
    changed = True
    while changed:
        changed = False
        for c, p in tree.items():
            if p in out and c not in out:
                out.add(c); changed = True
    subtrees[cid] = out
    return out

def text_column(text, op, value):
    text = text.lower()
    if op == 1: return text == value
    if value == '': return True
    if op == 2: return text.startswith(value)
    if op == 3: return value in text
    return value not in text

def parse_amount(value):
    neg = value.startswith('-')
    whole, cents = value.lstrip('-').split(',')
    v = int(whole.replace('.', '')) * 100 + int(cents)
    return -v if neg else v

def compare(op, have, wanted):
    if op == 1: return have == wanted
    if op == 5: return have > wanted
    return have < wanted

def row_passes(e, field, op, value):
    if field == 32766:
        value = value.lower()
        a, b = text_column(e['purpose'], op, value), text_column(e['name'], op, value)
        return (a and b) if op == 6 else (a or b)
    if field in (61, 139, 140):
        amount = e['amount']
        if field == 139 and amount < 0: return False
        if field == 140:
            if amount > 0: return False
            amount = -amount
        return compare(op, amount, parse_amount(value))
    if field == 15:
        d, m, y = map(int, value.split('.'))
        return compare(op, e['date'], y * 65536 + m * 256 + d)
    if field == 38:
        if op == 1:
            return (names[value] in e['cats']) if value else not e['cats']
        if not value: return True
        has = bool(subtree(names[value]) & e['cats'])
        return not has if op == 6 else has
    return True

def matches_rows(v, e):
    result = True
    for field, op, value in v['rows']:
        if not (result or v['anyrow']): break
        result = row_passes(e, field, op, value)
        if result and v['anyrow']: break
    return result

def accepts(v, e, lo, hi):
    if not (lo <= e['date'] <= hi): return False
    if e['pending'] != (v['file'] != 1): return False
    if v['account'] != -1 and e['account'] != v['account']: return False
    if v['kind'] and e['kind'] != v['kind']: return False
    if v['state'] and e['state'] != v['state']: return False
    return matches_rows(v, e)

out = []
for v in views:
    lo, hi = date_range(v['range'], v['today'], v['today'], v['von'], v['bis'])
    out.append(' '.join(str(e['id']) for e in entries if accepts(v, e, lo, hi)))
print('\n'.join(out))
)";

class SichtDifferential : public SichtDatabaseTest {};

TEST_F(SichtDifferential, TheAcceptedSetsAreThoseAPythonSelectionFinds) {
    if (!PythonHasModule("dateutil"))
        GTEST_SKIP() << "python3-dateutil is not installed";
    SetTodayForTesting([] { return kToday; });
    const int kEntries = FullComparison() ? 10000 : 1000;
    const int kViews = FullComparison() ? 500 : 60;
    // The fixed seed repeats the same draws on each run. An added or removed pick shifts
    // everything drawn after it.
    std::mt19937 random(20240615);
    // Gives 0 to n - 1; n must be above zero, since it is the divisor.
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<uint32_t>(n)); };

    std::ostringstream table;
    // A category tree of three levels.
    const char* categoryNames[] = {"Haushalt", "Lebensmittel", "Obst", "Auto", "Tanken", "Freizeit"};
    // Indexes into categoryNames, -1 for a root. A parent must stand before its children, because
    // its id is looked up in categories while the list is still growing: Obst (2) hangs under
    // Lebensmittel (1), and that under Haushalt (0).
    const int parents[] = {-1, 0, 1, -1, 3, -1};
    std::vector<int32_t> categories;
    for (int i = 0; i < 6; ++i) {
        categories.push_back(NewCategory(categoryNames[i], parents[i] < 0 ? 0 : categories[static_cast<size_t>(parents[i])]));
        table << "C\t" << categories.back() << '\t' << (parents[i] < 0 ? 0 : categories[static_cast<size_t>(parents[i])])
              << '\t' << categoryNames[i] << '\n';
    }
    const int32_t accounts[] = {0, NewOwnAccount("Giro"), NewOwnAccount("Sparen"), NewOwnAccount("Depot")};
    // Mixed case, and words that recur in the payees ("Rewe" and "REWE Markt"), make the text rows
    // depend on ignoring case and on looking at both purpose and name.
    const char* words[] = {"Miete", "STROM", "gehalt", "Amazon", "Rewe", "Tankstelle", "Zinsen", "Spende", "Abo"};
    const char* payees[] = {"Meier", "Stadtwerke", "Amazon EU", "REWE Markt", "Aral", "Finanzamt"};
    const int16_t kinds[] = {2, 3, 6, 7, 8, 9, 11};

    std::vector<TKontoeintrag*> entries;
    const DMYLong firstDay = MakeDMYLong(2023, 1, 1);
    for (int i = 0; i < kEntries; ++i) {
        EntryData data;
        data.id = 200000 + i;
        data.kind = kinds[pick(7)];
        data.state = static_cast<int16_t>(1 + pick(4));
        // Offsets 0 to 730 cover 2023 and 2024 completely: 365 + 366 = 731 days.
        data.date = AddToDate(pick(731), 0, 0, firstDay, false);
        data.pending = pick(2) == 1;
        data.account = accounts[pick(4)];
        // Starts at 1, so no entry has a zero amount and the sign below always tells money in from
        // money out.
        data.cents = 1 + pick(250000);
        // C++ leaves the order of these three picks open, so another compiler may build other
        // texts from the same seed. Both sides still agree, as the table receives the finished
        // string.
        data.purpose = std::string(words[pick(9)]) + " " + words[pick(9)] + " " + std::to_string(pick(100));
        data.name = payees[pick(6)];
        TKontoeintrag* entry = NewEntry(data);
        entries.push_back(entry);
        std::string splits;
        // Draws none to two splits. The same category can come twice, which the script's set folds
        // into one; no split leaves the last column empty, the case an "equals" row without a
        // category looks for.
        for (int s = pick(3); s > 0; --s) {
            const int32_t category = categories[static_cast<size_t>(pick(6))];
            AddSplit(data.id, category);
            splits += (splits.empty() ? "" : ",") + std::to_string(category);
        }
        // The entry is given a positive amount and its kind decides the direction, while the
        // script needs the signed value. 1250 cents of kind 8 go into the table as -1250, which a
        // row on field 140 compares as 1250.
        const int64_t sign = (data.kind == 2 || data.kind == 8 || data.kind == 9) ? -1 : 1;
        table << "E\t" << data.id << '\t' << data.date << '\t' << (data.pending ? 1 : 0) << '\t' << data.account << '\t'
              << data.kind << '\t' << data.state << '\t' << sign * static_cast<int64_t>(data.cents) << '\t'
              << data.purpose << '\t' << data.name << '\t' << splits << '\n';
    }

    // Writes a decimal comma, two digits of cents and no thousands dot: 5 gives "0,05" and 123456
    // gives "1234,56". About a third carry a minus sign.
    auto amountText = [&] {
        const int cents = pick(200000);
        char text[32];
        std::snprintf(text, sizeof text, "%s%d,%02d", pick(3) == 0 ? "-" : "", cents / 100, cents % 100);
        return std::string(text);
    };
    // An empty value is drawn on purpose: "equals" then wants an empty text, while the other
    // operators let the row pass. The three-letter beginnings give "starts with" and "contains"
    // something to find.
    auto textValue = [&] {
        switch (pick(4)) {
            case 0: return std::string();
            case 1: return std::string(words[pick(9)]).substr(0, 3);
            case 2: return std::string(payees[pick(6)]);
            default: return std::string(words[pick(9)]);
        }
    };
    std::vector<TSicht*> views;
    for (int v = 0; v < kViews; ++v) {
        TSicht* sicht = NewSicht();
        views.push_back(sicht);
        // -1 leaves the account open. The 0 in accounts is a real choice and takes only entries
        // whose account is 0.
        sicht->fKonto = pick(2) == 0 ? -1 : accounts[pick(4)];
        sicht->fArt = pick(3) == 0 ? kinds[pick(7)] : 0;
        sicht->fStatus = pick(3) == 0 ? 1 + pick(4) : 0;
        sicht->fDatumsbereich = pick(21);
        // Only range 12 gets dates of its own here. Its end is open or 0 to 199 days after the
        // start, so it never lies before it.
        if (sicht->fDatumsbereich == 12) {
            sicht->fVonDatum = AddToDate(pick(731), 0, 0, firstDay, false);
            sicht->fBisDatum = pick(4) == 0 ? kOpenEndDate : AddToDate(pick(200), 0, 0, sicht->fVonDatum, false);
        }
        sicht->fDatei = 1 + pick(2);
        sicht->fAnyRow = pick(2) == 1;
        sicht->fRowCount = static_cast<int16_t>(pick(4));
        for (int16_t n = 0; n < sicht->fRowCount; ++n) {
            SichtRow& row = sicht->fRows[static_cast<size_t>(n)];
            // Drawn without regard to the field, so amount and date rows also meet the text
            // operators, and both sides have to read those alike.
            row.op = static_cast<int16_t>(1 + pick(6));
            switch (pick(4)) {
                case 0: {
                    const int16_t fields[] = {61, 139, 140};
                    row.field = fields[pick(3)];
                    row.value = amountText();
                    break;
                }
                case 1: row.field = 15; row.value = DateToString(AddToDate(pick(731), 0, 0, firstDay, false)); break;
                case 2: row.field = 38; row.value = pick(4) == 0 ? std::string() : categoryNames[pick(6)]; break;
                default: row.field = kSichtPurposeOrNameField; row.value = textValue(); break;
            }
        }
        // The column order is the one the script reads by index, f[1] to f[9]; the rows follow
        // from f[10] on. A new column has to be added in both places.
        table << "V\t" << sicht->fKonto << '\t' << sicht->fArt << '\t' << sicht->fStatus << '\t'
              << sicht->fDatumsbereich << '\t' << sicht->fDatei << '\t' << sicht->fVonDatum << '\t'
              << sicht->fBisDatum << '\t' << (sicht->fAnyRow ? 1 : 0) << '\t' << kToday;
        for (int16_t n = 0; n < sicht->fRowCount; ++n) {
            const SichtRow& row = sicht->fRows[static_cast<size_t>(n)];
            // An empty value still leaves its separator, so the script always splits a row into
            // three parts.
            table << '\t' << row.field << '\x1f' << row.op << '\x1f' << row.value;
        }
        table << '\n';
    }
    const std::string tablePath = fDatabase->Path() + ".table.tsv";
    // The unnamed stream is destroyed at the end of this statement, which writes out and closes
    // the file before python3 opens it.
    std::ofstream(tablePath) << table.str();
    const std::string script = std::string(kPythonDateRange) + kPythonSelection;
    // The program arrives on standard input, hence the dash, and the table as its first argument.
    // The quoted end mark keeps the shell from expanding anything inside the script.
    std::istringstream selected(OutputOf("/usr/bin/python3 - '" + tablePath + "' <<'ZENTAVO_PY'\n" + script +
                                         "\nZENTAVO_PY\n"));
    std::remove(tablePath.c_str());

    int mismatches = 0;
    size_t acceptedAll = 0;
    for (int v = 0; v < kViews; ++v) {
        std::string expected;
        // A view that accepts nothing still has its empty line, so running out of lines means the
        // script stopped early.
        ASSERT_TRUE(std::getline(selected, expected)) << "python3 selected for fewer views";
        std::string ours;
        for (TKontoeintrag* entry : entries)
            if (views[static_cast<size_t>(v)]->Accepts(entry)) {
                ours += (ours.empty() ? "" : " ") + std::to_string(entry->GetID());
                ++acceptedAll;
            }
        // Each differing view is counted, but only the first three are printed.
        if (ours != expected && ++mismatches <= 3) {
            std::string summary;
            for (int16_t n = 0; n < views[static_cast<size_t>(v)]->fRowCount; ++n) {
                const SichtRow& row = views[static_cast<size_t>(v)]->fRows[static_cast<size_t>(n)];
                summary += " [" + std::to_string(row.field) + " " + std::to_string(row.op) + " '" + row.value + "']";
            }
            ADD_FAILURE() << "view " << v << summary << "\nhere:    " << ours.substr(0, 300) << "\npython3: "
                          << expected.substr(0, 300);
        }
    }
    EXPECT_EQ(mismatches, 0);
    // Guards against two sides that agree because they select next to nothing: the short run needs
    // more than 1000 acceptances among its 60,000 pairs.
    EXPECT_GT(acceptedAll, static_cast<size_t>(kEntries)) << "the views select something worth comparing";
}

} // namespace sichtdifferentialtest
