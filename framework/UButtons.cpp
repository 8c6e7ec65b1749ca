/*
 * Wraps the system's push buttons, bevel buttons, check boxes, radio buttons and group boxes as
 * views. A view is set up from arguments or from a binary record, and its NewSystemControl makes
 * the matching system control and stores it in the view. Record readers let the base class read
 * its part first, then take their own fields and the title and move the position past them. Check
 * boxes and radio buttons update their state on their own event before handing it on, and a
 * cluster turns off the other radio buttons directly inside it. Two cluster kinds replace the
 * control creation, one to draw nothing and one to draw a title line itself.
 */
#include "UButtons.h"

#include <algorithm>
#include <iterator>

#include "UFailure.h"
#include "UIconFamily.h"
#include "UMacApp.h"
#include "UMenus.h"
#include "UViewResources.h"
#include "cf/Ticks.h"
#include "resources/ResourceManager.h"
#include "ui/Theme.h"

MA_DEFINE_CLASS(TButton, TCtlMgr)
MA_DEFINE_CLASS(TBevelButton, TButton)
MA_DEFINE_CLASS(TCheckBox, TCtlMgr)
MA_DEFINE_CLASS(TSmallCheckBox, TCheckBox)
MA_DEFINE_CLASS(TRadio, TCtlMgr)
MA_DEFINE_CLASS(TCluster, TCtlMgr)
MA_DEFINE_CLASS(TSecondaryCluster, TCluster)
MA_DEFINE_CLASS(TNoDrawCluster, TCluster)
MA_DEFINE_CLASS(TTextLineCluster, TCluster)

namespace {

constexpr int16_t kPushButtonKind = 368;
constexpr int16_t kCurvedCornersFlag = 128;
constexpr ui::EventTypeSpec kMenuPopulate[] = {{ui::kEventClassMenu, ui::kEventMenuPopulate}};


// The length-prefixed text at the position; -192 when the data end first.
std::string ReadTitle(const uint8_t* record, int32_t length, int32_t position) {
    // The tests run left to right, so the length byte is read only once it is known to lie inside
    // the data. With length 10 and position 6 there are 4 bytes left: a length byte of 3 fits
    // exactly, a 4 fails.
    if (!record || position < 0 || length - position < 1 || length - position < 1 + record[position])
        Failure(-192, 0);
    return std::string(reinterpret_cast<const char*>(record + position + 1), record[position]);
}

// The system's own minimum and maximum of a control just made.
void ReportLimits(ui::HIViewRef control, int32_t& minimum, int32_t& maximum) {
    minimum = ui::GetControl32BitMinimum(control);
    maximum = ui::GetControl32BitMaximum(control);
}

void TakeNewControl(TCtlMgr& view, ui::OSStatus status, ui::HIViewRef control) {
    // A bad status is raised before the pointer is looked at, and a good status with no control
    // fails as well. The view's fControl is therefore set only to a control that exists.
    FailOSErr(status);
    if (!control)
        Failure(-108, 0);
    view.fControl = control;
}

// Check boxes and radio buttons from records: the initial value byte, a
// reserved byte and the title.
void CreateTwoStateControl(TCtlMgr& view, const uint8_t* record, int32_t length, int32_t& position, int16_t kind) {
    // Reading the title first also proves that the two bytes before it lie inside the data, so the
    // value byte can be read below without a check of its own. That byte counts as on for any
    // value but 0: a 5 gives 1.
    const std::string title = ReadTitle(record, length, position + 2);
    view.CreateControl(view.GetInsetFrameRect(), title, record[position] != 0 ? 1 : 0, 0, 1, kind);
    SkipFieldsAndString(record, length, position, 2);
}

// Help of a two-state control that is on and enabled comes from state 2.
int16_t HelpState(TView& view, bool on, int16_t state) { return on && view.IsViewEnabled() ? 2 : state; }

void DrawSeparatorLine(cg::Context* context, VRect area, int32_t baseline, bool active) {
    // The strip starts 2 above the baseline and is at most 5 high. With top 10 and baseline 12 it
    // runs from 20 to 25, or only to 22 when the area ends there. A strip without width or height
    // is not drawn.
    area.top += baseline - 2;
    area.bottom = std::min(area.bottom, area.top + 5);
    if (area.right > area.left && area.bottom > area.top)
        ui::DrawThemeSeparator(*context, VRectToCGRect(area), active);
}

} // namespace

