// The entry's amounts: the amount in any currency (DM and euro held as they
// are, every other currency reached from the euro), the signed amount, the
// amount to pay after a cash discount, the balances of balance and
// statement entries, the account balance around an entry, the setters of
// the amount pair and the correction of a collective entry's amounts.
#include <cmath>

#include "UEigenkonto.h"
#include "UFailure.h"
#include "UKontoeintrag.h"
#include "UKontoeintragServices.h"
#include "UKontoeintragArten.h"
#include "UKontoeintragDienste.h"
#include "UKontoeintragListen.h"
#include "UKontoeintragSpeicher.h"
#include "USystemGlue.h"
#include "UWaehrung.h"

namespace {

// The currency list's conversion with rounding; without a list only an
// amount that stays in its currency keeps its value.
double KonvertiereBetrag(WaehrungCode from, WaehrungCode to, double cents) {
    if (gWaehrungKartei)
        return gWaehrungKartei->ConvertByCode(from, to, true, cents);
    return from == to ? cents : 0;
}

// The DM and euro values of an amount given in a currency: DM converts to
// the euro, the euro stands, any other goes to the euro and from there to
// DM.
void BetragPaar(WaehrungCode currency, double amount, double& dm, double& eur) {
    if (currency == kWaehrungDEM) {
        dm = amount;
        eur = KonvertiereBetrag(kWaehrungDEM, kWaehrungEUR, amount);
        return;
    }
    eur = currency == kWaehrungEUR ? amount : KonvertiereBetrag(currency, kWaehrungEUR, amount);
    dm = KonvertiereBetrag(kWaehrungEUR, kWaehrungDEM, eur);
}

// A pair of DM and euro fields read in a currency, without rounding.
double FeldInWaehrung(WaehrungCode currency, double dm, double eur) {
    if (currency == kWaehrungDEM)
        return dm;
    if (currency == kWaehrungEUR)
        return eur;
    return KonvertiereBetrag(kWaehrungEUR, currency, eur);
}

struct BetragsKorrektur {
    double deltaDM;
    double deltaEUR;
};

void KorrigiereBetraege(TKontoeintrag* collector, void* argument) {
    const auto* korrektur = static_cast<const BetragsKorrektur*>(argument);
    collector->SetBetraege(collector->GetWaehrung(), collector->fBetragEUR + korrektur->deltaEUR,
                           collector->fBetragDM + korrektur->deltaDM);
}

} // namespace

// ---- amounts

WaehrungCode TKontoeintrag::GetEigenkontoWaehrung() {
    // Only an account already at hand counts; reading one here would load
    // every account a list of entries shows.
    return fEigenkonto ? fEigenkonto->GetKontowaehrung() : kWaehrungEUR;
}

double TKontoeintrag::GetBetrag(WaehrungCode currency) {
    if (fEintragsart == kArtSaldo)
        return 0;
    double amount = 0;
    if (fEintragsart == kArtKontoauszug) {
        if (currency == kWaehrungDEM)
            amount = fBetragDM - fSaldoDM;
        else if (currency == kWaehrungEUR)
            amount = fBetragEUR - fSaldoEUR;
        else
            amount = KonvertiereBetrag(kWaehrungEUR, currency, fBetragEUR - fSaldoEUR);
    } else {
        amount = FeldInWaehrung(currency, fBetragDM, fBetragEUR);
    }
    return RoundDouble(amount);
}

double TKontoeintrag::GetBetragSigned(WaehrungCode currency) {
    return RoundDouble(GetVorzeichen() * GetBetrag(currency));
}

double TKontoeintrag::GetBetragEinheiten(WaehrungCode currency) { return RoundDouble(GetBetrag(currency)) / 100.0; }

double TKontoeintrag::GetBetragEinheitenSigned(WaehrungCode currency) {
    return GetVorzeichen() * GetBetragEinheiten(currency);
}

double TKontoeintrag::GetBetragUngerundet(WaehrungCode currency) {
    if (fEintragsart == kArtSaldo)
        return 0;
    return FeldInWaehrung(currency, fBetragDM, fBetragEUR);
}

double TKontoeintrag::GetBetragOhneSaldo(WaehrungCode currency) {
    return RoundDouble(FeldInWaehrung(currency, fBetragDM, fBetragEUR));
}

double TKontoeintrag::GetBalanceValue(WaehrungCode currency) {
    if (fEintragsart != kArtSaldo && fEintragsart != kArtKontoauszug)
        return 0;
    return GetBetragOhneSaldo(currency);
}

