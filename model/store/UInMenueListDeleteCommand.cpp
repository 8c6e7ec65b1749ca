/*
 * Deletes a list's selected entities through a nested command built over a copy of the selection,
 * and restores them through it. Without the nested command, both directions fall back to the
 * inherited behaviour.
 */
#include "UInMenueListDeleteCommand.h"

#include "UList.h"

// ---- the list views' deletion

MA_DEFINE_CLASS(TInMenueListDeleteCommand, TDeleteEntityCommand)

void TInMenueListDeleteCommand::InitInMenueListDeleteCommand(int16_t command, TEvtHandler* context, TView* view,
                                                              TEntityList* list) {
    fLinkDeletion = nullptr;
    InitDeleteEntityCommand(command, context, view, list, 1);
    try {
        auto* selection = new TList();
        selection->InitList();
        // Each entity is retained once more because a second list now holds it.
        for (TEntity* entity : fSelected) {
            entity->Retain();
            selection->InsertLast(entity);
        }
        // Stored before its initialisation, so that Free in the handler reaches it if that throws.
        fLinkDeletion = new TInMenueEntityDeleteCommand();
        fLinkDeletion->InitInMenueEntityDeleteCommand(list, view, selection);
    } catch (...) {
        Free();
        throw;
    }
}

void TInMenueListDeleteCommand::Free() {
    if (fLinkDeletion)
        fLinkDeletion->Free();
    fLinkDeletion = nullptr;
    TDeleteEntityCommand::Free();
}

void TInMenueListDeleteCommand::DeleteEntity(TEntity* entity) {
    if (!fLinkDeletion) {
        TDeleteEntityCommand::DeleteEntity(entity);
        return;
    }
    SetEditWindowVisible(entity, false);
    fLinkDeletion->DeleteEntity(entity);
}

void TInMenueListDeleteCommand::RestoreEntity(TEntity* entity) {
    if (!fLinkDeletion) {
        TDeleteEntityCommand::RestoreEntity(entity);
        return;
    }
    // Reverses the order of DeleteEntity: the entity is restored before its window is shown.
    fLinkDeletion->RestoreEntity(entity);
    SetEditWindowVisible(entity, true);
}
