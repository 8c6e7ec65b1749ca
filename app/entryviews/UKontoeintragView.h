// The editor of one account entry: one class for every kind of entry,
// because each kind's 'view' resource carries only the controls that kind
// needs and every operation skips a control its resource lacks. The entry
// fills and reads the editor through KontoeintragEditorView; the field
// logic behind single controls (discount, repetition, execution dates and
// lead times, the domestic/SEPA switch, the bank looked up from an IBAN,
// the start of a direct-debit return) lives here too, with its arithmetic
// in plain functions that need no window.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "UKontoeintragEditorView.h"
#include "UKontoMessenger.h"
#include "UPendingAlertEntityView.h"

class TBank;
class TCommand;
class TDialogView;
class TGridView;
class TEigenkonto;
class TEigenkontoPopup;
class TKategorie;
class TFremdkonto;
class TKonto;
class TKontoeintrag;
class TView;
class TWindow;

// ---- the arithmetic behind the controls

// 'PFOR' holds state and order type in one value: state * 256 + order type.
int16_t EncodeOrderForm(int16_t state, int16_t orderType);

// The counter-party's texts in the terms of the form an order switches to:
// a domestic account becomes the IBAN and BIC its bank's rules give for the
// SEPA form, a German IBAN its account number and bank code for the domestic
// form; what cannot be converted stays as typed.
void CounterpartyInForm(TFremdkonto& account, bool sepa, std::string& bankText, std::string& numberText);
void DecodeOrderForm(int16_t value, int16_t& state, int16_t& orderType);

// The discount percentage for a discount amount (cents) and the discount
// amount (cents, rounded half away from zero) for a percentage given in
// hundredths of a percent; net: the amount is what is left after the
// discount.
double DiscountPercentage(double amount, double discount, bool net);
double DiscountAmount(double amount, double hundredths, bool net);

// The interval code for an execution day (31 the last day of the month)
// under the base that 'MINT' shows; the base of an interval code.
int16_t EncodeIntervalForBase(int32_t base, int16_t day);
int16_t IntervalBase(int16_t code);

// The order type of a foreign transfer-type radio button.
int16_t TransferTypeOfButton(uint32_t identifier);
// The kind in the other form (domestic 2 and 3, SEPA 9 and 11); 0 for a
// kind that has no other form.
int16_t OtherFormKind(int16_t kind);

// The text-key word in the other form: a SEPA purpose code derived from
// the group and the purpose, or back the group of the purpose code; a
// domestic debit without a group gets 14 for a SEPA debit's order type,
// else 15.
int32_t TextKeyForForm(int16_t newKind, int32_t textKey, int16_t orderType, const std::string& purpose);

// A bank's name and city as a bank-name field of that height shows them:
// on two lines when it is higher than 20 points.
std::string BankNameAndCity(const std::string& name, const std::string& city, int32_t height);

// The outcome of the execution-date check of a scheduled order.
struct ExecutionDatePlan {
    bool change = false;   // the fields take the dates
    bool ask = false;      // the alert is queued instead
    DMYLong first = 0;     // the first date (field 'DPAF')
    DMYLong execution = 0; // the execution date
    DMYLong latestFirst = 0; // for the alert's second text
};
// Plans the dates for the first date d1 and the execution date d2 under
// the lead-time bounds (days; the largest value: no bound), counting bank
// business days for a debit; firstLeft: 'DPAF' was the field left.
ExecutionDatePlan PlanExecutionDates(DMYLong d1, DMYLong d2, DMYLong today, int32_t minimum, int32_t maximum,
                                     bool debit, bool repeating, bool firstLeft, bool ask);

// What a direct-debit return needs, in the order it is checked; the item
// of string list 2303 for the first that fails, 0 when all pass.
struct DebitReturnFacts {
    bool accountOffersReturn = false;
    bool hasOwnAccountNumber = false;
    bool hasOwnBankCode = false;
    bool hasCounterpartyAccount = false;
    bool hasCounterpartyBankCode = false;
    bool hasCounterpartyName = false;
    double amountToday = 0; // in the entry's currency, units
    bool hasBookingDate = false;
};
int16_t FirstFailingDebitReturnCheck(const DebitReturnFacts& facts);

// ---- the account assistant that a direct-debit return starts

