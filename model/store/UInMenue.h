// Entities each user may show in a menu. The choice is kept per user in a
// link record of file 15 (user id, type code, entity id), not in the
// entity's own record; the entity holds the current user's choice and
// keeps the link record in step when it is inserted, read, saved and
// deleted. The deletion command also removes, and on undo restores, the
// other users' link records.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "UEntity.h"

class TDynamicArray;
class TList;

// The text list of the menu column: item 1 not shown, item 2 shown.
inline constexpr int16_t kInMenuTextList = 1226;
// The check box of the edit view.
inline constexpr uint32_t kInMenuCheckBox = 0x494E534D; // 'INSM'
inline constexpr int16_t kInMenuField = 4;
inline constexpr int16_t kInMenuLinkLength = 14;

class TInMenueEntity : public TEverIdentEntity {
    MA_DECLARE_CLASS(TInMenueEntity)
public:
    void CopyFrom(TEntity* other) override;
    void Insert(int16_t lockMode) override;
    void Read(int16_t lockMode) override;
    void Update(void* oldImage, int32_t previousIndex) override;
    void Delete() override;
    void GetColumnText(int16_t field, int16_t format, std::string& text) override;
    void WriteToView() override;
    void ReadFromView() override;
    bool IsModified() override;
    bool ImportFieldText(int16_t field, std::string_view text, void* context) override;

    virtual void InitInMenueEntity(uint32_t typeCode, int32_t id, TEntityList* ownerList);
    // The link record of the current user and this entity.
    virtual void FillLinkRecord(void* image);
    // The other users' link records of this entity (14-byte elements).
    virtual TDynamicArray* LoadOtherUserLinks(int16_t lockMode);
    virtual bool IsInMenuStored();
    virtual bool IsInMenu() { return fInMenu; }

    bool fInMenu = false;
};

// The user whose menu choices are read and written: the database
// application's logged-in user, 0 without one.
int32_t CurrentMenuUserID();

// The deletion of the entities of a selection, undoable. Only what the
// menu-listed deletion builds on is here: the selection, deleting and
// restoring one entity, and the deletion and its undo over the selection.
class TEntityListDeleteCommand : public TMAObject {
    MA_DECLARE_CLASS(TEntityListDeleteCommand)
public:
    void Free() override;
    // The selection (entities, one use each for the command) is the
    // command's from here on.
    virtual void InitDeleteEntityCommand(TEntityList* list, TView* view, TList* selection);
    virtual void DeleteEntity(TEntity* entity);
    virtual void RestoreEntity(TEntity* entity);
    virtual void DoIt();
    virtual void UndoIt();

    TEntityList* fList = nullptr;
    TView* fView = nullptr;
    TList* fSelection = nullptr;
};

class TInMenueEntityDeleteCommand : public TEntityListDeleteCommand {
    MA_DECLARE_CLASS(TInMenueEntityDeleteCommand)
public:
    void Free() override;
    void DeleteEntity(TEntity* entity) override;
    void RestoreEntity(TEntity* entity) override;

    virtual void InitInMenueEntityDeleteCommand(TEntityList* list, TView* view, TList* selection);

    // Per entity of the selection, in its order: the other users' link
    // records.
    TList* fSavedLinks = nullptr;

private:
    TDynamicArray* SavedLinksOf(TEntity* entity);
};
