/*
 * Sorts entries into a tree by making its nodes on demand. A list derives a key from the entry for
 * its own level, finds or makes the item with that key and hands the entry on to it; the item's
 * child list then does the same one level deeper, until an item without children holds the entry
 * itself. Freeing a list frees all items and lists below it, but not the entries. Walks run depth
 * first in sort order, over the entries or over the items of one level, and the adapter collects
 * their results in vectors before it calls the action.
 */
#include "UAusfuehrHierItem.h"

#include "UFailure.h"
#include "UKontoeintrag.h"

MA_DEFINE_CLASS(TAusfuehrHierItem, TMAObject)
MA_DEFINE_CLASS(TAusfuehrHierItemList, TSortedList)

void TAusfuehrHierItem::InitAusfuehrHierItem(TAusfuehrHierItemList* parent, int16_t childLevel, int32_t key)
{
    fParent = parent;
    fKey = key;
    fChildren = nullptr;
    // The list of the entry level passes kHierKeineEbene, so its items get no child list and the
    // recursion through AddEntry ends there.
    if (childLevel != kHierKeineEbene) {
        auto* children =
            static_cast<TAusfuehrHierItemList*>(NewObjectOfClass(&TAusfuehrHierItemList::ClassRef()));
        FailNil(children);
        children->InitAusfuehrHierItemList(this, childLevel);
        fChildren = children;
    }
}

void TAusfuehrHierItem::AddEntry(TKontoeintrag* entry)
{
    if (fChildren != nullptr)
        fChildren->AddEntry(entry);
}

void TAusfuehrHierItem::Free()
{
    if (fChildren != nullptr) {
        fChildren->Free();
        fChildren = nullptr;
    }
    TMAObject::Free();
}

// ---------------------------------------------------------------------------

void TAusfuehrHierItemList::InitAusfuehrHierItemList(TAusfuehrHierItem* owner, int16_t level)
{
    InitSortedList();
    fOwner = owner;
    fLevel = level;
}

// The key that groups the entry at this list's level. A SEPA-file order gets -2 in place of its
// status; an unknown level gives kHierKeinSchluessel, on which AddEntry drops the entry.
int32_t TAusfuehrHierItemList::GetKey(TKontoeintrag* entry)
{
    switch (fLevel) {
    case kHierWeg:
        if (entry->IsSepaDateiAuftrag())
            return kWegSepaDatei;
        return entry->GetStatus();
    case kHierEigenkonto: return entry->GetEigenkontoID();
    case kHierArt: return entry->GetKind();
    case kHierAuftragsart: return entry->GetAuftragsart();
    case kHierTermin: return entry->GetTerminDatum();
    case kHierWaehrung: return static_cast<int32_t>(entry->GetWaehrung());
    case kHierEintrag: return 0;
    default: return kHierKeinSchluessel;
    }
}

// The depth follows this chain of codes, 2, 4, 1, 3, 44, 40, 104, and not their size.
int16_t TAusfuehrHierItemList::NextLevel()
{
    switch (fLevel) {
    case kHierWeg: return kHierEigenkonto;
    case kHierEigenkonto: return kHierArt;
    case kHierArt: return kHierAuftragsart;
    case kHierAuftragsart: return kHierTermin;
    case kHierTermin: return kHierWaehrung;
    case kHierWaehrung: return kHierEintrag;
    default: return kHierKeineEbene;
    }
}

namespace {

// Balance queries (kind 20) sort before every other kind.
int32_t SortKey(int16_t level, int32_t key) { return level == kHierArt && key == 20 ? -20 : key; }

} // namespace

int16_t TAusfuehrHierItemList::Compare(TMAObject* a, TMAObject* b)
{
    // This test has to come before the entry-level rule, or an item compared with itself would
    // sort after itself.
    if (a == b)
        return 0;
    // Entries keep the order in which they were added: a new one sorts
    // after every item present.
    if (fLevel == kHierEintrag)
        return 1;
    const int32_t x = SortKey(fLevel, static_cast<TAusfuehrHierItem*>(a)->fKey);
    const int32_t y = SortKey(fLevel, static_cast<TAusfuehrHierItem*>(b)->fKey);
    return x < y ? -1 : x > y ? 1 : 0;
}