namespace {

// The amount to pay from an amount in units and its discount in units:
// an order already in the account book holds its amount to pay as its
// amount, and after the discount deadline the whole amount is due.
double ZahlbetragAus(TKontoeintrag* entry, DMYLong date, double units, double discountUnits) {
    if (IsTerminAuftragsart(entry->fAuftragsart) && date < entry->fAusfuehrungsdatum)
        date = entry->fAusfuehrungsdatum;
    if ((entry->IsAuftrag() || entry->IsGebucht()) && entry->IsKontobuchEintrag())
        return units;
    if (entry->fSkontoDatum != 0 && entry->fSkontoDatum < date)
        return units;
    return units - discountUnits;
}

} // namespace

double TKontoeintrag::GetZahlbetragEinheiten(WaehrungCode currency, DMYLong date) {
    return ZahlbetragAus(this, date, GetBetragEinheiten(currency), GetSkontoEinheiten(false, currency));
}

double TKontoeintrag::GetZahlbetragEinheitenSigned(WaehrungCode currency, DMYLong date) {
    return GetVorzeichen() * GetZahlbetragEinheiten(currency, date);
}

double TKontoeintrag::GetZahlbetrag(WaehrungCode currency, DMYLong date) {
    return RoundDouble(GetZahlbetragEinheiten(currency, date) * 100.0);
}

double TKontoeintrag::GetZahlbetragSigned(WaehrungCode currency, DMYLong date) {
    return GetVorzeichen() * GetZahlbetrag(currency, date);
}

double TKontoeintrag::GetZahlbetragUngerundet(WaehrungCode currency, DMYLong date) {
    return ZahlbetragAus(this, date, GetBetragUngerundet(currency) / 100.0, GetSkontoEinheiten(true, currency)) *
           100.0;
}

bool TKontoeintrag::IsAndereWaehrung(WaehrungCode currency) { return currency != GetWaehrung(); }

int16_t TKontoeintrag::GetVorzeichenFuerArt(int16_t kind) {
    const int16_t sign = VorzeichenFuerArt(kind);
    return fBetragEUR < 0 ? static_cast<int16_t>(-sign) : sign;
}

// ---- balances

double TKontoeintrag::GetSaldo(WaehrungCode currency) {
    if (fEintragsart != kArtSaldo && fEintragsart != kArtKontoauszug)
        return 0;
    return RoundDouble(currency == kWaehrungDEM ? fSaldoDM : fSaldoEUR);
}

double TKontoeintrag::GetSaldoRoh(WaehrungCode currency) { return currency == kWaehrungDEM ? fSaldoDM : fSaldoEUR; }

void TKontoeintrag::SetSaldoBeide(WaehrungCode currency, double dm, double eur) {
    fSaldoDM = dm;
    fSaldoEUR = eur;
    SetWaehrung(currency);
}

void TKontoeintrag::SetSaldoInWaehrung(WaehrungCode currency, double amount) {
    double dm = 0;
    double eur = 0;
    BetragPaar(currency, amount, dm, eur);
    SetSaldoBeide(currency, dm, eur);
}

double TKontoeintrag::GetKontostandBis() {
    TEigenkonto* account = GetEigenkonto();
    if (!account)
        return 0;
    const WaehrungCode currency = account->GetKontowaehrung();
    if (fEintragsart == kArtSaldo)
        return GetSaldo(currency);
    double sameDay = 0;
    double sum = 0;
    TKontoeintrag* balance = SummiereNachEintrag(this, account, kArtSaldo, sameDay, sum);
    if (balance) {
        const double result = balance->GetSaldo(currency) - sum;
        ReleaseEntity(balance);
        return result;
    }
    DMYLong date = 0;
    bool found = false;
    WaehrungCode balanceCurrency = currency;
    return CalcKontostand(account, date, found, GetErwartetesBuchungsdatum(), balanceCurrency) - sameDay;
}

double TKontoeintrag::GetKontostandVor() {
    TEigenkonto* account = GetEigenkonto();
    if (!account)
        return 0;
    if (fEintragsart == kArtSaldo)
        return GetSaldo(account->GetKontowaehrung());
    const double upTo = GetKontostandBis();
    return IsGebucht() ? upTo - GetBetragSigned(account->GetKontowaehrung()) : upTo;
}

// ---- the cash discount

void TKontoeintrag::SetSkonto(bool absolute, WaehrungCode currency, double value) {
    if (!absolute) {
        fSaldoDM = value;
        fSaldoEUR = value;
    } else {
        BetragPaar(currency, value, fSaldoDM, fSaldoEUR);
    }
    fSkontoAbsolut = absolute;
}

