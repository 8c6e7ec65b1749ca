// The category tree in its list view, offscreen in a real window with real
// clicks, keys and drags: the triangles and indentation as drawn, the
// triangle tracked while pressed, the arrow keys over a mixed selection,
// new categories beside and below the selected one, branches deleted once
// (and their edit windows closed), moves by dropping rows with the refusal
// of a move into the own branch, and the chooser's double click.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "../../framework/AlertWindowSupport.h"
#include "CategoryViewTestSupport.h"
#include "ListTestSupport.h"
#include "EntityDragTestSupport.h"
#include "RecordModelTestSupport.h"
#include "UButtons.h"
#include "UDisclosureIcon.h"
#include "UEntityRecordModel.h"
#include "UEntityClipboard.h"
#include "UHierTextGridView.h"
#include "UKategorie.h"
#include "UKategorieKartei.h"
#include "UKategorieListViews.h"
#include "UWindow.h"
#include "ui/Views.h"

namespace categorytreeview {

// A triangle that notes how it was last drawn: pressed or not.
class TNotingDisclosureIcon : public TDisclosureIcon {
    MA_DECLARE_CLASS(TNotingDisclosureIcon)
public:
    void DrawOpen(cg::Context* context, const CGRect& rect, bool pressed, bool disabled) override
    {
        // Noted before the inherited drawing and in the same vector as for closed triangles, so
        // the entries stand in drawing order whatever state each row has.
        fDrawnPressed.push_back(pressed);
        TDisclosureIcon::DrawOpen(context, rect, pressed, disabled);
    }
    void DrawClosed(cg::Context* context, const CGRect& rect, bool pressed, bool disabled) override
    {
        fDrawnPressed.push_back(pressed);
        TDisclosureIcon::DrawClosed(context, rect, pressed, disabled);
    }
    // One entry per triangle drawn, from the top row down within one drawing. It grows with every
    // redraw, so a test clears it before the drawing it wants to read.
    std::vector<bool> fDrawnPressed;
};
MA_DEFINE_CLASS(TNotingDisclosureIcon, TDisclosureIcon)

// The tree view, logging the pressed states of its triangle and drawing it
// with the noting triangle.
class TLoggingTreeView : public THierTextGridView {
    MA_DECLARE_CLASS(TLoggingTreeView)
public:
    TDisclosureIcon* NewDisclosureIcon() override
    {
        // The square is 13 by 13, the size that the drawing test measures for the standard tree.
        // Whatever is made here must stay a TNotingDisclosureIcon, since Icon() casts to it
        // without a check.
        auto* icon = new TNotingDisclosureIcon();
        icon->InitDisclosureIcon(nullptr, VPoint{}, VPoint{13, 13}, kSizeFixed, kSizeFixed);
        return icon;
    }
    TNotingDisclosureIcon* Icon() { return static_cast<TNotingDisclosureIcon*>(fDisclosureIcon); }
    void SetTrianglePressed(int32_t row, bool pressed) override
    {
        THierTextGridView::SetTrianglePressed(row, pressed);
        // The sign carries the state: pressing row 1 logs 1 and letting it go logs -1. Row 0 would
        // log 0 either way, so the log is only meaningful for real rows, which count from 1.
        fPressLog.push_back(pressed ? row : -row);
    }
    std::vector<int32_t> fPressLog;
};
MA_DEFINE_CLASS(TLoggingTreeView, THierTextGridView)

// The chooser's dialog: it notes what would end it and stays open.
class TNotingChooserDialog : public TDialogView {
    MA_DECLARE_CLASS(TNotingChooserDialog)
public:
    // The inherited Dismiss is deliberately not called: the dialog stays usable, and one test can
    // try several ways of ending it and count the attempts.
    void Dismiss(uint32_t identifier) override { fEndedBy.push_back(identifier); }
    std::vector<uint32_t> fEndedBy;
};
MA_DEFINE_CLASS(TNotingChooserDialog, TDialogView)


using Rows = std::vector<std::string>;

// The fixture builds the same nine categories for each test. A test opens one window with OpenTree
// or OpenAlphabetical, which fill fTree and fView or fFlat and fFlatView. The helpers address rows
// by category name through fIDs, because row numbers shift whenever a branch opens or closes.
class CategoryTreeView : public categoryviewtest::CategoryViewTest {
protected:
    static void SetUpTestSuite()
    {
        CategoryViewTest::SetUpTestSuite();
        InitUDisclosureIcon();
        InitUHierTextGridView();
        InitUKategorieListViews();
        // The test classes are registered by name so that view resources can create them. The
        // tests then find them in the opened windows with dynamic_cast.
        RegisterClassName(TLoggingTreeView::ClassRef());
        RegisterClassName(TNotingDisclosureIcon::ClassRef());
        RegisterClassName(TNotingChooserDialog::ClassRef());
    }
    void SetUp() override
    {
        CategoryViewTest::SetUp();
        // Without a ready environment nothing below is installed. fRecordsInstalled stays false,
        // and AfterWindowsFreed then leaves the record model alone.
        if (!Ready())
            return;
        SetDefaultAlertFilter(&AlertKeyFilter);
        // The earlier model is kept before it is replaced. The separate flag makes the restoring
        // independent of the pointer's value, so an earlier model of null would be put back too.
        fRecordsBefore = GetEntityRecordModel();
        fRecordsInstalled = true;
        SetEntityRecordModel(&fRecords);
        // Auto: Benzin: Diesel, Super; Werkstatt. Haus: Miete, Strom. Urlaub.
        fIDs["Auto"] = Store("Auto");
        fIDs["Haus"] = Store("Haus");
        fIDs["Urlaub"] = Store("Urlaub");
        // Parents are stored before their children, because Store needs the parent's ID, which is
        // read from fIDs here.
        fIDs["Benzin"] = Store("Benzin", fIDs["Auto"]);
        fIDs["Werkstatt"] = Store("Werkstatt", fIDs["Auto"]);
        fIDs["Miete"] = Store("Miete", fIDs["Haus"]);
        fIDs["Strom"] = Store("Strom", fIDs["Haus"]);
        // Super is stored before Diesel on purpose or not, the tests expect Diesel first: the rows
        // follow the names, not the order of creation.
        fIDs["Super"] = Store("Super", fIDs["Benzin"]);
        fIDs["Diesel"] = Store("Diesel", fIDs["Benzin"]);
    }
    void TearDown() override
    {
        // Both lists are detached from their views while the views still exist, that is before the
        // inherited TearDown. A test normally fills only one of the two pointers, so null entries
        // are skipped.
        for (TEntityList* list : {static_cast<TEntityList*>(fFlat), static_cast<TEntityList*>(fTree)})
            if (list) {
                // The view is read out first, since the next call takes it away from the list and
                // it is still needed for unregistering.
                TEntityTextGridView* view = list->fListView;
                list->SetListView(nullptr, false);
                if (gCurrentDatabase && view)
                    gCurrentDatabase->UnregisterWindow(view);
            }
        CategoryViewTest::TearDown();
    }
    void AfterWindowsFreed() override
    {
        // The lists are freed only here, after the windows, and the pointers are cleared so that
        // nothing can reach a freed list.
        if (fTree)
            fTree->Free();
        fTree = nullptr;
        if (fFlat)
            fFlat->Free();
        fFlat = nullptr;
        SetDefaultAlertFilter(nullptr);
        // The model installed before, the program's, for the tests after.
        if (fRecordsInstalled)
            SetEntityRecordModel(fRecordsBefore);
    }
    // Parent 0 means the top level, and ParentOf reports it the same way.
    int32_t Store(const std::string& name, int32_t parent = 0) { return listtest::StoreKategorie(name, parent); }

