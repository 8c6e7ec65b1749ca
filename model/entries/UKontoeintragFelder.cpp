// The entry's accessors: what the rest of the program reads of an entry and
// changes in it. An open entry describes its accounts by the linked
// entities as they are now; a booked one by what was stored with it.
#include <algorithm>
#include <cctype>

#include "UAuslandExtension.h"
#include "UBank.h"
#include "UBankleitzahl.h"
#include "UEigenkonto.h"
#include "UFremdkonto.h"
#include "UKontoeintrag.h"
#include "UKontoeintragArten.h"
#include "UKontoeintragKategorie.h"
#include "UKontoeintragServices.h"
#include "UKontonummer.h"
#include "UNorvakBinding.h"

namespace {

// Answers and changes the fields of an entry, cutting texts to the length the record holds. For
// the account data of either side, EigeneSeite and FremdeSeite bundle the linked account, if it
// counts, with the stored texts, and KontonummerIn, BankcodeIn and BLZNummerIn derive each
// requested format from that. The counter-party setters keep three things in step: the text, the
// cached bank code number and the format, which depends on bank code and account number together.
// FreezeFremdkontoDaten is the passage from linked to stored data. The rest covers the packed
// purpose code, the schedule, the foreign extension, SEPA fields and reference tests.
std::string Schnitt(std::string_view text, size_t length) { return std::string(text.substr(0, length)); }

// A compact German IBAN as the bank-code getters test it.
bool IstDeutscheIBANText(std::string_view iban) { return iban.size() == 22 && iban.substr(0, 2) == "DE"; }

// The bank code number of a text, 0 when it does not parse in range.
int32_t ParseBLZOderNull(std::string_view text) {
    BLZ code = 0;
    return ParseBLZ(text, code, true) ? code : 0;
}

// The number up to the next "+" of the text; false without one.
bool ZahlBisPlus(std::string_view& text, int16_t& number) {
    // Moves the view past the plus, so repeated calls read one number after the other: "1+15+"
    // gives 1, then 15. The last number needs its plus as well.
    const size_t plus = text.find('+');
    if (plus == std::string_view::npos)
        return false;
    int16_t value = 0;
    // A part that is no number becomes 0 but is still consumed, and the result is true.
    number = StringToInteger(text.substr(0, plus), value) ? value : int16_t{0};
    text.remove_prefix(plus + 1);
    return true;
}

// What an entry keeps of one side (own account or counter-party): the
// linked account it consults (nil when none or booked), the format a
// requested 0 becomes with it, and its stored bank text, account text and
// format.
struct KontoSeite {
    // Borrowed from the entry and not to be released through this record.
    TKonto* linked;
    int16_t zeroAs;
    // Refers to the entry's own field, so the record sees later changes and must not outlive the
    // entry.
    const std::string& bankcode;
    const std::string& kontonummer;
    int16_t stored;
};

// Replaces a requested 0 just for a linked account: a SEPA entry then asks it for format 2. Stored
// text is converted from the format it was stored in.
std::string KontonummerIn(const KontoSeite& side, int16_t format) {
    if (side.linked)
        return Schnitt(side.linked->GetKontonummer(format == 0 ? side.zeroAs : format), kKontonummerLength);
    return ConvertKontonummer(side.kontonummer, side.stored, format);
}

// The bank code of a stored German IBAN (its characters 5 to 12).
std::string KontonummerBankcode(const KontoSeite& side) {
    // Taken in compact form, since blanks used for grouping would shift the positions read below.
    const std::string iban = KontonummerIn(side, kKontoTargetCompactIBAN);
    // Skips "DE" and the two check digits and takes eight characters: "DE12", "12345678" and ten
    // more digits give "12345678". Anything but a German IBAN of 22 characters gives an empty
    // text.
    return IstDeutscheIBANText(iban) ? iban.substr(4, 8) : std::string();
}

// The bank code or BIC in the format; `bank` gives the bank entity of the
// side's bank code number (one use for the caller).
template <typename BankOf>
std::string BankcodeIn(const KontoSeite& side, int16_t format, BankOf bank) {
    if (side.linked)
        return Schnitt(side.linked->GetBankKennung(format == 0 ? side.zeroAs : format), kBankcodeLength);
    // No conversion is needed for the stored format, nor for 0, which here means "as stored".
    if (format == 0 || format == side.stored)
        return side.bankcode;
    // From here on the stored text has to be converted. A pairing that has no conversion gives an
    // empty text, not the unconverted one.
    switch (side.stored) {
    case kKontoFormatNational:
        if (format == kKontoFormatIBAN || format == kKontoFormatOther) {
            // The bank entity is fetched just in this branch, as it is the only conversion that
            // needs one.
            TBank* found = bank();
            if (!found)
                return {};
            const std::string bic = Schnitt(found->GetBIC(), kBankcodeLength);
            // The BIC has been copied by now, so the reference can be given back.
            ReleaseEntity(found);
            return bic;
        }
        return {};
    case kKontoFormatIBAN:
        // A BIC does not contain the national bank code, so it is read from the account's IBAN.
        if (format == kKontoFormatNational)
            return KontonummerBankcode(side);
        return format == kKontoFormatOther ? side.bankcode : std::string();
    case kKontoFormatOther:
        return format == kKontoFormatIBAN ? side.bankcode : std::string();
    default:
        return {};
    }
}

// The bank code number: the linked account's, else parsed once from the
// stored text (national) or the IBAN's bank code; a failed parse caches 0.
int32_t BLZNummerIn(const KontoSeite& side, int32_t& cache) {
    // The linked account's number is passed on without being cached, so it cannot go stale when
    // the account changes.
    if (side.linked)
        return side.linked->GetBLZ();
    switch (side.stored) {
    case kKontoFormatNational:
        // -1 means not parsed yet. 0 is a result too, so a text that does not parse is not tried
        // again until a setter resets the cache.
        if (cache == -1)
            cache = ParseBLZOderNull(side.bankcode);
        break;
    case kKontoFormatIBAN:
        if (cache == -1)
            cache = ParseBLZOderNull(KontonummerBankcode(side));
        break;
    default:
        return 0;
    }
    return cache;
}

bool IstSepaArt(int16_t kind) { return kind == kArtSepaUeberweisung || kind == kArtSepaLastschrift; }

// An open entry consults its linked accounts; SEPA kinds ask them for the
// IBAN form, a foreign payment the counter-party's foreign form.
KontoSeite EigeneSeite(TKontoeintrag& entry) {
    // The own account counts just when NutztEigenkonto says so; otherwise the stored texts answer.
    TKonto* linked = entry.NutztEigenkonto() ? entry.GetEigenkonto() : nullptr;
    const int16_t zeroAs = IstSepaArt(entry.fEintragsart) ? int16_t{2} : int16_t{0};
    return {linked, zeroAs, entry.fEigenBankcode, entry.fEigenKontonummer, entry.fEigenFormat};
}

KontoSeite FremdeSeite(TKontoeintrag& entry) {
    int16_t zeroAs = 0;
    if (IstSepaArt(entry.fEintragsart))
        zeroAs = 2;
    else if (entry.fEintragsart == kArtAuslandUeberweisung)
        zeroAs = 3;
    // There is no such switch for this side: whatever GetFremdkonto returns decides, and null
    // leads to the stored texts.
    return {entry.GetFremdkonto(), zeroAs, entry.fFremdBankcode, entry.fFremdKontonummer, entry.fFremdFormat};
}

} // namespace

