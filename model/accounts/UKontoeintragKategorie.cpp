/*
 * Carries a category split between its record, its list columns, imported text and its editor, and
 * works out how much of an entry is not yet split. Sums and category lookups walk the records
 * through SplitsOfEntry, so they count what the database holds and not what an open editor shows.
 * The entry's own amount comes from the host set with SetKontoeintragSplitHost; with none set it
 * counts as 0. A new split made by its list starts with the rest, entry minus splits. Split
 * amounts convert leniently, entry amounts fail without a rate.
 */
#include "UKontoeintragKategorie.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <exception>

#include "UCTreeDatabase.h"
#include "UContextMenu.h"
#include "UDialog.h"
#include "UEntityLookups.h"
#include "UFailure.h"
#include "UKategorieEditText.h"
#include "UKategorie.h"
#include "UKeyedStore.h"
#include "UKontoeintragKategorieView.h"
#include "USystemGlue.h"
#include "UWaehrung.h"
#include "UZentavoDialogItems.h"
#include "UZugangRecord.h"
#include "resources/ResourceManager.h"

MA_DEFINE_CLASS(TKontoeintragKategorie, TEverIdentEntity)
MA_DEFINE_CLASS(TKontoeintragKategorieKartei, TSubEntityList)

namespace {

KontoeintragSplitHost* gKontoeintragSplitHost = nullptr;

// Key 1 of file 95: the id; key 2 the entry's id, repeated for its splits.
const TKeySpec kSplitByID{1, 4, kKontoeintragKategorieRecordLength, true};
const TKeySpec kSplitsOfEntry{2, 4, kKontoeintragKategorieRecordLength, true};

namespace koka {
// Byte offsets in the 26-byte record: four-byte ids at 2, 6 and 10, the eight-byte amount at 14 to
// 21 and the currency at 22 to 25. A change here alters the stored format, and ReadRecord,
// WriteRecord, CollectSplitRecord and the search key all depend on it.
constexpr int32_t kID = 2;
constexpr int32_t kKontoeintragID = 6;
constexpr int32_t kKategorieID = 10;
constexpr int32_t kBetrag = 14;
constexpr int32_t kWaehrung = 22;
} // namespace koka

// Without a currency list an amount passes unchanged within one currency and becomes 0 across two,
// so a column or sum still gets a value instead of a failure. ConvertEintragBetrag is the strict
// counterpart.
double ConvertSplitBetrag(WaehrungCode from, WaehrungCode to, double cents) {
    if (gWaehrungKartei)
        return gWaehrungKartei->ConvertByCode(from, to, true, cents);
    return from == to ? cents : 0;
}

constexpr int16_t kNoRateMessage = 3;

// The list knows the currency and what it is worth in euro.
bool HasRate(WaehrungCode code) {
    TWaehrung* currency = gWaehrungKartei ? gWaehrungKartei->FindByCode(code) : nullptr;
    if (currency == nullptr)
        return false;
    // The euro counts as rated whatever its fRate; another currency needs a rate above 0. The
    // answer is taken before the release, since the object may be gone afterwards.
    const bool rated = code == kWaehrungEUR || currency->fRate > 0;
    ReleaseEntity(currency);
    return rated;
}

// One split as a walk over key 2 sees it.
struct SplitRecord {
    int32_t id;
    int32_t kategorieID;
    double betrag;
    WaehrungCode waehrung;
};

// Called for each record found, with the vector of SplitsOfEntry as context. Returning false lets
// the walk go on to the next split.
bool CollectSplitRecord(const void* image, void* context) {
    const auto* record = static_cast<const uint8_t*>(image);
    static_cast<std::vector<SplitRecord>*>(context)->push_back(
        {GetRecordInt32(record, koka::kID), GetRecordInt32(record, koka::kKategorieID),
         GetRecordDouble(record, koka::kBetrag), static_cast<WaehrungCode>(GetRecordInt32(record, koka::kWaehrung))});
    return false;
}

// The splits of an entry in key-2 order.
std::vector<SplitRecord> SplitsOfEntry(int32_t entryID) {
    std::vector<SplitRecord> splits;
    // With no database open the result is empty, which makes sums 0 and lookups find nothing.
    if (!gCurrentDatabase)
        return splits;
    std::array<uint8_t, kKontoeintragKategorieRecordLength> record{};
    // Only the entry id is filled in, as key 2 compares nothing else; the rest of the search
    // record stays zero.
    PutRecordInt32(record.data(), koka::kKontoeintragID, entryID);
    int32_t position = 0;
    gCurrentDatabase->SearchByKey(record.data(), kKontoeintragKategorieFile, kSplitsOfEntry, 0, position,
                                  CollectSplitRecord, &splits);
    return splits;
}

} // namespace

