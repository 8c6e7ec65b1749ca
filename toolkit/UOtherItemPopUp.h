// A popup menu whose last item asks for a free value ("Other..."). A value
// that is no item of the menu is shown as a custom item at the top, above
// a separator; choosing a normal item takes the custom item away again.
#pragma once

#include <cstdint>
#include <string>

#include "UPopup.h"

class TOtherItemPopUp : public TPopup {
    MA_DECLARE_CLASS(TOtherItemPopUp)
public:
    void SetCurrentItem(int16_t item, bool redraw) override;

    virtual int16_t CountItems();
    virtual int16_t GetCustomItemIndex();
    virtual bool HasCustomItem();
    virtual void AddCustomItem(const std::string& text);
    virtual void RemoveCustomItem();
    virtual void SetCustomText(const std::string& text);
    // Places the value: an item of exactly that text, or the custom item.
    virtual void SelectValueText(const std::string& text, int16_t& item);
    // Asks the user for the value; the base answers a blank, accepted.
    virtual bool AskCustomValue(std::string& text);
    // Byte for byte, the first of items 1 to count.
    virtual bool FindItem(const std::string& text, int16_t& item);
};

void InitUOtherItemPopUp();
