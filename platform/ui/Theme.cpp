/*
 * Looks up colours and metrics in the running Qt style and paints frames, focus rings, separators,
 * triangles and a busy indicator into a drawing context. Colours come from the style's standard
 * palette and are read again at each call, so no state is kept here. The shapes the style draws
 * are described in a style option and go through the context's native painter, while the busy
 * indicator builds its own paths with the context's calls. A style can be asked once a Qt
 * application exists, so the palette, scroll-bar and metric lookups start one when there is none.
 */
#include "ui/Theme.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QPainter>
#include <QPalette>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QStyleOptionFrame>

#include "ui/Alerts.h"

namespace ui {
namespace {

cg::Color FromQColor(const QColor& c) {
    return cg::Color{static_cast<float>(c.redF()), static_cast<float>(c.greenF()), static_cast<float>(c.blueF()),
                     static_cast<float>(c.alphaF())};
}

// Takes the palette from the style and not from the application, so a palette set on the
// application does not change these colours. The application has to be started first, because its
// style is what is asked.
QPalette StylePalette() {
    if (!HasApplication())
        InitApplication();
    return QApplication::style()->standardPalette();
}

// Rounds outward to the smallest whole-pixel rectangle that contains r: a left edge of 10.4 with
// width 5.2 spans 10.4 to 15.6 and becomes left 10, width 6.
QRect ToQRect(const cg::Rect& r) {
    return QRectF(r.origin.x, r.origin.y, r.size.width, r.size.height).toAlignedRect();
}

} // namespace

int16_t ThemeScrollBarWidth() {
    if (!HasApplication())
        InitApplication();
    QStyle* style = QApplication::style();
    return style ? static_cast<int16_t>(style->pixelMetric(QStyle::PM_ScrollBarExtent)) : int16_t{0};
}

// Maps each known brush to a role of the palette, with the colour group telling active from
// inactive looks. A brush without a case comes out as opaque black.
cg::Color ThemeBrushColor(int16_t brush) {
    const QPalette palette = StylePalette();
    switch (brush) {
    case kThemeBrushDialogBackgroundActive:
    case kThemeBrushAlertBackgroundActive:
    case kThemeBrushModelessDialogBackgroundActive:
    case kThemeBrushUtilityWindowBackgroundActive: return FromQColor(palette.color(QPalette::Active, QPalette::Window));
    case kThemeBrushModelessDialogBackgroundInactive:
        return FromQColor(palette.color(QPalette::Inactive, QPalette::Window));
    case kThemeBrushButtonFrameActive: return FromQColor(palette.color(QPalette::Active, QPalette::Shadow));
    case kThemeBrushButtonFrameInactive: return FromQColor(palette.color(QPalette::Inactive, QPalette::Mid));
    case kThemeBrushButtonFacePressed: return FromQColor(palette.color(QPalette::Active, QPalette::Mid));
    case kThemeBrushListViewBackground:
    case kThemeBrushListViewOddRowBackground: return FromQColor(palette.color(QPalette::Active, QPalette::Base));
    case kThemeBrushListViewEvenRowBackground:
        return FromQColor(palette.color(QPalette::Active, QPalette::AlternateBase));
    // A shade darker than the background, light enough for black text.
    case kThemeBrushListViewSortColumnBackground:
        // QColor::darker(108) divides the brightness by 1.08, so a white base of 255 drops to
        // about 236.
        return FromQColor(palette.color(QPalette::Active, QPalette::Base).darker(108));
    case kThemeBrushDragHilite:
    case kThemeBrushPrimaryHighlightColor: return FromQColor(palette.color(QPalette::Active, QPalette::Highlight));
    case kThemeBrushSecondaryHighlightColor: return FromQColor(palette.color(QPalette::Inactive, QPalette::Highlight));
    default: return cg::Color{0, 0, 0, 1};
    }
}

// Works in two passes: the style's sunken panel first, then for a focused list an outline on top
// of it. The outline takes the Active highlight even when active is false.
void DrawThemeListBoxFrame(cg::Context& context, const cg::Rect& rect, bool active, bool focused) {
    auto* painter = static_cast<QPainter*>(context.NativePainter());
    QStyleOptionFrame option;
    option.rect = ToQRect(rect);
    option.palette = StylePalette();
    option.state = QStyle::State_Sunken | (active ? QStyle::State_Active | QStyle::State_Enabled : QStyle::State_None);
    if (focused)
        option.state |= QStyle::State_HasFocus;
    option.lineWidth = 1;
    option.frameShape = QFrame::StyledPanel;
    QApplication::style()->drawPrimitive(QStyle::PE_Frame, &option, painter);
    // The styles draw a plain frame the same with and without focus; the
    // focused list's frame is drawn over in the highlight colour.
    if (focused) {
        // The pen and brush belong to the context's own painter, so they are saved and put back;
        // later drawing would otherwise inherit them.
        painter->save();
        painter->setPen(QPen(option.palette.color(QPalette::Active, QPalette::Highlight), 1));
        painter->setBrush(Qt::NoBrush);
        // A one-pixel pen is centred on its path. Pulling the path in by half a pixel on each side
        // puts the line on the outermost pixels of the rectangle instead of across its edge.
        painter->drawRect(QRectF(option.rect).adjusted(0.5, 0.5, -0.5, -0.5));
        painter->restore();
    }
}

// Without focus nothing is drawn, and a ring painted earlier is not erased; it goes when the area
// is painted again.
void DrawThemeFocusRect(cg::Context& context, const cg::Rect& rect, bool focused) {
    if (!focused)
        return;
    auto* painter = static_cast<QPainter*>(context.NativePainter());
    QStyleOptionFocusRect option;
    option.rect = ToQRect(rect);
    option.palette = StylePalette();
    // Some styles show the focus rectangle only after keyboard navigation, so that state is set as
    // well.
    option.state = QStyle::State_HasFocus | QStyle::State_KeyboardFocusChange;
    QApplication::style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, painter);
}

