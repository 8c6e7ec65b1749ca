/*
 * Keeps items in a sorted list and shows them in a grid, where row n stands for the list's item n.
 * Keys, menu choices and dialog buttons become commands that add, copy or delete items, and these
 * change list and rows in step so the numbering holds. The commands collect their items in a list
 * of their own, which undo and redo use again. While an item is out of the sorted list the command
 * owns it and must free it. The code also fills a popup from such a list and exports the items as
 * text, built up in memory before it is written.
 */
#include "UItemList.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <sys/stat.h>

#include "UApplication.h"
#include "UButtons.h"
#include "UDocument.h"
#include "UExportEntityCommand.h"
#include "UFailure.h"
#include "UIndicator.h"
#include "UMenus.h"
#include "USystemGlue.h"
#include "UWindow.h"
#include "files/FileSpecs.h"
#include "resources/ResourceManager.h"
#include "ui/Events.h"
#include "ui/FileDialogs.h"
#include "ui/Menus.h"

MA_DEFINE_CLASS(TItem, TMAObject)
MA_DEFINE_CLASS(TTextitem, TItem)
MA_DEFINE_CLASS(TItemList, TSortedList)
MA_DEFINE_CLASS(TItemListView, TKeyTextGridView)
MA_DEFINE_CLASS(TItemListDialogView, TDialogView)
MA_DEFINE_CLASS(TItemListPopup, TPopup)
MA_DEFINE_CLASS(TItemCommand, TCommand)
MA_DEFINE_CLASS(TDuplItemCommand, TItemCommand)
MA_DEFINE_CLASS(TNewItemCommand, TItemCommand)
MA_DEFINE_CLASS(TDelItemCommand, TItemCommand)
MA_DEFINE_CLASS(TExportItemCommand, TCommand)
MA_DEFINE_CLASS(TTabTextExportItemCommand, TCommand)

namespace {

// The error AppendItemBytes raises when a handle did not reach the size asked for.
constexpr int32_t kNilObject = -108;
constexpr uint8_t kBoldFace = 1;
constexpr uint8_t kItalicFace = 2;
constexpr char kCheckMarkChar = 18;
constexpr uint8_t kDashMark = 45;
constexpr int16_t kCopyItemsCommand = 104;
constexpr int16_t kClearItemsCommand = 106;
constexpr int16_t kSelectAllItemsCommand = 110;
// The place in kItemListStrings of the text that opens the popup's leading entry.
constexpr int16_t kLeadingEntryText = 13;
constexpr uint8_t kBackspaceKey = 8;
constexpr uint8_t kForwardDeleteKey = 127;
constexpr int16_t kClearKeyCode = 71;
constexpr uint32_t kTextFileType = ui::FourCC("TEXT");
constexpr uint32_t kAnyType = ui::FourCC("****");


// Grows the handle and copies the bytes behind the old contents: 5 bytes plus 3 give size 8, with
// the copy starting at offset 5. The size is read back because a failed resize would otherwise let
// the copy run past the end of the block. The handle is dereferenced after the resize, since
// growing may move the block.
void AppendItemBytes(mm::Handle handle, std::string_view bytes) {
    const int32_t old = mm::GetHandleSize(handle);
    const int32_t size = old + static_cast<int32_t>(bytes.size());
    mm::SetHandleSize(handle, size);
    if (mm::GetHandleSize(handle) != size)
        Failure(kNilObject, 0);
    if (!bytes.empty())
        std::memcpy(*handle + old, bytes.data(), bytes.size());
}

// An accepted open command is a change of the document: at least 1, so a
// count that undo brought below zero still marks it changed.
void CountDocumentChange(TEvtHandler* handler) {

    if (auto* document = dynamic_cast<TDocument*>(handler))
        document->SetChangeCount(std::max(document->GetChangeCount() + 1, 1));
}

// Gives back a command that is ready to perform, or raises. If the setup fails, the half-made
// command is freed here, so callers have nothing to clean up.
template <class Command>
Command* MakeItemCommand(TItemListView* view, int16_t number) {
    auto* command = static_cast<Command*>(NewObjectOfClass(&Command::ClassRef()));
    FailNil(command);
    try {
        command->InitItemCommand(view, number);
    } catch (...) {
        command->Free();
        throw;
    }
    return command;
}

} // namespace

// ---- items

TItem* TItem::Clone() {
    // A copy starts unmarked even when its source is marked, so TDelItemCommand, which passes over
    // marked items, can delete it. State 4 makes the copy count as checked.
    auto* clone = static_cast<TItem*>(TMAObject::Clone());
    if (clone) {
        clone->fMarked = false;
        clone->fAffected = false;
        clone->fCheckState = 4;
    }
    return clone;
}

void TItem::InitItem(bool marked, int16_t rowHeight) {
    fMarked = marked;
    fRowHeight = rowHeight;
    fCheckState = 4;
    fAffected = false;
    Initialize();
}

bool TItem::HandleCommand(TItemListView*, int16_t) { return false; }

// The empty text matters less than the side effect: fDrawFace is set here and read later by
// DrawText. An override that skips this call leaves the face from an earlier state in place.
std::string TItem::GetCellText(int16_t) {
    fDrawFace = fMarked ? kBoldFace : 0;
    return {};
}

