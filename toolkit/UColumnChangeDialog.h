// Choosing the columns of a record list: which fields it shows, in which
// order and with which justification, and its font, size, alternating and
// multi-line rows. The dialog holds the record kind's fields on the left
// and the shown columns on the right; fields move between them by the
// buttons, double clicks, the arrow and delete keys and by dragging rows.
// The change runs as an undoable command; nothing reaches the list before
// OK.
//
// A dragged row carries, per row, an 'ENTI' flavour of 8 bytes: 'cinf' and
// the row's field number as 32-bit integers in the machine's order. The
// rows the items came from are kept by this program while the drag runs,
// so only a drag of this program is taken.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "UCommand.h"
#include "UCGImageView.h"
#include "UDialog.h"
#include "UEntityView.h"
#include "UKeyGridView.h"
#include "UMCTextListView.h"

class TIconFamilyFromFile;

inline constexpr int16_t kDisplayColumnsCommand = 1025;
inline constexpr int16_t kColumnChangeView = 1025;
inline constexpr int16_t kLeftJustifiedIcon = 1015;
inline constexpr int16_t kCentredIcon = 1016;
inline constexpr int16_t kRightJustifiedIcon = 1017;
inline constexpr int16_t kNewColumnWidth = 100;
inline constexpr uint32_t kColumnInfoTag = 0x63696E66; // 'cinf'

// One item of a column drag: the list it came from (nil: not from a list
// of this program's running drag), its row there and its field number.
struct ColumnDragItem {
    TView* source = nullptr;
    int16_t row = 0;
    int16_t field = 0;
};
// The 'cinf' items of the drag, in order; empty when it carries none.
std::vector<ColumnDragItem> ColumnDragItemsOf(ui::DragRef drag);
// Whether the drag carries items and each is a 'cinf' item.
bool IsColumnDrag(ui::DragRef drag);
// The row before which a drop lands: the list's drop row, or after its
// last row when it shows none.
int16_t ColumnDropRow(TMultiColumnTextListView* list);

// Helpers of the two-list dialogs (columns and sort keys).
// Dims and disables, or undims and enables, an item whose state differs.
void SetDialogItemDimmed(TView* item, bool dimmed);
// Presses an enabled button of the dialog as a click would.
void PressDialogButton(TView* dialog, uint32_t identifier);
// Whether both points are on the same cell of the list.
bool ClicksOnSameCell(TMultiColumnTextListView& list, VPoint a, VPoint b);
// Whether the press is the second click of a double click on a row.
bool IsDoubleClickOnRow(TMultiColumnTextListView& list, VPoint point, const EventInfo& event);

class TDisplayColumnsListView;
class TFieldNameListView;

class TColumnChangeDialog : public TDialogView {
    MA_DECLARE_CLASS(TColumnChangeDialog)
public:
    void DoEvent(TMAObject* source, int16_t eventNumber) override;
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    virtual void UpdateButtons(bool justificationDimmed, bool leftDimmed, bool rightDimmed);
    virtual void SetOKDimmed(bool dimmed);
    // Fills the dialog from the list: its columns (count, justifications
    // and fields, handed over), all fields of its kind, font, size and
    // options.
    virtual void ShowSettings(TEntityTextGridView* list, int16_t count, const std::vector<int16_t>& justifications,
                              const std::vector<int16_t>& fields);
    // 0 left, 1 centred, -1 right, by the radios.
    virtual int16_t GetSelectedJustification();

    TFieldNameListView* FieldList();
    TDisplayColumnsListView* ColumnList();

    TEntityTextGridView* fConfiguredList = nullptr;
};

class TFieldNameListView : public TKeyTextGridView {
    MA_DECLARE_CLASS(TFieldNameListView)
public:
    void Free() override;
    bool ClicksAreClose(VPoint a, VPoint b) override;
    TCommand* DoKeyCommand(int16_t character, int16_t keyCode, EventInfo& event) override;
    void DoEvent(TMAObject* source, int16_t eventNumber) override;
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    TCommand* DoMouseCommand(VPoint point, EventInfo& event, VPoint tolerance) override;
    bool CanAcceptDrag(ui::DragRef drag) override;
    TCommand* NewDropCommand(ui::DragRef drag) override;
    void SetSelection(const cg::Shape& cells, bool extend, bool add, bool redraw) override;
    void GetCellText(GridCell cell, std::string& text) override;
    void DrawCellText(cg::Context* context, const CGRect& rect, GridCell cell) override;
    TCommand* NewDragRowCommand(EventInfo& event) override;
    int16_t CompareTypedPrefix(std::string_view text) override;

    virtual int16_t FindRowOfField(int16_t field);
    virtual void SetFieldNumbers(std::vector<int16_t> fields);

