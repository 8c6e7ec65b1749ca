/*
 * Keeps the categories of an account file as a tree in data file 100 and works out the amount a
 * category proposes for a split. A category object takes its values from the fixed 184-byte
 * record, column text, an XML node or its edit view, and goes back out through the matching
 * writers, so a new field has to be added to each of these paths. The tree exists only as parent
 * ids: children are found by searching key 3, and the recursive walks for collecting, deleting and
 * exporting load each child, use it and release it. Names are looked up through key 2, which
 * serves the uniqueness check, the import of parents and name completion. The automatic rules come
 * from one installed provider shared by all categories.
 */
#include "UKategorie.h"

#include <array>
#include <cstring>
#include <exception>
#include <utility>

#include "UCTreeDatabase.h"
#include "UContextMenu.h"
#include "UDBXMLWriter.h"
#include "UEntityLookups.h"
#include "UFailure.h"
#include "UKategorieKartei.h"
#include "UKategorieListViews.h"
#include "UKategorieView.h"
#include "UKeyedStore.h"
#include "UNumbers.h"
#include "UPopup.h"
#include "URecordTextFields.h"
#include "USystemGlue.h"
#include "UWaehrung.h"
#include "UXMLUtils.h"
#include "UZentavoDialogItems.h"
#include "UZugangRecord.h"
#include "resources/ResourceManager.h"

MA_DEFINE_CLASS(TKategorie, TInMenueEntity)

namespace {

KategorieAutoItems* gKategorieAutoItems = nullptr;

// Key 1 of file 100: the id; key 2 the name, unique; key 3 the parent id.
const TKeySpec kKategorieByID{1, 4, kKategorieRecordLength, true};
// The 52 key bytes run from offset 6 to 57, the whole name field, as the parent id starts at 58.
// The name itself may take 51 characters.
const TKeySpec kKategorieByName{2, 52, kKategorieRecordLength, true};
const TKeySpec kKategorieFromName{2, 52, kKategorieRecordLength, false};
const TKeySpec kKategorieByParent{3, 4, kKategorieRecordLength, true};

namespace kate {
// Byte offsets into the record image. WriteRecord, ReadRecord and the key searches share them, so
// moving one changes the stored format and the keys together.
constexpr int32_t kID = 2;
constexpr int32_t kBezeichnung = 6;
constexpr int32_t kOberkategorieID = 58;
constexpr int32_t kFlags = 62;
constexpr int32_t kBetragsWert = 64;
constexpr int32_t kBetragsModus = 72;
constexpr int32_t kBetragsWaehrung = 74;
constexpr int32_t kInfo = 78;
constexpr int32_t kPrioritaet = 130;
// Quick assignment is the top bit of the 16-bit word at 62: byte 63.
constexpr uint8_t kSchnellzuordnungBit = 0x80;
} // namespace kate

// For SearchByKey a true result takes the record and ends the search, so this picks the first
// match. CollectKategorieID returns false to see them all.
bool AcceptFirstKategorie(const void*, void*) { return true; }

// Collects the ids of the records the walk visits; never stops it.
bool CollectKategorieID(const void* record, void* context) {
    static_cast<std::vector<int32_t>*>(context)->push_back(
        GetRecordInt32(static_cast<const uint8_t*>(record), kate::kID));
    return false;
}

// The carriage return goes in only between messages, so a single message stays without a
// separator.
void AppendKategorieMessage(std::string& messages, int16_t item) {
    if (!messages.empty())
        messages += '\r';
    messages += res::GetIndString(kKategorieMessages, item);
}

// Without the currency table an amount passes through only when both currencies are the same;
// otherwise the result is 0, not the unconverted number.
double ConvertKategorieBetrag(WaehrungCode from, WaehrungCode to, double cents) {
    if (gWaehrungKartei)
        return gWaehrungKartei->ConvertByCode(from, to, true, cents);
    return from == to ? cents : 0;
}

} // namespace

// The pointer is stored but not owned, so the provider must stay alive while it is installed.
// Passing nullptr uninstalls it; rule lists that categories have already fetched stay with them.
void SetKategorieAutoItems(KategorieAutoItems* rules) { gKategorieAutoItems = rules; }

// ---- initialiser and kind

