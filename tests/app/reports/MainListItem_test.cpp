// The source-list rows: the fixed ids and the first id from the counter,
// the root's children and their groups' children as tables (class, title
// from STR# 2050, sort key, icon, toolbar, badge), the account books of
// the listed own accounts, searches keyed newest first, protocols removed
// with their group and brought back by the next one, what each kind puts
// into the content area, the context entries with their enabled states,
// the users row of a user who is not the administrator, the commands of an
// account book's row (recording fakes stand for the reports' and the
// bridge's commands), and a toolbar number of -1 that leaves the toolbar.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "../../model/store/EntityUnitStart.h"
#include "../../toolkit/ToolkitViewTestSupport.h"
#include "UBadgeView.h"
#include "UButtons.h"
#include "UCGImageView.h"
#include "UContextMenu.h"
#include "UDateValueChartView.h"
#include "UEigenkonto.h"
#include "UKontoAuswertung.h"
#include "UKontoMessenger.h"
#include "UKontoverlauf.h"
#include "UFailure.h"
#include "UItemList.h"
#include "UKategorieReport.h"
#include "UKontoAuswertung.h"
#include "UKontoMessenger.h"
#include "UKontoverlauf.h"
#include "UPieChartView.h"
#include "USearchDatePopup.h"
#include "UList.h"
#include "UMenus.h"
#include "UMainDBWindow.h"
#include "UMainListItem.h"
#include "SichtTestSupport.h"
#include "UProtokollHandler.h"
#include "UMCTextListView.h"
#include "USearchDatePopup.h"
#include "USicht.h"
#include "USplitView.h"
#include "UStaticText.h"
#include "UToolbarWindow.h"
#include "UZentavoDialogItems.h"
#include "resources/ResourceManager.h"

namespace mainlisttest {

// The first window holds the source list 'mLST' and the content area. The second lends its 'STAK'
// view to tests that need an entity already being edited in some other window.
constexpr int16_t kSourceListWindow = 30187;
constexpr int16_t kOtherWindow = 30186;

// The window records the toolbars it is asked to show.
class TRecordingToolbarWindow : public TToolbarWindow {
    // The suite registers this class by name so that the window resource can create it; SetUp
    // stops if the window it opened is of another class.
    MA_DECLARE_CLASS(TRecordingToolbarWindow)
public:
    // Notes identifier and number as one string, such as "zentavo.main 2050", and does not call
    // the base class, so no toolbar is built.
    void SetToolbarByIdentifier(std::string_view identifier, int16_t resourceId) override
    {
        fShown.push_back(std::string(identifier) + " " + std::to_string(resourceId));
    }
    std::vector<std::string> fShown;
};
MA_DEFINE_CLASS(TRecordingToolbarWindow, TToolbarWindow)

// An entity list that records how it was asked to show itself.
class TRecordingList : public TEntityList {
    MA_DECLARE_CLASS(TRecordingList)
public:
    // Keeps the arguments and puts no view anywhere. That is why the content area stays empty in
    // these tests when a row opens a list.
    void OpenChooserWindow(TView* parentView, bool modal, uint8_t viewFlag, bool focus) override
    {
        fShownIn = parentView;
        fModal = modal;
        fFlag = viewFlag;
        fFocus = focus;
    }
    std::string fClass;
    TView* fShownIn = nullptr;
    bool fModal = false, fFocus = false;
    uint8_t fFlag = 0;
};
MA_DEFINE_CLASS(TRecordingList, TEntityList)

// The source-list view records what the items ask of it before it does it.
class TRecordingSourceView : public TMainListItemHierKarteiView {
    MA_DECLARE_CLASS(TRecordingSourceView)
public:
    // The call is noted before the base class acts, as in the three overrides below, so whatever
    // the base class sets off in turn appears after its cause.
    void ItemAdded(TMainListItem* item, bool redraw) override
    {
        fCalls.push_back("added " + std::to_string(item->GetID()));
        TMainListItemHierKarteiView::ItemAdded(item, redraw);
    }
    void ItemRemoved(TMainListItem* item, bool redraw) override
    {
        fCalls.push_back("removed " + std::to_string(item->GetID()));
        TMainListItemHierKarteiView::ItemRemoved(item, redraw);
    }
    void Expand(TMainListItem* item) override
    {
        fCalls.push_back("expanded " + std::to_string(item->GetID()));
        TMainListItemHierKarteiView::Expand(item);
    }
    void SetItemSumBadge(TMainListItem* item, bool redraw) override
    {
        fCalls.push_back("badge " + std::to_string(item->GetID()));
        TMainListItemHierKarteiView::SetItemSumBadge(item, redraw);
    }
    std::vector<std::string> fCalls;
};
MA_DEFINE_CLASS(TRecordingSourceView, TMainListItemHierKarteiView)

// A command that stands for a report's or the bridge's.
class TRecordedCommand : public TCommand {
    // A class of its own lets a test tell by dynamic_cast that the command came from the fake and
    // is not the shared gNoChangesCommand.
    MA_DECLARE_CLASS(TRecordedCommand)
};
MA_DEFINE_CLASS(TRecordedCommand, TCommand)

class FakeNeighbours : public MainListItemNeighbours {
public:
    // Gives back whatever is still in the vectors. A test that frees a list or releases an account
    // itself must also take it out of its vector, or it would be freed twice.
    ~FakeNeighbours() override
    {
        for (TRecordingList* list : lists)
            list->Free();
        for (TEigenkonto* account : accounts)
            ReleaseEntity(account);
        for (TSicht* listed : sichten)
            ReleaseEntity(listed);
    }
    bool DatabaseWritable() override { return writable; }
    bool ExecutionRunning() override { return executing; }
    bool BankingAvailable() override { return banking; }
    bool UserIsAdministrator() override { return administrator; }
    // Whatever class is asked for, a recording list is made and the name asked for is kept in
    // fClass. The fake keeps the pointer too and frees the list at the end.
    TEntityList* NewEntityList(std::string_view className) override
    {
        auto* list = new TRecordingList();
        list->InitEntityList(0x54455354, nullptr, false, false, false, 0, 0, TKeySpec{});
        list->fClass = className;
        lists.push_back(list);
        return list;
    }
    // Every account is handed out with a use of its own, including those not to be listed; leaving
    // these out is up to the row that asks.
    std::vector<TEigenkonto*> OwnAccounts() override
    {
        for (TEigenkonto* account : accounts)
            account->Retain();
        return accounts;
    }
    // The caller gets a use it must give back. An unknown id gives nullptr, which is how the tests
    // play an account that is gone.
    TEigenkonto* GetEigenkonto(int32_t id) override
    {
        for (TEigenkonto* account : accounts)
            if (account->GetID() == id) {
                account->Retain();
                return account;
            }
        return nullptr;
    }
    // The call is noted before it may fail, so a failed opening still shows in the log ahead of
    // whatever is done to recover from it.
    void OpenKontobuchInView(TEigenkonto* account, TView* area) override
    {
        calls.push_back("kontobuch " + std::to_string(account->GetID()) + (area ? " in micv" : ""));
        if (account->GetID() == failingAccount)
            Failure(-43, 0);
    }
    std::vector<OverviewAccount> OverviewAccounts() override { return overviewAccounts; }
    std::vector<OverviewOrder> PendingOrders(int32_t) override { return overviewOrders; }
    void LocalTime(int32_t& hours, int32_t& minutes, int32_t& seconds) override
    {
        hours = clock[0];
        minutes = clock[1];
        seconds = clock[2];
    }
    int32_t SichtCount() override { return int32_t(sichten.size()); }
    // Positions count from 1, as in the toolkit's lists; position 0 or one past the end makes at()
    // throw. The caller gets a use of its own.
    TSicht* SichtAt(int32_t position) override
    {
        TSicht* found = sichten.at(size_t(position - 1));
        found->Retain();
        return found;
    }
    // The transient view gets the negative of its row's id, so row 16 asks for view -16 and cannot
    // meet a stored view's positive id.
    TSicht* NewTransientSicht(int32_t rowID) override
    {
        auto* query = static_cast<TNotInDBSicht*>(NewObjectOfClass(&TNotInDBSicht::ClassRef()));
        query->InitNotInDBSicht(-rowID, -1, nullptr);
        // Edited elsewhere: the content area shows the placeholder.
        query->fEditView = queryEditView;
        return query;
    }
    // Searches are numbered downwards from -101: the counter is raised before it is used, so the
    // second search is -102.
    TSicht* MakeSearchView() override
    {
        auto* query = static_cast<TNotInDBSicht*>(NewObjectOfClass(&TNotInDBSicht::ClassRef()));
        query->InitNotInDBSicht(-100 - int32_t(++searchesMade), -1, nullptr);
        return query;
    }
    // The log entry is command, account and whether a source view came along, for example "2282
    // 901 from the list".
    TCommand* NewAccountCommand(int16_t command, TEigenkonto* account, TView* sourceView, bool) override
    {
        calls.push_back(std::to_string(command) + " " + std::to_string(account->GetID()) +
                        (sourceView ? " from the list" : ""));
        auto* made = new TRecordedCommand();
        made->InitCommand(command, nullptr, nullptr, nullptr);
        return made;
    }
    void OpenAccountEditWindow(TEigenkonto* account) override
    {
        calls.push_back("edit " + std::to_string(account->GetID()));
    }
    void OpenUserDialog() override { calls.push_back("user dialog"); }
    // Looks among the menu's views first and then at the single view a test has set. In both cases
    // the caller gets a use to give back.
    TSicht* GetSicht(int32_t id) override
    {
        for (TSicht* listed : sichten)
            if (listed->GetID() == id) {
                listed->Retain();
                return listed;
            }
        if (!sicht || sicht->GetID() != id)
            return nullptr;
        sicht->Retain();
        return sicht;
    }
    // A negative code stands for no account book being shown; the arguments are then left as the
    // caller set them.
    bool ShownKontobuchRange(TView*, int16_t& code, int32_t& from, int32_t& to, bool& descending) override
    {
        if (shownBookCode < 0)
            return false;
        code = shownBookCode;
        from = shownBookFrom;
        to = shownBookTo;
        descending = shownBookDescending;
        return true;
    }
    void ShowProtocol(TView* area, TList* lines) override
    {
        calls.push_back(std::string("protocol") + (area ? " in micv" : "") + (lines ? " with lines" : ""));
    }

