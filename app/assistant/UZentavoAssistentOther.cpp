/*
 * Runs the online-banking pages that send an order for one account: free-text message, form order,
 * direct-debit objection, and the queries for standing and scheduled orders; it also holds the
 * page that enters an account by hand. A page collects its fields and, for most orders, hands
 * OnlineOrderRun an add step and perhaps a read step, which are called between creating the kernel
 * job and the final reset. The query pages turn the kernel's answers into pending entries in the
 * TKontoListAssistentHandler, from where the list page takes them over as rows that can be
 * imported one by one. Entries are reference counted, so each hand-over pairs a Retain with a
 * Release. gHBCIOperationRunning is shared by the runs: it is set during execution, and a run that
 * finds it set raises instead of touching the kernel.
 */
#include "UZentavoAssistentOther.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "UApplication.h"
#include "UBank.h"
#include "UBankViews.h"
#include "UBankleitzahl.h"
#include "UButtons.h"
#include "UEigenkonto.h"
#include "UEigenkontoKartei.h"
#include "UFailure.h"
#include "UHBCI.h"
#include "UKontoeintragBefehle.h"
#include "UKontoeintrag.h"
#include "UKontoeintragView.h"
#include "UKontonummer.h"
#include "UList.h"
#include "UNorvakBinding.h"
#include "UNumbers.h"
#include "UPopup.h"
#include "UStaticText.h"
#include "UWaehrungCode.h"
#include "UWindow.h"
#include "UZugangKeys.h"
#include "resources/ResourceManager.h"

// Set while an online operation of the bridge runs; defined with the
// order execution's commands.
extern bool gHBCIOperationRunning;

MA_DEFINE_CLASS(TKontoListAssistentHandler, TKontoAssistentHandler)
MA_DEFINE_CLASS(TKontoFreitextMeldungAssistentPanel, TBaseIPAssistentPanel)
MA_DEFINE_CLASS(TMinSuperViewSizedTEView, TTEView)
MA_DEFINE_CLASS(TKontoVordruckbestellungAssistentPanel, TBaseIPAssistentPanel)
MA_DEFINE_CLASS(TLastschriftWiderspruchAssistentPanel, TAssistentPanel)
MA_DEFINE_CLASS(TManuellEigenKontoAssistentPanel, TAssistentPanel)
MA_DEFINE_CLASS(TKontoDauerauftragBestandAssistentPanel, TBaseIPAssistentPanel)
MA_DEFINE_CLASS(TKontoTerminauftragBestandAssistentPanel, TBaseIPAssistentPanel)
MA_DEFINE_CLASS(TBestandEintragItem, TItem)
MA_DEFINE_CLASS(TKontoBestandListAssistentPanel, TItemListKontoAssistentPanel)

namespace orderpages {

// Besides a running operation this code also stands for an order whose status is not 1 and for a
// kind and code that name no scheduled-order row, so seeing it does not prove that another run is
// active.
constexpr int32_t kBusy = -50;
constexpr int32_t kNoEigenkonto = -32532;
// The result when jobCreate gives no job; the later steps are then skipped, so none of them is
// called with a nil job.
constexpr int32_t kNoJob = -32512;
constexpr int32_t kMissingEntry = -108;
// Not a failure: ReadOrders takes it as the regular end of a list and turns it into 0.
constexpr int32_t kNoMoreOrders = -32511;
constexpr int32_t kKernelNichtOffen = -32516;
constexpr int16_t kButtonEvent = 3;
constexpr int16_t kPopupChanged = 11;
constexpr int16_t kOnlineForm = 4;
constexpr int16_t kCheckDigitAlert = 3318;
// The largest value an int16_t holds, so the cast in SetTurnus keeps it unchanged.
constexpr int32_t kUnlimitedExecutions = 32767;

// Identifiers of the page's views. They are exactly four characters, so the short ones carry a
// trailing blank, which belongs to the identifier.
constexpr uint32_t kSubject = ui::FourCC("SUBJ");
constexpr uint32_t kRecipient = ui::FourCC("EMPF");
constexpr uint32_t kMessage = ui::FourCC("TEXT");
constexpr uint32_t kFormKind = ui::FourCC("pVOR");
constexpr uint32_t kQuantity = ui::FourCC("ANZL");
constexpr uint32_t kDelivery = ui::FourCC("pVER");
constexpr uint32_t kUseAddress = ui::FourCC("cADR");
constexpr uint32_t kNoAddressNote = ui::FourCC("sADR");
constexpr uint32_t kAddressGroup = ui::FourCC("clus");
constexpr uint32_t kName1 = ui::FourCC("NAM1");
constexpr uint32_t kName2 = ui::FourCC("NAM2");
constexpr uint32_t kStreet = ui::FourCC("STRA");
constexpr uint32_t kPostcode = ui::FourCC("PLZ ");
constexpr uint32_t kCity = ui::FourCC("ORT ");
constexpr uint32_t kDenied = ui::FourCC("sDEN");
constexpr uint32_t kWithText37 = ui::FourCC("wPNT");
constexpr uint32_t kWithPurpose = ui::FourCC("wVZW");
constexpr uint32_t kKonto = ui::FourCC("KTO ");
constexpr uint32_t kBLZ = ui::FourCC("BLZ ");
constexpr uint32_t kName = ui::FourCC("NAME");
constexpr uint32_t kChooseBank = ui::FourCC("?BLZ");
constexpr uint32_t kList = ui::FourCC("ITEM");
constexpr uint32_t kImport = ui::FourCC("IMPO");
constexpr uint32_t kIncompleteNote = ui::FourCC("sINC");
// Popup items count from 1; this is the third item of the delivery popup, the only one that needs
// an address.
constexpr int16_t kDeliveryToAddress = 3;

// Keeps at most the given number of chars; a shorter text comes back whole. The limits used below
// are 43 for an account number or IBAN, 11 for a bank code or BIC, 54 for a name and 99 for an
// order ID.
std::string Cut(std::string_view text, size_t most) { return std::string(text.substr(0, most)); }

// Drops leading blanks only; tabs and trailing blanks stay. A text of nothing but blanks becomes
// empty, which the form page relies on to treat it as not filled in.
std::string LeftTrimmed(std::string_view text)
{
    const size_t first = text.find_first_not_of(' ');
    return first == std::string_view::npos ? std::string() : std::string(text.substr(first));
}

// A view that is absent or is no check box counts as off, so a page without the box behaves as if
// it were not checked.
bool BoxOn(TView* panel, uint32_t id)
{
    auto* box = dynamic_cast<TCheckBox*>(panel->FindSubView(id));
    return box != nullptr && box->IsChecked();
}

void SetBox(TView* panel, uint32_t id, bool on)
{
    if (auto* box = dynamic_cast<TCheckBox*>(panel->FindSubView(id)))
        box->SetState(on, true);
}

void ShowItem(TView* panel, uint32_t id, bool shown)
{
    if (TView* view = panel->FindSubView(id))
        view->Show(shown, true);
}

TPopup* PopupOf(TView* panel, uint32_t id) { return dynamic_cast<TPopup*>(panel->FindSubView(id)); }

ui::WindowRef WindowOf(TView* panel)
{
    auto* window = dynamic_cast<TWindow*>(panel->GetWindow());
    return window != nullptr ? window->fWindow : nullptr;
}

// The account stays the handler's: no use is taken for the caller, so the result must not be
// released. Nil when the page has no account assistant or that one has no account.
TEigenkonto* EigenkontoOf(TAssistentPanel* panel)
{
    TKontoAssistentHandler* konto = KontoOf(panel);
    return konto != nullptr ? konto->fEigenkonto : nullptr;
}

} // namespace orderpages

// Wraps just the kernel's execution, so that other runs see the flag while it lasts. The flag is
// no counter: a nested call would clear it for the outer one, which is why the callers test it
// before they start.
int32_t WhileExecuting(const std::function<int32_t()>& run)
{
    gHBCIOperationRunning = true;
    int32_t result = 0;
    try {
        result = run();
    } catch (...) {
        // The flag has to fall on an exception too; left set, it would make every later run raise
        // kBusy.
        gHBCIOperationRunning = false;
        throw;
    }
    gHBCIOperationRunning = false;
    return result;
}

namespace orderpages {

// Nil when the page runs in a plain TKontoAssistentHandler, which has no entry list. The callers
// then drop what they read or show an empty list.
TKontoListAssistentHandler* ListOf(TAssistentPanel* panel)
{
    return dynamic_cast<TKontoListAssistentHandler*>(panel->GetHandler());
}

// Amounts are kept in hundredths: 123456 becomes 1234.56 followed by the currency text. The result
// is limited to 63 characters by the buffer.
std::string AmountText(double cents, WaehrungCode currency)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.2f %s", cents / 100.0, WaehrungCodeToText(currency).c_str());
    return text;
}

} // namespace orderpages


// ---- decisions

