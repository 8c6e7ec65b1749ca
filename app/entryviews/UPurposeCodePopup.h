// The popup of an order's SEPA purpose code: item 1 is "no code", the
// items between name their code in brackets, and the last item stands for
// any other code, which the user types into a small dialog.
#pragma once

#include <cstdint>
#include <string>

#include "UPopup.h"

inline constexpr int16_t kOtherPurposeCodeText = 2310;   // 'STR ': "^0" is the code
inline constexpr int16_t kOtherPurposeCodeDialog = 2346; // 'view' with the field 'PURP'

// The code named in an item text: what stands between the last "(" and
// the ")" after it, as a four-character code; 0 when there is none.
int32_t PurposeCodeInItemText(std::string text);

class TPurposeCodePopup : public TPopup {
    MA_DECLARE_CLASS(TPurposeCodePopup)
public:
    // 0 for item 1 or no item.
    virtual int32_t GetSelectedCode();
    virtual void SelectCode(int32_t code, bool redraw);
    virtual void SetOtherItemText(const std::string& codeText, bool redraw);
    // The text typed into the dialog; empty when cancelled.
    virtual void AskOtherCode(std::string& codeText);

    void DoEvent(TMAObject* source, int16_t eventNumber) override;
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    void SetCurrentItem(int16_t item, bool redraw) override;

    // The item before the user's choice, to return to when the other code
    // is left empty.
    int16_t fLastItem = 1;
};

void InitUPurposeCodePopup();
