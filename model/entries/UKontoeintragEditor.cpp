// The entry's side of its editor: which value goes into which item, how the
// input comes back into the fields, and how each "changed" test compares
// the items with the entry. Collectors, statements and balance entries
// have writers and readers of their own.
#include <cmath>

#include "UAuslandExtension.h"
#include "UEigenkonto.h"
#include "UFailure.h"
#include "UFremdkonto.h"
#include "UKontoeintragArten.h"
#include "UKontoeintragDienste.h"
#include "UKontoeintragEditorView.h"
#include "UKontoeintragKategorie.h"
#include "UKontoeintragListen.h"
#include "UKontoeintragMeldesatz.h"
#include "UKontoeintragServices.h"
#include "UMapPopup.h"
#include "resources/ResourceManager.h"
#include "UWaehrung.h"
#include "UZentavoDialogItems.h"

namespace {

// Packs four characters into one number, the first in the top byte: "MEMO" gives 0x4D454D4F. The
// array size of 5 admits just four characters and the closing zero, so a code of another length
// does not compile. The step through uint8_t keeps a character above 127 from spreading its sign
// over the higher bytes.
constexpr uint32_t EdItem(const char (&code)[5]) {
    return (static_cast<uint32_t>(static_cast<uint8_t>(code[0])) << 24) |
           (static_cast<uint32_t>(static_cast<uint8_t>(code[1])) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(code[2])) << 8) | static_cast<uint8_t>(code[3]);
}

// Account-book entries choose state and order type from a menu of their own.
constexpr int16_t kEdAuftragsMenue = 2327;
constexpr int16_t kEdKontobuchAuftragsMenue = 2332;
// The instruction keys of foreign payments: key to zero-based menu item.
constexpr int16_t kEdWeisungsschluesselPMAP = 2320;
// The position matters: item i belongs to the map kEdWeisungsschluesselPMAP + i and to the entry's
// key i + 1. PWS3, at index 2, therefore uses map 2322 and key 3.
constexpr uint32_t kEdWeisungsItems[4] = {EdItem("PWS1"), EdItem("PWS2"), EdItem("PWS3"), EdItem("PWS4")};
// Field tags of the texts the editor shows.
constexpr int16_t kEdTagAngelegtVon = 34;
constexpr int16_t kEdTagGeaendertVon = 35;
constexpr int16_t kEdTagTAN = 32;
constexpr int16_t kEdTagFirmennummer = 8015;
constexpr int16_t kEdTagBundesland = 8025;
// The event that tells the view the not-booked box was set.
constexpr int16_t kEdNichtGebuchtEvent = 4;
constexpr int16_t kEdWeisungEvent = 3;
constexpr int16_t kEdZahlungsartEvent = 11;

// The length counts bytes, not letters; a text that is short enough comes back unchanged.
std::string EdCut(std::string text, size_t length) {
    if (text.size() > length)
        text.resize(length);
    return text;
}

// The item comparisons: a missing item counts as equal.
struct EdItems {
    KontoeintragEditorView& v;

    bool Text(uint32_t item, const std::string& text) { return !v.HasItem(item) || v.GetItemText(item) == text; }
    bool Value(uint32_t item, int32_t value) { return !v.HasItem(item) || v.GetItemValue(item) == value; }
    // Compared without tolerance, so the value passed in has to be computed the same way as the
    // one written to the item.
    bool Double(uint32_t item, double value) { return !v.HasItem(item) || v.GetItemDouble(item) == value; }
    bool Flag(uint32_t item, bool on) { return !v.HasItem(item) || v.GetItemFlag(item) == on; }
    // The currency counts as well as the number: 5000 cents in euro and 5000 in another currency
    // are different amounts.
    bool Betrag(uint32_t item, WaehrungCode currency, double cents) {
        if (!v.HasItem(item))
            return true;
        WaehrungCode shown = kWaehrungEUR;
        const double amount = v.GetBetragItem(item, shown);
        return shown == currency && amount == cents;
    }
    bool Bankcode(uint32_t item, const std::string& text) {
        return !v.HasItem(item) || v.GetBankcodeItem(item) == text;
    }
    // Getters of items that may be missing: 0, "" or the entry's own value.
    int32_t ValueOr(uint32_t item, int32_t fallback) { return v.HasItem(item) ? v.GetItemValue(item) : fallback; }
};

// The order of the runs counts, and entries behind Anzahl are ignored. The second loop limit keeps
// the index inside the table even if Anzahl is larger than kMaxPlatzhalter.
bool EdSamePlatzhalter(const TPlatzhalterListe& a, const TPlatzhalterListe& b) {
    if (a.Anzahl != b.Anzahl)
        return false;
    for (int16_t i = 0; i < a.Anzahl && i < kMaxPlatzhalter; ++i) {
        const TPlatzhalter& x = a.Eintraege[static_cast<size_t>(i)];
        const TPlatzhalter& y = b.Eintraege[static_cast<size_t>(i)];
        if (x.Position != y.Position || x.Laenge != y.Laenge || x.Code != y.Code || x.Flags != y.Flags)
            return false;
    }
    return true;
}

// The euro counter-value of an amount of a non-euro entry.
std::string EdEuroText(WaehrungCode currency, double euroCents) {
    // The empty text also clears the item, so a counter-value from an earlier filling does not
    // stay beside a euro amount.
    if (currency == kWaehrungEUR)
        return std::string();
    return "(" + CentsToWaehrungBetragStr(kWaehrungEUR, euroCents) + ")";
}

std::string EdColumnText(TKontoeintrag& entry, int16_t tag) {
    std::string text;
    entry.GetColumnText(tag, 0, text);
    return text;
}

// The state and order type of the editor ('PFOR': state x 256 + type), or
// the entry's without the popup.
int16_t EdViewStatus(KontoeintragEditorView& v, TKontoeintrag& entry) {
    // A popup value of 1032 is 4 x 256 + 8: the shift gives state 4, and the mask in
    // EdViewAuftragsart gives type 8.
    return v.HasItem(EdItem("PFOR")) ? static_cast<int16_t>((v.GetItemValue(EdItem("PFOR")) >> 8) & 0xFF)
                                   : entry.fStatus;
}
int16_t EdViewAuftragsart(KontoeintragEditorView& v, TKontoeintrag& entry) {
    return v.HasItem(EdItem("PFOR")) ? static_cast<int16_t>(v.GetItemValue(EdItem("PFOR")) & 0xFF) : entry.fAuftragsart;
}
// If the editor has both items, PTSL decides. The entry's own code as the last resort makes a view
// without either item read as unchanged.
int32_t EdViewPurposeCode(KontoeintragEditorView& v, TKontoeintrag& entry) {
    if (v.HasItem(EdItem("PTSL")))
        return v.GetItemValue(EdItem("PTSL"));
    if (v.HasItem(EdItem("PPPC")))
        return v.GetItemValue(EdItem("PPPC"));
    return entry.fPurposeCode;
}
bool EdViewWiederholung(KontoeintragEditorView& v, TKontoeintrag& entry) {
    return v.HasItem(EdItem("MRFH")) ? v.GetItemFlag(EdItem("MRFH")) : entry.fWiederholung;
}

// The count and schedule code the editor's repetition items stand for.
void EdViewTurnus(KontoeintragEditorView& v, bool repeat, DMYLong firstExecution, int16_t& count, int16_t& code) {
    // Without repetition the answer is fixed at 1 and 1, the same pair ReadAuftragFromView stores.
    // That way leftovers in the hidden or unused repetition items do not count as a change.
    if (!repeat) {
        count = 1;
        code = 1;
        return;
    }
    const bool limited = v.HasItem(EdItem("RMNY")) && v.GetItemFlag(EdItem("RMNY"));
    // MANY is read only when RMNY is set; otherwise the count is the marker for "no limit", not a
    // number of executions.
    count = limited ? static_cast<int16_t>(v.GetItemValue(EdItem("MANY"))) : kUnbegrenztAusfuehrungen;
    // The code is worked out from the first execution, so a reader must have settled that date
    // before it calls this function.
    code = v.GetTurnusCode(firstExecution);
}

