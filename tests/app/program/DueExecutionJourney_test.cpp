// A monthly rent the user keeps in the book falls due twice between two
// days the program runs on, and the bank's credit of the second comes with
// the next retrieval, through the started program's own windows against
// the scripted test bank: the access is set up and the repeating credit
// entered on the day before its first day; a month later the balance
// query fetches the statements. The executions due since the last due run
// are made before the downloaded entries are merged, so the bank's credit
// meets its own: the review does not offer the credit as new, the book
// holds December's rent once, booked, November's open, and the series
// goes on in January.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "BankAccessSetUp.h"
#include "CategorySteps.h"
#include "HBCITestBank.h"
#include "JourneyViews.h"
#include "ProgramUser.h"
#include "StatementRetrieval.h"
#include "TestFiles.h"
#include "UEigenkonto.h"
#include "UKontoMessenger.h"
#include "UKontoeintrag.h"
#include "UKontoeintragArten.h"
#include "UKontoeintragListen.h"
#include "UNumbers.h"

namespace due_execution_journey_test {

using namespace programuser;

// The rent is entered the day before its first day, a month before the
// bank's statement; by the retrieval two executions fell due, November's
// (which the bank's statement does not hold) and December's.
const DMYLong kDayBefore = MakeDMYLong(2026, 11, 15);
const DMYLong kFirstDay = MakeDMYLong(2026, 11, 16);
const DMYLong kDueDay = MakeDMYLong(2026, 12, 16);
const DMYLong kDayAfter = MakeDMYLong(2026, 12, 17);
const DMYLong kNextMonth = MakeDMYLong(2027, 1, 16);
constexpr const char* kFirstText = "16.11.2026";

struct BookEntry {
    DMYLong date;
    bool booked;
    bool repeating;
    int16_t executions;
};

// The camt account's entries of the rent's amount, as the book stores them.
std::vector<BookEntry> RentEntries()
{
    std::vector<BookEntry> found;
    int32_t accountID = 0;
    for (int16_t position = 1; gKontoMessenger != nullptr && position <= gKontoMessenger->OwnAccountCount();
         ++position)
        if (TEigenkonto* account = gKontoMessenger->OwnAccountAt(position, false))
            if (account->GetKontonummer(1) == kAccounts[0].number)
                accountID = account->GetID();
    EXPECT_NE(accountID, 0) << "no account " << kAccounts[0].number;
    auto* list = new TSubRangeKontoeintragKartei();
    list->InitSubRangeKontoeintragKartei(kKontobuchEintragType, kKontoeintragKeyKontoSammlerDatum, 12);
    std::array<uint8_t, kKontoeintragRecordLength> low{}, high{};
    MakeKontoSammlerDatumKey(low.data(), accountID, 0, 0, 0);
    MakeKontoSammlerDatumKey(high.data(), accountID, 0, 0x7FFFFFFF, 0x7FFFFFFF);
    list->SetBereich(low.data(), high.data());
    list->EachEintrag(
        [](TEntity* entity, void* context) {
            auto* entry = static_cast<TKontoeintrag*>(entity);
            const long long cents = std::llround(entry->GetBetragSigned(kWaehrungEUR));
            if (entry->GetKind() != kArtSaldo && cents == kManualCents)
                static_cast<std::vector<BookEntry>*>(context)->push_back(
                    {entry->fBuchungsdatum, entry->fGebuchtDatum != 0, entry->fWiederholung,
                     entry->fAnzahlAusfuehrungen});
        },
        &found);
    list->Free();
    for (const BookEntry& e : found)
        std::fprintf(stderr, "rent entry %x booked %d repeating %d executions %d\n", static_cast<unsigned>(e.date),
                     e.booked, e.repeating, e.executions);
    return found;
}

TEST(DueExecutionJourney, DISABLED_TheRentDueSinceTheLastRunMeetsItsBooking)
{
    SetTodayForTesting([] { return kDayBefore; });
    const int status = RunProgram([](TZentavoApplication& application) {
        ::alarm(300);
        TrustPanelReturn trust;
        int pins = 0;
        SetUpAccess(application, trust, pins);
        if (::testing::Test::HasFatalFailure())
            return;
        for (int round = 0; round < 8 && FrontWindow() != nullptr && FrontWindow() != MainWindow(); ++round)
            if (!ChooseMenu(application, kFileMenu, kCloseItem))
                break;
        ASSERT_NO_FATAL_FAILURE(EnterExpectedCredit(application, kFirstText, true));
        // Before its day the rent is one repeating entry.
        const std::vector<BookEntry> before = RentEntries();
        ASSERT_EQ(before.size(), 1u);
        EXPECT_TRUE(before[0].repeating);
        EXPECT_EQ(before[0].date, kFirstDay);

        // A month later the bank has booked December's.
        SetTodayForTesting([] { return kDayAfter; });
        RetrieveAndTakeOver(application, 1, [] { CheckReconciledCredit(); });
        const std::vector<BookEntry> after = RentEntries();
        int firstDay = 0, bookedOnFirstDay = 0, dueDay = 0, bookedOnDueDay = 0, nextMonth = 0;
        for (const BookEntry& e : after) {
            if (e.date == kFirstDay) {
                ++firstDay;
                bookedOnFirstDay += e.booked ? 1 : 0;
            }
            if (e.date == kDueDay) {
                ++dueDay;
                bookedOnDueDay += e.booked && !e.repeating ? 1 : 0;
            }
            if (e.date == kNextMonth && e.repeating && !e.booked)
                ++nextMonth;
        }
        EXPECT_EQ(dueDay, 1) << "December's rent stands in the book once";
        EXPECT_EQ(bookedOnDueDay, 1) << "December's execution took the bank's booking";
        EXPECT_EQ(firstDay, 1) << "November's execution is there";
        EXPECT_EQ(bookedOnFirstDay, 0) << "November's execution stays open: the bank booked December's";
        EXPECT_EQ(nextMonth, 1) << "the series goes on in January";
        EXPECT_EQ(after.size(), 3u);
        DialogResponder() = nullptr;
    });
    SetTodayForTesting({});
    EXPECT_EQ(status, 0);
}

TEST(DueExecutionJourney, TheRentDueSinceTheLastRunMeetsItsBooking)
{
    if (!testbank::HBCITestBank::HaveRecordedData())
        GTEST_SKIP() << "recorded bank answers not found in " << testbank::HBCITestBank::RecordedDataFolder();
    testfiles::TempFolder home;
    testbank::Script script(testbank::Transport::kHTTPS);
    ASSERT_TRUE(AddAccessSetUp(script));
    AddStatementRetrieval(script, "retrieval");
    const BankRun bank = RunAgainstTestBank(script, home.Path(),
                                            "DueExecutionJourney.DISABLED_TheRentDueSinceTheLastRunMeetsItsBooking");
    EXPECT_EQ(bank.run.status, 0) << bank.run.output;
    for (const std::string& deviation : bank.deviations)
        ADD_FAILURE() << "test bank: " << deviation;
}

} // namespace due_execution_journey_test
