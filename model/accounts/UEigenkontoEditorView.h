// The own-account editor's view: seven pages chosen by the 'vART' control
// or Ctrl+1 to Ctrl+7, the bank field that fills the BIC, the IBAN made
// from a typed bank code and account number, the buttons that need the
// banking kernel and the items that follow each other. The kernel's own
// actions (assistants, access resets) are asked of the program through an
// interface.
#pragma once

#include <cstdint>
#include <string>

#include "UEditText.h"
#include "UEntityView.h"
#include "UKontoView.h"

class TEigenkonto;

inline constexpr int16_t kEigenkontoPageCount = 7;
inline constexpr uint32_t kEigenkontoPageControl = 0x76415254; // 'vART'
// Texts of 'obkz' and 'tskz': items 1 and 2 when the bank books collective
// orders singly, 3 and 4 otherwise.
inline constexpr int16_t kEinzelbuchungTexts = 2258;
inline constexpr int16_t kClearZugangAlert = 2253;
inline constexpr int16_t kClearPayPalZugangAlert = 2254;
// The editor's menu commands of other parts of the program.
inline constexpr int16_t kEigenkontoEditorCommands[] = {2291, 2330, 2332, 2334, 2336, 2338, 2339,
                                                       2340, 2344, 2345, 2346, 2386, 2389};
// The amounts the limit field takes, in cents.
inline constexpr double kZugangLimitMaxCents = 99999999999.0;

// What the editor's buttons ask of the program's banking bridge.
class EigenkontoEditorActions {
public:
    virtual ~EigenkontoEditorActions() = default;
    virtual bool IsKernelStarted() = 0;
    // Clears the account's bank access in the kernel's records.
    virtual void ResetZugang(TEigenkonto* account) = 0;
    // The assistants and menu commands the buttons start, by the button's
    // identifier.
    virtual void StartForButton(uint32_t button, TEigenkonto* account) = 0;
    // The payment-service medium of the account's access opened in the
    // kernel, or closed and opened again; a kernel result other than 0 is
    // raised as its failure.
    virtual void OpenPayPalMedium(TEigenkonto* account) = 0;
    virtual void ReopenPayPalMedium(TEigenkonto* account) = 0;
    // The editor's menu commands that belong to other parts of the program
    // (the account assistant, new entries, SEPA codes, the clipboard
    // order): the command for the account, or nil when the action ran at
    // once.
    virtual TCommand* MakeEditorCommand(int16_t command, TEigenkonto* account) = 0;
};
void SetEigenkontoEditorActions(EigenkontoEditorActions* actions);
// The installed actions; nil when none are.
EigenkontoEditorActions* GetEigenkontoEditorActions();

class TEigenkontoView : public TKontoView {
    MA_DECLARE_CLASS(TEigenkontoView)
public:
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    void Opening() override;
    void DoEvent(TMAObject* source, int16_t eventNumber) override;
    TCommand* DoCommandKey(int16_t character, EventInfo& event) override;
    TCommand* DoMenuCommand(int16_t command) override;
    void DoSetupMenus() override;
    void SetShownBank(TEntity* bank, bool clear, bool redraw) override;

    // Shows the page (1 to 7) after the name field accepted its text; a
    // refused text ends in a silent failure.
    virtual void SelectPage(int16_t page);
    // The identifier of the page's view: 'YSUB' for page 6 while the account
    // has a payment-service access, 'HSUB' otherwise.
    virtual uint32_t PageView(int16_t page);
    virtual void SetUpPage(int16_t page);
    virtual TEigenkonto* GetEigenkonto();
    // The account's entry in the bank's user parameter data: customer id,
    // the check boxes of the allowed business transactions with their
    // status texts, the amount limit, the retrieval method the bank
    // allows; then the SEPA account connection the kernel keeps.
    virtual void ShowZugang();

    int16_t fPage = 1;
    bool fBankChanged = false;
    // The IBAN this editor last derived, compact.
    std::string fDerivedIBAN;

private:
    void FillIBAN();
    bool IsDerivedIBAN(const std::string& shown);
    void BookingChoiceChanged();
    void SingleBookingSwitched();
    void RetrievalChanged();
    void ButtonClicked(uint32_t button);
};

// The field of the identifying name: a name it accepts goes into an empty
// holder-name item of its window.
class TEigenkontoIDText : public TEditText {
    MA_DECLARE_CLASS(TEigenkontoIDText)
public:
    int32_t ValidateText(const std::string& text, std::string* message) override;
};

// The editor's window: its stored position is the account's own (the
// account id in the key) and keeps the page shown, which it selects again
// when it opens.
class TEigenkontoWindow : public TStdEntityToolbarSavePosWindow {
    MA_DECLARE_CLASS(TEigenkontoWindow)
public:
    void Opening() override;
    void MakePositionKey(WindowPositionRecord& record) override;
    int32_t GetExtra() override;
    void RestoreExtra(int32_t extra) override;

    virtual TEigenkontoView* GetEigenkontoView();
    // The page shown, 0 without an editor.
    virtual int16_t GetPage();
    // Pages 1 to 7; others are ignored.
    virtual void SelectPage(int16_t page);

    // The stored page, shown once the editor has opened on page 1.
    int16_t fRestoredPage = 0;
};

void InitUEigenkontoEditorView();
