// The own account in its editor: the items its fields fill, the fields
// the items give back, the comparison of both, the check of the typed
// input, and the panes of the bank access and of the business
// transactions' status.
//
// Items are found by their identifiers; an item the edit view lacks is
// left out when the editor is filled and leaves its field as it is when
// the editor is read.
#include <array>
#include <optional>

#include "UButtons.h"
#include "UControl.h"
#include "UEigenkonto.h"
#include "UFormatNumber.h"
#include "UKontonummer.h"
#include "UMapPopup.h"
#include "UPopup.h"
#include "UZentavoDialogItems.h"
#include "UZentavoViews.h"
#include "UZugangRecord.h"
#include "resources/ResourceManager.h"

namespace {

// Packs four characters into one number, the first in the highest byte: "KBLZ" gives 0x4B424C5A.
// The parameter type admits only literals of exactly four characters plus the terminator. The
// casts to uint8_t keep a character above 127 from spreading its sign into the higher bytes.
constexpr uint32_t Ident(const char (&name)[5]) {
    return uint32_t(uint8_t(name[0])) << 24 | uint32_t(uint8_t(name[1])) << 16 | uint32_t(uint8_t(name[2])) << 8 |
           uint8_t(name[3]);
}

// Items that move out of sight are moved by this much in both directions.
constexpr int32_t kHiddenOffset = 10000;
// Sent for each entry-kind box at the end of WriteToView, as if the user had just changed it.
constexpr int16_t kEditorEventChanged = 4;

// The collective orders among the business transactions.
constexpr std::array<int16_t, 13> kSammelBits = {3, 4, 7, 8, 13, 16, 18, 20, 22, 24, 26, 29, 33};

// The retrieval methods that ask the bank for a business transaction.
const char* AbrufSegment(int16_t method) {
    // The order of the table is the order of the method numbers 5 to 10: method 5 gives HKKAN, 7
    // gives HKKAZ and 10 gives HKCAZ. Other methods give null, which CheckViewInput takes as
    // nothing to check.
    static constexpr const char* kSegments[] = {"HKKAN", "HKSAL", "HKKAZ", "DKKKU", "HKCAN", "HKCAZ"};
    return method >= 5 && method <= 10 ? kSegments[method - 5] : nullptr;
}

// Entry-kind check boxes and their bits of `Eintragsarten`.
struct BitBox {
    // The four-character identifier of the box, as Ident packs it.
    uint32_t item;
    // The position of the bit counted from 0, not a mask.
    int16_t bit;
};
// Bits 1 and 2 have no box. BitsFromBoxes therefore drops them, and BoxBits masks them out before
// a comparison: a stored 7 is compared as 1. A new box needs only a new entry here and the array
// length raised.
constexpr std::array<BitBox, 6> kEintragsartBoxes = {
    {{Ident("AKTO"), 0}, {Ident("ASAU"), 4}, {Ident("ASAN"), 3}, {Ident("ASBU"), 5}, {Ident("AZEG"), 6}, {Ident("AABB"), 7}}};
// These boxes cover bits 1 to 6, so bit 0 never comes out of a reading.
constexpr std::array<BitBox, 6> kDateiBoxes = {{{Ident("DGUT"), 1},
                                                {Ident("DLAS"), 2},
                                                {Ident("DGTT"), 3},
                                                {Ident("DLST"), 4},
                                                {Ident("DGSP"), 5},
                                                {Ident("DLSP"), 6}}};
// The order is free, since every entry carries its own bit; together the three make the mask 38 (2
// + 4 + 32).
constexpr std::array<BitBox, 3> kDruckBoxes = {{{Ident("PGUT"), 1}, {Ident("PGSV"), 5}, {Ident("PLAS"), 2}}};
// The position in this array is the index into fTageB, and in the next one the index into fTageW.
// The loops run over the length of this array for both, so the two must stay equally long and in
// step with the fields.
constexpr std::array<uint32_t, 5> kTageBItems = {Ident("LBGS"), Ident("LBLS"), Ident("LBSS"), Ident("LBSN"),
                                                 Ident("LBSB")};
constexpr std::array<uint32_t, 5> kTageWItems = {Ident("LWGS"), Ident("LWLS"), Ident("LWSS"), Ident("LWSN"),
                                                 Ident("LWSB")};
// The line beside the heading of the business transactions that says why
// none of them has a status.
constexpr uint32_t kUPDStatusLine = Ident("tUPD");
// The page tabs: the pages of payment limits, lead times and payment files
// mean nothing for a payment-service access; the access page's title names
// the kind of access (items 1 and 2 of its list).
constexpr uint32_t kPageTabs = Ident("vART");
// Page numbers count from 1 as the tab popup does; page 1 must not be listed, because WriteToView
// falls back to it when the current page gets disabled.
constexpr std::array<int16_t, 3> kBankOnlyPages = {5, 3, 4};
constexpr int16_t kZugangPage = 6;
constexpr int16_t kZugangPageTitles = 2257;

// The bank items a payment-service access hides, each with its label.
constexpr std::array<uint32_t, 9> kBankItems = {Ident("?   "), Ident("KBLZ"), Ident("KBNM"), Ident("KKTO"), Ident("KBLS"),
                                                Ident("KFNR"), Ident("KIBN"), Ident("KBIC"), Ident("SCID")};

// The items of one edit view, read and written through their kinds.
class EditorItems {
public:
    // Keeps a borrowed pointer that may be null. The object is made anew in each method and must
    // not outlive the edit view.
    explicit EditorItems(TView* view) : fView(view) {}

    // The one place where the view is searched. A null result passes through the dynamic casts of
    // the other methods as null, so a missing item and a missing view behave alike.
    TView* Find(uint32_t id) const { return fView ? fView->FindSubView(id) : nullptr; }