    bool writable = true, executing = false, banking = true, administrator = true;
    std::vector<TRecordingList*> lists;
    std::vector<TEigenkonto*> accounts;
    std::vector<std::string> calls;
    TSicht* sicht = nullptr;
    std::vector<TSicht*> sichten;
    // With 0 no opening fails, since the tests give their accounts ids from 701 upwards.
    int32_t failingAccount = 0;
    int32_t searchesMade = 0;
    std::vector<OverviewAccount> overviewAccounts;
    std::vector<OverviewOrder> overviewOrders;
    int32_t clock[3] = {12, 0, 0};
    TView* queryEditView = nullptr;
    // The account book the content area shows: its range code (-1 none),
    // dates and order.
    int16_t shownBookCode = -1;
    int32_t shownBookFrom = 0, shownBookTo = 0;
    bool shownBookDescending = false;
};

// Opens the source-list window with the fake in place of the program's neighbours. The list is
// bound but not filled, so a test makes rows with Children or ChildWithID, acts on them, and reads
// the outcome from the logs of the window, the view and the fake.
class MainListItems : public ToolkitViewTest {
protected:
    // The class names have to be known before SetUp opens the window, because its views are
    // created by name from the resource.
    static void SetUpTestSuite()
    {
        ToolkitViewTest::SetUpTestSuite();
        entitytest::StartEntityUnit();
        RegisterClassName(TRecordingToolbarWindow::ClassRef());
        RegisterClassName(TRecordingSourceView::ClassRef());
        // The badges' amounts, and the split views of the other window,
        // whatever ran before.
        InitUZentavoDialogItems();
        InitUSplitView();
        // The balance history's pane and its controls.
        InitUKontoverlauf();
        InitUSearchDatePopup();
        InitUDateValueChartView();
        RegisterClassName(TEigenkontoAllOverviewPopup::ClassRef());
        InitUKontoAuswertung();
    }
    void SetUp() override
    {
        ToolkitViewTest::SetUp();
        // The entries take their texts from the application's menus, which
        // the fixtures' command table would hide.
        savedResources_ = UseApplicationResources();
        // The file in use is noted and put back, so that only the command table comes from the
        // application's file and later lookups start where they did before.
        const int16_t fixtures = res::CurResFile();
        res::UseResFile(res::OpenResFile(ZENTAVO_APP_RESOURCE_FILE));
        LoadCommandTable();
        res::UseResFile(fixtures);
        // Also sets the id counter back, so the first row made from data is 31 in every test and
        // the ids written out below hold in any order of tests.
        InitUMainListItem();
        // A saved view's editor in the content area.
        sichttest::StartSichtWindowUnits();
        // The evaluations' panes.
        InitUKontoverlauf();
        InitUKontoAuswertung();
        InitUKategorieReport();
        InitUSearchDatePopup();
        InitUPieChartView();
        RegisterClassName(TEigenkontoAllOverviewPopup::ClassRef());
        // From here on the rows talk to the fake. It is a member of the fixture, so TearDown must
        // put the previous neighbours back before it goes.
        previous_ = SetMainListItemNeighbours(&fake_);
        ASSERT_NE(OpenWindow(kSourceListWindow), nullptr);
        window_->Open();
        window = dynamic_cast<TRecordingToolbarWindow*>(window_);
        view = dynamic_cast<TRecordingSourceView*>(window_->FindSubView(ui::FourCC("mLST")));
        area = window_->FindSubView(kContentAreaIdentifier);
        ASSERT_NE(window, nullptr);
        ASSERT_NE(view, nullptr);
        ASSERT_NE(area, nullptr);
        // Bound as the main window binds it, but not yet expanded: the
        // rows' own children are made by the tests.
        list = new TMainListItemHierKartei();
        list->InitMainListItemHierKartei(view);
        // The view takes the list over and frees it with the window; the pointer kept in the
        // fixture is for looking at it.
        view->SetEntityList(list, true);
    }
    // The rows made by the tests go first, then the windows, and the neighbours are changed back
    // last, so that the fake can still answer anything the rows or the view ask while they are
    // taken down.
    void TearDown() override
    {
        for (TMainListItem* item : items_)
            ReleaseEntity(item);
        items_.clear();
        if (other_)
            other_->Free();
        ToolkitViewTest::TearDown(); // the window, its source-list view and its list
        SetMainListItemNeighbours(previous_);
        // Without a saved resource file the application's own is opened instead, since the command
        // table is loaded again from it right after.
        RestoreApplicationResources(savedResources_ > 0 ? savedResources_
                                                        : res::OpenResFile(ZENTAVO_APP_RESOURCE_FILE));
        LoadCommandTable();
    }
    // The children a row builds, kept until the test ends.
    std::vector<TMainListItem*> Children(TMainListItem* parent)
    {
        // A row without children gives no list at all, which becomes an empty vector. For rows
        // built afresh, another call makes a second set of objects, and rows made from data then
        // draw new ids.
        std::vector<TMainListItem*> children;
        TList* made = parent->CreateChildren();
        if (!made)
            return children;
        for (int32_t i = 1; i <= int32_t(made->fCount); ++i) {
            auto* child = static_cast<TMainListItem*>(made->At(i));
            children.push_back(child);
            items_.push_back(child);
        }
        // Frees the list only; the rows in it are held by items_ and released in TearDown.
        made->Free();
        return children;
    }
    // The list's own root item, held by its root node.
    TMainListTopItem* Root() { return dynamic_cast<TMainListTopItem*>(list->ItemOfRow(0)); }
    // The protocols' group row while the tree holds it.
    TMainListTopProtocolsItem* Protocols()
    {
        // The lookup adds a use, which is given back at once. The pointer stays good only while
        // the tree holds the group, so it must be fetched again after a protocol is removed.
        TMainListItem* found = FindMainListItem(kMainListProtocols);
        ReleaseEntity(found);
        return dynamic_cast<TMainListTopProtocolsItem*>(found);
    }
    // Builds all children of the parent to find one; the others stay in items_ until the end as
    // well.
    TMainListItem* ChildWithID(TMainListItem* parent, int32_t id)
    {
        for (TMainListItem* child : Children(parent))
            if (child->GetID() == id)
                return child;
        return nullptr;
    }
    // The fake holds the account and releases it when it goes. The option is the opposite of the
    // argument: it is set for an account that is to be left out of the list.
    TEigenkonto* NewAccount(int32_t id, const std::string& name, bool listed)
    {
        auto* account = new TEigenkonto();
        account->IEigenkonto(id, nullptr);
        account->SetBezeichnung(name);
        account->fOptionKILSAus = !listed;
        fake_.accounts.push_back(account);
        return account;
    }
    // Makes a view that is not in the database, under a negative id in these tests. The caller
    // owns it until it passes it on or releases it.
    TNotInDBSicht* NewQuery(int32_t id, const std::string& name)
    {
        auto* query = static_cast<TNotInDBSicht*>(NewObjectOfClass(&TNotInDBSicht::ClassRef()));
        query->InitNotInDBSicht(id, -1, nullptr);
        query->fName = name;
        return query;
    }
    // Entries as "command:enabled", separators as "-".
    static std::vector<std::string> Entries(TMainListItem* item)
    {
        // The list is made for this one question, so the conditions of the moment decide what is
        // enabled. FreeAll frees the entries along with the list.
        auto* entries = new TContextMenuItemList();
        entries->InitContextMenuItemList();
        item->AddContextMenuItems(entries);
        std::vector<std::string> seen;
        for (int32_t i = 1; i <= int32_t(entries->fCount); ++i) {
            auto* entry = static_cast<TContextMenuItem*>(entries->At(i));
            seen.push_back(entry->fCommand == 0 ? "-"
                                                : std::to_string(entry->fCommand) + (entry->fEnabled ? ":on" : ":off"));
        }
        entries->FreeAll();
        return seen;
    }
    // An identifier packs four characters with the first in the highest byte, so shifting by 24,
    // 16, 8 and 0 bits gives them in reading order. One view 'pane' gives "pane;" and an empty
    // content area gives "".
    std::string ContentIDs()
    {
        std::string ids;
        for (int32_t i = 1; i <= area->CountSubViews(); ++i) {
            const uint32_t id = static_cast<TView*>(area->fSubViews->At(i))->fIdentifier;
            ids += std::string{char(id >> 24), char(id >> 16), char(id >> 8), char(id)} + ";";
        }
        return ids;
    }

    FakeNeighbours fake_;
    MainListItemNeighbours* previous_ = nullptr;
    TRecordingToolbarWindow* window = nullptr;
    TRecordingSourceView* view = nullptr;
    TView* area = nullptr;
    TMainListItemHierKartei* list = nullptr;
    TWindow* other_ = nullptr;
    std::vector<TMainListItem*> items_;
    int16_t savedResources_ = 0;
};

// Rows made from data are numbered from 31, above the fixed ids, and starting the unit again
// starts the count again. Every row found by the lookup has been given a use, which the caller
// must release, while 0 and unknown ids give nullptr.
TEST_F(MainListItems, FixedIdsTheCounterAndTheLookup) {
    EXPECT_EQ(NextMainListItemID(), 31) << "the first row made from data";
    EXPECT_EQ(NextMainListItemID(), 32);
    InitUMainListItem();
    EXPECT_EQ(NextMainListItemID(), 31);
    EXPECT_EQ(FindMainListItem(0), nullptr);
    TMainListTopItem* root = Root();
    TMainListItem* found = FindMainListItem(1);
    EXPECT_EQ(found, root);
    ReleaseEntity(found);
    EXPECT_EQ(FindMainListItem(99), nullptr);
    EXPECT_EQ(root->GetParentID(), 0);
    EXPECT_TRUE(root->fTitle.empty()) << "the root is no row";
    EXPECT_FALSE(root->IsNew()) << "items are never written";
    EXPECT_EQ(root->GetTypeCode(), kMainListItemType);
    EXPECT_EQ(root->GetColumnCount(), 1);
}

// Compares every row of the fixed part of the tree with a table. A row added, moved or given
// another icon or toolbar has to be entered there too.
TEST_F(MainListItems, TheRootsChildrenAndTheGroupsChildrenAsTables) {
    struct Row {
        int32_t id;
        const char* className;
        const char* key;
        bool selectable, icon, badge;
        int16_t toolbar;
        const char* suffix;
    };
    // A toolbar number of -1 goes with an empty identifier; for the others the suffix is appended
    // to "zentavo". The rows stand in the order in which the parent must make them.
    const std::map<int32_t, std::vector<Row>> tree = {
        {kMainListRoot,
         {{12, "TMainListTopOverviewItem", "10", true, true, false, 2050, ".main"},
          {2, "TMainListTopKontoItem", "11", true, true, true, 2260, ".eigenkontolist"},
          {3, "TMainListTopKontobuchItem", "12", false, false, false, -1, ""},
          {15, "TMainListTopTransfersItem", "13", false, false, false, -1, ""},
          {4, "TMainListTopSichtenItem", "14", false, false, false, -1, ""},
          {20, "TMainListTopAuswertungItem", "15", false, false, false, -1, ""},
          {5, "TMainListTopListenItem", "16", false, false, false, -1, ""}}},
        {kMainListTransfers,
         {{16, "TMainListAktuellItem", "1", true, true, true, 2564, ".sicht.aktuell"},
          {17, "TMainListAufTerminItem", "2", true, true, false, 2565, ".sicht.auftermin"},
          {18, "TMainListErwarteteItem", "3", true, true, false, 2566, ".sicht.erwartete"},
          {19, "TMainListDauerauftragItem", "4", true, true, false, 2567, ".sicht.dauerauftrag"}}},
        {kMainListAuswertungen,
         {{21, "TMainListKontoverlaufItem", "10", true, true, false, -1, ""},
          {22, "TMainListKontoAuswertungItem", "21", true, true, false, -1, ""},
          {23, "TMainListKontoAuswertungItem", "22", true, true, false, -1, ""},
          {24, "TMainListKontoAuswertungItem", "23", true, true, false, -1, ""},
          {25, "TMainListKontoAuswertungItem", "24", true, true, false, -1, ""},
          {26, "TMainListKategorieAuswertungItem", "31", true, true, false, -1, ""},
          {27, "TMainListKategorieAuswertungItem", "32", true, true, false, -1, ""},
          {28, "TMainListKategorieAuswertungItem", "33", true, true, false, -1, ""},
          {29, "TMainListKategorieAuswertungItem", "34", true, true, false, -1, ""}}},
        {kMainListListen,
         {{6, "TMainListBankenItem", "1", true, true, false, 1011, ".entityList.BLST"},
          {7, "TMainListFremdkontenItem", "2", true, true, false, 2210, ".fremdkonten"},
          {8, "TMainListSichtenItem", "3", true, true, false, 2560, ".sichten"},
          {9, "TMainListVorlagenItem", "4", true, true, false, 2320, ".vorlagen"},
          {10, "TMainListKategorienItem", "5", true, true, false, 1011, ".entityList.KLST"},
          {11, "TMainListBenutzerItem", "6", true, true, false, 1011, ".entityList.ULST"}}}};
    TMainListTopItem* root = Root();
    std::map<int32_t, TMainListItem*> parents{{kMainListRoot, root}};
    // The map goes through the parents by ascending id. The root is 1, so its children are entered
    // in parents before the groups 5, 15 and 20 are looked up there.
    for (const auto& [parentID, rows] : tree) {
        TMainListItem* parent = parents.count(parentID) ? parents[parentID] : nullptr;
        ASSERT_NE(parent, nullptr) << parentID;
        // The count is asked for before any child is made: a group has to know it without building
        // its rows.
        EXPECT_EQ(parent->CountChildren(), int32_t(rows.size())) << parentID;
        const std::vector<TMainListItem*> children = Children(parent);
        ASSERT_EQ(children.size(), rows.size()) << parentID;
        std::vector<std::string> keys;
        for (size_t i = 0; i < rows.size(); ++i) {
            const Row& row = rows[i];
            TMainListItem* child = children[i];
            parents[child->GetID()] = child;
            SCOPED_TRACE(row.id);
            std::string className;
            child->GetClassName(className);
            EXPECT_EQ(child->GetID(), row.id);
            EXPECT_EQ(className, row.className);
            EXPECT_EQ(child->GetParentID(), parentID);
            // The id of a fixed row is also the index of its title, so ids cannot be changed
            // without moving the strings.
            EXPECT_EQ(child->fTitle, res::GetIndString(kMainListTitles, int16_t(row.id)));
            EXPECT_FALSE(child->fTitle.empty());
            EXPECT_EQ(child->fSortKey, row.key);
            EXPECT_EQ(child->fSelectable, row.selectable);
            EXPECT_EQ(child->fIcon != nullptr, row.icon);
            EXPECT_EQ(child->fBadge != nullptr, row.badge);
            EXPECT_EQ(child->fToolbarNumber, row.toolbar);
            EXPECT_EQ(child->fToolbarIdentifier, row.toolbar == -1 ? std::string() : std::string("zentavo") + row.suffix);
            if (child->fIcon) {
                EXPECT_EQ(child->fIcon->fSize.h, 32);
            }
            keys.push_back(child->fSortKey);
        }
        // Keys are strings and compared as such, which is why the keys within one group have the
        // same number of digits.
        EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end())) << "made in the order their keys give";
    }
    // Two rows carry a badge, 2 and 16, but making the rows asks the view to fill only that of 16.
    EXPECT_EQ(view->fCalls, (std::vector<std::string>{"badge 16"}))
        << "the pending-order badge is set as its row is made";
    // The variant follows from the place within the four category evaluations: 26 is the first, so
    // 28 is the third.
    auto* evaluation = dynamic_cast<TMainListKategorieAuswertungItem*>(parents[28]);
    ASSERT_NE(evaluation, nullptr);
    EXPECT_EQ(evaluation->fVariant, 3);
    EXPECT_EQ(parents[12]->CountChildren(), 0);
    EXPECT_EQ(parents[12]->CreateChildren(), nullptr);
}

// Of three accounts one is kept off the list, and neither the count nor the rows may include it.
// The rows come in the order of the accounts; sorting them by name is left to the tree.
TEST_F(MainListItems, AccountBooksOfTheListedOwnAccounts) {
    NewAccount(701, "girokonto", true);
    NewAccount(702, "Sparbuch", false);
    NewAccount(703, "Depot", true);
    TMainListItem* books = ChildWithID(Root(), kMainListKontobuecher);
    ASSERT_NE(books, nullptr);
    EXPECT_EQ(books->CountChildren(), 2);
    const std::vector<TMainListItem*> rows = Children(books);
    ASSERT_EQ(rows.size(), 2u);
    std::vector<std::pair<std::string, int32_t>> shown;
    for (TMainListItem* row : rows) {
        auto* book = dynamic_cast<TMainListKontobuchItem*>(row);
        ASSERT_NE(book, nullptr);
        EXPECT_EQ(book->fSortKey, book->fTitle) << "keyed by the account's name";
        EXPECT_EQ(book->GetParentID(), kMainListKontobuecher);
        EXPECT_GE(book->GetID(), 31);
        EXPECT_TRUE(book->RepresentsAccount(book->fAccountID));
        EXPECT_EQ(book->fToolbarIdentifier, "zentavo.kontobuch");
        shown.emplace_back(book->fSortKey, book->fAccountID);
    }
    EXPECT_EQ(shown, (std::vector<std::pair<std::string, int32_t>>{{"girokonto", 701}, {"Depot", 703}}))
        << "in the order of the own-account list, the unlisted one left out";
    // The ids are consecutive although an account was left out between the two, so a skipped
    // account uses up no number.
    EXPECT_EQ(rows[0]->GetID() + 1, rows[1]->GetID());
}

