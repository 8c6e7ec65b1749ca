// Image and colour views: an icon file of two sizes written here byte by
// byte gives the normal and the high-resolution image, drawn by the
// backing scale of the bitmap; opacity, the click of an image view, image
// data of a MIME type, the colour view's frames (also read from a record)
// and the icon family made by class name.
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "ApplicationTestSupport.h"
#include "IconFamilyStandIn.h"
#include "IconFiles.h"
#include "TestFiles.h"
#include "UCGImageView.h"
#include "WindowRecords.h"
#include "cg/Images.h"

namespace UCGImageView_test {

namespace {

using testfiles::Bytes;

// Pixels have alpha in the top eight bits, then red, green and blue: FF0000FF is opaque blue, with
// an Alpha of FF and an Rgb of 0000FF.
uint32_t Alpha(uint32_t pixel) { return pixel >> 24; }
uint32_t Rgb(uint32_t pixel) { return pixel & 0xFFFFFF; }

// Without alpha, to be compared with the result of Rgb.
constexpr uint32_t kRed = 0xFF0000, kBlue = 0x0000FF, kGreen = 0x00FF00;

// A superview that counts the events of its subviews.
class TEventCounter : public TView {
    MA_DECLARE_CLASS(TEventCounter)
public:
    // Events end here: they are noted and not passed to TView, so the list holds just what the
    // subviews sent.
    void DoEvent(TMAObject* source, int16_t number) override { events.push_back({source, number}); }
    std::vector<std::pair<TMAObject*, int16_t>> events;
};
MA_DEFINE_CLASS(TEventCounter, TView)

class ImageViews : public testing::Test {
protected:
    static void SetUpTestSuite() { StartWidgetsOffscreen(); }
    // Writes the icon files into a folder of this test's own and makes it the resources folder.
    // That has to happen before a view is made, because the views look for their image by name
    // when they are initialized.
    void SetUp() override {
        const std::string resources = folder_.File("Resources");
        ASSERT_EQ(mkdir(resources.c_str(), 0700), 0);
        cg::SetMainBundleResourcesFolder(resources);
        // The larger image comes first in the file, so a view that simply took the first one as
        // its normal image would show blue at scale 1.
        testfiles::WriteFile(resources + "/two.ico", IconFile({{32, kBlue}, {16, kRed}}));
        testfiles::WriteFile(resources + "/one.ico", IconFile({{16, kGreen}}));
        // Seven bytes, too few to hold an image.
        testfiles::WriteFile(resources + "/broken.ico", Bytes{0, 0, 1, 0, 1, 0, 16});
        // A good icon file next to the resources folder. It makes the case with the path
        // meaningful: that load must fail because of the name, not for want of a file.
        testfiles::WriteFile(folder_.File("outside.ico"), IconFile({{16, kGreen}}));
    }
    void TearDown() override {
        for (TView* view : views_)
            view->Free();
    }
    // A view without a superview is noted in views_ and freed by TearDown. One with a superview is
    // left to that superview; noting it as well would free it twice.
    TCGImageView* NewImageView(const std::string& name, TView* superview = nullptr) {
        auto* view = new TCGImageView();
        view->InitCGImageView(nullptr, superview, VPoint{}, VPoint{20, 20}, kSizeFixed, kSizeFixed, name);
        if (!superview)
            views_.push_back(view);
        return view;
    }
    // The view drawn alone on a bitmap of the backing scale; the pixel in
    // the middle.
    static uint32_t MiddlePixel(TView* view, float scale) {
        cg::Bitmap bitmap(20, 20, scale);
        {
            // The context lives only inside this block, so drawing is finished before the pixel is
            // read.
            cg::Context context(bitmap);
            if (scale != 1)
                context.ScaleCTM(scale, scale);
            // At scale 2 the context was enlarged first. Without that, a view 20 wide would fill
            // just a corner of a bitmap with twice as many pixels each way, and the middle would
            // miss it.
            view->Draw(&context, nullptr);
        }
        return bitmap.PixelAt(bitmap.Width() / 2, bitmap.Height() / 2);
    }

