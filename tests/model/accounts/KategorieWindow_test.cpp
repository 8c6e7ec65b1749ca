// The category window and the category chooser offscreen over a database
// with a three-level tree: the window opens on the tree, switches to the
// alphabetical list and back through its commands with the check marks
// following and the current category list moving along, brings its menu
// into the bar only while it is active, and the chooser's pop-up puts the
// alphabetical list in place of the tree, whose rows are then chosen.
#include <gtest/gtest.h>

#include <QApplication>

#include <string>
#include <vector>

#include "CategoryViewTestSupport.h"
#include "ChooserTestSupport.h"
#include "ListTestSupport.h"
#include "UContextMenu.h"
#include "UDisclosureIcon.h"
#include "UEntityChooser.h"
#include "UHierTextGridView.h"
#include "UKategorie.h"
#include "UKategorieKartei.h"
#include "UKategorieListViews.h"
#include "UMenus.h"
#include "UPopup.h"
#include "UWindow.h"
#include "ui/Views.h"

namespace kategoriewindowtest {

using Rows = std::vector<std::string>;

// Each test works through these fields: fList is the tree the fixture owns, fWindow the category
// window over it, and fOther a second window. A test that closes a window itself sets its pointer
// to null, since TearDown closes whatever is still set.
class KategorieWindow : public categoryviewtest::CategoryViewTest {
protected:
    static void SetUpTestSuite()
    {
        CategoryViewTest::SetUpTestSuite();
        InitUDisclosureIcon();
        InitUHierTextGridView();
        InitUChooserDlgWithNew();
        InitUKategorie();
    }
    void SetUp() override
    {
        CategoryViewTest::SetUp();
        // Without a ready base nothing is stored or opened. GoogleTest still runs TearDown after
        // this return, so the clean-up tests each pointer and flag before using it.
        if (!Ready())
            return;
        LoadCommandTable();
        // The menu goes in only if the bar lacks it, and the flag records that, so TearDown
        // deletes only a menu this fixture inserted.
        if (!GetMenuByID(kDatabaseMenu)) {
            InsertAppMenu(GetAppMenu(kDatabaseMenu), 0);
            fInsertedDatabaseMenu = true;
        }
        // Auto: Benzin: Diesel, Super. Haus: Miete. Urlaub.
        const int32_t autoID = listtest::StoreKategorie("Auto");
        // Each returned id is the parent of the next level: Benzin goes under Auto, then Diesel
        // and Super under Benzin. The tests rely on the result: three rows in the collapsed tree
        // (Auto, Haus, Urlaub) and seven in the alphabetical list.
        const int32_t benzin = listtest::StoreKategorie("Benzin", autoID);
        listtest::StoreKategorie("Diesel", benzin);
        listtest::StoreKategorie("Super", benzin);
        const int32_t haus = listtest::StoreKategorie("Haus");
        listtest::StoreKategorie("Miete", haus);
        listtest::StoreKategorie("Urlaub");
    }
    void TearDown() override
    {
        if (fWindow)
            fWindow->Close();
        fWindow = nullptr;
        if (fOther)
            fOther->Close();
        fOther = nullptr;
        if (fInsertedDatabaseMenu)
            ui::DeleteMenu(kDatabaseMenu);
        // The target is global and outlives the test, so it must not go on pointing at a view of a
        // window closed above.
        gTarget = nullptr;
        CategoryViewTest::TearDown();
    }
    // The list is freed here and not in TearDown because list and view point at each other
    // (fListView, fEntityList), so the views have to go first. Clearing the current list keeps the
    // next test from starting with a freed one.
    void AfterWindowsFreed() override
    {
        if (fList)
            fList->Free();
        fList = nullptr;
        SetCurrentKategorieList(nullptr);
    }

