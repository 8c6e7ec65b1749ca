/*
 * Keeps stretches of text in fields and text views working as single units, called items, each
 * with a start, a length, a kind and a value. A helper ties a list of item records to a text view.
 * When the system announces a text change, the helper refuses ranges that cut into an item and
 * otherwise moves the records along with the characters. Selections, backspace and forward delete
 * are widened or snapped to item edges. The commands copy the list before they change anything, so
 * undo and redo can bring the items back together with the text.
 */
#include "UFuDialog.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "UApplication.h"
#include "UFailure.h"
#include "UMacApp.h"
#include "UMenus.h"
#include "UWindow.h"
#include "cf/TextEncoding.h"
#include "ui/Clipboard.h"
#include "ui/TextView.h"

MA_DEFINE_CLASS(TFuList, TMAObject)
MA_DEFINE_CLASS(TFuHelper, TMAObject)
MA_DEFINE_CLASS(TFuEditText, TEditText)
MA_DEFINE_CLASS(TFuDialogView, TDialogView)
MA_DEFINE_CLASS(TFuDialogTEView, TDialogTEView)
MA_DEFINE_CLASS(TFuTEView, TTEView)
MA_DEFINE_CLASS(TFuCommand, THICommand)
MA_DEFINE_CLASS(TFuTETypingCommand, THITypingCommand)
MA_DEFINE_CLASS(TFuTECutCopyDragCommand, TFuCommand)
MA_DEFINE_CLASS(TFuTEPasteCommand, TFuCommand)
MA_DEFINE_CLASS(TFuTEClearCommand, TFuCommand)
MA_DEFINE_CLASS(TFuTEDropCommand, THITextDropCommand)
MA_DEFINE_CLASS(TFuInsertCommand, TFuCommand)
MA_DEFINE_CLASS(TFuEditTextDropCommand, TCommand)

TFuTECutCopyDragCommand* gFuDragOutCommand = nullptr;

namespace {

// Records lie packed one after the other in the list's handle, so record i begins at byte i *
// kFuItemSize.
constexpr int32_t kFuItemSize = static_cast<int32_t>(sizeof(FuItem));
constexpr int32_t kFuInitialBlock = 20;
constexpr int16_t kFuCutCommand = 103;
constexpr int16_t kFuCopyCommand = 104;
constexpr int16_t kFuPasteCommand = 105;
constexpr int16_t kFuClearCommand = 106;
constexpr int16_t kFuDragOutCommand = 410;
constexpr int16_t kFuDropCommand = 420;
// TFuTEDropCommand compares its command number with this mark: undo then goes straight to the text
// view, and redo leaves the items alone.
constexpr int16_t kFuRefusedDropMark = 101;
constexpr uint8_t kFuBackspace = 8;
constexpr uint8_t kFuForwardDelete = 127;
constexpr int32_t kFuMaxText = 255;

// The caller owns the new list. A failed allocation leaves through FailNil or Failure, so callers
// need no null test.
TFuList* MakeFuList() {
    auto* list = new (std::nothrow) TFuList();
    FailNil(list);
    list->InitFuList();
    return list;
}

// A null list yields a new empty list, so a snapshot exists even where no list is attached. The
// caller owns the copy.
TFuList* CloneFuList(TFuList* list) {
    if (!list)
        return MakeFuList();
    auto* copy = static_cast<TFuList*>(list->Clone());
    FailNil(copy);
    return copy;
}

// Bytes from 128 up count as part of a word, which keeps accented letters of the 8-bit text inside
// it. Digits count as well; the underscore does not.
bool IsWordByte(uint8_t c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c >= 128; }

// The edited field's window, for the alerts of a drop.
TWindow* FuWindowOf(TView* view) { return dynamic_cast<TWindow*>(view->GetWindow()); }

// The pointer leads into the drag's own data, so it is good only as long as the drag data lives.
// Null means that the drag carries no plain text.
const std::string* FuDragText(const ui::DragData& drag) {
    for (const auto& [type, bytes] : drag.flavors)
        if (type == "text/plain")
            return &bytes;
    return nullptr;
}

// The character of a raw key event.
uint8_t FuKeyCharacter(const ui::EventRef& event) {
    // If the event supplies no character this stays 0, which KeyTyped treats like an ordinary key.
    uint8_t character = 0;
    event->Get(ui::kEventParamKeyMacCharCodes, ui::typeChar, character);
    return character;
}

// The item-track timer while the mouse selects in a field editor: the
// selection keeps snapping out of items as it grows.
struct FuItemTrack {
    ui::EventLoopTimerRef timer = nullptr;
    TFuDialogTEView* view = nullptr;
    // The text offset at which the mouse went down. Comparing the selection start with it tells in
    // which direction the selection grows.
    int32_t start = 0;
};
FuItemTrack gFuItemTrack;
constexpr double kFuItemTrackInterval = 0.05;

// A selection that starts at or after the press offset grows forward and snaps to item ends;
// otherwise it snaps to item starts. With an item at 10 to 15, a press at 5 dragged to 12 gives 5
// to 15, and a press at 20 dragged back to 12 gives 10 to 20.
void FuItemTrackFired(ui::EventLoopTimerRef, void*) {
    try {
        if (TFuDialogTEView* view = gFuItemTrack.view)
            view->SnapSelectionToItems(view->GetSelectionStart() >= gFuItemTrack.start);
    } catch (...) {
        // A failure while tracking is dropped.
    }
}

// The 'txfd' 2 event on a view whose helper keeps items: answers the
// status for the system.
ui::OSStatus FuFilterEvent(TTEView* view, TFuHelper* helper, const ui::EventRef& event) {
    const auto text = ui::CopyEventStringParameter(*event, ui::kEventParamCandidateText, ui::typeCFStringRef);
    ui::TextRange range;
    event->Get(ui::kEventParamTextRange, ui::typeCFRange, range);
    // An event without candidate text is handled as an empty replacement, which is a plain
    // deletion of the range.
    std::u16string candidate = text.value_or(u"");
    bool replaced = false;
    // On acceptance the helper has already adjusted the item list when it returns, so from here on
    // the list describes the text as it will be after the change.
    if (!helper->TextShouldChange(range.location, range.location + range.length, candidate, replaced)) {
        view->fFilterAccepted = false;
        return ui::userCanceledErr;
    }
    // Dropped items are added after TextShouldChange has shifted the list. Added earlier, they
    // would start at or after the insertion point and be moved a second time.
    if (auto* drop = dynamic_cast<TFuTEDropCommand*>(view->fDropCommand); drop && !candidate.empty())
        drop->AddDroppedItems(range.location, gFuDragOutCommand);
    // The cut, paste and clear commands set this flag to false before they run and read it
    // afterwards to learn whether their change went through. A running drop leaves it untouched.
    if (!view->fDropCommand)
        view->fFilterAccepted = true;
    // The helper has put the filtered text into candidate; handing it back through the event makes
    // the system insert that text instead of the original.
    if (replaced)
        ui::SetEventStringParameter(*event, ui::kEventParamReplacementText, ui::typeCFStringRef, candidate);
    return ui::noErr;
}

// A raw key on a view whose helper keeps items: backspace and forward
// delete go through the typing command's item rules.
ui::OSStatus FuTypedKey(TTEView* view, TFuHelper* helper, const ui::EventRef& event,
                        ui::EventHandlerCallRef callRef) {
    const uint8_t character = FuKeyCharacter(event);
    if (view->fEditable) {
        // A running typing command gets the character directly; without one a new command is made,
        // and its init passes the character to KeyTyped. Either way the selection may be widened
        // to a whole item before the key goes on.
        if (auto* typing = dynamic_cast<TFuTETypingCommand*>(view->fTypingCommand)) {
            typing->KeyTyped(character);
        } else if (!view->fTypingCommand) {
            TCommand* command = helper->NewTypingCommand(character);
            if (gApplication)
                gApplication->PerformCommand(command);
        }
    }
    // The key is not consumed here. The system's own handling does the deletion, acting on the
    // selection that KeyTyped may just have widened.
    return ui::CallNextEventHandler(callRef, event);
}

} // namespace