void SetKontoeintragSplitHost(KontoeintragSplitHost* host) { gKontoeintragSplitHost = host; }

// ---- the split

void TKontoeintragKategorie::IKontoeintragKategorie(int32_t id, int32_t entryID, TEntityList* ownerList) {
    fKontoeintragID = entryID;
    fKategorieID = 0;
    fBetrag = 0;
    fWaehrung = kWaehrungEUR;
    IEntity(kKontoeintragKategorieType, id, ownerList, kStoredEntityTag, false, true);
}

void* TKontoeintragKategorie::NewRecordBuffer() { return NewRecordImage(kKontoeintragKategorieRecordLength); }
int16_t TKontoeintragKategorie::GetFileNo() { return kKontoeintragKategorieFile; }
void TKontoeintragKategorie::GetIDKeySpec(TKeySpec& key) { key = kSplitByID; }
int16_t TKontoeintragKategorie::GetColumnCount() { return 2; }
int16_t TKontoeintragKategorie::GetStrListID() { return kKontoeintragKategorieListStrList; }
int16_t TKontoeintragKategorie::GetEditViewID() { return kKontoeintragKategorieEditView; }
int16_t TKontoeintragKategorie::GetIDCounterNo() { return kKontoeintragKategorieIDCounter; }

// Turns the two converted-amount columns into positions in the title strings: with two columns,
// field 50 becomes 3 and 51 becomes 4, while other numbers stay. GetColumnText switches on the
// unmapped numbers.
int16_t TKontoeintragKategorie::MapFieldNo(int16_t field) {
    if (field == 50)
        return static_cast<int16_t>(GetColumnCount() + 1);
    if (field == 51)
        return static_cast<int16_t>(GetColumnCount() + 2);
    return field;
}

void TKontoeintragKategorie::CopyFrom(TEntity* other) {
    TEverIdentEntity::CopyFrom(other);
    if (auto* source = dynamic_cast<TKontoeintragKategorie*>(other)) {
        fKategorieID = source->fKategorieID;
        fKontoeintragID = source->fKontoeintragID;
        fBetrag = source->fBetrag;
        fWaehrung = source->fWaehrung;
    }
}

void TKontoeintragKategorie::GetColumnTitle(int16_t field, std::string& text) {
    text = res::GetIndString(kKontoeintragKategorieStrList, MapFieldNo(field));
}

void TKontoeintragKategorie::GetDisplayName(std::string& text) {
    if (IsNew())
        text = NumberedResourceString(kNewKontoeintragKategorieName, GetID());
    else
        text.clear();
}

double TKontoeintragKategorie::GetBetragIn(WaehrungCode currency) {
    return ConvertSplitBetrag(fWaehrung, currency, fBetrag);
}

void TKontoeintragKategorie::SetBetrag(WaehrungCode currency, double amount) {
    fWaehrung = currency;
    fBetrag = amount;
}

// The split keeps its own currency and the addition is converted to it: a split in euro stays in
// euro when marks are added. FillFromReference uses this when an entry already has the category.
void TKontoeintragKategorie::AddBetrag(WaehrungCode currency, double amount) {
    fBetrag += ConvertSplitBetrag(currency, fWaehrung, amount);
}

void TKontoeintragKategorie::GetColumnText(int16_t field, int16_t, std::string& text) {
    text.clear();
    switch (field) {
    case 1:
        if (TKategorie* kategorie = GetKategorieByID(fKategorieID)) {
            text = kategorie->GetBezeichnung();
            ReleaseEntity(kategorie);
        } else {
            // The category was deleted; the split keeps its id.
            text = res::GetString(kMissingKategorieText);
            const std::string id = std::to_string(fKategorieID);
            // The search resumes behind the inserted id, so inserted text is never scanned again.
            // With id 17 and a mark at position 5, the next search starts at 7.
            for (std::size_t at = text.find("^0"); at != std::string::npos; at = text.find("^0", at + id.size()))
                text.replace(at, 2, id);
        }
        break;
    case 2:
        text = CentsToWaehrungBetragStr(fWaehrung, fBetrag);
        break;
    case 50:
        text = CentsToBetragStr(GetBetragIn(kWaehrungDEM));
        break;
    case 51:
        text = CentsToBetragStr(GetBetragIn(kWaehrungEUR));
        break;
    default:
        break;
    }
}

