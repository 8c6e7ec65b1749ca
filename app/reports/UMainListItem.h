// The rows of the main window's source list. Every row is an item: an
// entity of type 'mnit' that is never stored, with a title, a sort key, a
// parent, a toolbar, an icon and perhaps a badge. Selecting a row lets its
// item fill the window's content area ('micv'), switch the toolbar and
// offer its context-menu entries. Fixed rows have fixed ids (their place
// in STR# 2050); rows made from data (account books, saved views,
// searches, protocols) take ids from a counter that starts at 31.
//
// The source-list tree and its view come later; until then a plain view
// registered under the view's class name finds the content area and keeps
// a record of what the items ask of the list, and the overview, the
// evaluations and the pending orders show the placeholder.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "UBadgeView.h"
#include "UEntity.h"
#include "UView.h"

class TCGImageView;
class TCommand;
class TContextMenuItemList;
class TEigenkonto;
class TEntityTextGridView;
class TList;
class TSicht;
class TToolbarWindow;
class TMainListItemHierKarteiView;

inline constexpr uint32_t kMainListItemType = 0x6D6E6974; // 'mnit'
inline constexpr int16_t kMainListTitles = 2050;        // STR#: the fixed rows' titles by id
inline constexpr int16_t kMainListMenuTexts = 2052;     // STR#: the rows' own context entries
inline constexpr int16_t kMainListColumnTitles = 2400;  // STR#
inline constexpr int16_t kMainListRootViews = 2051;
inline constexpr int16_t kMainListPlaceholderView = 2052;
inline constexpr int16_t kMainListOverviewViews = 2053;
inline constexpr int16_t kMainListNoUserListViews = 2054;
inline constexpr int32_t kFirstDynamicMainListID = 31;
inline constexpr uint32_t kContentAreaIdentifier = 0x6D696376; // 'micv'
inline constexpr std::string_view kMainListToolbarPrefix = "zentavo";

// The fixed ids.
enum MainListID : int32_t {
    kMainListRoot = 1,
    kMainListKonten = 2,
    kMainListKontobuecher = 3,
    kMainListSichten = 4,
    kMainListListen = 5,
    kMainListBanken = 6,
    kMainListFremdkonten = 7,
    kMainListSichtenListe = 8,
    kMainListVorlagen = 9,
    kMainListKategorien = 10,
    kMainListBenutzer = 11,
    kMainListOverview = 12,
    kMainListSearches = 13,
    kMainListProtocols = 14,
    kMainListTransfers = 15,
    kMainListAktuell = 16,
    kMainListAufTermin = 17,
    kMainListErwartete = 18,
    kMainListDauerauftrag = 19,
    kMainListAuswertungen = 20,
    kMainListKontoverlauf = 21,
    kMainListKontoAuswertung1 = 22,
    kMainListKategorieAuswertung1 = 26,
};

// The context-menu and account commands the rows use.
enum MainListCommand : int16_t {
    cMainListEditAccount = 2261,
    cMainListCalcKontostand = 2282,
    cMainListKontoVerlauf = 2283,
    cMainListKontoauszug = 2286,
    cMainListDepotAbfrage = 2287,
    cMainListKontoAuswertung = 2290,
    cMainListChangeSichtName = 2564,
    cMainListKontostandabfrage = 2651,
    cMainListSaveSearch = 4100,
    cMainListRemoveProtocol = 4101,
    cMainListRemoveAllProtocols = 4102,
};

