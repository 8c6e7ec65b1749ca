// The entry in the XML document: which field elements an entry writes for
// its kind, the purpose text as mixed content with one element per date
// placeholder, the nested split lines, members and reporting records, the
// old element names read as aliases, and the checks after an imported
// entry was stored.
//
// The document is outside input: every value is parsed and range-checked
// before it reaches the entry, a refused value fails its field (and is
// reported at its node), and the placeholder table never takes more than
// its six runs or the text more than 255 characters.
#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "UDBXMLWriter.h"
#include "UEigenkonto.h"
#include "UEntityLookups.h"
#include "UFailure.h"
#include "UKontoeintrag.h"
#include "UKontoeintragArten.h"
#include "UKontoeintragKategorie.h"
#include "UKontoeintragListen.h"
#include "UKontoeintragMeldesatz.h"
#include "UKontoeintragSpaltentext.h"
#include "UMapPopup.h"
#include "UTagtextList.h"
#include "UWaehrung.h"
#include "UXMLReader.h"
#include "UXMLUtils.h"
#include "UXMLWriter.h"
#include "resources/ResourceManager.h"

namespace {

// Writes an account entry, or a template of one, to XML and reads it back. On export WriteToXML
// decides whether the entry belongs at this place at all, IsXMLFieldWritten answers for a single
// field, and WriteXMLField produces its content, with the purpose text and the nested lists
// handled here and the rest left to the base class. On import ReadFromXML runs twice per entry:
// the first pass takes the values and sets the position, the second checks the stored entry
// against its owner. Templates number their fields two higher than entries do, so the field
// methods convert the number before choosing a case.
constexpr int16_t kEintragFeldMap = 2305;
constexpr int16_t kVorlageFeldMap = 2306;
constexpr int16_t kPlatzhalterFeldMap = 2307;
constexpr int16_t kXmlTags = 2300;
constexpr int16_t kXmlJaNein = 2305;
constexpr int16_t kPlatzhalterCodeTMAP = 2315;
constexpr int16_t kAuswahl4TMAP = 2317;
constexpr int16_t kAuswahl3TMAP = 2318;
constexpr int16_t kAuswahl2TMAP = 2319;
constexpr int16_t kImportMeldungen = 2065;
constexpr int16_t kFeldPlatzhalter = 5001;
constexpr int16_t kFeldMitglieder = 5000;
constexpr int16_t kFeldSplits = 38;
constexpr int16_t kFeldMeldesaetze = 8028;
constexpr int16_t kExportModusTermin = 5;
constexpr int16_t kFreierPlatzhalter = 2365;
constexpr int16_t kXmlVorlageShift = 2;

// A writer that is not an entity writer counts as mode 0, so every comparison with
// kExportModusTermin fails and members are written out as in an ordinary export.
int16_t XmlExportModus(TXMLWriter* writer) {
    auto* entityWriter = dynamic_cast<TEntityXMLWriter*>(writer);
    return entityWriter ? entityWriter->fValue : 0;
}

bool XmlOneOf(int16_t value, std::initializer_list<int16_t> values) {
    return std::find(values.begin(), values.end(), value) != values.end();
}

std::string XmlJaNein(bool value) { return res::GetIndString(kXmlJaNein, value ? 2 : 1); }

// A code the map does not know gives an empty string, so the caller still writes its element, only
// without text.
std::string XmlTagText(int16_t code, int16_t mapID) {
    int16_t tag = -1;
    return LookupTMAP(code, mapID, tag) ? GetTAGsText(tag, kXmlTags) : std::string();
}

// The cast to unsigned keeps the shift well defined when bit 31 is set and the word is negative as
// int32_t.
bool XmlBit(int32_t flags, int bit) { return (static_cast<uint32_t>(flags) >> bit) & 1u; }

int32_t XmlMitBit(int32_t flags, int bit, bool on) {
    const uint32_t mask = 1u << bit;
    return static_cast<int32_t>(on ? (static_cast<uint32_t>(flags) | mask) : (static_cast<uint32_t>(flags) & ~mask));
}

// The byte comes back sign-extended, so offsets can be negative: 0xFD reads as -3 and 0x01 as 1.
int8_t XmlVersatz(int32_t flags, int shift) { return static_cast<int8_t>((static_cast<uint32_t>(flags) >> shift) & 0xFF); }

// Only the byte at the shift is replaced and the other 24 bits stay. A value of -3 at shift 16
// puts 0xFD into bits 16 to 23, which XmlVersatz reads back as -3. The value must fit a signed
// byte, which the callers' limits ensure.
int32_t XmlMitVersatz(int32_t flags, int shift, int value) {
    const uint32_t mask = 0xFFu << shift;
    return static_cast<int32_t>((static_cast<uint32_t>(flags) & ~mask) |
                                ((static_cast<uint32_t>(value) & 0xFFu) << shift));
}

// The code of a tag of the import's tag list through the map, else the
// number within the range.
bool XmlWertAusText(std::string_view text, int16_t mapID, TTagtextList* tags, int16_t low, int16_t high,
                 int16_t& value) {
    // Tag names are tried first and plain numbers second. Without a tag list only numbers are
    // accepted. On each failing path the caller's value stays untouched.
    if (tags) {
        const int16_t tag = tags->FindTag(text.substr(0, 51));
        int16_t code = 0;
        if (tag != -1 && ReverseLookupTMAP(tag, mapID, code)) {
            // A known tag whose code lies outside the range is refused at once. The text is not
            // tried as a number after that; only an unknown or unmapped tag falls through to the
            // number below.
            if (code < low || code > high)
                return false;
            value = code;
            return true;
        }
    }
    int16_t number = 0;
    if (!StringToInteger(text, number) || number < low || number > high)
        return false;
    value = number;
    return true;
}

bool XmlIstEintragTyp(uint32_t typeCode) { return typeCode == kKontoeintragType || typeCode == kKontobuchEintragType; }

void XmlImportMeldung(mm::Handle& messages, int16_t item) {
    AppendMessageLines(messages, res::GetIndString(kImportMeldungen, item));
}

} // namespace

