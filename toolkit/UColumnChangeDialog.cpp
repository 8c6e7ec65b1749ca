/*
 * Lets a person choose which columns an entity list shows, with their order, justification, font
 * and row options, and applies the choice as an undoable command. A click on the icon makes the
 * command, whose DoIt saves the list's present state, runs the modal dialog and writes the result
 * into the list if something changed. The dialog's column list edits the command's new-column
 * vectors through borrowed pointers, which must be set before its rows are filled. Buttons, keys,
 * double clicks and drops end in InsertColumnRow or RemoveColumnRow, which keep rows and vectors
 * in step. A drag carries field numbers, while its source rows wait in one record shared by the
 * program.
 */
#include "UColumnChangeDialog.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "UApplication.h"
#include "UButtons.h"
#include "UEntityCommands.h"
#include "UFailure.h"
#include "UHFDialogs.h"
#include "UIconFamilyView.h"
#include "UMacApp.h"
#include "UViewResources.h"
#include "UWindow.h"
#include "cg/Context.h"
#include "ui/Drags.h"

MA_DEFINE_CLASS(TColumnChangeDialog, TDialogView)
MA_DEFINE_CLASS(TFieldNameListView, TKeyTextGridView)
MA_DEFINE_CLASS(TDisplayColumnsListView, TKeyTextGridView)
MA_DEFINE_CLASS(TDisplayColumnChangeIcon, TCGImageView)
MA_DEFINE_CLASS(TDisplayColumnChangeCommand, TCommand)
MA_DEFINE_CLASS(TDragColumnChangeCommand, TDragRowCommand)
MA_DEFINE_CLASS(TDragDisplayColumnChangeCommand, TDragColumnChangeCommand)

namespace {

constexpr int32_t kColumnDialogNilObject = -108;
constexpr uint32_t kColumnEntityFlavor = 0x454E5449; // 'ENTI'
constexpr int16_t kRightArrowChar = 29;
constexpr int16_t kLeftArrowChar = 28;
constexpr int16_t kBackspaceChar = 8;
constexpr int16_t kDeleteChar = 127;
// Clear is recognised by its key code, the other keys of this group by their character.
constexpr int16_t kClearKeyCode = 71;

// These identifiers must agree with the views in the dialog's resource, since FindSubView looks
// the items up by them and a missing radio, button or popup is passed over without a failure.
constexpr uint32_t kOKItem = 0x4F4B2020;   // 'OK  '
constexpr uint32_t kLeftItem = 0x4C454654; // 'LEFT'
constexpr uint32_t kRightItem = 0x52494754; // 'RIGT'
constexpr uint32_t kLeftRadio = 0x4C494E4B; // 'LINK'
constexpr uint32_t kCentreRadio = 0x5A454E54; // 'ZENT'
constexpr uint32_t kRightRadio = 0x52454348; // 'RECH'
constexpr uint32_t kFontItem = 0x464F4E54;  // 'FONT'
constexpr uint32_t kSizeItem = 0x53495A45;  // 'SIZE'
constexpr uint32_t kStripesItem = 0x53545250; // 'STRP'
constexpr uint32_t kMultiLineItem = 0x4D554C54; // 'MULT'
constexpr uint32_t kFieldListItem = 0x49544D53; // 'ITMS'
constexpr uint32_t kColumnListItem = 0x41525259; // 'ARRY'
constexpr uint32_t kDialogItem = 0x444C4F47; // 'DLOG'

// The running column drag of this program: the list it started in and the
// rows of its items in order.
struct RunningColumnDrag {
    // Not owned. The address is compared with a drag's source view, and handed on in the items,
    // only while the drag command lives.
    TView* source = nullptr;
    std::vector<int16_t> rows;
    // The command that filled the record. It is only compared, which is why an untyped pointer is
    // enough.
    const void* owner = nullptr;
};
RunningColumnDrag gColumnDrag;

// The layout is 8 bytes in the machine's own byte order: the tag in the first 4, then the field
// number widened to 32 bits. ColumnDragItemsOf reads it back the same way, so both have to change
// together.
std::string ColumnInfoBytes(int16_t field) {
    const uint32_t tag = kColumnInfoTag;
    const int32_t number = field;
    std::string bytes(8, '\0');
    std::memcpy(bytes.data(), &tag, 4);
    std::memcpy(bytes.data() + 4, &number, 4);
    return bytes;
}

// The search starts at the superview, so the view itself is not considered. The lists call this
// after their base has read the resource, when their place in the dialog is known.
TColumnChangeDialog* ColumnDialogOf(TView* view) {
    for (TView* v = view ? view->fSuperView : nullptr; v; v = v->fSuperView)
        if (auto* dialog = dynamic_cast<TColumnChangeDialog*>(v))
            return dialog;
    return nullptr;
}

// A missing radio counts as off.
bool IsRadioOn(TView* dialog, uint32_t identifier) {
    auto* radio = dynamic_cast<TRadio*>(dialog ? dialog->FindSubView(identifier) : nullptr);
    return radio && radio->IsOn();
}

// The other two radios are switched off by hand after this one goes on. If it is on already,
// nothing is touched.
void TurnRadioOn(TView* dialog, uint32_t identifier) {
    auto* radio = dynamic_cast<TRadio*>(dialog ? dialog->FindSubView(identifier) : nullptr);
    if (radio && !radio->IsOn()) {
        radio->SetState(true, true);
        for (TView* other : {dialog->FindSubView(kLeftRadio), dialog->FindSubView(kCentreRadio),
                             dialog->FindSubView(kRightRadio)})
            if (auto* r = dynamic_cast<TRadio*>(other); r && r != radio)
                r->SetState(false, true);
    }
}

// 0 is left and 1 is centred; every other value, such as the -1 that GetSelectedJustification
// gives, is right.
uint32_t RadioOfJustification(int16_t justification) {
    return justification == 0 ? kLeftRadio : justification == 1 ? kCentreRadio : kRightRadio;
}

// The text is emptied first, so without a model, a list or an entity list the title is empty and
// not left over from the caller.
void ColumnTitleOf(TEntityTextGridView* list, int16_t field, std::string& text) {
    text.clear();
    if (EntityViewModel* model = GetEntityViewModel(); model && list && list->fEntityList)
        model->GetColumnTitle(list->fEntityList, field, text);
}

} // namespace

