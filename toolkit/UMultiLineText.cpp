/*
 * Keeps message texts as UTF-16 and shows them as the wrapped rows of a list, turning them into
 * Mac Roman whenever they are drawn, measured or copied. The view reaches its texts through
 * GetItem, which maps a 1-based row to its item or to null, so drawing and copying pass over a row
 * without one. The view owns its item list: freeing the view or setting another list frees the
 * items.
 */
#include "UMultiLineText.h"

#include <cstring>

#include "UFailure.h"
#include "UMCTextListView.h"
#include "UMenus.h"
#include "cf/TextEncoding.h"

MA_DEFINE_CLASS(TMultilineTextItem, TMAObject)
MA_DEFINE_CLASS(TMultilineTextView, TKeyTextListView)

namespace {

constexpr uint8_t kMacRomanEllipsis = 201;
constexpr int16_t kCopyCommandNumber = 104;
constexpr int16_t kSelectAllCommandNumber = 110;
constexpr int16_t kSeparatorColour = 15;

// Adds the bytes at the end of the handle; -108 when it cannot grow.
void AppendBytesToTextHandle(mm::Handle handle, std::string_view bytes) {
    const int32_t old = mm::GetHandleSize(handle);
    const int32_t size = old + static_cast<int32_t>(bytes.size());
    mm::SetHandleSize(handle, size);
    // Reading the size back shows whether the handle grew. It is dereferenced for the copy only
    // after that, as growing may move the block.
    if (mm::GetHandleSize(handle) != size)
        Failure(-108, 0);
    if (!bytes.empty())
        std::memcpy(*handle + old, bytes.data(), bytes.size());
}

void FillSeparator(cg::Context* context, const CGRect& line) {
    if (const cg::Color* colour = GetStandardCGColor(kSeparatorColour)) {
        context->SetFillColor(*colour);
        context->FillRect(line);
    }
}

} // namespace

// ---- the item

void TMultilineTextItem::Free() {
    ClearText();
    TMAObject::Free();
}

void TMultilineTextItem::InitMultilineTextItem() {
    fText.reset();
    Initialize();
}

// The old text goes first, so a negative length, or null bytes with a positive length, leaves the
// item without text.
void TMultilineTextItem::SetTextBytes(const void* bytes, int32_t length) {
    ClearText();
    if (length < 0 || (!bytes && length > 0))
        return;
    fText = cf::DecodeText(std::string_view(static_cast<const char*>(bytes), static_cast<size_t>(length)),
                           cf::Encoding::MacRoman);
}

// Each call adds at most 255 bytes and drops the rest. Bytes that cannot be decoded leave an
// existing text as it was.
void TMultilineTextItem::AppendText(std::string_view text) {
    text = text.substr(0, 255);
    if (!fText) {
        SetTextBytes(text.data(), static_cast<int32_t>(text.size()));
        return;
    }
    if (const auto more = cf::DecodeText(text, cf::Encoding::MacRoman))
        *fText += *more;
}

void TMultilineTextItem::ClearText() { fText.reset(); }

std::string TMultilineTextItem::MacRomanText() const {
    std::string bytes;
    if (!fText)
        return bytes;
    // Each UTF-16 unit is encoded alone, so one that Mac Roman lacks costs a '?' and not the whole
    // text. A surrogate pair gives two.
    for (char16_t c : *fText) {
        const auto one = cf::EncodeText(std::u16string_view(&c, 1), cf::Encoding::MacRoman);
        bytes += one ? *one : std::string("?");
    }
    return bytes;
}

// The caller owns the handle and must dispose of it.
mm::Handle TMultilineTextItem::GetTextHandle() {
    if (!fText)
        return nullptr;
    const std::string bytes = MacRomanText();
    return mm::NewHandleFromBytes(bytes.data(), static_cast<int32_t>(bytes.size()));
}

void TMultilineTextItem::Draw(cg::Context* context, const CGRect& rect, const TextStyle& style, int16_t truncation,
                              int16_t horizontalFlush, bool dimmed, bool themeColor) {
    if (!fText || !context)
        return;
    DrawTextInRect(*context, MacRomanText(), CGRectToVRect(rect), dimmed, !themeColor, horizontalFlush, 0, truncation,
                   style);
}