// The default format word of a placeholder code.
int32_t PlatzhalterVorgabe(int16_t code) {
    // The codes 2360 to 2364 stand for fixed flag words, so the document needs only the code. 2362
    // and 2364 differ from 2361 and 2363 by a 1 in bits 8 to 15, the offset that field 5010
    // carries. The free placeholder 2365 falls to the default 0 and takes its flags from its own
    // child elements.
    switch (code) {
    case 2360: return 0x7D000000;
    case 2361: return 0x23000000;
    case 2362: return 0x23000100;
    case 2363: return 0x30000000;
    case 2364: return 0x30000100;
    default: return 0;
    }
}

// The template map goes with the shift of two: template field 14 is entry field 12. Changing one
// without the other would attach values to the wrong fields.
int16_t TKontoeintrag::GetXMLNameListID() { return fIstVorlage ? kVorlageFeldMap : kEintragFeldMap; }

// Expects the field number of an ordinary entry; a template's number must be shifted down by two
// first, as IsXMLFieldWritten does. The answer comes in three steps: fields every kind writes,
// fields that depend on their content alone, then the rules of the kind.
bool TKontoeintrag::IsEintragXMLFieldWritten(int16_t field, TXMLWriter* writer) {
    if (XmlOneOf(field, {1, 4, 5, 6, 7, 14, 34, 35, 36}))
        return true;
    // These cases return before the switch on the kind, so a collector or a balance writes them
    // too as soon as they have content.
    switch (field) {
    case 12: return !fVerwendungszweck.empty();
    case 29: return !fNotiz.empty();
    case 49: return !fSepaReferenz.empty();
    case 50: return !GetMandatsreferenz().empty();
    case 51: return GetMandatsdatum() != 0;
    case 52: return fSequenzTyp != 0;
    case 53: return !GetGlaeubigerID().empty();
    case 54: return !fBankReferenz.empty();
    case 55: return !fKundenReferenz.empty();
    case 56: return !fRueckgabeReferenz.empty();
    default: break;
    }
    const int16_t mode = XmlExportModus(writer);
    const bool betragAbweichend = IsBetragDMEURAbweichend();
    const bool saldoAbweichend = IsSaldoDMEURAbweichend();
    // The rules for the kinds without a case of their own below. The two collector kinds call it
    // for chosen fields, so a change here can reach them as well.
    auto andereArten = [&](int16_t f) -> bool {
        switch (f) {
        case 2: case 9: case 10: case 11: return true;
        case 3: return fAuftragsart != 0;
        case 15: return fBuchungsdatum != 0;
        case 16: return fAusgefuehrtDatum != 0;
        case 17: return fKontobuchDatum != 0;
        case 18: return fSkontoDatum != 0;
        case 19: return fGebuchtDatum != 0;
        case 20: return fValutaDatum != 0;
        case 28: return fSchecknummer != 0;
        case 30: return fPurposeCode != 0;
        case 37: return fPrimanota != 0;
        case 8: return fFremdkontoID != 0;
        // An entry in DEM writes field 13 alone and one in EUR field 39 alone, as long as the two
        // amounts agree. If they deviate, both are written together with field 40.
        case 13: return GetWaehrung() == kWaehrungDEM || betragAbweichend;
        case 39: return GetWaehrung() == kWaehrungEUR || betragAbweichend;
        case 40: return betragAbweichend;
        case 21: case 22: case 41: return fSaldoDM != 0 || fSaldoEUR != 0;
        case 23: case 24: case 25: return fWiederholung;
        case 26: return !fFremdAdresse.empty();
        case 27: return fEintragsart == kArtScheckAus && !fErfassungsort.empty();
        case 31: return fGesperrt;
        case 32: return fTAN != -1;
        // The extension depends on the top byte of fTAN: with 0x80 there it is left out, whatever
        // its value. Otherwise -1 means there is none.
        case 33: return (static_cast<uint32_t>(fTAN) >> 24) != 0x80 && fTANErweiterung != -1;
        case 38: return !HatKeineKategorieSplits();
        case 42: return !fBankText.empty();
        case 43: return !fZusatztext.empty();
        case 44:
            return IsTerminAuftragsart(fAuftragsart) || IsDauerAuftragsart(fAuftragsart) ||
                   (fWiederholung && fAusfuehrungsdatum != fBuchungsdatum);
        // A scheduled or standing order has its execution date written in any case, a repeated
        // entry only when that date differs from the booking date.
        case 45: return IsDauerAuftragsart(fAuftragsart);
        case 46: return fTerminSammelKennung;
        case 47: return fVonBank;
        case 48: return fZusatzkennzeichen;
        case 5018: return !fGegenbuchungAutomatisch;
        default: break;
        }
        // The range 8001 to 8028 belongs to foreign transfers. 8001 and 8021 are written even when
        // empty, and 8028 is a nested list and so is tested for content instead of for text.
        if (f >= 8001 && f <= 8028) {
            if (fEintragsart != kArtAuslandUeberweisung)
                return false;
            if (f == 8001 || f == 8021)
                return true;
            if (f == 8028)
                return !HatKeineMeldesaetze();
            // The rest is judged by its column text, where "0" counts as empty just like no text,
            // so unset numbers leave no element behind.
            std::string text;
            GetColumnText(f, 4, text);
            return !text.empty() && text != "0";
        }
        return false;
    };
    switch (fEintragsart) {
    case kArtSammelauftrag:
        if (XmlOneOf(field, {2, 15, 17, 19, 20, 40}))
            return true;
        if (field == 3)
            return fAuftragsart != 0;
        // Unlike the ordinary kinds, which write fields 9 to 11 in any case, a collective order
        // writes each only when it is filled.
        if (field == 9)
            return !fFremdBankcode.empty();
        if (field == 10)
            return !fFremdKontonummer.empty();
        if (field == 11)
            return !fFremdkontoName.empty();
        // The amount and the members complement each other: mode 5 leaves out field 5000 and
        // writes the amount instead. In the other modes the amount appears only if there are no
        // members to carry it.
        if (field == 13 || field == 39)
            return mode == kExportModusTermin || GetSammlerMitgliederAnzahl() == 0;
        if (XmlOneOf(field, {32, 33, 37, 42, 43, 45, 46, 47, 48}))
            return andereArten(field);
        if (field == 44)
            return IsTerminAuftragsart(fAuftragsart) || IsDauerAuftragsart(fAuftragsart);
        if (field == kFeldMitglieder)
            return mode != kExportModusTermin;
        return false;
    case kArtSammler:
        if (field == 17 || field == 19)
            return true;
        if (field == 13 || field == 39)
            return mode == kExportModusTermin && andereArten(field);
        // Outside mode 5 field 40 is written even without a deviation, although the amounts 13 and
        // 39 are left out there.
        if (field == 40)
            return mode != kExportModusTermin || andereArten(field);
        if (field == kFeldMitglieder)
            return mode != kExportModusTermin;
        return false;
    case kArtSaldo:
    case kArtKontoauszug:
        if (field == 17 || field == 19)
            return true;
        if (fEintragsart == kArtKontoauszug && field == 28)
            return true;
        // Either field 5015 is written alone, or fields 40, 5016 and 5017 together when the DEM
        // and EUR balances deviate. The two conditions must stay exact opposites, or the balance
        // would go out twice or not at all.
        if (field == 40 || field == 5016 || field == 5017)
            return saldoAbweichend;
        if (field == 5015)
            return !saldoAbweichend;
        if (fEintragsart == kArtKontoauszug && field == kFeldMitglieder)
            return mode != kExportModusTermin;
        return false;
    default:
        return andereArten(field);
    }
}

