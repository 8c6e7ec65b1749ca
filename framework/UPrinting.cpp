/*
 * Divides a view into numbered paper pages, shows their breaks on screen and runs print jobs.
 * UpdatePageGeometry caches the page size derived from paper, margins and scale, and
 * RecomputePages cuts the view's print extent into columns and rows. A print command recomputes
 * the pages, settles the range and goes on through Print, PrintJob, PrintPageRange and DrawPage,
 * which focuses each page before drawing it. The print information may be shared through the
 * document, and that decides who frees it. Page setup uses a command that keeps the settings from
 * before and after.
 */
#include "UPrinting.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "UApplication.h"
#include "UCarbonPrinting.h"
#include "UDocument.h"
#include "UFailure.h"
#include "UMacApp.h"
#include "UMenus.h"
#include "UToolboxUtilities.h"
#include "UWindow.h"

MA_DEFINE_CLASS(TStdPrintHandler, TPrintHandler)
MA_DEFINE_CLASS(TPrintCommand, TCommand)
MA_DEFINE_CLASS(TPrintStyleChangeCommand, TCommand)

VRect gDefaultMargins{72, 72, -72, -72};
VPoint gPageBreakInset{2, 2};
bool gPrintCancelled = false;
// Settings from the last print dialog accepted in PrepareToPrint, which later calls may reuse
// instead of asking again.
TPrintInfo* gSavedPrintInfo = nullptr;
// Set only while PrintPageRange is at work, and cleared by Free if the handler goes away.
TStdPrintHandler* gCurrentPrintHandler = nullptr;

namespace {

constexpr int16_t kAllPages = 32767;
constexpr int16_t kMaxPageNumber = 9999;
constexpr int16_t kPageBreakColor = 15;
constexpr int32_t kNoPrinterError = -30872;

// Direction 0 cuts with vertical lines: positions run horizontally.
int32_t ExtentStart(const VRect& r, int16_t direction) { return direction == 0 ? r.left : r.top; }
int32_t ExtentEnd(const VRect& r, int16_t direction) { return direction == 0 ? r.right : r.bottom; }
int32_t Along(VPoint size, int16_t direction) { return direction == 0 ? size.h : size.v; }

// Page counts are kept in 16 bits, so 40000 becomes 32767 and a negative count becomes 0 instead
// of wrapping.
int16_t AsCount(int64_t n) { return static_cast<int16_t>(std::clamp<int64_t>(n, 0, 32767)); }

// Runs the work inside a print session of the information's print job; a
// print information of another kind needs none.
template <class F>
void WithPrintSession(TPrintInfo* info, F&& work) {
    // The work is passed by address, so it must be finished when WithSession returns. Callers pass
    // a temporary lambda; with a named one F would be a reference type and F* would not compile.
    if (auto* job = dynamic_cast<TCarbonPrintJob*>(info))
        job->WithSession([](TCarbonPrintJob*, void* link) { (*static_cast<F*>(link))(); }, &work);
    else
        work();
}

TDocument* DocumentOf(TPrintHandler* handler) { return handler->fDocument; }

} // namespace

// ---- initialising and freeing

void TStdPrintHandler::InitStdPrintHandler(TEvtHandler* document, TView* view, bool fixedPageWidth,
                                           bool fixedPageHeight) {
    // fPrintInfo must be null before the steps that can fail, since Free releases whatever it
    // points to. A zero fScale marks that no geometry has been read yet, which keeps the first
    // update from rescaling the margins.
    fGeometryUpToDate = false;
    fPrintInfo = nullptr;
    fScale = 0;
    InitPrintHandler(view);
    // Null when the handler passed in is not a document; the other methods then work from the view
    // alone.
    fDocument = dynamic_cast<TDocument*>(document);
    try {
        fFirstPageNumber = 1;
        fNumberingDirection = 0;
        fFixedPageWidth = fixedPageWidth;
        fFixedPageHeight = fixedPageHeight;
        fReservedCount = 32767;
        fPageSetupBeforePrinting = fAlwaysAsk = fUsePrinterMargins = false;
        // 32767 stands for "no break remembered": a smaller index makes GetPageBreak start from
        // the beginning of the extent.
        fLastBreakIndex[0] = fLastBreakIndex[1] = 32767;
        fLastBreakPosition[0] = fLastBreakPosition[1] = 0;
        fPaperRect = VRect{0, 0, 700, 500};
        fPageRect = fPageArea = fPaperRect;
        fMargins = gDefaultMargins;
        // A handler without a view, such as the prototype made at start-up, gets no print
        // information and is not linked to a document.
        if (view) {
            AttachPrintInfo();
            if (fDocument && !fDocument->fPrintHandler)
                fDocument->fPrintHandler = this;
            // The first handler of a document that owns its print information hands over the one
            // it just made. From then on UsesDocumentPrintInfo is true, so Free only withdraws
            // from it and leaves it to the document.
            if (fDocument && !fDocument->fPrintInfo && fDocument->fOwnsPrintInfo)
                fDocument->fPrintInfo = fPrintInfo;
            view->SetPrintHandler(this);
        }
    } catch (...) {
        Free();
        throw;
    }
}

// The ownership test: true means that the information is shared and belongs to the document, false
// that this handler must free it.
bool TStdPrintHandler::UsesDocumentPrintInfo() {
    return fPrintInfo && fDocument && fDocument->fPrintInfo == fPrintInfo;
}

