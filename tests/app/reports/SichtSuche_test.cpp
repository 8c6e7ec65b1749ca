// The saved-view editor's search against brute force: entries of three own
// accounts and none, some inside collectives, in both entry files, each on
// a day of its own; for every combination of account, kind, state, date
// range and entry file, with sorts on the kind, state, order type, account
// and date columns in both directions and rows on the column that tells
// entries outside a collective, the listed entries and their order must be
// those of every stored entry the saved view accepts, sorted by the sort.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "SichtTestSupport.h"
#include "USichtView.h"

namespace sichtsuchetest {

using namespace sichttest;

constexpr DMYLong kToday = MakeDMYLong(2024, 6, 15);

// The whole comparison over 20,000 entries runs with
// ZENTAVO_FULL_VIEW_COMPARISON set; the suite stores 250.
int EntryCount() { return std::getenv("ZENTAVO_FULL_VIEW_COMPARISON") ? 20000 : 250; }

DMYLong NextDay(DMYLong date) {
    int y = date / 65536, m = (date / 256) % 256, d = date % 256;
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    const int last = m == 2 && leap ? 29 : days[m - 1];
    if (++d > last) {
        d = 1;
        if (++m > 12) {
            m = 1;
            ++y;
        }
    }
    return MakeDMYLong(y, m, d);
}

struct Stored {
    int32_t id;
    bool pending;
    TKontoeintrag* entry;
};

class SichtSucheTest : public SichtDatabaseTest {
public:
    void SetUp() override {
        SichtDatabaseTest::SetUp();
        if (IsSkipped())
            return;
        SetTodayForTesting([] { return kToday; });
        fAccounts = {NewOwnAccount("Alpha"), NewOwnAccount("Beta"), NewOwnAccount("Gamma")};
        const int16_t kinds[] = {2, 3, 6, 7};
        DMYLong date = MakeDMYLong(2000, 1, 1);
        // Spread over the years around today, one day each: every sort ends
        // on the date, so the expected order is a total one.
        const int count = EntryCount();
        const int step = std::max(1, 20000 / count);
        // One store scope for all: the entries are written as one change.
        TEntityStoreScope scope;
        for (int i = 0; i < count; ++i) {
            for (int s = 0; s < step; ++s)
                date = NextDay(date);
            const bool pending = i % 3 == 2;
            TKontoeintrag* entry =
                NewKontoeintrag(pending ? kKontobuchEintragType : kKontoeintragType, 0, kinds[(i * 7) % 4]);
            entry->PrepareNew();
            entry->fStatus = static_cast<int16_t>(1 + (i * 5) % 3);
            entry->fBuchungsdatum = date;
            entry->fKontobuchDatum = pending ? date : 0;
            entry->fEigenkontoID = i % 4 == 3 ? 0 : fAccounts[static_cast<size_t>(i % 3)];
            entry->fSammlerID = i % 5 == 1 ? 900000 + i % 7 : 0;
            entry->fAuftragsart = static_cast<int16_t>(i % 4);
            entry->SetVerwendungszweck(i % 2 ? "Miete" : "Strom");
            entry->Save(nullptr, 0);
            fStored.push_back({entry->GetID(), pending, entry});
        }
        scope.Commit();
    }
    void TearDown() override {
        for (Stored& s : fStored)
            ReleaseEntity(s.entry);
        fStored.clear();
        SetTodayForTesting(nullptr);
        SichtDatabaseTest::TearDown();
    }

