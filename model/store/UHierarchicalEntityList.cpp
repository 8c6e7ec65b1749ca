// Hierarchical entity lists: the lazily loaded tree of nodes, the list of
// visible rows, expanding and collapsing with the bound view's rows and
// selection, and following added, changed and removed entities.
//
// Every node below the root that exists is a row, in depth-first order;
// the operations that change the tree change the rows by the same blocks,
// so that no row ever names a freed node.
#include "UHierarchicalEntityList.h"

#include <algorithm>
#include <exception>
#include <set>
#include <vector>

#include "UEntityView.h"
#include "UFailure.h"
#include "UToolboxUtilities.h"

// Keeps a linked tree of nodes, a flat row list and, when a view is bound, that view's rows and
// selection in step. Refresh takes out every row and expands the root; ExpandRow has a node turn
// its child entities into nodes, then enters these in the row list and the view. An added or
// changed entity that is to be visible is first linked into the tree, and its row is then computed
// from there. Row numbers start at 1, with 0 standing for the root or for not found. Each node
// holds its own use of its entity.
MA_DEFINE_CLASS(THierItem, TMAObject)
MA_DEFINE_CLASS(THierarchicalEntityList, TSubEntityList)

namespace {

constexpr int32_t kHierNoMemory = -108;
// One more than the largest 16-bit column number, so a band that starts at 0 covers every column.
constexpr float kHierAllColumns = 32768.0f;

// The view numbers its rows in 16 bits while the list counts in 32, so a row or count passed here
// must not exceed 32767.
int16_t HierRow(int32_t row) { return static_cast<int16_t>(row); }

// The cells of rows first … last (inclusive), every column.
cg::Shape HierRowBand(int32_t first, int32_t last) {
    // The callers below rely on the empty shape for the part above the change: there is none when
    // `after` is 0 or `first` is 1.
    if (last < first)
        return cg::Shape();
    // A cell is one unit high with its row number as top, so rows 3 to 5 become top 3 and height
    // 3.
    return cg::Shape(cg::Rect{{0.0f, static_cast<float>(first)},
                              {kHierAllColumns, static_cast<float>(last - first + 1)}});
}

// The selection after `count` rows were inserted after row `after`: cells
// up to that row stay, later cells move down.
cg::Shape HierSelectionAfterInsert(const cg::Shape& selection, int32_t after, int32_t count) {
    // 1 << 16 lies beyond any 16-bit row, so the band reaches past the last one. With rows 2 and 5
    // selected and 3 rows inserted after row 2, row 2 stays and row 5 becomes row 8.
    cg::Shape lower = selection.Intersection(HierRowBand(after + 1, 1 << 16));
    lower.Offset(0.0f, static_cast<float>(count));
    return selection.Intersection(HierRowBand(1, after)).Union(lower);
}

// The selection after rows first … first + count - 1 were deleted: their
// cells go, later cells move up.
cg::Shape HierSelectionAfterDelete(const cg::Shape& selection, int32_t first, int32_t count) {
    // With rows 2, 4 and 6 selected and 2 rows deleted from row 3 on, the lower band starts at 5:
    // row 2 stays, row 4 drops out and row 6 becomes row 4.
    cg::Shape lower = selection.Intersection(HierRowBand(first + count, 1 << 16));
    lower.Offset(0.0f, -static_cast<float>(count));
    return selection.Intersection(HierRowBand(1, first - 1)).Union(lower);
}

} // namespace

// ---- nodes

void THierItem::InitHierItem(int16_t level, int32_t id, TEntity* entity, THierItem* parent) {
    fLevel = level;
    fID = id;
    fEntity = nullptr;
    fFirstChild = nullptr;
    fNextSibling = nullptr;
    fParent = parent;
    fChildCount = 0;
    if (entity) {
        entity->Retain();
        fEntity = entity;
    }
    // Counted last, when the id and entity that an override may need are in place. If it throws,
    // NewItem frees the node, which gives back the use taken above.
    fChildCount = CountChildren();
}

