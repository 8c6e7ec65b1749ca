// The entity views: the edit view of one entity (the 'DLOG' subview of an
// edit window) with its record navigation, the field editor that can refuse
// typing, the lock sign of an edit window, and the list view of an entity
// list. The toolkit sits below the entity model, so the views reach the
// entity and its lists through EntityViewModel, which the entity unit
// installs when it starts.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "UDialog.h"
#include "UDialogTEView.h"
#include "UIconFamilyView.h"
#include "UMCTextListView.h"

class TEntity;
class TEntityList;

// Four-character codes of the save option and of the record changes.
inline constexpr uint32_t kEntitySaveAsk = 0x61736B20; // 'ask '
inline constexpr uint32_t kEntitySaveYes = 0x79657320; // 'yes '
inline constexpr uint32_t kEntitySaveNo = 0x6E6F2020;  // 'no  '

// Answers of the save question.
inline constexpr int16_t kSaveAnswerStore = 1;
inline constexpr int16_t kSaveAnswerCancel = 2;
inline constexpr int16_t kSaveAnswerDiscard = 3;

// The failure of the save option 'yes ' when the input has errors.
inline constexpr int32_t kEntityInputError = -25000;

// What the edit and list views call of the entity model. Failures are
// raised as the framework's.
class EntityViewModel {
public:
    // Uses of a record.
    virtual void Retain(TEntity* entity) = 0;
    virtual void Release(TEntity* entity) = 0;
    // The record's edit view.
    virtual bool HasEditView(TEntity* entity) = 0;
    virtual void SetEditView(TEntity* entity, TView* view) = 0;
    virtual void ClearEditView(TEntity* entity) = 0;
    virtual void OpenEditWindow(TEntity* entity) = 0;
    // State and the dialog items.
    virtual bool IsReadOnly(TEntity* entity) = 0;
    virtual bool IsNew(TEntity* entity) = 0;
    virtual bool IsModified(TEntity* entity) = 0;
    virtual void ReadFromView(TEntity* entity) = 0;
    virtual void GetDisplayName(TEntity* entity, std::string& name) = 0;
    // Remarks on the view's input (empty for none) and whether it has errors.
    virtual void CheckViewInput(TEntity* entity, std::string& remarks, bool& hasErrors) = 0;
    virtual void PrepareNew(TEntity* entity) = 0;
    // Record images and storing.
    virtual void* NewRecordBuffer(TEntity* entity) = 0;
    virtual void DisposeRecordBuffer(TEntity* entity, void* buffer) = 0;
    virtual int32_t RecordBufferLength(TEntity* entity, const void* buffer) = 0;
    virtual void WriteRecord(TEntity* entity, void* buffer) = 0;
    virtual void ReadRecord(TEntity* entity, const void* buffer) = 0;
    virtual void Save(TEntity* entity, void* oldBuffer, bool inOwnerList) = 0;
    virtual void UnlockRecord(TEntity* entity) = 0;
    virtual void Delete(TEntity* entity) = 0;
    // The owner list.
    virtual TEntityList* GetOwnerList(TEntity* entity) = 0;
    virtual void SetOwnerList(TEntity* entity, TEntityList* list) = 0;
    virtual int32_t GetSize(TEntityList* list) = 0;
    // 1-based; 0 when the record is not in the list.
    virtual int32_t IdentityIndexOf(TEntityList* list, TEntity* entity) = 0;
    // Nil when the index holds no record; the caller holds one use.
    virtual TEntity* GetEntity(TEntityList* list, int32_t index) = 0;
    virtual bool IsListReadOnly(TEntityList* list) = 0;
    // A new record of the list's kind; nil when none can be made.
    virtual TEntity* CreateEntity(TEntityList* list) = 0;
    // Whether the list holds its records in memory.
    virtual bool HoldsEntities(TEntityList* list) = 0;
    virtual void EntityAdded(TEntityList* list, TEntity* entity, bool redraw) = 0;
    // Whether the record is the one most recently entered in the register.
    virtual bool IsLastRegistered(TEntity* entity) = 0;
    // Opens the list's window or brings it forward; selects the row of the
    // index there and scrolls it into view when the list has a view.
    virtual void OpenListWindow(TEntityList* list) = 0;
    virtual void SelectInListView(TEntityList* list, int32_t index) = 0;
    virtual bool IsDatabaseReadOnly() = 0;
    virtual void UnregisterWindow(TView* view) = 0;
    // The save option of the edit views ('ask ', 'yes ' or other).
    virtual uint32_t GetSaveOption() = 0;

protected:
    ~EntityViewModel() = default;
};