    testfiles::TempFolder folder_;
    std::vector<TView*> views_;
};

// A file name, which of the view's two images it should fill, and the colour in the middle at each
// scale.
struct ImageFileCase {
    const char* name;
    const char* file;
    bool normal, highResolution;
    uint32_t atScale1, atScale2; // colours drawn; 0 with alpha 0: nothing
};

class ImageFiles : public ImageViews, public testing::WithParamInterface<ImageFileCase> {};

TEST_P(ImageFiles, GiveTheNormalAndTheHighResolutionImage) {
    const ImageFileCase& c = GetParam();
    TCGImageView* view = NewImageView(c.file);
    EXPECT_EQ(view->fImage != nullptr, c.normal);
    EXPECT_EQ(view->fHighResolutionImage != nullptr, c.highResolution);
    EXPECT_EQ(view->fAlpha, 100);
    // One and the same view is drawn at both scales, so the choice of image has to be made while
    // drawing, by the scale of the bitmap, and not once when the file is loaded.
    for (auto [scale, colour] : {std::pair{1.0f, c.atScale1}, std::pair{2.0f, c.atScale2}}) {
        const uint32_t pixel = MiddlePixel(view, scale);
        // No icon here is black, so 0 is free to mean that nothing is drawn.
        if (colour == 0) {
            EXPECT_EQ(Alpha(pixel), 0u) << "scale " << scale;
        } else {
            EXPECT_EQ(Alpha(pixel), 0xFFu) << "scale " << scale;
            EXPECT_EQ(Rgb(pixel), colour) << "scale " << scale;
        }
    }
}

// In "two.ico" the 16 pixel image, red, is the normal one and the 32 pixel image, blue, the
// high-resolution one: scale 1 shows red and scale 2 blue. "one.ico" fills only the normal image,
// which is then used at scale 2 as well.
const ImageFileCase kImageFiles[] = {
    {"TwoImagesSecondIsNormal", "two.ico", true, true, kRed, kBlue},
    {"OneImageServesBothScales", "one.ico", true, false, kGreen, kGreen},
    {"MissingFileDrawsNothing", "none.ico", false, false, 0, 0},
    {"BrokenFileDrawsNothing", "broken.ico", false, false, 0, 0},
    {"EmptyNameLoadsNothing", "", false, false, 0, 0},
    // A name is a file of the resources folder, never a path.
    {"PathOutOfTheFolderLoadsNothing", "../outside.ico", false, false, 0, 0},
};
INSTANTIATE_TEST_SUITE_P(Views, ImageFiles, testing::ValuesIn(kImageFiles),
                         [](const testing::TestParamInfo<ImageFileCase>& info) { return info.param.name; });

TEST_F(ImageViews, AlphaAndLooksChangeHowTheImageIsDrawn) {
    TCGImageView* view = NewImageView("one.ico");
    view->SetAlpha(50, false);
    uint32_t pixel = MiddlePixel(view, 1);
    // 50 percent of 255 is 127.5; the tolerance of 2 leaves room for rounding.
    EXPECT_NEAR(static_cast<int>(Alpha(pixel)), 128, 2);
    // Full opacity again, so the next check sees the effect of the selection alone.
    view->SetAlpha(100, false);
    view->SetSelected(true, false);
    pixel = MiddlePixel(view, 1);
    EXPECT_EQ(Alpha(pixel), 0xFFu);
    // The icon is pure green with a green part of FF, so a value below F0 means the image was
    // darkened. The alpha checked before shows that it was not faded.
    EXPECT_LT((pixel >> 8) & 0xFF, 0xF0u) << "the selected look is darker";
    view->SetSelected(false, false);
    view->fDisabledLook = true;
    pixel = MiddlePixel(view, 1);
    EXPECT_LT(Alpha(pixel), 0xFFu) << "the disabled look is faded";
}

// The test plays the part of the mouse tracking: it gets the command from the view and feeds it
// the phases itself.
TEST_F(ImageViews, AReleaseInsideSendsEventTenOnce) {
    auto* counter = new TEventCounter();
    counter->InitView(nullptr, nullptr, VPoint{}, VPoint{100, 100}, kSizeFixed, kSizeFixed);
    // Only the counter is noted for freeing; the image view made next is its subview.
    views_.push_back(counter);
    TCGImageView* view = NewImageView("one.ico", counter);
    EventInfo event{};
    TCommand* tracker = view->DoMouseCommand(VPoint{5, 5}, event, VPoint{});
    ASSERT_NE(tracker, nullptr);
    EXPECT_EQ(tracker->fCommandNumber, kImageViewTrackingCommand);
    EXPECT_FALSE(tracker->fCanUndo);
    // The mouse may leave the view during the tracking. If the points were held inside, a release
    // outside could not be told from one inside.
    EXPECT_FALSE(tracker->fConstrainToView);
    EXPECT_TRUE(tracker->fAutoScrollWithoutDrag);
    struct Step {
        int16_t phase;
        VPoint point;
        bool selected;
    };
    // Selected exactly while inside; out and back in, released inside.
    const Step steps[] = {{0, {5, 5}, true}, {1, {50, 50}, false}, {1, {6, 6}, true}, {2, {6, 6}, false}};
    for (const Step& s : steps) {
        // Returning itself is how the command says that it goes on tracking.
        EXPECT_EQ(tracker->TrackMouse(s.phase, VPoint{5, 5}, VPoint{5, 5}, s.point, true), tracker);
        EXPECT_EQ(view->fSelected, s.selected) << "phase " << s.phase;
    }
    // Four steps, one event: press and moves send nothing, only the release inside does.
    ASSERT_EQ(counter->events.size(), 1u);
    EXPECT_EQ(counter->events[0].first, view);
    EXPECT_EQ(counter->events[0].second, kImageViewEvent);
    // Released outside: no event.
    tracker->TrackMouse(0, VPoint{5, 5}, VPoint{5, 5}, VPoint{5, 5}, true);
    tracker->TrackMouse(2, VPoint{5, 5}, VPoint{5, 5}, VPoint{40, 40}, true);
    EXPECT_EQ(counter->events.size(), 1u);
    EXPECT_FALSE(view->fSelected);
    // The command was not handed to a command processor, so the test has to free it.
    tracker->Free();
}

TEST_F(ImageViews, ImageDataReportsItsPixelSize) {
    TCGImageView* view = NewImageView("");
    const Bytes icon = IconFile({{24, kBlue}});
    int32_t height = 0, width = 0;
    // The height comes before the width among the results.
    view->SetImageFromData("image/vnd.microsoft.icon", std::vector<uint8_t>(icon.begin(), icon.end()), height, width,
                           false);
    EXPECT_EQ(height, 24);
    EXPECT_EQ(width, 24);
    ASSERT_TRUE(view->fImage);
    // The data hold a single image, which becomes the normal one.
    EXPECT_FALSE(view->fHighResolutionImage);
    // A wrong hint does not stop the content from deciding.
    view->SetImageFromData("image/png", std::vector<uint8_t>(icon.begin(), icon.end()), height, width, false);
    EXPECT_TRUE(view->fImage);
    // Data that decode to nothing change nothing; the view's size is reported.
    TCGImageView* empty = NewImageView("");
    // Three bytes that are no image. height and width still hold 24 from before, so the 20 by 20
    // of the view, checked below, must have been written by this call.
    empty->SetImageFromData("image/png", std::vector<uint8_t>{1, 2, 3}, height, width, false);
    EXPECT_FALSE(empty->fImage);
    EXPECT_EQ(height, 20);
    EXPECT_EQ(width, 20);
}

// ---------------------------------------------------------------- colours

class ColorViews : public ImageViews {};

TEST_F(ColorViews, FramesDrawOnlyTheirEdgesOverTheFill) {
    // For one set of flags, the points that must show the frame's colour, the fill, and nothing at
    // all.
    struct FrameCase {
        uint8_t flags;
        std::vector<std::pair<int, int>> frame, fill, clear;
    };
    const FrameCase cases[] = {
        // Top and bottom lines, the fill between; no left or right line.
        {kFrameTop | kFrameBottom, {{20, 1}, {20, 38}}, {{20, 20}, {1, 20}, {38, 20}}, {}},
        {kFrameLeft | kFrameRight, {{1, 20}, {38, 20}}, {{20, 20}, {20, 1}, {20, 38}}, {}},
        // An ellipse: the corners stay empty.
        {kFrameOval, {{20, 1}, {1, 20}}, {{20, 20}}, {{1, 1}, {38, 38}}},
        {kFrameRounded, {{20, 1}}, {{20, 20}}, {{0, 0}}},
    };
    for (const FrameCase& c : cases) {
        auto* view = new TColorView();
        // Colour parts are 16 bits wide here: FFFF for blue gives FF in the bitmap.
        view->InitColorView(nullptr, nullptr, VPoint{}, VPoint{40, 40}, kSizeFixed, kSizeFixed,
                            RGBColor{0, 0, 0xFFFF}, 100);
        views_.push_back(view);
        view->fFrameFlags = c.flags;
        view->fLineWidth = 2;
        view->fFrameColor = cg::Color{1, 0, 0, 1};
        cg::Bitmap bitmap(40, 40);
        {
            cg::Context context(bitmap);
            view->DrawContents(&context, nullptr);
        }
        for (auto [x, y] : c.frame)
            EXPECT_EQ(Rgb(bitmap.PixelAt(x, y)), kRed) << "flags " << int(c.flags) << " at " << x << "," << y;
        for (auto [x, y] : c.fill)
            EXPECT_EQ(Rgb(bitmap.PixelAt(x, y)), kBlue) << "flags " << int(c.flags) << " at " << x << "," << y;
        // The fill has to follow the shape too. If only the line were round, the corners would
        // still be blue.
        for (auto [x, y] : c.clear)
            EXPECT_EQ(Alpha(bitmap.PixelAt(x, y)), 0u) << "flags " << int(c.flags) << " at " << x << "," << y;
    }
}

// Builds the bytes of a record by hand, in the order in which InitFromResource reads them, and
// then draws the view to see that the values take effect.
TEST_F(ColorViews, ARecordGivesFillOpacityAndFrame) {
    ViewRecordBytes record;
    record.PutView("colr", VPoint{}, VPoint{40, 40});
    const uint32_t green = 0, blue = 0;
    // The fill colour, red, in three parts of two bytes.
    record.Put(0xFFFF, 2);
    record.Put(green, 2);
    record.Put(blue, 2);
    record.Put(50, 2); // opacity
    record.bytes.push_back(0);  // no frame: a plain background
    record.bytes.push_back(0);
    // The width of the line, in four bytes. It and the blue frame colour after it are given
    // although no frame is wanted, so the drawing below can show that the flags alone decide.
    record.Put(3, 4);
    record.Put(0, 2);
    record.Put(0, 2);
    record.Put(0xFFFF, 2);
    record.Put(100, 2);
    int32_t position = 0;
    auto* view = new TColorView();
    view->InitFromResource(nullptr, nullptr, record.bytes.data(), static_cast<int32_t>(record.bytes.size()),
                           position);
    views_.push_back(view);
    // Reading has to end exactly at the end of the record. In a resource with several views, the
    // next one would otherwise be read from the wrong place.
    EXPECT_EQ(position, static_cast<int32_t>(record.bytes.size()));
    EXPECT_EQ(view->fFrameFlags, 0);
    EXPECT_EQ(view->fLineWidth, 3);
    ASSERT_TRUE(view->fFrameColor);
    EXPECT_EQ(*view->fFrameColor, (cg::Color{0, 0, 1, 1}));
    cg::Bitmap bitmap(40, 40);
    {
        cg::Context context(bitmap);
        view->DrawContents(&context, nullptr);
    }
    // The points are two corners and the middle. The low 16 bits are green and blue, so a blue
    // frame would show at the corners. Opacity 50 gives an alpha of about 128.
    for (auto [x, y] : {std::pair{0, 0}, std::pair{20, 20}, std::pair{39, 39}}) {
        EXPECT_NEAR(static_cast<int>(Alpha(bitmap.PixelAt(x, y))), 128, 2);
        EXPECT_EQ(bitmap.PixelAt(x, y) & 0xFFFF, 0u) << "red only, no frame";
    }
    // A record that ends inside the colour part fails.
    record.bytes.resize(record.bytes.size() - 4);
    // position still holds the end of the first read, so it has to go back to the start.
    position = 0;
    auto* cut = new TColorView();
    EXPECT_THROW(cut->InitFromResource(nullptr, nullptr, record.bytes.data(),
                                       static_cast<int32_t>(record.bytes.size()), position),
                 TMAException);
    // A failed read leaves the view to its caller. It was not put in views_, so it is freed here.
    cut->Free();
}

// ---------------------------------------------------------------- icons

TEST(IconFamilies, AreMadeByNameLoadedAndFreed) {
    // Nothing registered under the name: no icon, nothing loaded. Asked in
    // a fresh run of this program, since a registration lasts as long as
    // the program and another test may have made it already.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The check runs in a child process whose variables this one cannot see, so the answer comes
    // back as the exit code: 0 if no icon came and nothing was loaded.
    EXPECT_EXIT(std::_Exit(LoadIconFamilyFromFile(128) == nullptr && TIconFamilyFromFile::gLoads == 0 ? 0 : 1),
                testing::ExitedWithCode(0), "")
        << "nothing registered under the name";

    // Sets up three outcomes by id: 128 gets an icon, 129 raises, and 130 matches neither branch
    // and loads without getting an icon.
    UseIconFamilyStandIn([](TIconFamily& family) {
        if (family.fResourceId == 128)
            family.fIconRef = std::make_shared<cg::Bitmap>(16, 16);
        else if (family.fResourceId == 129)
            Failure(-192, 0);
    });
    EXPECT_NE(LoadIconFamilyFromFile(128), nullptr);
    EXPECT_EQ(LoadIconFamilyFromFile(129), nullptr) << "a failure to load leaves no icon";
    EXPECT_EQ(LoadIconFamilyFromFile(130), nullptr);
    // The load that raised and the one that found nothing are counted as well.
    EXPECT_EQ(TIconFamilyFromFile::gLoads, 3);
}

} // namespace

}  // namespace UCGImageView_test
