// The edit window of an entity, built from its 'view' resource with a test
// edit view as 'DLOG' (Qt offscreen): opened once per entity, a resource
// without the edit view refused without leftovers, and the editor closed
// when its entity goes.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "../../toolkit/ToolkitViewTestSupport.h"
#include "EntityTestKinds.h"
#include "UEntity.h"
#include "UEntityView.h"
#include "UWindow.h"

namespace {

using namespace entitytest;

std::vector<std::string> gEditorLog;

// The edit view as the entity views will be: it holds the window's use of
// its entity and gives it back, unregistered, when its window frees it.
class TTestEditView : public TEntityView {
    MA_DECLARE_CLASS(TTestEditView)
public:
    void CancelEdit() override
    {
        gEditorLog.push_back("cancel");
        TEntityView::CancelEdit();
    }
    void Free() override
    {
        gEditorLog.push_back(fEntity ? "freed with entity" : "freed");
        LetGoOfEditedEntity(this);
        TEntityView::Free();
    }
};
MA_DEFINE_CLASS(TTestEditView, TEntityView)

const char* kEditViews = R"(
{"type": "view", "id": 2960, "views": [
  {"id": "wind", "location": [60, 60], "size": [200, 300], "viewType": "wind",
   "window": {"definitionId": 1025, "closable": true, "freeOnClose": true, "title": "Ding"}},
  {"super": "wind", "id": "DLOG", "location": [0, 0], "size": [200, 300], "class": "TTestEditView",
   "dialog": {"defaultItem": "OK  ", "cancelItem": "CNCL"}}]},
{"type": "view", "id": 2961, "views": [
  {"id": "wind", "location": [60, 60], "size": [200, 300], "viewType": "wind",
   "window": {"definitionId": 1025, "closable": true, "freeOnClose": true, "title": "Ohne"}},
  {"super": "wind", "id": "DLG2", "location": [0, 0], "size": [200, 300], "class": "TTestEditView",
   "dialog": {"defaultItem": "OK  ", "cancelItem": "CNCL"}}]},
{"type": "view", "id": 2964, "views": [
  {"id": "EMBD", "location": [10, 10], "size": [100, 200], "viewType": "view"},
  {"super": "EMBD", "id": "DLOG", "location": [0, 0], "size": [100, 200], "class": "TTestEditView",
   "dialog": {"defaultItem": "OK  ", "cancelItem": "CNCL"}}]},
{"type": "view", "id": 2965, "views": [
  {"id": "EMBD", "location": [10, 10], "size": [100, 200], "viewType": "view"}]})";

class EntityEditWindows : public ToolkitViewTest {
protected:
    static void SetUpTestSuite()
    {
        ToolkitViewTest::SetUpTestSuite();
        StartEntityUnit();
        RegisterClassName(TTestEditView::ClassRef());
    }
    void SetUp() override
    {
        ToolkitViewTest::SetUp();
        fDatabase = std::make_unique<EntityDatabase>(kEditViews);
        ASSERT_TRUE(fDatabase->Ready()) << fDatabase->Error();
        gEditorLog.clear();
        // A window closed by its close box asks about unsaved changes; the
        // test answers "discard".
        SetSaveQuestionForTesting([](const std::string& name, const std::string&, const std::string&, bool) {
            gEditorLog.push_back("asked " + name);
            return kSaveAnswerDiscard;
        });
    }
    void TearDown() override
    {
        SetSaveQuestionForTesting(nullptr);
        fDatabase.reset();
        ToolkitViewTest::TearDown();
    }
    TThing* NewThing(const std::string& name)
    {
        auto* thing = new TThing();
        thing->fFreed = &fFreed;
        thing->IThing(nullptr);
        thing->PrepareNew();
        thing->fName = name;
        return thing;
    }
    std::vector<TView*> RegisteredViews()
    {
        std::vector<TView*> views;
        fDatabase->Database().EachWindow(
            [](TView* view, void* out) { static_cast<std::vector<TView*>*>(out)->push_back(view); }, &views);
        return views;
    }
    static TWindow* WindowOf(TEntity* entity)
    {
        return entity->fEditView ? dynamic_cast<TWindow*>(entity->fEditView->GetWindow()) : nullptr;
    }

    std::unique_ptr<EntityDatabase> fDatabase;
    std::set<TEntity*> fFreed;
};

