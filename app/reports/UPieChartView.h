// A pie of labelled values with a legend box: each slice's angle is
// proportional to its value's size, each slice has a random colour distinct
// from the others, and the legend shows the labels with swatches in the
// largest font that fits beside the pie.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "UCGContextView.h"

class TPieChartView : public TCGContextView {
    MA_DECLARE_CLASS(TPieChartView)
public:
    void Free() override;
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    void InitCGContextView(TEvtHandler* document, TView* superview, VPoint location, VPoint size,
                           int16_t hDeterminer, int16_t vDeterminer) override;
    void SuperViewResized(VPoint delta, bool invalidate) override;
    void DrawContent(const CGRect& rect) override;

    // The label is Mac Roman (up to 255 characters); the value counts by
    // its size.
    virtual void AddSlice(std::string_view label, double value);
    virtual void ClearSlices();
    virtual cg::Color NewSliceColor();
    // 1-based; black outside the slices.
    virtual cg::Color GetSliceColor(int32_t index);
    virtual void ApplyShadow();
    virtual void DrawSlice(const cg::Color& colour, float explosion, double startDegrees, double endDegrees,
                           float radius, CGPoint centre);
    virtual void DrawLegend(const CGRect& box, float fontSize, float lineHeight);
    // Whether the legend fits the space at some font size from 13 down to
    // 2; the legend's size, the font size and the line height of that size.
    virtual bool FitLegend(cg::Size available, cg::Size& legend, float& fontSize, float& lineHeight);

    std::vector<std::string> fLabels;
    std::vector<double> fValues;
    std::vector<cg::Color> fColours;
    double fTotal = 0;
    int16_t fSliceDrawingMode = 3;
    float fSliceOutlineWidth = 0.5f;
    cg::Color fSliceOutlineColour;
    bool fShadowOn = false;
    int16_t fShadowOffsetV = 20;
    int16_t fShadowOffsetH = 20;
    bool fColouredShadow = false;
    cg::Color fShadowColour;
    float fExplosion = 0;
    int16_t fLegendDrawingMode = 3;
    cg::Color fLegendFillColour;
    cg::Color fLegendStrokeColour;
    float fLegendLineWidth = 0.6f;
    int16_t fLegendPosition = 2;
    int16_t fSwatchDrawingMode = 3;
    cg::Color fSwatchStrokeColour;
    float fSwatchLineWidth = 1.0f;
    std::string fFontName;
    cg::Color fLabelColour;

private:
    void SetPieDefaults();
};

void InitUPieChartView();
