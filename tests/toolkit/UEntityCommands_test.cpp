// The record commands over the test kind: opening many records asks first,
// a modal series stops at a cancel, new records in the done and undone
// states, deleting and undoing (a never stored record is not inserted),
// duplicate names from their template, the consistency dialog's answers,
// sorting by a column title, and the deletion of stored list layouts.
#include "UEntityCommands.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QTimer>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "EntityCommandTestSupport.h"
#include "UEntityClipboard.h"
#include "ToolkitViewTestSupport.h"
#include "UControl.h"
#include "UIndicator.h"
#include "resources/ResourceManager.h"

namespace {

// Answers the next standard alert by a key: Return for its default item 1,
// Escape for its cancel item 2.
struct AlertKey {
    QTimer watch;
    // Counts the timer ticks that found a visible alert, not the alerts themselves. One alert may
    // be seen more than once, so the tests ask only whether it is above 0.
    int shown = 0;
    // The timer ticks while the alert runs its own event loop, which is how a key can be sent from
    // inside the blocking call. The lambda holds `this`, and since the timer is a member, the
    // ticking ends when the object is destroyed.
    explicit AlertKey(int key) {
        watch.setInterval(20);
        QObject::connect(&watch, &QTimer::timeout, [this, key] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            ++shown;
            // The key goes to the widget that has the focus, as a typed key would, or to the box
            // itself when none has it.
            QWidget* target = box->focusWidget() ? box->focusWidget() : box;
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
            QApplication::sendEvent(target, &press);
            QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
            QApplication::sendEvent(target, &release);
        });
        watch.start();
    }
};

// Dismisses every modal 'DLOG' dialog that comes to the front with the
// next of the given items.
struct DialogItems {
    std::vector<uint32_t> items;
    // Index of the next answer and at the same time the number of dialogs answered so far, which
    // the tests check.
    size_t next = 0;
    // Runs while the dialog is still open, just before it is dismissed, so it can read the state
    // of the dialog's views.
    std::function<void(TWindow*)> look;
    ui::EventLoopTimerRef timer = nullptr;
    // A dialog that was dismissed but is still in front is skipped, so it cannot use up the answer
    // meant for the next one. Once the answers run out, further dialogs are left alone.
    static void Fire(ui::EventLoopTimerRef, void* data) {
        auto* self = static_cast<DialogItems*>(data);
        TWindow* window = FindFrameworkWindow(ui::FrontWindow());
        auto* dialog = window ? dynamic_cast<TDialogView*>(window->FindSubView(ui::FourCC("DLOG"))) : nullptr;
        if (!dialog || dialog->fDismissed || !dialog->fModalState || self->next >= self->items.size())
            return;
        if (self->look)
            self->look(window);
        // The index moves on before Dismiss is entered, so a firing during the call already sees
        // the next answer.
        dialog->Dismiss(self->items[self->next++]);
    }
    // The timer holds the object's address until the destructor removes it, so the object must not
    // be moved and must live as long as the dialogs it answers.
    explicit DialogItems(std::vector<uint32_t> answers, std::function<void(TWindow*)> l = nullptr)
        : items(std::move(answers)), look(std::move(l)) {
        ui::InstallEventLoopTimer(0.02, 0.02, &Fire, this, &timer);
    }
    ~DialogItems() { ui::RemoveEventLoopTimer(timer); }
};

class Commands : public ToolkitViewTest {
protected:
    static void SetUpTestSuite() {
        ToolkitViewTest::SetUpTestSuite();
        InitUIndicator();
    }
    // Closes the editors that are still open. A record whose window a command has already closed
    // must have a null editWindow by now, or Close would run on a freed window.
    // ForgetClosedWindows sees to that.
    void TearDown() override {
        for (TView* view : views_)
            view->Free();
        views_.clear();
        for (auto& record : model_.made)
            if (record->editWindow)
                record->editWindow->Close();
        ToolkitViewTest::TearDown();
    }
    // A list view over the test list with every row selected from `first`.
    TEntityTextGridView* ListView(int16_t selectFrom = 1) {
        // The row count is fixed here from the list's present size, so Fill comes first. With
        // three records ListView(2) selects rows 2 and 3. The view belongs to views_ and is freed
        // in TearDown.
        auto* view = new TEntityTextGridView();
        view->InitMultiColumnTextListView(nullptr, nullptr, VPoint{}, VPoint{200, 400}, kSizeFixed, kSizeFixed,
                                          PlainListStyle(), static_cast<int16_t>(list_.records.size()), 0, 0, 0,
                                          false, false, 3, 100, true, false);
        view->fEntityList = KindListRef(&list_);
        for (int16_t row = selectFrom; row <= view->fRowCount; ++row)
            view->SelectRow(row, true, false, false);
        views_.push_back(view);
        return view;
    }
    // The number in the name, the amount and the row agree in a list that was empty before: the
    // second record is "Satz 2" with the amount 2.
    void Fill(int count) {
        for (int i = 1; i <= count; ++i)
            model_.Store(list_, "Satz " + std::to_string(i), i);
    }
    // The records' windows were closed (and freed) by the command.
    void ForgetClosedWindows() {
        for (auto& record : model_.made)
            record->editWindow = nullptr;
    }

