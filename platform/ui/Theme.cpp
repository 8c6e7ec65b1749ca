#include "ui/Theme.h"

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

QPalette StylePalette() {
    if (!HasApplication())
        InitApplication();
    return QApplication::style()->standardPalette();
}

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

cg::Color ThemeBrushColor(int16_t brush) {
    const QPalette palette = StylePalette();
    switch (brush) {
    case kThemeBrushDialogBackgroundActive:
    case kThemeBrushAlertBackgroundActive:
    case kThemeBrushModelessDialogBackgroundActive:
    case kThemeBrushUtilityWindowBackgroundActive: return FromQColor(palette.color(QPalette::Active, QPalette::Window));
    case kThemeBrushButtonFrameActive: return FromQColor(palette.color(QPalette::Active, QPalette::Shadow));
    case kThemeBrushButtonFrameInactive: return FromQColor(palette.color(QPalette::Inactive, QPalette::Mid));
    case kThemeBrushButtonFacePressed: return FromQColor(palette.color(QPalette::Active, QPalette::Mid));
    case kThemeBrushDragHilite:
    case kThemeBrushPrimaryHighlightColor: return FromQColor(palette.color(QPalette::Active, QPalette::Highlight));
    case kThemeBrushSecondaryHighlightColor: return FromQColor(palette.color(QPalette::Inactive, QPalette::Highlight));
    default: return cg::Color{0, 0, 0, 1};
    }
}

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
}

void DrawThemeFocusRect(cg::Context& context, const cg::Rect& rect, bool focused) {
    if (!focused)
        return;
    auto* painter = static_cast<QPainter*>(context.NativePainter());
    QStyleOptionFocusRect option;
    option.rect = ToQRect(rect);
    option.palette = StylePalette();
    option.state = QStyle::State_HasFocus | QStyle::State_KeyboardFocusChange;
    QApplication::style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, painter);
}

} // namespace ui