// ------------------------------------------------------------ shared with the sort dialog

// Dims and disables, or undims and enables, an item whose state differs.
void SetDialogItemDimmed(TView* item, bool dimmed) {
    // The cast also covers a null item, so callers may pass the result of FindSubView unchecked.
    // Only the dimming is compared: an item that is dimmed as asked keeps its enabled state.
    auto* control = dynamic_cast<TControl*>(item);
    if (!control || control->IsDimmed() == dimmed)
        return;
    control->SetDimmed(dimmed, true);
    control->SetViewEnabled(!dimmed, true);
}

// Presses a button of the dialog as a click would: its event goes up to
// the dialog.
void PressDialogButton(TView* dialog, uint32_t identifier) {
    if (!dialog)
        return;
    auto* button = dynamic_cast<TCtlMgr*>(dialog->FindSubView(identifier));
    // A key or a double click must not do what a click on a dimmed button could not, so the
    // button's state is checked before its event is sent.
    if (!button || !button->IsViewEnabled() || button->IsDimmed())
        return;
    button->DoEvent(button, kButtonEvent);
}

// Two clicks can lie close together and still fall on neighbouring rows. Comparing the cells keeps
// such a pair from counting as a double click on the second row.
bool ClicksOnSameCell(TMultiColumnTextListView& list, VPoint a, VPoint b) {
    int16_t rowA = 0, columnA = 0, rowB = 0, columnB = 0;
    list.IdentifyPoint(a, rowA, columnA);
    list.IdentifyPoint(b, rowB, columnB);
    return rowA == rowB && columnA == columnB;
}

// The count must be exactly 2, so a third quick click does not press the button again. Points
// outside the cells are refused by the part and by the row.
bool IsDoubleClickOnRow(TMultiColumnTextListView& list, VPoint point, const EventInfo& event) {
    int16_t row = 0, column = 0;
    return event.clickCount == 2 && list.IdentifyPoint(point, row, column) == kGridCellPart && row >= 1;
}

// ------------------------------------------------------------ the drag

std::vector<ColumnDragItem> ColumnDragItemsOf(ui::DragRef drag) {
    std::vector<ColumnDragItem> items;
    if (!drag)
        return items;
    const std::string mime = FlavorToMimeType(kColumnEntityFlavor);
    // The recorded rows count only if the drag really started in the recorded list. Otherwise the
    // items keep their default source and row and are treated as coming from elsewhere.
    TView* source = gColumnDrag.source && drag->sourceView && gColumnDrag.source->fHIView == drag->sourceView
                        ? gColumnDrag.source
                        : nullptr;
    size_t index = 0;
    for (const auto& [type, bytes] : drag->flavors) {
        if (type != mime || bytes.size() < 8)
            continue;
        uint32_t tag = 0;
        int32_t field = 0;
        std::memcpy(&tag, bytes.data(), 4);
        std::memcpy(&field, bytes.data() + 4, 4);
        if (tag != kColumnInfoTag)
            continue;
        ColumnDragItem item;
        item.field = static_cast<int16_t>(field);
        // The nth column item belongs to the nth recorded row, because AddRowDragItem adds one row
        // and one flavour at a time.
        if (source && index < gColumnDrag.rows.size()) {
            item.source = source;
            item.row = gColumnDrag.rows[index];
        }
        // Counted only for items that passed the tests, so a foreign flavour in between does not
        // shift the pairing with the rows.
        ++index;
        items.push_back(item);
    }
    return items;
}

// Flavours of other types are ignored, but one flavour of the column type that is too short for a
// tag or has another tag refuses the whole drag. At least one good one is needed.
bool IsColumnDrag(ui::DragRef drag) {
    if (!drag)
        return false;
    const std::string mime = FlavorToMimeType(kColumnEntityFlavor);
    bool any = false;
    for (const auto& [type, bytes] : drag->flavors) {
        if (type != mime)
            continue;
        uint32_t tag = 0;
        if (bytes.size() < 4)
            return false;
        std::memcpy(&tag, bytes.data(), 4);
        if (tag != kColumnInfoTag)
            return false;
        any = true;
    }
    return any;
}

// A drop can go before any row or after the last one. With 3 rows, targets 1 to 4 are kept, and
// anything else, such as 0, becomes 4, the end.
int16_t ColumnDropRow(TMultiColumnTextListView* list) {
    const int16_t row = list->fDropTargetRow;
    return row >= 1 && row <= list->fRowCount + 1 ? row : static_cast<int16_t>(list->fRowCount + 1);
}

void TDragColumnChangeCommand::InitDragColumnChangeCommand(EventInfo& event, TMultiColumnTextListView* view) {
    InitDragRowCommand(event, view);
}

// Rows count from 1 and the vector from 0. A row without a field gives 0. The subclass for the
// column list overrides this to read that list's numbers, and AddRowDragItem uses whichever
// applies.
int16_t TDragColumnChangeCommand::GetRowFieldNo(int16_t row) {
    auto* list = dynamic_cast<TFieldNameListView*>(fList);
    if (!list || row < 1 || row > static_cast<int16_t>(list->fFieldNumbers.size()))
        return 0;
    return list->fFieldNumbers[static_cast<size_t>(row - 1)];
}

void TDragColumnChangeCommand::AddRowDragItem(int16_t row) {
    if (!fDrag)
        return;
    // The first row of a new drag finds another owner and starts the record afresh; the rows that
    // follow are added to it.
    if (gColumnDrag.owner != this) {
        gColumnDrag = RunningColumnDrag{fList, {}, this};
    }
    // Recorded in the same order as the flavours, which is how ColumnDragItemsOf finds the row of
    // each item.
    gColumnDrag.rows.push_back(row);
    FailOSErr(ui::AddDragItemFlavor(fDrag, FlavorToMimeType(kColumnEntityFlavor), ColumnInfoBytes(GetRowFieldNo(row))));
}

