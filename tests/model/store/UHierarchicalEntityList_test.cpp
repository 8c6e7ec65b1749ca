// Entity trees over a three-level test tree: expanding and collapsing rows
// with the bound view's rows and selection, Alt held while expanding, and
// entities added, moved and removed, each against the rows the tree shows,
// the cells selected and the nodes alive afterwards.
#include <gtest/gtest.h>

#include <QTest>
#include <QWindow>

#include <set>
#include <string>
#include <vector>

#include "../../toolkit/ToolkitViewTestSupport.h"
#include "SortTreeTestKinds.h"
#include "UEntityView.h"
#include "UToolboxUtilities.h"

namespace hiertreetest {

using namespace sorttreetest;

// Auto (1): Benzin (4): Super (8), Diesel (9); Werkstatt (5)
// Haus (2): Miete (6), Strom (7)
// Urlaub (3)
const std::vector<StoredNode> kTree = {{1, 0, "Auto"},      {2, 0, "Haus"},  {3, 0, "Urlaub"},
                                       {4, 1, "Benzin"},    {5, 1, "Werkstatt"}, {6, 2, "Miete"},
                                       {7, 2, "Strom"},     {8, 4, "Super"}, {9, 4, "Diesel"}};

// A real list view that also logs the rows it is told to redraw.
class TTreeView : public TEntityTextGridView {
    MA_DECLARE_CLASS(TTreeView)
public:
    // The row is logged before the inherited redraw runs, and the log grows until a test clears
    // it.
    void InvalidateRow(int16_t row) override
    {
        fRedrawn.push_back(row);
        TEntityTextGridView::InvalidateRow(row);
    }
    std::vector<int16_t> fRedrawn;
};
MA_DEFINE_CLASS(TTreeView, TEntityTextGridView)

// Holds the Alt key (the Option key) down while it lives.
class AltKeyHeld {
public:
    AltKeyHeld()
    {
        fWindow.show();
        QTest::keyPress(&fWindow, Qt::Key_Alt, Qt::AltModifier);
    }
    // The window is a member and so outlives the destructor's body, which means the release event
    // still has a window to go to.
    ~AltKeyHeld() { QTest::keyRelease(&fWindow, Qt::Key_Alt, Qt::NoModifier); }

private:
    QWindow fWindow;
};

// Rows count from 1 and refer to the tree as it stands when the step is applied, not as it was at
// the start. Expanding {1, 2} opens Auto and then Benzin, which by then is the second row.
struct Op {
    char what; // e expand, c collapse, s select rows
    std::vector<int32_t> rows;
};

class EntityTrees : public ToolkitViewTest {
protected:
    void SetUp() override
    {
        ToolkitViewTest::SetUp();
        fDatabase = std::make_unique<EntityDatabase>(SortTreeSchema());
        ASSERT_TRUE(fDatabase->Ready()) << fDatabase->Error();
        for (const StoredNode& node : kTree)
            AddNodeRecord(node);
        // The counter is reset before the tree exists, so the tree's own root node is included in
        // later counts.
        gLiveTreeItems = 0;
        fTree = new TNodeTree();
        fTree->InitHierarchicalEntityList(kNode, nullptr, false, false, false, kNodeFile, kNodeFile, kNodeByID);
        fView = new TTreeView();
        fView->InitMultiColumnTextListView(nullptr, nullptr, VPoint{}, VPoint{400, 300}, kSizeFixed, kSizeFixed,
                                           PlainListStyle(), 0, 16, 0, 2, false, false, 2, 100, true, false);
        // The view is bound before the first Refresh, so the rows that Refresh loads reach the
        // view as well.
        fTree->SetListView(fView, true);
        fTree->Refresh();
    }
    void TearDown() override
    {
        // The pointer is null when SetUp stopped at its database check. The tree lets go of the
        // view before the view is freed, and both go while the database still exists, because the
        // view has to be unregistered from it.
        if (fTree) {
            fTree->SetListView(nullptr, false);
            gCurrentDatabase->UnregisterWindow(fView);
            fView->Free();
            fTree->Free();
            EXPECT_EQ(gLiveTreeItems, 0) << "every node goes with the tree";
        }
        fDatabase.reset();
        ToolkitViewTest::TearDown();
    }
    // Each row's name, indented two blanks per level.
    std::vector<std::string> Rows()
    {
        std::vector<std::string> rows;
        for (int32_t row = 1; row <= fTree->GetSize(); ++row) {
            THierItem* item = fTree->ItemAt(row);
            // The entity is borrowed from the row and not released here. A row without one shows
            // as "?", so a mismatch becomes visible instead of crashing the test.
            auto* node = static_cast<TNode*>(item->GetEntity(false));
            rows.push_back(std::string(size_t(2 * item->fLevel), ' ') + (node ? node->fName : "?"));
        }
        return rows;
    }
    std::vector<int32_t> Selected()
    {
        std::vector<int32_t> rows;
        for (int16_t row = 1; row <= fView->fRowCount; ++row)
            if (fView->IsRowSelected(row))
                rows.push_back(row);
        return rows;
    }
    void Run(const std::vector<Op>& ops)
    {
        for (const Op& op : ops) {
            if (op.what == 's') {
                // The old selection is cleared first, then rows are added one by one, so an 's'
                // step replaces what was selected before.
                fView->SelectNone(false);
                for (int32_t row : op.rows)
                    fView->SelectRow(int16_t(row), true, false, false);
            } else {
                // Rows are handled strictly in the order given, since each change renumbers those
                // below it. {1, 2, 6} opens Auto, Benzin and then Haus, which the first two have
                // pushed from row 2 to row 6.
                for (int32_t row : op.rows)
                    op.what == 'e' ? fTree->ExpandRow(row) : fTree->CollapseRow(row);
            }
        }
    }
    // Rows, tree and view agree, and only the rows' nodes and the root live.
    void ExpectConsistent()
    {
        EXPECT_EQ(fView->fRowCount, fTree->GetSize());
        // The extra one is the invisible root. A larger number means nodes of collapsed or removed
        // rows were left behind.
        EXPECT_EQ(gLiveTreeItems, fTree->GetSize() + 1);
        for (int32_t row = 1; row <= fTree->GetSize(); ++row)
            EXPECT_EQ(fTree->ItemAt(row)->RowIndex(), row) << "row " << row;
    }
    // The stored node after a change, with the live entity changed too.
    TEntity* Change(const StoredNode& row)
    {
        // Rewriting the record does not reach an entity already in memory, so the fields are set
        // on the live one too. The caller gets a reference and has to release it.
        RewriteNodeRecord(row);
        auto* node = static_cast<TNode*>(ReadNode(row.id));
        node->fParentID = row.parent;
        node->fName = row.name;
        return node;
    }

