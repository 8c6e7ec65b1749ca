// The list view of an entity tree: disclosure triangles and indentation,
// expanding and collapsing by mouse and keyboard, new entities beside or
// below the selected one, deleting whole branches and moving entities to
// another parent by dragging them within the view. The chooser's variant
// takes a double click as the press of its dialog's default button.
//
// The view changes the tree only through the list's row operations and by
// storing entities; the tree and the rows follow the stored changes
// through the change messages the view receives.
#pragma once

#include <cstdint>

#include <vector>

#include "UEntityClipboard.h"
#include "UEntityCommands.h"
#include "UEntityView.h"
#include "UHierarchicalEntityList.h"

class TDisclosureIcon;

// Command numbers.
inline constexpr int16_t kHierExpandCommand = 1210;
inline constexpr int16_t kNewHierChildCommand = 1211;
inline constexpr int16_t kHierDropCommand = 420;
// Alerts: moving an entity into its own branch (^0 the dragged entity, ^1
// the target) and confirming a deletion (item 1 deletes).
inline constexpr int16_t kHierMoveIntoOwnBranchAlert = 1210;
inline constexpr int16_t kHierDeleteAlert = 1211;
// The triangle's square and where it sits in the cell of column 1.
inline constexpr int16_t kHierTriangleSize = 13;
inline constexpr int16_t kHierTriangleInset = 5;
inline constexpr int16_t kHierLevelIndent = 16;

class THierTextGridView : public TEntityTextGridView {
    MA_DECLARE_CLASS(THierTextGridView)
public:
    void Free() override;
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    void DrawCell(cg::Context* context, const CGRect& rect, GridCell cell) override;
    TCommand* DoMouseCommand(VPoint point, EventInfo& event, VPoint tolerance) override;
    TCommand* DoCommandKey(int16_t character, EventInfo& event) override;
    TCommand* DoMenuCommand(int16_t command) override;
    void DoSetupMenus() override;
    TCommand* MakeNewCommand(int16_t command) override;
    TCommand* MakeDeleteCommand(int16_t command) override;
    TCommand* MakeCutCopyCommand(int16_t command) override;
    TCommand* NewDragRowCommand(EventInfo& event) override;
    void EntityChanged(uint32_t event, TEntity* entity, uint32_t typeCode, int32_t id) override;
    bool CanAcceptDrag(ui::DragRef drag) override;
    bool AcceptsDragFlavor(ui::DragRef drag, const CurrentDrag& current) override;
    TCommand* NewDropCommand(ui::DragRef drag) override;
    // A drop goes onto a row, never between rows: the row under the point
    // when it is one of the rows and not selected, else none.
    int16_t DropRowForPoint(VPoint point, int16_t row) override;
    bool AcceptsDropBetweenRows(int16_t row, ui::DragRef drag, const CurrentDrag& current) override;

    virtual void InitHierTextGridView(TEvtHandler* document, TView* superview, VPoint location, VPoint size,
                                      int16_t hDeterminer, int16_t vDeterminer, const TextStyle& style, int16_t rows,
                                      int16_t rowHeight, int16_t rowGap, int16_t columns, int16_t columnWidth,
                                      bool saveColumnSettings, bool typeSelectByKey, bool closeEditorsWithList);
    // 13 by 13 points, without superview; -108 when it cannot be made.
    virtual TDisclosureIcon* NewDisclosureIcon();
    virtual bool IsRowExpanded(int32_t row);
    virtual bool RowHasChildren(int32_t row);
    virtual void SetTrianglePressed(int32_t row, bool pressed);
    // 5 points into the cell of column 1, vertically centred.
    virtual VRect TriangleRect(int32_t row);
    // The selected rows from the last to the first, over a copy of the
    // selection taken before the first call.
    virtual void ForSelectedRows(void (*proc)(int32_t row, void* context), void* context);
    // The tree the view shows; nil when its list is none.
    virtual THierarchicalEntityList* GetHierList();
    // The row under a point, 0 when the point is on none.
    virtual int16_t RowUnderPoint(VPoint point);

    TDisclosureIcon* fDisclosureIcon = nullptr;
    int32_t fPressedRow = 0;
};

