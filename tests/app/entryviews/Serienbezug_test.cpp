// A repeating entry renews the date references of its purpose from the
// bookings of its series, stored in the database and found by the engine's
// series search over the entry files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "../../model/entries/EntryTestSupport.h"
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
            b->fZusatzkennzeichen = recurringMark;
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

} // namespace
} // namespace serienbezug_test
