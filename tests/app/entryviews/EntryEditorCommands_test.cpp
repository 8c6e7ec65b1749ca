// The entry editor's own commands: their enabling over the entry's kind,
// its sent and pending state, the list's writability, repetition, a running
// execution and the lock; executing an order at once (cancelled, not
// stored, discarded, handed to the execution command); the key commands;
// the lock that keeps the receipt button and the tabs usable; and the
// editor's reaction to banks and accounts changed or deleted elsewhere.
#include <QApplication>

#include <optional>
#include <string>
#include <vector>

#include "EntryEditorTestSupport.h"
#include "UBank.h"
#include "UBetragFelder.h"
#include "UButtons.h"
#include "UEigenkonto.h"
#include "UFailure.h"
#include "UFormatNumber.h"
#include "UFremdkonto.h"
#include "UKontoeintrag.h"
#include "UEntity.h"
#include "UEntityView.h"
#include "UKontoeintragKarteiView.h"
#include "UKontoeintragView.h"
#include "UNumbers.h"
#include "UZentavoDialogItems.h"
#include "UZentavoViews.h"
#include "ui/Menus.h"

namespace entryeditorcommandstest {

// ---- enabling

struct EnablingRow {
    const char* name;
    EditorCommandFacts facts;
    EditorCommandEnabling expected;
};

// Sets only what a shown entry needs; the other facts keep the defaults of EditorCommandFacts, so
// a table row names just what departs from them.
EditorCommandFacts Facts(int16_t kind) {
    EditorCommandFacts f;
    f.shown = true;
    f.kind = kind;
    return f;
}
// Applies the change to a fresh copy, so rows cannot influence each other: With(9, sent = true) is
// a shown entry of kind 9 whose only further difference is that it was sent.
template <class Change>
EditorCommandFacts With(int16_t kind, Change change) {
    EditorCommandFacts f = Facts(kind);
    change(f);
    return f;
}

// Rows are best read in pairs. Kind 2 in a read-only list loses printing, but the same entry
// pending keeps it; sending is off in both. Repetition takes away sending and storing from kind 2,
// while a standing order of kind 9 loses only storing.
TEST(EntryEditorCommandEnabling, FollowsKindStateListExecutionAndLock) {
    // printable, sendable, store (1020), new record (1021)
    const EnablingRow rows[] = {
        {"a transfer", Facts(2), {true, true, true, true}},
        {"a SEPA debit", Facts(11), {true, true, true, true}},
        {"a foreign payment prints no form", Facts(10), {false, true, true, true}},
        {"a cheque received prints none", Facts(5), {false, true, true, true}},
        {"a booking is no order", Facts(6), {true, false, true, true}},
        {"a collective order never makes a new record", Facts(16), {false, false, true, false}},
        {"a statement", Facts(22), {false, false, true, true}},
        {"sent", With(9, [](auto& f) { f.sent = true; }), {false, false, true, true}},
        {"pending in a read-only list prints", With(2, [](auto& f) { f.pending = true, f.writable = false; }),
         {true, false, true, true}},
        {"pending is not sent again", With(2, [](auto& f) { f.pending = true; }), {true, false, true, true}},
        {"a read-only list", With(2, [](auto& f) { f.writable = false; }), {false, false, true, true}},
        {"repeating is never stored by the editor",
         With(2, [](auto& f) { f.repeating = true; }), {true, false, false, true}},
        {"a repeating standing order is sent",
         With(9, [](auto& f) { f.repeating = true, f.standingOrder = true; }), {true, true, false, true}},
        {"an execution running", With(9, [](auto& f) { f.executionRunning = true; }), {true, false, true, true}},
        {"locked", With(9, [](auto& f) { f.locked = true; }), {false, false, true, true}},
        {"no entry", EditorCommandFacts{}, {false, false, false, false}},
    };
    // The four flags use EXPECT and carry the row's name, so one wrong flag hides neither the
    // others nor the later rows.
    for (const EnablingRow& row : rows) {
        const EditorCommandEnabling got = EnableEditorCommands(row.facts);
        EXPECT_EQ(got.printable, row.expected.printable) << row.name;
        EXPECT_EQ(got.sendable, row.expected.sendable) << row.name;
        EXPECT_EQ(got.store, row.expected.store) << row.name;
        EXPECT_EQ(got.newRecord, row.expected.newRecord) << row.name;
    }
}

// Sweeps kinds 0 to 30, including numbers the table above has no row for, so the rule cannot hang
// on a particular kind.
TEST(EntryEditorCommandEnabling, ARunningExecutionDisablesSendingForEveryKind) {
    for (int16_t kind = 0; kind <= 30; ++kind) {
        EditorCommandFacts f = Facts(kind);
        f.executionRunning = true;
        EXPECT_FALSE(EnableEditorCommands(f).sendable) << kind;
    }
}

// ---- the editor on screen

// An editor whose store is the test's: whether it goes through and how the
// save question was answered.
class TEditorCommandTestView : public TKontoeintragItemView {
    // The class reference lets the view resource create this class by name; the fixture registers
    // it before it opens the window.
    MA_DECLARE_CLASS(TEditorCommandTestView)
public:
    // Replaces the real store but runs the dismissal hooks in sequence, because ExecuteOrderNow
    // judges the outcome by the state they leave: fDismissed for whether it went through, the last
    // answer for a discarded save question. The attempt is counted before a failure is raised, so
    // a failing store counts too.
    void StoreRecord(bool keepOpen) override {
        ++stores;
        if (storeFails)
            Failure(-34, 0);
        // Clears the answer of the previous dismissal; AfterDismiss below then records the new
        // one. Swapping the two would wipe the answer the command needs.
        BeforeDismiss(fDefaultItem);
        fDismissed = storeGoesThrough;
        fDismisser = fDefaultItem;
        AfterDismiss(fDefaultItem, answer);
        if (keepOpen)
            ResetDismissal();
    }
    bool storeFails = false;
    bool storeGoesThrough = true;
    // Handed to AfterDismiss as the reply to the save question; 3 means discarded and sets
    // fLastAnswerWas3.
    int16_t answer = 1;
    int stores = 0;
};
MA_DEFINE_CLASS(TEditorCommandTestView, TKontoeintragItemView)

std::vector<EintragsBefehl>& Recorded() {
    // RecordExecution is a free function without access to the fixture, so the requests go through
    // this static. It outlives a single test, which is why SetUp clears it.
    static std::vector<EintragsBefehl> recorded;
    return recorded;
}

// Stands in for the execution command: keeps a copy of the request for the test to inspect and
// returns a real command built from it, which the caller has to free.
TCommand* RecordExecution(const EintragsBefehl& request) {
    Recorded().push_back(request);
    auto* command = new TVorgemerkterEintragsBefehl();
    command->InitVorgemerkterEintragsBefehl(request);
    return command;
}

// Opens a window whose editor is the test double and replaces the services around it, so that
// alerts, the command key and the execution are steered by members. What SetUp registers or swaps
// globally, TearDown puts back, since those settings would otherwise reach into the next test.
class EntryEditorCommands : public ToolkitViewTest {
protected:
    static void SetUpTestSuite() {
        ToolkitViewTest::SetUpTestSuite();
        entryeditortest::StartEditorUnits();
        RegisterClassName(TEditorCommandTestView::ClassRef());
    }
    void SetUp() override {
        ToolkitViewTest::SetUp();
        // The resources must be in place before OpenWindow, which builds the editor's window from
        // them.
        resources_.emplace();
        register_.emplace();
        Recorded().clear();
        RegisterEintragsBefehl("TAusfuehrungsCommandForTransfer", &RecordExecution);
        KontoeintragEditorDienste dienste;
        // No dialog appears: the alert's number is noted and alertAnswer_ is returned as the
        // button pressed. The lambda holds the fixture's pointer, so it must be replaced again
        // before the fixture goes.
        dienste.alert = [this](int16_t alertID, TView*) {
            alerts_.push_back(alertID);
            return alertAnswer_;
        };
        dienste.executionRunning = [] { return false; };
        dienste.commandKeyDown = [this] { return commandKey_; };
        savedDienste_ = SetKontoeintragEditorDienste(std::move(dienste));
        // A failure while the window is built becomes a readable test failure with its code. SetUp
        // then returns early with editor_ still null, which TearDown allows for.
        try {
            ASSERT_NE(OpenWindow(30240), nullptr);
        } catch (const TMAException& failure) {
            FAIL() << "the editor's window: " << failure.error << '/' << failure.message;
        }
        window_->Open();
        editor_ = dynamic_cast<TEditorCommandTestView*>(window_->FindSubView(ui::FourCC("DLOG")));
        ASSERT_NE(editor_, nullptr);
        // The tab popup gets its four items here; they count from 1, so Command-3 lands on the
        // third, "Kategorien".
        ui::MenuRef tabs = ui::NewMenu(300, "Reiter");
        for (const char* name : {"Daten", "Notiz", "Kategorien", "Info"})
            ui::AppendMenuItemText(tabs, name);
        Find<TTabPanelView>("PZEG")->SetPopupMenu(tabs, 300, 1, false);
    }
    // The editor lets go of the entry before the fixture releases it, and the window is taken down
    // while the resources and replaced services still stand.
    void TearDown() override {
        if (editor_)
            editor_->fEntity = nullptr;
        if (entry_)
            entry_->Release();
        ToolkitViewTest::TearDown();
        RegisterEintragsBefehl("TAusfuehrungsCommandForTransfer", nullptr);
        SetKontoeintragEditorDienste(std::move(savedDienste_));
        register_.reset();
        resources_.reset();
    }
    // The array reference admits only four-character identifiers plus the terminator. The result
    // is null when no view has the identifier or the view is of another class.
    template <class View>
    View* Find(const char (&id)[5]) {
        return dynamic_cast<View*>(window_->FindSubView(ui::FourCC(id)));
    }
    std::string Text(const char (&id)[5]) {
        std::string text;
        if (auto* field = Find<TStaticText>(id))
            field->GetText(text);
        return text;
    }
    // Puts the entry into the editor without filling its fields, so a text seen later in a field
    // was put there by the code under test. The fixture keeps the reference and releases it in
    // TearDown.
    TKontoeintrag* ShowTransfer() {
        entry_ = NewKontoeintrag(kKontoeintragType, 4711, 9);
        entry_->SetVerwendungszweck("Rechnung 17");
        editor_->fEntity = entry_;
        return entry_;
    }
    // Alerts still waiting in the editor, in queue order; alerts_ holds those already shown
    // through the service.
    std::vector<int16_t> Queued() {
        std::vector<int16_t> ids;
        for (const auto& alert : editor_->fPendingAlerts)
            ids.push_back(alert.alertID);
        return ids;
    }

