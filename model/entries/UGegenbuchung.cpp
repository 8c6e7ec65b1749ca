// The counter entry: a payment between two own accounts also arrives in
// the receiving account's book, as an entry that points back at the order.
#include <cstdlib>
#include <exception>

#include "UEigenkonto.h"
#include "UEigenkontoKartei.h"
#include "UFailure.h"
#include "UKontoeintrag.h"
#include "UKontoeintragArten.h"
#include "UKontoeintragServices.h"
#include "UKontoeintragSpeicher.h"

namespace {

// The kind the payment has in the receiving book. A kind 9 order arrives as 7 and a kind 4 order
// as 5, while a kind without a case of its own, such as 3, becomes 8.
int16_t GegenbuchungsArt(int16_t kind) {
    switch (kind) {
    case 2:
    case 8:
    case 9:
    case 10:
        return 7;
    case 4:
        return 5;
    default:
        return 8;
    }
}

// Fills the counter entry from the order for the receiving account and
// dates it: a deposited cheque after the issuer's lead days, anything else
// as an account-book entry of the order's execution.
void FuelleUndDatiere(TKontoeintrag& entry, TKontoeintrag& counter, TEigenkonto* receiving) {
    // The fill comes first, so that the dating below replaces a booking date it may have brought
    // along.
    counter.FuelleGegenbuchung(&entry, receiving);
    if (entry.fEintragsart == 4) {
        counter.fBuchungsdatum = AddToDate(entry.GetVorlauftage(), 0, 0, entry.fBuchungsdatum, true);
    } else {
        // Standing and scheduled orders count from their execution date, the others from their
        // booking date.
        const bool terminiert = IsDauerAuftragsart(entry.fAuftragsart) || IsTerminAuftragsart(entry.fAuftragsart);
        counter.MacheKontobuchEintrag(terminiert ? entry.fAusfuehrungsdatum : entry.fBuchungsdatum);
    }
}

// Either argument may be null, so the error paths can pass accounts that were not yet looked up.
void ReleaseBoth(TEntity* a, TEntity* b) {
    if (a)
        ReleaseEntity(a);
    if (b)
        ReleaseEntity(b);
}

} // namespace

// The link holds an id without its file, so the account book is tried first and the entry file
// second. The callers here give the result back with ReleaseEntity.
TKontoeintrag* TKontoeintrag::GetGegenbuchung() {
    if (fGegenbuchungID == 0)
        return nullptr;
    if (TKontoeintrag* found = GetKontoeintragByID(kKontobuchEintragType, fGegenbuchungID))
        return found;
    return GetKontoeintragByID(kKontoeintragType, fGegenbuchungID);
}

// Clearing the link also clears the mark of being a counter entry. Setting an id leaves the mark
// alone, which is why ErzeugeGegenbuchung sets it itself.
void TKontoeintrag::SetGegenbuchungID(int32_t id) {
    fGegenbuchungID = id;
    if (id == 0)
        fIstGegenbuchung = false;
}

void TKontoeintrag::SetGegenbuchung(TKontoeintrag* entry) { SetGegenbuchungID(entry ? entry->GetID() : 0); }

bool TKontoeintrag::IsGegenbuchungVon(TKontoeintrag* entry) { return entry && entry->GetID() == fGegenbuchungID; }

// Cuts the link on both sides. The second side runs through a call with no further entry, so the
// recursion ends after one step, with storeOther taking the place of storeThis.
void TKontoeintrag::TrenneGegenbuchung(TKontoeintrag* other, bool automatic, bool storeThis, bool storeOther) {
    MerkeEintragZustand(this);
    {
        // Made before the link is cleared and handed to Save afterwards. The block ends its life
        // before the other entry is treated.
        SicherungsBild image(this);
        SetGegenbuchungID(0);
        fGegenbuchungAutomatisch = automatic;
        if (storeThis)
            Save(image.Get(), 0);
    }
    if (other)
        other->TrenneGegenbuchung(nullptr, automatic, storeOther, false);
}

void TKontoeintrag::TrenneVonGegenbuchung(bool automatic, bool storeThis, bool storeOther) {
    TKontoeintrag* counter = GetGegenbuchung();
    try {
        TrenneGegenbuchung(counter, automatic, storeThis, storeOther);
    } catch (...) {
        ReleaseBoth(counter, nullptr);
        throw;
    }
    ReleaseBoth(counter, nullptr);
}

