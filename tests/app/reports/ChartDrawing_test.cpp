// The charts as drawn, grabbed from their windows offscreen (and on a real
// X server) and checked against what the test computes from the same
// numbers: the pie's slices, legend and swatches; the date-value chart's
// fills on both sides of zero, today line, value bands, dashed marks, bars
// and legend. Exported pages read back by poppler-utils: the page size, the
// title and date labels where the drawing put them, the value labels at
// the font's size at every page size, and the page rendered against the
// screen's drawing; a failed write keeps the replaced file; a
// drag leaves a PDF, and a second one a numbered PDF. Random series laid
// out and drawn under the sanitizers.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "ChartTestSupport.h"
#include "TestFiles.h"
#include "UContextMenu.h"
#include "cg/Images.h"
#include "files/SafeFile.h"
#include "ui/Drags.h"
#include "ui/FileDialogs.h"

namespace charttest {
namespace {

namespace fs = std::filesystem;

// Day(0) is 1 September 2026. With 30 days in September and 31 in October, Day(61) is 1 November,
// which the checks of grid lines and bands below depend on.
constexpr DMYLong kStart = MakeDMYLong(2026, 9, 1);
DMYLong Day(int offset) { return AddToDate(offset, 0, 0, kStart, false); }

// Where the pie's layout puts the slices and the legend, computed from the
// view's own legend fitting.
struct PieLayout {
    // When this is false the legend did not fit; box then has no size, and the pie is laid out in
    // the whole view.
    bool legend = false;
    CGRect box;
    CGPoint centre;
    float radius = 0, fontSize = 0, lineHeight = 0;
};

// Repeats the pie's geometry from the view's size, so that the tests know where to sample. Only
// the fitting of the legend's font is asked of the view itself. Coordinates have y upwards. A
// change to the view's margins or proportions has to be made here too.
PieLayout ExpectedPieLayout(TPieChartView* pie) {
    const float w = static_cast<float>(pie->fSize.h), h = static_cast<float>(pie->fSize.v);
    PieLayout layout;
    cg::Size legend;
    // The legend may use what a square pie leaves beside it, or half the width if the view is not
    // wide enough for that, less 20 points each way. At 400 x 200 the height is not below half the
    // width, so the room is 200 - 20 = 180 by 180.
    layout.legend = pie->FitLegend(cg::Size{h < w / 2 ? w - h - 20 : w / 2 - 20, h - 20}, legend, layout.fontSize,
                                   layout.lineHeight);
    CGRect box{{0, 0}, {w, h}};
    float lw = 0;
    if (layout.legend) {
        lw = legend.width;
        // The pie's square is as high as the view unless the legend and the gap of 20 leave less
        // width. At 400 x 200 with a legend 120 wide, 260 points remain, so the side is 200 and
        // the square starts at 140.
        const float side = h < w - 20 - lw ? h : w - 20 - lw;
        box = CGRect{{lw + 20, (h - side) / 2}, {side, side}}; // legend left of the pie (position 2)
        layout.box = CGRect{{10, (h - legend.height) / 2}, legend};
    }
    // Centres legend and pie together. In the example (400 - 340) / 2 = 30, and both move right by
    // 30. Without a legend the box is as wide as the view, so spare is -10 and nothing moves.
    const float spare = (w - (20 + box.size.width + lw)) / 2;
    if (spare > 0) {
        box.origin.x += spare;
        layout.box.origin.x += spare;
    }
    // The centre lies slightly below the middle of the square. For a side of 200 it is 90 above
    // the bottom, and the radius is 75.
    layout.centre = CGPoint{box.origin.x + box.size.width / 2, box.origin.y + 0.45f * box.size.height};
    layout.radius = 0.375f * std::min(box.size.width, box.size.height);
    return layout;
}

class ChartDrawing : public ChartTest {
protected:
    // Both hooks outlive a test, and the save hooks hold references to a test's local variables.
    // They are removed here even when a failed assertion ended the test early.
    void TearDown() override {
        ui::SetPutFileHook(nullptr);
        files::SetWriteStepHook(nullptr);
        ChartTest::TearDown();
    }
    // The fixed seed gives the same slice colours in each run. The values add up to 1000, so the
    // slices span 216, 90 and 54 degrees. The view follows its window's size, which the resizing
    // test relies on.
    TPieChartView* PieOfThree(TView* window, int width, int height) {
        SeedDistinctColors(4711);
        auto* pie = NewChart<TPieChartView>(window, width, height, kSizeSuperView, kSizeSuperView);
        pie->AddSlice("Miete", 600);
        pie->AddSlice("Lebensmittel", 250);
        pie->AddSlice("Reisen", 150);
        return pie;
    }
    // One filled series over 100 days: +20000 for 50 days, then -10000.
    TDateValueChartView* BalanceChart(TChartWindow* window) {
        // Today is replaced before the layout is calculated, and the chart is then resized to the
        // content size which that calculation gives. Day 33, 4 October, lies in the positive half
        // of the balance.
        auto* chart = NewChart<TDateValueChartView>(window, 800, 600);
        chart->fDocumentName = "Kontoverlauf";
        chart->fFirstDate = Day(0);
        chart->fLastDate = Day(99);
        auto* graph = static_cast<TDateValueGraph*>(NewObjectOfClass(&TDateValueGraph::ClassRef()));
        graph->InitDateValueGraph();
        graph->fName = "Girokonto";
        for (int d = 0; d < 100; ++d)
            graph->AddItem(d < 50 ? 20000 : -10000, Day(d));
        chart->AddGraph(graph);
        SetTodayForTesting([] { return Day(33); });
        chart->RecalculateLayout();
        chart->Resize(chart->fContentWidth, chart->fContentHeight, false);
        return chart;
    }
};

TEST_F(ChartDrawing, APieShowsEachSliceOnItsBisectorAndALegendWithSwatches) {
    TChartWindow* window = NewWindow(400, 200);
    TPieChartView* pie = PieOfThree(window, 400, 200);
    const PieLayout layout = ExpectedPieLayout(pie);
    ASSERT_TRUE(layout.legend);
    const ChartPicture picture = Grab(window, 200);
    ASSERT_TRUE(picture.bitmap);
    double start = 0;
    for (int i = 1; i <= 3; ++i) {
        // Each slice begins where the last one ended. The three span 0 to 216, 216 to 306 and 306
        // to 360 degrees, so the samples lie at 108, 261 and 333 degrees, half a radius out and
        // far from the edges.
        const double end = start + pie->fValues[static_cast<size_t>(i - 1)] / pie->fTotal * 360;
        const double middle = (start + end) / 2 * M_PI / 180;
        const float x = layout.centre.x + static_cast<float>(layout.radius / 2 * std::cos(middle));
        const float y = layout.centre.y + static_cast<float>(layout.radius / 2 * std::sin(middle));
        const Rgb expected = RgbOfColour(pie->GetSliceColor(i));
        EXPECT_TRUE(Near(picture.RgbAt(x, y), expected, 3))
            << "slice " << i << " at " << x << "," << y << ": " << Show(picture.RgbAt(x, y)) << " not " << Show(expected);
        start = end;
    }
    // The legend box's fill just inside its left edge, white outside it.
    const CGRect& box = layout.box;
    const float middleY = box.origin.y + box.size.height / 2;
    EXPECT_TRUE(Near(picture.RgbAt(box.origin.x + 6, middleY), Rgb{0xF0, 0xF0, 0xF0}, 2))
        << Show(picture.RgbAt(box.origin.x + 6, middleY));
    EXPECT_TRUE(Near(picture.RgbAt(box.origin.x - 4, middleY), Rgb{0xFF, 0xFF, 0xFF}, 2));
    EXPECT_TRUE(Near(picture.RgbAt(box.origin.x + box.size.width + 4, middleY), Rgb{0xFF, 0xFF, 0xFF}, 2));
    EXPECT_TRUE(Near(picture.RgbAt(box.origin.x + box.size.width / 2, box.origin.y + 4), Rgb{0xF0, 0xF0, 0xF0}, 2));
    // A swatch per label in its slice's colour, the first at the top.
    for (int i = 1; i <= 3; ++i) {
        const float x = box.origin.x + 20 + layout.lineHeight / 2;
        // y grows upwards and the first label is at the top, so the first swatch has the largest
        // offset. Rows are 1.5 line heights apart: at a line height of 10 the swatch centres lie
        // 55, 40 and 25 above the box's bottom.
        const float y = box.origin.y + 20 + static_cast<float>(3 - i) * 1.5f * layout.lineHeight + layout.lineHeight / 2;
        EXPECT_TRUE(Near(picture.RgbAt(x, y), RgbOfColour(pie->GetSliceColor(i)), 3)) << "swatch " << i;
    }
    picture.bitmap->SavePNG(std::string(ZENTAVO_TEST_ARTEFACT_DIR) + "/pie-chart.png");
}

// A single value takes the full 360 degrees, where the start and end radius would coincide. The
// samples look for a line or gap there as well as for missing parts of the disc.
TEST_F(ChartDrawing, OneSliceIsAWholeDiscWithoutASeam) {
    TChartWindow* window = NewWindow(400, 200);
    auto* pie = NewChart<TPieChartView>(window, 400, 200, kSizeSuperView, kSizeSuperView);
    pie->AddSlice("Alles", 42);
    const PieLayout layout = ExpectedPieLayout(pie);
    const ChartPicture picture = Grab(window, 200);
    const Rgb colour = RgbOfColour(pie->GetSliceColor(1));
    // Along the positive x axis, where a slice from 0 to 360 degrees would
    // have its radius, and all round the disc.
    for (float along : {0.2f, 0.5f, 0.8f})
        for (float dy : {0.f, -0.5f, 0.5f})
            EXPECT_TRUE(Near(picture.RgbAt(layout.centre.x + along * layout.radius, layout.centre.y + dy), colour, 4))
                << along << " " << dy << ": " << Show(picture.RgbAt(layout.centre.x + along * layout.radius, layout.centre.y + dy));
    // Twelve points at nine tenths of the radius, near enough to the rim to find a missing sector.
    for (int degrees = 0; degrees < 360; degrees += 30) {
        const double a = degrees * M_PI / 180;
        EXPECT_TRUE(Near(picture.RgbAt(layout.centre.x + static_cast<float>(0.9 * layout.radius * std::cos(a)),
                                       layout.centre.y + static_cast<float>(0.9 * layout.radius * std::sin(a))),
                         colour, 3))
            << degrees;
    }
}

TEST_F(ChartDrawing, ZerosDrawNothingAndNegativeValuesCountByTheirSize) {
    auto* zeros = NewChart<TPieChartView>(nullptr, 200, 100);
    zeros->AddSlice("a", 0);
    // Negative zero compares equal to zero but has its sign bit set, so it checks that the sign
    // alone does not make a slice.
    zeros->AddSlice("b", -0.0);
    // With a total of zero the view must not even paint its background: the sampled pixels keep
    // the bitmap's initial value of 0.
    const ChartPicture untouched = DrawOnBitmap(zeros);
    for (int y = 0; y < 100; y += 3)
        for (int x = 0; x < 200; x += 3)
            ASSERT_EQ(untouched.bitmap->PixelAt(x, y), 0u) << x << "," << y;

    TChartWindow* window = NewWindow(400, 200);
    auto* pie = NewChart<TPieChartView>(window, 400, 200, kSizeSuperView, kSizeSuperView);
    pie->AddSlice("Soll", -100);
    pie->AddSlice("Haben", 300);
    // The sizes are added, 100 + 300. Adding the signed values would give 200 and angles that
    // don't fit a circle.
    EXPECT_DOUBLE_EQ(pie->fTotal, 400);
    const PieLayout layout = ExpectedPieLayout(pie);
    const ChartPicture picture = Grab(window, 200);
    // The first slice spans 0..90 degrees: its bisector is at 45.
    const float r = layout.radius / 2;
    EXPECT_TRUE(Near(picture.RgbAt(layout.centre.x + r * 0.7071f, layout.centre.y + r * 0.7071f),
                     RgbOfColour(pie->GetSliceColor(1)), 3));
    // The second slice runs from 90 to 360 degrees, so the point straight left of the centre, at
    // 180, is well inside it.
    EXPECT_TRUE(Near(picture.RgbAt(layout.centre.x - r, layout.centre.y), RgbOfColour(pie->GetSliceColor(2)), 3));
}

TEST_F(ChartDrawing, ADateValueChartShowsFillsTodayBandsMarksAndZero) {
    TChartWindow* window = NewWindow(800, 600);
    TDateValueChartView* chart = BalanceChart(window);
    // The values run from -10000 to 20000, and the axis goes one step of 5000 further at both
    // ends. The band positions below and the free strip above the fill follow from these limits.
    ASSERT_DOUBLE_EQ(chart->fLowest, -15000);
    ASSERT_DOUBLE_EQ(chart->fHighest, 25000);
    ASSERT_EQ(chart->fPixelsPerDay, 6);
    const ChartPicture picture = Grab(window, chart->fSize.v);
    picture.bitmap->SavePNG(std::string(ZENTAVO_TEST_ARTEFACT_DIR) + "/date-value-chart.png");
    auto dayX = [&](int d) { return chart->DateToX(Day(d)); };
    const float zero = chart->ValueToY(0);

    // Green above the zero line while the balance is positive, red below
    // once it is negative.
    const Rgb above = picture.RgbAt(dayX(10) + 3, (zero + chart->ValueToY(20000)) / 2);
    EXPECT_GT(above.green, above.red + 60) << Show(above);
    EXPECT_GT(above.green, above.blue + 60) << Show(above);
    const Rgb below = picture.RgbAt(dayX(70) + 3, (zero + chart->ValueToY(-10000)) / 2);
    EXPECT_GT(below.red, below.green + 60) << Show(below);
    EXPECT_GT(below.red, below.blue + 60) << Show(below);

    // Today's line, blue, above the fill.
    const float todayX = chart->DateToX(Today());
    // The fill ends at 20000, so at 22500 only the background and today's line can be seen.
    const float free = chart->ValueToY(22500);
    Rgb today = picture.RgbAt(todayX - 0.5f, free);
    const Rgb right = picture.RgbAt(todayX + 0.5f, free);
    // A thin line may fall into the pixel column on either side of its position, depending on how
    // it is drawn. The bluer of the two samples is taken as the line.
    if (right.blue - right.red > today.blue - today.red)
        today = right;
    EXPECT_GT(today.blue, today.red + 60) << Show(today);

    // Value bands alternate where nothing else is drawn (2 November).
    const float bandX = dayX(62) + 3;
    const Rgb band1 = RgbOfColour(*GetStandardCGColor(1)), band2 = RgbOfColour(*GetStandardCGColor(3));
    EXPECT_TRUE(Near(picture.RgbAt(bandX, chart->ValueToY(7500)), band1, 2)) << Show(picture.RgbAt(bandX, chart->ValueToY(7500)));
    EXPECT_TRUE(Near(picture.RgbAt(bandX, chart->ValueToY(12500)), band2, 2));
    EXPECT_TRUE(Near(picture.RgbAt(bandX, chart->ValueToY(17500)), band1, 2));

    // In the band of colour 2: a solid grid line on 1 November, dashed
    // marks on the 11th and 21st, nothing on the 16th.
    auto lighterRows = [&](DMYLong date) {
        const float x = chart->DateToX(date);
        int lighter = 0;
        for (float y = chart->ValueToY(10000) + 1; y < chart->ValueToY(15000) - 1; y += 1) {
            const Rgb a = picture.RgbAt(x - 0.5f, y), b = picture.RgbAt(x + 0.5f, y);
            if (std::max(a.red, b.red) > band2.red + 6)
                ++lighter;
        }
        return lighter;
    };
    // The solid line sets the measure: at least 47 rows of the band are lighter. Dashes of equal
    // length on and off cover about half of them, around 24, and the limits of 18 and 30 allow for
    // where the pattern begins.
    EXPECT_GE(lighterRows(MakeDMYLong(2026, 11, 1)), 47);
    for (DMYLong mark : {MakeDMYLong(2026, 11, 11), MakeDMYLong(2026, 11, 21)}) {
        const int lighter = lighterRows(mark);
        EXPECT_GE(lighter, 18) << mark;
        EXPECT_LE(lighter, 30) << mark << ": 5 on, 5 off";
    }
    EXPECT_EQ(lighterRows(MakeDMYLong(2026, 11, 16)), 0);

    // The zero line starts 10 points left of the axis.
    const Rgb zeroLine = picture.RgbAt(chart->DateToX(chart->fAxisStart) - 5, zero - 0.5f);
    const Rgb zeroLine2 = picture.RgbAt(chart->DateToX(chart->fAxisStart) - 5, zero + 0.5f);
    EXPECT_LT(std::min(zeroLine.red, zeroLine2.red), 0xC0);
    EXPECT_TRUE(Near(picture.RgbAt(chart->DateToX(chart->fAxisStart) - 5, zero + 10), Rgb{0xFF, 0xFF, 0xFF}, 2));
}

TEST_F(ChartDrawing, BarsStayOnTheirSideOfZero) {
    TChartWindow* window = NewWindow(800, 600);
    auto* chart = NewChart<TDateValueChartView>(window, 800, 600);
    chart->fFirstDate = Day(0);
    chart->fLastDate = Day(40);
    auto* bars = static_cast<TDateValueBarGraph*>(NewObjectOfClass(&TDateValueBarGraph::ClassRef()));
    // Both bars have the same size with opposite signs, so the axis has room on both sides of zero
    // and a bar drawn the wrong way would have space to show.
    bars->InitDateValueBarGraph(1);
    bars->AddItem(5000, Day(10));
    bars->AddItem(-5000, Day(20));
    chart->AddGraph(bars);
    chart->RecalculateLayout();
    chart->Resize(chart->fContentWidth, chart->fContentHeight, false);
    const ChartPicture picture = Grab(window, chart->fSize.v);
    const float zero = chart->ValueToY(0);
    // The samples are 5 points above and below zero at both bars. Inside a bar its colour must
    // lead by more than 60; on the empty side a lead below 20 still allows for the tint of the
    // background.
    const Rgb up = picture.RgbAt(chart->DateToX(Day(10)), zero + 5), upBelow = picture.RgbAt(chart->DateToX(Day(10)), zero - 5);
    const Rgb down = picture.RgbAt(chart->DateToX(Day(20)), zero - 5), downAbove = picture.RgbAt(chart->DateToX(Day(20)), zero + 5);
    EXPECT_GT(up.green, up.red + 60) << Show(up);
    EXPECT_LT(upBelow.green, upBelow.red + 20) << Show(upBelow);
    EXPECT_GT(down.red, down.green + 60) << Show(down);
    EXPECT_LT(downAbove.red, downAbove.green + 20) << Show(downAbove);
}

TEST_F(ChartDrawing, TheLegendShowsASwatchPerNamedSeriesInItsColour) {
    TChartWindow* window = NewWindow(900, 700);
    TDateValueChartView* chart = BalanceChart(window);
    auto* savings = static_cast<TDateValueGraph*>(NewObjectOfClass(&TDateValueGraph::ClassRef()));
    savings->InitDateValueGraph();
    savings->fName = "Sparbuch";
    savings->fFilled = false;
    // The components are 16 bit wide: 52428 of 65535 is 0.8, so this is a fairly dark blue, unlike
    // the line colour of the first series.
    savings->SetLineColor(cg::ColorFromRGB16(0, 0, 52428, 1));
    savings->AddItem(5000, Day(0));
    savings->AddItem(8000, Day(99));
    chart->AddGraph(savings);
    auto* unnamed = static_cast<TDateValueGraph*>(NewObjectOfClass(&TDateValueGraph::ClassRef()));
    // Has neither a name nor items. It must take no place in the legend, and the chart must also
    // cope with an empty series among filled ones.
    unnamed->InitDateValueGraph();
    chart->AddGraph(unnamed);
    chart->fShowLegend = true;
    chart->RecalculateLayout();
    chart->Resize(chart->fContentWidth, chart->fContentHeight, false);
    ASSERT_GE(chart->fLegendColumns, 2);
    EXPECT_EQ(chart->fLegendRows, 1) << "the unnamed series is left out";
    // One row of text at 1.4 times the 12 point font plus 40 for the margins gives 56.8. The plot
    // moves up by just that amount, to 136.8.
    EXPECT_FLOAT_EQ(chart->fLegendHeight, 1.4f * 12 + 40);
    EXPECT_FLOAT_EQ(chart->fPlot.origin.y, 80 + chart->fLegendHeight);
    const ChartPicture picture = Grab(window, chart->fSize.v);
    const float lh = chart->fLegendLineHeight;
    // The middle of the only row. With fLegendY at 20 and a line height of 16.8 this is 56.8 + 20
    // - 40 - 16.8 + 8.4 = 28.4 above the bottom.
    const float y = chart->fLegendHeight + chart->fLegendY - 40 - lh + lh / 2;
    EXPECT_TRUE(Near(picture.RgbAt(chart->fLegendX + lh / 2, y), RgbOfColour(chart->GetGraph(1)->fLineColour), 3));
    // The second entry begins one item width and a gap of 12 further right; its swatch is as wide
    // as a line is high.
    EXPECT_TRUE(Near(picture.RgbAt(chart->fLegendX + chart->fLegendItemWidth + 12 + lh / 2, y),
                     RgbOfColour(savings->fLineColour), 3));
}

// ------------------------------------------------------------ PDF

std::string FileBytes(const std::string& path) {
    // A file that can't be opened gives an empty string, not an error, so callers compare the
    // contents or look for the beginning of a PDF.
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// One word with its box in points. As y grows downwards here, yMin is the top edge and yMax the
// bottom, the other way round from the chart's own coordinates.
struct Word {
    std::string text;
    double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
};

// The words pdftotext -bbox finds on the page, top-down coordinates.
std::vector<Word> WordsOfPage(const std::string& path) {
    const std::string html = ChartCommandOutput("/usr/bin/pdftotext -bbox '" + path + "' - 2>/dev/null");
    std::vector<Word> words;
    size_t at = 0;
    // Takes the text from one word tag to its closing tag at a time and goes on from there. A tag
    // without an end stops the loop; the words found so far are still returned.
    while ((at = html.find("<word ", at)) != std::string::npos) {
        const size_t end = html.find("</word>", at);
        if (end == std::string::npos)
            break;
        const std::string tag = html.substr(at, end - at);
        Word word;
        // Skips the attribute's name and the two characters after it, and atof stops at the
        // closing quote. An attribute that is not there counts as 0.
        auto number = [&](const char* name) {
            const size_t p = tag.find(std::string(name) + "=\"");
            return p == std::string::npos ? 0.0 : std::atof(tag.c_str() + p + std::strlen(name) + 2);
        };
        word.xMin = number("xMin");
        word.yMin = number("yMin");
        word.xMax = number("xMax");
        word.yMax = number("yMax");
        word.text = tag.substr(tag.find('>') + 1);
        words.push_back(word);
        at = end;
    }
    return words;
}

TEST_F(ChartDrawing, SavingAsPdfWritesOnePageOfTheViewsSizeWithTheTextsWhereTheyWereDrawn) {
    if (!HavePoppler())
        GTEST_SKIP() << "poppler-utils (pdfinfo, pdftotext, pdftoppm) are not installed; scripts/install-deps installs them";
    // Holds only the rendered page. The PDF itself goes to the artefacts folder, where it can be
    // looked at after the run.
    testfiles::TempFolder folder;
    const std::string path = std::string(ZENTAVO_TEST_ARTEFACT_DIR) + "/Kontoverlauf.pdf";
    std::string askedName;
    // Answers in place of the save dialog: it notes the proposed name, gives the path and returns
    // 0 for a confirmed choice. It refers to local variables, so it must not be called after this
    // test.
    ui::SetPutFileHook([&](const ui::PutFileRequest& request, ui::PutFileAnswer& answer) {
        askedName = request.defaultName;
        answer.path = path;
        return int32_t(0);
    });
    TChartWindow* window = NewWindow(800, 600);
    TDateValueChartView* chart = BalanceChart(window);
    // Saving an export does not alter the document, so the command returned is the one for no
    // changes.
    EXPECT_EQ(chart->DoMenuCommand(cSavePDFCommand), gNoChangesCommand);
    EXPECT_EQ(askedName, "Kontoverlauf");
    const std::string info = ChartCommandOutput("/usr/bin/pdfinfo '" + path + "'");
    // The text must match pdfinfo's output including its column of blanks. Width comes first, and
    // one point of the view is one point of the page.
    EXPECT_NE(info.find("Page size:       " + std::to_string(chart->fSize.h) + " x " + std::to_string(chart->fSize.v) +
                        " pts"),
              std::string::npos)
        << info;
    EXPECT_NE(info.find("Pages:           1"), std::string::npos) << info;

    // pdftotext counts y from the top of the page.
    const double height = chart->fSize.v;
    const std::vector<Word> words = WordsOfPage(path);
    auto find = [&](const std::string& text) {
        return std::find_if(words.begin(), words.end(), [&](const Word& w) { return w.text == text; });
    };
    const auto title = find("Kontoverlauf");
    ASSERT_NE(title, words.end());
    // The baseline lies 12 points above the plot in the chart's upward coordinates. Subtracting
    // from the page height turns that into pdftotext's downward ones.
    const double titleBaseline = height - (chart->fPlot.origin.y + chart->fPlot.size.height + 12);
    EXPECT_NEAR(title->yMax, titleBaseline, 5) << "the title stands on its baseline";
    // The title's box starts at 10 and spans the plot and both margins. For a plot 600 wide it has
    // 770 points, and its centre is at 10 + 385 = 395.
    const double boxWidth = 100 + chart->fPlot.size.width + 70;
    EXPECT_NEAR((title->xMin + title->xMax) / 2, 10 + boxWidth / 2, 3) << "centred in its box";
    // A date label hangs from (DateToX(date), plot y - 10), turned down to
    // the right; pdftotext reads turned text in pieces of two letters.
    auto labelAt = [&](DMYLong date) {
        // Collects the pieces in a window that reaches from just above and left of the label's
        // start to 70 right and 60 down. A piece of another label in there would make the text
        // differ from the date.
        const double x = chart->DateToX(date), top = height - (chart->fPlot.origin.y - 10);
        std::vector<Word> pieces;
        for (const Word& w : words)
            if (w.xMin >= x - 12 && w.xMin <= x + 70 && w.yMin >= top - 4 && w.yMin <= top + 60)
                pieces.push_back(w);
        // The text runs downwards, so the order from top to bottom is the reading order, and
        // joining the pieces gives the date again.
        std::sort(pieces.begin(), pieces.end(), [](const Word& a, const Word& b) { return a.yMin < b.yMin; });
        std::string text;
        for (const Word& w : pieces)
            text += w.text;
        EXPECT_FALSE(pieces.empty()) << DateToString(date);
        // EXPECT_FALSE does not end the function, so the pieces are only looked at when there are
        // some; an empty text then fails the comparison outside.
        if (!pieces.empty()) {
            EXPECT_NEAR(pieces.front().yMin, top, 4) << DateToString(date);
            EXPECT_NEAR(pieces.front().xMin, x, 12) << DateToString(date);
            EXPECT_GT(pieces.back().xMax - pieces.front().xMin, 40) << "turned, the label runs to the right";
            EXPECT_GT(pieces.back().yMax - pieces.front().yMin, 40) << "and down";
        }
        return text;
    };
    EXPECT_EQ(labelAt(chart->fFirstDate), DateToString(chart->fFirstDate));
    EXPECT_EQ(labelAt(chart->fLastDate), DateToString(chart->fLastDate));
    EXPECT_EQ(labelAt(MakeDMYLong(2026, 11, 1)), "01.11.2026");

    // The page rendered at 72 dpi is the screen's drawing, pixel for pixel
    // apart from the glyphs' rasterisation.
    const std::string prefix = folder.File("page");
    // At 72 dots per inch a point is one pixel, so the page has the same size as the view and
    // pixels can be compared without scaling.
    ChartCommandOutput("/usr/bin/pdftoppm -r 72 -png -singlefile '" + path + "' '" + prefix + "'");
    auto rendered = cg::ImageSource::FromFile(prefix + ".png");
    ASSERT_TRUE(rendered && rendered->Count() == 1);
    const cg::Bitmap& page = *rendered->ImageAt(0);
    ASSERT_EQ(page.Width(), chart->fSize.h);
    ASSERT_EQ(page.Height(), chart->fSize.v);
    const ChartPicture screen = DrawOnBitmap(chart);
    int same = 0, total = 0;
    for (int y = 0; y < page.Height(); ++y)
        for (int x = 0; x < page.Width(); ++x) {
            ++total;
            // Up to 24 per channel counts as the same, which takes in small differences in the
            // smoothing of edges.
            if (Near(RgbOfPixel(page.PixelAt(x, y)), RgbOfPixel(screen.bitmap->PixelAt(x, y)), 24))
                ++same;
        }
    // Of 480000 pixels, as in 800 x 600, fewer than 14400 may differ. That is enough for the
    // glyphs, but not for a fill or band in the wrong place.
    EXPECT_GT(static_cast<double>(same) / total, 0.97) << same << " of " << total;
}

// Drawn larger or smaller than its content, the chart is laid out at the
// size drawn: the value labels keep the font's size, stand apart at their
// values' heights beside the plot, and the title is centred in the page.
TEST_F(ChartDrawing, AtEverySizeTheLabelsKeepTheirFontAndStandApart) {
    if (!HavePoppler())
        GTEST_SKIP() << "poppler-utils are not installed; scripts/install-deps installs them";
    TChartWindow* window = NewWindow(1700, 1100);
    TDateValueChartView* chart = BalanceChart(window);
    const VPoint content = chart->fSize;
    // A VPoint has its vertical part first: {1000, 1600} is 1600 wide and 1000 high. The content's
    // size must stay the first entry, because its labels set the height that the later sizes are
    // compared with.
    const VPoint sizes[] = {content, {1000, 1600}, {300, 500}, {content.v, 2 * content.h}};
    const std::string path = std::string(ZENTAVO_TEST_ARTEFACT_DIR) + "/chart-at-size.pdf";
    double contentLabelHeight = 0;
    for (const VPoint size : sizes) {
        const std::string at = std::to_string(size.h) + "x" + std::to_string(size.v);
        chart->Resize(size.h, size.v, false);
        chart->WritePDFFile(path);
        const double height = size.v;
        // The margins keep their points at all sizes and the plot takes the rest. A page 1600 wide
        // and 1000 high has a plot 1430 wide that ends at 960.
        EXPECT_FLOAT_EQ(chart->fPlot.size.width, static_cast<float>(size.h - 100 - 70)) << at;
        EXPECT_FLOAT_EQ(chart->fPlot.origin.y + chart->fPlot.size.height, static_cast<float>(size.v - 40)) << at;
        const std::vector<Word> words = WordsOfPage(path);
        const auto title = std::find_if(words.begin(), words.end(), [](const Word& w) { return w.text == "Kontoverlauf"; });
        ASSERT_NE(title, words.end()) << at;
        EXPECT_NEAR((title->xMin + title->xMax) / 2, 10 + size.h / 2.0, 3) << at << ": centred in the page";
        // Amounts contain a comma and dates don't, and only the value labels lie wholly left of
        // the plot, so these two conditions pick them out.
        std::vector<Word> labels;
        for (const Word& w : words)
            if (w.text.find(',') != std::string::npos && w.xMax < chart->fPlot.origin.x)
                labels.push_back(w);
        ASSERT_GE(labels.size(), 3u) << at;
        std::sort(labels.begin(), labels.end(), [](const Word& a, const Word& b) { return a.yMin < b.yMin; });
        // Sorted by their top edge, the first label belongs to the highest value. Its baseline is
        // 4 points below the value's height, which centres the digits roughly on the line.
        EXPECT_EQ(labels.front().text, CentsToBetragStr(chart->fHighest)) << at;
        EXPECT_NEAR(labels.front().yMax, height - (chart->ValueToY(chart->fHighest) - 4), 4) << at;
        // Zero means not measured yet, so only the first size sets it.
        if (contentLabelHeight == 0)
            contentLabelHeight = labels.front().yMax - labels.front().yMin;
        for (size_t i = 0; i < labels.size(); ++i) {
            EXPECT_NEAR(labels[i].yMax - labels[i].yMin, contentLabelHeight, 0.5) << at << " " << labels[i].text;
            // The labels are right-aligned 4 points from the plot, so their right edges agree
            // although the amounts differ in length.
            EXPECT_NEAR(labels[i].xMax, chart->fPlot.origin.x - 4, 2) << at << " " << labels[i].text;
            // Neighbours need 4 free points between them. The small page tests this most, as the
            // same axis has the least height there.
            if (i > 0)
                EXPECT_GE(labels[i].yMin - labels[i - 1].yMax, 4) << at << " " << labels[i].text;
        }
    }
}

// Fails the write at three steps in turn, writing, syncing and renaming. After each, the old file
// must have its old bytes and be alone in its folder, and the error must reach the caller as an
// exception.
TEST_F(ChartDrawing, AFailedWriteLeavesTheReplacedFileWhole) {
    testfiles::TempFolder folder;
    const std::string path = folder.File("Kontoverlauf.pdf");
    const std::string old = "%PDF-1.4 the chart of last year\n";
    testfiles::WriteFile(path, testfiles::Bytes(old.begin(), old.end()));
    ui::SetPutFileHook([&](const ui::PutFileRequest&, ui::PutFileAnswer& answer) {
        answer.path = path;
        answer.replacing = true;
        return int32_t(0);
    });
    TChartWindow* window = NewWindow(800, 600);
    TDateValueChartView* chart = BalanceChart(window);
    for (files::WriteStep failing : {files::WriteStep::kWrite, files::WriteStep::kSync, files::WriteStep::kRename}) {
        // Returns an error number for the chosen step and 0 for the others, which lets them go on.
        // The step is captured by value, as the loop variable changes.
        files::SetWriteStepHook([failing](files::WriteStep step, const std::string&) { return step == failing ? EIO : 0; });
        try {
            chart->DoMenuCommand(cSavePDFCommand);
            // Only reached when the command returned normally, which would mean that the error was
            // swallowed.
            ADD_FAILURE() << "the failed write is raised";
        } catch (const TMAException& failure) {
            EXPECT_NE(failure.error, 0);
        }
        files::SetWriteStepHook(nullptr);
        EXPECT_EQ(FileBytes(path), old) << int(failing);
        // The folder held one file at the start. A count of 2 would mean that a partly written
        // file was left behind.
        EXPECT_EQ(std::distance(fs::directory_iterator(folder.Path()), fs::directory_iterator()), 1)
            << "nothing left beside it";
    }
    // With the hook gone the same chart saves normally, so the failures left nothing that blocks a
    // later attempt.
    chart->DoMenuCommand(cSavePDFCommand);
    EXPECT_EQ(FileBytes(path).rfind("%PDF-", 0), 0u);
    // The old contents begin with "%PDF-" as well, so the check before this one can't show by
    // itself that the file was replaced.
    EXPECT_NE(FileBytes(path), old);
}

TEST_F(ChartDrawing, ADragLeavesAPdfAndASecondDragANumberedOne) {
    if (!HavePoppler())
        GTEST_SKIP() << "poppler-utils are not installed; scripts/install-deps installs them";
    TChartWindow* window = NewWindow(800, 600);
    TDateValueChartView* chart = BalanceChart(window);
    chart->fDocumentName = "Verlauf der Konten im Jahr 2026 und davor"; // cut to 31 characters
    std::vector<std::string> paths;
    for (int drag = 0; drag < 2; ++drag) {
        EventInfo click{};
        click.clickCount = 1;
        TCommand* command = chart->DoMouseCommand(VPoint{10, 10}, click, VPoint{});
        auto* dragCommand = dynamic_cast<TCoreGraphicsViewDragCommand*>(command);
        ASSERT_NE(dragCommand, nullptr);
        EXPECT_EQ(dragCommand->fCommandNumber, cChartDragCommand);
        // The command needs a drag before it can add its flavors. Here the test makes it, without
        // a real mouse movement, and therefore also has to dispose of it.
        ASSERT_EQ(ui::NewDrag(dragCommand->fDrag), ui::noErr);
        dragCommand->AddDragFlavors();
        EXPECT_EQ(dragCommand->fPromiseResult, 0);
        const std::string path = dragCommand->fPromisedPath;
        paths.push_back(path);
        ASSERT_EQ(dragCommand->fDrag->flavors.size(), 2u);
        EXPECT_EQ(dragCommand->fDrag->flavors[0].first, "text/uri-list");
        EXPECT_EQ(dragCommand->fDrag->flavors[0].second.rfind("file://", 0), 0u);
        EXPECT_EQ(dragCommand->fDrag->flavors[1].first, "application/pdf");
        // The drag carries the PDF twice, as a link to the file and as data, and both must be the
        // same document.
        EXPECT_EQ(dragCommand->fDrag->flavors[1].second, FileBytes(path));
        const std::string info = ChartCommandOutput("/usr/bin/pdfinfo '" + path + "' 2>&1");
        EXPECT_NE(info.find("Pages:           1"), std::string::npos) << info;
        struct stat folderMode {};
        ASSERT_EQ(stat(fs::path(path).parent_path().c_str(), &folderMode), 0);
        EXPECT_EQ(folderMode.st_mode & 0777, 0700u) << "the drag folder is the user's alone";
        ui::DisposeDrag(dragCommand->fDrag);
        // The pointer is cleared before the command is freed, so that the command no longer refers
        // to the disposed drag.
        dragCommand->fDrag = nullptr;
        dragCommand->Free();
    }
    // The first 31 characters of the document's name, which here end exactly after the year.
    EXPECT_EQ(fs::path(paths[0]).filename(), "Verlauf der Konten im Jahr 2026");
    EXPECT_NE(paths[1], paths[0]);
    EXPECT_EQ(fs::path(paths[1]).parent_path(), fs::path(paths[0]).parent_path());
    // The cut name has no "1" of its own, so finding one shows that a number was added. The first
    // file still exists at the second drag, which is why a new name is needed.
    EXPECT_NE(fs::path(paths[1]).filename().string().find('1'), std::string::npos) << paths[1];
    // Removed so that the next run finds the plain name free. A file left here would turn the
    // first drag's name into a numbered one and fail the check above.
    for (const std::string& path : paths)
        fs::remove(path);
    // A double click is the view's own, not a drag.
    EventInfo doubleClick{};
    doubleClick.clickCount = 2;
    EXPECT_EQ(dynamic_cast<TCoreGraphicsViewDragCommand*>(chart->DoMouseCommand(VPoint{10, 10}, doubleClick, VPoint{})),
              nullptr);
}

TEST_F(ChartDrawing, TheContextMenuOffersSavingAsPdf) {
    auto* chart = NewChart<TDateValueChartView>(nullptr, 300, 200);
    auto* list = new TContextMenuItemList();
    list->InitContextMenuItemList();
    chart->SetupContextMenu(list);
    ASSERT_EQ(list->GetSize(), 1);
    // The list counts from 1, so At(1) is its only item.
    auto* item = static_cast<TContextMenuItem*>(list->At(1));
    EXPECT_EQ(item->fCommand, cSavePDFCommand);
    EXPECT_EQ(item->fHandler, chart);
    EXPECT_EQ(item->fText, res::GetString(kSavePDFString));
    EXPECT_FALSE(item->fText.empty());
    list->FreeAll();
}

// ------------------------------------------------------------ random series

TEST_F(ChartDrawing, RandomSeriesAreLaidOutAndDrawnWithoutFaults) {
    // The fixed seed makes a failing series come back in the next run. Adding or removing a draw
    // changes the values of the shapes after it.
    std::mt19937 random(20261215);
    struct Shape {
        const char* name;
        int count;
        double low, high;
        // When set, all items get the value of low and nothing is drawn at random for them.
        bool equal;
    } const shapes[] = {
        {"empty", 0, 0, 0, false},           {"one item", 1, -500, 500, false},
        {"equal values", 30, 700, 700, true}, {"ten years of days", 3653, -1e6, 1e6, false},
        {"near plus and minus 1e12", 50, -1e12, 1e12, false}, {"all zero", 20, 0, 0, true},
    };
    for (const Shape& shape : shapes) {
        for (int kind = 0; kind <= 4; ++kind) { // 0 a line, 1..4 bars of each period
            auto* chart = NewChart<TDateValueChartView>(nullptr, 500, 300);
            // Legend and daily ticks change with the kind, so that these options are also run with
            // empty, flat and very large series without a loop of their own.
            chart->fShowLegend = (kind % 2) == 0;
            chart->fDailyTicks = kind == 3;
            TDateValueGraph* graph = nullptr;
            if (kind == 0) {
                graph = static_cast<TDateValueGraph*>(NewObjectOfClass(&TDateValueGraph::ClassRef()));
                graph->InitDateValueGraph();
                graph->fFilled = (random() % 2) == 0;
            } else {
                auto* bars = static_cast<TDateValueBarGraph*>(NewObjectOfClass(&TDateValueBarGraph::ClassRef()));
                bars->InitDateValueBarGraph(static_cast<int16_t>(kind));
                graph = bars;
            }
            graph->fName = shape.name;
            std::uniform_real_distribution<double> value(shape.low, shape.high);
            for (int i = 0; i < shape.count; ++i)
                graph->AddItem(shape.equal ? shape.low : value(random), Day(i));
            chart->AddGraph(graph);
            chart->fFirstDate = Day(0);
            // For the empty series count - 1 would be -1 and the last day would lie before the
            // first. The maximum makes it a range of one day.
            chart->fLastDate = Day(std::max(shape.count - 1, 0));
            chart->RecalculateLayout();
            // Also for equal values, all zeros and no items, where the data span no range
            // themselves. Without a distance between the limits, values could not be mapped to
            // heights.
            EXPECT_GT(chart->fHighest, chart->fLowest) << shape.name << " " << kind;
            EXPECT_GT(chart->fIntervals, 0) << shape.name << " " << kind;
            EXPECT_GT(chart->fPlot.size.height, 0) << shape.name << " " << kind;
            EXPECT_GT(chart->fContentWidth, 0) << shape.name << " " << kind;
            const ChartPicture picture = DrawOnBitmap(chart);
            EXPECT_NE(picture.At(1, 1), 0u) << "the background is drawn";
            if (shape.count > 0 && kind == 0)
                EXPECT_FALSE(chart->MakePDFData().empty());
        }
        auto* pie = NewChart<TPieChartView>(nullptr, 300, 150);
        std::uniform_real_distribution<double> value(shape.low, shape.high);
        // Ten years of days would make 3653 slices; 40 are enough here. The empty and the all zero
        // shape again give a pie without a total.
        for (int i = 0; i < std::min(shape.count, 40); ++i)
            pie->AddSlice("Posten " + std::to_string(i), shape.equal ? shape.low : value(random));
        DrawOnBitmap(pie);
    }
}

// ------------------------------------------------------------ on screen

// What a person sees: the pie's legend keeps its side of the pie and its
// font shrinks with the window; the chart of two named series is laid out
// again for its window, its legend and texts unscaled. The pictures stay in
// the artefacts folder.
class ChartsOnScreen : public ChartDrawing {};

TEST_F(ChartsOnScreen, TheLegendKeepsItsSideAndItsFontShrinksWithTheWindow) {
    TChartWindow* window = NewWindow(480, 240);
    TPieChartView* pie = PieOfThree(window, 480, 240);
    const PieLayout large = ExpectedPieLayout(pie);
    ChartPicture picture = Grab(window, 240);
    picture.bitmap->SavePNG(std::string(ZENTAVO_TEST_ARTEFACT_DIR) + "/pie-480.png");
    EXPECT_TRUE(Near(picture.RgbAt(large.box.origin.x + 6, large.box.origin.y + large.box.size.height / 2),
                     Rgb{0xF0, 0xF0, 0xF0}, 2));

    // First the native window gets its new size, then the framework's window is told, which passes
    // the size on to the pie. Doing only one of them would leave picture and view with different
    // sizes.
    ASSERT_EQ(ui::SetWindowContentBounds(window->fWindow, cg::Rect{{0, 0}, {220, 110}}), ui::noErr);
    window->Resize(220, 110, true);
    // Vertical part first: 110 high and 220 wide.
    ASSERT_EQ(pie->fSize, (VPoint{110, 220}));
    const PieLayout small = ExpectedPieLayout(pie);
    picture = Grab(window, 110);
    picture.bitmap->SavePNG(std::string(ZENTAVO_TEST_ARTEFACT_DIR) + "/pie-220.png");
    ASSERT_TRUE(large.legend);
    ASSERT_TRUE(small.legend);
    // The room for the legend shrinks with the view, and the fitting has to answer with a smaller
    // font, not by dropping the legend, which the two assertions before this rule out.
    EXPECT_LT(small.fontSize, large.fontSize);
    for (const PieLayout* layout : {&large, &small})
        EXPECT_LT(layout->box.origin.x + layout->box.size.width, layout->centre.x - layout->radius)
            << "the legend stays left of the pie";
    EXPECT_TRUE(Near(picture.RgbAt(small.box.origin.x + 4, small.box.origin.y + small.box.size.height / 2),
                     Rgb{0xF0, 0xF0, 0xF0}, 2));
    // The first slice spans 0 to 216 degrees. One point above the horizontal keeps the sample
    // inside it and off its starting edge.
    EXPECT_TRUE(Near(picture.RgbAt(small.centre.x + small.radius / 2, small.centre.y + 1),
                     RgbOfColour(pie->GetSliceColor(1)), 3));
}

TEST_F(ChartsOnScreen, AChartOfTwoNamedSeriesIsLaidOutForItsWindow) {
    TChartWindow* window = NewWindow(900, 700);
    auto* chart = NewChart<TDateValueChartView>(window, 900, 700, kSizeSuperView, kSizeSuperView);
    chart->fDocumentName = "Girokonto und Sparbuch";
    chart->fFirstDate = Day(0);
    chart->fLastDate = Day(99);
    chart->fShowLegend = true;
    const char* names[] = {"Girokonto", "Sparbuch"};
    for (int series = 0; series < 2; ++series) {
        auto* graph = static_cast<TDateValueGraph*>(NewObjectOfClass(&TDateValueGraph::ClassRef()));
        graph->InitDateValueGraph();
        graph->fName = names[series];
        graph->fFilled = series == 0;
        if (series == 1)
            graph->SetLineColor(cg::ColorFromRGB16(0, 0, 52428, 1));
        // One item a week, so 15 per series. The first falls from 150000 through zero at day 50 to
        // -144000 at day 98; the second rises from 40000 to 59600, so the lines cross and both
        // sides of zero are used.
        for (int d = 0; d < 100; d += 7)
            graph->AddItem(series == 0 ? 150000 - d * 3000.0 : 40000 + d * 200.0, Day(d));
        chart->AddGraph(graph);
    }
    SetTodayForTesting([] { return Day(40); });
    chart->RecalculateLayout();
    // The second size is half the first. A drawing that was merely scaled would halve the margins
    // and the legend too; the checks below expect them unchanged, with plots 730 and 280 wide.
    for (auto [width, height] : {std::pair{900, 700}, std::pair{450, 350}}) {
        ASSERT_EQ(ui::SetWindowContentBounds(window->fWindow,
                                             cg::Rect{{0, 0}, {static_cast<float>(width), static_cast<float>(height)}}),
                  ui::noErr);
        window->Resize(width, height, true);
        const ChartPicture picture = Grab(window, chart->fSize.v);
        picture.bitmap->SavePNG(std::string(ZENTAVO_TEST_ARTEFACT_DIR) + "/date-value-" + std::to_string(width) + ".png");
        // The plot spans the window between the margins, and the legend
        // keeps its size: the second series' swatch stands where the
        // unscaled layout puts it.
        EXPECT_FLOAT_EQ(chart->fPlot.size.width, static_cast<float>(width - 100 - 70)) << width;
        EXPECT_FLOAT_EQ(chart->fPlot.origin.y + chart->fPlot.size.height, static_cast<float>(height - 40)) << width;
        const float lh = chart->fLegendLineHeight;
        EXPECT_FLOAT_EQ(lh, 1.4f * 12) << width;
        EXPECT_FLOAT_EQ(chart->fLegendX, 100) << width << ": below the plot, from its left edge";
        EXPECT_FLOAT_EQ(chart->fLegendY, 20) << width;
        // The second entry's swatch, past one item and the gap of 12. In a single row its centre
        // is 56.8 + 20 - 40 - 8.4 = 28.4 above the bottom at both window sizes.
        const float sx = chart->fLegendX + chart->fLegendItemWidth + 12 + lh / 2;
        const float sy = chart->fLegendHeight + chart->fLegendY - 40 - lh / 2;
        EXPECT_TRUE(Near(picture.RgbAt(sx, sy), RgbOfColour(chart->GetGraph(2)->fLineColour), 6))
            << width << ": " << Show(picture.RgbAt(sx, sy));
    }
}

} // namespace
} // namespace charttest
