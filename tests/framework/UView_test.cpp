// Views on real system views (Qt offscreen): sizing by determiners and the
// far edge, the strips a resize marks on the platform view, conversions,
// the system-view class's answers, and input that travels from synthesized
// presses and keys through the platform to the views' handlers: clicks that
// fall through to the superview, Tab order, contextual menus, help tags from
// an 'hdlg' fixture and drags. A window with a small view tree is grabbed
// and read back pixel by pixel.
#include <stdlib.h>

#include <Qt>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ApplicationTestSupport.h"
#include "UApplication.h"
#include "UCommand.h"
#include "UFailure.h"
#include "UMacApp.h"
#include "UToolboxUtilities.h"
#include "UView.h"
#include "ui/Alerts.h"
#include "ui/Views.h"

namespace UView_test {

namespace {

// Arguments run x, y, width, height, while VPoint and VRect put the vertical value first. R(0, 0,
// 300, 200) therefore covers the same area as a view of size VPoint{200, 300}.
cg::Rect R(float x, float y, float w, float h) { return cg::Rect{{x, y}, {w, h}}; }
// Pixels are read as alpha, red, green, blue from the top byte down, so an opaque colour begins
// with FF and an untouched pixel of a fresh bitmap is plain 0.
constexpr uint32_t kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF, kWhite = 0xFFFFFFFF;

// A window stand-in: the root of a tree on a system window's content view,
// remembering its target view and moving the target on Tab.
class TTestWindow : public TView, public TargetViewHolder {
    MA_DECLARE_CLASS(TTestWindow)
public:
    // The system window has to exist before AttachHIView, because NewHIView takes its content view
    // from fWindow. The size is built height first: a 300 × 200 content becomes VPoint{200, 300}.
    // The window starts out as its own target view.
    void InitTestWindow(cg::Rect content) {
        EXPECT_EQ(ui::CreateNewWindow(6, ui::kWindowCompositingAttribute, content, fWindow), ui::noErr);
        InitViewEx(nullptr, nullptr, VPoint{}, VPoint{static_cast<int32_t>(content.size.height),
                                                      static_cast<int32_t>(content.size.width)},
                   kSizeVariable, kSizeVariable, true, true, ui::FourCC("wind"));
        fTargetView = this;
        AttachHIView();
    }
    // Hands out the window's existing content view instead of making a new one. The retain gives
    // the view tree a reference of its own, so that releasing it does not use up the one the
    // window holds.
    ui::HIViewRef NewHIView() override {
        ui::HIViewRef content = ui::GetContentView(fWindow);
        ui::RetainSystemView(content);
        return content;
    }
    // The control reference is the way back from the system view to its view object.
    // EventsForAFreedViewAreDropped checks the same link from the other end, where it must be null
    // after Free.
    void ConfigureHIView() override { ui::SetControlReference(fHIView, this); }
    TView* GetWindow() override { return this; }
    bool WantsToBeTarget() override { return false; }
    TView* GetTargetView() override { return fTargetView; }
    // A null view makes the window itself the target again, the state InitTestWindow sets up. The
    // second argument has no influence here.
    void SetTargetView(TView* view, bool) override { fTargetView = view ? view : this; }
    // Records the new target when a view announces it. The source is cast without a check, so the
    // sender of kEventBecameTarget has to be a view. The event goes on to TView in either case.
    void DoEvent(TMAObject* source, int16_t number) override {
        if (number == kEventBecameTarget)
            fTargetView = static_cast<TView*>(source);
        TView::DoEvent(source, number);
    }
    // Without a candidate nothing happens and the old target stays, which
    // AWindowWithoutFieldsKeepsItsTargetOnTab relies on.
    void SelectNextTarget(bool backwards) override {
        if (TView* next = NextTargetCandidate(backwards))
            next->TakeTarget();
    }
    // fWindow is copied first because the member must not be read once TView::Free has run. The
    // window goes last, so the view tree is taken down while its system window still exists.
    void Free() override {
        ui::WindowRef window = fWindow;
        TView::Free();
        ui::DisposeWindow(window);
    }
    ui::WindowRef fWindow = nullptr;
    TView* fTargetView = nullptr;
};

// A view that records what reaches it and draws its colour.
class TProbeView : public TView {
    MA_DECLARE_CLASS(TProbeView)
public:
    // Off by default, so that a view takes part in the Tab order only where a test sets
    // fWantsTarget.
    bool WantsToBeTarget() override { return fWantsTarget; }
    // Notes the press in the view's own coordinates and returns the command the test has prepared,
    // or null for none. fClickCommand is not cleared here, so a test whose command may be freed on
    // completion sends no second click after setting it.
    TCommand* DoMouseCommand(VPoint point, EventInfo& event, VPoint) override {
        fClicks.push_back(point);
        fLastClickCount = event.clickCount;
        return fClickCommand;
    }
    // Only counts; nothing is passed to the base class. SuperViewResized below does pass its call
    // on, since views that fill their superview or stick to its far edge are adjusted in answer to
    // it.
    void SubViewResized(TView*, VPoint) override { ++fSubViewResized; }
    void SuperViewResized(VPoint delta, bool invalidate) override {
        ++fSuperViewResized;
        TView::SuperViewResized(delta, invalidate);
    }
    void SetupContextMenu(TContextMenuItemList* list) override {
        ++fContextMenus;
        TView::SetupContextMenu(list);
    }
    // The ink covers pixels 10 to 19 in both directions and leaves the rest alone, so (15, 15)
    // shows the colour and (2, 2) shows whatever was there before. Without fInk the call is only
    // counted.
    void Draw(cg::Context* context, const cg::Shape*) override {
        if (fInk) {
            context->SetFillColor(*fInk);
            context->FillRect(R(10, 10, 10, 10));
        }
        ++fDraws;
    }
    // Agrees to every drag, so a refusal seen in a test must come from the framework's own checks
    // and not from the view.
    bool CanAcceptDrag(ui::DragRef) override { return true; }