    KindModel model_;
    KindList list_;
    std::vector<TView*> views_;
};

TEST_F(Commands, OpeningFiftyOrMoreRecordsAsksFirst) {
    // The cases sit on both sides of the limit: 49 records open without a question, and 50 ask.
    const struct {
        int records;
        int key; // 0: no alert expected
        int opened;
    } cases[] = {{49, 0, 49}, {50, Qt::Key_Return, 50}, {50, Qt::Key_Escape, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.records) + " records");
        list_.records.clear();
        Fill(c.records);
        TEntityTextGridView* view = ListView();
        // The watcher also runs when no alert is expected. An unexpected one is then answered with
        // Escape and fails the check on `shown`, instead of blocking the test.
        AlertKey alert(c.key ? c.key : Qt::Key_Escape);
        auto* command = new TOpenEntityCommand();
        command->InitOpenEntityCommand(kOpenEntitiesCommand, nullptr, view, KindListRef(&list_));
        EXPECT_EQ(command->fSelected.size(), static_cast<size_t>(c.records));
        command->DoIt();
        EXPECT_EQ(alert.shown > 0, c.key != 0);
        int opened = 0;
        for (KindRecord* r : list_.records) {
            opened += r->editOpens;
            // This holds for the cancelled case too: the access for opening is recorded however
            // the alert is answered.
            EXPECT_EQ(r->lastAccess, kAccessOpen);
            r->editOpens = 0;
        }
        EXPECT_EQ(opened, c.opened);
        command->Free();
        for (KindRecord* r : list_.records)
            EXPECT_EQ(r->uses, 1) << "the command lets go of what it took";
    }
}

TEST_F(Commands, AModalSeriesCancelledAtTheSecondLeavesTheThirdUnopened) {
    Fill(3);
    model_.editWindowView = kConsistencyView; // a dialog with 'OK  ', 'SKIP' and 'CNCL'
    TEntityTextGridView* view = ListView();
    // There are two answers for three selected records. The cancel at the second has to end the
    // series before a third dialog comes up.
    DialogItems answers({ui::FourCC("OK  "), ui::FourCC("CNCL")});
    auto* command = new TModalOpenEntityCommand();
    command->InitOpenEntityCommand(kOpenEntitiesCommand, nullptr, view, KindListRef(&list_));
    // Cancelling ends the series quietly, and no failure reaches the caller.
    EXPECT_EQ(FailureRaisedBy([&] { command->DoIt(); }), 0);
    // The command closed these windows itself. Without this call TearDown would close them a
    // second time.
    ForgetClosedWindows();
    EXPECT_EQ(answers.next, 2u);
    EXPECT_EQ(list_.records[0]->editOpens, 1);
    EXPECT_TRUE(list_.records[0]->openedModal);
    EXPECT_EQ(list_.records[1]->editOpens, 1);
    EXPECT_EQ(list_.records[2]->editOpens, 0);
    command->Free();
    EXPECT_EQ(list_.records[2]->uses, 1) << "the third is released";
}

