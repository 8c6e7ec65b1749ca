/*
 * Builds and runs the main window's source list: a tree of rows, each of which fills the content
 * area when it is selected and empties it when the selection moves on. A selection change in the
 * list view goes through SelectRow, which deselects the old item, selects the new one and goes
 * back to the old one when that fails. Tree nodes ask their item for children when they are
 * needed, and a replaceable neighbours object supplies accounts, saved views, lists and commands.
 * Items are entities counted by use, so whoever looks one up has to release it. Changes to the
 * rows run with opening on selection switched off, while the selected item is remembered and found
 * again afterwards. The overview pane recomputes itself through an idler, and one object at the
 * end ties the tree to the main window, its stored state and incoming messages.
 */
#include "UMainListItem.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>
#include <limits>

#include "UApplication.h"
#include "UButtons.h"
#include "UBank.h"
#include "UCGImageView.h"
#include "UCommand.h"
#include "UContextMenu.h"
#include "UEigenkonto.h"
#include "UEigenkontoKartei.h"
#include "UEntityView.h"
#include "UFailure.h"
#include "UFremdkontoKartei.h"
#include "UKategorieKartei.h"
#include "UKategorieReport.h"
#include "UKategorie.h"
#include "UKontoMessenger.h"
#include "UKeyGridView.h"
#include "UProtokollHandler.h"
#include "UList.h"
#include "UMCTextListView.h"
#include "UMainDBWindow.h"
#include "UMenus.h"
#include "UPreferences.h"
#include "UKontoeintrag.h"
#include "UKontoeintragListen.h"
#include "UScroller.h"
#include "USearchDatePopup.h"
#include "UStaticText.h"
#include "UWaehrungCode.h"
#include "USicht.h"
#include "USichtMessenger.h"
#include "USearchDatePopup.h"
#include "USystemGlue.h"
#include "UZentavoDialogItems.h"
#include "ui/Theme.h"
#include "UToolbarWindow.h"
#include "UUser.h"
#include "UUserKartei.h"
#include "UWindow.h"
#include "UZentavoDatabase.h"
#include "resources/ResourceManager.h"
#include "UDepotAbfrage.h"
#include "UKontoAuswertung.h"
#include "UKontoauszug.h"
#include "UKontoverlauf.h"
#include "UKontostandabfrageCommand.h"
#include "USummeCommand.h"

// ------------------------------------------------------------ neighbours

namespace {

// The program's own answers. They are in use whenever SetMainListItemNeighbours has put nothing
// else in their place.
MainListItemNeighbours gProgramMainListNeighbours;
// This pointer is never nil: the setter turns nil into the program's object, so MainListNeighbours
// can dereference it without a test.
MainListItemNeighbours* gMainListNeighbours = &gProgramMainListNeighbours;
// Starts one below the first dynamic id because NextMainListItemID increments before it answers,
// so the first row made gets exactly kFirstDynamicMainListID. The fixed rows use constants of
// their own instead.
int32_t gLastMainListItemID = kFirstDynamicMainListID - 1;

constexpr uint32_t kMainListListViewIdentifier = 0x4C495354; // 'LIST'

MainListItemNeighbours& MainListNeighbours()
{
    return *gMainListNeighbours;
}

// A new command made ready by its initialiser; one that fails is freed.
template <class Command, class Init>
TCommand* NewInitialised(Init init)
{
    auto* made = new Command();
    try {
        init(made);
    } catch (...) {
        made->Free();
        throw;
    }
    return made;
}

// Only constructs the object: the caller still has to run its I... initialiser. A nil result fails
// here, so callers use the pointer without testing it.
template <class Item>
Item* NewMainListObject()
{
    auto* item = static_cast<Item*>(NewObjectOfClass(&Item::ClassRef()));
    FailNil(item);
    return item;
}

// The channels are 16 bits wide and the colour is opaque. The shared pointer lets one holder drop
// the colour without taking it from another that still uses it.
SharedCGColor NewMainListBadgeColor(uint16_t red, uint16_t green, uint16_t blue)
{
    return std::make_shared<const cg::Color>(CreateCGColor(red, green, blue, 1.0f));
}

std::string MainListToolbarIdentifier(std::string_view suffix)
{
    return std::string(kMainListToolbarPrefix) + std::string(suffix);
}

// The entry of a row's own command with a text of STR# 2052.
void AddMainListTextEntry(TContextMenuItemList* list, TEvtHandler* handler, int16_t item, int16_t command, bool enabled)
{
    auto* entry = new TContextMenuItem();
    entry->InitContextMenuItem(handler, res::GetIndString(kMainListMenuTexts, item), command);
    entry->fEnabled = enabled;
    list->Insert(entry);
}

// An item without a source view (its owner list is no main list, or has no view) falls back to the
// application, so that the entry's command still has a handler.
TEvtHandler* MainListMenuHandler(TMainListItem* item)
{
    TView* view = item->GetSourceView();
    return view ? static_cast<TEvtHandler*>(view) : static_cast<TEvtHandler*>(gApplication);
}

// Whether the command has a menu item whose text the entry can show.
bool MainListCommandHasText(int16_t command)
{
    int16_t menuID = 0;
    int16_t menuItem = 0;
    LookupCommand(command, menuID, menuItem);
    return menuID != 0;
}

// Adds one line of a row's command table to the menu. Command 0 stands for a separator in such a
// table, which is why it is dealt with before any text is looked up.
void AddMainListCommand(TMainListItem* item, TContextMenuItemList* list, int16_t command, bool enabled)
{
    if (command == 0) {
        list->AddSeparator();
        return;
    }
    // A command that no menu offers yet has no text to show: its entry
    // comes with the menu item.
    if (!MainListCommandHasText(command))
        return;
    AddContextMenuCommand(command, enabled, MainListMenuHandler(item), list);
}

} // namespace

// Rows ask this to enable their entries, so a missing or closed database has to answer false and
// not fail.
bool MainListItemNeighbours::DatabaseWritable()
{
    const TZentavoDatabase* database = CurrentZentavoDatabase();
    return database != nullptr && database->IsOpen() && !database->IsReadOnly();
}

bool MainListItemNeighbours::UserIsAdministrator()
{
    return LoggedInUserIsAdministrator();
}

namespace {

// A list made for the content area is read from the store before it is
// shown: the changes it hears of later only add to what it read.
TEntityList* ReadFromStore(TEntityList* list)
{
    // Until this returns nobody else knows the list, so a failed read has to free it here before
    // the error goes on.
    try {
        list->Refresh();
    } catch (...) {
        list->Free();
        throw;
    }
    return list;
}

} // namespace

// Turns the class name that a row carries into a list already read from the store. A name not
// handled here answers nil, which ShowEntityList takes as nothing to show, leaving content area
// and toolbar as they are.
TEntityList* MainListItemNeighbours::NewEntityList(std::string_view className)
{
    if (className == "TEigenkontoKartei") {
        auto* list = new TEigenkontoKartei();
        list->IEigenkontoKartei();
        return ReadFromStore(list);
    }
    if (className == "TBankByBLZKartei") {
        auto* list = new TBankByBLZKartei();
        list->IBankByBLZKartei(nullptr, false);
        return ReadFromStore(list);
    }
    if (className == "TFremdkontoByIDNameKartei") {
        auto* list = new TFremdkontoByIDNameKartei();
        list->IFremdkontoByIDNameKartei(nullptr, false);
        return ReadFromStore(list);
    }
    if (className == "TKategorieHierKartei") {
        auto* list = new TKategorieHierKartei();
        list->IKategorieHierKartei(nullptr);
        return ReadFromStore(list);
    }
    if (className == "TUserKartei") {
        auto* list = new TUserKartei();
        list->InitUserKartei(nullptr);
        return ReadFromStore(list);
    }
    // The saved views' and the templates' lists come with their own parts.
    return nullptr;
}

bool MainListItemNeighbours::IsInKontenliste(TEigenkonto* account)
{
    return account != nullptr && account->IsOptionKILS();
}

// Each account in the result carries a use that the caller has to give back; the loops over this
// vector release every account, whether they wanted it or not. Positions count from 1, and a
// position without an account is skipped.
std::vector<TEigenkonto*> MainListItemNeighbours::OwnAccounts()
{
    std::vector<TEigenkonto*> accounts;
    if (!gKontoMessenger)
        return accounts;
    for (int16_t position = 1; position <= gKontoMessenger->OwnAccountCount(); ++position)
        if (TEigenkonto* account = gKontoMessenger->OwnAccountAt(position, true))
            accounts.push_back(account);
    return accounts;
}

TEigenkonto* MainListItemNeighbours::GetEigenkonto(int32_t id)
{
    return GetEigenkontoByID(id);
}

TSicht* MainListItemNeighbours::GetSicht(int32_t id)
{
    return GetSichtByID(id);
}

void MainListItemNeighbours::OpenAccountEditWindow(TEigenkonto* account)
{
    // The edit window gets a use of its own, because the row's DoContextMenuCommand releases the
    // account as soon as this returns.
    account->Retain();
    account->OpenEditWindow(nullptr, false, nullptr);
}

// The entry views' account book in a view of its own (declared here, as
// its header's date-range helpers would meet the reports' own).
void OpenKontobuchInView(TEigenkonto* account, TView* host);

// The leading :: is needed: inside the member the plain name finds the member itself, which would
// then call itself without end. The two forwarding methods below need it for the same reason.
void MainListItemNeighbours::OpenKontobuchInView(TEigenkonto* account, TView* contentArea)
{
    ::OpenKontobuchInView(account, contentArea);
}

// The book's side of these (declared here for the same reason).
bool ShownKontobuchRange(TView* host, int16_t& code, int32_t& from, int32_t& to, bool& descending);
void KontobuchTakesOverColours(TEigenkonto* account, TView* host);

void MainListItemNeighbours::AccountOptionsChanged(TEigenkonto* account, TView* contentArea)
{
    ::KontobuchTakesOverColours(account, contentArea);
}

bool MainListItemNeighbours::ShownKontobuchRange(TView* contentArea, int16_t& code, int32_t& from, int32_t& to,
                                                 bool& descending)
{
    return ::ShownKontobuchRange(contentArea, code, from, to, descending);
}

// Makes the command for one account; a number without a case answers nil, which DoMenuCommand
// reads as not handled and passes on. Commands made through NewInitialised are freed when their
// initialiser throws. The account stays the caller's to release, except for the extra use taken in
// the balance case.
TCommand* MainListItemNeighbours::NewAccountCommand(int16_t command, TEigenkonto* account, TView* sourceView,
                                                    bool commandKey)
{
    // The bridge's balance query for one account asks every time; the
    // command key changes nothing for it.
    (void)commandKey;
    switch (command) {
    case cMainListCalcKontostand:
        // The balance command takes over a use of the account; the row
        // releases its own after making the command.
        account->Retain();
        return NewCalcKontostandCommand(command, sourceView, account);
    case cMainListKontoauszug:
        return NewKontoauszugCommand(command, sourceView, account);
    case cMainListKontoVerlauf:
        return NewInitialised<TKontoVerlaufCommand>(
            [&](TKontoVerlaufCommand* made) { made->InitKontoVerlaufCommandForKonto(command, sourceView, account); });
    case cMainListKontoAuswertung:
        return NewInitialised<TKontoAuswertungCommand>([&](TKontoAuswertungCommand* made) {
            made->InitKontoAuswertungCommandForKonto(command, sourceView, account);
        });
    case cMainListDepotAbfrage:
        return NewInitialised<TDepotAbfrageCommandHBCI>(
            [&](TDepotAbfrageCommandHBCI* made) { made->InitForKonto(command, sourceView, account); });
    case cMainListKontostandabfrage: {
        // The execution's initialiser frees its command when it fails.
        auto* query = new TKontostandabfrageCommand();
        query->InitKontostandabfrageCommandForKonto(command, sourceView, account);
        return query;
    }
    default:
        return nullptr;
    }
}

void MainListItemNeighbours::ShowProtocol(TView* contentArea, TList* lines)
{
    // The row keeps the finished run's own protocol view; the content area
    // gets a view of its own with copies of the lines.
    auto* source = lines && lines->fCount > 0 ? dynamic_cast<THBCIProtokollView*>(lines->At(1)) : nullptr;
    // The first element of lines has to be the run's protocol view. An empty list, another class
    // there or a missing content area shows nothing.
    if (!contentArea || !source)
        return;
    auto* shown = new THBCIProtokollView();
    shown->InitProtokollView(nullptr, nullptr, VPoint{}, contentArea->fSize);
    shown->fIdentifier = 0x6974656D; // 'item'
    shown->SetProtokollTime(source->ProtokollTime());
    // The new view has no owner until the content area takes it, so a failure while the lines are
    // copied has to free it here. Copying leaves the row's own protocol untouched, and the row can
    // be selected again after the content area has been cleared.
    try {
        for (THBCIProtokollItem* line : source->AllItems()) {
            auto* copy = new THBCIProtokollItem();
            copy->InitProtokollItem(line->Kind(), line->IsDetail(), line->MacRomanBytes(), line->IsBankMessage());
            shown->AddItem(copy);
        }
        contentArea->AddSubView(shown);
    } catch (...) {
        shown->Free();
        throw;
    }
    // Opened and activated only now that it stands in the window with all its lines. It also
    // becomes the target, so that keys go to the protocol and not to the source list.
    shown->Opening();
    shown->ActivateTree(true);
    if (TApplication* application = TheApplication())
        application->SetTarget(shown);
}

int32_t MainListItemNeighbours::SichtCount()
{
    return gSichtMessenger ? gSichtMessenger->Count() : 0;
}

TSicht* MainListItemNeighbours::SichtAt(int32_t position)
{
    return gSichtMessenger ? gSichtMessenger->MenuChoice(static_cast<int16_t>(position)) : nullptr;
}

TSicht* MainListItemNeighbours::NewTransientSicht(int32_t rowID)
{
    return gSichtMessenger ? gSichtMessenger->NewTransientSicht(rowID) : nullptr;
}

TSicht* MainListItemNeighbours::MakeSearchView()
{
    return gSichtMessenger ? gSichtMessenger->MakeSearchView(false, false) : nullptr;
}

bool MainListItemNeighbours::AskForSichtName(TSicht* sicht, TView* window)
{
    return sicht->AskForName(dynamic_cast<TWindow*>(window));
}

// Answers what was installed before, or nil when the program's own object was in use. Passing that
// answer back therefore restores the earlier state: install A and get nil, then pass nil and the
// program's object answers again. Nothing is freed, so the caller keeps ownership of the object it
// installs and must keep it alive while it is in place.
MainListItemNeighbours* SetMainListItemNeighbours(MainListItemNeighbours* neighbours)
{
    MainListItemNeighbours* previous = gMainListNeighbours == &gProgramMainListNeighbours ? nullptr : gMainListNeighbours;
    gMainListNeighbours = neighbours != nullptr ? neighbours : &gProgramMainListNeighbours;
    return previous;
}

MainListItemNeighbours& CurrentMainListItemNeighbours()
{
    return *gMainListNeighbours;
}

// ------------------------------------------------------------ ids

int32_t NextMainListItemID()
{
    return ++gLastMainListItemID;
}

// Finds a row by id in the table of entities in use, whether or not the tree shows it at the
// moment. The result comes with a use that the caller has to release. An entity of another class
// under that id is released here and answers nil, and id 0 finds nothing.
TMainListItem* FindMainListItem(int32_t id)
{
    if (id == 0 || !gUsedEntities)
        return nullptr;
    TEntity* found = gUsedEntities->Lookup(kMainListItemType, id, kStoredEntityTag);
    if (!found)
        return nullptr;
    auto* item = dynamic_cast<TMainListItem*>(found);
    if (!item)
        ReleaseEntity(found);
    return item;
}

// ------------------------------------------------------------ TMainListItem

MA_DEFINE_CLASS(TMainListItem, TEntity)

void TMainListItem::IMainListItem(int32_t id, int32_t parentID, TEntityList* ownerList)
{
    // Stored-entity tag: the item never counts as new and is never written.
    IEntity(kMainListItemType, id, ownerList, kStoredEntityTag, false, true);
    fTitle.clear();
    fSortKey.clear();
    fToolbarIdentifier.clear();
    // -1 means no toolbar of its own: SwitchToolbar then returns at once and the one already shown
    // stays.
    fToolbarNumber = -1;
    fSelectable = true;
    fIcon = nullptr;
    fBadge = nullptr;
    fParentID = parentID;
}

void TMainListItem::Free()
{
    // The item owns its icon and badge and frees them itself; drawing only borrows them.
    if (fIcon) {
        fIcon->Free();
        fIcon = nullptr;
    }
    if (fBadge) {
        fBadge->Free();
        fBadge = nullptr;
    }
    TEntity::Free();
}

void* TMainListItem::NewRecordBuffer()
{
    // A record image as the entity layer disposes of it, one byte long.
    void* buffer = NewRecordImage(1);
    FailNil(buffer);
    return buffer;
}

void TMainListItem::CopyFrom(TEntity* other)
{
    TEntity::CopyFrom(other);
    if (auto* item = dynamic_cast<TMainListItem*>(other)) {
        // Icon and badge are left out on purpose: both are owned pointers, and two items holding
        // the same one would both free it. The toolbar is not copied either, so a copy keeps what
        // its own initialiser set.
        fTitle = item->fTitle;
        fSortKey = item->fSortKey;
        fParentID = item->fParentID;
        fSelectable = item->fSelectable;
    }
}

int16_t TMainListItem::GetColumnCount()
{
    return 1;
}

void TMainListItem::GetColumnText(int16_t field, int16_t, std::string& text)
{
    text = field == 1 ? fTitle : std::string();
}

void TMainListItem::GetColumnTitle(int16_t field, std::string& text)
{
    text = res::GetIndString(kMainListColumnTitles, MapFieldNo(field));
}

void TMainListItem::GetDisplayName(std::string& text)
{
    text = fTitle;
}

int32_t TMainListItem::GetParentID()
{
    return fParentID;
}

int32_t TMainListItem::CountChildren()
{
    return 0;
}

// Rows without children answer nil here and 0 from CountChildren.
// TMainListItemHierItem::NewChildList turns the nil into an empty list for the tree.
TList* TMainListItem::CreateChildren()
{
    return nullptr;
}

// The row's id doubles as the index into the title list, so this works only for the fixed rows and
// only after IMainListItem has set the id. Rows with dynamic ids set their title from a name
// instead.
void TMainListItem::SetFixedTitle()
{
    fTitle = res::GetIndString(kMainListTitles, static_cast<int16_t>(fID)).substr(0, 255);
}

// May be called twice on one item, as the search row does to replace the icon its base initialiser
// chose. The old icon is freed and the pointer cleared before the new one is made, so a failure in
// between leaves no icon and not a pointer to a freed one.
void TMainListItem::SetIcon(std::string_view fileName)
{
    if (fIcon)
        fIcon->Free();
    fIcon = nullptr;
    auto* icon = static_cast<TCGImageView*>(NewObjectOfClass(&TCGImageView::ClassRef()));
    FailNil(icon);
    icon->InitCGImageView(nullptr, nullptr, VPoint{}, VPoint{32, 32}, kSizeFixed, kSizeFixed, fileName);
    fIcon = icon;
}

// A row reaches the window only along this chain: owner list, its view, the view's window, the
// content area. A missing link gives nil, so the methods that show something test the content area
// first and do nothing without it.
TMainListItemHierKarteiView* TMainListItem::GetSourceView()
{
    auto* list = dynamic_cast<TMainListItemHierKartei*>(fOwnerList);
    return list ? list->GetSourceView() : nullptr;
}

TView* TMainListItem::GetContentArea()
{
    TMainListItemHierKarteiView* view = GetSourceView();
    return view ? view->GetContentArea() : nullptr;
}

void TMainListItem::SwitchToolbar()
{
    // Rows such as the evaluations have no toolbar of their own and leave the one of the row
    // before them in place.
    if (fToolbarNumber == -1)
        return;
    TView* area = GetContentArea();
    if (!area)
        return;
    if (auto* window = dynamic_cast<TToolbarWindow*>(area->GetWindow()))
        window->SetToolbarByIdentifier(fToolbarIdentifier, fToolbarNumber);
}