struct KontoAssistentStart {
    std::array<int16_t, 3> resources{};
    int32_t zugangBLZ = 0; // a bank code
    int32_t zugangsart = 0;
    std::array<std::string, 3> zugangTexte;
    int32_t nummer = 0;
    uint32_t panel = 0;
    TKontoeintrag* entry = nullptr;
};
using RueckgabeAssistentStarter = std::function<void(const KontoAssistentStart&)>;
// The program installs the assistant; tests a recorder. Without one the
// return does nothing after its checks.
void SetRueckgabeAssistentStarter(RueckgabeAssistentStarter starter);

// ---- what the editor's own commands depend on

// The facts behind the enabling of the editor's commands: the entry shown
// (none: every flag false), its kind, whether it has been sent, whether it
// is pending, whether its list (or the database) takes changes, whether the
// editor shows it repeating, whether its order type is a standing order,
// whether an order execution runs and whether the editor is locked.
struct EditorCommandFacts {
    bool shown = false;
    int16_t kind = 0;
    bool sent = false;
    bool pending = false;
    bool writable = true;
    bool repeating = false;
    bool standingOrder = false;
    bool executionRunning = false;
    bool locked = false;
};
struct EditorCommandEnabling {
    bool printable = false; // 176 to 178
    bool sendable = false;  // 2650
    bool store = false;     // 1020, as far as the editor narrows it
    bool newRecord = false; // 1021, likewise
    bool operator==(const EditorCommandEnabling&) const = default;
};
EditorCommandEnabling EnableEditorCommands(const EditorCommandFacts& facts);

// The print forms of a payment entry: the layout editor of a kind's form
// and the handler that prints one entry; the form printing installs them.
class ZahlungsformularHandler {
public:
    virtual ~ZahlungsformularHandler() = default;
    // The command that prints (177) or previews (178) the entry.
    virtual TCommand* MakeCommand(int16_t command) = 0;
};

// What the editor asks of the program around it. The standard set works
// on the real program; tests put in their own. An empty function does
// nothing (an alert then answers 1).
struct KontoeintragEditorDienste {
    std::function<int16_t(int16_t alertID, TView* parent)> alert;
    std::function<bool()> executionRunning;
    std::function<bool()> commandKeyDown;
    // Opens the layout editor of the form of the kind and stores the
    // form's definition.
    std::function<void(int16_t kind)> editFormLayout;
    std::function<std::unique_ptr<ZahlungsformularHandler>(DMYLong date, TKontoeintrag* entry)> formHandler;
    // The account book of the account, opened, and its list view.
    std::function<TGridView*(TEigenkonto* account)> openAccountBook;
    // Runs a dialog of the editor modally: the identifier of the item that
    // dismissed it.
    std::function<uint32_t(TDialogView* dialog)> poseModally;
};
KontoeintragEditorDienste StandardKontoeintragEditorDienste();
const KontoeintragEditorDienste& GetKontoeintragEditorDienste();
// Installs a set and answers the one it replaces.
KontoeintragEditorDienste SetKontoeintragEditorDienste(KontoeintragEditorDienste dienste);

// ---- the views

class TKontoeintragView : public TPendingAlertEntityView, public KontoeintragEditorView {
    MA_DECLARE_CLASS(TKontoeintragView)
public:
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    void SwitchToEntity(TEntity* entity) override;
    void NewRecord() override;
    void ShowInList() override;
    void DoSetupMenus() override;
    void SetLocked(bool locked) override;

    virtual void SetAmountField(uint32_t identifier, WaehrungCode currency, double cents, bool redraw);
    virtual TBank* GetBankOfField(uint32_t identifier);
    virtual std::string GetBankcodeFieldText(uint32_t identifier);
    virtual double GetAmountField(uint32_t identifier, WaehrungCode& currency);
    virtual bool BankcodeFieldEquals(uint32_t identifier, const std::string& text);
    virtual bool AmountFieldEquals(uint32_t identifier, WaehrungCode currency, double cents);
    virtual void UpdatePurposeForDate(bool redraw, DMYLong date);
    virtual bool GetRepeatFlag();
    virtual std::string GetPurposeLine(int16_t line);
    virtual int16_t GetEntryKind();
    virtual int32_t GetTextKey();
    virtual int32_t GetPurposeCodeWord();
    virtual int32_t GetTextKeyRaw();
    virtual int16_t GetEntryState();
    virtual int16_t GetOrderType();
    virtual TEigenkonto* GetOwnAccount();
    virtual TView* GetExecutionDateField();
    virtual DMYLong GetExecutionDate();
    virtual int16_t EncodeInterval(int16_t day);

