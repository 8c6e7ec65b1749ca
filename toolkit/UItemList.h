// Item lists: editable in-memory lists of row objects (TItem) shown in a
// keyboard list view. Each item decides how it draws, what text it gives for
// copying and export, how high its row is and whether it accepts a command
// (new, duplicate, open, removed, inserted). TItemList keeps them sorted and
// owns them; TItemListView shows a list (without owning it) and turns menus,
// keys and double-clicks into the undoable item commands; TItemListDialogView
// drives the buttons of a dialog around such a view; TItemListPopup offers
// the items as a popup menu with the checked item as the current choice.
//
// The item commands move the affected items out of the list and back in,
// keeping rows, heights and selection in step. An item belongs to the list
// while it is in it and to the command while the command holds it out: new
// and duplicated items while undone, deleted items while done until the
// commit frees them.
//
// The export writes each item's export text into a file chosen in the save
// dialog. A file being replaced stays whole until the new contents are
// complete: they are written beside it and renamed over it at the end, so a
// cancel or a failed write leaves the old file as it was.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "UCommand.h"
#include "UDialog.h"
#include "UKeyGridView.h"
#include "UList.h"
#include "UPopup.h"
#include "files/FileSpec.h"

class TItemListView;
class TIndicatorEvtHandler;

inline constexpr int16_t kNewItemCommand = 1110;
inline constexpr int16_t kDeleteItemCommand = 1111;
inline constexpr int16_t kOpenItemCommand = 1112;
inline constexpr int16_t kDuplicateItemCommand = 1113;
inline constexpr int16_t kItemRemovedCommand = 1114;
inline constexpr int16_t kItemInsertedCommand = 1115;
// Sent up the view's chain when the selection or the rows changed; equal in
// value to the new command, but an event number.
inline constexpr int16_t kItemSelectionChangedEvent = 1110;
inline constexpr int16_t kItemListStrings = 1110;
inline constexpr int16_t kExportProgressString = 1012;
inline constexpr int16_t kExportPromptString = 1013;
inline constexpr int16_t kExportDefaultNameString = 1014;

// Check states: 4 and 3 count as checked, 0 and 1 as unchecked, 2 is mixed.
inline constexpr int16_t kCheckMixed = 2;

class TItem : public TMAObject {
    MA_DECLARE_CLASS(TItem)
public:
    // A copy with marked and affected false and check state 4; nil when it
    // cannot be made.
    TItem* Clone() override;
    virtual void InitItem(bool marked, int16_t rowHeight);
    virtual bool HandleCommand(TItemListView* view, int16_t command);
    // Sets the drawing face: bold when marked, else plain.
    virtual std::string GetCellText(int16_t column);
    // Appends the copy text: column 1 and a carriage return.
    virtual void GetSortText(mm::Handle text);
    virtual void GetExportText(mm::Handle text);
    // The row height.
    virtual int16_t GetItemID();
    virtual bool IsChecked();
    virtual bool IsUnchecked();
    // 1, 2, 3 advance to 2, 3, 1; 0 and 4 swap. Answers the new state.
    virtual int16_t ToggleCheck();
    virtual void DrawCell(cg::Context* context, const CGRect& rect, const TextStyle& style, int16_t column);
    virtual int16_t GetJustification(int16_t column, const std::string& text);
    virtual void DrawText(cg::Context* context, const CGRect& rect, const TextStyle& style, int16_t justification,
                          const std::string& text);
    virtual bool IsEnabled();
    virtual bool IsItalic();

    int16_t fRowHeight = 0;
    bool fMarked = false;
    bool fAffected = false;
    int16_t fCheckState = 4;
    // The face GetCellText chose for drawing.
    uint8_t fDrawFace = 0;
};

class TTextitem : public TItem {
    MA_DECLARE_CLASS(TTextitem)
public:
    TItem* Clone() override;
    std::string GetCellText(int16_t column) override;
    virtual void InitTextItem(const std::string& text, bool marked, int16_t rowHeight);
    virtual void SetText(const std::string& text);

    std::string fText;
};

class TItemList : public TSortedList {
    MA_DECLARE_CLASS(TItemList)
public:
    // An item already in the list (the same object) is not added again.
    void Insert(TMAObject* element) override;
    int16_t Compare(TMAObject* a, TMAObject* b) override;
    virtual void InitItemList(bool markedFirst);

    using ItemProc = void (*)(TItem* item, void* data);
    // Answers the item's index.
    virtual int32_t InsertItem(TItem* item);
    virtual TItem* ItemAt(int32_t index);
    virtual TItem* FirstMarkedItem();
    virtual TItem* OnlyCheckedItem();
    virtual void EachMarked(ItemProc proc, void* data);
    virtual void EachFlagged(ItemProc proc, void* data);
    virtual void EachWithCheckState(int16_t state, ItemProc proc, void* data);
    virtual void UncheckAll();
    // The single checked item; without one, every checked item becomes mixed.
    virtual TItem* NormalizeChecks();
    virtual void ClearFlags();
    virtual TItem* NewItem();

    bool fMarkedFirst = false;
};

class TItemListView : public TKeyTextGridView {
    MA_DECLARE_CLASS(TItemListView)
public:
    using ItemProc = void (*)(TItem* item, void* data);