bool PostcodeAccepted(std::string_view typed)
{
    // The comparison is one of text, which orders five-digit codes like numbers because the length
    // is fixed first. Leading blanks do not count: " 01067" is accepted, "1234" fails on its
    // length and "00000" on the lower bound.
    const std::string code = orderpages::LeftTrimmed(typed);
    return code.size() == 5 && code > "00000" && code <= "99999";
}

Turnus TurnusFor(std::string_view unit, int32_t day, int32_t interval)
{
    // Translates the bank's unit, day and interval into the single turnus code of an entry. A
    // combination without a code is not dropped: it stays unrepresentable and its three values go
    // into the note.
    Turnus turnus;
    // Day 99 stands for the last day of the month. Day 31 is neither this nor a day from 1 to 30,
    // so a monthly order on day 31 ends up as a note.
    const bool lastDay = day == 99;
    const bool dayOfMonth = day >= 1 && day <= 30;
    if (unit == "M" && (dayOfMonth || lastDay)) {
        // One row for each interval in months: the offset added to the day, and the code for the
        // last day of the month.
        struct Row {
            int32_t interval;
            int16_t offset;
            char last;
        };
        // The code ranges do not overlap: 1 to 30, 50 to 79, 100 to 129, 131 to 160 and 162 to 191
        // for the days, while the characters for the last day (32, 81, 90, 91 and 92) lie in the
        // gaps. A new row must keep to that, or two rhythms would share a code.
        static constexpr std::array<Row, 5> kMonthly{{{1, 0, ' '}, {2, 49, 'Q'}, {3, 99, 'Z'}, {6, 130, '['},
                                                      {12, 161, '\\'}}};
        // Day 15 every 3 months gives 15 + 99 = 114; day 99 every 3 months gives 'Z', which is 90.
        // An interval without a row, such as 4, leaves the turnus unrepresentable.
        for (const Row& row : kMonthly)
            if (row.interval == interval) {
                turnus.representable = true;
                turnus.code = lastDay ? static_cast<int16_t>(row.last) : static_cast<int16_t>(day + row.offset);
            }
    } else if (unit == "W" && (dayOfMonth || lastDay || day == 0 || day <= 7)) {
        // The weekly codes, 40 and 41, tell only one week from two; the weekday is not in them and
        // has to come from the entry's date.
        if (interval == 1 || interval == 2) {
            turnus.representable = true;
            turnus.code = interval == 1 ? '(' : ')';
        }
    }
    // Unit, interval and day are joined in this order: a monthly order every 4 months on day 15
    // gives "DAUERAUFTRAG: M+4+15".
    if (!turnus.representable)
        turnus.note = "DAUERAUFTRAG: " + std::string(unit) + "+" + std::to_string(interval) + "+" + std::to_string(day);
    return turnus;
}

// ---- the order run

assistkernel::OrderKonto OrderKontoOf(TEigenkonto* account)
{
    // The account must not be nil; the callers check it first. The sub-account is filled in only
    // from HBCI version 220 on and is empty for earlier ones.
    assistkernel::OrderKonto konto;
    konto.kontonummer = account->GetKontonummer(1001);
    konto.land = account->GetLaenderkennzeichen();
    konto.blz = BLZToStr(account->GetBLZ());
    konto.unterkonto = account->GetHBCIVersion() >= 220 ? account->GetUnterkontomerkmal() : std::string();
    return konto;
}

int32_t OrderStatusResult(assistkernel::OrderJob job, int32_t context)
{
    // Two levels are checked: whether the kernel could give a result at all, whose mapped error
    // goes out unchanged, and then the order's own status, where only 1 is success. The
    // accompanying text is dropped.
    int16_t status = 0;
    std::string text;
    const int32_t result = assistkernel::MapError(assistkernel::GetOrderKernel().orderResult(job, context, status, text));
    if (result != 0)
        return result;
    return status == 1 ? 0 : orderpages::kBusy;
}

int32_t OnlineOrderRun(TKontoAssistentHandler* konto, const OnlineOrder& order)
{
    // Another run holds the kernel: nothing of it is touched.
    if (gHBCIOperationRunning)
        FailOSErr(orderpages::kBusy);
    // From here on a failure is carried in result and not raised: each step runs only while result
    // is 0, so the first error is the one returned and the cleanup at the end is still reached.
    const assistkernel::OrderKernel& k = assistkernel::GetOrderKernel();
    TEigenkonto* account = konto != nullptr ? konto->fEigenkonto : nullptr;
    if (account == nullptr) {
        // The kernel is reset here as well, although no job has been made yet, so that this exit
        // leaves it as the regular one does.
        k.reset(true);
        return orderpages::kNoEigenkonto;
    }
    int32_t result = assistkernel::MapError(k.reset(false));
    // The account's token is the reference under which the order is added and later found again.
    // It stays registered until ReleaseKernelContext at the end, so the status and read steps can
    // still use it.
    const int32_t context = KontoToKernelContext(account);
    assistkernel::OrderJob job = nullptr;
    if (result == 0) {
        job = k.jobCreate(account->GetHBCIVersion(), account->GetZugangAdresse());
        if (job == nullptr)
            result = orderpages::kNoJob;
    }
    // The user is added before the order and the order before the queue call; access data comes
    // from the account itself, not from the fields of the assistant.
    if (result == 0)
        result = assistkernel::MapError(k.addUser(job, account->GetZugangBLZText(), account->GetBenutzerkennung(),
                                                  account->GetKundenID(), account->GetVerfahren()));
    const assistkernel::OrderKonto data = OrderKontoOf(account);
    if (result == 0)
        result = assistkernel::MapError(order.add(job, context, data));
    if (result == 0)
        result = assistkernel::MapError(k.queue(job));
    // Tells a failure before execution from one during it. Only an execution that was attempted
    // can have left answers, so the read step is not called if the job could not be built or
    // queued.
    bool executed = false;
    if (result == 0) {
        // The return value of a read step replaces this result. It is given the execution's result
        // as its third argument and has to pass an error on itself, or the error is lost.
        result = assistkernel::MapError(WhileExecuting([&] { return k.execute(k.executionMode()); }));
        executed = true;
    }
    // A read operation sees the answers also after a failed execution.
    if (executed && order.read)
        result = order.read(job, context, result);
    else if (result == 0)
        result = OrderStatusResult(job, context);
    // Resetting comes after the answers and the status have been read from the job, and the token
    // goes after its last use.
    k.reset(true);
    ReleaseKernelContext(account);
    return result;
}

// ---- the controller of the stock pages

void TKontoListAssistentHandler::InitKontoListAssistentHandler(int16_t windowViewID, int16_t firstPanelID,
                                                               int16_t failurePanelID)
{
    // Both fields get their values before the base initialisation and before the list is
    // allocated, so a Free after a failure in between finds nil and has nothing to release.
    fEntries = nullptr;
    fIncompleteResult = 0;
    InitKontoAssistentHandler(windowViewID, firstPanelID, failurePanelID);
    auto* list = new (std::nothrow) TList();
    FailNil(list);
    list->InitList();
    fEntries = list;
}

void TKontoListAssistentHandler::AddEntry(TKontoeintrag* entry)
{
    // Takes a use of its own; the caller keeps the one it has and must still release it. After
    // TakeEntries there is no list, and the call does nothing.
    if (entry == nullptr || fEntries == nullptr)
        return;
    entry->Retain();
    fEntries->InsertLast(entry);
}

void TKontoListAssistentHandler::RemoveEntry(TKontoeintrag* entry)
{
    // Gives back the use AddEntry took. The Release does not depend on whether the entry was
    // found, so the entry must really be in the list.
    if (entry == nullptr || fEntries == nullptr)
        return;
    // Out of the list first and released second, since the Release may be the last one and the
    // list must not hold a dead pointer.
    fEntries->Delete(entry);
    entry->Release();
}

void TKontoListAssistentHandler::ClearEntries()
{
    if (fEntries == nullptr)
        return;
    // The list counts from 1 and shrinks with each turn, so the first element is taken until none
    // is left. The list object itself remains and can be filled again.
    while (fEntries->GetSize() > 0) {
        auto* entry = static_cast<TKontoeintrag*>(fEntries->At(1));
        fEntries->Delete(entry);
        entry->Release();
    }
}

TList* TKontoListAssistentHandler::TakeEntries()
{
    // The list goes to the caller together with the use of each entry in it; the caller has to
    // release the entries and free the list. The field becomes nil, so Free does not release them
    // a second time and a further call returns nil.
    TList* list = fEntries;
    fEntries = nullptr;
    return list;
}

void TKontoListAssistentHandler::Free()
{
    // The entries are released before their list is freed, because freeing the list alone would
    // leave their uses open. The base class goes last.
    if (fEntries != nullptr) {
        ClearEntries();
        fEntries->Free();
        fEntries = nullptr;
    }
    TKontoAssistentHandler::Free();
}