// What the rows use of the parts around them: the conditions of their
// entries, the lists and windows they open, and the commands of the
// reports and of the online-banking bridge. The program's answers are the
// default; tests put recording fakes in their place.
class MainListItemNeighbours {
public:
    virtual ~MainListItemNeighbours() = default;
    // A database is open and not read-only.
    virtual bool DatabaseWritable();
    // The execution of pending orders is running.
    virtual bool ExecutionRunning() { return false; }
    // The banking kernel was opened at start.
    virtual bool BankingAvailable() { return false; }
    virtual bool UserIsAdministrator();
    // A new, initialised entity list of the named class; nil when the
    // program has none.
    virtual TEntityList* NewEntityList(std::string_view className);
    // The account book of the account in the content area.
    virtual void OpenKontobuchInView(TEigenkonto* account, TView* contentArea) { (void)account; (void)contentArea; }
    // Whether the account is listed among the account books.
    virtual bool IsInKontenliste(TEigenkonto* account);
    // The own accounts in the order of the global list, retained.
    virtual std::vector<TEigenkonto*> OwnAccounts();
    // The saved views of the menu list: their number and each (from 1),
    // retained.
    virtual int32_t SichtCount() { return 0; }
    virtual TSicht* SichtAt(int32_t position) { (void)position; return nullptr; }
    virtual TSicht* GetSicht(int32_t id);
    // The own account of the id, retained; nil when there is none.
    virtual TEigenkonto* GetEigenkonto(int32_t id);
    // The command of an account book's row for the account (2282 to
    // 2651); nil when it cannot be made. `sourceView` is the list's view.
    virtual TCommand* NewAccountCommand(int16_t command, TEigenkonto* account, TView* sourceView, bool commandKey)
    {
        (void)command; (void)account; (void)sourceView; (void)commandKey;
        return nullptr;
    }
    virtual void OpenAccountEditWindow(TEigenkonto* account);
    virtual TCommand* NewChangeSichtNameCommand(TSicht* sicht) { (void)sicht; return nullptr; }
    // The logged-in user's own dialog.
    virtual void OpenUserDialog() {}
    // The protocol's line list in its finished transfer views, added to
    // the content area.
    virtual void ShowProtocol(TView* contentArea, TList* lines) { (void)contentArea; (void)lines; }
    // Asks for the copy's name; true when the user confirmed.
    virtual bool AskForSichtName(TSicht* sicht, TView* window);
};
// Installs the neighbours (not owned; null: the program's) and answers the
// previous.
MainListItemNeighbours* SetMainListItemNeighbours(MainListItemNeighbours* neighbours);
MainListItemNeighbours& CurrentMainListItemNeighbours();

// The source list holding the items, with the view that shows it.
class TMainListItemHierKartei : public TEntityList {
    MA_DECLARE_CLASS(TMainListItemHierKartei)
public:
    virtual void InitMainListItemHierKartei(TMainListItemHierKarteiView* view);
    TMainListItemHierKarteiView* fSourceView = nullptr;
};

class TMainListItem : public TEntity {
    MA_DECLARE_CLASS(TMainListItem)
public:
    void Free() override;
    void* NewRecordBuffer() override;
    void CopyFrom(TEntity* other) override;
    int16_t GetColumnCount() override;
    void GetColumnText(int16_t field, int16_t format, std::string& text) override;
    void GetColumnTitle(int16_t field, std::string& text) override;
    void GetDisplayName(std::string& text) override;

    virtual void IMainListItem(int32_t id, int32_t parentID, TEntityList* ownerList);
    virtual int32_t GetParentID();
    virtual int32_t CountChildren();
    // A new list of new children, or nil; the caller takes it over.
    virtual TList* CreateChildren();
    virtual void SetIcon(std::string_view fileName);
    virtual void Select();
    virtual void ShowEntityList(TEntityList* list, bool flagA, bool flagB);
    virtual void ShowList(TEntityList* list, bool flagB);
    virtual void ShowEntityView(TEntity* entity, uint32_t viewKind);
    virtual void ShowPlaceholder();
    virtual void Deselect();
    virtual void ClearContentArea();
    virtual bool RepresentsAccount(int32_t accountID);
    virtual bool RepresentsSicht(int32_t sichtID);
    virtual TEntityTextGridView* GetShownListView();
    virtual void AddContextMenuItems(TContextMenuItemList* list);
    virtual TCommand* DoContextMenuCommand(int16_t command);
    virtual void AddStandardContextMenuItems(TContextMenuItemList* list);
    virtual TSicht* CopySicht(TSicht* sicht, bool temporary);

