/*
 * Shows a hierarchical entity list as a grid whose first column is indented by level and carries
 * disclosure triangles. Clicks on a triangle, arrow keys, menu choices and drops become command
 * objects, which change the list or its entities; change events come back through EntityChanged,
 * which passes them to the list. Row numbers shift whenever a branch opens or closes, so work on
 * several rows runs from the bottom up and a drop remembers its target by ID. A parent ID of 0
 * stands for the top level throughout. The chooser variant turns off deleting and row dragging and
 * makes opening act as the dialog's default item.
 */
#include "UHierTextGridView.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "UButtons.h"
#include "UDialog.h"
#include "UDisclosureIcon.h"
#include "UFailure.h"
#include "UInMenue.h"
#include "UMacApp.h"
#include "UToolboxUtilities.h"
#include "UWindow.h"

MA_DEFINE_CLASS(THierTextGridView, TEntityTextGridView)
MA_DEFINE_CLASS(THierTextChooeserGridView, THierTextGridView)
MA_DEFINE_CLASS(TEntityHierExpandCommand, TCommand)
MA_DEFINE_CLASS(TNewHierEntityCommand, TNewEntityCommand)
MA_DEFINE_CLASS(THierEntityDeleteCommand, TDeleteEntityCommand)
MA_DEFINE_CLASS(TDropHierEntityCommand, TCommand)

namespace {

constexpr int16_t kHierCopyCommand = 104;
constexpr int16_t kHierLeftArrow = 28;
constexpr int16_t kHierRightArrow = 29;
constexpr int16_t kHierTrackRelease = 2;
// The event a dialog gets from a default item that is no button.
constexpr int16_t kHierDefaultItemEvent = 22;
constexpr uint32_t kHierNoDefaultItem = 0x20202020; // four blanks

// Gives null when there is no view or its window is no TWindow, so the alerts can be asked for
// without a check at each call.
ui::WindowRef HierWindowRef(TView* view) {
    auto* window = view ? dynamic_cast<TWindow*>(view->GetWindow()) : nullptr;
    return window ? window->fWindow : nullptr;
}

// A missing list counts as not writable, so callers that pass this test may use the list without
// testing it for null.
bool HierListWritable(TEntityList* list) { return list && !list->IsReadOnly(); }

} // namespace

// ------------------------------------------------------------------ view

void THierTextGridView::InitHierTextGridView(TEvtHandler* document, TView* superview, VPoint location, VPoint size,
                                             int16_t hDeterminer, int16_t vDeterminer, const TextStyle& style,
                                             int16_t rows, int16_t rowHeight, int16_t rowGap, int16_t columns,
                                             int16_t columnWidth, bool saveColumnSettings, bool typeSelectByKey,
                                             bool closeEditorsWithList) {
    // Both fields are set before the base initialiser runs: DrawCell and Free test the icon for
    // null, and a view still being built must not show them a stray pointer.
    fDisclosureIcon = nullptr;
    fPressedRow = 0;
    InitEntityTextGridView(document, superview, location, size, hDeterminer, vDeterminer, style, rows, rowHeight,
                           rowGap, columns, columnWidth, saveColumnSettings, typeSelectByKey, closeEditorsWithList);
    fDisclosureIcon = NewDisclosureIcon();
}

void THierTextGridView::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record,
                                         int32_t length, int32_t& position) {
    fDisclosureIcon = nullptr;
    fPressedRow = 0;
    TEntityTextGridView::InitFromResource(document, superview, record, length, position);
    fDisclosureIcon = NewDisclosureIcon();
    // Views built from a resource allow row dragging from the start; InitHierTextGridView leaves
    // that setting as the base class made it.
    SetRowDragAllowed(true);
}

void THierTextGridView::Free() {
    // The icon was made without a superview, so no view tree disposes of it and this view has to
    // free it itself.
    if (fDisclosureIcon)
        fDisclosureIcon->Free();
    fDisclosureIcon = nullptr;
    TEntityTextGridView::Free();
}

// Makes the one icon that DrawCell uses for every row. The caller owns the result; if initialising
// fails, the half-made icon is freed here before the exception goes on.
TDisclosureIcon* THierTextGridView::NewDisclosureIcon() {
    auto* icon = static_cast<TDisclosureIcon*>(NewObjectOfClass(&TDisclosureIcon::ClassRef()));
    FailNil(icon);
    try {
        icon->InitDisclosureIcon(nullptr, VPoint{}, VPoint{kHierTriangleSize, kHierTriangleSize}, kSizeFixed,
                                 kSizeFixed);
    } catch (...) {
        icon->Free();
        throw;
    }
    return icon;
}