bool TKontoeintrag::IsXMLFieldWritten(int16_t field, TXMLWriterElement*, void*, TXMLWriter* writer) {
    if (fIstVorlage) {
        // A template's fields 1 and 2 have no counterpart among the entry's fields and must be
        // answered before the shift. Numbers above 58, such as 5000 or 8028, are the same for both
        // and pass unshifted.
        if (field == 1 || field == 2)
            return true;
        if (field >= 3 && field <= 58)
            field = static_cast<int16_t>(field - kXmlVorlageShift);
    }
    return IsEintragXMLFieldWritten(field, writer);
}

void TKontoeintrag::WriteToXML(TXMLWriterElement* parent, void* context, TXMLWriter* writer) {
    // A collective order the bank reported only as a count (its orders
    // are not entries here) belongs to export mode 5 alone. A collector
    // whose count is that of its stored members is written in every mode:
    // leaving it out would leave out its members too, which stand nowhere
    // else in the document.
    if (fVonBank && GetTerminSammelAnzahl() != 0) {
        if (XmlExportModus(writer) != kExportModusTermin)
            return;
    } else if (fSammlerID != 0) {
        // A member is written only inside its collector's field 5000.
        auto* owner = static_cast<TEntity*>(context);
        // ID and type code must both match, so an entity of another type with the same number does
        // not pass as the collector. The context must have been handed over as a TEntity pointer,
        // since it is cast back from void to exactly that type.
        if (!owner || owner->GetID() != fSammlerID || owner->GetTypeCode() != GetTypeCode())
            return;
    }
    TOwningEverIdentEntity::WriteToXML(parent, context, writer);
}