void TKategorie::IKategorie(int32_t id, int32_t parentID, TEntityList* ownerList) {
    fBezeichnung.clear();
    fInfo.clear();
    fOberkategorieID = parentID;
    fSchnellzuordnung = true;
    fBetragsModus = 3;
    fBetragsWert = 10000;
    fBetragsWaehrung = kWaehrungEUR;
    fPrioritaet = 100;
    InitInMenueEntity(kKategorieType, id, ownerList);
}

void* TKategorie::NewRecordBuffer() { return NewRecordImage(kKategorieRecordLength); }
int16_t TKategorie::GetFileNo() { return kKategorieFile; }
void TKategorie::GetIDKeySpec(TKeySpec& key) { key = kKategorieByID; }
int16_t TKategorie::GetColumnCount() { return kKategorieColumnCount; }
int16_t TKategorie::GetStrListID() { return kKategorieStrList; }
int16_t TKategorie::GetEditViewID() { return kKategorieEditView; }
int16_t TKategorie::GetIDCounterNo() { return kKategorieIDCounter; }
// Field 5000 lies outside the eight columns, so it is mapped to 8 + 1 = 9, the string list entry
// right behind the column titles.
int16_t TKategorie::MapFieldNo(int16_t field) { return field == 5000 ? kKategorieColumnCount + 1 : field; }

// The member is cleared before the list is freed, so nothing that runs during the free can reach
// the list through this category.
void TKategorie::Free() {
    if (TEntityList* rules = std::exchange(fAutoItems, nullptr))
        rules->Free();
    TInMenueEntity::Free();
}

// The list is made for the id the category has at the first request and is not rebuilt if the id
// changes later. A provider that returns nil is asked again on the next call.
TEntityList* TKategorie::GetAutoItems() {
    if (!fAutoItems && gKategorieAutoItems)
        fAutoItems = gKategorieAutoItems->NewKategorieAutoItemList(GetID());
    return fAutoItems;
}

// The rule list is left out because each category frees its own; a copied pointer would be freed
// twice. A source of another class hands over only what the base class copies.
void TKategorie::CopyFrom(TEntity* other) {
    TInMenueEntity::CopyFrom(other);
    if (auto* source = dynamic_cast<TKategorie*>(other)) {
        fBezeichnung = source->fBezeichnung;
        fInfo = source->fInfo;
        fOberkategorieID = source->fOberkategorieID;
        fSchnellzuordnung = source->fSchnellzuordnung;
        fBetragsWert = source->fBetragsWert;
        fBetragsModus = source->fBetragsModus;
        fBetragsWaehrung = source->fBetragsWaehrung;
        fPrioritaet = source->fPrioritaet;
    }
}

void TKategorie::GetColumnTitle(int16_t field, std::string& text) {
    text = res::GetIndString(kKategorieStrList, MapFieldNo(field));
}

void TKategorie::GetDisplayName(std::string& text) {
    text = IsNew() ? NumberedResourceString(kNewKategorieName, GetID()) : fBezeichnung;
}

// ---- the amount rule

bool TKategorie::UsesRestbetrag() { return fBetragsModus == 2 || fBetragsModus == 4; }

// Passes 0 as the remainder, so this suits only the modes that work from the entry amount or a
// fixed sum. When UsesRestbetrag is true, ComputeBetragFrom has to be called with the real
// remainder.
double TKategorie::ComputeBetrag(WaehrungCode currency, double entryAmount) {
    return ComputeBetragFrom(currency, 0, entryAmount);
}

// Mode 1 is a fixed sum and the only one that uses the currencies; the others return a share in
// the currency of the amount passed in. Modes 2 and 3 take a plain percentage: 2500 of 8000 gives
// 8000 * 2500 / 10000 = 2000. Modes 4 and 5 take the percentage contained in an amount that
// already includes it: 1900 of 11900 gives 11900 * 1900 / 11900 = 1900. Modes 2 and 4 start from
// the remainder, 3 and 5 from the entry. An unknown mode read from a record yields 0.
double TKategorie::ComputeBetragFrom(WaehrungCode currency, double remaining, double entryAmount) {
    const double p = fBetragsWert;
    switch (fBetragsModus) {
    case 1:
        return ConvertKategorieBetrag(fBetragsWaehrung, currency, p);
    case 2:
        return remaining * p / 10000;
    case 3:
        return entryAmount * p / 10000;
    case 4:
        return remaining * p / (10000 + p);
    case 5:
        return entryAmount * p / (10000 + p);
    default:
        return 0;
    }
}

