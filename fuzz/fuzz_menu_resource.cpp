// Arbitrary bytes read as a 'MENU' resource: the menu is refused or made
// within the data's bounds, and its items can be read back.
#include <stdlib.h>

#include <cstdint>
#include <span>

#include "ui/Menus.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ui::InitEventCore();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 14)
        return 0;
    int16_t error = 0;
    ui::MenuRef menu = ui::NewMenuFromResource(std::span(data, size), error);
    if (!menu) {
        if (error != -199)
            __builtin_trap();
        return 0;
    }
    const int16_t count = ui::CountMenuItems(menu);
    for (int16_t item = 0; item <= count + 1; ++item) {
        (void)ui::GetMenuItemText(menu, item);
        (void)ui::IsMenuItemEnabled(menu, item);
        (void)ui::GetItemCmd(menu, item);
    }
    ui::DisposeMenu(menu);
    return 0;
}