    std::vector<int32_t> fAccounts;
    std::vector<Stored> fStored;
};

struct SortCase {
    int16_t column;
    bool ascending;
};

// The value of a sort column for the expected order, from the entry's own
// fields (column 4 by the own account's name).
std::tuple<int64_t, std::string> SortKey(TKontoeintrag* entry, int16_t column) {
    switch (column) {
    case 1: return {entry->fEintragsart, {}};
    case 2: return {entry->fStatus, {}};
    case 3: return {entry->fAuftragsart, {}};
    case 4: {
        std::string text;
        entry->GetColumnText(4, 0, text);
        return {0, text};
    }
    default: return {entry->fBuchungsdatum, {}};
    }
}

std::vector<int32_t> Expected(TSicht* view, const std::vector<Stored>& stored, const SortCase& sort) {
    std::vector<TKontoeintrag*> accepted;
    for (const Stored& s : stored)
        if (view->Accepts(s.entry))
            accepted.push_back(s.entry);
    std::stable_sort(accepted.begin(), accepted.end(), [&](TKontoeintrag* a, TKontoeintrag* b) {
        auto ka = SortKey(a, sort.column), kb = SortKey(b, sort.column);
        if (ka != kb)
            return sort.ascending ? ka < kb : kb < ka;
        // The second sort column is the date in the same direction.
        return sort.ascending ? a->fBuchungsdatum < b->fBuchungsdatum : b->fBuchungsdatum < a->fBuchungsdatum;
    });
    std::vector<int32_t> ids;
    for (TKontoeintrag* entry : accepted)
        ids.push_back(entry->GetID());
    return ids;
}

TEST_F(SichtSucheTest, EveryCombinationListsWhatTheViewAcceptsInTheWantedOrder) {
    const SortCase sorts[] = {{15, true}, {15, false}, {1, true}, {1, false}, {2, true},
                              {2, false}, {4, true},   {4, false}, {3, true}, {3, false}};
    // Rows on column 144 in every form: what the collective-free range holds
    // ("Ja" for entries outside a collective), the other value, the other
    // operators, beside a second row, and none.
    const std::vector<std::vector<SichtRow>> rowSets = {
        {},
        {{144, 1, "ja"}},
        {{144, 1, "Nein"}},
        {{144, 6, "ja"}},
        {{144, 3, ""}},
        {{144, 1, "ja"}, {12, 3, "miete"}},
    };
    const int32_t ranges[] = {0, 9};
    auto* editor = new TSichtEditorView();
    editor->InitSichtEditorView(nullptr, nullptr, VPoint{0, 0}, VPoint{400, 600});
    int combination = 0;
    std::map<int16_t, int> keysUsed;
    for (int32_t account : {int32_t(-1), fAccounts[1], int32_t(0)})
        for (int32_t kind : {0, 6})
            for (int32_t state : {0, 2})
                for (int32_t range : ranges)
                    for (int32_t file : {1, 2})
                        {
                            // Every third combination takes any-row mode.
                            const int anyRow = combination % 3 == 1 ? 1 : 0;
                            // For one account alone every sort meets every
                            // row set; otherwise they take turns.
                            std::vector<std::pair<size_t, size_t>> pairs;
                            if (account == fAccounts[1] && kind == 0 && state == 0 && range == 0 && file == 1) {
                                for (size_t si = 0; si < std::size(sorts); ++si)
                                    for (size_t ri = 0; ri < rowSets.size(); ++ri)
                                        pairs.emplace_back(si, ri);
                            } else {
                                pairs.emplace_back(combination % std::size(sorts),
                                                   (combination / 2) % rowSets.size());
                            }
                            ++combination;
                            for (const auto& [si, ri] : pairs) {
                                const SortCase& sort = sorts[si];
                                const auto& rows = rowSets[ri];
                                TSicht* view = NewSicht();
                                view->fKonto = account;
                                view->fArt = kind;
                                view->fStatus = state;
                                view->fDatumsbereich = range;
                                view->fDatei = file;
                                view->fAnyRow = anyRow != 0;
                                view->fRowCount = static_cast<int16_t>(rows.size());
                                for (size_t r = 0; r < rows.size(); ++r)
                                    view->fRows[r] = rows[r];
                                editor->SetCriteria(account, kind, anyRow != 0, 0, 0, file, state, range);
                                editor->RemoveAllRows();
                                for (const SichtRow& row : rows)
                                    editor->AddRow(row);
                                editor->SetSortColumn(sort.column, sort.ascending);
                                editor->RunSearch();
                                ++keysUsed[editor->LastRange().key.indexOffset];
                                SCOPED_TRACE(testing::Message()
                                             << "account " << account << " kind " << kind << " state " << state
                                             << " range " << range << " file " << file << " any row " << anyRow
                                             << " sort " << sort.column << (sort.ascending ? " up" : " down")
                                             << " rows " << rows.size()
                                             << (rows.empty() ? "" : " first " + rows[0].value) << " key "
                                             << editor->LastRange().key.indexOffset);
                                ASSERT_EQ(editor->ResultIDs(), Expected(view, fStored, sort));
                            }
                        }
    // The keys of every kind of criteria were tried.
    for (int16_t key : {3, 4, 5, 6, 7, 8, 9, 10, 12, 13})
        EXPECT_GT(keysUsed[key], 0) << "key " << key;
    editor->Free();
}

// An account and a date range read only that key's range: the filtering
// scan is asked about the entries of that account and those days alone.
// The editor as the filtering scan asks it, counting the entries offered.
class CountingEditor : public TSichtEditorView {
public:
    bool AcceptEntry(TKontoeintrag* entry) override {
        ++offered;
        return TSichtEditorView::AcceptEntry(entry);
    }
    int offered = 0;
};

TEST_F(SichtSucheTest, AnAccountAndDateSearchReadsOnlyItsKeyRange) {
    auto* editor = new CountingEditor();
    editor->InitSichtEditorView(nullptr, nullptr, VPoint{0, 0}, VPoint{400, 600});
    editor->SetCriteria(fAccounts[0], 0, false, MakeDMYLong(2019, 12, 31), MakeDMYLong(2015, 1, 1), 1, 0, 12);
    editor->AddRow({12, 3, "miete"});
    editor->RunSearch();
    EXPECT_EQ(editor->LastRange().key.indexOffset, 6);
    EXPECT_EQ(editor->LastRange().key.prefixLength, 8);
    int inRange = 0;
    for (const Stored& s : fStored)
        if (!s.pending && s.entry->fEigenkontoID == fAccounts[0] && s.entry->fBuchungsdatum >= MakeDMYLong(2015, 1, 1) &&
            s.entry->fBuchungsdatum <= MakeDMYLong(2019, 12, 31))
            ++inRange;
    EXPECT_EQ(editor->offered, inRange);
    EXPECT_LT(editor->offered, static_cast<int>(fStored.size()) / 4);
    EXPECT_FALSE(editor->ResultIDs().empty());
    editor->Free();
}

// A key press during a long filtering scan stops it with what was read so
// far; the search is needed again and the next idle step runs it whole.
uint32_t gTicks = 0;
bool gKeyWaiting = false;

TEST_F(SichtSucheTest, AKeyPressStopsTheScanAndTheSearchRunsAgain) {
    auto* editor = new TSichtEditorView();
    editor->InitSichtEditorView(nullptr, nullptr, VPoint{0, 0}, VPoint{400, 600});
    editor->AddRow({12, 3, "m"});
    editor->RunSearch();
    const std::vector<int32_t> whole = editor->ResultIDs();
    ASSERT_GT(whole.size(), 20u);
    auto* list = dynamic_cast<TSubRangeIDKontoeintragKartei*>(editor->GetResultList());
    ASSERT_NE(list, nullptr);
    gTicks = 0;
    gKeyWaiting = true;
    list->fClock = [] { return gTicks += 5; };
    list->fKeyPending = [] { return gKeyWaiting; };
    editor->ScheduleSearch();
    editor->DoIdle();
    EXPECT_TRUE(editor->fScanStopped);
    EXPECT_TRUE(editor->fSearchNeeded);
    EXPECT_LT(editor->ResultIDs().size(), whole.size());
    gKeyWaiting = false;
    editor->DoIdle();
    EXPECT_FALSE(editor->fScanStopped);
    EXPECT_FALSE(editor->fSearchNeeded);
    EXPECT_EQ(editor->ResultIDs(), whole);
    editor->Free();
}

// The key choice of the edge cases, as rows of criteria and sorts.
TEST(SichtKeyChoice, EdgeCases) {
    struct Case {
        const char* what;
        int32_t account;
        std::vector<SichtRow> rows;
        bool anyRow;
        int16_t sortColumn;
        bool ascending;
        int16_t key;
        int16_t prefix;
        bool orderFits;
    };
    const Case cases[] = {
        {"nothing, by date: key 10 in order", -1, {}, false, 15, true, 10, 4, true},
        {"account 7 by date descending: key 6, not in order", 7, {}, false, 15, false, 6, 8, false},
        {"account 7 by date: key 6 in order", 7, {}, false, 15, true, 6, 8, true},
        {"a lone 144 row asking for the range", 7, {{144, 1, "Ja"}}, false, 15, true, 12, 12, true},
        {"the same, descending", 7, {{144, 1, "ja"}}, false, 15, false, 13, 12, true},
        {"a 144 row asking for the other value", 7, {{144, 1, "Nein"}}, false, 15, true, 6, 8, true},
        {"a 144 row with another operator", 7, {{144, 6, "ja"}}, false, 15, true, 6, 8, true},
        {"a 144 row beside another in any-row mode", 7, {{144, 1, "ja"}, {12, 3, "x"}}, true, 15, true, 6, 8, true},
        {"sorted by column 3: the criteria key", 7, {}, false, 3, true, 6, 8, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto* editor = new TSichtEditorView();
        editor->InitSichtEditorView(nullptr, nullptr, VPoint{0, 0}, VPoint{400, 600});
        editor->fKonto = c.account;
        editor->fAnyRow = c.anyRow;
        for (const SichtRow& row : c.rows)
            editor->AddRow(row);
        editor->SetSortColumn(c.sortColumn, c.ascending);
        SichtKeyRange range;
        editor->BuildKeyRange(range);
        EXPECT_EQ(range.key.indexOffset, c.key);
        EXPECT_EQ(range.key.prefixLength, c.prefix);
        EXPECT_EQ(range.orderFits, c.orderFits);
        editor->Free();
    }
}

} // namespace sichtsuchetest