// ---- the tree

std::vector<int32_t> TKategorie::SubKategorieIDs() {
    std::vector<int32_t> ids;
    // Top-level categories carry parent id 0, so searching for the children of id 0 would return
    // the whole top level, and Delete on an unsaved category would then take the entire tree with
    // it.
    if (!gCurrentDatabase || GetID() == 0)
        return ids;
    std::array<uint8_t, kKategorieRecordLength> record{};
    PutRecordInt32(record.data(), kate::kOberkategorieID, GetID());
    int32_t position = 0;
    // The ids are gathered completely before anything is done with them, so callers may load,
    // delete or search again without disturbing a walk that is still open.
    gCurrentDatabase->SearchByKey(record.data(), kKategorieFile, kKategorieByParent, 0, position, CollectKategorieID,
                                  &ids);
    return ids;
}

// For category 1 with children 2 and 3, where 2 has a child 4, the result with includeSelf is 1,
// 2, 4, 3. A child that cannot be loaded is skipped together with everything below it.
std::vector<int32_t> TKategorie::CollectKategorieIDs(bool includeSelf) {
    std::vector<int32_t> ids;
    if (includeSelf)
        ids.push_back(GetID());
    for (int32_t child : SubKategorieIDs()) {
        TKategorie* kategorie = GetKategorieByID(child);
        if (!kategorie)
            continue;
        // Declared outside the try block so that the child can be released before its ids are
        // appended.
        std::vector<int32_t> below;
        try {
            below = kategorie->CollectKategorieIDs(true);
        } catch (...) {
            ReleaseEntity(kategorie);
            throw;
        }
        ReleaseEntity(kategorie);
        ids.insert(ids.end(), below.begin(), below.end());
    }
    return ids;
}

// The whole subtree goes, depth first, each category with its automatic
// rules.
void TKategorie::Delete() {
    // The children go before this record. If one of them throws, this category is still stored and
    // the remaining children keep a valid parent.
    for (int32_t child : SubKategorieIDs()) {
        TKategorie* kategorie = GetKategorieByID(child);
        if (!kategorie)
            continue;
        try {
            kategorie->Delete();
        } catch (...) {
            ReleaseEntity(kategorie);
            throw;
        }
        ReleaseEntity(kategorie);
    }
    if (gKategorieAutoItems)
        gKategorieAutoItems->DeleteKategorieAutoItems(GetID());
    TInMenueEntity::Delete();
}

// ---- columns and import

void TKategorie::GetColumnText(int16_t field, int16_t format, std::string& text) {
    text.clear();
    switch (field) {
    case 1:
        text = fBezeichnung;
        break;
    case 2:
        text = res::GetIndString(kInMenuTextList, fSchnellzuordnung ? 2 : 1);
        break;
    case 3:
        // The base class knows this column by its own field number, so the 3 used here must not be
        // passed on.
        TInMenueEntity::GetColumnText(kInMenuField, format, text);
        break;
    case 4:
        text = std::to_string(fBetragsModus);
        break;
    case 5:
        // Only mode 1 holds money and shows a currency. In the other modes the value is a
        // percentage in hundredths, which the same two-decimal form fits.
        text = fBetragsModus == 1 ? CentsToWaehrungBetragStr(fBetragsWaehrung, fBetragsWert)
                                  : CentsToBetragStr(fBetragsWert);
        break;
    case 6:
        if (TKategorie* parent = fOberkategorieID != 0 ? GetKategorieByID(fOberkategorieID) : nullptr) {
            text = parent->GetBezeichnung();
            ReleaseEntity(parent);
        }
        break;
    case 7:
        text = fInfo;
        break;
    case 8:
        text = std::to_string(fPrioritaet);
        break;
    default:
        break;
    }
}

