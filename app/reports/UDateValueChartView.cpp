/*
 * Lays out and draws charts of values over dates, as stepped lines or as bars per period. The
 * chart owns its series and each series owns its items. After the series are added,
 * RecalculateLayout collects their ranges, chooses the value scale and works out the content size;
 * it has to run before the first drawing. At drawing time DrawContent fits the plot to the actual
 * size, paints background, axes and legend, and then lets each series draw itself, converting its
 * dates and values through the chart's DateToX and ValueToY. Values are amounts in cents where
 * they are shown as labels.
 */
#include "UDateValueChartView.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "UFailure.h"
#include "UZentavoDialogItems.h"

MA_DEFINE_CLASS(TDateValueGraphItem, TMAObject)
MA_DEFINE_CLASS(TDateValueGraph, TMAObject)
MA_DEFINE_CLASS(TDateValueBarGraph, TDateValueGraph)
MA_DEFINE_CLASS(TDateValueChartView, TCGContextView)

namespace {

// Start values beyond expected amounts, so the first item replaces both. RecalculateLayout also
// compares with them to recognise that no series had a value.
constexpr double kNoLowest = 1.0e99;
constexpr double kNoHighest = -1.0e99;
constexpr DMYLong kMaxLongInt = std::numeric_limits<int32_t>::max();
constexpr int16_t kDeterminerVariable = 4;
constexpr int32_t kMaxTicks = 200000;
// Angles count counter-clockwise, so the negative sign makes the labels run downwards to the
// right, away from the plot.
constexpr float kDateLabelAngle = static_cast<float>(-M_PI / 4);

// The year sits above bit 16 and the month in the byte below it: 0x07E8030F has year 2024 and
// month 3. This is why dates can be compared as plain numbers throughout.
int32_t YearOf(DMYLong date) { return date >> 16; }
int32_t MonthOf(DMYLong date) { return (date >> 8) & 0xFF; }
DMYLong FirstOfMonth(DMYLong date) { return MakeDMYLong(YearOf(date), MonthOf(date), 1); }
DMYLong WithDay(DMYLong date, int32_t day) { return MakeDMYLong(YearOf(date), MonthOf(date), day); }
// One month on and one day back from the first, which leaves month lengths and leap years to
// AddToDate.
DMYLong LastOfMonth(DMYLong date) { return AddToDate(-1, 1, 0, FirstOfMonth(date), false); }
DMYLong DaysLater(DMYLong date, int32_t days) { return AddToDate(days, 0, 0, date, false); }

cg::Color WithAlpha(cg::Color colour, float alpha) {
    colour.alpha = alpha;
    return colour;
}

} // namespace

// ------------------------------------------------------------ items and series

void TDateValueGraphItem::InitDateValueGraphItem(double value, DMYLong date) {
    fValue = value;
    fDate = date;
}

void TDateValueGraph::InitDateValueGraph() {
    fLineWidth = 2.0f;
    fLineColour = cg::ColorFromRGB16(0, 46260, 0, 1);
    fNegativeLineColour = cg::ColorFromRGB16(65535, 0, 0, 1);
    fFilled = true;
    fFillColour = cg::ColorFromRGB16(0, 29555, 0, 0.65f);
    fNegativeFillColour = cg::ColorFromRGB16(41120, 0, 0, 0.65f);
    fName.clear();
    fItems.clear();
}

// The series owns its items, so they go with it; pointers from GetItem are invalid afterwards.
void TDateValueGraph::Free() {
    for (TDateValueGraphItem* item : fItems)
        item->Free();
    fItems.clear();
    TMAObject::Free();
}

void TDateValueGraph::SetLineColor(const cg::Color& colour) { fLineColour = colour; }
void TDateValueGraph::SetNegativeLineColor(const cg::Color& colour) { fNegativeLineColour = colour; }
void TDateValueGraph::SetFillColor(const cg::Color& colour) { fFillColour = colour; }
void TDateValueGraph::SetNegativeFillColor(const cg::Color& colour) { fNegativeFillColour = colour; }
void TDateValueGraph::SetLineAlpha(float alpha) { fLineColour = WithAlpha(fLineColour, alpha); }
void TDateValueGraph::SetNegativeLineAlpha(float alpha) { fNegativeLineColour = WithAlpha(fNegativeLineColour, alpha); }
void TDateValueGraph::SetFillAlpha(float alpha) { fFillColour = WithAlpha(fFillColour, alpha); }
void TDateValueGraph::SetNegativeFillAlpha(float alpha) { fNegativeFillColour = WithAlpha(fNegativeFillColour, alpha); }

void TDateValueGraph::AppendItem(double value, DMYLong date) {
    auto* item = static_cast<TDateValueGraphItem*>(NewObjectOfClass(&TDateValueGraphItem::ClassRef()));
    FailNil(item);
    item->InitDateValueGraphItem(value, date);
    fItems.push_back(item);
}

void TDateValueGraph::AddItem(double value, DMYLong date) { AppendItem(value, date); }

