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

// An empty IBAN is fine. A wrong format is an error and ends the check, because country and check
// digits can only be read from a well-formed text. The rest are warnings that can add up: a
// foreign IBAN with a bad check result is reported twice.
void CheckEigenkontoIBAN(std::string_view iban,
                         const std::function<void(int16_t list, int16_t item, bool error)>& report) {
    if (iban.empty())
        return;
    if (!IsValidIBANFormat(iban)) {
        report(kKontoMessages, 11, true);
        return;
    }
    if (IBANToLaendercode(iban) != "DE")
        report(kEigenkontoMessages, 8, false);
    const int32_t check = CheckIBAN(iban);
    if (check == 0)
        report(kKontoMessages, 12, false);
    else if (check == 1)
        report(kKontoMessages, 19, false);
}

// Corrects settings silently first, then collects messages. `ok` is only ever set to false here,
// so the caller has to start it as true.
void TEigenkonto::Validate(mm::Handle& messages, bool& ok) {
    const auto error = [&](int16_t list, int16_t item) {
        AppendIndStringToHandle(messages, list, item, true, false);
        ok = false;
    };
    const auto warn = [&](int16_t list, int16_t item) { AppendIndStringToHandle(messages, list, item, true, false); };

    InvalidateKontostand();
    if (fVorgabeAuftragsart == 0 && (fVorgabeArt == 3 || fVorgabeArt == 4))
        fVorgabeAuftragsart = 1;
    // Amounts imported without a currency arrive unset and take the account's currency here.
    for (WaehrungCode* currency : {&fHoechstbetragWaehrung, &fZugangHoechstbetragWaehrung, &fKreditlimitWaehrung})
        if (*currency == kNoWaehrung)
            *currency = fWaehrung;
    if (fWaehrung == kWaehrungDEM)
        fEuroDatum = 0;
    ValidateZugang(messages, ok);
    // Unknown bits are dropped without a message: 38 keeps bits 1, 2 and 5, 126 bits 1 to 6, 102
    // bits 1, 2, 5 and 6.
    fEintragsarten &= 255;
    fDruckZahlungsarten &= 38;
    fDateiZahlungsarten &= 126;
    fKanal3Zahlungsarten &= 102;
    fGeschaeftsvorfaelle &= kGeschaeftsvorfallMask;
    UpdateEintragsarten();
    // Comes after UpdateEintragsarten so that this cut has the last word; 0xE0 leaves bits 5 to 7.
    if (HasKernelPayPalZugang()) {
        fEintragsarten &= 0xE0;
        fDruckZahlungsarten = 0;
        fDateiZahlungsarten = 0;
        fKanal3Zahlungsarten = 0;
        fGeschaeftsvorfaelle = 0;
    }
    TKonto::Validate(messages, ok);

    bool duplicateName = false;
    // The search may find the stored state of this very account, so the ids decide. The found
    // entity has to be released in either case.
    if (TEigenkonto* named = FindEigenkontoByName(GetBezeichnung())) {
        duplicateName = named->GetID() != GetID();
        ReleaseEntity(named);
    }
    const int32_t sameAccount = FindEigenkontoID(GetBLZ(), GetKontonummer(1));
    if (sameAccount != 0 && sameAccount != GetID())
        error(kEigenkontoMessages, 2);
    if (!IsGueltigeGlaeubigerID(fGlaeubigerID))
        warn(kEigenkontoMessages, 9);
    CheckEigenkontoIBAN(fIBAN, [&](int16_t list, int16_t item, bool isError) {
        if (isError)
            error(list, item);
        else
            warn(list, item);
    });
    // Another own account with the same IBAN would take this one's bookings.
    if (!fIBAN.empty()) {
        if (TEigenkonto* sameIBAN = FindEigenkontoByBICIBAN("", fIBAN)) {
            // Compared before the release, since `sameIBAN` must not be used after it.
            const bool other = sameIBAN != this && sameIBAN->GetID() != GetID();
            ReleaseEntity(sameIBAN);
            if (other)
                error(kEigenkontoMessages, 11);
        }
    }
    if (duplicateName)
        error(kEigenkontoMessages, 1);
}
