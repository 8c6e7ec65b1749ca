// Split views: a pane with the fixed size determiner keeps its size while
// the other takes the change; the divider dragged by mouse events moves
// live, stays between the bounds and is undone by the undo command; a drag
// back to its start leaves nothing to undo; the pane sizes stored per user
// in the database (read back with Python's sqlite3 and struct) are
// restored in proportion into a window of another size; the Option key
// skips restoring and storing; a grip named like the split view in lower
// case moves it; the divider shows the desktop's split cursors and the
// theme's separator.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdint>
#include <string>
#include <vector>

#include "../../model/store/EntityTestKinds.h"
#include "../../support/PythonScripts.h"
#include "../../toolkit/ToolkitViewTestSupport.h"
#include "UApplication.h"
#include "USplitView.h"
#include "UToolbarWindow.h"
#include "UWindowPositionStore.h"
#include "ui/Views.h"

namespace splitviewtest {

// Window resources the cases open. As the layouts below show, the first holds a split view SPLT of
// 400 by 260 with panes of 100 and 294 and a divider of 6; the second holds STAK, 300 high, with
// panes of 200 and 96 and a divider of 4. The expected numbers all rest on these sizes.
constexpr int16_t kSideBySide = 30185;
constexpr int16_t kStacked = 30186;

// Stands in for the signed-in user. Split records are kept per user, so this 7 comes back as the
// first field of StoredRecords.
int32_t TestUser()
{
    return 7;
}

// Opens split views from the window resources with the Option key and the user under the case's
// control. A case that opens a second window frees the first and clears window_ itself.
class SplitViews : public ToolkitViewTest {
protected:
    static void SetUpTestSuite()
    {
        // Static functions are hidden, not overridden, so the base's suite setup has to be called
        // by hand.
        ToolkitViewTest::SetUpTestSuite();
        InitUSplitView();
    }
    void SetUp() override
    {
        ToolkitViewTest::SetUp();
        SetCurrentUserIDSource(&TestUser);
        // The source reads option_ each time it is asked, so a case can press or release the key
        // between two windows.
        SetOptionKeySourceForTesting([this] { return option_; });
    }
    void TearDown() override
    {
        ToolkitViewTest::TearDown();
        // The sources are set globally and this one captures the fixture's this pointer, so it
        // must be dropped before the fixture is destroyed.
        SetOptionKeySourceForTesting(nullptr);
        SetCurrentUserIDSource(nullptr);
        SetDatabaseForWindowPositions(nullptr);
    }
    // Gives the split view after the window's Open has run, which is when stored sizes are
    // applied. The result is null when the window or the view is not found, so callers assert on
    // it first.
    TSplitView* Open(int16_t id, uint32_t split)
    {
        if (!OpenWindow(id))
            return nullptr;
        window_->Open();
        return dynamic_cast<TSplitView*>(window_->FindSubView(split));
    }
    // First pane size, divider place, second pane place and size, all in
    // the split direction.
    static std::vector<int32_t> Layout(TSplitView* split)
    {
        // In a sound layout the divider starts where the first pane ends, and the last two values
        // add up to the view's length: for {100, 100, 106, 294} the divider takes 100 to 106, and
        // 106 + 294 = 400.
        const bool stacked = split->IsStacked();
        auto along = [&](VPoint p) { return stacked ? p.v : p.h; };
        return {along(split->GetFirstPane()->fSize), along(split->GetDivider()->fLocation),
                along(split->GetSecondPane()->fLocation), along(split->GetSecondPane()->fSize)};
    }
    // The moves are positions, not steps, on the same scale as the press: pressing at 3 and ending
    // at 83 shifts the divider by 80, whatever lies between.
    void Drag(TView* view, cg::Point press, std::vector<cg::Point> moves)
    {
        ui::ShowWindow(window_->fWindow);
        ui::SynthesizeMouseDrag(view->fHIView, press, moves, 0);
        // Lets Qt deliver what is still queued before the case reads the layout.
        QApplication::processEvents();
    }
    // Goes the way of a menu choice: DoMenuCommand makes the command and PerformCommand runs it. A
    // second call in a row redoes.
    void Undo() { app_->PerformCommand(app_->DoMenuCommand(101)); }