int32_t GetThemeMetric(int16_t metric, int32_t& value) {
    if (!HasApplication())
        InitApplication();
    QStyle* style = QApplication::style();
    // Set before anything can fail, so a caller that ignores the result still works with 0, as
    // DrawThemeEditTextFrame does.
    value = 0;
    if (!style)
        return -50;
    switch (metric) {
    case kThemeMetricEditTextFrameOutset: value = style->pixelMetric(QStyle::PM_DefaultFrameWidth); return 0;
    case kThemeMetricFocusRectOutset: value = style->pixelMetric(QStyle::PM_FocusFrameHMargin); return 0;
    // Both triangle metrics read the indicator width, so the triangle's box is square.
    case kThemeMetricDisclosureTriangleHeight:
    case kThemeMetricDisclosureTriangleWidth: value = style->pixelMetric(QStyle::PM_IndicatorWidth); return 0;
    default: return -50;
    }
}

// Grows the rectangle by the outset before drawing: with an outset of 2, a field at 10,10 sized
// 100 by 20 gets a frame at 8,8 sized 104 by 24.
void DrawThemeEditTextFrame(cg::Context& context, const cg::Rect& rect, bool active) {
    int32_t outset = 0;
    GetThemeMetric(kThemeMetricEditTextFrameOutset, outset);
    auto* painter = static_cast<QPainter*>(context.NativePainter());
    QStyleOptionFrame option;
    option.rect = ToQRect(rect).adjusted(-outset, -outset, outset, outset);
    option.palette = StylePalette();
    option.state = QStyle::State_Sunken | (active ? QStyle::State_Active | QStyle::State_Enabled : QStyle::State_None);
    // The line is as thick as the outset, so the frame fills the band around the field and leaves
    // the field itself free.
    option.lineWidth = outset;
    option.midLineWidth = 0;
    // The plain panel: the style's line-edit frame has round corners.
    option.frameShape = QFrame::Panel;
    // Whole pixels: a smoothed edge would spill past the outset.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, false);
    QApplication::style()->drawPrimitive(QStyle::PE_Frame, &option, painter);
    painter->restore();
}

