// The rule list of a category as its editor shows it, driven as a user
// does: the list holds the category's rules and names them by their saved
// views; a saved view dragged with the mouse from the saved-view list
// window onto it becomes a rule; dropped rules give their saved views; the
// command that makes a rule for a typed text, and the one that opens the
// saved views of the selected rules. Offscreen, or on the X server that
// ZENTAVO_TEST_QPA names.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QString>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "../../framework/ApplicationTestSupport.h"
#include "../../model/accounts/BankFieldTyping.h"
#include "../../model/accounts/EntityDragTestSupport.h"
#include "../../toolkit/ToolkitViewTestSupport.h"
#include "SichtTestSupport.h"
#include "UDialog.h"
#include "UEditText.h"
#include "UEntityCommands.h"
#include "UFailure.h"
#include "UKategorieAutoItem.h"
#include "UKategorieEditText.h"
#include "UKategorieView.h"
#include "UMenus.h"
#include "UToolboxUtilities.h"
#include "UWindow.h"
#include "resources/ResourceManager.h"
#include "ui/Drags.h"
#include "ui/Events.h"
#include "ui/Views.h"

namespace kategorieregellistetest {

using namespace sichttest;

constexpr uint32_t kDialog = 0x444C4F47; // 'DLOG'
constexpr uint32_t kText = 0x54455854;   // 'TEXT'

// Answers the dialog that comes to the front, once, from the event loop
// its modal run turns.
struct DialogAnswer {
    // Called once with the window that holds the dialog. It has to bring the dialog to an end,
    // since the command under test waits inside its modal run.
    std::function<void(TWindow*)> answer;
    bool answered = false;
    ui::EventLoopTimerRef timer = nullptr;
    // Called every 0.05 seconds. It does nothing until the front window contains a dialog that has
    // not been dismissed, so it can be started well before the dialog appears.
    static void Fire(ui::EventLoopTimerRef, void* data) {
        auto* self = static_cast<DialogAnswer*>(data);
        TWindow* window = FindFrameworkWindow(ui::FrontWindow());
        auto* dialog = window ? dynamic_cast<TDialogView*>(window->FindSubView(kDialog)) : nullptr;
        if (self->answered || !dialog || dialog->fDismissed)
            return;
        // Set before the answer is given: should the answer turn the event loop again, the next
        // tick finds the work done.
        self->answered = true;
        self->answer(window);
    }
    explicit DialogAnswer(std::function<void(TWindow*)> a) : answer(std::move(a)) {
        // The timer keeps the address of this object, so the object must stay where it is until
        // the destructor removes the timer.
        ui::InstallEventLoopTimer(0.05, 0.05, &Fire, this, &timer);
    }
    ~DialogAnswer() { ui::RemoveEventLoopTimer(timer); }
};

// Packs four characters into an identifier, the first in the highest byte: "OK  " gives
// 0x4F4B2020. The text must have four characters, so short names are padded with blanks.
uint32_t ItemOf(const char* id) {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value = (value << 8) | static_cast<uint8_t>(id[i]);
    return value;
}

// Presses 8 points inside the control's corner. A missing control is reported as a failure, but
// the assertion leaves this function alone and the caller goes on.
void Click(TView* control) {
    ASSERT_NE(control, nullptr);
    ui::SynthesizeClick(control->fHIView, cg::Point{8, 8}, ui::kMouseButtonPrimary, 0);
}

// Each test gets two categories and three saved views without any rules, stores the rules it
// needs, and opens the editor after that. Windows opened on the way are collected in fWindows and
// closed at the end.
class KategorieRegelListe : public SichtDatabaseTest {
public:
    void SetUp() override {
        SichtDatabaseTest::SetUp();
        // The base class may have skipped the test, and a skip does not leave this function by
        // itself; the rest would then work without what the base prepares.
        if (IsSkipped())
            return;
        // The initializer of a static runs once, so the widgets are started and the classes
        // registered a single time for the whole process, however many tests follow.
        static const bool started = [] {
            StartWidgetsOffscreen();
            RegisterFrameworkClasses();
            return true;
        }();
        (void)started;
        StartSichtWindowUnits();
        InitUKategorieView();
        InitUKategorieEditText();
        fApp = new TApplication();
        StartTestApplication(fApp);
        // The units' start hands the categories their rule lists.
        InitUKategorieAutoItem();
        fKategorie = NewCategory("Wohnen", 0);
        fAndere = NewCategory("Energie", 0);
        fMiete = StoreSicht("Miete");
        fStrom = StoreSicht("Strom");
        fWasser = StoreSicht("Wasser");
    }
    void TearDown() override {
        // The hooks go first. A test's tracker captures its local variables, and a failed
        // assertion can end the test before it removes the hook itself.
        ui::SetDragTrackerForTesting(nullptr);
        ui::SetMouseMovedForTesting(nullptr);
        // Closes in the order of the vector. Windows put at its front, the saved-view list and the
        // editors of saved views, go before the category's editor, and all of them before the
        // application is freed.
        for (TWindow* window : fWindows)
            window->Close();
        fWindows.clear();
        if (fApp)
            fApp->Free();
        fApp = nullptr;
        // Starting the application read the command table from this test's
        // chain; the suites after it find the application's again.
        const int16_t current = res::CurResFile();
        res::UseResFile(res::OpenResFile(ZENTAVO_APP_RESOURCE_FILE));
        ToolboxStartup();
        LoadCommandTable();
        res::UseResFile(current);
        // Withdraws the rule lists from the categories before the base class takes down what the
        // test was built on.
        SetKategorieAutoItems(nullptr);
        SichtDatabaseTest::TearDown();
    }

