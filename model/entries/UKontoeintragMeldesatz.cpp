/*
 * Stores, imports, checks and shows the reports attached to one account entry, each held in a
 * record of fixed layout. The kind in fMeldeart steers the edit view, the range of the code
 * number, the required fields and what is exported. The list finds its records by the entry's id
 * and passes the same id to new ones, while the list view asks the list's limit before it makes a
 * new-record command. That command settles the kind of the new record, and the edit view then
 * keeps country pairs and check-box groups in step with the input.
 */
#include "UKontoeintragMeldesatz.h"

#include <cctype>
#include <cmath>
#include <cstring>

#include "UButtons.h"
#include "UContextMenu.h"
#include "UControl.h"
#include "UEntityLookups.h"
#include "UFailure.h"
#include "ULaendercodeButton.h"
#include "UKontoeintragArten.h"
#include "UMapPopup.h"
#include "UMenus.h"
#include "UNumbers.h"
#include "UStaticText.h"
#include "URecordTextFields.h"
#include "USystemGlue.h"
#include "UTagtextList.h"
#include "UZentavoDialogItems.h"
#include "UZugangRecord.h"
#include "resources/ResourceManager.h"

MA_DEFINE_CLASS(TKontoeintragMeldesatz, TEverIdentEntity)
MA_DEFINE_CLASS(TKontoeintragMeldesatzKartei, TOwnedEntityList)
MA_DEFINE_CLASS(TKontoeintragMeldesatzView, TEntityViewWithNavigate)
MA_DEFINE_CLASS(TKontoeintragMeldesatzKarteiView, TEntityTextGridView)
MA_DEFINE_CLASS(TNewKontoeintragMeldesatzCommand, TNewEntityCommand)

namespace {

// Key 1 of file 130: the record's id; key 2 the entry's id.
const TKeySpec kMeldesatzByID{1, 4, kMeldesatzRecordLength, true};
const TKeySpec kMeldesaetzeOfEntry{2, 4, kMeldesatzRecordLength, true};

constexpr int16_t kJaNeinListe = 2305;

namespace koms {
// Byte offsets within the stored record. Each text slot is at least one byte longer than its
// capacity: the free text of 255 starts at 122 and its 256 bytes end exactly at the record length
// of 378. WriteRecord and ReadRecord both work from these numbers, so changing one makes existing
// records unreadable.
constexpr int32_t kID = 2;
constexpr int32_t kEintragID = 6;
constexpr int32_t kMeldeart = 10;
constexpr int32_t kKennzahl = 12;
constexpr int32_t kLandName = 16;
constexpr int32_t kLandCode = 24;
constexpr int32_t kFlags = 29;
constexpr int32_t kWarenbezeichnung = 30;
constexpr int32_t kFolgeKennzahl = 58;
constexpr int32_t kMeldeBetrag = 62;
constexpr int32_t kFolgeBetrag = 70;
constexpr int32_t kFolgeWarenbezeichnung = 78;
constexpr int32_t kFolgeLandName = 106;
constexpr int32_t kFolgeLandCode = 114;
constexpr int32_t kFolgeMonat = 118;
constexpr int32_t kFolgeJahr = 120;
constexpr int32_t kAngaben = 122;
} // namespace koms

// The three flags share the single byte at kFlags. A goods record with the first and the last of
// them set stores 0x20 | 0x80 = 0xA0.
constexpr uint8_t kBitWarenKennzeichen = 0x20;
constexpr uint8_t kBitMitAngaben = 0x40;
constexpr uint8_t kBitMitFolgeteil = 0x80;

// Cuts by bytes, not by characters. Starting at position 0 is valid even for an empty text, so
// this cannot throw for a short input.
std::string CutReport(std::string_view text, size_t length) { return std::string(text.substr(0, length)); }

// A whole number within [0, limit).
bool ReadBoundedNumber(std::string_view text, int32_t limit, int32_t& value) {
    // Parsed into a local first, so that value stays as it was when the text is refused.
    // ImportFieldText passes record fields straight in and relies on that.
    int32_t number = 0;
    if (!StringToLongint(text, number) || number < 0 || number >= limit)
        return false;
    value = number;
    return true;
}

// The list holds the word for false as item 1 and the word for true as item 2.
std::string YesNoText(bool value) { return res::GetIndString(kJaNeinListe, value ? 2 : 1); }

// The text of the kind's tag; empty when the kind is not mapped.
std::string MeldeartText(int16_t kind) {
    int16_t tag = -1;
    return LookupTMAP(kind, kMeldesatzTMAP, tag) ? GetTAGsText(tag, kMeldesatzTMAP) : std::string();
}

// Only ever lowers ok. A caller can therefore run several checks in a row and still see the
// failure of an early one at the end.
void AppendReportMessage(mm::Handle& messages, bool& ok, int16_t item) {
    AppendMessageLines(messages, res::GetIndString(kMeldesatzMessages, item));
    ok = false;
}

} // namespace