    // An item that is not a text item is passed over silently, which lets the number, date and
    // amount writers use this as their last resort.
    void SetText(uint32_t id, const std::string& text, bool redraw = false) const {
        if (auto* item = dynamic_cast<TStaticText*>(Find(id)))
            item->SetText(text, redraw);
    }
    // An empty optional means there is no such text item, while an empty string means the user
    // left it blank. The Or methods need this difference: only the first keeps the stored value.
    std::optional<std::string> Text(uint32_t id) const {
        auto* item = dynamic_cast<TStaticText*>(Find(id));
        if (!item)
            return std::nullopt;
        std::string text;
        item->GetText(text);
        return text;
    }
    // The length cuts only the typed text; the fallback is returned whole. Callers pass the same
    // length when reading and when comparing, so that a cut text does not count as changed.
    std::string TextOr(uint32_t id, std::string_view fallback, std::size_t length) const {
        const auto text = Text(id);
        return text ? text->substr(0, length) : std::string(fallback);
    }

    // Check boxes and radio buttons share one identifier space here, so callers need not know
    // which of the two the view uses.
    void SetBox(uint32_t id, bool on) const {
        TView* item = Find(id);
        if (auto* box = dynamic_cast<TCheckBox*>(item))
            box->SetState(on, false);
        else if (auto* radio = dynamic_cast<TRadio*>(item))
            radio->SetState(on, false);
    }
    // No value means that there is neither a check box nor a radio button with this identifier,
    // which is different from a box that is off.
    std::optional<bool> Box(uint32_t id) const {
        TView* item = Find(id);
        if (auto* box = dynamic_cast<TCheckBox*>(item))
            return box->IsChecked();
        if (auto* radio = dynamic_cast<TRadio*>(item))
            return radio->IsOn();
        return std::nullopt;
    }
    bool BoxOr(uint32_t id, bool fallback) const { return Box(id).value_or(fallback); }

    // Falls back to plain decimal text, which Number can parse again if the view has an ordinary
    // text item in this place.
    void SetNumber(uint32_t id, int32_t value) const {
        TView* item = Find(id);
        if (auto* number = dynamic_cast<TNumberText*>(item))
            number->SetValue(value, false);
        else
            SetText(id, std::to_string(value));
    }
    // A real number item answers directly; other text items have to hold text that StringToLongint
    // accepts.
    std::optional<int32_t> Number(uint32_t id) const {
        TView* item = Find(id);
        if (auto* number = dynamic_cast<TNumberText*>(item))
            return number->GetValue();
        const auto text = Text(id);
        int32_t value = 0;
        // Missing item and unreadable text give the same empty result, so NumberOr keeps the
        // stored value in both cases instead of turning bad input into 0.
        if (!text || !StringToLongint(*text, value))
            return std::nullopt;
        return value;
    }
    // T is taken from the fallback, so the result has the type of the field it is assigned to. The
    // fallback and the field should therefore be the same variable or of the same type.
    template <typename T>
    T NumberOr(uint32_t id, T fallback) const {
        const auto value = Number(id);
        return value ? static_cast<T>(*value) : fallback;
    }

    // The formatting function matters only when the item is not a real-number item. It has to
    // match the parser given to RealOr for the same item, or the text written could not be read
    // back.
    void SetReal(uint32_t id, double value, std::string (*asText)(double)) const {
        if (auto* number = dynamic_cast<TRealNumber*>(Find(id)))
            number->SetRealValue(value, false);
        else
            SetText(id, asText(value));
    }
    // Text the parser rejects gives the fallback, like a missing item.
    double RealOr(uint32_t id, double fallback, bool (*fromText)(std::string_view, double&)) const {
        if (auto* number = dynamic_cast<TRealNumber*>(Find(id)))
            return number->GetRealValue();
        const auto text = Text(id);
        double value = 0;
        return text && fromText(*text, value) ? value : fallback;
    }

    // A view may use a date item or a plain text item; for the latter the date is written in the
    // form DateToString gives.
    void SetDate(uint32_t id, DMYLong date) const {
        if (auto* item = dynamic_cast<TDateText*>(Find(id)))
            item->SetDate(date, false);
        else
            SetText(id, DateToString(date));
    }
    DMYLong DateOr(uint32_t id, DMYLong fallback) const {
        if (auto* item = dynamic_cast<TDateText*>(Find(id)))
            return item->GetDate();
        const auto text = Text(id);
        if (!text)
            return fallback;
        DMYLong date = 0;
        // Unlike numbers, unreadable or empty date text does not keep the old value but becomes 0,
        // so the user can clear a date. ReadFromView relies on this to notice a removed balance
        // date.
        return StringToDate(*text, date) ? date : 0;
    }

    // An amount item shows the currency's letters and the amount.
    void SetAmount(uint32_t id, double cents, WaehrungCode currency) const {
        // Without a currency the bare amount is shown, because there are no letters to put beside
        // it.
        SetText(id, currency == kNoWaehrung ? CentsToBetragStr(cents) : CentsToWaehrungBetragStr(currency, cents));
    }
    // Changes both references or neither. They keep the caller's values when the item is missing
    // or its text cannot be parsed, so callers fill them with the stored values beforehand.
    void AmountOr(uint32_t id, double& cents, WaehrungCode& currency) const {
        const auto text = Text(id);
        double read = 0;
        bool known = false;
        WaehrungCode code = kNoWaehrung;
        if (!text || !ParseBetragWithWaehrung(*text, read, known, code))
            return;
        cents = read;
        // An amount typed without a recognised currency resets the currency to none and does not
        // keep the earlier one.
        currency = known ? code : kNoWaehrung;
    }

    // A popup's value: the stored value of a mapping popup, else the item.
    void SetPopup(uint32_t id, int16_t value) const {
        // The mapping popup is tried first, so that its mapped value is set and not an item
        // position. Popup has to test in the same order, or a value written as one kind would be
        // read as the other.
        TView* item = Find(id);
        if (auto* mapped = dynamic_cast<TMapPopup*>(item))
            mapped->SetCurrentValue(value, false);
        else if (auto* plain = dynamic_cast<TPopup*>(item))
            plain->SetCurrentItem(value, false);
    }
    // For a plain popup this is the position of the item, for a mapping popup the value behind it;
    // without either the result is empty.
    std::optional<int16_t> Popup(uint32_t id) const {
        TView* item = Find(id);
        if (auto* mapped = dynamic_cast<TMapPopup*>(item))
            return mapped->GetCurrentValue();
        if (auto* plain = dynamic_cast<TPopup*>(item))
            return plain->GetCurrentItem();
        return std::nullopt;
    }
    // Converts to the type of the fallback, which lets the version and option fields be read
    // without a cast at each call.
    template <typename T>
    T PopupOr(uint32_t id, T fallback) const {
        const auto value = Popup(id);
        return value ? static_cast<T>(*value) : fallback;
    }