// ------------------------------------------------------------ TFuList

void TFuList::InitFuList() {
    Initialize();
    fCount = 0;
    // Upper limit in bytes for the text that ExpandIntoText builds.
    fItems = mm::NewHandle(kFuInitialBlock);
    if (!fItems) {
        Free();
        Failure(-108, 0);
    }
}

// Makes a deep copy: the shallow clone brings the count and the other fields, then the record
// block is duplicated. Null means that memory ran out.
TMAObject* TFuList::Clone() {
    auto* copy = static_cast<TFuList*>(ShallowClone());
    if (!copy)
        return nullptr;
    // The shallow clone still points at the original's block. Without this reset, freeing the copy
    // after a failed allocation would dispose of the original's records.
    copy->fItems = nullptr;
    const int32_t size = fItems ? mm::GetHandleSize(fItems) : 0;
    copy->fItems = mm::NewHandleFromBytes(fItems ? *fItems : nullptr, size);
    if (!copy->fItems) {
        copy->fCount = 0;
        copy->Free();
        return nullptr;
    }
    return copy;
}

void TFuList::Free() {
    if (fItems)
        mm::DisposeHandle(fItems);
    fItems = nullptr;
    TMAObject::Free();
}

void TFuList::FreeList() { Free(); }

// Returns a copy, so a changed record has to be written back with Put. An index outside 0 to
// fCount - 1 gives a default FuItem instead of an error.
FuItem TFuList::At(int16_t index) const {
    FuItem item;
    if (index >= 0 && index < fCount && fItems)
        std::memcpy(&item, *fItems + index * kFuItemSize, sizeof item);
    return item;
}

void TFuList::Put(int16_t index, const FuItem& item) {
    if (index >= 0 && index < fCount && fItems)
        std::memcpy(*fItems + index * kFuItemSize, &item, sizeof item);
}

// Brings the block to exactly this many bytes and creates it if there is none. SetHandleSize
// reports nothing here, so the size is read back to detect a failed resize.
void TFuList::ResizeBlock(int32_t size) {
    if (!fItems) {
        fItems = mm::NewHandle(size);
        FailNil(fItems);
        return;
    }
    mm::SetHandleSize(fItems, size);
    if (mm::GetHandleSize(fItems) != size)
        Failure(-108, 0);
}

void TFuList::Add(const FuItem& item) {
    // The block grows before the count does: if the resize fails, the list still describes its old
    // records. Put in turn needs the raised count, since it ignores indexes at or beyond fCount.
    ResizeBlock((fCount + 1) * kFuItemSize);
    ++fCount;
    Put(static_cast<int16_t>(fCount - 1), item);
}

// Removes items whose start lies in from up to but not including to; an empty range removes
// nothing. The order of the records is not kept.
void TFuList::DeleteRange(int32_t from, int32_t to) {
    int16_t i = 0;
    while (i < fCount) {
        const FuItem item = At(i);
        if (item.start >= from && item.start < to) {
            // The last record fills the gap and i stays where it is, so the moved record is tested
            // too. With starts 2, 5 and 9 and the range 4 to 8, the 9 moves into slot 1, is
            // examined there and stays.
            Put(i, At(static_cast<int16_t>(fCount - 1)));
            --fCount;
        } else {
            ++i;
        }
    }
    ResizeBlock(fCount * kFuItemSize);
}

bool TFuList::FirstThat(TestProc test, void* context) {
    for (int16_t i = 0; i < fCount; ++i)
        if (test(At(i), context))
            return true;
    return false;
}

void TFuList::Each(ItemProc proc, void* context) {
    for (int16_t i = 0; i < fCount; ++i)
        proc(At(i), context);
}

// The callback may change the record it gets, since it is written back afterwards. Each hands out
// copies whose changes would be lost.
void TFuList::EachVar(VarItemProc proc, void* context) {
    for (int16_t i = 0; i < fCount; ++i) {
        FuItem item = At(i);
        proc(item, context);
        Put(i, item);
    }
}

// An item that begins before start pushes start up to its end; other items pull end down to their
// own start. For the range 3 to 20 with items at 0 to 5 and 12 to 16, the result is 5 to 12.
void TFuList::LimitRange(int32_t& start, int32_t& end) {
    for (int16_t i = 0; i < fCount; ++i) {
        const FuItem item = At(i);
        if (item.start < start)
            start = std::max(start, static_cast<int32_t>(item.start + item.length));
        else
            end = std::min(end, static_cast<int32_t>(item.start));
    }
}

// An item that begins exactly at offset moves too, so text inserted directly before an item pushes
// it along. With offset 4 and delta 3, an item at 4 goes to 7 while one at 2 stays.
void TFuList::ShiftFrom(int32_t offset, int32_t delta) {
    for (int16_t i = 0; i < fCount; ++i) {
        FuItem item = At(i);
        if (item.start >= offset) {
            item.start = static_cast<int16_t>(item.start + delta);
            Put(i, item);
        }
    }
}

void TFuList::Clear() {
    fCount = 0;
    ResizeBlock(0);
}

// Refills the other list in place, so pointers to it held by a field or helper stay good. Copying
// a list onto itself has to be skipped, because Clear would wipe the source first.
void TFuList::CopyTo(TFuList* other) {
    if (!other || other == this)
        return;
    other->Clear();
    for (int16_t i = 0; i < fCount; ++i)
        other->Add(At(i));
}