// ---- codes and the payment text key

int16_t TKontoeintrag::GetTextschluesselCode() {
    // fPurposeCode holds two kinds of value: a small text key number, or four characters packed
    // into 32 bits. The getters around here test which one it is and translate the other.
    if (IsTextschluesselKlasse(fPurposeCode))
        return static_cast<int16_t>(fPurposeCode);
    return ISOCodeToTextschluesselKlasse(fPurposeCode);
}

std::string TKontoeintrag::GetTextschluesselText(DMYLong date) {
    // The entry's own booking date goes before the date passed in, which serves entries without
    // one.
    const DMYLong reference = fBuchungsdatum != 0 ? fBuchungsdatum : date;
    std::string text;
    TextschluesselKlasseToText(GetTextschluesselCode(), fEintragsart, fAuftragsart, text, reference);
    // Five characters are two for the key and three for its addition; the two getters below take
    // them apart.
    return Schnitt(text, 5);
}

std::string TKontoeintrag::GetTextschluessel() { return Schnitt(GetTextschluesselText(0), 2); }

std::string TKontoeintrag::GetTextschluesselErgaenzung(DMYLong date) {
    // A standing order online with purpose number 1 carries no addition.
    if (fPurposeCode == 1 && fStatus == 4 && fAuftragsart == 6)
        return {};
    const std::string text = GetTextschluesselText(date);
    // Takes characters 3 to 5: "51000" has the key "51" and the addition "000". A text without
    // more than the key has none.
    return text.size() > 2 ? Schnitt(text.substr(2), 3) : std::string();
}

int32_t TKontoeintrag::GetISOPurposeCode() {
    if (IsISOPurposeCode(fPurposeCode))
        return fPurposeCode;
    // The translation also looks at the purpose text, so changing that text can change the code
    // returned here.
    return TextschluesselKlasseToISOCode(static_cast<int16_t>(fPurposeCode), fVerwendungszweck);
}

// Any length other than four clears the code instead of keeping the old one.
void TKontoeintrag::SetPurposeCodeText(std::string_view text) {
    if (text.size() != 4) {
        fPurposeCode = 0;
        return;
    }
    uint32_t code = 0;
    // Packs the capitals with the first character in the top byte: "sala" and "SALA" both become
    // 0x53414C41.
    for (const char c : text)
        code = (code << 8) | static_cast<uint8_t>(std::toupper(static_cast<unsigned char>(c)));
    fPurposeCode = static_cast<int32_t>(code);
}

// Unpacks the four bytes from the top down, the reverse of SetPurposeCodeText. It does not test
// whether the number is a packed code; GetISOPurposeCodeText does.
std::string TKontoeintrag::GetPurposeCode() {
    if (fPurposeCode == 0)
        return {};
    const auto code = static_cast<uint32_t>(fPurposeCode);
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8)
        text += static_cast<char>((code >> shift) & 0xFF);
    return text;
}

std::string TKontoeintrag::GetISOPurposeCodeText() {
    return IsISOPurposeCode(fPurposeCode) ? GetPurposeCode() : std::string();
}

// ---- dates and the schedule