    static int32_t StoreSicht(const std::string& name) { return StoreNamedSicht(name); }
    static int32_t StoreRule(int32_t kategorie, int32_t sicht) { return StoreKategorieRule(kategorie, sicht); }
    // The category's editor with its rules, as the program opens it; the
    // window is closed after the test.
    TKategorieAutoItemKarteiView* OpenRules(int32_t kategorieID) {
        TKategorie* kategorie = GetKategorieByID(kategorieID);
        EXPECT_NE(kategorie, nullptr);
        if (!kategorie)
            return nullptr;
        try {
            kategorie->OpenEditWindow(nullptr, true, nullptr);
        } catch (...) {
            ADD_FAILURE() << "the editor does not open: " << CaughtFailure(std::current_exception()).error;
            return nullptr;
        }
        auto* window = kategorie->fEditView ? dynamic_cast<TWindow*>(kategorie->fEditView->GetWindow()) : nullptr;
        EXPECT_NE(window, nullptr);
        if (!window)
            return nullptr;
        // Registered before it is shown, so TearDown closes it whatever happens next. A test that
        // closes the window itself must take it out of the vector first.
        fWindows.push_back(window);
        window->Open();
        return dynamic_cast<TKategorieAutoItemKarteiView*>(window->FindSubView(kKategorieRuleListItem));
    }
    // The list window of the saved views, owning its list.
    TSichtKarteiView* OpenSichtList() {
        auto* list = new TSichtKartei();
        list->InitSichtKartei(nullptr);
        try {
            list->OpenListWindow(std::string(), false, nullptr);
        } catch (...) {
            // No window has taken the list over at this point, so it is freed here.
            list->Free();
            ADD_FAILURE() << "the list window does not open: " << CaughtFailure(std::current_exception()).error;
            return nullptr;
        }
        auto* view = dynamic_cast<TSichtKarteiView*>(list->fListView);
        if (view) {
            // From here on the list goes with its view, and closing the window disposes of both.
            // The test therefore keeps no pointer to the list.
            view->fOwnsList = true;
            if (auto* window = dynamic_cast<TWindow*>(view->GetWindow())) {
                fWindows.insert(fWindows.begin(), window);
                window->Open();
            }
        }
        return view;
    }
    // The rows as the list draws them: column 2, the saved view's name.
    static std::vector<std::string> Rows(TEntityTextGridView* view) {
        std::vector<std::string> rows;
        // Rows count from 1, and a view without a list gives no rows.
        for (int16_t row = 1; view->fEntityList && row <= view->fEntityList->GetSize(); ++row)
            rows.push_back(view->GetTypeSelectText(row));
        return rows;
    }
    // The first row with this text, or 0 if there is none; 0 is free for that because rows start
    // at 1.
    static int16_t RowOf(TEntityTextGridView* view, const std::string& text) {
        const std::vector<std::string> rows = Rows(view);
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i] == text)
                return static_cast<int16_t>(i + 1);
        return 0;
    }
    // The middle of the row's height, but 20 points from the left edge of column 1 and not its
    // centre. VPoint takes the vertical value first.
    static VPoint CentreOf(TEntityTextGridView* view, int16_t row) {
        const VRect cell = view->GetCellRect(GridCell{row, 1});
        return VPoint{(cell.top + cell.bottom) / 2, cell.left + 20};
    }
    // Leaves a picture of the window in the artefact folder for people to look at. The test checks
    // that it could be made and written, and compares no pixels.
    void SaveGrab(TView* view, const std::string& name) {
        const QImage grab = GrabToolkitWindow(dynamic_cast<TWindow*>(view->GetWindow()));
        ASSERT_FALSE(grab.isNull());
        const std::string path = std::string(ZENTAVO_TEST_ARTEFACT_DIR) + "/" + name + ".png";
        EXPECT_TRUE(grab.save(QString::fromStdString(path))) << path;
    }

    TApplication* fApp = nullptr;
    std::vector<TWindow*> fWindows;
    int32_t fKategorie = 0, fAndere = 0, fMiete = 0, fStrom = 0, fWasser = 0;
};

