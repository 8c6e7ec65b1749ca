/*
 * Keeps the text of an amount field, written in whole units, in step with amounts in cents and
 * with the currency shown beside it. The field finds its popup or currency text in the same window
 * by a derived identifier; finding the popup also links it back, so that the popup can read and
 * rewrite the amount when its converted item or the conversion dialog is chosen. The dialog
 * recalculates on events and while idle. Conversions go through the shared gWaehrungKartei, which
 * may be absent.
 */
#include "UBetragFelder.h"

#include <cctype>

#include "UStaticText.h"
#include "UFailure.h"
#include "UViewResources.h"
#include "UWindow.h"
#include "USystemGlue.h"
#include "UWaehrung.h"
#include "UZentavoDialogItems.h"
#include "resources/ResourceManager.h"

MA_DEFINE_CLASS(TBetragNumberText, TCalcEditText)
MA_DEFINE_CLASS(TEmptyBetragNumberText, TBetragNumberText)
MA_DEFINE_CLASS(TEmptyNumberText, TNumberText)
MA_DEFINE_CLASS(TSchecknumberText, TRealNumber)
MA_DEFINE_CLASS(TDTARefNumText, TRealNumber)
MA_DEFINE_CLASS(TWaehrungPopup, TPopup)
MA_DEFINE_CLASS(TUmrechnungsDialog, TDialogView)

namespace {

// This limit is in cents, so it stands for 999.999.999,99 units; the two below apply to the number
// itself. They lie under 2^53, so a double holds whole numbers up to them exactly.
constexpr double kBetragGrenze = 99999999999.0;
constexpr double kSchecknummerGrenze = 9999999999999.0;
constexpr double kDTARefGrenze = 9999999999.0;
// Bereich answers 0 for a value in range and one of these two otherwise; ValidateText uses 1 for a
// misplaced decimal point.
constexpr int32_t kBelowRange = 2;
constexpr int32_t kAboveRange = 3;
// The euro sign of the Mac Roman character set.
constexpr unsigned char kMacEuro = 219;

// The companion of an amount field: its identifier with another first
// character.
uint32_t BegleiterID(uint32_t identifier, char first) {
    // The first character sits in the top byte: 'DMBT' is 0x444D4254 and becomes 0x704D4254,
    // 'pMBT'.
    return (identifier & 0x00FFFFFFu) | (static_cast<uint32_t>(static_cast<uint8_t>(first)) << 24);
}

TView* FindeImFenster(TView* view, uint32_t identifier) {
    // A view that is not in a window yet has no companions; callers then get nil as if none
    // existed.
    TView* window = view->GetWindow();
    return window ? window->FindSubView(identifier) : nullptr;
}

int32_t Bereich(double value, double minimum, double maximum) {
    if (value < minimum)
        return kBelowRange;
    if (value > maximum)
        return kAboveRange;
    return 0;
}

// The DEM items: DEM as item 1, the converted amount at 4, a separator at 5.
constexpr int16_t kDEMItem = 1;
constexpr int16_t kUmgerechnetItem = 4;

} // namespace

// ---- the amount field

void TBetragNumberText::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record,
                                         int32_t length, int32_t& position) {
    TCalcEditText::InitFromResource(document, superview, record, length, position);
    if (fFormatter) {
        // The pattern comes first so that the starting 0 is already shown with it.
        SetPattern("#,###,###,##0.00");
        SetRealValue(0, false);
    }
}

// Looking up the popup also sets its back link. Until the field has made such a call, for instance
// through GetCurrency, the popup's GetBetragField answers nil.
TWaehrungPopup* TBetragNumberText::GetWaehrungPopup() {
    auto* popup = dynamic_cast<TWaehrungPopup*>(FindeImFenster(this, BegleiterID(fIdentifier, 'p')));
    if (popup)
        popup->fBetragField = this;
    return popup;
}

TStaticText* TBetragNumberText::GetWaehrungText() {
    return dynamic_cast<TStaticText*>(FindeImFenster(this, BegleiterID(fIdentifier, 's')));
}