DMYLong TKontoeintrag::GetDatumNachAuftragsart() {
    // Entries of the account book use the booking date whatever their order type.
    if (!IsKontobuchEintrag() && (IsTerminAuftragsart(fAuftragsart) || IsDauerAuftragsart(fAuftragsart)))
        return fAusfuehrungsdatum;
    return fBuchungsdatum;
}

// 0 for every order type that is not a dated one.
DMYLong TKontoeintrag::GetTerminDatum() { return IsTerminAuftragsart(fAuftragsart) ? fAusfuehrungsdatum : 0; }

// Describes the schedule as a unit ("M" for months, "W" for weeks), the number of units and a day.
// An empty unit with two zeros means that no schedule could be told.
void TKontoeintrag::GetTurnus(std::string& unit, int16_t& period, int16_t& day) {
    unit.clear();
    period = 0;
    day = 0;
    if (fVonBank) {
        // An order read from the bank keeps its schedule in the memo.
        static constexpr std::string_view kMarke = "DAUERAUFTRAG: ";
        const size_t at = fNotiz.find(kMarke);
        if (at == std::string::npos)
            return;
        std::string_view rest = std::string_view(fNotiz).substr(at + kMarke.size());
        const size_t plus = rest.find('+');
        if (plus == std::string_view::npos)
            return;
        // The memo carries unit, period and day, each closed by a plus: "M+1+15+" is monthly on
        // day 15. What was read before a missing plus is kept, the rest stays 0.
        unit = std::string(rest.substr(0, plus));
        rest.remove_prefix(plus + 1);
        // The day follows the period, so it can be read just after the period has been consumed.
        if (ZahlBisPlus(rest, period))
            ZahlBisPlus(rest, day);
        return;
    }
    const int16_t code = fTurnusCode;
    auto setze = [&](const char* u, int16_t p, int16_t d) {
        unit = u;
        period = p;
        day = d;
    };
    // Each range of codes stands for a period, and subtracting its base gives the day: 15 is
    // monthly on day 15, 65 every two months on day 16, 114 every three on day 15, 140 every six
    // on day 10 and 170 every twelve on day 9. The weekly codes 40 and 41 take the weekday of the
    // execution date instead. A code outside the ranges leaves the cleared values.
    if (code >= 1 && code <= 30)
        setze("M", 1, code);
    else if (code == 31 || code == 32)
        setze("M", 1, 99);
    else if (code == 40 || code == 41)
        setze("W", code == 40 ? 1 : 2, DayOfWeek(fAusfuehrungsdatum));
    else if (code >= 50 && code <= 79)
        setze("M", 2, static_cast<int16_t>(code - 49));
    else if (code == 80 || code == 81)
        setze("M", 2, 99);
    else if (code == 90)
        setze("M", 3, 99);
    else if (code == 91)
        setze("M", 6, 99);
    else if (code == 92)
        setze("M", 12, 99);
    else if (code >= 100 && code <= 129)
        setze("M", 3, static_cast<int16_t>(code - 99));
    else if (code == 130)
        setze("M", 3, 99);
    else if (code >= 131 && code <= 160)
        setze("M", 6, static_cast<int16_t>(code - 130));
    else if (code == 161)
        setze("M", 6, 99);
    else if (code >= 162 && code <= 191)
        setze("M", 12, static_cast<int16_t>(code - 161));
    else if (code == 192)
        setze("M", 12, 99);
}

DMYLong TKontoeintrag::GetErwartetesBuchungsdatum() {
    const DMYLong d = GetDatumNachAuftragsart();
    // These entries already carry the day itself, so no lead days are added.
    if (IsKontobuchEintrag() || IsDauerAuftragsart(fAuftragsart) || IsTerminAuftragsart(fAuftragsart))
        return d;
    // Stands in when the entry has no own account; otherwise the account gives the days for the
    // kind of entry.
    int16_t leadDays = 4;
    if (TEigenkonto* account = GetEigenkonto())
        leadDays = account->GetTageB(GetWirksameArt(d));
    return AddToDate(leadDays, 0, 0, d, true);
}

void TKontoeintrag::BerechneLetzteAusfuehrung() {
    // Starting point of the count, and already the result for an order that does not repeat.
    fLetzteAusfuehrung = IsKontobuchEintrag() ? fBuchungsdatum : fAusfuehrungsdatum;
    if (!fWiederholung)
        return;
    if (fAnzahlAusfuehrungen == kUnbegrenztAusfuehrungen) {
        // 0 stands for "no last execution", as the order runs without limit.
        fLetzteAusfuehrung = 0;
        return;
    }
    // Starts at 1 because the first execution is the date already set: three executions need two
    // steps. With a count of 0 or 1 the first date stays.
    for (int16_t i = 1; i < fAnzahlAusfuehrungen; ++i) {
        DMYLong next = 0;
        NaechsteAusfuehrung(next, fLetzteAusfuehrung);
        fLetzteAusfuehrung = next;
    }
}

// The date is not used. A collective order is mapped by the sign of its amount and by the channel.
int16_t TKontoeintrag::GetWirksameArt(DMYLong) {
    if (fEintragsart != kArtSammelauftrag)
        return fEintragsart;
    // A collective order takes the lead days of its members' kind.
    if (fBetragDM < 0)
        return fStatus == 1 ? int16_t{4} : int16_t{2};
    // An amount of 0 is treated like a positive one.
    return fStatus == 1 ? int16_t{5} : int16_t{3};
}