// The beneficiary bank's data of the entry's extension.
AuslandBankFelder EdAuslandBank(TKontoeintrag& entry) {
    // Gathered in one structure so that WriteAuslandToView can pass it on whole and
    // IsAuslandViewChanged can compare it with a single ==. The callers make sure first that the
    // entry has its extension.
    AuslandBankFelder bank;
    bank.Name = entry.GetAuslandBankName();
    bank.Zusatz = entry.GetAuslandBankZusatz();
    bank.Strasse = entry.GetAuslandBankStrasse();
    bank.Ort = entry.GetAuslandBankOrt();
    bank.Land = entry.GetAuslandBankLand();
    bank.EntgeltKonto = entry.GetAuslandEntgeltKonto();
    bank.EntgeltBankID = entry.GetAuslandEntgeltBankID();
    bank.EntgeltWaehrung = entry.GetAuslandEntgeltWaehrung();
    return bank;
}

} // namespace

// Nil covers three cases: no entry, no open view, and a view of another class. The dispatchers
// WriteToView, ReadFromView and IsModified test for it, and the methods for the single kinds that
// they call dereference the result without a test of their own. Calling one of those from
// elsewhere needs the same test first.
KontoeintragEditorView* GetKontoeintragEditor(TEntity* entry) {
    return entry ? dynamic_cast<KontoeintragEditorView*>(entry->fEditView) : nullptr;
}

// ---- filling the editor

namespace {
// The date panels: an order, in the account book or booked, and the
// booked and account-book forms of an order.
constexpr int16_t kDatumPanelAuftrag = 2330;
constexpr int16_t kDatumPanelKontobuch = 2331;
constexpr int16_t kDatumPanelGebucht = 2332;
constexpr int16_t kDatumPanelKontobuchAuftrag = 2335;
constexpr int16_t kDatumPanelGebuchtAuftrag = 2336;
} // namespace

void TKontoeintrag::BaueDatumPanel() {
    KontoeintragEditorView* v = GetKontoeintragEditor(this);
    if (!v || !v->HasItem(EdItem("rDTM")))
        return;
    // Booked is tested before account book, so a booked entry gets a booked panel wherever it
    // stands. A booked order gets 2336, another booked entry 2332, an account-book order 2335,
    // another account-book entry 2331, and whatever remains 2330.
    int16_t panel = kDatumPanelAuftrag;
    if (IsGebucht())
        panel = IsAuftrag() ? kDatumPanelGebuchtAuftrag : kDatumPanelGebucht;
    else if (IsKontobuchEintrag())
        panel = IsAuftrag() ? kDatumPanelKontobuchAuftrag : kDatumPanelKontobuch;
    v->BaueDatumPanel(panel);
    // A member of a collective order takes its dates from the collective.
    if (IsSammlerVonArt(kArtSammelauftrag)) {
        // Done once the panel is in place, because the panel decides which date items there are to
        // dim.
        for (uint32_t item : {EdItem("DGBH"), EdItem("DWER")})
            if (v->HasItem(item))
                v->SetItemDimmed(item, true);
    }
}

// Switches the open editor between its booked and not-booked form. Only the items change; the
// entry's fields keep their values until ReadFromView takes the input.
void TKontoeintrag::ZeigeDaten(bool booked) {
    KontoeintragEditorView* v = GetKontoeintragEditor(this);
    if (!v)
        return;
    // An editor with its dates in place of a panel keeps them and is filled.
    if (v->HasItem(EdItem("rDTM")))
        v->BaueDatumPanel(booked ? kDatumPanelGebucht : kDatumPanelKontobuch);
    // These three kinds have the not-booked box, whose flag is the opposite of the parameter.
    if (fEintragsart == kArtUmsatz || fEintragsart == kArtGutschrift || fEintragsart == kArtBelastung) {
        for (uint32_t item : {EdItem("isEW"), EdItem("bLSW")})
            if (v->HasItem(item))
                v->SetItemShownEnabled(item, true);
        if (v->HasItem(EdItem("isEW")))
            v->SetItemFlag(EdItem("isEW"), !booked);
    }
    // The dates are filled again here because the panel may just have been exchanged.
    v->SetItemValue(EdItem("DPAF"), fBuchungsdatum);
    v->SetItemValue(EdItem("DSAF"), fAusgefuehrtDatum);
    v->SetItemValue(EdItem("DSSK"), fSkontoDatum);
    // Booked by hand: the booking and value dates start at the entry's
    // date, so that the entry counts as booked once it is stored.
    v->SetItemValue(EdItem("DGBH"), booked ? (fGebuchtDatum != 0 ? fGebuchtDatum : fBuchungsdatum) : 0);
    v->SetItemValue(EdItem("DWER"), booked ? (fValutaDatum != 0 ? fValutaDatum : fBuchungsdatum) : 0);
    const WaehrungCode currency = GetWaehrung();
    v->SetSkonto(fSkontoAbsolut, currency, GetSaldoRoh(currency));
}

void TKontoeintrag::EntferneFeldfarben() {
    KontoeintragEditorView* v = GetKontoeintragEditor(this);
    if (!v)
        return;
    for (uint32_t item : {EdItem("DANL"), EdItem("DCHG"), EdItem("bSDN"), EdItem("sSDN"), EdItem("oSDA"),
                          EdItem("oSDN"), EdItem("ENAM"), EdItem("EKTO"), EdItem("EBLZ")})
        if (v->HasItem(item))
            v->EntferneFeldfarbe(item);
}

// The panel and the colours come first, so that the base class and the kind's writer fill the
// items of the final panel. The base class is called without an editor too; the second test then
// keeps the writers, which need one, from running.
void TKontoeintrag::WriteToView() {
    if (GetKontoeintragEditor(this)) {
        BaueDatumPanel();
        EntferneFeldfarben();
    }
    TOwningEverIdentEntity::WriteToView();
    if (!GetKontoeintragEditor(this))
        return;
    // ReadFromView and IsModified branch over the same kinds. A kind that gets a writer of its own
    // needs its reader and its test in those two as well, or its items would be read and compared
    // as those of an order.
    switch (fEintragsart) {
    case kArtSammelauftrag:
        WriteSammelauftragToView();
        break;
    case kArtSammler:
        WriteSammlerToView();
        break;
    case kArtSaldo:
        WriteSaldoToView();
        break;
    case kArtKontoauszug:
        WriteKontoauszugToView();
        break;
    default:
        WriteAuftragToView();
        break;
    }
}

// An empty reference dims the item and its label, and a later filling with text brings both back.
// The third parameter has no name and no effect.
void TKontoeintrag::SetReferenzItem(const std::string& text, uint32_t item, bool, uint32_t label) {
    KontoeintragEditorView* v = GetKontoeintragEditor(this);
    if (!v || !v->HasItem(item))
        return;
    v->SetItemText(item, text);
    v->SetItemDimmed(item, text.empty());
    if (v->HasItem(label))
        v->SetItemDimmed(label, text.empty());
}

