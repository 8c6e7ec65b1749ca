/*
 * Feeds SWIFT statement text to the parser and compares the child fields it makes, the records
 * left in the element error log and the stream position with fixed expectations. Input usually
 * goes through Parse of the fixture, which wraps the string in a limited stream, and the result is
 * read back with Tags and Value. The object factory registry, the error log, the alias store, the
 * data centre query and the kernel-started flag are shared state, so the fixtures and some test
 * bodies set them up and put them back. Recorded statements are checked against TagsByLines, a
 * second and simpler splitter written here.
 */
#include "CHBCISWIFTParser.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "CGOInterface.h"
#include "CHBCIElement.h"
#include "CHBCIInternKommunikationsElementList.h"
#include "CHBCIJob.h"
#include "HBCIIBANSyntax.h"
#include "HBCISecByteBlock.h"
#include "HBCISecByteBlockStream.h"
#include "KernelEntry.h"
#include "KernelErrorCode.h"
#include "UHBCIText.h"
#include "ParamNames.h"

using vodarur::DMYLong;

namespace CHBCISWIFTParser_test {

namespace {

namespace fs = std::filesystem;
using kernel_test::ErrorOf;

// Padding stays in the result, so the class code of tag 60F reads "60F_"; Tags strips it where the
// plain tag is wanted.
std::string CodeText(tGOType code)
{
    return std::string(GOTypeToString(code).View());
}

class SWIFTTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CGOInitialize();
        // Some tests register a factory that lives on their own stack. Registering the default one
        // before each test gives a known starting point whatever ran earlier.
        CGObjectFactoryHandler::GetInstance().RegisterFactory(&CHBCISWIFTObjectFactory::GetInstance());
        CHBCIElementErrorLog::Clear();
    }
    void TearDown() override { CHBCIElementErrorLog::Clear(); }

    // A generic parser made through the registry, as the kernel makes them.
    static std::unique_ptr<CHBCISWIFTParser> NewParser()
    {
        CGObject* made = CreateGObject(GOType("sftp"), GOType("sftp"), nullptr);
        // If the registry made something else, the cast gives null and the object would have no
        // owner, so it is deleted here and the caller gets an empty pointer. Deleting null, when
        // nothing was made, is harmless.
        auto* parser = dynamic_cast<CHBCISWIFTParser*>(made);
        if (parser == nullptr)
            delete made;
        return std::unique_ptr<CHBCISWIFTParser>(parser);
    }

    static void Parse(CHBCISWIFTParser& parser, const std::string& data)
    {
        // An empty block cannot be read: one byte keeps the view valid.
        const std::string bytes = data.empty() ? std::string(1, '\0') : data;
        HBCIReadStream input(bytes.data(), static_cast<int32_t>(bytes.size()));
        // The limit comes from data, not from bytes. For empty input the block is one byte long
        // but the limit is 0, so the padding byte lies outside what the parser may read.
        CLimitedStream limited(input, static_cast<int32_t>(data.size()));
        parser.Parse(limited);
    }

    // The tags of the parser's children, in order ("20", "60F", ...).
    static std::vector<std::string> Tags(CHBCISWIFTParser& parser)
    {
        std::vector<std::string> tags;
        // Children are numbered from 1, so the loop includes CountChildren() itself.
        for (int32_t i = 1; i <= parser.CountChildren(); ++i) {
            std::string code = CodeText(static_cast<const CGObjectTree*>(parser.GetChild(i))->GetGOType(GOType("clas")));
            // Removes the underscores that pad a code to four characters: "20__" becomes "20" and
            // "60F_" stays "60F". A code of nothing but underscores would become empty, because
            // npos + 1 wraps to 0.
            code.erase(code.find_last_not_of('_') + 1);
            tags.push_back(code);
        }
        return tags;
    }

    // The index counts from 1, as in GetChild, so callers holding a vector position must add one.
    static std::string Value(CHBCISWIFTParser& parser, int32_t index)
    {
        return std::string(static_cast<const CGObjectTree*>(parser.GetChild(index))->GetValAsString(GOType("valu")).View());
    }

    // Counts only records with code 9210; other codes in the log do not disturb the expectations.
    // The log is cleared before each test, so the count starts at zero.
    static std::size_t Reports9210()
    {
        std::size_t count = 0;
        for (const auto& record : CHBCIElementErrorLog::Entries())
            count += record.code == 9210 ? 1 : 0;
        return count;
    }
};

// --- message splitting ---

struct SplitCase {
    const char* name;
    std::string data;
    std::vector<std::string> tags;
    // Compared position by position with the children, so entry 0 belongs to child 1.
    std::vector<std::string> values;
    // Expected IsAtLineBreakMode() after the parse, which is true for text that opens with "@@".
    bool atMode;
};

