// Entity edit views over a small record kind kept by a fake entity model:
// the dismissal as one table of modified × item × save option × remarks and
// errors; a failed store that puts the snapshot back, disposes each buffer
// once and keeps the window; never stored records deleted on close; record
// navigation enabling over list size and index, Command-Tab, a record open
// elsewhere brought forward; a locked editor that refuses typing but copies.
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ToolkitViewTestSupport.h"
#include "../framework/AlertWindowSupport.h"
#include "HeaderFooterTestSupport.h"
#include "UButtons.h"
#include "UCommand.h"
#include "UEditText.h"
#include "UTEView.h"
#include "EntityViewTestSupport.h"
#include "UEntityView.h"
#include "UMenus.h"
#include "UToolboxUtilities.h"
#include "ui/Alerts.h"
#include "ui/Menus.h"

namespace {

constexpr uint32_t kOK = 0x4F4B2020;     // 'OK  '
constexpr uint32_t kCancel = 0x434E434C; // 'CNCL'
constexpr uint32_t kOther = 0x4F544852;  // 'OTHR'
// Stands for a dismissal without any button, such as closing the window. It is also what
// fDismisser must hold again after a dismissal was refused.
constexpr uint32_t kNone = 0x20202020;   // '    '

// Installs the fake model and a scripted save question around each test. MakeView enters its views
// in views_, and TearDown frees what is still listed there, so a test that frees such a view
// itself must also take it off the list.
class EntityViews : public ToolkitViewTest {
protected:
    void SetUp() override {
        ToolkitViewTest::SetUp();
        SetEntityViewModel(&model_);
        // The question is answered from answer_, read at the moment of asking, so a test can
        // change the answer between two dismissals. The arguments are kept for the test to
        // compare.
        SetSaveQuestionForTesting([this](const std::string& name, const std::string& prompt,
                                         const std::string& remarks, bool errors) {
            ++questions_;
            lastName_ = name;
            lastPrompt_ = prompt;
            lastRemarks_ = remarks;
            lastErrors_ = errors;
            return answer_;
        });
    }
    void TearDown() override {
        // The records of a test body are gone by now: its views let go of
        // them without reaching them.
        for (TView* view : views_) {
            if (auto* entityView = dynamic_cast<TEntityView*>(view))
                entityView->fEntity = nullptr;
            view->Free();
        }
        // The hooks are global and point into this fixture, so they are cleared before it goes
        // away, but only after the views have been freed with both still installed.
        SetSaveQuestionForTesting(nullptr);
        SetEntityViewModel(nullptr);
        EXPECT_TRUE(model_.liveBuffers.empty()) << "record buffers left";
        ToolkitViewTest::TearDown();
    }
    // Builds either kind of view with OK and Abbrechen as its default and cancel items. The branch
    // is chosen at compile time, since each view class has its own init method, and the record is
    // marked as being edited by hand.
    template <class View>
    View* MakeView(TestRecord* record) {
        auto* view = new View();
        if constexpr (std::is_same_v<View, TEntityViewWithNavigate>)
            view->InitEntityViewWithNavigate(nullptr, nullptr, VPoint{}, VPoint{200, 300}, kSizeFixed, kSizeFixed,
                                             kOK, kCancel, AsEntity(record));
        else
            view->InitEntityView(nullptr, nullptr, VPoint{}, VPoint{200, 300}, kSizeFixed, kSizeFixed, kOK, kCancel,
                                 AsEntity(record));
        record->hasEditView = true;
        views_.push_back(view);
        return view;
    }

