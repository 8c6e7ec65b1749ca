// Choosing records over the test kind: the default button follows the
// selection, Return and a double click choose (and never open), Delete does
// nothing, 'NEW ' answers one prepared record, the 'NEW ' letter, and the
// continue dialog with its empty related list and Command-e.
#include "UEntityChooser.h"

#include <functional>
#include <string>
#include <vector>

#include "EntityCommandTestSupport.h"
#include "ToolkitViewTestSupport.h"
#include "UButtons.h"
#include "UEntityCommands.h"

namespace {

constexpr int16_t kChooserWithoutLetter = 5811;
constexpr int16_t kContinueView = 5812;

// Runs `act` on the chooser once its modal loop runs.
struct WhileChoosing {
    // Holds the action until Fire takes it. An empty act means it has already run, and later timer
    // firings then do nothing.
    std::function<void(ChooserKindModel&)> act;
    ChooserKindModel* model;
    ui::EventLoopTimerRef timer = nullptr;
    // The timer may fire before the chooser has a window or before its dialog is in its modal
    // state. Those firings return early and leave act in place, so the next one, 0.02 seconds
    // later, tries again.
    static void Fire(ui::EventLoopTimerRef, void* data) {
        auto* self = static_cast<WhileChoosing*>(data);
        if (!self->model->window)
            return;
        auto* dialog = dynamic_cast<TDialogView*>(self->model->window->FindSubView(ui::FourCC("DLOG")));
        if (!dialog || !dialog->fModalState)
            return;
        // The exchange empties act before the call, so the action runs at most once even if it
        // lets events be handled and the timer fires again meanwhile.
        if (auto act = std::exchange(self->act, nullptr))
            act(*self->model);
    }
    // The timer keeps `this` as its data, so the object must stay at its address until it is
    // destroyed. The tests therefore declare it as a local in a block around Choose.
    WhileChoosing(ChooserKindModel& m, std::function<void(ChooserKindModel&)> a) : act(std::move(a)), model(&m) {
        ui::InstallEventLoopTimer(0.02, 0.02, &Fire, this, &timer);
    }
    ~WhileChoosing() { ui::RemoveEventLoopTimer(timer); }
};

// The array reference of five accepts just four characters and the closing null, so a shorter code
// must be padded with blanks, as in "OK  ". The result is null when the view found is no TControl.
TControl* Item(ChooserKindModel& model, const char (&code)[5]) {
    return dynamic_cast<TControl*>(model.window->FindSubView(ui::FourCC(code)));
}

class Choosers : public ToolkitViewTest {
protected:
    static void SetUpTestSuite() {
        ToolkitViewTest::SetUpTestSuite();
        InitUEntityView();
        InitUChooserDlgWithNew();
        InitUContinueDlg();
    }
    // A finished choice has already closed the window and left model_.window null. The check
    // catches a chooser window that is still open when a test stops early, and closes it before
    // the base class tears down.
    void TearDown() override {
        if (model_.window)
            model_.window->Close();
        ToolkitViewTest::TearDown();
    }
    // The chooser refers to list_ itself, so records stored after this call still show up at the
    // next Choose. The first test relies on that. The caller ends the chooser with Free.
    TEntityChooser* MakeChooser() {
        auto* chooser = new TEntityChooser();
        chooser->InitEntityChooser(KindListRef(&list_), new std::vector<TEntity*>(), false, true, true, true,
                                   nullptr);
        return chooser;
    }