// Compares with the last item alone, so values of one day merge just when they are added one after
// another. 100 and then 50 for the same day give one item of 150.
void TDateValueGraph::AddOrSumItem(double value, DMYLong date) {
    if (!fItems.empty() && fItems.back()->fDate == date)
        fItems.back()->fValue += value;
    else
        AppendItem(value, date);
}

// Each item holds the running total up to its date. Adding 100 and 50 on one day and -30 on the
// next gives the items 150 and 120. The values must therefore arrive in date order.
void TDateValueGraph::AddCumulativeItem(double value, DMYLong date) {
    const double sum = fItems.empty() ? value : fItems.back()->fValue + value;
    if (!fItems.empty() && fItems.back()->fDate == date)
        fItems.back()->fValue = sum;
    else
        AppendItem(sum, date);
}

// Counts from 1. An index outside the list gives null, whereas the chart's GetGraph raises a
// failure.
TDateValueGraphItem* TDateValueGraph::GetItem(int32_t index) {
    if (index < 1 || static_cast<size_t>(index) > fItems.size())
        return nullptr;
    return fItems[static_cast<size_t>(index - 1)];
}

int32_t TDateValueGraph::GetCount() { return static_cast<int32_t>(fItems.size()); }

// For a series without items the first date comes out after the last one, so a caller has to check
// GetCount before using the dates.
void TDateValueGraph::GetRange(DMYLong& firstDate, DMYLong& lastDate, double& lowest, double& highest) {
    firstDate = kMaxLongInt;
    lastDate = -kMaxLongInt;
    lowest = kNoLowest;
    highest = kNoHighest;
    for (const TDateValueGraphItem* item : fItems) {
        firstDate = std::min(firstDate, item->fDate);
        lastDate = std::max(lastDate, item->fDate);
        lowest = std::min(lowest, item->fValue);
        highest = std::max(highest, item->fValue);
    }
    // The filled area starts at the zero line, so zero must be part of the range: values from 200
    // to 500 report 0 to 500. An empty filled series reports 0 for both ends.
    if (fFilled) {
        if (highest < 0)
            highest = 0;
        if (lowest > 0)
            lowest = 0;
    }
}

// Draws steps: a value holds until the next item's date and then jumps there. The last item just
// ends the line, so a series with a single item shows nothing. Items are expected in ascending
// date order, since the width of each step is the next x minus this one.
void TDateValueGraph::Draw(cg::Context* context, TDateValueChartView* chart) {
    if (context == nullptr || chart == nullptr || fItems.empty())
        return;
    context->SetStrokeColor(fLineColour);
    context->SetLineWidth(fLineWidth);
    const float zero = chart->ValueToY(0);
    auto line = [&](CGPoint from, CGPoint to, bool positive) {
        context->SetStrokeColor(positive ? fLineColour : fNegativeLineColour);
        context->BeginPath();
        context->MoveToPoint(from);
        context->AddLineToPoint(to);
        context->DrawPath(cg::PathMode::Stroke);
    };
    for (size_t i = 0; i + 1 < fItems.size(); ++i) {
        const float x0 = chart->DateToX(fItems[i]->fDate), y0 = chart->ValueToY(fItems[i]->fValue);
        const float x1 = chart->DateToX(fItems[i + 1]->fDate), y1 = chart->ValueToY(fItems[i + 1]->fValue);
        const bool above = y0 >= zero;
        if (fFilled) {
            context->SetFillColor(above ? fFillColour : fNegativeFillColour);
            context->FillRect(CGRect{{x0, std::min(y0, zero)}, {x1 - x0, std::fabs(y0 - zero)}});
        }
        line(CGPoint{x0, y0}, CGPoint{x1, y0}, above);
        const bool endAbove = y1 >= zero;
        // A jump across zero is drawn in two parts so that each side keeps its colour. From 50 to
        // -20 the positive colour goes down to zero and the negative colour continues to -20.
        if (above == endAbove) {
            line(CGPoint{x1, y0}, CGPoint{x1, y1}, above);
        } else {
            line(CGPoint{x1, y0}, CGPoint{x1, zero}, above);
            line(CGPoint{x1, zero}, CGPoint{x1, y1}, endAbove);
        }
    }
}

// ------------------------------------------------------------ bars

void TDateValueBarGraph::InitDateValueBarGraph(int16_t period) {
    InitDateValueGraph();
    fPeriod = period;
}

// Gives the first day of the month for period 3 and of the quarter for period 4: August gives (8 -
// 1) / 3 * 3 + 1 = 7, so 1 July. Other periods, weeks included, keep the date, because their start
// depends on the bars already there.
DMYLong TDateValueBarGraph::PeriodStart(DMYLong date) {
    switch (fPeriod) {
    case 3: return FirstOfMonth(date);
    case 4: return MakeDMYLong(YearOf(date), (MonthOf(date) - 1) / 3 * 3 + 1, 1);
    default: return date;
    }
}

