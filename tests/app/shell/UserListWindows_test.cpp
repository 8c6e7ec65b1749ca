// The user list's windows offscreen: the list window and its alternative,
// the chooser embedded in another window, the two edit windows, the list's
// own menu, its row icons and its printing, each built from the program's
// resources and bound to a database with an administrator and a user.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../../framework/AlertWindowSupport.h"
#include "../../toolkit/ToolkitViewTestSupport.h"
#include "../../../fuzz/NullEntityModel.h"
#include "ShellTestDatabase.h"
#include "UEntityRecordModel.h"
#include "UEditText.h"
#include "UExportEntityCommand.h"
#include "UEntityView.h"
#include "UHFPrintHandler.h"
#include "UIconFamily.h"
#include "UIconFamilyView.h"
#include "UMenus.h"
#include "UStaticText.h"
#include "UUserKartei.h"
#include "UWindow.h"
#include "ui/FileDialogs.h"
#include "ui/Menus.h"

using namespace shelltest;

namespace {

// Lets a unique_ptr end a list the way the toolkit needs it: the list view is closed first, while
// the list it shows still exists, and then the list frees itself through Free instead of delete.
struct ListFree {
    void operator()(TUserKartei* list) const
    {
        list->CloseListView();
        list->Free();
    }
};
using UserList = std::unique_ptr<TUserKartei, ListFree>;

// Gives each test a database with two users and at most one list at a time, held in fList. The
// helpers read cells and static texts the way the views hand them out.
class UserListWindows : public ShellTestOn<ToolkitViewTest> {
protected:
    // The command table of the program's own resources, whichever file an
    // earlier suite left current.
    static void LoadApplicationCommandTable()
    {
        // LoadCommandTable reads from the current resource file, so the program's own is made
        // current for the call and the earlier one put back, which keeps later resource lookups
        // where they were.
        const int16_t previous = res::CurResFile();
        res::UseResFile(shelltest::AppResourceFile());
        LoadCommandTable();
        res::UseResFile(previous);
    }
    static void SetUpTestSuite()
    {
        // The toolkit comes up first, then the units whose view classes the windows' resources
        // name; a view of a class not started could not be built from its resource.
        ToolkitViewTest::SetUpTestSuite();
        InitUEntityView();
        InitUIconFamilyView(ui::FourCC("ZTV9"));
        InitUHFPrintHandler();
        InitUPassword();
        InitUUser();
    }
    void SetUp() override
    {
        ShellTestOn<ToolkitViewTest>::SetUp();
        Create();
        // The default user is the administrator; Erika sorts before him.
        fErika = AddUser("Erika", "abc", kUserKindUser);
    }
    // The list and its window go before the base class takes down what SetUp made, since the rows
    // stand for users of that database.
    void TearDown() override
    {
        fList.reset();
        ShellTestOn<ToolkitViewTest>::TearDown();
    }

    // Makes a list, fills it from the open database with Refresh and puts it into fList, which
    // frees the list held before. The pointer returned is only lent: it is good until the next
    // NewList, a reset or TearDown.
    TUserKartei* NewList()
    {
        fList.reset(new TUserKartei());
        fList->InitUserKartei(nullptr);
        fList->Refresh();
        return fList.get();
    }
    // Rows and columns count from 1. The text is what the grid holds for the cell, so a test of
    // drawn rows calls PrepareRow first.
    static std::string Cell(TEntityTextGridView* view, int16_t row, int16_t column)
    {
        std::string text;
        view->GetCellText(GridCell{.v = row, .h = column}, text);
        return text;
    }
    // Gives an empty text for a view that was not found or is no static text, so a wrong
    // identifier shows up as a failed comparison and not as a crash.
    static std::string TextOf(TView* view)
    {
        std::string text;
        if (auto* control = dynamic_cast<TStaticText*>(view))
            control->GetText(text);
        return text;
    }

