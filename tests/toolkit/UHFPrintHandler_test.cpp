// Headers and footers: a view of five pages printed on the PDF printer and
// read back with poppler (pdfinfo, pdftotext with and without -bbox): the
// placeholders per page, where the lines lie, fitting of a text too wide;
// then the dialogs: margin units, the smallest margins, the face boxes, the
// size popup's own size, placeholder icons clicked and dropped, Cancel and
// OK of the modal dialogs.
#include <QApplication>
#include <QClipboard>

#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "ProgramOutput.h"
#include "HeaderFooterTestSupport.h"
#include "UButtons.h"
#include "UCarbonPrinting.h"
#include "UFormatNumber.h"
#include "UFuDialog.h"
#include "UHFDialogs.h"
#include "UHFPrintHandler.h"
#include "UNumbers.h"
#include "UPrinting.h"
#include "resources/ResourceManager.h"
#include "ui/PrintJob.h"
#include "ui/Views.h"

namespace {

namespace fs = std::filesystem;

// Drives header and footer printing and the dialogs that edit it, and compares the results with
// fixed expectations. The tests that print share one path: the fixture directs the output to a PDF
// named after the test, MakeHandler builds a view five pages tall together with its handler,
// PrintAll runs the print command, and small helpers read the file back as text, placed words or a
// page count. Texts and styles must be in the handler before PrintAll, and the PDF can be read
// only after it. The dialog tests print nothing: they call the views of an open window directly,
// or give OnFrontWindow a callback that fills in and dismisses a dialog while the call that opened
// it is still running.
constexpr int16_t kHFTestWindow = 30180; // a dialog window titled "Platzhalter"

// A view of five pages, each with one line of body text.
class THFPagesView : public TView {
    MA_DECLARE_CLASS(THFPagesView)
public:
    void Draw(cg::Context* context, const cg::Shape*) override {
        for (int32_t page = 1; page <= 5; ++page) {
            const float top = static_cast<float>((page - 1) * fPageHeight);
            context->SetFillColor(cg::Color{0, 0, 0, 1});
            const std::string text = "Rumpf" + std::to_string(page);
            // Widening char by char to UTF-16 is correct only because the text is plain ASCII.
            context->ShowTextAtPoint(std::u16string(text.begin(), text.end()), cg::Font{"DejaVu Sans", 14, 0},
                                     cg::Point{30, top + 200});
        }
    }
    // The height of one printed page, which is known only after the handler has its margins;
    // MakeHandler fills it in then. While it is 0 the five lines fall on the same spot.
    int32_t fPageHeight = 0;
};
MA_DEFINE_CLASS(THFPagesView, TView)

struct Word {
    // The text stays as it stands in the HTML, with entities not decoded, so a test should look
    // for words without &, < or >. The coordinates are in points from the top left corner of the
    // page, with y growing downwards: a smaller yMin lies higher on the paper.
    std::string text;
    double xMin, yMin, xMax, yMax;
};

// The words of a page as pdftotext -bbox places them.
std::vector<Word> PageWords(const fs::path& pdf, int page) {
    const std::string n = std::to_string(page);
    // The same number for -f and -l limits the output to one page, and the final "-" sends it to
    // standard output, where OutputOf can collect it.
    const std::string html = OutputOf("/usr/bin/pdftotext -bbox -f " + n + " -l " + n + " '" + pdf.string() + "' -");
    std::vector<Word> words;
    // Static, so the pattern is compiled once and not for each page. Group 5 is the word and
    // groups 1 to 4 its box, which is why the initialiser below starts with group 5.
    static const std::regex word(
        R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">([^<]*)</word>)re");
    for (auto it = std::sregex_iterator(html.begin(), html.end(), word); it != std::sregex_iterator(); ++it)
        words.push_back(Word{(*it)[5], std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]),
                             std::stod((*it)[4])});
    return words;
}

// Returns a pointer into the vector passed in, so that vector must outlive the result and stay
// unchanged. Of several equal words the first is taken; null means that the page does not have the
// word.
const Word* Find(const std::vector<Word>& words, const std::string& text) {
    for (const Word& w : words)
        if (w.text == text)
            return &w;
    return nullptr;
}

int PdfPageCount(const fs::path& pdf) {
    const std::string info = OutputOf("/usr/bin/pdfinfo '" + pdf.string() + "' 2>/dev/null");
    const size_t at = info.find("Pages:");
    // "Pages:" is six characters long, so the number is read from just behind the colon, and atoi
    // skips the blanks before it. Without that line, for instance when there is no PDF, the result
    // is -1, which no expected count equals.
    return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + 6);
}

std::string PdfText(const fs::path& pdf, int page) {
    const std::string n = std::to_string(page);
    return OutputOf("/usr/bin/pdftotext -f " + n + " -l " + n + " '" + pdf.string() + "' -");
}