void TDragColumnChangeCommand::Free() {
    // Cleared only while it is still this command's record, since a later drag may have taken it
    // over. Without this the record would keep pointing to a list that may be gone.
    if (gColumnDrag.owner == this)
        gColumnDrag = RunningColumnDrag{};
    TDragRowCommand::Free();
}

void TDragDisplayColumnChangeCommand::InitDragDisplayColumnChangeCommand(EventInfo& event,
                                                                         TMultiColumnTextListView* view) {
    InitDragColumnChangeCommand(event, view);
}

int16_t TDragDisplayColumnChangeCommand::GetRowFieldNo(int16_t row) {
    auto* list = dynamic_cast<TDisplayColumnsListView*>(fList);
    // This list does not own its numbers: the pointer is null until RunDialog has lent it the
    // command's vector.
    if (!list || !list->fFieldNumbers || row < 1 || row > static_cast<int16_t>(list->fFieldNumbers->size()))
        return 0;
    return (*list->fFieldNumbers)[static_cast<size_t>(row - 1)];
}

// ------------------------------------------------------------ the dialog

void TColumnChangeDialog::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record,
                                           int32_t length, int32_t& position) {
    // Until ShowSettings names the list being configured, both lists in the dialog show empty
    // titles.
    fConfiguredList = nullptr;
    TDialogView::InitFromResource(document, superview, record, length, position);
}

// Looked up afresh at each call. The result is null when the item is missing or of another class,
// and callers check for that.
TFieldNameListView* TColumnChangeDialog::FieldList() {
    return dynamic_cast<TFieldNameListView*>(FindSubView(kFieldListItem));
}

TDisplayColumnsListView* TColumnChangeDialog::ColumnList() {
    return dynamic_cast<TDisplayColumnsListView*>(FindSubView(kColumnListItem));
}

// The first flag covers the three justification radios together. The two lists call this as they
// gain or lose the target and as their selection changes, so the buttons follow the active list.
void TColumnChangeDialog::UpdateButtons(bool justificationDimmed, bool leftDimmed, bool rightDimmed) {
    for (uint32_t radio : {kLeftRadio, kCentreRadio, kRightRadio})
        SetDialogItemDimmed(FindSubView(radio), justificationDimmed);
    SetDialogItemDimmed(FindSubView(kLeftItem), leftDimmed);
    SetDialogItemDimmed(FindSubView(kRightItem), rightDimmed);
}

// A list must keep at least one column, so callers dim OK when the column list is empty. The
// default item is withdrawn with it, so that the dialog does not go on naming a dimmed button as
// its default.
void TColumnChangeDialog::SetOKDimmed(bool dimmed) {
    SetDialogItemDimmed(FindSubView(kOKItem), dimmed);
    fDefaultItem = dimmed ? kNoIdentifier : kOKItem;
}

int16_t TColumnChangeDialog::GetSelectedJustification() {
    if (IsRadioOn(this, kLeftRadio))
        return 0;
    if (IsRadioOn(this, kCentreRadio))
        return 1;
    // Right, and also the answer when no radio is on.
    return -1;
}

// The column list must already have its two vectors, because this only gives it as many rows as
// there are columns. The other controls are filled from the list's present settings.
void TColumnChangeDialog::ShowSettings(TEntityTextGridView* list, int16_t count,
                                       const std::vector<int16_t>& justifications,
                                       const std::vector<int16_t>& fields) {
    // Set before any row is made, since both lists take their titles from the configured list.
    fConfiguredList = list;
    TDisplayColumnsListView* columns = ColumnList();
    TFieldNameListView* names = FieldList();
    FailNil(columns);
    FailNil(names);
    (void)justifications;
    (void)fields;
    // DeleteRows drops rows alone. RemoveColumnRow would also erase the command's vectors, which
    // hold the columns about to be shown.
    if (columns->fRowCount > 0)
        columns->DeleteRows(1, columns->fRowCount);
    columns->InsertRowsLast(count);
    SetOKDimmed(columns->fRowCount == 0);
    // The numbers come first because the row count is taken from them: one row for each field.
    names->SetFieldNumbers(list->GetColumnOrder());
    if (names->fRowCount > 0)
        names->DeleteRows(1, names->fRowCount);
    names->InsertRowsLast(static_cast<int16_t>(names->fFieldNumbers.size()));

    // The font name is a Pascal string: the first byte is its length and the characters follow.
    ListDisplaySettingsRecord settings{};
    list->FillColumnSettings(settings);
    if (auto* font = dynamic_cast<TFontNamePopUp*>(FindSubView(kFontItem)))
        font->SetNameValue(std::string(reinterpret_cast<const char*>(settings.fontName + 1), settings.fontName[0]));
    if (auto* size = dynamic_cast<TFontSizePopUp*>(FindSubView(kSizeItem)))
        size->SetSizeValue(settings.fontSize);
    // The box shows the list's present option even when the list does not allow a change; it is
    // then dimmed, so reading it back on OK gives the same bit.
    if (auto* stripes = dynamic_cast<TCheckBox*>(FindSubView(kStripesItem))) {
        stripes->SetState((settings.options & kListStripedRowsBit) != 0, false);
        SetDialogItemDimmed(stripes, !list->fStripesChangeable);
    }
    if (auto* multi = dynamic_cast<TCheckBox*>(FindSubView(kMultiLineItem))) {
        multi->SetState((settings.options & kListMultiLineRowsBit) != 0, false);
        SetDialogItemDimmed(multi, !list->fMultiLineChangeable);
    }
}

