// The validation of an entry before it is stored, imported or sent: what is
// missing is completed, contradictory codes are put right and the entry's
// own data are checked by kind. The completions stay in the entry whatever
// the result.
#include <cmath>
#include <string>

#include "UBank.h"
#include "UBankHolidays.h"
#include "UBankleitzahl.h"
#include "UDatabaseApplication.h"
#include "UEigenkonto.h"
#include "UFremdkonto.h"
#include "UKontoeintrag.h"
#include "UKontoeintragArten.h"
#include "UKontoeintragMeldungen.h"
#include "UKontoeintragPruefKernel.h"
#include "UKontoeintragServices.h"
#include "UKontoeintragSpeicher.h"
#include "UZentavoDialogItems.h"
#include "UKontonummer.h"
#include "UNorvakBinding.h"
#include "UTurnus.h"
#include "UWaehrung.h"

namespace {

// Groups for messages outside the default one. A number counts within its group: message 1 is
// raised from kIBANMeldungen after a bank-code conversion and from the default group for an own
// bank code that cannot be parsed.
constexpr int16_t kKontoMeldungen = 2451;
constexpr int16_t kIBANMeldungen = 2320;

// Returns the amount unchanged when both currencies are the same or no currency table is loaded.
// In the second case DM and euro values are compared and copied one to one, so callers need no
// null check of their own.
double ValidierungKonvertiert(WaehrungCode from, WaehrungCode to, double cents) {
    if (from == to || !gWaehrungKartei)
        return cents;
    return gWaehrungKartei->ConvertByCode(from, to, true, cents);
}

// The DM value converted to euro lies more than a cent from the euro value.
bool DMEURWeichtAb(double dm, double eur) {
    // The comparison is strict, which leaves room for one cent of rounding. At 1.95583 DM to the
    // euro, 195583 in DM cents gives 100000: a euro value of 100001 still agrees, 100002 deviates.
    return std::fabs(ValidierungKonvertiert(kWaehrungDEM, kWaehrungEUR, dm) - eur) > 1;
}

std::string Gekappt(std::string_view text, size_t length) { return std::string(text.substr(0, length)); }

// Only the space character is dropped; tabs and other separators stay. It serves to compare and
// measure codes that may be written in groups.
std::string OhneBlanksImText(std::string_view text) {
    std::string result;
    for (char c : text)
        if (c != ' ')
            result += c;
    return result;
}

// The day of a packed date (0 for none).
int16_t TagVon(DMYLong date) { return static_cast<int16_t>(date & 0xFF); }

// The order types that may carry fTerminSammelKennung; entries and kind 16 lose the flag for other
// types.
bool IstTerminSammelArt(int16_t orderType) {
    return orderType == 5 || orderType == 39 || orderType == 41 || orderType == 43;
}

// National texts turned into BIC and IBAN; result 0 or 1 (made by a rule
// of the bank) replaces them.
int32_t WandleInIBAN(std::string& bank, std::string& account) {
    std::string iban;
    std::string bic;
    // The bank text goes in without blanks and the account number in the 1002 form. Results other
    // than 0 and 1 leave both arguments as they were, so the caller must look at the returned
    // result to know whether it now holds BIC and IBAN.
    const int32_t result = CreateIBAN(OhneBlanksImText(bank), ConvertKontonummer(account, 1, 1002), iban, bic);
    if (result == 0 || result == 1) {
        bank = Gekappt(bic, kBankcodeLength);
        account = Gekappt(iban, kKontonummerLength);
    }
    return result;
}

// A German IBAN split into bank code and account number; false leaves the
// texts.
bool TeileDeutscheIBAN(std::string& bank, std::string& account) {
    std::string number;
    std::string code;
    // Only the account text is read; the bank text is purely output here and is overwritten on
    // success.
    if (!SplitGermanIBAN(account, 1, number, code))
        return false;
    bank = Gekappt(code, kBankcodeLength);
    account = Gekappt(number, kKontonummerLength);
    return true;
}

} // namespace

bool TKontoeintrag::IsBetragDMEURAbweichend() { return DMEURWeichtAb(fBetragDM, fBetragEUR); }
bool TKontoeintrag::IsSaldoDMEURAbweichend() { return DMEURWeichtAb(fSaldoDM, fSaldoEUR); }

// Runs the full check of the other party's bank details into a throwaway message list and reports
// only the verdict. It is not a pure query: texts, format and bank number of the entry may be
// completed or replaced on the way. Warnings do not make the result false, since EintragWarnung is
// not given ok.
bool TKontoeintrag::IsFremdBankverbindungGueltig() {
    mm::Handle messages = nullptr;
    bool ok = true;
    try {
        ValidateFremdBankverbindung(messages, ok);
    } catch (...) {
        // The message handle belongs to this method, so it is disposed on the failing path as well
        // as on the normal one.
        mm::DisposeHandle(messages);
        throw;
    }
    mm::DisposeHandle(messages);
    return ok;
}

