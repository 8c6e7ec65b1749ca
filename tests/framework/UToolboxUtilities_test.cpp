// The toolbox utilities: byte filling, colours, fonts, codes and numbers,
// files and their forks, Apple-event parameter checks, and text drawn into
// a bitmap.
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cmath>
#include <limits>
#include <filesystem>
#include <fstream>

#include "UFailure.h"
#include "UToolboxUtilities.h"
#include "cf/SystemVersion.h"
#include "files/FileSpecs.h"
#include "ui/AppleEvents.h"
#include "ui/Events.h"
#include "ui/Keyboard.h"

namespace UToolboxUtilities_test {

namespace {

TEST(ToolboxUtilities, FillBytesWritesExactlyTheRange) {
    struct Case {
        int32_t offset, length;
    };
    // The offsets move the start off the 8-byte boundary, and the lengths run from less than one
    // machine word to several, so that odd heads and tails are met as well as the stretch between
    // them. Length 0 must write nothing.
    for (const Case& c : {Case{0, 3}, Case{1, 9}, Case{1, 3}, Case{2, 17}, Case{3, 4}, Case{0, 0}}) {
        // The alignment makes the offset the true distance from a word boundary; without it the
        // cases would vary with where the buffer happens to lie.
        alignas(8) std::array<uint8_t, 32> buffer{};
        FillBytes(buffer.data() + c.offset, c.length, 0xA5);
        // The whole buffer is checked, so a byte written before or after the range shows up: for
        // offset 1 and length 3, bytes 1 to 3 hold 0xA5 and the other 29 stay 0.
        for (int32_t i = 0; i < 32; ++i)
            EXPECT_EQ(buffer[static_cast<size_t>(i)], i >= c.offset && i < c.offset + c.length ? 0xA5 : 0)
                << "offset " << c.offset << " length " << c.length << " byte " << i;
    }
}

TEST(ToolboxUtilities, StandardColours) {
    RGBColor color;
    GetStandardRGBColor(33, color);
    EXPECT_EQ(color, (RGBColor{0, 0, 0})) << "outside the table: black";
    GetStandardRGBColor(31, color);
    EXPECT_EQ(color, (RGBColor{0xD2D2, 0x6464, 0x6464}));
    // The first sixteen colours run from white to black in equal steps: index 0 gives 0xFFFF,
    // index 1 0xEEEE, and index 15 gives 0.
    for (int16_t i = 0; i <= 15; ++i) {
        GetStandardRGBColor(i, color);
        EXPECT_EQ(color.red, 0xFFFF - i * 0x1111) << "grey ramp " << i;
    }
    // Here an index outside the table answers null, not black as the RGB call does, so callers
    // have to check the pointer.
    EXPECT_EQ(GetStandardCGColor(33), nullptr);
    EXPECT_EQ(GetStandardCGColor(-1), nullptr);
    ASSERT_NE(GetStandardCGColor(0), nullptr);
    EXPECT_EQ(*GetStandardCGColor(0), (cg::Color{1, 1, 1, 1}));
}

// Size and face go in and come back changed by the call. A size of -1 asks for the theme font's
// own size, 11 for theme font 1 and 12 for theme font 5, while 0 and positive sizes are left as
// they are.
TEST(ToolboxUtilities, FontNumbersOfThemeFonts) {
    struct Case {
        const char* name;
        int16_t size;
        int16_t themeFont;
        int16_t sizeAfter;
    };
    const Case cases[] = {{"", 0, 0, 0}, {"", 12, 0, 12}, {"", 10, 1, 10}, {"", -1, 1, 11}, {"a", 0, 5, 0}, {"A", -1, 5, 12}};
    for (const Case& c : cases) {
        int16_t size = c.size;
        // The 7 is a marker: the face must survive the call except when the size is -1, which
        // resets it to 0.
        uint8_t face = 7;
        const int16_t number = GetFontNumber(c.name, size, face);
        EXPECT_EQ(cg::FamilyOfFontNumber(number), cg::ThemeFont(c.themeFont).family) << c.name << " " << c.size;
        EXPECT_EQ(size, c.sizeAfter) << c.name << " " << c.size;
        EXPECT_EQ(face, c.size == -1 ? 0 : 7);
    }
    int16_t size = 9;
    uint8_t face = 0;
    const int16_t named = GetFontNumber("DejaVu Sans Mono", size, face);
    // Asking for the same name again must give the same number, since styles store the number and
    // the family is looked up from it.
    EXPECT_EQ(GetFontNumber("DejaVu Sans Mono", size, face), named);
    EXPECT_EQ(cg::FamilyOfFontNumber(named), "DejaVu Sans Mono");
}

TEST(ToolboxUtilities, CodesBitsNumbersAndStrings) {
    const uint32_t code = ui::FourCC("TEXT");
    // Positions in a code count from 1, not 0.
    EXPECT_EQ(GetOSTypeChar(code, 1), 'T');
    EXPECT_EQ(GetOSTypeChar(code, 2), 'E');
    uint32_t changed = code;
    SetOSTypeChar(changed, 4, 'S');
    // Position 5 lies outside the four characters and changes nothing, so the text below is "TEXS"
    // with the S from position 4.
    SetOSTypeChar(changed, 5, 'X');
    std::string text;
    OSTypeToString(changed, text);
    EXPECT_EQ(text, "TEXS");
    uint32_t set = 0;
    SetFlagBit(set, 31);
    SetFlagBit(set, 0);
    // Bits are numbered from the low end: bit 0 gives 1 and bit 31 gives 0x80000000.
    EXPECT_EQ(set, 0x80000001u);
    ClearFlagBit(set, 31);
    EXPECT_TRUE(TestFlagBit(set, 0));
    EXPECT_FALSE(TestFlagBit(set, 31));
    EXPECT_EQ(PinValue(10, 5, 0), 0) << "low above high: high wins";
    EXPECT_EQ(DivideRoundingUp(7, 2), 4);
    EXPECT_EQ(CeilToMultiple(13, 8), 16);
    // The product, 2 to the power of 30, doesn't fit in 16 bits, so it has to be formed in a wider
    // type.
    EXPECT_EQ(MultiplyShorts(-32768, -32768), 1073741824);
    EXPECT_TRUE(IsNonZeroEven(-2));
    EXPECT_FALSE(IsNonZeroEven(0));
    struct HexCase {
        int32_t value;
        int16_t digits;
        const char* text;
    };
    // The low digits are kept, so 0x1A2B in two digits is "2B". A 32-bit value has no more than
    // eight digits to show: asking for 12 still gives eight.
    for (const HexCase& c : {HexCase{0x1A2B, 2, "2B"}, HexCase{0x1A2B, 8, "00001A2B"}, HexCase{0x1A2B, 0, ""},
                             HexCase{-1, 12, "FFFFFFFF"}}) {
        LongToHexString(c.value, text, c.digits);
        EXPECT_EQ(text, c.text);
    }
    LongToDollarHexString(0x1060, text, 4);
    EXPECT_EQ(text, "$1060");
    // Byte 0x80 is above the code of B, so a comparison by byte values would put the Ä last; the
    // order has to come from the language's rules.
    EXPECT_LT(CompareStrings("\x80pfel", "Birne"), 0) << "Ä sorts with A in German";
    EXPECT_EQ(CompareStrings("Konto", "Konto"), 0);
    EXPECT_GT(CompareStrings("b", "A"), 0);
}

// The handle is passed by reference because a null one is replaced by a new handle. Text already
// there needs the separator flag alone; a new handle gets its leading return when both flags are
// set, as the second row shows.
TEST(ToolboxUtilities, AppendStringToHandleSeparators) {
    struct Case {
        const char* name;
        bool existing, separator, separatorWhenNew;
        const char* expected;
    };
    const Case cases[] = {
        {"new without separator when new", false, true, false, "neu"},
        {"new with both", false, true, true, "\rneu"},
        {"existing with separator", true, true, false, "alt\rneu"},
        {"existing without", true, false, true, "altneu"},
    };
    for (const Case& c : cases) {
        mm::Handle h = c.existing ? mm::NewHandleFromBytes("alt", 3) : nullptr;
        AppendStringToHandle(h, "neu", c.separator, c.separatorWhenNew);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(std::string(*h, static_cast<size_t>(mm::GetHandleSize(h))), c.expected) << c.name;
        mm::DisposeHandle(h);
    }
    // With the limit at 4 the three bytes of "alt" still fit, but adding "neu" would need six, so
    // the append must throw.
    mm::SetHandleSizeLimitForTesting(4);
    mm::Handle h = mm::NewHandleFromBytes("alt", 3);
    try {
        AppendStringToHandle(h, "neu", false, false);
        ADD_FAILURE() << "the handle cannot grow";
    } catch (const TMAException& failure) {
        EXPECT_EQ(failure.error, -108);
    }
    // The limit holds for the process, so it is lifted again before other tests allocate.
    mm::SetHandleSizeLimitForTesting(-1);
    // A failed append must leave the handle usable with its old contents, as the caller still owns
    // it.
    EXPECT_EQ(std::string(*h, 3), "alt");
    mm::DisposeHandle(h);
}

TEST(ToolboxUtilities, SystemVersion) {
    uint16_t version = 0;
    EXPECT_EQ(GetSystemVersion(version), 0x10A0);
    // The call also leaves the version in the global, where other code can read it.
    EXPECT_EQ(gSystemVersion, 0x10A0);
    EXPECT_FALSE(IsSystemSupported(0x1039));
    // 0x103F is the number just below 0x1040, so these two checks pin the lowest supported version
    // from both sides.
    EXPECT_FALSE(IsSystemSupported(0x103F));
    EXPECT_TRUE(IsSystemSupported(0x1040));
    EXPECT_TRUE(IsSystemSupported(cf::kReportedSystemVersionBCD));
}

// Works in a real folder under the temporary directory. The process id in its name keeps test
// processes running side by side apart, and TearDown removes it with its contents.
class FileUtilities : public testing::Test {
protected:
    void SetUp() override {
        folder_ = std::filesystem::temp_directory_path() / ("zentavo-toolbox-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }
    // The result of MakeFSSpec is not looked at, because some tests want a spec for a file that
    // doesn't exist.
    files::FSSpec Spec(const std::string& name) {
        files::FSSpec spec{};
        files::MakeFSSpec((folder_ / name).string(), spec);
        return spec;
    }
    // Writes five bytes, a length that the file information test relies on. The stream is a
    // temporary, so the file is closed by the end of the statement.
    void Touch(const std::string& name) { std::ofstream(folder_ / name) << "Daten"; }
    std::filesystem::path folder_;
};

// No file is created here: the split works on the name alone. It is made at the last dot and just
// for an extension the program knows, so "Notiz.zzqq" stays whole, and the leading dot of
// ".profile" starts no extension.
TEST_F(FileUtilities, SplitFileNameByKnownExtensions) {
    struct Case {
        const char* name;
        const char* base;
        const char* extension;
    };
    for (const Case& c : {Case{"Auszug.pdf", "Auszug", "pdf"}, Case{"Auszug", "Auszug", ""},
                          Case{"Umsätze.2024.csv", "Umsätze.2024", "csv"}, Case{".profile", ".profile", ""},
                          Case{"Notiz.zzqq", "Notiz.zzqq", ""}}) {
        std::string base, extension;
        EXPECT_EQ(SplitFileName(Spec(c.name), base, extension), 0);
        EXPECT_EQ(base, c.base) << c.name;
        EXPECT_EQ(extension, c.extension) << c.name;
    }
}

TEST_F(FileUtilities, FileTypesFromAttributesOrExtension) {
    Touch("a.pdf");
    Touch("b.txt");
    Touch("c");
    EXPECT_EQ(GetFileType(Spec("a.pdf")), ui::FourCC("PDF "));
    EXPECT_EQ(GetFileType(Spec("b.txt")), ui::FourCC("TEXT"));
    EXPECT_EQ(GetFileType(Spec("c")), 0u);
    files::FInfo info{ui::FourCC("ZVDB"), ui::FourCC("ZNTV"), 0};
    // Once a type is stored with the file it wins over the extension: the same a.pdf answers "PDF
    // " before this call and "ZVDB" after it.
    ASSERT_EQ(files::FSpSetFInfo(Spec("a.pdf"), info), 0);
    files::FInfo back;
    files::FSpGetFInfo(Spec("a.pdf"), back);
    // The type is stored as an extended attribute, which some file systems don't keep. A type read
    // back as 0 means the folder can't show the rule, so the test is skipped.
    if (back.type == 0)
        GTEST_SKIP() << "the temporary folder keeps no extended attributes";
    EXPECT_EQ(GetFileType(Spec("a.pdf")), ui::FourCC("ZVDB"));
}

TEST_F(FileUtilities, OpenFileForksWithoutResourceFork) {
    Touch("daten");
    int16_t dataRef = 0, resourceRef = 0;
    // The missing resource fork gives error -193, yet the data fork is open by then. A caller that
    // gets this error still has a fork to close.
    EXPECT_EQ(OpenFileForks(Spec("daten"), true, true, 1, 1, dataRef, resourceRef), -193);
    EXPECT_EQ(resourceRef, kClosedFork);
    EXPECT_NE(dataRef, kClosedFork);
    // Closing accepts kClosedFork for a fork that wasn't opened, so both numbers can be passed
    // without a check.
    EXPECT_EQ(CloseFileForks(dataRef, resourceRef), 0);
    // With neither fork asked for the call succeeds and sets both numbers to kClosedFork,
    // overwriting the old ones.
    EXPECT_EQ(OpenFileForks(Spec("daten"), false, false, 1, 1, dataRef, resourceRef), 0);
    EXPECT_EQ(dataRef, kClosedFork);
    EXPECT_EQ(resourceRef, kClosedFork);
    EXPECT_EQ(OpenFileForks(Spec("fehlt"), true, true, 1, 1, dataRef, resourceRef), -43);
    EXPECT_NE(GetFileModDate(Spec("daten")), 0u);
    EXPECT_EQ(GetFileModDate(Spec("fehlt")), 0u);
}

// A count of 0 or more adds a direct object listing that many files, with parID 1, 2 and so on to
// tell them apart; -1 leaves the direct object out altogether.
ae::AppleEvent OpenEvent(int files) {
    ae::AppleEvent event(ae::Code("aevt"), ae::Code("odoc"));
    if (files >= 0) {
        ae::Descriptor list = ae::Descriptor::List();
        for (int i = 0; i < files; ++i) {
            files::FSSpec spec{};
            spec.parID = i + 1;
            // Index 0 appends to the list, so the files keep the order of the loop.
            ae::AEPutPtr(list, 0, ae::typeFSS, &spec, sizeof spec);
        }
        event.PutParam(ae::keyDirectObject, list);
    }
    return event;
}

TEST(AppleEventParameters, MissedKeywordsAndFileLists) {
    ae::AppleEvent event = OpenEvent(2);
    const int32_t extra = 5;
    event.PutParam(ae::Code("xtra"), ae::Descriptor::Of(ae::typeSInt32, &extra, sizeof extra));
    std::vector<int32_t> seen;
    auto collect = [](const files::FSSpec& spec, void* data) { static_cast<std::vector<int32_t>*>(data)->push_back(int32_t{spec.parID}); };
    EXPECT_EQ(ForEachFileInEvent(event, collect, &seen), -1708) << "the extra parameter was not read";
    // The check for unread parameters comes before the first callback: an event refused with -1708
    // has handed out no file.
    EXPECT_TRUE(seen.empty());
    const ae::AEKeyword optional[] = {ae::Code("xtra")};
    // Declaring the keyword optional is what lets the same event through; the parameter itself is
    // still there and unread.
    event.SetOptionalKeywords(optional);
    EXPECT_EQ(ForEachFileInEvent(event, collect, &seen), 0);
    EXPECT_EQ(seen, (std::vector<int32_t>{1, 2}));
    seen.clear();
    EXPECT_EQ(ForEachFileInEvent(OpenEvent(-1), collect, &seen), -1701) << "no direct object";
    EXPECT_TRUE(seen.empty());
    // An event without parameters has nothing left unread, so this check passes although the file
    // walk above fails with -1701.
    EXPECT_EQ(CheckRequiredAEParams(OpenEvent(-1)), 0);
}

TEST(TextDrawing, InkStaysInTheWidenedRectangleAndWrapsToTheMeasuredHeight) {
    ui::InitEventCore();
    TextStyle style;
    RGBColor black{0, 0, 0};
    MakeTextStyle(style, "", 0, 12, black);
    const std::string text = "Kontoauszug mit einem langen Verwendungszweck, der umbrochen werden muss";
    // The rectangle gives top, left, bottom and right, so it is 100 wide and 180 high, with blank
    // bitmap around it to show stray ink.
    const VRect rect{20, 30, 200, 130};
    cg::Bitmap bitmap(200, 240);
    {
        cg::Context context(bitmap);
        DrawTextInRect(context, text, rect, false, false, 0, 0, 0, style);
    }
    // The start values lie outside the bitmap, so the first inked pixel replaces them.
    int inkTop = 1000, inkBottom = -1, inked = 0;
    for (int y = 0; y < bitmap.Height(); ++y)
        for (int x = 0; x < bitmap.Width(); ++x)
            if ((bitmap.PixelAt(x, y) >> 24) != 0) {
                ++inked;
                // Glyphs may overhang by two pixels at the left and right, but not at the top or
                // bottom.
                EXPECT_TRUE(x >= rect.left - 2 && x < rect.right + 2 && y >= rect.top && y < rect.bottom)
                    << "ink at " << x << "," << y;
                inkTop = std::min(inkTop, y);
                inkBottom = std::max(inkBottom, y);
            }
    ASSERT_GT(inked, 0);
    const int32_t height = GetTextHeight(text, rect.right - rect.left, false, style);
    const int32_t oneLine = GetTextHeight("K", 0, false, style);
    EXPECT_GE(height, 3 * oneLine) << "the text needs several lines at this width";
    // Together with the next check this places the last inked row inside the last measured line,
    // so drawing and measuring must break the text alike.
    EXPECT_LE(inkBottom - rect.top, height);
    EXPECT_GT(inkBottom - rect.top, height - oneLine) << "the last line is drawn where it was measured";
    // Unwrapped, the text is wider than the rectangle, so the several lines above come from
    // wrapping.
    EXPECT_GT(GetTextWidth(text, false, style), rect.right - rect.left);

    // Truncated text stays on one line.
    int32_t truncatedHeight = 0;
    MeasureText(text, 100, false, 0, 2, style, nullptr, &truncatedHeight, nullptr);
    EXPECT_EQ(truncatedHeight, oneLine);
}

TEST(TextDrawing, ALineTallerThanItsBoxKeepsItsDescenders) {
    // A field laid out for smaller type: its inner box is shorter than a
    // line. The comma's tail and the "g" reach below the baseline; cut at
    // the box they were lost and "51,13" read as "51.13".
    ui::InitEventCore();
    TextStyle style;
    RGBColor black{0, 0, 0};
    MakeTextStyle(style, "", 0, 13, black);
    // The line height is measured, not written down, because it depends on the installed fonts;
    // both boxes are derived from it.
    const int32_t line = GetTextHeight("51,13 g", 0, false, style);
    struct Case {
        const char* what;
        int32_t boxHeight;
    };
    const Case cases[] = {{"a box as tall as the line", line}, {"a box six short of the line", line - 6}};
    for (const Case& c : cases) {
        const VRect rect{40, 10, 40 + c.boxHeight, 190};
        // Draws into a fresh bitmap and gives the first and last row with ink, or 1000 and -1 when
        // there is none.
        const auto inkRows = [&](const std::string& text) {
            cg::Bitmap bitmap(200, 120);
            {
                cg::Context context(bitmap);
                DrawTextInRect(context, text, rect, false, false, 0, 0, 2, style);
            }
            std::pair<int, int> rows{1000, -1};
            for (int y = 0; y < bitmap.Height(); ++y)
                for (int x = 0; x < bitmap.Width(); ++x)
                    if ((bitmap.PixelAt(x, y) >> 24) != 0) {
                        rows.first = std::min(rows.first, y);
                        rows.second = std::max(rows.second, y);
                    }
            return rows;
        };
        const auto comma = inkRows("51,13");
        const auto stop = inkRows("51.13");
        // The comma must reach at least two rows below the full stop; a single row could come from
        // antialiasing.
        EXPECT_GT(comma.second, stop.second + 1) << c.what << ": the comma's tail below the full stop";
        const auto descender = inkRows("g");
        // The line stays within the box grown to one line about its centre.
        const int32_t top = rect.top - std::max(0, line - c.boxHeight) / 2 - 1;
        EXPECT_GE(comma.first, top) << c.what;
        EXPECT_LE(descender.second, top + line + 1) << c.what;
    }
}

} // namespace

// The index counts from 1 and moves to the first character that is not part of the number: "12.5"
// read from 1 leaves it at 5. When nothing can be read it stays where it was.
TEST(DecimalConversion, ParseDecimalTable) {
    struct Case {
        const char* text;
        int16_t index;
        int16_t indexAfter;
        Decimal decimal;
        // True when the text read so far is a number or could still grow into one. "1e" counts, as
        // digits may follow, and so does "in"; "1x" doesn't. In "1e" the e is given back, so the
        // index stops at 2.
        bool validPrefix;
    };
    // The last rows cover the limits. Exponents are held at 32767 and -32767; of 40 digits 36 are
    // kept, and the exponent makes up for the four dropped before the point. An index one past the
    // end is an unfinished number, while 0 or two past the end is invalid.
    const Case cases[] = {
        {"12.5", 1, 5, {0, -1, "125"}, true},
        {"  -0.0e3", 1, 9, {1, 0, "0"}, true},
        {"1200", 1, 5, {0, 2, "12"}, true},
        {"0.00120", 1, 8, {0, -4, "12"}, true},
        {".5", 1, 3, {0, -1, "5"}, true},
        {"\t+7E-2x", 1, 7, {0, -2, "7"}, false},
        {"1e", 1, 2, {0, 0, "1"}, true},
        {"1e+", 1, 2, {0, 0, "1"}, true},
        {"1ex", 1, 2, {0, 0, "1"}, false},
        {"1x", 1, 2, {0, 0, "1"}, false},
        {"Betrag 42,50", 8, 10, {0, 0, "42"}, false},
        {"", 1, 1, {0, 0, "N"}, true},
        {"-", 1, 1, {0, 0, "N"}, true},
        {".", 1, 1, {0, 0, "N"}, true},
        {"abc", 1, 1, {0, 0, "N"}, false},
        {"in", 1, 1, {0, 0, "N"}, true},
        {"-inf", 1, 5, {1, 0, "I"}, true},
        {"INFx", 1, 4, {0, 0, "I"}, false},
        {"nan(17)", 1, 8, {0, 0, "N17"}, true},
        {"NaN(1", 1, 4, {0, 0, "N"}, true},
        {"1e99999999999", 1, 14, {0, 32767, "1"}, true},
        {"1e-99999", 1, 9, {0, -32767, "1"}, true},
        {"12", 3, 3, {0, 0, "N"}, true},
        {"12", 4, 4, {0, 0, "N"}, false},
        {"12", 0, 0, {0, 0, "N"}, false},
        {"1234567890123456789012345678901234567890", 1, 41, {0, 4, "123456789012345678901234567890123456"}, true},
        {"0.1234567890123456789012345678901234567890", 1, 43, {0, -36, "123456789012345678901234567890123456"}, true},
    };
    for (const Case& c : cases) {
        int16_t index = c.index;
        // The outputs start with values no row expects, and the flag with the opposite of the
        // right answer, so one that is left unset is noticed.
        Decimal decimal{9, 9, "x"};
        bool validPrefix = !c.validPrefix;
        ParseDecimal(c.text, index, decimal, validPrefix);
        EXPECT_EQ(index, c.indexAfter) << c.text;
        EXPECT_EQ(decimal.sgn, c.decimal.sgn) << c.text;
        EXPECT_EQ(decimal.exp, c.decimal.exp) << c.text;
        EXPECT_EQ(decimal.sig, c.decimal.sig) << c.text;
        EXPECT_EQ(validPrefix, c.validPrefix) << c.text;
    }
}

TEST(DecimalConversion, StrToRealTable) {
    struct Case {
        const char* text;
        long double value;
    };
    // The expected values are long double literals, so a conversion by way of double would fail:
    // 123456789012345678 needs 57 bits and a double has 53. An exponent of 5000 is beyond the type
    // and gives infinity, and one of -5000 gives 0.
    const Case cases[] = {
        {"12.5", 12.5L}, {"-0.25", -0.25L}, {"1e3", 1000.0L}, {"  7x", 7.0L}, {"0.1", 0.1L},
        {"1e5000", std::numeric_limits<long double>::infinity()}, {"-inf", -std::numeric_limits<long double>::infinity()},
        {"1e-5000", 0.0L}, {"123456789012345678", 123456789012345678.0L},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StrToReal(c.text), c.value) << c.text;
    // A NaN is unequal to itself, so these results can't go in the table; nor can negative zero,
    // which equals 0 and shows its sign through signbit alone.
    EXPECT_TRUE(std::isnan(StrToReal("")));
    EXPECT_TRUE(std::isnan(StrToReal("Euro")));
    EXPECT_TRUE(std::signbit(StrToReal("-0")));
}

// Runs the command through the shell and returns what it writes to standard output. A command that
// can't be started or that fails shows as missing output, as its status is not looked at.
std::string CommandOutput(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        size_t got = 0;
        while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            out.append(buffer, got);
        pclose(pipe);
    }
    return out;
}

// The bytes Python's own codecs give for a text (a Python literal).
std::string PythonEncoded(const std::string& literal, const std::string& codec) {
    // The script stands in double quotes for the shell, so literals must use single quotes.
    // Writing to the buffer keeps Python from adding a line end or encoding the bytes again.
    return CommandOutput("/usr/bin/python3 -c \"import sys; sys.stdout.buffer.write(" + literal + ".encode('" + codec +
                         "'))\"");
}

TEST(SystemStrings, ToBytesStopsAtTheFirstCharacterThatDoesNotFitOrConvert) {
    struct Case {
        std::u16string text;
        cf::Encoding encoding;
        int32_t bufferSize;
        bool all;
        const char* convertedPrefix; // Python literal of the characters written
        const char* codec;
    };
    // A character is written whole or not at all: "x€" needs 1 + 3 bytes in UTF-8, so a size of 3
    // yields just the x. The emoji is two UTF-16 units but counts as one character of four bytes.
    const Case cases[] = {
        {u"Müller ÄÖ€", cf::Encoding::MacRoman, 20, true, "'Müller ÄÖ€'", "mac_roman"},
        {u"Müller", cf::Encoding::MacRoman, 3, false, "'Mül'", "mac_roman"},
        {u"a€b", cf::Encoding::ISOLatin1, 10, false, "'a'", "latin-1"},
        {u"a€b", cf::Encoding::ISOLatin9, 10, true, "'a€b'", "iso8859-15"},
        {u"x€", cf::Encoding::UTF8, 3, false, "'x'", "utf-8"},
        {u"x€", cf::Encoding::UTF8, 4, true, "'x€'", "utf-8"},
        {u"\U0001F600", cf::Encoding::UTF8, 4, true, "'\\U0001F600'", "utf-8"},
        {u"a\U0001F600", cf::Encoding::MacRoman, 8, false, "'a'", "mac_roman"},
        {u"", cf::Encoding::MacRoman, 0, true, "''", "mac_roman"},
    };
    for (const Case& c : cases) {
        std::array<char, 32> buffer{};
        // Starting at -1 shows whether the count was set; the max below keeps a negative count
        // from becoming a huge length.
        int32_t used = -1;
        EXPECT_EQ(CFStringToBytes(c.text, buffer.data(), c.bufferSize, used, c.encoding), c.all) << c.convertedPrefix;
        const std::string expected = PythonEncoded(c.convertedPrefix, c.codec);
        EXPECT_EQ(std::string(buffer.data(), static_cast<size_t>(std::max(used, 0))), expected) << c.convertedPrefix;
    }
    // A nil buffer measures.
    struct Measure {
        std::u16string text;
        cf::Encoding encoding;
        bool all;
        int32_t used;
    };
    // While measuring, the size 0 is no limit. "Grüße" takes 7 bytes in UTF-8, where ü and ß need
    // two each, and 5 in Mac Roman; "a€b" stops at the euro sign, which Latin-1 lacks, and counts
    // 1.
    for (const Measure& m : {Measure{u"Grüße", cf::Encoding::UTF8, true, 7}, Measure{u"Grüße", cf::Encoding::MacRoman, true, 5},
                             Measure{u"a€b", cf::Encoding::ISOLatin1, false, 1}}) {
        int32_t used = -1;
        EXPECT_EQ(CFStringToBytes(m.text, nullptr, 0, used, m.encoding), m.all);
        EXPECT_EQ(used, m.used);
    }
    int32_t used = -1;
    char one = 0;
    EXPECT_FALSE(CFStringToBytes(u"a", &one, -1, used, cf::Encoding::MacRoman)) << "a negative size holds nothing";
    EXPECT_EQ(used, 0);
}

TEST(SystemStrings, PascalBytesAndHandles) {
    // The first byte is the length, so no terminator is needed.
    const unsigned char pascal[] = {3, 'K', 0x9F, 'r'}; // "Kür" in Mac Roman
    EXPECT_EQ(CFStringFromPascal(pascal), u"Kür");
    EXPECT_EQ(CFStringFromPascal(nullptr), u"");
    EXPECT_EQ(CFStringFromBytes("\xDB\x8A", 2), std::optional<std::u16string>(u"€ä"));
    EXPECT_EQ(CFStringFromBytes(nullptr, 0), std::optional<std::u16string>(u""));
    // A null pointer is accepted with length 0 but not with a length that would have to be read; a
    // negative length is refused even with a valid pointer.
    EXPECT_EQ(CFStringFromBytes(nullptr, 1), std::nullopt);
    EXPECT_EQ(CFStringFromBytes("a", -1), std::nullopt);

    struct Case {
        std::u16string text;
        cf::Encoding encoding;
        bool converted;
        std::string bytes;
    };
    // The limit of 255 is on the converted bytes, because the length has to fit in one byte: 128
    // umlauts are too many in UTF-8, where they take 256.
    const Case cases[] = {
        {u"Kür", cf::Encoding::MacRoman, true, "K\x9Fr"},
        {u"Kür", cf::Encoding::UTF8, true, "K\xC3\xBCr"},
        {u"€", cf::Encoding::ISOLatin1, false, ""},
        {std::u16string(255, u'x'), cf::Encoding::MacRoman, true, std::string(255, 'x')},
        {std::u16string(256, u'x'), cf::Encoding::MacRoman, false, ""},
        {std::u16string(128, u'ä'), cf::Encoding::UTF8, false, ""}, // 256 bytes
    };
    for (const Case& c : cases) {
        // The old contents show whether a failed conversion clears the output or leaves stale text
        // behind.
        std::string out = "alt";
        EXPECT_EQ(CFStringToPascal(c.text, out, c.encoding), c.converted) << c.bytes;
        EXPECT_EQ(out, c.bytes);
        // A handle has no 255-byte limit: the long texts are left to the Pascal form.
        if (c.text.size() > 100)
            continue;
        mm::Handle handle = CFStringToHandle(c.text, c.encoding);
        // A failed conversion answers with a null handle, so there is nothing to dispose of in
        // that case.
        ASSERT_EQ(handle != nullptr, c.converted) << c.bytes;
        if (handle) {
            EXPECT_EQ(std::string(*handle, static_cast<size_t>(mm::GetHandleSize(handle))), c.bytes);
            mm::DisposeHandle(handle);
        }
    }
}

TEST_F(FileUtilities, FileInformationWrittenAndReadBack) {
    struct Case {
        const char* name;
        bool exists;
        uint32_t type, creator;
        uint16_t flags;
        // Local calendar time of the modification date.
        int year, month, day, hour, minute;
        int16_t error;
    };
    const Case cases[] = {
        {"Konto.zvdb", true, ui::FourCC("ZVDB"), ui::FourCC("ZNTV"), 0x0100, 2024, 3, 1, 12, 0, 0},
        {"Sommer", true, ui::FourCC("TEXT"), ui::FourCC("ttxt"), 0, 2024, 7, 15, 8, 30, 0},
        {"Alt", true, 0, 0, 0x4000, 1999, 12, 31, 23, 59, 0},
        {"fehlt", false, ui::FourCC("TEXT"), 0, 0, 2024, 1, 1, 0, 0, -43},
    };
    for (const Case& c : cases) {
        if (c.exists)
            Touch(c.name);
        // Seconds since 1904 of the local calendar time, as the toolbox counts.
        const int64_t days = (std::chrono::sys_days{std::chrono::year{c.year} / c.month / c.day} -
                              std::chrono::sys_days{std::chrono::year{1904} / 1 / 1})
                                 .count();
        // The count needs the unsigned type: noon on 1 March 2024 is day 43890, or 3792139200
        // seconds, which is above the largest signed 32-bit number.
        const uint32_t seconds = static_cast<uint32_t>(days * 86400 + c.hour * 3600 + c.minute * 60);
        HFileParam block;
        // Version and directory index are given odd values on purpose: the block read back has 0
        // in both, so they don't travel with the file.
        block.version = 5;
        block.dirIndex = 3;
        block.info.finderInfo = files::FInfo{c.type, c.creator, c.flags};
        block.info.modDate = seconds;
        // Writing to the missing file reports -43 and creates nothing, as reading it gives the
        // same error.
        EXPECT_EQ(SetHFileInfo(Spec(c.name), block), c.error) << c.name;
        HFileParam back;
        EXPECT_EQ(GetHFileInfo(Spec(c.name), back), c.error) << c.name;
        // Name and folder are filled in even when the file is missing, which is why these checks
        // stand before the early continue.
        EXPECT_EQ(back.name, c.name);
        const int32_t folderID = Spec(c.name).parID; // the record is packed: no reference to its field
        EXPECT_EQ(back.dirID, folderID);
        EXPECT_EQ(back.vRefNum, 0);
        EXPECT_EQ(back.version, 0);
        EXPECT_EQ(back.dirIndex, 0);
        if (!c.exists) {
            EXPECT_EQ(back.info.modDate, 0u);
            continue;
        }
        EXPECT_EQ(back.info.modDate, seconds) << c.name;
        EXPECT_EQ(back.info.dataLength, 5) << c.name; // "Daten"
        EXPECT_EQ(back.info.resourceLength, 0) << c.name;
        // Python's local time reads the same moment from the file.
        const std::string path = (folder_ / c.name).string();
        char script[512];
        // The last number of the time tuple, -1, lets Python decide about summer time, which the
        // July row needs in zones that have it.
        std::snprintf(script, sizeof script,
                      "/usr/bin/python3 -c \"import os,time; print(int(os.stat('%s').st_mtime) == "
                      "int(time.mktime((%d,%d,%d,%d,%d,0,0,0,-1))))\"",
                      path.c_str(), c.year, c.month, c.day, c.hour, c.minute);
        EXPECT_EQ(CommandOutput(script), "True\n") << c.name;
        // A stored type that reads back as 0 means the folder keeps no attributes. The row whose
        // type is 0 goes on, as 0 is then the right answer.
        if (back.info.finderInfo.type == 0 && c.type != 0)
            continue; // the temporary folder keeps no extended attributes
        EXPECT_EQ(back.info.finderInfo.type, c.type) << c.name;
        EXPECT_EQ(back.info.finderInfo.creator, c.creator) << c.name;
        EXPECT_EQ(back.info.finderInfo.flags, c.flags) << c.name;
        struct stat tool {};
        if (stat("/usr/bin/getfattr", &tool) == 0 && c.type != 0) {
            char expected[64];
            std::snprintf(expected, sizeof expected, "user.zentavo.type=0x%08x", c.type);
            // Reads the attribute with an outside tool where it is installed. The hex output
            // follows the stored bytes, so the value has to begin with the type's high byte.
            EXPECT_NE(CommandOutput("/usr/bin/getfattr --absolute-names -d -e hex '" + path + "'").find(expected),
                      std::string::npos)
                << c.name;
        }
    }
}

TEST(TextStyles, ApplyTextStyleSetsThePortAndMeasuringUsesIt) {
    ui::InitEventCore(); // fonts need the application object
    struct Case {
        const char* fontName;
        uint8_t face;
        int16_t size;
        RGBColor color;
    };
    const Case cases[] = {
        {"", 0, 0, {0, 0, 0}},
        {"A", cg::kFaceBold, 18, {0xFFFF, 0, 0}},
        {"", cg::kFaceItalic | cg::kFaceUnderline, 9, {0x1234, 0x5678, 0x9ABC}},
    };
    for (const Case& c : cases) {
        TextStyle style;
        MakeTextStyle(style, c.fontName, c.face, c.size, c.color);
        ApplyTextStyle(style);
        // The port keeps the size as given, 0 included; the theme font's size takes its place when
        // the font is made, as the size check below shows.
        EXPECT_EQ(GetPortTextState(), (PortTextState{style.fontNumber, c.face, c.size, c.color})) << c.size;
        const cg::Font font = CurrentPortFont();
        EXPECT_EQ(font.family, cg::FamilyOfFontNumber(style.fontNumber));
        EXPECT_EQ(font.face, c.face);
        EXPECT_EQ(font.pointSize, c.size > 0 ? c.size : cg::ThemeFont(0).pointSize);
    }
    // Measuring applies its style to the port first.
    TextStyle small, large;
    SetTextStyle(small, 0, 0, 9, RGBColor{});
    SetTextStyle(large, 0, 0, 24, RGBColor{0, 0xFFFF, 0});
    ApplyTextStyle(small);
    const int32_t largeWidth = GetTextWidth("Kontostand", false, large);
    // Measuring leaves its style behind in the port, so code that measures and then draws must
    // apply its own style again.
    EXPECT_EQ(GetPortTextState().size, 24);
    EXPECT_EQ(GetPortTextState().foreColor, (RGBColor{0, 0xFFFF, 0}));
    // The second measurement happens inside this check and sets the port back to size 9, which the
    // next line confirms.
    EXPECT_GT(largeWidth, GetTextWidth("Kontostand", false, small));
    EXPECT_EQ(GetPortTextState().size, 9);
}

TEST(KeyboardAndDirection, WhatLinuxCanAnswer) {
    const int16_t system = ui::SystemTextDirection();
    struct Case {
        int16_t direction, expected;
    };
    // Direction 0 asks for the system's own; other values, even an unknown 7, pass through
    // unchanged.
    for (const Case& c : {Case{0, system}, Case{1, 1}, Case{-1, -1}, Case{7, 7}})
        EXPECT_EQ(DefaultTextDirection(c.direction), c.expected) << c.direction;
    EXPECT_NE(system, 0);
    // The desktop keeps its layout: asking for another script answers the
    // current one and changes nothing.
    const int16_t script = ui::KeyboardScript();
    // The answer is the current script and not the one asked for, so a caller can't take it as a
    // sign of success.
    EXPECT_EQ(SetKeyScript(7), script);
    EXPECT_EQ(SetKeyScript(script), script);
    // No key or button is held on the offscreen platform.
    EXPECT_FALSE(IsOptionKeyDown());
    EXPECT_FALSE(IsCommandKeyDown());
    EXPECT_FALSE(IsMouseStillDown());
}

TEST(ToolboxStartup, FlushesEarlyInputKeepsAppleEventsAndMakesTheScratchString) {
    // One keyboard event comes after the Apple event, so a flush that stopped at the first event
    // it keeps would leave two behind.
    for (const ui::FourCharCode eventClass :
         {ui::kEventClassMouse, ui::kEventClassKeyboard, ui::FourCC("aevt"), ui::kEventClassKeyboard})
        ui::PostEventToTarget(ui::NewEvent(eventClass, 1), nullptr);
    InitToolbox();
    ASSERT_EQ(ui::CountPendingEvents(), 1);
    ui::EventRef left;
    ASSERT_EQ(ui::ReceiveNextEvent(0, left), ui::noErr);
    EXPECT_EQ(left->Class(), ui::FourCC("aevt"));

    std::u16string* scratch = GetScratchString();
    ASSERT_NE(scratch, nullptr);
    scratch->assign(u"Zwischenwert");
    InitToolbox();
    // A second start must keep the same string, since callers may still hold the pointer from the
    // first.
    EXPECT_EQ(GetScratchString(), scratch) << "one scratch string for the program";
}

TEST(ToolboxStartupDeathTest, ExitProgramLeavesAtOnceWithAFailureStatus) {
    // In this style the test program is started afresh for the child, which avoids forking a
    // process whose libraries may already run threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(ExitProgram(), testing::ExitedWithCode(EXIT_FAILURE), "");
}

}  // namespace UToolboxUtilities_test
