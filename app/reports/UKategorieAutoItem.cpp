/*
 * Keeps rules that pair a category id with a saved view id, and gives them an editor, lists,
 * commands and deletion by either id. A rule moves between its two fields and a 14-byte record
 * through WriteRecord and ReadRecord, while lookups and sub-lists put one id into an otherwise
 * zeroed record and search the key that covers it. In the editor the choice lives in the selected
 * row until ReadFromView copies it into the rule. Entities are shared by counted uses: whoever
 * gets one from a lookup here releases it, also when an exception passes through.
 */
#include "UKategorieAutoItem.h"

#include <array>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "UCTreeDatabase.h"
#include "UButtons.h"
#include "UContextMenu.h"
#include "UDialog.h"
#include "UDocumentShell.h"
#include "UEntityCommands.h"
#include "UHierTextGridView.h"
#include "UStaticText.h"
#include "UViewResources.h"
#include "UWindow.h"
#include "UEntityLookups.h"
#include "UFailure.h"
#include "UKategorie.h"
#include "UKeyedStore.h"
#include "USicht.h"
#include "USystemGlue.h"
#include "UZugangRecord.h"
#include "resources/ResourceManager.h"

MA_DEFINE_CLASS(TKategorieAutoItem, TEverIdentEntity)
MA_DEFINE_CLASS(TKategorieAutoItemView, TEntityViewWithNavigate)
MA_DEFINE_CLASS(TKategorieAutoAllItemKartei, TEntityList)
MA_DEFINE_CLASS(TKategorieAutoItemKartei, TSubEntityList)
MA_DEFINE_CLASS(TKategorieAutoItemSichtKartei, TSubEntityList)
MA_DEFINE_CLASS(TKategorieAutoItemKarteiView, TDragCopyEntityListView)
MA_DEFINE_CLASS(TDropInKategorieAutoItemCommand, TEntityPasteDropCommand)
MA_DEFINE_CLASS(TKategorieAutoItemNewWithTextCommand, TCommand)
MA_DEFINE_CLASS(TKategorieAutoItemOpenSichtCommand, TCommand)