// Turns the general codes 42 to 44 into codes that name the day of the month, taken from the
// execution date or else the booking date. The results lie outside 42 to 44, so a second call
// changes nothing. It has to run before TurnusPasst, which calculates with the resolved code.
void TKontoeintrag::ResolveMonatstagTurnus() {
    if (fTurnusCode < 42 || fTurnusCode > 44)
        return;
    if (fAusfuehrungsdatum == 0)
        fAusfuehrungsdatum = fBuchungsdatum;
    const int16_t day = TagVon(fAusfuehrungsdatum);
    // Per code: the last-day code, the base of the day codes, the code for
    // no day.
    static constexpr int16_t kCodes[3][3] = {{90, 99, 100}, {91, 130, 131}, {92, 161, 162}};
    // Code 42 on the 15th becomes 99 + 15 = 114, code 43 on the 30th becomes 130 + 30 = 160, and
    // code 44 on the 31st becomes 92. A date without a day gets the same code as the first of the
    // month, for instance 100 = 99 + 1 for code 42.
    const auto& codes = kCodes[fTurnusCode - 42];
    if (day == 31)
        fTurnusCode = codes[0];
    else if (day >= 1 && day <= 30)
        fTurnusCode = static_cast<int16_t>(codes[1] + day);
    else
        fTurnusCode = codes[2];
}

// The running application knows who is logged in; a test installs its own answer.
bool KontoeintragPruefKernel::IsBenutzerAdministrator() { return CurrentDatabaseUserIsAdministrator(); }

// Completes the general fields first and then hands over to the rules of the entry's kind. The
// order matters: the kind rules derive other dates from fBuchungsdatum and pick amounts by
// fWaehrung, so both must be filled before the switch.
void TKontoeintrag::Validate(mm::Handle& messages, bool& ok) {
    TOwningEverIdentEntity::Validate(messages, ok);
    ok = true;
    const int32_t user = CurrentDatabaseUserID();
    // For a logged-in user who is not an administrator, both user stamps end up as that user: set
    // ones are replaced here, empty ones are filled below. An administrator keeps the stamps
    // already present, and without a login (user 0) nothing is replaced.
    if (user != 0 && !GetKontoeintragPruefKernel().IsBenutzerAdministrator()) {
        if (fAngelegtVon != 0)
            fAngelegtVon = user;
        if (fGeaendertVon != 0)
            fGeaendertVon = user;
    }
    const DMYLong today = Today();
    if (fErfassungsdatum == 0)
        fErfassungsdatum = today;
    if (fAngelegtVon == 0)
        fAngelegtVon = user;
    if (fAenderungsdatum == 0)
        fAenderungsdatum = today;
    if (fGeaendertVon == 0)
        fGeaendertVon = user;
    if (fBuchungsdatum == 0)
        fBuchungsdatum = today;
    if (fWaehrung == 0) {
        fWaehrung = kWaehrungDEM;
        EintragWarnung(messages, 43);
    }
    // A failure is recorded but does not stop the run, so the user gets the messages of the kind
    // rules in the same pass.
    if (!CompleteImportBetraege())
        EintragFehler(messages, ok, 48);
    // The four special kinds are chosen before fIstVorlage is looked at, because their rules clear
    // that flag anyway. Other kinds are checked as a template or as an ordinary entry.
    switch (fEintragsart) {
    case kArtSammelauftrag:
        ValidateKind16(messages, ok);
        break;
    case kArtSammler:
        ValidateKind17(messages, ok);
        break;
    case kArtSaldo:
        ValidateKind20(messages, ok);
        break;
    case kArtKontoauszug:
        ValidateKind22(messages, ok);
        break;
    default:
        if (fIstVorlage)
            ValidateVorlage(messages, ok);
        else
            ValidateEintrag(messages, ok);
        break;
    }
}

// Forces the entry into the shape of a single executed booking: booking, value and booked date
// become the same day, today if none was given. Only after that are the two bank details checked,
// since those checks behave differently for account-book entries.
void TKontoeintrag::ValidateKind17(mm::Handle& messages, bool& ok) {
    fStatus = 1;
    fAuftragsart = 0;
    if (fGebuchtDatum == 0)
        fGebuchtDatum = Today();
    fBuchungsdatum = fGebuchtDatum;
    fValutaDatum = fGebuchtDatum;
    if (fKontobuchDatum == 0)
        fKontobuchDatum = fBuchungsdatum;
    SetTypeCode(kKontobuchEintragType);
    fWiederholung = false;
    fAnzahlAusfuehrungen = 1;
    fIstVorlage = false;
    fTerminSammelKennung = false;
    ValidateEigenBankverbindung(messages, ok);
    ValidateFremdBankverbindung(messages, ok);
}

void TKontoeintrag::ValidateKind16(mm::Handle& messages, bool& ok) {
    if (!IstTerminSammelArt(fAuftragsart))
        fTerminSammelKennung = false;
    if (!IsKontobuchEintrag())
        fKontobuchDatum = fBuchungsdatum;
    SetTypeCode(kKontobuchEintragType);
    fWiederholung = false;
    fAnzahlAusfuehrungen = 1;
    fIstVorlage = false;
    // Booked date and value date must be both set or both empty; one alone is error 21.
    if ((fGebuchtDatum == 0) != (fValutaDatum == 0))
        EintragFehler(messages, ok, 21);
    if (fKontobuchDatum == 0 && IsGebucht())
        fKontobuchDatum = fGebuchtDatum;
    ValidateEigenBankverbindung(messages, ok);
    ValidateFremdBankverbindung(messages, ok);
    // The execution date is filled first because the last execution is copied from it. With a
    // single execution, as set above, first and last are the same day: a booking date of 3 May
    // with both fields empty gives 3 May for both.
    if (fAusfuehrungsdatum == 0)
        fAusfuehrungsdatum = fBuchungsdatum;
    if (fLetzteAusfuehrung == 0)
        fLetzteAusfuehrung = fAusfuehrungsdatum;
}

