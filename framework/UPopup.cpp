/*
 * Runs a popup button: a system control showing one item of a menu that the popup owns. InitPopup
 * attaches the menu at once, while InitFromResource notes the menu id and item and leaves the
 * attaching to ConfigureHIView, when the control exists. Both ways lead to SetPopupMenu, which
 * replaces the menu, the control's maximum, the current item and the title together. Edits that
 * add or remove items go to the menu and then update the maximum, so the control's range follows
 * the item count. The user's choice comes back through DoEvent into fCurrentItem.
 */
#include "UPopup.h"

#include <algorithm>
#include <iterator>

#include "UButtons.h"
#include "UFailure.h"
#include "UMacApp.h"
#include "UMenus.h"
#include "UViewResources.h"

MA_DEFINE_CLASS(TPopup, TCtlMgr)

namespace {

constexpr int16_t kPopupKind = 1008;
constexpr int16_t kPopupUseWindowFont = 8;
constexpr int16_t kPopupFixedWidth = 1;
// Given to the control at creation in place of a menu id; SetPopupMenu hands over the menu itself
// later.
constexpr int16_t kNoMenuYet = -12345;
constexpr ui::EventTypeSpec kMenuPopulateUPopup[] = {{ui::kEventClassMenu, ui::kEventMenuPopulate}};

int16_t ReadBE16UPopup(const uint8_t* p) { return static_cast<int16_t>((p[0] << 8) | p[1]); }

// An application menu; the resource failure when there is none.
ui::MenuRef FetchMenu(int16_t id) {
    ui::MenuRef menu = GetAppMenu(id);
    if (!menu)
        Failure(-192, 0);
    return menu;
}

} // namespace

void RegisterPopupClasses() { RegisterClassName(TPopup::ClassRef()); }

void TPopup::InitPopup(TView* superview, VPoint location, VPoint size, int16_t hDeterminer, int16_t vDeterminer,
                       int16_t menuId, int16_t currentItem, int16_t titleWidth) {
    // NewSystemControl reads the title style, justification and width, so they have values before
    // InitCtlMgr runs.
    fMenu = nullptr;
    fTitleJustification = 0;
    fReservedByte = 0;
    fTitleStyle = DefaultControlTextStyle().face;
    // The system control is made with the title width.
    fTitleWidth = titleWidth;
    InitCtlMgr(superview, location, size, hDeterminer, vDeterminer, "", 0, 0, 1, -1);
    fTitleStyle = fTextStyle.face;
    fCurrentItem = std::max<int16_t>(1, currentItem);
    fMenuId = menuId;
    fAttachedMenuId = -1;
    fEventNumber = kPopupEvent;
    if (menuId == -1)
        return;
    try {
        SetPopupMenu(FetchMenu(menuId), menuId, fCurrentItem, false);
    } catch (...) {
        // The popup frees itself before the exception goes on, so the caller must not use or free
        // it afterwards.
        Free();
        throw;
    }
}

void TPopup::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                              int32_t& position) {
    fMenu = nullptr;
    fReservedByte = 0;
    fTitleJustification = 0;
    fTitleStyle = DefaultControlTextStyle().face;
    TCtlMgr::InitFromResource(document, superview, record, length, position);
    fTitleStyle = fTextStyle.face;
    // The superclass has moved position past its own part; menu id, item and title width follow as
    // big-endian 16-bit values.
    if (position < 0 || length - position < kPopupRecordPart)
        Failure(-192, 0);
    const uint8_t* p = record + position;
    fMenuId = ReadBE16UPopup(p);
    fCurrentItem = std::max<int16_t>(1, ReadBE16UPopup(p + 2));
    fTitleWidth = ReadBE16UPopup(p + 4);
    // Attached once the system view is there.
    fAttachedMenuId = -1;
    fEventNumber = kPopupEvent;
    position += kPopupRecordPart;
}

void TPopup::Free() {
    // The menu goes first, while fControl can still be told to let go of it and the object still
    // exists.
    DisposePopupMenu();
    TCtlMgr::Free();
}