namespace {

namespace kasi {
// Byte offsets into the record image. The three 4-byte ids fill bytes 2-5, 6-9 and 10-13, which
// ends exactly at the record length of 14; moving one means changing the length and the stored
// data too.
constexpr int32_t kID = 2;
constexpr int32_t kKategorieID = 6;
constexpr int32_t kSichtID = 10;
} // namespace kasi

// Each key goes with one offset above: the search id must be written where that key reads it.
// RulesByKey takes both as separate arguments, so a caller that pairs kRulesOfSicht with
// kKategorieID would search for the wrong field.
const TKeySpec kRuleByID{1, 4, kKategorieAutoItemRecordLength, true};
const TKeySpec kRulesOfKategorie{2, 4, kKategorieAutoItemRecordLength, true};
const TKeySpec kRulesOfSicht{3, 4, kKategorieAutoItemRecordLength, true};

struct RuleRecord {
    int32_t id;
    int32_t kategorieID;
    int32_t sichtID;
};

// Copies the ids out of the image, so the collected rules do not depend on the record buffer once
// the walk has moved on.
bool CollectRule(const void* image, void* context) {
    const auto* record = static_cast<const uint8_t*>(image);
    static_cast<std::vector<RuleRecord>*>(context)->push_back({GetRecordInt32(record, kasi::kID),
                                                               GetRecordInt32(record, kasi::kKategorieID),
                                                               GetRecordInt32(record, kasi::kSichtID)});
    return false;
}

// The rules whose key (2: category, 3: saved view) holds the id.
std::vector<RuleRecord> RulesByKey(const TKeySpec& key, int32_t offset, int32_t id) {
    std::vector<RuleRecord> rules;
    // Id 0 stands for "not set" and matches nothing. Without this test, a deletion for id 0 would
    // search for every rule whose category or saved view is still unset.
    if (!gCurrentDatabase || id == 0)
        return rules;
    std::array<uint8_t, kKategorieAutoItemRecordLength> record{};
    // Only the searched field is filled. For category 7 the image holds 7 at bytes 6-9 and zero
    // everywhere else.
    PutRecordInt32(record.data(), offset, id);
    int32_t position = 0;
    gCurrentDatabase->SearchByKey(record.data(), kKategorieAutoItemFile, key, 0, position, CollectRule, &rules);
    return rules;
}

// Collects first, then deletes: the walk must not run over records that
// go while it walks.
void DeleteRules(const std::vector<RuleRecord>& rules) {
    std::vector<TKategorieAutoItem*> collected;
    try {
        // Each lookup adds one use that this function must give back. A rule whose record is
        // already gone yields nil and is passed over.
        for (const RuleRecord& rule : rules)
            if (TKategorieAutoItem* item = GetKategorieAutoItemByID(rule.id))
                collected.push_back(item);
        // The rule stays in the vector until Delete has returned. If Delete throws, the handler
        // below releases it together with those still waiting; once erased, it is released only
        // here, so no use is given back twice.
        while (!collected.empty()) {
            TKategorieAutoItem* item = collected.front();
            item->Delete();
            collected.erase(collected.begin());
            ReleaseEntity(item);
        }
    } catch (...) {
        for (TKategorieAutoItem* item : collected)
            ReleaseEntity(item);
        throw;
    }
}

// The categories reach their rules through this interface, set in InitUKategorieAutoItem. The list
// it makes has no list view, and the caller becomes its owner; it is freed here only when its
// initialisation fails.
class CategoryRules : public KategorieAutoItems {
public:
    void DeleteKategorieAutoItems(int32_t kategorieID) override { DeleteKategorieAutoItemsOfKategorie(kategorieID); }
    TEntityList* NewKategorieAutoItemList(int32_t kategorieID) override {
        auto* rules = new TKategorieAutoItemKartei();
        try {
            rules->InitKategorieAutoItemKartei(nullptr, kategorieID);
        } catch (...) {
            rules->Free();
            throw;
        }
        return rules;
    }
};

constexpr uint32_t kRuleTextDialogItem = 0x444C4F47; // 'DLOG'
constexpr uint32_t kRuleTextItem = 0x54455854;       // 'TEXT'
constexpr int32_t kRuleTextOverList = 2;
constexpr size_t kRuleTextLength = 255;

// Shared by CanAcceptDrag and AcceptsFlavorType so that the drag test and the drop command agree.
// A kind added here also needs a branch in FillFromReference, or the dropped item would leave the
// rule's saved view unchanged.
bool IsRuleDropKind(uint32_t type) { return type == kSichtType || type == kKategorieAutoItemType; }

constexpr uint32_t kKategorieNameItem = 0x54455854; // 'TEXT' of the category's editor

// Gives an empty text for an id without a category. The stored name is read first, so it remains
// the answer when no editor is open or the editor has no name item.
std::string KategorieName(int32_t id) {
    std::string name;
    if (TKategorie* kategorie = GetKategorieByID(id)) {
        name = kategorie->GetBezeichnung();
        // A category being edited (a new one is stored only when its editor
        // is saved) is named by what its editor shows.
        if (kategorie->fEditView != nullptr)
            if (auto* text = dynamic_cast<TStaticText*>(kategorie->fEditView->FindSubView(kKategorieNameItem)))
                text->GetText(name);
        ReleaseEntity(kategorie);
    }
    return name;
}

std::string SichtName(int32_t id) {
    std::string name;
    if (TSicht* sicht = GetSichtByID(id)) {
        name = sicht->fName;
        ReleaseEntity(sicht);
    }
    return name;
}

// A new saved view of pending entries named for the rule, not yet stored;
// one use for the caller.
TSicht* NewRuleSicht(TKategorieAutoItem* rule) {
    auto* sicht = new TSicht();
    try {
        sicht->InitSicht(0, -1, nullptr);
        sicht->fDatei = kSichtAccountBook;
        std::string name;
        // The name contains the rule's id as it is at this moment, so a new rule must have been
        // through PrepareNew before a saved view is made for it, as MakeRuleForText does.
        rule->MakeSichtName(name);
        sicht->fName = name;
        sicht->fOptionsShown = true;
        sicht->fStoredKind = true;
    } catch (...) {
        ReleaseEntity(sicht);
        throw;
    }
    return sicht;
}

// The editor's list of saved views; nil without editor.
TEntityTextGridView* SichtListOf(TView* editView) {
    return editView ? dynamic_cast<TEntityTextGridView*>(editView->FindSubView(kKategorieAutoItemListItem)) : nullptr;
}

} // namespace

// ---- the rule

void TKategorieAutoItem::InitKategorieAutoItem(int32_t id, int32_t kategorieID, TEntityList* ownerList) {
    // Both references are reset here, so a saved view id has to be assigned after this call. The
    // rules that lists and lookups create start with id 0 or a bare id and get their real values
    // from ReadRecord.
    fSichtID = 0;
    fKategorieID = kategorieID;
    IEntity(kKategorieAutoItemType, id, ownerList, kStoredEntityTag, false, true);
}

void* TKategorieAutoItem::NewRecordBuffer() {
    void* buffer = NewRecordImage(kKategorieAutoItemRecordLength);
    FailNil(buffer);
    return buffer;
}
int16_t TKategorieAutoItem::GetFileNo() { return kKategorieAutoItemFile; }
void TKategorieAutoItem::GetIDKeySpec(TKeySpec& key) { key = kRuleByID; }
int16_t TKategorieAutoItem::GetColumnCount() { return 2; }
int16_t TKategorieAutoItem::GetStrListID() { return kKategorieAutoItemStrList; }
int16_t TKategorieAutoItem::GetEditViewID() { return kKategorieAutoItemEditView; }
int16_t TKategorieAutoItem::GetIDCounterNo() { return kKategorieAutoItemIDCounter; }