    // The source list's view and its content area; nil when the item has
    // no list, the list no view or the window no content area.
    TMainListItemHierKarteiView* GetSourceView();
    TView* GetContentArea();
    // The window's toolbar becomes the item's (nothing for -1).
    void SwitchToolbar();
    // The views of a 'view' resource added to the content area, sized and
    // opened; nil when there is no content area or no such resource.
    TView* ShowViews(int16_t resourceId, bool activate);
    void SetFixedTitle();

    std::string fTitle;
    std::string fSortKey;
    int32_t fParentID = 0;
    int16_t fToolbarNumber = -1;
    std::string fToolbarIdentifier;
    bool fSelectable = true;
    TCGImageView* fIcon = nullptr;
    TBadge* fBadge = nullptr;
};

// ---- the kinds of rows

class TMainListTopItem : public TMainListItem {
    MA_DECLARE_CLASS(TMainListTopItem)
public:
    virtual void IMainListTopItem(int32_t id, int32_t parentID, TEntityList* ownerList);
    int32_t CountChildren() override;
    TList* CreateChildren() override;
    void Select() override;
};

class TMainListTopOverviewItem : public TMainListItem {
    MA_DECLARE_CLASS(TMainListTopOverviewItem)
public:
    virtual void IMainListTopOverviewItem(int32_t id, int32_t parentID, TEntityList* ownerList);
    void Select() override;
};

class TMainListTopKontoItem : public TMainListItem {
    MA_DECLARE_CLASS(TMainListTopKontoItem)
public:
    virtual void IMainListTopKontoItem(int32_t id, int32_t parentID, TEntityList* ownerList);
    void Select() override;
    void AddContextMenuItems(TContextMenuItemList* list) override;
};

// A group row: not selectable, no icon, no toolbar.
class TMainListGroupItem : public TMainListItem {
    MA_DECLARE_CLASS(TMainListGroupItem)
public:
    virtual void IMainListGroupItem(int32_t id, int32_t parentID, TEntityList* ownerList);
};

class TMainListKontobuchItem;
class TMainListSichtItem;

class TMainListTopKontobuchItem : public TMainListGroupItem {
    MA_DECLARE_CLASS(TMainListTopKontobuchItem)
public:
    virtual void IMainListTopKontobuchItem(int32_t id, int32_t parentID, TEntityList* ownerList);
    int32_t CountChildren() override;
    TList* CreateChildren() override;
    virtual TMainListKontobuchItem* NewKontobuchItem(TEigenkonto* account);
};

class TMainListTopTransfersItem : public TMainListGroupItem {
    MA_DECLARE_CLASS(TMainListTopTransfersItem)
public:
    virtual void IMainListTopTransfersItem(int32_t id, int32_t parentID, TEntityList* ownerList);
    int32_t CountChildren() override;
    TList* CreateChildren() override;
};

class TMainListTopSichtenItem : public TMainListGroupItem {
    MA_DECLARE_CLASS(TMainListTopSichtenItem)
public:
    virtual void IMainListTopSichtenItem(int32_t id, int32_t parentID, TEntityList* ownerList);
    int32_t CountChildren() override;
    TList* CreateChildren() override;
    virtual TMainListSichtItem* NewSichtItem(TSicht* sicht);
};

class TMainListTopAuswertungItem : public TMainListGroupItem {
    MA_DECLARE_CLASS(TMainListTopAuswertungItem)
public:
    virtual void IMainListTopAuswertungItem(int32_t id, int32_t parentID, TEntityList* ownerList);
    int32_t CountChildren() override;
    TList* CreateChildren() override;
};

class TMainListTopListenItem : public TMainListGroupItem {
    MA_DECLARE_CLASS(TMainListTopListenItem)
public:
    virtual void IMainListTopListenItem(int32_t id, int32_t parentID, TEntityList* ownerList);
    int32_t CountChildren() override;
    TList* CreateChildren() override;
};

// The searches' and the protocols' group rows hold their children.
class TMainListHoldingItem : public TMainListGroupItem {
    MA_DECLARE_CLASS(TMainListHoldingItem)
public:
    void Free() override;
    int32_t CountChildren() override;
    TList* CreateChildren() override;
    // Inserts the item first, keys it after the number now held, tells the
    // source list and expands the group.
    void AddChild(TMainListItem* item);

