// Plain answers for operations of the entry that the field-access, amount
// and entry-services code provides; they stand here until that code is in.
#include <cmath>

#include "UCTreeDatabase.h"
#include "UEigenkonto.h"
#include "UEntityLookups.h"
#include "UKontoeintrag.h"
#include "UKontoeintragArten.h"
#include "UKontoeintragKategorie.h"
#include "UKontoeintragSpeicher.h"
#include "USystemGlue.h"
#include "UWaehrung.h"
#include "UZugangRecord.h"

namespace {

// The fixed conversion rate, used in both directions: DM are divided by it and euros multiplied.
// 100 DM give about 51.13 euros.
constexpr double kDMProEuro = 1.95583;

// Euro amounts pass as they are, DM amounts go by the fixed rate and are rounded, and other
// currencies go through the currency table. While no table is loaded, such an amount comes back
// unconverted.
double ZuEuro(WaehrungCode currency, double amount) {
    if (currency == kWaehrungEUR)
        return amount;
    if (currency == kWaehrungDEM)
        return RoundDouble(amount / kDMProEuro);
    return gWaehrungKartei ? gWaehrungKartei->ConvertByCode(currency, kWaehrungEUR, true, amount) : amount;
}

struct MitgliederSuche {
    int32_t sammlerID;
    std::vector<int32_t> ids;
};

// Runs on the records that GetSammlerMitglieder walks. It reads the raw record at fixed offsets,
// the collective's id at 20 and the entry's own id at 2, so both must follow the record layout.
// Only ids are collected; the entries are opened after the walk has ended.
bool SammleMitglied(void* record, int16_t, void* context) {
    auto* search = static_cast<MitgliederSuche*>(context);
    const auto* bytes = static_cast<const uint8_t*>(record);
    if (GetRecordInt32(bytes, 20) == search->sammlerID)
        search->ids.push_back(GetRecordInt32(bytes, 2));
    return true;
}

} // namespace

// provided with the field access code

DMYLong TKontoeintrag::GetDatumNachAuftragsart() {
    if (IsKontobuchEintrag())
        return fBuchungsdatum;
    // Orders of these two sorts count by their execution date; while that is 0, the booking date
    // stands in.
    if (IsTerminAuftragsart(fAuftragsart) || IsDauerAuftragsart(fAuftragsart))
        return fAusfuehrungsdatum != 0 ? fAusfuehrungsdatum : fBuchungsdatum;
    return fBuchungsdatum;
}

DMYLong TKontoeintrag::GetErwartetesBuchungsdatum() { return fBuchungsdatum; }

// Kind 16 is resolved to one of the kinds 2 to 5 by the sign of the DM amount and the status: -50
// gives 4 with status 1 and otherwise 2, +50 gives 5 or 3. An amount of 0 counts as positive.
int16_t TKontoeintrag::GetWirksameArt() {
    if (fEintragsart != 16)
        return fEintragsart;
    if (fBetragDM < 0)
        return fStatus == 1 ? int16_t{4} : int16_t{2};
    return fStatus == 1 ? int16_t{5} : int16_t{3};
}

bool TKontoeintrag::IsSepaUeberweisungOrLastschriftEintrag() { return fEintragsart == 9 || fEintragsart == 11; }
void TKontoeintrag::SetSepaReferenz(std::string_view text) { fSepaReferenz = std::string(text.substr(0, kSepaTextLength)); }
void TKontoeintrag::SetSequenzTyp(int16_t type) { fSequenzTyp = type; }
void TKontoeintrag::SetKundenReferenz(std::string_view text) { fKundenReferenz = std::string(text); }
void TKontoeintrag::SetBankReferenz(std::string_view text) { fBankReferenz = std::string(text); }
void TKontoeintrag::SetRueckgabeReferenz(std::string_view text) { fRueckgabeReferenz = std::string(text); }
void TKontoeintrag::FreezeFremdkontoDaten() {}
std::string TKontoeintrag::GetEmpfaengerTextFuer(TKonto*, int16_t, int16_t) { return {}; }

// provided with the amounts and collective code

double TKontoeintrag::GetBetrag(WaehrungCode currency) {
    if (fEintragsart == 20)
        return 0;
    // Whatever is not DM is answered with the euro amount; no other currency is converted here.
    const bool dm = currency == kWaehrungDEM;
    double d = dm ? fBetragDM : fBetragEUR;
    // Kind 22 counts only the difference to its saldo: an amount of 1500 with a saldo of 1200
    // gives 300.
    if (fEintragsart == 22)
        d -= dm ? fSaldoDM : fSaldoEUR;
    return RoundDouble(d);
}

double TKontoeintrag::GetBetragSigned(WaehrungCode currency) { return RoundDouble(GetVorzeichen() * GetBetrag(currency)); }