// Builds the views of a resource inside the content area, fits them to its size and opens them, in
// that order. beforeOpening runs once the views are placed but before Opening, for settings that
// the opening itself reads. Without a content area or without views from the resource it answers
// nil, and the callers stop there. The placeholder passes false for activate, as nothing in it is
// to be worked with.
TView* TMainListItem::ShowViews(int16_t resourceId, bool activate, const std::function<void(TView*)>& beforeOpening)
{
    TView* area = GetContentArea();
    if (!area)
        return nullptr;
    TView* views = area->CreateViewsFromResource(nullptr, nullptr, resourceId, VPoint{});
    if (!views)
        return nullptr;
    area->AddSubView(views);
    views->Resize(area->fSize.h, area->fSize.v, false);
    views->AdjustSize();
    if (beforeOpening)
        beforeOpening(views);
    views->Opening();
    if (activate)
        views->ActivateTree(true);
    return views;
}

void TMainListItem::Select()
{
}

// Opens the list in the content area and switches the toolbar only after that, so that a nil list
// changes nothing. flagA picks 1 or 0 for the chooser's third argument; the category report is the
// caller that passes false.
void TMainListItem::ShowEntityList(TEntityList* list, bool flagA, bool)
{
    TView* area = GetContentArea();
    if (!area || !list)
        return;
    list->OpenChooserWindow(area, true, flagA ? 1 : 0, true);
    SwitchToolbar();
}

void TMainListItem::ShowList(TEntityList* list, bool flagB)
{
    ShowEntityList(list, true, flagB);
}

// Shows the editor of an entity in the content area. An entity without an editor gets one made
// here; an editor already standing here stays; one open in another window is brought forward and
// the placeholder takes its place here. The caller keeps its own use of the entity in all three
// cases.
void TMainListItem::ShowEntityView(TEntity* entity, uint32_t)
{
    TView* area = GetContentArea();
    if (!area || !entity)
        return;
    TView* areaWindow = area->GetWindow();
    if (entity->HasEditView() && entity->fEditView && entity->fEditView->GetWindow() != areaWindow) {
        // Its editor is open in a window of its own: that window comes
        // forward and the content area says so.
        if (auto* window = dynamic_cast<TWindow*>(entity->fEditView->GetWindow()))
            window->Select(true);
    } else if (!entity->HasEditView()) {
        // The editor takes over a use of its entity, which it gives back
        // when it is freed: it gets one of its own, and the caller keeps its.
        entity->Retain();
        try {
            entity->EditInParentView(nullptr, area, 0);
        } catch (...) {
            // The editor never came to own the use taken for it, so that use is given back before
            // the error goes on.
            ReleaseEntity(entity);
            throw;
        }
    }
    // Asked afresh after the attempt, which covers two cases at once: the editor belongs to
    // another window, or the attempt left no editor in this one. Either way the content area would
    // otherwise stay empty.
    if (!entity->HasEditView() || !entity->fEditView || entity->fEditView->GetWindow() != areaWindow)
        ShowPlaceholder();
    SwitchToolbar();
}

void TMainListItem::ShowPlaceholder()
{
    ShowViews(kMainListPlaceholderView, false);
}

void TMainListItem::Deselect()
{
    ClearContentArea();
}

// Empties the content area one view at a time: switch it off, tell it that it closes, move the
// target away, take it out, free it. The order matters, since closing needs a view that still
// stands in its window.
void TMainListItem::ClearContentArea()
{
    TView* area = GetContentArea();
    if (!area)
        return;
    // Takes the first subview until none is left. RemoveSubView shortens the list, so counting an
    // index upwards would skip every second view.
    while (area->CountSubViews() > 0) {
        auto* sub = static_cast<TView*>(area->fSubViews->At(1));
        sub->ActivateTree(false);
        sub->Closing();
        // When the target is the view to be freed or lies inside it, the content area becomes the
        // target first. Otherwise gTarget would point to freed memory at the next key or menu
        // command.
        auto* target = dynamic_cast<TView*>(gTarget);
        if (target && target != area && sub->ContainsView(target)) {
            if (TApplication* application = TheApplication())
                application->SetTarget(area);
            else
                SetTargetHandler(area);
        }
        area->RemoveSubView(sub);
        sub->Free();
    }
}

bool TMainListItem::RepresentsAccount(int32_t)
{
    return false;
}

bool TMainListItem::RepresentsSicht(int32_t)
{
    return false;
}

// Finds the list by the identifier that list panes share. It is nil when the content area shows
// something without such a list, so callers have to test it.
TEntityTextGridView* TMainListItem::GetShownListView()
{
    TView* area = GetContentArea();
    if (!area)
        return nullptr;
    return dynamic_cast<TEntityTextGridView*>(area->FindSubView(kMainListListViewIdentifier));
}

void TMainListItem::AddContextMenuItems(TContextMenuItemList*)
{
}

TCommand* TMainListItem::DoContextMenuCommand(int16_t)
{
    return nullptr;
}

void TMainListItem::AddStandardContextMenuItems(TContextMenuItemList* list)
{
    if (!list)
        return;
    // A command without a menu item has no text to show and is left out; a command that has one is
    // offered but stays grey while the application cannot do it.
    for (const int16_t command : {int16_t{2650}, int16_t{2652}, int16_t{2651}})
        if (MainListCommandHasText(command))
            AddContextMenuCommand(command, gApplication && gApplication->CanDoCommand(command), gApplication, list);
    list->AddSeparator();
    // The window adds its own entries only when it is itself the target. Any other target, or
    // none, fails the cast and adds nothing.
    if (auto* window = dynamic_cast<TWindow*>(gTarget))
        window->SetupContextMenu(list);
}

// Answers a copy with a name made from its criteria, or nil for nil. A temporary copy is of the
// class that is not kept in the database and leaves with two uses; the other kind is an ordinary
// record that a caller may save, with the one use it was made with.
TSicht* TMainListItem::CopySicht(TSicht* sicht, bool temporary)
{
    if (!sicht)
        return nullptr;
    // Takes over what is typed in an open editor first, so that the copy holds what the user sees
    // and not the state before the editing.
    if (sicht->HasEditView())
        sicht->ReadFromView();
    TSicht* copy = nullptr;
    if (temporary) {
        auto* made = static_cast<TNotInDBSicht*>(NewObjectOfClass(&TNotInDBSicht::ClassRef()));
        FailNil(made);
        made->InitNotInDBSicht(0, sicht->fKonto, nullptr);
        copy = made;
    } else {
        auto* made = static_cast<TSicht*>(NewObjectOfClass(&TSicht::ClassRef()));
        FailNil(made);
        made->InitSicht(0, sicht->fKonto, nullptr);
        copy = made;
    }
    copy->CopyFrom(sicht);
    copy->PrepareNew();
    // This second use is what TMainListSichtItem::NewQuerySicht gives back after the copy is made.
    // A new caller that asks for a temporary copy has to account for it too.
    if (temporary)
        copy->Retain();
    // Made after the criteria are copied, since the name is derived from them. substr cuts at
    // kSichtNameLength and leaves a shorter text whole.
    std::string summary;
    copy->GetCriteriaSummary(summary);
    copy->fName = summary.substr(0, static_cast<size_t>(kSichtNameLength));
    return copy;
}

// The search offered for rows that suggest no criteria of their own: a plain search view with its
// options open. It is nil when no search view can be made. The caller owns the one use it comes
// with.
TSicht* TMainListItem::NewQuerySicht()
{
    TSicht* query = MainListNeighbours().MakeSearchView();
    if (!query)
        return nullptr;
    query->SetNewTag(kStoredEntityTag);
    query->fOptionsShown = true;
    std::string summary;
    query->GetCriteriaSummary(summary);
    query->fName = summary.substr(0, static_cast<size_t>(kSichtNameLength));
    return query;
}

// ------------------------------------------------------------ the root and the overview

MA_DEFINE_CLASS(TMainListTopItem, TMainListItem)
MA_DEFINE_CLASS(TMainListTopOverviewItem, TMainListItem)
MA_DEFINE_CLASS(TMainListTopKontoItem, TMainListItem)
MA_DEFINE_CLASS(TMainListGroupItem, TMainListItem)
MA_DEFINE_CLASS(TMainListTopKontobuchItem, TMainListGroupItem)
MA_DEFINE_CLASS(TMainListTopTransfersItem, TMainListGroupItem)
MA_DEFINE_CLASS(TMainListTopSichtenItem, TMainListGroupItem)
MA_DEFINE_CLASS(TMainListTopAuswertungItem, TMainListGroupItem)
MA_DEFINE_CLASS(TMainListTopListenItem, TMainListGroupItem)
MA_DEFINE_CLASS(TMainListHoldingItem, TMainListGroupItem)
MA_DEFINE_CLASS(TMainListTopSearchItem, TMainListHoldingItem)
MA_DEFINE_CLASS(TMainListTopProtocolsItem, TMainListHoldingItem)
MA_DEFINE_CLASS(TMainListKontobuchItem, TMainListItem)
MA_DEFINE_CLASS(TMainListSichtItem, TMainListItem)
MA_DEFINE_CLASS(TMainListSichtEntityItem, TMainListSichtItem)
MA_DEFINE_CLASS(TMainListTransferItem, TMainListItem)
MA_DEFINE_CLASS(TMainListAktuellItem, TMainListTransferItem)
MA_DEFINE_CLASS(TMainListAufTerminItem, TMainListTransferItem)
MA_DEFINE_CLASS(TMainListErwarteteItem, TMainListTransferItem)
MA_DEFINE_CLASS(TMainListDauerauftragItem, TMainListTransferItem)
MA_DEFINE_CLASS(TMainListAuswertungItem, TMainListItem)
MA_DEFINE_CLASS(TMainListKontoverlaufItem, TMainListAuswertungItem)
MA_DEFINE_CLASS(TMainListKontoAuswertungItem, TMainListAuswertungItem)
MA_DEFINE_CLASS(TMainListKategorieAuswertungItem, TMainListAuswertungItem)
MA_DEFINE_CLASS(TMainListListItem, TMainListItem)
MA_DEFINE_CLASS(TMainListBankenItem, TMainListListItem)
MA_DEFINE_CLASS(TMainListFremdkontenItem, TMainListListItem)
MA_DEFINE_CLASS(TMainListSichtenItem, TMainListListItem)
MA_DEFINE_CLASS(TMainListVorlagenItem, TMainListListItem)
MA_DEFINE_CLASS(TMainListKategorienItem, TMainListListItem)
MA_DEFINE_CLASS(TMainListBenutzerItem, TMainListListItem)
MA_DEFINE_CLASS(TMainListProtocolEntityItem, TMainListItem)
MA_DEFINE_CLASS(TMainListItemHierKarteiView, THierTextGridView)

namespace {

// Call this after IMainListItem, which sets both fields back to no toolbar.
void SetMainListToolbar(TMainListItem* item, int16_t number, std::string_view suffix)
{
    item->fToolbarNumber = number;
    item->fToolbarIdentifier = MainListToolbarIdentifier(suffix);
}

// The child is inserted without a further Retain, so the list takes over the use it was made with.
// Every CreateChildren follows this rule: the receiver of the list owns one use of each child in
// it.
template <class Item, class Init>
void AppendMainListChild(TList* children, Init init)
{
    Item* child = NewMainListObject<Item>();
    init(child);
    children->InsertLast(child);
}

TList* NewMainListChildren()
{
    auto* list = new TList();
    list->InitList();
    return list;
}

} // namespace

void TMainListTopItem::IMainListTopItem(int32_t id, int32_t parentID, TEntityList* ownerList)
{
    IMainListItem(id, parentID, ownerList);
    SetMainListToolbar(this, 2050, ".main");
}

int32_t TMainListTopItem::CountChildren()
{
    // Has to agree with the seven rows made in CreateChildren, because the tree asks for the
    // number before it makes the children. Searches and protocols are not counted: those two
    // groups join the root when GetSearchItem or GetProtocolsItem first needs them.
    return 7;
}

TList* TMainListTopItem::CreateChildren()
{
    TList* children = NewMainListChildren();
    TEntityList* owner = fOwnerList;
    const int32_t me = fID;
    AppendMainListChild<TMainListTopOverviewItem>(children, [&](auto* c) { c->IMainListTopOverviewItem(kMainListOverview, me, owner); });
    AppendMainListChild<TMainListTopKontoItem>(children, [&](auto* c) { c->IMainListTopKontoItem(kMainListKonten, me, owner); });
    AppendMainListChild<TMainListTopKontobuchItem>(children, [&](auto* c) { c->IMainListTopKontobuchItem(kMainListKontobuecher, me, owner); });
    AppendMainListChild<TMainListTopTransfersItem>(children, [&](auto* c) { c->IMainListTopTransfersItem(kMainListTransfers, me, owner); });
    AppendMainListChild<TMainListTopSichtenItem>(children, [&](auto* c) { c->IMainListTopSichtenItem(kMainListSichten, me, owner); });
    AppendMainListChild<TMainListTopAuswertungItem>(children, [&](auto* c) { c->IMainListTopAuswertungItem(kMainListAuswertungen, me, owner); });
    AppendMainListChild<TMainListTopListenItem>(children, [&](auto* c) { c->IMainListTopListenItem(kMainListListen, me, owner); });
    return children;
}

void TMainListTopItem::Select()
{
    // The toolbar follows only when the views really came up, so the two do not drift apart.
    if (ShowViews(kMainListRootViews, true))
        SwitchToolbar();
}

void TMainListTopOverviewItem::IMainListTopOverviewItem(int32_t id, int32_t parentID, TEntityList* ownerList)
{
    IMainListItem(id, parentID, ownerList);
    SetFixedTitle();
    // Sort keys are compared as text, not as numbers. The rows of the top level therefore have two
    // digits each, 10 to 16 for the fixed ones and 19 and 20 for searches and protocols; a key of
    // 9 would sort after 20.
    fSortKey = "10";
    SetIcon("Overview.tiff");
    // The overview shows the root's toolbar.
    SetMainListToolbar(this, 2050, ".main");
}

void TMainListTopOverviewItem::Select()
{
    TView* area = GetContentArea();
    if (!area)
        return;
    TView* views = area->CreateViewsFromResource(nullptr, nullptr, kMainListOverviewViews, VPoint{});
    if (!views)
        return;
    area->AddSubView(views);
    views->Resize(area->fSize.h, area->fSize.v, false);
    // Item and view point to each other, and whichever goes first clears the other's pointer.
    // Recalculate comes after Resize because the number of rows it shows depends on the view's
    // height.
    if (auto* overview = dynamic_cast<TMainListTopOverviewItemView*>(views)) {
        overview->fItem = this;
        fOverviewView = overview;
        overview->Recalculate();
    }
    views->Opening();
    views->ActivateTree(true);
    if (TApplication* application = TheApplication())
        application->SetTarget(views);
    // The Resize above may have set the idler to a refresh within a few ticks. The figures have
    // just been computed, so the idler goes back to waiting for midnight.
    if (fOverviewView && fOverviewView->fIdler)
        fOverviewView->fIdler->ScheduleMidnight();
    SwitchToolbar();
}

void TMainListTopKontoItem::IMainListTopKontoItem(int32_t id, int32_t parentID, TEntityList* ownerList)
{
    IMainListItem(id, parentID, ownerList);
    SetFixedTitle();
    fSortKey = "11";
    SetIcon("EAccount.tiff");
    SetMainListToolbar(this, 2260, ".eigenkontolist");
    // The accounts row carries the total balance. SetTotalBalance fills the badge, and
    // DrawCellText leaves it out as long as its text is empty.
    fBadge = NewMainListObject<TBadge>();
    fBadge->IBadge();
}

void TMainListTopKontoItem::Select()
{
    ShowList(MainListNeighbours().NewEntityList("TEigenkontoKartei"), false);
}

void TMainListTopKontoItem::AddContextMenuItems(TContextMenuItemList* list)
{
    // Greyed while the database cannot be written or another run with the bank is under way.
    AddMainListTextEntry(list, MainListMenuHandler(this), 1, cMainListKontostandabfrage,
                 MainListNeighbours().DatabaseWritable() && !MainListNeighbours().ExecutionRunning());
}

// ------------------------------------------------------------ group rows

void TMainListGroupItem::IMainListGroupItem(int32_t id, int32_t parentID, TEntityList* ownerList)
{
    IMainListItem(id, parentID, ownerList);
    SetFixedTitle();
    // Has to follow IMainListItem, which sets it to true. With false, IsValidCell refuses the row
    // as a selection, SelectRow does not open it and DrawCellText gives it the bold grey heading
    // style.
    fSelectable = false;
}

void TMainListTopKontobuchItem::IMainListTopKontobuchItem(int32_t id, int32_t parentID, TEntityList* ownerList)
{
    IMainListGroupItem(id, parentID, ownerList);
    fSortKey = "12";
}

// Uses the same filter as CreateChildren, so that the number given for a closed group matches the
// rows that appear when it opens. Every account is released here, counted or not.
int32_t TMainListTopKontobuchItem::CountChildren()
{
    int32_t count = 0;
    for (TEigenkonto* account : MainListNeighbours().OwnAccounts()) {
        if (MainListNeighbours().IsInKontenliste(account))
            ++count;
        ReleaseEntity(account);
    }
    return count;
}

TList* TMainListTopKontobuchItem::CreateChildren()
{
    TList* children = NewMainListChildren();
    for (TEigenkonto* account : MainListNeighbours().OwnAccounts()) {
        if (MainListNeighbours().IsInKontenliste(account))
            children->InsertLast(NewKontobuchItem(account));
        ReleaseEntity(account);
    }
    return children;
}

// Makes one row under this group with a fresh dynamic id. CreateChildren uses it for the whole
// group and ChangeAccountBooks for a single account that joins later; the caller owns the use the
// row comes with.
TMainListKontobuchItem* TMainListTopKontobuchItem::NewKontobuchItem(TEigenkonto* account)
{
    auto* item = NewMainListObject<TMainListKontobuchItem>();
    std::string name;
    account->GetDisplayName(name);
    item->IMainListKontobuchItem(NextMainListItemID(), fID, fOwnerList, name, account->GetID());
    return item;
}

void TMainListTopTransfersItem::IMainListTopTransfersItem(int32_t id, int32_t parentID, TEntityList* ownerList)
{
    IMainListGroupItem(id, parentID, ownerList);
    fSortKey = "13";
}

int32_t TMainListTopTransfersItem::CountChildren()
{
    // Must match the four rows made in CreateChildren below.
    return 4;
}

TList* TMainListTopTransfersItem::CreateChildren()
{
    TList* children = NewMainListChildren();
    TEntityList* owner = fOwnerList;
    const int32_t me = fID;
    AppendMainListChild<TMainListAktuellItem>(children, [&](auto* c) {
        // Of the four transfer rows this is the only one that gets a badge; SetItemSumBadge
        // ignores rows without one.
        c->IMainListTransferItem(kMainListAktuell, me, owner, "1", 2564, ".sicht.aktuell");
        c->fBadge = NewMainListObject<TBadge>();
        c->fBadge->IBadge();
    });
    // The pending-order badge shows the current sums from the start.
    if (TMainListItemHierKarteiView* view = GetSourceView())
        view->SetItemSumBadge(static_cast<TMainListItem*>(children->Last()), false);
    // The badge call above finds its row as the last child, so it has to stay before this row is
    // appended.
    AppendMainListChild<TMainListAufTerminItem>(children, [&](auto* c) {
        c->IMainListTransferItem(kMainListAufTermin, me, owner, "2", 2565, ".sicht.auftermin");
    });
    AppendMainListChild<TMainListErwarteteItem>(children, [&](auto* c) {
        c->IMainListTransferItem(kMainListErwartete, me, owner, "3", 2566, ".sicht.erwartete");
    });
    AppendMainListChild<TMainListDauerauftragItem>(children, [&](auto* c) {
        c->IMainListTransferItem(kMainListDauerauftrag, me, owner, "4", 2567, ".sicht.dauerauftrag");
    });
    return children;
}

void TMainListTopSichtenItem::IMainListTopSichtenItem(int32_t id, int32_t parentID, TEntityList* ownerList)
{
    IMainListGroupItem(id, parentID, ownerList);
    fSortKey = "14";
}

int32_t TMainListTopSichtenItem::CountChildren()
{
    return MainListNeighbours().SichtCount();
}