// Replaces the characters of each item with the text proc gives for its kind and value, and
// updates the records to match. An item whose text comes back empty keeps its characters.
void TFuList::ExpandIntoText(std::string& text, ExpandProc proc, void* context) {
    for (int16_t i = 0; i < fCount; ++i) {
        FuItem item = At(i);
        std::string t = proc(item.kind, item.value, context);
        if (t.empty())
            continue;
        // The start is clamped into the text and a negative length counts as 0, so a record that
        // does not fit the text cannot make erase or insert throw.
        const size_t at = std::min<size_t>(static_cast<size_t>(std::max<int16_t>(item.start, 0)), text.size());
        text.erase(at, static_cast<size_t>(std::max<int16_t>(item.length, 0)));
        // What would exceed 255 bytes is cut from the new piece, not from the surrounding text:
        // with 250 bytes left after the erase, a piece of 10 is shortened to 5.
        if (text.size() + t.size() > static_cast<size_t>(kFuMaxText))
            t.resize(static_cast<size_t>(kFuMaxText) - std::min(text.size(), static_cast<size_t>(kFuMaxText)));
        // Computed after the cut, so that items further on move by what is really inserted. A
        // 3-byte item at 4 that becomes 8 bytes gives a delta of 5, and an item at 10 moves to 15.
        const int32_t delta = static_cast<int32_t>(t.size()) - item.length;
        for (int16_t j = 0; j < fCount; ++j) {
            FuItem other = At(j);
            if (other.start > item.start) {
                other.start = static_cast<int16_t>(other.start + delta);
                Put(j, other);
            }
        }
        item.length = static_cast<int16_t>(t.size());
        Put(i, item);
        text.insert(at, t);
    }
}

void TFuList::Sort(bool ascending) {
    for (int16_t i = 0; i + 1 < fCount; ++i)
        for (int16_t j = static_cast<int16_t>(i + 1); j < fCount; ++j) {
            const FuItem a = At(i), b = At(j);
            if (ascending ? b.start < a.start : b.start > a.start) {
                Put(i, b);
                Put(j, a);
            }
        }
}

// Walks the text from front to back as alternating plain runs and items. In a text of 20 with one
// item at 5 of length 3, proc sees the run 0 to 5, the item, then the run 8 to 20.
void TFuList::WalkSegments(int32_t textLength, SegmentProc proc, void* context) {
    if (textLength <= 0)
        return;
    // The walk relies on ascending starts, and the sort is done on the list itself, so the order
    // of the records changes for other users of the list too.
    Sort(true);
    int32_t pos = 0;
    int16_t next = 0;
    while (pos < textLength) {
        // Skips items that begin inside the stretch already covered by the item before them.
        while (next < fCount && At(next).start < pos)
            ++next;
        const int32_t runEnd = next < fCount ? std::min<int32_t>(At(next).start, textLength) : textLength;
        FuItem segment;
        segment.start = static_cast<int16_t>(pos);
        // The callback has to move segment.start forward by as much as it has handled. It may take
        // the run in several pieces, as the rest is offered again, but the loop ends only when
        // start reaches runEnd.
        while (segment.start < runEnd) {
            segment.length = static_cast<int16_t>(runEnd - segment.start);
            proc(false, segment, context);
        }
        if (next >= fCount)
            break;
        FuItem item = At(next);
        proc(true, item, context);
        // The callback may have changed the item. It is stored back, and the walk goes on from the
        // changed start and length.
        Put(next, item);
        pos = item.start + item.length;
        ++next;
    }
}

// The records go out as raw bytes, so the memory layout of FuItem is also the clipboard format. An
// empty list writes nothing.
void TFuList::WriteToClipboard() {
    if (fCount <= 0 || !fItems)
        return;
    const auto* bytes = reinterpret_cast<const uint8_t*>(*fItems);
    ui::PutClipboardBytes(FlavorToMimeType(kFuItemFlavor),
                          std::span<const uint8_t>(bytes, static_cast<size_t>(fCount) * kFuItemSize));
}

void TFuList::ReadFromClipboard() {
    const auto data = ui::GetClipboardBytes(FlavorToMimeType(kFuItemFlavor));
    if (!data)
        return;
    // A trailing partial record is dropped, and the number is capped because the count is a 16-bit
    // value. Starts and lengths are taken over unchecked here; the paste command tests them
    // against the pasted text.
    const auto count = static_cast<int16_t>(std::min<size_t>(data->size() / kFuItemSize, 32767));
    ResizeBlock(count * kFuItemSize);
    fCount = count;
    if (count > 0)
        std::memcpy(*fItems, data->data(), static_cast<size_t>(count) * kFuItemSize);
}

// ------------------------------------------------------------ TFuHelper

void TFuHelper::InitFuHelper(TTEView* textView) {
    // The text view is only referred to, and Free leaves it alone. The list starts out as not
    // owned; a creator that hands the list over sets fOwnsList itself.
    fTextView = nullptr;
    fList = nullptr;
    fOwnsList = false;
    fFlag = false;
    std::fill(std::begin(fReserved), std::end(fReserved), int16_t{0});
    Initialize();
    fTextView = textView;
}

// In a field editor the list belongs to the edited field and has to survive the helper; in a free
// text view the helper owns it.
void TFuHelper::Free() {
    if (fOwnsList && fList)
        fList->Free();
    fList = nullptr;
    TMAObject::Free();
}

// Neither frees the list held before nor changes ownership; the caller has to see to both.
void TFuHelper::SetList(TFuList* list) { fList = list; }

TCommand* TFuHelper::NewTypingCommand(uint8_t character) {
    auto* command = new (std::nothrow) TFuTETypingCommand();
    FailNil(command);
    command->InitFuTETypingCommand(this, character);
    return command;
}

TCommand* TFuHelper::NewInsertTextCommand() {
    auto* command = new (std::nothrow) TFuTEDropCommand();
    FailNil(command);
    command->InitDrop(this);
    return command;
}

// Commands without item rules answer null, and the views then fall back to the inherited command.
// The mouse tracking relies on the drag-out number giving a TFuTECutCopyDragCommand, because it
// casts without a test.
TCommand* TFuHelper::NewEditCommand(int16_t command) {
    switch (command) {
    case kFuCutCommand:
    case kFuCopyCommand:
    case kFuDragOutCommand: {
        auto* edit = new (std::nothrow) TFuTECutCopyDragCommand();
        FailNil(edit);
        edit->InitCutCopyDrag(this, command);
        return edit;
    }
    case kFuPasteCommand: {
        auto* paste = new (std::nothrow) TFuTEPasteCommand();
        FailNil(paste);
        paste->InitPaste(this);
        return paste;
    }
    case kFuClearCommand: {
        auto* clear = new (std::nothrow) TFuTEClearCommand();
        FailNil(clear);
        clear->InitClear(this);
        return clear;
    }
    default: return nullptr;
    }
}

void TFuHelper::SetupItemCommand() {
    FuItem item;
    // The kind of an item doubles as a menu command number: when the selection is exactly one
    // item, that command is enabled and checked.
    if (GetSelectedItem(item))
        EnableCheckCommand(item.kind, true, true);
}

