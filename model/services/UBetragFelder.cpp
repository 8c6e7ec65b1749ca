#include "UBetragFelder.h"

#include <cctype>

#include "UStaticText.h"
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

namespace {

constexpr double kBetragGrenze = 99999999999.0;
constexpr double kSchecknummerGrenze = 9999999999999.0;
constexpr double kDTARefGrenze = 9999999999.0;
constexpr int32_t kBelowRange = 2;
constexpr int32_t kAboveRange = 3;
// The euro sign of the Mac Roman character set.
constexpr unsigned char kMacEuro = 219;

// The companion of an amount field: its identifier with another first
// character.
uint32_t BegleiterID(uint32_t identifier, char first) {
    return (identifier & 0x00FFFFFFu) | (static_cast<uint32_t>(static_cast<uint8_t>(first)) << 24);
}

TView* FindeImFenster(TView* view, uint32_t identifier) {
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
        SetPattern("#,###,###,##0.00");
        SetRealValue(0, false);
    }
}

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

void TBetragNumberText::SetCurrency(WaehrungCode currency, bool redraw) {
    if (TWaehrungPopup* popup = GetWaehrungPopup())
        popup->SetCurrency(currency, redraw);
    else if (TStaticText* text = GetWaehrungText())
        text->SetText(WaehrungCodeToText(currency), redraw);
}

double TBetragNumberText::GetValue(WaehrungCode& currency) {
    std::string text;
    GetText(text);
    double units = 0;
    if (!StringToReal(text, fFormatter, units))
        units = 0;
    currency = GetCurrency();
    return RoundDouble(units * 100);
}

void TBetragNumberText::SetValue(WaehrungCode currency, bool redraw, double cents) {
    if (currency != kWaehrungDEM && currency != kWaehrungEUR) {
        cents = gWaehrungKartei ? gWaehrungKartei->ConvertByCode(currency, kWaehrungEUR, true, cents) : cents;
        currency = kWaehrungEUR;
    }
    SetRealValue(cents / 100, redraw);
    SetCurrency(currency, redraw);
}

int32_t TBetragNumberText::CheckRange(double value) {
    const double cents = value * 100;
    return Bereich(cents, fMinimum < 0 ? -kBetragGrenze : 0, kBetragGrenze);
}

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
        const WaehrungCode code = TextToWaehrungCode(rest.substr(0, 3));
        if (TWaehrung* known = code != 0 ? gWaehrungKartei->FindByCode(code) : nullptr) {
            ReleaseEntity(known);
            mark = code;
            rest.erase(0, 3);
        }
    }
    if (mark != 0)
        rest.erase(0, rest.find_first_not_of(' ') == std::string::npos ? rest.size() : rest.find_first_not_of(' '));
    // A full stop one or two characters before the end is a decimal point
    // where the comma belongs: 12.50 is not 1.250.
    const size_t n = rest.size();
    if ((n >= 2 && rest[n - 2] == '.') || (n >= 3 && rest[n - 3] == '.')) {
        if (message)
            *message = res::GetIndString(kBetragFeldMeldungen, 1);
        return 1;
    }
    if (mark != 0)
        SetText(rest, false);
    const int32_t result = TCalcEditText::ValidateText(rest, message);
    if (result == 0 && mark != 0) {
        WaehrungCode shown = kWaehrungEUR;
        const double cents = GetValue(shown);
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
    return fDEMItems && GetCurrentItem() == kDEMItem ? kWaehrungDEM : kWaehrungEUR;
}

void TWaehrungPopup::AddDEMItems() {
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
        SetCurrentItem(fDEMItems ? 2 : 1, redraw);
    }
    fPreviousItem = GetCurrentItem();
}

void TWaehrungPopup::UpdateConvertedItem() {
    TBetragNumberText* field = GetBetragField();
    if (!fDEMItems || !field || !gWaehrungKartei)
        return;
    std::string text;
    field->GetText(text);
    if (field->ValidateText(text, nullptr) != 0)
        return;
    WaehrungCode currency = kWaehrungEUR;
    const double cents = field->GetValue(currency);
    const WaehrungCode other = currency == kWaehrungDEM ? kWaehrungEUR : kWaehrungDEM;
    const double converted = gWaehrungKartei->ConvertByCode(currency, other, true, cents);
    DeleteItem(kUmgerechnetItem);
    InsertItem(CentsToWaehrungBetragStr(other, converted), kUmgerechnetItem);
}

void TWaehrungPopup::BeforePopUp() {
    TPopup::BeforePopUp();
    UpdateConvertedItem();
}

bool TWaehrungPopup::ConvertDialog(double&, WaehrungCode&) { return false; }

void TWaehrungPopup::DoEvent(TMAObject* source, int16_t eventNumber) {
    if (source == this && eventNumber == kPopupEvent) {
        const int16_t chosen = GetCurrentItem();
        const int16_t conversion = fDEMItems ? 6 : 3;
        TBetragNumberText* field = GetBetragField();
        if (fDEMItems && chosen == kUmgerechnetItem && field) {
            std::string text;
            GetItemText(kUmgerechnetItem, text);
            double cents = 0;
            bool known = false;
            WaehrungCode code = 0;
            if (ParseBetragWithWaehrung(text, cents, known, code) && known) {
                field->SetValue(code, true, cents);
                fPreviousItem = GetCurrentItem();
                return;
            }
        } else if (chosen == conversion && field) {
            WaehrungCode currency = kWaehrungEUR;
            double cents = field->GetValue(currency);
            if (ConvertDialog(cents, currency)) {
                field->SetValue(currency, true, cents);
                fPreviousItem = GetCurrentItem();
                return;
            }
        } else if (chosen <= (fDEMItems ? 2 : 1)) {
            fPreviousItem = chosen;
            TPopup::DoEvent(source, eventNumber);
            return;
        }
        SetCurrentItem(fPreviousItem, true);
        return;
    }
    TPopup::DoEvent(source, eventNumber);
}

void InitUBetragFelder() {
    RegisterClassName(TBetragNumberText::ClassRef());
    RegisterClassName(TEmptyBetragNumberText::ClassRef());
    RegisterClassName(TSchecknumberText::ClassRef());
    RegisterClassName(TDTARefNumText::ClassRef());
    RegisterClassName(TWaehrungPopup::ClassRef());
    RegisterClassName(TEmptyNumberText::ClassRef());
}