TAusfuehrHierItem* TAusfuehrHierItemList::FindItem(int32_t key)
{
    for (int32_t i = 1; i <= GetSize(); ++i) {
        auto* item = static_cast<TAusfuehrHierItem*>(At(i));
        if (item->fKey == key)
            return item;
    }
    return nullptr;
}

void TAusfuehrHierItemList::AddEntry(TKontoeintrag* entry)
{
    const int32_t key = GetKey(entry);
    if (key == kHierKeinSchluessel)
        return;
    // Each key at the entry level is 0, so a lookup there would find the first item and lose every
    // later entry.
    TAusfuehrHierItem* item = fLevel == kHierEintrag ? nullptr : FindItem(key);
    if (item == nullptr) {
        item = static_cast<TAusfuehrHierItem*>(NewObjectOfClass(&TAusfuehrHierItem::ClassRef()));
        FailNil(item);
        // No list holds the item until Insert has succeeded, so a failure has to free it here.
        try {
            item->InitAusfuehrHierItem(this, NextLevel(), key);
            if (fLevel == kHierEintrag)
                item->fEntry = entry;
            Insert(item);
        } catch (...) {
            item->Free();
            throw;
        }
    }
    item->AddEntry(entry);
}

void TAusfuehrHierItemList::EachEntry(EntryProc proc, void* data)
{
    for (int32_t i = 1; i <= GetSize(); ++i) {
        auto* item = static_cast<TAusfuehrHierItem*>(At(i));
        if (item->fEntry != nullptr)
            proc(item->fEntry, data);
        else if (item->fChildren != nullptr)
            item->fChildren->EachEntry(proc, data);
    }
}

TList* TAusfuehrHierItemList::GetFlatList()
{
    TList* flat = NewList();
    try {
        EachEntry([](TKontoeintrag* entry, void* list) { static_cast<TList*>(list)->InsertLast(entry); }, flat);
    } catch (...) {
        flat->Free();
        throw;
    }
    return flat;
}

// Does not descend below a matching level; called on a list that already lies deeper than the
// level asked for, it finds nothing.
void TAusfuehrHierItemList::EachItemOfLevel(int16_t level, ItemProc proc, void* data)
{
    for (int32_t i = 1; i <= GetSize(); ++i) {
        auto* item = static_cast<TAusfuehrHierItem*>(At(i));
        if (fLevel == level)
            proc(item, data);
        else if (item->fChildren != nullptr)
            item->fChildren->EachItemOfLevel(level, proc, data);
    }
}

void TAusfuehrHierItemList::Free()
{
    while (GetSize() > 0) {
        // The item leaves the list before it is freed, so the list never points to a freed one.
        auto* item = static_cast<TAusfuehrHierItem*>(At(GetSize()));
        AtDelete(GetSize());
        item->Free();
    }
    TSortedList::Free();
}

TAusfuehrHierItemList* NewAusfuehrHierarchie()
{
    auto* list = static_cast<TAusfuehrHierItemList*>(NewObjectOfClass(&TAusfuehrHierItemList::ClassRef()));
    FailNil(list);
    list->InitAusfuehrHierItemList(nullptr, kHierWeg);
    return list;
}

std::vector<TKontoeintrag*> FlatEntries(TAusfuehrHierItemList* list)
{
    std::vector<TKontoeintrag*> entries;
    if (list != nullptr)
        list->EachEntry(
            [](TKontoeintrag* entry, void* out) { static_cast<std::vector<TKontoeintrag*>*>(out)->push_back(entry); },
            &entries);
    return entries;
}

void AusfuehrHierAdapter::EachEntry(const std::function<void(TKontoeintrag*)>& action)
{
    // The vector is a snapshot, so the action may change the tree during the loop as long as the
    // entries stay alive.
    for (TKontoeintrag* entry : FlatEntries(fList))
        action(entry);
}

void AusfuehrHierAdapter::EachKontoList(const std::function<void(const std::vector<TKontoeintrag*>&)>& action)
{
    std::vector<std::vector<TKontoeintrag*>> lists;
    if (fList != nullptr)
        fList->EachItemOfLevel(
            kHierEigenkonto,
            [](TAusfuehrHierItem* item, void* out) {
                // The own account lies below the way, so an account with entries under two ways
                // gives two lists.
                static_cast<std::vector<std::vector<TKontoeintrag*>>*>(out)->push_back(FlatEntries(item->fChildren));
            },
            &lists);
    for (const auto& list : lists)
        action(list);
}
