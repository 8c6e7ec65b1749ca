// Orders executed into the account book and back, and the schedules of
// repeating and scheduled orders.
#include <cmath>
#include <exception>

#include "UAuslandExtension.h"
#include "UEigenkonto.h"
#include "UFremdkonto.h"
#include "UKontoeintrag.h"
#include "UKontoeintragArten.h"
#include "UKontoeintragServices.h"
#include "UKontoeintragSpeicher.h"
#include "UTurnus.h"

namespace {

// MacheKontobuchEintrag and HebeKontobuchEintragAuf both branch on this test, so the two stay
// mirror images: these orders keep their own execution date, the others take theirs from the
// account-book date.
bool IstTerminOderDauer(int16_t orderType) { return IsTerminAuftragsart(orderType) || IsDauerAuftragsart(orderType); }

// What an order lays aside while its stored record is replaced: the
// counter-entry link and the extension, which the new record keeps.
struct Beiseite {
    int32_t gegenbuchungID;
    TAuslandExtension* extension;
    int32_t extensionID;
};

// Empties the three fields so that Delete finds neither a counter entry nor an extension. Until
// HoleZurueck runs, the returned struct is the only holder of the extension pointer, so each path
// out of the caller must put it back.
Beiseite LegeBeiseite(TKontoeintrag& entry) {
    const Beiseite held{entry.fGegenbuchungID, entry.fAuslandExtension, entry.fAuslandExtensionID};
    entry.fGegenbuchungID = 0;
    entry.fAuslandExtension = nullptr;
    entry.fAuslandExtensionID = 0;
    return held;
}

void HoleZurueck(TKontoeintrag& entry, const Beiseite& held) {
    entry.fGegenbuchungID = held.gegenbuchungID;
    entry.fAuslandExtension = held.extension;
    entry.fAuslandExtensionID = held.extensionID;
}

// Deletes the stored record of the entry alone: its split lines, reporting
// records, counter entry and extension stay for the record that replaces
// it. The owned lists are out of the entry while it goes.
void LoescheNurDenSatz(TKontoeintrag& entry) {
    const Beiseite held = LegeBeiseite(entry);
    TList* owned = entry.fOwnedLists;
    entry.fOwnedLists = nullptr;
    // A failed delete must leave the entry complete in memory, so the lists and links go back
    // before the exception travels on.
    try {
        entry.Delete();
    } catch (...) {
        entry.fOwnedLists = owned;
        HoleZurueck(entry, held);
        throw;
    }
    entry.fOwnedLists = owned;
    HoleZurueck(entry, held);
}

} // namespace

void TKontoeintrag::AddiereTurnus(int16_t n, DMYLong& date, DMYLong start) { AddTurnusToDate(n, fTurnusCode, date, start); }

void TKontoeintrag::NaechsteAusfuehrung(DMYLong& date, DMYLong start) { AddiereTurnus(1, date, start); }

// Walks the schedule from the first date and counts each date up to and including the limit. With
// three executions on the 1st, 8th and 15th and a limit on the 10th it returns 2 and leaves last
// on the 15th, the first date beyond the limit. When the executions run out first, last stays on
// the final one counted.
int16_t TKontoeintrag::ZaehleAusfuehrungen(DMYLong& last, DMYLong limit) {
    int32_t remaining = fWiederholung ? fAnzahlAusfuehrungen : 1;
    int16_t count = 0;
    last = GetDatumNachAuftragsart();
    // The cap keeps the count within int16_t when an unlimited order meets a distant limit.
    while (remaining > 0 && last <= limit && count < 32767) {
        ++count;
        // The unlimited marker is never counted down, so such an order ends only at the limit, the
        // cap or a date that does not advance.
        if (remaining != kUnbegrenztAusfuehrungen)
            --remaining;
        if (remaining > 0) {
            DMYLong next = 0;
            NaechsteAusfuehrung(next, last);
            // A rhythm that yields no later date would count the same day again and again, so the
            // walk stops here.
            if (next <= last)
                break;
            last = next;
        }
    }
    return count;
}

int16_t TKontoeintrag::ZaehleAusfuehrungenBis(DMYLong limit) {
    DMYLong last = 0;
    return ZaehleAusfuehrungen(last, limit);
}

