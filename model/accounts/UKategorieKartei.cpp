/*
 * Supplies the category lists with their entities, key records and order, and the tree nodes with
 * their children. The lists hand file, key and flags to the inherited initialisers and answer
 * through the overridden methods. The tree list's own key record covers just the top level; each
 * node counts and loads its children by its id when asked. Children come from a walk over the
 * parent key, which prefers live objects to fresh copies, and are then sorted by name without
 * regard to case. The current list is a single pointer shared by the category windows.
 */
#include "UKategorieKartei.h"

#include <algorithm>
#include <array>
#include <new>
#include <vector>

#include "UCTreeDatabase.h"
#include "UFailure.h"
#include "UKategorie.h"
#include "UKeyGridView.h"
#include "UKeyedStore.h"
#include "UList.h"
#include "UZugangRecord.h"
#include "USystemGlue.h"

MA_DEFINE_CLASS(TKategorieKartei, TEntityList)
MA_DEFINE_CLASS(TSubKategorieKartei, TSubEntityList)
MA_DEFINE_CLASS(TKategorieHierKartei, THierarchicalEntityList)
MA_DEFINE_CLASS(TKategorieHierItem, THierItem)

namespace {

const TKeySpec kKategorieListByName{2, 52, kKategorieRecordLength, true};
const TKeySpec kKategorieListByParent{3, 4, kKategorieRecordLength, true};
// Place of the parent id within a record; the key records and the range bounds below write it
// there.
constexpr int32_t kKategorieParentOffset = 58;

TEntityList* gCurrentKategorieList = nullptr;

TKategorie* AsKategorie(TMAObject* object)
{
    // The cast is unchecked, so only categories may be passed in.
    return static_cast<TKategorie*>(object);
}

int16_t CompareKategorieTexts(std::string_view a, std::string_view b)
{
    const int order = CompareStr255(a, b);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

// Siblings of the tree: the names upper-cased, so that case never decides.
int16_t CompareKategorieSiblings(TKategorie* a, TKategorie* b)
{
    return CompareKategorieTexts(UpperCaseMacRoman(a->fBezeichnung), UpperCaseMacRoman(b->fBezeichnung));
}

int16_t CompareKategorieNodes(TKategorie* a, TKategorie* b)
{
    // The parent id decides first: a category under parent 3 comes before one under parent 7,
    // whatever their names. Only siblings are compared by name.
    if (a->fOberkategorieID != b->fOberkategorieID)
        return a->fOberkategorieID < b->fOberkategorieID ? -1 : 1;
    return CompareKategorieSiblings(a, b);
}

TKategorie* NewListedKategorie(int32_t parentID, TEntityList* list)
{
    auto* kategorie = new (std::nothrow) TKategorie();
    FailNil(kategorie);
    // The new category starts with id 0; a nil list leaves it without an owner list.
    kategorie->IKategorie(0, parentID, list);
    return kategorie;
}

void* NewParentKeyRecord(int32_t parentID)
{
    void* record = NewRecordImage(kKategorieRecordLength);
    FailNil(record);
    // Only the parent id is filled in, as the search by parent needs nothing else. The record
    // passes to the caller, which keeps it in fKeyRecord.
    PutRecordInt32(static_cast<uint8_t*>(record), kKategorieParentOffset, parentID);
    return record;
}

// One child record of a node: the live category of the record, or a new
// one filled from it and registered.
bool CollectKategorieChild(void* record, int16_t, void* context)
{
    auto* children = static_cast<std::vector<TKategorie*>*>(context);
    TKategorie* fresh = NewListedKategorie(0, nullptr);
    TakeRegisterUse(fresh);
    try {
        fresh->ReadRecord(record);
    } catch (...) {
        // Only the unfinished object is freed here; the children collected so far are released by
        // NewChildList.
        fresh->Free();
        throw;
    }
    // The vector gets the live object where the record has one, so that a category being edited
    // elsewhere does not appear a second time with older contents.
    children->push_back(static_cast<TKategorie*>(LiveEntityFor(fresh, kStoredEntityTag)));
    return true;
}

} // namespace

// ---- all categories

void TKategorieKartei::IKategorieKartei(TEntityTextGridView* listView, bool keepsEntities)
{
    InitEntityList(kKategorieType, listView, true, true, keepsEntities, kKategorieFile, kKategorieFile,
                   kKategorieListByName);
}

TEntity* TKategorieKartei::NewEntity()
{
    return NewListedKategorie(0, this);
}

int16_t TKategorieKartei::Compare(TMAObject* a, TMAObject* b)
{
    return CompareKategorieTexts(AsKategorie(a)->fBezeichnung, AsKategorie(b)->fBezeichnung);
}

// ---- the children of one parent

void TSubKategorieKartei::ISubKategorieKartei(TEntityTextGridView* listView, bool keepsEntities, int32_t parentID)
{
    // Set before the inherited initialiser runs, because NewKeyRecord and NewEntity both read it.
    fOberkategorieID = parentID;
    InitSubEntityList(kKategorieType, listView, true, true, keepsEntities, kKategorieFile, kKategorieFile,
                      kKategorieListByParent);
}

void TSubKategorieKartei::NewKeyRecord()
{
    fKeyRecord = NewParentKeyRecord(fOberkategorieID);
}

TEntity* TSubKategorieKartei::NewEntity()
{
    // A category made in this list becomes a child of the list's parent.
    return NewListedKategorie(fOberkategorieID, this);
}

int16_t TSubKategorieKartei::Compare(TMAObject* a, TMAObject* b)
{
    return CompareKategorieTexts(AsKategorie(a)->fBezeichnung, AsKategorie(b)->fBezeichnung);
}

// ---- the tree

void TKategorieHierKartei::IKategorieHierKartei(TEntityTextGridView* listView)
{
    InitHierarchicalEntityList(kKategorieType, listView, true, true, false, kKategorieFile, kKategorieFile,
                               kKategorieListByParent);
}

void TKategorieHierKartei::NewKeyRecord()
{
    // Parent 0 limits the list's own search to the top level; deeper levels come from
    // TKategorieHierItem.
    fKeyRecord = NewParentKeyRecord(0);
}

TEntity* TKategorieHierKartei::NewEntity()
{
    return NewListedKategorie(0, this);
}

THierItem* TKategorieHierKartei::NewItem(TEntity* entity, THierItem* parent, int16_t level)
{
    auto* item = new (std::nothrow) TKategorieHierItem();
    FailNil(item);
    // An item without an entity gets id 0.
    item->InitHierItem(level, entity ? entity->GetID() : 0, entity, parent);
    return item;
}

int32_t TKategorieHierKartei::GetParentID(TEntity* entity)
{
    return AsKategorie(entity)->fOberkategorieID;
}

void TKategorieHierKartei::SetParentID(TEntity* entity, int32_t parentID)
{
    // Changes the object in memory only; nothing is written to the file here.
    AsKategorie(entity)->fOberkategorieID = parentID;
}

int16_t TKategorieHierKartei::Compare(TMAObject* a, TMAObject* b)
{
    return CompareKategorieNodes(AsKategorie(a), AsKategorie(b));
}

TEntity* TKategorieHierItem::LoadEntity(int32_t id)
{
    return GetKategorieByID(id);
}

int16_t TKategorieHierItem::CountChildren()
{
    if (!gCurrentDatabase)
        return 0;
    std::array<uint8_t, kKategorieRecordLength> record{};
    PutRecordInt32(record.data(), kKategorieParentOffset, fID);
    const int32_t count = gCurrentDatabase->CountMatching(kKategorieFile, kKategorieListByParent, record.data());
    // The count is capped before narrowing: 40000 children give 32767, where a bare cast would
    // give -25536.
    return static_cast<int16_t>(std::min<int32_t>(count, INT16_MAX));
}

TList* TKategorieHierItem::NewChildList()
{
    // The vector holds one use of each child until the finished list takes over. Without a
    // database the result is an empty list, not nil.
    std::vector<TKategorie*> children;
    try {
        if (gCurrentDatabase) {
            // The walk reads each record into the low bound's buffer.
            std::array<uint8_t, kKategorieRecordLength> low{};
            std::array<uint8_t, kKategorieRecordLength> high{};
            // Both bounds carry the same parent id, so the range covers exactly this node's
            // children.
            PutRecordInt32(low.data(), kKategorieParentOffset, fID);
            PutRecordInt32(high.data(), kKategorieParentOffset, fID);
            gCurrentDatabase->EachInRange(low.data(), high.data(), kKategorieFile, kKategorieListByParent, 0, true,
                                          CollectKategorieChild, &children);
        }
        // A stable sort keeps names that differ only in case in the order of the walk.
        std::stable_sort(children.begin(), children.end(),
                         [](TKategorie* a, TKategorie* b) { return CompareKategorieSiblings(a, b) < 0; });
    } catch (...) {
        for (TKategorie* child : children)
            ReleaseEntity(child);
        throw;
    }
    TList* list = nullptr;
    try {
        list = NewList();
        FailNil(list);
        for (TKategorie* child : children)
            list->InsertLast(child);
        return list;
    } catch (...) {
        // The uses are released through the vector because it knows every child, even if only some
        // had reached the list.
        if (list)
            list->Free();
        for (TKategorie* child : children)
            ReleaseEntity(child);
        throw;
    }
}

TEntityList* GetCurrentKategorieList()
{
    return gCurrentKategorieList;
}

void SetCurrentKategorieList(TEntityList* list)
{
    // Only the pointer is stored and no use is taken, so whoever frees the list must replace or
    // clear it.
    gCurrentKategorieList = list;
}