// The end is the last day inside the period, not the day after it. A week ends six days after its
// start, and a quarter that contains month 8 ends with month 7 / 3 * 3 + 3 = 9.
DMYLong TDateValueBarGraph::PeriodEnd(DMYLong start) {
    switch (fPeriod) {
    case 2: return DaysLater(start, 6);
    case 3: return LastOfMonth(start);
    case 4: {
        const int32_t lastMonth = (MonthOf(start) - 1) / 3 * 3 + 3;
        return LastOfMonth(MakeDMYLong(YearOf(start), lastMonth, 1));
    }
    default: return start;
    }
}

// Adds the value to the last bar if the date lies in that bar's period, and otherwise appends a
// bar. Earlier bars are not searched, so dates should come in ascending order or one period may
// get several bars.
void TDateValueBarGraph::AddItem(double value, DMYLong date) {
    if (fItems.empty()) {
        AppendItem(value, PeriodStart(date));
        return;
    }
    const DMYLong start = PeriodStart(fItems.back()->fDate);
    const DMYLong end = PeriodEnd(start);
    if (start <= date && date <= end) {
        fItems.back()->fValue += value;
        return;
    }
    if (fPeriod == 2) {
        // Weeks stay aligned to the first bar.
        DMYLong weekStart = date;
        // Whole weeks are counted from the last bar: a date 17 days after it gives 17 / 7 * 7 =
        // 14, so the new bar starts 14 days later. A date before the last bar starts a week of its
        // own.
        if (date >= start) {
            const int32_t days = DaysBetween(start, date);
            weekStart = DaysLater(start, days / 7 * 7);
        }
        AppendItem(value, weekStart);
        return;
    }
    // Periods without a value get no item and so remain a gap in the chart.
    AppendItem(value, PeriodStart(date));
}

void TDateValueBarGraph::GetRange(DMYLong& firstDate, DMYLong& lastDate, double& lowest, double& highest) {
    TDateValueGraph::GetRange(firstDate, lastDate, lowest, highest);
    // Daily bars are centred on their date and reach half a bar to either side, so the range grows
    // by one day at both ends. Without items the dates are just start values and must not be
    // shifted.
    if (fPeriod == 1 && !fItems.empty()) {
        firstDate = DaysLater(firstDate, -1);
        lastDate = DaysLater(lastDate, 1);
    }
}

void TDateValueBarGraph::Draw(cg::Context* context, TDateValueChartView* chart) {
    if (context == nullptr || chart == nullptr)
        return;
    // Widths are whole units, and bars wider than 6 give up 2 as a gap to their neighbour: 10
    // becomes 8, while 6 stays 6.
    float width = std::floor(chart->DayWidth());
    if (width > 6)
        width -= 2;
    // On filled daily bars of at most 3 units, an outline would cover most of the fill, so it is
    // left out.
    const bool outlines = !(fPeriod == 1 && width <= 3 && fFilled);
    const float zero = chart->ValueToY(0);
    context->SetLineWidth(fLineWidth);
    for (const TDateValueGraphItem* item : fItems) {
        // A period may have begun before the chart's first date; the bar is then cut at that date.
        const float x = chart->DateToX(std::max(item->fDate, chart->fFirstDate));
        float left = x, right = x;
        if (fPeriod == 1) {
            left = x - width / 2;
            right = x + width / 2;
        } else {
            // The right edge is the position of the period's last day, cut at the chart's last
            // date. Two adjoining weeks thus keep a gap of one day between their bars.
            right = chart->DateToX(std::min(PeriodEnd(item->fDate), chart->fLastDate));
        }
        const float y = chart->ValueToY(item->fValue);
        // Bars without height are skipped, or their outline would show as a line on the zero line.
        if (y == zero)
            continue;
        const bool above = y > zero;
        const float bottom = above ? zero : y, top = above ? y : zero;
        if (fFilled) {
            context->SetFillColor(above ? fFillColour : fNegativeFillColour);
            context->FillRect(CGRect{{left, bottom}, {right - left, top - bottom}});
        }
        if (outlines) {
            // Left, far and right sides: the side on the zero line stays open.
            const float far = above ? top : bottom;
            context->SetStrokeColor(above ? fLineColour : fNegativeLineColour);
            context->BeginPath();
            context->MoveToPoint(CGPoint{left, zero});
            context->AddLineToPoint(CGPoint{left, far});
            context->AddLineToPoint(CGPoint{right, far});
            context->AddLineToPoint(CGPoint{right, zero});
            context->DrawPath(cg::PathMode::Stroke);
        }
    }
}

// ------------------------------------------------------------ the chart