    // The window of the view resource with the tree in its list view.
    void OpenTree(int16_t viewID = 5970, const char* viewClass = "THierTextGridView")
    {
        // The ASSERT macros return from the function they stand in, which is why this helper is
        // void. The class name passed in serves only as the text of the failure message below.
        ASSERT_NE(OpenWindow(viewID), nullptr);
        fView = dynamic_cast<THierTextGridView*>(window_->FindSubView(ui::FourCC("LIST")));
        ASSERT_NE(fView, nullptr) << viewClass;
        fTree = new TKategorieHierKartei();
        fTree->IKategorieHierKartei(nullptr);
        fTree->SetListView(fView, true);
        fTree->Refresh();
        window_->Open();
        window_->Select(false);
    }
    // The window of the view resource with all categories by name.
    void OpenAlphabetical()
    {
        ASSERT_NE(OpenWindow(5978), nullptr);
        fFlatView = dynamic_cast<TEntityTextGridView*>(window_->FindSubView(ui::FourCC("LIST")));
        ASSERT_NE(fFlatView, nullptr);
        fFlat = new TKategorieKartei();
        fFlat->IKategorieKartei(nullptr, false);
        fFlat->SetListView(fFlatView, true);
        window_->Open();
        window_->Select(false);
    }
    // The rows as shown: each name indented two blanks per level.
    Rows Shown()
    {
        // The text comes from the tree's items, not from the view: level 2 gives four blanks, as
        // in "    Diesel". The row count of the view is compared separately, so a view that missed
        // a change is noticed on each call.
        Rows rows;
        for (int32_t row = 1; row <= fTree->GetSize(); ++row) {
            THierItem* item = fTree->ItemAt(row);
            auto* kategorie = static_cast<TKategorie*>(item->GetEntity(false));
            rows.push_back(std::string(size_t(2 * item->fLevel), ' ') + (kategorie ? kategorie->GetBezeichnung() : "?"));
        }
        EXPECT_EQ(fView->fRowCount, fTree->GetSize()) << "the view shows every row of the tree";
        return rows;
    }
    int32_t RowOf(const std::string& name)
    {
        // Only visible rows are searched. While Auto is closed, Benzin has no row and the result
        // is 0. The name must be one stored in SetUp, because operator[] would otherwise enter it
        // with ID 0.
        for (int32_t row = 1; row <= fTree->GetSize(); ++row)
            if (fTree->ItemAt(row)->fID == fIDs[name])
                return row;
        return 0;
    }
    void Select(const std::vector<std::string>& names)
    {
        // The old selection is dropped first, then each row is added to the new one. An empty list
        // therefore just clears the selection. The names must be visible, or row 0 would be passed
        // on.
        fView->SelectNone(false);
        for (const std::string& name : names)
            fView->SelectRow(int16_t(RowOf(name)), true, false, false);
    }
    void ClickAt(VPoint point, uint32_t modifiers = 0)
    {
        // A VPoint holds the vertical coordinate first, a cg::Point the horizontal one, hence the
        // named fields instead of a plain copy.
        ui::SynthesizeClick(fView->fHIView, cg::Point{float(point.h), float(point.v)}, ui::kMouseButtonPrimary,
                            modifiers);
    }
    VPoint TriangleCentre(int32_t row)
    {
        const VRect r = fView->TriangleRect(row);
        return VPoint{(r.top + r.bottom) / 2, (r.left + r.right) / 2};
    }
    void Key(int qtKey)
    {
        // The key goes to the window and reaches the list through its target, so the list must be
        // the target first. The pending events are processed before returning, so the caller can
        // check the rows at once.
        ui::SynthesizeKey(window_->fWindow, qtKey, Qt::ControlModifier, u"");
        QApplication::processEvents();
    }
    int32_t ParentOf(const std::string& name)
    {
        // A category that no longer exists gives -1, which keeps it apart from one at the top
        // level, which gives 0. The reference is released after the parent has been read.
        TKategorie* kategorie = GetKategorieByID(fIDs[name]);
        if (!kategorie)
            return -1;
        const int32_t parent = kategorie->GetOberkategorieID();
        ReleaseEntity(kategorie);
        return parent;
    }
    bool DropAt(const ui::DragData& drag, VPoint point) { return dragtest::DropOnView(fView, drag, point); }
    VPoint RowCentre(int32_t row)
    {
        // Only the height is the true centre. 80 points from the cell's edge lies clear of the
        // triangle, which ends at 5 + 13 = 18, so a click here never hits it.
        const VRect cell = fView->GetCellRect(GridCell{int16_t(row), 1});
        return VPoint{(cell.top + cell.bottom) / 2, cell.left + 80};
    }