    TList* fChildren = nullptr;
};

class TMainListTopSearchItem : public TMainListHoldingItem {
    MA_DECLARE_CLASS(TMainListTopSearchItem)
public:
    virtual void IMainListTopSearchItem(int32_t id, int32_t parentID, TEntityList* ownerList);
    virtual void AddSearch(TSicht* query);
};

// A protocol of one online-banking dialog as the protocol handler hands
// it over: when the dialog ran and its lines.
struct MainListProtocol {
    int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    TList* lines = nullptr; // taken over by the row
};

class TMainListTopProtocolsItem : public TMainListHoldingItem {
    MA_DECLARE_CLASS(TMainListTopProtocolsItem)
public:
    virtual void IMainListTopProtocolsItem(int32_t id, int32_t parentID, TEntityList* ownerList);
    virtual void AddProtocol(MainListProtocol& protocol);
};

class TMainListKontobuchItem : public TMainListItem {
    MA_DECLARE_CLASS(TMainListKontobuchItem)
public:
    virtual void IMainListKontobuchItem(int32_t id, int32_t parentID, TEntityList* ownerList,
                                        std::string_view name, int32_t accountID);
    void Select() override;
    bool RepresentsAccount(int32_t accountID) override;
    void AddContextMenuItems(TContextMenuItemList* list) override;
    TCommand* DoContextMenuCommand(int16_t command) override;

    int32_t fAccountID = 0;
};

class TMainListSichtItem : public TMainListItem {
    MA_DECLARE_CLASS(TMainListSichtItem)
public:
    virtual void IMainListSichtItem(int32_t id, int32_t parentID, TEntityList* ownerList, std::string_view name,
                                    int32_t sichtID);
    virtual TSicht* LoadSicht();
    void Select() override;
    bool RepresentsSicht(int32_t sichtID) override;
    void AddContextMenuItems(TContextMenuItemList* list) override;
    TCommand* DoContextMenuCommand(int16_t command) override;

    int32_t fSichtID = 0;
};

class TMainListSichtEntityItem : public TMainListSichtItem {
    MA_DECLARE_CLASS(TMainListSichtEntityItem)
public:
    void Free() override;
    virtual void IMainListSichtEntityItem(int32_t id, int32_t parentID, TEntityList* ownerList, TSicht* query);
    TSicht* LoadSicht() override;
    void Deselect() override;
    void AddContextMenuItems(TContextMenuItemList* list) override;
    TCommand* DoContextMenuCommand(int16_t command) override;

    TSicht* fQuery = nullptr;
};

// The pending orders' rows: until their queries come they show the
// placeholder.
class TMainListTransferItem : public TMainListItem {
    MA_DECLARE_CLASS(TMainListTransferItem)
public:
    virtual void IMainListTransferItem(int32_t id, int32_t parentID, TEntityList* ownerList, std::string_view key,
                                       int16_t toolbar, std::string_view suffix);
    void Select() override;
    TMAObject* fQuery = nullptr;
};
class TMainListAktuellItem : public TMainListTransferItem {
    MA_DECLARE_CLASS(TMainListAktuellItem)
};
class TMainListAufTerminItem : public TMainListTransferItem {
    MA_DECLARE_CLASS(TMainListAufTerminItem)
};
class TMainListErwarteteItem : public TMainListTransferItem {
    MA_DECLARE_CLASS(TMainListErwarteteItem)
};
class TMainListDauerauftragItem : public TMainListTransferItem {
    MA_DECLARE_CLASS(TMainListDauerauftragItem)
};