// Both limits belong to the larger size. With 20 and 17, a height of 20 is normal, 19 and 17 are
// small and 16 is mini; zero or a negative height ends as mini too.
int16_t ControlSizeByHeight(int32_t height, int32_t normal, int32_t small) {
    if (height >= normal)
        return ui::kControlSizeNormal;
    return height >= small ? ui::kControlSizeSmall : ui::kControlSizeMini;
}

void RegisterButtonClasses() {
    // These are the same nine classes as in the definitions at the top; a class added there is
    // registered only if it is added here as well.
    for (const TClassRef* ref :
         {&TButton::ClassRef(), &TBevelButton::ClassRef(), &TCheckBox::ClassRef(), &TSmallCheckBox::ClassRef(),
          &TRadio::ClassRef(), &TCluster::ClassRef(), &TSecondaryCluster::ClassRef(), &TNoDrawCluster::ClassRef(),
          &TTextLineCluster::ClassRef()})
        RegisterClassName(*ref);
}

std::u16string ButtonTitle(std::string_view title) {
    std::u16string out;
    size_t start = 0;
    // The glyph character is no Mac Roman letter: it is replaced, the rest
    // converted piecewise.
    while (start <= title.size()) {
        // When the glyph is the last character, start equals the title's size on the next pass.
        // The search then finds nothing, the rest is empty and the loop ends; an empty title takes
        // the same way through in one pass.
        const size_t glyph = title.find(kCommandKeyGlyph, start);
        out += ControlTitleFromMacRoman(title.substr(start, glyph == std::string_view::npos ? glyph : glyph - start));
        if (glyph == std::string_view::npos)
            break;
        out += u'\u2318';
        start = glyph + 1;
    }
    return out;
}

// ------------------------------------------------------------ TButton

void TButton::InitButton(TView* superview, VPoint location, VPoint size, int16_t hDeterminer, int16_t vDeterminer,
                         const std::string& title) {
    InitCtlMgr(superview, location, size, hDeterminer, vDeterminer, title, 0, 0, 0, 0);
    fEventNumber = kButtonEvent;
}

void TButton::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                               int32_t& position) {
    // The base class leaves the position at the title's length byte, which is why the title is
    // read with no offset and the skip at the end counts no fields before the string.
    TCtlMgr::InitFromResource(document, superview, record, length, position);
    fEventNumber = kButtonEvent;
    const std::string title = ReadTitle(record, length, position);
    CreateControl(GetInsetFrameRect(), title, 0, 0, 0, kPushButtonKind);
    SkipFieldsAndString(record, length, position, 0);
}

void TButton::NewSystemControl(ui::WindowRef window, const CGRect& bounds, const std::string& title, bool& created,
                               int32_t&, int32_t& minimum, int32_t& maximum, int16_t&) {
    ui::HIViewRef control = nullptr;
    const ui::OSStatus status = ui::CreatePushButtonControl(window, bounds, ButtonTitle(title), control);
    TakeNewControl(*this, status, control);
    ReportLimits(control, minimum, maximum);
    created = false;
    // The default mark moves from the view's adornment to the system control. The whole adornment
    // is cleared, not just this bit, so any other adornment set along with it goes too.
    if (fAdornment & kAdornDefaultButton) {
        const uint8_t on = 1;
        SetData(ui::kControlButtonPart, ui::kControlPushButtonDefaultTag, sizeof on, &on);
        // The system draws the default ring; a frame of ours would be extra.
        fAdornment = 0;
    }
}

int16_t TButton::GetControlSize(int32_t height) { return ControlSizeByHeight(height, 20, 17); }

void TButton::Flash() {
    if (!fControl)
        return;
    // The first pass highlights the button, the second, with part 0, takes the highlight off. Each
    // state is held for 5 ticks while the windows are redrawn without taking input, and the caller
    // waits until both are over.
    for (int16_t part : {ui::kControlButtonPart, int16_t{0}}) {
        ui::HiliteControl(fControl, part);
        const uint32_t until = cf::GetTicks() + 5;
        while (cf::GetTicks() < until)
            ui::DrawWithoutInput(1.0 / 60);
    }
}

