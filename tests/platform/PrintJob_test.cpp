// The print job's own parts: page formats and settings flattened and read
// back, damaged blocks refused, the adjusted rectangles at other
// resolutions and scales, a machine without printers, and a document
// printed on the PDF printer read back with poppler's pdfinfo.
#include <filesystem>
#include <string>
#include <vector>

#include "ProgramOutput.h"
#include "ui/Events.h"
#include "ui/PrintJob.h"
#include "ui/Alerts.h"

namespace {

namespace fs = std::filesystem;

// Drives print sessions, page formats and print settings through their calls, comparing values
// read back or inspecting the PDF files that result. The fixture makes a fresh session, format and
// settings object for a test and releases them afterwards; the two parameterised suites derive
// from it and add a table of cases. A printing test fills in format and settings first, then
// begins the document, begins a page, fetches the context, draws, ends the page and ends the
// document, in that order. The switch that hides the printers belongs to none of these objects, so
// it outlasts a test unless it is put back.
class PrintJobs : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // Qt reads this variable when its application object is made, so it has to be set before
        // the init calls; the tests then run without a display.
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ui::InitEventCore();
        ui::InitApplication();
    }
    void SetUp() override {
        // Cleared before the session is made, because PMCreateSession answers kPMNoDefaultPrinter
        // while the switch is on.
        ui::SetNoPrinterForTesting(false);
        ASSERT_EQ(ui::PMCreateSession(session_), ui::noErr);
        ASSERT_EQ(ui::PMCreatePageFormat(format_), ui::noErr);
        ASSERT_EQ(ui::PMCreatePrintSettings(settings_), ui::noErr);
    }
    void TearDown() override {
        ui::PMRelease(format_);
        ui::PMRelease(settings_);
        ui::PMRelease(session_);
    }

    ui::PMPrintSession session_ = nullptr;
    ui::PMPageFormat format_ = nullptr;
    ui::PMPrintSettings settings_ = nullptr;
};

TEST_F(PrintJobs, FormatAndSettingsSurviveFlattening) {
    // The margins run top, left, bottom, right. Paper size, margins, scale and resolution all go
    // into the adjusted page rectangle, so comparing its bottom and right below covers them
    // together.
    ASSERT_EQ(ui::PMSetPaper(format_, 612, 792, ui::PMRect{18, 20, 22, 24}), ui::noErr);
    ASSERT_EQ(ui::PMSetOrientation(format_, 2), ui::noErr);
    ASSERT_EQ(ui::PMSetScale(format_, 80), ui::noErr);
    // Two different resolutions, so a block that mixed up the horizontal and the vertical one
    // would give another rectangle.
    ASSERT_EQ(ui::PMSetResolution(format_, ui::PMResolution{300, 600}), ui::noErr);
    std::vector<uint8_t> block;
    ASSERT_EQ(ui::PMFlattenPageFormat(format_, block), ui::noErr);
    ui::PMPageFormat back = nullptr;
    ASSERT_EQ(ui::PMUnflattenPageFormat(block, back), ui::noErr);
    ui::PMRect a, b;
    ui::PMGetAdjustedPageRect(format_, a);
    ui::PMGetAdjustedPageRect(back, b);
    EXPECT_DOUBLE_EQ(a.bottom, b.bottom);
    EXPECT_DOUBLE_EQ(a.right, b.right);
    int16_t orientation = 0;
    ui::PMGetOrientation(back, orientation);
    EXPECT_EQ(orientation, 2);
    // Unflattening made a new object, which the test has to release itself; TearDown knows just
    // the fixture's three.
    ui::PMRelease(back);

    ASSERT_EQ(ui::PMSetPrinterName(settings_, ui::kPdfPrinterName), ui::noErr);
    ASSERT_EQ(ui::PMSetCopies(settings_, 3, false), ui::noErr);
    // The range runs backwards on purpose, from 5 to 3: the setters accept it, and both numbers
    // must come back as given, neither swapped nor clamped.
    ASSERT_EQ(ui::PMSetFirstPage(settings_, 5, false), ui::noErr);
    ASSERT_EQ(ui::PMSetLastPage(settings_, 3, false), ui::noErr);
    // A path is set so that the empty one read back further down shows it was left out of the
    // block, not that there was none to store.
    ASSERT_EQ(ui::PMSetOutputFile(settings_, "/tmp/anywhere.pdf"), ui::noErr);
    // The block still holds the page format here. Flattening must replace that content, since a
    // block with surplus bytes is refused.
    ASSERT_EQ(ui::PMFlattenPrintSettings(settings_, block), ui::noErr);
    ui::PMPrintSettings settingsBack = nullptr;
    ASSERT_EQ(ui::PMUnflattenPrintSettings(block, settingsBack), ui::noErr);
    uint32_t copies = 0, first = 0, last = 0;
    ui::PMGetCopies(settingsBack, copies);
    ui::PMGetFirstPage(settingsBack, first);
    ui::PMGetLastPage(settingsBack, last);
    EXPECT_EQ(copies, 3u);
    EXPECT_EQ(first, 5u);
    EXPECT_EQ(last, 3u);
    // Where printing writes is never taken from a stored block.
    std::string output;
    ui::PMGetOutputFile(settingsBack, output);
    EXPECT_EQ(output, "");
    ui::PMRelease(settingsBack);
}