// Null when there is no list or when it is not hierarchical. Callers test for this and then mostly
// fall back to the plain grid behaviour.
THierarchicalEntityList* THierTextGridView::GetHierList() {
    return dynamic_cast<THierarchicalEntityList*>(fEntityList);
}

// A row without an item, or a list that is no tree, counts as not expanded.
bool THierTextGridView::IsRowExpanded(int32_t row) {
    THierarchicalEntityList* tree = GetHierList();
    THierItem* node = tree ? tree->ItemAt(row) : nullptr;
    return node && node->IsExpanded();
}

bool THierTextGridView::RowHasChildren(int32_t row) {
    THierarchicalEntityList* tree = GetHierList();
    THierItem* node = tree ? tree->ItemAt(row) : nullptr;
    return node && node->HasChildren();
}

// The one source of the triangle's place: drawing, the click test, mouse tracking and invalidating
// all use it, so what is seen and what reacts stay the same. If the size were 12, a cell from 100
// to 120 would put the top at (220 - 12) / 2 = 104.
VRect THierTextGridView::TriangleRect(int32_t row) {
    const VRect cell = GetCellRect(GridCell{static_cast<int16_t>(row), 1});
    VRect r;
    r.left = cell.left + kHierTriangleInset;
    r.right = r.left + kHierTriangleSize;
    // Integer division toward zero, as the row's centre is found.
    r.top = (cell.top + cell.bottom - kHierTriangleSize) / 2;
    r.bottom = r.top + kHierTriangleSize;
    return r;
}

// Rows count from 1, so 0 means that no triangle is pressed. Only the triangle is invalidated;
// DrawCell then picks the look by comparing fPressedRow with its own row.
void THierTextGridView::SetTrianglePressed(int32_t row, bool pressed) {
    fPressedRow = pressed ? row : 0;
    InvalidateRect(TriangleRect(row));
}

// Cells outside column 1, and rows without a tree item, are drawn by the base class unchanged. The
// others get the triangle first and then the base class's text in a rectangle moved right.
void THierTextGridView::DrawCell(cg::Context* context, const CGRect& rect, GridCell cell) {
    THierarchicalEntityList* tree = GetHierList();
    THierItem* node = tree && cell.h == 1 ? tree->ItemAt(cell.v) : nullptr;
    if (!node) {
        TEntityTextGridView::DrawCell(context, rect, cell);
        return;
    }
    // The rectangle drawn into may be placed apart from the cell's own.
    const VRect cellRect = GetCellRect(cell);
    // TriangleRect answers in view coordinates, so the offset between the given rectangle and the
    // cell is added. For a cell at left 40 drawn at x = 0, dx is -40 and a triangle at 45 lands at
    // 5.
    const VRect r = TriangleRect(cell.v);
    const float dx = rect.origin.x - static_cast<float>(cellRect.left);
    const float dy = rect.origin.y - static_cast<float>(cellRect.top);
    if (node->HasChildren() && fDisclosureIcon && context) {
        const CGRect triangle{{static_cast<float>(r.left) + dx, static_cast<float>(r.top) + dy},
                              {static_cast<float>(kHierTriangleSize), static_cast<float>(kHierTriangleSize)}};
        const bool pressed = fPressedRow == cell.v;
        if (node->IsExpanded())
            fDisclosureIcon->DrawOpen(context, triangle, pressed, false);
        else
            fDisclosureIcon->DrawClosed(context, triangle, pressed, false);
    }
    // Every level's text starts 16 points further right; the triangle
    // stays where it is.
    const float indent = static_cast<float>(r.right - cellRect.left + kHierLevelIndent * node->fLevel);
    CGRect text = rect;
    text.origin.x += indent;
    text.size.width -= indent;
    // In a narrow column a deep level can use up more than the whole width; CGRect would take a
    // negative width as a rectangle reaching to the left.
    if (text.size.width < 0)
        text.size.width = 0;
    TEntityTextGridView::DrawCell(context, text, cell);
}