void TKontoeintrag::WriteZweckXML(TXMLWriterElement* element, void* context, TXMLWriter* writer) {
    std::string text;
    GetXMLFieldText(fIstVorlage ? static_cast<int16_t>(12 + kXmlVorlageShift) : int16_t{12}, text);
    // The stored count is clamped before it is used, so a bad value cannot read beyond the table.
    const int16_t count = std::clamp<int16_t>(fVerwendungszweckPlatzhalter.Anzahl, 0, kMaxPlatzhalter);
    std::vector<TPlatzhalter> runs(fVerwendungszweckPlatzhalter.Eintraege.begin(),
                                   fVerwendungszweckPlatzhalter.Eintraege.begin() + count);
    // The walk below only moves forward, so the runs must come in order of position. A copy is
    // sorted, and the entry's own table keeps its order.
    std::stable_sort(runs.begin(), runs.end(),
                     [](const TPlatzhalter& a, const TPlatzhalter& b) { return a.Position < b.Position; });
    std::string tag5001;
    GetXMLFieldName(kFeldPlatzhalter, tag5001);
    auto child = [&](TXMLWriterElement* parent, int16_t field, const std::string& value) {
        std::string name;
        GetXMLFieldName(field, name);
        writer->AddTextElement(parent, name, false, value);
    };
    // Positions count the characters before a placeholder (0-based); the
    // text between placeholders goes out as it stands, the characters a
    // placeholder covers are replaced by its element.
    size_t start = 0;
    // One round more than there are runs: the last writes the text after the final placeholder.
    // For "Rate * von *" with runs at 5 and 11, each of length 1, the output is "Rate ", an
    // element, " von ", an element, and no rest.
    for (size_t i = 0; i <= runs.size(); ++i) {
        const size_t end = i < runs.size() ? std::min<size_t>(static_cast<size_t>(std::max<int16_t>(runs[i].Position, 0)), text.size())
                                           : text.size();
        if (start < end)
            writer->WriteText(element, std::string_view(text).substr(start, end - start));
        // Taking the larger value keeps the walk from going back when runs overlap; characters
        // already covered are not written again.
        start = std::max(start, end);
        if (i == runs.size())
            break;
        const TPlatzhalter& run = runs[i];
        TXMLWriterElement* placeholder = writer->StartElement(element, tag5001, false);
        if (!placeholder)
            Failure(-108, 0);
        child(placeholder, 5002, XmlTagText(run.Code, kPlatzhalterCodeTMAP));
        // Only the free placeholder spells out its flags. The other codes write field 5002 alone,
        // and on reading PlatzhalterVorgabe supplies their flags.
        if (run.Code == kFreierPlatzhalter) {
            const int32_t f = run.Flags;
            const bool bit31 = XmlBit(f, 31);
            // Bit 24 is the high and bit 25 the low bit of the choice, the reverse of their order
            // in the word. With bit 24 set and bit 25 clear, v is 2. Reading in ReadPlatzhalterXML
            // must keep the same order.
            const int16_t v = static_cast<int16_t>(2 * XmlBit(f, 24) + XmlBit(f, 25));
            int16_t tag = -1;
            child(placeholder, 5012, XmlJaNein(bit31));
            child(placeholder, 5003, XmlJaNein(XmlBit(f, 30)));
            child(placeholder, 5004, XmlJaNein(XmlBit(f, 29)));
            child(placeholder, 5005, XmlJaNein(XmlBit(f, 28)));
            // Bit 31 decides how bits 24, 25 and 27 are read. While it is clear they go out as
            // 5008 and the yes/no field 5006; when it is set they go out as 5014 and 5013.
            if (!bit31)
                child(placeholder, 5006, XmlJaNein(XmlBit(f, 27)));
            child(placeholder, 5007, XmlJaNein(XmlBit(f, 26)));
            if (!bit31 && LookupTMAP(v, kAuswahl4TMAP, tag))
                child(placeholder, 5008, GetTAGsText(tag, kXmlTags));
            child(placeholder, 5009, std::to_string(XmlVersatz(f, 16)));
            child(placeholder, 5010, std::to_string(XmlVersatz(f, 8)));
            child(placeholder, 5011, std::to_string(XmlVersatz(f, 0)));
            if (bit31 && LookupTMAP(static_cast<int16_t>(XmlBit(f, 27)), kAuswahl2TMAP, tag))
                child(placeholder, 5013, GetTAGsText(tag, kXmlTags));
            if (bit31 && LookupTMAP(v, kAuswahl3TMAP, tag))
                child(placeholder, 5014, GetTAGsText(tag, kXmlTags));
        }
        // Skips the characters the placeholder covers, so the '*' standing in the text does not
        // reach the document. A negative length counts as 0.
        start += static_cast<size_t>(std::max<int16_t>(run.Laenge, 0));
    }
    (void)context;
}

