/*
 * Finds the icon for a resource id, keeps it as an icon services reference or as a suite of
 * images, and draws it in views. A view hands its identifier, id and size to a family object,
 * whose load tries a registered icon, then an icon file, then the resource chain, and keeps the
 * first hit. Drawing later reads what that load left behind. The creator code is shared by every
 * lookup and registration here, so InitUIconFamilyView has to run before the first family loads. A
 * failed load raises, and the family has freed itself by then.
 */
#include "UIconFamilyView.h"

#include <algorithm>
#include <filesystem>
#include <vector>

#include "UFailure.h"
#include "UGeometry.h"
#include "UToolboxUtilities.h"
#include "resources/ResourceManager.h"
#include "ui/Events.h"
#include "ui/Icons.h"

MA_DEFINE_CLASS(TIconFamilyFromFile, TIconFamily)
MA_DEFINE_CLASS(TIconFamilyView, TIcon)
MA_DEFINE_CLASS(TCenterIconFamilyView, TIconFamilyView)
MA_DEFINE_CLASS(TRelPosRightIconFamilyView, TCenterIconFamilyView)

namespace {

constexpr int32_t kNoFamilyObject = -108;
constexpr int16_t kViewAlignment = 7;

// Zero until InitUIconFamilyView sets it. Icons registered before that would sit under another
// creator than the one later lookups use.
uint32_t gIconCreator = 0;


res::ResType IconFamilyResType() { return res::MakeResType("icns"); }

// The widths an icon suite takes for a size: all, huge (48), large (32),
// small (16) or mini (12).
bool SelectorTakes(int16_t size, int width) {
    // The tests run from large to small, so each one only has to check its lower bound: 40 takes
    // 48, 17 to 32 take 32, 13 to 16 take 16, and 12 or less takes 12.
    if (size == 0)
        return true;
    if (size > 32)
        return width == 48;
    if (size > 16)
        return width == 32;
    if (size < 13)
        return width == 12;
    return width == 16;
}

// The PNG images of an 'icns' resource; false when its data is damaged.
bool DecodeIconFamily(mm::Handle handle, std::vector<cg::Image>& images, std::vector<int>& sizes) {
    // Appends to both vectors in step, so images[i] has the width sizes[i]. On false they may
    // already hold the images before the damaged one, so callers drop them. An empty resource
    // counts as whole and gives no images.
    const int32_t length = mm::GetHandleSize(handle);
    const auto* bytes = reinterpret_cast<const uint8_t*>(*handle);
    int32_t at = 0;
    while (at < length) {
        if (length - at < 6)
            return false;
        // For the header bytes 00 20 00 00 01 00 the size is 32 and the count 256; with the header
        // at 0, the next one is then at 6 + 256 = 262.
        const int size = (bytes[at] << 8) | bytes[at + 1];
        const uint32_t count = (uint32_t(bytes[at + 2]) << 24) | (uint32_t(bytes[at + 3]) << 16) |
                               (uint32_t(bytes[at + 4]) << 8) | uint32_t(bytes[at + 5]);
        at += 6;
        // The count is compared unsigned with the bytes left, before it is added to the position.
        // A huge count is thus refused here and cannot turn negative in the cast below.
        if (count > uint32_t(length - at))
            return false;
        auto source = cg::ImageSource::FromData(std::span<const uint8_t>(bytes + at, count), "image/png");
        if (!source)
            return false;
        images.push_back(source->ImageAt(0));
        sizes.push_back(size);
        at += static_cast<int32_t>(count);
    }
    return true;
}

// The icon suite of the id from the resource chain, with the images the
// size selects: 0, or the Resource Manager's error (-192 when the chain
// holds no such family or none of its images are of the selected size).
int32_t ReadIconSuite(int16_t id, int16_t size, ui::IconRef& suite) {
    mm::Handle handle = res::GetResource(IconFamilyResType(), id);
    // A missing resource can leave ResError at 0, which the caller would take for success, so that
    // case is turned into resNotFound.
    if (!handle)
        return res::ResError() != 0 ? res::ResError() : res::resNotFound;
    std::vector<cg::Image> images;
    std::vector<int> sizes;
    const bool whole = DecodeIconFamily(handle, images, sizes);
    // Released before the result is looked at, so the damaged and the whole case both give the
    // handle back.
    res::ReleaseResource(handle);
    if (!whole)
        return res::mapReadErr;
    std::vector<cg::Image> selected;
    for (size_t i = 0; i < images.size(); ++i)
        if (SelectorTakes(size, sizes[i]))
            selected.push_back(images[i]);
    suite = ui::MakeIconFamily(std::move(selected));
    return suite ? 0 : res::resNotFound;
}

cg::Rect ToCG(const CGRect& rect) { return rect; }

// The icon services' transform: selected when highlighted, plus disabled
// when dimmed.
uint32_t TransformFor(bool dimmed, bool highlighted) {
    uint32_t transform = ui::kIconTransformNone;
    if (highlighted)
        transform += ui::kIconTransformSelected;
    if (dimmed)
        transform += ui::kIconTransformDisabled;
    return transform;
}

} // namespace