void TKontoeintrag::WriteAuftragToView() {
    KontoeintragEditorView& v = *GetKontoeintragEditor(this);
    // The layout is chosen before the fields are filled, so the values go into the items of the
    // final layout.
    if (IsFremdIBANDeutschCached())
        v.SetLayoutFuerArt(fEintragsart);
    if (v.HasItem(EdItem("PFKT")))
        v.RichteFremdkontoWahlEin();
    v.PasseFenstergrenzeAn();
    // Exchanged only while the popup still has the common menu, so a second filling leaves it
    // alone.
    if (IsKontobuchEintrag() && v.GetPopupMenuID(EdItem("PFOR")) == kEdAuftragsMenue) {
        // The handle is not used further: fetching it proves that the menu exists before the popup
        // is pointed at its number.
        res::Handle menu = res::GetResource(res::MakeResType("MENU"), kEdKontobuchAuftragsMenue);
        FailNilResource(menu);
        v.SetPopupMenuID(EdItem("PFOR"), kEdKontobuchAuftragsMenue);
    }
    v.SetItemDouble(EdItem("SHNO"), fSchecknummer);

    v.SetEigenkonto(GetEigenkonto(), GetEigenBankcode(fEigenFormat), GetEigenKontonummer(fEigenFormat),
                    GetEigenkontoName(), fErfassungsort, NutztEigenkonto());
    // Number and bank code are written in the format of GetFremdFormat, the one
    // IsFremdkontoViewChanged compares with. Another format here would make an untouched entry
    // look changed.
    v.SetFremdkonto(GetFremdkonto(), GetFremdBankcode(GetFremdFormat()), GetFremdKontonummer(GetFremdFormat()),
                    GetFremdkontoName(), fFremdAdresse);
    if (fEintragsart == kArtSepaLastschrift)
        WriteMandatToView();
    v.SetAuftragsDaten(fStatus, fAuftragsart, fPurposeCode);
    v.SetZweck(fVerwendungszweck, fVerwendungszweckPlatzhalter);

    const WaehrungCode currency = GetWaehrung();
    // The same amount feeds the number and the amount in words, so the two cannot differ after
    // filling.
    const double amount = GetBetrag(currency);
    v.SetBetragItem(EdItem("DMBT"), currency, amount);
    v.SetBetragInWorten(EdItem("DMTX"), amount);

    v.SetItemValue(EdItem("DANL"), fErfassungsdatum);
    // For an order in state 4 with a standing-order type, DPAF shows the execution date; for other
    // entries it shows the booking date. ReadAuftragFromView knows this and puts today's date into
    // fBuchungsdatum for such an order outside the account book.
    const bool dauerAuftrag = IsAuftrag() && fStatus == 4 && IsDauerAuftragsart(fAuftragsart);
    v.SetItemValue(EdItem("DPAF"), dauerAuftrag ? fAusfuehrungsdatum : fBuchungsdatum);
    v.SetItemValue(EdItem("DSAF"), fAusgefuehrtDatum);
    v.SetItemValue(EdItem("DSSK"), fSkontoDatum);
    v.SetItemValue(EdItem("DGBH"), fGebuchtDatum);
    v.SetItemValue(EdItem("DWER"), fValutaDatum);
    v.SetItemValue(EdItem("DAUS"), fKontobuchDatum);
    v.SetItemValue(EdItem("DTRM"), fAusfuehrungsdatum);
    v.SetItemValue(EdItem("DBTM"), fAusfuehrungsdatum);

    // In these entries the raw balance carries the discount: an amount in cents if fSkontoAbsolut
    // is set, otherwise the percentage times 100, so that 250 means 2.5 percent.
    v.SetSkonto(fSkontoAbsolut, currency, GetSaldoRoh(currency));
    const bool kontobuchAuftrag = IsKontobuchEintrag() && IsAuftrag();
    v.SetWiederholung(fWiederholung, fAnzahlAusfuehrungen, fTurnusCode, kontobuchAuftrag);
    v.SetItemText(EdItem("MEMO"), fNotiz);
    // The purpose text may need a date; an order in the account book uses its account-book date,
    // the others the one that follows from the order type.
    v.ZeigeZweckDatum(kontobuchAuftrag ? fKontobuchDatum : GetDatumNachAuftragsart());

    // For account-book entries the box is dimmed and not filled. IsAuftragViewChanged leaves it
    // out for the same entries, since its state says nothing about them.
    if (IsKontobuchEintrag())
        v.SetItemDimmed(EdItem("LOCK"), true);
    else
        v.SetItemFlag(EdItem("LOCK"), fGesperrt);

    v.SetItemText(EdItem("WANL"), EdColumnText(*this, kEdTagAngelegtVon));
    v.SetItemText(EdItem("WCHG"), EdColumnText(*this, kEdTagGeaendertVon));
    v.SetItemValue(EdItem("DCHG"), fAenderungsdatum);

    if (v.HasItem(EdItem("PRIM"))) {
        // 0 means that there is no number; item and label are then dimmed instead of showing a
        // zero.
        if (fPrimanota != 0) {
            v.SetItemText(EdItem("PRIM"), std::to_string(fPrimanota));
        } else {
            v.SetItemDimmed(EdItem("PRIM"), true);
            v.SetItemDimmed(EdItem("sPRM"), true);
        }
    }

    // Of these six references only EREF is taken back by ReadAuftragFromView. The creditor ID may
    // be one lent by the own account, so showing it in CREF does not make it the entry's own.
    SetReferenzItem(GetSepaReferenz(), EdItem("EREF"), false, EdItem("sERE"));
    SetReferenzItem(GetMandatsreferenz(), EdItem("MREF"), false, EdItem("sMRE"));
    SetReferenzItem(GetGlaeubigerID(), EdItem("CREF"), false, EdItem("sCRE"));
    SetReferenzItem(GetKundenReferenz(), EdItem("KREF"), false, EdItem("sKRE"));
    SetReferenzItem(GetBankReferenz(), EdItem("BREF"), false, EdItem("sBRE"));
    SetReferenzItem(GetRueckgabeReferenz(), EdItem("RREF"), false, EdItem("sRRE"));

    // Here -1 is the mark for "none", not 0 as with most fields of this editor; a 0 would be
    // shown.
    if (fTAN != -1) {
        v.SetItemText(EdItem("TAN1"), EdColumnText(*this, kEdTagTAN));
    } else {
        v.SetItemDimmed(EdItem("TAN1"), true);
        v.SetItemDimmed(EdItem("TANS"), true);
    }

    // In an order LIST holds the category splits; in collectors and statements the same item holds
    // the members, filled by WriteMitglieder.
    if (v.HasItem(EdItem("LIST")))
        v.ZeigeListe(EdItem("LIST"), GetKategorieSplits(), false, false);
    if (fEintragsart == kArtAuslandUeberweisung && v.HasItem(EdItem("LIS2")))
        v.ZeigeListe(EdItem("LIS2"), GetMeldesaetze(), false, false);

    // Both tests are needed: the extension supplies the values, and the view must have the items
    // for them.
    if (fAuslandExtension && v.IsAuslandView())
        WriteAuslandToView();

    // Leaves out only entries that are both stored and booked. A new booked entry gets the box
    // cleared, an entry not yet booked gets it set.
    if (!(IsGebucht() && !IsNew()) &&
        (fEintragsart == kArtUmsatz || fEintragsart == kArtGutschrift || fEintragsart == kArtBelastung) &&
        v.HasItem(EdItem("isEW"))) {
        v.SetItemDimmed(EdItem("isEW"), false);
        v.SetItemShownEnabled(EdItem("isEW"), true);
        v.SetItemFlag(EdItem("isEW"), !IsGebucht());
        // Sent after the flag is set and the dates are filled, so the view reacts to the finished
        // state.
        v.SendEvent(EdItem("isEW"), kEdNichtGebuchtEvent);
    }
}