void TStdPrintHandler::Free() {
    if (fView && fView->fPrintHandler == this)
        fView->SetPrintHandler(nullptr);
    if (fDocument && fDocument->fPrintHandler == this)
        fDocument->fPrintHandler = nullptr;
    // The ownership test compares fPrintInfo with the document's pointer, so it has to come before
    // the field is cleared. A shared information outlives this handler and must forget it, or
    // Changed would call a freed object.
    if (fPrintInfo) {
        if (UsesDocumentPrintInfo())
            fPrintInfo->RemoveDependent(this);
        else
            fPrintInfo->Free();
        fPrintInfo = nullptr;
    }
    if (gCurrentPrintHandler == this)
        gCurrentPrintHandler = nullptr;
    TPrintHandler::Free();
}

TPrintInfo* TStdPrintHandler::MakePrintInfo() { return NewCarbonPrintJob(); }

// Adds the handler as a dependent, so that changes reach PrintInfoChanged. Copies meant to stay
// silent are made with MakePrintInfo instead.
TPrintInfo* TStdPrintHandler::NewPrintInfo() {
    TPrintInfo* info = MakePrintInfo();
    if (!info)
        Failure(-108, 0);
    info->AddDependent(this);
    return info;
}

// Lets go of the present print information, then joins the document's or makes a new one. Only a
// new one is reset to defaults; resetting a shared one would wipe the settings the document
// already holds.
void TStdPrintHandler::AttachPrintInfo() {
    if (fPrintInfo) {
        if (UsesDocumentPrintInfo())
            fPrintInfo->RemoveDependent(this);
        else
            fPrintInfo->Free();
        fPrintInfo = nullptr;
    }
    if (fView && fDocument && fDocument->fOwnsPrintInfo && fDocument->fPrintInfo) {
        fPrintInfo = dynamic_cast<TPrintInfo*>(fDocument->fPrintInfo);
        if (fPrintInfo) {
            fPrintInfo->AddDependent(this);
            return;
        }
    }
    try {
        fPrintInfo = NewPrintInfo();
    } catch (...) {
        // Without any printer the view still opens; it just cannot print.
        if (CaughtFailure(std::current_exception()).error != kNoPrinterError)
            throw;
        fPrintInfo = nullptr;
        return;
    }
    ResetPrintInfo();
}

void TStdPrintHandler::ResetPrintInfo() {
    if (fPrintInfo)
        fPrintInfo->ResetToDefaults();
}

// ---- geometry

void TStdPrintHandler::InvalidateGeometry() { fGeometryUpToDate = false; }

// Reads paper, page, resolution and scale again if they are marked stale, then derives margins and
// page size. Views are told only if one of the compared values differs. Without a print
// information the old values stay.
void TStdPrintHandler::UpdatePageGeometry() {
    if (fGeometryUpToDate || !fPrintInfo)
        return;
    fPrintInfo->Validate(false);
    // Set before the page size is asked for, because GetPageSize calls this method again and would
    // otherwise recurse without end. It comes after Validate, so a validation that throws leaves
    // the geometry stale for another try.
    fGeometryUpToDate = true;
    const VPoint oldResolution = fResolution;
    const VRect oldPaper = fPaperRect, oldPage = fPageRect, oldMargins = fMargins;
    const int16_t oldScale = fScale;
    WithPrintSession(fPrintInfo, [&] {
        fResolution = fPrintInfo->GetResolution();
        fPaperRect = fPrintInfo->GetPaperRect();
        fPageRect = fPrintInfo->GetPageRect();
        fScale = static_cast<int16_t>(std::clamp<int32_t>(fPrintInfo->GetScale(), 0, 32767));
    });
    if (fUsePrinterMargins) {
        // Margins are signed distances from the paper's edges: positive at top and left, negative
        // at bottom and right. A paper bottom of 792 with a page bottom of 774 gives -18.
        fMargins = VRect{fPageRect.top - fPaperRect.top, fPageRect.left - fPaperRect.left,
                         fPageRect.bottom - fPaperRect.bottom, fPageRect.right - fPaperRect.right};
    } else if (oldScale != 0 && fScale != 0 && oldResolution.v != 0 && oldResolution.h != 0) {
        // Margins follow a change of resolution or scale. The first update
        // has no scale to compare with and keeps them as they are.
        auto rescale = [&](int32_t margin, int32_t newRes, int32_t oldRes) {
            // The calculation runs in floating point from the left, so the scale ratio is not cut
            // to an integer. A margin of 72 becomes 144 when the resolution goes from 72 to 144,
            // and also when the scale goes from 100 to 50.
            return static_cast<int32_t>(
                std::lround(double(margin) * newRes / oldRes * oldScale / fScale));
        };
        fMargins = VRect{rescale(fMargins.top, fResolution.v, oldResolution.v),
                         rescale(fMargins.left, fResolution.h, oldResolution.h),
                         rescale(fMargins.bottom, fResolution.v, oldResolution.v),
                         rescale(fMargins.right, fResolution.h, oldResolution.h)};
    }
    VPoint size = fView ? fView->fSize : VPoint{};
    // The view is asked first, so it can choose a page size of its own; the handler's computation
    // serves when there is no view.
    if (fView)
        fView->GetPageSize(size);
    else
        GetPageSize(size);
    fPageSize = size;
    if (fPaperRect == oldPaper && fPageRect == oldPage && fMargins == oldMargins && fResolution == oldResolution &&
        fScale == oldScale)
        return;
    // A shared print information affects the pages of all the document's views, so each is told;
    // otherwise only this handler's view is concerned.
    if (fDocument && UsesDocumentPrintInfo())
        fDocument->EachView([](TView* view, void*) { view->ViewSizeChanged(); }, nullptr);
    else if (fView)
        fView->ViewSizeChanged();
}

