// Icon families and icon views: the types made of ids, the alert icons of
// the ids 0 to 2, an id that ends at the icon family of the resource chain
// with the sizes its size selects (an icon resource file made here by the
// resource compiler), a family freed when that read fails, the transforms
// of a highlighted and dimmed view, the size a view loads at and after a new
// id, icon files made by png2icns drawn pixel for pixel as their source PNG,
// and a view that keeps its distance to the right edge.
#include "UIconFamilyView.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ToolkitViewTestSupport.h"
#include "cg/Images.h"
#include "resources/ResourceManager.h"
#include "ui/Icons.h"

namespace {

constexpr uint32_t kCreator = 0x5A545639; // 'ZTV9'

std::string FourChars(uint32_t code) {
    return {char(code >> 24), char(code >> 16), char(code >> 8), char(code)};
}

// A square picture of the size whose pixels depend on their place and on
// the size, so that one size scaled to another shows.
void WritePattern(const std::string& path, int size) {
    cg::Bitmap bitmap(size, size);
    cg::Context context(bitmap);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const float red = float((x * 7 + size) % 256) / 255.0f;
            const float green = float((y * 13) % 256) / 255.0f;
            const float blue = ((x + y) % 2 == 0) ? 1.0f : 0.0f;
            context.SetFillColor(cg::Color{red, green, blue, 1});
            context.FillRect(cg::Rect{{float(x), float(y)}, {1, 1}});
        }
    ASSERT_TRUE(bitmap.SavePNG(path)) << path;
}

