// Images read from files and data: every image a file holds (the sizes of
// an icon file, the pages of a TIFF) in file order, decoded by the image
// plugins of the system. Images are shared: holding one retains it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cg/Context.h"

namespace cg {

using Image = std::shared_ptr<const Bitmap>;

class ImageSource {
public:
    // Nil when the file cannot be opened or holds no image that decodes.
    static std::unique_ptr<ImageSource> FromFile(const std::string& path);
    // The MIME type (may be empty) names the format to try first.
    static std::unique_ptr<ImageSource> FromData(std::span<const uint8_t> data, std::string_view mimeType);

    size_t Count() const { return images_.size(); }
    // Nil outside the source.
    Image ImageAt(size_t index) const { return index < images_.size() ? images_[index] : nullptr; }

private:
    std::vector<Image> images_;
    friend struct ImageSourceReader;
};

// The folder of the application's own resource files (its images); the
// folder "Resources" beside the program unless one was set.
std::string MainBundleResourcesFolder();
void SetMainBundleResourcesFolder(std::string folder);

// How the theme shows an image: as it is, selected (darkened) or disabled
// (faded).
enum class ImageTransform { kNone, kSelected, kDisabled };
// Draws the image into the rectangle with the transform.
void DrawImageWithTransform(Context& context, const Rect& rect, const Bitmap& image, ImageTransform transform);

} // namespace cg
