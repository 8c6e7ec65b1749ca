// Printing: pagination against a print information with fixed answers;
// the print job's nested sessions; views printed on the PDF printer and
// read back with poppler (pdfinfo, pdftotext, pdftoppm); a failing page;
// undo of a page set-up; page breaks on screen; the platform's print and
// page set-up dialogs shown, grabbed and answered.
#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QTimer>
#include <QWidget>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AlertWindowSupport.h"
#include "ApplicationTestSupport.h"
#include "ProgramOutput.h"
#include "UCarbonPrinting.h"
#include "UCommand.h"
#include "UMenus.h"
#include "UPrinting.h"
#include "UToolboxUtilities.h"
#include "UView.h"
#include "resources/ResourceFileFormat.h"
#include "resources/ResourceManager.h"
#include "ui/Menus.h"
#include "ui/FileDialogs.h"
#include "ui/PrintJob.h"

namespace UPrinting_test {

namespace {

namespace fs = std::filesystem;

// A print menu (7) bound to the print commands by a command table of its
// own, for the tests that look at what the menu set-up enables and checks.
constexpr int16_t kPrintMenu = 7;
// The position gives the item number: page set-up is 1, print one 2, print 3 and page breaks 4.
// The menu texts in PrintMenu follow the same order, and the tests ask for items by these numbers,
// so the two lists must change together.
constexpr int16_t kBoundCommands[] = {kPageSetupCommand, kPrintOneCommand, kPrintCommand, kShowPageBreaksCommand};

// Sets up the menu and its command bindings for as long as the object lives. The constructor
// builds a resource file in memory, loads the command table from it and inserts the menu; the
// destructor takes all of this back. A test must keep the object alive while it calls DoSetupMenus
// and reads the items.
class PrintMenu {
public:
    PrintMenu() {
        std::vector<res::ResourceEntry> entries(2);
        entries[0].type = res::MakeResType("mntb");
        entries[0].id = 128;
        int16_t item = 1;
        // Each command becomes three 16-bit values, high byte first: command, menu, item. The
        // first entry therefore ends in 0 7 0 1, and four commands give 24 bytes. The initializer
        // list is built once per command, so item++ advances once per entry.
        for (const int16_t command : kBoundCommands)
            for (const int16_t v : {command, kPrintMenu, item++})
                for (const uint8_t b : {static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8), static_cast<uint8_t>(v)})
                    entries[0].data.push_back(b);
        entries[1].type = res::MakeResType("mtbl");
        entries[1].id = 128;
        entries[1].data = {0, 1, 0, kPrintMenu};
        image_ = res::WriteResourceImage(entries, nullptr);
        file_ = image_ ? res::OpenResImage(*image_) : -1;
        // Loaded only after the resource file is open, so that the table can find the entries
        // written above.
        LoadCommandTable();
        ui::MenuRef menu = ui::NewMenu(kPrintMenu, "Ablage");
        for (const char* text : {"Papierformat", "Eins drucken", "Drucken", "Seitenumbrüche"})
            ui::AppendMenuItemText(menu, text);
        // The items start disabled, so an item found enabled in a test was enabled by the menu
        // set-up.
        for (int16_t i = 1; i <= 4; ++i)
            ui::DisableMenuItem(menu, i);
        ui::InsertMenu(menu, 0);
    }
    // Closes the file before loading the table again, so that the reloaded table no longer holds
    // these bindings.
    ~PrintMenu() {
        ui::DeleteMenu(kPrintMenu);
        if (file_ > 0)
            res::CloseResFile(file_);
        LoadCommandTable();
    }
    // Item of the command: enabled, checked.
    static bool Enabled(int16_t item) { return ui::IsMenuItemEnabled(GetMenuByID(kPrintMenu), item); }
    static bool Checked(int16_t item) { return ui::IsMenuItemChecked(GetMenuByID(kPrintMenu), item); }

private:
    std::optional<std::vector<uint8_t>> image_;
    // Stays -1 when no image could be written; the destructor closes only a number above 0.
    int16_t file_ = -1;
};

// A print information with the answers a printer would give.
class TFixedPrintInfo : public TPrintInfo {
    MA_DECLARE_CLASS(TFixedPrintInfo)
public:
    VPoint GetResolution() override { return fResolutionAnswer; }
    VRect GetPaperRect() override { return fPaper; }
    VRect GetPageRect() override { return fPage; }
    int32_t GetScale() override { return fScaleAnswer; }

    // These answers are public so that a test can change them at will. A handler that has already
    // taken its geometry sees new values only after Changed() is called.
    VPoint fResolutionAnswer{72, 72};
    // Rectangles are top, left, bottom, right: the paper is 644 high and 444 wide. Page and paper
    // are the same, so by default there is no unprintable border to push the margins outwards.
    VRect fPaper{0, 0, 644, 444};
    VRect fPage{0, 0, 644, 444};
    int32_t fScaleAnswer = 100;
};
MA_DEFINE_CLASS(TFixedPrintInfo, TPrintInfo)

// A view with a print extent of its own that counts the breaks it is asked.
class TExtentView : public TView {
    MA_DECLARE_CLASS(TExtentView)
public:
    void GetPrintExtent(VRect& extent) override { extent = fExtent; }
    int32_t NextPageBreak(int16_t direction, int32_t coordinate, bool& isFinal) override {
        // Counts the question and leaves the answer to TView, so the breaks are the real ones and
        // the count shows how far the handler walked.
        ++fBreakCalls;
        return TView::NextPageBreak(direction, coordinate, isFinal);
    }
    // 1200 high and 400 wide; with pages of 500 by 300 that is three rows and two columns, the six
    // pages many tests here rely on.
    VRect fExtent{0, 0, 1200, 400};
    int fBreakCalls = 0;
};
MA_DEFINE_CLASS(TExtentView, TView)

class Pagination : public PlainApplicationTest {
protected:
    void SetUp() override {
        PlainApplicationTest::SetUp();
        // With printing off, InitStdPrintHandler makes no print information of its own, which
        // leaves the place free for the one Attach puts in.
        gPrintingAvailable = false;
        view_ = static_cast<TExtentView*>(NewObjectOfClass(&TExtentView::ClassRef()));
        view_->InitView(nullptr, nullptr, VPoint{}, VPoint{100, 100}, kSizeFixed, kSizeFixed);
    }
    void TearDown() override {
        // Only the view is freed here; the handler was given to it through SetPrintHandler.
        view_->Free();
        PlainApplicationTest::TearDown();
    }
    // A handler on the view with the fixed print information.
    TStdPrintHandler* Attach(bool fixed) {
        auto* handler = static_cast<TStdPrintHandler*>(NewObjectOfClass(&TStdPrintHandler::ClassRef()));
        // Made without a view, which Attach sets by hand below together with the print
        // information. The one flag serves both directions: pages are of fixed size down and
        // across, or variable in both.
        handler->InitStdPrintHandler(nullptr, nullptr, fixed, fixed);
        info_ = static_cast<TFixedPrintInfo*>(NewObjectOfClass(&TFixedPrintInfo::ClassRef()));
        info_->InitPrintInfo();
        // Registers the handler so that info_->Changed() reaches it. Without this the handler
        // would keep its old geometry after a test changes the answers.
        info_->AddDependent(handler);
        handler->fPrintInfo = info_;
        handler->fView = view_;
        view_->SetPrintHandler(handler);
        return handler;
    }

