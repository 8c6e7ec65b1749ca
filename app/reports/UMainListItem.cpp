#include "UMainListItem.h"

#include <algorithm>
#include <cstdio>

#include "UApplication.h"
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
#include "UKontoMessenger.h"
#include "UList.h"
#include "UMenus.h"
#include "USicht.h"
#include "UToolbarWindow.h"
#include "UUser.h"
#include "UUserKartei.h"
#include "UWindow.h"
#include "UZentavoDatabase.h"
#include "resources/ResourceManager.h"

// ------------------------------------------------------------ neighbours

namespace {

MainListItemNeighbours gProgramMainListNeighbours;
MainListItemNeighbours* gMainListNeighbours = &gProgramMainListNeighbours;
int32_t gLastMainListItemID = kFirstDynamicMainListID - 1;

constexpr uint32_t kMainListListViewIdentifier = 0x4C495354; // 'LIST'

MainListItemNeighbours& MainListNeighbours()
{
    return *gMainListNeighbours;
}

template <class Item>
Item* NewMainListObject()
{
    auto* item = static_cast<Item*>(NewObjectOfClass(&Item::ClassRef()));
    FailNil(item);
    return item;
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

bool MainListItemNeighbours::DatabaseWritable()
{
    const TZentavoDatabase* database = CurrentZentavoDatabase();
    return database != nullptr && database->IsOpen() && !database->IsReadOnly();
}

bool MainListItemNeighbours::UserIsAdministrator()
{
    return LoggedInUserIsAdministrator();
}

TEntityList* MainListItemNeighbours::NewEntityList(std::string_view className)
{
    if (className == "TEigenkontoKartei") {
        auto* list = new TEigenkontoKartei();
        list->IEigenkontoKartei();
        return list;
    }
    if (className == "TBankByBLZKartei") {
        auto* list = new TBankByBLZKartei();
        list->IBankByBLZKartei(nullptr, false);
        return list;
    }
    if (className == "TFremdkontoByIDNameKartei") {
        auto* list = new TFremdkontoByIDNameKartei();
        list->IFremdkontoByIDNameKartei(nullptr, false);
        return list;
    }
    if (className == "TKategorieHierKartei") {
        auto* list = new TKategorieHierKartei();
        list->IKategorieHierKartei(nullptr);
        return list;
    }
    if (className == "TUserKartei") {
        auto* list = new TUserKartei();
        list->InitUserKartei(nullptr);
        return list;
    }
    // The saved views' and the templates' lists come with their own parts.
    return nullptr;
}

bool MainListItemNeighbours::IsInKontenliste(TEigenkonto* account)
{
    return account != nullptr && account->IsOptionKILS();
}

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
    account->Retain();
    account->OpenEditWindow(nullptr, false, nullptr);
}

bool MainListItemNeighbours::AskForSichtName(TSicht* sicht, TView* window)
{
    return sicht->AskForName(dynamic_cast<TWindow*>(window));
}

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

// ------------------------------------------------------------ the source list

MA_DEFINE_CLASS(TMainListItemHierKartei, TEntityList)

void TMainListItemHierKartei::InitMainListItemHierKartei(TMainListItemHierKarteiView* view)
{
    // Items are never stored: the list has no file.
    InitEntityList(kMainListItemType, nullptr, false, false, false, 0, 0, TKeySpec{});
    fSourceView = view;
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
    fToolbarNumber = -1;
    fSelectable = true;
    fIcon = nullptr;
    fBadge = nullptr;
    fParentID = parentID;
}

void TMainListItem::Free()
{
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
    return new uint8_t[1]{};
}

void TMainListItem::CopyFrom(TEntity* other)
{
    TEntity::CopyFrom(other);
    if (auto* item = dynamic_cast<TMainListItem*>(other)) {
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

TList* TMainListItem::CreateChildren()
{
    return nullptr;
}

void TMainListItem::SetFixedTitle()
{
    fTitle = res::GetIndString(kMainListTitles, static_cast<int16_t>(fID)).substr(0, 255);
}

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

TMainListItemHierKarteiView* TMainListItem::GetSourceView()
{
    auto* list = dynamic_cast<TMainListItemHierKartei*>(fOwnerList);
    return list ? list->fSourceView : nullptr;
}

TView* TMainListItem::GetContentArea()
{
    TMainListItemHierKarteiView* view = GetSourceView();
    return view ? view->GetContentArea() : nullptr;
}

void TMainListItem::SwitchToolbar()
{
    if (fToolbarNumber == -1)
        return;
    TView* area = GetContentArea();
    if (!area)
        return;
    if (auto* window = dynamic_cast<TToolbarWindow*>(area->GetWindow()))
        window->SetToolbarByIdentifier(fToolbarIdentifier, fToolbarNumber);
}

TView* TMainListItem::ShowViews(int16_t resourceId, bool activate)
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
    views->Opening();
    if (activate)
        views->ActivateTree(true);
    return views;
}

void TMainListItem::Select()
{
}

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
        entity->EditInParentView(nullptr, area, 0);
    }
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

void TMainListItem::ClearContentArea()
{
    TView* area = GetContentArea();
    if (!area)
        return;
    while (area->CountSubViews() > 0) {
        auto* sub = static_cast<TView*>(area->fSubViews->At(1));
        sub->ActivateTree(false);
        sub->Closing();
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
    for (const int16_t command : {int16_t{2650}, int16_t{2652}, int16_t{2651}})
        if (MainListCommandHasText(command))
            AddContextMenuCommand(command, gApplication && gApplication->CanDoCommand(command), gApplication, list);
    list->AddSeparator();
    if (auto* window = dynamic_cast<TWindow*>(gTarget))
        window->SetupContextMenu(list);
}

TSicht* TMainListItem::CopySicht(TSicht* sicht, bool temporary)
{
    if (!sicht)
        return nullptr;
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
    if (temporary)
        copy->Retain();
    std::string summary;
    copy->GetCriteriaSummary(summary);
    copy->fName = summary.substr(0, static_cast<size_t>(kSichtNameLength));
    return copy;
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
MA_DEFINE_CLASS(TMainListItemHierKarteiView, TView)

namespace {

void SetMainListToolbar(TMainListItem* item, int16_t number, std::string_view suffix)
{
    item->fToolbarNumber = number;
    item->fToolbarIdentifier = MainListToolbarIdentifier(suffix);
}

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
    if (ShowViews(kMainListRootViews, true))
        SwitchToolbar();
}

void TMainListTopOverviewItem::IMainListTopOverviewItem(int32_t id, int32_t parentID, TEntityList* ownerList)
{
    IMainListItem(id, parentID, ownerList);
    SetFixedTitle();
    fSortKey = "10";
    SetIcon("Overview.tiff");
    // The overview shows the root's toolbar.
    SetMainListToolbar(this, 2050, ".main");
}

void TMainListTopOverviewItem::Select()
{
    // The overview's own view comes with the overview; until then its
    // views show in the content area as they are.
    if (ShowViews(kMainListOverviewViews, true))
        SwitchToolbar();
}

void TMainListTopKontoItem::IMainListTopKontoItem(int32_t id, int32_t parentID, TEntityList* ownerList)
{
    IMainListItem(id, parentID, ownerList);
    SetFixedTitle();
    fSortKey = "11";
    SetIcon("EAccount.tiff");
    SetMainListToolbar(this, 2260, ".eigenkontolist");
    fBadge = NewMainListObject<TBadge>();
    fBadge->IBadge();
}

void TMainListTopKontoItem::Select()
{
    ShowList(MainListNeighbours().NewEntityList("TEigenkontoKartei"), false);
}

void TMainListTopKontoItem::AddContextMenuItems(TContextMenuItemList* list)
{
    AddMainListTextEntry(list, MainListMenuHandler(this), 1, cMainListKontostandabfrage,
                 MainListNeighbours().DatabaseWritable() && !MainListNeighbours().ExecutionRunning());
}

// ------------------------------------------------------------ group rows

void TMainListGroupItem::IMainListGroupItem(int32_t id, int32_t parentID, TEntityList* ownerList)
{
    IMainListItem(id, parentID, ownerList);
    SetFixedTitle();
    fSelectable = false;
}

void TMainListTopKontobuchItem::IMainListTopKontobuchItem(int32_t id, int32_t parentID, TEntityList* ownerList)
{
    IMainListGroupItem(id, parentID, ownerList);
    fSortKey = "12";
}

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
    return 4;
}

TList* TMainListTopTransfersItem::CreateChildren()
{
    TList* children = NewMainListChildren();
    TEntityList* owner = fOwnerList;
    const int32_t me = fID;
    AppendMainListChild<TMainListAktuellItem>(children, [&](auto* c) {
        c->IMainListTransferItem(kMainListAktuell, me, owner, "1", 2564, ".sicht.aktuell");
        c->fBadge = NewMainListObject<TBadge>();
        c->fBadge->IBadge();
    });
    // The pending-order badge shows the current sums from the start.
    if (TMainListItemHierKarteiView* view = GetSourceView())
        view->SetTransferBadge(static_cast<TMainListItem*>(children->Last()), false);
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
    for (int16_t variant = 1; variant <= 4; ++variant)
        AppendMainListChild<TMainListKontoAuswertungItem>(children, [&](auto* c) {
            c->IMainListAuswertungItem(kMainListKontoAuswertung1 + variant - 1, me, "AccEvaluationBar.tiff",
                                       "2" + std::to_string(variant), owner);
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
    return 6;
}

TList* TMainListTopListenItem::CreateChildren()
{
    TList* children = NewMainListChildren();
    TEntityList* owner = fOwnerList;
    const int32_t me = fID;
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
    if (fChildren) {
        ReleaseAllEntities(fChildren);
        fChildren->Free();
        fChildren = nullptr;
    }
    TMainListGroupItem::Free();
}

int32_t TMainListHoldingItem::CountChildren()
{
    return fChildren ? static_cast<int32_t>(fChildren->fCount) : 0;
}

TList* TMainListHoldingItem::CreateChildren()
{
    TList* children = NewMainListChildren();
    if (fChildren)
        for (int32_t i = 1; i <= static_cast<int32_t>(fChildren->fCount); ++i) {
            auto* child = static_cast<TMainListItem*>(fChildren->At(i));
            child->Retain();
            children->InsertLast(child);
        }
    return children;
}

void TMainListHoldingItem::AddChild(TMainListItem* item)
{
    if (!fChildren)
        fChildren = NewMainListChildren();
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
            result = gNoChangesCommand;
        } else if (command == cMainListKontostandabfrage && MainListNeighbours().ExecutionRunning()) {
            result = gNoChangesCommand;
        } else {
            result = MainListNeighbours().NewAccountCommand(command, account, GetSourceView(), IsCommandKeyDown());
        }
    } catch (...) {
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
    SetIcon("Search.tiff");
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
    if (fQuery)
        fQuery->Retain();
    return fQuery;
}

void TMainListSichtEntityItem::Deselect()
{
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

void TMainListTransferItem::Select()
{
    // The rows' own queries come with the query views; until then the
    // placeholder stands in the content area.
    if (!GetContentArea())
        return;
    ShowPlaceholder();
    SwitchToolbar();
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

void TMainListAuswertungItem::Select()
{
    if (GetContentArea())
        ShowPlaceholder();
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
    ShowList(MainListNeighbours().NewEntityList(fListClass), fListFlag);
}

void TMainListListItem::AddContextMenuItems(TContextMenuItemList* list)
{
    const bool writable = MainListNeighbours().DatabaseWritable();
    for (const int16_t command : fCommands)
        AddMainListCommand(this, list, command, writable);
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
    AddMainListCommand(this, list, 2960, MainListNeighbours().DatabaseWritable() && MainListNeighbours().UserIsAdministrator());
}

// ------------------------------------------------------------ protocols

void TMainListProtocolEntityItem::IMainListProtocolEntityItem(int32_t id, int32_t parentID, TEntityList* ownerList,
                                                              MainListProtocol& protocol)
{
    IMainListItem(id, parentID, ownerList);
    char title[32];
    std::snprintf(title, sizeof title, "%04d-%02d-%02d %02d:%02d:%02d", protocol.year % 10000, protocol.month % 100,
                  protocol.day % 100, protocol.hour % 100, protocol.minute % 100, protocol.second % 100);
    fTitle = title;
    SetIcon("Protocol.tiff");
    SetMainListToolbar(this, 2050, ".main");
    fProtocol = protocol.lines;
    protocol.lines = nullptr;
}

void TMainListProtocolEntityItem::Free()
{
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
    TMainListItem* found = FindMainListItem(fParentID);
    auto* parent = dynamic_cast<TMainListTopProtocolsItem*>(found);
    if (!parent) {
        ReleaseEntity(found);
        Failure(-108, 0);
    }
    TMainListItemHierKarteiView* view = GetSourceView();
    TList* children = parent->fChildren;
    const int32_t held = children ? static_cast<int32_t>(children->fCount) : 0;
    if (command == cMainListRemoveAllProtocols || held == 1) {
        while (children && children->fCount > 0) {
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
            ReleaseEntity(this);
        }
    }
    ReleaseEntity(parent);
    return gNoChangesCommand;
}

// ------------------------------------------------------------ the stand-in source-list view

void TMainListItemHierKarteiView::Free()
{
    if (fSearchItem)
        ReleaseEntity(fSearchItem);
    if (fProtocolsItem)
        ReleaseEntity(fProtocolsItem);
    fSearchItem = nullptr;
    fProtocolsItem = nullptr;
    if (fList) {
        fList->Free();
        fList = nullptr;
    }
    TView::Free();
}

TView* TMainListItemHierKarteiView::GetContentArea()
{
    TView* window = GetWindow();
    return window ? window->FindSubView(kContentAreaIdentifier) : nullptr;
}

void TMainListItemHierKarteiView::ItemAdded(TMainListItem* item, bool)
{
    fCalls.push_back("added " + std::to_string(item->GetID()));
}

void TMainListItemHierKarteiView::ItemRemoved(TMainListItem* item, bool)
{
    fCalls.push_back("removed " + std::to_string(item->GetID()));
    fExpanded.erase(std::remove(fExpanded.begin(), fExpanded.end(), item->GetID()), fExpanded.end());
    if (item == fProtocolsItem) {
        fProtocolsItem = nullptr;
        ReleaseEntity(item);
    }
}

bool TMainListItemHierKarteiView::IsExpanded(TMainListItem* item)
{
    return std::find(fExpanded.begin(), fExpanded.end(), item->GetID()) != fExpanded.end();
}

void TMainListItemHierKarteiView::Expand(TMainListItem* item)
{
    fCalls.push_back("expanded " + std::to_string(item->GetID()));
    fExpanded.push_back(item->GetID());
}

void TMainListItemHierKarteiView::SetTransferBadge(TMainListItem* item, bool)
{
    fCalls.push_back("badge " + std::to_string(item->GetID()));
}

namespace {

TMainListItemHierKartei* StandInSourceList(TMainListItemHierKarteiView* view)
{
    if (!view->fList) {
        auto* list = new TMainListItemHierKartei();
        list->InitMainListItemHierKartei(view);
        view->fList = list;
    }
    return view->fList;
}

} // namespace

TMainListTopSearchItem* TMainListItemHierKarteiView::GetSearchItem()
{
    if (!fSearchItem) {
        auto* item = NewMainListObject<TMainListTopSearchItem>();
        item->IMainListTopSearchItem(kMainListSearches, kMainListRoot, StandInSourceList(this));
        fSearchItem = item;
        ItemAdded(item, true);
    }
    return fSearchItem;
}

TMainListTopProtocolsItem* TMainListItemHierKarteiView::GetProtocolsItem()
{
    if (!fProtocolsItem) {
        auto* item = NewMainListObject<TMainListTopProtocolsItem>();
        item->IMainListTopProtocolsItem(kMainListProtocols, kMainListRoot, StandInSourceList(this));
        fProtocolsItem = item;
        ItemAdded(item, true);
    }
    return fProtocolsItem;
}

void InitUMainListItem()
{
    gLastMainListItemID = kFirstDynamicMainListID - 1;
    RegisterClassName(TMainListItemHierKarteiView::ClassRef());
    RegisterClassName(TBadge::ClassRef());
}
