/*
 * Keeps the list of users in name order, shows it in a view with row icons and menu commands, and
 * carries out the deletion of users. The view translates the list's command numbers into the
 * general record commands and lets the inherited view do the work, while import and deletion get
 * command objects built here. Menu setup applies the same read-only test as these two, so a
 * read-only list offers no changes. One file-wide pointer names the open list; the view clears it
 * on closing. A deletion is checked when its command is made, and the users' dependent records go
 * only after the inherited commit.
 */
#include "UUserKartei.h"

#include <algorithm>

#include "UContextMenu.h"
#include "UFailure.h"
#include "UHFPrintHandler.h"
#include "UIconFamilyView.h"
#include "UImportCommand.h"
#include "UMenus.h"
#include "USystemGlue.h"
#include "UUser.h"

namespace {

// A bare pointer without ownership. Closing clears it when the view showing this list goes away;
// without that, later comparisons would run against an address whose list may be gone.
TUserKartei* gOpenUserList = nullptr;

// The printed list's margins in points.
constexpr int16_t kUserListPrintMargin = 36;
// Row icons are drawn at the row's height.
constexpr int16_t kUserRowIconSize = 16;

// Both row icons come through here. The allocation is tested before InitFamily is called on it, so
// a lack of memory ends in a failure and not in a call through null.
TIconFamilyFromFile* LoadUserRowIcon(uint32_t type, int16_t id)
{
    auto* family = static_cast<TIconFamilyFromFile*>(NewObjectOfClass(&TIconFamilyFromFile::ClassRef()));
    FailNil(family);
    // A failure frees the family on the way out.
    family->InitFamily(type, id, kUserRowIconSize);
    return family;
}

// The general record commands behind the list's own.
constexpr int16_t kDeleteRecordsCommand = 1010;
// These numbers are used twice, in DoMenuCommand and in the context-menu registration of
// InitUUserKartei. Both places have to pair them with the same list commands.
constexpr int16_t kImportRecordsCommand = 1011;
constexpr int16_t kExportRecordsCommand = 1012;
constexpr int16_t kNewRecordCommand = 1013;
constexpr int16_t kOpenRecordCommand = 1014;
// The creator of exported user files.
constexpr uint32_t kUserExportCreator = 0x5A54566F; // 'ZTVo'

} // namespace

// ---------------------------------------------------------------- the list

MA_DEFINE_CLASS(TUserKartei, TEntityList)

void TUserKartei::InitUserKartei(TEntityTextGridView* listView)
{
    // Kept in memory, so that the order is the localized one of the names
    // and not the byte order of the name key.
    InitEntityList(kUserType, listView, true, true, true, kUserFile, kUserFile, kUserByNameKey);
}

// Entries that are not both users fall back to the inherited order.
int16_t TUserKartei::Compare(TMAObject* a, TMAObject* b)
{
    auto* first = dynamic_cast<TUser*>(a);
    auto* second = dynamic_cast<TUser*>(b);
    if (first == nullptr || second == nullptr)
        return TEntityList::Compare(a, b);
    // The result is reduced to -1, 0 or 1 before it is narrowed. A plain cast to 16 bits could
    // turn the sign around: 40000 would become -25536.
    const int order = CompareStr255(first->fName, second->fName);
    return int16_t(order < 0 ? -1 : (order > 0 ? 1 : 0));
}

// The new user is given this list as its second argument, so it is set up as belonging to the list
// that made it.
TEntity* TUserKartei::NewEntity()
{
    auto* user = new TUser();
    user->InitUser(0, this);
    return user;
}

TUserKartei* OpenUserList()
{
    return gOpenUserList;
}

void SetOpenUserList(TUserKartei* list)
{
    gOpenUserList = list;
}

// ---------------------------------------------------------------- the view

MA_DEFINE_CLASS(TUserKarteiView, TDragCopyEntityListView)

void TUserKarteiView::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record,
                                       int32_t length, int32_t& position)
{
    // Free looks at both fields, so they hold null before anything that can fail. If the inherited
    // reading or the first icon fails, freeing the view then meets null and not a stray pointer.
    fUserIcon = nullptr;
    fAdministratorIcon = nullptr;
    TDragCopyEntityListView::InitFromResource(document, superview, record, length, position);
    // The family type is the view's own fIdentifier; the two calls differ in the resource id
    // alone.
    fUserIcon = LoadUserRowIcon(fIdentifier, kUserRowIcon);
    fAdministratorIcon = LoadUserRowIcon(fIdentifier, kAdministratorRowIcon);
    SetPrintHandler(NewStdHeaderFooterPrintHandler(document, this, fTextStyle, kUserListPrintMargin,
                                                   kUserListPrintMargin, kUserListPrintMargin,
                                                   kUserListPrintMargin, kUserListPrintTexts));
}

// The icons belong to the view and are released before the inherited call, after which the fields
// may no longer be touched.
void TUserKarteiView::Free()
{
    FreeIfPresent(fUserIcon);
    fUserIcon = nullptr;
    FreeIfPresent(fAdministratorIcon);
    fAdministratorIcon = nullptr;
    TDragCopyEntityListView::Free();
}

// The icon returned stays the view's property, so callers must not free it. An entity that is no
// user gets no icon.
TIconFamily* TUserKarteiView::GetIconForEntity(TEntity* entity)
{
    auto* user = dynamic_cast<TUser*>(entity);
    if (user == nullptr)
        return nullptr;
    return user->IsAdministrator() ? fAdministratorIcon : fUserIcon;
}