// The searches' group 13 does not exist until it is asked for. Each search gets a key one lower
// than the one before, 999999 and then 999998, so sorting upwards by key puts the newest on top.
TEST_F(MainListItems, SearchesAreKeyedNewestFirstAndExpandTheirGroup) {
    TMainListTopSearchItem* searches = view->GetSearchItem();
    ASSERT_NE(searches, nullptr);
    EXPECT_EQ(searches->GetID(), kMainListSearches);
    EXPECT_EQ(searches->fSortKey, "19");
    EXPECT_FALSE(searches->fSelectable);
    searches->AddSearch(NewQuery(-5, "Miete"));
    searches->AddSearch(NewQuery(-6, "Strom"));
    EXPECT_EQ(searches->CountChildren(), 2);
    // The group's own list is kept newest first too, so position 1 is the search added last.
    auto* newest = static_cast<TMainListItem*>(searches->fChildren->At(1));
    auto* older = static_cast<TMainListItem*>(searches->fChildren->At(2));
    EXPECT_EQ(newest->fTitle, "Strom");
    EXPECT_EQ(newest->fSortKey, "999998");
    EXPECT_EQ(older->fTitle, "Miete");
    EXPECT_EQ(older->fSortKey, "999999");
    EXPECT_LT(newest->fSortKey, older->fSortKey) << "the newer sorts above";
    EXPECT_EQ(newest->fToolbarIdentifier, "zentavo.kontosicht");
    EXPECT_TRUE(static_cast<TMainListSichtItem*>(newest)->RepresentsSicht(-6));
    // The group is expanded once, after its first row is in it; the second search is added to the
    // open group without another expansion.
    EXPECT_EQ(view->fCalls,
              (std::vector<std::string>{"added 13", "added 31", "expanded 13", "added 32"}));
    // The tree gets the rows held, once more retained.
    const std::vector<TMainListItem*> rows = Children(searches);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], newest);
    int32_t error = 0;
    // A search without a view is refused with a failure, which is caught here to read its number.
    try {
        searches->AddSearch(nullptr);
    } catch (...) {
        error = CaughtFailure(std::current_exception()).error;
    }
    EXPECT_EQ(error, -108);
    EXPECT_EQ(Entries(newest), (std::vector<std::string>{"4100:on"}));
    // The same row is asked again: whether its entry is enabled depends on the database at the
    // moment the menu is built.
    fake_.writable = false;
    EXPECT_EQ(Entries(newest), (std::vector<std::string>{"4100:off"}));
}

// Goes through the life of the group 14: it comes with the first protocol, goes with the last one,
// and comes back for the next. The ids count on throughout, so the four protocols are 31, 32, 33
// and 34 even after the first is gone.
TEST_F(MainListItems, TheOnlyProtocolGoesWithItsGroupAndTheNextBringsBoth) {
    auto lines = [] {
        auto* made = new TList();
        made->InitList();
        return made;
    };
    MainListProtocol first{2026, 12, 16, 9, 5, 7, lines()};
    view->GetProtocolsItem()->AddProtocol(first);
    // The pointer is cleared in the caller's struct, so the lines have a single owner and the
    // caller must not free them.
    EXPECT_EQ(first.lines, nullptr) << "the row takes the lines over";
    TMainListTopProtocolsItem* group = Protocols();
    ASSERT_NE(group, nullptr);
    auto* row = static_cast<TMainListItem*>(group->fChildren->At(1));
    // Month, day and time are padded to two digits, so 9, 5 and 7 become 09:05:07.
    EXPECT_EQ(row->fTitle, "2026-12-16 09:05:07");
    EXPECT_EQ(row->fSortKey, "999999");
    EXPECT_EQ(Entries(row), (std::vector<std::string>{"4101:on", "4102:on"}));
    row->Select();
    EXPECT_EQ(fake_.calls, (std::vector<std::string>{"protocol in micv with lines"}));
    view->fCalls.clear();
    // The row and its empty group are both gone after this call, so the pointers row and group
    // must not be used again; the checks that follow look things up anew.
    EXPECT_EQ(row->DoContextMenuCommand(cMainListRemoveProtocol), gNoChangesCommand);
    EXPECT_EQ(view->fCalls, (std::vector<std::string>{"removed 31", "removed 14"}));
    EXPECT_EQ(Protocols(), nullptr) << "the group is gone";
    EXPECT_EQ(FindMainListItem(31), nullptr);

    view->fCalls.clear();
    MainListProtocol next{2026, 12, 16, 10, 0, 0, lines()};
    view->GetProtocolsItem()->AddProtocol(next);
    // The number 31 is not given out again although its row is gone.
    EXPECT_EQ(view->fCalls, (std::vector<std::string>{"added 14", "added 32", "expanded 14"}));
    ASSERT_NE(Protocols(), nullptr);
    EXPECT_EQ(Protocols()->CountChildren(), 1);

    // With two, 4101 takes the one row, 4102 all and the group.
    MainListProtocol third{2026, 12, 16, 11, 0, 0, lines()};
    Protocols()->AddProtocol(third);
    auto* newest = static_cast<TMainListItem*>(Protocols()->fChildren->At(1));
    view->fCalls.clear();
    // Only the row the command was called on goes, here the newest, 33; protocol 32 remains and
    // keeps the group alive.
    newest->DoContextMenuCommand(cMainListRemoveProtocol);
    EXPECT_EQ(view->fCalls, (std::vector<std::string>{"removed 33"}));
    ASSERT_NE(Protocols(), nullptr);
    MainListProtocol fourth{2026, 12, 16, 12, 0, 0, lines()};
    Protocols()->AddProtocol(fourth);
    view->fCalls.clear();
    // The command is called on the older row, yet it removes all of them from the top down, 34 and
    // then 32, and the emptied group last.
    static_cast<TMainListItem*>(Protocols()->fChildren->At(2))->DoContextMenuCommand(cMainListRemoveAllProtocols);
    EXPECT_EQ(view->fCalls, (std::vector<std::string>{"removed 34", "removed 32", "removed 14"}));
    EXPECT_EQ(Protocols(), nullptr);
}

// Selects and deselects one row after another and looks at three outcomes: the list opened, the
// views in the content area and the toolbar. Lists show no views, since the recording list
// attaches none.
TEST_F(MainListItems, WhatEachKindPutsIntoTheContentArea) {
    TMainListTopItem* root = Root();
    std::map<int32_t, TMainListItem*> rows;
    for (TMainListItem* top : Children(root)) {
        rows[top->GetID()] = top;
        for (TMainListItem* child : Children(top))
            rows[child->GetID()] = child;
    }
    struct Case {
        int32_t id;
        std::string list; // the list's class, or empty
        std::string content;
        std::string toolbar;
    };
    const Case cases[] = {
        {kMainListRoot, "", "pane;", "zentavo.main 2050"},
        {kMainListOverview, "", "ovrv;", "zentavo.main 2050"},
        {kMainListKonten, "TEigenkontoKartei", "", "zentavo.eigenkontolist 2260"},
        {kMainListBanken, "TBankByBLZKartei", "", "zentavo.entityList.BLST 1011"},
        {kMainListFremdkonten, "TFremdkontoByIDNameKartei", "", "zentavo.fremdkonten 2210"},
        {kMainListSichtenListe, "TSichtKartei", "", "zentavo.sichten 2560"},
        {kMainListVorlagen, "TVorlageKartei", "", "zentavo.vorlagen 2320"},
        {kMainListKategorien, "TKategorieHierKartei", "", "zentavo.entityList.KLST 1011"},
        {kMainListBenutzer, "TUserKartei", "", "zentavo.entityList.ULST 1011"},
        {kMainListAktuell, "", "pane;", "zentavo.sicht.aktuell 2564"},
        // The evaluations show their panes and keep the toolbar as it was.
        {kMainListKontoverlauf, "", "dlog;", ""},
        {25, "", "dlog;", ""},
    };
    rows[kMainListRoot] = root;
    other_ = NewWindowFromViewResource(kOtherWindow, nullptr);
    ASSERT_NE(other_, nullptr);
    // Set before any row is selected: the row for current orders makes its query on first use, and
    // that query must already count as edited elsewhere so that the placeholder appears instead of
    // an editor.
    fake_.queryEditView = other_->FindSubView(ui::FourCC("STAK"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        ASSERT_NE(rows[c.id], nullptr);
        window->fShown.clear();
        // The list of the previous case was freed at the end of its round, so its pointer has to
        // go from the fake before the next one is counted.
        fake_.lists.clear();
        rows[c.id]->Select();
        if (!c.list.empty()) {
            ASSERT_EQ(fake_.lists.size(), 1u);
            TRecordingList* shown = fake_.lists.back();
            EXPECT_EQ(shown->fClass, c.list);
            EXPECT_EQ(shown->fShownIn, area);
            EXPECT_EQ(shown->fFlag, 1) << "lists open with the first flag set";
            // Freed here in place of the fake's destructor, which is why the vector is emptied
            // before the next round and once more after the loop.
            shown->Free();
        } else {
            EXPECT_TRUE(fake_.lists.empty());
        }
        EXPECT_EQ(ContentIDs(), c.content);
        EXPECT_EQ(window->fShown, c.toolbar.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.toolbar});
        rows[c.id]->Deselect();
        EXPECT_EQ(ContentIDs(), "") << "deselecting clears the content area";
    }
    fake_.lists.clear();
    // The row keeps its query: the editor's view is its window's.
    auto* current = dynamic_cast<TMainListTransferItem*>(rows[kMainListAktuell]);
    ASSERT_NE(current, nullptr);
    ASSERT_NE(current->fQuery, nullptr);
    // The view belongs to the other window, so the query must let go of it before the row and its
    // query are released.
    current->fQuery->fEditView = nullptr;
}

// A view already open in its own window cannot be edited a second time in the content area. The
// row then shows a placeholder text but still switches to the toolbar of account views.
TEST_F(MainListItems, AnEntityEditedInItsOwnWindowShowsThePlaceholder) {
    other_ = NewWindowFromViewResource(kOtherWindow, nullptr);
    ASSERT_NE(other_, nullptr);
    TNotInDBSicht* query = NewQuery(-9, "Eigenes Fenster");
    query->fEditView = other_->FindSubView(ui::FourCC("STAK"));
    fake_.sicht = query;
    auto* row = static_cast<TMainListSichtItem*>(NewObjectOfClass(&TMainListSichtItem::ClassRef()));
    row->IMainListSichtItem(NextMainListItemID(), kMainListSichten, list, "Eigenes Fenster", -9);
    items_.push_back(row);
    row->Select();
    EXPECT_EQ(ContentIDs(), "pane;");
    TView* text = area->FindSubView(ui::FourCC("text"));
    ASSERT_NE(text, nullptr) << "the placeholder of 'view' 2052";
    EXPECT_EQ(window->fShown, (std::vector<std::string>{"zentavo.kontosicht 2550"}));
    row->Deselect();
    // The borrowed view is taken off the query before the query is released, because it belongs to
    // the other window.
    query->fEditView = nullptr;
    fake_.sicht = nullptr;
    ReleaseEntity(query);
    // A saved view that cannot be read leaves the content area empty.
    window->fShown.clear();
    // The fake no longer knows view -9, so the row gets nullptr: no content is shown, and the
    // toolbar is left alone as well.
    row->Select();
    EXPECT_EQ(ContentIDs(), "");
    EXPECT_TRUE(window->fShown.empty());
}

// The editor shown in the content area holds a use of its own: the row
// gives back the use it was handed, and deselecting (which frees the
// editor) leaves the view with the uses it had before. An editor that took
// over the row's use freed the view the row still held.
TEST_F(MainListItems, AViewEditedInTheContentAreaKeepsItsUses) {
    TNotInDBSicht* query = NewQuery(-9, "Im Inhalt");
    fake_.sicht = query;
    // Counts the entries the table of used entities has for this view; the range includes both
    // ends, so 3 to 4 means two uses.
    const auto uses = [&] {
        int32_t first = 0, last = -1;
        gUsedEntities->GetUseRange(query, first, last);
        return last - first + 1;
    };
    auto* row = static_cast<TMainListSichtItem*>(NewObjectOfClass(&TMainListSichtItem::ClassRef()));
    row->IMainListSichtItem(NextMainListItemID(), kMainListSichten, list, "Im Inhalt", -9);
    items_.push_back(row);
    const int32_t before = uses();
    ASSERT_GE(before, 1);
    // Two rounds, because a use lost in the first would leave the second working on a view that is
    // already freed.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        row->Select();
        ASSERT_NE(query->fEditView, nullptr) << "the view's editor is in the content area";
        EXPECT_EQ(query->fEditView->GetWindow(), area->GetWindow());
        EXPECT_EQ(uses(), before + 1) << "the editor's own use";
        row->Deselect();
        EXPECT_EQ(query->fEditView, nullptr);
        EXPECT_EQ(uses(), before);
    }
    fake_.sicht = nullptr;
    ReleaseEntity(query);
}