void THierItem::Free() {
    TEntity* entity = fEntity;
    fEntity = nullptr;
    if (entity)
        ReleaseEntity(entity);
    TMAObject::Free();
}

// Answers from the stored count, so a collapsed node can tell without loading its children.
bool THierItem::HasChildren() { return fChildCount != 0; }

// The link to the first child is the only record of expansion. A node whose loading produced no
// children, or whose last loaded child was removed, therefore counts as collapsed.
bool THierItem::IsExpanded() { return fFirstChild != nullptr; }

// Without `retain` the result is borrowed on the node's own use, and the caller must not release
// it. A load that gives nil is not remembered, so the next call tries again.
TEntity* THierItem::GetEntity(bool retain) {
    if (!fEntity)
        fEntity = LoadEntity(fID);
    if (retain && fEntity)
        fEntity->Retain();
    return fEntity;
}

TEntity* THierItem::LoadEntity(int32_t) { return nullptr; }

int16_t THierItem::CountChildren() { return 0; }

TList* THierItem::NewChildList() { return nullptr; }

void THierItem::InsertSibling(THierarchicalEntityList* list, THierItem* previous, THierItem* item) {
    // Walks the chain from the receiver: the new node goes before the first
    // sibling that does not sort before it.
    THierItem* sibling = this;
    for (;;) {
        const int16_t c = list->Compare(sibling->GetEntity(false), item->GetEntity(false));
        // Stops at the last sibling even when the new node sorts after it; the append below
        // handles that case. Inserting C into B, D steps past B, stops at D and links B to C to D.
        // A node that compares equal goes before its equal.
        if (c < 0 && sibling->fNextSibling) {
            previous = sibling;
            sibling = sibling->fNextSibling;
            continue;
        }
        // Level and parent come from the sibling, since all nodes of a chain share them; SetLevel
        // carries the new level through a branch that is already loaded.
        item->SetLevel(sibling->fLevel);
        item->fParent = sibling->fParent;
        if (c < 0) {
            item->fNextSibling = nullptr;
            sibling->fNextSibling = item;
        } else {
            if (previous)
                previous->fNextSibling = item;
            item->fNextSibling = sibling;
        }
        return;
    }
}

void THierItem::AddChild(THierarchicalEntityList* list, THierItem* item) {
    if (fFirstChild) {
        fFirstChild->InsertSibling(list, nullptr, item);
        // InsertSibling cannot change the parent's link, so a node that landed before the old
        // first child is made the head here. Otherwise the chain would still start at the old one
        // and skip it.
        if (item->fNextSibling == fFirstChild)
            fFirstChild = item;
    } else {
        item->SetLevel(static_cast<int16_t>(fLevel + 1));
        item->fParent = this;
        item->fNextSibling = nullptr;
        fFirstChild = item;
    }
    ++fChildCount;
}

void THierItem::RemoveSibling(THierItem* previous, THierItem* item) {
    for (THierItem* node = this; node; previous = node, node = node->fNextSibling) {
        if (node != item)
            continue;
        // Without a previous node the item heads the chain, and only the parent could unlink it;
        // RemoveChild deals with that case itself.
        if (previous)
            previous->fNextSibling = item->fNextSibling;
        item->fNextSibling = nullptr;
        item->fParent = nullptr;
        return;
    }
}

void THierItem::RemoveChild(THierItem* item) {
    // A node that is not a child leaves everything as it is, so the count drops only for a real
    // removal.
    if (!fFirstChild || ChildIndex(item) == 0)
        return;
    if (item == fFirstChild) {
        fFirstChild = item->fNextSibling;
        item->fNextSibling = nullptr;
        item->fParent = nullptr;
    } else {
        fFirstChild->RemoveSibling(nullptr, item);
    }
    --fChildCount;
}

