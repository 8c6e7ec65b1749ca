/*
 * Implements views that act as controls: they keep insets, a text style and pressed and dimmed
 * states, and report a use through DoEvent with their event number. A plain control gets there by
 * a tracker command whose phases arrive in TrackControlPart; a TCtlMgr wraps a system control and
 * gets there by that control's hit event. CreateControl runs three overridable steps and swallows
 * their failures, so a TCtlMgr can exist without a system control and its methods test fControl.
 * View and system control point at each other, which is why Free has to detach them before
 * anything is released.
 */
#include "UControl.h"

#include <algorithm>
#include <iterator>
#include <new>

#include "UApplication.h"
#include "UCommand.h"
#include "UFailure.h"
#include "UMacApp.h"
#include "UViewResources.h"
#include "UWindow.h"
#include "cf/TextEncoding.h"
#include "ui/Theme.h"

MA_DEFINE_CLASS(TControl, TView)
MA_DEFINE_CLASS(TCtlMgr, TControl)
MA_DEFINE_CLASS(TSeparator, TControl)
MA_DEFINE_CLASS(TScrollerAdorner, TControl)

namespace {

// Reads a signed big-endian number from two bytes that must both be there: FF FE gives -2.
int16_t ReadBE16(const uint8_t* p) { return static_cast<int16_t>((p[0] << 8) | p[1]); }

// Saturates instead of wrapping: 40000 becomes 32767, where a bare cast would give -25536.
int16_t Clamp16(int32_t value) { return static_cast<int16_t>(std::clamp<int32_t>(value, INT16_MIN, INT16_MAX)); }

constexpr ui::EventTypeSpec kHitEvents[] = {{ui::kEventClassControl, ui::kEventControlHit}};
constexpr ui::EventTypeSpec kKeyEvents[] = {{ui::kEventClassKeyboard, ui::kEventRawKeyDown},
                                            {ui::kEventClassKeyboard, ui::kEventRawKeyRepeat}};

// The system window the view's tree lies in; nil outside any window.
ui::WindowRef SystemWindowOf(TView* view) {
    // A view whose control is still being made has no system view yet, so the search climbs to the
    // nearest ancestor whose system view lies in a window. The framework's own window is the
    // fallback.
    for (TView* v = view; v; v = v->fSuperView)
        if (v->fHIView)
            if (ui::WindowRef window = ui::HIViewGetWindow(v->fHIView))
                return window;
    if (auto* window = dynamic_cast<TWindow*>(view->GetWindow()))
        return window->fWindow;
    return nullptr;
}

} // namespace

// Font number 0 makes ApplyTextStyle leave a system control its own font.
TextStyle DefaultControlTextStyle() {
    TextStyle style;
    RGBColor black;
    SetTextStyle(style, 0, 0, 0, black);
    return style;
}

// Mirrors the byte, so that bit 0 becomes bit 7: 0x01 gives 0x80 and 0x06 gives 0x60.
// InitFromResource tests its flag masks on the mirrored value, not on the stored one.
uint8_t ReverseBits(uint8_t stored) {
    uint8_t out = 0;
    for (int bit = 0; bit < 8; ++bit)
        if (stored & (1u << bit))
            out |= static_cast<uint8_t>(0x80u >> bit);
    return out;
}

// Bytes past the 255th are dropped, and a title that cannot be decoded becomes empty.
std::u16string ControlTitleFromMacRoman(std::string_view title) {
    return cf::DecodeText(title.substr(0, std::min<size_t>(title.size(), 255)), cf::Encoding::MacRoman).value_or(u"");
}

// Characters without a MacRoman byte are left out, so a title may come back shorter than it went
// in. Each remaining character is one byte, so the cut at 255 cannot split one.
std::string ControlTitleToMacRoman(std::u16string_view title) {
    std::string out;
    for (char16_t c : title)
        if (auto byte = cf::UnicodeToMacRoman(c))
            out.push_back(static_cast<char>(*byte));
    if (out.size() > 255)
        out.resize(255);
    return out;
}

void RegisterControlClasses() {
    for (const TClassRef* ref : {&TControl::ClassRef(), &TCtlMgr::ClassRef(), &TSeparator::ClassRef(),
                                 &TScrollerAdorner::ClassRef()})
        RegisterClassName(*ref);
}

// ------------------------------------------------------------ TControl