    std::optional<entryeditortest::EditorResources> resources_;
    KontoeintragEditorDienste savedDienste_;
    TEditorCommandTestView* editor_ = nullptr;
    TKontoeintrag* entry_ = nullptr;
    std::vector<int16_t> alerts_;
    int16_t alertAnswer_ = 1;
    bool commandKey_ = false;
    std::optional<entryeditortest::UsedEntitiesForTest> register_;
};

TEST_F(EntryEditorCommands, ExecutingAtOnceAsksStoresAndHandsTheEntryOver) {
    TKontoeintrag* entry = ShowTransfer();
    commandKey_ = true;
    // Answer 1 to alert 2323 lets the command go on to StoreRecord and then to the function
    // registered for the execution, whose command comes back here.
    TCommand* command = editor_->ExecuteOrderNow();
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(alerts_, std::vector<int16_t>{2323});
    EXPECT_EQ(editor_->stores, 1);
    ASSERT_EQ(Recorded().size(), 1u);
    EXPECT_EQ(Recorded()[0].command, 2650);
    ASSERT_EQ(Recorded()[0].objects.size(), 1u);
    EXPECT_EQ(Recorded()[0].objects[0], entry);
    EXPECT_EQ(Recorded()[0].values, std::vector<int32_t>{1}) << "the command key was held";
    // The editor stays open after its store.
    EXPECT_FALSE(editor_->fDismissed);
    // The store had entered fDefaultItem here; four blanks show that the dismissal was reset
    // afterwards.
    EXPECT_EQ(editor_->fDismisser, ui::FourCC("    "));
    EXPECT_EQ(Text("VZCK"), "Rechnung 17") << "the purpose as stored";
    command->Free();
}

// Takes the command through its four early ends in turn. Settings carry over from one step to the
// next, so each step changes only what it needs.
TEST_F(EntryEditorCommands, ExecutingAtOnceEndsWithoutTheExecutionOtherwise) {
    ShowTransfer();
    // Answer 2: the user cancels, nothing is stored.
    alertAnswer_ = 2;
    try {
        editor_->ExecuteOrderNow();
        ADD_FAILURE() << "no cancel";
    } catch (...) {
        // -128 is the classic Mac OS code for a cancel by the user, which callers treat as a
        // silent end.
        EXPECT_EQ(CaughtFailure(std::current_exception()).error, -128);
    }
    EXPECT_EQ(editor_->stores, 0);
    // A store that does not go through: nothing more.
    alertAnswer_ = 1;
    alerts_.clear();
    // fDismissed stays false after the store, so the command stops there, without the second
    // alert.
    editor_->storeGoesThrough = false;
    EXPECT_EQ(editor_->ExecuteOrderNow(), nullptr);
    EXPECT_EQ(alerts_, std::vector<int16_t>{2323});
    // A discarded save question: alert 2322 and no execution.
    alerts_.clear();
    editor_->storeGoesThrough = true;
    // The store itself goes through this time; only the answer 3 recorded by AfterDismiss keeps
    // the order from being executed.
    editor_->answer = 3;
    EXPECT_EQ(editor_->ExecuteOrderNow(), nullptr);
    EXPECT_EQ(alerts_, (std::vector<int16_t>{2323, 2322}));
    // A failing store ends the command with its failure.
    editor_->storeFails = true;
    EXPECT_ANY_THROW(editor_->ExecuteOrderNow());
    // Nothing clears the record between the steps, so this one check covers all four.
    EXPECT_TRUE(Recorded().empty());
}

TEST_F(EntryEditorCommands, TheLastAnswerLivesFromOneDismissalToTheNext) {
    editor_->BeforeDismiss(0);
    editor_->AfterDismiss(0, 3);
    EXPECT_TRUE(editor_->fLastAnswerWas3);
    // The start of the next dismissal alone drops the flag, so an old answer 3 cannot stop a later
    // execution.
    editor_->BeforeDismiss(0);
    EXPECT_FALSE(editor_->fLastAnswerWas3);
    editor_->AfterDismiss(0, 1);
    EXPECT_FALSE(editor_->fLastAnswerWas3);
}

TEST_F(EntryEditorCommands, CommandDigitsChooseTabsAndOtherKeysGoOn) {
    EventInfo event;
    event.command = true;
    // Null means the key was dealt with on the spot and leaves no command to perform.
    EXPECT_EQ(editor_->DoCommandKey('3', event), nullptr);
    EXPECT_EQ(Find<TPopup>("PZEG")->GetCurrentItem(), 3);
    EXPECT_EQ(editor_->fTab, 3);
    editor_->DoCommandKey('1', event);
    EXPECT_EQ(editor_->fTab, 1);
    // Without its tab popup Command-3 goes to the record navigation: the
    // tab stays.
    TView* tabs = Find<TView>("PZEG");
    // Once detached, the popup is no longer found in the window and no longer freed with it, hence
    // the Free at the end.
    tabs->fSuperView->RemoveSubView(tabs);
    editor_->DoCommandKey('3', event);
    EXPECT_EQ(editor_->fTab, 1);
    tabs->Free();
}

TEST_F(EntryEditorCommands, ALockedEditorKeepsTheReceiptAndTheTabsUsable) {
    editor_->SetLocked(true);
    EXPECT_TRUE(Find<TView>("BLEG")->IsViewEnabled());
    EXPECT_TRUE(Find<TView>("PZEG")->IsViewEnabled());
    // Enabled and dimmed are separate states: a receipt button that takes clicks but looks grey
    // would pass the checks above.
    EXPECT_FALSE(Find<TControl>("BLEG")->IsDimmed());
    EXPECT_FALSE(Find<TView>("bSEL")->IsViewEnabled()) << "the other buttons are locked";
    EXPECT_FALSE(Find<TView>("MRFH")->IsViewEnabled());
}

// The expected row comes from the entry's place in the list. Both count from 1, so the second of
// three entries must end up as row 2.
TEST_F(EntryEditorCommands, ShowInListSelectsAndRevealsThePendingEntrysRowInTheAccountBook) {
    // The account book: a list that keeps three pending entries, the shown
    // one second.
    auto* list = new TEntityList();
    list->InitEntityList(kKontobuchEintragType, nullptr, false, false, true, 0, 0, TKeySpec{});
    TKontoeintrag* before = NewKontoeintrag(kKontobuchEintragType, 4710, 6);
    // Assigned to the fixture's member, so TearDown releases this one; the two neighbours are
    // released at the end of the test.
    entry_ = NewKontoeintrag(kKontobuchEintragType, 4711, 6);
    TKontoeintrag* after = NewKontoeintrag(kKontobuchEintragType, 4712, 6);
    for (TKontoeintrag* e : {before, entry_, after})
        list->InsertLast(e);
    auto* book = new TEntityTextGridView();
    book->InitEntityTextGridView(nullptr, nullptr, VPoint{}, VPoint{300, 200}, kSizeFixed, kSizeFixed, TextStyle{},
                                 0, 16, 0, 2, 50, false, false, false);
    book->fEntityList = list;
    book->InsertRowsAtStart(3, 16);
    TEigenkonto* opened = nullptr;
    // Starts from the services now in force, so only the opening of the account book is replaced
    // and the fixture's alert and key services stay.
    KontoeintragEditorDienste dienste = GetKontoeintragEditorDienste();
    dienste.openAccountBook = [&](TEigenkonto* account) -> TGridView* {
        opened = account;
        return book;
    };
    KontoeintragEditorDienste saved = SetKontoeintragEditorDienste(std::move(dienste));
    auto* account = new TEigenkonto();
    account->IEigenkonto(12, nullptr);
    editor_->fOwnAccount = account;
    editor_->fEntity = entry_;
    ASSERT_EQ(list->IdentityIndexOf(entry_), 2);
    // An earlier selection elsewhere in the book goes.
    book->SelectCellRect(1, 3, book->fColumnCount, 3, false, true, false);
    editor_->ShowInList();
    EXPECT_EQ(opened, account);
    EXPECT_EQ(book->FirstSelectedRow(), 2);
    EXPECT_EQ(book->LastSelectedRow(), 2) << "no extension of the selection";
    // The replaced service refers to locals of this test, so it is taken out before they go.
    SetKontoeintragEditorDienste(std::move(saved));
    editor_->fOwnAccount = nullptr;
    account->Release();
    // The list is taken off the book first, because the test empties and frees it separately
    // below.
    book->fEntityList = nullptr;
    book->Free();
    while (list->GetSize() > 0)
        list->AtDelete(list->GetSize());
    list->Free();
    before->Release();
    after->Release();
}

// Changes made elsewhere, as one table: the record type and the relation
// to the editor, changed or deleted, against what the fields show and the
// alert that waits for the next idle step.
TEST_F(EntryEditorCommands, ChangesMadeElsewhereKeepOrRefreshTheFieldsAndQueueTheirAlert) {
    struct Row {
        const char* name;
        uint32_t typeCode;
        bool counterparty; // else the own account
        uint32_t event;
        int16_t alert;
        bool linkKept;
    };
    // The alert follows the relation, not the record type: a deleted own account gives 2200 when
    // it is the counter-party and 2250 when it is the editor's own account. A deletion drops the
    // link, a change keeps it.
    const Row rows[] = {
        {"counter-party deleted", kFremdkontoType, true, kEntityDeleted, 2200, false},
        {"counter-party changed", kFremdkontoType, true, kEntityUpdated, 2201, true},
        {"own account as counter-party deleted", kEigenkontoType, true, kEntityDeleted, 2200, false},
        {"own account deleted", kEigenkontoType, false, kEntityDeleted, 2250, false},
        {"own account changed", kEigenkontoType, false, kEntityUpdated, 2251, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        editor_->fPendingAlerts.clear();
        TKonto* account = nullptr;
        if (row.typeCode == kFremdkontoType) {
            auto* other = new TFremdkonto();
            other->IFremdkonto(31, nullptr);
            account = other;
        } else {
            auto* own = new TEigenkonto();
            own->IEigenkonto(31, nullptr);
            account = own;
        }
        account->SetInhaber("Erika Mustermann");
        account->SetBankKennung("");
        account->SetKontonummer("DE02120300000000202051");
        if (row.counterparty) {
            editor_->SetCounterparty(account, "", "DE02120300000000202051", "Erika Mustermann", "Hauptstr. 1", false);
        } else {
            editor_->ShowOwnAccount(static_cast<TEigenkonto*>(account), "", "DE02120300000000202051",
                                    "Erika Mustermann", "Berlin", false, false);
        }
        // A reference of the test's own keeps the account alive while the editor may let go of it
        // during the notification; the Release at the end of the row gives it back.
        account->Retain();
        editor_->EntityChanged(row.event, account, row.typeCode, 31);
        EXPECT_EQ(Queued(), std::vector<int16_t>{row.alert});
        // Even after a deletion the number and name stay in the fields, so the user does not lose
        // what the entry shows.
        EXPECT_EQ(row.counterparty ? Text("FKTO") : Text("EKTO"), "DE02120300000000202051");
        EXPECT_EQ(row.counterparty ? Text("FNAM") : Text("ENAM"), "Erika Mustermann");
        // Both branches are cast to the common base class, since the conditional operator needs
        // one type.
        TMAObject* linked = row.counterparty ? static_cast<TMAObject*>(editor_->GetCounterparty())
                                             : static_cast<TMAObject*>(editor_->GetOwnAccount());
        EXPECT_EQ(linked != nullptr, row.linkKept);
        // Unlinks the account again, so the next row starts without a link left from this one.
        if (row.counterparty)
            editor_->SetCounterparty(nullptr, "", "", "", "", false);
        else
            editor_->ShowOwnAccount(nullptr, "", "", "", "", false, false);
        account->Release();
    }
    // A change of a record the editor does not hold queues nothing.
    editor_->fPendingAlerts.clear();
    // With both links cleared, identifier 99 matches nothing in the editor; the null object shows
    // that the notice can come with just type and identifier.
    editor_->EntityChanged(kEntityDeleted, nullptr, kFremdkontoType, 99);
    EXPECT_TRUE(Queued().empty());
}

} // namespace entryeditorcommandstest
