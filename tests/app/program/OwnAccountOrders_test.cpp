// The own-account editor of the started program reaches the assistant over
// the orders the bank holds for the account: its standing-order button
// opens the standing-order page when the account allows a kind of standing
// order and the scheduled-order page otherwise; its scheduled-order button
// always opens the scheduled-order page; a new transfer chosen from the
// menu while the editor is in front belongs to the edited account. The
// editor is opened from the list of own accounts, its page chosen on the
// tab and the button clicked as the user does; nothing is sent to a bank.
#include <gtest/gtest.h>

#include <QTest>

#include <cstdio>
#include <string>
#include <vector>

#include "JourneyViews.h"
#include "ProgramUser.h"
#include "TestFiles.h"
#include "UEigenkonto.h"
#include "UGridView.h"
#include "UHBCI.h"
#include "UKontoAssistentHandler.h"
#include "UKontoeintrag.h"
#include "UZentavoAssistentOther.h"

namespace own_account_orders_test {

using namespace programuser;

constexpr int16_t kOpenAccountItem = 3;
constexpr int16_t kNewTransferItem = 2; // "SEPA-Überweisung" of the menu "Neu"
// The tab of the editor's page with the order buttons.
constexpr int16_t kOrdersPage = 6;

// An own account of a PIN/TAN access; `standingOrders` lets it use the
// national standing orders.
void MakeAccount(const std::string& name, const std::string& number, bool standingOrders)
{
    auto* account = new TEigenkonto();
    account->IEigenkonto(0, nullptr);
    account->PrepareNew();
    account->SetBezeichnung(name);
    account->SetBankKennung("10020030");
    account->SetKontonummer(number);
    account->fZugangsart = 80;
    account->fZugangBLZ = 10020030;
    account->fBenutzerkennung = "orderuser";
    account->fKundenID = "orderuser";
    account->fVerfahren = 32;
    account->fHBCIVersion = 300;
    account->fZugangAdresse = "127.0.0.1:9";
    if (standingOrders)
        account->fGeschaeftsvorfaelle = uint64_t{1} << GeschaeftsvorfallBit(2, 6);
    account->Save(nullptr, 0);
    ReleaseEntity(account);
}

// The editor of the account on the list's row, opened as the user opens it.
TWindow* OpenEditor(TZentavoApplication& application, int16_t row)
{
    if (!ChooseMenu(application, kOwnAccountsMenu, 1))
        return nullptr;
    TWindow* list = FrontWindow();
    auto* grid = dynamic_cast<TTextGridView*>(Item(list, "LIST"));
    if (grid == nullptr)
        return nullptr;
    ClickRow(grid, row);
    if (!ChooseMenu(application, kOwnAccountsMenu, kOpenAccountItem))
        return nullptr;
    TWindow* editor = FrontWindow();
    return editor != list ? editor : nullptr;
}

TEST(OwnAccountOrders, DISABLED_ClickTheOrderButtons)
{
    const int status = RunProgram([](TZentavoApplication& application) {
        // A database with bank accesses opens the kernel's session when it
        // opens; this new one gets its accesses only now.
        ASSERT_EQ(OpenUHBCISession(), 0);
        MakeAccount("A Giro mit Dauerauftrag", "1234567", true);
        MakeAccount("B Giro ohne Dauerauftrag", "7654321", false);
        struct Case {
            int16_t row;
            char button[5];
        } cases[] = {{1, "bDAU"}, {1, "bTRM"}, {2, "bDAU"}, {2, "bTRM"}};
        for (const Case& c : cases) {
            TWindow* editor = OpenEditor(application, c.row);
            ASSERT_NE(editor, nullptr) << Joined(ShownTitles());
            ASSERT_TRUE(ChoosePopupItem(editor, "vART", kOrdersPage));
            TView* button = Item(editor, c.button);
            ASSERT_NE(button, nullptr);
            ASSERT_TRUE(button->IsShown()) << c.button << " is not on the page";
            Click(button);
            TKontoAssistentHandler* assistant = OpenKontoAssistent();
            ASSERT_NE(assistant, nullptr) << c.button << ": no assistant; " << Joined(ShownAlerts());
            const int16_t page = assistant->fCurrentPanel != nullptr ? assistant->fCurrentPanel->fPanelID : -1;
            std::string account = assistant->fEigenkonto != nullptr ? assistant->fEigenkonto->GetBezeichnung() : "";
            std::fprintf(stderr, "assistant: %s %s page %d front %d\n", account.c_str(), c.button, page,
                         FrontWindow() == assistant->AssistentWindow() ? 1 : 0);
            assistant->Close(false);
            Settle();
            Click(Item(editor, "CNCL"));
        }
        // A new transfer chosen while the editor is in front is one of the
        // edited account.
        TWindow* editor = OpenEditor(application, 2);
        ASSERT_NE(editor, nullptr);
        // The user works in the editor: its name field has the focus.
        TView* name = Item(editor, "ID  ");
        ASSERT_NE(name, nullptr);
        Click(name);
        if (!name->IsTarget())
            (void)name->BecomeTarget();
        ASSERT_TRUE(ChooseMenu(application, kNewEntryMenu, kNewTransferItem)) << "no new transfer";
        TWindow* entryEditor = FrontWindow();
        ASSERT_NE(entryEditor, editor);
        auto* view = dynamic_cast<TEntityView*>(Item(entryEditor, "DLOG"));
        auto* entry = view != nullptr ? dynamic_cast<TKontoeintrag*>(view->fEntity) : nullptr;
        ASSERT_NE(entry, nullptr) << TitleOf(entryEditor);
        auto* account = dynamic_cast<TEigenkonto*>(dynamic_cast<TEntityView*>(Item(editor, "DLOG"))->fEntity);
        std::fprintf(stderr, "new transfer: own account %s\n",
                     entry->GetEigenkontoID() == account->GetID() ? account->GetBezeichnung().c_str() : "other");
        Click(Item(entryEditor, "CNCL"));
        Click(Item(editor, "CNCL"));
    });
    EXPECT_EQ(status, 0);
}

TEST(OwnAccountOrders, TheEditorsButtonsOpenTheStandingAndScheduledOrderPages)
{
    testfiles::TempFolder home;
    const ChildRun run = RunInChild("OwnAccountOrders.DISABLED_ClickTheOrderButtons", home.Path(), "orders.txt");
    EXPECT_EQ(run.status, 0) << run.output;
    const std::string standing = std::to_string(assistpanel::kDauerauftragBestand);
    const std::string scheduled = std::to_string(assistpanel::kTerminauftragBestand);
    for (const std::string& line : {
             "assistant: A Giro mit Dauerauftrag bDAU page " + standing + " front 1",
             "assistant: A Giro mit Dauerauftrag bTRM page " + scheduled + " front 1",
             "assistant: B Giro ohne Dauerauftrag bDAU page " + scheduled + " front 1",
             "assistant: B Giro ohne Dauerauftrag bTRM page " + scheduled + " front 1",
         })
        EXPECT_NE(run.output.find(line), std::string::npos) << line << "\n" << run.output;
    EXPECT_NE(run.output.find("new transfer: own account B Giro ohne Dauerauftrag"), std::string::npos) << run.output;
}

} // namespace own_account_orders_test
