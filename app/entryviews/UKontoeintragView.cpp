/*
 * Runs the editor window of an account entry: it fills the controls, reacts to what the user
 * changes and starts the commands that store, print or execute the entry. TKontoeintragView gives
 * entries item-by-item access to the controls and handles moving from one entry to the next, while
 * TKontoeintragItemView adds accounts, banks, order form, discount, recurrence and execution
 * dates. Control events arrive in DoEvent, which hands them to helpers that read the controls,
 * compute through the free functions near the top and write the dependent controls back. The
 * editor holds counted uses of two accounts and two banks, so each setter must keep the use counts
 * balanced. Alerts are queued, and dialogs and alerts go through a replaceable set of services.
 */
#include "UKontoeintragView.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>
#include <vector>

#include "UBank.h"
#include "UBetragFelder.h"
#include "UButtons.h"
#include "UDialog.h"
#include "UStaticText.h"
#include "UEditText.h"
#include "UEigenkonto.h"
#include "UFailure.h"
#include "UFormatNumber.h"
#include "UFremdkonto.h"
#include "UFremdkontoViews.h"
#include "UKontoeintrag.h"
#include "UKontoeintragArten.h"
#include "UCTreeDatabase.h"
#include "UKontoeintragKarteiView.h"
#include "UKontobuch.h"
#include "UKategorie.h"
#include "UKontoeintragKategorie.h"
#include "UMenus.h"
#include "UToolboxUtilities.h"
#include "UBankViews.h"
#include "UGridView.h"
#include "UKontoeintragServices.h"
#include "UKontoMessenger.h"
#include "UTurnus.h"
#include "UKontonummer.h"
#include "ULaendercodeButton.h"
#include "UNumbers.h"
#include "UMapPopup.h"
#include "UPopup.h"
#include "UPurposeCodePopup.h"
#include "UViewResources.h"
#include "USystemGlue.h"
#include "UWaehrungCode.h"
#include "UWindow.h"
#include "UZentavoViews.h"
#include "UZweckEditText.h"
#include "UApplication.h"
#include "UFuDialog.h"
#include "USepaStichworte.h"
#include "UTEView.h"
#include "resources/ResourceManager.h"

MA_DEFINE_CLASS(TKontoeintragView, TPendingAlertEntityView)
MA_DEFINE_CLASS(TKontoeintragItemView, TKontoeintragView)

namespace {

// Turns a literal such as "DMBT" into the numeric identifier views are searched by. The parameter
// is an array of five characters, four plus the terminator, so a literal of any other length does
// not compile.
constexpr uint32_t EdId(const char (&code)[5]) { return TKontoeintragItemView::FourCharID(code); }

// As a maximum lead time this value lifts the upper limit, see WithinBounds.
constexpr int32_t kNoLeadBound = INT32_MAX;
// An execution count of this value means no limit: SetRecurrence then selects RULM instead of
// showing the number.
constexpr int16_t kUnlimitedExecutions = 32767;
// The events the editor sends its controls: a radio button chosen, a
// check box switched, a popup's item chosen.
constexpr int16_t kEditorRadioEvent = 12;
constexpr int16_t kEditorCheckBoxEvent = 4;
constexpr int16_t kEditorPopupEvent = 11;

// The editor's dialogs: reference with the debtor's address (SEPA
// debits), reference alone, the counter-party's address, the transfer
// type of a foreign order.
constexpr int16_t kDebitReferenceDialog = 2314;
constexpr int16_t kReferenceDialog = 2315;
constexpr int16_t kAddressDialog = 2316;
constexpr int16_t kTransferTypeDialog = 2317;
// Item 1: the account does not offer the transaction; item 2: the bank's
// parameter data do not list it for the account, so it is tried.
constexpr int16_t kTransferTypeNotes = 3303;
// The transfer-type buttons in the order they are offered.
constexpr uint32_t kTransferTypeButtons[] = {EdId("HAEU"), EdId("HAOM"), EdId("HASP"),
                                             EdId("HAUS"), EdId("HASE"), EdId("HASS")};
// Four spaces, the answer of a radio cluster that ChooseForeignTransferType takes as no button
// selected.
constexpr uint32_t kNoItem = 0x20202020; // '    '
// The counter-party's address is cut to this length before its parts are taken out or replaced.
constexpr std::size_t kAddressLength = 131;

// Shows an alert of the editor through its services (defined with the
// commands below).
int16_t EditorAlert(int16_t alertID, TView* view);

// The starter lives in a function-local static, so it is constructed on first use and does not
// depend on the order in which static objects of other modules are set up. It is empty until
// SetRueckgabeAssistentStarter fills it, so StartDebitReturn tests it before the call.
RueckgabeAssistentStarter& AssistentStarter() {
    static RueckgabeAssistentStarter starter;
    return starter;
}

// A popup's value: the mapped value of a mapping popup, the code of the
// purpose-code popup, else the chosen item.
int32_t PopupValue(TView* view) {
    // The special popups are tested before the plain one. A view that is also a TPopup would
    // otherwise deliver its item position instead of its mapped value or code.
    if (auto* mapped = dynamic_cast<TMapPopup*>(view))
        return mapped->GetCurrentValue();
    if (auto* codes = dynamic_cast<TPurposeCodePopup*>(view))
        return codes->GetSelectedCode();
    if (auto* popup = dynamic_cast<TPopup*>(view))
        return popup->GetCurrentItem();
    return 0;
}

// Counterpart of PopupValue with the same order of tests, so a value read from a popup can be
// written back to it. Mapped and plain popups take 16 bits, while the purpose code keeps all 32. A
// view that is none of the three is left alone.
void SetPopupValue(TView* view, int32_t value, bool redraw) {
    if (auto* mapped = dynamic_cast<TMapPopup*>(view))
        mapped->SetCurrentValue(static_cast<int16_t>(value), redraw);
    else if (auto* codes = dynamic_cast<TPurposeCodePopup*>(view))
        codes->SelectCode(value, redraw);
    else if (auto* popup = dynamic_cast<TPopup*>(view))
        popup->SetCurrentItem(static_cast<int16_t>(value), redraw);
}

// Shown within its window: the editor is filled before its window opens,
// when no view counts as shown on the screen yet.
bool ShownInWindow(TView* view) {
    // The walk up the superviews ends at the window without looking at the window's own shown
    // flag, which is what makes the answer usable before opening. A null view skips the loop and
    // gives false.
    for (TView* v = view; v && !dynamic_cast<TWindow*>(v); v = v->fSuperView)
        if (!v->fShown)
            return false;
    return view != nullptr;
}

// Works on its own copy, so the caller's string stays whole. Shorter texts come back unchanged and
// are not padded.
std::string Cut(std::string text, std::size_t length) {
    if (text.size() > length)
        text.resize(length);
    return text;
}

} // namespace

// ---- the arithmetic

int16_t EncodeOrderForm(int16_t state, int16_t orderType) {
    // Packs both numbers into one popup value, the state above the order type: state 4 and type 34
    // give 4 * 256 + 34 = 1058, which DecodeOrderForm splits into 4 and 34 again. This holds as
    // long as the order type stays within 0 to 255.
    return static_cast<int16_t>(state * 256 + orderType);
}

void DecodeOrderForm(int16_t value, int16_t& state, int16_t& orderType) {
    // Division toward zero, as the popup's values were made.
    state = static_cast<int16_t>(value / 256);
    // The remainder takes the sign of the value: -257 decodes to state -1 and order type -1.
    orderType = static_cast<int16_t>(value % 256);
}

// With net set, the amount is already reduced, so the base of the percentage is amount plus
// discount: 9800 and 200 give 100 - 980000 / 10000 = 2. Without it the amount itself is the base:
// 200 of 10000 is also 2. A base of zero gives 0 instead of a division by zero.
double DiscountPercentage(double amount, double discount, bool net) {
    if (net)
        return discount + amount != 0 ? 100 - amount * 100 / (amount + discount) : 0;
    return amount != 0 ? discount / amount * 100 : 0;
}

// Reverse of DiscountPercentage, with the percentage in hundredths, so 2 percent is passed as 200.
// From a gross 10000 this gives 10000 * 200 / 10000 = 200. From a net 9800 it gives 9800 * 200 /
// 9800 = 200, the same discount.
double DiscountAmount(double amount, double hundredths, bool net) {
    if (!net)
        return RoundDouble(amount * hundredths / 10000);
    // At 100 percent the divisor below would be zero, so this case has to be taken out first.
    if (hundredths == 10000)
        return amount;
    // amount * 100 / (100 - p) - amount, written with one division so that
    // an exact half stays exact and rounds away from zero.
    return RoundDouble(amount * hundredths / (10000 - hundredths));
}

// Combines an interval's base code with a day of the month: base 50 and day 3 give 52, base 131
// and day 15 give 145. Day 31 stands for the last day and has a code of its own per base, such as
// 81 for base 50. Bases not listed, among them the last-day codes themselves, come back unchanged
// whatever the day.
int16_t EncodeIntervalForBase(int32_t base, int16_t day) {
    // Day 0 means no particular day, so the base code stands by itself.
    if (day == 0)
        return static_cast<int16_t>(base);
    const bool last = day == 31;
    switch (base) {
    case 1: return last ? 32 : day;
    case 50: return static_cast<int16_t>(last ? 81 : day + 49);
    case 100: return static_cast<int16_t>(last ? 90 : day + 99);
    case 131: return static_cast<int16_t>(last ? 91 : day + 130);
    case 162: return static_cast<int16_t>(last ? 92 : day + 161);
    default: return static_cast<int16_t>(base);
    }
}

// Strips the day from an interval code, so that the interval popup can show the matching item: 145
// lies within 131 to 161 and gives 131. Each range holds 31 consecutive codes. The last-day codes
// lie outside the ranges and are returned as they are, because the popup's value can be one of
// them.
int16_t IntervalBase(int16_t code) {
    switch (code) {
    case 32:
    case 81:
    case 90:
    case 91:
    case 92: return code;
    default: break;
    }
    if (code >= 1 && code <= 31)
        return 1;
    if (code >= 50 && code <= 80)
        return 50;
    if (code >= 100 && code <= 130)
        return 100;
    if (code >= 131 && code <= 161)
        return 131;
    if (code >= 162 && code <= 192)
        return 162;
    return code;
}

// Both the dialog and the automatic choice get their order type here. An identifier that is not in
// the table gives 34, the same type as HASE.
int16_t TransferTypeOfButton(uint32_t identifier) {
    static constexpr std::pair<uint32_t, int16_t> kTypes[] = {{EdId("HAEU"), 30}, {EdId("HAOM"), 31},
                                                              {EdId("HASP"), 32}, {EdId("HAUS"), 33},
                                                              {EdId("HASE"), 34}, {EdId("HASS"), 35}};
    for (const auto& [button, type] : kTypes)
        if (button == identifier)
            return type;
    return 34;
}

// Pairs each national kind with its SEPA kind in both directions, so applying it twice leads back
// to the start. 0 means the kind has no other form, and ToggleSepaNational then does nothing.
int16_t OtherFormKind(int16_t kind) {
    switch (kind) {
    case kArtUeberweisung: return kArtSepaUeberweisung;
    case kArtLastschrift: return kArtSepaLastschrift;
    case kArtSepaUeberweisung: return kArtUeberweisung;
    case kArtSepaLastschrift: return kArtLastschrift;
    default: return 0;
    }
}

// Rewrites the two texts into the form the editor is about to show. Both are replaced together or
// neither is, so a bank code never ends up beside an account number of the other form. An account
// already in the wanted form leaves them as they came.
void CounterpartyInForm(TFremdkonto& account, bool sepa, std::string& bankText, std::string& numberText) {
    if (numberText.empty())
        return;
    if (sepa && account.GetKontoformat() == kKontoFormatNational) {
        // The result code is looked at after the IBAN was asked for, because it reports on that
        // derivation. A nonzero code or an empty IBAN leaves the national texts in place.
        const std::string iban = account.GetKontonummer(kKontoFormatIBAN);
        if (account.fIBANErgebnis != 0 || iban.empty())
            return;
        bankText = account.GetBankKennung(kKontoFormatIBAN);
        numberText = iban;
    } else if (!sepa && account.GetKontoformat() == kKontoFormatIBAN) {
        const std::string code = account.GetBankKennung(kKontoFormatNational);
        const std::string number = account.GetKontonummer(kKontoTargetUnpadded);
        // An IBAN that yields just one of the two national parts is not converted.
        if (code.empty() || number.empty())
            return;
        bankText = code;
        numberText = number;
    }
}

// A field higher than 20 has room for two lines, so a carriage return separates name and city. At
// 20 or less both stand on one line, as in "Name, City". Without a city no separator is left
// behind.
std::string BankNameAndCity(const std::string& name, const std::string& city, int32_t height) {
    if (city.empty())
        return name;
    return name + (height > 20 ? "\r" : ", ") + city;
}

namespace {

// Days from start to end: bank business days for a debit, else calendar
// days.
int32_t LeadDistance(bool debit, DMYLong start, DMYLong end) {
    // The called function takes the end date before the start date, the reverse of the parameters
    // here.
    return TageZwischenFuerArt(debit ? kArtSepaLastschrift : kArtSepaUeberweisung, end, start);
}

// Both limits are inclusive: with bounds 2 and 14, distances of 2 and 14 are still accepted.
bool WithinBounds(int32_t distance, int32_t minimum, int32_t maximum) {
    return distance >= minimum && (maximum == kNoLeadBound || distance <= maximum);
}

} // namespace

// Works out which first date and execution date should stand, without touching a control. The date
// the user just left leads and the other follows by the minimum lead time, but a date already
// entered is kept where its distance fits the bounds. The caller gets both dates and either a flag
// to write them or a flag to ask first; with neither, the fields are already right. Comparing
// dates with < relies on later dates having larger values.
ExecutionDatePlan PlanExecutionDates(DMYLong d1, DMYLong d2, DMYLong today, int32_t minimum, int32_t maximum,
                                     bool debit, bool repeating, bool firstLeft, bool ask) {
    // "None" for the minimum counts as no lead time.
    if (minimum == INT32_MIN + 1)
        minimum = 0;
    ExecutionDatePlan plan;
    DMYLong p1 = 0;
    DMYLong p2 = 0;
    // The first date also leads when there is no execution date, since there is nothing to reckon
    // back from.
    if (firstLeft || d2 == 0) {
        // A missing or past first date is raised to today. With today the 10th and an entry of the
        // 5th, the reckoning starts at the 10th.
        p1 = d1 == 0 || d1 < today ? today : d1;
        p2 = DatumNachTagen(minimum, debit, p1);
        // The entered execution date replaces the computed one if its distance fits. For a single
        // order it is also moved to a bank working day, while for a repeating one it stays as
        // entered.
        if (d2 != 0 && WithinBounds(LeadDistance(debit, p1, d2), minimum, maximum))
            p2 = repeating ? d2 : NaechsterBankarbeitstag(d2);
    } else {
        p2 = d2;
        // The execution date leads here, so the first date is reckoned back from it by the minimum
        // lead time.
        p1 = DatumVorTagen(minimum, debit, p2);
        // An execution date that is too close would need a first date in the past. The first date
        // is then set to today and the execution date is moved out instead.
        if (p1 == 0 || p1 < today) {
            p1 = today;
            p2 = DatumNachTagen(minimum, debit, p1);
        } else if (d1 != 0 && WithinBounds(LeadDistance(debit, d1, p2), minimum, maximum)) {
            // The user's own first date is kept when its distance to the execution date is
            // allowed, even if it leaves more than the minimum.
            p1 = d1;
        }
    }
    plan.first = p1;
    plan.execution = p2;
    // Both dates already stand in the fields, so the caller has nothing to write and nothing to
    // ask. This also ends the chain when the check runs again on corrected dates.
    if (p1 == d1 && p2 == d2)
        return plan;
    // A question is due when a date the user filled in would be replaced. Filling an empty field
    // needs none: with d1 at 0 and d2 unchanged, the plan goes on to the plain change below.
    if (ask && ((p1 != d1 && d1 != 0) || (p2 != d2 && d2 != 0))) {
        DMYLong latest = DatumVorTagenEinschliesslich(maximum, debit, p2);
        if (latest == 0 || latest < today)
            latest = today;
        // The plan returns without the change flag, so the caller leaves the fields alone until
        // the user has answered.
        plan.ask = true;
        plan.latestFirst = latest;
        return plan;
    }
    plan.change = true;
    return plan;
}

// Returns the number of the message for the first fact that is missing, or 0 when a return can be
// started. The order of the tests decides which message the user sees when several facts are
// missing, and StartDebitReturn uses the number as an index into its string list.
int16_t FirstFailingDebitReturnCheck(const DebitReturnFacts& facts) {
    if (!facts.accountOffersReturn)
        return 38;
    if (!facts.hasOwnAccountNumber)
        return 5;
    if (!facts.hasOwnBankCode)
        return 3;
    if (!facts.hasCounterpartyAccount)
        return 6;
    if (!facts.hasCounterpartyBankCode)
        return 4;
    if (!facts.hasCounterpartyName)
        return 10;
    // The amount is in whole currency units here, as StartDebitReturn divides the cents by 100.
    // Anything below one cent fails, which includes zero and negative amounts.
    if (facts.amountToday < 0.01)
        return 11;
    if (!facts.hasBookingDate)
        return 22;
    return 0;
}