    // The ID and not the object, so that a test fetches the user itself with GetUserByID and gives
    // that use back with Release.
    int32_t fErika = 0;
    UserList fList;
};

TEST_F(UserListWindows, TheListWindowsBindTheUserList)
{
    for (const bool alternate : {false, true}) {
        SCOPED_TRACE(alternate ? "alternative list window" : "list window");
        TUserKartei* list = NewList();
        // The second argument picks the window resource. Both windows must bind the same kind of
        // view, with the same menu and the same two rows.
        list->OpenListWindow("", alternate, nullptr);
        TEntityTextGridView* view = list->fListView;
        ASSERT_NE(view, nullptr) << "no list view bound";
        EXPECT_NE(dynamic_cast<TUserKarteiView*>(view), nullptr);
        EXPECT_EQ(view->GetMenuID(), kUserListMenu);
        EXPECT_EQ(view->fRowCount, 2);
        auto* window = dynamic_cast<TWindow*>(view->GetWindow());
        ASSERT_NE(window, nullptr);
        EXPECT_NE(window->FindSubView(ui::FourCC("#lst")), nullptr);
        EXPECT_NE(window->FindSubView(ui::FourCC("HEAD")), nullptr);
        SaveArtefact(GrabToolkitWindow(window), alternate ? "user-list-alternative.png" : "user-list.png");
        // Closes this window before the next round opens the other, so that each is checked and
        // grabbed with a list of its own.
        fList.reset();
    }
}

TEST_F(UserListWindows, TheChooserIsBuiltFromItsResource)
{
    // Any window will do as the host.
    OpenWindow(kChangePasswordView);
    ASSERT_NE(window_, nullptr);
    TView* parent = window_->FindSubView(ui::FourCC("DLOG"));
    ASSERT_NE(parent, nullptr);
    // Builds the chooser's views inside the host's dialog view. No list is bound to them here;
    // only the resource and the classes it names are tested.
    TView* views = parent->CreateViewsFromResource(nullptr, nullptr, kUserChooserWindow, VPoint{});
    ASSERT_NE(views, nullptr);
    EXPECT_NE(dynamic_cast<TUserKarteiView*>(views->FindSubView(ui::FourCC("LIST"))), nullptr);
    EXPECT_NE(views->FindSubView(ui::FourCC("HEAD")), nullptr);
    // The views were made by hand, so they are taken out again here and the host window is left as
    // it was opened.
    views->Free();
}

TEST_F(UserListWindows, TheListOpensTheEditorAndTheModalVariantIsTheAlternate)
{
    struct Case {
        const char* what;
        bool alternate;
        bool modalWindow;
    };
    const Case cases[] = {
        {"the list's editor", false, false},
        {"the modal variant", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TUser* user = GetUserByID(fErika);
        ASSERT_NE(user, nullptr);
        // Failures are caught and turned into a number, so that a window that cannot be built is
        // reported as a failed check with its case.
        const int32_t failure = FailureRaisedBy([&] { user->OpenEditWindow(nullptr, c.alternate, nullptr); });
        ASSERT_EQ(failure, 0) << "the edit window is not built";
        ASSERT_NE(user->fEditView, nullptr);
        // The alternate flag chooses the class of the edit view as well as the window, and the
        // window's fModal below has to agree with it.
        if (c.alternate)
            EXPECT_NE(dynamic_cast<TUserModalDialogView*>(user->fEditView), nullptr);
        else
            EXPECT_NE(dynamic_cast<TUserDialogView*>(user->fEditView), nullptr);
        auto* window = dynamic_cast<TWindow*>(user->fEditView->GetWindow());
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->fModal, c.modalWindow);
        std::string name;
        dynamic_cast<TEditText*>(window->FindSubView(ui::FourCC("NAME")))->GetText(name);
        EXPECT_EQ(name, "Erika");
        EXPECT_NE(window->FindSubView(ui::FourCC("PASS")), nullptr);
        EXPECT_NE(window->FindSubView(ui::FourCC("ADMN")), nullptr);
        // The view is closed before the use of the user is given back, because it shows that user
        // until it goes. Without this the second round would meet a user who still has an edit
        // view.
        user->CloseEditView(false);
        user->Release();
    }
}

TEST_F(UserListWindows, TheListMenuCarriesTheListCommands)
{
    // LookupCommand answers from the loaded command table, so the program's table has to be in
    // place first.
    LoadApplicationCommandTable();
    struct Case {
        int16_t command;
        int16_t item;
        const char* text; // menu texts are Mac Roman
    };
    // In Mac Roman 0x85 is a capital O umlaut, 0x9A the small one and 0xC9 the ellipsis. The first
    // literal has to be split: "\x85ffnen" would take the two f's as further hexadecimal digits.
    // No command is expected at item 4, so the export begins at 5.
    const Case cases[] = {
        {kNewUserCommand, 1, "Neuer Benutzer"}, {kOpenUserCommand, 2, "\x85" "ffnen"},
        {kDeleteUserCommand, 3, "L\x9A" "schen"}, {kExportUsersCommand, 5, "Exportieren \xC9"},
        {kImportUsersCommand, 6, "Importieren \xC9"},
    };
    ui::MenuRef menu = GetAppMenu(kUserListMenu);
    ASSERT_NE(menu, nullptr) << "no menu 38";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        int16_t inMenu = 0;
        int16_t item = 0;
        // Checks both directions: the command leads to this menu and item, and the item at that
        // place carries the expected text. An item inserted in the menu without a change to the
        // table fails here.
        LookupCommand(c.command, inMenu, item);
        EXPECT_EQ(inMenu, kUserListMenu);
        EXPECT_EQ(item, c.item);
        EXPECT_EQ(ui::GetMenuItemText(menu, c.item), c.text);
    }
}

