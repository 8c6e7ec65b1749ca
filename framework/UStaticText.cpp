/*
 * Labels, icons and pictures are set up here either from arguments or from a binary record, and
 * the labels and pictures draw themselves. When reading a record, the inherited reader goes first
 * and the class then takes its own fields from the shared position onwards, so the order of reads
 * is the record's layout. A label keeps its text as given; drawing and measuring each substitute
 * the dialog's parameters into a fresh copy. A picture is decoded once, when loaded, and drawn
 * from the kept image. The icon class only stores its number and option.
 */
#include "UStaticText.h"

#include <vector>

#include "UDialog.h"
#include "UFailure.h"
#include "UViewResources.h"
#include "resources/ResourceManager.h"

MA_DEFINE_CLASS(TStaticText, TControl)
MA_DEFINE_CLASS(TWhiteBackgroundStaticText, TStaticText)
MA_DEFINE_CLASS(TIcon, TControl)
MA_DEFINE_CLASS(TPicture, TControl)

namespace {

// Guards each read of a record. With length 10 and position 8, two bytes remain, so asking for 3
// fails with -192.
void NeedBytes(int32_t length, int32_t position, int32_t count) {
    if (position < 0 || length - position < count)
        Failure(-192, 0);
}

// Item of a 'STR#' list; -192 when the list or the item is missing.
std::string ReadListItem(int16_t list, int16_t item) {
    mm::Handle resource = res::GetResource(res::MakeResType("STR#"), list);
    FailNilResource(resource);
    const int32_t size = mm::GetHandleSize(resource);
    // The list starts with a big-endian item count. A resource too short to hold it counts as
    // empty, so the range check below rejects every item number.
    const int16_t count = size >= 2 ? RecordBE16(reinterpret_cast<const uint8_t*>(*resource)) : 0;
    if (item < 1 || item > count)
        Failure(-192, 0);
    return res::GetIndString(list, item);
}

} // namespace

// ------------------------------------------------------------ TStaticText

void TStaticText::InitStaticText(TView* superview, VPoint location, VPoint size, int16_t hDeterminer,
                                 int16_t vDeterminer, int16_t textList, int16_t textItem) {
    fText.reset();
    InitControl(superview, location, size, hDeterminer, vDeterminer);
    fTextList = textList;
    fTextItem = textItem;
    fJustification = 0;
    fWrap = true;
    if (textList != -1) {
        try {
            // If the text can't be read, the half-built view frees itself before the error goes
            // on, so a caller that catches it must not use or free the view again.
            SetText(ReadListItem(textList, textItem), false);
        } catch (...) {
            Free();
            throw;
        }
    }
    SetViewEnabled(false, false);
    fEventNumber = kStaticTextEvent;
}

void TStaticText::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                                   int32_t& position) {
    fTextList = -1;
    fTextItem = 0;
    fText.reset();
    TControl::InitFromResource(document, superview, record, length, position);
    fWrap = true;
    fEventNumber = kStaticTextEvent;
    // Three bytes are the least possible: two for the justification and the string's length byte,
    // which is 0 for an empty text.
    NeedBytes(length, position, 3);
    const int16_t justification = RecordBE16(record + position);
    // Taken before the skip, which is handed position itself. With position 40, the justification
    // is at 40 and 41, the length byte at 42 and the characters from 43.
    const int32_t start = position + 2;
    SkipFieldsAndString(record, length, position, 2);
    fJustification = justification;
    SetText(std::string(reinterpret_cast<const char*>(record + start + 1), record[start]), false);
}

void TStaticText::Free() {
    ReleaseText();
    TControl::Free();
}

// No text and an empty text look the same to the caller; code that must tell them apart tests
// fText.
void TStaticText::GetText(std::string& text) { text = fText ? *fText : std::string(); }

void TStaticText::SetText(const std::string& text, bool redraw) {
    // Setting an unchanged text returns before Invalidate, so repeated updates cause no redraw.
    if (fText && *fText == text)
        return;
    fText = text.substr(0, 255);
    if (redraw)
        Invalidate();
}

// Also forgets the list number, so fTextList doesn't name a source for a text that is gone. The
// item number stays.
void TStaticText::ReleaseText() {
    fText.reset();
    fTextList = -1;
}

void TStaticText::SetJustification(int16_t justification, bool redraw) {
    fJustification = justification;
    if (redraw)
        Invalidate();
}

void TStaticText::SetWrap(bool wrap, bool redraw) {
    fWrap = wrap;
    if (redraw)
        Invalidate();
}

// Changes the caller's string in place; outside a TDialogView it stays as it was.
void TStaticText::SubstituteParameters(std::string& text) {
    if (auto* dialog = dynamic_cast<TDialogView*>(GetDialogView()))
        dialog->SubstituteParameters(text);
}

void TStaticText::DrawText(cg::Context* context, const std::string& text, int16_t justification, const CGRect& rect) {
    if (text.empty() || !context)
        return;
    // A label looks dimmed either when it is dimmed itself or when its highlight state is anything
    // but active.
    const bool dimmed = IsDimmed() || fHLState != kHiliteActive;
    DrawTextInRect(*context, text, CGRectToVRect(rect), dimmed, false, JustToThemeFlush(justification), 0,
                   fWrap ? 0 : 2, fTextStyle);
}

void TStaticText::Draw(cg::Context* context, const cg::Shape* shape) {
    const CGRect inner = GetInnerExtentRect();
    if (fText) {
        std::string text;
        GetText(text);
        SubstituteParameters(text);
        DrawText(context, text, fJustification, inner);
    }
    TControl::Draw(context, shape);
}

// Empty because DrawText already passes the dimmed state to the text drawing, so no separate pass
// is needed.
void TStaticText::DrawDimmed(cg::Context*, const cg::Shape*) {}