// ---- the own account

int32_t TKontoeintrag::GetEigenBLZNummer() {
    // The entry's cache goes in by reference, so the first call on stored data fills it for the
    // later ones.
    return BLZNummerIn(EigeneSeite(*this), fEigenBLZNummer);
}

// Asks the linked account directly, without NutztEigenkonto and without the stored texts;
// GetEigenBLZNummer falls back on those.
int32_t TKontoeintrag::GetEigenkontoBLZNummer() {
    TEigenkonto* account = GetEigenkonto();
    return account ? account->GetBLZ() : 0;
}

std::string TKontoeintrag::GetEigenBankcode(int16_t format) {
    // The function is called just when a stored national bank code has to become a BIC; BankcodeIn
    // releases the bank it returns.
    return BankcodeIn(EigeneSeite(*this), format, [this] { return GetEigeneBank(); });
}

std::string TKontoeintrag::GetEigenKontonummer(int16_t format) {
    return KontonummerIn(EigeneSeite(*this), format);
}

std::string TKontoeintrag::GetEigenkontoName() {
    if (NutztEigenkonto())
        if (TEigenkonto* account = GetEigenkonto())
            return Schnitt(account->GetBezeichnung(), kKontoNameWritten);
    return fEigenkontoName;
}

// Not to be confused with GetEigenKontonummer: this one reads the linked account whatever
// NutztEigenkonto says and is empty without one, instead of using the number stored with the
// entry.
std::string TKontoeintrag::GetEigenkontoNummer(int16_t format) {
    TEigenkonto* account = GetEigenkonto();
    return account ? Schnitt(account->GetKontonummer(format), kKontonummerLength) : std::string();
}

std::string TKontoeintrag::GetEigenkontoUnterkonto() {
    TEigenkonto* account = GetEigenkonto();
    return account ? account->GetUnterkontomerkmal() : std::string();
}

std::string TKontoeintrag::GetEigenKontonummerNormiert() {
    // One spelling for each format, so that numbers typed with blanks or leading zeros can be
    // compared.
    return GetEigenKontonummer(fEigenFormat == kKontoFormatNational ? kKontoTargetUnpadded : kKontoTargetCompactIBAN);
}

// ---- the counter-party

TKonto* TKontoeintrag::LoadFremdkonto() {
    // The same id field points into two different collections; the flag says which one, so both
    // must be changed together.
    if (fFremdIstEigenkonto)
        return GetEigenkontoByID(fFremdkontoID);
    return GetFremdkontoByID(fFremdkontoID);
}

void TKontoeintrag::FreezeFremdkontoDaten() {
    // Without a link the stored texts are already the valid ones.
    if (fFremdkontoID == 0)
        return;
    // Bank, number and name are all read before anything is written, because the getters still
    // answer from the linked account. Once the id is 0 they would return the old stored texts.
    const std::string bank = Schnitt(GetFremdBankcode(fFremdFormat), kBankcodeLength);
    const std::string account = Schnitt(GetFremdKontonummer(fFremdFormat), kKontonummerLength);
    const std::string name = GetFremdkontoName();
    fFremdBankcode = bank;
    fFremdKontonummer = account;
    fFremdkontoName = name;
    // The cached number may belong to the former text and has to be parsed anew.
    fFremdBLZNummer = -1;
    SetFremdkontoID(0, false);
    // Comes last: with the link gone, both getters return the stored texts, and the format is
    // worked out from exactly those.
    fFremdFormat = GetFormatFuerEintrag(GetFremdBankcode(0), GetFremdKontonummer(0));
}

// Kinds 2 to 4 take the national format, 9 and 11 the IBAN, 10 the other format, and 5 either of
// the first two.
bool TKontoeintrag::IsFormatErlaubt(int16_t format) {
    switch (fEintragsart) {
    case 2:
    case 3:
    case 4:
        return format == kKontoFormatNational;
    case 5:
        return format == kKontoFormatNational || format == kKontoFormatIBAN;
    case 9:
    case 11:
        return format == kKontoFormatIBAN;
    case 10:
        return format == kKontoFormatOther;
    default:
        // Relies on the national format having the lowest and the other format the highest of the
        // constants.
        return format >= kKontoFormatNational && format <= kKontoFormatOther;
    }
}

std::string TKontoeintrag::GetFremdBankcode(int16_t format) {
    return BankcodeIn(FremdeSeite(*this), format, [this] { return GetFremdeBank(); });
}

std::string TKontoeintrag::GetFremdKontonummer(int16_t format) {
    return KontonummerIn(FremdeSeite(*this), format);
}

std::string TKontoeintrag::GetFremdkontoName() {
    if (TKonto* account = GetFremdkonto())
        return Schnitt(account->GetBezeichnung(), kKontoNameWritten);
    return fFremdkontoName;
}

