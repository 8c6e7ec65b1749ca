// The charts' layouts as tables: the value scale, the date-axis density,
// the ranges of series and bars, weekly, monthly and quarterly buckets, the
// pie's legend fitted against its formula with measured label widths, the
// chart's scale to its view, and the distinct slice colours.
#include "ChartTestSupport.h"

// Drives charts, graphs and the pie with small hand-computed inputs and compares the resulting
// fields and return values, without drawing anything. Most tests walk a table of cases: a row sets
// the inputs, the code calls one computing method, and the row's remaining columns hold the
// expected result, with the row's name or input in most failure messages. Charts come from
// NewChart, while graphs are made through their class reference, need their Init call before use,
// and are freed by the test unless they were handed to a chart. The colour tests share one
// generator behind SeedDistinctColors, so the seed must be set before the colours are drawn.
MA_DEFINE_CLASS(charttest::TChartWindow, TView)

// Qt's font set-up keeps fontconfig's caches until the process ends, and its
// X11 platform the session bus connection.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\nleak:libdbus-1.so\n"; }

namespace charttest {
namespace {

constexpr DMYLong D(int year, int month, int day) { return MakeDMYLong(year, month, day); }

class ChartLayout : public ChartTest {};

// A row holds the data range going in (lowest, highest) and the axis coming out. The columns
// depend on each other: intervals is (axisHighest - axisLowest) / step, as in 1300 / 100 = 13 or
// 3e12 / 5e11 = 6.
struct ValueScaleCase {
    const char* name;
    double lowest, highest;
    double axisLowest, axisHighest, step;
    int intervals;
};

// The rows also pin what happens when a limit already lies on a step. A positive highest value
// still gains one step, 5100 becoming 5150, and a negative lowest one drops a step, -100 becoming
// -150, while 4900 and a highest value of -1 stay where they are.
TEST_F(ChartLayout, TheValueScaleTakesWholeStepsAtLeastTwentyPointsApart) {
    const ValueScaleCase cases[] = {
        // No data: step 10 would give 22 intervals of 18.2 points.
        {"no data", -100, 100, -150, 150, 50, 6},
        // Step 10, then 50 (25 intervals of 16 points), then 100.
        {"0 to 1234", 0, 1234, 0, 1300, 100, 13},
        {"a range below 10 steps by 1", 0, 5, 0, 6, 1, 6},
        {"negative values go one step further down", -5, -1, -6, -1, 1, 5},
        {"near plus and minus 1e12", -1e12, 1e12, -1.5e12, 1.5e12, 5e11, 6},
        // v - 100 .. v + 100: step 10 gives 21 intervals, step 50 five.
        {"a single value v, unfilled", 4900, 5100, 4900, 5150, 50, 5},
    };
    auto* chart = NewChart<TDateValueChartView>(nullptr, 600, 500);
    for (const ValueScaleCase& c : cases) {
        // ComputeValueScale reads the data range from these two fields and writes the axis limits
        // back into them, so both must be set again for every row.
        chart->fLowest = c.lowest;
        chart->fHighest = c.highest;
        chart->ComputeValueScale();
        EXPECT_DOUBLE_EQ(chart->fLowest, c.axisLowest) << c.name;
        EXPECT_DOUBLE_EQ(chart->fHighest, c.axisHighest) << c.name;
        EXPECT_DOUBLE_EQ(chart->fValueStep, c.step) << c.name;
        EXPECT_EQ(chart->fIntervals, c.intervals) << c.name;
        // The plot is 400 points high here. The closest row is 13 intervals, about 30.8 points
        // each.
        EXPECT_GE(400.0 / chart->fIntervals, 20.0) << c.name;
    }
}

// pixelsPerDay and divisor form a fraction: 3000 days at 1 / 2 take 1500 points.
struct DensityCase {
    int32_t days;
    int32_t pixelsPerDay, divisor;
    const char* step; // what DrawDateAxis makes of pixels per day div divisor
};

// The division feeding this is an integer one, so 1 pixel per day with divisor 2 arrives as 0 and
// falls through to "year". The thresholds are a copy of the drawing code's and have to change
// together with it.
const char* StepOf(int32_t density) {
    return density >= 20 ? "day" : density >= 2 ? "month, 11 and 21" : density >= 1 ? "month, 16" : "year";
}

// The day counts sit in pairs on both sides of a change: 26 and 27 around 20 pixels per day, 500
// and 501 around 2, 2999 and 3000 around the divisor.
TEST_F(ChartLayout, TheDateAxisDensityFollowsTheNumberOfDays) {
    const DensityCase cases[] = {
        {26, 20, 1, "day"},
        {27, 19, 1, "month, 11 and 21"},
        {500, 2, 1, "month, 11 and 21"},
        {501, 1, 1, "month, 16"},
        {2999, 1, 1, "month, 16"},
        {3000, 1, 2, "year"},
        {3652, 1, 2, "year"}, // ten years of days
    };
    auto* chart = NewChart<TDateValueChartView>(nullptr, 600, 500);
    for (const DensityCase& c : cases) {
        // With no graphs in the chart, the requested dates alone set the range.
        chart->ClearGraphs();
        chart->fFirstDate = D(2020, 1, 1);
        chart->fLastDate = AddToDate(c.days, 0, 0, chart->fFirstDate, false);
        chart->RecalculateLayout();
        // The number of days is the plain difference of the two dates; the last day is not counted
        // on top.
        EXPECT_EQ(chart->fDays, c.days);
        EXPECT_EQ(chart->fPixelsPerDay, c.pixelsPerDay) << c.days;
        EXPECT_EQ(chart->fDayDivisor, c.divisor) << c.days;
        EXPECT_STREQ(StepOf(chart->fPixelsPerDay / chart->fDayDivisor), c.step) << c.days;
        // Multiplying before dividing matters in integers: 3652 * 1 / 2 is 1826, whereas 1 / 2
        // first would give 0.
        EXPECT_FLOAT_EQ(chart->fPlot.size.width, static_cast<float>(c.days * c.pixelsPerDay / c.divisor));
        EXPECT_FLOAT_EQ(chart->DateToX(chart->fLastDate), chart->fPlot.origin.x + chart->fPlot.size.width);
    }
}

// The chart is laid out twice, first empty and then with a single value, to show that a second
// RecalculateLayout starts from the data again and not from the limits the first one left behind.
TEST_F(ChartLayout, TheLayoutStartsFromTheDataOrFromPlusMinusAHundred) {
    auto* chart = NewChart<TDateValueChartView>(nullptr, 600, 500);
    chart->fFirstDate = D(2024, 1, 1);
    chart->fLastDate = D(2024, 3, 1);
    chart->RecalculateLayout();
    EXPECT_DOUBLE_EQ(chart->fLowest, -150);
    EXPECT_DOUBLE_EQ(chart->fHighest, 150);
    EXPECT_EQ(chart->fIntervals, 6);
    EXPECT_EQ(chart->fAxisStart, chart->fFirstDate) << "the date axis shows the requested range";
    EXPECT_EQ(chart->fAxisEnd, chart->fLastDate);

    auto* graph = static_cast<TDateValueGraph*>(NewObjectOfClass(&TDateValueGraph::ClassRef()));
    graph->InitDateValueGraph();
    // A filled series would pull 0 into the range. Unfilled, the lone 5000 becomes 4900 to 5100,
    // and the scale then makes 4900 to 5150 of it.
    graph->fFilled = false;
    graph->AddItem(5000, D(2024, 4, 1)); // after the requested range: the axis widens
    chart->AddGraph(graph);
    chart->RecalculateLayout();
    EXPECT_DOUBLE_EQ(chart->fLowest, 4900);
    EXPECT_DOUBLE_EQ(chart->fHighest, 5150);
    EXPECT_EQ(chart->fAxisEnd, D(2024, 4, 1));
    // Content: plot plus margins; the legend is off.
    EXPECT_EQ(chart->fContentWidth, static_cast<int32_t>(chart->fPlot.size.width) + 100 + 70);
    EXPECT_EQ(chart->fContentHeight, 40 + static_cast<int32_t>(chart->fPlot.size.height) + 80);
    // The height is a whole number of points per interval times the five intervals: 400 / 5 = 80,
    // and 80 * 5 = 400.
    EXPECT_FLOAT_EQ(chart->fPlot.size.height, 400 / 5 * 5);
    // Graphs count from 1, and a number past the end throws, unlike GetItem on a bar graph, which
    // returns null.
    EXPECT_THROW(chart->GetGraph(2), TMAException);
    EXPECT_EQ(chart->GetGraph(1), graph);
}

// The empty row expects an inverted date range, first above last, so a caller that merges ranges
// by minimum and maximum is not affected by it. The bar row crosses a leap day: one day before 1
// March 2024 is 29 February.
TEST_F(ChartLayout, RangesOfSeriesAndBars) {
    struct Case {
        const char* name;
        bool bars, filled;
        std::vector<std::pair<DMYLong, double>> items;
        DMYLong first, last;
        double lowest, highest;
    } const cases[] = {
        {"a filled series includes 0", false, true, {{D(2024, 3, 5), 500}, {D(2024, 3, 9), 700}}, D(2024, 3, 5),
         D(2024, 3, 9), 0, 700},
        {"an unfilled one does not", false, false, {{D(2024, 3, 5), 500}, {D(2024, 3, 9), 700}}, D(2024, 3, 5),
         D(2024, 3, 9), 500, 700},
        {"a filled negative series reaches up to 0", false, true, {{D(2024, 3, 5), -500}}, D(2024, 3, 5),
         D(2024, 3, 5), -500, 0},
        {"daily bars widen by a day", true, true, {{D(2024, 3, 1), 5}, {D(2024, 3, 31), -5}}, D(2024, 2, 29),
         D(2024, 4, 1), -5, 5},
        {"an empty series", false, true, {}, 2147483647, -2147483647, 0, 0},
    };
    for (const Case& c : cases) {
        TDateValueGraph* graph = nullptr;
        if (c.bars) {
            auto* bars = static_cast<TDateValueBarGraph*>(NewObjectOfClass(&TDateValueBarGraph::ClassRef()));
            bars->InitDateValueBarGraph(1);
            graph = bars;
        } else {
            graph = static_cast<TDateValueGraph*>(NewObjectOfClass(&TDateValueGraph::ClassRef()));
            graph->InitDateValueGraph();
        }
        // Set after the Init call so that the row's value is the one GetRange sees.
        graph->fFilled = c.filled;
        for (auto [date, value] : c.items)
            graph->AddItem(value, date);
        DMYLong first = 0, last = 0;
        double lowest = 0, highest = 0;
        graph->GetRange(first, last, lowest, highest);
        EXPECT_EQ(first, c.first) << c.name;
        EXPECT_EQ(last, c.last) << c.name;
        if (!c.items.empty()) {
            EXPECT_DOUBLE_EQ(lowest, c.lowest) << c.name;
            EXPECT_DOUBLE_EQ(highest, c.highest) << c.name;
        } else {
            // The empty series' extremes, made to include 0 as it is filled.
            EXPECT_DOUBLE_EQ(lowest, 0) << c.name;
            EXPECT_DOUBLE_EQ(highest, 0) << c.name;
        }
        graph->Free();
    }
}

// The period codes are 1 for days, 2 for weeks, 3 for months and 4 for quarters. A bar carries the
// first day of its period, except that weeks count from the first date added. Bars keep the order
// in which they were opened, so 2 January stands after 10 January, and a period without dates gets
// no bar: the third quarter is missing between April and October.
TEST_F(ChartLayout, BarsSumIntoWeeksMonthsAndQuarters) {
    struct Case {
        const char* name;
        int16_t period;
        std::vector<DMYLong> dates; // each adds 1
        std::vector<std::pair<DMYLong, double>> bars;
    } const cases[] = {
        // 3 and 12 days after the first bar's start: the first and the
        // second week, which starts 7 days after the first.
        {"weeks stay aligned to the first bar", 2, {D(2024, 1, 3), D(2024, 1, 6), D(2024, 1, 15)},
         {{D(2024, 1, 3), 2}, {D(2024, 1, 10), 1}}},
        {"a date before the week's start opens its own bar", 2, {D(2024, 1, 10), D(2024, 1, 2)},
         {{D(2024, 1, 10), 1}, {D(2024, 1, 2), 1}}},
        {"months", 3, {D(2024, 1, 15), D(2024, 1, 31), D(2024, 2, 1), D(2024, 2, 29)},
         {{D(2024, 1, 1), 2}, {D(2024, 2, 1), 2}}},
        {"quarters", 4, {D(2024, 2, 10), D(2024, 3, 31), D(2024, 4, 1), D(2024, 12, 31)},
         {{D(2024, 1, 1), 2}, {D(2024, 4, 1), 1}, {D(2024, 10, 1), 1}}},
        {"days", 1, {D(2024, 5, 1), D(2024, 5, 1), D(2024, 5, 2)}, {{D(2024, 5, 1), 2}, {D(2024, 5, 2), 1}}},
    };
    for (const Case& c : cases) {
        auto* bars = static_cast<TDateValueBarGraph*>(NewObjectOfClass(&TDateValueBarGraph::ClassRef()));
        bars->InitDateValueBarGraph(c.period);
        for (DMYLong date : c.dates)
            bars->AddItem(1, date);
        // An assertion, not an expectation: the loop below dereferences GetItem, which returns
        // null beyond the last bar.
        ASSERT_EQ(bars->GetCount(), static_cast<int32_t>(c.bars.size())) << c.name;
        for (size_t i = 0; i < c.bars.size(); ++i) {
            EXPECT_EQ(bars->GetItem(static_cast<int32_t>(i + 1))->fDate, c.bars[i].first) << c.name << " bar " << i;
            EXPECT_DOUBLE_EQ(bars->GetItem(static_cast<int32_t>(i + 1))->fValue, c.bars[i].second) << c.name;
        }
        // Items count from 1, so 0 and count + 1 are the nearest numbers outside the range.
        EXPECT_EQ(bars->GetItem(0), nullptr);
        EXPECT_EQ(bars->GetItem(bars->GetCount() + 1), nullptr);
        bars->Free();
    }
    auto* quarters = static_cast<TDateValueBarGraph*>(NewObjectOfClass(&TDateValueBarGraph::ClassRef()));
    quarters->InitDateValueBarGraph(4);
    // PeriodEnd gives the last day inside the quarter, not the first day of the next one.
    const std::pair<DMYLong, DMYLong> ends[] = {{D(2023, 1, 1), D(2023, 3, 31)},
                                                {D(2023, 4, 1), D(2023, 6, 30)},
                                                {D(2023, 7, 1), D(2023, 9, 30)},
                                                {D(2023, 10, 1), D(2023, 12, 31)}};
    for (auto [start, end] : ends)
        EXPECT_EQ(quarters->PeriodEnd(start), end);
    quarters->Free();
}

// The first item grows 10, 15, 22. The cumulative 3 on a new date then opens a second item that
// starts from the previous value: 22 + 3 = 25.
TEST_F(ChartLayout, SumsAndCumulativeItems) {
    auto* graph = static_cast<TDateValueGraph*>(NewObjectOfClass(&TDateValueGraph::ClassRef()));
    graph->InitDateValueGraph();
    graph->AddOrSumItem(10, D(2024, 1, 1));
    graph->AddOrSumItem(5, D(2024, 1, 1));
    graph->AddCumulativeItem(7, D(2024, 1, 1)); // same date: the last takes the sum
    graph->AddCumulativeItem(3, D(2024, 1, 2));
    ASSERT_EQ(graph->GetCount(), 2);
    EXPECT_DOUBLE_EQ(graph->GetItem(1)->fValue, 22);
    EXPECT_DOUBLE_EQ(graph->GetItem(2)->fValue, 25);
    graph->Free();
}

TEST_F(ChartLayout, TheLegendFitsAtTheLargestFontOfItsFormula) {
    auto* pie = NewChart<TPieChartView>(nullptr, 400, 200);
    const std::string label = "Lebensmittel";
    // Text widths depend on the fonts installed, so the expected width is built from a measurement
    // in the pie's own font instead of a fixed number.
    const float width13 = cg::TextAdvance(ChartText(label), cg::Font{pie->fFontName, 13, 0});
    pie->AddSlice(label, 1);
    cg::Size legend;
    float fontSize = 0, lineHeight = 0;
    // The box is far larger than needed, which leaves 13 as the upper limit of the font size. One
    // label takes 1.4 * 13 + 40 = 58.2 points of height.
    ASSERT_TRUE(pie->FitLegend(cg::Size{1000, 1000}, legend, fontSize, lineHeight));
    EXPECT_FLOAT_EQ(fontSize, 13);
    EXPECT_FLOAT_EQ(lineHeight, 1.4f * 13);
    EXPECT_NEAR(legend.width, 1.5 * 1.4 * 13 + width13 + 40, 0.01);
    EXPECT_NEAR(legend.height, 1.4 * 13 + 40, 0.01);

    // Three labels in 60 points: (1.5 * 3 - 0.5) * 1.4 * f + 40 <= 60 first
    // holds at f = 3.
    pie->AddSlice("B", 1);
    pie->AddSlice("C", 1);
    // Size 4 would need 4 * 1.4 * 4 + 40 = 62.4 points and misses the 60; size 3 needs 56.8.
    ASSERT_TRUE(pie->FitLegend(cg::Size{1000, 60}, legend, fontSize, lineHeight));
    EXPECT_FLOAT_EQ(fontSize, 3);
    EXPECT_NEAR(legend.height, 4 * 1.4 * 3 + 40, 0.01);
    // Narrow: the widest label decides.
    const float wide = cg::TextAdvance(ChartText(label), cg::Font{pie->fFontName, 8, 0});
    // The extra 0.01 keeps float rounding from pushing size 8 just over the available width. Size
    // 9 needs over 2 points more for the 1.5 * 1.4 * f part alone.
    const float available = static_cast<float>(1.5 * 1.4 * 8 + wide + 40) + 0.01f;
    ASSERT_TRUE(pie->FitLegend(cg::Size{available, 1000}, legend, fontSize, lineHeight));
    EXPECT_FLOAT_EQ(fontSize, 8);
    // Not even size 2 fits: no legend.
    EXPECT_FALSE(pie->FitLegend(cg::Size{1000, 30}, legend, fontSize, lineHeight));
}

// The content is 600 by 400 and the view 300 by 100, so the plain factors are 300 / 600 = 0.5 and
// 100 / 400 = 0.25. With a variable width, 600 * 0.25 gives the 150. With both variable there is
// no view size to scale to: the factors are 0 and the computed size is the content's own.
TEST_F(ChartLayout, TheScaleFollowsTheViewAndItsDeterminers) {
    struct Case {
        const char* name;
        int16_t hDeterminer, vDeterminer;
        bool keepProportions;
        float xFactor, yFactor;
        VPoint computed; // v, h
    } const cases[] = {
        {"fixed both ways", kSizeFixed, kSizeFixed, false, 0.5f, 0.25f, {100, 300}},
        {"kept proportions take the smaller", kSizeFixed, kSizeFixed, true, 0.25f, 0.25f, {100, 300}},
        // Width follows the content at the height's factor.
        {"width from the content", kSizeVariable, kSizeFixed, false, 0.25f, 0.25f, {100, 150}},
        {"both from the content", kSizeVariable, kSizeVariable, false, 0, 0, {400, 600}},
    };
    for (const Case& c : cases) {
        auto* chart = NewChart<TDateValueChartView>(nullptr, 300, 100, c.hDeterminer, c.vDeterminer);
        chart->Resize(300, 100, false);
        // Set by hand in place of a layout run, to give round factors.
        chart->fContentWidth = 600;
        chart->fContentHeight = 400;
        chart->fKeepProportions = c.keepProportions;
        // Starting at -1 tells a factor of 0 that GetScale wrote from one it left untouched.
        float x = -1, y = -1;
        chart->GetScale(300, 100, x, y);
        EXPECT_FLOAT_EQ(x, c.xFactor) << c.name;
        EXPECT_FLOAT_EQ(y, c.yFactor) << c.name;
        VPoint size = chart->fSize;
        chart->ComputeSize(size);
        EXPECT_EQ(size, c.computed) << c.name;
    }
}

// Every new colour is given the ones before it and has to keep its distance from them. Ten colours
// make 45 pairs, checked for each of 500 seeds.
TEST_F(ChartLayout, TenSliceColoursDifferInSomeComponentByNineThousand) {
    for (uint32_t seed = 1; seed <= 500; ++seed) {
        SeedDistinctColors(seed);
        std::vector<cg::Color> colours;
        for (int i = 0; i < 10; ++i)
            colours.push_back(NewDistinctColor(colours, 0, 65535, 1.0f, 9000));
        for (size_t a = 0; a < colours.size(); ++a)
            for (size_t b = a + 1; b < colours.size(); ++b) {
                const RGBColor x = GetCGColorRGB(colours[a]), y = GetCGColorRGB(colours[b]);
                // The largest of the three differences counts, so two colours may agree in two
                // components as long as the third is 9000 or more apart.
                const int most = std::max({std::abs(x.red - y.red), std::abs(x.green - y.green),
                                           std::abs(x.blue - y.blue)});
                EXPECT_GE(most, 9000) << "seed " << seed << " colours " << a << " and " << b;
            }
    }
    // One seed gives one sequence.
    SeedDistinctColors(77);
    const cg::Color first = NewDistinctColor({}, 0, 65535, 1, 9000);
    SeedDistinctColors(77);
    EXPECT_EQ(NewDistinctColor({}, 0, 65535, 1, 9000), first);
    // Base and range bound the components; the alpha is kept.
    const RGBColor bounded = GetCGColorRGB(NewDistinctColor({}, 1000, 10, 0.5f, 9000));
    for (int component : {int{bounded.red}, int{bounded.green}, int{bounded.blue}}) {
        EXPECT_GE(component, 1000);
        EXPECT_LT(component, 1010);
    }
}

// The tolerance is strict and applies to each component by itself: 8999 in all three is still
// close, while 9000 in a single one is not, whichever its sign. NewDistinctColor's distance test
// above uses the same boundary from the other side.
TEST_F(ChartLayout, ColoursAreCloseBelowTheTolerance) {
    const RGBColor base{10000, 20000, 30000};
    struct Case {
        int dr, dg, db;
        bool close;
    } const cases[] = {
        {0, 0, 0, true},         {8999, 0, 0, true},      {9000, 0, 0, false},    {0, -8999, 0, true},
        {0, -9000, 0, false},    {0, 0, 9000, false},     {8999, 8999, -8999, true},
    };
    for (const Case& c : cases) {
        const cg::Color colour = cg::ColorFromRGB16(static_cast<uint16_t>(base.red + c.dr),
                                                    static_cast<uint16_t>(base.green + c.dg),
                                                    static_cast<uint16_t>(base.blue + c.db), 1);
        EXPECT_EQ(ColorsAreClose(base, colour, 9000), c.close) << c.dr << " " << c.dg << " " << c.db;
    }
    // Conversion to 16 bits rounds instead of truncating: 0.5 * 65535 = 32767.5 becomes 32768.
    EXPECT_EQ(GetCGColorRGB(cg::Color{1, 0.5f, 0, 1}), (RGBColor{65535, 32768, 0}));
}

} // namespace
} // namespace charttest