    // Enabled items are not dimmed; a control that is disabled is dimmed.
    void Enable(uint32_t id, bool enabled) const {
        // The view is enabled for any kind of item, but only a control can also be dimmed.
        TView* item = Find(id);
        if (!item)
            return;
        item->SetViewEnabled(enabled, false);
        if (auto* control = dynamic_cast<TControl*>(item))
            control->SetDimmed(!enabled, false);
    }
    // Changes the look alone and leaves the enabled state untouched; FillZugangView uses it for a
    // label.
    void Dim(uint32_t id, bool dimmed) const {
        if (auto* control = dynamic_cast<TControl*>(Find(id)))
            control->SetDimmed(dimmed, false);
    }

    // Items out of sight are hidden and moved far off the view, so that
    // they take no room in it.
    void ShowAway(uint32_t id, bool shown) const {
        TView* item = Find(id);
        if (!item)
            return;
        // The position itself records whether the item is away: a negative coordinate means it has
        // been moved. An item at (20, 50) goes to (-9980, -9950) and returns to (20, 50). Thanks
        // to this test, repeated calls with the same value move it only once. It needs visible
        // positions from 0 up to below 10000.
        const VPoint at = item->fLocation;
        const bool away = at.h < 0 || at.v < 0;
        if (shown) {
            if (away)
                item->MoveTo(at.h + kHiddenOffset, at.v + kHiddenOffset, false);
            if (!item->IsShown())
                item->Show(true, false);
        } else {
            if (!away)
                item->MoveTo(at.h - kHiddenOffset, at.v - kHiddenOffset, false);
            if (item->IsShown())
                item->Show(false, false);
        }
    }

private:
    TView* fView;
};

// Valid for bits 0 to 63. Shifting the set rather than a 1 avoids a mask of too small a type.
bool BitOf(uint64_t set, int16_t bit) { return ((set >> bit) & 1U) != 0; }

template <std::size_t N>
int32_t BitsFromBoxes(const EditorItems& items, const std::array<BitBox, N>& boxes, int32_t current) {
    // Starts from nothing, so the result holds only bits listed in the table. A box the view lacks
    // contributes its current bit; for the print boxes with a current value of 34 and no PGSV
    // item, bit 5 stays set while PGUT and PLAS decide the others.
    int32_t bits = 0;
    for (const BitBox& box : boxes)
        if (items.BoxOr(box.item, BitOf(static_cast<uint64_t>(current), box.bit)))
            bits |= int32_t{1} << box.bit;
    return bits;
}

// The bits of a set that boxes show; the others (bits the account derives
// itself) take no part in a comparison with the boxes.
template <std::size_t N>
int32_t BoxBits(const std::array<BitBox, N>& boxes, int32_t bits) {
    // Builds the same set of positions that BitsFromBoxes can return, so both sides of a
    // comparison in IsModified cover the same bits.
    int32_t mask = 0;
    for (const BitBox& box : boxes)
        mask |= int32_t{1} << box.bit;
    return bits & mask;
}

// The counterpart of BitsFromBoxes for the business transactions, whose bits are numbered by their
// place in the list and need 64 bits, as the positions go beyond 31.
uint64_t GeschaeftsvorfaelleFromBoxes(const EditorItems& items, uint64_t current) {
    uint64_t bits = 0;
    for (int16_t bit = 0; bit < kGeschaeftsvorfallCount; ++bit)
        if (items.BoxOr(GetGeschaeftsvorfall(bit).checkBox, BitOf(current, bit)))
            bits |= uint64_t{1} << bit;
    return bits;
}

// Plain functions with exactly the signature of the parser pointer that RealOr takes; the
// ten-digit one belongs to DREF, the thirteen-digit one to PNSN.
bool ReadTenDigits(std::string_view text, double& value) { return StrToNumber10Digits(text, value); }
bool ReadThirteenDigits(std::string_view text, double& value) { return StrToNumber13Digits(text, value); }

// The carriage return goes between messages only, so the text neither begins nor ends with an
// empty line. Messages already put there by the base class are kept.
void AppendEigenkontoLine(std::string& messages, int16_t list, int16_t item) {
    if (!messages.empty())
        messages += '\r';
    messages += res::GetIndString(list, item);
}

// The single bullet character serves as a marker value: FillZugangView compares the field with it.
std::string BulletText() { return std::string(1, static_cast<char>(kBulletChar)); }

// The label of an item: its identifier with 's' in front.
uint32_t LabelOf(uint32_t item) { return (item & 0x00FFFFFFU) | (uint32_t('s') << 24); }

} // namespace

// ---- the panes of the bank access

void TEigenkonto::FillZugangView() {
    const EditorItems items(fEditView);
    items.SetText(Ident("HBKN"), fBenutzerkennung);
    items.SetText(Ident("HKID"), fKundenID);
    items.SetText(Ident("eUKM"), GetUnterkontomerkmal());
    // A field holding just the bullet is not written, so the item keeps the text it had.
    if (fDepotUnterkontomerkmal != BulletText())
        items.SetText(Ident("dUKM"), fDepotUnterkontomerkmal);
    items.SetText(Ident("HMED"), GetEigenkontoTagText(fVerfahren));
    // Protocol version and address can be edited only with a kernel access, which matches
    // ReadFromView, where they are read only for that kind.
    const bool kernel = fZugangsart == kKernelZugangsart;
    items.Enable(Ident("HVER"), kernel);
    items.Enable(Ident("HBIP"), kernel);
    items.Dim(Ident("sIPA"), !kernel);
    // Of hbut and hbin exactly one is in sight. Both calls are needed each time, because the kind
    // of access may have changed since the view was last filled.
    items.ShowAway(Ident("hbut"), kernel);
    items.ShowAway(Ident("hbin"), !kernel);
}

