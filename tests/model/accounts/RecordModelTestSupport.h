// The record commands' questions to the entity model, answered by the
// entities themselves, for tests that run the commands over real entities.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "UEntity.h"
#include "UEntityRecordModel.h"

namespace recordstest {

// What the record commands ask of the entity model, answered by the
// entities themselves; edit windows are only noted (the tests open
// their own).
class EntityRecords : public EntityRecordModel {
public:
    void Unregister(TEntity*) override {}
    void Register(TEntity*) override {}
    TEntity* GetEntityForAccess(TEntityList* list, int32_t index, int16_t) override
    {
        return list->GetEntity(index, 0);
    }
    void OpenEditWindowIn(TEntity* entity, TEntityList*, bool modal, int32_t) override
    {
        fOpened.push_back(entity);
        if (fOnOpen)
            fOnOpen(entity, modal);
    }
    TView* GetEditView(TEntity* entity) override { return entity->fEditView; }
    bool ImportFieldText(TEntity*, int16_t, std::string_view, TTagtextList*) override { return false; }
    int16_t GetEntityColumnCount(TEntity* entity) override { return entity->GetColumnCount(); }
    void GetEntityColumnTitle(TEntity* entity, int16_t column, std::string& title) override
    {
        entity->GetColumnTitle(column, title);
    }
    void GetEntityColumnText(TEntity* entity, int16_t field, int16_t form, std::string& text) override
    {
        entity->GetColumnText(field, form, text);
    }
    void Validate(TEntity*, std::string& problems, bool& ok) override
    {
        problems.clear();
        ok = true;
    }
    void CopyFrom(TEntity* entity, TEntity* source) override { entity->CopyFrom(source); }
    void PrepareSave(TEntity*, TEntity*) override {}
    void Insert(TEntity* entity) override { entity->Insert(1); }
    int32_t GetID(TEntity* entity) override { return entity->GetID(); }
    void SetID(TEntity*, int32_t) override {}
    uint32_t GetTypeCode(TEntity* entity) override { return entity->GetTypeCode(); }
    bool DefersInsert(TEntity*) override { return false; }
    int32_t IndexOfID(TEntityList*, int32_t) override { return 0; }
    void EntityRemoved(TEntityList*, TEntity*) override {}
    void EntityChanged(TEntityList*, TEntity*, int32_t, bool) override {}
    void OwnerListAction(TEntity*, int16_t, int16_t) override {}
    bool ReadStoredTwin(TEntity*, TEntityList*) override { return false; }
    void DeleteAllOfFile(int16_t) override {}
    void RemoveAllRows(TEntityList*) override {}

    std::vector<TEntity*> fOpened;
    // Called as an editor would open, to look at the entity then.
    std::function<void(TEntity*, bool modal)> fOnOpen;
};

} // namespace recordstest
