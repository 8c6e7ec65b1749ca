// The own-account editor of the started program reaches the assistants of
// the account: its standing-order button opens the standing-order page
// when the account allows a kind of standing order and the scheduled-order
// page otherwise; its scheduled-order button always opens the
// scheduled-order page; the form-order and message buttons open their
// pages (nothing is known of the bank yet, so its orders count as allowed;
// the note of a refusing bank is shown at the test bank); the access
// buttons open the set-up of a new access, the access of the account and
// its administration; the PayPal button opens the account's medium in the
// kernel; a new transfer chosen from the menu while the editor is in front
// belongs to the edited account; a saved change of the account's bank
// detaches it from its access and the retrieval document is open. The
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
#include "UAbrufDocument.h"
#include "UAssistent.h"
#include "UAssistentKernelOrders.h"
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

// An own account of a PIN/TAN access (another procedure, or none: no
// access of the kernel); `standingOrders` lets it use the national standing
// orders.
void MakeAccount(const std::string& name, const std::string& number, bool standingOrders, int16_t procedure = 32)
{
    auto* account = new TEigenkonto();
    account->IEigenkonto(0, nullptr);
    account->PrepareNew();
    account->SetBezeichnung(name);
    account->SetBankKennung("10020030");
    account->SetKontonummer(number);
    account->fZugangsart = procedure != 0 ? 80 : 0;
    account->fZugangBLZ = 10020030;
    account->fBenutzerkennung = "orderuser";
    account->fKundenID = "orderuser";
    account->fVerfahren = procedure;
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


// The assistant in front after a click, as one line: its page and account.
void PrintAssistant(const char* button)
{
    TKontoAssistentHandler* assistant = OpenKontoAssistent();
    if (assistant == nullptr) {
        std::fprintf(stderr, "%s: no assistant; %s\n", button, Joined(ShownAlerts()).c_str());
        return;
    }
    const int16_t page = assistant->fCurrentPanel != nullptr ? assistant->fCurrentPanel->fPanelID : -1;
    std::fprintf(stderr, "%s: page %d account %s front %d\n", button, page,
                 assistant->fEigenkonto != nullptr ? assistant->fEigenkonto->GetBezeichnung().c_str() : "-",
                 FrontWindow() == assistant->AssistentWindow() ? 1 : 0);
}

TEST(OwnAccountOrders, DISABLED_ClickTheAssistantButtons)
{
    const int status = RunProgram([](TZentavoApplication& application) {
        ASSERT_EQ(OpenUHBCISession(), 0);
        MakeAccount("A Giro", "1234567", false);
        MakeAccount("B PayPal", "7654321", false, 5000);
        MakeAccount("C ohne Zugang", "1111111", false, 0);
        // The PayPal medium's kernel entries answer from the case: the
        // first opening succeeds, the second finds no medium.
        assistkernel::OrderKernel kernel = assistkernel::StandardOrderKernel();
        int openings = 0;
        kernel.payPalMediumOpen = [&](std::string_view user, int32_t procedure) {
            std::fprintf(stderr, "kernel: open %s %d\n", std::string(user).c_str(), int(procedure));
            return ++openings == 1 ? 0 : -32508;
        };
        kernel.payPalMediumClose = [](std::string_view user, int32_t procedure) {
            std::fprintf(stderr, "kernel: close %s %d\n", std::string(user).c_str(), int(procedure));
            return 0;
        };
        assistkernel::SetOrderKernelForTesting(kernel);
        // The set-up of an access is offered to the account without one.
        const struct {
            const char* button;
            int16_t row;
        } clicks[] = {{"bVBS", 1}, {"bTXT", 1}, {"bAS1", 3}, {"bAS2", 1}, {"bAS3", 1}};
        for (const auto& [button, row] : clicks) {
            TWindow* editor = OpenEditor(application, row);
            ASSERT_NE(editor, nullptr) << Joined(ShownTitles());
            ASSERT_TRUE(ChoosePopupItem(editor, "vART", kOrdersPage));
            const uint32_t id = uint32_t(uint8_t(button[0])) << 24 | uint32_t(uint8_t(button[1])) << 16 |
                                uint32_t(uint8_t(button[2])) << 8 | uint8_t(button[3]);
            TView* item = editor->FindSubView(id);
            ASSERT_NE(item, nullptr) << button;
            ASSERT_TRUE(item->IsShown()) << button << " is not on the page";
            Click(item);
            PrintAssistant(button);
            if (TKontoAssistentHandler* assistant = OpenKontoAssistent()) {
                assistant->Close(false);
                Settle();
            }
            Click(Item(editor, "CNCL"));
        }
        for (int round = 1; round <= 2; ++round) {
            TWindow* editor = OpenEditor(application, 2);
            ASSERT_NE(editor, nullptr);
            ASSERT_TRUE(ChoosePopupItem(editor, "vART", kOrdersPage));
            TView* item = Item(editor, "bPAl");
            ASSERT_NE(item, nullptr);
            ASSERT_TRUE(item->IsShown()) << "the PayPal page is not shown";
            const size_t alerts = ShownAlerts().size();
            Click(item);
            std::fprintf(stderr, "bPAl %d: alerts %d\n", round, int(ShownAlerts().size() - alerts));
            Click(Item(editor, "CNCL"));
        }
        assistkernel::SetOrderKernelForTesting({});
        // Another bank for the account: saved, the account leaves its
        // access, and the retrieval document is open.
        std::fprintf(stderr, "retrieval document before: %d\n", GetCurrentAbrufDocument() != nullptr ? 1 : 0);
        TWindow* editor = OpenEditor(application, 1);
        ASSERT_NE(editor, nullptr);
        TView* bank = Item(editor, "KBLZ");
        ASSERT_NE(bank, nullptr);
        TypeInto(editor, bank, "37040044");
        SaveEditor(editor, TitleOf(editor));
        TEigenkonto* account = FindEigenkontoByName("A Giro");
        ASSERT_NE(account, nullptr);
        std::fprintf(stderr, "saved: bank %d access %d user '%s' procedure %d\n", int(account->GetBLZ()),
                     int(account->fZugangsart), account->GetBenutzerkennung().c_str(), int(account->fVerfahren));
        ReleaseEntity(account);
        std::fprintf(stderr, "retrieval document after: %d\n", GetCurrentAbrufDocument() != nullptr ? 1 : 0);
    });
    EXPECT_EQ(status, 0);
}

TEST(OwnAccountOrders, TheEditorsAssistantButtonsOpenTheirPages)
{
    testfiles::TempFolder home;
    const ChildRun run = RunInChild("OwnAccountOrders.DISABLED_ClickTheAssistantButtons", home.Path(), "buttons.txt");
    EXPECT_EQ(run.status, 0) << run.output;
    const auto page = [](int16_t id) { return std::to_string(id); };
    const std::vector<std::string> lines = {
             // Nothing is known of the bank yet: its orders count as
             // allowed.
             "bVBS: page " + page(assistpanel::kVordruckbestellung) + " account A Giro front 1",
             "bTXT: page " + page(assistpanel::kFreitextMeldung) + " account A Giro front 1",
             // The program's new access, without the account.
             "bAS1: page 3310 account - front 1",
             // The stored access of the account's bank code and user.
             "bAS2: page " + page(kKontoAssistentKnownZugang) + " account - front 1",
             "bAS3: page 3331 account A Giro front 1",
             "kernel: open orderuser 5000",
             "bPAl 1: alerts 0",
             "bPAl 2: alerts 1",
             "saved: bank 37040044 access 0 user '' procedure 0",
             "retrieval document after: 1",
    };
    for (const std::string& line : lines)
        EXPECT_NE(run.output.find(line + "\n"), std::string::npos) << line << "\n" << run.output;
    EXPECT_EQ(run.output.find("kernel: close"), std::string::npos) << run.output;
}

} // namespace own_account_orders_test