// Fills the short pane, whose items have identifiers of their own beginning with 'y' or 'Y'. It
// must follow the same rule for the kind of access as FillZugangView, so that the two panes agree.
void TEigenkonto::FillZugangKurzView() {
    const EditorItems items(fEditView);
    items.SetText(Ident("YBKN"), fBenutzerkennung);
    items.SetText(Ident("YMED"), GetEigenkontoTagText(fVerfahren));
    const bool kernel = fZugangsart == kKernelZugangsart;
    // Hidden in place without being moved away, unlike the pair below it.
    if (TView* remove = items.Find(Ident("yDEL")))
        remove->Show(kernel, false);
    items.ShowAway(Ident("ybut"), kernel);
    items.ShowAway(Ident("ybin"), !kernel);
}

// Takes a null pointer when the bank has no data for the account; the set of allowed transactions
// is then empty and only the heading line explains why. The object is used during the call and not
// kept.
void TEigenkonto::FillUPDStatusView(EigenkontoUPDDaten* upd) {
    const EditorItems items(fEditView);
    const uint64_t allowed = upd ? upd->GetGeschaeftsvorfaelle() : 0;
    const bool kernel = HasKernelHBCIZugang();
    const bool perTransaction = kernel && upd;
    // Without the bank's account data every transaction would say the same
    // ("no bank access", "no account data") down both columns: the reason
    // is said once, on the line of the transactions' heading, and the
    // transactions' own status texts stay empty.
    items.SetText(kUPDStatusLine, perTransaction ? std::string()
                                                 : res::GetIndString(kEigenkontoMessages, kernel ? 12 : 10));
    // Runs over all transactions even when there is no status, because the empty text has to
    // replace one left from an earlier filling.
    for (int16_t bit = 0; bit < kGeschaeftsvorfallCount; ++bit) {
        const Geschaeftsvorfall& vorfall = GetGeschaeftsvorfall(bit);
        std::string text;
        if (perTransaction) {
            // From position 34 on, the entries are numbered variants: 34 is passed as variant 1,
            // 35 as variant 2. Earlier entries pass 0. Inserting a transaction before position 34
            // would shift this numbering as well as the stored bits.
            const bool variant = bit >= 34;
            text = upd->GetJobStatusText(vorfall.segment, BitOf(allowed, bit), variant,
                                         variant ? static_cast<int16_t>(bit - 33) : int16_t{0});
        }
        items.SetText(vorfall.statusItem, text);
    }
}

// ---- the editor exchange