// The row asks who the user is each time it is selected. Without administrator rights it opens the
// user's own dialog beside a placeholder and makes no user list.
TEST_F(MainListItems, TheUsersRowOfAnotherUserShowsTheirOwnDialog) {
    TMainListItem* lists = ChildWithID(Root(), kMainListListen);
    ASSERT_NE(lists, nullptr);
    TMainListItem* users = ChildWithID(lists, kMainListBenutzer);
    ASSERT_NE(users, nullptr);
    fake_.administrator = false;
    users->Select();
    EXPECT_EQ(ContentIDs(), "pane;");
    EXPECT_NE(area->FindSubView(ui::FourCC("text")), nullptr);
    EXPECT_EQ(fake_.calls, (std::vector<std::string>{"user dialog"}));
    EXPECT_TRUE(fake_.lists.empty()) << "no user list";
    EXPECT_EQ(Entries(users), (std::vector<std::string>{"2960:off"}));
    users->Deselect();
    // The same row object is used on, so the changed right must show without the row being made
    // again.
    fake_.administrator = true;
    EXPECT_EQ(Entries(users), (std::vector<std::string>{"2960:on"}));
    users->Select();
    ASSERT_EQ(fake_.lists.size(), 1u);
    EXPECT_EQ(fake_.lists[0]->fClass, "TUserKartei");
}

// Checks which entries a row offers and when they are enabled. The entries themselves stay the
// same under all conditions; the conditions change just their on and off.
TEST_F(MainListItems, ContextEntriesOfEachKindWithTheirConditions) {
    NewAccount(801, "Giro", true);
    TMainListTopItem* root = Root();
    std::map<int32_t, TMainListItem*> rows;
    for (TMainListItem* top : Children(root)) {
        rows[top->GetID()] = top;
        for (TMainListItem* child : Children(top))
            rows[child->GetID()] = child;
    }
    // The map is sorted by id and the dynamic ids lie above all fixed ones, so its last key is the
    // one account book's.
    const int32_t book = rows.rbegin()->first; // the account book's dynamic id
    ASSERT_GE(book, 31);
    struct Conditions {
        bool writable, executing, banking;
    };
    struct Case {
        int32_t id;
        Conditions when;
        std::vector<std::string> entries;
    };
    // Command 2651 needs a writable database and no execution running. An execution leaves 2286
    // and 2287 enabled, as the third case for the book shows, and the first five entries of the
    // book do not depend on any of the three conditions.
    const Case cases[] = {
        {kMainListKonten, {true, false, true}, {"2651:on"}},
        {kMainListKonten, {false, false, true}, {"2651:off"}},
        {kMainListKonten, {true, true, true}, {"2651:off"}},
        {book, {true, false, true}, {"2261:on", "-", "2282:on", "2283:on", "2290:on", "-", "2651:on", "2286:on", "2287:on"}},
        {book, {false, false, false}, {"2261:on", "-", "2282:on", "2283:on", "2290:on", "-", "2651:off", "2286:off", "2287:off"}},
        {book, {true, true, true}, {"2261:on", "-", "2282:on", "2283:on", "2290:on", "-", "2651:off", "2286:on", "2287:on"}},
        {kMainListFremdkonten, {true, false, true}, {"2210:on"}},
        {kMainListFremdkonten, {false, false, true}, {"2210:off"}},
        {kMainListVorlagen, {true, false, true}, {"2370:on", "2371:on", "2372:on", "2373:on", "2381:on", "2382:on"}},
        {kMainListKategorien, {false, false, true}, {"2410:off"}},
        {kMainListOverview, {true, false, true}, {}},
        {kMainListAktuell, {true, false, true}, {}},
        {kMainListKontoverlauf, {true, false, true}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.id) + (c.when.writable ? " writable" : " read-only") +
                     (c.when.executing ? " executing" : "") + (c.when.banking ? " banking" : ""));
        ASSERT_NE(rows[c.id], nullptr);
        fake_.writable = c.when.writable;
        fake_.executing = c.when.executing;
        fake_.banking = c.when.banking;
        EXPECT_EQ(Entries(rows[c.id]), c.entries);
    }
}

// Three answers have to be kept apart: a command object for what is still to be done,
// gNoChangesCommand for what the row has dealt with itself, and nullptr for a command that is not
// the row's.
TEST_F(MainListItems, AccountBookCommandsMakeTheReportsAndBridgeCommands) {
    NewAccount(901, "Giro", true);
    TMainListItem* books = ChildWithID(Root(), kMainListKontobuecher);
    ASSERT_NE(books, nullptr);
    const std::vector<TMainListItem*> rows = Children(books);
    ASSERT_EQ(rows.size(), 1u);
    TMainListItem* book = rows[0];
    for (const int16_t command : {int16_t{2282}, int16_t{2283}, int16_t{2286}, int16_t{2287}, int16_t{2290},
                                  int16_t{2651}}) {
        SCOPED_TRACE(command);
        fake_.calls.clear();
        TCommand* made = book->DoContextMenuCommand(command);
        ASSERT_NE(dynamic_cast<TRecordedCommand*>(made), nullptr);
        EXPECT_EQ(made->fCommandNumber, command);
        // The log shows that the command was asked for once, with the row's account and with the
        // source list as its starting view.
        EXPECT_EQ(fake_.calls, (std::vector<std::string>{std::to_string(command) + " 901 from the list"}));
        made->Free();
    }
    fake_.calls.clear();
    // The edit window is opened directly, so there is nothing left to carry out and the shared
    // empty command comes back.
    EXPECT_EQ(book->DoContextMenuCommand(2261), gNoChangesCommand);
    EXPECT_EQ(fake_.calls, (std::vector<std::string>{"edit 901"}));
    fake_.executing = true;
    fake_.calls.clear();
    // The entry would be disabled in the menu, but the row checks again when the command arrives
    // and does not ask for the account's command at all.
    EXPECT_EQ(book->DoContextMenuCommand(2651), gNoChangesCommand) << "while an execution runs";
    EXPECT_TRUE(fake_.calls.empty());
    EXPECT_EQ(book->DoContextMenuCommand(2110), nullptr) << "not the row's";
    // Selecting opens the account book in the content area.
    fake_.calls.clear();
    window->fShown.clear();
    book->Select();
    EXPECT_EQ(fake_.calls, (std::vector<std::string>{"kontobuch 901 in micv"}));
    EXPECT_EQ(window->fShown, (std::vector<std::string>{"zentavo.kontobuch 2810"}));
    // The account gone: the commands fail with -108, selecting shows nothing.
    for (TEigenkonto* account : fake_.accounts)
        ReleaseEntity(account);
    // The accounts were released just above, so the fake must forget them: it would otherwise hand
    // them out again and release them a second time in its destructor.
    fake_.accounts.clear();
    int32_t error = 0;
    try {
        book->DoContextMenuCommand(2282);
    } catch (...) {
        error = CaughtFailure(std::current_exception()).error;
    }
    EXPECT_EQ(error, -108);
    fake_.calls.clear();
    window->fShown.clear();
    // Unlike a command, a selection of a lost account raises no failure; the row leaves content
    // and toolbar untouched.
    book->Select();
    EXPECT_TRUE(fake_.calls.empty());
    EXPECT_TRUE(window->fShown.empty());
}

// A number of -1 means that the row has no toolbar and the window is not asked to change it. Once
// number and identifier are set, the same call reaches the window.
TEST_F(MainListItems, ARowWithoutToolbarLeavesTheToolbarAsItWas) {
    auto* row = static_cast<TMainListKontoverlaufItem*>(NewObjectOfClass(&TMainListKontoverlaufItem::ClassRef()));
    row->IMainListAuswertungItem(kMainListKontoverlauf, kMainListAuswertungen, "AccHistory.tiff", "10", list);
    items_.push_back(row);
    EXPECT_EQ(row->fToolbarNumber, -1);
    row->SwitchToolbar();
    EXPECT_TRUE(window->fShown.empty());
    row->fToolbarNumber = 2050;
    row->fToolbarIdentifier = "zentavo.main";
    row->SwitchToolbar();
    EXPECT_EQ(window->fShown, (std::vector<std::string>{"zentavo.main 2050"}));
    // An item without a list does nothing at all.
    auto* loose = static_cast<TMainListTopItem*>(NewObjectOfClass(&TMainListTopItem::ClassRef()));
    // With no list there is no view and no window to reach, and Select has to return quietly.
    loose->IMainListTopItem(kMainListRoot, 0, nullptr);
    window->fShown.clear();
    loose->Select();
    EXPECT_EQ(ContentIDs(), "");
    EXPECT_TRUE(window->fShown.empty());
    // This row was not entered in items_, so it is released here.
    ReleaseEntity(loose);
}



// ---- the tree and its view over the fake neighbours' accounts and views

class SourceListView : public MainListItems {
protected:
    // The tree as the main window shows it: the root's rows, with the
    // account books and the saved views expanded.
    void ShowTree()
    {
        // The top-level rows have to be in the tree before a group can be found and expanded.
        list->Refresh();
        ExpandGroup(kMainListKontobuecher);
        ExpandGroup(kMainListSichten);
    }
    void ExpandGroup(int32_t id)
    {
        TMainListItem* group = FindMainListItem(id);
        ASSERT_NE(group, nullptr) << id;
        view->Expand(group);
        ReleaseEntity(group);
    }
    // An item that is not in the tree gives row 0, which the tests use to ask whether a row is
    // shown.
    int16_t RowOf(int32_t id) { return int16_t(list->RowOfItem(list->FindItemByID(id))); }
    // The titles of the rows below a group, in row order.
    std::vector<std::string> TitlesUnder(int32_t groupID)
    {
        std::vector<std::string> titles;
        // Rows count from 1 to the list's size; row 0 is the root itself, which is not shown.
        for (int32_t row = 1; row <= list->GetSize(); ++row) {
            TMainListItem* item = list->ItemOfRow(row);
            if (item->fParentID == groupID)
                titles.push_back(item->fTitle);
        }
        return titles;
    }
    // Gives the id of the account's book, or 0 if no row stands for it. The id stays with the row
    // while its position changes.
    int32_t BookOf(int32_t accountID)
    {
        for (int32_t row = 1; row <= list->GetSize(); ++row)
            if (list->ItemOfRow(row)->RepresentsAccount(accountID))
                return list->ItemOfRow(row)->GetID();
        return 0;
    }
    // Clicking a row: the grid's highlight moves, its change selects.
    void Click(int16_t row) { view->TMultiColumnTextListView::SelectRow(row, false, true, false); }
    // The fake holds the view and releases it at the end. fInMenu is what brings a view into the
    // saved views' group, and a test can clear it to take the view out again.
    TSicht* NewMenuSicht(int32_t id, const std::string& name)
    {
        auto* made = static_cast<TSicht*>(NewObjectOfClass(&TSicht::ClassRef()));
        made->InitSicht(id, -1, nullptr);
        made->fName = name;
        made->fInMenu = true;
        fake_.sichten.push_back(made);
        return made;
    }
};

// Here the tree sorts the rows by key, whatever order they were made in, and a group can be
// expanded but not selected.
TEST_F(SourceListView, RowsInKeyOrderGroupsBoldAndNotSelectable) {
    NewAccount(701, "girokonto", true);
    NewAccount(702, "Sparbuch", false);
    NewAccount(703, "Depot", true);
    ShowTree();
    std::vector<std::string> titles;
    for (const int32_t id : {kMainListOverview, kMainListKonten, kMainListKontobuecher, kMainListTransfers,
                             kMainListSichten, kMainListAuswertungen, kMainListListen})
        titles.push_back(res::GetIndString(kMainListTitles, int16_t(id)));
    EXPECT_EQ(TitlesUnder(kMainListRoot), titles) << "by their keys";
    // Depot was made after girokonto and stands before it. A plain comparison of bytes would give
    // the same order here, since capitals come before small letters.
    EXPECT_EQ(TitlesUnder(kMainListKontobuecher), (std::vector<std::string>{"Depot", "girokonto"}))
        << "by name without regard to case, the unlisted account left out";
    EXPECT_EQ(view->fSelectedRow, 0) << "the root's content stands in the content area";
    EXPECT_NE(ContentIDs(), "");
    for (const int32_t group : {kMainListKontobuecher, kMainListTransfers, kMainListSichten, kMainListListen}) {
        const int16_t row = RowOf(group);
        ASSERT_GT(row, 0) << group;
        // The row's cell still has a height, so refusing the selection must not be done by giving
        // the cell no size.
        EXPECT_FALSE(view->IsValidCell({row, 1})) << "a group row cannot be selected: " << group;
        EXPECT_GT(view->GetCellRect({row, 1}).bottom, view->GetCellRect({row, 1}).top)
            << "but is drawn and its triangle clicked like the others";
    }
    EXPECT_TRUE(view->IsValidCell({RowOf(kMainListKonten), 1}));
    EXPECT_FALSE(view->IsValidCell({0, 1}));
    EXPECT_FALSE(view->IsValidCell({int16_t(list->GetSize() + 1), 1}));
    // A click on a book selects it; selecting it again does not open it again.
    const int16_t book = RowOf(BookOf(701));
    Click(book);
    EXPECT_EQ(view->fSelectedRow, book);
    // Only one opening is expected in the log for the click and this call together, as the row is
    // selected already.
    view->SelectRow(book);
    EXPECT_EQ(fake_.calls, (std::vector<std::string>{"kontobuch 701 in micv"}));
    // Expanding a group above keeps the selection with its row.
    ExpandGroup(kMainListTransfers);
    EXPECT_EQ(view->fSelectedRow, RowOf(BookOf(701)));
    EXPECT_EQ(view->FirstSelectedRow(), view->fSelectedRow);
    EXPECT_EQ(fake_.calls.size(), 1u);
}