void TControl::InitControl(TView* superview, VPoint location, VPoint size, int16_t hDeterminer,
                           int16_t vDeterminer) {
    // The document comes from the superview; a control made without one has no document.
    InitView(superview ? superview->fDocument : nullptr, superview, location, size, hDeterminer, vDeterminer);
    fEventNumber = kControlEvent;
    fPressed = false;
    fDimmed = false;
    fFixedInsets = true;
    fDismisses = false;
    fAdornment = 0;
    fPenSize = PenSize16{};
    fInsets = ControlInsets{};
    fTextStyle = DefaultControlTextStyle();
}

void TControl::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                                int32_t& position) {
    // The base class goes first: it reads its own fields and moves position on to where the
    // control's part begins.
    TView::InitFromResource(document, superview, record, length, position);
    fEventNumber = kControlEvent;
    fTextStyle = DefaultControlTextStyle();
    // The name's length byte sits right behind the fixed part, so the record must reach one byte
    // past that part before the byte may be read. The second test then covers the name: one of 6
    // bytes needs the fixed part plus 7. Both tests subtract from length rather than add to
    // position, which cannot overflow once position is known not to be negative.
    if (position < 0 || length - position < kControlRecordFixedPart + 1)
        Failure(-192, 0);
    const uint8_t* p = record + position;
    const int32_t nameLength = p[kControlRecordFixedPart];
    if (length - position < kControlRecordFixedPart + 1 + nameLength)
        Failure(-192, 0);
    fAdornment = p[0];
    fPenSize = PenSize16{ReadBE16(p + 2), ReadBE16(p + 4)};
    const uint8_t flags = ReverseBits(p[6]);
    fFixedInsets = flags & kControlFlagFixedInsets;
    fDimmed = flags & kControlFlagDimmed;
    fPressed = flags & kControlFlagPressed;
    fDismisses = flags & kControlFlagDismisses;
    fInsets = ControlInsets{ReadBE16(p + 8), ReadBE16(p + 10), ReadBE16(p + 12), ReadBE16(p + 14)};
    RGBColor colour;
    // ReadBE16 is signed, so a full component FFFF arrives as -1; the cast turns it back into
    // 65535.
    SetRGB(colour, static_cast<uint16_t>(ReadBE16(p + 20)), static_cast<uint16_t>(ReadBE16(p + 22)),
           static_cast<uint16_t>(ReadBE16(p + 24)));
    MakeTextStyle(fTextStyle,
                  std::string_view(reinterpret_cast<const char*>(p + kControlRecordFixedPart + 1),
                                   static_cast<size_t>(nameLength)),
                  p[16], ReadBE16(p + 18), colour);
    // Position has to end behind the name, because whatever is read next from the record starts
    // there.
    SkipFieldsAndString(record, length, position, kControlRecordFixedPart);
}

// In the view's own coordinates. The shadow takes its room from the bottom and right only: a
// control 100 wide and 40 high with insets of 4 and a shadow pen of 2 gives top 4, left 4, bottom
// 40 - 4 - 2 = 34 and right 100 - 4 - 2 = 94. Nothing is clamped, so insets larger than the view
// give a rectangle with its sides crossed over.
VRect TControl::GetInnerExtent() {
    VRect inner{fInsets.top, fInsets.left, fSize.v - fInsets.bottom, fSize.h - fInsets.right};
    if (fAdornment & kAdornShadow) {
        inner.bottom -= fPenSize.v;
        inner.right -= fPenSize.h;
    }
    return inner;
}

QDRect TControl::GetQDInnerExtent() { return VRectToQDRect(GetInnerExtent()); }
CGRect TControl::GetInnerExtentRect() { return VRectToCGRect(GetInnerExtent()); }

// In the superview's coordinates, and without taking off a shadow, unlike GetInnerExtent. A
// control 100 by 40 at left 10 and top 20 with insets of 4 gives top 24, left 14, bottom 56 and
// right 106.
VRect TControl::GetInsetFrame() {
    return VRect{fLocation.v + fInsets.top, fLocation.h + fInsets.left, fLocation.v + fSize.v - fInsets.bottom,
                 fLocation.h + fSize.h - fInsets.right};
}

QDRect TControl::GetQDInsetFrame() { return VRectToQDRect(GetInsetFrame()); }
CGRect TControl::GetInsetFrameRect() { return VRectToCGRect(GetInsetFrame()); }