// Paper less margins, and at least 1 each way so that later divisions and break steps work. A
// paper of 792 by 612 with margins of 72 leaves 648 high and 468 wide.
void TStdPrintHandler::GetPageSize(VPoint& size) {
    UpdatePageGeometry();
    // Bottom and right margins are negative, hence the absolute values.
    size.v = std::max(1, fPaperRect.bottom - fPaperRect.top - std::abs(fMargins.top) - std::abs(fMargins.bottom));
    size.h = std::max(1, fPaperRect.right - fPaperRect.left - std::abs(fMargins.left) - std::abs(fMargins.right));
    fFitScale = 1;
    if (!fFitPageWidth || !fView)
        return;
    VRect extent;
    fView->GetPrintExtent(extent);
    const int32_t width = extent.right - extent.left;
    if (width <= size.h)
        return;
    // The page takes the view's whole width and as much more height as the
    // view is drawn smaller.
    fFitScale = double(size.h) / width;
    // With 648 by 468 available and a view 936 wide, the scale is 468 / 936 = 0.5. The page then
    // covers 936 across and 648 / 0.5 = 1296 down, in view units.
    size.h = width;
    size.v = std::max(1, static_cast<int32_t>(std::floor(size.v / fFitScale)));
}

VRect TStdPrintHandler::GetPaperRect() {
    UpdatePageGeometry();
    return fPaperRect;
}
VRect TStdPrintHandler::GetPageRect() {
    UpdatePageGeometry();
    return fPageRect;
}
VRect TStdPrintHandler::GetMargins() {
    UpdatePageGeometry();
    return fMargins;
}
VRect TStdPrintHandler::GetPageArea() {
    UpdatePageGeometry();
    return fPageArea;
}
VPoint TStdPrintHandler::GetCurrentPageSize() {
    UpdatePageGeometry();
    return fPageSize;
}

// Takes signed margins and never lets them reach outside the printable page. With least margins of
// 18, asking for 10 and -10 gives 18 and -18, while 72 and -72 stay as they are. The page area
// follows at once; the page size waits for the next geometry update.
void TStdPrintHandler::SetMargins(const VRect& margins, bool usePrinterMargins) {
    fUsePrinterMargins = usePrinterMargins;
    const VRect least{fPageRect.top - fPaperRect.top, fPageRect.left - fPaperRect.left,
                      fPageRect.bottom - fPaperRect.bottom, fPageRect.right - fPaperRect.right};
    if (usePrinterMargins) {
        fMargins = least;
        fPageArea = fPageRect;
    } else {
        // Larger means further inward at top and left, but at bottom and right the values are
        // negative, so there the smaller one is the wider margin.
        fMargins = VRect{std::max(margins.top, least.top), std::max(margins.left, least.left),
                         std::min(margins.bottom, least.bottom), std::min(margins.right, least.right)};
        fPageArea = VRect{fPaperRect.top + fMargins.top, fPaperRect.left + fMargins.left,
                          fPaperRect.bottom + fMargins.bottom, fPaperRect.right + fMargins.right};
    }
    InvalidateGeometry();
}

void TStdPrintHandler::RefreshMargins() { SetMargins(fMargins, fUsePrinterMargins); }

// Takes the extent from the view and raises a bottom or right edge that lies before its opposite
// edge, so lengths are never negative. Breaks and counts are cut from this copy, so it must be
// refreshed before they are used.
void TStdPrintHandler::UpdatePrintExtent() {
    if (!fView)
        return;
    VRect extent;
    fView->GetPrintExtent(extent);
    extent.bottom = std::max(extent.bottom, extent.top);
    extent.right = std::max(extent.right, extent.left);
    fPrintExtent = extent;
}

// The same corner for every page: the paper's corner moved in by the margins, for example 0 + 72 =
// 72.
VPoint TStdPrintHandler::GetPageOrigin(int16_t) {
    return VPoint{fPaperRect.top + fMargins.top, fPaperRect.left + fMargins.left};
}

void TStdPrintHandler::SetPageArea(int16_t page) {
    const VPoint origin = GetPageOrigin(page);
    // On the paper: a fitted page's view units are drawn smaller.
    const auto onPaper = [&](int32_t length) {
        return fFitScale == 1 ? length : static_cast<int32_t>(std::lround(length * fFitScale));
    };
    // For a fitted page of 1296 by 936 view units at scale 0.5 with its corner at 72, 72, the area
    // ends at 72 + 648 = 720 down and 72 + 468 = 540 across.
    fPageArea = VRect{origin.v, origin.h, origin.v + onPaper(fPageSize.v), origin.h + onPaper(fPageSize.h)};
}

void TStdPrintHandler::SetPrintOrigin(VPoint origin) {
    // For a page starting at 648 in the view and a page area whose top is 72, the vertical offset
    // is 576. Adding the page area's corner gives the page's origin back, which FocusPageContext
    // relies on.
    gPrintOffset = VPoint{origin.v - fPageArea.top, origin.h - fPageArea.left};
}

void TStdPrintHandler::PrintInfoChanged() {
    // Recomputes at once only if the geometry was in use or breaks are on screen; otherwise it is
    // marked stale and the work waits until someone asks.
    if (fGeometryUpToDate || fShowPageBreaks) {
        InvalidateGeometry();
        UpdatePageGeometry();
    } else {
        InvalidateGeometry();
    }
}

void TStdPrintHandler::ViewSizeChanged() {
    if (fView)
        fView->PrintExtentChanged();
}

// Brings extent, margins, page size, page area and page counts up to date, in that order, as each
// step uses results of the ones before it. Without a view there is nothing to cut.
void TStdPrintHandler::RecomputePages() {
    if (!fView)
        return;
    const bool redraw = gApplicationRunning && fShowPageBreaks;
    // Marked for redrawing before the change and again after it, because the view's size and the
    // positions of its breaks may differ between the two.
    if (redraw)
        RedrawView();
    UpdatePrintExtent();
    // Kept from before RefreshMargins, which already changes the page area; comparing later values
    // would miss that change.
    const VRect oldArea = fPageArea;
    const VPoint oldSize = fPageSize;
    RefreshMargins();
    VPoint size = fView->fSize;
    fView->GetPageSize(size);
    fPageSize = size;
    // The page number does not matter here, since GetPageOrigin ignores it.
    SetPageArea(kAllPages);
    if (!(fPageArea == oldArea))
        fView->PrintRectChanged(fPageArea);
    if (!(fPageArea == oldArea) || !(fPageSize == oldSize))
        fView->AdjustSize();
    fView->CountPages(fPageCount[0], fPageCount[1]);
    // Breaks are cut afresh for the new extent.
    fLastBreakIndex[0] = fLastBreakIndex[1] = 32767;
    if (redraw)
        RedrawView();
}

