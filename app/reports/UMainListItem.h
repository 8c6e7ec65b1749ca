// The rows of the main window's source list. Every row is an item: an
// entity of type 'mnit' that is never stored, with a title, a sort key, a
// parent, a toolbar, an icon and perhaps a badge. Selecting a row lets its
// item fill the window's content area ('micv'), switch the toolbar and
// offer its context-menu entries. Fixed rows have fixed ids (their place
// in STR# 2050); rows made from data (account books, saved views,
// searches, protocols) take ids from a counter that starts at 31.
//
// The tree that holds the items and the grid view that shows it: the
// selection with its rollback, badges, row drawing, context menus, the
// changes of own accounts and saved views, searches and protocols.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "UBadgeView.h"
#include "UEntity.h"
#include "UEvtHandler.h"
#include "UHierTextGridView.h"
#include "UHierarchicalEntityList.h"
#include "UView.h"
#include "UZentavoViews.h"

class TCGImageView;
class TCommand;
class TContextMenuItemList;
class TEigenkonto;
class TEntityTextGridView;
class TList;
class TSicht;
class TToolbarWindow;
class TMainListItemHierKarteiView;
class TMainListItem;
class TMainListTopSearchItem;
class TMainListTopProtocolsItem;
class TMainListTopOverviewItemView;
struct MainListProtocol;

inline constexpr uint32_t kMainListItemType = 0x6D6E6974; // 'mnit'
inline constexpr int16_t kMainListTitles = 2050;        // STR#: the fixed rows' titles by id
inline constexpr int16_t kMainListMenuTexts = 2052;     // STR#: the rows' own context entries
inline constexpr int16_t kMainListColumnTitles = 2400;  // STR#
inline constexpr int16_t kMainListRootViews = 2051;
inline constexpr int16_t kMainListPlaceholderView = 2052;
inline constexpr int16_t kMainListOverviewViews = 2053;
inline constexpr int16_t kMainListNoUserListViews = 2054;
// The evaluations' panes: the balance history, the account evaluation and
// the category evaluation (the category report's own view).
inline constexpr int16_t kMainListHistoryPane = 3609;
inline constexpr int16_t kMainListEvaluationPane = 3654;
inline constexpr int16_t kMainListCategoryPane = 2855;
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
    virtual void OpenKontobuchInView(TEigenkonto* account, TView* contentArea);
    // Whether the account is listed among the account books.
    virtual bool IsInKontenliste(TEigenkonto* account);
    // The own accounts in the order of the global list, retained.
    virtual std::vector<TEigenkonto*> OwnAccounts();
    // The saved views of the menu list: their number and each (from 1),
    // retained.
    virtual int32_t SichtCount();
    virtual TSicht* SichtAt(int32_t position);
    virtual TSicht* GetSicht(int32_t id);
    // The own account of the id, retained; nil when there is none.
    virtual TEigenkonto* GetEigenkonto(int32_t id);
    // The command of an account book's row for the account (2282 to
    // 2651); nil when it cannot be made. `sourceView` is the list's view.
    virtual TCommand* NewAccountCommand(int16_t command, TEigenkonto* account, TView* sourceView, bool commandKey);
    virtual void OpenAccountEditWindow(TEigenkonto* account);
    virtual TCommand* NewChangeSichtNameCommand(TSicht* sicht) { (void)sicht; return nullptr; }
    // The logged-in user's own dialog.
    virtual void OpenUserDialog() {}
    // The protocol's line list in its finished transfer views, added to
    // the content area.
    virtual void ShowProtocol(TView* contentArea, TList* lines);
    // Asks for the copy's name; true when the user confirmed.
    virtual bool AskForSichtName(TSicht* sicht, TView* window);
    // A changed own account whose book may be shown in the content area:
    // the book's list takes over the account's options.
    virtual void AccountOptionsChanged(TEigenkonto* account, TView* contentArea);
    // The range and order of the account book shown in the content area;
    // false when none is shown.
    virtual bool ShownKontobuchRange(TView* contentArea, int16_t& code, int32_t& from, int32_t& to,
                                     bool& descending);
    // A new search view of the saved-view messenger; nil without one.
    virtual TSicht* MakeSearchView();
    // The messenger's temporary view of a row (id the negative of the
    // row's), which keeps its list settings; nil without a messenger.
    virtual TSicht* NewTransientSicht(int32_t rowID);
    // The overview's figures: the own accounts that count in totals, in
    // the order of the own-account list, and the pending orders due up to
    // the day (amounts in euro cents).
    struct OverviewAccount {
        std::string name;
        double balance = 0;
        double creditLine = 0;
        bool red = false; // 'KRED'
    };
    struct OverviewOrder {
        bool blocked = false;
        bool incoming = false;
        double amount = 0;
        std::string text; // counter-party name, ": ", first purpose line
    };
    virtual std::vector<OverviewAccount> OverviewAccounts();
    virtual std::vector<OverviewOrder> PendingOrders(int32_t day);
    // The local time of day now.
    virtual void LocalTime(int32_t& hours, int32_t& minutes, int32_t& seconds);
};
// Installs the neighbours (not owned; null: the program's) and answers the
// previous.
MainListItemNeighbours* SetMainListItemNeighbours(MainListItemNeighbours* neighbours);
MainListItemNeighbours& CurrentMainListItemNeighbours();