namespace {

// Shared rules of kinds 20 and 22. With statement set (kind 22), status and order type are forced
// and the two balances are brought into line; otherwise a status already present is kept and the
// balances are not touched.
void ValidateSaldoArt(TKontoeintrag& entry, mm::Handle& messages, bool& ok, bool statement) {
    if (statement) {
        entry.fStatus = 1;
        entry.fAuftragsart = 0;
    } else if (entry.fStatus == 0) {
        entry.fStatus = 1;
    }
    entry.fTerminSammelKennung = false;
    if (!entry.IsKontobuchEintrag())
        entry.fKontobuchDatum = entry.fGebuchtDatum;
    // The balance in the entry's own currency leads and the other one is recalculated. Every
    // currency other than DM counts as euro here. Differences within the one-cent tolerance are
    // left alone.
    if (statement && entry.IsSaldoDMEURAbweichend()) {
        if (entry.fWaehrung == kWaehrungDEM)
            entry.fSaldoEUR = ValidierungKonvertiert(kWaehrungDEM, kWaehrungEUR, entry.fSaldoDM);
        else
            entry.fSaldoDM = ValidierungKonvertiert(kWaehrungEUR, kWaehrungDEM, entry.fSaldoEUR);
    }
    entry.SetTypeCode(kKontobuchEintragType);
    entry.fIstVorlage = false;
    entry.fWiederholung = false;
    entry.fAnzahlAusfuehrungen = 1;
    // A balance is meaningless without its day, so the booked date is required and sets the value
    // and booking dates too. Without it error 22 is raised and those two dates keep their values.
    if (entry.fGebuchtDatum != 0) {
        entry.fValutaDatum = entry.fGebuchtDatum;
        entry.fBuchungsdatum = entry.fGebuchtDatum;
    } else {
        EintragFehler(messages, ok, 22);
    }
    entry.ValidateEigenBankverbindung(messages, ok);
    entry.ValidateFremdBankverbindung(messages, ok);
}

} // namespace

void TKontoeintrag::ValidateKind22(mm::Handle& messages, bool& ok) { ValidateSaldoArt(*this, messages, ok, true); }
void TKontoeintrag::ValidateKind20(mm::Handle& messages, bool& ok) { ValidateSaldoArt(*this, messages, ok, false); }