void TFuHelper::SetSelectionIfChanged(int32_t start, int32_t end) {
    if (!fTextView)
        return;
    // A negative offset skips this comparison and is handed to SetSelection as it is.
    if (start >= 0 && end >= 0 && start == fTextView->GetSelectionStart() && end == fTextView->GetSelectionEnd())
        return;
    fTextView->SetSelection(start, end);
}

// Moves an offset inside an item to its nearer edge, with a tie going to the start. For an item at
// 10 of length 5, 12 becomes 10 and 13 becomes 15; the edges 10 and 15 stay as they are.
void TFuHelper::SnapPosition(int32_t& offset) {
    if (!fList)
        return;
    for (int16_t i = 0; i < fList->Count(); ++i) {
        const FuItem item = fList->At(i);
        if (item.start <= offset && offset <= item.start + item.length) {
            const int32_t d = offset - item.start;
            if (d <= 0 || d >= item.length)
                return;
            offset = d <= item.length / 2 ? item.start : item.start + item.length;
            return;
        }
    }
}

// Like SnapPosition, but the caller picks the side. Offsets on an edge or outside the items remain
// unchanged.
void TFuHelper::SnapPositionTo(int32_t& offset, bool toEnd) {
    if (!fList)
        return;
    for (int16_t i = 0; i < fList->Count(); ++i) {
        const FuItem item = fList->At(i);
        const int32_t d = offset - item.start;
        if (d > 0 && d < item.length) {
            offset = toEnd ? item.start + item.length : item.start;
            return;
        }
    }
}

// On entry end holds the offset to look at, and the incoming start is ignored. An item that
// contains or touches the offset wins and gives true; otherwise start and end receive the
// surrounding word, found stays untouched and the result is false.
bool TFuHelper::FindItemOrWordAt(int32_t& start, int32_t& end, FuItem& found) {
    const int32_t offset = end;
    if (fList)
        for (int16_t i = 0; i < fList->Count(); ++i) {
            const FuItem item = fList->At(i);
            if (item.start <= offset && offset <= item.start + item.length) {
                start = item.start;
                end = item.start + item.length;
                found = item;
                return true;
            }
        }
    const std::string text = fTextView ? fTextView->GetTextString() : std::string();
    const auto length = static_cast<int32_t>(text.size());
    // An offset outside the text is pulled to its nearest end, which keeps the two loops below
    // within the string.
    int32_t from = std::clamp(offset, 0, length), to = from;
    while (from > 0 && IsWordByte(static_cast<uint8_t>(text[static_cast<size_t>(from - 1)])))
        --from;
    while (to < length && IsWordByte(static_cast<uint8_t>(text[static_cast<size_t>(to)])))
        ++to;
    start = from;
    end = to;
    if (fList)
        fList->LimitRange(start, end);
    return false;
}

void TFuHelper::ItemHook(const FuItem&) {}

void TFuHelper::EachItemInRange(int32_t rangeStart, int32_t rangeLength, ItemProc proc, void* context) {
    if (!fList)
        return;
    for (int16_t i = 0; i < fList->Count(); ++i) {
        const FuItem item = fList->At(i);
        // An item has to lie wholly within the range; one that is merely cut by an edge is left
        // out.
        if (item.start >= rangeStart && item.start + item.length <= rangeStart + rangeLength)
            proc(item, context);
    }
}

void TFuHelper::EachItemInSelection(ItemProc proc, void* context) {
    if (!fTextView)
        return;
    const int32_t start = fTextView->GetSelectionStart();
    EachItemInRange(start, fTextView->GetSelectionEnd() - start, proc, context);
}

// Succeeds when the selection covers one item from edge to edge. The first item found to start
// inside the selection decides, and an empty selection contains no start, so it gives false.
bool TFuHelper::GetSelectedItem(FuItem& found) {
    if (!fList || !fTextView)
        return false;
    const int32_t start = fTextView->GetSelectionStart(), end = fTextView->GetSelectionEnd();
    for (int16_t i = 0; i < fList->Count(); ++i) {
        const FuItem item = fList->At(i);
        if (item.start >= start && item.start < end) {
            if (item.start == start && item.start + item.length == end) {
                found = item;
                return true;
            }
            return false;
        }
    }
    return false;
}

TFuList* TFuHelper::CloneList() { return CloneFuList(fList); }

TFuList* TFuHelper::NewFuList() { return MakeFuList(); }

// Decides whether the characters from start to end may be replaced by text, and on acceptance
// updates the items. It has to run before the text itself changes. A refusal beeps and leaves the
// list untouched.
bool TFuHelper::TextShouldChange(int32_t start, int32_t end, std::u16string& text, bool& replaced) {
    replaced = false;
    int32_t snappedStart = start, snappedEnd = end;
    SnapPosition(snappedStart);
    SnapPosition(snappedEnd);
    const auto refuse = [] {
        AppBeep();
        return false;
    };
    // SnapPosition moves just those offsets that lie inside an item, so a difference means that
    // the change would cut one apart. Changes at an item's edges or over a whole item pass.
    if (snappedStart != start || snappedEnd != end)
        return refuse();
    if (fTextView) {
        std::u16string replacement;
        // The view's own filter sees the text before the items are touched. It may reject it or
        // supply a replacement, and the item shift below then uses the length of the replacement.
        if (!fTextView->FilterText(text, replacement, replaced, end - start))
            return refuse();
        if (replaced)
            text = replacement;
    }
    if (fList) {
        // Deleting has to come before shifting, or items behind the range could be moved into it
        // and removed. Replacing 4 to 6 with five characters drops items starting at 4 or 5 and
        // moves later ones by -2 + 5, so an item at 10 goes to 13.
        fList->DeleteRange(start, end);
        fList->ShiftFrom(start, (start - end) + static_cast<int32_t>(text.size()));
    }
    return true;
}

// ------------------------------------------------------------ TFuEditText

void TFuEditText::InitFuEditText(TView* superview, VPoint location, VPoint size, int16_t maximumLength) {
    // Cleared before the inherited init, so that Free finds no stray pointer if that init fails.
    // The list itself comes afterwards.
    fFuList = nullptr;
    InitEditText(superview, location, size, maximumLength);
    fFuList = NewFuList();
}

void TFuEditText::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                                   int32_t& position) {
    fFuList = nullptr;
    TEditText::InitFromResource(document, superview, record, length, position);
    fFuList = NewFuList();
}

TFuList* TFuEditText::NewFuList() { return MakeFuList(); }

void TFuEditText::Free() {
    if (fFuList)
        fFuList->Free();
    fFuList = nullptr;
    TEditText::Free();
}

TCommand* TFuEditText::NewFuDropCommand(ui::DragRef drag) {
    auto* command = new (std::nothrow) TFuEditTextDropCommand();
    FailNil(command);
    command->InitEditTextDrop(this, drag);
    return command;
}

TCommand* TFuEditText::NewDropCommand(ui::DragRef drag) { return NewFuDropCommand(drag); }

