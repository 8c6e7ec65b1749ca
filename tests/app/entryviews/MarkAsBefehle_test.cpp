// The mark-as commands over a list view's selection on a file database:
// progress from 31 entries on, collectives marked once through their
// members, refusals reported by count, the booking dialog's offers and
// the value date moved off the weekend, cancelling, a failure half-way,
// marking as not executed and un-booking.
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "EintragsBefehlTest.h"
#include "UFailure.h"
#include "UKontoeintragBefehle.h"
#include "UMarkAsCommand.h"

namespace markasbefehltest {

using namespace eintragsbefehltest;

// Each test fills a list view with entries, selects rows, sets up one mark-as command and runs its
// DoIt, with no real dialog involved. What the command would have shown or asked ends up in
// fBenutzer, which also holds the answers a test has prepared. Assigning a fresh Benutzer clears
// both the record and the prepared answers between two runs of one test. Results are read from the
// entries in memory and from the global bulk-update state, which has to be off again however DoIt
// ends. The test frees each command itself.
class MarkAs : public EintragsBefehlFixture {
public:
    // The command's type is a parameter so that a subclass, such as one with a failing MarkEntry,
    // is set up exactly like the real command. The caller owns the result and has to free it. Each
    // test makes its selection before calling this.
    template <class Command>
    Command* Gebucht() {
        auto* command = new Command();
        command->InitMarkAsGebuchtCommand(2351, fListView);
        return command;
    }
    static bool Booked(TKontoeintrag* entry) { return entry->IsGebucht(); }
};

TEST_F(MarkAs, ProgressShowsFromThirtyOneEntriesOn) {
    // One book of 31 entries serves both cases, since the rows of a selection are counted from 1
    // and the smaller case simply leaves the last one out.
    for (int i = 0; i < 31; ++i)
        Pending(5000 + i, 9, 1000 + i);
    // The two sides of the threshold: with 30 entries no progress window opens, with 31 exactly
    // one does.
    const struct {
        int count;
        int opened;
    } cases[] = {{30, 0}, {31, 1}};
    for (const auto& c : cases) {
        // The counters start from zero for each case. The second run covers the 30 entries the
        // first has already booked plus one more, and still has to make 31 steps.
        fBenutzer = Benutzer{};
        std::vector<int16_t> rows;
        for (int16_t row = 1; row <= c.count; ++row)
            rows.push_back(row);
        Select(rows);
        auto* command = Gebucht<TMarkAsGebuchtCommand>();
        command->DoIt();
        EXPECT_EQ(fBenutzer.progressOpened, c.opened) << c.count << " entries";
        // One step for each selected entry while the window is open. Without a window no step may
        // be reported either, so 30 entries give 0 and 31 give 31.
        EXPECT_EQ(fBenutzer.progressSteps, c.opened ? c.count : 0) << c.count << " entries";
        EXPECT_EQ(fBenutzer.progressClosed, c.opened) << c.count << " entries";
        EXPECT_FALSE(IsBulkUpdateActive());
        command->Free();
    }
}

TEST_F(MarkAs, ASentCollectiveWithTwoMembersIsMarkedOnceNoneRefused) {
    // The collective's 3000 is the sum of its members, 1000 and 2000.
    TKontoeintrag* collective = Pending(6100, 16, 3000);
    collective->fStatus = 4;
    collective->Save(nullptr, 0);
    TKontoeintrag* first = Pending(6101, 9, 1000);
    TKontoeintrag* second = Pending(6102, 9, 2000);
    for (TKontoeintrag* member : {first, second}) {
        // The link is kept on the member's side: it carries the collective's ID, and the
        // collective itself needs no list of its members here.
        member->fSammlerID = collective->GetID();
        member->Save(nullptr, 0);
    }
    Select({});
    auto* command = new TMarkAsNichtGebuchtCommand();
    command->InitMarkAsNichtGebuchtCommand(2352, fListView);
    // Booked first, so that un-booking has something to take back.
    for (TKontoeintrag* e : {collective, first, second}) {
        e->fValutaDatum = kHeute;
        e->fGebuchtDatum = kHeute;
        e->Save(nullptr, 0);
    }
    command->DoIt();
    // All three entries are selected, so the members come up a second time on their own after the
    // collective has taken them along. If that were counted as a refusal, a second alert would
    // follow the confirmation.
    EXPECT_EQ(fBenutzer.AlertIDs(), (std::vector<int16_t>{kNichtGebuchtAlert})) << "no refusal report";
    EXPECT_FALSE(collective->IsGebucht());
    EXPECT_FALSE(first->IsGebucht()) << "taken back through the collective";
    EXPECT_FALSE(second->IsGebucht());
    command->Free();
}

TEST_F(MarkAs, ABalanceEntryIsReportedAsOneRefused) {
    // An ordinary entry beside the balance, so that the command has something to mark and the
    // count of 1 below stands for the balance alone.
    Pending(6201, 9, 1500);
    TKontoeintrag* balance = Pending(6202, 22, 0);
    Select({});
    auto* command = Gebucht<TMarkAsGebuchtCommand>();
    command->DoIt();
    // This has to be an ASSERT, because the next lines index into the first alert and would read
    // past an empty list.
    ASSERT_EQ(fBenutzer.AlertIDs(), (std::vector<int16_t>{kEintraegeAusgelassenAlert}));
    EXPECT_EQ(fBenutzer.alerts[0].second[0], "1");
    EXPECT_EQ(fBenutzer.alerts[0].second[1], "");
    EXPECT_FALSE(balance->IsGebucht());
    command->Free();
}

TEST_F(MarkAs, OneTransferOffersItsOwnAmountAndDatesTwoOfferTodayAndZero) {
    // Friday, 5 April 2024, and one value day on national transfers: the
    // Saturday becomes the Monday.
    const DMYLong friday = MakeDMYLong(2024, 4, 5);
    // Friday the 5th plus one day is Saturday the 6th, which moves on to Monday the 8th, the value
    // date expected below.
    fAccount->fTageW[0] = 1;
    fAccount->Save(nullptr, 0);
    TKontoeintrag* one = Pending(6301, 2, 12345, friday);
    TKontoeintrag* a = Pending(6302, 9, 500);
    TKontoeintrag* b = Pending(6303, 9, 700);
    // The value day set above is looked up by kind and account. If either were different, the date
    // checks below would not test the shift.
    ASSERT_EQ(one->GetKind(), 2);
    ASSERT_EQ(one->GetEigenkontoID(), fAccount->GetID());
    // Just one of the three entries is selected, which is what makes the dialog offer that entry's
    // own date and amount.
    Select({RowOf(one)});
    auto* command = Gebucht<TMarkAsGebuchtCommand>();
    command->DoIt();
    ASSERT_EQ(fBenutzer.bookingShown.size(), 1u);
    const BuchungsAngaben shown = fBenutzer.bookingShown[0];
    EXPECT_TRUE(shown.single);
    EXPECT_EQ(shown.bookingDate, friday);
    EXPECT_EQ(shown.valueDate, MakeDMYLong(2024, 4, 8));
    EXPECT_EQ(std::llround(shown.amount), 12345);
    EXPECT_FALSE(shown.lockAmount);
    // The dialog is confirmed as offered, so the entry takes over both dates shown: booked on the
    // 5th, value on the 8th.
    EXPECT_EQ(one->GetValutaDatum(), MakeDMYLong(2024, 4, 8));
    EXPECT_EQ(one->GetGebuchtDatum(), friday);
    command->Free();

    fBenutzer = Benutzer{};
    // The transfer's row is dropped first, so that exactly two entries go into the second run.
    fListView->SelectNone(false);
    Select({RowOf(a), RowOf(b)});
    command = Gebucht<TMarkAsGebuchtCommand>();
    command->DoIt();
    ASSERT_EQ(fBenutzer.bookingShown.size(), 1u);
    EXPECT_FALSE(fBenutzer.bookingShown[0].single);
    EXPECT_EQ(fBenutzer.bookingShown[0].bookingDate, kHeute);
    EXPECT_EQ(fBenutzer.bookingShown[0].valueDate, kHeute);
    // Two entries have no common amount, so the dialog shows 0. That 0 must not be written back,
    // hence the check that 500 and 700 are still there.
    EXPECT_EQ(fBenutzer.bookingShown[0].amount, 0);
    EXPECT_EQ(std::llround(a->GetBetrag(kWaehrungEUR)), 500) << "amounts stay";
    EXPECT_EQ(std::llround(b->GetBetrag(kWaehrungEUR)), 700);
    EXPECT_TRUE(a->IsGebucht());
    command->Free();
}

TEST_F(MarkAs, ACancelledBookingDialogChangesNothing) {
    TKontoeintrag* entry = Pending(6401, 9, 100);
    Select({});
    fBenutzer.confirmBooking = false;
    auto* command = Gebucht<TMarkAsGebuchtCommand>();
    // The cancel leaves DoIt as an exception. ADD_FAILURE records a missing one without ending the
    // test, so the command is still freed below.
    try {
        command->DoIt();
        ADD_FAILURE() << "the cancel went on";
    } catch (...) {
        const TMAException failure = CaughtFailure(std::current_exception());
        EXPECT_EQ(failure.error, 0);
        EXPECT_EQ(failure.message, 0x820000) << "the silent cancel";
    }
    EXPECT_FALSE(entry->IsGebucht());
    EXPECT_FALSE(IsBulkUpdateActive());
    command->Free();
}

// A store that fails at the third entry marked.
class FailingAtThird : public TMarkAsGebuchtCommand {
public:
    // Throws before the base class is called, so the third entry stays as it was while the first
    // two have gone through the real marking.
    void MarkEntry(TKontoeintrag* entry) override {
        if (++marked == 3)
            Failure(-34, 0);
        TMarkAsGebuchtCommand::MarkEntry(entry);
    }
    // Counts calls, not successes: it is raised before the comparison, so the calls see 1, 2 and
    // 3.
    int marked = 0;
};

TEST_F(MarkAs, AFailureHalfWayEndsTheBulkUpdateAndKeepsTheEarlierMarks) {
    std::vector<TKontoeintrag*> entries;
    // 35 entries are more than 30, so the progress window is open when the third one fails and its
    // closing can be checked.
    for (int i = 0; i < 35; ++i)
        entries.push_back(Pending(6500 + i, 9, 100 + i));
    Select({});
    auto* command = Gebucht<FailingAtThird>();
    EXPECT_ANY_THROW(command->DoIt());
    EXPECT_FALSE(IsBulkUpdateActive());
    EXPECT_EQ(fBenutzer.progressClosed, 1) << "the progress window closes too";
    // There is no rollback: entries 0 and 1 keep their marks, entry 2 is the one that failed, and
    // entry 3 shows that the loop did not go on.
    EXPECT_TRUE(entries[0]->IsGebucht());
    EXPECT_TRUE(entries[1]->IsGebucht());
    EXPECT_FALSE(entries[2]->IsGebucht());
    EXPECT_FALSE(entries[3]->IsGebucht());
    command->Free();
}

TEST_F(MarkAs, NotExecutedAsksFirstAndRefusesKindSix) {
    TKontoeintrag* order = Pending(6601, 9, 100);
    order->fValutaDatum = kHeute;
    TKontoeintrag* other = Pending(6602, 6, 100);
    Select({});
    fBenutzer.answers = {2};
    auto* command = new TMarkAsNichtAusgefuehrtCommand();
    command->InitMarkAsNichtAusgefuehrtCommand(2350, fListView);
    command->DoIt();
    EXPECT_EQ(fBenutzer.AlertIDs(), (std::vector<int16_t>{kNichtAusgefuehrtAlert})) << "answered 2: nothing";
    EXPECT_TRUE(order->IsPendingEntry());
    fBenutzer = Benutzer{};
    // The same command runs again with no prepared answer, and now it goes through. The declined
    // run must therefore have left nothing behind in the command.
    command->DoIt();
    EXPECT_EQ(fBenutzer.AlertIDs(), (std::vector<int16_t>{kNichtAusgefuehrtAlert, kEintraegeAusgelassenAlert}));
    // The refusal report is the second alert, after the confirmation, so its count is found at
    // index 1.
    EXPECT_EQ(fBenutzer.alerts[1].second[0], "1") << "kind 6 refused";
    EXPECT_FALSE(order->IsPendingEntry()) << "back to an order";
    EXPECT_TRUE(other->IsPendingEntry());
    command->Free();
}

// An entry of the selection open in its editor stops each mark-as command
// before its confirmation: alert 2304 only, and no entry changes, not even
// the ones without an editor.
TEST_F(MarkAs, AnEntryOpenInItsEditorStopsEveryMarkAsCommandWithAlert2304) {
    // A table of plain function pointers. The lambdas capture nothing and spell out the base class
    // as their return type, because without that they would not convert to this pointer type.
    struct Case {
        const char* name;
        TMarkAsCommand* (*make)(TView* view);
    } cases[] = {
        {"booked",
         [](TView* view) -> TMarkAsCommand* {
             auto* command = new TMarkAsGebuchtCommand();
             command->InitMarkAsGebuchtCommand(2351, view);
             return command;
         }},
        {"not executed",
         [](TView* view) -> TMarkAsCommand* {
             auto* command = new TMarkAsNichtAusgefuehrtCommand();
             command->InitMarkAsNichtAusgefuehrtCommand(2350, view);
             return command;
         }},
        {"not booked",
         [](TView* view) -> TMarkAsCommand* {
             auto* command = new TMarkAsNichtGebuchtCommand();
             command->InitMarkAsNichtGebuchtCommand(2352, view);
             return command;
         }},
    };
    // One entry is booked and the other is not, so booking and un-booking would each have
    // something to change if the command went on.
    TKontoeintrag* closed = Pending(6701, 9, 100);
    TKontoeintrag* open = Pending(6702, 9, 200);
    closed->fValutaDatum = kHeute;
    closed->fGebuchtDatum = kHeute;
    closed->Save(nullptr, 0);
    const bool closedBooked = closed->IsGebucht();
    const bool openBooked = open->IsGebucht();
    // The list view stands in for the editor: only its being there counts.
    open->fEditView = Select({});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fBenutzer = Benutzer{};
        // An answer lies ready in case a confirmation is asked after all. The command would then
        // go on, and the list of alerts would differ.
        fBenutzer.answers = {1};
        Select({});
        TMarkAsCommand* command = c.make(fListView);
        command->DoIt();
        EXPECT_EQ(fBenutzer.AlertIDs(), (std::vector<int16_t>{kEintragOffenAlert}));
        EXPECT_TRUE(fBenutzer.bookingShown.empty());
        EXPECT_EQ(fBenutzer.progressOpened, 0);
        EXPECT_FALSE(IsBulkUpdateActive());
        EXPECT_EQ(closed->IsGebucht(), closedBooked);
        EXPECT_EQ(open->IsGebucht(), openBooked);
        EXPECT_TRUE(open->IsPendingEntry());
        command->Free();
    }
    // The list view is not really this entry's editor, so the pointer is taken off before the
    // fixture clears up.
    open->fEditView = nullptr;
}

} // namespace markasbefehltest