// Only a click within the triangle of a row that has children starts the expand command. Any other
// click, also one beside the triangle in column 1, goes to the base class.
TCommand* THierTextGridView::DoMouseCommand(VPoint point, EventInfo& event, VPoint tolerance) {
    int16_t row = 0, column = 0;
    const int16_t part = IdentifyPoint(point, row, column);
    // The column test comes before RowHasChildren, and the exact rectangle decides last, so a
    // click that identifies as the column gap still counts if it lies on the triangle.
    if ((part == kGridCellPart || part == kGridColumnGapPart) && column == 1 && RowHasChildren(row) &&
        PtInVRect(point, TriangleRect(row))) {
        return NewInitialisedCommand<TEntityHierExpandCommand>(
            [&](TEntityHierExpandCommand* c) { c->InitExpandCommand(kHierExpandCommand, this, row); });
    }
    return TEntityTextGridView::DoMouseCommand(point, event, tolerance);
}

// Collects the selected rows first and then calls the procedure in reverse order: rows reported as
// 2, 5, 9 are visited as 9, 5, 2. The context pointer is handed on untouched and must outlive the
// call.
void THierTextGridView::ForSelectedRows(void (*proc)(int32_t row, void* context), void* context) {
    // The procedure may change the selection; the rows were taken before.
    std::vector<int32_t> rows;
    EachSelectedRow([](int16_t row, void* data) { static_cast<std::vector<int32_t>*>(data)->push_back(row); },
                    &rows);
    for (auto it = rows.rbegin(); it != rows.rend(); ++it)
        proc(*it, context);
}

// The right arrow expands and the left arrow collapses every selected row that has children.
// Opening row 5 moves only the rows below it, so a selected row 2 is still row 2 when its turn
// comes.
TCommand* THierTextGridView::DoCommandKey(int16_t character, EventInfo& event) {
    if (character != kHierLeftArrow && character != kHierRightArrow)
        return TEntityTextGridView::DoCommandKey(character, event);
    struct Keys {
        THierTextGridView* view;
        bool expand;
    } keys{this, character == kHierRightArrow};
    // From the last selected row upward, so that the rows still to visit
    // keep their numbers.
    ForSelectedRows(
        [](int32_t row, void* data) {
            auto* k = static_cast<Keys*>(data);
            // The command toggles whatever state it finds, so a row already in the wanted state
            // must be skipped; otherwise the right arrow would close an open branch.
            if (!k->view->RowHasChildren(row) || k->view->IsRowExpanded(row) == k->expand)
                return;
            // The command is run by hand within the loop: DoIt, Commit, Free. Nothing else owns
            // it, so it is also freed when one of the steps throws.
            auto* command = NewInitialisedCommand<TEntityHierExpandCommand>(
                [&](TEntityHierExpandCommand* c) { c->InitExpandCommand(kHierExpandCommand, k->view, row); });
            try {
                command->DoIt();
                command->Commit();
            } catch (...) {
                command->Free();
                throw;
            }
            command->Free();
        },
        &keys);
    // The rows have been dealt with by now, so there is no command left for the caller to perform.
    return gNoChangesCommand;
}

TCommand* THierTextGridView::DoMenuCommand(int16_t command) {
    if (command == kNewHierChildCommand)
        return MakeNewCommand(command);
    return TEntityTextGridView::DoMenuCommand(command);
}

void THierTextGridView::DoSetupMenus() {
    TEntityTextGridView::DoSetupMenus();
    // Set after the base class's menu setup so that these states are the last word. Copying needs
    // only a selection, while a new child also needs a writable list.
    EnableCommand(kHierCopyCommand, HasSelection());
    EnableCommand(kNewHierChildCommand, HasSelection() && HierListWritable(fEntityList));
}

// Picks the parent from the first selected row. With entity 7 below entity 3 selected, the plain
// new command gives parent 3, a sibling, and the child command gives parent 7. Without a
// selection, or beside a top-level item, the parent is 0.
TCommand* THierTextGridView::MakeNewCommand(int16_t command) {
    if (!HierListWritable(fEntityList))
        return nullptr;
    THierarchicalEntityList* tree = GetHierList();
    const int16_t selected = FirstSelectedRow();
    int32_t parentID = 0;
    if (selected != 0 && tree) {
        if (THierItem* node = tree->ItemAt(selected)) {
            if (command == kNewEntityCommand)
                parentID = node->fParent ? node->fParent->fID : 0;
            else if (command == kNewHierChildCommand)
                parentID = node->fID;
        }
    }
    return NewInitialisedCommand<TNewHierEntityCommand>([&](TNewHierEntityCommand* c) {
        if (fModal)
            c->InitModalNewHierEntityCommand(command, nullptr, this, fEntityList, parentID,
                                             dynamic_cast<TWindow*>(GetWindow()));
        else
            c->InitNewHierEntityCommand(command, nullptr, this, fEntityList, parentID);
    });
}