bool TKontoeintragKategorie::ImportFieldText(int16_t field, std::string_view text, void*) {
    switch (field) {
    case 1:
        fKategorieID = FindOrInsertKategorieID(text.substr(0, kKategorieNameLength));
        return true;
    case 2: {
        double cents = 0;
        bool known = false;
        WaehrungCode code = 0;
        if (!ParseBetragWithWaehrung(text, cents, known, code))
            return false;
        // Code 0 means the text named no currency; it is read as euro. Marks are kept as they are,
        // while another currency is converted, so an import stores just euro or marks.
        if (code == 0)
            code = kWaehrungEUR;
        if (code != kWaehrungEUR && code != kWaehrungDEM) {
            cents = ConvertSplitBetrag(code, kWaehrungEUR, cents);
            code = kWaehrungEUR;
        }
        SetBetrag(code, cents);
        return true;
    }
    default:
        return false;
    }
}

void TKontoeintragKategorie::Validate(mm::Handle& messages, bool& ok) {
    TEverIdentEntity::Validate(messages, ok);
    if (fKategorieID != 0)
        return;
    AppendMessageLines(messages, res::GetIndString(kKontoeintragKategorieMessages, 1));
    ok = false;
}

// ---- the editor

namespace {

KategorieFieldView* SplitKategorieField(TView* view) {
    return view ? dynamic_cast<KategorieFieldView*>(view->FindSubView(kSplitKategorieItem)) : nullptr;
}

// The amount and currency of 'BETR'; 0 in euro without the item or for a
// text that is no amount.
void ReadSplitBetrag(TView* view, double& cents, WaehrungCode& currency) {
    cents = 0;
    currency = kWaehrungEUR;
    if (!view || !view->FindSubView(kSplitBetragItem))
        return;
    const std::string text = ViewItemText(view, kSplitBetragItem);
    bool known = false;
    WaehrungCode code = 0;
    double amount = 0;
    if (!ParseBetragWithWaehrung(text, amount, known, code))
        return;
    cents = amount;
    currency = code == 0 ? kWaehrungEUR : code;
}

void SetSplitDefaultLook(TView* view, bool on) {
    auto* button = dynamic_cast<TCtlMgr*>(view);
    if (!button)
        return;
    const uint8_t value = on ? 1 : 0;
    button->SetData(ui::kControlButtonPart, ui::kControlPushButtonDefaultTag, sizeof value, &value);
}

} // namespace

void TKontoeintragKategorie::WriteToView() {
    TEverIdentEntity::WriteToView();
    if (!fEditView)
        return;
    if (KategorieFieldView* field = SplitKategorieField(fEditView))
        field->SetKategorie(fKategorieID, false);
    SetViewItemText(fEditView, kSplitBetragItem, CentsToWaehrungBetragStr(fWaehrung, fBetrag));
    TView* next = fEditView->FindSubView(kSplitOKWEItem);
    if (!next)
        return;
    // Only a new split that belongs to an entry's split list can be followed by another; otherwise
    // the OK-and-next button loses the default look.
    if (IsNew() && dynamic_cast<TKontoeintragKategorieKartei*>(fOwnerList)) {
        // Several splits are entered one after another: OK and next is the
        // button that Return presses.
        next->Show(true, false);
        next->SetViewEnabled(true, false);
        SetSplitDefaultLook(next, true);
        SetSplitDefaultLook(fEditView->FindSubView(kSplitOKItem), false);
        // Look and fDefaultItem have to agree, and TKontoeintragKategorieView::Dismiss decides by
        // fDefaultItem whether to go on with a next split.
        if (auto* dialog = dynamic_cast<TDialogView*>(next->GetDialogView()))
            dialog->fDefaultItem = kSplitOKWEItem;
    } else {
        SetSplitDefaultLook(next, false);
    }
}