// Beta's book fails to open after Alpha's was already given up. The view then opens Alpha again,
// puts the highlight back and passes the failure on, so that list and content area still agree.
TEST_F(SourceListView, AFailedSelectGivesTheOldItemItsContentAndHighlightBack) {
    NewAccount(701, "Alpha", true);
    NewAccount(702, "Beta", true);
    ShowTree();
    const int16_t alpha = RowOf(BookOf(701));
    const int16_t beta = RowOf(BookOf(702));
    Click(alpha);
    fake_.failingAccount = 702;
    fake_.calls.clear();
    int32_t error = 0;
    try {
        Click(beta);
    } catch (...) {
        error = CaughtFailure(std::current_exception()).error;
    }
    EXPECT_EQ(error, -43) << "the failure reaches the caller";
    EXPECT_EQ(fake_.calls, (std::vector<std::string>{"kontobuch 702 in micv", "kontobuch 701 in micv"}))
        << "the old book is opened again";
    // The view's own note of the selected row and the grid's highlight are two things, and both
    // must be back on the old row.
    EXPECT_EQ(view->fSelectedRow, alpha);
    EXPECT_EQ(view->FirstSelectedRow(), alpha);
    EXPECT_EQ(view->LastSelectedRow(), alpha);
}

// The accounts change by notices to the view, not by a refresh. Each step checks the order of the
// rows and that the selection stays with its book until that book itself is deleted.
TEST_F(SourceListView, AccountChangesFollowTheBooksAndKeepTheSelection) {
    TEigenkonto* alpha = NewAccount(701, "Alpha", true);
    TEigenkonto* beta = NewAccount(702, "Beta", true);
    NewAccount(703, "Gamma", true);
    ShowTree();
    // Kept as an id, because the row moves from first to last when Alpha is renamed to Zeta.
    const int32_t alphaBook = BookOf(701);
    Click(RowOf(alphaBook));
    fake_.calls.clear();

    // Renamed: the row moves among the books and stays selected.
    alpha->SetBezeichnung("Zeta");
    view->EntityChanged(kEntityUpdated, alpha, kEigenkontoType, 701);
    EXPECT_EQ(TitlesUnder(kMainListKontobuecher), (std::vector<std::string>{"Beta", "Gamma", "Zeta"}));
    EXPECT_EQ(view->fSelectedRow, RowOf(alphaBook));
    EXPECT_EQ(view->FirstSelectedRow(), RowOf(alphaBook));
    EXPECT_TRUE(fake_.calls.empty()) << "the book is not opened again";

    // A new listed account gets its row; the selection stays.
    TEigenkonto* delta = NewAccount(704, "Delta", true);
    view->EntityChanged(kEntityInserted, delta, kEigenkontoType, 704);
    EXPECT_EQ(TitlesUnder(kMainListKontobuecher), (std::vector<std::string>{"Beta", "Delta", "Gamma", "Zeta"}));
    EXPECT_EQ(view->FirstSelectedRow(), RowOf(alphaBook));

    // Taken off the list: the row goes like a deletion.
    beta->fOptionKILSAus = true;
    // The notice comes without the object, so the view has to get the account by its id 702 to see
    // that it is no longer to be listed.
    view->EntityChanged(kEntityUpdated, nullptr, kEigenkontoType, 702);
    EXPECT_EQ(TitlesUnder(kMainListKontobuecher), (std::vector<std::string>{"Delta", "Gamma", "Zeta"}));

    // The selected book deleted: the root's content, no row highlighted.
    EXPECT_EQ(ContentIDs(), "") << "the book's own content is not views here";
    // With the selected row gone, the selection falls back to row 0 and the content area shows the
    // root's views instead of the deleted book's.
    view->EntityChanged(kEntityDeleted, alpha, kEigenkontoType, 701);
    EXPECT_EQ(TitlesUnder(kMainListKontobuecher), (std::vector<std::string>{"Delta", "Gamma"}));
    EXPECT_EQ(view->fSelectedRow, 0);
    EXPECT_FALSE(view->HasSelection());
    EXPECT_NE(ContentIDs(), "") << "the root's views";
    // The flag must be on again after the change, or later clicks would move the highlight without
    // opening anything.
    EXPECT_TRUE(view->fOpenOnSelection);
}

// The books' group has no rows in the tree while it is collapsed. A change to an account then
// alters its child count alone, and the number of rows stays as it was.
TEST_F(SourceListView, ACollapsedBooksGroupOnlyCountsItsChildren) {
    NewAccount(701, "Alpha", true);
    TEigenkonto* beta = NewAccount(702, "Beta", true);
    list->Refresh();
    const int32_t rows = list->GetSize();
    THierItem* books = list->FindItemByID(kMainListKontobuecher);
    ASSERT_NE(books, nullptr);
    EXPECT_EQ(books->fChildCount, 2);
    view->EntityChanged(kEntityDeleted, beta, kEigenkontoType, 702);
    EXPECT_EQ(books->fChildCount, 1);
    NewAccount(703, "Gamma", true);
    NewAccount(704, "Delta", false);
    view->EntityChanged(kEntityUpdated, nullptr, kEigenkontoType, 703);
    // The fake still holds Beta, so the new count is Alpha, Beta and Gamma; Delta is not listed
    // and is left out.
    EXPECT_EQ(books->fChildCount, 3) << "counted afresh from the accounts listed";
    EXPECT_EQ(list->GetSize(), rows) << "no row appears";
}

// Saved views come and go with their fInMenu flag as well as by being inserted or deleted, and the
// selection must move with its row each time.
TEST_F(SourceListView, SavedViewsOfTheMenuFollowTheirChanges) {
    NewMenuSicht(801, "Miete");
    TSicht* strom = NewMenuSicht(802, "Strom");
    ShowTree();
    EXPECT_EQ(TitlesUnder(kMainListSichten), (std::vector<std::string>{"Miete", "Strom"}));
    int32_t stromRow = 0;
    for (int32_t row = 1; row <= list->GetSize(); ++row)
        if (list->ItemOfRow(row)->RepresentsSicht(802))
            stromRow = row;
    ASSERT_GT(stromRow, 0);
    // The row stands selected; its editor is the saved views' own matter.
    view->fOpenOnSelection = false;
    // With opening switched off the click moves only the highlight. The selected row is then set
    // by hand below, as the view would have done.
    Click(int16_t(stromRow));
    view->fOpenOnSelection = true;
    view->SetSelectedRowQuietly(int16_t(stromRow));
    TSicht* abo = NewMenuSicht(803, "Abo");
    view->EntityChanged(kEntityInserted, abo, kSichtType, 803);
    EXPECT_EQ(TitlesUnder(kMainListSichten), (std::vector<std::string>{"Abo", "Miete", "Strom"}));
    // Abo sorts before Strom, so Strom moves down by one row.
    EXPECT_EQ(view->fSelectedRow, stromRow + 1) << "the selection moves with its row";
    // The view still exists and only leaves the menu; for the source list that is the same as a
    // deletion.
    strom->fInMenu = false;
    view->EntityChanged(kEntityUpdated, strom, kSichtType, 802);
    EXPECT_EQ(TitlesUnder(kMainListSichten), (std::vector<std::string>{"Abo", "Miete"}));
    EXPECT_EQ(view->fSelectedRow, 0) << "out of the menu: the root's content";
    EXPECT_FALSE(view->HasSelection());
}

// The badge shows an amount without its sign and tells the direction by colour. Zero pending
// orders leave the badge empty, while a total balance of zero is written as "0,00".
TEST_F(SourceListView, BadgeAmountsForThePendingOrdersAndTheTotalBalance) {
    ShowTree();
    ExpandGroup(kMainListTransfers);
    TMainListItem* current = FindMainListItem(kMainListAktuell);
    TMainListItem* accounts = FindMainListItem(kMainListKonten);
    ASSERT_NE(current, nullptr);
    ASSERT_NE(accounts, nullptr);
    EXPECT_EQ(current->fBadge->fText, "") << "no sums reported yet";
    view->SetPendingSums(0, 0);
    EXPECT_EQ(current->fBadge->fText, "") << "nothing pending";
    // The outgoing sum comes first: 25000 out and 10000 in leave 15000 cents going out, shown as
    // "150,00" in red.
    view->SetPendingSums(25000, 10000);
    EXPECT_EQ(current->fBadge->fText, CentsToBetragStr(15000));
    EXPECT_EQ(current->fBadge->fText, "150,00");
    EXPECT_EQ(*current->fBadge->fFillColor, CreateCGColor(53970, 25700, 25700, 1)) << "red for more going out";
    EXPECT_EQ(*current->fBadge->fStrokeColor, CreateCGColor(43690, 257, 514, 1));
    // Now more comes in: 123456 less 100 gives 123356 cents, with a point for the thousands.
    view->SetPendingSums(100, 123456);
    EXPECT_EQ(current->fBadge->fText, "1.233,56");
    EXPECT_EQ(*current->fBadge->fFillColor, CreateCGColor(32382, 35723, 42405, 1));
    view->SetTotalBalance(0);
    EXPECT_EQ(accounts->fBadge->fText, "0,00");
    EXPECT_EQ(*accounts->fBadge->fFillColor, CreateCGColor(32382, 35723, 42405, 1)) << "blue for zero";
    view->SetTotalBalance(-98765);
    // The minus is not printed; the red filling checked below stands for it.
    EXPECT_EQ(accounts->fBadge->fText, "987,65");
    EXPECT_EQ(*accounts->fBadge->fFillColor, CreateCGColor(53970, 25700, 25700, 1));
    ReleaseEntity(current);
    ReleaseEntity(accounts);
}

// The view adds its own entry 4103 after those of the selected row. The command is run twice so
// that the badges end as they were found.
TEST_F(SourceListView, TheContextMenuTogglesTheBadges) {
    ShowTree();
    const bool shown = view->fShowBadges;
    auto entries = [&] {
        auto* made = new TContextMenuItemList();
        made->InitContextMenuItemList();
        view->SetupContextMenu(made);
        std::vector<std::string> seen;
        for (int32_t i = 1; i <= int32_t(made->fCount); ++i) {
            auto* entry = static_cast<TContextMenuItem*>(made->At(i));
            seen.push_back(std::to_string(entry->fCommand));
        }
        made->FreeAll();
        return seen;
    };
    Click(RowOf(kMainListKonten));
    EXPECT_EQ(entries(), (std::vector<std::string>{"2651", "4103"})) << "the row's own entries first";
    EXPECT_EQ(view->DoMenuCommand(kMainListBadgeToggleCommand), gNoChangesCommand);
    EXPECT_EQ(view->fShowBadges, !shown);
    view->DoMenuCommand(kMainListBadgeToggleCommand);
    EXPECT_EQ(view->fShowBadges, shown);
}

// Makes two searches one after the other. Their ids run downwards from -101, so -102 is the newer
// one and must stand above and be highlighted.
TEST_F(SourceListView, SearchesFromTheSelectionComeAboveTheOlderOnes) {
    ShowTree();
    Click(RowOf(kMainListKonten));
    // The search's editor is the saved views' own matter: only the rows
    // and their highlight are looked at.
    view->fOpenOnSelection = false;
    view->SearchFromSelection();
    // The first search has taken the highlight, so it is set back to the same row; otherwise the
    // second search would start from the first.
    view->SetSelectedRowQuietly(RowOf(kMainListKonten));
    view->SearchFromSelection();
    EXPECT_EQ(TitlesUnder(kMainListRoot).back(), res::GetIndString(kMainListTitles, kMainListSearches))
        << "the searches' group after the lists";
    std::vector<int32_t> shown;
    for (int32_t row = 1; row <= list->GetSize(); ++row)
        if (auto* search = dynamic_cast<TMainListSichtEntityItem*>(list->ItemOfRow(row)))
            shown.push_back(search->fSichtID);
    EXPECT_EQ(shown, (std::vector<int32_t>{-102, -101})) << "the newer above";
    TMainListItem* selected = list->ItemOfRow(view->FirstSelectedRow());
    ASSERT_NE(selected, nullptr);
    EXPECT_TRUE(selected->RepresentsSicht(-102)) << "the new search is highlighted";
}

// The first argument names the group to expand so that the row exists before it is looked for; 0
// is passed for a top-level row.
TEST_F(SourceListView, SelectItemByIDExpandsItsGroup) {
    ShowTree();
    view->SelectItemByID(kMainListListen, kMainListBenutzer);
    ASSERT_GT(RowOf(kMainListBenutzer), 0);
    EXPECT_EQ(view->fSelectedRow, RowOf(kMainListBenutzer));
    EXPECT_EQ(view->FirstSelectedRow(), RowOf(kMainListBenutzer));
    EXPECT_EQ(fake_.lists.back()->fClass, "TUserKartei");
    view->SelectItemByID(0, kMainListKonten);
    EXPECT_EQ(view->fSelectedRow, RowOf(kMainListKonten));
    view->SelectItemByID(0, 9999);
    EXPECT_EQ(view->fSelectedRow, RowOf(kMainListKonten)) << "an unknown id changes nothing";
}

