// Drawing and system views on Qt (offscreen): shapes as tables of unions,
// differences and intersections; bitmaps read back pixel by pixel; views
// nested with bounds origins converting points; the dirty area a view
// records and paints with; presses and keys reaching the view's handler;
// and the front-to-back list of windows.
#include <stdlib.h>

#include <QApplication>
#include <QPointer>
#include <QMenu>
#include <QMouseEvent>
#include <QPalette>
#include <QStyle>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <functional>
#include <Qt>
#include <string>
#include <vector>

#include "cg/Context.h"
#include "ui/Alerts.h"
#include "ui/Menus.h"
#include "ui/Theme.h"
#include "ui/Views.h"

namespace {

using namespace ui;

// Short form for the tables below: left, top, width, height.
cg::Rect R(float x, float y, float w, float h) { return cg::Rect{{x, y}, {w, h}}; }

// ---------------------------------------------------------------- shapes

struct ShapeCase {
    const char* name;
    std::vector<cg::Rect> a;
    std::vector<cg::Rect> b;
    // The test takes a letter other than u or d as an intersection.
    char op; // u union, d difference, i intersection
    // The smallest rectangle around the result; an empty result is expected as zeros at the
    // origin.
    cg::Rect bounds;
    // An empty result counts as rectangular too.
    bool rectangular;
    std::vector<cg::Point> inside;
    // These may lie within bounds, which is how holes and notches are told from a full rectangle.
    std::vector<cg::Point> outside;
};

// Builds a shape by adding the rectangles to an empty one; an empty list gives the empty shape.
cg::Shape ShapeOf(const std::vector<cg::Rect>& rects) {
    cg::Shape shape;
    for (const cg::Rect& r : rects)
        shape = shape.Union(cg::Shape(r));
    return shape;
}

class ShapeTable : public testing::TestWithParam<ShapeCase> {};

// Checks one operation in three ways: by its bounds, by whether it is a single rectangle, and by
// points that must or must not lie in it. Bounds alone could not tell an L or a hole from a full
// rectangle.
TEST_P(ShapeTable, OperationGivesBoundsKindAndPoints) {
    const ShapeCase& c = GetParam();
    const cg::Shape a = ShapeOf(c.a), b = ShapeOf(c.b);
    const cg::Shape result = c.op == 'u' ? a.Union(b) : c.op == 'd' ? a.Difference(b) : a.Intersection(b);
    const cg::Rect bounds = result.Bounds();
    EXPECT_EQ(bounds.origin.x, c.bounds.origin.x);
    EXPECT_EQ(bounds.origin.y, c.bounds.origin.y);
    EXPECT_EQ(bounds.size.width, c.bounds.size.width);
    EXPECT_EQ(bounds.size.height, c.bounds.size.height);
    EXPECT_EQ(result.IsRectangular(), c.rectangular);
    for (const cg::Point& p : c.inside)
        EXPECT_TRUE(result.ContainsPoint(p)) << p.x << "," << p.y;
    for (const cg::Point& p : c.outside)
        EXPECT_FALSE(result.ContainsPoint(p)) << p.x << "," << p.y;
}

// Shapes contain their left and top edges but not their right and bottom ones: the union of 0 to
// 10 and 10 to 20 holds x = 19.5 but not x = 20, and rectangles that merely touch have an empty
// intersection. In the L case (14, 0) lies within the bounds 0 to 15 but in neither square. The
// fractional rectangle from 0.5 to 1.5 touches the unit squares 0 and 1 and so becomes 0 to 2.
INSTANTIATE_TEST_SUITE_P(
    Shapes, ShapeTable,
    testing::Values(
        ShapeCase{"UnionOfSideBySideIsOneRect", {R(0, 0, 10, 10)}, {R(10, 0, 10, 10)}, 'u', R(0, 0, 20, 10), true,
                  {{0, 0}, {19.5f, 9.5f}}, {{20, 0}, {0, 10}}},
        ShapeCase{"UnionOfOverlapIsL", {R(0, 0, 10, 10)}, {R(5, 5, 10, 10)}, 'u', R(0, 0, 15, 15), false,
                  {{14, 14}, {0, 0}}, {{14, 0}, {0, 14}}},
        ShapeCase{"DifferenceCutsAHole", {R(0, 0, 30, 30)}, {R(10, 10, 10, 10)}, 'd', R(0, 0, 30, 30), false,
                  {{5, 5}, {25, 25}, {9.9f, 15}}, {{10, 10}, {19.9f, 19.9f}}},
        ShapeCase{"DifferenceOfWholeIsEmpty", {R(2, 2, 4, 4)}, {R(0, 0, 10, 10)}, 'd', R(0, 0, 0, 0), true, {},
                  {{3, 3}}},
        ShapeCase{"IntersectionOfOverlap", {R(0, 0, 10, 10)}, {R(5, 5, 10, 10)}, 'i', R(5, 5, 5, 5), true,
                  {{5, 5}, {9.9f, 9.9f}}, {{4.9f, 5}, {10, 10}}},
        ShapeCase{"IntersectionOfTouchingIsEmpty", {R(0, 0, 10, 10)}, {R(10, 0, 10, 10)}, 'i', R(0, 0, 0, 0), true,
                  {}, {{10, 5}, {9, 5}}},
        // Float rectangles cover every unit square they touch.
        ShapeCase{"FractionalRectCoversTouchedSquares", {R(0.5f, 0.5f, 1, 1)}, {}, 'u', R(0, 0, 2, 2), true,
                  {{0, 0}, {1.5f, 1.5f}}, {{2, 2}}},
        ShapeCase{"EmptyRectAddsNothing", {R(0, 0, 0, 10)}, {R(3, 3, 1, 1)}, 'u', R(3, 3, 1, 1), true, {{3, 3}},
                  {{0, 5}}}),
    [](const testing::TestParamInfo<ShapeCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- bitmaps

constexpr uint32_t kRed = 0xFFFF0000, kBlue = 0xFF0000FF, kClear = 0;

// Fills an ellipse in the upper left quarter, then a clipped square in the lower right one. The
// context lives in an inner block, so drawing has ended before the pixels are read.
TEST(BitmapContext, ShapesLandOnTheirPixels) {
    cg::Bitmap bitmap(40, 40);
    {
        cg::Context context(bitmap);
        context.SetFillColor({1, 0, 0, 1});
        context.BeginPath();
        context.AddEllipseInRect(R(0, 0, 20, 20));
        context.DrawPath(cg::PathMode::Fill);
        context.SaveState();
        context.TranslateCTM(20, 20);
        // The clip is given in the translated coordinates: 0 to 10 by 0 to 20 becomes pixels 20 to
        // 30 by 20 to 40.
        context.ClipToShape(cg::Shape(R(0, 0, 10, 20)));
        context.SetFillColor({0, 0, 1, 1});
        context.FillRect(R(0, 0, 20, 20)); // only the clipped left half lands
        // Takes back the translation, the clip and the blue fill together.
        context.RestoreState();
    }
    EXPECT_EQ(bitmap.PixelAt(10, 10), kRed);   // centre of the ellipse
    EXPECT_EQ(bitmap.PixelAt(1, 1), kClear);   // corner outside the ellipse
    EXPECT_EQ(bitmap.PixelAt(25, 30), kBlue);  // inside the clip
    EXPECT_EQ(bitmap.PixelAt(35, 30), kClear); // clipped away
    EXPECT_EQ(bitmap.PixelAt(15, 30), kClear); // left of the translation
}

TEST(BitmapContext, AlphaAndRoundedCornersAndScale) {
    // 20 by 20 points at scale 2 make 40 by 40 pixels. Drawing calls take points, while PixelAt
    // takes pixels.
    cg::Bitmap bitmap(20, 20, 2);
    EXPECT_EQ(bitmap.Width(), 40);
    {
        cg::Context context(bitmap);
        const cg::Size scale = context.UnitSquareInDeviceSpace();
        EXPECT_EQ(scale.width, 2);
        EXPECT_EQ(scale.height, 2);
        context.SetFillColor({0, 0, 1, 1});
        context.BeginPath();
        context.AddRoundedRect(R(0, 0, 20, 20), 8);
        context.DrawPath(cg::PathMode::Fill);
        context.SetAlpha(0.5f);
        context.SetFillColor({1, 0, 0, 1});
        // Points 10 to 20 are pixels 20 to 40. At half alpha the red mixes with the blue already
        // there.
        context.FillRect(R(10, 10, 10, 10));
    }
    EXPECT_EQ(bitmap.PixelAt(0, 0), kClear);   // the rounded corner (device pixels)
    EXPECT_EQ(bitmap.PixelAt(10, 10), kBlue);  // point (5, 5)
    // Pixel (30, 30) is point (15, 15), inside both shapes. Red at one half over opaque blue gives
    // about 127.5 for red and for blue, hence the tolerance of 2, and the result stays opaque.
    const uint32_t blended = bitmap.PixelAt(30, 30);
    EXPECT_EQ(blended >> 24, 0xFFu);
    EXPECT_NEAR(static_cast<int>((blended >> 16) & 0xFF), 128, 2);
    EXPECT_NEAR(static_cast<int>(blended & 0xFF), 127, 2);
}

TEST(BitmapContext, ImageDrawsScaledIntoItsRectangle) {
    // Two columns, red on the left and blue on the right.
    cg::Bitmap source(2, 2);
    {
        cg::Context c(source);
        c.SetFillColor({1, 0, 0, 1});
        c.FillRect(R(0, 0, 1, 2));
        c.SetFillColor({0, 0, 1, 1});
        c.FillRect(R(1, 0, 1, 2));
    }
    cg::Bitmap target(20, 10);
    {
        cg::Context c(target);
        // The image grows ten times in width and five times in height, so the seam between the
        // colours falls at x = 10.
        c.DrawImage(R(0, 0, 20, 10), source);
    }
    // Both samples keep well away from the seam, where scaling may mix the colours.
    EXPECT_EQ(target.PixelAt(2, 5), kRed);
    EXPECT_EQ(target.PixelAt(17, 5), kBlue);
}

// ---------------------------------------------------------------- views

class SystemViews : public testing::Test {
protected:
    // Runs once per suite, so the fixtures derived from this one run it again for their own
    // suites. The platform variable is set before InitApplication because Qt reads it when the
    // application object is made.
    static void SetUpTestSuite() {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        InitEventCore();
        InitApplication();
    }
    // Views are released before the windows that hold them.
    void TearDown() override {
        for (HIViewRef v : views_)
            ReleaseSystemView(v);
        for (WindowRef w : windows_)
            DisposeWindow(w);
    }
    // Makes a view that TearDown releases; a null parent leaves it outside a view tree. The checks
    // are EXPECT because gtest's ASSERT cannot be used in a function that returns a value.
    HIViewRef NewView(HIViewRef parent, cg::Rect frame) {
        HIViewRef v = CreateSystemView();
        views_.push_back(v);
        if (parent) {
            EXPECT_EQ(HIViewAddSubview(parent, v), noErr);
        }
        EXPECT_EQ(HIViewSetFrame(v, frame), noErr);
        return v;
    }
    // Makes a window that TearDown disposes of, by default of class 6, the one the tests use for
    // documents. The window is hidden until a test shows it.
    WindowRef NewWindow(cg::Rect content, int16_t windowClass = 6) {
        WindowRef w = nullptr;
        EXPECT_EQ(CreateNewWindow(windowClass, kWindowCompositingAttribute, content, w), noErr);
        windows_.push_back(w);
        return w;
    }
    // A view taken out of its parent during a test stays listed here and is still released.
    std::vector<HIViewRef> views_;
    std::vector<WindowRef> windows_;
};

struct ConversionCase {
    const char* name;
    int from; // index into the tree: 0 content, 1 outer, 2 inner, 3 other window's view
    int to;
    // In the coordinates of the view that from names; out is in those of to.
    cg::Point in;
    cg::Point out;
};

// Joins the window fixture with the table's parameter, so each row gets its own windows and views.
class ViewConversions : public SystemViews, public testing::WithParamInterface<ConversionCase> {};

TEST_P(ViewConversions, PointsMoveByFramesAndBoundsOrigins) {
    const ConversionCase& c = GetParam();
    WindowRef window = NewWindow(R(100, 50, 300, 200));
    HIViewRef content = GetContentView(window);
    HIViewRef outer = NewView(content, R(10, 20, 200, 150));
    ASSERT_EQ(HIViewSetBoundsOrigin(outer, 5, 7), noErr); // scrolled by (5, 7)
    HIViewRef inner = NewView(outer, R(30, 40, 50, 50));
    WindowRef other = NewWindow(R(400, 300, 100, 100));
    HIViewRef elsewhere = NewView(GetContentView(other), R(10, 10, 50, 50));
    // The windows are shown before converting, since the case across windows goes through their
    // places on the screen.
    ShowWindow(window);
    ShowWindow(other);
    const HIViewRef tree[] = {content, outer, inner, elsewhere};
    // The conversion changes the point in place, so the second call below starts from the first
    // one's result.
    cg::Point p = c.in;
    ASSERT_EQ(HIViewConvertPoint(p, tree[c.from], tree[c.to]), noErr);
    EXPECT_FLOAT_EQ(p.x, c.out.x);
    EXPECT_FLOAT_EQ(p.y, c.out.y);
    // And back.
    ASSERT_EQ(HIViewConvertPoint(p, tree[c.to], tree[c.from]), noErr);
    EXPECT_FLOAT_EQ(p.x, c.in.x);
    EXPECT_FLOAT_EQ(p.y, c.in.y);
}

// Going up one level adds the view's frame origin and subtracts its bounds origin. For outer, with
// its frame at (10, 20) and bounds origin (5, 7), the point (5, 7) shows at (10, 20) in the
// content. Inner has no bounds origin of its own, so its (1.5, 2) is simply (31.5, 42) in outer.
INSTANTIATE_TEST_SUITE_P(
    Conversions, ViewConversions,
    testing::Values(
        // inner's (0,0) sits at outer (30,40), which shows at content (10+30-5, 20+40-7).
        ConversionCase{"InnerToContent", 2, 0, {0, 0}, {35, 53}},
        ConversionCase{"InnerToOuter", 2, 1, {1.5f, 2}, {31.5f, 42}},
        ConversionCase{"OuterToContent", 1, 0, {5, 7}, {10, 20}},
        ConversionCase{"SameViewUnchanged", 2, 2, {3, 4}, {3, 4}},
        // Across windows through the screen: content (35,53) is screen (135,103),
        // which is (135-400-10, 103-300-10) in the other window's view.
        ConversionCase{"AcrossWindows", 2, 3, {0, 0}, {-275, -207}}),
    [](const testing::TestParamInfo<ConversionCase>& info) { return std::string(info.param.name); });

TEST_F(SystemViews, ScreenPointsOfANestedView) {
    WindowRef window = NewWindow(R(100, 50, 300, 200));
    HIViewRef view = NewView(GetContentView(window), R(10, 20, 100, 100));
    ASSERT_EQ(HIViewSetBoundsOrigin(view, -3, 4), noErr);
    ShowWindow(window);
    // Window, frame and bounds origin add up to 100 + 10 + 3 = 113 across and 50 + 20 - 4 = 66
    // down; the negative origin moves the point to the right.
    const cg::Point screen = HIViewPointToScreen(view, {0, 0});
    EXPECT_FLOAT_EQ(screen.x, 113);
    EXPECT_FLOAT_EQ(screen.y, 66);
    const cg::Point back = HIViewPointFromScreen(view, screen);
    EXPECT_FLOAT_EQ(back.x, 0);
    EXPECT_FLOAT_EQ(back.y, 0);
    EXPECT_EQ(HIViewGetWindow(view), window);
}

TEST_F(SystemViews, SubviewOrderFirstIsBackMost) {
    HIViewRef parent = NewView(nullptr, R(0, 0, 100, 100));
    HIViewRef a = NewView(parent, R(0, 0, 10, 10));
    HIViewRef b = NewView(parent, R(0, 0, 10, 10));
    HIViewRef c = NewView(parent, R(0, 0, 10, 10));
    EXPECT_EQ(HIViewGetSubviews(parent), (std::vector<HIViewRef>{a, b, c}));
    // True moves the view to the end of the list, the front; false further down moves c to the
    // start, the back.
    ASSERT_EQ(HIViewSetZOrderTop(a, true), noErr);
    EXPECT_EQ(HIViewGetSubviews(parent), (std::vector<HIViewRef>{b, c, a}));
    ASSERT_EQ(HIViewSetZOrderTop(c, false), noErr);
    EXPECT_EQ(HIViewGetSubviews(parent), (std::vector<HIViewRef>{c, b, a}));
    ASSERT_EQ(HIViewRemoveFromSuperview(b), noErr);
    // Taking out the middle view leaves the order of the others as it was.
    EXPECT_EQ(HIViewGetSubviews(parent), (std::vector<HIViewRef>{c, a}));
    EXPECT_EQ(HIViewGetSuperview(b), nullptr);
    // A view cannot become its own ancestor's subview.
    EXPECT_EQ(HIViewAddSubview(a, parent), paramErr);
}

// What the test handler saw: the kinds in order, the last draw's shape
// bounds and the pixel colour it filled with.
struct Seen {
    // Tests clear this, or the whole struct, between steps to look at one step's events.
    std::vector<uint32_t> kinds;
    cg::Rect drawBounds;
    // The handler's answer to a hit test, not something it saw. A value other than 0 claims the
    // press; a test sets 0 to let it through.
    int16_t hitPart = 100;
    cg::Point pressAt;
    uint16_t button = 0;
    uint32_t keyCode = 0;
};

// The same list serves the view handlers for drawing, presses and keys. Hit test and track are
// separate events: the first asks whether the view is hit, the second delivers the press.
constexpr EventTypeSpec kViewEvents[] = {{kEventClassControl, kEventControlDraw},
                                         {kEventClassControl, kEventControlHitTest},
                                         {kEventClassControl, kEventControlTrack},
                                         {kEventClassKeyboard, kEventRawKeyDown}};

// Notes the kind of event first and then plays a simple view: it answers hit tests with
// seen.hitPart, fills itself red when drawn, and records where and with what a press or key came.
// The Seen object belongs to the test and must outlive the handler.
OSStatus RecordViewEvent(EventHandlerCallRef, const EventRef& event, void* data) {
    auto& seen = *static_cast<Seen*>(data);
    seen.kinds.push_back(event->Kind());
    // Keys are told apart by class first, because the switch below looks at the kind alone.
    if (event->Class() == kEventClassKeyboard) {
        event->Get(kEventParamKeyCode, typeUInt32, seen.keyCode);
        return noErr;
    }
    switch (event->Kind()) {
    case kEventControlDraw: {
        cg::Context* context = nullptr;
        cg::Shape* shape = nullptr;
        event->Get(kEventParamCGContextRef, typeCGContextRef, context);
        event->Get(kEventParamShape, typeHIShapeRef, shape);
        // Without a shape in the event, drawBounds keeps its earlier value.
        if (shape)
            seen.drawBounds = shape->Bounds();
        if (context) {
            context->SetFillColor({1, 0, 0, 1});
            // Much larger than the test views and spread around the origin, so it covers a view
            // with shifted bounds too. Where red ends is then up to the clipping, which a test
            // checks on the window's pixels.
            context->FillRect(R(-1000, -1000, 3000, 3000));
        }
        return noErr;
    }
    case kEventControlHitTest: event->Set(kEventParamControlPart, typeControlPartCode, seen.hitPart); return noErr;
    case kEventControlTrack:
        // The test expects this point in the view's own coordinates, with its bounds origin
        // counted in.
        event->Get(kEventParamMouseLocation, typeHIPoint, seen.pressAt);
        event->Get(kEventParamMouseButton, typeMouseButton, seen.button);
        // The press counts as handled here, so the views behind do not get a track event.
        return noErr;
    default: return eventNotHandledErr;
    }
}

TEST_F(SystemViews, DirtyAreaGathersUntilThePaintDrawsWithIt) {
    WindowRef window = NewWindow(R(0, 0, 100, 100));
    HIViewRef view = NewView(GetContentView(window), R(10, 10, 60, 60));
    // The view now shows x from 100 to 160, so areas are marked and drawn in that range, not from
    // 0.
    ASSERT_EQ(HIViewSetBoundsOrigin(view, 100, 0), noErr);
    Seen seen;
    EventHandlerRef handler = nullptr;
    ASSERT_EQ(InstallEventHandler(HIViewGetEventTarget(view), RecordViewEvent, kViewEvents, &seen, &handler), noErr);
    ShowWindow(window);
    EXPECT_FALSE(HIViewGetNeedsDisplay(view).IsEmpty()); // the frame was marked
    // Paints at once what is marked, which empties the dirty area without an event loop.
    HIWindowFlush(window);
    EXPECT_TRUE(HIViewGetNeedsDisplay(view).IsEmpty());
    // Forgets the first full drawing, so the check below sees the second one.
    seen.kinds.clear();
    ASSERT_EQ(HIViewSetNeedsDisplayInRect(view, R(100, 0, 10, 5)), noErr);
    // A second band with a gap after the first: they cover y from 0 to 5 and from 20 to 25.
    ASSERT_EQ(HIViewSetNeedsDisplayInRect(view, R(100, 20, 10, 5)), noErr);
    const cg::Shape marked = HIViewGetNeedsDisplay(view);
    EXPECT_FALSE(marked.IsRectangular());
    EXPECT_TRUE(marked.ContainsPoint({105, 22}));
    // The point in the gap must stay out: the bands are gathered as a union, not as the rectangle
    // around them.
    EXPECT_FALSE(marked.ContainsPoint({105, 10}));
    HIWindowFlush(window);
    ASSERT_FALSE(seen.kinds.empty());
    // The handler gets the gathered area in view coordinates, whose bounds run from (100, 0) down
    // to y = 25.
    EXPECT_EQ(seen.drawBounds.origin.x, 100);
    EXPECT_EQ(seen.drawBounds.origin.y, 0);
    EXPECT_EQ(seen.drawBounds.size.height, 25);
    EXPECT_TRUE(HIViewGetNeedsDisplay(view).IsEmpty());
    const auto image = GrabWindow(window, false);
    ASSERT_TRUE(image);
    // The view's frame starts at (10, 10) in the window: pixel 15 lies in it, while pixel 5 is
    // outside and must not get the handler's red.
    EXPECT_EQ(image->PixelAt(15, 15), kRed);
    EXPECT_NE(image->PixelAt(5, 5), kRed);
    // The handler points to the local seen, and the view lives on until TearDown, so it is removed
    // before seen goes away.
    RemoveEventHandler(handler);
}

TEST_F(SystemViews, PressAndKeyReachTheViewHandler) {
    WindowRef window = NewWindow(R(0, 0, 200, 200));
    HIViewRef back = NewView(GetContentView(window), R(0, 0, 200, 200));
    HIViewRef front = NewView(back, R(50, 50, 40, 40));
    // Points in front start at (10, 10), so its (15, 20) shows 5 to the right of and 10 below its
    // top left corner.
    ASSERT_EQ(HIViewSetBoundsOrigin(front, 10, 10), noErr);
    Seen backSeen, frontSeen;
    EventHandlerRef h1 = nullptr, h2 = nullptr;
    ASSERT_EQ(InstallEventHandler(HIViewGetEventTarget(back), RecordViewEvent, kViewEvents, &backSeen, &h1), noErr);
    ASSERT_EQ(InstallEventHandler(HIViewGetEventTarget(front), RecordViewEvent, kViewEvents, &frontSeen, &h2), noErr);
    ShowWindow(window);

    // Presses the front view at a point in its own coordinates; a hit test that claims the part is
    // followed by a track.
    SynthesizeClick(front, {15, 20}, kMouseButtonSecondary, 0);
    EXPECT_EQ(frontSeen.kinds, (std::vector<uint32_t>{kEventControlHitTest, kEventControlTrack}));
    EXPECT_FLOAT_EQ(frontSeen.pressAt.x, 15);
    EXPECT_FLOAT_EQ(frontSeen.pressAt.y, 20);
    EXPECT_EQ(frontSeen.button, kMouseButtonSecondary);
    EXPECT_TRUE(backSeen.kinds.empty()); // a handled track does not travel up

    // A view whose hit test says part 0 lets the press through to the one behind.
    frontSeen = Seen{};
    frontSeen.hitPart = 0;
    SynthesizeClick(front, {15, 20}, kMouseButtonPrimary, 0);
    EXPECT_EQ(frontSeen.kinds, (std::vector<uint32_t>{kEventControlHitTest}));
    // The view behind gets its own hit test, whose part 100 claims the press, and then the track.
    ASSERT_EQ(backSeen.kinds.size(), 2u);
    // The same spot in the coordinates of back: 50 + 15 - 10 = 55 and 50 + 20 - 10 = 60.
    EXPECT_FLOAT_EQ(backSeen.pressAt.x, 55);
    EXPECT_FLOAT_EQ(backSeen.pressAt.y, 60);

    // Keys go to the focused view.
    ASSERT_EQ(SetKeyboardFocus(window, front, kControlFocusNextPart), noErr);
    EXPECT_EQ(GetKeyboardFocus(window), front);
    // Reset after the focus change, so that the key alone is recorded.
    frontSeen = Seen{};
    SynthesizeKey(window, Qt::Key_Tab, 0, u"\t");
    EXPECT_EQ(frontSeen.kinds, (std::vector<uint32_t>{kEventRawKeyDown}));
    // The event carries the system's key code, not the Qt key that was passed in.
    EXPECT_EQ(frontSeen.keyCode, 48u); // the Tab key
    RemoveEventHandler(h1);
    RemoveEventHandler(h2);
}

TEST_F(SystemViews, WindowListFrontToBackAfterShowHideAndSelect) {
    WindowRef a = NewWindow(R(0, 0, 50, 50));
    WindowRef b = NewWindow(R(0, 0, 50, 50));
    WindowRef floating = NewWindow(R(0, 0, 50, 50), 5);
    // Picks out this test's windows in list order, since the program's list may hold others. It
    // captures the variables by reference and so sees their current values.
    auto ours = [&] {
        std::vector<WindowRef> list;
        for (WindowRef w : WindowListFrontToBack())
            if (w == a || w == b || w == floating)
                list.push_back(w);
        return list;
    };
    // New windows come in front, hidden.
    EXPECT_EQ(ours(), (std::vector<WindowRef>{floating, b, a}));
    // All three are still hidden, so none of them counts as the front window although the list
    // already orders them.
    EXPECT_EQ(FrontWindow(), nullptr);
    ShowWindow(a);
    ShowWindow(b);
    SelectWindow(a);
    // Selecting moves a to the front of the list; the hidden floating window keeps its place among
    // the others.
    EXPECT_EQ(ours(), (std::vector<WindowRef>{a, floating, b}));
    EXPECT_TRUE(IsWindowActive(a));
    EXPECT_EQ(FrontWindow(), a);
    ShowWindow(floating);
    SelectWindow(floating);
    // With the floating window selected, a is no longer active, yet it remains the front one among
    // the windows that do not float.
    EXPECT_FALSE(IsWindowActive(a));
    EXPECT_EQ(FrontWindow(), floating);
    EXPECT_EQ(FrontNonFloatingWindow(), a);
    HideWindow(a);
    // A hidden window is passed over, so b takes its place.
    EXPECT_EQ(FrontNonFloatingWindow(), b);
    EXPECT_EQ(GetWindowKind(a), kWindowKindOurs);
    // A refused class sets the reference to null. The window that a named before is still in
    // windows_, so TearDown disposes of it.
    EXPECT_EQ(CreateNewWindow(9, 0, R(0, 0, 1, 1), a), paramErr);
    EXPECT_EQ(a, nullptr);
}

struct WindowKindCase {
    const char* name;
    int16_t windowClass;
    uint32_t attributes;
    // The expected type after masking with Qt::WindowType_Mask, without the hint bits that share
    // the same flags.
    uint32_t qtType;
    bool applicationModal;
    uint32_t buttons; // the title-bar buttons asked of the window manager
};

class WindowKinds : public SystemViews, public testing::WithParamInterface<WindowKindCase> {};

// Makes one window per table row and compares Qt's view of it, type, modality and buttons, with
// what class and attributes ask for.
TEST_P(WindowKinds, ClassesAndAttributesBecomeWindowKindsAndButtons) {
    const WindowKindCase& c = GetParam();
    WindowRef window = nullptr;
    ASSERT_EQ(CreateNewWindow(c.windowClass, c.attributes, R(10, 10, 100, 80), window), noErr);
    const uint32_t flags = NativeWindowFlags(window);
    // The flags hold the window type and the button hints together, so each part is masked out
    // before it is compared.
    EXPECT_EQ(flags & Qt::WindowType_Mask, c.qtType);
    EXPECT_EQ(NativeWindowModality(window) == Qt::ApplicationModal, c.applicationModal);
    EXPECT_EQ(IsWindowModal(window), c.applicationModal);
    // Covers the three buttons at once: one that is missing fails the row, and so does one that
    // nobody asked for.
    const uint32_t buttons = Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint;
    EXPECT_EQ(flags & buttons, c.buttons);
    // Made without NewWindow, so the fixture does not know it and the test disposes of it here.
    DisposeWindow(window);
}

// Classes 1 and 4 are modal dialogs, 5 is a tool window and 6 a plain window. The buttons follow
// the attributes: with none set, the alert has no buttons at all.
INSTANTIATE_TEST_SUITE_P(
    Table, WindowKinds,
    testing::Values(WindowKindCase{"Alert", 1, 0, Qt::Dialog, true, 0},
                    WindowKindCase{"MovableModal", 4, kWindowCloseBoxAttribute, Qt::Dialog, true,
                                   Qt::WindowCloseButtonHint},
                    WindowKindCase{"Floating", 5, kWindowCollapseBoxAttribute, Qt::Tool, false,
                                   Qt::WindowMinimizeButtonHint},
                    WindowKindCase{"Document", 6,
                                   kWindowCloseBoxAttribute | kWindowCollapseBoxAttribute | kWindowFullZoomAttribute,
                                   Qt::Window, false,
                                   Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint |
                                       Qt::WindowMaximizeButtonHint}),
    [](const testing::TestParamInfo<WindowKindCase>& info) { return std::string(info.param.name); });

// A shown window keeps its native window while its attributes change: a
// window hidden and shown again behind a busy window manager's back could
// stay unmapped.
TEST_F(SystemViews, AShownWindowStaysShownWhileItsAttributesChange) {
    WindowRef window = nullptr;
    ASSERT_EQ(CreateNewWindow(6, kWindowCollapseBoxAttribute | kWindowFullZoomAttribute, R(10, 20, 100, 80), window),
              noErr);
    ShowWindow(window);
    // Installed on the application object, it sees events for the widgets of the whole program and
    // counts hides of top-level ones, so a brief hide followed by a new show is noticed too.
    // Returning false lets the events go on to their receivers.
    struct HideCounter : QObject {
        int hidden = 0;
        bool eventFilter(QObject* object, QEvent* event) override {
            if (event->type() == QEvent::Hide && object->isWidgetType() && static_cast<QWidget*>(object)->isWindow())
                ++hidden;
            return false;
        }
    } counter;
    qApp->installEventFilter(&counter);
    // Pairs of attributes to set and to clear. The close box is set in the second step and cleared
    // in the last, so its button hint has to follow both ways.
    for (const auto& [set, clear] : {std::pair<uint32_t, uint32_t>{kWindowToolbarButtonAttribute, 0},
                                    {kWindowCloseBoxAttribute, 0}, {kWindowResizableAttribute, 0},
                                    {0, kWindowCloseBoxAttribute}}) {
        ChangeWindowAttributes(window, set, clear);
        // Runs queued events, so that a hide put off by the change is counted as well.
        QApplication::processEvents();
        EXPECT_TRUE(IsWindowVisible(window)) << set << "/" << clear;
        // Compares the native hint with the window's own attribute after the change, so the two
        // cannot drift apart during the steps.
        EXPECT_EQ((NativeWindowFlags(window) & Qt::WindowCloseButtonHint) != 0,
                  (GetWindowAttributes(window) & kWindowCloseBoxAttribute) != 0);
    }
    qApp->removeEventFilter(&counter);
    EXPECT_EQ(counter.hidden, 0);
    EXPECT_EQ(NativeWindowFlags(window) & Qt::WindowType_Mask, uint32_t(Qt::Window));
    DisposeWindow(window);
}

// The bounds-changed event tells the user's changes from ours and what
// changed, with the new bounds in 16 bits.
TEST_F(SystemViews, BoundsChangesTellTheUsersFromOurs) {
    WindowRef window = nullptr;
    ASSERT_EQ(CreateNewWindow(6, 0, R(10, 20, 100, 80), window), noErr);
    ShowWindow(window);
    // Pairs of attributes and new bounds, in the order the events came.
    std::vector<std::pair<uint32_t, QDRect16>> seen;
    EventHandlerRef handler = nullptr;
    const EventTypeSpec spec{kEventClassWindow, kEventWindowBoundsChanged};
    // The handler captures nothing, so it converts to a plain function pointer; the vector reaches
    // it through the data argument.
    ASSERT_EQ(InstallEventHandler(
                  GetWindowEventTarget(window),
                  [](EventHandlerCallRef, const EventRef& event, void* data) -> OSStatus {
                      uint32_t attributes = 0;
                      QDRect16 bounds;
                      event->Get(kEventParamAttributes, typeUInt32, attributes);
                      event->Get(kEventParamCurrentBounds, typeQDRectangle, bounds);
                      static_cast<std::vector<std::pair<uint32_t, QDRect16>>*>(data)->push_back({attributes, bounds});
                      return noErr;
                  },
                  std::span(&spec, 1), &seen, &handler),
              noErr);
    // Moves the window from x = 10 to 30 and keeps its size, so the origin flag stands alone,
    // without a user flag.
    ASSERT_EQ(SetWindowContentBounds(window, R(30, 20, 100, 80)), noErr);
    // Keeps the origin and changes the size from 100 by 80 to 140 by 90, this time as the user's
    // doing.
    SynthesizeUserBoundsChange(window, R(30, 20, 140, 90));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].first, kWindowBoundsChangeOriginChanged);
    EXPECT_EQ(seen[1].first, kWindowBoundsChangeSizeChanged | kWindowBoundsChangeUserResize);
    EXPECT_EQ(seen[1].second.left, 30);
    EXPECT_EQ(seen[1].second.top, 20);
    // The 16-bit rectangle holds edges, not sizes: right is 30 + 140 = 170 and bottom is 20 + 90 =
    // 110.
    EXPECT_EQ(seen[1].second.right, 170);
    EXPECT_EQ(seen[1].second.bottom, 110);
    RemoveEventHandler(handler);
    DisposeWindow(window);
}

// An area limited to strips is entered and left as the mouse crosses their
// edges; an empty shape is never entered; the resize cursor shows.
TEST_F(SystemViews, ATrackingAreaOfAShapeFollowsTheMouseAcrossItsEdges) {
    WindowRef window = NewWindow(R(0, 0, 200, 100));
    HIViewRef view = NewView(GetContentView(window), R(0, 0, 200, 100));
    std::vector<uint32_t> kinds;
    static constexpr EventTypeSpec kAreaEvents[] = {{kEventClassControl, kEventControlTrackingAreaEntered},
                                                    {kEventClassControl, kEventControlTrackingAreaExited}};
    EventHandlerRef handler = nullptr;
    ASSERT_EQ(InstallEventHandler(
                  HIViewGetEventTarget(view),
                  [](EventHandlerCallRef, const EventRef& event, void* data) {
                      static_cast<std::vector<uint32_t>*>(data)->push_back(event->Kind());
                      return noErr;
                  },
                  kAreaEvents, &kinds, &handler),
              noErr);
    ShowWindow(window);
    TrackingAreaRef area = nullptr;
    ASSERT_EQ(HIViewNewTrackingArea(view, area), noErr);
    // No shape means the whole view, which is not the same as the empty shape used further down.
    EXPECT_FALSE(HIViewGetTrackingAreaShape(area).has_value()) << "a new area covers the view";
    // Two strips of width 4, covering x from 98 to 102 and from 148 to 152 over the full height.
    const cg::Shape strips = cg::Shape(R(98, 0, 4, 100)).Union(cg::Shape(R(148, 0, 4, 100)));
    ASSERT_EQ(HIViewChangeTrackingArea(area, strips), noErr);
    auto* widget = static_cast<QWidget*>(NativeWidget(view));
    // Sends the move straight to the native widget. The event is handled before sendEvent returns,
    // so kinds can be compared right after it.
    const auto moveTo = [widget](int x, int y) {
        QMouseEvent move(QEvent::MouseMove, QPointF(x, y), widget->mapToGlobal(QPointF(x, y)), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(widget, &move);
    };
    const struct {
        int x;
        // The events since the start, not those of one step: the move from 99 to 101 stays inside
        // the strip and adds nothing, while 120 adds the exit.
        std::vector<uint32_t> seen;
    } steps[] = {
        {50, {}},
        {99, {kEventControlTrackingAreaEntered}},
        {101, {kEventControlTrackingAreaEntered}},
        {120, {kEventControlTrackingAreaEntered, kEventControlTrackingAreaExited}},
        {150, {kEventControlTrackingAreaEntered, kEventControlTrackingAreaExited, kEventControlTrackingAreaEntered}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.x);
        moveTo(step.x, 50);
        EXPECT_EQ(kinds, step.seen);
    }
    kinds.clear();
    // The mouse was last at 150, inside the second strip, yet replacing the shape must not send an
    // exit either.
    ASSERT_EQ(HIViewChangeTrackingArea(area, cg::Shape()), noErr);
    // This point lay in the first strip before the change.
    moveTo(100, 50);
    EXPECT_TRUE(kinds.empty()) << "an empty shape is never entered";

    // The view last entered shows the cursor: the split views' two are the
    // desktop's split cursors.
    QEnterEvent enter(QPointF(100, 50), QPointF(100, 50), widget->mapToGlobal(QPointF(100, 50)));
    // Makes the view the last one entered, whose widget is the one that shows the theme cursor.
    QApplication::sendEvent(widget, &enter);
    for (const auto& [cursor, shape] : {std::pair{kThemeResizeLeftRightCursor, Qt::SplitHCursor},
                                        std::pair{kThemeSplitLeftRightCursor, Qt::SplitHCursor},
                                        std::pair{kThemeSplitUpDownCursor, Qt::SplitVCursor},
                                        std::pair{kThemeArrowCursor, Qt::ArrowCursor}}) {
        SetThemeCursor(cursor);
        EXPECT_EQ(CurrentThemeCursor(), cursor);
        EXPECT_EQ(widget->cursor().shape(), shape) << cursor;
    }
    // The cursor is shared by the program, so the plain arrow is put back at the end.
    SetThemeCursor(kThemeArrowCursor);
    RemoveEventHandler(handler);
}

// The list brushes come from the style's palette: the background and the
// odd rows on the base colour, even rows on the alternate one, the sort
// column a little darker than the base.
TEST_F(SystemViews, ListBrushesComeFromThePalette) {
    const QPalette palette = QApplication::style()->standardPalette();
    // Compares the colours as fractions. The tolerance of 0.002 is about half a step of an 8-bit
    // channel (1/255 is about 0.004), so just rounding is forgiven.
    const auto same = [](const cg::Color& a, const QColor& b) {
        return std::abs(a.red - b.redF()) < 0.002 && std::abs(a.green - b.greenF()) < 0.002 &&
               std::abs(a.blue - b.blueF()) < 0.002;
    };
    EXPECT_TRUE(same(ThemeBrushColor(kThemeBrushListViewBackground), palette.color(QPalette::Active, QPalette::Base)));
    EXPECT_TRUE(
        same(ThemeBrushColor(kThemeBrushListViewOddRowBackground), palette.color(QPalette::Active, QPalette::Base)));
    EXPECT_TRUE(same(ThemeBrushColor(kThemeBrushListViewEvenRowBackground),
                     palette.color(QPalette::Active, QPalette::AlternateBase)));
    // The sort column's exact shade is left open: the sum of its three channels must lie below the
    // base colour's sum but above 80 percent of it.
    const cg::Color sort = ThemeBrushColor(kThemeBrushListViewSortColumnBackground);
    const QColor base = palette.color(QPalette::Active, QPalette::Base);
    EXPECT_LT(sort.red + sort.green + sort.blue, base.redF() + base.greenF() + base.blueF());
    EXPECT_GT(sort.red + sort.green + sort.blue, 0.8 * (base.redF() + base.greenF() + base.blueF()));
}

TEST_F(SystemViews, ThemeDragHighlightUsesTheStyleHighlight) {
    const cg::Color highlight = ThemeBrushColor(kThemeBrushDragHilite);
    cg::Bitmap bitmap(20, 20);
    {
        cg::Context context(bitmap);
        context.SetStrokeColor(highlight);
        // The stroke is centred on the rectangle's edge, so 2.5 of its 5 pixels fall inside the
        // bitmap and pixel 1 is fully covered.
        context.SetLineWidth(5);
        context.StrokeRect(R(0, 0, 20, 20));
        // Drawn apart from the highlight stroke: the frame covers 5 to 15, so pixel 5 is on its
        // edge and pixel 10 in its middle.
        DrawThemeListBoxFrame(context, R(5, 5, 10, 10), true, false);
    }
    const uint32_t edge = bitmap.PixelAt(1, 10);
    // Adding 0.5 before the cast rounds to the nearest step, as the bitmap is expected to.
    EXPECT_EQ((edge >> 16) & 0xFF, static_cast<uint32_t>(highlight.red * 255 + 0.5f));
    EXPECT_EQ(edge & 0xFF, static_cast<uint32_t>(highlight.blue * 255 + 0.5f));
    EXPECT_NE(bitmap.PixelAt(5, 10), 0u); // the list frame's edge has ink
    EXPECT_EQ(bitmap.PixelAt(10, 10), 0u); // its inside stays clear
}

} // namespace

// ---------------------------------------------------------------- release during an event

// Runs `inside` while Qt delivers an event, as a click's or a paint's
// handler runs in the program.
class DuringDelivery : public QObject {
public:
    explicit DuringDelivery(std::function<void()> inside) : inside_(std::move(inside)) {}
    // Reacts to the one event type DeliverTo sends; the others go on to QObject, so its own events
    // keep working.
    bool event(QEvent* e) override {
        if (e->type() != QEvent::User)
            return QObject::event(e);
        inside_();
        return true;
    }

private:
    std::function<void()> inside_;
};

// Sends the event synchronously, so inside has finished when this returns and may use the caller's
// locals. While it runs Qt is within an event delivery, the situation in which released widgets
// must be kept.
void DeliverTo(const std::function<void()>& inside) {
    DuringDelivery receiver(inside);
    QEvent event(QEvent::User);
    QCoreApplication::sendEvent(&receiver, &event);
}

// Releases a view and its window once within an event and once outside. Within, the widgets must
// survive until the event has returned; outside, they are expected to be gone at once.
TEST_F(SystemViews, AWindowReleasedDuringAnEventLivesUntilTheEventReturned) {
    struct Case {
        const char* what;
        bool duringEvent;
    };
    for (const Case& c : {Case{"from a handler", true}, Case{"outside any event", false}}) {
        SCOPED_TRACE(c.what);
        WindowRef window = nullptr;
        ASSERT_EQ(CreateNewWindow(6, kWindowCompositingAttribute, cg::Rect{{10, 10}, {200, 100}}, window), noErr);
        HIViewRef child = CreateSystemView();
        ASSERT_EQ(HIViewAddSubview(HIViewGetRoot(window), child), noErr);
        // Guarded pointers turn null when Qt deletes the widget, so they show its lifetime without
        // touching freed memory.
        QPointer<QWidget> top = static_cast<QWidget*>(NativeWidget(HIViewGetRoot(window)))->window();
        QPointer<QWidget> childWidget = static_cast<QWidget*>(NativeWidget(child));
        ASSERT_TRUE(top && childWidget);
        bool aliveInside = false;
        const auto release = [&] {
            ReleaseSystemView(child);
            DisposeWindow(window);
            // The handler that released them may still use its widgets.
            aliveInside = top && childWidget;
            const auto windows = WindowListFrontToBack();
            // Just the value of the disposed reference is looked for in the list; nothing is read
            // through it.
            EXPECT_EQ(std::find(windows.begin(), windows.end(), window), windows.end())
                << "the window leaves the program's windows at once";
        };
        if (c.duringEvent)
            DeliverTo(release);
        else
            release();
        EXPECT_EQ(aliveInside, c.duringEvent);
        // No event loop runs in the test, so the put-off deletions are carried out by hand.
        // Outside an event there is nothing left to delete, and the checks below hold as well.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(top.isNull());
        EXPECT_TRUE(childWidget.isNull());
    }
}

TEST_F(SystemViews, AMenuAndItemReleasedDuringAnEventLiveUntilTheEventReturned) {
    // Made without the fixture's lists: the test disposes of the menu itself, inside the event.
    MenuRef menu = NewMenu(300, "Fenster");
    AppendMenuItemText(menu, "Erstes");
    AppendMenuItemText(menu, "Zweites");
    QPointer<QMenu> native = static_cast<QMenu*>(NativeMenu(menu));
    ASSERT_TRUE(native);
    // Items count from 1 in the menu calls but from 0 in Qt's list, so this is the item 1 that is
    // deleted below.
    QPointer<QAction> first = native->actions().at(0);
    bool aliveInside = false;
    DeliverTo([&] {
        // The item just chosen goes, then its whole menu (a window menu
        // rebuilt by its own command).
        DeleteMenuItem(menu, 1);
        // The item leaves the menu's count at once, although its native action is still alive.
        EXPECT_EQ(CountMenuItems(menu), 1);
        DisposeMenu(menu);
        // Read after both releases but before the event returns, when the action and the menu must
        // still exist.
        aliveInside = native && first;
    });
    EXPECT_TRUE(aliveInside);
    // Carries out the deletions put off during the event; both guarded pointers must then be null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(native.isNull());
    EXPECT_TRUE(first.isNull());
}