// Text of column 1, closed by a carriage return. The view uses it as the row's text, and
// GetExportText uses it unless overridden, so by default an exported item is one line.
void TItem::GetSortText(mm::Handle text) { AppendItemBytes(text, GetCellText(1) + '\r'); }

void TItem::GetExportText(mm::Handle text) { GetSortText(text); }

// Despite its name this is the row height; SetItemList and InsertItems size the item's row with
// it.
int16_t TItem::GetItemID() { return fRowHeight; }

// States 3 and 4 count as checked, 0 and 1 as unchecked. State 2 is neither, so both tests can be
// false for the same item.
bool TItem::IsChecked() { return fCheckState == 3 || fCheckState == 4; }

bool TItem::IsUnchecked() { return fCheckState == 0 || fCheckState == 1; }

// There are two separate cycles, and a state never crosses from one to the other. From 4, repeated
// calls give 0, 4, 0; from 1 they give 2, 3, 1, which is neither, checked, unchecked. A state
// outside 0 to 4 stays as it is.
int16_t TItem::ToggleCheck() {
    switch (fCheckState) {
    case 0: fCheckState = 4; break;
    case 4: fCheckState = 0; break;
    case 1: fCheckState = 2; break;
    case 2: fCheckState = 3; break;
    case 3: fCheckState = 1; break;
    default: break;
    }
    return fCheckState;
}

void TItem::DrawCell(cg::Context* context, const CGRect& rect, const TextStyle& style, int16_t column) {
    // The text must be fetched before DrawText runs, because fetching it also sets the face for
    // this item.
    const std::string text = GetCellText(column);
    CGRect narrower = rect;
    // Takes 4 off the width but stops at 0, so a cell 3 wide gives an empty rectangle, not a
    // negative one.
    narrower.size.width = std::max<float>(0, narrower.size.width - 4);
    DrawText(context, narrower, style, GetJustification(column, text), text);
}

int16_t TItem::GetJustification(int16_t, const std::string&) { return 0; }

void TItem::DrawText(cg::Context* context, const CGRect& rect, const TextStyle& style, int16_t justification,
                     const std::string& text) {
    if (!context)
        return;
    TextStyle drawn = style;
    // The faces are combined as bits on a copy of the style: a marked italic item gets 1 | 2 = 3
    // on top of what the view's style has, and the caller's style stays unchanged.
    drawn.face = static_cast<uint8_t>(drawn.face | fDrawFace | (IsItalic() ? kItalicFace : 0));
    DrawTextInRect(*context, text, CGRectToVRect(rect), !IsEnabled(), false, JustToThemeFlush(justification), 0, 2,
                   drawn);
}

bool TItem::IsEnabled() { return true; }

bool TItem::IsItalic() { return false; }

TItem* TTextitem::Clone() { return TItem::Clone(); }

std::string TTextitem::GetCellText(int16_t column) {
    // Called for its effect on fDrawFace; the empty text it returns is dropped.
    TItem::GetCellText(column);
    return fText;
}

void TTextitem::InitTextItem(const std::string& text, bool marked, int16_t rowHeight) {
    SetText(text);
    InitItem(marked, rowHeight);
}

// Keeps the first 255 bytes, so a text of 300 bytes loses its last 45 without an error.
void TTextitem::SetText(const std::string& text) { fText = text.substr(0, 255); }

// ---- the list

void TItemList::InitItemList(bool markedFirst) {
    InitSortedList();
    fMarkedFirst = markedFirst;
}

// Sends plain insertions through InsertItem too, so both ways refuse an item that is already in
// the list.
void TItemList::Insert(TMAObject* element) { InsertItem(static_cast<TItem*>(element)); }

// Returns the item's 1-based position. An item already present is not added twice; its current
// position comes back instead. The inherited Insert is named explicitly, because an unqualified
// call would come back here through the override and never end. The position is looked up by
// identity, so another item with the same text is not mistaken for this one.
int32_t TItemList::InsertItem(TItem* item) {
    if (const int32_t index = IdentityIndexOf(item); index != 0)
        return index;
    TSortedList::Insert(item);
    return IdentityIndexOf(item);
}

// With fMarkedFirst set, the mark outweighs the text: a marked "Zoo" sorts before an unmarked
// "Apple". Otherwise the text of column 1 decides. An override of GetCellText therefore affects
// the sort order as well as the display, and a changed text or mark needs a new sort.
int16_t TItemList::Compare(TMAObject* a, TMAObject* b) {
    if (a == b)
        return 0;
    auto* x = static_cast<TItem*>(a);
    auto* y = static_cast<TItem*>(b);
    if (fMarkedFirst && x->fMarked != y->fMarked)
        return x->fMarked ? -1 : 1;
    const int c = CompareStr255(x->GetCellText(1), y->GetCellText(1));
    return static_cast<int16_t>(c < 0 ? -1 : c > 0 ? 1 : 0);
}

// Positions run from 1 to GetSize(); 0 or anything beyond the end gives null. ItemOfRow and the
// popup's GetSelectedItem rely on that for rows and entries without an item.
TItem* TItemList::ItemAt(int32_t index) {
    if (index < 1 || index > GetSize())
        return nullptr;
    return static_cast<TItem*>(At(index));
}