int32_t THierItem::SiblingIndex(THierItem* item) {
    int32_t index = 1;
    for (THierItem* node = this; node; node = node->fNextSibling, ++index)
        if (node == item)
            return index;
    return 0;
}

int32_t THierItem::ChildIndex(THierItem* item) { return fFirstChild ? fFirstChild->SiblingIndex(item) : 0; }

int32_t THierItem::VisibleDescendantCount() {
    // The loaded children are counted as they stand, so that rows and tree
    // agree even where the stored child count is out of date.
    int32_t count = 0;
    // A collapsed child adds 1, an expanded one also its own visible descendants: two children,
    // the first showing 3 nodes, make 4 + 1 = 5. The receiver itself is not counted.
    for (THierItem* child = fFirstChild; child; child = child->fNextSibling)
        count += 1 + child->VisibleDescendantCount();
    return count;
}

// Works from the tree alone, so it gives the right row for a node that is linked but not yet in
// the row list. Below a parent at row 4, after two siblings with 0 and 2 visible descendants, the
// row is 5 + 1 + 3 = 9. The root, having no parent, gives 0.
int32_t THierItem::RowIndex() {
    if (!fParent)
        return 0;
    int32_t row = fParent->RowIndex() + 1;
    for (THierItem* sibling = fParent->fFirstChild; sibling && sibling != this; sibling = sibling->fNextSibling)
        row += 1 + sibling->VisibleDescendantCount();
    return row;
}

// Frees the whole loaded branch below the node but keeps fChildCount, so HasChildren still answers
// for the collapsed node. The caller must take the rows of these nodes out of the row list, which
// would otherwise point at freed nodes.
void THierItem::FreeChildren() {
    THierItem* child = fFirstChild;
    fFirstChild = nullptr;
    while (child) {
        THierItem* next = child->fNextSibling;
        child->FreeChildren();
        child->Free();
        child = next;
    }
}

void THierItem::Expand(THierarchicalEntityList* list) {
    // Loaded children would otherwise be dropped without being freed.
    if (IsExpanded())
        FreeChildren();
    fFirstChild = nullptr;
    TList* children = NewChildList();
    // The inherited NewChildList gives nil, so expanding fails here unless a concrete tree
    // supplies the list.
    FailNil(children);
    const int32_t count = children->GetSize();
    int32_t next = 1;
    try {
        THierItem* last = nullptr;
        for (; next <= count; ++next) {
            auto* entity = static_cast<TEntity*>(children->At(next));
            THierItem* node = list->NewItem(entity, this, static_cast<int16_t>(fLevel + 1));
            if (last)
                last->fNextSibling = node;
            else
                fFirstChild = node;
            last = node;
            // The node has retained the entity for itself, so the use that came with the child
            // list is given back.
            if (entity)
                entity->Release();
        }
    } catch (...) {
        // `next` still names the entity whose node could not be made, so its use is released along
        // with those of the entities not reached yet.
        for (; next <= count; ++next)
            if (auto* entity = static_cast<TEntity*>(children->At(next)))
                entity->Release();
        children->Free();
        throw;
    }
    children->Free();
}

void THierItem::EachChild(ItemProc proc, void* context) {
    for (THierItem* child = fFirstChild; child;) {
        // Read before the call, so that `proc` may unlink or free the child it is given.
        THierItem* next = child->fNextSibling;
        proc(child, context);
        child = next;
    }
}

void THierItem::SetLevel(int16_t level) {
    // Children are kept one level below their parent, so an unchanged level means the branch below
    // is right as well.
    if (level == fLevel)
        return;
    fLevel = level;
    for (THierItem* child = fFirstChild; child; child = child->fNextSibling)
        child->SetLevel(static_cast<int16_t>(level + 1));
}

// ---- the list