// Converts the text key to what the new kind uses: an ISO purpose code for the SEPA kinds, a text
// key class for the others. A key already in the wanted form passes unchanged. The purpose text
// matters just for the way from class to ISO code.
int32_t TextKeyForForm(int16_t newKind, int32_t textKey, int16_t orderType, const std::string& purpose) {
    if (newKind == kArtSepaUeberweisung || newKind == kArtSepaLastschrift)
        return IsISOPurposeCode(textKey) ? textKey
                                         : TextschluesselKlasseToISOCode(static_cast<int16_t>(textKey), purpose);
    if (IsISOPurposeCode(textKey))
        textKey = ISOCodeToTextschluesselKlasse(textKey);
    // A national debit cannot go without a key, so 0 is replaced by 14 or 15 depending on the
    // order type.
    if (newKind == kArtLastschrift && textKey == 0)
        textKey = IsSepaLastschriftArt(orderType) ? 14 : 15;
    return textKey;
}

void SetRueckgabeAssistentStarter(RueckgabeAssistentStarter starter) { AssistentStarter() = std::move(starter); }

// Translates the item number of the tab popup into the panel's identifier. Numbers outside 1 to 4
// give 0.
uint32_t TabPanelID(int16_t index) {
    switch (index) {
    case 1: return EdId("vDTM");
    case 2: return EdId("vMEM");
    case 3: return EdId("vKAT");
    case 4: return EdId("vINF");
    default: return 0;
    }
}

namespace {

// A disabled target hands the target on first; controls are dimmed.
void SetViewTreeDisabled(TView* view, bool disable) {
    // Calls itself for every subview, so a null entry ends that branch.
    if (!view)
        return;
    if (disable) {
        // The keyboard target has to be given up before the view is disabled, or typing would
        // still go to a field that no longer accepts input.
        if (TView* window = view->GetWindow())
            if (auto* w = dynamic_cast<TWindow*>(window); w && w->fTargetView == view)
                view->ResignTarget();
    }
    view->SetViewEnabled(!disable, false);
    if (auto* control = dynamic_cast<TControl*>(view))
        control->SetDimmed(disable, false);
    // The list of subviews counts from 1, hence the bounds of the loop.
    const int32_t count = view->CountSubViews();
    for (int32_t i = 1; i <= count; ++i)
        SetViewTreeDisabled(static_cast<TView*>(view->fSubViews->At(i)), disable);
}

} // namespace

// Switches a field with everything inside it. The tree is changed without drawing and then
// invalidated once as a whole. The container may be the editor or a dialog window, and a field the
// layout lacks is passed over.
void DisableEditorField(TView* container, uint32_t identifier, bool disable, bool redraw) {
    TView* view = container ? container->FindSubView(identifier) : nullptr;
    if (!view)
        return;
    SetViewTreeDisabled(view, disable);
    if (redraw)
        view->Invalidate();
}

// ---- TKontoeintragView

void TKontoeintragView::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record,
                                         int32_t length, int32_t& position) {
    // Set before the base class reads the resource, so that anything running during the read
    // already finds the first tab as the current one.
    fTab = 1;
    TPendingAlertEntityView::InitFromResource(document, superview, record, length, position);
    // Command 1021 is offered also for an entry without a list.
    fNewWithoutList = true;
}

// Gives null when the view has no entity or one of another class. The methods below test for that,
// since an editor may be asked before it has its entry.
TKontoeintrag* TKontoeintragView::Entry() { return dynamic_cast<TKontoeintrag*>(fEntity); }

void TKontoeintragView::SetAmountField(uint32_t identifier, WaehrungCode currency, double cents, bool redraw) {
    if (auto* field = dynamic_cast<TBetragNumberText*>(FindSubView(identifier)))
        field->SetValue(currency, redraw, cents);
}

// Accepts either kind of bank code in the field: a text that parses as a BLZ is looked up by
// number, any other as a BIC. The caller gets a use of the bank and must release it, as
// ShowCounterparty and LookupBankFromIBAN do.
TBank* TKontoeintragView::GetBankOfField(uint32_t identifier) {
    auto* field = dynamic_cast<TBankcodeText*>(FindSubView(identifier));
    if (!field)
        return nullptr;
    const std::string text = field->GetBankIdentifier();
    BLZ code = 0;
    if (ParseBLZ(text, code, true))
        return GetBankByID(code);
    return FindBankByBIC(text);
}

// A missing field and an empty one both give an empty text, so callers that must tell them apart
// have to look for the field themselves.
std::string TKontoeintragView::GetBankcodeFieldText(uint32_t identifier) {
    auto* field = dynamic_cast<TBankcodeText*>(FindSubView(identifier));
    return field ? field->GetBankIdentifier() : std::string();
}

double TKontoeintragView::GetAmountField(uint32_t identifier, WaehrungCode& currency) {
    // Set before the field is looked up, so the caller's currency is defined even when the view
    // has no such field and the amount comes back as 0.
    currency = kWaehrungEUR;
    if (auto* field = dynamic_cast<TBetragNumberText*>(FindSubView(identifier)))
        return field->GetValue(currency);
    return 0;
}

// A view without the field reports equality, because something that is not shown cannot differ
// from the record. The text is cut to 11 characters first, the length the bank code fields are
// filled with.
bool TKontoeintragView::BankcodeFieldEquals(uint32_t identifier, const std::string& text) {
    if (!dynamic_cast<TBankcodeText*>(FindSubView(identifier)))
        return true;
    return GetBankcodeFieldText(identifier) == Cut(text, 11);
}

// A missing field counts as equal, as for bank codes. Otherwise currency and cents must both match
// exactly, so 1250 in another currency is a difference.
bool TKontoeintragView::AmountFieldEquals(uint32_t identifier, WaehrungCode currency, double cents) {
    if (!dynamic_cast<TBetragNumberText*>(FindSubView(identifier)))
        return true;
    WaehrungCode shown = 0;
    const double amount = GetAmountField(identifier, shown);
    return shown == currency && amount == cents;
}

// Rebuilds the visible purpose text for a new date when the field holds placeholders. Text and
// placeholders are read and put back without drawing, then the expanded form for the date is
// shown. A field without a placeholder list is left alone, since nothing in it depends on the
// date.
void TKontoeintragView::UpdatePurposeForDate(bool redraw, DMYLong date) {
    auto* field = dynamic_cast<TZweckEditText*>(FindSubView(EdId("VZCK")));
    if (!field || !field->fFuList)
        return;
    TPlatzhalterListe runs;
    std::string text;
    field->GetTextAndPlaceholders(runs, text);
    field->SetTextAndPlaceholders(runs, text, false);
    field->SetExpandedText(text, date, redraw);
}

// The check box on screen goes before the stored entry, so a change not yet saved already counts.
bool TKontoeintragView::GetRepeatFlag() {
    if (auto* box = dynamic_cast<TCheckBox*>(FindSubView(EdId("MRFH"))))
        return box->IsChecked();
    TKontoeintrag* entry = Entry();
    return entry && entry->IsWiederholung();
}

// Returns one wrapped line for a positive number, counting from 1, and all lines joined by
// carriage returns for 0 or less. Three lines come back as "a\rb\rc", without a return at the end.
std::string TKontoeintragView::GetPurposeLine(int16_t line) {
    std::string text;
    TEntityView::GetItemText(EdId("VZCK"), text);
    TKontoeintrag* entry = Entry();
    // Two lines of 27 characters apply unless the entry supplies its own format for the order
    // type, kind, state and account in the editor.
    int16_t lines = 2;
    int16_t width = 27;
    if (entry)
        entry->GetVerwendungszweckFormatFor(lines, width, GetOrderType(), GetEntryKind(), GetEntryState(),
                                            GetOwnAccount());
    // A width of zero or less means the text is not wrapped at all, so the whole text is returned
    // whichever line was asked for.
    if (width <= 0)
        return text;
    const int16_t count = CountTextLines(width, text);
    if (line > 0)
        return GetTextLine(line, width, text);
    std::string all;
    for (int16_t n = 1; n <= count; ++n) {
        all += GetTextLine(n, width, text);
        if (n < count)
            all += '\r';
    }
    return all;
}

int16_t TKontoeintragView::GetEntryKind() {
    TKontoeintrag* entry = Entry();
    return entry ? entry->GetKind() : 0;
}

// Delivers the text key class. Stored values from 0 to 16 already are classes, and anything else
// is converted from an ISO code.
int32_t TKontoeintragView::GetTextKey() {
    TKontoeintrag* entry = Entry();
    if (!entry)
        return 0;
    const int32_t word = entry->GetPurposeCodeValue();
    if (word >= 0 && word <= 16)
        return word;
    return ISOCodeToTextschluesselKlasse(word);
}

// The opposite of GetTextKey: the answer is an ISO purpose code. A stored class is converted with
// the help of the entry's purpose text.
int32_t TKontoeintragView::GetPurposeCodeWord() {
    TKontoeintrag* entry = Entry();
    if (!entry)
        return 0;
    const int32_t word = entry->GetPurposeCodeValue();
    if (IsISOPurposeCode(word))
        return word;
    return TextschluesselKlasseToISOCode(static_cast<int16_t>(word), entry->GetVerwendungszweck(0));
}

// Hands out the stored value without conversion, so it may be a class or an ISO code. Callers have
// to cope with both.
int32_t TKontoeintragView::GetTextKeyRaw() {
    TKontoeintrag* entry = Entry();
    return entry ? entry->GetPurposeCodeValue() : 0;
}

// Reads the stored entry. The item view has its own version, which asks the order form popup
// first.
int16_t TKontoeintragView::GetEntryState() {
    TKontoeintrag* entry = Entry();
    return entry ? entry->GetStatus() : 0;
}

int16_t TKontoeintragView::GetOrderType() {
    TKontoeintrag* entry = Entry();
    return entry ? entry->GetAuftragsart() : 0;
}

TEigenkonto* TKontoeintragView::GetOwnAccount() {
    TKontoeintrag* entry = Entry();
    return entry ? entry->GetEigenkonto() : nullptr;
}

// Scheduled orders have their execution date in DBTM, the others in DPAF. A layout without DBTM
// falls back to DPAF, so the caller may get null only when DPAF is missing too.
TView* TKontoeintragView::GetExecutionDateField() {
    if (IsTerminAuftragsart(GetOrderType()))
        if (TView* field = FindSubView(EdId("DBTM")))
            return field;
    return FindSubView(EdId("DPAF"));
}

DMYLong TKontoeintragView::GetExecutionDate() {
    auto* field = dynamic_cast<TDateText*>(GetExecutionDateField());
    return field ? field->GetDate() : 0;
}

// Joins the popup's interval with a day: an interval value of 50 and day 3 give 52. Without the
// popup the base is 1, for which the code is the day itself, or 32 for day 31.
int16_t TKontoeintragView::EncodeInterval(int16_t day) {
    auto* popup = dynamic_cast<TPopup*>(FindSubView(EdId("MINT")));
    const int32_t base = popup ? PopupValue(popup) : 1;
    return EncodeIntervalForBase(base, day);
}

// The entry's item interface on the real controls.

bool TKontoeintragView::HasItem(uint32_t item) { return FindSubView(item) != nullptr; }

bool TKontoeintragView::IsItemEnabled(uint32_t item) {
    TView* view = FindSubView(item);
    return view && view->IsViewEnabled();
}

// Bank code fields are asked for their identifier instead of the displayed text.
std::string TKontoeintragView::GetItemText(uint32_t item) {
    std::string text;
    if (auto* bank = dynamic_cast<TBankcodeText*>(FindSubView(item)))
        return bank->GetBankIdentifier();
    TEntityView::GetItemText(item, text);
    return text;
}

void TKontoeintragView::SetItemText(uint32_t item, const std::string& text) {
    TEntityView::SetItemText(item, text, true);
}

// The class of the control decides how it is read: a date field gives its date, a popup its value
// and anything else its number. SetItemValue makes the same tests in the same order, so a value
// read here can be written back there.
int32_t TKontoeintragView::GetItemValue(uint32_t item) {
    TView* view = FindSubView(item);
    if (auto* date = dynamic_cast<TDateText*>(view))
        return date->GetDate();
    if (auto* popup = dynamic_cast<TPopup*>(view))
        return PopupValue(popup);
    return GetNumber(item);
}

void TKontoeintragView::SetItemValue(uint32_t item, int32_t value) {
    TView* view = FindSubView(item);
    if (auto* date = dynamic_cast<TDateText*>(view))
        date->SetDate(value, true);
    else if (auto* popup = dynamic_cast<TPopup*>(view))
        SetPopupValue(popup, value, true);
    else
        SetNumber(item, value, true);
}

double TKontoeintragView::GetItemDouble(uint32_t item) { return GetReal(item); }

void TKontoeintragView::SetItemDouble(uint32_t item, double value) { SetReal(item, value, true); }

bool TKontoeintragView::GetItemFlag(uint32_t item) { return IsItemOn(item); }

void TKontoeintragView::SetItemFlag(uint32_t item, bool on) { SetOnOff(item, on, true); }

void TKontoeintragView::SetItemDimmed(uint32_t item, bool dimmed) {
    if (auto* control = dynamic_cast<TControl*>(FindSubView(item)))
        control->SetDimmed(dimmed, true);
}

void TKontoeintragView::SetItemShownEnabled(uint32_t item, bool shown) {
    TView* view = FindSubView(item);
    if (!view)
        return;
    view->SetViewEnabled(shown, false);
    view->Show(shown, true);
}

// Entries count popup items from 0, the control from 1: item 3 is index 2. No selection is raised
// to item 1 first and so gives index 0 rather than -1.
int16_t TKontoeintragView::GetPopupIndex(uint32_t item) {
    auto* popup = dynamic_cast<TPopup*>(FindSubView(item));
    return popup ? static_cast<int16_t>(std::max<int16_t>(popup->GetCurrentItem(), 1) - 1) : 0;
}

void TKontoeintragView::SetPopupIndex(uint32_t item, int16_t index) {
    if (auto* popup = dynamic_cast<TPopup*>(FindSubView(item)))
        popup->SetCurrentItem(static_cast<int16_t>(index + 1), true);
}

int16_t TKontoeintragView::GetPopupMenuID(uint32_t item) {
    auto* popup = dynamic_cast<TPopup*>(FindSubView(item));
    return popup ? popup->fMenuId : 0;
}

void TKontoeintragView::SetPopupMenuID(uint32_t item, int16_t menuID) {
    auto* popup = dynamic_cast<TPopup*>(FindSubView(item));
    // The menu is loaded again just when the identifier really changes. An unchanged menu keeps
    // its present state.
    if (popup && popup->fMenuId != menuID) {
        popup->fMenuId = menuID;
        popup->LoadPopupMenu();
    }
}

// Lets code trigger the same handling as a click. The event goes straight to DoEvent of this
// editor, and an item the layout lacks is ignored.
void TKontoeintragView::SendEvent(uint32_t item, int16_t event) {
    TView* view = FindSubView(item);
    if (!view)
        return;
    // A radio button chosen by the editor is on and its group's others off,
    // as after the user's click; then the editor hears of it.
    if (auto* radio = dynamic_cast<TRadio*>(view); radio && event == kEditorRadioEvent) {
        // The buttons of one group exclude each other. A radio button outside these groups is
        // switched on without changing any other.
        static const std::vector<std::vector<uint32_t>> kGroups = {
            {EdId("CSKP"), EdId("CSKD")},
            {EdId("RMNY"), EdId("RULM")},
            {EdId("MLON"), EdId("MLFR"), EdId("MLRC"), EdId("MLFN")},
            {EdId("HAEU"), EdId("HAOM"), EdId("HASP"), EdId("HAUS"), EdId("HASE"), EdId("HASS")}};
        // The states are set before DoEvent runs, because its handlers read the buttons to find
        // out what is chosen.
        radio->SetState(true, true);
        for (const auto& group : kGroups)
            if (std::find(group.begin(), group.end(), item) != group.end())
                for (uint32_t other : group)
                    if (other != item)
                        SetOnOff(other, false, true);
    }
    DoEvent(view, event);
}

void TKontoeintragView::SetBetragItem(uint32_t item, WaehrungCode currency, double cents) {
    SetAmountField(item, currency, cents, true);
}

double TKontoeintragView::GetBetragItem(uint32_t item, WaehrungCode& currency) {
    return GetAmountField(item, currency);
}

void TKontoeintragView::SetBetragInWorten(uint32_t item, double cents) {
    TEntityView::SetItemText(item, BetragInWorten(cents), true);
}

std::string TKontoeintragView::GetBankcodeItem(uint32_t item) { return GetBankcodeFieldText(item); }