void TFuEditText::EditorToText() {
    if (auto* editor = dynamic_cast<TFuDialogTEView*>(fFieldEditor); editor && editor->fHelper) {
        // The editor worked on this very list; it comes back as the field's.
        if (editor->fHelper->fList && editor->fHelper->fList != fFuList) {
            if (fFuList)
                fFuList->Free();
            fFuList = editor->fHelper->fList;
        }
        // The shared editor lets go of the list, so that later changes in it cannot move this
        // field's items. AttachToField links a list again.
        editor->fHelper->SetList(nullptr);
    }
    TEditText::EditorToText();
}

// ------------------------------------------------------------ TFuDialogView

TDialogTEView* TFuDialogView::NewFieldEditor() {
    // The one editor serves plain edit fields as well: the item rules apply only while the edited
    // field is a TFuEditText.
    auto* editor = new (std::nothrow) TFuDialogTEView();
    FailNil(editor);
    const int16_t margins[4] = {0, 0, 0, 0};
    editor->InitFuDialogTEView(nullptr, nullptr, VPoint{}, VPoint{}, kSizeFixed, kSizeVariable, margins,
                               gSystemTextStyle, 0, false, false);
    editor->fValueE = 1;
    return editor;
}

// ------------------------------------------------------------ TFuDialogTEView

void TFuDialogTEView::InitFuDialogTEView(TEvtHandler* document, TView* superview, VPoint location, VPoint size,
                                         int16_t hDeterminer, int16_t vDeterminer, const int16_t margins[4],
                                         const TextStyle& style, int16_t justification, bool fixedWidth,
                                         bool autoWrap) {
    // Cleared first, because the event and menu methods as well as Free test this pointer and may
    // run before the helper exists.
    fHelper = nullptr;
    InitDialogTEView(document, superview, location, size, hDeterminer, vDeterminer, margins, style, justification,
                     fixedWidth, autoWrap);
    auto* helper = new (std::nothrow) TFuHelper();
    if (!helper) {
        Free();
        Failure(-108, 0);
    }
    helper->InitFuHelper(this);
    fHelper = helper;
}

void TFuDialogTEView::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record,
                                       int32_t length, int32_t& position) {
    fHelper = nullptr;
    TDialogTEView::InitFromResource(document, superview, record, length, position);
    auto* helper = new (std::nothrow) TFuHelper();
    FailNil(helper);
    helper->InitFuHelper(this);
    fHelper = helper;
}

void TFuDialogTEView::Free() {
    if (fHelper)
        fHelper->Free();
    fHelper = nullptr;
    TDialogTEView::Free();
}

// Null while a plain edit field is being edited; the methods below then keep to the inherited
// behaviour.
TFuEditText* TFuDialogTEView::EditedFuField() { return dynamic_cast<TFuEditText*>(fEditedField); }

void TFuDialogTEView::DoSetupMenus() {
    TDialogTEView::DoSetupMenus();
    if (EditedFuField() && fHelper)
        fHelper->SetupItemCommand();
}

ui::OSStatus TFuDialogTEView::InstallViewEventHandlers() {
    const ui::OSStatus status = TDialogTEView::InstallViewEventHandlers();
    if (status != ui::noErr)
        return status;
    // The view needs these two events besides the inherited ones: tracking, to snap the selection
    // and offer dragged items, and the text change, to keep the items in step.
    static const ui::EventTypeSpec types[] = {{ui::kEventClassControl, ui::kEventControlTrack},
                                              {ui::kEventClassTextField, ui::kEventTextShouldChangeInRange}};
    return AddEventTypes(ui::HIViewGetEventTarget(fHIView), static_cast<int32_t>(std::size(types)), types);
}

ui::OSStatus TFuDialogTEView::HandleViewEvent(uint32_t eventClass, uint32_t kind, int16_t& afterEventRequest,
                                              const ui::EventRef& event, ui::EventHandlerCallRef callRef) {
    if (EditedFuField() && fHelper) {
        if (eventClass == ui::kEventClassTextField && kind == ui::kEventTextShouldChangeInRange)
            return FuFilterEvent(this, fHelper, event);
        if (eventClass == ui::kEventClassControl && kind == ui::kEventControlTrack) {
            EndTyping();
            // Made before tracking starts, because it gathers the items of the present selection.
            // During tracking a drop can then find them through gFuDragOutCommand.
            auto* dragOut = static_cast<TFuTECutCopyDragCommand*>(fHelper->NewEditCommand(kFuDragOutCommand));
            dragOut->DoIt();
            gFuDragOutCommand = dragOut;
            cg::Point mouse;
            // The press position is taken from the mouse location, with the vertical coordinate
            // first in VPoint. If the event carries none, the current selection start stands in.
            const int32_t trackStart =
                event->Get(ui::kEventParamMouseLocation, ui::typeHIPoint, mouse) == ui::noErr
                    ? PointToOffset(VPoint{static_cast<int32_t>(mouse.y), static_cast<int32_t>(mouse.x)})
                    : GetSelectionStart();
            gFuItemTrack.view = this;
            gFuItemTrack.start = trackStart;
            if (!gFuItemTrack.timer)
                ui::InstallEventLoopTimer(kFuItemTrackInterval, kFuItemTrackInterval, &FuItemTrackFired, nullptr,
                                          &gFuItemTrack.timer);
            // The call returns once the system's tracking is over. Exceptions stop here so that
            // the timer, the tracking record and the drag-out command below are cleaned up in
            // either case.
            try {
                ui::CallNextEventHandler(callRef, event);
            } catch (...) {
                // The system's tracking ends here all the same.
            }
            if (gFuItemTrack.timer)
                ui::RemoveEventLoopTimer(gFuItemTrack.timer);
            gFuItemTrack = FuItemTrack{};
            // A last snap catches movement since the timer's final tick.
            SnapSelectionToItems(GetSelectionStart() >= trackStart);
            // The global is cleared before the command goes, so that no later drop reaches for
            // freed items. A field drop command keeps its own clone of them and is not affected.
            gFuDragOutCommand = nullptr;
            dragOut->Free();
            return ui::noErr;
        }
    }
    return TDialogTEView::HandleViewEvent(eventClass, kind, afterEventRequest, event, callRef);
}

ui::OSStatus TFuDialogTEView::HandleTypedKey(const ui::EventRef& event, ui::EventHandlerCallRef callRef) {
    if (!EditedFuField() || !fHelper)
        return TDialogTEView::HandleTypedKey(event, callRef);
    return FuTypedKey(this, fHelper, event, callRef);
}

ui::OSStatus TFuDialogTEView::HandleTextInput(const ui::EventRef& event) {
    if (!EditedFuField() || !fHelper)
        return TDialogTEView::HandleTextInput(event);
    EndTyping();
    const ui::OSStatus status = TDialogTEView::HandleTextInput(event);
    // Text input can leave the caret inside an item; it then goes back to the item's start.
    SnapSelectionToItems(false);
    return status;
}