uint32_t IconCreator() { return gIconCreator; }

uint32_t IconTypeFromID(int16_t id) {
    // The digits are packed with the first one in the high byte: 7 becomes '0007', or 0x30303037.
    // A minus sign counts as a character, so -5 becomes '00-5'.
    std::string digits = std::to_string(id);
    if (digits.size() > 4)
        digits.resize(4);
    while (digits.size() < 4)
        digits.insert(digits.begin(), '0');
    return (uint32_t(uint8_t(digits[0])) << 24) | (uint32_t(uint8_t(digits[1])) << 16) |
           (uint32_t(uint8_t(digits[2])) << 8) | uint32_t(uint8_t(digits[3]));
}

ui::IconRef RegisterResourceFileIcon(int16_t id) {
    const int16_t file = GetAppResFile();
    if (file == -1)
        return nullptr;
    // Get1Resource searches the current resource file only, so the application's file is made
    // current for this one call. The former file is set back before the first return that follows,
    // or later reads elsewhere would start from the wrong file.
    const int16_t saved = res::CurResFile();
    res::UseResFile(file);
    mm::Handle handle = res::Get1Resource(IconFamilyResType(), id);
    res::UseResFile(saved);
    if (!handle)
        return nullptr;
    std::vector<cg::Image> images;
    std::vector<int> sizes;
    const bool whole = DecodeIconFamily(handle, images, sizes);
    res::ReleaseResource(handle);
    if (!whole)
        return nullptr;
    // Unlike ReadIconSuite this registers the images of every size, since the registration is
    // shared by families of different sizes.
    return ui::RegisterIconRefFromImages(gIconCreator, IconTypeFromID(id), std::move(images));
}

int32_t GetBundleIconFileRef(int16_t id, std::string& path) {
    // The path is filled in also when the file is missing. The error_code form of the test makes
    // an unreadable folder count as a missing file instead of throwing.
    path = cg::MainBundleResourcesFolder() + "/" + std::to_string(id) + ".icns";
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error))
        return kIconFileMissing;
    return 0;
}

ui::IconRef RegisterBundleIconFile(int16_t id) {
    std::string path;
    if (GetBundleIconFileRef(id, path) != 0)
        return nullptr;
    return ui::RegisterIconRefFromFile(gIconCreator, IconTypeFromID(id), path);
}

// ---- the family

void TIconFamilyFromFile::Free() {
    Dispose();
    TIconFamily::Free();
}

void TIconFamilyFromFile::InitFamily(uint32_t type, int16_t id, int16_t size) {
    // The fields get a known state before Initialize and Load, since a failing Load goes straight
    // to Free, which works on them.
    fSuite.reset();
    fReference.reset();
    fSize = 0;
    fResourceId = -1;
    fType = kNoIconType;
    Initialize();
    Load(type, id, size);
}

// The type and size come from the inherited fields fIdentifier and fOption, while the id is
// whatever fResourceId already holds. There is no catch here, so the object outlives a failure.
void TIconFamilyFromFile::LoadIcons() {
    fType = fIdentifier;
    fSize = fOption;
    LoadFromSources();
}

void TIconFamilyFromFile::Load(uint32_t type, int16_t id, int16_t size) {
    fResourceId = id;
    fType = type;
    fSize = size;
    try {
        LoadFromSources();
    } catch (...) {
        // After this the family is gone: a caller that catches the failure must not touch its
        // pointer again.
        Free();
        throw;
    }
}