namespace {

// The assistant, made and initialised, works on the account's bank access,
// takes the caller's use of the account and opens.
template <class Handler>
Handler* OpenOnEigenkonto(Handler* konto, TEigenkonto* account)
{
    // The pages read the access data from these fields, some as soon as they are shown, so Open
    // comes only after all of them are set. The handler takes over the caller's use of the
    // account; a caller that still needs it must retain it beforehand.
    konto->SetEigenkonto(account);
    konto->fBLZ = account->GetZugangBLZ();
    konto->fVerfahren = account->GetVerfahren();
    konto->fServerAddress = account->GetZugangAdresse();
    konto->fBenutzerkennung = account->GetBenutzerkennung();
    konto->fKundenID = account->GetKundenID();
    konto->fHBCIVersion = account->GetHBCIVersion();
    konto->Open();
    return konto;
}

} // namespace

TKontoListAssistentHandler* OpenKontoListAssistent(int16_t firstPanel, TEigenkonto* account)
{
    // The stock pages need this handler: ListOf finds the entry list only in it.
    auto* konto = new (std::nothrow) TKontoListAssistentHandler();
    FailNil(konto);
    konto->InitKontoListAssistentHandler(kKontoAssistentWindowView, firstPanel, kKontoAssistentFailure);
    return OpenOnEigenkonto(konto, account);
}

TKontoAssistentHandler* OpenEigenkontoAssistent(int16_t firstPanel, TEigenkonto* account)
{
    // The plain handler, for pages that send an order but read no entries back.
    auto* konto = new (std::nothrow) TKontoAssistentHandler();
    FailNil(konto);
    konto->InitKontoAssistentHandler(kKontoAssistentWindowView, firstPanel, kKontoAssistentFailure);
    return OpenOnEigenkonto(konto, account);
}

// ---- free-text message

void TKontoFreitextMeldungAssistentPanel::DidShow()
{
    TBaseIPAssistentPanel::DidShow();
    TKontoAssistentHandler* konto = KontoOf(this);
    if (konto != nullptr) {
        // The limit depends on the HBCI version and the bank. If the kernel fails or names none,
        // the text view keeps the limit it already has.
        int32_t maximum = 0;
        const int32_t result = assistkernel::GetOrderKernel().freitextMaxLength(konto->fHBCIVersion,
                                                                                 konto->GetBLZText(), maximum);
        if (result == 0 && maximum > 0)
            if (auto* text = dynamic_cast<TTEView*>(FindSubView(orderpages::kMessage)))
                text->fMaximumLength = maximum;
    }
    if (TView* subject = FindSubView(orderpages::kSubject))
        subject->TakeTarget();
}

bool TKontoFreitextMeldungAssistentPanel::CanLeave(uint32_t direction)
{
    if (!TBaseIPAssistentPanel::CanLeave(direction))
        return false;
    // Only Cancel passes without a message; every other direction needs at least one character in
    // the text.
    if (direction == kAssistentCancel)
        return true;
    auto* text = dynamic_cast<TTEView*>(FindSubView(orderpages::kMessage));
    if (text == nullptr || text->GetTextLength() == 0) {
        ShowPanelAlert(kNoMessageText);
        return false;
    }
    return true;
}

int32_t TKontoFreitextMeldungAssistentPanel::DoPanelAction(bool forward)
{
    if (!forward)
        return 0;
    // The texts are copied into locals that the add step captures by reference. This holds because
    // OnlineOrderRun calls the step before it returns; an order kept for later would need its own
    // copies.
    auto* view = dynamic_cast<TTEView*>(FindSubView(orderpages::kMessage));
    const std::string text = view != nullptr ? view->GetTextString() : std::string();
    const std::string subject = PanelText(this, orderpages::kSubject);
    const std::string recipient = PanelText(this, orderpages::kRecipient);
    // There is no read step, so the run's result is decided by the order's status in
    // OrderStatusResult.
    return OnlineOrderRun(KontoOf(this), {[&](assistkernel::OrderJob job, int32_t context,
                                              const assistkernel::OrderKonto& konto) {
                                              return assistkernel::GetOrderKernel().addFreitext(
                                                  job, context, konto, text, subject, recipient);
                                          },
                                          nullptr});
}

void TMinSuperViewSizedTEView::ComputeSize(VPoint& size)
{
    // The text's own height is kept if it is larger; otherwise the view fills its superview less
    // the margins 0 and 2. In a superview 200 high with margins of 4 each, a text 50 high gives
    // 192 and one 300 high stays 300.
    TTEView::ComputeSize(size);
    if (fSuperView != nullptr)
        size.v = std::max<int32_t>(size.v, fSuperView->fSize.v - fMargins[0] - fMargins[2]);
}

// ---- form order

void TKontoVordruckbestellungAssistentPanel::DidShow()
{
    TBaseIPAssistentPanel::DidShow();
    SetPanelText(this, orderpages::kQuantity, "");
    SetPanelText(this, orderpages::kPostcode, "");
    // Emptied first, so that a failed query does not leave the kinds of an earlier showing;
    // CanLeave takes an empty list as a reason to stay.
    fFormKinds.clear();
    TKontoAssistentHandler* konto = KontoOf(this);
    if (konto != nullptr) {
        std::vector<assistkernel::FormKind> kinds;
        if (assistkernel::GetOrderKernel().formKinds(konto->fHBCIVersion, konto->GetBLZText(), kinds) == 0)
            fFormKinds = std::move(kinds);
    }
    // The list is cut before the popup is filled, so the two keep the same length.
    if (fFormKinds.size() > assistkernel::kMaxFormKinds)
        fFormKinds.resize(assistkernel::kMaxFormKinds);
    // Popup item n belongs to fFormKinds[n - 1]; DoEvent and DoPanelAction rely on this. Without
    // any kinds the popup is left as it is.
    if (TPopup* popup = orderpages::PopupOf(this, orderpages::kFormKind); popup != nullptr && !fFormKinds.empty()) {
        popup->DeleteAllItems();
        for (const assistkernel::FormKind& kind : fFormKinds)
            popup->AppendItem(kind.name);
        popup->SetCurrentItem(1, true);
    }
    // Both popups are treated as just changed, so that the address box, the note and the address
    // group fit the current choice before the user touches anything.
    if (TView* popup = FindSubView(orderpages::kFormKind))
        DoEvent(popup, orderpages::kPopupChanged);
    if (TView* popup = FindSubView(orderpages::kDelivery))
        DoEvent(popup, orderpages::kPopupChanged);
    if (TView* quantity = FindSubView(orderpages::kQuantity))
        quantity->TakeTarget();
}

void TKontoVordruckbestellungAssistentPanel::DoEvent(TMAObject* source, int16_t eventNumber)
{
    TBaseIPAssistentPanel::DoEvent(source, eventNumber);
    auto* view = dynamic_cast<TView*>(source);
    if (eventNumber != orderpages::kPopupChanged || view == nullptr)
        return;
    if (view->fIdentifier == orderpages::kFormKind) {
        // 0 stands for a missing popup and fails the range test below.
        const int16_t chosen = orderpages::PopupOf(this, orderpages::kFormKind) != nullptr ? orderpages::PopupOf(this, orderpages::kFormKind)->GetCurrentItem() : 0;
        // The index is tested before the access, so an item without a matching kind counts as one
        // that does not allow the address.
        const bool allowed = chosen >= 1 && static_cast<size_t>(chosen) <= fFormKinds.size() &&
                             fFormKinds[static_cast<size_t>(chosen - 1)].addressAllowed;
        if (TView* box = FindSubView(orderpages::kUseAddress)) {
            box->SetViewEnabled(allowed, true);
            // Disabling is not enough: DoPanelAction reads the state of the box and would send a
            // check mark left in a disabled one.
            if (!allowed)
                orderpages::SetBox(this, orderpages::kUseAddress, false);
        }
        orderpages::ShowItem(this, orderpages::kNoAddressNote, !allowed);
    } else if (view->fIdentifier == orderpages::kDelivery) {
        const bool toAddress = orderpages::PopupOf(this, orderpages::kDelivery) != nullptr &&
                               orderpages::PopupOf(this, orderpages::kDelivery)->GetCurrentItem() == orderpages::kDeliveryToAddress;
        TView* group = FindSubView(orderpages::kAddressGroup);
        if (group == nullptr)
            return;
        group->SetViewEnabled(toAddress, true);
        // The fields are switched one by one in addition to their group, as each also has to be
        // emptied.
        for (const uint32_t id : {orderpages::kName1, orderpages::kName2, orderpages::kStreet, orderpages::kPostcode, orderpages::kCity}) {
            TView* field = FindSubView(id);
            if (field == nullptr)
                continue;
            field->SetViewEnabled(toAddress, true);
            if (!toAddress) {
                // DoPanelAction copies these fields whatever the delivery, so an address typed
                // before another delivery was chosen would otherwise go out with the order.
                SetPanelText(this, id, "");
                // A field being disabled must not keep the keyboard; the panel takes it over.
                if (field->IsTarget())
                    TakeTarget();
            }
        }
    }
}

