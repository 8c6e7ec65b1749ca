// A view that shows any picture the system's image readers can read (from
// data in memory or from a file), scaled into the view, and can grow the
// view (or the first enclosing view that sizes itself) to the picture's
// natural size.
#pragma once

#include <cstdint>
#include <string>

#include "UControl.h"
#include "cg/Images.h"
#include "resources/MemoryManager.h"

// No image reader takes the data (the system's "can't find handler").
inline constexpr int32_t kNoImageReader = -2003;

class TQuickTimeImageView : public TControl {
    MA_DECLARE_CLASS(TQuickTimeImageView)
public:
    void Free() override;
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    void Resize(int32_t width, int32_t height, bool invalidate) override;
    void Draw(cg::Context* context, const cg::Shape* shape) override;

    virtual void InitQuickTimeImageView(TView* superview, VPoint location, VPoint size, int16_t hDeterminer,
                                        int16_t vDeterminer);
    // The picture is read from the handle's bytes at once; the caller
    // keeps the handle.
    virtual void SetImageHandle(mm::Handle data, bool fit);
    // The file type ('PNGf', 'JPEG', 'TIFF', 'GIFf', 'BMP ') tells the
    // readers what to try first.
    virtual void SetImageHandleOfType(mm::Handle data, uint32_t fileType, bool fit);
    virtual void SetImageFile(const std::string& path, bool fit);
    virtual void FitToImage(bool fit);
    // The picture's own size in pixels; false without a picture.
    virtual bool GetNaturalSize(VPoint& size);

    // The picture read, nil while there is none (the view owns it).
    cg::ImageSource* fImporter = nullptr;
    // Where the picture is drawn, in the view's coordinates.
    CGRect fDestination{};

private:
    void TakeImporter(cg::ImageSource* importer, bool fit);
};

void InitUQuickTimeImageView();