void TControl::DrawDimmed(cg::Context*, const cg::Shape*) {}

void TControl::SetDimmed(bool state, bool redraw) {
    if (state == fDimmed)
        return;
    fDimmed = state;
    if (redraw)
        Invalidate();
}

bool TControl::IsDimmed() { return fDimmed; }

void TControl::DrawControlBackground(cg::Context* context) {
    if (!context)
        return;
    // The state is saved so that the fill colour does not carry over into what Draw paints next.
    context->SaveState();
    context->SetFillColor(ui::ThemeBrushColor(ui::kThemeBrushButtonFacePressed));
    context->FillRect(GetExtentAsCGRect());
    context->RestoreState();
}

void TControl::SetPressed(bool state, bool redraw) {
    if (state == fPressed)
        return;
    fPressed = state;
    // The pressed background fills the whole extent, so the subviews lying on it have to be
    // redrawn as well.
    if (redraw)
        InvalidateTree();
}

void TControl::SetInsets(const ControlInsets& insets, bool redraw) {
    // Without fixed insets the values belong to ComputeSize, and a request to set them is ignored.
    if (!fFixedInsets)
        return;
    fInsets = insets;
    // The system view follows the inset frame; the size stays.
    SyncHIViewFrame();
    if (redraw)
        Invalidate();
}

void TControl::OffsetInsets(int16_t dh, int16_t dv, bool redraw) {
    if (!fFixedInsets)
        return;
    // The inner rectangle moves: what it gains on one side it gives up on
    // the other.
    ControlInsets moved = fInsets;
    // With dh 3, a left inset of 4 becomes 7 and a right inset of 4 becomes 1, so the inner width
    // is unchanged. Clamping at the 16-bit limits would break that balance.
    moved.top = Clamp16(moved.top + dv);
    moved.bottom = Clamp16(moved.bottom - dv);
    moved.left = Clamp16(moved.left + dh);
    moved.right = Clamp16(moved.right - dh);
    SetInsets(moved, redraw);
}

void TControl::SetTextColor(const RGBColor& color, bool redraw) {
    fTextStyle.color = color;
    if (redraw)
        Invalidate();
}

void TControl::SetTextStyle(const TextStyle& style, bool redraw) {
    fTextStyle = style;
    if (redraw)
        Invalidate();
}

// With insets that are not fixed, the bottom and right insets absorb a change of size and the
// inner rectangle keeps its own: when the height goes from 40 to 50, a bottom inset of 4 becomes
// 14. This needs fSize to still hold the old size while size holds the new one.
void TControl::ComputeSize(VPoint& size) {
    TView::ComputeSize(size);
    if (fFixedInsets)
        return;
    fInsets.bottom = Clamp16(fInsets.bottom + size.v - fSize.v);
    fInsets.right = Clamp16(fInsets.right + size.h - fSize.h);
}

void TControl::Resize(int32_t width, int32_t height, bool invalidate) {
    TView::Resize(width, height, invalidate);
    // The frame follows the edges of the extent, so a new size calls for redrawing the whole
    // control.
    if (invalidate)
        Invalidate();
}

void TControl::Draw(cg::Context* context, const cg::Shape* shape) {
    // The horizontal pen size alone sets the frame's thickness; the vertical one counts in
    // GetInnerExtent.
    if (fAdornment != 0)
        DrawFrame(context, GetExtentRect(), fAdornment, fPenSize.h);
    if (fDimmed)
        DrawDimmed(context, shape);
    if (fPressed)
        DrawControlBackground(context);
    TView::Draw(context, shape);
}

// Expects a point in the view's own coordinates. Insets and shadow are not part of the hit area,
// so releasing the mouse there does not trigger the control.
bool TControl::ContainsPoint(VPoint point) { return PtInVRect(point, GetInnerExtent()); }

// The tracker belongs to the caller once it is returned; if its initialisation fails nobody else
// holds it, so it is freed here. While it tracks, it sends each phase to TrackControlPart.
TCommand* TControl::DoMouseCommand(VPoint, EventInfo&, VPoint) {
    auto* tracker = new (std::nothrow) TControlTracker();
    FailNil(tracker);
    try {
        tracker->InitControlTracker(this);
    } catch (...) {
        tracker->Free();
        throw;
    }
    return tracker;
}

void TControl::TrackConstrain(VPoint, VPoint, bool, bool) {}

