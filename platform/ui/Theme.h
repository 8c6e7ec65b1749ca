// Theme colours and frames drawn the way the desktop style draws them.
#pragma once

#include <cstdint>

#include "cg/Context.h"

namespace ui {

// Brushes: the window backgrounds by window class, the button frame and the
// highlight of a view a drag is over.
inline constexpr int16_t kThemeBrushDialogBackgroundActive = 1;
inline constexpr int16_t kThemeBrushAlertBackgroundActive = 3;
inline constexpr int16_t kThemeBrushModelessDialogBackgroundActive = 5;
inline constexpr int16_t kThemeBrushModelessDialogBackgroundInactive = 6;
inline constexpr int16_t kThemeBrushUtilityWindowBackgroundActive = 7;
inline constexpr int16_t kThemeBrushButtonFrameActive = 21;
inline constexpr int16_t kThemeBrushButtonFrameInactive = 22;
// The face of a pressed button.
inline constexpr int16_t kThemeBrushButtonFacePressed = 31;
inline constexpr int16_t kThemeBrushDragHilite = 53;
// Lists: the background, the sort column's shade of it, and the
// alternating row backgrounds (odd rows on the plain background).
inline constexpr int16_t kThemeBrushListViewSortColumnBackground = 9;
inline constexpr int16_t kThemeBrushListViewBackground = 10;
inline constexpr int16_t kThemeBrushListViewOddRowBackground = 56;
inline constexpr int16_t kThemeBrushListViewEvenRowBackground = 57;
// The selection fill of the focused list and of lists without the focus.
inline constexpr int16_t kThemeBrushPrimaryHighlightColor = -3;
inline constexpr int16_t kThemeBrushSecondaryHighlightColor = -4;

// The brush's colour from the style's palette; black for unknown brushes.
cg::Color ThemeBrushColor(int16_t brush);
// The style's scroll-bar width (0 when it cannot be read).
int16_t ThemeScrollBarWidth();
void DrawThemeListBoxFrame(cg::Context& context, const cg::Rect& rect, bool active, bool focused);
void DrawThemeFocusRect(cg::Context& context, const cg::Rect& rect, bool focused);
// The square frame of an edit-text field, drawn outside the rectangle by
// the edit-text frame outset.
void DrawThemeEditTextFrame(cg::Context& context, const cg::Rect& rect, bool active);

// Metrics: 5 the edit-text frame's outset, 7 the focus ring's outset, and
// the disclosure triangle's (below).
inline constexpr int16_t kThemeMetricEditTextFrameOutset = 5;
inline constexpr int16_t kThemeMetricFocusRectOutset = 7;
// paramErr (-50) for a metric we do not have.
int32_t GetThemeMetric(int16_t metric, int32_t& value);

// A separator line through the middle of the rectangle: across it when it
// is wider than tall, else down it.
void DrawThemeSeparator(cg::Context& context, const cg::Rect& rect, bool active);

// Drawing states of theme buttons.
inline constexpr int16_t kThemeStateInactive = 0;
inline constexpr int16_t kThemeStateActive = 1;
inline constexpr int16_t kThemeStatePressed = 2;
// A disclosure triangle pointing down (open) or right (closed), centred in
// the rectangle; the metrics 25 and 26 give its height and width.
inline constexpr int16_t kThemeMetricDisclosureTriangleHeight = 25;
inline constexpr int16_t kThemeMetricDisclosureTriangleWidth = 26;
void DrawThemeDisclosureTriangle(cg::Context& context, const cg::Rect& rect, bool open, int16_t state);
// The busy indicator: eight arrow heads on a circle, one of them dark; the
// frame index (any value, taken modulo 8) says which.
void DrawThemeChasingArrows(cg::Context& context, const cg::Rect& rect, uint32_t index, bool active);

} // namespace ui