void THierarchicalEntityList::InitHierarchicalEntityList(uint32_t typeCode, TEntityTextGridView* listView,
                                                         bool unused, bool releaseEntities, bool keepsEntities,
                                                         int16_t keyFileNo, int16_t fileNo,
                                                         const TKeySpec& keySpec) {
    fRows = nullptr;
    fRoot = nullptr;
    InitSubEntityList(typeCode, listView, unused, releaseEntities, keepsEntities, keyFileNo, fileNo, keySpec);
    try {
        fRows = NewRowList();
        // Level -1 puts the root's children at level 0, the level EntityAdded gives to top-level
        // nodes. No children are loaded yet; that is left to Refresh.
        fRoot = NewItem(nullptr, nullptr, -1);
    } catch (...) {
        Free();
        throw;
    }
}

void THierarchicalEntityList::Free() {
    if (fRows) {
        // Freeing a node leaves its children alone, so going through the flat list frees each node
        // once, without walking the tree.
        fRows->FreeAllElements();
        fRows->Free();
        fRows = nullptr;
    }
    if (fRoot) {
        // Nodes of the root that are not rows (none while rows and tree
        // agree) go with it.
        fRoot->fFirstChild = nullptr;
        fRoot->Free();
        fRoot = nullptr;
    }
    TSubEntityList::Free();
}

TList* THierarchicalEntityList::NewRowList() { return NewList(); }

void THierarchicalEntityList::SetRowList(TList* rows) {
    if (fRows && fRows != rows)
        fRows->Free();
    fRows = rows;
    UpdateViewRowCount();
}

THierItem* THierarchicalEntityList::NewItem(TEntity* entity, THierItem* parent, int16_t level) {
    auto* item = new THierItem();
    try {
        // Id 0 goes to a node without an entity, such as the root; it is also the parent id that
        // means top level.
        item->InitHierItem(level, entity ? entity->GetID() : 0, entity, parent);
    } catch (...) {
        item->Free();
        throw;
    }
    return item;
}

int32_t THierarchicalEntityList::RowOfItem(THierItem* item) {
    return item && fRows ? fRows->IdentityIndexOf(item) : 0;
}

// Row 0 gives nil like any row out of range, so code that accepts the root has to ask for it
// separately, as ExpandRow does.
THierItem* THierarchicalEntityList::ItemAt(int32_t row) {
    if (!fRows || row < 1 || row > fRows->GetSize())
        return nullptr;
    return static_cast<THierItem*>(fRows->At(row));
}

THierItem* THierarchicalEntityList::GetRoot() { return fRoot; }

// Searches the visible rows only: an entity inside a collapsed branch has no node and is not
// found, and id 0 never yields the root.
THierItem* THierarchicalEntityList::FindItemByID(int32_t id) {
    if (id == 0 || !fRows)
        return nullptr;
    const int32_t count = fRows->GetSize();
    for (int32_t row = 1; row <= count; ++row) {
        auto* item = static_cast<THierItem*>(fRows->At(row));
        if (item->fID == id)
            return item;
    }
    return nullptr;
}

int32_t THierarchicalEntityList::GetParentID(TEntity*) { return 0; }

void THierarchicalEntityList::SetParentID(TEntity*, int32_t) {}

int32_t THierarchicalEntityList::GetSize() { return fRows ? fRows->GetSize() : 0; }

int32_t THierarchicalEntityList::IdentityIndexOf(TMAObject* element) {
    if (!element)
        return 0;
    // Matches by id rather than by object, so another copy of the same entity finds the row too.
    // The element must be an entity, as the cast is not checked.
    return RowOfItem(FindItemByID(static_cast<TEntity*>(element)->GetID()));
}

int32_t THierarchicalEntityList::IndexOf(TMAObject* element) { return IdentityIndexOf(element); }

TEntity* THierarchicalEntityList::EntityAt(int32_t index) {
    EnsurePrototype();
    THierItem* item = ItemAt(index);
    TEntity* entity = item ? item->GetEntity(false) : nullptr;
    FailNil(entity);
    // Callers get the list's one shared prototype, which the next call overwrites; fPrototypeIndex
    // records the row it stands for. A row without an entity fails before the copy.
    fPrototype->CopyFrom(entity);
    fPrototype->AfterLoadPrototype();
    fPrototypeIndex = index;
    return fPrototype;
}

