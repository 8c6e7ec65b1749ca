// The reporting record's exchange with its edit view (view 3800 for goods,
// 3801 for capital and services) and the check of the view's input before
// the record is stored. Items the view lacks are skipped and count as
// equal.
#include <string>
#include <variant>
#include <vector>

#include "UBetragFelder.h"
#include "UButtons.h"
#include "UFailure.h"
#include "UEditText.h"
#include "UKontoeintragMeldesatz.h"
#include "UNumbers.h"
#include "UStaticText.h"
#include "resources/ResourceManager.h"

namespace {

// Packs a four-letter item name into its number, first letter highest: "TELC" gives 0x54454C43.
// The array of five is the four letters and the closing zero, so a literal of any other length
// does not compile. The casts to uint8_t keep a letter above 0x7F from spreading its sign into the
// higher bytes.
constexpr uint32_t Item(const char (&code)[5]) {
    return static_cast<uint32_t>(static_cast<uint8_t>(code[0])) << 24 |
           static_cast<uint32_t>(static_cast<uint8_t>(code[1])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(code[2])) << 8 | static_cast<uint8_t>(code[3]);
}

using M = TKontoeintragMeldesatz;

// A record field and the item that shows it: texts with their capacity,
// code numbers, amounts in EUR cents and check boxes.
struct Text {
    std::string M::*field;
    // Applied in bytes when the view is read or compared, not when the text is shown.
    size_t length;
};
struct Zahl32 {
    int32_t M::*field;
};
struct Zahl16 {
    int16_t M::*field;
};
struct Betrag {
    double M::*field;
};
struct Schalter {
    bool M::*field;
};
// Ties an item to a record field. The type held in the variant chooses how Schreibe, Lies and
// WeichtAb treat the item, so a new type needs a branch in all three, and the compiler insists on
// it.
struct Feld {
    uint32_t item;
    std::variant<Text, Zahl32, Zahl16, Betrag, Schalter> art;
};

// The goods report's first part with its two check boxes.
const Feld kWarenFelder[] = {
    {Item("TWAR"), Text{&M::fWarenbezeichnung, 27}}, {Item("TKPW"), Zahl32{&M::fKennzahl}},
    {Item("TPRS"), Betrag{&M::fMeldeBetrag}},        {Item("TELC"), Text{&M::fLandCode, 2}},
    {Item("TELN"), Text{&M::fLandName, 7}},          {Item("TWLA"), Schalter{&M::fWarenKennzeichen}},
    {Item("VFRM"), Schalter{&M::fMitFolgeteil}},     {Item("VGAN"), Schalter{&M::fMitAngaben}},
};
// Its second part, while 'VFRM' is checked.
const Feld kFolgeFelder[] = {
    {Item("FWAR"), Text{&M::fFolgeWarenbezeichnung, 27}}, {Item("FKPW"), Zahl32{&M::fFolgeKennzahl}},
    {Item("FPRS"), Betrag{&M::fFolgeBetrag}},             {Item("FELC"), Text{&M::fFolgeLandCode, 2}},
    {Item("FELN"), Text{&M::fFolgeLandName, 7}},          {Item("FMON"), Zahl16{&M::fFolgeMonat}},
    {Item("FYER"), Zahl16{&M::fFolgeJahr}},
};
// Its free text, while 'VGAN' is checked; the same item holds the free
// text of the other two kinds.
const Feld kAngabenFeld{Item("FNAM"), Text{&M::fAngaben, 255}};
// A capital or services report: the kind is the radio pair.
const Feld kLeistungFelder[] = {
    {Item("TKPW"), Zahl32{&M::fKennzahl}},       {Item("TPRS"), Betrag{&M::fMeldeBetrag}},
    {Item("TELC"), Text{&M::fLandCode, 2}},      {Item("TELN"), Text{&M::fLandName, 7}},
    {Item("FNAM"), Text{&M::fAngaben, 255}},     {Item("FELC"), Text{&M::fFolgeLandCode, 2}},
    {Item("FELN"), Text{&M::fFolgeLandName, 7}},
};
constexpr uint32_t kKapital = Item("rKAP");
constexpr uint32_t kDienstleistung = Item("rDIN");
constexpr uint32_t kFolgeteil = Item("VFRM");
constexpr uint32_t kAngaben = Item("VGAN");
constexpr uint32_t kFolgeMonat = Item("FMON");
constexpr uint32_t kFolgeJahr = Item("FYER");

// Joins several lambdas into one object with an overload for each, so that std::visit can pick the
// branch by the type in the variant.
template <typename... F>
struct Je : F... {
    using F::operator()...;
};
template <typename... F>
Je(F...) -> Je<F...>;

// A null item or one that shows no text gives an empty string.
std::string TextVon(TView* item) {
    std::string text;
    if (auto* shown = dynamic_cast<TStaticText*>(item))
        shown->GetText(text);
    return text;
}

// A number item is asked for its value directly; any other text item is parsed, and text that is
// not a number counts as 0.
int32_t ZahlVon(TView* item) {
    if (auto* number = dynamic_cast<TNumberText*>(item))
        return number->GetValue();
    int32_t value = 0;
    return StringToLongint(TextVon(item), value) ? value : 0;
}

void ZeigeZahl(TView* item, int32_t value) {
    if (auto* number = dynamic_cast<TNumberText*>(item))
        number->SetValue(value, false);
    else if (auto* shown = dynamic_cast<TStaticText*>(item))
        shown->SetText(std::to_string(value), false);
}

// An item that is not an amount field gives 0, which the required-item check treats as missing.
double BetragVon(TView* item) {
    WaehrungCode currency = kWaehrungEUR;
    auto* field = dynamic_cast<TBetragNumberText*>(item);
    return field ? field->GetValue(currency) : 0;
}

// Serves check boxes and radio buttons alike; anything else counts as off.
bool SchalterVon(TView* item) {
    if (auto* box = dynamic_cast<TCheckBox*>(item))
        return box->IsChecked();
    auto* radio = dynamic_cast<TRadio*>(item);
    return radio && radio->IsOn();
}

void ZeigeSchalter(TView* item, bool on) {
    if (auto* box = dynamic_cast<TCheckBox*>(item))
        box->SetState(on, false);
    else if (auto* radio = dynamic_cast<TRadio*>(item))
        radio->SetState(on, false);
}

// Shows one field in its item. An item of an unexpected class is left alone, just like one the
// view lacks.
void Schreibe(M& record, TView* view, const Feld& feld) {
    TView* item = view->FindSubView(feld.item);
    if (!item)
        return;
    std::visit(Je{[&](const Text& t) {
                      if (auto* shown = dynamic_cast<TStaticText*>(item))
                          shown->SetText(record.*t.field, false);
                  },
                  [&](const Zahl32& z) { ZeigeZahl(item, record.*z.field); },
                  [&](const Zahl16& z) { ZeigeZahl(item, record.*z.field); },
                  [&](const Betrag& b) {
                      if (auto* field = dynamic_cast<TBetragNumberText*>(item))
                          field->SetValue(kWaehrungEUR, false, record.*b.field);
                  },
                  [&](const Schalter& s) { ZeigeSchalter(item, record.*s.field); }},
               feld.art);
}

// The reverse of Schreibe, with texts cut to their capacity. A field whose item is missing keeps
// its value instead of being emptied.
void Lies(M& record, TView* view, const Feld& feld) {
    TView* item = view->FindSubView(feld.item);
    if (!item)
        return;
    std::visit(Je{[&](const Text& t) { record.*t.field = TextVon(item).substr(0, t.length); },
                  [&](const Zahl32& z) { record.*z.field = ZahlVon(item); },
                  [&](const Zahl16& z) { record.*z.field = static_cast<int16_t>(ZahlVon(item)); },
                  [&](const Betrag& b) { record.*b.field = BetragVon(item); },
                  [&](const Schalter& s) { record.*s.field = SchalterVon(item); }},
               feld.art);
}

// Compares without changing the record. Text is cut as in Lies, so letters beyond the capacity,
// which would not be stored anyway, do not count as a change.
bool WeichtAb(M& record, TView* view, const Feld& feld) {
    TView* item = view->FindSubView(feld.item);
    if (!item)
        return false;
    return std::visit(Je{[&](const Text& t) { return TextVon(item).substr(0, t.length) != record.*t.field; },
                         [&](const Zahl32& z) { return ZahlVon(item) != record.*z.field; },
                         [&](const Zahl16& z) { return ZahlVon(item) != record.*z.field; },
                         [&](const Betrag& b) { return BetragVon(item) != record.*b.field; },
                         [&](const Schalter& s) { return SchalterVon(item) != record.*s.field; }},
                      feld.art);
}

// Whether the view's item is checked; false without it.
bool Angekreuzt(TView* view, uint32_t item) {
    TView* found = view->FindSubView(item);
    return found && SchalterVon(found);
}

// The items that must not be empty or zero, each with its message.
struct Pflicht {
    uint32_t item;
    int16_t message;
    // Selects the amount test. It must be set for amount items, which would otherwise be judged by
    // their text or as a plain number.
    bool betrag = false;
};

bool Leer(TView* view, const Pflicht& p) {
    TView* item = view->FindSubView(p.item);
    // A missing item counts as filled, since the user could not fill it in and would be stuck with
    // the message.
    if (!item)
        return false;
    if (p.betrag)
        return BetragVon(item) == 0;
    if (dynamic_cast<TNumberText*>(item))
        return ZahlVon(item) == 0;
    return TextVon(item).empty();
}

} // namespace

