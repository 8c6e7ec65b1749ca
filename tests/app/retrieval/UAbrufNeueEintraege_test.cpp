// Which downloaded entries are new, over a database with the application's
// schema: the comparisons of a stored with a downloaded entry, the merge of
// a download with the day books of its dates, the balance difference with
// its rounding, and the year of booking dates that came without one
// (against python3's datetime).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <unistd.h>
#include <sstream>
#include <string>
#include <vector>

#include "AbrufDocumentTestSupport.h"
#include "UDownloadKontoeintragKartei.h"
#include "UKontoabgleich.h"
#include "UKontobuchDay.h"
#include "UKontoeintragArten.h"
#include "UMultiMergeCommand.h"
#include "UUnsortedKontoeintragList.h"

namespace abrufneuetest {

using namespace abrufdoctest;

// 12 June 2025. The day is the lowest part of the number, so kDay + 1 and kDay - 2 are 13 and 10
// June.
constexpr DMYLong kDay = MakeDMYLong(2025, 6, 12);

// The short form of an entry from which Make builds the real one. A check number of 0 means no
// check.
struct Booking {
    int64_t cents; // signed
    const char* purpose;
    DMYLong day = kDay;
    double check = 0;
};

// Sets a list of downloaded entries against a stored account. Store writes entries to the
// database, Download puts them in fList, and after a merge Remaining shows what is still new,
// while StoredSequence shows where a stored entry now stands in its day.
class NewEntryTest : public AbrufDocumentTest {
public:
    void SetUp() override
    {
        AbrufDocumentTest::SetUp();
        if (IsSkipped())
            return;
        InitUKontoabgleich();
        // The entries carry euro amounts, so the currencies are set up before the first entry is
        // made and dropped after the list is freed.
        fCurrencies = std::make_unique<accounttest::CurrencyList>();
        fAccount->PrepareNew();
        // Saved before use, because Make copies the account's ID into each entry.
        fAccount->Save(nullptr, 0);
        fDocument->SetAccount(fAccount);
        fList = new TDownloadKontoeintragKartei();
        fList->InitDownloadKontoeintragKartei();
    }
    void TearDown() override
    {
        // Still null when SetUp was skipped.
        if (fList)
            fList->Free();
        fList = nullptr;
        ReleaseAbgleichHelper();
        fCurrencies.reset();
        AbrufDocumentTest::TearDown();
    }

    // A booked turnover of the account, not stored; one use for the caller.
    TKontoeintrag* Make(const Booking& b)
    {
        // The sign of the amount chooses between debit and credit. An amount of 0 counts as a
        // credit.
        const int16_t kind = b.cents < 0 ? kArtBelastung : kArtGutschrift;
        TKontoeintrag* entry = NewKontoeintrag(kKontobuchEintragType, 0, kind);
        entry->PrepareNew();
        entry->fEintragsart = kind;
        entry->SetEigenkontoEntity(fAccount);
        entry->fEigenkontoID = fAccount->GetID();
        // The amount is stored without its sign, which the kind carries: -1250 becomes a debit of
        // 1250.
        entry->SetBetragInWaehrung(kWaehrungEUR, static_cast<double>(std::llabs(b.cents)));
        // All four dates get the same day, the booked date among them, so the entry counts as
        // booked on that day.
        for (DMYLong* d : {&entry->fBuchungsdatum, &entry->fValutaDatum, &entry->fGebuchtDatum,
                           &entry->fKontobuchDatum})
            *d = b.day;
        entry->fVerwendungszweck = b.purpose;
        // A check number replaces the kind chosen from the sign. This holds for the number 1 as
        // well, which the comparison treats differently from higher ones.
        if (b.check > 0) {
            entry->fEintragsart = kArtScheckEin;
            entry->fSchecknummer = b.check;
        }
        return entry;
    }
    // Writes the entry with the given place in its day and returns its ID, by which a test can
    // read it again. The object itself is released, so later checks see what the database holds.
    int32_t Store(const Booking& b, int32_t sequence = 0)
    {
        TKontoeintrag* entry = Make(b);
        entry->fPosition = sequence;
        entry->Insert(0);
        const int32_t id = entry->GetID();
        ReleaseEntity(entry);
        return id;
    }
    // Gives up the test's own use once the entry is in the list. From then on it is reached
    // through fList.
    void Download(const Booking& b)
    {
        TKontoeintrag* entry = Make(b);
        fList->AddEntry(entry);
        ReleaseEntity(entry);
    }
    // The purposes in list order, counted from 1, so a comparison also checks the order of the
    // entries that stay.
    std::vector<std::string> Remaining()
    {
        std::vector<std::string> purposes;
        for (int32_t i = 1; i <= fList->GetSize(); ++i)
            purposes.push_back(fList->EintragAt(i)->fVerwendungszweck);
        return purposes;
    }
    // Reads the entry anew from the database, so a changed place only shows if the merge has
    // stored it. Gives -1 when there is no such entry.
    int32_t StoredSequence(int32_t id)
    {
        TKontoeintrag* entry = ReadEntry(kKontobuchEintragType, id, kArtGutschrift);
        const int32_t sequence = entry ? entry->GetPosition() : -1;
        if (entry)
            ReleaseEntity(entry);
        return sequence;
    }