    // The entry shown, nil without one or of another class.
    TKontoeintrag* Entry();

    // Plain items of the entry's interface.
    using TEntityView::GetItemText;
    using TEntityView::SetItemText;
    bool HasItem(uint32_t item) override;
    bool IsItemEnabled(uint32_t item) override;
    std::string GetItemText(uint32_t item) override;
    void SetItemText(uint32_t item, const std::string& text) override;
    int32_t GetItemValue(uint32_t item) override;
    void SetItemValue(uint32_t item, int32_t value) override;
    double GetItemDouble(uint32_t item) override;
    void SetItemDouble(uint32_t item, double value) override;
    bool GetItemFlag(uint32_t item) override;
    void SetItemFlag(uint32_t item, bool on) override;
    void SetItemDimmed(uint32_t item, bool dimmed) override;
    void SetItemShownEnabled(uint32_t item, bool shown) override;
    int16_t GetPopupIndex(uint32_t item) override;
    void SetPopupIndex(uint32_t item, int16_t index) override;
    int16_t GetPopupMenuID(uint32_t item) override;
    void SetPopupMenuID(uint32_t item, int16_t menuID) override;
    void SendEvent(uint32_t item, int16_t event) override;
    void SetBetragItem(uint32_t item, WaehrungCode currency, double cents) override;
    double GetBetragItem(uint32_t item, WaehrungCode& currency) override;
    void SetBetragInWorten(uint32_t item, double cents) override;
    std::string GetBankcodeItem(uint32_t item) override;
    void SetZweck(const std::string& text, const TPlatzhalterListe& runs) override;
    void GetZweck(std::string& text, TPlatzhalterListe& runs) override;
    void ZeigeZweckDatum(DMYLong date) override;
    void EntferneFeldfarbe(uint32_t item) override;
    // What only the editor proper has: nothing here.
    TEigenkonto* GetEigenkonto() override { return nullptr; }
    TKonto* GetFremdkonto() override { return nullptr; }
    void LoeseFremdkonto() override {}
    void SetEigenkonto(TEigenkonto*, const std::string&, const std::string&, const std::string&, const std::string&,
                       bool) override {}
    void SetFremdkonto(TKonto*, const std::string&, const std::string&, const std::string&,
                       const std::string&) override {}
    void RichteFremdkontoWahlEin() override {}
    void SetAuftragsDaten(int16_t, int16_t, int32_t) override {}
    void SetSkonto(bool, WaehrungCode, double) override {}
    void SetWiederholung(bool, int16_t, int16_t, bool) override {}
    void SetLayoutFuerArt(int16_t) override {}
    DMYLong GetAusfuehrungsdatum() override { return 0; }
    int16_t GetTurnusCode(DMYLong firstExecution) override {
        return EncodeInterval(static_cast<int16_t>(firstExecution & 0xFF));
    }
    void PasseFenstergrenzeAn() override {}
    // Shows the entry's own list (its category splits) in the list item
    // of the editor; a list made for the view alone is left to its maker.
    void ZeigeListe(uint32_t item, TEntityList* list, bool members, bool owned) override;
    TBank* GetFremdBankEntity() override { return nullptr; }
    bool IsAuslandView() override { return false; }
    AuslandBankFelder GetAuslandBank() override { return {}; }
    void SetAuslandBank(const AuslandBankFelder&) override {}

    int16_t fTab = 1;
};