void TDateValueChartView::SetChartDefaults() {
    // Empties the list without freeing the series, which suits a view being initialised. To drop
    // the series of a chart in use, call ClearGraphs.
    fGraphs.clear();
    fKeepProportions = false;
    fResizing = false;
    fPlotHeightRequested = 400;
    fPlotWidthRequested = 500;
    fTopMargin = 40;
    fLeftMargin = 100;
    fBottomMargin = 80;
    fRightMargin = 70;
    fPlot = CGRect{};
    fFontName = cg::ThemeFont(0).family;
    fTextColour = cg::ColorFromRGB16(20560, 20560, 20560, 1);
    fFontSize = 12;
    fGridColour = cg::Color{1, 1, 1, 1};
    fZeroLineColour = cg::Color{0, 0, 0, 0.9f};
    const cg::Color* band1 = GetStandardCGColor(1);
    const cg::Color* band2 = GetStandardCGColor(3);
    // The standard colours come as pointers and may be null, so greys stand ready for the bands.
    fBandColour1 = band1 ? *band1 : cg::Color{0.93f, 0.93f, 0.93f, 1};
    fBandColour2 = band2 ? *band2 : cg::Color{0.8f, 0.8f, 0.8f, 1};
    fTodayColour = cg::ColorFromRGB16(0, 0, 65535, 1);
    fFirstDate = fLastDate = fAxisStart = fAxisEnd = kNoDate;
    // A day divisor of 0 marks the chart as not laid out; DateToX, LayoutForSize and DrawDateAxis
    // test for it before they use the layout.
    fDays = fDayDivisor = fPixelsPerDay = 0;
    fHighest = fLowest = fValueStep = 0;
    fTickSpacing = 30;
    fMinIntervalHeight = 20;
    fIntervals = 0;
    fShowLegend = false;
    fShowDateAxis = fShowDateLabels = fShowValueLabels = fShowValueBands = true;
    fDailyTicks = false;
    fLegendItemWidth = fLegendLineHeight = 0;
    fLegendColumns = fLegendRows = 0;
    fLegendX = fLegendY = fLegendWidth = fLegendHeight = 0;
}

void TDateValueChartView::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record,
                                           int32_t length, int32_t& position) {
    // The defaults come before the inherited initialiser, so that an overridden method such as
    // ComputeSize, if called from there, finds its fields set.
    SetChartDefaults();
    TCGContextView::InitFromResource(document, superview, record, length, position);
    // Until the first layout the initial size counts as the content size, which gives GetScale a
    // factor of 1 for each fixed direction.
    fContentHeight = fSize.v;
    fContentWidth = fSize.h;
}

void TDateValueChartView::InitCGContextView(TEvtHandler* document, TView* superview, VPoint location, VPoint size,
                                            int16_t hDeterminer, int16_t vDeterminer) {
    SetChartDefaults();
    TCGContextView::InitCGContextView(document, superview, location, size, hDeterminer, vDeterminer);
    fContentHeight = fSize.v;
    fContentWidth = fSize.h;
}

void TDateValueChartView::Free() {
    ClearGraphs();
    TCGContextView::Free();
}

// The chart owns the series that were added, so a graph must not be added twice or freed by the
// caller.
void TDateValueChartView::ClearGraphs() {
    for (TDateValueGraph* graph : fGraphs)
        graph->Free();
    fGraphs.clear();
}

void TDateValueChartView::AddGraph(TDateValueGraph* graph) {
    FailNil(graph);
    fGraphs.push_back(graph);
}

// The first series is drawn first and so lies beneath the others; it also takes the first place in
// the legend.
void TDateValueChartView::AddGraphFirst(TDateValueGraph* graph) {
    FailNil(graph);
    fGraphs.insert(fGraphs.begin(), graph);
}

TDateValueGraph* TDateValueChartView::GetGraph(int32_t index) {
    if (index < 1 || static_cast<size_t>(index) > fGraphs.size())
        Failure(-108, 0);
    return fGraphs[static_cast<size_t>(index - 1)];
}

// With 100 days over a plot 600 wide that starts at x 100, day 25 lands at 25 * 600 / 100 + 100 =
// 250. A date before the axis start comes out left of the plot, as nothing is clipped here.
float TDateValueChartView::DateToX(DMYLong date) {
    if (fDayDivisor == 0)
        return 0;
    const int64_t days = DaysBetween(fAxisStart, date);
    // Spread over the plot as laid out, which for the content layout is
    // the days times the pixels per day.
    if (fDays > 0)
        return static_cast<float>(static_cast<double>(days) * fPlot.size.width / fDays) + fPlot.origin.x;
    return static_cast<float>(days * fPixelsPerDay / fDayDivisor) + fPlot.origin.x;
}

float TDateValueChartView::DayWidth() const {
    if (fDays > 0)
        return fPlot.size.width / static_cast<float>(fDays);
    return fDayDivisor != 0 ? static_cast<float>(fPixelsPerDay / fDayDivisor) : 1;
}

// With a scale from -100 to 300, a plot 400 high and its bottom at 80, the value 0 lands at 100 /
// 400 * 400 + 80 = 180. An empty or infinite range gives the bottom instead of dividing.
float TDateValueChartView::ValueToY(double value) {
    const double range = fHighest - fLowest;
    if (range == 0 || !std::isfinite(range))
        return fPlot.origin.y;
    return static_cast<float>((value - fLowest) / range * fPlot.size.height + fPlot.origin.y);
}

void TDateValueChartView::ComputeValueScale() { ComputeValueScaleFor(fPlotHeightRequested); }

