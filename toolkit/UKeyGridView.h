// Lists that work without the mouse: the arrow keys move the selected row,
// Home and End jump to the ends, Command-key combinations page and jump, and
// typing selects the first row whose text starts with what was typed
// (type-select). TKeyTextGridView does this for the multi-column list,
// TKeyTextListView for the framework's single-column text list.
//
// Type-select keeps the characters of one burst of typing: a key that comes
// later than the timeout after the previous one starts a new prefix. The
// search takes the first row whose text, cut to the prefix's length, is
// equal to or sorts after the prefix, so in a sorted list it lands on the
// first row that starts with it, or where such a row would stand.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "UGridView.h"
#include "UMCTextListView.h"

// Mac Roman text upper-cased by the locale-free full mappings; a character
// whose upper-case form Mac Roman lacks stays as it was.
std::string UpperCaseMacRoman(std::string_view text);

class TKeyTextGridView : public TMultiColumnTextListView {
    MA_DECLARE_CLASS(TKeyTextGridView)
public:
    TCommand* DoKeyCommand(int16_t character, int16_t keyCode, EventInfo& event) override;
    TCommand* DoCommandKey(int16_t character, EventInfo& event) override;
    // Row separators are switched on; type-select ignores case.
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;

    virtual void InitKeyTextGridView(TEvtHandler* document, TView* superview, VPoint location, VPoint size,
                                     int16_t hDeterminer, int16_t vDeterminer, const TextStyle& style, int16_t rows,
                                     int16_t rowHeight, int16_t rowGap, int16_t columnGap, bool rowSeparators,
                                     bool columnSeparators, int16_t columns, int16_t widthOrColumnsId,
                                     bool columnsSizable, bool rowDragAllowed, bool caseInsensitive);
    // The typed prefix against the text by the localized order: -1 when the
    // prefix sorts before the text, 0 when equal, 1 after.
    virtual int16_t CompareTypedPrefix(std::string_view text);
    virtual std::string NormalizeTypeSelectText(std::string_view text);
    // The first row from `start` whose cut text does not sort before the
    // prefix; the last row when there is none.
    virtual int16_t FindRowByPrefix(int16_t start);
    // The text of the row's first column, at most 255 characters.
    virtual std::string GetTypeSelectText(int16_t row);
    // Selects the first row from `row` on (towards the last row, or towards
    // row 1) whose first cell is valid; nothing when there is none.
    virtual void SelectNextSelectableRow(int16_t row, bool extend, bool forward, bool redraw, bool reveal);

    uint32_t fLastKeyTime = 0;
    std::string fTypedPrefix;
    bool fCaseInsensitive = true;
};

class TKeyTextListView : public TTextListView {
    MA_DECLARE_CLASS(TKeyTextListView)
public:
    // A second click is a double-click only on the same part of the same row.
    bool ClicksAreClose(VPoint a, VPoint b) override;
    TCommand* DoKeyCommand(int16_t character, int16_t keyCode, EventInfo& event) override;
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;

    virtual void InitKeyTextListView(TView* superview, VPoint location, VPoint size, int16_t hDeterminer,
                                     int16_t vDeterminer, const TextStyle& style, bool singleSelection,
                                     int16_t columnGap, int16_t rowGap, bool columnSeparators, bool rowSeparators,
                                     int16_t columnWidth, int16_t rowHeight, int16_t rows, bool caseInsensitive);
    virtual int16_t CompareTypedPrefix(std::string_view text);
    virtual std::string NormalizeTypeSelectText(std::string_view text);
    // As the grid's, with the item texts of the list.
    virtual int16_t FindRowByPrefix(int16_t start);

    uint32_t fLastKeyTime = 0;
    std::string fTypedPrefix;
    bool fCaseInsensitive = true;
};