TItem* TItemList::FirstMarkedItem() {
    for (int32_t i = 1; i <= GetSize(); ++i)
        if (ItemAt(i)->fMarked)
            return ItemAt(i);
    return nullptr;
}

// Stops at the second checked item, so null means either none or several.
TItem* TItemList::OnlyCheckedItem() {
    TItem* found = nullptr;
    for (int32_t i = 1; i <= GetSize(); ++i) {
        if (ItemAt(i)->IsChecked()) {
            if (found)
                return nullptr;
            found = ItemAt(i);
        }
    }
    return found;
}

// Walks by position. A callback that took the current item out of the list would move the next one
// into its place, and the walk would skip that one. The two walks below have the same limit.
void TItemList::EachMarked(ItemProc proc, void* data) {
    for (int32_t i = 1; i <= GetSize(); ++i)
        if (ItemAt(i)->fMarked)
            proc(ItemAt(i), data);
}

void TItemList::EachFlagged(ItemProc proc, void* data) {
    for (int32_t i = 1; i <= GetSize(); ++i)
        if (ItemAt(i)->fAffected)
            proc(ItemAt(i), data);
}

void TItemList::EachWithCheckState(int16_t state, ItemProc proc, void* data) {
    for (int32_t i = 1; i <= GetSize(); ++i)
        if (ItemAt(i)->fCheckState == state)
            proc(ItemAt(i), data);
}

void TItemList::UncheckAll() {
    for (int32_t i = 1; i <= GetSize(); ++i)
        ItemAt(i)->fCheckState = 0;
}

// A single checked item is returned and nothing changes. Several checked items all become mixed:
// states 4, 0, 3 turn into mixed, 0, mixed, and the result is null. With none checked the result
// is null too, and the states stay.
TItem* TItemList::NormalizeChecks() {
    if (TItem* only = OnlyCheckedItem())
        return only;
    for (int32_t i = 1; i <= GetSize(); ++i)
        if (ItemAt(i)->IsChecked())
            ItemAt(i)->fCheckState = kCheckMixed;
    return nullptr;
}

void TItemList::ClearFlags() {
    for (int32_t i = 1; i <= GetSize(); ++i)
        ItemAt(i)->fAffected = false;
}

// The plain list cannot make items. A subclass has to override this, or TNewItemCommand fails on
// the null.
TItem* TItemList::NewItem() { return nullptr; }

// ---- the list view

void TItemListView::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                                     int32_t& position) {
    // The fields are set before the inherited setup, so ItemOfRow would answer null if it were
    // asked for a row during that call.
    fItemList = nullptr;
    fDeleteCommand = kDeleteItemCommand;
    fDuplicateCommand = kDuplicateItemCommand;
    fNewCommand = kNewItemCommand;
    fOpenCommand = kOpenItemCommand;
    TKeyTextGridView::InitFromResource(document, superview, record, length, position);
}

void TItemListView::InitItemListView(TEvtHandler* document, TView* superview, VPoint location, VPoint size,
                                     const TextStyle& style, int16_t columns, int16_t columnWidth) {
    fItemList = nullptr;
    fDeleteCommand = kDeleteItemCommand;
    fDuplicateCommand = kDuplicateItemCommand;
    fNewCommand = kNewItemCommand;
    fOpenCommand = kOpenItemCommand;
    InitKeyTextGridView(document, superview, location, size, kSizeFixed, kSizeFixed, style, 0, 0, 0, 0, true, false,
                        columns, columnWidth, false, false, true);
}

TItem* TItemListView::ItemOfRow(int16_t row) { return fItemList ? fItemList->ItemAt(row) : nullptr; }

TCommand* TItemListView::DoKeyCommand(int16_t character, int16_t keyCode, EventInfo& event) {
    // With nothing selected, or with deletion turned off by a zero fDeleteCommand, the key goes on
    // to the inherited handling.
    const bool deleteKey =
        character == kBackspaceKey || character == kForwardDeleteKey || keyCode == kClearKeyCode;
    if (deleteKey && HasItemSelection() && fDeleteCommand != 0)
        return MakeItemCommand<TDelItemCommand>(this, fDeleteCommand);
    return TKeyTextGridView::DoKeyCommand(character, keyCode, event);
}

// Raises on null, which is what SingleSelectedItem gives for no row or several. The document
// counts as changed only when the item accepts the command.
void TItemListView::OpenItem(TItem* item) {
    FailNil(item);
    if (item->HandleCommand(this, fOpenCommand))
        CountDocumentChange(fDocument);
}

