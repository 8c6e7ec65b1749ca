// Hierarchical entity lists: the entities of one kind that form a tree
// (each names its parent by id, 0 for the top level), shown as an outline
// of visible rows. The tree is loaded lazily: a node's children are read
// only when it is expanded and freed again when it is collapsed, and a
// node's entity is read on its first use.
//
// A concrete tree supplies THierItem.LoadEntity, CountChildren and
// NewChildList (in Compare order), the item class (NewItem), the parent id
// of an entity (GetParentID, SetParentID) and the order of siblings
// (Compare of the list).
#pragma once

#include <cstdint>

#include "UEntity.h"
#include "UList.h"

class THierarchicalEntityList;

class THierItem : public TMAObject {
    MA_DECLARE_CLASS(THierItem)
public:
    using ItemProc = void (*)(THierItem* item, void* context);

    // Gives back the node's use of its entity; the children stay.
    void Free() override;

    virtual void InitHierItem(int16_t level, int32_t id, TEntity* entity, THierItem* parent);
    virtual bool HasChildren();
    virtual bool IsExpanded();
    // The node's entity, loaded on first use; with `retain` the caller
    // gets one use of it.
    virtual TEntity* GetEntity(bool retain);
    // The entity with one use for the node; nil here.
    virtual TEntity* LoadEntity(int32_t id);
    virtual int16_t CountChildren();
    virtual void InsertSibling(THierarchicalEntityList* list, THierItem* previous, THierItem* item);
    virtual void AddChild(THierarchicalEntityList* list, THierItem* item);
    virtual void RemoveSibling(THierItem* previous, THierItem* item);
    virtual void RemoveChild(THierItem* item);
    virtual int32_t SiblingIndex(THierItem* item);
    virtual int32_t ChildIndex(THierItem* item);
    virtual int32_t VisibleDescendantCount();
    virtual int32_t RowIndex();
    virtual void FreeChildren();
    virtual void Expand(THierarchicalEntityList* list);
    // The children's entities, one use each for the list, in display
    // order; nil here.
    virtual TList* NewChildList();
    virtual void EachChild(ItemProc proc, void* context);
    virtual void SetLevel(int16_t level);

    int16_t fLevel = -1;
    int16_t fChildCount = 0;
    int32_t fID = 0;
    TEntity* fEntity = nullptr;
    THierItem* fFirstChild = nullptr;
    THierItem* fNextSibling = nullptr;
    THierItem* fParent = nullptr;
};

class THierarchicalEntityList : public TSubEntityList {
    MA_DECLARE_CLASS(THierarchicalEntityList)
public:
    void Free() override;
    int32_t GetSize() override;
    int32_t IndexOf(TMAObject* element) override;
    int32_t IdentityIndexOf(TMAObject* element) override;
    void Refresh() override;
    void ReadRecordAt(int32_t index, int16_t fileNo, const TKeySpec& keySpec, int16_t lockMode, int32_t& position,
                      void* image) override;
    TEntity* EntityAt(int32_t index) override;
    TEntity* ReadEntityAt(int32_t index, int16_t lockMode) override;
    TEntity* GetEntity(int32_t index, int16_t lockMode) override;
    void EntityAdded(TEntity* entity, bool reveal, bool extend) override;
    void EntityChanged(TEntity* entity, int32_t previousIndex, bool reveal) override;
    void EntityRemoved(TEntity* entity, bool flag) override;

    virtual void InitHierarchicalEntityList(uint32_t typeCode, TEntityTextGridView* listView, bool unused,
                                            bool releaseEntities, bool keepsEntities, int16_t keyFileNo,
                                            int16_t fileNo, const TKeySpec& keySpec);
    virtual TList* NewRowList();
    // Frees the previous row list object (not its nodes).
    virtual void SetRowList(TList* rows);
    virtual int32_t RowOfItem(THierItem* item);
    virtual THierItem* NewItem(TEntity* entity, THierItem* parent, int16_t level);
    virtual THierItem* FindItemByID(int32_t id);
    virtual int32_t GetParentID(TEntity* entity);
    virtual void CollapseRow(int32_t row);
    virtual void ExpandRow(int32_t row);
    virtual void ExpandItemWithID(int32_t id);
    virtual void SetParentID(TEntity* entity, int32_t parentID);
    virtual THierItem* ItemAt(int32_t row);
    virtual THierItem* GetRoot();

    TList* fRows = nullptr;
    THierItem* fRoot = nullptr;

protected:
    // Takes the node's visible descendants out of the rows and the view
    // and frees their nodes; row 0 stands for the root.
    void CollapseNode(THierItem* node, int32_t row);
    // The visible node under which an entity with this parent id belongs:
    // the parent's node, or, for a parent inside a collapsed branch, its
    // nearest visible ancestor; nil for the top level. `loops` is set when
    // the chain of parents reaches `selfID`.
    THierItem* VisibleParentFor(int32_t parentID, int32_t selfID, bool& loops);
    // Whether `item` is `ancestor` or lies below it.
    static bool IsWithin(THierItem* item, THierItem* ancestor);
    // Takes `count` rows from `row` on out of the row list.
    void TakeRows(int32_t row, int32_t count);
};