    FakeEntityModel model_;
    std::vector<TView*> views_;
    int16_t answer_ = kSaveAnswerStore;
    int questions_ = 0;
    std::string lastName_, lastPrompt_, lastRemarks_;
    bool lastErrors_ = false;
};

// The failure a call raises; -1 when it returns.
template <class F>
int32_t RaisedBy(F&& call) {
    // A failure of 0 is still a raised failure, the silent kind seen when the user cancels a
    // question, which is why a normal return needs the different value -1.
    try {
        call();
    } catch (...) {
        return CaughtFailure(std::current_exception()).error;
    }
    return -1;
}

TEST_F(EntityViews, DismissalStoresAsksOrDiscardsByItemOptionAndInput) {
    enum Outcome { kKept, kStored, kDiscarded };
    struct Case {
        bool modified;
        uint32_t item;
        uint32_t option;
        const char* remarks;
        bool errors;
        int16_t answer;
        bool asked;
        Outcome outcome;
        int32_t failure; // -1 none
    };
    // In the rows that ask, answer 1 stores, 2 keeps the window and 3 discards. The rows that do
    // not ask carry an answer that would lead to a different outcome, so a question that is
    // wrongly put and obeyed shows up in the result as well. The fourth row, for example, stores
    // although the answer is 2.
    const Case cases[] = {
        // Unchanged records are let go, whatever the item and option.
        {false, kOK, kEntitySaveAsk, "", false, 1, false, kDiscarded, -1},
        {false, kNone, kEntitySaveYes, "", false, 1, false, kDiscarded, -1},
        {false, kOther, kEntitySaveAsk, "Hinweis", true, 1, false, kDiscarded, -1},
        // The default item stores without a question unless there are remarks.
        {true, kOK, kEntitySaveAsk, "", false, 2, false, kStored, -1},
        {true, kOK, kEntitySaveAsk, "Betrag fehlt", false, 1, true, kStored, -1},
        {true, kOK, kEntitySaveAsk, "Betrag fehlt", true, 2, true, kKept, 0},
        {true, kOK, kEntitySaveAsk, "Betrag fehlt", false, 3, true, kDiscarded, -1},
        // Closing without a button and other items always ask.
        {true, kNone, kEntitySaveAsk, "", false, 1, true, kStored, -1},
        {true, kNone, kEntitySaveAsk, "", false, 2, true, kKept, 0},
        {true, kNone, kEntitySaveAsk, "", false, 3, true, kDiscarded, -1},
        {true, kOther, kEntitySaveAsk, "", false, 1, true, kStored, -1},
        {true, kOther, kEntitySaveAsk, "Hinweis", false, 3, true, kDiscarded, -1},
        // The cancel item discards without asking.
        {true, kCancel, kEntitySaveAsk, "Hinweis", true, 1, false, kDiscarded, -1},
        {true, kCancel, kEntitySaveYes, "", false, 1, false, kDiscarded, -1},
        // 'yes ' stores unasked, refuses input with errors.
        {true, kNone, kEntitySaveYes, "", false, 2, false, kStored, -1},
        {true, kOther, kEntitySaveYes, "Hinweis", false, 2, false, kStored, -1},
        {true, kOK, kEntitySaveYes, "Fehler", true, 1, false, kKept, kEntityInputError},
        // Any other option discards unasked.
        {true, kNone, kEntitySaveNo, "", false, 1, false, kDiscarded, -1},
        {true, kOK, kEntitySaveNo, "Hinweis", true, 1, false, kDiscarded, -1},
        {true, kOther, 0x78787878, "", false, 1, false, kDiscarded, -1},
    };
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "row " << row++);
        model_.saveOption = c.option;
        model_.saves = model_.unlocks = 0;
        questions_ = 0;
        answer_ = c.answer;
        // A record counts as modified when viewValue, the input in the view, differs from value,
        // the stored field: 2 against 1 here, or 1 against 1 for an unchanged one.
        TestRecord record{.id = 7, .value = 1, .viewValue = c.modified ? 2 : 1, .remarks = c.remarks,
                          .errors = c.errors};
        auto* view = MakeView<TEntityView>(&record);
        const int32_t failure = RaisedBy([&] { view->Dismiss(c.item); });
        EXPECT_EQ(failure, c.failure);
        EXPECT_EQ(questions_ > 0, c.asked);
        if (c.asked) {
            EXPECT_EQ(lastName_, "Satz 7");
            EXPECT_EQ(lastRemarks_, c.remarks);
            EXPECT_EQ(lastErrors_, c.errors);
        }
        EXPECT_EQ(model_.saves, c.outcome == kStored ? 1 : 0);
        // After a store the field has taken over the input, 1 becoming 2. In the two other
        // outcomes it must still be 1, whether the input was thrown away or is still waiting in
        // the view.
        if (c.outcome == kStored)
            EXPECT_EQ(record.value, record.viewValue);
        else
            EXPECT_EQ(record.value, 1) << "the record keeps its stored fields";
        // A refused dismissal leaves the window open and ready to dismiss again.
        EXPECT_EQ(view->fDismissed, c.outcome != kKept);
        // A refused dismissal has to put the item back too: with answer 2 to the question after
        // OK, fDismisser reads four spaces again and not 'OK  '.
        EXPECT_EQ(view->fDismisser, c.outcome == kKept ? kNone : c.item);
        // The record lives only for this round, so the view is freed while the record still
        // exists. Taking it off the list keeps TearDown from freeing it a second time.
        view->Free();
        views_.pop_back();
        EXPECT_EQ(record.uses, 0) << "the view lets go of its use";
        EXPECT_FALSE(record.hasEditView);
    }
}

TEST_F(EntityViews, ThePromptNamesClosingOrQuitting) {
    TestRecord record{.id = 3, .value = 1, .viewValue = 2};
    auto* view = MakeView<TEntityView>(&record);
    answer_ = kSaveAnswerDiscard;
    // In the expected text below, the literal is split after \xA7 because a hex escape takes in
    // all hex digits that follow, and the e of "en" is one.
    view->Dismiss(kNone);
    // The prompts are resource texts, Mac Roman like the alert's parameters.
    EXPECT_EQ(lastPrompt_, "vor dem Schlie\xA7" "en");
    // The same view is made ready for a second dismissal by hand. It needs an input that differs
    // from the stored 1, since an unchanged record would be let go without a question and so
    // without a prompt.
    view->fDismissed = false;
    record.viewValue = 3;
    gQuitting = true;
    view->Dismiss(kNone);
    // gQuitting is a global flag; left set, it would change the prompts of the tests that follow.
    gQuitting = false;
    EXPECT_EQ(lastPrompt_, "vor dem Beenden");
}