// Field 1000 is the criteria summary, which is not one of the two counted columns. Its title sits
// right behind theirs: 2 + 1 gives entry 3 of the title list, while fields 1 and 2 map to
// themselves.
int16_t TKategorieAutoItem::MapFieldNo(int16_t field) {
    return field == 1000 ? static_cast<int16_t>(GetColumnCount() + 1) : field;
}

void TKategorieAutoItem::EditWindowOpened(bool alternate) {
    TEntityTextGridView* listView = fOwnerList ? fOwnerList->fListView : nullptr;
    auto* window = fEditView ? dynamic_cast<TWindow*>(fEditView->GetWindow()) : nullptr;
    auto* parent = listView ? dynamic_cast<TWindow*>(listView->GetWindow()) : nullptr;
    // Both windows are needed to open the editor over the list. A rule without an owner list, or
    // one whose list is not shown, falls back to the inherited way of opening.
    if (window && parent)
        window->SetParentWindow(parent, GetEditMode(parent, alternate));
    else
        TEverIdentEntity::EditWindowOpened(alternate);
}

// The copy names the same category and the same saved view as its source. Under an id of its own
// it therefore fails the duplicate test in Validate until one of the two is changed.
void TKategorieAutoItem::CopyFrom(TEntity* other) {
    TEverIdentEntity::CopyFrom(other);
    if (auto* source = dynamic_cast<TKategorieAutoItem*>(other)) {
        fKategorieID = source->fKategorieID;
        fSichtID = source->fSichtID;
    }
}

// Names are looked up on each call rather than kept in the rule, so a redraw is enough to show a
// renamed category or saved view. An id that leads nowhere gives an empty text.
void TKategorieAutoItem::GetColumnText(int16_t field, int16_t, std::string& text) {
    text.clear();
    switch (field) {
    case 1:
        text = KategorieName(fKategorieID);
        break;
    case 2:
        text = SichtName(fSichtID);
        break;
    case 1000:
        if (TSicht* sicht = GetSichtByID(fSichtID)) {
            sicht->GetCriteriaSummary(text);
            ReleaseEntity(sicht);
        }
        break;
    default:
        break;
    }
}

void TKategorieAutoItem::GetColumnTitle(int16_t field, std::string& text) {
    text = res::GetIndString(kKategorieAutoItemColumnTitles, MapFieldNo(field));
}

void TKategorieAutoItem::GetDisplayName(std::string& text) {
    if (IsNew())
        text = NumberedResourceString(kKategorieAutoItemNamePrefix, GetID());
    else
        text.clear();
}

void TKategorieAutoItem::WriteRecord(void* image) {
    auto* record = static_cast<uint8_t*>(image);
    // Clears the whole image first because bytes 0 and 1 belong to none of the three fields and
    // would otherwise carry whatever the buffer held before.
    std::memset(record, 0, kKategorieAutoItemRecordLength);
    PutRecordInt32(record, kasi::kID, GetID());
    PutRecordInt32(record, kasi::kKategorieID, fKategorieID);
    PutRecordInt32(record, kasi::kSichtID, fSichtID);
}

void TKategorieAutoItem::ReadRecord(const void* image) {
    const auto* record = static_cast<const uint8_t*>(image);
    SetID(GetRecordInt32(record, kasi::kID));
    fKategorieID = GetRecordInt32(record, kasi::kKategorieID);
    fSichtID = GetRecordInt32(record, kasi::kSichtID);
}

bool TKategorieAutoItem::ImportFieldText(int16_t field, std::string_view text, void*) {
    switch (field) {
    case 1:
        // A category name nobody has yet becomes a new category.
        fKategorieID = FindOrInsertKategorieID(text.substr(0, kKategorieNameLength));
        return true;
    case 2:
        // Unlike a category, an unknown saved view is not created, since a name alone gives it no
        // criteria. The id becomes 0 and the field still counts as handled; Validate then refuses
        // the rule with message 2.
        if (TSicht* sicht = FindSichtByName(text.substr(0, kSichtNameLength))) {
            fSichtID = sicht->GetID();
            ReleaseEntity(sicht);
        } else {
            fSichtID = 0;
        }
        return true;
    default:
        return false;
    }
}

void TKategorieAutoItem::Validate(mm::Handle& messages, bool& ok) {
    TEverIdentEntity::Validate(messages, ok);
    // Adds a message and goes on, so a rule with neither category nor saved view reports both 1
    // and 2. The flag is only ever cleared here, which keeps a refusal from the inherited check in
    // force.
    auto refuse = [&](int16_t message) {
        AppendMessageLines(messages, res::GetIndString(kKategorieAutoItemStrList, message));
        ok = false;
    };
    if (fKategorieID == 0)
        refuse(1);
    if (fSichtID == 0)
        refuse(2);
    if (fKategorieID != 0 && fSichtID != 0) {
        const int32_t other = FindKategorieAutoItemID(fKategorieID, fSichtID);
        // A rule may find itself, so its own id is no conflict. If rule 12 holds category 5 with
        // view 9, storing rule 12 again passes, while rule 13 with the same pair gets message 3.
        if (other != 0 && other != GetID())
            refuse(3);
    }
}