class THierTextChooeserGridView : public THierTextGridView {
    MA_DECLARE_CLASS(THierTextChooeserGridView)
public:
    TCommand* MakeDeleteCommand(int16_t command) override;
    TCommand* NewDragRowCommand(EventInfo& event) override;
    // Presses the dialog's default button instead of opening the entity.
    TCommand* MakeOpenCommand(int16_t command) override;

    virtual void InitHierTextChooeserGridView(TEvtHandler* document, TView* superview, VPoint location, VPoint size,
                                              int16_t hDeterminer, int16_t vDeterminer, const TextStyle& style,
                                              int16_t rows, int16_t rowHeight, int16_t rowGap, int16_t columns,
                                              int16_t columnWidth, bool saveColumnSettings, bool typeSelectByKey,
                                              bool closeEditorsWithList);
};

// Expands or collapses one row; tracked while the mouse is pressed on the
// row's triangle, or run at once for the arrow keys.
class TEntityHierExpandCommand : public TCommand {
    MA_DECLARE_CLASS(TEntityHierExpandCommand)
public:
    void DoIt() override;
    TCommand* TrackMouse(int16_t phase, VPoint anchor, VPoint previous, VPoint next, bool mouseMoved) override;
    virtual void InitExpandCommand(int16_t command, THierTextGridView* view, int32_t row);

    THierTextGridView* fHierView = nullptr;
    int32_t fRow = 0;
    bool fPressed = false;
    bool fWasExpanded = false;
};

// A new entity of the tree whose parent is set before its editor opens.
class TNewHierEntityCommand : public TNewEntityCommand {
    MA_DECLARE_CLASS(TNewHierEntityCommand)
public:
    TEntity* NewEntity() override;
    virtual void InitNewHierEntityCommand(int16_t command, TEvtHandler* context, TView* view, TEntityList* list,
                                          int32_t parentID);
    virtual void InitModalNewHierEntityCommand(int16_t command, TEvtHandler* context, TView* view, TEntityList* list,
                                               int32_t parentID, TWindow* owner);

    int32_t fParentID = 0;
};

// Deletes the selected branches, each once through its topmost selected
// entity; what becomes of the descendants is the entity kind's deletion.
// It cannot be undone, so the edit windows of the deleted entities close
// for good as soon as the deletion is done.
class THierEntityDeleteCommand : public TDeleteEntityCommand {
    MA_DECLARE_CLASS(THierEntityDeleteCommand)
public:
    void Free() override;
    void Commit() override;
    void DoIt() override;
    void DeleteEntity(TEntity* entity) override;
    virtual void InitHierEntityDeleteCommand(int16_t command, TEvtHandler* context, TView* view, TEntityList* list);
    // Whether an ancestor of the entity is among the selected entities: by
    // the visible nodes of the tree here.
    virtual bool HasSelectedAncestor(TEntity* entity);

    // The menu-listed deletion: the other users' menu links go with the
    // entity.
    TMAObject* fLinkDeletion = nullptr;
    // Selected entities taken out of the selection because an ancestor of
    // theirs is deleted (one use each).
    std::vector<TEntity*> fBelowSelected;
};

// Moves the dropped entities of the tree's kind under the target row (to
// the top level without one).
class TDropHierEntityCommand : public TCommand {
    MA_DECLARE_CLASS(TDropHierEntityCommand)
public:
    void Free() override;
    void DoIt() override;
    // `targetRow` 0: no row.
    virtual void InitDropHierEntityCommand(int16_t command, THierTextGridView* view, ui::DragRef drag,
                                           int32_t targetRow);
    virtual void DropEntity(const EntityReferenceRecord& data);

    THierTextGridView* fHierView = nullptr;
    // The dragged items' 8-byte references, in drag order.
    std::vector<EntityReferenceRecord> fItems;
    // The target row's entity; the node is looked up when the drop runs,
    // as rows may change in between.
    int32_t fTargetID = 0;
};

// The 8-byte entity references of a drag, in order; false when any item
// carries none or a short one.
bool ReadEntityReferences(ui::DragRef drag, std::vector<EntityReferenceRecord>& items);

void InitUHierTextGridView();
