/*
 * Turns a list of labelled numbers into a pie with a legend at its side. Adding a slice extends
 * three parallel vectors and a running total, and that total later turns each value into an angle.
 * Drawing first asks FitLegend for a box size and font, then divides the width between legend and
 * pie, paints the background, and draws legend and slices as one layer. A legend that fits at no
 * tried size is left out, and the pie is laid out over the whole rectangle. Style fields are read
 * while drawing, so a change shows at the next redraw.
 */
#include "UPieChartView.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

MA_DEFINE_CLASS(TPieChartView, TCGContextView)

namespace {

constexpr uint16_t kLegendFillGrey = 61680;
constexpr uint16_t kOutlineGrey = 5140;
constexpr uint16_t kLabelGrey = 20560;
constexpr float kShadowBlur = 5;
constexpr int32_t kSliceColourTolerance = 9000;

cg::Color PieGrey(uint16_t grey) { return cg::ColorFromRGB16(grey, grey, grey, 1); }

} // namespace

// Both init paths call this before the inherited init, so the defaults are in place for anything
// that call triggers. It also drops slices added earlier.
void TPieChartView::SetPieDefaults() {
    fLabels.clear();
    fValues.clear();
    fColours.clear();
    fTotal = 0;
    fSliceDrawingMode = 3;
    fSliceOutlineWidth = 0.5f;
    fSliceOutlineColour = cg::Color{0, 0, 0, 0.5f};
    fShadowOn = false;
    fShadowOffsetV = 20;
    fShadowOffsetH = 20;
    fColouredShadow = false;
    fShadowColour = cg::Color{1, 1, 1, 0.6f};
    fExplosion = 0;
    fLegendDrawingMode = 3;
    fLegendFillColour = PieGrey(kLegendFillGrey);
    fLegendStrokeColour = PieGrey(kOutlineGrey);
    fLegendLineWidth = 0.6f;
    fLegendPosition = 2;
    fSwatchDrawingMode = 3;
    fSwatchStrokeColour = PieGrey(kOutlineGrey);
    fSwatchLineWidth = 1.0f;
    fFontName = cg::ThemeFont(0).family;
    fLabelColour = PieGrey(kLabelGrey);
}

void TPieChartView::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record,
                                     int32_t length, int32_t& position) {
    SetPieDefaults();
    TCGContextView::InitFromResource(document, superview, record, length, position);
}

void TPieChartView::InitCGContextView(TEvtHandler* document, TView* superview, VPoint location, VPoint size,
                                      int16_t hDeterminer, int16_t vDeterminer) {
    SetPieDefaults();
    TCGContextView::InitCGContextView(document, superview, location, size, hDeterminer, vDeterminer);
}

void TPieChartView::Free() {
    ClearSlices();
    TCGContextView::Free();
}

void TPieChartView::SuperViewResized(VPoint delta, bool invalidate) {
    TCGContextView::SuperViewResized(delta, invalidate);
    // The layout depends on the full width and height, so a resize moves everything, not just the
    // newly exposed strip.
    if (invalidate)
        Invalidate();
}

void TPieChartView::AddSlice(std::string_view label, double value) {
    // Negative values count by magnitude: -30 and 10 total 40 and get 270 and 90 degrees. NaN and
    // infinity become 0, which keeps them out of the total while the label still takes a legend
    // row.
    const double size = std::isfinite(value) ? std::fabs(value) : 0;
    fLabels.emplace_back(label.substr(0, 255));
    fValues.push_back(size);
    // The new colour is chosen before it joins fColours, so it is compared with those of earlier
    // slices only. One entry goes into each vector per call, because drawing uses the same index
    // for all three.
    fColours.push_back(NewSliceColor());
    fTotal += size;
}

void TPieChartView::ClearSlices() {
    fLabels.clear();
    fValues.clear();
    fColours.clear();
    fTotal = 0;
}

cg::Color TPieChartView::NewSliceColor() { return NewDistinctColor(fColours, 0, 65535, 1.0f, kSliceColourTolerance); }