// Nil while no entity model is there; the views then leave records alone.
void SetEntityViewModel(EntityViewModel* model);
EntityViewModel* GetEntityViewModel();

// The save question as the user sees it: the record's name, the prompt, the
// remarks text (empty: none), whether the input has errors and whether the
// dialog was dismissed by its default item; answers 1 store, 2 cancel,
// 3 discard. Tests answer it themselves (an empty function: the alert and
// the remarks window).
using SaveQuestion = std::function<int16_t(const std::string& name, const std::string& prompt,
                                           const std::string& remarks, bool hasErrors)>;
void SetSaveQuestionForTesting(SaveQuestion question);

class TEntityView : public TDialogView {
    MA_DECLARE_CLASS(TEntityView)
public:
    void Free() override;
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    void Dismiss(uint32_t identifier) override;
    TDialogTEView* NewFieldEditor() override;
    void Activate(bool active) override;

    virtual void InitEntityView(TEvtHandler* document, TView* superview, VPoint location, VPoint size,
                                int16_t hDeterminer, int16_t vDeterminer, uint32_t defaultItem, uint32_t cancelItem,
                                TEntity* entity);
    // The entity the view edits; nil detaches it (the entity does so when
    // it is freed while its editor is open).
    virtual void SetEntity(TEntity* entity);
    virtual void BeforeDismiss(uint32_t identifier);
    virtual void AfterDismiss(uint32_t identifier, int16_t answer);
    virtual void SaveEntity();
    virtual void DiscardChanges();
    [[noreturn]] virtual void AbortDismiss();
    virtual int16_t AskSave(bool byDefaultItem);
    // Discards the edits without storing the entity.
    virtual void CancelEdit();
    // The view's own menu, -1 for none; installed while the view is active.
    virtual int16_t GetMenuID();
    virtual void InstallMenu(bool install);
    // Editing on or off (read-only entities are shown locked).
    virtual void SetLocked(bool locked);
    virtual TView* GetLockView();
    // A change of a stored record, announced by the entity messenger.
    virtual void EntityChanged(uint32_t event, TEntity* entity, uint32_t typeCode, int32_t id);

    TEntity* fEntity = nullptr;
    bool fLocked = false;
};

class TEntityViewWithNavigate : public TEntityView {
    MA_DECLARE_CLASS(TEntityViewWithNavigate)
public:
    TCommand* DoCommandKey(int16_t character, EventInfo& event) override;
    TCommand* DoMenuCommand(int16_t command) override;
    void DoSetupMenus() override;
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    int16_t GetMenuID() override;
    void InstallMenu(bool install) override;

    virtual void InitEntityViewWithNavigate(TEvtHandler* document, TView* superview, VPoint location, VPoint size,
                                            int16_t hDeterminer, int16_t vDeterminer, uint32_t defaultItem,
                                            uint32_t cancelItem, TEntity* entity);
    virtual void GoToIndex(int32_t index);
    virtual void SwitchToEntity(TEntity* entity);
    virtual void StoreRecord(bool keepOpen);
    virtual void NewRecord();
    virtual void PrepareNewEntity(TEntity* entity);
    virtual void ShowInList();

    bool fNavigateInModal = false;
    bool fNewWithoutList = false;
};

// The shared field editor of the entity dialogs; while read-only it takes
// no typing but still copies.
class TReadOnlyDialogTEView : public TDialogTEView {
    MA_DECLARE_CLASS(TReadOnlyDialogTEView)
public:
    TCommand* DoKeyCommand(int16_t character, int16_t keyCode, EventInfo& event) override;
    void DoSetupMenus() override;

    bool fReadOnly = false;
};

// The lock sign of an edit window: 0 locked, 1 unlocked (no icon), 2 and 3
// the states the views that use them set.
class TLockerView : public TCenterIconFamilyView {
    MA_DECLARE_CLASS(TLockerView)
public:
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    virtual void SetLockState(int16_t state, bool redraw);
    virtual int16_t GetIconIDForState(int16_t state);

    int16_t fLockState = 1;
};

class TEntityTextGridView : public TMultiColumnTextListView {
    MA_DECLARE_CLASS(TEntityTextGridView)
public:
    // A change of a stored record, announced by the entity messenger.
    virtual void EntityChanged(uint32_t event, TEntity* entity, uint32_t typeCode, int32_t id);
};

// Registers the entity view classes with the class registry.
void InitUEntityView();