// A false result refuses the text and leaves the field as it was. An empty text is not refused for
// the mode, the parent or the priority; it sets a default there.
bool TKategorie::ImportFieldText(int16_t field, std::string_view text, void* context) {
    switch (field) {
    case 1:
        fBezeichnung = std::string(text.substr(0, kKategorieNameLength));
        return true;
    case 2:
        // The yes/no texts of the column, or 1 and 0.
        if (text == "1" || text == res::GetIndString(kInMenuTextList, 2)) {
            fSchnellzuordnung = true;
            return true;
        }
        if (text == "0" || text == res::GetIndString(kInMenuTextList, 1)) {
            fSchnellzuordnung = false;
            return true;
        }
        return false;
    case 3:
        return TInMenueEntity::ImportFieldText(kInMenuField, text, context);
    case 4: {
        if (text.empty()) {
            // An empty mode means a fixed sum here, unlike the mode 3 that IKategorie gives a new
            // category.
            fBetragsModus = 1;
            return true;
        }
        int16_t mode = 0;
        if (!StringToInteger(text, mode) || mode < 1 || mode > 5)
            return false;
        fBetragsModus = mode;
        return true;
    }
    case 5: {
        double cents = 0;
        bool known = false;
        WaehrungCode code = 0;
        if (!ParseBetragWithWaehrung(text, cents, known, code))
            return false;
        // An amount without a currency counts as euro. Euro and mark amounts are kept as entered,
        // while other currencies are converted, so the import leaves only these two in the field.
        if (code == 0)
            code = kWaehrungEUR;
        if (code != kWaehrungEUR && code != kWaehrungDEM) {
            cents = ConvertKategorieBetrag(code, kWaehrungEUR, cents);
            code = kWaehrungEUR;
        }
        fBetragsWert = cents;
        fBetragsWaehrung = code;
        return true;
    }
    case 6: {
        // Cut to the stored length first, so that a longer name still finds the category whose
        // name was cut the same way when it was saved.
        const std::string_view name = text.substr(0, kKategorieNameLength);
        if (name.empty()) {
            fOberkategorieID = 0;
            return true;
        }
        // A parent the import names but does not hold is made at the top
        // level before its child is stored.
        fOberkategorieID = FindOrInsertKategorieID(name);
        return true;
    }
    case 7:
        fInfo = std::string(text.substr(0, kKategorieNameLength));
        return true;
    case 8: {
        if (text.empty()) {
            fPrioritaet = 100;
            return true;
        }
        int16_t priority = 0;
        if (!StringToInteger(text, priority))
            return false;
        fPrioritaet = priority;
        return true;
    }
    default:
        return false;
    }
}

// ---- the XML form

int16_t TKategorie::GetXMLNameListID() { return kKategorieStrList; }

// The children are left out only for an entity writer in the flat mode; a writer of another class
// gets them.
bool TKategorie::IsXMLFieldWritten(int16_t field, TXMLWriterElement* element, void* context, TXMLWriter* writer) {
    if (field == kKategorieChildrenField) {
        auto* entityWriter = dynamic_cast<TEntityXMLWriter*>(writer);
        return !entityWriter || entityWriter->fValue != kKategorieFlatExportMode;
    }
    return TInMenueEntity::IsXMLFieldWritten(field, element, context, writer);
}

void TKategorie::WriteXMLField(int16_t field, TXMLWriterElement* element, void* context, TXMLWriter* writer) {
    if (field != kKategorieChildrenField) {
        TInMenueEntity::WriteXMLField(field, element, context, writer);
        return;
    }
    for (int32_t child : SubKategorieIDs()) {
        TKategorie* kategorie = GetKategorieByID(child);
        if (!kategorie)
            continue;
        try {
            // The context travels as a plain pointer and WriteToXML reads it back as TEntity, so
            // the cast to exactly that type must stay on both sides.
            kategorie->WriteToXML(element, static_cast<TEntity*>(this), writer);
        } catch (...) {
            ReleaseEntity(kategorie);
            throw;
        }
        ReleaseEntity(kategorie);
    }
}

// A category with a parent writes nothing unless the caller is that parent. A run over a list of
// all categories therefore puts each child in the file once, inside its parent, and not a second
// time at the outer level.
void TKategorie::WriteToXML(TXMLWriterElement* parent, void* context, TXMLWriter* writer) {
    if (fOberkategorieID != 0) {
        auto* caller = static_cast<TEntity*>(context);
        if (!caller || caller->GetTypeCode() != kKategorieType || caller->GetID() != fOberkategorieID)
            return;
    }
    TInMenueEntity::WriteToXML(parent, context, writer);
}