// The source list: the tree of items, ordered by parent and then by sort
// key. It has no data file; its entities come only from the items' own
// children, and its root node holds the root item (id 1).
class TMainListItemHierKartei : public THierarchicalEntityList {
    MA_DECLARE_CLASS(TMainListItemHierKartei)
public:
    virtual void InitMainListItemHierKartei(TMainListItemHierKarteiView* view);
    void NewKeyRecord() override;
    int16_t GetListWindowID() override { return -1; }
    int16_t GetListWindowAltID() override { return -1; }
    // By parent id first, then by the sort keys upper-cased.
    int16_t Compare(TMAObject* a, TMAObject* b) override;
    TEntity* NewEntity() override;
    // Without an item: the root node, which makes the root item.
    THierItem* NewItem(TEntity* entity, THierItem* parent, int16_t level) override;
    int32_t GetParentID(TEntity* entity) override;
    void SetParentID(TEntity* entity, int32_t parentID) override;
    // The row item that stands for the account or saved view, retained;
    // nil when none.
    virtual TMainListItem* FindItemForAccount(TEigenkonto* account);
    virtual TMainListItem* FindItemForSicht(TSicht* sicht);
    // The view the list is bound to; nil when none.
    TMainListItemHierKarteiView* GetSourceView();
    // The item of a row (0: the root item), without a use.
    TMainListItem* ItemOfRow(int32_t row);
};

// One node of the source list: its item and its children come from the
// item itself.
class TMainListItemHierItem : public THierItem {
    MA_DECLARE_CLASS(TMainListItemHierItem)
public:
    virtual void IMainListItemHierItem(int16_t level, int32_t id, TEntity* entity, THierItem* parent);
    TEntity* LoadEntity(int32_t id) override;
    int16_t CountChildren() override;
    // The item's children in sibling order; an empty list when it has none.
    TList* NewChildList() override;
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
    // A new temporary saved view that describes what the row shows; nil
    // when none can be made.
    virtual TSicht* NewQuerySicht();

    // The source list's view and its content area; nil when the item has
    // no list, the list no view or the window no content area.
    TMainListItemHierKarteiView* GetSourceView();
    TView* GetContentArea();
    // The window's toolbar becomes the item's (nothing for -1).
    void SwitchToolbar();
    // The views of a 'view' resource added to the content area, sized and
    // opened; nil when there is no content area or no such resource.
    // `beforeOpening` sees the views once they are in place.
    TView* ShowViews(int16_t resourceId, bool activate, const std::function<void(TView*)>& beforeOpening = {});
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
    // Recomputes the overview shown soon.
    virtual void RefreshSoon();
    void Deselect() override;
    void Free() override;

