// Controls: TControl is a view that behaves as a control (insets, an
// adornment frame, pressed and dimmed states, a text style, a flag that
// makes its events dismiss the dialog, and mouse tracking that ends in the
// control's event). TCtlMgr wraps one system control of ui/Controls.h and
// keeps its value, minimum, maximum, title, font and hilite in step with
// the view. TSeparator shows a system separator line; TScrollerAdorner is
// a plain control that view records can name.
#pragma once

#include <cstdint>
#include <string>

#include "UToolboxUtilities.h"
#include "UView.h"
#include "ui/Controls.h"

// Adornment bits: the frame edges of UView.h (1, 2, 4, 8, 0x20 ellipse,
// 0x40 rounded rectangle) and the shadow.
inline constexpr uint8_t kAdornShadow = 0x80;
// The event a control sends unless its class has its own.
inline constexpr int16_t kControlEvent = 1;

// The text style a control starts with: the system font at its default
// size (0, so the control's size variant decides), plain and black.
TextStyle DefaultControlTextStyle();

// Insets of a control's inner area and its pen size, 16 bits each.
struct ControlInsets {
    int16_t top = 0, left = 0, bottom = 0, right = 0;
    friend bool operator==(const ControlInsets&, const ControlInsets&) = default;
};
struct PenSize16 {
    int16_t v = 1, h = 1;
};

class TControl : public TView {
    MA_DECLARE_CLASS(TControl)
public:
    using TView::TrackControlPart;

    virtual void InitControl(TView* superview, VPoint location, VPoint size, int16_t hDeterminer,
                             int16_t vDeterminer);
    virtual QDRect GetQDInnerExtent();
    virtual VRect GetInnerExtent();
    virtual CGRect GetInnerExtentRect();
    virtual QDRect GetQDInsetFrame();
    virtual VRect GetInsetFrame();
    virtual CGRect GetInsetFrameRect();
    virtual void DrawDimmed(cg::Context* context, const cg::Shape* shape);
    virtual void SetDimmed(bool state, bool redraw);
    virtual void DrawControlBackground(cg::Context* context);
    virtual void SetPressed(bool state, bool redraw);
    virtual void OffsetInsets(int16_t dh, int16_t dv, bool redraw);
    virtual bool IsDimmed();
    virtual void SetInsets(const ControlInsets& insets, bool redraw);
    virtual void SetTextColor(const RGBColor& color, bool redraw);
    virtual void SetTextStyle(const TextStyle& style, bool redraw);
    // Phases of the tracking command: 0 begin, 1 continue, 2 end.
    virtual void TrackControlPart(int16_t phase, VPoint point);

    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    void ComputeSize(VPoint& size) override;
    void Resize(int32_t width, int32_t height, bool invalidate) override;
    void Draw(cg::Context* context, const cg::Shape* shape) override;
    bool ContainsPoint(VPoint point) override;
    TCommand* DoMouseCommand(VPoint point, EventInfo& event, VPoint tolerance) override;
    void TrackConstrain(VPoint anchor, VPoint previous, bool turnOn, bool moved) override;
    void SetupContextMenu(TContextMenuItemList* list) override;

    // The number DoEvent sends for this control.
    int16_t fEventNumber = kControlEvent;
    bool fPressed = false;
    bool fDimmed = false;
    bool fFixedInsets = true;
    bool fDismisses = false;
    uint8_t fAdornment = 0;
    PenSize16 fPenSize;
    ControlInsets fInsets;
    TextStyle fTextStyle;
};

// The control part of a view record: the stored flags byte holds its bits
// in reverse order (stored bit 7 is bit 0 here).
inline constexpr uint8_t kControlFlagFixedInsets = 1;
inline constexpr uint8_t kControlFlagDimmed = 2;
inline constexpr uint8_t kControlFlagPressed = 4;
inline constexpr uint8_t kControlFlagDismisses = 8;
inline constexpr int32_t kControlRecordFixedPart = 26;
uint8_t ReverseBits(uint8_t stored);