// ---- breaks and page numbers

int32_t TStdPrintHandler::NextPageBreak(int16_t direction, int32_t coordinate, bool& isFinal) {
    isFinal = true;
    // Added in 64 bits so that a coordinate near the 32-bit limit cannot overflow. With pages of
    // 648 and an extent ending at 1500, the break after 1296 is 1500, not 1944.
    const int64_t next = int64_t{coordinate} + Along(fPageSize, direction);
    return static_cast<int32_t>(std::min<int64_t>(next, ExtentEnd(fPrintExtent, direction)));
}

// Gives the position of the break with this index, where index 0 is the start of the extent. Fixed
// pages are multiplied out: size 648 and end 1500 give 1296 for index 2 and 1500 for index 3.
// Other pages have to be walked, as each break depends on the one before.
int32_t TStdPrintHandler::GetPageBreak(int16_t direction, int16_t index) {
    const int16_t d = direction == 0 ? 0 : 1;
    const int32_t start = ExtentStart(fPrintExtent, d), end = ExtentEnd(fPrintExtent, d);
    const bool fixed = d == 0 ? fFixedPageWidth : fFixedPageHeight;
    int32_t position = 0;
    if (fixed) {
        position = static_cast<int32_t>(
            std::min<int64_t>(int64_t{index} * Along(fPageSize, d) + start, end));
    } else {
        int16_t at = 0;
        position = start;
        // The last answer is remembered for each direction. The same index needs no walk, a higher
        // one goes on from there, and a lower one starts again at the beginning. FocusOnPage asks
        // for a row and then the next one, so the second request is one step.
        if (index == fLastBreakIndex[d]) {
            at = index;
            position = fLastBreakPosition[d];
        } else if (index > fLastBreakIndex[d]) {
            at = fLastBreakIndex[d];
            position = fLastBreakPosition[d];
        }
        bool isFinal = false;
        TView* view = fView;
        while (at < index && position < end) {
            position = view ? view->NextPageBreak(d, position, isFinal) : NextPageBreak(d, position, isFinal);
            ++at;
        }
        position = std::min(position, end);
    }
    fLastBreakIndex[d] = index;
    fLastBreakPosition[d] = position;
    return position;
}

// Calls proc for each break strictly inside the extent and, if alsoAtEnd is set, once more at the
// end. A proc that returns true stops the walk and also suppresses the call at the end. The
// position and isFinal it receives come from the same NextPageBreak call.
void TStdPrintHandler::EachPageBreak(int16_t direction, bool alsoAtEnd, void* link, BreakProc proc) {
    const int32_t start = ExtentStart(fPrintExtent, direction), end = ExtentEnd(fPrintExtent, direction);
    int32_t position = start;
    bool isFinal = false;
    bool stop = false;
    while (position < end && !stop) {
        if (position != start)
            stop = proc(position, isFinal, link);
        if (stop)
            break;
        const int32_t next = fView ? fView->NextPageBreak(direction, position, isFinal)
                                   : NextPageBreak(direction, position, isFinal);
        // A view whose break does not move on ends the walk.
        position = next > position ? next : end;
    }
    if (alsoAtEnd && !stop)
        proc(position, isFinal, link);
}

// Vertical cuts divide the view into columns and horizontal ones into rows, so fPageCount[0] holds
// columns and fPageCount[1] rows.
void TStdPrintHandler::CountPages(int16_t& vertical, int16_t& horizontal) {
    int16_t* out[2] = {&vertical, &horizontal};
    for (int16_t d = 0; d < 2; ++d) {
        const bool fixed = d == 0 ? fFixedPageWidth : fFixedPageHeight;
        const int64_t length = int64_t{ExtentEnd(fPrintExtent, d)} - ExtentStart(fPrintExtent, d);
        if (fixed) {
            // Rounds up so that a partly filled last page counts: a length of 1500 in pages of 648
            // gives (1500 + 647) / 648 = 3. The lower bound of 1 prevents a division by zero.
            const int64_t page = std::max<int32_t>(1, Along(fPageSize, d));
            *out[d] = AsCount((length + page - 1) / page);
        } else {
            int32_t count = 0;
            // Inner breaks plus the end equal the number of pages, so two breaks make three. The
            // lambda captures nothing, as it must convert to a plain function pointer; the counter
            // travels through link.
            EachPageBreak(d, true, &count, [](int32_t, bool, void* link) {
                ++*static_cast<int32_t*>(link);
                return false;
            });
            *out[d] = AsCount(count);
        }
    }
}

int16_t TStdPrintHandler::GetLastPageNumber() {
    // Two columns by three rows with numbering from 5 give 2 * 3 + 5 - 1 = 10. The product is
    // formed in 64 bits and capped at 9999.
    const int64_t pages = int64_t{fPageCount[0]} * fPageCount[1] + fFirstPageNumber - 1;
    return static_cast<int16_t>(std::min<int64_t>(pages, kMaxPageNumber));
}

