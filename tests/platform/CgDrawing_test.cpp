// The drawing calls the charts make, read back from bitmaps: arcs and
// tangent arcs, dashes, saved states, shadows of transparency layers, text
// turned about its start, colours from 16-bit components, and PDF pages of
// any size (pdfinfo).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "cg/Context.h"
#include "cg/PdfContext.h"
#include "ui/Alerts.h"

namespace cgdrawingtest {

// A pixel is 0xAARRGGBB: the alpha is the top byte, and opaque blue reads 0xFF0000FF.
uint32_t AlphaOf(uint32_t pixel) { return pixel >> 24; }
uint32_t RgbOf(uint32_t pixel) { return pixel & 0xFFFFFF; }

// A bitmap whose context has y growing upwards, as the charts draw.
struct UpwardsCanvas {
    // Moving up by the size and then flipping turns user y into size - y, so the user origin is
    // the bitmap's lower left corner.
    explicit UpwardsCanvas(int size) : bitmap(size, size), context(std::make_unique<cg::Context>(bitmap)) {
        context->TranslateCTM(0, static_cast<float>(size));
        context->ScaleCTM(1, -1);
    }
    // The pixel at user point (x, y).
    uint32_t At(int x, int y) {
        // The context is ended before the bitmap is read, so nothing can be drawn after the first
        // call. Further calls find it already gone and just read. For size 100, user y 75 is pixel
        // row 24.
        context.reset();
        return bitmap.PixelAt(x, bitmap.Height() - 1 - y);
    }
    // Declared before the context, so that it is built first and destroyed last; the context draws
    // into it.
    cg::Bitmap bitmap;
    std::unique_ptr<cg::Context> context;
};

class CgDrawing : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // Must be set before the application starts, because Qt chooses its platform then. The 1
        // replaces a value already in the environment.
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ui::InitApplication();
    }
};

TEST_F(CgDrawing, ArcsGrowCounterClockwiseInAnUpwardsSpace) {
    struct Case {
        float start, end;
        bool clockwise;
        bool upperFilled, lowerFilled;
    } const cases[] = {
        {0, static_cast<float>(M_PI), false, true, false},   // the upper half
        {0, static_cast<float>(M_PI), true, false, true},    // the lower half
        {0, static_cast<float>(2 * M_PI), false, true, true}, // the whole disc
    };
    for (const Case& c : cases) {
        // A new canvas for each case, since reading a pixel ends its context.
        UpwardsCanvas canvas(100);
        canvas.context->SetFillColor(cg::Color{1, 0, 0, 1});
        canvas.context->BeginPath();
        // Starting at the centre makes the arc a slice: a line runs out to the arc's start, and
        // closing the path leads back to the centre.
        canvas.context->MoveToPoint(cg::Point{50, 50});
        canvas.context->AddArc(cg::Point{50, 50}, 40, c.start, c.end, c.clockwise);
        canvas.context->ClosePath();
        canvas.context->DrawPath(cg::PathMode::Fill);
        // 25 above the centre and 25 below, both well inside the radius of 40 and away from the
        // straight edge at y 50.
        const uint32_t upper = canvas.At(50, 75);
        EXPECT_EQ(AlphaOf(upper) == 0xFF, c.upperFilled) << c.start << ".." << c.end << " cw " << c.clockwise;
        const uint32_t lower = canvas.At(50, 25);
        EXPECT_EQ(AlphaOf(lower) == 0xFF, c.lowerFilled) << c.start << ".." << c.end << " cw " << c.clockwise;
    }
}

TEST_F(CgDrawing, ATangentArcRoundsTheCornerWithTheRadius) {
    cg::Bitmap bitmap(60, 60);
    {
        // The block ends the context before the pixels are read. There is no flip here, so y grows
        // downwards as in the bitmap.
        cg::Context context(bitmap);
        context.SetStrokeColor(cg::Color{0, 0, 1, 1});
        context.SetLineWidth(3);
        context.BeginPath();
        context.MoveToPoint(cg::Point{10, 50});
        // The corner is (50, 50). With radius 20 the arc leaves the first line at (30, 50) and
        // meets the second at (50, 30), from where the next line goes on.
        context.AddArcToPoint(cg::Point{50, 50}, cg::Point{50, 10}, 20);
        context.AddLineToPoint(cg::Point{50, 10});
        context.DrawPath(cg::PathMode::Stroke);
    }
    // The arc's centre is (30, 30); its middle lies 20 / sqrt 2 out along
    // the diagonal, and the sharp corner stays empty.
    const int middle = static_cast<int>(std::lround(30 + 20 / std::sqrt(2.0)));
    EXPECT_EQ(RgbOf(bitmap.PixelAt(middle, middle)), 0x0000FFu);
    EXPECT_EQ(AlphaOf(bitmap.PixelAt(50, 50)), 0u);
    EXPECT_EQ(AlphaOf(bitmap.PixelAt(20, 50)), 0xFFu) << "the line up to the arc";
    EXPECT_EQ(AlphaOf(bitmap.PixelAt(50, 20)), 0xFFu) << "the line after the arc";
}

