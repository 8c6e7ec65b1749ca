/*
 * Keyboard handling for two list views, a multi-column grid and a single-column list: arrow keys
 * move the selection, and typed characters jump to the row they spell. Both views pass a typed
 * character through the same helpers, which extend or restart fTypedPrefix, stamp fLastKeyTime and
 * answer the row where the search begins. FindRowByPrefix then walks down from that row, and its
 * answer is selected and revealed. The walk stops at the first row that does not sort before the
 * prefix, so it lands sensibly only when the rows ascend in the order CompareTypedPrefix uses.
 */
#include "UKeyGridView.h"

#include <algorithm>

#include "UFailure.h"
#include "UScroller.h"
#include "USystemGlue.h"
#include "cf/TextEncoding.h"
#include "ui/Views.h"

MA_DEFINE_CLASS(TKeyTextGridView, TMultiColumnTextListView)
MA_DEFINE_CLASS(TKeyTextListView, TTextListView)

namespace {

// A Str255 keeps its length in one byte, so 255 characters is the longest text it can hold; the
// prefix and the row texts keep to the same limit.
constexpr size_t kMaxPrefix = 255;
constexpr int16_t kKeyHome = 1;
constexpr int16_t kKeyEnd = 4;
constexpr int16_t kKeyPageUp = 11;
constexpr int16_t kKeyPageDown = 12;
constexpr int16_t kKeyUp = 30;
constexpr int16_t kKeyDown = 31;

int16_t SignOf(int value) { return static_cast<int16_t>(value < 0 ? -1 : value > 0 ? 1 : 0); }

// The prefix grows by the character (upper-cased when asked) and stays
// within 255 characters.
void AppendToPrefix(std::string& prefix, uint8_t character, bool upper) {
    std::string added(1, static_cast<char>(character));
    if (upper)
        added = UpperCaseMacRoman(added);
    prefix += added;
    // Cutting after the append holds the limit however many characters upper-casing gave. Once the
    // prefix is full, further typing leaves it unchanged.
    if (prefix.size() > kMaxPrefix)
        prefix.resize(kMaxPrefix);
}

// Type-select compares only as much of a row's text as has been typed.
std::string CutForPrefix(std::string text, size_t prefixLength) {
    // A text shorter than the prefix stays as it is: with "ABC" typed, a row "AB" still sorts
    // before the prefix and the search goes on.
    if (text.size() > prefixLength)
        text.resize(prefixLength);
    return text;
}

// Signed ticks from the last key to this one; a tick count that wrapped in
// between still gives a large positive gap rather than a negative one.
int64_t TicksSince(uint32_t last, const EventInfo& event) {
    return static_cast<int64_t>(static_cast<uint32_t>(event.when)) - static_cast<int64_t>(last);
}

// Takes one typed character: a key later than `timeout` ticks after the
// previous one starts a new prefix searched from row 1; otherwise the
// character is added and the search starts at the first selected row.
int16_t TakeTypedKey(std::string& prefix, uint32_t& lastKeyTime, bool upper, uint8_t character,
                     const EventInfo& event, int64_t timeout, int16_t firstSelected) {
    int16_t start = 1;
    // The gap must be measured before lastKeyTime is overwritten below. The limit itself still
    // continues the prefix: with a timeout of 60 ticks, a gap of 60 adds to it and 61 starts anew.
    if (TicksSince(lastKeyTime, event) > timeout) {
        prefix.clear();
    } else {
        // In sorted rows a longer prefix cannot match above the row its shorter form found, so the
        // rows before the selection need no second look.
        start = firstSelected;
    }
    AppendToPrefix(prefix, character, upper);
    lastKeyTime = static_cast<uint32_t>(event.when);
    return start;
}

// The search both lists share: the first row from `start` whose text, cut
// to the prefix's length (and normalized when case does not count), does
// not sort before the prefix; the last row when none stops it.
template <class List, class TextOf>
int16_t FirstRowNotBeforePrefix(List& list, int16_t start, TextOf textOf) {
    // With rows "Apple", "Banana", "Cherry", typing "B" passes "A" and stops at row 2. Typing "BB"
    // passes "BA" and stops at row 3, because "CH" sorts after it, so a prefix without a match
    // selects its next neighbour. A start below 1 is raised to 1.
    for (int16_t row = std::max<int16_t>(start, 1); row <= list.fRowCount; ++row) {
        std::string text = CutForPrefix(textOf(row), list.fTypedPrefix.size());
        if (list.fCaseInsensitive)
            text = list.NormalizeTypeSelectText(text);
        if (list.CompareTypedPrefix(text) <= 0)
            return row;
    }
    return list.fRowCount;
}

// No burst of typing yet.
template <class List>
void StartTypeSelect(List& list, bool caseInsensitive) {
    list.fLastKeyTime = 0;
    list.fTypedPrefix.clear();
    list.fCaseInsensitive = caseInsensitive;
}

// The localized order of the typed prefix against a row's text: -1, 0, 1.
int16_t ComparePrefixWith(const std::string& prefix, std::string_view text) {
    return SignOf(CompareStr255(prefix, text));
}

} // namespace