    TExtentView* view_ = nullptr;
    TFixedPrintInfo* info_ = nullptr;
};

struct GridCase {
    const char* name;
    VRect extent;
    // lastPage is given apart from columns and rows because it is not always their product: the
    // number stops at 9999.
    int16_t columns, rows, lastPage;
};

class PageGrids : public Pagination, public testing::WithParamInterface<GridCase> {};

// Paper 644 x 444 less the 72-point margins: pages 500 high, 300 wide.
TEST_P(PageGrids, CountAndNumberThePages) {
    const GridCase& c = GetParam();
    view_->fExtent = c.extent;
    TStdPrintHandler* handler = Attach(true);
    handler->RecomputePages();
    EXPECT_EQ(handler->fPageSize, (VPoint{500, 300}));
    EXPECT_EQ(handler->fPageCount[0], c.columns);
    EXPECT_EQ(handler->fPageCount[1], c.rows);
    EXPECT_EQ(handler->GetLastPageNumber(), c.lastPage);
}

// A part of a page counts as a page: 1200 / 500 gives 3 rows and 400 / 300 gives 2 columns. 50000
// / 500 and 30000 / 300 give 100 each, and the 10000 pages are numbered only up to 9999 while the
// counts stay 100. An extent without area has no pages, even though it starts at 10, 10.
INSTANTIATE_TEST_SUITE_P(Cases, PageGrids,
                         testing::Values(GridCase{"TwoColumnsThreeRows", VRect{0, 0, 1200, 400}, 2, 3, 6},
                                         GridCase{"HundredByHundredStopsAt9999", VRect{0, 0, 50000, 30000}, 100,
                                                  100, 9999},
                                         GridCase{"EmptyExtent", VRect{10, 10, 10, 10}, 0, 0, 0}),
                         [](const testing::TestParamInfo<GridCase>& info) { return std::string(info.param.name); });

// The view is 1200 high in each case and only its width changes. pageSize is in view units,
// paperArea in units of the paper.
struct FitCase {
    const char* name;
    int32_t width;
    VPoint pageSize;
    int16_t columns, rows;
    VRect paperArea;
};

class FittedPages : public Pagination, public testing::WithParamInterface<FitCase> {};

// Fitted to the width, a view wider than the 300-point page is drawn
// smaller: one column of pages whose height in the view grows by as much,
// the page area on the paper staying 300 wide at the margins.
TEST_P(FittedPages, HoldTheWholeWidth) {
    const FitCase& c = GetParam();
    view_->fExtent = VRect{0, 0, 1200, c.width};
    TStdPrintHandler* handler = Attach(false);
    // Set before the first RecomputePages. Once the geometry has been computed, a change of this
    // flag needs InvalidateGeometry as well, as in the fitted PDF test.
    handler->fFitPageWidth = true;
    handler->RecomputePages();
    EXPECT_EQ(handler->fPageSize, c.pageSize);
    EXPECT_EQ(handler->fPageCount[0], c.columns);
    EXPECT_EQ(handler->fPageCount[1], c.rows);
    handler->FocusOnPage(1);
    EXPECT_EQ(handler->fPageArea, c.paperArea);
    // The current page in view coordinates ends at the view's edge: for the 250 wide view it is
    // 250 across, although the page itself would hold 300.
    EXPECT_EQ(handler->fCurrentPageRect, (VRect{0, 0, c.pageSize.v, c.width}));
}

// A width of 600 halves the drawing, so a page takes in 500 / 0.5 = 1000 of the view's height and
// 1200 needs 2 rows. At 250 and 300 nothing is enlarged or reduced: the page stays 500 by 300 and
// 1200 needs 3 rows. The paper area is the same throughout, from 72 to 72 + 500 and 72 + 300.
INSTANTIATE_TEST_SUITE_P(Cases, FittedPages,
                         testing::Values(FitCase{"TwiceThePageWidth", 600, VPoint{1000, 600}, 1, 2,
                                                 VRect{72, 72, 572, 372}},
                                         FitCase{"NarrowerThanThePage", 250, VPoint{500, 300}, 1, 3,
                                                 VRect{72, 72, 572, 372}},
                                         FitCase{"ExactlyThePageWidth", 300, VPoint{500, 300}, 1, 3,
                                                 VRect{72, 72, 572, 372}}),
                         [](const testing::TestParamInfo<FitCase>& info) { return std::string(info.param.name); });

// Without fitting the same wide view is cut into two columns of pages.
TEST_F(Pagination, AWideViewNotFittedIsCutAcrossItsWidth) {
    view_->fExtent = VRect{0, 0, 1200, 600};
    TStdPrintHandler* handler = Attach(false);
    handler->RecomputePages();
    EXPECT_EQ(handler->fPageSize, (VPoint{500, 300}));
    EXPECT_EQ(handler->fPageCount[0], 2);
    // The scale stays 1 because fFitPageWidth is off, even though 600 is wider than a page.
    EXPECT_DOUBLE_EQ(handler->fFitScale, 1);
}

// Works on the grid of 3 rows and 2 columns. Numbered downwards, pages 1 to 3 fill column 0 and
// page 4 starts column 1. Rows and columns count from 0, pages from 1.
TEST_F(Pagination, PagesAreNumberedDownEachColumnThenAcross) {
    TStdPrintHandler* handler = Attach(true);
    handler->RecomputePages();
    int16_t row = -1, column = -1;
    handler->PageToGrid(4, row, column);
    EXPECT_EQ(row, 0);
    EXPECT_EQ(column, 1);
    EXPECT_EQ(handler->GridToPage(0, 1), 4);
    handler->FocusOnPage(4);
    // Page 4 begins at 300 across and ends at 400, the edge of the view, instead of filling its
    // full width to 600.
    EXPECT_EQ(handler->fCurrentPageRect, (VRect{0, 300, 500, 400}));
    // Numbered across first, row 0 holds pages 1 and 2 and row 1 holds 3 and 4, so the same page 4
    // moves to row 1, column 1.
    handler->fNumberingDirection = 1;
    handler->PageToGrid(4, row, column);
    EXPECT_EQ(row, 1);
    EXPECT_EQ(column, 1);
}

TEST_F(Pagination, VariableBreaksWalkFromTheStartOnlyWhenGoingBack) {
    view_->fExtent = VRect{0, 0, 4000, 300};
    TStdPrintHandler* handler = Attach(false);
    handler->RecomputePages();
    struct Step {
        int16_t index;
        int32_t position;
        int calls;
    };
    // The order of the steps matters, as each starts from the break the one before it left behind.
    // Break 5 takes 5 questions, and going back to 3 starts over with 3. From 3 on to 5 takes 2,
    // from 5 to 6 takes 1, and asking for 6 again takes none.
    for (const Step& s : {Step{5, 2500, 5}, Step{3, 1500, 3}, Step{5, 2500, 2}, Step{6, 3000, 1}, Step{6, 3000, 0}}) {
        view_->fBreakCalls = 0;
        EXPECT_EQ(handler->GetPageBreak(1, s.index), s.position) << s.index;
        EXPECT_EQ(view_->fBreakCalls, s.calls) << s.index;
    }
}

TEST_F(Pagination, MarginsBelowThePrintersBorderAreRaisedToIt) {
    TStdPrintHandler* handler = Attach(true);
    // The paper reaches beyond the printable page by 18 at the top, 20 at the left, 626 - 608 = 18
    // at the bottom and 424 - 400 = 24 at the right. Bottom and right margins are negative because
    // they are added to the paper's far edges.
    info_->fPaper = VRect{-18, -20, 626, 424};
    info_->fPage = VRect{0, 0, 608, 400};
    handler->GetPaperRect();
    handler->SetMargins(VRect{10, 10, -10, -10}, false);
    EXPECT_EQ(handler->fMargins, (VRect{18, 20, -18, -24}));
    // Paper plus margins: -18 + 18 = 0, -20 + 20 = 0, 626 - 18 = 608 and 424 - 24 = 400, which is
    // exactly the printable page.
    EXPECT_EQ(handler->fPageArea, (VRect{0, 0, 608, 400}));
    handler->SetMargins(VRect{100, 90, -80, -70}, false);
    EXPECT_EQ(handler->fMargins, (VRect{100, 90, -80, -70}));
    // With true as the second argument the given margins give way to the printer's smallest ones,
    // although they lie well inside the border.
    handler->SetMargins(VRect{100, 90, -80, -70}, true);
    EXPECT_EQ(handler->fMargins, (VRect{18, 20, -18, -24}));
}

TEST_F(Pagination, TheFirstGeometryKeepsTheMarginsAndLaterOnesRescaleThem) {
    TStdPrintHandler* handler = Attach(true);
    info_->fResolutionAnswer = VPoint{300, 300};
    // The first geometry takes over the 72 unit margins as they are, although the resolution is
    // now 300.
    EXPECT_EQ(handler->GetMargins(), (VRect{72, 72, -72, -72}));
    info_->fResolutionAnswer = VPoint{150, 150};
    info_->Changed();
    // From here on margins keep their size on the paper: 72 * 150 / 300 = 36. Changed() is what
    // makes the handler ask for the new resolution.
    EXPECT_EQ(handler->GetMargins(), (VRect{36, 36, -36, -36}));
    info_->fScaleAnswer = 50;
    info_->Changed();
    // Half the scale doubles the units that fit on the same paper, so 36 becomes 72.
    EXPECT_EQ(handler->GetMargins(), (VRect{72, 72, -72, -72}));
}

// A print information that records its documents and pages, and reports a
// full disk once, after the given page of a document.
class TRecordingPrintInfo : public TFixedPrintInfo {
    MA_DECLARE_CLASS(TRecordingPrintInfo)
public:
    // The start of the range is not kept; GetPages answers 1 for it.
    void SetPages(int32_t first, int32_t last, int32_t, int32_t rangeEnd) override {
        fFirst = first;
        fLast = last;
        fRangeEnd = rangeEnd;
    }
    void GetPages(int32_t& first, int32_t& last, int32_t& rangeStart, int32_t& rangeEnd) override {
        first = fFirst;
        last = fLast;
        rangeStart = 1;
        rangeEnd = fRangeEnd;
    }
    // Opens a new list of pages for the document. A scripted failure is thrown before that, so a
    // document that could not begin leaves no trace in fDocuments.
    void BeginDocument(const std::string&, int32_t) override {
        if (fBeginFailure)
            Failure(fBeginFailure, 0);
        fDocuments.emplace_back();
    }
    void BeginPage() override {}
    // Takes the number from the handler that is printing, so it works only during a print run and
    // after BeginDocument, which supplies the list that back() refers to.
    void EndPage() override { fDocuments.back().push_back(gCurrentPrintHandler->fCurrentPage); }
    cg::Context* GetContext() override { return fContext.get(); }
    int32_t GetError() override { return 0; }
    int32_t CheckError(bool& diskFull, bool& ok) override {
        // Full when the current document holds exactly fDiskFullAfter pages. The default of -1
        // matches no page count. fDiskFullDone then holds the answer back for good, so the
        // repeated run with fewer pages per document can finish.
        const bool full = !fDiskFullDone && !fDocuments.empty() &&
                          static_cast<int32_t>(fDocuments.back().size()) == fDiskFullAfter;
        fDiskFullDone = fDiskFullDone || full;
        diskFull = full;
        ok = !full;
        return full ? -34 : 0;
    }

