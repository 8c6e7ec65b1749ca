// The assistant pages that send one order for an own account to the bank
// and wait for its answer (a free-text message, an order of pre-printed
// forms, the objection to a direct debit), the page that enters an own
// account by hand, and the pages that fetch the standing and scheduled
// orders the bank holds for an account and list them as pending entries
// from which the user takes single ones into the database.
//
// Every order page runs its order the same way (OnlineOrderRun): refused
// while another online operation runs, the kernel reset, one job with the
// access of the own account, the order added, queued, executed in the
// program's execution mode, the order's status read, the kernel reset with
// its media closed. The work runs on Next only: Previous sends nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "UAssistentKernelOrders.h"
#include "UItemList.h"
#include "UKontoAssistentHandler.h"
#include "UNumbers.h"
#include "UTEView.h"
#include "UZentavoAssistent.h"

class TKontoeintrag;
class TList;

namespace assistpanel {
inline constexpr int16_t kDauerauftragBestand = 3500;
inline constexpr int16_t kBestandList = 3501;
inline constexpr int16_t kTerminauftragBestand = 3502;
inline constexpr int16_t kFreitextMeldung = 3510;
// The note that the bank's account data do not allow the message, before
// its page.
inline constexpr int16_t kFreitextNichtErlaubt = 3511;
inline constexpr int16_t kVordruckbestellung = 3513;
// The same note before the form order.
inline constexpr int16_t kVordruckNichtErlaubt = 3514;
inline constexpr int16_t kLastschriftWiderspruch = 3506;
inline constexpr int16_t kEigenkontoVonHand = 3507;
} // namespace assistpanel

// Items of 'STR#' 3310 the pages show.
inline constexpr int16_t kAddressIncomplete = 15;
inline constexpr int16_t kNoFormKinds = 16;
inline constexpr int16_t kNoMessageText = 17;
inline constexpr int16_t kManualKontoFieldsMissing = 20;
inline constexpr int16_t kEigenkontoExists = 21;
// The notes of the scheduled-order rows, 'STR#' 3303.
inline constexpr int16_t kTerminRowNotes = 3303;
// The list page's note on an incomplete stock, 'STR#' 3501.
inline constexpr int16_t kIncompleteNotes = 3501;

// The name of the objection's entry in the assistant's values: a token of
// the run's object registry, never an address.
inline constexpr std::string_view kObjectionEntryKey = "ABBG";

// ---- decisions, as tables

// The postcode of a delivery address as typed: leading blanks removed, it
// must have five characters above "00000" and not above "99999".
bool PostcodeAccepted(std::string_view typed);

// The schedule of a standing order: a code the entries know, or none (the
// bank's schedule then goes into the note).
struct Turnus {
    bool representable = false;
    int16_t code = 0;
    std::string note; // "DAUERAUFTRAG: M+4+1" when not representable
};
Turnus TurnusFor(std::string_view unit, int32_t day, int32_t interval);

// ---- the order run

// The own-account order data of the assistant's account.
assistkernel::OrderKonto OrderKontoOf(TEigenkonto* account);

struct OnlineOrder {
    // Adds the page's order (raw kernel result).
    std::function<int32_t(assistkernel::OrderJob job, int32_t context, const assistkernel::OrderKonto& konto)> add;
    // Reads the answer after the execution (mapped result); empty: the
    // order's status, 1 or -50.
    std::function<int32_t(assistkernel::OrderJob job, int32_t context, int32_t executed)> read;
};
// The mapped result of the run for the assistant's own account; raises -50
// while another online operation runs.
int32_t OnlineOrderRun(TKontoAssistentHandler* konto, const OnlineOrder& order);
// Runs the kernel's execution with the bridge's flag of a running online
// operation set, and clears it afterwards, also when the run raises.
int32_t WhileExecuting(const std::function<int32_t()>& run);
// The order's status: 0 for executed (1), -50 else; mapped kernel failures.
int32_t OrderStatusResult(assistkernel::OrderJob job, int32_t context);

// ---- the controller of the stock pages

class TKontoListAssistentHandler : public TKontoAssistentHandler {
    MA_DECLARE_CLASS(TKontoListAssistentHandler)
public:
    virtual void InitKontoListAssistentHandler(int16_t windowViewID, int16_t firstPanelID, int16_t failurePanelID);
    // Takes one use of the entry.
    virtual void AddEntry(TKontoeintrag* entry);
    virtual void RemoveEntry(TKontoeintrag* entry);
    virtual void ClearEntries();
    // The list page takes the entries over; nil afterwards.
    virtual TList* TakeEntries();
    void Free() override;

    TList* fEntries = nullptr;
    // A standing-order query failed after orders were read: the list is
    // incomplete, and this is the failure's code (0 when complete).
    int32_t fIncompleteResult = 0;
};

// Opens the stock assistant for an own account (window 3300, failure page
// 3305) at the first page, with the access of the account; the assistant
// takes the caller's use of the account.
TKontoListAssistentHandler* OpenKontoListAssistent(int16_t firstPanel, TEigenkonto* account);
// The account assistant (window 3300, failure page 3305) at the first page
// with the account and its access, for the account's own pages (message,
// form order, the administration of its access); it takes the caller's use
// of the account.
TKontoAssistentHandler* OpenEigenkontoAssistent(int16_t firstPanel, TEigenkonto* account);

