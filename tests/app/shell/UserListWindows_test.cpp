// The user list's windows offscreen: the list window and its alternative,
// the chooser embedded in another window, the two edit windows, the list's
// own menu, its row icons and its printing, each built from the program's
// resources and bound to a database with an administrator and a user.
#include <gtest/gtest.h>

#include <memory>

#include "../../framework/AlertWindowSupport.h"
#include "../../toolkit/ToolkitViewTestSupport.h"
#include "ShellTestDatabase.h"
#include "UEditText.h"
#include "UEntityView.h"
#include "UHFPrintHandler.h"
#include "UIconFamily.h"
#include "UIconFamilyView.h"
#include "UMenus.h"
#include "UStaticText.h"
#include "UUserKartei.h"
#include "UWindow.h"
#include "ui/Menus.h"

using namespace shelltest;

namespace {

struct ListFree {
    void operator()(TUserKartei* list) const
    {
        list->CloseListView();
        list->Free();
    }
};
using UserList = std::unique_ptr<TUserKartei, ListFree>;

class UserListWindows : public ShellTestOn<ToolkitViewTest> {
protected:
    static void SetUpTestSuite()
    {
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
    void TearDown() override
    {
        fList.reset();
        ShellTestOn<ToolkitViewTest>::TearDown();
    }

    TUserKartei* NewList()
    {
        fList.reset(new TUserKartei());
        fList->InitUserKartei(nullptr);
        fList->Refresh();
        return fList.get();
    }
    static std::string Cell(TEntityTextGridView* view, int16_t row, int16_t column)
    {
        std::string text;
        view->GetCellText(GridCell{.v = row, .h = column}, text);
        return text;
    }
    static std::string TextOf(TView* view)
    {
        std::string text;
        if (auto* control = dynamic_cast<TStaticText*>(view))
            control->GetText(text);
        return text;
    }

    int32_t fErika = 0;
    UserList fList;
};

TEST_F(UserListWindows, TheListWindowsBindTheUserList)
{
    for (const bool alternate : {false, true}) {
        SCOPED_TRACE(alternate ? "alternative list window" : "list window");
        TUserKartei* list = NewList();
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
    TView* views = parent->CreateViewsFromResource(nullptr, nullptr, kUserChooserWindow, VPoint{});
    ASSERT_NE(views, nullptr);
    EXPECT_NE(dynamic_cast<TUserKarteiView*>(views->FindSubView(ui::FourCC("LIST"))), nullptr);
    EXPECT_NE(views->FindSubView(ui::FourCC("HEAD")), nullptr);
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
        const int32_t failure = FailureRaisedBy([&] { user->OpenEditWindow(nullptr, c.alternate, nullptr); });
        ASSERT_EQ(failure, 0) << "the edit window is not built";
        ASSERT_NE(user->fEditView, nullptr);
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
        user->CloseEditView(false);
        user->Release();
    }
}

TEST_F(UserListWindows, TheListMenuCarriesTheListCommands)
{
    LoadCommandTable();
    struct Case {
        int16_t command;
        int16_t item;
        const char* text; // menu texts are Mac Roman
    };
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
        ASSERT_GT(image.Width(), 0);
        EXPECT_EQ(image.Width(), image.Height());
        const uint32_t badge = image.PixelAt(image.Width() * 12 / 16, image.Height() * 3 / 16);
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
    for (int16_t text = kHeaderLeft; text < kHFTextCount; ++text)
        EXPECT_EQ(printing->fTexts[text], res::GetIndString(kUserListPrintTexts, int16_t(text + 1))) << text;
    // The header names the window, the footer counts the pages.
    EXPECT_EQ(printing->fTexts[kHeaderLeft], "^t");
    EXPECT_EQ(printing->fTexts[kFooterCenter], "Seite ^p von ^n");
}

} // namespace