TextStyle DejaVu(int16_t size, uint8_t face = 0) {
    TextStyle style;
    MakeTextStyle(style, "DejaVu Sans", face, size, RGBColor{});
    // Assigned once more so that the style holds exactly the size asked for, whatever
    // MakeTextStyle does with it. The tests with size 0 depend on this.
    style.size = size;
    return style;
}

// ---- printing

class HeaderFooterPrinting : public HeaderFooterTest {
protected:
    void SetUp() override {
        HeaderFooterTest::SetUp();
        // A skip here leaves SetUp at once and the test body does not run, but googletest still
        // calls TearDown, which therefore has to cope with a view and handler that were never
        // made.
        if (!fs::exists("/usr/bin/pdfinfo") || !fs::exists("/usr/bin/pdftotext"))
            GTEST_SKIP() << "poppler-utils is not installed; scripts/install-deps installs it";
        ui::SetNoPrinterForTesting(false);
        InitUCarbonPrinting();
        ASSERT_TRUE(gPrintingAvailable);
        // Fixes the day, so that ^d has a known expansion, 24.12.2026. The time of day is not
        // fixed by this.
        SetTodayForTesting([] { return MakeDMYLong(2026, 12, 24); });
        const std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
        pdf_ = fs::path(ZENTAVO_TEST_ARTEFACT_DIR) / ("headers-" + name + ".pdf");
        fs::create_directories(pdf_.parent_path());
        // A PDF left by an earlier run would let a test pass although nothing was printed, so it
        // is removed before the path is set as output.
        fs::remove(pdf_);
        SetDefaultPdfOutputFile(pdf_.string());
    }
    void TearDown() override {
        // The output file and the day function are global settings that would carry over into
        // later tests, so both are reset here, also after a skipped SetUp.
        SetDefaultPdfOutputFile("");
        SetTodayForTesting(nullptr);
        // Set only for a view made without a window, which has no superview to free it. The view
        // in the test window is left to that window.
        if (loose_)
            loose_->Free();
        HeaderFooterTest::TearDown();
    }
    // The five-page view, in the test window or in none.
    THeaderFooterPrintHandler* MakeHandler(bool inWindow, const std::string (&texts)[6],
                                           const TextStyle& style = DejaVu(10)) {
        view_ = static_cast<THFPagesView*>(NewObjectOfClass(&THFPagesView::ClassRef()));
        TView* super = nullptr;
        if (inWindow)
            super = OpenWindow(kHFTestWindow);
        // The size is provisional, because the final height depends on the page size, which the
        // handler can give only after it has been set up with this view.
        view_->InitView(nullptr, super, VPoint{}, VPoint{100, 300}, kSizeFixed, kSizeFixed);
        if (!inWindow) {
            view_->AttachHIView();
            loose_ = view_;
        }
        const cg::Color white{1, 1, 1, 1};
        view_->SetBackgroundColor(&white);
        TextStyle styles[6];
        for (TextStyle& s : styles)
            s = style;
        handler_ = static_cast<THeaderFooterPrintHandler*>(NewObjectOfClass(&THeaderFooterPrintHandler::ClassRef()));
        // The margins are ordered top, left, bottom, right, and the last two are negative because
        // they are measured inwards from the far edges: 72 points above and below, 56 at the
        // sides.
        handler_->InitHeaderFooterPrintHandler(nullptr, view_, VRect{72, 56, -72, -56}, styles, texts, true, true);
        const VPoint page = handler_->GetCurrentPageSize();
        // The order matters from here on: read the page height, give it to the view for its
        // drawing, make the view exactly five pages tall, and then paginate. Paginating before the
        // resize would count the pages of the provisional view.
        view_->fPageHeight = page.v;
        view_->Resize(300, 5 * page.v, false);
        handler_->RecomputePages();
        return handler_;
    }
    void PrintAll() {
        TCommand* c = handler_->DoMenuCommand(kPrintOneCommand);
        // A failed assertion leaves only this function, not the calling test, which then goes on
        // and fails on the missing PDF.
        ASSERT_NE(c, nullptr);
        try {
            c->DoIt();
        } catch (...) {
            // The command belongs to the caller of DoMenuCommand, so it is freed on the error path
            // as well before the exception goes on to the test.
            c->Free();
            throw;
        }
        c->Free();
    }

    fs::path pdf_;
    THFPagesView* view_ = nullptr;
    TView* loose_ = nullptr;
    THeaderFooterPrintHandler* handler_ = nullptr;
};