    TMainListTopOverviewItemView* fOverviewView = nullptr;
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
    // The handler asks for the new row to be selected.
    bool selectRow = false;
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
    // The account's booked entries.
    TSicht* NewQuerySicht() override;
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
    // A temporary copy of the row's view.
    TSicht* NewQuerySicht() override;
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

// The pending orders' rows: each shows its own query of the orders, made
// on first use and kept while the row lives.
class TMainListTransferItem : public TMainListItem {
    MA_DECLARE_CLASS(TMainListTransferItem)
public:
    void Free() override;
    virtual void IMainListTransferItem(int32_t id, int32_t parentID, TEntityList* ownerList, std::string_view key,
                                       int16_t toolbar, std::string_view suffix);
    void Select() override;
    TSicht* NewQuerySicht() override;
    // The row's own query, retained for the caller; nil without one.
    virtual TSicht* GetQuerySicht();
    virtual void FillQuerySicht(TSicht* query);
    TSicht* fQuery = nullptr;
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

// The evaluations' rows: each shows its pane and keeps its choices.
// The settings an evaluation row keeps per user: the record kind '  aw'
// in the store of window positions, keyed by user, kind and row id.
inline constexpr uint32_t kAuswertungSettingsKind = 0x20206177; // '  aw'

struct AuswertungSettings {
    int32_t account = -1;
    int32_t range = 3;
    int32_t customFrom = 0;
    int32_t customTo = 0;
    int16_t first = 1;
    int16_t second = 0;
};

class TMainListAuswertungItem : public TMainListItem {
    MA_DECLARE_CLASS(TMainListAuswertungItem)
public:
    virtual void IMainListAuswertungItem(int32_t id, int32_t parentID, std::string_view iconFile,
                                         std::string_view key, TEntityList* ownerList);
    // The booked entries of the shown evaluation's account and period;
    // the base query while the evaluation is not shown.
    TSicht* NewQuerySicht() override;
    // The logged-in user's last choices for the row; the defaults (all
    // accounts, range 3, first value 1) when none are stored, the second
    // value as the caller preset it.
    virtual void LoadSettings(int32_t& account, int32_t& range, int32_t& customFrom, int32_t& customTo,
                              int16_t& first, int16_t& second);
    // Stored unless the database is read-only.
    virtual void SaveSettings(int32_t account, int32_t range, int32_t customFrom, int32_t customTo, int16_t first,
                              int16_t second);
    int16_t fVariant = 0;
};
// The balance history's row: the history pane in the content area, its
// account, period and chart mode as the user left them, computed at once.
class TMainListKontoverlaufItem : public TMainListAuswertungItem {
    MA_DECLARE_CLASS(TMainListKontoverlaufItem)
public:
    void Select() override;
    void Deselect() override;
};
// An account evaluation's row: the evaluation pane in the variant's output
// mode, with the user's last choices, computed at once.
class TMainListKontoAuswertungItem : public TMainListAuswertungItem {
    MA_DECLARE_CLASS(TMainListKontoAuswertungItem)
public:
    void Select() override;
    void Deselect() override;
    TSicht* NewQuerySicht() override;
};
class TMainListKategorieAuswertungItem : public TMainListAuswertungItem {
    MA_DECLARE_CLASS(TMainListKategorieAuswertungItem)
public:
    void Select() override;
    void Deselect() override;
    TSicht* NewQuerySicht() override;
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
    TCommand* DoContextMenuCommand(int16_t command) override;

    std::string fListClass;
    bool fListFlag = false;
    std::vector<int16_t> fCommands;
};
class TMainListBankenItem : public TMainListListItem {
    MA_DECLARE_CLASS(TMainListBankenItem)
};
class TMainListFremdkontenItem : public TMainListListItem {
    MA_DECLARE_CLASS(TMainListFremdkontenItem)
public:
    // The booked entries with the selected counter-party account.
    TSicht* NewQuerySicht() override;
};
class TMainListSichtenItem : public TMainListListItem {
    MA_DECLARE_CLASS(TMainListSichtenItem)
};
class TMainListVorlagenItem : public TMainListListItem {
    MA_DECLARE_CLASS(TMainListVorlagenItem)
};
class TMainListKategorienItem : public TMainListListItem {
    MA_DECLARE_CLASS(TMainListKategorienItem)
public:
    // The booked entries of the selected category.
    TSicht* NewQuerySicht() override;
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

// ---- the source-list view

// The context command that shows or hides the badges, and the preference
// that keeps the choice across runs.
inline constexpr int16_t kMainListBadgeToggleCommand = 4103;
inline constexpr const char* kShowBadgesPreference = "showBadges";

class TMainListItemHierKarteiView : public THierTextGridView {
    MA_DECLARE_CLASS(TMainListItemHierKarteiView)
public:
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    void Free() override;
    void DoEvent(TMAObject* source, int16_t eventNumber) override;
    TCommand* DoMenuCommand(int16_t command) override;
    void DoSetupMenus() override;
    bool WantsToBeTarget() override;
    void GetContentSize(VPoint& size) override;
    bool ApplyFillColor(cg::Context* context) override;
    void SetupContextMenu(TContextMenuItemList* list) override;
    void DrawColumnSeparator(cg::Context* context, int16_t column, const CGRect& band) override;
    bool IsValidCell(GridCell cell) override;
    VRect GetCellRect(GridCell cell) override;
    void SetHighlightFill(cg::Context* context) override;
    void DeleteRows(int16_t first, int16_t count) override;
    void InsertRows(int16_t before, int16_t count, int16_t height) override;
    std::string GetTypeSelectText(int16_t row) override;
    void FillTypeSelectPrototype(TEntity* prototype, const std::string& typed) override;
    void DrawCellText(cg::Context* context, const CGRect& rect, GridCell cell) override;
    bool IsDrawingSuspended() override;
    TCommand* NewDragRowCommand(EventInfo& event) override;
    TCommand* MakeDeleteCommand(int16_t command) override;
    TCommand* MakeCutCopyCommand(int16_t command) override;
    TCommand* MakePasteCommand(int16_t command) override;
    TCommand* MakeNewCommand(int16_t command) override;
    TCommand* MakeOpenCommand(int16_t command) override;
    void EntityChanged(uint32_t event, TEntity* entity, uint32_t typeCode, int32_t id) override;