void TKategorieAutoItem::MakeSichtName(std::string& name) {
    name = res::GetString(kKategorieAutoItemSichtName);
    // The id goes in before the category name. In the other order, a category whose name contains
    // "^0" would have that part replaced by the id.
    ReplaceSubstring(name, "^0", std::to_string(GetID()));
    // A rule made in the rule list of a category's editor: the category is
    // named as the editor shows it, also while a new one is not yet stored
    // (the register does not know it then).
    std::string category;
    TView* window = fOwnerList != nullptr && fOwnerList->fListView != nullptr ? fOwnerList->fListView->GetWindow()
                                                                              : nullptr;
    auto* shown = window != nullptr ? dynamic_cast<TStaticText*>(window->FindSubView(kKategorieNameItem)) : nullptr;
    if (shown != nullptr)
        shown->GetText(category);
    else
        category = KategorieName(fKategorieID);
    ReplaceSubstring(name, "^1", category);
    // Cuts the finished name, not the category alone, so whatever stands at the end of the pattern
    // is lost first. The length is counted in bytes.
    if (name.size() > static_cast<size_t>(kSichtNameLength))
        name.resize(kSichtNameLength);
}

// ---- the rule's editor

void TKategorieAutoItem::WriteToView() {
    TEverIdentEntity::WriteToView();
    TEntityTextGridView* listView = SichtListOf(fEditView);
    if (!listView)
        return;
    auto* sichten = new TSichtKartei();
    // Until SetEntityList has taken the list, a failure here must free it; afterwards nothing in
    // this method does.
    try {
        sichten->InitSichtKartei(nullptr);
    } catch (...) {
        sichten->Free();
        throw;
    }
    listView->SetEntityList(sichten, true);
    sichten->SetListView(listView, true);
    // The saved views are only offered here: their editors stay open when
    // the rule's editor closes.
    listView->fCloseEditorsWithList = false;
    // Rows count from 1, and 0 or less means not found. A view in row 4 gives 4; a deleted or
    // unset view leaves 0, which becomes 1 when the list has rows. An empty list gets no selection
    // at all.
    int32_t row = 0;
    if (TSicht* sicht = GetSichtByID(fSichtID)) {
        row = sichten->IndexOfID(fSichtID);
        ReleaseEntity(sicht);
    }
    if (row <= 0 && sichten->GetSize() > 0)
        row = 1;
    listView->SelectNone(false);
    if (row > 0)
        listView->SelectRow(static_cast<int16_t>(row), false, false, true);
}

// The single place that translates the selection into an id; IsModified, ReadFromView and
// CheckViewInput all rely on it. The selected entity comes with a use, so the id is copied before
// that use is given back.
int32_t TKategorieAutoItem::GetSelectedSichtID() {
    TEntityTextGridView* listView = SichtListOf(fEditView);
    if (!listView)
        return 0;
    TEntity* chosen = listView->FirstSelectedEntity();
    if (!chosen)
        return 0;
    const int32_t id = chosen->GetID();
    ReleaseEntity(chosen);
    return id;
}

void TKategorieAutoItem::ReadFromView() {
    TEverIdentEntity::ReadFromView();
    fSichtID = GetSelectedSichtID();
}

bool TKategorieAutoItem::IsModified() {
    // Compares the selected row with the rule's field. A rule without a saved view therefore
    // counts as modified as soon as WriteToView has preselected row 1: the selection gives, say, 3
    // while the field is 0.
    return TEverIdentEntity::IsModified() || GetSelectedSichtID() != fSichtID;
}

void TKategorieAutoItem::CheckViewInput(int32_t& message, bool& error) {
    TEverIdentEntity::CheckViewInput(message, error);
    if (error)
        return;
    // Tests the selected row and not fSichtID, because the field takes over the selection only in
    // ReadFromView. The duplicate test is the one from Validate, applied to the choice before it
    // reaches the rule.
    const int32_t chosen = GetSelectedSichtID();
    int16_t item = 0;
    if (chosen == 0) {
        item = 2;
    } else {
        const int32_t other = FindKategorieAutoItemID(fKategorieID, chosen);
        if (other != 0 && other != GetID())
            item = 3;
    }
    if (item != 0) {
        // Packs the string list into the upper 16 bits and the entry into the lower ones: list
        // 2501 with entry 3 gives 2501 * 65536 + 3 = 163905539.
        message = (static_cast<int32_t>(kKategorieAutoItemStrList) << 16) | item;
        error = true;
    }
}

void TKategorieAutoItemView::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record,
                                              int32_t length, int32_t& position) {
    TEntityViewWithNavigate::InitFromResource(document, superview, record, length, position);
    // The editor opens modally over the category's rule list; its records
    // can still be stepped through.
    fNavigateInModal = true;
}