namespace {

// The order-type rules by kind and by channel; kinds 6 to 8 drop a
// scheduled order type only outside templates.
void KorrigiereAuftragsart(TKontoeintrag& e, bool template_) {
    // Kind and channel are copies, but type is a reference, so each assignment below changes the
    // entry at once.
    const int16_t kind = e.fEintragsart;
    const int16_t channel = e.fStatus;
    int16_t& type = e.fAuftragsart;
    if ((kind == kArtScheckAus || kind == kArtScheckEin) && type == 1)
        type = 0;
    else if (!template_ && kind >= kArtUmsatz && kind <= kArtBelastung && IsTerminAuftragsart(type))
        type = 0;
    else if (kind == kArtSepaUeberweisung && type == 0 && (channel == 4 || channel == 1))
        type = 34;
    else if (kind == kArtSepaUeberweisung && type == 0 && channel == 2)
        type = 35;
    else if (kind == kArtAuslandUeberweisung && channel == 4 && (type == 0 || type == 33))
        type = 3;
    else if (kind == kArtSepaLastschrift && type == 0 && (channel == 4 || channel == 2))
        type = 39;
    // This second step sees the result of the chain above. A SEPA transfer with type 0 becomes 34
    // on channel 4 and is left alone here, while on channel 3 it matches no rule above and becomes
    // 1. A turnover entry on channel 4 whose scheduled type was just dropped to 0 also ends as 1.
    if (type == 0 && (channel == 3 || channel == 4))
        type = 1;
    else if (type == 3 && channel == 2)
        type = 0;
}

// With an absolute discount the amount not in the entry's currency follows
// the other; without one the second balance is the first.
void ErgaenzeZweitbetrag(TKontoeintrag& e) {
    // An absolute discount is a sum of money and so needs a value in both currencies: for a DM
    // entry with 195583 in fSaldoDM and 0 in fSaldoEUR, the latter becomes 100000 when the
    // currency table is loaded. Otherwise the figure is not a sum to convert and is simply copied.
    if (e.fSkontoAbsolut) {
        if (e.IsSaldoDMEURAbweichend()) {
            if (e.fWaehrung == kWaehrungDEM)
                e.fSaldoEUR = ValidierungKonvertiert(kWaehrungDEM, kWaehrungEUR, e.fSaldoDM);
            else
                e.fSaldoDM = ValidierungKonvertiert(kWaehrungEUR, kWaehrungDEM, e.fSaldoEUR);
        }
    } else {
        e.fSaldoEUR = e.fSaldoDM;
    }
}

// One period back and forward again must give the schedule date.
bool TurnusPasst(TKontoeintrag& e) {
    // A date that the turnus cannot itself produce does not come back from the round trip. The
    // callers weigh the result differently: a template gets a warning, an entry an error, both
    // with number 45.
    const DMYLong date = e.GetDatumNachAuftragsart();
    DMYLong back = date;
    AddTurnusToDate(-1, e.fTurnusCode, back, date);
    DMYLong forward = back;
    AddTurnusToDate(1, e.fTurnusCode, forward, back);
    return forward == date;
}

// The rules of scheduled and standing order types, shared by entries and
// templates (which get no message 51).
void PruefeTerminUndDauer(TKontoeintrag& e, mm::Handle& messages, bool& ok, bool template_) {
    // At most one of three paths runs for these types: booked, scheduled or standing. Unbooked
    // orders marked fVonBank skip the required-field checks, and the early return keeps the
    // completion for ordinary types at the end from filling dates that are demanded here.
    const bool termin = IsTerminAuftragsart(e.fAuftragsart);
    const bool dauer = IsDauerAuftragsart(e.fAuftragsart);
    if (termin || dauer) {
        if (e.IsGebucht()) {
            // A booked order was executed: it becomes its single order.
            EintragWarnung(messages, 13);
            e.fAuftragsart = termin ? TerminAuftragsartToBase(e.fAuftragsart) : DauerAuftragsartToBase(e.fAuftragsart);
            // A repeating order cannot be reduced to one execution. It fails through ok alone; the
            // only message from this branch is warning 13 above.
            if (e.fWiederholung) {
                ok = false;
            } else {
                if (e.fAusfuehrungsdatum == 0)
                    e.fAusfuehrungsdatum = e.fBuchungsdatum;
                if (e.fLetzteAusfuehrung == 0)
                    e.BerechneLetzteAusfuehrung();
            }
        } else if (termin) {
            if (!template_ && !e.fVonBank && e.fAusfuehrungsdatum == 0)
                EintragFehler(messages, ok, 51);
        } else if (!e.fVonBank) {
            // A standing order must repeat. An account-book entry is let off this rule, a template
            // is not.
            if (!e.fWiederholung && (template_ || !e.IsKontobuchEintrag()))
                EintragFehler(messages, ok, 50);
            if (e.fAusfuehrungsdatum == 0)
                EintragFehler(messages, ok, 52);
            // The last execution is always recalculated from the entry's data, and a stored date
            // that differs is error 53. An empty one is just filled. The calculated date stays in
            // the entry even when the error is raised.
            const DMYLong before = e.fLetzteAusfuehrung;
            e.BerechneLetzteAusfuehrung();
            if (before != 0 && before != e.fLetzteAusfuehrung)
                EintragFehler(messages, ok, 53);
        }
        return;
    }
    // A template has no execution of its own to complete.
    if (template_)
        return;
    if (e.fAusfuehrungsdatum == 0)
        e.fAusfuehrungsdatum = e.fBuchungsdatum;
    if (e.fLetzteAusfuehrung == 0)
        e.BerechneLetzteAusfuehrung();
}

void PruefeAnzahlUndDaten(TKontoeintrag& e, mm::Handle& messages, bool& ok) {
    // A single execution is valid with or without repetition, while 12 executions need
    // fWiederholung; 0 or a negative count fails in both cases.
    if (e.fAnzahlAusfuehrungen < 1 || (e.fAnzahlAusfuehrungen > 1 && !e.fWiederholung))
        EintragFehler(messages, ok, 55);
    if ((e.fGebuchtDatum == 0) != (e.fValutaDatum == 0))
        EintragFehler(messages, ok, 21);
}

} // namespace

// Follows the steps of ValidateEintrag where they apply to a pattern for later orders. The
// account-book date is emptied, unsuitable turnus dates only warn, and limits, lead times and
// check digits of accounts are not examined.
void TKontoeintrag::ValidateVorlage(mm::Handle& messages, bool& ok) {
    ResolveMonatstagTurnus();
    KorrigiereAuftragsart(*this, true);
    fTerminSammelKennung = false;
    NormalisierePurposeCode();
    fKontobuchDatum = 0;
    ErgaenzeZweitbetrag(*this);
    // The flag and the type code contradict each other, and the type code wins. The rest of this
    // run still applies the template rules; with the flag cleared, a later Validate treats the
    // object as an ordinary entry.
    if (GetTypeCode() != kVorlageKontoeintragType) {
        EintragWarnung(messages, 17);
        fIstVorlage = false;
    }
    PruefeAnzahlUndDaten(*this, messages, ok);
    ValidateEigenBankverbindung(messages, ok);
    ValidateFremdBankverbindung(messages, ok);
    if (fWiederholung && !TurnusPasst(*this))
        EintragWarnung(messages, 45);
    PruefeTerminUndDauer(*this, messages, ok, true);
    // Kind kArtUmsatz is the one whose amount may be negative without a warning.
    if (fEintragsart != kArtUmsatz && GetBetrag(fWaehrung) < 0)
        EintragWarnung(messages, 18);
    fTAN = -1;
    fTANErweiterung = -1;
    ExtractSepaTags();
}