TCommand* TFuDialogTEView::NewEditCommand(int16_t command) {
    if (EditedFuField() && fHelper)
        if (TCommand* edit = fHelper->NewEditCommand(command))
            return edit;
    return TDialogTEView::NewEditCommand(command);
}

TCommand* TFuDialogTEView::NewTextDropCommand() {
    if (EditedFuField() && fHelper)
        return fHelper->NewInsertTextCommand();
    return TDialogTEView::NewTextDropCommand();
}

void TFuDialogTEView::AttachToField(TEditText* field, bool selectAll) {
    TDialogTEView::AttachToField(field, selectAll);
    // An uncommitted drop on this same field is committed before editing starts. Its undo would
    // swap the field's list pointer while the helper still worked on the other list.
    if (field && gApplication)
        if (auto* drop = dynamic_cast<TFuEditTextDropCommand*>(gApplication->GetLastCommand());
            drop && drop->fView == field)
            gApplication->CommitLastCommand();
    if (fHelper) {
        auto* fuField = dynamic_cast<TFuEditText*>(field);
        // The helper borrows the field's own list, so edits act on it directly. For a plain edit
        // field the list is null and the item methods have nothing to do.
        fHelper->SetList(fuField ? fuField->fFuList : nullptr);
    }
}

// Both ends go to the same side, so a caret inside an item moves as one point. The selection is
// set only if something changed, which matters because the tracking timer calls this repeatedly.
void TFuDialogTEView::SnapSelectionToItems(bool toEnd) {
    if (!fHelper)
        return;
    const int32_t start = GetSelectionStart(), end = GetSelectionEnd();
    int32_t newStart = start, newEnd = end;
    fHelper->SnapPositionTo(newStart, toEnd);
    fHelper->SnapPositionTo(newEnd, toEnd);
    if (newStart != start || newEnd != end)
        SetSelection(newStart, newEnd);
}

// ------------------------------------------------------------ TFuTEView

void TFuTEView::InitFuTEView(TView* superview, VPoint location, VPoint size, int16_t hDeterminer,
                             int16_t vDeterminer, const TextStyle& style, int16_t justification, bool fixedWidth,
                             bool autoWrap, const int16_t margins[4], TFuList* list) {
    fHelper = nullptr;
    InitTEView(superview, location, size, hDeterminer, vDeterminer, style, justification, fixedWidth, autoWrap,
               margins);
    fHelper = NewFuHelper(list);
}

// The helper takes over the list it is given, or a new empty one.
TFuHelper* TFuTEView::NewFuHelper(TFuList* list) {
    auto* helper = new (std::nothrow) TFuHelper();
    FailNil(helper);
    helper->InitFuHelper(this);
    try {
        helper->SetList(list ? list : MakeFuList());
    } catch (...) {
        helper->Free();
        throw;
    }
    // Set once the list is in place. If making the list fails, the helper is freed above without
    // one.
    helper->fOwnsList = true;
    return helper;
}

void TFuTEView::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                                 int32_t& position) {
    fHelper = nullptr;
    TTEView::InitFromResource(document, superview, record, length, position);
    fHelper = NewFuHelper(nullptr);
}

void TFuTEView::Free() {
    if (fHelper)
        fHelper->Free();
    fHelper = nullptr;
    TTEView::Free();
}

void TFuTEView::DoSetupMenus() {
    TTEView::DoSetupMenus();
    if (fHelper)
        fHelper->SetupItemCommand();
}

// The free text view keeps its items in step with its text as the field
// editor does; without it an item would drift off its characters.
ui::OSStatus TFuTEView::HandleViewEvent(uint32_t eventClass, uint32_t kind, int16_t& afterEventRequest,
                                        const ui::EventRef& event, ui::EventHandlerCallRef callRef) {
    if (fHelper && eventClass == ui::kEventClassTextField && kind == ui::kEventTextShouldChangeInRange)
        return FuFilterEvent(this, fHelper, event);
    return TTEView::HandleViewEvent(eventClass, kind, afterEventRequest, event, callRef);
}

ui::OSStatus TFuTEView::HandleTypedKey(const ui::EventRef& event, ui::EventHandlerCallRef callRef) {
    if (!fHelper)
        return TTEView::HandleTypedKey(event, callRef);
    return FuTypedKey(this, fHelper, event, callRef);
}

TCommand* TFuTEView::NewEditCommand(int16_t command) {
    if (fHelper)
        if (TCommand* edit = fHelper->NewEditCommand(command))
            return edit;
    return TTEView::NewEditCommand(command);
}

TCommand* TFuTEView::NewTextDropCommand() {
    return fHelper ? fHelper->NewInsertTextCommand() : TTEView::NewTextDropCommand();
}

// ------------------------------------------------------------ commands

void FuCommandState::Init(TFuHelper* fuHelper) {
    // The list is the live one, borrowed from the helper, while before is a copy of it. This
    // therefore has to run before the command makes its first change. Without a helper the list is
    // null and the restores do nothing.
    helper = fuHelper;
    list = fuHelper ? fuHelper->fList : nullptr;
    textView = fuHelper ? fuHelper->fTextView : nullptr;
    after = nullptr;
    before = CloneFuList(list);
    active = true;
}

// Taken at the first undo, when the command's effect on the items is complete. Later undos keep
// that copy, since redo brings back the same state.
void FuCommandState::TakeAfterSnapshot() {
    if (!after)
        after = CloneFuList(list);
}

// The records are copied into the live list instead of exchanging pointers, because the helper and
// the edited field both point at that list.
void FuCommandState::RestoreBefore() {
    if (before && list)
        before->CopyTo(list);
}

void FuCommandState::RestoreAfter() {
    if (after && list)
        after->CopyTo(list);
}

// Frees the two snapshots; the live list belongs to the field or the helper.
void FuCommandState::Free() {
    if (before)
        before->Free();
    if (after)
        after->Free();
    before = after = nullptr;
}

void TFuCommand::InitFuCommand(TFuHelper* helper, int16_t command) {
    TTEView* view = helper ? helper->fTextView : nullptr;
    InitEditHICommand(command, view, view, nullptr);
    fFu.Init(helper);
}

void TFuCommand::DoIt() {
    if (fFu.active)
        THICommand::DoIt();
}

void TFuCommand::UndoIt() {
    if (!fFu.active)
        return;
    // The state after the command is saved before the text is undone, and the old items are put
    // back last, so that whatever the text undo does to the list is overwritten.
    fFu.TakeAfterSnapshot();
    THICommand::UndoIt();
    fFu.RestoreBefore();
}

void TFuCommand::RedoIt() {
    if (!fFu.active)
        return;
    THICommand::RedoIt();
    fFu.RestoreAfter();
}

void TFuCommand::Free() {
    fFu.Free();
    THICommand::Free();
}