    bool option_ = false;
};

TEST_F(SplitViews, TheDividerLiesOrStandsByItsShapeAndShowsTheSplitCursors) {
    TSplitView* side = Open(kSideBySide, ui::FourCC("SPLT"));
    ASSERT_NE(side, nullptr);
    EXPECT_FALSE(side->IsStacked());
    EXPECT_EQ(SplitCursorFor(side, true), ui::kThemeSplitLeftRightCursor);
    side->GetDivider()->AdjustCursor(CGPoint{}, 0, nullptr);
    EXPECT_EQ(ui::CurrentThemeCursor(), ui::kThemeSplitLeftRightCursor);
    EXPECT_EQ(SplitCursorFor(side, false), ui::kThemeArrowCursor) << "a disabled divider";
    // A split that is not resizable wins over the enabled argument, which is still true in the
    // next check.
    side->fResizable = false;
    EXPECT_EQ(SplitCursorFor(side, true), ui::kThemeArrowCursor);
    EventInfo event;
    EXPECT_EQ(side->GetDivider()->DoMouseCommand(VPoint{}, event, VPoint{}), nullptr)
        << "a split that is not resizable is not dragged";
    // The theme cursor outlives the window, so the arrow is put back before the next checks.
    ui::SetThemeCursor(ui::kThemeArrowCursor);
    window_->Free();
    window_ = nullptr;

    TSplitView* stacked = Open(kStacked, ui::FourCC("STAK"));
    ASSERT_NE(stacked, nullptr);
    EXPECT_TRUE(stacked->IsStacked());
    EXPECT_EQ(SplitCursorFor(stacked, true), ui::kThemeSplitUpDownCursor);
    // With no minimum for the second pane in force, the first can take all but the divider: 300 -
    // 4 = 296.
    EXPECT_EQ(stacked->GetMaximumPosition(), 300 - 4);
    stacked->fMinSecondSize = 50;
    // The maximum is the smaller of two limits. A first pane limit of 1000 lies beyond the room,
    // so the second pane's minimum decides and leaves 246; the limit of 120 set further down is
    // below 246 and takes over.
    stacked->fMaxFirstSize = 1000;
    EXPECT_EQ(stacked->GetMaximumPosition(), 300 - 4 - 50);
    stacked->fMaxFirstSize = 120;
    EXPECT_EQ(stacked->GetMaximumPosition(), 120);
}

TEST_F(SplitViews, ResizingChangesOnlyThePaneWithoutTheFixedDeterminer) {
    struct Case {
        int16_t window;
        uint32_t split;
        bool firstFixed, secondFixed;
        VPoint size; // (v, h)
        std::vector<int32_t> layout;
    };
    // The pane that is not fixed gets the rest: 600 - 100 - 6 = 494, 250 - 100 - 6 = 144 and 500 -
    // 96 - 4 = 400. With neither fixed, (506 - 6) / 2 = 250 each.
    const Case cases[] = {
        // Side by side, the left pane keeps its width of 100.
        {kSideBySide, ui::FourCC("SPLT"), true, false, VPoint{260, 600}, {100, 100, 106, 494}},
        {kSideBySide, ui::FourCC("SPLT"), true, false, VPoint{200, 250}, {100, 100, 106, 144}},
        // Stacked, the lower pane keeps its height of 96.
        {kStacked, ui::FourCC("STAK"), false, true, VPoint{500, 200}, {400, 400, 404, 96}},
        // Neither fixed: the default split halves what the divider leaves.
        {kSideBySide, ui::FourCC("SPLT"), false, false, VPoint{260, 506}, {250, 250, 256, 250}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.window) + " " + std::to_string(c.size.h) + "x" + std::to_string(c.size.v));
        TSplitView* split = Open(c.window, c.split);
        ASSERT_NE(split, nullptr);
        // Determiners are indexed like VPoint, vertical first, so a stacked split looks at 0 and
        // one side by side at 1.
        const int index = split->IsStacked() ? 0 : 1;
        // The constants mislead here: kSizeAsIs marks the pane that keeps its size, while a pane
        // set to kSizeFixed takes part in the change. The last case needs this switch because the
        // resource's left pane comes as kSizeAsIs.
        if (!c.firstFixed)
            split->GetFirstPane()->fSizeDeterminer[index] = kSizeFixed;
        // Checks the starting point, so that a changed resource fails here and not as a puzzling
        // layout.
        ASSERT_EQ(split->GetFirstPane()->fSizeDeterminer[index] == kSizeAsIs, c.firstFixed);
        ASSERT_EQ(split->GetSecondPane()->fSizeDeterminer[index] == kSizeAsIs, c.secondFixed);
        // Resize takes the width first, although VPoint holds the height first.
        split->Resize(c.size.h, c.size.v, false);
        EXPECT_EQ(Layout(split), c.layout);
        // The other dimension follows the split view in both panes.
        const int32_t across = split->IsStacked() ? c.size.h : c.size.v;
        EXPECT_EQ(split->IsStacked() ? split->GetFirstPane()->fSize.h : split->GetFirstPane()->fSize.v, across);
        // Each case starts from a freshly built window, since the resize and the determiner change
        // would carry over.
        window_->Free();
        window_ = nullptr;
    }
}

