// A downloaded booking merged into a repeating entry pays one execution of
// it: that execution becomes an ordinary booked entry, and the series goes
// on unbooked from its next date with the purpose written for that date.
// Before, the repeating entry took the booking as it stood and, on being
// stored, handed the booked dates and this execution's purpose on to the
// next execution it made.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <ostream>
#include <string>
#include <vector>

#include "DownloadTestFixture.h"
#include "UEintragDienste.h"
#include "UKontoeintrag.h"
#include "UKontoeintragServices.h"
#include "UMultiMergeCommand.h"
#include "UUnsortedKontoeintragList.h"
#include "UZweckEditText.h"

namespace mergerepeatingtest {

using namespace entrytest;
using downloadtest::kTag; // today: 3 April 2024, the booking's day

constexpr DMYLong D(int y, int m, int d) { return MakeDMYLong(y, m, d); }

// The rent's purpose for the month of the date.
std::string Rent(DMYLong date) {
    return "Miete " + std::to_string((date >> 8) & 0xFF) + "." + std::to_string((date >> 16) % 100);
}

// Month and year in the purpose as "M.YY", the month of the entry's date.
constexpr int32_t kMonthYear = MakeDescriptor(0x30, 0, 0, 0);

class MergeRepeatingEntry : public downloadtest::DownloadFixture {
public:
    void SetUp() override {
        DownloadFixture::SetUp();
        if (IsSkipped())
            return;
        InitUZweckEditText();
    }
    void TearDown() override {
        SetZweckRenderer(nullptr);
        DownloadFixture::TearDown();
    }

    // A monthly repeating debit of the account book on the due date's day,
    // "Miete M.YY" naming its month; stored while it was not due yet.
    TKontoeintrag* RepeatingRent(int32_t account, DMYLong due) {
        SetTodayForTesting([due] { return AddToDate(-1, 0, 0, due, false); });
        TKontoeintrag* entry = NewKontoeintrag(kKontobuchEintragType, 0, 8);
        entry->PrepareNew();
        entry->SetEigenkontoID(account);
        entry->SetBetragInWaehrung(kWaehrungEUR, static_cast<double>(-75000 * entry->GetVorzeichen()));
        entry->fBuchungsdatum = entry->fErfassungsdatum = entry->fKontobuchDatum = due;
        entry->fWiederholung = true;
        entry->fAnzahlAusfuehrungen = kUnbegrenztAusfuehrungen;
        entry->fTurnusCode = static_cast<int16_t>(due & 0xFF);
        entry->fVerwendungszweck = "Miete 0.00";
        entry->fVerwendungszweckPlatzhalter.Anzahl = 1;
        entry->fVerwendungszweckPlatzhalter.Eintraege[0] = {6, 4, 2363, kMonthYear};
        entry->AktualisierePlatzhalter();
        entry->Save(nullptr, 0);
        fHeld.push_back(entry);
        SetTodayForTesting([] { return kTag; });
        return entry;
    }
    TMultiMergeCommand* Make(TKontoeintrag* booking, TKontoeintrag* entry) {
        auto list = [](TKontoeintrag* e) {
            auto* l = new TUnsortedKontoeintragList();
            l->InitUnsortedKontoeintragList();
            e->Retain();
            l->Add(e);
            return l;
        };
        auto* command = new TMultiMergeCommand();
        command->InitMultiMergeCommand(3230, list(booking), false, nullptr, nullptr, fDownloads, nullptr,
                                       list(entry));
        return command;
    }

    // The account book's entries as stored: date, booked date, repeating,
    // amount and purpose.
    struct Row {
        DMYLong date;
        DMYLong booked;
        bool repeating;
        int64_t cents;
        std::string purpose;
        bool operator==(const Row&) const = default;
    };
    static std::vector<Row> Book(int32_t account) {
        std::vector<Row> rows;
        std::vector<TKontoeintrag*> stored = downloadtest::StoredEntries(account);
        for (TKontoeintrag* e : stored)
            rows.push_back({e->fBuchungsdatum, e->fGebuchtDatum, e->fWiederholung,
                            std::llround(e->GetBetragSigned(kWaehrungEUR)), e->fVerwendungszweck});
        downloadtest::ReleaseEntries(stored);
        std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.date < b.date; });
        return rows;
    }
};

