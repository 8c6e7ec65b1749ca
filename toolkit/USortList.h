// The sort dialog: the user builds the ordered sort keys of a record list,
// each ascending or descending. The fields that can be keys are on the
// left, the chosen keys in priority order on the right with an icon for
// their direction; keys move between the lists as columns do in the column
// dialog, with the same drag items.
//
// A sort entry is one 32-bit value: the key (a field number) in bits 16 to
// 31, the direction in bits 0 to 7 (1 ascending, 0 descending); bits 8 to
// 15 are written as 0 and not read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "UColumnChangeDialog.h"

inline constexpr int16_t kSortDialogView = 1275;
inline constexpr int16_t kSortAscendingIcon = 1275;
inline constexpr int16_t kSortDescendingIcon = 1276;

inline uint32_t MakeSortEntry(int16_t key, bool ascending) {
    return static_cast<uint32_t>(static_cast<uint16_t>(key)) << 16 | (ascending ? 1u : 0u);
}
inline int16_t SortEntryKey(uint32_t entry) { return static_cast<int16_t>(entry >> 16); }
inline bool IsSortEntryAscending(uint32_t entry) { return (entry & 0xFF) != 0; }

// The sort entries in priority order, the first the primary key.
using SortEntries = std::vector<uint32_t>;

class TSortArrayListView;
class TSortDialog;

class TSortKeyListView : public TKeyTextGridView {
    MA_DECLARE_CLASS(TSortKeyListView)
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
    bool IsValidCell(GridCell cell) override;
    void SetSelection(const cg::Shape& cells, bool extend, bool add, bool redraw) override;
    void GetCellText(GridCell cell, std::string& text) override;
    void DrawCellText(cg::Context* context, const CGRect& rect, GridCell cell) override;
    TCommand* NewDragRowCommand(EventInfo& event) override;
    int16_t CompareTypedPrefix(std::string_view text) override;

    virtual int16_t FindKeyRow(int16_t key);
    virtual void SetKeyTable(std::vector<int16_t> keys);

    TSortDialog* Dialog();
    TSortArrayListView* ChosenList();

    TEntityList* fEntityList = nullptr;
    std::vector<int16_t> fKeyTable;
};

class TSortArrayListView : public TKeyTextGridView {
    MA_DECLARE_CLASS(TSortArrayListView)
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
    void DrawCell(cg::Context* context, const CGRect& rect, GridCell cell) override;
    void SetSelection(const cg::Shape& cells, bool extend, bool add, bool redraw) override;
    void GetCellText(GridCell cell, std::string& text) override;
    TCommand* NewDragRowCommand(EventInfo& event) override;
    int16_t CompareTypedPrefix(std::string_view text) override;

    virtual void SetEntryDirection(int16_t row, bool ascending);
    virtual int16_t GetEntryKey(int16_t row);
    virtual bool IsEntryAscending(int16_t row);
    virtual void InsertEntry(int16_t row, int16_t key, bool ascending);
    virtual void RemoveEntry(int16_t row);
    // The index of the first entry with the key, 0 when none.
    virtual int16_t ContainsKey(int16_t key);

    TSortDialog* Dialog();
    TSortKeyListView* KeyList();

    TEntityList* fEntityList = nullptr;
    // Belongs to RunSortDialog.
    SortEntries* fArray = nullptr;
    TIconFamilyFromFile* fAscendingIcon = nullptr;
    TIconFamilyFromFile* fDescendingIcon = nullptr;
};

class TSortDialog : public TDialogView {
    MA_DECLARE_CLASS(TSortDialog)
public:
    void DoEvent(TMAObject* source, int16_t eventNumber) override;
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    virtual void UpdateButtons(bool directionDisabled, bool removeDisabled, bool addDisabled);
    // While OK is disabled the dialog has no default item.
    virtual void SetOKDisabled(bool disabled);

    TSortKeyListView* KeyList();
    TSortArrayListView* ChosenList();

    // The dialog while RunSortDialog poses it, for the code that answers it.
    static inline TSortDialog* sPosed = nullptr;
};

class TDragSortKeyChangeCommand : public TDragColumnChangeCommand {
    MA_DECLARE_CLASS(TDragSortKeyChangeCommand)
public:
    int16_t GetRowFieldNo(int16_t row) override;
    virtual void InitDragSortKeyChangeCommand(EventInfo& event, TMultiColumnTextListView* view);
};

class TDragSortArrayChangeCommand : public TDragColumnChangeCommand {
    MA_DECLARE_CLASS(TDragSortArrayChangeCommand)
public:
    int16_t GetRowFieldNo(int16_t row) override;
    virtual void InitDragSortArrayChangeCommand(EventInfo& event, TMultiColumnTextListView* view);
};

// Runs the sort dialog over the list view: the keys that can be chosen, in
// the order they are offered, and the current entries (none: an empty
// start). The new entries when the user confirmed; none when cancelled.
// Failure -108 without list view, list, window or dialog.
std::optional<SortEntries> RunSortDialog(TEntityTextGridView* listView, std::vector<int16_t> keyTable,
                                         const SortEntries* current);

// Registers the dialog's classes with the class registry.
void InitUSortList();