double TKontoeintrag::GetSkontoBetrag(bool noRounding, WaehrungCode currency) {
    const double discount = fSkontoAbsolut ? FeldInWaehrung(currency, fSaldoDM, fSaldoEUR)
                                           : GetBetragEinheiten(currency) * fSaldoDM / 100.0;
    return noRounding ? discount : RoundDouble(discount);
}

double TKontoeintrag::GetSkontoEinheiten(bool noRounding, WaehrungCode currency) {
    return GetSkontoBetrag(noRounding, currency) / 100.0;
}

// ---- statements and limits

void TKontoeintrag::InitKontoauszug(TEigenkonto* account, std::string_view text, DMYLong date) {
    FailNil(account);
    const WaehrungCode currency = account->GetKontowaehrung();
    if (TKontoeintrag* previous = FindLetzterEintragDerArt(kArtKontoauszug, account)) {
        fSchecknummer = previous->fSchecknummer + 1;
        fSaldoDM = previous->fBetragDM;
        fSaldoEUR = previous->fBetragEUR;
        fBetragDM = previous->fBetragDM;
        fBetragEUR = previous->fBetragEUR;
        SetWaehrung(currency);
        ReleaseEntity(previous);
    } else {
        const double balance = account->GetKontostandIn(currency);
        SetSaldoInWaehrung(currency, balance);
        SetBetragInWaehrung(currency, balance);
        fSchecknummer = 1;
    }
    SetEigenkontoEntity(account);
    fVerwendungszweck = std::string(text.substr(0, kTextLength));
    fKontobuchDatum = date;
    fErfassungsdatum = date;
    fGebuchtDatum = date;
    fBuchungsdatum = date;
    fValutaDatum = date;
    fAusfuehrungsdatum = date;
    fLetzteAusfuehrung = date;
}

bool TKontoeintrag::IsBetragImLimit(TEigenkonto* account, WaehrungCode currency, double amount, int16_t kind,
                                    int16_t state, int16_t orderType) {
    WaehrungCode limitCurrency = currency;
    double limit = kMaxBetrag;
    if (account) {
        limitCurrency = account->GetErlaubteWaehrung(currency, kind, state, orderType);
        limit = account->GetMaxBetrag(limitCurrency, kind, state, orderType);
    }
    return KonvertiereBetrag(currency, limitCurrency, amount) <= limit;
}

// ---- the amount pair and collective entries

void TKontoeintrag::SetBetraege(WaehrungCode currency, double eur, double dm) {
    fBetragDM = dm;
    fBetragEUR = eur;
    SetWaehrung(currency);
}

void TKontoeintrag::SetBetragInWaehrung(WaehrungCode currency, double amount) {
    double dm = 0;
    double eur = 0;
    BetragPaar(currency, amount, dm, eur);
    SetBetraege(currency, eur, dm);
}

void TKontoeintrag::KorrigiereSammler(double deltaDM, double deltaEUR) {
    if (deltaDM == 0 && deltaEUR == 0)
        return;
    BetragsKorrektur korrektur{deltaDM, deltaEUR};
    // One image of the collective as it stands is what a rollback of the
    // running entry scope puts back and the old image of the write.
    SicherungsBild image(this);
    FailNil(image.Get());
    MerkeEintragZustandAusBild(this, image.Get());
    KorrigiereBetraege(this, &korrektur);
    Save(image.Get(), IsInOwnerList());
}

void TKontoeintrag::KorrigiereSammlerInWaehrung(WaehrungCode currency, double amount) {
    double dm = 0;
    double eur = 0;
    BetragPaar(currency, amount, dm, eur);
    KorrigiereSammler(dm, eur);
}

TSammlerList* TKontoeintrag::GetSammlerMitglieder() {
    auto* members = new TSammlerList();
    try {
        members->InitSammlerList(GetTypeCode(), GetID());
    } catch (...) {
        members->Free();
        throw;
    }
    return members;
}

bool TKontoeintrag::IsSammlerVonArt(int16_t kind) {
    TKontoeintrag* collector = GetKontoeintragByID(GetTypeCode(), fSammlerID);
    if (!collector)
        return false;
    const bool same = collector->fEintragsart == kind;
    ReleaseEntity(collector);
    return same;
}

void TKontoeintrag::LoeseVomKontoauszug() {
    fGebuchtDatum = 0;
    fValutaDatum = 0;
    if (IsSammlerVonArt(kArtKontoauszug))
        fSammlerID = 0;
    fPrimanota = 0;
}

int32_t TKontoeintrag::GetSammlerMitgliederAnzahl() {
    TSammlerList* members = GetSammlerMitglieder();
    int32_t count = 0;
    try {
        count = members->GetSize();
    } catch (...) {
        members->Free();
        throw;
    }
    members->Free();
    return count;
}