TEST_F(EntityViews, AFailedStorePutsTheSnapshotBackAndKeepsTheWindow) {
    TestRecord record{.id = 1, .value = 10, .viewValue = 20};
    auto* view = MakeView<TEntityView>(&record);
    model_.saveFailure = -34;
    EXPECT_EQ(RaisedBy([&] { view->Dismiss(kOK); }), -34);
    EXPECT_EQ(record.value, 10) << "the fields read back from the snapshot";
    // One store takes two buffers, one for the input and one for the snapshot of the old fields. A
    // failing store has to dispose of both just as a successful one does.
    EXPECT_EQ(model_.buffersMade, 2);
    EXPECT_EQ(model_.buffersDisposed, 2) << "buffer and snapshot, each once";
    EXPECT_FALSE(view->fDismissed);
    EXPECT_EQ(view->fDismisser, kNone);

    // The next try, once the store works, goes through.
    model_.saveFailure = 0;
    EXPECT_EQ(RaisedBy([&] { view->Dismiss(kOK); }), -1);
    EXPECT_EQ(record.value, 20);
    // The counter runs on from the failed try: two buffers then and two now make four. The stored
    // 20 shows that the failure put back the record's field but left the input in the view alone.
    EXPECT_EQ(model_.buffersDisposed, 4);
}

// An editor in a window of its own, as the program's record windows are,
// clicked as the user clicks: OK stores and Abbrechen discards, and either
// closes the window once the click is done; a store that fails shows its
// error and leaves the window open with the edits in it.
TEST_F(EntityViews, AModelessEditorsButtonsCloseItsWindowUnlessTheStoreFails) {
    constexpr int16_t kEditWindow = 5791;
    // The editor's classes have to be made known before a window that contains one is built from
    // its resource.
    InitUEntityView();
    struct Case {
        uint32_t button;
        int32_t saveFailure;
        bool staysOpen;
        int saves;
    };
    const Case cases[] = {
        {kOK, 0, false, 1},
        {kCancel, 0, false, 0},
        {kOK, -34, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "button " << (c.button == kOK ? "OK" : "Abbrechen") << ", failure "
                                        << c.saveFailure);
        TWindow* window = OpenWindow(kEditWindow);
        ASSERT_NE(window, nullptr);
        auto* view = dynamic_cast<TEntityView*>(window->FindSubView(ui::FourCC("DLOG")));
        ASSERT_NE(view, nullptr);
        TestRecord record{.id = 4, .value = 1, .viewValue = 2, .hasEditView = true};
        view->SetEntity(AsEntity(&record));
        window->Open();
        model_.saveFailure = c.saveFailure;
        model_.saves = 0;
        TView* button = window->FindSubView(c.button);
        ASSERT_NE(button, nullptr);
        SeenAlert alert;
        // The click runs inside WithAlert so that an alert raised by the failing store is answered
        // with Return and cannot hold up the test. In the two rows without a failure, alert.shown
        // must stay false.
        WithAlert(
            [&] {
                // The click goes to the middle of the button, in the button's own coordinates: a
                // button 60 wide and 20 high would be hit at 30, 10.
                ui::SynthesizeClick(button->fHIView, cg::Point{button->fSize.h / 2.0f, button->fSize.v / 2.0f},
                                    ui::kMouseButtonPrimary, 0);
                // The window does not close within the click itself but once the click is done, so
                // pending events are worked off before the window is looked at.
                for (int i = 0; i < 5; ++i)
                    QApplication::processEvents();
            },
            Qt::Key_Return, alert);
        EXPECT_EQ(window->IsShown(), c.staysOpen);
        EXPECT_EQ(model_.saves, c.saves);
        EXPECT_EQ(alert.shown, c.saveFailure != 0) << "a failed store is told";
        EXPECT_EQ(view->fDismissed, !c.staysOpen);
        // Only the row that saves turns the stored 1 into 2. Abbrechen and the failed store both
        // leave 1, the first by discarding the input, the second by putting the snapshot back.
        EXPECT_EQ(record.value, c.saves ? 2 : 1);
        // The window opens again with the editor ready to dismiss once more.
        if (c.staysOpen) {
            model_.saveFailure = 0;
            view->Dismiss(kOK);
            for (int i = 0; i < 5; ++i)
                QApplication::processEvents();
            EXPECT_FALSE(window->IsShown()) << "the second try stores and closes";
            EXPECT_EQ(record.value, 2);
        }
        window->Free();
        // The window has just been freed, so the fixture's pointer must not go on naming it.
        // Freeing it in this round, while the local record still exists, lets the editor give its
        // use back to a living record.
        window_ = nullptr;
        EXPECT_EQ(record.uses, 0) << "the window let go of its record";
    }
}

// Storing through the record menu keeps the editor's window open, storing
// and closing does not; the record is stored either way.
TEST_F(EntityViews, StoringWithTheWindowKeptOpenLeavesItOpen) {
    InitUEntityView();
    for (const bool keepOpen : {true, false}) {
        SCOPED_TRACE(keepOpen ? "kept open" : "closed");
        TWindow* window = OpenWindow(5792);
        ASSERT_NE(window, nullptr);
        auto* view = dynamic_cast<TEntityViewWithNavigate*>(window->FindSubView(ui::FourCC("DLOG")));
        ASSERT_NE(view, nullptr);
        TestRecord record{.id = 5, .value = 1, .viewValue = 2, .hasEditView = true};
        view->SetEntity(AsEntity(&record));
        window->Open();
        model_.saves = 0;
        // Both rounds store exactly once and turn 1 into 2; the argument decides only whether the
        // window is still shown after the pending events have run.
        view->StoreRecord(keepOpen);
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
        EXPECT_EQ(window->IsShown(), keepOpen);
        EXPECT_EQ(model_.saves, 1);
        EXPECT_EQ(record.value, 2);
        window->Free();
        window_ = nullptr;
    }
}