    int32_t fFirst = 1, fLast = 0, fRangeEnd = 0;
    int32_t fDiskFullAfter = -1;
    bool fDiskFullDone = false;
    int32_t fBeginFailure = 0;
    std::vector<std::vector<int16_t>> fDocuments;
    // Shared by a clone: the class registry copies objects.
    std::shared_ptr<cg::Bitmap> fBitmap = std::make_shared<cg::Bitmap>(8, 8);
    // Draws into *fBitmap, so it must be declared after fBitmap: members are initialised in the
    // order of their declaration and destroyed in reverse.
    std::shared_ptr<cg::Context> fContext = std::make_shared<cg::Context>(*fBitmap);
};
MA_DEFINE_CLASS(TRecordingPrintInfo, TFixedPrintInfo)

class PrintRuns : public Pagination {
protected:
    // Swaps the fixed print information that Attach installed for a recording one. The handler is
    // taken off the view and its pointer cleared before the old information is freed, so nothing
    // reaches for it in between. The tests go through recording_ from here on.
    TStdPrintHandler* AttachRecording() {
        TStdPrintHandler* handler = Attach(true);
        view_->SetPrintHandler(nullptr);
        handler->fPrintInfo = nullptr;
        info_->Free();
        recording_ = static_cast<TRecordingPrintInfo*>(NewObjectOfClass(&TRecordingPrintInfo::ClassRef()));
        recording_->InitPrintInfo();
        recording_->AddDependent(handler);
        handler->fPrintInfo = recording_;
        view_->SetPrintHandler(handler);
        // The pages must be counted before they can all be selected: SelectAllPages turns the
        // count into the range 1 to 6. A test that wants another range sets it after this method
        // returns.
        handler->RecomputePages();
        handler->SelectAllPages();
        return handler;
    }
    TRecordingPrintInfo* recording_ = nullptr;
};

TEST_F(PrintRuns, AFullDiskShortensTheRunAndPrintsOnFromItsStart) {
    TStdPrintHandler* handler = AttachRecording();
    recording_->fDiskFullAfter = 4;
    bool notCancelled = false;
    handler->Print(kPrintOneCommand, notCancelled);
    EXPECT_TRUE(notCancelled);
    using Pages = std::vector<int16_t>;
    // The first document stops when the disk is full after page 4. Printing then starts again at
    // page 1 in documents of two pages each, so pages 1 to 4 are recorded twice.
    EXPECT_EQ(recording_->fDocuments, (std::vector<Pages>{{1, 2, 3, 4}, {1, 2}, {3, 4}, {5, 6}}));
    EXPECT_FALSE(gPrintingPages);
}

TEST_F(PrintRuns, AFullDiskAtTheFirstPageFailsWithNoPagePrinted) {
    TStdPrintHandler* handler = AttachRecording();
    // Full after a single page: there is no shorter run to fall back on, so Print fails instead of
    // trying again.
    recording_->fDiskFullAfter = 1;
    bool notCancelled = false;
    try {
        handler->Print(kPrintOneCommand, notCancelled);
        // Reached only when Print returns normally. Without this line a missing failure would skip
        // the catch block and the test would pass.
        ADD_FAILURE() << "no failure";
    } catch (const TMAException& e) {
        EXPECT_EQ(e.error, kNoPagePrintedError);
        EXPECT_EQ(e.message, kPrintFailedMessage);
    }
}

// The error thrown at the start of the document, and the error and message that must come out of
// Print.
struct PrintFailureCase {
    const char* name;
    int32_t error;
    int32_t reportedError;
    int32_t reportedMessage;
};

class PrintFailures : public PrintRuns, public testing::WithParamInterface<PrintFailureCase> {};

TEST_P(PrintFailures, CarryThePrintMessage) {
    const PrintFailureCase& c = GetParam();
    TStdPrintHandler* handler = AttachRecording();
    // Thrown by BeginDocument, so the run fails before its first page.
    recording_->fBeginFailure = c.error;
    gExtraAlertText.clear();
    bool notCancelled = false;
    try {
        handler->Print(kPrintCommand, notCancelled);
        ADD_FAILURE() << "no failure";
    } catch (const TMAException& e) {
        EXPECT_EQ(e.error, c.reportedError);
        EXPECT_EQ(e.message, c.reportedMessage);
    }
}

// The driver error is turned into 0 but keeps the print message, -37 passes with its number and
// gains the message, and -128 goes through untouched with message 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, PrintFailures,
    testing::Values(PrintFailureCase{"PrinterDriverErrorIsSilent", -8155, 0, kPrintFailedMessage},
                    PrintFailureCase{"OtherErrorGetsThePrintMessage", -37, -37, kPrintFailedMessage},
                    PrintFailureCase{"CancelStaysACancel", -128, -128, 0}),
    [](const testing::TestParamInfo<PrintFailureCase>& info) { return std::string(info.param.name); });