void TColumnChangeDialog::DoEvent(TMAObject* source, int16_t eventNumber) {
    TDialogView::DoEvent(source, eventNumber);
    TDisplayColumnsListView* columns = ColumnList();
    TFieldNameListView* names = FieldList();
    if (!columns || !names)
        return;
    // An event may come from an object that is not a view. It then gets no identifier and matches
    // none of the button or radio branches.
    auto* view = dynamic_cast<TView*>(source);
    const uint32_t from = view ? view->fIdentifier : kNoIdentifier;
    if (eventNumber == kButtonEvent && from == kLeftItem) {
        if (columns->HasSelection())
            columns->RemoveColumnRow(columns->FirstSelectedRow());
    } else if (eventNumber == kButtonEvent && from == kRightItem) {
        // The new column goes after the last one with the justification the radios show. The field
        // stays in the field list, and no check keeps the same field from being added twice.
        if (names->HasSelection()) {
            const int16_t row = names->FirstSelectedRow();
            if (row >= 1 && row <= static_cast<int16_t>(names->fFieldNumbers.size()))
                columns->InsertColumnRow(static_cast<int16_t>(columns->fRowCount + 1),
                                         names->fFieldNumbers[static_cast<size_t>(row - 1)],
                                         GetSelectedJustification());
        }
    } else if (eventNumber == kRadioEvent && (from == kLeftRadio || from == kCentreRadio || from == kRightRadio)) {
        // A radio changes an existing column only while the column list is active. With the field
        // list active it merely sets the justification that the next added column will get.
        if (columns->IsTarget() && columns->HasSelection()) {
            columns->SetRowJustification(columns->FirstSelectedRow(), GetSelectedJustification());
            SetOKDimmed(columns->fRowCount == 0);
        }
    } else if (eventNumber == kEventBecameTarget && view == names) {
        // Only one of the lists shows itself active.
        columns->ActivateTree(false);
    }
    // Judged after the branches above have changed the rows, so removing the last column dims OK
    // at once and adding one brings it back.
    if (eventNumber == kButtonEvent || eventNumber == kSelectionChangedEvent)
        SetOKDimmed(columns->fRowCount == 0);
}

// ------------------------------------------------------------ the field list

void TFieldNameListView::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record,
                                          int32_t length, int32_t& position) {
    fFieldNumbers.clear();
    TKeyTextGridView::InitFromResource(document, superview, record, length, position);
    // Done after the base has read the resource, as the search climbs through the superviews.
    fDialog = ColumnDialogOf(this);
    fFitLastColumn = true;
    SetRowDragAllowed(true);
}

void TFieldNameListView::Free() {
    fFieldNumbers.clear();
    TKeyTextGridView::Free();
}

bool TFieldNameListView::ClicksAreClose(VPoint a, VPoint b) {
    return TKeyTextGridView::ClicksAreClose(a, b) && ClicksOnSameCell(*this, a, b);
}

TCommand* TFieldNameListView::DoKeyCommand(int16_t character, int16_t keyCode, EventInfo& event) {
    // The right arrow acts as the button that moves a field to the column list, and is used up
    // even if that button is dimmed.
    if (character == kRightArrowChar) {
        PressDialogButton(fDialog, kRightItem);
        return nullptr;
    }
    return TKeyTextGridView::DoKeyCommand(character, keyCode, event);
}

void TFieldNameListView::DoEvent(TMAObject* source, int16_t eventNumber) {
    TKeyTextGridView::DoEvent(source, eventNumber);
    // Events passed on from other objects must not move the buttons, so only the list's own are
    // answered.
    if (source != this || !fDialog)
        return;
    // With this list active, the left button is dimmed because it works on the other list, and the
    // right one waits for a selection. The radios stay usable to prepare the next column's
    // justification.
    if (eventNumber == kEventBecameTarget)
        fDialog->UpdateButtons(false, true, !HasSelection());
    else if (eventNumber == kEventStoppedTarget)
        fDialog->UpdateButtons(true, true, true);
}

TCommand* TFieldNameListView::DoMouseCommand(VPoint point, EventInfo& event, VPoint tolerance) {
    if (IsDoubleClickOnRow(*this, point, event)) {
        PressDialogButton(fDialog, kRightItem);
        return nullptr;
    }
    return TKeyTextGridView::DoMouseCommand(point, event, tolerance);
}

bool TFieldNameListView::CanAcceptDrag(ui::DragRef drag) { return IsColumnDrag(drag); }

// Dropping a column here takes it out of the column list. The removal happens at once in the
// dialog, so a column drag gives no command back.
TCommand* TFieldNameListView::NewDropCommand(ui::DragRef drag) {
    if (!IsColumnDrag(drag))
        return TKeyTextGridView::NewDropCommand(drag);
    TDisplayColumnsListView* columns = fDialog ? fDialog->ColumnList() : nullptr;
    if (!columns)
        return nullptr;
    for (const ColumnDragItem& item : ColumnDragItemsOf(drag)) {
        // Fields dragged from this list, or from elsewhere, have nothing to remove and are passed
        // over.
        if (item.source != columns || item.row == 0)
            continue;
        columns->RemoveColumnRow(item.row);
        if (const int16_t row = FindRowOfField(item.field))
            InvalidateCell(GridCell{.v = row, .h = 1});
    }
    return nullptr;
}

// The base sets the selection first, so HasSelection already gives the new state. Without the
// target test, a selection set while the column list is active would change that list's buttons.
void TFieldNameListView::SetSelection(const cg::Shape& cells, bool extend, bool add, bool redraw) {
    TKeyTextGridView::SetSelection(cells, extend, add, redraw);
    if (fDialog && IsTarget())
        fDialog->UpdateButtons(!HasSelection(), true, !HasSelection());
}

void TFieldNameListView::GetCellText(GridCell cell, std::string& text) {
    text.clear();
    // An unknown row, or a list outside the dialog, leaves the text empty.
    if (cell.v < 1 || cell.v > static_cast<int16_t>(fFieldNumbers.size()) || !fDialog)
        return;
    ColumnTitleOf(fDialog->fConfiguredList, fFieldNumbers[static_cast<size_t>(cell.v - 1)], text);
}

void TFieldNameListView::DrawCellText(cg::Context* context, const CGRect& rect, GridCell cell) {
    CGRect inset = rect;
    // The text keeps 5 units free on each side: a cell 100 wide leaves 90. Cells narrower than 10
    // get width 0, not a negative one.
    inset.origin.x += 5;
    inset.size.width = std::max(0.0f, inset.size.width - 10);
    std::string text;
    GetCellTextFor(text, 1, cell);
    DrawTextLine(context, text, inset, GetColumnJustification(cell));
}

