/*
 * Lets the user build a sort order in a modal dialog: the left list offers the sort keys, the
 * right list holds the chosen entries, each a key with a direction. Buttons, double-clicks and
 * keystrokes end in the dialog's DoEvent, while drops act from the lists' NewDropCommand; both
 * routes change the order through InsertEntry and RemoveEntry of the right list. Those two keep
 * the entry array, the grid's rows and the greying on the left in step. The array belongs to
 * RunSortDialog, which lends it to the right list while the dialog is posed and returns it when
 * the user confirms.
 */
#include "USortList.h"

#include <algorithm>
#include <exception>

#include "UButtons.h"
#include "UEntityCommands.h"
#include "UFailure.h"
#include "UIconFamilyView.h"
#include "UMacApp.h"
#include "UViewResources.h"
#include "UWindow.h"
#include "cg/Context.h"
#include "ui/Theme.h"

MA_DEFINE_CLASS(TSortKeyListView, TKeyTextGridView)
MA_DEFINE_CLASS(TSortArrayListView, TKeyTextGridView)
MA_DEFINE_CLASS(TSortDialog, TDialogView)
MA_DEFINE_CLASS(TDragSortKeyChangeCommand, TDragColumnChangeCommand)
MA_DEFINE_CLASS(TDragSortArrayChangeCommand, TDragColumnChangeCommand)

namespace {

constexpr int32_t kSortNilObject = -108;
constexpr int16_t kSortRightArrow = 29;
constexpr int16_t kSortLeftArrow = 28;
constexpr int16_t kSortBackspace = 8;
constexpr int16_t kSortDelete = 127;
// Compared with the key code, unlike the four constants above, which are compared with the
// character.
constexpr int16_t kSortClearKey = 71;
constexpr int16_t kSortIconSize = 16;
// The 16 pixels of the direction icon and a gap of 4 before the text.
constexpr float kSortIconIndent = 20;

// The view identifiers are four ASCII characters packed into 32 bits, so the two trailing spaces
// of 'OK  ' belong to the value.
constexpr uint32_t kSortOK = 0x4F4B2020;     // 'OK  '
constexpr uint32_t kSortLeft = 0x4C454654;   // 'LEFT'
constexpr uint32_t kSortRight = 0x52494754;  // 'RIGT'
constexpr uint32_t kSortAscending = 0x41534320; // 'ASC '
constexpr uint32_t kSortDescending = 0x44455343; // 'DESC'
constexpr uint32_t kSortKeys = 0x49544D53;   // 'ITMS'
constexpr uint32_t kSortChosen = 0x41525259; // 'ARRY'
constexpr uint32_t kSortDialogItem = 0x444C4F47; // 'DLOG'

// Searches upwards from the view's parent. The result is null while the view is not inside a sort
// dialog, so callers test it before use.
TSortDialog* SortDialogOf(TView* view) {
    for (TView* v = view ? view->fSuperView : nullptr; v; v = v->fSuperView)
        if (auto* dialog = dynamic_cast<TSortDialog*>(v))
            return dialog;
    return nullptr;
}

// The text stays empty when there is no view model or no entity list.
void SortKeyTitle(TEntityList* list, int16_t key, std::string& text) {
    text.clear();
    if (EntityViewModel* model = GetEntityViewModel(); model && list)
        model->GetColumnTitle(list, key, text);
}

// A missing dialog or radio counts as off, so a key added in that state would become descending.
bool IsSortRadioOn(TView* dialog, uint32_t identifier) {
    auto* radio = dynamic_cast<TRadio*>(dialog ? dialog->FindSubView(identifier) : nullptr);
    return radio && radio->IsOn();
}

// Switches the radio on as a click would: its cluster turns the other one
// off and its event reaches the dialog.
void SwitchSortRadio(TView* dialog, uint32_t identifier) {
    // A radio that is already on gets no event, so selecting rows of the same direction one after
    // another does not run the dialog's radio handling again.
    auto* radio = dynamic_cast<TRadio*>(dialog ? dialog->FindSubView(identifier) : nullptr);
    if (radio && !radio->IsOn())
        radio->DoEvent(radio, kRadioEvent);
}

} // namespace

// ------------------------------------------------------------ the key list