class TCtlMgr : public TControl {
    MA_DECLARE_CLASS(TCtlMgr)
public:
    void Free() override;
    bool WantsToBeTarget() override;
    void BeginTarget() override;
    void EndTarget() override;
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    CGRect GetFrameRect() override;
    ui::HIViewRef NewHIView() override;
    ui::OSStatus InstallViewEventHandlers() override;
    ui::OSStatus HandleViewEvent(uint32_t eventClass, uint32_t kind, int16_t& afterEventRequest,
                                 const ui::EventRef& event, ui::EventHandlerCallRef callRef) override;
    void SetDimmed(bool state, bool redraw) override;
    void SetPressed(bool state, bool redraw) override;

    // Titles are Mac Roman texts of up to 255 bytes.
    virtual void InitCtlMgr(TView* superview, VPoint location, VPoint size, int16_t hDeterminer, int16_t vDeterminer,
                            const std::string& title, int16_t value, int16_t minimum, int16_t maximum, int16_t kind);
    virtual void ApplyTextStyle();
    virtual void CreateControl(const CGRect& bounds, const std::string& title, int32_t value, int32_t minimum,
                               int32_t maximum, int16_t kind);
    // The creation hooks; `created` false tells that the hook kept the
    // system's value, minimum and maximum and reported them back.
    virtual void BeforeCreateControl(ui::WindowRef window, const CGRect& bounds, const std::string& title,
                                     bool& created, int32_t& value, int32_t& minimum, int32_t& maximum,
                                     int16_t& kind);
    virtual void NewSystemControl(ui::WindowRef window, const CGRect& bounds, const std::string& title, bool& created,
                                  int32_t& value, int32_t& minimum, int32_t& maximum, int16_t& kind);
    virtual void AfterCreateControl(ui::WindowRef window, const CGRect& bounds, const std::string& title,
                                    bool& created, int32_t& value, int32_t& minimum, int32_t& maximum,
                                    int16_t& kind);
    virtual void SetControlSize(int32_t height);
    // 0 normal, 1 small, 3 mini, -1 automatic.
    virtual int16_t GetControlSize(int32_t height);
    virtual void SetData(int16_t part, uint32_t tag, int32_t size, const void* data);
    virtual int32_t GetData(int16_t part, uint32_t tag, int32_t size, void* buffer);
    virtual int32_t Get32BitMaximum();
    virtual int32_t Get32BitMinimum();
    virtual int32_t Get32BitValue();
    virtual void Set32BitMaximum(int32_t maximum, bool redraw);
    virtual void Set32BitMinimum(int32_t minimum, bool redraw);
    virtual void Set32BitValue(int32_t value, bool redraw);
    virtual void Set32BitValues(int32_t value, int32_t minimum, int32_t maximum, bool redraw);
    virtual int16_t GetMaximum();
    virtual int16_t GetMinimum();
    virtual void GetTitle(std::string& title);
    virtual int16_t GetValue();
    virtual void SetMaximum(int16_t maximum, bool redraw);
    virtual void SetMinimum(int16_t minimum, bool redraw);
    virtual void SetTitle(const std::string& title, bool redraw);
    virtual void SetValue(int16_t value, bool redraw);
    virtual void SetValues(int16_t value, int16_t minimum, int16_t maximum);
    virtual bool IsVisible();
    virtual void SetVisible(bool state);
    virtual ui::OSStatus HandleControlHit(uint32_t kind, const ui::EventRef& event, int16_t& afterEventRequest);
    virtual ui::OSStatus HandleKeyboardEvent(uint32_t kind, const ui::EventRef& event, int16_t& afterEventRequest);

    ui::HIViewRef fControl = nullptr;
    bool fKeyHandlerInstalled = false;
    bool fFocusByKeyboard = false;
    ui::EventHandlerRef fKeyHandler = nullptr;
};

class TSeparator : public TControl {
    MA_DECLARE_CLASS(TSeparator)
public:
    virtual void InitSeparator(TView* superview, VPoint location, VPoint size, int16_t hDeterminer,
                               int16_t vDeterminer);
    ui::HIViewRef NewHIView() override;
};

class TScrollerAdorner : public TControl {
    MA_DECLARE_CLASS(TScrollerAdorner)
};

// Mac Roman titles as the system controls take them, and back.
std::u16string ControlTitleFromMacRoman(std::string_view title);
std::string ControlTitleToMacRoman(std::u16string_view title);

// Registers the control classes by name for view records.
void RegisterControlClasses();