class IconFamilies : public ToolkitViewTest {
protected:
    static void SetUpTestSuite() {
        ToolkitViewTest::SetUpTestSuite();
        InitUIconFamilyView(kCreator);
        // An icon family resource 5 of four sizes, in a resource file of its
        // own on top of the chain: not the application's file.
        folder_ = std::filesystem::temp_directory_path() / ("zentavo-icons-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder_ / "Resources");
        std::string images;
        for (int size : {12, 16, 32, 48}) {
            WritePattern((folder_ / ("i" + std::to_string(size) + ".png")).string(), size);
            images += std::string(images.empty() ? "" : ", ") + "{\"size\": " + std::to_string(size) +
                      ", \"file\": \"i" + std::to_string(size) + ".png\"}";
        }
        const std::string source = (folder_ / "icons.json").string();
        std::ofstream(source) << "{\"resources\": [{\"type\": \"icns\", \"id\": 5, \"images\": [" << images
                              << "]}]}";
        const std::string output = (folder_ / "icons.rsrc").string();
        const std::string command = std::string(ZENTAVO_RESCOMP) + " -o '" + output + "' '" + source + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        file_ = res::OpenResFile(output);
        ASSERT_GT(file_, 0);
    }
    static void TearDownTestSuite() {
        if (file_ > 0)
            res::CloseResFile(file_);
        std::filesystem::remove_all(folder_);
    }
    void SetUp() override {
        ToolkitViewTest::SetUp();
        savedFolder_ = cg::MainBundleResourcesFolder();
        cg::SetMainBundleResourcesFolder((folder_ / "Resources").string());
    }
    void TearDown() override {
        ui::SetIconPlotObserverForTesting(nullptr);
        cg::SetMainBundleResourcesFolder(savedFolder_);
        ToolkitViewTest::TearDown();
    }
    static TIconFamilyFromFile* NewFamily() {
        return static_cast<TIconFamilyFromFile*>(NewObjectOfClass(&TIconFamilyFromFile::ClassRef()));
    }
    static std::vector<int> Widths(const ui::IconRef& family) {
        std::vector<int> widths;
        if (family)
            for (const cg::Image& image : family->images)
                widths.push_back(image->Width());
        return widths;
    }

    static inline std::filesystem::path folder_;
    static inline int16_t file_ = 0;
    std::string savedFolder_;
};

TEST_F(IconFamilies, TypesAreTheDecimalIdPaddedOrCutToFourDigits) {
    const std::vector<std::pair<int16_t, const char*>> cases = {
        {128, "0128"}, {1, "0001"}, {7, "0007"}, {0, "0000"}, {12345, "1234"}, {9999, "9999"}};
    for (const auto& [id, type] : cases)
        EXPECT_EQ(FourChars(IconTypeFromID(id)), type) << id;
}

TEST_F(IconFamilies, TheSizeSelectsTheIconDataOfTheResourceChain) {
    struct Case {
        int16_t size;
        std::vector<int> widths;
    };
    const std::vector<Case> cases = {
        {0, {12, 16, 32, 48}}, {12, {12}}, {13, {16}}, {16, {16}}, {17, {32}}, {32, {32}}, {33, {48}},
    };
    for (const Case& c : cases) {
        TIconFamilyFromFile* family = NewFamily();
        // No icon file 5 in the resources folder: the chain's family 5.
        ASSERT_EQ(FailureRaisedBy([&] { family->InitFamily(ui::FourCC("view"), 5, c.size); }), 0) << c.size;
        EXPECT_EQ(family->fReference, nullptr) << c.size;
        EXPECT_EQ(Widths(family->fSuite), c.widths) << c.size;
        EXPECT_EQ(family->fResourceId, 5);
        family->Free();
    }
}

TEST_F(IconFamilies, AFailedReadFreesTheFamilyAndReachesTheCaller) {
    TIconFamilyFromFile* family = NewFamily();
    // Nothing anywhere for 6: the family frees itself (the sanitizer would
    // report it left behind or freed twice) and the caller gets the error.
    EXPECT_EQ(FailureRaisedBy([&] { family->InitFamily(ui::FourCC("view"), 6, 16); }), res::resNotFound);
    // Id -1 with nothing found is an empty family, no failure.
    TIconFamilyFromFile* empty = NewFamily();
    EXPECT_EQ(FailureRaisedBy([&] { empty->InitFamily(ui::FourCC("none"), -1, 16); }), 0);
    EXPECT_EQ(empty->fReference, nullptr);
    EXPECT_EQ(empty->fSuite, nullptr);
    empty->Free();
    // The framework's way in keeps the object and leaves it without icon.
    EXPECT_EQ(LoadIconFamilyFromFile(6), nullptr);
    EXPECT_NE(LoadIconFamilyFromFile(5), nullptr);
}

TEST_F(IconFamilies, TheFirstThreeIdsAreTheAlertIcons) {
    for (int16_t id : {0, 1, 2}) {
        TIconFamilyFromFile* family = NewFamily();
        ASSERT_EQ(FailureRaisedBy([&] { family->InitFamily(ui::FourCC("view"), id, 32); }), 0) << id;
        EXPECT_NE(family->fReference, nullptr) << id;
        EXPECT_EQ(family->fSuite, nullptr) << id;
        family->Free();
    }
    EXPECT_NE(ui::GetIconRef(kCreator, ui::FourCC("stop")), ui::GetIconRef(kCreator, ui::FourCC("caut")));
}

TEST_F(IconFamilies, AHighlightedDimmedViewPlotsWithBothTransforms) {
    struct Case {
        bool dimmed, highlighted;
        uint32_t transform;
    };
    const std::vector<Case> cases = {{false, false, 0}, {true, false, 1}, {false, true, 0x4000}, {true, true, 0x4001}};
    std::vector<uint32_t> seen;
    ui::SetIconPlotObserverForTesting([&](uint32_t transform, const cg::Rect&) { seen.push_back(transform); });
    std::vector<uint32_t> centre;
    for (const Case& c : cases) {
        auto* view = static_cast<TIconFamilyView*>(NewObjectOfClass(&TIconFamilyView::ClassRef()));
        view->InitIconFamilyView(nullptr, VPoint{}, VPoint{32, 32}, kSizeFixed, kSizeFixed, 1, 5);
        view->fDimmed = c.dimmed;
        view->fPressed = c.highlighted;
        cg::Bitmap bitmap(32, 32);
        cg::Context context(bitmap);
        seen.clear();
        view->Draw(&context, nullptr);
        EXPECT_EQ(seen, std::vector<uint32_t>{c.transform});
        centre.push_back(bitmap.PixelAt(16, 16));
        view->Free();
    }
    // Each transform shows: the four plots differ where the icon is.
    for (size_t i = 0; i < centre.size(); ++i)
        for (size_t j = i + 1; j < centre.size(); ++j)
            EXPECT_NE(centre[i], centre[j]) << i << " " << j;
}

TEST_F(IconFamilies, AViewLoadsAtItsLargerSideThenAtItsSmallerOne) {
    auto* view = static_cast<TIconFamilyView*>(NewObjectOfClass(&TIconFamilyView::ClassRef()));
    view->InitIconFamilyView(nullptr, VPoint{}, VPoint{16, 32}, kSizeFixed, kSizeFixed, 5, 7);
    ASSERT_NE(view->fFamily, nullptr);
    EXPECT_EQ(view->fIconId, -1) << "the framework's icon view draws nothing of its own";
    EXPECT_EQ(view->fFamily->fSize, 32);
    EXPECT_EQ(Widths(view->fFamily->fSuite), std::vector<int>{32});
    view->SetIconID(5);
    ASSERT_NE(view->fFamily, nullptr);
    EXPECT_EQ(view->fFamily->fSize, 16);
    EXPECT_EQ(Widths(view->fFamily->fSuite), std::vector<int>{16});
    // A failed new id leaves the view without family; it draws nothing.
    EXPECT_EQ(FailureRaisedBy([&] { view->SetIconID(6); }), res::resNotFound);
    EXPECT_EQ(view->fFamily, nullptr);
    cg::Bitmap bitmap(32, 16);
    cg::Context context(bitmap);
    view->Draw(&context, nullptr);
    EXPECT_EQ(bitmap.PixelAt(8, 8), 0u);
    view->Free();
}

TEST_F(IconFamilies, IconFilesDrawTheRequestedSizePixelForPixel) {
    if (::access("/usr/bin/png2icns", X_OK) != 0)
        GTEST_SKIP() << "png2icns (icnsutils) is not installed";
    std::string pngs;
    for (int size : {16, 32, 128}) {
        const std::string png = (folder_ / ("f" + std::to_string(size) + ".png")).string();
        WritePattern(png, size);
        pngs += " '" + png + "'";
    }
    const std::string icns = (folder_ / "Resources" / "300.icns").string();
    const std::string command = "/usr/bin/png2icns '" + icns + "'" + pngs + " > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    for (int size : {16, 32, 128}) {
        auto* view = static_cast<TIconFamilyView*>(NewObjectOfClass(&TIconFamilyView::ClassRef()));
        view->InitIconFamilyView(nullptr, VPoint{}, VPoint{size, size}, kSizeFixed, kSizeFixed, 300, 5);
        ASSERT_NE(view->fFamily, nullptr);
        ASSERT_NE(view->fFamily->fReference, nullptr) << "registered from the icon file";
        cg::Bitmap drawn(size, size);
        {
            cg::Context context(drawn);
            view->Draw(&context, nullptr);
        }
        const auto source = cg::ImageSource::FromFile((folder_ / ("f" + std::to_string(size) + ".png")).string());
        ASSERT_NE(source, nullptr);
        const cg::Image expected = source->ImageAt(0);
        int differing = 0;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                differing += drawn.PixelAt(x, y) != expected->PixelAt(x, y);
        EXPECT_EQ(differing, 0) << size;
        view->Free();
    }
    EXPECT_EQ(FourChars(IconTypeFromID(300)), "0300");
    EXPECT_NE(ui::GetIconRef(kCreator, IconTypeFromID(300)), nullptr) << "registered under the id's type";
}

TEST_F(IconFamilies, ARightPositionedViewFollowsAWideningWindow) {
    auto* superview = static_cast<TView*>(NewObjectOfClass(&TView::ClassRef()));
    superview->InitView(nullptr, nullptr, VPoint{}, VPoint{100, 200}, kSizeFixed, kSizeFixed);
    auto* view =
        static_cast<TRelPosRightIconFamilyView*>(NewObjectOfClass(&TRelPosRightIconFamilyView::ClassRef()));
    view->InitCenterIconFamilyView(superview, VPoint{10, 170}, VPoint{16, 16}, kSizeFixed, kSizeFixed, 5);
    EXPECT_EQ(view->fAlignment, 5);
    superview->Resize(240, 100, false);
    EXPECT_EQ(view->fLocation, (VPoint{10, 210}));
    EXPECT_EQ(view->fSize, (VPoint{16, 16}));
    superview->Free();
}

} // namespace