// Finds the grid cell of a page; GridToPage is the inverse, and the two must change together. With
// 2 columns, 3 rows and first page 1, page 5 has k = 4. Direction 0 runs down the columns and
// gives column 1, row 1; otherwise numbering runs across and gives row 2, column 0.
void TStdPrintHandler::PageToGrid(int16_t page, int16_t& row, int16_t& column) {
    const int32_t k = page - fFirstPageNumber;
    // Counts of zero are raised to 1, because the divisions below would otherwise fail on an empty
    // grid.
    const int32_t columns = std::max<int32_t>(1, fPageCount[0]), rows = std::max<int32_t>(1, fPageCount[1]);
    if (fNumberingDirection == 0) {
        column = static_cast<int16_t>(k / rows);
        row = static_cast<int16_t>(k % rows);
    } else {
        row = static_cast<int16_t>(k / columns);
        column = static_cast<int16_t>(k % columns);
    }
}

int16_t TStdPrintHandler::GridToPage(int16_t row, int16_t column) {
    const int32_t columns = std::max<int32_t>(1, fPageCount[0]), rows = std::max<int32_t>(1, fPageCount[1]);
    const int32_t page = fNumberingDirection == 0 ? column * rows + row + fFirstPageNumber
                                                  : row * columns + column + fFirstPageNumber;
    return static_cast<int16_t>(page);
}

// Sets everything DrawPage needs for one page: its number, its rectangle in the view, the page
// area and the print offset.
void TStdPrintHandler::FocusOnPage(int16_t page) {
    fCurrentPage = page;
    int16_t row = 0, column = 0;
    PageToGrid(page, row, column);
    VRect rect;
    rect.top = GetPageBreak(1, row);
    rect.bottom = GetPageBreak(1, static_cast<int16_t>(row + 1));
    rect.left = GetPageBreak(0, column);
    rect.right = GetPageBreak(0, static_cast<int16_t>(column + 1));
    // Must come before the print origin is set, since SetPrintOrigin subtracts the page area's
    // corner.
    SetPageArea(page);
    if (fView)
        fView->SetPrintOrigin(VPoint{rect.top, rect.left});
    else
        SetPrintOrigin(VPoint{rect.top, rect.left});
    fCurrentPageRect = rect;
}

// ---- page breaks on screen

void TStdPrintHandler::DrawPageBreaks(cg::Context* context, void* shape) {
    if (!fShowPageBreaks || !fView || !context)
        return;
    // Breaks are cut from the stored extent, which may be older than the view's present contents.
    UpdatePrintExtent();
    const VRect area = fView->GetShapeBounds(static_cast<const cg::Shape*>(shape));
    struct Walk {
        TStdPrintHandler* handler;
        cg::Context* context;
        int16_t direction;
        int32_t areaStart, areaEnd, inset;
        int16_t page;
    };
    for (int16_t d = 0; d < 2; ++d) {
        Walk walk{this, context, d, ExtentStart(area, d), ExtentEnd(area, d), Along(gPageBreakInset, d), 0};
        EachPageBreak(d, false, &walk, [](int32_t position, bool isFinal, void* link) {
            auto& w = *static_cast<Walk*>(link);
            // Breaks before the redrawn area are counted too, so a break keeps its number whatever
            // part of the view is redrawn.
            ++w.page;
            if (position > w.areaEnd)
                return true;
            // Lines slightly before the area are still drawn: with an area starting at 100 and an
            // inset of 2, a break at 99 is drawn and one at 98 is skipped. The call goes through
            // the view, which may draw breaks its own way.
            if (position > w.areaStart - w.inset)
                w.handler->fView->DrawPageBreak(w.context, w.direction, isFinal, position, w.page);
            return false;
        });
    }
}

void TStdPrintHandler::DrawPageBreak(cg::Context* context, int16_t direction, bool, int32_t position, int16_t) {
    if (!fShowPageBreaks || !fView || !context)
        return;
    const cg::Color* color = GetStandardCGColor(kPageBreakColor);
    if (color)
        context->SetFillColor(*color);
    // A line one unit wide that stops short of the far edge.
    const float p = static_cast<float>(position);
    if (direction == 0)
        context->FillRect(cg::Rect{{p, 0}, {1, static_cast<float>(fView->fSize.v - gPageBreakInset.v)}});
    else
        context->FillRect(cg::Rect{{0, p}, {static_cast<float>(fView->fSize.h - gPageBreakInset.h), 1}});
}

void TStdPrintHandler::RedrawView() {
    if (ViewIsInWindow())
        fView->Invalidate();
}

bool TStdPrintHandler::ViewIsInWindow() { return fView && fView->GetWindow(); }

// ---- drawing pages

void TStdPrintHandler::FocusPageContext(cg::Context* context, void*) {
    // Quartz counts upward from the bottom, while the view's coordinates grow downward; moving to
    // the paper's bottom and flipping the axis reconciles them. Transforms added later act on view
    // coordinates first, so the order of these calls matters.
    context->TranslateCTM(static_cast<float>(-fPaperRect.left), static_cast<float>(fPaperRect.bottom));
    context->ScaleCTM(1, -1);
    // The page area's corner on the paper is the page's corner in the view
    // (the print offset apart), the view drawn at the fitting scale.
    context->TranslateCTM(static_cast<float>(fPageArea.left - fPageRect.left),
                          static_cast<float>(fPageArea.top - fPageRect.top));
    context->ScaleCTM(static_cast<float>(fFitScale), static_cast<float>(fFitScale));
    context->TranslateCTM(static_cast<float>(-(fPageArea.left + gPrintOffset.h)),
                          static_cast<float>(-(fPageArea.top + gPrintOffset.v)));
    // The page's part of the view, within the page area.
    const VRect area{fPageArea.top + gPrintOffset.v, fPageArea.left + gPrintOffset.h,
                     fPageArea.top + gPrintOffset.v + fPageSize.v, fPageArea.left + gPrintOffset.h + fPageSize.h};
    // The clip is the overlap of the page area and the page's own rectangle. A page cut short by a
    // break thus shows nothing of the next one, and the bounds below turn a missing overlap into
    // an empty rectangle.
    const VRect clip{std::max(area.top, fCurrentPageRect.top), std::max(area.left, fCurrentPageRect.left),
                     std::min(area.bottom, fCurrentPageRect.bottom), std::min(area.right, fCurrentPageRect.right)};
    context->ClipToRect(VRectToCGRect(VRect{clip.top, clip.left, std::max(clip.top, clip.bottom),
                                            std::max(clip.left, clip.right)}));
}

