// The windows of an entity list (Qt offscreen): the list window and its
// alternative built from 'view' resources with the 'LIST' view bound to the
// list, a chooser embedded in a parent view, a resource without list view
// refused without leftovers, closing the bound view, a new entity edited
// modally, and the kind's name from the database application.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "../../toolkit/ToolkitViewTestSupport.h"
#include "EntityTestKinds.h"
#include "UDatabaseApplication.h"
#include "UEntity.h"
#include "UEntityView.h"
#include "UWindow.h"

namespace listwindowtest {

using namespace entitytest;

// A global, because these views are created from a resource by class name and a test has no chance
// to hand them a pointer.
std::vector<std::string> gListViewLog;
// What the modal editor answers: the identifier it is dismissed by, and
// whether it saves its entity first.
uint32_t gModalAnswer = 0;
bool gModalSaves = false;
// The parent of the editor's window, noted while the editor is up, since that window is closed
// again when AddNewEntity returns.
TWindow* gModalParent = nullptr;

class TLoggingListView : public TEntityTextGridView {
    MA_DECLARE_CLASS(TLoggingListView)
public:
    void Opening() override
    {
        // Logged before the base class acts, so the entry stands even if opening fails further on.
        gListViewLog.push_back("opening");
        TEntityTextGridView::Opening();
    }
    void Closing() override
    {
        gListViewLog.push_back("closing");
        TEntityTextGridView::Closing();
    }
};
MA_DEFINE_CLASS(TLoggingListView, TEntityTextGridView)

// The edit view of a new entity, run "modally" without an event loop: it
// answers as the test says, saving its entity first when asked.
class TAnsweringEditView : public TEntityView {
    MA_DECLARE_CLASS(TAnsweringEditView)
public:
    // Stands in for the modal loop: it notes the parent window, saves if the test wants it,
    // dismisses itself and returns the answer, all in one call. What the caller does with the
    // answer and the entity is the real code under test.
    uint32_t PoseModally() override
    {
        auto* window = dynamic_cast<TWindow*>(GetWindow());
        gModalParent = window ? window->fParentWindow : nullptr;
        if (gModalSaves && fEntity)
            fEntity->Save(nullptr, 0);
        // As the modal loop ends: dismissed by the answering item, so that
        // closing the window asks nothing more.
        Dismiss(gModalAnswer);
        return gModalAnswer;
    }
    // Does nothing, so a cancelled editor leaves its entity as it is.
    void CancelEdit() override {}
    // The edited entity is let go of first, while the view is still whole. The test counts freed
    // entities, so a use left behind here would show.
    void Free() override
    {
        LetGoOfEditedEntity(this);
        TEntityView::Free();
    }
};
MA_DEFINE_CLASS(TAnsweringEditView, TEntityView)

class TNamingApplication : public TDatabaseApplication {
    MA_DECLARE_CLASS(TNamingApplication)
public:
    // Knows a single kind. The "?" for others makes a wrongly passed kind visible in the result.
    void GetKindName(uint32_t kind, std::string& text) override
    {
        text = kind == kThing ? "Dinge" : "?";
    }
};
MA_DEFINE_CLASS(TNamingApplication, TDatabaseApplication)

constexpr int16_t kListWindow = 2970, kAltListWindow = 2971, kNoListWindow = 2972, kChooser = 2973,
                  kNoListChooser = 2974, kHost = 2975;

// A list whose window resources come from fields instead of fixed numbers, so that a test can
// point it to a faulty resource after it has been made.
class TWindowedThings : public TEntityList {
    MA_DECLARE_CLASS(TWindowedThings)
public:
    // Makes the entity for AddNewEntity. It hands the list's fFreed on, so that a test can tell
    // whether the entity was released in the end.
    TEntity* NewEntity() override
    {
        auto* thing = new TThing();
        thing->fFreed = fFreed;
        thing->IThing(nullptr);
        return thing;
    }
    // Orders by id: ids 3 and 7 give -1, 7 and 3 give 1, equal ids 0. Comparing instead of
    // subtracting avoids overflow, and a difference could also not fit into the 16-bit result. As
    // later entities get higher ids, a new one sorts last.
    int16_t Compare(TMAObject* a, TMAObject* b) override
    {
        const int32_t x = static_cast<TEntity*>(a)->GetID(), y = static_cast<TEntity*>(b)->GetID();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    int16_t GetListWindowID() override { return fListWindow; }
    int16_t GetListWindowAltID() override { return fAltListWindow; }
    int16_t GetChooserWindowID() override { return fChooser; }

    // Defaults to resources that work; tests of the refusals overwrite one of these three.
    int16_t fListWindow = kListWindow;
    int16_t fAltListWindow = kAltListWindow;
    int16_t fChooser = kChooser;
    // Set by NewThings before the list makes its first entity.
    std::set<TEntity*>* fFreed = nullptr;
};
MA_DEFINE_CLASS(TWindowedThings, TEntityList)

const char* kListViews = R"(
{"type": "view", "id": 2970, "views": [
  {"id": "wind", "location": [60, 60], "size": [200, 300], "viewType": "wind",
   "window": {"definitionId": 1025, "closable": true, "freeOnClose": true, "title": "Liste"}},
  {"super": "wind", "id": "LIST", "location": [0, 0], "size": [200, 300], "class": "TLoggingListView",
   "grid": {"rows": 0, "columns": 3, "rowHeight": 0, "columnWidth": 80}, "textStyle": {"size": 12}}]},
{"type": "view", "id": 2971, "views": [
  {"id": "wind", "location": [60, 60], "size": [200, 300], "viewType": "wind",
   "window": {"definitionId": 1025, "closable": true, "freeOnClose": true, "title": "Andere Liste"}},
  {"super": "wind", "id": "LIST", "location": [0, 0], "size": [200, 300], "class": "TLoggingListView",
   "grid": {"rows": 0, "columns": 3, "rowHeight": 0, "columnWidth": 80}, "textStyle": {"size": 12}}]},
{"type": "view", "id": 2972, "views": [
  {"id": "wind", "location": [60, 60], "size": [200, 300], "viewType": "wind",
   "window": {"definitionId": 1025, "closable": true, "freeOnClose": true, "title": "Ohne"}},
  {"super": "wind", "id": "LISX", "location": [0, 0], "size": [200, 300], "class": "TLoggingListView",
   "grid": {"rows": 0, "columns": 3, "rowHeight": 0, "columnWidth": 80}, "textStyle": {"size": 12}}]},
{"type": "view", "id": 2973, "views": [
  {"id": "CHSR", "location": [10, 10], "size": [180, 280], "viewType": "view"},
  {"super": "CHSR", "id": "HEAD", "location": [0, 0], "size": [20, 280], "class": "TEntityTextGridHeaderView",
   "grid": {"rows": 1, "columns": 0, "rowHeight": 18, "columnWidth": 80}, "textStyle": {"size": 12}},
  {"super": "CHSR", "id": "LIST", "location": [20, 0], "size": [160, 280], "class": "TLoggingListView",
   "grid": {"rows": 0, "columns": 3, "rowHeight": 0, "columnWidth": 80}, "textStyle": {"size": 12}}]},
{"type": "view", "id": 2974, "views": [
  {"id": "CHSR", "location": [10, 10], "size": [180, 280], "viewType": "view"}]},
{"type": "view", "id": 2975, "views": [
  {"id": "wind", "location": [60, 60], "size": [300, 400], "viewType": "wind",
   "window": {"definitionId": 1025, "closable": true, "freeOnClose": true, "title": "Wahl"}},
  {"super": "wind", "id": "PRNT", "location": [0, 0], "size": [300, 400], "viewType": "view"}]},
{"type": "view", "id": 2960, "views": [
  {"id": "wind", "location": [60, 60], "size": [200, 300], "viewType": "wind",
   "window": {"definitionId": 1025, "closable": true, "freeOnClose": true, "title": "Ding"}},
  {"super": "wind", "id": "DLOG", "location": [0, 0], "size": [200, 300], "class": "TAnsweringEditView",
   "dialog": {"defaultItem": "OK  ", "cancelItem": "CNCL"}}]})";

// Must match the "id" of the list view in the resources above, as the view is looked up by it.
constexpr uint32_t kListID = 0x4C495354; // 'LIST'
constexpr uint32_t kParentID = 0x50524E54; // 'PRNT'
// The two trailing blanks belong to the identifier, in this constant as in the "defaultItem" of
// the dialog.
constexpr uint32_t kOkItem = 0x4F4B2020; // 'OK  '
constexpr uint32_t kCancelItem = 0x434E434C; // 'CNCL'

class EntityListWindows : public ToolkitViewTest {
protected:
    // Hides the base class's function of the same name, so it has to call it. The three classes
    // are registered because the resources name them only as text and building a window must find
    // them by that name.
    static void SetUpTestSuite()
    {
        ToolkitViewTest::SetUpTestSuite();
        StartEntityUnit();
        RegisterClassName(TLoggingListView::ClassRef());
        RegisterClassName(TAnsweringEditView::ClassRef());
        RegisterClassName(TEntityTextGridHeaderView::ClassRef());
    }
    // Stores three things before each test. The row and size checks below that expect 3, or 4
    // after one more is saved, rest on these.
    void SetUp() override
    {
        ToolkitViewTest::SetUp();
        // Opened with the view resources above, so the windows are built from them by id.
        fDatabase = std::make_unique<EntityDatabase>(kListViews);
        ASSERT_TRUE(fDatabase->Ready()) << fDatabase->Error();
        gListViewLog.clear();
        gModalParent = nullptr;
        for (const char* name : {"Miete", "Gehalt", "Strom"}) {
            // These are not connected to fFreed, so releasing them leaves no trace in the tests'
            // counts.
            auto* thing = new TThing();
            thing->IThing(nullptr);
            thing->PrepareNew();
            thing->fName = name;
            thing->Save(nullptr, 0);
            ReleaseEntity(thing);
        }
    }
    // The database goes before the toolkit it was set up on.
    void TearDown() override
    {
        fDatabase.reset();
        ToolkitViewTest::TearDown();
    }
    // Makes a list over the stored things. With keeps it holds the entities in memory and is
    // filled at once by Refresh; without it nothing is loaded here, and its size comes from the
    // database.
    Owned<TWindowedThings> NewThings(bool keeps)
    {
        Owned<TWindowedThings> list(new TWindowedThings());
        list->fFreed = &fFreed;
        list->InitEntityList(kThing, nullptr, true, true, keeps, kThingFile, kThingFile,
                             TKeySpec{1, 4, kThingImage, true});
        if (keeps)
            list->Refresh();
        return list;
    }
    // Tells whether the database still knows the view. It only compares addresses and never
    // follows the pointer asked about, so it can be used for a view that has already been freed.
    // The vector travels as void* because the callback captures nothing.
    bool IsRegistered(TView* view)
    {
        std::vector<TView*> views;
        fDatabase->Database().EachWindow(
            [](TView* v, void* out) { static_cast<std::vector<TView*>*>(out)->push_back(v); }, &views);
        return std::find(views.begin(), views.end(), view) != views.end();
    }
    // Runs the step and returns the error of what it throws, or 0 if it throws nothing. So
    // comparing with a nonzero code also proves that there was a failure.
    static int32_t FailureOf(const std::function<void()>& step)
    {
        try {
            step();
        } catch (...) {
            return CaughtFailure(std::current_exception()).error;
        }
        return 0;
    }
    static std::string TitleOf(TWindow* window)
    {
        std::string title;
        window->GetTitle(title);
        return title;
    }
    // Closes a list's window (it frees itself) and checks that nothing
    // keeps the freed view.
    void CloseWindowOf(TEntityList* list)
    {
        // Remembered before closing, because the list forgets the view. After that it is used as
        // an address only.
        TEntityTextGridView* view = list->fListView;
        list->CloseListView();
        EXPECT_EQ(list->fListView, nullptr);
        EXPECT_FALSE(IsRegistered(view));
    }

