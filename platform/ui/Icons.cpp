/*
 * Keeps icon families in a process-wide table keyed by creator and type, picks the member that
 * suits a rectangle, and draws it or turns it into a region. A lookup tries the registered
 * families first and falls back to the style's alert icons, which are made on first request and
 * then kept. Plotting and outlining share IconImageForSize for the choice and PlacedRect for the
 * position, so an outline follows the picture. Alert icons and the transforms need a running
 * application and start one where it is missing.
 */
#include "ui/Icons.h"

#include <QApplication>
#include <QBitmap>
#include <QImage>
#include <QPixmap>
#include <QRegion>
#include <QStyle>
#include <QStyleOption>
#include <algorithm>
#include <map>
#include <mutex>
#include <utility>

#include "ui/Alerts.h"

namespace ui {

namespace {

// Packs the first character into the highest byte: "stop" gives 0x73746F70. The step through
// uint8_t keeps a char above 0x7F from being sign-extended over the other bytes.
constexpr uint32_t FourChars(const char (&code)[5]) {
    return (uint32_t(uint8_t(code[0])) << 24) | (uint32_t(uint8_t(code[1])) << 16) |
           (uint32_t(uint8_t(code[2])) << 8) | uint32_t(uint8_t(code[3]));
}

// Guards both icon tables. It is not recursive, so nothing that runs under it may call GetIconRef
// or RegisterIconRefFromImages, which take it.
std::mutex gIconMutex;
std::map<std::pair<uint32_t, uint32_t>, IconRef> gRegistered;
std::map<uint32_t, IconRef> gAlertIcons;
IconPlotObserver gPlotObserver;

cg::Image ImageOfQImage(const QImage& image) {
    auto bitmap = std::make_shared<cg::Bitmap>(image.width(), image.height());
    *static_cast<QImage*>(bitmap->NativeImage()) = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    return bitmap;
}

const QImage& QImageOf(const cg::Bitmap& bitmap) { return *static_cast<const QImage*>(bitmap.NativeImage()); }

// The style's alert icon at the usual icon sizes.
IconRef AlertIcon(uint32_t type) {
    QStyle::StandardPixmap which;
    if (type == FourChars("stop"))
        which = QStyle::SP_MessageBoxCritical;
    else if (type == FourChars("note"))
        which = QStyle::SP_MessageBoxInformation;
    else if (type == FourChars("caut"))
        which = QStyle::SP_MessageBoxWarning;
    else
        return nullptr;
    // Runs under gIconMutex, held by GetIconRef, the only caller; gAlertIcons relies on that.
    if (auto found = gAlertIcons.find(type); found != gAlertIcons.end())
        return found->second;
    if (!HasApplication())
        InitApplication();
    const QIcon icon = QApplication::style()->standardIcon(which);
    std::vector<cg::Image> images;
    for (int size : {16, 32, 48, 128}) {
        const QPixmap pixmap = icon.pixmap(size, size);
        if (!pixmap.isNull())
            images.push_back(ImageOfQImage(pixmap.toImage()));
    }
    IconRef family = MakeIconFamily(std::move(images));
    gAlertIcons[type] = family;
    return family;
}

// Where the image goes: scaled to fit the rectangle's shorter side (never
// beyond it), placed by the alignment.
QRectF PlacedRect(const cg::Rect& rect, int16_t alignment, const QImage& image) {
    const double side = std::min(rect.size.width, rect.size.height);
    double width = image.width();
    double height = image.height();
    if (width > 0 && height > 0) {
        // One scale for both sides keeps the proportions, and it also enlarges small images. A 32
        // by 16 image in a 40 by 20 rectangle gets 20 / 32 = 0.625, so 20 by 10, at x offset 10
        // and y offset 5 when centred or 10 at the bottom.
        const double scale = side / std::max(width, height);
        width *= scale;
        height *= scale;
    }
    const double x = rect.origin.x + (rect.size.width - width) / 2;
    double y = rect.origin.y + (rect.size.height - height) / 2;
    if (alignment == kIconAlignCenterBottom)
        y = rect.origin.y + rect.size.height - height;
    return QRectF(x, y, width, height);
}

// The selected and disabled transforms as the style's icon modes: disabled
// first, so a selected disabled icon is the selected form of the faded one.
QImage TransformedImage(const QImage& image, uint32_t transform) {
    if (transform == kIconTransformNone)
        return image;
    if (!HasApplication())
        InitApplication();
    QPixmap pixmap = QPixmap::fromImage(image);
    QStyleOption option;
    option.palette = QApplication::palette();
    if (transform & kIconTransformDisabled)
        pixmap = QApplication::style()->generatedIconPixmap(QIcon::Disabled, pixmap, &option);
    if (transform & kIconTransformSelected)
        pixmap = QApplication::style()->generatedIconPixmap(QIcon::Selected, pixmap, &option);
    return pixmap.toImage();
}

} // namespace

IconRef MakeIconFamily(std::vector<cg::Image> images) {
    // Nulls go first because the sort reads each width through the pointer.
    std::erase(images, nullptr);
    if (images.empty())
        return nullptr;
    // IconImageForSize depends on the ascending order. Images of equal width keep the order they
    // were given in, so the first of them is the one chosen.
    std::stable_sort(images.begin(), images.end(),
                     [](const cg::Image& a, const cg::Image& b) { return a->Width() < b->Width(); });
    auto family = std::make_shared<IconFamilyImages>();
    family->images = std::move(images);
    return family;
}

IconRef GetIconRef(uint32_t creator, uint32_t type) {
    std::lock_guard lock(gIconMutex);
    // A registered family wins over the alert icon of the same type, but only for its own creator.
    if (auto found = gRegistered.find({creator, type}); found != gRegistered.end())
        return found->second;
    return AlertIcon(type);
}

IconRef RegisterIconRefFromImages(uint32_t creator, uint32_t type, std::vector<cg::Image> images) {
    IconRef family = MakeIconFamily(std::move(images));
    if (!family)
        return nullptr;
    // Registering a pair again replaces the table's entry, while holders of the old IconRef keep
    // their family alive.
    std::lock_guard lock(gIconMutex);
    gRegistered[{creator, type}] = family;
    return family;
}

IconRef RegisterIconRefFromFile(uint32_t creator, uint32_t type, const std::string& path) {
    const auto source = cg::ImageSource::FromFile(path);
    if (!source)
        return nullptr;
    std::vector<cg::Image> images;
    for (size_t i = 0; i < source->Count(); ++i)
        images.push_back(source->ImageAt(i));
    return RegisterIconRefFromImages(creator, type, std::move(images));
}

cg::Image IconImageForSize(const IconFamilyImages& family, int size) {
    // With widths 16, 32, 48 and 128, size 33 gives the 48 image and size 200 the 128 one.
    for (const cg::Image& image : family.images)
        if (image->Width() >= size)
            return image;
    return family.images.empty() ? nullptr : family.images.back();
}

void PlotIconRefInContext(cg::Context& context, const cg::Rect& rect, int16_t alignment, uint32_t transform,
                          const IconFamilyImages& family) {
    // Called before the choice of image, so it also sees plots that draw nothing.
    if (gPlotObserver)
        gPlotObserver(transform, rect);
    const int side = static_cast<int>(std::min(rect.size.width, rect.size.height));
    const cg::Image image = IconImageForSize(family, side);
    if (!image)
        return;
    const QImage shown = TransformedImage(QImageOf(*image), transform);
    const QRectF placed = PlacedRect(rect, alignment, shown);
    const cg::Image drawn = transform == kIconTransformNone ? image : ImageOfQImage(shown);
    context.DrawImage(cg::Rect{{float(placed.x()), float(placed.y())}, {float(placed.width()), float(placed.height())}},
                      *drawn);
}

cg::Shape IconRefToShape(const cg::Rect& rect, int16_t alignment, const IconFamilyImages& family) {
    const int side = static_cast<int>(std::min(rect.size.width, rect.size.height));
    const cg::Image image = IconImageForSize(family, side);
    cg::Shape shape;
    if (!image)
        return shape;
    const QImage& source = QImageOf(*image);
    const QRectF placed = PlacedRect(rect, alignment, source);
    // Less than one pixel either way leaves the shape empty.
    if (placed.width() < 1 || placed.height() < 1)
        return shape;
    const QImage scaled = source.scaled(int(placed.width() + 0.5), int(placed.height() + 0.5), Qt::IgnoreAspectRatio,
                                        Qt::SmoothTransformation);
    const QImage mask = scaled.createAlphaMask();
    QRegion region(QBitmap::fromImage(mask));
    // The mask's region starts at 0, 0 and is moved to the image's place in whole pixels.
    region.translate(int(placed.x()), int(placed.y()));
    *static_cast<QRegion*>(shape.NativeRegion()) = region;
    return shape;
}

void SetIconPlotObserverForTesting(IconPlotObserver observer) { gPlotObserver = std::move(observer); }

} // namespace ui
