// The due run of the program's database: each repeating order and
// account-book entry whose day came since it was stored gets its execution
// stored on that day and a continuing entry a period later; an entry also
// marked for the scheduled collective check, and one whose day has not
// come, are left as they are. A highlighted entry is no exception: the
// highlighting shares the flag word the run selects by.
#include <gtest/gtest.h>

#include "ShellTestDatabase.h"
#include "UEintragsDurchlaeufe.h"
#include "UKontoeintrag.h"
#include "UKontoeintragArten.h"
#include "UKontoeintragServices.h"
#include "UNumbers.h"
#include "UZentavoNeighbours.h"

namespace faellige_ausfuehrungen_test {

constexpr DMYLong kStored = MakeDMYLong(2026, 3, 14);
constexpr DMYLong kDue = MakeDMYLong(2026, 3, 15);
constexpr DMYLong kToday = MakeDMYLong(2026, 3, 16);
constexpr DMYLong kLater = MakeDMYLong(2026, 3, 17);
constexpr DMYLong kNextMonth = MakeDMYLong(2026, 4, 15);
// Monthly on the 15th.
constexpr int16_t kMonthly = 15;

class DueExecutions : public shelltest::ShellTest {
protected:
    void SetUp() override
    {
        shelltest::ShellTest::SetUp();
        static const bool entriesStarted = [] {
            InitUKontoeintrag();
            return true;
        }();
        (void)entriesStarted;
        SetTodayForTesting([] { return kStored; });
    }
    void TearDown() override
    {
        SetTodayForTesting({});
        shelltest::ShellTest::TearDown();
    }

    struct Stored {
        uint32_t type;
        int32_t id;
    };
    static Stored Store(uint32_t type, int16_t kind, DMYLong date, bool highlighted, bool collectiveCheck)
    {
        TKontoeintrag* entry = NewKontoeintrag(type, 0, kind);
        entry->PrepareNew();
        entry->fBetragEUR = 12345;
        entry->fBuchungsdatum = date;
        entry->fWiederholung = true;
        entry->fAnzahlAusfuehrungen = 30;
        entry->fTurnusCode = kMonthly;
        entry->fHervorgehoben = highlighted;
        entry->fTerminSammelKennung = collectiveCheck;
        entry->Insert(0);
        const Stored stored{type, entry->GetID()};
        ReleaseEntity(entry);
        return stored;
    }
};

TEST_F(DueExecutions, EachRepeatingEntryDueSinceItWasStoredGetsItsExecution)
{
    struct Case {
        const char* name;
        uint32_t type;
        int16_t kind;
        DMYLong date;
        bool highlighted, collectiveCheck;
        bool executed;
    };
    const Case cases[] = {
        {"an order kept outside the books", kKontoeintragType, kArtUeberweisung, kDue, false, false, true},
        {"an account-book entry", kKontobuchEintragType, kArtGutschrift, kDue, false, false, true},
        {"a highlighted account-book entry", kKontobuchEintragType, kArtGutschrift, kDue, true, false, true},
        {"a highlighted order", kKontoeintragType, kArtUeberweisung, kDue, true, false, true},
        {"an entry marked for the collective check too", kKontobuchEintragType, kArtGutschrift, kDue, false, true,
         false},
        {"an entry whose day has not come", kKontobuchEintragType, kArtGutschrift, kLater, false, false, false},
    };
    Create();
    std::vector<Stored> stored;
    for (const Case& c : cases)
        stored.push_back(Store(c.type, c.kind, c.date, c.highlighted, c.collectiveCheck));
    for (const Stored& s : stored) {
        TKontoeintrag* entry = GetKontoeintragByID(s.type, s.id);
        ASSERT_NE(entry, nullptr);
        EXPECT_TRUE(entry->fWiederholung) << "no execution before its day";
        ReleaseEntity(entry);
    }

    SetTodayForTesting([] { return kToday; });
    RecalcBalances(nullptr);
    for (size_t i = 0; i < stored.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        TKontoeintrag* entry = GetKontoeintragByID(stored[i].type, stored[i].id);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->fBuchungsdatum, c.date);
        EXPECT_EQ(entry->fWiederholung, !c.executed);
        const int32_t next = entry->fLetzteAusfuehrungID;
        ReleaseEntity(entry);
        if (!c.executed)
            continue;
        TKontoeintrag* continuing = GetKontoeintragByID(stored[i].type, next);
        ASSERT_NE(continuing, nullptr) << "no continuing entry";
        EXPECT_TRUE(continuing->fWiederholung);
        EXPECT_EQ(continuing->fBuchungsdatum, kNextMonth);
        EXPECT_EQ(continuing->fHervorgehoben, c.highlighted);
        ReleaseEntity(continuing);
    }

    // A second run the same day finds nothing due.
    RecalcBalances(nullptr);
    for (size_t i = 0; i < stored.size(); ++i) {
        TKontoeintrag* entry = GetKontoeintragByID(stored[i].type, stored[i].id);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->fWiederholung, !cases[i].executed) << cases[i].name;
        ReleaseEntity(entry);
    }
}

} // namespace faellige_ausfuehrungen_test