// The format is worked out from the text as typed and the blanks are removed afterwards: "123 456
// 78" has ten characters and is stored as "12345678". A text of eight characters is not touched.
void TKontoeintrag::SetFremdBankcode(std::string_view text) {
    fFremdBankcode = Schnitt(text, kBankcodeLength);
    fFremdBLZNummer = -1;
    fFremdFormat = GetFormatFuerEintrag(fFremdBankcode, fFremdKontonummer);
    // A national bank code typed in groups keeps its digits only.
    if (fFremdFormat == kKontoFormatNational && !fFremdBankcode.empty() && fFremdBankcode.size() != 8)
        fFremdBankcode.erase(std::remove(fFremdBankcode.begin(), fFremdBankcode.end(), ' '), fFremdBankcode.end());
}

void TKontoeintrag::SetFremdBLZNummer(int32_t code) {
    fFremdBankcode = BLZToStr(code);
    // The number is known here, so it is cached at once instead of being reset to -1.
    fFremdBLZNummer = code;
    fFremdFormat = GetFormatFuerEintrag(fFremdBankcode, fFremdKontonummer);
}

void TKontoeintrag::SetFremdKontonummer(std::string_view text) {
    fFremdKontonummer = Schnitt(text, kKontonummerLength);
    // With an IBAN the bank code is read from the account number, so a new number makes the cached
    // value invalid too.
    fFremdBLZNummer = -1;
    fFremdIBANDeutschGemerkt = false;
    fFremdFormat = GetFormatFuerEintrag(fFremdBankcode, fFremdKontonummer);
}

// Picks the spelling for comparison by the stored format: without padding for national numbers,
// compact for the two others. An unknown format is passed on as it is.
std::string TKontoeintrag::GetFremdKontonummerNormiert() {
    switch (fFremdFormat) {
    case kKontoFormatNational:
        return GetFremdKontonummer(kKontoTargetUnpadded);
    case kKontoFormatIBAN:
        return GetFremdKontonummer(kKontoTargetCompactIBAN);
    case kKontoFormatOther:
        return GetFremdKontonummer(kKontoTargetCompactOther);
    default:
        return GetFremdKontonummer(fFremdFormat);
    }
}

int32_t TKontoeintrag::GetFremdBLZNummer() {
    return BLZNummerIn(FremdeSeite(*this), fFremdBLZNummer);
}

// A national number says nothing without its bank code, so both are required; an IBAN is enough by
// itself.
bool TKontoeintrag::HasFremdKontoangabe() {
    switch (fFremdFormat) {
    case kKontoFormatIBAN:
        return !GetFremdKontonummer(kKontoFormatIBAN).empty();
    case kKontoFormatNational:
        return !GetFremdKontonummer(kKontoTargetUnpadded).empty() &&
               !GetFremdBankcode(kKontoFormatNational).empty();
    default:
        return !GetFremdKontonummer(0).empty();
    }
}

void TKontoeintrag::SetFremdkontoName(std::string_view text) { fFremdkontoName = Schnitt(text, kKontoNameWritten); }

// This getter and the three after it ask the linked account first and otherwise take their part
// out of the stored address text.
std::string TKontoeintrag::GetFremdZusatz() {
    if (TKonto* account = GetFremdkonto())
        return account->GetZusatz();
    return GetAdressZusatz(fFremdAdresse);
}

std::string TKontoeintrag::GetFremdStrasse() {
    if (TKonto* account = GetFremdkonto())
        return account->GetStrasse();
    return GetAdressStrasse(fFremdAdresse);
}

std::string TKontoeintrag::GetFremdOrt() {
    if (TKonto* account = GetFremdkonto())
        return account->GetOrt();
    return GetAdressOrt(fFremdAdresse);
}

std::string TKontoeintrag::GetFremdLand() {
    if (TKonto* account = GetFremdkonto())
        return account->GetLaendercode();
    return GetAdressLand(fFremdAdresse);
}

// These four setters change the stored address text. While a counter-party is linked, the getters
// above go on answering from that account.
void TKontoeintrag::SetFremdZusatz(std::string_view text) { SetAdressZusatz(fFremdAdresse, Schnitt(text, 35)); }
void TKontoeintrag::SetFremdStrasse(std::string_view text) { SetAdressStrasse(fFremdAdresse, Schnitt(text, 35)); }
void TKontoeintrag::SetFremdOrt(std::string_view text) { SetAdressOrt(fFremdAdresse, Schnitt(text, 35)); }
void TKontoeintrag::SetFremdLand(std::string_view text) { SetAdressLand(fFremdAdresse, Schnitt(text, 2)); }

std::string TKontoeintrag::GetFremdAdresse() { return Schnitt(GetEmpfaengerText(), kAdresseLength); }

void TKontoeintrag::SetFremdAdresse(std::string_view line1, std::string_view line2, std::string_view country) {
    // Two lines are street and place. A single line is taken as the place, and the street is
    // cleared so that no part of an older address remains.
    if (!line2.empty()) {
        SetFremdStrasse(line1);
        SetFremdOrt(line2);
    } else {
        SetFremdStrasse("");
        SetFremdOrt(line1);
    }
    SetFremdLand(country);
}

std::string TKontoeintrag::GetFremdAdresseStrasse() { return GetAdressZeile(GetFremdAdresse(), 2); }
std::string TKontoeintrag::GetFremdAdresseOrt() { return GetAdressZeile(GetFremdAdresse(), 3); }

std::string TKontoeintrag::GetFremdAdresseLand() {
    std::string land = GetAdressZeile(GetFremdAdresse(), 4);
    // A country counts just as a two-letter code; longer names give an empty text.
    return land.size() == 2 ? land : std::string();
}