// ---- the record

void TKontoeintragMeldesatz::InitKontoeintragMeldesatz(int32_t id, int32_t entryID, TEntityList* ownerList,
                                                       int16_t kind) {
    fEintragID = entryID;
    fMeldeart = kind;
    const DMYLong today = Today();
    // The year sits above bit 16 of the packed date and the month in the byte above the day. Only
    // two digits of the year are kept, so 2031 becomes 31, which fits the range 0 to 99 that
    // ImportFieldText accepts.
    fFolgeJahr = static_cast<int16_t>((today >> 16) % 100);
    fFolgeMonat = static_cast<int16_t>((today >> 8) & 0xFF);
    IEntity(kMeldesatzType, id, ownerList, kStoredEntityTag, false, true);
}

// A null image goes to Failure here, unlike in NewKeyRecord of the list, which just leaves its key
// record null.
void* TKontoeintragMeldesatz::NewRecordBuffer() {
    void* image = NewRecordImage(kMeldesatzRecordLength);
    if (!image)
        Failure(-108, 0);
    return image;
}

int16_t TKontoeintragMeldesatz::GetFileNo() { return kMeldesatzFile; }
void TKontoeintragMeldesatz::GetIDKeySpec(TKeySpec& key) { key = kMeldesatzByID; }
int16_t TKontoeintragMeldesatz::GetIDCounterNo() { return kMeldesatzIDCounter; }
// Capital and services reports share one list. GetEditViewID returns the same number, so the kind
// must be settled before the edit view is chosen.
int16_t TKontoeintragMeldesatz::GetStrListID() {
    return fMeldeart == kMeldeartWaren ? kMeldesatzWarenListe : kMeldesatzLeistungListe;
}
int16_t TKontoeintragMeldesatz::GetEditViewID() { return GetStrListID(); }
int16_t TKontoeintragMeldesatz::GetColumnCount() { return kMeldesatzColumnCount; }

// Only a record that is still new gets a numbered title; a stored one yields an empty text.
void TKontoeintragMeldesatz::GetDisplayName(std::string& text) {
    if (IsNew())
        text = NumberedResourceString(kMeldesatzNeuTitel, GetID());
    else
        text.clear();
}

// Titles come from the goods list whatever the kind, because one grid shows reports of all kinds
// under the same columns.
void TKontoeintragMeldesatz::GetColumnTitle(int16_t field, std::string& text) {
    text = res::GetIndString(kMeldesatzWarenListe, field);
}

// Amounts are held in cents as a double. Rounding to a whole cent comes before the division, so
// 1234.6 gives 1235 and then 12.35.
double TKontoeintragMeldesatz::GetBetragInEinheiten() { return std::round(fMeldeBetrag) / 100; }
double TKontoeintragMeldesatz::GetFolgeBetragInEinheiten() { return std::round(fFolgeBetrag) / 100; }