TEST_F(HeaderFooterPrinting, EveryPageShowsItsNumberTheCountTheTitleAndTheDate) {
    const std::string texts[6] = {"^t", "Seite ^p von ^n", "^d", "Vertraulich", "", "Fuss"};
    // In a window, because ^t takes the window's title; without one it would expand to nothing.
    MakeHandler(true, texts);
    ASSERT_EQ(handler_->GetLastPageNumber(), 5);
    PrintAll();
    ASSERT_EQ(PdfPageCount(pdf_), 5);
    for (int page = 1; page <= 5; ++page) {
        const std::string text = PdfText(pdf_, page);
        EXPECT_NE(text.find("Seite " + std::to_string(page) + " von 5"), std::string::npos) << page << ": " << text;
        EXPECT_NE(text.find("Platzhalter"), std::string::npos) << page;
        EXPECT_NE(text.find("24.12.2026"), std::string::npos) << page;
        // No text here contains a caret of its own, so a caret on the page would be a placeholder
        // that was not replaced.
        EXPECT_EQ(text.find("^"), std::string::npos) << page;
    }
}

TEST_F(HeaderFooterPrinting, HeadersLieAboveTheBodyFootersBelowAndTheThreeTextsAcross) {
    const std::string texts[6] = {"Links", "Mitte", "Rechts", "Fussl", "Fussm", "Fussr"};
    MakeHandler(false, texts);
    PrintAll();
    ASSERT_EQ(PdfPageCount(pdf_), 5);
    // Page 2 rather than page 1, so that the body comes from further down the view while header
    // and footer must still sit in the margins of their own sheet.
    const std::vector<Word> words = PageWords(pdf_, 2);
    const Word* body = Find(words, "Rumpf2");
    ASSERT_NE(body, nullptr);
    const char* names[6] = {"Links", "Mitte", "Rechts", "Fussl", "Fussm", "Fussr"};
    const Word* found[6];
    for (int i = 0; i < 6; ++i) {
        found[i] = Find(words, names[i]);
        ASSERT_NE(found[i], nullptr) << names[i];
    }
    // The six texts are ordered left, middle, right for the header and then the same for the
    // footer, so 3 + i is the footer text below header text i.
    for (int i = 0; i < 3; ++i) {
        EXPECT_LT(found[i]->yMax, body->yMin) << names[i];
        EXPECT_GT(found[3 + i]->yMin, body->yMax) << names[3 + i];
    }
    // 0 and 3 are the indexes of the left text of the header and of the footer; the middle and
    // right texts follow at + 1 and + 2.
    for (const int row : {0, 3}) {
        EXPECT_LT(found[row]->xMax, found[row + 1]->xMin);
        EXPECT_LT(found[row + 1]->xMax, found[row + 2]->xMin);
    }
    // Left texts start two points inside the printed view, right texts end
    // two points inside it and centred ones stand in its middle: the texts
    // are measured as wide as they print (to the whole point the boxes are
    // laid out on).
    const VRect area = handler_->GetPageArea();
    const VRect paper = handler_->GetPaperRect();
    // The handler's rectangles need not start at the paper's corner, while the PDF words are
    // measured from it, so the paper's origin is subtracted. An area.left of 36 with a paper.left
    // of -20 gives 56, the left margin.
    const double left = area.left - paper.left, right = area.right - paper.left, third = (right - left) / 3;
    for (const int row : {0, 3}) {
        EXPECT_NEAR(found[row]->xMin, left + 2, 1.0);
        EXPECT_GT(found[row + 1]->xMin, left + third);
        EXPECT_LT(found[row + 1]->xMax, right - third);
        EXPECT_GT(found[row + 2]->xMin, right - third);
        EXPECT_NEAR(found[row + 2]->xMax, right - 2, 1.0);
        EXPECT_NEAR((found[row + 1]->xMin + found[row + 1]->xMax) / 2, (left + right) / 2, 1.0);
    }
    // The header in the top margin, the footer in the bottom one.
    EXPECT_LT(found[0]->yMax, area.top - paper.top);
    EXPECT_GT(found[3]->yMin, area.bottom - paper.top);
}

TEST_F(HeaderFooterPrinting, SizeZeroPrintsAtTwelvePointsAndEmptyTextsPrintNothing) {
    const std::string texts[6] = {"Null", "", "Zwoelf", "", "", ""};
    MakeHandler(false, texts);
    // Changed after MakeHandler, so the test relies on the handler reading its styles when it
    // prints and not when it paginates.
    handler_->fStyles[kHeaderLeft] = DejaVu(0);
    handler_->fStyles[kHeaderRight] = DejaVu(12);
    PrintAll();
    const std::vector<Word> words = PageWords(pdf_, 1);
    const Word* zero = Find(words, "Null");
    const Word* twelve = Find(words, "Zwoelf");
    ASSERT_NE(zero, nullptr);
    ASSERT_NE(twelve, nullptr);
    // The two words have different letters, but the box height follows the font size and not the
    // letter shapes, so equal heights mean equal sizes.
    EXPECT_NEAR(zero->yMax - zero->yMin, twelve->yMax - twelve->yMin, 0.5);
    // Body and the two header words, nothing else.
    EXPECT_EQ(words.size(), 3u);
}