void TKontoeintragKategorie::ReadFromView() {
    TEverIdentEntity::ReadFromView();
    if (!fEditView)
        return;
    ReadSplitBetrag(fEditView, fBetrag, fWaehrung);
    if (KategorieFieldView* field = SplitKategorieField(fEditView))
        fKategorieID = field->GetKategorieID();
}

// Compares parsed values and not text, so a different spelling of the same amount is no change.
// With 1000 cents in euro stored, a text that parses to 1000 without a currency reads as euro and
// matches.
bool TKontoeintragKategorie::IsModified() {
    if (TEverIdentEntity::IsModified())
        return true;
    if (!fEditView)
        return false;
    double cents = 0;
    WaehrungCode currency = kWaehrungEUR;
    ReadSplitBetrag(fEditView, cents, currency);
    if (cents != fBetrag || currency != fWaehrung)
        return true;
    KategorieFieldView* field = SplitKategorieField(fEditView);
    return field && field->GetKategorieID() != fKategorieID;
}

void TKontoeintragKategorie::CheckViewInputRemarks(std::string& remarks, bool& error) {
    TEverIdentEntity::CheckViewInputRemarks(remarks, error);
    KategorieFieldView* field = SplitKategorieField(fEditView);
    // Without an editor there is nothing to check. An editor lacking the category field falls
    // through and is reported like one whose field gives 0.
    if (!fEditView || (field && field->GetKategorieID() != 0))
        return;
    error = true;
    if (!remarks.empty())
        remarks += '\r';
    remarks += res::GetIndString(kKontoeintragKategorieMessages, 1);
}

void TKontoeintragKategorie::WriteRecord(void* image) {
    auto* record = static_cast<uint8_t*>(image);
    // Clears the bytes no field covers, the first two, so that the record has no leftover memory
    // in it.
    std::memset(record, 0, kKontoeintragKategorieRecordLength);
    PutRecordInt32(record, koka::kID, GetID());
    PutRecordInt32(record, koka::kKontoeintragID, fKontoeintragID);
    PutRecordInt32(record, koka::kKategorieID, fKategorieID);
    PutRecordDouble(record, koka::kBetrag, fBetrag);
    PutRecordInt32(record, koka::kWaehrung, static_cast<int32_t>(fWaehrung));
}

void TKontoeintragKategorie::ReadRecord(const void* image) {
    const auto* record = static_cast<const uint8_t*>(image);
    SetID(GetRecordInt32(record, koka::kID));
    fKontoeintragID = GetRecordInt32(record, koka::kKontoeintragID);
    fKategorieID = GetRecordInt32(record, koka::kKategorieID);
    fBetrag = GetRecordDouble(record, koka::kBetrag);
    fWaehrung = static_cast<WaehrungCode>(GetRecordInt32(record, koka::kWaehrung));
}

// ---- the splits of an entry

void TKontoeintragKategorieKartei::IKontoeintragKategorieKartei(TEntityTextGridView* listView, int32_t entryID) {
    // Set before the base is initialised, because NewKeyRecord builds the search key for key 2
    // from it.
    fKontoeintragID = entryID;
    InitSubEntityList(kKontoeintragKategorieType, listView, false, true, false, kKontoeintragKategorieFile,
                      kKontoeintragKategorieFile, kSplitsOfEntry);
}

void TKontoeintragKategorieKartei::NewKeyRecord() {
    fKeyRecord = NewRecordImage(kKontoeintragKategorieRecordLength);
    if (fKeyRecord)
        PutRecordInt32(static_cast<uint8_t*>(fKeyRecord), koka::kKontoeintragID, fKontoeintragID);
}

TEntity* TKontoeintragKategorieKartei::NewEntity() {
    auto* split = new TKontoeintragKategorie();
    split->IKontoeintragKategorie(0, fKontoeintragID, this);
    // A split made for a stored record takes its amount from the record:
    // the rest, which reads every split of the entry, would make loading
    // the entry's splits quadratic.
    if (IsReadingRecords())
        return split;
    try {
        // A new split starts with the amount not yet split.
        WaehrungCode currency = kWaehrungEUR;
        // Called for the currency alone; the amount it returns is dropped, and GetRestBetrag works
        // out the rest in that currency. An entry of 10000 cents with stored splits of 3000 and
        // 2500 gives a new split of 4500.
        GetEintragBetrag(currency);
        split->SetBetrag(currency, GetRestBetrag(nullptr, currency));
    } catch (...) {
        // The rest can fail on a currency without a rate; the half-made split is released then, as
        // no caller has it yet.
        ReleaseEntity(split);
        throw;
    }
    return split;
}