    bool fWantsTarget = false;
    // Not owned by the view: who frees it depends on fFreeOnCompletion, and the tests that turn
    // that off free the command themselves.
    TCommand* fClickCommand = nullptr;
    std::vector<VPoint> fClicks;
    int16_t fLastClickCount = 0;
    int fSubViewResized = 0, fSuperViewResized = 0, fContextMenus = 0, fDraws = 0;
    std::optional<cg::Color> fInk;
};

MA_DEFINE_CLASS(TTestWindow, TView)
MA_DEFINE_CLASS(TProbeView, TView)

// The fake context-menu list: counts what it was asked to show.
int gPopUps = 0;
// Holds the last position only. SetUp resets gPopUps but not this, so it means something only
// after the counter has gone up.
QDPoint gPopUpAt = 0;
// Overrides PopUp without calling the base class, so no real menu opens and waits for a choice
// that would not come in a test run.
class TFakeContextMenuList : public TContextMenuItemList {
    MA_DECLARE_CLASS(TFakeContextMenuList)
public:
    void PopUp(QDPoint global) override {
        ++gPopUps;
        gPopUpAt = global;
    }
};
MA_DEFINE_CLASS(TFakeContextMenuList, TContextMenuItemList)

class Views : public testing::Test {
protected:
    // The parameterized fixtures below inherit this, so it runs once for each of their suites as
    // well and has to bear repeated calls in one process.
    static void SetUpTestSuite() { StartWidgetsOffscreen(); }
    // Puts the process-wide state the views depend on into a known condition: application,
    // no-changes command, menu list maker, pop-up counter and current drag. TearDown restores or
    // frees what is replaced here.
    void SetUp() override {
        app_ = new TApplication();
        StartTestApplication(app_);
        savedNoChanges_ = gNoChangesCommand;
        // A command of the test's own lets DoKeyCommand's answer be compared by pointer. The
        // previous one is kept in savedNoChanges_ and put back in TearDown.
        gNoChangesCommand = new TNoChangesCommand();
        gNoChangesCommand->InitNoChangesCommand(0, nullptr, nullptr, nullptr);
        SetContextMenuItemListMaker([]() -> TContextMenuItemList* { return new TFakeContextMenuList(); });
        gPopUps = 0;
        // A drag source set by an earlier test would still be remembered, as
        // ADragIsRefusedOnTheViewItStartedIn does not clear it.
        SetCurrentDrag(nullptr, nullptr, 0);
    }
    void TearDown() override {
        // Frees the roots in reverse order of creation. Subviews are not in the list, because they
        // go with their superview. The application and the no-changes command are freed
        // afterwards, so both still exist while the views are taken down.
        for (auto it = roots_.rbegin(); it != roots_.rend(); ++it)
            (*it)->Free();
        SetContextMenuItemListMaker(nullptr);
        app_->Free();
        gNoChangesCommand->Free();
        gNoChangesCommand = savedNoChanges_;
    }
    TTestWindow* NewWindow(cg::Rect content) {
        auto* window = new TTestWindow();
        window->InitTestWindow(content);
        roots_.push_back(window);
        return window;
    }
    // The view joins its superview in InitView before its system view is attached. With attach
    // false it has no system view, which is enough for tests of pure geometry.
    TProbeView* NewView(TView* super, VPoint location, VPoint size, int16_t hDet = kSizeFixed,
                        int16_t vDet = kSizeFixed, bool attach = true) {
        auto* view = new TProbeView();
        view->InitView(nullptr, super, location, size, hDet, vDet);
        if (attach)
            view->AttachHIView();
        // Only a view without superview is recorded for TearDown. A test may therefore free a
        // subview itself without it being freed a second time, but must leave roots alone.
        if (!super)
            roots_.push_back(view);
        return view;
    }
    TApplication* app_ = nullptr;
    TNoChangesCommand* savedNoChanges_ = nullptr;
    std::vector<TView*> roots_;
};

// ------------------------------------------------------------ sizing

struct DeterminerCase {
    const char* name;
    int16_t determiner;
    int32_t expectedWidth; // superview 300 wide, content (current) 40, proposed 77
};

class SizeDeterminers : public Views, public testing::WithParamInterface<DeterminerCase> {};

// Only the horizontal determiner varies. The three possible sources have different widths
// (superview 300, current 40, proposed 77), so the result tells which one ComputeSize used. It
// changes the size in place.
TEST_P(SizeDeterminers, ComputeSizeTakesItsSourcePerDirection) {
    const DeterminerCase& c = GetParam();
    TProbeView* super = NewView(nullptr, {}, VPoint{200, 300}, kSizeFixed, kSizeFixed, false);
    TProbeView* view = NewView(super, {}, VPoint{20, 40}, c.determiner, kSizeFixed, false);
    VPoint size{55, 77};
    view->ComputeSize(size);
    EXPECT_EQ(size.h, c.expectedWidth);
    EXPECT_EQ(size.v, 55); // the fixed vertical keeps the value passed in
}

INSTANTIATE_TEST_SUITE_P(
    Views, SizeDeterminers,
    testing::Values(DeterminerCase{"SuperView", kSizeSuperView, 300}, DeterminerCase{"Fixed", kSizeFixed, 77},
                    // Without print handler the page determiners use the content size.
                    DeterminerCase{"PageWithoutHandler", kSizePage, 40},
                    DeterminerCase{"FillPagesWithoutHandler", kSizeFillPages, 40},
                    DeterminerCase{"Variable", kSizeVariable, 40}, DeterminerCase{"AsIs", kSizeAsIs, 40},
                    DeterminerCase{"UnknownIsContent", 9, 40}),
    [](const testing::TestParamInfo<DeterminerCase>& info) { return std::string(info.param.name); });

// The negative height -100 is stored as 100 and marks the vertical direction as stuck; the
// positive width 50 leaves the horizontal one free. Index 0 of fStickToFarEdge is vertical, index
// 1 horizontal.
TEST_F(Views, NegativeSizeSticksToTheFarEdgeWhenTheSuperviewGrows) {
    TProbeView* super = NewView(nullptr, {}, VPoint{200, 300}, kSizeFixed, kSizeFixed, false);
    TProbeView* bottom = NewView(super, VPoint{150, 10}, VPoint{-100, 50}, kSizeAsIs, kSizeAsIs, false);
    TProbeView* filler = NewView(super, VPoint{0, 0}, VPoint{10, 10}, kSizeSuperView, kSizeSuperView, false);
    EXPECT_EQ(bottom->fSize, (VPoint{100, 50}));
    EXPECT_TRUE(bottom->fStickToFarEdge[0]);
    EXPECT_FALSE(bottom->fStickToFarEdge[1]);
    // Resize takes width before height, the reverse of VPoint. The height goes from 200 to 260, so
    // the stuck view moves from 150 to 210, while the 50 gained in width leaves its horizontal
    // position at 10.
    super->Resize(350, 260, false);
    EXPECT_EQ(bottom->fLocation, (VPoint{210, 10})); // moved down by 60, not sideways
    EXPECT_EQ(bottom->fSize, (VPoint{100, 50}));
    EXPECT_EQ(filler->fSize, (VPoint{260, 350}));
}

// The superview was made as VPoint{200, 300}, so Resize(300, 200) changes nothing and neither side
// is told. Only the step from width 20 to 25 produces a message, and exactly one.
TEST_F(Views, ResizingToTheSameSizeSendsNothing) {
    TProbeView* super = NewView(nullptr, {}, VPoint{200, 300});
    TProbeView* sub = NewView(super, {}, VPoint{20, 20}, kSizeSuperView, kSizeSuperView);
    super->Resize(300, 200, true);
    EXPECT_EQ(sub->fSuperViewResized, 0);
    EXPECT_EQ(super->fSubViewResized, 0);
    sub->Resize(20, 20, true);
    EXPECT_EQ(super->fSubViewResized, 0);
    sub->Resize(25, 20, true);
    EXPECT_EQ(super->fSubViewResized, 1);
}

TEST_F(Views, ResizeMarksTheStripsBetweenOldAndNewEdgesOnTheSuperview) {
    TTestWindow* window = NewWindow(R(0, 0, 300, 300));
    TProbeView* view = NewView(window, VPoint{10, 20}, VPoint{50, 100});
    ui::ShowWindow(window->fWindow);
    // Showing the window marks areas for drawing. The flush clears them, so that what is found
    // after the resize comes from the resize alone.
    ui::HIWindowFlush(window->fWindow);
    ASSERT_TRUE(ui::HIViewGetNeedsDisplay(window->fHIView).IsEmpty());
    view->Resize(130, 40, true); // right edge 120 -> 150, bottom 60 -> 50
    const cg::Shape marked = ui::HIViewGetNeedsDisplay(window->fHIView);
    // Each strip spans the larger extent of the other direction. The right one is 30 wide and
    // keeps the old height 50, the bottom one is 10 high and takes the new width 130. They overlap
    // in a 30 × 10 corner, which the union counts once.
    cg::Shape expected = cg::Shape(R(120, 10, 30, 50)).Union(cg::Shape(R(20, 50, 130, 10)));
    EXPECT_TRUE(marked == expected);
    // Growing leftwards is not possible: only far edges move. An empty
    // rectangle marks nothing.
    ui::HIWindowFlush(window->fWindow);
    // VRect runs top, left, bottom, right. Here the bottom 40 lies above the top 50, and in the
    // next call the right edge 40 lies left of the left edge 50; both count as empty.
    window->InvalidateRect(VRect{50, 10, 40, 30});
    window->InvalidateRect(VRect{10, 50, 30, 40});
    EXPECT_TRUE(ui::HIViewGetNeedsDisplay(window->fHIView).IsEmpty());
    window->InvalidateRect(VRect{10, 10, 10, 30}); // zero height is no inversion
    EXPECT_TRUE(ui::HIViewGetNeedsDisplay(window->fHIView).IsEmpty());
}

// QuickDraw coordinates have 16 bits, so 40000 would not fit. The left edge 40000 and the right
// edge 40010 are both limited to 30000, which leaves the frame without width, while the vertical 5
// passes unchanged.
TEST_F(Views, QDFrameIsClampedAndExtentConverts) {
    TProbeView* view = NewView(nullptr, VPoint{5, 40000}, VPoint{10, 10}, kSizeFixed, kSizeFixed, false);
    const QDRect frame = view->GetQDFrame();
    EXPECT_EQ(QDPointH(frame.topLeft), 30000);
    EXPECT_EQ(QDPointV(frame.topLeft), 5);
    EXPECT_EQ(QDPointH(frame.botRight), 30000);
}

// The calls that would reach a system view must still update the view's own fields. MoveTo and
// Resize take the horizontal value first, so MoveTo(30, 40) ends as VPoint{40, 30}.
TEST_F(Views, AViewWithoutSystemViewMovesResizesAndHides) {
    TProbeView* view = NewView(nullptr, VPoint{1, 2}, VPoint{10, 20}, kSizeFixed, kSizeFixed, false);
    view->MoveTo(30, 40, true);
    view->Resize(50, 60, true);
    view->Show(false, true);
    view->Invalidate();
    view->InvalidateRect(VRect{0, 0, 5, 5});
    EXPECT_EQ(view->fLocation, (VPoint{40, 30}));
    EXPECT_EQ(view->fSize, (VPoint{60, 50}));
    EXPECT_FALSE(view->IsShown());
    // Without a system view there is no window to convert to: the point comes back as it is, and
    // the view's location (40, 30) is not added.
    EXPECT_EQ(view->VPointToWindow(VPoint{3, 4}), (VPoint{3, 4}));
}

TEST_F(Views, AViewRecordGivesIdentifierGeometryFlagsAndItsLength) {
    // identifier, location (v, h), size (v, h), flags: enabled, shown, h
    // determiner 3, v determiner 2; then the text "xy" padded to even.
    const uint8_t record[] = {0, 0, 0, 0,    'a', 'b', 'c', 'd', 0, 0, 0, 5,   0, 0, 0, 6,
                              0xFF, 0xFF, 0xFF, 0xF6, 0, 0, 0, 20, 0xDA, 0, 0, 0, 0, 0, 2, 'x', 'y', 0, 0xEE};
    auto* view = new TProbeView();
    int32_t position = 0;
    view->InitFromResource(nullptr, nullptr, record, sizeof(record), position);
    roots_.push_back(view);
    // The record has 35 bytes. Reading stops at 34, after the padding byte, so the closing 0xEE
    // shows that nothing beyond the text was consumed.
    EXPECT_EQ(position, 34);
    EXPECT_EQ(view->fIdentifier, ui::FourCC("abcd"));
    EXPECT_EQ(view->fLocation, (VPoint{5, 6}));
    // The stored height is -10. It is kept as 10, and the sign lives on in fStickToFarEdge, just
    // as for a size passed to InitView.
    EXPECT_EQ(view->fSize, (VPoint{10, 20}));
    EXPECT_TRUE(view->fStickToFarEdge[0]);
    EXPECT_TRUE(view->fViewEnabled);
    EXPECT_TRUE(view->fShown);
    // Like fStickToFarEdge, the determiners are indexed by direction: 1 is horizontal, 0 vertical.
    EXPECT_EQ(view->fSizeDeterminer[1], 3);
    EXPECT_EQ(view->fSizeDeterminer[0], 2);
    // A record cut inside its text is refused.
    auto* cut = new TProbeView();
    position = 0;
    try {
        // The text starts at offset 31, so a length of 32 leaves room for only one of its two
        // characters.
        cut->InitFromResource(nullptr, nullptr, record, 32, position);
        ADD_FAILURE() << "no failure";
        cut->Free();
    } catch (const TMAException& failure) {
        EXPECT_EQ(failure.error, -192);
        // Initialization broke off, so the half-built view is given up with ShallowFree instead of
        // Free. It was never put into roots_, so TearDown does not touch it.
        cut->ShallowFree();
    }
}

TEST_F(Views, RemovingTheLastSubviewFreesTheList) {
    TProbeView* super = NewView(nullptr, {}, VPoint{10, 10}, kSizeFixed, kSizeFixed, false);
    TProbeView* sub = NewView(super, {}, VPoint{5, 5}, kSizeFixed, kSizeFixed, false);
    EXPECT_EQ(super->CountSubViews(), 1);
    sub->Free();
    EXPECT_EQ(super->CountSubViews(), 0);
    // The list itself must be gone, not merely empty: fSubViews is null again.
    EXPECT_EQ(super->fSubViews, nullptr);
}

// ------------------------------------------------------------ conversions and the class handler

TEST_F(Views, PointsConvertBetweenNestedViewsTheWindowAndTheScreen) {
    TTestWindow* window = NewWindow(R(100, 50, 300, 300));
    TProbeView* outer = NewView(window, VPoint{20, 10}, VPoint{200, 200});
    TProbeView* inner = NewView(outer, VPoint{40, 30}, VPoint{50, 50});
    // Shifts outer's contents by 5 horizontally and 7 vertically, as scrolling does. The
    // conversions below have to subtract this origin wherever they pass through outer.
    ASSERT_EQ(ui::HIViewSetBoundsOrigin(outer->fHIView, 5, 7), ui::noErr);
    ui::ShowWindow(window->fWindow);
    // Vertically 20 + 40 - 7 gives 53, horizontally 10 + 30 - 5 gives 35. The screen position adds
    // the window's content origin: 50 + 53 = 103 and 100 + 35 = 135.
    EXPECT_EQ(inner->VPointToWindow(VPoint{0, 0}), (VPoint{53, 35}));
    EXPECT_EQ(inner->VPointFromWindow(VPoint{53, 35}), (VPoint{0, 0}));
    // A single step up adds only inner's location, 40 + 1 and 30 + 2. The result is in outer's own
    // coordinates, so the shifted origin does not enter.
    EXPECT_EQ(inner->VPointToSuperView(VPoint{1, 2}), (VPoint{41, 32}));
    const QDPoint global = inner->VPointToGlobal(VPoint{0, 0});
    EXPECT_EQ(QDPointH(global), 135);
    EXPECT_EQ(QDPointV(global), 103);
    EXPECT_EQ(inner->GlobalToVPoint(global), (VPoint{0, 0}));
    // The visible part of a view partly outside its superview.
    TProbeView* wide = NewView(outer, VPoint{180, 180}, VPoint{100, 100});
    QDPoint topLeft = 0, bottomRight = 0;
    wide->GetGlobalVisibleBounds(topLeft, bottomRight);
    EXPECT_EQ(QDPointH(topLeft), 100 + 10 + 180 - 5);
    EXPECT_EQ(QDPointH(bottomRight), 100 + 10 + 200); // cut at outer's right edge
}

struct HitCase {
    const char* name;
    cg::Point point;
    int16_t part;
};
class HitTests : public Views, public testing::WithParamInterface<HitCase> {};

// The view is 30 wide and 20 high. Points are x before y in its own coordinates; the near edges
// belong to it, the far edges do not, so x = 29.9 hits and x = 30 misses. A miss is still an
// answered event, with noErr and part 0.
TEST_P(HitTests, ContentPartInsideTheExtentOnly) {
    TTestWindow* window = NewWindow(R(0, 0, 100, 100));
    TProbeView* view = NewView(window, VPoint{10, 10}, VPoint{20, 30});
    auto event = ui::NewEvent(ui::kEventClassControl, ui::kEventControlHitTest);
    event->Set(ui::kEventParamMouseLocation, ui::typeHIPoint, GetParam().point);
    ASSERT_EQ(ui::SendEventToEventTarget(event, ui::HIViewGetEventTarget(view->fHIView)), ui::noErr);
    // Starts at a value that no case expects, so a part that was never written cannot pass for the
    // 0 of a miss.
    int16_t part = -1;
    ASSERT_EQ(event->Get(ui::kEventParamControlPart, ui::typeControlPartCode, part), ui::noErr);
    EXPECT_EQ(part, GetParam().part);
}

INSTANTIATE_TEST_SUITE_P(Views, HitTests,
                         testing::Values(HitCase{"Origin", {0, 0}, 100}, HitCase{"JustInside", {29.9f, 19.9f}, 100},
                                         HitCase{"RightEdge", {30, 5}, 0}, HitCase{"BottomEdge", {5, 20}, 0},
                                         HitCase{"Negative", {-0.1f, 5}, 0}),
                         [](const testing::TestParamInfo<HitCase>& info) { return std::string(info.param.name); });

TEST_F(Views, FocusRequestsAnswerByTheFocusHeld) {
    TTestWindow* window = NewWindow(R(0, 0, 100, 100));
    TProbeView* view = NewView(window, VPoint{10, 10}, VPoint{20, 30});
    // Sends one focus request to the view and returns the part stored back in the same event. The
    // start value -99 tells a missing parameter from a real answer.
    auto ask = [&](int16_t requested) {
        auto event = ui::NewEvent(ui::kEventClassControl, ui::kEventControlSetFocusPart);
        event->Set(ui::kEventParamControlPart, ui::typeControlPartCode, requested);
        ui::SendEventToEventTarget(event, ui::HIViewGetEventTarget(view->fHIView));
        int16_t part = -99;
        event->Get(ui::kEventParamControlPart, ui::typeControlPartCode, part);
        return part;
    };
    EXPECT_EQ(ask(-1), 100);
    EXPECT_EQ(ask(-2), 100);
    EXPECT_EQ(ask(100), 100); // stored back unchanged
    view->SetKeyboardFocus(true);
    EXPECT_EQ(ui::GetKeyboardFocus(window->fWindow), view->fHIView);
    // The same request that was answered with 100 now gives 0, because the view already holds the
    // keyboard focus.
    EXPECT_EQ(ask(-1), 0);
    view->SetKeyboardFocus(false);
    EXPECT_EQ(ui::GetKeyboardFocus(window->fWindow), nullptr);
}

// ------------------------------------------------------------ input

TEST_F(Views, ClicksOnHiddenOrDisabledViewsReachTheSuperviewConverted) {
    TTestWindow* window = NewWindow(R(0, 0, 200, 200));
    TProbeView* back = NewView(window, VPoint{0, 0}, VPoint{200, 200});
    TProbeView* front = NewView(back, VPoint{50, 40}, VPoint{60, 60});
    ui::ShowWindow(window->fWindow);

    ui::SynthesizeClick(front->fHIView, {5, 6}, ui::kMouseButtonPrimary, 0);
    ASSERT_EQ(front->fClicks.size(), 1u);
    // The click is given as x 5, y 6 and arrives as v 6, h 5.
    EXPECT_EQ(front->fClicks[0], (VPoint{6, 5}));
    EXPECT_TRUE(back->fClicks.empty());

    front->SetViewEnabled(false, false);
    // The press still goes to front's system view, but the disabled view passes it on. Back gets
    // it in its own coordinates: v 50 + 6 = 56, h 40 + 5 = 45.
    ui::SynthesizeClick(front->fHIView, {5, 6}, ui::kMouseButtonPrimary, 0);
    EXPECT_EQ(front->fClicks.size(), 1u);
    ASSERT_EQ(back->fClicks.size(), 1u);
    EXPECT_EQ(back->fClicks[0], (VPoint{56, 45}));

    // A hidden view does not get the press at all; the one behind does.
    front->SetViewEnabled(true, false);
    front->Show(false, false);
    // Aims at back directly, at the very spot where the hidden front lies, so the expected point
    // is the same 56, 45.
    ui::SynthesizeClick(back->fHIView, {45, 56}, ui::kMouseButtonPrimary, 0);
    EXPECT_EQ(front->fClicks.size(), 1u);
    ASSERT_EQ(back->fClicks.size(), 2u);
    EXPECT_EQ(back->fClicks[1], (VPoint{56, 45}));
}

TEST_F(Views, AContextualClickIsHandledTwice) {
    TTestWindow* window = NewWindow(R(0, 0, 200, 200));
    TProbeView* view = NewView(window, VPoint{20, 30}, VPoint{60, 60});
    ui::ShowWindow(window->fWindow);
    ui::SynthesizeClick(view->fHIView, {5, 6}, ui::kMouseButtonSecondary, 0);
    EXPECT_EQ(view->fClicks.size(), 1u); // first as a click
    EXPECT_EQ(gPopUps, 0);
    app_->ProcessNextEvent(false); // then as the deferred menu event
    EXPECT_EQ(view->fContextMenus, 1);
    EXPECT_EQ(gPopUps, 1);
    // The menu must open at the pressed point in screen coordinates, although it is shown only
    // when the deferred event is processed.
    const QDPoint expected = view->VPointToGlobal(VPoint{6, 5});
    EXPECT_EQ(gPopUpAt, expected);
}

TEST_F(Views, TabAndShiftTabWrapAroundTheFields) {
    TTestWindow* window = NewWindow(R(0, 0, 200, 200));
    TProbeView* group = NewView(window, VPoint{0, 0}, VPoint{200, 200});
    TProbeView* a = NewView(group, VPoint{0, 0}, VPoint{10, 10});
    TProbeView* b = NewView(group, VPoint{20, 0}, VPoint{10, 10});
    TProbeView* hidden = NewView(group, VPoint{40, 0}, VPoint{10, 10});
    TProbeView* c = NewView(group, VPoint{60, 0}, VPoint{10, 10});
    // The order of creation is the Tab order: a, b, hidden, c. The group and the window do not
    // want the target and must be passed over.
    for (TProbeView* v : {a, b, hidden, c})
        v->fWantsTarget = true;
    hidden->Show(false, false);
    ui::ShowWindow(window->fWindow);
    ASSERT_TRUE(c->BecomeTarget());
    EXPECT_EQ(window->GetTargetView(), c);
    ui::SynthesizeKey(window->fWindow, Qt::Key_Tab, 0, u"\t");
    EXPECT_EQ(gTarget, a); // wrapped from the last to the first
    // Qt reports Shift-Tab as a key of its own, Key_Backtab, and not as Key_Tab with a modifier.
    ui::SynthesizeKey(window->fWindow, Qt::Key_Backtab, Qt::ShiftModifier, u"\t");
    EXPECT_EQ(gTarget, c); // and back from the first to the last, past the hidden one
    ui::SynthesizeKey(window->fWindow, Qt::Key_Backtab, Qt::ShiftModifier, u"\t");
    EXPECT_EQ(gTarget, b);
    // The system's keyboard focus has to follow the framework's target, otherwise later keys would
    // go to another view.
    EXPECT_EQ(ui::GetKeyboardFocus(window->fWindow), b->fHIView);
}

TEST_F(Views, AWindowWithoutFieldsKeepsItsTargetOnTab) {
    TTestWindow* window = NewWindow(R(0, 0, 100, 100));
    TProbeView* plain = NewView(window, VPoint{0, 0}, VPoint{50, 50});
    ui::ShowWindow(window->fWindow);
    app_->SetTarget(plain);
    EventInfo info;
    // Neither the view nor the window wants to be target, so there is no candidate to move to. The
    // key still counts as dealt with and gives the no-changes command that SetUp installed.
    EXPECT_EQ(plain->DoKeyCommand(9, 48, info), gNoChangesCommand);
    EXPECT_EQ(gTarget, plain);
}

TEST_F(Views, ADragIsRefusedOnTheViewItStartedIn) {
    TTestWindow* window = NewWindow(R(0, 0, 100, 100));
    TProbeView* source = NewView(window, VPoint{0, 0}, VPoint{50, 50});
    TProbeView* other = NewView(window, VPoint{50, 50}, VPoint{50, 50});
    ui::DragData drag;
    drag.flavors.push_back({"text/plain", "Miete"});
    // Names source as the view the drag began in. Both views would accept any drag, so this alone
    // makes the difference between the two answers below.
    SetCurrentDrag(source, nullptr, 0);
    EXPECT_FALSE(ui::SynthesizeDrag(source->fHIView, ui::kEventControlDragEnter, drag, {5, 5}));
    EXPECT_FALSE(source->fDragHilite);
    EXPECT_TRUE(ui::SynthesizeDrag(other->fHIView, ui::kEventControlDragEnter, drag, {5, 5}));
    EXPECT_TRUE(other->fDragHilite);
    ui::SynthesizeDrag(other->fHIView, ui::kEventControlDragLeave, drag, {5, 5});
    EXPECT_FALSE(other->fDragHilite);
    other->SetViewEnabled(false, false);
    // A disabled view refuses the drag although its CanAcceptDrag still says yes.
    EXPECT_FALSE(ui::SynthesizeDrag(other->fHIView, ui::kEventControlDragEnter, drag, {5, 5}));
}

// ------------------------------------------------------------ help tags

struct HelpCase {
    const char* name;
    int16_t item;
    bool enabled;
    int32_t status;
    const char* text;
    VPoint tip;  // from hot rectangle (10, 20, 110, 220) and tip (1, 2) passed in
    VRect hot;
};

class HelpTags : public Views, public testing::WithParamInterface<HelpCase> {};

TEST_P(HelpTags, ItemsGiveTextTipAndHotRectangle) {
    const HelpCase& c = GetParam();
    TProbeView* view = NewView(nullptr, {}, VPoint{10, 10}, kSizeFixed, kSizeFixed, false);
    // The enabled state is given twice, in the view's field and as the state argument (0 enabled,
    // 1 not), and the two are kept in agreement.
    view->fViewEnabled = c.enabled;
    std::string text;
    VPoint tip{1, 2};
    VRect hot{10, 20, 110, 220};
    EXPECT_EQ(view->FillHelpContent(ui::FourCC("hdlg"), 500, c.item, c.enabled ? 0 : 1, text, tip, hot), c.status);
    // For a failing item only the status is checked; the text, tip and rectangle of those cases
    // are placeholders.
    if (c.status != 0)
        return;
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(tip, c.tip);
    EXPECT_EQ(hot, c.hot);
}

// VRect is top, left, bottom, right, so FarEdge puts the tip 10 inside the bottom and right edges:
// 110 - 10 and 220 - 10. Middle takes the centre, (10 + 110) / 2 = 60 and (20 + 220) / 2 = 120.
// The third item keeps the caller's tip and moves the edges by 2, 3, -4 and -5.
INSTANTIATE_TEST_SUITE_P(
    Views, HelpTags,
    testing::Values(HelpCase{"FarEdge", 1, true, 0, "Betrag eingeben", {100, 210}, {10, 20, 110, 220}},
                    HelpCase{"Middle", 2, true, 0, "Betrag eingeben", {60, 120}, {10, 20, 110, 220}},
                    HelpCase{"CallersTipAndOffsetRect", 3, false, 0, "Betrag gesperrt", {1, 2}, {12, 23, 106, 215}},
                    HelpCase{"NoTextKind", 4, true, -1, "", {}, {}},
                    HelpCase{"BeyondTheItems", 5, true, -192, "", {}, {}}),
    [](const testing::TestParamInfo<HelpCase>& info) { return std::string(info.param.name); });

TEST_F(Views, HelpTagComesFromTheFirstViewUpTheTreeThatHasOne) {
    TTestWindow* window = NewWindow(R(100, 50, 200, 200));
    TProbeView* tagged = NewView(window, VPoint{10, 20}, VPoint{100, 100});
    tagged->fHelpList = 500;
    tagged->fHelpItem = 1;
    TProbeView* child = NewView(tagged, VPoint{5, 5}, VPoint{10, 10});
    // A help list alone gives no tag. With item 0 the search goes on to the superview.
    child->fHelpList = 500; // item 0: none
    ui::ShowWindow(window->fWindow);
    std::string text;
    CGRect hot;
    EXPECT_EQ(child->GetHelpTagText(VPoint{1, 1}, text, hot), 0);
    EXPECT_EQ(text, "Betrag eingeben");
    // The hot rectangle is that of the tagged view, not of the child, in screen coordinates: 100 +
    // 20 across and 50 + 10 down, with its full width of 100.
    EXPECT_EQ(hot.origin.x, 120);
    EXPECT_EQ(hot.origin.y, 60);
    EXPECT_EQ(hot.size.width, 100);
    TProbeView* untagged = NewView(nullptr, {}, VPoint{10, 10}, kSizeFixed, kSizeFixed, false);
    // With no tag on the view and no superview left to ask, the search ends in an error.
    EXPECT_EQ(untagged->GetHelpTagText(VPoint{1, 1}, text, hot), -50);
}

// ------------------------------------------------------------ freed views and freed commands

TEST_F(Views, EventsForAFreedViewAreDropped) {
    TTestWindow* window = NewWindow(R(0, 0, 200, 200));
    TProbeView* view = NewView(window, VPoint{20, 30}, VPoint{60, 60});
    ui::ShowWindow(window->fWindow);
    ui::HIViewRef system = view->fHIView;
    ui::RetainSystemView(system); // someone else still holds the system view
    // The click must come before the Free: it queues a menu event that is still waiting when its
    // view is gone.
    ui::SynthesizeClick(system, {5, 6}, ui::kMouseButtonSecondary, 0); // queues the menu event
    view->Free();
    // The system view lives on; its events find no view any more.
    EXPECT_EQ(ui::GetControlReference(system), nullptr);
    auto draw = ui::NewEvent(ui::kEventClassControl, ui::kEventControlTrack);
    draw->Set(ui::kEventParamMouseLocation, ui::typeHIPoint, cg::Point{1, 1});
    // The event reaches a living system view that has no view object behind it, so it has to be
    // reported as not handled.
    EXPECT_EQ(ui::SendEventToEventTarget(draw, ui::HIViewGetEventTarget(system)), ui::eventNotHandledErr);
    app_->ProcessNextEvent(false); // the queued contextual-menu event
    EXPECT_EQ(gPopUps, 0);
    ui::ReleaseSystemView(system);
}

// A click command that is freed when performed.
class TFreedClickCommand : public TCommand {
    MA_DECLARE_CLASS(TFreedClickCommand)
public:
    void DoIt() override { fDone = true; }
};
MA_DEFINE_CLASS(TFreedClickCommand, TCommand)

struct ClickCommandCase {
    const char* name;
    bool canUndo;
    bool freeOnCompletion;
    bool handled;
};
class ClickCommands : public Views, public testing::WithParamInterface<ClickCommandCase> {};

TEST_P(ClickCommands, HandledAnswerWithoutReadingAFreedCommand) {
    const ClickCommandCase& c = GetParam();
    TTestWindow* window = NewWindow(R(0, 0, 200, 200));
    TProbeView* view = NewView(window, VPoint{20, 30}, VPoint{60, 60});
    ui::ShowWindow(window->fWindow);
    // The event below comes without a press of its own, so the tracking loop
    // reads the release where the mouse was last seen: a click here (with no
    // command yet) puts it inside the view, wherever an earlier test left it.
    ui::SynthesizeClick(view->fHIView, cg::Point{5, 6}, ui::kMouseButtonPrimary, 0);
    auto* command = new TFreedClickCommand();
    command->InitCommand(1234, nullptr, view, nullptr);
    command->fCanUndo = c.canUndo;
    command->fCausesChange = c.canUndo;
    command->fFreeOnCompletion = c.freeOnCompletion;
    // Set only after the positioning click above, so that click returns no command and the
    // prepared one runs for the track event alone.
    view->fClickCommand = command;
    auto track = ui::NewEvent(ui::kEventClassControl, ui::kEventControlTrack);
    track->Set(ui::kEventParamMouseLocation, ui::typeHIPoint, cg::Point{5, 6});
    // Sent without propagation, so that a "not handled" from this view stays visible instead of
    // being replaced by an answer from further up the tree.
    const ui::OSStatus status = ui::SendEventToEventTargetWithoutPropagation(track, ui::HIViewGetEventTarget(view->fHIView));
    EXPECT_EQ(status == ui::noErr, c.handled);
    int16_t part = 0;
    track->Get(ui::kEventParamControlPart, ui::typeControlPartCode, part);
    EXPECT_EQ(part, c.handled ? 100 : 0);
    // Only a command that is not freed on completion still belongs to the test, which may read it
    // and must free it. In the other cases the pointer must not be touched, as the command is
    // already gone or is held by the application.
    if (!c.freeOnCompletion) {
        EXPECT_EQ(command->fStartPoint, (VPoint{6, 5}));
        command->Free();
    }
}

// When the command is freed right after it is done, the answer is "not handled" with part 0. When
// it outlives the call, as the last command or with its owner, the answer is noErr with part 100.
INSTANTIATE_TEST_SUITE_P(
    Views, ClickCommands,
    testing::Values(ClickCommandCase{"UndoableKeptAsLast", true, true, true},
                    // Freed right after DoIt: the answer is taken before, never from the freed command.
                    ClickCommandCase{"FreedAfterwards", false, true, false},
                    ClickCommandCase{"KeptByItsOwner", false, false, true}),
    [](const testing::TestParamInfo<ClickCommandCase>& info) { return std::string(info.param.name); });

// ------------------------------------------------------------ mouse tracking

struct TrackStep {
    // In the expected steps 0 stands at the press, 1 at each move and 2 at the release.
    int16_t phase;
    VPoint next;
    bool moved;
    friend bool operator==(const TrackStep&, const TrackStep&) = default;
};
// Kept outside the command, because the command is freed on completion and the test reads the log
// afterwards.
struct TrackLog {
    std::vector<TrackStep> steps;
    std::vector<VPoint> scrolls; // (v, h) deltas
    bool performed = false;
};

// A command that records the tracking loop's steps and leaves the answers
// to the base class.
class TTrackRecorder : public TCommand {
    MA_DECLARE_CLASS(TTrackRecorder)
public:
    // Records the step, then lets the base class answer, so the loop behaves as with an ordinary
    // command. fLog must be set before the first press.
    TCommand* TrackMouse(int16_t phase, VPoint anchor, VPoint previous, VPoint next, bool moved) override {
        fLog->steps.push_back(TrackStep{phase, next, moved});
        return TCommand::TrackMouse(phase, anchor, previous, next, moved);
    }
    // The arguments come horizontal first and are stored vertical first, to match the expected
    // VPoint values.
    void AutoScroll(int32_t deltaH, int32_t deltaV) override { fLog->scrolls.push_back(VPoint{deltaV, deltaH}); }
    void DoIt() override { fLog->performed = true; }
    TrackLog* fLog = nullptr;
};
MA_DEFINE_CLASS(TTrackRecorder, TCommand)

struct TrackCase {
    const char* name;
    std::vector<cg::Point> moves; // the last is where the button is released
    std::vector<TrackStep> steps;
    std::vector<VPoint> scrolls;
    bool performed;
};
class MouseTracking : public Views, public testing::WithParamInterface<TrackCase> {
protected:
    void TearDown() override {
        SetScrollerTracking(ScrollerTracking{});
        Views::TearDown();
    }
};

// The scroller stand-in is the view itself (60 × 60): below its extent it
// scrolls 10 down, above it 10 up.
TEST_P(MouseTracking, FollowsSyntheticMouseEventsAndScrollsOutsideTheScroller) {
    const TrackCase& c = GetParam();
    TTestWindow* window = NewWindow(R(0, 0, 200, 200));
    TProbeView* view = NewView(window, VPoint{20, 30}, VPoint{60, 60});
    ui::ShowWindow(window->fWindow);
    ScrollerTracking tracking;
    // The scroller pointer is really the view, cast the other way in InitCommand below. These
    // hooks only cast it back or ignore it; it must not be used as a real TScroller.
    tracking.asView = [](TScroller* scroller) { return reinterpret_cast<TView*>(scroller); };
    tracking.autoScrollDelta = [](TScroller*, VPoint point) {
        return VPoint{point.v >= 60 ? 10 : point.v < 0 ? -10 : 0, 0};
    };
    SetScrollerTracking(tracking);
    TrackLog log;
    auto* command = new TTrackRecorder();
    command->InitCommand(1234, nullptr, view, reinterpret_cast<TScroller*>(view));
    // Points outside the view must reach the command unchanged; otherwise the step below the lower
    // edge could not be recorded.
    command->fConstrainToView = false;
    command->fFreeOnCompletion = true;
    command->fLog = &log;
    view->fClickCommand = command;
    ui::SynthesizeMouseDrag(view->fHIView, cg::Point{10, 10}, c.moves, 0);
    EXPECT_EQ(log.steps, c.steps);
    EXPECT_EQ(log.scrolls, c.scrolls);
    EXPECT_EQ(log.performed, c.performed);
    // The loop leaves the arrow cursor.
    EXPECT_EQ(ui::CurrentThemeCursor(), ui::kThemeArrowCursor);
}

// The last point is listed twice, once as a move and once as the release. In the second case the
// move to v 80 lies below 60, so the view scrolls by 10 and the step reads 90; the release reports
// 80 without a scroll and, being outside, drops the command. A press without moves still performs
// it.
INSTANTIATE_TEST_SUITE_P(
    Views, MouseTracking,
    testing::Values(
        TrackCase{"ReleasedInside",
                  {{30, 30}, {40, 20}},
                  {{0, {10, 10}, true}, {1, {30, 30}, true}, {1, {20, 40}, true}, {2, {20, 40}, true}},
                  {},
                  true},
        // Dragged below the scroller: it scrolls by its delta, the point
        // moves with it; released outside the view, the command is dropped.
        TrackCase{"ReleasedBelowTheViewScrollsAndCancels",
                  {{30, 30}, {30, 80}},
                  {{0, {10, 10}, true}, {1, {30, 30}, true}, {1, {90, 30}, true}, {2, {80, 30}, true}},
                  {{10, 0}},
                  false},
        TrackCase{"ReleasedWithoutMoving", {}, {{0, {10, 10}, true}, {2, {10, 10}, true}}, {}, true}),
    [](const testing::TestParamInfo<TrackCase>& info) { return std::string(info.param.name); });

// ------------------------------------------------------------ drawing

TEST_F(Views, DrawFramesAndImages) {
    TProbeView* view = NewView(nullptr, {}, VPoint{40, 40}, kSizeFixed, kSizeFixed, false);
    const cg::Color blue{0, 0, 1, 1};
    view->SetBackgroundColor(&blue);
    view->fInk = cg::Color{1, 0, 0, 1};
    // The image drawer runs Draw alone: no background.
    auto image = view->CreateImage(VRect{0, 0, 40, 40});
    ASSERT_TRUE(image);
    EXPECT_EQ(image->PixelAt(15, 15), kRed);
    EXPECT_EQ(image->PixelAt(2, 2), 0u);
    // DrawFrame: each edge flag strokes its edge only.
    struct FrameCase {
        int16_t flags;
        std::vector<std::pair<int, int>> ink, clear;
    };
    // Points are x before y. With a stroke of 2 on a 40 × 40 rectangle the far edges show ink at
    // 38. The oval touches the edge middles but leaves the corner (1, 1) clear, no frame fills the
    // centre, and flags 0 draw nothing.
    const FrameCase frames[] = {
        {kFrameTop, {{20, 0}}, {{0, 20}, {20, 39}, {39, 20}}},
        {kFrameLeft, {{0, 20}}, {{20, 0}, {39, 20}}},
        {kFrameBottom, {{20, 38}}, {{20, 1}, {1, 20}}},
        {kFrameRight, {{38, 20}}, {{1, 20}, {20, 38}}},
        {kFrameOval, {{20, 1}, {1, 20}}, {{1, 1}, {20, 20}}},
        {kFrameAll, {{1, 20}, {20, 1}}, {{20, 20}}},
        {0, {}, {{20, 0}, {0, 20}}},
    };
    for (const FrameCase& f : frames) {
        cg::Bitmap bitmap(40, 40);
        {
            // The inner block ends the context before the pixels are read, so all drawing has
            // reached the bitmap by then.
            cg::Context context(bitmap);
            view->DrawFrame(&context, R(0, 0, 40, 40), f.flags, 2);
        }
        // Shifting by 24 leaves the alpha byte, so only whether something was drawn is tested, not
        // its colour.
        for (auto [x, y] : f.ink)
            EXPECT_NE(bitmap.PixelAt(x, y) >> 24, 0u) << "flags " << f.flags << " at " << x << "," << y;
        for (auto [x, y] : f.clear)
            EXPECT_EQ(bitmap.PixelAt(x, y) >> 24, 0u) << "flags " << f.flags << " at " << x << "," << y;
    }
}

TEST_F(Views, AWindowOfViewsShowsItsColoursAndFollowsAResize) {
    TTestWindow* window = NewWindow(R(0, 0, 200, 120));
    const cg::Color white{1, 1, 1, 1}, green{0, 1, 0, 1}, blue{0, 0, 1, 1};
    // The backdrop follows the window in both directions.
    TProbeView* backdrop = NewView(window, VPoint{0, 0}, VPoint{120, 200}, kSizeSuperView, kSizeSuperView);
    backdrop->SetBackgroundColor(&white);
    TProbeView* left = NewView(backdrop, VPoint{0, 0}, VPoint{120, 100}, kSizeFixed, kSizeSuperView);
    left->SetBackgroundColor(&green);
    TProbeView* hidden = NewView(left, VPoint{0, 0}, VPoint{50, 50});
    hidden->SetBackgroundColor(&blue);
    hidden->Show(false, false);
    // Stuck to the right edge: its width given negative.
    TProbeView* farEdge = NewView(backdrop, VPoint{10, 170}, VPoint{20, -20}, kSizeAsIs, kSizeAsIs);
    farEdge->SetBackgroundColor(&blue);
    TProbeView* dragged = NewView(backdrop, VPoint{60, 120}, VPoint{40, 40});
    dragged->fDragHilite = true;
    ui::ShowWindow(window->fWindow);
    ui::HIWindowFlush(window->fWindow);
    // On a real X server the screen itself is read.
    auto image = ui::GrabWindow(window->fWindow, OnRealScreen());
    ASSERT_TRUE(image);
    // The point lies within the 50 × 50 of the hidden view, so green shows that only its superview
    // was drawn there.
    EXPECT_EQ(image->PixelAt(20, 20), kGreen); // the hidden blue view leaves no ink
    EXPECT_EQ(image->PixelAt(150, 20), kWhite);
    EXPECT_EQ(image->PixelAt(180, 20), kBlue);
    // The dragged view spans x 120 to 160 and y 60 to 100. A point just inside its left edge
    // carries the highlight, its middle at (140, 80) does not, so the highlight is an outline and
    // no fill.
    EXPECT_NE(image->PixelAt(121, 80), kWhite); // the drag highlight's stroke
    EXPECT_EQ(image->PixelAt(140, 80), kWhite);

    ASSERT_EQ(ui::SetWindowContentBounds(window->fWindow, R(0, 0, 260, 120)), ui::noErr);
    // Changing the system window's bounds is followed by an explicit Resize of the view tree,
    // which carries the new width to the subviews.
    window->Resize(260, 120, true);
    ui::HIWindowFlush(window->fWindow);
    image = ui::GrabWindow(window->fWindow, OnRealScreen());
    ASSERT_TRUE(image);
    // The window is 60 wider, so the stuck view goes from 170 to 230 and now covers x 230 to 250.
    // Its old place at 180 has to be repainted by the backdrop, which has grown along.
    EXPECT_EQ(farEdge->fLocation.h, 230);
    EXPECT_EQ(image->PixelAt(240, 20), kBlue);
    EXPECT_EQ(image->PixelAt(180, 20), kWhite);
}

} // namespace

}  // namespace UView_test