// Expects an entry with its extension and a view for foreign payments; WriteAuftragToView tests
// both before the call.
void TKontoeintrag::WriteAuslandToView() {
    KontoeintragEditorView& v = *GetKontoeintragEditor(this);
    v.SetItemValue(EdItem("PZHL"), GetAuslandZahlungsart());
    v.SetItemValue(EdItem("PENT"), GetAuslandEntgeltregelung());
    v.SetAuslandBank(EdAuslandBank(*this));
    for (int16_t i = 0; i < 4; ++i) {
        // The entry numbers its keys from 1, the loop from 0. The map turns the stored key into
        // the menu index, and ReadAuslandFromView goes the opposite way with LookupPMapFirst and
        // the same map.
        const auto key = static_cast<int16_t>(GetAuslandWeisungsschluessel(static_cast<int16_t>(i + 1)));
        if (v.HasItem(kEdWeisungsItems[i]))
            v.SetPopupIndex(kEdWeisungsItems[i], LookupPMapSecond(key, static_cast<int16_t>(kEdWeisungsschluesselPMAP + i)));
    }
    v.SetItemText(EdItem("PWST"), GetAuslandWeisungszusatz());
    v.SetItemText(EdItem("PREF"), GetAuslandReferenz());
    v.SetItemText(EdItem("PANP"), GetAuslandAnsprechpartner());
    v.SetItemText(EdItem("POR1"), GetAuslandOrdervermerk(1));
    v.SetItemText(EdItem("POR2"), GetAuslandOrdervermerk(2));
    v.SetItemText(EdItem("EZUS"), GetAuslandEigenZusatz());
    v.SetItemText(EdItem("ESTR"), GetAuslandEigenStrasse());
    v.SetItemText(EdItem("EOrt"), GetAuslandEigenOrt());
    v.SetItemText(EdItem("EFNO"), EdColumnText(*this, kEdTagFirmennummer));
    v.SetItemText(EdItem("EBLS"), EdColumnText(*this, kEdTagBundesland));
    // The events go out only when all four popups and the texts are set. Sent inside the loop
    // above, the first would reach a view whose other keys are still the old ones.
    for (uint32_t item : kEdWeisungsItems)
        if (v.HasItem(item))
            v.SendEvent(item, kEdWeisungEvent);
    // The payment type's event comes last, after the instruction keys have had theirs.
    if (v.HasItem(EdItem("PZHL")))
        v.SendEvent(EdItem("PZHL"), kEdZahlungsartEvent);
}

namespace {

// What the four special kinds share: purpose, memo and the two dates.
void WriteZweckUndDaten(TKontoeintrag& entry, KontoeintragEditorView& v) {
    // Placeholder runs hold positions and lengths, so the text and its runs are always handed over
    // as a pair.
    v.SetZweck(entry.fVerwendungszweck, entry.fVerwendungszweckPlatzhalter);
    v.SetItemText(EdItem("MEMO"), entry.fNotiz);
    v.SetItemValue(EdItem("DANL"), entry.fErfassungsdatum);
    v.SetItemValue(EdItem("DGBH"), entry.fGebuchtDatum);
}

void WriteMitglieder(TKontoeintrag& entry, KontoeintragEditorView& v) {
    if (!v.HasItem(EdItem("LIST")))
        return;
    // The members are fetched only after the list item is known to exist, so an editor without it
    // does not load them for nothing.
    TSammlerList* members = entry.GetSammlerMitglieder();
    v.ZeigeListe(EdItem("LIST"), members, true, true);
}

void WriteBetragMitEuro(TKontoeintrag& entry, KontoeintragEditorView& v) {
    // The counter-value is asked from the entry itself, in euro, and not converted here from the
    // amount shown.
    const WaehrungCode currency = entry.GetWaehrung();
    v.SetBetragItem(EdItem("bSDN"), currency, entry.GetBetrag(currency));
    v.SetItemText(EdItem("oSDN"), EdEuroText(currency, entry.GetBetrag(kWaehrungEUR)));
}

} // namespace

// The value date alone decides which dates are seen: with one, DGBH and DWER are shown, without
// one, DPAF. All three are filled in either case, so hidden items hold the entry's values too and
// do not look changed.
void TKontoeintrag::WriteSammelauftragToView() {
    KontoeintragEditorView& v = *GetKontoeintragEditor(this);
    WriteBetragMitEuro(*this, v);
    WriteMitglieder(*this, v);
    WriteZweckUndDaten(*this, v);
    v.SetItemValue(EdItem("DPAF"), fBuchungsdatum);
    v.SetItemValue(EdItem("DWER"), fValutaDatum);
    const bool booked = fValutaDatum != 0;
    v.SetItemShownEnabled(EdItem("DPAF"), !booked);
    v.SetItemShownEnabled(EdItem("sPAF"), !booked);
    v.SetItemShownEnabled(EdItem("DGBH"), booked);
    v.SetItemShownEnabled(EdItem("DWER"), booked);
    v.SetItemShownEnabled(EdItem("sGBH"), booked);
}

// A collector has just DGBH as a date to enter; ReadSammlerFromView copies it into the booking and
// value dates.
void TKontoeintrag::WriteSammlerToView() {
    KontoeintragEditorView& v = *GetKontoeintragEditor(this);
    WriteBetragMitEuro(*this, v);
    WriteMitglieder(*this, v);
    WriteZweckUndDaten(*this, v);
}

void TKontoeintrag::WriteSaldoToView() {
    KontoeintragEditorView& v = *GetKontoeintragEditor(this);
    WaehrungCode currency = GetWaehrung();
    double balance = GetSaldo(currency);
    double euro = GetSaldo(kWaehrungEUR);
    // Only a new entry with an account gets a freshly calculated balance. A stored one shows what
    // it recorded, even if the account has moved on since.
    TEigenkonto* account = IsNew() ? GetEigenkonto() : nullptr;
    if (account) {
        // This changes the entry itself while filling: WriteZweckUndDaten below shows
        // fGebuchtDatum in DGBH, and a new balance entry would otherwise start without a date
        // there.
        fGebuchtDatum = fBuchungsdatum;
        DMYLong date = 0;
        bool found = false;
        // Date and found are results the call demands and nobody uses here. The currency is a
        // result too, which is why the conversion comes afterwards.
        balance = CalcKontostand(account, date, found, Today(), currency);
        euro = currency == kWaehrungEUR || !gWaehrungKartei
                   ? balance
                   : gWaehrungKartei->ConvertByCode(currency, kWaehrungEUR, true, balance);
    }
    v.SetBetragItem(EdItem("bSDA"), currency, balance);
    v.SetItemText(EdItem("oSDA"), EdEuroText(currency, euro));
    WriteZweckUndDaten(*this, v);
}

// Two amounts are shown: bSDA with the balance and bSDN with the amount before that balance is
// taken into account. Of the two, ReadKontoauszugFromView reads only bSDA and moves the other
// along.
void TKontoeintrag::WriteKontoauszugToView() {
    KontoeintragEditorView& v = *GetKontoeintragEditor(this);
    const WaehrungCode currency = GetWaehrung();
    v.SetBetragItem(EdItem("bSDA"), currency, GetSaldo(currency));
    v.SetItemText(EdItem("oSDA"), EdEuroText(currency, GetSaldo(kWaehrungEUR)));
    v.SetBetragItem(EdItem("bSDN"), currency, GetBetragOhneSaldo(currency));
    v.SetItemText(EdItem("oSDN"), EdEuroText(currency, GetBetragOhneSaldo(kWaehrungEUR)));
    WriteMitglieder(*this, v);
    v.SetItemDouble(EdItem("SHNO"), fSchecknummer);
    WriteZweckUndDaten(*this, v);
}

void TKontoeintrag::WriteMandatToView() {
    KontoeintragEditorView* v = GetKontoeintragEditor(this);
    if (!v)
        return;
    v->SetItemText(EdItem("MIID"), GetMandatsreferenz());
    v->SetItemValue(EdItem("MDAT"), GetMandatsdatum());
    v->SetItemText(EdItem("MCID"), GetGlaeubigerID());
    const int16_t s = GetSequenzTyp();
    // Sequence type 0 means that none is set. An order outside the account book then starts with
    // MLON, while an account-book entry shows no button set at all.
    v->SetItemFlag(EdItem("MLON"), s == 4 || (s == 0 && !IsKontobuchEintrag()));
    v->SetItemFlag(EdItem("MLFR"), s == 1);
    v->SetItemFlag(EdItem("MLRC"), s == 2);
    v->SetItemFlag(EdItem("MLFN"), s == 3);
}

// ---- taking the input