    std::unique_ptr<EntityDatabase> fDatabase;
    std::set<TEntity*> fFreed;
};

// Opens each kind of list window twice and closes it, checking the binding from both sides: the
// list knows the view, and the view knows the list.
TEST_F(EntityListWindows, TheListWindowBindsItsListViewWithOneRowPerRecord)
{
    struct Case {
        const char* what;
        bool alternate;
        std::string title;
        std::string shown;
    };
    // A given title replaces the one in the resource, and an empty one leaves it: "" shows
    // "Liste", or "Andere Liste" for the alternative window.
    const Case cases[] = {
        {"list window, titled", false, "Meine Dinge", "Meine Dinge"},
        {"list window, the resource's title", false, "", "Liste"},
        {"alternative window", true, "", "Andere Liste"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Counted first, so the checks hold whatever windows exist already.
        const int32_t windows = CountFrameworkWindows();
        Owned<TWindowedThings> list = NewThings(false);
        list->OpenListWindow(c.title, c.alternate, nullptr);
        TEntityTextGridView* view = list->fListView;
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->fIdentifier, kListID);
        EXPECT_EQ(view->fEntityList, list.get());
        // One row for each of the three things stored in SetUp, although this list keeps none in
        // memory.
        EXPECT_EQ(view->fRowCount, 3);
        EXPECT_TRUE(IsRegistered(view));
        auto* window = dynamic_cast<TWindow*>(view->GetWindow());
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(TitleOf(window), c.shown);
        EXPECT_EQ(CountFrameworkWindows(), windows + 1);

        // A second call brings the same window forward.
        list->OpenListWindow("Noch einmal", c.alternate, nullptr);
        EXPECT_EQ(list->fListView, view);
        EXPECT_EQ(CountFrameworkWindows(), windows + 1);
        // "Noch einmal" is not taken over: the title passed with a repeated call has no effect on
        // an open window.
        EXPECT_EQ(TitleOf(window), c.shown);

        CloseWindowOf(list.get());
        // Back to the starting number, so the next case starts without a window of this one.
        EXPECT_EQ(CountFrameworkWindows(), windows);
    }
}

TEST_F(EntityListWindows, AWindowWithoutListViewOrResourceIsRefusedWithoutLeftovers)
{
    struct Case {
        const char* what;
        int16_t resource;
        int32_t error;
    };
    // The first resource does exist, but its grid is called 'LISX'. The second gives -1 instead of
    // an id, and the third names 2979, which is not among the resources. Only the last one fails
    // with a different code.
    for (const Case& c : {Case{"no 'LIST' view", kNoListWindow, -108}, Case{"no resource id", -1, -108},
                          Case{"no such resource", 2979, -192}}) {
        SCOPED_TRACE(c.what);
        const int32_t windows = CountFrameworkWindows();
        Owned<TWindowedThings> list = NewThings(false);
        list->fListWindow = c.resource;
        EXPECT_EQ(FailureOf([&] { list->OpenListWindow("Dinge", false, nullptr); }), c.error);
        EXPECT_EQ(list->fListView, nullptr);
        // The first resource describes a complete window, so the unchanged count shows that none
        // of it stays open after the refusal.
        EXPECT_EQ(CountFrameworkWindows(), windows);
    }
}

TEST_F(EntityListWindows, ClosingTheListViewLetsGoOfItAndClosesIt)
{
    const int32_t windows = CountFrameworkWindows();
    Owned<TWindowedThings> list = NewThings(true);
    list->OpenListWindow("", false, nullptr);
    ASSERT_NE(list->fListView, nullptr);
    // Drops the entry from opening, so that the check below sees exactly what closing does.
    gListViewLog.clear();
    CloseWindowOf(list.get());
    EXPECT_EQ(gListViewLog, std::vector<std::string>{"closing"});
    EXPECT_EQ(CountFrameworkWindows(), windows) << "the window frees itself on closing";
    // Without a bound view, changes reach the list's elements only.
    auto* thing = new TThing();
    // Tied to the list, so saving it is reported there and the list takes it in: three kept things
    // become four.
    thing->IThing(list.get());
    thing->PrepareNew();
    thing->fName = "Wasser";
    thing->Save(nullptr, 0);
    EXPECT_EQ(list->GetSize(), 4) << "the kept list holds the creation use";
    // Closing again with no view bound is allowed and does nothing, so callers need not ask first.
    list->CloseListView();
    EXPECT_EQ(gListViewLog, std::vector<std::string>{"closing"}) << "nothing bound, nothing closes";
}

TEST_F(EntityListWindows, AChooserIsEmbeddedInItsParentWithItsHeaderAndFocus)
{
    // The host window is made by the test, not by the list. The list only adds its chooser to the
    // parent view in it.
    TWindow* host = NewWindowFromViewResource(kHost, nullptr);
    ASSERT_NE(host, nullptr);
    TView* parent = host->FindSubView(kParentID);
    ASSERT_NE(parent, nullptr);
    Owned<TWindowedThings> list = NewThings(false);
    // The view built here sits in the host's window, so no window of its own comes with it.
    list->OpenChooserWindow(parent, false, 1, true);
    TEntityTextGridView* view = list->fListView;
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->GetWindow(), host);
    EXPECT_EQ(view->fEntityList, list.get());
    EXPECT_EQ(view->fRowCount, 3);
    EXPECT_TRUE(IsRegistered(view));
    EXPECT_EQ(gListViewLog, std::vector<std::string>{"opening"});
    auto* header = dynamic_cast<TEntityTextGridHeaderView*>(host->FindSubView(0x48454144)); // 'HEAD'
    ASSERT_NE(header, nullptr);
    // The header is a separate view in the same resource and has to be connected to the list view
    // while the chooser is built.
    EXPECT_EQ(header->fListView, view);
    EXPECT_EQ(host->GetTargetView(), view);

