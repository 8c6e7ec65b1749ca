#include "USammlerPrintHandler.h"

#include "UEntity.h"
#include "UEntityView.h"
#include "UFailure.h"
#include "UGridView.h"
#include "UKontoeintragKarteiView.h"

MA_DEFINE_CLASS(TSammlerPrintHandler, THeaderFooterPrintHandler)

namespace {

constexpr size_t kSammlerMaxText = 255;
constexpr int16_t kSammlerAnzeigeFormat = 1;
// Stands for the caret of a record placeholder during the standard
// expansion; a control character no header text holds.
constexpr char kSammlerMarke = '\x01';

// Placeholder and column of the shown record, in the order of replacement.
struct SammlerPlatzhalter {
    const char* pattern;
    int16_t column;
};
constexpr SammlerPlatzhalter kSammlerPlatzhalter[] = {
    {"^b", 143}, {"^s", 136}, {"^n", 101}, {"^a", 14}, {"^d", 17}, {"^h", 19},
};

} // namespace

void TSammlerPrintHandler::InitSammlerPrintHandler(TEvtHandler* document, TView* view, const std::string& extraText,
                                                   const VRect& margins, const TextStyle styles[kHFTextCount],
                                                   const std::string texts[kHFTextCount], bool fixedPageWidth,
                                                   bool fixedPageHeight)
{
    fExtraText = extraText.substr(0, kSammlerMaxText);
    InitHeaderFooterPrintHandler(document, view, margins, styles, texts, fixedPageWidth, fixedPageHeight);
}

void TSammlerPrintHandler::ExpandPlaceholders(std::string& text)
{
    // "^n" and "^d" are also standard placeholders (number of pages, print
    // date): the record's six are kept out of the standard expansion so that
    // they name the record, or stay as typed when there is none.
    for (const SammlerPlatzhalter& p : kSammlerPlatzhalter)
        ReplaceSubstring(text, p.pattern, std::string(1, kSammlerMarke) + p.pattern[1]);
    THeaderFooterPrintHandler::ExpandPlaceholders(text);
    TView* dialog = fView != nullptr ? fView->GetDialogView() : nullptr;
    auto* entityView = dynamic_cast<TEntityView*>(dialog);
    TEntity* record = entityView != nullptr ? entityView->fEntity : nullptr;
    for (const SammlerPlatzhalter& p : kSammlerPlatzhalter) {
        const std::string marked = std::string(1, kSammlerMarke) + p.pattern[1];
        if (text.find(marked) == std::string::npos)
            continue;
        std::string value = p.pattern;
        if (record != nullptr)
            record->GetColumnText(p.column, kSammlerAnzeigeFormat, value);
        ReplaceSubstring(text, marked, value);
    }
}

void TSammlerPrintHandler::DrawHeader(cg::Context* context)
{
    THeaderFooterPrintHandler::DrawHeader(context);
    if (fCurrentPage != 1)
        return;
    std::string text = fExtraText;
    ExpandPlaceholders(text);
    if (!text.empty())
        DrawLine(context, text, fStyles[kHeaderRight], kHFAlignCenter, 2, true);
}

TSammlerPrintHandler* NewSammlerPrintHandler(TView* view, const std::vector<std::string>& texts,
                                             const std::string& extraText)
{
    auto* handler = static_cast<TSammlerPrintHandler*>(NewObjectOfClass(&TSammlerPrintHandler::ClassRef()));
    FailNil(handler);
    TextStyle style{};
    if (auto* grid = dynamic_cast<TTextGridView*>(view); grid != nullptr)
        style = grid->fTextStyle;
    TextStyle styles[kHFTextCount];
    std::string six[kHFTextCount];
    for (int i = 0; i < kHFTextCount; ++i) {
        styles[i] = style;
        if (static_cast<size_t>(i) < texts.size())
            six[i] = texts[static_cast<size_t>(i)];
    }
    try {
        // 60 points above and below for the header, its extra line and the
        // footer; 40 at the right.
        handler->InitSammlerPrintHandler(view != nullptr ? view->fDocument : nullptr, view, extraText,
                                         VRect{60, 0, -60, -40}, styles, six, false, true);
    } catch (...) {
        handler->Free();
        throw;
    }
    return handler;
}

void InitUSammlerPrintHandler()
{
    GetEintragsAnsichtDienste().installSammlerPrintHandler = [](TView* view, const std::vector<std::string>& texts,
                                                                const std::string& title) {
        NewSammlerPrintHandler(view, texts, title);
    };
}