void TSortKeyListView::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record,
                                        int32_t length, int32_t& position) {
    // Set ahead of the inherited initialisation, so that an override called from there would find
    // an empty table and no list.
    fEntityList = nullptr;
    fKeyTable.clear();
    TKeyTextGridView::InitFromResource(document, superview, record, length, position);
    SetRowDragAllowed(true);
    fFitLastColumn = true;
}

// The entity list is borrowed from the list view given to RunSortDialog and is therefore not
// released here.
void TSortKeyListView::Free() {
    SetKeyTable({});
    TKeyTextGridView::Free();
}

TSortDialog* TSortKeyListView::Dialog() { return SortDialogOf(this); }

TSortArrayListView* TSortKeyListView::ChosenList() {
    TSortDialog* dialog = Dialog();
    return dialog ? dialog->ChosenList() : nullptr;
}

// The second click must also land on a row that can be selected, so a greyed key cannot be
// double-clicked into the chosen list.
bool TSortKeyListView::ClicksAreClose(VPoint a, VPoint b) {
    if (!TKeyTextGridView::ClicksAreClose(a, b))
        return false;
    int16_t row = 0, column = 0;
    IdentifyPoint(b, row, column);
    return IsValidCell(GridCell{.v = row, .h = 1});
}

// The right arrow presses the button instead of inserting the key itself, so the dialog's DoEvent
// remains the one place that handles adding, moving the target and the state of OK.
TCommand* TSortKeyListView::DoKeyCommand(int16_t character, int16_t keyCode, EventInfo& event) {
    if (character == kSortRightArrow) {
        PressDialogButton(Dialog(), kSortRight);
        return nullptr;
    }
    return TKeyTextGridView::DoKeyCommand(character, keyCode, event);
}

void TSortKeyListView::DoEvent(TMAObject* source, int16_t eventNumber) {
    TKeyTextGridView::DoEvent(source, eventNumber);
    TSortDialog* dialog = Dialog();
    if (source != this || !dialog)
        return;
    // The arguments say what is disabled: with this list as target the direction radios are
    // usable, removing is not, and adding needs a selected key.
    if (eventNumber == kEventBecameTarget)
        dialog->UpdateButtons(false, true, !HasSelection());
    else if (eventNumber == kEventStoppedTarget)
        dialog->UpdateButtons(true, true, true);
}

TCommand* TSortKeyListView::DoMouseCommand(VPoint point, EventInfo& event, VPoint tolerance) {
    if (IsDoubleClickOnRow(*this, point, event)) {
        PressDialogButton(Dialog(), kSortRight);
        return nullptr;
    }
    return TKeyTextGridView::DoMouseCommand(point, event, tolerance);
}

bool TSortKeyListView::CanAcceptDrag(ui::DragRef drag) { return IsColumnDrag(drag); }

// Dropping on the key list means taking an entry out of the order. Items that did not come from a
// row of the chosen list are ignored. The removal is done right here, so there is no command to
// hand back.
TCommand* TSortKeyListView::NewDropCommand(ui::DragRef drag) {
    if (!IsColumnDrag(drag))
        return TKeyTextGridView::NewDropCommand(drag);
    TSortArrayListView* chosen = ChosenList();
    if (!chosen)
        return nullptr;
    for (const ColumnDragItem& item : ColumnDragItemsOf(drag)) {
        if (item.source != chosen || item.row == 0)
            continue;
        chosen->RemoveEntry(item.row);
        if (const int16_t row = FindKeyRow(item.field))
            InvalidateCell(GridCell{.v = row, .h = 1});
    }
    return nullptr;
}

// Valid here means selectable: the row must exist and its key must not be chosen yet. With the
// keys 3, 7, 9 and 7 already chosen, rows 1 and 3 are valid and row 2 is not. The answer follows
// the chosen array directly, so code that changes the array must do so before it selects or
// redraws a key row.
bool TSortKeyListView::IsValidCell(GridCell cell) {
    if (!TKeyTextGridView::IsValidCell(cell))
        return false;
    if (cell.v < 1 || cell.v > static_cast<int16_t>(fKeyTable.size()))
        return false;
    TSortArrayListView* chosen = ChosenList();
    return !chosen || chosen->ContainsKey(fKeyTable[static_cast<size_t>(cell.v - 1)]) == 0;
}

void TSortKeyListView::SetSelection(const cg::Shape& cells, bool extend, bool add, bool redraw) {
    TKeyTextGridView::SetSelection(cells, extend, add, redraw);
    // InsertEntry and RemoveEntry also change this list's selection while the other list may be
    // the target; without the target test that would overwrite the button state meant for the
    // other list.
    if (TSortDialog* dialog = Dialog(); dialog && IsTarget())
        dialog->UpdateButtons(!HasSelection(), true, !HasSelection());
}