// New, open and delete go on to the inherited method under their general numbers; for example 2960
// arrives there as 1013. A number without a case here is passed on unchanged.
TCommand* TUserKarteiView::DoMenuCommand(int16_t command)
{
    switch (command) {
    case kNewUserCommand:
        return TDragCopyEntityListView::DoMenuCommand(kNewRecordCommand);
    case kOpenUserCommand:
        return TDragCopyEntityListView::DoMenuCommand(kOpenRecordCommand);
    case kDeleteUserCommand:
        return TDragCopyEntityListView::DoMenuCommand(kDeleteRecordsCommand);
    case kExportUsersCommand:
        return MakeExportCommand(kExportRecordsCommand, kUserExportCreator, -1);
    case kImportUsersCommand: {
        // Menu setup already disables import for a read-only list. The test is repeated because
        // the command can be asked for without going through the menu; null means that there is
        // nothing to do.
        if (fEntityList == nullptr || fEntityList->IsReadOnly())
            return nullptr;
        auto* import = new TImportCommand();
        import->InitImportCommand(kImportRecordsCommand, fDocument, this, fEntityList, kImportRecordSeparator,
                                  kImportFieldSeparator, kImportFileType, kImportBufferSize, kYesNoTags, -1);
        return import;
    }
    default:
        return TDragCopyEntityListView::DoMenuCommand(command);
    }
}

// The inherited setup runs first, so that the states set here are the ones that remain for the
// list's own commands.
void TUserKarteiView::DoSetupMenus()
{
    TDragCopyEntityListView::DoSetupMenus();
    const bool writable = fEntityList != nullptr && !fEntityList->IsReadOnly();
    bool selected = false;
    // Rows count from 1. The loop ends at the first selected row, because the commands need to
    // know only whether there is a selection and not how large it is.
    for (int16_t row = 1; row <= fRowCount && !selected; ++row)
        selected = IsCellSelected(GridCell{.v = row, .h = 1});
    // The check mark appears when this view shows the registered open list. Without the null test,
    // a view without a list would match an empty gOpenUserList and be checked too.
    const bool showsOpenList = fEntityList != nullptr && fEntityList == gOpenUserList;
    EnableCheckCommand(kShowUsersCommand, true, showsOpenList);
    EnableCommand(kNewUserCommand, writable);
    EnableCommand(kOpenUserCommand, selected);
    // Deleting needs both a selection and a writable list, whereas opening and exporting change
    // nothing here and need just the selection.
    EnableCommand(kDeleteUserCommand, selected && writable);
    EnableCommand(kExportUsersCommand, selected);
    EnableCommand(kImportUsersCommand, writable);
}

void TUserKarteiView::Closing()
{
    // The pointer is cleared only by the view whose list it names, so closing a view on another
    // list leaves the open list registered.
    if (fEntityList != nullptr && fEntityList == gOpenUserList)
        gOpenUserList = nullptr;
    TDragCopyEntityListView::Closing();
}

void TUserKarteiView::FillTypeSelectPrototype(TEntity* prototype, const std::string& typed)
{
    // A prototype that is no user is left as it is.
    if (auto* user = dynamic_cast<TUser*>(prototype))
        user->SetName(typed);
}

// Returns null instead of a command when there is no list or it is read-only. The initialisation
// can also fail, in which case the command has already freed itself.
TCommand* TUserKarteiView::MakeDeleteCommand(int16_t command)
{
    if (fEntityList == nullptr || fEntityList->IsReadOnly())
        return nullptr;
    auto* deletion = new TUserDeleteEntityCommand();
    deletion->InitUserDeleteEntityCommand(command, fDocument, this, fEntityList);
    return deletion;
}

// ---------------------------------------------------------------- deleting

MA_DEFINE_CLASS(TUserDeleteEntityCommand, TDeleteEntityCommand)

void TUserDeleteEntityCommand::InitUserDeleteEntityCommand(int16_t command, TEvtHandler* context, TView* view,
                                                           TEntityList* list)
{
    InitDeleteEntityCommand(command, context, view, list, 1);
    std::vector<TUser*> users;
    // fSelected is filled by the inherited initialisation, so the users can be gathered only after
    // it.
    for (TEntity* entity : fSelected)
        if (auto* user = dynamic_cast<TUser*>(entity))
            users.push_back(user);
    try {
        // The check sees the whole selection at once. Testing users one by one would let a
        // selection of two administrators pass when they are the last two, since each alone leaves
        // the other.
        CheckUserDeletion(users);
    } catch (...) {
        // The caller has no finished command to free when the initialisation fails, so the command
        // frees itself and then passes the same failure on.
        Free();
        throw;
    }
}

void TUserDeleteEntityCommand::Commit()
{
    // The inherited commit comes first: if it fails, the loop is not reached and the users keep
    // their dependent records. The ids are read from fSelected afterwards, so the selected
    // entities must outlive that commit.
    TDeleteEntityCommand::Commit();
    for (TEntity* entity : fSelected)
        DeleteUserDependents(entity->GetID());
}

void InitUUserKartei()
{
    // The view class is registered by name so that it can be created from a window's resource.
    RegisterClassName(TUserKarteiView::ClassRef());
    SetOpenUserList(nullptr);
    // Each pair matches a case of DoMenuCommand. A command added there needs its pair here if the
    // context menu is to treat both numbers as one.
    RegisterSameContextMenuCommand(kNewUserCommand, kNewRecordCommand);
    RegisterSameContextMenuCommand(kDeleteUserCommand, kDeleteRecordsCommand);
    RegisterSameContextMenuCommand(kImportUsersCommand, kImportRecordsCommand);
    RegisterSameContextMenuCommand(kOpenUserCommand, kOpenRecordCommand);
    RegisterSameContextMenuCommand(kExportUsersCommand, kExportRecordsCommand);
}