namespace {

// What every reader takes first; true when the booking date changed.
bool ReadZweckUndDaten(TKontoeintrag& entry, KontoeintragEditorView& v) {
    // Text and runs are stored together, since the positions in the runs refer to this text.
    std::string text = entry.fVerwendungszweck;
    TPlatzhalterListe runs = entry.fVerwendungszweckPlatzhalter;
    if (v.HasItem(EdItem("VZCK"))) {
        v.GetZweck(text, runs);
        entry.fVerwendungszweck = EdCut(text, kTextLength);
        entry.fVerwendungszweckPlatzhalter = runs;
    }
    EdItems items{v};
    if (v.HasItem(EdItem("MEMO")))
        entry.fNotiz = EdCut(v.GetItemText(EdItem("MEMO")), kTextLength);
    // Without the item the entry's own date comes back and the answer is false. The comparison has
    // to come before the assignment, as the old date is gone after it.
    const DMYLong booked = items.ValueOr(EdItem("DGBH"), entry.fGebuchtDatum);
    const bool changed = booked != entry.fGebuchtDatum;
    entry.fGebuchtDatum = booked;
    return changed;
}

// The linked entries follow a value date that was added, removed or moved,
// or a moved booking date.
void FolgeValuta(TKontoeintrag& entry, DMYLong oldValue, bool bookedChanged) {
    // The caller must have stored the new dates already; only the old value date is passed. From a
    // date to 0 the entry and its members leave the statement. From 0 to a date, or from one date
    // to another, they are updated. With the value date unchanged this happens only if the booking
    // date moved, and with 0 before and after nothing happens.
    if (oldValue != 0 && entry.fValutaDatum == 0)
        entry.LoeseVomKontoauszugMitMitgliedern();
    else if (entry.fValutaDatum != 0 && (oldValue == 0 || oldValue != entry.fValutaDatum || bookedChanged))
        // The update takes the booking date first, then the value date.
        entry.WandleInEinzelauftragMitMitgliedern(false, entry.fGebuchtDatum, entry.fValutaDatum);
}

} // namespace

// The base class reads first, then the reader of the entry's kind, chosen as in WriteToView.
// Without an editor of this type the fields stay as the base class left them.
void TKontoeintrag::ReadFromView() {
    TOwningEverIdentEntity::ReadFromView();
    if (!GetKontoeintragEditor(this))
        return;
    switch (fEintragsart) {
    case kArtSammelauftrag:
        ReadSammelauftragFromView();
        break;
    case kArtSammler:
        ReadSammlerFromView();
        break;
    case kArtSaldo:
        ReadSaldoFromView();
        break;
    case kArtKontoauszug:
        ReadKontoauszugFromView();
        break;
    default:
        ReadAuftragFromView();
        break;
    }
}

// All three dates become the one date that was entered, so they cannot drift apart in a collector.
void TKontoeintrag::ReadSammlerFromView() {
    KontoeintragEditorView& v = *GetKontoeintragEditor(this);
    ReadZweckUndDaten(*this, v);
    fBuchungsdatum = fGebuchtDatum;
    fValutaDatum = fGebuchtDatum;
}

void TKontoeintrag::ReadKontoauszugFromView() {
    KontoeintragEditorView& v = *GetKontoeintragEditor(this);
    // The answer is kept until the end, because the linked entries may be updated only when all
    // dates of this entry are final.
    const bool bookedChanged = ReadZweckUndDaten(*this, v);
    fBuchungsdatum = fGebuchtDatum;
    fValutaDatum = fGebuchtDatum;
    if (v.HasItem(EdItem("SHNO")))
        fSchecknummer = v.GetItemDouble(EdItem("SHNO"));
    if (v.HasItem(EdItem("bSDA"))) {
        // The currency goes in as the entry's and comes back as the one in the item, so both the
        // number and the currency are compared below.
        WaehrungCode c = GetWaehrung();
        const double b = v.GetBetragItem(EdItem("bSDA"), c);
        // With a balance of 10000, an amount of 12500 and an input of 11000, the amount becomes
        // 12500 + 11000 - 10000 = 13500, and the difference of 2500 is kept. The amount must be
        // set first: once the new balance is stored, GetSaldo no longer gives the old one.
        if (b != GetSaldo(c) || c != GetWaehrung()) {
            // The closing balance moves with the opening balance.
            SetBetragInWaehrung(c, GetBetragOhneSaldo(c) + b - GetSaldo(c));
            SetSaldoInWaehrung(c, b);
        }
    }
    if (bookedChanged)
        WandleInEinzelauftragMitMitgliedern(false, fGebuchtDatum, fValutaDatum);
}

void TKontoeintrag::ReadSammelauftragFromView() {
    KontoeintragEditorView& v = *GetKontoeintragEditor(this);
    const bool bookedChanged = ReadZweckUndDaten(*this, v);
    EdItems items{v};
    fBuchungsdatum = items.ValueOr(EdItem("DPAF"), fBuchungsdatum);
    // Kept before DWER overwrites it; FolgeValuta tells from it whether the value date was added,
    // removed or moved.
    const DMYLong oldValue = fValutaDatum;
    fValutaDatum = items.ValueOr(EdItem("DWER"), fValutaDatum);
    // In the account book the booking date rules: it replaces whatever DPAF held as soon as there
    // is one.
    if (IsKontobuchEintrag() && fGebuchtDatum != 0)
        fBuchungsdatum = fGebuchtDatum;
    FolgeValuta(*this, oldValue, bookedChanged);
}

void TKontoeintrag::ReadSaldoFromView() {
    KontoeintragEditorView& v = *GetKontoeintragEditor(this);
    const bool bookedChanged = ReadZweckUndDaten(*this, v);
    fBuchungsdatum = fGebuchtDatum;
    fValutaDatum = fGebuchtDatum;
    if (v.HasItem(EdItem("bSDA"))) {
        WaehrungCode c = GetWaehrung();
        const double b = v.GetBetragItem(EdItem("bSDA"), c);
        // Stored without a comparison, unlike in a statement, as no second amount has to move
        // along.
        SetSaldoInWaehrung(c, b);
    }
    if (bookedChanged)
        WandleInEinzelauftragMitMitgliedern(false, fGebuchtDatum, fValutaDatum);
}