int32_t TMultilineTextItem::GetTextHeight(int32_t width, const TextStyle& style) {
    if (!fText)
        return 0;
    // Measures the same bytes that Draw draws, replaced characters included. The leading :: is
    // needed because this method hides the free function of its name.
    return ::GetTextHeight(MacRomanText(), width, false, style);
}

int32_t TMultilineTextItem::GetLength() { return fText ? static_cast<int32_t>(fText->size()) : 0; }

std::string TMultilineTextItem::GetTextString() {
    mm::Handle handle = GetTextHandle();
    if (!handle)
        return {};
    const int32_t size = mm::GetHandleSize(handle);
    std::string text(*handle, *handle + std::min<int32_t>(size, 255));
    mm::DisposeHandle(handle);
    // A unit gives one byte, so the length in units tells whether bytes were cut. A text of 300
    // keeps its first 254 bytes and gets the ellipsis as the 255th; one of exactly 255 stays
    // whole.
    if (GetLength() > 255)
        text[254] = static_cast<char>(kMacRomanEllipsis);
    return text;
}

// ---- the view

void TMultilineTextView::Free() {
    if (fItemList) {
        fItemList->FreeAll();
        fItemList = nullptr;
    }
    TKeyTextListView::Free();
}

void TMultilineTextView::DoSetupMenus() {
    TKeyTextListView::DoSetupMenus();
    // Set after the inherited setup, so that these two states stand.
    EnableCommand(kSelectAllCommandNumber, true);
    EnableCommand(kCopyCommandNumber, HasSelection());
}

void TMultilineTextView::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record,
                                          int32_t length, int32_t& position) {
    // Cleared before the inherited reading, so that a row asked for meanwhile finds no list.
    fItemList = nullptr;
    TKeyTextListView::InitFromResource(document, superview, record, length, position);
}

void TMultilineTextView::DrawColumnSeparator(cg::Context* context, int16_t column, const CGRect& band) {
    if (!context || column > fColumnCount)
        return;
    // The line takes the last unit of the band's width: a band at x 10, 100 wide, has it at x 109.
    FillSeparator(context, CGRect{{band.origin.x + band.size.width - 1, band.origin.y}, {1, band.size.height}});
}

void TMultilineTextView::DrawRowSeparator(cg::Context* context, int16_t, const CGRect& band) {
    if (!context)
        return;
    FillSeparator(context, CGRect{{band.origin.x, band.origin.y + band.size.height - 1}, {band.size.width, 1}});
}

void TMultilineTextView::DrawCell(cg::Context* context, const CGRect& rect, GridCell cell) {
    if (TMultilineTextItem* item = GetItem(cell.v))
        item->Draw(context, rect, fTextStyle, 0, 0, false, false);
}

void TMultilineTextView::AppendRowText(int16_t row, mm::Handle text) {
    TMultilineTextItem* item = GetItem(row);
    if (!item || !item->fText)
        return;
    mm::Handle bytes = item->GetTextHandle();
    if (!bytes)
        return;
    // The bytes are copied and the handle disposed of before the append, which can fail with -108
    // and would then leave the handle behind.
    const std::string line(*bytes, *bytes + mm::GetHandleSize(bytes));
    mm::DisposeHandle(bytes);
    AppendBytesToTextHandle(text, line + '\r');
}

void TMultilineTextView::SetItemList(TList* list) {
    // Setting the list already held must free nothing, or the view would go on with freed items.
    if (fItemList && fItemList != list)
        fItemList->FreeAll();
    fItemList = list;
}

TMultilineTextItem* TMultilineTextView::GetItem(int16_t row) {
    if (!fItemList || row < 1 || row > fItemList->GetSize())
        return nullptr;
    // An entry of another class casts to null and counts as no item.
    return dynamic_cast<TMultilineTextItem*>(fItemList->At(row));
}

void InitUMultiLineText() { RegisterClassName(TMultilineTextView::ClassRef()); }

float TMultilineTextView::ScrollerFrameRect(int16_t axis, float coordinate) {
    return GridScrollerFrameRect(*this, axis, coordinate);
}