// Reverses the discount: from the amount to pay back to the full amount. A scheduled order not yet
// due is judged by its execution date, as in ZahlbetragAus. Past the discount deadline nothing was
// deducted, so the amounts stay as they are.
void TKontoeintrag::GetBruttoBetraege(double& dm, double& eur, DMYLong date) {
    if (IsTerminAuftragsart(fAuftragsart) && fAusfuehrungsdatum > date)
        date = fAusfuehrungsdatum;
    dm = fBetragDM;
    eur = fBetragEUR;
    if (fSkontoDatum != 0 && fSkontoDatum < date)
        return;
    if (fSkontoAbsolut) {
        dm += fSaldoDM;
        eur += fSaldoEUR;
    } else {
        // A relative discount is held in hundredths of a percent: 300 means 3 %, so 9700 / 0.97
        // gives 10000 again. SetSkonto stores the same rate in both fields, which is why fSaldoDM
        // serves the euro as well.
        dm = dm / (1 - fSaldoDM / 10000);
        eur = eur / (1 - fSaldoDM / 10000);
    }
}

// Without an own account to ask, four days are assumed.
int16_t TKontoeintrag::GetVorlauftage() {
    TEigenkonto* own = GetEigenkonto();
    return own ? own->GetTageB(GetWirksameArt(GetDatumNachAuftragsart())) : int16_t{4};
}

// Both amounts must be worked out before the type code changes, because ZahlbetragAus deducts no
// discount from an order already in the account book.
void TKontoeintrag::MacheKontobuchEintrag(DMYLong date) {
    const double oldDM = fBetragDM;
    fBetragDM = GetZahlbetrag(kWaehrungDEM, date);
    if (GetWaehrung() == kWaehrungDEM)
        SkaliereKategorieBetraege(fBetragDM, oldDM);
    // The relative rate becomes the fixed sum just deducted, so that GetBruttoBetraege can later
    // add it back. SetSkonto fills the euro field too, and the euro amount below is then reduced
    // by that fixed sum.
    if (!fSkontoAbsolut && fSaldoDM != 0)
        SetSkonto(true, kWaehrungDEM, oldDM - fBetragDM);
    const double oldEUR = fBetragEUR;
    fBetragEUR = GetZahlbetrag(kWaehrungEUR, date);
    if (GetWaehrung() != kWaehrungDEM)
        SkaliereKategorieBetraege(fBetragEUR, oldEUR);
    if (!fSkontoAbsolut && fSaldoEUR != 0)
        SetSkonto(true, kWaehrungEUR, oldEUR - fBetragEUR);
    SetTypeCode(kKontobuchEintragType);
    if (IstTerminOderDauer(fAuftragsart)) {
        fBuchungsdatum = fAusfuehrungsdatum;
    } else {
        fBuchungsdatum = AddToDate(GetVorlauftage(), 0, 0, date, true);
        fAusfuehrungsdatum = date;
        fLetzteAusfuehrung = date;
    }
    fGebuchtDatum = 0;
    fKontobuchDatum = date;
    fValutaDatum = 0;
    auto* payee = dynamic_cast<TFremdkonto*>(GetFremdkonto());
    if (fEintragsart == 11) {
        if (payee) {
            // The payee's state is noted before its last mandate use is changed, so that the
            // surrounding scope can restore it together with the entry.
            MerkeEintragZustand(payee);
            fMandatsreferenz = payee->GetMandatsID();
            fMandatsdatum = payee->GetMandatsDatum();
            payee->SetMandatLetzteNutzung(date);
            payee->Save(nullptr, 0);
        }
        if (TEigenkonto* own = GetEigenkonto())
            fGlaeubigerID = own->GetGlaeubigerID().substr(0, kSepaTextLength);
    }
    fFremdAdresse = GetEmpfaengerTextFuer(payee, fEintragsart, fAuftragsart);
    FreezeFremdkontoDaten();
}

void TKontoeintrag::HebeKontobuchEintragAuf() {
    if (!IsAuftrag())
        return;
    // Carries the account-book date past the clearing of fKontobuchDatum below; orders that are
    // neither scheduled nor standing take their execution date from it.
    fBuchungsdatum = fKontobuchDatum;
    double dm = 0;
    double eur = 0;
    // Has to run while the reduced amounts and the account-book date are still in place. The
    // categories are then scaled from the old amount to the new one before the fields are
    // overwritten.
    GetBruttoBetraege(dm, eur, fKontobuchDatum);
    if (GetWaehrung() == kWaehrungDEM)
        SkaliereKategorieBetraege(dm, fBetragDM);
    else
        SkaliereKategorieBetraege(eur, fBetragEUR);
    fBetragDM = dm;
    fBetragEUR = eur;
    fKontobuchDatum = 0;
    SetTypeCode(kKontoeintragType);
    fSammlerID = 0;
    fPosition = 0;
    fGebuchtDatum = 0;
    fValutaDatum = 0;
    if (IstTerminOderDauer(fAuftragsart)) {
        fBuchungsdatum = Today();
    } else {
        fAusfuehrungsdatum = fBuchungsdatum;
        fLetzteAusfuehrung = fBuchungsdatum;
    }
    SetKundenReferenz("");
    SetBankReferenz("");
    SetRueckgabeReferenz("");
    // Kind 11 keeps its creditor ID, mandate and sequence type for the next execution.
    if (fEintragsart != 11) {
        fGlaeubigerID.clear();
        fMandatsreferenz.clear();
        fSequenzTyp = 0;
    }
    fTAN = -1;
    fTANErweiterung = -1;
}