TEST_F(CgDrawing, DashesAlternateAndSavedStatesBringSolidLinesBack) {
    cg::Bitmap bitmap(60, 20);
    {
        cg::Context context(bitmap);
        context.SetStrokeColor(cg::Color{0, 0, 0, 1});
        context.SetLineWidth(2);
        // Saved after the colour and width are set but before the dashes, so restoring drops the
        // dashes and keeps the rest.
        context.SaveState();
        // Five on and five off from the line's start: ink from 0 to 5 and 10 to 15, gaps between.
        // The pixels tested below lie mid-dash and mid-gap, away from smoothed ends.
        context.SetLineDash(0, {5, 5});
        context.BeginPath();
        context.MoveToPoint(cg::Point{0, 5});
        context.AddLineToPoint(cg::Point{60, 5});
        context.DrawPath(cg::PathMode::Stroke);
        context.RestoreState();
        context.BeginPath();
        context.MoveToPoint(cg::Point{0, 15});
        context.AddLineToPoint(cg::Point{60, 15});
        context.DrawPath(cg::PathMode::Stroke);
    }
    for (int x : {2, 12, 22, 32})
        EXPECT_EQ(AlphaOf(bitmap.PixelAt(x, 5)), 0xFFu) << "on at " << x;
    for (int x : {7, 17, 27, 37})
        EXPECT_EQ(AlphaOf(bitmap.PixelAt(x, 5)), 0u) << "off at " << x;
    // 7 and 17 would be gaps if the dashes had outlived the restore.
    for (int x : {2, 7, 12, 17})
        EXPECT_EQ(AlphaOf(bitmap.PixelAt(x, 15)), 0xFFu) << "solid at " << x;
}

TEST_F(CgDrawing, ALayerCastsOneShadowOfWhatItHolds) {
    const cg::Color red{1, 0, 0, 1};
    cg::Bitmap sharp(100, 100), blurred(100, 100);
    // The same drawing twice, once with a hard shadow edge and once blurred by 5.
    for (auto [bitmap, blur] : {std::pair{&sharp, 0.f}, std::pair{&blurred, 5.f}}) {
        cg::Context context(*bitmap);
        context.TranslateCTM(0, 100);
        context.ScaleCTM(1, -1);
        context.SetShadow(cg::Size{10, -10}, blur, &red);
        // What is drawn up to the end of the layer is gathered first and casts its shadow as one
        // shape.
        context.BeginTransparencyLayer();
        context.SetFillColor(cg::Color{0, 0, 1, 1});
        // Two touching squares: one shadow for both, none between them.
        context.FillRect(cg::Rect{{20, 50}, {20, 20}});
        context.FillRect(cg::Rect{{40, 50}, {20, 20}});
        context.EndTransparencyLayer();
    }
    // User (x, y) is device (x, 99 - y); the shadow moves right and down.
    EXPECT_EQ(RgbOf(sharp.PixelAt(30, 99 - 60)), 0x0000FFu);
    // The squares cover x 20 to 60 and y 50 to 70, so the shadow covers x 30 to 70 and y 40 to 60.
    // Point (65, 45) is in the shadow alone and must be fully opaque red.
    EXPECT_EQ(sharp.PixelAt(65, 99 - 45), 0xFFFF0000u) << "the shadow below the right square";
    EXPECT_EQ(RgbOf(sharp.PixelAt(45, 99 - 60)), 0x0000FFu) << "the squares cover the shadow";
    // x 75 lies past the shadow's right edge at 70.
    EXPECT_EQ(AlphaOf(sharp.PixelAt(75, 99 - 60)), 0u);
    // Blurred, the shadow's edge fades.
    const uint32_t edge = blurred.PixelAt(70, 99 - 45);
    // The point is on the edge x = 70, where a blurred shadow is neither clear nor full.
    EXPECT_GT(AlphaOf(edge), 0x10u);
    EXPECT_LT(AlphaOf(edge), 0xF0u);
}

TEST_F(CgDrawing, TextTurnsAboutTheStartOfItsBaseline) {
    const cg::Font font{"DejaVu Sans", 14, 0};
    // The lowest and rightmost ink, in device pixels.
    auto inkExtent = [&](float angle) {
        // A fresh bitmap for each angle, so ink of one run cannot count in the next.
        cg::Bitmap bitmap(120, 120);
        {
            cg::Context context(bitmap);
            context.TranslateCTM(0, 120);
            context.ScaleCTM(1, -1);
            context.SetFillColor(cg::Color{0, 0, 0, 1});
            // User y 100 is device y 20, the baseline the checks below count from.
            context.ShowTextAtPoint(u"MMMMMM", font, cg::Point{10, 100}, angle);
        }
        // Device y grows downwards, so the lowest ink has the largest y. Without any ink both stay
        // -1.
        int lowest = -1, rightmost = -1;
        for (int y = 0; y < 120; ++y)
            for (int x = 0; x < 120; ++x)
                if (AlphaOf(bitmap.PixelAt(x, y)) > 0x80) {
                    // Pixels above half alpha count as ink; the faint smoothing at the letters'
                    // edges does not.
                    lowest = std::max(lowest, y);
                    rightmost = std::max(rightmost, x);
                }
        return std::pair{lowest, rightmost};
    };
    const auto [flatLowest, flatRight] = inkExtent(0);
    EXPECT_LE(flatLowest, 22) << "upright text stays on its baseline at device y 20";
    EXPECT_GT(flatRight, 60);
    // A negative angle turns clockwise in a space with y upwards.
    const auto [turnedLowest, turnedRight] = inkExtent(static_cast<float>(-M_PI / 4));
    EXPECT_GT(turnedLowest, 50) << "turned by -45 degrees the text runs down to the right";
    EXPECT_GT(turnedRight, 40);
    // The turned line has the same length but reaches only about 0.7 of it to the right.
    EXPECT_LT(turnedRight, flatRight);
}

