// The standard system controls: push buttons, bevel buttons with icon
// content and a menu, check boxes, radio buttons and the group boxes
// (clusters) that make the radio buttons directly inside them exclusive.
// Each creates its system control with the platform's own creation call,
// picks its size variant by height and sends its own event number.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "UControl.h"

inline constexpr int16_t kButtonEvent = 3;
inline constexpr int16_t kCheckBoxEvent = 4;
inline constexpr int16_t kClusterEvent = 5;
inline constexpr int16_t kRadioEvent = 12;
// Adornment bit of a push button read from a record: the default button.
inline constexpr uint8_t kAdornDefaultButton = 0x40;
// Bevel buttons: icon content and the multi-value-menu behaviour.
inline constexpr int16_t kBevelContentIconRef = 132;
inline constexpr int16_t kBevelMultiValueMenu = 0x4000;
// The character that stands for the command key in classic titles.
inline constexpr char kCommandKeyGlyph = 17;

// Size variants by height: normal from `normal`, small from `small`, else
// mini.
int16_t ControlSizeByHeight(int32_t height, int32_t normal, int32_t small);

// A button title for the system control: Mac Roman to Unicode, with the
// command-key character shown as the command sign U+2318.
std::u16string ButtonTitle(std::string_view title);

class TButton : public TCtlMgr {
    MA_DECLARE_CLASS(TButton)
public:
    virtual void InitButton(TView* superview, VPoint location, VPoint size, int16_t hDeterminer, int16_t vDeterminer,
                            const std::string& title);
    // Shows the button pressed for 5 ticks, then released for 5.
    virtual void Flash();

    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    void NewSystemControl(ui::WindowRef window, const CGRect& bounds, const std::string& title, bool& created,
                          int32_t& value, int32_t& minimum, int32_t& maximum, int16_t& kind) override;
    int16_t GetControlSize(int32_t height) override;
};

class TBevelButton : public TButton {
    MA_DECLARE_CLASS(TBevelButton)
public:
    virtual void InitBevelButton(TView* superview, VPoint location, VPoint size, int16_t hDeterminer,
                                 int16_t vDeterminer, const std::string& title, int16_t menuId, int16_t contentType,
                                 int16_t contentId, int16_t kindIndex);
    // Just before the menu opens; the base clears a multi-value menu's mark.
    virtual void MenuOpening();
    virtual void ClearMenuCheck();
    virtual int16_t GetMenuValue();
    virtual void SetMenuValue(int16_t item);
    virtual ui::MenuRef GetMenuHandle();
    virtual void SetMenuHandle(ui::MenuRef menu);

    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    ui::OSStatus InstallViewEventHandlers() override;
    ui::OSStatus HandleViewEvent(uint32_t eventClass, uint32_t kind, int16_t& afterEventRequest,
                                 const ui::EventRef& event, ui::EventHandlerCallRef callRef) override;
    void NewSystemControl(ui::WindowRef window, const CGRect& bounds, const std::string& title, bool& created,
                          int32_t& value, int32_t& minimum, int32_t& maximum, int16_t& kind) override;
    int16_t GetControlSize(int32_t height) override;

    int16_t fMenuId = 0;
    int16_t fContentType = 0;
    int16_t fContentId = 0;
    int16_t fKind = ui::kControlKindBevelButtonSmall;
    bool fSingleChoiceMenu = false;
    bool fCurvedCorners = false;
};

class TCheckBox : public TCtlMgr {
    MA_DECLARE_CLASS(TCheckBox)
public:
    virtual void InitCheckBox(TView* superview, VPoint location, VPoint size, int16_t hDeterminer,
                              int16_t vDeterminer, const std::string& title, bool on);
    virtual bool IsChecked();
    virtual void SetState(bool on, bool redraw);
    virtual void Toggle(bool redraw);
    virtual void ToggleIfState(bool state, bool redraw);

