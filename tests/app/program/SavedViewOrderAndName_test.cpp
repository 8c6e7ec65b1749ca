// A saved view's order and name as a user sets them in the started program:
// a first start makes a new saved view from the views menu, sorts its
// result list by the counter-party, descending, in the sort dialog that the
// entries menu's last item opens, and stores the view with Sichern under a
// name of its own. The next start finds the view opening in that order;
// then, in the list of saved views, a second click on the view's selected
// name lets the user type a new one, which Return stores with the view's
// criteria unchanged.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>

#include "JourneyViews.h"
#include "ProgramUser.h"
#include "TestFiles.h"
#include "UButtons.h"
#include "UEntityView.h"
#include "USicht.h"
#include "USichtView.h"
#include "USortList.h"

using namespace programuser;

namespace {

constexpr int16_t kSortItem = 34;         // "Sortieren …", the entries menu's last item
constexpr int16_t kCloseItem = 4;         // the file menu's "Schließen"
constexpr int16_t kSavedViewsListItem = 12; // the database menu's "Sichten"
constexpr int16_t kCounterpartyColumn = 11;
constexpr char kFirstName[] = "Einkauf";
constexpr char kNewName[] = "Vorrat";

std::string ViewFile()
{
    return std::string(std::getenv("ZENTAVO_PROGRAM_HOME")) + "/sorted-view.txt";
}

// The editor of the views menu's item, its search done.
TSichtEditorView* OpenViewOfMenu(TZentavoApplication& application, int16_t item)
{
    if (!ChooseMenu(application, kSavedViewsMenu, item))
        return nullptr;
    auto* editor = dynamic_cast<TSichtEditorView*>(Item(FrontWindow(), "DLOG"));
    if (editor != nullptr)
        (void)SettleUntil([editor] { return !editor->fSearchNeeded; });
    return editor;
}

// The views menu's item that shows the name; 0 when none does.
int16_t ViewsMenuItem(const std::string& name)
{
    ui::MenuRef menu = GetMenuByID(kSavedViewsMenu);
    for (int16_t item = 1; menu != nullptr && item <= ui::CountMenuItems(menu); ++item)
        if (ui::GetMenuItemText(menu, item) == name)
            return item;
    return 0;
}

std::pair<int16_t, bool> SortOf(TSichtEditorView* editor)
{
    int16_t column = 0;
    bool ascending = true;
    editor->GetSortInfo(column, ascending);
    return {column, ascending};
}

// The view as the store holds it.
TSicht* StoredView(int32_t id)
{
    auto* sicht = new TSicht();
    sicht->InitSicht(id, -1, nullptr);
    sicht->Read(0);
    return sicht;
}

TEST(SavedViewOrderAndName, DISABLED_SortedAndStored)
{
    const int status = RunProgram([](TZentavoApplication& application) {
        ASSERT_NE(MainWindow(), nullptr) << Joined(ShownTitles());
        // "Neue Sicht …", the menu's last item.
        TSichtEditorView* editor =
            OpenViewOfMenu(application, ui::CountMenuItems(GetMenuByID(kSavedViewsMenu)));
        ASSERT_NE(editor, nullptr) << Joined(ShownTitles());
        TWindow* window = FrontWindow();
        const std::string title = TitleOf(window);
        auto* list = dynamic_cast<TEntityTextGridView*>(Item(window, "LIST"));
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(SortOf(editor), (std::pair<int16_t, bool>{15, true})) << "by date at first";
        ASSERT_TRUE(list->BecomeTarget());
        Settle();

        // The dialog offers the list's columns; the counter-party goes to
        // the chosen keys, descending, and OK takes them.
        std::string offered;
        DialogResponder() = [&offered](TWindow*, TDialogView* dialog) {
            auto* sort = dynamic_cast<TSortDialog*>(dialog);
            if (sort == nullptr)
                return false;
            const int16_t row = sort->KeyList()->FindKeyRow(kCounterpartyColumn);
            if (row > 0)
                sort->KeyList()->GetCellText(GridCell{.v = row, .h = 1}, offered);
            for (int16_t chosen = sort->ChosenList()->fRowCount; chosen >= 1; --chosen)
                sort->ChosenList()->RemoveEntry(chosen);
            sort->ChosenList()->InsertEntry(1, kCounterpartyColumn, false);
            sort->SetOKDisabled(false);
            dialog->Dismiss(dialog->fDefaultItem);
            return true;
        };
        const bool chosen = ChooseMenu(application, kEntriesMenu, kSortItem);
        DialogResponder() = nullptr;
        ASSERT_TRUE(chosen) << "Sortieren … is not offered";
        EXPECT_EQ(offered, "Empf\x8A" "nger") << "the column's title, in the program's Mac Roman";
        EXPECT_EQ(SortOf(editor), (std::pair<int16_t, bool>{kCounterpartyColumn, false}));
        ASSERT_NE(list->fHeaderView, nullptr);
        (void)SettleUntil([editor] { return !editor->fSearchNeeded; });
        EXPECT_EQ(list->fHeaderView->fSortColumnID, kCounterpartyColumn);
        EXPECT_FALSE(list->fHeaderView->fSortAscending);

        // Sichern asks for the new view's name, and whether the views menu
        // shows it.
        DialogInput() = [](TWindow*, TDialogView* dialog) {
            if (auto* name = dynamic_cast<TStaticText*>(dialog->FindSubView(ui::FourCC("NAME"))))
                name->SetText(kFirstName, false);
            if (auto* inMenu = dynamic_cast<TCheckBox*>(dialog->FindSubView(ui::FourCC("INSM"))))
                inMenu->SetState(true, false);
        };
        SaveEditor(window, title);
        DialogInput() = nullptr;
        TSicht* stored = FindSichtByName(kFirstName);
        ASSERT_NE(stored, nullptr) << Joined(ShownAlerts());
        std::ofstream(ViewFile()) << stored->GetID() << '\n';
        ReleaseEntity(stored);
        EXPECT_GT(ViewsMenuItem(kFirstName), 0) << "the views menu lists the view";
    });
    EXPECT_EQ(status, 0);
}

TEST(SavedViewOrderAndName, DISABLED_ReopenedAndRenamed)
{
    const int status = RunProgram([](TZentavoApplication& application) {
        ASSERT_NE(MainWindow(), nullptr) << Joined(ShownTitles());
        int32_t id = 0;
        std::ifstream(ViewFile()) >> id;
        ASSERT_NE(id, 0);

        // The view opens in the order it was stored with.
        TSichtEditorView* editor = OpenViewOfMenu(application, ViewsMenuItem(kFirstName));
        ASSERT_NE(editor, nullptr) << Joined(ShownTitles());
        EXPECT_EQ(editor->GetSichtID(), id);
        EXPECT_EQ(SortOf(editor), (std::pair<int16_t, bool>{kCounterpartyColumn, false}));
        auto* shown = dynamic_cast<TEntityTextGridView*>(Item(FrontWindow(), "LIST"));
        ASSERT_NE(shown, nullptr);
        ASSERT_NE(shown->fHeaderView, nullptr);
        EXPECT_EQ(shown->fHeaderView->fSortColumnID, kCounterpartyColumn);
        EXPECT_FALSE(shown->fHeaderView->fSortAscending);
        ASSERT_TRUE(ChooseMenu(application, kFileMenu, kCloseItem));

        TSicht* before = StoredView(id);
        const std::string oldName = before->fName;
        // The list of saved views: the view's row, selected by a click, then
        // its name clicked again once the double-click time has passed.
        ASSERT_TRUE(ChooseMenu(application, kDatabaseMenu, kSavedViewsListItem));
        TWindow* window = FrontWindow();
        auto* list = dynamic_cast<TSichtKarteiView*>(Item(window, "LIST"));
        ASSERT_NE(list, nullptr) << Joined(ShownTitles());
        int16_t row = 0;
        for (int16_t r = 1; r <= list->fRowCount && row == 0; ++r)
            if (list->GetTypeSelectText(r) == oldName)
                row = r;
        ASSERT_GT(row, 0) << oldName << "\n" << Joined(RowsOf(window));
        ClickRow(list, row);
        const auto pause = [] {
            (void)SettleUntil([start = std::chrono::steady_clock::now()] {
                return std::chrono::steady_clock::now() - start >
                       std::chrono::milliseconds(2 * ui::GetDblTime() * 1000 / 60);
            });
        };
        pause();
        ASSERT_EQ(list->RowEditInPlace(), nullptr) << "the click that selects";
        ClickRow(list, row);
        ASSERT_TRUE(SettleUntil([list] { return list->RowEditInPlace() != nullptr; })) << "no field over the name";
        TInPlaceEditText* field = list->RowEditInPlace();
        TypeKeys(window, field, kNewName);
        std::string typed;
        field->GetText(typed);
        ASSERT_EQ(typed, kNewName) << "the keys reach the field";
        PressKey(window, Qt::Key_Return, 0, u"\r");
        EXPECT_EQ(list->RowEditInPlace(), nullptr);

        TSicht* after = StoredView(id);
        EXPECT_EQ(after->fName, kNewName);
        EXPECT_EQ(after->fSort, before->fSort);
        EXPECT_EQ(after->fSort, -kCounterpartyColumn);
        EXPECT_EQ(after->fKonto, before->fKonto);
        EXPECT_EQ(after->fArt, before->fArt);
        EXPECT_EQ(after->fStatus, before->fStatus);
        EXPECT_EQ(after->fDatei, before->fDatei);
        EXPECT_EQ(after->fDatumsbereich, before->fDatumsbereich);
        EXPECT_EQ(after->fRowCount, before->fRowCount);
        EXPECT_EQ(after->fRows, before->fRows);
        ReleaseEntity(after);
        ReleaseEntity(before);
        EXPECT_GT(RowWith(window, "LIST", kNewName), 0) << Joined(RowsOf(window));
        EXPECT_TRUE(ShownAlerts().empty()) << Joined(ShownAlerts());
    });
    EXPECT_EQ(status, 0);
}

TEST(SavedViewOrderAndName, AViewKeepsItsOrderAndIsRenamedInItsList)
{
    testfiles::TempFolder home;
    const ChildRun first = RunInChild("SavedViewOrderAndName.DISABLED_SortedAndStored", home.Path(), "sorted.txt");
    ASSERT_EQ(first.status, 0) << first.output;
    const ChildRun second =
        RunInChild("SavedViewOrderAndName.DISABLED_ReopenedAndRenamed", home.Path(), "renamed.txt");
    EXPECT_EQ(second.status, 0) << second.output;
}

} // namespace