double TKontoeintrag::GetZahlbetrag(WaehrungCode currency, DMYLong date) {
    // An order of this sort is not paid before its execution date, so an earlier date is moved up
    // to it before the discount deadline is tested.
    if (IsTerminAuftragsart(fAuftragsart) && date < fAusfuehrungsdatum)
        date = fAusfuehrungsdatum;
    const double u = GetBetrag(currency);
    if ((IsAuftrag() || IsGebucht()) && IsKontobuchEintrag())
        return u;
    // The deadline day itself still earns the discount, and a deadline of 0 sets no limit.
    if (fSkontoDatum != 0 && fSkontoDatum < date)
        return u;
    // The saldo fields hold the discount here, either as an amount or as a rate in hundredths of a
    // percent. 1000 at a rate of 200 gives 1000 * 200 / 10000 = 20 off, so 980 is paid.
    const double discount = fSkontoAbsolut ? (currency == kWaehrungDEM ? fSaldoDM : fSaldoEUR) : u * fSaldoDM / 10000;
    return RoundDouble(u - RoundDouble(discount));
}

void TKontoeintrag::SetSkonto(bool absolute, WaehrungCode currency, double value) {
    // A rate has no currency, so both fields take it and GetZahlbetrag can read fSaldoDM whichever
    // currency is asked for.
    if (!absolute) {
        fSaldoDM = value;
        fSaldoEUR = value;
    } else if (currency == kWaehrungDEM) {
        fSaldoDM = value;
        fSaldoEUR = ZuEuro(kWaehrungDEM, value);
    } else {
        fSaldoEUR = ZuEuro(currency, value);
        fSaldoDM = RoundDouble(fSaldoEUR * kDMProEuro);
    }
    fSkontoAbsolut = absolute;
}

// Euro comes before DM here, while KorrigiereSammler takes DM first; both are plain doubles, so
// the compiler does not notice a swap.
void TKontoeintrag::SetBetraege(WaehrungCode currency, double eur, double dm) {
    fBetragDM = dm;
    fBetragEUR = eur;
    SetWaehrung(currency);
}

void TKontoeintrag::SetBetragInWaehrung(WaehrungCode currency, double amount) {
    // A DM amount is kept as entered and only its euro value is derived. Going back through
    // rounded euros could change it: with rounding to cents, 0.01 DM becomes 0.01 euro and then
    // 0.02 DM.
    if (currency == kWaehrungDEM)
        SetBetraege(currency, ZuEuro(kWaehrungDEM, amount), amount);
    else
        SetBetraege(currency, ZuEuro(currency, amount), RoundDouble(ZuEuro(currency, amount) * kDMProEuro));
}

void TKontoeintrag::SetSaldoInWaehrung(WaehrungCode currency, double amount) {
    if (currency == kWaehrungDEM) {
        fSaldoDM = amount;
        fSaldoEUR = ZuEuro(kWaehrungDEM, amount);
    } else {
        fSaldoEUR = ZuEuro(currency, amount);
        fSaldoDM = RoundDouble(fSaldoEUR * kDMProEuro);
    }
    SetWaehrung(currency);
}

void TKontoeintrag::KorrigiereSammler(double dm, double eur) {
    if (dm == 0 && eur == 0)
        return;
    // The change is passed as a plain function pointer, whose lambda cannot capture, so both
    // differences travel through the context. They may live on the stack because the change runs
    // before ModifyStoredRecord returns.
    struct Delta {
        double dm, eur;
    } delta{dm, eur};
    ModifyStoredRecord(
        [](TKontoeintrag* entry, void* context) {
            auto* d = static_cast<Delta*>(context);
            entry->SetBetraege(entry->GetWaehrung(), entry->fBetragEUR + d->eur, entry->fBetragDM + d->dm);
        },
        &delta);
}

void TKontoeintrag::ModifyStoredRecord(void (*change)(TKontoeintrag* entry, void* context), void* context) {
    // The remembered state and the image must both be taken before the change: the first serves a
    // rollback of the running scope, the second gives Save the record as it was.
    MerkeEintragZustand(this);
    EintragImage image(this);
    try {
        change(this, context);
        Save(image.Get(), 0);
    } catch (...) {
        // When the change or Save fails, the image puts the fields back in memory before the error
        // goes on to the caller.
        if (image.Get())
            ReadRecord(image.Get());
        throw;
    }
}

std::vector<TKontoeintrag*> TKontoeintrag::GetSammlerMitglieder() {
    std::vector<TKontoeintrag*> members;
    // Entries without a collective carry 0 in fSammlerID, so a search for id 0 would find all of
    // those.
    if (!gCurrentDatabase || GetID() == 0)
        return members;
    MitgliederSuche search{GetID(), {}};
    EintragImage record(this);
    gCurrentDatabase->EachRecord(GetFileNo(), TKeySpec{1, 4, kKontoeintragRecordLength, true}, 0, record.Get(), true,
                                 &SammleMitglied, &search);
    // Each member added holds a use that the caller must give back; an id that yields no entry is
    // left out.
    for (int32_t id : search.ids)
        if (TKontoeintrag* member = GetKontoeintragByID(GetTypeCode(), id))
            members.push_back(member);
    return members;
}