// Follows a protocol from the end of a transfer to its row: the handler is given a view and a
// line, FinishTransfer hands the protocol on, and the program's own source list turns it into a
// group and a row.
TEST_F(SourceListView, AFinishedRunWithTheBankLeavesItsProtocolAsARow) {
    // The main window's own list: made and bound as the window opens.
    view->ReleaseList();
    // The fixture's list is gone with ReleaseList, and its pointer must not be used until the
    // program's own list takes its place.
    list = nullptr;
    MainWindowSourceList* program = GetMainWindowSourceList();
    ASSERT_NE(program, nullptr);
    program->WindowOpened(window_);
    auto* bound = dynamic_cast<TMainListItemHierKartei*>(view->fEntityList);
    ASSERT_NE(bound, nullptr);
    list = bound;
    EXPECT_EQ(RowOf(kMainListProtocols), 0) << "no protocols yet";

    auto* handler = new THBCIProtokollHandler();
    handler->InitProtokollHandler();
    // The run's protocol view, as the transmission window holds it.
    auto* runView = new THBCIProtokollView();
    runView->InitProtokollView(nullptr, nullptr, VPoint{}, VPoint{200, 300});
    runView->SetProtokollTime(1765879507); // 2025-12-16 09:05:07 UTC
    handler->AttachBorrowedView(runView);
    auto* line = new THBCIProtokollItem();
    line->InitProtokollItem(kProtokollErfolg, false, "Umsatzabfrage beendet", false);
    handler->AddLine(line);
    handler->FinishTransfer();
    handler->Free();

    const int16_t group = RowOf(kMainListProtocols);
    ASSERT_GT(group, 0) << "the protocols' group comes with the first protocol";
    // The new group is the last top-level row and already open, with its one protocol right below
    // it.
    ASSERT_EQ(list->GetSize(), group + 1);
    TMainListItem* row = list->ItemOfRow(group + 1);
    std::tm local{};
    const std::time_t at = 1765879507;
    // The expected title is worked out with the local time zone, since the row shows local time; a
    // fixed string would hold in one zone only.
    localtime_r(&at, &local);
    char title[32];
    std::strftime(title, sizeof title, "%Y-%m-%d %H:%M:%S", &local);
    EXPECT_EQ(row->fTitle, title);
    Click(int16_t(group + 1));
    ASSERT_FALSE(fake_.calls.empty());
    EXPECT_EQ(fake_.calls.back(), "protocol in micv with lines");
    // What the program shows for it.
    auto* protocolRow = dynamic_cast<TMainListProtocolEntityItem*>(row);
    ASSERT_NE(protocolRow, nullptr);
    // The qualified call passes by the fake's override and runs the program's own code, which puts
    // a real protocol view into the content area.
    fake_.MainListItemNeighbours::ShowProtocol(area, protocolRow->fProtocol);
    auto* shown = dynamic_cast<THBCIProtokollView*>(area->FindSubView(ui::FourCC("item")));
    ASSERT_NE(shown, nullptr) << "the protocol fills the content area";
    ASSERT_EQ(shown->AllItems().size(), 1u);
    EXPECT_EQ(shown->AllItems()[0]->MacRomanBytes(), "Umsatzabfrage beendet");
    // The program's source list must be told before TearDown frees the window it was bound to.
    program->WindowClosing(window_);
}

// Each row under the pending orders keeps one query for showing its content and makes a new one
// for every search started from it. Both must hold the same criteria and differ in id, name and in
// whether the options are shown.
TEST_F(MainListItems, ThePendingOrderRowsQueriesAsTheirTable) {
    struct Case {
        int32_t id;
        int32_t range, file;
        std::vector<SichtRow> rows;
    };
    // The last two rows share range, file and first criterion; the standing orders have one
    // criterion more.
    const Case cases[] = {
        {kMainListAktuell, 1, 1, {}},
        {kMainListAufTermin, 2, 1, {}},
        {kMainListErwartete, 0, 2, {{19, 1, ""}}},
        {kMainListDauerauftrag, 0, 2, {{19, 1, ""}, {3, 3, "DAUER"}}},
    };
    TMainListItem* transfers = ChildWithID(Root(), kMainListTransfers);
    ASSERT_NE(transfers, nullptr);
    std::map<int32_t, TMainListTransferItem*> rows;
    for (TMainListItem* child : Children(transfers))
        rows[child->GetID()] = dynamic_cast<TMainListTransferItem*>(child);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        TMainListTransferItem* row = rows[c.id];
        ASSERT_NE(row, nullptr);
        // The row's own query and a fresh one for a search: the same criteria.
        TSicht* own = row->GetQuerySicht();
        TSicht* fresh = row->NewQuerySicht();
        ASSERT_NE(own, nullptr);
        ASSERT_NE(fresh, nullptr);
        EXPECT_EQ(own->GetID(), -c.id) << "the row's transient view";
        EXPECT_EQ(own->fName, row->fTitle);
        EXPECT_FALSE(own->fOptionsShown);
        EXPECT_TRUE(fresh->fOptionsShown);
        for (TSicht* query : {own, fresh}) {
            EXPECT_EQ(query->fDatumsbereich, c.range);
            EXPECT_EQ(query->fDatei, c.file);
            EXPECT_EQ(query->fKonto, -1);
            EXPECT_EQ(query->fArt, 0);
            EXPECT_EQ(query->fStatus, 0);
            EXPECT_FALSE(query->fStoredKind);
            ASSERT_EQ(query->fRowCount, int16_t(c.rows.size()));
            for (size_t i = 0; i < c.rows.size(); ++i)
                EXPECT_EQ(query->fRows[i], c.rows[i]) << i;
        }
        std::string summary;
        fresh->GetCriteriaSummary(summary);
        // A search is named by its criteria in words, cut to the first 31 bytes.
        EXPECT_EQ(fresh->fName, summary.substr(0, 31));
        TSicht* again = row->GetQuerySicht();
        // GetQuerySicht gives the same object with another use each time, so both calls are
        // matched by a release. The row's own use keeps the query alive after that.
        EXPECT_EQ(again, own) << "made once, kept while the row lives";
        ReleaseEntity(again);
        ReleaseEntity(own);
        ReleaseEntity(fresh);
    }
}

TEST_F(MainListItems, QueriesOfTheRowsForASearchFromThem) {
    // (A saved view's row copies its view, which takes a new id from the
    // database: that is the saved views' own test.)
    NewAccount(701, "Giro", true);
    TMainListItem* root = Root();
    TMainListItem* books = ChildWithID(root, kMainListKontobuecher);
    TMainListItem* lists = ChildWithID(root, kMainListListen);
    ASSERT_NE(books, nullptr);
    ASSERT_NE(lists, nullptr);
    std::vector<TMainListItem*> bookRows = Children(books);
    ASSERT_EQ(bookRows.size(), 1u);
    std::map<int32_t, TMainListItem*> listRows;
    for (TMainListItem* child : Children(lists))
        listRows[child->GetID()] = child;
    // A date holds the year in its upper 16 bits, so dividing by 65536 gives the year. On 10 March
    // 2024 the result is 1 January 2023.
    const DMYLong lastNewYear = MakeDMYLong(Today() / 65536 - 1, 1, 1);
    struct Case {
        TMainListItem* row;
        int32_t account, range;
        DMYLong from, to;
        int32_t file;
        std::vector<SichtRow> rows;
    };
    // The account book's row limits the query to its account. The other two ask all accounts, from
    // the start of last year, with the largest 32-bit number as an open end.
    const Case cases[] = {
        {bookRows[0], 701, 9, 0, 0, kSichtAccountBook, {{144, 1, "ja"}, {32766, 3, ""}}},
        {listRows[kMainListFremdkonten], -1, 12, lastNewYear, 2147483647, kSichtAccountBook, {{32766, 3, ""}}},
        {listRows[kMainListKategorien], -1, 12, lastNewYear, 2147483647, kSichtAccountBook, {{38, 3, ""}}},
    };
    for (const Case& c : cases) {
        ASSERT_NE(c.row, nullptr);
        SCOPED_TRACE(c.row->GetID());
        TSicht* query = c.row->NewQuerySicht();
        ASSERT_NE(query, nullptr);
        EXPECT_EQ(query->fKonto, c.account);
        EXPECT_EQ(query->fDatumsbereich, c.range);
        // Only the custom range has dates that mean something, so they are compared for that range
        // alone.
        if (c.range == 12) {
            EXPECT_EQ(query->fVonDatum, c.from);
            EXPECT_EQ(query->fBisDatum, c.to);
        }
        EXPECT_EQ(query->fDatei, c.file);
        EXPECT_TRUE(query->fOptionsShown);
        EXPECT_FALSE(query->fStoredKind);
        ASSERT_EQ(query->fRowCount, int16_t(c.rows.size()));
        for (size_t i = 0; i < c.rows.size(); ++i)
            EXPECT_EQ(query->fRows[i], c.rows[i]) << i;
        std::string summary;
        query->GetCriteriaSummary(summary);
        EXPECT_EQ(query->fName, summary.substr(0, 31));
        ReleaseEntity(query);
    }
    // While the book is shown its range and order go into the query: a
    // custom range (12 and above) as 12 with the book's dates.
    struct Shown {
        int16_t code;
        bool descending;
        int32_t range;
        DMYLong from, to;
        int16_t sort;
    };
    const DMYLong from = MakeDMYLong(2025, 2, 1), to = MakeDMYLong(2025, 2, 28);
    // Code 14 is a custom range and is passed on as 12 with its dates. Code 5 stays as it is and
    // its dates are 0, although the fake reports dates with it. A descending book turns the sort
    // into its negative.
    const Shown shownCases[] = {
        {5, true, 5, 0, 0, -15},
        {12, false, 12, from, to, 15},
        {14, true, 12, from, to, -15},
    };
    for (const Shown& c : shownCases) {
        SCOPED_TRACE(c.code);
        fake_.shownBookCode = c.code;
        fake_.shownBookFrom = from;
        fake_.shownBookTo = to;
        fake_.shownBookDescending = c.descending;
        TSicht* query = bookRows[0]->NewQuerySicht();
        ASSERT_NE(query, nullptr);
        EXPECT_EQ(std::vector<int32_t>({query->fKonto, query->fDatumsbereich, query->fVonDatum, query->fBisDatum,
                                        query->fSort, query->fDatei}),
                  std::vector<int32_t>({701, c.range, c.from, c.to, c.sort, kSichtAccountBook}));
        ReleaseEntity(query);
    }
    fake_.shownBookCode = -1;
}

// The program's own commands of an account book's row: the reports' and
// the bridge's, each for the row's account and with the row's command.
TEST_F(MainListItems, TheProgramMakesTheAccountBookCommandsForTheAccount) {
    // Uses the real neighbours instead of the fake, so the classes of the report and bridge
    // commands are checked here, while the tests above check when a row asks for them.
    TEigenkonto* account = NewAccount(931, "Giro", true);
    MainListItemNeighbours program;
    const std::pair<int16_t, const char*> cases[] = {
        {2282, "TCalcKontostandCommand"}, {2283, "TKontoVerlaufCommand"},    {2286, "TKontoauszugCommand"},
        {2287, "TDepotAbfrageCommandHBCI"}, {2290, "TKontoAuswertungCommand"},
    };
    for (const auto& [command, className] : cases) {
        SCOPED_TRACE(command);
        TCommand* made = program.NewAccountCommand(command, account, view, false);
        ASSERT_NE(made, nullptr);
        std::string name;
        made->GetClassName(name);
        EXPECT_EQ(name, className);
        EXPECT_EQ(made->fCommandNumber, command);
        // These commands work on a list of accounts, and the row's account has to be in its first
        // place, counted from 1.
        if (auto* history = dynamic_cast<TKontoVerlaufCommand*>(made)) {
            ASSERT_NE(history->fKonten, nullptr);
            EXPECT_EQ(history->fKonten->At(1), account);
        }
        if (auto* evaluation = dynamic_cast<TKontoAuswertungCommand*>(made)) {
            ASSERT_NE(evaluation->fKonten, nullptr);
            EXPECT_EQ(evaluation->fKonten->At(1), account);
        }
        made->Free();
    }
    // Command 2261 is dealt with by the row itself and has no command object.
    EXPECT_EQ(program.NewAccountCommand(2261, account, view, false), nullptr) << "the edit window is no command";
}

// The store of window positions as a map of records by their 12-byte key.
class SettingsStore : public WindowPositionDatabase {
public:
    bool IsReadOnly() override { return readOnly; }
    // Calls the test for a record with exactly this key and for no other; a key that is not stored
    // leaves the caller without any call.
    void SearchGreaterEqual(int16_t, const PositionKeyDescription&, const void* record, RecordTest test,
                            void* context) override
    {
        auto it = records.find(KeyOf(record));
        if (it != records.end())
            test(it->second.data(), context);
    }
    // Fails when the key is not stored, whereas AddRecord makes the record or overwrites it.
    void RewriteRecord(int16_t, const PositionKeyDescription&, const void* record) override
    {
        auto it = records.find(KeyOf(record));
        if (it == records.end())
            Failure(kNoSuchKeyError, 0);
        std::memcpy(it->second.data(), record, it->second.size());
    }
    void AddRecord(int16_t, const void* record) override
    {
        auto& stored = records[KeyOf(record)];
        std::memcpy(stored.data(), record, stored.size());
    }
    // The key is the record's first 14 bytes: two leading bytes, then the twelve for user at
    // offset 2, kind at 6 and row id at 10. It is held in a string because it may contain zero
    // bytes.
    static std::string KeyOf(const void* record) { return std::string(static_cast<const char*>(record), 14); }
    std::map<std::string, std::array<uint8_t, kWindowPositionRecordLength>> records;
    bool readOnly = false;
};

// The lambdas installed by the tests read this at each call, so a test can change the user in the
// middle. A test that does so sets it back to 7 for those after it.
int32_t gSettingsUser = 7;