// Returns a command for the caller to perform, or null when the choice was dealt with here. The
// view's own numbers are fields that can be changed, so they are compared in turn and the first
// match wins. Clear runs as the view's delete command, under that command's number.
TCommand* TItemListView::DoMenuCommand(int16_t command) {
    if (command == kSelectAllItemsCommand) {
        SelectCellRect(1, 1, fColumnCount, fRowCount, false, true, true);
        return nullptr;
    }
    if (command == fNewCommand)
        return MakeItemCommand<TNewItemCommand>(this, fNewCommand);
    if (command == fDuplicateCommand)
        return MakeItemCommand<TDuplItemCommand>(this, fDuplicateCommand);
    if ((command == kClearItemsCommand || command == fDeleteCommand) && fDeleteCommand != 0)
        return MakeItemCommand<TDelItemCommand>(this, fDeleteCommand);
    if (command == fOpenCommand) {
        OpenItem(SingleSelectedItem());
        return nullptr;
    }
    return TKeyTextGridView::DoMenuCommand(command);
}

void TItemListView::DoSetupMenus() {
    // The inherited setup runs first so that the settings below have the last word.
    TKeyTextGridView::DoSetupMenus();
    const bool selection = HasItemSelection();
    EnableCommand(kSelectAllItemsCommand, fRowCount > 0 && !fSingleSelection);
    EnableCommand(fNewCommand, true);
    EnableCommand(kClearItemsCommand, selection && fDeleteCommand != 0);
    if (fDeleteCommand != 0)
        EnableCommand(fDeleteCommand, selection);
    EnableCommand(fDuplicateCommand, selection);
    EnableCommand(fOpenCommand, SingleSelectedItem() != nullptr);
    EnableCommand(kCopyItemsCommand, selection);
}

TCommand* TItemListView::DoMouseCommand(VPoint point, EventInfo& event, VPoint tolerance) {
    try {
        int16_t row = 0;
        int16_t column = 0;
        // A double click on a valid cell opens the item of the row that was hit. The row comes
        // from the point, as the selection is emptied before the item is asked. Null is returned
        // even if the item declines, so that click starts no selection.
        if (event.clickCount == 2 && IdentifyPoint(point, row, column) == kGridCellPart &&
            IsValidCell({row, column})) {
            SelectNone(true);
            if (TItem* item = ItemOfRow(row); item && item->HandleCommand(this, fOpenCommand))
                CountDocumentChange(fDocument);
            return nullptr;
        }
    } catch (...) {
        // A failing open falls back to the ordinary click below.
    }
    return TKeyTextGridView::DoMouseCommand(point, event, tolerance);
}

bool TItemListView::IsValidCell(GridCell cell) {
    if (!TKeyTextGridView::IsValidCell(cell))
        return false;
    // A row without an item, or with a disabled one, is not valid; a double click there is treated
    // as an ordinary click.
    TItem* item = ItemOfRow(cell.v);
    return item && item->IsEnabled();
}

void TItemListView::DrawCell(cg::Context* context, const CGRect& rect, GridCell cell) {
    if (cell.h < 1)
        return;
    if (TItem* item = ItemOfRow(cell.v))
        item->DrawCell(context, rect, fTextStyle, cell.h);
}

void TItemListView::SetSelection(const cg::Shape& cells, bool extend, bool add, bool redraw) {
    TKeyTextGridView::SetSelection(cells, extend, add, redraw);
    // The view names itself as the source, which TItemListDialogView compares with its list before
    // it updates the buttons.
    DoEvent(this, kItemSelectionChangedEvent);
}

void TItemListView::GetCellText(GridCell cell, std::string& text) {
    // Only type-select asks: the items draw their own cells, so no face is
    // set here for drawing.
    text.clear();
    TItem* item = ItemOfRow(cell.v);
    if (!item)
        return;
    // Gives the sign for the check state, not the item's name; an unchecked item leaves the text
    // empty.
    if (item->IsChecked())
        text = std::string(1, kCheckMarkChar);
    else if (item->fCheckState == kCheckMixed)
        text = "-";
}

void TItemListView::AppendRowText(int16_t row, mm::Handle text) {
    if (TItem* item = ItemOfRow(row))
        item->GetSortText(text);
}

// The old rows go before the list is exchanged, so no row is left that belongs to the former list,
// which is not freed here. The row count is cut to kMaxListRows before it is narrowed to 16 bits.
// A null list leaves no rows, so the loop does not touch it.
void TItemListView::SetItemList(TItemList* list, bool useStandardHeight) {
    if (fRowCount > 0)
        DeleteRows(1, fRowCount);
    fItemList = list;
    const int32_t count = list ? list->GetSize() : 0;
    if (count > 0)
        AppendRows(static_cast<int16_t>(std::min<int32_t>(count, kMaxListRows)), 0);
    for (int16_t row = 1; row <= fRowCount; ++row) {
        TItem* item = list->ItemAt(row);
        // Writes the view's line height into the item itself, so the item keeps it when it is
        // later removed and inserted again.
        if (useStandardHeight)
            item->fRowHeight = fLineHeight;
        SetRowHeight(row, 1, static_cast<int16_t>(item->GetItemID() + fRowGap));
    }
    DoEvent(this, kItemSelectionChangedEvent);
}

void TItemListView::SelectItemRow(int16_t row, bool add, bool redraw, bool reveal) {
    // At least one column is selected, so the range is not empty in a view without columns.
    SelectCellRect(1, row, std::max<int16_t>(fColumnCount, 1), row, add, true, redraw);
    if (reveal)
        RevealSelection(redraw);
}

