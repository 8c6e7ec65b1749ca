#include "UEigenkontoAssistentBridge.h"

#include <algorithm>
#include <iterator>
#include <memory>

#include "UEigenkonto.h"
#include "UEigenkontoEditorView.h"
#include "UEigenkontoKartei.h"
#include "UHBCI.h"
#include "UKontoAssistentHandler.h"
#include "UNewKontoeintragCommand.h"
#include "UWindow.h"
#include "UZentavoAssistentOther.h"
#include "ui/Controls.h"

namespace {

constexpr uint32_t kEditorStandingOrdersButton = ui::FourCC("bDAU");
constexpr uint32_t kEditorScheduledOrdersButton = ui::FourCC("bTRM");

// The editor's commands that make a new entry for the account.
constexpr int16_t kEditorNewEntryCommands[] = {2330, 2332, 2334, 2336, 2338, 2339, 2340, 2344, 2345, 2346};
constexpr int16_t kEditorSepaCodeCommand = 2386;
constexpr int16_t kEditorClipboardCommand = 2389;

class AssistentEigenkontoBridge final : public EigenkontoBridge {
public:
    // The bank data of an account, the question about changed bank data
    // that rests on them, the retrieval document and the detaching of a
    // changed account's access belong to other parts of the program, not
    // made yet: the account has no bank data and keeps its access.
    std::unique_ptr<EigenkontoUPDDaten> NewUPDKontoData(const EigenkontoUPDEintrag&, int16_t,
                                                        const EigenkontoZugang&) override
    {
        return nullptr;
    }
    int16_t ConfirmZugangDialog(const std::string&, const std::string&, const std::string&, const std::string&,
                                const std::string&, int16_t, const std::string&, int16_t, int32_t) override
    {
        return 0;
    }
    void EnsureAbrufDocument() override {}
    void DetachEigenkontoZugang(TEigenkonto*) override {}

    // The kernel counts as open once its session is: the stock queries
    // need it.
    bool IsKernelOpen() override { return gHBCIReady && IsUHBCISessionOpen(); }

    // One bank-access assistant at a time: its output handler stands in
    // for the program's while it is open. Another one already open comes
    // to the front instead, and the account's use goes back.
    void RunKontoListAssistent(int16_t firstPanel, TEigenkonto* konto) override
    {
        if (TKontoAssistentHandler* open = OpenKontoAssistent()) {
            ReleaseEntity(konto);
            if (TWindow* window = open->AssistentWindow())
                window->Select(true);
            return;
        }
        (void)OpenKontoListAssistent(firstPanel, konto);
    }
};

class AssistentEigenkontoEditorActions final : public EigenkontoEditorActions {
public:
    bool IsKernelStarted() override { return gHBCIReady; }
    void ResetZugang(TEigenkonto* account) override { ResetEigenkontoZugang(account); }
    // The standing orders' button opens the assistant on the first page
    // the account's orders allow, the scheduled orders' button on theirs.
    // The account assistants of the other buttons have no pages yet.
    void StartForButton(uint32_t button, TEigenkonto* account) override
    {
        if (button == kEditorStandingOrdersButton || button == kEditorScheduledOrdersButton)
            account->StartKontoListAssistent(button == kEditorScheduledOrdersButton);
    }
    // The payment service's media are not opened from the editor yet.
    void OpenPayPalMedium(TEigenkonto*) override {}
    void ReopenPayPalMedium(TEigenkonto*) override {}
    // Each command takes one use of the account.
    TCommand* MakeEditorCommand(int16_t command, TEigenkonto* account) override
    {
        if (std::find(std::begin(kEditorNewEntryCommands), std::end(kEditorNewEntryCommands), command) !=
            std::end(kEditorNewEntryCommands)) {
            account->Retain();
            auto* made = new TNewKontoeintragCommand();
            made->InitNewKontoeintragCommand(command, nullptr, nullptr, nullptr, account, nullptr, nullptr);
            return made;
        }
        if (command == kEditorSepaCodeCommand) {
            account->Retain();
            auto* made = new TNewSepaCodeCommand();
            made->InitNewSepaCodeCommand(command, account);
            return made;
        }
        if (command == kEditorClipboardCommand) {
            account->Retain();
            auto* made = new TNewClipboardCommand();
            made->InitNewClipboardCommand(command, account);
            return made;
        }
        return nullptr;
    }
};

AssistentEigenkontoBridge gEigenkontoAssistentBridge;
AssistentEigenkontoEditorActions gEigenkontoEditorActions;

} // namespace

void InstallEigenkontoAssistentBridge()
{
    SetEigenkontoBridge(&gEigenkontoAssistentBridge);
    SetEigenkontoEditorActions(&gEigenkontoEditorActions);
}