void TEigenkonto::WriteToView() {
    // The base class fills its items first; the code below then adds to them and hides some of the
    // bank items.
    TKonto::WriteToView();
    if (!fEditView)
        return;
    const EditorItems items(fEditView);
    const bool payPal = HasKernelPayPalZugang();
    for (const uint32_t id : kBankItems)
        for (const uint32_t shown : {id, LabelOf(id)})
            if (TView* item = items.Find(shown)) {
                // Each bank item is handled with its label, whose identifier LabelOf forms by
                // replacing the first letter: KIBN gives sIBN. Both are also shown again here when
                // the access is no longer a payment service.
                item->SetViewEnabled(!payPal, false);
                item->Show(!payPal, false);
            }

    items.SetAmount(Ident("KLIM"), fKreditlimit, fKreditlimitWaehrung);
    items.SetPopup(Ident("KBLS"), fOptionKBLS);
    items.SetNumber(Ident("KFNR"), fFilialnummer);
    items.SetText(Ident("KIBN"), fIBAN);
    items.SetText(Ident("KBIC"), fBIC);
    // Fields ending in Aus hold the switched-off state, so they are inverted on the way to the box
    // and again on the way back.
    items.SetBox(Ident("KSUM"), !fOptionKSUMAus);
    items.SetBox(Ident("KILS"), !fOptionKILSAus);
    items.SetBox(Ident("KRED"), fOptionKRED);
    // One field feeds three buttons, and at most one of them is on. Values other than 1 to 3 leave
    // all three off, which reading turns into 1.
    items.SetBox(Ident("AUNC"), fDatumsRegel == 1);
    items.SetBox(Ident("AGBH"), fDatumsRegel == 2);
    items.SetBox(Ident("ANBH"), fDatumsRegel == 3);

    for (const BitBox& box : kEintragsartBoxes) {
        // Only this entry kind is unavailable with a payment-service access. Its box is then shown
        // off whatever the field holds, and since reading takes the box's state, the bit is
        // cleared with the next ReadFromView.
        const bool onlyOnline = box.item == Ident("ASAN");
        const bool enabled = !(onlyOnline && payPal);
        items.SetBox(box.item, enabled && BitOf(static_cast<uint64_t>(fEintragsarten), box.bit));
        items.Enable(box.item, enabled);
    }
    // Two fields share one popup value: 2 and 4 become 2 * 256 + 4 = 516. The second part has to
    // stay within 0 to 255, or the division in ReadFromView would not return the same pair.
    items.SetPopup(Ident("ANAR"), static_cast<int16_t>(fVorgabeArt * 256 + fVorgabeAuftragsart));
    for (std::size_t i = 0; i < kTageBItems.size(); ++i) {
        items.SetNumber(kTageBItems[i], fTageB[i]);
        items.SetNumber(kTageWItems[i], fTageW[i]);
    }
    items.SetNumber(Ident("LVSG"), fZusatztageSepaGutschrift);
    items.SetNumber(Ident("LVSL"), fZusatztageSepaLastschrift);

    items.SetText(Ident("DANS"), fDateiAnschrift);
    items.SetText(Ident("DANP"), fDateiAnsprechpartner);
    items.SetText(Ident("DTEL"), fDateiTelefon);
    items.SetReal(Ident("DREF"), fDateiReferenz, &NumberToStr10Digits);
    for (const BitBox& box : kDateiBoxes) {
        // As with the entry kinds, a payment-service access shows these boxes off and disabled,
        // without touching the field here.
        items.SetBox(box.item, !payPal && BitOf(static_cast<uint64_t>(fDateiZahlungsarten), box.bit));
        items.Enable(box.item, !payPal);
    }
    items.SetReal(Ident("PNSN"), fDruckNummer, &NumberToStr13Digits);
    for (const BitBox& box : kDruckBoxes) {
        items.SetBox(box.item, !payPal && BitOf(static_cast<uint64_t>(fDruckZahlungsarten), box.bit));
        items.Enable(box.item, !payPal);
    }

    SetAbrufartInView(fAbrufart, false);
    items.SetDate(Ident("SDAT"), fStandDatum);
    items.SetDate(Ident("ADAT"), fLetzterAbruf);
    items.SetBox(Ident("obkz"), fAnzahlschwelle > 0);
    // The number shown is at least 1, even while the threshold is 0 and its box off, so that
    // checking the box starts from a usable value.
    items.SetNumber(Ident("onkz"), std::max<int32_t>(1, fAnzahlschwelle));
    items.SetBox(Ident("rSAL"), fAbrufIntervall == 0);
    items.SetBox(Ident("rSON"), fAbrufIntervall != 0);
    // With an interval of 0 the item keeps its contents, since 0 is expressed by the rSAL button
    // and not by a number.
    if (fAbrufIntervall != 0)
        items.SetNumber(Ident("DELT"), fAbrufIntervall);
    items.SetNumber(Ident("SNUM"), fStandNummer);

    items.SetPopup(Ident("paut"), GetOptionPAUT());
    // Another inverted field: the box is on when the Aus field is false.
    items.SetBox(Ident("KWVO"), !fOptionKWVOAus);
    items.SetBox(Ident("cGBT"), fOptionCGBT);
    items.SetBox(Ident("KFVZ"), fOptionKFVZ);
    items.SetBox(Ident("KSVZ"), fOptionKSVZ);
    items.SetBox(Ident("KFKT"), fOptionKFKT);
    items.SetBox(Ident("KFKF"), !fNegativFarbigAus);
    items.SetBox(Ident("KMEM"), fOptionKMEM);
    items.SetPopup(Ident("KAQL"), GetOptionKAQL());
    items.SetText(Ident("SCID"), fGlaeubigerID);
    items.SetText(Ident("HBIP"), fZugangAdresse);
    items.SetPopup(Ident("HVER"), static_cast<int16_t>(fHBCIVersion));

    for (int16_t bit = 0; bit < kGeschaeftsvorfallCount; ++bit) {
        const uint32_t box = GetGeschaeftsvorfall(bit).checkBox;
        items.SetBox(box, !payPal && BitOf(fGeschaeftsvorfaelle, bit));
        items.Enable(box, !payPal);
    }
    items.SetAmount(Ident("HHBD"), fZugangHoechstbetrag, fZugangHoechstbetragWaehrung);
    // Here -1 is the off state, not 0. The number item is left alone in that case, so -1 never
    // appears in the editor.
    items.SetBox(Ident("hopt"), fSammelAbAnzahl != -1);
    if (fSammelAbAnzahl != -1)
        items.SetNumber(Ident("hnpt"), fSammelAbAnzahl);
    // One collective order among the allowed transactions is enough; without any, the box for the
    // minimum count is disabled.
    bool sammel = false;
    for (const int16_t bit : kSammelBits)
        sammel = sammel || BitOf(fGeschaeftsvorfaelle, bit);
    if (!sammel)
        items.Enable(Ident("hopt"), false);

    // Called after the general items, because both panes set identifiers such as HVER and HBIP to
    // the state that fits the access.
    FillZugangView();
    FillZugangKurzView();
    // The object stays owned here and is passed on as a plain pointer, which is null when the bank
    // knows nothing about the account.
    std::unique_ptr<EigenkontoUPDDaten> upd = FindUPDKonto();
    FillUPDStatusView(upd.get());

    // The editor brings the items that hang on the entry kinds up to date.
    for (const BitBox& box : kEintragsartBoxes)
        if (TView* item = items.Find(box.item))
            fEditView->DoEvent(item, kEditorEventChanged);

    if (auto* tabs = dynamic_cast<TPopup*>(items.Find(kPageTabs))) {
        // The pages must be enabled or disabled before the current page is tested below; a page
        // that has just been closed to a payment-service access then gives way to page 1.
        for (const int16_t page : kBankOnlyPages)
            tabs->EnableItem(page, !payPal);
        const std::string title = res::GetIndString(kZugangPageTitles, payPal ? 2 : 1);
        if (auto* panel = dynamic_cast<TTabPanelView*>(tabs); panel && !title.empty())
            panel->SetTabName(kZugangPage, title);
        if (!tabs->IsItemEnabled(tabs->GetCurrentItem()))
            tabs->SetCurrentItem(1, false);
        // The editor shows the page of the tab that is current now.
        fEditView->DoEvent(tabs, kPopupEvent);
    }
}