// ------------------------------------------------------------ TBevelButton

void TBevelButton::InitBevelButton(TView* superview, VPoint location, VPoint size, int16_t hDeterminer,
                                   int16_t vDeterminer, const std::string& title, int16_t menuId,
                                   int16_t contentType, int16_t contentId, int16_t kindIndex) {
    // NewSystemControl reads these fields to choose the kind, the menu and the content, so they
    // are set before InitButton starts on the control.
    fMenuId = menuId;
    fContentType = contentType;
    fContentId = contentId;
    fKind = static_cast<int16_t>(ui::kControlKindBevelButtonSmall + kindIndex);
    fSingleChoiceMenu = false;
    fCurvedCorners = false;
    InitButton(superview, location, size, hDeterminer, vDeterminer, title);
}

void TBevelButton::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                                    int32_t& position) {
    // TButton's own version is passed over on purpose: it would create a control with the push
    // button kind before the values below are decoded.
    TCtlMgr::InitFromResource(document, superview, record, length, position);
    fEventNumber = kButtonEvent;
    // The record keeps the four values in the inset rectangle.
    const ControlInsets values = fInsets;
    // The insets are cleared before GetInsetFrameRect is used, or the menu and content numbers
    // would be taken as margins of the frame.
    fInsets = ControlInsets{};
    // The sign of the top value carries the menu's behaviour and its size the menu id: -200 is
    // menu 200 with a single choice, 200 the same menu with multiple values.
    fSingleChoiceMenu = values.top < 0;
    fMenuId = static_cast<int16_t>(values.top < 0 ? -values.top : values.top);
    fContentType = values.left;
    fContentId = values.bottom;
    int16_t kindIndex = values.right;
    // The corner flag is added on top of the kind index. A right value of 130 means curved corners
    // and index 2, while a plain 2 means index 2 with ordinary corners.
    fCurvedCorners = kindIndex >= kCurvedCornersFlag;
    if (fCurvedCorners)
        kindIndex = static_cast<int16_t>(kindIndex - kCurvedCornersFlag);
    fKind = static_cast<int16_t>(ui::kControlKindBevelButtonSmall + kindIndex);
    const std::string title = ReadTitle(record, length, position);
    CreateControl(GetInsetFrameRect(), title, 0, 0, 0, fKind);
    SkipFieldsAndString(record, length, position, 0);
}

void TBevelButton::NewSystemControl(ui::WindowRef window, const CGRect& bounds, const std::string& title, bool&,
                                    int32_t&, int32_t&, int32_t&, int16_t&) {
    const int16_t behaviour = fSingleChoiceMenu ? 0 : kBevelMultiValueMenu;
    ui::HIViewRef control = nullptr;
    const bool icon = fContentType == kBevelContentIconRef;
    // The minimum carries the content type and the menu behaviour in one number. For an icon only
    // the behaviour goes in and the content id is passed as 0, because the icon is attached
    // separately once the control exists.
    const int32_t minimum = icon ? behaviour : (fContentType | behaviour);
    const ui::OSStatus status = ui::CreateBevelButtonControl(window, bounds, ButtonTitle(title), fKind, fMenuId,
                                                             minimum, icon ? 0 : fContentId, control);
    // The control is stored in the view first, since the menu and data calls that follow reach it
    // through the view.
    TakeNewControl(*this, status, control);
    // The menu named by the record comes from the application's resources,
    // as the system's bevel button loads it by its id.
    if (fControl && fMenuId > 0 && !GetMenuHandle())
        if (ui::MenuRef menu = GetAppMenu(fMenuId))
            SetMenuHandle(menu);
    if (icon) {
        // Without the toolkit's icon files the button shows its title alone.
        if (const cg::Image image = LoadIconFamilyFromFile(fContentId)) {
            const ui::ControlButtonContentInfo content{kBevelContentIconRef, image.get()};
            SetData(ui::kControlButtonPart, ui::kControlContentTag, sizeof content, &content);
        }
    }
    if (fCurvedCorners) {
        // The control already exists with its ordinary kind; the rounded look is set on it
        // afterwards.
        const int16_t kind = ui::kThemeRoundedBevelButton;
        SetData(ui::kControlButtonPart, ui::kControlBevelButtonKindTag, sizeof kind, &kind);
    }
}