    using TMultiColumnTextListView::SelectRow;
    virtual void ToggleBadges();
    virtual void SetSelectedRowQuietly(int16_t row);
    virtual void SelectRow(int16_t row);
    virtual void DrawItemIcon(cg::Context* context, TCGImageView* icon, CGRect& textRect);
    virtual TView* GetContentArea();
    virtual void RefreshOverviewIfSelected();
    virtual void SearchFromSelection();
    virtual void AddProtocol(MainListProtocol* protocol);
    virtual void AddSelectionStandardMenuItems(TContextMenuItemList* list);
    virtual void SelectItemByID(int32_t parentID, int32_t id);
    virtual void SetItemSumBadge(TMainListItem* item, bool redraw);
    virtual void SetPendingSums(double outgoing, double incoming);
    virtual void SetTotalBalance(double amount);

    // What the items ask of the list: a new row, a row gone, whether a
    // group is expanded and its expansion. The selection stays with its
    // item across these.
    virtual void ItemAdded(TMainListItem* item, bool redraw);
    virtual void ItemRemoved(TMainListItem* item, bool redraw);
    virtual bool IsExpanded(TMainListItem* item);
    virtual void Expand(TMainListItem* item);
    // The searches' and protocols' group rows, made and added on first use;
    // the tree holds them.
    virtual TMainListTopSearchItem* GetSearchItem();
    virtual TMainListTopProtocolsItem* GetProtocolsItem();

    TMainListItemHierKartei* GetSourceList();
    // The item of the selected row (the root item for rows 0 and -1),
    // retained.
    TMainListItem* SelectedOrRootItem();

