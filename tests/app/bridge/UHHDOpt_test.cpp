// The flicker code on screen: frames drawn into bitmaps through the drawing
// layer and read back at the five bar centres, in both orientations,
// against the published frame sequence of the HHD 1.4 example code; every
// published challenge with an expected code parsed by the kernel, drawn,
// and decoded back from the drawn frames; frame durations; the dialog's
// size buttons and their limits, its orientation and speed, the optical
// challenge request of the kernel shown in the dialog and grabbed in both
// orientations, its settings written back to the preferences.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <sstream>
#include <string>
#include <vector>

#include "../../toolkit/ToolkitViewTestSupport.h"
#include "BridgeDialogSteps.h"
#include "BridgeDialogTest.h"
#include "BridgeViewEnvironment.h"
#include "HBCIFlickerCode.h"
#include "SharedDataTSV.h"
#include "UButtons.h"
#include "UEditText.h"
#include "UHBCICallbackTexts.h"
#include "UHBCIOutputHandler.h"
#include "UHBCIServices.h"
#include "UHHDOpt.h"
#include "UViewResources.h"
#include "UWindow.h"
#include "UZentavoPreferences.h"

namespace bridge_hhd_opt_test {

using Row = SharedDataRow;

std::vector<Row> ReadTSV(const std::string& name) { return ReadSharedDataTSV("hhd/" + name); }

// Turns each pair of digits into one byte, so "0FA5" gives 0x0F and 0xA5. The test i + 1 < size()
// keeps an empty string from being read and drops a lone last digit; std::stoi throws on a pair
// that does not start with a hex digit.
std::vector<uint8_t> BytesOfHex(const std::string& hex)
{
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// The mask drops the top byte of the pixel, so only the three colour bytes decide.
bool IsWhite(uint32_t pixel) { return (pixel & 0xFFFFFF) == 0xFFFFFF; }
bool IsBlack(uint32_t pixel) { return (pixel & 0xFFFFFF) == 0; }

// The frames of the animation as drawn, read back at the bar centres:
// "1" for a white bar, "0" for a black one, clock first.
std::vector<std::string> DrawnFrames(TQTMovieView& view, size_t count, bool vertical, int side)
{
    std::vector<std::string> seen;
    // Reading starts at the frame the view stands on and leaves the view count frames further on.
    // A caller that needs the sequence from its start has to load a new movie or set fFrame to 0
    // first.
    for (size_t i = 0; i < count; ++i) {
        // A new bitmap for each frame keeps bars of the previous frame from being read again.
        cg::Bitmap bitmap(side, side);
        {
            // The inner block ends the context before the pixels are read back.
            cg::Context context(bitmap);
            view.Draw(&context, nullptr);
        }
        std::string bits;
        for (int bar = 0; bar < 5; ++bar) {
            const cg::Point centre = FlickerBarCentre(bar, vertical, static_cast<float>(side), static_cast<float>(side));
            const uint32_t pixel = bitmap.PixelAt(static_cast<int>(centre.x), static_cast<int>(centre.y));
            // Only pure black or pure white is accepted. A blended value would mean that the
            // sampled point lies on an edge or that the bar was painted in another colour.
            EXPECT_TRUE(IsWhite(pixel) || IsBlack(pixel)) << std::hex << pixel;
            bits += IsWhite(pixel) ? '1' : '0';
        }
        seen.push_back(bits);
        view.NextFrame();
    }
    return seen;
}

// Runs the movie view without a window or dialog: SetUp makes the bare view, Load gives it an
// animation, and DrawnFrames steps through it.
class FlickerView : public ::testing::Test {
protected:
    void SetUp() override { fView = static_cast<TQTMovieView*>(NewObjectOfClass(&TQTMovieView::ClassRef())); }
    void TearDown() override { fView->Free(); }
    // The picture is square, with side used for both width and height. A failed assertion here
    // returns from Load only, so the calling test goes on.
    void Load(const std::vector<uint8_t>& code, bool vertical, int side, int16_t speed = 100)
    {
        std::unique_ptr<FlickerMovie> movie;
        ASSERT_EQ(MakeFlickerMovie(code.data(), static_cast<int32_t>(code.size()), vertical, speed, side, side, movie),
                  0);
        // The view takes over the movie; a second Load in the same test replaces the first one.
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
    // The third column holds the frames as words separated by blanks, five digits each; the second
    // column holds the code as hex.
    std::stringstream frames(rows[0][2]);
    for (std::string frame; frames >> frame;)
        published.push_back(frame);
    const std::vector<uint8_t> code = BytesOfHex(rows[0][1]);
    // Each byte takes four frames: two half-bytes, each shown once with the clock white and once
    // with it black. A mismatch here points to the table and not to the drawing.
    ASSERT_EQ(published.size(), kFlickerLeadInFrames + 4 * code.size());
    // Two passes are expected in a row, so that the step from the last frame back to the first is
    // covered too. The second pass begins with the lead-in again.
    std::vector<std::string> twice = published;
    twice.insert(twice.end(), published.begin(), published.end());
    // The same bits are expected both times because the sampling points turn with the picture.
    for (const bool vertical : {false, true}) {
        SCOPED_TRACE(vertical ? "vertical" : "horizontal");
        Load(code, vertical, 224);
        EXPECT_EQ(DrawnFrames(*fView, twice.size(), vertical, 224), twice);
    }
}

TEST_F(FlickerView, TheVerticalPictureIsTurnedWithTheClockAtTheBottomAndTheMarkersLeft)
{
    // The tests below address the shapes by index: 0 is the clock bar, 2 to 5 are the other bars
    // compared with it, and 7 is a marker.
    const FlickerPolygons horizontal = MakeFlickerPolygons(false, 6750, 6750);
    const FlickerPolygons vertical = MakeFlickerPolygons(true, 6750, 6750);
    // Horizontal: the clock bar is the leftmost, the markers stand on top.
    EXPECT_FLOAT_EQ(horizontal[0][0].x, 881);
    EXPECT_FLOAT_EQ(horizontal[7][2].y, 2125);
    // Vertical: the clock bar lowest of the bars, the markers at the left.
    for (int bar = 2; bar <= 5; ++bar)
        EXPECT_LT(vertical[static_cast<size_t>(bar)][0].y, vertical[0][0].y);
    // The turn maps a horizontal x to the vertical y = 6750 - x, so the clock edge at x = 881
    // comes to lie at y = 5869, near the bottom because y grows downwards.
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
        // The frame with the black clock repeats the data of the frame before it, so counting both
        // would double each half-byte.
        if (frames[i][0] != '1')
            continue;
        int value = 0;
        // The first bar after the clock is the lowest bit: "11010" has data bars 1, 0, 1, 0 and
        // gives 1 + 4 = 5.
        for (int bit = 0; bit < 4; ++bit)
            value |= (frames[i][static_cast<size_t>(1 + bit)] == '1' ? 1 : 0) << bit;
        halves.push_back(value);
    }
    std::string hex;
    // The halves arrive low before high and are swapped for writing: 5 followed by A becomes "A5".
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
    // The split result is empty when the text does not have that form, and the challenge is then
    // passed on unchanged.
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
        // Only rows whose expected value consists of hex digits can be compared with drawn frames.
        // Rows with other expectations, and those giving single fields instead of a challenge, are
        // passed over.
        const bool hex = !expected.empty() && expected.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
        if (!hex || challenge.starts_with("fields:"))
            continue;
        SCOPED_TRACE(row[0]);
        // DecodedHex writes capital letters, so the table's value is brought to the same case.
        for (char& c : expected)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // A version column that does not begin with "1.3" is parsed as HHD 1.4.
        const HBCIHHDVersion version = row[1].starts_with("1.3") ? HBCIHHDVersion::kHHD13 : HBCIHHDVersion::kHHD14;
        const auto parsed = ParseHHDCode(CodeOfChallenge(challenge), version);
        ASSERT_TRUE(parsed.has_value());
        const auto bytes = RenderFlickerCode(*parsed);
        ASSERT_TRUE(bytes.has_value());
        Load(*bytes, false, 120);
        // The frame count comes from the rendered length, so exactly one pass is drawn; more
        // frames would add a second lead-in to the decoded text.
        const std::vector<std::string> frames = DrawnFrames(*fView, kFlickerLeadInFrames + 4 * bytes->size(), false, 120);
        EXPECT_EQ(DecodedHex(frames), expected);
        ++checked;
    }
    // Without a lower bound the test would pass even if the filter above skipped all the rows.
    EXPECT_GE(checked, 10);
}

TEST(FlickerFrames, TheEdgeByteAndTheEmptyCode)
{
    // The lead-in is the half-bytes F, 0, F, F, each with clock high and then low, which makes
    // eight frames. Read low half first they are the bytes 0x0F and 0xFF.
    const std::vector<FlickerFrame> leadIn = {{true, 0xF}, {false, 0xF}, {true, 0x0}, {false, 0x0},
                                              {true, 0xF}, {false, 0xF}, {true, 0xF}, {false, 0xF}};
    EXPECT_EQ(FlickerFrameSequence({}), leadIn);
    const uint8_t a5 = 0xA5;
    std::vector<FlickerFrame> expected = leadIn;
    // Bars (1, 0, 1, 0) for 5, then (0, 1, 0, 1) for A.
    expected.insert(expected.end(), {{true, 0x5}, {false, 0x5}, {true, 0xA}, {false, 0xA}});
    EXPECT_EQ(FlickerFrameSequence(std::span<const uint8_t>(&a5, 1)), expected);
}

// The expected values follow 3000 / speed, rounded down: 7 gives 428. The result is at least 1, as
// for 32767, and a speed of zero or below counts as 100, which gives 30, or a twentieth of a
// second.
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

// A null pointer with a length and a negative length are both refused with -50, and the caller's
// movie pointer stays null. A null pointer with length 0 is a valid empty code, whose animation is
// the lead-in alone.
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

// The published frames of the example code and the code's bytes; empty
// without the shared data.
struct PublishedFrames {
    std::vector<std::string> frames;
    std::string hex;
};
PublishedFrames ReadPublishedFrames()
{
    const std::vector<Row> rows = ReadTSV("flicker-render-frames.tsv");
    PublishedFrames published;
    // A missing table and a row that is too short both give an empty frame list, which the caller
    // takes as the sign to skip.
    if (rows.empty() || rows[0].size() < 3)
        return published;
    published.hex = rows[0][1];
    std::stringstream frames(rows[0][2]);
    for (std::string frame; frames >> frame;)
        published.frames.push_back(frame);
    return published;
}

using FlickerDialog = bridgetest::BridgeDialogTest;

// Follows one button press through the dialog: the scaling changes by one, the animation is
// rebuilt, and frame, window and movie take the new size. A press at a limit must leave the
// rebuild counter alone.
TEST_F(FlickerDialog, TheSizeButtonsStopAtTheirLimitsWithoutRebuilding)
{
    TWindow* window = NewWindowFromViewResource(kHHDOptView, nullptr);
    ASSERT_NE(window, nullptr);
    auto* dialog = dynamic_cast<THHDOptDialogView*>(window->FindSubView(ui::FourCC("DLOG")));
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->fScaling, 44);
    EXPECT_EQ(dialog->fSpeed, 100);
    const uint8_t code[] = {0xA5};
    // The dialog is given its data directly instead of through a request. The array has to stay in
    // scope until the window is freed.
    dialog->fData = code;
    dialog->fLength = 1;
    TView* frame = window->FindSubView(ui::FourCC("movf"));
    auto* movie = dynamic_cast<TQTMovieView*>(window->FindSubView(ui::FourCC("movi")));
    ASSERT_NE(frame, nullptr);
    ASSERT_NE(movie, nullptr);
    // Sizes before the first rebuild, against which the window's growth is measured below.
    const int32_t windowHeight = window->fSize.v;
    const int32_t frameSide = frame->fSize.v;
    struct Step {
        const char* button;
        int32_t scaling;
        int32_t rebuilds;
    };
    dialog->fScaling = 99;
    // The scaling set by hand takes effect only with this call, which is also the first counted
    // rebuild. The first press of "plus" therefore expects a count of 2, and the second, already
    // at 100, expects 2 again.
    dialog->RebuildAnimation();
    const Step steps[] = {{"plus", 100, 2}, {"plus", 100, 2}, {"minu", 99, 3}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.button);
        dialog->DoEvent(window->FindSubView(ui::FourCC(step.button[0] == 'p' ? "plus" : "minu")), kButtonEvent);
        EXPECT_EQ(dialog->fScaling, step.scaling);
        EXPECT_EQ(dialog->fRebuilds, step.rebuilds);
        // Whole-number division rounds down: 99 gives 50490 / 100 = 504, and 100 gives 510.
        const int32_t side = step.scaling * 510 / 100;
        EXPECT_EQ(frame->fSize.v, side);
        EXPECT_EQ(frame->fSize.h, side);
        // The window grows or shrinks by exactly as much as the frame, so the space around the
        // picture stays the same.
        EXPECT_EQ(window->fSize.v, windowHeight + side - frameSide);
        ASSERT_NE(movie->fMovie, nullptr);
        EXPECT_EQ(movie->fMovie->width, static_cast<float>(side));
    }
    // Starts one step above the lower limit: the first press reaches 10 and rebuilds, the second
    // changes nothing. At 10 the side is 10 * 510 / 100 = 51.
    dialog->fScaling = 11;
    const int32_t before = dialog->fRebuilds;
    dialog->DoEvent(window->FindSubView(ui::FourCC("minu")), kButtonEvent);
    dialog->DoEvent(window->FindSubView(ui::FourCC("minu")), kButtonEvent);
    EXPECT_EQ(dialog->fScaling, 10);
    EXPECT_EQ(dialog->fRebuilds, before + 1);
    EXPECT_EQ(frame->fSize.v, 51);

    // Orientation and speed rebuild the animation.
    dialog->DoEvent(window->FindSubView(ui::FourCC("vert")), kRadioEvent);
    EXPECT_TRUE(dialog->fVertical);
    EXPECT_TRUE(movie->fMovie->vertical);
    auto* speed = dynamic_cast<TNumberText*>(window->FindSubView(ui::FourCC("spee")));
    ASSERT_NE(speed, nullptr);
    speed->SetValue(3000, false);
    // The test sends the event to the dialog itself after setting the field; the dialog then reads
    // 3000, which gives a frame duration of 3000 / 3000 = 1.
    dialog->DoEvent(speed, 1070);
    EXPECT_EQ(dialog->fSpeed, 3000);
    EXPECT_EQ(movie->fMovie->duration, 1);
    window->Free();
}