TEST_F(UserListWindows, RowsShowTheIconOfTheUsersKind)
{
    TUserKartei* list = NewList();
    list->OpenListWindow("", false, nullptr);
    TEntityTextGridView* view = list->fListView;
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->fRowCount, 2);
    // Only the administrator's icon has the badge at the top right.
    const struct {
        // The list is sorted by name, so row 1 is Erika, an ordinary user, and row 2 the
        // administrator.
        int16_t row;
        int16_t icon;
        bool badge;
    } cases[] = {{1, kUserRowIcon, false}, {2, kAdministratorRowIcon, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        TIconFamily* icon = view->GetRowIcon(c.row);
        ASSERT_NE(icon, nullptr);
        EXPECT_EQ(icon->fResourceId, c.icon);
        ASSERT_TRUE(icon->fIconRef) << "the icon's images are not loaded";
        const cg::Bitmap& image = *icon->fIconRef;
        // An empty image would put the sample below outside its pixels, so the test stops here.
        ASSERT_GT(image.Width(), 0);
        EXPECT_EQ(image.Width(), image.Height());
        // The sample point is given in sixteenths of the image, so it fits whatever size was
        // loaded: (12, 3) in an image of 16 pixels, (24, 6) in one of 32.
        const uint32_t badge = image.PixelAt(image.Width() * 12 / 16, image.Height() * 3 / 16);
        // The top byte of the pixel is its alpha. Something is drawn there only with the badge;
        // the plain icon is transparent at this point.
        EXPECT_EQ((badge >> 24) != 0, c.badge) << std::hex << badge;
    }
    EXPECT_NE(view->GetRowIcon(1), view->GetRowIcon(2));
}

TEST_F(UserListWindows, TheListPrintsWithTheStandardHeaderAndFooter)
{
    TUserKartei* list = NewList();
    list->OpenListWindow("", false, nullptr);
    TEntityTextGridView* view = list->fListView;
    ASSERT_NE(view, nullptr);
    auto* printing = dynamic_cast<THeaderFooterPrintHandler*>(view->fPrintHandler);
    ASSERT_NE(printing, nullptr) << "the list view prints without header and footer";
    EXPECT_EQ(printing->fView, view);
    // The handler's texts are counted from one less than the strings of the resource list, hence
    // the + 1.
    for (int16_t text = kHeaderLeft; text < kHFTextCount; ++text)
        EXPECT_EQ(printing->fTexts[text], res::GetIndString(kUserListPrintTexts, int16_t(text + 1))) << text;
    // The header names the window, the footer counts the pages.
    EXPECT_EQ(printing->fTexts[kHeaderLeft], "^t");
    EXPECT_EQ(printing->fTexts[kFooterCenter], "Seite ^p von ^n");
}