TEST_F(Commands, NewRecordsAreLetGoOnlyWhenNotDone) {
    // The last two columns are opposites: a record that ends up in the list keeps its registration
    // and one use, and a record that does not is let go when the command is freed.
    const struct {
        const char* what;
        std::vector<const char*> steps; // "do", "undo", "redo"
        bool inList;
        bool unregistered;
    } cases[] = {
        {"never performed", {}, false, true},
        {"done", {"do"}, true, false},
        {"undone", {"do", "undo"}, false, true},
        {"redone", {"do", "undo", "redo"}, true, false},
    };
    model_.editWindowView = kConsistencyView;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        list_.records.clear();
        auto* command = new TNewEntityCommand();
        // The record is made and its editor opened here, before DoIt. That is why even the case
        // without steps has a record to let go.
        command->InitForList(kNewEntityCommand, nullptr, nullptr, KindListRef(&list_));
        EXPECT_TRUE(command->fCanUndo);
        KindRecord* made = Kind(command->fEntity);
        EXPECT_TRUE(made->isNew);
        EXPECT_EQ(made->editOpens, 1);
        // The copy into a std::string makes the comparison with "undo" compare text. Comparing the
        // const char* values would compare addresses.
        for (const std::string step : c.steps) {
            if (step == "undo") {
                command->UndoIt();
                // The test calls the command directly, so it keeps fDone in step by hand. Whether
                // Free keeps the record or lets it go is checked against this state.
                command->fDone = false;
                EXPECT_FALSE(made->editWindow->IsShown());
            } else {
                command->DoIt();
                command->fDone = true;
                EXPECT_TRUE(made->editWindow->IsShown());
            }
        }
        // The count must be exactly one, so a redo that put the record into the list twice would
        // fail as well.
        EXPECT_EQ(std::count(list_.records.begin(), list_.records.end(), made) == 1, c.inList);
        command->Free();
        EXPECT_EQ(!made->registered, c.unregistered);
        EXPECT_EQ(made->uses, c.unregistered ? 0 : 1);
    }
    // Without a list there is no command.
    auto* command = new TNewEntityCommand();
    // A null list is refused with the error -108.
    EXPECT_EQ(FailureRaisedBy([&] { command->InitForList(kNewEntityCommand, nullptr, nullptr, nullptr); }), -108);
}

TEST_F(Commands, UndoingANewRecordWhoseListWentOnlyClosesItsEditor) {
    model_.editWindowView = kConsistencyView;
    list_.records.clear();
    auto* command = new TNewEntityCommand();
    command->InitForList(kNewEntityCommand, nullptr, nullptr, KindListRef(&list_));
    KindRecord* made = Kind(command->fEntity);
    command->DoIt();
    command->fDone = true;
    // The list the command was made for went (its window closed) while the
    // command stayed the one to undo.
    command->fList = nullptr;
    // With fList null there is no list to take the record out of. Undo must still succeed and hide
    // the editor.
    EXPECT_EQ(FailureRaisedBy([&] { command->UndoIt(); }), 0);
    command->fDone = false;
    EXPECT_FALSE(made->editWindow->IsShown());
    command->Free();
}

TEST_F(Commands, DeletingAndUndoingPutsStoredRecordsBackAndNeverInsertsANewOne) {
    Fill(3);
    model_.editWindowView = kConsistencyView;
    // Row 3 is a new record with an open editor that was never stored.
    KindRecord* fresh = list_.records[2];
    // Marking the record new and erasing its name from the stored records gives the state of a
    // record that was entered but never saved.
    fresh->isNew = true;
    model_.stored.erase(fresh->name);
    model_.OpenEditWindowIn(KindEntity(fresh), KindListRef(&list_), false, 0);
    TEntityTextGridView* view = ListView(2);
    auto* command = new TDeleteEntityCommand();
    command->InitDeleteEntityCommand(kDeleteEntitiesCommand, nullptr, view, KindListRef(&list_), 1);
    ASSERT_EQ(command->fSelected.size(), 2u);
    // The access for deleting is already asked for in the Init call, before DoIt.
    EXPECT_EQ(list_.records[1]->lastAccess, kAccessDelete);
    KindRecord* stored = list_.records[1];

    command->DoIt();
    // The count covers both rows, so the delete call is made for the new record too, although it
    // was never stored.
    EXPECT_EQ(model_.deletes, 2);
    EXPECT_EQ(model_.stored.count(stored->name), 0u);
    // The editor is hidden and not closed, so that undo can show the same window again.
    EXPECT_FALSE(fresh->editWindow->IsShown());
    EXPECT_FALSE(view->HasSelection());
    EXPECT_EQ(stored->owner, KindListRef(&list_));

    const int inserts = model_.inserts;
    command->UndoIt();
    EXPECT_EQ(model_.inserts, inserts + 1) << "only the stored record goes back";
    EXPECT_EQ(model_.stored.count(stored->name), 1u);
    EXPECT_TRUE(fresh->editWindow->IsShown());

    // A kind that stores new records only when first saved is put back too.
    fresh->defersInsert = true;
    command->RedoIt();
    command->UndoIt();
    // The first undo inserted one record. With defersInsert set, the second undo inserts both, so
    // the total is 1 + 2 = 3.
    EXPECT_EQ(model_.inserts, inserts + 3);

    // A press that starts the command is performed at release.
    EXPECT_EQ(command->TrackMouse(2, VPoint{}, VPoint{}, VPoint{-500, -500}, false), command);
    command->DoIt();
    // The last step was an undo, so the deletion is done once more before it is made final. The
    // windows are forgotten afterwards, as they are closed by then.
    command->Commit();
    ForgetClosedWindows();
    command->Free();
    EXPECT_EQ(stored->uses, 1);
}