    // A member, so that it outlives the windows and lists of the test: the fixture is destroyed
    // only after TearDown, when the earlier model is back in place.
    recordstest::EntityRecords fRecords;
    EntityRecordModel* fRecordsBefore = nullptr;
    bool fRecordsInstalled = false;
    std::map<std::string, int32_t> fIDs;
    TKategorieHierKartei* fTree = nullptr;
    THierTextGridView* fView = nullptr;
    TKategorieKartei* fFlat = nullptr;
    TEntityTextGridView* fFlatView = nullptr;
};

// Whether a pixel differs clearly from the list's white background.
bool IsInk(QRgb pixel) { return qGray(pixel) < 200; }

TEST_F(CategoryTreeView, TrianglesSitBesideTheCellEdgeAndTextIndentsByLevel)
{
    OpenTree();
    // Auto has to open before Benzin, which has no row until then.
    fTree->ExpandRow(RowOf("Auto"));
    fTree->ExpandRow(RowOf("Benzin"));
    ASSERT_EQ(Shown(), (Rows{"Auto", "  Benzin", "    Diesel", "    Super", "  Werkstatt", "Haus", "Urlaub"}));
    // A highlighted row would be darker than the white background and could count as ink.
    fView->SelectNone(true);
    const QImage grab = GrabToolkitWindow(window_);
    SaveToolkitArtefact(grab, "category-tree.png");
    // The grab covers the whole window while the cells are measured in the view, so this offset is
    // added to each pixel read.
    const VPoint origin = fView->VPointToWindow(VPoint{});

    const struct {
        const char* name;
        int level;
        bool triangle;
    } cases[] = {{"Auto", 0, true}, {"Benzin", 1, true}, {"Diesel", 2, false}, {"Werkstatt", 1, false},
                 {"Haus", 0, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t row = RowOf(c.name);
        // The triangle keeps its distance of 5 from the cell's edge at every level tested; only
        // the text moves with the level. The tolerance of 1 allows for a row height that leaves an
        // odd remainder around 13 points.
        const VRect cell = fView->GetCellRect(GridCell{int16_t(row), 1});
        const VRect r = fView->TriangleRect(row);
        EXPECT_EQ(r.left - cell.left, 5);
        EXPECT_EQ(r.right - r.left, 13);
        EXPECT_EQ(r.bottom - r.top, 13);
        EXPECT_LE(std::abs((r.top - cell.top) - (cell.bottom - r.bottom)), 1) << "centred in the row";
        // Ink inside the triangle's square only where the row has children,
        // and none left of it.
        int inside = 0, leftOf = 0, firstText = -1;
        // Each ink pixel is sorted by its column: left of the triangle, inside its square, or
        // right of it, where the smallest x is kept. Pixels above or below the square in its own
        // columns are not counted. Without any text firstText stays -1 and fails the check below.
        for (int32_t y = cell.top; y < cell.bottom; ++y)
            for (int32_t x = cell.left; x < cell.right - 1; ++x) {
                if (!IsInk(grab.pixel(origin.h + x, origin.v + y)))
                    continue;
                if (x < r.left)
                    ++leftOf;
                else if (x < r.right && y >= r.top && y < r.bottom)
                    ++inside;
                else if (x >= r.right && (firstText < 0 || x < firstText))
                    firstText = x;
            }
        EXPECT_EQ(leftOf, 0);
        EXPECT_EQ(inside > 0, c.triangle) << inside;
        // The text begins past the triangle and 16 points further per level.
        const int32_t textLeft = r.right + 16 * c.level;
        // For Diesel at level 2 the text area begins 18 + 32 = 50 points from the cell's edge, so
        // its first ink must lie between 50 and 56. The 6 points leave room for the blank margin
        // before the first letter.
        EXPECT_GE(firstText, textLeft);
        EXPECT_LE(firstText, textLeft + 6);
    }
}

TEST_F(CategoryTreeView, APressedTriangleDrawsPressedAndOnlyAReleaseInsideToggles)
{
    OpenTree(5973, "TLoggingTreeView");
    auto* logging = dynamic_cast<TLoggingTreeView*>(fView);
    ASSERT_NE(logging, nullptr);

    // The pressed row's triangle is drawn pressed, the others not; the
    // rows without children draw none. (The desktop theme may show both
    // states alike, so the drawing is read at the triangle.)
    const struct {
        // Row 0 stands for no pressed row. The order of the states matters: the second one lets go
        // of row 1, which the first one pressed.
        int32_t pressedRow;
        std::vector<bool> drawn;
    } states[] = {{1, {true, false}}, {0, {false, false}}, {2, {false, true}}};
    for (const auto& state : states) {
        SCOPED_TRACE(state.pressedRow);
        if (state.pressedRow != 0)
            fView->SetTrianglePressed(state.pressedRow, true);
        else
            fView->SetTrianglePressed(1, false);
        EXPECT_EQ(fView->fPressedRow, state.pressedRow);
        // Invalidated so that the grab really draws the list again. Clearing the notes afterwards
        // leaves only this state's drawings in them.
        fView->Invalidate();
        logging->Icon()->fDrawnPressed.clear();
        GrabToolkitWindow(window_);
        // The grab may draw the list more than once: the last drawing counts.
        const std::vector<bool>& drawn = logging->Icon()->fDrawnPressed;
        // This guards the subtraction below, which would otherwise reach before the start of the
        // vector. With Auto and Haus drawn twice there are four entries, and the last two are
        // compared.
        ASSERT_GE(drawn.size(), state.drawn.size());
        EXPECT_EQ(std::vector<bool>(drawn.end() - std::ptrdiff_t(state.drawn.size()), drawn.end()), state.drawn);
    }
    // The last state left row 2 pressed. It is let go here so that the clicks below start with no
    // row pressed.
    fView->SetTrianglePressed(2, false);

    // A click on the triangle opens the row, a second one closes it.
    ClickAt(TriangleCentre(1));
    // Only one level opens: Benzin appears closed, unlike after the click with Alt at the end.
    EXPECT_EQ(Shown(), (Rows{"Auto", "  Benzin", "  Werkstatt", "Haus", "Urlaub"}));
    EXPECT_EQ(fView->fPressedRow, 0) << "no row stays pressed";
    ClickAt(TriangleCentre(1));
    EXPECT_EQ(Shown(), (Rows{"Auto", "Haus", "Urlaub"}));

    // Pressed on the triangle, released beside it: nothing happens.
    const VPoint press = TriangleCentre(2);
    // The triangle reaches about 6 points to either side of its centre, so 40 points to the right
    // is well outside, though still in the same row.
    const std::vector<cg::Point> moves{{float(press.h + 40), float(press.v)}};
    ui::SynthesizeMouseDrag(fView->fHIView, cg::Point{float(press.h), float(press.v)}, moves, 0);
    QApplication::processEvents();
    EXPECT_EQ(Shown(), (Rows{"Auto", "Haus", "Urlaub"}));
    EXPECT_EQ(fView->fPressedRow, 0);

    // A click on the text of a row with children does not open it.
    ClickAt(RowCentre(2));
    EXPECT_EQ(Shown(), (Rows{"Auto", "Haus", "Urlaub"}));

    // With Alt held the whole branch opens.
    {
        // The key counts as held only inside this block. The click carries the modifier as well,
        // so the event and the keyboard state agree.
        categoryviewtest::OptionKeyHeld alt;
        ASSERT_TRUE(IsOptionKeyDown()) << "the Alt key cannot be held in this session";
        ClickAt(TriangleCentre(1), Qt::AltModifier);
    }
    EXPECT_EQ(Shown(), (Rows{"Auto", "  Benzin", "    Diesel", "    Super", "  Werkstatt", "Haus", "Urlaub"}));
}

TEST_F(CategoryTreeView, TheTriangleIsPressedOnlyWhileTheMouseIsOverIt)
{
    OpenTree(5973, "TLoggingTreeView");
    auto* view = dynamic_cast<TLoggingTreeView*>(fView);
    ASSERT_NE(view, nullptr);
    // Row 1 stays in place when its branch opens or closes, so one press point serves all cases.
    const VPoint press = TriangleCentre(1);
    // The cases build on each other: the first opens Auto, the second leaves it open because the
    // release is outside, the third closes it. In the first, the log 1, -1, 1, -1 means pressed,
    // left, entered again and released.
    const struct {
        const char* what;
        std::vector<cg::Point> moves;
        std::vector<int32_t> log;
        Rows rows;
    } cases[] = {
        {"out and back in", {{float(press.h + 60), float(press.v)}, {float(press.h), float(press.v)}},
         {1, -1, 1, -1}, {"Auto", "  Benzin", "  Werkstatt", "Haus", "Urlaub"}},
        {"out", {{float(press.h + 60), float(press.v)}}, {1, -1}, {"Auto", "  Benzin", "  Werkstatt", "Haus",
                                                                   "Urlaub"}},
        {"staying", {{float(press.h + 1), float(press.v)}}, {1, -1}, {"Auto", "Haus", "Urlaub"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared for each case, because the log would otherwise still hold the presses of the
        // case before.
        view->fPressLog.clear();
        ui::SynthesizeMouseDrag(fView->fHIView, cg::Point{float(press.h), float(press.v)}, c.moves, 0);
        QApplication::processEvents();
        EXPECT_EQ(view->fPressLog, c.log);
        EXPECT_EQ(Shown(), c.rows);
    }
}

TEST_F(CategoryTreeView, ArrowKeysChangeOnlySelectedRowsWithChildren)
{
    OpenTree();
    fTree->ExpandRow(RowOf("Auto"));
    ASSERT_EQ(Shown(), (Rows{"Auto", "  Benzin", "  Werkstatt", "Haus", "Urlaub"}));
    // The keys are sent to the window, and only its target handles them.
    fView->BecomeTarget();

    // Right: the collapsed rows with children open, from the last up.
    Select({"Auto", "Benzin", "Werkstatt", "Haus", "Urlaub"});
    // Opening a row pushes the rows below it down. If Benzin in row 2 opened first, Haus would
    // move from row 4 to row 6 and its old number would point elsewhere; working upwards keeps the
    // numbers valid. Auto is open already, and Werkstatt and Urlaub have no children.
    Key(Qt::Key_Right);
    EXPECT_EQ(Shown(), (Rows{"Auto", "  Benzin", "    Diesel", "    Super", "  Werkstatt", "Haus", "  Miete",
                             "  Strom", "Urlaub"}));

    // Left over a mixed selection: only the open rows close.
    Select({"Benzin", "Diesel", "Miete", "Urlaub"});
    // Diesel, Miete and Urlaub have nothing to close, and their parents are not closed in their
    // place: Haus stays open although Miete is selected.
    Key(Qt::Key_Left);
    EXPECT_EQ(Shown(), (Rows{"Auto", "  Benzin", "  Werkstatt", "Haus", "  Miete", "  Strom", "Urlaub"}));

    // Left over rows that are closed or have no children: nothing.
    Select({"Benzin", "Strom"});
    Key(Qt::Key_Left);
    EXPECT_EQ(Shown(), (Rows{"Auto", "  Benzin", "  Werkstatt", "Haus", "  Miete", "  Strom", "Urlaub"}));

    // The handler answers the shared empty command: nothing to undo.
    EventInfo event{};
    Select({"Haus"});
    // The handler is called directly here, because its return value cannot be seen through a
    // synthesized key. The row closes within the call itself, without a command being performed.
    EXPECT_EQ(fView->DoCommandKey(28, event), gNoChangesCommand);
    EXPECT_EQ(Shown(), (Rows{"Auto", "  Benzin", "  Werkstatt", "Haus", "Urlaub"}));
}

TEST_F(CategoryTreeView, NewSiblingAndNewChildTakeTheirParentFromTheSelection)
{
    OpenTree();
    fTree->ExpandRow(RowOf("Auto"));
    const struct {
        // Command 1013 takes the parent of the selected row, 1211 the selected row itself. With
        // several rows selected the topmost counts: Werkstatt stands above Urlaub.
        const char* what;
        std::vector<std::string> selected;
        int16_t command;
        std::string parent; // empty: the top level
    } cases[] = {
        {"beside a child", {"Benzin"}, 1013, "Auto"},
        {"beside a top-level row", {"Haus"}, 1013, ""},
        {"below a child", {"Benzin"}, 1211, "Benzin"},
        {"below the first of two", {"Werkstatt", "Urlaub"}, 1211, "Werkstatt"},
        {"without selection", {}, 1013, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Select(c.selected);
        TCommand* command = fView->DoMenuCommand(c.command);
        auto* made = dynamic_cast<TNewHierEntityCommand*>(command);
        ASSERT_NE(made, nullptr);
        auto* kategorie = dynamic_cast<TKategorie*>(made->fEntity);
        ASSERT_NE(kategorie, nullptr);
        // The empty name is handled before the lookup, since fIDs would otherwise gain an entry
        // for it.
        EXPECT_EQ(kategorie->GetOberkategorieID(), c.parent.empty() ? 0 : fIDs[c.parent]);
        // Freed without being performed, so the tree is the same for each case and the rows can be
        // selected again by name.
        command->Free();
    }
    Select({});
    // Nothing is compared afterwards: the point is only that the menus can be set up with an empty
    // selection.
    fView->DoSetupMenus();
}

TEST_F(CategoryTreeView, ABranchIsDeletedOnceAndItsEditWindowsCloseForGood)
{
    OpenTree();
    fTree->ExpandRow(RowOf("Auto"));
    fTree->ExpandRow(RowOf("Benzin"));
    ASSERT_EQ(Shown(), (Rows{"Auto", "  Benzin", "    Diesel", "    Super", "  Werkstatt", "Haus", "Urlaub"}));

    // A parent with some of its descendants: the parent alone is taken.
    Select({"Auto", "Diesel", "Werkstatt", "Urlaub"});
    SeenAlert cancelled;
    // Escape answers the alert, and WithAlert hands back what the enclosed call returned.
    TCommand* none = WithAlert([&] { return fView->DoMenuCommand(1010); }, Qt::Key_Escape, cancelled);
    EXPECT_TRUE(cancelled.shown);
    EXPECT_EQ(none, gNoChangesCommand) << "a deletion not confirmed does nothing";

    SeenAlert confirmed;
    auto* command = dynamic_cast<THierEntityDeleteCommand*>(
        WithAlert([&] { return fView->DoMenuCommand(1010); }, Qt::Key_Return, confirmed));
    ASSERT_NE(command, nullptr);
    EXPECT_TRUE(confirmed.shown);
    std::vector<std::string> taken;
    // Diesel is left out although Benzin, the row between it and Auto, is not selected: the whole
    // line of ancestors counts, not just the direct parent.
    for (TEntity* entity : command->fSelected)
        taken.push_back(static_cast<TKategorie*>(entity)->GetBezeichnung());
    EXPECT_EQ(taken, (std::vector<std::string>{"Auto", "Urlaub"}));
    EXPECT_FALSE(command->fCanUndo);
    EXPECT_FALSE(command->fCausesChange);
    // Not performed, so the categories are all still there for the second part.
    command->Free();

    // Deleting a branch whose entities have edit windows open: none of the
    // windows is left, though the command is freed right after it runs.
    const int32_t windows = CountFrameworkWindows();
    for (const char* name : {"Benzin", "Super"}) {
        TWindow* editor = NewWindowFromViewResource(5972, nullptr);
        ASSERT_NE(editor, nullptr);
        TKategorie* kategorie = GetKategorieByID(fIDs[name]);
        ASSERT_NE(kategorie, nullptr);
        kategorie->SetEditView(editor->FindSubView(ui::FourCC("DLOG")), true);
        editor->Open();
    }
    ASSERT_EQ(CountFrameworkWindows(), windows + 2);
    Select({"Benzin", "Super"});
    SeenAlert again;
    WithAlert(
        [&] {
            // The menu command shows the alert while it is being made, so making and performing
            // both happen inside WithAlert. The lambda returns 0 only to give WithAlert a result
            // to pass on.
            gApplication->PerformCommand(fView->DoMenuCommand(1010));
            return 0;
        },
        Qt::Key_Return, again);
    EXPECT_EQ(CountFrameworkWindows(), windows) << "the edit windows of the deleted categories are closed";
    EXPECT_EQ(Shown(), (Rows{"Auto", "  Werkstatt", "Haus", "Urlaub"}));
    // Diesel was neither selected nor open in a window; it goes because it lies below Benzin.
    for (const char* name : {"Benzin", "Super", "Diesel"}) {
        TKategorie* gone = GetKategorieByID(fIDs[name]);
        EXPECT_EQ(gone, nullptr) << name;
        if (gone)
            ReleaseEntity(gone);
    }
}

TEST_F(CategoryTreeView, DroppedRowsMoveUnderTheTargetButNeverIntoTheirOwnBranch)
{
    OpenTree();
    fTree->ExpandRow(RowOf("Auto"));
    fTree->ExpandRow(RowOf("Benzin"));
    ASSERT_EQ(Shown(), (Rows{"Auto", "  Benzin", "    Diesel", "    Super", "  Werkstatt", "Haus", "Urlaub"}));

    // Onto a descendant, and onto itself through a second item: refused
    // with both names, nothing changes.
    const struct {
        const char* dragged;
        const char* target;
    } refused[] = {{"Auto", "Diesel"}, {"Benzin", "Benzin"}};
    for (const auto& c : refused) {
        SCOPED_TRACE(c.target);
        // A selected target would make no command at all, as shown further down, so the refusal
        // could not be seen.
        fView->SelectNone(false);
        SeenAlert alert;
        WithAlert([&] { return DropAt(dragtest::EntityDragData({{kKategorieType, fIDs[c.dragged]}}), RowCentre(RowOf(c.target))); },
                  Qt::Key_Return, alert);
        EXPECT_TRUE(alert.shown);
        EXPECT_TRUE(alert.text.contains(QString::fromLatin1(c.dragged))) << alert.text.toStdString();
        EXPECT_TRUE(alert.text.contains(QString::fromLatin1(c.target))) << alert.text.toStdString();
        // Both parents are checked after each refusal, so that a move made despite the alert would
        // show.
        EXPECT_EQ(ParentOf("Auto"), 0);
        EXPECT_EQ(ParentOf("Benzin"), fIDs["Auto"]);
    }

    // Onto another row: under it; below the rows: to the top level.
    fView->SelectNone(false);
    EXPECT_TRUE(DropAt(dragtest::EntityDragData({{kKategorieType, fIDs["Super"]}}), RowCentre(RowOf("Haus"))));
    EXPECT_EQ(ParentOf("Super"), fIDs["Haus"]);
    // Super is not listed, because Haus is closed; its new parent is checked by ID above.
    EXPECT_EQ(Shown(), (Rows{"Auto", "  Benzin", "    Diesel", "  Werkstatt", "Haus", "Urlaub"}));
    // The last row is measured anew, since the move before took one row away. 20 points below its
    // bottom edge no row is hit.
    const VRect last = fView->GetCellRect(GridCell{int16_t(fView->fRowCount), 1});
    EXPECT_TRUE(DropAt(dragtest::EntityDragData({{kKategorieType, fIDs["Werkstatt"]}, {kKategorieType, fIDs["Diesel"]}}),
                       VPoint{int32_t(last.bottom + 20), 60}));
    EXPECT_EQ(ParentOf("Werkstatt"), 0);
    EXPECT_EQ(ParentOf("Diesel"), 0);
    // Both categories of the single drag have moved, and the top level is in order of name again,
    // with Diesel before Haus and Werkstatt last.
    EXPECT_EQ(Shown(), (Rows{"Auto", "  Benzin", "Diesel", "Haus", "Urlaub", "Werkstatt"}));

    // A drop onto a selected row makes no command.
    Select({"Haus"});
    ui::DragData onSelected = dragtest::EntityDragData({{kKategorieType, fIDs["Urlaub"]}});
    // NewDropCommand is called without a real drop, so the point has to be set in the drag data.
    // The horizontal coordinate comes first here.
    onSelected.location = cg::Point{60, float(RowCentre(RowOf("Haus")).v)};
    EXPECT_EQ(fView->NewDropCommand(&onSelected), nullptr);

    // Drags the view refuses as a whole.
    fView->SelectNone(false);
    // One item of another type is enough to refuse the drag, although the category beside it would
    // be accepted alone.
    ui::DragData mixed = dragtest::EntityDragData({{kKategorieType, fIDs["Urlaub"]}, {0x4B4F4B41, 7}}); // 'KOKA'
    ui::DragData textOnly;
    textOnly.flavors.emplace_back("text/plain", "Urlaub");
    ui::DragData shortItem;
    // Only four bytes, too few for an item that holds both a type and an ID.
    shortItem.flavors.emplace_back(FlavorToMimeType(kEntityReferenceFlavor), std::string("KATE", 4));
    for (ui::DragData* drag : {&mixed, &textOnly, &shortItem})
        EXPECT_FALSE(fView->CanAcceptDrag(drag));
    // The counterpart to the refusals: the same category alone is accepted. The same drag is then
    // refused by the read-only tree, so only that setting can be the reason.
    ui::DragData fine = dragtest::EntityDragData({{kKategorieType, fIDs["Urlaub"]}});
    EXPECT_TRUE(fView->CanAcceptDrag(&fine));
    fTree->SetReadOnly(true);
    EXPECT_FALSE(fView->CanAcceptDrag(&fine)) << "a read-only tree takes no drop";
    fTree->SetReadOnly(false);
}

TEST_F(CategoryTreeView, TheChoosersDoubleClickPressesTheDefaultButton)
{
    OpenTree(5971, "THierTextChooeserGridView");
    ASSERT_NE(dynamic_cast<THierTextChooeserGridView*>(fView), nullptr);
    auto* dialog = dynamic_cast<TNotingChooserDialog*>(window_->FindSubView(ui::FourCC("DLOG")));
    ASSERT_NE(dialog, nullptr);
    auto* ok = dynamic_cast<TButton*>(window_->FindSubView(ui::FourCC("OK  ")));
    ASSERT_NE(ok, nullptr);
    EventInfo event{};
    // The chooser only picks a category: it makes neither a delete command nor a drag.
    EXPECT_EQ(fView->MakeDeleteCommand(1010), nullptr);
    EXPECT_EQ(fView->NewDragRowCommand(event), nullptr);

    // A double click on a row ends the dialog through its default button.
    const VPoint row = RowCentre(2);
    ClickAt(row);
    ClickAt(row);
    // Exactly one entry: the first click alone does not end the dialog, and the second does so
    // once.
    EXPECT_EQ(dialog->fEndedBy, (std::vector<uint32_t>{ui::FourCC("OK  ")}));
    EXPECT_EQ(Shown(), (Rows{"Auto", "Haus", "Urlaub"})) << "nothing opened or changed";

    // A disabled default button, four blanks as default item, a disabled
    // view: nothing.
    dialog->fEndedBy.clear();
    // Each obstacle is removed before the next is set, so each is tested by itself.
    ok->SetDimmed(true, false);
    EXPECT_EQ(fView->MakeOpenCommand(1014), nullptr);
    ok->SetDimmed(false, false);
    dialog->fDefaultItem = 0x20202020;
    EXPECT_EQ(fView->MakeOpenCommand(1014), nullptr);
    dialog->fDefaultItem = ui::FourCC("OK  ");
    fView->fViewEnabled = false;
    EXPECT_EQ(fView->MakeOpenCommand(1014), nullptr);
    fView->fViewEnabled = true;
    EXPECT_TRUE(dialog->fEndedBy.empty());
    // The result is null even when the button is pressed. The null results above therefore prove
    // nothing by themselves; only fEndedBy tells the cases apart.
    EXPECT_EQ(fView->MakeOpenCommand(1014), nullptr);
    EXPECT_EQ(dialog->fEndedBy, (std::vector<uint32_t>{ui::FourCC("OK  ")}));
}

TEST_F(CategoryTreeView, TheAlphabeticalListDeletesABranchOnceThroughItsTopmostCategory)
{
    OpenAlphabetical();
    // Auto, Benzin, Diesel, Haus, Miete, Strom, Super, Urlaub, Werkstatt
    auto rowOf = [&](const std::string& name) {
        // The name is compared before the entity is released, since it must not be read
        // afterwards. Row 0 is returned for a name not in the list, as int16_t because both
        // returns of the lambda must have one type.
        for (int16_t row = 1; row <= fFlatView->fRowCount; ++row) {
            TEntity* entity = fFlat->GetEntity(row, 0);
            const bool match = entity && static_cast<TKategorie*>(entity)->GetBezeichnung() == name;
            if (entity)
                ReleaseEntity(entity);
            if (match)
                return row;
        }
        return int16_t{0};
    };
    fFlatView->SelectNone(false);
    for (const char* name : {"Auto", "Diesel", "Super", "Urlaub", "Strom"})
        fFlatView->SelectRow(rowOf(name), true, false, false);
    SeenAlert alert;
    auto* command = dynamic_cast<TDeleteKategorieCommand*>(
        WithAlert([&] { return fFlatView->DoMenuCommand(kDeleteKategorieCommand); }, Qt::Key_Return, alert));
    ASSERT_NE(command, nullptr);
    EXPECT_TRUE(alert.shown);
    std::vector<std::string> taken;
    for (TEntity* entity : command->fSelected)
        taken.push_back(static_cast<TKategorie*>(entity)->GetBezeichnung());
    // Sorted because only the set of categories matters here, not the order in which the command
    // holds them.
    std::sort(taken.begin(), taken.end());
    EXPECT_EQ(taken, (std::vector<std::string>{"Auto", "Strom", "Urlaub"})) << "Diesel and Super go with Auto";
    gApplication->PerformCommand(command);
    // Benzin and Werkstatt were not selected; they are deleted as descendants of Auto.
    for (const char* name : {"Auto", "Benzin", "Diesel", "Super", "Werkstatt", "Strom", "Urlaub"}) {
        TKategorie* gone = GetKategorieByID(fIDs[name]);
        EXPECT_EQ(gone, nullptr) << name;
        if (gone)
            ReleaseEntity(gone);
    }
    // Haus stays although its child Strom is deleted: a deletion reaches downwards only.
    EXPECT_EQ(listtest::ListNames<TKategorie>(fFlat), (std::vector<std::string>{"Haus", "Miete"}));
}

TEST_F(CategoryTreeView, TheNewSubCategoryCommandNamesTheSelectedCategory)
{
    ASSERT_NE(OpenWindow(5979), nullptr);
    auto* view = dynamic_cast<TKategorieHierKarteiView*>(window_->FindSubView(ui::FourCC("LIST")));
    ASSERT_NE(view, nullptr);
    // The members are filled by hand instead of through OpenTree, so that the row helpers and the
    // cleanup work for this view too. The window is not opened, as no click or drawing is needed.
    fView = view;
    fTree = new TKategorieHierKartei();
    fTree->IKategorieHierKartei(nullptr);
    fTree->SetListView(fView, true);
    fTree->Refresh();
    fTree->ExpandRow(RowOf("Auto"));

    Select({});
    EXPECT_EQ(view->NewSubKategorieMenuText(), "");
    EXPECT_EQ(view->DoMenuCommand(kNewSubKategorieCommand), nullptr) << "nothing selected: no command";

    Select({"Benzin"});
    EXPECT_EQ(view->NewSubKategorieMenuText(), res::GetString(kNewSubKategorieText) + "Benzin");
    // The text ends in a blank, so the name can be appended directly: "Neue Unterkategorie von
    // Benzin".
    EXPECT_EQ(res::GetString(kNewSubKategorieText), "Neue Unterkategorie von ");
    TCommand* command = view->DoMenuCommand(kNewSubKategorieCommand);
    auto* made = dynamic_cast<TNewHierEntityCommand*>(command);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(static_cast<TKategorie*>(made->fEntity)->GetOberkategorieID(), fIDs["Benzin"]);
    command->Free();
    // The list's own new command makes a sibling.
    command = view->DoMenuCommand(kNewKategorieCommand);
    made = dynamic_cast<TNewHierEntityCommand*>(command);
    ASSERT_NE(made, nullptr);
    // Benzin is still selected, so the new category lands beside it, under Auto.
    EXPECT_EQ(static_cast<TKategorie*>(made->fEntity)->GetOberkategorieID(), fIDs["Auto"]);
    command->Free();

    // The selection is still there, so the missing command can only come from the read-only state,
    // not from an empty selection as at the start.
    fTree->SetReadOnly(true);
    EXPECT_EQ(view->DoMenuCommand(kNewSubKategorieCommand), nullptr) << "a read-only list makes none";
    fTree->SetReadOnly(false);
}

} // namespace categorytreeview
