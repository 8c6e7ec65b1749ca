// The own account's numbered columns: the texts that lists, text exports
// and the XML form show, and the texts the import takes.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <initializer_list>

#include "UEigenkonto.h"
#include "UFailure.h"
#include "UMapPopup.h"
#include "UTagtextList.h"
#include "UWaehrung.h"
#include "UZentavoDialogItems.h"
#include "resources/ResourceManager.h"

namespace {

// Yes and no as the columns write them: item 1 (no) or 2 (yes).
constexpr int16_t kJaNeinTexte = 2254;
// The next automatic retrieval: not possible (1), due now (2).
constexpr int16_t kAbrufTexte = 2255;
constexpr int16_t kBankleistungMap = 2266;
// 215 is the lozenge in the Mac Roman set. Where char is signed the constant becomes -41, as does
// the same byte in a text, so the comparisons below still match; a plain 215 would never equal
// such a char.
constexpr char kLozenge = static_cast<char>(215);

// The coded columns write the text of a tag: the column's 'TMAP' gives the
// tag of the stored code, the 'TAGs' resource its text.
constexpr int16_t kEigenkontoTags = 2250;
constexpr int16_t kEintragTags = 2300;
constexpr int16_t kVerfahrenMap = 2250;
constexpr int16_t kAbrufartMap = 2251;
constexpr int16_t kZugangsartMap = 2252;
constexpr int16_t kAuftragsartMap = 2308;
constexpr int16_t kEintragsartMap = 2309;

std::string JaNein(bool value) { return res::GetIndString(kJaNeinTexte, value ? 2 : 1); }

// A yes/no column, read through the import's tag list.
bool ReadYesNoColumn(std::string_view text, bool& value, TTagtextList* tags) {
    // Read into a local first, so that a text that is neither yes nor no leaves the caller's value
    // as it was. The other readers below keep to the same rule.
    bool read = false;
    if (!TextToBoolean(text, read, tags))
        return false;
    value = read;
    return true;
}

// Goes from code to tag and from tag to text. A code that the map lacks gives an empty text, not
// an error; in columns 36, 46, 50 and 51 an import reads such an empty text back as 0.
std::string CodeText(int16_t code, int16_t mapId, int16_t tagsId) {
    int16_t tag = -1;
    return LookupTMAP(code, mapId, tag) ? GetTAGsText(tag, tagsId) : std::string();
}

// A code column's text: a tag text of the import's tag list that the
// column's map takes back to a code, else the number itself when `valid`
// allows it.
template <typename Valid>
bool ReadCode(std::string_view text, TTagtextList* tags, int16_t mapId, Valid valid, int16_t& code) {
    if (tags) {
        // Only the first kTagTextMaxLength characters take part in the search. A tag that is found
        // but that this column's map does not know is no failure yet: the text then gets its
        // chance as a number.
        const int16_t tag = tags->FindTag(text.substr(0, kTagTextMaxLength));
        int16_t mapped = 0;
        if (tag != -1 && ReverseLookupTMAP(tag, mapId, mapped)) {
            code = mapped;
            return true;
        }
    }
    // `valid` judges numbers only; a code that came from the map above is taken without it.
    // Without a tag list this is the only way in.
    int16_t number = 0;
    if (!StringToInteger(text, number) || !valid(number))
        return false;
    code = number;
    return true;
}

bool OneOfCodes(int16_t value, std::initializer_list<int16_t> codes) {
    return std::find(codes.begin(), codes.end(), value) != codes.end();
}

// The numbers column 46 takes, with gaps: 4, for instance, is refused.
bool IsImportAbrufart(int16_t value) { return OneOfCodes(value, {0, 1, 3, 5, 6, 7, 8, 9, 10, 20, 21}); }

// The numbers column 50 takes. A new code has to be added here as well as to the map, or its tag
// text would be imported while its plain number is refused.
bool IsImportVerfahren(int16_t value) {
    return OneOfCodes(value, {0,   1,   10,  11,  20,  32,  33,  34,  35,  40,  41,  42,  43,   100, 102,
                              150, 152, 160, 170, 203, 205, 206, 207, 208, 209, 227, 229, 5000, 5001});
}

bool IsImportAuftragsart(int16_t value) {
    // The ranges leave out 2 and 11 to 29: 10 and 30 are taken, 29 is not.
    return value == 0 || value == 1 || (value >= 3 && value <= 10) || (value >= 30 && value <= 52);
}

// An entry kind of new orders: a tag text or a number 1 to 4.
bool ReadEintragsartColumn(std::string_view text, TTagtextList* tags, int16_t& kind) {
    return ReadCode(text, tags, kEintragsartMap, [](int16_t v) { return v >= 1 && v <= 4; }, kind);
}

// An order type of new orders: empty for none, a tag text or one of the
// order types there are.
bool ReadAuftragsartColumn(std::string_view text, TTagtextList* tags, int16_t& type) {
    if (text.empty()) {
        type = 0;
        return true;
    }
    return ReadCode(text, tags, kAuftragsartMap, IsImportAuftragsart, type);
}

// Columns 46, 50 and 51: an empty text is code 0.
template <typename Valid>
bool ReadCodeColumn(std::string_view text, TTagtextList* tags, int16_t mapId, Valid valid, int16_t& code) {
    if (text.empty()) {
        code = 0;
        return true;
    }
    return ReadCode(text, tags, mapId, valid, code);
}

// Counts bytes, not characters. A text shorter than `length` is returned whole, and an empty one
// is allowed.
std::string CutColumn(std::string_view text, std::size_t length) { return std::string(text.substr(0, length)); }

bool ReadShort(std::string_view text, int16_t low, int16_t high, int16_t& value) {
    int16_t read = 0;
    // Both bounds belong to the range. Callers that pass INT16_MIN and INT16_MAX set no limit
    // beyond what the 16-bit number has itself.
    if (!StringToInteger(text, read) || read < low || read > high)
        return false;
    value = read;
    return true;
}

bool ReadLong(std::string_view text, int32_t& value) {
    int32_t read = 0;
    if (!StringToLongint(text, read))
        return false;
    value = read;
    return true;
}

bool ReadDate(std::string_view text, DMYLong& date) {
    DMYLong read = 0;
    if (!StringToDate(text, read))
        return false;
    date = read;
    return true;
}

// An amount of 0 or more; a currency other than DEM and EUR is converted
// into EUR, an amount without currency leaves its currency unset.
bool ReadAmount(std::string_view text, double& amount, WaehrungCode& currency) {
    double cents = 0;
    bool known = false;
    WaehrungCode code = kNoWaehrung;
    // Amounts are held in cents. A negative one is refused before either output is touched, so
    // amount and currency change together or not at all.
    if (!ParseBetragWithWaehrung(text, cents, known, code) || cents < 0)
        return false;
    if (code != kNoWaehrung && code != kWaehrungDEM && code != kWaehrungEUR) {
        // With no currency list there is nothing to convert with, and the amount is stored as 0
        // EUR; the column still counts as read.
        cents = gWaehrungKartei ? gWaehrungKartei->ConvertByCode(code, kWaehrungEUR, true, cents) : 0;
        code = kWaehrungEUR;
    }
    amount = cents;
    currency = code;
    return true;
}

// An amount column's text. An amount read without a currency keeps its
// currency unset until the account is checked; it is written without the
// currency's blank, which no import would take back.
std::string AmountColumn(WaehrungCode currency, double cents) {
    return currency == kNoWaehrung ? CentsToBetragStr(cents) : CentsToWaehrungBetragStr(currency, cents);
}

bool ReadInt64(std::string_view text, uint64_t& value) {
    // strtoll needs a closing zero, which a string_view does not promise. It also sets errno only
    // on failure, so errno has to be cleared beforehand for the test below to mean anything.
    const std::string copy(text);
    errno = 0;
    char* end = nullptr;
    const long long read = std::strtoll(copy.c_str(), &end, 10);
    // An empty text needs its own test because strtoll stops at once on its closing zero and would
    // pass as 0. The last test refuses trailing characters: "12x" stops at the x.
    if (copy.empty() || errno != 0 || *end != '\0')
        return false;
    // Read as signed because column 52 is written as signed: a set with all 64 bits on is written
    // as -1, and the cast turns -1 back into the same bits.
    value = static_cast<uint64_t>(read);
    return true;
}

} // namespace

