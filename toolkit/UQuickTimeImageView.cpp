/*
 * Keeps one image source and draws its first image stretched over the view's own rectangle. The
 * setters make a new source before TakeImporter deletes the old one, so a failed load leaves the
 * shown picture as it was. FitToImage then resets the rectangle and, if asked, passes the
 * difference in size to a view that may grow; Resize keeps the rectangle at the view's size.
 */
#include "UQuickTimeImageView.h"

#include <filesystem>
#include <memory>
#include <span>
#include <system_error>

#include "UFailure.h"

MA_DEFINE_CLASS(TQuickTimeImageView, TControl)

namespace {

constexpr int32_t kFileNotFound = -43;

// An unlisted type, such as the 0 that SetImageHandle passes, gives an empty hint.
std::string_view MimeTypeOf(uint32_t fileType) {
    switch (fileType) {
    case 0x504E4766: return "image/png";  // 'PNGf'
    case 0x4A504547: return "image/jpeg"; // 'JPEG'
    case 0x54494646: return "image/tiff"; // 'TIFF'
    case 0x47494666: return "image/gif";  // 'GIFf'
    case 0x424D5020: return "image/bmp";  // 'BMP '
    default: return {};
    }
}

// The span points into the handle's block without copying, so it holds only while that block stays
// in place.
std::span<const uint8_t> BytesOf(mm::Handle data) {
    if (!data || !*data)
        return {};
    return {reinterpret_cast<const uint8_t*>(*data), static_cast<size_t>(mm::GetHandleSize(data))};
}

} // namespace

void TQuickTimeImageView::InitQuickTimeImageView(TView* superview, VPoint location, VPoint size,
                                                 int16_t hDeterminer, int16_t vDeterminer) {
    fImporter = nullptr;
    InitControl(superview, location, size, hDeterminer, vDeterminer);
    fDestination = GetExtentRect();
}

void TQuickTimeImageView::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record,
                                           int32_t length, int32_t& position) {
    fImporter = nullptr;
    TControl::InitFromResource(document, superview, record, length, position);
    fDestination = GetExtentRect();
}

void TQuickTimeImageView::Free() {
    delete fImporter;
    fImporter = nullptr;
    TControl::Free();
}

// Takes ownership of the importer and must not be given the one already held, which it deletes
// first.
void TQuickTimeImageView::TakeImporter(cg::ImageSource* importer, bool fit) {
    delete fImporter;
    fImporter = importer;
    FitToImage(fit);
}

void TQuickTimeImageView::SetImageHandle(mm::Handle data, bool fit) { SetImageHandleOfType(data, 0, fit); }

void TQuickTimeImageView::SetImageHandleOfType(mm::Handle data, uint32_t fileType, bool fit) {
    std::unique_ptr<cg::ImageSource> importer = cg::ImageSource::FromData(BytesOf(data), MimeTypeOf(fileType));
    if (!importer)
        Failure(kNoImageReader, 0);
    TakeImporter(importer.release(), fit);
}

void TQuickTimeImageView::SetImageFile(const std::string& path, bool fit) {
    std::error_code error;
    // The error code form does not throw, so a path that cannot be examined also ends in this
    // failure number.
    if (!std::filesystem::exists(path, error))
        Failure(kFileNotFound, 0);
    std::unique_ptr<cg::ImageSource> importer = cg::ImageSource::FromFile(path);
    if (!importer)
        Failure(kNoImageReader, 0);
    TakeImporter(importer.release(), fit);
}

bool TQuickTimeImageView::GetNaturalSize(VPoint& size) {
    const cg::Image image = fImporter ? fImporter->ImageAt(0) : nullptr;
    if (!image)
        return false;
    size = VPoint{image->Height(), image->Width()};
    return true;
}

void TQuickTimeImageView::FitToImage(bool fit) {
    if (!fImporter)
        return;
    VPoint natural;
    if (!GetNaturalSize(natural))
        return;
    fDestination = GetExtentRect();
    if (!fit)
        return;
    // With a view of 100 by 100 and a picture 300 wide and 200 high, the chosen view grows by 200
    // and 100; negative differences shrink it.
    const int32_t dh = natural.h - fSize.h, dv = natural.v - fSize.v;
    // The picture sets the size of the first view up the chain that does
    // not take its size from outside.
    TView* view = this;
    // Climbs while either direction is fixed, and ends at the topmost view if none is free in
    // both.
    while (view->fSuperView && (view->fSizeDeterminer[0] == kSizeFixed || view->fSizeDeterminer[1] == kSizeFixed))
        view = view->fSuperView;
    view->Resize(view->fSize.h + dh, view->fSize.v + dv, true);
}

void TQuickTimeImageView::Resize(int32_t width, int32_t height, bool invalidate) {
    TControl::Resize(width, height, invalidate);
    fDestination.size.width = static_cast<float>(width);
    fDestination.size.height = static_cast<float>(height);
}

void TQuickTimeImageView::Draw(cg::Context* context, const cg::Shape*) {
    const cg::Image image = fImporter ? fImporter->ImageAt(0) : nullptr;
    if (context && image)
        context->DrawImage(fDestination, *image);
}

void InitUQuickTimeImageView() { RegisterClassName(TQuickTimeImageView::ClassRef()); }