// Saves settings for two rows and reads them back, then asks as another user and with a read-only
// database. The layout of the record is checked byte by byte, because stored records would no
// longer be understood if it moved.
TEST_F(MainListItems, EvaluationSettingsPerUserAndRowInTheirRecord) {
    SettingsStore store;
    SetWindowPositionDatabase(&store);
    SetCurrentUserIDSource([] { return gSettingsUser; });
    // Takes the store and the user source away again even when an ASSERT leaves the test early. It
    // is declared after the store and so destroyed before it, which leaves no pointer to a store
    // that is gone.
    struct Restore {
        ~Restore()
        {
            SetWindowPositionDatabase(nullptr);
            SetCurrentUserIDSource(nullptr);
        }
    } restore;
    TMainListItem* evaluations = ChildWithID(Root(), kMainListAuswertungen);
    ASSERT_NE(evaluations, nullptr);
    std::map<int32_t, TMainListAuswertungItem*> rows;
    for (TMainListItem* child : Children(evaluations))
        rows[child->GetID()] = dynamic_cast<TMainListAuswertungItem*>(child);
    int32_t account = 0, range = 0, from = 0, to = 0;
    // The two values start differently to show what a missing record does: the first is replaced
    // by 1, the second keeps the 5 the caller set.
    int16_t first = 0, second = 5;
    rows[21]->LoadSettings(account, range, from, to, first, second);
    EXPECT_EQ(std::vector<int32_t>({account, range, from, to, first, second}),
              std::vector<int32_t>({-1, 3, 0, 0, 1, 5}))
        << "a user's first look: all accounts, range 3, the second value as preset";
    rows[21]->SaveSettings(701, 12, 0x07E80301, 0x07E8031F, 2, 1);
    rows[23]->SaveSettings(702, 4, 0, 0, 3, 0);
    ASSERT_EQ(store.records.size(), 2u);
    // The record's bytes at the offsets the store keeps them at.
    const auto& bytes = store.records.begin()->second;
    // The fields start at offset 2 and so are not aligned for a 32-bit read; copying the bytes
    // avoids that.
    auto at = [&](size_t offset) {
        int32_t value = 0;
        std::memcpy(&value, bytes.data() + offset, 4);
        return value;
    };
    EXPECT_EQ(bytes[0], 0);
    EXPECT_EQ(bytes[1], 0);
    EXPECT_EQ(at(2), 7);
    EXPECT_EQ(uint32_t(at(6)), 0x20206177u) << "'  aw'";
    EXPECT_EQ(at(10), 21);
    EXPECT_EQ(at(14), 701);
    EXPECT_EQ(at(18), 12);
    // The year is in the upper half and month and day in the two lower bytes: 0x07E8 is 2024, so
    // this is 1 March 2024.
    EXPECT_EQ(at(22), 0x07E80301);
    EXPECT_EQ(at(26), 0x07E8031F);
    // Two 16-bit values read as one number: the first value, 2, lies in the lower half and the
    // second, 1, in the upper.
    EXPECT_EQ(uint32_t(at(30)), (1u << 16) | 2u);
    second = 0;
    rows[21]->LoadSettings(account, range, from, to, first, second);
    EXPECT_EQ(std::vector<int32_t>({account, range, from, to, first, second}),
              std::vector<int32_t>({701, 12, 0x07E80301, 0x07E8031F, 2, 1}));
    rows[23]->LoadSettings(account, range, from, to, first, second);
    EXPECT_EQ(std::vector<int32_t>({account, range, first}), std::vector<int32_t>({702, 4, 3})) << "per row";
    // User 8 has no record for the row and gets the defaults, although user 7's record for it is
    // still stored.
    gSettingsUser = 8;
    rows[21]->LoadSettings(account, range, from, to, first, second);
    EXPECT_EQ(std::vector<int32_t>({account, range}), std::vector<int32_t>({-1, 3})) << "per user";
    store.readOnly = true;
    // Saving under a read-only database has to return quietly; the number of records shows that
    // nothing was added for user 8.
    rows[21]->SaveSettings(1, 1, 1, 1, 1, 1);
    EXPECT_EQ(store.records.size(), 2u) << "a read-only database writes nothing";
    gSettingsUser = 7;
}