// The field numbers 1 to 17 are shared with ImportFieldText and IsXMLFieldWritten and have to keep
// the same meaning in all three. The column count must follow when a field is added. An unknown
// number leaves the text empty.
void TKontoeintragMeldesatz::GetColumnText(int16_t field, int16_t, std::string& text) {
    text.clear();
    switch (field) {
    case 1:
        text = MeldeartText(fMeldeart);
        break;
    case 2:
        text = CentsToBetragStr(fMeldeBetrag);
        break;
    case 3:
        text = std::to_string(fKennzahl);
        break;
    case 4:
        text = fWarenbezeichnung;
        break;
    case 5:
        text = fLandName;
        break;
    case 6:
        text = fLandCode;
        break;
    case 7:
        text = fFolgeLandName;
        break;
    case 8:
        text = fFolgeLandCode;
        break;
    case 9:
        text = fFolgeWarenbezeichnung;
        break;
    case 10:
        text = std::to_string(fFolgeKennzahl);
        break;
    case 11:
        text = CentsToBetragStr(fFolgeBetrag);
        break;
    case 12:
        text = std::to_string(fFolgeJahr);
        break;
    case 13:
        text = std::to_string(fFolgeMonat);
        break;
    case 14:
        text = fAngaben;
        break;
    case 15:
        text = YesNoText(fWarenKennzeichen);
        break;
    case 16:
        text = YesNoText(fMitAngaben);
        break;
    case 17:
        text = YesNoText(fMitFolgeteil);
        break;
    default:
        break;
    }
}

// Takes one field from text and returns false when the text does not fit, leaving the field
// unchanged. The context may be null; then the kind can only be given as a number.
bool TKontoeintragMeldesatz::ImportFieldText(int16_t field, std::string_view text, void* context) {
    auto* tags = static_cast<TTagtextList*>(context);
    switch (field) {
    case 1: {
        // The kind's tag text is tried first, by its first 51 bytes. If it is not found or not
        // mapped to a kind, the text still gets a chance as a plain number from 1 to 3.
        if (tags) {
            const int16_t tag = tags->FindTag(text.substr(0, 51));
            int16_t kind = 0;
            if (tag != -1 && ReverseLookupTMAP(tag, kMeldesatzTMAP, kind)) {
                fMeldeart = kind;
                return true;
            }
        }
        int16_t number = 0;
        if (!StringToInteger(text, number) || number < 1 || number > 3)
            return false;
        fMeldeart = number;
        return true;
    }
    case 2:
    case 11: {
        double cents = 0;
        bool known = false;
        WaehrungCode code = 0;
        if (!ParseBetragWithWaehrung(text, cents, known, code))
            return false;
        (field == 2 ? fMeldeBetrag : fFolgeBetrag) = cents;
        return true;
    }
    case 3:
        // The limit depends on the kind already in the record, so field 1 has to be imported
        // before field 3. A code of 250 is accepted for a services report but refused while the
        // record still has its default kind, goods, which allows 0 to 99.
        return ReadBoundedNumber(text, fMeldeart == kMeldeartWaren ? 100 : 1000, fKennzahl);
    case 4:
        fWarenbezeichnung = CutReport(text, 27);
        return true;
    case 9:
        fFolgeWarenbezeichnung = CutReport(text, 27);
        return true;
    case 5:
        fLandName = CutReport(text, 7);
        return true;
    case 7:
        fFolgeLandName = CutReport(text, 7);
        return true;
    case 6:
        fLandCode = CutReport(text, 2);
        return true;
    case 8:
        fFolgeLandCode = CutReport(text, 2);
        return true;
    case 14:
        fAngaben = CutReport(text, 255);
        return true;
    case 10:
        return ReadBoundedNumber(text, 100, fFolgeKennzahl);
    case 12:
    case 13: {
        int32_t value = 0;
        // Years run from 0 to 99 and months from 0 to 12. Zero passes here as "not given";
        // Validate is what refuses it once a goods report has a second part.
        if (!ReadBoundedNumber(text, field == 12 ? 100 : 13, value))
            return false;
        (field == 12 ? fFolgeJahr : fFolgeMonat) = static_cast<int16_t>(value);
        return true;
    }
    case 15:
    case 16:
    case 17: {
        bool value = false;
        if (!TextToBoolean(text, value, tags))
            return false;
        (field == 15 ? fWarenKennzeichen : field == 16 ? fMitAngaben : fMitFolgeteil) = value;
        return true;
    }
    default:
        return false;
    }
}

