// A list keeps its layout per user from one start to the next: a first
// start gives the bank list other columns (the last one taken away, the
// first right-aligned, striped rows through the display-column dialog, and
// the first column sized), makes a second user and quits. The second user's
// next start finds the list as it always was and sizes another column; the
// administrator's start after it finds the administrator's layout again, and
// the second user's last start that user's own.
//
// Every list that keeps a layout of its own does so under its own list kind
// and sub-key: the account books (one per account), the saved views' entry
// lists (one per view), the two lists of the window of new turnovers (apart
// from each other), the category list and the rule list of a category's
// editor. A start opens each through the program's commands, sizes a column
// to a width of its own and closes it; the store then holds that width under
// the list's key. The next start opens each again and finds its width.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "JourneyViews.h"
#include "ProgramUser.h"
#include "TestFiles.h"
#include "CategorySteps.h"
#include "ReportSteps.h"
#include "UColumnChangeDialog.h"
#include "UKategorieAutoItem.h"
#include "UKontobuch.h"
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

// The bank list opened (or brought forward) as its menu command opens it.
TEntityTextGridView* OpenBankList()
{
    ProgramSavedWindowOpeners().ShowBankList();
    Settle();
    TWindow* window = FrontWindow();
    return window != nullptr ? FirstEntityList(window) : nullptr;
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

// ---- every list under its own key

constexpr char kFirstAccount[] = "Girokonto";
constexpr char kSecondAccount[] = "Tagesgeld";
constexpr int16_t kCategoriesItem = 11; // the database menu's "Kategorien"
constexpr int16_t kOpenCommand = 1014;

// A statement of the first account with two turnovers on the start's own
// day, so that each start's import brings new turnovers.
std::string StatementOfStart(int start)
{
    const std::string day = "26110" + std::to_string(start + 1);
    const std::string amount = std::to_string(10 + start) + ",00";
    return std::string(":20:STARTUMS\r\n:25:") + kBankCode + "/" + kAccounts[0].number + "\r\n:28C:" +
           std::to_string(start) + "/1\r\n:60F:C" + day + "EUR1000,00\r\n:61:" + day + day.substr(2) + "C" + amount +
           "NTRFNONREF\r\n:86:166?00GUTSCHRIFT?20Rechnung " + std::to_string(start) + "?32Firma A\r\n:61:" + day +
           day.substr(2) + "D5,00NTRFNONREF\r\n:86:020?00UEBERWEISUNG?20Miete " + std::to_string(start) +
           "?32Firma B\r\n:62F:C" + day + "EUR1005,00\r\n-\r\n";
}

TWindow* ReviewWindow()
{
    for (TWindow* window : ShownWindows())
        if (TitleOf(window).rfind(kReviewTitle, 0) == 0)
            return window;
    return nullptr;
}

// The window of new turnovers the start's statement file opens.
TWindow* ImportStatementOfStart(TZentavoApplication& application, int start)
{
    const std::string path = HomeFile("statement-" + std::to_string(start) + ".sta");
    std::ofstream(path, std::ios::binary) << StatementOfStart(start);
    ChooseMT940File(application, path);
    (void)SettleUntil([] { return ReviewWindow() != nullptr; });
    return ReviewWindow();
}

// The editor of the first category, opened from the category list.
TWindow* OpenFirstCategory(TZentavoApplication& application)
{
    if (!ChooseMenu(application, kDatabaseMenu, kCategoriesItem))
        return nullptr;
    TWindow* categories = FrontWindow();
    TEntityTextGridView* list = categories != nullptr ? FirstEntityList(categories) : nullptr;
    if (list == nullptr || list->fRowCount == 0)
        return nullptr;
    ClickRow(list, 1);
    application.PerformCommand(list->DoMenuCommand(kOpenCommand));
    Settle();
    return FrontWindow() != categories ? FrontWindow() : nullptr;
}

TWindow* ChooseWindow(TZentavoApplication& application, int16_t menu, int16_t item)
{
    const size_t before = ShownWindows().size();
    if (!ChooseMenu(application, menu, item))
        return nullptr;
    Settle();
    return ShownWindows().size() > before ? FrontWindow() : nullptr;
}

// One list of a window: how it is found and the width its first column
// gets; its key must name the kind, and the sub-key when one is given.
struct SizedList {
    std::string name;
    std::function<TEntityTextGridView*(TWindow*)> find;
    uint32_t kind;
    std::function<int32_t(TWindow*)> subKey;
    int16_t width;
};

// A window as the user opens it, with the lists it keeps layouts of.
struct ListWindow {
    std::string name;
    std::function<TWindow*(TZentavoApplication&, int start)> open;
    std::vector<SizedList> lists;
};

std::function<TEntityTextGridView*(TWindow*)> ListNamed(const char (&code)[5])
{
    const uint32_t id = ui::FourCC(code);
    return [id](TWindow* window) { return dynamic_cast<TEntityTextGridView*>(window->FindSubView(id)); };
}

std::function<int32_t(TWindow*)> Fixed(int32_t subKey)
{
    return [subKey](TWindow*) { return subKey; };
}

int32_t AccountOfBook(TWindow* window)
{
    auto* book = dynamic_cast<TKontobuchWindow*>(window);
    TKontobuchkartei* list = book != nullptr ? book->GetBook() : nullptr;
    return list != nullptr && list->fAccount != nullptr ? list->fAccount->GetID() : 0;
}

int32_t ViewOfEditor(TWindow* window)
{
    auto* editor = dynamic_cast<TEntityView*>(Item(window, "DLOG"));
    return editor != nullptr && editor->fEntity != nullptr ? editor->fEntity->GetID() : 0;
}

std::vector<ListWindow> ListWindows()
{
    const auto menuWindow = [](int16_t menu, int16_t item) {
        return [menu, item](TZentavoApplication& application, int) { return ChooseWindow(application, menu, item); };
    };
    return {
        {"first account book", menuWindow(kAccountsMenu, 1), {{"book", ListNamed("LIST"), ui::FourCC("KBUH"), AccountOfBook, 141}}},
        {"second account book", menuWindow(kAccountsMenu, 2), {{"book", ListNamed("LIST"), ui::FourCC("KBUH"), AccountOfBook, 97}}},
        {"first saved view", menuWindow(kSavedViewsMenu, 1), {{"entries", ListNamed("LIST"), ui::FourCC("KONT"), ViewOfEditor, 133}}},
        {"second saved view", menuWindow(kSavedViewsMenu, 2), {{"entries", ListNamed("LIST"), ui::FourCC("KONT"), ViewOfEditor, 79}}},
        {"new turnovers",
         ImportStatementOfStart,
         {{"candidates", ListNamed("LIST"), ui::FourCC("XBgA"), Fixed(1), 123}, {"downloads", ListNamed("LIS2"), ui::FourCC("XBgA"), Fixed(2), 111}}},
        {"categories",
         [](TZentavoApplication& application, int) { return ChooseWindow(application, kDatabaseMenu, kCategoriesItem); },
         {{"categories", [](TWindow* window) { return FirstEntityList(window); }, ui::FourCC("KATE"), nullptr, 151}}},
        {"rules of a category",
         [](TZentavoApplication& application, int) { return OpenFirstCategory(application); },
         {{"rules", [](TWindow* window) { return FirstSubView<TKategorieAutoItemKarteiView>(window); }, ui::FourCC("KASI"),
           Fixed(0), 88}}},
    };
}

std::string KeyText(const ListSettingsKey& key)
{
    std::string kind(4, ' ');
    for (int i = 0; i < 4; ++i)
        kind[static_cast<size_t>(i)] = static_cast<char>((key.listKind >> (24 - 8 * i)) & 0xFF);
    return std::to_string(key.userID) + " " + kind + " " + std::to_string(key.subKey);
}

// The width the store holds for the first column under the key; -1 when it
// holds no column of it.
int16_t StoredFirstWidth(const ListSettingsKey& key)
{
    EntityListDatabase* store = GetEntityListDatabase();
    if (store == nullptr)
        return -1;
    ListColumnRecord column;
    column.userID = key.userID;
    column.listKind = key.listKind;
    column.subKey = key.subKey;
    int16_t width = -1;
    store->SearchGreaterEqual(
        kListColumnFile, KeyDescription{1, kListSettingsKeyBytes, sizeof(ListColumnRecord), true}, &column,
        [](const void* record, void* found) {
            ListColumnRecord stored;
            std::memcpy(&stored, record, sizeof stored);
            *static_cast<int16_t*>(found) = stored.width;
            return false;
        },
        &width);
    return width;
}

std::string SizedFile() { return HomeFile("sized-lists.txt"); }

// Opens every window of the table; `each` gets each list with its key.
void EachListWindow(TZentavoApplication& application, int start,
                    const std::function<void(const ListWindow&, TWindow*, const SizedList&, TEntityTextGridView*,
                                             const ListSettingsKey&)>& each)
{
    for (const ListWindow& entry : ListWindows()) {
        SCOPED_TRACE(entry.name);
        TWindow* window = entry.open(application, start);
        ASSERT_NE(window, nullptr) << Joined(ShownTitles()) << Joined(ShownAlerts());
        for (const SizedList& sized : entry.lists) {
            SCOPED_TRACE(sized.name);
            TEntityTextGridView* list = sized.find(window);
            ASSERT_NE(list, nullptr) << TitleOf(window);
            ASSERT_GE(list->fColumnCount, 1);
            ListSettingsKey key;
            list->GetSettingsKey(key);
            EXPECT_EQ(key.userID, LoggedInUserID());
            EXPECT_EQ(key.listKind, sized.kind) << KeyText(key);
            if (sized.subKey) {
                const int32_t expected = sized.subKey(window);
                EXPECT_EQ(key.subKey, expected) << KeyText(key);
            }
            each(entry, window, sized, list, key);
        }
        // Closed as the user closes it; a window of new turnovers is taken
        // over first, so that closing it asks nothing.
        if (TView* all = Item(window, "AUBE"))
            Click(all);
        ASSERT_TRUE(ChooseMenu(application, kFileMenu, kCloseItem)) << TitleOf(window);
        Settle();
        // What the way there opened (the category list before a category's
        // editor) is closed too: the next start opens every window afresh.
        for (int left = 0; left < 4 && FrontWindow() != MainWindow(); ++left)
            ASSERT_TRUE(ChooseMenu(application, kFileMenu, kCloseItem)) << Joined(ShownTitles());
    }
}

TEST(ListLayoutsAfterRestart, DISABLED_EveryListSized)
{
    const int status = RunProgram([](TZentavoApplication& application) {
        ASSERT_NE(MainWindow(), nullptr) << Joined(ShownTitles());
        ASSERT_NO_FATAL_FAILURE(
            MakeOwnAccount(application, kFirstAccount, "Erika Mustermann", kAccounts[0].number, kBankCode));
        ASSERT_NO_FATAL_FAILURE(
            MakeOwnAccount(application, kSecondAccount, "Erika Mustermann", kAccounts[1].number, kBankCode));
        ASSERT_TRUE(ChooseMenu(application, kFileMenu, kCloseItem)); // the own accounts' list
        // A category, whose editor shows the rule list.
        TWindow* categories = ChooseWindow(application, kDatabaseMenu, kCategoriesItem);
        ASSERT_NE(categories, nullptr) << Joined(ShownTitles());
        ASSERT_NO_FATAL_FAILURE(MakeCategory(application, categories, "Miete"));
        categories->Select(false);
        ASSERT_TRUE(ChooseMenu(application, kFileMenu, kCloseItem));

        std::vector<std::pair<std::string, ListSettingsKey>> sized;
        std::ofstream out(SizedFile());
        EachListWindow(application, 1,
                       [&](const ListWindow& entry, TWindow*, const SizedList& list, TEntityTextGridView* view,
                           const ListSettingsKey& key) {
                           EXPECT_NE(view->GetColumnWidth(1), list.width) << "already that wide";
                           SizeColumn(application, view, 1, list.width);
                           EXPECT_EQ(view->GetColumnWidth(1), list.width);
                           for (const auto& [other, otherKey] : sized)
                               EXPECT_NE(KeyText(otherKey), KeyText(key)) << "the key of " << other;
                           sized.emplace_back(entry.name + " " + list.name, key);
                           out << entry.name << " " << list.name << "|" << KeyText(key) << "\n";
                       });
        out.close();
        // Closing stored each list's width under its own key.
        for (const auto& [name, key] : sized) {
            SCOPED_TRACE(name);
            int16_t width = -1;
            for (const ListWindow& entry : ListWindows())
                for (const SizedList& list : entry.lists)
                    if (entry.name + " " + list.name == name)
                        width = list.width;
            EXPECT_EQ(StoredFirstWidth(key), width) << KeyText(key);
        }
    });
    EXPECT_EQ(status, 0);
}

TEST(ListLayoutsAfterRestart, DISABLED_EveryListComesBack)
{
    const int status = RunProgram([](TZentavoApplication& application) {
        ASSERT_NE(MainWindow(), nullptr) << Joined(ShownTitles()) << Joined(ShownAlerts());
        std::ifstream in(SizedFile());
        std::vector<std::string> keys;
        for (std::string line; std::getline(in, line);)
            keys.push_back(line);
        EachListWindow(application, 2,
                       [&](const ListWindow& entry, TWindow*, const SizedList& list, TEntityTextGridView* view,
                           const ListSettingsKey& key) {
                           const std::string line = entry.name + " " + list.name + "|" + KeyText(key);
                           EXPECT_NE(std::find(keys.begin(), keys.end(), line), keys.end())
                               << line << "\nfirst start:\n" << Joined(keys);
                           EXPECT_EQ(view->GetColumnWidth(1), list.width);
                       });
    });
    EXPECT_EQ(status, 0);
}

TEST(ListLayoutsAfterRestart, EveryListFindsItsOwnWidthAfterARestart)
{
    testfiles::TempFolder home;
    const ChildRun first = RunInChild("ListLayoutsAfterRestart.DISABLED_EveryListSized", home.Path(), "sized.txt");
    ASSERT_EQ(first.status, 0) << first.output;
    const ChildRun second =
        RunInChild("ListLayoutsAfterRestart.DISABLED_EveryListComesBack", home.Path(), "back.txt");
    EXPECT_EQ(second.status, 0) << second.output;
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
