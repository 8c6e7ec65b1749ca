// Popup menu buttons: one menu (an application menu or one built in code)
// in a system popup button, the chosen item, items inserted, deleted and
// enabled by code, and a hook just before the menu opens so that
// subclasses can fill it. Choosing an item sends event 11 after the
// current item was updated.
#pragma once

#include <cstdint>
#include <string>

#include "UControl.h"
#include "ui/Menus.h"

inline constexpr int16_t kPopupEvent = 11;
inline constexpr int16_t kPopupRecordPart = 6;

class TPopup : public TCtlMgr {
    MA_DECLARE_CLASS(TPopup)
public:
    virtual void InitPopup(TView* superview, VPoint location, VPoint size, int16_t hDeterminer, int16_t vDeterminer,
                           int16_t menuId, int16_t currentItem, int16_t titleWidth);
    virtual void LoadPopupMenu();
    // Just before the menu opens (not for key matching).
    virtual void BeforePopUp();
    virtual int16_t GetPopupProcID();
    // Texts are Mac Roman, shown as typed (no menu metacharacters).
    virtual void InsertItem(const std::string& text, int16_t position);
    virtual void AppendItem(const std::string& text);
    virtual void InsertSeparator(int16_t position);
    virtual void AppendSeparator();
    virtual void DeleteItem(int16_t item);
    virtual void DeleteAllItems();
    virtual int16_t GetTitleInfo();
    virtual void EnableItem(int16_t item, bool enable);
    virtual bool IsItemEnabled(int16_t item);
    virtual int16_t GetCurrentItem();
    virtual void GetItemText(int16_t item, std::string& text);
    virtual void DisposePopupMenu();
    virtual void SetCurrentItem(int16_t item, bool redraw);
    // The popup owns the menu from here on.
    virtual void SetPopupMenu(ui::MenuRef menu, int16_t menuId, int16_t item, bool redraw);

    void Free() override;
    void DoEvent(TMAObject* source, int16_t eventNumber) override;
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    ui::HIViewRef NewHIView() override;
    void ConfigureHIView() override;
    ui::OSStatus InstallViewEventHandlers() override;
    ui::OSStatus HandleViewEvent(uint32_t eventClass, uint32_t kind, int16_t& afterEventRequest,
                                 const ui::EventRef& event, ui::EventHandlerCallRef callRef) override;
    void NewSystemControl(ui::WindowRef window, const CGRect& bounds, const std::string& title, bool& created,
                          int32_t& value, int32_t& minimum, int32_t& maximum, int16_t& kind) override;
    int16_t GetControlSize(int32_t height) override;

    int16_t fMenuId = -1;
    int16_t fAttachedMenuId = -1;
    ui::MenuRef fMenu = nullptr;
    int16_t fCurrentItem = 0;
    int16_t fTitleWidth = 0;
    uint8_t fTitleStyle = 0;
    int16_t fTitleJustification = 0;
    uint8_t fReservedByte = 0;
};

void RegisterPopupClasses();