bool TKontoVordruckbestellungAssistentPanel::CanLeave(uint32_t direction)
{
    if (!TBaseIPAssistentPanel::CanLeave(direction))
        return false;
    if (direction == kAssistentCancel)
        return true;
    TPopup* delivery = orderpages::PopupOf(this, orderpages::kDelivery);
    // The address is checked only when it is used. The second name line is not in the list and may
    // stay empty.
    if (delivery != nullptr && delivery->GetCurrentItem() == orderpages::kDeliveryToAddress) {
        for (const uint32_t id : {orderpages::kName1, orderpages::kStreet, orderpages::kPostcode, orderpages::kCity})
            if (orderpages::LeftTrimmed(PanelText(this, id)).empty()) {
                ShowPanelAlert(kAddressIncomplete);
                return false;
            }
        // An unusable postcode gets the same alert as a missing field.
        if (!PostcodeAccepted(PanelText(this, orderpages::kPostcode))) {
            ShowPanelAlert(kAddressIncomplete);
            return false;
        }
    }
    // Without the bank's kinds there is no form code to send, so the page can then be left only
    // with Cancel.
    if (fFormKinds.empty()) {
        ShowPanelAlert(kNoFormKinds);
        return false;
    }
    return true;
}

int32_t TKontoVordruckbestellungAssistentPanel::DoPanelAction(bool forward)
{
    if (!forward)
        return 0;
    assistkernel::FormOrder order;
    TPopup* delivery = orderpages::PopupOf(this, orderpages::kDelivery);
    // Item 1 gives 1; items 2 and 3 both give 2, as does a missing popup. Item 3 differs from item
    // 2 only in the address fields, which DoEvent keeps empty for the others.
    order.delivery = delivery != nullptr && delivery->GetCurrentItem() == 1 ? 1 : 2;
    const int16_t chosen = orderpages::PopupOf(this, orderpages::kFormKind) != nullptr ? orderpages::PopupOf(this, orderpages::kFormKind)->GetCurrentItem() : 0;
    // The same pairing of popup item and kind as in DidShow; without a valid choice the form code
    // keeps its initial value.
    if (chosen >= 1 && static_cast<size_t>(chosen) <= fFormKinds.size())
        order.formCode = static_cast<int16_t>(fFormKinds[static_cast<size_t>(chosen - 1)].code);
    // An empty field gives 0.
    order.quantity = static_cast<int16_t>(std::atoi(PanelText(this, orderpages::kQuantity).c_str()));
    order.useAddress = orderpages::BoxOn(this, orderpages::kUseAddress);
    order.name1 = PanelText(this, orderpages::kName1);
    order.name2 = PanelText(this, orderpages::kName2);
    order.street = PanelText(this, orderpages::kStreet);
    // Trimmed as in PostcodeAccepted, so the text sent is the one that was checked.
    order.postcode = orderpages::LeftTrimmed(PanelText(this, orderpages::kPostcode));
    order.city = PanelText(this, orderpages::kCity);
    return OnlineOrderRun(KontoOf(this), {[&](assistkernel::OrderJob job, int32_t context,
                                              const assistkernel::OrderKonto& konto) {
                                              return assistkernel::GetOrderKernel().addFormOrder(job, context, konto,
                                                                                                  order);
                                          },
                                          nullptr});
}

// ---- direct-debit objection

namespace {
// A national debit is kind 3; every other debit goes the SEPA way.
bool IsNationalDebit(TKontoeintrag* entry) { return entry->GetKind() == 3; }
} // namespace

TKontoeintrag* TLastschriftWiderspruchAssistentPanel::ObjectionEntry()
{
    // The entry is not passed as a pointer but as a token among the handler's named values, where
    // 0 means none. The cast gives nil if the token names an object of another class. No use is
    // taken, so the caller must not release the entry.
    TAssistentHandler* handler = GetHandler();
    int32_t token = 0;
    if (handler == nullptr || !handler->GetNumValue(kObjectionEntryKey, token) || token == 0)
        return nullptr;
    return dynamic_cast<TKontoeintrag*>(KernelContextToKonto(token));
}

void TLastschriftWiderspruchAssistentPanel::DidShow()
{
    TAssistentPanel::DidShow();
    TKontoeintrag* entry = ObjectionEntry();
    TEigenkonto* account = entry != nullptr ? entry->GetEigenkonto() : nullptr;
    // Without the entry or its account the page has nothing to object to, so showing it fails
    // instead of presenting empty fields.
    if (account == nullptr)
        FailOSErr(orderpages::kMissingEntry);
    bool flag = true;
    // National debits are asked about under HKLSW, all others under HKDSW. A missing permission
    // only shows the note; it does not keep the user from going on.
    if (IsNationalDebit(entry)) {
        if (!account->IsJobErlaubt("HKLSW", flag))
            orderpages::ShowItem(this, orderpages::kDenied, true);
    } else {
        if (!account->IsJobErlaubt("HKDSW", flag))
            orderpages::ShowItem(this, orderpages::kDenied, true);
        // Presets for the SEPA case only; for a national debit the boxes stay as they were.
        orderpages::SetBox(this, orderpages::kWithText37, false);
        orderpages::SetBox(this, orderpages::kWithPurpose, true);
    }
}

int32_t TLastschriftWiderspruchAssistentPanel::DoPanelAction(bool forward)
{
    if (!forward)
        return 0;
    // This page does not go through OnlineOrderRun: its reference is the entry's token and not the
    // account's, the access data comes from the assistant, and a SEPA objection is executed by a
    // different call. The test for a running operation must therefore be made here.
    if (gHBCIOperationRunning)
        FailOSErr(orderpages::kBusy);
    TKontoAssistentHandler* konto = KontoOf(this);
    TKontoeintrag* entry = ObjectionEntry();
    TEigenkonto* account = entry != nullptr ? entry->GetEigenkonto() : nullptr;
    if (konto == nullptr || account == nullptr)
        return orderpages::kMissingEntry;
    const assistkernel::OrderKernel& k = assistkernel::GetOrderKernel();
    int32_t result = assistkernel::MapError(k.reset(false));
    assistkernel::OrderJob job = nullptr;
    if (result == 0) {
        job = k.jobCreate(konto->fHBCIVersion, konto->fServerAddress);
        if (job == nullptr)
            result = orderpages::kNoJob;
    }
    if (result == 0)
        result = assistkernel::MapError(
            k.addUser(job, konto->GetBLZText(), konto->fBenutzerkennung, konto->fKundenID, konto->fVerfahren));
    // The token is not released here. The handler that OpenRueckgabeAssistent makes does this when
    // it is freed, so the page can be run again after a failure.
    const int32_t context = KontoToKernelContext(entry);
    assistkernel::Objection objection;
    // The two boxes decide what the bank gets to see: an unchecked one leaves its text empty in
    // the objection.
    if (orderpages::BoxOn(this, orderpages::kWithText37))
        entry->GetColumnText(37, 0, objection.text1);
    if (orderpages::BoxOn(this, orderpages::kWithPurpose))
        objection.purpose = entry->GetVerwendungszweck(0);
    objection.counterName = entry->GetFremdkontoName();
    objection.currency = WaehrungCodeToText(entry->GetWaehrung());
    // The amount in the entry's own currency, matching the currency text set just before.
    objection.amount = entry->GetZahlbetragEinheiten(entry->GetWaehrung(), Today());
    objection.bookingDate = entry->GetBuchungsdatum();
    const assistkernel::OrderKonto data = OrderKontoOf(account);
    const bool national = IsNationalDebit(entry);
    if (result == 0) {
        // A national objection is an ordinary order: added, queued and executed. The other side is
        // named by account number and bank code.
        if (national) {
            objection.counterKonto = entry->GetFremdKontonummer(1001);
            objection.counterBLZ = entry->GetFremdBankcode(kKontoFormatNational);
            result = assistkernel::MapError(k.addObjection(job, context, data, objection));
            if (result == 0)
                result = assistkernel::MapError(k.queue(job));
            if (result == 0)
                result = assistkernel::MapError(WhileExecuting([&] { return k.execute(k.executionMode()); }));
        } else {
            // The SEPA form names the other side by IBAN and BIC and adds the references of the
            // debit. The order ID comes from fZusatztext, cut to 99.
            objection.counterIBAN = entry->GetFremdKontonummer(2000);
            objection.counterBIC = entry->GetFremdBankcode(2);
            objection.sepaReference = entry->GetSepaReferenz();
            objection.mandateReference = entry->GetMandatsreferenz();
            objection.creditorID = entry->GetGlaeubigerID();
            objection.orderID = orderpages::Cut(entry->fZusatztext, 99);
            result = assistkernel::MapError(k.addSepaObjection(job, context, data, objection));
            // The kernel first asks the bank for its stock, then objects.
            if (result == 0)
                result = assistkernel::MapError(
                    WhileExecuting([&] { return k.deleteWithBestandAbfrage(k.executionMode()); }));
        }
    }
    // Both ways end with the same status check, so an objection the bank turned down is reported
    // as a failure even though the execution went through.
    if (result == 0)
        result = OrderStatusResult(job, context);
    k.reset(true);
    return result;
}