void TKontoeintrag::LoescheGegenbuchung(bool storeThis) {
    TKontoeintrag* counter = GetGegenbuchung();
    if (!counter)
        return;
    try {
        MerkeEintragZustand(this);
        MerkeEintragZustand(counter);
        SicherungsBild image(this);
        // The counter entry loses its link before Delete, so the deletion works on an entry that
        // no longer points back. This entry's own link goes after the deletion has succeeded.
        counter->SetGegenbuchungID(0);
        counter->Delete();
        SetGegenbuchungID(0);
        if (storeThis)
            Save(image.Get(), 0);
    } catch (...) {
        ReleaseEntity(counter);
        throw;
    }
    ReleaseEntity(counter);
}

// The own account the money goes to, or null. The result carries a use for the caller, hence the
// Retain on the account that the entry itself keeps.
TEigenkonto* TKontoeintrag::FindeEigenkontoDesEmpfaengers() {
    if (fFremdIstEigenkonto) {
        TKonto* account = GetFremdkonto();
        if (auto* own = dynamic_cast<TEigenkonto*>(account)) {
            own->Retain();
            return own;
        }
        return nullptr;
    }
    if (fFremdFormat == 1) {
        // A negative number means not yet derived from the text. Text without leading digits gives
        // 0 and is not parsed again.
        if (fFremdBLZNummer < 0)
            fFremdBLZNummer = static_cast<int32_t>(std::strtol(GetFremdBankcode(1).c_str(), nullptr, 10));
        return FindEigenkontoByBLZKonto(static_cast<BLZ>(fFremdBLZNummer), GetFremdKontonummer(1));
    }
    return FindEigenkontoByBICIBAN(GetFremdBankcode(2), GetFremdKontonummer(2000));
}

TKontoeintrag* TKontoeintrag::ErzeugeGegenbuchung() {
    if (!fGegenbuchungAutomatisch || HasGegenbuchung() || !IsAuftrag() || fIstVorlage)
        return nullptr;
    TEigenkonto* own = GetEigenkonto();
    // GetEigenkonto lends the entry's own reference; this use balances the ReleaseBoth below.
    if (own)
        own->Retain();
    TEigenkonto* receiving = nullptr;
    TKontoeintrag* counter = nullptr;
    try {
        receiving = FindeEigenkontoDesEmpfaengers();
        if (own && receiving) {
            const int16_t kind = GegenbuchungsArt(fEintragsart);
            counter = NewKontoeintrag(fEintragsart == 4 ? kKontoeintragType : kKontobuchEintragType, 0, kind);
            FuelleUndDatiere(*this, *counter, receiving);
            // The links are set after this step because they take the id the counter entry has by
            // then.
            counter->PrepareNew();
            MerkeEintragZustand(this);
            fGegenbuchungID = counter->GetID();
            counter->fGegenbuchungID = GetID();
            counter->fIstGegenbuchung = true;
        }
    } catch (...) {
        if (counter)
            ReleaseEntity(counter);
        ReleaseBoth(own, receiving);
        throw;
    }
    ReleaseBoth(own, receiving);
    // Not stored yet: the caller saves and releases it, as AktualisiereGegenbuchung does.
    return counter;
}

void TKontoeintrag::AktualisiereGegenbuchung() {
    // An entry that is itself a counter entry passes nothing on, or the two would keep updating
    // each other.
    const bool istSelbstGegenbuchung = fIstGegenbuchung && HasGegenbuchung() && !fIstVorlage;
    if (!fGegenbuchungAutomatisch || istSelbstGegenbuchung || !IsAuftrag() || fIstVorlage)
        return;
    TKontoeintrag* counter = GetGegenbuchung();
    if (!counter) {
        if (TKontoeintrag* created = ErzeugeGegenbuchung())
            SpeichereNeuUndGibFrei(created);
        return;
    }
    TEigenkonto* own = nullptr;
    TEigenkonto* receiving = nullptr;
    try {
        counter->CloseEditView(false);
        own = GetEigenkonto();
        if (own)
            own->Retain();
        receiving = FindeEigenkontoDesEmpfaengers();
        if (own && receiving) {
            MerkeEintragZustand(counter);
            SicherungsBild image(counter);
            // The order's kind may have changed since. If it went from 4 to 2, the counter entry
            // goes from 5 to 7 before it is filled again.
            counter->WechsleArtMitBetrag(GegenbuchungsArt(fEintragsart));
            FuelleUndDatiere(*this, *counter, receiving);
            counter->AktualisiereKategorieBetraege();
            counter->Save(image.Get(), 0);
        } else {
            // The payment no longer runs between two own accounts. With false this entry stays
            // unsaved, which leaves storing it to the caller.
            LoescheGegenbuchung(false);
        }
    } catch (...) {
        ReleaseBoth(own, receiving);
        ReleaseEntity(counter);
        throw;
    }
    ReleaseBoth(own, receiving);
    ReleaseEntity(counter);
}