void TKontoeintrag::WriteXMLField(int16_t field, TXMLWriterElement* element, void* context, TXMLWriter* writer) {
    // The shifted number only selects the case. Names and the base class still get the original
    // field number, because they work with the template's own map.
    const int16_t eigen =
        fIstVorlage && field >= 3 && field <= 58 ? static_cast<int16_t>(field - kXmlVorlageShift) : field;
    if (fIstVorlage && (field == 1 || field == 2)) {
        TOwningEverIdentEntity::WriteXMLField(field, element, context, writer);
        return;
    }
    auto* entityWriter = dynamic_cast<TEntityXMLWriter*>(writer);
    // Writes one nested list inside the field's element; a missing list writes nothing. An entity
    // writer is given the list and the field name, any other writer gets the entities one by one.
    auto schreibeListe = [&](TEntityList* list) {
        if (!list)
            return;
        struct Nest {
            TXMLWriterElement* element;
            TKontoeintrag* owner;
            TXMLWriter* writer;
        } nest{element, this, writer};
        // The callback captures nothing and gets its data through Nest. The owner is handed on as
        // a TEntity pointer because WriteToXML casts its context back to that type; with it a
        // member recognises its collector and lets itself be written.
        auto proc = [](TEntity* entity, void* data) {
            auto* n = static_cast<Nest*>(data);
            entity->WriteToXML(n->element, static_cast<TEntity*>(n->owner), n->writer);
        };
        if (entityWriter) {
            std::string name;
            GetXMLFieldName(field, name);
            entityWriter->WriteEntities(element, list, proc, &nest, name);
        } else {
            // The list counts from 1. Each entity fetched is released after writing, also when
            // writing throws.
            const int32_t count = list->GetSize();
            for (int32_t i = 1; i <= count; ++i)
                if (TEntity* entity = list->GetEntity(i, 0)) {
                    try {
                        proc(entity, &nest);
                    } catch (...) {
                        entity->Release();
                        throw;
                    }
                    entity->Release();
                }
        }
    };
    switch (eigen) {
    case 12: WriteZweckXML(element, context, writer); return;
    case kFeldSplits:
        ReselectOwnedLists();
        schreibeListe(fKategorieSplits);
        return;
    case kFeldMeldesaetze:
        ReselectOwnedLists();
        schreibeListe(fMeldesaetze);
        return;
    case kFeldMitglieder: {
        if (!IsSammlerArt())
            return;
        // The member list belongs to this case and is freed on both ways out, after success and
        // before an exception is passed on.
        TSammlerList* members = GetSammlerMitglieder();
        try {
            schreibeListe(members);
        } catch (...) {
            members->Free();
            throw;
        }
        members->Free();
        return;
    }
    default: TOwningEverIdentEntity::WriteXMLField(field, element, context, writer); return;
    }
}

// ---- reading

int16_t TKontoeintrag::FindXMLFieldByName(std::string_view name, mm::Handle fieldMap) {
    const int16_t shift = fIstVorlage ? kXmlVorlageShift : int16_t{0};
    struct Alias {
        int16_t title;
        int16_t field;
    };
    // The names of titles 145 and 146 both lead to field 26, those of 148 and 149 to fields 5 and
    // 9. In a template the target moves with the shift, so 26 becomes 28. Aliases are compared
    // before the regular map and win over it.
    for (const Alias alias : {Alias{145, 26}, Alias{146, 26}, Alias{148, 5}, Alias{149, 9}}) {
        std::string tag;
        TKontoeintrag::GetXMLFieldName(alias.title, tag);
        // The empty test matters: a title without a name would otherwise match an element name
        // that is empty.
        if (!tag.empty() && SameTextNoCase(name, tag))
            return static_cast<int16_t>(alias.field + shift);
    }
    return TOwningEverIdentEntity::FindXMLFieldByName(name, fieldMap);
}

bool TKontoeintrag::ParsePlatzhalterCode(std::string_view text, int16_t& code, TTagtextList* tags) {
    // The range ends at 2365, so a number outside the six known codes is refused.
    return XmlWertAusText(text.substr(0, 51), kPlatzhalterCodeTMAP, tags, 2360, 2365, code);
}

// A choice v of four (or three) whose two bits go apart: first = bit 0,
// second = bit 1.
static bool XmlAuswahlBits(std::string_view text, int16_t mapID, int16_t highest, TTagtextList* tags, bool& first,
                           bool& second) {
    // A value of 2 gives first = false and second = true. Both outputs stay as they were if the
    // text is refused.
    int16_t v = 0;
    if (!XmlWertAusText(text, mapID, tags, 0, highest, v))
        return false;
    first = (v & 1) != 0;
    second = (v & 2) != 0;
    return true;
}

