/*
 * Draws a theme-styled disclosure triangle and flips its open state when its own click event
 * arrives. Both init paths start it closed and set the event number that DoEvent waits for.
 * DoEvent then goes through SetOpen, which stores the state and invalidates the view, and the
 * later Draw picks the open or closed triangle. The two size globals are shared by every icon and
 * hold 16 until InitUDisclosureIcon asks the theme.
 */
#include "UDisclosureIcon.h"

#include "ui/Theme.h"

MA_DEFINE_CLASS(TDisclosureIcon, TControl)

int16_t gDisclosureTriangleHeight = 16;
int16_t gDisclosureTriangleWidth = 16;

namespace {

constexpr int16_t kTriangleFallback = 16;

// A nonzero status or a size of zero or less gives 16, so CenterTriangle is never handed an empty
// triangle from here.
int16_t ThemeSize(int16_t metric) {
    int32_t value = 0;
    if (ui::GetThemeMetric(metric, value) != 0 || value <= 0)
        return kTriangleFallback;
    return static_cast<int16_t>(value);
}

// Pressed wins over disabled: a control that is both is drawn pressed.
int16_t ThemeState(bool pressed, bool disabled) {
    if (pressed)
        return ui::kThemeStatePressed;
    return disabled ? ui::kThemeStateInactive : ui::kThemeStateActive;
}

} // namespace

void TDisclosureIcon::InitDisclosureIcon(TView* superview, VPoint location, VPoint size, int16_t hDeterminer,
                                         int16_t vDeterminer) {
    InitControl(superview, location, size, hDeterminer, vDeterminer);
    fOpen = false;
    fEventNumber = kDisclosureEvent;
}

void TDisclosureIcon::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record,
                                       int32_t length, int32_t& position) {
    TControl::InitFromResource(document, superview, record, length, position);
    fOpen = false;
    fEventNumber = kDisclosureEvent;
}

// The base call comes first, so whatever it reaches still sees the old fOpen. Events from other
// sources go to the base only and leave the triangle alone.
void TDisclosureIcon::DoEvent(TMAObject* source, int16_t eventNumber) {
    TControl::DoEvent(source, eventNumber);
    if (source == this && eventNumber == kDisclosureEvent)
        SetOpen(!fOpen);
}

void TDisclosureIcon::Redraw() { Invalidate(); }

void TDisclosureIcon::SetOpen(bool open) {
    fOpen = open;
    Redraw();
}

// The origin is moved before the size is overwritten, because the offset needs the old size. A 40
// by 20 rectangle at (0, 0) with a 16 by 16 triangle becomes 16 by 16 at (12, 2). A rectangle
// smaller than the triangle gets a negative offset, so the triangle sticks out evenly on both
// sides.
void TDisclosureIcon::CenterTriangle(CGRect& rect) {
    rect.origin.x += (rect.size.width - static_cast<float>(gDisclosureTriangleWidth)) / 2;
    rect.origin.y += (rect.size.height - static_cast<float>(gDisclosureTriangleHeight)) / 2;
    rect.size.width = gDisclosureTriangleWidth;
    rect.size.height = gDisclosureTriangleHeight;
}

void TDisclosureIcon::Draw(cg::Context* context, const cg::Shape*) {
    if (!context)
        return;
    CGRect rect = GetExtentRect();
    CenterTriangle(rect);
    DrawState(context, rect, fOpen);
}

void TDisclosureIcon::DrawState(cg::Context* context, const CGRect& rect, bool open) {
    const bool disabled = fDimmed || !IsViewEnabled();
    if (open)
        DrawOpen(context, rect, fPressed, disabled);
    else
        DrawClosed(context, rect, fPressed, disabled);
}

void TDisclosureIcon::DrawOpen(cg::Context* context, const CGRect& rect, bool pressed, bool disabled) {
    ui::DrawThemeDisclosureTriangle(*context, rect, true, ThemeState(pressed, disabled));
}

void TDisclosureIcon::DrawClosed(cg::Context* context, const CGRect& rect, bool pressed, bool disabled) {
    ui::DrawThemeDisclosureTriangle(*context, rect, false, ThemeState(pressed, disabled));
}

void InitUDisclosureIcon() {
    gDisclosureTriangleHeight = ThemeSize(ui::kThemeMetricDisclosureTriangleHeight);
    gDisclosureTriangleWidth = ThemeSize(ui::kThemeMetricDisclosureTriangleWidth);
    RegisterClassName(TDisclosureIcon::ClassRef());
}
