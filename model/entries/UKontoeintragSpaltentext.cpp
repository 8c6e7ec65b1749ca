// The entry's numbered fields as texts: what lists, printed forms, saved
// views, the XML document and the text exchange show of an entry, and how
// a text of such a field is read back into it. Coded values travel as the
// texts of their tags (the field's 'TMAP' gives the tag, 'TAGs' 2300 its
// text), yes/no values as items of STR# 2305, line breaks inside a
// one-line text as the lozenge.
//
// The import is fed by outside files (text imports, pasted texts, the XML
// document): every text is length-checked and parsed before it touches a
// field, and a refused text leaves the field as it was.
#include <cmath>
#include <cstdlib>

#include "UAuslandExtension.h"
#include "UBank.h"
#include "UBankleitzahl.h"
#include "UEigenkonto.h"
#include "UFailure.h"
#include "UFremdkonto.h"
#include "UKontoeintrag.h"
#include "UKontoeintragArten.h"
#include "UKontoeintragServices.h"
#include "UKontoeintragSpaltentext.h"
#include "UMapPopup.h"
#include "UTagtextList.h"
#include "UWaehrung.h"
#include "UZentavoDialogItems.h"
#include "resources/ResourceManager.h"

namespace {

constexpr int16_t kSpaltenTitel = 2300;
constexpr int16_t kSpalteTags = 2300;
constexpr int16_t kSpalteJaNein = 2305;
constexpr int16_t kTANCodeTexte = 2314;
constexpr int16_t kKontoauszugZweck = 2800;
constexpr int16_t kTurnusTMAP = 2306;
constexpr int16_t kPurposeTMAP = 2307;
constexpr int16_t kArtTMAP = 2310;
constexpr int16_t kSequenzTMAP = 2311;
// An exclusive bound: ImportSepaText refuses texts of 36 characters and more, so 35 is the longest
// one taken.
constexpr int16_t kSepaTextLimit = 36;

// Kept as a plain pointer and not owned here, so the object has to live as long as it is set.
// While it is null, user names read as empty and names are imported as id 0.
BenutzerNamen* gBenutzerNamen = nullptr;

std::string SpalteSchnitt(std::string_view text, size_t length) { return std::string(text.substr(0, length)); }

std::string SpalteJaNein(bool value) { return res::GetIndString(kSpalteJaNein, value ? 2 : 1); }

// Goes from code to tag through the field's map and from tag to text through the tag list. A code
// the map does not hold gives an empty text.
std::string SpalteTagText(int16_t code, int16_t mapID) {
    int16_t tag = -1;
    return LookupTMAP(code, mapID, tag) ? GetTAGsText(tag, kSpalteTags) : std::string();
}

std::string SpalteDatumText(DMYLong date) { return date == 0 ? std::string() : DateToString(date); }

std::string SpalteZeilen(std::string_view text, int16_t format) {
    return format == 2 ? std::string(text) : ReturnToLozenge(text);
}

// An empty text is valid and clears the date to 0. The value is parsed into a local first, so that
// a refused text leaves the caller's field untouched; the readers below work the same way.
bool SpalteLeseDatum(std::string_view text, DMYLong& date) {
    DMYLong value = 0;
    if (!text.empty() && !StringToDate(text, value))
        return false;
    date = value;
    return true;
}

bool SpalteLeseJaNein(std::string_view text, bool& value, TTagtextList* tags) {
    bool read = false;
    if (!TextToBoolean(text, read, tags))
        return false;
    value = read;
    return true;
}

bool SpalteLeseLong(std::string_view text, int32_t& value) {
    int32_t read = 0;
    if (!StringToLongint(text, read))
        return false;
    value = read;
    return true;
}

// The code of a tag text of the import's tag list, through the field's map.
bool SpalteCodeAusTag(std::string_view text, int16_t mapID, TTagtextList* tags, int16_t& code) {
    // Without a tag list nothing can match, and the callers go on to read the text as a number.
    // code is written only when both the tag and its code were found.
    if (!tags)
        return false;
    const int16_t tag = tags->FindTag(text.substr(0, 51));
    int16_t value = 0;
    if (tag == -1 || !ReverseLookupTMAP(tag, mapID, value))
        return false;
    code = value;
    return true;
}

// Reads a coded field in two ways: as a tag text first, then as the plain number of the code. Only
// the number goes through gueltig, the caller's range test; a code from a tag is limited by what
// the field's map holds. An empty text is not read as a number, which is why callers with a
// default for it test for it beforehand.
template <typename Gueltig>
bool SpalteLeseCode(std::string_view text, int16_t mapID, TTagtextList* tags, Gueltig gueltig, int16_t& code) {
    if (SpalteCodeAusTag(text, mapID, tags, code))
        return true;
    int16_t value = 0;
    if (text.empty() || !StringToInteger(text, value) || !gueltig(value))
        return false;
    code = value;
    return true;
}

bool SpalteZwischen(int value, int low, int high) { return value >= low && value <= high; }

std::string SpalteUserName(int32_t id) { return gBenutzerNamen && id != 0 ? gBenutzerNamen->NameZuID(id) : std::string(); }

int32_t SpalteUserID(std::string_view name) { return gBenutzerNamen && !name.empty() ? gBenutzerNamen->IDZuName(name) : 0; }

std::string SpalteKontoName(TKonto* account) { return account ? account->GetBezeichnung() : std::string(); }

// Takes over the use the caller got with the bank and gives it back, so the caller must not touch
// the bank afterwards. Name and seat are copied into the text before ReleaseEntity for that
// reason. Null gives an empty text.
std::string SpalteBankText(TBank* bank, std::string_view separator, bool withSeat) {
    if (!bank)
        return {};
    std::string text = bank->GetName();
    if (withSeat)
        text += std::string(separator) + bank->GetSitz();
    ReleaseEntity(bank);
    return text;
}

// A TAN word as text: -1 nothing, a number from 0 up with six digits, a
// code below -1 as its text in the display formats.
std::string SpalteTANWortText(int32_t value, int16_t format) {
    if (value == -1)
        return {};
    if (value >= 0) {
        std::string digits = std::to_string(value);
        return digits.size() < 6 ? std::string(6 - digits.size(), '0') + digits : digits;
    }
    // The code's positive value is the item number: -3 reads item 3. The limit of -32767 keeps the
    // negated value within int16_t. The other formats write the number itself, which ImportTANText
    // can read back.
    if (format == 1 || format == 2)
        return res::GetIndString(kTANCodeTexte, static_cast<int16_t>(-std::max(value, -32767)));
    return std::to_string(value);
}

// A packed TAN is marked by 0x80 in the top byte, which makes it a large negative number. Small
// codes such as -4 have 0xFF there, so the two ranges do not meet.
bool SpalteIsPackedTAN(int32_t tan) { return tan < -1 && (static_cast<uint32_t>(tan) >> 24) == 0x80; }

// One leading minus is allowed, but a lone "-" and an empty text are not numbers.
bool SpalteNurZiffern(std::string_view text) {
    if (text.empty())
        return false;
    size_t start = text[0] == '-' ? 1 : 0;
    if (start == text.size())
        return false;
    for (size_t i = start; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9')
            return false;
    return true;
}


} // namespace

void SetBenutzerNamen(BenutzerNamen* names) { gBenutzerNamen = names; }

// Counts the consecutive fields 1 to 56. GetColumnText answers to fields from 101 up as well, but
// they are not part of this count.
int16_t TKontoeintrag::GetColumnCount() { return 56; }

// Turns a field number into the item of the title list. The cases close the gaps above 56 and end
// at 70; fields from 5000 up follow at 71, so 5015 gives 86. A field without a case keeps its own
// number.
int16_t TKontoeintrag::MapFieldNo(int16_t field) {
    if (field > 4999)
        return static_cast<int16_t>(field - 4929);
    switch (field) {
    case 139: return 57;
    case 140: return 58;
    case 141: return 59;
    case 142: return 60;
    case 143: return 61;
    case 145: return 62;
    case 146: return 63;
    case 148: return 64;
    case 149: return 65;
    case 150: return 66;
    case 151: return 67;
    case 152: return 68;
    case 153: return 69;
    case 158: return 70;
    default: return field;
    }
}

void TKontoeintrag::GetColumnTitle(int16_t field, std::string& text) {
    if (field >= 8001 && field <= 8028 && fAuslandExtension) {
        fAuslandExtension->GetFieldTitle(field, text);
        return;
    }
    const int16_t item = MapFieldNo(field);
    text = item > 0 ? res::GetIndString(kSpaltenTitel, item) : std::string();
}

void TKontoeintrag::GetTANText(std::string& text) {
    // The codes -4 to -1 show nothing here, although column 32 would look up a text for -4 to -2
    // in the display formats.
    if (fTAN >= -4 && fTAN <= -1) {
        text.clear();
        return;
    }
    GetColumnText(32, 1, text);
}

// Builds the text of one field from the members. The text is emptied first, so a case whose
// condition fails, and an unknown field, give an empty text. Formats 1 and 2 are for display, 2
// with real line breaks; 5 asks for plain amounts with their sign.
void TKontoeintrag::GetColumnText(int16_t field, int16_t format, std::string& text) {
    text.clear();
    const bool anzeige = format == 1 || format == 2;
    switch (field) {
    case 1: text = SpalteTagText(fEintragsart, kArtTMAP); break;
    case 2: text = SpalteTagText(fStatus, kStatusTMAP); break;
    case 3: text = SpalteTagText(fAuftragsart, kAuftragsartTMAP); break;
    case 4: text = SpalteKontoName(GetEigenkonto()); break;
    case 5:
        text = format == 1 && fEigenFormat == 1 ? BLZToDisplayStr(GetEigenBLZNummer()) : GetEigenBankcode(fEigenFormat);
        break;
    case 6: text = GetEigenKontonummer(fEigenFormat); break;
    case 7: text = GetEigenkontoName(); break;
    case 8: text = SpalteKontoName(GetFremdkonto()); break;
    case 9:
        text = format == 1 ? BLZToDisplayStr(GetFremdBLZNummer()) : GetFremdBankcode(fFremdFormat);
        break;
    case 10: text = GetFremdKontonummer(fFremdFormat); break;
    case 11: text = GetFremdkontoName(); break;
    case 12:
        if (anzeige && fEintragsart == kArtKontoauszug) {
            // Uses locals because each nested call empties the string it is given.
            std::string nummer, saldo;
            GetColumnText(101, format, nummer);
            GetColumnText(136, format, saldo);
            text = res::GetString(kKontoauszugZweck);
            ReplaceSubstring(text, "^1", nummer);
            ReplaceSubstring(text, "^3", saldo);
            // The purpose goes in last: it is free text, and a "^1" or "^3" standing in it must
            // not be replaced by the number or the balance.
            ReplaceSubstring(text, "^4", fVerwendungszweck);
            text = SpalteZeilen(text, format);
        } else {
            text = SpalteZeilen(fVerwendungszweck, format);
        }
        break;
    case 13:
    case 39: {
        const WaehrungCode code = field == 13 ? kWaehrungDEM : kWaehrungEUR;
        // Display formats and format 5 take the sign from GetBetragSigned. The remaining formats
        // write the stored member as it is.
        if (anzeige)
            text = CentsToSignedBetragStr(GetBetragSigned(code));
        else if (format == 5)
            text = CentsToPlainStr(GetBetragSigned(code));
        else
            text = CentsToPlainStr(field == 13 ? fBetragDM : fBetragEUR);
        break;
    }
    case 14: text = SpalteDatumText(fErfassungsdatum); break;
    case 15: text = SpalteDatumText(fBuchungsdatum); break;
    case 16: text = SpalteDatumText(fAusgefuehrtDatum); break;
    case 17: text = SpalteDatumText(fKontobuchDatum); break;
    case 18: text = SpalteDatumText(fSkontoDatum); break;
    case 19: text = SpalteDatumText(fGebuchtDatum); break;
    case 20: text = SpalteDatumText(fValutaDatum); break;
    case 21: text = SpalteJaNein(fSkontoAbsolut); break;
    case 22: text = CentsToBetragStr(fSaldoDM); break;
    case 23: text = SpalteJaNein(fWiederholung); break;
    case 24: text = std::to_string(fAnzahlAusfuehrungen); break;
    case 25: text = SpalteTagText(fTurnusCode, kTurnusTMAP); break;
    case 26: text = SpalteZeilen(GetEmpfaengerText(), format); break;
    case 27: text = GetErfassungsort(); break;
    case 28:
        // Display formats show the number for the two cheque kinds only; the others write it for
        // every kind, so that it is not lost in an exchange.
        if (fEintragsart == kArtScheckAus || fEintragsart == kArtScheckEin || !anzeige)
            text = NumberToStr13Digits(fSchecknummer);
        break;
    case 29: text = SpalteZeilen(fNotiz, format); break;
    case 30:
        // Codes 0 to 16 go through the tag texts; the others are turned into text by
        // PurposeCodeToText, the counterpart of SetPurposeCodeText in the import.
        if (fPurposeCode >= 0 && fPurposeCode <= 16)
            text = SpalteTagText(static_cast<int16_t>(fPurposeCode), kPurposeTMAP);
        else
            PurposeCodeToText(fPurposeCode, text);
        break;
    case 31: text = SpalteJaNein(fGesperrt); break;
    case 32:
        text = SpalteIsPackedTAN(fTAN) ? PackedTANText(fTAN, fTANErweiterung) : SpalteTANWortText(fTAN, format);
        break;
    case 33:
        // A packed TAN uses both words, and column 32 has already given them together; the
        // extension printed by itself would be a number without meaning.
        if (!SpalteIsPackedTAN(fTAN))
            text = SpalteTANWortText(fTANErweiterung, format);
        break;
    case 34: text = SpalteUserName(fAngelegtVon); break;
    case 35: text = SpalteUserName(fGeaendertVon); break;
    case 36: text = SpalteDatumText(fAenderungsdatum); break;
    case 37:
        if (fPrimanota != 0)
            text = std::to_string(fPrimanota);
        break;
    case 38: GetKategorieText(format, text); break;
    case 40: text = WaehrungCodeToText(GetWaehrung()); break;
    case 41: text = CentsToBetragStr(fSaldoEUR); break;
    case 42: text = SpalteZeilen(fBankText, format); break;
    case 43: text = fZusatztext; break;
    case 44: text = SpalteDatumText(fAusfuehrungsdatum); break;
    case 45: text = SpalteDatumText(fLetzteAusfuehrung); break;
    case 46: text = SpalteJaNein(fTerminSammelKennung); break;
    case 47: text = SpalteJaNein(fVonBank); break;
    case 48: text = SpalteJaNein(fZusatzkennzeichen); break;
    case 49: text = GetSepaReferenz(); break;
    case 50: text = GetMandatsreferenz(); break;
    case 51: text = SpalteDatumText(GetMandatsdatum()); break;
    case 52:
        if (fSequenzTyp != 0)
            text = SpalteTagText(fSequenzTyp, kSequenzTMAP);
        break;
    case 53: text = GetGlaeubigerID(); break;
    case 54: text = GetBankReferenz(); break;
    case 55: text = GetKundenReferenz(); break;
    case 56: text = GetRueckgabeReferenz(); break;

    case 101: text = NumberToIntStr(fSchecknummer); break;
    case 102: text = CentsToSignedBetragStr(fSaldoDM); break;
    case 103: text = SpalteJaNein(fIstVorlage); break;
    case 104: text = std::to_string(GetID()); break;
    case 105: text = std::to_string(fReserveID); break;
    case 106: text = std::to_string(fSammlerID); break;
    case 107: text = std::to_string(fPosition); break;
    // The same bank text in three layouts: seat on a new line, seat after a comma, or the name
    // alone. SpalteBankText releases the bank that the getter hands out.
    case 110: text = SpalteBankText(GetEigeneBank(), "\r", true); break;
    case 121: text = SpalteBankText(GetEigeneBank(), ", ", true); break;
    case 123: text = SpalteBankText(GetEigeneBank(), "", false); break;
    case 111: text = GetEigenBankcode(fEigenFormat); break;
    case 112: text = GetEigenKontonummer(1000); break;
    case 113: text = SpalteBankText(GetFremdeBank(), "\r", true); break;
    case 122: text = SpalteBankText(GetFremdeBank(), ", ", true); break;
    case 124: text = SpalteBankText(GetFremdeBank(), "", false); break;
    case 114: text = GetFremdBankcode(fFremdFormat); break;
    case 115: text = GetFremdKontonummer(1000); break;
    case 125: text = fFremdAdresse; break;
    case 126: text = fNotiz; break;
    case 127: text = fVerwendungszweck; break;
    case 128: text = SpalteSchnitt(GetTextschluesselText(0), 2); break;
    case 130: text = GetEigenKontonummerNormiert(); break;
    case 131: text = GetFremdKontonummer(fFremdFormat); break;
    case 134: text = CentsToSignedBetragStr(fSaldoEUR); break;
    case 135:
        if (GetWaehrung() == kWaehrungDEM)
            text = "DM";
        else if (GetWaehrung() == kWaehrungEUR)
            text = "EUR";
        break;
    case 136: text = CentsToSignedBetragWaehrungStr(GetWaehrung(), GetSaldoRoh(GetWaehrung())); break;
    case 139:
    case 140: {
        // The signed amount is split over two columns: 139 takes amounts from 0 up, 140 those down
        // to 0 with the sign turned. -2500 leaves 139 empty and puts 2500 into 140; 0 appears in
        // both.
        const double signedAmount = GetBetragSigned(GetWaehrung());
        if (field == 139 && signedAmount >= 0)
            text = CentsToWaehrungBetragStr(GetWaehrung(), signedAmount);
        else if (field == 140 && signedAmount <= 0)
            text = CentsToWaehrungBetragStr(GetWaehrung(), -signedAmount);
        break;
    }
    case 141:
    case 142: {
        // The same split for the euro amount; turning the sign for 142 lets both columns share one
        // test.
        const double eur = GetBetragSigned(kWaehrungEUR) * (field == 142 ? -1 : 1);
        if (eur >= 0)
            text = anzeige ? CentsToBetragStr(eur) : CentsToPlainStr(eur);
        break;
    }
    case 143:
        if (anzeige)
            text = CentsToSignedBetragWaehrungStr(GetWaehrung(), GetBetragSigned(GetWaehrung()));
        else
            text = CentsToWaehrungBetragStr(GetWaehrung(), fEintragsart == kArtKontoauszug
                                                               ? GetBetragOhneSaldo(GetWaehrung())
                                                               : GetBetrag(GetWaehrung()));
        break;
    case 144: text = res::GetIndString(kSpalteJaNein, fSammlerID != 0 ? 1 : 2); break;
    case 147: text = std::to_string(fFremdFormat); break;
    case 150:
    case 151:
    case 152:
    case 158: {
        // The source of the address parts depends on the kind: a direct debit reads them through
        // the GetFremdAdresse getters and has no 150, while a foreign transfer, and a SEPA
        // transfer whose order type IsTerminAuftragsart denies, use the other getters. For the
        // remaining kinds the four columns stay empty.
        const bool ausland = fEintragsart == kArtAuslandUeberweisung ||
                             (fEintragsart == kArtSepaUeberweisung && !IsTerminAuftragsart(fAuftragsart));
        if (fEintragsart == kArtSepaLastschrift) {
            if (field == 151)
                text = GetFremdAdresseStrasse();
            else if (field == 152)
                text = GetFremdAdresseOrt();
            else if (field == 158)
                text = GetFremdAdresseLand();
        } else if (ausland) {
            text = field == 150   ? GetFremdZusatz()
                   : field == 151 ? GetFremdStrasse()
                   : field == 152 ? GetFremdOrt()
                                  : GetFremdLand();
        }
        break;
    }
    case 153:
        if (TKonto* account = GetFremdkonto()) {
            // The counter-party can be an own account too, as column 8 of the import shows; the
            // cast then fails and the column stays empty. 127 is a column number of the account,
            // not of the entry.
            if (auto* fremd = dynamic_cast<TFremdkonto*>(account))
                fremd->GetColumnText(127, format, text);
        }
        break;
    case 154: {
        const std::string iban = GetEigenKontonummer(2000);
        // Drops the first two characters, in an IBAN the country letters: "DE89..." gives "89...".
        // The size test keeps substr(2) from throwing on a shorter text.
        text = iban.size() > 2 ? iban.substr(2) : std::string();
        break;
    }
    case 155: text = GetEigenBankcode(1); break;
    case 156: text = GetEigenBankcode(2000); break;
    case 157: text = GetEigenKontonummer(2000); break;
    case 5015:
        // For other kinds the same two members hold what columns 22 and 41 import, so 5015 to 5017
        // stay empty for them.
        if (fEintragsart == kArtSaldo || fEintragsart == kArtKontoauszug)
            text = CentsToWaehrungBetragStr(GetWaehrung(),
                                            GetWaehrung() == kWaehrungDEM ? fSaldoDM : fSaldoEUR);
        break;
    case 5016:
    case 5017:
        if (fEintragsart == kArtSaldo || fEintragsart == kArtKontoauszug)
            text = CentsToBetragStr(field == 5016 ? fSaldoDM : fSaldoEUR);
        break;
    case 5018: text = SpalteJaNein(fGegenbuchungAutomatisch); break;
    default:
        if (field >= 8001 && field <= 8027)
            GetAuslandColumnText(field, text);
        break;
    }
    // Cut once after the switch, so that no case has to watch the limit, not even the statement
    // template with a long purpose put into it.
    if (text.size() > 255)
        text.resize(255);
}

// ---- code conversions

bool TKontoeintrag::TextToKind(std::string_view text, int16_t& code, TTagtextList* tags) {
    if (SpalteCodeAusTag(text, kArtTMAP, tags, code))
        return true;
    int16_t value = 0;
    if (text.empty() || !StringToInteger(text, value))
        return false;
    // 21 and 23 are not in the list below, so they are replaced first, and the result still has to
    // pass the test. Numbers such as 1, 12 or 19 are refused.
    if (value == 21)
        value = kArtSammelauftrag;
    else if (value == 23)
        value = kArtSammler;
    if (!(SpalteZwischen(value, 2, 11) || value == 16 || value == 17 || value == 20 || value == 22))
        return false;
    code = value;
    return true;
}

bool TKontoeintrag::TextToPurposeCode(std::string_view text, int16_t& code, TTagtextList* tags) {
    // Empty means code 0. Then a tag text or a code number is tried, and only after that a
    // two-character text key: "51" is no valid code number, so "51000" goes to
    // TextschluesselToKlasse, whereas the number 16 is taken as code 16 before it gets there. A
    // class of 0 is no match.
    if (text.empty()) {
        code = 0;
        return true;
    }
    if (SpalteLeseCode(text, kPurposeTMAP, tags, [](int16_t v) { return SpalteZwischen(v, 0, 7) || SpalteZwischen(v, 12, 16); },
                 code))
        return true;
    if (text.size() == 2) {
        const int16_t klasse = TextschluesselToKlasse(std::string(text) + "000");
        if (klasse != 0) {
            code = klasse;
            return true;
        }
    }
    return false;
}

bool TKontoeintrag::TextToTurnus(std::string_view text, int16_t& code, TTagtextList* tags) {
    // An empty text sets code 1. The test below lets separate ranges through: 32 and 40 are taken,
    // 33 to 39 refused.
    if (text.empty()) {
        code = 1;
        return true;
    }
    return SpalteLeseCode(text, kTurnusTMAP, tags,
                    [](int16_t v) {
                        return SpalteZwischen(v, 1, 32) || SpalteZwischen(v, 40, 44) || SpalteZwischen(v, 50, 81) ||
                               SpalteZwischen(v, 90, 92) || SpalteZwischen(v, 100, 192);
                    },
                    code);
}

bool TKontoeintrag::TextToSequenzTyp(std::string_view text, int16_t& code, TTagtextList* tags) {
    // Empty gives 0 here, but ImportFieldText returns before this call on an empty text and so
    // keeps the field's value.
    if (text.empty()) {
        code = 0;
        return true;
    }
    return SpalteLeseCode(text, kSequenzTMAP, tags, [](int16_t v) { return SpalteZwischen(v, 0, 4); }, code);
}

// ---- import

bool TKontoeintrag::ImportTANText(int16_t field, std::string_view text) {
    if (field == 33) {
        // With a packed TAN the extension belongs to it and must not be overwritten; an empty text
        // or "-1" is let through without effect. Columns 32 and 33 can come in either order, since
        // a packed TAN read later replaces both members.
        if (SpalteIsPackedTAN(fTAN))
            return text.empty() || text == "-1";
        int32_t value = -1;
        if (!text.empty() && !SpalteLeseLong(text, value))
            return false;
        fTANErweiterung = value;
        return true;
    }
    if (text.empty()) {
        fTAN = -1;
        return true;
    }
    // Seven characters starting with 0 go on to PackTANText, because a number would lose the zero:
    // "0123456" is packed, "123456" stored directly. Six digits with a leading zero are fine as a
    // number, since SpalteTANWortText fills up to six again.
    const bool plain = SpalteNurZiffern(text) && !(text.size() == 7 && text[0] == '0');
    if (plain)
        return SpalteLeseLong(text, fTAN);
    if (text.size() >= 8)
        return false;
    int32_t tan = 0;
    int32_t extension = 0;
    if (!PackTANText(text, tan, extension))
        return false;
    // Both members change together, and only after the packing succeeded; one without the other
    // would not read back as the same TAN.
    fTAN = tan;
    fTANErweiterung = extension;
    return true;
}

bool TKontoeintrag::ImportBetragText(int16_t field, std::string_view text) {
    // The low byte of the currency word gathers which amount columns came:
    // 1 the DM amount, 2 the euro amount, 4 the currency. Each column adds
    // its own mark and keeps the others, and a currency the currency column
    // named is left to it, so that CompleteImportBetraege sees every column
    // whatever their order.
    const uint32_t marks = fWaehrung & 0xFFu;
    // Currency and marks are joined with |, which relies on currency codes leaving the low byte
    // free. After "EUR" in column 40 (mark 4) a DM amount leaves the currency at EUR and the marks
    // at 5; without column 40 the last amount column decides.
    auto setze = [this, marks](WaehrungCode currency, uint32_t mark) {
        const WaehrungCode code = (marks & 4u) ? GetWaehrung() : currency;
        fWaehrung = code | marks | mark;
    };
    if (field == 40) {
        if (text.empty())
            return false;
        std::string upper(text.substr(0, 3));
        for (char& c : upper)
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
        const WaehrungCode code = TextToWaehrungCode(upper);
        if (code != kWaehrungDEM && code != kWaehrungEUR)
            return false;
        fWaehrung = code | marks | 4u;
        return true;
    }
    // An empty DM column is accepted without effect and without a mark, while an empty euro or
    // currency column is refused.
    if (field == 13 && text.empty())
        return true;
    if (text.empty())
        return false;
    double cents = 0;
    bool known = false;
    WaehrungCode currency = kNoWaehrung;
    if (!ParseBetragWithWaehrung(text, cents, known, currency))
        return false;
    if (field == 39) {
        if (currency != kNoWaehrung && currency != kWaehrungEUR)
            return false;
        fBetragEUR = cents;
        setze(kWaehrungEUR, 2u);
        return true;
    }
    // The DM column also takes amounts in other currencies: without a currency or with DEM the
    // number goes to fBetragDM, a euro amount straight to fBetragEUR, and the rest is converted to
    // euro. Without gWaehrungKartei that conversion yields 0.
    if (currency == kNoWaehrung || currency == kWaehrungDEM) {
        fBetragDM = cents;
        setze(kWaehrungDEM, 1u);
    } else {
        fBetragEUR = currency == kWaehrungEUR
                         ? cents
                         : (gWaehrungKartei ? gWaehrungKartei->ConvertByCode(currency, kWaehrungEUR, true, cents) : 0);
        setze(kWaehrungEUR, 2u);
    }
    return true;
}

bool TKontoeintrag::ImportSaldoText(int16_t field, std::string_view text) {
    double cents = 0;
    bool known = false;
    WaehrungCode currency = kNoWaehrung;
    auto umrechnen = [](WaehrungCode from, WaehrungCode to, double value) {
        if (from == to)
            return value;
        return gWaehrungKartei ? gWaehrungKartei->ConvertByCode(from, to, true, value) : 0.0;
    };
    if (field == 22 || field == 41) {
        if (text.empty() || !ParseBetragWithWaehrung(text, cents, known, currency))
            return false;
        // The rules depend on the entry's kind, so column 1 has to be imported before the balance
        // columns. Other kinds take no negative value.
        const bool saldoArt = fEintragsart == kArtSaldo || fEintragsart == kArtKontoauszug;
        if (cents < 0 && !saldoArt)
            return false;
        if (field == 41) {
            if (currency != kNoWaehrung && currency != kWaehrungEUR)
                return false;
            fSaldoEUR = cents;
            return true;
        }
        // While fSkontoAbsolut is false the number is not an amount of money, so both members get
        // it unconverted. Column 21 therefore has to be read before column 22: 300 stays 300 in
        // both when relative, but is converted for the euro when absolute.
        if (!fSkontoAbsolut && !saldoArt) {
            fSaldoDM = cents;
            fSaldoEUR = cents;
            return true;
        }
        if (currency == kNoWaehrung || currency == kWaehrungDEM) {
            fSaldoDM = cents;
            fSaldoEUR = umrechnen(kWaehrungDEM, kWaehrungEUR, cents);
        } else {
            // Other currencies go by way of the euro: fSaldoEUR has to be set first, since the DM
            // value is computed from it.
            fSaldoEUR = umrechnen(currency, kWaehrungEUR, cents);
            fSaldoDM = umrechnen(kWaehrungEUR, kWaehrungDEM, fSaldoEUR);
        }
        return true;
    }
    // 5015 to 5017: the balances of balance and statement entries.
    if (fEintragsart != kArtSaldo && fEintragsart != kArtKontoauszug)
        return false;
    if (text.empty() || !ParseBetragWithWaehrung(text, cents, known, currency))
        return false;
    // Kept for the correction at the end, which needs the old balances after the members have
    // changed.
    const double altDM = fSaldoDM;
    const double altEUR = fSaldoEUR;
    if (field == 5015) {
        // 5015 cannot tell the currency by its number, so the text has to name one. DEM stays DEM;
        // any other makes the entry a euro entry.
        if (currency == kNoWaehrung)
            return false;
        if (currency == kWaehrungDEM) {
            fSaldoDM = cents;
            fSaldoEUR = umrechnen(kWaehrungDEM, kWaehrungEUR, cents);
        } else {
            fSaldoEUR = umrechnen(currency, kWaehrungEUR, cents);
            fSaldoDM = currency == kWaehrungEUR ? umrechnen(kWaehrungEUR, kWaehrungDEM, cents)
                                                : umrechnen(kWaehrungEUR, kWaehrungDEM, fSaldoEUR);
        }
        SetWaehrung(currency == kWaehrungDEM ? kWaehrungDEM : kWaehrungEUR);
    } else {
        // 5016 and 5017 fix the currency by their number, so one in the text is refused. Each also
        // fills the other member while that is 0, without converting: 5016 with 10000 sets both to
        // 10000, and a later 5017 replaces only the euro value.
        if (currency != kNoWaehrung)
            return false;
        if (field == 5016) {
            fSaldoDM = cents;
            if (fSaldoEUR == 0)
                fSaldoEUR = cents;
        } else {
            fSaldoEUR = cents;
            if (fSaldoDM == 0)
                fSaldoDM = cents;
        }
    }
    fSkontoAbsolut = true;
    // Adding the difference works column by column: a balance going from 10000 to 12000 and then
    // to 12500 raises the amount by 2000 and by 500, the same as in one step.
    if (fEintragsart == kArtKontoauszug) {
        // The correction amount stays the difference between the old and the
        // new balance.
        fBetragDM += fSaldoDM - altDM;
        fBetragEUR += fSaldoEUR - altEUR;
    }
    return true;
}

bool TKontoeintrag::ImportSepaText(int16_t field, std::string_view text) {
    // An empty column leaves the stored reference alone. A text that is too long is refused
    // instead of cut, since a shortened reference would be a different one.
    if (text.empty())
        return true;
    if (text.size() >= static_cast<size_t>(kSepaTextLimit))
        return false;
    switch (field) {
    case 49:
        if (!IsValidEndToEndReferenz(text))
            return false;
        SetSepaReferenz(text);
        return true;
    case 50:
        if (!IsValidMandatsreferenz(text))
            return false;
        SetMandatsreferenz(text);
        return true;
    case 53: SetGlaeubigerID(text); return true;
    case 54: SetBankReferenz(text); return true;
    case 55: SetKundenReferenz(text); return true;
    case 56: SetRueckgabeReferenz(text); return true;
    default: return false;
    }
}

// Sends the text of one column to its reader and returns false for a refused text or an unknown
// field. context has to be a TTagtextList or null, as the cast cannot check it. Free texts are
// mostly cut to the length of their member, while unreadable numbers and dates are refused. The
// order of the columns matters where a reader looks at other members: the kind and fSkontoAbsolut
// have to be in place before the balances.
bool TKontoeintrag::ImportFieldText(int16_t field, std::string_view text, void* context) {
    auto* tags = static_cast<TTagtextList*>(context);
    switch (field) {
    case 1: {
        int16_t kind = 0;
        if (!TextToKind(text, kind, tags))
            return false;
        WechsleArtMitBetrag(kind);
        return true;
    }
    case 2:
        return SpalteLeseCode(text, kStatusTMAP, tags, [](int16_t v) { return SpalteZwischen(v, 1, 4); }, fStatus);
    case 3: return TextToAuftragsart(text, fAuftragsart, tags);
    case 4: {
        // A name that is not found clears the account but still counts as taken. The id is read
        // before the use from the lookup is released.
        TEigenkonto* account = text.empty() ? nullptr : FindEigenkontoByName(SpalteSchnitt(text, 31));
        SetEigenkontoID(account ? account->GetID() : 0);
        if (account)
            ReleaseEntity(account);
        return true;
    }
    case 5:
    case 9: {
        std::string code = SpalteSchnitt(text, kBankcodeLength);
        if (IsValidBICFormat(code))
            for (char& c : code)
                if (c >= 'a' && c <= 'z')
                    c = static_cast<char>(c - 'a' + 'A');
        if (field == 5) {
            fEigenBankcode = code;
            fEigenBLZNummer = -1;
            // As the counter-party's setter does: the format follows the
            // texts, else the record is written through the old one.
            fEigenFormat = GetEigenFormatFuerKind(fEigenBankcode, fEigenKontonummer);
        } else {
            SetFremdBankcode(code);
        }
        return true;
    }
    case 6:
        // Bank code and account number decide the format together, so both columns compute it
        // anew; whichever comes second sees both final texts.
        fEigenKontonummer = SpalteSchnitt(text, kKontonummerLength);
        fEigenBLZNummer = -1;
        fEigenFormat = GetEigenFormatFuerKind(fEigenBankcode, fEigenKontonummer);
        return true;
    case 7: fEigenkontoName = SpalteSchnitt(text, kKontoNameWritten); return true;
    case 8: {
        if (text.empty()) {
            SetFremdkontoID(0, false);
            return true;
        }
        // Own accounts are searched first, so on equal names the own account wins; the flag tells
        // SetFremdkontoID which sort of account the id belongs to. A name found in neither place
        // gives id 0.
        if (TEigenkonto* own = FindEigenkontoByName(SpalteSchnitt(text, 31))) {
            SetFremdkontoID(own->GetID(), true);
            ReleaseEntity(own);
            return true;
        }
        TFremdkonto* other = FindFremdkontoByName(SpalteSchnitt(text, 31));
        SetFremdkontoID(other ? other->GetID() : 0, false);
        if (other)
            ReleaseEntity(other);
        return true;
    }
    case 10: SetFremdKontonummer(SpalteSchnitt(text, kKontonummerLength)); return true;
    case 11: fFremdkontoName = SpalteSchnitt(text, kKontoNameWritten); return true;
    case 12: fVerwendungszweck = SpalteSchnitt(LozengeToReturn(text), kTextLength); return true;
    case 13:
    case 39:
    case 40: return ImportBetragText(field, text);
    case 14: return SpalteLeseDatum(text, fErfassungsdatum);
    case 15:
        if (!SpalteLeseDatum(text, fBuchungsdatum))
            return false;
        // The booking date does not stay empty after an import: an empty text becomes today, where
        // the plain date columns become 0.
        if (fBuchungsdatum == 0)
            fBuchungsdatum = Today();
        return true;
    case 16: return SpalteLeseDatum(text, fAusgefuehrtDatum);
    case 17: return SpalteLeseDatum(text, fKontobuchDatum);
    case 18: return SpalteLeseDatum(text, fSkontoDatum);
    case 19: return SpalteLeseDatum(text, fGebuchtDatum);
    case 20: return SpalteLeseDatum(text, fValutaDatum);
    case 21: return SpalteLeseJaNein(text, fSkontoAbsolut, tags);
    case 22:
    case 41: return ImportSaldoText(field, text);
    case 23: return SpalteLeseJaNein(text, fWiederholung, tags);
    case 24: {
        // An empty text counts as one execution; a written 0 is taken as it is.
        if (text.empty()) {
            fAnzahlAusfuehrungen = 1;
            return true;
        }
        int16_t count = 0;
        if (!StringToInteger(text, count) || count < 0)
            return false;
        fAnzahlAusfuehrungen = count;
        return true;
    }
    case 25: return TextToTurnus(text, fTurnusCode, tags);
    case 26: {
        const std::string address = LozengeToReturn(text);
        if (GetAdressForm(address) == 2) {
            fSepaReferenz = SpalteSchnitt(GetAltSepaReferenz(address), kSepaTextLength);
            fMandatsreferenz = SpalteSchnitt(GetAltMandatsreferenz(address), kSepaTextLength);
            fMandatsdatum = GetAltMandatsdatum(address);
            fSequenzTyp = GetAltSequenzTyp(address);
        } else {
            fFremdAdresse = SpalteSchnitt(address, kAdresseLength);
        }
        return true;
    }
    case 27: fErfassungsort = SpalteSchnitt(text, kErfassungsortLength); return true;
    case 28: {
        double number = 0;
        if (!StrToNumber13Digits(text, number))
            return false;
        fSchecknummer = number;
        return true;
    }
    case 29: fNotiz = SpalteSchnitt(LozengeToReturn(text), kTextLength); return true;
    case 30: {
        int16_t code = 0;
        // Tag, number and two-character key go first; what is left is taken as a four-letter
        // purpose code such as SALA, so any other length is refused.
        if (TextToPurposeCode(text, code, tags)) {
            fPurposeCode = code;
            return true;
        }
        if (text.size() != 4)
            return false;
        SetPurposeCodeText(text);
        return true;
    }
    case 31: return SpalteLeseJaNein(text, fGesperrt, tags);
    case 32:
    case 33: return ImportTANText(field, text);
    case 34: fAngelegtVon = SpalteUserID(SpalteSchnitt(text, 51)); return true;
    case 35: fGeaendertVon = SpalteUserID(SpalteSchnitt(text, 51)); return true;
    case 36: return SpalteLeseDatum(text, fAenderungsdatum);
    case 37: {
        int32_t value = 0;
        if (!text.empty() && !SpalteLeseLong(text, value))
            return false;
        fPrimanota = value;
        return true;
    }
    // Accepted without effect, as is 104 below: neither the category nor the entry's own id is
    // read from a text, yet their columns must not count as refused.
    case 38: return true;
    case 42: SetBankText(SpalteSchnitt(LozengeToReturn(text), kTextLength)); return true;
    case 43: fZusatztext = SpalteSchnitt(text, kZusatztextLength); return true;
    case 44: return SpalteLeseDatum(text, fAusfuehrungsdatum);
    case 45: return SpalteLeseDatum(text, fLetzteAusfuehrung);
    case 46: return SpalteLeseJaNein(text, fTerminSammelKennung, tags);
    case 47: return SpalteLeseJaNein(text, fVonBank, tags);
    case 48: return SpalteLeseJaNein(text, fZusatzkennzeichen, tags);
    case 49:
    case 50:
    case 53:
    case 54:
    case 55:
    case 56: return ImportSepaText(field, text);
    case 51: {
        // Empty keeps the date here, whereas columns read by SpalteLeseDatum clear theirs; a blank
        // column 51 thus cannot wipe the mandate date that column 26 has filled in.
        if (text.empty())
            return true;
        DMYLong date = 0;
        if (!StringToDate(text, date))
            return false;
        SetMandatsdatum(date);
        return true;
    }
    case 52: {
        if (text.empty())
            return true;
        int16_t type = 0;
        if (!TextToSequenzTyp(text, type, tags))
            return false;
        fSequenzTyp = type;
        return true;
    }
    case 103: return SpalteLeseJaNein(text, fIstVorlage, tags);
    case 104: return true;
    // The text is ignored: these three members are set to 0 whatever number was exported.
    case 105: fReserveID = 0; return true;
    case 106: fSammlerID = 0; return true;
    case 107: fPosition = 0; return true;
    case 5015:
    case 5016:
    case 5017: return ImportSaldoText(field, text);
    case 5018: return SpalteLeseJaNein(text, fGegenbuchungAutomatisch, tags);
    default:
        if (field >= 8001 && field <= 8027)
            return ImportAuslandText(field, text);
        return false;
    }
}

// ---- the foreign-payment fields of a kind-10 entry

namespace {

// Writes at least two digits: 5 becomes "05", 12 stays "12", and a negative value is written as it
// is.
std::string SpalteMitNull(int32_t value) { return value >= 0 && value < 10 ? "0" + std::to_string(value) : std::to_string(value); }

bool SpalteHatPMapPaar(int16_t mapID, int32_t value) {
    bool found = false;
    // The lambda stores the comparison and returns it, so a hit has to end the walk; if it went
    // on, the next pair would overwrite found.
    ForEachPMapPair(mapID, [&](int16_t first, int16_t) { return found = first == value; });
    return found;
}

// The map itself is the list of allowed values: a number it does not hold is refused, and value
// stays as it was.
bool SpalteLeseMapWert(std::string_view text, int16_t mapID, int32_t& value) {
    int32_t read = 0;
    if (!StringToLongint(text, read) || !SpalteHatPMapPaar(mapID, read))
        return false;
    value = read;
    return true;
}

// A currency text: three letters, or four whose last is a zero byte; an
// empty text is no currency.
bool SpalteLeseWaehrung(std::string_view text, WaehrungCode& code) {
    // Handled before the lookup, because kNoWaehrung coming back from TextToWaehrungCode means a
    // refused text further down.
    if (text.empty()) {
        code = kNoWaehrung;
        return true;
    }
    if (text.size() == 4 && text[3] == 0)
        text = text.substr(0, 3);
    const WaehrungCode read = TextToWaehrungCode(text);
    if (read == kNoWaehrung)
        return false;
    code = read;
    return true;
}

} // namespace

void TKontoeintrag::GetAuslandColumnText(int16_t field, std::string& text) {
    text.clear();
    if (!fAuslandExtension)
        return;
    switch (field) {
    case 8001: text = SpalteMitNull(GetAuslandZahlungsart()); break;
    case 8002: text = GetAuslandEigenZusatz(); break;
    case 8003: text = GetAuslandEigenStrasse(); break;
    case 8004: text = GetAuslandEigenOrt(); break;
    case 8005: text = WaehrungCodeToText(GetAuslandKontoWaehrung()); break;
    case 8006: text = GetAuslandBankName(); break;
    case 8007: text = GetAuslandBankZusatz(); break;
    case 8008: text = GetAuslandBankStrasse(); break;
    case 8009: text = GetAuslandBankOrt(); break;
    case 8010: text = GetAuslandBankLand(); break;
    case 8011: text = GetAuslandEntgeltKonto(); break;
    case 8012:
        // 0 stands for no bank and would otherwise be printed as a bank code.
        if (GetAuslandEntgeltBankID() != 0)
            text = BLZToDisplayStr(GetAuslandEntgeltBankID());
        break;
    case 8013: text = WaehrungCodeToText(GetAuslandEntgeltWaehrung()); break;
    case 8014: text = GetAuslandBankBIC(); break;
    case 8015: text = std::to_string(GetAuslandFirmennummer()); break;
    case 8016:
    case 8017:
    case 8018:
    case 8019: text = SpalteMitNull(GetAuslandWeisungsschluessel(static_cast<int16_t>(field - 8015))); break;
    case 8020: text = GetAuslandWeisungszusatz(); break;
    case 8021: text = SpalteMitNull(GetAuslandEntgeltregelung()); break;
    case 8022: text = GetAuslandReferenz(); break;
    case 8023: text = GetAuslandAnsprechpartner(); break;
    case 8024: text = std::to_string(GetAuslandZusatzcode()); break;
    case 8025: text = std::to_string(GetAuslandBundesland()); break;
    case 8026: text = GetAuslandOrdervermerk(1); break;
    case 8027: text = GetAuslandOrdervermerk(2); break;
    default: break;
    }
}

bool TKontoeintrag::ImportAuslandText(int16_t field, std::string_view text) {
    // Without an extension the foreign fields have nothing to go to; the
    // text is taken without effect.
    if (!fAuslandExtension)
        return true;
    // Shared by the cases that parse a number or a currency; they call their setter only after the
    // check has passed. The free texts are cut to the length of their field instead.
    int32_t value = 0;
    WaehrungCode currency = kNoWaehrung;
    switch (field) {
    case 8001:
        if (!SpalteLeseMapWert(text, 2325, value))
            return false;
        SetAuslandZahlungsart(value);
        return true;
    case 8002: SetAuslandEigenZusatz(SpalteSchnitt(text, 35)); return true;
    case 8003: SetAuslandEigenStrasse(SpalteSchnitt(text, 35)); return true;
    case 8004: SetAuslandEigenOrt(SpalteSchnitt(text, 35)); return true;
    case 8005:
    case 8013:
        if (!SpalteLeseWaehrung(text, currency))
            return false;
        if (field == 8005)
            SetAuslandKontoWaehrung(currency);
        else
            SetAuslandEntgeltWaehrung(currency);
        return true;
    case 8006: SetAuslandBankName(SpalteSchnitt(text, 54)); return true;
    case 8007: SetAuslandBankZusatz(SpalteSchnitt(text, 35)); return true;
    case 8008: SetAuslandBankStrasse(SpalteSchnitt(text, 35)); return true;
    case 8009: SetAuslandBankOrt(SpalteSchnitt(text, 35)); return true;
    case 8010: SetAuslandBankLand(SpalteSchnitt(text, 2)); return true;
    case 8011: SetAuslandEntgeltKonto(SpalteSchnitt(text, 43)); return true;
    case 8012: {
        if (text.empty()) {
            SetAuslandEntgeltBankID(0);
            return true;
        }
        BLZ code = 0;
        if (!ParseBLZ(text, code, true))
            return false;
        SetAuslandEntgeltBankID(code);
        return true;
    }
    case 8014: SetAuslandBankBIC(SpalteSchnitt(text, 10)); return true;
    case 8015:
        if (!StringToLongint(text, value) || value < 0 || value > 99999999)
            return false;
        SetAuslandFirmennummer(value);
        return true;
    case 8016:
    case 8017:
    case 8018:
    case 8019:
        // Each key has a map of its own: 8016 uses map 2320 and key 1, 8019 uses map 2323 and key
        // 4.
        if (!SpalteLeseMapWert(text, static_cast<int16_t>(2320 + field - 8016), value))
            return false;
        SetAuslandWeisungsschluessel(static_cast<int16_t>(field - 8015), value);
        return true;
    case 8020: SetAuslandWeisungszusatz(SpalteSchnitt(text, 25)); return true;
    case 8021:
        if (!SpalteLeseMapWert(text, 2324, value))
            return false;
        SetAuslandEntgeltregelung(value);
        return true;
    case 8022: SetAuslandReferenz(SpalteSchnitt(text, 27)); return true;
    case 8023: SetAuslandAnsprechpartner(SpalteSchnitt(text, 35)); return true;
    case 8024:
        if (!StringToLongint(text, value) || (value != 0 && value != 1))
            return false;
        SetAuslandZusatzcode(value);
        return true;
    case 8025:
        if (!SpalteLeseMapWert(text, 2266, value))
            return false;
        SetAuslandBundesland(value);
        return true;
    case 8026: SetAuslandOrdervermerk(1, SpalteSchnitt(text, 35)); return true;
    case 8027: SetAuslandOrdervermerk(2, SpalteSchnitt(text, 35)); return true;
    default: return false;
    }
}