    // Opened again, the same chooser stays.
    list->OpenChooserWindow(parent, false, 1, true);
    EXPECT_EQ(list->fListView, view);
    // Still one "opening": the second call neither built a new view nor opened the old one again.
    EXPECT_EQ(gListViewLog, std::vector<std::string>{"opening"});

    // A chooser without list view leaves the parent as it was.
    Owned<TWindowedThings> other = NewThings(false);
    other->fChooser = kNoListChooser;
    // Counts the views that EachSubView visits, passing the counter as void* to a callback without
    // captures.
    auto subviews = [](TView* v) {
        int32_t count = 0;
        v->EachSubView([](TView*, void* n) { ++*static_cast<int32_t*>(n); }, &count);
        return count;
    };
    // Includes the chooser of the first list, which is still open in this parent. An equal number
    // afterwards means that the refused chooser was taken out again and the first one was left in
    // place.
    const int32_t before = subviews(parent);
    EXPECT_EQ(FailureOf([&] { other->OpenChooserWindow(parent, false, 1, false); }), -108);
    EXPECT_EQ(subviews(parent), before);
    EXPECT_EQ(other->fListView, nullptr);

    // The view is freed together with the host window, so first the list and then the database
    // have to let go of it.
    list->SetListView(nullptr, false);
    fDatabase->Database().UnregisterWindow(view);
    host->Free();
}