bool TKontoeintrag::ParsePlatzhalterAuswahl4(std::string_view text, bool& first, TTagtextList* tags, bool& second) {
    return XmlAuswahlBits(text, kAuswahl4TMAP, 3, tags, first, second);
}

bool TKontoeintrag::ParsePlatzhalterAuswahl3(std::string_view text, bool& first, TTagtextList* tags, bool& second) {
    // The highest choice is 2, so both bits can't come out set together, unlike with the choice of
    // four.
    return XmlAuswahlBits(text, kAuswahl3TMAP, 2, tags, first, second);
}

bool TKontoeintrag::ParsePlatzhalterAuswahl2(std::string_view text, bool& bit, TTagtextList* tags) {
    int16_t v = 0;
    if (!XmlWertAusText(text, kAuswahl2TMAP, tags, 0, 1, v))
        return false;
    bit = v != 0;
    return true;
}

// The run must arrive with usable defaults, since a child element that is absent leaves its part
// unchanged. A refused child does not end the walk: its siblings are still read and reported, and
// the result is false at the end.
bool TKontoeintrag::ReadPlatzhalterXML(XMLNode node, TXMLReader* reader, void* context, TPlatzhalter& run) {
    auto* tags = static_cast<TTagtextList*>(context);
    struct Lesen {
        TKontoeintrag* entry;
        TXMLReader* reader;
        TTagtextList* tags;
        TPlatzhalter* run;
        mm::Handle map;
        bool valid;
    } lesen{this, reader, tags, &run, nullptr, true};
    // The children are named by the placeholder's own field map; a missing
    // map is the resource failure of the framework.
    mm::Handle map = res::GetResource(res::MakeResType("IMAP"), kPlatzhalterFeldMap);
    if (!map) {
        const int32_t error = res::ResError();
        Failure(error != 0 ? error : res::resNotFound, 0);
    }
    lesen.map = map;
    reader->FirstChildThat(
        node,
        [](XMLNode child, bool&, void* data) {
            auto& l = *static_cast<Lesen*>(data);
            int16_t type = 0;
            const std::string name = l.reader->GetNodeString(child, type);
            if (type != kXMLElementNode)
                return false;
            int16_t field = 0;
            // The map is a plain sequence of 16-bit field numbers, hence half its size in bytes as
            // the count. The loop ends at the first name that matches; field 0 means none did.
            const int32_t entries = mm::GetHandleSize(l.map) / 2;
            for (int32_t i = 0; i < entries && field == 0; ++i) {
                int16_t candidate = 0;
                std::memcpy(&candidate, *l.map + 2 * i, 2);
                std::string tag;
                l.entry->GetXMLFieldName(candidate, tag);
                if (!tag.empty() && SameTextNoCase(name, tag))
                    field = candidate;
            }
            // Elements that are no placeholder fields are passed over without failing the
            // placeholder.
            if (field < 5002 || field > 5014)
                return false;
            std::string text;
            if (!l.reader->ReadElementString(child, text)) {
                l.valid = false;
                return false;
            }
            TPlatzhalter& r = *l.run;
            bool ok = true;
            bool a = false;
            bool b = false;
            int16_t number = 0;
            switch (field) {
            case 5002: {
                int16_t code = 0;
                ok = l.entry->ParsePlatzhalterCode(text, code, l.tags);
                if (ok) {
                    r.Code = code;
                    // The code replaces the whole flag word, so field 5002 has to stand before the
                    // other children. If it came later, it would wipe out the flags already read.
                    // WriteZweckXML writes it first.
                    r.Flags = PlatzhalterVorgabe(code);
                }
                break;
            }
            case 5003: case 5004: case 5005: case 5006: case 5007: case 5012: {
                // The bit numbers mirror those in WriteZweckXML; both places must change together.
                const int bit = field == 5012 ? 31 : field == 5003 ? 30 : field == 5004 ? 29
                                : field == 5005 ? 28 : field == 5006 ? 27 : 26;
                ok = TextToBoolean(text, a, l.tags);
                if (ok)
                    r.Flags = XmlMitBit(r.Flags, bit, a);
                break;
            }
            case 5008:
            case 5014:
                ok = field == 5008 ? l.entry->ParsePlatzhalterAuswahl4(text, a, l.tags, b)
                                   : l.entry->ParsePlatzhalterAuswahl3(text, a, l.tags, b);
                // The low bit of the choice goes to bit 25 and the high bit to bit 24, so choice 2
                // sets bit 24 and clears bit 25, matching how v is built on writing.
                if (ok)
                    r.Flags = XmlMitBit(XmlMitBit(r.Flags, 25, a), 24, b);
                break;
            case 5009:
            case 5010:
            case 5011: {
                // The limits are symmetrical, such as -12 to 12 for field 5010, and all lie within
                // a signed byte, which is what XmlMitVersatz can store.
                const int limit = field == 5009 ? 31 : field == 5010 ? 12 : 100;
                ok = StringToInteger(text, number) && number >= -limit && number <= limit;
                if (ok)
                    r.Flags = XmlMitVersatz(r.Flags, field == 5009 ? 16 : field == 5010 ? 8 : 0, number);
                break;
            }
            case 5013:
                ok = l.entry->ParsePlatzhalterAuswahl2(text, a, l.tags);
                // Field 5013 uses the same bit 27 as field 5006. If a document carries both, the
                // later one counts.
                if (ok)
                    r.Flags = XmlMitBit(r.Flags, 27, a);
                break;
            default: break;
            }
            if (!ok) {
                l.reader->ReportUnexpected(child, text, false);
                l.valid = false;
            }
            return false;
        },
        &lesen, true);
    res::ReleaseResource(map);
    return lesen.valid;
}

