// The lists of booking categories over data file 100: all categories by
// name, the children of one parent by name, and the whole tree with its
// nodes, loaded branch by branch. Besides: the list the open category
// window shows.
#pragma once

#include <cstdint>

#include "UEntity.h"
#include "UHierarchicalEntityList.h"

inline constexpr int16_t kKategorieListView = 2410;
inline constexpr int16_t kKategorieListAltView = 2411;
inline constexpr int16_t kKategorieChooserView = 2412;

// All categories in the order of key 2, the name.
class TKategorieKartei : public TEntityList {
    MA_DECLARE_CLASS(TKategorieKartei)
public:
    virtual void IKategorieKartei(TEntityTextGridView* listView, bool keepsEntities);
    TEntity* NewEntity() override;
    int16_t Compare(TMAObject* a, TMAObject* b) override;
    int16_t GetListWindowID() override { return kKategorieListView; }
    int16_t GetListWindowAltID() override { return kKategorieListAltView; }
    int16_t GetChooserWindowID() override { return kKategorieChooserView; }
};

// The direct children of one parent (0: the top level), over key 3.
class TSubKategorieKartei : public TSubEntityList {
    MA_DECLARE_CLASS(TSubKategorieKartei)
public:
    virtual void ISubKategorieKartei(TEntityTextGridView* listView, bool keepsEntities, int32_t parentID);
    void NewKeyRecord() override;
    TEntity* NewEntity() override;
    int16_t Compare(TMAObject* a, TMAObject* b) override;
    int16_t GetListWindowID() override { return kKategorieListView; }
    int16_t GetListWindowAltID() override { return kKategorieListAltView; }
    int16_t GetChooserWindowID() override { return kKategorieChooserView; }

    int32_t fOberkategorieID = 0;
};

// The category tree: the top level is the categories with parent 0;
// siblings stand in name order regardless of case.
class TKategorieHierKartei : public THierarchicalEntityList {
    MA_DECLARE_CLASS(TKategorieHierKartei)
public:
    virtual void IKategorieHierKartei(TEntityTextGridView* listView);
    void NewKeyRecord() override;
    TEntity* NewEntity() override;
    THierItem* NewItem(TEntity* entity, THierItem* parent, int16_t level) override;
    int32_t GetParentID(TEntity* entity) override;
    void SetParentID(TEntity* entity, int32_t parentID) override;
    // Different parents by parent id, smaller first; siblings by name.
    int16_t Compare(TMAObject* a, TMAObject* b) override;
    int16_t GetListWindowID() override { return kKategorieListView; }
    int16_t GetListWindowAltID() override { return kKategorieListAltView; }
    int16_t GetChooserWindowID() override { return kKategorieChooserView; }
};

// One node of the category tree: its entity and children from the store.
class TKategorieHierItem : public THierItem {
    MA_DECLARE_CLASS(TKategorieHierItem)
public:
    TEntity* LoadEntity(int32_t id) override;
    int16_t CountChildren() override;
    // The children with one use each, the live object of a record when
    // there is one, in sibling order.
    TList* NewChildList() override;
};

// The list of the open category window; nil when none is open.
TEntityList* GetCurrentKategorieList();
void SetCurrentKategorieList(TEntityList* list);