    TCommand* DoKeyCommand(int16_t character, int16_t keyCode, EventInfo& event) override;
    TCommand* DoMenuCommand(int16_t command) override;
    void DoSetupMenus() override;
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    TCommand* DoMouseCommand(VPoint point, EventInfo& event, VPoint tolerance) override;
    bool IsValidCell(GridCell cell) override;
    void DrawCell(cg::Context* context, const CGRect& rect, GridCell cell) override;
    void SetSelection(const cg::Shape& cells, bool extend, bool add, bool redraw) override;
    // The check mark (18) of a checked item, "-" of a mixed one, else empty.
    void GetCellText(GridCell cell, std::string& text) override;
    void AppendRowText(int16_t row, mm::Handle text) override;

    virtual void InitItemListView(TEvtHandler* document, TView* superview, VPoint location, VPoint size,
                                  const TextStyle& style, int16_t columns, int16_t columnWidth);
    virtual void SetItemList(TItemList* list, bool useStandardHeight);
    virtual void SelectItemRow(int16_t row, bool add, bool redraw, bool reveal);
    virtual void EachSelectedItem(ItemProc proc, void* data);
    virtual TItem* SingleSelectedItem();
    virtual void ItemChanged(TItem* item, bool resort);
    virtual TItem* NewItem();
    virtual bool HasItemSelection();
    virtual void SetItemRowHeight(int16_t firstRow, int16_t count, int16_t height);
    virtual void InsertItemRows(int16_t beforeRow, int16_t count);

    TItem* ItemOfRow(int16_t row);
    // The open command for the item; the document counts a change when it
    // accepts.
    void OpenItem(TItem* item);

    TItemList* fItemList = nullptr;
    int16_t fDeleteCommand = kDeleteItemCommand;
    int16_t fDuplicateCommand = kDuplicateItemCommand;
    int16_t fNewCommand = kNewItemCommand;
    int16_t fOpenCommand = kOpenItemCommand;
};

class TItemListDialogView : public TDialogView {
    MA_DECLARE_CLASS(TItemListDialogView)
public:
    void DoEvent(TMAObject* source, int16_t eventNumber) override;
};

class TItemListPopup : public TPopup {
    MA_DECLARE_CLASS(TItemListPopup)
public:
    void DoEvent(TMAObject* source, int16_t eventNumber) override;
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    virtual void SetItems(TItemList* list, const std::string& text, int16_t column);
    virtual TItem* GetSelectedItem();
    virtual void UpdateMarks();

    TItemList* fItemList = nullptr;
    int16_t fLeadingEntries = 0;
    int16_t fNameColumn = 1;
};

// ---- commands

class TItemCommand : public TCommand {
    MA_DECLARE_CLASS(TItemCommand)
public:
    void Free() override;
    virtual void InitItemCommand(TItemListView* view, int16_t command);
    virtual void RemoveItems();
    virtual void InsertItems();

    TItemListView* fListView = nullptr;
    TItemList* fItemList = nullptr;
    TList* fAffected = nullptr;

protected:
    void MakeAffectedList();
    // Frees the affected items with their list: they are held by the command.
    void FreeAffectedItems();
};

class TDuplItemCommand : public TItemCommand {
    MA_DECLARE_CLASS(TDuplItemCommand)
public:
    void Free() override;
    void DoIt() override;
    void RedoIt() override;
    void UndoIt() override;
    virtual void InitDuplItemCommand(TItemListView* view, int16_t command);
};

class TNewItemCommand : public TItemCommand {
    MA_DECLARE_CLASS(TNewItemCommand)
public:
    void Free() override;
    void DoIt() override;
    void RedoIt() override;
    void UndoIt() override;
    virtual void InitNewItemCommand(TItemListView* view, int16_t command);
};

class TDelItemCommand : public TItemCommand {
    MA_DECLARE_CLASS(TDelItemCommand)
public:
    void Commit() override;
    // A done command freed without its commit still holds the removed items.
    void Free() override;
    void DoIt() override;
    void RedoIt() override;
    void UndoIt() override;
    virtual void InitDelItemCommand(TItemListView* view, int16_t command);
};

class TExportItemCommand : public TCommand {
    MA_DECLARE_CLASS(TExportItemCommand)
public:
    void DoIt() override;
    virtual void InitExportItemCommand(TItemListView* view, int16_t command, bool onlySelected, uint32_t creator);
    virtual bool ChooseFile();
    virtual std::string GetPrompt();
    virtual std::string GetDefaultName();
    virtual TCommand* NewTabTextExportCommand();

    files::FSSpec fFile{};
    uint32_t fCreator = 0;
    bool fOnlySelected = false;
};

class TTabTextExportItemCommand : public TCommand {
    MA_DECLARE_CLASS(TTabTextExportItemCommand)
public:
    void Free() override;
    void DoIt() override;
    virtual void InitTabTextExportItemCommand(int16_t command, TItemListView* view, const files::FSSpec& file,
                                              uint32_t fileType, uint32_t creator, bool onlySelected);
    virtual TIndicatorEvtHandler* NewProgress();
    // Prepares the export's contents; the file itself is written at the end.
    virtual void OpenFile();
    virtual void WriteItems();
    virtual void WriteItem(TItem* item);
    virtual std::string GetProgressMessage();

    TIndicatorEvtHandler* fProgress = nullptr;
    TItemList* fItemList = nullptr;
    TItemListView* fListView = nullptr;
    files::FSSpec fFile{};
    uint32_t fCreator = 0;
    uint32_t fFileType = 0;
    bool fOnlySelected = false;
    // The export text so far and whether a file was there to be replaced.
    std::string fContents;
    bool fReplacing = false;

private:
    // Puts the contents in place: beside an existing file and renamed over
    // it, or as a new file. Raises the operating system's code.
    void WriteContents();
};

// Registers nothing; called with the other unit starts.
void InitUItemList();