// The third rule belongs to the other category and must not appear in this list.
TEST_F(KategorieRegelListe, TheCategoryEditorListsItsRulesByTheirSavedViews) {
    StoreRule(fKategorie, fMiete);
    StoreRule(fKategorie, fStrom);
    StoreRule(fAndere, fWasser);
    TKategorieAutoItemKarteiView* rules = OpenRules(fKategorie);
    ASSERT_NE(rules, nullptr) << "the editor's 'LIST' is no rule list";
    TKategorie* kategorie = GetKategorieByID(fKategorie);
    ASSERT_NE(kategorie, nullptr);
    // The view shows the very list object of the category, not a copy. It must therefore not own
    // it, or closing the editor would take the category's rules away.
    EXPECT_EQ(rules->fEntityList, kategorie->GetAutoItems()) << "the category's own list is shown";
    EXPECT_FALSE(rules->fOwnsList);
    EXPECT_EQ(Rows(rules), (std::vector<std::string>{"Miete", "Strom"}));
    EXPECT_EQ(rules->GetMenuID(), kKategorieAutoItemMenu);

    // A renamed saved view shows at once under its new name.
    TSicht* strom = GetSichtByID(fStrom);
    ASSERT_NE(strom, nullptr);
    strom->fName = "Strom und Gas";
    strom->Save(nullptr, 0);
    ReleaseEntity(strom);
    std::string shown;
    rules->GetCellText(GridCell{2, 1}, shown);
    EXPECT_EQ(shown, "Strom und Gas");
    // The old name is put back before the picture is taken, so the picture shows the same names on
    // each run.
    strom = GetSichtByID(fStrom);
    ASSERT_NE(strom, nullptr);
    strom->fName = "Strom";
    strom->Save(nullptr, 0);
    ReleaseEntity(strom);
    SaveGrab(rules, "category-rule-list");

    // Closing the editor leaves the category's list without a view.
    TWindow* window = fWindows.back();
    // Taken out of the vector because the test closes this window itself; TearDown would otherwise
    // close it a second time.
    fWindows.pop_back();
    window->Close();
    // The category outlives its editor, so its list must not go on pointing at the closed view.
    EXPECT_EQ(kategorie->GetAutoItems()->fListView, nullptr);
    ReleaseEntity(kategorie);
}