WaehrungCode TBetragNumberText::GetCurrency() {
    if (TWaehrungPopup* popup = GetWaehrungPopup())
        return popup->GetCurrency();
    if (TStaticText* text = GetWaehrungText()) {
        std::string shown;
        text->GetText(shown);
        if (const WaehrungCode code = TextToWaehrungCode(shown))
            return code;
    }
    return kWaehrungEUR;
}

// The popup takes precedence over the currency text. With neither in the window the currency is
// dropped, and GetCurrency goes on answering EUR.
void TBetragNumberText::SetCurrency(WaehrungCode currency, bool redraw) {
    if (TWaehrungPopup* popup = GetWaehrungPopup())
        popup->SetCurrency(currency, redraw);
    else if (TStaticText* text = GetWaehrungText())
        text->SetText(WaehrungCodeToText(currency), redraw);
}

// Reads the text as it stands in the field, so unfinished typing counts too.
double TBetragNumberText::GetValue(WaehrungCode& currency) {
    std::string text;
    GetText(text);
    double units = 0;
    if (!StringToReal(text, fFormatter, units))
        units = 0;
    currency = GetCurrency();
    // 12.5 units give 1250 cents. The rounding is needed because binary fractions leave a
    // remainder: 1.15 * 100 comes out just under 115.
    return RoundDouble(units * 100);
}

void TBetragNumberText::SetValue(WaehrungCode currency, bool redraw, double cents) {
    // Amount and currency change together here, since the popup can show only DEM and EUR and its
    // label must match the number.
    if (currency != kWaehrungDEM && currency != kWaehrungEUR) {
        cents = gWaehrungKartei ? gWaehrungKartei->ConvertByCode(currency, kWaehrungEUR, true, cents) : cents;
        currency = kWaehrungEUR;
    }
    SetRealValue(cents / 100, redraw);
    SetCurrency(currency, redraw);
}

int32_t TBetragNumberText::CheckRange(double value) {
    const double cents = value * 100;
    // Only the sign of fMinimum matters: with a negative one -5 units pass, otherwise their -500
    // cents give kBelowRange.
    return Bereich(cents, fMinimum < 0 ? -kBetragGrenze : 0, kBetragGrenze);
}

// Validation also acts on the field: a currency mark before the number is cut off and applied.
// "USD 100,00" leaves "100,00", which is read as 10000 cents and then replaced by its EUR amount.
// Callers must therefore read the amount and currency after this call, not before.
int32_t TBetragNumberText::ValidateText(const std::string& text, std::string* message) {
    std::string rest = text;
    WaehrungCode mark = 0;
    if (!rest.empty() && static_cast<unsigned char>(rest[0]) == kMacEuro) {
        mark = kWaehrungEUR;
        rest.erase(0, 1);
    } else if (rest.size() >= 2 && std::tolower(static_cast<unsigned char>(rest[0])) == 'd' &&
               std::tolower(static_cast<unsigned char>(rest[1])) == 'm') {
        mark = kWaehrungDEM;
        rest.erase(0, 2);
    } else if (rest.size() >= 3 && gWaehrungKartei) {
        // "DEM" arrives here, as the branch above takes only "dm" in either case. A start that is
        // no known code stays in the text for the inherited validation to judge.
        const WaehrungCode code = TextToWaehrungCode(rest.substr(0, 3));
        if (TWaehrung* known = code != 0 ? gWaehrungKartei->FindByCode(code) : nullptr) {
            // Only the currency's existence matters, so the found entity is released at once.
            ReleaseEntity(known);
            mark = code;
            rest.erase(0, 3);
        }
    }
    // Blanks between mark and number go as well; a rest of nothing but blanks becomes empty.
    if (mark != 0)
        rest.erase(0, rest.find_first_not_of(' ') == std::string::npos ? rest.size() : rest.find_first_not_of(' '));
    // A full stop one or two characters before the end is a decimal point
    // where the comma belongs: 12.50 is not 1.250.
    const size_t n = rest.size();
    // "12.5" and "12.50" are refused, while in "1.250" the full stop is four characters from the
    // end and passes as a thousands mark. The field's text has not been touched yet, so a refused
    // entry stays as typed.
    if ((n >= 2 && rest[n - 2] == '.') || (n >= 3 && rest[n - 3] == '.')) {
        if (message)
            *message = res::GetIndString(kBetragFeldMeldungen, 1);
        return 1;
    }
    // GetValue below reads the field and not `rest`, so the text without its mark must be in the
    // field first.
    if (mark != 0)
        SetText(rest, false);
    const int32_t result = TCalcEditText::ValidateText(rest, message);
    if (result == 0 && mark != 0) {
        WaehrungCode shown = kWaehrungEUR;
        const double cents = GetValue(shown);
        // DEM and EUR can be shown as they are, so only the label changes; another currency goes
        // through SetValue, which converts the amount to EUR.
        if (mark == kWaehrungDEM || mark == kWaehrungEUR)
            SetCurrency(mark, true);
        else
            SetValue(mark, true, cents);
    }
    return result;
}