TEST_F(PrintRuns, AnEmptyChoiceOfPagesPrintsNothing) {
    TStdPrintHandler* handler = AttachRecording();
    // Pages 7 to 9 lie wholly beyond the six pages there are. They are set after AttachRecording,
    // whose SelectAllPages would overwrite them.
    recording_->fFirst = 7;
    recording_->fLast = 9;
    SeenAlert seen;
    bool notCancelled = false;
    // Print waits in the alert until it is answered, so the call goes through WithAlert, which
    // presses Return and notes the text shown.
    WithAlert([&] { return handler->Print(kPrintCommand, notCancelled); }, Qt::Key_Return, seen);
    EXPECT_TRUE(recording_->fDocuments.empty());
    EXPECT_TRUE(seen.shown);
    EXPECT_EQ(seen.text.toStdString(), "Es gibt keine Seiten zu drucken.");
}

// ---- the print job on the platform

// The print and page set-up dialogs answered without a person: the print
// dialog chooses the pages it is told, the page set-up halves the scale.
class TAnsweringJob : public TCarbonPrintJob {
    MA_DECLARE_CLASS(TAnsweringJob)
public:
    // Counts the call, so that a test can tell whether a command asked at all, and passes the
    // chosen pages on unsorted.
    bool PrintDialog(const std::string&) override {
        ++gPrintDialogs;
        SetPages(gChosenPages[0], gChosenPages[1], 0, 0);
        return true;
    }
    bool PageSetupDialog() override {
        // Changes the page format inside the job's session, then tells the dependents through
        // Changed(), so the handler takes up the new geometry.
        WithSession([](TCarbonPrintJob* job, void*) { ui::PMSetScale(job->fPageFormat, 50); }, nullptr);
        Changed();
        return true;
    }
    // Static because the handler makes the job itself in MakePrintInfo, before a test could set
    // anything on it. SetUp puts the counter back to 0; a test that prints through the dialog sets
    // both chosen pages.
    static inline int gPrintDialogs = 0;
    static inline int32_t gChosenPages[2] = {1, 1};
};
MA_DEFINE_CLASS(TAnsweringJob, TCarbonPrintJob)

class TAnsweringHandler : public TStdPrintHandler {
    MA_DECLARE_CLASS(TAnsweringHandler)
public:
    // Called while the handler is initialised with printing available; it puts the answering job
    // where a real one would be.
    TPrintInfo* MakePrintInfo() override {
        auto* job = static_cast<TAnsweringJob*>(NewObjectOfClass(&TAnsweringJob::ClassRef()));
        job->InitCarbonPrintJob();
        return job;
    }
    // Fails in the middle of a page, after the view's own drawing and before the page is ended.
    // Pages count from 1, so the default fFailingPage of 0 does not match.
    void DrawPageAdornment(cg::Context* context, void* shape) override {
        if (fCurrentPage == fFailingPage)
            Failure(-37, 0);
        TStdPrintHandler::DrawPageAdornment(context, shape);
    }
    int16_t fFailingPage = 0;
};
MA_DEFINE_CLASS(TAnsweringHandler, TStdPrintHandler)