    TDownloadKontoeintragKartei* fList = nullptr;
    std::unique_ptr<accounttest::CurrencyList> fCurrencies;
};

TEST_F(NewEntryTest, StoredAndDownloadedEntriesCompare)
{
    // The three expected results are for amount and dates alone, for these with the exact purpose,
    // and for the comparison that allows for what the bank adds to or leaves out of the purpose.
    struct Case {
        const char* name;
        Booking stored, downloaded;
        bool sameAmountAndDates, samePurpose, ignoringReference;
    };
    // With check number 4711 the stored "NR 12" gets the downloaded first line in front and "
    // 0000004711" behind, which makes it equal to the download. With 1 no number is added, so "
    // 0000000001" is left over and the entries differ.
    const std::vector<Case> cases = {
        {"equal", {-1250, "MIETE JUNI"}, {-1250, "MIETE JUNI"}, true, true, true},
        {"another amount", {-1250, "MIETE JUNI"}, {-1251, "MIETE JUNI"}, false, false, false},
        {"another day", {-1250, "MIETE JUNI"}, {-1250, "MIETE JUNI", kDay + 1}, false, false, false},
        {"the stored purpose ends in the bank's empty reference",
         {-1250, "MIETE JUNI\rBREF: NONREF"}, {-1250, "MIETE JUNI"}, true, false, true},
        {"the downloaded first line is put in front",
         {-1250, "WOHNUNG 3"}, {-1250, "MIETE JUNI\rWOHNUNG 3"}, true, false, true},
        {"a check number above 1 is appended in ten digits",
         {2000, "NR 12"}, {2000, "SCHECKEINREICHUNG\rNR 12 0000004711", kDay, 4711}, true, false, true},
        {"a check number of 1 is not",
         {2000, "NR 12"}, {2000, "SCHECKEINREICHUNG\rNR 12 0000000001", kDay, 1}, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TKontoeintrag* s = Make(c.stored);
        TKontoeintrag* d = Make(c.downloaded);
        EXPECT_EQ(fDocument->SameAmountAndDates(s, d), c.sameAmountAndDates);
        // Has to be the exact opposite of the comparison before it in every row.
        EXPECT_EQ(fDocument->DiffersInAmountOrDates(s, d), !c.sameAmountAndDates);
        EXPECT_EQ(fDocument->SameEntryAndPurpose(s, d), c.samePurpose);
        EXPECT_EQ(fDocument->SameEntryIgnoringReference(s, d), c.ignoringReference);
        ReleaseEntity(s);
        ReleaseEntity(d);
    }
}

// An order that took its booking keeps the purpose the user typed (the
// default merge options), which does not resemble the bank's; the
// retrieval that repeats the day must still know it as stored, by what the
// merge took over from the booking, and must not take it for a look-alike
// turnover of another counter-party.
TEST_F(NewEntryTest, AnOrderThatTookItsBookingMatchesItsDownload)
{
    constexpr const char* kBankPurpose = "SVWZ+SPENDE NR 4711 PROJEKT BRUNNENBAU TANSANIA DANKE EREF+4711-01 KREF+NONREF";
    // One side of a comparison, holding just the fields that may decide the match. The amount and
    // the day are the same for all sides.
    struct Side {
        int16_t kind;
        const char* purpose;
        const char* account;
        const char* bankText;
        const char* endToEnd;
        bool booked = true;
    };
    struct Case {
        const char* name;
        Side stored;
        bool matches;
    };
    const Side download = {kArtBelastung, kBankPurpose, "DE02120300000000202051", "SEPA-UEBERWEISUNG", "4711-01"};
    // Each order row after the matching one changes a single field, so its refusal can only come
    // from that field. The second row has the same account, booking text and reference as the
    // download and is still refused: those fields stand in for the purpose only with an order,
    // kind 9, and not with a plain debit.
    const std::vector<Case> cases = {
        {"the stored booking with the bank's purpose", download, true},
        {"a stored booking of another purpose is another turnover",
         {kArtBelastung, "SVWZ+MITGLIEDSBEITRAG 2025 VEREIN", "DE02120300000000202051", "SEPA-UEBERWEISUNG", "4711-01"},
         false},
        {"the order with the typed purpose",
         {9, "Spende Brunnen", "DE02120300000000202051", "SEPA-UEBERWEISUNG", "4711-01"}, true},
        {"the order without the bank's reference",
         {9, "Spende Brunnen", "DE02120300000000202051", "SEPA-UEBERWEISUNG", ""}, false},
        {"an order to another counter-party account",
         {9, "Spende Brunnen", "DE12500105170648489890", "SEPA-UEBERWEISUNG", "4711-01"}, false},
        {"an order of another booking text",
         {9, "Spende Brunnen", "DE02120300000000202051", "DAUERAUFTRAG", "4711-01"}, false},
        {"an order not booked yet",
         {9, "Spende Brunnen", "DE02120300000000202051", "SEPA-UEBERWEISUNG", "4711-01", false}, false},
    };
    // Starts from the same debit of 25.00 each time and then sets the fields of the side. The kind
    // is overwritten after Make, which would otherwise leave a debit.
    const auto make = [&](const Side& side) {
        TKontoeintrag* entry = Make({-2500, side.purpose});
        entry->fEintragsart = side.kind;
        // Without a booked date the order has not taken over a booking yet, so equal fields must
        // not make it a match.
        if (!side.booked)
            entry->fGebuchtDatum = 0;
        entry->SetFremdKontonummer(side.account);
        entry->fBankText = side.bankText;
        entry->SetSepaFeld(3, side.endToEnd);
        return entry;
    };
    TKontoeintrag* d = make(download);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TKontoeintrag* s = make(c.stored);
        EXPECT_EQ(fDocument->MatchesEntry(s, d, 0.5), c.matches);
        ReleaseEntity(s);
    }
    ReleaseEntity(d);
}

// Each case stores some entries, downloads others and merges. An entry leaves the list when the
// day book of its date already holds it.
TEST_F(NewEntryTest, DownloadsMergeWithTheDayBooksOfTheirDates)
{
    struct Case {
        const char* name;
        std::vector<Booking> stored;
        std::vector<Booking> downloaded;
        std::vector<std::string> remaining;
        bool changed;
    };
    // In the first case both amounts are equal, so only the purposes can pair the entries, against
    // their order. In the third nothing leaves the list, as 5001 is not 5000, and the flag is
    // still set. It stays false only in the last, where the stored entry is on the day before and
    // the downloaded day has none.
    const std::vector<Case> cases = {
        {"swapped entries of one day match crosswise",
         {{-5000, "MIETE WOHNUNG HAUSVERWALTUNG MUELLER"}, {-5000, "STROM ABSCHLAG STADTWERKE NORD"}},
         {{-5000, "STROM ABSCHLAG STADTWERKE NORD"}, {-5000, "MIETE WOHNUNG HAUSVERWALTUNG MUELLER"}},
         {},
         true},
        {"a new entry between stored ones stays",
         {{-5000, "MIETE WOHNUNG HAUSVERWALTUNG MUELLER"}},
         {{-5000, "MIETE WOHNUNG HAUSVERWALTUNG MUELLER"}, {1999, "ERSTATTUNG VERSICHERUNG"}},
         {"ERSTATTUNG VERSICHERUNG"},
         true},
        {"another amount is new",
         {{-5000, "MIETE WOHNUNG HAUSVERWALTUNG MUELLER"}},
         {{-5001, "MIETE WOHNUNG HAUSVERWALTUNG MUELLER"}},
         {"MIETE WOHNUNG HAUSVERWALTUNG MUELLER"},
         true},
        {"a day without stored entries stays whole",
         {{-5000, "MIETE WOHNUNG HAUSVERWALTUNG MUELLER", kDay - 1}},
         {{-5000, "MIETE WOHNUNG HAUSVERWALTUNG MUELLER"}},
         {"MIETE WOHNUNG HAUSVERWALTUNG MUELLER"},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const Booking& b : c.stored)
            Store(b);
        for (const Booking& b : c.downloaded)
            Download(b);
        bool changed = false;
        fDocument->MergeDownloadedEntries(fList, nullptr, changed);
        EXPECT_EQ(Remaining(), c.remaining);
        EXPECT_EQ(changed, c.changed);
        // The entries that stayed would be merged again with the next case, so the list is
        // replaced and the stored entries are deleted.
        fList->Free();
        fList = new TDownloadKontoeintragKartei();
        fList->InitDownloadKontoeintragKartei();
        gCurrentDatabase->DeleteAllRecords(kKontobuchEintragFile);
    }
}

TEST_F(NewEntryTest, AStoredEntryThatTakesALaterPlaceFollowsItsDay)
{
    // Stored with the rent at 10 and the power at 11, while the bank lists the power first.
    const int32_t rent = Store({-5000, "MIETE WOHNUNG HAUSVERWALTUNG MUELLER"}, 10);
    const int32_t power = Store({-5000, "STROM ABSCHLAG STADTWERKE NORD"}, 11);
    Download({-5000, "STROM ABSCHLAG STADTWERKE NORD"});
    Download({-5000, "MIETE WOHNUNG HAUSVERWALTUNG MUELLER"});
    // Another day after it: the matched day is not the list's last.
    Download({700, "ZINSEN", kDay + 1});
    bool changed = false;
    fDocument->MergeDownloadedEntries(fList, nullptr, changed);
    // Both entries of the day were recognised in spite of their changed order, and only the
    // interest of the next day is new.
    EXPECT_EQ(Remaining(), std::vector<std::string>{"ZINSEN"});
    // The power keeps 11, and the rent moves from 10 to the next number after it, 12.
    EXPECT_EQ(StoredSequence(rent), 12) << "the rent came after the power in the bank's order";
    EXPECT_EQ(StoredSequence(power), 11);
}

// The same day fetched again: the correction the retrieval stored before the
// bank's opening balance has no counterpart at the bank, so the rent takes
// the downloaded rent's place; the rent already stands where the bank lists
// it, before the day's closing balance, and stays there.
TEST_F(NewEntryTest, ADayFetchedAgainKeepsItsTurnoverBeforeItsClosingBalance)
{
    // The stored day adds up: 100000 at place 20 and the rent of 12345 at 22 give the closing
    // balance of 112345 at 23.
    Store({100000, "Ausgleichsbuchung"}, 20);
    const int32_t rent = Store({12345, "MIETE DEZEMBER WOHNUNG 3"}, 22);
    TKontoeintrag* closing = fDocument->AddBalanceEntry(kWaehrungEUR, kDay, 112345);
    closing->fPosition = 23;
    closing->Insert(0);
    ReleaseEntity(closing);
    Download({12345, "MIETE DEZEMBER WOHNUNG 3"});
    Download({700, "ZINSEN", kDay + 1});
    bool changed = false;
    fDocument->MergeDownloadedEntries(fList, nullptr, changed);
    EXPECT_EQ(Remaining(), std::vector<std::string>{"ZINSEN"});
    // A number above 23 would put the rent behind the balance that already includes it.
    EXPECT_EQ(StoredSequence(rent), 22) << "before the closing balance at 23";
}

// A statement's turnovers come as plain entries, numbered only when the
// closing balance is filed; the balance, numbered when the statement named
// it, then takes a number after theirs: a day stands in the book in the
// order of its numbers, the closing balance last.
TEST_F(NewEntryTest, TheClosingBalanceIsNumberedAfterItsTurnovers)
{
    // Both balances come without a day, as date 0. Filing has to date them from the turnovers in
    // the list.
    TKontoeintrag* opening = fDocument->AddBalanceEntry(kWaehrungEUR, 0, 100000);
    TKontoeintrag* closing = fDocument->AddBalanceEntry(kWaehrungEUR, 0, 112345);
    for (const char* purpose : {"MIETE", "ZINSEN"}) {
        // Made without PrepareNew, unlike the entries from Make, so that it has no number yet.
        TKontoeintrag* plain = NewKontoeintrag(kKontobuchEintragType, 0, kArtGutschrift);
        plain->fEintragsart = kArtGutschrift;
        plain->SetBetragInWaehrung(kWaehrungEUR, 100);
        plain->fBuchungsdatum = plain->fValutaDatum = kDay;
        plain->fVerwendungszweck = purpose;
        // The test only means something if the turnovers are still unnumbered here. With numbers
        // given earlier, the order checked below could come about by itself.
        ASSERT_EQ(plain->GetID(), 0);
        fList->AddEntry(plain);
        ReleaseEntity(plain);
    }
    // The opening balance is filed first and the closing balance last, as the numbers are expected
    // to rise in that order.
    fDocument->FileOpeningBalance(opening, fList);
    fDocument->FileClosingBalance(closing, fList);
    std::vector<int32_t> turnovers;
    for (int32_t i = 1; i <= fList->GetSize(); ++i)
        turnovers.push_back(fList->EintragAt(i)->GetID());
    // Neither balance adds an entry to the list here, so it still holds just the two turnovers.
    ASSERT_EQ(turnovers.size(), 2u);
    EXPECT_LT(opening->GetID(), std::min(turnovers[0], turnovers[1]));
    EXPECT_LT(turnovers[0], turnovers[1]) << "in the list's order";
    EXPECT_GT(closing->GetID(), std::max(turnovers[0], turnovers[1]));
    // The closing balance had no day and took that of the turnovers.
    EXPECT_EQ(closing->fBuchungsdatum, kDay);
    ReleaseEntity(opening);
    ReleaseEntity(closing);
}

// A credit the user keeps by hand two days before the bank books it: the
// first retrieval merges the bank's booking into it and takes the other
// booking of the day over; the same statement fetched again is all stored
// already, the merged credit included.
TEST_F(NewEntryTest, ACreditKeptOnAnotherDayIsNotTakenOverAgainAfterItsMerge)
{
    const Booking rent{12345, "MIETE DEZEMBER WOHNUNG 3"};
    const Booking transfer{100000, "UMBUCHUNG SPARKONTO"};
    // Not built with Make, which would set all four dates. Only the booking and book dates are
    // set, two days early, and no value or booked date, because the bank has not confirmed this
    // credit.
    TKontoeintrag* kept = NewKontoeintrag(kKontobuchEintragType, 0, kArtGutschrift);
    kept->PrepareNew();
    kept->fEintragsart = kArtGutschrift;
    kept->SetEigenkontoEntity(fAccount);
    kept->fEigenkontoID = fAccount->GetID();
    kept->SetBetragInWaehrung(kWaehrungEUR, 12345);
    kept->fBuchungsdatum = kept->fKontobuchDatum = kDay - 2;
    kept->fVerwendungszweck = "MIETE DEZEMBER";
    kept->Insert(0);
    const int32_t keptID = kept->GetID();

    // The first retrieval: nothing of the bank's day is stored yet.
    Download(rent);
    Download(transfer);
    bool changed = false;
    fDocument->MergeDownloadedEntries(fList, nullptr, changed);
    // Both stay new: the merge looks at the day books of the downloaded dates, and the kept credit
    // is two days before them.
    ASSERT_EQ(Remaining(), (std::vector<std::string>{rent.purpose, transfer.purpose}));
    // The reconciliation merges the bank's rent into the kept credit; the
    // transfer is taken over as it came.
    auto* bookings = new TUnsortedKontoeintragList();
    bookings->InitUnsortedKontoeintragList();
    auto* entries = new TUnsortedKontoeintragList();
    entries->InitUnsortedKontoeintragList();
    // The rent was downloaded first and nothing was removed, so it is entry 1.
    TKontoeintrag* bankRent = fList->EintragAt(1);
    // The new list gets a use of its own, since the entry also stays in fList until the command
    // takes it out. The same holds for the kept credit, which the test releases itself further
    // down.
    bankRent->Retain();
    bookings->Add(bankRent);
    kept->Retain();
    entries->Add(kept);
    auto* merge = new TMultiMergeCommand();
    merge->InitMultiMergeCommand(3237, bookings, true, nullptr, nullptr, fList, nullptr, entries);
    // DoIt carries out the merge and Commit makes it final. The command is freed only after both.
    merge->DoIt();
    merge->Commit();
    merge->Free();
    ReleaseEntity(kept);
    ASSERT_EQ(Remaining(), std::vector<std::string>{transfer.purpose}) << "the rent was merged";
    // Stands for taking over the remaining booking, so that both entries of the statement are now
    // in the database.
    Store(transfer);
    // Read again by ID, so the checks see the stored credit and not the object the test held
    // during the merge.
    TKontoeintrag* merged = ReadEntry(kKontobuchEintragType, keptID, kArtGutschrift);
    ASSERT_NE(merged, nullptr);
    EXPECT_EQ(merged->fGebuchtDatum, kDay);
    EXPECT_EQ(merged->fValutaDatum, kDay);
    // The move from 10 to 12 June is what lets the next retrieval find the credit in the day book
    // of the bank's date.
    EXPECT_EQ(merged->GetBuchungsdatum(), kDay) << "the booked credit stands on the bank's day in the book";
    ReleaseEntity(merged);

    // The same statement once more.
    fList->Free();
    fList = new TDownloadKontoeintragKartei();
    fList->InitDownloadKontoeintragKartei();
    Download(rent);
    Download(transfer);
    fDocument->MergeDownloadedEntries(fList, nullptr, changed);
    // The rent is now known through the merged credit and the transfer through the stored copy.
    EXPECT_EQ(Remaining(), std::vector<std::string>{}) << "nothing of the statement is new";
    EXPECT_TRUE(changed);
}

TEST_F(NewEntryTest, ADayExactlyAsTheLastRetrievalStoredItIsSkippedWhole)
{
    // The last retrieval stored two entries on the day, leading to 150.00.
    fAccount->SetAbrufStand(2, true, kDay, kDay);
    // The balance the last retrieval ended with. The downloaded entries of the day have to lead to
    // the same sum for the day to count as unchanged.
    TKontoeintrag* latest = fDocument->AddBalanceEntry(kWaehrungEUR, kDay, 15000);
    latest->fValutaDatum = kDay;
    latest->Insert(0);
    ReleaseEntity(latest);
    Download({2500, "GEHALT"});
    Download({2500, "BONUS"});
    Download({100, "ZINSEN", kDay + 1});
    // The opening balance of 10000 and the two entries of 2500 make 15000, the stored balance. The
    // interest of the next day is not part of the sum.
    TKontoeintrag* opening = fDocument->AddBalanceEntry(kWaehrungEUR, kDay, 10000);
    double sum = 0;
    ASSERT_TRUE(fDocument->SumPendingAfter(fList, opening, sum));
    EXPECT_DOUBLE_EQ(sum, 15000);
    // The count comes from what was noted on the account, as no entry of the day is in the
    // database. It equals the two entries downloaded for the day.
    EXPECT_EQ(fDocument->StoredCountForDate(kDay), 2);
    EXPECT_EQ(fDocument->StoredCountForDate(kDay + 1), 0);
    bool changed = false;
    // The opening balance is passed in this time, because the comparison of sums starts from it.
    fDocument->MergeDownloadedEntries(fList, opening, changed);
    // No entry of the day is stored: only the skip can have removed them.
    EXPECT_EQ(Remaining(), std::vector<std::string>{"ZINSEN"});
    ReleaseEntity(opening);
}

// A balance the bank reports is booked on its day, as a stored balance
// entry is: the review takes it over with the bookings. A balance without
// a day is not booked.
TEST_F(NewEntryTest, TheBanksBalanceIsBookedOnItsDay)
{
    TKontoeintrag* closing = fDocument->AddBalanceEntry(kWaehrungEUR, kDay, 15000);
    EXPECT_TRUE(IsDownloadValueDated(closing));
    EXPECT_EQ(closing->fValutaDatum, kDay);
    EXPECT_EQ(closing->fGebuchtDatum, kDay);
    // Date 0 means no day is known yet, so this balance does not count as booked.
    TKontoeintrag* opening = fDocument->AddBalanceEntry(kWaehrungEUR, 0, 10000);
    EXPECT_FALSE(IsDownloadValueDated(opening));
    // Gives the list a first day, which filing the opening balance then uses to date it.
    Download({2500, "GEHALT"});
    fDocument->FileOpeningBalance(opening, fList);
    ASSERT_NE(opening, nullptr);
    EXPECT_EQ(opening->fValutaDatum, kDay) << "dated with the list's first day";
    EXPECT_TRUE(IsDownloadValueDated(opening));
    ReleaseEntity(opening);
    ReleaseEntity(closing);
}

TEST_F(NewEntryTest, BalanceDifferencesRoundHalvesAwayFromZero)
{
    // The balance of 100.00 that every case is measured against.
    TKontoeintrag* stored = fDocument->AddBalanceEntry(kWaehrungEUR, kDay, 10000);
    stored->fValutaDatum = kDay;
    stored->Insert(0);
    ReleaseEntity(stored);
    struct Case {
        double balance; // cents
        // The difference is the new balance less the stored one, rounded to whole cents: 10000.5
        // gives 0.5 and so 1, 9999.5 gives -0.5 and so -1, while 0.4 either way gives 0.
        double difference;
    } cases[] = {{10000.5, 1}, {9999.5, -1}, {10000.4, 0}, {9999.6, 0}, {10000, 0}, {10150, 150}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.balance);
        TKontoeintrag* entry = fDocument->NewBalanceEntry();
        entry->SetSaldoInWaehrung(kWaehrungEUR, c.balance);
        EXPECT_DOUBLE_EQ(fDocument->BalanceDifference(entry, kDay), c.difference);
        ReleaseEntity(entry);
    }
}