void TKategorieAutoItemView::Dismiss(uint32_t identifier) {
    // The store button has an identifier of its own, which is translated to the view's default
    // item before the inherited code sees it. NewSichtForRule closes the editor through the same
    // translation.
    TEntityViewWithNavigate::Dismiss(identifier == kKategorieAutoItemOKItem ? fDefaultItem : identifier);
}

void TKategorieAutoItemView::DoEvent(TMAObject* source, int16_t eventNumber) {
    TEntityViewWithNavigate::DoEvent(source, eventNumber);
    auto* button = dynamic_cast<TView*>(source);
    if (eventNumber == kButtonEvent && button && button->fIdentifier == kKategorieAutoItemNewItem)
        NewSichtForRule();
}

void TKategorieAutoItemView::NewSichtForRule() {
    auto* rule = dynamic_cast<TKategorieAutoItem*>(fEntity);
    TEntityTextGridView* listView = SichtListOf(this);
    if (!rule || !listView || !listView->fEntityList)
        return;
    TSicht* sicht = NewRuleSicht(rule);
    try {
        // The saved view is stored before it is looked for in the list, because the row search
        // goes by its id and a refresh can only bring in what the database holds.
        sicht->PrepareNew();
        sicht->Insert(0);
    } catch (...) {
        ReleaseEntity(sicht);
        throw;
    }
    TEntityList* sichten = listView->fEntityList;
    int32_t row = sichten->IndexOfID(sicht->GetID());
    // The list may already have taken up the new view; it is read again only if not. When the view
    // has no row even then, the rule's editor stays open with its old selection.
    if (row <= 0) {
        sichten->Refresh();
        row = sichten->IndexOfID(sicht->GetID());
    }
    if (row <= 0) {
        ReleaseEntity(sicht);
        return;
    }
    listView->SelectNone(false);
    // This selection is what ties the new view to the rule: the rule's field is not set here, but
    // follows from the selected row when the editor is read.
    listView->SelectRow(static_cast<int16_t>(row), false, true, true);
    // The new view's criteria are set in its own editor; the rule is
    // stored with it at once.
    try {
        // On success the opened editor keeps the use held here, so only the failure path releases
        // it.
        sicht->OpenEditWindow(nullptr, false, nullptr);
    } catch (...) {
        ReleaseEntity(sicht);
        throw;
    }
    // Comes last because it closes this editor, after the selection is set and the criteria editor
    // has opened. If opening fails, the exception leaves before this line and the rule's editor is
    // not dismissed.
    Dismiss(kKategorieAutoItemOKItem);
}

// ---- the lists

void TKategorieAutoAllItemKartei::InitKategorieAutoAllItemKartei() {
    InitEntityList(kKategorieAutoItemType, nullptr, false, true, true, kKategorieAutoItemFile,
                   kKategorieAutoItemFile, kRulesOfKategorie);
    SetReadOnly(true);
    Refresh();
}

int16_t TKategorieAutoAllItemKartei::Compare(TMAObject* a, TMAObject* b) {
    auto* first = dynamic_cast<TKategorieAutoItem*>(a);
    auto* second = dynamic_cast<TKategorieAutoItem*>(b);
    if (!first || !second)
        return TEntityList::Compare(a, b);
    // Orders by category and then by rule id, so rules of one category keep a fixed order: (5, 12)
    // comes before (5, 20), and both before (6, 1). Comparing pairs instead of subtracting ids
    // avoids a difference that does not fit the 16-bit result.
    const auto key = [](TKategorieAutoItem* rule) { return std::pair{rule->fKategorieID, rule->GetID()}; };
    return static_cast<int16_t>(key(first) < key(second) ? -1 : (key(second) < key(first) ? 1 : 0));
}

TEntity* TKategorieAutoAllItemKartei::NewEntity() {
    auto* rule = new TKategorieAutoItem();
    rule->InitKategorieAutoItem(0, 0, this);
    return rule;
}

void TKategorieAutoItemKartei::InitKategorieAutoItemKartei(TEntityTextGridView* listView, int32_t kategorieID) {
    // Set before the inherited initialisation, so that the id is in place whenever the base asks
    // for a key record or a new rule. The list by saved view keeps the same order.
    fKategorieID = kategorieID;
    InitSubEntityList(kKategorieAutoItemType, listView, false, true, false, kKategorieAutoItemFile,
                      kKategorieAutoItemFile, kRulesOfKategorie);
}

void TKategorieAutoItemKartei::NewKeyRecord() {
    fKeyRecord = NewRecordImage(kKategorieAutoItemRecordLength);
    // Puts the category where kRulesOfKategorie looks for it, just as RulesByKey does for a single
    // search. If no image could be made, fKeyRecord stays nil and nothing is written.
    if (fKeyRecord)
        PutRecordInt32(static_cast<uint8_t*>(fKeyRecord), kasi::kKategorieID, fKategorieID);
}