TEST_F(HeaderFooterPrinting, ATooWideHeaderIsCondensedThenShrunkButNeverBelowFourPoints) {
    // Without blanks, so that pdftotext reports the whole header as one word whose box is the
    // printed width.
    const std::string wide(31, 'W');
    const std::string texts[6] = {wide, "", "", "Normal", "", ""};
    MakeHandler(false, texts, DejaVu(24));
    PrintAll();
    const std::vector<Word> words = PageWords(pdf_, 1);
    const Word* shrunk = Find(words, wide);
    // Printed in the same 24-point style but short enough to fit, so its height is the measure for
    // a text that was not shrunk.
    const Word* normal = Find(words, "Normal");
    ASSERT_NE(shrunk, nullptr);
    ASSERT_NE(normal, nullptr);
    const VRect area = handler_->GetPageArea();
    // The room is the printed width less two points on each side, with one point of tolerance for
    // rounding: an area 483 points wide allows 483 - 4 + 1 = 480.
    EXPECT_LE(shrunk->xMax - shrunk->xMin, area.right - area.left - 4 + 1.0);
    EXPECT_LT(shrunk->yMax - shrunk->yMin, normal->yMax - normal->yMin);
}

TEST_F(HeaderFooterPrinting, FittingTriesCondensedFirstThenAPointLessDownToFour) {
    const std::string texts[6] = {"", "", "", "", "", ""};
    MakeHandler(false, texts);
    const TextStyle style = DejaVu(20);
    const std::string text = "Ein Kopf von mittlerer Breite";
    const int32_t full = GetTextWidth(text, false, style);
    TextStyle condensed = style;
    condensed.face = kHFCondensedFace;
    const int32_t narrow = GetTextWidth(text, false, condensed);
    ASSERT_LT(narrow, full) << "the condensed face is narrower";
    struct Case {
        int32_t width;
        int16_t size;
        bool condensed;
    };
    // One point more than the measured width, because a text has to be narrower than the room and
    // not just equal to it. The first room takes the text as it is; the second is too small for
    // that but takes the condensed face at the full 20 points.
    const Case cases[] = {{full + 1, 20, false}, {narrow + 1, 20, true}};
    for (const Case& c : cases) {
        const TextStyle fitted = THeaderFooterPrintHandler::FitStyle(text, style, c.width);
        EXPECT_EQ(fitted.size, c.size) << c.width;
        EXPECT_EQ((fitted.face & kHFCondensedFace) != 0, c.condensed) << c.width;
    }
    // Too narrow even for the condensed face at 20 points, so the size itself has to give way.
    const TextStyle smaller = THeaderFooterPrintHandler::FitStyle(text, style, narrow - 1);
    EXPECT_LT(smaller.size, 20);
    EXPECT_LT(GetTextWidth(text, false, smaller), narrow - 1);
    // Nothing of this length fits into five points. The search still ends at size 4, so a fitted
    // text can be wider than its room.
    const TextStyle smallest = THeaderFooterPrintHandler::FitStyle(text, style, 5);
    EXPECT_EQ(smallest.size, 4);
    // Size 0 starts at 12; a condensed style given starts uncondensed.
    condensed.size = 0;
    // The condensed bit of the style passed in is dropped, because "x" at 12 points fits into 500
    // without it.
    const TextStyle zero = THeaderFooterPrintHandler::FitStyle("x", condensed, 500);
    EXPECT_EQ(zero.size, 12);
    EXPECT_EQ(zero.face & kHFCondensedFace, 0);
}

TEST_F(HeaderFooterPrinting, PlaceholdersAreReplacedEveryTimeAndATitleWithoutWindowIsEmpty) {
    const std::string texts[6] = {"", "", "", "", "", ""};
    MakeHandler(false, texts);
    // No print job is running, so the page number and the print time that the placeholders draw on
    // are set by hand.
    handler_->fCurrentPage = 3;
    handler_->SetPrintDateTime();
    struct Case {
        std::string text, expanded;
    };
    // "^p/^p" needs both occurrences replaced, "[^t]" shows that the characters around an empty
    // title stay, and the unknown "^x" must be left as it is.
    const Case cases[] = {{"^p/^p", "3/3"}, {"^t", ""}, {"[^t]", "[]"}, {"^n Seiten", "5 Seiten"},
                          {"am ^d", "am 24.12.2026"}, {"", ""}, {"^x", "^x"}};
    for (const Case& c : cases) {
        std::string text = c.text;
        handler_->ExpandPlaceholders(text);
        EXPECT_EQ(text, c.expanded) << c.text;
    }
    std::string time = "^z";
    handler_->ExpandPlaceholders(time);
    // The time comes from the running clock, so only its form hh:mm:ss can be checked.
    EXPECT_TRUE(std::regex_match(time, std::regex("[0-2][0-9]:[0-5][0-9]:[0-5][0-9]"))) << time;
}