TEST_F(FlickerDialog, TheKernelsOpticalChallengeIsShownAsPublishedInBothOrientations)
{
    const PublishedFrames published = ReadPublishedFrames();
    if (published.frames.empty())
        GTEST_SKIP() << "hhd/flicker-render-frames.tsv not found under " << ZENTAVO_SHARED_DATA_DIR;
    // The example challenge of the tables, through the kernel's parser.
    const auto parsed = ParseHHDCode("0248A0120452019980812345678", HBCIHHDVersion::kHHD14);
    ASSERT_TRUE(parsed.has_value());
    const auto bytes = RenderFlickerCode(*parsed);
    ASSERT_TRUE(bytes.has_value());
    // Ties the rendered bytes to the table's code, so that the frames compared below belong to the
    // same challenge.
    ASSERT_EQ(FlickerCodeHex(*bytes), published.hex);

    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("hhd-prefs-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    // Has to be set before the preferences are initialised, so that they are kept in the temporary
    // folder and not in the user's own. The process number in the folder name separates test runs
    // going on at the same time.
    setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    auto* preferences = new TZentavoPreferences();
    preferences->InitZentavoPreferences();
    gZentavoPreferences = preferences;

    auto* handler = static_cast<THBCIOutputHandler*>(NewObjectOfClass(&THBCIOutputHandler::ClassRef()));
    handler->InitHBCIOutputHandler();
    uint8_t bank[256] = {}, user[256] = {}, kind[256] = {};
    SetInlineText(bank, "12030000");
    SetInlineText(user, "kennung");
    SetInlineText(kind, "HBCI/HHDOpt");
    HBCICallbackRecord record{};
    record.kind = kHBCICallbackShowHHD;
    record.bankCode = bank;
    record.userID = user;
    record.tan.text6 = kind;
    // The record only points at the rendered bytes, so they must outlive the call of
    // ShowHHDChallenge.
    record.tan.data2 = bytes->data();
    record.tan.data2Length = static_cast<int32_t>(bytes->size());
    std::vector<std::string> horizontal, vertical;
    // The step runs while ShowHHDChallenge has its dialog open. It reads the frames in both
    // orientations into the outer vectors, which are compared once the call has returned.
    bridgetest::DialogSteps steps({[&](TWindow& window, TDialogView& dialog) {
        auto* movie = dynamic_cast<TQTMovieView*>(window.FindSubView(ui::FourCC("movi")));
        ASSERT_NE(movie, nullptr);
        const int side = static_cast<int>(movie->fSize.h);
        // The default scaling of 44 gives 44 * 510 / 100 = 224.
        EXPECT_EQ(side, 44 * 510 / 100);
        // Reading has to begin at the first frame; any other start would shift the whole
        // comparison. The same holds after the change of orientation.
        movie->fFrame = 0;
        horizontal = DrawnFrames(*movie, published.frames.size(), false, side);
        SaveToolkitArtefact(GrabToolkitWindow(&window), "flicker-code-horizontal.png");
        dialog.DoEvent(window.FindSubView(ui::FourCC("vert")), kRadioEvent);
        movie->fFrame = 0;
        vertical = DrawnFrames(*movie, published.frames.size(), true, side);
        SaveToolkitArtefact(GrabToolkitWindow(&window), "flicker-code-vertical.png");
        // The item code has four characters, so "OK" is filled up with two blanks.
        dialog.Dismiss(ui::FourCC("OK  "));
    }});
    EXPECT_EQ(handler->ShowHHDChallenge(record), 0);
    EXPECT_EQ(horizontal, published.frames);
    EXPECT_EQ(vertical, published.frames);
    // The changed orientation is kept; the unchanged values stay unwritten.
    EXPECT_TRUE(preferences->fHHDOptVertical);
    // The default passed here is false, so true can only come from a stored value.
    EXPECT_TRUE(preferences->GetBoolean("ZVHHDOptVertical", false));
    EXPECT_FALSE(preferences->HasKey("ZVHHDOptScaling"));

    handler->Free();
    // The global pointer is cleared before the object is freed, so that it does not point at freed
    // memory. The folder goes last, after its user.
    gZentavoPreferences = nullptr;
    preferences->Free();
    unsetenv("XDG_CONFIG_HOME");
    std::filesystem::remove_all(folder);
}

} // namespace bridge_hhd_opt_test