    ChooserKindModel model_;
    KindList list_;
};

TEST_F(Choosers, TheDefaultButtonFollowsTheSelection) {
    // An empty list: nothing selected, the default dimmed.
    TEntityChooser* chooser = MakeChooser();
    bool dimmedWhenEmpty = false;
    {
        // The action runs inside Choose, so its findings go into locals captured by reference and
        // are compared after the block.
        WhileChoosing look(model_, [&](ChooserKindModel& m) {
            dimmedWhenEmpty = Item(m, "OK  ")->IsDimmed();
            EXPECT_FALSE(m.listView->HasSelection());
            // The action runs only once and has to end the modal loop itself. The item given to
            // Dismiss comes back as the result of Choose.
            dynamic_cast<TDialogView*>(m.window->FindSubView(ui::FourCC("DLOG")))->Dismiss(ui::FourCC("CNCL"));
        });
        EXPECT_EQ(chooser->Choose(0), ui::FourCC("CNCL"));
    }
    EXPECT_TRUE(dimmedWhenEmpty);
    EXPECT_TRUE(chooser->fChosen->empty());
    EXPECT_EQ(model_.window, nullptr) << "the chooser window is closed";

    // Three records: the initial row is selected; clearing the selection
    // dims the default, a row undims it, and Return chooses that row.
    for (int i = 1; i <= 3; ++i)
        model_.Store(list_, "Satz " + std::to_string(i), i);
    std::vector<bool> dimmed;
    {
        WhileChoosing act(model_, [&](ChooserKindModel& m) {
            // Choose was called with 2, and that is the row selected at the start.
            EXPECT_TRUE(m.listView->IsRowSelected(2));
            dimmed.push_back(Item(m, "OK  ")->IsDimmed());
            m.listView->SelectNone(true);
            dimmed.push_back(Item(m, "OK  ")->IsDimmed());
            m.listView->SelectRow(3, false, true, false);
            dimmed.push_back(Item(m, "OK  ")->IsDimmed());
            EventInfo key;
            // Return leaves no command to perform. Its effect is that the loop ends, and Choose
            // answers 'OK  ' with row 3 chosen.
            EXPECT_EQ(m.listView->DoKeyCommand(13, 36, key), nullptr);
        });
        EXPECT_EQ(chooser->Choose(2), ui::FourCC("OK  "));
    }
    // Row 2 selected gives false, no selection gives true, and row 3 selected gives false again.
    EXPECT_EQ(dimmed, (std::vector<bool>{false, true, false}));
    ASSERT_EQ(chooser->fChosen->size(), 1u);
    EXPECT_EQ(Kind((*chooser->fChosen)[0])->name, "Satz 3");
    chooser->Free();
    EXPECT_EQ(list_.records[2]->uses, 1) << "the chosen records are released with the chooser";
}

TEST_F(Choosers, ADoubleClickChoosesAndNeverOpensAndDeleteDoesNothing) {
    for (int i = 1; i <= 2; ++i)
        model_.Store(list_, "Satz " + std::to_string(i), i);
    TEntityChooser* chooser = MakeChooser();
    {
        WhileChoosing act(model_, [&](ChooserKindModel& m) {
            EXPECT_EQ(m.listView->MakeDeleteCommand(kDeleteEntitiesCommand), nullptr);
            EXPECT_EQ(m.listView->MakeOpenCommand(kOpenEntitiesCommand), nullptr);
            EventInfo key;
            key.keyCode = 51;
            // The key's result is not looked at here. That nothing was deleted shows in
            // model_.deletes after the choice.
            m.listView->DoKeyCommand(8, 51, key);
            EXPECT_EQ(m.listView->GetTypeSelectText(2), "Satz 2");
            EventInfo click;
            click.clickCount = 2;
            // GridCell takes the row first, so this is row 2, column 1. VPoint takes the vertical
            // coordinate first, and the click goes to the middle of the cell.
            const VRect cell = m.listView->GetCellRect(GridCell{2, 1});
            const VPoint point{(cell.top + cell.bottom) / 2, (cell.left + cell.right) / 2};
            click.where = point;
            // The double click gives no open command. It ends the loop, so Choose below answers
            // 'OK  '.
            EXPECT_EQ(m.listView->DoMouseCommand(point, click, VPoint{}), nullptr);
        });
        EXPECT_EQ(chooser->Choose(2), ui::FourCC("OK  "));
    }
    ASSERT_EQ(chooser->fChosen->size(), 1u);
    EXPECT_EQ(Kind((*chooser->fChosen)[0])->name, "Satz 2");
    EXPECT_EQ(list_.records[1]->editOpens, 0);
    EXPECT_EQ(model_.deletes, 0);
    chooser->Free();
}

TEST_F(Choosers, NewAnswersOnePreparedRecord) {
    TEntityChooser* chooser = MakeChooser();
    {
        WhileChoosing act(model_, [&](ChooserKindModel& m) {
            EventInfo key;
            key.command = true;
            // Command-N presses 'NEW ', whose title shows Command and n.
            m.window->FindSubView(ui::FourCC("DLOG"))->DoCommandKey('N', key);
        });
        EXPECT_EQ(chooser->Choose(0), ui::FourCC("NEW "));
    }
    EXPECT_EQ(model_.newRecords, 1) << "the list made its new record";
    ASSERT_EQ(chooser->fChosen->size(), 1u);
    EXPECT_TRUE(Kind((*chooser->fChosen)[0])->isNew);
    chooser->Free();
}

// Case does not matter on either side. In the last case the first symbol is followed by "1", and
// the fitting "n" after a second symbol does not help.
TEST_F(Choosers, TheNewButtonsLetter) {
    const std::string symbol(1, static_cast<char>(kCommandKeySymbol));
    const struct {
        std::string title;
        uint8_t typed;
        bool matches;
    } cases[] = {
        {"Neu " + symbol + "n", 'n', true},  {"Neu " + symbol + "n", 'N', true},
        {"Neu " + symbol + "N", 'n', true},  {"Neu " + symbol + "n", 'm', false},
        {"Neu " + symbol, 'n', false},       {"Neu", 'n', false},
        {symbol + "1" + symbol + "n", 'n', false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MatchesCommandKeyLetter(c.title, c.typed), c.matches) << c.title << " " << c.typed;

    // A title that ends with the symbol has no letter.
    TWindow* window = OpenWindow(kChooserWithoutLetter);
    auto* dialog = dynamic_cast<TChooserDlgWithNew*>(window->FindSubView(ui::FourCC("DLOG")));
    ASSERT_NE(dialog, nullptr);
    EventInfo key;
    key.command = true;
    // The key goes on to the application (Command-N: a new document).
    TCommand* passedOn = dialog->DoCommandKey('n', key);
    EXPECT_FALSE(dialog->fDismissed);
    // gNoChangesCommand is a shared global and must not be freed, so only a real command that came
    // back is released here.
    if (passedOn && passedOn != gNoChangesCommand)
        passedOn->Free();
}

TEST_F(Choosers, AContinueDialogWaitsForARelatedRecordAndKeepsCommandE) {
    KindList related;
    KindRecord* fresh = model_.Make();
    fresh->isNew = true;
    fresh->owner = KindListRef(&list_);
    TWindow* window = OpenWindow(kContinueView);
    auto* dialog = dynamic_cast<TContinueDlg*>(window->FindSubView(ui::FourCC("DLOG")));
    ASSERT_NE(dialog, nullptr);
    auto* relatedView = dynamic_cast<TEntityTextGridView*>(window->FindSubView(ui::FourCC("LIST")));
    ASSERT_NE(relatedView, nullptr);
    // The related list is set before the dialog gets its entity and opens, so the dialog starts
    // out with an empty related list and dims both buttons.
    relatedView->fEntityList = KindListRef(&related);
    dialog->SetEntity(KindEntity(fresh));
    window->Open();
    auto* ok = dynamic_cast<TControl*>(window->FindSubView(ui::FourCC("OK  ")));
    auto* next = dynamic_cast<TControl*>(window->FindSubView(ui::FourCC("CONT")));
    EXPECT_EQ(dialog->fDefaultItem, ui::FourCC("CONT")) << "a new record continues";
    EXPECT_TRUE(ok->IsDimmed());
    EXPECT_TRUE(next->IsDimmed());

    // Command-E is the dialog view's; Command-e presses 'NEW ', which adds
    // a related record and frees 'OK  ' and 'CONT'.
    EventInfo key;
    key.command = true;
    // Here the case of the letter matters, unlike in MatchesCommandKeyLetter: 'E' makes no record,
    // while 'e' makes one.
    dialog->DoCommandKey('E', key);
    EXPECT_EQ(model_.newRecords, 0);
    EXPECT_EQ(dialog->DoCommandKey('e', key), nullptr);
    EXPECT_EQ(model_.newRecords, 1);
    EXPECT_FALSE(ok->IsDimmed());
    EXPECT_FALSE(next->IsDimmed());

    // With 'NEW ' disabled Command-e still goes nowhere else.
    auto* add = dynamic_cast<TControl*>(window->FindSubView(ui::FourCC("NEW ")));
    add->SetDimmed(true, false);
    add->SetViewEnabled(false, false);
    // The null result shows that the key was used up rather than passed on, and the count stays at
    // 1 because the disabled button adds nothing.
    EXPECT_EQ(dialog->DoCommandKey('e', key), nullptr);
    EXPECT_EQ(model_.newRecords, 1);
    // The dialog's entity is cleared while `fresh` and `related` both still exist.
    dialog->SetEntity(nullptr);
}

} // namespace