// Shows the fields that belong to the record's kind. For goods the check boxes are written first
// and the dependent parts only where their flags are set.
void TKontoeintragMeldesatz::WriteToView() {
    TEverIdentEntity::WriteToView();
    if (!fEditView)
        return;
    if (fMeldeart == kMeldeartWaren) {
        for (const Feld& feld : kWarenFelder)
            Schreibe(*this, fEditView, feld);
        if (fMitFolgeteil) {
            for (const Feld& feld : kFolgeFelder)
                Schreibe(*this, fEditView, feld);
        } else if (IsNew()) {
            // A new record offers this month for a second part.
            if (TView* item = fEditView->FindSubView(kFolgeMonat))
                ZeigeZahl(item, fFolgeMonat);
            if (TView* item = fEditView->FindSubView(kFolgeJahr))
                ZeigeZahl(item, fFolgeJahr);
        } else {
            // A stored report without a second part gets blank month and year items rather than
            // zeros.
            for (uint32_t id : {kFolgeMonat, kFolgeJahr})
                if (auto* shown = dynamic_cast<TStaticText*>(fEditView->FindSubView(id)))
                    shown->SetText("", false);
        }
        if (fMitAngaben)
            Schreibe(*this, fEditView, kAngabenFeld);
        // Has to follow the writing of the check boxes, because the groups are set from what the
        // boxes show and not from the record.
        if (auto* view = dynamic_cast<TKontoeintragMeldesatzView*>(fEditView))
            view->PasseGruppenAn();
        return;
    }
    if (TView* item = fEditView->FindSubView(kKapital))
        ZeigeSchalter(item, fMeldeart == kMeldeartKapital);
    if (TView* item = fEditView->FindSubView(kDienstleistung))
        ZeigeSchalter(item, fMeldeart != kMeldeartKapital);
    for (const Feld& feld : kLeistungFelder)
        Schreibe(*this, fEditView, feld);
}