TEST_F(SplitViews, SettingThePositionAndCollapsingKeepTheTotal) {
    TSplitView* split = Open(kSideBySide, ui::FourCC("SPLT"));
    ASSERT_NE(split, nullptr);
    split->SetSplitPosition(180, false);
    EXPECT_EQ(Layout(split), (std::vector<int32_t>{180, 180, 186, 214}));
    // Setting the second pane moves the divider to 400 - 300 - 6 = 94.
    split->SetSecondPaneSize(300, false);
    EXPECT_EQ(Layout(split), (std::vector<int32_t>{94, 94, 100, 300}));
    // A collapsed pane has size 0, but the divider keeps its 6 and stays at the edge.
    split->CollapseFirst(false);
    EXPECT_EQ(Layout(split), (std::vector<int32_t>{0, 0, 6, 394}));
    // The second collapse finds the pane at 0 already. Were that saved as the first size,
    // ExpandFirst could no longer bring back 94.
    split->CollapseFirst(false);
    EXPECT_EQ(split->fSavedFirstSize, 94) << "collapsing twice keeps the first size";
    split->ExpandFirst(false);
    EXPECT_EQ(Layout(split), (std::vector<int32_t>{94, 94, 100, 300}));
    split->CollapseSecond(false);
    EXPECT_EQ(Layout(split), (std::vector<int32_t>{394, 394, 400, 0}));
    split->ExpandSecond(false);
    EXPECT_EQ(Layout(split), (std::vector<int32_t>{94, 94, 100, 300}));
}

TEST_F(SplitViews, TrackingMovesTheDividerLiveWithinTheBounds) {
    TSplitView* split = Open(kSideBySide, ui::FourCC("SPLT"));
    ASSERT_NE(split, nullptr);
    split->fMinFirstSize = 40;
    split->fMinSecondSize = 100; // the maximum is 400 - 100 - 6 = 294
    // The command is driven by hand without the application, so the case keeps it and frees it at
    // the end.
    auto* command = new TSplitViewSizeCommand();
    command->InitSplitViewSizeCommand(split);
    // VPoint is (v, h), so the press is at h 102, 2 inside the divider that starts at 100. That
    // offset is kept: the mouse at 152 puts the divider at 150.
    const VPoint grab{50, 102};
    // Phase 0 is the press and phase 1, used below, a move. Returning itself means the command
    // goes on tracking.
    EXPECT_EQ(command->TrackMouse(0, grab, grab, grab, true), command);
    EXPECT_EQ(Layout(split)[0], 100) << "pressing alone moves nothing";
    struct Step {
        int32_t h;
        int32_t first;
    };
    VPoint previous = grab;
    // Mouse at 500 asks for 498 and is held at 294; -80 asks for -82 and is held at 40. The last
    // step gives 120 again, so the place is worked out from the grab point and overshoot does not
    // add up.
    for (const Step& s : {Step{152, 150}, Step{500, 294}, Step{-80, 40}, Step{122, 120}}) {
        const VPoint next{50, s.h};
        command->TrackMouse(1, grab, previous, next, true);
        EXPECT_EQ(Layout(split)[0], s.first) << "at " << s.h;
        EXPECT_EQ(Layout(split)[1], s.first) << "the divider follows at once";
        previous = next;
    }
    command->Free();
}

