/*
 * Draws three texts at the top and three at the bottom of a page, shrinks each to fit the width,
 * and lets them be edited. Print stamps the date and time and then hands over to the standard
 * printing. DrawPageAdornment leads through DrawThree, which expands the placeholders in a copy,
 * to DrawLine, which fits and places that copy. The texts and styles are parallel arrays indexed
 * by HFText, so header and footer share their code and differ only in the first index and the page
 * edge.
 */
#include "UHFPrintHandler.h"

#include <algorithm>
#include <cmath>

#include "UFailure.h"
#include "UFormatNumber.h"
#include "UHFDialogs.h"
#include "UNumbers.h"
#include "UView.h"
#include "UWindow.h"
#include "cg/Context.h"
#include "resources/ResourceManager.h"

MA_DEFINE_CLASS(THeaderFooterPrintHandler, TStdPrintHandler)

namespace {

constexpr int16_t kHFDefaultSize = 12;
constexpr int16_t kHFSmallestSize = 4;
constexpr size_t kHFMaxExpanded = 255;

// The limit counts the unexpanded text, placeholders included: 40 bytes become the first 31, yet
// the expanded text may be longer.
std::string CutHFText(std::string text) {
    if (text.size() > static_cast<size_t>(kHFMaxText))
        text.resize(static_cast<size_t>(kHFMaxText));
    return text;
}

} // namespace

void THeaderFooterPrintHandler::InitHeaderFooterPrintHandler(TEvtHandler* document, TView* view,
                                                             const VRect& margins,
                                                             const TextStyle styles[kHFTextCount],
                                                             const std::string texts[kHFTextCount],
                                                             bool fixedPageWidth, bool fixedPageHeight) {
    InitStdPrintHandler(document, view, fixedPageWidth, fixedPageHeight);
    for (int i = 0; i < kHFTextCount; ++i) {
        fTexts[i] = CutHFText(texts[i]);
        fStyles[i] = styles[i];
    }
    // Until SetPrintDateTime has run, the date and time placeholders expand to nothing.
    fPrintDate.clear();
    fPrintTime.clear();
    SetMargins(margins, false);
}

TCommand* THeaderFooterPrintHandler::Print(int16_t command, bool& notCancelled) {
    // Taken once, before the standard printing starts, so all pages of one job show the same date
    // and time.
    SetPrintDateTime();
    return TStdPrintHandler::Print(command, notCancelled);
}

// Views printed with headers and footers never show page-break marks.
void THeaderFooterPrintHandler::DrawPageBreaks(cg::Context*, void*) {}

void THeaderFooterPrintHandler::DrawPageAdornment(cg::Context* context, void*) {
    DrawHeader(context);
    DrawFooter(context);
}

void THeaderFooterPrintHandler::SetPrintDateTime() {
    fPrintDate = DateToString(Today());
    fPrintTime = TimeToString(CurrentTime());
}

// Changes the text in place, one pattern after another in list order. An empty item ends the list,
// so later items are not reached.
void THeaderFooterPrintHandler::ExpandPlaceholders(std::string& text) {
    if (text.empty())
        return;
    for (int16_t i = 1;; ++i) {
        const std::string pattern = res::GetIndString(kHFPlaceholderList, i);
        if (pattern.empty())
            break;
        std::string replacement;
        switch (i) {
        case 1:
            // Without a view, or with one outside a window, the title placeholder expands to
            // nothing.
            if (TView* window = fView ? fView->GetWindow() : nullptr)
                if (auto* w = dynamic_cast<TWindow*>(window))
                    w->GetTitle(replacement);
            break;
        case 2: replacement = std::to_string(fCurrentPage); break;
        case 3: replacement = std::to_string(GetLastPageNumber()); break;
        case 4: replacement = fPrintDate; break;
        case 5: replacement = fPrintTime; break;
        // A pattern from item 6 on has no value here and is replaced by nothing.
        default: break;
        }
        ReplaceSubstring(text, pattern, replacement);
    }
    if (text.size() > kHFMaxExpanded)
        text.resize(kHFMaxExpanded);
}

// A width equal to the available one counts as too wide. Size 12 is tried plain, then condensed,
// then 11 plain, 11 condensed and so on. The loop stops at 4 plain, even if the text is still too
// wide.
TextStyle THeaderFooterPrintHandler::FitStyle(const std::string& text, const TextStyle& style, int32_t width) {
    TextStyle tried = style;
    tried.size = style.size == 0 ? kHFDefaultSize : style.size;
    // A condensed face in the given style is dropped at first and returns only when the plain face
    // does not fit.
    tried.face = static_cast<uint8_t>(style.face & ~kHFCondensedFace);
    while (GetTextWidth(text, false, tried) >= width && tried.size >= kHFSmallestSize + 1) {
        if (tried.face & kHFCondensedFace) {
            tried.face = static_cast<uint8_t>(tried.face & ~kHFCondensedFace);
            --tried.size;
        } else {
            tried.face = static_cast<uint8_t>(tried.face | kHFCondensedFace);
        }
    }
    return tried;
}

