// The list views' deletion of menu-listed entities: the other users' menu
// choices of each entity go with it and come back with the undo.
#pragma once

#include <cstdint>

#include "UEntityCommands.h"
#include "UInMenue.h"

class TInMenueListDeleteCommand : public TDeleteEntityCommand {
    MA_DECLARE_CLASS(TInMenueListDeleteCommand)
public:
    void Free() override;
    void DeleteEntity(TEntity* entity) override;
    void RestoreEntity(TEntity* entity) override;
    virtual void InitInMenueListDeleteCommand(int16_t command, TEvtHandler* context, TView* view, TEntityList* list);

    TInMenueEntityDeleteCommand* fLinkDeletion = nullptr;
};
