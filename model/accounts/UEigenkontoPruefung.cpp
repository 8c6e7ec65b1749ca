// The own account's check before it is stored: its settings brought into
// their ranges, its bank access, the account check, and the duplicates
// among the own accounts.
#include "UEigenkonto.h"
#include "UEigenkontoKartei.h"
#include "UKontonummer.h"
#include "UNorvakBinding.h"
#include "UToolboxUtilities.h"

namespace {

// Bits 0 to 36: the online business transactions there are.
constexpr uint64_t kGeschaeftsvorfallMask = (uint64_t(1) << kGeschaeftsvorfallCount) - 1;

} // namespace

void TEigenkonto::Validate(mm::Handle& messages, bool& ok) {
    const auto error = [&](int16_t list, int16_t item) {
        AppendIndStringToHandle(messages, list, item, true, false);
        ok = false;
    };
    const auto warn = [&](int16_t list, int16_t item) { AppendIndStringToHandle(messages, list, item, true, false); };

    InvalidateKontostand();
    if (fVorgabeAuftragsart == 0 && (fVorgabeArt == 3 || fVorgabeArt == 4))
        fVorgabeAuftragsart = 1;
    for (WaehrungCode* currency : {&fHoechstbetragWaehrung, &fZugangHoechstbetragWaehrung, &fKreditlimitWaehrung})
        if (*currency == kNoWaehrung)
            *currency = fWaehrung;
    if (fWaehrung == kWaehrungDEM)
        fEuroDatum = 0;
    ValidateZugang(messages, ok);
    fEintragsarten &= 255;
    fDruckZahlungsarten &= 38;
    fDateiZahlungsarten &= 126;
    fKanal3Zahlungsarten &= 102;
    fGeschaeftsvorfaelle &= kGeschaeftsvorfallMask;
    UpdateEintragsarten();
    if (HasKernelPayPalZugang()) {
        fEintragsarten &= 0xE0;
        fDruckZahlungsarten = 0;
        fDateiZahlungsarten = 0;
        fKanal3Zahlungsarten = 0;
        fGeschaeftsvorfaelle = 0;
    }
    TKonto::Validate(messages, ok);

    bool duplicateName = false;
    if (TEigenkonto* named = FindEigenkontoByName(GetBezeichnung())) {
        duplicateName = named->GetID() != GetID();
        ReleaseEntity(named);
    }
    const int32_t sameAccount = FindEigenkontoID(GetBLZ(), GetKontonummer(1));
    if (sameAccount != 0 && sameAccount != GetID())
        error(kEigenkontoMessages, 2);
    if (!IsGueltigeGlaeubigerID(fGlaeubigerID))
        warn(kEigenkontoMessages, 9);
    if (!fIBAN.empty()) {
        if (!IsValidIBANFormat(fIBAN)) {
            error(kKontoMessages, 11);
        } else {
            if (IBANToLaendercode(fIBAN) != "DE")
                warn(kEigenkontoMessages, 8);
            const int32_t check = CheckIBAN(fIBAN);
            if (check == 0)
                warn(kKontoMessages, 12);
            else if (check == 1)
                warn(kKontoMessages, 19);
        }
        if (TEigenkonto* sameIBAN = FindEigenkontoByBICIBAN("", fIBAN)) {
            const bool other = sameIBAN != this && sameIBAN->GetID() != GetID();
            ReleaseEntity(sameIBAN);
            if (other)
                error(kEigenkontoMessages, 11);
        }
    }
    if (duplicateName)
        error(kEigenkontoMessages, 1);
}
