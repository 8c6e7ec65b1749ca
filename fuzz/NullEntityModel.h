// An entity model that keeps nothing: every operation of the views and
// commands answers "none" or does nothing. Fuzz targets and benchmarks
// that drive a record command override the few operations their record
// kind needs.
#pragma once

#include <string>
#include <string_view>

#include "UEntityRecordModel.h"
#include "UEntityView.h"

// Serves as view model and record model in one object, giving fixed answers and remembering
// nothing between calls. Pointers come back null, counts and indexes 0, and output strings are
// cleared so that no text from an earlier call survives. A setter therefore never changes what its
// getter returns. A subclass that gives one operation real behaviour has to override those that
// must agree with it, such as GetSize together with GetEntity.
class NullEntityModel : public EntityViewModel, public EntityRecordModel {
public:
    // Retain and Release count nothing, so no entity is freed through them; its lifetime stays
    // with the code that made it.
    void Retain(TEntity*) override {}
    void Release(TEntity*) override {}
    bool HasEditView(TEntity*) override { return false; }
    void SetEditView(TEntity*, TView*) override {}
    void ClearEditView(TEntity*) override {}
    void OpenEditWindow(TEntity*) override {}
    bool IsReadOnly(TEntity*) override { return false; }
    // True while IsModified is false and GetID gives 0: together they describe a record that has
    // not been stored and has no pending edits.
    bool IsNew(TEntity*) override { return true; }
    bool IsModified(TEntity*) override { return false; }
    void ReadFromView(TEntity*) override {}
    void GetDisplayName(TEntity*, std::string& name) override { name.clear(); }
    // Sets both outputs, since the caller may pass variables still holding an earlier result.
    // False means success here, the reverse of the flag in Validate.
    void CheckViewInput(TEntity*, std::string& remarks, bool& errors) override {
        remarks.clear();
        errors = false;
    }
    void PrepareNew(TEntity*) override {}
    // Null goes with the length 0 from RecordBufferLength. An override that allocates must also
    // override DisposeRecordBuffer, which frees nothing here, and RecordBufferLength.
    void* NewRecordBuffer(TEntity*) override { return nullptr; }
    void DisposeRecordBuffer(TEntity*, void*) override {}
    int32_t RecordBufferLength(TEntity*, const void*) override { return 0; }
    void WriteRecord(TEntity*, void*) override {}
    void ReadRecord(TEntity*, const void*) override {}
    void Save(TEntity*, void*, bool) override {}
    void UnlockRecord(TEntity*) override {}
    void Delete(TEntity*) override {}
    TEntityList* GetOwnerList(TEntity*) override { return nullptr; }
    void SetOwnerList(TEntity*, TEntityList*) override {}
    // With size 0, a loop over the list ends before it reaches GetEntity, which would return null.
    int32_t GetSize(TEntityList*) override { return 0; }
    int32_t IdentityIndexOf(TEntityList*, TEntity*) override { return 0; }
    TEntity* GetEntity(TEntityList*, int32_t) override { return nullptr; }
    bool IsListReadOnly(TEntityList*) override { return false; }
    uint32_t GetListTypeCode(TEntityList*) override { return 0; }
    void UpdateViewRowCount(TEntityList*) override {}
    // A command that creates its record through the list gets null here, so a target driving one
    // has to override this.
    TEntity* CreateEntity(TEntityList*) override { return nullptr; }
    bool HoldsEntities(TEntityList*) override { return false; }
    void EntityAdded(TEntityList*, TEntity*, bool) override {}
    bool IsLastRegistered(TEntity*) override { return false; }
    void OpenListWindow(TEntityList*) override {}
    void SelectInListView(TEntityList*, int32_t) override {}
    bool IsDatabaseReadOnly() override { return false; }
    // Both interfaces ask for the list's view and for freeing a list.
    TEntityTextGridView* GetListView(TEntityList*) override { return nullptr; }
    void ClearListView(TEntityList*) override {}
    void FreeList(TEntityList*) override {}
    // The list side of the view model: these records have no prototype and
    // no database key; the views read them through their own list fakes.
    TEntity* GetPrototype(TEntityList*) override { return nullptr; }
    int32_t GetPrototypeIndex(TEntityList*) override { return 0; }
    // Stores nothing: after SetPrototype(list, 3), GetPrototypeIndex still gives 0 and
    // GetPrototype null.
    void SetPrototype(TEntityList*, int32_t) override {}
    void ClearPrototypeIndex(TEntityList*) override {}
    void GetColumnText(TEntityList*, int16_t, int16_t, std::string& text) override { text.clear(); }
    int16_t GetColumnCount(TEntityList*) override { return 0; }
    // Passes the number through, so field 5 stays 5. A constant 0 would make all fields look like
    // the same one.
    int16_t MapFieldNo(TEntityList*, int16_t field) override { return field; }
    void BeforeRowReads(TEntityList*) override {}
    void AfterRowReads(TEntityList*) override {}
    TEntity* ReadEntityAt(TEntityList*, int32_t, int16_t) override { return nullptr; }
    void LoadEntities(TEntityList*) override {}
    // Value-initialised, so each call gives the same empty description, even after
    // SetKeyDescription.
    KeyDescription GetKeyDescription(TEntityList*) override { return KeyDescription{}; }
    void SetKeyDescription(TEntityList*, const KeyDescription&) override {}
    int32_t IndexOf(TEntityList*, TEntity*) override { return 0; }
    void WriteToXML(TEntity*, TXMLWriter*) override {}
    TMAObject* AsObject(TEntity*) override { return nullptr; }
    void UnregisterWindow(TView*) override {}
    uint32_t GetSaveOption() override { return kEntitySaveAsk; }