TCommand* TFieldNameListView::NewDragRowCommand(EventInfo& event) {
    return NewInitialisedCommand<TDragColumnChangeCommand>(
        [&](TDragColumnChangeCommand* c) { c->InitDragColumnChangeCommand(event, this); });
}

// The rows are not sorted: type-select stops only at a row that starts with
// the typed text.
int16_t TFieldNameListView::CompareTypedPrefix(std::string_view text) {
    const int16_t order = TKeyTextGridView::CompareTypedPrefix(text);
    return order == -1 ? 1 : order;
}

// Gives the row counted from 1, or 0 when the field is not listed. Callers use 0 as false.
int16_t TFieldNameListView::FindRowOfField(int16_t field) {
    for (size_t i = 0; i < fFieldNumbers.size(); ++i)
        if (fFieldNumbers[i] == field)
            return static_cast<int16_t>(i + 1);
    return 0;
}

void TFieldNameListView::SetFieldNumbers(std::vector<int16_t> fields) { fFieldNumbers = std::move(fields); }

// ------------------------------------------------------------ the column list

void TDisplayColumnsListView::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record,
                                               int32_t length, int32_t& position) {
    // Cleared before the base reads the resource, so that nothing it calls finds a stale pointer.
    fDialog = nullptr;
    fJustifications = nullptr;
    fFieldNumbers = nullptr;
    fLeftIcon = fCentreIcon = fRightIcon = nullptr;
    TKeyTextGridView::InitFromResource(document, superview, record, length, position);
    fDialog = ColumnDialogOf(this);
    SetRowDragAllowed(true);
    // Columns are dropped between rows, which is why ColumnDropRow also allows the place after the
    // last row.
    fAcceptsDropBetweenRows = true;
    fDropBetweenRows = true;
    fLeftIcon = MakeJustificationIcon(kLeftJustifiedIcon);
    fCentreIcon = MakeJustificationIcon(kCentredIcon);
    fRightIcon = MakeJustificationIcon(kRightJustifiedIcon);
    fIconColumn = 1;
    fFitLastColumn = true;
}

// The three icons belong to this list and are freed here. The two vectors are borrowed from the
// command and are left alone.
void TDisplayColumnsListView::Free() {
    // An icon may be missing if the set-up stopped half way, so each slot is checked, and it is
    // emptied after freeing.
    for (TIconFamilyFromFile** icon : {&fLeftIcon, &fCentreIcon, &fRightIcon})
        if (*icon) {
            (*icon)->Free();
            *icon = nullptr;
        }
    TKeyTextGridView::Free();
}

TIconFamilyFromFile* TDisplayColumnsListView::MakeJustificationIcon(int16_t id) {
    auto* family = static_cast<TIconFamilyFromFile*>(NewObjectOfClass(&TIconFamilyFromFile::ClassRef()));
    FailNil(family);
    // A failure frees the family on the way out.
    family->InitFamily(kNoIconType, id, 16);
    return family;
}

bool TDisplayColumnsListView::ClicksAreClose(VPoint a, VPoint b) {
    return TKeyTextGridView::ClicksAreClose(a, b) && ClicksOnSameCell(*this, a, b);
}

TCommand* TDisplayColumnsListView::DoKeyCommand(int16_t character, int16_t keyCode, EventInfo& event) {
    // These keys stand for the left button, which removes the selected column. The key is used up
    // even when that button is dimmed.
    if (character == kBackspaceChar || character == kLeftArrowChar || character == kDeleteChar ||
        keyCode == kClearKeyCode) {
        PressDialogButton(fDialog, kLeftItem);
        return nullptr;
    }
    return TKeyTextGridView::DoKeyCommand(character, keyCode, event);
}

void TDisplayColumnsListView::DoEvent(TMAObject* source, int16_t eventNumber) {
    TKeyTextGridView::DoEvent(source, eventNumber);
    if (source != this || !fDialog)
        return;
    if (eventNumber == kEventBecameTarget) {
        // On becoming active the list sets the radios to the selected column's justification,
        // since they may still show what was chosen for the field list.
        if (HasSelection() && fJustifications) {
            const int16_t row = FirstSelectedRow();
            if (row >= 1 && row <= static_cast<int16_t>(fJustifications->size()))
                TurnRadioOn(fDialog, RadioOfJustification((*fJustifications)[static_cast<size_t>(row - 1)]));
        }
        // Radios and left button need a selected column to work on; the right button belongs to
        // the field list.
        fDialog->UpdateButtons(!HasSelection(), !HasSelection(), true);
    } else if (eventNumber == kEventStoppedTarget) {
        fDialog->UpdateButtons(true, true, true);
    }
}

TCommand* TDisplayColumnsListView::DoMouseCommand(VPoint point, EventInfo& event, VPoint tolerance) {
    if (IsDoubleClickOnRow(*this, point, event)) {
        PressDialogButton(fDialog, kLeftItem);
        return nullptr;
    }
    return TKeyTextGridView::DoMouseCommand(point, event, tolerance);
}

bool TDisplayColumnsListView::CanAcceptDrag(ui::DragRef drag) { return IsColumnDrag(drag); }

// The flavours are not judged one by one here; CanAcceptDrag looks at the drag as a whole.
bool TDisplayColumnsListView::AcceptsDragFlavor(ui::DragRef, const CurrentDrag&) { return true; }