// The snapshot has to exist before KeyTyped, which may replace it with a newer one. The helper
// must not be null here.
void TFuTETypingCommand::InitFuTETypingCommand(TFuHelper* helper, uint8_t character) {
    InitTypingCommand(helper->fTextView);
    fFu.Init(helper);
    KeyTyped(character);
}

// Prepares a backspace or forward delete next to an item by selecting the item, so that the key
// removes it whole. Other characters, and a selection that is not empty, are left to the normal
// handling.
void TFuTETypingCommand::KeyTyped(uint8_t character) {
    TTEView* view = fFu.textView;
    if (!view || (character != kFuBackspace && character != kFuForwardDelete))
        return;
    const int32_t p = view->GetSelectionStart();
    if (p != view->GetSelectionEnd())
        return;
    int32_t from = p, to = p;
    if (character == kFuBackspace) {
        if (p <= 0)
            return;
        // Tests where a normal backspace would end up. With an item at 10 to 15 and the caret at
        // 15, 14 lies inside it and snaps to 10, so 10 to 15 is selected. If nothing snaps, from
        // stays at p and no selection is made.
        int32_t q = p - 1;
        fFu.helper->SnapPositionTo(q, false);
        from = q == p - 1 ? p : q;
    } else {
        if (p >= view->CharCount())
            return;
        // The mirror case: with the caret at 10 before the same item, 11 snaps to 15 and again the
        // whole item is selected.
        int32_t r = p + 1;
        fFu.helper->SnapPositionTo(r, true);
        to = r == p + 1 ? p : r;
        // A forward delete is undone like a backspace: the command stays
        // active.
    }
    if (from == p && to == p)
        return;
    view->SetSelection(from, to);
    // Removing an item starts a new undo step: the snapshot is renewed and the view's own undo
    // cleared, so that text and items go back to the same point.
    if (fFu.before)
        fFu.before->Free();
    // Cleared before the clone is made, because cloning can fail and Free would then release the
    // old snapshot a second time.
    fFu.before = nullptr;
    fFu.before = CloneFuList(fFu.list);
    view->ClearUndo();
}

void TFuTETypingCommand::UndoIt() {
    if (!fFu.active)
        return;
    fFu.TakeAfterSnapshot();
    THITypingCommand::UndoIt();
    fFu.RestoreBefore();
}

void TFuTETypingCommand::RedoIt() {
    if (!fFu.active)
        return;
    THITypingCommand::RedoIt();
    fFu.RestoreAfter();
}

void TFuTETypingCommand::Free() {
    fFu.Free();
    THITypingCommand::Free();
}

void TFuTECutCopyDragCommand::InitCutCopyDrag(TFuHelper* helper, int16_t command) {
    fItems = nullptr;
    InitFuCommand(helper, command);
    // Copying changes nothing in the document, so it neither marks a change nor offers undo.
    fCausesChange = command != kFuCopyCommand;
    if (command == kFuCopyCommand)
        fCanUndo = false;
    fItems = MakeFuList();
    TTEView* view = helper->fTextView;
    const int32_t start = view ? view->GetSelectionStart() : 0;
    struct Collect {
        TFuList* items;
        int32_t start;
    } collect{fItems, start};
    // Collected at init, before a cut removes the items from the live list. Starts are stored
    // relative to the selection: with a selection from 20, an item at 24 is kept as 4 and lands at
    // 54 when inserted at 50.
    helper->EachItemInSelection(
        [](const FuItem& item, void* context) {
            auto& c = *static_cast<Collect*>(context);
            FuItem relative = item;
            relative.start = static_cast<int16_t>(item.start - c.start);
            c.items->Add(relative);
        },
        &collect);
}

void TFuTECutCopyDragCommand::DoIt() {
    // Cleared first, so that afterwards true means that the filter let the cut through. A refused
    // cut becomes inactive, and its undo and redo do nothing.
    if (fCommandNumber == kFuCutCommand && fFu.textView)
        fFu.textView->fFilterAccepted = false;
    TFuCommand::DoIt();
    if (fCommandNumber == kFuCutCommand && fFu.textView)
        fFu.active = fFu.textView->fFilterAccepted;
    // A drag out leaves the clipboard alone; its items travel through gFuDragOutCommand.
    if (fCommandNumber != kFuDragOutCommand && fItems)
        fItems->WriteToClipboard();
}

void TFuTECutCopyDragCommand::Free() {
    if (gFuDragOutCommand == this)
        gFuDragOutCommand = nullptr;
    if (fItems)
        fItems->Free();
    fItems = nullptr;
    TFuCommand::Free();
}

void TFuTEPasteCommand::InitPaste(TFuHelper* helper) { InitFuCommand(helper, kFuPasteCommand); }

void TFuTEPasteCommand::DoIt() {
    TTEView* view = fFu.textView;
    // Read before the paste, which moves the caret; both the length of the pasted text and the new
    // item positions are reckoned from here.
    const int32_t start = view ? view->GetSelectionStart() : 0;
    if (view)
        view->fFilterAccepted = false;
    TFuCommand::DoIt();
    fFu.active = view && view->fFilterAccepted;
    if (!fFu.active || !fFu.list)
        return;
    // The records come from the clipboard, which any program can fill: only
    // items that lie within the pasted text, one after the other, are taken.
    const int32_t pastedLength = view ? view->GetSelectionStart() - start : 0;
    TFuList* pasted = MakeFuList();
    try {
        pasted->ReadFromClipboard();
        int32_t taken = 0;
        for (int16_t i = 0; i < pasted->Count(); ++i) {
            FuItem item = pasted->At(i);
            // taken is the end of the last accepted item, and starting at 0 it also shuts out
            // negative starts. With 20 characters pasted, an item at 3 of length 4 is accepted,
            // one at 5 overlaps it and is skipped, and one at 18 of length 5 would end at 23 and
            // is skipped.
            if (item.start < taken || item.length <= 0 || item.start + item.length > pastedLength)
                continue;
            taken = item.start + item.length;
            item.start = static_cast<int16_t>(item.start + start);
            // The live list was already shifted when the filter accepted the text, so the absolute
            // start is final and the item is simply appended.
            fFu.list->Add(item);
        }
    } catch (...) {
        pasted->Free();
        throw;
    }
    pasted->Free();
}

void TFuTEClearCommand::InitClear(TFuHelper* helper) { InitFuCommand(helper, kFuClearCommand); }

void TFuTEClearCommand::DoIt() {
    if (fFu.textView)
        fFu.textView->fFilterAccepted = false;
    TFuCommand::DoIt();
    fFu.active = fFu.textView && fFu.textView->fFilterAccepted;
}

void TFuTEDropCommand::InitDrop(TFuHelper* helper) {
    InitTextDropCommand(helper->fTextView);
    fFu.Init(helper);
}