    TColumnChangeDialog* fDialog = nullptr;
    std::vector<int16_t> fFieldNumbers;
};

class TDisplayColumnsListView : public TKeyTextGridView {
    MA_DECLARE_CLASS(TDisplayColumnsListView)
public:
    void Free() override;
    bool ClicksAreClose(VPoint a, VPoint b) override;
    TCommand* DoKeyCommand(int16_t character, int16_t keyCode, EventInfo& event) override;
    void DoEvent(TMAObject* source, int16_t eventNumber) override;
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    TCommand* DoMouseCommand(VPoint point, EventInfo& event, VPoint tolerance) override;
    bool CanAcceptDrag(ui::DragRef drag) override;
    TCommand* NewDropCommand(ui::DragRef drag) override;
    bool AcceptsDragFlavor(ui::DragRef drag, const CurrentDrag& current) override;
    void SetSelection(const cg::Shape& cells, bool extend, bool add, bool redraw) override;
    void GetCellText(GridCell cell, std::string& text) override;
    int16_t GetColumnJustification(GridCell cell) override;
    TCommand* NewDragRowCommand(EventInfo& event) override;
    TIconFamily* GetRowIcon(int16_t row) override;
    int16_t CompareTypedPrefix(std::string_view text) override;

    virtual TIconFamilyFromFile* MakeJustificationIcon(int16_t id);
    virtual void SetRowJustification(int16_t row, int16_t justification);
    virtual void InsertColumnRow(int16_t position, int16_t field, int16_t justification);
    virtual void RemoveColumnRow(int16_t row);
    virtual int16_t FindRowOfField(int16_t field);
    virtual void SetFieldNumbers(std::vector<int16_t>* fields);
    virtual void SetJustifications(std::vector<int16_t>* justifications);

    TColumnChangeDialog* fDialog = nullptr;
    // Handed in by the dialog's owner and not freed here.
    std::vector<int16_t>* fJustifications = nullptr;
    std::vector<int16_t>* fFieldNumbers = nullptr;
    TIconFamilyFromFile* fLeftIcon = nullptr;
    TIconFamilyFromFile* fCentreIcon = nullptr;
    TIconFamilyFromFile* fRightIcon = nullptr;
};

// The icon beside a list that opens the column dialog.
class TDisplayColumnChangeIcon : public TCGImageView {
    MA_DECLARE_CLASS(TDisplayColumnChangeIcon)
public:
    TCommand* DoMouseCommand(VPoint point, EventInfo& event, VPoint tolerance) override;
    virtual TEntityTextGridView* GetListView();
};

class TDisplayColumnChangeCommand : public TCommand {
    MA_DECLARE_CLASS(TDisplayColumnChangeCommand)
public:
    void Free() override;
    void DoIt() override;
    void RedoIt() override;
    void UndoIt() override;
    virtual void InitDisplayColumnChangeCommand(int16_t command, TEvtHandler* context, TEntityTextGridView* list);
    virtual void SaveOldColumns();
    // Whether OK was pressed on a change.
    virtual bool RunDialog();
    virtual void ApplyNew();

    TEntityTextGridView* fListView = nullptr;
    int16_t fNewCount = 0;
    std::vector<int16_t> fNewFields;
    std::vector<int16_t> fNewJustifications;
    std::vector<int16_t> fNewWidths;
    int16_t fOldCount = 0;
    std::vector<int16_t> fOldFields;
    std::vector<int16_t> fOldJustifications; // empty: the list had no justification table
    std::vector<int16_t> fOldWidths;
    ListDisplaySettingsRecord fOldSettings{};
    ListDisplaySettingsRecord fNewSettings{};

    // The dialog while it is posed, for the code that answers it.
    static inline TColumnChangeDialog* sPosedDialog = nullptr;

private:
    void Apply(int16_t count, const std::vector<int16_t>& fields, const std::vector<int16_t>& justifications,
               const std::vector<int16_t>& widths, const ListDisplaySettingsRecord& settings);
};

class TDragColumnChangeCommand : public TDragRowCommand {
    MA_DECLARE_CLASS(TDragColumnChangeCommand)
public:
    void Free() override;
    void AddRowDragItem(int16_t row) override;
    virtual void InitDragColumnChangeCommand(EventInfo& event, TMultiColumnTextListView* view);
    virtual int16_t GetRowFieldNo(int16_t row);
};

class TDragDisplayColumnChangeCommand : public TDragColumnChangeCommand {
    MA_DECLARE_CLASS(TDragDisplayColumnChangeCommand)
public:
    int16_t GetRowFieldNo(int16_t row) override;
    virtual void InitDragDisplayColumnChangeCommand(EventInfo& event, TMultiColumnTextListView* view);
};

// Registers the dialog's classes with the class registry.
void InitUColumnChangeDialog();