    void Unregister(TEntity*) override {}
    void Register(TEntity*) override {}
    // The third way to an entity by position, beside GetEntity and ReadEntityAt. A subclass that
    // holds entities needs to override each one its caller uses, or some reads still find null.
    TEntity* GetEntityForAccess(TEntityList*, int32_t, int16_t) override { return nullptr; }
    void OpenEditWindowIn(TEntity*, TEntityList*, bool, int32_t) override {}
    TView* GetEditView(TEntity*) override { return nullptr; }
    // False reports that nothing was taken over; the entity and the tag list stay untouched.
    bool ImportFieldText(TEntity*, int16_t, std::string_view, TTagtextList*) override { return false; }
    int16_t GetEntityColumnCount(TEntity*) override { return 0; }
    void GetEntityColumnTitle(TEntity*, int16_t, std::string& title) override { title.clear(); }
    void GetEntityColumnText(TEntity*, int16_t, int16_t, std::string& text) override { text.clear(); }
    // Here true means success, so an override must not copy the flag value from CheckViewInput,
    // where false does.
    void Validate(TEntity*, std::string& problems, bool& ok) override {
        problems.clear();
        ok = true;
    }
    void CopyFrom(TEntity*, TEntity*) override {}
    void PrepareSave(TEntity*, TEntity*) override {}
    void Insert(TEntity*) override {}
    int32_t GetID(TEntity*) override { return 0; }
    // Drops the number: after SetID(entity, 7), GetID still answers 0. Code that looks a record up
    // again by its identifier needs both overridden, and IndexOfID as well.
    void SetID(TEntity*, int32_t) override {}
    uint32_t GetTypeCode(TEntity*) override { return 0; }
    bool DefersInsert(TEntity*) override { return false; }
    int32_t IndexOfID(TEntityList*, int32_t) override { return 0; }
    void EntityRemoved(TEntityList*, TEntity*) override {}
    void EntityChanged(TEntityList*, TEntity*, int32_t, bool) override {}
    void OwnerListAction(TEntity*, int16_t, int16_t) override {}
    // False means no stored copy was read, and the entity passed in keeps its contents.
    bool ReadStoredTwin(TEntity*, TEntityList*) override { return false; }
    void DeleteAllOfFile(int16_t) override {}
    void RemoveAllRows(TEntityList*) override {}
};