class SplitCases : public SWIFTTest, public ::testing::WithParamInterface<SplitCase> {};

TEST_P(SplitCases, FieldsInInputOrderWithTheirRawValues)
{
    auto parser = NewParser();
    ASSERT_TRUE(parser);
    Parse(*parser, GetParam().data);
    EXPECT_EQ(Tags(*parser), GetParam().tags);
    for (std::size_t i = 0; i < GetParam().values.size(); ++i)
        EXPECT_EQ(Value(*parser, static_cast<int32_t>(i + 1)), GetParam().values[i]) << i;
    // The mode is read after the parse because it is the input itself that decides it.
    EXPECT_EQ(parser->IsAtLineBreakMode(), GetParam().atMode);
    EXPECT_EQ(Reports9210(), 0u);
}

// An "@@" counts as a line break only if the text begins with it: "@@:20:REF@@:86:A@@B@@-@@" gives
// two fields, while in ":20:R@@X" it stays part of the value. A break inside a value is kept when
// no tag or end line follows, hence "A@@B" and "one\r\ntwo\r\nthree"; the break before the next
// tag is dropped. Two messages in one input end up as children of the same parser, so tag 20
// appears twice.
const SplitCase kSplitCases[] = {
    {"crlf", ":20:REF\r\n:60F:C1\r\n-\r\n", {"20", "60F"}, {"REF", "C1"}, false},
    {"lf", ":20:REF\n:28C:1/2\n-\n", {"20", "28C"}, {"REF", "1/2"}, false},
    {"cr", ":20:REF\r:28C:1/2\r-", {"20", "28C"}, {"REF", "1/2"}, false},
    {"at_signs", "@@:20:REF@@:86:A@@B@@-@@", {"20", "86"}, {"REF", "A@@B"}, true},
    {"at_signs_later_are_text", ":20:R@@X\r\n-", {"20"}, {"R@@X"}, false},
    {"empty_lines_around", "\r\n\r\n:20:REF\r\n:21:NONREF\r\n-\r\n\r\n\r\n", {"20", "21"}, {"REF", "NONREF"}, false},
    {"two_messages", ":20:A\r\n-\r\n:20:B\r\n-", {"20", "20"}, {"A", "B"}, false},
    {"value_over_three_lines", ":86:one\r\ntwo\r\nthree\r\n:62F:C\r\n-", {"86", "62F"}, {"one\r\ntwo\r\nthree", "C"}, false},
    {"end_right_after_dash", ":20:A\r\n-", {"20"}, {"A"}, false},
    {"no_dash_at_end", ":20:A", {"20"}, {"A"}, false},
    {"empty_input", "", {}, {}, false},
};

