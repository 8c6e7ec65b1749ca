// The collective entry the program's services book when the bank has
// accepted a collective order as a whole, stored and read back: its
// booking date lies the account's booking days for the first entry's kind
// after the run's date (a weekend moved over), it keeps the first entry's
// note (the bank's order id), and a dated collective takes the first
// entry's execution dates and is marked as dated.
#include <gtest/gtest.h>

#include <string>

#include "../../model/entries/EntryTestSupport.h"
#include "UAusfuehrungCommand.h"
#include "UKontoeintrag.h"
#include "UNumbers.h"

namespace bridge_sammelbuchung_test {

using entrytest::EntryAccountTest;

// Thursday; two booking days end on Saturday, moved to Monday the 19th.
constexpr DMYLong kRun = MakeDMYLong(2026, 1, 15);
constexpr DMYLong kMonday = MakeDMYLong(2026, 1, 19);
constexpr DMYLong kFirstRun = MakeDMYLong(2026, 2, 3);
constexpr DMYLong kLastRun = MakeDMYLong(2026, 2, 4);

struct Case {
    const char* name;
    int16_t kind;
    int16_t orderType;
    bool dated;
    DMYLong booking; // column 15
};

const Case kCases[] = {
    {"domestic collective transfer", 2, 3, false, kMonday},
    {"dated domestic collective transfer", 2, 5, true, kFirstRun},
    {"SEPA collective transfer", 9, 35, false, kRun},
    {"dated SEPA collective transfer", 9, 39, true, kFirstRun},
    {"dated SEPA collective business debit", 11, 41, true, kFirstRun},
    {"dated SEPA collective COR1 debit", 11, 43, true, kFirstRun},
};

using SammelBuchung = EntryAccountTest;

TEST_F(SammelBuchung, TheBookedCollectiveTakesTheAccountsDaysTheNoteAndTheDatedOrdersDates)
{
    fAccount->fTageB = {2, 2, 2, 2, 2};
    const AusfuehrungsBefehlDienste standard = StandardAusfuehrungsBefehlDienste();
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        auto* first = new TKontoeintrag();
        first->InitKontoeintrag(kKontobuchEintragType, 0, c.kind, nullptr);
        first->SetEigenkontoEntity(fAccount);
        first->fAuftragsart = c.orderType;
        first->fStatus = 4;
        first->fZusatztext = std::string("Auftrag 4711 ") + c.name;
        first->fAusfuehrungsdatum = kFirstRun;
        first->fLetzteAusfuehrung = kLastRun;

        TKontoeintrag* booked = standard.newSammelEintrag(first, "Sammler 2 Posten", kWaehrungEUR, "ok",
                                                          "am 15.01.2026", kRun);
        ASSERT_NE(booked, nullptr);
        const int32_t id = booked->GetID();
        ASSERT_NE(id, 0);
        ReleaseEntity(booked);
        TKontoeintrag* stored = ReadEntry(kKontobuchEintragType, id, 16);
        ASSERT_NE(stored, nullptr);
        EXPECT_EQ(stored->GetKind(), 16);
        EXPECT_EQ(stored->fAuftragsart, c.orderType);
        EXPECT_EQ(stored->fErfassungsdatum, kRun);
        EXPECT_EQ(stored->fKontobuchDatum, kRun);
        EXPECT_EQ(stored->fBuchungsdatum, c.booking);
        EXPECT_EQ(stored->fAusfuehrungsdatum, c.dated ? kFirstRun : kRun);
        EXPECT_EQ(stored->fLetzteAusfuehrung, c.dated ? kLastRun : kRun);
        EXPECT_EQ(stored->fTerminSammelKennung, c.dated);
        EXPECT_EQ(stored->fZusatztext, first->fZusatztext);
        EXPECT_EQ(stored->GetVerwendungszweck(0), "Sammler 2 Posten");
        ReleaseEntity(stored);
        ReleaseEntity(first);
    }
}

} // namespace bridge_sammelbuchung_test
