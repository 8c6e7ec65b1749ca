// The passes after a login: a repeating booking stored before it fell due
// gets its due executions up to today, once however often the pass runs;
// a scheduled collective whose day has come stays a collective (its flag
// cleared) when it goes on paper or the account keeps collectives of its
// kind and size, and is otherwise dissolved: its members leave it and the
// collective entry is deleted.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "EintragsBefehlTest.h"
#include "UAbgleichZeitraum.h"
#include "UEintragsDurchlaeufe.h"
#include "UKontoeintrag.h"
#include "UKontoeintragServices.h"

namespace eintragsdurchlaeufetest {

using namespace eintragsbefehltest;

constexpr DMYLong D(int y, int m, int d) { return MakeDMYLong(y, m, d); }

class Durchlaeufe : public EintragsBefehlFixture {
public:
    // A stored pending entry of the account, shaped before it is stored;
    // the test keeps one use.
    // The amount as the entry keeps it, without the kind's sign.
    TKontoeintrag* Stored(int32_t id, int16_t kind, int64_t cents, DMYLong date,
                          const std::function<void(TKontoeintrag&)>& shape) {
        TKontoeintrag* entry = NewKontoeintrag(kKontobuchEintragType, id, kind);
        entry->PrepareNew();
        entry->SetID(id);
        entry->SetEigenkontoID(fAccount->GetID());
        entry->SetBetragInWaehrung(kWaehrungEUR, static_cast<double>(cents));
        entry->fErfassungsdatum = entry->fBuchungsdatum = entry->fKontobuchDatum = entry->fAusfuehrungsdatum = date;
        shape(*entry);
        entry->Save(nullptr, 0);
        fHeld.push_back(entry);
        return entry;
    }

    struct Row {
        DMYLong date;
        bool repeating;
        int32_t collector;
        bool operator==(const Row&) const = default;
    };
    std::vector<Row> Book() {
        std::vector<Row> rows;
        std::vector<TKontoeintrag*> stored = downloadtest::StoredEntries(fAccount->GetID());
        for (TKontoeintrag* e : stored)
            rows.push_back({e->fBuchungsdatum, e->fWiederholung, e->fSammlerID});
        downloadtest::ReleaseEntries(stored);
        std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.date < b.date; });
        return rows;
    }
    static void Pass() {
        try {
            RecalcBalances(nullptr);
        } catch (...) {
            const TMAException failure = CaughtFailure(std::current_exception());
            ADD_FAILURE() << "the pass failed with " << failure.error << "/" << failure.message;
        }
    }
};

void PrintTo(const Durchlaeufe::Row& r, std::ostream* os) {
    *os << "{" << std::hex << r.date << std::dec << (r.repeating ? " repeating" : "") << " in " << r.collector
        << "}";
}

TEST_F(Durchlaeufe, ARepeatingBookingGetsItsDueExecutionsOnce) {
    // Stored the day before its first date, so that storing it made none.
    SetTodayForTesting([] { return D(2024, 3, 1); });
    Stored(9801, 8, -75000, D(2024, 3, 2), [](TKontoeintrag& e) {
        e.fWiederholung = true;
        e.fAnzahlAusfuehrungen = kUnbegrenztAusfuehrungen;
        e.fTurnusCode = 2;
    });
    SetTodayForTesting([] { return kHeute; }); // 3 April 2024
    ASSERT_EQ(Book(), (std::vector<Row>{{D(2024, 3, 2), true, 0}}));

    Pass();
    const std::vector<Row> due{{D(2024, 3, 2), false, 0}, {D(2024, 4, 2), false, 0}, {D(2024, 5, 2), true, 0}};
    EXPECT_EQ(Book(), due) << "March and April made, the series goes on from May";
    Pass();
    EXPECT_EQ(Book(), due) << "a second login makes nothing again";
}