TEST_F(HeaderFooterPrinting, TheMakersTakeTheListsItemsAndTheMargins) {
    TextStyle style = DejaVu(9);
    // Positions in the placeholder list, counted from 1, in the order header left, middle, right,
    // then footer. 2 gives "^p" and 1 gives "^t", while -1 leaves the text empty.
    const int16_t indexes[6] = {2, -1, 1, 3, -1, 4};
    THeaderFooterPrintHandler* made =
        NewHeaderFooterPrintHandler(nullptr, nullptr, style, 30, 20, 40, 10, kHFPlaceholderList, indexes);
    EXPECT_EQ(made->fTexts[kHeaderLeft], "^p");
    EXPECT_EQ(made->fTexts[kHeaderCenter], "");
    EXPECT_EQ(made->fTexts[kHeaderRight], "^t");
    EXPECT_EQ(made->fTexts[kFooterLeft], "^n");
    EXPECT_EQ(made->fTexts[kFooterRight], "^d");
    EXPECT_EQ(made->fStyles[kFooterRight].size, 9);
    EXPECT_FALSE(made->fFixedPageWidth);
    EXPECT_TRUE(made->fFixedPageHeight);
    made->Free();
    // Without indexes the list's items go to the texts in order: the first, "^t", to the left
    // header and the fifth, "^z", to the middle footer. The sixth text stays empty.
    THeaderFooterPrintHandler* standard =
        NewStdHeaderFooterPrintHandler(nullptr, nullptr, style, 30, 20, 40, 10, kHFPlaceholderList);
    EXPECT_EQ(standard->fTexts[kHeaderLeft], "^t");
    EXPECT_EQ(standard->fTexts[kFooterCenter], "^z");
    EXPECT_EQ(standard->fTexts[kFooterRight], "");
    standard->Free();
}

// ---- dialogs

class HeaderFooterDialogs : public HeaderFooterTest {};

