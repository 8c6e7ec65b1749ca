// A repeating entry renews the date references of its purpose from the
// bookings of its series, stored in the database and found by the engine's
// series search over the entry files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "../../model/entries/EntryTestSupport.h"
#include "../../toolkit/ToolkitViewTestSupport.h"
#include "UAbgleichZeitraum.h"
#include "UEintragDienste.h"
#include "UKontoabgleich.h"
#include "UKontoeintragArten.h"
#include "UZweckEditText.h"

namespace serienbezug_test {
namespace {

using namespace entrytest;

constexpr DMYLong D(int y, int m, int d) { return MakeDMYLong(y, m, d); }

// The rent of one month as the bank books it: the month paid for and the
// day of payment in the purpose.
std::string MietZweck(DMYLong date)
{
    char text[64];
    std::snprintf(text, sizeof text, "MIETE %02d/%04d ZAHLUNG %02d.%02d.%04d", (date >> 8) & 0xFF, date >> 16,
                  date & 0xFF, (date >> 8) & 0xFF, date >> 16);
    return text;
}

class SeriesReferences : public EntryDatabaseTest {
protected:
    void SetUp() override
    {
        // A view test of this program may have made the fixtures' file the
        // application's resource file; the database reads its schema from
        // the application's own.
        if (GetAppResFile() != 0)
            fSavedResources = UseApplicationResources();
        EntryDatabaseTest::SetUp();
        if (IsSkipped())
            return;
        InitUZweckEditText();
        InitUKontoabgleich();
        SetTodayForTesting([] { return D(2025, 2, 20); });
        fAccount = new TEigenkonto();
        fAccount->IEigenkonto(0, nullptr);
        fAccount->PrepareNew();
        fAccount->SetBezeichnung("Giro");
        fAccount->fBankKennung = "10000000";
        fAccount->fKontonummer = "1111";
        fAccount->Save(nullptr, 0);
    }
    void TearDown() override
    {
        ReleaseAbgleichHelper();
        for (TEntity* e : fHeld)
            ReleaseEntity(e);
        if (fAccount)
            ReleaseEntity(fAccount);
        SetZweckRenderer(nullptr);
        SetAbgleichHelfer(nullptr);
        EntryDatabaseTest::TearDown();
        if (fSavedResources != 0)
            RestoreApplicationResources(fSavedResources);
    }

    void Counterparty(TKontoeintrag* e)
    {
        e->SetEigenkontoEntity(fAccount);
        e->fBetragEUR = 650;
        e->fBetragDM = 1271.29; // 650 euro in marks, rounded
        e->SetFremdkontoName("HAUSVERWALTUNG MUELLER");
        e->SetFremdBankcode("37040044");
        e->SetFremdKontonummer("532013000");
    }

    // Fourteen monthly bookings, January 2024 to February 2025.
    void StoreBookings(bool recurringMark)
    {
        for (int i = 0; i < 14; ++i) {
            const DMYLong date = AddToDate(0, i, 0, D(2024, 1, 1), false);
            TKontoeintrag* b = NewKontoeintrag(kKontobuchEintragType, 0, kArtBelastung);
            b->PrepareNew();
            Counterparty(b);
            b->fBuchungsdatum = date;
            b->fKontobuchDatum = date;
            b->fGebuchtDatum = date;
            b->fValutaDatum = date;
            b->SetRecurringMark(recurringMark);
            b->fVerwendungszweck = MietZweck(date);
            b->Save(nullptr, 0);
            fHeld.push_back(b);
        }
    }

    // The standing order whose next execution is 1 March 2025, its text the
    // one of its last execution.
    TKontoeintrag* StoreOrder()
    {
        TKontoeintrag* order = NewKontoeintrag(kKontoeintragType, 0, kArtUeberweisung);
        order->PrepareNew();
        Counterparty(order);
        order->fAuftragsart = 6;
        order->fBuchungsdatum = D(2025, 3, 1);
        order->fAusfuehrungsdatum = D(2025, 3, 1);
        order->fWiederholung = true;
        order->fAnzahlAusfuehrungen = kUnbegrenztAusfuehrungen;
        order->fTurnusCode = 1;
        order->fVerwendungszweck = MietZweck(D(2025, 2, 1));
        order->Save(nullptr, 0);
        fHeld.push_back(order);
        return order;
    }