// Takes the items into the fields. An item the view lacks yields the present value of its field,
// so a view with only some of the items changes only those. IsModified mirrors these readings, and
// a field added here has to be added there with the same length and fallback.
void TEigenkonto::ReadFromView() {
    const EditorItems items(fEditView);
    // Both comparisons are made before the base class reads the editor, since afterwards the
    // getters may already return the typed values and no change would be seen. The results are
    // used near the end, where the bank access is detached.
    const bool bankChanged = fEditView && items.TextOr(kKontoBLZItem, GetBankKennung(1), 255) != GetBankKennung(1);
    const bool numberChanged =
        fEditView && NormalizeKontonummer(items.TextOr(kKontoNummerItem, GetKontonummer(1000), 255), true) !=
                         GetKontonummer(1000);
    TKonto::ReadFromView();
    // Set before the check for an edit view, so the account becomes a euro account even without
    // one. IsModified therefore reports any other currency as a change.
    fWaehrung = kWaehrungEUR;
    if (!fEditView)
        return;

    items.AmountOr(Ident("KLIM"), fKreditlimit, fKreditlimitWaehrung);
    fFilialnummer = items.NumberOr(Ident("KFNR"), fFilialnummer);
    fOptionKBLS = items.PopupOr(Ident("KBLS"), fOptionKBLS);
    fIBAN = items.TextOr(Ident("KIBN"), fIBAN, 43);
    fBIC = items.TextOr(Ident("KBIC"), fBIC, 11);
    fOptionKSUMAus = !items.BoxOr(Ident("KSUM"), !fOptionKSUMAus);
    fOptionKILSAus = !items.BoxOr(Ident("KILS"), !fOptionKILSAus);
    fOptionKRED = items.BoxOr(Ident("KRED"), fOptionKRED);
    // Only two of the three buttons are asked; when neither is on, the rule is 1. The AUNC button
    // itself is never read.
    fDatumsRegel = items.BoxOr(Ident("AGBH"), fDatumsRegel == 2) ? 2 : items.BoxOr(Ident("ANBH"), fDatumsRegel == 3) ? 3 : 1;
    // Bits without a box are lost in this step. UpdateEintragsarten at the end of the method
    // follows once all fields have their new values.
    fEintragsarten = BitsFromBoxes(items, kEintragsartBoxes, fEintragsarten);
    // Splits what WriteToView packed: 516 / 256 gives 2 and 516 % 256 gives 4. Without the popup
    // the packed present values come back and both fields stay the same.
    const int16_t preset = items.PopupOr(Ident("ANAR"), static_cast<int16_t>(fVorgabeArt * 256 + fVorgabeAuftragsart));
    fVorgabeArt = static_cast<int16_t>(preset / 256);
    fVorgabeAuftragsart = static_cast<int16_t>(preset % 256);
    for (std::size_t i = 0; i < kTageBItems.size(); ++i) {
        fTageB[i] = items.NumberOr(kTageBItems[i], fTageB[i]);
        fTageW[i] = items.NumberOr(kTageWItems[i], fTageW[i]);
    }
    fZusatztageSepaGutschrift = items.NumberOr(Ident("LVSG"), fZusatztageSepaGutschrift);
    fZusatztageSepaLastschrift = items.NumberOr(Ident("LVSL"), fZusatztageSepaLastschrift);
    // The lengths limit what the fields may hold; IsModified cuts at the same places.
    fDateiAnschrift = items.TextOr(Ident("DANS"), fDateiAnschrift, 131);
    fDateiAnsprechpartner = items.TextOr(Ident("DANP"), fDateiAnsprechpartner, 21);
    fDateiTelefon = items.TextOr(Ident("DTEL"), fDateiTelefon, 21);
    fDateiReferenz = items.RealOr(Ident("DREF"), fDateiReferenz, &ReadTenDigits);
    fDateiZahlungsarten = BitsFromBoxes(items, kDateiBoxes, fDateiZahlungsarten);
    fDruckNummer = items.RealOr(Ident("PNSN"), fDruckNummer, &ReadThirteenDigits);
    fDruckZahlungsarten = BitsFromBoxes(items, kDruckBoxes, fDruckZahlungsarten);

    fLetzterAbruf = items.DateOr(Ident("ADAT"), fLetzterAbruf);
    // Kept in a local variable first, because the test below needs the old date and the new one
    // together.
    const DMYLong stand = items.DateOr(Ident("SDAT"), fStandDatum);
    const auto resetAlertCounters = [this] {
        SetDoppelteBuchungenAlertAnzahl(0);
        SetAusgleichbuchungAlertAnzahl(0);
    };
    // Clearing the balance date, from some date to 0, starts the alert counts again; changing it
    // to another date does not.
    if (stand == 0 && fStandDatum != 0)
        resetAlertCounters();
    fStandDatum = stand;
    const int16_t method = GetAbrufartFromView();
    // A new retrieval method restarts the counts too, so the comparison has to come before the
    // field is overwritten.
    if (method != fAbrufart)
        resetAlertCounters();
    fAbrufart = method;
    if (GetEigenkontoBridge())
        GetEigenkontoBridge()->EnsureAbrufDocument();
    // The rSAL button wins: when it is on, the interval is 0 whatever number DELT shows.
    fAbrufIntervall = items.BoxOr(Ident("rSAL"), fAbrufIntervall == 0) ? int16_t{0}
                                                                        : items.NumberOr(Ident("DELT"), fAbrufIntervall);
    // An unchecked box stores 0, which WriteToView shows as unchecked again. The 1 displayed in
    // the meantime is not taken over.
    fAnzahlschwelle = items.BoxOr(Ident("obkz"), fAnzahlschwelle > 0) ? items.NumberOr(Ident("onkz"), fAnzahlschwelle)
                                                                       : int16_t{0};
    fStandNummer = items.NumberOr(Ident("SNUM"), fStandNummer);

    fOptionPAUT = items.PopupOr(Ident("paut"), fOptionPAUT);
    fOptionKWVOAus = !items.BoxOr(Ident("KWVO"), !fOptionKWVOAus);
    fOptionCGBT = items.BoxOr(Ident("cGBT"), fOptionCGBT);
    fOptionKFVZ = items.BoxOr(Ident("KFVZ"), fOptionKFVZ);
    fOptionKSVZ = items.BoxOr(Ident("KSVZ"), fOptionKSVZ);
    fOptionKFKT = items.BoxOr(Ident("KFKT"), fOptionKFKT);
    fNegativFarbigAus = !items.BoxOr(Ident("KFKF"), !fNegativFarbigAus);
    fOptionKMEM = items.BoxOr(Ident("KMEM"), fOptionKMEM);
    SetOptionKAQL(items.PopupOr(Ident("KAQL"), GetOptionKAQL()));
    fGlaeubigerID = items.TextOr(Ident("SCID"), fGlaeubigerID, 35);
    // For other kinds of access the customer ID, address and version are not read, so whatever the
    // items show cannot overwrite them.
    if (fZugangsart == kKernelZugangsart) {
        fKundenID = items.TextOr(Ident("HKID"), fKundenID, 255);
        fZugangAdresse = items.TextOr(Ident("HBIP"), fZugangAdresse, 255);
        fHBCIVersion = items.PopupOr(Ident("HVER"), fHBCIVersion);
    }
    fGeschaeftsvorfaelle = GeschaeftsvorfaelleFromBoxes(items, fGeschaeftsvorfaelle);
    items.AmountOr(Ident("HHBD"), fZugangHoechstbetrag, fZugangHoechstbetragWaehrung);
    // The off state is stored as -1, matching the test in WriteToView.
    fSammelAbAnzahl = items.BoxOr(Ident("hopt"), fSammelAbAnzahl != -1) ? items.NumberOr(Ident("hnpt"), fSammelAbAnzahl)
                                                                         : int16_t{-1};

    // The access belongs to the old bank code and account number, so changing either detaches it.
    // This comes after the fields are read, so the bridge meets the account with its new values.
    if ((bankChanged || numberChanged) && HasKernelHBCIZugang() && GetEigenkontoBridge())
        GetEigenkontoBridge()->DetachEigenkontoZugang(this);
    InvalidateKontostand();
    UpdateEintragsarten();
}