void TStdPrintHandler::FocusPaperContext(cg::Context* context) {
    context->TranslateCTM(static_cast<float>(fPageRect.left - fPaperRect.left), static_cast<float>(fPaperRect.bottom));
    context->ScaleCTM(1, -1);
}

void TStdPrintHandler::DrawPageContents(cg::Context* context, void* shape) {
    if (fView)
        fView->DrawTreeIntoContext(true, context, static_cast<const cg::Shape*>(shape));
}

void TStdPrintHandler::DrawPageAdornment(cg::Context*, void*) {}

// Draws one page between BeginPage and EndPage, and ends the page even if drawing fails. The
// contents and the adornment each get a saved context of their own, so the shift and fitting scale
// of the first do not affect the second.
void TStdPrintHandler::DrawPage(int16_t page) {
    FocusOnPage(page);
    fPrintInfo->BeginPage();
    try {
        // The print information records errors instead of throwing them, so they are checked after
        // each stage and turned into failures here.
        if (const int32_t error = fPrintInfo->GetError())
            Failure(error, 0);
        cg::Shape shape(VRectToCGRect(fCurrentPageRect));
        cg::Context* context = fPrintInfo->GetContext();
        FailNil(context);
        context->SaveState();
        FocusPageContext(context, &shape);
        DrawPageContents(context, &shape);
        context->RestoreState();
        if (const int32_t error = fPrintInfo->GetError())
            Failure(error, 0);
        context->SaveState();
        FocusPaperContext(context);
        DrawPageAdornment(context, &shape);
        context->RestoreState();
        if (const int32_t error = fPrintInfo->GetError())
            Failure(error, 0);
    } catch (...) {
        try {
            fPrintInfo->EndPage();
        } catch (...) {
            // The page's own failure is the one to report.
        }
        throw;
    }
    fPrintInfo->EndPage();
}

// ---- printing

std::string TStdPrintHandler::GetPrintTitle() {
    // The document's title comes first, then that of the window holding the view; with neither the
    // result is empty.
    std::string title;
    if (fDocument)
        fDocument->GetTitle(title);
    if (title.empty() && fView)
        if (auto* window = dynamic_cast<TWindow*>(fView->GetWindow()))
            window->GetTitle(title);
    return title;
}

int16_t TStdPrintHandler::GetPagesPerBatch() { return kAllPages; }

PrintBatch TStdPrintHandler::GetPrintBatch(int16_t& pagesPerBatch) {
    pagesPerBatch = GetPagesPerBatch();
    return PrintBatch{};
}

int32_t TStdPrintHandler::CheckPrintError(bool& diskFull, bool& ok) {
    diskFull = false;
    ok = true;
    return fPrintInfo ? fPrintInfo->CheckError(diskFull, ok) : 0;
}

int32_t TStdPrintHandler::QueryExtraStatus(bool& flag) {
    flag = false;
    return fPrintInfo ? fPrintInfo->GetExtraStatus(flag) : 0;
}

// Prints the pages from first to last as one document. On return lastReached is the last page
// drawn without an exception, or first - 1 if there was none. A full disk is returned through
// diskFull so that PrintJob can try again.
bool TStdPrintHandler::PrintPageRange(int16_t first, int16_t last, int16_t jobLast, int16_t& lastReached,
                                      bool& diskFull) {
    last = std::min(last, jobLast);
    lastReached = static_cast<int16_t>(first - 1);
    diskFull = false;
    fPrintInfo->SetPages(first, last, fFirstPageNumber, jobLast);
    fPrintInfo->BeginDocument(GetPrintTitle(), last - first + 1);
    bool ok = true;
    int32_t error = CheckPrintError(diskFull, ok);
    int32_t message = 0;
    gCurrentPrintHandler = this;
    if (ok) {
        gPrintingPages = true;
        // PrintJob caps the last page at 9999, so the 16-bit counter cannot overflow on its final
        // step.
        for (int16_t page = first; page <= last && ok; ++page) {
            try {
                DrawPage(page);
                lastReached = page;
            } catch (...) {
                // The exception is kept as an error code and message instead of leaving the loop,
                // because the document still has to be ended.
                const TMAException failure = CaughtFailure(std::current_exception());
                ok = false;
                error = failure.error;
                message = failure.message;
                break;
            }
            error = CheckPrintError(diskFull, ok);
        }
        gPrintingPages = false;
    }
    gCurrentPrintHandler = nullptr;
    // The document is ended also after a failed page, so that what was
    // printed is complete before the failure is reported.
    try {
        fPrintInfo->EndDocument();
    } catch (...) {
        const TMAException failure = CaughtFailure(std::current_exception());
        // A failure while ending the document is recorded only if the pages went well; otherwise
        // the earlier error is the one to report.
        if (ok) {
            ok = false;
            error = failure.error;
            message = failure.message;
        }
    }
    if (ok)
        error = CheckPrintError(diskFull, ok);
    if (!diskFull && !ok && error != 128)
        Failure(error != 0 ? error : kNoPagePrintedError, message);
    return ok;
}