void TKontoeintrag::ReadAuftragFromView() {
    KontoeintragEditorView& v = *GetKontoeintragEditor(this);
    EdItems items{v};
    // State and order type come first because later steps ask for them: the recipient's address,
    // the execution date and the standing-order rule all depend on the new type, not the old one.
    fStatus = EdViewStatus(v, *this);
    fAuftragsart = EdViewAuftragsart(v, *this);
    fPurposeCode = EdViewPurposeCode(v, *this);

    const bool bookedChanged = ReadZweckUndDaten(*this, v);
    const DMYLong oldBuchung = fBuchungsdatum;
    fBuchungsdatum = items.ValueOr(EdItem("DPAF"), fBuchungsdatum);
    // Taken before the account-book rule below can change fBuchungsdatum, so it tells about the
    // input in DPAF alone. It decides further down whether the execution date is renewed.
    const bool buchungChanged = oldBuchung != fBuchungsdatum;
    const DMYLong oldValue = fValutaDatum;
    fValutaDatum = items.ValueOr(EdItem("DWER"), fValutaDatum);
    if (IsKontobuchEintrag() && fGebuchtDatum != 0)
        fBuchungsdatum = fGebuchtDatum;

    // Own account, other account, reference and mandate are taken by their own readers, each of
    // which leaves a field alone if its item is missing.
    ReadEigenkontoFromView();
    ReadFremdkontoFromView();
    SetSepaReferenz(GetSepaReferenzFromView());
    if (fEintragsart == kArtSepaLastschrift)
        ReadMandatFromView();
    if (v.HasItem(EdItem("SHNO")))
        fSchecknummer = v.GetItemDouble(EdItem("SHNO"));

    if (v.HasItem(EdItem("DMBT"))) {
        // Starts with the entry's currency, and the item puts its own in its place.
        WaehrungCode c = GetWaehrung();
        const double a = v.GetBetragItem(EdItem("DMBT"), c);
        // An unchanged amount stays as it is: no conversion back and forth.
        if (c != GetWaehrung() || a != GetBetrag(GetWaehrung()))
            SetBetragInWaehrung(c, a);
    }
    fAusgefuehrtDatum = items.ValueOr(EdItem("DSAF"), fAusgefuehrtDatum);
    fSkontoDatum = items.ValueOr(EdItem("DSSK"), fSkontoDatum);

    if (v.HasItem(EdItem("CSKD"))) {
        // An absolute discount is brought into the entry's currency; it follows the amount above
        // because that step may have changed this currency. A percentage is stored times 100: 2.5
        // becomes 250. Rounding is needed as 0.29 x 100 gives 28.999999999999996 in floating point
        // and has to end up as 29.
        const bool absolute = v.GetItemFlag(EdItem("CSKD"));
        double value = 0;
        if (absolute) {
            WaehrungCode c = GetWaehrung();
            value = v.GetBetragItem(EdItem("TSKD"), c);
            if (c != GetWaehrung() && gWaehrungKartei)
                value = gWaehrungKartei->ConvertByCode(c, GetWaehrung(), true, value);
        } else {
            // The field holds a percentage with two decimals.
            value = std::round(v.GetItemDouble(EdItem("TSKP")) * 100.0);
        }
        SetSkonto(absolute, GetWaehrung(), value);
    }

    fWiederholung = EdViewWiederholung(v, *this);
    if (IsAuftrag() || fWiederholung) {
        // An execution date that is already stored stays, unless DPAF was changed or the order
        // type is a scheduled one. The last execution is set to the same day for now; the
        // repetition below replaces it.
        if (fAusfuehrungsdatum == 0 || buchungChanged || IsTerminAuftragsart(fAuftragsart)) {
            fAusfuehrungsdatum = v.GetAusfuehrungsdatum();
            fLetzteAusfuehrung = fAusfuehrungsdatum;
        }
    }
    if (fWiederholung) {
        int16_t count = 1;
        int16_t code = 1;
        // Needs the execution date settled just above, since the schedule code is derived from it.
        EdViewTurnus(v, true, fAusfuehrungsdatum, count, code);
        fAnzahlAusfuehrungen = count;
        fTurnusCode = code;
        // Without a limit there is no last execution, which 0 expresses.
        if (count == kUnbegrenztAusfuehrungen) {
            fLetzteAusfuehrung = 0;
        } else {
            DMYLong last = fAusfuehrungsdatum;
            // The first execution is already in last, so the loop takes count - 1 steps: for a
            // count of 3 it runs with i = 1 and 2 and ends on the third date. NaechsteAusfuehrung
            // gets only a date, so the schedule code has to be in the entry before the loop.
            for (int16_t i = 1; i < count; ++i) {
                DMYLong next = 0;
                NaechsteAusfuehrung(next, last);
                // Stops if no later date comes out, including the 0 that next starts with; last
                // then keeps the latest date found.
                if (next <= last)
                    break;
                last = next;
            }
            fLetzteAusfuehrung = last;
        }
    } else {
        // The same pair EdViewTurnus gives for "no repetition", so the entry compares as unchanged
        // after reading.
        fAnzahlAusfuehrungen = 1;
        fTurnusCode = 1;
    }

    if (v.HasItem(EdItem("LOCK")))
        fGesperrt = v.GetItemFlag(EdItem("LOCK"));
    // DPAF showed the execution date of such an order, so what was read from it above is no
    // booking date. This must stay behind the steps that use buchungChanged.
    if (IsAuftrag() && !IsKontobuchEintrag() && fStatus == 4 && IsDauerAuftragsart(fAuftragsart))
        fBuchungsdatum = Today();

    // Comes after the last change to the dates, because the linked entries take over the values as
    // they stand now.
    FolgeValuta(*this, oldValue, bookedChanged);

    if (fAuslandExtension && v.IsAuslandView())
        ReadAuslandFromView();
}

void TKontoeintrag::ReadAuslandFromView() {
    KontoeintragEditorView& v = *GetKontoeintragEditor(this);
    if (v.HasItem(EdItem("PZHL")))
        SetAuslandZahlungsart(v.GetItemValue(EdItem("PZHL")));
    if (v.HasItem(EdItem("PENT")))
        SetAuslandEntgeltregelung(v.GetItemValue(EdItem("PENT")));
    const AuslandBankFelder bank = v.GetAuslandBank();
    // The limits count bytes: 54 for the name, 35 for each of the three address lines, 2 for the
    // country and 43 for the account that bears the charges. Bank ID and currency are passed on
    // uncut.
    SetAuslandBankName(EdCut(bank.Name, 54));
    SetAuslandBankZusatz(EdCut(bank.Zusatz, 35));
    SetAuslandBankStrasse(EdCut(bank.Strasse, 35));
    SetAuslandBankOrt(EdCut(bank.Ort, 35));
    SetAuslandBankLand(EdCut(bank.Land, 2));
    SetAuslandEntgeltKonto(EdCut(bank.EntgeltKonto, 43));
    SetAuslandEntgeltBankID(bank.EntgeltBankID);
    SetAuslandEntgeltWaehrung(bank.EntgeltWaehrung);
    for (int16_t i = 0; i < 4; ++i)
        if (v.HasItem(kEdWeisungsItems[i]))
            SetAuslandWeisungsschluessel(
                static_cast<int16_t>(i + 1),
                LookupPMapFirst(v.GetPopupIndex(kEdWeisungsItems[i]), static_cast<int16_t>(kEdWeisungsschluesselPMAP + i)));
    if (v.HasItem(EdItem("PWST")))
        SetAuslandWeisungszusatz(v.GetItemText(EdItem("PWST")));
    if (v.HasItem(EdItem("PREF")))
        SetAuslandReferenz(v.GetItemText(EdItem("PREF")));
    if (v.HasItem(EdItem("PANP")))
        SetAuslandAnsprechpartner(v.GetItemText(EdItem("PANP")));
    if (v.HasItem(EdItem("POR1")))
        SetAuslandOrdervermerk(1, v.GetItemText(EdItem("POR1")));
    if (v.HasItem(EdItem("POR2")))
        SetAuslandOrdervermerk(2, v.GetItemText(EdItem("POR2")));
}

void TKontoeintrag::ReadEigenkontoFromView() {
    KontoeintragEditorView& v = *GetKontoeintragEditor(this);
    TEigenkonto* cached = GetEigenkonto();
    TEigenkonto* chosen = v.GetEigenkonto();
    // Compares the account objects. A newly chosen account is taken whole. If the account was
    // removed, the typed texts are kept and the link is cut with ID 0. If it is the same one, its
    // data are copied again, so that an entry using its account follows changes made there.
    if (chosen != cached) {
        if (chosen) {
            SetEigenkontoEntity(chosen);
        } else {
            SetEigenkontoTexteMitFormat(v.GetBankcodeItem(EdItem("EBLZ")), v.GetItemText(EdItem("EKTO")),
                                        v.GetItemText(EdItem("ENAM")));
            SetEigenkontoID(0);
        }
    } else if (chosen && NutztEigenkonto()) {
        SetEigenkontoDaten(chosen);
    }
    if (v.HasItem(EdItem("EORT")))
        fErfassungsort = EdCut(v.GetItemText(EdItem("EORT")), kErfassungsortLength);
}

// Without the item the stored reference comes back, so the caller can store the result without
// asking whether there was one.
std::string TKontoeintrag::GetSepaReferenzFromView() {
    KontoeintragEditorView* v = GetKontoeintragEditor(this);
    if (!v || !v->HasItem(EdItem("EREF")))
        return fSepaReferenz;
    return EdCut(v->GetItemText(EdItem("EREF")), kSepaTextLength);
}