// Phase 0 shows the control pressed, phase 1 follows the pointer in and out, phase 2 ends the
// tracking. The event is sent only when the last point lies inside, so dragging out before the
// release cancels the click. It comes after the pressed state is cleared, so the handler finds the
// control at rest.
void TControl::TrackControlPart(int16_t phase, VPoint point) {
    switch (phase) {
    case 0: SetPressed(true, true); break;
    case 1: SetPressed(ContainsPoint(point), true); break;
    case 2:
        if (fPressed)
            SetPressed(false, true);
        if (ContainsPoint(point))
            DoEvent(this, fEventNumber);
        break;
    default: break;
    }
}

// Only a dimmed or disabled control passes the request on to TView; an active one adds nothing to
// the list here.
void TControl::SetupContextMenu(TContextMenuItemList* list) {
    if (fDimmed || !fViewEnabled)
        TView::SetupContextMenu(list);
}

// ------------------------------------------------------------ TCtlMgr

void TCtlMgr::InitCtlMgr(TView* superview, VPoint location, VPoint size, int16_t hDeterminer, int16_t vDeterminer,
                         const std::string& title, int16_t value, int16_t minimum, int16_t maximum, int16_t kind) {
    // Cleared before the base initialisation, so whatever that calls finds no control.
    fControl = nullptr;
    fKeyHandlerInstalled = false;
    fFocusByKeyboard = false;
    InitControl(superview, location, size, hDeterminer, vDeterminer);
    // Must follow InitControl: the bounds come from the location, size and insets it sets, and the
    // search for the window climbs through the superview.
    CreateControl(GetInsetFrameRect(), title, value, minimum, maximum, kind);
}

void TCtlMgr::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                               int32_t& position) {
    fControl = nullptr;
    fKeyHandlerInstalled = false;
    fFocusByKeyboard = false;
    // Reading the record makes no system control; fControl stays null until CreateControl is
    // called.
    TControl::InitFromResource(document, superview, record, length, position);
}

// The order matters. The key handler goes first because its events lead into this object, then the
// control loses its reference to the view, and fControl is cleared before the release so that
// nothing called from there uses a control on its way out. The base Free ends the object and must
// stay last.
void TCtlMgr::Free() {
    if (fKeyHandler) {
        ui::RemoveEventHandler(fKeyHandler);
        fKeyHandler = nullptr;
    }
    fKeyHandlerInstalled = false;
    if (fControl) {
        ui::SetControlReference(fControl, nullptr);
        ui::HIViewRef control = fControl;
        fControl = nullptr;
        ui::ReleaseSystemView(control);
    }
    TControl::Free();
}

void TCtlMgr::CreateControl(const CGRect& bounds, const std::string& title, int32_t value, int32_t minimum,
                            int32_t maximum, int16_t kind) {
    const CGRect frame = bounds;
    const std::string text = title;
    ui::WindowRef window = SystemWindowOf(this);
    bool created = true;
    // The steps share created, the numbers and kind by reference, so BeforeCreateControl can
    // change them for the later steps, or clear created to keep AfterCreateControl from setting
    // the numbers. When only the last step fails, the control already made stays in fControl,
    // partly set up.
    try {
        BeforeCreateControl(window, frame, text, created, value, minimum, maximum, kind);
        NewSystemControl(window, frame, text, created, value, minimum, maximum, kind);
        AfterCreateControl(window, frame, text, created, value, minimum, maximum, kind);
    } catch (...) {
        // The view lives on without a control; every accessor copes.
        (void)CaughtFailure(std::current_exception());
    }
}

void TCtlMgr::BeforeCreateControl(ui::WindowRef, const CGRect&, const std::string&, bool&, int32_t&, int32_t&,
                                  int32_t&, int16_t&) {}

void TCtlMgr::NewSystemControl(ui::WindowRef window, const CGRect& bounds, const std::string& title, bool&,
                               int32_t&, int32_t&, int32_t&, int16_t& kind) {
    // The control starts hidden with value and range 0; AfterCreateControl sets the real numbers
    // through the 32-bit calls.
    ui::HIViewRef control =
        ui::NewControl(window, bounds, ControlTitleFromMacRoman(title), false, 0, 0, 0, kind, this);
    if (!control)
        Failure(-108, 0);
    fControl = control;
}