// ---- the purpose text

std::string TKontoeintrag::GetVerwendungszweck(int16_t line) {
    // 0 asks for the whole text; line numbers start at 1 and depend on the width allowed for this
    // entry.
    if (line == 0)
        return fVerwendungszweck;
    int16_t lines = 0;
    int16_t width = 0;
    GetVerwendungszweckFormat(lines, width);
    return GetTextLine(line, width, fVerwendungszweck);
}

bool TKontoeintrag::CheckVerwendungszweckZeile(std::string& message) {
    int16_t lines = 0;
    int16_t width = 0;
    GetVerwendungszweckFormat(lines, width);
    // Checks the stored purpose, whereas the editor passes its edited text to the same check.
    return CheckVerwendungszweckFormat(IsSepaUeberweisungOrLastschriftEintrag(), lines, width, fVerwendungszweck,
                                       message);
}

void TKontoeintrag::SetVerwendungszweck(std::string_view text) {
    fVerwendungszweck = Schnitt(text, kTextLength);
    // The placeholders were recorded for the former text, so their count is set back with it.
    fVerwendungszweckPlatzhalter.Anzahl = 0;
}

// ---- the foreign-payment setters: nothing without an extension

namespace {

// Runs the setter on the extension, or does nothing if the entry has none; the value is then
// dropped without notice. The setter runs before this returns, so the lambdas below may capture
// their arguments by reference.
template <typename Setter>
void AnErweiterung(TAuslandExtension* extension, Setter setter) {
    if (extension)
        setter(*extension);
}

} // namespace

void TKontoeintrag::SetAuslandZahlungsart(int32_t value) {
    AnErweiterung(fAuslandExtension, [&](TAuslandExtension& e) { e.fZahlungsart = value; });
}
void TKontoeintrag::SetAuslandEigenZusatz(std::string_view text) {
    AnErweiterung(fAuslandExtension, [&](TAuslandExtension& e) { e.fEigenZusatz = Schnitt(text, 35); });
}
void TKontoeintrag::SetAuslandEigenStrasse(std::string_view text) {
    AnErweiterung(fAuslandExtension, [&](TAuslandExtension& e) { e.fEigenStrasse = Schnitt(text, 35); });
}
void TKontoeintrag::SetAuslandEigenOrt(std::string_view text) {
    AnErweiterung(fAuslandExtension, [&](TAuslandExtension& e) { e.fEigenOrt = Schnitt(text, 35); });
}
void TKontoeintrag::SetAuslandKontoWaehrung(WaehrungCode currency) {
    AnErweiterung(fAuslandExtension, [&](TAuslandExtension& e) { e.fKontoWaehrung = currency; });
}
void TKontoeintrag::SetAuslandBankName(std::string_view text) {
    AnErweiterung(fAuslandExtension, [&](TAuslandExtension& e) { e.fBankName = Schnitt(text, 54); });
}
void TKontoeintrag::SetAuslandBankZusatz(std::string_view text) {
    AnErweiterung(fAuslandExtension, [&](TAuslandExtension& e) { e.fBankZusatz = Schnitt(text, 35); });
}
void TKontoeintrag::SetAuslandBankStrasse(std::string_view text) {
    AnErweiterung(fAuslandExtension, [&](TAuslandExtension& e) { e.fBankStrasse = Schnitt(text, 35); });
}
void TKontoeintrag::SetAuslandBankOrt(std::string_view text) {
    AnErweiterung(fAuslandExtension, [&](TAuslandExtension& e) { e.fBankOrt = Schnitt(text, 35); });
}
void TKontoeintrag::SetAuslandBankLand(std::string_view text) {
    AnErweiterung(fAuslandExtension, [&](TAuslandExtension& e) { e.fBankLand = Schnitt(text, 2); });
}
void TKontoeintrag::SetAuslandEntgeltKonto(std::string_view text) {
    AnErweiterung(fAuslandExtension, [&](TAuslandExtension& e) { e.fEntgeltKonto = Schnitt(text, 43); });
}
void TKontoeintrag::SetAuslandEntgeltBankID(int32_t value) {
    AnErweiterung(fAuslandExtension, [&](TAuslandExtension& e) { e.fEntgeltBankID = value; });
}
void TKontoeintrag::SetAuslandEntgeltWaehrung(WaehrungCode currency) {
    AnErweiterung(fAuslandExtension, [&](TAuslandExtension& e) { e.fEntgeltWaehrung = currency; });
}
void TKontoeintrag::SetAuslandBankBIC(std::string_view text) {
    AnErweiterung(fAuslandExtension, [&](TAuslandExtension& e) { e.fBankBIC = Schnitt(text, 10); });
}
void TKontoeintrag::SetAuslandFirmennummer(int32_t value) {
    AnErweiterung(fAuslandExtension, [&](TAuslandExtension& e) { e.fFirmennummer = value; });
}
void TKontoeintrag::SetAuslandWeisungsschluessel(int16_t number, int32_t value) {
    // The numbers run from 1 to 4 and the array from 0; without this test a wrong number would
    // write outside it.
    if (number < 1 || number > 4)
        return;
    AnErweiterung(fAuslandExtension,
                  [&](TAuslandExtension& e) { e.fWeisungsschluessel[static_cast<size_t>(number - 1)] = value; });
}
void TKontoeintrag::SetAuslandWeisungszusatz(std::string_view text) {
    AnErweiterung(fAuslandExtension, [&](TAuslandExtension& e) { e.fWeisungszusatz = Schnitt(text, 25); });
}
void TKontoeintrag::SetAuslandEntgeltregelung(int32_t value) {
    AnErweiterung(fAuslandExtension, [&](TAuslandExtension& e) { e.fEntgeltregelung = value; });
}
void TKontoeintrag::SetAuslandReferenz(std::string_view text) {
    AnErweiterung(fAuslandExtension, [&](TAuslandExtension& e) { e.fReferenz = Schnitt(text, 27); });
}
void TKontoeintrag::SetAuslandAnsprechpartner(std::string_view text) {
    AnErweiterung(fAuslandExtension, [&](TAuslandExtension& e) { e.fAnsprechpartner = Schnitt(text, 35); });
}
void TKontoeintrag::SetAuslandZusatzcode(int32_t value) {
    AnErweiterung(fAuslandExtension, [&](TAuslandExtension& e) { e.fZusatzcode = value; });
}
void TKontoeintrag::SetAuslandBundesland(int32_t value) {
    AnErweiterung(fAuslandExtension, [&](TAuslandExtension& e) { e.fBundesland = value; });
}
void TKontoeintrag::SetAuslandOrdervermerk(int16_t line, std::string_view text) {
    AnErweiterung(fAuslandExtension, [&](TAuslandExtension& e) {
        (line == 1 ? e.fOrdervermerk1 : e.fOrdervermerk2) = Schnitt(text, 35);
    });
}