// The list view turns its keys, menu commands and presses into the record
// commands over its own list; a read-only list gets no command that would
// change it, and a view without a list none at all.
TEST_F(Commands, TheListViewsKeysAndMenusMakeTheRecordCommands) {
    Fill(3);
    struct Case {
        const char* what;
        std::function<TCommand*(TEntityTextGridView*)> make;
        std::function<bool(TCommand*)> isExpected;
        // True for the commands that leave the list unchanged, here the opening ones. The others
        // must be null on a read-only list.
        bool madeReadOnly;
    };
    // The returned lambda runs after this one has ended, so the number is captured by value.
    auto menu = [](int16_t number) {
        return [number](TEntityTextGridView* v) { return v->DoMenuCommand(number); };
    };
    auto key = [](int16_t character, int16_t keyCode) {
        return [character, keyCode](TEntityTextGridView* v) {
            EventInfo event;
            event.keyCode = static_cast<uint8_t>(keyCode);
            return v->DoKeyCommand(character, keyCode, event);
        };
    };
    // Besides the type it checks that the command works on the view's own list and took both
    // selected rows.
    auto deletion = [this](TCommand* c) {
        auto* d = dynamic_cast<TDeleteEntityCommand*>(c);
        return d && d->fProgressThreshold == 1 && d->fList == KindListRef(&list_) && d->fSelected.size() == 2;
    };
    // A modal opening command is also a TOpenEntityCommand, so the first cast alone would accept
    // either kind. The second cast has to agree with `modal`.
    auto opening = [](bool modal) {
        return [modal](TCommand* c) {
            return dynamic_cast<TOpenEntityCommand*>(c) &&
                   (dynamic_cast<TModalOpenEntityCommand*>(c) != nullptr) == modal &&
                   static_cast<TOpenEntityCommand*>(c)->fSelected.size() == 2;
        };
    };
    const Case cases[] = {
        {"menu delete", menu(kDeleteEntitiesCommand), deletion, false},
        {"menu clear", menu(106), deletion, false},
        {"Backspace", key(8, 51), deletion, false},
        {"Clear key", key(0, 71), deletion, false},
        {"Return", key(13, 36), opening(false), true},
        {"menu open", menu(kOpenEntitiesCommand), opening(false), true},
        // The menu asks for field 0 and 255 characters, which a list of
        // named records passes as its name field and length.
        {"duplicate", [](TEntityTextGridView* v) { return v->MakeDuplicateCommand(kDuplicateEntitiesCommand, 1, 51); },
         [](TCommand* c) {
             // The field 1 and the length 51 must arrive unchanged, and both selected rows must
             // have been copied.
             auto* d = dynamic_cast<TEntityDuplicateCommand*>(c);
             return d && d->fNameField == 1 && d->fNameMaxLength == 51 && d->fDuplicates.size() == 2;
         },
         false},
        {"menu new", menu(kNewEntityCommand),
         [](TCommand* c) {
             auto* n = dynamic_cast<TNewEntityCommand*>(c);
             return n && !n->fModal && n->fCanUndo && n->fEntity;
         },
         false},
        // Only lists that exchange records through the clipboard make these.
        {"menu cut", menu(kCutCommand), [](TCommand* c) { return c == nullptr; }, false},
        {"menu copy", menu(kCopyCommand), [](TCommand* c) { return c == nullptr; }, false},
        {"menu paste", menu(kPasteCommand), [](TCommand* c) { return c == nullptr; }, false},
    };
    for (const Case& c : cases) {
        for (bool readOnly : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (readOnly ? " read-only" : ""));
            list_.readOnly = readOnly;
            // Each round gets a new view, because the end of the round takes the view's list away.
            // Rows 2 and 3 of the three records are selected, which gives the size 2 expected
            // above.
            TEntityTextGridView* view = ListView(2);
            TCommand* command = c.make(view);
            // The cut, copy and paste cases expect null on a writable list too, so for them both
            // branches ask for the same.
            if (readOnly && !c.madeReadOnly)
                EXPECT_EQ(command, nullptr);
            else
                EXPECT_TRUE(c.isExpected(command));
            if (command) {
                EXPECT_EQ(command->fView, view);
                command->Free();
            }
            // The same key or menu command is tried again on a view without a list and must give
            // null, not fail.
            view->fEntityList = nullptr;
            EXPECT_EQ(c.make(view), nullptr) << "no list, no command";
        }
    }
    list_.readOnly = false;
    for (KindRecord* r : list_.records)
        EXPECT_EQ(r->uses, 1) << "the commands let go of what they took";
}

