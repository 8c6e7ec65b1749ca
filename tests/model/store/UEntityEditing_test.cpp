// The toolkit's edit and list views over real entities and lists (Qt
// offscreen), through the model the entity unit installs: storing from the
// editor with the entity's previous place in its list, the remarks of the
// input check in the save question, moving through the list to a record
// whose editor is open elsewhere, showing the record in its list window,
// and a list window closed by the user.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "../../toolkit/ToolkitViewTestSupport.h"
#include "EntityTestKinds.h"
#include "UEntity.h"
#include "UEntityView.h"
#include "UFailure.h"
#include "UWindow.h"

namespace editingtest {

using namespace entitytest;

std::vector<std::string> gQuestions;
int16_t gQuestionAnswer = kSaveAnswerDiscard;

// A thing whose edit view holds the name being typed: reading the view
// takes it, a typed name that differs is a change, and its input check
// answers the message number the test sets.
class TEditedThing : public TThing {
    MA_DECLARE_CLASS(TEditedThing)
public:
    void WriteToView() override
    {
        fTyped = fName;
        TThing::WriteToView();
    }
    void ReadFromView() override { fName = fTyped; }
    bool IsModified() override { return !IsReadOnly() && (IsNew() || fTyped != fName); }
    void CheckViewInput(int32_t& message, bool& error) override
    {
        message = fMessage;
        error = fError;
    }

    std::string fTyped;
    int32_t fMessage = 0;
    bool fError = false;
};
MA_DEFINE_CLASS(TEditedThing, TThing)

// A database list of things in id order with a list window.
class TEditedThings : public TEntityList {
    MA_DECLARE_CLASS(TEditedThings)
public:
    TEntity* NewEntity() override
    {
        auto* thing = new TEditedThing();
        thing->IThing(nullptr);
        return thing;
    }
    int16_t GetListWindowID() override { return 2970; }
};
MA_DEFINE_CLASS(TEditedThings, TEntityList)

constexpr int16_t kRemarkList = 2962;

const char* kEditingViews = R"(
{"type": "view", "id": 2960, "views": [
  {"id": "wind", "location": [60, 60], "size": [200, 300], "viewType": "wind",
   "window": {"definitionId": 1025, "closable": true, "freeOnClose": true, "title": "Ding"}},
  {"super": "wind", "id": "DLOG", "location": [0, 0], "size": [200, 300], "class": "TEntityViewWithNavigate",
   "dialog": {"defaultItem": "OK  ", "cancelItem": "CNCL"}}]},
{"type": "view", "id": 2970, "views": [
  {"id": "wind", "location": [60, 60], "size": [200, 300], "viewType": "wind",
   "window": {"definitionId": 1025, "closable": true, "freeOnClose": true, "title": "Liste"}},
  {"super": "wind", "id": "LIST", "location": [0, 0], "size": [200, 300], "class": "TEntityTextGridView",
   "grid": {"rows": 0, "columns": 3, "rowHeight": 0, "columnWidth": 80}, "textStyle": {"size": 12}}]},
{"type": "STR#", "id": 2962, "strings": ["Der Name ist neu.", "Der Name fehlt."]})";

constexpr int32_t kNoFailure = -1; // what FailureOf answers when nothing failed
constexpr int16_t kCmdNext = 1017, kCmdStore = 1020, kCmdShowInList = 1022;