TCommand* TStdPrintHandler::PrintJob(int16_t) {
    if (fView)
        fView->CountPages(fPageCount[0], fPageCount[1]);
    int32_t first = 0, last = 0, rangeStart = 0, rangeEnd = 0;
    fPrintInfo->GetPages(first, last, rangeStart, rangeEnd);
    // A last page of 0 means that none was chosen, so the end of the allowed range is used, or
    // failing that all pages. Both ends are then held to the pages that exist: asking for 3 to 20
    // of a 6-page view prints 3 to 6.
    if (last == 0)
        last = rangeEnd;
    if (last <= 0)
        last = kAllPages;
    first = std::max<int32_t>(first, fFirstPageNumber);
    last = std::min<int32_t>(last, GetLastPageNumber());
    if (last < first) {
        StdAlert(kNothingToPrintAlert, nullptr);
        return nullptr;
    }
    const int32_t count = last - first + 1;
    int16_t perBatch = GetPagesPerBatch();
    if (fPrintInfo->WantsBatchInfo()) {
        const PrintBatch batch = GetPrintBatch(perBatch);
        fPrintInfo->SetBatchInfo(&batch);
    }
    // Ten pages at 4 per batch are printed as 1 to 4, 5 to 8 and 9 to 10. The standard batch size
    // is 32767, which makes a single run.
    int32_t run = std::min<int32_t>(perBatch, count);
    int32_t runFirst = first;
    while (run >= 1) {
        int16_t reached = 0;
        bool diskFull = false;
        const int32_t runLast = std::min<int32_t>(runFirst + run - 1, last);
        const bool ok = PrintPageRange(static_cast<int16_t>(runFirst), static_cast<int16_t>(runLast),
                                       static_cast<int16_t>(last), reached, diskFull);
        if (ok) {
            if (reached >= last)
                return nullptr;
            runFirst = reached + 1;
            continue;
        }
        if (!diskFull)
            return nullptr;
        // A full disk: the run again from its start, shorter.
        run = reached - 1 - runFirst;
    }
    Failure(kNoPagePrintedError, 0);
}

TCommand* TStdPrintHandler::Print(int16_t command, bool& notCancelled) {
    gPrintCancelled = false;
    UpdatePrintExtent();
    TCommand* result = nullptr;
    if (fPrintInfo) {
        try {
            WithPrintSession(fPrintInfo, [&] { result = PrintJob(command); });
        } catch (...) {
            const TMAException failure = CaughtFailure(std::current_exception());
            // Failures in this range lose their code and are reported with only the general
            // printing message.
            if (failure.error >= -8160 && failure.error <= -8150)
                Failure(0, kPrintFailedMessage);
            // A failure that has its own message keeps it, and -128, which TPrintCommand raises
            // when the dialog is refused, passes unchanged. The others get the job's title and the
            // printing message.
            if (failure.message == 0 && failure.error != -128) {
                gExtraAlertText = GetPrintTitle();
                Failure(failure.error, kPrintFailedMessage);
            }
            throw;
        }
    }
    notCancelled = !gPrintCancelled;
    return result;
}

bool TStdPrintHandler::RunPrintDialog() {
    bool ok = fPrintInfo->PrintDialog(GetPrintTitle());
    if (!ok)
        return false;
    bool diskFull = false;
    CheckPrintError(diskFull, ok);
    int32_t first = 0, last = 0, rangeStart = 0, rangeEnd = 0;
    fPrintInfo->GetPages(first, last, rangeStart, rangeEnd);
    // A range entered backwards is turned round, so 9 to 3 becomes 3 to 9. A last page of 0 is
    // left alone, as PrintJob reads it as no choice.
    if (last != 0 && last < first)
        fPrintInfo->SetPages(last, first, rangeStart, rangeEnd);
    return ok;
}

// Stands in for the dialog when printing without questions. The old error is cleared because
// DrawPage would take it for a failure of the first page. The page counts must be current, which
// TPrintCommand ensures by recomputing first.
bool TStdPrintHandler::SelectAllPages() {
    fPrintInfo->ClearError();
    fPrintInfo->SetPages(fFirstPageNumber, GetLastPageNumber(), fFirstPageNumber, GetLastPageNumber());
    return true;
}

bool TStdPrintHandler::PrepareToPrint() {
    UpdatePageGeometry();
    if (fPageSetupBeforePrinting) {
        bool accepted = false;
        DoPageSetup(accepted, false);
        if (!accepted)
            return false;
    }
    // Settings accepted earlier are reused without a dialog, unless this handler always asks or
    // its print information cannot take them.
    if (!fAlwaysAsk && gSavedPrintInfo && fPrintInfo->CanTakeSettings()) {
        fPrintInfo->TakeSettings(gSavedPrintInfo);
        return true;
    }
    if (!RunPrintDialog())
        return false;
    // The saved settings answer to no handler: none is told of their changes.
    if (!gSavedPrintInfo)
        gSavedPrintInfo = MakePrintInfo();
    gSavedPrintInfo->CopyFrom(fPrintInfo);
    return true;
}

TCommand* TStdPrintHandler::DoPageSetup(bool& accepted, bool makeCommand) {
    TCommand* result = gNoChangesCommand;
    TPrintStyleChangeCommand* command = nullptr;
    if (makeCommand) {
        // Made before the dialog opens, because its initialisation copies the present settings for
        // undo; afterwards they would already be changed.
        command = static_cast<TPrintStyleChangeCommand*>(NewObjectOfClass(&TPrintStyleChangeCommand::ClassRef()));
        FailNil(command);
        command->InitPrintStyleChangeCommand(this);
    }
    try {
        accepted = fPrintInfo->PageSetupDialog();
    } catch (...) {
        if (command)
            command->Free();
        throw;
    }
    if (command) {
        if (accepted) {
            // The dialog has already changed the live settings, so this copy serves only a later
            // redo. A refused dialog frees the command and returns gNoChangesCommand.
            command->fAfter->CopyFrom(fPrintInfo);
            result = command;
        } else {
            command->Free();
        }
    } else if (accepted) {
        UpdatePageGeometry();
    }
    return result;
}