// Works in three stages: fields are completed and codes corrected, then findings about both
// parties are collected in flags, then messages are written in a fixed order. Collecting first
// lets one finding suppress another, as a zero account number does with the check-digit messages.
void TKontoeintrag::ValidateEintrag(mm::Handle& messages, bool& ok) {
    // The value 2 stands for nothing to report: below, only 0 leads to warning 8 and only 1 to
    // warning 105. It remains when no account check is made.
    int32_t checkResult = 2;
    ResolveMonatstagTurnus();
    if (fStatus == 0)
        fStatus = 1;
    KorrigiereAuftragsart(*this, false);
    if (!IstTerminSammelArt(fAuftragsart))
        fTerminSammelKennung = false;
    NormalisierePurposeCode();
    if (!IsAuftrag() && !IsKontobuchEintrag())
        fKontobuchDatum = fBuchungsdatum;
    if (fKontobuchDatum == 0 && IsGebucht())
        fKontobuchDatum = fGebuchtDatum;
    ErgaenzeZweitbetrag(*this);
    SetTypeCode(IsKontobuchEintrag() ? kKontobuchEintragType : kKontoeintragType);
    PruefeAnzahlUndDaten(*this, messages, ok);
    // Must come before the own account is used below, because it can link an account that was
    // given only by its texts.
    ValidateEigenBankverbindung(messages, ok);
    const bool kontobuch = IsKontobuchEintrag();
    if (!IsGebucht() && !IsStatusErlaubtFuerEintrag(GetEigenkonto(), fEintragsart, fStatus, fAuftragsart))
        EintragWarnung(messages, 13);

    bool eigenkontoFehlt = false;
    bool eigeneBankNichtGefunden = false;
    bool eigenerNameFehlt = false;
    // Findings about the own side matter while the account is unknown or the order is still to be
    // carried out. For a booked entry with a known account they would only be noise.
    const bool eigeneBefunde = fEigenkontoID == 0 || (IsAuftrag() && !kontobuch);
    if (eigeneBefunde) {
        eigenkontoFehlt = fEigenkontoID == 0;
        if (fEigenFormat == 1) {
            // Only the existence of the bank is of interest, so the entity is released at once. A
            // bank number of 0 does not count as not found, since there was nothing to look up.
            TBank* bank = GetEigeneBank();
            if (bank)
                ReleaseEntity(bank);
            else
                eigeneBankNichtGefunden = GetEigenBLZNummer() != 0;
        }
        eigenerNameFehlt = GetEigenkontoName().empty();
    }

    ValidateFremdBankverbindung(messages, ok);
    bool fremdeBankFehlt = false;
    bool fremdeBankNichtGefunden = false;
    bool fremdKontoNull = false;
    bool fremderNameFehlt = false;
    bool gleichesKonto = false;
    if (!kontobuch && fEintragsart != kArtScheckAus) {
        switch (fFremdFormat) {
        case 1: {
            // Three cases are told apart here: a known bank, whose own rule tests the account
            // number; a bank number with no bank behind it; and no bank number at all. Each of
            // them leads to a different warning, or to none.
            const std::string konto = GetFremdKontonummer(1002);
            fremdKontoNull = IsZeroKontonummer(konto);
            if (TBank* bank = GetFremdeBank()) {
                if (!bank->CheckKontonummer(konto))
                    checkResult = 0;
                ReleaseEntity(bank);
            } else if (GetFremdBLZNummer() != 0) {
                fremdeBankNichtGefunden = true;
            } else {
                fremdeBankFehlt = true;
            }
            // Two empty bank codes or two zero account numbers would compare as equal, so both
            // sides must really be filled before this counts as the same account.
            gleichesKonto = !fremdeBankFehlt && !fremdKontoNull && GetEigenBLZNummer() == GetFremdBLZNummer() &&
                            konto == GetEigenKontonummer(1002);
            break;
        }
        case 2: {
            const std::string iban = GetFremdKontonummer(2000);
            fremdKontoNull = iban.empty();
            const std::string bic = GetFremdBankcode(2);
            // For a SEPA transfer or direct debit the BIC may be absent if the IBAN belongs to a
            // country where it is not needed. Without an IBAN the country is unknown, and an empty
            // BIC is reported.
            fremdeBankFehlt = bic.empty() && !(!iban.empty() && IsSepaUeberweisungOrLastschrift(fEintragsart, fAuftragsart) &&
                                               IsBICfreiesIBANLand(iban));
            checkResult = CheckIBAN(iban);
            gleichesKonto = !iban.empty() && iban == GetEigenKontonummer(2000);
            if (!BICPasstZuIBAN(bic, iban))
                EintragWarnung(messages, 16, kKontoMeldungen);
            break;
        }
        case 3: {
            const std::string konto = GetFremdKontonummer(0);
            // Free-format numbers follow no common rule. Only one that has the form of an IBAN can
            // be tested; for others checkResult stays at 2.
            if (IsValidIBANFormat(konto))
                checkResult = CheckIBAN(konto);
            break;
        }
        default:
            break;
        }
        fremderNameFehlt = GetFremdkontoName().empty();
    }

    TEigenkonto* account = GetEigenkonto();
    if (account && !kontobuch && fEintragsart == kArtScheckAus && fSchecknummer == 0) {
        std::string text;
        account->GetNaechsteSchecknummer(true, text);
        double number = 0;
        // The number is taken over only if the account's text is numeric; otherwise the cheque
        // keeps 0.
        if (StrToNumber13Digits(text, number))
            fSchecknummer = number;
    }
    if (account && !kontobuch) {
        const double zahlbetrag = GetZahlbetrag(fWaehrung, fBuchungsdatum);
        // The limit depends on the channel: status 3 uses the account's general maximum, status 4
        // that of the access. An amount equal to the limit passes.
        if ((fStatus == 3 && zahlbetrag > account->GetHoechstbetragIn(fWaehrung)) ||
            (fStatus == 4 && zahlbetrag > account->GetZugangHoechstbetragIn(fWaehrung)))
            EintragWarnung(messages, 14);
        int32_t earliest = 0;
        int32_t latest = 0;
        account->GetVorlaufzeiten(fEintragsart, fStatus, fAuftragsart, fSequenzTyp, earliest, latest);
        // Lead time counts from today when the booking date is already past. Booked on the 10th,
        // today the 14th, due on the 17th: 3 days remain, not 7. For a direct debit, bank holidays
        // in the span are deducted, so with two of them 1 day is left, and an earliest value of 2
        // gives warning 46.
        const DMYLong d = std::max(fBuchungsdatum, Today());
        const DMYLong target = GetDatumNachAuftragsart();
        int32_t days = DaysBetween(d, target);
        if (fEintragsart == kArtSepaLastschrift)
            days -= CountBankHolidays(false, false, d, target);
        if (!fIstVorlage) {
            if (days < earliest)
                EintragWarnung(messages, 46);
            else if (days > latest)
                EintragWarnung(messages, 47);
        }
    }

    if (eigenkontoFehlt)
        EintragWarnung(messages, 5);
    if (eigeneBankNichtGefunden)
        EintragWarnung(messages, 24);
    if (fremdeBankFehlt)
        EintragWarnung(messages, 4);
    if (fremdeBankNichtGefunden)
        EintragWarnung(messages, 25);
    if (fremdKontoNull)
        EintragWarnung(messages, 6);
    if (!kontobuch && GetBetrag(fWaehrung) == 0)
        EintragWarnung(messages, 11);
    if (fEintragsart != kArtUmsatz && GetBetrag(fWaehrung) < 0)
        EintragWarnung(messages, 18);
    if (eigenerNameFehlt)
        EintragWarnung(messages, 9);
    // A zero or empty account number has already brought warning 6; a failed check of the same
    // number would only repeat it.
    if (!fremdKontoNull) {
        if (checkResult == 0)
            EintragWarnung(messages, 8);
        else if (checkResult == 1)
            EintragWarnung(messages, 105);
    }
    if (fremderNameFehlt)
        EintragWarnung(messages, 10);

    if (!kontobuch && fEintragsart == kArtSepaUeberweisung) {
        // The check gets its own flag, which is then combined with ok. In this way a good result
        // here cannot wipe out an error found earlier.
        bool checkOk = true;
        CheckUeberweisungsDaten(account, GetFremdBankcode(2), checkOk, messages, fSepaReferenz, GetFremdkontoName(),
                                fVerwendungszweck, fWaehrung, GetZahlbetrag(fWaehrung, fBuchungsdatum), fAuftragsart,
                                GetFremdKontonummer(2000));
        ok = ok && checkOk;
    } else if (!kontobuch && fEintragsart == kArtSepaLastschrift) {
        bool checkOk = true;
        CheckLastschriftDaten(account, GetFremdBankcode(2), checkOk, messages, fWiederholung, GetFremdAdresse(),
                              fGlaeubigerID, GetSequenzTyp(), GetMandatsdatum(), GetMandatsreferenz(), fSepaReferenz,
                              fVerwendungszweck, fWaehrung, GetZahlbetrag(fWaehrung, fBuchungsdatum), fAuftragsart,
                              GetFremdKontonummer(2000));
        // Doubts about the mandate are warnings only and leave the verdict as it is.
        if (!IsMandatGueltigAm())
            EintragWarnung(messages, 97);
        if (!fIstVorlage && IsMandatGeaendert(false))
            EintragWarnung(messages, 98);
        ok = ok && checkOk;
    }

    if (!kontobuch) {
        std::string zweck;
        // The text to report comes back in zweck and is appended directly instead of by message
        // number. It does not affect ok.
        if (!CheckVerwendungszweckZeile(zweck))
            AppendStringToHandle(messages, zweck, true, false);
        if (fEintragsart == kArtUeberweisung &&
            !IsStrukturierteReferenzGueltig(static_cast<int16_t>(fPurposeCode), fVerwendungszweck))
            EintragWarnung(messages, 36);
        // Only text that has the form of an RF reference but fails the full check is reported;
        // ordinary remittance text passes without a message.
        if (IsSepaUeberweisungOrLastschriftEintrag() && IsRFReferenzSyntax(fVerwendungszweck) &&
            !IsRFReferenz(fVerwendungszweck))
            EintragWarnung(messages, 95);
    }
    if (eigeneBefunde && gleichesKonto)
        EintragWarnung(messages, 12);

    if (fWiederholung && !TurnusPasst(*this))
        EintragFehler(messages, ok, 45);
    // Runs after the transfer and debit checks, because for a booked order it replaces the
    // scheduled or standing type by its base type, and those checks are given the type as it
    // stood.
    PruefeTerminUndDauer(*this, messages, ok, false);
    if (!kontobuch && IsBetragDMEURAbweichend())
        EintragFehler(messages, ok, 35);
    // An order still open loses any TAN stored with it, whereas an account-book entry keeps it and
    // has the SEPA tags taken from its text.
    if (!kontobuch) {
        fTAN = -1;
        fTANErweiterung = -1;
    } else {
        ExtractSepaTags();
    }
}