TList* TMainListTopSichtenItem::CreateChildren()
{
    TList* children = NewMainListChildren();
    const int32_t count = MainListNeighbours().SichtCount();
    for (int32_t position = 1; position <= count; ++position) {
        // SichtAt counts from 1 and hands out a use, released below once the row has taken over
        // name and id.
        TSicht* sicht = MainListNeighbours().SichtAt(position);
        if (!sicht)
            continue;
        children->InsertLast(NewSichtItem(sicht));
        ReleaseEntity(sicht);
    }
    return children;
}

TMainListSichtItem* TMainListTopSichtenItem::NewSichtItem(TSicht* sicht)
{
    auto* item = NewMainListObject<TMainListSichtItem>();
    item->IMainListSichtItem(NextMainListItemID(), fID, fOwnerList, sicht->fName, sicht->GetID());
    return item;
}

void TMainListTopAuswertungItem::IMainListTopAuswertungItem(int32_t id, int32_t parentID, TEntityList* ownerList)
{
    IMainListGroupItem(id, parentID, ownerList);
    fSortKey = "15";
}

int32_t TMainListTopAuswertungItem::CountChildren()
{
    // One history row and four variants each of the account and the category evaluation: 1 + 4 + 4
    // = 9, as CreateChildren makes them.
    return 9;
}

TList* TMainListTopAuswertungItem::CreateChildren()
{
    TList* children = NewMainListChildren();
    TEntityList* owner = fOwnerList;
    const int32_t me = fID;
    AppendMainListChild<TMainListKontoverlaufItem>(children, [&](auto* c) {
        c->IMainListAuswertungItem(kMainListKontoverlauf, me, "AccHistory.tiff", "10", owner);
    });
    // The ids are the first id plus variant - 1, so the four constants have to be consecutive, and
    // so do the titles that SetFixedTitle reads by id. The keys become 21 to 24, between the
    // history's 10 and the category rows' 31 to 34.
    for (int16_t variant = 1; variant <= 4; ++variant)
        AppendMainListChild<TMainListKontoAuswertungItem>(children, [&](auto* c) {
            c->IMainListAuswertungItem(kMainListKontoAuswertung1 + variant - 1, me, "AccEvaluationBar.tiff",
                                       "2" + std::to_string(variant), owner);
            // Set after the initialiser. The variant later sets the pane's output popup and
            // decides which criteria a search from this row gets.
            c->fVariant = variant;
        });
    for (int16_t variant = 1; variant <= 4; ++variant)
        AppendMainListChild<TMainListKategorieAuswertungItem>(children, [&](auto* c) {
            c->IMainListAuswertungItem(kMainListKategorieAuswertung1 + variant - 1, me, "AccEvaluationPie.tiff",
                                       "3" + std::to_string(variant), owner);
            c->fVariant = variant;
        });
    return children;
}

void TMainListTopListenItem::IMainListTopListenItem(int32_t id, int32_t parentID, TEntityList* ownerList)
{
    IMainListGroupItem(id, parentID, ownerList);
    fSortKey = "16";
}

int32_t TMainListTopListenItem::CountChildren()
{
    // Must match the six rows made in CreateChildren below.
    return 6;
}

TList* TMainListTopListenItem::CreateChildren()
{
    TList* children = NewMainListChildren();
    TEntityList* owner = fOwnerList;
    const int32_t me = fID;
    // Each list row carries its key, icon, toolbar, the class name of its list and the commands
    // its context menu offers. The list itself is not made here: that waits until the row is
    // selected.
    AppendMainListChild<TMainListBankenItem>(children, [&](auto* c) {
        c->IMainListListItem(kMainListBanken, me, owner, "1", "Bank.tiff", 1011, ".entityList.BLST",
                             "TBankByBLZKartei", true, {2110});
    });
    AppendMainListChild<TMainListFremdkontenItem>(children, [&](auto* c) {
        c->IMainListListItem(kMainListFremdkonten, me, owner, "2", "FAccount.tiff", 2210, ".fremdkonten",
                             "TFremdkontoByIDNameKartei", true, {2210});
    });
    AppendMainListChild<TMainListSichtenItem>(children, [&](auto* c) {
        c->IMainListListItem(kMainListSichtenListe, me, owner, "3", "USearch.tiff", 2560, ".sichten", "TSichtKartei",
                             false, {2560});
    });
    AppendMainListChild<TMainListVorlagenItem>(children, [&](auto* c) {
        c->IMainListListItem(kMainListVorlagen, me, owner, "4", "Template.tiff", 2320, ".vorlagen", "TVorlageKartei",
                             false, {2370, 2371, 2372, 2373, 2381, 2382});
    });
    AppendMainListChild<TMainListKategorienItem>(children, [&](auto* c) {
        c->IMainListListItem(kMainListKategorien, me, owner, "5", "Category.tiff", 1011, ".entityList.KLST",
                             "TKategorieHierKartei", true, {2410});
    });
    AppendMainListChild<TMainListBenutzerItem>(children, [&](auto* c) {
        c->IMainListListItem(kMainListBenutzer, me, owner, "6", "User.tiff", 1011, ".entityList.ULST", "TUserKartei",
                             true, {2960});
    });
    return children;
}

// ------------------------------------------------------------ searches and protocols

void TMainListHoldingItem::Free()
{
    // The group holds one use of every row it keeps. These go first, then the list that held them.
    if (fChildren) {
        ReleaseAllEntities(fChildren);
        fChildren->Free();
        fChildren = nullptr;
    }
    TMainListGroupItem::Free();
}

int32_t TMainListHoldingItem::CountChildren()
{
    // There is no list before the first AddChild, which counts as no children.
    return fChildren ? static_cast<int32_t>(fChildren->fCount) : 0;
}

TList* TMainListHoldingItem::CreateChildren()
{
    // Hands out a fresh list and not fChildren itself, because NewChildList empties and refills
    // the list it receives. The extra Retain for each child gives the receiver uses of its own,
    // while the group keeps the ones it has.
    TList* children = NewMainListChildren();
    if (fChildren)
        for (int32_t i = 1; i <= static_cast<int32_t>(fChildren->fCount); ++i) {
            auto* child = static_cast<TMainListItem*>(fChildren->At(i));
            child->Retain();
            children->InsertLast(child);
        }
    return children;
}

// Takes over the caller's use of the item, then puts its row into the tree and opens the group so
// that the new row can be seen. The group needs the item in fChildren first, since the tree may
// ask it for its children from then on.
void TMainListHoldingItem::AddChild(TMainListItem* item)
{
    if (!fChildren)
        fChildren = NewMainListChildren();
    // The newest item stands at position 1, and SearchFromSelection and AddProtocol rely on that
    // when they fetch the row just added. The key below falls as the list grows: 999999 with one
    // child, 999998 with two. Both have six digits, so the text comparison puts the later one on
    // top.
    fChildren->InsertFirst(item);
    // The newest sorts first.
    item->fSortKey = std::to_string(1000000 - static_cast<int32_t>(fChildren->fCount));
    if (TMainListItemHierKarteiView* view = GetSourceView()) {
        view->ItemAdded(item, true);
        if (!view->IsExpanded(this))
            view->Expand(this);
    }
}

void TMainListTopSearchItem::IMainListTopSearchItem(int32_t id, int32_t parentID, TEntityList* ownerList)
{
    IMainListGroupItem(id, parentID, ownerList);
    fSortKey = "19";
}

void TMainListTopSearchItem::AddSearch(TSicht* query)
{
    // Nil is a failure here, not an empty search: callers test before. With a query, the new row
    // takes over the caller's use of it.
    if (!query)
        Failure(-108, 0);
    auto* item = NewMainListObject<TMainListSichtEntityItem>();
    item->IMainListSichtEntityItem(NextMainListItemID(), kMainListSearches, fOwnerList, query);
    AddChild(item);
}

void TMainListTopProtocolsItem::IMainListTopProtocolsItem(int32_t id, int32_t parentID, TEntityList* ownerList)
{
    IMainListGroupItem(id, parentID, ownerList);
    fSortKey = "20";
}

void TMainListTopProtocolsItem::AddProtocol(MainListProtocol& protocol)
{
    auto* item = NewMainListObject<TMainListProtocolEntityItem>();
    // The row takes the lines out of the protocol record and leaves nil there, which tells the
    // caller that they have a new owner.
    item->IMainListProtocolEntityItem(NextMainListItemID(), kMainListProtocols, fOwnerList, protocol);
    AddChild(item);
}

// ------------------------------------------------------------ account books

void TMainListKontobuchItem::IMainListKontobuchItem(int32_t id, int32_t parentID, TEntityList* ownerList,
                                                    std::string_view name, int32_t accountID)
{
    IMainListItem(id, parentID, ownerList);
    fTitle.assign(name.substr(0, 255));
    fSortKey = fTitle;
    // Only the id is kept. The account is loaded for each action and released afterwards, so the
    // row does not hold on to a record that has changed or gone in the meantime.
    fAccountID = accountID;
    SetIcon("EBAccount.tiff");
    SetMainListToolbar(this, 2810, ".kontobuch");
}

void TMainListKontobuchItem::Select()
{
    TView* area = GetContentArea();
    if (!area)
        return;
    TEigenkonto* account = MainListNeighbours().GetEigenkonto(fAccountID);
    // An account that cannot be loaded leaves the content area empty and the toolbar unchanged.
    if (!account)
        return;
    MainListNeighbours().OpenKontobuchInView(account, area);
    ReleaseEntity(account);
    SwitchToolbar();
}

bool TMainListKontobuchItem::RepresentsAccount(int32_t accountID)
{
    return accountID == fAccountID;
}

void TMainListKontobuchItem::AddContextMenuItems(TContextMenuItemList* list)
{
    MainListItemNeighbours& n = MainListNeighbours();
    const bool writable = n.DatabaseWritable();
    const bool banking = n.BankingAvailable();
    // The menu in its order, 0 being a separator. Editing and the three evaluations work on a
    // read-only database too; the balance query needs a writable one and no run under way, and the
    // statement and depot commands need banking to be available.
    const std::pair<int16_t, bool> entries[] = {
        {cMainListEditAccount, true},     {0, true},
        {cMainListCalcKontostand, true},  {cMainListKontoVerlauf, true},
        {cMainListKontoAuswertung, true}, {0, true},
        {cMainListKontostandabfrage, writable && !n.ExecutionRunning()},
        {cMainListKontoauszug, banking},  {cMainListDepotAbfrage, banking}};
    for (const auto& [command, enabled] : entries)
        AddMainListCommand(this, list, command, enabled);
}

TCommand* TMainListKontobuchItem::DoContextMenuCommand(int16_t command)
{
    // Sorts out foreign commands before the account is loaded. Nil means not handled here, and
    // DoMenuCommand then tries its own command and the grid's.
    switch (command) {
    case cMainListEditAccount:
    case cMainListCalcKontostand:
    case cMainListKontoVerlauf:
    case cMainListKontoauszug:
    case cMainListDepotAbfrage:
    case cMainListKontoAuswertung:
    case cMainListKontostandabfrage:
        break;
    default:
        return nullptr;
    }
    TEigenkonto* account = MainListNeighbours().GetEigenkonto(fAccountID);
    if (!account)
        Failure(-108, 0);
    TCommand* result = nullptr;
    try {
        if (command == cMainListEditAccount) {
            MainListNeighbours().OpenAccountEditWindow(account);
            // gNoChangesCommand reports the command as done with nothing to undo. Nil at this
            // place would send it on to the next handler.
            result = gNoChangesCommand;
        } else if (command == cMainListKontostandabfrage && MainListNeighbours().ExecutionRunning()) {
            // Asked again although the entry is greyed during a run, because the command can
            // arrive while a run has begun in the meantime. It then counts as handled and starts
            // nothing.
            result = gNoChangesCommand;
        } else {
            result = MainListNeighbours().NewAccountCommand(command, account, GetSourceView(), IsCommandKeyDown());
        }
    } catch (...) {
        // The use taken for this command ends on both ways out. A command or window that needs the
        // account longer has to hold a use of its own.
        ReleaseEntity(account);
        throw;
    }
    ReleaseEntity(account);
    return result;
}

// ------------------------------------------------------------ saved views and searches

void TMainListSichtItem::IMainListSichtItem(int32_t id, int32_t parentID, TEntityList* ownerList,
                                            std::string_view name, int32_t sichtID)
{
    IMainListItem(id, parentID, ownerList);
    fTitle.assign(name.substr(0, 255));
    fSortKey = fTitle;
    fSichtID = sichtID;
    SetIcon("USearch.tiff");
    SetMainListToolbar(this, 2550, ".kontosicht");
}

// Answers the view with a use for the caller, or nil when it is gone. Search rows override this
// with the query they hold, so Select and NewQuerySicht work for both kinds of row.
TSicht* TMainListSichtItem::LoadSicht()
{
    return MainListNeighbours().GetSicht(fSichtID);
}

void TMainListSichtItem::Select()
{
    if (!GetContentArea())
        return;
    TSicht* sicht = LoadSicht();
    if (!sicht)
        return;
    ShowEntityView(sicht, 0x414C5354); // 'ALST'
    ReleaseEntity(sicht);
}

bool TMainListSichtItem::RepresentsSicht(int32_t sichtID)
{
    return sichtID == fSichtID;
}

void TMainListSichtItem::AddContextMenuItems(TContextMenuItemList* list)
{
    AddMainListCommand(this, list, cMainListChangeSichtName, MainListNeighbours().DatabaseWritable());
}

TCommand* TMainListSichtItem::DoContextMenuCommand(int16_t command)
{
    if (command != cMainListChangeSichtName)
        return nullptr;
    TSicht* sicht = LoadSicht();
    if (!sicht)
        return nullptr;
    TCommand* result = MainListNeighbours().NewChangeSichtNameCommand(sicht);
    ReleaseEntity(sicht);
    return result;
}

void TMainListSichtEntityItem::IMainListSichtEntityItem(int32_t id, int32_t parentID, TEntityList* ownerList,
                                                        TSicht* query)
{
    IMainListSichtItem(id, parentID, ownerList, query->fName, query->GetID());
    // Replaces the icon that the base initialiser has just set.
    SetIcon("Search.tiff");
    // From here on the row owns the caller's use of the query, and Free gives it back.
    fQuery = query;
}

void TMainListSichtEntityItem::Free()
{
    if (fQuery) {
        ReleaseEntity(fQuery);
        fQuery = nullptr;
    }
    TMainListSichtItem::Free();
}

TSicht* TMainListSichtEntityItem::LoadSicht()
{
    // Keeps the rule of the base method that the caller gets a use. Select releases what it
    // receives, and without this Retain that would take away the row's own use.
    if (fQuery)
        fQuery->Retain();
    return fQuery;
}

void TMainListSichtEntityItem::Deselect()
{
    // The editor has to be read before the inherited Deselect, which clears the content area and
    // frees it. The row takes over the query's current name as its title, while its sort key
    // stays, so it does not jump to another place.
    if (fQuery && fQuery->HasEditView()) {
        fQuery->ReadFromView();
        fTitle = fQuery->fName.substr(0, 255);
        if (TMainListItemHierKarteiView* view = GetSourceView())
            view->Invalidate();
    }
    TMainListSichtItem::Deselect();
}

void TMainListSichtEntityItem::AddContextMenuItems(TContextMenuItemList* list)
{
    AddMainListTextEntry(list, MainListMenuHandler(this), 4, cMainListSaveSearch, MainListNeighbours().DatabaseWritable());
}

TCommand* TMainListSichtEntityItem::DoContextMenuCommand(int16_t command)
{
    if (command != cMainListSaveSearch)
        return nullptr;
    // Works on an independent copy that can be stored, so the search row stays as it is. With a
    // name the copy is saved; when the user gives none, the copy is deleted again. The use held
    // here is released either way.
    TSicht* copy = CopySicht(fQuery, false);
    if (!copy)
        return nullptr;
    TMainListItemHierKarteiView* view = GetSourceView();
    try {
        if (MainListNeighbours().AskForSichtName(copy, view ? view->GetWindow() : nullptr))
            copy->Save(nullptr, 0);
        else
            copy->Delete();
    } catch (...) {
        ReleaseEntity(copy);
        throw;
    }
    ReleaseEntity(copy);
    return gNoChangesCommand;
}

// ------------------------------------------------------------ pending orders and evaluations

void TMainListTransferItem::IMainListTransferItem(int32_t id, int32_t parentID, TEntityList* ownerList,
                                                  std::string_view key, int16_t toolbar, std::string_view suffix)
{
    IMainListItem(id, parentID, ownerList);
    SetFixedTitle();
    fSortKey = key;
    SetIcon("FSearch.tiff");
    SetMainListToolbar(this, toolbar, suffix);
}

void TMainListTransferItem::Free()
{
    // The query built by GetQuerySicht lives as long as the row and is released with it.
    if (fQuery) {
        ReleaseEntity(fQuery);
        fQuery = nullptr;
    }
    TMainListItem::Free();
}

void TMainListTransferItem::Select()
{
    if (!GetContentArea())
        return;
    TSicht* query = GetQuerySicht();
    if (!query)
        return;
    try {
        ShowEntityView(query, 0x414C5354); // 'ALST'
    } catch (...) {
        ReleaseEntity(query);
        throw;
    }
    ReleaseEntity(query);
}

// Builds the row's query at the first call and keeps it, so later selections show the same one
// with whatever was changed in it. Each call adds a use for the caller, apart from the one the row
// holds.
TSicht* TMainListTransferItem::GetQuerySicht()
{
    if (!fQuery) {
        TSicht* query = MainListNeighbours().NewTransientSicht(fID);
        if (!query)
            return nullptr;
        query->SetNewTag(kStoredEntityTag);
        // fQuery is set only after the filling has succeeded. A failure releases the query, and
        // the next call starts again from nothing.
        try {
            FillQuerySicht(query);
        } catch (...) {
            ReleaseEntity(query);
            throw;
        }
        // Overrides what FillQuerySicht has just set: shown from its row the query keeps its
        // options closed and has the row's title, not a summary of its criteria.
        query->fOptionsShown = false;
        query->fName = fTitle.substr(0, static_cast<size_t>(kSichtNameLength));
        fQuery = query;
    }
    fQuery->Retain();
    return fQuery;
}

// A separate query for the search command, with the same criteria but open options and a name made
// from them. It is not the cached one, so changes in the search do not reach the row.
TSicht* TMainListTransferItem::NewQuerySicht()
{
    TSicht* query = MainListNeighbours().MakeSearchView();
    if (!query)
        return nullptr;
    try {
        FillQuerySicht(query);
    } catch (...) {
        ReleaseEntity(query);
        throw;
    }
    query->SetNewTag(kStoredEntityTag);
    return query;
}

// Sets the common defaults and then what sets the four rows apart. It serves both the cached query
// and a new search.
void TMainListTransferItem::FillQuerySicht(TSicht* query)
{
    if (!query)
        return;
    query->fArt = 0;
    query->fKonto = -1;
    query->fStatus = 0;
    query->fRowCount = 0;
    query->fOptionsShown = true;
    query->fStoredKind = false;
    // The row's id chooses date range, file and criteria. fRowCount has to equal the number of
    // fRows entries filled from index 0: the expected entries have one, the standing orders the
    // same one plus a second with the text DAUER. Any other id keeps the defaults above.
    switch (fID) {
    case kMainListAktuell:
        query->fDatumsbereich = 1;
        query->fDatei = 1;
        break;
    case kMainListAufTermin:
        query->fDatumsbereich = 2;
        query->fDatei = 1;
        break;
    case kMainListErwartete:
        query->fDatumsbereich = 0;
        query->fDatei = 2;
        query->fRows[0] = SichtRow{19, 1, ""};
        query->fRowCount = 1;
        break;
    case kMainListDauerauftrag:
        query->fDatumsbereich = 0;
        query->fDatei = 2;
        query->fRows[0] = SichtRow{19, 1, ""};
        query->fRows[1] = SichtRow{3, 3, "DAUER"};
        query->fRowCount = 2;
        break;
    default:
        break;
    }
    // Comes last, because the summary is built from the criteria set above.
    std::string summary;
    query->GetCriteriaSummary(summary);
    query->fName = summary.substr(0, static_cast<size_t>(kSichtNameLength));
}

void TMainListAuswertungItem::IMainListAuswertungItem(int32_t id, int32_t parentID, std::string_view iconFile,
                                                      std::string_view key, TEntityList* ownerList)
{
    IMainListItem(id, parentID, ownerList);
    SetFixedTitle();
    fSortKey = key;
    SetIcon(iconFile);
    fToolbarNumber = -1;
    fToolbarIdentifier.clear();
}