TEntity* THierarchicalEntityList::ReadEntityAt(int32_t index, int16_t lockMode) {
    THierItem* item = ItemAt(index);
    // The caller receives one use of the entity and has to release it; if the locked read fails,
    // that use is given back here.
    TEntity* entity = item ? item->GetEntity(true) : nullptr;
    if (entity && lockMode != 0) {
        try {
            entity->Read(lockMode);
        } catch (...) {
            ReleaseEntity(entity);
            throw;
        }
    }
    return entity;
}

TEntity* THierarchicalEntityList::GetEntity(int32_t index, int16_t lockMode) { return ReadEntityAt(index, lockMode); }

void THierarchicalEntityList::ReadRecordAt(int32_t index, int16_t, const TKeySpec&, int16_t lockMode,
                                           int32_t& position, void* image) {
    TEntity* entity = ReadEntityAt(index, lockMode);
    FailNil(entity);
    try {
        entity->WriteRecord(image);
    } catch (...) {
        ReleaseEntity(entity);
        throw;
    }
    // The caller owns the record handle from now on.
    position = entity->fRecordHandle;
    // The entity object is shared with the node and lives on after this call, so it must no longer
    // hold the handle that was passed out.
    entity->fRecordHandle = -1;
    ReleaseEntity(entity);
}

void THierarchicalEntityList::TakeRows(int32_t row, int32_t count) {
    // A range that does not fit entirely removes nothing. Only the row list changes here: the
    // nodes stay allocated and the view is not told.
    if (!fRows || count < 1 || row < 1 || row + count - 1 > fRows->GetSize())
        return;
    fRows->DeleteElementsAt(row, count);
}

void THierarchicalEntityList::CollapseNode(THierItem* node, int32_t row) {
    try {
        // Counted while the children are still linked, because the rows to remove are known only
        // from them. The nodes are freed last, after the row list and the view have let go of
        // their rows.
        const int32_t hidden = node->VisibleDescendantCount();
        if (hidden > 0) {
            TakeRows(row + 1, hidden);
            if (fListView) {
                fListView->DeleteRows(HierRow(row + 1), HierRow(hidden));
                fListView->SetSelection(HierSelectionAfterDelete(fListView->fSelection, row + 1, hidden), false,
                                        true, true);
            }
        }
    } catch (...) {
        // The branch is freed on failure too, so the node ends up collapsed either way.
        node->FreeChildren();
        throw;
    }
    node->FreeChildren();
}

void THierarchicalEntityList::CollapseRow(int32_t row) {
    if (THierItem* node = ItemAt(row))
        CollapseNode(node, row);
}

void THierarchicalEntityList::ExpandRow(int32_t row) {
    THierItem* node = row == 0 ? fRoot : ItemAt(row);
    if (!node)
        return;
    // An expanded node's rows go first: its children are loaded anew.
    if (node->IsExpanded())
        CollapseNode(node, row);
    node->Expand(this);
    // The children are noted before any row changes, since expanding them below shifts the rows
    // while the loop is still running.
    std::vector<THierItem*> added;
    for (THierItem* child = node->fFirstChild; child; child = child->fNextSibling)
        added.push_back(child);
    const int32_t count = static_cast<int32_t>(added.size());
    // Children of row 4 take rows 5, 6, 7 and so on, pushing the later rows down.
    for (int32_t k = 0; k < count; ++k)
        fRows->InsertBefore(row + 1 + k, added[size_t(k)]);
    if (fListView && count > 0) {
        fListView->InsertRowsBefore(HierRow(row + 1), HierRow(count));
        fListView->SetSelection(HierSelectionAfterInsert(fListView->fSelection, row, count), false,
                                true, true);
    }
    if (IsOptionKeyDown()) {
        // With the Option key down the whole branch opens, as each call tests the key again. The
        // row is looked up for each child because expanding one moves its later siblings down.
        for (THierItem* child : added)
            if (const int32_t childRow = RowOfItem(child); childRow != 0)
                ExpandRow(childRow);
    }
}