// A view of five pages, each with a coloured band and its number.
class TNumberedView : public TView {
    MA_DECLARE_CLASS(TNumberedView)
public:
    // Draws all five bands whichever page is wanted and leaves it to the printing to show one
    // page's part. fPageHeight must be set first; at 0 the bands would lie on top of one another.
    void Draw(cg::Context* context, const cg::Shape*) override {
        for (int32_t page = 1; page <= 5; ++page) {
            const float top = static_cast<float>((page - 1) * fPageHeight);
            context->SetFillColor(cg::Color{0.1f * static_cast<float>(page), 0.3f, 0.8f, 1});
            context->FillRect(cg::Rect{{20, top + 20}, {200, 60}});
            context->SetFillColor(cg::Color{0, 0, 0, 1});
            const std::string text = "SEITE " + std::to_string(page);
            // Widening the text char by char is enough here, since it holds only ASCII letters,
            // digits and a space.
            context->ShowTextAtPoint(std::u16string(text.begin(), text.end()), cg::Font{"DejaVu Sans", 28, 0},
                                     cg::Point{30, top + 140});
        }
    }
    int32_t fPageHeight = 0;
};
MA_DEFINE_CLASS(TNumberedView, TView)

std::string PdfInfo(const fs::path& path) { return OutputOf("/usr/bin/pdfinfo '" + path.string() + "' 2>/dev/null"); }

int PdfPages(const fs::path& path) {
    const std::string info = PdfInfo(path);
    const size_t at = info.find("Pages:");
    // Skips the six characters of the label, and atoi passes over the blanks before the number.
    // The result is -1 when pdfinfo printed no page count, for instance because the file does not
    // exist.
    return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + 6);
}

std::string PdfPageText(const fs::path& path, int page) {
    const std::string n = std::to_string(page);
    // First and last page are the same number, so the text of a single page comes back; the
    // closing dash sends it to standard output.
    return OutputOf("/usr/bin/pdftotext -f " + n + " -l " + n + " '" + path.string() + "' -");
}

class PdfPrinting : public PlainApplicationTest {
protected:
    void SetUp() override {
        PlainApplicationTest::SetUp();
        // Skipping returns from SetUp before the view is made, which is why TearDown checks view_
        // before freeing it.
        if (!fs::exists("/usr/bin/pdfinfo") || !fs::exists("/usr/bin/pdftotext"))
            GTEST_SKIP() << "poppler-utils is not installed; scripts/install-deps installs it";
        // The printer must be there before InitUCarbonPrinting, which decides whether printing is
        // available.
        ui::SetNoPrinterForTesting(false);
        InitUCarbonPrinting();
        ASSERT_TRUE(gPrintingAvailable);
        const std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
        // The test's name is in the file name so that tests do not overwrite each other's output.
        // An old file is removed, or its pages could pass for those of this run.
        pdf_ = fs::path(ZENTAVO_TEST_ARTEFACT_DIR) / ("printed-" + name + ".pdf");
        fs::create_directories(pdf_.parent_path());
        fs::remove(pdf_);
        SetDefaultPdfOutputFile(pdf_.string());
        TAnsweringJob::gPrintDialogs = 0;
        view_ = static_cast<TNumberedView*>(NewObjectOfClass(&TNumberedView::ClassRef()));
        view_->InitView(nullptr, nullptr, VPoint{}, VPoint{100, 300}, kSizeFixed, kSizeFixed);
        const cg::Color white{1, 1, 1, 1};
        view_->SetBackgroundColor(&white);
        view_->AttachHIView();
        handler_ = static_cast<TAnsweringHandler*>(NewObjectOfClass(&TAnsweringHandler::ClassRef()));
        // The handler has to come before the final size of the view: it makes the job, the job
        // gives the page size, and only then can the view be made five pages high.
        handler_->InitStdPrintHandler(nullptr, view_, true, true);
        // Five pages of the A4 PDF printer's page, one column.
        pageSize_ = handler_->GetCurrentPageSize();
        view_->fPageHeight = pageSize_.v;
        // Resize takes the width first, whereas VPoint holds the height first. The pages are
        // counted anew afterwards, as the earlier size was only a stand-by value.
        view_->Resize(300, 5 * pageSize_.v, false);
        handler_->RecomputePages();
    }
    void TearDown() override {
        SetDefaultPdfOutputFile("");
        if (view_)
            view_->Free();
        PlainApplicationTest::TearDown();
    }
    // Runs a menu command the way the application would and frees it on both ways out. A failure
    // is thrown on for the test to catch. It suits only commands that return an object of their
    // own, not the page break toggle, which returns the shared gNoChangesCommand.
    void Perform(int16_t command) {
        TCommand* c = handler_->DoMenuCommand(command);
        ASSERT_NE(c, nullptr);
        try {
            c->DoIt();
        } catch (...) {
            c->Free();
            throw;
        }
        c->Free();
    }

    fs::path pdf_;
    TNumberedView* view_ = nullptr;
    TAnsweringHandler* handler_ = nullptr;
    VPoint pageSize_;
};

TEST_F(PdfPrinting, PagesFiveToThreeChosenPrintThreeFourAndFive) {
    EXPECT_EQ(handler_->GetLastPageNumber(), 5);
    // The range is given backwards and must be put in order, 3 to 5. Page n of the PDF then shows
    // page n + 2 of the view.
    TAnsweringJob::gChosenPages[0] = 5;
    TAnsweringJob::gChosenPages[1] = 3;
    Perform(kPrintCommand);
    EXPECT_EQ(TAnsweringJob::gPrintDialogs, 1);
    ASSERT_EQ(PdfPages(pdf_), 3) << PdfInfo(pdf_);
    for (int page = 1; page <= 3; ++page)
        EXPECT_NE(PdfPageText(pdf_, page).find("SEITE " + std::to_string(page + 2)), std::string::npos) << page;
    EXPECT_NE(PdfInfo(pdf_).find("(A4)"), std::string::npos);
}

TEST_F(PdfPrinting, PrintOnePrintsEveryPageWithoutADialog) {
    Perform(kPrintOneCommand);
    EXPECT_EQ(TAnsweringJob::gPrintDialogs, 0);
    ASSERT_EQ(PdfPages(pdf_), 5);
    EXPECT_NE(PdfPageText(pdf_, 5).find("SEITE 5"), std::string::npos);
    // The view draws all five numbers for each page, so the missing neighbour shows that the page
    // is cut to its own part.
    EXPECT_EQ(PdfPageText(pdf_, 5).find("SEITE 4"), std::string::npos);
}

