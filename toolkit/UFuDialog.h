// Text fields with placeholder items: runs of characters that stand for a
// value the client fills in later. Each item is a character range with a
// kind (the command number that inserted it) and a 32-bit value. The
// fields treat an item as one unit: the caret and the selection never stop
// inside one, backspace and forward delete remove it whole, and cut, copy,
// paste and undo carry the items with their text (on the clipboard as the
// 'FuIt' flavour: the raw item records).
//
// TFuList holds the items of one text, TFuHelper the item logic of one
// text view; TFuDialogTEView is the field editor of a TFuDialogView and
// works on the item list of the TFuEditText it edits, TFuTEView is a free
// text view with a list of its own.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>

#include "UCommand.h"
#include "UDialog.h"
#include "UDialogTEView.h"
#include "UEditText.h"
#include "UTEView.h"
#include "resources/MemoryManager.h"

// One item, also the clipboard record: 10 bytes in the machine's order.
#pragma pack(push, 2)
struct FuItem {
    int16_t start = 0;  // 0-based character offset
    int16_t length = 0; // characters
    int16_t kind = 0;   // command number of the inserting command
    int32_t value = 0;  // the client's
};
#pragma pack(pop)
static_assert(sizeof(FuItem) == 10);
static_assert(offsetof(FuItem, start) == 0 && offsetof(FuItem, length) == 2 && offsetof(FuItem, kind) == 4 &&
              offsetof(FuItem, value) == 6);
static_assert(std::endian::native == std::endian::little, "the 'FuIt' flavour holds little-endian records");

inline constexpr uint32_t kFuItemFlavor = 0x46754974; // 'FuIt'
inline constexpr int16_t kFuDropTooLongAlert = 150;

class TFuList : public TMAObject {
    MA_DECLARE_CLASS(TFuList)
public:
    using TestProc = bool (*)(const FuItem& item, void* context);
    using ItemProc = void (*)(const FuItem& item, void* context);
    using VarItemProc = void (*)(FuItem& item, void* context);
    // The text an item stands for (Mac Roman); empty keeps the item.
    using ExpandProc = std::string (*)(int16_t kind, int32_t value, void* context);
    // A plain run (isItem false: segment.start advanced by the procedure
    // until it reaches the run's end) or an item (a copy written back).
    using SegmentProc = void (*)(bool isItem, FuItem& segment, void* context);

    TMAObject* Clone() override;
    void Free() override;
    virtual void InitFuList();
    virtual void Add(const FuItem& item);
    // Every item starting in [from, to); the last item fills each gap.
    virtual void DeleteRange(int32_t from, int32_t to);
    virtual bool FirstThat(TestProc test, void* context);
    virtual void Each(ItemProc proc, void* context);
    virtual void LimitRange(int32_t& start, int32_t& end);
    virtual void ShiftFrom(int32_t offset, int32_t delta);
    virtual void Clear();
    virtual void ExpandIntoText(std::string& text, ExpandProc proc, void* context);
    virtual void WalkSegments(int32_t textLength, SegmentProc proc, void* context);
    virtual void Sort(bool ascending);
    virtual void EachVar(VarItemProc proc, void* context);
    virtual void FreeList();
    virtual void CopyTo(TFuList* other);
    virtual void WriteToClipboard();
    virtual void ReadFromClipboard();

    int16_t Count() const { return fCount; }
    // 0-based.
    FuItem At(int16_t index) const;
    void Put(int16_t index, const FuItem& item);

    int16_t fCount = 0;
    mm::Handle fItems = nullptr;

private:
    void ResizeBlock(int32_t size);
};

class TFuHelper : public TMAObject {
    MA_DECLARE_CLASS(TFuHelper)
public:
    using ItemProc = void (*)(const FuItem& item, void* context);

    void Free() override;
    virtual void InitFuHelper(TTEView* textView);
    virtual void SetList(TFuList* list);
    virtual TCommand* NewTypingCommand(uint8_t character);
    virtual TCommand* NewInsertTextCommand();
    virtual TCommand* NewEditCommand(int16_t command);
    virtual void SetupItemCommand();
    virtual void SetSelectionIfChanged(int32_t start, int32_t end);
    virtual void SnapPosition(int32_t& offset);
    virtual void SnapPositionTo(int32_t& offset, bool toEnd);
    virtual bool FindItemOrWordAt(int32_t& start, int32_t& end, FuItem& item);
    virtual void ItemHook(const FuItem& item);
    virtual void EachItemInRange(int32_t rangeStart, int32_t rangeLength, ItemProc proc, void* context);
    virtual void EachItemInSelection(ItemProc proc, void* context);
    virtual bool GetSelectedItem(FuItem& item);
    virtual TFuList* CloneList();
    virtual TFuList* NewFuList();
    // Whether the text may replace [start, end): refused (with the beep)
    // when either end would cut into an item; else the items follow the
    // change. The view's own filter decides on the text in between.
    virtual bool TextShouldChange(int32_t start, int32_t end, std::u16string& text, bool& replaced);

    TTEView* fTextView = nullptr;
    TFuList* fList = nullptr;
    bool fOwnsList = false;
    bool fFlag = false;
    int16_t fReserved[4] = {0, 0, 0, 0};
};

class TFuEditText : public TEditText {
    MA_DECLARE_CLASS(TFuEditText)
public:
    virtual void InitFuEditText(TView* superview, VPoint location, VPoint size, int16_t maximumLength);
    virtual TFuList* NewFuList();
    virtual TCommand* NewFuDropCommand(ui::DragRef drag);

    void Free() override;
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    TCommand* NewDropCommand(ui::DragRef drag) override;
    void EditorToText() override;

    TFuList* fFuList = nullptr;
};