INSTANTIATE_TEST_SUITE_P(Messages, SplitCases, ::testing::ValuesIn(kSplitCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A field carries two codes: "clas" holds the tag, here "60F_", while GetClass() gives the generic
// "sftf". The path is built from the latter, so it does not tell one unknown tag from another.
TEST_F(SWIFTTest, TagsBecomeClassCodesAndUnknownTagsGenericFields)
{
    auto parser = NewParser();
    Parse(*parser, ":20:A\r\n:60F:B\r\n:28C:C\r\n-");
    ASSERT_EQ(parser->CountChildren(), 3);
    const auto* field = dynamic_cast<const CHBCISWIFTField*>(parser->GetChild(2));
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(CodeText(field->GetGOType(GOType("clas"))), "60F_");
    EXPECT_EQ(CodeText(field->GetClass()), "sftf");
    EXPECT_EQ(field->GetParser(), parser.get());
    EXPECT_EQ(field->GetPointer(GOType("pars")), parser->GetHandle());
    EXPECT_EQ(field->GetPath().View(), "sftp/sftf");

    // The tag comes back from the class code on export.
    TempHBCISecByteBlockStream out(0, 64);
    parser->Write(out);
    // Each tag is written with a CR LF before it. The values A, B and C are not in the expected
    // output, so these generic fields export only their tags.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.GetBuffer()), static_cast<std::size_t>(out.GetSize())),
              "\r\n:20:\r\n:60F:\r\n:28C:");
}

// These are the values in use while no job is set. They differ from those of a job without a user,
// for which TheJobGivesVersionCountryAndBankCode expects country 0 and bank code "0" instead of
// 280 and an empty text.
TEST_F(SWIFTTest, ParserFieldsWithoutJob)
{
    auto parser = NewParser();
    EXPECT_EQ(parser->GetLong(GOType("vers")), 220);
    EXPECT_EQ(parser->GetLong(GOType("cntr")), 280);
    EXPECT_EQ(parser->GetValAsString(GOType("kred")).View(), "");
    EXPECT_EQ(parser->GetValAsString(GOType("kont")).View(), "");
    EXPECT_EQ(parser->GetValAsString(GOType("libr")).View(), "\n");
    EXPECT_TRUE(parser->GetBool(GOType("mprz")));
    EXPECT_EQ(CodeText(parser->GetGOType(GOType("obfa"))), "sftp");
    EXPECT_EQ(parser->GetShort(GOType("reze")), 0);
}

TEST_F(SWIFTTest, SWIFTObjectsWithoutParser)
{
    CHBCISWIFTField alone;
    EXPECT_EQ(alone.GetParser(), nullptr);
    EXPECT_EQ(alone.GetParserHandle(), 0u);
    // The limiter depends on the parser, so a field without one raises error 100 instead of
    // returning a default.
    EXPECT_EQ(ErrorOf([&] { alone.GetLimiter(); }), 100);
    auto parser = NewParser();
    // A reference made from the parser itself resolves to that parser; one made from a field
    // outside any parser resolves to null.
    CHBCISWIFTObjectParserRef reference(parser.get());
    EXPECT_EQ(reference.GetParser(), parser.get());
    CHBCISWIFTObjectParserRef none(&alone);
    EXPECT_EQ(none.GetParser(), nullptr);
    // The reference must notice that its parser is gone and return null, not the old address.
    parser.reset();
    EXPECT_EQ(reference.GetParser(), nullptr);
}

// A field whose value must be two digits alone on its line.
class TwoDigitField : public CHBCISWIFTFieldFailOnTrailing {
public:
    using CHBCISWIFTFieldFailOnTrailing::CHBCISWIFTFieldFailOnTrailing;
    // Only the two digits are read here, with no check of what follows them. For "34x" that leaves
    // the "x", which makes the field fail.
    void ParseValue(CRandomAccessStream_AC& input) override { SetLong(GOType("numb"), ReadNumber(input, 2, 2)); }
};

class TwoDigitFactory : public CHBCISWIFTObjectFactory {
public:
    TwoDigitFactory()
    {
        RegisterCreator(GOType("m999"), [](CGObjectTree* parent) -> CGObject* {
            return new CHBCISWIFTParser(dynamic_cast<CGObjectPublic*>(parent));
        });
        // The code is the padded tag, so ":28:" is made as a TwoDigitField here, while a tag such
        // as "28C" has the different code "28C_".
        RegisterCreator(GOType("28__"),
                        [](CGObjectTree* parent) -> CGObject* { return new TwoDigitField(dynamic_cast<CGObjectPublic*>(parent)); });
    }
};

// Gives "sftp" as its factory id, the code under which NewParser asks for its parser too. Tests
// create this class directly while their own factory is registered, so that the fields come from
// that factory.
class FactoryParser : public CHBCISWIFTParser {
public:
    tGOType GetObjectFactoryID() const override { return GOType("sftp"); }
};

TEST_F(SWIFTTest, AValueWithTrailingTextFallsBackToItsRawTextAndIsReported)
{
    TwoDigitFactory factory;
    CGObjectFactoryHandler::GetInstance().RegisterFactory(&factory);
    // Declared before the parser, so the job is destroyed after the parser that refers to it.
    CHBCIJob job(300);
    FactoryParser parser;
    parser.SetJob(&job);
    Parse(parser, ":28:12\r\n:28:34x\r\n-");
    // The default factory goes back before the first ASSERT, because a failing ASSERT returns at
    // once and would leave the registry with a factory whose lifetime ends with this function.
    CGObjectFactoryHandler::GetInstance().RegisterFactory(&CHBCISWIFTObjectFactory::GetInstance());
    ASSERT_EQ(parser.CountChildren(), 2);
    EXPECT_EQ(static_cast<const CGObjectTree*>(parser.GetChild(1))->GetLong(GOType("numb")), 12);
    // The second field is not lost: it keeps "34x" as raw text although its number could not be
    // accepted.
    EXPECT_EQ(Value(parser, 2), "34x");
    ASSERT_EQ(Reports9210(), 1u);
    const HBCIElementErrorRecord& report = CHBCIElementErrorLog::Entries().front();
    // The preview starts at the beginning of the value, not at the "x" where reading stopped, and
    // runs on past the field: CR LF shows as the bytes C2 A0, followed by the "-" of the end line.
    EXPECT_EQ(report.parameter.View(), "Parser-Objekt: sftp/sfft; Stream-Inhalt: 34x\xC2\xA0-");
    EXPECT_EQ(report.text, GetHBCIText(9002, 33));
}

// ReadWeak returns what stands in the input, moves past it and reports a difference. ExpectString
// also reports a difference but leaves the position alone, so the caller can try another text at
// the same place.
TEST_F(SWIFTTest, WeakAndExpectedStringsReportWhatDiffers)
{
    CHBCIJob job(300);
    auto parser = NewParser();
    parser->SetJob(&job);
    auto* field = new CHBCISWIFTField(parser.get());
    const std::string data = "ABXYZ:20:";
    HBCIReadStream input(data.data(), static_cast<int32_t>(data.size()));
    EXPECT_EQ(field->ReadWeak(input, CStr255_AC("AB")).View(), "AB");
    EXPECT_EQ(Reports9210(), 0u);
    // Positions 2 and 3 hold "XY", not "XX". The read still succeeds and moves to 4, with one
    // report added.
    EXPECT_EQ(field->ReadWeak(input, CStr255_AC("XX")).View(), "XY");
    EXPECT_EQ(Reports9210(), 1u);
    // The next character is "Z". The failed check adds the second report and stays at 4, which
    // lets the following call match "Z" and move to 5.
    EXPECT_FALSE(field->ExpectString(input, CStr255_AC("Q")));
    EXPECT_EQ(input.GetPosition(), 4);
    EXPECT_TRUE(field->ExpectString(input, CStr255_AC("Z")));
    EXPECT_EQ(Reports9210(), 2u);
    // Only the four characters ":20:" remain after position 5, so five cannot be read. That is an
    // error, not a mere difference, and the position does not move.
    EXPECT_EQ(ErrorOf([&] { field->ReadWeak(input, CStr255_AC("12345")); }), 301);
    EXPECT_EQ(input.GetPosition(), 5);

    // Three dates without separators, 8 + 6 + 6 = 20 characters: 20140106, 140106 and 201401. The
    // two-digit year 14 becomes 2014, and the last form has no day, so the caller supplies 15. The
    // fourth read finds the input used up and fails with the position still at 20.
    const std::string dates = "20140106140106201401";
    HBCIReadStream dateInput(dates.data(), static_cast<int32_t>(dates.size()));
    EXPECT_EQ(field->ReadDateYYYYMMDD(dateInput), DMYLong(int16_t{2014}, uint8_t{1}, uint8_t{6}));
    EXPECT_EQ(field->ReadDateYYMMDD(dateInput), DMYLong(int16_t{2014}, uint8_t{1}, uint8_t{6}));
    EXPECT_EQ(field->ReadDateYYYYMM(dateInput, 15), DMYLong(int16_t{2014}, uint8_t{1}, uint8_t{15}));
    EXPECT_EQ(ErrorOf([&] { field->ReadDateYYMM(dateInput, 1); }), -32545);
    EXPECT_EQ(dateInput.GetPosition(), 20);
}

// --- resuming after damage ---

struct DamageCase {
    const char* name;
    std::string data;
    std::vector<std::string> tags;
};

class DamageCases : public SWIFTTest, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(DamageCases, AreReportedAndTheLaterFieldsKept)
{
    CHBCIJob job(300);
    auto parser = NewParser();
    parser->SetJob(&job);
    Parse(*parser, GetParam().data);
    EXPECT_EQ(Tags(*parser), GetParam().tags);
    // Only a lower bound, since one damaged place may lead to more than one report.
    EXPECT_GE(Reports9210(), 1u);
}

// After damage the parser goes on at the next tag it can find. "GARBAGE" is skipped up to ":61:",
// and a second "-" line is reported without losing the message after it. The 300 characters of
// field 86 are too many for its raw text, so that field is dropped while 62F after it is kept.
const DamageCase kDamageCases[] = {
    {"garbage_line", ":20:A\r\n-\r\nGARBAGE\r\n:61:B\r\n:86:C\r\n-", {"20", "61", "86"}},
    {"second_dash_line", ":20:A\r\n-\r\n-\r\n:20:B\r\n-", {"20", "20"}},
    {"field_without_limiter", ":20:A\r\n:86:" + std::string(300, 'x') + "\r\n:62F:C\r\n-", {"20", "62F"}},
    {"garbage_between_fields_at_mode", "@@:20:A@@-@@%%%@@:25:B@@-", {"20", "25"}},
};

INSTANTIATE_TEST_SUITE_P(Damage, DamageCases, ::testing::ValuesIn(kDamageCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SWIFTTest, TheDroppedFieldIsNamedWithItsTag)
{
    CHBCIJob job(300);
    auto parser = NewParser();
    parser->SetJob(&job);
    // Again a value of 300 characters, too long to keep, so the field itself is missing from the
    // children and the report is the only trace of it.
    Parse(*parser, ":86:" + std::string(300, 'x') + "\r\n:62F:C");
    // Other records may stand before or after the wanted one, so the whole log is searched. The
    // tag in the prefix matters because the path "sftp/sftf" is the same for every generic field.
    bool named = false;
    for (const auto& record : CHBCIElementErrorLog::Entries())
        named |= record.parameter.View().starts_with("Parser-Objekt: sftp/sftf :86:;");
    EXPECT_TRUE(named);
}

// Unlike empty input, which parses to no children without an error, text that holds no tag at all
// is refused. The stream is built here instead of in Parse so that its position can be checked: it
// must be back at 0.
TEST_F(SWIFTTest, TextWithoutAnyFieldFails)
{
    auto parser = NewParser();
    const std::string data = "no fields here\r\nnor here";
    HBCIReadStream input(data.data(), static_cast<int32_t>(data.size()));
    EXPECT_EQ(ErrorOf([&] { parser->Parse(input); }), -32545);
    EXPECT_EQ(input.GetPosition(), 0);
    EXPECT_EQ(parser->CountChildren(), 0);
}

class AbortingField : public CHBCISWIFTField {
public:
    using CHBCISWIFTField::CHBCISWIFTField;
    // Raises the abort code from inside a field, where other failures would be reported and
    // skipped.
    void DoParse(CRandomAccessStream_AC&) override { ThrowACError(SWIFTErr::kAbortParse); }
};

class AbortFactory : public CHBCISWIFTObjectFactory {
public:
    AbortFactory()
    {
        RegisterCreator(GOType("99__"),
                        [](CGObjectTree* parent) -> CGObject* { return new AbortingField(dynamic_cast<CGObjectPublic*>(parent)); });
    }
};

// Ordinary damage is skipped, but this code must pass through the recovery to the caller. Field 20
// was complete before the abort at 99, yet no child remains, so a caller never sees half a
// statement.
TEST_F(SWIFTTest, TheAbortCodeStillEndsTheParse)
{
    AbortFactory factory;
    CGObjectFactoryHandler::GetInstance().RegisterFactory(&factory);
    FactoryParser parser;
    EXPECT_EQ(ErrorOf([&] { Parse(parser, ":20:A\r\n:99:B\r\n:21:C"); }), -32546);
    // Put back before the local factory goes out of scope; ErrorOf has turned the error into a
    // number, so this line is reached.
    CGObjectFactoryHandler::GetInstance().RegisterFactory(&CHBCISWIFTObjectFactory::GetInstance());
    EXPECT_EQ(parser.CountChildren(), 0);
}

// --- recorded statements ---

// The tags of a statement found by lines: a tag (optionally after a "-")
// at the start of a line. Fields longer than 255 characters cannot keep
// even their raw text and are left out.
std::vector<std::string> TagsByLines(const std::string& data)
{
    std::vector<std::string> tags;
    std::vector<std::pair<std::size_t, std::size_t>> lines; // start, end (before the break)
    std::size_t start = 0;
    // Runs one step past the last character so that a final line without a break is recorded too.
    for (std::size_t i = 0; i <= data.size(); ++i) {
        if (i == data.size() || data[i] == '\n' || data[i] == '\r') {
            lines.emplace_back(start, i);
            // CR LF counts as one break. In "A\r\nB" the lines are 0 to 1 and 3 to 4; without the
            // extra step an empty line would appear between them.
            if (i + 1 < data.size() && data[i] == '\r' && data[i + 1] == '\n')
                ++i;
            start = i + 1;
        }
    }
    // Returns the tag without its colons, or an empty string if the line does not start with one.
    // A tag is two digits and at most one capital letter: in ":60F:C1" the closing colon is at
    // offset 4, so three characters from offset 1 are taken.
    auto tagAt = [&](std::size_t from, std::size_t to) -> std::string {
        std::size_t p = from;
        if (p < to && data[p] == '-')
            ++p;
        // Requires the colon and both digits to lie within the line before they are looked at, so
        // the check cannot run over into the next line.
        if (p + 3 >= to + 1 || data[p] != ':' || !std::isdigit(static_cast<unsigned char>(data[p + 1])) ||
            !std::isdigit(static_cast<unsigned char>(data[p + 2])))
            return "";
        std::size_t q = p + 3;
        if (q < to && data[q] >= 'A' && data[q] <= 'Z')
            ++q;
        return q < to && data[q] == ':' ? data.substr(p + 1, q - p - 1) : "";
    };
    std::string current;
    std::size_t valueStart = 0;
    // Ends the open field and keeps its tag only if the value, inner breaks included, has at most
    // 255 characters. Calling it with no open field does nothing.
    auto close = [&](std::size_t end) {
        if (!current.empty() && end - valueStart <= 255)
            tags.push_back(current);
        current.clear();
    };
    // End of the line before, without its break, so that the break in front of the next tag is not
    // counted in the value's length.
    std::size_t previousEnd = 0;
    for (const auto& [from, to] : lines) {
        const std::string tag = tagAt(from, to);
        // A line of just "-" ends the message: it closes the open field and starts none, so text
        // after it belongs to no field until the next tag.
        const bool dashLine = to == from + 1 && data[from] == '-';
        if (!tag.empty() || dashLine) {
            close(previousEnd);
            if (!tag.empty()) {
                current = tag;
                // The value starts after the second colon. For ":20:REF" at offset 0 the colons
                // are at 0 and 3, so it starts at 4; a leading "-" is passed over by the first
                // search.
                valueStart = data.find(':', data.find(':', from) + 1) + 1;
            }
        }
        previousEnd = to;
        if (from == to && current.empty())
            continue;
    }
    // The last field may run to the end of the data with no "-" line to close it.
    close(previousEnd);
    return tags;
}

std::string ReadFile(const fs::path& path)
{
    // Binary mode keeps CR and LF as they are in the file; the splitting depends on them. A file
    // that cannot be opened gives an empty string.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

class RecordedStatements : public SWIFTTest {};

TEST_F(RecordedStatements, EveryFileSplitsIntoTheTagsOfItsLines)
{
    const fs::path folder = fs::path(zentavo_test_paths::SharedDataDir()) / "mt940";
    if (!fs::is_directory(folder))
        GTEST_SKIP() << "no recorded statements at " << folder;
    int files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.path().extension() != ".sta")
            continue;
        ++files;
        const std::string data = ReadFile(entry.path());
        CHBCIJob job(300);
        // A new parser for each file, so children from one statement cannot be counted with the
        // next.
        auto parser = NewParser();
        parser->SetJob(&job);
        Parse(*parser, data);
        EXPECT_EQ(Tags(*parser), TagsByLines(data)) << entry.path();
    }
    // Without this, a folder that exists but holds few or no .sta files would pass with next to
    // nothing compared.
    EXPECT_GT(files, 20);
}

TEST_F(RecordedStatements, TheValuesOtherReadersExpect)
{
    const fs::path folder = fs::path(zentavo_test_paths::SharedDataDir()) / "mt940" / "hbci4java";
    const fs::path table = folder / "expectations.tsv";
    if (!fs::exists(table))
        GTEST_SKIP() << "no expectations at " << table;
    std::istringstream lines(ReadFile(table));
    std::string line;
    std::getline(lines, line); // header
    int checked = 0;
    while (std::getline(lines, line)) {
        std::istringstream columns(line);
        std::string file, check, expected;
        std::getline(columns, file, '\t');
        std::getline(columns, check, '\t');
        std::getline(columns, expected, '\t');
        // The table holds other kinds of checks as well; only rows about the value of a first
        // field are used here.
        if (!check.starts_with("value of first :"))
            continue;
        // The prefix "value of first :" is 16 characters long, so the tag starts at offset 16 and
        // ends before the next colon: "value of first :20:" gives "20".
        const std::string tag = check.substr(16, check.find(':', 16) - 16);
        auto parser = NewParser();
        Parse(*parser, ReadFile(folder / file));
        const std::vector<std::string> tags = Tags(*parser);
        const auto found = std::find(tags.begin(), tags.end(), tag);
        // Must stop the test here, because the position found is turned into a child number just
        // below.
        ASSERT_NE(found, tags.end()) << file;
        const std::string value = Value(*parser, static_cast<int32_t>(found - tags.begin()) + 1);
        // A "-" that a bank puts before the next tag stays with the value
        // before it; the message parsers read their values from the start.
        EXPECT_TRUE(value.starts_with(expected)) << file << ": " << value;
        ++checked;
    }
    // An exact count, so a changed table or prefix cannot silently reduce what is checked. Adding
    // a row of this kind means raising it.
    EXPECT_EQ(checked, 8);
}

// --- problem texts ---

struct PreviewCase {
    const char* name;
    std::string data;
    std::string preview;
};

class PreviewCases : public ::testing::TestWithParam<PreviewCase> {};

// The preview is meant for reports made in the middle of a parse, so it has to read ahead and then
// restore the position.
TEST_P(PreviewCases, ShowsLineBreaksAndControlsAndLeavesThePosition)
{
    const std::string& data = GetParam().data;
    HBCIReadStream input(data.data(), static_cast<int32_t>(data.size()));
    EXPECT_EQ(GetStreamPreview(input).View(), GetParam().preview);
    EXPECT_EQ(input.GetPosition(), 0);
}

// Breaks and tabs are replaced by visible bytes, so "AB\t" ends in A5, and the text is cut after
// 30 characters.
const PreviewCase kPreviewCases[] = {
    {"cr_lf", "AB\r\n", "AB\xC2\xA0"},
    {"tab_at_end", "AB\t", "AB\xA5"},
    {"longer_than_thirty", std::string(40, 'q'), std::string(30, 'q')},
};

INSTANTIATE_TEST_SUITE_P(Texts, PreviewCases, ::testing::ValuesIn(kPreviewCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- data centre ---

class FakeAliasList : public CHBCISchluesselAliasAccess {
public:
    using Key = std::tuple<int32_t, std::string, std::string, int32_t>;
    // Keyed by country, bank code, user ID and alias kind; an entry is found only if all four
    // match.
    std::map<Key, std::vector<unsigned char>> blocks;
    // Counts calls of StoreIdentityBlock, not entries, so writing the same key twice would show.
    int stored = 0;

    std::unique_ptr<HBCISecByteBlock> FindIdentityBlock(int32_t countryCode, const CStr255_AC& bankCode,
                                                        const CStr255_AC& userID, int32_t aliasKind) override
    {
        const auto found = blocks.find(Key{countryCode, std::string(bankCode.View()), std::string(userID.View()), aliasKind});
        if (found == blocks.end())
            return nullptr;
        return std::make_unique<HBCISecByteBlock>(found->second.data(), static_cast<uint32_t>(found->second.size()));
    }
    void StoreIdentityBlock(int32_t countryCode, const CStr255_AC& bankCode, const CStr255_AC& userID,
                            int32_t aliasKind, const HBCISecByteBlock& block) override
    {
        ++stored;
        blocks[Key{countryCode, std::string(bankCode.View()), std::string(userID.View()), aliasKind}] =
            std::vector<unsigned char>(block.begin(), block.end());
    }
};

// FakeBankDataCentre is a plain function with no object of its own, so its call count and its
// answer are kept at namespace level.
int gQueries = 0;
int32_t gAnswer = 0;

int32_t FakeBankDataCentre(int32_t countryCode, const CStr255_AC& bankCode, int32_t& dataCentre)
{
    ++gQueries;
    EXPECT_EQ(countryCode, 280);
    EXPECT_EQ(bankCode.View(), "12030000");
    dataCentre = gAnswer;
    // A negative answer plays a failed query and returns an error code. Zero is a successful query
    // with the result "no data centre".
    return gAnswer < 0 ? -32516 : 0;
}

class DataCentreTest : public SWIFTTest {
protected:
    void SetUp() override
    {
        SWIFTTest::SetUp();
        // What the kernel's start does for reading stored segments.
        RegisterHBCIInternKommunikationSegments();
        AllocateElementReadBuffer(kElementReadBufferCapacity);
        // The fixture's own member is handed over by address, so TearDown must take it out again
        // before the fixture is destroyed.
        SetSWIFTSchluesselAliasAccess(&fAliases);
        SetSWIFTBankDataCentreQuery(FakeBankDataCentre);
        // A global that would otherwise carry its count over from the previous test. gAnswer is
        // set in the tests that need it.
        gQueries = 0;
        // Country 280 and bank code "12030000" are the values FakeBankDataCentre expects to be
        // asked about.
        fUser = new CHBCIUser(280, CKreditinstitutsCode("12030000"), CStr255_AC("user1"), CStr255_AC(""), 0);
        fJob.SetUser(fUser.Get());
    }
    void TearDown() override
    {
        SetSWIFTSchluesselAliasAccess(nullptr);
        SetSWIFTBankDataCentreQuery(nullptr);
        FreeElementReadBuffer();
        SWIFTTest::TearDown();
    }

    // Uses a fresh parser each time, so a second call cannot be answered from the parser's own
    // memory, only from the alias store or a new query.
    int16_t DataCentreOfANewParser()
    {
        auto parser = NewParser();
        parser->SetJob(&fJob);
        return parser->GetShort(GOType("reze"));
    }

    FakeAliasList fAliases;
    CRefCountingPtr_AC<CHBCIUser> fUser;
    CHBCIJob fJob{300};
};

TEST_F(DataCentreTest, IsAskedOnceAndReadBackFromTheCacheInTheNextRun)
{
    gAnswer = 7;
    EXPECT_EQ(DataCentreOfANewParser(), 7);
    EXPECT_EQ(DataCentreOfANewParser(), 7);
    // Two parsers but one query: the first stored its answer and the second read it from the alias
    // store.
    EXPECT_EQ(gQueries, 1);
    EXPECT_EQ(fAliases.stored, 1);
    EXPECT_EQ(fAliases.blocks.begin()->first, (FakeAliasList::Key{280, "12030000", "user1", 70}));
    // No data centre is an answer worth keeping too.
    fAliases.blocks.clear();
    gAnswer = 0;
    EXPECT_EQ(DataCentreOfANewParser(), 0);
    EXPECT_EQ(DataCentreOfANewParser(), 0);
    // One more than before: the emptied store forced a new query, and the stored 0 then answered
    // the second parser.
    EXPECT_EQ(gQueries, 2);
}

TEST_F(DataCentreTest, IsNotAskedWhenSwitchedOffAndAFailedQuestionIsNotCached)
{
    auto parser = NewParser();
    parser->SetJob(&fJob);
    // With "mprz" off the parser gives 0 without asking at all.
    parser->SetBool(GOType("mprz"), false);
    EXPECT_EQ(parser->GetShort(GOType("reze")), 0);
    EXPECT_EQ(gQueries, 0);

    gAnswer = -1;
    EXPECT_EQ(DataCentreOfANewParser(), 0);
    // The failed query also yields 0 to the caller, but nothing is stored, so a later parser can
    // ask again.
    EXPECT_EQ(fAliases.stored, 0);

    // A damaged cache entry counts as none.
    fAliases.blocks[FakeAliasList::Key{280, "12030000", "user1", 70}] = {'x', 'y'};
    gAnswer = 3;
    // The two stored bytes are not a readable entry, so the 3 can only come from a new query.
    EXPECT_EQ(DataCentreOfANewParser(), 3);
}

TEST_F(DataCentreTest, TheJobGivesVersionCountryAndBankCode)
{
    auto parser = NewParser();
    parser->SetJob(&fJob);
    EXPECT_EQ(parser->GetLong(GOType("vers")), 300);
    EXPECT_EQ(parser->GetLong(GOType("cntr")), 280);
    EXPECT_EQ(parser->GetValAsString(GOType("kred")).View(), "12030000");
    // This job has no user, so country and bank code fall to 0 and "0", and nothing is left over
    // from the job set before.
    CHBCIJob anonymous(220);
    parser->SetJob(&anonymous);
    EXPECT_EQ(parser->GetLong(GOType("cntr")), 0);
    EXPECT_EQ(parser->GetValAsString(GOType("kred")).View(), "0");
}

// --- IBAN syntax ---

struct IBANCase {
    const char* name;
    const char* text;
    bool blanksAllowed;
    bool isIBAN;
};

class IBANCases : public ::testing::TestWithParam<IBANCase> {
protected:
    // The IBAN checks refuse everything while the kernel is not started, so the accepted cases
    // need the flag. It is cleared afterwards for the other tests.
    void SetUp() override { SetKernelStarted(true); }
    void TearDown() override { SetKernelStarted(false); }
};

TEST_P(IBANCases, LengthThenSyntax)
{
    EXPECT_EQ(CHBCISWIFTField::IsIBAN(CStr255_AC(GetParam().text), GetParam().blanksAllowed), GetParam().isIBAN);
}

// Only length and form count here: 12 characters are too few and 13 are enough, and
// "DE00123456789" passes although 00 is not a check number the IBAN method can yield. Lower case
// and hyphens are refused, and blanks are accepted only when the flag allows them.
const IBANCase kIBANCases[] = {
    {"twelve", "DE0012345678", false, false},
    {"thirteen", "DE00123456789", false, true},
    {"thirtyfive", "DE000000000000000000000000000000000", false, false},
    {"grouped_with_blanks", "DE89 3704 0044 0532 0130 00", true, true},
    {"grouped_without_blank_removal", "DE89 3704 0044 0532 0130 00", false, false},
    {"small_country", "de89370400440532013000", false, false},
    {"hyphen", "DE89-370400440532013000", false, false},
};

INSTANTIATE_TEST_SUITE_P(Texts, IBANCases, ::testing::ValuesIn(kIBANCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The checksum is more lenient about form than IsIBAN: it takes blanks and lower case. It must
// still catch one changed digit (the last 0 made 1) and two swapped neighbours (30 made 03).
TEST(IBANChecks, PublishedExampleAndItsDamage)
{
    SetKernelStarted(true);
    // The example IBAN of the German banks' association.
    EXPECT_TRUE(CheckIBANChecksum(CStr255_AC("DE89 3704 0044 0532 0130 00")));
    EXPECT_TRUE(CheckIBANChecksum(CStr255_AC("de89370400440532013000")));
    EXPECT_FALSE(CheckIBANChecksum(CStr255_AC("DE89370400440532013001")));
    EXPECT_FALSE(CheckIBANChecksum(CStr255_AC("DE89370400440532010300")));
    // Nothing entered counts as valid, and so do blanks alone in the syntax check when blanks are
    // allowed. Callers that need an IBAN must test for empty text themselves.
    EXPECT_TRUE(CheckIBANChecksum(CStr255_AC("")));
    EXPECT_TRUE(_CheckIBANSyntax(CStr255_AC("   "), true));
    EXPECT_FALSE(_CheckIBANSyntax(CStr255_AC("DE8"), false));
    // From here on even the valid example must be refused, because both checks depend on the
    // started kernel.
    SetKernelStarted(false);
    EXPECT_FALSE(CheckIBANSyntax(CStr255_AC("DE89370400440532013000"), false));
    EXPECT_FALSE(CheckIBANChecksum(CStr255_AC("DE89370400440532013000")));
}

} // namespace

}  // namespace CHBCISWIFTParser_test