void TEmptyBetragNumberText::SetValue(WaehrungCode currency, bool redraw, double cents) {
    if (cents != 0) {
        TBetragNumberText::SetValue(currency, redraw, cents);
        return;
    }
    SetText("", redraw);
    // Zero needs no conversion, so only the label is chosen, with EUR standing in for other
    // currencies.
    SetCurrency(currency == kWaehrungDEM ? kWaehrungDEM : kWaehrungEUR, redraw);
}

void TEmptyNumberText::SetValue(int32_t value, bool redraw) {
    if (value == 0)
        SetText("", redraw);
    else
        TNumberText::SetValue(value, redraw);
}

// ---- the long-number fields

void TSchecknumberText::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record,
                                         int32_t length, int32_t& position) {
    TRealNumber::InitFromResource(document, superview, record, length, position);
    // One zero for each of the thirteen digits that kSchecknummerGrenze allows.
    SetPattern("0000000000000");
}

int32_t TSchecknumberText::CheckRange(double value) { return Bereich(value, 0, kSchecknummerGrenze); }

void TDTARefNumText::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                                      int32_t& position) {
    TRealNumber::InitFromResource(document, superview, record, length, position);
    SetPattern("0000000000");
}

int32_t TDTARefNumText::CheckRange(double value) { return Bereich(value, 0, kDTARefGrenze); }

// ---- the currency popup

TBetragNumberText* TWaehrungPopup::GetBetragField() { return fBetragField; }

WaehrungCode TWaehrungPopup::GetCurrency() {
    // Without the DEM items, item 1 is EUR, so the item number alone does not tell the currency.
    return fDEMItems && GetCurrentItem() == kDEMItem ? kWaehrungDEM : kWaehrungEUR;
}

void TWaehrungPopup::AddDEMItems() {
    // The insertions shift the items behind them, so they may happen only once. EUR, separator,
    // conversion (1 to 3) become DEM, EUR, separator, converted amount, separator, conversion (1
    // to 6).
    if (fDEMItems)
        return;
    InsertItem("DEM", kDEMItem);
    InsertItem("", kUmgerechnetItem);
    InsertSeparator(kUmgerechnetItem + 1);
    EnableItem(kUmgerechnetItem + 2, true);
    fDEMItems = true;
}

void TWaehrungPopup::SetCurrency(WaehrungCode currency, bool redraw) {
    if (currency == kWaehrungDEM) {
        AddDEMItems();
        SetCurrentItem(kDEMItem, redraw);
    } else {
        // EUR moves from item 1 to 2 once DEM has been added, and the DEM items stay from then on.
        // Currencies other than DEM are shown as EUR.
        SetCurrentItem(fDEMItems ? 2 : 1, redraw);
    }
    // DoEvent returns to this item when a chosen command comes to nothing, so it must be kept up
    // to date here.
    fPreviousItem = GetCurrentItem();
}