void TMainListAuswertungItem::LoadSettings(int32_t& account, int32_t& range, int32_t& customFrom, int32_t& customTo,
                                           int16_t& first, int16_t& second)
{
    // The settings borrow a window position record, found by user, kind and row id. Height holds
    // the account, width the period code, top and left the custom dates, and extra two small
    // values. SaveSettings has to use the same assignment.
    WindowPositionRecord record;
    record.userID = CurrentUserID();
    record.viewID = kAuswertungSettingsKind;
    record.entityID = fID;
    if (!ReadWindowPositionRecord(record)) {
        // Nothing stored yet: -1 for the account, period code 3, no custom dates, first value 1.
        // second is not touched, so the caller has to preset it, as PaneChoices does with 0.
        account = -1;
        range = 3;
        customFrom = customTo = 0;
        first = 1;
        return;
    }
    account = record.height;
    range = record.width;
    customFrom = record.top;
    customTo = record.left;
    // Two 16-bit values packed as (second << 16) | first.
    first = static_cast<int16_t>(static_cast<uint32_t>(record.extra) & 0xFFFF);
    second = static_cast<int16_t>(static_cast<uint32_t>(record.extra) >> 16);
}

void TMainListAuswertungItem::SaveSettings(int32_t account, int32_t range, int32_t customFrom, int32_t customTo,
                                           int16_t first, int16_t second)
{
    // One record for each user and row, so two users of the same database keep separate choices
    // for the same evaluation.
    WindowPositionRecord record;
    record.userID = CurrentUserID();
    record.viewID = kAuswertungSettingsKind;
    record.entityID = fID;
    record.height = account;
    record.width = range;
    record.top = customFrom;
    record.left = customTo;
    // Example: first 2 and second 1 give (1 << 16) | 2 = 65538, and loading splits that into 65538
    // & 0xFFFF = 2 and 65538 >> 16 = 1. The casts to 16 bits unsigned keep the sign bits of a
    // negative first value out of the upper half.
    record.extra = static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint16_t>(second)) << 16) |
                                        static_cast<uint16_t>(first));
    // A read-only database keeps what it has; the store leaves it alone.
    WriteWindowPositionRecord(record);
}

namespace {

// The account popup's choice: the pane computes.
constexpr int16_t kPaneAccountEvent = 11;

// The array of five takes exactly four letters and the closing zero, so a code of another length
// does not compile.
constexpr uint32_t PaneID(const char (&code)[5])
{
    return ui::FourCC(code);
}

// A control of a shown evaluation; -108 when it is missing.
template <class T>
T* PanePart(TView* views, const char (&code)[5])
{
    auto* part = dynamic_cast<T*>(views ? views->FindSubView(PaneID(code)) : nullptr);
    if (!part)
        Failure(-108, 0);
    return part;
}

// The same control when the content area holds it; nil otherwise, so that
// an evaluation whose pane never came (its selection failed) can still
// let go of the selection.
template <class T>
T* ShownPart(TView* area, const char (&code)[5])
{
    return dynamic_cast<T*>(area ? area->FindSubView(PaneID(code)) : nullptr);
}

// Loads the row's choices into the pane's account and period popups, its
// chart or output popup and its planned-entries box (each when given).
struct PaneChoices {
    // The defaults match those of LoadSettings without a stored record. second matters most here,
    // since LoadSettings leaves it alone in that case.
    int32_t account = -1;
    int32_t range = 3;
    int32_t customFrom = 0;
    int32_t customTo = 0;
    int16_t first = 1;
    int16_t second = 0;
};

// Sets the period, but only looks up the account popup and hands it back. The callers set the
// account after their remaining controls and then send the event that computes.
void SetPaneRangeAndAccount(TView* views, const PaneChoices& choices, TEigenkontoPopup*& konto)
{
    PanePart<TSearchDatePopup>(views, "ZEIT")
        ->SetRange(static_cast<int16_t>(choices.range), true, Today(), choices.customTo, choices.customFrom);
    konto = PanePart<TEigenkontoPopup>(views, "KONT");
}

// The choices shown in the content area: false when the pane is not there.
bool ReadPaneChoices(TView* area, PaneChoices& choices, bool withChart, bool withPlanned)
{
    auto* konto = ShownPart<TEigenkontoPopup>(area, "KONT");
    auto* zeit = ShownPart<TSearchDatePopup>(area, "ZEIT");
    auto* chart = withChart ? ShownPart<TCtlMgr>(area, "picm") : nullptr;
    auto* planned = withPlanned ? ShownPart<TCtlMgr>(area, "EWTR") : nullptr;
    // Nothing is written to choices unless every control asked for is there. A chart or planned
    // box that was not asked for does not count as missing; its value becomes 0.
    if (!konto || !zeit || (withChart && !chart) || (withPlanned && !planned))
        return false;
    choices.account = konto->GetAccountID();
    choices.range = zeit->fCode;
    choices.customFrom = zeit->fFrom;
    choices.customTo = zeit->fTo;
    choices.first = chart ? chart->GetValue() : int16_t{0};
    choices.second = planned && planned->GetValue() != 0 ? int16_t{1} : int16_t{0};
    return true;
}

} // namespace

void TMainListKontoverlaufItem::Select()
{
    TView* pane = ShowViews(kMainListHistoryPane, true);
    if (!pane)
        return;
    PaneChoices choices;
    LoadSettings(choices.account, choices.range, choices.customFrom, choices.customTo, choices.first,
                 choices.second);
    TEigenkontoPopup* konto = nullptr;
    SetPaneRangeAndAccount(pane, choices, konto);
    PanePart<TCtlMgr>(pane, "picm")->SetValue(choices.first, true);
    konto->SetAccountID(choices.account, true);
    // Sent in the popup's name as if the user had chosen an account. It comes last so that the
    // pane computes with the period, chart and account already in place.
    pane->DoEvent(konto, kPaneAccountEvent);
}

void TMainListKontoverlaufItem::Deselect()
{
    // The controls have to be read before the inherited Deselect frees them with the pane. When
    // the pane never came, nothing is saved and the stored choices stay as they were.
    PaneChoices choices;
    if (ReadPaneChoices(GetContentArea(), choices, true, false))
        SaveSettings(choices.account, choices.range, choices.customFrom, choices.customTo, choices.first, 0);
    TMainListAuswertungItem::Deselect();
}

void TMainListKontoAuswertungItem::Select()
{
    const int16_t variant = fVariant;
    // Example: variant 3 adds (0 << 8) | 3 to SP00 and gives SP03. The tens digit goes one byte
    // higher, so 12 would give SP12. The sum works because the base ends in two zero characters
    // and each digit stays below ten.
    TView* pane = ShowViews(kMainListEvaluationPane, true, [variant](TView* views) {
        // The split view stores its divider under its identifier; each
        // variant keeps its own, so the name must be the variant's before
        // the split view opens and reads it.
        PanePart<TView>(views, "SPKA")->fIdentifier =
            ui::FourCC("SP00") + static_cast<uint32_t>(((variant / 10 % 10) << 8) | (variant % 10));
    });
    if (!pane)
        return;
    PaneChoices choices;
    LoadSettings(choices.account, choices.range, choices.customFrom, choices.customTo, choices.first,
                 choices.second);
    TEigenkontoPopup* konto = nullptr;
    SetPaneRangeAndAccount(pane, choices, konto);
    PanePart<TCtlMgr>(pane, "picm")->SetValue(choices.first, true);
    // The output popup follows the row's variant and not the stored settings, since the four
    // variants are rows of their own.
    PanePart<TCtlMgr>(pane, "outp")->SetValue(fVariant, true);
    PanePart<TCtlMgr>(pane, "EWTR")->SetValue(choices.second == 1 ? 1 : 0, true);
    konto->SetAccountID(choices.account, true);
    pane->DoEvent(konto, kPaneAccountEvent);
}

void TMainListKontoAuswertungItem::Deselect()
{
    // Both optional controls are asked for here, so the chart choice goes into first and the
    // planned-entries box, as 0 or 1, into second. As in the history row, this must run before the
    // pane is freed.
    PaneChoices choices;
    if (ReadPaneChoices(GetContentArea(), choices, true, true))
        SaveSettings(choices.account, choices.range, choices.customFrom, choices.customTo, choices.first,
                     choices.second);
    TMainListAuswertungItem::Deselect();
}

void TMainListKategorieAuswertungItem::Select()
{
    TView* area = GetContentArea();
    if (!area)
        return;
    // The report belongs to this method until a list view has taken it. Both ways out before that,
    // a failure and a missing view, therefore free it.
    auto* report = new TKategorieReportList();
    TEntityTextGridView* shown = nullptr;
    try {
        report->InitKategorieReportList(nullptr, kMainListCategoryPane);
        ShowEntityList(report, false, false);
        shown = report->fListView;
    } catch (...) {
        report->Free();
        throw;
    }
    if (!shown) {
        report->Free();
        return;
    }
    // The pane's list keeps its report: every computation puts a new one
    // in its place, and clearing the content area frees the last.
    shown->fOwnsList = true;
    PaneChoices choices;
    LoadSettings(choices.account, choices.range, choices.customFrom, choices.customTo, choices.first,
                 choices.second);
    TEigenkontoPopup* konto = nullptr;
    // ShowEntityList hands back no pane, so the controls are looked up from the content area
    // itself.
    SetPaneRangeAndAccount(area, choices, konto);
    PanePart<TCtlMgr>(area, "outp")->SetValue(fVariant, true);
    PanePart<TCtlMgr>(area, "EWTR")->SetValue(choices.second == 1 ? 1 : 0, true);
    konto->SetAccountID(choices.account, true);
    // There is no pane pointer to send the event to, so it starts at the popup. It comes last for
    // the same reason as in the other evaluations.
    konto->DoEvent(konto, kPaneAccountEvent);
}

void TMainListKategorieAuswertungItem::Deselect()
{
    // This pane has no chart popup and does not ask for one. It stores 0 in its place, which its
    // Select reads but does not use.
    PaneChoices choices;
    if (ReadPaneChoices(GetContentArea(), choices, false, true))
        SaveSettings(choices.account, choices.range, choices.customFrom, choices.customTo, 0, choices.second);
    TMainListAuswertungItem::Deselect();
}

// ------------------------------------------------------------ the lists

void TMainListListItem::IMainListListItem(int32_t id, int32_t parentID, TEntityList* ownerList,
                                          std::string_view key, std::string_view iconFile, int16_t toolbar,
                                          std::string_view suffix, std::string_view listClass, bool flag,
                                          std::vector<int16_t> commands)
{
    IMainListItem(id, parentID, ownerList);
    SetFixedTitle();
    fSortKey = key;
    SetIcon(iconFile);
    SetMainListToolbar(this, toolbar, suffix);
    fListClass = listClass;
    fListFlag = flag;
    fCommands = std::move(commands);
}

void TMainListListItem::Select()
{
    if (!GetContentArea())
        return;
    // A new list is made and read at every selection, so the row itself keeps no list between
    // selections.
    ShowList(MainListNeighbours().NewEntityList(fListClass), fListFlag);
}

void TMainListListItem::AddContextMenuItems(TContextMenuItemList* list)
{
    const bool writable = MainListNeighbours().DatabaseWritable();
    for (const int16_t command : fCommands)
        AddMainListCommand(this, list, command, writable);
}

TCommand* TMainListListItem::DoContextMenuCommand(int16_t command)
{
    // The row's commands are the commands of its list, which the content
    // area shows while the row is selected: that list makes the new entry
    // and shows it.
    if (std::find(fCommands.begin(), fCommands.end(), command) == fCommands.end())
        return nullptr;
    // Nil without a shown list, which leaves the command to the source list's own handling.
    TEntityTextGridView* shown = GetShownListView();
    return shown ? shown->DoMenuCommand(command) : nullptr;
}

void TMainListBenutzerItem::Select()
{
    if (!GetContentArea())
        return;
    if (MainListNeighbours().UserIsAdministrator()) {
        TMainListListItem::Select();
        return;
    }
    // Other users see only their own record.
    ShowViews(kMainListNoUserListViews, false);
    MainListNeighbours().OpenUserDialog();
}

void TMainListBenutzerItem::AddContextMenuItems(TContextMenuItemList* list)
{
    // Unlike the other list rows this one needs two conditions: a writable database and an
    // administrator.
    AddMainListCommand(this, list, 2960, MainListNeighbours().DatabaseWritable() && MainListNeighbours().UserIsAdministrator());
}

// ------------------------------------------------------------ protocols

void TMainListProtocolEntityItem::IMainListProtocolEntityItem(int32_t id, int32_t parentID, TEntityList* ownerList,
                                                              MainListProtocol& protocol)
{
    IMainListItem(id, parentID, ownerList);
    // The remainders hold every number to its field, which makes four digits, five times two
    // digits and five separators: 19 characters plus the closing zero, well within 32.
    char title[32];
    std::snprintf(title, sizeof title, "%04d-%02d-%02d %02d:%02d:%02d", protocol.year % 10000, protocol.month % 100,
                  protocol.day % 100, protocol.hour % 100, protocol.minute % 100, protocol.second % 100);
    fTitle = title;
    SetIcon("Protocol.tiff");
    SetMainListToolbar(this, 2050, ".main");
    fProtocol = protocol.lines;
    // The lines change their owner here. The nil tells ProgramMainListSourceList::AddProtocol not
    // to free them any more.
    protocol.lines = nullptr;
}

void TMainListProtocolEntityItem::Free()
{
    // The row has owned these lines since its initialiser took them over.
    if (fProtocol) {
        fProtocol->FreeAll();
        fProtocol = nullptr;
    }
    TMainListItem::Free();
}

void TMainListProtocolEntityItem::Select()
{
    TView* area = GetContentArea();
    if (!area)
        return;
    MainListNeighbours().ShowProtocol(area, fProtocol);
    SwitchToolbar();
}

void TMainListProtocolEntityItem::AddContextMenuItems(TContextMenuItemList* list)
{
    TEvtHandler* handler = MainListMenuHandler(this);
    AddMainListTextEntry(list, handler, 2, cMainListRemoveProtocol, true);
    AddMainListTextEntry(list, handler, 3, cMainListRemoveAllProtocols, true);
}

TCommand* TMainListProtocolEntityItem::DoContextMenuCommand(int16_t command)
{
    if (command != cMainListRemoveProtocol && command != cMainListRemoveAllProtocols)
        return nullptr;
    // The parent is fetched through the id table and comes with a use, which keeps the group alive
    // until the end of this method even when its row is taken out of the tree.
    TMainListItem* found = FindMainListItem(fParentID);
    auto* parent = dynamic_cast<TMainListTopProtocolsItem*>(found);
    if (!parent) {
        ReleaseEntity(found);
        Failure(-108, 0);
    }
    TMainListItemHierKarteiView* view = GetSourceView();
    TList* children = parent->fChildren;
    const int32_t held = children ? static_cast<int32_t>(children->fCount) : 0;
    // Removing the only protocol is the same as removing all of them, since the group goes too in
    // both cases.
    if (command == cMainListRemoveAllProtocols || held == 1) {
        while (children && children->fCount > 0) {
            // Each row leaves the group's list first, then the tree, and only then loses the
            // group's use. ItemRemoved still needs a living item, and the list must not point to a
            // released one. This very row may be among them; it survives because DoMenuCommand
            // holds a use during the call.
            auto* child = static_cast<TMainListItem*>(children->At(1));
            children->AtDelete(1);
            if (view)
                view->ItemRemoved(child, true);
            ReleaseEntity(child);
        }
        // The group goes with its last protocol; the next protocol makes
        // it again.
        if (view)
            view->ItemRemoved(parent, true);
    } else if (children) {
        const int32_t index = children->IdentityIndexOf(this);
        if (index > 0) {
            children->AtDelete(index);
            if (view)
                view->ItemRemoved(this, true);
            // Gives back the group's use of this row. The object outlives the call through the use
            // that DoMenuCommand took.
            ReleaseEntity(this);
        }
    }
    // Last, because the parent's list of children is read above.
    ReleaseEntity(parent);
    return gNoChangesCommand;
}


// ------------------------------------------------------------ the rows' queries

namespace {

// A search view of booked entries: kind and state any, the criteria rows
// given, named by its criteria.
TSicht* NewBookedQuery(int32_t account, int32_t range, DMYLong from, DMYLong to, std::vector<SichtRow> rows)
{
    TSicht* query = MainListNeighbours().MakeSearchView();
    if (!query)
        return nullptr;
    query->fArt = 0;
    query->fStatus = 0;
    query->fKonto = account;
    query->fDatumsbereich = range;
    query->fVonDatum = from;
    query->fBisDatum = to;
    query->fDatei = kSichtAccountBook;
    // Criteria beyond kSichtMaxRows are dropped, so the loop below stays inside both fRows and
    // rows.
    query->fRowCount = static_cast<int16_t>(std::min<size_t>(rows.size(), kSichtMaxRows));
    for (int16_t i = 0; i < query->fRowCount; ++i)
        query->fRows[size_t(i)] = rows[size_t(i)];
    query->fOptionsShown = true;
    query->fStoredKind = false;
    query->SetNewTag(kStoredEntityTag);
    // The name is taken after all criteria are set, because it is made from them.
    std::string summary;
    query->GetCriteriaSummary(summary);
    query->fName = summary.substr(0, static_cast<size_t>(kSichtNameLength));
    return query;
}

// Column `column`'s text of the entity selected in the shown list; empty
// when nothing is selected.
std::string SelectedColumnText(TMainListItem* item, int16_t column)
{
    // The selected entity comes with a use, given back as soon as its text has been copied.
    TEntityTextGridView* shown = item->GetShownListView();
    TEntity* selected = shown ? shown->FirstSelectedEntity() : nullptr;
    if (!selected)
        return {};
    std::string text;
    selected->GetColumnText(column, 0, text);
    ReleaseEntity(selected);
    return text;
}

// From 1 January of the previous year to the largest date.
DMYLong FromLastNewYear()
{
    // The year stands in the upper 16 bits of a packed date, so dividing by 65536 leaves it alone:
    // any day in 2000 gives 2000 - 1 = 1999. The callers add the upper end themselves.
    return MakeDMYLong(Today() / 65536 - 1, 1, 1);
}

} // namespace

TSicht* TMainListKontobuchItem::NewQuerySicht()
{
    int16_t code = 9;
    int32_t from = 0, to = 0;
    bool descending = false;
    const bool shown = MainListNeighbours().ShownKontobuchRange(GetContentArea(), code, from, to, descending);
    // Codes from 12 upwards all become 12 and keep the two dates, which then define the period; a
    // shown code 14 gives 12. A smaller code describes its period by itself, so the dates are set
    // to 0. Without a shown book the starting values are used.
    if (shown && code >= 12)
        code = 12;
    else if (shown)
        from = to = 0;
    TSicht* query = NewBookedQuery(fAccountID, code, from, to, {SichtRow{144, 1, "ja"}, SichtRow{32766, 3, ""}});
    // The shown book's order; otherwise the view's own.
    if (query && shown)
        query->fSort = descending ? -15 : 15;
    return query;
}

TSicht* TMainListSichtItem::NewQuerySicht()
{
    // LoadSicht is virtual, so this serves saved views and kept searches alike. The user goes on
    // with a temporary copy and does not change the original by searching.
    TSicht* sicht = LoadSicht();
    if (!sicht)
        return nullptr;
    TSicht* copy = nullptr;
    try {
        copy = CopySicht(sicht, true);
    } catch (...) {
        ReleaseEntity(sicht);
        throw;
    }
    ReleaseEntity(sicht);
    if (copy) {
        // The temporary copy comes with a second use; the caller gets one.
        copy->Release();
        copy->SetNewTag(kStoredEntityTag);
        copy->fOptionsShown = true;
        copy->fStoredKind = false;
    }
    return copy;
}

TSicht* TMainListAuswertungItem::NewQuerySicht()
{
    PaneChoices shown;
    // Without the pane's popups in the content area there is no choice to take over, and the plain
    // search of the base row is offered.
    if (!ReadPaneChoices(GetContentArea(), shown, false, false))
        return TMainListItem::NewQuerySicht();
    return NewBookedQuery(shown.account, shown.range, shown.customFrom, shown.customTo, {});
}