void TItemListView::EachSelectedItem(ItemProc proc, void* data) {
    // EachSelectedRow passes a single pointer to its callback, so view, procedure and data travel
    // together in this record. The procedures used here flag, collect or write items; rows and
    // selection are changed after the walk has ended.
    struct Walk {
        TItemListView* view;
        ItemProc proc;
        void* data;
    } walk{this, proc, data};
    EachSelectedRow(
        [](int16_t row, void* context) {
            auto* w = static_cast<Walk*>(context);
            if (TItem* item = w->view->ItemOfRow(row))
                w->proc(item, w->data);
        },
        &walk);
}

TItem* TItemListView::SingleSelectedItem() {
    // Compares rows, not cells, so several selected columns of one row still count as a single
    // item.
    if (!HasItemSelection() || FirstSelectedRow() != LastSelectedRow())
        return nullptr;
    return ItemOfRow(FirstSelectedRow());
}

// Call this after an item's contents changed. Without a new sort, its row is redrawn in place.
// With one, the selection is dropped first, since it holds row numbers that sorting makes stale,
// and the item is then found by identity and selected again. If the first of three items is
// renamed so that it sorts last, the selection moves from row 1 to row 3.
void TItemListView::ItemChanged(TItem* item, bool resort) {
    if (fDocument)
        fDocument->CommitLastCommand();
    if (!resort || !fItemList) {
        if (fItemList)
            InvalidateRow(static_cast<int16_t>(fItemList->IdentityIndexOf(item)));
        return;
    }
    SelectNone(false);
    fItemList->Sort();
    Invalidate();
    if (const int32_t row = fItemList->IdentityIndexOf(item); row != 0)
        SelectItemRow(static_cast<int16_t>(row), false, true, true);
}

TItem* TItemListView::NewItem() { return fItemList ? fItemList->NewItem() : nullptr; }

bool TItemListView::HasItemSelection() { return HasSelection(); }

void TItemListView::SetItemRowHeight(int16_t firstRow, int16_t count, int16_t height) {
    SetRowHeight(firstRow, count, height);
}

void TItemListView::InsertItemRows(int16_t beforeRow, int16_t count) { InsertRowsBefore(beforeRow, count); }

// ---- the dialog around a list view

void TItemListDialogView::DoEvent(TMAObject* source, int16_t eventNumber) {
    auto* list = dynamic_cast<TItemListView*>(FindSubView(ui::FourCC("ITEM")));
    auto button = [this](const char (&code)[5]) { return dynamic_cast<TControl*>(FindSubView(ui::FourCC(code))); };
    if (list && source == list && eventNumber == kItemSelectionChangedEvent) {
        TItem* single = list->SingleSelectedItem();
        const bool selection = list->HasItemSelection();
        // Acts only when the dimming differs from what is wanted, which avoids needless redrawing.
        // A dialog may lack any of these buttons; a missing one is null and is skipped.
        const auto enable = [](TControl* control, bool on) {
            if (control && control->IsDimmed() == on)
                control->SetDimmed(!on, true);
        };
        // A single marked item turns the button off. With several rows selected it stays on even
        // if some are marked, because TDelItemCommand leaves the marked ones in the list.
        enable(button("DELE"), selection && !(single && single->fMarked));
        enable(button("EDIT"), single != nullptr);
        enable(button("DUPL"), selection);
        enable(button("NEW "), true);
        return;
    }
    if (list && eventNumber == kButtonEvent && source) {
        TCommand* command = nullptr;
        if (source == button("NEW "))
            command = MakeItemCommand<TNewItemCommand>(list, list->fNewCommand);
        else if (source == button("DUPL"))
            command = MakeItemCommand<TDuplItemCommand>(list, list->fDuplicateCommand);
        else if (source == button("DELE"))
            command = MakeItemCommand<TDelItemCommand>(list, list->fDeleteCommand);
        if (command) {
            gApplication->PostCommand(command);
            return;
        }
        // Opening makes no command to post, so the change is counted here, on the window's
        // document.
        if (source == button("EDIT")) {
            TItem* item = list->SingleSelectedItem();
            if (item && item->HandleCommand(list, list->fOpenCommand)) {
                TView* window = GetWindow();
                CountDocumentChange(window ? window->fDocument : nullptr);
            }
            return;
        }
    }
    TDialogView::DoEvent(source, eventNumber);
}

// ---- the popup of a list's items

void TItemListPopup::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                                      int32_t& position) {
    fItemList = nullptr;
    fNameColumn = 1;
    fLeadingEntries = 0;
    TPopup::InitFromResource(document, superview, record, length, position);
}

void TItemListPopup::DoEvent(TMAObject* source, int16_t eventNumber) {
    if (source == this && eventNumber == kPopupEvent) {
        // The new value is stored before UpdateMarks, which asks for the current entry, and before
        // the inherited call handles the event.
        fCurrentItem = static_cast<int16_t>(GetValue());
        UpdateMarks();
    }
    TPopup::DoEvent(source, eventNumber);
}

