// The history's and the evaluation's charts and rows as a person sees
// them: the total filled green above and red below zero, one line per
// account continued to the last date, the credit line level at minus its
// sum, no legend for the total alone; income bars above and expense bars
// below zero; future rows italic and difference rows in red text.
#include <gtest/gtest.h>

#include "ChartTestSupport.h"
#include "TestFiles.h"
#include "cg/Images.h"
#include "ui/FileDialogs.h"
#include "UEigenkonto.h"
#include "UKontoAuswertung.h"
#include "UKontoverlauf.h"

namespace kontoverlaufcharttest {

using namespace charttest;

// Tests put movements into rows_ with Add and let FillVerlaufChart turn them into graphs. Two
// accounts, Giro and Spar, are shared by the rows, and the current date is pinned to 10 March 2024
// so that past and future do not depend on the clock.
class VerlaufChart : public ChartTest {
protected:
    void SetUp() override
    {
        ChartTest::SetUp();
        SetTodayForTesting([] { return MakeDMYLong(2024, 3, 10); });
        for (int i = 0; i < 2; ++i) {
            accounts_[i] = new TEigenkonto();
            accounts_[i]->IEigenkonto(100 + i, nullptr);
            accounts_[i]->SetBezeichnung(i == 0 ? "Giro" : "Spar");
        }
        rows_ = new TKontoVerlaufItemList();
        rows_->InitKontoVerlaufItemList();
    }
    void TearDown() override
    {
        // The rows were given pointers to the accounts, so they go first and the accounts are
        // released after them.
        rows_->FreeWithItems();
        for (TEigenkonto* account : accounts_)
            ReleaseEntity(account);
        ChartTest::TearDown();
    }
    // The amount is a movement and not a balance. A negative account index makes a row without an
    // account; with amount 0 it changes no balance but still carries the chart on to its date.
    void Add(int account, int day, double amount)
    {
        auto* item = new TKontoVerlaufItem();
        item->InitKontoVerlaufItem(account < 0 ? nullptr : accounts_[account], nullptr, false, kVerlaufEintrag, "x",
                                   MakeDMYLong(2024, 3, day), MakeDMYLong(2024, 3, day), kWaehrungEUR);
        item->fBetrag = amount;
        // The qualified call uses the plain list's insertion and bypasses any that the derived
        // list may have. Rows therefore stay in the order of the calls, and the tests add them by
        // date.
        rows_->TList::InsertLast(item);
    }
    TEigenkonto* accounts_[2] = {nullptr, nullptr};
    TKontoVerlaufItemList* rows_ = nullptr;
};

TEST_F(VerlaufChart, ModesGiveTheTotalTheAccountsOrBothAndTheCreditLineWhenItFits)
{
    // The total runs 50000, 70000, -20000, -10000; Giro ends at -30000 and Spar at 20000. The
    // lowest total of -20000 decides about the credit line: 15000 lies within the range and is
    // drawn, 30000 would lie below it and is left out.
    Add(0, 1, 50000);
    Add(1, 2, 20000);
    Add(0, 5, -90000);
    Add(0, 8, 10000);
    Add(-1, 20, 0);
    auto* chart = NewChart<TDateValueChartView>(nullptr, 800, 600);
    // Mode 3 is the total alone, mode 2 the two accounts, mode 1 all three. A credit line that
    // fits adds one graph but no legend.
    struct Case {
        int16_t mode;
        double credit;
        int graphs;
        bool legend;
        bool creditLine;
    } cases[] = {
        {3, 0, 1, false, false},    {2, 0, 2, true, false},      {1, 0, 3, true, false},
        {3, 15000, 2, false, true}, {3, 30000, 1, false, false},
    };
    for (const Case& c : cases) {
        // The same chart is filled again for each case, so the count below also shows that the
        // graphs of the previous case are gone.
        FillVerlaufChart(chart, rows_, "Verlauf", c.credit, c.mode);
        ASSERT_EQ(static_cast<int>(chart->fGraphs.size()), c.graphs) << c.mode << ' ' << c.credit;
        EXPECT_EQ(chart->fShowLegend, c.legend);
        EXPECT_EQ(chart->fFirstDate, MakeDMYLong(2024, 3, 1));
        EXPECT_EQ(chart->fLastDate, MakeDMYLong(2024, 3, 20));
        // Walks the graphs in their fixed order: the credit line if there is one, then the total
        // unless the mode is 2, then the accounts.
        size_t next = 0;
        if (c.creditLine) {
            TDateValueGraph* line = chart->fGraphs[next++];
            EXPECT_FALSE(line->fFilled);
            EXPECT_EQ(line->fLineWidth, 1);
            EXPECT_EQ(RgbOfColour(line->fLineColour).red, 255);
            // Two points are enough for a level line, the second of them on the chart's last date.
            ASSERT_EQ(line->GetCount(), 2);
            EXPECT_EQ(line->GetItem(1)->fValue, -15000);
            EXPECT_EQ(line->GetItem(2)->fValue, -15000);
            EXPECT_EQ(line->GetItem(2)->fDate, MakeDMYLong(2024, 3, 20));
        }
        if (c.mode != 2) {
            TDateValueGraph* total = chart->fGraphs[next++];
            EXPECT_TRUE(total->fFilled);
            EXPECT_FLOAT_EQ(total->fFillColour.alpha, 0.3f);
            // 50000 + 20000 - 90000 + 10000 = -10000.
            EXPECT_EQ(total->GetItem(total->GetCount())->fValue, -10000);
        }
        // Collects the colours of the account lines, each of which has to differ from all before
        // it. In mode 3 no graph is left at this point and the loop does not run.
        std::vector<cg::Color> seen;
        for (; next < chart->fGraphs.size(); ++next) {
            TDateValueGraph* line = chart->fGraphs[next];
            EXPECT_FALSE(line->fFilled);
            // Each account's line runs flat to the chart's last date.
            TDateValueGraphItem* last = line->GetItem(line->GetCount());
            // Giro's last movement is on the 8th, so its point on the 20th is an added one that
            // repeats the balance of -30000.
            EXPECT_EQ(last->fDate, MakeDMYLong(2024, 3, 20)) << line->fName;
            EXPECT_EQ(last->fValue, line->GetItem(line->GetCount() - 1)->fValue) << line->fName;
            for (const cg::Color& other : seen)
                EXPECT_FALSE(other == line->fLineColour);
            seen.push_back(line->fLineColour);
        }
    }
}

TEST_F(VerlaufChart, TheTotalIsGreenAboveAndRedBelowZero)
{
    // The balance is 50000 up to the 10th and -50000 from then on. The positive area thus fills
    // the upper left and the negative one the lower right, which the comparison of the corners
    // below depends on.
    Add(0, 1, 50000);
    Add(0, 10, -100000);
    Add(-1, 20, 0);
    auto* chart = NewChart<TDateValueChartView>(nullptr, 800, 600);
    FillVerlaufChart(chart, rows_, "", 0, 3);
    ChartPicture picture = DrawOnBitmap(chart);
    // The picture is kept for looking at; the checks work on the bitmap in memory.
    picture.bitmap->SavePNG(std::string(ZENTAVO_TEST_ARTEFACT_DIR) + "/balance-history-chart.png");
    // In the picture's rows from the top: every green pixel (the filled
    // positive total) lies above and left of every red one (the negative
    // total after the step down).
    int greenMaxX = -1, greenMaxY = -1, redMinX = 1 << 20, redMinY = 1 << 20, greens = 0, reds = 0;
    for (int y = 0; y < chart->fSize.v; ++y)
        for (int x = 0; x < chart->fSize.h; ++x) {
            const Rgb c = RgbOfPixel(picture.bitmap->PixelAt(x, y));
            // The margin of 40 leaves out grey and white, where the channels are about equal, but
            // still catches the fill, which is only 30 percent opaque and so rather pale.
            if (c.green > c.red + 40 && c.green > c.blue + 40) {
                ++greens;
                greenMaxX = std::max(greenMaxX, x);
                greenMaxY = std::max(greenMaxY, y);
            } else if (c.red > c.green + 40 && c.red > c.blue + 40) {
                ++reds;
                redMinX = std::min(redMinX, x);
                redMinY = std::min(redMinY, y);
            }
        }
    // A thousand pixels take an area and not just an outline. These checks also give the two below
    // their meaning: with no coloured pixel at all, the starting values would satisfy them.
    EXPECT_GT(greens, 1000);
    EXPECT_GT(reds, 1000);
    // Two pixels of tolerance allow for blended edges at the step and at the zero line.
    EXPECT_LE(greenMaxX, redMinX + 2);
    EXPECT_LE(greenMaxY, redMinY + 2);
}

// The history's chart saved as PDF, read back by poppler: the title, the
// legend with each account's name except for the total alone, and on the
// page rendered at 72 dpi the green fill above the red one.
TEST_F(VerlaufChart, SavedAsPdfItShowsTheTitleTheLegendAndTheFillsOnThePage)
{
    if (!HavePoppler())
        GTEST_SKIP() << "poppler-utils (pdftotext, pdftoppm) are not installed; scripts/install-deps installs them";
    Add(0, 1, 50000);
    Add(1, 2, 20000);
    Add(0, 10, -100000);
    Add(-1, 20, 0);
    testfiles::TempFolder folder;
    const std::string path = folder.File("Kontoverlauf.pdf");
    // Answers the save dialog in place of a user: it supplies the path and returns 0. From the
    // second mode on the file already exists and the answer reports that it is being replaced.
    ui::SetPutFileHook([&](const ui::PutFileRequest&, ui::PutFileAnswer& answer) {
        answer.path = path;
        answer.replacing = access(path.c_str(), F_OK) == 0;
        return int32_t(0);
    });
    TChartWindow* window = NewWindow(800, 600);
    auto* chart = NewChart<TDateValueChartView>(window, 800, 600);
    chart->fDocumentName = "Kontoverlauf";
    const struct {
        int16_t mode;
        bool legend;
        // Mode 2 has no filled total, so its minimum of 0 demands nothing.
        int greens, reds; // at least, on the page
    } cases[] = {{1, true, 200, 200}, {2, true, 0, 0}, {3, false, 200, 200}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        FillVerlaufChart(chart, rows_, "Saldenverlauf", 0, c.mode);
        chart->RecalculateLayout();
        chart->DoMenuCommand(cSavePDFCommand);
        const std::string text = ChartCommandOutput("/usr/bin/pdftotext -layout '" + path + "' - 2>/dev/null");
        EXPECT_NE(text.find("Saldenverlauf"), std::string::npos) << text;
        // Neither the title nor the document name contains an account name, so finding one in the
        // text means that the legend was drawn.
        EXPECT_EQ(text.find("Giro") != std::string::npos, c.legend) << text;
        EXPECT_EQ(text.find("Spar") != std::string::npos, c.legend) << text;
        const std::string prefix = folder.File("page");
        // With -singlefile the picture is named page.png, without a page number, which is the name
        // read next.
        ChartCommandOutput("/usr/bin/pdftoppm -r 72 -png -singlefile '" + path + "' '" + prefix + "'");
        auto rendered = cg::ImageSource::FromFile(prefix + ".png");
        ASSERT_TRUE(rendered && rendered->Count() == 1);
        const cg::Bitmap& page = *rendered->ImageAt(0);
        // The filled total: green above zero, red below it after the step
        // down (mode 2 has the accounts' lines only).
        int greenMaxY = -1, redMinY = 1 << 20, greens = 0, reds = 0;
        for (int y = 0; y < page.Height(); ++y)
            for (int x = 0; x < page.Width(); ++x) {
                const Rgb p = RgbOfPixel(page.PixelAt(x, y));
                if (p.green > p.red + 40 && p.green > p.blue + 40) {
                    ++greens;
                    greenMaxY = std::max(greenMaxY, y);
                } else if (p.red > p.green + 40 && p.red > p.blue + 40) {
                    ++reds;
                    redMinY = std::min(redMinY, y);
                }
            }
        EXPECT_GE(greens, c.greens);
        EXPECT_GE(reds, c.reds);
        // With the total alone nothing else is green or red.
        if (!c.legend)
            EXPECT_LE(greenMaxY, redMinY + 2);
    }
    // The hook refers to the local path and must not stay installed beyond this test.
    ui::SetPutFileHook(nullptr);
}

TEST_F(VerlaufChart, DifferenceRowsAloneDrawRedTextAndFutureRowsDrawOtherwise)
{
    // Draws one row on a white ground of its own. The context lives in an inner block so that it
    // is finished before the bitmap is handed out and its pixels are read.
    auto draw = [](TKontoVerlaufItem* item) {
        auto picture = std::make_unique<cg::Bitmap>(560, 40);
        {
            cg::Context context(*picture);
            context.SetFillColor(cg::ColorFromRGB16(65535, 65535, 65535, 1));
            context.FillRect(cg::Rect{{0, 0}, {560, 40}});
            TextStyle style;
            style.size = 12;
            item->DrawCell(&context, CGRect{{0, 0}, {560, 40}}, style, 1);
        }
        return picture;
    };
    auto reds = [](const cg::Bitmap& bitmap) {
        int n = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 560; ++x) {
                const Rgb c = RgbOfPixel(bitmap.PixelAt(x, y));
                // The comparison counts as 0 or 1. White fails because its green and blue are too
                // high, and black because its red is too low.
                n += c.red > 150 && c.green < 110 && c.blue < 110;
            }
        return n;
    };
    struct Case {
        int16_t state;
        bool red;
    } cases[] = {{kVerlaufSchlicht, false}, {kVerlaufSaldoDifferenz, true}};
    for (const Case& c : cases) {
        auto* item = new TKontoVerlaufItem();
        item->InitKontoVerlaufItem(accounts_[0], nullptr, false, kVerlaufEintrag, "Miete", MakeDMYLong(2024, 3, 1),
                                   MakeDMYLong(2024, 3, 1), kWaehrungEUR);
        // The amount is negative in both cases, so the red must come from the state and not from
        // the sign.
        item->fBetrag = -1;
        item->fState = c.state;
        EXPECT_EQ(reds(*draw(item)) > 0, c.red) << c.state;
        item->Free();
    }
    // The same row once in the past and once in the future.
    auto* item = new TKontoVerlaufItem();
    item->InitKontoVerlaufItem(accounts_[0], nullptr, false, kVerlaufEintrag, "Miete", MakeDMYLong(2024, 3, 12),
                               MakeDMYLong(2024, 3, 12), kWaehrungEUR);
    // The date of the row, 12 March, stays as it is and the current date moves around it: on the
    // 20th the row is past, on the 10th it is still to come. The date is looked up while drawing,
    // so one item serves for both pictures.
    SetTodayForTesting([] { return MakeDMYLong(2024, 3, 20); });
    auto past = draw(item);
    SetTodayForTesting([] { return MakeDMYLong(2024, 3, 10); });
    auto future = draw(item);
    int differ = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 560; ++x)
            differ += past->PixelAt(x, y) != future->PixelAt(x, y);
    // Asks for more than a few stray pixels, without fixing how the future row looks. The next
    // check adds that it is set apart by something other than red text.
    EXPECT_GT(differ, 10);
    EXPECT_EQ(reds(*future), 0);
    item->Free();
}