// Reads the bounds of the data from fLowest and fHighest and replaces them with rounded ones, so
// the data bounds must be put back before another call. Data from 0 to 123456 on a height of 400
// with spacing 30 estimates 14 intervals and starts with step 1000. That makes 124 intervals, too
// narrow for the minimum of 20; step 5000 makes 25, still too narrow; step 10000 makes 13, and the
// scale ends at 130000.
void TDateValueChartView::ComputeValueScaleFor(double plotHeight) {
    const double low = fLowest, high = fHighest;
    const int32_t spacing = fTickSpacing > 0 ? fTickSpacing : 1;
    const int32_t estimate = static_cast<int32_t>(plotHeight) / spacing + 1;
    const double range = std::fabs(high - low);
    double step = 1;
    // The step is a power of ten not above the range per interval. Ranges below 10 keep step 1.
    if (range >= 10 && estimate > 0)
        step = std::pow(10.0, std::trunc(std::log10(range / estimate)));
    if (!(step > 0) || !std::isfinite(step))
        step = 1;
    double lowest = 0, highest = 0, intervals = 0;
    auto round = [&] {
        // Rounds outwards, and by a full step when a negative low or a non-negative high already
        // lies on a step: with step 100, -250 and -200 both give -300, and 500 gives 600. A
        // positive low of 250 gives 200.
        lowest = low < 0 ? (std::trunc(low / step) - 1) * step : std::trunc(low / step) * step;
        highest = high >= 0 ? (std::trunc(high / step) + 1) * step : std::trunc(high / step) * step;
        intervals = std::trunc(std::fabs(highest - lowest) / step);
    };
    round();
    const double minimum = fMinIntervalHeight;
    // The step widens at most twice, by 5 and then by 2, so it grows to ten times its start value
    // at the most.
    if (intervals > 0 && plotHeight / intervals < minimum) {
        step *= 5;
        round();
        if (intervals > 0 && plotHeight / intervals < minimum) {
            step *= 2;
            round();
            intervals = std::round(std::fabs(highest - lowest) / step);
        }
    }
    fHighest = highest;
    fLowest = lowest;
    fValueStep = step;
    // Held within the 16-bit range before the conversion, which could not represent a larger
    // number.
    fIntervals = static_cast<int16_t>(std::clamp(intervals, 0.0, 32767.0));
}

void TDateValueChartView::LayoutLegend(float availableWidth) {
    // Cleared first, so a hidden legend or one without names takes no height in the layout, and
    // DrawLegend finds no columns and draws nothing.
    fLegendItemWidth = fLegendLineHeight = 0;
    fLegendColumns = fLegendRows = 0;
    fLegendX = fLegendY = fLegendWidth = fLegendHeight = 0;
    if (!fShowLegend)
        return;
    int32_t count = 0;
    float widest = 0;
    for (TDateValueGraph* graph : fGraphs) {
        if (graph->fName.empty())
            continue;
        ++count;
        widest = std::max(widest, MeasureText(graph->fName, fFontName, 12));
    }
    // Without a named series there is nothing to show.
    if (count == 0)
        return;
    fLegendLineHeight = 1.4f * 12;
    fLegendItemWidth = 1.5f * fLegendLineHeight + widest;
    // A longest name 75 wide gives items of 25.2 + 75 = 100.2. On 500 available units that makes
    // (500 - 12) / (100 + 12) = 4 columns.
    const int32_t columns =
        (static_cast<int32_t>(availableWidth) - 12) / (static_cast<int32_t>(fLegendItemWidth) + 12);
    // At least one column remains even when an item is wider than the plot, because the row count
    // divides by this number.
    fLegendColumns = static_cast<int16_t>(std::clamp(columns, 1, 32767));
    // Rounds up: six names in four columns need 5 / 4 + 1 = 2 rows.
    fLegendRows = static_cast<int16_t>((count - 1) / fLegendColumns + 1);
    fLegendWidth = fLegendItemWidth + static_cast<float>(std::min<int32_t>(fLegendColumns, count) - 1) *
                                          (fLegendItemWidth + 12);
    fLegendHeight = 1.5f * fLegendLineHeight * static_cast<float>(fLegendRows - 1) + fLegendLineHeight + 40;
}

