// A new user's first hour without a bank, as one journey through the
// program's own windows: the program starts on an empty home and its start
// assistant makes the database (a new empty one, its administrator given a
// name and a password); two own accounts (each on its own row of their list), a
// counter-party and a category are made through
// the menus and their editors, each editor closing when it is saved (the
// save question that lists the remarks on the input is answered with
// Sichern); the account's book opens from the accounts menu, and a booking
// to the counter-party entered through the entries menu and its editor
// shows in it; after a second booking a click on a row selects it and
// Alles auswählen selects both. The program quits through its menu, starts again over the
// same home, its start assistant proposes the database used last, which
// opens with the administrator's login, and the accounts menu, the lists
// and the book show what the first start made.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../../toolkit/ToolkitViewTestSupport.h"
#include "JourneyViews.h"
#include "ProgramUser.h"
#include "TestFiles.h"
#include "UEntityView.h"
#include "UGridView.h"
#include "UKontoMessenger.h"
#include "UMainDBWindow.h"

using namespace programuser;

namespace {

constexpr int16_t kEditMenu = 3;
constexpr int16_t kSelectAllItem = 8;
constexpr int16_t kRecordMenu = 6;
TEST(Journey, DISABLED_FirstStart)
{
    const int status = RunProgram([](TZentavoApplication& application) {
        // The new database is made and its main window is up.
        ASSERT_NE(MainWindow(), nullptr) << Joined(ShownTitles());

        // Own accounts through the own-accounts menu: its list, then a new
        // account in it.
        ASSERT_TRUE(ChooseMenu(application, kOwnAccountsMenu, 1));
        TWindow* accounts = FrontWindow();
        ASSERT_NE(accounts, nullptr);
        EXPECT_EQ(TitleOf(accounts), "Konten");
        const auto newOwnAccount = [&](const char* name, const char* number) {
            // The user clicks into the list before using the menu.
            Click(Item(accounts, "LIST"));
            ASSERT_TRUE(ChooseMenu(application, kOwnAccountsMenu, 2));
            TWindow* account = FrontWindow();
            ASSERT_NE(account, nullptr);
            ASSERT_NE(account, accounts);
            const std::string accountTitle = TitleOf(account);
            std::fprintf(stderr, "own-account editor: %s\n", accountTitle.c_str());
            TypeInto(account, Item(account, "ID  "), name);
            TypeInto(account, Item(account, "KNAM"), "Erika Mustermann");
            TypeInto(account, Item(account, "KKTO"), number);
            SaveEditor(account, accountTitle);
        };
        ASSERT_NO_FATAL_FAILURE(newOwnAccount("Girokonto", "532013000"));
        // The list shows the new account once.
        EXPECT_EQ(RowsOf(accounts).size(), 1u) << Joined(RowsOf(accounts));
        // A second account: the list shows each account on its own row.
        ASSERT_NO_FATAL_FAILURE(newOwnAccount("Tagesgeld", "532013001"));
        const std::vector<std::string> accountRows = RowsOf(accounts);
        ASSERT_EQ(accountRows.size(), 2u) << Joined(accountRows);
        EXPECT_NE(accountRows[0], accountRows[1]) << Joined(accountRows);
        EXPECT_EQ(accountRows[0].rfind("Girokonto", 0), 0u) << Joined(accountRows);
        EXPECT_EQ(accountRows[1].rfind("Tagesgeld", 0), 0u) << Joined(accountRows);
        SaveToolkitArtefact(GrabToolkitWindow(accounts), "journey-own-accounts.png");

        // A counter-party through the database menu's list.
        ASSERT_TRUE(ChooseMenu(application, kDatabaseMenu, 10));
        std::fprintf(stderr, "after counter-party list: %s\n", Joined(ShownTitles()).c_str());
        Click(Item(FrontWindow(), "LIST"));
        ASSERT_TRUE(ChooseMenu(application, kCounterpartiesMenu, 1));
        TWindow* counterparty = FrontWindow();
        ASSERT_NE(counterparty, nullptr);
        const std::string counterpartyTitle = TitleOf(counterparty);
        TypeInto(counterparty, Item(counterparty, "ID  "), "Vermieter");
        TypeInto(counterparty, Item(counterparty, "KNAM"), "Max Vermieter");
        TypeInto(counterparty, Item(counterparty, "KKTO"), "DE02120300000000202051");
        SaveEditor(counterparty, counterpartyTitle);

        // A category through the database menu's category window.
        ASSERT_TRUE(ChooseMenu(application, kDatabaseMenu, 11));
        std::fprintf(stderr, "after category window: %s\n", Joined(ShownTitles()).c_str());
        Click(Item(FrontWindow(), "LIST"));
        ASSERT_TRUE(ChooseMenu(application, kCategoriesMenu, 1));
        TWindow* category = FrontWindow();
        ASSERT_NE(category, nullptr);
        const std::string categoryTitle = TitleOf(category);
        TypeInto(category, Item(category, "TEXT"), "Miete");
        SaveEditor(category, categoryTitle);

        // The account's book from the accounts menu.
        ASSERT_TRUE(ChooseMenu(application, kAccountsMenu, 1));
        std::fprintf(stderr, "windows: %s\n", Joined(ShownTitles()).c_str());
        TWindow* book = WindowTitled("Kontobuch Girokonto");
        ASSERT_NE(book, nullptr) << Joined(ShownTitles());
        EXPECT_TRUE(RowsOf(book).empty()) << Joined(RowsOf(book));

        // A booking to the counter-party from the entries menu.
        Click(Item(book, "LIST"));
        ASSERT_TRUE(ChooseMenu(application, kNewEntryMenu, kNewTurnoverItem));
        TWindow* entry = FrontWindow();
        ASSERT_NE(entry, nullptr);
        const std::string entryTitle = TitleOf(entry);
        std::fprintf(stderr, "entry editor: %s\n", entryTitle.c_str());
        ASSERT_NE(entry, book);
        TypeInto(entry, Item(entry, "FNAM"), "Max Vermieter");
        TypeInto(entry, Item(entry, "DMBT"), "450,00");
        TypeInto(entry, Item(entry, "VZCK"), "Miete Juni");
        SaveEditor(entry, entryTitle);
        const std::string rows = Joined(RowsOf(book));
        std::fprintf(stderr, "book rows: %s\n", rows.c_str());
        EXPECT_EQ(RowsOf(book).size(), 1u) << rows;
        EXPECT_NE(rows.find("Umsatz"), std::string::npos) << rows;

        // A second booking, then a click on a row selects it, and Alles
        // auswählen selects both: the book's export and import need a
        // selection.
        Click(Item(book, "LIST"));
        // The entries' menu is back in its place in the bar, between the
        // menus it stands between at the start (an editor took it out).
        EXPECT_GE(MenuBarIndexOf(kEntriesMenu), 0);
        EXPECT_EQ(MenuBarIndexOf(kEntriesMenu) + 1, MenuBarIndexOf(kNewEntryMenu)) << ::testing::PrintToString(MenuBarIDs());
        ASSERT_TRUE(ChooseMenu(application, kNewEntryMenu, kNewTurnoverItem));
        TWindow* second = FrontWindow();
        ASSERT_NE(second, book);
        // While the editor's record menu is in the bar, the book's list,
        // made active again, puts the entries' menu back in its place, not
        // behind the record menu.
        EXPECT_GE(MenuBarIndexOf(kRecordMenu), 0) << ::testing::PrintToString(MenuBarIDs());
        Click(Item(book, "LIST"));
        if (MenuBarIndexOf(kRecordMenu) >= 0)
            EXPECT_LT(MenuBarIndexOf(kEntriesMenu), MenuBarIndexOf(kRecordMenu)) << ::testing::PrintToString(MenuBarIDs());
        EXPECT_EQ(MenuBarIndexOf(kEntriesMenu) + 1, MenuBarIndexOf(kNewEntryMenu)) << ::testing::PrintToString(MenuBarIDs());
        Click(Item(second, "FNAM"));
        TypeInto(second, Item(second, "FNAM"), "Max Vermieter");
        TypeInto(second, Item(second, "DMBT"), "12,00");
        SaveEditor(second, TitleOf(second));
        auto* list = dynamic_cast<TMultiColumnTextListView*>(Item(book, "LIST"));
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(list->fRowCount, 2) << Joined(RowsOf(book));
        // The second new entry is stored beside the first, not over it.
        const std::string both = Joined(RowsOf(book));
        EXPECT_NE(both.find("450,00+"), std::string::npos) << both;
        EXPECT_NE(both.find("12,00+"), std::string::npos) << both;
        for (int16_t row : {int16_t(1), int16_t(2)}) {
            ClickRow(list, row);
            EXPECT_TRUE(list->IsRowSelected(row)) << "the clicked row " << row;
            EXPECT_FALSE(list->IsRowSelected(3 - row)) << "the other row, after a click on " << row;
        }
        EXPECT_TRUE(ChooseMenu(application, kEditMenu, kSelectAllItem)) << "Alles auswählen is not taken";
        EXPECT_TRUE(list->IsRowSelected(1) && list->IsRowSelected(2)) << "Alles auswählen";
    });
    EXPECT_EQ(status, 0);
}

// The same home again: the database the start assistant proposes opens
// after the login, and what the first start made is in its menus and lists.
TEST(Journey, DISABLED_SecondStart)
{
    const int status = RunProgram([](TZentavoApplication& application) {
        ASSERT_NE(MainWindow(), nullptr) << Joined(ShownTitles()) << Joined(ShownAlerts());
        InvalidateMenus();
        application.SetupMenusIfNeeded();
        ui::MenuRef accounts = GetMenuByID(kAccountsMenu);
        ASSERT_NE(accounts, nullptr);
        std::fprintf(stderr, "own accounts known: %d, windows: %s\n",
                     gKontoMessenger != nullptr ? gKontoMessenger->OwnAccountCount() : -1, Joined(ShownTitles()).c_str());
        ASSERT_GE(ui::CountMenuItems(accounts), 1);
        EXPECT_EQ(ui::GetMenuItemText(accounts, 1), "Girokonto");
        ASSERT_TRUE(ChooseMenu(application, kOwnAccountsMenu, 1));
        EXPECT_NE(Joined(RowsOf(FrontWindow())).find("Girokonto"), std::string::npos)
            << Joined(RowsOf(FrontWindow()));
        // Each account on its own row.
        const std::vector<std::string> accountRows = RowsOf(FrontWindow());
        ASSERT_EQ(accountRows.size(), 2u) << Joined(accountRows);
        EXPECT_EQ(accountRows[0].rfind("Girokonto", 0), 0u) << Joined(accountRows);
        EXPECT_EQ(accountRows[1].rfind("Tagesgeld", 0), 0u) << Joined(accountRows);
        SaveToolkitArtefact(GrabToolkitWindow(FrontWindow()), "journey-own-accounts-after-restart.png");
        ASSERT_TRUE(ChooseMenu(application, kDatabaseMenu, 10));
        EXPECT_NE(Joined(RowsOf(FrontWindow())).find("Vermieter"), std::string::npos)
            << Joined(RowsOf(FrontWindow()));
        ASSERT_TRUE(ChooseMenu(application, kDatabaseMenu, 11));
        EXPECT_NE(Joined(RowsOf(FrontWindow())).find("Miete"), std::string::npos) << Joined(RowsOf(FrontWindow()));
        ASSERT_TRUE(ChooseMenu(application, kAccountsMenu, 1));
        TWindow* book = WindowTitled("Kontobuch Girokonto");
        ASSERT_NE(book, nullptr) << Joined(ShownTitles());
        const std::string rows = Joined(RowsOf(book));
        EXPECT_EQ(RowsOf(book).size(), 2u) << rows;
        EXPECT_NE(rows.find("Umsatz"), std::string::npos) << rows;
        EXPECT_NE(rows.find("450,00+"), std::string::npos) << rows;
        EXPECT_NE(rows.find("12,00+"), std::string::npos) << rows;
    });
    EXPECT_EQ(status, 0);
    // Only the alerts of a program without its installed folders: nothing
    // about the database.
    for (const std::string& alert : ShownAlerts())
        EXPECT_EQ(alert.find("Datenbank"), std::string::npos) << alert;
}

TEST(Journey, ANewUserMakesAccountsAndAnEntryThatAreThereAfterARestart)
{
    testfiles::TempFolder home;
    const ChildRun first = RunInChild("Journey.DISABLED_FirstStart", home.Path(), "first.txt");
    EXPECT_EQ(first.status, 0) << first.output;
    const ChildRun second = RunInChild("Journey.DISABLED_SecondStart", home.Path(), "second.txt");
    EXPECT_EQ(second.status, 0) << second.output;
}

} // namespace
