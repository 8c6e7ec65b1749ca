/*
 * Holds the one installed model and gives the optional calls do-nothing defaults, so only the pure
 * virtual ones must be overridden.
 */
#include "UEntityRecordModel.h"

namespace {
EntityRecordModel* gEntityRecordModel = nullptr;
}

// Stores the bare pointer and frees nothing, so the installer must set nil before its model dies.
void SetEntityRecordModel(EntityRecordModel* model) { gEntityRecordModel = model; }
EntityRecordModel* GetEntityRecordModel() { return gEntityRecordModel; }

void EntityRecordModel::OpenChooserWindow(TEntityList*, const std::string&, TView*) {}
TEntityTextGridView* EntityRecordModel::GetListView(TEntityList*) { return nullptr; }
void EntityRecordModel::CloseListView(TEntityList*) {}
void EntityRecordModel::FreeList(TEntityList*) {}
bool EntityRecordModel::AddNewEntity(TEntityList*) { return false; }
// Without an override the view's items stay as they were.
void EntityRecordModel::WriteToView(TEntity*, TView*) {}