void TWaehrungPopup::UpdateConvertedItem() {
    TBetragNumberText* field = GetBetragField();
    if (!fDEMItems || !field || !gWaehrungKartei)
        return;
    std::string text;
    field->GetText(text);
    // Besides refusing a bad text, this applies a typed currency mark to the field and popup, so
    // the amount is read only afterwards.
    if (field->ValidateText(text, nullptr) != 0)
        return;
    WaehrungCode currency = kWaehrungEUR;
    const double cents = field->GetValue(currency);
    const WaehrungCode other = currency == kWaehrungDEM ? kWaehrungEUR : kWaehrungDEM;
    const double converted = gWaehrungKartei->ConvertByCode(currency, other, true, cents);
    // Deleting and inserting at the same place keeps the conversion command at item 6.
    DeleteItem(kUmgerechnetItem);
    InsertItem(CentsToWaehrungBetragStr(other, converted), kUmgerechnetItem);
}

void TWaehrungPopup::BeforePopUp() {
    TPopup::BeforePopUp();
    // Refreshing just before the menu opens means that edits of the amount need not be followed
    // one by one.
    UpdateConvertedItem();
}

namespace {

constexpr uint32_t kVonBetrag = 0x42564F4E;  // 'BVON'
constexpr uint32_t kInBetrag = 0x42494E20;   // 'BIN '
constexpr uint32_t kVonPopup = 0x7057564E;   // 'pWVN'
constexpr uint32_t kInPopup = 0x7057494E;    // 'pWIN'
constexpr uint32_t kVonText = 0x53564F4E;    // 'SVON'
constexpr uint32_t kInText = 0x53494E20;     // 'SIN '
constexpr uint32_t kVonKurs = 0x4B564F4E;    // 'KVON'
constexpr uint32_t kInKurs = 0x4B494E20;     // 'KIN '
constexpr uint32_t kUmrechnungOK = 0x4F4B2020; // 'OK  '
constexpr int32_t kUmrechnungsTakt = 60;

} // namespace

// `cents` and `currency` carry the starting values in and the result out; they are written only
// after OK, so a cancelled dialog leaves them alone. The window is freed on each way out,
// including a failure, which is passed on.
bool TWaehrungPopup::ConvertDialog(double& cents, WaehrungCode& currency) {
    TWindow* window = NewWindowFromViewResource(kUmrechnungsView, nullptr);
    FailNil(window);
    bool ok = false;
    try {
        if (auto* own = dynamic_cast<TWindow*>(GetWindow()); own && own->fWindow && window->fWindow) {
            window->fParentWindow = own;
            window->Center(true, true);
        }
        auto* dialog = dynamic_cast<TUmrechnungsDialog*>(window->FindSubView(0x444C4F47 /* 'DLOG' */));
        FailNil(dialog);
        auto* von = dynamic_cast<TPopup*>(dialog->FindSubView(kVonPopup));
        auto* in = dynamic_cast<TPopup*>(dialog->FindSubView(kInPopup));
        if (gWaehrungKartei) {
            if (von)
                gWaehrungKartei->AddCodesToMenu(von);
            if (in)
                gWaehrungKartei->AddCodesToMenu(in);
        }
        // The amount with its currency mark: the dialog's first calculation
        // chooses that currency.
        if (auto* betrag = dynamic_cast<TStaticText*>(dialog->FindSubView(kVonBetrag)))
            betrag->SetText(CentsToWaehrungBetragStr(currency, cents).substr(currency ? 0 : 1), false);
        // When the menu lacks the amount's currency, DEM is tried as the source.
        if (von && !dialog->ChooseCurrency(von, currency))
            dialog->ChooseCurrency(von, kWaehrungDEM);
        if (in)
            dialog->ChooseCurrency(in, kWaehrungEUR);
        if (von)
            dialog->ShowCurrencyInfo(von, kVonText, "^0", kVonKurs);
        if (in)
            dialog->ShowCurrencyInfo(in, kInText, "^1", kInKurs);
        dialog->Recalculate();
        if (dialog->PoseModally() == kUmrechnungOK) {
            if (auto* result = dynamic_cast<TBetragNumberText*>(dialog->FindSubView(kInBetrag))) {
                // The field's own answer is not used: it looks for a popup 'pIN ', while the
                // dialog's is 'pWIN'. The currency is therefore asked of that popup below, before
                // the window is freed.
                WaehrungCode shown = kWaehrungEUR;
                cents = result->GetValue(shown);
            }
            currency = in ? dialog->GetPopupCurrency(in) : kWaehrungEUR;
            ok = true;
        }
    } catch (...) {
        window->Free();
        throw;
    }
    window->Free();
    return ok;
}

