// The check of a stored order before it is executed: online, on a printed
// form or in a payment file. It tests the order as stored, reports into
// the message list and answers whether the order may go; it never changes
// the entry.
#include <string>

#include "UBank.h"
#include "UEigenkonto.h"
#include "UKontoeintrag.h"
#include "UKontoeintragArten.h"
#include "UKontoeintragMeldesatz.h"
#include "UKontoeintragMeldungen.h"
#include "UKontoeintragPruefKernel.h"
#include "UKontoeintragServices.h"
#include "UKontonummer.h"
#include "UZentavoDialogItems.h"

namespace {

// An account number made up of zeros counts as missing: "0000" gives false, "0012" true, and an
// empty text false.
bool HatZifferNichtNull(std::string_view text) {
    return text.find_first_of("123456789") != std::string_view::npos;
}

// Drops the use a lookup handed out; true when there was an entity.
template <typename Entity>
bool GibtEs(Entity* entity) {
    if (!entity)
        return false;
    ReleaseEntity(entity);
    return true;
}

// Trims blanks only, not tabs or line ends: "  Rent " becomes "Rent", and a text of blanks becomes
// empty.
std::string OhneRandLeerzeichen(std::string_view text) {
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return {};
    return std::string(text.substr(first, text.find_last_not_of(' ') - first + 1));
}

// A locked order or one in the account book goes nowhere; the foreign
// checks still report.
bool FremdPruefungOhneFreigabe(TKontoeintrag* entry, mm::Handle& messages, DMYLong date) {
    (void)entry->PruefeAuslandsAuftrag(messages, date);
    return false;
}

} // namespace

// An empty text counts as blank too.
bool IsNurLeerzeichen(std::string_view text) { return text.find_first_not_of(' ') == std::string_view::npos; }

bool TKontoeintrag::IsStatusErlaubtMitEigenkonto(int16_t kind, int16_t channel, int16_t orderType) {
    TEigenkonto* account = GetEigenkonto();
    // The extra use keeps the account alive during the check and is given back on the normal path
    // and on an exception.
    if (account)
        account->Retain();
    bool allowed = false;
    try {
        allowed = IsStatusErlaubtFuerEintrag(account, kind, channel, orderType);
    } catch (...) {
        if (account)
            ReleaseEntity(account);
        throw;
    }
    if (account)
        ReleaseEntity(account);
    return allowed;
}

bool TKontoeintrag::IsStatusErlaubtFuerEintrag(TEigenkonto* account, int16_t kind, int16_t channel,
                                               int16_t orderType) {
    return IsStatusErlaubt(IsKontobuchEintrag(), account, kind, channel, orderType);
}