bool TKontoeintrag::IsSammlerVonArt(int16_t kind) {
    TKontoeintrag* collective = GetKontoeintragByID(GetTypeCode(), fSammlerID);
    if (!collective)
        return false;
    // The kind is read before the release, since the collective may be gone afterwards.
    const bool same = collective->fEintragsart == kind;
    ReleaseEntity(collective);
    return same;
}

void TKontoeintrag::LoeseVomKontoauszug() {
    fGebuchtDatum = 0;
    fValutaDatum = 0;
    // Only a collective of kind 22 is left; membership in one of another kind stays. The fields
    // change in memory alone, so saving is up to the caller.
    if (IsSammlerVonArt(22))
        fSammlerID = 0;
    fPrimanota = 0;
}

void TKontoeintrag::SetEigenkontoDaten(TEigenkonto* account) { SetEigenkontoEntity(account); }

bool TKontoeintrag::IsAuftrag() {
    switch (fEintragsart) {
    case 2:
    case 3:
    case 4:
    case 5:
    case 9:
    case 10:
    case 11:
        return true;
    default:
        return false;
    }
}

bool TKontoeintrag::IsVerknuepfteGegenbuchung() { return fIstGegenbuchung && fGegenbuchungID != 0; }

void TKontoeintrag::WechsleArtMitBetrag(int16_t kind) {
    if (kind == fEintragsart)
        return;
    fEintragsart = kind;
    fBetragDM = std::fabs(fBetragDM);
    fBetragEUR = std::fabs(fBetragEUR);
}

void TKontoeintrag::AktualisiereKategorieBetraege() {}
void TKontoeintrag::SkaliereKategorieBetraege(double oldAmount, double newAmount) {
    if (!fKategorieSplits || std::fabs(oldAmount - newAmount) <= 0.0001 || oldAmount == 0)
        return;
    double factor = newAmount / oldAmount;
    fKategorieSplits->EachEntityByIndex(
        true,
        [](TEntity* entity, void* context) {
            auto* split = static_cast<TKontoeintragKategorie*>(entity);
            MerkeEintragZustand(split);
            EintragImage image(split);
            split->fBetrag *= *static_cast<double*>(context);
            split->Save(image.Get(), 0);
        },
        &factor, 0);
}

// The counter entry books the order's money in the receiving account; its
// counter-party is the order's own account.
void TKontoeintrag::FuelleGegenbuchung(TKontoeintrag* counter, TEigenkonto* receiving) {
    counter->SetFremdkontoID(fEigenkontoID, true);
    counter->fFremdBankcode = fEigenBankcode;
    counter->fFremdKontonummer = fEigenKontonummer;
    counter->fFremdFormat = fEigenFormat;
    counter->fFremdkontoName = fEigenkontoName;
    counter->SetEigenkontoEntity(receiving);
    counter->fBetragDM = fBetragDM;
    counter->fBetragEUR = fBetragEUR;
    counter->SetWaehrung(GetWaehrung());
    counter->fVerwendungszweck = fVerwendungszweck;
    counter->fSkontoAbsolut = fSkontoAbsolut;
    counter->fSaldoDM = fSaldoDM;
    counter->fSaldoEUR = fSaldoEUR;
    counter->fSkontoDatum = fSkontoDatum;
    counter->fAuftragsart = fAuftragsart;
    counter->fAusfuehrungsdatum = fAusfuehrungsdatum;
    counter->fBuchungsdatum = fBuchungsdatum;
    if (!fSepaReferenz.empty())
        counter->fSepaReferenz = fSepaReferenz;
}

// provided with the entry services code

TKontoeintrag* GetKontoeintragByID(uint32_t typeCode, int32_t id) {
    // The answer can be nullptr, so callers test it before use, and they release what they get.
    if (id == 0 || !gCurrentDatabase)
        return nullptr;
    return static_cast<TKontoeintrag*>(GetEntityByID(typeCode, id, [=] {
        return static_cast<TEntity*>(NewKontoeintrag(typeCode, id, 0));
    }));
}

DMYLong NaechsterBankarbeitstag(DMYLong date) { return AddToDate(0, 0, 0, date, true); }

DMYLong VerschiebeDatum(DMYLong date, DMYLong newBase, DMYLong oldBase) {
    // With a base or the date missing there is no distance to move by, and the date stays.
    // Otherwise it moves by the days between the bases: from the 1st to the 4th, a date on the
    // 10th becomes the 13th.
    if (date == 0 || newBase == 0 || oldBase == 0)
        return date;
    return AddToDate(DaysBetween(oldBase, newBase), 0, 0, date, false);
}

DMYLong DatumVorTagen(int32_t days, bool, DMYLong date) {
    // The largest 32-bit value is taken as one year. Negative counts are raised to 0 before the
    // sign is turned, so -5 does not move the date into the future.
    if (days == 2147483647)
        days = 365;
    return AddToDate(-std::max(days, 0), 0, 0, date, true);
}