// ---- the conversion dialog

void TUmrechnungsDialog::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record,
                                          int32_t length, int32_t& position) {
    TDialogView::InitFromResource(document, superview, record, length, position);
    // Idle calls run Recalculate, so typing shows in the result without an event from the field.
    SetIdleFrequency(kUmrechnungsTakt, kIdleAlways);
}

WaehrungCode TUmrechnungsDialog::GetPopupCurrency(TPopup* popup) {
    std::string text;
    popup->GetItemText(popup->GetCurrentItem(), text);
    return TextToWaehrungCode(text);
}

bool TUmrechnungsDialog::ChooseCurrency(TPopup* popup, WaehrungCode currency) {
    // The menus are filled from the currency file, so an item is found by its text and not by a
    // fixed position. Without a match the popup's choice stays as it was.
    const std::string wanted = WaehrungCodeToText(currency);
    for (int16_t item = 1; item <= ui::CountMenuItems(popup->fMenu); ++item) {
        std::string text;
        popup->GetItemText(item, text);
        if (text == wanted) {
            popup->SetCurrentItem(item, true);
            return true;
        }
    }
    return false;
}

void TUmrechnungsDialog::ShowCurrencyInfo(TPopup* popup, uint32_t textView, const char* placeholder,
                                          uint32_t rateView) {
    auto* text = dynamic_cast<TStaticText*>(FindSubView(textView));
    TView* rate = FindSubView(rateView);
    // A found currency must be released at the end; the early return below has none to release.
    TWaehrung* waehrung = gWaehrungKartei ? gWaehrungKartei->FindByCode(GetPopupCurrency(popup)) : nullptr;
    if (!waehrung) {
        if (text)
            text->SetText("", true);
        if (rate)
            rate->Show(false, true);
        return;
    }
    if (text)
        text->SetText(waehrung->fShortText + " (" + waehrung->fName + ")", true);
    const bool dated = waehrung->fRateDate != kNoDate && waehrung->fRateDate != 0;
    // The placeholder is set even without a rate date, so the date of the currency chosen before
    // does not linger.
    SetParameter(placeholder, dated ? DateToString(waehrung->fRateDate) : std::string());
    if (rate)
        rate->Show(dated, true);
    ReleaseEntity(waehrung);
}

// Runs often, from events and idle time, so it leaves the dialog alone when a view or the currency
// file is missing or the text does not read.
void TUmrechnungsDialog::Recalculate() {
    auto* von = dynamic_cast<TStaticText*>(FindSubView(kVonBetrag));
    auto* in = dynamic_cast<TBetragNumberText*>(FindSubView(kInBetrag));
    auto* vonPopup = dynamic_cast<TPopup*>(FindSubView(kVonPopup));
    auto* inPopup = dynamic_cast<TPopup*>(FindSubView(kInPopup));
    if (!von || !in || !vonPopup || !inPopup || !gWaehrungKartei)
        return;
    std::string text;
    von->GetText(text);
    double cents = 0;
    bool known = false;
    WaehrungCode code = 0;
    if (!ParseBetragWithWaehrung(text, cents, known, code))
        return;
    // A mark typed before the amount wins over the popup and is moved into it. Rewriting the text
    // as a bare amount lets later runs take the currency from the popup; a mark left standing
    // would undo the user's next choice there.
    if (known) {
        ChooseCurrency(vonPopup, code);
        ShowCurrencyInfo(vonPopup, kVonText, "^0", kVonKurs);
        von->SetText(CentsToBetragStr(cents), true);
    } else {
        code = GetPopupCurrency(vonPopup);
    }
    const WaehrungCode target = GetPopupCurrency(inPopup);
    const double converted = gWaehrungKartei->ConvertByCode(code, target, true, cents);
    // SetRealValue shows the number unchanged, 10850 cents as 108.5 units. SetValue would take a
    // target other than DEM and EUR and convert it to EUR once more.
    in->SetRealValue(converted / 100, true);
}