// One way to spoil a good block. A cutTo other than 0 wins and shortens the block; otherwise value
// overwrites the byte at that index, or is appended when the index lies past the end.
struct DamageCase {
    const char* name;
    bool format; // else settings
    size_t cutTo; // 0: keep the length
    size_t byte;  // the byte to change (when not cut)
    uint8_t value;
};

class DamagedBlocks : public PrintJobs, public testing::WithParamInterface<DamageCase> {};

// Starts from a block that the fixture's fresh objects have just produced, so the one change is
// the sole reason for a refusal. Setting byte 31 of a format to 3, for example, makes the
// orientation 3, and setting byte 6 of the settings to 0x7F claims a name of at least 0x7F00 =
// 32512 bytes.
TEST_P(DamagedBlocks, AreRefused) {
    const DamageCase& c = GetParam();
    std::vector<uint8_t> block;
    if (c.format) {
        ASSERT_EQ(ui::PMFlattenPageFormat(format_, block), ui::noErr);
    } else {
        ASSERT_EQ(ui::PMFlattenPrintSettings(settings_, block), ui::noErr);
    }
    // The order of the tests matters: FormatCut keeps 20 of the 44 bytes, while index 1000 in the
    // trailing-byte cases is beyond the block and makes it one byte longer.
    if (c.cutTo)
        block.resize(c.cutTo);
    else if (c.byte < block.size())
        block[c.byte] = c.value;
    else
        block.push_back(c.value);
    if (c.format) {
        ui::PMPageFormat back = nullptr;
        EXPECT_EQ(ui::PMUnflattenPageFormat(block, back), ui::kPMInvalidParameter);
        // A refusal must leave the caller's pointer null, so there is no half-read object to
        // release.
        EXPECT_EQ(back, nullptr);
    } else {
        ui::PMPrintSettings back = nullptr;
        EXPECT_EQ(ui::PMUnflattenPrintSettings(block, back), ui::kPMInvalidParameter);
        EXPECT_EQ(back, nullptr);
    }
}

// Format: tag 0-3, paper width 4-7, height 8-11, margins 12-27, orientation
// 28-31, resolutions 32-39, scale 40-43. Settings: tag, name length 4-7.
INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedBlocks,
    testing::Values(DamageCase{"FormatCut", true, 20, 0, 0}, DamageCase{"FormatWrongTag", true, 0, 0, 'X'},
                    DamageCase{"FormatTrailingByte", true, 0, 1000, 0},
                    DamageCase{"FormatNegativeWidth", true, 0, 4, 0xFF},
                    DamageCase{"FormatMarginWiderThanPaper", true, 0, 13, 0x7F},
                    DamageCase{"FormatOrientation3", true, 0, 31, 3}, DamageCase{"FormatScaleBelowOne", true, 0, 42, 0},
                    DamageCase{"SettingsCut", false, 9, 0, 0}, DamageCase{"SettingsNameTooLong", false, 0, 6, 0x7F},
                    DamageCase{"SettingsTrailingByte", false, 0, 1000, 0}),
    [](const testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.name); });

// The factor is resolution / 72 * 100 / scale: 144 dpi at 100 % gives 2, 72 dpi at 50 % also gives
// 2, and 144 dpi at 200 % gives 1 again.
struct RectCase {
    const char* name;
    double resolution;
    double scale;
    double factor; // units per point
};

class AdjustedRects : public PrintJobs, public testing::WithParamInterface<RectCase> {};