TEST_F(EntityViews, RecordsNeverStoredAreDeletedWhenLetGo) {
    struct Case {
        bool isNew, modified, readOnly;
        uint32_t item;
        int16_t answer;
        bool deleted;
    };
    // A new record is deleted on every path that ends without a store: unchanged, cancelled,
    // discarded by answer or read-only. The fourth row stores it and so keeps it; the fifth
    // discards the edits of a record that is not new, which stays as well.
    const Case cases[] = {
        {true, false, false, kNone, 1, true},
        {true, true, false, kCancel, 1, true},
        {true, true, false, kNone, kSaveAnswerDiscard, true},
        {true, true, false, kNone, kSaveAnswerStore, false},
        {false, true, false, kCancel, 1, false},
        {true, true, true, kOK, 1, true}, // read-only: discarded, never stored
    };
    for (const Case& c : cases) {
        model_.deleted.clear();
        model_.saves = 0;
        answer_ = c.answer;
        TestRecord record{.id = 2, .value = 1, .viewValue = c.modified ? 5 : 1, .readOnly = c.readOnly,
                          .isNew = c.isNew};
        // These views are not freed in the loop. They outlive their record, which is why TearDown
        // clears fEntity before it frees them.
        auto* view = MakeView<TEntityView>(&record);
        view->Dismiss(c.item);
        EXPECT_EQ(!model_.deleted.empty(), c.deleted) << c.isNew << c.modified << c.readOnly;
        if (c.readOnly)
            EXPECT_EQ(model_.saves, 0);
    }
    // Cancelling an edit from outside discards it the same way.
    TestRecord fresh{.id = 9, .value = 1, .viewValue = 4, .isNew = true};
    auto* view = MakeView<TEntityView>(&fresh);
    model_.deleted.clear();
    // No button is involved here, yet the view must end as if the cancel item had been chosen,
    // with fDismisser naming it and the unstored record deleted.
    view->CancelEdit();
    EXPECT_TRUE(view->fDismissed);
    EXPECT_EQ(view->fDismisser, kCancel);
    ASSERT_EQ(model_.deleted.size(), 1u);
    EXPECT_EQ(model_.deleted[0], &fresh);
}

class EntityNavigation : public EntityViews {
protected:
    void SetUp() override {
        EntityViews::SetUp();
        // The menus and the command table come from the application's
        // resource file, which the fixtures' own table would hide.
        savedAppFile_ = GetAppResFile();
        // The current resource file is put aside and made current again below, so that only the
        // menu and command set-up sees the application's file and the tests go on with the
        // fixtures' own.
        const int16_t previous = res::CurResFile();
        res::UseResFile(res::OpenResFile(ZENTAVO_APP_RESOURCE_FILE));
        ToolboxStartup();
        LoadCommandTable();
        res::UseResFile(previous);
        for (int i = 0; i < 4; ++i) {
            // Value and viewValue start out equal, so leaving one of these records asks nothing
            // unless a test changes its input first. The ids run from 1 to 4 while the array
            // counts from 0.
            records_[i] = TestRecord{.id = i + 1, .value = i, .viewValue = i};
            records_[i].hasEditView = false;
        }
    }
    void TearDown() override {
        // A test may have put the navigation menu in the bar, which outlives the fixture, so it is
        // taken out again here.
        if (GetMenuByID(6))
            ui::DeleteMenu(6);
        const int16_t previous = res::CurResFile();
        // Undoes SetUp in the same manner: the earlier application file is made current,
        // ToolboxStartup runs with it, and then the file that was current before comes back.
        res::UseResFile(savedAppFile_);
        ToolboxStartup();
        res::UseResFile(previous);
        EntityViews::TearDown();
    }
    TestRecord records_[4];
    TestList list_;
    int16_t savedAppFile_ = 0;
};