// ---- own account by hand

void TManuellEigenKontoAssistentPanel::DoEvent(TMAObject* source, int16_t eventNumber)
{
    TAssistentPanel::DoEvent(source, eventNumber);
    auto* view = dynamic_cast<TView*>(source);
    if (view == nullptr || view->fIdentifier != orderpages::kChooseBank || eventNumber != orderpages::kButtonEvent)
        return;
    // The dialog hands over a use of the bank, which is released once its code has been read. If
    // no bank comes back, the typed code stays.
    if (TBank* bank = ChooseBankDialog(nullptr, dynamic_cast<TWindow*>(GetWindow()))) {
        SetPanelText(this, orderpages::kBLZ, BLZToStr(bank->GetID()));
        ReleaseEntity(bank);
    }
}

bool TManuellEigenKontoAssistentPanel::CanLeave(uint32_t direction)
{
    if (!TAssistentPanel::CanLeave(direction))
        return false;
    if (direction == kAssistentCancel)
        return true;
    // Cut here exactly as in WillLeave, so the number that is checked is the one that will be
    // stored.
    const std::string number = orderpages::Cut(PanelText(this, orderpages::kKonto), 43);
    BLZ code = 0;
    // A bank code that parses to 0 counts as missing, like an empty number or name.
    if (number.empty() || PanelText(this, orderpages::kName).empty() || !ParseBLZ(PanelText(this, orderpages::kBLZ), code, true) ||
        code == 0) {
        ShowPanelAlert(kManualKontoFieldsMissing);
        return false;
    }
    // The same bank code and number may exist only once. The account found is needed just for the
    // answer and is released at once.
    if (TEigenkonto* own = FindEigenkontoByBLZKonto(code, number)) {
        ReleaseEntity(own);
        ShowPanelAlert(kEigenkontoExists);
        return false;
    }
    // The check digits can be tested only for a bank the directory knows; for any other the number
    // is accepted as typed.
    if (TBank* bank = GetBankByID(code)) {
        const bool valid = bank->CheckKontonummer(NormalizeKontonummer(number, true));
        ReleaseEntity(bank);
        // A failed check is a question, not a refusal: answer 1 keeps the number, any other answer
        // keeps the user on the page.
        if (!valid && ShowAlert(orderpages::kCheckDigitAlert, orderpages::WindowOf(this), nullptr, number, "", "", "") != 1)
            return false;
    }
    return true;
}

void TManuellEigenKontoAssistentPanel::WillLeave()
{
    TAssistentPanel::WillLeave();
    TEigenkonto* account = orderpages::EigenkontoOf(this);
    if (account == nullptr)
        return;
    // Number and bank code are read from the fields again, because CanLeave keeps nothing of what
    // it parsed.
    BLZ code = 0;
    ParseBLZ(PanelText(this, orderpages::kBLZ), code, true);
    const std::string number = orderpages::Cut(PanelText(this, orderpages::kKonto), 43);
    account->SetKontonummer(number);
    account->SetBLZ(code);
    std::string iban, bic;
    // IBAN and BIC are replaced only when they could be derived from bank code and number;
    // otherwise the account keeps what it had.
    if (CreateIBAN(BLZToStr(code), number, iban, bic) == 0) {
        account->fIBAN = orderpages::Cut(iban, 43);
        account->fBIC = orderpages::Cut(bic, 11);
    }
    account->SetBezeichnung(orderpages::Cut(PanelText(this, orderpages::kName), 54));
}

int32_t TManuellEigenKontoAssistentPanel::DoPanelAction(bool forward)
{
    TEigenkonto* account = orderpages::EigenkontoOf(this);
    // WillLeave only fills the account in memory; it is inserted here, and only on going forward.
    if (forward && account != nullptr)
        account->Insert(0);
    return 0;
}

// ---- standing orders

namespace {

TKontoeintrag* NewPendingEntry(TEigenkonto* account, int16_t kind, int16_t orderType)
{
    // Makes an entry that the caller owns and must release or pass to Hand. Kind and order type
    // are the pair that is also used to ask whether the account may use the payment type.
    TKontoeintrag* entry = NewKontoeintrag(kKontobuchEintragType, 0, kind);
    FailNil(entry);
    // The fields are set after PrepareNew, so that its preparation cannot overwrite them.
    entry->PrepareNew();
    entry->fEintragsart = kind;
    entry->fStatus = orderpages::kOnlineForm;
    entry->fAuftragsart = orderType;
    entry->fVonBank = true;
    if (account != nullptr)
        entry->SetEigenkontoEntity(account);
    return entry;
}

void FillCounterParty(TKontoeintrag* entry, const std::string& name, const std::string& konto,
                      const std::string& blz, double amount, const std::string& currency, const std::string& purpose)
{
    // Works for national and SEPA orders alike: account number and bank code in the one case, IBAN
    // and BIC in the other.
    entry->fFremdkontoName = orderpages::Cut(name, 54);
    entry->fFremdKontonummer = orderpages::Cut(konto, 43);
    entry->fFremdBankcode = orderpages::Cut(blz, 11);
    // The kernel gives whole currency units, the entry keeps hundredths: 12.5 becomes 1250. Both
    // amount fields get the same figure, and fWaehrung says which currency it is in.
    entry->fBetragEUR = amount * 100.0;
    entry->fBetragDM = amount * 100.0;
    entry->fWaehrung = currency.empty() ? kWaehrungEUR : TextToWaehrungCode(currency);
    entry->fVerwendungszweck = purpose;
}

// The entry goes into the assistant's list, which keeps its own use.
void Hand(TAssistentPanel* panel, TKontoeintrag* entry)
{
    // The caller's use ends here in any case. Without a stock handler nobody else holds the entry
    // and it is gone, so it must not be touched after this call.
    if (TKontoListAssistentHandler* list = orderpages::ListOf(panel))
        list->AddEntry(entry);
    entry->Release();
}

} // namespace

void TKontoDauerauftragBestandAssistentPanel::SetTurnus(TKontoeintrag* entry, std::string_view unit, int32_t day,
                                                        int32_t interval, DMYLong lastDate, DMYLong firstDate,
                                                        DMYLong nextDate)
{
    // The entry's date is the next execution: an order the bank keeps
    // running has no executions due before it, so taking it into the
    // database repeats none of those the bank has carried out since its
    // first execution.
    if (nextDate != 0)
        entry->fAusfuehrungsdatum = nextDate;
    // The booking date starts from the first execution if the bank names no next one; the loop
    // further down then moves it on.
    entry->fBuchungsdatum = nextDate != 0 ? nextDate : firstDate;
    entry->fLetzteAusfuehrung = lastDate;
    entry->fWiederholung = true;
    const Turnus turnus = TurnusFor(unit, day, interval);
    // The entry has no code for this rhythm, so it is kept as a single order with the rhythm in
    // its note and a mark. Nothing is counted or stepped, as both would need the turnus code.
    if (!turnus.representable) {
        entry->fWiederholung = false;
        entry->fNotiz = turnus.note;
        entry->fZusatzkennzeichen = true;
        return;
    }
    // Has to be in the entry before NaechsteAusfuehrung is called, which is given a date but no
    // interval.
    entry->fTurnusCode = turnus.code;
    // Without a next date it is worked out: from the first execution in steps of the turnus to the
    // first date not before today. Monthly on the 15th from 15 January, with today 20 March,
    // passes 15 February and 15 March and stops at 15 April.
    if (nextDate == 0) {
        const DMYLong today = Today();
        DMYLong date = firstDate;
        while (date != 0 && date < today) {
            DMYLong next = 0;
            entry->NaechsteAusfuehrung(next, date);
            // A step that does not move forward ends the loop, which would otherwise never finish.
            if (next <= date)
                break;
            date = next;
        }
        entry->fAusfuehrungsdatum = date;
        entry->fBuchungsdatum = date;
    }
    // Without a last date the order runs on. With one, the executions up to it are counted, which
    // comes last because turnus and dates must already be in the entry.
    entry->fAnzahlAusfuehrungen = static_cast<int16_t>(orderpages::kUnlimitedExecutions);
    if (lastDate != 0)
        entry->fAnzahlAusfuehrungen = entry->ZaehleAusfuehrungenBis(lastDate);
}