ui::HIViewRef TPopup::NewHIView() {
    if (!fControl)
        CreateControl(GetInsetFrameRect(), "", 1, 0, 0, kPopupKind);
    return TCtlMgr::NewHIView();
}

void TPopup::ConfigureHIView() {
    TCtlMgr::ConfigureHIView();
    LoadPopupMenu();
}

// A repeated call replaces the menu by a new copy from the resource: the current item is carried
// over, items inserted since are not.
void TPopup::LoadPopupMenu() {
    if (fMenuId != -1)
        SetPopupMenu(FetchMenu(fMenuId), fMenuId, fCurrentItem, false);
}

void TPopup::NewSystemControl(ui::WindowRef window, const CGRect& bounds, const std::string& title, bool&, int32_t&,
                              int32_t&, int32_t&, int16_t&) {
    ui::HIViewRef control = nullptr;
    FailOSErr(ui::CreatePopupButtonControl(window, bounds, ControlTitleFromMacRoman(title), kNoMenuYet, false,
                                           fTitleWidth, fTitleJustification, fTitleStyle, control));
    if (!control)
        Failure(-108, 0);
    fControl = control;
}

int16_t TPopup::GetControlSize(int32_t height) { return ControlSizeByHeight(height, 20, 17); }

void TPopup::DisposePopupMenu() {
    if (fMenu) {
        // The system control lets go of it first.
        if (fControl) {
            ui::MenuRef none = nullptr;
            ui::SetControlData(fControl, 0, ui::kControlPopupButtonMenuHandleTag, sizeof none, &none);
        }
        ui::DisposeMenu(fMenu);
        fMenu = nullptr;
    }
    // fMenuId stays, so LoadPopupMenu can attach the menu again.
    fAttachedMenuId = -1;
    fCurrentItem = 0;
}

void TPopup::SetPopupMenu(ui::MenuRef menu, int16_t menuId, int16_t item, bool redraw) {
    // This zeroes fCurrentItem, yet a caller may pass that field as item, since it comes by value.
    // The menu passed must not be the one attached, which is disposed here.
    DisposePopupMenu();
    item = std::max<int16_t>(1, item);
    int16_t count = 0;
    std::string title;
    if (menu) {
        // Ownership passes before the check that can fail, so that Free still disposes the menu.
        fMenu = menu;
        fAttachedMenuId = ui::GetMenuID(menu);
        title = ui::GetMenuTitle(menu);
        // The system control is the popup's system view.
        if (!fControl)
            Failure(-108, 0);
        SetData(0, ui::kControlPopupButtonMenuHandleTag, sizeof menu, &menu);
        count = ui::CountMenuItems(menu);
        Set32BitMaximum(count, false);
    }
    fMenuId = menuId;
    // Item 7 of a 5-item menu becomes 5. With no menu the call returns early and the current item
    // stays 0.
    SetCurrentItem(std::min(count, item), false);
    if (menu)
        SetTitle(title, false);
    if (redraw)
        Invalidate();
}

void TPopup::SetCurrentItem(int16_t item, bool redraw) {
    if (!fMenu || item == fCurrentItem)
        return;
    Set32BitValue(item, redraw);
    fCurrentItem = item;
}

int16_t TPopup::GetCurrentItem() { return fCurrentItem; }

void TPopup::InsertItem(const std::string& text, int16_t position) {
    if (!fMenu)
        return;
    const int16_t count = ui::CountMenuItems(fMenu);
    // InsertMenuItemText takes the item to insert after, so position 1 passes 0. The space stays
    // as the text when none is given.
    ui::InsertMenuItemText(fMenu, " ", static_cast<int16_t>(position - 1));
    // Set apart from the insertion: the text is taken as it stands.
    if (!text.empty())
        ui::SetMenuItemText(fMenu, position, text);
    Set32BitMaximum(count + 1, false);
}

void TPopup::AppendItem(const std::string& text) {
    InsertItem(text, static_cast<int16_t>(fMenu ? ui::CountMenuItems(fMenu) + 1 : 1));
}

void TPopup::InsertSeparator(int16_t position) {
    if (!fMenu)
        return;
    ui::InsertMenuItemText(fMenu, "-", static_cast<int16_t>(position - 1));
    ui::DisableMenuItem(fMenu, position);
    Set32BitMaximum(ui::CountMenuItems(fMenu), false);
}