void THierarchicalEntityList::ExpandItemWithID(int32_t id) {
    THierItem* item = FindItemByID(id);
    // An expanded node is left as it is, whereas ExpandRow would collapse it and load its children
    // again.
    if (!item || item->IsExpanded())
        return;
    TEntity* entity = item->GetEntity(false);
    if (!entity)
        return;
    if (const int32_t row = IdentityIndexOf(entity); row != 0)
        ExpandRow(row);
}

// Expansion and selection are not kept: every row goes, and the top level comes back collapsed
// unless the Option key is down.
void THierarchicalEntityList::Refresh() {
    // The rows and loaded nodes of an earlier load go before the tree is
    // loaded again.
    CollapseNode(fRoot, 0);
    ExpandRow(0);
}

bool THierarchicalEntityList::IsWithin(THierItem* item, THierItem* ancestor) {
    for (THierItem* node = item; node; node = node->fParent)
        if (node == ancestor)
            return true;
    return false;
}

// If parent 30 is hidden inside the collapsed node 20, 30 has no row, its entity names 20, and the
// node of 20 is returned. Callers notice this by comparing the node's fID with the parent id they
// asked for.
THierItem* THierarchicalEntityList::VisibleParentFor(int32_t parentID, int32_t selfID, bool& loops) {
    loops = false;
    std::set<int32_t> seen;
    for (int32_t id = parentID; id != 0;) {
        if (id == selfID) {
            loops = true;
            return nullptr;
        }
        // A loop among other entities that never reaches `selfID` would run forever; it ends here
        // as top level, without setting `loops`.
        if (!seen.insert(id).second)
            return nullptr;
        if (THierItem* item = FindItemByID(id))
            return item;
        // The parent lies inside a collapsed branch, or is gone: its own
        // parent is asked.
        TEntity* entity = fRoot->LoadEntity(id);
        // The chain breaks at an entity that cannot be loaded, and the result is the top level.
        if (!entity)
            return nullptr;
        int32_t next = 0;
        try {
            next = GetParentID(entity);
        } catch (...) {
            ReleaseEntity(entity);
            throw;
        }
        ReleaseEntity(entity);
        id = next;
    }
    return nullptr;
}

void THierarchicalEntityList::EntityAdded(TEntity* entity, bool, bool extend) {
    const int32_t parentID = GetParentID(entity);
    bool loops = false;
    THierItem* parent = VisibleParentFor(parentID, entity->GetID(), loops);
    THierItem* node = nullptr;
    if (!parent) {
        node = NewItem(entity, nullptr, 0);
        fRoot->AddChild(this, node);
    } else if (parent->fID == parentID) {
        // Only a parent without children so far is redrawn, as its row now has to show that it has
        // some.
        if (parent->fChildCount == 0 && fListView)
            fListView->InvalidateRow(HierRow(RowOfItem(parent)));
        if (parent->IsExpanded()) {
            node = NewItem(entity, parent, static_cast<int16_t>(parent->fLevel + 1));
            parent->AddChild(this, node);
        } else {
            // The parent stays collapsed and only its count grows; the entity gets its node when
            // the parent is expanded.
            ++parent->fChildCount;
        }
    }
    // Below a collapsed branch the entity stays hidden, inside its nearest
    // visible ancestor.
    if (!node)
        return;
    // Asked after linking, because RowIndex finds the row by walking the tree.
    const int32_t row = node->RowIndex();
    fRows->InsertBefore(row, node);
    if (fListView) {
        fListView->InsertRowsBefore(HierRow(row), 1);
        fListView->SelectRow(HierRow(row), extend, true, false);
        fListView->RevealSelection(true);
    }
}