// The evaluations' rows: until their views come they show the placeholder.
class TMainListAuswertungItem : public TMainListItem {
    MA_DECLARE_CLASS(TMainListAuswertungItem)
public:
    virtual void IMainListAuswertungItem(int32_t id, int32_t parentID, std::string_view iconFile,
                                         std::string_view key, TEntityList* ownerList);
    void Select() override;
    int16_t fVariant = 0;
};
class TMainListKontoverlaufItem : public TMainListAuswertungItem {
    MA_DECLARE_CLASS(TMainListKontoverlaufItem)
};
class TMainListKontoAuswertungItem : public TMainListAuswertungItem {
    MA_DECLARE_CLASS(TMainListKontoAuswertungItem)
};
class TMainListKategorieAuswertungItem : public TMainListAuswertungItem {
    MA_DECLARE_CLASS(TMainListKategorieAuswertungItem)
};

// A row that shows an entity list: the list's class, the flag passed on,
// the entries it offers (each enabled when the database is writable).
class TMainListListItem : public TMainListItem {
    MA_DECLARE_CLASS(TMainListListItem)
public:
    virtual void IMainListListItem(int32_t id, int32_t parentID, TEntityList* ownerList, std::string_view key,
                                   std::string_view iconFile, int16_t toolbar, std::string_view suffix,
                                   std::string_view listClass, bool flag, std::vector<int16_t> commands);
    void Select() override;
    void AddContextMenuItems(TContextMenuItemList* list) override;

    std::string fListClass;
    bool fListFlag = false;
    std::vector<int16_t> fCommands;
};
class TMainListBankenItem : public TMainListListItem {
    MA_DECLARE_CLASS(TMainListBankenItem)
};
class TMainListFremdkontenItem : public TMainListListItem {
    MA_DECLARE_CLASS(TMainListFremdkontenItem)
};
class TMainListSichtenItem : public TMainListListItem {
    MA_DECLARE_CLASS(TMainListSichtenItem)
};
class TMainListVorlagenItem : public TMainListListItem {
    MA_DECLARE_CLASS(TMainListVorlagenItem)
};
class TMainListKategorienItem : public TMainListListItem {
    MA_DECLARE_CLASS(TMainListKategorienItem)
};
class TMainListBenutzerItem : public TMainListListItem {
    MA_DECLARE_CLASS(TMainListBenutzerItem)
public:
    void Select() override;
    void AddContextMenuItems(TContextMenuItemList* list) override;
};

class TMainListProtocolEntityItem : public TMainListItem {
    MA_DECLARE_CLASS(TMainListProtocolEntityItem)
public:
    void Free() override;
    virtual void IMainListProtocolEntityItem(int32_t id, int32_t parentID, TEntityList* ownerList,
                                             MainListProtocol& protocol);
    void Select() override;
    void AddContextMenuItems(TContextMenuItemList* list) override;
    TCommand* DoContextMenuCommand(int16_t command) override;

    TList* fProtocol = nullptr;
};

// ---- the source-list view until it comes: it finds the content area and
// keeps what the items ask of the list.

class TMainListItemHierKarteiView : public TView {
    MA_DECLARE_CLASS(TMainListItemHierKarteiView)
public:
    void Free() override;
    virtual TView* GetContentArea();
    virtual void ItemAdded(TMainListItem* item, bool redraw);
    virtual void ItemRemoved(TMainListItem* item, bool redraw);
    virtual bool IsExpanded(TMainListItem* item);
    virtual void Expand(TMainListItem* item);
    // Item 16's badge from the current pending-order sums.
    virtual void SetTransferBadge(TMainListItem* item, bool redraw);
    // The group rows made on the first search or protocol.
    virtual TMainListTopSearchItem* GetSearchItem();
    virtual TMainListTopProtocolsItem* GetProtocolsItem();

    // What was asked, in order ("added 31", "removed 14", "expanded 13",
    // "badge 16").
    std::vector<std::string> fCalls;
    std::vector<int32_t> fExpanded;
    TMainListItemHierKartei* fList = nullptr;
    TMainListTopSearchItem* fSearchItem = nullptr;
    TMainListTopProtocolsItem* fProtocolsItem = nullptr;
};

int32_t NextMainListItemID();
// The item with the id from the register, retained; nil for 0 or none.
TMainListItem* FindMainListItem(int32_t id);
void InitUMainListItem();
