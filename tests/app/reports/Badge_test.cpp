// Badges: the size from the text measured in the badge's font (empty text
// none at all, else the width plus padding and insets, never below the
// minimum), the placements in a rectangle as a table, the colours kept by
// reference, and the drawing read back as pixels: the rounded rectangle
// filled inside its outline with the corners left as the background, the
// amount readable by tesseract, nothing for an empty text.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "../../framework/AlertWindowSupport.h"
#include "ChartTestSupport.h"
#include "UBadgeView.h"

namespace badgetest {

using charttest::Near;
using charttest::Rgb;
using charttest::RgbOfColour;
using charttest::RgbOfPixel;

class Badges : public testing::Test {
protected:
    static void SetUpTestSuite() { charttest::StartChartTests(); }
    void SetUp() override
    {
        badge_ = new TBadge();
        badge_->IBadge();
    }
    void TearDown() override { badge_->Free(); }
    // The text's width as the badge's font measures it.
    int32_t Measured(const std::string& text) { return GetTextWidth(text, false, badge_->fTextStyle); }

    TBadge* badge_ = nullptr;
};

TEST_F(Badges, SizeFollowsTheMeasuredTextTheInsetsAndTheMinimum) {
    struct Case {
        const char* text;
        float lineWidth;
    };
    for (const Case& c : {Case{"", 1.0f}, Case{"7", 1.0f}, Case{"1", 1.0f}, Case{"-1.234,56", 1.0f},
                          Case{"-1.234,56", 2.5f}, Case{"", 3.0f}}) {
        SCOPED_TRACE(std::string("'") + c.text + "' line " + std::to_string(c.lineWidth));
        badge_->SetLineWidth(c.lineWidth);
        badge_->SetText(c.text);
        if (*c.text == '\0') {
            EXPECT_EQ(badge_->fWidth, 0.0f);
            EXPECT_EQ(badge_->fHeight, 0.0f);
            continue;
        }
        const float inset = 2 * c.lineWidth;
        EXPECT_EQ(badge_->fWidth, std::max(static_cast<float>(Measured(c.text)) + 6 + 2 * inset, 16.0f));
        EXPECT_EQ(badge_->fHeight, 14.0f + 2 * inset) << "the text's height plays no part";
    }
    // A narrow digit stays at the minimum width, a wide amount exceeds it.
    badge_->SetLineWidth(1.0f);
    badge_->SetText(".");
    ASSERT_LT(Measured(".") + 10, 16);
    EXPECT_EQ(badge_->fWidth, 16.0f);
    EXPECT_EQ(badge_->fHeight, 18.0f);
    // The text is kept to 255 characters.
    badge_->SetText(std::string(300, '8'));
    EXPECT_EQ(badge_->fText.size(), 255u);
}

TEST_F(Badges, PlacementInARectangleForEachAlignment) {
    badge_->SetText("12,34");
    const float w = badge_->fWidth;
    const float h = badge_->fHeight;
    const cg::Rect rect{{10, 20}, {200, 40}};
    struct Case {
        int16_t alignment;
        float left, top;
    };
    const Case cases[] = {{1, 10, 20},
                          {2, 210 - w, 20},
                          {3, 10 + (200 - w) / 2, 20},
                          {4, 10, 20 + (40 - h) / 2},
                          {5, 210 - w, 20 + (40 - h) / 2},
                          {6, 10, 60 - h},
                          {7, 210 - w, 60 - h},
                          {8, 10 + (200 - w) / 2, 60 - h},
                          {9, 10 + (200 - w) / 2, 20 + (40 - h) / 2},
                          {0, 0, 0},
                          {10, 0, 0},
                          {-5, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.alignment);
        badge_->fAlignment = c.alignment;
        const cg::Rect frame = badge_->GetFrameInRect(rect);
        EXPECT_FLOAT_EQ(frame.origin.x, c.left);
        EXPECT_FLOAT_EQ(frame.origin.y, c.top);
        EXPECT_EQ(frame.size.width, w);
        EXPECT_EQ(frame.size.height, h);
    }
}

TEST_F(Badges, ColoursAreHeldByReferenceAndTheSameColourIsKept) {
    auto blue = std::make_shared<const cg::Color>(cg::Color{0, 0, 1, 1});
    badge_->SetFillColor(blue);
    ASSERT_EQ(badge_->fFillColor, blue);
    EXPECT_EQ(blue.use_count(), 2);
    badge_->SetFillColor(blue);
    EXPECT_EQ(blue.use_count(), 2) << "setting the same colour again neither releases nor retains it";
    EXPECT_EQ(badge_->fFillColor, blue);

    std::weak_ptr<const cg::Color> stroke = badge_->fStrokeColor;
    ASSERT_FALSE(stroke.expired());
    badge_->SetStrokeColor(blue);
    EXPECT_TRUE(stroke.expired()) << "the previous colour is released";
    EXPECT_EQ(blue.use_count(), 3);
    badge_->SetStrokeColor(nullptr);
    EXPECT_EQ(blue.use_count(), 2);
    badge_->Free();
    badge_ = new TBadge();
    badge_->IBadge();
    EXPECT_EQ(blue.use_count(), 1) << "freeing the badge released its colours";
}

// A badge drawn at the right of a white row, as a scaled bitmap.
struct DrawnBadge {
    std::unique_ptr<cg::Bitmap> bitmap;
    cg::Rect frame; // in points
    float scale = 1;
    Rgb At(float x, float y) const
    {
        return RgbOfPixel(bitmap->PixelAt(static_cast<int>(std::floor(x * scale)), static_cast<int>(std::floor(y * scale))));
    }
};

DrawnBadge DrawInRow(TBadge* badge, float scale)
{
    DrawnBadge drawn;
    drawn.scale = scale;
    const cg::Rect row{{0, 0}, {160, 30}};
    drawn.bitmap = std::make_unique<cg::Bitmap>(160, 30, scale);
    cg::Context context(*drawn.bitmap);
    context.SetFillColor(cg::Color{1, 1, 1, 1});
    context.FillRect(row);
    badge->Draw(context, row);
    drawn.frame = badge->GetFrameInRect(row);
    return drawn;
}

TEST_F(Badges, DrawsARoundedFilledOutlineWithTheCornersLeftAsTheBackground) {
    const Rgb white{255, 255, 255};
    const cg::Color positive = CreateCGColor(0x2000, 0x4000, 0xE000, 1);
    const cg::Color negative = CreateCGColor(0xD000, 0x1000, 0x1000, 1);
    const cg::Color outline = CreateCGColor(0x1000, 0x1000, 0x3000, 1);
    badge_->SetStrokeColor(std::make_shared<const cg::Color>(outline));
    // Two units wide, the outline covers whole pixels on the straight edges.
    badge_->SetLineWidth(2);
    for (const auto& [text, fill] : {std::pair{"1.234,56", positive}, std::pair{"-87,10", negative}}) {
        SCOPED_TRACE(text);
        badge_->SetFillColor(std::make_shared<const cg::Color>(fill));
        badge_->SetText(text);
        const DrawnBadge drawn = DrawInRow(badge_, 1);
        const float inset = badge_->GetInset();
        // The rounded rectangle's edges.
        const float left = drawn.frame.origin.x + inset;
        const float top = drawn.frame.origin.y + inset;
        const float right = drawn.frame.origin.x + drawn.frame.size.width - inset;
        const float bottom = drawn.frame.origin.y + drawn.frame.size.height - inset;
        const float middle = (top + bottom) / 2;
        EXPECT_FLOAT_EQ(drawn.frame.origin.x + drawn.frame.size.width, 160) << "alignment 5: at the right edge";
        // Inside the outline, clear of the text: the fill.
        EXPECT_TRUE(Near(drawn.At(left + 2.5f, middle), RgbOfColour(fill), 40))
            << charttest::Show(drawn.At(left + 2.5f, middle));
        // On the straight edges, outside the text: the outline.
        for (const auto& [x, y] : {std::pair{(left + right) / 2, top - 0.5f}, std::pair{(left + right) / 2, top + 0.5f},
                                   std::pair{left - 0.5f, middle}, std::pair{right + 0.5f, middle},
                                   std::pair{(left + right) / 2, bottom + 0.5f}})
            EXPECT_TRUE(Near(drawn.At(x, y), RgbOfColour(outline), 40)) << x << "," << y << " "
                                                                      << charttest::Show(drawn.At(x, y));
        // Where a square outline would have its corners, the arcs leave
        // the background.
        for (const auto& [x, y] : {std::pair{left - 1, top - 1}, std::pair{right, top - 1}, std::pair{left - 1, bottom},
                                   std::pair{right, bottom}})
            EXPECT_TRUE(Near(drawn.At(x, y), white, 8)) << x << "," << y << " " << charttest::Show(drawn.At(x, y));
        // Outside the badge the row is untouched.
        EXPECT_TRUE(Near(drawn.At(left - inset - 1, middle), white, 0));
        // The text is drawn in the style's colour (white) over the fill.
        bool textSeen = false;
        for (float x = left + 3; x < right - 3 && !textSeen; x += 0.5f)
            for (float y = top + 2; y < bottom - 2 && !textSeen; y += 0.5f)
                textSeen = Near(drawn.At(x, y), white, 40);
        EXPECT_TRUE(textSeen);
    }
}

TEST_F(Badges, AnEmptyTextDrawsNothing) {
    badge_->SetText("");
    const DrawnBadge drawn = DrawInRow(badge_, 1);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 160; ++x)
            ASSERT_EQ(drawn.bitmap->PixelAt(x, y), 0xFFFFFFFFu) << x << "," << y;
}

TEST_F(Badges, TheAmountIsReadableByTesseract) {
    if (!HasGermanOcr())
        GTEST_SKIP() << "tesseract with its German data is not installed (tesseract-ocr-deu)";
    badge_->SetFillColor(std::make_shared<const cg::Color>(CreateCGColor(0x2000, 0x4000, 0xE000, 1)));
    badge_->SetText("1.234,56");
    const DrawnBadge drawn = DrawInRow(badge_, 4);
    const std::string path = testing::TempDir() + "/badge-amount.png";
    ASSERT_TRUE(drawn.bitmap->SavePNG(path));
    // A badge is one line of text (page segmentation mode 7).
    const std::string text = OutputOf("OMP_THREAD_LIMIT=1 /usr/bin/tesseract '" + path +
                                      "' stdout -l deu --psm 7 2>/dev/null");
    std::filesystem::remove(path);
    EXPECT_NE(text.find("1.234,56"), std::string::npos) << text;
}

} // namespace badgetest