// Collects a message for each missing value instead of stopping at the first. It also changes the
// record: parts that a goods report does not claim to have are emptied. The message numbers are
// the same ones EingabeMeldungen uses for the view, so both have to be changed together.
void TKontoeintragMeldesatz::Validate(mm::Handle& messages, bool& ok) {
    TEverIdentEntity::Validate(messages, ok);
    const bool waren = fMeldeart == kMeldeartWaren;
    if (waren && fWarenbezeichnung.empty())
        AppendReportMessage(messages, ok, 1);
    if (fKennzahl == 0)
        AppendReportMessage(messages, ok, 2);
    if (fMeldeBetrag == 0)
        AppendReportMessage(messages, ok, 3);
    if (fLandCode.empty())
        AppendReportMessage(messages, ok, 4);
    if (fLandName.empty())
        AppendReportMessage(messages, ok, 5);
    if (waren && fMitFolgeteil) {
        if (fFolgeWarenbezeichnung.empty())
            AppendReportMessage(messages, ok, 6);
        if (fFolgeKennzahl == 0)
            AppendReportMessage(messages, ok, 7);
        if (fFolgeBetrag == 0)
            AppendReportMessage(messages, ok, 8);
        if (fFolgeLandCode.empty())
            AppendReportMessage(messages, ok, 9);
        if (fFolgeLandName.empty())
            AppendReportMessage(messages, ok, 10);
        if (fFolgeMonat == 0)
            AppendReportMessage(messages, ok, 11);
        if (fFolgeJahr == 0)
            AppendReportMessage(messages, ok, 12);
    } else if (waren) {
        // Values of a second part that is switched off are dropped here. This includes the month
        // and year every new record starts with, and anything left over after the check box was
        // cleared, because ReadFromView does not touch those fields then.
        fFolgeWarenbezeichnung.clear();
        fFolgeKennzahl = 0;
        fFolgeBetrag = 0;
        fFolgeLandCode.clear();
        fFolgeLandName.clear();
        fFolgeMonat = 0;
        fFolgeJahr = 0;
    }
    // Free text is optional for goods and is emptied when not announced. The return keeps such a
    // report away from the check below, which the other two kinds always have to pass.
    if (waren && !fMitAngaben) {
        fAngaben.clear();
        return;
    }
    if (fAngaben.empty())
        AppendReportMessage(messages, ok, 13);
}

// Decides from the kind and the values alone; the other parameters play no part. Kind and amount
// are always written, even an amount of zero.
bool TKontoeintragMeldesatz::IsXMLFieldWritten(int16_t field, TXMLWriterElement*, void*, TXMLWriter*) {
    const bool waren = fMeldeart == kMeldeartWaren;
    const bool folgeteil = waren && fMitFolgeteil;
    switch (field) {
    case 1:
    case 2:
        return true;
    case 3:
        return fKennzahl != 0;
    case 4:
        return waren && !fWarenbezeichnung.empty();
    case 5:
        return !fLandName.empty();
    case 6:
        return !fLandCode.empty();
    case 7:
        return folgeteil && !fFolgeLandName.empty();
    case 8:
        return folgeteil && !fFolgeLandCode.empty();
    case 9:
        return folgeteil && !fFolgeWarenbezeichnung.empty();
    case 10:
        return folgeteil && fFolgeKennzahl != 0;
    case 11:
    // Amount, year and month of the second part go out together whenever the part exists, even
    // when zero, while its code number above is left out at zero.
    case 12:
    case 13:
        return folgeteil;
    // Depends on the text only, not on fMitAngaben, since capital and services reports carry free
    // text without that flag.
    case 14:
        return !fAngaben.empty();
    case 15:
    case 16:
    case 17:
        return waren;
    default:
        return false;
    }
}