class EntityEditing : public ToolkitViewTest {
protected:
    static void SetUpTestSuite()
    {
        ToolkitViewTest::SetUpTestSuite();
        StartEntityUnit();
        RegisterClassName(TEntityViewWithNavigate::ClassRef());
        RegisterClassName(TEntityTextGridView::ClassRef());
    }
    void SetUp() override
    {
        ToolkitViewTest::SetUp();
        ASSERT_NE(GetEntityViewModel(), nullptr) << "the entity unit installs the views' model";
        fDatabase = std::make_unique<EntityDatabase>(kEditingViews);
        ASSERT_TRUE(fDatabase->Ready()) << fDatabase->Error();
        gQuestions.clear();
        gQuestionAnswer = kSaveAnswerDiscard;
        gCloseSaveOption = kEntitySaveAsk;
        SetSaveQuestionForTesting([](const std::string& name, const std::string&, const std::string& remarks,
                                     bool errors) {
            gQuestions.push_back(name + "|" + remarks + "|" + (errors ? "errors" : "no errors"));
            return gQuestionAnswer;
        });
        // Three stored things, held by a kept list that logs what it is told.
        fOwner = NewFakeList(kThing, true, &fLog);
        for (const char* name : {"Miete", "Gehalt", "Strom"}) {
            auto* thing = new TEditedThing();
            thing->fFreed = &fFreed;
            thing->IThing(nullptr);
            thing->PrepareNew();
            thing->fName = name;
            thing->Save(nullptr, 0);
            thing->SetOwnerList(fOwner.get());
            fOwner->InsertLast(thing); // the list keeps the creation use
            fThings.push_back(thing);
        }
        fLog.clear();
    }
    void TearDown() override
    {
        for (TEditedThing* thing : fThings)
            if (!fFreed.count(thing)) {
                if (thing->fEditView)
                    thing->CloseEditView(false);
                ReleaseEntity(thing);
            }
        fOwner.reset();
        SetSaveQuestionForTesting(nullptr);
        gCloseSaveOption = kEntitySaveAsk;
        fDatabase.reset();
        ToolkitViewTest::TearDown();
    }
    // Opens the editor of a thing with a use of the window's own.
    TEntityViewWithNavigate* Edit(TEditedThing* thing)
    {
        thing->Retain();
        thing->OpenEditWindow(thing->fOwnerList, false, nullptr);
        return dynamic_cast<TEntityViewWithNavigate*>(thing->fEditView);
    }
    static TWindow* WindowOf(TView* view) { return view ? dynamic_cast<TWindow*>(view->GetWindow()) : nullptr; }
    // The stored name of a thing, as the sqlite3 program reads the record.
    std::string StoredName(TEditedThing* thing)
    {
        const std::string id = Hex32(thing->GetID());
        for (const std::string& row : fDatabase->Rows("Things", 2, 28)) {
            if (row.compare(0, id.size(), id) != 0)
                continue;
            std::string name;
            for (size_t i = 16; i + 1 < row.size(); i += 2) {
                const char byte = static_cast<char>(std::stoi(row.substr(i, 2), nullptr, 16));
                if (byte == 0)
                    break;
                name += byte;
            }
            return name;
        }
        return "(none)";
    }
    std::unique_ptr<EntityDatabase> fDatabase;
    std::vector<std::string> fLog;
    Owned<TFakeList> fOwner;
    std::vector<TEditedThing*> fThings;
    std::set<TEntity*> fFreed;
};

// How an editor of the second thing ends: stored by command 1020 (the
// window stays) or closed by its close box (the save question decides).
TEST_F(EntityEditing, TheEditorStoresWithTheEntitysPlaceOrAsksWithTheRemarksOfItsInput)
{
    struct Case {
        const char* what;
        std::string typed;
        int16_t remark;          // item of the remarks list, 0 none
        bool errors;
        uint32_t saveOption;
        bool closeBox;           // else command 1020
        int16_t answer;          // of the save question
        std::string question;    // empty: none asked
        int32_t failure;         // error 0: the silent cancel
        std::string stored;
        bool windowOpen;
    };
    const Case cases[] = {
        {"stored by the command, no remarks", "Wasser", 0, false, kEntitySaveAsk, false, 0, "", kNoFailure, "Wasser",
         true},
        {"stored by the command, a remark is shown", "Wasser", 1, false, kEntitySaveAsk, false, kSaveAnswerStore,
         "Gehalt|Der Name ist neu.|no errors", kNoFailure, "Wasser", true},
        {"closed, the user discards", "Wasser", 0, false, kEntitySaveAsk, true, kSaveAnswerDiscard,
         "Gehalt||no errors", kNoFailure, "Gehalt", false},
        {"closed, the user stores despite a remark", "Wasser", 1, false, kEntitySaveAsk, true, kSaveAnswerStore,
         "Gehalt|Der Name ist neu.|no errors", kNoFailure, "Wasser", false},
        {"closed, an error shown, the user cancels", "", 2, true, kEntitySaveAsk, true, kSaveAnswerCancel,
         "Gehalt|Der Name fehlt.|errors", 0, "Gehalt", true},
        {"option yes with an input error", "", 2, true, kEntitySaveYes, false, 0, "", kEntityInputError, "Gehalt",
         true},
        {"option yes stores without asking", "Wasser", 1, false, kEntitySaveYes, true, 0, "", kNoFailure, "Wasser",
         false},
        {"closed, nothing changed", "Gehalt", 0, false, kEntitySaveAsk, true, 0, "", kNoFailure, "Gehalt", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TEditedThing* thing = fThings[1];
        thing->fName = "Gehalt";
        thing->Save(nullptr, 0);
        fLog.clear();
        gQuestions.clear();
        TEntityViewWithNavigate* editor = Edit(thing);
        ASSERT_NE(editor, nullptr);
        TWindow* window = WindowOf(editor);
        thing->fTyped = c.typed;
        thing->fMessage = c.remark ? MakeMessageNumber(c.remark, kRemarkList) : 0;
        thing->fError = c.errors;
        gCloseSaveOption = c.saveOption;
        gQuestionAnswer = c.answer;
        const int32_t failure = storetest::FailureOf([&] {
            if (c.closeBox)
                window->Close();
            else
                editor->DoMenuCommand(kCmdStore);
        }).error;
        gCloseSaveOption = kEntitySaveAsk;
        EXPECT_EQ(failure, c.failure);
        EXPECT_EQ(gQuestions, c.question.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.question});
        EXPECT_EQ(StoredName(thing), c.stored);
        // A stored change reaches the owner list with the row it came from.
        const std::string changed = "TSTE changed " + std::to_string(thing->GetID()) + " at 2";
        EXPECT_EQ(fLog, c.stored == "Wasser" ? std::vector<std::string>{changed} : std::vector<std::string>{});
        EXPECT_EQ(thing->fEditView != nullptr, c.windowOpen);
        EXPECT_EQ(UsesOf(thing), c.windowOpen ? 2 : 1) << "the window's use goes with the window";
        if (thing->fEditView) {
            thing->fTyped = thing->fName;
            thing->CloseEditView(false);
        }
        EXPECT_EQ(UsesOf(thing), 1);
    }
}