TEST_F(Commands, AModalListOpensAndMakesRecordsModally) {
    Fill(2);
    TEntityTextGridView* view = ListView(1);
    // The flag sits on the view, so the same menu numbers as before now lead to the modal
    // variants.
    view->fModal = true;
    TCommand* open = view->DoMenuCommand(kOpenEntitiesCommand);
    EXPECT_NE(dynamic_cast<TModalOpenEntityCommand*>(open), nullptr);
    open->Free();
    TCommand* made = view->DoMenuCommand(kNewEntityCommand);
    auto* fresh = dynamic_cast<TNewEntityCommand*>(made);
    ASSERT_NE(fresh, nullptr);
    EXPECT_TRUE(fresh->fModal);
    EXPECT_FALSE(fresh->fCanUndo) << "a modal new record is not undone";
    made->Free();
}

TEST_F(Commands, TheListsDeleteCommandDeletesAndUndoes) {
    Fill(3);
    TEntityTextGridView* view = ListView(2);
    TCommand* command = view->DoMenuCommand(kDeleteEntitiesCommand);
    ASSERT_NE(command, nullptr);
    command->DoIt();
    EXPECT_EQ(model_.deletes, 2);
    // Rows 2 and 3 are deleted, which leaves one of the three stored records. The undo brings the
    // number back to three.
    EXPECT_EQ(model_.stored.size(), 1u);
    command->UndoIt();
    EXPECT_EQ(model_.stored.size(), 3u);
    command->Free();
}

TEST_F(Commands, APressOnARowOfADraggableListStartsARecordDrag) {
    Fill(3);
    TEntityTextGridView* view = ListView(2);
    view->SetRowDragAllowed(true);
    EventInfo press;
    // The point lies 2 below the top edge of row 2, which is selected, so the press falls on a row
    // that can be dragged.
    press.where = VPoint{view->GetRowHeight(1) + 2, 20};
    TCommand* command = view->DoMouseCommand(press.where, press, VPoint{});
    auto* drag = dynamic_cast<TDragEntityCommand*>(command);
    ASSERT_NE(drag, nullptr);
    EXPECT_TRUE(drag->fNoMove) << "dragged records stay in their list";
    EXPECT_FALSE(drag->fStyledText);
    command->Free();
}

