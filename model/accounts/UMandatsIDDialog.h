// The settings dialog of the mandate references (prefix, running number,
// postfix and digits, kept in the database) and the button of the
// counter-party editor that puts a new reference into its 'MIID' field.
#pragma once

#include <cstdint>

#include "UButtons.h"

class TWindow;

inline constexpr int16_t kMandatsIDSettingsView = 2220;
// The button's menu item that opens the settings instead of making a
// reference.
inline constexpr int16_t kMandatsIDSettingsMenuItem = 3;

// Runs the settings dialog modally over the parent window (nil: over no
// window). OK writes the four values only when prefix and postfix are empty
// or of the SEPA identification set; otherwise it beeps and the dialog
// stays. Cancel writes nothing. Settings that cannot be read (other than
// not stored yet) raise the store's failure before the dialog opens, so
// that the counter shown is never a stand-in for the stored one.
void EditMandatsIDSettings(TWindow* parent);

class TMandatsIDButton : public TBevelButton {
    MA_DECLARE_CLASS(TMandatsIDButton)
public:
    // Menu item 3 opens the settings over the button's window; any other
    // choice or a plain click puts a new reference into the window's
    // 'MIID' item, drawing a number only when that item exists.
    void DoEvent(TMAObject* source, int16_t eventNumber) override;
    // The menu named in the resource is made from the application's 'MENU'
    // resource of that id and belongs to the button.
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    void Free() override;

    ui::MenuRef fOwnMenu = nullptr;
};

// Registers TMandatsIDButton by name for view resources.
void InitUMandatsIDDialog();