// With skip false nothing is read and another pass is requested. With skip true the nested
// elements are imported, and by then this category has the id its children need as their parent.
bool TKategorie::ReadXMLField(XMLNode node, int16_t field, void* importParameter, TXMLReader* reader, bool skip,
                              bool& again, void* context) {
    if (field != kKategorieChildrenField)
        return TInMenueEntity::ReadXMLField(node, field, importParameter, reader, skip, again, context);
    if (!skip) {
        again = true;
        return true;
    }
    reader->ImportChildren(node, static_cast<TEntity*>(this));
    return true;
}

// ---- the editor

namespace {

// What the category editor shows, read as the fields take it.
struct KategorieEditorValues {
    std::string name;
    std::string info;
    bool quick = true;
    int16_t priority = 100;
    int16_t mode = 1;
    double value = 0;
    WaehrungCode currency = kWaehrungEUR;
};

// ReadFromView and IsModified both use this, so what counts as a change is exactly what would be
// stored. A missing quick or mode control, or a priority that is not a number, falls back to the
// current value. An amount that cannot be parsed does not: it becomes 0 in euro.
KategorieEditorValues ReadKategorieEditor(TView* view, const TKategorie& current) {
    KategorieEditorValues values;
    values.name = ViewItemText(view, kKategorieTextItem).substr(0, kKategorieNameLength);
    values.info = ViewItemText(view, kKategorieInfoItem).substr(0, kKategorieNameLength);
    auto* quick = dynamic_cast<TCtlMgr*>(view->FindSubView(kKategorieISCHItem));
    values.quick = quick ? quick->GetValue() != 0 : current.fSchnellzuordnung;
    int16_t priority = 0;
    values.priority =
        StringToInteger(ViewItemText(view, kKategoriePrioItem), priority) ? priority : current.fPrioritaet;
    if (!values.quick)
        return values; // rule 1 with 0 in euro
    auto* mode = dynamic_cast<TPopup*>(view->FindSubView(kKategorieModsItem));
    values.mode = mode ? mode->GetCurrentItem() : current.fBetragsModus;
    if (view->FindSubView(kKategorieTBDMItem)) {
        double cents = 0;
        bool known = false;
        WaehrungCode code = 0;
        if (ParseBetragWithWaehrung(ViewItemText(view, kKategorieTBDMItem), cents, known, code)) {
            values.value = cents;
            values.currency = code == 0 ? kWaehrungEUR : code;
        }
    }
    return values;
}

} // namespace

void TKategorie::WriteToView() {
    TInMenueEntity::WriteToView();
    if (!fEditView)
        return;
    SetViewItemText(fEditView, kKategorieTextItem, fBezeichnung);
    SetViewItemText(fEditView, kKategorieInfoItem, fInfo);
    if (auto* quick = dynamic_cast<TCtlMgr*>(fEditView->FindSubView(kKategorieISCHItem)))
        quick->SetValue(fSchnellzuordnung ? 1 : 0, false);
    if (auto* rules = dynamic_cast<KategorieRuleView*>(fEditView))
        rules->SetAmountRule(fBetragsWaehrung, fBetragsModus, fBetragsWert);
    SetViewItemText(fEditView, kKategoriePrioItem, std::to_string(fPrioritaet));
    if (auto* rules = dynamic_cast<TEntityTextGridView*>(fEditView->FindSubView(kKategorieRuleListItem)))
        if (TEntityList* list = GetAutoItems()) {
            // The category keeps the list; the editor's view only shows it.
            rules->SetEntityList(list, false);
            list->SetListView(rules, true);
        }
}

void TKategorie::ReadFromView() {
    TInMenueEntity::ReadFromView();
    if (!fEditView)
        return;
    // All values are read before the first one is assigned, because the fallbacks still look at
    // the members.
    const KategorieEditorValues values = ReadKategorieEditor(fEditView, *this);
    fBezeichnung = values.name;
    fInfo = values.info;
    fSchnellzuordnung = values.quick;
    fPrioritaet = values.priority;
    fBetragsModus = values.mode;
    fBetragsWert = values.value;
    fBetragsWaehrung = values.currency;
}