// The day's other balances are replaced once the opening balance is taken
// over (the take-over deletes them); filing it deletes nothing.
TEST_F(NewEntryTest, AnOpeningBalanceThatDiffersFilesOneCorrectionAndReplacesTheDaysOtherBalances)
{
    // The last known balance, one day before, from which the opening balance of kDay may or may
    // not differ.
    TKontoeintrag* stored = fDocument->AddBalanceEntry(kWaehrungEUR, kDay - 1, 10000);
    stored->fValutaDatum = kDay - 1;
    stored->Insert(0);
    ReleaseEntity(stored);
    // An unbooked balance of the day, agreeing with the stored one.
    TKontoeintrag* old = fDocument->AddBalanceEntry(kWaehrungEUR, kDay, 10000);
    old->Insert(0);
    const int32_t oldID = old->GetID();
    ReleaseEntity(old);
    Download({2500, "GEHALT"});
    struct Case {
        double opening; // cents
        // How many entries filing puts in the list. A difference of 0.4 cents rounds to nothing
        // and adds none. With 0.5 cents two are added, and the correction of 1 cent checked below
        // is among them.
        int32_t added;
    } cases[] = {{10000, 0}, {10000.4, 0}, {10000.5, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.opening);
        TKontoeintrag* opening = fDocument->AddBalanceEntry(kWaehrungEUR, kDay, c.opening);
        // The list is shared by all the cases, so only its growth is compared.
        const int32_t before = fList->GetSize();
        EXPECT_EQ(fDocument->FileDayBalance(opening, false, nullptr, fList), c.added > 0);
        EXPECT_EQ(fList->GetSize() - before, c.added);
        // The list notes which stored balances the opening balance replaces, and only when it was
        // filed. Nothing is deleted yet.
        EXPECT_EQ(fList->ReplacedBy(opening->GetID()),
                  c.added > 0 ? std::vector<int32_t>{oldID} : std::vector<int32_t>{});
        ReleaseEntity(opening);
    }
    // The loop checks only corrections it comes across. Without this flag it would pass when there
    // are none.
    bool correction = false;
    for (int32_t i = 1; i <= fList->GetSize(); ++i)
        if (fList->EintragAt(i)->GetKind() != kArtSaldo && fList->EintragAt(i)->fVerwendungszweck != "GEHALT") {
            correction = true;
            EXPECT_DOUBLE_EQ(fList->EintragAt(i)->GetBetragSigned(kWaehrungEUR), 1);
        }
    EXPECT_TRUE(correction);
    // Read from the database, so this shows that the old balance is still stored and was merely
    // noted for replacement.
    TKontoeintrag* kept = ReadEntry(kKontobuchEintragType, oldID, kArtSaldo);
    EXPECT_NE(kept, nullptr) << "the day's unbooked balance stays until the take-over";
    if (kept)
        ReleaseEntity(kept);
}