double TKontoeintragKategorieKartei::SumSplits(TKontoeintragKategorie* stopAt, WaehrungCode currency) {
    double sum = 0;
    for (const SplitRecord& split : SplitsOfEntry(fKontoeintragID)) {
        // Stops by id in key-2 order, so splits after stopAt don't count. A stopAt that isn't
        // among the stored splits never matches, and all are summed.
        if (stopAt && split.id == stopAt->GetID())
            break;
        // Each split is rounded before it is added, not the total: two splits of 1000.5 cents in
        // the target currency count 1001 each and give 2002, not 2001.
        sum += ConvertSplitBetrag(split.waehrung, currency, std::round(split.betrag));
    }
    return sum;
}

double TKontoeintragKategorieKartei::GetEintragBetrag(WaehrungCode& currency) {
    double amount = 0;
    currency = kWaehrungEUR;
    if (!gKontoeintragSplitHost || !gKontoeintragSplitHost->GetEditorBetrag(this, amount, currency)) {
        currency = kWaehrungEUR;
        return 0;
    }
    return amount;
}

// Prefers the amount in the entry editor that shows the list, which may be typed and not yet
// stored, and turns to the stored entry only when there is no such editor. If neither knows the
// entry it counts as 0, so existing splits make the rest negative: splits of 3000 give -3000.
double TKontoeintragKategorieKartei::GetRestBetrag(TKontoeintragKategorie* stopAt, WaehrungCode currency) {
    double entry = 0;
    WaehrungCode shown = kWaehrungEUR;
    if (gKontoeintragSplitHost && gKontoeintragSplitHost->GetEditorBetrag(this, entry, shown))
        entry = ConvertEintragBetrag(shown, currency, entry);
    else if (!gKontoeintragSplitHost || !gKontoeintragSplitHost->GetEintragBetragIn(fKontoeintragID, currency, entry))
        entry = 0;
    return entry - SumSplits(stopAt, currency);
}

double ConvertEintragBetrag(WaehrungCode from, WaehrungCode to, double cents) {
    if (from == to)
        return cents;
    // HasRate is false without a currency list, so a missing list fails here and gWaehrungKartei
    // is set at the return below. Equal currencies have already returned and need neither list nor
    // rate.
    if (!HasRate(from) || !HasRate(to))
        Failure(-1, MakeMessageNumber(kNoRateMessage, kKontoeintragKategorieMessages));
    return gWaehrungKartei->ConvertByCode(from, to, true, cents);
}

// ---- lookups

TKontoeintragKategorie* GetKontoeintragKategorieByID(int32_t id) {
    // The maker sets the id alone, with entry 0 and no owner list; the entry id comes with
    // ReadRecord. For a split without a list the editor view builds one of its own to find the
    // rest.
    return static_cast<TKontoeintragKategorie*>(GetEntityByID(kKontoeintragKategorieType, id, [id] {
        auto* split = new TKontoeintragKategorie();
        split->IKontoeintragKategorie(id, 0, nullptr);
        return split;
    }));
}

int32_t FindKontoeintragKategorieID(int32_t entryID, int32_t kategorieID) {
    return FindKontoeintragKategorieIDIn(entryID, std::vector<int32_t>{kategorieID});
}

// Returns the first match in the order of the entry's splits, not of kategorieIDs; 0 stands for no
// match, and an empty kategorieIDs gives it as well.
int32_t FindKontoeintragKategorieIDIn(int32_t entryID, const std::vector<int32_t>& kategorieIDs) {
    for (const SplitRecord& split : SplitsOfEntry(entryID))
        if (std::find(kategorieIDs.begin(), kategorieIDs.end(), split.kategorieID) != kategorieIDs.end())
            return split.id;
    return 0;
}

void InitUKontoeintragKategorie() {
    RegisterSameContextMenuCommand(3020, 1013);
    RegisterSameContextMenuCommand(3022, 1010);
    RegisterSameContextMenuCommand(3021, 1014);
    // The split views and the category field are made by class name from
    // their view resources.
    InitUKontoeintragKategorieView();
    InitUKategorieEditText();
}