// The question comes before the command is made, so a refusal leaves nothing to free. Any answer
// but item 1 means no deletion.
TCommand* THierTextGridView::MakeDeleteCommand(int16_t command) {
    if (!HierListWritable(fEntityList))
        return gNoChangesCommand;
    if (ShowAlertWithParamText(kHierDeleteAlert, HierWindowRef(this), nullptr) != 1)
        return gNoChangesCommand;
    return NewInitialisedCommand<THierEntityDeleteCommand>([&](THierEntityDeleteCommand* c) {
        c->InitHierEntityDeleteCommand(command, fDocument, this, fEntityList);
    });
}

TCommand* THierTextGridView::MakeCutCopyCommand(int16_t command) {
    if (!fEntityList)
        return nullptr;
    return NewInitialisedCommand<TEntityCutCopyCommand>([&](TEntityCutCopyCommand* c) {
        c->InitEntityCutCopyCommand(command, this, fEntityList->GetTypeCode());
    });
}

TCommand* THierTextGridView::NewDragRowCommand(EventInfo& event) {
    return NewInitialisedCommand<TDragEntityCommand>(
        [&](TDragEntityCommand* c) { c->InitDragEntityCommand(event, this, true, false); });
}

// Passes changes of the list's own entity type to the tree and leaves other types to the base
// class. An event may come with an ID only; the entity is then loaded here and must be released
// here, while one given by the caller is not released.
void THierTextGridView::EntityChanged(uint32_t event, TEntity* entity, uint32_t typeCode, int32_t id) {
    THierarchicalEntityList* tree = GetHierList();
    if (!tree || typeCode != tree->GetTypeCode()) {
        TEntityTextGridView::EntityChanged(event, entity, typeCode, id);
        return;
    }
    TEntity* loaded = nullptr;
    if (!entity) {
        // Loading goes through an item of the tree, and any item will do since the ID is passed
        // in. An empty tree has none, so a scratch item is made for the one call and freed on both
        // ways out.
        if (tree->GetSize() > 0) {
            loaded = tree->ItemAt(1)->LoadEntity(id);
        } else {
            THierItem* scratch = tree->NewItem(nullptr, nullptr, 0);
            try {
                loaded = scratch->LoadEntity(id);
            } catch (...) {
                scratch->Free();
                throw;
            }
            scratch->Free();
        }
        if (!loaded)
            return;
        entity = loaded;
    }
    try {
        if (event == kEntityInserted)
            tree->EntityAdded(entity, true, false);
        else if (event == kEntityDeleted)
            tree->EntityRemoved(entity, true);
        else if (event == kEntityUpdated)
            tree->EntityChanged(entity, 0, true);
    } catch (...) {
        // Only a reference taken by the loading above is given back; entity itself may belong to
        // the caller.
        if (loaded)
            ReleaseEntity(loaded);
        throw;
    }
    if (loaded)
        ReleaseEntity(loaded);
}

// Gathers the entity references of a drag, skipping flavors of other types. The result is false
// for a missing drag, for a reference of the wrong size and when no reference is found.
bool ReadEntityReferences(ui::DragRef drag, std::vector<EntityReferenceRecord>& items) {
    items.clear();
    if (!drag)
        return false;
    const std::string mime = FlavorToMimeType(kEntityReferenceFlavor);
    for (const auto& [type, bytes] : drag->flavors) {
        if (type != mime)
            continue;
        // The size must match exactly, because the bytes are copied over the whole record just
        // below.
        if (bytes.size() != sizeof(EntityReferenceRecord))
            return false;
        EntityReferenceRecord reference;
        std::memcpy(&reference, bytes.data(), sizeof reference);
        items.push_back(reference);
    }
    return !items.empty();
}

bool THierTextGridView::CanAcceptDrag(ui::DragRef drag) {
    if (!HierListWritable(fEntityList))
        return false;
    std::vector<EntityReferenceRecord> items;
    if (!ReadEntityReferences(drag, items))
        return false;
    const uint32_t kind = fEntityList->GetTypeCode();
    // One entity of another type refuses the whole drag, so a mixed drag is never accepted in
    // part.
    for (const EntityReferenceRecord& item : items)
        if (item.typeCode != kind)
            return false;
    return true;
}