TEST_F(PdfPrinting, AFailingPageEndsItsPageAndTheDocumentBeforeTheFailureIsReported) {
    handler_->fFailingPage = 2;
    try {
        Perform(kPrintOneCommand);
        ADD_FAILURE() << "no failure";
    } catch (const TMAException& e) {
        EXPECT_EQ(e.error, -37);
        EXPECT_EQ(e.message, kPrintFailedMessage);
    }
    // A failure has to leave the shared printing state as it was before: no pages being printed,
    // no current handler and no open session. A depth above 0 would make the next print job join a
    // session that should have ended.
    EXPECT_FALSE(gPrintingPages);
    EXPECT_EQ(gCurrentPrintHandler, nullptr);
    EXPECT_EQ(gPrintSessionDepth, 0);
    // A whole document: the first page and the one that failed.
    EXPECT_EQ(PdfPages(pdf_), 2) << PdfInfo(pdf_);
    // The adornment fails after the view has drawn, so the failed page already carries its number.
    EXPECT_NE(PdfPageText(pdf_, 2).find("SEITE 2"), std::string::npos);
}

TEST_F(PdfPrinting, APageSetupIsUndoneAndRedoneWithItsPagination) {
    handler_->fShowPageBreaks = true;
    EXPECT_EQ(handler_->fPageCount[1], 5);
    TCommand* setup = handler_->DoMenuCommand(kPageSetupCommand);
    ASSERT_NE(setup, nullptr);
    // The shared command would mean that there is nothing to undo; the rest of the test needs a
    // command with a page set-up of its own.
    ASSERT_NE(setup, gNoChangesCommand);
    EXPECT_EQ(setup->fCommandNumber, kPageSetupChangeCommand);
    setup->DoIt();
    const VPoint halfScale = handler_->GetCurrentPageSize();
    // Half the scale: twice the page, margins included.
    EXPECT_EQ(halfScale.v, pageSize_.v * 2);
    // Five of the old page heights on pages twice as high make 2.5, rounded up to 3.
    EXPECT_EQ(handler_->fPageCount[1], 3);
    setup->UndoIt();
    EXPECT_EQ(handler_->GetCurrentPageSize(), pageSize_);
    EXPECT_EQ(handler_->fPageCount[1], 5);
    setup->RedoIt();
    EXPECT_EQ(handler_->GetCurrentPageSize(), halfScale);
    EXPECT_EQ(handler_->fPageCount[1], 3);
    // Freed by hand, because Perform would have freed the command after DoIt and left nothing to
    // undo and redo.
    setup->Free();
}

// A view twice the page's width, fitted: drawn at half its size, each
// printed page holds two of the view's page heights, so five become three.
TEST_F(PdfPrinting, AFittedWideViewPrintsSmallerOnFewerPages) {
    handler_->fFitPageWidth = true;
    view_->Resize(2 * pageSize_.h, 5 * pageSize_.v, false);
    // SetUp has already computed the geometry without fitting, so it must be dropped before the
    // pages are counted again.
    handler_->InvalidateGeometry();
    handler_->RecomputePages();
    EXPECT_EQ(handler_->fPageCount[0], 1);
    EXPECT_EQ(handler_->fPageCount[1], 3);
    Perform(kPrintOneCommand);
    ASSERT_EQ(PdfPages(pdf_), 3) << PdfInfo(pdf_);
    // Printed page n holds the view's pages 2n - 1 and 2n, so page 2 carries both 3 and 4, and the
    // last one carries only 5.
    for (const auto& [page, shown] : {std::pair{1, "SEITE 2"}, std::pair{2, "SEITE 3"}, std::pair{2, "SEITE 4"},
                                      std::pair{3, "SEITE 5"}})
        EXPECT_NE(PdfPageText(pdf_, page).find(shown), std::string::npos) << page << " " << shown;
}

// The printed page as an image at 72 dots per inch against the view's own
// drawing of the same area.
TEST_F(PdfPrinting, ThePrintedPageLooksLikeTheView) {
    if (!fs::exists("/usr/bin/pdftoppm"))
        GTEST_SKIP() << "pdftoppm (poppler-utils) is not installed";
    Perform(kPrintOneCommand);
    const fs::path prefix = pdf_.parent_path() / "printed-page";
    // At 72 dots per inch one pixel is one point, so margins and page size can serve as pixel
    // positions below. With -singlefile the image is named after the prefix alone, without a page
    // number.
    OutputOf("/usr/bin/pdftoppm -r 72 -f 2 -l 2 -singlefile -png '" + pdf_.string() + "' '" + prefix.string() + "'");
    QImage printed(QString::fromStdString(prefix.string() + ".png"));
    ASSERT_FALSE(printed.isNull());
    // Page 2 shows the view from one page height down, at the margins.
    cg::Bitmap own(300, pageSize_.v);
    {
        cg::Context context(own);
        // Moves the view up by one page height, so that its second page begins in the first row of
        // the bitmap.
        context.TranslateCTM(0, static_cast<float>(-pageSize_.v));
        view_->DrawTreeIntoContext(true, &context, nullptr);
    }
    own.SavePNG(pdf_.parent_path().string() + "/printed-page-view.png");
    const VRect margins = handler_->GetMargins();
    int64_t difference = 0, pixels = 0;
    // Looks at every second pixel in both directions, a quarter of the area, which is enough for
    // an average.
    for (int y = 0; y < pageSize_.v; y += 2)
        for (int x = 0; x < 300; x += 2) {
            const QRgb p = printed.pixel(margins.left + x, margins.top + y);
            // The pixel holds red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7.
            const uint32_t o = own.PixelAt(x, y);
            difference += std::abs(qRed(p) - static_cast<int>((o >> 16) & 0xFF)) +
                          std::abs(qGreen(p) - static_cast<int>((o >> 8) & 0xFF)) +
                          std::abs(qBlue(p) - static_cast<int>(o & 0xFF));
            ++pixels;
        }
    // The mean difference per colour channel, out of 255. The two images come from different
    // renderers, so the edges of the text may differ a little, while a shifted or missing band
    // would raise the mean.
    EXPECT_LT(static_cast<double>(difference) / static_cast<double>(pixels * 3), 6.0);
}