// insertedStart is where the dropped text begins; the dragged items hold starts relative to their
// old selection. A drag that did not begin in such a field editor has no dragOut, and then no
// items are added.
void TFuTEDropCommand::AddDroppedItems(int32_t insertedStart, TFuTECutCopyDragCommand* dragOut) {
    if (!dragOut || !dragOut->fItems || !fFu.list)
        return;
    for (int16_t i = 0; i < dragOut->fItems->Count(); ++i) {
        FuItem item = dragOut->fItems->At(i);
        item.start = static_cast<int16_t>(item.start + insertedStart);
        fFu.list->Add(item);
    }
}

void TFuTEDropCommand::UndoIt() {
    // Under this mark the text view undoes its own last change and the items return to the
    // snapshot, whether or not the command is active. No after snapshot is taken here, so RedoIt
    // restores no items for it.
    if (fCommandNumber == kFuRefusedDropMark) {
        if (fTextView)
            fTextView->Undo();
        fFu.RestoreBefore();
        return;
    }
    if (!fFu.active)
        return;
    fFu.TakeAfterSnapshot();
    THITextDropCommand::UndoIt();
    fFu.RestoreBefore();
}

void TFuTEDropCommand::RedoIt() {
    if (!fFu.active)
        return;
    THITextDropCommand::RedoIt();
    if (fCommandNumber != kFuRefusedDropMark)
        fFu.RestoreAfter();
}

void TFuTEDropCommand::Free() {
    fFu.Free();
    THITextDropCommand::Free();
}

// The insertion happens here, during init, and not in DoIt. An empty text makes the command
// inactive and inserts nothing.
void TFuInsertCommand::InitFuInsert(TFuHelper* helper, int16_t command, int16_t kind, const std::string& text,
                                    int32_t value) {
    InitFuCommand(helper, command);
    fFu.active = !text.empty();
    TTEView* view = fFu.textView;
    if (!fFu.active || !view)
        return;
    FuItem item;
    // Noted before the replacement, since the caret moves with it. The item covers exactly the
    // inserted text.
    item.start = static_cast<int16_t>(view->GetSelectionStart());
    item.length = static_cast<int16_t>(text.size());
    item.kind = kind;
    item.value = value;
    // The engine inserts without asking the filter: the items are asked
    // here, as a typed text would be.
    std::u16string unicode;
    // One byte becomes one UTF-16 unit, so the length by which TextShouldChange shifts the items
    // equals the item's length in bytes.
    for (char c : text)
        unicode.push_back(cf::MacRomanToUnicode(static_cast<uint8_t>(c)));
    bool replaced = false;
    const bool accepted = helper->TextShouldChange(view->GetSelectionStart(), view->GetSelectionEnd(), unicode,
                                                   replaced) &&
                          !replaced;
    if (accepted) {
        // The item is added after TextShouldChange has shifted the list; added before, it would be
        // moved by its own length.
        view->ReplaceSelection(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int32_t>(text.size()));
        if (fFu.list)
            fFu.list->Add(item);
    } else {
        if (fFu.before)
            fFu.before->Free();
        fFu.before = nullptr;
        fFu.active = false;
    }
}

// ------------------------------------------------------------ TFuEditTextDropCommand

void TFuEditTextDropCommand::InitEditTextDrop(TFuEditText* field, ui::DragRef drag) {
    InitCommand(kFuDropCommand, field, field, nullptr);
    fOldText.clear();
    fNewText.clear();
    fTooLong = false;
    fOldList = nullptr;
    fNewList = nullptr;
    try {
        FailNil(field);
        // Still the field's list at this point. The command holds both lists from now on, and Free
        // releases the one the field is not using.
        fOldList = field->fFuList;
        // The dropped text replaces the field's whole text, so starts relative to the dragged
        // selection are already correct positions. The clone keeps the command independent of the
        // drag-out command, which is freed when tracking ends.
        fNewList = gFuDragOutCommand ? CloneFuList(gFuDragOutCommand->fItems) : MakeFuList();
        if (!field->fFieldEditor) {
            field->GetText(fOldText);
            const std::string* data = drag ? FuDragText(*drag) : nullptr;
            if (!data)
                Failure(-1852, 0);
            // The length is compared in bytes, and a negative maximum counts as 0. An overlong
            // text is only noted here; DoIt shows the alert.
            if (data->size() > static_cast<size_t>(std::max<int16_t>(field->fMaximumLength, 0)))
                fTooLong = true;
            else
                fNewText = *data;
        }
    } catch (...) {
        Free();
        throw;
    }
}

void TFuEditTextDropCommand::DoIt() {
    auto* field = dynamic_cast<TFuEditText*>(fView);
    if (!field)
        return;
    if (fTooLong) {
        TWindow* window = FuWindowOf(field);
        StdAlert(kFuDropTooLongAlert, window ? window->fWindow : nullptr);
        fCausesChange = false;
        fCanUndo = false;
        // Leaves DoIt before the text or the list is touched; the two flags above keep the
        // cancelled drop from counting as a change or being offered for undo.
        Failure(0, kCancelMessage);
    }
    std::string message;
    // The new text has to pass the field's own validation before anything is replaced, so a
    // rejected drop leaves text and items as they were.
    const int32_t error = field->ValidateText(fNewText, &message);
    if (error != 0) {
        field->ReportInvalidEntry(error, message);
        fCausesChange = false;
        fCanUndo = false;
        Failure(0, kCancelMessage);
    }
    field->SetText(fNewText, true);
    // The list pointer itself is exchanged. The field now uses the new list, and the old one stays
    // with this command for undo.
    field->fFuList = fNewList;
}

void TFuEditTextDropCommand::UndoIt() {
    if (auto* field = dynamic_cast<TFuEditText*>(fView)) {
        field->fFuList = fOldList;
        field->SetText(fOldText, true);
    }
}

void TFuEditTextDropCommand::RedoIt() {
    if (auto* field = dynamic_cast<TFuEditText*>(fView)) {
        field->fFuList = fNewList;
        field->SetText(fNewText, true);
    }
}

// Which list to free depends on the present state: after DoIt or RedoIt the field holds the new
// list and the old one goes, while after UndoIt or a rejected drop it is the other way round.
void TFuEditTextDropCommand::Free() {
    auto* field = dynamic_cast<TFuEditText*>(fView);
    TFuList* held = field ? field->fFuList : nullptr;
    if (fOldList && fOldList != held)
        fOldList->Free();
    if (fNewList && fNewList != held)
        fNewList->Free();
    fOldList = fNewList = nullptr;
    TCommand::Free();
}

void InitUFuDialog() {
    // Later calls do nothing. The flag is set at the very end, so if a registration fails by an
    // exception the next call tries again.
    static bool done = false;
    if (done)
        return;
    InitUDialog();
    RegisterClassName(TFuDialogView::ClassRef());
    RegisterClassName(TFuDialogTEView::ClassRef());
    RegisterClassName(TFuEditText::ClassRef());
    RegisterClassName(TFuTEView::ClassRef());
    done = true;
}
