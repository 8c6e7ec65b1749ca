/*
 * Implements a view that shows a named or in-memory image and acts as a click target, a view that
 * paints a colour with an optional frame, and the shape routine behind that frame. Named images go
 * through LoadImagesByName into SetImages, which replaces the normal and high-resolution pair
 * together; DrawImage later picks one by the context's scale. A mouse press creates a tracker
 * command that holds no state of its own and passes each phase back to the view, which keeps the
 * highlight and sends its event on a release inside. The colour view leaves filling to its base
 * class until frame flags are set, then fills and strokes in Draw.
 */
#include "UCGImageView.h"

#include <algorithm>

#include "UCommand.h"
#include "UFailure.h"
#include "UToolboxUtilities.h"
#include "UViewResources.h"
#include "cf/TextEncoding.h"

MA_DEFINE_CLASS(TCGImageView, TView)
MA_DEFINE_CLASS(TColorView, TView)

namespace {

// The tracking command of an image view: the tracking loop's phases go to
// the view, which decides on the release whether it was clicked.
class TImageViewTracker : public TNoChangesCommand {
    MA_DECLARE_CLASS(TImageViewTracker)
public:
    TCommand* TrackMouse(int16_t phase, VPoint, VPoint, VPoint next, bool) override {
        // A null fView or one of another class fails the cast, and the phase is dropped.
        if (auto* view = dynamic_cast<TCGImageView*>(fView))
            view->TrackControlPart(phase, next);
        return this;
    }
};
MA_DEFINE_CLASS(TImageViewTracker, TNoChangesCommand)

// A file name of the resources folder: a path or a step out of it names
// no file there.
bool IsPlainFileName(const std::string& name) {
    // The dot names are directories, and a NUL would cut the path short in a file call that takes
    // a C string.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// Reads six bytes in red, green, blue order without a length check, so the caller must have made
// sure they are there. The casts keep the full range: 0xFFFF stays 65535 even if read as a signed
// value.
RGBColor RecordRGB(const uint8_t* p) {
    return RGBColor{static_cast<uint16_t>(RecordBE16(p)), static_cast<uint16_t>(RecordBE16(p + 2)),
                    static_cast<uint16_t>(RecordBE16(p + 4))};
}

// Opacity is a percentage, so 50 becomes 0.5; values outside 0 to 100 are not clamped here.
cg::Color ColorWithOpacity(const RGBColor& rgb, int16_t percent) {
    return CreateCGColorFromRGB(rgb, static_cast<float>(percent) / 100.0f);
}

} // namespace

// ------------------------------------------------------------ TCGImageView

void TCGImageView::InitCGImageView(TEvtHandler* document, TView* superview, VPoint location, VPoint size,
                                   int16_t hDeterminer, int16_t vDeterminer, std::string_view imageName) {
    fImage.reset();
    fHighResolutionImage.reset();
    fAlpha = 100;
    fSelected = false;
    fDisabledLook = false;
    InitView(document, superview, location, size, hDeterminer, vDeterminer);
    SetImageByName(imageName, false);
}

void TCGImageView::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                                    int32_t& position) {
    fImage.reset();
    fHighResolutionImage.reset();
    fAlpha = 100;
    fSelected = false;
    fDisabledLook = false;
    TView::InitFromResource(document, superview, record, length, position);
    // Skipping the string moves position past it, so its start is kept to find the length byte and
    // the characters after it. Bytes 3, 'a', 'b', 'c' give the name "abc".
    const int32_t start = position;
    SkipFieldsAndString(record, length, position, 0);
    const std::string name(reinterpret_cast<const char*>(record + start + 1), record[start]);
    SetImageByName(name, false);
}

void TCGImageView::Free() {
    // The images go first, because no member may be touched once the base class has freed the
    // view.
    ReleaseImages();
    TView::Free();
}

void TCGImageView::ReleaseImages() {
    fImage.reset();
    fHighResolutionImage.reset();
}

// Takes over both images. Either may be null, and a null one clears what the view held; with
// redraw false the caller must see to the repaint.
void TCGImageView::SetImages(cg::Image image, cg::Image highResolutionImage, bool redraw) {
    fImage = std::move(image);
    fHighResolutionImage = std::move(highResolutionImage);
    if (redraw)
        Invalidate();
}

void TCGImageView::LoadImagesByName(std::string_view name, cg::Image& image, cg::Image& highResolutionImage) {
    // Both results are cleared up front, so each early return reports "no image". Through
    // SetImageByName, an empty, refused or unreadable name therefore removes the current picture.
    image.reset();
    highResolutionImage.reset();
    if (name.empty())
        return;
    // The name is checked after conversion, since the UTF-8 text is what becomes part of the path.
    const auto fileName = cf::ConvertText(name, cf::Encoding::MacRoman, cf::Encoding::UTF8);
    if (!fileName || !IsPlainFileName(*fileName))
        return;
    const auto source = cg::ImageSource::FromFile(cg::MainBundleResourcesFolder() + "/" + *fileName);
    if (!source)
        return;
    // Two representations: the second is the normal one, the first the
    // high-resolution one.
    if (source->Count() > 1) {
        image = source->ImageAt(1);
        highResolutionImage = source->ImageAt(0);
    } else {
        image = source->ImageAt(0);
    }
}