void TSortKeyListView::GetCellText(GridCell cell, std::string& text) {
    text.clear();
    // Rows count from 1 and the table from 0, so row 1 shows fKeyTable[0].
    if (cell.v >= 1 && cell.v <= static_cast<int16_t>(fKeyTable.size()))
        SortKeyTitle(fEntityList, fKeyTable[static_cast<size_t>(cell.v - 1)], text);
}

// A key already chosen shows greyed.
void TSortKeyListView::DrawCellText(cg::Context* context, const CGRect& rect, GridCell cell) {
    if (!context)
        return;
    const bool selectable = IsValidCell(GridCell{.v = cell.v, .h = 1});
    // The grey is set in the style shared by the whole list, so the old style must be put back at
    // the end, or the following rows would be drawn grey as well.
    const TextStyle saved = fMeasuringStyle;
    if (!selectable)
        SetRGB(fMeasuringStyle.color, 0x8000, 0x8000, 0x8000);
    std::string text;
    GetCellTextFor(text, 1, cell);
    TruncateText(text, static_cast<int32_t>(rect.size.width));
    DrawTextLine(context, text, rect, GetColumnJustification(cell));
    fMeasuringStyle = saved;
}

TCommand* TSortKeyListView::NewDragRowCommand(EventInfo& event) {
    return NewInitialisedCommand<TDragSortKeyChangeCommand>(
        [&](TDragSortKeyChangeCommand* c) { c->InitDragSortKeyChangeCommand(event, this); });
}

// The rows are not sorted: type-select stops only at a row that starts with
// the typed text.
int16_t TSortKeyListView::CompareTypedPrefix(std::string_view text) {
    const int16_t order = TKeyTextGridView::CompareTypedPrefix(text);
    // A result of -1 is turned into 1, while 0, the match, passes unchanged.
    return order == -1 ? 1 : order;
}

// Returns the row counted from 1, or 0 when the key is not in the table, so callers can use the
// result directly as a condition. Of duplicate keys the first row is found.
int16_t TSortKeyListView::FindKeyRow(int16_t key) {
    for (size_t i = 0; i < fKeyTable.size(); ++i)
        if (fKeyTable[i] == key)
            return static_cast<int16_t>(i + 1);
    return 0;
}

// Replaces the keys but not the grid's rows; the caller has to insert a matching number of rows.
void TSortKeyListView::SetKeyTable(std::vector<int16_t> keys) { fKeyTable = std::move(keys); }

// ------------------------------------------------------------ the chosen list

void TSortArrayListView::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record,
                                          int32_t length, int32_t& position) {
    // The array stays null until RunSortDialog lends one; the methods that read or change entries
    // treat null as an empty list.
    fEntityList = nullptr;
    fArray = nullptr;
    fAscendingIcon = fDescendingIcon = nullptr;
    TKeyTextGridView::InitFromResource(document, superview, record, length, position);
    SetRowDragAllowed(true);
    // Drops land between rows, because the place of an entry in the order matters and
    // ColumnDropRow has to yield an insertion position.
    fAcceptsDropBetweenRows = true;
    fDropBetweenRows = true;
    fFitLastColumn = true;
    // One icon family for each direction, owned by this view until Free.
    for (auto [icon, id] : {std::pair{&fAscendingIcon, kSortAscendingIcon}, {&fDescendingIcon, kSortDescendingIcon}}) {
        auto* family = static_cast<TIconFamilyFromFile*>(NewObjectOfClass(&TIconFamilyFromFile::ClassRef()));
        FailNil(family);
        family->InitFamily(kNoIconType, id, kSortIconSize);
        *icon = family;
    }
}

// Frees the two icons and clears the pointers, so a second pass would find nothing to free. The
// entry array is not touched, since it belongs to RunSortDialog.
void TSortArrayListView::Free() {
    for (TIconFamilyFromFile** icon : {&fAscendingIcon, &fDescendingIcon})
        if (*icon) {
            (*icon)->Free();
            *icon = nullptr;
        }
    TKeyTextGridView::Free();
}

TSortDialog* TSortArrayListView::Dialog() { return SortDialogOf(this); }