int32_t TKontoDauerauftragBestandAssistentPanel::TakeDauerauftrag(assistkernel::OrderJob job, int32_t context,
                                                                  int32_t n)
{
    assistkernel::StandingOrder order;
    // Orders are numbered from 1. The kernel's code goes back unmapped, because ReadOrders has to
    // recognise the end of the list in it.
    const int32_t result = assistkernel::GetOrderKernel().getDauerauftrag(job, context, n, order);
    if (result != 0)
        return result;
    TEigenkonto* own = nullptr;
    BLZ code = 0;
    // The order names its own account, which can be another one than the account of the page; only
    // if it is not found does the entry go to the page's account.
    if (ParseBLZ(order.ownBLZ, code, true))
        own = FindEigenkontoByBLZKonto(code, order.ownKonto);
    TKontoeintrag* entry = NewPendingEntry(own != nullptr ? own : orderpages::EigenkontoOf(this), 2, 6);
    // Only the account that was looked up comes with a use to give back; the page's account
    // belongs to the handler.
    if (own != nullptr)
        ReleaseEntity(own);
    FillCounterParty(entry, order.name, order.konto, order.blz, order.amount, order.currency, order.purpose);
    // The bank's ID for the order; the list page shows it in brackets after the amount.
    entry->fZusatztext = orderpages::Cut(order.orderID, 99);
    SetTurnus(entry, order.unit, order.day, order.interval, order.lastDate, order.firstDate, order.nextDate);
    Hand(this, entry);
    return 0;
}

int32_t TKontoDauerauftragBestandAssistentPanel::TakeSepaDauerauftrag(assistkernel::OrderJob job, int32_t context,
                                                                      int32_t n)
{
    assistkernel::StandingOrder order;
    const int32_t result = assistkernel::GetOrderKernel().getSepaDauerauftrag(job, context, n, order);
    if (result != 0)
        return result;
    // SEPA orders always go to the page's account; unlike the national ones they are not matched
    // to an account by number.
    TKontoeintrag* entry = NewPendingEntry(orderpages::EigenkontoOf(this), 9, 46);
    FillCounterParty(entry, order.name, order.iban, order.bic, order.amount, order.currency, order.purpose);
    entry->fZusatztext = orderpages::Cut(order.orderID, 99);
    SetTurnus(entry, order.unit, order.day, order.interval, order.lastDate, order.firstDate, order.nextDate);
    Hand(this, entry);
    return 0;
}

int32_t TKontoDauerauftragBestandAssistentPanel::TakeSepaLastschriftDauerauftrag(assistkernel::OrderJob job,
                                                                                 int32_t context, int32_t n)
{
    assistkernel::StandingOrder order;
    const int32_t result = assistkernel::GetOrderKernel().getSepaLastschriftDauerauftrag(job, context, n, order);
    if (result != 0)
        return result;
    // Scheme 2 becomes type 49 and 3 becomes 50; any other value falls back to 48. These are the
    // three types DoPanelAction asks about before it sends the query.
    const int16_t type = order.scheme == 2 ? 49 : order.scheme == 3 ? 50 : 48;
    TKontoeintrag* entry = NewPendingEntry(orderpages::EigenkontoOf(this), 11, type);
    FillCounterParty(entry, order.name, order.iban, order.bic, order.amount, order.currency, order.purpose);
    entry->fZusatztext = orderpages::Cut(order.orderID, 99);
    SetTurnus(entry, order.unit, order.day, order.interval, order.lastDate, order.firstDate, order.nextDate);
    Hand(this, entry);
    return 0;
}

namespace {
// The order's status, then its orders until the kernel has no more.
template <typename Take>
int32_t ReadOrders(assistkernel::OrderJob job, int32_t context, Take take)
{
    // If the query itself failed there are no orders to fetch, so its error is returned before the
    // first one is asked for. An order already taken stays in the handler's list when a later one
    // fails.
    const int32_t result = OrderStatusResult(job, context);
    if (result != 0)
        return result;
    // The kernel ends the list with "no more"; any other answer leaves the
    // stock incomplete.
    for (int32_t n = 1;; ++n)
        if (const int32_t taken = take(n); taken != 0)
            return taken == orderpages::kNoMoreOrders ? 0 : assistkernel::MapError(taken);
}
} // namespace

int32_t TKontoDauerauftragBestandAssistentPanel::ReadDauerauftraege(assistkernel::OrderJob job, int32_t context)
{
    // The context must be the one the query was added under; with another, the kernel would look
    // for a different query's answers.
    return ReadOrders(job, context, [&](int32_t n) { return TakeDauerauftrag(job, context, n); });
}

int32_t TKontoDauerauftragBestandAssistentPanel::ReadSepaDauerauftraege(assistkernel::OrderJob job, int32_t context)
{
    return ReadOrders(job, context, [&](int32_t n) { return TakeSepaDauerauftrag(job, context, n); });
}

int32_t TKontoDauerauftragBestandAssistentPanel::ReadSepaLastschriftDauerauftraege(assistkernel::OrderJob job,
                                                                                   int32_t context)
{
    return ReadOrders(job, context, [&](int32_t n) { return TakeSepaLastschriftDauerauftrag(job, context, n); });
}

int32_t TKontoDauerauftragBestandAssistentPanel::DoPanelAction(bool forward)
{
    if (!forward)
        return 0;
    TEigenkonto* account = orderpages::EigenkontoOf(this);
    // Only the queries the account may use are sent. The same three values steer the read step, so
    // nothing is read that was not asked for.
    const bool national = account != nullptr && account->IsZahlungsartErlaubt(2, 4, 6);
    const bool sepa = account != nullptr && account->IsZahlungsartErlaubt(9, 4, 46);
    const bool debits = account != nullptr && (account->IsZahlungsartErlaubt(11, 4, 48) ||
                                               account->IsZahlungsartErlaubt(11, 4, 49) ||
                                               account->IsZahlungsartErlaubt(11, 4, 50));
    const assistkernel::OrderKernel& k = assistkernel::GetOrderKernel();
    TKontoListAssistentHandler* list = orderpages::ListOf(this);
    // An incomplete result of an earlier run must not show up beside a complete new list.
    if (list != nullptr)
        list->fIncompleteResult = 0;
    // References are tokens of the run's registry: the account's token names
    // the national query, the token plus one the SEPA transfers; the debits
    // get the token of this page, as the account's token plus two would name
    // another object.
    const int32_t debitsContext = debits ? KontoToKernelContext(this) : 0;
    OnlineOrder order;
    // The queries share one job, and the first that cannot be added ends the run before anything
    // is executed.
    order.add = [&](assistkernel::OrderJob job, int32_t context, const assistkernel::OrderKonto& konto) {
        int32_t result = 0;
        if (national)
            result = k.addDauerauftragBestand(job, context, konto);
        if (result == 0 && sepa)
            result = k.addSepaDauerauftragBestand(job, context + 1, konto);
        if (result == 0 && debits)
            result = k.addSepaLastschriftDauerauftragBestand(job, debitsContext, konto);
        return result;
    };
    order.read = [&](assistkernel::OrderJob job, int32_t context, int32_t executed) {
        // Starts with the execution's result, so an error from there is not lost when the reads
        // succeed.
        int32_t result = executed;
        // Keeps the first error only. The reads are still all made: a failure with the national
        // orders does not stop the SEPA ones from being listed.
        const auto keep = [&](int32_t r) {
            if (result == 0)
                result = r;
        };
        if (national)
            keep(ReadDauerauftraege(job, context));
        if (sepa)
            keep(ReadSepaDauerauftraege(job, context + 1));
        if (debits)
            keep(ReadSepaLastschriftDauerauftraege(job, debitsContext));
        // What was read is listed; the list page says that it is incomplete
        // and why.
        if (result != 0 && list != nullptr && list->fEntries != nullptr && list->fEntries->GetSize() > 0) {
            // The error moves from the result into the handler: with at least one entry the run
            // counts as done and the list page shows the code. With no entry the error stays the
            // result.
            list->fIncompleteResult = result;
            result = 0;
        }
        return result;
    };
    int32_t result = 0;
    // The page's token must be released whether the run returns or raises, hence the release on
    // both ways out.
    try {
        result = OnlineOrderRun(KontoOf(this), order);
    } catch (...) {
        if (debits)
            ReleaseKernelContext(this);
        throw;
    }
    if (debits)
        ReleaseKernelContext(this);
    return result;
}

// ---- scheduled orders

