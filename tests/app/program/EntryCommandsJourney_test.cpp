// The entry commands the own-account list makes for its selected account,
// as a user reaches them: the balance reconciliation of the own-accounts
// menu asks the new balance in its dialog and leaves a statement with the
// correction up to it in the account's book; a new transfer chosen while the
// list is in front opens an editor on that account, not on the standard one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "JourneyViews.h"
#include "ProgramUser.h"
#include "TestFiles.h"
#include "UBetragFelder.h"
#include "UDialog.h"
#include "UEntityView.h"
#include "UGridView.h"
#include "UMCTextListView.h"
#include "UKontoeintrag.h"
#include "UKontoeintragView.h"

using namespace programuser;

namespace {

constexpr int16_t kNewOwnAccountItem = 2;
constexpr int16_t kReconcileItem = 17;
constexpr int16_t kNewTransferItem = 1;

void NewOwnAccount(TZentavoApplication& application, TWindow* accounts, const char* name, const char* number)
{
    Click(Item(accounts, "LIST"));
    ASSERT_TRUE(ChooseMenu(application, kOwnAccountsMenu, kNewOwnAccountItem));
    TWindow* account = FrontWindow();
    ASSERT_NE(account, accounts);
    const std::string title = TitleOf(account);
    TypeInto(account, Item(account, "ID  "), name);
    TypeInto(account, Item(account, "KNAM"), "Erika Mustermann");
    TypeInto(account, Item(account, "KKTO"), number);
    SaveEditor(account, title);
}

TEST(EntryCommandsJourney, DISABLED_ReconcileAndNewEntryFromTheOwnAccountList)
{
    bool asked = false;
    DialogInput() = [&asked](TWindow*, TDialogView* dialog) {
        auto* target = dynamic_cast<TBetragNumberText*>(dialog->FindSubView(ui::FourCC("DMbt")));
        if (target == nullptr)
            return;
        asked = true;
        target->SetValue(kWaehrungEUR, true, 25000);
    };
    const int status = RunProgram([&asked](TZentavoApplication& application) {
        ASSERT_NE(MainWindow(), nullptr) << Joined(ShownTitles());
        ASSERT_TRUE(ChooseMenu(application, kOwnAccountsMenu, 1));
        TWindow* accounts = FrontWindow();
        ASSERT_NO_FATAL_FAILURE(NewOwnAccount(application, accounts, "Girokonto", "532013000"));
        ASSERT_NO_FATAL_FAILURE(NewOwnAccount(application, accounts, "Tagesgeld", "532013001"));
        auto* list = dynamic_cast<TMultiColumnTextListView*>(Item(accounts, "LIST"));
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(list->fRowCount, 2) << Joined(RowsOf(accounts));

        // The second account's row, then the reconciliation from the menu.
        ClickRow(list, 2);
        ASSERT_TRUE(list->IsRowSelected(2));
        EXPECT_TRUE(ChooseMenu(application, kOwnAccountsMenu, kReconcileItem)) << "Kontoabgleich is not offered";
        EXPECT_TRUE(asked) << "no balance dialog: " << Joined(ShownTitles()) << Joined(ShownAlerts());

        // Its book holds the statement of the reconciliation, whose
        // turnover is the correction up to the new balance (the correction
        // is its member); the other account's book stays empty.
        ASSERT_TRUE(ChooseMenu(application, kAccountsMenu, 2));
        TWindow* book = WindowTitled("Kontobuch Tagesgeld");
        ASSERT_NE(book, nullptr) << Joined(ShownTitles());
        const std::vector<std::string> rows = RowsOf(book);
        std::fprintf(stderr, "book rows: %s\n", Joined(rows).c_str());
        ASSERT_EQ(rows.size(), 1u) << Joined(rows);
        EXPECT_EQ(rows[0].rfind("Kontoauszug", 0), 0u) << rows[0];
        EXPECT_NE(rows[0].find("Saldenabgleich"), std::string::npos) << rows[0];
        EXPECT_NE(rows[0].find("250,00+"), std::string::npos) << rows[0];
        ASSERT_TRUE(ChooseMenu(application, kAccountsMenu, 1));
        TWindow* other = WindowTitled("Kontobuch Girokonto");
        ASSERT_NE(other, nullptr) << Joined(ShownTitles());
        EXPECT_TRUE(RowsOf(other).empty()) << Joined(RowsOf(other));

        // A new transfer from the new-entry menu while the list has the
        // second account selected.
        accounts->Select(true);
        Settle();
        ClickRow(list, 2);
        EXPECT_TRUE(ChooseMenu(application, kNewEntryMenu, kNewTransferItem)) << "Überweisung is not offered";
        auto* editor = dynamic_cast<TKontoeintragView*>(
            FrontWindow() != nullptr ? FrontWindow()->FirstSubViewThat(
                                           [](TView* v, void*) { return dynamic_cast<TKontoeintragView*>(v) != nullptr; },
                                           nullptr)
                                     : nullptr);
        ASSERT_NE(editor, nullptr) << Joined(ShownTitles());
        auto* entry = dynamic_cast<TKontoeintrag*>(editor->fEntity);
        ASSERT_NE(entry, nullptr);
        ASSERT_NE(entry->GetEigenkonto(), nullptr);
        EXPECT_EQ(entry->GetEigenkonto()->GetBezeichnung(), "Tagesgeld");
        // The empty transfer is not kept.
        entry->CloseEditView(false);
    });
    DialogInput() = nullptr;
    EXPECT_EQ(status, 0);
}

TEST(EntryCommandsJourney, TheOwnAccountListMakesTheEntryCommandsOfItsAccount)
{
    testfiles::TempFolder home;
    const ChildRun run =
        RunInChild("EntryCommandsJourney.DISABLED_ReconcileAndNewEntryFromTheOwnAccountList", home.Path(), "run.txt");
    EXPECT_EQ(run.status, 0) << run.output;
}

} // namespace