namespace {

// The evaluation's own criteria: planned entries left out unless the
// pane includes them, and for the income and expense variants only that
// side.
std::vector<SichtRow> EvaluationRows(int16_t variant, bool planned)
{
    // Examples: variant 1 without planned entries gives two criteria, variant 2 with them one,
    // variants 3 and 4 with them none.
    std::vector<SichtRow> rows;
    if (!planned)
        rows.push_back(SichtRow{19, 5, ""});
    if (variant == 1)
        rows.push_back(SichtRow{139, 5, "0"});
    else if (variant == 2)
        rows.push_back(SichtRow{140, 5, "0"});
    return rows;
}

// The name of the category selected in the shown report; empty when the
// selection is no category's row.
std::string SelectedCategoryName(TMainListItem* item)
{
    TEntityTextGridView* shown = item->GetShownListView();
    TEntity* selected = shown ? shown->FirstSelectedEntity() : nullptr;
    std::string name;
    // A report row holds only the category's id, so the name comes from the category itself, which
    // is fetched with a use and released here. Another kind of row, or a category that is gone,
    // leaves the name empty.
    if (auto* row = dynamic_cast<TSummeKategorieItem*>(selected))
        if (TKategorie* category = GetKategorieByID(row->fKategorieID)) {
            category->GetColumnText(1, 0, name);
            ReleaseEntity(category);
        }
    ReleaseEntity(selected);
    return name;
}

} // namespace

TSicht* TMainListKontoAuswertungItem::NewQuerySicht()
{
    PaneChoices shown;
    if (!ReadPaneChoices(GetContentArea(), shown, false, true))
        return TMainListItem::NewQuerySicht();
    return NewBookedQuery(shown.account, shown.range, shown.customFrom, shown.customTo,
                          EvaluationRows(fVariant, shown.second == 1));
}

TSicht* TMainListKategorieAuswertungItem::NewQuerySicht()
{
    PaneChoices shown;
    if (!ReadPaneChoices(GetContentArea(), shown, false, true))
        return TMainListItem::NewQuerySicht();
    std::vector<SichtRow> rows = EvaluationRows(fVariant, shown.second == 1);
    // Added to the evaluation's own criteria, so the search covers the same entries as the pane,
    // narrowed to the category chosen in it.
    rows.push_back(SichtRow{38, 3, SelectedCategoryName(this)});
    return NewBookedQuery(shown.account, shown.range, shown.customFrom, shown.customTo, rows);
}

TSicht* TMainListFremdkontenItem::NewQuerySicht()
{
    // The search covers all accounts from the start of last year with an open end, 2147483647
    // being the largest 32-bit value. The counter account selected in the shown list supplies the
    // text, taken from its fourth column.
    return NewBookedQuery(-1, 12, FromLastNewYear(), 2147483647, {SichtRow{32766, 3, SelectedColumnText(this, 4)}});
}

TSicht* TMainListKategorienItem::NewQuerySicht()
{
    return NewBookedQuery(-1, 12, FromLastNewYear(), 2147483647, {SichtRow{38, 3, SelectedColumnText(this, 1)}});
}

// ------------------------------------------------------------ the source list

namespace {

constexpr int16_t kMainListMinRowHeight = 15;
constexpr uint8_t kMainListBoldFace = 1;
constexpr RGBColor kMainListRowText{15934, 15677, 15163};
constexpr RGBColor kMainListGroupText{29300, 29300, 29300};
constexpr int16_t kMainListSelectAll = 110;
constexpr int16_t kMainListCopy = 104;

TMainListItem* AsMainListItem(TMAObject* object)
{
    return dynamic_cast<TMainListItem*>(object);
}

// The ids of an entity list's change messages for own accounts and saved
// views, as the messengers send them.
bool IsMainListChange(uint32_t event)
{
    return event == kEntityInserted || event == kEntityDeleted || event == kEntityUpdated;
}

} // namespace

void TMainListItemHierKartei::InitMainListItemHierKartei(TMainListItemHierKarteiView* view)
{
    // No data file stands behind the numbers: the entities come only from
    // the items' children.
    InitHierarchicalEntityList(kMainListItemType, view, true, true, true, 1000, 1000, TKeySpec{3, 4, 1, true});
}

void TMainListItemHierKartei::NewKeyRecord()
{
    fKeyRecord = NewRecordImage(1);
}

// Rows are ordered by parent first and by upper-case sort key within one parent, so siblings stay
// together and case does not matter. Objects that are no rows sort before rows and equal to each
// other.
int16_t TMainListItemHierKartei::Compare(TMAObject* a, TMAObject* b)
{
    TMainListItem* left = AsMainListItem(a);
    TMainListItem* right = AsMainListItem(b);
    if (!left || !right)
        return left == right ? 0 : (left ? 1 : -1);
    if (left->fParentID != right->fParentID)
        return left->fParentID < right->fParentID ? -1 : 1;
    const int order = CompareStr255(UpperCaseMacRoman(left->fSortKey), UpperCaseMacRoman(right->fSortKey));
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

TEntity* TMainListItemHierKartei::NewEntity()
{
    auto* item = NewMainListObject<TMainListItem>();
    // A blank row with id 0, which FindMainListItem does not look up, so it cannot be mistaken for
    // a row of the tree.
    item->IMainListItem(0, 0, this);
    return item;
}

THierItem* TMainListItemHierKartei::NewItem(TEntity* entity, THierItem* parent, int16_t level)
{
    TMainListTopItem* root = nullptr;
    // No entity means that the tree asks for its root, which no parent's CreateChildren makes. Its
    // own parent id is 0.
    if (!entity) {
        root = NewMainListObject<TMainListTopItem>();
        root->IMainListTopItem(kMainListRoot, 0, this);
        entity = root;
    }
    auto* node = new TMainListItemHierItem();
    try {
        node->IMainListItemHierItem(level, entity->GetID(), entity, parent);
    } catch (...) {
        // The root made above has no other holder yet, so it goes together with the failed node.
        // An entity passed in stays with the caller.
        node->Free();
        if (root)
            ReleaseEntity(root);
        throw;
    }
    // The node holds the root item from now on.
    if (root)
        ReleaseEntity(root);
    return node;
}

int32_t TMainListItemHierKartei::GetParentID(TEntity* entity)
{
    TMainListItem* item = AsMainListItem(entity);
    return item ? item->fParentID : 0;
}

void TMainListItemHierKartei::SetParentID(TEntity* entity, int32_t parentID)
{
    if (TMainListItem* item = AsMainListItem(entity))
        item->fParentID = parentID;
}

namespace {

// Walks the rows now in the list, so nothing is found below a closed group; callers expand it
// first when they need to. The match comes back with the use that GetEntity gave, and every other
// entity is released on the way.
template <class Test>
TMainListItem* FindMainListRowItem(TMainListItemHierKartei* list, Test test)
{
    const int32_t count = list->GetSize();
    for (int32_t index = 1; index <= count; ++index) {
        TEntity* entity = list->GetEntity(index, 0);
        TMainListItem* item = AsMainListItem(entity);
        if (item && test(item))
            return item;
        if (entity)
            ReleaseEntity(entity);
    }
    return nullptr;
}

} // namespace

TMainListItem* TMainListItemHierKartei::FindItemForAccount(TEigenkonto* account)
{
    if (!account)
        return nullptr;
    const int32_t id = account->GetID();
    return FindMainListRowItem(this, [id](TMainListItem* item) { return item->RepresentsAccount(id); });
}

TMainListItem* TMainListItemHierKartei::FindItemForSicht(TSicht* sicht)
{
    if (!sicht)
        return nullptr;
    const int32_t id = sicht->GetID();
    return FindMainListRowItem(this, [id](TMainListItem* item) { return item->RepresentsSicht(id); });
}

TMainListItemHierKarteiView* TMainListItemHierKartei::GetSourceView()
{
    return dynamic_cast<TMainListItemHierKarteiView*>(fListView);
}

// Row 0 stands for the root, which has no visible row; the others count from 1. The item comes
// without a use, so a caller that keeps it while rows may change has to Retain it.
TMainListItem* TMainListItemHierKartei::ItemOfRow(int32_t row)
{
    THierItem* node = row == 0 ? GetRoot() : ItemAt(row);
    return node ? AsMainListItem(node->GetEntity(false)) : nullptr;
}

void TMainListItemHierItem::IMainListItemHierItem(int16_t level, int32_t id, TEntity* entity, THierItem* parent)
{
    InitHierItem(level, id, entity, parent);
}

TEntity* TMainListItemHierItem::LoadEntity(int32_t id)
{
    // The rows are in no database: an id can be resolved only while its item is in the table of
    // entities in use.
    return FindMainListItem(id);
}

int16_t TMainListItemHierItem::CountChildren()
{
    TMainListItem* item = AsMainListItem(GetEntity(false));
    // The node counts in 16 bits, so the item's number is held between 0 and 32767; 40000 children
    // would count as 32767.
    return item ? static_cast<int16_t>(std::clamp<int32_t>(item->CountChildren(), 0, INT16_MAX)) : int16_t{0};
}

TList* TMainListItemHierItem::NewChildList()
{
    TMainListItem* item = AsMainListItem(GetEntity(false));
    TList* children = item ? item->CreateChildren() : nullptr;
    if (!children)
        return NewMainListChildren();
    // Siblings are shown by their keys, whatever order they were made in.
    std::vector<TMainListItem*> sorted;
    for (int32_t i = 1; i <= static_cast<int32_t>(children->fCount); ++i)
        sorted.push_back(static_cast<TMainListItem*>(children->At(i)));
    // item cannot be nil here, because without an item there are no children and the method has
    // already returned.
    auto* list = dynamic_cast<TMainListItemHierKartei*>(item->fOwnerList);
    if (list)
        std::stable_sort(sorted.begin(), sorted.end(),
                         [list](TMainListItem* a, TMainListItem* b) { return list->Compare(a, b) < 0; });
    // Empties the list without releasing its elements, which go back in sorted order at once.
    // Their uses stay with the list. Rows with equal keys keep the order they were made in, as the
    // sort is stable.
    children->DeleteAll();
    for (TMainListItem* child : sorted)
        children->InsertLast(child);
    return children;
}

// ------------------------------------------------------------ the source-list view

MA_DEFINE_CLASS(TMainListItemHierKartei, THierarchicalEntityList)
MA_DEFINE_CLASS(TMainListItemHierItem, THierItem)
MA_DEFINE_CLASS(TMainListItemHierKarteiViewAdorner, TNoDrawListAdorner)

void TMainListItemHierKarteiView::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record,
                                                   int32_t length, int32_t& position)
{
    THierTextGridView::InitFromResource(document, superview, record, length, position);
    // fSelectedRow has three meanings: -1 nothing selected yet, 0 the root, above 0 a visible row.
    // SelectRow, SelectedOrRootItem and DeleteRows depend on the difference.
    fSelectedRow = -1;
    fOpenOnSelection = true;
    fForceReselect = false;
    fShowBadges = gPreferences ? gPreferences->GetBoolean(kShowBadgesPreference, true) : true;
    fPositiveFill = NewMainListBadgeColor(32382, 35723, 42405);
    fNegativeFill = NewMainListBadgeColor(53970, 25700, 25700);
    fPositiveStroke = NewMainListBadgeColor(22359, 25443, 32382);
    fNegativeStroke = NewMainListBadgeColor(43690, 257, 514);
    // Infinity marks sums that have not arrived yet, which 0 could not do, as 0 is a real result.
    // SetItemSumBadge does nothing until SetPendingSums has replaced them.
    fIncomingSum = std::numeric_limits<double>::infinity();
    fOutgoingSum = std::numeric_limits<double>::infinity();
    if (fRowCount > 0 && GetRowHeight(1) < kMainListMinRowHeight)
        SetRowHeight(1, fRowCount, kMainListMinRowHeight);
    // The row's height is line plus gap, so the gap is taken off the minimum: with a gap of 2, a
    // line of 11 becomes 13 and the row 15. The rows already there are raised just above.
    if (fLineHeight + fRowGap < kMainListMinRowHeight)
        fLineHeight = static_cast<int16_t>(kMainListMinRowHeight - fRowGap);
    // One row at a time; rows are never dragged, and the items are no
    // stored records whose editors would close with the list.
    SetSingleSelection(true);
    SetRowDragAllowed(false);
    fCloseEditorsWithList = false;
}

void TMainListItemHierKarteiView::Free()
{
    fPositiveFill.reset();
    fNegativeFill.reset();
    fPositiveStroke.reset();
    fNegativeStroke.reset();
    if (fEntityList)
        ReleaseList();
    THierTextGridView::Free();
}

TMainListItemHierKartei* TMainListItemHierKarteiView::GetSourceList()
{
    return dynamic_cast<TMainListItemHierKartei*>(fEntityList);
}

// Menus and searches act on the selected row, or on the root when the selection is 0 or -1. The
// item comes with a use, because the action may remove its own row; the caller has to release it.
TMainListItem* TMainListItemHierKarteiView::SelectedOrRootItem()
{
    TMainListItemHierKartei* list = GetSourceList();
    if (!list)
        return nullptr;
    TMainListItem* item = list->ItemOfRow(fSelectedRow > 0 ? fSelectedRow : 0);
    if (item)
        item->Retain();
    return item;
}

void TMainListItemHierKarteiView::DoEvent(TMAObject* source, int16_t eventNumber)
{
    THierTextGridView::DoEvent(source, eventNumber);
    // Only a selection change of this view opens a row. While rows are being changed or the
    // highlight is moved, fOpenOnSelection is off and the same event passes without effect.
    if (eventNumber == kSelectionChangedEvent && source == this && fOpenOnSelection)
        SelectRow(FirstSelectedRow());
}

void TMainListItemHierKarteiView::HighlightRow(int16_t row)
{
    // Only the highlight moves: the items were dealt with already.
    const bool open = fOpenOnSelection;
    // Put back to the earlier value on both ways out and not simply to true, because a caller may
    // have switched it off already for a longer change.
    fOpenOnSelection = false;
    try {
        if (row > 0)
            TMultiColumnTextListView::SelectRow(row, false, true, false);
        else
            SelectNone(true);
    } catch (...) {
        fOpenOnSelection = open;
        throw;
    }
    fOpenOnSelection = open;
}

// Only records the row. No item is selected or deselected, and a pending forced reselection is
// dropped.
void TMainListItemHierKarteiView::SetSelectedRowQuietly(int16_t row)
{
    fForceReselect = false;
    fSelectedRow = row;
}

// The one place where selecting a row changes the content area. The old item is deselected before
// the new one is selected, because both use the same area. A failure in either step goes back to
// the old row and its highlight before the error is passed on.
void TMainListItemHierKarteiView::SelectRow(int16_t row)
{
    // Selecting the same row again does nothing, except after DeleteRows has removed the selected
    // row and set fForceReselect.
    if (row == fSelectedRow && !fForceReselect)
        return;
    TMainListItemHierKartei* list = GetSourceList();
    const int16_t old = fSelectedRow;
    TMainListItem* oldItem = nullptr;
    if (old != -1 && list) {
        try {
            oldItem = list->ItemOfRow(old);
            // While the old item clears its content no row counts as selected, so code that asks
            // in the meantime does not act on a row that is on its way out.
            SetSelectedRowQuietly(-1);
            if (oldItem)
                oldItem->Deselect();
        } catch (...) {
            // The old item keeps the selection it could not give up.
            SetSelectedRowQuietly(old);
            HighlightRow(old);
            throw;
        }
    }
    TMainListItem* newItem = nullptr;
    try {
        SetSelectedRowQuietly(row);
        if (row != -1 && list) {
            newItem = list->ItemOfRow(row);
            // A group row is recorded as selected but not opened.
            if (newItem && newItem->fSelectable)
                newItem->Select();
        }
    } catch (...) {
        // Back to the old item, its content and its highlight.
        try {
            // The new item may have put up part of its views, so it is cleared before the old one
            // shows its content again. A second failure in here is swallowed, as there is nothing
            // further to go back to.
            if (newItem)
                newItem->Deselect();
            if (oldItem)
                oldItem->Select();
        } catch (...) {
        }
        if (old != -1)
            SetSelectedRowQuietly(old);
        HighlightRow(old > 0 ? old : 0);
        // Sends on the first failure: one raised by the way back has already been dealt with
        // inside its own block.
        throw;
    }
}

// Remembers the item and not the row number, because numbers shift when rows come and go. The use
// keeps the item alive even if its own row is removed. With the root or nothing selected there is
// nothing to remember and the answer is nil.
TMainListItem* TMainListItemHierKarteiView::RememberSelection()
{
    TMainListItemHierKartei* list = GetSourceList();
    if (!list || fSelectedRow <= 0)
        return nullptr;
    TMainListItem* item = list->ItemOfRow(fSelectedRow);
    if (item)
        item->Retain();
    return item;
}

// Finds the remembered item's row again after a change and moves number and highlight there
// without opening it a second time. It takes over the use that RememberSelection gave, so it has
// to be called exactly once for each of those calls, on success and on failure.
void TMainListItemHierKarteiView::RestoreSelection(TMainListItem* remembered)
{
    TMainListItemHierKartei* list = GetSourceList();
    // Nothing was selected among the rows before, so only a highlight left by the change is taken
    // away; the recorded row stays as it is.
    if (!remembered || !list) {
        HighlightRow(0);
        return;
    }
    // Gives the remembered use back on each of the ways out below, also when showing the root
    // fails.
    struct Release {
        TMainListItem* item;
        ~Release() { ReleaseEntity(item); }
    } release{remembered};
    const int32_t row = list->RowOfItem(list->FindItemByID(remembered->GetID()));
    if (row > 0) {
        SetSelectedRowQuietly(static_cast<int16_t>(row));
        HighlightRow(static_cast<int16_t>(row));
        return;
    }
    // Its row is gone: the root's content takes its place.
    SetSelectedRowQuietly(0);
    HighlightRow(0);
    // The item has no row any more but its content still stands. The use held here keeps it alive
    // to clear that content before the root shows its own.
    remembered->Deselect();
    if (TMainListItem* root = list->ItemOfRow(0))
        root->Select();
}

namespace {

// Open on selection is off while the rows change, and comes back even
// after a failure; the selection goes back to its item.
template <class Change>
void ChangeMainListRowsKeepingSelection(TMainListItemHierKarteiView* view, Change change)
{
    // The earlier value matters because these calls nest: AddProtocol makes its change around
    // ItemAdded and Expand, and the end of an inner change must not switch opening back on too
    // soon.
    const bool open = view->fOpenOnSelection;
    view->fOpenOnSelection = false;
    try {
        change();
    } catch (...) {
        view->fOpenOnSelection = open;
        throw;
    }
    view->fOpenOnSelection = open;
}

} // namespace

void TMainListItemHierKarteiView::ItemAdded(TMainListItem* item, bool)
{
    TMainListItemHierKartei* list = GetSourceList();
    if (!list || !item)
        return;
    ChangeMainListRowsKeepingSelection(this, [&] {
        // Taken before the change, while the recorded row number still belongs to the selected
        // item. Both ways out restore it, since RestoreSelection also gives back the use taken
        // here.
        TMainListItem* remembered = RememberSelection();
        try {
            list->EntityAdded(item, true, false);
        } catch (...) {
            RestoreSelection(remembered);
            throw;
        }
        RestoreSelection(remembered);
    });
}

void TMainListItemHierKarteiView::ItemRemoved(TMainListItem* item, bool)
{
    TMainListItemHierKartei* list = GetSourceList();
    if (!list || !item)
        return;
    ChangeMainListRowsKeepingSelection(this, [&] {
        TMainListItem* remembered = RememberSelection();
        try {
            // When the removed item is the selected one, RestoreSelection no longer finds its row
            // and shows the root instead.
            list->EntityRemoved(item, true);
        } catch (...) {
            RestoreSelection(remembered);
            throw;
        }
        RestoreSelection(remembered);
    });
}

// A row that the tree does not know counts as closed.
bool TMainListItemHierKarteiView::IsExpanded(TMainListItem* item)
{
    TMainListItemHierKartei* list = GetSourceList();
    THierItem* node = list && item ? list->FindItemByID(item->GetID()) : nullptr;
    return node && node->IsExpanded();
}

void TMainListItemHierKarteiView::Expand(TMainListItem* item)
{
    TMainListItemHierKartei* list = GetSourceList();
    if (!list || !item)
        return;
    ChangeMainListRowsKeepingSelection(this, [&] {
        TMainListItem* remembered = RememberSelection();
        try {
            list->ExpandItemWithID(item->GetID());
        } catch (...) {
            RestoreSelection(remembered);
            throw;
        }
        RestoreSelection(remembered);
    });
}