TSortKeyListView* TSortArrayListView::KeyList() {
    TSortDialog* dialog = Dialog();
    return dialog ? dialog->KeyList() : nullptr;
}

bool TSortArrayListView::ClicksAreClose(VPoint a, VPoint b) {
    // The list takes the keyboard target before the click is judged, because SetSelection updates
    // the radios and buttons only while this list is the target.
    BecomeTarget();
    if (!TKeyTextGridView::ClicksAreClose(a, b))
        return false;
    int16_t row = 0, column = 0;
    IdentifyPoint(b, row, column);
    return IsValidCell(GridCell{.v = row, .h = 1});
}

TCommand* TSortArrayListView::DoKeyCommand(int16_t character, int16_t keyCode, EventInfo& event) {
    // Left arrow, backspace, delete and the clear key all press the remove button, so they share
    // the dialog's handling with a click on it.
    if (character == kSortLeftArrow || character == kSortBackspace || character == kSortDelete ||
        keyCode == kSortClearKey) {
        PressDialogButton(Dialog(), kSortLeft);
        return nullptr;
    }
    return TKeyTextGridView::DoKeyCommand(character, keyCode, event);
}

void TSortArrayListView::DoEvent(TMAObject* source, int16_t eventNumber) {
    TKeyTextGridView::DoEvent(source, eventNumber);
    TSortDialog* dialog = Dialog();
    if (source != this || !dialog)
        return;
    // Direction and removal apply to a selected entry and are disabled without one; adding is
    // disabled here because it works on the key list.
    if (eventNumber == kEventBecameTarget)
        dialog->UpdateButtons(!HasSelection(), !HasSelection(), true);
    else if (eventNumber == kEventStoppedTarget)
        dialog->UpdateButtons(true, true, true);
}

TCommand* TSortArrayListView::DoMouseCommand(VPoint point, EventInfo& event, VPoint tolerance) {
    BecomeTarget();
    if (IsDoubleClickOnRow(*this, point, event)) {
        PressDialogButton(Dialog(), kSortLeft);
        return nullptr;
    }
    return TKeyTextGridView::DoMouseCommand(point, event, tolerance);
}

bool TSortArrayListView::CanAcceptDrag(ui::DragRef drag) { return IsColumnDrag(drag); }

// Flavours are not told apart here; CanAcceptDrag and NewDropCommand test for a column drag.
bool TSortArrayListView::AcceptsDragFlavor(ui::DragRef, const CurrentDrag&) { return true; }

// Handles both reordering within this list and adding from the key list. Items from any other
// source are skipped, and an item without a source is inserted like a new key. The work is done at
// once, so a column drag returns no command.
TCommand* TSortArrayListView::NewDropCommand(ui::DragRef drag) {
    if (!IsColumnDrag(drag))
        return TKeyTextGridView::NewDropCommand(drag);
    int16_t position = ColumnDropRow(this);
    TSortDialog* dialog = Dialog();
    for (const ColumnDragItem& item : ColumnDragItemsOf(drag)) {
        // A newly added key takes the direction the radios show; a moved entry replaces this below
        // with its own, which must be read before the entry is removed.
        bool ascending = IsSortRadioOn(dialog, kSortAscending);
        if (item.source == this && item.row != 0) {
            ascending = IsEntryAscending(item.row);
            // Removing a row above the drop position moves that position up by one. Dragging B in
            // A B C D E to before E gives position 5 and row 2; the position becomes 4, and after
            // the removal the insertion yields A C D B E.
            if (item.row < position)
                --position;
            RemoveEntry(item.row);
        } else if (item.source && item.source != KeyList()) {
            continue;
        }
        InsertEntry(position, item.field, ascending);
    }
    return nullptr;
}

void TSortArrayListView::DrawCell(cg::Context* context, const CGRect& rect, GridCell cell) {
    if (context) {
        TIconFamilyFromFile* icon = IsEntryAscending(cell.v) ? fAscendingIcon : fDescendingIcon;
        // The family's image of its size, from an icon file or the
        // application's resources.
        if (icon && icon->fIconRef)
            cg::DrawImageWithTransform(*context, CGRect{rect.origin, {kSortIconSize, kSortIconSize}}, *icon->fIconRef,
                                       cg::ImageTransform::kNone);
    }
    // The text starts to the right of the icon. The width is held at 0 or more: a cell 12 wide
    // would otherwise be left with -8.
    CGRect moved = rect;
    moved.origin.x += kSortIconIndent;
    moved.size.width = std::max(0.0f, moved.size.width - kSortIconIndent);
    TKeyTextGridView::DrawCell(context, moved, cell);
}

