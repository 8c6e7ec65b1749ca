// Icon families and the views that show them. A family holds one icon found
// by a resource id, looked for in this order: the icons registered under
// the application's creator (the alert icons 'stop', 'note' and 'caut' for
// the ids 0 to 2), an icon registered on demand (the icon file "<id>.icns"
// of the application's resources folder), and last the icon family of that
// id in the resource chain, of the sizes the family's size asks for.
//
// The icon family resource ('icns') holds PNG images: per image a 16-bit
// size, a 32-bit byte count (both big-endian) and the PNG bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "UIconFamily.h"
#include "UStaticText.h"

namespace ui {
struct IconFamilyImages;
using IconRef = std::shared_ptr<const IconFamilyImages>;
} // namespace ui

inline constexpr uint32_t kNoIconType = 0x20202020; // '    '
inline constexpr int32_t kIconFileMissing = -43;

// The four-character type of an id: its decimal digits, left-padded with
// '0' to four, the first four of a longer number (128 '0128', 12345 '1234').
uint32_t IconTypeFromID(int16_t id);
// The icon family of the id in the application's resource file,
// registered under (creator, IconTypeFromID(id)); nil on any error.
ui::IconRef RegisterResourceFileIcon(int16_t id);
// The path of "<id>.icns" in the resources folder: 0, or -43 when the file
// is not there.
int32_t GetBundleIconFileRef(int16_t id, std::string& path);
// That file registered under (creator, IconTypeFromID(id)); nil on any error.
ui::IconRef RegisterBundleIconFile(int16_t id);
// The creator code under which icons are registered and looked up.
uint32_t IconCreator();

class TIconFamilyFromFile : public TIconFamily {
    MA_DECLARE_CLASS(TIconFamilyFromFile)
public:
    void Free() override;
    // The framework's way in (by class name): the same sources as Load, but
    // a failure is left to the framework, which keeps the object.
    void LoadIcons() override;

    // Loads under failure protection: a failure frees the family and passes
    // on to the caller.
    virtual void InitFamily(uint32_t type, int16_t id, int16_t size);
    virtual void Plot(cg::Context* context, const CGRect& rect, bool dimmed, bool highlighted, int16_t alignment);
    virtual void PlotIconSuite(cg::Context* context, const CGRect& rect, int16_t alignment, bool dimmed,
                               bool highlighted);
    virtual void PlotInContext(cg::Context* context, const CGRect& rect, bool dimmed, bool highlighted,
                               int16_t alignment);
    virtual void Dispose();
    virtual void Load(uint32_t type, int16_t id, int16_t size);
    virtual ui::IconRef RegisterIcon(int16_t id);
    virtual void Reload(uint32_t type, int16_t id, int16_t size);
    virtual int32_t ToRegion(cg::Shape& region, const CGRect& rect, int16_t alignment);

    ui::IconRef fSuite;
    ui::IconRef fReference;
    uint32_t fType = 0;
    int16_t fSize = 0;

private:
    // Steps 2 to 6 of loading: raises when the resource chain's read fails.
    void LoadFromSources();
};

class TIconFamilyView : public TIcon {
    MA_DECLARE_CLASS(TIconFamilyView)
public:
    void Free() override;
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    void Draw(cg::Context* context, const cg::Shape* shape) override;
    void DrawControlBackground(cg::Context* context) override;

    virtual void InitIconFamilyView(TView* superview, VPoint location, VPoint size, int16_t hDeterminer,
                                    int16_t vDeterminer, int16_t iconId, int16_t alignment);
    virtual void DisposeIconFamily();
    // Loads the id at the smaller side; a failed load leaves the view
    // without family, drawing nothing. The caller redraws.
    virtual void SetIconID(int16_t id);

    int16_t fAlignment = 0;
    TIconFamilyFromFile* fFamily = nullptr;

protected:
    void MakeFamily(int16_t id, int16_t size);
};

class TCenterIconFamilyView : public TIconFamilyView {
    MA_DECLARE_CLASS(TCenterIconFamilyView)
public:
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    virtual void InitCenterIconFamilyView(TView* superview, VPoint location, VPoint size, int16_t hDeterminer,
                                          int16_t vDeterminer, int16_t iconId);
};

// Keeps its distance to the superview's right edge; its size stays.
class TRelPosRightIconFamilyView : public TCenterIconFamilyView {
    MA_DECLARE_CLASS(TRelPosRightIconFamilyView)
public:
    void SuperViewResized(VPoint delta, bool invalidate) override;
};

// Registers TIconFamilyView and the family class the framework makes by
// name, and keeps the creator code.
void InitUIconFamilyView(uint32_t creator);