// Id 1 first looks up 'note', then tries RegisterIcon(1), then the chain. Id 128 skips the lookup.
// Id -1 looks up fType only, and finding nothing is no failure then: the family just stays empty.
// The old suite is not cleared at the start, which is why Reload disposes first. A size of 0 keeps
// all widths in the suite but picks the single image for 32.
void TIconFamilyFromFile::LoadFromSources() {
    fReference.reset();
    fIconRef.reset();
    const int16_t id = fResourceId;
    uint32_t lookup = kNoIconType;
    if (id == 0)
        lookup = ui::FourCC("stop");
    else if (id == 1)
        lookup = ui::FourCC("note");
    else if (id == 2)
        lookup = ui::FourCC("caut");
    else if (id == -1)
        lookup = fType;
    if (lookup != kNoIconType) {
        if (ui::IconRef found = ui::GetIconRef(gIconCreator, lookup)) {
            fReference = found;
            fSuite.reset();
        }
    }
    if (!fReference && id != -1)
        fReference = RegisterIcon(id);
    if (!fReference && id != -1) {
        ui::IconRef suite;
        // Only this last source raises; a miss in the ones before it just moves on to the next.
        FailOSErr(static_cast<mm::OSErr>(ReadIconSuite(id, fSize, suite)));
        fSuite = suite;
    }
    // The framework's single image: the one that fits the family's size.
    if (const ui::IconRef& shown = fReference ? fReference : fSuite)
        fIconRef = ui::IconImageForSize(*shown, fSize == 0 ? 32 : fSize);
}

// The on-demand source as a method of its own: an override can register from elsewhere, and
// returning null passes the id on to the resource chain.
ui::IconRef TIconFamilyFromFile::RegisterIcon(int16_t id) { return RegisterBundleIconFile(id); }

void TIconFamilyFromFile::Reload(uint32_t type, int16_t id, int16_t size) {
    // Load leaves an old suite in place when it finds nothing, so without this the former icon
    // would still be drawn.
    Dispose();
    Load(type, id, size);
}

void TIconFamilyFromFile::Dispose() {
    // Type and size are kept. The object stays usable and can be loaded again, and a second call
    // changes nothing.
    fResourceId = -1;
    fReference.reset();
    fSuite.reset();
    fIconRef.reset();
}

void TIconFamilyFromFile::Plot(cg::Context* context, const CGRect& rect, bool dimmed, bool highlighted,
                               int16_t alignment) {
    // A family that has only a suite draws nothing here; PlotIconSuite is the call for that.
    if (fReference)
        PlotInContext(context, rect, dimmed, highlighted, alignment);
}

void TIconFamilyFromFile::PlotInContext(cg::Context* context, const CGRect& rect, bool dimmed, bool highlighted,
                                        int16_t alignment) {
    if (!context || !fReference)
        return;
    // Our contexts draw top-down already: no flip around the origin.
    ui::PlotIconRefInContext(*context, ToCG(rect), alignment, TransformFor(dimmed, highlighted), *fReference);
}

void TIconFamilyFromFile::PlotIconSuite(cg::Context* context, const CGRect& rect, int16_t alignment, bool dimmed,
                                        bool highlighted) {
    if (!context || !fSuite)
        return;
    ui::PlotIconRefInContext(*context, ToCG(rect), alignment, TransformFor(dimmed, highlighted), *fSuite);
}

int32_t TIconFamilyFromFile::ToRegion(cg::Shape& region, const CGRect& rect, int16_t alignment) {
    // Prefers the reference, as loading does. Without any icon the region is left as it was and
    // resNotFound comes back.
    const ui::IconRef& family = fReference ? fReference : fSuite;
    if (!family)
        return res::resNotFound;
    region = ui::IconRefToShape(ToCG(rect), alignment, *family);
    return 0;
}

// ---- the views

void TIconFamilyView::MakeFamily(int16_t id, int16_t size) {
    // The family is stored in the view only after InitFamily returns, so a failed load never
    // leaves a pointer to a freed family in fFamily.
    auto* family = static_cast<TIconFamilyFromFile*>(NewObjectOfClass(&TIconFamilyFromFile::ClassRef()));
    FailNil(family);
    // A failure frees the family on the way out.
    family->InitFamily(fIdentifier, id, size);
    fFamily = family;
}