TEST_F(Durchlaeufe, AScheduledCollectiveIsKeptOrDissolvedOnItsDay) {
    struct Case {
        const char* name;
        int16_t status;
        int16_t memberKind;
        int16_t memberOrderType;
        int16_t threshold; // the account's least number of members; 0 none
        DMYLong day;
        bool kept;
        bool checked; // its day has come
    };
    const Case cases[] = {
        {"paper order: kept", 1, 2, 1, 3, kHeute, true, true},
        {"online, national, below the threshold: dissolved", 4, 2, 1, 3, kHeute, false, true},
        {"online, national, at the threshold: kept", 4, 2, 1, 2, kHeute, true, true},
        {"online, national, no threshold: dissolved", 4, 2, 1, 0, kHeute, false, true},
        {"online, SEPA, no threshold: kept", 4, 9, 34, 0, kHeute, true, true},
        {"online, SEPA, below the threshold: dissolved", 4, 9, 34, 3, kHeute, false, true},
        {"payment file, national: kept", 2, 2, 1, 3, kHeute, true, true},
        {"payment file, SEPA, below the threshold: dissolved", 2, 9, 34, 3, kHeute, false, true},
        {"due tomorrow: left alone", 4, 2, 1, 3, D(2024, 4, 4), true, false},
    };
    int32_t id = 9900;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fAccount->fAnzahlschwelle = c.threshold;
        fAccount->Save(nullptr, 0);
        const int32_t collectorID = ++id;
        TKontoeintrag* collective = Stored(collectorID, 16, -30000, c.day, [&c](TKontoeintrag& e) {
            e.fTerminSammelKennung = true;
            e.fStatus = c.status;
        });
        for (int member = 0; member < 2; ++member)
            Stored(++id, c.memberKind, -15000, c.day, [&c, collectorID](TKontoeintrag& e) {
                e.fSammlerID = collectorID;
                e.fStatus = c.status;
                e.fAuftragsart = c.memberOrderType;
            });

        Pass();
        EXPECT_EQ(StoredIDs().count(collectorID), c.kept ? 1u : 0u) << "the collective entry in the store";
        if (c.kept)
            EXPECT_EQ(collective->fTerminSammelKennung, !c.checked) << "the flag goes once its day has come";
        int32_t stillMembers = 0;
        for (int32_t member = collectorID + 1; member <= id; ++member)
            if (TKontoeintrag* m = GetKontoeintragByID(kKontobuchEintragType, member)) {
                stillMembers += m->fSammlerID == collectorID ? 1 : 0;
                ReleaseEntity(m);
            } else {
                ADD_FAILURE() << "member " << member << " is gone";
            }
        EXPECT_EQ(stillMembers, c.kept ? 2 : 0);
    }
}

// "Show the counterpart" of a list: the reconciliation pairs a booking with
// the open entry it pays and the other way round; an entry that nothing in
// the list pays has none.
TEST_F(Durchlaeufe, TheCounterpartOfABookingIsTheOpenEntryItPays) {
    const auto named = [](std::string_view name, std::string_view purpose) {
        return [name, purpose](TKontoeintrag& e) {
            e.SetFremdkontoName(name);
            e.SetVerwendungszweck(purpose);
        };
    };
    TKontoeintrag* rent = Stored(9701, 2, 75000, kHeute, named("Hausverwaltung Muster", "Miete April"));
    TKontoeintrag* power = Stored(9702, 2, 4300, kHeute, named("Stadtwerke", "Abschlag Strom"));
    fDownloads->AddEntry(rent);
    fDownloads->AddEntry(power);
    TKontoeintrag* booking = Download(9703, 8, -75000);
    booking->SetEigenkontoID(fAccount->GetID());
    named("HAUSVERWALTUNG MUSTER", "MIETE APRIL")(*booking);
    TKontoeintrag* stray = Download(9704, 8, -123456);
    stray->SetEigenkontoID(fAccount->GetID());
    named("Irgendwer", "Unbekannt")(*stray);

    TKontoeintrag* found = FindCounterpartInList(fDownloads, booking);
    EXPECT_EQ(found, rent);
    if (found)
        ReleaseEntity(found);
    found = FindCounterpartInList(fDownloads, rent);
    EXPECT_EQ(found, booking) << "and back";
    if (found)
        ReleaseEntity(found);
    found = FindCounterpartInList(fDownloads, stray);
    EXPECT_EQ(found, nullptr);
    if (found)
        ReleaseEntity(found);
}

} // namespace eintragsdurchlaeufetest
