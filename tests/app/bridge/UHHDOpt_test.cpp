// The flicker code on screen: frames drawn into bitmaps through the drawing
// layer and read back at the five bar centres, in both orientations,
// against the published frame sequence of the HHD 1.4 example code; every
// published challenge with an expected code parsed by the kernel, drawn,
// and decoded back from the drawn frames; frame durations; the scaling
// buttons' limits.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "HBCIFlickerCode.h"
#include "UHHDOpt.h"

namespace bridge_hhd_opt_test {

using Row = std::vector<std::string>;

std::vector<Row> ReadTSV(const std::string& name)
{
    std::ifstream in(std::string(ZENTAVO_SHARED_DATA_DIR) + "/hhd/" + name);
    std::vector<Row> rows;
    std::string line;
    for (bool header = true; std::getline(in, line); header = false) {
        if (header || line.empty())
            continue;
        Row row;
        std::stringstream fields(line);
        for (std::string field; std::getline(fields, field, '\t');)
            row.push_back(field);
        rows.push_back(row);
    }
    return rows;
}

std::vector<uint8_t> BytesOfHex(const std::string& hex)
{
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

bool IsWhite(uint32_t pixel) { return (pixel & 0xFFFFFF) == 0xFFFFFF; }
bool IsBlack(uint32_t pixel) { return (pixel & 0xFFFFFF) == 0; }

// The frames of the animation as drawn, read back at the bar centres:
// "1" for a white bar, "0" for a black one, clock first.
std::vector<std::string> DrawnFrames(TQTMovieView& view, size_t count, bool vertical, int side)
{
    std::vector<std::string> seen;
    for (size_t i = 0; i < count; ++i) {
        cg::Bitmap bitmap(side, side);
        {
            cg::Context context(bitmap);
            view.Draw(&context, nullptr);
        }
        std::string bits;
        for (int bar = 0; bar < 5; ++bar) {
            const cg::Point centre = FlickerBarCentre(bar, vertical, static_cast<float>(side), static_cast<float>(side));
            const uint32_t pixel = bitmap.PixelAt(static_cast<int>(centre.x), static_cast<int>(centre.y));
            EXPECT_TRUE(IsWhite(pixel) || IsBlack(pixel)) << std::hex << pixel;
            bits += IsWhite(pixel) ? '1' : '0';
        }
        seen.push_back(bits);
        view.NextFrame();
    }
    return seen;
}

class FlickerView : public ::testing::Test {
protected:
    void SetUp() override { fView = static_cast<TQTMovieView*>(NewObjectOfClass(&TQTMovieView::ClassRef())); }
    void TearDown() override { fView->Free(); }
    void Load(const std::vector<uint8_t>& code, bool vertical, int side, int16_t speed = 100)
    {
        std::unique_ptr<FlickerMovie> movie;
        ASSERT_EQ(MakeFlickerMovie(code.data(), static_cast<int32_t>(code.size()), vertical, speed, side, side, movie),
                  0);
        fView->SetMovie(std::move(movie));
    }
    TQTMovieView* fView = nullptr;
};

TEST_F(FlickerView, TheExampleCodeGivesThePublishedFramesInBothOrientationsAndRepeats)
{
    const std::vector<Row> rows = ReadTSV("flicker-render-frames.tsv");
    if (rows.empty())
        GTEST_SKIP() << "hhd/flicker-render-frames.tsv not found under " << ZENTAVO_SHARED_DATA_DIR;
    ASSERT_GE(rows[0].size(), 3u);
    std::vector<std::string> published;
    std::stringstream frames(rows[0][2]);
    for (std::string frame; frames >> frame;)
        published.push_back(frame);
    const std::vector<uint8_t> code = BytesOfHex(rows[0][1]);
    ASSERT_EQ(published.size(), kFlickerLeadInFrames + 4 * code.size());
    std::vector<std::string> twice = published;
    twice.insert(twice.end(), published.begin(), published.end());
    for (const bool vertical : {false, true}) {
        SCOPED_TRACE(vertical ? "vertical" : "horizontal");
        Load(code, vertical, 224);
        EXPECT_EQ(DrawnFrames(*fView, twice.size(), vertical, 224), twice);
    }
}

TEST_F(FlickerView, TheVerticalPictureIsTurnedWithTheClockAtTheBottomAndTheMarkersLeft)
{
    const FlickerPolygons horizontal = MakeFlickerPolygons(false, 6750, 6750);
    const FlickerPolygons vertical = MakeFlickerPolygons(true, 6750, 6750);
    // Horizontal: the clock bar is the leftmost, the markers stand on top.
    EXPECT_FLOAT_EQ(horizontal[0][0].x, 881);
    EXPECT_FLOAT_EQ(horizontal[7][2].y, 2125);
    // Vertical: the clock bar lowest of the bars, the markers at the left.
    for (int bar = 2; bar <= 5; ++bar)
        EXPECT_LT(vertical[static_cast<size_t>(bar)][0].y, vertical[0][0].y);
    EXPECT_FLOAT_EQ(vertical[0][0].y, 6750 - 881);
    EXPECT_FLOAT_EQ(vertical[7][0].x, 1675);
    EXPECT_LE(vertical[7][2].x, vertical[0][0].x);
    // Every shape inside the square.
    for (const FlickerPolygons* shapes : {&horizontal, &vertical})
        for (const FlickerPolygon& polygon : *shapes)
            for (const cg::Point p : polygon) {
                EXPECT_GE(p.x, 0);
                EXPECT_LE(p.x, 6750);
                EXPECT_GE(p.y, 0);
                EXPECT_LE(p.y, 6750);
            }
}

// Low half-byte first from the clock-high frames after the lead-in.
std::string DecodedHex(const std::vector<std::string>& frames)
{
    static const char* digits = "0123456789ABCDEF";
    std::vector<int> halves;
    for (size_t i = kFlickerLeadInFrames; i < frames.size(); ++i) {
        if (frames[i][0] != '1')
            continue;
        int value = 0;
        for (int bit = 0; bit < 4; ++bit)
            value |= (frames[i][static_cast<size_t>(1 + bit)] == '1' ? 1 : 0) << bit;
        halves.push_back(value);
    }
    std::string hex;
    for (size_t i = 0; i + 1 < halves.size(); i += 2) {
        hex += digits[halves[i + 1]];
        hex += digits[halves[i]];
    }
    return hex;
}

// The code of a published challenge: the "CHLGUC" form inside a text, else
// the challenge itself.
std::string CodeOfChallenge(const std::string& challenge)
{
    if (const auto teile = SplitCHLGUCChallenge(challenge))
        return teile->hhdCode;
    return challenge;
}

TEST_F(FlickerView, EveryPublishedChallengeDrawnDecodesToItsExpectedCode)
{
    const std::vector<Row> rows = ReadTSV("flicker-vectors.tsv");
    if (rows.empty())
        GTEST_SKIP() << "hhd/flicker-vectors.tsv not found under " << ZENTAVO_SHARED_DATA_DIR;
    int checked = 0;
    for (const Row& row : rows) {
        ASSERT_GE(row.size(), 4u);
        const std::string& challenge = row[2];
        std::string expected = row[3];
        const bool hex = !expected.empty() && expected.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
        if (!hex || challenge.starts_with("fields:"))
            continue;
        SCOPED_TRACE(row[0]);
        for (char& c : expected)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        const HBCIHHDVersion version = row[1].starts_with("1.3") ? HBCIHHDVersion::kHHD13 : HBCIHHDVersion::kHHD14;
        const auto parsed = ParseHHDCode(CodeOfChallenge(challenge), version);
        ASSERT_TRUE(parsed.has_value());
        const auto bytes = RenderFlickerCode(*parsed);
        ASSERT_TRUE(bytes.has_value());
        Load(*bytes, false, 120);
        const std::vector<std::string> frames = DrawnFrames(*fView, kFlickerLeadInFrames + 4 * bytes->size(), false, 120);
        EXPECT_EQ(DecodedHex(frames), expected);
        ++checked;
    }
    EXPECT_GE(checked, 10);
}

TEST(FlickerFrames, TheEdgeByteAndTheEmptyCode)
{
    const std::vector<FlickerFrame> leadIn = {{true, 0xF}, {false, 0xF}, {true, 0x0}, {false, 0x0},
                                              {true, 0xF}, {false, 0xF}, {true, 0xF}, {false, 0xF}};
    EXPECT_EQ(FlickerFrameSequence({}), leadIn);
    const uint8_t a5 = 0xA5;
    std::vector<FlickerFrame> expected = leadIn;
    // Bars (1, 0, 1, 0) for 5, then (0, 1, 0, 1) for A.
    expected.insert(expected.end(), {{true, 0x5}, {false, 0x5}, {true, 0xA}, {false, 0xA}});
    EXPECT_EQ(FlickerFrameSequence(std::span<const uint8_t>(&a5, 1)), expected);
}

TEST(FlickerFrames, DurationsInSixHundredthsOfASecond)
{
    struct Case {
        int16_t speed;
        int32_t duration;
    };
    for (const Case c : {Case{0, 30}, Case{100, 30}, Case{3000, 1}, Case{1, 3000}, Case{7, 428}, Case{-5, 30},
                         Case{32767, 1}})
        EXPECT_EQ(FlickerFrameDuration(c.speed), c.duration) << c.speed;
}

TEST(FlickerFrames, BadDataIsRefused)
{
    std::unique_ptr<FlickerMovie> movie;
    EXPECT_EQ(MakeFlickerMovie(nullptr, 3, false, 100, 100, 100, movie), -50);
    const uint8_t byte = 1;
    EXPECT_EQ(MakeFlickerMovie(&byte, -1, false, 100, 100, 100, movie), -50);
    EXPECT_EQ(movie, nullptr);
    EXPECT_EQ(MakeFlickerMovie(nullptr, 0, true, 100, 100, 100, movie), 0);
    ASSERT_NE(movie, nullptr);
    EXPECT_EQ(movie->frames.size(), kFlickerLeadInFrames);
}

} // namespace bridge_hhd_opt_test