TEST_P(AdjustedRects, FollowResolutionAndScale) {
    const RectCase& c = GetParam();
    // Four different margins (top 10, left 20, bottom 30, right 40), so that a mix-up of two sides
    // shows in the numbers.
    ASSERT_EQ(ui::PMSetPaper(format_, 600, 800, ui::PMRect{10, 20, 30, 40}), ui::noErr);
    ASSERT_EQ(ui::PMSetResolution(format_, ui::PMResolution{c.resolution, c.resolution}), ui::noErr);
    ASSERT_EQ(ui::PMSetScale(format_, c.scale), ui::noErr);
    ui::PMRect paper, page;
    ASSERT_EQ(ui::PMGetAdjustedPaperRect(format_, paper), ui::noErr);
    ASSERT_EQ(ui::PMGetAdjustedPageRect(format_, page), ui::noErr);
    // The page's origin is the imageable area's top-left corner.
    EXPECT_DOUBLE_EQ(paper.top, -10 * c.factor);
    EXPECT_DOUBLE_EQ(paper.left, -20 * c.factor);
    // Paper size less the top or left margin: 800 - 10 = 790 and 600 - 20 = 580. With a factor of
    // 2 these become 1580 and 1160.
    EXPECT_DOUBLE_EQ(paper.bottom, 790 * c.factor);
    EXPECT_DOUBLE_EQ(paper.right, 580 * c.factor);
    // The imageable area loses both margins: 800 - 10 - 30 = 760 high and 600 - 20 - 40 = 540
    // wide.
    EXPECT_DOUBLE_EQ(page.bottom, 760 * c.factor);
    EXPECT_DOUBLE_EQ(page.right, 540 * c.factor);
}

INSTANTIATE_TEST_SUITE_P(Cases, AdjustedRects,
                         testing::Values(RectCase{"Points", 72, 100, 1}, RectCase{"DoubleResolution", 144, 100, 2},
                                         RectCase{"HalfScale", 72, 50, 2}, RectCase{"Both", 144, 200, 1}),
                         [](const testing::TestParamInfo<RectCase>& info) { return std::string(info.param.name); });

TEST_F(PrintJobs, WithoutAnyPrinterNoSessionIsMade) {
    // The fixture's own session already exists; the switch is tested on a second one.
    ui::SetNoPrinterForTesting(true);
    ui::PMPrintSession none = nullptr;
    EXPECT_EQ(ui::PMCreateSession(none), ui::kPMNoDefaultPrinter);
    EXPECT_EQ(none, nullptr);
    ui::SetNoPrinterForTesting(false);
    // The PDF printer is always offered first.
    ASSERT_FALSE(ui::PMAvailablePrinters().empty());
    EXPECT_EQ(ui::PMAvailablePrinters().front(), ui::kPdfPrinterName);
}

TEST_F(PrintJobs, APdfDocumentHasItsPagesOnItsPaper) {
    if (!fs::exists("/usr/bin/pdfinfo"))
        GTEST_SKIP() << "pdfinfo (poppler-utils) is not installed; scripts/install-deps installs it";
    const fs::path path = fs::path(ZENTAVO_TEST_ARTEFACT_DIR) / "print-job-letter.pdf";
    fs::create_directories(path.parent_path());
    // A file left by an earlier run could otherwise pass for this run's output.
    fs::remove(path);
    ASSERT_EQ(ui::PMSetPaper(format_, 612, 792, ui::PMRect{}), ui::noErr);
    ASSERT_EQ(ui::PMSetPrinterName(settings_, ui::kPdfPrinterName), ui::noErr);
    ASSERT_EQ(ui::PMSetOutputFile(settings_, path.string()), ui::noErr);
    // A page before the document is refused.
    EXPECT_NE(ui::PMSessionBeginPage(session_, format_), ui::noErr);
    ASSERT_EQ(ui::PMSessionBeginCGDocument(session_, settings_, format_), ui::noErr);
    for (int page = 0; page < 2; ++page) {
        ASSERT_EQ(ui::PMSessionBeginPage(session_, format_), ui::noErr);
        // The context is fetched again for each page, after the page has begun.
        cg::Context* context = nullptr;
        ASSERT_EQ(ui::PMSessionGetCGGraphicsContext(session_, context), ui::noErr);
        ASSERT_NE(context, nullptr);
        context->SetFillColor(cg::Color{0, 0, 0, 1});
        context->FillRect(cg::Rect{{100, 100}, {50, 50}});
        ASSERT_EQ(ui::PMSessionEndPage(session_), ui::noErr);
    }
    // The file is read after the document has ended, when the printing is complete.
    ASSERT_EQ(ui::PMSessionEndDocument(session_), ui::noErr);
    const std::string info = OutputOf("/usr/bin/pdfinfo '" + path.string() + "'");
    // The spaces are those of pdfinfo's column layout, and the line end keeps 2 from matching 20
    // or more.
    EXPECT_NE(info.find("Pages:           2\n"), std::string::npos) << info;
    EXPECT_NE(info.find("612 x 792 pts"), std::string::npos) << info;
}