// ---- SEPA references and the mandate

void TKontoeintrag::SetSepaReferenz(std::string_view text) { fSepaReferenz = Schnitt(text, kSepaTextLength); }
void TKontoeintrag::SetKundenReferenz(std::string_view text) { fKundenReferenz = Schnitt(text, kSepaTextLength); }
void TKontoeintrag::SetBankReferenz(std::string_view text) { fBankReferenz = Schnitt(text, kSepaTextLength); }
void TKontoeintrag::SetRueckgabeReferenz(std::string_view text) {
    fRueckgabeReferenz = Schnitt(text, kSepaTextLength);
}
void TKontoeintrag::SetWeitereReferenz(std::string_view text) { fWeitereReferenz = Schnitt(text, kSepaTextLength); }
void TKontoeintrag::SetMandatsreferenz(std::string_view text) { fMandatsreferenz = Schnitt(text, kSepaTextLength); }
void TKontoeintrag::SetGlaeubigerID(std::string_view text) { fGlaeubigerID = Schnitt(text, kSepaTextLength); }

// Reads a field by its number and gives an empty text for a number without a field. Fields 5 and 6
// go through getters that may answer from a linked account instead of the stored text.
std::string TKontoeintrag::GetSepaFeld(int16_t tag) {
    switch (tag) {
    case 3:
        return GetSepaReferenz();
    case 4:
        return GetKundenReferenz();
    case 5:
        return GetMandatsreferenz();
    case 6:
        return GetGlaeubigerID();
    case 10:
        return GetPurposeCode();
    case 14:
        return GetBankReferenz();
    case 15:
        return GetRueckgabeReferenz();
    default:
        return {};
    }
}

// Uses the same numbers as GetSepaFeld and ignores unknown ones. Setting 5 or 6 changes the stored
// text, so reading it back can still give the value of the linked account.
void TKontoeintrag::SetSepaFeld(int16_t tag, std::string_view text) {
    switch (tag) {
    case 3:
        SetSepaReferenz(text);
        break;
    case 4:
        SetKundenReferenz(text);
        break;
    case 5:
        SetMandatsreferenz(text);
        break;
    case 6:
        SetGlaeubigerID(text);
        break;
    case 10:
        SetPurposeCodeText(text);
        break;
    case 14:
        SetBankReferenz(text);
        break;
    case 15:
        SetRueckgabeReferenz(text);
        break;
    default:
        break;
    }
}

namespace {

// The counter-party account of a direct debit whose counter-party is no
// own account; nil otherwise.
TFremdkonto* MandatsKonto(TKontoeintrag& entry) {
    if (entry.fEintragsart != kArtSepaLastschrift || entry.fFremdIstEigenkonto)
        return nullptr;
    // The cast also gives null when no counter-party is linked, and the callers then use the
    // stored mandate.
    return dynamic_cast<TFremdkonto*>(entry.GetFremdkonto());
}

} // namespace

// The mandate id and the mandate date follow the same rule, so both come from the same source.
std::string TKontoeintrag::GetMandatsreferenz() {
    if (TFremdkonto* account = MandatsKonto(*this))
        return Schnitt(account->GetMandatsID(), kSepaTextLength);
    return fMandatsreferenz;
}

DMYLong TKontoeintrag::GetMandatsdatum() {
    if (TFremdkonto* account = MandatsKonto(*this))
        return account->GetMandatsDatum();
    return fMandatsdatum;
}

// Groups the order types of direct debits into three; a type that is not listed counts as 1.
int16_t TKontoeintrag::GetSepaLastschriftTyp() {
    switch (fAuftragsart) {
    case 36:
    case 37:
    case 40:
    case 41:
    case 49:
        return 2;
    case 42:
    case 43:
    case 50:
    case 51:
    case 52:
        return 3;
    default:
        return 1;
    }
}

