/*
 * Works out a badge's size from its text and line width, finds its place in a given rectangle and
 * draws it there as a rounded shape with the text on it. The setters for text, style and line
 * width recompute the stored size, which placing and drawing then only read. Code that changes
 * fields such as fMinWidth directly must therefore call UpdateSize itself. Without text the size
 * is 0 and nothing is drawn.
 */
#include "UBadgeView.h"

#include "UFailure.h"
#include "UGeometry.h"

MA_DEFINE_CLASS(TBadge, TMAObject)

namespace {

constexpr float kBadgeTextPadding = 6.0f;
constexpr int16_t kBadgeTextSize = 10;

// Each call makes a new object, so two equal colours made here still differ for the setters, which
// compare pointers.
SharedCGColor NewBadgeColor(uint16_t red, uint16_t green, uint16_t blue)
{
    return std::make_shared<const cg::Color>(CreateCGColor(red, green, blue, 1.0f));
}

} // namespace

void TBadge::IBadge()
{
    Initialize();
    fText.clear();
    // An empty font name at size 10 gives the theme's small system font.
    MakeTextStyle(fTextStyle, "", cg::kFaceBold, kBadgeTextSize, RGBColor{0xFFFF, 0xFFFF, 0xFFFF});
    fFillColor = NewBadgeColor(32382, 35723, 42405);
    fLineWidth = 1.0f;
    fStrokeColor = NewBadgeColor(22359, 25443, 32382);
    fBaseHeight = 14.0f;
    // At the right edge, centred in height (see GetFrameInRect).
    fAlignment = 5;
    fMinWidth = 16.0f;
    fWidth = 0;
    fHeight = 0;
}

void TBadge::Free()
{
    fFillColor.reset();
    fStrokeColor.reset();
    TMAObject::Free();
}

// The space between the frame and the painted shape on each side, 2 at a line width of 1.
// UpdateSize adds it and Draw takes it off again, so both must use this method.
float TBadge::GetInset()
{
    return 2 * fLineWidth;
}

void TBadge::MeasureText(float& width, float& height)
{
    int32_t w = 0;
    int32_t h = 0;
    ::MeasureText(fText, 0, false, 0, 0, fTextStyle, &w, &h, nullptr);
    width = static_cast<float>(w);
    height = static_cast<float>(h);
}

void TBadge::UpdateSize()
{
    if (fText.empty()) {
        fWidth = fHeight = 0;
        return;
    }
    const float inset = GetInset();
    float textWidth = 0;
    float textHeight = 0;
    MeasureText(textWidth, textHeight);
    // With inset 2, a text 30 wide gives 30 + 6 + 4 = 40. One 4 wide would give 14 and is raised
    // to the minimum of 16.
    fWidth = std::max(textWidth + kBadgeTextPadding + 2 * inset, fMinWidth);
    // The height follows the base height alone, so that badges of one list
    // line up whatever their text.
    fHeight = 2 * inset + fBaseHeight;
}

// A 40 by 18 badge with alignment 5 in a rectangle of 200 by 20 at the origin lands at x 160, y 1.
// An unknown alignment gives the point 0, 0 of the coordinate system, not the rectangle's corner.
cg::Rect TBadge::GetFrameInRect(const cg::Rect& rect)
{
    const float x = rect.origin.x;
    const float y = rect.origin.y;
    const float w = rect.size.width;
    const float h = rect.size.height;
    const float right = x + w - fWidth;
    const float centreX = x + (w - fWidth) / 2;
    const float bottom = y + h - fHeight;
    const float centreY = y + (h - fHeight) / 2;
    cg::Point at;
    switch (fAlignment) {
    case 1: at = {x, y}; break;
    case 2: at = {right, y}; break;
    case 3: at = {centreX, y}; break;
    case 4: at = {x, centreY}; break;
    case 5: at = {right, centreY}; break;
    case 6: at = {x, bottom}; break;
    case 7: at = {right, bottom}; break;
    case 8: at = {centreX, bottom}; break;
    case 9: at = {centreX, centreY}; break;
    default: at = {0, 0}; break;
    }
    return cg::Rect{at, cg::Size{fWidth, fHeight}};
}

void TBadge::SetText(std::string_view text)
{
    fText.assign(text.substr(0, 255));
    UpdateSize();
}

// Compares the pointers, not the colour values. A null colour is allowed: Draw then leaves the
// filling out.
void TBadge::SetFillColor(SharedCGColor colour)
{
    if (colour == fFillColor)
        return;
    fFillColor = std::move(colour);
}

void TBadge::SetStrokeColor(SharedCGColor colour)
{
    if (colour == fStrokeColor)
        return;
    fStrokeColor = std::move(colour);
}

void TBadge::SetTextStyle(const TextStyle& style)
{
    fTextStyle = style;
    UpdateSize();
}

void TBadge::SetLineWidth(float width)
{
    fLineWidth = width;
    UpdateSize();
}

// Goes once round the rectangle, starting one radius to the right of the top left corner, which is
// where the last arc ends.
void TBadge::NewRoundedRectPath(cg::Context& context, const cg::Rect& rect, float radius)
{
    const float left = rect.origin.x;
    const float top = rect.origin.y;
    const float right = left + rect.size.width;
    const float bottom = top + rect.size.height;
    context.MoveToPoint({left + radius, top});
    context.AddArcToPoint({right, top}, {right, bottom}, radius);
    context.AddArcToPoint({right, bottom}, {left, bottom}, radius);
    context.AddArcToPoint({left, bottom}, {left, top}, radius);
    context.AddArcToPoint({left, top}, {right, top}, radius);
    context.ClosePath();
}

void TBadge::Draw(cg::Context& context, const cg::Rect& rect)
{
    if (fText.empty())
        return;
    const float inset = GetInset();
    cg::Rect r = GetFrameInRect(rect);
    // Takes the inset off again: a frame of 40 by 18 leaves a shape of 36 by 14, which is the base
    // height.
    r.origin.x += inset;
    r.origin.y += inset;
    r.size.width -= 2 * inset;
    r.size.height -= 2 * inset;
    // The saved state keeps the badge's colours and line width from reaching what is drawn after
    // it.
    context.SaveState();
    context.BeginPath();
    NewRoundedRectPath(context, r, kBadgeCornerRadius);
    // A badge without a colour leaves that part undrawn.
    if (fFillColor)
        context.SetFillColor(*fFillColor);
    if (fStrokeColor)
        context.SetStrokeColor(*fStrokeColor);
    context.SetLineWidth(fLineWidth);
    if (fFillColor && fStrokeColor)
        context.DrawPath(cg::PathMode::FillStroke);
    else if (fFillColor)
        context.DrawPath(cg::PathMode::Fill);
    else if (fStrokeColor)
        context.DrawPath(cg::PathMode::Stroke);
    context.RestoreState();
    // VRect is filled as top, left, bottom, right, so y comes before x. The casts cut the
    // fractions off.
    const VRect textRect{static_cast<int32_t>(r.origin.y), static_cast<int32_t>(r.origin.x),
                         static_cast<int32_t>(r.origin.y + r.size.height),
                         static_cast<int32_t>(r.origin.x + r.size.width)};
    DrawTextInRect(context, fText, textRect, false, false, 1, 1, 2, fTextStyle);
}

void RegisterBadgeClass()
{
    RegisterClassName(TBadge::ClassRef());
}