TEST_F(EntityNavigation, CommandsAreEnabledBySizeAndIndex) {
    struct Case {
        int size;     // records in the list
        int index;    // 1-based index of the shown record, 0 not in the list
        bool hasList, readOnly;
        bool first, next, previous, last, store, create, show;
    };
    // Moving depends on the place in the list: record 2 of 3 can go all four ways, record 1 of 3
    // only next and last, and the single record of a list nowhere. With index 0 there is no place
    // to move from and nothing to show. A read-only list turns off storing and creating but not
    // moving, and without a list only storing is left.
    const Case cases[] = {
        {3, 1, true, false, false, true, false, true, true, true, true},
        {3, 2, true, false, true, true, true, true, true, true, true},
        {3, 3, true, false, true, false, true, false, true, true, true},
        {1, 1, true, false, false, false, false, false, true, true, true},
        {3, 0, true, false, false, false, false, false, true, true, false},
        {0, 0, true, false, false, false, false, false, true, true, false},
        {2, 1, true, true, false, true, false, true, false, false, true},
        {0, 0, false, false, false, false, false, false, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << "/" << c.index << " list " << c.hasList);
        list_.records.clear();
        for (int i = 0; i < c.size; ++i)
            list_.records.push_back(&records_[i]);
        list_.readOnly = c.readOnly;
        TestRecord shown{.id = 99};
        // Index 0 stands for a record outside the list, so a separate one with id 99 is shown
        // then. Otherwise the 1-based index is turned into an array position, index 3 giving
        // records_[2].
        TestRecord* record = c.index > 0 ? &records_[c.index - 1] : &shown;
        record->owner = c.hasList ? AsList(&list_) : nullptr;
        auto* view = MakeView<TEntityViewWithNavigate>(record);
        view->InstallMenu(true);
        ASSERT_NE(GetMenuByID(6), nullptr) << "the navigation menu is in the bar";
        // The enabled states are worked out by this call, so it has to come after the menu is
        // installed and before any of them is read.
        view->DoSetupMenus();
        EXPECT_EQ(IsCommandEnabled(1016), c.first);
        EXPECT_EQ(IsCommandEnabled(1017), c.next);
        EXPECT_EQ(IsCommandEnabled(1018), c.previous);
        EXPECT_EQ(IsCommandEnabled(1019), c.last);
        EXPECT_EQ(IsCommandEnabled(1020), c.store);
        EXPECT_EQ(IsCommandEnabled(1021), c.create);
        EXPECT_EQ(IsCommandEnabled(1022), c.show);
        // The view stays in views_ until TearDown, but its record is either local to this round or
        // used again in a later one. The link is therefore cut here, and the edit mark, which the
        // view will now not take back, is cleared by hand.
        view->fEntity = nullptr;
        record->hasEditView = false;
    }
}

TEST_F(EntityNavigation, CommandTabMovesAndStopsAtTheLastRecord) {
    for (int i = 0; i < 3; ++i) {
        list_.records.push_back(&records_[i]);
        records_[i].owner = AsList(&list_);
    }
    // Starting on the middle one of three records leaves room for one step forward, one refused
    // step at the end and one step back.
    auto* view = MakeView<TEntityViewWithNavigate>(&records_[1]);
    view->InstallMenu(true);
    EventInfo tab;
    tab.command = true;
    view->DoSetupMenus();
    // Character 9 is Tab. The menus are set up again before each key, since every move changes the
    // place in the list and with it the commands that are enabled.
    view->DoCommandKey(9, tab);
    EXPECT_EQ(view->fEntity, AsEntity(&records_[2]));
    EXPECT_FALSE(records_[1].hasEditView);
    // Having moved on, the view must have let go of the old record completely, both its use and
    // its edit mark, or the record would pass for open in an editor that no longer shows it.
    EXPECT_EQ(records_[1].uses, 0);
    EXPECT_FALSE(view->fDismissed) << "the editor stays for the next record";

    view->DoSetupMenus();
    view->DoCommandKey(9, tab);
    EXPECT_EQ(view->fEntity, AsEntity(&records_[2])) << "no record after the last";

    // Shift turns the direction round: from the third record back to the second.
    tab.shift = true;
    view->DoSetupMenus();
    view->DoCommandKey(9, tab);
    EXPECT_EQ(view->fEntity, AsEntity(&records_[1]));
}

TEST_F(EntityNavigation, ARecordOpenElsewhereIsBroughtForward) {
    // Static storage lets the observer lambda reach the counter without a capture.
    static int beeps = 0;
    ui::SetBeepObserverForTesting([](int16_t) { ++beeps; });
    for (int i = 0; i < 3; ++i) {
        list_.records.push_back(&records_[i]);
        records_[i].owner = AsList(&list_);
    }
    // Marks the third record as being edited in some other window, although no view here shows it.
    // GoToIndex must then have that editor opened and leave its own view on the first record.
    records_[2].hasEditView = true;
    auto* view = MakeView<TEntityViewWithNavigate>(&records_[0]);
    view->GoToIndex(3);
    EXPECT_EQ(model_.opened, 1);
    EXPECT_EQ(view->fEntity, AsEntity(&records_[0])) << "this editor is unchanged";
    // A record without a view here counts one use. Looking it up in the list adds another, which
    // has to be given back when the view does not take the record over; a count of 2 would be a
    // leak.
    EXPECT_EQ(records_[2].uses, 1) << "the use taken for the look-up is given back";

    beeps = 0;
    // The list holds three records, so index 4 is past its end: one beep, and the view stays where
    // it was.
    view->GoToIndex(4);
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(view->fEntity, AsEntity(&records_[0]));
    ui::SetBeepObserverForTesting(nullptr);
}

TEST_F(EntityNavigation, SwitchingKeepsTheOldRecordWhenItsQuestionIsCancelled) {
    for (int i = 0; i < 2; ++i) {
        list_.records.push_back(&records_[i]);
        records_[i].owner = AsList(&list_);
    }
    // The stored value is 0, so an input of 42 makes the first record modified and leaving it
    // raises the question.
    records_[0].viewValue = 42;
    answer_ = kSaveAnswerCancel;
    auto* view = MakeView<TEntityViewWithNavigate>(&records_[0]);
    // Cancelling the question ends the switch with the silent failure 0. By then the second record
    // has already been fetched, so its use must be returned on this path too, while the view keeps
    // the first record and stays open.
    EXPECT_EQ(RaisedBy([&] { view->GoToIndex(2); }), 0);
    EXPECT_EQ(view->fEntity, AsEntity(&records_[0]));
    EXPECT_EQ(records_[1].uses, 1) << "the new record is released again";
    EXPECT_FALSE(view->fDismissed);
}