cg::Color TPieChartView::GetSliceColor(int32_t index) {
    // The sign is tested before the cast, since a negative index would turn into a huge size_t.
    if (index < 1 || static_cast<size_t>(index) > fColours.size())
        return cg::Color{};
    return fColours[static_cast<size_t>(index - 1)];
}

void TPieChartView::ApplyShadow() {
    if (fContext == nullptr)
        return;
    fContext->SetShadow(cg::Size{static_cast<float>(fShadowOffsetH), static_cast<float>(fShadowOffsetV)}, kShadowBlur,
                        fColouredShadow ? &fShadowColour : nullptr);
}

bool TPieChartView::FitLegend(cg::Size available, cg::Size& legend, float& fontSize, float& lineHeight) {
    const double count = static_cast<double>(fLabels.size());
    fontSize = 14;
    bool fits = false;
    while (fontSize > 1 && !fits) {
        fontSize -= 1;
        fits = true;
        lineHeight = 1.4f * fontSize;
        float tallestLine = 0, widestLabel = -1;
        for (const std::string& label : fLabels) {
            const float width = MeasureText(label, fFontName, fontSize);
            // The line height is constant within one pass, so this holds for the first label only
            // and the height is checked once per font size.
            if (lineHeight > tallestLine) {
                tallestLine = lineHeight;
                // Each label takes one line with half a line between them, plus 20 of margin at
                // both ends. Three labels at size 13 have a line height of 18.2 and need 4 * 18.2
                // + 40 = 112.8.
                legend.height = static_cast<float>((1.5 * count - 0.5) * lineHeight + 40);
                if (legend.height > available.height) {
                    fits = false;
                    break;
                }
            }
            if (width > widestLabel) {
                widestLabel = width;
                legend.width = 1.5f * lineHeight + width + 40;
                if (legend.width > available.width) {
                    fits = false;
                    break;
                }
            }
        }
    }
    return fits;
}

void TPieChartView::DrawLegend(const CGRect& box, float fontSize, float lineHeight) {
    DrawRect(fLegendDrawingMode, box, fLegendLineWidth, fLegendStrokeColour, fLegendFillColour);
    const float step = 1.5f * lineHeight;
    // Starts at the largest y and steps down, so the first label is the highest in y. Needs at
    // least one label, as size() - 1 is unsigned.
    CGRect swatch{{box.origin.x + 20, box.origin.y + 20 + static_cast<float>(fLabels.size() - 1) * step},
                  {lineHeight, lineHeight}};
    for (size_t i = 0; i < fLabels.size(); ++i) {
        DrawRect(fSwatchDrawingMode, swatch, fSwatchLineWidth, fSwatchStrokeColour, fColours[i]);
        DrawText(fLabels[i], fFontName, fLabelColour, fontSize, swatch.origin.y + 0.25f * lineHeight,
                 swatch.origin.x + step);
        swatch.origin.y -= step;
    }
}

void TPieChartView::DrawSlice(const cg::Color& colour, float explosion, double startDegrees, double endDegrees,
                              float radius, CGPoint centre) {
    if (fContext == nullptr)
        return;
    // An exploded slice moves along its middle angle: from 0 to 90 degrees with explosion 10, the
    // centre shifts by about 7.07 in both x and y.
    const double bisector = (startDegrees + endDegrees) / 2 * M_PI / 180;
    centre.x += static_cast<float>(explosion * std::cos(bisector));
    centre.y += static_cast<float>(explosion * std::sin(bisector));
    fContext->BeginPath();
    fContext->SetFillColor(colour);
    if (startDegrees == 0 && endDegrees == 360) {
        // One slice is the whole disc: no radius drawn from the centre.
        fContext->AddEllipseInRect(CGRect{{centre.x - radius, centre.y - radius}, {2 * radius, 2 * radius}});
    } else {
        fContext->MoveToPoint(centre);
        fContext->AddArc(centre, radius, static_cast<float>(startDegrees * M_PI / 180),
                         static_cast<float>(endDegrees * M_PI / 180), false);
    }
    fContext->ClosePath();
    if (fSliceDrawingMode >= 2 && fSliceDrawingMode <= 4) {
        fContext->SetStrokeColor(fSliceOutlineColour);
        fContext->SetLineWidth(fSliceOutlineWidth);
    }
    fContext->DrawPath(fSliceDrawingMode >= 0 && fSliceDrawingMode <= 4 ? static_cast<cg::PathMode>(fSliceDrawingMode)
                                                                        : cg::PathMode::FillStroke);
}