int16_t TBevelButton::GetControlSize(int32_t height) { return ControlSizeByHeight(height, 24, 20); }

ui::OSStatus TBevelButton::InstallViewEventHandlers() {
    const ui::OSStatus status = TButton::InstallViewEventHandlers();
    // Without a control there is no event target to add to, so the base class's status is returned
    // as it is. Otherwise the menu event is asked for on the control itself, which is what brings
    // it to HandleViewEvent.
    if (status != ui::noErr || !fControl)
        return status;
    return AddEventTypes(ui::HIViewGetEventTarget(fControl), static_cast<int32_t>(std::size(kMenuPopulate)),
                         kMenuPopulate);
}

ui::OSStatus TBevelButton::HandleViewEvent(uint32_t eventClass, uint32_t kind, int16_t& afterEventRequest,
                                           const ui::EventRef& event, ui::EventHandlerCallRef callRef) {
    if (eventClass == ui::kEventClassMenu && kind == ui::kEventMenuPopulate) {
        // The context stays 0 when the event carries none, and that counts as a real opening. When
        // the menu is filled only to match a command key, nothing is about to be shown and the
        // check mark is left alone.
        uint32_t context = 0;
        event->Get(ui::kEventParamMenuContext, ui::typeUInt32, context);
        if (!(context & ui::kMenuContextKeyMatching))
            MenuOpening();
        return ui::CallNextEventHandler(callRef, event);
    }
    return TButton::HandleViewEvent(eventClass, kind, afterEventRequest, event, callRef);
}

void TBevelButton::MenuOpening() { ClearMenuCheck(); }

void TBevelButton::ClearMenuCheck() {
    // Multi-value menus act as command menus: no mark stays.
    if (!fControl || fSingleChoiceMenu || !GetMenuHandle())
        return;
    const int16_t item = GetMenuValue();
    if (item == 0)
        return;
    // The item number had to be read before this reset, because the mark is then taken off that
    // very item. With item 3 chosen, the value goes to 0 and item 3 loses its mark.
    SetMenuValue(0);
    ui::CheckMenuItem(GetMenuHandle(), item, false);
}

// A result of 0 stands for no item chosen, but also for a missing control and for a read that
// failed; callers can't tell these apart.
int16_t TBevelButton::GetMenuValue() {
    if (!fControl)
        return 0;
    int16_t item = 0;
    size_t actual = 0;
    if (ui::GetControlData(fControl, ui::kControlButtonPart, ui::kControlBevelButtonMenuValueTag, sizeof item, &item,
                           &actual) != ui::noErr)
        return 0;
    return item;
}

void TBevelButton::SetMenuValue(int16_t item) {
    SetData(ui::kControlButtonPart, ui::kControlBevelButtonMenuValueTag, sizeof item, &item);
}

ui::MenuRef TBevelButton::GetMenuHandle() {
    // Starts as null so that a read that delivers nothing is reported as no menu, which
    // ClearMenuCheck and NewSystemControl both test for.
    ui::MenuRef menu = nullptr;
    GetData(ui::kControlButtonPart, ui::kControlBevelButtonMenuHandleTag, sizeof menu, &menu);
    return menu;
}

void TBevelButton::SetMenuHandle(ui::MenuRef menu) {
    SetData(ui::kControlButtonPart, ui::kControlBevelButtonMenuHandleTag, sizeof menu, &menu);
}

// ------------------------------------------------------------ TCheckBox

void TCheckBox::InitCheckBox(TView* superview, VPoint location, VPoint size, int16_t hDeterminer,
                             int16_t vDeterminer, const std::string& title, bool on) {
    // The control starts at 0 in a range of 0 to 1. The wanted state is set right after it without
    // a redraw.
    InitCtlMgr(superview, location, size, hDeterminer, vDeterminer, title, 0, 0, 1, ui::kControlKindCheckBox);
    SetState(on, false);
    fEventNumber = kCheckBoxEvent;
}

