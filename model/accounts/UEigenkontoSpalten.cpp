// The own account's numbered columns: the texts that lists, text exports
// and the XML form show, and the texts the import takes.
#include <cerrno>
#include <cstdlib>

#include "UEigenkonto.h"
#include "UMapPopup.h"
#include "UWaehrung.h"
#include "UZentavoDialogItems.h"
#include "resources/ResourceManager.h"

namespace {

// Yes and no as the columns write them: item 1 (no) or 2 (yes).
constexpr int16_t kJaNeinTexte = 2254;
// The next automatic retrieval: not possible (1), due now (2).
constexpr int16_t kAbrufTexte = 2255;
constexpr int16_t kBankleistungMap = 2266;
constexpr char kLozenge = static_cast<char>(215);

std::string JaNein(bool value) { return res::GetIndString(kJaNeinTexte, value ? 2 : 1); }

// A yes/no column: "0" or "1", the columns' own texts, or empty for no.
bool ReadJaNein(std::string_view text, bool& value) {
    if (text.empty() || text == "0" || text == JaNein(false)) {
        value = false;
        return true;
    }
    if (text == "1" || text == JaNein(true)) {
        value = true;
        return true;
    }
    return false;
}

std::string CutColumn(std::string_view text, std::size_t length) { return std::string(text.substr(0, length)); }

bool ReadShort(std::string_view text, int16_t low, int16_t high, int16_t& value) {
    int16_t read = 0;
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
    if (!ParseBetragWithWaehrung(text, cents, known, code) || cents < 0)
        return false;
    if (code != kNoWaehrung && code != kWaehrungDEM && code != kWaehrungEUR) {
        cents = gWaehrungKartei ? gWaehrungKartei->ConvertByCode(code, kWaehrungEUR, true, cents) : 0;
        code = kWaehrungEUR;
    }
    amount = cents;
    currency = code;
    return true;
}

bool ReadInt64(std::string_view text, uint64_t& value) {
    const std::string copy(text);
    errno = 0;
    char* end = nullptr;
    const long long read = std::strtoll(copy.c_str(), &end, 10);
    if (copy.empty() || errno != 0 || *end != '\0')
        return false;
    value = static_cast<uint64_t>(read);
    return true;
}

} // namespace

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

int16_t TEigenkonto::MapFieldNo(int16_t field) {
    if (field >= 200 && field <= 205)
        return static_cast<int16_t>(field - 200 + 81);
    if (field == 5000 || field == 5001)
        return static_cast<int16_t>(field - 5000 + 87);
    return field;
}

void TEigenkonto::GetColumnText(int16_t field, int16_t format, std::string& text) {
    text.clear();
    const auto tageIndex = [&](int16_t first) { return static_cast<std::size_t>(field - first); };
    switch (field) {
    case 1: case 2: case 3: case 4: case 5:
        TKonto::GetColumnText(static_cast<int16_t>(field + 1), format, text);
        break;
    case 6:
        text = format == 3 ? ReturnToLozenge(fDateiAnschrift) : fDateiAnschrift;
        break;
    case 7: text = fDateiAnsprechpartner; break;
    case 8: text = fDateiTelefon; break;
    case 9: text = NumberToStr10Digits(fDateiReferenz); break;
    case 10: text = NumberToStr13Digits(fDruckNummer); break;
    case 12: text = CentsToWaehrungBetragStr(fHoechstbetragWaehrung, fHoechstbetrag); break;
    case 13: text = JaNein(fSchalter13); break;
    case 14: text = JaNein(fSchalter14); break;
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
    case 37: text = JaNein(fAbrufart == 3); break;
    case 38: text = std::to_string(fAnzahlschwelle); break;
    case 39: text = DateToString(fLetzterAbruf); break;
    case 40: text = std::to_string(fAbrufIntervall); break;
    case 41: text = std::to_string(fStandNummer); break;
    case 42: text = std::to_string(fSpalte42Wert); break;
    case 44: text = WaehrungCodeToText(fWaehrung); break;
    case 45: text = DateToString(fEuroDatum); break;
    case 47: text = fZugangAdresse; break;
    case 48: text = fBenutzerkennung; break;
    case 49: text = fKundenID; break;
    case 52: text = std::to_string(static_cast<int64_t>(fGeschaeftsvorfaelle)); break;
    case 53: text = CentsToWaehrungBetragStr(fZugangHoechstbetragWaehrung, fZugangHoechstbetrag); break;
    case 54: text = std::to_string(fSammelAbAnzahl); break;
    case 55: text = std::to_string(fHBCIVersion); break;
    case 56: text = JaNein(fOptionKSVZ); break;
    case 57: text = JaNein(fOptionKFVZ); break;
    case 59: text = JaNein(fOptionKMEM); break;
    case 60: text = fUnterkontomerkmal; break;
    case 61: text = std::to_string(GetOptionKAQL()); break;
    case 62: text = CentsToWaehrungBetragStr(fKreditlimitWaehrung, fKreditlimit); break;
    case 63: text = BLZToDisplayStr(fZugangBLZ); break;
    case 64: TKonto::GetColumnText(8, format, text); break;
    case 65: TKonto::GetColumnText(9, format, text); break;
    case 66: text = BLZToStr(fFilialnummer); break;
    case 67:
        if (fOptionKBLS != 0)
            text = (fOptionKBLS < 10 ? "0" : "") + std::to_string(fOptionKBLS);
        break;
    case 68: text = fIBAN; break;
    case 69: text = JaNein(fOptionCGBT); break;
    case 70: text = fDepotUnterkontomerkmal; break;
    case 71: text = fGlaeubigerID; break;
    case 72: text = fBIC; break;
    case 73: text = std::to_string(fOptionPAUT); break;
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
        DMYLong next = AddToDate(fAbrufIntervall, 0, 0, fLetzterAbruf, false);
        if (next < today)
            next = today;
        text = next > today ? DateToString(next) : res::GetIndString(kAbrufTexte, 2);
        break;
    }
    case 205:
        text = CentsToSignedBetragWaehrungStr(fKreditlimitWaehrung,
                                              GetKontostandIn(fKreditlimitWaehrung) + fKreditlimit);
        break;
    default:
        break;
    }
}