    std::unique_ptr<EntityDatabase> fDatabase;
    TNodeTree* fTree = nullptr;
    TTreeView* fView = nullptr;
};

using Names = std::vector<std::string>;
using RowList = std::vector<int32_t>;

TEST_F(EntityTrees, ExpandingAndCollapsingMoveRowsAndSelection)
{
    struct Case {
        const char* name;
        std::vector<Op> ops;
        Names rows;
        RowList selected;
    };
    // The expected selections follow from the rows added or removed above them. Opening Auto adds
    // two rows, so row 3 becomes 5. In the third case closing Auto removes rows 2 to 5: the
    // selected cells 3 and 5 vanish and 6 becomes 2. Siblings appear by name, so Diesel precedes
    // Super despite its higher id.
    const Case cases[] = {
        {"expanding a row moves the later selection down",
         {{'s', {1, 3}}, {'e', {1}}},
         {"Auto", "  Benzin", "  Werkstatt", "Haus", "Urlaub"},
         {1, 5}},
        {"expanding an inner row",
         {{'e', {1}}, {'s', {2, 4}}, {'e', {2}}},
         {"Auto", "  Benzin", "    Diesel", "    Super", "  Werkstatt", "Haus", "Urlaub"},
         {2, 6}},
        {"collapsing drops the hidden cells and moves later ones up",
         {{'e', {1, 2}}, {'s', {3, 5, 6}}, {'c', {1}}},
         {"Auto", "Haus", "Urlaub"},
         {2}},
        {"collapsing an inner row",
         {{'e', {1, 2, 6}}, {'s', {1, 4, 7, 9}}, {'c', {2}}},
         {"Auto", "  Benzin", "  Werkstatt", "Haus", "  Miete", "  Strom", "Urlaub"},
         {1, 5, 7}},
        {"a row without children stays collapsed", {{'s', {3}}, {'e', {3}}}, {"Auto", "Haus", "Urlaub"}, {3}},
        {"collapsing a collapsed row changes nothing", {{'s', {2}}, {'c', {2}}}, {"Auto", "Haus", "Urlaub"}, {2}},
        {"expanding past the last row changes nothing", {{'e', {4}}}, {"Auto", "Haus", "Urlaub"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Refresh returns to the three collapsed top rows, so the cases do not depend on one
        // another.
        fTree->Refresh();
        fView->SelectNone(false);
        Run(c.ops);
        EXPECT_EQ(Rows(), c.rows);
        EXPECT_EQ(Selected(), c.selected);
        ExpectConsistent();
    }
    // Urlaub has no children, so it must not count as expanded. A null entity has row 0, the value
    // for "no row".
    EXPECT_FALSE(fTree->ItemAt(3)->IsExpanded());
    EXPECT_EQ(fTree->IndexOf(nullptr), 0);
}

TEST_F(EntityTrees, WithAltHeldTheWholeBranchOpens)
{
    // If the key were already down, the test would pass without proving that AltKeyHeld has an
    // effect.
    EXPECT_FALSE(IsOptionKeyDown());
    {
        AltKeyHeld alt;
        ASSERT_TRUE(IsOptionKeyDown()) << "the Alt key cannot be held in this session";
        fTree->ExpandRow(1);
    }
    EXPECT_EQ(Rows(), (Names{"Auto", "  Benzin", "    Diesel", "    Super", "  Werkstatt", "Haus", "Urlaub"}));
    ExpectConsistent();
    // The key is up again here, and this time only the direct children appear: collapsing threw
    // the nested rows away together with their expanded state.
    fTree->CollapseRow(1);
    fTree->ExpandRow(1);
    EXPECT_EQ(Rows(), (Names{"Auto", "  Benzin", "  Werkstatt", "Haus", "Urlaub"}));
}

TEST_F(EntityTrees, AddedEntitiesAreShownAtTheirPlaceOrCountedWhereHidden)
{
    struct Case {
        const char* name;
        StoredNode added;
        Names rows;
        RowList selected;
        RowList redrawn;
        // Names cannot tell the two rows called "Benzin" apart, so the id of the selected row
        // shows which one is the new entity. 0 skips the check where nothing gets selected.
        int32_t idAtSelection;
    };
    // Auto is the one expanded row in these cases. A visible newcomer is selected: Bank lands in
    // row 4, after the whole block of Auto. A child of the collapsed Haus adds no row. A first
    // child of Urlaub redraws row 5. A child of Super changes nothing, since Super has no node
    // while Benzin is closed.
    const Case cases[] = {
        {"under an expanded parent at its sorted place", {10, 1, "Bahn"},
         {"Auto", "  Bahn", "  Benzin", "  Werkstatt", "Haus", "Urlaub"}, {2}, {}, 10},
        {"among equal siblings the newest first", {11, 1, "Benzin"},
         {"Auto", "  Benzin", "  Benzin", "  Werkstatt", "Haus", "Urlaub"}, {2}, {}, 11},
        {"at the top level", {15, 0, "Bank"}, {"Auto", "  Benzin", "  Werkstatt", "Bank", "Haus", "Urlaub"}, {4}, {},
         15},
        {"under a collapsed parent: no row", {12, 2, "Garten"}, {"Auto", "  Benzin", "  Werkstatt", "Haus", "Urlaub"},
         {}, {}, 0},
        {"under a parent without children: its row redrawn", {13, 3, "Ski"},
         {"Auto", "  Benzin", "  Werkstatt", "Haus", "Urlaub"}, {}, {5}, 0},
        {"under a parent inside a collapsed branch: hidden", {14, 8, "Sprit"},
         {"Auto", "  Benzin", "  Werkstatt", "Haus", "Urlaub"}, {}, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fTree->Refresh();
        fTree->ExpandRow(1);
        fView->SelectNone(false);
        fView->fRedrawn.clear();
        // The record has to be stored before ReadNode can load it. The entity reference is given
        // back straight after the tree has been told.
        AddNodeRecord(c.added);
        TEntity* entity = ReadNode(c.added.id);
        fTree->EntityAdded(entity, false, false);
        ReleaseEntity(entity);
        EXPECT_EQ(Rows(), c.rows);
        EXPECT_EQ(Selected(), c.selected);
        EXPECT_EQ(RowList(fView->fRedrawn.begin(), fView->fRedrawn.end()), c.redrawn);
        if (c.idAtSelection != 0)
            EXPECT_EQ(fTree->ItemAt(c.selected[0])->fID, c.idAtSelection);
        ExpectConsistent();
        // Removing the record again lets the next Refresh load the original tree.
        DeleteNodeRecord(c.added.id);
    }
    fTree->Refresh();
    // Haus counted its new child, Urlaub shows a triangle now; both were
    // read again by the refresh, so the counts are the stored ones.
    EXPECT_EQ(fTree->ItemAt(2)->fChildCount, 2);
    AddNodeRecord({13, 3, "Ski"});
    TEntity* ski = ReadNode(13);
    fTree->EntityAdded(ski, false, false);
    ReleaseEntity(ski);
    // No Refresh happens in between, so the child count was updated by EntityAdded itself.
    EXPECT_TRUE(fTree->ItemAt(3)->HasChildren());
}

TEST_F(EntityTrees, ChangedEntitiesMoveWithTheirBlockOrAreIgnoredWhenTheyWouldLoop)
{
    struct Case {
        const char* name;
        std::vector<int32_t> expanded;
        StoredNode changed;
        Names rows;
        RowList selected;
    };
    // The column of numbers lists rows to expand, and the changed record follows. When Benzin
    // moves below the collapsed Haus, its block of three rows goes, Haus rises from row 6 to 3 and
    // is selected. With Haus open the block reappears at row 4 with its own rows still expanded. A
    // change that would make a node its own ancestor is ignored even if the new parent has no row,
    // so visible rows alone cannot decide it.
    const Case cases[] = {
        {"under a collapsed parent: its block goes, the parent is selected", {1, 2}, {4, 2, "Benzin"},
         {"Auto", "  Werkstatt", "Haus", "Urlaub"}, {3}},
        {"under an expanded parent: the block moves", {1, 2, 6}, {4, 2, "Benzin"},
         {"Auto", "  Werkstatt", "Haus", "  Benzin", "    Diesel", "    Super", "  Miete", "  Strom", "Urlaub"},
         {4}},
        {"to the top level", {1, 2}, {5, 0, "Werkstatt"},
         {"Auto", "  Benzin", "    Diesel", "    Super", "Haus", "Urlaub", "Werkstatt"}, {7}},
        {"a rename that reorders siblings", {1, 2}, {9, 4, "Zapfsäule"},
         {"Auto", "  Benzin", "    Super", "    Zapfsäule", "  Werkstatt", "Haus", "Urlaub"}, {4}},
        {"a rename in place only redraws", {1, 2}, {9, 4, "Biodiesel"},
         {"Auto", "  Benzin", "    Biodiesel", "    Super", "  Werkstatt", "Haus", "Urlaub"}, {}},
        {"itself as its parent is ignored", {1, 2}, {4, 4, "Benzin"},
         {"Auto", "  Benzin", "    Diesel", "    Super", "  Werkstatt", "Haus", "Urlaub"}, {}},
        {"a visible descendant as its parent is ignored", {1, 2}, {1, 8, "Auto"},
         {"Auto", "  Benzin", "    Diesel", "    Super", "  Werkstatt", "Haus", "Urlaub"}, {}},
        {"a hidden descendant as its parent is ignored", {1}, {1, 9, "Auto"},
         {"Auto", "  Benzin", "  Werkstatt", "Haus", "Urlaub"}, {}},
        {"under a parent inside a collapsed branch: hidden at the nearest visible ancestor", {1}, {2, 8, "Haus"},
         {"Auto", "  Benzin", "  Werkstatt", "Urlaub"}, {2}},
        {"an entity without row is added", {}, {9, 0, "Diesel"}, {"Auto", "Diesel", "Haus", "Urlaub"}, {2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Earlier cases have rewritten records, so the stored tree is restored before Refresh
        // reads it.
        for (const StoredNode& node : kTree)
            RewriteNodeRecord(node);
        fTree->Refresh();
        for (int32_t row : c.expanded)
            fTree->ExpandRow(row);
        // Entities dropped by the refresh read their stored state again.
        for (const StoredNode& node : kTree) {
            auto* live = static_cast<TNode*>(ReadNode(node.id));
            live->fParentID = node.parent;
            live->fName = node.name;
            ReleaseEntity(live);
        }
        fView->SelectNone(false);
        TEntity* entity = Change(c.changed);
        // The row is looked up after the entity has changed but before the tree reacts, so it is
        // still the old position. It is 0 for an entity without a row, and EntityChanged then
        // treats the change as an addition.
        const int32_t previous = fTree->IndexOf(entity);
        fTree->EntityChanged(entity, previous, false);
        ReleaseEntity(entity);
        EXPECT_EQ(Rows(), c.rows);
        EXPECT_EQ(Selected(), c.selected);
        // A moved block must neither leave nodes behind nor exist twice, which the node count
        // would show.
        ExpectConsistent();
    }
}

TEST_F(EntityTrees, RemovedEntitiesTakeTheirVisibleDescendantsAlong)
{
    struct Case {
        const char* name;
        std::vector<int32_t> expanded;
        int32_t removed;
        Names rows;
    };
    const Case cases[] = {
        {"an expanded node with its rows", {1, 2}, 4, {"Auto", "  Werkstatt", "Haus", "Urlaub"}},
        {"a whole expanded branch", {1, 2}, 1, {"Haus", "Urlaub"}},
        {"a leaf", {1, 2}, 8, {"Auto", "  Benzin", "    Diesel", "  Werkstatt", "Haus", "Urlaub"}},
        {"a hidden entity changes nothing", {1}, 6, {"Auto", "  Benzin", "  Werkstatt", "Haus", "Urlaub"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fTree->Refresh();
        for (int32_t row : c.expanded)
            fTree->ExpandRow(row);
        // The record itself stays stored; only the tree is told of a removal. The Refresh of the
        // next case therefore brings the entity back.
        TEntity* entity = ReadNode(c.removed);
        fTree->EntityRemoved(entity, false);
        ReleaseEntity(entity);
        EXPECT_EQ(Rows(), c.rows);
        // Nothing was selected before, and unlike an addition or a move, a removal selects no row.
        EXPECT_TRUE(Selected().empty());
        ExpectConsistent();
    }
}

TEST_F(EntityTrees, RefreshAndExpandLoadAgainWithoutKeepingOldNodes)
{
    fTree->ExpandRow(1);
    fTree->ExpandRow(2);
    // Three top rows, two under Auto and two under Benzin, which is row 2 once Auto is open.
    ASSERT_EQ(fTree->GetSize(), 7);
    fTree->Refresh();
    EXPECT_EQ(Rows(), (Names{"Auto", "Haus", "Urlaub"}));
    ExpectConsistent();

    // An expanded node expanded again loads its children once.
    TEntity* autoEntity = ReadNode(1);
    // This node stands apart from the visible rows and has no parent, so the test has to free it.
    // It is already included in the count taken below.
    THierItem* item = fTree->NewItem(autoEntity, nullptr, 0);
    ReleaseEntity(autoEntity);
    const int32_t before = gLiveTreeItems;
    item->Expand(fTree);
    item->Expand(fTree);
    // Loading the children twice would give four more nodes instead of two.
    EXPECT_EQ(gLiveTreeItems, before + 2);
    // Child positions count from 1, so the sibling after the first child is 2.
    EXPECT_EQ(item->ChildIndex(item->fFirstChild->fNextSibling), 2);
    item->FreeChildren();
    item->Free();
    // One less than before: the two children and the node itself are gone.
    EXPECT_EQ(gLiveTreeItems, before - 1);
}

TEST_F(EntityTrees, RowsAnswerThePrototypeAndHandOverTheRecordHandle)
{
    TEntity* prototype = fTree->EntityAt(2);
    ASSERT_NE(prototype, nullptr);
    // EntityAt fills one shared prototype with the row's data instead of returning the row's
    // entity. Its contents belong to the row in fPrototypeIndex, and the test does not release it.
    EXPECT_NE(prototype, fTree->ItemAt(2)->GetEntity(false));
    EXPECT_EQ(static_cast<TNode*>(prototype)->fName, "Haus");
    EXPECT_EQ(fTree->fPrototypeIndex, 2);
    // With three rows, row 9 is a failure here, whereas GetEntity below answers null for rows out
    // of range.
    EXPECT_EQ(storetest::FailureOf([&] { fTree->EntityAt(9); }).error, -108);

    TEntity* haus = fTree->ItemAt(2)->GetEntity(false);
    // Reading the record hands the handle over: the position receives 77 and the entity is set to
    // -1, so two holders never share it.
    haus->fRecordHandle = 77;
    std::array<uint8_t, kNodeImage> image{};
    int32_t position = 0;
    fTree->ReadRecordAt(2, 0, kNodeByID, 0, position, image.data());
    EXPECT_EQ(position, 77);
    EXPECT_EQ(haus->fRecordHandle, -1);
    EXPECT_EQ(GetText(image.data(), 10, 21), "Haus");

    // The tree's GetEntity gives a reference that must be released, unlike the one borrowed from a
    // row's item above.
    TEntity* urlaub = fTree->GetEntity(3, 0);
    ASSERT_NE(urlaub, nullptr);
    EXPECT_EQ(fTree->IndexOf(urlaub), 3);
    ReleaseEntity(urlaub);
    // Valid rows are 1 to 3, so both 0 and 4 lie just outside.
    EXPECT_EQ(fTree->GetEntity(0, 0), nullptr);
    EXPECT_EQ(fTree->GetEntity(4, 0), nullptr);
    TEntity* benzin = ReadNode(4);
    EXPECT_EQ(fTree->IndexOf(benzin), 0) << "a hidden entity has no row";
    // The id is that of Auto, whose first child by name is Benzin, so the same entity now has row
    // 2.
    fTree->ExpandItemWithID(1);
    EXPECT_EQ(fTree->IndexOf(benzin), 2);
    ReleaseEntity(benzin);
}

} // namespace hiertreetest