// A field that cannot hold placeholders gets the bare text, and the runs are dropped.
void TKontoeintragView::SetZweck(const std::string& text, const TPlatzhalterListe& runs) {
    if (auto* field = dynamic_cast<TZweckEditText*>(FindSubView(EdId("VZCK"))))
        field->SetTextAndPlaceholders(runs, text, true);
    else
        TEntityView::SetItemText(EdId("VZCK"), text, true);
}

// With a plain field just the text is filled in; the caller's runs stay as they were passed.
void TKontoeintragView::GetZweck(std::string& text, TPlatzhalterListe& runs) {
    if (auto* field = dynamic_cast<TZweckEditText*>(FindSubView(EdId("VZCK")))) {
        field->GetTextAndPlaceholders(runs, text);
        return;
    }
    TEntityView::GetItemText(EdId("VZCK"), text);
}

void TKontoeintragView::ZeigeZweckDatum(DMYLong date) { UpdatePurposeForDate(true, date); }

void TKontoeintragView::EntferneFeldfarbe(uint32_t item) {
    if (TView* view = FindSubView(item))
        view->ClearBackgroundColor();
}

void TKontoeintragView::ZeigeListe(uint32_t item, TEntityList* list, bool, bool owned) {
    // Without the binding the categories' tab stays empty, and its new,
    // open and delete commands have no list to work on.
    if (owned || list == nullptr)
        return;
    auto* view = dynamic_cast<TEntityTextGridView*>(FindSubView(item));
    // Binding the list that is already bound would detach and attach it again for nothing, so it
    // ends here.
    if (view == nullptr || view->fEntityList == list)
        return;
    // The former list must let go of the view first. Otherwise two lists would name the same view
    // as theirs and both would send it their changes.
    if (view->fEntityList != nullptr)
        view->fEntityList->SetListView(nullptr, false);
    view->SetEntityList(list, false);
    list->SetListView(view, true);
}

// ---- TKontoeintragItemView

void TKontoeintragItemView::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record,
                                             int32_t length, int32_t& position) {
    // The flags are set before the resource is read, since AmountChanged and ExecuteOrderNow rely
    // on them having a defined value.
    fRescaleSplits = false;
    fLastAnswerWas3 = false;
    TKontoeintragView::InitFromResource(document, superview, record, length, position);
}

// Gives back the editor's four counted uses and clears the pointers before the base class tears
// the view down, so that nothing running there can reach a released object.
void TKontoeintragItemView::Free() {
    ReleaseEntity(fOwnBank);
    ReleaseEntity(fCounterpartyBank);
    ReleaseEntity(fOwnAccount);
    ReleaseEntity(fCounterparty);
    fOwnBank = fCounterpartyBank = nullptr;
    fOwnAccount = nullptr;
    fCounterparty = nullptr;
    TKontoeintragView::Free();
}

// Asks the entry which account format the two texts would have for its kind. It serves where no
// account object is at hand; without an entry the answer is 1.
int16_t TKontoeintragItemView::ClassifyAccount(const std::string& bankCode, const std::string& account) {
    TKontoeintrag* entry = Entry();
    if (!entry)
        return 1;
    return entry->GetFormatFuerKind(entry->GetKind(), Cut(bankCode, 11), Cut(account, 43));
}

// Takes a use of its own, so the caller still has to release the one it holds. A null bank clears
// the shown name.
void TKontoeintragItemView::SetOwnBank(TBank* bank, bool redraw) {
    // Without this comparison, setting the bank already held would release it first, possibly its
    // last use, and then go on with a dead object.
    if (bank != fOwnBank) {
        ReleaseEntity(fOwnBank);
        fOwnBank = bank;
        if (bank)
            bank->Retain();
    }
    // The bank code field is written here for national accounts only. For an account with an IBAN,
    // ShowOwnAccount puts its own text there after this call.
    const bool domestic = !fOwnAccount || fOwnAccount->GetKontoformat() == kKontoFormatNational;
    std::string name;
    if (bank) {
        auto* field = FindSubView(EdId("EBNM"));
        name = BankNameAndCity(bank->GetName(), bank->GetSitz(), field ? field->fSize.v : 0);
    }
    if (domestic)
        TEntityView::SetItemText(EdId("EBLZ"), bank ? BLZToDisplayStr(bank->GetBankleitzahl()) : std::string(), redraw);
    TEntityView::SetItemText(EdId("EBNM"), name, redraw);
}

// Shows the bank beside the counter-party's account and takes a use of its own, so the caller
// still releases its one. For a null bank, emptyCode decides about the code field: true clears it,
// false keeps what was typed although no bank was found for it.
void TKontoeintragItemView::SetCounterpartyBank(TBank* bank, bool emptyCode, bool redraw) {
    if (bank != fCounterpartyBank) {
        ReleaseEntity(fCounterpartyBank);
        fCounterpartyBank = bank;
        if (bank)
            bank->Retain();
    }
    auto* codeField = dynamic_cast<TBankcodeText*>(FindSubView(EdId("FBLZ")));
    if (bank) {
        if (codeField) {
            std::string account;
            TEntityView::GetItemText(EdId("FKTO"), account);
            const std::string code = BLZToDisplayStr(bank->GetBankleitzahl());
            // A field that takes both kinds of code follows the account number beside it: plain
            // account characters call for the BLZ, a valid IBAN for the BIC. With neither, as with
            // an empty account field, the code stays untouched.
            if (codeField->AcceptsBLZ() && codeField->AcceptsBIC()) {
                if (IsKontonummerChars(account))
                    codeField->SetText(code, redraw);
                else if (IsValidIBANFormat(account))
                    codeField->SetText(bank->GetBIC(), redraw);
            } else if (codeField->AcceptsBIC()) {
                codeField->SetText(bank->GetBIC(), redraw);
            } else {
                codeField->SetText(code, redraw);
            }
        }
        TView* nameField = FindSubView(EdId("FBNM"));
        TEntityView::SetItemText(EdId("FBNM"),
                                 BankNameAndCity(bank->GetName(), bank->GetSitz(), nameField ? nameField->fSize.v : 0),
                                 redraw);
    } else {
        if (emptyCode && codeField)
            codeField->SetText("", redraw);
        TEntityView::SetItemText(EdId("FBNM"), "", redraw);
    }
    // The whole code is selected, so the next typing replaces it. 32767 merely serves as an end
    // beyond any text.
    if (codeField)
        codeField->SetSelection(0, 32767, redraw);
}

// Shows an own account, or bare texts when the account is null. If the account differs from the
// held one, the editor takes over the caller's use; if it is the same, the use count stays as it
// is and the caller keeps its use. The full flag adds the creditor data taken from the account
// itself.
void TKontoeintragItemView::ShowOwnAccount(TEigenkonto* account, const std::string& bankCode,
                                           const std::string& number, const std::string& name,
                                           const std::string& place, bool full, bool redraw) {
    TKontoeintrag* entry = Entry();
    if (account != fOwnAccount) {
        ReleaseEntity(fOwnAccount);
        fOwnAccount = nullptr;
        // Currency and order form follow the account for a new entry alone. A stored entry keeps
        // what it was saved with.
        if (entry && entry->IsNew() && account) {
            std::string amountText;
            TEntityView::GetItemText(EdId("DMBT"), amountText);
            if (amountText.empty() || amountText == "0,00")
                SetAmountField(EdId("DMBT"), account->GetKontowaehrung(), 0, redraw);
            // If the account maps to a SEPA order, that order form is shown. Otherwise a SEPA
            // transfer that the entry does not count as a genuine one gets a foreign transfer
            // type, chosen without a dialog.
            int16_t state = 0;
            int16_t orderType = 0;
            if (MapToSepaAuftragsart(entry, account, state, orderType))
                SetOrderForm(state, orderType, GetTextKeyRaw(), redraw);
            else if (entry->GetKind() == kArtSepaUeberweisung && !entry->IsSepaUeberweisungEintrag())
                ChooseForeignTransferType(false, redraw);
        }
        // The caller's reference becomes the editor's.
        fOwnAccount = account;
    }
    auto* accounts = dynamic_cast<TEigenkontoPopup*>(FindSubView(EdId("PEKT")));
    if (accounts)
        accounts->SetAccountID(account ? account->GetID() : 0, redraw);
    if (account) {
        // The creditor identifier comes from the account object and not from the fields, so it is
        // skipped when the caller restores texts only.
        if (full) {
            TEntityView::SetItemText(EdId("MCID"), account->GetGlaeubigerID(), redraw);
            if (entry && entry->GetKind() == kArtSepaLastschrift)
                entry->SetReferenzItem(account->GetGlaeubigerID(), EdId("CREF"), redraw, EdId("sCRE"));
        }
    }
    TEntityView::SetItemText(EdId("EKTO"), Cut(number, 43), redraw);
    TEntityView::SetItemText(EdId("ENAM"), Cut(name, 54), redraw);
    TEntityView::SetItemText(EdId("EORT"), Cut(place, 35), redraw);
    // Bare texts without an account are treated like a national account, so the bank is then
    // looked up by its BLZ.
    const bool domestic = !account || account->GetKontoformat() == kKontoFormatNational;
    if (domestic) {
        BLZ code = 0;
        ParseBLZ(bankCode, code, false);
        TBank* bank = code != 0 ? GetBankByID(code) : nullptr;
        // SetOwnBank has taken its own use, so the one from the lookup is released right after.
        // The test that follows compares the pointer alone: a code other than 0 without a bank
        // queues an alert naming the code.
        SetOwnBank(bank, redraw);
        ReleaseEntity(bank);
        if (!bank && code != 0)
            QueueAlert(2300, BLZToDisplayStr(code));
    } else {
        std::string accountPart;
        std::string codePart;
        BLZ code = 0;
        TBank* bank = nullptr;
        // The bank's name can be found when the number is a German IBAN, because the BLZ is part
        // of it. Any other number shows no bank name.
        if (SplitGermanIBAN(number, 1, accountPart, codePart) && ParseBLZ(codePart, code, false))
            bank = GetBankByID(code);
        SetOwnBank(bank, redraw);
        ReleaseEntity(bank);
        // This has to follow SetOwnBank, which leaves the code field alone for such accounts.
        TEntityView::SetItemText(EdId("EBLZ"), Cut(bankCode, 11), redraw);
    }
}

// Takes over the caller's use when the account is not the one already held; for the same account
// the use count does not change. Showing is left to ShowCounterparty, with the mandate data
// included.
void TKontoeintragItemView::SetCounterparty(TKonto* account, const std::string& bankCode, const std::string& number,
                                            const std::string& name, const std::string& address, bool redraw) {
    if (account != fCounterparty) {
        ReleaseEntity(fCounterparty);
        fCounterparty = account;
    }
    ShowCounterparty(account, bankCode, number, name, address, true, redraw);
}

// Fills the counter-party's fields without changing which account the editor holds, so texts can
// be rewritten on their own. With mandate false, the mandate fields keep what they show, as
// ToggleSepaNational needs when it rewrites the same data in the other form.
void TKontoeintragItemView::ShowCounterparty(TKonto* account, const std::string& bankCode, const std::string& number,
                                             const std::string& name, const std::string& address, bool mandate,
                                             bool redraw) {
    TKontoeintrag* entry = Entry();
    const int16_t kind = GetEntryKind();
    // Without an account object the format is judged from the two texts.
    int16_t format = account ? account->GetKontoformat() : ClassifyAccount(bankCode, number);
    if (auto* other = dynamic_cast<TFremdkonto*>(account)) {
        // The check-digit library's note on the IBAN just derived from the
        // counter-party's national account, said once.
        if (other->fIBANErgebnis != 0) {
            QueueAlert(kFremdkontoIBANAlert,
                       res::GetIndString(kFremdkontoIBANMessages, static_cast<int16_t>(other->fIBANErgebnis)));
            // Cleared once the note is queued. Otherwise each later showing of the same account
            // would queue it again.
            other->fIBANErgebnis = 0;
        }
        if (kind == kArtSepaLastschrift && mandate) {
            const std::string reference = Cut(other->GetMandatsID(), 35);
            TEntityView::SetItemText(EdId("MIID"), reference, redraw);
            if (entry)
                entry->SetReferenzItem(reference, EdId("MREF"), redraw, EdId("sMRE"));
            if (auto* date = dynamic_cast<TDateText*>(FindSubView(EdId("MDAT"))))
                date->SetDate(other->GetMandatsDatum(), redraw);
            // A mandate valid today also chooses the sequence: one that has been used before
            // selects MLRC, an unused one MLFR. The buttons stay as they are for a mandate that is
            // not valid.
            if (other->IsMandatGueltigAm(Today()))
                SendEvent(other->GetMandatLetzteNutzung() != 0 ? EdId("MLRC") : EdId("MLFR"), kEditorRadioEvent);
        }
    }
    TEntityView::SetItemText(EdId("FKTO"), Cut(number, 43), redraw);
    TEntityView::SetItemText(EdId("FNAM"), Cut(name, 54), redraw);
    TEntityView::SetItemText(EdId("FANS"), Cut(address, 131), redraw);
    if (format == kKontoFormatNational) {
        BLZ code = 0;
        ParseBLZ(bankCode, code, false);
        // In the national format an unknown code is removed from the field, as the call below
        // passes true for emptyCode. The alert then names the code that was dropped.
        TBank* bank = code != 0 ? GetBankByID(code) : nullptr;
        SetCounterpartyBank(bank, true, redraw);
        ReleaseEntity(bank);
        if (!bank && code != 0)
            QueueAlert(2302, BLZToDisplayStr(code));
    } else if (auto* field = dynamic_cast<TBankcodeText*>(FindSubView(EdId("FBLZ")))) {
        // The text goes into the field first, because GetBankOfField reads it from there. The
        // false in the next call keeps the text even if no bank is known for it.
        field->SetText(Cut(bankCode, 11), redraw);
        TBank* bank = GetBankOfField(EdId("FBLZ"));
        SetCounterpartyBank(bank, false, redraw);
        ReleaseEntity(bank);
    } else {
        // A layout without a bank code field can still show the bank's name, found directly by the
        // BIC.
        TBank* bank = FindBankByBIC(bankCode);
        SetCounterpartyBank(bank, false, redraw);
        ReleaseEntity(bank);
    }
    if (auto* field = dynamic_cast<TEditText*>(FindSubView(EdId("FKTO"))))
        field->SetSelection(0, 32767, redraw);
}

// Shows or hides a field or caption if the layout has it. A text field is emptied before it is
// hidden, so no invisible text can be read from it later, and it gives up the keyboard if it had
// it.
void TKontoeintragItemView::ShowEditorField(uint32_t identifier, bool shown, bool redraw) {
    TView* view = FindSubView(identifier);
    if (!view)
        return;
    if (!shown) {
        if (auto* field = dynamic_cast<TEditText*>(view)) {
            field->SetText("", false);
            if (auto* window = dynamic_cast<TWindow*>(GetWindow()); window && window->fTargetView == view)
                view->ResignTarget();
        }
    }
    view->Show(shown, redraw);
}

// Shows the two key popups for the states and order types that use a key. States 2 and 4 do in
// general, but a SEPA transfer must also have a SEPA order type, and the national kinds add state
// 3 with order type 3.
void TKontoeintragItemView::UpdateTextKeyPopups(int16_t state, int16_t orderType, bool redraw) {
    const int16_t kind = GetEntryKind();
    bool enabled = false;
    if (kind == kArtSepaUeberweisung)
        enabled = (state == 2 || state == 4) && IsSepaUeberweisungArt(orderType);
    else if (kind == kArtSepaLastschrift)
        enabled = state == 2 || state == 4;
    else
        enabled = state == 2 || state == 4 || (state == 3 && orderType == 3);
    for (uint32_t id : {EdId("PTSL"), EdId("PPPC")}) {
        auto* popup = dynamic_cast<TPopup*>(FindSubView(id));
        // A popup already in the wanted state is skipped, so the user's choice is not reset every
        // time the order form is applied.
        if (!popup || popup->IsViewEnabled() == enabled)
            continue;
        popup->SetViewEnabled(enabled, false);
        popup->Show(enabled, redraw);
        // A hidden popup is put back to its first item, so that no earlier choice lingers where
        // the user cannot see it.
        if (!enabled)
            popup->SetCurrentItem(1, redraw);
    }
}

// Chooses the caption above the date from four variants: scheduled orders show sPAT, repeating
// ones nPAF or, for a standing debit, lPAF, and the rest sPAF. The conditions exclude each other,
// so two captions never lie over one another.
void TKontoeintragItemView::UpdateDateCaptions(int16_t orderType, bool repeating) {
    // With the isEW box visible, the repeating captions apply whatever the repeat flag says.
    if (TView* box = FindSubView(EdId("isEW")); box && ShownInWindow(box))
        repeating = true;
    const bool scheduled = IsTerminAuftragsart(orderType);
    const bool debitStanding = GetEntryKind() == kArtSepaLastschrift && IsDauerAuftragsart(orderType);
    // A layout with none of the special captions keeps sPAF in every case, since the date would
    // otherwise stand without a label.
    const bool hasLabels = FindSubView(EdId("nPAF")) || FindSubView(EdId("lPAF")) || FindSubView(EdId("sPAT"));
    ShowEditorField(EdId("nPAF"), repeating && !scheduled && !debitStanding, false);
    ShowEditorField(EdId("lPAF"), repeating && !scheduled && debitStanding, false);
    ShowEditorField(EdId("sPAT"), scheduled, false);
    ShowEditorField(EdId("sPAF"), !hasLabels || (!repeating && !scheduled), false);
}