bool TEigenkonto::ImportFieldText(int16_t field, std::string_view text, void* context) {
    const auto tageIndex = [&](int16_t first) { return static_cast<std::size_t>(field - first); };
    switch (field) {
    case 1: case 2: case 3: case 4: case 5:
        return TKonto::ImportFieldText(static_cast<int16_t>(field + 1), text, context);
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
        return true;
    case 12: return ReadAmount(text, fHoechstbetrag, fHoechstbetragWaehrung);
    case 13: return ReadJaNein(text, fSchalter13);
    case 14: return ReadJaNein(text, fSchalter14);
    case 15: case 37: case 43: case 74: case 78: {
        bool value = false;
        if (!ReadJaNein(text, value))
            return false;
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
    case 29: return ReadLong(text, fEintragsarten);
    case 30: return ReadLong(text, fDateiZahlungsarten);
    case 31: return ReadLong(text, fDruckZahlungsarten);
    case 34: {
        int32_t ignored = 0;
        return ReadLong(text, ignored);
    }
    case 38: return ReadShort(text, 0, INT16_MAX, fAnzahlschwelle);
    case 39: return ReadDate(text, fLetzterAbruf);
    case 40: return ReadShort(text, 0, INT16_MAX, fAbrufIntervall);
    case 41: return ReadShort(text, 0, INT16_MAX, fStandNummer);
    case 42: return ReadShort(text, INT16_MIN, INT16_MAX, fSpalte42Wert);
    case 44: {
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
    case 47: fZugangAdresse = std::string(text); return true;
    case 48: fBenutzerkennung = std::string(text); return true;
    case 49: fKundenID = CutColumn(text, 30); return true;
    case 52:
        return text.empty() || ReadInt64(text, fGeschaeftsvorfaelle);
    case 53: return ReadAmount(text, fZugangHoechstbetrag, fZugangHoechstbetragWaehrung);
    case 54: return ReadShort(text, INT16_MIN, INT16_MAX, fSammelAbAnzahl);
    case 55: {
        int32_t version = 0;
        if (!StringToLongint(text, version))
            return false;
        if (version != 0 && version != 201 && version != 210 && version != 220 && version != 300)
            return false;
        fHBCIVersion = version;
        return true;
    }
    case 56: return ReadJaNein(text, fOptionKSVZ);
    case 57: return ReadJaNein(text, fOptionKFVZ);
    case 58: case 77: return ReadJaNein(text, fOptionKFKT);
    case 59: return ReadJaNein(text, fOptionKMEM);
    case 60: fUnterkontomerkmal = CutColumn(text, 31); return true;
    case 61: {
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
        if (!StringToInteger(text, value) || LookupPMapSecond(value, kBankleistungMap) == 0)
            return false;
        fOptionKBLS = value;
        return true;
    }
    case 68: fIBAN = CutColumn(text, 43); return true;
    case 69: return ReadJaNein(text, fOptionCGBT);
    case 70: fDepotUnterkontomerkmal = CutColumn(text, 31); return true;
    case 71: fGlaeubigerID = CutColumn(text, 35); return true;
    case 72: {
        if (!text.empty() && !IsValidBICFormat(text))
            return false;
        std::string bic = CutColumn(text, 11);
        for (char& c : bic)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        fBIC = bic;
        return true;
    }
    case 73:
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
        return false;
    }
}