void TPieChartView::DrawContent(const CGRect& rect) {
    // A zero total would divide by zero below, and finite values can still add up to infinity.
    // Nothing is painted then, not even the background.
    if (fTotal == 0 || !std::isfinite(fTotal) || fContext == nullptr)
        return;
    const float w = rect.size.width, h = rect.size.height;
    // The legend may take what a full-height pie leaves over, or about half the width if that is
    // more: 400 by 150 offers 230, 400 by 300 offers 180.
    const cg::Size offered{h < w / 2 ? w - h - 20 : w / 2 - 20, static_cast<float>(fSize.v) - 20};
    cg::Size legendSize;
    float fontSize = 0, lineHeight = 0;
    const bool withLegend = FitLegend(offered, legendSize, fontSize, lineHeight);
    CGRect pie{{0, 0}, {w, h}};
    CGRect legend;
    float legendWidth = 0;
    if (withLegend) {
        legendWidth = legendSize.width;
        if (h < w - 20 - legendWidth) {
            pie = CGRect{{0, 0}, {h, h}};
        } else {
            const float side = w - 20 - legendWidth;
            pie = CGRect{{0, (h - side) / 2}, {side, side}};
        }
        legend.size = legendSize;
        if (fLegendPosition >= 4) {
            pie.origin.x = 0;
            legend.origin.x = pie.size.width + 10;
        } else {
            legend.origin.x = 10;
            pie.origin.x = legendWidth + 20;
        }
        // Positions below 4 put the legend left of the pie, the rest right. An unlisted value is
        // centred vertically, as 2 and 5 are.
        switch (fLegendPosition) {
        case 1:
        case 4: legend.origin.y = h - 10 - legendSize.height; break;
        case 3:
        case 6: legend.origin.y = 10; break;
        default: legend.origin.y = (h - legendSize.height) / 2; break;
        }
    }
    // Centres pie and legend as a pair. With w 400, h 200 and a legend 120 wide, the pie is 200
    // wide and both move by 30. Without a legend this is -10, so nothing moves.
    const float spare = (w - (20 + pie.size.width + legendWidth)) / 2;
    if (spare > 0) {
        pie.origin.x += spare;
        legend.origin.x += spare;
    }
    const CGPoint centre{pie.origin.x + pie.size.width / 2, pie.origin.y + 0.45f * pie.size.height};
    const float radius = 0.375f * std::min(pie.size.width, pie.size.height);

    fContext->SetFillColor(fBackgroundColor ? *fBackgroundColor : cg::Color{1, 1, 1, 1});
    // Painted before the shadow is set, so the background casts none.
    fContext->FillRect(rect);
    fContext->SaveState();
    if (fShadowOn)
        ApplyShadow();
    // The shadow falls from the whole drawing, not from each slice.
    fContext->BeginTransparencyLayer();
    if (withLegend)
        DrawLegend(legend, fontSize, lineHeight);
    // Each slice starts exactly where the previous one ended, leaving no gaps: values 1, 1 and 2
    // give 0 to 90, 90 to 180 and 180 to 360.
    double start = 0;
    for (size_t i = 0; i < fValues.size(); ++i) {
        const double end = start + fValues[i] / fTotal * 360;
        DrawSlice(fColours[i], fExplosion, start, end, radius, centre);
        start = end;
    }
    // The layer must end before the state is restored, because the shadow is applied when the
    // finished layer is composited.
    fContext->EndTransparencyLayer();
    fContext->RestoreState();
}

void InitUPieChartView() { RegisterClassName(TPieChartView::ClassRef()); }