TEST_F(EntityViews, ALockedEditorRefusesTypingButCopies) {
    TestRecord record{.id = 1};
    auto* view = MakeView<TEntityView>(&record);
    TDialogTEView* editor = view->NewFieldEditor();
    auto* readOnly = dynamic_cast<TReadOnlyDialogTEView*>(editor);
    ASSERT_NE(readOnly, nullptr);
    // The editor is attached by hand, so that SetLocked finds it as the view's field editor and
    // switches it to read-only along with the controls.
    view->fFieldEditor = editor;

    auto* ok = new TButton();
    ok->InitButton(view, VPoint{10, 10}, VPoint{20, 60}, kSizeFixed, kSizeFixed, "OK");
    ok->fIdentifier = kOK;
    auto* other = new TButton();
    other->InitButton(view, VPoint{40, 10}, VPoint{20, 60}, kSizeFixed, kSizeFixed, "Mehr");
    other->fIdentifier = kOther;
    auto* check = new TCheckBox();
    check->InitCheckBox(view, VPoint{70, 10}, VPoint{20, 60}, kSizeFixed, kSizeFixed, "Aktiv", false);

    // Locking disables the other button and the check box but spares the item with the default
    // identifier, so that a locked editor can still be left with OK.
    view->SetLocked(true);
    EXPECT_TRUE(readOnly->fReadOnly);
    EXPECT_TRUE(ok->IsViewEnabled()) << "OK stays";
    EXPECT_FALSE(other->IsViewEnabled());
    EXPECT_FALSE(check->IsViewEnabled());

    // Text set by the program gets through while the editor is locked; only the keys below are
    // refused. They are a letter, Backspace (8) and Return (13), which would add, remove and break
    // text.
    readOnly->SetTextString("Miete");
    EventInfo key;
    for (int16_t character : {int16_t('x'), int16_t(8), int16_t(13)})
        readOnly->DoKeyCommand(character, 0, key);
    EXPECT_EQ(readOnly->GetTextString(), "Miete");

    view->SetLocked(false);
    EXPECT_FALSE(readOnly->fReadOnly);
    editor->Free();
    // The editor was freed directly, so the view must not keep the pointer until TearDown frees
    // the view itself.
    view->fFieldEditor = nullptr;
}


// ---- the items of an edit view

class EntityItems : public EntityViews {
protected:
    void SetUp() override {
        EntityViews::SetUp();
        // The view has to exist first, because Add builds every item inside view_.
        view_ = MakeView<TEntityView>(&record_);
        box_ = Add<TCheckBox>("chk1", [](TCheckBox* v, TView* s) {
            v->InitCheckBox(s, VPoint{10, 10}, VPoint{20, 80}, kSizeFixed, kSizeFixed, "Aktiv", true);
        });
        radio_ = Add<TRadio>("rad1", [](TRadio* v, TView* s) {
            v->InitRadio(s, VPoint{40, 10}, VPoint{20, 80}, kSizeFixed, kSizeFixed, "Privat", false);
        });
        number_ = Add<TNumberText>("numb", [](TNumberText* v, TView* s) {
            v->InitNumberText(s, VPoint{70, 10}, VPoint{20, 80}, 42, -1000, 1000);
        });
        label_ = Add<TStaticText>("stat", [](TStaticText* v, TView* s) {
            v->InitStaticText(s, VPoint{100, 10}, VPoint{20, 120}, kSizeFixed, kSizeFixed, -1, 0);
        });
        // The last argument is the greatest text length: 5 characters, which a later test overruns
        // on purpose.
        field_ = Add<TEditText>("edit", [](TEditText* v, TView* s) {
            v->InitEditText(s, VPoint{130, 10}, VPoint{20, 120}, 5);
        });
    }
    // The array type takes exactly four characters and the closing zero, so an identifier of
    // another length does not compile. The init callback runs first; the identifier is set on the
    // finished item.
    template <class View, class Init>
    View* Add(const char (&identifier)[5], Init init) {
        auto* item = new View();
        init(item, view_);
        item->fIdentifier = ui::FourCC(identifier);
        return item;
    }

    TestRecord record_{.id = 3};
    TEntityView* view_ = nullptr;
    TCheckBox* box_ = nullptr;
    TRadio* radio_ = nullptr;
    TNumberText* number_ = nullptr;
    TStaticText* label_ = nullptr;
    TEditText* field_ = nullptr;
};

