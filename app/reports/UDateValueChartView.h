// Series of values over calendar dates: a plot with alternating value bands
// and amount labels on the left, dates along the bottom (labels turned by
// -45 degrees, grid lines at day, month or year steps with dashed marks
// between), a line for today, a zero line, a legend of the named series and
// the chart's title above. The chart is laid out at a content size made
// from its data and margins and scaled to the view. Values are cents.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "UCGContextView.h"
#include "UNumbers.h"

class TDateValueChartView;

class TDateValueGraphItem : public TMAObject {
    MA_DECLARE_CLASS(TDateValueGraphItem)
public:
    virtual void InitDateValueGraphItem(double value, DMYLong date);

    DMYLong fDate = kNoDate;
    double fValue = 0;
};

// A step line, filled down to the zero line unless asked otherwise, in its
// positive colours at or above zero and its negative ones below.
class TDateValueGraph : public TMAObject {
    MA_DECLARE_CLASS(TDateValueGraph)
public:
    void Free() override;
    virtual void InitDateValueGraph();
    virtual void SetLineColor(const cg::Color& colour);
    virtual void SetNegativeLineColor(const cg::Color& colour);
    virtual void SetFillColor(const cg::Color& colour);
    virtual void SetNegativeFillColor(const cg::Color& colour);
    virtual void SetLineAlpha(float alpha);
    virtual void SetNegativeLineAlpha(float alpha);
    virtual void SetFillAlpha(float alpha);
    virtual void SetNegativeFillAlpha(float alpha);
    virtual void AddItem(double value, DMYLong date);
    virtual void AddOrSumItem(double value, DMYLong date);
    virtual void AddCumulativeItem(double value, DMYLong date);
    // 1-based; nil outside 1..count.
    virtual TDateValueGraphItem* GetItem(int32_t index);
    virtual int32_t GetCount();
    virtual void GetRange(DMYLong& firstDate, DMYLong& lastDate, double& lowest, double& highest);
    virtual void Draw(cg::Context* context, TDateValueChartView* chart);

    // Appends an item without bucketing.
    void AppendItem(double value, DMYLong date);

    float fLineWidth = 2.0f;
    cg::Color fLineColour;
    cg::Color fNegativeLineColour;
    bool fFilled = true;
    cg::Color fFillColour;
    cg::Color fNegativeFillColour;
    std::string fName; // Mac Roman
    std::vector<TDateValueGraphItem*> fItems;
};

// Values summed into bars of a day (1), a week (2), a month (3) or a
// quarter (4).
class TDateValueBarGraph : public TDateValueGraph {
    MA_DECLARE_CLASS(TDateValueBarGraph)
public:
    void AddItem(double value, DMYLong date) override;
    void GetRange(DMYLong& firstDate, DMYLong& lastDate, double& lowest, double& highest) override;
    void Draw(cg::Context* context, TDateValueChartView* chart) override;
    virtual void InitDateValueBarGraph(int16_t period);
    virtual DMYLong PeriodStart(DMYLong date);
    virtual DMYLong PeriodEnd(DMYLong start);

    int16_t fPeriod = 1;
};

class TDateValueChartView : public TCGContextView {
    MA_DECLARE_CLASS(TDateValueChartView)
public:
    void Free() override;
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    void InitCGContextView(TEvtHandler* document, TView* superview, VPoint location, VPoint size,
                           int16_t hDeterminer, int16_t vDeterminer) override;
    void ComputeSize(VPoint& size) override;
    void SuperViewResized(VPoint delta, bool invalidate) override;
    void DrawContent(const CGRect& rect) override;

    virtual void ClearGraphs();
    virtual void AddGraph(TDateValueGraph* graph);
    virtual void AddGraphFirst(TDateValueGraph* graph);
    // 1-based; the nil-object failure outside 1..count.
    virtual TDateValueGraph* GetGraph(int32_t index);
    virtual float DateToX(DMYLong date);
    virtual float ValueToY(double value);
    virtual void DrawValueLabel(double value);
    virtual void DrawDateLabel(DMYLong date);
    virtual void DrawDateLine(const cg::Color& colour, bool dashed, DMYLong date);
    virtual void DrawDateAxis();
    virtual float ValueLabelWidth();
    virtual void ComputeValueScale();
    virtual void LayoutLegend(float availableWidth);
    virtual void DrawLegend();
    virtual void RecalculateLayout();
    virtual void DrawAxes();
    virtual void GetScale(float width, float height, float& xFactor, float& yFactor);
    // Lays the plot, the value scale and the legend out again for a drawing
    // of that size, so that texts keep their size when the view grows or
    // shrinks instead of being stretched with it. At the content size the
    // layout is that of RecalculateLayout.
    virtual void LayoutForSize(float width, float height);
    // The width of one day in the plot as laid out.
    float DayWidth() const;

    std::vector<TDateValueGraph*> fGraphs;
    int32_t fContentHeight = 0, fContentWidth = 0;
    bool fKeepProportions = false;
    bool fResizing = false;
    int32_t fPlotHeightRequested = 400, fPlotWidthRequested = 500;
    int16_t fTopMargin = 40, fLeftMargin = 100, fBottomMargin = 80, fRightMargin = 70;
    CGRect fPlot;
    std::string fFontName;
    cg::Color fTextColour;
    float fFontSize = 12;
    cg::Color fGridColour;
    cg::Color fZeroLineColour;
    cg::Color fBandColour1, fBandColour2;
    cg::Color fTodayColour;
    DMYLong fFirstDate = kNoDate, fLastDate = kNoDate;
    DMYLong fAxisStart = kNoDate, fAxisEnd = kNoDate;
    int32_t fDays = 0;
    int32_t fDayDivisor = 0;
    int32_t fPixelsPerDay = 0;
    double fHighest = 0, fLowest = 0;
    // The values' range before the scale rounded it, and the plot height of
    // the content layout: what LayoutForSize starts again from.
    double fDataHighest = 0, fDataLowest = 0;
    float fContentPlotHeight = 0;
    double fValueStep = 0;
    int16_t fTickSpacing = 30, fMinIntervalHeight = 20;
    int16_t fIntervals = 0;
    bool fShowLegend = false, fShowDateAxis = true, fShowDateLabels = true, fShowValueLabels = true,
         fShowValueBands = true, fDailyTicks = false;
    float fLegendItemWidth = 0, fLegendLineHeight = 0;
    int16_t fLegendColumns = 0, fLegendRows = 0;
    float fLegendX = 0, fLegendY = 0, fLegendWidth = 0, fLegendHeight = 0;

private:
    void SetChartDefaults();
    void ComputeValueScaleFor(double plotHeight);
};

void InitUDateValueChartView();