class TKontoeintragItemView : public TKontoeintragView, public FremdkontoAskOwner {
    MA_DECLARE_CLASS(TKontoeintragItemView)
public:
    // What the counter-party button 'PFKT' reads of the editor.
    int16_t GetEntryKind() override { return TKontoeintragView::GetEntryKind(); }
    std::string GetBankCodeText(uint32_t item) override { return GetBankcodeFieldText(item); }
    std::string GetSubViewText(uint32_t item) override { return GetItemText(item); }
    int32_t GetSubViewValue(uint32_t item) override { return GetItemValue(item); }
    void RichteFremdkontoWahlEin() override;

    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    void Free() override;
    void DoSetupMenus() override;
    TCommand* DoMenuCommand(int16_t command) override;
    TCommand* DoCommandKey(int16_t character, EventInfo& event) override;
    void DoEvent(TMAObject* source, int16_t eventNumber) override;
    void EntityChanged(uint32_t event, TEntity* entity, uint32_t typeCode, int32_t id) override;
    void BeforeDismiss(uint32_t identifier) override;
    void AfterDismiss(uint32_t identifier, int16_t answer) override;

    // Stores the entry and hands it to the order execution: the command to
    // perform, nil when the store did not go through or was a discard.
    virtual TCommand* ExecuteOrderNow();
    // The facts the command enabling works from.
    virtual EditorCommandFacts GetCommandFacts();

    virtual int16_t ClassifyAccount(const std::string& bankCode, const std::string& account);
    virtual void SetOwnBank(TBank* bank, bool redraw);
    virtual void SetCounterpartyBank(TBank* bank, bool emptyCode, bool redraw);
    virtual TBank* GetOwnBank() { return fOwnBank; }
    virtual TBank* GetCounterpartyBank() { return fCounterpartyBank; }
    virtual void ShowOwnAccount(TEigenkonto* account, const std::string& bankCode, const std::string& number,
                                const std::string& name, const std::string& place, bool full, bool redraw);
    virtual void SetCounterparty(TKonto* account, const std::string& bankCode, const std::string& number,
                                 const std::string& name, const std::string& address, bool redraw);
    virtual void ShowCounterparty(TKonto* account, const std::string& bankCode, const std::string& number,
                                  const std::string& name, const std::string& address, bool mandate, bool redraw);
    virtual TKonto* GetCounterparty() { return fCounterparty; }
    virtual void SetOrderForm(int16_t state, int16_t orderType, int32_t textKey, bool redraw);
    virtual void SetDiscount(bool byAmount, WaehrungCode currency, double value, bool redraw);
    virtual void SetRecurrence(bool repeat, int16_t count, int16_t interval, bool enableRepeat, bool redraw);
    virtual void SetEndToEndReference(const std::string& text, bool redraw);
    virtual void SwitchAccountInput(int16_t kind);
    virtual void ToggleSepaNational();
    virtual void CheckExecutionDates(TView* first, TView* execution, bool firstLeft, bool ask, bool redraw);
    virtual std::string GetEndToEndReference();
    virtual void SetAmountInWords(bool redraw);
    virtual void UpdateDateCaptions(int16_t orderType, bool repeating);
    virtual void UpdateTextKeyPopups(int16_t state, int16_t orderType, bool redraw);
    virtual void ApplyOrderType(int16_t state, int16_t orderType, bool redraw);
    virtual void RecalcDiscount(bool fromAmount, bool redraw, double value);
    virtual void ShowTab(int16_t index, bool redraw);
    virtual void StartDebitReturn();
    virtual void ChooseForeignTransferType(bool dialog, bool redraw);
    // Each split line of the entry takes its share of the new amount.
    virtual void RescaleSplits(WaehrungCode currency, double amount);
    // Replaces the purpose by itself laid out for the entry's purpose
    // lines, as one undoable insert.
    virtual void InsertStandardPurpose();
    // The reference dialog (for a SEPA debit with the debtor's street, city
    // and country): the reference confirmed, or the one given when the
    // dialog is cancelled.
    virtual std::string EditReferenceAndAddress(const std::string& reference);
    // 'bZUS' of a SEPA transfer or debit: the end-to-end reference, for a
    // debit with the debtor's address.
    virtual void EditAdditionalData();
    // 'bZUS' otherwise: additional name, street and city of the address.
    virtual void EditCounterpartyAddress();
    // 'MRFH' switched: captions, the repetition's controls and the
    // mandate sequence follow.
    virtual void RepeatBoxChanged(bool redraw);
    // After 'DMBT' was left or its currency changed.
    virtual void AmountChanged();
    virtual void LookupBankFromIBAN();
    // 'PEKT' chose an own account: shown in full.
    virtual void ShowChosenOwnAccount(TEigenkontoPopup* accounts);
    // 'PFKT' chose a counter-party account: shown with its texts.
    virtual void ShowChosenCounterparty(TFremdkontoAskPopUp* chooser);
    // 'MINT' chose an interval: a last-day code moves the execution date
    // to the end of its month and re-expands the purpose for it.
    virtual void MoveExecutionDateToMonthEnd(int16_t intervalCode);
    void ShowPendingAlerts() override;