// The stored order becomes an account-book entry: its record goes and the
// account-book record comes in one scope, so a failure leaves the order
// stored and in memory as it was. A payee typed into the order (no
// counter-party account behind it) then joins the counter-party accounts
// when the user wants that for the kind; the automatic entry never fails
// the executed order.
void TKontoeintrag::MarkiereAusgefuehrt(TKontoeintrag* collective, int32_t n, DMYLong date,
                                        std::string_view text32, std::string_view text33) {
    // Read up front, since the entry is rewritten before the answer is used.
    const bool ohneFremdkonto = fFremdkontoID == 0;
    TEintragSpeicherScope scope;
    MerkeEintragZustand(this);
    LoescheNurDenSatz(*this);
    fGesperrt = false;
    MacheKontobuchEintrag(date);
    fSammlerID = collective ? collective->GetID() : 0;
    // Members are spaced by a thousand: the third one gets position 3000.
    fPosition = collective ? n * 1000 : 0;
    (void)ImportFieldText(33, text33, nullptr);
    (void)ImportFieldText(32, text32, nullptr);
    // Follows the import of field 32, so that the import cannot overwrite this reference.
    if (fEintragsart == 9 && text32 == "-2")
        SetSepaReferenz("NOTPROVIDED");
    Insert(0);
    scope.Commit();
    if (ohneFremdkonto && GetAutoEnterFremdkonto(fEintragsart)) {
        const int16_t format = GetFremdFormat();
        AutoEnterFremdkonto(GetFremdkontoName(), GetFremdBankcode(format), GetFremdKontonummer(format));
    }
}

// A collective (kind 16) sends each member back through this same method and is then deleted
// without a replacement. A single order is deleted and inserted again as an order. Entries that
// are not orders stay untouched.
void TKontoeintrag::ZurueckZumAuftrag() {
    if (fEintragsart == 16) {
        TEintragSpeicherScope scope;
        JedesUndGibFrei(GetSammlerMitglieder(), [](TKontoeintrag* member) {
            member->CloseEditView(false);
            member->ZurueckZumAuftrag();
        });
        MerkeEintragZustand(this);
        const int32_t held = fGegenbuchungID;
        // Hides the counter entry from Delete; the link returns on success and on failure alike.
        fGegenbuchungID = 0;
        try {
            Delete();
        } catch (...) {
            fGegenbuchungID = held;
            throw;
        }
        fGegenbuchungID = held;
        scope.Commit();
        return;
    }
    if (!IsAuftrag())
        return;
    TEintragSpeicherScope scope;
    MerkeEintragZustand(this);
    // The account-book record must go before HebeKontobuchEintragAuf switches the type code, as
    // records are looked up by type code and ID together.
    LoescheNurDenSatz(*this);
    HebeKontobuchEintragAuf();
    Insert(0);
    scope.Commit();
}

// Turns a scheduled order into its base kind, booked on the given day. The value date may differ
// from the booking date, and the counter entry is detached.
void TKontoeintrag::WandleInEinzelauftrag(DMYLong booked, DMYLong value) {
    fAuftragsart = TerminAuftragsartToBase(fAuftragsart);
    fTerminSammelKennung = false;
    fGebuchtDatum = booked;
    fBuchungsdatum = booked;
    fValutaDatum = value;
    fAusfuehrungsdatum = booked;
    fLetzteAusfuehrung = booked;
    TrenneVonGegenbuchung(false, false, true);
    if (TEigenkonto* own = GetEigenkonto())
        SetEigenkontoDaten(own);
}

void TKontoeintrag::SetAlleDaten(DMYLong date) {
    fGebuchtDatum = date;
    fBuchungsdatum = date;
    fKontobuchDatum = date;
    fValutaDatum = date;
    fAusfuehrungsdatum = date;
    fLetzteAusfuehrung = date;
}

// The sample is in cents, so it shows as 123.45.
void TKontoeintrag::InitMusterSaldo(WaehrungCode currency, DMYLong date) {
    SetSaldoInWaehrung(currency, 12345.0);
    SetAlleDaten(date);
}

void TKontoeintrag::InitMusterBetrag(WaehrungCode currency, DMYLong date) {
    SetBetragInWaehrung(currency, 12345.0);
    SetAlleDaten(date);
}
