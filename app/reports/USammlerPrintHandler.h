// Printing the lists of a statement, a folder or a collective order: the
// standard header and footer, and on the first page one more centred line
// below the header that names the record the list belongs to. That line
// and the six texts may hold placeholders for the record's amount ("^b"),
// stored amount ("^s"), number ("^n"), creation date ("^a"), filing date
// ("^d") and booking date ("^h"); the record is the one shown by the entity
// view around the printed list, looked up each time a header is drawn.
#pragma once

#include <string>
#include <vector>

#include "UHFPrintHandler.h"

class TSammlerPrintHandler : public THeaderFooterPrintHandler {
    MA_DECLARE_CLASS(TSammlerPrintHandler)
public:
    // The extra text is cut to 255 characters; the rest as for the parent.
    virtual void InitSammlerPrintHandler(TEvtHandler* document, TView* view, const std::string& extraText,
                                         const VRect& margins, const TextStyle styles[kHFTextCount],
                                         const std::string texts[kHFTextCount], bool fixedPageWidth,
                                         bool fixedPageHeight);
    void DrawHeader(cg::Context* context) override;
    void ExpandPlaceholders(std::string& text) override;

    std::string fExtraText;
};

// The handler of an entry list view: the six texts (header left, centre,
// right, footer left, centre, right), the extra line, every style the
// view's own, margins 60 at the top, 60 at the bottom and 40 at the right.
TSammlerPrintHandler* NewSammlerPrintHandler(TView* view, const std::vector<std::string>& texts,
                                             const std::string& extraText);

// Makes the entry list views of statements, folders and collective orders
// print through the handler above.
void InitUSammlerPrintHandler();