// Rebuilds the menu, and through NormalizeChecks may change the items' check states. With one
// checked item, item i is entry i and the checked one is current. Otherwise a text entry and a
// separator come first: with four items, two of them checked, the items are entries 3 to 6 and
// entry 1 is current.
void TItemListPopup::SetItems(TItemList* list, const std::string& text, int16_t column) {
    fNameColumn = column;
    fItemList = list;
    TItem* single = list ? list->NormalizeChecks() : nullptr;
    DeleteAllItems();
    fLeadingEntries = 0;
    if (!single) {
        AppendItem(res::GetIndString(kItemListStrings, kLeadingEntryText) + text);
        AppendSeparator();
        fLeadingEntries = 2;
    }
    int16_t current = 1;
    const int32_t count = list ? list->GetSize() : 0;
    for (int32_t i = 1; i <= count; ++i) {
        TItem* item = list->ItemAt(i);
        AppendItem(item->GetCellText(column));
        const auto entry = static_cast<int16_t>(fLeadingEntries + i);
        // The menus here take texts literally, so a marked item is made
        // bold through its style rather than a style marker in its text.
        if (item->fMarked)
            ui::SetItemStyle(fMenu, entry, kBoldFace);
        if (item == single)
            current = entry;
    }
    SetCurrentItem(current, true);
    UpdateMarks();
}

// Mixed items carry a dash while the leading entry is chosen and lose it once another entry is.
// Without leading entries there is nothing to update.
void TItemListPopup::UpdateMarks() {
    if (fLeadingEntries == 0 || !fItemList)
        return;
    const bool leadingChosen = GetCurrentItem() == 1;
    for (int32_t i = 1; i <= fItemList->GetSize(); ++i) {
        if (fItemList->ItemAt(i)->fCheckState != kCheckMixed)
            continue;
        ui::SetItemMark(fMenu, static_cast<int16_t>(fLeadingEntries + i), leadingChosen ? kDashMark : 0);
    }
}

TItem* TItemListPopup::GetSelectedItem() {
    const int16_t current = GetCurrentItem();
    if (!fItemList || (fLeadingEntries > 0 && current == 1))
        return nullptr;
    // With two leading entries, entry 5 is item 3. The separator, entry 2, would give position 0,
    // for which ItemAt returns null.
    return fItemList->ItemAt(current - fLeadingEntries);
}

// ---- commands

void TItemCommand::InitItemCommand(TItemListView* view, int16_t command) {
    // The list is taken from the view now, so undo and redo keep working on it even if the view is
    // given another one. A null view passes here, but the DoIt methods then fail on the null list.
    fListView = view;
    fItemList = view ? view->fItemList : nullptr;
    fAffected = nullptr;
    InitCommand(command, view ? view->fDocument : nullptr, view, nullptr);
}

// Frees the collecting list but not the items in it. A subclass that owns them at this point must
// free them first, as the three Free overrides below do.
void TItemCommand::Free() {
    if (fAffected) {
        fAffected->Free();
        fAffected = nullptr;
    }
    TCommand::Free();
}

void TItemCommand::MakeAffectedList() {
    if (fAffected) {
        fAffected->Free();
        fAffected = nullptr;
    }
    auto* list = static_cast<TList*>(NewObjectOfClass(&TList::ClassRef()));
    FailNil(list);
    list->InitList();
    fAffected = list;
}

// Clearing the pointer makes a second call do nothing, so a deletion that was committed and is
// then freed does not free its items twice.
void TItemCommand::FreeAffectedItems() {
    if (!fAffected)
        return;
    fAffected->FreeAll();
    fAffected = nullptr;
}

// Serves the first run and redo of a deletion as well as the undo of an insertion. On a deletion's
// first run there is no collected list yet, so it is built from the flagged items; later runs use
// the same list again.
void TItemCommand::RemoveItems() {
    FailNil(fItemList);
    if (!fAffected) {
        MakeAffectedList();
        fItemList->EachFlagged([](TItem* item, void* list) { static_cast<TList*>(list)->InsertLast(item); },
                               fAffected);
    }
    fListView->SelectNone(true);
    for (int32_t i = 1; i <= fAffected->GetSize(); ++i) {
        auto* item = static_cast<TItem*>(fAffected->At(i));
        // The position is looked up anew for each item because earlier removals shift the rest: of
        // the items at 2 and 4, the second is at 3 once the first is gone. List and grid are then
        // cut at the same number.
        const int32_t index = fItemList->IdentityIndexOf(item);
        if (index == 0)
            continue;
        fItemList->AtDelete(index);
        fListView->DeleteRows(static_cast<int16_t>(index), 1);
        item->HandleCommand(fListView, kItemRemovedCommand);
    }
}

// Needs a collected list and raises without one. The items go in at their sorted places, with a
// grid row added at the same number.
void TItemCommand::InsertItems() {
    FailNil(fItemList);
    FailNil(fAffected);
    fListView->SelectNone(true);
    for (int32_t i = 1; i <= fAffected->GetSize(); ++i) {
        auto* item = static_cast<TItem*>(fAffected->At(i));
        const auto index = static_cast<int16_t>(fItemList->InsertItem(item));
        fListView->InsertItemRows(index, 1);
        fListView->SetItemRowHeight(index, 1, item->GetItemID());
    }
    // Selecting waits until all items are in, because a later insertion can move an earlier one:
    // an item put at row 2 is at row 3 after another enters at row 1. The rows are added to the
    // selection, so all the inserted items end up selected.
    for (int32_t i = 1; i <= fAffected->GetSize(); ++i) {
        auto* item = static_cast<TItem*>(fAffected->At(i));
        fListView->SelectItemRow(static_cast<int16_t>(fItemList->IdentityIndexOf(item)), true, true, true);
        item->HandleCommand(fListView, kItemInsertedCommand);
    }
}

