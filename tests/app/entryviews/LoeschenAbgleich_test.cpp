// Deleting entries (collectives once, bank-side orders asked about and
// cancelled through a fake bank, linked pairs unlinked first), the balance
// reconciliation's entries with a store that fails half-way, and the order
// stock query, on a file database.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

#include "EintragsBefehlTest.h"
#include "UFailure.h"
#include "UKontoeintragBefehle.h"
#include "UKontoeintragServices.h"
#include "UKontoeintragSpeicher.h"

namespace loeschenabgleichtest {

using namespace eintragsbefehltest;

// The bank: keeps the orders named, deletes the others it is given.
struct Bank {
    // IDs of the orders the bank refuses to cancel; an order not listed here is deleted. Empty by
    // default, so a test that sets nothing gets a bank that accepts everything.
    std::vector<int32_t> failing;
    // IDs in the order they were handed over, kept and deleted ones alike, so a test can check
    // both the set and the sequence.
    std::vector<int32_t> seen;
    int runs = 0;
};
// The hook is a plain function without a context argument, so it reaches the running test's bank
// through this pointer. It is valid only between SetUp and TearDown.
Bank* gBank = nullptr;

// Stands in for the bank run of the delete command. Each order gets exactly one answer: KeepEntry
// if its ID is in failing, DeleteEntryNow otherwise. The ID is recorded before the answer, while
// the entry is certainly still there.
void FakeBankLauf(KontoeintragLoeschAuftrag* command) {
    ++gBank->runs;
    for (TKontoeintrag* entry : command->BankAuftragsEintraege()) {
        gBank->seen.push_back(entry->GetID());
        if (std::find(gBank->failing.begin(), gBank->failing.end(), entry->GetID()) != gBank->failing.end())
            command->KeepEntry(entry);
        else
            command->DeleteEntryNow(entry);
    }
}

std::vector<int16_t>* gEintragAlerts = nullptr;
// Answers every alert with 1 and records its number, so a test can prove that no question came up
// by finding the list empty. The text is ignored.
int16_t ZaehleEintragAlert(int16_t id, const std::string&) {
    gEintragAlerts->push_back(id);
    return 1;
}

class Loeschen : public EintragsBefehlFixture {
public:
    // The base fixture is set up first. Each global pointer is set before the hook that
    // dereferences it is installed.
    void SetUp() override {
        EintragsBefehlFixture::SetUp();
        gBank = &fBank;
        SetBankLoeschLauf(&FakeBankLauf);
        gEintragAlerts = &fEintragAlerts;
        SetEintragAlertProc(&ZaehleEintragAlert);
    }
    // Hooks come out before the pointers are cleared, because both fakes dereference their pointer
    // unchecked. The members they point to die with the fixture.
    void TearDown() override {
        SetEintragAlertProc(nullptr);
        SetBankLoeschLauf(nullptr);
        gBank = nullptr;
        gEintragAlerts = nullptr;
        EintragsBefehlFixture::TearDown();
    }
    // Builds and initialises the command without running it, so a test can look at fSelected and
    // fBankOrders, which initialisation has already filled. The caller runs the command and calls
    // Free on it.
    TKontoeintragDeleteCommand* Delete(std::initializer_list<TKontoeintrag*> entries) {
        std::vector<TKontoeintrag*> selection;
        for (TKontoeintrag* entry : entries) {
            entry->Retain();
            selection.push_back(entry);
        }
        auto* command = new TKontoeintragDeleteCommand();
        command->InitKontoeintragDeleteCommand(1010, nullptr, nullptr, &selection);
        // The framework's progress window over the deletion is not what
        // these cases look at.
        command->fProgressThreshold = 1000;
        return command;
    }
    // An order the bank holds: online, pending, standing.
    TKontoeintrag* Standing(int32_t id) {
        // Starts as an ordinary pending entry and is then given status 4 and type 46, a pair that
        // counts as bank-side whatever the execution date. The second Save brings these late
        // changes into the store.
        TKontoeintrag* entry = Pending(id, 9, 2500);
        entry->fStatus = 4;
        entry->fAuftragsart = 46;
        entry->Save(nullptr, 0);
        return entry;
    }
    // Deleted entries leave no list behind holding them.
    TKontoeintrag* Pending(int32_t id, int16_t kind, int64_t cents) {
        // Hides the base method of the same name, so the tests of this class always get entries
        // dated kHeute.
        return EintragsBefehlFixture::Pending(id, kind, cents, kHeute, false);
    }
    Bank fBank;
    std::vector<int16_t> fEintragAlerts;
};

TEST_F(Loeschen, ACollectiveWithTwoMembersIsDeletedOnce) {
    TKontoeintrag* collective = Pending(7100, 16, 0);
    TKontoeintrag* first = Pending(7101, 9, 1000);
    TKontoeintrag* second = Pending(7102, 9, 2000);
    for (TKontoeintrag* member : {first, second}) {
        // Membership is held on the member's side: it names the collective's ID, and the
        // collective itself is not changed.
        member->fSammlerID = collective->GetID();
        member->Save(nullptr, 0);
    }
    TKontoeintragDeleteCommand* command = Delete({collective, first, second});
    ASSERT_EQ(command->fSelected.size(), 1u) << "the members go with their collective";
    EXPECT_EQ(command->fSelected[0], collective);
    Run(command);
    EXPECT_TRUE(StoredIDs().empty());
    EXPECT_EQ(fBank.runs, 0);
    command->Free();
}

TEST_F(Loeschen, APendingStandingOrderAsksAndBankOffDeletesOnlyHere) {
    TKontoeintrag* order = Standing(7201);
    // The user agrees to the deletion but not to cancelling at the bank. The bank run must then be
    // skipped, while the entry still disappears from the store.
    fBenutzer.answerAtBank = false;
    TKontoeintragDeleteCommand* command = Delete({order});
    ASSERT_EQ(command->fBankOrders.size(), 1u);
    Run(command);
    // One element is recorded per question, holding the initial state of the choice. Comparing
    // with {true} therefore checks two things: asked once, and preset to on.
    EXPECT_EQ(fBenutzer.bankAsked, (std::vector<bool>{true})) << "'BDEL' starts on for a pending order";
    EXPECT_EQ(fBank.runs, 0);
    EXPECT_TRUE(StoredIDs().empty());
    command->Free();
}

TEST_F(Loeschen, ACancelledBankQuestionDeletesNothing) {
    TKontoeintrag* order = Standing(7251);
    fBenutzer.confirmBank = false;
    TKontoeintragDeleteCommand* command = Delete({order});
    try {
        // A cancel leaves DoIt as an exception carrying error -128, so returning normally counts
        // as a failure here.
        command->DoIt();
        ADD_FAILURE() << "went on";
    } catch (...) {
        EXPECT_EQ(CaughtFailure(std::current_exception()).error, -128);
    }
    EXPECT_EQ(StoredIDs(), (std::set<int32_t>{7251}));
    command->Free();
}

TEST_F(Loeschen, AnOrderAndItsLinkedBookingAreUnlinkedFirst) {
    TKontoeintrag* order = Pending(7301, 9, 4000);
    TKontoeintrag* booking = Pending(7302, 7, 4000);
    // Linked as the entries hold the link; the deletion of either would
    // otherwise ask about the other.
    order->fGegenbuchungID = booking->GetID();
    booking->fGegenbuchungID = order->GetID();
    TKontoeintragDeleteCommand* command = Delete({order, booking});
    // Checked before Run: the links are already undone by initialising the command, not by
    // executing it.
    EXPECT_FALSE(order->HasGegenbuchung());
    EXPECT_FALSE(booking->HasGegenbuchung());
    Run(command);
    EXPECT_TRUE(StoredIDs().empty());
    EXPECT_TRUE(fEintragAlerts.empty()) << "nobody is asked about the other of the pair";
    command->Free();
}

TEST_F(Loeschen, BankSideOrdersAreFormFourPendingAndDueAfterToday) {
    // Has to lie after kHeute, otherwise the rows for types 4 and 38 would no longer be bank-side.
    const DMYLong tomorrow = MakeDMYLong(2024, 4, 4);
    // Bank-side needs status 4 and a pending entry in every row. Types 4 and 38 also need an
    // execution date after today, so type 4 due on kHeute is refused and due tomorrow is accepted.
    // Types 6 and 46 are accepted regardless of the date, even for 1 January 2024.
    const struct {
        int16_t state;
        int16_t orderType;
        DMYLong execution;
        bool pending;
        bool bankSide;
    } cases[] = {
        {4, 4, kHeute, true, false},    // scheduled, due today
        {4, 4, tomorrow, true, true},   // scheduled, due tomorrow
        {4, 38, tomorrow, true, true},  // SEPA scheduled
        {4, 5, tomorrow, true, false},  // a collective type on a single order
        {1, 4, tomorrow, true, false},  // printed form
        {4, 6, kHeute, true, true},     // standing
        {4, 46, MakeDMYLong(2024, 1, 1), true, true},
        {4, 46, tomorrow, false, false}, // not pending
        {4, 1, tomorrow, true, false},  // single order
    };
    int32_t id = 7400;
    for (const auto& c : cases) {
        TKontoeintrag* entry = Pending(++id, 9, 100);
        entry->fStatus = c.state;
        entry->fAuftragsart = c.orderType;
        entry->fAusfuehrungsdatum = c.execution;
        // An entry made by Pending stops counting as pending once this date is zero.
        if (!c.pending)
            entry->fKontobuchDatum = 0;
        // Today is passed in, so the result does not depend on the clock. The changed fields are
        // not saved; the check works on the entry in memory.
        EXPECT_EQ(IsBankseitigerAuftrag(entry, kHeute), c.bankSide)
            << "state " << c.state << " type " << c.orderType << " pending " << c.pending;
    }
}

TEST_F(Loeschen, TheBankFailingOneOrderKeepsItAndItsOwner) {
    TKontoeintrag* collective = Pending(7501, 16, 0);
    TKontoeintrag* member = Standing(7502);
    member->fSammlerID = collective->GetID();
    member->Save(nullptr, 0);
    TKontoeintrag* alone = Standing(7503);
    // Of the two bank orders, 7502 is kept and 7503 is deleted. The collective 7501 is no bank
    // order itself, but it must survive because its member 7502 does.
    fBank.failing = {7502};
    TKontoeintragDeleteCommand* command = Delete({collective, member, alone});
    // The member counts as a bank order although it was selected together with its collective.
    EXPECT_EQ(command->fBankOrders.size(), 2u);
    command->DoIt();
    EXPECT_EQ(fBank.runs, 1);
    EXPECT_EQ(fBank.seen, (std::vector<int32_t>{7502, 7503}));
    EXPECT_EQ(StoredIDs(), (std::set<int32_t>{7501, 7502})) << "the failed order and its collective stay";
    EXPECT_TRUE(command->SucheAuftragsIDs()) << "'AFID' off: ids are looked up again";
    command->Free();
}

// ---- balance reconciliation

// A store that fails at the given write of the reconciliation.
int32_t gFailAt = 0;
// Called with the number of the write about to be judged. With gFailAt at 0 neither write 1 nor
// write 2 matches, so nothing fails.
void FailAtWrite(int32_t write) {
    if (write == gFailAt)
        Failure(-34, 0);
}

class Abgleich : public EintragsBefehlFixture {
public:
    // Takes the write check out again even after a test that failed, so it cannot reach the next
    // one.
    void TearDown() override {
        SetAbgleichSchreibPruefung(nullptr);
        EintragsBefehlFixture::TearDown();
    }
    TKontoAbgleichCommand* Make() {
        fAccount->Retain();
        auto* command = new TKontoAbgleichCommand();
        command->InitKontoAbgleichCommand(3301, fAccount);
        return command;
    }
    // The entries the command stored, kind 22 first.
    std::vector<TKontoeintrag*> Made(const std::set<int32_t>& before) {
        // Finds the new entries as the difference between the store now and the IDs in before,
        // which must therefore be collected before DoIt. Sorting by descending kind puts 22 at
        // index 0 and 6 at index 1, which the tests rely on.
        std::vector<TKontoeintrag*> made;
        for (int32_t id : StoredIDs())
            if (!before.count(id))
                made.push_back(GetKontoeintragByID(kKontobuchEintragType, id));
        std::sort(made.begin(), made.end(),
                  [](TKontoeintrag* a, TKontoeintrag* b) { return a->GetKind() > b->GetKind(); });
        for (TKontoeintrag* e : made)
            fHeld.push_back(e);
        return made;
    }
};

TEST_F(Abgleich, AnUnchangedBalanceStillMakesACorrectionOfZero) {
    const std::set<int32_t> before = StoredIDs();
    TKontoAbgleichCommand* command = Make();
    command->DoIt();
    ASSERT_EQ(fBenutzer.balanceShown.size(), 1u);
    // Nothing was typed, so the dialog's new balance equals the current one and the correction,
    // being their difference, is 0. Both entries are stored all the same.
    EXPECT_EQ(fBenutzer.balanceShown[0].newBalance, fBenutzer.balanceShown[0].balance);
    const std::vector<TKontoeintrag*> made = Made(before);
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(made[0]->GetKind(), 22);
    EXPECT_EQ(made[1]->GetKind(), 6);
    EXPECT_EQ(made[1]->GetSammlerID(), made[0]->GetID()) << "owned by the balance entry";
    EXPECT_EQ(made[1]->GetBetrag(kWaehrungEUR), 0);
    command->Free();
}

TEST_F(Abgleich, TheBalanceDateGoesIntoEveryDateOfBothEntries) {
    const DMYLong date = MakeDMYLong(2024, 3, 28);
    fBenutzer.typedBalanceDate = date;
    // The typed amount counts only with this switch on; without it the balance stays as shown.
    fBenutzer.typeNewBalance = true;
    fBenutzer.typedNewBalance = -4711;
    const std::set<int32_t> before = StoredIDs();
    TKontoAbgleichCommand* command = Make();
    command->DoIt();
    const std::vector<TKontoeintrag*> made = Made(before);
    ASSERT_EQ(made.size(), 2u);
    for (TKontoeintrag* e : made) {
        EXPECT_EQ(e->GetBuchungsdatum(), date) << e->GetKind();
        EXPECT_EQ(e->GetPendingDatum(), date) << e->GetKind();
        EXPECT_EQ(e->GetValutaDatum(), date) << e->GetKind();
        EXPECT_EQ(e->GetAusfuehrungsdatum(), date) << e->GetKind();
        EXPECT_EQ(e->GetLetzteAusfuehrung(), date) << e->GetKind();
    }
    // The correction is the new balance minus the one shown: with 1000 shown it would be -4711 -
    // 1000 = -5711. Both sides are rounded to whole numbers before comparing.
    EXPECT_EQ(std::llround(made[1]->GetBetragSigned(kWaehrungEUR)), -4711 - std::llround(fBenutzer.balanceShown[0].balance));
    command->Free();
}

TEST_F(Abgleich, AStoreFailingAtEitherSaveLeavesNeitherEntry) {
    // Failing at 1 stops before anything is stored. Failing at 2 is the harder case, as the first
    // entry has already been through its save and must not remain.
    for (int32_t at : {1, 2}) {
        gFailAt = at;
        SetAbgleichSchreibPruefung(&FailAtWrite);
        const std::set<int32_t> before = StoredIDs();
        TKontoAbgleichCommand* command = Make();
        EXPECT_ANY_THROW(command->DoIt());
        EXPECT_EQ(StoredIDs(), before) << "failing at save " << at;
        command->Free();
    }
}

TEST_F(Abgleich, ACancelledDialogStoresNothing) {
    fBenutzer.confirmBalance = false;
    const std::set<int32_t> before = StoredIDs();
    TKontoAbgleichCommand* command = Make();
    // Unlike a cancelled bank question, this cancel is no exception: DoIt returns normally and the
    // store is unchanged.
    command->DoIt();
    EXPECT_EQ(StoredIDs(), before);
    command->Free();
}

// ---- order stock

struct Abfrage {
    int32_t accountID = 0;
    bool standing = false;
    int runs = 0;
};
// The lambdas below capture nothing, so they share their state with the test through these
// globals.
Abfrage* gAbfrage = nullptr;
int32_t gGewaehlt = 0;

TEST_F(Abgleich, TheOrderStockQueriesTheChosenAccountOrStopsWithACancel) {
    Abfrage abfrage;
    gAbfrage = &abfrage;
    SetAuftragsbestandAbfrage([](TEigenkonto* account, bool standing) {
        gAbfrage->accountID = account->GetID();
        gAbfrage->standing = standing;
        ++gAbfrage->runs;
    });
    // Works on a copy of the current answers and replaces only the account choice; the others stay
    // as the fixture set them.
    EintragsBefehlsFragen fragen = GetEintragsBefehlsFragen();
    gGewaehlt = fAccount->GetID();
    fragen.chooseAccount = [](int32_t& id) {
        id = gGewaehlt;
        return gGewaehlt != 0;
    };
    SetEintragsBefehlsFragen(fragen);
    for (int16_t number : {kTerminBestandCommand, kDauerBestandCommand}) {
        auto* command = new TCheckTerminOrDauerTransfersCommand();
        command->InitNoChangesCommand(number, nullptr, nullptr, nullptr);
        command->DoIt();
        EXPECT_EQ(abfrage.accountID, fAccount->GetID());
        EXPECT_EQ(abfrage.standing, number == kDauerBestandCommand);
        command->Free();
    }
    // With 0 the account question returns false, which stands for a cancel. DoIt must then throw
    // -128 before it reaches the query.
    gGewaehlt = 0;
    auto* command = new TCheckTerminOrDauerTransfersCommand();
    command->InitNoChangesCommand(kTerminBestandCommand, nullptr, nullptr, nullptr);
    try {
        command->DoIt();
        ADD_FAILURE() << "went on";
    } catch (...) {
        EXPECT_EQ(CaughtFailure(std::current_exception()).error, -128);
    }
    // Both runs come from the loop, one per command number; the cancelled command added none.
    EXPECT_EQ(abfrage.runs, 2);
    command->Free();
    // The hook goes first, since it writes through gAbfrage, which points to a local of this test.
    SetAuftragsbestandAbfrage(nullptr);
    gAbfrage = nullptr;
}

} // namespace loeschenabgleichtest
