// The completion of an imported entry's amounts: the import columns leave
// marks in the low byte of the currency word (1 the DM amount, 2 the euro
// amount, 4 the currency); here the missing amount of the pair is computed
// and the currency settled, and the marks are cleared.
#include "UKontoeintrag.h"
#include "UKontoeintragArten.h"
#include "UWaehrung.h"

namespace {

double ImportUmrechnen(WaehrungCode from, WaehrungCode to, double cents) {
    return gWaehrungKartei ? gWaehrungKartei->ConvertByCode(from, to, true, cents) : 0;
}

} // namespace

bool TKontoeintrag::CompleteImportBetraege() {
    const WaehrungCode currency = GetWaehrung();
    if (currency == kNoWaehrung)
        return true;
    const uint32_t marks = fWaehrung & 0xFFu;
    const bool dm = (marks & 1u) != 0;
    const bool eur = (marks & 2u) != 0;
    const bool named = (marks & 4u) != 0;
    fWaehrung = currency;
    if (dm && !eur) {
        fBetragEUR = ImportUmrechnen(kWaehrungDEM, kWaehrungEUR, fBetragDM);
        if (!named)
            fWaehrung = kWaehrungDEM;
    } else if (eur && !dm) {
        fBetragDM = ImportUmrechnen(kWaehrungEUR, kWaehrungDEM, fBetragEUR);
        if (!named)
            fWaehrung = kWaehrungEUR;
    } else if (dm && eur && !named) {
        // Both amounts without a currency: which one the entry is kept in
        // cannot be told.
        return false;
    }
    // The lists write a debit's amount with the sign its kind gives it
    // ("-12,50"); stored, the kind alone carries that sign, so the amount
    // read back is its size. Kinds that keep a sign of their own keep it.
    if ((dm || eur) && !IsBetragMitVorzeichen() && VorzeichenFuerArt(fEintragsart) < 0) {
        if (fBetragDM < 0)
            fBetragDM = -fBetragDM;
        if (fBetragEUR < 0)
            fBetragEUR = -fBetragEUR;
    }
    return true;
}