void TDuplItemCommand::InitDuplItemCommand(TItemListView* view, int16_t command) { InitItemCommand(view, command); }

void TDuplItemCommand::DoIt() {
    FailNil(fItemList);
    MakeAffectedList();
    fItemList->ClearFlags();
    fListView->EachSelectedItem(
        [](TItem* item, void* self) {
            auto* command = static_cast<TDuplItemCommand*>(self);
            TItem* clone = item->Clone();
            FailNil(clone);
            // The copy itself is asked whether it agrees to the command. If it declines, it is
            // freed and left out while the others go on.
            if (!clone->HandleCommand(command->fListView, command->fCommandNumber)) {
                clone->Free();
                return;
            }
            clone->fAffected = true;
            command->fAffected->InsertLast(clone);
        },
        this);
    // Insertion waits until the walk over the selection is over, since InsertItems starts by
    // clearing that selection.
    InsertItems();
}

void TDuplItemCommand::RedoIt() { InsertItems(); }
void TDuplItemCommand::UndoIt() { RemoveItems(); }

// The clones are out of the list unless the command is done: then they are
// the command's to free.
void TDuplItemCommand::Free() {
    if (!fDone)
        FreeAffectedItems();
    TItemCommand::Free();
}

void TNewItemCommand::InitNewItemCommand(TItemListView* view, int16_t command) { InitItemCommand(view, command); }

void TNewItemCommand::DoIt() {
    FailNil(fItemList);
    MakeAffectedList();
    TItem* item = fListView->NewItem();
    FailNil(item);
    // The item is asked before it enters the list, so a refusal leaves list and rows as they were.
    // Error 0 ends the command without naming an error; ChooseFile reads the same value as a
    // cancelled dialog.
    if (!item->HandleCommand(fListView, fCommandNumber)) {
        item->Free();
        Failure(0, 0);
    }
    fAffected->InsertLast(item);
    fItemList->ClearFlags();
    item->fAffected = true;
    InsertItems();
}

void TNewItemCommand::RedoIt() { InsertItems(); }
void TNewItemCommand::UndoIt() { RemoveItems(); }

void TNewItemCommand::Free() {
    if (!fDone)
        FreeAffectedItems();
    TItemCommand::Free();
}

void TDelItemCommand::InitDelItemCommand(TItemListView* view, int16_t command) { InitItemCommand(view, command); }

void TDelItemCommand::DoIt() {
    FailNil(fItemList);
    // Flags left by an earlier command must go first, or RemoveItems would collect those items as
    // well.
    fItemList->ClearFlags();
    fListView->EachSelectedItem(
        [](TItem* item, void*) {
            // Marked items are passed over even when selected, so with one marked and one plain
            // item selected only the plain one is deleted.
            if (!item->fMarked)
                item->fAffected = true;
        },
        nullptr);
    RemoveItems();
}

void TDelItemCommand::RedoIt() { RemoveItems(); }
void TDelItemCommand::UndoIt() { InsertItems(); }

// After the commit there is no undo that could need the removed items, so they are freed.
void TDelItemCommand::Commit() {
    FreeAffectedItems();
    TItemCommand::Commit();
}

// The test is the reverse of the one for new and copied items: a deletion that is done holds its
// items outside the list, while an undone one has given them back.
void TDelItemCommand::Free() {
    if (fDone)
        FreeAffectedItems();
    TItemCommand::Free();
}

// ---- export

void TExportItemCommand::InitExportItemCommand(TItemListView* view, int16_t command, bool onlySelected,
                                               uint32_t creator) {
    FailNil(view);
    InitCommand(command, nullptr, view, nullptr);
    fCanUndo = false;
    fCausesChange = false;
    fOnlySelected = onlySelected;
    fCreator = creator;
}

std::string TExportItemCommand::GetPrompt() { return res::GetString(kExportPromptString); }

std::string TExportItemCommand::GetDefaultName() { return res::GetString(kExportDefaultNameString); }

// The replaced file is left where it is: the export puts its new contents
// over it only once they are complete.
bool TExportItemCommand::ChooseFile() {
    TApplication* application = TheApplication();
    FailNil(application);
    ui::PutFileAnswer reply;
    files::FSSpec chosen{};
    int16_t format = 0;
    try {
        application->ChooseSaveFile(fCommandNumber, GetDefaultName(), GetPrompt(), kAnyType, kAnyType, reply, chosen,
                                    format);
    } catch (...) {
        // Error 0 means the dialog was cancelled and gives false; any other failure goes on to the
        // caller. fFile is set only after a choice succeeded.
        const TMAException failure = CaughtFailure(std::current_exception());
        if (failure.error == 0)
            return false;
        throw;
    }
    fFile = chosen;
    return true;
}