TEST_F(SplitViews, AMouseDragMovesTheDividerClampedAndUndoPutsItBack) {
    TSplitView* split = Open(kSideBySide, ui::FourCC("SPLT"));
    ASSERT_NE(split, nullptr);
    split->fMinFirstSize = 60;
    split->fMinSecondSize = 100;
    TView* divider = split->GetDivider();
    // The end decides: 100 + (83 - 3) = 180. The changes in height have no effect on a split side
    // by side.
    Drag(divider, cg::Point{3, 100}, {{23, 100}, {63, 120}, {83, 110}});
    EXPECT_EQ(Layout(split), (std::vector<int32_t>{180, 180, 186, 214}));
    TCommand* last = app_->GetLastCommand();
    ASSERT_NE(dynamic_cast<TSplitViewSizeCommand*>(last), nullptr);
    EXPECT_TRUE(last->fCanUndo);
    Undo();
    EXPECT_EQ(Layout(split), (std::vector<int32_t>{100, 100, 106, 294}));
    Undo(); // redo
    EXPECT_EQ(Layout(split)[0], 180);

    // Far right and far left stop at the bounds.
    Drag(split->GetDivider(), cg::Point{3, 10}, {{400, 10}, {500, 10}});
    EXPECT_EQ(Layout(split)[0], 400 - 100 - 6);
    Drag(split->GetDivider(), cg::Point{3, 10}, {{-400, 10}});
    // From 294 the drag asks for 294 - 403 = -109, so the first pane's minimum of 60 holds it.
    EXPECT_EQ(Layout(split)[0], 60);
}

TEST_F(SplitViews, ADragThatEndsWhereItBeganLeavesNothingToUndo) {
    TSplitView* split = Open(kSideBySide, ui::FourCC("SPLT"));
    ASSERT_NE(split, nullptr);
    // The divider is moved out by 38 and back, so the drag did track but its net change is 0.
    Drag(split->GetDivider(), cg::Point{2, 50}, {{40, 50}, {2, 50}});
    EXPECT_EQ(Layout(split), (std::vector<int32_t>{100, 100, 106, 294}));
    TCommand* last = app_->GetLastCommand();
    // Either outcome will do: no command was kept, or one that cannot be undone.
    EXPECT_TRUE(last == nullptr || !last->fCanUndo);
}

TEST_F(SplitViews, AGripNamedInLowerCaseMovesItsSplitView) {
    TSplitView* split = Open(kSideBySide, ui::FourCC("SPLT"));
    ASSERT_NE(split, nullptr);
    auto* grip = dynamic_cast<TSplitResizerView*>(window_->FindSubView(ui::FourCC("splt")));
    ASSERT_NE(grip, nullptr);
    EXPECT_EQ(grip->GetSplitView(), split);
    grip->AdjustCursor(CGPoint{}, 0, nullptr);
    EXPECT_EQ(ui::CurrentThemeCursor(), ui::kThemeSplitLeftRightCursor);
    ui::SetThemeCursor(ui::kThemeArrowCursor);
    Drag(grip, cg::Point{10, 10}, {{40, 10}, {70, 12}});
    EXPECT_EQ(Layout(split)[0], 160);
    // An identifier that leads to no split view gives null.
    grip->fIdentifier = ui::FourCC("sPLx");
    EXPECT_EQ(grip->GetSplitView(), nullptr);
}

TEST_F(SplitViews, TheDividerDrawsTheThemeSeparatorWhereItIs) {
    TSplitView* split = Open(kSideBySide, ui::FourCC("SPLT"));
    ASSERT_NE(split, nullptr);
    // The divider now covers 150 to 156. Its old place was 100 to 106, whose middle, 103, is
    // checked for leftovers at the end.
    split->SetSplitPosition(150, true);
    ui::ShowWindow(window_->fWindow);
    ui::HIWindowFlush(window_->fWindow);
    const auto grab = ui::GrabWindow(window_->fWindow, ToolkitOnRealScreen());
    ASSERT_TRUE(grab);
    // The grabbed image may have more pixels than the window has points, so positions are scaled
    // before they are read.
    const float scale = grab->Scale();
    // The separator's dark line runs down the divider's middle (x 153);
    // the panes beside it are plain.
    auto at = [&](int x, int y) { return grab->PixelAt(int(x * scale), int(y * scale)); };
    const uint32_t line = at(153, 130);
    const uint32_t pane = at(130, 130);
    EXPECT_NE(line, pane);
    EXPECT_EQ(at(153, 30), line) << "the line runs the divider's length";
    EXPECT_EQ(at(103, 130), pane) << "nothing is left where the divider was";
}