TEST_F(CgDrawing, ColoursFromSixteenBitComponentsAndTextAdvance) {
    const cg::Color grey = cg::ColorFromRGB16(61680, 61680, 61680, 1);
    EXPECT_FLOAT_EQ(grey.red, 61680.f / 65535.f);
    // 65535 must come out as exactly 1, and the alpha is passed through without scaling.
    EXPECT_EQ(cg::ColorFromRGB16(65535, 0, 32768, 0.5f), (cg::Color{1, 0, 32768.f / 65535.f, 0.5f}));
    const cg::Font font{"DejaVu Sans", 12, 0};
    const float one = cg::TextAdvance(u"W", font);
    EXPECT_GT(one, 5);
    // Half a unit is allowed for rounding over the four letters.
    EXPECT_NEAR(cg::TextAdvance(u"WWWW", font), 4 * one, 0.5);
    EXPECT_EQ(cg::TextAdvance(u"", font), 0);
}

// The program's texts end their lines with a carriage return; a line feed
// and the pair of both end a line too, once.
TEST_F(CgDrawing, ACarriageReturnEndsALineAsALineFeedDoes) {
    const cg::Font font{"DejaVu Sans", 12, 0};
    // The same characters on one line give the height of a single line, the measure for the rest.
    const float one = cg::MeasureText(u"8D4F 6E7E", font, 0, cg::TextBox{}).height;
    ASSERT_GT(one, 0);
    for (const std::u16string& text : {std::u16string(u"8D4F\r6E7E"), std::u16string(u"8D4F\n6E7E"),
                                       std::u16string(u"8D4F\r\n6E7E")}) {
        const cg::TextMetrics metrics = cg::MeasureText(text, font, 0, cg::TextBox{});
        // The carriage return with line feed must also give two lines; counted separately they
        // would give three.
        EXPECT_FLOAT_EQ(metrics.height, 2 * one);
        EXPECT_LT(metrics.width, cg::MeasureText(u"8D4F 6E7E", font, 0, cg::TextBox{}).width);
    }
    // Two carriage returns in a row leave an empty line between, and it takes its full height.
    EXPECT_FLOAT_EQ(cg::MeasureText(u"8D4F\r\r6E7E", font, 0, cg::TextBox{}).height, 3 * one);
    // A truncated line is the text's first line.
    EXPECT_FLOAT_EQ(cg::MeasureText(u"8D4F\r6E7E", font, 200, cg::TextBox{0, 0, 2}).width,
                    cg::MeasureText(u"8D4F", font, 0, cg::TextBox{}).width);
}

std::string CgCommandOutput(const std::string& command) {
    std::string text;
    // pclose runs on every way out; a unique_ptr does not call it for a pipe that failed to open.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe)
        return text;
    std::array<char, 4096> buffer{};
    size_t got = 0;
    // Exactly the bytes read are appended, as the buffer has no closing zero. The loop ends when
    // nothing more comes.
    while ((got = fread(buffer.data(), 1, buffer.size(), pipe.get())) > 0)
        text.append(buffer.data(), got);
    return text;
}

TEST_F(CgDrawing, APdfPageTakesTheSizeItIsGiven) {
    if (!std::filesystem::exists("/usr/bin/pdfinfo"))
        GTEST_SKIP() << "pdfinfo (poppler-utils) is not installed; scripts/install-deps installs it";
    const std::string path = testing::TempDir() + "cg-drawing-page.pdf";
    // Width and height differ, so a page with the two swapped would be noticed.
    cg::PdfDocument document(cg::Size{300, 200});
    cg::Context& page = document.BeginPage();
    page.SetFillColor(cg::Color{0, 0, 0, 1});
    page.FillRect(cg::Rect{{10, 10}, {50, 50}});
    ASSERT_EQ(document.Save(path), 0);
    // The path is quoted so that a space in the temporary directory does not split it.
    const std::string info = CgCommandOutput("/usr/bin/pdfinfo '" + path + "'");
    EXPECT_NE(info.find("300 x 200 pts"), std::string::npos) << info;
    // The blanks are pdfinfo's own column spacing and belong to the text searched for.
    EXPECT_NE(info.find("Pages:           1"), std::string::npos) << info;
    std::filesystem::remove(path);
}

} // namespace cgdrawingtest
