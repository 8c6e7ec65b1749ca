// The record commands of the list views: open, new, delete, sort by a
// column title and duplicate; the consistency check that guards commands
// which add records; and the procedures that delete stored list layouts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "UCommand.h"
#include "UFailure.h"

class TEntity;
class TEntityList;
class TEntityTextGridView;
class TEntityTextGridHeaderView;
class TIndicatorEvtHandler;

// Access modes of the records a command takes.
inline constexpr int16_t kAccessRead = 0;
inline constexpr int16_t kAccessOpen = 1;
inline constexpr int16_t kAccessDelete = 2;

// Command numbers.
inline constexpr int16_t kDeleteEntitiesCommand = 1010;
inline constexpr int16_t kNewEntityCommand = 1013;
inline constexpr int16_t kOpenEntitiesCommand = 1014;
inline constexpr int16_t kDuplicateEntitiesCommand = 1015;

// Resources.
inline constexpr int16_t kDeleteProgressString = 1010;
inline constexpr int16_t kUndoDeleteProgressString = 1011;
inline constexpr int16_t kDuplicateProgressString = 1018;
inline constexpr int16_t kUndoDuplicateProgressString = 1019;
inline constexpr int16_t kDuplicateNameString = 1020;
inline constexpr int16_t kOpenManyAlert = 1012;
inline constexpr int16_t kConsistencyView = 1022;
// From this many records on, opening them asks first.
inline constexpr int32_t kOpenManyThreshold = 50;

// A new command of the class, initialised by `init`; freed when that
// fails, and the failure goes on.
template <class Command, class Init>
Command* NewInitialisedCommand(Init&& init) {
    auto* command = static_cast<Command*>(NewObjectOfClass(&Command::ClassRef()));
    FailNil(command);
    try {
        init(command);
    } catch (...) {
        command->Free();
        throw;
    }
    return command;
}

// The records of the view's selected rows in row order, each read with the
// access mode; empty without a view or list.
std::vector<TEntity*> GetSelectedEntities(TView* view, int16_t mode);

class TOpenEntityCommand : public TCommand {
    MA_DECLARE_CLASS(TOpenEntityCommand)
public:
    void Free() override;
    void DoIt() override;
    virtual void InitOpenEntityCommand(int16_t command, TEvtHandler* context, TView* view, TEntityList* list);

    TEntityList* fList = nullptr;
    std::vector<TEntity*> fSelected;
    int32_t fWindowExtra = 0;
};

class TModalOpenEntityCommand : public TOpenEntityCommand {
    MA_DECLARE_CLASS(TModalOpenEntityCommand)
public:
    void DoIt() override;
};

class TNewEntityCommand : public TCommand {
    MA_DECLARE_CLASS(TNewEntityCommand)
public:
    void Free() override;
    void DoIt() override;
    void RedoIt() override;
    void UndoIt() override;
    virtual void InitNewEntityCommand(int16_t command, TEvtHandler* context, TView* view, TEntityList* list,
                                      int32_t windowExtra, bool modal);
    virtual void InitForList(int16_t command, TEvtHandler* context, TView* view, TEntityList* list);
    virtual void InitForListWithExtra(int16_t command, TEvtHandler* context, TView* view, TEntityList* list,
                                      int32_t windowExtra);
    virtual void InitModalForList(int16_t command, TEvtHandler* context, TView* view, TEntityList* list);
    virtual TEntity* NewEntity();

    TEntityList* fList = nullptr;
    TEntity* fEntity = nullptr;
    bool fModal = false;
};

class TDeleteEntityCommand : public TCommand {
    MA_DECLARE_CLASS(TDeleteEntityCommand)
public:
    void Free() override;
    void Commit() override;
    void DoIt() override;
    void RedoIt() override;
    void UndoIt() override;
    TCommand* TrackMouse(int16_t phase, VPoint anchor, VPoint previous, VPoint next, bool mouseMoved) override;
    virtual void InitDeleteEntityCommand(int16_t command, TEvtHandler* context, TView* view, TEntityList* list,
                                         int16_t progressThreshold);
    virtual std::string GetProgressMessage();
    virtual std::string GetUndoProgressMessage();
    virtual void SetEditWindowVisible(TEntity* entity, bool visible);
    virtual void CloseEditWindow(TEntity* entity);
    virtual void DeleteEntity(TEntity* entity);
    virtual void RestoreEntity(TEntity* entity);

    TEntityList* fList = nullptr;
    std::vector<TEntity*> fSelected;
    int16_t fProgressThreshold = 1;

private:
    void RunOverRecords(bool undo);
};

class TSortColumnCommand : public TCommand {
    MA_DECLARE_CLASS(TSortColumnCommand)
public:
    void DoIt() override;
    void TrackConstrain(VPoint anchor, VPoint previous, bool turnOn, bool moved) override;
    TCommand* TrackMouse(int16_t phase, VPoint anchor, VPoint previous, VPoint next, bool mouseMoved) override;
    virtual void InitSortColumnCommand(TEntityTextGridHeaderView* header, int16_t column);
    virtual void SetHighlight(bool on);

    TEntityTextGridHeaderView* fHeader = nullptr;
    TEntityTextGridView* fListView = nullptr;
    int16_t fColumn = 0;
    bool fHighlighted = false;

private:
    int16_t FieldOfColumn();
};

class TEntityCommandWithCheckConsistency : public TCommand {
    MA_DECLARE_CLASS(TEntityCommandWithCheckConsistency)
public:
    // Shows the record's remarks; Cancel raises the silent failure (error
    // 0, message 0x820000), another item than the default sets ok false.
    virtual void AskConsistency(TEntity* entity, const std::string& problems, bool& ok, int16_t command);
    // Whether the record is taken.
    virtual bool CheckConsistency(TEntity* entity, int16_t command);
};

class TEntityDuplicateCommand : public TEntityCommandWithCheckConsistency {
    MA_DECLARE_CLASS(TEntityDuplicateCommand)
public:
    void Free() override;
    void DoIt() override;
    void RedoIt() override;
    void UndoIt() override;
    virtual void InitEntityDuplicateCommand(int16_t command, TEvtHandler* context, TView* view, TEntityList* list,
                                            int16_t nameField, int16_t nameMaxLength);
    virtual TEntity* DuplicateEntity(TEntity* source);
    virtual void MakeNameUnique(TEntity* duplicate);
    virtual std::string GetProgressMessage();
    virtual std::string GetUndoProgressMessage();
    virtual void MakeUniqueName(std::string& name, int16_t maxLength);

    TEntityList* fList = nullptr;
    std::vector<TEntity*> fSources;
    std::vector<TEntity*> fDuplicates;
    int16_t fNameField = 0;
    int16_t fNameMaxLength = 255;

private:
    void SelectRecords(const std::vector<TEntity*>& records);
};

// The duplicate's name from the template: "^0" removed, the name cut so
// that name and template fit the maximum, "^1" replaced by it, and only the
// last `maxLength` characters kept.
std::string ApplyDuplicateNameTemplate(std::string templateText, std::string name, int16_t maxLength);

// Deleting the stored layouts of list views (nothing in a read-only
// database).
void DeleteAllListSettingsOfUser(int32_t userID);
void DeleteListSettings(uint32_t listKind, int32_t subKey);
void DeleteListSettingsOfUser(int32_t userID, uint32_t listKind, int32_t subKey);

