// System controls on Qt widgets: push buttons, bevel buttons, check boxes,
// radio buttons, group boxes, popup buttons, separators and image wells.
// A control is a system view (ui/Views.h) holding its widget; it keeps a
// 32-bit value, minimum and maximum, a title and a hilite part (0 normal,
// 10 pressed, 255 inactive). A click that the widget takes as a hit sends
// ('cntl', 1) with the part to the control's target. Keys that reach the
// focused control go to its target as raw key events first; what no
// handler takes, the widget does itself. Popup buttons and bevel buttons
// with a menu send ('menu', 9) to the target just before the menu opens.
#pragma once

#include <cstdint>
#include <string>

#include "cg/Context.h"
#include "ui/Menus.h"
#include "ui/Views.h"

namespace ui {

inline constexpr OSStatus errDataNotSupported = -30583;
inline constexpr OSStatus errMessageNotSupported = -30580;
inline constexpr OSStatus errInvalidPartCode = -30565;

// Parts.
inline constexpr int16_t kControlEntireControl = 0;
inline constexpr int16_t kControlButtonPart = 10;
inline constexpr int16_t kControlUpButtonPart = 20;
inline constexpr int16_t kControlDownButtonPart = 21;
inline constexpr int16_t kControlInactivePart = 255;

// Classic control kinds (definition numbers).
inline constexpr int16_t kControlKindPushButton = 0;
inline constexpr int16_t kControlKindCheckBox = 1;
inline constexpr int16_t kControlKindRadioButton = 2;
inline constexpr int16_t kControlKindBevelButtonSmall = 32;
inline constexpr int16_t kControlKindBevelButtonNormal = 33;
inline constexpr int16_t kControlKindBevelButtonLarge = 34;
inline constexpr int16_t kControlKindGroupBoxPrimary = 160;
inline constexpr int16_t kControlKindGroupBoxSecondary = 164;
inline constexpr int16_t kControlKindSeparator = 144;
inline constexpr int16_t kControlKindImageWell = 176;
inline constexpr int16_t kControlKindProgressBar = 80;
inline constexpr int16_t kControlKindLittleArrows = 96;
inline constexpr int16_t kControlKindPushButtonUseWindowFont = 368;
inline constexpr int16_t kControlKindPopupButton = 1008;
inline constexpr int16_t kControlKindTabLarge = 128;
inline constexpr int16_t kControlKindTabSmall = 129;

// Data tags.
inline constexpr FourCharCode kControlPushButtonDefaultTag = FourCC("dflt");
inline constexpr FourCharCode kControlBevelButtonMenuHandleTag = FourCC("mhnd");
inline constexpr FourCharCode kControlBevelButtonMenuValueTag = FourCC("mval");
inline constexpr FourCharCode kControlBevelButtonKindTag = FourCC("bebk");
inline constexpr FourCharCode kControlPopupButtonMenuHandleTag = FourCC("mhan");
inline constexpr FourCharCode kControlContentTag = FourCC("cont");
inline constexpr FourCharCode kControlSizeTag = FourCC("size");
// One byte: the progress bar shows busy instead of a value.
inline constexpr FourCharCode kControlProgressBarIndeterminateTag = FourCC("inde");

// Size variants as the 'size' tag holds them (16 bits); they are font sizes
// here.
inline constexpr int16_t kControlSizeNormal = 0;
inline constexpr int16_t kControlSizeSmall = 1;
// Progress bars only.
inline constexpr int16_t kControlSizeLarge = 2;
inline constexpr int16_t kControlSizeMini = 3;
inline constexpr int16_t kControlSizeAuto = -1;
// The point sizes of the variants.
inline constexpr int16_t kControlFontSizeNormal = 13;
inline constexpr int16_t kControlFontSizeSmall = 11;
inline constexpr int16_t kControlFontSizeMini = 9;

// The bevel button's theme kinds for 'bebk'.
inline constexpr int16_t kThemeBevelButton = 0;
inline constexpr int16_t kThemeRoundedBevelButton = 15;

// Content of bevel buttons and image wells ('cont'): type and image.
inline constexpr int16_t kControlContentTextOnly = 0;
inline constexpr int16_t kControlContentCGImageRef = 134;
inline constexpr int16_t kControlContentIconRef = 132;
// The image is copied by the control.
struct ControlButtonContentInfo {
    int16_t contentType = kControlContentTextOnly;
    const cg::Bitmap* image = nullptr;
};

// The menu-populate event sent before a control's menu opens, with its
// menu and context; key matching sets the context bit 0x40000.
inline constexpr uint32_t kEventMenuPopulate = 9;
inline constexpr FourCharCode kEventParamMenuContext = FourCC("mctx");
inline constexpr uint32_t kMenuContextKeyMatching = 0x40000;
inline constexpr uint32_t kMenuContextPopUp = 0x200;

// Font style of a control: which fields count (1 font, 2 face, 4 size,
// 8 foreground colour), the font's family name, size, face bits (bold 1,
// italic 2, underline 4) and colour.
inline constexpr uint16_t kControlUseFontMask = 1;
inline constexpr uint16_t kControlUseFaceMask = 2;
inline constexpr uint16_t kControlUseSizeMask = 4;
inline constexpr uint16_t kControlUseForeColorMask = 8;
struct ControlFontStyleRec {
    uint16_t flags = 0;
    std::string font;
    int16_t size = 0;
    uint8_t style = 0;
    uint16_t red = 0, green = 0, blue = 0;
};

// Creation. Each makes a visible control in the window's content view (or
// without superview when the window is nil) with the bounds as its frame;
// titles are Unicode. paramErr for a negative size or bounds beyond
// 2^23 pixels.
OSStatus CreatePushButtonControl(WindowRef window, const cg::Rect& bounds, std::u16string_view title,
                                 HIViewRef& control);
// Value is the menu id (0: none), minimum the content type with the
// behaviour bits, maximum the content id, as the classic bevel button.
OSStatus CreateBevelButtonControl(WindowRef window, const cg::Rect& bounds, std::u16string_view title,
                                  int16_t kind, int32_t value, int32_t minimum, int32_t maximum, HIViewRef& control);
OSStatus CreateCheckBoxControl(WindowRef window, const cg::Rect& bounds, std::u16string_view title,
                               int32_t initialValue, bool autoToggle, HIViewRef& control);
// Radio buttons are never exclusive on their own: whoever groups them turns
// the others off.
OSStatus CreateRadioButtonControl(WindowRef window, const cg::Rect& bounds, std::u16string_view title,
                                  int32_t initialValue, bool autoToggle, HIViewRef& control);
OSStatus CreateGroupBoxControl(WindowRef window, const cg::Rect& bounds, std::u16string_view title, bool primary,
                               HIViewRef& control);
OSStatus CreateCheckGroupBoxControl(WindowRef window, const cg::Rect& bounds, std::u16string_view title,
                                    int32_t initialValue, bool primary, bool autoToggle, HIViewRef& control);
// The title part is `titleWidth` wide before the menu part; the menu comes
// with the 'mhan' tag (menu id -12345 means none yet).
OSStatus CreatePopupButtonControl(WindowRef window, const cg::Rect& bounds, std::u16string_view title,
                                  int16_t menuId, bool variableWidth, int16_t titleWidth, int16_t titleJustification,
                                  uint8_t titleStyle, HIViewRef& control);
// Horizontal when wider than high, else vertical.
OSStatus CreateSeparatorControl(WindowRef window, const cg::Rect& bounds, HIViewRef& control);
OSStatus CreateImageWellControl(WindowRef window, const cg::Rect& bounds, const ControlButtonContentInfo& content,
                                HIViewRef& control);
OSStatus CreateProgressBarControl(WindowRef window, const cg::Rect& bounds, int32_t value, int32_t minimum,
                                  int32_t maximum, bool indeterminate, HIViewRef& control);
// Up part 20 above down part 21. While the mouse is held in a part the
// action procedure (one for all little arrows) runs at the press (`press`
// true) and then about once a tick; the release sends the hit with the part.
OSStatus CreateLittleArrowsControl(WindowRef window, const cg::Rect& bounds, int32_t value, int32_t minimum,
                                   int32_t maximum, HIViewRef& control);
using ControlActionProc = void (*)(HIViewRef control, int16_t part, bool press);
void SetLittleArrowsAction(ControlActionProc action);
// A row of tabs: the tabs are the items of the menu given with the 'mhan'
// tag (a disabled item is a disabled tab), the value is the chosen tab
// from 1, the maximum the number of tabs. Choosing a tab sets the value and
// sends the hit with part 10. Small tabs take the small font.
OSStatus CreateTabControl(WindowRef window, const cg::Rect& bounds, bool small, HIViewRef& control);
// Shows the menu's items again after its texts or enabling changed.
void UpdateTabs(HIViewRef control);
// A control by its classic kind (push button 0 and 368, check box 1, radio
// button 2, bevel buttons 32 to 34, progress bar 80, little arrows 96,
// separator 144, group boxes 160 and 164, image well 176, tabs 128 and 129
// (small), popup button 1008
// to 1023); nil for any other kind.
HIViewRef NewControl(WindowRef window, const cg::Rect& bounds, std::u16string_view title, bool visible,
                     int32_t value, int32_t minimum, int32_t maximum, int16_t kind, void* reference);
bool IsControl(HIViewRef view);
// Whether the control would take the keyboard focus now (shown, active and
// of a kind that takes it), without moving the window's focus.
bool ControlAcceptsFocus(HIViewRef control);
int16_t GetControlDefinition(HIViewRef control);

// Values: setting the minimum or maximum keeps the value inside.
int32_t GetControl32BitValue(HIViewRef control);
int32_t GetControl32BitMinimum(HIViewRef control);
int32_t GetControl32BitMaximum(HIViewRef control);
void SetControl32BitValue(HIViewRef control, int32_t value);
void SetControl32BitMinimum(HIViewRef control, int32_t minimum);
void SetControl32BitMaximum(HIViewRef control, int32_t maximum);

OSStatus SetControlTitle(HIViewRef control, std::u16string_view title);
std::u16string CopyControlTitle(HIViewRef control);

// Part 0 normal, 10 pressed, 255 inactive.
void HiliteControl(HIViewRef control, int16_t part);
int16_t GetControlHilite(HIViewRef control);

// Control data by tag: errDataNotSupported for a tag the kind does not
// have, paramErr for a wrong size. 'dflt' one byte (push buttons), 'size'
// two bytes, 'bebk' two bytes, 'mhnd' and 'mhan' a MenuRef (the caller
// keeps the menu), 'mval' two bytes, 'cont' a ControlButtonContentInfo,
// 'inde' one byte (progress bars).
OSStatus SetControlData(HIViewRef control, int16_t part, FourCharCode tag, size_t size, const void* data);
OSStatus GetControlData(HIViewRef control, int16_t part, FourCharCode tag, size_t bufferSize, void* buffer,
                        size_t* actualSize);

OSStatus SetControlFontStyle(HIViewRef control, const ControlFontStyleRec& style);
// The font the widget shows with: family, point size and face bits.
void GetControlShownFont(HIViewRef control, std::string& family, int16_t& size, uint8_t& face);

bool IsControlVisible(HIViewRef control);
OSStatus SetControlVisibility(HIViewRef control, bool visible, bool draw);

// Lets the window system draw for the time, holding back the user's input
// (a button's flash).
void DrawWithoutInput(double seconds);

// The widget of the control, for tests and the platform's own code.
void* ControlWidget(HIViewRef control);

// A click of the control as the user makes it (press and release inside),
// and opening its menu (popup and bevel buttons: the populate event, then
// the menu shows; choosing `item` from it as the user would, 0 to close it).
void SynthesizeControlClick(HIViewRef control);
void SynthesizeMenuChoice(HIViewRef control, int16_t item);

} // namespace ui