// Checks do not stop at the first error, so the user gets all findings in one pass. An error goes
// through EintragFehler, which is handed ok; a plain EintragWarnung leaves ok alone, so an order
// with warnings may still go.
bool TKontoeintrag::PruefeAuftrag(mm::Handle& messages, DMYLong date) {
    KontoeintragPruefKernel& kernel = GetKontoeintragPruefKernel();
    const bool online = kernel.IsOnlineBankingVerfuegbar();
    bool ok = false;
    TEigenkonto* account = nullptr;

    // A balance request has no payee or amount to test, so it needs only an unlocked entry, a
    // suitable state and, for state 4, an account whose access runs through the kernel.
    if (fEintragsart == kArtSaldo) {
        if (fStatus == 2 || fStatus == 1 || fGesperrt || IsKontobuchEintrag())
            return FremdPruefungOhneFreigabe(this, messages, date);
        ok = true;
        account = GetEigenkonto();
        if (account && fStatus == 4 && account->fZugangsart != kKernelZugangsart) {
            EintragWarnungMit(messages, 38, account->GetBezeichnung());
            ok = false;
        }
        if (!online && fStatus == 4)
            EintragFehler(messages, ok, 39);
        // The call stands first because && would skip it once ok is false, and its messages would
        // be lost.
        return PruefeAuslandsAuftrag(messages, date) && ok;
    }

    if (fGesperrt || IsKontobuchEintrag())
        return FremdPruefungOhneFreigabe(this, messages, date);
    account = GetEigenkonto();
    // State 1 asks little: an amount to pay of zero passes here, while states 2 to 4 demand more
    // than zero.
    if (fStatus == 1) {
        ok = GetZahlbetrag(fWaehrung, date) >= 0;
        if (!ok)
            EintragWarnung(messages, 18);
        if (fAnzahlAusfuehrungen <= 0)
            EintragFehler(messages, ok, 20);
    } else if (fStatus >= 2 && fStatus <= 4) {
        ok = true;
        // Own account missing.
        bool eigenkontoFehlt = false;
        // States 3 and 4 need an own account entity; state 2 gets by with the stored texts. In
        // format 1 the number needs a digit other than zero, in the other formats it only has to
        // be there.
        if ((fStatus == 3 || fStatus == 4) && !account)
            eigenkontoFehlt = true;
        else if (fEigenFormat == 1)
            eigenkontoFehlt = !HatZifferNichtNull(GetEigenKontonummer(1000));
        else
            eigenkontoFehlt = GetEigenKontonummer(2000).empty();
        // GetEigenkontoNummer is a different reader from GetEigenKontonummer used above, and both
        // must yield a usable number.
        if (!eigenkontoFehlt)
            eigenkontoFehlt = !HatZifferNichtNull(GetEigenkontoNummer(1000));
        // Own bank missing.
        bool eigeneBankFehlt = fEigenFormat == 1 && !GibtEs(GetEigeneBank());
        // Applies in every format: an account without a bank code counts as having no bank.
        if (!eigeneBankFehlt && account)
            eigeneBankFehlt = account->GetBLZ() == 0;
        if (!IsAuftrag())
            EintragFehler(messages, ok, 19);
        const bool eigenerNameLeer = IsNurLeerzeichen(GetEigenkontoName());
        bool gleichesKonto = false;
        bool fremdKontoNull = false;
        bool fremdeBankFehlt = false;
        switch (fFremdFormat) {
        case 1: {
            const std::string konto = GetFremdKontonummer(1000);
            fremdKontoNull = !HatZifferNichtNull(konto);
            // National numbers repeat across banks, so the bank codes must match as well.
            gleichesKonto = konto == GetEigenKontonummer(1000) && GetEigenBLZNummer() == GetFremdBLZNummer();
            // More than ten characters are accepted only for order types 9 and 10.
            if (konto.size() > 10 && fAuftragsart != 9 && fAuftragsart != 10)
                EintragFehler(messages, ok, 60);
            fremdeBankFehlt = !GibtEs(GetFremdeBank());
            break;
        }
        case 2: {
            const std::string iban = GetFremdKontonummer(2000);
            gleichesKonto = iban == GetEigenKontonummer(2000);
            fremdKontoNull = GetFremdKontonummer(2).empty();
            // A missing BIC is excused only when an account number is present and the BIC is
            // optional for this IBAN. Without an account number it is reported as missing in any
            // case.
            fremdeBankFehlt = GetFremdBankcode(2).empty() &&
                              !(!fremdKontoNull && IsBICOptional(fEintragsart, fAuftragsart, iban));
            break;
        }
        // The payee's bank and account are left to PruefeAuslandsAuftrag for this format.
        case 3:
            gleichesKonto = GetFremdKontonummer(2000) == GetEigenKontonummer(2000);
            break;
        default:
            break;
        }
        const bool fremderNameLeer = IsNurLeerzeichen(GetFremdkontoName());
        bool limitUeberschritten = false;
        // Each channel has its own ceiling on the account, and passing it only warns. The binding
        // limit is tested near the end by IsBetragImLimit.
        if (account && fStatus == 3)
            limitUeberschritten = GetZahlbetrag(fWaehrung, date) > account->GetHoechstbetragIn(fWaehrung);
        else if (account && fStatus == 4)
            limitUeberschritten = GetZahlbetrag(fWaehrung, date) > account->GetZugangHoechstbetragIn(fWaehrung);

        if (OhneRandLeerzeichen(GetVerwendungszweck(1)).empty())
            EintragWarnung(messages, 56);
        if (fAnzahlAusfuehrungen <= 0)
            EintragFehler(messages, ok, 20);
        // The checks read the stored fields, so an entry still open in an edit window is held
        // back.
        if (HasEditView())
            EintragFehler(messages, ok, 15);
        if (!IsStatusErlaubtMitEigenkonto(fEintragsart, fStatus, fAuftragsart))
            EintragFehler(messages, ok, 13);
        if (limitUeberschritten)
            EintragWarnung(messages, 14);
        if (eigeneBankFehlt)
            EintragFehler(messages, ok, 3);
        if (eigenkontoFehlt)
            EintragFehler(messages, ok, 5);
        if (fremdeBankFehlt)
            EintragFehler(messages, ok, 4);
        if (fremdKontoNull)
            EintragFehler(messages, ok, 6);
        if (GetZahlbetrag(fWaehrung, date) <= 0)
            EintragFehler(messages, ok, 11);
        if (eigenerNameLeer)
            EintragFehler(messages, ok, 9);
        if (fremderNameLeer)
            EintragFehler(messages, ok, 10);
        // Two empty numbers would compare as equal, so the warning needs bank and account present
        // on both sides.
        if (gleichesKonto && !fremdeBankFehlt && !eigeneBankFehlt && !fremdKontoNull && !eigenkontoFehlt)
            EintragWarnung(messages, 12);
    } else {
        // Any other state is refused, yet the common checks below still add their messages.
        ok = false;
    }

    // What every order of these channels goes through.
    if (account) {
        // A currency the account does not take is an error only if the suggested alternative fails
        // as well. Otherwise the warning quotes the amount to pay in that alternative.
        if (!account->IsWaehrungErlaubt(fWaehrung, fEintragsart, fStatus, fAuftragsart)) {
            const WaehrungCode alternative =
                account->GetErlaubteWaehrung(fWaehrung, fEintragsart, fStatus, fAuftragsart);
            if (!account->IsWaehrungErlaubt(alternative, fEintragsart, fStatus, fAuftragsart))
                EintragFehler(messages, ok, 44);
            else
                EintragWarnungMit(messages, 34, {},
                                  CentsToWaehrungBetragStr(alternative, GetZahlbetrag(alternative, date)));
        }
        int32_t earliest = 0;
        int32_t latest = 0;
        account->GetVorlaufzeiten(fEintragsart, fStatus, fAuftragsart, fSequenzTyp, earliest, latest);
        const int32_t days = TageZwischenFuerArt(fEintragsart, GetDatumNachAuftragsart(), Today());
        // The bounds themselves pass: with 2 and 14, one day gives message 46, fifteen days give
        // 47, and anything from 2 to 14 is quiet.
        if (days < earliest)
            EintragWarnung(messages, 46);
        else if (days > latest)
            EintragWarnung(messages, 47);
        if (fStatus == 4) {
            if (account->fZugangsart != kKernelZugangsart) {
                EintragWarnungMit(messages, 38, account->GetBezeichnung());
                ok = false;
            } else {
                const EintragBankZugang bank{account->GetHBCIVersion(), account->GetLaenderkennzeichen(),
                                             account->GetBLZText()};
                const std::string segment = kernel.GetGeschaeftsvorfallSegment(fStatus, fEintragsart, fAuftragsart);
                int16_t lines = 0;
                int16_t width = 0;
                std::string keys;
                // Only a result of 0 supplies parameters to compare with; on any other result the
                // text key and purpose code go unchecked.
                if (kernel.GetUeberweisungsParameter(bank, segment, lines, width, keys) == 0) {
                    if (fEintragsart == kArtUeberweisung || fEintragsart == kArtLastschrift) {
                        // The keys are two digits each: a match must start
                        // at the first digit of one.
                        const std::string key = GetTextschluessel();
                        bool found = false;
                        // With the keys "0515" the key "05" matches at 0 and "15" at 2, while "51"
                        // straddles two keys and is never compared.
                        for (size_t at = 0; !key.empty() && at + key.size() <= keys.size(); at += 2)
                            found = found || keys.compare(at, key.size(), key) == 0;
                        // An empty key list means there is nothing to compare with and gives no
                        // warning. An empty key against a filled list does warn.
                        if (!keys.empty() && !found)
                            EintragWarnung(messages, 40);
                    } else if (fEintragsart == kArtSepaUeberweisung || fEintragsart == kArtSepaLastschrift) {
                        if (!kernel.IsSepaPurposeCodeErlaubt(bank, segment, GetPurposeCode()))
                            EintragWarnung(messages, 40);
                    }
                }
            }
        }
    }
    std::string zweckMeldung;
    if (!CheckVerwendungszweckZeile(zweckMeldung))
        AppendStringToHandle(messages, zweckMeldung, true, false);
    const bool termin = IsTerminAuftragsart(fAuftragsart);
    // A later date makes sense only for scheduled and standing orders, so on any other order it
    // draws a warning.
    if (!termin && !IsDauerAuftragsart(fAuftragsart) && GetDatumNachAuftragsart() > Today())
        EintragWarnung(messages, 88);
    if (termin && !IsBankArbeitstag(GetDatumNachAuftragsart()))
        EintragWarnung(messages, 49);
    if (!online && fStatus == 4)
        EintragFehler(messages, ok, 39);
    if (IsBetragDMEURAbweichend())
        EintragFehler(messages, ok, 35);
    // Tests the full amount from GetBetrag, before any discount, unlike the ceilings above.
    // Without an account the general maximum applies.
    if (!IsBetragImLimit(account, fWaehrung, GetBetrag(fWaehrung), fEintragsart, fStatus, fAuftragsart))
        EintragFehler(messages, ok, 37);
    return PruefeAuslandsAuftrag(messages, date) && ok;
}

