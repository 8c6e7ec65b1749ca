// The button menu beside the purpose field that inserts date
// placeholders: before it opens it marks the placeholders of the field's
// selection and allows new ones only while the text has room for them.
#pragma once

#include <cstdint>

#include "UButtons.h"

class TZweckEditText;

// A menu made from the 'MENU' resource found first in the resource chain;
// the caller owns it. Raises the resource failure when there is none.
ui::MenuRef NewMenuFromResourceChain(int16_t id);

class TFuTextPopup : public TBevelButton {
    MA_DECLARE_CLASS(TFuTextPopup)
public:
    void MenuOpening() override;
    void DoEvent(TMAObject* source, int16_t eventNumber) override;
    void NewSystemControl(ui::WindowRef window, const CGRect& bounds, const std::string& title, bool& created,
                          int32_t& value, int32_t& minimum, int32_t& maximum, int16_t& kind) override;
    void Free() override;
    // The purpose field 'VZCK' of the button's window; nil without one.
    virtual TZweckEditText* GetTargetField();

    // The button's own menu of placeholder commands.
    ui::MenuRef fOwnMenu = nullptr;
};

// Registers the button and starts the purpose field whose commands its
// menu holds.
void InitUFuTextPopup();
