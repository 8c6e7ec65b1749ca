// The entity views as far as the entity itself and its messenger call them:
// the edit view of one entity (the 'DLOG' subview of an edit window) and the
// list view of an entity list. Their editing, list and command behaviour
// comes with the entity views; until then these bases keep the entity link
// and do nothing on the calls below.
#pragma once

#include <cstdint>

#include "UDialog.h"
#include "UMCTextListView.h"

class TEntity;

class TEntityView : public TDialogView {
    MA_DECLARE_CLASS(TEntityView)
public:
    // The entity the view edits; nil detaches it (the entity does so when
    // it is freed while its editor is open).
    virtual void SetEntity(TEntity* entity);
    // Editing on or off (read-only entities are shown locked).
    virtual void SetLocked(bool locked);
    // Discards the edits without storing the entity.
    virtual void CancelEdit();
    // A change of a stored record, announced by the entity messenger.
    virtual void EntityChanged(uint32_t event, TEntity* entity, uint32_t typeCode, int32_t id);

    TEntity* fEntity = nullptr;
    bool fLocked = false;
};

class TEntityTextGridView : public TMultiColumnTextListView {
    MA_DECLARE_CLASS(TEntityTextGridView)
public:
    // A change of a stored record, announced by the entity messenger.
    virtual void EntityChanged(uint32_t event, TEntity* entity, uint32_t typeCode, int32_t id);
};
