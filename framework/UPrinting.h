// The standard print handler: page geometry from its print information,
// the view's print extent cut into a grid of pages, page numbers, page
// breaks on screen, the print loop in runs of pages, the dialogs and the
// print commands.
#pragma once

#include <cstdint>
#include <string>

#include "UCommand.h"
#include "UPrintHandler.h"
#include "UView.h"

inline constexpr int16_t kPageSetupCommand = 176;
inline constexpr int16_t kPrintOneCommand = 177;
inline constexpr int16_t kPrintCommand = 178;
inline constexpr int16_t kPageSetupChangeCommand = 192;
inline constexpr int16_t kShowPageBreaksCommand = 201;
inline constexpr int16_t kNothingToPrintAlert = 251;
inline constexpr int32_t kNoPagePrintedError = -20000;
// "Printing failed" in the error texts.
inline constexpr int32_t kPrintFailedMessage = 130 * 65536 + 12;

// The batch record of a print run: count, value and flag, all 0.
struct PrintBatch {
    int16_t count = 0;
    int32_t value = 0;
    bool flag = false;
};

class TStdPrintHandler : public TPrintHandler {
    MA_DECLARE_CLASS(TStdPrintHandler)
public:
    using BreakProc = bool (*)(int32_t position, bool isFinal, void* link); // true: stop

    virtual void InitStdPrintHandler(TEvtHandler* document, TView* view, bool fixedPageWidth, bool fixedPageHeight);
    virtual void EachPageBreak(int16_t direction, bool alsoAtEnd, void* link, BreakProc proc);
    virtual int32_t GetPageBreak(int16_t direction, int16_t index);
    virtual void PageToGrid(int16_t page, int16_t& row, int16_t& column);
    virtual int16_t GridToPage(int16_t row, int16_t column);
    virtual std::string GetPrintTitle();
    virtual void DrawPageAdornment(cg::Context* context, void* shape);
    virtual PrintBatch GetPrintBatch(int16_t& pagesPerBatch);
    virtual void DrawPageContents(cg::Context* context, void* shape);
    virtual void FocusPaperContext(cg::Context* context);
    virtual bool PrintPageRange(int16_t first, int16_t last, int16_t jobLast, int16_t& lastReached, bool& diskFull);
    virtual TCommand* PrintJob(int16_t command);
    virtual void DrawPage(int16_t page);
    virtual void FocusOnPage(int16_t page);
    virtual void SetMargins(const VRect& margins, bool usePrinterMargins);
    virtual void UpdatePrintExtent();
    virtual void RefreshMargins();
    virtual bool SelectAllPages();
    virtual void RedrawView();
    virtual bool ViewIsInWindow();
    virtual bool RunPrintDialog();
    virtual TCommand* DoPageSetup(bool& accepted, bool makeCommand);
    virtual int32_t CheckPrintError(bool& diskFull, bool& ok);
    virtual int32_t QueryExtraStatus(bool& flag);
    virtual void InvalidateGeometry();
    virtual void UpdatePageGeometry();
    virtual int16_t GetPagesPerBatch();
    virtual VRect GetPaperRect();
    virtual VRect GetPageRect();
    virtual VRect GetMargins();
    virtual VRect GetPageArea();
    virtual VPoint GetCurrentPageSize();
    virtual TPrintInfo* NewPrintInfo();
    virtual TPrintInfo* MakePrintInfo();

    void Free() override;
    TCommand* DoMenuCommand(int16_t command) override;
    void DoSetupMenus() override;
    void FocusPageContext(cg::Context* context, void* clipShape) override;
    void AttachPrintInfo() override;
    int32_t NextPageBreak(int16_t direction, int32_t coordinate, bool& isFinal) override;
    void CountPages(int16_t& vertical, int16_t& horizontal) override;
    void GetPageSize(VPoint& size) override;
    VPoint GetPageOrigin(int16_t page) override;
    void ViewSizeChanged() override;
    void RecomputePages() override;
    void ResetPrintInfo() override;
    TCommand* Print(int16_t command, bool& notCancelled) override;
    bool PrepareToPrint() override;
    void DrawPageBreaks(cg::Context* context, void* shape) override;
    void DrawPageBreak(cg::Context* context, int16_t direction, bool isFinal, int32_t position, int16_t page) override;
    int16_t GetLastPageNumber() override;
    void SetPageArea(int16_t page) override;
    void SetPrintOrigin(VPoint origin) override;
    void PrintInfoChanged() override;

    VRect fPaperRect{0, 0, 700, 500};
    VRect fPageRect{0, 0, 700, 500};
    VRect fMargins{72, 72, -72, -72};
    VRect fPageArea{0, 0, 700, 500};
    VRect fPrintExtent;
    bool fFixedPageHeight = true;
    bool fFixedPageWidth = true;
    TPrintInfo* fPrintInfo = nullptr;
    int16_t fPageCount[2] = {0, 0}; // columns, rows
    int16_t fFirstPageNumber = 1;
    int16_t fReservedCount = 32767;
    uint8_t fNumberingDirection = 0;
    bool fPageSetupBeforePrinting = false;
    bool fAlwaysAsk = false;
    bool fUsePrinterMargins = false;
    int16_t fLastBreakIndex[2] = {32767, 32767};
    int32_t fLastBreakPosition[2] = {0, 0};
    VRect fCurrentPageRect;
    bool fGeometryUpToDate = false;
    int16_t fScale = 0;
    // A view wider than the page is drawn smaller on it, so that every page
    // holds the whole width and no column goes to a page of its own.
    bool fFitPageWidth = false;
    // Paper units per view unit: below 1 while a wide view is fitted. The
    // page size is then in view units and the page area stays on the paper.
    double fFitScale = 1;

protected:
    // Whether the print information is the document's (not this handler's).
    bool UsesDocumentPrintInfo();
};

// Prints the handler's view: Print (178) after the print dialog, Print One
// (177) every page without it.
class TPrintCommand : public TCommand {
    MA_DECLARE_CLASS(TPrintCommand)
public:
    virtual void InitPrintCommand(int16_t command, TStdPrintHandler* handler);
    void DoIt() override;

    TStdPrintHandler* fPrintHandler = nullptr;
};

// A page set-up that can be undone: the print information before and after.
class TPrintStyleChangeCommand : public TCommand {
    MA_DECLARE_CLASS(TPrintStyleChangeCommand)
public:
    virtual void InitPrintStyleChangeCommand(TStdPrintHandler* handler);
    void Free() override;
    void DoIt() override;
    void RedoIt() override;
    void UndoIt() override;

    TStdPrintHandler* fPrintHandler = nullptr;
    TPrintInfo* fBefore = nullptr;
    TPrintInfo* fAfter = nullptr;
};

extern VRect gDefaultMargins;
extern VPoint gPageBreakInset;
extern bool gPrintCancelled;
extern TPrintInfo* gSavedPrintInfo;
extern TStdPrintHandler* gCurrentPrintHandler;

void InitUPrinting();