void TSortArrayListView::SetSelection(const cg::Shape& cells, bool extend, bool add, bool redraw) {
    TKeyTextGridView::SetSelection(cells, extend, add, redraw);
    TSortDialog* dialog = Dialog();
    if (!dialog || !IsTarget())
        return;
    // The radios follow the first selected entry. Switching one sends its event to the dialog,
    // which writes the direction back to that same entry, so the value does not change.
    if (HasSelection())
        SwitchSortRadio(dialog, IsEntryAscending(FirstSelectedRow()) ? kSortAscending : kSortDescending);
    dialog->UpdateButtons(!HasSelection(), false, true);
}

void TSortArrayListView::GetCellText(GridCell cell, std::string& text) {
    text.clear();
    if (fArray && cell.v >= 1 && cell.v <= static_cast<int16_t>(fArray->size()))
        SortKeyTitle(fEntityList, GetEntryKey(cell.v), text);
}

TCommand* TSortArrayListView::NewDragRowCommand(EventInfo& event) {
    return NewInitialisedCommand<TDragSortArrayChangeCommand>(
        [&](TDragSortArrayChangeCommand* c) { c->InitDragSortArrayChangeCommand(event, this); });
}

// The entries stand in the user's order, not alphabetically, so -1 is turned into 1 here for the
// same reason as in the key list.
int16_t TSortArrayListView::CompareTypedPrefix(std::string_view text) {
    const int16_t order = TKeyTextGridView::CompareTypedPrefix(text);
    return order == -1 ? 1 : order;
}

void TSortArrayListView::SetEntryDirection(int16_t row, bool ascending) {
    if (!fArray || row < 1 || row > static_cast<int16_t>(fArray->size()))
        return;
    // Key and direction share one 32-bit value, so the entry is rebuilt from its own key and the
    // new direction.
    uint32_t& entry = (*fArray)[static_cast<size_t>(row - 1)];
    entry = MakeSortEntry(SortEntryKey(entry), ascending);
    InvalidateCell(GridCell{.v = row, .h = 1});
}

// Returns 0 for a row outside the array.
int16_t TSortArrayListView::GetEntryKey(int16_t row) {
    if (!fArray || row < 1 || row > static_cast<int16_t>(fArray->size()))
        return 0;
    return SortEntryKey((*fArray)[static_cast<size_t>(row - 1)]);
}

// A row outside the array reads as descending, so callers that need a real direction must pass a
// valid row.
bool TSortArrayListView::IsEntryAscending(int16_t row) {
    if (!fArray || row < 1 || row > static_cast<int16_t>(fArray->size()))
        return false;
    return IsSortEntryAscending((*fArray)[static_cast<size_t>(row - 1)]);
}

// Rows run from 1 to fRowCount + 1, the last of which appends: with 3 entries, row 4 inserts at
// the end of the array. Other rows are ignored. The method does not look for duplicates; the key
// list prevents them by making chosen keys unselectable.
void TSortArrayListView::InsertEntry(int16_t row, int16_t key, bool ascending) {
    if (!fArray || row < 1 || row > fRowCount + 1)
        return;
    const int16_t before = fRowCount;
    InsertRowsBefore(row, 1);
    // If the grid did not take the row, the array is left alone too, so that both keep the same
    // length.
    if (fRowCount == before)
        return;
    fArray->insert(fArray->begin() + (row - 1), MakeSortEntry(key, ascending));
    // Selecting comes after the array has the entry, because SetSelection reads the direction of
    // the selected row from it.
    SelectRow(row, false, true, true);
    if (TSortKeyListView* keys = KeyList()) {
        if (const int16_t keyRow = keys->FindKeyRow(key))
            keys->InvalidateCell(GridCell{.v = keyRow, .h = 1});
        // The key just chosen is no longer selectable, so the key list must not keep it selected.
        keys->SelectNone(true);
    }
}