// ---- the stored sizes

class StoredSplitViews : public SplitViews {
protected:
    void SetUp() override
    {
        SplitViews::SetUp();
        database_ = std::make_unique<entitytest::EntityDatabase>();
        ASSERT_TRUE(database_->Ready()) << database_->Error();
        SetDatabaseForWindowPositions(&database_->Database());
    }
    // The store's pointer is cleared before the base teardown and the database is destroyed last,
    // so nothing run in between can reach a database that is gone.
    void TearDown() override
    {
        SetDatabaseForWindowPositions(nullptr);
        SplitViews::TearDown();
        database_.reset();
    }
    // The split records as Python reads them: user, kind, identifier,
    // first height and width, second height and width, the zero fields.
    std::string StoredRecords()
    {
        // The format has no padding and adds up to 2 + 4 + 4 + 4 + 5 * 4 = 34 bytes, the length
        // checked first. The kind begins with two spaces, which is why the expected lines show
        // three after the user.
        const char* script = R"(
import sqlite3, struct, sys
c = sqlite3.connect(sys.stdin.read().strip())
for (image,) in c.execute('SELECT image FROM [d:UserData]'):
    # Four-character codes are integers in the machine's (little-endian)
    # order: their first character is the last byte.
    if len(image) < 34 or image[6:10][::-1] != b'  sp':
        continue
    z, user, kind, ident, h1, w1, h2, w2, tail = struct.unpack_from('<hi4s4siiiii', image, 0)
    print(user, kind[::-1].decode(), ident[::-1].decode(), h1, w1, h2, w2, z, tail)
)";
        return RunPythonScript(script, database_->Path());
    }

    std::unique_ptr<entitytest::EntityDatabase> database_;
};

TEST_F(StoredSplitViews, SizesStoredOnClosingComeBackInProportionInAnotherSize) {
    if (!PythonHasModule("sqlite3"))
        GTEST_SKIP() << "python3 has no sqlite3 module";
    TSplitView* split = Open(kSideBySide, ui::FourCC("SPLT"));
    ASSERT_NE(split, nullptr);
    split->SetSplitPosition(150, false);
    // Closing is what writes the sizes, so it is called before the window is freed. The second
    // pane's 244 is 400 - 150 - 6.
    split->Closing();
    EXPECT_EQ(StoredRecords(), "7   sp SPLT 260 150 260 244 0 0\n");
    window_->Free();
    window_ = nullptr;

    // A window twice as wide: the first pane takes the same share.
    ASSERT_TRUE(OpenWindow(kSideBySide));
    // OpenWindow alone only builds the window, which leaves room to resize the split before Open
    // restores the sizes.
    split = dynamic_cast<TSplitView*>(window_->FindSubView(ui::FourCC("SPLT")));
    // With no pane keeping its size, the resize halves the view: (800 - 6) / 2 = 397. That differs
    // from the restored 300, so the later layout can only come from Open.
    split->GetFirstPane()->fSizeDeterminer[1] = kSizeFixed;
    split->Resize(800, 260, false);
    ASSERT_EQ(Layout(split)[0], 397);
    window_->Open();
    // 150 / (6 + 150 + 244) of the 800 now there.
    EXPECT_EQ(Layout(split), (std::vector<int32_t>{300, 300, 306, 494}));

    // Closing again rewrites the record in place.
    split->SetSplitPosition(200, false);
    split->Closing();
    // One line and not two shows that the record was replaced. The second pane is 800 - 200 - 6 =
    // 594.
    EXPECT_EQ(StoredRecords(), "7   sp SPLT 260 200 260 594 0 0\n");
}