// An entity of another class gets only the base class's copying. Every field added to the record
// has to be added here as well.
void TKontoeintragMeldesatz::CopyFrom(TEntity* other) {
    TEverIdentEntity::CopyFrom(other);
    auto* source = dynamic_cast<TKontoeintragMeldesatz*>(other);
    if (!source || source == this)
        return;
    // The copy stays tied to the source's entry. A copy meant for another entry needs its own id
    // set afterwards.
    fEintragID = source->fEintragID;
    fMeldeBetrag = source->fMeldeBetrag;
    fMeldeart = source->fMeldeart;
    fKennzahl = source->fKennzahl;
    fWarenbezeichnung = source->fWarenbezeichnung;
    fLandName = source->fLandName;
    fLandCode = source->fLandCode;
    fFolgeLandName = source->fFolgeLandName;
    fFolgeLandCode = source->fFolgeLandCode;
    fFolgeWarenbezeichnung = source->fFolgeWarenbezeichnung;
    fFolgeKennzahl = source->fFolgeKennzahl;
    fFolgeBetrag = source->fFolgeBetrag;
    fFolgeJahr = source->fFolgeJahr;
    fFolgeMonat = source->fFolgeMonat;
    fAngaben = source->fAngaben;
    fWarenKennzeichen = source->fWarenKennzeichen;
    fMitAngaben = source->fMitAngaben;
    fMitFolgeteil = source->fMitFolgeteil;
}

void TKontoeintragMeldesatz::WriteRecord(void* image) {
    using recordtext::PutScrambled;
    auto* record = static_cast<uint8_t*>(image);
    // Clears the whole image first, so that bytes no field covers, such as the one at offset 28,
    // and the unused flag bits are stored as zero.
    std::memset(record, 0, kMeldesatzRecordLength);
    PutRecordInt32(record, koms::kEintragID, fEintragID);
    PutRecordInt16(record, koms::kMeldeart, fMeldeart);
    PutRecordInt32(record, koms::kKennzahl, fKennzahl);
    PutScrambled(record, koms::kLandName, 7, fLandName);
    // The slot takes 3 bytes although import and edit view cut a country code to 2. ReadRecord has
    // to use the same capacity.
    PutScrambled(record, koms::kLandCode, 3, fLandCode);
    record[koms::kFlags] = static_cast<uint8_t>((fWarenKennzeichen ? kBitWarenKennzeichen : 0) |
                                                (fMitAngaben ? kBitMitAngaben : 0) |
                                                (fMitFolgeteil ? kBitMitFolgeteil : 0));
    PutScrambled(record, koms::kWarenbezeichnung, 27, fWarenbezeichnung);
    PutRecordInt32(record, koms::kFolgeKennzahl, fFolgeKennzahl);
    PutRecordDouble(record, koms::kMeldeBetrag, fMeldeBetrag);
    PutRecordDouble(record, koms::kFolgeBetrag, fFolgeBetrag);
    PutScrambled(record, koms::kFolgeWarenbezeichnung, 27, fFolgeWarenbezeichnung);
    PutScrambled(record, koms::kFolgeLandName, 7, fFolgeLandName);
    PutScrambled(record, koms::kFolgeLandCode, 3, fFolgeLandCode);
    PutRecordInt16(record, koms::kFolgeMonat, fFolgeMonat);
    PutRecordInt16(record, koms::kFolgeJahr, fFolgeJahr);
    PutScrambled(record, koms::kAngaben, 255, fAngaben);
    PutRecordInt32(record, koms::kID, GetID());
}