// The kind in the record, not the view, decides which items are read. Only the radio pair can
// change it, and only between capital and services.
void TKontoeintragMeldesatz::ReadFromView() {
    TEverIdentEntity::ReadFromView();
    if (!fEditView)
        return;
    if (fMeldeart == kMeldeartWaren) {
        for (const Feld& feld : kWarenFelder)
            Lies(*this, fEditView, feld);
        // This flag was just read from the view by the loop above, so the order matters. With the
        // box cleared, the old values of the second part stay in the record until Validate empties
        // them.
        if (fMitFolgeteil)
            for (const Feld& feld : kFolgeFelder)
                Lies(*this, fEditView, feld);
        if (fMitAngaben)
            Lies(*this, fEditView, kAngabenFeld);
        return;
    }
    // Services is the fallback: it is chosen whenever the capital button is off or absent.
    fMeldeart = Angekreuzt(fEditView, kKapital) ? kMeldeartKapital : kMeldeartDienstleistung;
    for (const Feld& feld : kLeistungFelder)
        Lies(*this, fEditView, feld);
    // Fields that only goods reports use are reset. The second country's code and text are not
    // among them, as they have items of their own in this view and were read just before.
    fWarenbezeichnung.clear();
    fFolgeWarenbezeichnung.clear();
    fFolgeKennzahl = 0;
    fFolgeBetrag = 0;
    fFolgeJahr = 0;
    fFolgeMonat = 0;
    fWarenKennzeichen = false;
    fMitAngaben = false;
    fMitFolgeteil = false;
}