// Answers whether ReadFromView would change anything, without changing a field. Values are read
// from the items with the stored value as fallback, so that a missing item compares as equal.
bool TEigenkonto::IsModified() {
    if (TKonto::IsModified() || fWaehrung != kWaehrungEUR)
        return true;
    if (!fEditView)
        return false;
    const EditorItems items(fEditView);
    // Copies, because AmountOr writes into its arguments. An amount that cannot be read leaves
    // them equal to the fields and counts as unchanged.
    double limit = fKreditlimit;
    WaehrungCode limitCurrency = fKreditlimitWaehrung;
    items.AmountOr(Ident("KLIM"), limit, limitCurrency);
    double zugangLimit = fZugangHoechstbetrag;
    WaehrungCode zugangCurrency = fZugangHoechstbetragWaehrung;
    items.AmountOr(Ident("HHBD"), zugangLimit, zugangCurrency);
    // These values are derived by the same expressions as in ReadFromView; the two places have to
    // be changed together.
    const int16_t datumsRegel =
        items.BoxOr(Ident("AGBH"), fDatumsRegel == 2) ? 2 : items.BoxOr(Ident("ANBH"), fDatumsRegel == 3) ? 3 : 1;
    const int16_t preset = static_cast<int16_t>(fVorgabeArt * 256 + fVorgabeAuftragsart);
    const int16_t interval = items.BoxOr(Ident("rSAL"), fAbrufIntervall == 0)
                                 ? int16_t{0}
                                 : items.NumberOr(Ident("DELT"), fAbrufIntervall);
    const int16_t threshold =
        items.BoxOr(Ident("obkz"), fAnzahlschwelle > 0) ? items.NumberOr(Ident("onkz"), fAnzahlschwelle) : int16_t{0};
    const int16_t sammel =
        items.BoxOr(Ident("hopt"), fSammelAbAnzahl != -1) ? items.NumberOr(Ident("hnpt"), fSammelAbAnzahl) : int16_t{-1};
    // The Aus fields are compared with == because the box shows their opposite: with the field
    // false and the box on, true == false gives no change. The mask for the business transactions
    // keeps the bits that have a place in the list, as GeschaeftsvorfaelleFromBoxes returns only
    // those. The shift that builds it needs a count below 64.
    bool changed = limit != fKreditlimit || limitCurrency != fKreditlimitWaehrung ||
                   zugangLimit != fZugangHoechstbetrag || zugangCurrency != fZugangHoechstbetragWaehrung ||
                   items.NumberOr(Ident("KFNR"), fFilialnummer) != fFilialnummer ||
                   items.PopupOr(Ident("KBLS"), fOptionKBLS) != fOptionKBLS ||
                   items.TextOr(Ident("KIBN"), fIBAN, 43) != fIBAN || items.TextOr(Ident("KBIC"), fBIC, 11) != fBIC ||
                   items.BoxOr(Ident("KSUM"), !fOptionKSUMAus) == fOptionKSUMAus ||
                   items.BoxOr(Ident("KILS"), !fOptionKILSAus) == fOptionKILSAus ||
                   items.BoxOr(Ident("KRED"), fOptionKRED) != fOptionKRED || datumsRegel != fDatumsRegel ||
                   BitsFromBoxes(items, kEintragsartBoxes, fEintragsarten) != BoxBits(kEintragsartBoxes, fEintragsarten) ||
                   items.PopupOr(Ident("ANAR"), preset) != preset ||
                   items.NumberOr(Ident("LVSG"), fZusatztageSepaGutschrift) != fZusatztageSepaGutschrift ||
                   items.NumberOr(Ident("LVSL"), fZusatztageSepaLastschrift) != fZusatztageSepaLastschrift ||
                   items.TextOr(Ident("DANS"), fDateiAnschrift, 131) != fDateiAnschrift ||
                   items.TextOr(Ident("DANP"), fDateiAnsprechpartner, 21) != fDateiAnsprechpartner ||
                   items.TextOr(Ident("DTEL"), fDateiTelefon, 21) != fDateiTelefon ||
                   items.RealOr(Ident("DREF"), fDateiReferenz, &ReadTenDigits) != fDateiReferenz ||
                   BitsFromBoxes(items, kDateiBoxes, fDateiZahlungsarten) != BoxBits(kDateiBoxes, fDateiZahlungsarten) ||
                   items.RealOr(Ident("PNSN"), fDruckNummer, &ReadThirteenDigits) != fDruckNummer ||
                   BitsFromBoxes(items, kDruckBoxes, fDruckZahlungsarten) != BoxBits(kDruckBoxes, fDruckZahlungsarten) ||
                   items.DateOr(Ident("ADAT"), fLetzterAbruf) != fLetzterAbruf ||
                   items.DateOr(Ident("SDAT"), fStandDatum) != fStandDatum || GetAbrufartFromView() != fAbrufart ||
                   interval != fAbrufIntervall || threshold != fAnzahlschwelle ||
                   items.NumberOr(Ident("SNUM"), fStandNummer) != fStandNummer ||
                   items.PopupOr(Ident("paut"), fOptionPAUT) != fOptionPAUT ||
                   items.BoxOr(Ident("KWVO"), !fOptionKWVOAus) == fOptionKWVOAus ||
                   items.BoxOr(Ident("cGBT"), fOptionCGBT) != fOptionCGBT ||
                   items.BoxOr(Ident("KFVZ"), fOptionKFVZ) != fOptionKFVZ ||
                   items.BoxOr(Ident("KSVZ"), fOptionKSVZ) != fOptionKSVZ ||
                   items.BoxOr(Ident("KFKT"), fOptionKFKT) != fOptionKFKT ||
                   items.BoxOr(Ident("KFKF"), !fNegativFarbigAus) == fNegativFarbigAus ||
                   items.BoxOr(Ident("KMEM"), fOptionKMEM) != fOptionKMEM ||
                   items.PopupOr(Ident("KAQL"), GetOptionKAQL()) != GetOptionKAQL() ||
                   items.TextOr(Ident("SCID"), fGlaeubigerID, 35) != fGlaeubigerID ||
                   GeschaeftsvorfaelleFromBoxes(items, fGeschaeftsvorfaelle) !=
                       (fGeschaeftsvorfaelle & ((uint64_t{1} << kGeschaeftsvorfallCount) - 1)) ||
                   sammel != fSammelAbAnzahl;
    // The test of changed in the loop condition is needed, because each pass assigns it anew;
    // without the stop, a later equal pair would erase a difference already found.
    for (std::size_t i = 0; i < kTageBItems.size() && !changed; ++i)
        changed = items.NumberOr(kTageBItems[i], fTageB[i]) != fTageB[i] ||
                  items.NumberOr(kTageWItems[i], fTageW[i]) != fTageW[i];
    // Looked at only while nothing else has changed and only for an account with a kernel access.
    if (!changed && HasKernelHBCIZugang())
        changed = items.TextOr(Ident("HKID"), fKundenID, 255) != fKundenID ||
                  items.TextOr(Ident("HBIP"), fZugangAdresse, 255) != fZugangAdresse ||
                  items.PopupOr(Ident("HVER"), fHBCIVersion) != fHBCIVersion;
    return changed;
}