// The mirror of WriteRecord: each offset and capacity must match the one used there. Flag bits
// other than the three known ones are ignored.
void TKontoeintragMeldesatz::ReadRecord(const void* image) {
    using recordtext::GetScrambled;
    const auto* record = static_cast<const uint8_t*>(image);
    SetID(GetRecordInt32(record, koms::kID));
    fEintragID = GetRecordInt32(record, koms::kEintragID);
    fMeldeart = GetRecordInt16(record, koms::kMeldeart);
    fKennzahl = GetRecordInt32(record, koms::kKennzahl);
    fLandName = GetScrambled(record, koms::kLandName, 7);
    fLandCode = GetScrambled(record, koms::kLandCode, 3);
    const uint8_t flags = record[koms::kFlags];
    fWarenKennzeichen = (flags & kBitWarenKennzeichen) != 0;
    fMitAngaben = (flags & kBitMitAngaben) != 0;
    fMitFolgeteil = (flags & kBitMitFolgeteil) != 0;
    fWarenbezeichnung = GetScrambled(record, koms::kWarenbezeichnung, 27);
    fFolgeKennzahl = GetRecordInt32(record, koms::kFolgeKennzahl);
    fMeldeBetrag = GetRecordDouble(record, koms::kMeldeBetrag);
    fFolgeBetrag = GetRecordDouble(record, koms::kFolgeBetrag);
    fFolgeWarenbezeichnung = GetScrambled(record, koms::kFolgeWarenbezeichnung, 27);
    fFolgeLandName = GetScrambled(record, koms::kFolgeLandName, 7);
    fFolgeLandCode = GetScrambled(record, koms::kFolgeLandCode, 3);
    fFolgeMonat = GetRecordInt16(record, koms::kFolgeMonat);
    fFolgeJahr = GetRecordInt16(record, koms::kFolgeJahr);
    fAngaben = GetScrambled(record, koms::kAngaben, 255);
}

// ---- the records of one entry

void TKontoeintragMeldesatzKartei::InitKontoeintragMeldesatzKartei(TEntityTextGridView* listView, int32_t entryID,
                                                                   TEntity* owner) {
    // Set before the base class is initialised, so that a key record built during that call
    // already carries the right entry.
    fEintragID = entryID;
    InitOwnedEntityList(kMeldesatzType, listView, false, true, false, kMeldesatzFile, kMeldesatzFile,
                        kMeldesaetzeOfEntry, owner);
}

// The key record is a full-length image with only the entry's id filled in, because key 2 looks at
// nothing else. The id must sit at the same offset as in a stored record.
void TKontoeintragMeldesatzKartei::NewKeyRecord() {
    fKeyRecord = NewRecordImage(kMeldesatzRecordLength);
    if (fKeyRecord)
        PutRecordInt32(static_cast<uint8_t*>(fKeyRecord), koms::kEintragID, fEintragID);
}

// The member and the key change together: the key decides which records are found, the member
// which entry a record from NewEntity belongs to. Changing only one would put new records under a
// different entry than the one listed.
void TKontoeintragMeldesatzKartei::SetEintragID(int32_t entryID) {
    fEintragID = entryID;
    uint8_t key[kMeldesatzRecordLength] = {};
    PutRecordInt32(key, koms::kEintragID, entryID);
    SetKeyRecord(key);
}

// The prototype of a new record: id 0, this list's entry and the goods kind. Callers that want
// another kind change it afterwards.
TEntity* TKontoeintragMeldesatzKartei::NewEntity() {
    auto* report = new TKontoeintragMeldesatz();
    report->InitKontoeintragMeldesatz(0, fEintragID, this, kMeldeartWaren);
    return report;
}

// With seven records an eighth is still allowed; with eight it is refused. The list view uses this
// both for enabling its menu items and for making the command.
bool TKontoeintragMeldesatzKartei::CanAddMeldesatz() { return !IsReadOnly() && GetSize() < kMaxMeldesaetze; }

TKontoeintragMeldesatz* TKontoeintragMeldesatzKartei::NewMeldesatz(int16_t kind) {
    if (!CanAddMeldesatz())
        return nullptr;
    // The cast holds because NewEntity of this class creates exactly this type. An override has to
    // keep returning it.
    auto* report = static_cast<TKontoeintragMeldesatz*>(NewEntity());
    report->fMeldeart = kind;
    return report;
}

// ---- the edit view, the list view and the new-record command