// Follows a new entity from the list through its editor and back, for lists that keep their
// entities and lists that don't.
TEST_F(EntityListWindows, ANewEntityIsEditedModallyAndAcceptedByTheDefaultItemOnly)
{
    struct Case {
        const char* what;
        bool keeps;
        uint32_t answer;
        bool saves;
        bool accepted;
        int32_t added;
    };
    const Case cases[] = {
        {"database list, accepted", false, kOkItem, true, true, 1},
        {"database list, cancelled", false, kCancelItem, false, false, 0},
        {"kept list, accepted", true, kOkItem, true, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int32_t windows = CountFrameworkWindows();
        Owned<TWindowedThings> list = NewThings(c.keeps);
        // Read anew for each case, because the cases share one database. The first case goes from
        // 3 to 4, the cancelled one stays at 4, and the kept list starts with 4 and ends with 5.
        const int32_t before = list->GetSize();
        // The list window must be open first, as the editor is to have it as its parent.
        list->OpenListWindow("", false, nullptr);
        TWindow* listWindow = dynamic_cast<TWindow*>(list->fListView->GetWindow());
        gModalAnswer = c.answer;
        gModalSaves = c.saves;
        // The case before has left its entity in here, and the check below wants exactly one.
        fFreed.clear();
        EXPECT_EQ(list->AddNewEntity(), c.accepted);
        EXPECT_EQ(gModalParent, listWindow) << "the editor's parent is the list's window";
        EXPECT_EQ(list->GetSize(), before + c.added);
        // The one extra window is the list's own.
        EXPECT_EQ(CountFrameworkWindows(), windows + 1) << "the editor is closed, the list window stays";
        if (c.keeps) {
            // The list holds the saved entity with a use of its own.
            ASSERT_EQ(list->TSortedList::GetSize(), before + 1);
            // Positions count from 1 and the list is sorted by id. The new entity has the highest
            // id, so it is the last element.
            auto* added = static_cast<TEntity*>(list->At(before + 1));
            EXPECT_EQ(UsesOf(added), 1);
            EXPECT_FALSE(added->IsNew());
            EXPECT_TRUE(fFreed.empty());
        } else {
            // Holds for the cancelled entity as well as for the saved one: a list that keeps
            // nothing releases it in both cases, and in the saved case only its record remains.
            EXPECT_EQ(fFreed.size(), 1u) << "nothing holds the new entity any more";
        }
        CloseWindowOf(list.get());
    }
}

TEST_F(EntityListWindows, AReadOnlyListAddsNothing)
{
    const int32_t windows = CountFrameworkWindows();
    Owned<TWindowedThings> list = NewThings(false);
    // Set directly on the list; the things stored by SetUp are not affected.
    list->fReadOnly = true;
    fFreed.clear();
    gModalParent = nullptr;
    EXPECT_FALSE(list->AddNewEntity());
    EXPECT_EQ(CountFrameworkWindows(), windows);
    // The set records only freed entities, so it shows that none was made and dropped again. The
    // unchanged window count shows that no editor was opened.
    EXPECT_TRUE(fFreed.empty()) << "no entity was made";
    EXPECT_EQ(list->GetSize(), 3);
}

TEST_F(EntityListWindows, TheKindsNameComesFromTheDatabaseApplication)
{
    Owned<TWindowedThings> list = NewThings(false);
    // Starts with some text, so that the empty result proves the old content was overwritten and
    // not just left alone.
    std::string text = "alt";
    list->GetTypeText(text);
    EXPECT_EQ(text, "") << "a plain application names no kinds";
    TEvtHandler* previous = gApplication;
    auto* naming = new TNamingApplication();
    // The name is asked of whatever application is current at the time of the call, so the same
    // list gives another answer after the swap.
    gApplication = naming;
    list->GetTypeText(text);
    // The list views name an export's file through the entity model.
    std::string viaModel;
    ASSERT_NE(GetEntityViewModel(), nullptr);
    GetEntityViewModel()->GetTypeText(list.get(), viaModel);
    // The previous application is put back before the naming one is freed, so the global never
    // points to a freed object.
    gApplication = previous;
    naming->ShallowFree();
    EXPECT_EQ(text, "Dinge");
    EXPECT_EQ(viaModel, "Dinge");
}

} // namespace listwindowtest