TEST_F(HeaderFooterDialogs, MarginUnitsConvertToWholePoints) {
    TWindow* window = OpenWindow(kHFMarginView);
    auto* dialog = dynamic_cast<THFMarginDialogView*>(window->FindSubView(ui::FourCC("DLOG")));
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->fUnit, kHFMillimetres);
    struct Case {
        int16_t unit;
        double value;
        int16_t points;
    };
    // A point is 1/72 inch, so 10 mm are 10 * 72 / 25.4 = 28.35 and become 28. Halves round up:
    // 2.5 points give 3, and 1/144 inch, which is half a point, gives 1. 0.176 mm is 0.499 points,
    // just below a half, and gives 0.
    const Case cases[] = {{kHFMillimetres, 10, 28},   {kHFMillimetres, 25.4, 72}, {kHFInches, 1, 72},
                          {kHFInches, 0.5, 36},       {kHFPoints, 17, 17},        {kHFPoints, 2.5, 3},
                          {kHFMillimetres, 0.176, 0}, {kHFInches, 1.0 / 144, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(dialog->PointsFromValue(c.unit, c.value), c.points) << c.unit << " " << c.value;
    EXPECT_NEAR(dialog->ValueFromPoints(kHFMillimetres, 72), 25.4, 1e-9);
    EXPECT_NEAR(dialog->ValueFromPoints(kHFInches, 36), 0.5, 1e-9);
    // Every whole-point margin survives millimetres and inches as the
    // fields show them.
    for (int16_t points = 0; points <= 200; ++points) {
        // Bottom and right are negative as in the handler, so the sign has to survive the fields
        // too. The four values differ for most points, which would reveal sides that were swapped.
        const VRect margins{points, static_cast<int32_t>(points / 2), -points, -(points + 1)};
        for (const int16_t unit : {kHFMillimetres, kHFInches}) {
            dialog->SetMarginFields(margins, unit, false);
            VRect back;
            // Neighbouring points are only 0.353 mm or 0.0139 inch apart, so this holds only while
            // the fields keep enough decimals to tell them apart.
            dialog->GetMargins(unit, back);
            ASSERT_EQ(back, margins) << points << " in unit " << unit;
        }
    }
}

TEST_F(HeaderFooterDialogs, SwitchingUnitsKeepsTheMarginsAndShowsTheUnitsFields) {
    TWindow* window = OpenWindow(kHFMarginView);
    auto* dialog = dynamic_cast<THFMarginDialogView*>(window->FindSubView(ui::FourCC("DLOG")));
    ASSERT_NE(dialog, nullptr);
    const VRect margins{57, 40, -85, -31};
    dialog->SetMarginFields(margins, kHFMillimetres, false);
    // Each switch carries the values over into the other unit's fields, so a loss in either
    // direction would show up as a changed margin after the way back.
    dialog->SetUnit(kHFInches, false);
    dialog->SetUnit(kHFMillimetres, false);
    VRect back;
    dialog->GetMargins(kHFMillimetres, back);
    EXPECT_EQ(back, margins);
    dialog->SetUnit(kHFPoints, false);
    EXPECT_EQ(dialog->fUnit, kHFPoints);
    // Each unit has its own field for the left margin, and only the one of the current unit may be
    // visible.
    EXPECT_TRUE(window->FindSubView(ui::FourCC("PLFT"))->fShown);
    EXPECT_FALSE(window->FindSubView(ui::FourCC("MLFT"))->fShown);
    EXPECT_FALSE(window->FindSubView(ui::FourCC("mLFT"))->fShown);
    auto* left = dynamic_cast<TRealNumber*>(window->FindSubView(ui::FourCC("PLFT")));
    EXPECT_DOUBLE_EQ(left->GetRealValue(), 40);
}

TEST_F(HeaderFooterDialogs, TheSmallestMarginsArePrintableMinusPaper) {
    TWindow* window = OpenWindow(kHFMarginView);
    auto* dialog = dynamic_cast<THFMarginDialogView*>(window->FindSubView(ui::FourCC("DLOG")));
    ASSERT_NE(dialog, nullptr);
    auto* handler = static_cast<THeaderFooterPrintHandler*>(NewObjectOfClass(&THeaderFooterPrintHandler::ClassRef()));
    handler->InitStdPrintHandler(nullptr, nullptr, true, true);
    handler->fPaperRect = VRect{-18, -20, 824, 575};
    handler->fPageRect = VRect{0, 0, 806, 559};
    // Marks the two rectangles set by hand as current, so that the handler does not replace them
    // with the geometry of a real printer.
    handler->fGeometryUpToDate = true;
    dialog->fHandler = handler;
    dialog->SetUnit(kHFPoints, false);
    TView* button = window->FindSubView(ui::FourCC("PAPW"));
    dialog->DoEvent(button, 3);
    VRect shown;
    dialog->GetMargins(kHFPoints, shown);
    // Each side is the page rectangle minus the paper rectangle: 0 - -18 = 18, 0 - -20 = 20, 806 -
    // 824 = -18 and 559 - 575 = -16. The result already has the signs of a margin rectangle.
    EXPECT_EQ(shown, (VRect{18, 20, -18, -16}));
    // The window outlives this handler, so the dialog must drop its pointer before the handler is
    // freed.
    dialog->fHandler = nullptr;
    handler->Free();
}

TEST_F(HeaderFooterDialogs, TheFaceBoxesKeepPlainForNoStyle) {
    TWindow* window = OpenWindow(kHFFontView);
    auto* faces = dynamic_cast<TFontFaceCluster*>(window->FindSubView(ui::FourCC("STIL")));
    ASSERT_NE(faces, nullptr);
    auto* plain = dynamic_cast<TRadio*>(window->FindSubView(ui::FourCC("PLAN")));
    auto* bold = dynamic_cast<TCheckBox*>(window->FindSubView(ui::FourCC("BOLD")));
    auto* italic = dynamic_cast<TCheckBox*>(window->FindSubView(ui::FourCC("ITAL")));
    ASSERT_TRUE(plain && bold && italic);
    // Plain is not a bit of its own but stands for a face of 0. The last two values set higher
    // bits than bold and italic, and these must come back unchanged as well.
    for (const uint8_t face : {uint8_t{0}, uint8_t{1}, uint8_t{3}, uint8_t{0x24}, uint8_t{0x7F}}) {
        faces->SetFace(face);
        EXPECT_EQ(faces->GetFace(), face);
        EXPECT_EQ(plain->IsOn(), face == 0) << int(face);
    }
    // A click toggles a box (its event): checking a style box turns plain
    // off, unchecking the last turns it on.
    faces->SetFace(0);
    bold->DoEvent(bold, bold->fEventNumber);
    EXPECT_TRUE(bold->IsChecked());
    EXPECT_FALSE(plain->IsOn());
    italic->DoEvent(italic, italic->fEventNumber);
    // Italic is still on when bold goes off, so plain must stay off here; only the next event
    // clears the last box.
    bold->DoEvent(bold, bold->fEventNumber);
    EXPECT_FALSE(plain->IsOn());
    italic->DoEvent(italic, italic->fEventNumber);
    EXPECT_TRUE(plain->IsOn());
    // Choosing plain clears every style box.
    faces->SetFace(0x03);
    plain->DoEvent(plain, plain->fEventNumber);
    EXPECT_TRUE(plain->IsOn());
    EXPECT_EQ(faces->GetFace(), 0);
}

TEST_F(HeaderFooterDialogs, ASizeTypedInTheOtherSizeDialogBecomesTheCustomFirstItem) {
    TWindow* window = OpenWindow(kHFFontView);
    auto* sizes = dynamic_cast<TFontSizePopUp*>(window->FindSubView(ui::FourCC("SIZE")));
    ASSERT_NE(sizes, nullptr);
    // 14 is a size of the menu, so it is selected there without a custom item. This is the
    // starting point for the change below.
    sizes->SetSizeValue(14);
    EXPECT_EQ(sizes->GetSizeValue(), 14);
    EXPECT_FALSE(sizes->HasCustomItem());
    std::string text;
    {
        // Has to be in place before SetCurrentItem, which opens the size dialog and comes back
        // only when the callback has dismissed it.
        OnFrontWindow typeSize([](TWindow* other) {
            ASSERT_NE(other, nullptr);
            auto* field = dynamic_cast<TEditText*>(other->FindSubView(ui::FourCC("SIZE")));
            ASSERT_NE(field, nullptr);
            field->SetText("17", false);
            dynamic_cast<TDialogView*>(other->FindSubView(ui::FourCC("DLOG")))->Dismiss(ui::FourCC("OK  "));
        });
        // Choosing the last item asks for the size.
        sizes->SetCurrentItem(sizes->CountItems(), false);
    }
    EXPECT_TRUE(sizes->HasCustomItem());
    // The typed size is put in front of the menu's own sizes, so while it exists those all stand
    // one place further down.
    EXPECT_EQ(sizes->GetCurrentItem(), 1);
    sizes->GetItemText(1, text);
    EXPECT_EQ(text, "17");
    EXPECT_EQ(sizes->GetSizeValue(), 17);
    // A size of the menu takes the custom item away again.
    sizes->SetSizeValue(12);
    EXPECT_FALSE(sizes->HasCustomItem());
}

TEST_F(HeaderFooterDialogs, TheFontPopupListsTheInstalledFontsAndShowsAnUnknownOneDisabled) {
    TWindow* window = OpenWindow(kHFFontView);
    auto* fonts = dynamic_cast<TFontNamePopUp*>(window->FindSubView(ui::FourCC("FONT")));
    ASSERT_NE(fonts, nullptr);
    int16_t item = 0;
    // Checked first, because a missing font would be shown as the disabled extra item and the
    // checks below would then mean nothing.
    ASSERT_TRUE(fonts->FindItem("DejaVu Sans", item));
    fonts->SetNameValue("DejaVu Sans");
    EXPECT_EQ(fonts->GetNameValue(), "DejaVu Sans");
    fonts->SetNameValue("Gibt es nicht");
    // The unknown name is shown as an extra first item, so the style's font stays readable, but it
    // is disabled and cannot be chosen. Selecting an installed font takes it away again.
    EXPECT_EQ(fonts->GetCurrentItem(), 1);
    EXPECT_FALSE(fonts->IsItemEnabled(1));
    fonts->SetNameValue("DejaVu Sans");
    EXPECT_FALSE(fonts->HasCustomItem());
    EXPECT_EQ(fonts->GetNameValue(), "DejaVu Sans");
}

class ValuesDialog : public HeaderFooterTest {
protected:
    // Opens the values dialog without a handler. Tests that go through a handler's own Edit call
    // free this window first, since that call brings up a dialog itself.
    void SetUp() override {
        HeaderFooterTest::SetUp();
        window_ = OpenWindow(kHFValuesView);
        ASSERT_NE(window_, nullptr);
        window_->Open();
        dialog_ = dynamic_cast<THFValuesDialogView*>(window_->FindSubView(ui::FourCC("DLOG")));
        left_ = dynamic_cast<THFDropEditText*>(window_->FindSubView(ui::FourCC("LTXT")));
        ASSERT_NE(dialog_, nullptr);
        ASSERT_NE(left_, nullptr);
    }
    std::string Text(TEditText* field) {
        std::string text;
        field->GetText(text);
        return text;
    }
    THFValuesDialogView* dialog_ = nullptr;
    THFDropEditText* left_ = nullptr;
};

TEST_F(ValuesDialog, ADroppedIconAppendsItsPatternAClickInsertsItAtTheSelection) {
    left_->SetText("Seite ", false);
    auto* icon = dynamic_cast<THFICSView*>(window_->FindSubView(ui::FourCC("ICS2")));
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->PlaceholderText(), "^p");
    // Stands in for a real drag: the icon's pattern as plain text is what the field is asked to
    // accept.
    ui::DragData drag;
    drag.flavors.emplace_back("text/plain", icon->PlaceholderText());
    ASSERT_TRUE(left_->CanAcceptDrag(&drag));
    // The drop becomes a command, and the text changes when the command is performed. The pattern
    // goes to the end of the text, with no regard to a selection.
    app_->PerformCommand(left_->NewDropCommand(&drag));
    EXPECT_EQ(Text(left_), "Seite ^p");

    // Only the target field has a field editor, and the selection set on the next line lives in
    // that editor. The empty selection at 0 makes the click insert in front of the text.
    ASSERT_TRUE(left_->BecomeTarget());
    left_->fFieldEditor->SetSelection(0, 0);
    auto* count = window_->FindSubView(ui::FourCC("ICS3"));
    dialog_->DoEvent(count, 7);
    // The icon's event only queues its command, so the text is unchanged until the queue has been
    // worked off. The result is read from the editor, where the typing takes place.
    app_->PerformQueuedCommands();
    EXPECT_EQ(left_->fFieldEditor->GetTextString(), "^nSeite ^p");
}