    int16_t fSelectedRow = -1;
    bool fOpenOnSelection = true;
    bool fForceReselect = false;
    bool fShowBadges = true;
    SharedCGColor fPositiveFill;
    SharedCGColor fNegativeFill;
    SharedCGColor fPositiveStroke;
    SharedCGColor fNegativeStroke;
    double fIncomingSum = 0;
    double fOutgoingSum = 0;
    // Set while the grid asks for a cell's place rather than whether it
    // can be selected.
    bool fGeometryOnly = false;

private:
    // The item selected before a change of the rows (nil for none), and
    // the selection brought back to it afterwards.
    TMainListItem* RememberSelection();
    void RestoreSelection(TMainListItem* remembered);
    void HighlightRow(int16_t row);
    void ChangeAccountBooks(uint32_t event, TEigenkonto* account);
    void ChangeSichten(uint32_t event, TSicht* sicht);
};

// The frame around the source list: the list's background, no frame, and a
// click beside the rows clears the selection.
class TMainListItemHierKarteiViewAdorner : public TNoDrawListAdorner {
    MA_DECLARE_CLASS(TMainListItemHierKarteiViewAdorner)
public:
    bool ApplyFillColor(cg::Context* context) override;
    void DrawFrame(cg::Context* context, const CGRect& rect, int16_t flags, float lineWidth) override;
    void DrawBackgroundExtra(cg::Context* context, const cg::Shape* shape) override;
    TCommand* DoMouseCommand(VPoint point, EventInfo& event, VPoint tolerance) override;
};

// The list's state across runs, per user: which top-level rows are
// expanded and which row is selected. Without a stored state every row
// opens; with the option key held nothing is stored or restored.
void SaveMainListState(TMainListItemHierKarteiView* view);
void RestoreMainListState(TMainListItemHierKarteiView* view);

// Ties the program's main window to its source list: the list made and
// bound when the window opens, the sums and searches it passes on.
void InstallMainWindowSourceList();

// ---- the overview

inline constexpr int16_t kOverviewRowHeight = 15;
inline constexpr int16_t kOverviewTexts = 2051; // STR#: the summary rows' texts

// How the overview's rows are shared out for a view height and the counts
// of accounts and orders.
struct OverviewRows {
    int32_t total = 0;
    int32_t orders = 0;
    int32_t accounts = 0;
    int32_t incoming = 0;
    int32_t outgoing = 0;
};
// Step by step as the figures come: the budget before the accounts are
// summed, after them, and after the orders were counted.
OverviewRows StartOverviewRows(int32_t height);
void FitOverviewRowsToAccounts(OverviewRows& rows, int32_t accountCount);
void FitOverviewRowsToOrders(OverviewRows& rows, int32_t accountCount, int32_t incomingCount, int32_t outgoingCount);
// Ticks from the time of day to the next midnight.
int32_t OverviewTicksToMidnight(int32_t hours, int32_t minutes, int32_t seconds);

class TMainListTopOverviewItemView;

class TMainListTopOverviewItemViewIdler : public TEvtHandler {
    MA_DECLARE_CLASS(TMainListTopOverviewItemViewIdler)
public:
    bool DoIdle() override;
    virtual void IOverviewIdler(TMainListTopOverviewItemView* view);
    virtual void ScheduleMidnight();
    virtual void RefreshIn(int32_t ticks);

    TMainListTopOverviewItemView* fView = nullptr;
};

// The overview page: the own accounts' balances, the pending outgoing and
// incoming orders and the totals, each list cut to the rows that fit.
class TMainListTopOverviewItemView : public TView {
    MA_DECLARE_CLASS(TMainListTopOverviewItemView)
public:
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    void Free() override;
    void Resize(int32_t width, int32_t height, bool invalidate) override;

    virtual void Recalculate();
    virtual void ResetSections();
    virtual void FillSections();
    virtual void FillTotals(TView* section);
    virtual void FillAccounts(TView* section);
    virtual void FillAccountRows(TView* list);
    virtual void FillTransfers(TView* section);
    virtual void FillTransferRows(TView* list);
    virtual void FillDebits(TView* section);
    virtual void FillDebitRows(TView* list);
    virtual void SumAccounts();
    virtual void CollectOrders();
    virtual TView* NewNameText(int32_t row, const std::string& text, int32_t listWidth);
    virtual void SetAmountText(TView* text, bool total, bool redWhenNegative, double amount);
    virtual TView* NewAmountText(int32_t row, int32_t listWidth, bool redWhenNegative, double amount);
    virtual void AddRow(TView* list, int32_t row, const std::string& text, bool redWhenNegative, double amount);
    virtual void RefreshIn(int32_t ticks);
    // A subview by identifier; -108 when missing.
    TView* Part(uint32_t identifier);

    double fIncomingSum = 0;
    int32_t fIncomingCount = 0;
    double fOutgoingSum = 0;
    int32_t fOutgoingCount = 0;
    int32_t fAccountCount = 0;
    double fBalanceSum = 0;
    double fCreditLineSum = 0;
    int32_t fDay = 0;
    std::vector<MainListItemNeighbours::OverviewOrder> fIncomingList;
    std::vector<MainListItemNeighbours::OverviewOrder> fOutgoingList;
    std::vector<MainListItemNeighbours::OverviewAccount> fAccounts;
    OverviewRows fRows;
    int32_t fRedAccountCount = 0;
    TMainListTopOverviewItem* fItem = nullptr;
    TMainListTopOverviewItemViewIdler* fIdler = nullptr;
};

int32_t NextMainListItemID();
// The item with the id from the register, retained; nil for 0 or none.
TMainListItem* FindMainListItem(int32_t id);
void InitUMainListItem();