void TCtlMgr::AfterCreateControl(ui::WindowRef, const CGRect& bounds, const std::string&, bool& created,
                                 int32_t& value, int32_t& minimum, int32_t& maximum, int16_t&) {
    if (!fControl)
        return;
    // Set here too, so that a control made by an override of NewSystemControl also leads back to
    // its view.
    ui::SetControlReference(fControl, this);
    // The view may have been dimmed before there was a control, for example by its resource
    // record, so the state is carried over now.
    if (fDimmed)
        ui::HiliteControl(fControl, ui::kControlInactivePart);
    if (created)
        Set32BitValues(value, minimum, maximum, false);
    SetControlSize(static_cast<int32_t>(bounds.size.height));
    ApplyTextStyle();
}

// Copies fTextStyle into the system control. A later change of fTextStyle does not reach the
// control until this runs again.
void TCtlMgr::ApplyTextStyle() {
    if (!fControl)
        return;
    ui::ControlFontStyleRec style;
    style.flags = ui::kControlUseFontMask | ui::kControlUseFaceMask | ui::kControlUseSizeMask |
                  ui::kControlUseForeColorMask;
    // Font number 0 is the system font: the control keeps its own.
    style.font = fTextStyle.fontNumber != 0 ? cg::FamilyOfFontNumber(fTextStyle.fontNumber) : std::string();
    style.size = fTextStyle.size;
    style.style = fTextStyle.face;
    style.red = fTextStyle.color.red;
    style.green = fTextStyle.color.green;
    style.blue = fTextStyle.color.blue;
    FailOSErr(ui::SetControlFontStyle(fControl, style));
}

// Ignores the height and leaves the choice to the system; an override can pick a size from the
// height.
int16_t TCtlMgr::GetControlSize(int32_t) { return ui::kControlSizeAuto; }

// A control that refuses the wanted size is set to the automatic one; if that was the size
// refused, there is nothing left to try. No failure leaves this method, so AfterCreateControl
// still goes on to the text style.
void TCtlMgr::SetControlSize(int32_t height) {
    const int16_t wanted = GetControlSize(height);
    try {
        SetData(ui::kControlEntireControl, ui::kControlSizeTag, sizeof wanted, &wanted);
    } catch (...) {
        (void)CaughtFailure(std::current_exception());
        if (wanted == ui::kControlSizeAuto)
            return;
        const int16_t automatic = ui::kControlSizeAuto;
        try {
            SetData(ui::kControlEntireControl, ui::kControlSizeTag, sizeof automatic, &automatic);
        } catch (...) {
            (void)CaughtFailure(std::current_exception());
        }
    }
}

void TCtlMgr::SetData(int16_t part, uint32_t tag, int32_t size, const void* data) {
    if (!fControl)
        return;
    // A negative size counts as 0; cast directly, -1 would become the largest size_t.
    FailOSErr(ui::SetControlData(fControl, part, tag, static_cast<size_t>(std::max(size, 0)), data));
}

int32_t TCtlMgr::GetData(int16_t part, uint32_t tag, int32_t size, void* buffer) {
    // Without a control the buffer is left untouched, so a caller has to look at the answer before
    // reading it.
    if (!fControl)
        return 0;
    size_t actual = 0;
    FailOSErr(ui::GetControlData(fControl, part, tag, static_cast<size_t>(std::max(size, 0)), buffer, &actual));
    return static_cast<int32_t>(actual);
}

int32_t TCtlMgr::Get32BitMaximum() { return fControl ? ui::GetControl32BitMaximum(fControl) : 0; }
int32_t TCtlMgr::Get32BitMinimum() { return fControl ? ui::GetControl32BitMinimum(fControl) : 0; }
int32_t TCtlMgr::Get32BitValue() { return fControl ? ui::GetControl32BitValue(fControl) : 0; }

namespace {
// One of the control's numbers, when there is a control.
void SetControlNumber(TCtlMgr& view, void (*set)(ui::HIViewRef, int32_t), int32_t number, bool redraw) {
    if (!view.fControl)
        return;
    set(view.fControl, number);
    if (redraw)
        view.Invalidate();
}
} // namespace

void TCtlMgr::Set32BitMaximum(int32_t maximum, bool redraw) {
    SetControlNumber(*this, &ui::SetControl32BitMaximum, maximum, redraw);
}
void TCtlMgr::Set32BitMinimum(int32_t minimum, bool redraw) {
    SetControlNumber(*this, &ui::SetControl32BitMinimum, minimum, redraw);
}
void TCtlMgr::Set32BitValue(int32_t value, bool redraw) {
    SetControlNumber(*this, &ui::SetControl32BitValue, value, redraw);
}

