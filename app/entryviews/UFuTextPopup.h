// The button menu beside the purpose field that inserts date
// placeholders: before it opens it marks the placeholders of the field's
// selection and allows new ones only while the text has room for them.
#pragma once

#include <cstdint>

#include "UButtons.h"

class TZweckEditText;

class TFuTextPopup : public TBevelButton {
    MA_DECLARE_CLASS(TFuTextPopup)
public:
    void MenuOpening() override;
    void DoEvent(TMAObject* source, int16_t eventNumber) override;
    // The purpose field 'VZCK' of the button's window; nil without one.
    virtual TZweckEditText* GetTargetField();
};

void InitUFuTextPopup();