// Adapts the visible fields to the state and order type. Each block first looks for one of its
// captions, so a layout that lacks the block is passed over as a whole.
void TKontoeintragItemView::ApplyOrderType(int16_t state, int16_t orderType, bool redraw) {
    UpdateTextKeyPopups(state, orderType, redraw);
    const bool scheduled = IsTerminAuftragsart(orderType);
    const bool standing = IsDauerAuftragsart(orderType);
    const bool single = !scheduled && !standing;
    // Fields for the discount are hidden for standing orders in state 4 and shown in all other
    // cases.
    const bool noStandingOrder4 = !(state == 4 && standing);
    const bool debit = GetEntryKind() == kArtSepaLastschrift;
    if (FindSubView(EdId("sSAF"))) {
        ShowEditorField(EdId("sSAF"), single, redraw);
        ShowEditorField(EdId("DSAF"), single, redraw);
    }
    if (FindSubView(EdId("sTRM"))) {
        ShowEditorField(EdId("sTRM"), !single, redraw);
        ShowEditorField(EdId("DTRM"), !single, redraw);
    }
    if (FindSubView(EdId("sBTM"))) {
        ShowEditorField(EdId("sBTM"), scheduled && !debit, redraw);
        ShowEditorField(EdId("sBTL"), scheduled && debit, redraw);
        ShowEditorField(EdId("sPAT"), scheduled, redraw);
        ShowEditorField(EdId("sPAF"), !scheduled, redraw);
        ShowEditorField(EdId("DBTM"), scheduled, redraw);
    }
    // This follows the block above on purpose: it sets sPAT and sPAF once more, now with the
    // repeat flag taken into account.
    UpdateDateCaptions(orderType, GetRepeatFlag());
    if (FindSubView(EdId("sSSK")))
        for (uint32_t id : {EdId("sSSK"), EdId("DSSK"), EdId("sSKP"), EdId("CSKP"), EdId("TSKP"), EdId("CSKD"), EdId("TSKD")})
            ShowEditorField(id, noStandingOrder4, redraw);
    if (FindSubView(EdId("bBEU")))
        ShowEditorField(EdId("bBEU"), IsAuslandAuftragsart(orderType), redraw);
}

// Shows an order form chosen by code. The popups are set while they are visible, then the fields
// are adapted to the values passed in, and finally the popup is read back to see whether it took
// them.
void TKontoeintragItemView::SetOrderForm(int16_t state, int16_t orderType, int32_t textKey, bool redraw) {
    auto* form = dynamic_cast<TPopup*>(FindSubView(EdId("PFOR")));
    if (form && ShownInWindow(form)) {
        SetPopupValue(form, EncodeOrderForm(state, orderType), redraw);
        int32_t group = textKey;
        // One key serves two popups: PTSL needs the text key class and PPPC the ISO purpose code.
        // The key is converted for whichever of the two it does not fit.
        if (!(textKey >= 0 && textKey <= 16))
            group = ISOCodeToTextschluesselKlasse(textKey);
        if (auto* key = dynamic_cast<TPopup*>(FindSubView(EdId("PTSL"))))
            SetPopupValue(key, group, redraw);
        int32_t code = textKey;
        if (!IsISOPurposeCode(textKey)) {
            std::string purpose;
            TEntityView::GetItemText(EdId("VZCK"), purpose);
            code = TextschluesselKlasseToISOCode(static_cast<int16_t>(textKey), purpose);
        }
        if (auto* purposeCode = dynamic_cast<TPopup*>(FindSubView(EdId("PPPC"))))
            SetPopupValue(purposeCode, code, redraw);
    }
    ApplyOrderType(state, orderType, redraw);
    if (form && ShownInWindow(form)) {
        // If the popup has no item for the wanted combination, it now shows something else. State
        // 4 with type 34 means the value 1058; should another value come back, the popup's own
        // event brings the fields in line with what is really shown.
        int16_t shownState = 0;
        int16_t shownType = 0;
        DecodeOrderForm(static_cast<int16_t>(PopupValue(form)), shownState, shownType);
        if (shownState != state || shownType != orderType)
            form->DoEvent(form, kEditorPopupEvent);
    }
}

// Computes the discount field the user did not fill from the one he did. The value is the discount
// in cents when fromAmount is set and the percentage in hundredths otherwise. The title of the
// amount button follows the currency of the entry's amount.
void TKontoeintragItemView::RecalcDiscount(bool fromAmount, bool redraw, double value) {
    WaehrungCode currency = 0;
    const double amount = GetAmountField(EdId("DMBT"), currency);
    TKontoeintrag* entry = Entry();
    // Value-dated and booked entries show what was paid: the amount after
    // the discount.
    const bool net = entry && ((entry->IsAuftrag() && entry->IsPendingEntry()) || entry->GetValutaDatum() != 0 ||
                               entry->IsGebucht());
    if (fromAmount)
        SetReal(EdId("TSKP"), DiscountPercentage(amount, value, net), redraw);
    else
        SetAmountField(EdId("TSKD"), currency, DiscountAmount(amount, value, net), redraw);
    if (auto* radio = dynamic_cast<TCtlMgr*>(FindSubView(EdId("CSKD"))))
        radio->SetTitle(WaehrungCodeToText(currency), redraw);
}

// Selects the kind of discount, shows the given value and derives the other one. As in
// RecalcDiscount the value is in cents or in hundredths of a percent, so 250 appears as 2.5 in the
// percentage field.
void TKontoeintragItemView::SetDiscount(bool byAmount, WaehrungCode currency, double value, bool redraw) {
    SetOnOff(byAmount ? EdId("CSKD") : EdId("CSKP"), true, redraw);
    SetOnOff(byAmount ? EdId("CSKP") : EdId("CSKD"), false, redraw);
    if (byAmount)
        SetAmountField(EdId("TSKD"), currency, value, redraw);
    else
        SetReal(EdId("TSKP"), value / 100, redraw);
    RecalcDiscount(byAmount, redraw, value);
    // The event at the end reaches DoEvent, which enables the field of the chosen kind and
    // disables the other.
    if (FindSubView(EdId("CSKD")))
        SendEvent(byAmount ? EdId("CSKD") : EdId("CSKP"), kEditorRadioEvent);
}

// Brings everything that hangs on the amount up to date. With the percentage chosen, the
// percentage stays and the discount amount moves; otherwise the discount amount stays and the
// percentage moves.
void TKontoeintragItemView::AmountChanged() {
    if (IsItemOnOrFalse(EdId("CSKP"))) {
        RecalcDiscount(false, true, GetReal(EdId("TSKP")) * 100);
    } else {
        WaehrungCode currency = 0;
        RecalcDiscount(true, true, GetAmountField(EdId("TSKD"), currency));
    }
    SetAmountInWords(true);
    // Split lines are rescaled just when the editor was switched to it; otherwise they keep their
    // amounts while the total changes.
    if (fRescaleSplits) {
        WaehrungCode currency = 0;
        const double amount = GetAmountField(EdId("DMBT"), currency);
        RescaleSplits(currency, amount);
    }
}

// Gives a line's amount after the total changed. The line keeps its share: 3000 of 10000 becomes
// 3600 when the total goes to 12000. A category with the amount mode tested below computes the
// amount from the new total instead, unless the option key is held.
SplitLineAmount RescaleSplitLine(double lineAmount, WaehrungCode lineCurrency, TKategorie* category,
                                 WaehrungCode currency, double newTotal, double oldTotal, bool optionKey) {
    constexpr int16_t kFixedAmountRule = 1;
    if (category && category->fBetragsModus == kFixedAmountRule && !optionKey)
        return {category->ComputeBetrag(currency, newTotal), currency};
    // From a total of 0 no share follows.
    if (oldTotal == 0)
        return {lineAmount, lineCurrency};
    // The ratio has no currency, so the line stays in its own. The result is not rounded here.
    return {lineAmount * (newTotal / oldTotal), lineCurrency};
}

// Recomputes all split lines for a new total and saves those that change. It depends on the entry
// still holding the old amount, from which the ratio is formed.
void TKontoeintragItemView::RescaleSplits(WaehrungCode currency, double amount) {
    TKontoeintrag* entry = Entry();
    TKontoeintragKategorieKartei* list = entry ? entry->GetKategorieSplits() : nullptr;
    if (!list)
        return;
    // Read in the new amount's currency, so the ratio compares two values of the same currency.
    const double oldTotal = entry->GetBetrag(currency);
    const bool optionKey = IsOptionKeyDown();
    // Every line is taken before any changes, so that storing one does not
    // move the others under the walk.
    std::vector<TKontoeintragKategorie*> lines;
    // Releases the collected lines on every way out, also when saving one of them throws halfway.
    struct Uses {
        std::vector<TKontoeintragKategorie*>& lines;
        ~Uses() {
            for (TKontoeintragKategorie* line : lines)
                ReleaseEntity(line);
        }
    } uses{lines};
    for (int32_t i = 1; i <= list->GetSize(); ++i) {
        TEntity* line = list->GetEntity(i, 0);
        FailNil(line);
        lines.push_back(static_cast<TKontoeintragKategorie*>(line));
    }
    int32_t number = 0;
    for (TKontoeintragKategorie* line : lines) {
        // Counted before the checks that skip a line, so the number handed to Save is the line's
        // position in the list and not the number of lines changed.
        ++number;
        TKategorie* category = GetKategorieByID(line->fKategorieID);
        // A line whose category cannot be found keeps its amount.
        if (!category)
            continue;
        SplitLineAmount next{};
        try {
            next = RescaleSplitLine(line->fBetrag, line->fWaehrung, category, currency, amount, oldTotal, optionKey);
        } catch (...) {
            ReleaseEntity(category);
            throw;
        }
        ReleaseEntity(category);
        // Lines that come out the same are not written, which spares the store needless updates.
        if (next.amount == line->fBetrag && next.currency == line->fWaehrung)
            continue;
        // The record as it was before the change goes to Save together with the changed line. The
        // buffer is given back after success and after failure alike.
        void* image = line->NewRecordBuffer();
        FailNil(image);
        try {
            line->WriteRecord(image);
            line->SetBetrag(next.currency, next.amount);
            line->Save(image, number);
        } catch (...) {
            line->DisposeRecordBuffer(image);
            throw;
        }
        line->DisposeRecordBuffer(image);
    }
}

// Lays the purpose text out in the format the entry asks for and puts it in place of the present
// text. The replacement is posted as a command, not written into the field directly.
void TKontoeintragItemView::InsertStandardPurpose() {
    auto* field = dynamic_cast<TEditText*>(FindSubView(EdId("VZCK")));
    if (!field)
        return;
    // Placeholders would not survive being laid out as plain text.
    if (auto* placeholders = dynamic_cast<TFuEditText*>(field))
        if (placeholders->fFuList && placeholders->fFuList->Count() > 0) {
            if (auto* application = dynamic_cast<TApplication*>(gApplication))
                application->Beep(10);
            return;
        }
    // The text editor behind the field is fetched after the field has become the target. If the
    // field refuses, nothing is inserted.
    if (!field->BecomeTarget())
        return;
    TDialogTEView* editor = field->fFieldEditor;
    if (!editor)
        return;
    std::string text = GetPurposeLine(0);
    int16_t lines = 2;
    int16_t width = 27;
    TKontoeintrag* entry = Entry();
    if (entry)
        entry->GetVerwendungszweckFormatFor(lines, width, GetOrderType(), GetEntryKind(), GetEntryState(),
                                            GetOwnAccount());
    const int16_t kind = GetEntryKind();
    // Formats with a single line for SEPA orders are joined into one line. All other formats are
    // broken at the given width.
    if (lines == 1 && (IsSepaUeberweisung(kind, GetOrderType()) || kind == kArtSepaLastschrift)) {
        text = SepaEinzeiligerText(text);
    } else if (width > 0) {
        std::string wrapped;
        const int16_t count = CountTextLines(width, text);
        // Each line gets a carriage return, and the last one is taken off again, so the text does
        // not end with an empty line.
        for (int16_t n = 1; n <= count; ++n)
            wrapped += GetTextLine(n, width, text) + '\r';
        if (!wrapped.empty())
            wrapped.pop_back();
        text = std::move(wrapped);
    }
    const int32_t length = editor->GetTextLength();
    // Everything is selected, so the insertion replaces the old text instead of adding to it.
    editor->SetSelection(0, length);
    const int32_t selected = editor->GetSelectionEnd() - editor->GetSelectionStart();
    // The selected text gives its room back. With a maximum of 140, a length of 100 all selected
    // and 150 new characters, 40 free is less than the 50 more needed, so the alert appears and
    // the text stays as it was.
    if (editor->fMaximumLength - length < static_cast<int32_t>(text.size()) - selected) {
        EditorAlert(kAlertTextTooLong, this);
        return;
    }
    auto* insert = new (std::nothrow) THIInsertTextCommand();
    FailNil(insert);
    insert->InitInsertTextCommand(editor, text);
    // The command is handed to the application for execution. Without one nobody would take it, so
    // it is freed here.
    if (gApplication)
        gApplication->PostCommand(insert);
    else
        insert->Free();
}

void TKontoeintragItemView::SetAmountInWords(bool redraw) {
    WaehrungCode currency = 0;
    const double amount = GetAmountField(EdId("DMBT"), currency);
    TEntityView::SetItemText(EdId("DMTX"), BetragInWorten(amount), redraw);
}

// Shows the recurrence settings and then runs the handlers as if the user had made them. An entry
// that does not repeat is shown with count 1 and interval 1, whatever was passed.
void TKontoeintragItemView::SetRecurrence(bool repeat, int16_t count, int16_t interval, bool enableRepeat,
                                          bool redraw) {
    auto* box = dynamic_cast<TCheckBox*>(FindSubView(EdId("MRFH")));
    // The box can be enabled here but not disabled: with enableRepeat false it keeps its present
    // state.
    if (box && enableRepeat) {
        box->SetViewEnabled(true, false);
        box->SetDimmed(false, redraw);
    }
    if (box)
        box->SetState(repeat, redraw);
    if (!repeat) {
        count = 1;
        interval = 1;
    }
    const bool unlimited = count == kUnlimitedExecutions;
    SetOnOff(EdId("RMNY"), !unlimited, redraw);
    SetOnOff(EdId("RULM"), unlimited, redraw);
    // The number field shows 1 for an unlimited series, because 32767 is just the marker and no
    // count to display.
    SetNumber(EdId("MANY"), unlimited ? 1 : count, redraw);
    // The popup offers intervals without a day, so a code such as 145 is shown as its base 131.
    if (auto* popup = dynamic_cast<TPopup*>(FindSubView(EdId("MINT"))))
        SetPopupValue(popup, IntervalBase(interval), redraw);
    // The radio event comes first because for RMNY it enables the count field. The repeat handling
    // after it then has the last word and disables the cMFH group if the box is off.
    SendEvent(unlimited ? EdId("RULM") : EdId("RMNY"), kEditorRadioEvent);
    SendEvent(EdId("MRFH"), kEditorCheckBoxEvent);
    // Called directly as well, since the event above does nothing in a layout without the box.
    RepeatBoxChanged(redraw);
}

// Translates the chosen mandate button into a number for the account's lead times. A missing
// cluster or any other button gives 0.
int16_t TKontoeintragItemView::MandateSequence() {
    auto* cluster = dynamic_cast<TCluster*>(FindSubView(EdId("MDIN")));
    const uint32_t chosen = cluster ? cluster->GetSelectedRadio() : 0;
    if (chosen == EdId("MLFR"))
        return 1;
    if (chosen == EdId("MLRC"))
        return 2;
    if (chosen == EdId("MLFN"))
        return 3;
    if (chosen == EdId("MLON"))
        return 4;
    return 0;
}

// Brings captions, count fields and mandate sequence in line with the repeat box. A box that is
// missing or dimmed counts as off even if it is checked.
void TKontoeintragItemView::RepeatBoxChanged(bool redraw) {
    auto* box = dynamic_cast<TCheckBox*>(FindSubView(EdId("MRFH")));
    const bool off = !box || !box->IsChecked() || box->IsDimmed();
    UpdateDateCaptions(GetOrderType(), !off);
    DisableEditorField(this, EdId("cMFH"), off, redraw);
    // Enabling the group above may have enabled the count along with it. For an unlimited series
    // the count and its label have to be disabled again afterwards.
    if (!off && IsItemOnOrFalse(EdId("RULM"))) {
        DisableEditorField(this, EdId("MANY"), true, redraw);
        DisableEditorField(this, EdId("sMAN"), true, redraw);
    }
    TKontoeintrag* entry = Entry();
    if (GetEntryKind() != kArtSepaLastschrift || !entry)
        return;
    // Number 4 is the MLON button, the one sequence that does not go with a repeating debit.
    const bool oneOff = MandateSequence() == 4;
    if (!off == oneOff || (off && !oneOff)) {
        // Switching repetition on turns MLON into MLFR. Switching it off selects MLON, but just
        // while the entry has no sequence type stored and is not pending, so that an existing
        // sequence is not overwritten.
        if (!off && oneOff) {
            SendEvent(EdId("MLFR"), kEditorRadioEvent);
        } else if (off && !oneOff && entry->GetSequenzTyp() == 0 && !entry->IsPendingEntry()) {
            SendEvent(EdId("MLON"), kEditorRadioEvent);
        }
    }
}