// A printed page measures text in its own user space, whatever the page
// format's resolution and scale: a word as wide as measured in user units is
// that width divided by the units per point on paper.
TEST_P(AdjustedRects, TextIsMeasuredInThePagesUnits) {
    if (!fs::exists("/usr/bin/pdftotext"))
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed; scripts/install-deps installs it";
    const RectCase& c = GetParam();
    // The case's name is part of the file name, so the cases don't overwrite one another's output.
    const fs::path path = fs::path(ZENTAVO_TEST_ARTEFACT_DIR) / (std::string("print-job-text-") + c.name + ".pdf");
    fs::create_directories(path.parent_path());
    fs::remove(path);
    ASSERT_EQ(ui::PMSetPaper(format_, 595, 842, ui::PMRect{}), ui::noErr);
    ASSERT_EQ(ui::PMSetResolution(format_, ui::PMResolution{c.resolution, c.resolution}), ui::noErr);
    ASSERT_EQ(ui::PMSetScale(format_, c.scale), ui::noErr);
    ASSERT_EQ(ui::PMSetPrinterName(settings_, ui::kPdfPrinterName), ui::noErr);
    ASSERT_EQ(ui::PMSetOutputFile(settings_, path.string()), ui::noErr);
    ASSERT_EQ(ui::PMSessionBeginCGDocument(session_, settings_, format_), ui::noErr);
    ASSERT_EQ(ui::PMSessionBeginPage(session_, format_), ui::noErr);
    cg::Context* context = nullptr;
    ASSERT_EQ(ui::PMSessionGetCGGraphicsContext(session_, context), ui::noErr);
    const cg::Font font{"DejaVu Sans", 10, 0};
    // Measured without a context, so neither resolution nor scale is passed in; the factor enters
    // when the width is compared with the paper.
    const float measured = cg::MeasureText(u"Kontoauszugsdrucker", font, 0, cg::TextBox{}).width;
    context->SetFillColor(cg::Color{0, 0, 0, 1});
    context->ShowTextAtPoint(u"Kontoauszugsdrucker", font, cg::Point{50, 300});
    ASSERT_EQ(ui::PMSessionEndPage(session_), ui::noErr);
    ASSERT_EQ(ui::PMSessionEndDocument(session_), ui::noErr);

    // With -bbox, pdftotext writes a tag with the coordinates in points around every word; the
    // final dash sends it to standard output.
    const std::string boxes = OutputOf("/usr/bin/pdftotext -bbox '" + path.string() + "' -");
    const size_t at = boxes.find(">Kontoauszugsdrucker</word>");
    ASSERT_NE(at, std::string::npos) << boxes;
    // The match begins at the bracket that closes the opening tag. Searching backwards from there
    // finds the start of this word's own tag, not that of another word.
    const std::string tag = boxes.substr(boxes.rfind("<word", at), at - boxes.rfind("<word", at));
    // Skips the name, the equals sign and the opening quote; stod then stops by itself at the
    // closing quote.
    auto attribute = [&tag](const std::string& name) {
        return std::stod(tag.substr(tag.find(name + "=\"") + name.size() + 2));
    };
    const double printed = attribute("xMax") - attribute("xMin");
    // With a factor of 2, a word measured as 200 units should be 100 points wide on paper, and 2
    // points either way are allowed.
    EXPECT_NEAR(measured / c.factor, printed, printed * 0.02) << "measured " << measured << " units, printed " << printed
                                                              << " points";
}

TEST_F(PrintJobs, ACancelledDocumentLeavesNoFile) {
    const fs::path path = fs::path(ZENTAVO_TEST_ARTEFACT_DIR) / "print-job-cancelled.pdf";
    fs::create_directories(path.parent_path());
    fs::remove(path);
    ASSERT_EQ(ui::PMSetOutputFile(settings_, path.string()), ui::noErr);
    ASSERT_EQ(ui::PMSessionBeginCGDocument(session_, settings_, format_), ui::noErr);
    ASSERT_EQ(ui::PMSessionBeginPage(session_, format_), ui::noErr);
    // The cancel comes in the middle of an open page. Page and document are still ended as usual,
    // and what those calls return is left open; what counts is that no file remains.
    ui::PMSessionSetError(session_, ui::kPMCancel);
    ui::PMSessionEndPage(session_);
    ui::PMSessionEndDocument(session_);
    EXPECT_FALSE(fs::exists(path));
}

} // namespace