namespace {

template <class Group, class Init>
Group* FindOrMakeMainListGroup(TMainListItemHierKarteiView* view, int32_t id, Init init)
{
    // Groups made on demand have fixed ids, so the lookup finds one that already exists. After the
    // last protocol has taken its group out of the tree, a later call makes a new one and adds it
    // below the root.
    TMainListItem* found = FindMainListItem(id);
    if (auto* group = dynamic_cast<Group*>(found)) {
        // The tree holds the group; the caller gets it without a use.
        ReleaseEntity(found);
        return group;
    }
    if (found)
        ReleaseEntity(found);
    TMainListItemHierKartei* list = view->GetSourceList();
    if (!list)
        return nullptr;
    auto* group = NewMainListObject<Group>();
    init(group, list);
    try {
        view->ItemAdded(group, true);
    } catch (...) {
        // The group did not get into the tree, so the use it was made with is its last and is
        // given back.
        ReleaseEntity(group);
        throw;
    }
    // The group's node holds it from now on; without a row it keeps the
    // use it was made with.
    if (list->FindItemByID(id) != nullptr)
        ReleaseEntity(group);
    return group;
}

} // namespace

TMainListTopSearchItem* TMainListItemHierKarteiView::GetSearchItem()
{
    return FindOrMakeMainListGroup<TMainListTopSearchItem>(this, kMainListSearches, [](auto* group, auto* list) {
        group->IMainListTopSearchItem(kMainListSearches, kMainListRoot, list);
    });
}

TMainListTopProtocolsItem* TMainListItemHierKarteiView::GetProtocolsItem()
{
    return FindOrMakeMainListGroup<TMainListTopProtocolsItem>(this, kMainListProtocols, [](auto* group, auto* list) {
        group->IMainListTopProtocolsItem(kMainListProtocols, kMainListRoot, list);
    });
}

TCommand* TMainListItemHierKarteiView::DoMenuCommand(int16_t command)
{
    // The row is asked first, then the badge command, then the grid. The item is held during the
    // call because a command such as removing a protocol takes its own row away.
    if (TMainListItem* item = SelectedOrRootItem()) {
        TCommand* made = nullptr;
        try {
            made = item->DoContextMenuCommand(command);
        } catch (...) {
            ReleaseEntity(item);
            throw;
        }
        ReleaseEntity(item);
        if (made)
            return made;
    }
    if (command == kMainListBadgeToggleCommand) {
        ToggleBadges();
        return gNoChangesCommand;
    }
    return THierTextGridView::DoMenuCommand(command);
}

void TMainListItemHierKarteiView::DoSetupMenus()
{
    // The inherited method runs first, since it may enable commands that are switched off again
    // below.
    THierTextGridView::DoSetupMenus();
    for (const int16_t command : {kMainListSelectAll, int16_t{1024}, int16_t{1025}, kMainListCopy})
        EnableCommand(command, false);
}

bool TMainListItemHierKarteiView::WantsToBeTarget()
{
    return false;
}

void TMainListItemHierKarteiView::GetContentSize(VPoint& size)
{
    THierTextGridView::GetContentSize(size);
    if (TScroller* scroller = GetScroller(false)) {
        // At least as large as the visible area, so the list also covers the space below its last
        // row: a content height of 200 in a scroller of 500 becomes 500.
        size.v = std::max(size.v, scroller->fSize.v);
        size.h = std::max(size.h, scroller->fSize.h);
    }
}

bool TMainListItemHierKarteiView::ApplyFillColor(cg::Context* context)
{
    // The source list stands on the window's own background.
    if (context)
        context->SetFillColor(ui::ThemeBrushColor(ui::kThemeBrushModelessDialogBackgroundActive));
    return true;
}

void TMainListItemHierKarteiView::SetupContextMenu(TContextMenuItemList* list)
{
    if (!list)
        return;
    if (TMainListItem* item = SelectedOrRootItem()) {
        try {
            item->AddContextMenuItems(list);
        } catch (...) {
            ReleaseEntity(item);
            throw;
        }
        ReleaseEntity(item);
    }
    // The text says what the command will do, so it depends on the present state: text 6 while
    // badges are shown, text 5 while they are not. The view itself handles the command.
    AddMainListTextEntry(list, this, fShowBadges ? 6 : 5, kMainListBadgeToggleCommand, true);
}

void TMainListItemHierKarteiView::DrawColumnSeparator(cg::Context*, int16_t, const CGRect&)
{
}

bool TMainListItemHierKarteiView::IsValidCell(GridCell cell)
{
    // fGeometryOnly lifts the rule below for measuring. Otherwise a group row is no valid cell,
    // which is what keeps it from being selected.
    if (fGeometryOnly)
        return THierTextGridView::IsValidCell(cell);
    TMainListItemHierKartei* list = GetSourceList();
    if (!list || cell.v <= 0 || cell.v > list->GetSize() || !THierTextGridView::IsValidCell(cell))
        return false;
    TMainListItem* item = list->ItemOfRow(cell.v);
    return item && item->fSelectable;
}

VRect TMainListItemHierKarteiView::GetCellRect(GridCell cell)
{
    // Group rows are drawn and clicked like the others; only selecting
    // them is refused.
    const bool geometry = fGeometryOnly;
    // Has to go back to its earlier value on failure too: left on, it would make group rows
    // selectable.
    fGeometryOnly = true;
    VRect rect;
    try {
        rect = THierTextGridView::GetCellRect(cell);
    } catch (...) {
        fGeometryOnly = geometry;
        throw;
    }
    fGeometryOnly = geometry;
    return rect;
}

void TMainListItemHierKarteiView::SetHighlightFill(cg::Context* context)
{
    if (!context)
        return;
    TView* super = fSuperView;
    const bool active = super && super->fHLState == kHiliteActive && IsTarget();
    // The alternate primary highlight is the palette's active highlight,
    // which the primary highlight brush gives here.
    context->SetFillColor(ui::ThemeBrushColor(active ? ui::kThemeBrushPrimaryHighlightColor
                                                     : ui::kThemeBrushSecondaryHighlightColor));
}

void TMainListItemHierKarteiView::DeleteRows(int16_t first, int16_t count)
{
    // Moves the recorded selection along with the rows. With row 5 selected, deleting rows 2 and 3
    // gives 3, deleting row 7 changes nothing, and deleting rows 4 to 6 gives 0. In the last case
    // the force flag is set, because the row now recorded was not really opened and SelectRow
    // would otherwise see nothing to do.
    if (count > 0 && fSelectedRow > 0) {
        if (fSelectedRow >= first + count) {
            fSelectedRow = static_cast<int16_t>(fSelectedRow - count);
        } else if (fSelectedRow >= first) {
            fSelectedRow = 0;
            fForceReselect = true;
        }
    }
    THierTextGridView::DeleteRows(first, count);
}

void TMainListItemHierKarteiView::InsertRows(int16_t before, int16_t count, int16_t height)
{
    // With row 5 selected, two rows inserted before row 3 or before row 5 itself give 7, and
    // before row 6 it stays 5. No item is opened or closed, as the selected one is still the same.
    if (count > 0 && fSelectedRow > 0 && fSelectedRow >= before)
        fSelectedRow = static_cast<int16_t>(fSelectedRow + count);
    THierTextGridView::InsertRows(before, count, height);
}

std::string TMainListItemHierKarteiView::GetTypeSelectText(int16_t row)
{
    TMainListItemHierKartei* list = GetSourceList();
    TMainListItem* item = list ? list->ItemOfRow(row) : nullptr;
    if (!item || row <= 0)
        return {};
    // Typing selects by the title in column 1, as it is shown.
    std::string text;
    item->GetColumnText(1, 0, text);
    return text;
}

void TMainListItemHierKarteiView::FillTypeSelectPrototype(TEntity* prototype, const std::string& typed)
{
    if (TMainListItem* item = AsMainListItem(prototype)) {
        item->fParentID = 0;
        item->fTitle = typed.substr(0, 51);
    }
}

void TMainListItemHierKarteiView::DrawItemIcon(cg::Context* context, TCGImageView* icon, CGRect& textRect)
{
    const float dx = static_cast<float>(fColumnGap) / 4.0f;
    const float dy = static_cast<float>(fRowGap) / 4.0f;
    // A square as tall as the row, at the row's left.
    const float side = textRect.size.height + 2 * dy;
    const CGRect square{{textRect.origin.x - dx, textRect.origin.y - dy}, {side, side}};
    if (icon && context)
        icon->DrawImage(context, square);
    // Example: with a column gap of 8, a row gap of 4 and a text height of 14, the square starts 2
    // left and 1 above the text and has a side of 16. The text then moves right by 16 + 5 = 21 and
    // loses as much width, but not below 0.
    textRect.origin.x += square.size.height + 5;
    textRect.size.width = std::max(0.0f, textRect.size.width - square.size.height - 5);
}

void TMainListItemHierKarteiView::DrawCellText(cg::Context* context, const CGRect& rect, GridCell cell)
{
    TMainListItemHierKartei* list = GetSourceList();
    TMainListItem* item = list ? list->ItemOfRow(cell.v) : nullptr;
    if (!item || cell.v <= 0) {
        THierTextGridView::DrawCellText(context, rect, cell);
        return;
    }
    // Held while icon and badge are drawn, because ItemOfRow gives no use of its own.
    item->Retain();
    CGRect text = rect;
    try {
        if (item->fIcon)
            DrawItemIcon(context, item->fIcon, text);
        if (item->fBadge && fShowBadges && !item->fBadge->fText.empty() && context) {
            const cg::Rect row{{rect.origin.x, rect.origin.y}, {rect.size.width, rect.size.height}};
            // The badge gets the whole cell to place itself in, not the part left beside the icon.
            // The text then gives up the badge's width, so that the two do not overlap.
            item->fBadge->Draw(*context, row);
            text.size.width = std::max(0.0f, text.size.width - item->fBadge->fWidth);
        }
        // Face and colour are set for every row, so a group's bold grey does not carry over to the
        // next one. The inherited drawing below uses this style.
        fMeasuringStyle.face = item->fSelectable ? uint8_t{0} : kMainListBoldFace;
        fMeasuringStyle.color = item->fSelectable ? kMainListRowText : kMainListGroupText;
    } catch (...) {
        ReleaseEntity(item);
        throw;
    }
    ReleaseEntity(item);
    THierTextGridView::DrawCellText(context, text, cell);
}

bool TMainListItemHierKarteiView::IsDrawingSuspended()
{
    // The source list keeps drawing through bulk updates of the records.
    return false;
}

TCommand* TMainListItemHierKarteiView::NewDragRowCommand(EventInfo& event)
{
    // Rows are selected, never dragged.
    return NewCellSelectCommand(event);
}

// The rows are no records to be edited here, so the commands to delete, cut, copy, paste, create
// and open make nothing; a row offers its own commands through its context menu instead.
TCommand* TMainListItemHierKarteiView::MakeDeleteCommand(int16_t)
{
    return nullptr;
}

TCommand* TMainListItemHierKarteiView::MakeCutCopyCommand(int16_t)
{
    return nullptr;
}

TCommand* TMainListItemHierKarteiView::MakePasteCommand(int16_t)
{
    return nullptr;
}

TCommand* TMainListItemHierKarteiView::MakeNewCommand(int16_t)
{
    return nullptr;
}

TCommand* TMainListItemHierKarteiView::MakeOpenCommand(int16_t)
{
    return nullptr;
}

void TMainListItemHierKarteiView::ToggleBadges()
{
    fShowBadges = !fShowBadges;
    if (gPreferences) {
        // Written at once, so the choice is there for InitFromResource next time. Without
        // preferences it holds for this view only.
        gPreferences->SetBoolean(fShowBadges, kShowBadgesPreference);
        gPreferences->WritePreferences();
    }
    Invalidate();
}

TView* TMainListItemHierKarteiView::GetContentArea()
{
    TView* window = GetWindow();
    return window ? window->FindSubView(kContentAreaIdentifier) : nullptr;
}

void TMainListItemHierKarteiView::RefreshOverviewIfSelected()
{
    if (fSelectedRow <= 0)
        return;
    TMainListItemHierKartei* list = GetSourceList();
    if (auto* overview = dynamic_cast<TMainListTopOverviewItem*>(list ? list->ItemOfRow(fSelectedRow) : nullptr))
        overview->RefreshSoon();
}

// Starts a search from the criteria that the selected row suggests. Normally the query becomes a
// row among the searches and is selected; with the option key it opens in a window of its own
// instead.
void TMainListItemHierKarteiView::SearchFromSelection()
{
    TMainListItem* item = SelectedOrRootItem();
    if (!item)
        return;
    TSicht* query = nullptr;
    try {
        query = item->NewQuerySicht();
    } catch (...) {
        ReleaseEntity(item);
        throw;
    }
    if (!query) {
        ReleaseEntity(item);
        return;
    }
    // The window gets an independent copy that can be stored, together with the use it was made
    // with. The query itself is not needed any longer and is released.
    if (IsOptionKeyDown()) {
        TSicht* copy = nullptr;
        try {
            copy = item->CopySicht(query, false);
        } catch (...) {
            ReleaseEntity(query);
            ReleaseEntity(item);
            throw;
        }
        ReleaseEntity(query);
        ReleaseEntity(item);
        if (copy)
            copy->OpenEditWindow(nullptr, false, nullptr);
        return;
    }
    ReleaseEntity(item);
    TMainListTopSearchItem* searches = GetSearchItem();
    if (!searches) {
        ReleaseEntity(query);
        return;
    }
    // The new search row takes over the query's use, so it is not released here.
    searches->AddSearch(query);
    TMainListItemHierKartei* list = GetSourceList();
    // AddChild puts the newest at position 1. It is then selected with opening on selection
    // switched on, which shows it in the content area.
    auto* newest = static_cast<TMainListItem*>(searches->fChildren->At(1));
    const int32_t row = list->RowOfItem(list->FindItemByID(newest->GetID()));
    if (row > 0)
        TMultiColumnTextListView::SelectRow(static_cast<int16_t>(row), false, true, true);
}

// Adds the protocol's row with the selection kept, and only afterwards selects the new row if the
// record asks for it.
void TMainListItemHierKarteiView::AddProtocol(MainListProtocol* protocol)
{
    if (!protocol)
        return;
    int32_t newID = 0;
    ChangeMainListRowsKeepingSelection(this, [&] {
        TMainListItem* remembered = RememberSelection();
        try {
            if (TMainListTopProtocolsItem* group = GetProtocolsItem()) {
                group->AddProtocol(*protocol);
                // The id is kept and not the row number, because the number is known only once all
                // changes are done.
                newID = static_cast<TMainListItem*>(group->fChildren->At(1))->GetID();
            }
        } catch (...) {
            RestoreSelection(remembered);
            throw;
        }
        RestoreSelection(remembered);
    });
    // Outside the change above on purpose: inside it opening on selection is off, and the row
    // would be highlighted but not shown.
    if (protocol->selectRow && newID != 0) {
        TMainListItemHierKartei* list = GetSourceList();
        const int32_t row = list->RowOfItem(list->FindItemByID(newID));
        if (row > 0)
            TMultiColumnTextListView::SelectRow(static_cast<int16_t>(row), false, true, true);
    }
}

void TMainListItemHierKarteiView::AddSelectionStandardMenuItems(TContextMenuItemList* list)
{
    if (TMainListItem* item = SelectedOrRootItem()) {
        try {
            item->AddStandardContextMenuItems(list);
        } catch (...) {
            ReleaseEntity(item);
            throw;
        }
        ReleaseEntity(item);
    }
}

void TMainListItemHierKarteiView::SelectItemByID(int32_t parentID, int32_t id)
{
    TMainListItemHierKartei* list = GetSourceList();
    if (!list)
        return;
    // The parent is opened first, because the children of a closed group have no rows, and perhaps
    // no items yet, so the lookup below could miss them.
    if (parentID != 0)
        if (TMainListItem* parent = FindMainListItem(parentID)) {
            try {
                if (!IsExpanded(parent))
                    Expand(parent);
            } catch (...) {
                ReleaseEntity(parent);
                throw;
            }
            ReleaseEntity(parent);
        }
    TMainListItem* item = FindMainListItem(id);
    if (!item)
        return;
    // The item was looked up only to see that it exists; from here the row number is enough. Its
    // use is given back before the selection can change any rows.
    const int32_t row = list->RowOfItem(list->FindItemByID(id));
    ReleaseEntity(item);
    if (row <= 0)
        return;
    // A row already highlighted is selected directly; any other through
    // the grid's selection change.
    if (row == FirstSelectedRow())
        SelectRow(static_cast<int16_t>(row));
    else
        TMultiColumnTextListView::SelectRow(static_cast<int16_t>(row), false, true, true);
    RevealSelection(true);
}

void TMainListItemHierKarteiView::SetItemSumBadge(TMainListItem* item, bool redraw)
{
    if (!item || !item->fBadge || std::isinf(fIncomingSum))
        return;
    // With nothing pending the text is emptied, which hides the badge altogether and avoids
    // showing a zero.
    if (fIncomingSum == 0 && fOutgoingSum == 0) {
        item->fBadge->SetText("");
    } else {
        // Example: 50000 incoming and 12000 outgoing give 38000 in the positive colours. The other
        // way round it is the same text in the negative colours, because the colour stands for the
        // sign.
        const double difference = fIncomingSum - fOutgoingSum;
        const bool negative = difference < 0;
        item->fBadge->SetFillColor(negative ? fNegativeFill : fPositiveFill);
        item->fBadge->SetStrokeColor(negative ? fNegativeStroke : fPositiveStroke);
        item->fBadge->SetText(CentsToBetragStr(std::fabs(difference)));
    }
    // While CreateChildren is still making the row there is nothing to redraw, so it passes false.
    // A row below a closed group has no number and is skipped.
    if (redraw)
        if (TMainListItemHierKartei* list = GetSourceList())
            if (const int32_t row = list->RowOfItem(list->FindItemByID(item->GetID())); row > 0)
                InvalidateRow(static_cast<int16_t>(row));
}

void TMainListItemHierKarteiView::SetPendingSums(double outgoing, double incoming)
{
    // Kept even when the row does not exist yet: CreateChildren asks SetItemSumBadge for the badge
    // when it makes the row later. Note the order, outgoing before incoming.
    fOutgoingSum = outgoing;
    fIncomingSum = incoming;
    TMainListItem* item = FindMainListItem(kMainListAktuell);
    if (!item)
        return;
    try {
        SetItemSumBadge(item, true);
    } catch (...) {
        ReleaseEntity(item);
        throw;
    }
    ReleaseEntity(item);
}

void TMainListItemHierKarteiView::SetTotalBalance(double amount)
{
    TMainListItem* item = FindMainListItem(kMainListKonten);
    if (!item)
        return;
    // Colour and sign work as in SetItemSumBadge, but a total of 0 is shown here and counts as
    // positive.
    if (item->fBadge) {
        const bool negative = amount < 0;
        item->fBadge->SetFillColor(negative ? fNegativeFill : fPositiveFill);
        item->fBadge->SetStrokeColor(negative ? fNegativeStroke : fPositiveStroke);
        item->fBadge->SetText(CentsToBetragStr(std::fabs(amount)));
        if (TMainListItemHierKartei* list = GetSourceList())
            if (const int32_t row = list->RowOfItem(list->FindItemByID(item->GetID())); row > 0)
                InvalidateRow(static_cast<int16_t>(row));
    }
    ReleaseEntity(item);
}

// ---- changes of own accounts and saved views