TEST_F(ValuesDialog, CancelChangesNoTextOrStyleAndOkTakesThem) {
    // EditHeader opens a dialog of its own, so the fixture's is closed first, and the pointer is
    // cleared so that nothing uses the freed window.
    window_->Free();
    window_ = nullptr;
    auto* handler = static_cast<THeaderFooterPrintHandler*>(NewObjectOfClass(&THeaderFooterPrintHandler::ClassRef()));
    handler->InitStdPrintHandler(nullptr, nullptr, true, true);
    handler->fTexts[kHeaderLeft] = "links";
    handler->fTexts[kHeaderRight] = "rechts";
    handler->fStyles[kHeaderLeft] = DejaVu(10);
    {
        OnFrontWindow cancel([](TWindow* values) {
            ASSERT_NE(values, nullptr);
            dynamic_cast<TEditText*>(values->FindSubView(ui::FourCC("LTXT")))->SetText("anders", false);
            dynamic_cast<TDialogView*>(values->FindSubView(ui::FourCC("DLOG")))->Dismiss(ui::FourCC("CNCL"));
        });
        // Returns once the callback has dismissed the dialog, so the handler can be checked
        // directly afterwards.
        handler->EditHeader();
    }
    EXPECT_EQ(handler->fTexts[kHeaderLeft], "links");
    EXPECT_EQ(handler->fStyles[kHeaderLeft].size, 10);
    {
        OnFrontWindow ok([](TWindow* values) {
            ASSERT_NE(values, nullptr);
            auto* field = dynamic_cast<TEditText*>(values->FindSubView(ui::FourCC("LTXT")));
            field->SetText("Ein sehr langer Kopf, der nicht in 31 Zeichen passt", false);
            // Changed on the field itself, because OK takes the style from the field along with
            // its text.
            field->fTextStyle.size = 14;
            dynamic_cast<TDialogView*>(values->FindSubView(ui::FourCC("DLOG")))->Dismiss(ui::FourCC("OK  "));
        });
        handler->EditHeader();
    }
    // The text is cut to its first 31 characters, which here end exactly after "nicht".
    EXPECT_EQ(handler->fTexts[kHeaderLeft], "Ein sehr langer Kopf, der nicht");
    EXPECT_EQ(handler->fStyles[kHeaderLeft].size, 14);
    EXPECT_EQ(handler->fTexts[kHeaderRight], "rechts");
    handler->Free();
}