TEST_F(StoredSplitViews, TheOptionKeySkipsRestoringAndKeepsTheRecordOnClosing) {
    if (!PythonHasModule("sqlite3"))
        GTEST_SKIP() << "python3 has no sqlite3 module";
    TSplitView* split = Open(kSideBySide, ui::FourCC("SPLT"));
    ASSERT_NE(split, nullptr);
    split->SetSplitPosition(150, false);
    split->Closing();
    window_->Free();
    window_ = nullptr;

    option_ = true;
    split = Open(kSideBySide, ui::FourCC("SPLT"));
    ASSERT_NE(split, nullptr);
    EXPECT_EQ(Layout(split)[0], 100) << "opened with Option held: the resource's split";
    split->SetSplitPosition(250, false);
    split->Closing();
    EXPECT_EQ(StoredRecords(), "7   sp SPLT 260 150 260 244 0 0\n") << "closed with Option held: unchanged";
    window_->Free();
    window_ = nullptr;

    option_ = false;
    split = Open(kSideBySide, ui::FourCC("SPLT"));
    // With the key released the 150 stored first comes back, not the 250 set while it was held.
    EXPECT_EQ(Layout(split)[0], 150);
}

TEST_F(StoredSplitViews, NoRecordOrAnEmptyOneLeavesTheResourceSplit) {
    TSplitView* split = Open(kStacked, ui::FourCC("STAK"));
    ASSERT_NE(split, nullptr);
    EXPECT_EQ(Layout(split), (std::vector<int32_t>{200, 200, 204, 96}));
    auto* saving = dynamic_cast<TSaveSplitView*>(split);
    ASSERT_NE(saving, nullptr);
    // Started at 1 so that the zeros checked below must have been written by ReadSavedSizes.
    VPoint first{1, 1}, second{1, 1};
    saving->ReadSavedSizes(first, second);
    EXPECT_EQ(first.v, 0);
    EXPECT_EQ(second.h, 0);
    // A record whose first pane has no width is not used.
    saving->WriteSavedSizes(VPoint{80, 0}, VPoint{216, 200});
    window_->Free();
    window_ = nullptr;
    split = Open(kStacked, ui::FourCC("STAK"));
    EXPECT_EQ(Layout(split)[0], 200);
    // Another user has no record.
    saving = dynamic_cast<TSaveSplitView*>(split);
    saving->WriteSavedSizes(VPoint{50, 200}, VPoint{246, 200});
    window_->Free();
    window_ = nullptr;
    // Without the source the user is no longer 7, so the record just written is not found and the
    // resource's 200 stays. Setting the source again brings back 50, which shows the record was
    // still there.
    SetCurrentUserIDSource(nullptr);
    split = Open(kStacked, ui::FourCC("STAK"));
    EXPECT_EQ(Layout(split)[0], 200);
    window_->Free();
    window_ = nullptr;
    SetCurrentUserIDSource(&TestUser);
    split = Open(kStacked, ui::FourCC("STAK"));
    EXPECT_EQ(Layout(split)[0], 50);

    // Records that ask for more than the view holds, or for less than
    // nothing, leave the split as it is.
    struct Stored {
        VPoint first, second;
    };
    // With the divider's 4, the first two pairs add up to only 14, so a plain proportion would
    // give 1000 * 300 / 14, about 21428, in a view of 300. In the second pair the product with 300
    // does not fit 32 bits either. The third adds up to -36.
    for (const Stored& stored : {Stored{VPoint{1000, 200}, VPoint{-990, 200}},
                                 Stored{VPoint{2147483000, 200}, VPoint{-2147482990, 200}},
                                 Stored{VPoint{-50, 200}, VPoint{10, 200}}}) {
        SCOPED_TRACE(stored.first.v);
        saving = dynamic_cast<TSaveSplitView*>(split);
        saving->WriteSavedSizes(stored.first, stored.second);
        window_->Free();
        window_ = nullptr;
        // The reopened split also serves the next pass, which writes its record through it.
        split = Open(kStacked, ui::FourCC("STAK"));
        EXPECT_EQ(Layout(split), (std::vector<int32_t>{200, 200, 204, 96}));
    }
}

} // namespace splitviewtest