void PrintTo(const MergeRepeatingEntry::Row& r, std::ostream* os) {
    *os << "{" << std::hex << r.date << " booked " << r.booked << std::dec << (r.repeating ? " repeating " : " ")
        << r.cents << " \"" << r.purpose << "\"}";
}

// The pair asks nothing when the amounts agree; a smaller booking is kept
// as a booked part payment after two answers (not the whole amount, keep
// the rest open) and leaves the rest of this execution open, never a
// smaller series. The undo gives the series back; one whose date has come
// by today then makes its due execution again, as any repeating entry does
// when it is stored.
TEST_F(MergeRepeatingEntry, TheBookingPaysOneExecutionAndTheSeriesGoesOnFromTheNext) {
    struct Case {
        const char* name;
        DMYLong due;
        int64_t paid;
        std::deque<int16_t> answers;
        std::vector<Row> after;
        std::vector<Row> undone;
    };
    const DMYLong may5 = D(2024, 5, 5), apr5 = D(2024, 4, 5);
    const Case cases[] = {
        {"paid two days early",
         apr5,
         -75000,
         {},
         {{kTag, kTag, false, -75000, "Miete 4.24"}, {may5, 0, true, -75000, "Miete 5.24"}},
         {{apr5, 0, true, -75000, "Miete 4.24"}}},
        {"paid after its due date",
         D(2024, 4, 1),
         -75000,
         {},
         {{kTag, kTag, false, -75000, "Miete 4.24"}, {D(2024, 5, 1), 0, true, -75000, "Miete 5.24"}},
         {{D(2024, 4, 1), 0, false, -75000, "Miete 4.24"}, {D(2024, 5, 1), 0, true, -75000, "Miete 5.24"}}},
        // The next execution is due by today as well: it stands open as an
        // execution of its own, the series waits for the one after.
        {"paid a month late",
         D(2024, 3, 2),
         -75000,
         {},
         {{D(2024, 4, 2), 0, false, -75000, "Miete 4.24"},
          {kTag, kTag, false, -75000, "Miete 3.24"},
          {D(2024, 5, 2), 0, true, -75000, "Miete 5.24"}},
         {{D(2024, 3, 2), 0, false, -75000, "Miete 3.24"},
          {D(2024, 4, 2), 0, false, -75000, "Miete 4.24"},
          {D(2024, 5, 2), 0, true, -75000, "Miete 5.24"}}},
        {"paid in part",
         apr5,
         -50000,
         {3, 1},
         {{kTag, kTag, false, -50000, "Miete 4.24"},
          {apr5, 0, false, -25000, "Miete 4.24"},
          {may5, 0, true, -75000, "Miete 5.24"}},
         {{apr5, 0, true, -75000, "Miete 4.24"}}},
    };
    int32_t id = 9700;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t account = ++id;
        TKontoeintrag* entry = RepeatingRent(account, c.due);
        ASSERT_EQ(Book(account), (std::vector<Row>{{c.due, 0, true, -75000, Rent(c.due)}}))
            << "the series before, as the next execution";
        TKontoeintrag* booking = Download(id, 8, c.paid);
        booking->SetEigenkontoID(account);
        booking->SetVerwendungszweck(entry->fVerwendungszweck);
        fUser.answers = c.answers;
        TMultiMergeCommand* command = Make(booking, entry);
        command->DoIt();
        EXPECT_TRUE(fUser.answers.empty());
        EXPECT_EQ(Book(account), c.after);
        EXPECT_FALSE(entry->fWiederholung) << "the entry in memory is the booked execution";

        command->UndoIt();
        EXPECT_EQ(Book(account), c.undone) << "nothing the merge made is left";
        command->Free();
    }
}

} // namespace mergerepeatingtest