// Brings the texts of the other party into line with the linked account, or converts typed texts
// to the wanted format, and only then checks their form. The format is determined anew in between,
// so the checks fit the texts as finally stored. It only ever lowers ok; the caller has to start
// it at true.
void TKontoeintrag::ValidateFremdBankverbindung(mm::Handle& messages, bool& ok) {
    // The texts may change below, so the number derived from them is dropped first. In this method
    // only a bank code that parses sets it again.
    fFremdBLZNummer = -1;
    const bool kontobuch = IsKontobuchEintrag();
    if (fFremdkontoID != 0) {
        if (TKonto* konto = LoadFremdkonto()) {
            try {
                const int16_t format = konto->GetKontoformat();
                const std::string bank = konto->GetBankKennung(format);
                const std::string nummer = konto->GetKontonummer(format);
                // Cut before the comparison below, so that an account name longer than the entry
                // can hold is not taken for a difference merely because of its length.
                const std::string name = Gekappt(konto->GetBezeichnung(), kKontoNameWritten);
                // Texts are taken over silently when all three are empty, or when a booked entry
                // uses the account. In an open entry with texts of its own, each differing field
                // is replaced by the account's value and brings its own warning, 64 to 66.
                if ((NutztFremdkonto() && kontobuch) ||
                    (fFremdBankcode.empty() && fFremdKontonummer.empty() && fFremdkontoName.empty())) {
                    fFremdBankcode = Gekappt(bank, kBankcodeLength);
                    fFremdKontonummer = Gekappt(nummer, kKontonummerLength);
                    fFremdkontoName = name;
                } else if (!kontobuch) {
                    if (fFremdKontonummer != nummer) {
                        SetFremdKontonummer(nummer);
                        EintragWarnung(messages, 64);
                    }
                    // Blanks are ignored, so a bank code written in groups does not count as
                    // changed.
                    if (OhneBlanksImText(fFremdBankcode) != OhneBlanksImText(bank)) {
                        SetFremdBankcode(bank);
                        EintragWarnung(messages, 65);
                    }
                    if (fFremdkontoName != name) {
                        SetFremdkontoName(name);
                        EintragWarnung(messages, 66);
                    }
                    // The cast gives null when the partner account is not a TFremdkonto; mandate
                    // data are then left untouched.
                    auto* fremd = dynamic_cast<TFremdkonto*>(konto);
                    if (fEintragsart == kArtSepaLastschrift && fremd && !fFremdIstEigenkonto) {
                        bool replaced = false;
                        const std::string reference = Gekappt(fremd->GetMandatsID(), kSepaTextLength);
                        // Filling an empty reference or date is no cause for a message. Only
                        // overwriting a different value sets replaced, and a single warning 96
                        // covers both fields.
                        if (fMandatsreferenz.empty()) {
                            fMandatsreferenz = reference;
                        } else if (fMandatsreferenz != reference) {
                            fMandatsreferenz = reference;
                            replaced = true;
                        }
                        if (GetSequenzTyp() == 4 && !fMandatsreferenz.empty())
                            EintragWarnung(messages, 104);
                        const DMYLong date = fremd->GetMandatsDatum();
                        if (fMandatsdatum == 0) {
                            fMandatsdatum = date;
                        } else if (fMandatsdatum != date) {
                            fMandatsdatum = date;
                            replaced = true;
                        }
                        if (replaced)
                            EintragWarnung(messages, 96);
                    }
                }
            } catch (...) {
                // The loaded account is held for the whole block and must be given back on this
                // path too, before the exception travels on.
                ReleaseEntity(konto);
                throw;
            }
            ReleaseEntity(konto);
        }
    } else if (!kontobuch && IsAuftrag() && !fFremdKontonummer.empty()) {
        // Here fFremdFormat still holds the format wanted for the entry, while shown is what the
        // typed texts look like. National texts are turned into BIC and IBAN if those are wanted,
        // and a German IBAN is split if national texts are wanted. IBANs of other countries stay
        // as they are.
        const int16_t shown = GetKontoFormat(fFremdBankcode, fFremdKontonummer);
        if (fFremdFormat == 2 && shown == 1) {
            if (WandleInIBAN(fFremdBankcode, fFremdKontonummer) == 1)
                EintragWarnung(messages, 1, kIBANMeldungen);
        } else if (fFremdFormat == 1 && IBANToLaendercode(fFremdKontonummer) == "DE") {
            TeileDeutscheIBAN(fFremdBankcode, fFremdKontonummer);
        }
    }
    fFremdFormat = GetFormatFuerEintrag(fFremdBankcode, fFremdKontonummer);
    switch (fFremdFormat) {
    case 1: {
        BLZ code = 0;
        if (ParseBLZ(GetFremdBankcode(1), code, true))
            SetFremdBLZNummer(code);
        else
            EintragFehler(messages, ok, 58);
        const std::string konto = GetFremdKontonummer(1);
        if (!konto.empty() && !IsKontonummerChars(konto))
            EintragFehler(messages, ok, 59);
        // German account numbers have at most ten digits. A longer one only warns, so the entry
        // can still be stored.
        if (GetFremdKontonummer(1001).size() > 10)
            EintragWarnung(messages, 60);
        break;
    }
    case 2: {
        const std::string bic = GetFremdBankcode(2);
        if (!bic.empty() && !IsValidBICFormat(bic))
            EintragFehler(messages, ok, 63);
        const std::string iban = GetFremdKontonummer(2);
        if (!iban.empty() && !IsValidIBANFormat(iban))
            EintragFehler(messages, ok, 61);
        break;
    }
    case 3: {
        // 34 characters is the greatest length of an IBAN. Blanks do not count, so grouped
        // notation is accepted.
        if (OhneBlanksImText(GetFremdKontonummer(0)).size() > 34)
            EintragFehler(messages, ok, 62);
        break;
    }
    default:
        break;
    }
}