void TCGImageView::SetImageByName(std::string_view name, bool redraw) {
    cg::Image image, highResolution;
    LoadImagesByName(name, image, highResolution);
    SetImages(std::move(image), std::move(highResolution), redraw);
}

void TCGImageView::SetImageFromData(std::string_view mimeType, std::vector<uint8_t> data, int32_t& height,
                                    int32_t& width, bool) {
    // The view's own size is the answer when nothing can be decoded; otherwise the image's pixel
    // dimensions replace it. Without a source the present images stay, but a source whose first
    // image is null clears them.
    height = fSize.v;
    width = fSize.h;
    const std::vector<uint8_t> owned = std::move(data);
    const auto source = cg::ImageSource::FromData(owned, mimeType);
    if (!source)
        return;
    cg::Image image = source->ImageAt(0);
    if (image) {
        width = static_cast<int32_t>(image->Width());
        height = static_cast<int32_t>(image->Height());
    }
    SetImages(std::move(image), nullptr, false);
}

void TCGImageView::SetAlpha(int16_t percent, bool redraw) {
    // Kept as a percentage and turned into a fraction in DrawImage.
    fAlpha = percent;
    if (redraw)
        Invalidate();
}

void TCGImageView::SetSelected(bool selected, bool redraw) {
    // Tracking calls this on each move, so an unchanged state must return early to avoid needless
    // redraws.
    if (selected == fSelected)
        return;
    fSelected = selected;
    if (redraw)
        Invalidate();
}

void TCGImageView::Draw(cg::Context* context, const cg::Shape*) { DrawImage(context, GetExtentAsCGRect()); }

void TCGImageView::DrawImage(cg::Context* context, const CGRect& rect) {
    if (!context)
        return;
    // The high-resolution image is used when one unit covers more than one device pixel, for
    // example at scale 2. Without one, the normal image is stretched into the rectangle.
    const cg::Bitmap* image = fImage.get();
    if (fHighResolutionImage && context->UnitSquareInDeviceSpace().width > 1.0f)
        image = fHighResolutionImage.get();
    context->SaveState();
    context->SetAlpha(static_cast<float>(fAlpha) / 100.0f);
    if (image) {
        // Selection wins over the disabled look when both are set.
        const cg::ImageTransform transform = fSelected       ? cg::ImageTransform::kSelected
                                             : fDisabledLook ? cg::ImageTransform::kDisabled
                                                             : cg::ImageTransform::kNone;
        cg::DrawImageWithTransform(*context, rect, *image, transform);
    }
    context->RestoreState();
}

TCommand* TCGImageView::DoMouseCommand(VPoint, EventInfo&, VPoint) {
    auto* tracker = new (std::nothrow) TImageViewTracker();
    FailNil(tracker);
    // Until it is returned, the tracker belongs to this method, so a failed initialisation must
    // free it before passing the exception on.
    try {
        tracker->InitNoChangesCommand(kImageViewTrackingCommand, nullptr, this, GetScroller(false));
    } catch (...) {
        tracker->Free();
        throw;
    }
    // The point must be able to leave the view, or TrackControlPart could not drop the highlight
    // or tell a release outside.
    tracker->fConstrainToView = false;
    tracker->fAutoScrollWithoutDrag = true;
    return tracker;
}

void TCGImageView::TrackConstrain(VPoint, VPoint, bool, bool) {}

void TCGImageView::TrackControlPart(int16_t phase, VPoint point) {
    // Phase 0 is the press, 1 a move, and other values the release. Pressing inside, dragging out
    // and releasing there highlights, clears the highlight and sends no event.
    switch (phase) {
    case 0:
        SetSelected(true, true);
        break;
    case 1:
        SetSelected(ContainsPoint(point), true);
        break;
    default:
        // The highlight is cleared before the event goes out, so handlers find the view
        // unselected.
        if (fSelected)
            SetSelected(false, true);
        if (ContainsPoint(point))
            DoEvent(this, kImageViewEvent);
        break;
    }
}

// ------------------------------------------------------------ TColorView

void TColorView::InitColorView(TEvtHandler* document, TView* superview, VPoint location, VPoint size,
                               int16_t hDeterminer, int16_t vDeterminer, const RGBColor& color, int16_t opacity) {
    fFrameFlags = 0;
    fLineWidth = 0;
    fFrameColor.reset();
    InitView(document, superview, location, size, hDeterminer, vDeterminer);
    const cg::Color background = ColorWithOpacity(color, opacity);
    SetBackgroundColor(&background);
}