// Checks the two dates against the account's lead times for the present order and corrects them or
// queues a question. Without both date fields and an own account there is nothing to check.
void TKontoeintragItemView::CheckExecutionDates(TView* first, TView* execution, bool firstLeft, bool ask,
                                                bool redraw) {
    auto* f = dynamic_cast<TDateText*>(first);
    auto* e = dynamic_cast<TDateText*>(execution);
    TEigenkonto* account = GetOwnAccount();
    if (!f || !e || !account)
        return;
    const bool debit = GetEntryKind() == kArtSepaLastschrift;
    int32_t minimum = 0;
    int32_t maximum = 0;
    // The limits depend on the order type and mandate sequence shown right now, so they are asked
    // for anew on each check.
    account->GetVorlaufzeiten(GetEntryKind(), GetEntryState(), GetOrderType(), MandateSequence(), minimum, maximum);
    const DMYLong d1 = f->GetDate();
    const DMYLong d2 = e->GetDate();
    const ExecutionDatePlan plan =
        PlanExecutionDates(d1, d2, Today(), minimum, maximum, debit, GetRepeatFlag(), firstLeft, ask);
    if (plan.ask) {
        // The dates travel as texts in the order first, latest first, execution. ShowPendingAlerts
        // takes the first and third back from these places, so both ends must keep the order.
        QueueAlertWithTexts(debit ? 2324 : 2325, DateToString(plan.first), DateToString(plan.latestFirst),
                            DateToString(plan.execution), "");
        return;
    }
    if (!plan.change)
        return;
    f->SetDate(plan.first, redraw);
    e->SetDate(plan.execution, redraw);
    // Placeholders in the purpose text may contain the date and have to follow the corrected one.
    UpdatePurposeForDate(redraw, plan.execution);
}

void TKontoeintragItemView::ShowPendingAlerts() {
    // The lead-time alerts set the dates on the user's answer; the others
    // are the base's.
    std::vector<PendingAlert> others;
    // The queue is taken out before any alert is shown, so the loop does not walk a list that
    // belongs to the view.
    std::vector<PendingAlert> queued = std::move(fPendingAlerts);
    fPendingAlerts.clear();
    for (PendingAlert& alert : queued) {
        if (alert.alertID != 2324 && alert.alertID != 2325) {
            others.push_back(std::move(alert));
            continue;
        }
        auto* f = dynamic_cast<TDateText*>(FindSubView(EdId("DPAF")));
        auto* e = dynamic_cast<TDateText*>(FindSubView(EdId("DBTM")));
        DMYLong first = 0;
        DMYLong execution = 0;
        // The dates are read back from the alert's texts. If a field is gone or a text is no date,
        // the question is dropped without being shown.
        if (!f || !e || !StringToDate(alert.texts[0], first) || !StringToDate(alert.texts[2], execution))
            continue;
        auto* window = dynamic_cast<TWindow*>(GetWindow());
        const int16_t answer = ShowAlertWithStrings(alert.alertID, window ? window->fWindow : nullptr,
                                                    alert.texts[0], alert.texts[1], alert.texts[2], alert.texts[3]);
        // Answer 1 accepts the proposal. Any other answer leaves both dates as the user typed
        // them.
        if (answer == 1) {
            f->SetDate(first, true);
            e->SetDate(execution, true);
            UpdatePurposeForDate(true, execution);
        }
    }
    fPendingAlerts = std::move(others);
    if (!fPendingAlerts.empty())
        TKontoeintragView::ShowPendingAlerts();
}

// Replaces the panel with the bank and account fields by the one for the given kind. Transfer and
// debit of the same form share a panel identifier but have different resources. Kinds other than
// these four change nothing.
void TKontoeintragItemView::SwitchAccountInput(int16_t kind) {
    int16_t resource = 0;
    uint32_t panel = 0;
    int16_t textItem = 0;
    switch (kind) {
    case kArtUeberweisung: resource = 2355, panel = EdId("vNAT"), textItem = 1; break;
    case kArtLastschrift: resource = 2357, panel = EdId("vNAT"), textItem = 1; break;
    case kArtSepaUeberweisung: resource = 2356, panel = EdId("vSEP"), textItem = 2; break;
    case kArtSepaLastschrift: resource = 2358, panel = EdId("vSEP"), textItem = 2; break;
    default: return;
    }
    auto* window = dynamic_cast<TWindow*>(GetWindow());
    // The target is remembered by its identifier, because the view itself may be freed with the
    // old panel. The new panel can have a field with the same identifier, which then gets the
    // keyboard back.
    const uint32_t targetID = window && window->fTargetView ? window->fTargetView->fIdentifier : 0;
    TView* container = FindSubView(EdId("vINS"));
    if (container) {
        const uint32_t other = panel == EdId("vNAT") ? EdId("vSEP") : EdId("vNAT");
        if (TView* old = container->FindSubView(other)) {
            // The panel is taken out of its container before it is closed and freed, so the
            // container never points to a freed view.
            container->RemoveSubView(old);
            old->Closing();
            old->Free();
        }
        // A panel that already has the wanted identifier stays, together with what is typed in it.
        if (!container->FindSubView(panel)) {
            TView* made = ReadViewResource(this, fDocument, container, resource, VPoint{0, 0});
            // The entry's fields keep no colour of their own, also after a
            // panel came in (as when the editor was filled).
            if (TKontoeintrag* entry = Entry())
                entry->EntferneFeldfarben();
            if (made) {
                made->Opening();
                made->ActivateTree(true);
            }
        }
    }
    if (auto* button = dynamic_cast<TCtlMgr*>(FindSubView(EdId("bKto"))))
        button->SetTitle(res::GetIndString(2321, textItem), true);
    if (targetID != 0)
        if (TView* again = FindSubView(targetID))
            again->BecomeTarget();
}

// Turns the entry from national to SEPA form or back without losing what was typed. The values are
// read first, then panel and kind are switched, and then the values are written into the new
// fields in the new form.
void TKontoeintragItemView::ToggleSepaNational() {
    TKontoeintrag* entry = Entry();
    const int16_t kind = GetEntryKind();
    const int16_t newKind = OtherFormKind(kind);
    if (!entry || newKind == 0)
        return;
    auto* window = dynamic_cast<TWindow*>(GetWindow());
    // The field being edited must let go first, so that its text is taken over. If it refuses, the
    // switch is given up before anything has changed.
    if (window && window->fTargetView && !window->fTargetView->ResignTarget())
        Failure(0, 0x820000);
    int16_t state = GetEntryState();
    int16_t orderType = GetOrderType();
    int32_t textKey = GetTextKeyRaw();
    const uint32_t targetID = window && window->fTargetView ? window->fTargetView->fIdentifier : 0;
    // A temporary account object converts the bank code and number between the two forms. It is
    // released on both ways out and never becomes the editor's counter-party.
    auto* temporary = static_cast<TFremdkonto*>(NewObjectOfClass(&TFremdkonto::ClassRef()));
    FailNil(temporary);
    try {
        temporary->IFremdkonto(0, nullptr);
        temporary->SetBankKennung(Cut(GetBankcodeFieldText(EdId("FBLZ")), 11));
        temporary->SetKontonummer(Cut(GetItemText(EdId("FKTO")), 43));
        temporary->SetInhaber(Cut(GetItemText(EdId("FNAM")), 54));
        WaehrungCode currency = 0;
        // Amount and purpose are read before the panel changes and written back afterwards, so
        // they survive even if their fields are replaced.
        const double amount = GetAmountField(EdId("DMBT"), currency);
        std::string purpose;
        TPlatzhalterListe runs;
        GetZweck(purpose, runs);
        // Must run before the entry changes its kind and its form, because it needs the old key
        // and order type.
        textKey = TextKeyForForm(newKind, textKey, orderType, purpose);
        SwitchAccountInput(newKind);
        // The account chooser may have come in with the new panel and then does not know its
        // editor yet.
        RichteFremdkontoWahlEin();
        // From here on GetEntryKind reports the new kind, which SetOrderForm, ShowCounterparty and
        // ShowOwnAccount below depend on. The conversion of the order type is still given the old
        // kind.
        entry->fEintragsart = newKind;
        // A SEPA debit is not kept in state 1 and goes to state 2.
        if (newKind == kArtSepaLastschrift && state == 1)
            state = 2;
        orderType = WandleAuftragsartNationalSepa(kind, state, orderType, 0, 0, textKey);
        SetOrderForm(state, orderType, textKey, true);
        std::string bankText = temporary->GetBankKennung(0);
        std::string numberText = temporary->GetKontonummer(0);
        CounterpartyInForm(*temporary, newKind == kArtSepaUeberweisung || newKind == kArtSepaLastschrift, bankText,
                           numberText);
        // Passing no account and no mandate rewrites the texts alone; the account the editor holds
        // stays the same.
        ShowCounterparty(nullptr, bankText, numberText, temporary->GetInhaber(), GetItemText(EdId("FANS")), false,
                         true);
        SetAmountField(EdId("DMBT"), currency, amount, true);
        SetZweck(purpose, runs);
        if (fOwnAccount) {
            TEigenkonto* account = fOwnAccount;
            // Showing the account already held changes no use count, so this extra use is given
            // back right after the call.
            account->Retain();
            ShowOwnAccount(account, GetItemText(EdId("EBLZ")), GetItemText(EdId("EKTO")), GetItemText(EdId("ENAM")),
                           GetItemText(EdId("EORT")), true, true);
            ReleaseEntity(account);
        }
        SetEndToEndReference(GetEndToEndReference(), true);
    } catch (...) {
        ReleaseEntity(temporary);
        throw;
    }
    ReleaseEntity(temporary);
    if (targetID != 0)
        if (TView* again = FindSubView(targetID))
            again->BecomeTarget();
}

// The field goes first, and an empty or missing one falls back to the stored reference. Text from
// the field is cut to 35 characters.
std::string TKontoeintragItemView::GetEndToEndReference() {
    std::string text = Cut(GetItemText(EdId("EREF")), 35);
    TKontoeintrag* entry = Entry();
    if (text.empty() && entry)
        text = entry->GetSepaReferenz();
    return text;
}

// The reference is set twice: as the text of the field and through the entry, which also gets the
// caption to go with it.
void TKontoeintragItemView::SetEndToEndReference(const std::string& text, bool redraw) {
    TEntityView::SetItemText(EdId("EREF"), text, redraw);
    if (TKontoeintrag* entry = Entry())
        entry->SetReferenzItem(text, EdId("EREF"), redraw, EdId("sERE"));
}

// Brings another tab's panel forward. Selecting the present tab, or moving between two numbers
// without a panel, does nothing and leaves fTab alone.
void TKontoeintragItemView::ShowTab(int16_t index, bool redraw) {
    TView* oldPanel = FindSubView(TabPanelID(fTab));
    TView* newPanel = FindSubView(TabPanelID(index));
    if (oldPanel == newPanel)
        return;
    auto* window = dynamic_cast<TWindow*>(GetWindow());
    // A field in the old panel that refuses to give up the keyboard blocks the change. The popup
    // is set back to the tab still shown before the action is broken off, so the two do not
    // disagree.
    if (oldPanel && window && window->fTargetView && window->fTargetView->IsDescendantOf(oldPanel) &&
        !window->fTargetView->ResignTarget()) {
        if (auto* tabs = dynamic_cast<TPopup*>(FindSubView(EdId("PZEG"))))
            tabs->SetCurrentItem(fTab, redraw);
        Failure(0, 0x820000);
    }
    if (oldPanel) {
        // The old panel is moved out of the way and hidden as well, and the new one comes to the
        // origin, as the panels share one place.
        oldPanel->MoveTo(1000, 1000, redraw);
        oldPanel->Show(false, redraw);
    }
    if (newPanel) {
        newPanel->MoveTo(0, 0, redraw);
        newPanel->Show(true, redraw);
        // A disabled panel, as in a locked editor, does not get the keyboard.
        if (newPanel->IsViewEnabled())
            newPanel->BecomeTarget();
    }
    fTab = index;
}

// Runs one modal dialog: fill prepares the fields before it appears, and read takes them over
// after OK. Any other answer returns false without calling read, so cancelling changes nothing.
bool RunEditorDialog(int16_t resource, const std::function<void(TWindow*)>& fill,
                     const std::function<void(TWindow*)>& read) {
    TWindow* window = NewWindowFromViewResource(resource, nullptr);
    FailNil(window);
    // Closes the window on every way out. Exceptions are swallowed because one leaving a
    // destructor while another is under way would end the program.
    struct Closer {
        TWindow* window;
        ~Closer() {
            try {
                window->Close();
            } catch (...) {
            }
        }
    } closer{window};
    auto* dialog = dynamic_cast<TDialogView*>(window->FindSubView(EdId("DLOG")));
    FailNil(dialog);
    fill(window);
    const KontoeintragEditorDienste& dienste = GetKontoeintragEditorDienste();
    // The posing can be replaced by a service, so a dialog can be answered without a user. Without
    // one the dialog poses itself.
    const uint32_t answer = dienste.poseModally ? dienste.poseModally(dialog) : dialog->PoseModally();
    if (answer != EdId("OK  "))
        return false;
    // The fields must be read here, while the window is still open; it closes when the function
    // returns.
    read(window);
    return true;
}

// A dialog without the field gives an empty text, the same as an empty field.
std::string DialogFieldText(TView* root, uint32_t identifier) {
    std::string text;
    if (auto* field = dynamic_cast<TStaticText*>(root->FindSubView(identifier)))
        field->GetText(text);
    return text;
}

void SetDialogFieldText(TView* root, uint32_t identifier, const std::string& text, bool redraw) {
    if (auto* field = dynamic_cast<TStaticText*>(root->FindSubView(identifier)))
        field->SetText(text, redraw);
}

// Chooses the order type of a foreign transfer, either on its own or by asking the user. First
// each type is checked against the account and a suitable one is preselected; the result goes into
// the order form with state 4.
void TKontoeintragItemView::ChooseForeignTransferType(bool dialog, bool redraw) {
    TKontoeintrag* entry = Entry();
    TEigenkonto* account = GetOwnAccount();
    const int16_t current = GetOrderType();
    struct Choice {
        uint32_t button;
        int16_t type;
        bool supported;
        bool conditional;
    };
    std::vector<Choice> choices;
    int16_t preselected = 0;
    for (uint32_t button : kTransferTypeButtons) {
        const int16_t type = TransferTypeOfButton(button);
        // Without an own account no type can be ruled out, so all are offered.
        const bool supported = !account || account->IsZahlungsartErlaubt(kArtSepaUeberweisung, 4, type);
        // The kernel's flag comes back set when its yes does not rest on a
        // transaction the user parameter data list for the account.
        bool conditional = false;
        if (supported && account && dialog) {
            const std::string segment = GeschaeftsvorfallSegment(4, kArtSepaUeberweisung, type);
            bool flag = true;
            conditional = !segment.empty() && account->IsJobErlaubt(segment, flag) && flag;
        }
        choices.push_back({button, type, supported, conditional});
        // The first permitted type is preselected, but the current type wins if it is permitted
        // too. With 31 and 33 permitted and 33 current, 31 is noted first and then replaced by 33,
        // and later types no longer change it.
        if (supported && IsAuftragsartErlaubt(entry, account, kArtSepaUeberweisung, type, 4))
            if (preselected == 0 || type == current)
                preselected = type;
    }
    int16_t chosen = 0;
    if (!dialog) {
        // If no type is permitted, the automatic choice still needs a result and takes that of
        // HASE.
        chosen = preselected != 0 ? preselected : TransferTypeOfButton(EdId("HASE"));
    } else {
        RunEditorDialog(
            kTransferTypeDialog,
            [&](TWindow* window) {
                for (const Choice& choice : choices) {
                    // The button's label: 's' and the button's last three letters.
                    const uint32_t label = (choice.button & 0x00FFFFFFu) | (uint32_t{'s'} << 24);
                    if (choice.supported) {
                        if (choice.conditional)
                            SetDialogFieldText(window, label, res::GetIndString(kTransferTypeNotes, 2), false);
                        continue;
                    }
                    // A type the account does not offer stays visible but disabled, with a note in
                    // place of its label.
                    DisableEditorField(window, choice.button, true, false);
                    SetDialogFieldText(window, label, res::GetIndString(kTransferTypeNotes, 1), false);
                }
                const auto shown = std::find_if(choices.begin(), choices.end(),
                                                [&](const Choice& c) { return c.type == preselected; });
                if (shown != choices.end()) {
                    if (auto* radio = dynamic_cast<TRadio*>(window->FindSubView(shown->button)))
                        radio->SetState(true, false);
                } else {
                    // With nothing preselected, the first button is switched off and disabled, so
                    // that a selection coming from the resource cannot be confirmed by OK.
                    if (auto* radio = dynamic_cast<TRadio*>(window->FindSubView(choices.front().button)))
                        radio->SetState(false, false);
                    DisableEditorField(window, choices.front().button, true, false);
                }
            },
            [&](TWindow* window) {
                // A cluster without a selection leaves the choice at 0, which counts as no choice
                // below.
                if (auto* cluster = dynamic_cast<TCluster*>(window->FindSubView(EdId("HART"))))
                    if (const uint32_t button = cluster->GetSelectedRadio(); button != kNoItem)
                        chosen = TransferTypeOfButton(button);
            });
    }
    // 0 remains after cancelling, and the order form then stays as it is.
    if (chosen != 0)
        SetOrderForm(4, chosen, GetTextKeyRaw(), redraw);
}