    // The category window over a tree the test keeps, as the application
    // keeps its list.
    void OpenCategoryWindow()
    {
        auto* tree = new TKategorieHierKartei();
        tree->IKategorieHierKartei(nullptr);
        fList = tree;
        // The tree reads its rows from the database here, so the categories have to be stored
        // before this helper runs.
        fList->Refresh();
        fList->OpenListWindow(std::string(), false, nullptr);
        // A failed ASSERT leaves only this helper, and the test goes on. fWindow is then still
        // null and ListView() and SortingView() answer null, which the tests assert on before
        // using a view.
        ASSERT_NE(fList->fListView, nullptr);
        fWindow = dynamic_cast<TWindow*>(fList->fListView->GetWindow());
        ASSERT_NE(fWindow, nullptr);
        fWindow->Select(false);
        QApplication::processEvents();
    }
    // Looked up afresh on every call, because a switch of presentation puts another view under the
    // same 'LIST' id. A pointer taken before a switch may no longer be the list shown.
    TEntityTextGridView* ListView() const
    {
        return fWindow ? dynamic_cast<TEntityTextGridView*>(fWindow->FindSubView(ui::FourCC("LIST"))) : nullptr;
    }
    TKategorieSortingNonModalView* SortingView() const
    {
        return fWindow ? dynamic_cast<TKategorieSortingNonModalView*>(fWindow->FindSubView(ui::FourCC("SRTV")))
                       : nullptr;
    }
    // The command is turned into its menu and item, which come back through the references. A
    // command found in no menu counts as not checked.
    static bool Checked(int16_t command)
    {
        int16_t menu = 0, item = 0;
        ui::MenuRef handle = GetCommandMenu(command, menu, item);
        return handle && ui::IsMenuItemChecked(handle, item);
    }
    // The menus as the set-up pass leaves them with the list as target.
    void SetUpMenus()
    {
        // The pass runs from the inside out: first the list, then the sorting view around it,
        // which has its say on the presentation commands. Without a list nothing is set up.
        if (TEntityTextGridView* view = ListView()) {
            view->DoSetupMenus();
            if (TKategorieSortingNonModalView* sorting = SortingView())
                sorting->DoSetupMenus();
        }
    }