// The window as drawn: the rows read through the row preparation that
// drawing makes (the name, and the kind's word for the administrator too),
// the counter with the number of rows put in, and the grab read back.
TEST_F(UserListWindows, TheDrawnListShowsNamesKindsAndTheCount)
{
    TUserKartei* list = NewList();
    list->OpenListWindow("", false, nullptr);
    TEntityTextGridView* view = list->fListView;
    ASSERT_NE(view, nullptr);
    auto* window = dynamic_cast<TWindow*>(view->GetWindow());
    ASSERT_NE(window, nullptr);
    // Grabbed before the test prepares any row itself, so the picture shows what drawing alone
    // puts into the window.
    const QImage grab = GrabToolkitWindow(window);
    const struct {
        int16_t row;
        const char* name;
        const char* kind;
    } rows[] = {{1, "Erika", "Benutzer"}, {2, "Verwalter", "Verwalter"}};
    ASSERT_EQ(view->fRowCount, 2);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Prepares the whole row, from the first column to the last, before its cells are read.
        view->PrepareRow(row.row, 1, view->fColumnCount);
        EXPECT_EQ(Cell(view, row.row, 1), row.name);
        // The administrator's name and kind are the same word, so only reading column 1 and column
        // 3 separately shows that both are filled.
        EXPECT_EQ(Cell(view, row.row, 3), row.kind);
    }
    auto* counter = dynamic_cast<TListItemCountView*>(window->FindSubView(ui::FourCC("#lst")));
    ASSERT_NE(counter, nullptr);
    std::string count = TextOf(counter);
    // The counter holds its text with a placeholder; this puts the number of rows in, as drawing
    // does.
    counter->SubstituteParameters(count);
    EXPECT_EQ(count, "2 Benutzer");
    const std::optional<std::string> read = ReadByOcr(SaveArtefact(grab, "user-list-drawn.png"));
    // Without the reader the test ends here without failing; the cells and the counter have been
    // checked by then.
    if (!read) {
        std::printf("tesseract with its German data is not installed: the drawn list is not read back\n");
        return;
    }
    EXPECT_NE(read->find("2 Benutzer"), std::string::npos) << *read;
    EXPECT_NE(read->find("Erika"), std::string::npos) << *read;
    // The search starts at Erika's name, because "Benutzer" also stands in the counter and would
    // be found there. If the name was not read, the start is npos and the check fails too.
    EXPECT_NE(read->find("Benutzer", read->find("Erika")), std::string::npos) << *read << " (Erika's kind)";
}

// A window holding the user chooser closes, whatever the window: the
// change-password dialog asks for its passwords only when confirmed, not
// when its window goes. Any alert shown meanwhile is answered and fails
// the test instead of waiting for a person.
TEST_F(UserListWindows, AWindowWithTheChooserCloses)
{
    OpenWindow(kChangePasswordView);
    ASSERT_NE(window_, nullptr);
    TView* parent = window_->FindSubView(ui::FourCC("DLOG"));
    ASSERT_NE(parent, nullptr);
    TUserKartei* list = NewList();
    // Binds the list to chooser views inside the dialog, so the window now holds a view that
    // belongs to a list outside it.
    list->OpenChooserWindow(parent, false, 0, true);
    ASSERT_NE(list->fListView, nullptr);
    EXPECT_EQ(list->fListView->fRowCount, 2);
    SeenAlert seen;
    const int32_t failure = WithAlert(
        [&] {
            return FailureRaisedBy([&] {
                // window_ is cleared only when Close returns without raising a failure. This keeps
                // the fixture from touching a closed window and lets the check below tell whether
                // the close went through.
                window_->Close();
                window_ = nullptr;
            });
        },
        Qt::Key_Escape, seen);
    EXPECT_EQ(failure, 0);
    EXPECT_FALSE(seen.shown) << seen.text.toStdString();
    EXPECT_EQ(window_, nullptr) << "the window did not close";
    // The list outlives the window and closes its list view when it is freed, so the pointer to
    // the view must be gone by then.
    EXPECT_EQ(list->fListView, nullptr) << "the list still holds the closed window's view";
}

// The records' own columns for the export; the rest of the record model
// does nothing.
class UserExportRecords : public NullEntityModel {
public:
    // The count, the titles and the texts are all passed on to the entity, so the export sees the
    // columns TUser itself defines.
    int16_t GetEntityColumnCount(TEntity* entity) override { return entity->GetColumnCount(); }
    void GetEntityColumnTitle(TEntity* entity, int16_t column, std::string& title) override
    {
        entity->GetColumnTitle(column, title);
    }
    void GetEntityColumnText(TEntity* entity, int16_t field, int16_t form, std::string& text) override
    {
        entity->GetColumnText(field, form, text);
    }
};