// The evaluation rows' panes over the program's own views: each row shows
// its pane with the choices stored for the user and the row, the pane
// computes at once (its row list is filled), the account evaluation's
// split view carries the variant's name, and deselecting stores what the
// user chose, the split view's sizes under that name.
TEST_F(MainListItems, EvaluationRowsShowTheirPanesAndKeepTheChoices) {
    // For each case the settings are stored, the row is selected, its controls are read and
    // changed, and the row is deselected. What LoadSettings gives afterwards must then be what was
    // chosen in the pane, not what was stored before.
    SettingsStore store;
    SetWindowPositionDatabase(&store);
    SetCurrentUserIDSource([] { return gSettingsUser; });
    struct Restore {
        ~Restore()
        {
            SetWindowPositionDatabase(nullptr);
            SetCurrentUserIDSource(nullptr);
        }
    } restore;
    TMainListItem* evaluations = ChildWithID(Root(), kMainListAuswertungen);
    ASSERT_NE(evaluations, nullptr);
    std::map<int32_t, TMainListAuswertungItem*> rows;
    for (TMainListItem* child : Children(evaluations))
        rows[child->GetID()] = dynamic_cast<TMainListAuswertungItem*>(child);
    auto part = [&](const char* id) {
        // Puts the four characters together with the first in the highest byte. The casts to
        // uint8_t keep a character above 127 from filling the higher bytes with its sign.
        return area->FindSubView(uint32_t(uint8_t(id[0])) << 24 | uint32_t(uint8_t(id[1])) << 16 |
                                 uint32_t(uint8_t(id[2])) << 8 | uint32_t(uint8_t(id[3])));
    };
    // Gives nullptr when the pane has no such control, which the checks below use for controls
    // that some panes lack.
    auto control = [&](const char* id) { return dynamic_cast<TCtlMgr*>(part(id)); };

    // A user's first look at the balance history: all accounts, range 3.
    rows[kMainListKontoverlauf]->Select();
    auto* zeit = dynamic_cast<TSearchDatePopup*>(part("ZEIT"));
    auto* konto = dynamic_cast<TEigenkontoPopup*>(part("KONT"));
    ASSERT_NE(zeit, nullptr);
    ASSERT_NE(konto, nullptr);
    EXPECT_EQ(zeit->fCode, 3);
    EXPECT_EQ(konto->GetAccountID(), -1);
    rows[kMainListKontoverlauf]->Deselect();
    // Deselecting has stored the choices just seen, so the store is emptied to start the cases
    // without them.
    store.records.clear();

    const DMYLong from = MakeDMYLong(2024, 3, 1), to = MakeDMYLong(2024, 3, 31);
    struct Case {
        int32_t id;
        const char* split;  // the account evaluation's split view, renamed
        const char* list;   // the list the computation fills
        bool chart;         // the chart popup keeps its value
        int16_t output;     // the output popup's value (the variant), 0 none
    };
    const Case cases[] = {
        {kMainListKontoverlauf, nullptr, "ITEM", true, 0},
        {kMainListKontoAuswertung1 + 2, "SP03", "ITEM", true, 3},
        {kMainListKategorieAuswertung1 + 1, nullptr, "LIST", false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // Range 12 with its two dates, 2 for the chart and 1 for the planned entries: values that
        // differ from the defaults, so that a pane that ignores the record is noticed.
        rows[c.id]->SaveSettings(-1, 12, from, to, 2, 1);
        rows[c.id]->Select();
        zeit = dynamic_cast<TSearchDatePopup*>(part("ZEIT"));
        ASSERT_NE(zeit, nullptr);
        EXPECT_EQ(std::vector<int32_t>({zeit->fCode, zeit->fFrom, zeit->fTo}), std::vector<int32_t>({12, from, to}));
        if (c.chart)
            EXPECT_EQ(control("picm")->GetValue(), 2);
        if (c.output)
            EXPECT_EQ(control("outp")->GetValue(), c.output);
        if (TCtlMgr* planned = control("EWTR"))
            EXPECT_EQ(planned->GetValue(), 1);
        // The split view has been renamed after the variant, 'SP03' for the third, so that each
        // variant keeps divider sizes of its own.
        if (c.split) {
            EXPECT_EQ(part("SPKA"), nullptr);
            EXPECT_NE(dynamic_cast<TSaveSplitView*>(part(c.split)), nullptr);
        }
        // The pane computed: the history and the evaluation fill their
        // row list, the category evaluation its report's title and result.
        if (auto* items = dynamic_cast<TItemListView*>(part(c.list))) {
            EXPECT_NE(items->fItemList, nullptr);
        } else {
            auto* report = dynamic_cast<TEntityTextGridView*>(part(c.list));
            ASSERT_NE(report, nullptr);
            ASSERT_NE(dynamic_cast<TKategorieReportList*>(report->fEntityList), nullptr);
            EXPECT_GE(report->fEntityList->GetSize(), 2);
            EXPECT_TRUE(report->fOwnsList);
        }
        // Every choice is changed away from the stored value, so the check after Deselect cannot
        // pass on the old record.
        zeit->SetRange(5, false, Today(), 0, 0);
        if (c.chart)
            control("picm")->SetValue(3, false);
        if (TCtlMgr* planned = control("EWTR"))
            planned->SetValue(0, false);
        rows[c.id]->Deselect();
        EXPECT_EQ(ContentIDs(), "");
        int32_t account = 0, range = 0, savedFrom = 0, savedTo = 0;
        int16_t first = 0, second = 0;
        rows[c.id]->LoadSettings(account, range, savedFrom, savedTo, first, second);
        // The range is now 5 and the planned entries are off. The first value is 3 where there is
        // a chart and 0 where there is none.
        EXPECT_EQ(std::vector<int32_t>({account, range, first, second}),
                  std::vector<int32_t>({-1, 5, c.chart ? 3 : 0, 0}));
    }
    // The variant's divider sizes, stored under the variant's name.
    bool splitStored = false;
    // The store now holds settings and split sizes side by side; the kind at offset 6 of the key
    // and the identifier at offset 10 tell them apart.
    for (const auto& [key, bytes] : store.records) {
        uint32_t kind = 0, identifier = 0;
        std::memcpy(&kind, key.data() + 6, 4);
        std::memcpy(&identifier, key.data() + 10, 4);
        splitStored = splitStored || (kind == kSplitSizesKind && identifier == ui::FourCC("SP03"));
    }
    EXPECT_TRUE(splitStored);
}

// The main window keeps which top-level rows are open and which row is
// selected, per user, and the next window shows them so; without a stored
// state every row opens; with the option key held nothing is stored.
TEST_F(SourceListView, ExpandedRowsAndTheSelectionComeBackInTheNextWindow) {
    // Saves the state of one window, frees it and restores the state in the next. The second case
    // goes on from the rows the first one left open, which is why it names the groups to close as
    // well as those to open.
    SettingsStore store;
    SetWindowPositionDatabase(&store);
    SetCurrentUserIDSource([] { return gSettingsUser; });
    bool option = false;
    SetOptionKeySourceForTesting([&option] { return option; });
    struct Restore {
        ~Restore()
        {
            SetWindowPositionDatabase(nullptr);
            SetCurrentUserIDSource(nullptr);
            SetOptionKeySourceForTesting(nullptr);
        }
    } restore;
    // The next window: this one goes, a new one comes with a new list.
    auto reopen = [&] {
        // Frees the view and the list along with the window, so the fixture's pointers to all of
        // them are fetched anew below.
        window_->Free();
        window_ = nullptr;
        ASSERT_NE(OpenWindow(kSourceListWindow), nullptr);
        window_->Open();
        window = dynamic_cast<TRecordingToolbarWindow*>(window_);
        view = dynamic_cast<TRecordingSourceView*>(window_->FindSubView(ui::FourCC("mLST")));
        area = window_->FindSubView(kContentAreaIdentifier);
        list = new TMainListItemHierKartei();
        list->InitMainListItemHierKartei(view);
        view->SetEntityList(list, true);
        list->Refresh();
    };
    // Gives the open top-level rows in the order they are shown, whether or not anything is stored
    // for them.
    auto expandedGroups = [&] {
        std::vector<int32_t> open;
        for (int32_t row = 1; row <= list->GetSize(); ++row) {
            TMainListItem* item = list->ItemOfRow(row);
            if (item->fParentID == kMainListRoot && view->IsExpanded(item))
                open.push_back(item->GetID());
        }
        return open;
    };
    auto selectedID = [&] {
        TMainListItem* item = view->fSelectedRow > 0 ? list->ItemOfRow(view->fSelectedRow) : nullptr;
        return item ? item->GetID() : 0;
    };
    list->Refresh();
    // A first window: every group opens, nothing is selected.
    RestoreMainListState(view);
    EXPECT_EQ(expandedGroups(), (std::vector<int32_t>{kMainListTransfers, kMainListAuswertungen, kMainListListen}))
        << "the groups with rows (no own accounts, no saved views here)";
    EXPECT_EQ(selectedID(), 0);

    // The state is kept as two numbers. Bits 3 and 6 stand for the fourth and seventh top-level
    // rows, pending orders and lists. A selected row is kept by place: banks, the first row under
    // the seventh, is 7 << 16 | 1, and the overview, a top-level row, is 1 << 16.
    struct Case {
        std::vector<int32_t> expand;   // groups opened before the window goes
        std::vector<int32_t> collapse; // and groups closed
        int32_t select;                // the row clicked
        uint32_t mask;                 // bit n: the n+1-th top-level row
        uint32_t place;                // top-level place << 16 | place below
        std::vector<int32_t> open;
    };
    // Top level in order: overview, own accounts, account books, pending
    // orders, saved views, evaluations, lists.
    const Case cases[] = {
        {{}, {kMainListAuswertungen}, kMainListBanken, (1u << 3) | (1u << 6), (7u << 16) | 1u,
         {kMainListTransfers, kMainListListen}},
        {{kMainListAuswertungen}, {kMainListTransfers, kMainListListen}, kMainListOverview, 1u << 5, 1u << 16,
         {kMainListAuswertungen}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.select);
        for (int32_t group : c.expand)
            ExpandGroup(group);
        for (int32_t group : c.collapse)
            list->CollapseRow(RowOf(group));
        Click(RowOf(c.select));
        ASSERT_EQ(selectedID(), c.select);
        SaveMainListState(view);
        // The second case must overwrite the record of the first, as there is one state per user
        // and not one per window.
        ASSERT_EQ(store.records.size(), 1u);
        const auto& bytes = store.records.begin()->second;
        uint32_t kind = 0, mask = 0, place = 0;
        // The kind follows the user at offset 6; the two numbers of the state start where the 14
        // bytes of the key end.
        std::memcpy(&kind, bytes.data() + 6, 4);
        std::memcpy(&mask, bytes.data() + 14, 4);
        std::memcpy(&place, bytes.data() + 18, 4);
        EXPECT_EQ(kind, ui::FourCC("mLST"));
        EXPECT_EQ(mask, c.mask);
        EXPECT_EQ(place, c.place);
        reopen();
        RestoreMainListState(view);
        EXPECT_EQ(expandedGroups(), c.open);
        EXPECT_EQ(selectedID(), c.select);
    }
    // With the option key held the next window starts as a first one
    // would, and the stored state stays.
    const auto kept = store.records;
    // The lambda holds this variable by reference, so setting it is enough to have the key count
    // as held for both saving and restoring.
    option = true;
    SaveMainListState(view);
    reopen();
    RestoreMainListState(view);
    // With the key held no group is opened and no row is selected, and comparing the records shows
    // that saving wrote nothing either.
    EXPECT_EQ(expandedGroups(), std::vector<int32_t>{});
    EXPECT_EQ(selectedID(), 0);
    EXPECT_EQ(store.records, kept);
}

// ---- the overview

TEST(OverviewRowBudget, HeightsAndTheSharingOfRows) {
    // The rows are shared out in steps: the height gives a total, half of it rounded down goes to
    // the orders and the rest to the accounts, and the two fitting calls then move rows that one
    // side cannot use to the other.
    struct Case {
        int32_t height, accounts, incoming, outgoing;
        OverviewRows start, fitted;
    };
    // The total is one row for each full 15 points above 310, but at least one: 339 gives 1, 340
    // gives 2, 355 gives 3 and 430 gives 8. With both kinds of orders and a single order row, the
    // outgoing one gets it.
    const Case cases[] = {
        // Below 340 points one row: it goes to the accounts, or to the
        // orders when no account counts.
        {339, 3, 0, 0, {1, 0, 1, 0, 0}, {1, 0, 1, 0, 0}},
        {339, 0, 1, 0, {1, 0, 1, 0, 0}, {1, 1, 0, 1, 0}},
        {340, 3, 1, 1, {2, 1, 1, 0, 0}, {2, 1, 1, 0, 1}},
        {355, 3, 1, 1, {3, 1, 2, 0, 0}, {3, 1, 2, 0, 1}},
        // Ten accounts, one incoming order, R = 8: seven account rows.
        {310 + 8 * 15, 10, 1, 0, {8, 4, 4, 0, 0}, {8, 4, 7, 1, 0}},
        {0, 0, 0, 0, {1, 0, 1, 0, 0}, {1, 1, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.height);
        OverviewRows rows = StartOverviewRows(c.height);
        EXPECT_EQ(rows.total, c.start.total);
        EXPECT_EQ(rows.orders, c.start.orders);
        EXPECT_EQ(rows.accounts, c.start.accounts);
        // The accounts are fitted before the orders, and both calls change the same struct, so
        // their order belongs to what is tested.
        FitOverviewRowsToAccounts(rows, c.accounts);
        FitOverviewRowsToOrders(rows, c.accounts, c.incoming, c.outgoing);
        EXPECT_EQ(rows.orders, c.fitted.orders);
        EXPECT_EQ(rows.accounts, c.fitted.accounts);
        EXPECT_EQ(rows.incoming, c.fitted.incoming);
        EXPECT_EQ(rows.outgoing, c.fitted.outgoing);
    }
    // Counted in sixtieths of a second: two seconds before midnight are 120, and at midnight
    // itself a whole day lies ahead, not 0.
    EXPECT_EQ(OverviewTicksToMidnight(23, 59, 58), 120);
    EXPECT_EQ(OverviewTicksToMidnight(0, 0, 0), 86400 * 60);
}

// Selects the overview in the real tree and reads its texts, rows and colours through the views'
// identifiers.
class OverviewView : public SourceListView {
protected:
    TMainListTopOverviewItemView* SelectOverview()
    {
        list->Refresh();
        view->SelectItemByID(0, kMainListOverview);
        return dynamic_cast<TMainListTopOverviewItemView*>(area->FindSubView(ui::FourCC("ovrv")));
    }
    std::string Text(TView* root, const char (&id)[5])
    {
        // An identifier that is not found, or is not a text, gives an empty string here and no
        // failure.
        std::string text;
        if (auto* shown = dynamic_cast<TStaticText*>(root->FindSubView(ui::FourCC(id))))
            shown->GetText(text);
        return text;
    }
    // The rows of a list as "name = amount".
    std::vector<std::string> Rows(TView* root, const char (&id)[5])
    {
        std::vector<std::string> rows;
        TView* rowList = root->FindSubView(ui::FourCC(id));
        // A row is two views in a run, the name and then the amount, so the rows start at 1, 3, 5
        // and so on. A name left without an amount is not read.
        for (int32_t i = 1; rowList && i + 1 <= rowList->CountSubViews(); i += 2) {
            std::string name, amount;
            static_cast<TStaticText*>(rowList->fSubViews->At(i))->GetText(name);
            static_cast<TStaticText*>(rowList->fSubViews->At(i + 1))->GetText(amount);
            rows.push_back(name + " = " + amount);
        }
        return rows;
    }
    static RGBColor Colour(TView* root, const char (&id)[5])
    {
        auto* shown = dynamic_cast<TStaticText*>(root->FindSubView(ui::FourCC(id)));
        return shown ? shown->fTextStyle.color : RGBColor{};
    }
};

// Runs the same accounts and orders through one row and through five. The totals do not depend on
// how many rows fit; the rows that do not fit are drawn together in a last one, so that each list
// still adds up to its total.
TEST_F(OverviewView, SectionsSummaryRowsAndTotals) {
    // The content area is 396 points high: five rows.
    for (int i = 1; i <= 10; ++i)
        fake_.overviewAccounts.push_back({"Konto " + std::to_string(i), i * 1000.0, 500.0, false});
    fake_.overviewAccounts[1].balance = -20000; // Konto 2 below zero, without 'KRED'
    fake_.overviewOrders.push_back({false, true, 10000, "Arbeitgeber: Lohn"});
    // The first flag blocks an order and the second marks it as incoming. This large blocked
    // amount would show at once in any total that counted it.
    fake_.overviewOrders.push_back({true, false, 99900, "Gesperrt: nie"});
    fake_.overviewOrders.push_back({false, false, 2500, "Stadtwerke: Strom"});
    TMainListTopOverviewItemView* overview = SelectOverview();
    ASSERT_NE(overview, nullptr);
    EXPECT_EQ(overview->fRows.total, 1) << "the content area is 300 points high";
    // The ten balances are 1000 to 10000 and sum to 55000; with -20000 in place of Konto 2's 2000
    // that leaves 33000.
    EXPECT_EQ(Rows(overview, "kont"), (std::vector<std::string>{"10 weitere Konten = " + CentsToBetragStr(33000)}));
    EXPECT_TRUE(Rows(overview, "uebs").empty());
    // Five rows.
    overview->Resize(overview->fSize.h, 310 + 5 * 15, false);
    overview->Recalculate();
    EXPECT_EQ(overview->fRows.total, 5);
    EXPECT_EQ(overview->fItem, FindMainListItem(kMainListOverview));
    // Gives back the use added by the lookup in the comparison just above.
    ReleaseEntity(overview->fItem);
    // Balances 1000 + (-20000) + 3000 + … + 10000 = 34000 cents.
    const double balances = 55000 - 2000 - 20000;
    EXPECT_EQ(Text(overview, "ksum"), CentsToBetragStr(balances));
    // Ten accounts with 500 each; this is added to the balances to give the amount available.
    EXPECT_EQ(Text(overview, "kdsp"), CentsToBetragStr(5000));
    EXPECT_EQ(Text(overview, "kvfg"), CentsToBetragStr(balances + 5000));
    EXPECT_EQ(Text(overview, "usum"), CentsToBetragStr(2500)) << "the blocked order does not count";
    EXPECT_EQ(Text(overview, "lsum"), CentsToBetragStr(10000));
    // 33000 less 2500 going out and plus 10000 coming in gives 40500; the line below adds the 5000
    // to reach 45500.
    EXPECT_EQ(Text(overview, "asum"), CentsToBetragStr(balances - 2500 + 10000));
    EXPECT_EQ(Text(overview, "vsum"), CentsToBetragStr(balances + 5000 - 2500 + 10000));
    // Five rows: one for each order, three for the accounts, the third a
    // summary of the eight not shown, with only the remainder.
    EXPECT_EQ(Rows(overview, "uebs"), (std::vector<std::string>{"Stadtwerke: Strom = " + CentsToBetragStr(2500)}));
    EXPECT_EQ(Rows(overview, "last"), (std::vector<std::string>{"Arbeitgeber: Lohn = " + CentsToBetragStr(10000)}));
    // The last row holds what the two named accounts leave over: 33000 - 1000 + 20000 = 52000.
    EXPECT_EQ(Rows(overview, "kont"),
              (std::vector<std::string>{"Konto 1 = " + CentsToBetragStr(1000), "Konto 2 = " + CentsToBetragStr(-20000),
                                        "8 weitere Konten = " + CentsToBetragStr(balances - 1000 + 20000)}));
    RGBColor normal, red;
    GetStandardRGBColor(4, normal);
    GetStandardRGBColor(32, red);
    TView* accountRows = overview->FindSubView(ui::FourCC("kont"));
    // Three rows of two views each, so the fourth view is the amount of the second row, Konto 2.
    ASSERT_EQ(accountRows->CountSubViews(), 6);
    EXPECT_EQ(static_cast<TStaticText*>(accountRows->fSubViews->At(4))->fTextStyle.color, normal)
        << "negative without 'KRED' in the normal colour";
    // With 'KRED' the negative balance is red, and so is a negative total.
    fake_.overviewAccounts[1].red = true;
    fake_.overviewAccounts[1].balance = -100000;
    overview->Recalculate();
    // Recalculating may replace the row views, so the list is looked up again before its views are
    // read.
    accountRows = overview->FindSubView(ui::FourCC("kont"));
    ASSERT_EQ(accountRows->CountSubViews(), 6);
    EXPECT_EQ(static_cast<TStaticText*>(accountRows->fSubViews->At(4))->fTextStyle.color, red);
    // The other nine accounts sum to 53000, so -100000 on Konto 2 brings the total to -47000 and
    // makes it red as well.
    EXPECT_EQ(Colour(overview, "ksum"), red);
    EXPECT_EQ(Colour(overview, "usum"), normal) << "order totals are never red";
}

// The idler's waiting time tells what the overview expects next: the change of day, a new size or
// a refresh that was asked for. The view is not drawn from new data until the idler runs.
TEST_F(OverviewView, TheIdlerRefreshesAtMidnightAfterResizesAndWaitsForAnExecution) {
    fake_.clock[0] = 23;
    fake_.clock[1] = 59;
    fake_.clock[2] = 0;
    TMainListTopOverviewItemView* overview = SelectOverview();
    ASSERT_NE(overview, nullptr);
    TMainListTopOverviewItemViewIdler* idler = overview->fIdler;
    // One minute before midnight is 3600 sixtieths of a second, and 120 more are added so that the
    // day has surely changed.
    EXPECT_EQ(idler->fIdleFreq, 60 * 60 + 120) << "two seconds after midnight";
    overview->Resize(overview->fSize.h, overview->fSize.v + 14, false);
    EXPECT_EQ(idler->fIdleFreq, 60 * 60 + 120) << "14 points are no change";
    overview->Resize(overview->fSize.h, overview->fSize.v + 15, false);
    // A change of 15 points can make room for a row more, so the wait drops to 5 and the rows are
    // recomputed soon after the resizing.
    EXPECT_EQ(idler->fIdleFreq, 5);
    TMainListItem* item = FindMainListItem(kMainListOverview);
    static_cast<TMainListTopOverviewItem*>(item)->RefreshSoon();
    ReleaseEntity(item);
    EXPECT_EQ(idler->fIdleFreq, 60);
    fake_.executing = true;
    fake_.overviewAccounts.push_back({"Neu", 700, 0, false});
    // While orders are being executed the idler puts the refresh off and does not drop it; the new
    // account shows in the total once the execution is over.
    idler->DoIdle();
    EXPECT_EQ(idler->fIdleFreq, 60) << "retried every second while the orders run";
    EXPECT_EQ(Text(overview, "ksum"), CentsToBetragStr(0)) << "nothing recomputed yet";
    fake_.executing = false;
    idler->DoIdle();
    EXPECT_EQ(Text(overview, "ksum"), CentsToBetragStr(700));
    // The refresh is done, so the idler goes back to waiting for midnight, the clock still
    // standing at 23:59:00.
    EXPECT_EQ(idler->fIdleFreq, 60 * 60 + 120);
    // Deselecting the row lets go of the view.
    view->SelectItemByID(0, kMainListKonten);
    EXPECT_EQ(area->FindSubView(ui::FourCC("ovrv")), nullptr);
}

} // namespace mainlisttest