void THeaderFooterPrintHandler::DrawLine(cg::Context* context, const std::string& text, const TextStyle& style,
                                         HFAlignment alignment, int16_t line, bool atTop) {
    if (!context)
        return;
    // The page area gives the horizontal limits, the page rectangle the vertical ones. The 4 taken
    // off the width leave 2 free on either side.
    const VRect a = GetPageArea();
    const VRect b = GetPageRect();
    const int32_t width = a.right - a.left - 4;
    const TextStyle fitted = FitStyle(text, style, width);
    const cg::FontMetrics metrics = cg::MeasureFont(FontOfStyle(fitted));
    const auto height = static_cast<int32_t>(std::lround(metrics.ascent + metrics.descent + metrics.leading));
    const int32_t y = atTop ? b.top + (line - 1) * height
                            : b.bottom - line * height + static_cast<int32_t>(std::lround(metrics.leading));
    const VRect box{y, a.left + 2, y + height, a.left + 2 + width};
    DrawTextInRect(*context, text, box, false, true, alignment, 0, 0, fitted);
}

// The three texts of the header or the footer, left, centred and right.
void THeaderFooterPrintHandler::DrawThree(cg::Context* context, int16_t first, bool atTop) {
    // Relies on HFText listing left, centre and right in this order after the first index.
    const HFAlignment alignments[3] = {kHFAlignLeft, kHFAlignCenter, kHFAlignRight};
    for (int i = 0; i < 3; ++i) {
        // Expansion works on a copy, so the stored text keeps its placeholders for the next page.
        std::string text = fTexts[first + i];
        ExpandPlaceholders(text);
        if (!text.empty())
            DrawLine(context, text, fStyles[first + i], alignments[i], 1, atTop);
    }
}

void THeaderFooterPrintHandler::DrawHeader(cg::Context* context) { DrawThree(context, kHeaderLeft, true); }

void THeaderFooterPrintHandler::DrawFooter(cg::Context* context) { DrawThree(context, kFooterLeft, false); }

// The dialog gets copies, so leaving it without accepting changes nothing in the handler. Accepted
// texts are cut again, as the dialog may return longer ones.
void THeaderFooterPrintHandler::EditThree(int16_t first) {
    std::string texts[3] = {fTexts[first], fTexts[first + 1], fTexts[first + 2]};
    TextStyle styles[3] = {fStyles[first], fStyles[first + 1], fStyles[first + 2]};
    if (!RunValuesDialog(texts, styles))
        return;
    for (int i = 0; i < 3; ++i) {
        fTexts[first + i] = CutHFText(texts[i]);
        fStyles[first + i] = styles[i];
    }
}

void THeaderFooterPrintHandler::EditHeader() { EditThree(kHeaderLeft); }

void THeaderFooterPrintHandler::EditFooter() { EditThree(kFooterLeft); }

THeaderFooterPrintHandler* NewHeaderFooterPrintHandler(TEvtHandler* document, TView* view, const TextStyle& style,
                                                       int16_t top, int16_t left, int16_t bottom, int16_t right,
                                                       int16_t stringList, const int16_t indexes[kHFTextCount],
                                                       THeaderFooterPrintHandler* made) {
    // The nothrow form returns null without memory, which lets the failure be reported as -108
    // instead of a C++ exception from new.
    auto* handler = made ? made : new (std::nothrow) THeaderFooterPrintHandler();
    if (!handler)
        Failure(-108, 0);
    TextStyle styles[kHFTextCount];
    std::string texts[kHFTextCount];
    for (int i = 0; i < kHFTextCount; ++i) {
        styles[i] = style;
        if (indexes[i] != -1)
            texts[i] = res::GetIndString(stringList, indexes[i]);
    }
    try {
        // The positive margins become the framework's form here: 36, 18, 36, 18 turns into 36, 18,
        // -36, -18.
        handler->InitHeaderFooterPrintHandler(document, view, VRect{top, left, -bottom, -right}, styles, texts, false,
                                              true);
    } catch (...) {
        // This also frees a handler passed in as made, so the caller must not use or free it after
        // a failure.
        handler->Free();
        throw;
    }
    return handler;
}

THeaderFooterPrintHandler* NewStdHeaderFooterPrintHandler(TEvtHandler* document, TView* view,
                                                          const TextStyle& style, int16_t top, int16_t left,
                                                          int16_t bottom, int16_t right, int16_t stringList) {
    // The items follow HFText: 1 to 3 are the header from left to right, 4 to 6 the footer.
    const int16_t indexes[kHFTextCount] = {1, 2, 3, 4, 5, 6};
    return NewHeaderFooterPrintHandler(document, view, style, top, left, bottom, right, stringList, indexes);
}

void InitUHFPrintHandler() {
    RegisterHFDialogClasses();
    RegisterClassName(THeaderFooterPrintHandler::ClassRef());
    RegisterClassName(TRealNumber::ClassRef());
}
