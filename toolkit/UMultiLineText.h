// A single-column keyboard list whose rows are texts drawn wrapped over
// several lines (message lists). Each row is a TMultilineTextItem, held in
// row order by the view; copying rows gives one CR-ended line per item.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "UKeyGridView.h"
#include "UList.h"

class TMultilineTextItem : public TMAObject {
    MA_DECLARE_CLASS(TMultilineTextItem)
public:
    void Free() override;
    virtual void InitMultilineTextItem();
    // The bytes are Mac Roman.
    virtual void SetTextBytes(const void* bytes, int32_t length);
    // Wrapped, top-aligned; nothing without text.
    virtual void Draw(cg::Context* context, const CGRect& rect, const TextStyle& style, int16_t truncation,
                      int16_t horizontalFlush, bool dimmed, bool themeColor);
    virtual void AppendText(std::string_view text);
    virtual void ClearText();
    // A new handle of the text as Mac Roman, '?' for each character Mac
    // Roman cannot hold; nil without text.
    virtual mm::Handle GetTextHandle();
    virtual int32_t GetTextHeight(int32_t width, const TextStyle& style);
    virtual int32_t GetLength();
    // At most 255 bytes; a longer text ends in the ellipsis (201).
    virtual std::string GetTextString();

    std::optional<std::u16string> fText;

private:
    std::string MacRomanText() const;
};

class TMultilineTextView : public TKeyTextListView {
    MA_DECLARE_CLASS(TMultilineTextView)
public:
    void Free() override;
    void DoSetupMenus() override;
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    void DrawColumnSeparator(cg::Context* context, int16_t column, const CGRect& band) override;
    void DrawRowSeparator(cg::Context* context, int16_t row, const CGRect& band) override;
    void DrawCell(cg::Context* context, const CGRect& rect, GridCell cell) override;
    // The per-row step of copying: the item's text and a carriage return.
    void AppendRowText(int16_t row, mm::Handle text) override;
    // Rests on a row's start as the multi-column lists do.
    float ScrollerFrameRect(int16_t axis, float coordinate) override;

    // Frees the old list with its items and takes the new one.
    virtual void SetItemList(TList* list);
    virtual TMultilineTextItem* GetItem(int16_t row);

    TList* fItemList = nullptr;
};

// Registers TMultilineTextView by class name.
void InitUMultiLineText();