// The change stays part of the dialog until OK: no command.
TCommand* TDisplayColumnsListView::NewDropCommand(ui::DragRef drag) {
    if (!IsColumnDrag(drag))
        return TKeyTextGridView::NewDropCommand(drag);
    int16_t position = ColumnDropRow(this);
    for (const ColumnDragItem& item : ColumnDragItemsOf(drag)) {
        // A field that comes in as a new column takes the justification the radios show.
        int16_t justification = fDialog ? fDialog->GetSelectedJustification() : 0;
        if (item.source == this && item.row != 0) {
            // A column moved within this list keeps its own justification, which must be read
            // before RemoveColumnRow erases it.
            if (fJustifications && item.row >= 1 && item.row <= static_cast<int16_t>(fJustifications->size()))
                justification = (*fJustifications)[static_cast<size_t>(item.row - 1)];
            // Taking out a row above the target moves the target up by one. Moving row 1 of A, B,
            // C, D to position 3 makes the position 2, and the result is B, A, C, D.
            if (item.row < position)
                --position;
            RemoveColumnRow(item.row);
        } else if (item.source && item.source != this && fDialog && item.source != fDialog->FieldList()) {
            continue;
        }
        InsertColumnRow(position, item.field, justification);
    }
    return nullptr;
}

// The radios follow the selected column only while this list is the target. Otherwise a selection
// made here would overwrite the justification a person has set for the next field.
void TDisplayColumnsListView::SetSelection(const cg::Shape& cells, bool extend, bool add, bool redraw) {
    TKeyTextGridView::SetSelection(cells, extend, add, redraw);
    if (!fDialog || !IsTarget())
        return;
    if (HasSelection() && fJustifications) {
        const int16_t row = FirstSelectedRow();
        if (row >= 1 && row <= static_cast<int16_t>(fJustifications->size()))
            TurnRadioOn(fDialog, RadioOfJustification((*fJustifications)[static_cast<size_t>(row - 1)]));
    }
    fDialog->UpdateButtons(!HasSelection(), false, true);
}

void TDisplayColumnsListView::GetCellText(GridCell cell, std::string& text) {
    text.clear();
    // No vector, no dialog or a row beyond the fields gives an empty text.
    if (!fFieldNumbers || cell.v < 1 || cell.v > static_cast<int16_t>(fFieldNumbers->size()) || !fDialog)
        return;
    ColumnTitleOf(fDialog->fConfiguredList, (*fFieldNumbers)[static_cast<size_t>(cell.v - 1)], text);
}

// Each row stands for a column of the configured list, so the justification depends on the row,
// not on this list's own column. The titles are thus set as the column itself will be.
int16_t TDisplayColumnsListView::GetColumnJustification(GridCell cell) {
    if (fJustifications && cell.v >= 1 && cell.v <= static_cast<int16_t>(fJustifications->size()))
        return (*fJustifications)[static_cast<size_t>(cell.v - 1)];
    return 0;
}

TCommand* TDisplayColumnsListView::NewDragRowCommand(EventInfo& event) {
    return NewInitialisedCommand<TDragDisplayColumnChangeCommand>(
        [&](TDragDisplayColumnChangeCommand* c) { c->InitDragDisplayColumnChangeCommand(event, this); });
}

TIconFamily* TDisplayColumnsListView::GetRowIcon(int16_t row) {
    const int16_t justification = GetColumnJustification(GridCell{.v = row, .h = 1});
    // The same three cases as in RadioOfJustification: 0, 1, and anything else for right.
    return justification == 0 ? fLeftIcon : justification == 1 ? fCentreIcon : fRightIcon;
}

int16_t TDisplayColumnsListView::CompareTypedPrefix(std::string_view text) {
    const int16_t order = TKeyTextGridView::CompareTypedPrefix(text);
    // These rows stand in display order, not by title, so -1 becomes 1 here as in the field list.
    return order == -1 ? 1 : order;
}

// Writes into the command's vector; the configured list itself does not change before OK. The cell
// is redrawn because both its text and its icon depend on the value.
void TDisplayColumnsListView::SetRowJustification(int16_t row, int16_t justification) {
    if (!fJustifications || row < 1 || row > static_cast<int16_t>(fJustifications->size()))
        return;
    (*fJustifications)[static_cast<size_t>(row - 1)] = justification;
    InvalidateCell(GridCell{.v = row, .h = 1});
}

// Positions run from 1 to one past the last row. The row, the field number and the justification
// go in at the same place, so that row n always matches entry n - 1 of both vectors.
void TDisplayColumnsListView::InsertColumnRow(int16_t position, int16_t field, int16_t justification) {
    if (!fFieldNumbers || !fJustifications || position < 1 || position > fRowCount + 1)
        return;
    const int16_t before = fRowCount;
    InsertRowsBefore(position, 1);
    // If the row was not added, the vectors must stay as they are, or they would be longer than
    // the list.
    if (fRowCount == before)
        return;
    fFieldNumbers->insert(fFieldNumbers->begin() + (position - 1), field);
    fJustifications->insert(fJustifications->begin() + (position - 1), justification);
    // Selected after the vectors are filled, because a change of selection looks up the row's
    // justification.
    SelectRow(position, false, true, true);
    if (fDialog)
        if (TFieldNameListView* names = fDialog->FieldList())
            if (const int16_t row = names->FindRowOfField(field))
                names->InvalidateCell(GridCell{.v = row, .h = 1});
}

// Takes out a row with its entries in both vectors, then selects the same field in the field list,
// so that the right button can put it back. A row out of range does nothing.
void TDisplayColumnsListView::RemoveColumnRow(int16_t row) {
    if (!fFieldNumbers || !fJustifications || row < 1 || row > fRowCount)
        return;
    // Read before the entry is erased, as it is needed below to find the field's row.
    const int16_t field = (*fFieldNumbers)[static_cast<size_t>(row - 1)];
    // If the last row is selected, the selection moves up first, since no row would take its
    // place: removing row 4 of 4 leaves row 3 selected. A single row has none above it.
    if (row == fRowCount && IsRowSelected(row) && row > 1)
        SelectRow(static_cast<int16_t>(row - 1), false, true, true);
    DeleteRows(row, 1);
    fFieldNumbers->erase(fFieldNumbers->begin() + (row - 1));
    fJustifications->erase(fJustifications->begin() + (row - 1));
    if (fDialog)
        if (TFieldNameListView* names = fDialog->FieldList())
            if (const int16_t fieldRow = names->FindRowOfField(field)) {
                names->InvalidateCell(GridCell{.v = fieldRow, .h = 1});
                names->SelectRow(fieldRow, false, true, true);
            }
}