TEntity* TKategorieAutoItemKartei::NewEntity() {
    auto* rule = new TKategorieAutoItem();
    // A rule made by this list belongs to its category from the start. MakeRuleForText depends on
    // this, as it sets only the saved view itself.
    rule->InitKategorieAutoItem(0, fKategorieID, this);
    return rule;
}

void TKategorieAutoItemSichtKartei::InitKategorieAutoItemSichtKartei(TEntityTextGridView* listView, int32_t sichtID) {
    fSichtID = sichtID;
    InitSubEntityList(kKategorieAutoItemType, listView, false, true, false, kKategorieAutoItemFile,
                      kKategorieAutoItemFile, kRulesOfSicht);
}

void TKategorieAutoItemSichtKartei::NewKeyRecord() {
    fKeyRecord = NewRecordImage(kKategorieAutoItemRecordLength);
    if (fKeyRecord)
        PutRecordInt32(static_cast<uint8_t*>(fKeyRecord), kasi::kSichtID, fSichtID);
}

TEntity* TKategorieAutoItemSichtKartei::NewEntity() {
    auto* rule = new TKategorieAutoItem();
    rule->InitKategorieAutoItem(0, 0, this);
    // Must follow the initialisation, which resets fSichtID to 0. The category stays 0 here,
    // because this list knows only the saved view.
    rule->fSichtID = fSichtID;
    return rule;
}

// ---- the rule list of a category

void TKategorieAutoItemKarteiView::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record,
                                                   int32_t length, int32_t& position) {
    TDragCopyEntityListView::InitFromResource(document, superview, record, length, position);
    fSaveColumnSettings = true;
    if (!fColumnIDs)
        InitColumnIDs();
    const std::vector<int16_t> order = GetColumnOrder();
    // Columns count from 1 and the vector from 0. An order of {2, 1} gives column 1 the field 2
    // and column 2 the field 1; if the order is shorter than the column count, the remaining
    // columns keep their ids.
    for (int16_t column = 1; column <= fColumnCount && static_cast<size_t>(column) <= order.size(); ++column)
        SetColumnID(column, order[static_cast<size_t>(column - 1)]);
}

bool TKategorieAutoItemKarteiView::HasWritableRules() { return fEntityList && !fEntityList->IsReadOnly(); }

void TKategorieAutoItemKarteiView::DoSetupMenus() {
    TDragCopyEntityListView::DoSetupMenus();
    // Opening a rule or its saved view needs only a selection and stays possible in a read-only
    // list. Deleting needs a selection and a writable list, making a rule only the latter.
    const bool selected = HasSelection();
    const bool writable = HasWritableRules();
    EnableCommand(kOpenKategorieAutoItemCommand, selected);
    EnableCommand(kDeleteKategorieAutoItemCommand, selected && writable);
    EnableCommand(kNewKategorieAutoItemCommand, writable);
    EnableCommand(kNewKategorieAutoItemWithTextCommand, writable);
    EnableCommand(kOpenKategorieAutoItemSichtCommand, selected);
}

TCommand* TKategorieAutoItemKarteiView::DoMenuCommand(int16_t command) {
    // The list's own numbers for delete, new and open are turned into the general entity commands,
    // so the inherited code does the work. Only the typed text and the opening of saved views have
    // command classes of their own.
    switch (command) {
    case kDeleteKategorieAutoItemCommand:
        return TDragCopyEntityListView::DoMenuCommand(kDeleteEntitiesCommand);
    case kNewKategorieAutoItemCommand:
        return TDragCopyEntityListView::DoMenuCommand(kNewEntityCommand);
    case kOpenKategorieAutoItemCommand:
        return TDragCopyEntityListView::DoMenuCommand(kOpenEntitiesCommand);
    case kNewKategorieAutoItemWithTextCommand:
        return NewInitialisedCommand<TKategorieAutoItemNewWithTextCommand>(
            [&](TKategorieAutoItemNewWithTextCommand* c) { c->InitKategorieAutoItemNewWithTextCommand(command, this); });
    case kOpenKategorieAutoItemSichtCommand:
        return NewInitialisedCommand<TKategorieAutoItemOpenSichtCommand>(
            [&](TKategorieAutoItemOpenSichtCommand* c) { c->InitKategorieAutoItemOpenSichtCommand(command, this); });
    default:
        return TDragCopyEntityListView::DoMenuCommand(command);
    }
}

int16_t TKategorieAutoItemKarteiView::GetMenuID() { return kKategorieAutoItemMenu; }

TCommand* TKategorieAutoItemKarteiView::MakeNewCommand(int16_t command) {
    if (!HasWritableRules())
        return nullptr;
    return NewInitialisedCommand<TNewEntityCommand>(
        [&](TNewEntityCommand* c) { c->InitForList(command, fDocument, this, fEntityList); });
}

std::string TKategorieAutoItemKarteiView::GetTypeSelectText(int16_t row) {
    std::string text;
    if (TEntity* rule = GetEntityAtRow(row)) {
        rule->GetColumnText(2, 0, text);
        ReleaseEntity(rule);
    }
    return text;
}

