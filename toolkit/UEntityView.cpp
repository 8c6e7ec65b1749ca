#include "UEntityView.h"

MA_DEFINE_CLASS(TEntityView, TDialogView)
MA_DEFINE_CLASS(TEntityTextGridView, TMultiColumnTextListView)

void TEntityView::SetEntity(TEntity* entity) { fEntity = entity; }

void TEntityView::SetLocked(bool locked) { fLocked = locked; }

void TEntityView::CancelEdit() {}

void TEntityView::EntityChanged(uint32_t, TEntity*, uint32_t, int32_t) {}

void TEntityTextGridView::EntityChanged(uint32_t, TEntity*, uint32_t, int32_t) {}