// Lets the user edit the reference and, for SEPA debits, the address with its country as well. It
// returns the new reference, or the given one unchanged when the dialog is cancelled; the address
// goes directly into its field.
std::string TKontoeintragItemView::EditReferenceAndAddress(const std::string& reference) {
    const bool debit = GetEntryKind() == kArtSepaLastschrift;
    std::string result = reference;
    RunEditorDialog(
        debit ? kDebitReferenceDialog : kReferenceDialog,
        [&](TWindow* window) {
            SetDialogFieldText(window, EdId("ENDE"), reference, false);
            if (!debit)
                return;
            // Connects the country button with the field for the country code before the field is
            // filled.
            BindCountryButton(window, EdId("?LND"), EdId("KLND"));
            const std::string address = Cut(GetItemText(EdId("FANS")), kAddressLength);
            SetDialogFieldText(window, EdId("STRA"), GetAdressStrasse(address), false);
            SetDialogFieldText(window, EdId("KORT"), GetAdressOrt(address), false);
            SetDialogFieldText(window, EdId("KLND"), GetAdressLand(address), false);
        },
        [&](TWindow* window) {
            result = Cut(DialogFieldText(window, EdId("ENDE")), 35);
            if (!debit)
                return;
            const std::string street = Cut(DialogFieldText(window, EdId("STRA")), 35);
            const std::string city = Cut(DialogFieldText(window, EdId("KORT")), 35);
            const std::string country = Cut(DialogFieldText(window, EdId("KLND")), 2);
            // The parts are replaced in the present address, so an additional line this dialog
            // does not show is kept. If street, city and country are all empty, the whole address
            // is cleared, that line included.
            std::string address = Cut(GetItemText(EdId("FANS")), kAddressLength);
            SetAdressStrasse(address, street);
            SetAdressOrt(address, city);
            SetAdressLand(address, country);
            if (street.empty() && city.empty() && country.empty())
                address.clear();
            TEntityView::SetItemText(EdId("FANS"), address, false);
        });
    return result;
}

// After cancelling, the old reference is simply written back, so no separate case is needed.
void TKontoeintragItemView::EditAdditionalData() {
    SetEndToEndReference(EditReferenceAndAddress(GetEndToEndReference()), true);
}

// The address is held in one string that both steps share: the first takes the three parts out of
// it, the second puts the edited parts back into it. After cancelling, the field is not written.
void TKontoeintragItemView::EditCounterpartyAddress() {
    std::string address = Cut(GetItemText(EdId("FANS")), kAddressLength);
    RunEditorDialog(
        kAddressDialog,
        [&](TWindow* window) {
            SetDialogFieldText(window, EdId("KZUS"), GetAdressZusatz(address), false);
            SetDialogFieldText(window, EdId("STRA"), GetAdressStrasse(address), false);
            SetDialogFieldText(window, EdId("KORT"), GetAdressOrt(address), false);
        },
        [&](TWindow* window) {
            SetAdressZusatz(address, Cut(DialogFieldText(window, EdId("KZUS")), 35));
            SetAdressStrasse(address, Cut(DialogFieldText(window, EdId("STRA")), 35));
            SetAdressOrt(address, Cut(DialogFieldText(window, EdId("KORT")), 35));
            TEntityView::SetItemText(EdId("FANS"), address, true);
        });
}

// Finds the counter-party's bank after the account number was left. A bank code already in the
// field has priority; otherwise the code inside a German IBAN is used and the BIC is filled in
// from the bank found.
void TKontoeintragItemView::LookupBankFromIBAN() {
    if (!GetBankcodeFieldText(EdId("FBLZ")).empty()) {
        TBank* bank = GetBankOfField(EdId("FBLZ"));
        SetCounterpartyBank(bank, false, true);
        ReleaseEntity(bank);
        return;
    }
    std::string iban;
    TBank* bank = nullptr;
    if (NormalizeIBAN(GetItemText(EdId("FKTO")), true, iban)) {
        std::string account;
        std::string code;
        BLZ blz = 0;
        // An IBAN from elsewhere cannot be split this way. The bank then stays null and the name
        // field is cleared.
        if (SplitGermanIBAN(iban, 1, account, code) && ParseBLZ(code, blz, true))
            bank = GetBankByID(blz);
        if (bank)
            if (auto* field = dynamic_cast<TBankcodeText*>(FindSubView(EdId("FBLZ"))))
                field->SetText(Cut(bank->GetBIC(), 11), true);
    }
    SetCounterpartyBank(bank, false, true);
    ReleaseEntity(bank);
}

// Collects what a debit return needs, reports the first thing missing and otherwise hands
// everything to the assistant.
void TKontoeintragItemView::StartDebitReturn() {
    TKontoeintrag* entry = Entry();
    if (!entry)
        return;
    // The checks below read the stored entry and not the controls. Changes not yet saved would go
    // unnoticed, so the user is asked to store them; answer 1 does so and any other answer goes on
    // without storing.
    if (entry->IsModified()) {
        auto* window = dynamic_cast<TWindow*>(GetWindow());
        if (StdAlert(2319, window ? window->fWindow : nullptr) == 1)
            StoreRecord(true);
    }
    TEigenkonto* account = GetOwnAccount();
    if (!account)
        Failure(-32532, 0);
    DebitReturnFacts facts;
    facts.accountOffersReturn = account->HasKernelHBCIZugang();
    facts.hasOwnAccountNumber = !entry->GetEigenKontonummer(1).empty();
    facts.hasOwnBankCode = account->GetBLZ() != 0;
    const int16_t format = entry->GetFremdFormat() == 2 ? 2000 : 1001;
    facts.hasCounterpartyAccount = !entry->GetFremdKontonummer(format).empty();
    // The bank code in the account's own format: the text formats above
    // are formats of account numbers only.
    facts.hasCounterpartyBankCode = !entry->GetFremdBankcode(entry->GetFremdFormat()).empty();
    facts.hasCounterpartyName = !entry->GetFremdkontoName().empty();
    // The amount due today is delivered in cents and divided by 100, as the check compares it in
    // whole units.
    facts.amountToday = entry->GetZahlbetrag(entry->GetWaehrung(), Today()) / 100;
    facts.hasBookingDate = entry->GetBuchungsdatum() != 0;
    if (const int16_t item = FirstFailingDebitReturnCheck(facts); item != 0) {
        std::string text = res::GetIndString(2303, item);
        // This message has a place for the account's name, which the others do not have.
        if (item == 38)
            ReplaceSubstring(text, "^0", Cut(account->GetBezeichnung(), 31));
        auto* window = dynamic_cast<TWindow*>(GetWindow());
        ShowAlertWithStrings(2320, window ? window->fWindow : nullptr, "", "", "", text);
        return;
    }
    KontoAssistentStart start;
    start.resources = {3300, 3516, 3305};
    // The access may run under a bank code of its own; 0 means there is none and the account's
    // code is used.
    start.zugangBLZ = account->GetZugangBLZ() != 0 ? account->GetZugangBLZ() : account->GetBLZ();
    start.zugangsart = account->fZugangsart;
    start.zugangTexte = {Cut(account->GetZugangAdresse(), 255), Cut(account->GetBenutzerkennung(), 255),
                         Cut(account->GetKundenID(), 255)};
    start.nummer = account->GetHBCIVersion();
    start.panel = EdId("ABBG");
    start.entry = entry;
    // Without a registered assistant the prepared data are dropped and nothing happens.
    if (AssistentStarter())
        AssistentStarter()(start);
}

// The readers read the controls first.

int32_t TKontoeintragItemView::GetTextKey() {
    if (auto* popup = dynamic_cast<TPopup*>(FindSubView(EdId("PTSL"))))
        return PopupValue(popup);
    return TKontoeintragView::GetTextKey();
}

int32_t TKontoeintragItemView::GetPurposeCodeWord() {
    if (auto* popup = dynamic_cast<TPopup*>(FindSubView(EdId("PPPC"))))
        return PopupValue(popup);
    return TKontoeintragView::GetPurposeCodeWord();
}

// Depending on the layout the result is a text key class from PTSL or an ISO code from PPPC, and
// without either popup the stored value. TextKeyForForm and SetOrderForm accept both forms for
// this reason.
int32_t TKontoeintragItemView::GetTextKeyRaw() {
    if (auto* popup = dynamic_cast<TPopup*>(FindSubView(EdId("PTSL"))))
        return PopupValue(popup);
    if (auto* popup = dynamic_cast<TPopup*>(FindSubView(EdId("PPPC"))))
        return PopupValue(popup);
    return TKontoeintragView::GetTextKeyRaw();
}

// The popup holds state and order type in one value, so it is decoded and half of it used.
// GetOrderType takes the other half.
int16_t TKontoeintragItemView::GetEntryState() {
    if (auto* popup = dynamic_cast<TPopup*>(FindSubView(EdId("PFOR")))) {
        int16_t state = 0;
        int16_t orderType = 0;
        DecodeOrderForm(static_cast<int16_t>(PopupValue(popup)), state, orderType);
        return state;
    }
    return TKontoeintragView::GetEntryState();
}

int16_t TKontoeintragItemView::GetOrderType() {
    if (auto* popup = dynamic_cast<TPopup*>(FindSubView(EdId("PFOR")))) {
        int16_t state = 0;
        int16_t orderType = 0;
        DecodeOrderForm(static_cast<int16_t>(PopupValue(popup)), state, orderType);
        return orderType;
    }
    return TKontoeintragView::GetOrderType();
}

// Gives the account shown in the editor, which may differ from the stored entry's until it is
// saved. No use is added, so a caller that keeps the pointer has to retain it.
TEigenkonto* TKontoeintragItemView::GetOwnAccount() { return fOwnAccount; }

// Lets go of the account object while the texts in the fields stay as they are.
void TKontoeintragItemView::LoeseFremdkonto() {
    ReleaseEntity(fCounterparty);
    fCounterparty = nullptr;
}

void TKontoeintragItemView::SetEigenkonto(TEigenkonto* account, const std::string& bank, const std::string& number,
                                          const std::string& name, const std::string& place, bool useEntity) {
    if (account)
        account->Retain();
    ShowOwnAccount(account, bank, number, name, place, useEntity, true);
}

// The caller keeps its use, so one is added for the editor to take over. If the editor already
// holds this account, it takes none and the added one is released again.
void TKontoeintragItemView::SetFremdkonto(TKonto* account, const std::string& bank, const std::string& number,
                                          const std::string& name, const std::string& address) {
    if (account)
        account->Retain();
    // Has to be found out before SetCounterparty, after which the two pointers are equal in either
    // case.
    const bool held = account == fCounterparty;
    SetCounterparty(account, bank, number, name, address, true);
    if (held)
        ReleaseEntity(account);
}

void TKontoeintragItemView::SetAuftragsDaten(int16_t state, int16_t orderType, int32_t purposeCode) {
    SetOrderForm(state, orderType, purposeCode, true);
}

void TKontoeintragItemView::SetSkonto(bool absolute, WaehrungCode currency, double value) {
    SetDiscount(absolute, currency, value, true);
}

// The box is enabled for orders that are not pending, hence the negated flag.
void TKontoeintragItemView::SetWiederholung(bool repeat, int16_t count, int16_t turnusCode, bool pendingOrder) {
    SetRecurrence(repeat, count, turnusCode, !pendingOrder, true);
}

// Reads DPAF in every case, unlike GetExecutionDate, which turns to DBTM for scheduled orders.
DMYLong TKontoeintragItemView::GetAusfuehrungsdatum() {
    auto* field = dynamic_cast<TDateText*>(FindSubView(EdId("DPAF")));
    return field ? field->GetDate() : 0;
}

// No use is added, and the result is null while no bank has been found.
TBank* TKontoeintragItemView::GetFremdBankEntity() { return fCounterpartyBank; }

// ---- the editor's commands, keys, events and the changes made elsewhere

namespace {

enum : int16_t {
    kCmdEditForm = 176,
    kCmdPrintForm = 177,
    kCmdPreviewForm = 178,
    kCmdExecuteNow = 2650,
    kCmdExecuteWithQueries = 2652,
    kCmdStoreEntry = 1020,
    kCmdNewEntry = 1021,
    kCmdShowEntryInList = 1022,
};
constexpr int16_t kExecuteNowMenuList = 2650;
constexpr int16_t kExecuteNowMenuItem = 7;
constexpr int16_t kAlertExecuteNow = 2323;
constexpr int16_t kAlertDiscardedNotExecuted = 2322;
constexpr int16_t kUserCancel = -128;
// The answer by which AfterDismiss recognises that the user discarded the changes.
constexpr int16_t kSaveAnswerDiscarded = 3;
constexpr int16_t kEditorButtonEvent = 3;
constexpr int16_t kEditorFieldLeftEvent = 27;
constexpr uint32_t kNoDismisser = 0x20202020; // '    '

// With no alert service set, the answer is 1, which ExecuteOrderNow takes as permission to go on.
int16_t EditorAlert(int16_t alertID, TView* view) {
    const KontoeintragEditorDienste& dienste = GetKontoeintragEditorDienste();
    return dienste.alert ? dienste.alert(alertID, view) : 1;
}

// Filled with the standard services on first use, so they are in place without any call at the
// start of the program.
KontoeintragEditorDienste& EditorDienste() {
    static KontoeintragEditorDienste dienste = StandardKontoeintragEditorDienste();
    return dienste;
}

bool IsPrintableKind(int16_t kind) {
    switch (kind) {
    case 2: case 3: case 4: case 6: case 7: case 8: case 9: case 11: return true;
    default: return false;
    }
}

// Orders and printable kinds overlap but are not the same: 5 and 10 are orders without a form,
// while 6 to 8 can be printed without being orders.
bool IsOrderKind(int16_t kind) { return (kind >= 2 && kind <= 5) || (kind >= 9 && kind <= 11); }

} // namespace

// Decides from plain facts which commands apply, without touching a control or a menu. Without an
// entry the result stays as it was initialised.
EditorCommandEnabling EnableEditorCommands(const EditorCommandFacts& f) {
    EditorCommandEnabling e;
    if (!f.shown)
        return e;
    // A pending entry can be printed even if its list is read-only, but one that is sent or locked
    // cannot.
    e.printable = IsPrintableKind(f.kind) && !f.sent && (f.writable || f.pending) && !f.locked;
    // A repeating entry can be sent just as a standing order. Nothing can be sent while another
    // execution is running.
    e.sendable = !f.executionRunning && IsOrderKind(f.kind) && !f.pending && !f.sent && f.writable &&
                 (!f.repeating || f.standingOrder) && !f.locked;
    e.store = !f.repeating;
    e.newRecord = f.kind != kArtSammelauftrag;
    return e;
}

// Builds the services for normal operation. The form layout and form printing services are not set
// here, and DoMenuCommand tests for them before each use.
KontoeintragEditorDienste StandardKontoeintragEditorDienste() {
    KontoeintragEditorDienste d;
    d.alert = [](int16_t alertID, TView* view) -> int16_t {
        auto* window = view ? dynamic_cast<TWindow*>(view->GetWindow()) : nullptr;
        return ShowAlertWithStrings(alertID, window ? window->fWindow : nullptr, "", "", "", "");
    };
    // The question is passed on to the services of the list views; without an answer from there,
    // no execution is taken to be running.
    d.executionRunning = [] {
        const EintragsAnsichtDienste& lists = GetEintragsAnsichtDienste();
        return lists.executionRunning ? lists.executionRunning() : false;
    };
    d.commandKeyDown = [] { return IsCommandKeyDown(); };
    d.poseModally = [](TDialogView* dialog) { return dialog->PoseModally(); };
    // Opens the account book and then looks it up again to get at its list view. The result is
    // null if no book is found.
    d.openAccountBook = [](TEigenkonto* account) -> TGridView* {
        OpenKontobuch(account);
        TKontobuchkartei* book = FindKontobuchView(account);
        return book ? book->fListView : nullptr;
    };
    return d;
}

