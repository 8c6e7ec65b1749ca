// The scroll view: a system view with a vertical and a horizontal scroll
// bar around one content view (its first subview that is not a bar). It
// asks the content for its image size, view size, line size and origin
// ('scrl' 1) whenever it is told the information changed ('scrl' 2) or its
// frame changes, shows or hides the bars (telling each bar's target with
// 'cntl' 157), and moves the content by sending it 'scrl' 10 with the new
// origin when the user drags a bar or a navigation action asks for it.
#pragma once

#include <cstdint>

#include "ui/Views.h"

namespace ui {

inline constexpr uint32_t kEventScrollableGetInfo = 1;
inline constexpr uint32_t kEventScrollableInfoChanged = 2;
inline constexpr uint32_t kEventScrollableScrollTo = 10;
inline constexpr uint32_t kEventControlVisibilityChanged = 157;
inline constexpr FourCharCode kEventParamImageSize = FourCC("imsz");
inline constexpr FourCharCode kEventParamViewSize = FourCC("vwsz");
inline constexpr FourCharCode kEventParamLineSize = FourCC("lnsz");
inline constexpr FourCharCode kControlKindScrollBar = FourCC("sbar");

inline constexpr uint32_t kHIScrollViewOptionsVertScroll = 1u << 0;
inline constexpr uint32_t kHIScrollViewOptionsHorizScroll = 1u << 1;

// Navigation actions.
inline constexpr uint32_t kHIScrollViewScrollToTop = 1;
inline constexpr uint32_t kHIScrollViewScrollToBottom = 2;
inline constexpr uint32_t kHIScrollViewPageUp = 16;
inline constexpr uint32_t kHIScrollViewPageDown = 32;

// A new scroll view with the bars the options ask for (both hidden until
// the first layout); paramErr when neither is asked for.
OSStatus HIScrollViewCreate(uint32_t options, HIViewRef& view);
// With auto-hiding a bar shows only while the content's image is larger
// than its view in that direction and the view is long enough for the
// bar's two arrows; without, every bar asked for shows.
OSStatus HIScrollViewSetScrollBarAutoHide(HIViewRef view, bool autoHide);
bool HIScrollViewGetScrollBarAutoHide(HIViewRef view);
OSStatus HIScrollViewNavigate(HIViewRef view, uint32_t action);
// 'sbar' for the bars of scroll views, 0 for other views.
FourCharCode GetControlKind(HIViewRef view);
// The bar's value and largest value, as the user sees them (for tests and
// scripted use); paramErr for a view that is no bar.
OSStatus GetScrollBarValues(HIViewRef bar, int32_t& value, int32_t& maximum);
// Moves the bar as the user's drag would.
OSStatus SynthesizeScrollBarDrag(HIViewRef bar, int32_t value);

} // namespace ui