    // Overrides of the entry's editor interface.
    int32_t GetTextKey() override;
    int32_t GetPurposeCodeWord() override;
    int32_t GetTextKeyRaw() override;
    int16_t GetEntryState() override;
    int16_t GetOrderType() override;
    TEigenkonto* GetOwnAccount() override;

    TEigenkonto* GetEigenkonto() override { return fOwnAccount; }
    TKonto* GetFremdkonto() override { return fCounterparty; }
    void LoeseFremdkonto() override;
    void SetEigenkonto(TEigenkonto* account, const std::string& bank, const std::string& number,
                       const std::string& name, const std::string& place, bool useEntity) override;
    void SetFremdkonto(TKonto* account, const std::string& bank, const std::string& number, const std::string& name,
                       const std::string& address) override;
    void SetAuftragsDaten(int16_t state, int16_t orderType, int32_t purposeCode) override;
    void SetSkonto(bool absolute, WaehrungCode currency, double value) override;
    void SetWiederholung(bool repeat, int16_t count, int16_t turnusCode, bool pendingOrder) override;
    void SetLayoutFuerArt(int16_t kind) override { SwitchAccountInput(kind); }
    DMYLong GetAusfuehrungsdatum() override;
    TBank* GetFremdBankEntity() override;

    static constexpr uint32_t FourCharID(const char (&code)[5]) {
        return (static_cast<uint32_t>(static_cast<uint8_t>(code[0])) << 24) |
               (static_cast<uint32_t>(static_cast<uint8_t>(code[1])) << 16) |
               (static_cast<uint32_t>(static_cast<uint8_t>(code[2])) << 8) | static_cast<uint8_t>(code[3]);
    }

    TBank* fOwnBank = nullptr;
    TBank* fCounterpartyBank = nullptr;
    TEigenkonto* fOwnAccount = nullptr;
    TKonto* fCounterparty = nullptr;
    bool fRescaleSplits = false;
    bool fLastAnswerWas3 = false;

protected:
    // Shows or hides one control; a hidden edit text is emptied first.
    void ShowEditorField(uint32_t identifier, bool shown, bool redraw);
    // The mandate sequence chosen in 'MDIN': 1 first, 2 recurring,
    // 3 final, 4 one-off, 0 none.
    int16_t MandateSequence();
};

// The amount of a split line when the entry's total goes from oldTotal to
// newTotal (cents, in the currency): its share of the new total, or what
// its category's fixed amount gives; the option key asks for the share
// whatever the category's rule. A line keeps its amount when the old total
// is 0.
struct SplitLineAmount {
    double amount = 0;
    WaehrungCode currency = 0;
};
SplitLineAmount RescaleSplitLine(double lineAmount, WaehrungCode lineCurrency, TKategorie* category,
                                 WaehrungCode currency, double newTotal, double oldTotal, bool optionKey);
// Opens a dialog of the editor from its view resource, fills it, runs it
// through the editor's services and closes its window on every path; true
// when 'OK  ' dismissed it, with `read` run before the window closes.
bool RunEditorDialog(int16_t resource, const std::function<void(TWindow*)>& fill,
                     const std::function<void(TWindow*)>& read);
// The text of a dialog's text item; empty without the item.
std::string DialogFieldText(TView* root, uint32_t identifier);
void SetDialogFieldText(TView* root, uint32_t identifier, const std::string& text, bool redraw);

// Disables or enables a control and everything inside it, then redraws.
void DisableEditorField(TView* container, uint32_t identifier, bool disable, bool redraw);
// The panel of a tab: 1 'vDTM', 2 'vMEM', 3 'vKAT', 4 'vINF'; 0 for others.
uint32_t TabPanelID(int16_t index);

// Registers the classes for view resources.
void InitUKontoeintragView();
