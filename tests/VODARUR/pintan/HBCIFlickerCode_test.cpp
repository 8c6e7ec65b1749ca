// Flicker codes from the bank's HHD codes against the published vectors,
// the HHD form chosen from the procedure parameters, and the codes that
// must be refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "HBCIFlickerCode.h"
#include "SharedDataTSV.h"

namespace HBCIFlickerCode_test {

namespace {

using Row = SharedDataRow;

std::vector<Row> ReadTSV(const std::string& name) { return ReadSharedDataTSV("hhd/" + name); }

std::string Upper(std::string text)
{
    // The lambda takes unsigned char because std::toupper is undefined for negative values other
    // than EOF, which a plain char can hold.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

std::string Trimmed(const std::string& text)
{
    const size_t first = text.find_first_not_of(' ');
    const size_t last = text.find_last_not_of(' ');
    // Text of blanks alone has no first character to keep and gives an empty string; without this
    // case substr would throw for npos.
    return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

// "key=value; key=value (remark); ..." with the remarks dropped.
std::map<std::string, std::string> Fields(const std::string& text)
{
    std::map<std::string, std::string> fields;
    std::stringstream parts(text);
    for (std::string part; std::getline(parts, part, ';');) {
        const size_t equals = part.find('=');
        // A piece without "=" is dropped silently, which also covers an empty piece after a final
        // semicolon.
        if (equals == std::string::npos)
            continue;
        std::string value = part.substr(equals + 1);
        if (const size_t remark = value.find(" ("); remark != std::string::npos)
            value.resize(remark);
        // The remark is cut before trimming, so "DE1 = 123 (amount)" gives "DE1" and "123". If a
        // key comes twice, the later value wins.
        fields[Trimmed(part.substr(0, equals))] = Trimmed(value);
    }
    return fields;
}

HBCIHHDVersion VersionOfColumn(const std::string& column)
{
    // Whatever does not begin with "1.4" counts as 1.3, so a mistyped column shows up later as a
    // version mismatch, not here.
    return column.starts_with("1.4") ? HBCIHHDVersion::kHHD14 : HBCIHHDVersion::kHHD13;
}

std::string FlickerHex(const HBCIFlickerCode& code)
{
    // "(refused)" has lower-case letters and the callers compare with upper-cased text, so a
    // refusal can never match by accident and is readable in the failure message.
    const auto bytes = RenderFlickerCode(code);
    return bytes ? FlickerCodeHex(*bytes) : "(refused)";
}

// The code in an input column: the embedded "CHLGUC" form or the code itself.
std::string CodeOfInput(const std::string& input)
{
    if (const auto teile = SplitCHLGUCChallenge(input))
        return teile->hhdCode;
    return input;
}

// Checks just the fields that the expected column names after its first ")". The ASSERTs end this
// helper, not the calling test, so the remaining rows still run.
void CheckParseOnly(const std::string& input, HBCIHHDVersion version, const std::string& expected)
{
    const auto parsed = ParseHHDCode(input, version);
    ASSERT_TRUE(parsed.has_value());
    // The LC is checked by the parse itself: it must account for the rest.
    for (const auto& [key, value] : Fields(expected.substr(expected.find(')') + 1))) {
        SCOPED_TRACE(key);
        if (key == "startcode") {
            EXPECT_EQ(parsed->startcode, value);
        } else if (key.starts_with("DE")) {
            // "DE1" gives index 0 and "DE3" gives 2. The bound check below stops any other
            // character, since one below '1' wraps to a huge size_t.
            const size_t index = static_cast<size_t>(key[2] - '1');
            ASSERT_LT(index, 3u);
            EXPECT_EQ(parsed->datenelemente[index], value == "none" ? "" : value);
        } else if (key == "version") {
            // The value may have words before the number, as in "HHD 1.4"; the search cuts them
            // off because VersionOfColumn looks at the start. A value without "1." makes substr
            // throw.
            EXPECT_EQ(parsed->version, VersionOfColumn(value.substr(value.find("1."))));
        } else if (key == "control bytes") {
            // std::stoi reads the leading number and ignores text after it.
            EXPECT_EQ(parsed->steuerbytes.size(), static_cast<size_t>(std::stoi(value)));
        } else {
            EXPECT_EQ(key, "LC") << "a field the table does not know";
        }
    }
}

// Builds the code from named fields without the parser, so the renderer is tested alone. startcode
// and controlbytes must be present, as at() throws otherwise, though controlbytes may be empty;
// de1 to de3 are optional and stay empty.
void CheckFieldsRendered(const std::string& input, HBCIHHDVersion version, const std::string& expected)
{
    const auto fields = Fields(input.substr(input.find(':') + 1));
    HBCIFlickerCode code;
    code.version = version;
    code.startcode = fields.at("startcode");
    const std::string control = fields.at("controlbytes");
    // Two hex digits make one byte: "0102" gives 0x01 and 0x02. Writing i + 1 < size() keeps an
    // empty string from wrapping below zero, as size() - 1 would.
    for (size_t i = 0; i + 1 < control.size(); i += 2)
        code.steuerbytes.push_back(static_cast<uint8_t>(std::stoi(control.substr(i, 2), nullptr, 16)));
    for (size_t i = 0; i < 3; ++i)
        if (const auto found = fields.find("de" + std::to_string(i + 1)); found != fields.end())
            code.datenelemente[i] = found->second;
    EXPECT_EQ(FlickerHex(code), Upper(expected));
}

void CheckRefused(const std::string& input)
{
    std::string withoutBlanks = input;
    std::erase(withoutBlanks, ' ');
    // Four attempts per code, so neither the blanks in the table nor the preferred form can be the
    // sole cause of the refusal.
    for (const std::string& code : {input, withoutBlanks})
        for (const HBCIHHDVersion version : {HBCIHHDVersion::kHHD13, HBCIHHDVersion::kHHD14})
            EXPECT_FALSE(ParseHHDCode(code, version).has_value()) << code;
}

TEST(FlickerCodes, EveryPublishedVectorGivesItsCodeItsFieldsOrItsRefusal)
{
    const std::vector<Row> rows = ReadTSV("flicker-vectors.tsv");
    if (rows.empty())
        GTEST_SKIP() << "hhd/flicker-vectors.tsv not found under " << ZENTAVO_SHARED_DATA_DIR;
    for (const Row& row : rows) {
        // The columns used are source, form, input and expected result; a shorter row would be
        // read out of bounds.
        ASSERT_GE(row.size(), 4u);
        const std::string& source = row[0];
        const std::string& input = row[2];
        const std::string& expected = row[3];
        SCOPED_TRACE(source);
        const HBCIHHDVersion version = VersionOfColumn(row[1]);
        if (input.starts_with("fields:"))
            CheckFieldsRendered(input, version, expected);
        else if (expected.starts_with("error"))
            CheckRefused(input);
        else if (expected.starts_with("(parse only"))
            CheckParseOnly(input, version, expected);
        else {
            // Whatever form the procedure names first, the code's own form wins.
            for (const HBCIHHDVersion preferred : {version, HBCIHHDVersion::kHHD13, HBCIHHDVersion::kHHD14}) {
                // Tried with the right form first and then with each form named, so one attempt
                // always names the wrong one. Parsing and rendering together must reproduce the
                // published hex.
                const auto parsed = ParseHHDCode(CodeOfInput(input), preferred);
                ASSERT_TRUE(parsed.has_value());
                EXPECT_EQ(parsed->version, version);
                EXPECT_EQ(FlickerHex(*parsed), Upper(expected));
            }
        }
    }
}

TEST(FlickerCodes, ProcedureParametersNameTheirHHDForm)
{
    const std::vector<Row> rows = ReadTSV("hhd-version-detection.tsv");
    if (rows.empty())
        GTEST_SKIP() << "hhd/hhd-version-detection.tsv not found under " << ZENTAVO_SHARED_DATA_DIR;
    const std::map<std::string, HBCIHHDVersion> names = {
        {"HHD_1_3", HBCIHHDVersion::kHHD13}, {"HHD_1_4", HBCIHHDVersion::kHHD14},
        {"QR_1_3", HBCIHHDVersion::kQR13},   {"QR_1_4", HBCIHHDVersion::kQR14},
        {"MS_1", HBCIHHDVersion::kMatrixCode}, {"DECOUPLED", HBCIHHDVersion::kDecoupled},
    };
    // The row is copied because it is resized: trailing empty columns may be missing, and padding
    // to 8 makes row[6], the expected form, readable.
    for (Row row : rows) {
        row.resize(8);
        SCOPED_TRACE(row[1] + " / " + row[5]);
        HBCITANVerfahrenKennung kennung;
        kennung.technischeKennung = row[1];
        // std::stoi throws on an empty string, so a missing parameter version is taken as 0.
        kennung.parameterVersion = row[2].empty() ? 0 : std::stoi(row[2]);
        kennung.name = row[3];
        kennung.dkVerfahrensversion = row[4];
        kennung.dkVerfahren = row[5];
        // Checked first so that an unknown name fails with its text instead of an exception from
        // at().
        ASSERT_TRUE(names.contains(row[6])) << row[6];
        EXPECT_EQ(FindHHDVersion(kennung), names.at(row[6]));
    }
}

// When found is false, code and text are not compared. In TextAround the length 0005 takes
// "12345", and "67" stays in the user's text. In CodeCutShort 0040 promises 40 characters but four
// follow. The digits after CHLGTEXT do not have to match: TwoBlanks says 0292 before a far shorter
// text.
struct ChallengeCase {
    const char* name;
    const char* challenge;
    bool found;
    const char* code;
    const char* text;
};

// The embedded form: the code by its four-digit length, the user's text
// after "CHLGTEXT" and its four digits, or the text around the code.
const ChallengeCase kChallenges[] = {
    {"WithText", "TAN-Nummer: CHLGUC 002624088715131306389726041,00CHLGTEXT0244 Sie haben", true,
     "24088715131306389726041,00", "Sie haben"},
    {"TwoBlanks", "CHLGUC  00312908881344731012345678900515,00CHLGTEXT0292Sie haben eine", true,
     "2908881344731012345678900515,00", "Sie haben eine"},
    {"TextAround", "Bitte CHLGUC 00051234567 eingeben", true, "12345", "Bitte 67 eingeben"},
    {"CodeCutShort", "CHLGUC 00401234", false, "", ""},
    {"LengthNotDigits", "CHLGUC 00x41234", false, "", ""},
    {"NoMarker", "Bitte TAN eingeben", false, "", ""},
};

class EmbeddedChallenge : public ::testing::TestWithParam<ChallengeCase> {};

TEST_P(EmbeddedChallenge, SplitsCodeAndText)
{
    const ChallengeCase& c = GetParam();
    const auto teile = SplitCHLGUCChallenge(c.challenge);
    ASSERT_EQ(teile.has_value(), c.found);
    if (teile) {
        EXPECT_EQ(teile->hhdCode, c.code);
        EXPECT_EQ(teile->text, c.text);
    }
}

INSTANTIATE_TEST_SUITE_P(Challenges, EmbeddedChallenge, ::testing::ValuesIn(kChallenges),
                         [](const auto& info) { return std::string(info.param.name); });

// In FourthElement the LC of 22 fits the 22 characters after it, so the refusal must come from the
// element count. ElementOverruns has a fitting LC of 20, but its element claims 10 characters and
// has 8. LCTooLarge, read with three digits, announces 40 where 28 follow.
struct RefusedCase {
    const char* name;
    const char* code;
};

// Codes no form accounts for: lengths that overrun or leave a rest, a start
// code with a letter, a 1.4 code whose control bytes never end.
const RefusedCase kRefused[] = {
    {"Empty", ""},
    {"LCTooLarge", "0408881344731012345678900515,00"},
    {"ElementOverruns", "2008881344731012345678"},
    {"FourthElement", "220888134473011012013014"},
    {"StartCodeWithLetter", "0248A012045201A980812345678"},
    {"EndlessControlBytes", "02381818181818181818181811"},
    {"LengthNotDigits", "1x0881344731"},
};

class RefusedHHDCode : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedHHDCode, NoFormAccountsForIt)
{
    // Both forms are offered as the preferred one, since the parser may settle on the other form
    // by itself.
    for (const HBCIHHDVersion version : {HBCIHHDVersion::kHHD13, HBCIHHDVersion::kHHD14})
        EXPECT_FALSE(ParseHHDCode(GetParam().code, version).has_value());
}

INSTANTIATE_TEST_SUITE_P(Codes, RefusedHHDCode, ::testing::ValuesIn(kRefused),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FlickerCodes, PartsTooLongForTheirLengthFieldAreRefused)
{
    HBCIFlickerCode code;
    code.version = HBCIHHDVersion::kHHD13;
    code.startcode = "12345678";
    // 15 is the largest number four bits hold, so this length passes and 16 below fails.
    code.datenelemente[0] = std::string(15, 'A');
    EXPECT_TRUE(RenderFlickerCode(code).has_value());
    // HHD 1.3 keeps the length in four bits, 1.4 in six.
    code.datenelemente[0] = std::string(16, 'A');
    EXPECT_FALSE(RenderFlickerCode(code).has_value());
    // The 16 characters stay in place and now pass, which shows that the form alone decides. Six
    // bits reach 63, so 64 is the first length refused.
    code.version = HBCIHHDVersion::kHHD14;
    code.steuerbytes = {0x01};
    EXPECT_TRUE(RenderFlickerCode(code).has_value());
    code.datenelemente[0] = std::string(64, 'A');
    EXPECT_FALSE(RenderFlickerCode(code).has_value());
    // Control bytes belong to 1.4 only.
    code.datenelemente[0] = "1";
    code.version = HBCIHHDVersion::kHHD13;
    // The element is short again, so the control byte still set from above is what causes this
    // refusal.
    EXPECT_FALSE(RenderFlickerCode(code).has_value());
}

TEST(FlickerCodes, AnEmptyElementBeforeAFilledOneKeepsItsPlace)
{
    HBCIFlickerCode code;
    code.version = HBCIHHDVersion::kHHD14;
    code.steuerbytes = {0x01};
    code.startcode = "12";
    code.datenelemente = {"", "", "7"};
    const auto bytes = RenderFlickerCode(code);
    // LC 08 counts the bytes after itself, check byte included. In 81 the high bit announces a
    // control byte and the 1 is the start code's length in bytes. Each empty element keeps a 00,
    // without which "7" would move to the first place. The check byte lies beyond the 16 digits
    // compared.
    ASSERT_TRUE(bytes.has_value());
    // LC, LS, control byte, start code, two empty elements, "7F" with its length, check byte.
    EXPECT_EQ(FlickerCodeHex(*bytes).substr(0, 16), "088101120000017F");
    // The same code as the bank sends it: 013 characters follow, 82 means a control byte and a
    // start code of two digits, then 01, 12, 00, 00 and 01 with "7". Lengths count characters here
    // but bytes in the rendered form, hence 82 against 81.
    const auto parsed = ParseHHDCode("0138201120000017", HBCIHHDVersion::kHHD14);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->datenelemente[2], "7");
    // Comparing the whole strings also covers the check byte left out above.
    EXPECT_EQ(FlickerCodeHex(*RenderFlickerCode(*parsed)), FlickerCodeHex(*bytes));
}

} // namespace

}  // namespace HBCIFlickerCode_test