// Text and placeholders are first collected in local variables and reach the entry only at the
// end, so a purpose text refused half-way leaves the old one in place.
bool TKontoeintrag::ReadZweckXML(XMLNode node, TXMLReader* reader, void* context) {
    std::string text;
    TPlatzhalterListe runs;
    std::string tag5001;
    GetXMLFieldName(kFeldPlatzhalter, tag5001);
    struct Lesen {
        TKontoeintrag* entry;
        TXMLReader* reader;
        void* context;
        std::string* text;
        TPlatzhalterListe* runs;
        const std::string* tag;
        bool ok;
    } lesen{this, reader, context, &text, &runs, &tag5001, true};
    reader->FirstChildThat(
        node,
        [](XMLNode child, bool&, void* data) {
            auto& l = *static_cast<Lesen*>(data);
            int16_t type = 0;
            const std::string name = l.reader->GetNodeString(child, type);
            if (type != kXMLElementNode) {
                uint8_t buffer[256];
                int32_t count = 0;
                // The room shrinks with each piece of text and each placeholder, so all pieces
                // together stay within kTextLength. Returning true below ends the walk at the
                // first text that can't be taken.
                const auto room = static_cast<int32_t>(kTextLength - l.text->size());
                if (!l.reader->ReadLeafText(child, buffer, room, count, kXMLRawText)) {
                    l.ok = false;
                    return true;
                }
                l.text->append(reinterpret_cast<const char*>(buffer), static_cast<size_t>(std::clamp(count, 0, room)));
                return false;
            }
            // Unknown elements are passed over together with their content; they add nothing to
            // the text and do not fail the field.
            if (!SameTextNoCase(name, *l.tag))
                return false;
            // A placeholder needs a free run and one free character for its '*', so a full text
            // refuses it as well as a full table does.
            if (l.runs->Anzahl >= kMaxPlatzhalter || l.text->size() >= static_cast<size_t>(kTextLength)) {
                l.reader->ReportTooLong(child, name, l.runs->Anzahl >= kMaxPlatzhalter ? kMaxPlatzhalter : 0, false);
                l.ok = false;
                return true;
            }
            TPlatzhalter run;
            // The position is taken before the '*' is appended and so points at it: after "Rate "
            // it is 5 and the text becomes "Rate *". Without a field 5002 the run keeps code 2360
            // and its flags.
            run.Position = static_cast<int16_t>(l.text->size());
            run.Laenge = 1;
            run.Code = 2360;
            run.Flags = PlatzhalterVorgabe(2360);
            if (!l.entry->ReadPlatzhalterXML(child, l.reader, l.context, run)) {
                l.ok = false;
                return true;
            }
            l.runs->Eintraege[static_cast<size_t>(l.runs->Anzahl++)] = run;
            *l.text += '*';
            return false;
        },
        &lesen, true);
    if (!lesen.ok)
        return false;
    const int16_t field = fIstVorlage ? static_cast<int16_t>(12 + kXmlVorlageShift) : int16_t{12};
    // The text has to be accepted before the runs are replaced; otherwise the entry would hold
    // positions that belong to another text.
    if (!ReadXMLFieldText(field, text, context))
        return false;
    fVerwendungszweckPlatzhalter = runs;
    return true;
}

bool TKontoeintrag::ReadXMLField(XMLNode node, int16_t field, void* importParameter, TXMLReader* reader, bool skip,
                                 bool& again, void* context) {
    const int16_t eigen =
        fIstVorlage && field >= 3 && field <= 58 ? static_cast<int16_t>(field - kXmlVorlageShift) : field;
    // Stands before the test of skip, so the base class gets a template's fields 1 and 2 in both
    // passes. The other fields are read in the first pass only.
    if (fIstVorlage && (field == 1 || field == 2))
        return TOwningEverIdentEntity::ReadXMLField(node, field, importParameter, reader, skip, again, context);
    if (skip)
        return true;
    switch (eigen) {
    case 12: return ReadZweckXML(node, reader, context);
    case kFeldSplits:
    case kFeldMeldesaetze:
        // The nested elements are imported with this entry as their owner, passed as a TEntity
        // pointer because ReadFromXML casts the import parameter back to that type.
        reader->ImportChildren(node, static_cast<TEntity*>(this));
        return true;
    case 36:
        again = true;
        // The flag remains set beyond this field, through the storing of the entry, until the
        // second pass of ReadFromXML or an exception clears it.
        fAenderungBeibehalten = true;
        return TOwningEverIdentEntity::ReadXMLField(node, field, importParameter, reader, skip, again, context);
    case kFeldMitglieder: {
        again = true;
        mm::Handle messages = nullptr;
        bool ok = true;
        // Members need a stored collector, so the entry is validated and saved in the middle of
        // reading, before its children are imported. If validation fails, the messages are logged
        // at the node and the members are not imported, yet the field itself still counts as read.
        Validate(messages, ok);
        if (!ok) {
            reader->LogMessage(messages, false, node);
            return true;
        }
        // Validation can pass and still leave messages; they are not logged, and the handle is
        // disposed of here.
        if (messages)
            mm::DisposeHandle(messages);
        Save(nullptr, 0);
        reader->ImportChildren(node, static_cast<TEntity*>(this));
        return true;
    }
    default: return TOwningEverIdentEntity::ReadXMLField(node, field, importParameter, reader, skip, again, context);
    }
}