// Only the SEPA direct debit branch can turn the answer to false; the transfer branches just warn.
bool TKontoeintrag::PruefeAuslandsAuftrag(mm::Handle& messages, DMYLong date) {
    (void)date;
    bool ok = true;
    const bool eigenerOrtOderNameLeer = GetAuslandEigenOrt().empty() || GetEigenkontoName().empty();
    switch (fEintragsart) {
    case kArtSepaUeberweisung:
        if ((fAuftragsart == 30 || IsSepaUeberweisungEintrag()) && GetEigenKontonummer(2000).empty())
            EintragWarnung(messages, 71);
        if ((fAuftragsart == 32 || fAuftragsart == 33) && eigenerOrtOderNameLeer)
            EintragWarnung(messages, 72);
        break;
    case kArtAuslandUeberweisung: {
        if (eigenerOrtOderNameLeer)
            EintragWarnung(messages, 72);
        if (GetFremdLand().empty() || GetFremdOrt().empty() || GetFremdkontoName().empty())
            EintragWarnung(messages, 73);
        // State and company number are asked for only when the entry has no reporting records.
        if (HatKeineMeldesaetze()) {
            if (GetAuslandBundesland() == 0)
                EintragWarnung(messages, 74);
            if (GetAuslandFirmennummer() == 0)
                EintragWarnung(messages, 81);
        }
        if (GetAuslandKontoWaehrung() == 0)
            EintragWarnung(messages, 75);
        // The three charge details belong together: none or all three are fine, one or two draw
        // the warning.
        const int given = (GetAuslandEntgeltBankID() != 0) + !GetAuslandEntgeltKonto().empty() +
                          (GetAuslandEntgeltWaehrung() != 0);
        if (given == 1 || given == 2)
            EintragWarnung(messages, 76);
        const int32_t paymentKind = GetAuslandZahlungsart();
        // These payment kinds go without a payee's bank, so bank details or an account number draw
        // a warning here, while for the other kinds their absence does.
        const bool ohneBank = (paymentKind >= 20 && paymentKind <= 23) || (paymentKind >= 30 && paymentKind <= 33);
        const std::string bic = GetFremdBankcode(3);
        if (ohneBank) {
            if (!bic.empty() || !GetAuslandBankLand().empty() || !GetAuslandBankName().empty() ||
                !GetAuslandBankZusatz().empty() || !GetAuslandBankStrasse().empty() ||
                !GetAuslandBankOrt().empty())
                EintragWarnung(messages, 77);
            if (!GetFremdKontonummer(0).empty())
                EintragWarnung(messages, 78);
        } else {
            // A BIC suffices alone; without one, country, name and city of the bank are all
            // needed.
            if (bic.empty() &&
                (GetAuslandBankLand().empty() || GetAuslandBankName().empty() || GetAuslandBankOrt().empty()))
                EintragWarnung(messages, 79);
            if (GetFremdKontonummer(0).empty())
                EintragWarnung(messages, 6);
            if (!GetAuslandOrdervermerk(1).empty() || !GetAuslandOrdervermerk(2).empty())
                EintragWarnung(messages, 80);
        }
        break;
    }
    case kArtSepaLastschrift: {
        if (GetEigenKontonummer(2000).empty())
            EintragFehler(messages, ok, 71);
        if (GetMandatsreferenz().empty())
            EintragFehler(messages, ok, 85);
        const DMYLong mandateDate = GetMandatsdatum();
        // A mandate without a date stops the order, one dated in the future only warns.
        if (mandateDate == 0)
            EintragFehler(messages, ok, 86);
        else if (mandateDate > Today())
            EintragWarnung(messages, 99);
        if (!IsMandatGueltigAm())
            EintragWarnung(messages, 97);
        if (IsMandatGeaendert(false))
            EintragWarnung(messages, 98);
        MeldeSepaAdresse(messages, GetFremdBankcode(2), GetFremdKontonummer(2000), GetFremdAdresse());
        if (TEigenkonto* account = GetEigenkonto()) {
            const std::string own = account->GetGlaeubigerID();
            // The account must have a creditor ID. If the entry already carries one from an
            // earlier execution, a difference from the account's present ID is pointed out.
            if (own.empty())
                EintragFehler(messages, ok, 87);
            else if (!fGlaeubigerID.empty() && fGlaeubigerID != own)
                EintragWarnung(messages, 100);
        }
        // Sequence types run from 1 to 4, so the 0 that HebeKontobuchEintragAuf sets on other
        // kinds would fail here.
        if (fSequenzTyp < 1 || fSequenzTyp > 4)
            EintragFehler(messages, ok, 102);
        break;
    }
    default:
        break;
    }
    return ok;
}