// The range goes before the value because the system control holds its value within the range:
// setting 300 while the range is still 0 to 0 would leave 0. Only the last call redraws, so the
// steps between are not shown.
void TCtlMgr::Set32BitValues(int32_t value, int32_t minimum, int32_t maximum, bool redraw) {
    Set32BitMaximum(maximum, false);
    Set32BitMinimum(minimum, false);
    Set32BitValue(value, redraw);
}

// The 16-bit getters saturate: a value of 100000 reads as 32767. Larger numbers need the 32-bit
// calls.
int16_t TCtlMgr::GetMaximum() { return Clamp16(Get32BitMaximum()); }
int16_t TCtlMgr::GetMinimum() { return Clamp16(Get32BitMinimum()); }
int16_t TCtlMgr::GetValue() { return Clamp16(Get32BitValue()); }

void TCtlMgr::SetMaximum(int16_t maximum, bool redraw) { Set32BitMaximum(maximum, redraw); }
void TCtlMgr::SetMinimum(int16_t minimum, bool redraw) { Set32BitMinimum(minimum, redraw); }

void TCtlMgr::SetValue(int16_t value, bool redraw) {
    if (fControl && value != GetValue())
        Set32BitValue(value, redraw);
}

// Range before value, as in Set32BitValues. Nothing is invalidated here, so a caller that wants
// the change drawn has to see to it.
void TCtlMgr::SetValues(int16_t value, int16_t minimum, int16_t maximum) {
    SetMinimum(minimum, false);
    SetMaximum(maximum, false);
    SetValue(value, false);
}

void TCtlMgr::GetTitle(std::string& title) {
    title = fControl ? ControlTitleToMacRoman(ui::CopyControlTitle(fControl)) : std::string();
}

void TCtlMgr::SetTitle(const std::string& title, bool redraw) {
    if (!fControl)
        return;
    std::string current;
    GetTitle(current);
    // The control's title was cut to 255 bytes when it was set, so the new one is cut the same way
    // for the comparison. Otherwise a title of 300 bytes would look changed on every call.
    if (current == title.substr(0, std::min<size_t>(title.size(), 255)))
        return;
    FailOSErr(ui::SetControlTitle(fControl, ControlTitleFromMacRoman(title)));
    if (redraw)
        Invalidate();
}

bool TCtlMgr::IsVisible() { return fControl && ui::IsControlVisible(fControl); }

void TCtlMgr::SetVisible(bool state) {
    if (fControl)
        (void)ui::SetControlVisibility(fControl, state, false);
}

// The system view covers the inset frame, not the whole view, so a change of insets moves it.
CGRect TCtlMgr::GetFrameRect() { return GetInsetFrameRect(); }

ui::HIViewRef TCtlMgr::NewHIView() {
    if (!fControl)
        return nullptr;
    // There are two references to the control: the one behind fControl, which Free releases, and
    // this one, which goes to the caller.
    ui::RetainSystemView(fControl);
    return fControl;
}

ui::OSStatus TCtlMgr::InstallViewEventHandlers() {
    const ui::OSStatus status = TControl::InstallViewEventHandlers();
    if (status != ui::noErr || !fControl)
        return status;
    return AddEventTypes(ui::HIViewGetEventTarget(fControl), static_cast<int32_t>(std::size(kHitEvents)), kHitEvents);
}

// Hits and keys are tried here first. Only eventNotHandledErr passes the event on to TControl; any
// other status, an error included, ends the matter.
ui::OSStatus TCtlMgr::HandleViewEvent(uint32_t eventClass, uint32_t kind, int16_t& afterEventRequest,
                                      const ui::EventRef& event, ui::EventHandlerCallRef callRef) {
    ui::OSStatus status = ui::eventNotHandledErr;
    if (eventClass == ui::kEventClassControl)
        status = HandleControlHit(kind, event, afterEventRequest);
    else if (eventClass == ui::kEventClassKeyboard)
        status = HandleKeyboardEvent(kind, event, afterEventRequest);
    if (status != ui::eventNotHandledErr)
        return status;
    return TControl::HandleViewEvent(eventClass, kind, afterEventRequest, event, callRef);
}