void TStaticText::GetOptimalBounds(CGRect& bounds) {
    bounds = GetInnerExtentRect();
    if (!fText)
        return;
    std::string text;
    GetText(text);
    SubstituteParameters(text);
    int32_t width = 0, height = 0, baseline = 0;
    // Uses the same wrap choice, justification and style as DrawText, so the size fits what is
    // drawn. When wrapping, the inner width is the line width to measure against, and 200.7 is cut
    // to 200; otherwise 0 is passed. Only the size is replaced, the origin stays that of the inner
    // area.
    MeasureText(text, fWrap ? static_cast<int32_t>(bounds.size.width) : 0, IsDimmed(),
                JustToThemeFlush(fJustification), fWrap ? 0 : 2, fTextStyle, &width, &height, &baseline);
    bounds.size.width = static_cast<float>(width);
    bounds.size.height = static_cast<float>(height);
}

// ------------------------------------------------------------ TWhiteBackgroundStaticText

void TWhiteBackgroundStaticText::InitWhiteBackgroundStaticText(TView* superview, VPoint location, VPoint size,
                                                               int16_t hDeterminer, int16_t vDeterminer,
                                                               int16_t textList, int16_t textItem) {
    InitStaticText(superview, location, size, hDeterminer, vDeterminer, textList, textItem);
    SetBackgroundColor(GetStandardCGColor(0));
}

void TWhiteBackgroundStaticText::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record,
                                                  int32_t length, int32_t& position) {
    TStaticText::InitFromResource(document, superview, record, length, position);
    SetBackgroundColor(GetStandardCGColor(0));
}

// ------------------------------------------------------------ TIcon

void TIcon::InitIcon(TView* superview, VPoint location, VPoint size, int16_t hDeterminer, int16_t vDeterminer,
                     int16_t iconId, uint8_t option) {
    InitControl(superview, location, size, hDeterminer, vDeterminer);
    fIconId = iconId;
    fOption = option;
    SetViewEnabled(false, false);
    fEventNumber = kIconEvent;
}

void TIcon::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                             int32_t& position) {
    TControl::InitFromResource(document, superview, record, length, position);
    // Four bytes: the option, one byte that is passed over, and the icon number. With position 60,
    // the option is at 60, the number at 62 and 63, and the next field at 64.
    NeedBytes(length, position, 4);
    fOption = record[position];
    fIconId = RecordBE16(record + position + 2);
    AdvanceStreamPtr(position, 4);
    fEventNumber = kIconEvent;
}

// ------------------------------------------------------------ TPicture

void TPicture::InitPicture(TView* superview, VPoint location, VPoint size, int16_t hDeterminer, int16_t vDeterminer,
                           int16_t pictureId) {
    fPicture.reset();
    InitControl(superview, location, size, hDeterminer, vDeterminer);
    fPictureId = pictureId;
    // Id -1 leaves the view without an image, to be given one later by SetPicture. For other ids a
    // failed load frees the view before the error goes on.
    if (pictureId != -1) {
        try {
            LoadPicture();
        } catch (...) {
            Free();
            throw;
        }
    }
    SetViewEnabled(false, false);
    fEventNumber = kPictureEvent;
}

void TPicture::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                                int32_t& position) {
    fPicture.reset();
    TControl::InitFromResource(document, superview, record, length, position);
    NeedBytes(length, position, 2);
    fPictureId = RecordBE16(record + position);
    AdvanceStreamPtr(position, 2);
    if (fPictureId != -1)
        LoadPicture();
    SetViewEnabled(false, false);
    fEventNumber = kPictureEvent;
}

// A missing resource raises a failure, but data that yields no image source just leaves fPicture
// null, and Draw then shows no picture.
void TPicture::LoadPicture() {
    mm::Handle resource = res::GetResource(res::MakeResType("PICT"), fPictureId);
    FailNilResource(resource);
    const auto* bytes = reinterpret_cast<const uint8_t*>(*resource);
    const std::vector<uint8_t> data(bytes, bytes + mm::GetHandleSize(resource));
    // The resource stays with its file; the picture is the decoded image.
    const auto source = cg::ImageSource::FromData(data, "image/png");
    fPicture = source ? source->ImageAt(0) : nullptr;
}

void TPicture::ReleasePicture() {
    fPictureId = -1;
    fPicture.reset();
}

void TPicture::Free() {
    ReleasePicture();
    TControl::Free();
}

// The picture is taken by value, so passing the view's own fPicture works: the argument holds it
// while ReleasePicture clears the field. The id becomes -1, as the image no longer comes from the
// resource.
void TPicture::SetPicture(cg::Image picture, bool redraw) {
    ReleasePicture();
    fPicture = std::move(picture);
    if (redraw)
        Invalidate();
}

void TPicture::Draw(cg::Context* context, const cg::Shape* shape) {
    if (context && fPicture) {
        // At its own size, centred in the inner area.
        const CGRect inner = GetInnerExtentRect();
        const float width = static_cast<float>(fPicture->Width()), height = static_cast<float>(fPicture->Height());
        // An inner area at x 10 and 100 wide puts a picture 40 wide at 10 + 30 = 40. One 140 wide
        // starts at 10 - 20 = -10, and the clip cuts 20 from each side.
        const CGRect at{{inner.origin.x + (inner.size.width - width) / 2, inner.origin.y + (inner.size.height - height) / 2},
                        {width, height}};
        context->SaveState();
        context->ClipToRect(inner);
        context->DrawImage(at, *fPicture);
        // Lifts the clip again, so that the inherited drawing isn't confined to the inner area.
        context->RestoreState();
    }
    TControl::Draw(context, shape);
}