void TColorView::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                                  int32_t& position) {
    // Bytes 0 to 5 hold the background colour, 6 to 7 its opacity, 8 the frame flags, 10 to 13 the
    // line width, 14 to 19 the frame colour and 20 to 21 its opacity. Byte 9 is not read.
    constexpr int32_t kColorPart = 22;
    fFrameFlags = 0;
    fLineWidth = 0;
    fFrameColor.reset();
    TView::InitFromResource(document, superview, record, length, position);
    // The record reader frees the view on this failure.
    if (length - position < kColorPart)
        Failure(-192, 0);
    const uint8_t* p = record + position;
    const RGBColor background = RecordRGB(p);
    const int16_t backgroundOpacity = RecordBE16(p + 6);
    fFrameFlags = p[8];
    fLineWidth = RecordBE32(p + 10);
    const RGBColor frame = RecordRGB(p + 14);
    const int16_t frameOpacity = RecordBE16(p + 20);
    AdvanceStreamPtr(position, kColorPart);
    const cg::Color fill = ColorWithOpacity(background, backgroundOpacity);
    SetBackgroundColor(&fill);
    fFrameColor = ColorWithOpacity(frame, frameOpacity);
}

void TColorView::Free() {
    fFrameColor.reset();
    TView::Free();
}

bool TColorView::ApplyFillColor(cg::Context* context) {
    // A framed view fills inside its frame when it draws.
    if (fFrameFlags != 0)
        return false;
    // Filling the whole extent suits an unframed view, but would paint the corners outside an oval
    // or rounded frame.
    return TView::ApplyFillColor(context);
}

void TColorView::Draw(cg::Context* context, const cg::Shape*) {
    if (!fFrameColor)
        return;
    DrawFramedShape(context, GetExtentAsCGRect(), fFrameFlags, fBackgroundColor.get(), &*fFrameColor, 6.0f,
                    static_cast<float>(fLineWidth));
}

// ------------------------------------------------------------ shapes

void DrawFramedShape(cg::Context* context, const CGRect& rect, uint8_t flags, const cg::Color* fill,
                     const cg::Color* stroke, float cornerRadius, float lineWidth) {
    // With no flags nothing is drawn, not even the fill.
    if (flags == 0 || !context)
        return;
    context->SaveState();
    if (stroke)
        context->SetStrokeColor(*stroke);
    context->SetLineWidth(lineWidth);
    const float scale = context->UnitSquareInDeviceSpace().width;
    // Converts a width in device pixels to units: 2 pixels at scale 2 make 1 unit. A scale of zero
    // or less leaves the width as it is, avoiding a division by zero.
    const float w = scale > 0 ? lineWidth / scale : lineWidth;
    // The line lies inside the rectangle.
    CGRect r = rect;
    // A stroke is centred on its path, hence the inset of half a width. At scale 1, a 100-unit
    // side with a 2-unit line runs from 1 to 99, and its stroke covers 0 to 100. The clamp keeps a
    // rectangle thinner than the line from getting a negative size.
    r.origin.x += w / 2;
    r.origin.y += w / 2;
    r.size.width = std::max(0.0f, r.size.width - w);
    r.size.height = std::max(0.0f, r.size.height - w);
    if (fill)
        context->SetFillColor(*fill);
    const cg::PathMode fillAndStroke = fill ? cg::PathMode::FillStroke : cg::PathMode::Stroke;
    // Oval takes precedence over rounded, and either one makes the edge flags irrelevant.
    if (flags & kFrameOval) {
        context->BeginPath();
        context->AddEllipseInRect(r);
        context->DrawPath(fillAndStroke);
    } else if (flags & kFrameRounded) {
        context->BeginPath();
        context->AddRoundedRect(r, cornerRadius);
        context->DrawPath(fillAndStroke);
    } else {
        // The fill covers the whole inset rectangle, however few edges are flagged.
        if (fill)
            context->FillRect(r);
        context->SetLineWidth(w);
        const float left = r.origin.x, top = r.origin.y;
        const float right = left + r.size.width, bottom = top + r.size.height;
        // Each edge is a path of its own, so any combination can be stroked without joining lines.
        const auto strokeEdgeLine = [context](cg::Point from, cg::Point to) {
            context->BeginPath();
            context->MoveToPoint(from);
            context->AddLineToPoint(to);
            context->DrawPath(cg::PathMode::Stroke);
        };
        if (flags & kFrameTop)
            strokeEdgeLine({left, top}, {right, top});
        if (flags & kFrameLeft)
            strokeEdgeLine({left, top}, {left, bottom});
        if (flags & kFrameBottom)
            strokeEdgeLine({left, bottom}, {right, bottom});
        if (flags & kFrameRight)
            strokeEdgeLine({right, top}, {right, bottom});
    }
    context->RestoreState();
}