void TPopup::AppendSeparator() { InsertSeparator(static_cast<int16_t>(fMenu ? ui::CountMenuItems(fMenu) + 1 : 1)); }

void TPopup::DeleteItem(int16_t item) {
    if (!fMenu)
        return;
    ui::DeleteMenuItem(fMenu, item);
    const int16_t count = ui::CountMenuItems(fMenu);
    // With the last of 5 items current, deleting one makes item 4 current; deleting the only item
    // leaves 0.
    if (fCurrentItem > count)
        fCurrentItem = count;
    Set32BitMaximum(count, false);
}

void TPopup::DeleteAllItems() {
    // Deleting from the end keeps the numbers of the remaining items valid.
    if (fMenu)
        for (int16_t count = ui::CountMenuItems(fMenu); count > 0; --count)
            ui::DeleteMenuItem(fMenu, count);
    Set32BitMaximum(0, false);
    fCurrentItem = 0;
}

void TPopup::EnableItem(int16_t item, bool enable) {
    if (!fMenu)
        return;
    if (enable)
        ui::EnableMenuItem(fMenu, item);
    else
        ui::DisableMenuItem(fMenu, item);
}

bool TPopup::IsItemEnabled(int16_t item) {
    if (!fMenu)
        return false;
    // The classic enable flags have no bits for these.
    if (item <= 0 || item >= 32)
        return true;
    return ui::IsMenuItemEnabled(fMenu, item);
}

void TPopup::GetItemText(int16_t item, std::string& text) { text = fMenu ? ui::GetMenuItemText(fMenu, item) : ""; }

void TPopup::BeforePopUp() {}

int16_t TPopup::GetPopupProcID() {
    // 1008 + 8 = 1016, or 1017 when the second size determiner is kSizeAsIs.
    return static_cast<int16_t>(kPopupKind + kPopupUseWindowFont +
                                (fSizeDeterminer[1] == kSizeAsIs ? kPopupFixedWidth : 0));
}

int16_t TPopup::GetTitleInfo() {
    int16_t info = fTitleJustification == 1 ? 1 : fTitleJustification == -1 ? 255 : 0;
    if (fTitleStyle == 0)
        return static_cast<int16_t>(info | 0x8000);
    // Style in the high byte, justification in the low: style 1 with justification -1 gives
    // 0x01FF. The mask leaves the top bit to the case of a zero style.
    return static_cast<int16_t>(info | ((fTitleStyle & 0x7F) << 8));
}

void TPopup::DoEvent(TMAObject* source, int16_t eventNumber) {
    // Owners read the new current item when the event reaches them.
    if (source == this && eventNumber == fEventNumber)
        SetCurrentItem(GetValue(), true);
    TCtlMgr::DoEvent(source, eventNumber);
}

ui::OSStatus TPopup::InstallViewEventHandlers() {
    const ui::OSStatus status = TCtlMgr::InstallViewEventHandlers();
    if (status != ui::noErr || !fControl)
        return status;
    return AddEventTypes(ui::HIViewGetEventTarget(fControl), static_cast<int32_t>(std::size(kMenuPopulateUPopup)),
                         kMenuPopulateUPopup);
}

ui::OSStatus TPopup::HandleViewEvent(uint32_t eventClass, uint32_t kind, int16_t& afterEventRequest,
                                     const ui::EventRef& event, ui::EventHandlerCallRef callRef) {
    if (eventClass == ui::kEventClassMenu && kind == ui::kEventMenuPopulate) {
        uint32_t context = 0;
        event->Get(ui::kEventParamMenuContext, ui::typeUInt32, context);
        // Populate events also come while a command key is being matched; BeforePopUp is held back
        // then, as no menu opens. A missing context parameter leaves 0 and counts as opening.
        if (!(context & ui::kMenuContextKeyMatching))
            BeforePopUp();
        return ui::CallNextEventHandler(callRef, event);
    }
    return TCtlMgr::HandleViewEvent(eventClass, kind, afterEventRequest, event, callRef);
}