TEST_F(EntityEditing, NextRecordBringsAnOpenEditorForwardOrShowsTheRecordInThisOne)
{
    TEntityViewWithNavigate* first = Edit(fThings[0]);
    TEntityViewWithNavigate* second = Edit(fThings[1]);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(UsesOf(fThings[1]), 2);

    // The next record has its own editor: that one comes forward, and the
    // use the list handed out goes back.
    first->DoMenuCommand(kCmdNext);
    EXPECT_EQ(first->fEntity, fThings[0]);
    EXPECT_EQ(fThings[1]->fEditView, second);
    EXPECT_EQ(UsesOf(fThings[1]), 2) << "the list's and the window's";
    EXPECT_EQ(ui::FrontWindow(), WindowOf(second)->fWindow);
    EXPECT_TRUE(fFreed.empty());

    // The record after it has none: this editor shows it, unchanged records
    // are let go without a question.
    second->DoMenuCommand(kCmdNext);
    EXPECT_EQ(second->fEntity, fThings[2]);
    EXPECT_EQ(fThings[2]->fEditView, second);
    EXPECT_EQ(fThings[1]->fEditView, nullptr);
    EXPECT_EQ(UsesOf(fThings[1]), 1);
    EXPECT_EQ(UsesOf(fThings[2]), 2);
    EXPECT_EQ(gQuestions, std::vector<std::string>{});
    std::string title;
    WindowOf(second)->GetTitle(title);
    EXPECT_EQ(title, "Strom");
    EXPECT_TRUE(fFreed.empty());
}

TEST_F(EntityEditing, ShowInListOpensTheListWindowWithTheRecordsRowSelected)
{
    Owned<TEditedThings> list(new TEditedThings());
    list->InitEntityList(kThing, nullptr, true, true, false, kThingFile, kThingFile,
                         TKeySpec{1, 4, kThingImage, true});
    TEditedThing* thing = fThings[1];
    thing->SetOwnerList(list.get());
    TEntityViewWithNavigate* editor = Edit(thing);
    ASSERT_NE(editor, nullptr);
    editor->DoMenuCommand(kCmdShowInList);
    TEntityTextGridView* view = list->fListView;
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->fRowCount, 3);
    for (int16_t row = 1; row <= 3; ++row)
        EXPECT_EQ(view->IsRowSelected(row), row == 2) << row;
    list->CloseListView();
    thing->CloseEditView(false);
    thing->SetOwnerList(fOwner.get());
}

// The list window closed as a user closes it: the list must not keep the
// view its window freed.
TEST_F(EntityEditing, AListWindowClosedByTheUserLeavesItsListWithoutView)
{
    Owned<TEditedThings> list(new TEditedThings());
    list->InitEntityList(kThing, nullptr, true, true, false, kThingFile, kThingFile,
                         TKeySpec{1, 4, kThingImage, true});
    list->OpenListWindow("", false, nullptr);
    ASSERT_NE(list->fListView, nullptr);
    TWindow* window = WindowOf(list->fListView);
    ASSERT_NE(window, nullptr);
    window->Close();
    EXPECT_EQ(list->fListView, nullptr);
    std::vector<TView*> registered;
    fDatabase->Database().EachWindow(
        [](TView* view, void* out) { static_cast<std::vector<TView*>*>(out)->push_back(view); }, &registered);
    EXPECT_EQ(registered, std::vector<TView*>{});
    // A change after the window went must not reach the freed view.
    fThings[0]->fName = "Pacht";
    fThings[0]->SetOwnerList(list.get());
    fThings[0]->Save(nullptr, 1);
    fThings[0]->SetOwnerList(fOwner.get());
}

} // namespace editingtest
