#include "UEigenkontoAssistentBridge.h"

#include <algorithm>
#include <functional>
#include <iterator>
#include <memory>
#include <utility>

#include "UAssistentKernel.h"
#include "UAssistentKernelOrders.h"
#include "UEigenkonto.h"
#include "UEigenkontoEditorView.h"
#include "UEigenkontoKartei.h"
#include "UHBCI.h"
#include "UHBCIOutputHandler.h"
#include "UKontoAssistentHandler.h"
#include "UNewKontoeintragCommand.h"
#include "UUPDKontoData.h"
#include "UWindow.h"
#include "UZentavoAssistentAdmin.h"
#include "UZentavoAssistentOther.h"
#include "ui/Controls.h"

namespace {

constexpr uint32_t kEditorStandingOrdersButton = ui::FourCC("bDAU");
constexpr uint32_t kEditorScheduledOrdersButton = ui::FourCC("bTRM");
constexpr uint32_t kEditorFormOrderButton = ui::FourCC("bVBS");
constexpr uint32_t kEditorMessageButton = ui::FourCC("bTXT");
constexpr uint32_t kEditorZugangButton = ui::FourCC("bAS2");

// The editor's command that administers the account's bank access.
constexpr int16_t kEditorZugangAdminCommand = 2291;
// The editor's commands that make a new entry for the account.
constexpr int16_t kEditorNewEntryCommands[] = {2330, 2332, 2334, 2336, 2338, 2339, 2340, 2344, 2345, 2346};
constexpr int16_t kEditorSepaCodeCommand = 2386;
constexpr int16_t kEditorClipboardCommand = 2389;

// The account of the bank's user parameter data, as the own account asks
// about it.
class UPDKontoDaten final : public EigenkontoUPDDaten {
public:
    explicit UPDKontoDaten(TUPDKontoData* data) : fData(data) {}
    ~UPDKontoDaten() override { fData->Free(); }
    UPDKontoDaten(const UPDKontoDaten&) = delete;
    UPDKontoDaten& operator=(const UPDKontoDaten&) = delete;

    BLZ GetBLZ() override { return fData->GetBLZ(); }
    std::string GetKundenID() override { return fData->GetKundenID(); }
    std::string GetUnterkontomerkmal() override { return fData->GetUnterkontomerkmal(); }
    uint64_t GetGeschaeftsvorfaelle() override { return fData->GetCapabilityFlags(); }
    int16_t AdjustAbrufart(int16_t method) override { return fData->FallbackQueryKind(method); }
    double GetLimitBetrag() override { return fData->GetLimit(); }
    WaehrungCode GetLimitWaehrung() override { return fData->GetLimitCurrency(); }
    std::string GetJobStatusText(std::string_view segment, bool allowed, bool hasVariant, int16_t variant) override
    {
        std::string text;
        bool usable = false;
        fData->GetJobStatusText(segment, hasVariant, text, usable, allowed, variant);
        return text;
    }

private:
    TUPDKontoData* fData;
};

// The account's use goes to the assistant the call opens; when another
// bank-access assistant is open, that one comes to the front instead (its
// output handler stands in for the program's while it is open) and the use
// goes back.
template <class Open>
void WithOneAssistent(TEigenkonto* account, Open open)
{
    if (TKontoAssistentHandler* running = OpenKontoAssistent()) {
        if (account != nullptr)
            ReleaseEntity(account);
        if (TWindow* window = running->AssistentWindow())
            window->Select(true);
        return;
    }
    // The session may still be closed on a database without bank
    // accesses; its failure has been shown.
    if (OpenUHBCISession() != 0) {
        if (account != nullptr)
            ReleaseEntity(account);
        return;
    }
    open();
}

// The account's own page, or the note before it when the bank's account
// data do not allow the business transaction.
void StartOrderPage(TEigenkonto* account, std::string_view segment, int16_t allowedPage, int16_t notePage)
{
    bool flag = false;
    const int16_t page = account->IsJobErlaubt(segment, flag) ? allowedPage : notePage;
    account->Retain();
    WithOneAssistent(account, [&] { (void)OpenEigenkontoAssistent(page, account); });
}

class AssistentEigenkontoBridge final : public EigenkontoBridge {
public:
    void SetAbrufDocumentOpener(std::function<void()> open) { fOpenAbrufDocument = std::move(open); }