void TIconFamilyView::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record,
                                       int32_t length, int32_t& position) {
    fAlignment = kViewAlignment;
    // Cleared before the inherited call, so that a Free after a failure in it finds no family to
    // free.
    fFamily = nullptr;
    TIcon::InitFromResource(document, superview, record, length, position);
    // The framework's icon view draws no icon of its own.
    const int16_t id = fIconId;
    fIconId = -1;
    // The size is known only once the inherited method has read the record. The longer side
    // counts: a 20 by 32 view asks for 32.
    MakeFamily(id, static_cast<int16_t>(std::max(fSize.h, fSize.v)));
}

void TIconFamilyView::InitIconFamilyView(TView* superview, VPoint location, VPoint size, int16_t hDeterminer,
                                         int16_t vDeterminer, int16_t iconId, int16_t alignment) {
    fAlignment = alignment;
    fFamily = nullptr;
    InitIcon(superview, location, size, hDeterminer, vDeterminer, -1, 1);
    MakeFamily(iconId, static_cast<int16_t>(std::max(size.h, size.v)));
}

void TIconFamilyView::Free() {
    // The pointer is taken out first because the member must not be read once TIcon::Free has run.
    TIconFamilyFromFile* family = fFamily;
    fFamily = nullptr;
    TIcon::Free();
    if (family)
        family->Free();
}

void TIconFamilyView::Draw(cg::Context* context, const cg::Shape*) {
    if (!fFamily)
        return;
    // A family read from the resource chain holds only the suite, which the
    // family's Plot leaves out; the view shows it all the same.
    if (!fFamily->fReference && fFamily->fSuite)
        fFamily->PlotIconSuite(context, GetExtentRect(), fAlignment, IsDimmed(), fPressed);
    else
        fFamily->Plot(context, GetExtentRect(), IsDimmed(), fPressed, fAlignment);
}

// Left empty on purpose of the override: nothing is painted behind the icon, so what lies under
// the view shows through.
void TIconFamilyView::DrawControlBackground(cg::Context*) {}

void TIconFamilyView::DisposeIconFamily() {
    // Only the icons go. The family object stays, so SetIconID reloads it instead of making a new
    // one.
    if (fFamily)
        fFamily->Dispose();
}

void TIconFamilyView::SetIconID(int16_t id) {
    if (!fFamily) {
        // The shorter side counts here, the longer one at creation: a 32 by 16 view starts at size
        // 32 and loads later ids at 16.
        MakeFamily(id, static_cast<int16_t>(std::min(fSize.h, fSize.v)));
        return;
    }
    TIconFamilyFromFile* family = fFamily;
    // A failed reload frees the family: the view lets go of it first.
    fFamily = nullptr;
    family->Reload(fIdentifier, id, static_cast<int16_t>(std::min(fSize.h, fSize.v)));
    fFamily = family;
}

void TCenterIconFamilyView::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record,
                                             int32_t length, int32_t& position) {
    TIconFamilyView::InitFromResource(document, superview, record, length, position);
    // Set after the inherited method, which puts its own default alignment in. Loading does not
    // depend on the alignment, so the order costs nothing.
    fAlignment = ui::kIconAlignAbsoluteCenter;
}

void TCenterIconFamilyView::InitCenterIconFamilyView(TView* superview, VPoint location, VPoint size,
                                                     int16_t hDeterminer, int16_t vDeterminer, int16_t iconId) {
    InitIconFamilyView(superview, location, size, hDeterminer, vDeterminer, iconId, ui::kIconAlignAbsoluteCenter);
}

void TRelPosRightIconFamilyView::SuperViewResized(VPoint delta, bool invalidate) {
    // Moves by the change in width and ignores the change in height: when the superview grows by
    // 40, a left edge at 100 goes to 140.
    MoveTo(fLocation.h + delta.h, fLocation.v, invalidate);
}

void InitUIconFamilyView(uint32_t creator) {
    RegisterClassName(TIconFamilyView::ClassRef());
    RegisterClassName(TIconFamilyFromFile::ClassRef());
    gIconCreator = creator;
}
