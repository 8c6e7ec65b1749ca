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
inline constexpr int16_t kThemeBrushUtilityWindowBackgroundActive = 7;
inline constexpr int16_t kThemeBrushButtonFrameActive = 21;
inline constexpr int16_t kThemeBrushButtonFrameInactive = 22;
// The face of a pressed button.
inline constexpr int16_t kThemeBrushButtonFacePressed = 31;
inline constexpr int16_t kThemeBrushDragHilite = 53;
// The selection fill of the focused list and of lists without the focus.
inline constexpr int16_t kThemeBrushPrimaryHighlightColor = -3;
inline constexpr int16_t kThemeBrushSecondaryHighlightColor = -4;

// The brush's colour from the style's palette; black for unknown brushes.
cg::Color ThemeBrushColor(int16_t brush);
// The style's scroll-bar width (0 when it cannot be read).
int16_t ThemeScrollBarWidth();
void DrawThemeListBoxFrame(cg::Context& context, const cg::Rect& rect, bool active, bool focused);
void DrawThemeFocusRect(cg::Context& context, const cg::Rect& rect, bool focused);

} // namespace ui