// Rows are dragged within the view itself.
bool THierTextGridView::AcceptsDragFlavor(ui::DragRef, const CurrentDrag&) { return true; }

// Maps a point to a row from 1 to fRowCount, and to 0 for a point above or below the rows. The
// drop methods read 0 as no row.
int16_t THierTextGridView::RowUnderPoint(VPoint point) {
    const int16_t row = PointToCell(point).v;
    return row >= 1 && row <= fRowCount ? row : int16_t{0};
}

int16_t THierTextGridView::DropRowForPoint(VPoint point, int16_t) { return RowUnderPoint(point); }

// Refuses row 0 and any selected row, the same selection test that NewDropCommand makes before it
// builds its command.
bool THierTextGridView::AcceptsDropBetweenRows(int16_t row, ui::DragRef, const CurrentDrag&) {
    return row != 0 && !IsRowSelected(row);
}

// Without a row under the drop point the command still gets made, with row 0: the dragged entities
// then move to the top level.
TCommand* THierTextGridView::NewDropCommand(ui::DragRef drag) {
    const int16_t row = drag ? RowUnderPoint(CGPointToVPoint(drag->location)) : int16_t{0};
    // A selection dropped onto itself.
    if (row != 0 && IsRowSelected(row))
        return nullptr;
    return NewInitialisedCommand<TDropHierEntityCommand>(
        [&](TDropHierEntityCommand* c) { c->InitDropHierEntityCommand(kHierDropCommand, this, drag, row); });
}

// --------------------------------------------------------------- chooser

void THierTextChooeserGridView::InitHierTextChooeserGridView(
    TEvtHandler* document, TView* superview, VPoint location, VPoint size, int16_t hDeterminer, int16_t vDeterminer,
    const TextStyle& style, int16_t rows, int16_t rowHeight, int16_t rowGap, int16_t columns, int16_t columnWidth,
    bool saveColumnSettings, bool typeSelectByKey, bool closeEditorsWithList) {
    InitHierTextGridView(document, superview, location, size, hDeterminer, vDeterminer, style, rows, rowHeight,
                         rowGap, columns, columnWidth, saveColumnSettings, typeSelectByKey, closeEditorsWithList);
}

// The chooser makes no command for deleting or for dragging rows, whatever is selected, so the
// confirmation alert of the base version does not appear either.
TCommand* THierTextChooeserGridView::MakeDeleteCommand(int16_t) { return nullptr; }

TCommand* THierTextChooeserGridView::NewDragRowCommand(EventInfo&) { return nullptr; }

// Opening an entity in a chooser means accepting the dialog. The default item is triggered
// directly and the result is null in every case, as no command remains to be done.
TCommand* THierTextChooeserGridView::MakeOpenCommand(int16_t) {
    if (!IsViewEnabled())
        return nullptr;
    auto* dialog = dynamic_cast<TDialogView*>(GetDialogView());
    if (!dialog || dialog->fDefaultItem == kHierNoDefaultItem)
        return nullptr;
    TView* item = dialog->FindSubView(dialog->fDefaultItem);
    if (auto* button = dynamic_cast<TButton*>(item)) {
        // A disabled or dimmed default button swallows the request: it neither flashes nor sends
        // its event.
        if (button->IsViewEnabled() && !button->IsDimmed()) {
            button->Flash();
            button->DoEvent(button, button->fEventNumber);
        }
        return nullptr;
    }
    dialog->DoEvent(item, kHierDefaultItemEvent);
    return nullptr;
}

// -------------------------------------------------------------- expand

void TEntityHierExpandCommand::InitExpandCommand(int16_t command, THierTextGridView* view, int32_t row) {
    fRow = row;
    fPressed = false;
    fHierView = view;
    InitCommand(command, nullptr, view, nullptr);
    // The state is taken when the command is made, and DoIt goes by it. It is read through the
    // view, so without a view it is false.
    fWasExpanded = view && view->IsRowExpanded(row);
}

