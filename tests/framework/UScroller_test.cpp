// Scrollers: line and page steps, auto-scrolling and revealing as numbers;
// then a scroller on the platform's scroll view with a long grid inside,
// scrolled by request, by key and by dragging its bar; bar changes that
// arrive while one is applied; scrollers kept in step.
#include <string>
#include <utility>
#include <vector>

#include "ApplicationTestSupport.h"
#include "UGridView.h"
#include "UScroller.h"
#include "USynchScroller.h"
#include "UWindow.h"
#include "WindowRecords.h"
#include "ui/Views.h"
#include "ui/ScrollView.h"

namespace UScroller_test {

namespace {

// Records the bar changes told to the view tree.
class TBarRecorder : public TView {
    // Supplies the ClassRef through which NewObjectOfClass creates the recorder.
    MA_DECLARE_CLASS(TBarRecorder)
public:
    // Direction 0 is the vertical bar and 1 the horizontal one. Changes are kept in order of
    // arrival, so a test can ask which was applied first.
    void NotifySubViewTree(int32_t direction, bool, bool visible) override {
        fChanges.emplace_back(direction, visible);
    }
    std::vector<std::pair<int32_t, bool>> fChanges;
};
MA_DEFINE_CLASS(TBarRecorder, TView)

template <class T>
T* MakeScroller(VPoint size, VPoint extent, bool vBar = true, bool hBar = true) {
    // VPoint takes the vertical value first, so {150, 300} is 150 high and 300 wide. The scroller
    // gets no superview and no platform view here; the caller attaches it where needed and must
    // free it.
    auto* scroller = static_cast<T*>(NewObjectOfClass(&T::ClassRef()));
    scroller->InitScroller(nullptr, VPoint{}, size, kSizeFixed, kSizeFixed, extent, vBar, hBar);
    return scroller;
}

struct StepCase {
    const char* name;
    bool constrain;
    int32_t translation;
    int16_t part;
    int32_t step;
};

class ScrollSteps : public testing::TestWithParam<StepCase> {};

// No platform view is attached, so the step stays behind as a pending request that can be read.
// Kind 1 carries a relative distance, and it is expected even when the step is 0.
TEST_P(ScrollSteps, MoveBy) {
    const StepCase& c = GetParam();
    TScroller* scroller = MakeScroller<TScroller>({100, 100}, {1000, 1000});
    scroller->SetScrollParameters(16, 16, c.constrain, c.constrain);
    // Written directly to place the scroller without going through a request.
    scroller->fTranslation.v = c.translation;
    EXPECT_EQ(scroller->ScrollStep(0, c.part), c.step);
    EXPECT_EQ(scroller->fPendingKind, 1);
    EXPECT_EQ(scroller->fPendingY, static_cast<float>(c.step));
    EXPECT_EQ(scroller->fPendingX, 0.0f);
    scroller->Free();
}

// With units of 16, a constrained line step ends on a multiple: 21 goes back to 16 (-5) and 5 goes
// on to 16 (11). A free page is the height less one unit, 100 - 16 = 84; constrained from 0 it
// ends on 80, the last multiple within that.
INSTANTIATE_TEST_SUITE_P(Cases, ScrollSteps,
                         testing::Values(StepCase{"LineUpEndsOnAUnit", true, 21, kScrollLineUp, -5},
                                         StepCase{"LineDownEndsOnAUnit", true, 5, kScrollLineDown, 11},
                                         StepCase{"LineUpOnAUnit", true, 32, kScrollLineUp, -16},
                                         StepCase{"PageDownEndsOnAUnit", true, 0, kScrollPageDown, 80},
                                         StepCase{"PageDownFree", false, 0, kScrollPageDown, 84},
                                         StepCase{"PageUpFree", false, 300, kScrollPageUp, -84},
                                         StepCase{"OtherPart", false, 21, 99, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

struct AutoScrollCase {
    const char* name;
    int16_t unit;
    int32_t translation;
    VPoint mouse;
    int32_t delta;
};

class AutoScroll : public testing::TestWithParam<AutoScrollCase> {};

TEST_P(AutoScroll, GivesThisVerticalDelta) {
    const AutoScrollCase& c = GetParam();
    // Content 300 high in a scroller 100 high: the limit is 200.
    TScroller* scroller = MakeScroller<TScroller>({100, 100}, {300, 100});
    // Only the vertical unit varies; the content is as wide as the scroller, so there is nothing
    // to scroll sideways.
    scroller->SetScrollParameters(16, c.unit, false, false);
    scroller->fTranslation.v = c.translation;
    // Starts at -1 in both directions, so an expected 0 shows that the call wrote it.
    VPoint delta{-1, -1};
    scroller->AutoScrollDelta(c.mouse, delta);
    EXPECT_EQ(delta.v, c.delta);
    EXPECT_EQ(delta.h, 0);
    scroller->Free();
}

// The distance outside is rounded up to whole units and then cut to the room left. From 100, 30
// above gives 32; from 5 it gives only 5. At 190, 30 below would be 32, but the limit of 200
// leaves 10. A unit of 0 gives no scrolling.
INSTANTIATE_TEST_SUITE_P(Cases, AutoScroll,
                         testing::Values(AutoScrollCase{"ThreeAboveScrollsAUnit", 16, 40, {-3, 50}, -16},
                                         AutoScrollCase{"ThreeAboveAtTheTop", 16, 0, {-3, 50}, 0},
                                         AutoScrollCase{"FarAboveRoundsToUnits", 16, 100, {-30, 50}, -32},
                                         AutoScrollCase{"AboveWithLittleRoom", 16, 5, {-30, 50}, -5},
                                         AutoScrollCase{"BelowUpToTheLimit", 16, 190, {130, 50}, 10},
                                         AutoScrollCase{"BelowAtTheLimit", 16, 200, {130, 50}, 0},
                                         AutoScrollCase{"Inside", 16, 40, {50, 50}, 0},
                                         AutoScrollCase{"UnitZero", 0, 40, {-3, 50}, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Scrollers, RevealRectScrollsTheLeastThatShowsTheMinimum) {
    TScroller* scroller = MakeScroller<TScroller>({100, 100}, {1000, 1000});
    // Below the visible area: its top plus the minimum comes into view.
    scroller->RevealRect(VRect{150, 10, 170, 30}, true, VPoint{20, 20});
    // The visible heights are 0 to 100. The rectangle's top at 150 plus the minimum of 20 must
    // fit, and 170 - 100 = 70. Across, 10 to 30 is already in view, so x stays 0.
    EXPECT_EQ(scroller->fPendingKind, 1);
    EXPECT_EQ(scroller->fPendingY, 70.0f);
    EXPECT_EQ(scroller->fPendingX, 0.0f);
    // Above it.
    scroller->fPendingKind = 0;
    // Now 200 to 300 is visible; the top at 150 needs 50 upwards. The request holds that distance,
    // not the target position.
    scroller->fTranslation = VPoint{200, 0};
    scroller->RevealRect(VRect{150, 10, 170, 30}, true, VPoint{20, 20});
    EXPECT_EQ(scroller->fPendingY, -50.0f);
    // Already visible: no request.
    scroller->fPendingKind = 0;
    // The pending kind was cleared just before, so a leftover request cannot be mistaken for a new
    // one.
    scroller->RevealRect(VRect{220, 10, 240, 30}, true, VPoint{20, 20});
    EXPECT_EQ(scroller->fPendingKind, 0);
    scroller->Free();
}

TEST(Scrollers, SmallContentHasNoRoomAndRequestsPinToZero) {
    TScroller* scroller = MakeScroller<TScroller>({100, 100}, {50, 60});
    // The content is smaller than the scroller both ways, 50 and 60 against 100, and the limit
    // stops at zero instead of going negative.
    EXPECT_EQ(scroller->fScrollLimit, VPoint{});
    auto* content = static_cast<TView*>(NewObjectOfClass(&TView::ClassRef()));
    content->InitView(nullptr, nullptr, VPoint{}, VPoint{50, 60}, kSizeFixed, kSizeFixed);
    scroller->ScrollTo(30, 40);
    bool changed = false;
    CGPoint origin{-1, -1};
    // Takes up the pending request: the wanted position is pinned to the limit, the origin is
    // returned and the pending kind goes back to 0. It reports a change although the position
    // remains at zero.
    scroller->GetScrollOrigin(content, changed, origin);
    EXPECT_TRUE(changed);
    EXPECT_EQ(origin.x, 0.0f);
    EXPECT_EQ(origin.y, 0.0f);
    EXPECT_EQ(scroller->fPendingKind, 0);
    // The content was created without a superview, so freeing the scroller would not reach it.
    content->Free();
    scroller->Free();
}

// A scroller 150 high and 300 wide on its scroll view, with a grid of 200
// rows of 16 and two columns of 60 inside.
class ScrollerOnScrollView : public testing::Test {
protected:
    void SetUp() override {
        // The extent matches the grid: 200 rows of 16 make 3200, two columns of 60 make 120.
        scroller_ = MakeScroller<TScroller>({150, 300}, {3200, 120});
        scroller_->AttachHIView();
        grid_ = static_cast<TGridView*>(NewObjectOfClass(&TGridView::ClassRef()));
        grid_->InitGridView(scroller_, VPoint{}, VPoint{3200, 120}, kSizeVariable, kSizeVariable, 200, 2, 16, 60, 0,
                            0, false, false, false);
        grid_->AttachHIView();
        // The bars belong to the platform's scroll view, so they are found by control kind among
        // its subviews; the one taller than wide is the vertical bar.
        for (ui::HIViewRef sub : ui::HIViewGetSubviews(scroller_->fHIView))
            if (ui::GetControlKind(sub) == ui::kControlKindScrollBar)
                (ui::HIViewGetFrame(sub).size.width < ui::HIViewGetFrame(sub).size.height ? vBar_ : hBar_) = sub;
    }
    void TearDown() override { scroller_->Free(); }

    // The origin of the content's bounds shows how far the platform has really scrolled,
    // independently of the scroller's own fTranslation.
    CGPoint Origin() const { return ui::HIViewGetBounds(grid_->fHIView).origin; }

    TScroller* scroller_ = nullptr;
    TGridView* grid_ = nullptr;
    ui::HIViewRef vBar_ = nullptr;
    ui::HIViewRef hBar_ = nullptr;
};

TEST_F(ScrollerOnScrollView, ShowsOnlyTheBarTheContentNeeds) {
    ASSERT_NE(vBar_, nullptr);
    ASSERT_NE(hBar_, nullptr);
    EXPECT_TRUE(grid_->fScrollContent);
    EXPECT_TRUE(ui::HIViewIsVisible(vBar_));
    EXPECT_FALSE(ui::HIViewIsVisible(hBar_));
    EXPECT_TRUE(scroller_->IsScrollBarVisible(0));
    EXPECT_FALSE(scroller_->IsScrollBarVisible(1));
    // Vertically 3200 - 150 = 3050 remains to scroll; the width of 120 fits into 300, so there is
    // no sideways room and no second bar.
    EXPECT_EQ(scroller_->fScrollLimit, (VPoint{3200 - 150, 0}));
    // The content takes the room the bar leaves.
    EXPECT_EQ(ui::HIViewGetFrame(grid_->fHIView).size.width, 300.0f - GetScrollBarWidth());
}

// The scroller is the content's frame, not content of itself: a resize
// moves its scroll view's frame, which the content and bars follow.
TEST_F(ScrollerOnScrollView, AResizedScrollerTakesItsNewFrame) {
    EXPECT_FALSE(scroller_->fScrollContent);
    // Resize takes the width first, unlike VPoint.
    scroller_->Resize(200, 100, false);
    const cg::Rect frame = ui::HIViewGetFrame(scroller_->fHIView);
    EXPECT_EQ(frame.size.width, 200.0f);
    EXPECT_EQ(frame.size.height, 100.0f);
    EXPECT_EQ(ui::HIViewGetFrame(grid_->fHIView).size.height, 100.0f);
}

TEST_F(ScrollerOnScrollView, FollowsRequestsKeysAndTheBar) {
    // Takes the horizontal value first. With the scroll view attached the request is carried out
    // at once, so content, translation and bar can be compared straight after the call.
    scroller_->ScrollTo(0, 400);
    EXPECT_EQ(Origin().y, 400.0f);
    EXPECT_EQ(scroller_->fTranslation, (VPoint{400, 0}));
    int32_t value = 0;
    int32_t maximum = 0;
    ASSERT_EQ(ui::GetScrollBarValues(vBar_, value, maximum), ui::noErr);
    EXPECT_EQ(value, 400);
    EXPECT_EQ(maximum, 3200 - 150);
    // Past the end pins to the limit.
    scroller_->ScrollBy(0, 5000, true);
    // 400 + 5000 would pass the limit of 3050.
    EXPECT_EQ(scroller_->fTranslation.v, 3200 - 150);
    EventInfo event;
    EXPECT_EQ(scroller_->DoKeyCommand(1, 0, event), gNoChangesCommand);
    EXPECT_EQ(scroller_->fTranslation.v, 0);
    scroller_->DoKeyCommand(12, 0, event);
    // Starting from 0, this key moves by the full height of the scroller, 150.
    EXPECT_EQ(scroller_->fTranslation.v, 150);
    // With the option key down, the next key goes all the way to the end rather than by a step.
    event.option = true;
    scroller_->DoCommandKey(31, event);
    EXPECT_EQ(scroller_->fTranslation.v, 3200 - 150);
    // The opposite path: the user moves the bar, the platform scrolls the content, and the
    // scroller has to take over the new position.
    ASSERT_EQ(ui::SynthesizeScrollBarDrag(vBar_, 96), ui::noErr);
    EXPECT_EQ(scroller_->fTranslation.v, 96);
    EXPECT_EQ(Origin().y, 96.0f);
}

TEST_F(ScrollerOnScrollView, BarChangesDuringAChangeCollapseIntoOneDeferredEvent) {
    // Sets the bar's real visibility and then hands the scroller the matching event directly, so
    // the test decides when the report arrives.
    auto report = [this](ui::HIViewRef bar, bool visible) {
        ui::HIViewSetVisible(bar, visible);
        auto event = ui::NewEvent(ui::kEventClassControl, ui::kEventControlVisibilityChanged);
        event->Set(ui::kEventParamDirectObject, ui::typeHIViewRef, bar);
        int16_t request = 0;
        scroller_->HandleViewEvent(ui::kEventClassControl, ui::kEventControlVisibilityChanged, request, event,
                                   nullptr);
    };
    // Pretends that a change is being applied, so both reports below have to wait.
    scroller_->fApplying = true;
    report(vBar_, false);
    report(hBar_, true);
    ASSERT_TRUE(scroller_->fDeferredEvent);
    // Both values start as the opposite of what is expected, so they are right only if the event
    // supplies them. The horizontal bar's report came last and has replaced the vertical one.
    bool vertical = true;
    bool visible = false;
    EXPECT_EQ(scroller_->fDeferredEvent->Get(ui::FourCC("sVHS"), ui::typeBoolean, vertical), ui::noErr);
    EXPECT_EQ(scroller_->fDeferredEvent->Get(ui::FourCC("sVis"), ui::typeBoolean, visible), ui::noErr);
    EXPECT_FALSE(vertical);
    EXPECT_TRUE(visible);
    // Nothing was applied while the flag stood.
    EXPECT_TRUE(scroller_->fBarVisible[0]);
    EXPECT_FALSE(scroller_->fBarVisible[1]);
    // The next change is applied, then the deferred one is sent and applied
    // (the scroll view then puts the bars back as the content needs them).
    auto* recorder = static_cast<TBarRecorder*>(NewObjectOfClass(&TBarRecorder::ClassRef()));
    // Placed inside the grid, so it hears of a change only if the notice travels down through the
    // content.
    recorder->InitView(nullptr, grid_, VPoint{}, VPoint{1, 1}, kSizeFixed, kSizeFixed);
    // While this flag stands, reports are merely stored; it has to be lowered before one can be
    // applied.
    scroller_->fApplying = false;
    report(vBar_, false);
    EXPECT_FALSE(scroller_->fApplying);
    EXPECT_FALSE(scroller_->fDeferredEvent);
    // A lower bound, because the scroll view's own corrections may add further changes; only the
    // first is fixed, the report just sent.
    ASSERT_GE(recorder->fChanges.size(), 1u);
    EXPECT_EQ(recorder->fChanges[0], (std::pair<int32_t, bool>{0, false}));
    // Changes of both bars came in while that one was applied; the last one
    // alone travels in the deferred event, yet the flags end as the scroll
    // view shows the bars.
    EXPECT_EQ(scroller_->fBarVisible[0], ui::HIViewIsVisible(vBar_));
    EXPECT_EQ(scroller_->fBarVisible[1], ui::HIViewIsVisible(hBar_));
    EXPECT_TRUE(scroller_->IsScrollBarVisible(0));
    EXPECT_FALSE(scroller_->IsScrollBarVisible(1));
}

TEST(SynchScrollers, ASecondaryFollowsOnlyItsDirections) {
    auto* primary = MakeScroller<TPrimaryScroller>({100, 100}, {1000, 1000});
    auto* rowHeader = MakeScroller<TSecondaryScroller>({100, 40}, {1000, 40});
    // The factors are horizontal 0 and vertical 1, so the row header follows up and down only.
    primary->AddSecondary(rowHeader, 0, 1);
    ASSERT_NE(primary->fSecondaries, nullptr);
    // Reports a finished scroll to x 30, y 50. The primary stores it as its translation, and the
    // secondary receives just the 50 as a relative request.
    primary->ScrolledTo(nullptr, CGPoint{30, 50}, CGPoint{30, 50});
    EXPECT_EQ(primary->fTranslation, (VPoint{50, 30}));
    EXPECT_EQ(rowHeader->fPendingKind, 1);
    EXPECT_EQ(rowHeader->fPendingX, 0.0f);
    EXPECT_EQ(rowHeader->fPendingY, 50.0f);
    // The two scrollers drive each other, so the mark must be down again afterwards, or later
    // scrolling could be taken for part of this one.
    EXPECT_FALSE(rowHeader->fSynchronising);
    // Scrolling the secondary sideways does not move the primary; down does.
    rowHeader->ScrollBy(25, 0, true);
    // The primary has no platform view, so a forwarded request would still be pending here; kind 0
    // means none was made.
    EXPECT_EQ(primary->fPendingKind, 0);
    rowHeader->ScrollBy(0, 7, true);
    EXPECT_EQ(primary->fPendingKind, 1);
    EXPECT_EQ(primary->fPendingY, 7.0f);
    // Resizing follows the factors: the height only.
    primary->Resize(200, 180, false);
    // The height goes from 100 to 180 with the primary, while the width keeps its 40 although the
    // primary's became 200.
    EXPECT_EQ(rowHeader->fSize, (VPoint{180, 40}));
    // Unlinks both sides before either is freed, so neither is left pointing at the other; with
    // the last secondary gone the list itself is null.
    primary->RemoveSecondary(rowHeader);
    EXPECT_EQ(primary->fSecondaries, nullptr);
    EXPECT_EQ(rowHeader->fPrimary, nullptr);
    rowHeader->Free();
    primary->Free();
}

// A window fitted to the (fixed) screen of the test platform when it shows.
class WindowFitting : public PlainApplicationTest {
protected:
    // A test that frees its window itself must set window_ to null, or it would be freed again
    // here. The window goes before the base class tears down.
    void TearDown() override {
        if (window_)
            window_->Free();
        PlainApplicationTest::TearDown();
    }
    // A fixed-size document window with a fitting scroller filling it.
    void Make(VPoint size) {
        ViewRecordBytes record;
        record.PutView("wind", VPoint{30, 40}, size);
        record.PutWindow(1025, 0, 0, "Hoch");
        window_ = new TWindow();
        int32_t position = 0;
        // Reads the window from the record bytes as it would from a resource, starting at position
        // 0.
        window_->InitFromResource(nullptr, nullptr, record.bytes.data(), static_cast<int32_t>(record.bytes.size()),
                                  position);
        window_->AttachHIView();
        // The content is twice as high as the scroller and equally wide, so there is something to
        // scroll vertically; a horizontal bar is not asked for.
        scroller_ = MakeScroller<TWindowMaxSizeScroller>(size, VPoint{size.v * 2, size.h}, true, false);
        // The scroller was made without a superview. It joins the window, which already has its
        // platform view, before its own view is attached; the window handler the tests depend on
        // must exist afterwards.
        window_->AddSubView(scroller_);
        scroller_->AttachHIView();
        ASSERT_NE(scroller_->fWindowHandler, nullptr);
    }

    TWindow* window_ = nullptr;
    TWindowMaxSizeScroller* scroller_ = nullptr;
};

TEST_F(WindowFitting, ATallWindowIsShortenedToTheScreenWidenedAndResizableOnlyUpToItsHeight) {
    const cg::Rect screen = ui::GetAvailableWindowPositioningBounds();
    // Higher than the screen by 200, whatever size the screen has.
    const auto tall = static_cast<int32_t>(screen.size.height) + 200;
    Make(VPoint{tall, 300});
    ASSERT_FALSE(window_->fResizable);
    window_->Show(true, true);

    const cg::Rect structure = ui::GetWindowStructureBounds(window_->fWindow);
    // The structure bounds include the window's frame, so the whole window has to fit on the
    // screen, not just its content.
    EXPECT_GE(structure.origin.y, screen.origin.y);
    EXPECT_LE(structure.origin.y + structure.size.height, screen.origin.y + screen.size.height);
    EXPECT_LT(window_->fSize.v, tall);
    // The shortened content needs a vertical bar, and the window grows by the bar's width so that
    // the content keeps its 300.
    const int32_t width = 300 + GetScrollBarWidth();
    EXPECT_EQ(window_->fSize.h, width);
    EXPECT_EQ(static_cast<int32_t>(ui::GetWindowContentBounds(window_->fWindow).size.width), width);
    EXPECT_TRUE(window_->fResizable);
    EXPECT_NE(ui::GetWindowAttributes(window_->fWindow) & ui::kWindowResizableAttribute, 0u);
    // Equal minimum and maximum widths leave only the height adjustable, up to the height the
    // window had before it was shortened.
    EXPECT_EQ(window_->fMinimumSize.h, width);
    EXPECT_EQ(window_->fMaximumSize.h, width);
    EXPECT_EQ(window_->fMaximumSize.v, tall);
}

TEST_F(WindowFitting, AWindowThatFitsKeepsItsSizeAndStaysFixed) {
    Make(VPoint{200, 300});
    window_->Show(true, true);
    // The width stays at 300 as well: no room is added for a bar unless the window was shortened.
    EXPECT_EQ(window_->fSize, (VPoint{200, 300}));
    EXPECT_FALSE(window_->fResizable);
    EXPECT_EQ(ui::GetWindowAttributes(window_->fWindow) & ui::kWindowResizableAttribute, 0u);
}

TEST_F(WindowFitting, ASheetIsFittedWhenItsTransitionEnds) {
    const cg::Rect screen = ui::GetAvailableWindowPositioningBounds();
    const auto tall = static_cast<int32_t>(screen.size.height) + 100;
    Make(VPoint{tall, 300});
    ui::WindowRef parent = nullptr;
    // A sheet needs a parent window, so a plain one is made and shown first.
    ASSERT_EQ(ui::CreateNewWindow(6, ui::kWindowCompositingAttribute, cg::Rect{{40, 40}, {500, 200}}, parent),
              ui::noErr);
    ui::ShowWindow(parent);
    // Shows the sheet through the platform rather than window_->Show, so the fitting has to come
    // from the window's events. It is expected to be done when this call returns.
    ASSERT_EQ(ui::ShowSheetWindow(window_->fWindow, parent), ui::noErr);
    EXPECT_LT(window_->fSize.v, tall);
    EXPECT_EQ(window_->fMaximumSize.v, tall);
    // The sheet goes before its parent, and the null keeps TearDown from freeing it a second time.
    window_->Free();
    window_ = nullptr;
    ui::DisposeWindow(parent);
}

} // namespace

}  // namespace UScroller_test