    void DoEvent(TMAObject* source, int16_t eventNumber) override;
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    int32_t FillHelpContent(uint32_t resourceType, int16_t resourceId, int16_t item, int16_t state,
                            std::string& text, VPoint& tip, VRect& hotRect) override;
    void NewSystemControl(ui::WindowRef window, const CGRect& bounds, const std::string& title, bool& created,
                          int32_t& value, int32_t& minimum, int32_t& maximum, int16_t& kind) override;
    int16_t GetControlSize(int32_t height) override;
};

class TSmallCheckBox : public TCheckBox {
    MA_DECLARE_CLASS(TSmallCheckBox)
public:
    int16_t GetControlSize(int32_t height) override;
};

class TRadio : public TCtlMgr {
    MA_DECLARE_CLASS(TRadio)
public:
    virtual void InitRadio(TView* superview, VPoint location, VPoint size, int16_t hDeterminer, int16_t vDeterminer,
                           const std::string& title, bool on);
    virtual bool IsOn();
    virtual void SetState(bool on, bool redraw);
    virtual void Toggle(bool redraw);
    virtual void ToggleIfState(bool state, bool redraw);

    void DoEvent(TMAObject* source, int16_t eventNumber) override;
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    int32_t FillHelpContent(uint32_t resourceType, int16_t resourceId, int16_t item, int16_t state,
                            std::string& text, VPoint& tip, VRect& hotRect) override;
    void NewSystemControl(ui::WindowRef window, const CGRect& bounds, const std::string& title, bool& created,
                          int32_t& value, int32_t& minimum, int32_t& maximum, int16_t& kind) override;
    int16_t GetControlSize(int32_t height) override;
};

class TCluster : public TCtlMgr {
    MA_DECLARE_CLASS(TCluster)
public:
    virtual void InitCluster(TView* superview, VPoint location, VPoint size, int16_t hDeterminer, int16_t vDeterminer,
                             int16_t titleList, int16_t titleItem, bool primary);
    // The identifier of the first radio button inside that is on; "    "
    // when none is.
    virtual uint32_t GetSelectedRadio();

    void DoEvent(TMAObject* source, int16_t eventNumber) override;
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    void NewSystemControl(ui::WindowRef window, const CGRect& bounds, const std::string& title, bool& created,
                          int32_t& value, int32_t& minimum, int32_t& maximum, int16_t& kind) override;

    int16_t fTitleList = -1;
    int16_t fTitleItem = 0;
    bool fPrimary = true;
    bool fCheckGroup = false;
    int32_t fReserved32 = 0;
    uint8_t fFlag = 1;
};

class TSecondaryCluster : public TCluster {
    MA_DECLARE_CLASS(TSecondaryCluster)
public:
    virtual void InitSecondaryCluster(TView* superview, VPoint location, VPoint size, int16_t hDeterminer,
                                      int16_t vDeterminer, int16_t titleList, int16_t titleItem);
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
};

// A cluster that groups radio buttons without showing anything.
class TNoDrawCluster : public TCluster {
    MA_DECLARE_CLASS(TNoDrawCluster)
public:
    ui::HIViewRef NewHIView() override;
    void Draw(cg::Context* context, const cg::Shape* shape) override;
    void CreateControl(const CGRect& bounds, const std::string& title, int32_t value, int32_t minimum,
                       int32_t maximum, int16_t kind) override;
};

// A cluster drawn as its title on a separator line, indented.
class TTextLineCluster : public TCluster {
    MA_DECLARE_CLASS(TTextLineCluster)
public:
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    ui::HIViewRef NewHIView() override;
    void Draw(cg::Context* context, const cg::Shape* shape) override;
    void CreateControl(const CGRect& bounds, const std::string& title, int32_t value, int32_t minimum,
                       int32_t maximum, int16_t kind) override;

    std::string fTitle;
    int32_t fIndent = 0;
};

// Registers the classes by name for view records.
void RegisterButtonClasses();