TEST_F(PdfPrinting, ShowPageBreaksTogglesItsCheckMarkAndDrawsShortLines) {
    // Page breaks of a view wider and taller than a page.
    view_->Resize(1000, 800, false);
    handler_->RecomputePages();
    // Must exist before DoSetupMenus runs, which looks the items up through the command table.
    const PrintMenu menu;
    TCommand* toggle = handler_->DoMenuCommand(kShowPageBreaksCommand);
    // The toggle takes effect within DoMenuCommand; the shared command that comes back stands for
    // nothing to undo.
    EXPECT_EQ(toggle, gNoChangesCommand);
    EXPECT_TRUE(handler_->fShowPageBreaks);
    handler_->DoSetupMenus();
    EXPECT_TRUE(PrintMenu::Enabled(4));
    EXPECT_TRUE(PrintMenu::Checked(4));
    EXPECT_TRUE(PrintMenu::Enabled(3));

    cg::Bitmap image(1000, 800);
    {
        cg::Context context(image);
        view_->DrawTreeIntoContext(true, &context, nullptr);
    }
    image.SavePNG(pdf_.parent_path().string() + "/page-breaks.png");
    const cg::Color* ink = GetStandardCGColor(15);
    ASSERT_NE(ink, nullptr);
    // Packs the colour as the bitmap holds it, red in the high byte, so that whole pixels can be
    // compared. The mask in inked drops the top byte, which is no part of the colour.
    const auto expected = (static_cast<uint32_t>(std::lround(ink->red * 255)) << 16) |
                          (static_cast<uint32_t>(std::lround(ink->green * 255)) << 8) |
                          static_cast<uint32_t>(std::lround(ink->blue * 255));
    auto inked = [&](int x, int y) { return (image.PixelAt(x, y) & 0xFFFFFF) == expected; };
    const int column = pageSize_.h, row = pageSize_.v;
    EXPECT_TRUE(inked(column, 0));
    // The lines stop two pixels short of the view's far edges: in a height of 800 the last inked
    // row is 797, and 798 is clear. They are one pixel wide, so column + 1 is clear too.
    EXPECT_TRUE(inked(column, 800 - 3));
    EXPECT_FALSE(inked(column, 800 - 2));
    EXPECT_FALSE(inked(column + 1, 10));
    EXPECT_TRUE(inked(0, row));
    EXPECT_TRUE(inked(1000 - 3, row));
    EXPECT_FALSE(inked(1000 - 2, row));

    handler_->DoMenuCommand(kShowPageBreaksCommand);
    EXPECT_FALSE(handler_->fShowPageBreaks);
    handler_->DoSetupMenus();
    EXPECT_FALSE(PrintMenu::Checked(4));
}

// ---- sessions and dialogs

class PrintSessions : public PlainApplicationTest {
protected:
    void SetUp() override {
        PlainApplicationTest::SetUp();
        ui::SetNoPrinterForTesting(false);
        InitUCarbonPrinting();
        ASSERT_TRUE(gPrintingAvailable);
        job_ = static_cast<TCarbonPrintJob*>(NewObjectOfClass(&TCarbonPrintJob::ClassRef()));
        job_->InitCarbonPrintJob();
    }
    // Puts the printer and the availability flag back, since the test without a printer switches
    // both off and they outlive the fixture.
    void TearDown() override {
        job_->Free();
        ui::SetNoPrinterForTesting(false);
        gPrintingAvailable = true;
        PlainApplicationTest::TearDown();
    }
    template <class F>
    void InSession(F f) {
        // WithSession takes a plain function and a pointer, so the lambda without captures casts
        // the pointer back to the callable and runs it. Passing the address of the local f works
        // because the call is made before WithSession returns.
        job_->WithSession([](TCarbonPrintJob*, void* link) { (*static_cast<F*>(link))(); }, &f);
    }

    TCarbonPrintJob* job_ = nullptr;
};

// The session is opened at depth 1 and closed when the depth falls back to 0. Initialising a job
// uses the session too, so a job made inside must join the open one rather than replace it or
// close it.
TEST_F(PrintSessions, NestedUseSharesOneSessionAndAJobMadeInsideLeavesItOpen) {
    EXPECT_EQ(gPrintSession, nullptr);
    ui::PMPrintSession outer = nullptr;
    InSession([&] {
        outer = gPrintSession;
        EXPECT_EQ(gPrintSessionDepth, 1);
        InSession([&] {
            EXPECT_EQ(gPrintSession, outer);
            EXPECT_EQ(gPrintSessionDepth, 2);
        });
        auto* inner = static_cast<TCarbonPrintJob*>(NewObjectOfClass(&TCarbonPrintJob::ClassRef()));
        inner->InitCarbonPrintJob();
        EXPECT_EQ(gPrintSession, outer);
        inner->Free();
        EXPECT_EQ(gPrintSessionDepth, 1);
    });
    EXPECT_NE(outer, nullptr);
    EXPECT_EQ(gPrintSession, nullptr);
    EXPECT_EQ(gPrintSessionDepth, 0);
}

TEST_F(PrintSessions, CopyingAJobIntoItselfKeepsItsData) {
    // Copies the bytes out of the handle, so that the comparison does not depend on a handle whose
    // contents CopyFrom may replace.
    const auto bytes = [](mm::Handle h) { return std::string(*h, static_cast<size_t>(mm::GetHandleSize(h))); };
    const std::string format = bytes(job_->GetPageFormatData(false));
    const std::string settings = bytes(job_->GetPrintSettingsData());
    // Source and target are the same object; a copy that let go of the old data before reading the
    // new would come out empty here.
    job_->CopyFrom(job_);
    EXPECT_EQ(bytes(job_->GetPageFormatData(false)), format);
    EXPECT_EQ(bytes(job_->GetPrintSettingsData()), settings);
    EXPECT_GT(job_->GetDataSize(), 0);
}

TEST_F(PrintSessions, ACancelInTheSessionIsTheUsersCancel) {
    EXPECT_EQ(job_->GetError(), 0);
    InSession([&] {
        // The positive 128 comes back as -128, the number the framework treats as the user's
        // cancel. -34 is passed on as it is and sets diskFull.
        job_->SetError(128);
        EXPECT_EQ(job_->GetError(), -128);
        job_->SetError(-34);
        bool diskFull = false, ok = true;
        EXPECT_EQ(job_->CheckError(diskFull, ok), -34);
        EXPECT_TRUE(diskFull);
        EXPECT_FALSE(ok);
        // Clears the error so that the session does not end with one still set.
        job_->SetError(0);
    });
}

TEST_F(PrintSessions, AStoredPageFormatThatIsNotOursIsRefused) {
    const std::string format(*job_->GetPageFormatData(false),
                             static_cast<size_t>(mm::GetHandleSize(job_->GetPageFormatData(false))));
    // Eighteen bytes that begin with a plausible mark but hold no page format, so looking at the
    // first four characters is not enough to refuse them.
    mm::Handle foreign = mm::NewHandleFromBytes("ZPF1garbagegarbage", 18);
    EXPECT_THROW(job_->SetPageFormatData(foreign), TMAException);
    // The refused handle still belongs to the test, which disposes of it.
    mm::DisposeHandle(foreign);
    // The refusal must come before anything is replaced: the job still holds the format it had.
    EXPECT_EQ(std::string(*job_->GetPageFormatData(false), format.size()), format);
}