// Call this after the series, their names or the chart's dates have changed. The order matters:
// ranges first, then the scale, the plot, the legend that needs the plot's width, and the view's
// size at the end.
void TDateValueChartView::RecalculateLayout() {
    fLowest = kNoLowest;
    fHighest = kNoHighest;
    fAxisStart = fFirstDate;
    fAxisEnd = fLastDate;
    for (TDateValueGraph* graph : fGraphs) {
        DMYLong first = kNoDate, last = kNoDate;
        double low = 0, high = 0;
        graph->GetRange(first, last, low, high);
        fLowest = std::min(fLowest, low);
        fHighest = std::max(fHighest, high);
        // Dates count just for series with items, since an empty series reports start values that
        // would spoil the axis. The chart's own dates are the minimum extent, and the series can
        // widen it.
        if (graph->GetCount() > 0) {
            if (fAxisStart == kNoDate || first < fAxisStart)
                fAxisStart = first;
            fAxisEnd = std::max(fAxisEnd, last);
        }
    }
    // Without usable values the scale runs from -100 to 100. A single level such as 5000 gets 100
    // on both sides, 4900 to 5100, because a range of zero could not be mapped to a height.
    if ((fLowest == kNoLowest && fHighest == kNoHighest) || !std::isfinite(fLowest) || !std::isfinite(fHighest)) {
        fLowest = -100;
        fHighest = 100;
    } else if (fLowest == fHighest) {
        fLowest -= 100;
        fHighest += 100;
    }
    // Kept before ComputeValueScale replaces the bounds with rounded ones; LayoutForSize starts
    // from these each time.
    fDataLowest = fLowest;
    fDataHighest = fHighest;
    ComputeValueScale();
    const int32_t days = fAxisStart != kNoDate && fAxisEnd != kNoDate ? DaysBetween(fAxisStart, fAxisEnd) : 0;
    fDays = std::max(days, 0);
    // The extra unit makes the plot wider than requested instead of narrower: 100 days on 500
    // units get 6 each, so 600 in all.
    fPixelsPerDay = fDays > 0 ? fPlotWidthRequested / fDays + 1 : 1;
    fDayDivisor = 1;
    // Doubles the divisor until the plot is narrower than 3000. A product of 7000 gives 3500 with
    // divisor 2 and 1750 with divisor 4. The 64-bit product avoids an overflow for long spans.
    while (int64_t{fDays} * fPixelsPerDay / fDayDivisor >= 3000)
        fDayDivisor *= 2;
    // The height is cut to a multiple of the interval count so that the bands are equally high:
    // 400 with 13 intervals becomes 390.
    const float plotWidth = static_cast<float>(int64_t{fDays} * fPixelsPerDay / fDayDivisor);
    const float plotHeight =
        fIntervals > 0 ? static_cast<float>(fPlotHeightRequested / fIntervals * fIntervals) : fPlotHeightRequested;
    fPlot = CGRect{{static_cast<float>(fLeftMargin), static_cast<float>(fBottomMargin)}, {plotWidth, plotHeight}};
    LayoutLegend(plotWidth);
    // The legend lies below the plot, so the plot moves up by its height, which LayoutLegend has
    // just determined.
    fPlot.origin.y += fLegendHeight;
    fContentWidth = static_cast<int32_t>(std::max(plotWidth, fLegendWidth) + fLeftMargin + fRightMargin);
    fContentHeight = static_cast<int32_t>(fTopMargin + plotHeight + fBottomMargin + fLegendHeight);
    fContentPlotHeight = plotHeight;
    fLegendX = fLeftMargin;
    fLegendY = 20;
    VPoint size = fSize;
    ComputeSize(size);
    // Resizes just on a real change, which spares the view a needless resize when the layout comes
    // out the same.
    if (size.h != fSize.h || size.v != fSize.v)
        Resize(size.h, size.v, true);
}

// Determiner 1 belongs to the width and 0 to the height. A factor of 0 means that this direction
// follows the content, and it then takes over the other factor. A fixed width of 700 for a content
// width of 1400 gives 0.5 for both. When both directions are variable, both factors stay 0.
void TDateValueChartView::GetScale(float width, float height, float& xFactor, float& yFactor) {
    xFactor = fSizeDeterminer[1] == kDeterminerVariable || fContentWidth == 0 ? 0 : width / fContentWidth;
    yFactor = fSizeDeterminer[0] == kDeterminerVariable || fContentHeight == 0 ? 0 : height / fContentHeight;
    if (xFactor == 0)
        xFactor = yFactor;
    else if (yFactor == 0)
        yFactor = xFactor;
    if (fKeepProportions)
        xFactor = yFactor = std::min(xFactor, yFactor);
}

void TDateValueChartView::ComputeSize(VPoint& size) {
    TCGContextView::ComputeSize(size);
    // While the superview is resizing, the inherited size stands and the content does not change
    // it again.
    if (fResizing)
        return;
    float xFactor = 0, yFactor = 0;
    GetScale(static_cast<float>(fSize.h), static_cast<float>(fSize.v), xFactor, yFactor);
    // A variable direction takes the content size times the factor: a content height of 600 at 0.5
    // gives 300. Without a factor it takes the content size itself.
    if (fSizeDeterminer[1] == kDeterminerVariable)
        size.h = static_cast<int32_t>(xFactor != 0 ? fContentWidth * xFactor : fContentWidth);
    if (fSizeDeterminer[0] == kDeterminerVariable)
        size.v = static_cast<int32_t>(yFactor != 0 ? fContentHeight * yFactor : fContentHeight);
}

void TDateValueChartView::SuperViewResized(VPoint delta, bool invalidate) {
    fResizing = true;
    try {
        TCGContextView::SuperViewResized(delta, invalidate);
    } catch (...) {
        // The flag must be cleared on failure too, or ComputeSize would ignore the content from
        // then on.
        fResizing = false;
        throw;
    }
    fResizing = false;
}