namespace {

constexpr uint32_t kFolgeteilSchalter = 0x5646524D; // 'VFRM'
constexpr uint32_t kFolgeteilGruppe = 0x6346524D;   // 'cFRM'
constexpr uint32_t kAngabenSchalter = 0x5647414E;   // 'VGAN'
constexpr uint32_t kAngabenGruppe = 0x54454947;     // 'TEIG'
// Each part's country: its code item, its text item and the country
// button that fills both.
struct LandPaar {
    uint32_t code, text, button;
};
constexpr LandPaar kLandPaare[] = {
    {0x54454C43, 0x54454C4E, 0x3F54454C}, // 'TELC', 'TELN', '?TEL'
    {0x46454C43, 0x46454C4E, 0x3F46454C}, // 'FELC', 'FELN', '?FEL'
};
constexpr int16_t kCmdDelete = 1010;
constexpr int16_t kCmdNew = 1013;
constexpr int16_t kCmdOpen = 1014;

// Walks down the whole view tree. Controls are dimmed in addition to being disabled; other views
// are only enabled or disabled.
void SetzeAktiv(TView* view, bool active) {
    view->SetViewEnabled(active, true);
    if (auto* control = dynamic_cast<TControl*>(view))
        control->SetDimmed(!active, true);
    // The state travels through the untyped data pointer as the address of this call's own
    // parameter, which stays valid while the subviews are visited.
    view->EachSubView([](TView* sub, void* data) { SetzeAktiv(sub, *static_cast<bool*>(data)); }, &active);
}

// A null view or one that is not a check box counts as not checked.
bool IsAngekreuzt(TView* view) {
    auto* box = dynamic_cast<TCheckBox*>(view);
    return box && box->IsChecked();
}

} // namespace

void TKontoeintragMeldesatzView::SetGruppeAktiv(uint32_t group, bool active) {
    if (TView* view = FindSubView(group))
        SetzeAktiv(view, active);
}

// Called by WriteToView once the boxes show the record's values, so that the groups match from the
// start; later changes come through DoEvent. A view without a box leaves that group alone, which
// is the case for kinds without such parts.
void TKontoeintragMeldesatzView::PasseGruppenAn() {
    if (TView* box = FindSubView(kFolgeteilSchalter))
        SetGruppeAktiv(kFolgeteilGruppe, IsAngekreuzt(box));
    if (TView* box = FindSubView(kAngabenSchalter))
        SetGruppeAktiv(kAngabenGruppe, IsAngekreuzt(box));
}

void TKontoeintragMeldesatzView::Opening() {
    TEntityViewWithNavigate::Opening();
    for (const LandPaar& paar : kLandPaare)
        BindCountryButton(this, paar.button, paar.code, paar.text);
}

// Does nothing for an item that is in neither pair, so DoEvent can pass on every item the input
// leaves.
void TKontoeintragMeldesatzView::KoppleLand(uint32_t item) {
    for (const LandPaar& paar : kLandPaare) {
        if (item != paar.code && item != paar.text)
            continue;
        auto* code = dynamic_cast<TStaticText*>(FindSubView(paar.code));
        auto* text = dynamic_cast<TStaticText*>(FindSubView(paar.text));
        if (!code || !text)
            return;
        std::string left;
        (item == paar.code ? code : text)->GetText(left);
        // A code or text the country table does not know leaves the other
        // item as it is.
        LaenderTabelle& table = GetLaenderTabelle();
        if (item == paar.code) {
            // Upper case is used for the lookup only: "de" is searched as "DE", while the item
            // keeps what was typed. The cast to unsigned char is needed because toupper is
            // undefined for negative values, which a char above 0x7F can have. Country texts are
            // looked up exactly as typed.
            for (char& c : left)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            if (const std::string found = table.TextForCode(left); !found.empty())
                text->SetText(found, true);
        } else if (const std::string found = table.CodeForText(left); !found.empty()) {
            code->SetText(found, true);
        }
        return;
    }
}

// The base class handles the event first. A source that is not a view has no identifier to compare
// and is ignored here.
void TKontoeintragMeldesatzView::DoEvent(TMAObject* source, int16_t eventNumber) {
    TEntityViewWithNavigate::DoEvent(source, eventNumber);
    auto* view = dynamic_cast<TView*>(source);
    if (view && eventNumber == kEventStoppedTarget)
        KoppleLand(view->fIdentifier);
    if (!view || eventNumber != kCheckBoxEvent)
        return;
    // Each box acts on its own group only, so switching the second part leaves the free text as it
    // is.
    if (view->fIdentifier == kFolgeteilSchalter)
        SetGruppeAktiv(kFolgeteilGruppe, IsAngekreuzt(view));
    else if (view->fIdentifier == kAngabenSchalter)
        SetGruppeAktiv(kAngabenGruppe, IsAngekreuzt(view));
}