TEST_F(Commands, DuplicateNamesFollowTheirTemplate) {
    // The room for the name is the maximum minus the template's length plus the 2 characters of
    // ^1. The fourth template has 27 characters, so 10 - 27 + 2 is negative and no name fits. The
    // text is then cut from the front, and its last 10 characters, "dem Archiv", remain.
    const struct {
        const char* templateText;
        const char* name;
        int16_t maxLength;
        const char* result;
    } cases[] = {
        {"^1_Dupl", "Anna", 20, "Anna_Dupl"},       // 9 characters: the whole name
        {"^1_Dupl", "Anna", 8, "Ann_Dupl"},         // cut to 8 - 7 + 2 = 3
        {"^1 Kopie^0", "Anna", 20, "Anna Kopie"},   // ^0 goes
        {"Kopie von ^1 aus dem Archiv", "Anna", 10, "dem Archiv"},
        {"^1_Dupl", "", 8, "_Dupl"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ApplyDuplicateNameTemplate(c.templateText, c.name, c.maxLength), c.result) << c.templateText;
    // A long name must never push the result over the maximum. With "^1_Dupl" and 8 there is room
    // for 3 characters, so "Ein_Dupl" uses up all 8.
    for (const auto& c : cases)
        EXPECT_LE(ApplyDuplicateNameTemplate(c.templateText, "Ein sehr langer Name", c.maxLength).size(),
                  static_cast<size_t>(c.maxLength));

    // Through the command with the program's template; a maximum below 1
    // leaves the name as it is.
    Fill(1);
    // All three values are written as int16_t because a braced list in a range-for needs a single
    // type.
    for (const int16_t maximum : {int16_t{31}, int16_t{0}, int16_t{-1}}) {
        SCOPED_TRACE(maximum);
        TEntityTextGridView* view = ListView();
        auto* command = new TEntityDuplicateCommand();
        command->InitEntityDuplicateCommand(kDuplicateEntitiesCommand, nullptr, view, KindListRef(&list_), 1,
                                            maximum);
        ASSERT_EQ(command->fDuplicates.size(), 1u);
        const std::string expected =
            maximum < 1 ? "Satz 1" : ApplyDuplicateNameTemplate(res::GetString(kDuplicateNameString), "Satz 1", 31);
        EXPECT_EQ(Kind(command->fDuplicates[0])->name, expected);
        EXPECT_EQ(Kind(command->fDuplicates[0])->id, 0) << "prepared as a new copy";
        command->Free();
    }
}

TEST_F(Commands, DuplicatingStoresSelectsAndUndoes) {
    Fill(2);
    model_.Store(list_, "Satz 1 Kopie", 9); // the name the first copy would get
    TEntityTextGridView* view = ListView(2);
    // The second argument is false, so row 3 replaces the selection made by ListView(2) instead of
    // joining it.
    view->SelectRow(3, false, false, false); // only "Satz 1 Kopie"
    auto* command = new TEntityDuplicateCommand();
    command->InitEntityDuplicateCommand(kDuplicateEntitiesCommand, nullptr, view, KindListRef(&list_), 1, 51);
    ASSERT_EQ(command->fDuplicates.size(), 1u);
    command->DoIt();
    // The copy's name is built from the selected record's own name, "Satz 1 Kopie", so the
    // addition appears twice. This name is still free, and the record stored above stays
    // untouched.
    EXPECT_EQ(model_.stored.count("Satz 1 Kopie Kopie"), 1u);
    ASSERT_EQ(model_.selectedByOwner.size(), 1u);
    EXPECT_EQ(model_.selectedByOwner[0], command->fDuplicates[0]);
    command->UndoIt();
    EXPECT_EQ(model_.stored.count("Satz 1 Kopie Kopie"), 0u);
    // After the undo the selection goes back to the record the copy was made from.
    EXPECT_EQ(model_.selectedByOwner.back(), command->fSources[0]);
    command->Free();
}

TEST_F(Commands, TheConsistencyDialogsThreeAnswers) {
    // "!Ida" brings a remark that can be accepted, and the empty name an error that cannot, so its
    // 'OK  ' is dimmed. `taken` is the number of copies the command keeps.
    const struct {
        const char* what;
        const char* name;
        uint32_t item;
        int32_t failure;
        size_t taken;
        bool defaultDimmed;
    } cases[] = {
        {"taken with its remark", "!Ida", ui::FourCC("OK  "), 0, 1, false},
        {"left out", "!Ida", ui::FourCC("SKIP"), 0, 0, false},
        {"cancel abandons the command", "!Ida", ui::FourCC("CNCL"), 0, 0, false},
        {"an error cannot be taken", "", ui::FourCC("SKIP"), 0, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        list_.records.clear();
        model_.Store(list_, c.name, 1);
        TEntityTextGridView* view = ListView();
        bool dimmed = false;
        std::string shown;
        // The dimmed state and the remark text are read here because the dialog is gone once the
        // Init call returns.
        DialogItems answer({c.item}, [&](TWindow* window) {
            if (auto* ok = dynamic_cast<TControl*>(window->FindSubView(ui::FourCC("OK  "))))
                dimmed = ok->IsDimmed();
            if (auto* text = dynamic_cast<TTEView*>(window->FindSubView(ui::FourCC("TEXT"))))
                shown = text->GetTextString();
        });
        // Counted after the source record is stored and before any copy is made, so an equal
        // number at the end means that each copy was let go.
        const int alive = model_.Alive();
        auto* command = new TEntityDuplicateCommand();
        // Starts with values that neither outcome gives, so the checks cannot pass on a failure
        // that was never set.
        TMAException failure{1, 1};
        try {
            // A maximum of -1 keeps the name, so that an empty one stays empty.
            command->InitEntityDuplicateCommand(kDuplicateEntitiesCommand, nullptr, view, KindListRef(&list_), 1,
                                                -1);
            failure = TMAException{0, 0};
        } catch (...) {
            failure = CaughtFailure(std::current_exception());
            // Null marks the abandoned command for the checks below, which expect it only after
            // 'CNCL'.
            command = nullptr;
        }
        EXPECT_EQ(answer.next, 1u);
        EXPECT_EQ(dimmed, c.defaultDimmed);
        EXPECT_NE(shown.find("Name"), std::string::npos) << "the remarks are shown";
        if (c.item == ui::FourCC("CNCL")) {
            EXPECT_EQ(command, nullptr);
            EXPECT_EQ(failure.error, 0);
            // The high word is 130 and the low word 0, which makes 8519680. Together with the
            // error 0 this is how a cancel differs from a real failure.
            EXPECT_EQ(failure.message, 130 * 65536);
        } else {
            ASSERT_NE(command, nullptr);
            // Leaving out the only record still gives a command, just one with no copies in it.
            EXPECT_EQ(command->fDuplicates.size(), c.taken);
            command->Free();
        }
        EXPECT_EQ(model_.Alive(), alive) << "copies are let go";
    }
}

// A list that sorts by field 1 only.
class SortingListView : public TEntityTextGridView {
public:
    // Takes down the field numbers that arrive. They are fields and not display columns, which is
    // the difference the test is after.
    std::vector<int16_t> sortedBy;
    bool CanSortByField(int16_t field) override { return field == 1; }
    void SortByField(int16_t field) override { sortedBy.push_back(field); }
};

TEST_F(Commands, SortingByATitleNeedsASortableFieldAndAReleaseOnTheTitle) {
    auto* list = new SortingListView();
    list->InitMultiColumnTextListView(nullptr, nullptr, VPoint{}, VPoint{200, 300}, kSizeFixed, kSizeFixed,
                                      PlainListStyle(), 0, 0, 0, 0, false, false, 3, 100, true, false);
    views_.push_back(list);
    // The second display column shows field 1, the first field 2.
    list->SetColumnID(1, 2);
    list->SetColumnID(2, 1);
    list->SetColumnID(3, 3);
    auto* header = new TEntityTextGridHeaderView();
    header->InitMultiColumnTextListView(nullptr, nullptr, VPoint{}, VPoint{20, 300}, kSizeFixed, kSizeFixed,
                                        PlainListStyle(), 1, 20, 0, 0, false, false, 3, 100, true, false);
    views_.push_back(header);
    header->SetListView(list);
    // The vertical coordinate comes first. The header has a single row, so only the column varies.
    auto centre = [&](int16_t column) {
        const VRect r = header->GetCellRect(GridCell{1, column});
        return VPoint{(r.top + r.bottom) / 2, (r.left + r.right) / 2};
    };

    auto* unsortable = new TSortColumnCommand();
    unsortable->InitSortColumnCommand(header, 1);
    // Column 1 shows field 2, which cannot be sorted by, so the press is refused at once.
    EXPECT_EQ(unsortable->TrackMouse(0, centre(1), centre(1), centre(1), false), nullptr);
    unsortable->Free();

    // Checks the geometry the rest depends on: the point must really lie on title 2, or the
    // tracking below would prove nothing.
    ASSERT_EQ(header->PointToCell(centre(2)).h, 2);
    auto* outside = new TSortColumnCommand();
    outside->InitSortColumnCommand(header, 2);
    // The first argument is the phase of the press: 0 at the start, 1 while moving, 2 at the
    // release. A press on a sortable title keeps the command and highlights the title.
    EXPECT_EQ(outside->TrackMouse(0, centre(2), centre(2), centre(2), false), outside);
    EXPECT_TRUE(header->IsCellSelected(GridCell{1, 2}));
    EXPECT_EQ(outside->TrackMouse(1, centre(2), centre(2), centre(3), true), outside);
    EXPECT_FALSE(header->HasSelection()) << "leaving the title takes the highlight away";
    // A release away from the title gives null, so there is no command to perform and nothing is
    // sorted.
    EXPECT_EQ(outside->TrackMouse(2, centre(2), centre(3), centre(3), false), nullptr);
    outside->Free();

    auto* inside = new TSortColumnCommand();
    inside->InitSortColumnCommand(header, 2);
    EXPECT_EQ(inside->TrackMouse(0, centre(2), centre(2), centre(2), false), inside);
    EXPECT_EQ(inside->TrackMouse(2, centre(2), centre(2), centre(2), false), inside);
    inside->DoIt();
    // Column 2 was pressed and field 1 arrives, so the column was translated through the list's
    // column ids. The single entry also shows that the release outside sorted nothing.
    EXPECT_EQ(list->sortedBy, std::vector<int16_t>{1});
    EXPECT_FALSE(header->HasSelection());
    inside->Free();
}

// Records each deletion of stored layouts.
class LayoutDatabase : public EntityListDatabase {
public:
    // The record is kept as a copy of its bytes, so it can still be examined after the deleting
    // call has returned.
    struct Call {
        int16_t fileNo;
        KeyDescription key;
        std::vector<uint8_t> record;
    };
    bool readOnly = false;
    std::vector<Call> calls;
    // The tests switch this flag between calls to see that a read-only database receives no
    // deletion.
    bool IsReadOnly() override { return readOnly; }
    bool ReadRecord(int16_t, const KeyDescription&, void*) override { return false; }
    void SearchGreaterEqual(int16_t, const KeyDescription&, const void*, RecordTest, void*) override {}
    void RewriteRecord(int16_t, const KeyDescription&, const void*) override {}
    void AddRecord(int16_t, const void*) override {}
    void DeleteRecordsByKey(int16_t fileNo, const KeyDescription& key, const void* record) override {
        const auto* bytes = static_cast<const uint8_t*>(record);
        // The key's recordLength tells how many bytes lie behind the untyped pointer, so it must
        // match the buffer the caller passes.
        calls.push_back({fileNo, key, std::vector<uint8_t>(bytes, bytes + key.recordLength)});
    }
    void EachWindow(ViewProc, void*) override {}
};

// Copies the four bytes because the offsets used, 2, 6 and 10, are not aligned for an int32_t. The
// value is read in the machine's byte order.
int32_t At(const std::vector<uint8_t>& record, size_t offset) {
    int32_t value = 0;
    std::memcpy(&value, record.data() + offset, 4);
    return value;
}

TEST(StoredLayoutDeletion, AreDeletedByUserKindAndSubKeyExceptInAReadOnlyDatabase) {
    // Each part of the key takes four bytes, so the significant bytes tell how many parts count: 4
    // for the user alone, 8 for kind and sub key, 12 for all three. Key 1 begins with the user and
    // key 2 with the kind. Parts that do not count are expected to be 0.
    const struct {
        const char* what;
        std::function<void()> call;
        int16_t keyNumber, keyBytes;
        int32_t user, kind, subKey;
    } cases[] = {
        {"all of a user", [] { DeleteAllListSettingsOfUser(7); }, 1, 4, 7, 0, 0},
        {"a list", [] { DeleteListSettings(0x4B4F4E54, 3); }, 2, 8, 0, 0x4B4F4E54, 3},
        {"a list of a user", [] { DeleteListSettingsOfUser(7, 0x4B4F4E54, 3); }, 1, 12, 7, 0x4B4F4E54, 3},
    };
    LayoutDatabase database;
    SetEntityListDatabase(&database);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        database.calls.clear();
        database.readOnly = true;
        c.call();
        EXPECT_TRUE(database.calls.empty());
        database.readOnly = false;
        c.call();
        // One call deletes from two files, first file 6 with records of 22 bytes and then file 3
        // with records of 530. Both use the same key values at the same offsets.
        ASSERT_EQ(database.calls.size(), 2u);
        EXPECT_EQ(database.calls[0].fileNo, 6);
        EXPECT_EQ(database.calls[0].key.recordLength, 22);
        EXPECT_EQ(database.calls[1].fileNo, 3);
        EXPECT_EQ(database.calls[1].key.recordLength, 530);
        for (const auto& call : database.calls) {
            EXPECT_EQ(call.key.keyNumber, c.keyNumber);
            EXPECT_EQ(call.key.significantBytes, c.keyBytes);
            EXPECT_TRUE(call.key.mustMatch);
            EXPECT_EQ(At(call.record, 2), c.user);
            EXPECT_EQ(At(call.record, 6), c.kind);
            EXPECT_EQ(At(call.record, 10), c.subKey);
            // The bitwise or is 0 only when all three bytes are 0, so one check covers the two
            // bytes before the user and the one after the sub key.
            EXPECT_EQ(call.record[0] | call.record[1] | call.record[14], 0);
        }
    }
    // The global must not keep pointing to the local database once this test returns.
    SetEntityListDatabase(nullptr);
}

} // namespace