    static constexpr int16_t kDatabaseMenu = 4;
    TEntityList* fList = nullptr;
    TWindow* fWindow = nullptr;
    TWindow* fOther = nullptr;
    bool fInsertedDatabaseMenu = false;
};

TEST_F(KategorieWindow, SwitchesBetweenTreeAndAlphabeticalListKeepingTheCurrentList)
{
    OpenCategoryWindow();
    ASSERT_NE(SortingView(), nullptr);
    auto* tree = dynamic_cast<TKategorieHierKarteiView*>(ListView());
    ASSERT_NE(tree, nullptr) << "the window opens on the tree";
    EXPECT_EQ(GetCurrentKategorieList(), fList);
    auto* kategorieWindow = dynamic_cast<TKategorieWindow*>(fWindow);
    ASSERT_NE(kategorieWindow, nullptr);
    std::string identifier = "Kategorien";
    // The identifier is passed by reference and comes back empty when the window has no toolbar,
    // which is what the chooser test looks for.
    kategorieWindow->ToolbarCreated(identifier);
    EXPECT_NE(identifier, "") << "the category window has its toolbar";
    EXPECT_EQ(choosertest::ColumnShown(tree, 1), (Rows{"Auto", "Haus", "Urlaub"}));
    // Expanding row 1 (Auto) gives Auto, Benzin, Haus, Urlaub, so row 2 is now Benzin and
    // expanding it shows Diesel and Super. The order matters: in the collapsed tree row 2 would be
    // Haus.
    static_cast<TKategorieHierKartei*>(fList)->ExpandRow(1);
    static_cast<TKategorieHierKartei*>(fList)->ExpandRow(2);
    tree->SelectNone(true);
    SaveToolkitArtefact(GrabToolkitWindow(fWindow), "category-window-tree.png");

    struct Step {
        int16_t command;
        bool alphabetical;
        Rows rows;
    };
    // The steps cover a switch, the same command repeated, the way back and a second switch. The
    // way back expects three rows although Auto and Benzin were expanded above, so the expansion
    // is not carried over.
    const std::vector<Step> steps = {
        {kKategorieAlphabeticalCommand, true, {"Auto", "Benzin", "Diesel", "Haus", "Miete", "Super", "Urlaub"}},
        {kKategorieAlphabeticalCommand, true, {"Auto", "Benzin", "Diesel", "Haus", "Miete", "Super", "Urlaub"}},
        {kKategorieTreeCommand, false, {"Auto", "Haus", "Urlaub"}},
        {kKategorieAlphabeticalCommand, true, {"Auto", "Benzin", "Diesel", "Haus", "Miete", "Super", "Urlaub"}},
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        SCOPED_TRACE(i);
        TEntityTextGridView* before = ListView();
        // The command comes to the list and goes up its chain.
        ASSERT_NE(before, nullptr);
        // Null alone does not prove the switch, as a command the list does not answer gives null
        // too. The checks on the view below do.
        EXPECT_EQ(before->DoMenuCommand(step.command), nullptr);
        TEntityTextGridView* view = ListView();
        ASSERT_NE(view, nullptr);
        if (i == 1)
            EXPECT_EQ(view, before) << "the presentation shown stays as it is";
        // Both types are checked, so that the view is exactly one of the two presentations and not
        // some third kind of list.
        EXPECT_EQ(dynamic_cast<TKategorieKarteiView*>(view) != nullptr, step.alphabetical);
        EXPECT_EQ(dynamic_cast<TKategorieHierKarteiView*>(view) != nullptr, !step.alphabetical);
        EXPECT_EQ(choosertest::ColumnShown(view, 1), step.rows);
        EXPECT_EQ(fWindow->GetTargetView(), view) << "the new list is the target";
        EXPECT_EQ(GetCurrentKategorieList(), view->fEntityList) << "the current list moves along";
        SetUpMenus();
        EXPECT_TRUE(Checked(kKategorieWindowCommand)) << "the window shows the current list";
        EXPECT_EQ(Checked(kKategorieAlphabeticalCommand), step.alphabetical);
        EXPECT_EQ(Checked(kKategorieTreeCommand), !step.alphabetical);
        // Both commands stay enabled whichever is checked, so choosing the presentation already
        // shown is possible, as step 1 does.
        EXPECT_TRUE(IsCommandEnabled(kKategorieTreeCommand));
        EXPECT_TRUE(IsCommandEnabled(kKategorieAlphabeticalCommand));
    }
    // The last step ended on the alphabetical list, so the window now shows another list. fList
    // itself lives on until AfterWindowsFreed.
    EXPECT_EQ(fList->fListView, nullptr) << "the list the window opened with lets go of the window";
    SaveToolkitArtefact(GrabToolkitWindow(fWindow), "category-window-alphabetical.png");

    fWindow->Close();
    fWindow = nullptr;
    EXPECT_EQ(GetCurrentKategorieList(), nullptr) << "closing the window ends the current list";
}

TEST_F(KategorieWindow, AFailedSwitchLeavesThePresentationShown)
{
    OpenCategoryWindow();
    TKategorieSortingNonModalView* sorting = SortingView();
    ASSERT_NE(sorting, nullptr);
    // Starting from the alphabetical list means the failure has to preserve a list the switch
    // itself made, not the tree the window opened with.
    sorting->SwitchPresentation(kKategorieAlphabeticalCommand);
    TEntityTextGridView* shown = ListView();
    TEntityList* current = GetCurrentKategorieList();
    ASSERT_NE(current, nullptr);
    // A presentation without a view resource: the new list and view cannot
    // be made.
    constexpr int16_t kNoSuchPresentation = 2439;
    EXPECT_ANY_THROW(sorting->SwitchPresentation(kNoSuchPresentation));
    // The old command must still stand here after the exception; otherwise the presentation
    // recorded would differ from the view shown.
    EXPECT_EQ(sorting->fPresentation, kKategorieAlphabeticalCommand);
    EXPECT_EQ(ListView(), shown);
    EXPECT_EQ(GetCurrentKategorieList(), current);
    EXPECT_EQ(shown->fEntityList, current);
    // Reading all seven rows shows that the view and its list still work together, not merely that
    // the pointers are unchanged.
    EXPECT_EQ(choosertest::ColumnShown(shown, 1).size(), 7u);
}

TEST_F(KategorieWindow, TheNewSubCategoryCommandFollowsTheSelectionInTheWindow)
{
    OpenCategoryWindow();
    auto* tree = dynamic_cast<TKategorieHierKarteiView*>(ListView());
    ASSERT_NE(tree, nullptr);
    struct Case {
        int16_t row; // 0: none
        bool enabled;
        std::string text;
    };
    // Rows count in the collapsed tree: 1 is Auto, 2 is Haus. Taking Haus first and Auto second
    // shows that the text is written anew on each pass.
    const std::vector<Case> cases = {
        {0, false, ""},
        {2, true, "Neue Unterkategorie von Haus"},
        {1, true, "Neue Unterkategorie von Auto"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        // Clears the row left by the case before, so that row 0 really means no selection.
        tree->SelectNone(false);
        if (c.row)
            tree->SelectRow(c.row, false, true, false);
        SetUpMenus();
        EXPECT_EQ(IsCommandEnabled(kNewSubKategorieCommand), c.enabled);
        if (c.enabled) {
            std::string text;
            GetCommandText(kNewSubKategorieCommand, text);
            EXPECT_EQ(text, c.text);
        }
    }
    // The alphabetical list neither enables nor answers it.
    tree->DoMenuCommand(kKategorieAlphabeticalCommand);
    TEntityTextGridView* flat = ListView();
    ASSERT_NE(dynamic_cast<TKategorieKarteiView*>(flat), nullptr);
    flat->SelectRow(1, false, true, false);
    EnableCommand(kNewSubKategorieCommand, true);
    SetUpMenus();
    EXPECT_TRUE(IsCommandEnabled(kOpenKategorieCommand));
    EXPECT_EQ(flat->DoMenuCommand(kNewSubKategorieCommand), nullptr);
}

TEST_F(KategorieWindow, ItsMenuIsInTheBarOnlyWhileTheWindowIsActive)
{
    OpenCategoryWindow();
    EXPECT_NE(GetMenuByID(kKategorieMenu), nullptr) << "the active window brings its menu";

    // OpenWindow also leaves its window in window_. Ownership moves to fOther, which TearDown
    // closes, so window_ is cleared to avoid a second close.
    fOther = OpenWindow(5978);
    window_ = nullptr; // closed by the test itself
    ASSERT_NE(fOther, nullptr);
    fOther->Open();
    fOther->Select(false);
    // The change of activation takes effect through events, so they have to run before the menu
    // bar is looked at.
    QApplication::processEvents();
    EXPECT_FALSE(fWindow->fActive);
    EXPECT_EQ(GetMenuByID(kKategorieMenu), nullptr) << "another window in front takes it out";

    fWindow->Select(false);
    QApplication::processEvents();
    EXPECT_NE(GetMenuByID(kKategorieMenu), nullptr);
    // The menu's items are the list's commands.
    EXPECT_EQ(CommandFromMenuItem(kKategorieMenu, 4), kNewSubKategorieCommand);
    EXPECT_EQ(CommandFromMenuItem(kKategorieMenu, 10), kKategorieAlphabeticalCommand);

    fWindow->Close();
    fWindow = nullptr;
    EXPECT_EQ(GetMenuByID(kKategorieMenu), nullptr) << "a closed window leaves no menu behind";
}

TEST_F(KategorieWindow, ItsContextMenuSendsTheMenusCommandsToTheListShown)
{
    OpenCategoryWindow();
    TEntityTextGridView* tree = ListView();
    ASSERT_NE(tree, nullptr);
    auto* entries = new TContextMenuItemList();
    entries->InitContextMenuItemList();
    tree->SetupContextMenu(entries);
    TContextMenuItem* newCategory = nullptr;
    TContextMenuItem* alphabetical = nullptr;
    // The list counts from 1, so the last entry is at GetSize().
    for (int32_t i = 1; i <= entries->GetSize(); ++i) {
        auto* entry = static_cast<TContextMenuItem*>(entries->At(i));
        // Both sides go through the same mapping, because the entry may carry a different number
        // for the same command. The alphabetical command below is compared directly.
        if (GetSameContextMenuCommand(entry->fCommand) == GetSameContextMenuCommand(kNewKategorieCommand))
            newCategory = entry;
        if (entry->fCommand == kKategorieAlphabeticalCommand)
            alphabetical = entry;
    }
    ASSERT_NE(newCategory, nullptr);
    ASSERT_NE(alphabetical, nullptr);
    // "Neue Kategorie" is the list's: the sorting view around it makes none.
    EXPECT_EQ(newCategory->fHandler, tree);
    // The presentation commands go on from the list to the sorting view.
    alphabetical->fEnabled = true;
    alphabetical->Perform();
    EXPECT_NE(dynamic_cast<TKategorieKarteiView*>(ListView()), nullptr);
    // The entries are freed only after Perform, which runs on one of them.
    entries->FreeAll();
}

TEST_F(KategorieWindow, TheChoosersPopUpSwitchesToTheAlphabeticalListWhoseRowsAreChosen)
{
    TEntityTextGridView* first = nullptr;
    TEntityTextGridView* afterItem1 = nullptr;
    TEntityTextGridView* alphabetical = nullptr;
    Rows alphabeticalRows;
    Rows treeRows;
    // Starts as true, so the check after the dialog fails if the window is not a TKategorieWindow
    // and the toolbar was never asked about.
    bool toolbar = true;
    bool firstIsTree = false;
    bool thenAlphabetical = false;
    // The lambda acts while ChooseKategorie below is running its dialog, so it has to be in place
    // before that call. It copies the rows and flags into the locals above for checking
    // afterwards, when the views may be gone; first and afterItem1 are then only compared, not
    // followed.
    choosertest::WhileModal run([&](TDialogView* dialog) {
        auto* popup = dynamic_cast<TPopup*>(dialog->FindSubView(ui::FourCC("SORT")));
        ASSERT_NE(popup, nullptr);
        first = dynamic_cast<TEntityTextGridView*>(dialog->FindSubView(ui::FourCC("LIST")));
        ASSERT_NE(first, nullptr);
        treeRows = choosertest::ColumnShown(first, 1);
        firstIsTree = dynamic_cast<TKategorieHierChooserKarteiView*>(first) != nullptr;
        auto* window = dynamic_cast<TWindow*>(dialog->GetWindow());
        if (auto* kategorieWindow = dynamic_cast<TKategorieWindow*>(window)) {
            std::string identifier = "Kategorien";
            kategorieWindow->ToolbarCreated(identifier);
            toolbar = !identifier.empty();
        }

        // Setting the item and then sending the event stands in for the user's pick. Item 1 is the
        // tree already shown, so the list found next must be the same view.
        popup->SetCurrentItem(1, true);
        popup->DoEvent(popup, kPopupEvent);
        afterItem1 = dynamic_cast<TEntityTextGridView*>(dialog->FindSubView(ui::FourCC("LIST")));

        popup->SetCurrentItem(2, true);
        popup->DoEvent(popup, kPopupEvent);
        alphabetical = dynamic_cast<TEntityTextGridView*>(dialog->FindSubView(ui::FourCC("LIST")));
        ASSERT_NE(alphabetical, nullptr);
        alphabeticalRows = choosertest::ColumnShown(alphabetical, 1);
        thenAlphabetical = dynamic_cast<TKategorieKarteiChooserView*>(alphabetical) != nullptr;
        if (window)
            SaveToolkitArtefact(GrabToolkitWindow(window), "category-chooser-alphabetical.png");
        // The row is found by its text, so the test does not depend on its place: Miete is row 5
        // here but is not visible in the collapsed tree.
        alphabetical->SelectRow(choosertest::RowShowing(alphabetical, "Miete"), false, true, true);
        EventInfo key;
        // This key ends the dialog with the selected row, and ChooseKategorie returns that row's
        // category.
        alphabetical->DoKeyCommand(13, 36, key);
    });
    TKategorie* chosen = ChooseKategorie(nullptr, nullptr);
    // Stops here if the dialog never came up, as the locals would then hold only their starting
    // values.
    ASSERT_TRUE(run.fActed);
    EXPECT_FALSE(toolbar) << "the chooser has no toolbar";
    EXPECT_EQ(treeRows, (Rows{"Auto", "Haus", "Urlaub"}));
    EXPECT_TRUE(firstIsTree);
    EXPECT_EQ(afterItem1, first) << "item 1 over the tree changes nothing";
    EXPECT_TRUE(thenAlphabetical);
    EXPECT_EQ(alphabeticalRows, (Rows{"Auto", "Benzin", "Diesel", "Haus", "Miete", "Super", "Urlaub"}));
    ASSERT_NE(chosen, nullptr) << "the chooser chooses from the new list";
    EXPECT_EQ(chosen->GetBezeichnung(), "Miete");
    // The chooser hands its caller a use of the category, which has to be given back.
    ReleaseEntity(chosen);
    EXPECT_EQ(GetCurrentKategorieList(), nullptr) << "the chooser's lists never become the current list";
}

} // namespace kategoriewindowtest