// ---- the pages

class TKontoFreitextMeldungAssistentPanel : public TBaseIPAssistentPanel {
    MA_DECLARE_CLASS(TKontoFreitextMeldungAssistentPanel)
public:
    void DidShow() override;
    bool CanLeave(uint32_t direction) override;
    int32_t DoPanelAction(bool forward) override;
};

// A text view that always fills its enclosing view.
class TMinSuperViewSizedTEView : public TTEView {
    MA_DECLARE_CLASS(TMinSuperViewSizedTEView)
public:
    void ComputeSize(VPoint& size) override;
};

class TKontoVordruckbestellungAssistentPanel : public TBaseIPAssistentPanel {
    MA_DECLARE_CLASS(TKontoVordruckbestellungAssistentPanel)
public:
    void DidShow() override;
    void DoEvent(TMAObject* source, int16_t eventNumber) override;
    bool CanLeave(uint32_t direction) override;
    int32_t DoPanelAction(bool forward) override;

    std::vector<assistkernel::FormKind> fFormKinds;
};

class TLastschriftWiderspruchAssistentPanel : public TAssistentPanel {
    MA_DECLARE_CLASS(TLastschriftWiderspruchAssistentPanel)
public:
    void DidShow() override;
    int32_t DoPanelAction(bool forward) override;
    // The entry of "ABBG" (not retained); nil when unknown or released.
    virtual TKontoeintrag* ObjectionEntry();
};

class TManuellEigenKontoAssistentPanel : public TAssistentPanel {
    MA_DECLARE_CLASS(TManuellEigenKontoAssistentPanel)
public:
    void DoEvent(TMAObject* source, int16_t eventNumber) override;
    bool CanLeave(uint32_t direction) override;
    void WillLeave() override;
    int32_t DoPanelAction(bool forward) override;
};

class TKontoDauerauftragBestandAssistentPanel : public TBaseIPAssistentPanel {
    MA_DECLARE_CLASS(TKontoDauerauftragBestandAssistentPanel)
public:
    virtual void SetTurnus(TKontoeintrag* entry, std::string_view unit, int32_t day, int32_t interval,
                           DMYLong lastDate, DMYLong firstDate, DMYLong nextDate);
    virtual int32_t TakeDauerauftrag(assistkernel::OrderJob job, int32_t context, int32_t n);
    virtual int32_t TakeSepaDauerauftrag(assistkernel::OrderJob job, int32_t context, int32_t n);
    virtual int32_t TakeSepaLastschriftDauerauftrag(assistkernel::OrderJob job, int32_t context, int32_t n);
    virtual int32_t ReadSepaDauerauftraege(assistkernel::OrderJob job, int32_t context);
    virtual int32_t ReadSepaLastschriftDauerauftraege(assistkernel::OrderJob job, int32_t context);
    virtual int32_t ReadDauerauftraege(assistkernel::OrderJob job, int32_t context);
    int32_t DoPanelAction(bool forward) override;
};

class TKontoTerminauftragBestandAssistentPanel : public TBaseIPAssistentPanel {
    MA_DECLARE_CLASS(TKontoTerminauftragBestandAssistentPanel)
public:
    virtual int32_t TakeTerminUeberweisung(assistkernel::OrderJob job, int32_t context, int32_t n);
    virtual int32_t TakeSepaTerminauftrag(assistkernel::OrderJob job, int32_t context, int32_t n, int16_t kind,
                                          int16_t code);
    virtual int32_t TakeTerminSammler(assistkernel::OrderJob job, int32_t context, int32_t n, bool transfers);
    virtual int32_t TakeSepaTerminSammler(assistkernel::OrderJob job, int32_t context, int32_t n, int16_t kind,
                                          int16_t code);
    void DidShow() override;
    int32_t DoPanelAction(bool forward) override;
};

// One pending entry of the list page.
class TBestandEintragItem : public TItem {
    MA_DECLARE_CLASS(TBestandEintragItem)
public:
    // Takes one use of the entry.
    virtual void InitBestandEintragItem(TKontoeintrag* entry);
    std::string GetCellText(int16_t column) override;
    void Free() override;

    TKontoeintrag* fEntry = nullptr;
};

class TKontoBestandListAssistentPanel : public TItemListKontoAssistentPanel {
    MA_DECLARE_CLASS(TKontoBestandListAssistentPanel)
public:
    TItemList* NewItemList() override;
    void DidShow() override;
    void DoEvent(TMAObject* source, int16_t eventNumber) override;
    // Stores the selected row's entry and removes its row.
    virtual void ImportSelected();
};

void InitUZentavoAssistentOther();
// The entry lists' order-stock commands fetch the bank's stock of an own
// account through this assistant: scheduled orders from the scheduled-order
// page, standing orders from the standing-order page. Needs the banking
// kernel open (-32516 otherwise).
struct KontoAssistentStart;
void InstallAuftragsbestandAssistent();
// Opens the account assistant for the entry editor's direct-debit return:
// window and failure page of the start, the access it names, and for the
// page 'ABBG' the objection page with the entry, which the assistant keeps
// until it closes. Nothing while another account assistant is open.
void OpenRueckgabeAssistent(const KontoAssistentStart& start);
// Installs it as the editor's starter.
void InstallLastschriftRueckgabeAssistent();