// With a linked account the texts are brought to the wanted format and checked against that
// account; without one the texts are used to find it. Format and form are checked last, on the
// resulting texts.
void TKontoeintrag::ValidateEigenBankverbindung(mm::Handle& messages, bool& ok) {
    fEigenBLZNummer = -1;
    const bool kontobuch = IsKontobuchEintrag();
    if (TEigenkonto* account = GetEigenkonto()) {
        if (!fEigenBankcode.empty() || !fEigenKontonummer.empty()) {
            const int16_t shown = GetKontoFormat(fEigenBankcode, fEigenKontonummer);
            if (shown != fEigenFormat) {
                // The same account may be written nationally on one side and as an IBAN on the
                // other. Both are therefore compared in the form the texts show: 1002 for national
                // numbers, 2000 otherwise.
                const bool same = OhneBlanksImText(fEigenBankcode) == OhneBlanksImText(account->GetBankKennung(shown)) &&
                                  ConvertKontonummer(fEigenKontonummer, shown, shown == 1 ? 1002 : 2000) ==
                                      account->GetKontonummer(shown == 1 ? 1002 : 2000);
                const auto takeAccount = [&] {
                    fEigenBankcode = Gekappt(account->GetBankKennung(fEigenFormat), kBankcodeLength);
                    fEigenKontonummer = Gekappt(account->GetKontonummer(fEigenFormat), kKontonummerLength);
                };
                // The account's own data are preferred when the texts mean the same account. If
                // they mean another one, they are converted instead, so that the difference
                // survives for the comparison below; the account's data step in only if the
                // conversion fails.
                if (same) {
                    takeAccount();
                } else if (shown == 1) {
                    const int32_t result = WandleInIBAN(fEigenBankcode, fEigenKontonummer);
                    if (result != 0 && result != 1)
                        takeAccount();
                } else if (!TeileDeutscheIBAN(fEigenBankcode, fEigenKontonummer)) {
                    takeAccount();
                }
            }
        }
        if ((NutztEigenkonto() && kontobuch) ||
            (fEigenBankcode.empty() && fEigenKontonummer.empty() && fEigenkontoName.empty())) {
            InitEigenkontoDaten(account);
        } else if (!kontobuch) {
            TEigenkonto* found = FindeEigenkontoNachTexten();
            // The search may return another object for the same account, so the IDs are compared
            // and not just the pointers. This has to happen before found is released.
            const bool other = found && found != account && found->GetID() != account->GetID();
            if (found)
                ReleaseEntity(found);
            if (other)
                EintragFehler(messages, ok, 54);
        }
    } else {
        const int16_t shown = GetKontoFormat(fEigenBankcode, fEigenKontonummer);
        // Texts in neither national nor IBAN form cannot identify an own account and are cleared.
        // Recognised ones are kept even if no account is found.
        if (shown != 1 && shown != 2) {
            fEigenBankcode.clear();
            fEigenKontonummer.clear();
        } else if (TEigenkonto* found = FindeEigenkontoNachTexten()) {
            try {
                SetEigenkontoEntity(found);
            } catch (...) {
                ReleaseEntity(found);
                throw;
            }
            ReleaseEntity(found);
        }
    }
    fEigenFormat = GetEigenFormatFuerKind(fEigenBankcode, fEigenKontonummer);
    if (fEigenFormat == 1) {
        BLZ code = 0;
        if (ParseBLZ(fEigenBankcode, code, true))
            fEigenBankcode = BLZToStr(code);
        else
            EintragFehler(messages, ok, 1);
        if (!fEigenKontonummer.empty() && !IsKontonummerChars(fEigenKontonummer))
            EintragFehler(messages, ok, 92);
    } else if (fEigenFormat == 2) {
        if (!fEigenBankcode.empty() && !IsValidBICFormat(fEigenBankcode))
            EintragFehler(messages, ok, 7);
        if (!fEigenKontonummer.empty() && !IsValidIBANFormat(fEigenKontonummer))
            EintragFehler(messages, ok, 93);
    }
}

TReferenceArray* TKontoeintrag::GetMitgliederIDs() {
    // The array passes to the caller, who must free it. If collecting the member IDs fails, it is
    // freed here, because the caller never receives the pointer.
    auto* ids = new TReferenceArray();
    try {
        ids->InitReferenceArray();
        JedesUndGibFrei(GetSammlerMitglieder(), [&](TKontoeintrag* member) { ids->Append(member->GetID()); });
    } catch (...) {
        ids->Free();
        throw;
    }
    return ids;
}