TEST_F(EntityEditWindows, OpeningTwiceGivesTheCallersUseBackAndBringsTheWindowToTheFront)
{
    const int32_t windows = CountFrameworkWindows();
    TThing* rent = NewThing("Miete");
    TThing* salary = NewThing("Gehalt");
    rent->OpenEditWindow(nullptr, false, nullptr);
    ASSERT_NE(rent->fEditView, nullptr);
    auto* editor = dynamic_cast<TTestEditView*>(rent->fEditView);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->fEntity, rent);
    EXPECT_FALSE(editor->fLocked);
    EXPECT_EQ(rent->fWrittenToView, 1);
    std::string title;
    WindowOf(rent)->GetTitle(title);
    EXPECT_EQ(title, "Miete");
    EXPECT_EQ(RegisteredViews(), std::vector<TView*>{editor});
    EXPECT_EQ(UsesOf(rent), 1) << "the window holds the opener's use";

    salary->OpenEditWindow(nullptr, false, nullptr);
    EXPECT_EQ(CountFrameworkWindows(), windows + 2);
    // Asked for again (with a use of the asker's own): the same window.
    ASSERT_EQ(gUsedEntities->Lookup(kThing, 0, rent->fNewTag), rent);
    EXPECT_EQ(UsesOf(rent), 2);
    rent->OpenEditWindow(nullptr, false, nullptr);
    EXPECT_EQ(UsesOf(rent), 1);
    EXPECT_EQ(rent->fEditView, editor);
    EXPECT_EQ(rent->fWrittenToView, 1);
    EXPECT_EQ(CountFrameworkWindows(), windows + 2);
    EXPECT_EQ(ui::FrontWindow(), WindowOf(rent)->fWindow);

    // Closing without storing cancels the edit; the window gives its use
    // back with its view.
    rent->CloseEditView(false);
    EXPECT_EQ(gEditorLog, (std::vector<std::string>{"cancel", "freed with entity"}));
    EXPECT_TRUE(fFreed.count(rent));
    EXPECT_EQ(CountFrameworkWindows(), windows + 1);
    // The close box asks about the new, unsaved entity (the test discards).
    gEditorLog.clear();
    WindowOf(salary)->Close();
    EXPECT_EQ(gEditorLog, (std::vector<std::string>{"asked Gehalt", "freed with entity"}));
    EXPECT_TRUE(fFreed.count(salary));
    EXPECT_EQ(CountFrameworkWindows(), windows);
    EXPECT_EQ(RegisteredViews(), std::vector<TView*>{});
}

TEST_F(EntityEditWindows, AViewResourceWithoutTheEditViewFailsAndLeavesNothing)
{
    const int32_t windows = CountFrameworkWindows();
    TThing* thing = NewThing("Ohne");
    EXPECT_EQ(storetest::FailureOf([&] { thing->OpenEditWindow(nullptr, true, nullptr); }).error, -108);
    EXPECT_EQ(thing->fEditView, nullptr);
    EXPECT_EQ(CountFrameworkWindows(), windows) << "the window is freed";
    EXPECT_EQ(gEditorLog, std::vector<std::string>{"freed"});
    EXPECT_EQ(RegisteredViews(), std::vector<TView*>{});
    EXPECT_EQ(UsesOf(thing), 1) << "the caller keeps its use";
    ReleaseEntity(thing);
    EXPECT_TRUE(fFreed.count(thing));
}

TEST_F(EntityEditWindows, FreeingAnEntityCancelsAndClosesItsEditor)
{
    const int32_t windows = CountFrameworkWindows();
    TThing* thing = NewThing("Weg");
    thing->SetReadOnly(true);
    thing->OpenEditWindow(nullptr, false, nullptr);
    auto* editor = dynamic_cast<TTestEditView*>(thing->fEditView);
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->fLocked) << "a read-only entity is shown locked";
    // The last use goes (one its window would give back when closed).
    ReleaseEntity(thing);
    EXPECT_TRUE(fFreed.count(thing));
    EXPECT_EQ(gEditorLog, (std::vector<std::string>{"cancel", "freed"}));
    EXPECT_EQ(CountFrameworkWindows(), windows);
    EXPECT_EQ(RegisteredViews(), std::vector<TView*>{});
}

// An editor embedded in another view: the created views join the parent,
// or, without an edit view among them, leave it as it was.
TEST_F(EntityEditWindows, AnEmbeddedEditorJoinsItsParentOrLeavesItAlone)
{
    const int32_t windows = CountFrameworkWindows();
    TThing* host = NewThing("Buchung");
    host->OpenEditWindow(nullptr, false, nullptr);
    TWindow* parent = WindowOf(host);
    ASSERT_NE(parent, nullptr);
    const int32_t subviews = parent->CountSubViews();

    TThing* missing = NewThing("Ohne");
    missing->fListViewID = 2965;
    EXPECT_EQ(storetest::FailureOf([&] { missing->EditInParentView(nullptr, parent, kNoFocusIdentifier); }).error,
              -108);
    EXPECT_EQ(missing->fEditView, nullptr);
    EXPECT_EQ(parent->CountSubViews(), subviews);
    ReleaseEntity(missing);

    TThing* part = NewThing("Teil");
    part->fListViewID = 2964;
    part->EditInParentView(nullptr, parent, kNoFocusIdentifier);
    auto* editor = dynamic_cast<TTestEditView*>(part->fEditView);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->fEntity, part);
    EXPECT_EQ(part->fWrittenToView, 1);
    EXPECT_EQ(parent->CountSubViews(), subviews + 1);
    EXPECT_TRUE(editor->IsDescendantOf(parent));
    const std::vector<TView*> registered = RegisteredViews();
    EXPECT_NE(std::find(registered.begin(), registered.end(), editor), registered.end());
    // Asked for again: the caller's use goes back.
    part->Retain();
    part->EditInParentView(nullptr, parent, kNoFocusIdentifier);
    EXPECT_EQ(UsesOf(part), 1);

    // The parent's window takes both editors with it.
    parent->Close();
    EXPECT_TRUE(fFreed.count(part));
    EXPECT_TRUE(fFreed.count(host));
    EXPECT_EQ(CountFrameworkWindows(), windows);
    EXPECT_EQ(RegisteredViews(), std::vector<TView*>{});
}

} // namespace