TEST_F(ValuesDialog, OkInTheMarginDialogRepaginatesTheView) {
    window_->Free();
    window_ = nullptr;
    auto* view = static_cast<THFPagesView*>(NewObjectOfClass(&THFPagesView::ClassRef()));
    view->InitView(nullptr, nullptr, VPoint{}, VPoint{2000, 300}, kSizeFixed, kSizeFixed);
    auto* handler = static_cast<THeaderFooterPrintHandler*>(NewObjectOfClass(&THeaderFooterPrintHandler::ClassRef()));
    handler->InitStdPrintHandler(nullptr, view, true, true);
    handler->fPaperRect = VRect{0, 0, 842, 595};
    handler->fPageRect = VRect{0, 0, 842, 595};
    handler->fGeometryUpToDate = true;
    handler->SetMargins(VRect{36, 36, -36, -36}, false);
    // Set a second time so that the paper size given by hand stays in force even if SetMargins has
    // marked the geometry as outdated.
    handler->fGeometryUpToDate = true;
    handler->RecomputePages();
    const int16_t before = handler->GetLastPageNumber();
    {
        OnFrontWindow wider([](TWindow* margins) {
            ASSERT_NE(margins, nullptr);
            auto* dialog = dynamic_cast<THFMarginDialogView*>(margins->FindSubView(ui::FourCC("DLOG")));
            // The rectangle is in points whatever unit the dialog shows; the unit only selects the
            // fields that receive the converted values. Top and bottom grow from 36 to 300.
            dialog->SetMarginFields(VRect{300, 36, -300, -36}, dialog->fUnit, false);
            dialog->Dismiss(ui::FourCC("OK  "));
        });
        handler->EditMargins();
    }
    EXPECT_EQ(handler->fMargins.top, 300);
    // On 842 points of paper the body shrinks from 842 - 72 = 770 to 842 - 600 = 242 points, so by
    // plain division a view of 2000 points goes from 3 pages to 9. Only an increase is required.
    EXPECT_GT(handler->GetLastPageNumber(), before);
    // The handler refers to the view, so it is freed first.
    handler->Free();
    view->Free();
}

} // namespace