// Text that cannot be decoded comes back unchanged. Characters are converted one at a time so that
// one without an upper-case form in Mac Roman does not spoil the rest.
std::string UpperCaseMacRoman(std::string_view text) {
    const auto wide = cf::DecodeText(text, cf::Encoding::MacRoman);
    if (!wide)
        return std::string(text);
    std::string result;
    for (char16_t c : *wide) {
        const std::u16string one(1, c);
        const auto upper = cf::EncodeText(cf::UpperCase(one), cf::Encoding::MacRoman);
        // The micro sign is such a case: its Unicode capital is the Greek Mu, which Mac Roman
        // lacks, so the character itself is kept. That second encoding can be dereferenced
        // unchecked because the character was just decoded from Mac Roman.
        if (upper)
            result += *upper;
        else
            result += *cf::EncodeText(one, cf::Encoding::MacRoman);
    }
    return result;
}

// ---- the multi-column key list

void TKeyTextGridView::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record,
                                        int32_t length, int32_t& position) {
    TMultiColumnTextListView::InitFromResource(document, superview, record, length, position);
    StartTypeSelect(*this, true);
    // Set after the inherited call, so it overrides whatever separator setting that call left.
    fDrawRowSeparators = true;
}

void TKeyTextGridView::InitKeyTextGridView(TEvtHandler* document, TView* superview, VPoint location, VPoint size,
                                           int16_t hDeterminer, int16_t vDeterminer, const TextStyle& style,
                                           int16_t rows, int16_t rowHeight, int16_t rowGap, int16_t columnGap,
                                           bool rowSeparators, bool columnSeparators, int16_t columns,
                                           int16_t widthOrColumnsId, bool columnsSizable, bool rowDragAllowed,
                                           bool caseInsensitive) {
    InitMultiColumnTextListView(document, superview, location, size, hDeterminer, vDeterminer, style, rows, rowHeight,
                                rowGap, columnGap, rowSeparators, columnSeparators, columns, widthOrColumnsId,
                                columnsSizable, rowDragAllowed);
    StartTypeSelect(*this, caseInsensitive);
}

int16_t TKeyTextGridView::CompareTypedPrefix(std::string_view text) {
    return ComparePrefixWith(fTypedPrefix, text);
}

std::string TKeyTextGridView::NormalizeTypeSelectText(std::string_view text) { return UpperCaseMacRoman(text); }

// Type-select in the grid looks at column 1 only, so the rows should be sorted by that column.
std::string TKeyTextGridView::GetTypeSelectText(int16_t row) {
    std::string text;
    GetCellText({row, 1}, text);
    if (text.size() > kMaxPrefix)
        text.resize(kMaxPrefix);
    return text;
}

int16_t TKeyTextGridView::FindRowByPrefix(int16_t start) {
    return FirstRowNotBeforePrefix(*this, start, [this](int16_t row) { return GetTypeSelectText(row); });
}

// Starts at the given row itself and skips rows whose first cell is not valid. When it runs off
// either end without finding one, the selection is left untouched.
void TKeyTextGridView::SelectNextSelectableRow(int16_t row, bool extend, bool forward, bool redraw, bool reveal) {
    const int16_t step = forward ? 1 : -1;
    for (int16_t r = row; r >= 1 && r <= fRowCount; r = static_cast<int16_t>(r + step)) {
        if (IsValidCell({r, 1})) {
            SelectRow(r, extend, redraw, reveal);
            return;
        }
    }
}

TCommand* TKeyTextGridView::DoKeyCommand(int16_t character, int16_t keyCode, EventInfo& event) {
    if (fRowCount <= 0)
        return TMultiColumnTextListView::DoKeyCommand(character, keyCode, event);
    switch (character) {
    case kKeyUp:
        // The row above the selection, held at 1. On row 1 the search starts at 1 again, so the
        // key selects the same row instead of leaving the list.
        SelectNextSelectableRow(static_cast<int16_t>(std::max(FirstSelectedRow() - 1, 1)), event.shift, false, true,
                                true);
        break;
    case kKeyDown: {
        // The row below the selection, held within 1 to fRowCount: with 10 rows and row 10
        // selected, 11 is cut back to 10.
        const int16_t from = static_cast<int16_t>(std::max(std::min(LastSelectedRow() + 1, int(fRowCount)), 1));
        SelectNextSelectableRow(from, event.shift, true, true, true);
        break;
    }
    case kKeyHome:
        SelectNextSelectableRow(1, event.shift, true, true, true);
        break;
    case kKeyEnd:
        SelectNextSelectableRow(fRowCount, event.shift, false, true, true);
        break;
    default:
        if (character < 32 || character == kKeyPageUp || character == kKeyPageDown)
            return TMultiColumnTextListView::DoKeyCommand(character, keyCode, event);
        {
            // This updates the prefix and time stamp, so it has to run before FindRowByPrefix,
            // which reads the prefix.
            const int16_t start =
                TakeTypedKey(fTypedPrefix, fLastKeyTime, fCaseInsensitive, static_cast<uint8_t>(character), event,
                             2 * static_cast<int64_t>(ui::GetDblTime()), FirstSelectedRow());
            const int16_t row = FindRowByPrefix(start);
            // The search ignores validity, so its row may not be selectable. The selection then
            // stays put, while the typed prefix is kept for the next key.
            if (IsValidCell({row, 1}))
                SelectRow(row, false, true, true);
        }
        break;
    }
    RevealSelection(true);
    return nullptr;
}