std::string GetEigenkontoTagText(int16_t value) { return CodeText(value, kVerfahrenMap, kEigenkontoTags); }

// Keeps a text of several lines on one line. One byte replaces one byte, so the length stays the
// same, and LozengeToReturn undoes it on import.
std::string ReturnToLozenge(std::string_view text) {
    std::string result(text);
    for (char& c : result)
        if (c == '\r')
            c = kLozenge;
    return result;
}

std::string LozengeToReturn(std::string_view text) {
    std::string result(text);
    for (char& c : result)
        if (c == kLozenge)
            c = '\r';
    return result;
}

int16_t TEigenkonto::GetColumnCount() { return kEigenkontoColumnCount; }

// Closes the gaps in the numbering: 200 to 205 become 81 to 86, and 5000 and 5001 become 87 and
// 88. Field 203, for example, gives 203 - 200 + 81 = 84. Other numbers stay as they are.
int16_t TEigenkonto::MapFieldNo(int16_t field) {
    if (field >= 200 && field <= 205)
        return static_cast<int16_t>(field - 200 + 81);
    if (field == 5000 || field == 5001)
        return static_cast<int16_t>(field - 5000 + 87);
    return field;
}

void TEigenkonto::GetColumnText(int16_t field, int16_t format, std::string& text) {
    // Cleared first because numbers without a case, such as 11, 16 or 43, fall through to the
    // default and must come out empty rather than with the caller's old text.
    text.clear();
    // Position within a run of five columns: field 20 with first 18 gives 2. The case labels keep
    // the index within 0 to 4, so a label added to a run needs a longer array as well.
    const auto tageIndex = [&](int16_t first) { return static_cast<std::size_t>(field - first); };
    switch (field) {
    case 1: case 2: case 3: case 4: case 5:
        // Columns 1 to 5 are the base class's 2 to 6. Its column 1 is shown as 101, and its 8 and
        // 9 as 64 and 65; the import shifts the numbers in the same way.
        TKonto::GetColumnText(static_cast<int16_t>(field + 1), format, text);
        break;
    case 6:
        text = format == 3 ? ReturnToLozenge(fDateiAnschrift) : fDateiAnschrift;
        break;
    case 7: text = fDateiAnsprechpartner; break;
    case 8: text = fDateiTelefon; break;
    case 9: text = NumberToStr10Digits(fDateiReferenz); break;
    case 10: text = NumberToStr13Digits(fDruckNummer); break;
    case 12: text = AmountColumn(fHoechstbetragWaehrung, fHoechstbetrag); break;
    case 13: text = JaNein(fSchalter13); break;
    case 14: text = JaNein(fSchalter14); break;
    // Yes for every code but 0. Column 37 then says whether the code is 3, and column 46 gives the
    // code itself.
    case 15: text = JaNein(fAbrufart != 0); break;
    case 17: text = DateToString(fStandDatum); break;
    case 18: case 19: case 20: case 21: case 22:
        text = std::to_string(fTageB[tageIndex(18)]);
        break;
    case 23: case 24: case 25: case 26: case 27:
        text = std::to_string(fTageW[tageIndex(23)]);
        break;
    case 28: text = std::to_string(fDatumsRegel); break;
    case 29: text = std::to_string(fEintragsarten); break;
    case 30: text = std::to_string(fDateiZahlungsarten); break;
    case 31: text = std::to_string(fDruckZahlungsarten); break;
    case 34: text = std::to_string(fKanal3Zahlungsarten); break;
    case 35: text = CodeText(fVorgabeArt, kEintragsartMap, kEintragTags); break;
    case 36: text = CodeText(fVorgabeAuftragsart, kAuftragsartMap, kEintragTags); break;
    case 37: text = JaNein(fAbrufart == 3); break;
    case 38: text = std::to_string(fAnzahlschwelle); break;
    case 39: text = DateToString(fLetzterAbruf); break;
    case 40: text = std::to_string(fAbrufIntervall); break;
    case 41: text = std::to_string(fStandNummer); break;
    case 42: text = std::to_string(fSpalte42Wert); break;
    case 44: text = WaehrungCodeToText(fWaehrung); break;
    case 45: text = DateToString(fEuroDatum); break;
    case 46: text = CodeText(fAbrufart, kAbrufartMap, kEigenkontoTags); break;
    case 47: text = fZugangAdresse; break;
    case 48: text = fBenutzerkennung; break;
    case 49: text = fKundenID; break;
    case 50: text = GetEigenkontoTagText(fVerfahren); break;
    case 51:
        // fZugangsart is wider than the 16-bit codes of the map. A value outside their range gives
        // an empty text, where a bare cast could turn it into some other valid code.
        if (fZugangsart >= INT16_MIN && fZugangsart <= INT16_MAX)
            text = CodeText(static_cast<int16_t>(fZugangsart), kZugangsartMap, kEigenkontoTags);
        break;
    // Written as signed, the form that ReadInt64 takes back.
    case 52: text = std::to_string(static_cast<int64_t>(fGeschaeftsvorfaelle)); break;
    case 53: text = AmountColumn(fZugangHoechstbetragWaehrung, fZugangHoechstbetrag); break;
    case 54: text = std::to_string(fSammelAbAnzahl); break;
    case 55: text = std::to_string(fHBCIVersion); break;
    case 56: text = JaNein(fOptionKSVZ); break;
    case 57: text = JaNein(fOptionKFVZ); break;
    case 59: text = JaNein(fOptionKMEM); break;
    case 60: text = fUnterkontomerkmal; break;
    case 61: text = std::to_string(GetOptionKAQL()); break;
    case 62: text = AmountColumn(fKreditlimitWaehrung, fKreditlimit); break;
    case 63: text = BLZToDisplayStr(fZugangBLZ); break;
    case 64: TKonto::GetColumnText(8, format, text); break;
    case 65: TKonto::GetColumnText(9, format, text); break;
    case 66: text = BLZToStr(fFilialnummer); break;
    case 67:
        // Codes below 10 get a leading zero, so 5 is written as "05"; 0 stands for no code and
        // leaves the column empty.
        if (fOptionKBLS != 0)
            text = (fOptionKBLS < 10 ? "0" : "") + std::to_string(fOptionKBLS);
        break;
    case 68: text = fIBAN; break;
    case 69: text = JaNein(fOptionCGBT); break;
    case 70: text = fDepotUnterkontomerkmal; break;
    case 71: text = fGlaeubigerID; break;
    case 72: text = fBIC; break;
    case 73: text = std::to_string(fOptionPAUT); break;
    // The member holds the opposite of what the column says, as in column 78, so both are negated
    // here and again on import. Columns 75 and 76 show their members unchanged.
    case 74: text = JaNein(!fOptionKWVOAus); break;
    case 75: text = JaNein(fOptionKSUMAus); break;
    case 76: text = JaNein(fOptionKILSAus); break;
    case 77: text = JaNein(fOptionKFKT); break;
    case 78: text = JaNein(!fNegativFarbigAus); break;
    case 79: text = std::to_string(fZusatztageSepaGutschrift); break;
    case 80: text = std::to_string(fZusatztageSepaLastschrift); break;
    case 100: text = GetKontonummer(1000); break;
    case 101: TKonto::GetColumnText(1, format, text); break;
    case 201: text = CentsToSignedBetragStr(GetKontostandIn(kWaehrungDEM)); break;
    case 202: text = CentsToSignedBetragStr(GetKontostandIn(kWaehrungEUR)); break;
    case 203: text = CentsToSignedBetragWaehrungStr(fWaehrung, GetKontostandIn(fWaehrung)); break;
    case 204: {
        if (!IsAbrufMoeglich()) {
            text = res::GetIndString(kAbrufTexte, 1);
            break;
        }
        const DMYLong today = Today();
        // The interval counts from the last retrieval. A result before today is raised to today
        // and so shows as due now; only a later one is shown as a date.
        DMYLong next = AddToDate(fAbrufIntervall, 0, 0, fLetzterAbruf, false);
        if (next < today)
            next = today;
        text = next > today ? DateToString(next) : res::GetIndString(kAbrufTexte, 2);
        break;
    }
    case 205:
        // The balance is asked for in the credit limit's currency so that both terms match: a
        // balance of -50000 cents and a limit of 100000 cents give 50000, or 500.00 still to
        // spend.
        text = CentsToSignedBetragWaehrungStr(fKreditlimitWaehrung,
                                              GetKontostandIn(fKreditlimitWaehrung) + fKreditlimit);
        break;
    default:
        break;
    }
}