// Keeps the triangle pressed while the mouse is over it, redrawing only when that changes. Sliding
// off and back on gives three changes: pressed, released, pressed.
TCommand* TEntityHierExpandCommand::TrackMouse(int16_t phase, VPoint, VPoint, VPoint next, bool mouseMoved) {
    if (!fHierView)
        return nullptr;
    if (phase == 0 || mouseMoved || phase == kHierTrackRelease) {
        // On release inside is forced to false, which restores the normal look wherever the mouse
        // is. That is why the point is tested once more below: a release outside returns null in
        // place of this command.
        const bool inside = phase != kHierTrackRelease && PtInVRect(next, fHierView->TriangleRect(fRow));
        if (inside != fPressed) {
            fPressed = inside;
            fHierView->SetTrianglePressed(fRow, inside);
        }
        if (phase == kHierTrackRelease && !PtInVRect(next, fHierView->TriangleRect(fRow)))
            return nullptr;
    }
    return this;
}

void TEntityHierExpandCommand::DoIt() {
    THierarchicalEntityList* tree = fHierView ? fHierView->GetHierList() : nullptr;
    if (!tree)
        return;
    if (fWasExpanded)
        tree->CollapseRow(fRow);
    else
        tree->ExpandRow(fRow);
}

// ----------------------------------------------------------------- new

void TNewHierEntityCommand::InitNewHierEntityCommand(int16_t command, TEvtHandler* context, TView* view,
                                                     TEntityList* list, int32_t parentID) {
    // The base initialiser makes the new entity already.
    fParentID = parentID;
    InitNewEntityCommand(command, context, view, list, 0, false);
}

void TNewHierEntityCommand::InitModalNewHierEntityCommand(int16_t command, TEvtHandler* context, TView* view,
                                                          TEntityList* list, int32_t parentID, TWindow*) {
    fParentID = parentID;
    InitNewEntityCommand(command, context, view, list, 0, true);
}

// Runs during the base initialiser, which is why both initialisers store fParentID before calling
// it. The parent is set only if the list is a tree and an entity was made.
TEntity* TNewHierEntityCommand::NewEntity() {
    TEntity* entity = TNewEntityCommand::NewEntity();
    if (auto* tree = dynamic_cast<THierarchicalEntityList*>(fList); tree && entity)
        tree->SetParentID(entity, fParentID);
    return entity;
}

// -------------------------------------------------------------- delete

void THierEntityDeleteCommand::InitHierEntityDeleteCommand(int16_t command, TEvtHandler* context, TView* view,
                                                           TEntityList* list) {
    // Cleared before anything can fail, because Free looks at this pointer.
    fLinkDeletion = nullptr;
    InitDeleteEntityCommand(command, context, view, list, 1);
    try {
        // Each branch goes once, through its topmost selected entity.
        const std::vector<TEntity*> selected = fSelected;
        // The loop runs over a copy, since fSelected shrinks on the way. With A above B above C
        // all selected, B and C move to fBelowSelected and A stays. The order does not matter, as
        // the topmost entity is never taken out.
        for (TEntity* entity : selected) {
            if (HasSelectedAncestor(entity)) {
                fSelected.erase(std::find(fSelected.begin(), fSelected.end(), entity));
                fBelowSelected.push_back(entity);
            }
        }
        auto* links = new TList();
        links->InitList();
        // The list of links gets a reference of its own for each entity, apart from the one that
        // goes with fSelected.
        for (TEntity* entity : fSelected) {
            entity->Retain();
            links->InsertLast(entity);
        }
        auto* deletion = new TInMenueEntityDeleteCommand();
        // Stored before it is initialised, so that Free in the handler below also disposes of it
        // if that step throws.
        fLinkDeletion = deletion;
        deletion->InitInMenueEntityDeleteCommand(list, view, links);
    } catch (...) {
        Free();
        throw;
    }
    fCanUndo = false;
    fCausesChange = false;
}

// Climbs from the entity's parent to the root and compares entity pointers with fSelected. An
// entity without an item in the tree has no known ancestor and so counts as topmost.
bool THierEntityDeleteCommand::HasSelectedAncestor(TEntity* entity) {
    auto* tree = dynamic_cast<THierarchicalEntityList*>(fList);
    THierItem* node = tree ? tree->FindItemByID(entity->GetID()) : nullptr;
    for (THierItem* up = node ? node->fParent : nullptr; up; up = up->fParent) {
        TEntity* ancestor = up->GetEntity(false);
        if (ancestor && std::find(fSelected.begin(), fSelected.end(), ancestor) != fSelected.end())
            return true;
    }
    return false;
}

