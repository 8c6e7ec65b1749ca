// Image and colour views: plain framework views that draw with Core
// Graphics. An image view shows an image file of the application's
// resources (or image data) with a second image for high-density screens,
// an opacity and selected or disabled looks, and can be clicked like a
// control. A colour view fills its area with a colour and may frame it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "UView.h"
#include "cg/Images.h"

inline constexpr int16_t kImageViewEvent = 10;
inline constexpr int16_t kImageViewTrackingCommand = 400;

class TCGImageView : public TView {
    MA_DECLARE_CLASS(TCGImageView)
public:
    using TView::TrackControlPart;

    virtual void InitCGImageView(TEvtHandler* document, TView* superview, VPoint location, VPoint size,
                                 int16_t hDeterminer, int16_t vDeterminer, std::string_view imageName);
    virtual void DrawImage(cg::Context* context, const CGRect& rect);
    virtual void ReleaseImages();
    virtual void SetImages(cg::Image image, cg::Image highResolutionImage, bool redraw);
    // The name is Mac Roman text: a file in the application's resources.
    virtual void SetImageByName(std::string_view name, bool redraw);
    virtual void LoadImagesByName(std::string_view name, cg::Image& image, cg::Image& highResolutionImage);
    // Takes the data; height and width report the image's pixel size (they
    // keep the view's when nothing decodes).
    virtual void SetImageFromData(std::string_view mimeType, std::vector<uint8_t> data, int32_t& height,
                                  int32_t& width, bool redraw);
    virtual void SetAlpha(int16_t percent, bool redraw);
    virtual void SetSelected(bool selected, bool redraw);
    // Phases 0 begin, 1 continue, 2 end; the release inside sends event 10.
    virtual void TrackControlPart(int16_t phase, VPoint point);

    void Free() override;
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    void Draw(cg::Context* context, const cg::Shape* shape) override;
    TCommand* DoMouseCommand(VPoint point, EventInfo& event, VPoint tolerance) override;
    void TrackConstrain(VPoint anchor, VPoint previous, bool turnOn, bool moved) override;

    cg::Image fImage;
    cg::Image fHighResolutionImage;
    int16_t fAlpha = 0;
    bool fSelected = false;
    bool fDisabledLook = false;
};

class TColorView : public TView {
    MA_DECLARE_CLASS(TColorView)
public:
    virtual void InitColorView(TEvtHandler* document, TView* superview, VPoint location, VPoint size,
                               int16_t hDeterminer, int16_t vDeterminer, const RGBColor& color, int16_t opacity);

    void Free() override;
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    bool ApplyFillColor(cg::Context* context) override;
    void Draw(cg::Context* context, const cg::Shape* shape) override;

    uint8_t fFrameFlags = 0;
    int32_t fLineWidth = 0;
    std::optional<cg::Color> fFrameColor;
};

// Frames (and fills) a shape: flags 0x20 an ellipse, 0x40 a rectangle with
// arc corners, else the rectangle filled and its edges 1 top, 2 left,
// 4 bottom, 8 right stroked; flags 0 draw nothing. Nil colours are not
// applied.
void DrawFramedShape(cg::Context* context, const CGRect& rect, uint8_t flags, const cg::Color* fill,
                     const cg::Color* stroke, float cornerRadius, float lineWidth);