// Takes the entry out of the array and the grid, and selects its key on the left so that it can be
// added again at once.
void TSortArrayListView::RemoveEntry(int16_t row) {
    if (!fArray || row < 1 || row > static_cast<int16_t>(fArray->size()))
        return;
    // Read before the erase; afterwards the same row would give the next entry's key or 0.
    const int16_t key = GetEntryKey(row);
    fArray->erase(fArray->begin() + (row - 1));
    if (TSortKeyListView* keys = KeyList())
        if (const int16_t keyRow = keys->FindKeyRow(key)) {
            keys->InvalidateCell(GridCell{.v = keyRow, .h = 1});
            // This works only after the erase above: while the key is still in the array,
            // IsValidCell refuses its row.
            keys->SelectRow(keyRow, false, true, true);
        }
    // The grid still has the old row count here. If the last row is selected, the selection first
    // moves to the row above: with 3 rows, removing row 3 selects row 2 and then deletes row 3.
    if (row == fRowCount && IsRowSelected(row) && row > 1)
        SelectRow(static_cast<int16_t>(row - 1), false, true, true);
    DeleteRows(row, 1);
}

// Returns the entry's row counted from 1, or 0 when the key is not chosen. The direction is left
// out of the comparison, so a key counts as chosen whether ascending or descending.
int16_t TSortArrayListView::ContainsKey(int16_t key) {
    if (!fArray)
        return 0;
    for (size_t i = 0; i < fArray->size(); ++i)
        if (SortEntryKey((*fArray)[i]) == key)
            return static_cast<int16_t>(i + 1);
    return 0;
}

// ------------------------------------------------------------ the dialog

void TSortDialog::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                                   int32_t& position) {
    TDialogView::InitFromResource(document, superview, record, length, position);
}

// Looked up by identifier on each call; null when the view is missing or of another class.
TSortKeyListView* TSortDialog::KeyList() { return dynamic_cast<TSortKeyListView*>(FindSubView(kSortKeys)); }

TSortArrayListView* TSortDialog::ChosenList() {
    return dynamic_cast<TSortArrayListView*>(FindSubView(kSortChosen));
}

// The flags mean disabled, not enabled: true, true, true dims both radios and both transfer
// buttons.
void TSortDialog::UpdateButtons(bool directionDisabled, bool removeDisabled, bool addDisabled) {
    SetDialogItemDimmed(FindSubView(kSortAscending), directionDisabled);
    SetDialogItemDimmed(FindSubView(kSortDescending), directionDisabled);
    SetDialogItemDimmed(FindSubView(kSortLeft), removeDisabled);
    SetDialogItemDimmed(FindSubView(kSortRight), addDisabled);
}

// The default item is cleared together with the dimming, so that a dimmed OK button is not left as
// the dialog's default.
void TSortDialog::SetOKDisabled(bool disabled) {
    SetDialogItemDimmed(FindSubView(kSortOK), disabled);
    fDefaultItem = disabled ? kNoIdentifier : kSortOK;
}

void TSortDialog::DoEvent(TMAObject* source, int16_t eventNumber) {
    TDialogView::DoEvent(source, eventNumber);
    TSortKeyListView* keys = KeyList();
    TSortArrayListView* chosen = ChosenList();
    if (!keys || !chosen)
        return;
    // A source that is not a view gets no identifier and so matches none of the transfer buttons
    // or radios below.
    auto* view = dynamic_cast<TView*>(source);
    const uint32_t from = view ? view->fIdentifier : kNoIdentifier;
    if (eventNumber == kButtonEvent) {
        // The keyboard target moves on to the list that now holds the
        // selected row: the key just removed on the left, the key just
        // added on the right, whose direction the radios then show and set.
        if (from == kSortLeft && chosen->HasSelection()) {
            // One press moves one entry, the first selected.
            chosen->RemoveEntry(chosen->FirstSelectedRow());
            (void)keys->BecomeTarget();
        } else if (from == kSortRight && keys->HasSelection()) {
            const int16_t row = keys->FirstSelectedRow();
            // New keys go to the end of the order, as its least significant entry, with the
            // direction the radios show at that moment.
            if (row >= 1 && row <= static_cast<int16_t>(keys->fKeyTable.size()))
                chosen->InsertEntry(static_cast<int16_t>(chosen->fRowCount + 1),
                                    keys->fKeyTable[static_cast<size_t>(row - 1)],
                                    IsSortRadioOn(this, kSortAscending));
            // Clears the selection also when the row was out of range or InsertEntry refused the
            // key.
            keys->SelectNone(true);
            (void)chosen->BecomeTarget();
        }
        // An empty order cannot be confirmed, so OK follows the number of rows after each
        // transfer.
        SetOKDisabled(chosen->fRowCount == 0);
    } else if (eventNumber == kRadioEvent && (from == kSortAscending || from == kSortDescending) &&
               chosen->HasSelection()) {
        // Only the first selected entry changes direction. Without a selected entry a radio click
        // changes no entry and just sets the direction for keys added later.
        chosen->SetEntryDirection(chosen->FirstSelectedRow(), from == kSortAscending);
        SetOKDisabled(chosen->fRowCount == 0);
    }
}