std::string TKontoeintrag::GetGlaeubigerID() {
    // Open direct debits take the id from the own account. Entries of the account book keep the
    // one stored with them.
    if (fEintragsart == kArtSepaLastschrift && !IsKontobuchEintrag())
        if (TEigenkonto* account = GetEigenkonto())
            return Schnitt(account->GetGlaeubigerID(), kSepaTextLength);
    return fGlaeubigerID;
}

bool TKontoeintrag::IsMandatGueltigAm() {
    // An own account as counter-party needs no mandate, and without a linked account there is none
    // to test; both count as valid.
    if (fFremdIstEigenkonto)
        return true;
    auto* account = dynamic_cast<TFremdkonto*>(GetFremdkonto());
    return !account || account->IsMandatGueltigAm(GetDatumNachAuftragsart());
}

bool TKontoeintrag::IsSepaUeberweisungEintrag() { return IsSepaUeberweisung(fEintragsart, fAuftragsart); }
bool TKontoeintrag::IsSepaLastschriftEintrag() { return fEintragsart == kArtSepaLastschrift; }
bool TKontoeintrag::IsSepaUeberweisungOrLastschriftEintrag() {
    return IsSepaUeberweisungOrLastschrift(fEintragsart, fAuftragsart);
}

// ---- further tests

bool TKontoeintrag::HasKategorieSplit(int32_t kategorieID) {
    return FindKontoeintragKategorieID(GetID(), kategorieID) != 0;
}

namespace {

std::string OhneLeerzeichen(std::string_view text) {
    std::string compact(text);
    compact.erase(std::remove(compact.begin(), compact.end(), ' '), compact.end());
    return compact;
}

bool IstZiffer(char c) { return c >= '0' && c <= '9'; }

} // namespace

bool TKontoeintrag::IsRFReferenzSyntax(std::string_view text) {
    const std::string compact = OhneLeerzeichen(text);
    // Blanks are removed first, so grouping does not matter. "RF", two digits and 1 to 21 more
    // characters make a length of 5 to 25: "RF12 A" just passes. The length test comes first and
    // keeps the positions 2 and 3 within the text.
    return compact.size() >= 5 && compact.size() <= 25 && compact.compare(0, 2, "RF") == 0 &&
           IstZiffer(compact[2]) && IstZiffer(compact[3]);
}

bool TKontoeintrag::IsRFReferenz(std::string_view text) {
    // The shape is tested before the check digits are computed. 2 is the one result that counts as
    // correct.
    return IsRFReferenzSyntax(text) && CheckISO7064Number(OhneLeerzeichen(text)) == 2;
}

bool TKontoeintrag::IsStrukturierteReferenzGueltig(int16_t type, std::string_view text) {
    // Other types have no rule here and pass, so a caller must ask with 7 to learn something about
    // the text.
    if (type != 7)
        return true;
    // Exactly 13 digits, without blanks.
    if (text.size() != 13 || !std::all_of(text.begin(), text.end(), IstZiffer))
        return false;
    // ISO 7064 MOD 11,10.
    int p = 10;
    // The check digit runs through the loop like the other twelve digits. A leading 1 gives s = 1
    // and p = 2; a leading 0 gives s = 0, raised to 10, and p = 20 % 11 = 9. That replacement
    // keeps p between 1 and 10, as p = 0 would break the chain.
    int s = 0;
    for (const char c : text) {
        s = (p + (c - '0')) % 10;
        if (s == 0)
            s = 10;
        p = (2 * s) % 11;
    }
    // Valid when the last sum leaves 1: if p is 9 after twelve digits, the check digit must be 2,
    // as (9 + 2) % 10 = 1.
    return s % 10 == 1;
}

bool TKontoeintrag::IsSammlerArt() {
    // A balance entry is not included here, although the editor's check groups it with these
    // three.
    return fEintragsart == kArtSammelauftrag || fEintragsart == kArtSammler || fEintragsart == kArtKontoauszug;
}

// Asks for the format 0, so whatever is linked or stored counts, whichever form it has.
bool TKontoeintrag::HasFremdBankdaten() { return !GetFremdBankcode(0).empty() || !GetFremdKontonummer(0).empty(); }
bool TKontoeintrag::HasFremdAngaben() { return !GetFremdkontoName().empty() || HasFremdBankdaten(); }

int16_t TKontoeintrag::GetTerminSammelAnzahl() {
    // An order made here can count its members; one read from the bank has the number in its memo.
    if (!fVonBank)
        return GetSammlerMitgliederAnzahl();
    // The marker as the memo stores it (Mac Roman, 0x86 the capital U
    // with diaeresis).
    static constexpr std::string_view kMarke = "TERMINSAMMELAUSF\x86HRUNG: ";
    // Compares bytes, so the memo must still be in the stored encoding. The hex escape in the
    // marker ends before the "H", which is no hex digit.
    const size_t at = fNotiz.find(kMarke);
    if (at == std::string::npos)
        return 0;
    std::string_view rest = std::string_view(fNotiz).substr(at + kMarke.size());
    int16_t count = 0;
    // "12+" after the marker gives 12; without a closing plus the count is 0, the same as without
    // a marker.
    return ZahlBisPlus(rest, count) ? count : int16_t{0};
}
