// The user list: the users of the database sorted by name, its list view
// with the list's commands, and the deletion of users, which keeps at
// least one administrator and takes each deleted user's own records along.
#pragma once

#include <cstdint>

#include "UEntity.h"
#include "UEntityCommands.h"
#include "UEntityView.h"
#include "UZentavoViews.h"

class TIconFamilyFromFile;

inline constexpr int16_t kUserListWindow = 2960;
inline constexpr int16_t kUserListWindowAlt = 2961;
inline constexpr int16_t kUserChooserWindow = 2962;
inline constexpr int16_t kUserListMenu = 38;
// The row icons: ordinary users and administrators.
inline constexpr int16_t kUserRowIcon = 2950;
inline constexpr int16_t kAdministratorRowIcon = 2951;
// The header and footer texts of the printed list.
inline constexpr int16_t kUserListPrintTexts = 2951;

// The list's commands and the general ones they stand for.
inline constexpr int16_t kShowUsersCommand = 2950;
inline constexpr int16_t kNewUserCommand = 2960;   // new record, 1013
inline constexpr int16_t kOpenUserCommand = 2961;  // open record, 1014
inline constexpr int16_t kDeleteUserCommand = 2962; // delete records, 1010
inline constexpr int16_t kExportUsersCommand = 2970; // export, 1012
inline constexpr int16_t kImportUsersCommand = 2971; // import, 1011

class TUserKartei : public TEntityList {
    MA_DECLARE_CLASS(TUserKartei)
public:
    // The USER records of file 26 over the name key, kept in the list.
    virtual void InitUserKartei(TEntityTextGridView* listView);
    // By name, in the platform's localized order.
    int16_t Compare(TMAObject* a, TMAObject* b) override;
    // A user with id 0.
    TEntity* NewEntity() override;
    int16_t GetListWindowID() override { return kUserListWindow; }
    int16_t GetListWindowAltID() override { return kUserListWindowAlt; }
    int16_t GetChooserWindowID() override { return kUserChooserWindow; }
};

// The list shown in the user list window, or none; not retained.
TUserKartei* OpenUserList();
void SetOpenUserList(TUserKartei* list);

class TUserKarteiView : public TDragCopyEntityListView {
    MA_DECLARE_CLASS(TUserKarteiView)
public:
    // Loads both row icons and attaches the printing with the standard
    // header and footer.
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    void Free() override;
    // The administrator's icon for administrators, the user's for the rest.
    TIconFamily* GetIconForEntity(TEntity* entity) override;
    TCommand* DoMenuCommand(int16_t command) override;
    void DoSetupMenus() override;
    void Closing() override;
    int16_t GetMenuID() override { return kUserListMenu; }
    // The typed text, at most 51 characters, as the prototype's name.
    void FillTypeSelectPrototype(TEntity* prototype, const std::string& typed) override;
    TCommand* MakeDeleteCommand(int16_t command) override;

    TIconFamilyFromFile* fUserIcon = nullptr;
    TIconFamilyFromFile* fAdministratorIcon = nullptr;
};

// Deleting users. Made for a selection that holds the logged-in user
// (alert 2970) or every administrator (alert 2971) it fails silently; when
// committed, each deleted user's list layouts, link records and bank
// accesses go too.
class TUserDeleteEntityCommand : public TDeleteEntityCommand {
    MA_DECLARE_CLASS(TUserDeleteEntityCommand)
public:
    virtual void InitUserDeleteEntityCommand(int16_t command, TEvtHandler* context, TView* view, TEntityList* list);
    void Commit() override;
};

// The classes of the user list and edit windows, by name; the context-menu
// commands of the list as the general ones.
void InitUUserKartei();