TEST_F(KategorieRegelListe, TheListsMenuOffersWhatTheSelectionAllows) {
    LoadCommandTable();
    StoreRule(fKategorie, fMiete);
    TKategorieAutoItemKarteiView* rules = OpenRules(fKategorie);
    ASSERT_NE(rules, nullptr);
    rules->InstallMenu(true);
    // The order matters: the flags in each case below are compared with these commands position by
    // position.
    const int16_t commands[] = {kNewKategorieAutoItemCommand, kOpenKategorieAutoItemCommand,
                                kDeleteKategorieAutoItemCommand, kNewKategorieAutoItemWithTextCommand,
                                kOpenKategorieAutoItemSichtCommand};
    struct Case {
        bool selected;
        std::vector<bool> enabled;
    };
    // With nothing selected, only the two commands that make a rule are on offer. One selected row
    // enables all five.
    for (const Case& c : {Case{false, {true, false, false, true, false}}, Case{true, {true, true, true, true, true}}}) {
        SCOPED_TRACE(c.selected);
        // Starting from everything disabled means that an enabled command was enabled by this call
        // of DoSetupMenus, not by the case before.
        for (int16_t command : commands)
            EnableCommand(command, false);
        rules->SelectNone(false);
        if (c.selected)
            rules->SelectRow(1, false, true, false);
        rules->DoSetupMenus();
        for (size_t i = 0; i < std::size(commands); ++i)
            EXPECT_EQ(IsCommandEnabled(commands[i]), c.enabled[i]) << commands[i];
    }
    // The list's own commands are the entity list's.
    struct Made {
        int16_t command;
        std::function<bool(TCommand*)> is;
    };
    const std::vector<Made> made = {
        {kNewKategorieAutoItemCommand, [](TCommand* c) { return dynamic_cast<TNewEntityCommand*>(c) != nullptr; }},
        {kOpenKategorieAutoItemCommand, [](TCommand* c) { return dynamic_cast<TOpenEntityCommand*>(c) != nullptr; }},
        {kDeleteKategorieAutoItemCommand, [](TCommand* c) { return c != nullptr && c->fCanUndo; }},
        {kNewKategorieAutoItemWithTextCommand,
         [](TCommand* c) { return dynamic_cast<TKategorieAutoItemNewWithTextCommand*>(c) != nullptr; }},
        {kOpenKategorieAutoItemSichtCommand,
         [](TCommand* c) { return dynamic_cast<TKategorieAutoItemOpenSichtCommand*>(c) != nullptr; }},
    };
    // The commands are made and freed without being carried out. Row 1 is still selected from the
    // second case, which gives open and delete something to work on.
    for (const Made& m : made) {
        TCommand* command = rules->DoMenuCommand(m.command);
        EXPECT_TRUE(m.is(command)) << m.command;
        if (command)
            command->Free();
    }
    rules->InstallMenu(false);
}