ui::OSStatus TCtlMgr::HandleControlHit(uint32_t kind, const ui::EventRef&, int16_t& afterEventRequest) {
    if (kind != ui::kEventControlHit)
        return ui::eventNotHandledErr;
    // The system control has already tracked the click itself, so this sends the event that
    // TrackControlPart sends for a plain control.
    DoEvent(this, fEventNumber);
    MergeHandledState(afterEventRequest, true, false);
    return ui::noErr;
}

ui::OSStatus TCtlMgr::HandleKeyboardEvent(uint32_t kind, const ui::EventRef& event, int16_t& afterEventRequest) {
    if (kind != ui::kEventRawKeyDown && kind != ui::kEventRawKeyRepeat)
        return ui::eventNotHandledErr;
    EventInfo info;
    if (!KeyEventToEventRecord(event, info))
        return ui::eventNotHandledErr;
    TranslateKeyEvent(info);
    // Only Tab is ours: it moves the framework's target. Every other key
    // edits or toggles the system control.
    if (info.character != 9)
        return ui::eventNotHandledErr;
    TCommand* command =
        info.command ? DoCommandKey(info.character, info) : DoKeyCommand(info.character, info.keyCode, info);
    // gNoChangesCommand is a shared object that means there is nothing to perform, so it is
    // treated like null.
    if (command && command != gNoChangesCommand) {
        if (TApplication* app = TheApplication())
            app->PerformCommandTellingDone(command);
        else if (gApplication)
            gApplication->PerformCommand(command);
    }
    MergeHandledState(afterEventRequest, true, info.flag1);
    return ui::noErr;
}

void TCtlMgr::SetDimmed(bool state, bool redraw) {
    // Read before the base call, which updates fDimmed; afterwards the two would compare equal
    // each time and the system control would never be told.
    const bool changed = state != fDimmed;
    TControl::SetDimmed(state, redraw);
    if (changed && fControl)
        ui::HiliteControl(fControl, state ? ui::kControlInactivePart : 0);
}

void TCtlMgr::SetPressed(bool state, bool redraw) {
    // Taken before the base call for the same reason as in SetDimmed.
    const bool changed = state != fPressed;
    TControl::SetPressed(state, redraw);
    if (changed && fControl)
        ui::HiliteControl(fControl, state ? ui::kControlButtonPart : 0);
}

// Asking has a side effect: fFocusByKeyboard is set even when the answer is no.
bool TCtlMgr::WantsToBeTarget() {
    // Only keyboard navigation asks: the system control takes its clicks
    // itself, so a click never makes it the target.
    fFocusByKeyboard = true;
    return fControl && ui::ControlAcceptsFocus(fControl);
}

void TCtlMgr::BeginTarget() {
    TControl::BeginTarget();
    // The key handler exists only while the control is the target. The flag keeps a repeated call
    // from installing a second one, and it is set after the installation, so a failed attempt is
    // made again next time.
    if (fKeyHandlerInstalled || !fControl)
        return;
    FailOSErr(TView::InstallEventHandler(ui::HIViewGetEventTarget(fControl),
                                         static_cast<int32_t>(std::size(kKeyEvents)), kKeyEvents, &fKeyHandler));
    fKeyHandlerInstalled = true;
}

void TCtlMgr::EndTarget() {
    TControl::EndTarget();
    if (!fKeyHandlerInstalled || !fControl)
        return;
    if (fKeyHandler)
        ui::RemoveEventHandler(fKeyHandler);
    // Cleared so that Free does not remove the same handler again and the next BeginTarget
    // installs a new one.
    fKeyHandler = nullptr;
    fKeyHandlerInstalled = false;
}

// ------------------------------------------------------------ TSeparator

void TSeparator::InitSeparator(TView* superview, VPoint location, VPoint size, int16_t hDeterminer,
                               int16_t vDeterminer) {
    InitControl(superview, location, size, hDeterminer, vDeterminer);
}

// The separator is made without a window and is not kept in a field here; the caller receives the
// only pointer this method hands out. Its reference leads back to this view.
ui::HIViewRef TSeparator::NewHIView() {
    ui::HIViewRef separator = nullptr;
    FailOSErr(ui::CreateSeparatorControl(nullptr, GetInsetFrameRect(), separator));
    ui::SetControlReference(separator, this);
    return separator;
}