int16_t TKontoeintrag::GetSequenzTypFromView() {
    KontoeintragEditorView* v = GetKontoeintragEditor(this);
    if (!v || !v->HasItem(EdItem("MDIN")))
        return 0;
    // A missing button counts as not set here, while in EdItems a missing item counts as equal.
    const auto on = [v](uint32_t item) { return v->HasItem(item) && v->GetItemFlag(item); };
    // The numbers must match those in WriteMandatToView: MLFR 1, MLRC 2, MLFN 3, MLON 4. With no
    // button set the answer is 0.
    if (on(EdItem("MLFN")))
        return 3;
    if (on(EdItem("MLFR")))
        return 1;
    if (on(EdItem("MLON")))
        return 4;
    if (on(EdItem("MLRC")))
        return 2;
    return 0;
}

// Each field is taken only if its item exists, so an editor without mandate items leaves the
// stored mandate as it is.
void TKontoeintrag::ReadMandatFromView() {
    KontoeintragEditorView* v = GetKontoeintragEditor(this);
    if (!v)
        return;
    if (v->HasItem(EdItem("MIID")))
        fMandatsreferenz = EdCut(v->GetItemText(EdItem("MIID")), kSepaTextLength);
    if (v->HasItem(EdItem("MDAT")))
        fMandatsdatum = v->GetItemValue(EdItem("MDAT"));
    // Without the cluster the sequence type was not shown: it stays.
    if (v->HasItem(EdItem("MDIN")))
        fSequenzTyp = GetSequenzTypFromView();
    if (v->HasItem(EdItem("MCID")))
        fGlaeubigerID = EdCut(v->GetItemText(EdItem("MCID")), kSepaTextLength);
}

bool TKontoeintrag::IsMandatViewChanged() {
    KontoeintragEditorView* v = GetKontoeintragEditor(this);
    if (!v)
        return false;
    EdItems items{*v};
    // GetSequenzTypFromView gives 0 without the MDIN cluster, so the cluster is tested first;
    // otherwise an entry of type 2 would count as changed in an editor that never showed the type.
    return !items.Text(EdItem("MIID"), fMandatsreferenz) || !items.Value(EdItem("MDAT"), fMandatsdatum) ||
           (v->HasItem(EdItem("MDIN")) && GetSequenzTypFromView() != fSequenzTyp) ||
           !items.Text(EdItem("MCID"), fGlaeubigerID);
}

// Tells whether the items say something else than the account that was chosen.
// ReadFremdkontoFromView keeps the link to the account only if they do not.
bool TKontoeintrag::IsFremdkontoAnders(TKonto* account) {
    FailNil(account);
    KontoeintragEditorView* v = GetKontoeintragEditor(this);
    if (!v)
        return false;
    EdItems items{*v};
    const int16_t format = GetFremdFormat();
    if (!items.Text(EdItem("FKTO"), account->GetKontonummer(format)) ||
        !items.Text(EdItem("FNAM"), EdCut(account->GetBezeichnung(), kKontoNameWritten)) ||
        !items.Bankcode(EdItem("FBLZ"), account->GetBankKennung(format)))
        return true;
    // For SEPA transfers number, name and bank code are enough; address and mandate are not
    // compared.
    if (IsSepaUeberweisungEintrag())
        return false;
    const std::string address = GetEmpfaengerTextFuer(account, fEintragsart, fAuftragsart);
    if (fEintragsart == kArtSepaLastschrift && !dynamic_cast<TEigenkonto*>(account)) {
        if (auto* fremd = dynamic_cast<TFremdkonto*>(account)) {
            // An account without a mandate ID has nothing to compare, so an ID typed into the
            // entry does not break the link. The same holds for a mandate date of 0.
            if (!fremd->GetMandatsID().empty() && !items.Text(EdItem("MIID"), fremd->GetMandatsID()))
                return true;
            if (fremd->GetMandatsDatum() != 0 && !items.Value(EdItem("MDAT"), fremd->GetMandatsDatum()))
                return true;
        }
    }
    return !items.Text(EdItem("FANS"), address);
}

void TKontoeintrag::ReadFremdkontoFromView() {
    KontoeintragEditorView& v = *GetKontoeintragEditor(this);
    TKonto* chosen = v.GetFremdkonto();
    // With the link intact the values come from the account and not from the items, and the flag
    // passed with the ID records whether it is one of the user's own accounts.
    if (NutztFremdkonto() && chosen && !IsFremdkontoAnders(chosen)) {
        const int16_t format = GetFremdFormat();
        SetFremdBankcode(chosen->GetBankKennung(format));
        SetFremdKontonummer(chosen->GetKontonummer(format));
        SetFremdkontoName(chosen->GetBezeichnung());
        fFremdAdresse = EdCut(GetEmpfaengerTextFuer(chosen, fEintragsart, fAuftragsart), kAdresseLength);
        SetFremdkontoID(chosen->GetID(), dynamic_cast<TEigenkonto*>(chosen) != nullptr);
        return;
    }
    // An editor without any of these items says nothing about the other account, so the texts and
    // also the link stay untouched.
    if (!v.HasItem(EdItem("FKTO")) && !v.HasItem(EdItem("FBLZ")) && !v.HasItem(EdItem("FNAM")) && !v.HasItem(EdItem("FANS")))
        return;
    if (v.HasItem(EdItem("FBLZ")))
        SetFremdBankcode(v.GetBankcodeItem(EdItem("FBLZ")));
    if (v.HasItem(EdItem("FKTO")))
        SetFremdKontonummer(EdCut(v.GetItemText(EdItem("FKTO")), kKontonummerLength));
    if (v.HasItem(EdItem("FNAM")))
        SetFremdkontoName(EdCut(v.GetItemText(EdItem("FNAM")), kKontoNameWritten));
    if (v.HasItem(EdItem("FANS")))
        fFremdAdresse = EdCut(v.GetItemText(EdItem("FANS")), kAdresseLength);
    if (fEintragsart == kArtScheckAus && fFremdkontoName.empty() && !fFremdAdresse.empty()) {
        // A cheque is made out to whoever its address names first.
        const size_t end = fFremdAdresse.find('\r');
        SetFremdkontoName(EdCut(fFremdAdresse.substr(0, end), kKontoNameWritten));
    }
    // The texts no longer belong to an account. Entry and view must both drop it: if only one did,
    // IsFremdkontoViewChanged would go on reporting a change.
    SetFremdkontoID(0, false);
    v.LoeseFremdkonto();
}

// ---- the "changed" tests

bool TKontoeintrag::IsModified() {
    if (TOwningEverIdentEntity::IsModified())
        return true;
    if (!GetKontoeintragEditor(this))
        return false;
    // Each kind is compared only with the items it fills and reads. These tests change nothing in
    // the entry and stop at the first difference.
    switch (fEintragsart) {
    case kArtSammelauftrag:
        return IsSammelauftragViewChanged();
    case kArtSammler:
        return IsSammlerViewChanged();
    case kArtSaldo:
        return IsSaldoViewChanged();
    case kArtKontoauszug:
        return IsKontoauszugViewChanged();
    default:
        return IsAuftragViewChanged();
    }
}

namespace {

bool IsZweckChanged(TKontoeintrag& entry, KontoeintragEditorView& v) {
    if (!v.HasItem(EdItem("VZCK")))
        return false;
    std::string text;
    TPlatzhalterListe runs;
    v.GetZweck(text, runs);
    // Equal text is not enough: a placeholder that was moved or exchanged shows only in the runs.
    return text != entry.fVerwendungszweck || !EdSamePlatzhalter(runs, entry.fVerwendungszweckPlatzhalter);
}

// Compares what ReadZweckUndDaten takes over: booking date, memo and purpose. DANL is only shown,
// so it is missing here.
bool IsGemeinsamChanged(TKontoeintrag& entry, KontoeintragEditorView& v) {
    EdItems items{v};
    return !items.Value(EdItem("DGBH"), entry.fGebuchtDatum) || !items.Text(EdItem("MEMO"), entry.fNotiz) ||
           IsZweckChanged(entry, v);
}

} // namespace