    TEigenkonto* fAccount = nullptr;
    std::vector<TEntity*> fHeld;
    int16_t fSavedResources = 0;
};

TEST_F(SeriesReferences, BothReferencesAreFoundAndWrittenForTheNextExecution)
{
    StoreBookings(false);
    TKontoeintrag* order = StoreOrder();
    order->AutoReconcile();
    const TPlatzhalterListe& runs = order->fVerwendungszweckPlatzhalter;
    ASSERT_EQ(runs.Anzahl, 2) << order->fVerwendungszweck;
    EXPECT_EQ(order->fVerwendungszweck, MietZweck(D(2025, 3, 1)));
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(runs.Eintraege[size_t(i)].Code, kDatumsbezugArt);
    // The day of payment as a whole date with no offsets: the text was
    // written for the expected date of the last execution, not for the
    // first day of its window (from which "02.2025" inside the date, one
    // month on and five days back, would fit as well).
    const auto full = std::find_if(runs.Eintraege.begin(), runs.Eintraege.begin() + 2,
                                   [](const TPlatzhalter& r) { return r.Position == 22; });
    ASSERT_NE(full, runs.Eintraege.begin() + 2);
    EXPECT_EQ(full->Laenge, 10);
    EXPECT_EQ(DayOffsetOf(full->Flags), 0);
    EXPECT_EQ(MonthOffsetOf(full->Flags), 0);
    const auto month = std::find_if(runs.Eintraege.begin(), runs.Eintraege.begin() + 2,
                                    [](const TPlatzhalter& r) { return r.Position == 6; });
    ASSERT_NE(month, runs.Eintraege.begin() + 2);
    EXPECT_EQ(month->Laenge, 7);

    // What was stored is what the entry holds, and it renders the next
    // executions too.
    TKontoeintrag* stored = ReadEntry(kKontoeintragType, order->GetID(), kArtUeberweisung);
    ASSERT_TRUE(stored);
    fHeld.push_back(stored);
    EXPECT_EQ(stored->fVerwendungszweck, MietZweck(D(2025, 3, 1)));
    EXPECT_EQ(stored->fVerwendungszweckPlatzhalter.Anzahl, 2);
    EXPECT_EQ(stored->GetVerwendungszweckFuerDatum(D(2025, 7, 1)), MietZweck(D(2025, 7, 1)));
    EXPECT_EQ(GetAbgleichHelper()->GetAccount(), fAccount->GetID());
}

TEST_F(SeriesReferences, BookingsWithTheRecurringMarkAreLeftAlone)
{
    StoreBookings(true);
    TKontoeintrag* order = StoreOrder();
    order->AutoReconcile();
    EXPECT_EQ(order->fVerwendungszweckPlatzhalter.Anzahl, 0);
    EXPECT_EQ(order->fVerwendungszweck, MietZweck(D(2025, 2, 1)));
}

TEST_F(SeriesReferences, WithoutBookingsNothingChanges)
{
    TKontoeintrag* order = StoreOrder();
    order->AutoReconcile();
    EXPECT_EQ(order->fVerwendungszweckPlatzhalter.Anzahl, 0);
    EXPECT_EQ(order->fVerwendungszweck, MietZweck(D(2025, 2, 1)));
}

// The lists of the whole year come from the entry files with the bounds
// the search sets: the account's entries from the day after the run date
// (stored entries) or from two weeks before it (account book) to a year
// and two weeks after it.
TEST_F(SeriesReferences, TheYearsListsHoldTheAccountsEntriesAroundTheRunDate)
{
    const DMYLong run = D(2025, 2, 20);
    struct Stored {
        uint32_t type;
        DMYLong date;
        bool ownAccount;
        int16_t mode; // the mode whose list holds it; 0: none
    } const stored[] = {
        {kKontoeintragType, run, true, 0},
        {kKontoeintragType, D(2025, 2, 21), true, 3},
        {kKontoeintragType, D(2026, 3, 6), true, 3},
        {kKontoeintragType, D(2026, 3, 7), true, 0},
        {kKontoeintragType, D(2025, 6, 1), false, 0},
        {kKontobuchEintragType, D(2025, 2, 6), true, 4},
        {kKontobuchEintragType, D(2025, 2, 5), true, 0},
        {kKontobuchEintragType, D(2026, 3, 6), true, 4},
        {kKontobuchEintragType, D(2026, 3, 7), true, 0},
    };
    TEigenkonto* other = new TEigenkonto();
    other->IEigenkonto(0, nullptr);
    other->PrepareNew();
    other->SetBezeichnung("Spar");
    other->Save(nullptr, 0);
    fHeld.push_back(other);
    std::vector<int32_t> ids;
    for (const Stored& s : stored) {
        TKontoeintrag* e = NewKontoeintrag(s.type, 0, kArtUeberweisung);
        e->PrepareNew();
        Counterparty(e);
        if (!s.ownAccount)
            e->SetEigenkontoEntity(other);
        e->fBuchungsdatum = s.date;
        e->fAusfuehrungsdatum = s.date;
        if (s.type == kKontobuchEintragType)
            e->fKontobuchDatum = s.date;
        e->fVerwendungszweck = "MIETE";
        e->Save(nullptr, 0);
        fHeld.push_back(e);
        ids.push_back(e->GetID());
    }
    TKontoeintrag* probe = NewKontoeintrag(kKontoeintragType, 0, kArtUeberweisung);
    probe->PrepareNew();
    Counterparty(probe);
    probe->fVerwendungszweck = "MIETE";
    fHeld.push_back(probe);
    const auto entry = AbgleichEintragOf(probe);

    TAbgleichHelper* helper = GetAbgleichHelper();
    helper->SetAccount(fAccount->GetID());
    helper->SetRunDate(run);
    for (const int16_t mode : {3, 4}) {
        // Every search takes the first fit and the list's entries go by
        // key order; a window of one day at a time finds each held one.
        for (size_t i = 0; i < std::size(stored); ++i) {
            if (stored[i].type != (mode == 3 ? kKontoeintragType : kKontobuchEintragType))
                continue;
            int32_t examined = 0;
            const auto found = helper->FindPeriodEntry(*entry, mode, examined, stored[i].date, stored[i].date,
                                                       stored[i].date, 3);
            EXPECT_EQ(found != nullptr, stored[i].mode == mode) << "mode " << mode << " entry " << i;
            if (found)
                EXPECT_EQ(found->GetID(), ids[i]) << "mode " << mode << " entry " << i;
        }
    }
}

} // namespace
} // namespace serienbezug_test