void TDateValueChartView::LayoutForSize(float width, float height) {
    // Not laid out yet: nothing to fit.
    if (fDayDivisor == 0)
        return;
    const float plotWidth = std::max(1.0f, std::floor(width) - fLeftMargin - fRightMargin);
    // The legend comes before the plot height, because its rows depend on the width and take their
    // height from the plot. The lower limit of 1 keeps the plot from vanishing when the view is
    // smaller than its margins.
    LayoutLegend(plotWidth);
    fLegendX = fLeftMargin;
    fLegendY = 20;
    const float plotHeight = std::max(1.0f, std::floor(height) - fTopMargin - fBottomMargin - fLegendHeight);
    // Starts from the data's bounds again. Rounding the rounded bounds would widen the scale at
    // each drawing, for example from 130000 to 140000.
    fLowest = fDataLowest;
    fHighest = fDataHighest;
    // The content layout's plot height came from the requested one; the
    // same scale keeps the same intervals there.
    ComputeValueScaleFor(plotHeight == fContentPlotHeight ? fPlotHeightRequested : plotHeight);
    fPlot = CGRect{{static_cast<float>(fLeftMargin), fBottomMargin + fLegendHeight}, {plotWidth, plotHeight}};
}

void TDateValueChartView::DrawContent(const CGRect& rect) {
    if (fContext == nullptr)
        return;
    // Laid out at the size drawn, not scaled from the content size: a
    // scaled context would stretch the labels with the view.
    LayoutForSize(rect.size.width, rect.size.height);
    fContext->SetFillColor(fBackgroundColor ? *fBackgroundColor : cg::Color{1, 1, 1, 1});
    fContext->FillRect(rect);
    // The series come last, so they lie over the bands and the date lines. They read the plot that
    // LayoutForSize has just set, so the order cannot be changed.
    DrawAxes();
    if (fShowLegend)
        DrawLegend();
    for (TDateValueGraph* graph : fGraphs)
        graph->Draw(fContext, this);
}

// Values within one cent of zero get no label. The text box runs from x 0 to 4 units left of the
// plot, and right alignment puts the end of each number there.
void TDateValueChartView::DrawValueLabel(double value) {
    if (std::trunc(value) == 0)
        return;
    DrawTextAligned(-1, CentsToBetragStr(value), fTextColour, fFontSize, fFontName, fPlot.origin.x - 4,
                    ValueToY(value) - 4, 0);
}

void TDateValueChartView::DrawDateLabel(DMYLong date) {
    if (!fShowDateLabels)
        return;
    DrawTextRotated(0, DateToString(date), fTextColour, 12, fFontName, kDateLabelAngle, 0, fPlot.origin.y - 10,
                    DateToX(date));
}

void TDateValueChartView::DrawDateLine(const cg::Color& colour, bool dashed, DMYLong date) {
    if (fContext == nullptr)
        return;
    // The saved state keeps the dash pattern and line width from reaching the lines drawn
    // afterwards.
    fContext->SaveState();
    fContext->SetStrokeColor(colour);
    if (dashed) {
        fContext->SetLineWidth(0.5f);
        fContext->SetLineDash(0, {5, 5});
    } else {
        fContext->SetLineWidth(1);
    }
    const float x = DateToX(date);
    fContext->BeginPath();
    fContext->MoveToPoint(CGPoint{x, ValueToY(fLowest)});
    fContext->AddLineToPoint(CGPoint{x, ValueToY(fHighest)});
    fContext->DrawPath(cg::PathMode::Stroke);
    fContext->RestoreState();
}

void TDateValueChartView::DrawDateAxis() {
    if (fShowDateAxis) {
        DrawDateLabel(fFirstDate);
        DrawDateLabel(fLastDate);
    }
    if (fDayDivisor == 0)
        return;
    const bool within = fFirstDate != kNoDate && fLastDate != kNoDate;
    if (fShowDateAxis && within) {
        enum class Step { Day, MonthTwoMarks, MonthOneMark, Year };
        const int32_t density = static_cast<int32_t>(DayWidth());
        // Chooses the tick distance by the units available per day: 20 or more label single days,
        // 2 to 19 label months with two marks between, 1 labels months with one mark, and less
        // than 1 labels years with a mark per month. Daily ticks override this.
        const Step step = fDailyTicks || density >= 20 ? Step::Day
                          : density >= 2               ? Step::MonthTwoMarks
                          : density >= 1               ? Step::MonthOneMark
                                                       : Step::Year;
        // Coarser steps begin on the first of the month, which may lie before the chart's first
        // date; such a tick gets neither label nor line, but its marks within the range are still
        // drawn.
        DMYLong tick = step == Step::Day ? fFirstDate : FirstOfMonth(fFirstDate);
        const float startX = DateToX(fAxisStart), endX = DateToX(fAxisEnd);
        auto inRange = [&](DMYLong date) { return fFirstDate <= date && date <= fLastDate; };
        // Stops before the last date, which has its own label already. The count bounds the loop
        // for very long ranges.
        for (int32_t count = 0; tick != kNoDate && tick < fLastDate && count < kMaxTicks; ++count) {
            const float x = DateToX(tick);
            // The distance of 16 units keeps tick labels clear of the labels at both ends.
            if (tick >= fFirstDate && x >= startX + 16 && x <= endX - 16)
                DrawDateLabel(tick);
            if (fDailyTicks) {
                if (inRange(tick))
                    DrawDateLine(fGridColour, false, tick);
            } else if (step != Step::Day) {
                if (inRange(tick))
                    DrawDateLine(fGridColour, false, tick);
                std::vector<DMYLong> marks;
                if (step == Step::MonthTwoMarks) {
                    marks = {WithDay(tick, 11), WithDay(tick, 21)};
                } else if (step == Step::MonthOneMark) {
                    marks = {WithDay(tick, 16)};
                } else {
                    // Yearly ticks are one year apart from the first month shown, not from
                    // January, so the marks are the eleven months after the tick.
                    for (int32_t month = 1; month <= 11; ++month)
                        marks.push_back(AddToDate(0, month, 0, tick, false));
                }
                for (DMYLong mark : marks)
                    if (inRange(mark))
                        DrawDateLine(fGridColour, true, mark);
            }
            tick = step == Step::Day    ? DaysLater(tick, 1)
                   : step == Step::Year ? AddToDate(0, 0, 1, tick, false)
                                        : AddToDate(0, 1, 0, tick, false);
        }
    }
    // Drawn after the grid so that it stays visible, and also when the date axis is switched off.
    const DMYLong today = Today();
    if (within && fFirstDate <= today && today <= fLastDate)
        DrawDateLine(fTodayColour, false, today);
}