const KontoeintragEditorDienste& GetKontoeintragEditorDienste() { return EditorDienste(); }

// Returns the former services, so a caller that replaces them for a while can put them back.
KontoeintragEditorDienste SetKontoeintragEditorDienste(KontoeintragEditorDienste dienste) {
    KontoeintragEditorDienste old = std::move(EditorDienste());
    EditorDienste() = std::move(dienste);
    return old;
}

// Closes this editor and opens one for another entry, carrying over the tab and, for a new entry,
// kind, order form and account. It takes over the caller's use of the other entry, also when it
// fails. This view no longer exists after the window is closed, so whatever is needed later must
// be read before.
void TKontoeintragView::SwitchToEntity(TEntity* entity) {
    auto* other = dynamic_cast<TKontoeintrag*>(entity);
    TKontoeintrag* entry = Entry();
    if (!other || !entry) {
        TPendingAlertEntityView::SwitchToEntity(entity);
        return;
    }
    // What the next editor takes over of this one.
    TEntityList* ownerList = entry->fOwnerList;
    const int16_t kind = entry->GetKind();
    const int16_t state = GetEntryState();
    const int16_t orderType = GetOrderType();
    const int32_t textKey = GetTextKeyRaw();
    TEigenkonto* account = GetOwnAccount();
    // The closing editor releases its account, so a use is taken here to keep it alive until the
    // new entry has it.
    if (account)
        account->Retain();
    auto* tabs = dynamic_cast<TPopup*>(FindSubView(EdId("PZEG")));
    const int16_t tab = tabs ? tabs->GetCurrentItem() : fTab;
    const bool hasEW = FindSubView(EdId("isEW")) != nullptr;
    const bool ew = hasEW && IsItemOn(EdId("isEW"));

    int32_t failure = 0;
    // A failure while closing is noted and not raised at once, so that the other entry still gets
    // its editor. It is raised at the very end.
    if (auto* window = dynamic_cast<TWindow*>(GetWindow())) {
        try {
            window->Close();
        } catch (const TMAException& caught) {
            failure = caught.error;
        } catch (...) {
            failure = -108;
        }
    }
    // The window and this view are gone now: only locals from here on.
    try {
        // An entry that was stored before keeps its own data; the values are taken over by a new
        // one alone.
        if (other->IsNew()) {
            other->WechsleArt(kind, 0, 0);
            other->fStatus = state;
            other->fAuftragsart = orderType;
            other->fPurposeCode = textKey;
            if (account) {
                other->SetEigenkontoEntity(account);
                other->SetWaehrung(account->GetKontowaehrung());
            }
        }
    } catch (...) {
        ReleaseEntity(account);
        other->Release();
        throw;
    }
    ReleaseEntity(account);
    // The caller's use of the other entry goes to its new editor, which
    // gives it back when it closes; an editor already open keeps its own.
    const bool alreadyOpen = other->fEditView != nullptr;
    try {
        other->OpenEditWindow(ownerList, false, nullptr);
    } catch (...) {
        other->Release();
        throw;
    }
    if (alreadyOpen)
        other->Release();
    // Setting the popup alone would not change the panel. The event sent after it makes the new
    // editor show the tab.
    if (auto* next = dynamic_cast<TKontoeintragView*>(other->fEditView)) {
        if (auto* nextTabs = dynamic_cast<TPopup*>(next->FindSubView(EdId("PZEG")))) {
            nextTabs->SetCurrentItem(tab, true);
            next->DoEvent(nextTabs, kEditorPopupEvent);
        }
        // The box is carried over when both editors have it and the states differ, and the entry
        // then shows its data to match.
        if (hasEW && next->FindSubView(EdId("isEW")) && next->IsItemOn(EdId("isEW")) != ew) {
            next->SetOnOff(EdId("isEW"), ew, true);
            other->ZeigeDaten(!ew);
        }
    }
    if (failure != 0)
        Failure(failure, 0);
}

// Stores the present entry, creates one of the same kind and moves the editor to it.
void TKontoeintragView::NewRecord() {
    TKontoeintrag* entry = Entry();
    if (!entry) {
        TPendingAlertEntityView::NewRecord();
        return;
    }
    // Comes first, so that a store that fails stops everything before a new entry exists.
    StoreRecord(false);
    TEntityList* list = entry->fOwnerList;
    const int16_t kind = entry->GetKind();
    TKontoeintrag* created = nullptr;
    // The list creates the entry if there is one, as it knows the class it holds. Otherwise a
    // free-standing entry is made with the kind given directly.
    if (list) {
        created = dynamic_cast<TKontoeintrag*>(list->NewEntity());
        FailNil(created);
        created->WechsleArt(kind, 0, 0);
    } else {
        created = NewKontoeintrag(kKontoeintragType, 0, kind);
        FailNil(created);
    }
    // The type code follows from whether the new entry is an order; templates keep theirs.
    if (created->GetTypeCode() != kVorlageKontoeintragType)
        created->SetTypeCode(created->IsAuftrag() ? kKontoeintragType : kKontobuchEintragType);
    try {
        // A new record: its id and new-entity state, so that its first store
        // inserts it (a stored balance entry would otherwise be looked for
        // and not found).
        created->PrepareNew();
        // A statement entry is set up with the account and today's date and is saved at once,
        // before the editor opens.
        if (kind == kArtKontoauszug) {
            created->InitKontoauszug(GetOwnAccount(), "", Today());
            created->Save(nullptr, 0);
        }
    } catch (...) {
        created->Release();
        throw;
    }
    // A list that keeps its entries holds a use of the new one; the editor
    // takes the creation's.
    const bool holds = list && list->KeepsEntities();
    if (holds)
        created->Retain();
    // This view is gone after the call, so the lines below use nothing but local variables.
    SwitchToEntity(created);
    if (holds)
        list->EntityAdded(created, true, false);
}

// Selects the entry's row in the list it belongs to. A pending entry is looked for in the account
// book or, if it is part of a collection, in the list of the collection's editor.
void TKontoeintragView::ShowInList() {
    TKontoeintrag* entry = Entry();
    if (!entry || !entry->IsPendingEntry()) {
        TPendingAlertEntityView::ShowInList();
        return;
    }
    const int32_t link = entry->GetSammlerID();
    // 0 means the entry belongs to no collection.
    if (link == 0) {
        const KontoeintragEditorDienste& dienste = GetKontoeintragEditorDienste();
        TEigenkonto* account = GetOwnAccount();
        TGridView* book = account && dienste.openAccountBook ? dienste.openAccountBook(account) : nullptr;
        auto* books = dynamic_cast<TEntityTextGridView*>(book);
        if (books && books->fEntityList) {
            // The row by the entry's key: the book reads its rows from the
            // store and keeps none.
            const int32_t row = books->fEntityList->IdentityIndexOf(entry);
            if (row > 0) {
                // Row numbers start at 1, and the selection runs from column 1 to the last, so the
                // whole row is marked.
                books->SelectCellRect(1, static_cast<int16_t>(row), books->fColumnCount, static_cast<int16_t>(row), false, true, true);
                books->RevealSelection(true);
            }
        }
        return;
    }
    TKontoeintrag* holder = GetKontoeintragByID(entry->GetTypeCode(), link);
    if (!holder)
        return;
    holder->OpenEditWindow(nullptr, false, nullptr);
    // The editor is fetched while the holder is still in use here. After the release just the view
    // is used.
    TView* editor = holder->fEditView;
    holder->Release();
    auto* list = editor ? dynamic_cast<TEntityTextGridView*>(editor->FindSubView(EdId("LIST"))) : nullptr;
    if (list && list->fEntityList) {
        const int32_t row = list->fEntityList->IdentityIndexOf(entry);
        if (row > 0) {
            list->SelectCellRect(1, static_cast<int16_t>(row), list->fColumnCount, static_cast<int16_t>(row), false, true, true);
            list->RevealSelection(true);
        }
    }
}

// The base class enables what it can, and this method takes away what does not suit an entry. A
// command is joined with its former state, so none is enabled that the base had left off.
void TKontoeintragView::DoSetupMenus() {
    TPendingAlertEntityView::DoSetupMenus();
    TKontoeintrag* entry = Entry();
    EditorCommandFacts facts;
    facts.shown = entry != nullptr;
    facts.kind = entry ? entry->GetKind() : 0;
    // The facts not filled in matter for printing and sending alone, and those two results are not
    // used here.
    facts.repeating = entry && GetRepeatFlag();
    const EditorCommandEnabling narrowed = EnableEditorCommands(facts);
    EnableCommand(kCmdNewEntry, IsCommandEnabled(kCmdNewEntry) && narrowed.newRecord);
    EnableCommand(kCmdStoreEntry, IsCommandEnabled(kCmdStoreEntry) && narrowed.store);
}

void TKontoeintragView::SetLocked(bool locked) {
    TKontoeintrag* entry = Entry();
    // An entry with an execution date is locked even if the caller asks for it to be unlocked.
    const bool byState = entry && entry->GetAusgefuehrtDatum() != 0;
    TPendingAlertEntityView::SetLocked(locked || byState);
    if (!(locked || byState))
        return;
    // The explanation and the tabs stay usable in a locked editor.
    for (uint32_t item : {EdId("BLEG"), EdId("PZEG")}) {
        TView* view = FindSubView(item);
        if (!view)
            continue;
        // Undimming and enabling are separate settings, and both have to be reversed after the
        // base class has locked all controls.
        if (auto* control = dynamic_cast<TControl*>(view))
            control->SetDimmed(false, true);
        view->SetViewEnabled(true, true);
    }
}

// Gathers the facts from the controls and the entry as they are at the moment the menus are set
// up.
EditorCommandFacts TKontoeintragItemView::GetCommandFacts() {
    EditorCommandFacts f;
    TKontoeintrag* entry = Entry();
    if (!entry)
        return f;
    f.shown = true;
    f.kind = entry->GetKind();
    f.sent = entry->GetAusgefuehrtDatum() != 0;
    f.pending = entry->IsPendingEntry();
    TEntityList* list = entry->fOwnerList;
    // The entry's list decides whether it can be written. Without a list the database does, and
    // without a database it counts as writable.
    f.writable = list ? !list->IsReadOnly() : !(gCurrentDatabase && gCurrentDatabase->IsReadOnly());
    f.repeating = GetRepeatFlag();
    f.standingOrder = IsDauerAuftragsart(GetOrderType());
    const KontoeintragEditorDienste& dienste = GetKontoeintragEditorDienste();
    f.executionRunning = dienste.executionRunning && dienste.executionRunning();
    // The lock box on screen goes before the stored state, so a lock just switched on takes effect
    // before saving.
    f.locked = FindSubView(EdId("LOCK")) ? IsItemOn(EdId("LOCK")) : entry->IsGesperrt();
    return f;
}

// Adds the commands for forms and execution to those set up by the base class. The variant with
// queries is switched off in this editor in every case.
void TKontoeintragItemView::DoSetupMenus() {
    TKontoeintragView::DoSetupMenus();
    const EditorCommandEnabling e = EnableEditorCommands(GetCommandFacts());
    EnableCommand(kCmdEditForm, e.printable);
    EnableCommand(kCmdPrintForm, e.printable);
    EnableCommand(kCmdPreviewForm, e.printable);
    EnableCommand(kCmdExecuteNow, e.sendable);
    // The editor's wording of the command; the menu's own without one.
    if (const std::string text = res::GetIndString(kExecuteNowMenuList, kExecuteNowMenuItem); !text.empty())
        SetCommandText(kCmdExecuteNow, text);
    EnableCommand(kCmdExecuteWithQueries, false);
}

// Commands are either finished here, with null as the result, or returned as an object for the
// application to perform.
TCommand* TKontoeintragItemView::DoMenuCommand(int16_t command) {
    TKontoeintrag* entry = Entry();
    const KontoeintragEditorDienste& dienste = GetKontoeintragEditorDienste();
    switch (command) {
    case kCmdEditForm:
        // Services that are not set make the command do nothing.
        if (entry && dienste.editFormLayout)
            dienste.editFormLayout(entry->GetKind());
        return nullptr;
    case kCmdPrintForm:
    case kCmdPreviewForm: {
        if (!entry || !dienste.formHandler)
            return nullptr;
        // The handler goes with the scope, also when printing fails.
        std::unique_ptr<ZahlungsformularHandler> handler = dienste.formHandler(GetExecutionDate(), entry);
        if (!handler)
            return nullptr;
        if (TCommand* print = handler->MakeCommand(command))
            PerformCommand(print);
        return nullptr;
    }
    case kCmdExecuteNow: return ExecuteOrderNow();
    // Creating a record ends with this window being closed, so nothing of this view may be used
    // after the call.
    case kCmdNewEntry: NewRecord(); return nullptr;
    case kCmdShowEntryInList: ShowInList(); return nullptr;
    default: return TKontoeintragView::DoMenuCommand(command);
    }
}

// Stores the entry and returns the command that executes it. Each step can end the process: the
// user's refusal, a store that fails or changes that were discarded.
TCommand* TKontoeintragItemView::ExecuteOrderNow() {
    if (EditorAlert(kAlertExecuteNow, this) == 2)
        Failure(kUserCancel, 0);
    StoreRecord(false);
    // A store that went through marks the editor as dismissed. Without the mark there is nothing
    // to execute.
    if (!fDismissed)
        return nullptr;
    // The store went through: the editor stays open.
    ResetDismissal();
    fDismisser = kNoDismisser;
    // The changes were thrown away, so what would be executed is not what the user had on screen.
    // He is told that nothing was sent.
    if (fLastAnswerWas3) {
        EditorAlert(kAlertDiscardedNotExecuted, this);
        return nullptr;
    }
    TKontoeintrag* entry = Entry();
    if (!entry)
        return nullptr;
    entry->Retain();
    // Keeps the entry alive until the command has been built, whichever way the function is left.
    struct Held {
        TKontoeintrag* entry;
        ~Held() { entry->Release(); }
    } held{entry};
    // Purpose lines the store did not take are shown as stored.
    if (FindSubView(EdId("VZCK")) && GetItemText(EdId("VZCK")) != entry->GetVerwendungszweck(0))
        TEntityView::SetItemText(EdId("VZCK"), entry->GetVerwendungszweck(0), false);
    CommitLastCommand();
    const KontoeintragEditorDienste& dienste = GetKontoeintragEditorDienste();
    EintragsBefehl request;
    request.className = "TAusfuehrungsCommandForTransfer";
    request.command = kCmdExecuteNow;
    request.objects = {entry};
    // Holding the command key passes 1 along with the entry, otherwise 0.
    request.values = {dienste.commandKeyDown && dienste.commandKeyDown() ? 1 : 0};
    return MakeEintragsBefehl(request);
}

// Command key and digit reach the controls directly: 1 to 4 the tabs, 5 and 6 the account chooser,
// 7 the additional data. If the control is missing, or the tabs are disabled, the key goes on to
// the base class.
TCommand* TKontoeintragItemView::DoCommandKey(int16_t character, EventInfo& event) {
    if (event.command && character >= '1' && character <= '7') {
        const int16_t n = static_cast<int16_t>(character - '0');
        if (n <= 4) {
            auto* tabs = dynamic_cast<TPopup*>(FindSubView(EdId("PZEG")));
            if (tabs && tabs->IsViewEnabled()) {
                tabs->SetCurrentItem(n, true);
                DoEvent(tabs, kEditorPopupEvent);
                return nullptr;
            }
        } else if (n <= 6) {
            if (auto* chooser = dynamic_cast<TBevelButton*>(FindSubView(EdId("PFKT")))) {
                // The digit becomes the chooser's menu value, and the button event then has the
                // same effect as a choice made with the mouse.
                chooser->SetMenuValue(n);
                DoEvent(chooser, kEditorButtonEvent);
                return nullptr;
            }
        } else if (TView* more = FindSubView(EdId("bZUS"))) {
            DoEvent(more, kEditorButtonEvent);
            return nullptr;
        }
    }
    return TEntityViewWithNavigate::DoCommandKey(character, event);
}