// Returns null when the list is of another class, read-only or full. The limit is tested here
// again, so a command cannot get past it even when the menu state is out of date.
TCommand* TKontoeintragMeldesatzKarteiView::MakeNewCommand(int16_t command) {
    auto* list = dynamic_cast<TKontoeintragMeldesatzKartei*>(fEntityList);
    if (!list || !list->CanAddMeldesatz())
        return nullptr;
    auto* made = new TNewKontoeintragMeldesatzCommand();
    try {
        if (fModal)
            made->InitModalForList(command, fDocument, this, fEntityList);
        else
            made->InitForList(command, fDocument, this, fEntityList);
    } catch (...) {
        // The command is not yet in anyone's hands when initialising fails, so it is freed here
        // before the exception goes on.
        made->Free();
        throw;
    }
    return made;
}

// The editor's own open and delete numbers are turned into the standard ones and left to the base
// class. All three new-record commands go to MakeNewCommand with their own number, which later
// decides the kind.
TCommand* TKontoeintragMeldesatzKarteiView::DoMenuCommand(int16_t command) {
    switch (command) {
    case kCmdNew:
    case kNeueWarenmeldungCommand:
    case kNeueLeistungsmeldungCommand: return MakeNewCommand(command);
    case kLoescheMeldungCommand: return TEntityTextGridView::DoMenuCommand(kCmdDelete);
    case kOeffneMeldungCommand: return TEntityTextGridView::DoMenuCommand(kCmdOpen);
    default: return TEntityTextGridView::DoMenuCommand(command);
    }
}

void TKontoeintragMeldesatzKarteiView::DoSetupMenus() {
    // The base class goes first, so that the settings below have the last word on the commands
    // both of them handle.
    TEntityTextGridView::DoSetupMenus();
    auto* list = dynamic_cast<TKontoeintragMeldesatzKartei*>(fEntityList);
    const bool canAdd = list && list->CanAddMeldesatz();
    EnableCommand(kCmdNew, canAdd);
    EnableCommand(kNeueWarenmeldungCommand, canAdd);
    EnableCommand(kNeueLeistungsmeldungCommand, canAdd);
    // Opening needs only a selection, so records of a read-only list can still be looked at;
    // deleting also needs a writable list.
    EnableCommand(kOeffneMeldungCommand, HasSelection());
    EnableCommand(kLoescheMeldungCommand, fEntityList && !fEntityList->IsReadOnly() && HasSelection());
}

// Works by changing the kind after the base class has made the record. The other new-record
// commands keep the goods kind. Capital is only the starting choice: ReadFromView can turn it into
// services by the radio buttons.
TEntity* TNewKontoeintragMeldesatzCommand::NewEntity() {
    TEntity* made = TNewEntityCommand::NewEntity();
    if (auto* record = dynamic_cast<TKontoeintragMeldesatz*>(made);
        record && fCommandNumber == kNeueLeistungsmeldungCommand)
        record->fMeldeart = kMeldeartKapital;
    return made;
}

void InitUKontoeintragMeldesatz() {
    InitULaendercodeButton();
    RegisterClassName(TKontoeintragMeldesatzView::ClassRef());
    RegisterClassName(TKontoeintragMeldesatzKarteiView::ClassRef());
    RegisterClassName(TNewKontoeintragMeldesatzCommand::ClassRef());
    // Lets the editor's own delete and open numbers count as the standard ones in context menus,
    // matching the translation in DoMenuCommand.
    RegisterSameContextMenuCommand(kLoescheMeldungCommand, kCmdDelete);
    RegisterSameContextMenuCommand(kOeffneMeldungCommand, kCmdOpen);
}