// The list's export item writes the selected users as tab text, and is
// offered only with a selection.
TEST_F(UserListWindows, RowsAreDraggedAndCopiedAsInTheOtherEntityLists)
{
    LoadApplicationCommandTable();
    TUserKartei* list = NewList();
    list->OpenListWindow("", false, nullptr);
    auto* view = dynamic_cast<TDragCopyEntityListView*>(list->fListView);
    ASSERT_NE(view, nullptr) << "the user list is a drag-copy entity list";
    EXPECT_TRUE(view->IsRowDragAllowed());
    constexpr int16_t kCopyCommand = 104;
    view->BecomeTarget();
    view->SelectNone(false);
    // The enabled state is worked out by DoSetupMenus from the selection at that moment, so it has
    // to be called again after each change of the selection.
    view->DoSetupMenus();
    EXPECT_FALSE(IsCommandEnabled(kCopyCommand)) << "nothing selected";
    // From column 1 of row 1 to the last column of row 1: the whole of Erika's row.
    view->SelectCellRect(1, 1, view->fColumnCount, 1, false, true, false);
    view->DoSetupMenus();
    EXPECT_TRUE(IsCommandEnabled(kCopyCommand)) << "a user selected";
}

TEST_F(UserListWindows, TheExportItemWritesTheSelectedUsers)
{
    LoadApplicationCommandTable();
    // Declared before putBack and therefore destroyed after it, so the earlier record model is
    // back in place before this one ceases to exist.
    UserExportRecords records;
    EntityRecordModel* previousRecords = GetEntityRecordModel();
    SetEntityRecordModel(&records);
    // Puts the model back in a destructor because a failed ASSERT leaves the test at once and
    // would skip a plain call at the end.
    struct PutBack {
        EntityRecordModel* records;
        ~PutBack() { SetEntityRecordModel(records); }
    } putBack{previousRecords};
    TUserKartei* list = NewList();
    list->OpenListWindow("", false, nullptr);
    TEntityTextGridView* view = list->fListView;
    ASSERT_NE(view, nullptr);
    view->BecomeTarget();
    view->SelectNone(false);
    view->DoSetupMenus();
    EXPECT_FALSE(IsCommandEnabled(kExportUsersCommand)) << "nothing selected";
    view->SelectCellRect(1, 1, view->fColumnCount, 1, false, true, false);
    view->DoSetupMenus();
    EXPECT_TRUE(IsCommandEnabled(kExportUsersCommand)) << "Erika selected";
    const std::string path = PathOf("Benutzer.txt");
    std::vector<std::string> prompts;
    // Answers in place of the save dialog: it notes the prompt, names the file and returns 0, so
    // the command goes on as if a person had confirmed.
    ui::SetPutFileHook([&](const ui::PutFileRequest& request, ui::PutFileAnswer& answer) {
        prompts.push_back(request.prompt);
        answer.path = path;
        return int32_t(0);
    });
    // The menu item only yields the command; nothing is asked or written until the application
    // performs it below.
    TCommand* command = view->DoMenuCommand(kExportUsersCommand);
    ASSERT_NE(dynamic_cast<TExportEntityCommand*>(command), nullptr);
    const int32_t failure = FailureRaisedBy([&] { app_->PerformCommand(command); });
    // The hook refers to path and prompts, which are local to this test, so it is taken out once
    // the command is done.
    ui::SetPutFileHook(nullptr);
    EXPECT_EQ(failure, 0);
    EXPECT_EQ(prompts.size(), 1U);
    // Opened as binary so that tabs and line ends are compared exactly as written.
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses around the first iterator keep the line from being read as the
    // declaration of a function.
    const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The file begins with the user's name and a tab, so no line of column titles comes before the
    // records.
    EXPECT_EQ(written.substr(0, 6), "Erika\t") << written;
    EXPECT_NE(written.find("Benutzer"), std::string::npos) << written;
    // "Verwalter" is both the administrator's name and the word for his kind, so finding it
    // anywhere would mean that his row was written too.
    EXPECT_EQ(written.find("Verwalter"), std::string::npos) << "only the selected user: " << written;
}

} // namespace