void TMainListItemHierKarteiView::EntityChanged(uint32_t event, TEntity* entity, uint32_t typeCode, int32_t id)
{
    // Only insertions, deletions and updates of own accounts and saved views change rows here.
    // Everything else goes to the inherited method, so the two never handle the same message.
    if ((typeCode != kEigenkontoType && typeCode != kSichtType) || !IsMainListChange(event)) {
        THierTextGridView::EntityChanged(event, entity, typeCode, id);
        return;
    }
    if (!GetSourceList())
        return;
    ChangeMainListRowsKeepingSelection(this, [&] {
        TMainListItem* remembered = RememberSelection();
        try {
            if (typeCode == kEigenkontoType) {
                // A message may come with the entity or with its id alone. Both ways end with one
                // use of it, released after the change; an entity that cannot be loaded any more
                // changes nothing.
                TEigenkonto* account = dynamic_cast<TEigenkonto*>(entity);
                if (account)
                    account->Retain();
                else
                    account = MainListNeighbours().GetEigenkonto(id);
                if (account) {
                    try {
                        ChangeAccountBooks(event, account);
                    } catch (...) {
                        ReleaseEntity(account);
                        throw;
                    }
                    ReleaseEntity(account);
                }
            } else {
                TSicht* sicht = dynamic_cast<TSicht*>(entity);
                if (sicht)
                    sicht->Retain();
                else
                    sicht = MainListNeighbours().GetSicht(id);
                if (sicht) {
                    try {
                        ChangeSichten(event, sicht);
                    } catch (...) {
                        ReleaseEntity(sicht);
                        throw;
                    }
                    ReleaseEntity(sicht);
                }
            }
        } catch (...) {
            RestoreSelection(remembered);
            throw;
        }
        RestoreSelection(remembered);
    });
}

namespace {

// The change of one row of a group (account books or saved views) as the
// change messages tell it: `listed` says whether the thing belongs in the
// group, `name` is its current name, `find` the row item standing for it,
// `make` a new one.
template <class Find, class Make>
void ChangeMainListGroupRow(TMainListItemHierKarteiView* view, int32_t groupID, uint32_t event, bool listed,
                    const std::string& name, Find find, Make make, const std::function<void(TMainListItem*)>& changed)
{
    // Brings one group up to date after a message. An open group gains, loses or renames a row; in
    // a closed one only the number of children is corrected, because its rows are made afresh when
    // it opens.
    TMainListItemHierKartei* list = view->GetSourceList();
    TMainListItem* group = FindMainListItem(groupID);
    if (!group)
        Failure(-108, 0);
    // Gives back the uses that FindMainListItem, make and find hand out, on every way out of the
    // branches below.
    struct Release {
        TMainListItem* item;
        ~Release() { ReleaseEntity(item); }
    } releaseGroup{group};
    THierItem* node = list->FindItemByID(groupID);
    auto insert = [&] {
        if (!listed)
            return;
        // The tree's node holds the new row after EntityAdded, so the use it was made with ends
        // with this block.
        TMainListItem* child = make(group);
        Release releaseChild{child};
        list->EntityAdded(child, true, false);
    };
    if (event == kEntityInserted) {
        insert();
        return;
    }
    if (node && node->IsExpanded()) {
        TMainListItem* item = find(list);
        if (!item) {
            // An update without a row means that the account or view was not listed until now.
            // insert adds it if it is listed today and does nothing otherwise.
            if (event == kEntityUpdated)
                insert();
            return;
        }
        Release releaseItem{item};
        // An update can also take a row away, namely when the thing still exists but no longer
        // belongs in the group.
        if (event == kEntityDeleted || (event == kEntityUpdated && !listed)) {
            list->EntityRemoved(item, true);
        } else if (event == kEntityUpdated) {
            // Cut like the titles in the rows' initialisers. Compared uncut, a name of more than
            // 255 characters would look changed at every message. The sort key follows the title,
            // since the row may have to move.
            const std::string title = name.substr(0, 255);
            if (item->fTitle != title) {
                item->fTitle = title;
                item->fSortKey = title;
                list->EntityChanged(item, 0, true);
            }
            // Called even when the name is the same, because the message may concern other
            // properties, such as the options that an open account book has copied.
            if (changed)
                changed(item);
        }
        return;
    }
    if (!node)
        return;
    // A listed thing that was deleted takes one off, but not below 0. After an update it is not
    // known whether the thing joined or left, so the group counts again, limited to the 16 bits of
    // the node.
    if (event == kEntityDeleted && listed)
        node->fChildCount = static_cast<int16_t>(std::max(0, node->fChildCount - 1));
    else if (event == kEntityUpdated)
        node->fChildCount = static_cast<int16_t>(std::clamp<int32_t>(group->CountChildren(), 0, INT16_MAX));
    // The group's row is drawn again with its new count, provided it is in the list.
    if (const int32_t row = list->RowOfItem(node); row > 0)
        view->InvalidateRow(static_cast<int16_t>(row));
}

} // namespace

void TMainListItemHierKarteiView::ChangeAccountBooks(uint32_t event, TEigenkonto* account)
{
    std::string name;
    account->GetDisplayName(name);
    ChangeMainListGroupRow(
        this, kMainListKontobuecher, event, MainListNeighbours().IsInKontenliste(account), name,
        [account](TMainListItemHierKartei* list) { return list->FindItemForAccount(account); },
        [account](TMainListItem* group) -> TMainListItem* {
            auto* books = dynamic_cast<TMainListTopKontobuchItem*>(group);
            if (!books)
                Failure(-108, 0);
            return books->NewKontobuchItem(account);
        },
        [this, account](TMainListItem*) {
            // The book shown keeps its copy of the account's options.
            MainListNeighbours().AccountOptionsChanged(account, GetContentArea());
        });
}

void TMainListItemHierKarteiView::ChangeSichten(uint32_t event, TSicht* sicht)
{
    std::string name;
    sicht->GetName(name);
    ChangeMainListGroupRow(
        this, kMainListSichten, event, sicht->IsInMenu(), name,
        [sicht](TMainListItemHierKartei* list) { return list->FindItemForSicht(sicht); },
        [sicht](TMainListItem* group) -> TMainListItem* {
            auto* views = dynamic_cast<TMainListTopSichtenItem*>(group);
            if (!views)
                Failure(-108, 0);
            return views->NewSichtItem(sicht);
        },
        nullptr);
}

// ---- the adorner

bool TMainListItemHierKarteiViewAdorner::ApplyFillColor(cg::Context* context)
{
    if (context)
        context->SetFillColor(ui::ThemeBrushColor(ui::kThemeBrushModelessDialogBackgroundActive));
    return true;
}

void TMainListItemHierKarteiViewAdorner::DrawFrame(cg::Context*, const CGRect&, int16_t, float)
{
}

void TMainListItemHierKarteiViewAdorner::DrawBackgroundExtra(cg::Context*, const cg::Shape*)
{
}

TCommand* TMainListItemHierKarteiViewAdorner::DoMouseCommand(VPoint point, EventInfo& event, VPoint tolerance)
{
    // A click that reaches the adorner has met no row, so it clears the selection. Nil means that
    // there is no mouse movement to follow.
    if (TMultiColumnTextListView* list = GetListView()) {
        list->SelectNone(true);
        return nullptr;
    }
    return TNoDrawListAdorner::DoMouseCommand(point, event, tolerance);
}

// ------------------------------------------------------------ the overview

namespace {

constexpr int32_t kOverviewFixedHeight = 310;
constexpr int32_t kOverviewSectionGap = 16;
constexpr int32_t kOverviewAmountWidth = 110;
// In ticks, 60 to the second: two seconds on top of the time to midnight, so that the new day has
// begun when the overview asks for the date.
constexpr int32_t kOverviewMidnightExtra = 120;
constexpr int32_t kOverviewBusyRetry = 60;
constexpr int32_t kOverviewResizeTicks = 5;
// Height changes up to this much do not start a refresh, as Resize compares with it.
constexpr int32_t kOverviewResizeSlack = 14;
constexpr int16_t kOverviewNormalColour = 4;
constexpr int16_t kOverviewRedColour = 32;
// The application font: the theme's font under our platform layer.
constexpr const char* kOverviewFont = "";

// Puts the first letter into the highest byte: ASum becomes 0x4153756D. The step through uint8_t
// keeps a character above 127 from spreading its sign into the other bytes.
constexpr uint32_t OverviewID(const char (&code)[5])
{
    return (uint32_t(uint8_t(code[0])) << 24) | (uint32_t(uint8_t(code[1])) << 16) |
           (uint32_t(uint8_t(code[2])) << 8) | uint32_t(uint8_t(code[3]));
}

// Replaces every ^0 by the number. The search goes on behind the inserted digits, so they are not
// read again.
std::string ReplaceCount(std::string text, int32_t count)
{
    const std::string number = std::to_string(count);
    for (size_t at = text.find("^0"); at != std::string::npos; at = text.find("^0", at + number.size()))
        text.replace(at, 2, number);
    return text;
}

} // namespace

// Shares out the rows that fit below the fixed parts of the page, at least one. A total of 11
// gives 5 for orders and 6 for accounts; a total of 1 gives the single row to the accounts,
// because the halving rounds down.
OverviewRows StartOverviewRows(int32_t height)
{
    OverviewRows rows;
    rows.total = std::max<int32_t>(1, (height - kOverviewFixedHeight) / kOverviewRowHeight);
    rows.orders = rows.total / 2;
    rows.accounts = rows.total - rows.orders;
    return rows;
}

// Accounts that need fewer rows pass the rest to the orders: of 11 rows with 6 for accounts, 4
// accounts leave 7 for orders. This has to run before the orders are collected, as it sets how
// many of them are kept.
void FitOverviewRowsToAccounts(OverviewRows& rows, int32_t accountCount)
{
    if (accountCount < rows.accounts) {
        rows.orders = rows.total - accountCount;
        rows.accounts = accountCount;
    }
}

// Splits the order rows between incoming and outgoing and passes unused ones on, in the end back
// to the accounts. Example: 11 rows, 6 for 9 accounts, 5 for orders, one order each way. The split
// 2 and 3 first becomes 4 and 1, then 1 and 1, and the accounts take 11 - 1 - 1 = 9. The three
// parts never exceed the total.
void FitOverviewRowsToOrders(OverviewRows& rows, int32_t accountCount, int32_t incomingCount, int32_t outgoingCount)
{
    rows.incoming = rows.orders / 2;
    rows.outgoing = rows.orders - rows.incoming;
    if (outgoingCount < rows.outgoing) {
        rows.incoming = rows.orders - outgoingCount;
        rows.outgoing = outgoingCount;
    }
    if (incomingCount < rows.incoming)
        rows.incoming = incomingCount;
    if (rows.incoming < incomingCount && rows.orders - rows.outgoing > 0)
        rows.incoming = std::min(incomingCount, rows.orders - rows.outgoing);
    if (rows.outgoing < outgoingCount && rows.orders - rows.incoming > 0)
        rows.outgoing = std::min(outgoingCount, rows.orders - rows.incoming);
    if (rows.accounts < accountCount && rows.total - rows.incoming - rows.outgoing > 0)
        rows.accounts = std::min(accountCount, rows.total - rows.incoming - rows.outgoing);
}

int32_t OverviewTicksToMidnight(int32_t hours, int32_t minutes, int32_t seconds)
{
    // Example: at 23:59:00 there are 86400 - 86340 = 60 seconds left, which gives 3600 ticks. At
    // 0:00:00 it is a full day, 5184000 ticks, which fits into 32 bits.
    return (86400 - (hours * 3600 + minutes * 60 + seconds)) * 60;
}

std::vector<MainListItemNeighbours::OverviewAccount> MainListItemNeighbours::OverviewAccounts()
{
    std::vector<OverviewAccount> accounts;
    for (TEigenkonto* account : OwnAccounts()) {
        // Only accounts that count in the totals appear, with every amount taken in euros so that
        // they can be added up. Name and figures are copied, so the account can be released right
        // away.
        if (account->IsOptionKSUM()) {
            OverviewAccount made;
            made.name = account->GetBezeichnung();
            made.balance = account->GetKontostandIn(kWaehrungEUR);
            made.creditLine = account->GetKreditlimitIn(kWaehrungEUR);
            made.red = account->fOptionKRED;
            accounts.push_back(made);
        }
        ReleaseEntity(account);
    }
    return accounts;
}

std::vector<MainListItemNeighbours::OverviewOrder> MainListItemNeighbours::PendingOrders(int32_t day)
{
    std::vector<OverviewOrder> orders;
    if (!gCurrentDatabase)
        return orders;
    // The pending entries booked from day 0 up to the day.
    auto* pending = new TSubRangeKontoeintragKartei();
    try {
        pending->InitSubRangeKontoeintragKartei(kKontoeintragType, kKontoeintragKeyBuchungsdatum, 4);
        // Both ends of the range are record images in which only the booking date key is filled
        // in. Starting at day 0 takes in overdue entries as well.
        std::array<uint8_t, kKontoeintragRecordLength> low{};
        std::array<uint8_t, kKontoeintragRecordLength> high{};
        MakeBuchungsdatumKey(low.data(), 0);
        MakeBuchungsdatumKey(high.data(), day);
        pending->SetBereich(low.data(), high.data());
        const int32_t count = pending->GetSize();
        for (int32_t position = 1; position <= count; ++position) {
            TEntity* entity = pending->GetEntity(position, 0);
            auto* entry = dynamic_cast<TKontoeintrag*>(entity);
            if (entry) {
                OverviewOrder order;
                order.blocked = entry->IsGesperrt();
                order.incoming = entry->GetVorzeichenFuerArt(entry->GetKind()) > 0;
                // The amount is without sign, and incoming carries the direction. CollectOrders
                // relies on this when it adds to two separate sums.
                order.amount = std::fabs(entry->GetZahlbetrag(kWaehrungEUR, static_cast<DMYLong>(day)));
                order.text = entry->GetFremdkontoName() + ": " + entry->GetVerwendungszweck(1);
                orders.push_back(order);
            }
            if (entity)
                ReleaseEntity(entity);
        }
    } catch (...) {
        // The list was made for this call alone and is freed on both ways out; the orders are
        // copies and do not need it.
        pending->Free();
        throw;
    }
    pending->Free();
    return orders;
}

void MainListItemNeighbours::LocalTime(int32_t& hours, int32_t& minutes, int32_t& seconds)
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    hours = local.tm_hour;
    minutes = local.tm_min;
    seconds = local.tm_sec;
}

MA_DEFINE_CLASS(TMainListTopOverviewItemView, TView)
MA_DEFINE_CLASS(TMainListTopOverviewItemViewIdler, TEvtHandler)

void TMainListTopOverviewItemViewIdler::IOverviewIdler(TMainListTopOverviewItemView* view)
{
    InitEvtHandler(nullptr);
    // Borrowed: the view frees its idler and clears this pointer first.
    fView = view;
    ScheduleMidnight();
}

void TMainListTopOverviewItemViewIdler::ScheduleMidnight()
{
    int32_t hours = 0, minutes = 0, seconds = 0;
    MainListNeighbours().LocalTime(hours, minutes, seconds);
    SetIdleFrequency(OverviewTicksToMidnight(hours, minutes, seconds) + kOverviewMidnightExtra, kIdleAlways);
}

// 0 recomputes at once; any other number replaces the wait in progress, so repeated calls push the
// refresh back and several changes end in one refresh.
void TMainListTopOverviewItemViewIdler::RefreshIn(int32_t ticks)
{
    if (ticks != 0) {
        SetIdleFrequency(ticks, kIdleAlways);
        return;
    }
    if (fView) {
        fView->Recalculate();
        fView->Invalidate();
    }
}

bool TMainListTopOverviewItemViewIdler::DoIdle()
{
    const bool result = TEvtHandler::DoIdle();
    // While a run with the bank is under way nothing is computed and the idler tries again 60
    // ticks later. Once it has computed, it returns to the wait for midnight, also after a short
    // wait set by RefreshIn.
    if (MainListNeighbours().ExecutionRunning()) {
        SetIdleFrequency(kOverviewBusyRetry, kIdleAlways);
        return result;
    }
    if (fView) {
        fView->Recalculate();
        fView->Invalidate();
    }
    ScheduleMidnight();
    return result;
}

void TMainListTopOverviewItemView::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record,
                                                    int32_t length, int32_t& position)
{
    fIncomingSum = fOutgoingSum = fBalanceSum = fCreditLineSum = 0;
    fIncomingCount = fOutgoingCount = fAccountCount = fRedAccountCount = 0;
    fDay = static_cast<int32_t>(Today());
    fItem = nullptr;
    // Nil before the inherited initialiser runs, so that a Resize during it finds no idler in
    // RefreshIn and has no effect there.
    fIdler = nullptr;
    TView::InitFromResource(document, superview, record, length, position);
    auto* idler = new TMainListTopOverviewItemViewIdler();
    idler->IOverviewIdler(this);
    fIdler = idler;
}

void TMainListTopOverviewItemView::Free()
{
    // Item and idler both point back to this view, so both pointers are cleared before it goes.
    // The idler is stopped before it is freed, so that it is not called again.
    if (fItem) {
        fItem->fOverviewView = nullptr;
        fItem = nullptr;
    }
    fIncomingList.clear();
    fOutgoingList.clear();
    if (fIdler) {
        fIdler->SetIdleFrequency(0, kNoIdle);
        fIdler->fView = nullptr;
        fIdler->Free();
        fIdler = nullptr;
    }
    TView::Free();
}

void TMainListTopOverviewItemView::Resize(int32_t width, int32_t height, bool invalidate)
{
    // The number of rows depends on the height, but rebuilding at every step of a resize would be
    // wasteful. Each larger step sets the short wait again, and the rows are rebuilt when the
    // steps stop. The test has to come before the inherited call changes fSize.
    if (std::abs(height - fSize.v) > kOverviewResizeSlack)
        RefreshIn(kOverviewResizeTicks);
    TView::Resize(width, height, invalidate);
}

// A part missing from the resource is a failure, so the methods that fill the sections use the
// result without testing it.
TView* TMainListTopOverviewItemView::Part(uint32_t identifier)
{
    TView* found = FindSubView(identifier);
    if (!found)
        Failure(-108, 0);
    return found;
}

void TMainListTopOverviewItemView::RefreshIn(int32_t ticks)
{
    if (fIdler)
        fIdler->RefreshIn(ticks);
}

namespace {

// Stacks the four sections, each 16 below the one before: accounts at 10 with a height of 100 put
// the transfers at 126. Each position is read from the section just moved, so the order of the
// calls matters. The page then ends with the totals.
void PlaceOverviewSections(TMainListTopOverviewItemView* view)
{
    TView* accounts = view->Part(OverviewID("KStd"));
    TView* transfers = view->Part(OverviewID("UeFl"));
    TView* debits = view->Part(OverviewID("LsFl"));
    TView* totals = view->Part(OverviewID("ASum"));
    transfers->MoveTo(accounts->fLocation.h, accounts->fLocation.v + accounts->fSize.v + kOverviewSectionGap, true);
    debits->MoveTo(transfers->fLocation.h, transfers->fLocation.v + transfers->fSize.v + kOverviewSectionGap, true);
    totals->MoveTo(debits->fLocation.h, debits->fLocation.v + debits->fSize.v + kOverviewSectionGap, true);
    TView* page = view->Part(OverviewID("over"));
    page->Resize(page->fSize.h, totals->fLocation.v + totals->fSize.v, true);
}

void EmptyOverviewList(TMainListTopOverviewItemView* view, uint32_t listID, uint32_t sectionID)
{
    TView* list = view->Part(listID);
    TView* section = view->Part(sectionID);
    while (list->CountSubViews() > 0) {
        auto* row = static_cast<TView*>(list->fSubViews->At(1));
        list->RemoveSubView(row);
        row->Free();
    }
    // The section gives up the height of its list before the list itself shrinks to 0; the other
    // way round it would subtract 0. It undoes what the Fill methods add, so that sections do not
    // grow with every refresh.
    section->Resize(section->fSize.h, section->fSize.v - list->fSize.v, true);
    list->Resize(list->fSize.h, 0, true);
}

} // namespace

void TMainListTopOverviewItemView::ResetSections()
{
    EmptyOverviewList(this, OverviewID("kont"), OverviewID("KStd"));
    EmptyOverviewList(this, OverviewID("uebs"), OverviewID("UeFl"));
    EmptyOverviewList(this, OverviewID("last"), OverviewID("LsFl"));
    PlaceOverviewSections(this);
}