bool TKontoeintrag::ReadFromXML(XMLNode node, void* importParameter, TXMLReader* reader, bool skip, bool& again,
                                void* context, mm::Handle fieldMap) {
    bool ok = false;
    try {
        ok = TOwningEverIdentEntity::ReadFromXML(node, importParameter, reader, skip, again, context, fieldMap);
    } catch (...) {
        // An exception means no second pass will clear the flag, so it is cleared here before the
        // exception goes on.
        fAenderungBeibehalten = false;
        throw;
    }
    // Runs in both passes and before the result is looked at, so a failed read goes through it
    // too.
    AktualisierePlatzhalter();
    auto* owner = static_cast<TEntity*>(importParameter);
    if (!skip) {
        // A failed first pass asks for no second one: the entry is given
        // up, and its second pass must not answer for it.
        again = ok;
        if (!ok)
            return false;
        // The position follows from the ID: directly under an account an entry with ID 12 gets 12,
        // inside another entry 1200. Under any other owner, or none, it stays as read.
        if (owner && owner->GetTypeCode() == kEigenkontoType)
            fPosition = GetID();
        else if (owner && XmlIstEintragTyp(owner->GetTypeCode()))
            fPosition = GetID() * 100;
        return ok;
    }
    // The second pass, after the entry was stored.
    fAenderungBeibehalten = false;
    mm::Handle messages = nullptr;
    // Stays null unless the owner is an entry by type code and by class, and the checks on nesting
    // below then do not apply.
    auto* ownerEntry = owner && XmlIstEintragTyp(owner->GetTypeCode()) ? dynamic_cast<TKontoeintrag*>(owner) : nullptr;
    // An entry of type kKontoeintragType may not stand inside another entry. The checks that
    // follow still run, so one import can report several problems at once.
    if (ownerEntry && GetTypeCode() == kKontoeintragType) {
        XmlImportMeldung(messages, 5);
        ok = false;
    }
    std::string tag5000;
    GetXMLFieldName(kFeldMitglieder, tag5000);
    struct Suche {
        TXMLReader* reader;
        const std::string* tag;
    } suche{reader, &tag5000};
    // Only looks whether a member element is present; the members themselves were imported in the
    // first pass. The callback returns true at the first match, which ends the search.
    const bool hasMembers =
        reader->FirstChildThat(
            node,
            [](XMLNode child, bool&, void* data) {
                auto& s = *static_cast<Suche*>(data);
                int16_t type = 0;
                const std::string name = s.reader->GetNodeString(child, type);
                return type == kXMLElementNode && SameTextNoCase(name, *s.tag);
            },
            &suche, true) != nullptr;
    // Members are allowed only in an entry of the account book that is no template and is a
    // collective order, a collector or a statement.
    if (hasMembers && (fIstVorlage || GetTypeCode() == kKontoeintragType ||
                       !XmlOneOf(fEintragsart, {kArtSammelauftrag, kArtSammler, kArtKontoauszug}))) {
        XmlImportMeldung(messages, 6);
        ok = false;
    }
    if (ownerEntry) {
        TEigenkonto* mine = GetEigenkontoOderSuche();
        TEigenkonto* theirs = ownerEntry->GetEigenkontoOderSuche();
        // A nested entry must belong to the same account as its owner; two missing accounts count
        // as equal. Both references are released only after the comparison.
        if (mine != theirs) {
            XmlImportMeldung(messages, 7);
            ok = false;
        }
        if (mine)
            ReleaseEntity(mine);
        if (theirs)
            ReleaseEntity(theirs);
    }
    // The messages of all checks are gathered in one handle and logged together at the entry's
    // node.
    if (messages)
        reader->LogMessage(messages, false, node);
    return ok;
}

void TKontoeintrag::DiscardXMLImport() {
    // The change of kind comes before the base class discards the entry; a template keeps its
    // kind.
    if (!fIstVorlage)
        WechsleArtMitBetrag(kArtSammler);
    TOwningEverIdentEntity::DiscardXMLImport();
}