void TCheckBox::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                                 int32_t& position) {
    TCtlMgr::InitFromResource(document, superview, record, length, position);
    fEventNumber = kCheckBoxEvent;
    CreateTwoStateControl(*this, record, length, position, ui::kControlKindCheckBox);
}

void TCheckBox::NewSystemControl(ui::WindowRef window, const CGRect& bounds, const std::string& title, bool&,
                                 int32_t& value, int32_t& minimum, int32_t& maximum, int16_t&) {
    ui::HIViewRef control = nullptr;
    // The false argument keeps the system from toggling the box on a click. DoEvent does that, and
    // with both at work a click would change the state twice and leave it as it was.
    const ui::OSStatus status = ui::CreateCheckBoxControl(window, bounds, ButtonTitle(title), value, false, control);
    TakeNewControl(*this, status, control);
    ReportLimits(control, minimum, maximum);
}

int16_t TCheckBox::GetControlSize(int32_t height) { return ControlSizeByHeight(height, 18, 16); }

// Any value but 0 counts as checked, so Toggle turns every such value into 0.
bool TCheckBox::IsChecked() { return Get32BitValue() != 0; }
void TCheckBox::SetState(bool on, bool redraw) { Set32BitValue(on ? 1 : 0, redraw); }
void TCheckBox::Toggle(bool redraw) { SetState(!IsChecked(), redraw); }
// Toggles only when the box is in the given state, so it always ends in the opposite one: with
// true, a checked box is turned off and an unchecked box stays off.
void TCheckBox::ToggleIfState(bool state, bool redraw) {
    if (IsChecked() == state)
        Toggle(redraw);
}

void TCheckBox::DoEvent(TMAObject* source, int16_t eventNumber) {
    // The system check box does not toggle itself.
    if (eventNumber == kCheckBoxEvent)
        Toggle(true);
    TCtlMgr::DoEvent(source, eventNumber);
}

int32_t TCheckBox::FillHelpContent(uint32_t resourceType, int16_t resourceId, int16_t item, int16_t state,
                                   std::string& text, VPoint& tip, VRect& hotRect) {
    return TCtlMgr::FillHelpContent(resourceType, resourceId, item, HelpState(*this, IsChecked(), state), text, tip,
                                    hotRect);
}

// The height is ignored: this box is small however tall its view is.
int16_t TSmallCheckBox::GetControlSize(int32_t) { return ui::kControlSizeSmall; }

// ------------------------------------------------------------ TRadio

void TRadio::InitRadio(TView* superview, VPoint location, VPoint size, int16_t hDeterminer, int16_t vDeterminer,
                       const std::string& title, bool on) {
    InitCtlMgr(superview, location, size, hDeterminer, vDeterminer, title, 0, 0, 1, ui::kControlKindRadioButton);
    SetState(on, false);
    fEventNumber = kRadioEvent;
}

void TRadio::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                              int32_t& position) {
    TCtlMgr::InitFromResource(document, superview, record, length, position);
    fEventNumber = kRadioEvent;
    CreateTwoStateControl(*this, record, length, position, ui::kControlKindRadioButton);
}

void TRadio::NewSystemControl(ui::WindowRef window, const CGRect& bounds, const std::string& title, bool& created,
                              int32_t& value, int32_t& minimum, int32_t& maximum, int16_t&) {
    ui::HIViewRef control = nullptr;
    // Unlike the check box, the radio button lets the system change its state on a click, so
    // DoEvent has to cope with a button that is already on.
    const ui::OSStatus status = ui::CreateRadioButtonControl(window, bounds, ButtonTitle(title), value, true, control);
    TakeNewControl(*this, status, control);
    ReportLimits(control, minimum, maximum);
    created = false;
}

int16_t TRadio::GetControlSize(int32_t height) { return ControlSizeByHeight(height, 18, 15); }

bool TRadio::IsOn() { return Get32BitValue() != 0; }
void TRadio::SetState(bool on, bool redraw) { Set32BitValue(on ? 1 : 0, redraw); }
void TRadio::Toggle(bool redraw) { SetState(!IsOn(), redraw); }
// As with the check box, the button ends in the opposite of the given state, whichever one it was
// in.
void TRadio::ToggleIfState(bool state, bool redraw) {
    if (IsOn() == state)
        Toggle(redraw);
}