bool TKategorieAutoItemKarteiView::CanAcceptDrag(ui::DragRef drag) {
    if (!HasWritableRules())
        return false;
    std::vector<EntityReferenceRecord> items;
    if (!ReadEntityReferences(drag, items))
        return false;
    // One item of another kind refuses the whole drag, so a mixed selection is never dropped in
    // part.
    for (const EntityReferenceRecord& item : items)
        if (!IsRuleDropKind(item.typeCode))
            return false;
    return true;
}

TCommand* TKategorieAutoItemKarteiView::NewDropCommand(ui::DragRef drag) {
    // Only the flavors are taken over, and a nil drag leaves them empty. The copy is local to this
    // call, so its address is good only while the command is being initialised.
    ui::Drag dragged;
    if (drag)
        dragged.flavors = drag->flavors;
    return NewInitialisedCommand<TDropInKategorieAutoItemCommand>([&](TDropInKategorieAutoItemCommand* c) {
        c->InitDropInKategorieAutoItemCommand(kDropCommand, this, kKategorieType, &dragged, nullptr);
    });
}

void TKategorieAutoItemKarteiView::EntityChanged(uint32_t event, TEntity* entity, uint32_t typeCode, int32_t id) {
    TDragCopyEntityListView::EntityChanged(event, entity, typeCode, id);
    // The rules themselves do not change when a saved view does, only the names drawn for them, so
    // a redraw is enough and the list is not read again.
    if (typeCode == kSichtType && (event == kEntityUpdated || event == kEntityDeleted))
        Invalidate();
}

std::vector<int16_t> TKategorieAutoItemKarteiView::GetColumnOrder() {
    return ColumnOrderFromMap(kKategorieAutoItemColumnMap, TDragCopyEntityListView::GetColumnOrder());
}

// ---- commands of the rule list

void TDropInKategorieAutoItemCommand::InitDropInKategorieAutoItemCommand(int16_t command, TView* view,
                                                                         uint32_t flavorType, const ui::Drag* drag,
                                                                         TViewDragCommand* source) {
    InitEntityPasteDropCommand(command, view, flavorType, drag, source);
}

bool TDropInKategorieAutoItemCommand::AcceptsFlavorType(uint32_t, uint32_t dragged) {
    // The expected type is ignored on purpose: the command is set up with kKategorieType, yet what
    // gets dropped are saved views and rules.
    return IsRuleDropKind(dragged);
}

void TDropInKategorieAutoItemCommand::FillFromReference(TEntity*& entity, int32_t id, uint32_t flavorType) {
    auto* rule = dynamic_cast<TKategorieAutoItem*>(entity);
    if (!rule)
        return;
    if (flavorType == kSichtType) {
        rule->fSichtID = id;
    } else if (flavorType == kKategorieAutoItemType) {
        // Takes only the saved view from the dropped rule; the new one keeps its own category. If
        // the dropped rule no longer exists, the saved view stays as it was.
        if (TKategorieAutoItem* dropped = GetKategorieAutoItemByID(id)) {
            rule->fSichtID = dropped->fSichtID;
            ReleaseEntity(dropped);
        }
    }
}

void TKategorieAutoItemNewWithTextCommand::InitKategorieAutoItemNewWithTextCommand(
    int16_t command, TKategorieAutoItemKarteiView* listView) {
    InitCommand(command, nullptr, nullptr, nullptr);
    fCanUndo = false;
    fListView = listView;
}

void TKategorieAutoItemNewWithTextCommand::DoIt() {
    TWindow* window = NewWindowFromViewResource(kKategorieAutoItemTextView, nullptr);
    FailNil(window);
    // Closes the window on each way out: after storing, after a cancelled dialog, and when FailNil
    // or the making of the rule throws.
    struct Closer {
        TWindow* window;
        ~Closer() { window->Close(); }
    } closer{window};
    if (auto* parent = fListView ? dynamic_cast<TWindow*>(fListView->GetWindow()) : nullptr)
        window->SetParentWindow(parent, kRuleTextOverList);
    auto* dialog = dynamic_cast<TDialogView*>(window->FindSubView(kRuleTextDialogItem));
    FailNil(dialog);
    // Any result other than the store button ends the command before a rule or saved view has been
    // made.
    if (dialog->PoseModally() != kKategorieAutoItemOKItem)
        return;
    std::string text;
    if (auto* item = dynamic_cast<TStaticText*>(dialog->FindSubView(kRuleTextItem)))
        item->GetText(text);
    if (text.size() > kRuleTextLength)
        text.resize(kRuleTextLength);
    MakeRuleForText(text);
}