class TFuDialogView : public TDialogView {
    MA_DECLARE_CLASS(TFuDialogView)
public:
    TDialogTEView* NewFieldEditor() override;
};

class TFuDialogTEView : public TDialogTEView {
    MA_DECLARE_CLASS(TFuDialogTEView)
public:
    virtual void InitFuDialogTEView(TEvtHandler* document, TView* superview, VPoint location, VPoint size,
                                    int16_t hDeterminer, int16_t vDeterminer, const int16_t margins[4],
                                    const TextStyle& style, int16_t justification, bool fixedWidth, bool autoWrap);
    virtual void SnapSelectionToItems(bool toEnd);
    // The field being edited, when it keeps items.
    TFuEditText* EditedFuField();

    void Free() override;
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    void DoSetupMenus() override;
    ui::OSStatus InstallViewEventHandlers() override;
    ui::OSStatus HandleViewEvent(uint32_t eventClass, uint32_t kind, int16_t& afterEventRequest,
                                 const ui::EventRef& event, ui::EventHandlerCallRef callRef) override;
    ui::OSStatus HandleTypedKey(const ui::EventRef& event, ui::EventHandlerCallRef callRef) override;
    ui::OSStatus HandleTextInput(const ui::EventRef& event) override;
    TCommand* NewEditCommand(int16_t command) override;
    TCommand* NewTextDropCommand() override;
    void AttachToField(TEditText* field, bool selectAll) override;

    TFuHelper* fHelper = nullptr;
};

class TFuTEView : public TTEView {
    MA_DECLARE_CLASS(TFuTEView)
public:
    virtual void InitFuTEView(TView* superview, VPoint location, VPoint size, int16_t hDeterminer,
                              int16_t vDeterminer, const TextStyle& style, int16_t justification, bool fixedWidth,
                              bool autoWrap, const int16_t margins[4], TFuList* list);
    virtual TFuHelper* NewFuHelper(TFuList* list);

    void Free() override;
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    void DoSetupMenus() override;
    ui::OSStatus HandleViewEvent(uint32_t eventClass, uint32_t kind, int16_t& afterEventRequest,
                                 const ui::EventRef& event, ui::EventHandlerCallRef callRef) override;
    ui::OSStatus HandleTypedKey(const ui::EventRef& event, ui::EventHandlerCallRef callRef) override;
    TCommand* NewEditCommand(int16_t command) override;
    TCommand* NewTextDropCommand() override;

    TFuHelper* fHelper = nullptr;
};

// What the item commands share: the list they keep in step and the items
// before and after the command.
struct FuCommandState {
    TFuHelper* helper = nullptr;
    TFuList* list = nullptr;
    TFuList* after = nullptr;
    TFuList* before = nullptr;
    TTEView* textView = nullptr;
    bool active = true;

    void Init(TFuHelper* fuHelper);
    void TakeAfterSnapshot();
    void RestoreBefore();
    void RestoreAfter();
    void Free();
};

class TFuCommand : public THICommand {
    MA_DECLARE_CLASS(TFuCommand)
public:
    virtual void InitFuCommand(TFuHelper* helper, int16_t command);
    void DoIt() override;
    void UndoIt() override;
    void RedoIt() override;
    void Free() override;

    FuCommandState fFu;
};

class TFuTETypingCommand : public THITypingCommand {
    MA_DECLARE_CLASS(TFuTETypingCommand)
public:
    virtual void InitFuTETypingCommand(TFuHelper* helper, uint8_t character);
    virtual void KeyTyped(uint8_t character);
    void UndoIt() override;
    void RedoIt() override;
    void Free() override;

    FuCommandState fFu;
};

class TFuTECutCopyDragCommand : public TFuCommand {
    MA_DECLARE_CLASS(TFuTECutCopyDragCommand)
public:
    virtual void InitCutCopyDrag(TFuHelper* helper, int16_t command);
    void DoIt() override;
    void Free() override;

    TFuList* fItems = nullptr;
};

class TFuTEPasteCommand : public TFuCommand {
    MA_DECLARE_CLASS(TFuTEPasteCommand)
public:
    virtual void InitPaste(TFuHelper* helper);
    void DoIt() override;
};

class TFuTEClearCommand : public TFuCommand {
    MA_DECLARE_CLASS(TFuTEClearCommand)
public:
    virtual void InitClear(TFuHelper* helper);
    void DoIt() override;
};

// A text dropped into the view: the framework marks a drop the text
// refused with command number 101.
class TFuTEDropCommand : public THITextDropCommand {
    MA_DECLARE_CLASS(TFuTEDropCommand)
public:
    virtual void InitDrop(TFuHelper* helper);
    virtual void AddDroppedItems(int32_t insertedStart, TFuTECutCopyDragCommand* dragOut);
    void UndoIt() override;
    void RedoIt() override;
    void Free() override;

    FuCommandState fFu;
};

class TFuInsertCommand : public TFuCommand {
    MA_DECLARE_CLASS(TFuInsertCommand)
public:
    virtual void InitFuInsert(TFuHelper* helper, int16_t command, int16_t kind, const std::string& text,
                              int32_t value);
};

class TFuEditTextDropCommand : public TCommand {
    MA_DECLARE_CLASS(TFuEditTextDropCommand)
public:
    virtual void InitEditTextDrop(TFuEditText* field, ui::DragRef drag);
    void DoIt() override;
    void UndoIt() override;
    void RedoIt() override;
    void Free() override;

    std::string fOldText;
    std::string fNewText;
    TFuList* fOldList = nullptr;
    TFuList* fNewList = nullptr;
    bool fTooLong = false;
};

// The drag-out command while the mouse is tracked in a field editor.
extern TFuTECutCopyDragCommand* gFuDragOutCommand;

void InitUFuDialog();
