// The windows a user leaves open come back at the user's next login: a
// first start makes an own account and opens its account book from the
// accounts menu, a standard saved view from the views menu and the
// categories from the database menu, and quits with them (and the own
// accounts' list the new account came from) open. The second
// start over the same home logs the same user in, and the same windows are
// there again: the same titles, the account book of the same account, the
// editor of the same view, the category list. A third start has the
// program's openers open every kind of window kept and describe it: the
// record they write opens the very window again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "JourneyViews.h"
#include "ProgramUser.h"
#include "TestFiles.h"
#include "UEntityView.h"
#include "UKontobuch.h"
#include "UProgramSavedWindows.h"
#include "USavedWindows.h"
#include "UUser.h"

using namespace programuser;

namespace {

constexpr char kAccountName[] = "Girokonto";
constexpr int16_t kNewOwnAccountItem = 2;
constexpr int16_t kCategoriesItem = 11; // the database menu's "Kategorien"

// What a window shows, as the first start leaves it and the second expects
// it back: its title, its own code and the id of what it shows.
struct Kept {
    std::string title;
    uint32_t code = 0;
    int32_t id = 0;
};

std::string KeptFile()
{
    return std::string(std::getenv("ZENTAVO_PROGRAM_HOME")) + "/kept-windows.txt";
}

// The id of the account whose book the window shows; 0 for none.
int32_t BookAccountID(TWindow* window)
{
    auto* book = dynamic_cast<TKontobuchWindow*>(window);
    TKontobuchkartei* list = book != nullptr ? book->GetBook() : nullptr;
    return list != nullptr && list->fAccount != nullptr ? list->fAccount->GetID() : 0;
}

// The id of the saved view whose editor the window is; 0 for none.
int32_t EditedViewID(TWindow* window)
{
    auto* editor = window != nullptr ? dynamic_cast<TEntityView*>(Item(window, "DLOG")) : nullptr;
    return editor != nullptr && editor->fEntity != nullptr ? editor->fEntity->GetID() : 0;
}

Kept KeptOf(TWindow* window)
{
    const uint32_t code = window != nullptr ? window->fIdentifier : 0;
    const int32_t id = code == kKontobuchWindowCode ? BookAccountID(window)
                     : code == kSichtWindowCode     ? EditedViewID(window)
                                                    : 0;
    return Kept{TitleOf(window), code, id};
}

std::string Described(const Kept& kept)
{
    return kept.title + " [" + std::to_string(kept.code) + " " + std::to_string(kept.id) + "]";
}

int32_t RecordInt(const uint8_t* record, size_t offset)
{
    int32_t value = 0;
    std::memcpy(&value, record + offset, sizeof value);
    return value;
}

TEST(WindowsAfterRestart, DISABLED_FirstStart)
{
    const int status = RunProgram([](TZentavoApplication& application) {
        TMainDBWindow* main = MainWindow();
        ASSERT_NE(main, nullptr) << Joined(ShownTitles());

        // An own account, made from the own accounts' menu.
        ASSERT_TRUE(ChooseMenu(application, kOwnAccountsMenu, kNewOwnAccountItem));
        TWindow* account = FrontWindow();
        ASSERT_NE(account, main) << Joined(ShownTitles());
        const std::string accountTitle = TitleOf(account);
        TypeInto(account, Item(account, "ID  "), kAccountName);
        TypeInto(account, Item(account, "KNAM"), "Erika Mustermann");
        TypeInto(account, Item(account, "KKTO"), "532013000");
        SaveEditor(account, accountTitle);

        // Its account book, a saved view and the categories, each by its
        // menu command.
        std::vector<Kept> opened;
        for (const auto& [menu, item] : {std::pair{kAccountsMenu, int16_t{1}}, std::pair{kSavedViewsMenu, int16_t{1}},
                                         std::pair{kDatabaseMenu, kCategoriesItem}}) {
            const size_t before = ShownWindows().size();
            ASSERT_TRUE(ChooseMenu(application, menu, item)) << menu << "/" << item;
            ASSERT_EQ(ShownWindows().size(), before + 1) << menu << "/" << item << "\n" << Joined(ShownTitles());
            opened.push_back(KeptOf(FrontWindow()));
        }
        EXPECT_EQ(opened[0].code, kKontobuchWindowCode);
        EXPECT_NE(opened[0].title.find(kAccountName), std::string::npos) << opened[0].title;
        EXPECT_NE(opened[0].id, 0);
        EXPECT_EQ(opened[1].code, kSichtWindowCode);
        EXPECT_NE(opened[1].id, 0);
        EXPECT_EQ(opened[2].code, kKategorieListWindowCode);

        // Every window left open besides the main window (the new account
        // came from the own accounts' list, which stays open too).
        std::ofstream out(KeptFile());
        for (TWindow* window : ShownWindows())
            if (window != main) {
                const Kept kept = KeptOf(window);
                std::fprintf(stderr, "left open: %s\n", Described(kept).c_str());
                out << kept.code << ' ' << kept.id << ' ' << kept.title << '\n';
            }
        // Quitting closes the database with the windows open.
    });
    EXPECT_EQ(status, 0);
}

TEST(WindowsAfterRestart, DISABLED_SecondStart)
{
    const int status = RunProgram([](TZentavoApplication&) {
        ASSERT_NE(MainWindow(), nullptr) << Joined(ShownTitles()) << Joined(ShownAlerts());
        Settle();
        std::ifstream in(KeptFile());
        std::vector<Kept> expected;
        for (std::string line; std::getline(in, line);) {
            std::istringstream fields(line);
            Kept window;
            fields >> window.code >> window.id;
            fields.get();
            std::getline(fields, window.title);
            expected.push_back(window);
        }
        ASSERT_GE(expected.size(), 3u);
        std::vector<Kept> shown;
        for (TWindow* window : ShownWindows())
            if (dynamic_cast<TMainDBWindow*>(window) == nullptr)
                shown.push_back(KeptOf(window));
        std::string shownText;
        for (const Kept& window : shown)
            shownText += Described(window) + "\n";
        EXPECT_EQ(shown.size(), expected.size()) << shownText;
        for (const Kept& window : expected) {
            const auto count = std::count_if(shown.begin(), shown.end(), [&](const Kept& each) {
                return each.title == window.title && each.code == window.code && each.id == window.id;
            });
            EXPECT_EQ(count, 1) << "back once: " << Described(window) << "\nshown:\n" << shownText;
        }
    });
    EXPECT_EQ(status, 0);
}

// The program's openers open each kind of window kept, and describe it so
// that its record opens the same window again (brought forward, no second
// one); a record of a view or account that is not there opens nothing.
TEST(WindowsAfterRestart, DISABLED_OpenersDescribeTheWindowsTheyOpen)
{
    const int status = RunProgram([](TZentavoApplication&) {
        ASSERT_NE(MainWindow(), nullptr) << Joined(ShownTitles()) << Joined(ShownAlerts());
        ASSERT_TRUE(LoggedInUser() != nullptr && LoggedInUser()->IsAdministrator());
        SavedWindowOpeners& openers = ProgramSavedWindowOpeners();
        ASSERT_EQ(InstalledSavedWindowOpeners(), &openers);
        // The account and the view the first start left open.
        std::ifstream in(KeptFile());
        int32_t accountID = 0;
        int32_t viewID = 0;
        for (std::string line; std::getline(in, line);) {
            std::istringstream fields(line);
            uint32_t code = 0;
            int32_t id = 0;
            fields >> code >> id;
            if (code == kKontobuchWindowCode)
                accountID = id;
            else if (code == kSichtWindowCode)
                viewID = id;
        }
        ASSERT_NE(accountID, 0);
        ASSERT_NE(viewID, 0);

        const struct {
            const char* name;
            std::function<void()> open;
            uint32_t code;
            int32_t id;
        } cases[] = {
            {"account book", [&] { openers.OpenKontobuch(accountID); }, kKontobuchWindowCode, accountID},
            {"saved view", [&] { openers.OpenSichtByID(viewID); }, kSichtWindowCode, viewID},
            {"banks", [&] { openers.ShowBankList(); }, kBankListWindowCode, 0},
            {"own accounts", [&] { openers.ShowEigenkontoList(); }, kEigenkontoListWindowCode, 0},
            {"counter-parties", [&] { openers.ShowFremdkontoList(); }, kFremdkontoListWindowCode, 0},
            {"saved views", [&] { openers.ShowSichtList(); }, kSichtListWindowCode, 0},
            {"users", [&] { openers.ShowUserList(); }, kUserListWindowCode, 0},
            {"templates", [&] { openers.ShowVorlageList(); }, kVorlageListWindowCode, 0},
            {"categories", [&] { openers.ShowKategorieList(); }, kKategorieListWindowCode, 0},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            c.open();
            Settle();
            TWindow* window = FrontWindow();
            ASSERT_NE(window, nullptr);
            uint8_t record[kSavedWindowRecordLength] = {};
            ASSERT_TRUE(DescribeOpenWindow(*window, record)) << TitleOf(window);
            EXPECT_EQ(RecordInt(record, 2), LoggedInUserID());
            EXPECT_EQ(static_cast<uint32_t>(RecordInt(record, 6)), c.code) << TitleOf(window);
            EXPECT_EQ(RecordInt(record, 10), c.id) << TitleOf(window);

            // Another window in front, then the record: the same window
            // comes forward.
            MainWindow()->Select(true);
            Settle();
            const size_t before = ShownWindows().size();
            ReopenSavedWindow(record);
            Settle();
            EXPECT_EQ(FrontWindow(), window) << Joined(ShownTitles());
            EXPECT_EQ(ShownWindows().size(), before) << Joined(ShownTitles());
        }

        // Records of what is not there open nothing.
        for (const auto& [code, id] : {std::pair{kSichtWindowCode, 0}, std::pair{kSichtWindowCode, viewID + 1000},
                                       std::pair{kKontobuchWindowCode, 0},
                                       std::pair{kKontobuchWindowCode, accountID + 1000}}) {
            uint8_t record[kSavedWindowRecordLength] = {};
            std::memcpy(record + 6, &code, 4);
            std::memcpy(record + 10, &id, 4);
            const size_t before = ShownWindows().size();
            ReopenSavedWindow(record);
            Settle();
            EXPECT_EQ(ShownWindows().size(), before) << code << " " << id << "\n" << Joined(ShownTitles());
        }
    });
    EXPECT_EQ(status, 0);
}

TEST(WindowsAfterRestart, TheWindowsLeftOpenComeBackAtTheSameUsersNextLogin)
{
    testfiles::TempFolder home;
    const ChildRun first = RunInChild("WindowsAfterRestart.DISABLED_FirstStart", home.Path(), "first.txt");
    ASSERT_EQ(first.status, 0) << first.output;
    const ChildRun second = RunInChild("WindowsAfterRestart.DISABLED_SecondStart", home.Path(), "second.txt");
    EXPECT_EQ(second.status, 0) << second.output;
    const ChildRun openers =
        RunInChild("WindowsAfterRestart.DISABLED_OpenersDescribeTheWindowsTheyOpen", home.Path(), "openers.txt");
    EXPECT_EQ(openers.status, 0) << openers.output;
}

} // namespace