namespace {

// One row of the scheduled-orders page: the job the bank must allow, its check box and the note
// beside it.
struct TerminRowSpec {
    const char* segment;
    uint32_t box;
    uint32_t note;
};
// The position matters: index + 1 is the TerminRow value, the reference of the query and the case
// in the read step's switch. Moving or inserting a row means changing those as well.
constexpr std::array<TerminRowSpec, 9> kTerminRows{{
    {"HKTUB", ui::FourCC("TEUB"), ui::FourCC("sEUB")},
    {"HKTSB", ui::FourCC("TSUB"), ui::FourCC("sSUB")},
    {"HKSLB", ui::FourCC("TSLS"), ui::FourCC("sSLS")},
    {"HKCSB", ui::FourCC("TPGE"), ui::FourCC("sPGE")},
    {"HKCMB", ui::FourCC("TPGS"), ui::FourCC("sPGS")},
    {"HKDBS", ui::FourCC("TPLE"), ui::FourCC("sPLE")},
    {"HKDMB", ui::FourCC("TPLS"), ui::FourCC("sPLS")},
    {"HKBBS", ui::FourCC("TPBE"), ui::FourCC("sPBE")},
    {"HKBMB", ui::FourCC("TPBS"), ui::FourCC("sPBS")},
}};

std::string NoteText(int16_t item) { return res::GetIndString(kTerminRowNotes, item); }

TKontoeintrag* CollectiveEntry(TEigenkonto* account, int16_t orderType, bool transfers,
                               const assistkernel::DatedCollective& order)
{
    // A collective comes as one entry with sum and number of orders; its single orders are not in
    // it. The mark and the note with the count set it apart from an ordinary entry.
    TKontoeintrag* entry = NewPendingEntry(account, 16, orderType);
    entry->fFremdkontoName = "TERMINSAMMELAUSFÜHRUNG";
    const double cents = order.sum * 100.0;
    // Transfers leave the account and are stored negative, debits come in and stay positive: a sum
    // of 250.00 gives -25000 or 25000.
    entry->fBetragEUR = transfers ? -cents : cents;
    entry->fBetragDM = entry->fBetragEUR;
    entry->fWaehrung = order.currency.empty() ? kWaehrungEUR : TextToWaehrungCode(order.currency);
    entry->fAusfuehrungsdatum = order.date;
    entry->fBuchungsdatum = order.date;
    entry->fNotiz = "TERMINSAMMELAUSFÜHRUNG: " + std::to_string(order.count);
    entry->fZusatzkennzeichen = true;
    entry->fZusatztext = orderpages::Cut(order.orderID, 99);
    return entry;
}

} // namespace

void TKontoTerminauftragBestandAssistentPanel::DidShow()
{
    TBaseIPAssistentPanel::DidShow();
    TEigenkonto* account = orderpages::EigenkontoOf(this);
    for (const TerminRowSpec& row : kTerminRows) {
        // Set afresh for each row, because IsJobErlaubt can change it and its value chooses the
        // note: item 2 if it is still true, item 1 if not.
        bool flag = true;
        const bool allowed = account != nullptr && account->IsJobErlaubt(row.segment, flag);
        // Allowed queries start checked, the others unchecked with a note giving the reason.
        orderpages::SetBox(this, row.box, allowed);
        SetPanelText(this, row.note, allowed ? std::string() : NoteText(flag ? 2 : 1));
    }
}

int32_t TKontoTerminauftragBestandAssistentPanel::TakeTerminUeberweisung(assistkernel::OrderJob job, int32_t context,
                                                                         int32_t n)
{
    assistkernel::DatedOrder order;
    const int32_t result = assistkernel::GetOrderKernel().getTermin(job, context, assistkernel::TerminRow::Ueberweisung,
                                                                    n, order);
    if (result != 0)
        return result;
    TKontoeintrag* entry = NewPendingEntry(orderpages::EigenkontoOf(this), 2, 4);
    FillCounterParty(entry, order.name, order.konto, order.blz, order.amount, order.currency, order.purpose);
    // The bank gives a single date, which serves as entry, execution, booking and last execution
    // date alike.
    entry->fErfassungsdatum = order.date;
    entry->fAusfuehrungsdatum = order.date;
    entry->fBuchungsdatum = order.date;
    entry->fLetzteAusfuehrung = order.date;
    entry->fZusatztext = orderpages::Cut(order.orderID, 99);
    Hand(this, entry);
    return 0;
}

int32_t TKontoTerminauftragBestandAssistentPanel::TakeSepaTerminauftrag(assistkernel::OrderJob job, int32_t context,
                                                                        int32_t n, int16_t kind, int16_t code)
{
    using assistkernel::TerminRow;
    // Kind and code choose the kernel's row; codes 38 and 42 of kind 11 share one. Any other pair
    // is refused before the kernel is asked.
    TerminRow row;
    if (kind == 9 && code == 38)
        row = TerminRow::SepaUeberweisung;
    else if (kind == 11 && (code == 38 || code == 42))
        row = TerminRow::SepaLastschrift;
    else if (kind == 11 && code == 40)
        row = TerminRow::SepaFirmenLastschrift;
    else
        return orderpages::kBusy;
    assistkernel::DatedOrder order;
    const int32_t result = assistkernel::GetOrderKernel().getTermin(job, context, row, n, order);
    if (result != 0)
        return result;
    // For debits the stored type follows the scheme of the order and not the code it was asked for
    // with: scheme 2 gives 40, 3 gives 42, anything else 38. Transfers keep 38.
    int16_t type = 38;
    if (kind == 11)
        type = order.scheme == 2 ? 40 : order.scheme == 3 ? 42 : 38;
    TKontoeintrag* entry = NewPendingEntry(orderpages::EigenkontoOf(this), kind, type);
    FillCounterParty(entry, order.name, order.iban, order.bic, order.amount, order.currency, order.purpose);
    entry->fAusfuehrungsdatum = order.date;
    entry->fBuchungsdatum = order.date;
    entry->fZusatztext = orderpages::Cut(order.orderID, 99);
    Hand(this, entry);
    return 0;
}

int32_t TKontoTerminauftragBestandAssistentPanel::TakeTerminSammler(assistkernel::OrderJob job, int32_t context,
                                                                    int32_t n, bool transfers)
{
    assistkernel::DatedCollective order;
    const int32_t result = assistkernel::GetOrderKernel().getTerminSammler(
        job, context,
        transfers ? assistkernel::TerminRow::SammlerUeberweisung : assistkernel::TerminRow::SammlerLastschrift, n,
        order);
    if (result != 0)
        return result;
    // Both national collectives are stored with order type 5; only the sign of the amount tells
    // transfers from debits.
    Hand(this, CollectiveEntry(orderpages::EigenkontoOf(this), 5, transfers, order));
    return 0;
}

int32_t TKontoTerminauftragBestandAssistentPanel::TakeSepaTerminSammler(assistkernel::OrderJob job, int32_t context,
                                                                        int32_t n, int16_t kind, int16_t code)
{
    using assistkernel::TerminRow;
    // As with the single orders, but there is no scheme to go by here, so the code passed in also
    // becomes the order type of the entry.
    TerminRow row;
    if (kind == 9 && code == 39)
        row = TerminRow::SepaSammelUeberweisung;
    else if (kind == 11 && (code == 39 || code == 43))
        row = TerminRow::SepaSammelLastschrift;
    else if (kind == 11 && code == 41)
        row = TerminRow::SepaSammelFirmenLastschrift;
    else
        return orderpages::kBusy;
    assistkernel::DatedCollective order;
    const int32_t result = assistkernel::GetOrderKernel().getTerminSammler(job, context, row, n, order);
    if (result != 0)
        return result;
    Hand(this, CollectiveEntry(orderpages::EigenkontoOf(this), code, kind == 9, order));
    return 0;
}

int32_t TKontoTerminauftragBestandAssistentPanel::DoPanelAction(bool forward)
{
    if (!forward)
        return 0;
    // The boxes are read once before the run, so the add and the read step work on the same
    // selection.
    std::array<bool, 9> checked{};
    for (size_t i = 0; i < kTerminRows.size(); ++i)
        checked[i] = orderpages::BoxOn(this, kTerminRows[i].box);
    const assistkernel::OrderKernel& k = assistkernel::GetOrderKernel();
    TKontoListAssistentHandler* list = orderpages::ListOf(this);
    OnlineOrder order;
    // The account's token is not used; each query is added under its row number, 1 to 9, and read
    // under the same number.
    order.add = [&](assistkernel::OrderJob job, int32_t, const assistkernel::OrderKonto& konto) {
        for (size_t i = 0; i < checked.size(); ++i)
            if (checked[i])
                if (const int32_t result =
                        k.addTerminBestand(job, static_cast<int32_t>(i + 1),
                                           static_cast<assistkernel::TerminRow>(i + 1), konto);
                    result != 0)
                    return result;
        return int32_t{0};
    };
    order.read = [&](assistkernel::OrderJob job, int32_t, int32_t executed) {
        int32_t result = executed;
        // Reading stops at the first failure, also when the execution itself failed. This differs
        // from the standing orders, where the remaining queries are still read.
        for (size_t i = 0; i < checked.size() && result == 0; ++i) {
            if (!checked[i])
                continue;
            const int32_t row = static_cast<int32_t>(i + 1);
            result = ReadOrders(job, row, [&](int32_t n) {
                // Each row is read with the function and codes of its kind: row 4, for example, as
                // single SEPA transfers (9, 38), row 5 as collective ones (9, 39).
                switch (row) {
                case 1: return TakeTerminUeberweisung(job, row, n);
                case 2: return TakeTerminSammler(job, row, n, true);
                case 3: return TakeTerminSammler(job, row, n, false);
                case 4: return TakeSepaTerminauftrag(job, row, n, 9, 38);
                case 5: return TakeSepaTerminSammler(job, row, n, 9, 39);
                case 6: return TakeSepaTerminauftrag(job, row, n, 11, 38);
                case 7: return TakeSepaTerminSammler(job, row, n, 11, 39);
                case 8: return TakeSepaTerminauftrag(job, row, n, 11, 40);
                default: return TakeSepaTerminSammler(job, row, n, 11, 41);
                }
            });
        }
        // A partial list is not shown: after a failure the entries already taken are dropped, and
        // the error goes back as the result.
        if (result != 0 && list != nullptr)
            list->ClearEntries();
        return result;
    };
    return OnlineOrderRun(KontoOf(this), order);
}

