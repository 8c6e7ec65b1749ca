// The icon services: icon families (one image per size) registered for the
// run under a creator and a four-character type, looked up again by both,
// plotted at the size that fits a rectangle with the selected and disabled
// transforms as the desktop's icon modes, and outlined by their opaque
// pixels. The alert types 'stop', 'note' and 'caut' answer under every
// creator with the style's alert icons.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cg/Context.h"
#include "cg/Images.h"

namespace ui {

struct IconFamilyImages {
    std::vector<cg::Image> images; // ascending by width
};
using IconRef = std::shared_ptr<const IconFamilyImages>;

inline constexpr uint32_t kIconTransformNone = 0;
inline constexpr uint32_t kIconTransformDisabled = 1;
inline constexpr uint32_t kIconTransformSelected = 0x4000;
// Alignments: centred both ways, and centred across at the bottom.
inline constexpr int16_t kIconAlignAbsoluteCenter = 5;
inline constexpr int16_t kIconAlignCenterBottom = 7;

// The family registered under (creator, type); the style's alert icons for
// the alert types; nil otherwise.
IconRef GetIconRef(uint32_t creator, uint32_t type);
// Registers the images (any order) for the run; nil when there are none.
IconRef RegisterIconRefFromImages(uint32_t creator, uint32_t type, std::vector<cg::Image> images);
// Registers every image of an icon file; nil when it holds none.
IconRef RegisterIconRefFromFile(uint32_t creator, uint32_t type, const std::string& path);
// The family's images in ascending order of width; nil for no images.
IconRef MakeIconFamily(std::vector<cg::Image> images);
// The smallest image at least `size` wide, else the largest; nil when none.
cg::Image IconImageForSize(const IconFamilyImages& family, int size);

// Draws the image that fits the rectangle, aligned within it, with the
// transform (selected and disabled may be combined).
void PlotIconRefInContext(cg::Context& context, const cg::Rect& rect, int16_t alignment, uint32_t transform,
                          const IconFamilyImages& family);
// The pixels of the fitting image that are not fully transparent, placed
// as PlotIconRefInContext places them.
cg::Shape IconRefToShape(const cg::Rect& rect, int16_t alignment, const IconFamilyImages& family);

// Test seam: sees every plot with its transform and rectangle.
using IconPlotObserver = std::function<void(uint32_t transform, const cg::Rect& rect)>;
void SetIconPlotObserverForTesting(IconPlotObserver observer);

} // namespace ui
