// The pending-order hierarchy of one execution: a sorted tree that groups
// the entries of a run by execution way, own account, entry kind, order
// type, execution date and currency, with the entries themselves at the
// last level in the order they were added.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "UAusfuehrung.h"
#include "UList.h"

class TAusfuehrHierItemList;
class TKontoeintrag;

// Level codes and their keys.
inline constexpr int16_t kHierWeg = 2;
inline constexpr int16_t kHierEigenkonto = 4;
inline constexpr int16_t kHierArt = 1;
inline constexpr int16_t kHierAuftragsart = 3;
inline constexpr int16_t kHierTermin = 44;
inline constexpr int16_t kHierWaehrung = 40;
inline constexpr int16_t kHierEintrag = 104;
inline constexpr int16_t kHierKeineEbene = -1;
inline constexpr int32_t kHierKeinSchluessel = -32767;
// The way key of a SEPA-file order, which runs before every other way.
inline constexpr int32_t kWegSepaDatei = -2;

class TAusfuehrHierItem : public TMAObject {
    MA_DECLARE_CLASS(TAusfuehrHierItem)
public:
    void Free() override;
    virtual void InitAusfuehrHierItem(TAusfuehrHierItemList* parent, int16_t childLevel, int32_t key);
    virtual void AddEntry(TKontoeintrag* entry);

    int32_t fKey = 0;
    TAusfuehrHierItemList* fParent = nullptr;
    TAusfuehrHierItemList* fChildren = nullptr;
    // At the last level the entry itself (not retained: the command holds
    // it); a native pointer where the key was 32 bits wide.
    TKontoeintrag* fEntry = nullptr;
};

class TAusfuehrHierItemList : public TSortedList {
    MA_DECLARE_CLASS(TAusfuehrHierItemList)
public:
    using EntryProc = void (*)(TKontoeintrag* entry, void* data);
    using ItemProc = void (*)(TAusfuehrHierItem* item, void* data);

    int16_t Compare(TMAObject* a, TMAObject* b) override;
    virtual void InitAusfuehrHierItemList(TAusfuehrHierItem* owner, int16_t level);
    virtual int32_t GetKey(TKontoeintrag* entry);
    virtual int16_t NextLevel();
    virtual void AddEntry(TKontoeintrag* entry);
    virtual void EachEntry(EntryProc proc, void* data);
    // A new list of every entry of the tree in order, owned by the caller
    // (the entries are not retained).
    virtual TList* GetFlatList();
    virtual void EachItemOfLevel(int16_t level, ItemProc proc, void* data);
    virtual TAusfuehrHierItem* FindItem(int32_t key);
    // Frees the items with their subtrees, then the list.
    void Free() override;

    TAusfuehrHierItem* fOwner = nullptr;
    int16_t fLevel = 0;
};

// A new top list (level 2) without owner.
TAusfuehrHierItemList* NewAusfuehrHierarchie();
// The entries of a tree as a plain vector, in the tree's order.
std::vector<TKontoeintrag*> FlatEntries(TAusfuehrHierItemList* list);

// The run reaches a hierarchy (or a part of it) through this.
class AusfuehrHierAdapter : public AusfuehrHierarchie {
public:
    explicit AusfuehrHierAdapter(TAusfuehrHierItemList* list) : fList(list) {}
    void EachEntry(const std::function<void(TKontoeintrag*)>& action) override;
    // The entries below every item of an own account (level 4), each as one list.
    void EachKontoList(const std::function<void(const std::vector<TKontoeintrag*>&)>& action) override;

private:
    TAusfuehrHierItemList* fList;
};