    // The kernel's record of the account is read again by its index: the
    // business transactions it allows rest on the whole record.
    std::unique_ptr<EigenkontoUPDDaten> NewUPDKontoData(const EigenkontoUPDEintrag&, int16_t index,
                                                        const EigenkontoZugang& zugang) override
    {
        HBCIUPDKontoRecord record{};
        if (assistkernel::MapError(assistkernel::UPDAccount(zugang.hbciVersion, zugang.bankCode, zugang.userID,
                                                            index, record)) != 0)
            return nullptr;
        auto* data = new TUPDKontoData();
        try {
            data->InitUPDKontoData(&record, index, zugang.userID, zugang.bankCode, zugang.country,
                                   zugang.hbciVersion);
        } catch (...) {
            data->Free();
            throw;
        }
        return std::make_unique<UPDKontoDaten>(data);
    }
    int16_t ConfirmZugangDialog(const std::string& bankCode, const std::string& empty, const std::string& account,
                                const std::string& iban, const std::string& bic, int16_t alertID,
                                const std::string& key, int16_t remembered, int32_t) override
    {
        if (gHBCIOutputHandler == nullptr)
            return 2;
        return gHBCIOutputHandler->ConfirmZugangDialog(bankCode, empty, account, iban, bic, alertID, key,
                                                       remembered, nullptr);
    }
    void EnsureAbrufDocument() override
    {
        if (fOpenAbrufDocument)
            fOpenAbrufDocument();
    }
    void DetachEigenkontoZugang(TEigenkonto* konto) override { RemoveEigenkontoZugang(konto, true); }

    // The kernel counts as open once its session is: the stock queries
    // need it.
    bool IsKernelOpen() override { return gHBCIReady && IsUHBCISessionOpen(); }

    void RunKontoListAssistent(int16_t firstPanel, TEigenkonto* konto) override
    {
        WithOneAssistent(konto, [&] { (void)OpenKontoListAssistent(firstPanel, konto); });
    }

private:
    std::function<void()> fOpenAbrufDocument;
};

class AssistentEigenkontoEditorActions final : public EigenkontoEditorActions {
public:
    bool IsKernelStarted() override { return gHBCIReady; }
    void ResetZugang(TEigenkonto* account) override { ResetEigenkontoZugang(account); }
    // The standing orders' button opens the assistant on the first page
    // the account's orders allow, the scheduled orders' button on theirs;
    // the form order and the message open on their page when the bank's
    // account data allow them and on a note before it otherwise; the
    // access button runs the assistant over the account's bank access.
    void StartForButton(uint32_t button, TEigenkonto* account) override
    {
        if (button == kEditorStandingOrdersButton || button == kEditorScheduledOrdersButton) {
            account->StartKontoListAssistent(button == kEditorScheduledOrdersButton);
        } else if (button == kEditorFormOrderButton) {
            StartOrderPage(account, "HKVDB", assistpanel::kVordruckbestellung, assistpanel::kVordruckNichtErlaubt);
        } else if (button == kEditorMessageButton) {
            StartOrderPage(account, "HKKDM", assistpanel::kFreitextMeldung, assistpanel::kFreitextNichtErlaubt);
        } else if (button == kEditorZugangButton) {
            const int32_t bankCode = account->GetZugangBLZ();
            const std::string userID = account->GetBenutzerkennung();
            WithOneAssistent(nullptr, [&] {
                auto* assistant = new TKontoAssistentHandler();
                try {
                    assistant->InitKontoAssistentHandler(kKontoAssistentWindowView, kKontoAssistentUnknownZugang,
                                                         kKontoAssistentFailure);
                    // An account without an access yet: the set-up that
                    // follows begins with the account's own bank.
                    assistant->fBLZ = bankCode != 0 ? bankCode : account->GetBLZ();
                    assistant->OpenForZugang(bankCode, userID);
                } catch (...) {
                    assistant->Free();
                    throw;
                }
            });
        }
    }
    // The payment service's medium of the account's access; a kernel
    // result other than 0 is raised.
    void OpenPayPalMedium(TEigenkonto* account) override
    {
        const assistkernel::OrderKernel& k = assistkernel::GetOrderKernel();
        FailHBCIError(k.payPalMediumOpen(account->GetBenutzerkennung(), account->GetVerfahren()));
    }
    void ReopenPayPalMedium(TEigenkonto* account) override
    {
        const assistkernel::OrderKernel& k = assistkernel::GetOrderKernel();
        FailHBCIError(k.payPalMediumClose(account->GetBenutzerkennung(), account->GetVerfahren()));
        OpenPayPalMedium(account);
    }
    // Each command takes one use of the account; the access's
    // administration opens its assistant at once.
    TCommand* MakeEditorCommand(int16_t command, TEigenkonto* account) override
    {
        if (command == kEditorZugangAdminCommand) {
            account->Retain();
            WithOneAssistent(account, [&] { (void)OpenEigenkontoAssistent(assistpanel::kAdminWhat, account); });
            return nullptr;
        }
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

AssistentEigenkontoEditorActions gEigenkontoEditorActions;

} // namespace

void InstallEigenkontoAssistentBridge(std::function<void()> openAbrufDocument)
{
    static AssistentEigenkontoBridge bridge;
    bridge.SetAbrufDocumentOpener(std::move(openAbrufDocument));
    SetEigenkontoBridge(&bridge);
    SetEigenkontoEditorActions(&gEigenkontoEditorActions);
}
