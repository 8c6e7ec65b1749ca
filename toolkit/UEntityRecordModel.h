// What the record commands (open, new, delete, duplicate, import, cut,
// copy, paste and drag) ask of the entity model beyond what the views ask
// through EntityViewModel. The toolkit sits below the model, so the model
// installs this when it starts; failures are raised as the framework's.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class TEntity;
class TEntityList;
class TEntityTextGridView;
class TTagtextList;
class TView;

// The database's failure code for a key that is stored already.
inline constexpr int32_t kDuplicateKeyError = 2;

// Column text forms of TEntity::GetColumnText.
inline constexpr int16_t kColumnTextExport = 3;
inline constexpr int16_t kColumnTextDisplay = 5;
inline constexpr int16_t kColumnTextName = 1;

class EntityRecordModel {
public:
    // Takes a new record out of the changed-record register, so that it is
    // never stored for itself, and puts it back.
    virtual void Unregister(TEntity* entity) = 0;
    virtual void Register(TEntity* entity) = 0;
    // The record at the 1-based index read with the access mode (0 read,
    // 1 open, 2 delete); nil when there is none. The caller holds one use.
    virtual TEntity* GetEntityForAccess(TEntityList* list, int32_t index, int16_t mode) = 0;
    // Opens the record's edit window with the owner list (nil: none), modal
    // or not, with the window extra; an open window is brought forward.
    virtual void OpenEditWindowIn(TEntity* entity, TEntityList* owner, bool modal, int32_t extra) = 0;
    // The record's edit view; nil when it has none.
    virtual TView* GetEditView(TEntity* entity) = 0;
    // Converts the field text into the record; false when it is refused.
    virtual bool ImportFieldText(TEntity* entity, int16_t field, std::string_view text, TTagtextList* tags) = 0;
    // The number of fields (columns) of the record's kind.
    virtual int16_t GetEntityColumnCount(TEntity* entity) = 0;
    virtual void GetEntityColumnTitle(TEntity* entity, int16_t column, std::string& title) = 0;
    virtual void GetEntityColumnText(TEntity* entity, int16_t field, int16_t form, std::string& text) = 0;
    // The record's check: a problems text (empty for none) and whether it
    // may be stored.
    virtual void Validate(TEntity* entity, std::string& problems, bool& ok) = 0;
    virtual void CopyFrom(TEntity* entity, TEntity* source) = 0;
    // Prepares a copy for storing, given the record it was copied from.
    virtual void PrepareSave(TEntity* entity, TEntity* source) = 0;
    // Stores a new record with the entity layer's current record-lock mode.
    virtual void Insert(TEntity* entity) = 0;
    virtual int32_t GetID(TEntity* entity) = 0;
    virtual void SetID(TEntity* entity, int32_t id) = 0;
    virtual uint32_t GetTypeCode(TEntity* entity) = 0;
    // A new record whose kind stores it only when it is first saved.
    virtual bool DefersInsert(TEntity* entity) = 0;
    // 1-based index of the record with the id in the list; 0 when none.
    virtual int32_t IndexOfID(TEntityList* list, int32_t id) = 0;
    virtual void EntityRemoved(TEntityList* list, TEntity* entity) = 0;
    virtual void EntityChanged(TEntityList* list, TEntity* entity, int32_t position, bool redraw) = 0;
    // The owner list's action on the record's row (1, 1: select it in
    // addition to the selection).
    virtual void OwnerListAction(TEntity* entity, int16_t action, int16_t value) = 0;
    // Searches the database for the stored record with the same key as
    // `entity` (its kind's id key, then the list's own key when a list is
    // given) and reads it into `entity`; false when there is none.
    virtual bool ReadStoredTwin(TEntity* entity, TEntityList* list) = 0;
    // Deletes every record of the data file and lets go of the file's
    // record position.
    virtual void DeleteAllOfFile(int16_t fileNo) = 0;
    // The list's view drops all its rows.
    virtual void RemoveAllRows(TEntityList* list) = 0;
    // Choosers: the list opens its window as a chooser (the prompt, when not
    // empty, as its title) over the parent window; its list view (nil when
    // none); closing its window; freeing the list; a new record of the list
    // with its editor opened (false when none was made). A model without
    // list windows answers none.
    virtual void OpenChooserWindow(TEntityList* list, const std::string& prompt, TView* parentWindow);
    virtual TEntityTextGridView* GetListView(TEntityList* list);
    virtual void CloseListView(TEntityList* list);
    virtual void FreeList(TEntityList* list);
    virtual bool AddNewEntity(TEntityList* list);
    // Fills the edit view's items from the record.
    virtual void WriteToView(TEntity* entity, TView* view);

protected:
    ~EntityRecordModel() = default;
};

// Nil while no entity model is there.
void SetEntityRecordModel(EntityRecordModel* model);
EntityRecordModel* GetEntityRecordModel();