// Incomplete dates as the record reader leaves them: year half -1.
constexpr DMYLong Incomplete(int month, int day) { return static_cast<DMYLong>(0xFFFF0000u | (month << 8 | day)); }

// The same table goes through a short Python version of the rule and through ResolveBookingYear,
// and the dates are compared row by row.
TEST_F(NewEntryTest, BookingYearsAgreeWithPythonsDates)
{
    struct Case {
        int month, day;
        // The reference is the date to stay close to, and from and to bound the statement. A 0
        // means the date is not given, and the bounds may come in either order.
        DMYLong reference, from, to;
    };
    // 31 December against 2 January 2025 starts as 2025-12-31, which is 363 days ahead and over
    // the limit of 300, so it becomes 2024-12-31. 1 March against 20 June 2025 is 111 days back,
    // over the limit of 60, and so becomes 2026-03-01. When both bounds lie in one year, that year
    // is taken whatever the reference says, as in the fifth row.
    const std::vector<Case> cases = {
        {12, 31, MakeDMYLong(2025, 1, 2), 0, 0},
        {1, 2, MakeDMYLong(2024, 12, 30), 0, 0},
        {6, 15, MakeDMYLong(2025, 6, 20), 0, 0},
        {3, 1, MakeDMYLong(2025, 6, 20), 0, 0},
        {12, 31, MakeDMYLong(2025, 1, 2), MakeDMYLong(2025, 1, 1), MakeDMYLong(2025, 12, 31)},
        {12, 31, MakeDMYLong(2025, 1, 2), MakeDMYLong(2024, 12, 1), MakeDMYLong(2025, 1, 31)},
        {1, 5, MakeDMYLong(2025, 1, 6), MakeDMYLong(2025, 1, 31), MakeDMYLong(2024, 12, 1)},
        {11, 30, MakeDMYLong(2025, 1, 6), 0, MakeDMYLong(2025, 1, 31)},
        {2, 1, MakeDMYLong(2025, 1, 6), 0, MakeDMYLong(2025, 1, 31)},
        {7, 1, MakeDMYLong(2025, 1, 6), MakeDMYLong(2024, 6, 1), 0},
        {5, 1, MakeDMYLong(2025, 1, 6), MakeDMYLong(2024, 6, 1), 0},
        {9, 9, 0, MakeDMYLong(2023, 3, 1), MakeDMYLong(2023, 10, 1)},
    };
    // One python run for the whole table: the rule written with datetime.
    std::ostringstream input;
    // Unpacks year, month and day into the form Python reads. A date of 0 becomes "-", which the
    // script turns into None.
    const auto iso = [](DMYLong d) {
        char text[16];
        std::snprintf(text, sizeof text, "%04d-%02d-%02d", d >> 16, (d >> 8) & 0xFF, d & 0xFF);
        return d == 0 ? std::string("-") : std::string(text);
    };
    for (const Case& c : cases)
        input << c.month << ' ' << c.day << ' ' << iso(c.reference) << ' ' << iso(c.from) << ' ' << iso(c.to) << '\n';
    // The script is passed to the shell in single quotes, so it must not contain any itself. It
    // reads one row per line and prints one date for each, in the same order.
    const std::string script = R"PY(
import sys, datetime as dt
def d(t): return None if t == "-" else dt.date.fromisoformat(t)
def at(m, day, y):
    return dt.date(y, m, day)
for line in sys.stdin:
    m, day, ref, lo, hi = line.split()
    m, day, ref, lo, hi = int(m), int(day), d(ref), d(lo), d(hi)
    if lo and hi and lo > hi: lo, hi = hi, lo
    if lo and hi and lo.year == hi.year:
        print(at(m, day, lo.year)); continue
    base = ref or dt.date(2025, 6, 1)
    if lo:
        r = at(m, day, lo.year)
        if r < lo: r = at(m, day, lo.year + 1)
        if hi and r > hi: r = at(m, day, base.year)
    elif hi:
        r = at(m, day, hi.year)
        if r > hi: r = at(m, day, hi.year - 1)
    else:
        r = at(m, day, base.year)
    while (base - r).days > 60 and not (hi and at(m, day, r.year + 1) > hi): r = at(m, day, r.year + 1)
    while (r - base).days > 300 and not (lo and at(m, day, r.year - 1) < lo): r = at(m, day, r.year - 1)
    print(r)
)PY";
    // An array and not a pointer to a literal, because mkstemp writes the real name over the X
    // characters.
    char inputPath[] = "/tmp/zv_years_XXXXXX";
    const int fd = mkstemp(inputPath);
    ASSERT_GE(fd, 0);
    const std::string text = input.str();
    ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    // Closed before the shell opens the file for Python to read.
    close(fd);
    const std::string command = "/usr/bin/python3 -c '" + script + "' < " + inputPath;
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::vector<std::string> expected;
    char line[64];
    // Keeps the ten characters of the date and drops the line end.
    while (std::fgets(line, sizeof line, pipe))
        expected.emplace_back(std::string(line).substr(0, 10));
    pclose(pipe);
    // The file can go now, since pclose has waited for Python to finish.
    unlink(inputPath);
    // If Python is missing or stops at a row there are too few dates, and the test ends here
    // instead of reading past them.
    ASSERT_EQ(expected.size(), cases.size());
    // Today is fixed to the date the script uses as its base when there is no reference, so both
    // sides start from the same day.
    SetTodayForTesting([] { return MakeDMYLong(2025, 6, 1); });
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        // A copy for each row, as the call may fill in an empty reference.
        DMYLong reference = c.reference;
        const DMYLong resolved =
            fDocument->ResolveBookingYear(Incomplete(c.month, c.day), reference, c.from, c.to);
        EXPECT_EQ(iso(resolved), expected[i]) << "row " << i;
        // Only the last row has both bounds and no reference: 9 September between March and
        // October 2023 gives 2023-09-09, and the reference takes that date too.
        if (c.reference == 0 && c.from != 0 && c.to != 0)
            EXPECT_EQ(reference, resolved) << "an empty reference takes the resolved date";
    }
    // A complete date is left alone.
    DMYLong reference = MakeDMYLong(2025, 1, 2);
    // The year 2020 is kept although it is far from the reference, since only dates without a year
    // are resolved.
    EXPECT_EQ(fDocument->ResolveBookingYear(MakeDMYLong(2020, 12, 31), reference, 0, 0), MakeDMYLong(2020, 12, 31));
    EXPECT_EQ(iso(fDocument->ResolveBookingYear(Incomplete(12, 31), reference, 0, 0)), "2024-12-31")
        << "31 December against 2 January is the December before";
}

} // namespace abrufneuetest
