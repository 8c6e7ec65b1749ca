// Printing with a header and a footer: the standard print handler, with
// three texts at the top and three at the bottom of every page (left,
// centred, right), each in its own text style. The texts may hold the
// placeholders of 'STR#' 1180 (window title, page number, number of pages,
// print date, print time), which are replaced on every page. The texts,
// their styles and the margins are edited in the dialogs of UHFDialogs.
#pragma once

#include <cstdint>
#include <string>

#include "UPrinting.h"
#include "UToolboxUtilities.h"

class TDialogView;
class TEvtHandler;

// The placeholder patterns, one per item (1 title, 2 page, 3 pages, 4 date,
// 5 time), up to the first empty item.
inline constexpr int16_t kHFPlaceholderList = 1180;
inline constexpr int32_t kHFMaxText = 31;

enum HFText : int16_t {
    kHeaderLeft = 0,
    kHeaderCenter,
    kHeaderRight,
    kFooterLeft,
    kFooterCenter,
    kFooterRight,
    kHFTextCount
};

// Alignment of a header or footer line (the theme's flush values).
enum HFAlignment : int16_t { kHFAlignLeft = 0, kHFAlignCenter = 1, kHFAlignRight = 2 };

// The text style as one record: font number, face (bold 0, italic 1,
// underline 2, outline 3, shadow 4, condensed 5, extended 6) and a pad
// byte, size (0 means 12) and colour.
inline constexpr uint8_t kHFCondensedFace = 0x20;

class THeaderFooterPrintHandler : public TStdPrintHandler {
    MA_DECLARE_CLASS(THeaderFooterPrintHandler)
public:
    // Texts are cut to 31 characters; the margins are the framework's
    // rectangle (bottom and right negated).
    virtual void InitHeaderFooterPrintHandler(TEvtHandler* document, TView* view, const VRect& margins,
                                              const TextStyle styles[kHFTextCount],
                                              const std::string texts[kHFTextCount], bool fixedPageWidth,
                                              bool fixedPageHeight);
    virtual void DrawLine(cg::Context* context, const std::string& text, const TextStyle& style,
                          HFAlignment alignment, int16_t line, bool atTop);
    virtual void DrawFooter(cg::Context* context);
    virtual void DrawHeader(cg::Context* context);
    virtual void SetPrintDateTime();
    virtual void ExpandPlaceholders(std::string& text);
    virtual void EditHeader();
    virtual void EditFooter();
    // The values dialog on three texts with their styles; true when it was
    // left with its default item, and then the values are the dialog's.
    virtual bool RunValuesDialog(std::string texts[3], TextStyle styles[3]);
    virtual void EditTextStyle(TDialogView* dialog, uint32_t fieldIdentifier);
    virtual void EditMargins();

    TCommand* Print(int16_t command, bool& notCancelled) override;
    void DrawPageBreaks(cg::Context* context, void* shape) override;
    void DrawPageAdornment(cg::Context* context, void* shape) override;

    // The style and size a text is drawn with to fit the width (see
    // DrawLine): condensed first, then a point smaller, never below 4.
    static TextStyle FitStyle(const std::string& text, const TextStyle& style, int32_t width);

    std::string fTexts[kHFTextCount];
    TextStyle fStyles[kHFTextCount];
    std::string fPrintDate;
    std::string fPrintTime;

private:
    void DrawThree(cg::Context* context, int16_t first, bool atTop);
    void EditThree(int16_t first);
};

// Made and initialised with the margins in points (top, left, bottom,
// right, all positive), every style the given one and each text the item
// of the string list (index -1: empty). Fails with -108 without memory.
// A handler of a derived class, made but not initialised, may be given to
// be initialised in the same way (it is freed when that fails).
THeaderFooterPrintHandler* NewHeaderFooterPrintHandler(TEvtHandler* document, TView* view, const TextStyle& style,
                                                       int16_t top, int16_t left, int16_t bottom, int16_t right,
                                                       int16_t stringList, const int16_t indexes[kHFTextCount],
                                                       THeaderFooterPrintHandler* made = nullptr);
// The same with items 1 to 6 of the list.
THeaderFooterPrintHandler* NewStdHeaderFooterPrintHandler(TEvtHandler* document, TView* view,
                                                          const TextStyle& style, int16_t top, int16_t left,
                                                          int16_t bottom, int16_t right, int16_t stringList);

void InitUHFPrintHandler();