// Entities moved out of fSelected are no longer there for the base class, so their references are
// released here. The pointers are cleared before the base Free ends the object.
void THierEntityDeleteCommand::Free() {
    for (TEntity* entity : fBelowSelected)
        ReleaseEntity(entity);
    fBelowSelected.clear();
    if (fLinkDeletion)
        fLinkDeletion->Free();
    fLinkDeletion = nullptr;
    TDeleteEntityCommand::Free();
}

// Hides the edit window first, then deletes through the link command; if that is not there, the
// entity is deleted directly.
void THierEntityDeleteCommand::DeleteEntity(TEntity* entity) {
    SetEditWindowVisible(entity, false);
    if (auto* deletion = dynamic_cast<TInMenueEntityDeleteCommand*>(fLinkDeletion))
        deletion->DeleteEntity(entity);
    else
        entity->Delete();
}

// The selected entities below a deleted one go with it: their windows
// close as well.
void THierEntityDeleteCommand::Commit() {
    TDeleteEntityCommand::Commit();
    for (TEntity* entity : fBelowSelected)
        CloseEditWindow(entity);
}

void THierEntityDeleteCommand::DoIt() {
    TDeleteEntityCommand::DoIt();
    // Neither undoable nor changing, the command is freed right after this:
    // the edit windows of the deleted entities close now.
    Commit();
}

// ---------------------------------------------------------------- drop

void TDropHierEntityCommand::InitDropHierEntityCommand(int16_t command, THierTextGridView* view, ui::DragRef drag,
                                                       int32_t targetRow) {
    fHierView = view;
    // The target is kept by ID and not by row, because each entity moved may renumber the rows
    // before the next one is dropped. It stays 0, the top level, without a row or an item.
    fTargetID = 0;
    ReadEntityReferences(drag, fItems);
    InitCommand(command, nullptr, view, nullptr);
    fCanUndo = false;
    fCausesChange = true;
    THierarchicalEntityList* tree = view ? view->GetHierList() : nullptr;
    if (targetRow != 0 && tree)
        if (THierItem* target = tree->ItemAt(targetRow))
            fTargetID = target->fID;
}

void TDropHierEntityCommand::Free() {
    fItems.clear();
    TCommand::Free();
}

void TDropHierEntityCommand::DoIt() {
    for (auto it = fItems.rbegin(); it != fItems.rend(); ++it)
        DropEntity(*it);
}

// Moves one entity below the target, looking up both items afresh because an earlier drop may have
// changed the tree. An entity that is not in this tree is passed over.
void TDropHierEntityCommand::DropEntity(const EntityReferenceRecord& data) {
    THierarchicalEntityList* tree = fHierView ? fHierView->GetHierList() : nullptr;
    if (!tree)
        return;
    THierItem* node = tree->FindItemByID(data.id);
    if (!node)
        return;
    THierItem* target = fTargetID != 0 ? tree->FindItemByID(fTargetID) : nullptr;
    bool cycle = false;
    // Starts at the target itself, so dropping an entity onto itself counts too. If 9 lies below 7
    // and 7 below 3, dropping 3 onto 9 climbs 9, 7, 3 and finds the cycle. A null target cannot
    // form one.
    for (THierItem* up = target; up && !cycle; up = up->fParent)
        cycle = up == node;
    if (cycle) {
        std::string dragged, onto;
        TEntity* draggedEntity = node->GetEntity(false);
        TEntity* targetEntity = target->GetEntity(false);
        // Both names are filled in or neither: if one entity is not at hand, the alert appears
        // with empty names. Only this entity is refused, and DoIt goes on with the others.
        if (draggedEntity && targetEntity) {
            draggedEntity->GetDisplayName(dragged);
            targetEntity->GetDisplayName(onto);
        }
        ShowAlertWithStrings(kHierMoveIntoOwnBranchAlert, HierWindowRef(fHierView), dragged, onto, "", "");
        return;
    }
    TEntity* entity = node->GetEntity(true);
    if (!entity)
        return;
    // The new parent is set on the entity and then saved. The reference from GetEntity(true) is
    // released on success and on failure alike.
    try {
        tree->SetParentID(entity, target ? target->fID : 0);
        entity->Save(nullptr, 0);
    } catch (...) {
        ReleaseEntity(entity);
        throw;
    }
    ReleaseEntity(entity);
}

// Registers the two view classes by name. The command classes are left out, as the code above
// creates them directly by type.
void InitUHierTextGridView() {
    RegisterClassName(THierTextGridView::ClassRef());
    RegisterClassName(THierTextChooeserGridView::ClassRef());
}