// Measures the two ends of the current scale and takes the wider one; a negative low can need more
// room than the high because of its sign.
float TDateValueChartView::ValueLabelWidth() {
    if (!fShowValueLabels)
        return 0;
    return std::max(MeasureText(CentsToBetragStr(fLowest), fFontName, fFontSize),
                    MeasureText(CentsToBetragStr(fHighest), fFontName, fFontSize));
}

void TDateValueChartView::DrawAxes() {
    // The title is centred over the plot and both side margins, from x 10 and 12 units above the
    // plot.
    DrawTextAligned(1, fDocumentName, fTextColour, 14, fFontName, fLeftMargin + fPlot.size.width + fRightMargin,
                    fPlot.origin.y + fPlot.size.height + 12, 10);
    if (fShowValueLabels || fShowValueBands) {
        const float startX = DateToX(fAxisStart), endX = DateToX(fAxisEnd);
        for (int32_t t = 1; t <= fIntervals; ++t) {
            // Calculated from the interval's number instead of adding up steps, so rounding errors
            // do not build up. With lowest -300 and step 100, interval 4 starts at 0.
            const double value = (t - 1) * fValueStep + fLowest;
            const float bottom = ValueToY(value);
            const CGRect band{{startX, bottom}, {endX - startX, ValueToY(value + fValueStep) - bottom}};
            if (fShowValueBands && fContext != nullptr) {
                fContext->SetFillColor(t % 2 == 1 ? fBandColour1 : fBandColour2);
                fContext->FillRect(band);
            }
            if (fShowValueLabels)
                DrawValueLabel(value);
        }
        // The loop labels the lower edge of each band, so the top of the scale needs its own
        // label.
        if (fShowValueLabels)
            DrawValueLabel(fHighest);
    }
    DrawDateAxis();
    // Drawn after bands and date lines so that it lies over them. A scale that starts at 0 or
    // above needs no such line. It begins 10 units left of the plot.
    if (fLowest < 0 && fHighest >= 0 && fContext != nullptr) {
        const float zero = ValueToY(0);
        fContext->SaveState();
        fContext->SetStrokeColor(fZeroLineColour);
        fContext->SetLineWidth(1);
        fContext->BeginPath();
        fContext->MoveToPoint(CGPoint{DateToX(fAxisStart) - 10, zero});
        fContext->AddLineToPoint(CGPoint{DateToX(fAxisEnd), zero});
        fContext->DrawPath(cg::PathMode::Stroke);
        fContext->RestoreState();
    }
}

void TDateValueChartView::DrawLegend() {
    const float lineHeight = fLegendLineHeight;
    if (fLegendColumns <= 0 || lineHeight <= 0)
        return;
    // The first row is the top one. With two rows of line height 16.8 the legend height is 82, so
    // the first row lies at 82 + 20 - 40 - 16.8 = 45.2 and the second 25.2 lower, at 20, which is
    // fLegendY.
    CGRect swatch{{fLegendX, fLegendHeight + fLegendY - 40 - lineHeight}, {lineHeight, lineHeight}};
    int32_t placed = 0;
    for (TDateValueGraph* graph : fGraphs) {
        if (graph->fName.empty())
            continue;
        DrawRect(3, swatch, 1, fTextColour, graph->fLineColour);
        DrawText(graph->fName, fFontName, fTextColour, 12, swatch.origin.y + 0.25f * lineHeight,
                 swatch.origin.x + 1.5f * lineHeight);
        swatch.origin.x += fLegendItemWidth + 12;
        // Counts the placed names and not the series, because unnamed series take no place. A full
        // row returns to the left edge and moves down.
        if (++placed % fLegendColumns == 0) {
            swatch.origin.x = fLegendX;
            swatch.origin.y -= 1.5f * lineHeight;
        }
    }
}

void InitUDateValueChartView() { RegisterClassName(TDateValueChartView::ClassRef()); }