// The user drags the row of a saved view out of the saved-view list window;
// the window system carries the drag to the rule list and drops it there.
TEST_F(KategorieRegelListe, ASavedViewDraggedFromTheListWindowBecomesARule) {
    StoreRule(fKategorie, fMiete);
    TKategorieAutoItemKarteiView* rules = OpenRules(fKategorie);
    ASSERT_NE(rules, nullptr);
    TSichtKarteiView* sichten = OpenSichtList();
    ASSERT_NE(sichten, nullptr);
    // The row is found by its name, so the test does not rely on how the list sorts. 0 would mean
    // that the saved view is not listed.
    const int16_t row = RowOf(sichten, "Wasser");
    ASSERT_NE(row, 0);
    sichten->SelectNone(false);
    sichten->SelectRow(row, false, true, false);

    bool dragged = false, accepted = false;
    // Reports the mouse as moved, so that the press in the list counts as the beginning of a drag.
    ui::SetMouseMovedForTesting([](cg::Point) { return true; });
    // Takes the place of the window system's tracking. It passes what the list put into the drag
    // on to the rule list, dropped on its first row, and notes separately that a drag began and
    // that it was accepted, so a failure shows which half went wrong.
    ui::SetDragTrackerForTesting([&](ui::Drag& drag) {
        dragged = true;
        ui::DragData data;
        data.flavors = drag.flavors;
        data.sourceView = sichten->fHIView;
        accepted = dragtest::DropOnView(rules, data, CentreOf(rules, 1));
        drag.dropped = true;
        return ui::noErr;
    });
    const VPoint press = CentreOf(sichten, row);
    // Screen points take the horizontal value first, the reverse of VPoint.
    const cg::Point at{float(press.h), float(press.v)};
    const std::vector<cg::Point> moves{{at.x + 8, at.y + 6}, {at.x + 40, at.y + 30}};
    ui::SynthesizeMouseDrag(sichten->fHIView, at, moves, 0);
    QApplication::processEvents();
    // The tracker refers to variables of this test, so it is removed as soon as the drag is over
    // and before an assertion can leave the function.
    ui::SetDragTrackerForTesting(nullptr);
    ui::SetMouseMovedForTesting(nullptr);

    ASSERT_TRUE(dragged) << "no drag started from the saved-view list";
    EXPECT_TRUE(accepted) << "the rule list refused the saved view";
    EXPECT_NE(FindKategorieAutoItemID(fKategorie, fWasser), 0) << "no rule was stored";
    EXPECT_EQ(Rows(rules), (std::vector<std::string>{"Miete", "Wasser"}));
    SaveGrab(rules, "category-rule-list-after-drop");
}