bool TKategorie::IsModified() {
    if (TInMenueEntity::IsModified())
        return true;
    if (!fEditView)
        return false;
    const KategorieEditorValues values = ReadKategorieEditor(fEditView, *this);
    return values.name != fBezeichnung || values.info != fInfo || values.quick != fSchnellzuordnung ||
           values.priority != fPrioritaet || values.mode != fBetragsModus || values.value != fBetragsWert ||
           values.currency != fBetragsWaehrung;
}

void TKategorie::CheckViewInputRemarks(std::string& remarks, bool& error) {
    TInMenueEntity::CheckViewInputRemarks(remarks, error);
    if (!fEditView)
        return;
    // CheckName gets its own flag and text, so that error is only ever raised here and a finding
    // of the base class is not cleared.
    bool ok = true;
    std::string lines;
    CheckName(ViewItemText(fEditView, kKategorieTextItem).substr(0, kKategorieNameLength), lines, ok);
    if (ok)
        return;
    error = true;
    if (!remarks.empty())
        remarks += '\r';
    remarks += lines;
}

// ---- checks

void TKategorie::CheckName(std::string_view name, std::string& messages, bool& ok) {
    if (name.empty()) {
        AppendKategorieMessage(messages, 2);
        ok = false;
        return;
    }
    if (TKategorie* other = FindKategorieByName(name)) {
        // The lookup also finds this category under its own saved name; comparing ids lets it keep
        // that name.
        const bool taken = other->GetID() != GetID();
        ReleaseEntity(other);
        if (taken) {
            AppendKategorieMessage(messages, 1);
            ok = false;
        }
    }
}

void TKategorie::Validate(mm::Handle& messages, bool& ok) {
    TInMenueEntity::Validate(messages, ok);
    std::string lines;
    CheckName(fBezeichnung, lines, ok);
    AppendMessageLines(messages, lines);
}

// ---- the record

void TKategorie::WriteRecord(void* image) {
    // The image must hold 184 bytes. Clearing it first gives the bytes that no field covers, such
    // as those after the priority, a fixed value instead of leftovers.
    auto* record = static_cast<uint8_t*>(image);
    std::memset(record, 0, kKategorieRecordLength);
    PutRecordInt32(record, kate::kID, GetID());
    recordtext::PutPlain(record, kate::kBezeichnung, kKategorieNameLength, fBezeichnung);
    PutRecordInt32(record, kate::kOberkategorieID, fOberkategorieID);
    record[kate::kFlags + 1] = fSchnellzuordnung ? kate::kSchnellzuordnungBit : 0;
    PutRecordDouble(record, kate::kBetragsWert, fBetragsWert);
    PutRecordInt16(record, kate::kBetragsModus, fBetragsModus);
    PutRecordInt32(record, kate::kBetragsWaehrung, static_cast<int32_t>(fBetragsWaehrung));
    // The information text is stored scrambled and the name plain, since the name is a search key.
    // ReadRecord has to use the matching call for each.
    recordtext::PutScrambled(record, kate::kInfo, kKategorieNameLength, fInfo);
    PutRecordInt16(record, kate::kPrioritaet, fPrioritaet);
}

void TKategorie::ReadRecord(const void* image) {
    const auto* record = static_cast<const uint8_t*>(image);
    SetID(GetRecordInt32(record, kate::kID));
    fBezeichnung = recordtext::GetPlain(record, kate::kBezeichnung, kKategorieNameLength);
    fOberkategorieID = GetRecordInt32(record, kate::kOberkategorieID);
    fSchnellzuordnung = (record[kate::kFlags + 1] & kate::kSchnellzuordnungBit) != 0;
    fBetragsWert = GetRecordDouble(record, kate::kBetragsWert);
    fBetragsModus = GetRecordInt16(record, kate::kBetragsModus);
    fBetragsWaehrung = static_cast<WaehrungCode>(GetRecordInt32(record, kate::kBetragsWaehrung));
    fInfo = recordtext::GetScrambled(record, kate::kInfo, kKategorieNameLength);
    fPrioritaet = GetRecordInt16(record, kate::kPrioritaet);
}

// ---- lookups

