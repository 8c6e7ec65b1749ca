// Ends an account messenger that a test made: its accounts are let go, the
// menus it loaded are disposed (they stay its maker's, not the
// messenger's) and the messenger is freed.
#pragma once

#include "UKontoMessenger.h"
#include "ui/Menus.h"

inline void EndTestKontoMessenger(TKontoMessenger* messenger)
{
    messenger->RemoveAllAccounts();
    for (ui::MenuRef menu :
         {messenger->fOwnAccountMenu, messenger->fCounterAccountMenu, messenger->fOwnAccountPopupMenu})
        if (menu)
            ui::DisposeMenu(menu);
    messenger->Free();
}