int16_t TDisplayColumnsListView::FindRowOfField(int16_t field) {
    if (!fFieldNumbers)
        return 0;
    for (size_t i = 0; i < fFieldNumbers->size(); ++i)
        if ((*fFieldNumbers)[i] == field)
            return static_cast<int16_t>(i + 1);
    return 0;
}

// The pointer is only borrowed: the vector must live as long as the list uses it. RunDialog lends
// members of the command, which outlives the dialog.
void TDisplayColumnsListView::SetFieldNumbers(std::vector<int16_t>* fields) { fFieldNumbers = fields; }

void TDisplayColumnsListView::SetJustifications(std::vector<int16_t>* justifications) {
    fJustifications = justifications;
}

// ------------------------------------------------------------ the icon

TEntityTextGridView* TDisplayColumnChangeIcon::GetListView() {
    // The icon works on the first entity list among the subviews of its superview, and gives null
    // if there is none.
    if (!fSuperView)
        return nullptr;
    TEntityTextGridView* found = nullptr;
    fSuperView->EachSubView(
        [](TView* view, void* data) {
            // The visits go on after a match, so a later list must not replace the one found
            // first.
            auto* first = static_cast<TEntityTextGridView**>(data);
            if (!*first)
                *first = dynamic_cast<TEntityTextGridView*>(view);
        },
        &found);
    return found;
}

TCommand* TDisplayColumnChangeIcon::DoMouseCommand(VPoint, EventInfo&, VPoint) {
    // A missing list is not caught here; the command's initialisation fails on null.
    TEntityTextGridView* list = GetListView();
    return NewInitialisedCommand<TDisplayColumnChangeCommand>([&](TDisplayColumnChangeCommand* c) {
        c->InitDisplayColumnChangeCommand(kDisplayColumnsCommand, fDocument, list);
    });
}

// ------------------------------------------------------------ the command

void TDisplayColumnChangeCommand::InitDisplayColumnChangeCommand(int16_t command, TEvtHandler* context,
                                                                 TEntityTextGridView* list) {
    // Refused before anything is set up: without a list and its entity list there are no columns
    // to change and no titles to show.
    if (!list || !list->fEntityList)
        Failure(kColumnDialogNilObject, 0);
    InitCommand(command, context, list, nullptr);
    fListView = list;
    fCanUndo = true;
    // Only the display changes. The list keeps its own count of layout changes, raised in ApplyNew
    // and lowered in UndoIt.
    fCausesChange = false;
}

void TDisplayColumnChangeCommand::Free() {
    fNewFields.clear();
    fNewJustifications.clear();
    fNewWidths.clear();
    fOldFields.clear();
    fOldJustifications.clear();
    fOldWidths.clear();
    TCommand::Free();
}

void TDisplayColumnChangeCommand::SaveOldColumns() {
    TEntityTextGridView& list = *fListView;
    // Both counts start equal; RunDialog replaces the new one on OK.
    fOldCount = fNewCount = list.fColumnCount;
    fOldFields.clear();
    fOldWidths.clear();
    fOldJustifications.clear();
    for (int16_t i = 1; i <= list.fColumnCount; ++i) {
        fOldFields.push_back(list.GetColumnID(i));
        fOldWidths.push_back(list.GetColumnWidth(i));
        // A list without justifications leaves the old vector empty, which RunDialog and Apply
        // read as 0 for every column.
        if (list.fColumnJustifications)
            fOldJustifications.push_back(list.GetColumnJustification(GridCell{.v = 1, .h = i}));
    }
    // The dialog edits the new vectors, so they start as copies of the old. The justifications are
    // filled even when the old ones are empty, because the column list expects one entry for each
    // field.
    fNewFields = fOldFields;
    fNewJustifications =
        list.fColumnJustifications ? fOldJustifications : std::vector<int16_t>(static_cast<size_t>(fOldCount), 0);
}