void TUmrechnungsDialog::DoEvent(TMAObject* source, int16_t eventNumber) {
    auto* view = dynamic_cast<TView*>(source);
    // A source that is not a view gets 0, which matches none of the identifiers below, and goes
    // straight to the inherited handling.
    const uint32_t from = view ? view->fIdentifier : 0;
    if (eventNumber == kPopupEvent && (from == kVonPopup || from == kInPopup)) {
        const bool vonSide = from == kVonPopup;
        ShowCurrencyInfo(static_cast<TPopup*>(view), vonSide ? kVonText : kInText, vonSide ? "^0" : "^1",
                         vonSide ? kVonKurs : kInKurs);
        // The rate information is updated first, then the result, as the new choice affects both.
        Recalculate();
    } else if (eventNumber == kEditTextEvent && from == kVonBetrag) {
        Recalculate();
    }
    TDialogView::DoEvent(source, eventNumber);
}

bool TUmrechnungsDialog::DoIdle() {
    Recalculate();
    return TDialogView::DoIdle();
}

// Some items are commands rather than currencies, so choosing one must not leave it as the current
// item. A command that succeeds rewrites the field, whose SetCurrency moves the popup back to DEM
// or EUR; the other cases fall through to the item remembered in fPreviousItem.
void TWaehrungPopup::DoEvent(TMAObject* source, int16_t eventNumber) {
    if (source == this && eventNumber == kPopupEvent) {
        const int16_t chosen = GetCurrentItem();
        // The conversion is the last item: 6 with the DEM items, 3 without.
        const int16_t conversion = fDEMItems ? 6 : 3;
        TBetragNumberText* field = GetBetragField();
        if (fDEMItems && chosen == kUmgerechnetItem && field) {
            std::string text;
            GetItemText(kUmgerechnetItem, text);
            double cents = 0;
            bool known = false;
            WaehrungCode code = 0;
            // The item's own text is read back, so the field receives the amount exactly as the
            // menu showed it. An empty item or one without a currency mark changes nothing.
            if (ParseBetragWithWaehrung(text, cents, known, code) && known) {
                field->SetValue(code, true, cents);
                fPreviousItem = GetCurrentItem();
                return;
            }
        } else if (chosen == conversion && field) {
            WaehrungCode currency = kWaehrungEUR;
            double cents = field->GetValue(currency);
            if (ConvertDialog(cents, currency)) {
                // A dialog result in a third currency ends up in the field as EUR, because
                // SetValue converts it.
                field->SetValue(currency, true, cents);
                fPreviousItem = GetCurrentItem();
                return;
            }
        } else if (chosen <= (fDEMItems ? 2 : 1)) {
            // A plain currency choice is remembered before the event is passed on, so that a later
            // cancelled command returns to it.
            fPreviousItem = chosen;
            TPopup::DoEvent(source, eventNumber);
            return;
        }
        // Reached after a cancelled dialog, an unreadable converted item, a separator, or a
        // command without a linked field.
        SetCurrentItem(fPreviousItem, true);
        return;
    }
    TPopup::DoEvent(source, eventNumber);
}

void InitUBetragFelder() {
    // View resources name their classes, so this must run before one that uses these is loaded.
    // That includes the conversion dialog, whose window ConvertDialog builds from a resource and
    // searches for a TUmrechnungsDialog.
    RegisterClassName(TBetragNumberText::ClassRef());
    RegisterClassName(TEmptyBetragNumberText::ClassRef());
    RegisterClassName(TSchecknumberText::ClassRef());
    RegisterClassName(TDTARefNumText::ClassRef());
    RegisterClassName(TWaehrungPopup::ClassRef());
    RegisterClassName(TEmptyNumberText::ClassRef());
    RegisterClassName(TUmrechnungsDialog::ClassRef());
}