TEST_F(KategorieRegelListe, DroppedRulesGiveTheirViewsAndOtherKindsAreRefused) {
    const int32_t gas = StoreSicht("Gas");
    // A rule of the other category for a fourth saved view. It is dropped on this category's list
    // later and has to survive that.
    const int32_t fremd = StoreRule(fAndere, gas);
    TKategorieAutoItemKarteiView* rules = OpenRules(fKategorie);
    ASSERT_NE(rules, nullptr);
    struct Case {
        const char* what;
        std::vector<std::pair<uint32_t, int32_t>> items;
        bool accepted;
        std::vector<std::string> rows;
    };
    // The cases run one after the other on the same list, so each expected list includes what
    // earlier cases added. The refused ones come first and must leave it empty; a drop that mixes
    // a saved view with a category is refused whole, without keeping the saved view.
    const std::vector<Case> cases = {
        {"a category", {{kKategorieType, fAndere}}, false, {}},
        {"a saved view with a category", {{kSichtType, fStrom}, {kKategorieType, fAndere}}, false, {}},
        {"a rule of another category", {{kKategorieAutoItemType, fremd}}, true, {"Gas"}},
        {"two saved views", {{kSichtType, fMiete}, {kSichtType, fStrom}}, true, {"Gas", "Miete", "Strom"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(dragtest::DropOnView(rules, dragtest::EntityDragData(c.items), VPoint{20, 40}), c.accepted);
        EXPECT_EQ(Rows(rules), c.rows);
    }
    // The other category keeps its rule.
    EXPECT_EQ(FindKategorieAutoItemID(fAndere, gas), fremd);
    EXPECT_NE(FindKategorieAutoItemID(fKategorie, gas), 0);
}

TEST_F(KategorieRegelListe, ARuleForATypedTextGetsASavedViewOfThatText) {
    TKategorieAutoItemKarteiView* rules = OpenRules(fKategorie);
    ASSERT_NE(rules, nullptr);
    // Cancel comes first on purpose. It must leave the list empty, so that the single rule after
    // OK is known to come from the confirmed run.
    for (const char* button : {"CNCL", "OK  "}) {
        SCOPED_TRACE(button);
        const bool ok = std::string(button) == "OK  ";
        TCommand* command = rules->DoMenuCommand(kNewKategorieAutoItemWithTextCommand);
        ASSERT_NE(command, nullptr);
        EXPECT_FALSE(command->fCanUndo);
        // Has to exist before DoIt, which comes back only when the dialog has ended; the text and
        // the click are delivered from inside that call.
        DialogAnswer answer([&](TWindow* window) {
            auto* field = dynamic_cast<TEditText*>(window->FindSubView(kText));
            ASSERT_NE(field, nullptr);
            banktest::TypeIntoField(field, "Stadtwerke");
            Click(window->FindSubView(ItemOf(button)));
        });
        EXPECT_EQ(FailureRaisedBy([&] { command->DoIt(); }), 0);
        command->Free();
        // Without a dialog nothing would have been typed, and the list size alone would not tell
        // that from a cancelled one.
        EXPECT_TRUE(answer.answered);
        ASSERT_EQ(rules->fEntityList->GetSize(), ok ? 1 : 0);
    }
    auto* rule = dynamic_cast<TKategorieAutoItem*>(rules->GetEntityAtRow(1));
    ASSERT_NE(rule, nullptr);
    EXPECT_EQ(rule->fKategorieID, fKategorie);
    TSicht* sicht = GetSichtByID(rule->fSichtID);
    ASSERT_NE(sicht, nullptr);
    // The expected name comes from the program's own pattern, with the rule's ID for ^0 and the
    // category's name for ^1. It is cut to the length a saved view's name may have.
    std::string name = res::GetString(kKategorieAutoItemSichtName);
    ReplaceSubstring(name, "^0", std::to_string(rule->GetID()));
    ReplaceSubstring(name, "^1", "Wohnen");
    EXPECT_EQ(sicht->fName, name.substr(0, kSichtNameLength));
    EXPECT_EQ(sicht->fRowCount, 1);
    EXPECT_EQ(sicht->fRows[0], (SichtRow{kSichtPurposeOrNameField, 3, "Stadtwerke"}));
    EXPECT_EQ(sicht->fDatei, kSichtAccountBook);
    EXPECT_TRUE(sicht->fOptionsShown);
    ReleaseEntity(sicht);
    ReleaseEntity(rule);
}

TEST_F(KategorieRegelListe, OpenViewsOpensTheEditorsOfTheSelectedRulesViews) {
    StoreRule(fKategorie, fMiete);
    StoreRule(fKategorie, fStrom);
    StoreRule(fKategorie, 424242); // its saved view is gone
    StoreRule(fKategorie, fWasser);
    TKategorieAutoItemKarteiView* rules = OpenRules(fKategorie);
    ASSERT_NE(rules, nullptr);
    ASSERT_EQ(rules->fEntityList->GetSize(), 4);
    rules->SelectNone(false);
    // Adds rows 1 to 3 to the selection, among them the rule whose saved view does not exist. The
    // command has to pass over that one without failing and still open the other two; the fourth
    // rule stays unselected.
    for (int16_t row = 1; row <= 3; ++row)
        rules->SelectRow(row, true, false, false);
    TCommand* command = rules->DoMenuCommand(kOpenKategorieAutoItemSichtCommand);
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(FailureRaisedBy([&] { command->DoIt(); }), 0);
    command->Free();
    for (const auto& [id, open] : {std::pair{fMiete, true}, {fStrom, true}, {fWasser, false}}) {
        TSicht* sicht = GetSichtByID(id);
        ASSERT_NE(sicht, nullptr);
        EXPECT_EQ(sicht->fEditView != nullptr, open) << sicht->fName;
        // Editors the command opened are registered as well, at the front, so that TearDown closes
        // them before the category's editor.
        if (sicht->fEditView)
            if (auto* window = dynamic_cast<TWindow*>(sicht->fEditView->GetWindow()))
                fWindows.insert(fWindows.begin(), window);
        ReleaseEntity(sicht);
    }
}

} // namespace kategorieregellistetest