bool TKontoeintragMeldesatz::IsModified() {
    if (TEverIdentEntity::IsModified())
        return true;
    if (!fEditView)
        return false;
    // Generic because the field tables are arrays of different lengths. It stops at the first
    // difference.
    auto abweichend = [&](const auto& felder) {
        for (const Feld& feld : felder)
            if (WeichtAb(*this, fEditView, feld))
                return true;
        return false;
    };
    // The view's check boxes decide here, not the record's flags. Ticking or clearing a box
    // already shows up in the first table, and a group that is switched off is not compared, so
    // the month offered to a new record does not make it look changed.
    if (fMeldeart == kMeldeartWaren)
        return abweichend(kWarenFelder) || (Angekreuzt(fEditView, kFolgeteil) && abweichend(kFolgeFelder)) ||
               (Angekreuzt(fEditView, kAngaben) && WeichtAb(*this, fEditView, kAngabenFeld));
    const bool kapital = Angekreuzt(fEditView, kKapital);
    // Without the radio button in the view, an unchecked result would say nothing about the kind,
    // so the kind is compared only when the button exists.
    const bool radios = fEditView->FindSubView(kKapital) != nullptr;
    return (radios && kapital != (fMeldeart == kMeldeartKapital)) || abweichend(kLeistungFelder);
}

// Reads the view only and leaves the record untouched, so it can run before ReadFromView. The
// numbers come out in the order of the checks, which is ascending: an empty "TWAR" and an amount
// of zero in "TPRS" give 1 and 3.
std::vector<int16_t> TKontoeintragMeldesatz::EingabeMeldungen() {
    std::vector<int16_t> found;
    if (!fEditView)
        return found;
    auto pruefe = [&](std::initializer_list<Pflicht> items) {
        for (const Pflicht& p : items)
            if (Leer(fEditView, p))
                found.push_back(p.message);
    };
    if (fMeldeart == kMeldeartWaren) {
        pruefe({{Item("TWAR"), 1}, {Item("TKPW"), 2}, {Item("TPRS"), 3, true}, {Item("TELC"), 4}, {Item("TELN"), 5}});
        // The second part is required only while its box is ticked in the view, the same condition
        // under which ReadFromView takes it over.
        if (Angekreuzt(fEditView, kFolgeteil))
            pruefe({{Item("FWAR"), 6},
                    {Item("FKPW"), 7},
                    {Item("FPRS"), 8, true},
                    {Item("FELC"), 9},
                    {Item("FELN"), 10},
                    {kFolgeMonat, 11},
                    {kFolgeJahr, 12}});
        if (Angekreuzt(fEditView, kAngaben))
            pruefe({{Item("FNAM"), 13}});
    } else {
        // Capital and services reports always need the free text, as in Validate, and have no
        // goods description to check.
        pruefe({{Item("TKPW"), 2}, {Item("TPRS"), 3, true}, {Item("TELC"), 4}, {Item("TELN"), 5}, {Item("FNAM"), 13}});
    }
    return found;
}

void TKontoeintragMeldesatz::CheckViewInput(int32_t& message, bool& error) {
    const std::vector<int16_t> found = EingabeMeldungen();
    // Reports only the first missing item, as a number combined with its message list. A complete
    // view gives message 0 and no error.
    message = found.empty() ? 0 : MakeMessageNumber(found.front(), kMeldesatzMessages);
    error = !found.empty();
}

void TKontoeintragMeldesatz::CheckViewInputRemarks(std::string& remarks, bool& error) {
    remarks.clear();
    const std::vector<int16_t> found = EingabeMeldungen();
    for (int16_t item : found) {
        // The separator goes in front of every message but the first, so the text neither begins
        // nor ends with an empty line.
        if (!remarks.empty())
            remarks += '\r';
        remarks += res::GetIndString(kMeldesatzMessages, item);
    }
    error = !found.empty();
}