TCommand* TExportItemCommand::NewTabTextExportCommand() {
    auto* command =
        static_cast<TTabTextExportItemCommand*>(NewObjectOfClass(&TTabTextExportItemCommand::ClassRef()));
    FailNil(command);
    try {
        command->InitTabTextExportItemCommand(fCommandNumber, static_cast<TItemListView*>(fView), fFile, kTextFileType,
                                              fCreator, fOnlySelected);
    } catch (...) {
        command->Free();
        throw;
    }
    return command;
}

// This command only asks for the file. A second command, carrying the chosen file and the same
// options, does the writing.
void TExportItemCommand::DoIt() {
    if (!ChooseFile())
        return;
    TCommand* command = NewTabTextExportCommand();
    FailNil(command);
    gApplication->PerformCommand(command);
}

void TTabTextExportItemCommand::InitTabTextExportItemCommand(int16_t command, TItemListView* view,
                                                             const files::FSSpec& file, uint32_t fileType,
                                                             uint32_t creator, bool onlySelected) {
    FailNil(view);
    FailNil(view->fItemList);
    InitCommand(command, nullptr, view, nullptr);
    fCanUndo = false;
    fCausesChange = false;
    fListView = view;
    fItemList = view->fItemList;
    fFile = file;
    fFileType = fileType;
    fCreator = creator;
    fOnlySelected = onlySelected;
}

void TTabTextExportItemCommand::Free() {
    // After a successful export the progress handler is still held and is freed here; the failure
    // path in DoIt has already freed it and cleared the pointer.
    if (fProgress) {
        fProgress->Free();
        fProgress = nullptr;
    }
    TCommand::Free();
}

std::string TTabTextExportItemCommand::GetProgressMessage() { return res::GetString(kExportProgressString); }

TIndicatorEvtHandler* TTabTextExportItemCommand::NewProgress() {
    auto* progress = static_cast<TIndicatorEvtHandler*>(NewObjectOfClass(&TIndicatorEvtHandler::ClassRef()));
    FailNil(progress);
    try {
        progress->InitIndicator(gApplication, true, 5);
    } catch (...) {
        progress->Free();
        throw;
    }
    return progress;
}

void TTabTextExportItemCommand::OpenFile() {
    const std::string path = files::FSSpecPath(fFile);
    struct stat info {};
    // Opens nothing; it notes whether something stands at the path, which later decides how a
    // failure is handled. lstat does not follow links, so a link whose target is missing counts as
    // present too.
    fReplacing = ::lstat(path.c_str(), &info) == 0;
    fContents.clear();
}

void TTabTextExportItemCommand::WriteItem(TItem* item) {
    fProgress->Advance(1, true);
    mm::Handle text = mm::NewHandle(0);
    FailNil(text);
    // The handle is disposed of on both ways out, and its bytes are copied into fContents before
    // it goes.
    try {
        item->GetExportText(text);
    } catch (...) {
        mm::DisposeHandle(text);
        throw;
    }
    fContents.append(*text, *text + mm::GetHandleSize(text));
    mm::DisposeHandle(text);
    // Cancelling is looked at after the item's text was added, so the item in hand is still part
    // of the contents. The failure leaves the walk and lands in DoIt's handler.
    if (fProgress->IsCancelled())
        Failure(0, kCancelMessage);
}

void TTabTextExportItemCommand::WriteItems() {
    if (fOnlySelected) {
        fListView->EachSelectedItem(
            [](TItem* item, void* self) { static_cast<TTabTextExportItemCommand*>(self)->WriteItem(item); }, this);
        return;
    }
    for (int32_t i = 1; i <= fItemList->GetSize(); ++i)
        WriteItem(fItemList->ItemAt(i));
}

void TTabTextExportItemCommand::WriteContents() {
    WriteExportFile(fFile, fContents, fReplacing, fFileType, fCreator);
}

// OpenFile comes first because the failure handler depends on fReplacing. The number of items is
// counted beforehand so the progress bar has its maximum, and for a selection that takes an extra
// walk.
void TTabTextExportItemCommand::DoIt() {
    OpenFile();
    int32_t count = fItemList->GetSize();
    if (fOnlySelected) {
        count = 0;
        fListView->EachSelectedItem([](TItem*, void* total) { ++*static_cast<int32_t*>(total); }, &count);
    }
    fProgress = NewProgress();
    try {
        fProgress->SetMessage(GetProgressMessage(), false);
        fProgress->SetMaximum(count, false);
        fProgress->ShowProgressWindow();
        WriteItems();
    } catch (...) {
        // Cancelling ends here as well: stopped during item 3 of 10 with no file there before, the
        // export leaves a file with three items.
        fProgress->Free();
        fProgress = nullptr;
        // Without a file before, the items written so far stay as the
        // export's result; a file being replaced is left whole.
        if (!fReplacing)
            PutExportFile(fFile, fContents, false);
        throw;
    }
    fProgress->CloseProgressWindow();
    // The contents are complete at this point, so an existing file is not touched before all items
    // have given their text. This step lies outside the try block, so a failure in it does not
    // write the partial result.
    WriteContents();
}

void InitUItemList() {}