void TRadio::DoEvent(TMAObject* source, int16_t eventNumber) {
    // This only ever turns the button on, so a click on one that is on leaves it on. Turning the
    // neighbours off is left to the cluster's DoEvent.
    if (eventNumber == kRadioEvent && !IsOn())
        SetState(true, true);
    TCtlMgr::DoEvent(source, eventNumber);
}

int32_t TRadio::FillHelpContent(uint32_t resourceType, int16_t resourceId, int16_t item, int16_t state,
                                std::string& text, VPoint& tip, VRect& hotRect) {
    return TCtlMgr::FillHelpContent(resourceType, resourceId, item, HelpState(*this, IsOn(), state), text, tip,
                                    hotRect);
}

// ------------------------------------------------------------ TCluster

void TCluster::InitCluster(TView* superview, VPoint location, VPoint size, int16_t hDeterminer, int16_t vDeterminer,
                           int16_t titleList, int16_t titleItem, bool primary) {
    fPrimary = primary;
    fCheckGroup = false;
    fControl = nullptr;
    fKeyHandlerInstalled = false;
    fFocusByKeyboard = false;
    InitControl(superview, location, size, hDeterminer, vDeterminer);
    fTitleList = titleList;
    fTitleItem = titleItem;
    fReserved32 = 0;
    fFlag = 1;
    // A title list of -1 means a cluster without a title, and no control is created for it here.
    // fControl was set to null above, so it does not hold a stray pointer in that case.
    if (titleList != -1) {
        std::string title;
        try {
            title = res::GetIndString(titleList, titleItem);
            // An empty title alone is no failure, since the list may hold an empty string; only
            // together with a resource error does it stop the set-up. The view is then freed
            // before the error is raised again, so the caller must not use it any more.
            if (title.empty() && res::ResError() != 0)
                Failure(res::ResError(), 0);
        } catch (...) {
            Free();
            throw;
        }
        CreateControl(GetInsetFrameRect(), title, 0, 0, 0, 0);
    }
    // Clicks go through to the controls inside.
    SetViewEnabled(false, false);
    fEventNumber = kClusterEvent;
}

void TCluster::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                                int32_t& position) {
    TCtlMgr::InitFromResource(document, superview, record, length, position);
    fEventNumber = kClusterEvent;
    fTitleList = -1;
    fTitleItem = 0;
    fCheckGroup = false;
    fReserved32 = 0;
    fFlag = 1;
    // TSecondaryCluster has already set the flag to false when it calls this, and that choice is
    // kept. It has to be settled before CreateControl, because NewSystemControl passes it to the
    // system.
    if (!dynamic_cast<TSecondaryCluster*>(this))
        fPrimary = true;
    const std::string title = ReadTitle(record, length, position);
    CreateControl(GetInsetFrameRect(), title, 0, 0, 0, 0);
    SkipFieldsAndString(record, length, position, 0);
}

void TCluster::NewSystemControl(ui::WindowRef window, const CGRect& bounds, const std::string& title, bool&,
                                int32_t&, int32_t& minimum, int32_t& maximum, int16_t&) {
    ui::HIViewRef control = nullptr;
    const std::u16string text = ButtonTitle(title);
    // Both ways of setting up a cluster clear fCheckGroup, so the plain group box is made unless
    // the flag is set before the control is created.
    const ui::OSStatus status = fCheckGroup
                                    ? ui::CreateCheckGroupBoxControl(window, bounds, text, 0, fPrimary, true, control)
                                    : ui::CreateGroupBoxControl(window, bounds, text, fPrimary, control);
    TakeNewControl(*this, status, control);
    ReportLimits(control, minimum, maximum);
}

uint32_t TCluster::GetSelectedRadio() {
    // List positions start at 1 and run up to fCount. A missing list ends the loop at once, views
    // that are not radio buttons are passed over, and the first button that is on decides. With
    // none on, the result is kNoIdentifier.
    for (int32_t i = 1; fSubViews && i <= static_cast<int32_t>(fSubViews->fCount); ++i)
        if (auto* radio = dynamic_cast<TRadio*>(fSubViews->At(i)); radio && radio->IsOn())
            return radio->fIdentifier;
    return kNoIdentifier;
}