// Gives true only for OK with a real difference in columns or settings. The new vectors may have
// been edited after a Cancel too, but DoIt then ends without applying them.
bool TDisplayColumnChangeCommand::RunDialog() {
    TWindow* window = NewWindowFromViewResource(kColumnChangeView, nullptr);
    if (!window)
        Failure(kColumnDialogNilObject, 0);
    bool changed = false;
    try {
        auto* dialog = dynamic_cast<TColumnChangeDialog*>(window->FindSubView(kDialogItem));
        if (!dialog)
            Failure(kColumnDialogNilObject, 0);
        TDisplayColumnsListView* columns = dialog->ColumnList();
        FailNil(columns);
        // The vectors must be lent before ShowSettings makes the rows, because titles,
        // justifications and icons are read from them.
        columns->SetFieldNumbers(&fNewFields);
        columns->SetJustifications(&fNewJustifications);
        dialog->ShowSettings(fListView, fNewCount, fNewJustifications, fNewFields);
        // Set just while the dialog runs modally, and cleared on the failure path as well, so it
        // does not outlast the window.
        sPosedDialog = dialog;
        uint32_t answer = dialog->PoseModally();
        sPosedDialog = nullptr;
        if (answer == kOKItem) {
            fNewCount = columns->fRowCount;
            // With different counts the loop does not run. With equal counts each index is valid
            // in both field vectors, and the first difference ends the loop.
            bool columnsChanged = fNewCount != fOldCount;
            for (int16_t i = 0; !columnsChanged && i < fNewCount; ++i) {
                const int16_t oldJustification =
                    fOldJustifications.empty() ? 0 : fOldJustifications[static_cast<size_t>(i)];
                columnsChanged = fNewFields[static_cast<size_t>(i)] != fOldFields[static_cast<size_t>(i)] ||
                                 fNewJustifications[static_cast<size_t>(i)] != oldJustification;
            }
            // Starting from the old settings keeps whatever the dialog has no control for, or
            // whose control is missing.
            fNewSettings = fOldSettings;
            if (auto* font = dynamic_cast<TFontNamePopUp*>(dialog->FindSubView(kFontItem))) {
                std::string name = font->GetNameValue();
                // One byte holds the length, so a name can have at most 255 bytes.
                if (name.size() > 255)
                    name.resize(255);
                // The whole array is compared below. Without clearing it, the tail of a longer old
                // name would remain behind a shorter new one.
                std::memset(fNewSettings.fontName, 0, sizeof fNewSettings.fontName);
                fNewSettings.fontName[0] = static_cast<uint8_t>(name.size());
                std::memcpy(fNewSettings.fontName + 1, name.data(), name.size());
            }
            if (auto* size = dynamic_cast<TFontSizePopUp*>(dialog->FindSubView(kSizeItem)))
                fNewSettings.fontSize = size->GetSizeValue();
            // Sets or clears one option bit by its check box and leaves the others as they were; a
            // missing box changes nothing.
            auto flag = [&](uint32_t item, uint8_t bit) {
                if (auto* box = dynamic_cast<TCheckBox*>(dialog->FindSubView(item)))
                    fNewSettings.options =
                        static_cast<uint8_t>(box->IsChecked() ? fNewSettings.options | bit : fNewSettings.options & ~bit);
            };
            flag(kStripesItem, kListStripedRowsBit);
            flag(kMultiLineItem, kListMultiLineRowsBit);
            const bool settingsChanged =
                std::memcmp(fNewSettings.fontName, fOldSettings.fontName, sizeof fOldSettings.fontName) != 0 ||
                fNewSettings.fontSize != fOldSettings.fontSize || fNewSettings.reserved1 != fOldSettings.reserved1 ||
                fNewSettings.options != fOldSettings.options;
            if (columnsChanged || settingsChanged) {
                // Columns start with the default width, and those the list already had get theirs
                // back by field number. Old fields 3 and 5 with widths 80 and 120, changed to 5
                // and 9, give 120 and the default.
                fNewWidths.assign(static_cast<size_t>(fNewCount), kNewColumnWidth);
                for (int16_t i = 0; i < fNewCount; ++i)
                    for (int16_t j = 0; j < fOldCount; ++j)
                        if (fOldFields[static_cast<size_t>(j)] == fNewFields[static_cast<size_t>(i)]) {
                            fNewWidths[static_cast<size_t>(i)] = fOldWidths[static_cast<size_t>(j)];
                            // If a field appears in several old columns, the first one's width is
                            // taken.
                            break;
                        }
                changed = true;
            }
        }
    } catch (...) {
        // The window must not stay behind on a failure, which is then passed on to whoever
        // performs the command.
        sPosedDialog = nullptr;
        window->Free();
        throw;
    }
    // Closed last, since the controls read above are in the window. The results are already in the
    // command.
    window->Close();
    return changed;
}

// Settings and columns are saved before the dialog opens, because it starts from them, its result
// is compared with them, and UndoIt returns to them.
void TDisplayColumnChangeCommand::DoIt() {
    // Zeroed first, so that unused bytes of the font name do not count as a difference later.
    fOldSettings = ListDisplaySettingsRecord{};
    fListView->FillColumnSettings(fOldSettings);
    SaveOldColumns();
    // Cancel, or OK without a change: nothing to undo and no alert.
    if (!RunDialog())
        Failure(0, kCancelMessage);
    ApplyNew();
}

// Brings the list to a given state, whatever it shows now, so doing, undoing and redoing share it.
// The number of columns is set first, then each column is rewritten in place.
void TDisplayColumnChangeCommand::Apply(int16_t count, const std::vector<int16_t>& fields,
                                        const std::vector<int16_t>& justifications,
                                        const std::vector<int16_t>& widths,
                                        const ListDisplaySettingsRecord& settings) {
    TEntityTextGridView& list = *fListView;
    // The selection is dropped while the columns it refers to still exist.
    list.SelectNone(true);
    while (list.fColumnCount < count)
        list.InsertColumns(static_cast<int16_t>(list.fColumnCount + 1), 1, 10);
    // Surplus columns go from the end: with 5 columns and a count of 3, two are deleted from
    // column 4 on.
    if (list.fColumnCount > count)
        list.DeleteColumns(static_cast<int16_t>(count + 1), static_cast<int16_t>(list.fColumnCount - count));
    for (int16_t i = 1; i <= count; ++i) {
        const auto at = static_cast<size_t>(i - 1);
        // A vector may be shorter than the count: the old justifications are empty for a list that
        // had none, and undoing then gives 0 for each column.
        list.SetColumnID(i, at < fields.size() ? fields[at] : 0);
        list.SetColumnJustification(i, at < justifications.size() ? justifications[at] : 0);
        list.SetColumnWidth(i, 1, at < widths.size() ? widths[at] : kNewColumnWidth);
    }
    list.ApplyColumnSettings(settings, true);
    // The header shows the columns in its own view, so it has to be redrawn as well; a list may
    // have none.
    if (TEntityTextGridHeaderView* header = list.GetHeaderView())
        header->Invalidate();
}

void TDisplayColumnChangeCommand::ApplyNew() {
    Apply(fNewCount, fNewFields, fNewJustifications, fNewWidths, fNewSettings);
    // Raised for doing and redoing alike and lowered once for each undo, so a change that was
    // undone leaves the count where it began.
    fListView->IncrementLayoutChangeCount();
}

void TDisplayColumnChangeCommand::RedoIt() { ApplyNew(); }

void TDisplayColumnChangeCommand::UndoIt() {
    Apply(fOldCount, fOldFields, fOldJustifications, fOldWidths, fOldSettings);
    fListView->DecrementLayoutChangeCount();
}

// Registers the dialog and the views, which are built from resources. The commands are created
// directly in code and are not registered here.
void InitUColumnChangeDialog() {
    RegisterClassName(TColumnChangeDialog::ClassRef());
    RegisterClassName(TFieldNameListView::ClassRef());
    RegisterClassName(TDisplayColumnsListView::ClassRef());
    RegisterClassName(TDisplayColumnChangeIcon::ClassRef());
}