TEST_F(PrintSessions, WithoutAnyPrinterPrintingIsOffWithoutAnAlert) {
    // SetUp has already found a printer, so printing is initialised a second time after the
    // printer is taken away.
    ui::SetNoPrinterForTesting(true);
    EXPECT_NO_THROW(InitUCarbonPrinting());
    EXPECT_FALSE(gPrintingAvailable);
    TView* view = static_cast<TView*>(NewObjectOfClass(&TView::ClassRef()));
    view->InitView(nullptr, nullptr, VPoint{}, VPoint{100, 100}, kSizeFixed, kSizeFixed);
    // The view still gets its handler, one without print information.
    auto* handler = static_cast<TStdPrintHandler*>(NewObjectOfClass(&TStdPrintHandler::ClassRef()));
    EXPECT_NO_THROW(handler->InitStdPrintHandler(nullptr, view, true, true));
    EXPECT_EQ(handler->fPrintInfo, nullptr);
    EXPECT_EQ(view->fPrintHandler, handler);
    bool notCancelled = false;
    // Without print information the handler answers like the plain one: no command, and not
    // cancelled.
    EXPECT_EQ(handler->Print(kPrintOneCommand, notCancelled), nullptr);
    EXPECT_TRUE(notCancelled);
    {
        const PrintMenu menu;
        handler->DoSetupMenus();
        for (int16_t item = 1; item <= 3; ++item)
            EXPECT_FALSE(PrintMenu::Enabled(item)) << item;
        // Page breaks remain on offer, as showing them on screen needs no printer, while the three
        // print commands stay disabled.
        EXPECT_TRUE(PrintMenu::Enabled(4));
    }
    view->Free();
}

TEST_F(PrintSessions, StartUpMakesAStandardHandlerThePrototypeOnce) {
    ASSERT_NE(gDefaultPrintHandler, nullptr);
    TPrintHandler* const saved = gPrintHandlerPrototype;
    // Puts the plain default handler in place, which InitUPrinting takes as leave to install a
    // standard one. The second call finds a standard handler there and changes nothing.
    gPrintHandlerPrototype = gDefaultPrintHandler;
    InitUPrinting();
    auto* prototype = dynamic_cast<TStdPrintHandler*>(gPrintHandlerPrototype);
    ASSERT_NE(prototype, nullptr);
    EXPECT_TRUE(prototype->fAlwaysAsk);
    EXPECT_EQ(prototype->fView, nullptr);
    EXPECT_TRUE(gPrintingAvailable);
    EXPECT_EQ(gSavedPrintInfo, nullptr);
    // A prototype of the application's own is left alone.
    InitUPrinting();
    EXPECT_EQ(gPrintHandlerPrototype, prototype);
    // The saved prototype goes back before this one is freed, so the global does not point to a
    // freed object.
    gPrintHandlerPrototype = saved;
    prototype->Free();
}

// Finds the modal dialog once it shows, grabs it and answers it.
void AnswerDialog(bool accept, std::string& className, QSize& grabbed, const std::string& artefact) {
    auto* poll = new QTimer;
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, [=, &className, &grabbed] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        // Stopped before the answer, so that it cannot fire again; deleteLater is used because the
        // timer is still emitting its signal at this point.
        poll->stop();
        poll->deleteLater();
        className = dialog->metaObject()->className();
        const QPixmap image = dialog->grab();
        grabbed = image.size();
        image.save(QString::fromStdString(std::string(ZENTAVO_TEST_ARTEFACT_DIR) + "/" + artefact + ".png"));
        if (accept)
            dialog->accept();
        else
            dialog->reject();
    });
    poll->start();
}

TEST_F(PrintSessions, ThePrintDialogShowsInsideTheJobsSessionAndACancelAnswersFalse) {
    fs::create_directories(ZENTAVO_TEST_ARTEFACT_DIR);
    std::string className;
    QSize grabbed;
    // Starts true, so that only an answer of false from the dialog can satisfy the check after the
    // session.
    bool accepted = true;
    ui::PMPrintSession during = nullptr;
    InSession([&] {
        during = gPrintSession;
        AnswerDialog(false, className, grabbed, "print-dialog");
        accepted = job_->PrintDialog("Kontoauszug");
        // The dialog runs its own event loop, yet the session must still be the same one, at the
        // same depth, when it returns.
        EXPECT_EQ(gPrintSession, during);
        EXPECT_EQ(gPrintSessionDepth, 1);
    });
    EXPECT_FALSE(accepted);
    EXPECT_EQ(className, "QPrintDialog");
    EXPECT_GT(grabbed.width(), 100);
    EXPECT_GT(grabbed.height(), 100);
    EXPECT_EQ(gPrintSessionDepth, 0);
}

// Printing to a file proposes the job's name as a file name the file
// systems take, in the program's documents folder.
TEST_F(PrintSessions, APdfIsProposedUnderTheJobsNameInTheDocumentsFolder) {
    fs::create_directories(ZENTAVO_TEST_ARTEFACT_DIR);
    ui::SetFileDialogStartFolder("/tmp/Dokumente/Zentavo");
    std::string className;
    QSize grabbed;
    bool accepted = false;
    InSession([&] {
        // A failed assertion leaves only this lambda. accepted then stays false, and the assertion
        // after the session ends the test.
        ASSERT_EQ(ui::PMSetOutputFile(job_->fPrintSettings, ""), ui::noErr);
        ASSERT_EQ(ui::PMSetPrinterName(job_->fPrintSettings, ""), ui::noErr);
        AnswerDialog(true, className, grabbed, "print-dialog-pdf");
        accepted = job_->PrintDialog("Zentavo-DB: Haushalt/Girokonto");
    });
    ui::SetFileDialogStartFolder("");
    ASSERT_TRUE(accepted);
    std::string path;
    ASSERT_EQ(ui::PMGetOutputFile(job_->fPrintSettings, path), ui::noErr);
    // The colon becomes a blank and a dash, the slash a dash, so the job's name cannot be read as
    // a path with a folder in it.
    EXPECT_EQ(path, "/tmp/Dokumente/Zentavo/Zentavo-DB - Haushalt-Girokonto.pdf");
}

TEST_F(PrintSessions, ThePageSetupDialogShowsAndItsAcceptTellsTheDependents) {
    fs::create_directories(ZENTAVO_TEST_ARTEFACT_DIR);
    std::string className;
    QSize grabbed;
    AnswerDialog(true, className, grabbed, "page-setup-dialog");
    // Called outside any session of the test, unlike the print dialog above.
    EXPECT_TRUE(job_->PageSetupDialog());
    EXPECT_EQ(className, "QPageSetupDialog");
    EXPECT_GT(grabbed.width(), 100);
    // Accepting calls Changed, which clears fValidated, so the new page set-up is validated again
    // before it is used.
    EXPECT_FALSE(job_->fValidated);
}

} // namespace

}  // namespace UPrinting_test
