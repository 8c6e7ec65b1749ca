// The bank access of an own account: its check, the retrieval schedule and
// the alert counters of the account.
#include "UEigenkonto.h"
#include "UPreferences.h"
#include "UToolboxUtilities.h"
#include "UZugangRecord.h"

namespace {

// Not owned here. It may be null; then no progress window holds back a retrieval and Today()
// stands in for the run date.
EigenkontoRunInfo* gEigenkontoRunInfo = nullptr;

// The account's name follows the trailing space to complete the key, so the counters hang on the
// name: under another name the account reads other counters.
constexpr const char* kDoppelteBuchungenKey = "Doppelte Buchungen Alert-Anzahl ";
constexpr const char* kAusgleichbuchungKey = "Ausgleichbuchung Alert-Anzahl ";

} // namespace

void SetEigenkontoRunInfo(EigenkontoRunInfo* info) { gEigenkontoRunInfo = info; }

void TEigenkonto::ValidateZugang(mm::Handle& messages, bool& ok) {
    // ok is only ever lowered here, so a failure found earlier stands. An HBCI user id is cut to
    // its length before the test for an empty one.
    if (fVerfahren != 0 && fZugangsart != 0) {
        if (IsHBCIVerfahren() && fBenutzerkennung.size() > kBenutzerkennungLength)
            fBenutzerkennung.resize(kBenutzerkennungLength);
        if (fBenutzerkennung.empty()) {
            AppendIndStringToHandle(messages, kEigenkontoMessages, 4, true, false);
            ok = false;
        }
        return;
    }
    // An access without procedure or kind is no access: nothing of it stays.
    ClearZugangsdaten();
}

void TEigenkonto::ClearZugangsdaten() {
    fHBCIVersion = 0;
    fZugangBLZ = 0;
    fVerfahren = 0;
    fZugangsart = 0;
    fZugangAdresse.clear();
    fBenutzerkennung.clear();
    fKundenID.clear();
    fDepotUnterkontomerkmal = std::string(1, static_cast<char>(kBulletChar));
}

bool TEigenkonto::IsAbrufMoeglich() {
    // HBCI needs a bank code and an account number as well; PayPal access counts without either.
    const bool access = (HasKernelHBCIZugang() && GetBLZ() != 0 && !GetKontonummer(1001).empty()) ||
                        HasKernelPayPalZugang();
    if (!access || fAbrufart == 0)
        return false;
    return !(gEigenkontoRunInfo && gEigenkontoRunInfo->HasProgressWindowForKonto(this));
}

bool TEigenkonto::IsAbrufFaellig() {
    const DMYLong runDate = gEigenkontoRunInfo ? gEigenkontoRunInfo->GetRunDate() : Today();
    // The comparison includes equality, so the retrieval is due on the very day the interval ends.
    return AddToDate(fAbrufIntervall, 0, 0, fLetzterAbruf, false) <= runDate;
}

void TEigenkonto::SetLetzterAbruf(bool store, DMYLong date) {
    if (date == fLetzterAbruf)
        return;
    fLetzterAbruf = date;
    if (store)
        Save(nullptr, 0);
}

void TEigenkonto::SetAbrufStand(int16_t number, bool store, DMYLong standDate, DMYLong retrievalDate) {
    if (standDate == fStandDatum && standDate == fStandDatumAbruf && retrievalDate == fLetzterAbruf &&
        number == fStandNummer)
        return;
    // An older stand date leaves the stored stand alone, while the retrieval date below still
    // moves. With day 20 stored, a call for day 18 changes only fLetzterAbruf.
    if (standDate >= fStandDatum) {
        fStandDatum = standDate;
        fStandDatumAbruf = standDate;
        fStandNummer = number;
    }
    fLetzterAbruf = retrievalDate;
    if (store)
        Save(nullptr, 0);
}

bool TEigenkonto::ReachesAnzahlschwelle(int32_t count, bool byDefault) {
    // A threshold of 0 means none is set, and the caller's default decides. With 5 set, a count of
    // 5 reaches it and 4 does not.
    return fAnzahlschwelle != 0 ? count >= fAnzahlschwelle : byDefault;
}

int32_t TEigenkonto::GetDoppelteBuchungenAlertAnzahl() {
    return gPreferences ? gPreferences->GetLong(kDoppelteBuchungenKey + GetBezeichnung(), 0) : 0;
}

void TEigenkonto::SetDoppelteBuchungenAlertAnzahl(int32_t count) {
    if (gPreferences)
        gPreferences->SetLong(count, kDoppelteBuchungenKey + GetBezeichnung());
}

int32_t TEigenkonto::GetAusgleichbuchungAlertAnzahl() {
    return gPreferences ? gPreferences->GetLong(kAusgleichbuchungKey + GetBezeichnung(), 0) : 0;
}

void TEigenkonto::SetAusgleichbuchungAlertAnzahl(int32_t count) {
    if (gPreferences)
        gPreferences->SetLong(count, kAusgleichbuchungKey + GetBezeichnung());
}