// ---- the list page

void TBestandEintragItem::InitBestandEintragItem(TKontoeintrag* entry)
{
    // The row holds its own use of the entry until Free, so the entry lives on after the list it
    // came from has been emptied.
    InitItem(false, 0);
    fEntry = entry;
    if (fEntry != nullptr)
        fEntry->Retain();
}

std::string TBestandEintragItem::GetCellText(int16_t column)
{
    TItem::GetCellText(column);
    if (fEntry == nullptr)
        return {};
    // The row is one text whatever the column: date, name, amount and, if there is one, the bank's
    // order ID in brackets.
    std::string text = DateToString(fEntry->fAusfuehrungsdatum) + "  " + fEntry->fFremdkontoName + "  " +
                       orderpages::AmountText(fEntry->fBetragEUR, fEntry->fWaehrung);
    if (!fEntry->fZusatztext.empty())
        text += "  (" + fEntry->fZusatztext + ")";
    return text;
}

void TBestandEintragItem::Free()
{
    if (fEntry != nullptr) {
        fEntry->Release();
        fEntry = nullptr;
    }
    TItem::Free();
}

TItemList* TKontoBestandListAssistentPanel::NewItemList()
{
    auto* list = new (std::nothrow) TItemList();
    FailNil(list);
    list->InitItemList(false);
    TKontoListAssistentHandler* konto = orderpages::ListOf(this);
    // The entries move out of the handler into the rows. A second call finds nothing more in the
    // handler and gives an empty list.
    TList* entries = konto != nullptr ? konto->TakeEntries() : nullptr;
    if (entries == nullptr)
        return list;
    while (entries->GetSize() > 0) {
        auto* entry = static_cast<TKontoeintrag*>(entries->At(1));
        entries->Delete(entry);
        auto* item = new (std::nothrow) TBestandEintragItem();
        // If there is no memory for a row, its entry is left out and the loop goes on; the Release
        // below returns the list's use in both cases, after the row has taken its own.
        if (item != nullptr) {
            item->InitBestandEintragItem(entry);
            list->InsertItem(item);
        }
        entry->Release();
    }
    entries->Free();
    return list;
}

void TKontoBestandListAssistentPanel::DidShow()
{
    TItemListKontoAssistentPanel::DidShow();
    TKontoListAssistentHandler* konto = orderpages::ListOf(this);
    const int32_t incomplete = konto != nullptr ? konto->fIncompleteResult : 0;
    TView* note = FindSubView(orderpages::kIncompleteNote);
    if (note == nullptr)
        return;
    // The note is put together from the fixed text, the error's own message if there is one, and
    // the code in brackets, for example "(-50)".
    if (incomplete != 0) {
        std::string message;
        GetErrorText(incomplete, 128, message, false);
        std::string text = res::GetIndString(kIncompleteNotes, 1);
        if (!message.empty())
            text += " " + message;
        SetPanelText(this, orderpages::kIncompleteNote, text + " (" + std::to_string(incomplete) + ")");
    }
    // Also hides the note when the list is complete, in case it was visible before.
    note->Show(incomplete != 0, true);
}

void TKontoBestandListAssistentPanel::DoEvent(TMAObject* source, int16_t eventNumber)
{
    TItemListKontoAssistentPanel::DoEvent(source, eventNumber);
    auto* view = dynamic_cast<TView*>(source);
    if (view != nullptr && view->fIdentifier == orderpages::kImport && eventNumber == orderpages::kButtonEvent)
        ImportSelected();
}

void TKontoBestandListAssistentPanel::ImportSelected()
{
    auto* view = dynamic_cast<TItemListView*>(FindSubView(orderpages::kList));
    // Nothing happens unless a row is selected that still holds an entry.
    auto* item = view != nullptr ? dynamic_cast<TBestandEintragItem*>(view->SingleSelectedItem()) : nullptr;
    if (item == nullptr || item->fEntry == nullptr)
        return;
    // Saved first: if this raises, the row is still in the list and can be imported again.
    item->fEntry->Save(nullptr, 0);
    view->fItemList->Delete(item);
    // The same list is set again so that the view takes notice of the missing row. The item is
    // freed after that, when the view no longer shows it.
    view->SetItemList(view->fItemList, true);
    item->Free();
}

void InstallAuftragsbestandAssistent()
{
    SetAuftragsbestandAbfrage([](TEigenkonto* account, bool standing) {
        // Tested before the account is retained, so a kernel that is not open raises without
        // leaving a use behind.
        if (!gHBCIReady)
            FailOSErr(orderpages::kKernelNichtOffen);
        // The command keeps its own use of the account; the assistant gets one.
        account->Retain();
        OpenKontoListAssistent(standing ? assistpanel::kDauerauftragBestand : assistpanel::kTerminauftragBestand,
                               account);
    });
}

namespace {

// The assistant of a direct-debit return keeps the entry it objects to
// alive and reachable by its token until it closes.
class TRueckgabeAssistentHandler : public TKontoAssistentHandler {
public:
    void Free() override
    {
        // The token is released while the entry still exists, then the entry itself. The field is
        // nil if opening failed before the entry was handed over, and there is then nothing to
        // undo.
        if (fEntry != nullptr) {
            ReleaseKernelContext(fEntry);
            fEntry->Release();
            fEntry = nullptr;
        }
        TKontoAssistentHandler::Free();
    }

    // Holds its own use once set; nil until OpenRueckgabeAssistent has retained the entry.
    TKontoeintrag* fEntry = nullptr;
};

} // namespace

void OpenRueckgabeAssistent(const KontoAssistentStart& start)
{
    // With an account assistant already open the call does nothing and reports nothing.
    if (start.entry == nullptr || IsAccountAssistantOpen())
        return;
    TEigenkonto* account = start.entry->GetEigenkonto();
    if (account == nullptr)
        FailOSErr(orderpages::kMissingEntry);
    auto* konto = new (std::nothrow) TRueckgabeAssistentHandler();
    FailNil(konto);
    // Whatever fails from here on, the handler is freed in the catch block and gives back the uses
    // it has taken by then.
    try {
        // The window and failure page are the account assistant's; the
        // page the editor names ('ABBG') is the objection page, which
        // finds the entry under that name.
        const bool objection = start.panel == ui::FourCC("ABBG");
        // The three resources are the window, the first page and the failure page; only the first
        // page is replaced for an objection.
        konto->InitKontoAssistentHandler(start.resources[0],
                                         objection ? assistpanel::kLastschriftWiderspruch : start.resources[1],
                                         start.resources[2]);
        // SetEigenkonto takes over a use, and the account belongs to the entry, so one is added
        // for the handler.
        account->Retain();
        konto->SetEigenkonto(account);
        // Bank code, server, user, customer and version are those given with the start; only the
        // procedure is taken from the account.
        konto->fBLZ = start.zugangBLZ;
        konto->fVerfahren = account->GetVerfahren();
        konto->fServerAddress = start.zugangTexte[0];
        konto->fBenutzerkennung = start.zugangTexte[1];
        konto->fKundenID = start.zugangTexte[2];
        konto->fHBCIVersion = start.nummer;
        // Retained before the field is set, so the Release in Free always has its counterpart.
        start.entry->Retain();
        konto->fEntry = start.entry;
        // ObjectionEntry looks the entry up under this key, and the objection page raises when it
        // finds none, so the token must be in place before Open.
        konto->SetNumValue(kObjectionEntryKey, KontoToKernelContext(start.entry));
        konto->Open();
    } catch (...) {
        konto->Free();
        throw;
    }
}

void InstallLastschriftRueckgabeAssistent() { SetRueckgabeAssistentStarter(&OpenRueckgabeAssistent); }

void InitUZentavoAssistentOther()
{
    // Only the pages and the text view are registered by name. The handlers and
    // TBestandEintragItem are made with new in the code above and need no entry here.
    RegisterClassName(TKontoFreitextMeldungAssistentPanel::ClassRef());
    RegisterClassName(TMinSuperViewSizedTEView::ClassRef());
    RegisterClassName(TKontoVordruckbestellungAssistentPanel::ClassRef());
    RegisterClassName(TLastschriftWiderspruchAssistentPanel::ClassRef());
    RegisterClassName(TManuellEigenKontoAssistentPanel::ClassRef());
    RegisterClassName(TKontoDauerauftragBestandAssistentPanel::ClassRef());
    RegisterClassName(TKontoTerminauftragBestandAssistentPanel::ClassRef());
    RegisterClassName(TKontoBestandListAssistentPanel::ClassRef());
}