// ---- menus

TCommand* TStdPrintHandler::DoMenuCommand(int16_t command) {
    switch (command) {
    case kPageSetupCommand: {
        bool accepted = false;
        return DoPageSetup(accepted, true);
    }
    case kPrintOneCommand:
    case kPrintCommand: {
        UpdatePageGeometry();
        auto* print = static_cast<TPrintCommand*>(NewObjectOfClass(&TPrintCommand::ClassRef()));
        FailNil(print);
        print->InitPrintCommand(command, this);
        return print;
    }
    case kShowPageBreaksCommand:
        fShowPageBreaks = !fShowPageBreaks;
        RedrawView();
        return gNoChangesCommand;
    default: return TPrintHandler::DoMenuCommand(command);
    }
}

void TStdPrintHandler::DoSetupMenus() {
    TPrintHandler::DoSetupMenus();
    // Printing needs an available print job and a view, while showing page breaks is offered in
    // any case.
    if (gPrintingAvailable && fView) {
        EnableCommand(kPrintCommand, true);
        EnableCommand(kPageSetupCommand, true);
        EnableCommand(kPrintOneCommand, true);
    }
    EnableCheckCommand(kShowPageBreaksCommand, true, fShowPageBreaks);
}

// ---- commands

void TPrintCommand::InitPrintCommand(int16_t command, TStdPrintHandler* handler) {
    // A missing handler is allowed; DoIt then returns without printing or raising a failure.
    InitCommand(command, handler ? DocumentOf(handler) : nullptr, handler ? handler->fView : nullptr, nullptr);
    fCanUndo = false;
    fCausesChange = false;
    fPrintHandler = handler;
}

void TPrintCommand::DoIt() {
    if (!fPrintHandler || !fPrintHandler->fPrintInfo)
        return;
    // Comes before the range is settled, as both SelectAllPages and the print job rely on current
    // page counts.
    fPrintHandler->RecomputePages();
    bool ok = false;
    // The dialog and the printing share one session. Print asks for a session again inside this
    // one, so sessions must be able to nest.
    WithPrintSession(fPrintHandler->fPrintInfo, [&] {
        if (fCommandNumber == kPrintCommand)
            ok = fPrintHandler->RunPrintDialog();
        else if (fCommandNumber == kPrintOneCommand)
            ok = fPrintHandler->SelectAllPages();
        if (ok) {
            bool notCancelled = true;
            fPrintHandler->Print(fCommandNumber, notCancelled);
        }
    });
    if (!ok)
        Failure(-128, 0);
}

void TPrintStyleChangeCommand::InitPrintStyleChangeCommand(TStdPrintHandler* handler) {
    TDocument* document = DocumentOf(handler);
    InitCommand(kPageSetupChangeCommand, document, handler->fView, nullptr);
    // Page setup marks the document as changed only if the document keeps its print information.
    fCausesChange = document && document->fKeepsPrintInfo;
    fPrintHandler = handler;
    try {
        // The copies answer to no handler: undo tells the handler itself.
        fBefore = handler->MakePrintInfo();
        fBefore->CopyFrom(handler->fPrintInfo);
        fAfter = handler->MakePrintInfo();
    } catch (...) {
        // Releases the first copy if making the second one fails.
        Free();
        throw;
    }
}

void TPrintStyleChangeCommand::Free() {
    FreeIfPresent(fBefore);
    FreeIfPresent(fAfter);
    fBefore = fAfter = nullptr;
    TCommand::Free();
}

// Copies no settings, since the dialog has already put them into the print information; only the
// geometry has to follow.
void TPrintStyleChangeCommand::DoIt() {
    fPrintHandler->InvalidateGeometry();
    fPrintHandler->UpdatePageGeometry();
}

void TPrintStyleChangeCommand::UndoIt() {
    fPrintHandler->fPrintInfo->CopyFrom(fBefore);
    // The pages follow the format put back.
    fPrintHandler->fPrintInfo->Changed();
    fPrintHandler->InvalidateGeometry();
    fPrintHandler->UpdatePageGeometry();
}

// Mirrors UndoIt with the settings stored after the dialog was accepted.
void TPrintStyleChangeCommand::RedoIt() {
    fPrintHandler->fPrintInfo->CopyFrom(fAfter);
    fPrintHandler->fPrintInfo->Changed();
    fPrintHandler->InvalidateGeometry();
    fPrintHandler->UpdatePageGeometry();
}

// ---- start-up

void InitUPrinting() {
    RegisterClassName(TStdPrintHandler::ClassRef());
    RegisterClassName(TPrintCommand::ClassRef());
    RegisterClassName(TPrintStyleChangeCommand::ClassRef());
    RegisterClassName(TCarbonPrintJob::ClassRef());
    gPrintCancelled = false;
    gSavedPrintInfo = nullptr;
    gDefaultMargins = VRect{72, 72, -72, -72};
    gPageBreakInset = VPoint{2, 2};
    gPrintingAvailable = true;
    InitUCarbonPrinting();
    // Replaced only if the prototype is still the default one, or if neither has been set; a
    // handler installed earlier by other code is kept.
    if (gPrintHandlerPrototype == gDefaultPrintHandler) {
        auto* prototype = static_cast<TStdPrintHandler*>(NewObjectOfClass(&TStdPrintHandler::ClassRef()));
        FailNil(prototype);
        // With no document and no view, the prototype holds no print information, only default
        // settings with fixed page width and height.
        prototype->InitStdPrintHandler(nullptr, nullptr, true, true);
        prototype->fAlwaysAsk = true;
        gPrintHandlerPrototype = prototype;
    }
}