void THierarchicalEntityList::EntityChanged(TEntity* entity, int32_t, bool reveal) {
    const int32_t row = IdentityIndexOf(entity);
    if (row == 0) {
        EntityAdded(entity, reveal, false);
        return;
    }
    THierItem* node = ItemAt(row);
    const int32_t parentID = GetParentID(entity);
    bool loops = false;
    // `loops` reports only a chain that reaches the entity through hidden parents. A visible
    // parent is returned at once, without a look at its ancestors, which is why IsWithin is asked
    // as well.
    THierItem* newParent = VisibleParentFor(parentID, entity->GetID(), loops);
    // A parent that is the entity itself or lies in its own branch would
    // link the node into itself: the move is ignored.
    if (loops || (newParent && IsWithin(newParent, node))) {
        if (fListView)
            fListView->Invalidate();
        return;
    }
    (node->fParent ? node->fParent : fRoot)->RemoveChild(node);
    bool hidden = false;
    if (!newParent) {
        fRoot->AddChild(this, node);
    } else if (newParent->fID == parentID && newParent->IsExpanded()) {
        newParent->AddChild(this, node);
    } else {
        // Only the direct parent gains a child; a more distant ancestor just hides the entity
        // further down.
        if (newParent->fID == parentID)
            ++newParent->fChildCount;
        hidden = true;
    }
    // Computed from the tree in its new shape, while `row` and the row list still have the old
    // one. If the second of five leaves sorts last, the target is 5, which is right once its own
    // row has been taken out.
    const int32_t target = hidden ? newParent->RowIndex() : node->RowIndex();
    const int32_t descendants = node->VisibleDescendantCount();
    // `hidden` has to be tested too: when row 2 moves into the collapsed node at row 3, that node
    // becomes row 2, so target and row agree although a row must go. A visible branch that keeps
    // its row may still have a new level, hence the redraw.
    if (target == row && !hidden) {
        if (fListView)
            fListView->Invalidate();
        return;
    }
    // The branch is collected by its old row numbers before TakeRows removes them, so that it can
    // be put back in the same order.
    std::vector<THierItem*> block;
    for (int32_t k = 0; k <= descendants; ++k)
        block.push_back(ItemAt(row + k));
    TakeRows(row, descendants + 1);
    if (hidden) {
        node->FreeChildren();
        node->Free();
    } else {
        for (int32_t k = 0; k <= descendants; ++k)
            fRows->InsertBefore(target + k, block[size_t(k)]);
    }
    if (fListView) {
        fListView->SelectCellRect(1, HierRow(row), fListView->fColumnCount, HierRow(row), false, false, true);
        // A move among visible rows leaves their number unchanged, so the view loses rows only
        // when the branch disappears.
        if (hidden)
            fListView->DeleteRows(HierRow(row), HierRow(descendants + 1));
        fListView->Invalidate();
        fListView->SelectRow(HierRow(target), false, true, false);
        fListView->RevealSelection(true);
    }
}

void THierarchicalEntityList::EntityRemoved(TEntity* entity, bool) {
    const int32_t row = IdentityIndexOf(entity);
    if (row == 0)
        return;
    THierItem* node = ItemAt(row);
    // The node's visible descendants go with it: their rows would
    // otherwise keep nodes whose parent is freed.
    const int32_t descendants = node->VisibleDescendantCount();
    if (fListView) {
        // Cleared while the old row numbers still hold, so no selected cell is left pointing at a
        // deleted or shifted row.
        fListView->SelectNone(true);
        fListView->DeleteRows(HierRow(row), HierRow(descendants + 1));
    }
    (node->fParent ? node->fParent : fRoot)->RemoveChild(node);
    // The rows go before the nodes are freed, using the count taken while the branch was intact.
    TakeRows(row, descendants + 1);
    node->FreeChildren();
    node->Free();
}