// The one place where the controls' events meet the editor's logic: first the base class reacts,
// then the event's number and the control's identifier select a helper. Events sent by SendEvent
// come through here as well, so a handler must not send the same event again without end.
void TKontoeintragItemView::DoEvent(TMAObject* source, int16_t eventNumber) {
    TKontoeintragView::DoEvent(source, eventNumber);
    auto* view = dynamic_cast<TView*>(source);
    if (!view)
        return;
    const uint32_t id = view->fIdentifier;
    switch (eventNumber) {
    case kEditorFieldLeftEvent:
        if (id == EdId("TSKP") || id == EdId("TSKD")) {
            const bool fromPercentage = id == EdId("TSKP");
            WaehrungCode currency = 0;
            // The percentage is multiplied by 100, as RecalcDiscount expects hundredths: 2.5
            // becomes 250.
            const double value = fromPercentage ? GetReal(id) * 100 : GetAmountField(id, currency);
            RecalcDiscount(!fromPercentage, true, value);
        } else if (id == EdId("DMBT")) {
            AmountChanged();
        } else if (id == EdId("DPAF") || id == EdId("DBTM")) {
            // The purpose text follows the date as typed first. The check of the lead times comes
            // after it and updates the text again if it moves the date.
            if (view == GetExecutionDateField())
                if (auto* date = dynamic_cast<TDateText*>(view))
                    UpdatePurposeForDate(true, date->GetDate());
            // Lead times matter for scheduled and standing orders. The field that was left decides
            // which date leads the reckoning.
            if (IsTerminAuftragsart(GetOrderType()) || IsDauerAuftragsart(GetOrderType()))
                CheckExecutionDates(FindSubView(EdId("DPAF")), GetExecutionDateField(), id == EdId("DPAF"), true,
                                    true);
        } else if (id == EdId("DGBH")) {
            auto* booking = dynamic_cast<TDateText*>(view);
            auto* value = dynamic_cast<TDateText*>(FindSubView(EdId("DWER")));
            // The value date is proposed once, while it is still empty; a date the user has
            // entered is not overwritten.
            if (booking && value && booking->GetDate() != 0 && value->GetDate() == 0) {
                DMYLong date = booking->GetDate();
                // The account can add days to the booking date, depending on the kind of entry.
                // Without an account the value date equals the booking date.
                if (fOwnAccount)
                    date = AddToDate(fOwnAccount->GetTageW(GetEntryKind()), 0, 0, date, true);
                value->SetDate(date, true);
            }
        } else if (id == EdId("FKTO")) {
            if (dynamic_cast<TBankcodeText*>(FindSubView(EdId("FBLZ"))))
                LookupBankFromIBAN();
        } else if (id == EdId("MIID")) {
            if (TKontoeintrag* entry = Entry())
                entry->SetReferenzItem(GetItemText(EdId("MIID")), EdId("MREF"), true, EdId("sMRE"));
        }
        break;
    case kEditorButtonEvent:
        if (id == EdId("FBL?")) {
            auto* window = dynamic_cast<TWindow*>(GetWindow());
            // The editor has taken a use of its own, so the one from the dialog is released. Null
            // means no bank was chosen, and the old one stays.
            if (TBank* bank = ChooseBankDialog(fCounterpartyBank, window)) {
                SetCounterpartyBank(bank, true, true);
                ReleaseEntity(bank);
            }
        } else if (id == EdId("PFKT")) {
            ShowChosenCounterparty(dynamic_cast<TFremdkontoAskPopUp*>(view));
        } else if (id == EdId("NVKR")) {
            InsertStandardPurpose();
        } else if (id == EdId("bLSW")) {
            StartDebitReturn();
        } else if (id == EdId("bZUS")) {
            // SEPA debits and genuine SEPA transfers get the dialog with the reference. Other
            // kinds, foreign transfers among them, get the address alone.
            const int16_t kind = GetEntryKind();
            if (kind == kArtSepaLastschrift || (kind == kArtSepaUeberweisung && IsSepaUeberweisungArt(GetOrderType())))
                EditAdditionalData();
            else
                EditCounterpartyAddress();
        } else if (id == EdId("bBEU")) {
            ChooseForeignTransferType(true, true);
        } else if (id == EdId("bKto")) {
            ToggleSepaNational();
        }
        break;
    case kEditorPopupEvent:
        if (id == EdId("pMBT")) {
            AmountChanged();
        } else if (id == EdId("PFOR")) {
            int16_t state = 0;
            int16_t orderType = 0;
            DecodeOrderForm(static_cast<int16_t>(PopupValue(view)), state, orderType);
            ApplyOrderType(state, orderType, true);
            // A standing order in state 4 has a fixed key: class 1 in one popup and the purpose
            // code RINP in the other.
            if (state == 4 && IsDauerAuftragsart(orderType)) {
                if (TView* group = FindSubView(EdId("PTSL")))
                    SetPopupValue(group, 1, true);
                if (auto* codes = dynamic_cast<TPurposeCodePopup*>(FindSubView(EdId("PPPC"))))
                    codes->SelectCode(TextToPurposeCode("RINP"), true);
            }
        } else if (id == EdId("PZEG")) {
            if (auto* tabs = dynamic_cast<TPopup*>(view))
                ShowTab(tabs->GetCurrentItem(), true);
        } else if (id == EdId("PEKT")) {
            ShowChosenOwnAccount(dynamic_cast<TEigenkontoPopup*>(view));
        } else if (id == EdId("MINT")) {
            MoveExecutionDateToMonthEnd(static_cast<int16_t>(PopupValue(view)));
        }
        break;
    case kEditorCheckBoxEvent:
        if (id == EdId("MRFH")) {
            RepeatBoxChanged(true);
        } else if (id == EdId("isEW")) {
            // The entry itself writes its data into the controls; the argument is the reverse of
            // the box.
            if (TKontoeintrag* entry = Entry())
                entry->ZeigeDaten(!IsItemOn(EdId("isEW")));
        }
        break;
    case kEditorRadioEvent:
        if (id == EdId("RULM") || id == EdId("RMNY")) {
            // An unlimited series needs no number, so the count and its label are disabled with
            // RULM and enabled with RMNY.
            const bool disable = id == EdId("RULM");
            DisableEditorField(this, EdId("MANY"), disable, true);
            DisableEditorField(this, EdId("sMAN"), disable, true);
        } else if (id == EdId("CSKD") || id == EdId("CSKP")) {
            // Just the field of the chosen kind can be typed in, while the other shows the
            // computed value.
            const bool byAmount = id == EdId("CSKD");
            DisableEditorField(this, EdId("TSKP"), byAmount, true);
            DisableEditorField(this, EdId("TSKD"), !byAmount, true);
        }
        break;
    default: break;
    }
}

// Takes over the account chosen in the popup and shows it in the account's own format.
void TKontoeintragItemView::ShowChosenOwnAccount(TEigenkontoPopup* accounts) {
    const int32_t chosen = accounts ? accounts->GetAccountID() : 0;
    TEigenkonto* account = chosen > 0 ? GetEigenkontoByID(chosen) : nullptr;
    if (!account) {
        // An item that is no account changes nothing: the popup goes back to
        // the account the entry will take, so that it never shows another.
        if (accounts)
            accounts->SetAccountID(fOwnAccount ? fOwnAccount->GetID() : 0, true);
        return;
    }
    // The editor takes this use over unless it holds the account already.
    const bool held = account == fOwnAccount;
    const int16_t format = account->GetKontoformat();
    ShowOwnAccount(account, account->GetBankKennung(format), account->GetKontonummer(format), account->GetInhaber(),
                   account->GetOrt(), true, true);
    if (held)
        ReleaseEntity(account);
}

// Has to be called again whenever the panel with the chooser has been replaced, as a new chooser
// knows no editor yet.
void TKontoeintragItemView::RichteFremdkontoWahlEin() {
    if (auto* chooser = dynamic_cast<TFremdkontoAskPopUp*>(FindSubView(EdId("PFKT"))))
        chooser->SetOwnerView(this);
}

// Shows the account picked in the chooser. If nothing was picked, the present counter-party stays.
void TKontoeintragItemView::ShowChosenCounterparty(TFremdkontoAskPopUp* chooser) {
    TKonto* account = chooser ? chooser->ChooseAccount() : nullptr;
    if (!account)
        return;
    // The editor takes over the chooser's use of the account.
    const int16_t format = account->GetKontoformat();
    std::string bank;
    std::string number;
    std::string name;
    std::string address;
    // Until SetCounterparty takes the account over, its use belongs to this function and has to be
    // released if reading one of the texts fails.
    try {
        bank = account->GetBankKennung(format);
        number = account->GetKontonummer(format);
        name = account->GetBezeichnung();
        address = GetEmpfaengerTextFuer(account, GetEntryKind(), GetOrderType());
    } catch (...) {
        ReleaseEntity(account);
        throw;
    }
    SetCounterparty(account, bank, number, name, address, true);
}

// Puts the execution date on the last day of its month. The day is the low byte of the date, so it
// is set to 31 and a zero period is added to correct it: 10 April becomes 31 April and then 30
// April.
void TKontoeintragItemView::MoveExecutionDateToMonthEnd(int16_t intervalCode) {
    // Only the last-day codes of each interval move the date.
    if (intervalCode != 32 && intervalCode != 81 && intervalCode != 90 && intervalCode != 91 && intervalCode != 92)
        return;
    auto* field = dynamic_cast<TDateText*>(GetExecutionDateField());
    // A date that does not pass the field's own check is reported and not moved.
    if (!field || field->ValidateAndReport(true) != 0)
        return;
    DMYLong date = field->GetDate();
    // An empty field starts from today, so the current month's last day is used.
    if (date == 0)
        date = Today();
    // Day 31, brought back to the last day its month has.
    date = AddPeriodToDate(0, 0, 0, (date & ~DMYLong{0xFF}) | 31);
    field->SetDate(date, true);
    UpdatePurposeForDate(true, date);
}

// Keeps the open editor in step with banks, accounts and categories changed or deleted elsewhere.
// Objects are recognised by their identifiers, since the change may come with another object or
// with none. The user is told by a queued alert, and events other than update and delete are
// ignored.
void TKontoeintragItemView::EntityChanged(uint32_t event, TEntity* entity, uint32_t typeCode, int32_t id) {
    TKontoeintragView::EntityChanged(event, entity, typeCode, id);
    const bool updated = event == kEntityUpdated;
    const bool deleted = event == kEntityDeleted;
    if (!updated && !deleted)
        return;
    if (typeCode == kKategorieType) {
        // Categories show up in the split list on the third tab, so a redraw is needed while that
        // tab is in front.
        if (fTab == 3)
            if (TView* splits = FindSubView(EdId("KOKA")))
                splits->Invalidate();
        return;
    }
    if (typeCode == kBankType) {
        const bool own = fOwnBank && fOwnBank->GetID() == id;
        const bool other = fCounterpartyBank && fCounterpartyBank->GetID() == id;
        // Without an object in the message, the editor's own copy is out of date and is read
        // again. If both sides share one bank object, it is read once.
        if (updated && !entity) {
            if (own)
                fOwnBank->Read(0);
            if (other && fCounterpartyBank != fOwnBank)
                fCounterpartyBank->Read(0);
        }
        if (own) {
            if (updated) {
                // The extra use keeps the bank alive while it is handed to a setter that may
                // release the editor's own use.
                TBank* bank = fOwnBank;
                bank->Retain();
                SetOwnBank(bank, true);
                ReleaseEntity(bank);
            } else {
                SetOwnBank(nullptr, true);
            }
            QueueAlertWithTexts(updated ? 2301 : 2300, "", "", "", "");
        }
        if (other) {
            if (updated) {
                TBank* bank = fCounterpartyBank;
                bank->Retain();
                SetCounterpartyBank(bank, false, true);
                ReleaseEntity(bank);
            } else {
                // The bank code stays in the field when the bank is deleted; just the name goes.
                SetCounterpartyBank(nullptr, false, true);
            }
            QueueAlertWithTexts(updated ? 2303 : 2302, "", "", "", "");
        }
        return;
    }
    if (typeCode == kEigenkontoType && fOwnAccount && fOwnAccount->GetID() == id) {
        if (updated) {
            if (!entity)
                fOwnAccount->Read(0);
            // The account is the one already held, so showing it changes no use count and nothing
            // needs to be released here.
            TEigenkonto* account = fOwnAccount;
            const int16_t format = account->GetKontoformat();
            ShowOwnAccount(account, account->GetBankKennung(format), account->GetKontonummer(format),
                           account->GetInhaber(), GetItemText(EdId("EORT")), true, true);
            QueueAlertWithTexts(2251, "", "", "", "");
        } else {
            // What the fields show stays, as texts without the account.
            const std::string number = GetItemText(EdId("EKTO"));
            const std::string name = GetItemText(EdId("ENAM"));
            const std::string place = GetItemText(EdId("EORT"));
            const std::string code = GetBankcodeFieldText(EdId("EBLZ"));
            // The texts were read before this release, and the pointer is cleared so that
            // ShowOwnAccount does not release the account a second time.
            ReleaseEntity(fOwnAccount);
            fOwnAccount = nullptr;
            ShowOwnAccount(nullptr, code, number, name, place, false, true);
            QueueAlertWithTexts(2250, "", "", "", "");
        }
        return;
    }
    // The counter-party may itself be an own account, so both account types are looked at. The
    // type code must match as well, because the same number can occur in either type.
    const bool counterparty = (typeCode == kEigenkontoType || typeCode == kFremdkontoType) && fCounterparty &&
                              fCounterparty->GetTypeCode() == typeCode && fCounterparty->GetID() == id;
    if (!counterparty)
        return;
    if (updated) {
        if (!entity)
            fCounterparty->Read(0);
        TKonto* account = fCounterparty;
        const int16_t format = account->GetKontoformat();
        // The address is taken from its field and not from the account, so what the user typed
        // there survives the update.
        ShowCounterparty(account, account->GetBankKennung(format), account->GetKontonummer(format),
                         account->GetInhaber(), GetItemText(EdId("FANS")), true, true);
        QueueAlertWithTexts(2201, "", "", "", "");
    } else {
        const std::string number = GetItemText(EdId("FKTO"));
        const std::string name = GetItemText(EdId("FNAM"));
        const std::string address = GetItemText(EdId("FANS"));
        const std::string code = GetBankcodeFieldText(EdId("FBLZ"));
        ReleaseEntity(fCounterparty);
        fCounterparty = nullptr;
        // With the account gone, the mandate fields are left as they are and the rest is shown as
        // bare texts.
        ShowCounterparty(nullptr, code, number, name, address, false, true);
        QueueAlertWithTexts(2200, "", "", "", "");
    }
}

// Cleared before each dismissal, so the flag describes the latest answer and not one given
// earlier.
void TKontoeintragItemView::BeforeDismiss(uint32_t identifier) {
    fLastAnswerWas3 = false;
    TKontoeintragView::BeforeDismiss(identifier);
}

// Remembers that the changes were discarded, because ExecuteOrderNow must not send the entry in
// that case.
void TKontoeintragItemView::AfterDismiss(uint32_t identifier, int16_t answer) {
    TKontoeintragView::AfterDismiss(identifier, answer);
    if (answer == kSaveAnswerDiscarded)
        fLastAnswerWas3 = true;
}

namespace {

// The entry amount a split list divides: the amount field of the entry
// editor that shows the list while it is open, the stored entry's amount
// otherwise. Without it a new split and the split editor's "Rest" start
// from nothing.
class EditorSplitHost : public KontoeintragSplitHost {
public:
    // Walks up from the list's view to the nearest entry editor and reads its amount field. False
    // means the list is not shown anywhere; shown outside an editor, it gets 0 in euros.
    bool GetEditorBetrag(TKontoeintragKategorieKartei* list, double& amount, WaehrungCode& currency) override {
        TView* view = list != nullptr ? list->fListView : nullptr;
        if (view == nullptr)
            return false;
        amount = 0;
        currency = kWaehrungEUR;
        for (TView* above = view->fSuperView; above != nullptr; above = above->fSuperView)
            if (auto* editor = dynamic_cast<TKontoeintragView*>(above)) {
                amount = editor->GetAmountField(EdId("DMBT"), currency);
                break;
            }
        return true;
    }
    bool GetEintragBetragIn(int32_t entryID, WaehrungCode currency, double& amount) override {
        // Looks among the book entries first and then among the entries of the other type, since
        // the identifier alone does not tell which one is meant.
        TKontoeintrag* entry = GetKontoeintragByID(kKontobuchEintragType, entryID);
        if (entry == nullptr)
            entry = GetKontoeintragByID(kKontoeintragType, entryID);
        if (entry == nullptr)
            return false;
        try {
            if (auto* editor = dynamic_cast<TKontoeintragView*>(entry->fEditView)) {
                // What the user typed counts, in whatever currency it was typed.
                WaehrungCode shown = kWaehrungEUR;
                const double typed = editor->GetAmountField(EdId("DMBT"), shown);
                amount = ConvertEintragBetrag(shown, currency, typed);
            } else {
                // Without an open editor the stored amount is used, asked for directly in the
                // wanted currency.
                amount = entry->GetBetrag(currency);
            }
        } catch (...) {
            ReleaseEntity(entry);
            throw;
        }
        ReleaseEntity(entry);
        return true;
    }
};

} // namespace

// Must run before the first entry editor is opened: it registers the view classes by name, along
// with the fields they use, and the source of amounts for split lists.
void InitUKontoeintragView() {
    // Static, because just its address is registered and must stay valid for as long as the
    // program runs.
    static EditorSplitHost splitHost;
    SetKontoeintragSplitHost(&splitHost);
    // The editors' windows are made of the toolkit's date and number
    // fields, which no other start of the program registers.
    InitUFormatNumber();
    RegisterClassName(TKontoeintragView::ClassRef());
    RegisterClassName(TKontoeintragItemView::ClassRef());
}