// The clicked button is looked up by identity, and a position of 0 means it is not directly
// inside, so nothing is changed. With buttons A, B and C and a click on B, A and C are turned off
// while B is left to its own DoEvent. The event is passed on only afterwards, so later handlers
// find the group already settled.
void TCluster::DoEvent(TMAObject* source, int16_t eventNumber) {
    // Only the radio buttons directly inside form the group.
    if (eventNumber == kRadioEvent && fSubViews && fSubViews->IdentityIndexOf(source) > 0)
        for (int32_t i = 1; i <= static_cast<int32_t>(fSubViews->fCount); ++i)
            if (auto* radio = dynamic_cast<TRadio*>(fSubViews->At(i)); radio && radio != source)
                radio->SetState(false, true);
    TCtlMgr::DoEvent(source, eventNumber);
}

void TSecondaryCluster::InitSecondaryCluster(TView* superview, VPoint location, VPoint size, int16_t hDeterminer,
                                             int16_t vDeterminer, int16_t titleList, int16_t titleItem) {
    InitCluster(superview, location, size, hDeterminer, vDeterminer, titleList, titleItem, false);
}

void TSecondaryCluster::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record,
                                         int32_t length, int32_t& position) {
    // Set before the base class call, because that call also creates the control and would
    // otherwise use whatever the flag held.
    fPrimary = false;
    TCluster::InitFromResource(document, superview, record, length, position);
}

// ------------------------------------------------------------ TNoDrawCluster

ui::HIViewRef TNoDrawCluster::NewHIView() { return CreateCustomHIView(); }
void TNoDrawCluster::Draw(cg::Context*, const cg::Shape*) {}
// With an empty body the inherited set-up still reads the title and moves the position past it,
// but no system control comes of it.
void TNoDrawCluster::CreateControl(const CGRect&, const std::string&, int32_t, int32_t, int32_t, int16_t) {}

// ------------------------------------------------------------ TTextLineCluster

void TTextLineCluster::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record,
                                        int32_t length, int32_t& position) {
    TCluster::InitFromResource(document, superview, record, length, position);
    // The record keeps the indent in the left inset, which is known only after the base class has
    // read it. It is then cleared, so that the same number does not also count as a margin.
    fIndent = fInsets.left;
    fInsets.left = 0;
}

// Since no system control is made, the view is a custom one that paints through Draw.
ui::HIViewRef TTextLineCluster::NewHIView() { return CreateCustomHIView(); }

// The inherited set-up calls this in place of creating a control; it only keeps the title, cut to
// 255 bytes, for Draw.
void TTextLineCluster::CreateControl(const CGRect&, const std::string& title, int32_t, int32_t, int32_t, int16_t) {
    fTitle = title.substr(0, std::min<size_t>(title.size(), 255));
}

void TTextLineCluster::Draw(cg::Context* context, const cg::Shape*) {
    if (fTitle.empty() || !context)
        return;
    const bool inactive = fHLState == kHiliteInactive;
    // Text is dimmed when the cluster is dimmed or inactive, but the lines follow the inactive
    // state alone: a dimmed cluster that is not inactive has dim text between active lines.
    const bool dimmed = fDimmed || inactive;
    int32_t width = 0, height = 0, baseline = 0;
    // Measured with the same style and dimming as the text drawn below, so that the second line
    // starts where the title ends.
    MeasureText(fTitle, 0, dimmed, 0, 0, fTextStyle, &width, &height, &baseline);
    VRect area;
    GetExtent(area);
    if (fIndent > 0) {
        DrawSeparatorLine(context, VRect{area.top, area.left, area.bottom, area.left + fIndent}, baseline, !inactive);
        area.left += fIndent;
    }
    DrawTextInRect(*context, fTitle, area, dimmed, false, 0, 0, 0, fTextStyle);
    // The left edge has already moved past the indent here. With an extent from 0 to 200, an
    // indent of 10 and a title 60 wide, the first line covers 0 to 10, the title starts at 10 and
    // this line covers 70 to 200. A title that fills the width leaves no room, and no line is
    // drawn.
    DrawSeparatorLine(context, VRect{area.top, area.left + width, area.bottom, area.right}, baseline, !inactive);
}