TCommand* TKeyTextGridView::DoCommandKey(int16_t character, EventInfo& event) {
    if (fRowCount <= 0 || (character != kKeyUp && character != kKeyDown))
        return TMultiColumnTextListView::DoCommandKey(character, event);
    // With option, the search runs inwards from the end of the list, so invalid rows at the top or
    // bottom are passed over.
    if (event.option) {
        if (character == kKeyUp)
            SelectNextSelectableRow(1, event.shift, true, true, true);
        else
            SelectNextSelectableRow(std::max<int16_t>(fRowCount, 1), event.shift, false, true, true);
        RevealSelection(true);
        return nullptr;
    }
    // Paging moves the view only; the selection stays where it is.
    TScroller* scroller = GetScroller(false);
    // Without a scroller, or when its bar is not wanted, nothing moves, yet the key is not handed
    // on to the base class.
    if (scroller && scroller->fBarWanted[0])
        scroller->ScrollStep(0, character == kKeyUp ? kScrollPageUp : kScrollPageDown);
    return nullptr;
}

// ---- the single-column key list

bool TKeyTextListView::ClicksAreClose(VPoint a, VPoint b) {
    // Two clicks near each other but on either side of a row border must not pair up, or a
    // double-click would act on a row that was clicked once. The column plays no part.
    if (!TTextListView::ClicksAreClose(a, b))
        return false;
    int16_t rowA = 0, columnA = 0, rowB = 0, columnB = 0;
    return IdentifyPoint(a, rowA, columnA) == IdentifyPoint(b, rowB, columnB) && rowA == rowB;
}

void TKeyTextListView::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record,
                                        int32_t length, int32_t& position) {
    TTextGridView::InitFromResource(document, superview, record, length, position);
    StartTypeSelect(*this, true);
}

void TKeyTextListView::InitKeyTextListView(TView* superview, VPoint location, VPoint size, int16_t hDeterminer,
                                           int16_t vDeterminer, const TextStyle& style, bool singleSelection,
                                           int16_t columnGap, int16_t rowGap, bool columnSeparators,
                                           bool rowSeparators, int16_t columnWidth, int16_t rowHeight, int16_t rows,
                                           bool caseInsensitive) {
    InitTextListView(superview, location, size, hDeterminer, vDeterminer, style, singleSelection, columnGap, rowGap,
                     columnSeparators, rowSeparators, columnWidth, rowHeight, rows);
    StartTypeSelect(*this, caseInsensitive);
}

int16_t TKeyTextListView::CompareTypedPrefix(std::string_view text) {
    return ComparePrefixWith(fTypedPrefix, text);
}

std::string TKeyTextListView::NormalizeTypeSelectText(std::string_view text) { return UpperCaseMacRoman(text); }

// The row text is not limited to 255 here; the shared search cuts it to the prefix's length, which
// never exceeds that.
int16_t TKeyTextListView::FindRowByPrefix(int16_t start) {
    return FirstRowNotBeforePrefix(*this, start, [this](int16_t row) {
        std::string text;
        GetItemText(row, text);
        return text;
    });
}

TCommand* TKeyTextListView::DoKeyCommand(int16_t character, int16_t keyCode, EventInfo& event) {
    if (fRowCount <= 0)
        return TTextListView::DoKeyCommand(character, keyCode, event);
    // Unlike the grid, this list selects the neighbouring row directly, without skipping invalid
    // ones.
    if (character == kKeyUp || character == kKeyDown) {
        const int16_t row = character == kKeyUp
                                ? static_cast<int16_t>(std::max(FirstSelectedItem() - 1, 1))
                                : static_cast<int16_t>(std::max(std::min(LastSelectedItem() + 1, int(fRowCount)), 1));
        SelectItem(row, event.shift, true, true);
        RevealSelection(true);
        return nullptr;
    }
    // Home and End are below 32 as well, so here they go to the base class, whereas the grid
    // handles them itself.
    if (character < 32)
        return TTextListView::DoKeyCommand(character, keyCode, event);
    // One double-click time here, where the grid waits twice as long.
    const int16_t start = TakeTypedKey(fTypedPrefix, fLastKeyTime, fCaseInsensitive, static_cast<uint8_t>(character),
                                       event, static_cast<int64_t>(ui::GetDblTime()), FirstSelectedItem());
    // The list is known to have rows by now, so the search answers a row from 1 to fRowCount, and
    // it is selected without a validity test.
    SelectItem(FindRowByPrefix(start), false, true, true);
    RevealSelection(true);
    return nullptr;
}