void TKategorieAutoItemNewWithTextCommand::MakeRuleForText(const std::string& text) {
    TEntityList* rules = fListView ? fListView->fEntityList : nullptr;
    if (!rules)
        return;
    auto* rule = dynamic_cast<TKategorieAutoItem*>(rules->NewEntity());
    FailNil(rule);
    TSicht* sicht = nullptr;
    try {
        // The order matters. The rule is prepared first because the view's name contains its id;
        // the view is inserted next so that its id can go into the rule; the rule is inserted last
        // and thus never names a view still to be stored.
        rule->PrepareNew();
        sicht = NewRuleSicht(rule);
        sicht->fRowCount = 1;
        sicht->fRows[0] = SichtRow{kSichtPurposeOrNameField, 3, text};
        sicht->PrepareNew();
        sicht->Insert(0);
        rule->fSichtID = sicht->GetID();
        rule->Insert(0);
    } catch (...) {
        // The view is nil when preparing the rule or making the view failed, while the rule exists
        // from before the try block on.
        if (sicht)
            ReleaseEntity(sicht);
        ReleaseEntity(rule);
        throw;
    }
    ReleaseEntity(sicht);
    ReleaseEntity(rule);
}

void TKategorieAutoItemOpenSichtCommand::InitKategorieAutoItemOpenSichtCommand(
    int16_t command, TKategorieAutoItemKarteiView* listView) {
    InitCommand(command, nullptr, nullptr, nullptr);
    fCanUndo = false;
    fListView = listView;
}

void TKategorieAutoItemOpenSichtCommand::DoIt() {
    TList* selected = fListView ? fListView->GetSelectedEntities() : nullptr;
    if (!selected)
        return;
    // Gives back the use of each selected rule and then the list itself, also when opening one of
    // the editors throws halfway through.
    struct Release {
        TList* list;
        ~Release() {
            list->Each(ReleaseEntityCallback, nullptr);
            list->Free();
        }
    } release{selected};
    // The list counts from 1. A rule whose saved view is unset or deleted is skipped, and the
    // remaining ones are still opened.
    for (int32_t i = 1; i <= selected->GetSize(); ++i) {
        auto* rule = dynamic_cast<TKategorieAutoItem*>(selected->At(i));
        TSicht* sicht = rule ? GetSichtByID(rule->fSichtID) : nullptr;
        if (!sicht)
            continue;
        // The open editor keeps the use it is given.
        try {
            sicht->OpenEditWindow(nullptr, false, nullptr);
        } catch (...) {
            ReleaseEntity(sicht);
            throw;
        }
    }
}

// ---- lookups and deletions

int32_t FindKategorieAutoItemID(int32_t kategorieID, int32_t sichtID) {
    // Walks the category's rules and compares the saved view here, as the key covers only the
    // category. Category 0 gives 0, because RulesByKey finds nothing for it.
    for (const RuleRecord& rule : RulesByKey(kRulesOfKategorie, kasi::kKategorieID, kategorieID))
        if (rule.sichtID == sichtID)
            return rule.id;
    return 0;
}

TKategorieAutoItem* GetKategorieAutoItemByID(int32_t id) {
    // The maker supplies an empty rule that has only its id; category 0 is a placeholder until the
    // record is read. The cast relies on kKategorieAutoItemType being used for no other class.
    return static_cast<TKategorieAutoItem*>(GetEntityByID(kKategorieAutoItemType, id, [id] {
        auto* rule = new TKategorieAutoItem();
        rule->InitKategorieAutoItem(id, 0, nullptr);
        return rule;
    }));
}

void DeleteKategorieAutoItemsOfKategorie(int32_t kategorieID) {
    DeleteRules(RulesByKey(kRulesOfKategorie, kasi::kKategorieID, kategorieID));
}

void DeleteKategorieAutoItemsOfSicht(int32_t sichtID) {
    DeleteRules(RulesByKey(kRulesOfSicht, kasi::kSichtID, sichtID));
}

void InitUKategorieAutoItem() {
    // Static because only its address is handed over, and the categories may call it long after
    // this function has returned.
    static CategoryRules rules;
    SetKategorieAutoItems(&rules);
    RegisterClassName(TKategorieAutoItem::ClassRef());
    RegisterClassName(TKategorieAutoItemView::ClassRef());
    RegisterClassName(TKategorieAutoItemKarteiView::ClassRef());
    // The first numbers are this list's new, delete and open commands, the same three that
    // DoMenuCommand passes on to the inherited code.
    RegisterSameContextMenuCommand(2500, 1013);
    RegisterSameContextMenuCommand(2502, 1010);
    RegisterSameContextMenuCommand(2501, 1014);
}

void InstallKategorieAutoItemDocumentKind() {
    SetDocumentEntityMaker(kKategorieAutoItemType, [](TEntity*) -> TEntity* {
        // Holds the rule while it is initialised. If that throws, the rule goes through
        // ReleaseEntity instead of a plain delete; otherwise release() passes its use on to the
        // caller.
        std::unique_ptr<TKategorieAutoItem, void (*)(TKategorieAutoItem*)> rule(
            new TKategorieAutoItem(), [](TKategorieAutoItem* made) { ReleaseEntity(made); });
        rule->InitKategorieAutoItem(0, 0, nullptr);
        return rule.release();
    });
}
