// A list keeps its layout per user from one start to the next: a first
// start gives the bank list other columns (the last one taken away, the
// first right-aligned, striped rows through the display-column dialog, and
// the first column sized), makes a second user and quits. The second user's
// next start finds the list as it always was and sizes another column; the
// administrator's start after it finds the administrator's layout again, and
// the second user's last start that user's own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "JourneyViews.h"
#include "ProgramUser.h"
#include "TestFiles.h"
#include "UColumnChangeDialog.h"
#include "UEntityView.h"
#include "UMCTextListView.h"
#include "UProgramSavedWindows.h"
#include "USavedWindows.h"
#include "UUser.h"

using namespace programuser;

namespace {

constexpr char kSecondUser[] = "Berta";
constexpr char kSecondPassword[] = "Kennwort 8";

std::string HomeFile(const std::string& name) { return std::string(std::getenv("ZENTAVO_PROGRAM_HOME")) + "/" + name; }

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

TEntityTextGridView* FirstEntityList(TView* view)
{
    if (auto* list = dynamic_cast<TEntityTextGridView*>(view))
        return list;
    TEntityTextGridView* found = nullptr;
    view->EachSubView(
        [](TView* sub, void* data) {
            auto*& result = *static_cast<TEntityTextGridView**>(data);
            if (result == nullptr)
                result = FirstEntityList(sub);
        },
        &found);
    return found;
}

// The bank list opened (or brought forward) as its menu command opens it.
TEntityTextGridView* OpenBankList()
{
    ProgramSavedWindowOpeners().ShowBankList();
    Settle();
    TWindow* window = FrontWindow();
    return window != nullptr ? FirstEntityList(window) : nullptr;
}

// What the user sees of a list's layout: per column its field, width and
// justification, and whether rows are striped.
std::string LayoutOf(TEntityTextGridView* list)
{
    std::string text;
    for (int16_t i = 1; i <= list->fColumnCount; ++i)
        text += std::to_string(list->GetColumnID(i)) + "/" + std::to_string(list->GetColumnWidth(i)) + "/" +
                std::to_string(list->GetColumnJustification(GridCell{.v = 1, .h = i})) + " ";
    return text + (list->fStripedRows ? "striped" : "plain");
}

// Sizes a column as dragging its divider does.
void SizeColumn(TZentavoApplication& application, TEntityTextGridView* list, int16_t column, int16_t width)
{
    auto* sizer = new TColumnSizer();
    sizer->InitColumnSizer(list, list, false, 1000, 10, column);
    sizer->fNewWidth = width;
    application.PerformCommand(sizer);
    Settle();
}

// Logs the named user in when the program asks.
void LogInAs(const std::string& name, const std::string& password)
{
    DialogResponder() = [name, password](TWindow*, TDialogView* dialog) {
        auto* nameField = dynamic_cast<TStaticText*>(dialog->FindSubView(ui::FourCC("NAME")));
        auto* passwordField = dynamic_cast<TStaticText*>(dialog->FindSubView(ui::FourCC("PSWD")));
        if (nameField == nullptr || passwordField == nullptr)
            return false;
        nameField->SetText(name, false);
        passwordField->SetText(password, false);
        dialog->Dismiss(dialog->fDefaultItem);
        return true;
    };
}

TEST(ListLayoutsAfterRestart, DISABLED_AdministratorChangesTheBankList)
{
    const int status = RunProgram([](TZentavoApplication& application) {
        ASSERT_NE(MainWindow(), nullptr) << Joined(ShownTitles());
        auto* berta = new TUser();
        berta->InitUser(0, nullptr);
        berta->PrepareNew();
        berta->SetName(kSecondUser);
        std::string password = kSecondPassword;
        ASSERT_EQ(berta->SetPassword(password), 0);
        berta->Save(nullptr, 0);
        ReleaseEntity(berta);

        TEntityTextGridView* list = OpenBankList();
        ASSERT_NE(list, nullptr) << Joined(ShownTitles());
        ASSERT_GE(list->fColumnCount, 3) << LayoutOf(list);
        WriteFile(HomeFile("default.txt"), LayoutOf(list));

        // In the display-column dialog: the last column goes, the first is
        // right-aligned, the rows are striped; OK.
        DialogInput() = [](TWindow*, TDialogView* dialog) {
            auto* columns = dynamic_cast<TDisplayColumnsListView*>(dialog->FindSubView(ui::FourCC("ARRY")));
            auto* striped = dynamic_cast<TCheckBox*>(dialog->FindSubView(ui::FourCC("STRP")));
            if (columns == nullptr || striped == nullptr)
                return;
            columns->RemoveColumnRow(columns->fRowCount);
            columns->SetRowJustification(1, -1);
            striped->SetState(true, false);
        };
        TCommand* change = list->DoMenuCommand(kDisplayColumnsCommand);
        ASSERT_NE(change, nullptr);
        application.PerformCommand(change);
        Settle();
        DialogInput() = nullptr;
        SizeColumn(application, list, 1, 137);

        const std::string changed = LayoutOf(list);
        EXPECT_NE(changed, ReadFile(HomeFile("default.txt")));
        EXPECT_TRUE(list->fStripedRows) << changed;
        EXPECT_EQ(list->GetColumnWidth(1), 137) << changed;
        EXPECT_EQ(list->GetColumnJustification(GridCell{.v = 1, .h = 1}), -1) << changed;
        WriteFile(HomeFile("administrator.txt"), changed);
        // Quitting closes the list, which stores its layout.
    });
    EXPECT_EQ(status, 0);
}

TEST(ListLayoutsAfterRestart, DISABLED_SecondUserHasTheirOwn)
{
    LogInAs(kSecondUser, kSecondPassword);
    const int status = RunProgram([](TZentavoApplication& application) {
        ASSERT_NE(MainWindow(), nullptr) << Joined(ShownTitles()) << Joined(ShownAlerts());
        ASSERT_NE(LoggedInUser(), nullptr);
        ASSERT_EQ(LoggedInUser()->GetName(), kSecondUser);
        TEntityTextGridView* list = OpenBankList();
        ASSERT_NE(list, nullptr) << Joined(ShownTitles());
        EXPECT_EQ(LayoutOf(list), ReadFile(HomeFile("default.txt"))) << "not the administrator's layout";
        SizeColumn(application, list, 2, 77);
        WriteFile(HomeFile("second.txt"), LayoutOf(list));
    });
    EXPECT_EQ(status, 0);
}

// The user logged in finds the layout they left in the file.
void ExpectLayoutBack(const char* user, const char* password, const char* file)
{
    LogInAs(user, password);
    const int status = RunProgram([user, file](TZentavoApplication&) {
        ASSERT_NE(MainWindow(), nullptr) << Joined(ShownTitles()) << Joined(ShownAlerts());
        ASSERT_NE(LoggedInUser(), nullptr);
        ASSERT_EQ(LoggedInUser()->GetName(), user);
        TEntityTextGridView* list = OpenBankList();
        ASSERT_NE(list, nullptr) << Joined(ShownTitles());
        const std::string expected = ReadFile(HomeFile(file));
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(LayoutOf(list), expected);
    });
    EXPECT_EQ(status, 0);
}

TEST(ListLayoutsAfterRestart, DISABLED_AdministratorFindsTheirLayout)
{
    ExpectLayoutBack("Verwalter", kAdministratorPassword, "administrator.txt");
}

TEST(ListLayoutsAfterRestart, DISABLED_SecondUserFindsTheirLayout)
{
    ExpectLayoutBack(kSecondUser, kSecondPassword, "second.txt");
}

TEST(ListLayoutsAfterRestart, EachUserFindsTheListAsTheyLeftIt)
{
    testfiles::TempFolder home;
    for (const auto& [test, output] :
         {std::pair{"ListLayoutsAfterRestart.DISABLED_AdministratorChangesTheBankList", "1-administrator.txt"},
          std::pair{"ListLayoutsAfterRestart.DISABLED_SecondUserHasTheirOwn", "2-second.txt"},
          std::pair{"ListLayoutsAfterRestart.DISABLED_AdministratorFindsTheirLayout", "3-administrator.txt"},
          std::pair{"ListLayoutsAfterRestart.DISABLED_SecondUserFindsTheirLayout", "4-second.txt"}}) {
        const ChildRun run = RunInChild(test, home.Path(), output);
        ASSERT_EQ(run.status, 0) << test << "\n" << run.output;
    }
}

} // namespace