// ---- the check of the editor's input

void TEigenkonto::CheckViewInput(std::string& messages, bool& error) {
    // Adds to the messages and the error state of the base class. The flag is only ever set here,
    // never cleared, so an error found earlier survives.
    TKonto::CheckViewInput(messages, error);
    if (!fEditView)
        return;
    const EditorItems items(fEditView);
    // The two helpers differ in one point: both add a line of text, but only this one marks the
    // input as an error.
    const auto fail = [&](int16_t list, int16_t item) {
        AppendEigenkontoLine(messages, list, item);
        error = true;
    };
    const auto warn = [&](int16_t list, int16_t item) { AppendEigenkontoLine(messages, list, item); };

    const std::string bankText = items.TextOr(kKontoBLZItem, {}, 255);
    const std::string accountText = items.TextOr(kKontoNummerItem, {}, 43);
    BLZ code = 0;
    // Unreadable bank codes are reset to 0, in case the parser has already written part of a
    // result.
    if (!ParseBLZ(bankText, code, false))
        code = 0;
    const bool bankChanged = code != GetBLZ();
    // Compares in format 1001 with the flag false, while ReadFromView uses 1000 with true. The
    // flag and the format have to be changed as a pair.
    const bool numberChanged = NormalizeKontonummer(accountText, false) != GetKontonummer(1001);

    bool duplicateName = false;
    if (TEigenkonto* named = FindEigenkontoByName(items.TextOr(kKontoIDItem, {}, kBezeichnungLength))) {
        // Finding the account being edited is no duplicate, hence the comparison of the IDs. It is
        // made before ReleaseEntity, after which the found object must not be used.
        duplicateName = named->GetID() != GetID();
        ReleaseEntity(named);
    }
    // The result 0 means no account with this bank code and number; the account's own ID is no
    // conflict either.
    const int32_t sameAccount = FindEigenkontoID(code, accountText);
    if (sameAccount != 0 && sameAccount != GetID())
        fail(kEigenkontoMessages, 2);
    // The check reports through the callback, whose last argument decides between an error and a
    // mere hint. It may therefore add lines of both kinds.
    CheckEigenkontoIBAN(items.TextOr(Ident("KIBN"), {}, 43), [&](int16_t list, int16_t item, bool isError) {
        if (isError)
            fail(list, item);
        else
            warn(list, item);
    });
    // Reported only here, although found earlier, so that its line follows those on the account
    // number and the IBAN.
    if (duplicateName)
        fail(kEigenkontoMessages, 1);
    // Tested on up to 255 characters, although ReadFromView keeps 35, so an overlong entry is
    // judged as typed and not by its shortened form. It only warns.
    if (!IsGueltigeGlaeubigerID(items.TextOr(Ident("SCID"), {}, 255)))
        warn(kEigenkontoMessages, 9);
    if (!HasKernelHBCIZugang())
        return;
    // An error arises only when the step crosses 220 from below: from 210 to 220 fails, while from
    // 220 to 300 passes. A missing popup yields the stored version and cannot fail.
    if (fHBCIVersion < 220 && items.PopupOr(Ident("HVER"), fHBCIVersion) > 219)
        fail(kEigenkontoMessages, 5);
    // With another bank code or account number the user is warned, and the check of the retrieval
    // method, which asks about permitted jobs, is left out.
    if (bankChanged || numberChanged) {
        warn(kEigenkontoMessages, 3);
        return;
    }
    // Uses the method currently chosen in the editor, not the stored one. A job that is not
    // allowed gives message 6; an allowed one gives message 7 only if the flag came back set.
    // Neither keeps the input from being accepted.
    if (const char* segment = AbrufSegment(GetAbrufartFromView())) {
        bool flag = false;
        if (!IsJobErlaubt(segment, flag))
            warn(kEigenkontoMessages, 6);
        else if (flag)
            warn(kEigenkontoMessages, 7);
    }
}
