// A dialog whose buttons are pressed by typing the first character of
// their title: the default button is tried first, then the cancel button,
// then the dialog's items in order. Return, Enter, Tab and Escape keep
// their usual meaning in the dialog.
#pragma once

#include <cstdint>
#include <string>

#include "UDialog.h"

class TButtonTypingDialog : public TDialogView {
    MA_DECLARE_CLASS(TButtonTypingDialog)
public:
    TCommand* DoKeyCommand(int16_t character, int16_t keyCode, EventInfo& event) override;
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;

    virtual void InitButtonTypingDialog(TEvtHandler* document, TView* superview, VPoint location, VPoint size,
                                        int16_t hDeterminer, int16_t vDeterminer, uint32_t defaultItem,
                                        uint32_t cancelItem);

    // The bytes of the character being typed; empty between characters.
    std::string fTyped;
};

void InitUButtonTypingDialog();