bool TEigenkonto::ImportFieldText(int16_t field, std::string_view text, void* context) {
    // The cast is unchecked: `context` has to be a TTagtextList or nil.
    auto* tags = static_cast<TTagtextList*>(context);
    const auto ReadJaNein = [tags](std::string_view t, bool& value) { return ReadYesNoColumn(t, value, tags); };
    // A lambda, so that the many returns inside it all pass through the one try block at the end.
    const auto readColumn = [&]() -> bool {
        const auto tageIndex = [&](int16_t first) { return static_cast<std::size_t>(field - first); };
        switch (field) {
        case 1: case 2: case 3: case 4: case 5:
            return TKonto::ImportFieldText(static_cast<int16_t>(field + 1), text, context);
        // Cut first, then converted; as the conversion keeps the length, the address stays within
        // 131 bytes.
        case 6: fDateiAnschrift = LozengeToReturn(CutColumn(text, 131)); return true;
        case 7: fDateiAnsprechpartner = CutColumn(text, 21); return true;
        case 8: fDateiTelefon = CutColumn(text, 21); return true;
        case 9: {
            double number = 0;
            if (!StrToNumber10Digits(text, number))
                return false;
            fDateiReferenz = number;
            return true;
        }
        case 10: {
            double number = 0;
            if (!StrToNumber13Digits(text, number))
                return false;
            fDruckNummer = number;
            return true;
        }
        case 11: case 16: case 32: case 33:
            // These numbers are accepted and their text is ignored, so a file that has them is not
            // refused. GetColumnText writes nothing for them.
            return true;
        case 12: return ReadAmount(text, fHoechstbetrag, fHoechstbetragWaehrung);
        case 13: return ReadJaNein(text, fSchalter13);
        case 14: return ReadJaNein(text, fSchalter14);
        case 15: case 37: case 43: case 74: case 78: {
            bool value = false;
            if (!ReadJaNein(text, value))
                return false;
            // Column 15 knows only 0 and 1, and column 37 raises a 1 to 3, so the order counts: 15
            // before 37 gives 3, the reverse leaves 1. Column 46 has to follow both if its finer
            // code is to last. A no in column 37 changes nothing.
            if (field == 15)
                fAbrufart = value ? 1 : 0;
            else if (field == 37 && value && fAbrufart == 1)
                fAbrufart = 3;
            else if (field == 43)
                fOptionPAUT = value ? 2 : 1;
            else if (field == 74)
                fOptionKWVOAus = !value;
            else if (field == 78)
                fNegativFarbigAus = !value;
            return true;
        }
        case 17: return ReadDate(text, fStandDatum);
        case 18: case 19: case 20: case 21: case 22:
            return ReadShort(text, 0, 365, fTageB[tageIndex(18)]);
        case 23: case 24: case 25: case 26: case 27:
            return ReadShort(text, 0, 365, fTageW[tageIndex(23)]);
        case 28: return ReadShort(text, 1, 3, fDatumsRegel);
        // The bit sets of columns 29 to 31 are taken as they come; Validate cuts them to the known
        // bits.
        case 29: return ReadLong(text, fEintragsarten);
        case 30: return ReadLong(text, fDateiZahlungsarten);
        case 31: return ReadLong(text, fDruckZahlungsarten);
        case 34: {
            // The text has to be a number, but fKanal3Zahlungsarten keeps its value: this column
            // is written and not taken back.
            int32_t ignored = 0;
            return ReadLong(text, ignored);
        }
        case 35: {
            int16_t kind = 0;
            if (!ReadEintragsartColumn(text, tags, kind))
                return false;
            // A 0 can only come from the map, as plain numbers start at 1. It counts as read but
            // leaves the present kind in place.
            if (kind != 0)
                fVorgabeArt = kind;
            return true;
        }
        case 36: return ReadAuftragsartColumn(text, tags, fVorgabeAuftragsart);
        case 38: return ReadShort(text, 0, INT16_MAX, fAnzahlschwelle);
        case 39: return ReadDate(text, fLetzterAbruf);
        case 40: return ReadShort(text, 0, INT16_MAX, fAbrufIntervall);
        case 41: return ReadShort(text, 0, INT16_MAX, fStandNummer);
        case 42: return ReadShort(text, INT16_MIN, INT16_MAX, fSpalte42Wert);
        case 44: {
            // No text means EUR. Otherwise case does not matter, and currencies other than DEM and
            // EUR are refused even when their code is known.
            if (text.empty()) {
                fWaehrung = kWaehrungEUR;
                return true;
            }
            std::string upper(text);
            for (char& c : upper)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            const WaehrungCode code = TextToWaehrungCode(upper);
            if (code != kWaehrungDEM && code != kWaehrungEUR)
                return false;
            fWaehrung = code;
            return true;
        }
        case 45: return ReadDate(text, fEuroDatum);
        case 46: return ReadCodeColumn(text, tags, kAbrufartMap, IsImportAbrufart, fAbrufart);
        case 47: fZugangAdresse = std::string(text); return true;
        case 48: fBenutzerkennung = std::string(text); return true;
        case 49: fKundenID = CutColumn(text, 30); return true;
        case 50: return ReadCodeColumn(text, tags, kVerfahrenMap, IsImportVerfahren, fVerfahren);
        case 51: {
            // Read through a 16-bit local because the reader can't write into the wider
            // fZugangsart. Plain numbers from 0 to 80 are allowed.
            int16_t kind = 0;
            if (!ReadCodeColumn(text, tags, kZugangsartMap, [](int16_t v) { return v >= 0 && v <= 80; }, kind))
                return false;
            fZugangsart = kind;
            return true;
        }
        case 52:
            // An empty text is accepted and keeps the present set, unlike a 0, which clears it.
            // Bits beyond the known transactions are removed in Validate.
            return text.empty() || ReadInt64(text, fGeschaeftsvorfaelle);
        case 53: return ReadAmount(text, fZugangHoechstbetrag, fZugangHoechstbetragWaehrung);
        case 54: return ReadShort(text, INT16_MIN, INT16_MAX, fSammelAbAnzahl);
        case 55: {
            int32_t version = 0;
            if (!StringToLongint(text, version))
                return false;
            // Checked before it is stored, so that an unknown version leaves the present one. 0 is
            // allowed beside the four version numbers.
            if (version != 0 && version != 201 && version != 210 && version != 220 && version != 300)
                return false;
            fHBCIVersion = version;
            return true;
        }
        case 56: return ReadJaNein(text, fOptionKSVZ);
        case 57: return ReadJaNein(text, fOptionKFVZ);
        // Two columns feed one option, so the later one wins. Only 77 is written by GetColumnText.
        case 58: case 77: return ReadJaNein(text, fOptionKFKT);
        case 59: return ReadJaNein(text, fOptionKMEM);
        case 60: fUnterkontomerkmal = CutColumn(text, 31); return true;
        case 61: {
            // An empty text leaves the option alone and still counts as read; a number has to be 1
            // or more.
            if (text.empty())
                return true;
            int16_t value = 0;
            if (!ReadShort(text, 1, INT16_MAX, value))
                return false;
            SetOptionKAQL(value);
            return true;
        }
        case 62: return ReadAmount(text, fKreditlimit, fKreditlimitWaehrung);
        case 63: {
            BLZ code = 0;
            if (!ParseBLZ(text, code, true))
                return false;
            fZugangBLZ = code;
            return true;
        }
        case 64: return TKonto::ImportFieldText(8, text, context);
        case 65: return TKonto::ImportFieldText(9, text, context);
        case 66: {
            BLZ code = 0;
            if (!ParseBLZ(text, code, false))
                return false;
            fFilialnummer = code;
            return true;
        }
        case 67: {
            int16_t value = 0;
            // The map is the list of allowed codes: a lookup that gives 0 refuses the number.
            if (!StringToInteger(text, value) || LookupPMapSecond(value, kBankleistungMap) == 0)
                return false;
            fOptionKBLS = value;
            return true;
        }
        // Only cut, not checked. Format, country and check digits are looked at by
        // CheckEigenkontoIBAN when the account is validated, so a wrong IBAN is reported there
        // rather than lost here.
        case 68: fIBAN = CutColumn(text, 43); return true;
        case 69: return ReadJaNein(text, fOptionCGBT);
        case 70: fDepotUnterkontomerkmal = CutColumn(text, 31); return true;
        case 71: fGlaeubigerID = CutColumn(text, 35); return true;
        case 72: {
            // The format is checked on the whole text, before the cut, so an overlong text is not
            // shortened into a passable one first. An empty text clears the BIC.
            if (!text.empty() && !IsValidBICFormat(text))
                return false;
            std::string bic = CutColumn(text, 11);
            for (char& c : bic)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            fBIC = bic;
            return true;
        }
        case 73:
            // An empty text is the same as a yes in column 43: code 2.
            if (text.empty()) {
                fOptionPAUT = 2;
                return true;
            }
            return ReadShort(text, 1, 4, fOptionPAUT);
        case 75: return ReadJaNein(text, fOptionKSUMAus);
        case 76: return ReadJaNein(text, fOptionKILSAus);
        case 79: return ReadShort(text, INT16_MIN, INT16_MAX, fZusatztageSepaGutschrift);
        case 80: return ReadShort(text, INT16_MIN, INT16_MAX, fZusatztageSepaLastschrift);
        default:
            // Also reached by the columns that are only shown, such as 100 and 201 to 205: they
            // are worked out from other values and can't be imported.
            return false;
        }
    };
    // A column whose reading raises (a missing map, say) is not taken.
    try {
        return readColumn();
    } catch (...) {
        // current_exception gives the failure only while the handler runs, so it is passed on from
        // inside it.
        CaughtFailure(std::current_exception());
        return false;
    }
}