// The longer side decides the direction, and a square is treated as wide. For a wide rectangle
// with top 10 and height 5, the dark line runs at y 12 and the light one at 13.
void DrawThemeSeparator(cg::Context& context, const cg::Rect& rect, bool active) {
    auto* painter = static_cast<QPainter*>(context.NativePainter());
    const QPalette palette = StylePalette();
    const QPalette::ColorGroup group = active ? QPalette::Active : QPalette::Inactive;
    const QRect area = ToQRect(rect);
    // An etched line: dark above (or left of) light.
    painter->save();
    if (area.width() >= area.height()) {
        const int y = area.top() + area.height() / 2;
        painter->setPen(palette.color(group, QPalette::Mid));
        painter->drawLine(area.left(), y, area.right(), y);
        painter->setPen(palette.color(group, QPalette::Light));
        painter->drawLine(area.left(), y + 1, area.right(), y + 1);
    } else {
        const int x = area.left() + area.width() / 2;
        painter->setPen(palette.color(group, QPalette::Mid));
        painter->drawLine(x, area.top(), x, area.bottom());
        painter->setPen(palette.color(group, QPalette::Light));
        painter->drawLine(x + 1, area.top(), x + 1, area.bottom());
    }
    painter->restore();
}

// A state other than inactive counts as enabled and active, and pressed adds the sunken look on
// top of that.
void DrawThemeDisclosureTriangle(cg::Context& context, const cg::Rect& rect, bool open, int16_t state) {
    auto* painter = static_cast<QPainter*>(context.NativePainter());
    QStyleOption option;
    option.rect = ToQRect(rect);
    option.palette = StylePalette();
    option.state = QStyle::State_None;
    if (state != kThemeStateInactive)
        option.state |= QStyle::State_Enabled | QStyle::State_Active;
    if (state == kThemeStatePressed)
        option.state |= QStyle::State_Sunken;
    QApplication::style()->drawPrimitive(open ? QStyle::PE_IndicatorArrowDown : QStyle::PE_IndicatorArrowRight,
                                         &option, painter);
}

void DrawThemeChasingArrows(cg::Context& context, const cg::Rect& rect, uint32_t index, bool active) {
    constexpr int kHeads = 8;
    const float side = std::min(rect.size.width, rect.size.height);
    if (side <= 0)
        return;
    const float cx = rect.origin.x + rect.size.width / 2, cy = rect.origin.y + rect.size.height / 2;
    // With these factors the farthest corner of a head lies about 0.45 of the side from the
    // centre, so the heads stay inside the square.
    const float radius = side * 0.36f, head = side * 0.12f;
    // Index 10 gives lead 2: head 2 is opaque, head 1 just behind it has alpha 0.875, and head 3,
    // seven steps behind, has 0.125. When inactive, the heads share alpha 0.35 and the lead does
    // not show.
    const int lead = static_cast<int>(index % kHeads);
    const QPalette palette = StylePalette();
    const QColor ink = palette.color(active ? QPalette::Active : QPalette::Disabled, QPalette::WindowText);
    context.SaveState();
    for (int i = 0; i < kHeads; ++i) {
        // The leading head is darkest; those behind it fade.
        const int behind = (lead - i + kHeads) % kHeads;
        const float alpha = active ? 1.0f - static_cast<float>(behind) / kHeads : 0.35f;
        context.SetFillColor(cg::Color{static_cast<float>(ink.redF()), static_cast<float>(ink.greenF()),
                                       static_cast<float>(ink.blueF()), alpha});
        // Angles start at the top and run clockwise with y growing downward: head 0 sits above the
        // centre, head 2 to the right of it.
        const float angle = static_cast<float>(i) * 6.2831853f / kHeads;
        const float x = cx + radius * std::sin(angle), y = cy - radius * std::cos(angle);
        // A small triangle pointing along the circle, clockwise.
        const float tx = std::cos(angle), ty = std::sin(angle);
        // The tangent (tx, ty) is the direction of travel; (nx, ny) is at right angles to it and
        // points to the centre.
        const float nx = -std::sin(angle), ny = std::cos(angle);
        context.BeginPath();
        // For a side of 100 the head length is 12: the tip lies 12 ahead of the point on the
        // circle, the base 7.2 behind it, and the base corners 8.4 to either side.
        context.MoveToPoint(cg::Point{x + tx * head, y + ty * head});
        context.AddLineToPoint(cg::Point{x - tx * head * 0.6f + nx * head * 0.7f, y - ty * head * 0.6f + ny * head * 0.7f});
        context.AddLineToPoint(cg::Point{x - tx * head * 0.6f - nx * head * 0.7f, y - ty * head * 0.6f - ny * head * 0.7f});
        context.ClosePath();
        context.DrawPath(cg::PathMode::Fill);
    }
    context.RestoreState();
}

} // namespace ui