int32_t InsertKategorie(std::string_view name, bool inMenu) {
    auto* kategorie = new TKategorie();
    kategorie->IKategorie(0, 0, nullptr);
    try {
        kategorie->PrepareNew();
        kategorie->fBezeichnung = std::string(name.substr(0, kKategorieNameLength));
        kategorie->fInMenu = inMenu;
        kategorie->Insert(1);
    } catch (...) {
        ReleaseEntity(kategorie);
        throw;
    }
    const int32_t id = kategorie->GetID();
    ReleaseEntity(kategorie);
    return id;
}

// Keep empty names away from this call, as the column import does: the lookup returns nothing for
// them, so it would go on to insert a category.
int32_t FindOrInsertKategorieID(std::string_view name) {
    TKategorie* kategorie = FindKategorieByName(name);
    if (!kategorie)
        return InsertKategorie(name, false);
    const int32_t id = kategorie->GetID();
    ReleaseEntity(kategorie);
    return id;
}

TKategorie* GetKategorieByID(int32_t id) {
    // The callback supplies a bare category that carries only the id; its parent 0 is a
    // placeholder until the record is read.
    return static_cast<TKategorie*>(GetEntityByID(kKategorieType, id, [id] {
        auto* kategorie = new TKategorie();
        kategorie->IKategorie(id, 0, nullptr);
        return kategorie;
    }));
}

TKategorie* FindKategorieByName(std::string_view name) {
    name = name.substr(0, kKategorieNameLength);
    if (name.empty() || !gCurrentDatabase)
        return nullptr;
    std::array<uint8_t, kKategorieRecordLength> record{};
    recordtext::PutPlain(record.data(), kate::kBezeichnung, kKategorieNameLength, name);
    int32_t position = 0;
    if (!gCurrentDatabase->SearchByKey(record.data(), kKategorieFile, kKategorieByName, 0, position,
                                       AcceptFirstKategorie, nullptr))
        return nullptr;
    // The search buffer does double duty: it goes in holding only the name and comes back holding
    // the record found, from which the id is taken.
    return GetKategorieByID(GetRecordInt32(record.data(), kate::kID));
}

namespace {

// The typed text is only a view, so the caller's string has to outlive the walk. The name stays
// empty until a match is accepted.
struct Completion {
    std::string_view typed;
    bool onlyQuick;
    std::string name;
};

// Walks key 2 from the typed text on. Names that begin with the text stand
// together from there; the first one that does not ends the walk, so a
// text that begins no name completes to nothing.
bool CompletionStep(void* image, int16_t, void* context) {
    auto* completion = static_cast<Completion*>(context);
    const auto* record = static_cast<const uint8_t*>(image);
    const std::string name = recordtext::GetPlain(record, kate::kBezeichnung, kKategorieNameLength);
    if (name.size() < completion->typed.size() ||
        !SameTextNoCase(std::string_view(name).substr(0, completion->typed.size()), completion->typed))
        return false;
    if (completion->onlyQuick && !(record[kate::kFlags + 1] & kate::kSchnellzuordnungBit))
        return true;
    completion->name = name;
    return false;
}

} // namespace

std::string CompleteKategorieName(std::string_view text, bool onlyQuickAssignment) {
    text = text.substr(0, kKategorieNameLength);
    if (text.empty() || !gCurrentDatabase)
        return {};
    std::array<uint8_t, kKategorieRecordLength> record{};
    recordtext::PutPlain(record.data(), kate::kBezeichnung, kKategorieNameLength, text);
    Completion completion{text, onlyQuickAssignment, {}};
    // Starts at the first key not below the typed text, which is where names beginning with it are
    // found.
    gCurrentDatabase->SearchGreaterEqual(kKategorieFile, kKategorieFromName, 0, record.data(), false, CompletionStep,
                                         &completion);
    return completion.name;
}

// Has to run before the first category view is built from its resource.
void InitUKategorie() {
    SetCurrentKategorieList(nullptr);
    RegisterSameContextMenuCommand(2410, 1013);
    RegisterSameContextMenuCommand(2412, 1010);
    RegisterSameContextMenuCommand(2421, 1011);
    RegisterSameContextMenuCommand(2411, 1014);
    RegisterSameContextMenuCommand(2420, 1012);
    RegisterSameContextMenuCommand(2418, 1015);
    // The category views are made by class name from their view resources.
    InitUKategorieView();
    InitUKategorieListViews();
}