// ------------------------------------------------------------ the drags

void TDragSortKeyChangeCommand::InitDragSortKeyChangeCommand(EventInfo& event, TMultiColumnTextListView* view) {
    InitDragColumnChangeCommand(event, view);
}

// Gives the sort key of a dragged row, or 0 when the list is of another class or the row is
// outside the table.
int16_t TDragSortKeyChangeCommand::GetRowFieldNo(int16_t row) {
    auto* list = dynamic_cast<TSortKeyListView*>(fList);
    if (!list || row < 1 || row > static_cast<int16_t>(list->fKeyTable.size()))
        return 0;
    return list->fKeyTable[static_cast<size_t>(row - 1)];
}

void TDragSortArrayChangeCommand::InitDragSortArrayChangeCommand(EventInfo& event, TMultiColumnTextListView* view) {
    InitDragColumnChangeCommand(event, view);
}

int16_t TDragSortArrayChangeCommand::GetRowFieldNo(int16_t row) {
    auto* list = dynamic_cast<TSortArrayListView*>(fList);
    // Goes through GetEntryKey, because the array value also holds the direction, which must not
    // end up in the field number.
    return list ? list->GetEntryKey(row) : 0;
}

// ------------------------------------------------------------ running it

std::optional<SortEntries> RunSortDialog(TEntityTextGridView* listView, std::vector<int16_t> keyTable,
                                         const SortEntries* current) {
    if (!listView || !listView->fEntityList)
        Failure(kSortNilObject, 0);
    // The dialog edits this copy, so the caller's current order stays unchanged whatever the user
    // does. It is declared outside the try block and thus still exists while the handler frees the
    // window whose list points to it.
    SortEntries array;
    TWindow* window = NewWindowFromViewResource(kSortDialogView, nullptr);
    if (!window)
        Failure(kSortNilObject, 0);
    uint32_t answer = kNoIdentifier;
    try {
        auto* dialog = dynamic_cast<TSortDialog*>(window->FindSubView(kSortDialogItem));
        if (!dialog)
            Failure(kSortNilObject, 0);
        TSortKeyListView* keys = dialog->KeyList();
        TSortArrayListView* chosen = dialog->ChosenList();
        FailNil(keys);
        FailNil(chosen);
        // The table has to be in place before the rows, whose number is taken from it. The count
        // is read from the view because the parameter has been moved from.
        keys->SetKeyTable(std::move(keyTable));
        keys->fEntityList = listView->fEntityList;
        keys->InsertRowsLast(static_cast<int16_t>(keys->fKeyTable.size()));
        if (current)
            array = *current;
        chosen->fEntityList = listView->fEntityList;
        chosen->fArray = &array;
        // The entries are already in the array, so only grid rows are added; InsertEntry would put
        // each one into the array a second time.
        chosen->InsertRowsLast(static_cast<int16_t>(array.size()));
        dialog->SetOKDisabled(array.empty());
        TSortDialog::sPosed = dialog;
        answer = dialog->PoseModally();
        TSortDialog::sPosed = nullptr;
        // The list must let go of the local array before the window closes and this function
        // returns.
        chosen->fArray = nullptr;
    } catch (...) {
        // On a failure the pointer to the posed dialog is cleared before the window is freed, so
        // it does not outlive the dialog; the exception then goes on to the caller.
        TSortDialog::sPosed = nullptr;
        window->Free();
        throw;
    }
    window->Close();
    // Any answer but OK discards the edited copy, and the caller gets no value instead of an
    // order.
    if (answer != kSortOK)
        return std::nullopt;
    return array;
}

// Registers the three view classes by name, as the view resource needs to create them; this has to
// run before RunSortDialog. The drag commands are created directly by the lists.
void InitUSortList() {
    RegisterClassName(TSortKeyListView::ClassRef());
    RegisterClassName(TSortArrayListView::ClassRef());
    RegisterClassName(TSortDialog::ClassRef());
}