TEST_F(VerlaufChart, EvaluationBarsStandAboveAndBelowZeroAndLinesTakeOnePointADay)
{
    auto* rows = new TKontoAuswertungItemList();
    rows->InitKontoAuswertungItemList();
    // Amount and running sum are given separately because the two forms of the chart use different
    // ones: the amounts decide the direction of the bars, the sums are the values of the lines.
    auto add = [&](int16_t kind, int day, double amount, double sum) {
        auto* item = new TKontoAuswertungItem();
        item->InitKontoAuswertungItem(nullptr, nullptr, kind, "x", MakeDMYLong(2024, 4, day), kWaehrungEUR);
        item->fBetrag = amount;
        item->fSumme = sum;
        rows->TList::InsertLast(item);
    };
    // The title on the 1st and the sum rows on the 30th give the chart its date range, but they
    // must not become points themselves.
    add(kAuswertungTitel, 1, 0, 0);
    add(kAuswertungEinnahme, 3, 1000, 1000);
    add(kAuswertungEinnahme, 3, 500, 1500);
    add(kAuswertungEinnahme, 9, 200, 1700);
    add(kAuswertungSumme, 30, 1700, 1700);
    add(kAuswertungAusgabe, 4, 300, 300);
    add(kAuswertungAusgabenSumme, 30, 300, 300);
    auto* chart = NewChart<TDateValueChartView>(nullptr, 800, 600);
    FillAuswertungChart(chart, rows, "", true, 1);
    ASSERT_EQ(chart->fGraphs.size(), 2u);
    EXPECT_EQ(chart->fFirstDate, MakeDMYLong(2024, 4, 1));
    EXPECT_EQ(chart->fLastDate, MakeDMYLong(2024, 4, 30));
    // Expense amounts are positive in the rows, and the chart turns them round: income stands
    // strictly above zero and expenses strictly below.
    for (int32_t i = 1; i <= chart->fGraphs[0]->GetCount(); ++i)
        EXPECT_GT(chart->fGraphs[0]->GetItem(i)->fValue, 0);
    for (int32_t i = 1; i <= chart->fGraphs[1]->GetCount(); ++i)
        EXPECT_LT(chart->fGraphs[1]->GetItem(i)->fValue, 0);
    FillAuswertungChart(chart, rows, "", false, 1);
    // Fetched anew after the second fill, since the graphs of the first one are replaced.
    TDateValueGraph* income = chart->fGraphs[0];
    // The two incomes of 3 April share one point with the later sum, 1500, and 9 April follows
    // with 1700. A third point would mean that the sum row of the 30th had been drawn as well.
    ASSERT_EQ(income->GetCount(), 2);
    EXPECT_EQ(income->GetItem(1)->fValue, 1500);
    EXPECT_EQ(income->GetItem(2)->fValue, 1700);
    EXPECT_EQ(chart->fGraphs[1]->GetItem(1)->fValue, -300);
    rows->FreeWithItems();
}

} // namespace kontoverlaufcharttest