TEST_F(EntityItems, EachItemIsReadAndSetThroughItsOwnAccessor) {
    const uint32_t missing = ui::FourCC("nope");
    const uint32_t box = ui::FourCC("chk1"), radio = ui::FourCC("rad1"), number = ui::FourCC("numb");
    const uint32_t label = ui::FourCC("stat"), field = ui::FourCC("edit");

    // What the items hold, and what a missing item answers.
    struct Case {
        const char* what;
        bool actual, expected;
    };
    label_->SetText("Miete", false);
    // Starts at 7 so that the 0 expected below proves that a missing item writes its answer and
    // does not merely leave the variable alone.
    int32_t into = 7;
    view_->GetNumberInto(missing, into);
    // All answers are collected here, before any setter below runs. A missing item matches
    // whatever it is compared with, so it does not count as a change; the same holds for a number
    // asked of a text item. A missing item also reads as on, unless it is asked through
    // IsItemOnOrFalse.
    const Case cases[] = {
        {"box on", view_->IsItemOn(box), true},
        {"box matches on", view_->OnOffMatches(box, true), true},
        {"box matches off", view_->OnOffMatchesAlt(box, false), false},
        {"radio off", view_->IsItemOnOrFalse(radio), false},
        {"radio matches off", view_->OnOffMatches(radio, false), true},
        {"number 42", view_->GetNumber(number) == 42, true},
        {"number matches", view_->NumberMatches(number, 42), true},
        {"number differs", view_->NumberMatchesAlt(number, 41), false},
        {"text matches", view_->TextMatches(label, "Miete"), true},
        {"text differs", view_->TextMatches(label, "Mieter"), false},
        {"missing on", view_->IsItemOn(missing), true},
        {"missing on or false", view_->IsItemOnOrFalse(missing), false},
        {"missing on/off matches", view_->OnOffMatches(missing, false), true},
        {"missing number matches", view_->NumberMatches(missing, 5), true},
        {"missing real matches", view_->RealMatches(missing, 1.5), true},
        {"missing text matches", view_->TextMatches(missing, "x"), true},
        {"missing number 0", view_->GetNumber(missing) == 0 && into == 0, true},
        {"missing real 0", view_->GetReal(missing) == 0.0, true},
        {"a text is no number", view_->NumberMatches(label, 5), true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.actual, c.expected) << c.what;
    // Starts with some text, so that the empty result shows the call cleared it.
    std::string text = "alt";
    view_->GetItemText(missing, text);
    EXPECT_EQ(text, "");

    // Setting: each kind through its own setter; an edit text is cut to
    // its maximum length; a missing item takes nothing.
    view_->SetOnOff(box, false, false);
    view_->SetOnOffAlt(radio, true, false);
    view_->SetNumber(number, -17, false);
    view_->SetItemText(label, "Gehalt", false);
    // Eleven characters go into a field that takes five, so "Neben" must be what is read back.
    view_->SetItemText(field, "Nebenkosten", false);
    // Sets the same item as SetNumber above, so the 200 read below is the result of this later
    // call and no longer the -17.
    view_->SetSmallValue(number, 200, false);
    view_->SetNumber(missing, 1, false);
    view_->SetItemText(missing, "x", false);
    view_->SetReal(missing, 2.5, false);
    EXPECT_FALSE(box_->IsChecked());
    EXPECT_TRUE(radio_->IsOn());
    EXPECT_EQ(number_->GetValue(), 200);
    view_->GetItemText(label, text);
    EXPECT_EQ(text, "Gehalt");
    view_->GetItemText(field, text);
    EXPECT_EQ(text, "Neben");
}

TEST_F(EntityItems, DisablingDimsEveryControlAndTakesTheFocusFromAField) {
    field_->BecomeTarget();
    // The loss of focus checked below means something only if the field really had it, hence the
    // ASSERT.
    ASSERT_TRUE(field_->IsTarget());
    view_->EnableControls(false, false);
    for (TControl* control : std::vector<TControl*>{box_, radio_, number_, label_, field_}) {
        EXPECT_FALSE(control->IsViewEnabled());
        EXPECT_TRUE(control->IsDimmed());
    }
    // A disabled field must not go on receiving keys, so disabling has to take the focus away as
    // well as dim it.
    EXPECT_FALSE(field_->IsTarget()) << "the field gives the focus up";
    view_->EnableControls(true, false);
    for (TControl* control : std::vector<TControl*>{box_, radio_, number_, label_, field_}) {
        EXPECT_TRUE(control->IsViewEnabled());
        EXPECT_FALSE(control->IsDimmed());
    }
    // Leaves no handler of this test as the target, since the views are freed right afterwards in
    // TearDown.
    SetTargetHandler(nullptr);
}

TEST_F(EntityItems, ApplyingEditsStoresOnlyAWritableModifiedRecordAndKeepsTheWindow) {
    struct Case {
        bool modified, readOnly;
        int saves;
    };
    // One view serves all three cases, because applying edits does not dismiss it. Only the
    // modified, writable record is stored: an unchanged one has nothing to store, and a read-only
    // one may not be.
    for (const Case& c : {Case{true, false, 1}, Case{false, false, 0}, Case{true, true, 0}}) {
        model_.saves = 0;
        record_.value = 1;
        record_.viewValue = c.modified ? 2 : 1;
        record_.readOnly = c.readOnly;
        view_->ApplyEdits();
        EXPECT_EQ(model_.saves, c.saves) << c.modified << c.readOnly;
        EXPECT_FALSE(view_->fDismissed);
        EXPECT_EQ(questions_, 0) << "nothing is asked";
    }
}

// The record commands are known to the edit view by class name only.
class NamedNewEntityCommand : public TCommand {
public:
    static const TClassRef& ClassRef() {
        // The name given here is what the edit view recognises, not the C++ class, so this
        // stand-alone command passes for a new record command. The static object keeps one
        // reference alive for all callers.
        static const TClassRef ref{"TNewEntityCommand", static_cast<int32_t>(sizeof(NamedNewEntityCommand)),
                                   &TCommand::ClassRef(), nullptr, nullptr};
        return ref;
    }
    const TClassRef& GetClassRef() const override { return ClassRef(); }
    void Commit() override { ++commits; }
    int commits = 0;
};
// Counts commits like the command above but has no class reference of its own, so it does not
// answer to the name the edit view looks for.
class OtherCommand : public TCommand {
public:
    void Commit() override { ++commits; }
    int commits = 0;
};

TEST_F(EntityViews, ADismissalCommitsALastNewRecordCommandOnly) {
    for (bool isNewRecordCommand : {true, false}) {
        SCOPED_TRACE(isNewRecordCommand);
        TestRecord record{.id = 4};
        auto* view = MakeView<TEntityView>(&record);
        // Links the view to the application, which holds the last command that the dismissal has
        // to look at.
        view->SetNextHandler(app_);
        TCommand* command = isNewRecordCommand ? static_cast<TCommand*>(new NamedNewEntityCommand())
                                               : static_cast<TCommand*>(new OtherCommand());
        command->InitCommand(1013, app_, nullptr, nullptr);
        command->fCanUndo = true;
        // The test keeps ownership of the command: its commit count is read after the dismissal,
        // and it is freed at the end of the round.
        command->fFreeOnCompletion = false;
        app_->PerformCommand(command);
        ASSERT_EQ(app_->GetLastCommand(), command);
        view->Dismiss(kOK);
        const int commits = isNewRecordCommand ? static_cast<NamedNewEntityCommand*>(command)->commits
                                               : static_cast<OtherCommand*>(command)->commits;
        EXPECT_EQ(commits, isNewRecordCommand ? 1 : 0);
        // Once committed, the new record command is no longer the application's last command. The
        // other one must still be there, uncommitted, after the dismissal.
        EXPECT_EQ(app_->GetLastCommand() == nullptr, isNewRecordCommand);
        // Makes the application let go of the command before it is freed below. In the other round
        // the dismissal has done this already.
        if (!isNewRecordCommand)
            app_->CommitLastCommand();
        command->Free();
    }
}

// The save question as the user meets it: the remarks window when the
// input has remarks, alert 1010 otherwise; answered here.
TEST_F(EntityViews, RemarksComeInTheirOwnWindowAndTheAlertAsksOtherwise) {
    // Takes out the scripted answer that SetUp installed, so that AskSave brings up its real
    // window or alert.
    SetSaveQuestionForTesting(nullptr);
    InitUEntityView();
    struct Case {
        bool errors;
        char item[5];
        int16_t answer;
    };
    // The button pressed decides the answer. With errors storing is disabled, so the last row
    // leaves through the discard button.
    const Case cases[] = {
        {false, "OK  ", kSaveAnswerStore},
        {false, "CNCL", kSaveAnswerCancel},
        {false, "OTH1", kSaveAnswerDiscard},
        {true, "OTH1", kSaveAnswerDiscard},
    };
    TestRecord record{.id = 8, .value = 1, .viewValue = 2};
    auto* view = MakeView<TEntityView>(&record);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.item) + (c.errors ? " errors" : ""));
        record.remarks = "Die Bankleitzahl fehlt.";
        record.errors = c.errors;
        std::string shownRemarks;
        bool storeEnabled = false;
        int16_t answer = 0;
        {
            // The answering object must be set up before AskSave, which returns only after the
            // dialog has been dismissed. The inner block ends its life before the next round.
            OnFrontWindow answerIt([&](TWindow* window) {
                ASSERT_NE(window, nullptr);
                auto* text = dynamic_cast<TTEView*>(window->FindSubView(ui::FourCC("TEXT")));
                auto* dialog = dynamic_cast<TDialogView*>(window->FindSubView(ui::FourCC("DLOG")));
                ASSERT_TRUE(text && dialog);
                shownRemarks = text->GetTextString();
                // Read while the dialog is still up, because the window may be gone once it has
                // been dismissed.
                storeEnabled = dialog->FindSubView(ui::FourCC("OK  "))->IsViewEnabled();
                dialog->Dismiss(ui::FourCC(c.item));
            });
            answer = view->AskSave(true);
        }
        EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(shownRemarks, record.remarks);
        EXPECT_EQ(storeEnabled, !c.errors) << "errors disable storing";
    }

    // No remarks: alert 1010, whose first button stores.
    record.remarks.clear();
    record.errors = false;
    SeenAlert seen;
    int16_t answer = 0;
    // Return presses the alert's default button, its first, so the expected answer is to store.
    // The text must name the record, "Satz 8" for id 8.
    WithAlert([&] { answer = view->AskSave(false); }, Qt::Key_Return, seen);
    EXPECT_TRUE(seen.shown);
    EXPECT_TRUE(seen.text.contains(QString::fromUtf8("Satz 8"))) << seen.text.toStdString();
    EXPECT_EQ(answer, kSaveAnswerStore);
}

} // namespace