// Rebuilds the whole overview from the stored data: old rows out, sums to 0, accounts, orders,
// then the new rows. It can be called at any time, as it keeps nothing from the run before.
void TMainListTopOverviewItemView::Recalculate()
{
    ResetSections();
    fRows = StartOverviewRows(fSize.v);
    fIncomingSum = fOutgoingSum = fBalanceSum = fCreditLineSum = 0;
    fIncomingCount = fOutgoingCount = fAccountCount = fRedAccountCount = 0;
    fDay = static_cast<int32_t>(Today());
    fIncomingList.clear();
    fOutgoingList.clear();
    try {
        // The order is fixed. The accounts have to be counted before their spare rows can go to
        // the orders, CollectOrders keeps no more orders than fRows.orders, and the final split
        // needs both order counts.
        SumAccounts();
        FitOverviewRowsToAccounts(fRows, fAccountCount);
        CollectOrders();
        FitOverviewRowsToOrders(fRows, fAccountCount, fIncomingCount, fOutgoingCount);
        FillSections();
    } catch (...) {
        // The collected orders serve only to fill the rows, so they are dropped on both ways out.
        fIncomingList.clear();
        fOutgoingList.clear();
        throw;
    }
    fIncomingList.clear();
    fOutgoingList.clear();
}

void TMainListTopOverviewItemView::SumAccounts()
{
    fAccounts = MainListNeighbours().OverviewAccounts();
    for (const auto& account : fAccounts) {
        fBalanceSum += account.balance;
        fCreditLineSum += account.creditLine;
        ++fAccountCount;
        if (account.red)
            ++fRedAccountCount;
    }
}

void TMainListTopOverviewItemView::CollectOrders()
{
    // Blocked orders count nowhere. All others enter sum and count, but only the first
    // fRows.orders of each direction are kept, since neither direction can ever get more rows than
    // that.
    for (const auto& order : MainListNeighbours().PendingOrders(fDay)) {
        if (order.blocked)
            continue;
        if (order.incoming) {
            fIncomingSum += order.amount;
            if (++fIncomingCount <= fRows.orders)
                fIncomingList.push_back(order);
        } else {
            fOutgoingSum += std::fabs(order.amount);
            if (++fOutgoingCount <= fRows.orders)
                fOutgoingList.push_back(order);
        }
    }
}

void TMainListTopOverviewItemView::FillSections()
{
    FillAccounts(Part(OverviewID("KStd")));
    FillTransfers(Part(OverviewID("UeFl")));
    FillDebits(Part(OverviewID("LsFl")));
    FillTotals(Part(OverviewID("ASum")));
    PlaceOverviewSections(this);
}

void TMainListTopOverviewItemView::FillTotals(TView*)
{
    // A negative total turns red only if at least one account is marked for it.
    const bool red = fRedAccountCount > 0;
    // Example: a balance of 1000 with 300 outgoing and 200 incoming gives 900. With a credit line
    // of 500 the second figure is 1400.
    SetAmountText(Part(OverviewID("asum")), true, red, fBalanceSum - fOutgoingSum + fIncomingSum);
    SetAmountText(Part(OverviewID("vsum")), true, red, fBalanceSum + fCreditLineSum - fOutgoingSum + fIncomingSum);
}

void TMainListTopOverviewItemView::FillAccounts(TView* section)
{
    TView* list = Part(OverviewID("kont"));
    FillAccountRows(list);
    const bool red = fRedAccountCount > 0;
    SetAmountText(Part(OverviewID("ksum")), true, red, fBalanceSum);
    SetAmountText(Part(OverviewID("kdsp")), true, red, fCreditLineSum);
    SetAmountText(Part(OverviewID("kvfg")), true, red, fBalanceSum + fCreditLineSum);
    // The list has its new height only after its rows are in, so the section grows by it last.
    section->Resize(section->fSize.h, section->fSize.v + list->fSize.v, true);
}

void TMainListTopOverviewItemView::FillAccountRows(TView* list)
{
    double shown = 0;
    int32_t redShown = 0;
    int32_t number = 0;
    for (const auto& account : fAccounts) {
        ++number;
        if (number > fRows.accounts)
            break;
        // The last row collects what does not fit. With 9 accounts and 6 rows, five are shown
        // singly and the sixth stands for 9 - 6 + 1 = 4 accounts, with the total less the balances
        // already shown. It may turn red if one of the accounts behind it is marked.
        if (number == fRows.accounts && fRows.accounts < fAccountCount) {
            const std::string text =
                ReplaceCount(res::GetIndString(kOverviewTexts, 1), fAccountCount - fRows.accounts + 1);
            AddRow(list, number, text, redShown < fRedAccountCount, fBalanceSum - shown);
            break;
        }
        AddRow(list, number, account.name, account.red, account.balance);
        shown += account.balance;
        if (account.red)
            ++redShown;
    }
}

namespace {

void FillOverviewOrderRows(TMainListTopOverviewItemView* view, TView* list,
                           const std::vector<MainListItemNeighbours::OverviewOrder>& orders, int32_t rows,
                           int32_t count, double sum)
{
    double shown = 0;
    for (int32_t n = 1; n <= rows; ++n) {
        // Works as for the accounts: 7 orders in 4 rows give three single ones and a last row for
        // 7 - 4 + 1 = 4. Its amount comes from the full sum, so orders that were counted but not
        // kept are included.
        if (n == rows && rows < count) {
            view->AddRow(list, n, ReplaceCount(res::GetIndString(kOverviewTexts, 2), count - rows + 1), false,
                         sum - shown);
            break;
        }
        // The row number can exceed the orders kept, so the loop ends before it reads past them.
        if (n > static_cast<int32_t>(orders.size()))
            break;
        const auto& order = orders[size_t(n - 1)];
        view->AddRow(list, n, order.text, false, order.amount);
        shown += order.amount;
    }
}

} // namespace

void TMainListTopOverviewItemView::FillTransfers(TView* section)
{
    TView* list = Part(OverviewID("uebs"));
    FillTransferRows(list);
    SetAmountText(Part(OverviewID("usum")), true, false, fOutgoingSum);
    section->Resize(section->fSize.h, section->fSize.v + list->fSize.v, true);
}

void TMainListTopOverviewItemView::FillTransferRows(TView* list)
{
    FillOverviewOrderRows(this, list, fOutgoingList, fRows.outgoing, fOutgoingCount, fOutgoingSum);
}

void TMainListTopOverviewItemView::FillDebits(TView* section)
{
    TView* list = Part(OverviewID("last"));
    // This section shows the incoming orders, the transfers section above the outgoing ones.
    FillDebitRows(list);
    SetAmountText(Part(OverviewID("lsum")), true, false, fIncomingSum);
    section->Resize(section->fSize.h, section->fSize.v + list->fSize.v, true);
}

void TMainListTopOverviewItemView::FillDebitRows(TView* list)
{
    FillOverviewOrderRows(this, list, fIncomingList, fRows.incoming, fIncomingCount, fIncomingSum);
}

TView* TMainListTopOverviewItemView::NewNameText(int32_t row, const std::string& text, int32_t listWidth)
{
    auto* made = new TStaticText();
    // Vertical comes first in these points: row 1 starts at 0 and row 3 at twice the row height.
    // The name gets the list's width less the 110 kept for the amount, and no negative width in a
    // narrow list.
    made->InitStaticText(nullptr, VPoint{static_cast<int16_t>((row - 1) * kOverviewRowHeight), 0},
                         VPoint{kOverviewRowHeight, static_cast<int16_t>(std::max(0, listWidth - kOverviewAmountWidth))},
                         kSizeFixed, kSizeFixed, -1, 0);
    RGBColor colour;
    GetStandardRGBColor(kOverviewNormalColour, colour);
    TextStyle style;
    MakeTextStyle(style, kOverviewFont, 0, 12, colour);
    made->SetTextStyle(style, false);
    made->SetJustification(0, false);
    made->SetText(text, false);
    return made;
}

void TMainListTopOverviewItemView::SetAmountText(TView* text, bool total, bool redWhenNegative, double amount)
{
    auto* shown = dynamic_cast<TStaticText*>(text);
    if (!shown)
        return;
    RGBColor colour;
    // Red needs both the flag and an amount below 0, so 0 stays in the normal colour.
    GetStandardRGBColor(redWhenNegative && amount < 0 ? kOverviewRedColour : kOverviewNormalColour, colour);
    TextStyle style;
    MakeTextStyle(style, kOverviewFont, total ? kMainListBoldFace : uint8_t{0}, total ? 13 : 12, colour);
    shown->SetTextStyle(style, false);
    shown->SetText(CentsToBetragStr(amount), true);
}

TView* TMainListTopOverviewItemView::NewAmountText(int32_t row, int32_t listWidth, bool redWhenNegative, double amount)
{
    auto* made = new TStaticText();
    // Takes the right-hand 110 of the list, exactly what NewNameText leaves free. Both have to use
    // the same constant or name and amount would overlap.
    made->InitStaticText(nullptr,
                         VPoint{static_cast<int16_t>((row - 1) * kOverviewRowHeight),
                                static_cast<int16_t>(std::max(0, listWidth - kOverviewAmountWidth))},
                         VPoint{kOverviewRowHeight, kOverviewAmountWidth}, kSizeFixed, kSizeFixed, -1, 0);
    made->SetJustification(-1, false);
    SetAmountText(made, false, redWhenNegative, amount);
    return made;
}

void TMainListTopOverviewItemView::AddRow(TView* list, int32_t row, const std::string& text, bool redWhenNegative,
                                          double amount)
{
    TView* name = NewNameText(row, text, list->fSize.h);
    list->AddSubView(name);
    TView* value = NewAmountText(row, list->fSize.h, redWhenNegative, amount);
    list->AddSubView(value);
    // On a refresh the list is already active and no activation passes through it again, so new
    // rows have to be switched on here.
    if (list->fHLState == kHiliteActive) {
        name->ActivateTree(true);
        value->ActivateTree(true);
    }
    // The list grows with each row, and the section and everything below it are later placed by
    // this height.
    list->Resize(list->fSize.h, row * kOverviewRowHeight, true);
}

void TMainListTopOverviewItem::RefreshSoon()
{
    // One second, at 60 ticks each. Changes that follow within that time set the wait again and
    // end in a single refresh.
    if (fOverviewView)
        fOverviewView->RefreshIn(60);
}

void TMainListTopOverviewItem::Deselect()
{
    // The two are parted before the inherited method frees the view with the content area.
    if (fOverviewView) {
        fOverviewView->fItem = nullptr;
        fOverviewView = nullptr;
    }
    TMainListItem::Deselect();
}

void TMainListTopOverviewItem::Free()
{
    // The item may go while its view still stands; the view must not keep a pointer to it.
    if (fOverviewView) {
        fOverviewView->fItem = nullptr;
        fOverviewView = nullptr;
    }
    TMainListItem::Free();
}

// ------------------------------------------------------------ the main window's list

namespace {

constexpr uint32_t kMainWindowSourceListIdentifier = 0x6D4C5354; // 'mLST'
// The stored state of the list, kept per user in the store of window
// positions: the expanded top-level rows (bit n for the n+1-th) and the
// selected row (its top-level place above, its place below that row
// beneath, 0 for none).
constexpr uint32_t kMainListStateKind = 0x6D4C5354; // 'mLST'

} // namespace

namespace {

// The rows of the list's top level in their order, each with the rows
// shown below it.
struct MainListTopRow {
    // The items are borrowed without a use, so the result holds only until rows change. That is
    // why RestoreMainListState collects it again after expanding.
    TMainListItem* item = nullptr;
    std::vector<TMainListItem*> below;
};
std::vector<MainListTopRow> MainListTopRows(TMainListItemHierKarteiView* view)
{
    std::vector<MainListTopRow> rows;
    TMainListItemHierKartei* list = view->GetSourceList();
    const int32_t count = list ? list->GetSize() : 0;
    for (int32_t row = 1; row <= count; ++row) {
        TMainListItem* item = list->ItemOfRow(row);
        if (!item)
            continue;
        // Relies on the rows of a group following directly below it. Rows deeper than the second
        // level are left out.
        if (item->fParentID == kMainListRoot)
            rows.push_back(MainListTopRow{item, {}});
        else if (!rows.empty() && item->fParentID == rows.back().item->GetID())
            rows.back().below.push_back(item);
    }
    return rows;
}

} // namespace

void SaveMainListState(TMainListItemHierKarteiView* view)
{
    // Holding the option key when the list is saved or restored skips both, which leaves the
    // stored state as it is.
    if (WindowOptionKeyDown() || !view->GetSourceList())
        return;
    const std::vector<MainListTopRow> rows = MainListTopRows(view);
    TMainListItem* selected =
        view->fSelectedRow > 0 ? view->GetSourceList()->ItemOfRow(view->fSelectedRow) : nullptr;
    // Example: the first and third top rows open give the bits 101, which is 5. With the second
    // row below the third selected, place is 3 << 16 | 2 = 196610. Top rows beyond the 32nd do not
    // fit into the bits and are not remembered as open.
    uint32_t expanded = 0;
    uint32_t place = 0;
    for (size_t top = 0; top < rows.size(); ++top) {
        if (top < 32 && view->IsExpanded(rows[top].item))
            expanded |= 1u << top;
        if (rows[top].item == selected)
            place = static_cast<uint32_t>(top + 1) << 16;
        for (size_t below = 0; below < rows[top].below.size(); ++below)
            if (rows[top].below[below] == selected)
                place = static_cast<uint32_t>(top + 1) << 16 | static_cast<uint32_t>(below + 1);
    }
    WindowPositionRecord record;
    record.userID = CurrentUserID();
    record.viewID = kMainListStateKind;
    record.height = static_cast<int32_t>(expanded);
    record.width = static_cast<int32_t>(place);
    WriteWindowPositionRecord(record);
}

void RestoreMainListState(TMainListItemHierKarteiView* view)
{
    if (WindowOptionKeyDown() || !view->GetSourceList())
        return;
    WindowPositionRecord record;
    record.userID = CurrentUserID();
    record.viewID = kMainListStateKind;
    // Without a stored state every row is open and none selected.
    const bool stored = ReadWindowPositionRecord(record);
    const uint32_t expanded = stored ? static_cast<uint32_t>(record.height) : ~0u;
    const uint32_t place = stored ? static_cast<uint32_t>(record.width) : 0;
    // The bits count top-level rows only. Expanding one adds rows below it and not among them, so
    // the places stay valid throughout the loop. Groups without children are left closed.
    std::vector<MainListTopRow> rows = MainListTopRows(view);
    for (size_t top = 0; top < rows.size() && top < 32; ++top)
        if ((expanded & (1u << top)) != 0 && rows[top].item->CountChildren() > 0 && !view->IsExpanded(rows[top].item))
            view->Expand(rows[top].item);
    // Reverses the packing of SaveMainListState. The rows are collected again because the children
    // of a group just opened are not in the first list.
    const size_t top = place >> 16, below = place & 0xFFFF;
    rows = MainListTopRows(view);
    // Place 0 means no selection was stored. A place past the end, because there are fewer rows
    // now, selects nothing either.
    if (top < 1 || top > rows.size())
        return;
    TMainListItem* chosen = rows[top - 1].item;
    int32_t parentID = 0;
    if (below > 0) {
        if (below > rows[top - 1].below.size())
            return;
        parentID = chosen->GetID();
        chosen = rows[top - 1].below[below - 1];
    }
    if (chosen->fSelectable)
        view->SelectItemByID(parentID, chosen->GetID());
}

namespace {

// Stands between the main window and the tree. It holds window and view from WindowOpened to
// WindowClosing, and its methods test fView, so messages that arrive outside that time have no
// effect.
class ProgramMainListSourceList : public MainWindowSourceList, public SichtQuellenliste {
public:
    void WindowOpened(TWindow* window) override
    {
        auto* view = window ? dynamic_cast<TMainListItemHierKarteiView*>(
                                  window->FindSubView(kMainWindowSourceListIdentifier))
                            : nullptr;
        if (!view)
            return;
        auto* list = new TMainListItemHierKartei();
        list->InitMainListItemHierKartei(view);
        // The view needs its list before fView is set, because from then on messages are passed to
        // it.
        view->SetEntityList(list, true);
        fWindow = window;
        fView = view;
        SetSichtQuellenliste(this);
        // Every finished run with the bank leaves its protocol as a row.
        SetProtokollHandOver([this](THBCIProtokollView* protocol) { AddProtocol(protocol); });
        // The tree gets its rows here. No row is selected yet, so the root's toolbar is put up
        // first; the stored selection may then replace it with that of its own row.
        list->Refresh();
        if (TMainListItem* root = list->ItemOfRow(0))
            root->SwitchToolbar();
        RestoreMainListState(view);
    }
    void SaveState(TWindow* window) override
    {
        // Saved only for the window whose list this is.
        if (window == fWindow && fView)
            SaveMainListState(fView);
    }
    void WindowClosing(TWindow* window) override
    {
        if (window != fWindow)
            return;
        // Pointers and both registrations are dropped together, so that nothing reaches a view
        // that goes with its window.
        fWindow = nullptr;
        fView = nullptr;
        SetSichtQuellenliste(nullptr);
        SetProtokollHandOver({});
    }
    void AddProtocol(THBCIProtokollView* protocol)
    {
        if (!protocol)
            return;
        MainListProtocol made;
        const std::time_t at = static_cast<std::time_t>(protocol->ProtokollTime());
        std::tm local{};
        localtime_r(&at, &local);
        // The C library counts years from 1900 and months from 0.
        made.year = local.tm_year + 1900;
        made.month = local.tm_mon + 1;
        made.day = local.tm_mday;
        made.hour = local.tm_hour;
        made.minute = local.tm_min;
        made.second = local.tm_sec;
        made.lines = NewMainListChildren();
        // The list now owns the protocol view and will pass to the new row as a whole.
        made.lines->InsertLast(protocol);
        // A run that ended in errors shows its protocol at once.
        made.selectRow = protocol->HasErrors();
        try {
            if (fView)
                fView->AddProtocol(&made);
        } catch (...) {
            // lines is nil once a row has taken it over, so only a protocol that found no row is
            // freed. The same test after the block covers the case without a view.
            if (made.lines)
                made.lines->FreeAll();
            throw;
        }
        if (made.lines)
            made.lines->FreeAll();
    }
    void PendingSums(double outgoing, double incoming) override
    {
        if (fView)
            fView->SetPendingSums(outgoing, incoming);
    }
    void TotalBalance(double amount) override
    {
        if (fView)
            fView->SetTotalBalance(amount);
    }
    void SelectItem(int32_t parentID, int32_t id) override
    {
        if (fView)
            fView->SelectItemByID(parentID, id);
    }
    void SelectSavedView(int32_t viewID) override
    {
        if (!fView || !fView->GetSourceList())
            return;
        // The group is opened first, because the search below goes only through rows that are in
        // the list.
        if (TMainListItem* group = FindMainListItem(kMainListSichten)) {
            if (!fView->IsExpanded(group))
                fView->Expand(group);
            ReleaseEntity(group);
        }
        TMainListItem* item = FindMainListRowItem(
            fView->GetSourceList(), [viewID](TMainListItem* row) { return row->RepresentsSicht(viewID); });
        if (!item)
            return;
        // The id is read while the item is still held; the view then looks the item up by itself.
        const int32_t id = item->GetID();
        ReleaseEntity(item);
        fView->SelectItemByID(kMainListSichten, id);
    }
    void Search() override
    {
        if (fView)
            fView->SearchFromSelection();
    }
    void SichtChanged(uint32_t event, TSicht* view, int32_t id) override
    {
        // Passed on as an ordinary change message with the saved views' type, so both kinds of
        // message take the same path.
        if (fView)
            fView->EntityChanged(event, view, kSichtType, id);
    }
    void EntityChanged(uint32_t event, TEntity* entity, uint32_t typeCode, int32_t id) override
    {
        if (fView)
            fView->EntityChanged(event, entity, typeCode, id);
    }

private:
    // Both are borrowed from the window and nil while no main window with a source list is open.
    TWindow* fWindow = nullptr;
    TMainListItemHierKarteiView* fView = nullptr;
};

ProgramMainListSourceList gProgramMainListSourceList;

} // namespace

void InstallMainWindowSourceList()
{
    SetMainWindowSourceList(&gProgramMainListSourceList);
}

void InitUMainListItem()
{
    // Starts the numbering of dynamic rows again, so the first row made afterwards gets
    // kFirstDynamicMainListID.
    gLastMainListItemID = kFirstDynamicMainListID - 1;
    // Registered by name so that view resources, which refer to classes by name, can create them.
    RegisterClassName(TMainListItemHierKarteiView::ClassRef());
    RegisterClassName(TMainListItemHierKarteiViewAdorner::ClassRef());
    RegisterClassName(TMainListTopOverviewItemView::ClassRef());
    RegisterClassName(TBadge::ClassRef());
    InstallMainWindowSourceList();
}