bool TKontoeintrag::IsEigenkontoViewChanged() {
    KontoeintragEditorView& v = *GetKontoeintragEditor(this);
    EdItems items{v};
    if (!items.Text(EdItem("EORT"), fErfassungsort))
        return true;
    TEigenkonto* chosen = v.GetEigenkonto();
    // Compared by ID, where no chosen account counts as ID 0.
    return chosen ? chosen->GetID() != fEigenkontoID : fEigenkontoID != 0;
}

bool TKontoeintrag::IsFremdkontoViewChanged() {
    KontoeintragEditorView& v = *GetKontoeintragEditor(this);
    EdItems items{v};
    const int16_t format = GetFremdFormat();
    TKonto* chosen = v.GetFremdkonto();
    std::string number, bank, name, address;
    // With an account chosen, the items are measured against the account's data, so a text typed
    // over them counts as a change. Without one, they are measured against what the entry stores.
    if (chosen) {
        number = chosen->GetKontonummer(format);
        bank = chosen->GetBankKennung(format);
        name = EdCut(chosen->GetBezeichnung(), kKontoNameWritten);
        address = GetEmpfaengerTextFuer(chosen, fEintragsart, fAuftragsart);
    } else {
        number = GetFremdKontonummer(format);
        bank = GetFremdBankcode(format);
        name = fFremdkontoName;
        address = fFremdAdresse;
    }
    if (!items.Text(EdItem("FKTO"), number) || !items.Text(EdItem("FNAM"), name) || !items.Bankcode(EdItem("FBLZ"), bank) ||
        !items.Text(EdItem("FANS"), address))
        return true;
    if (chosen ? chosen->GetID() != fFremdkontoID : fFremdkontoID != 0)
        return true;
    // The ID does not say which sort of account it belongs to; an own and an external account with
    // the same number differ only in this flag.
    return chosen && (dynamic_cast<TEigenkonto*>(chosen) != nullptr) != fFremdIstEigenkonto;
}

bool TKontoeintrag::IsSammlerViewChanged() { return IsGemeinsamChanged(*this, *GetKontoeintragEditor(this)); }

bool TKontoeintrag::IsSammelauftragViewChanged() {
    KontoeintragEditorView& v = *GetKontoeintragEditor(this);
    EdItems items{v};
    // These two dates are the ones ReadSammelauftragFromView takes in addition to the common ones.
    return !items.Value(EdItem("DPAF"), fBuchungsdatum) || !items.Value(EdItem("DWER"), fValutaDatum) ||
           IsGemeinsamChanged(*this, v);
}

bool TKontoeintrag::IsKontoauszugViewChanged() {
    KontoeintragEditorView& v = *GetKontoeintragEditor(this);
    EdItems items{v};
    // bSDN is not compared, because it is shown only and its value follows from the balance when
    // the entry is read.
    return !items.Double(EdItem("SHNO"), fSchecknummer) ||
           !items.Betrag(EdItem("bSDA"), GetWaehrung(), GetSaldo(GetWaehrung())) || IsGemeinsamChanged(*this, v);
}

bool TKontoeintrag::IsSaldoViewChanged() {
    KontoeintragEditorView& v = *GetKontoeintragEditor(this);
    EdItems items{v};
    return !items.Betrag(EdItem("bSDA"), GetWaehrung(), GetSaldo(GetWaehrung())) || IsGemeinsamChanged(*this, v);
}

bool TKontoeintrag::IsAuftragViewChanged() {
    KontoeintragEditorView& v = *GetKontoeintragEditor(this);
    EdItems items{v};
    if (!items.Value(EdItem("DGBH"), fGebuchtDatum))
        return true;
    const bool dauer = !IsKontobuchEintrag() && IsDauerAuftragsart(fAuftragsart);
    if (!items.Value(EdItem("DPAF"), dauer ? fAusfuehrungsdatum : fBuchungsdatum))
        return true;
    // DBTM counts only for scheduled order types; for others its content has no meaning.
    if (IsTerminAuftragsart(fAuftragsart) && !items.Value(EdItem("DBTM"), fAusfuehrungsdatum))
        return true;
    if (!items.Value(EdItem("DWER"), fValutaDatum) || IsEigenkontoViewChanged() || IsFremdkontoViewChanged())
        return true;
    // Without the popups these helpers return the entry's own values, so a missing item cannot
    // report a change.
    if (EdViewStatus(v, *this) != fStatus || EdViewAuftragsart(v, *this) != fAuftragsart ||
        EdViewPurposeCode(v, *this) != fPurposeCode)
        return true;
    if (!items.Text(EdItem("EREF"), fSepaReferenz))
        return true;
    if (fEintragsart == kArtSepaLastschrift && IsMandatViewChanged())
        return true;
    if (!items.Double(EdItem("SHNO"), fSchecknummer))
        return true;
    const WaehrungCode currency = GetWaehrung();
    if (!items.Betrag(EdItem("DMBT"), currency, GetBetrag(currency)))
        return true;
    if (!items.Value(EdItem("DSAF"), fAusgefuehrtDatum) || !items.Value(EdItem("DSSK"), fSkontoDatum))
        return true;
    // Must stand before the value test: once the flag agrees, fSkontoAbsolut also tells which of
    // the two items, TSKD or TSKP, holds the valid input.
    if (!items.Flag(EdItem("CSKD"), fSkontoAbsolut))
        return true;
    // The stored 250 is compared as 2.5, the form in which the percentage is typed.
    if (fSkontoAbsolut ? !items.Betrag(EdItem("TSKD"), currency, GetSaldoRoh(currency))
                       : !items.Double(EdItem("TSKP"), GetSaldoRoh(currency) / 100.0))
        return true;
    const bool repeat = EdViewWiederholung(v, *this);
    if (repeat != fWiederholung)
        return true;
    int16_t count = 1;
    int16_t code = 1;
    // Uses the stored execution date; if there is no repetition, the items are ignored and the
    // answer is 1 and 1.
    EdViewTurnus(v, repeat, fAusfuehrungsdatum, count, code);
    if (count != fAnzahlAusfuehrungen || code != fTurnusCode)
        return true;
    if (!items.Text(EdItem("MEMO"), fNotiz) || IsZweckChanged(*this, v))
        return true;
    if (!IsKontobuchEintrag() && !items.Flag(EdItem("LOCK"), fGesperrt))
        return true;
    // The foreign part is tested last and under the same two conditions under which it is filled
    // and read.
    return fAuslandExtension && v.IsAuslandView() && IsAuslandViewChanged();
}

bool TKontoeintrag::IsAuslandViewChanged() {
    KontoeintragEditorView& v = *GetKontoeintragEditor(this);
    EdItems items{v};
    if (!items.Value(EdItem("PZHL"), GetAuslandZahlungsart()) || !items.Value(EdItem("PENT"), GetAuslandEntgeltregelung()))
        return true;
    if (!(v.GetAuslandBank() == EdAuslandBank(*this)))
        return true;
    // Compares keys and not menu positions, using the same map as ReadAuslandFromView; a popup the
    // view lacks is skipped.
    for (int16_t i = 0; i < 4; ++i)
        if (v.HasItem(kEdWeisungsItems[i]) &&
            LookupPMapFirst(v.GetPopupIndex(kEdWeisungsItems[i]), static_cast<int16_t>(kEdWeisungsschluesselPMAP + i)) !=
                GetAuslandWeisungsschluessel(static_cast<int16_t>(i + 1)))
            return true;
    // EZUS, ESTR, EOrt, EFNO and EBLS are left out, since ReadAuslandFromView does not take them
    // back.
    return !items.Text(EdItem("PWST"), GetAuslandWeisungszusatz()) || !items.Text(EdItem("PREF"), GetAuslandReferenz()) ||
           !items.Text(EdItem("PANP"), GetAuslandAnsprechpartner()) ||
           !items.Text(EdItem("POR1"), GetAuslandOrdervermerk(1)) || !items.Text(EdItem("POR2"), GetAuslandOrdervermerk(2));
}
