// The DTAZV report records as the Bundesbank's record description places
// their fields, and the transliteration of foreign-payment texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CHBCIMeldesatz.h"
#include "HBCISecByteBlockStream.h"
#include "ParamNames.h"

namespace CHBCIMeldesatz_test {

namespace {

// The length comes from the stream position, not from a terminator, so blanks at the end count and
// the size checks see the whole record.
std::string Written(const CHBCIMeldesatz& record)
{
    TempHBCISecByteBlockStream stream(256, 256);
    int32_t lastData = 0;
    record.Write(stream, lastData);
    return std::string(reinterpret_cast<const char*>(stream.GetBuffer()), static_cast<std::size_t>(stream.GetPosition()));
}

// Positions count from 1, both ends included.
std::string At(const std::string& record, int from, int to)
{
    // Positions 33 to 34 become substr(32, 2). substr throws when the start lies past the end, so
    // the tests assert the record size before they cut fields out.
    return record.substr(static_cast<std::size_t>(from - 1), static_cast<std::size_t>(to - from + 1));
}

CStr255_AC S(const std::string& text)
{
    return CStr255_AC(std::string_view(text));
}

// A V record with every value set; the flags as given.
CHBCIMeldesatzV FullV(unsigned char a, unsigned char b, unsigned char c)
{
    CHBCIMeldesatzV v(nullptr);
    v.fText27a.SetValue(S("Warenbezeichnung"));
    v.fKennzahl.SetValue(7);
    v.fText7a.SetValue(S("8471300"));
    v.fText2a.SetValue(S("US"));
    // Both amounts carry cents that would round up (1234.56 to 1235, 99.99 to 100), so the
    // expected 1234 and 99 prove that the fraction is cut off.
    v.fBetrag.SetValue(1234.56);
    v.fFlagA.SetValue(a);
    v.fFlagB.SetValue(b);
    v.fFlagC.SetValue(c);
    v.fText27b.SetValue(S("Zweite Ware"));
    v.fNummer2a.SetValue(5);
    v.fNummer2b.SetValue(12);
    v.fNummer2c.SetValue(34);
    v.fText7b.SetValue(S("1234567"));
    v.fText2b.SetValue(S("CN"));
    v.fBetrag2.SetValue(99.99);
    // 100 characters for a field of 40: a B in the record, or an A past position 169, would show a
    // wrong cut.
    v.fLangtext.SetValue(S(std::string(60, 'a') + std::string(40, 'b')));
    return v;
}

TEST(DTAZVMeldesatzV, FirstBlockAndReserve)
{
    const std::string v = Written(FullV('J', 'J', 'N'));
    ASSERT_EQ(v.size(), 256u);
    EXPECT_EQ(At(v, 1, 5), "0256V");
    EXPECT_EQ(At(v, 6, 32), "WARENBEZEICHNUNG           ");
    EXPECT_EQ(At(v, 33, 34), "07");
    EXPECT_EQ(At(v, 35, 41), "0000000");
    EXPECT_EQ(At(v, 42, 50), "8471300US");
    EXPECT_EQ(At(v, 51, 51), " ");
    EXPECT_EQ(At(v, 52, 63), "000000001234"); // whole units only
    // Position 66 stays blank between flags B and C, so C stands at 67.
    EXPECT_EQ(At(v, 64, 67), "JJ N");
    EXPECT_EQ(At(v, 97, 103), "0000000");
    EXPECT_EQ(At(v, 117, 117), " ");
    EXPECT_EQ(At(v, 170, 256), std::string(87, ' '));
}

struct VFlagCase {
    const char* name;
    unsigned char a, b, c;
    // The parts add up to 62 characters: 27 of text, 2 and 7 digits, then 2, 2, 7 and 2
    // characters, 1 blank and 12 digits of amount.
    std::string secondBlock;  // 68-129
    std::string longText;     // 130-169
    std::string flags;        // 64-67
};

// A blanked second block is not all spaces: the first number, the seven zeros after it and the
// amount are written as zeros, while 12, 34 and the two texts behind them become 13 blanks.
const std::vector<VFlagCase> kVFlagCases = {
    {"flag A set writes the second block whole",
     'J', 'J', 'J',
     "ZWEITE WARE                05" "0000000" "12" "34" "1234567" "CN" " " "000000000099",
     std::string(40, 'A'), "JJ J"},
    {"flag A not set blanks the second block",
     'N', 'J', 'N',
     std::string(27, ' ') + "00" "0000000" + std::string(13, ' ') + " " "000000000000",
     std::string(40, 'A'), "NJ N"},
    {"flag B not set blanks the long text",
     'J', 'N', 'N',
     "ZWEITE WARE                05" "0000000" "12" "34" "1234567" "CN" " " "000000000099",
     std::string(40, ' '), "JN N"},
    {"flags other than J are written N",
     'X', 'y', 'J',
     std::string(27, ' ') + "00" "0000000" + std::string(13, ' ') + " " "000000000000",
     std::string(40, ' '), "NN J"},
};

class DTAZVMeldesatzVFlags : public testing::TestWithParam<std::size_t> {};

TEST_P(DTAZVMeldesatzVFlags, SecondBlockAndLongText)
{
    const VFlagCase& c = kVFlagCases[GetParam()];
    const std::string v = Written(FullV(c.a, c.b, c.c));
    ASSERT_EQ(v.size(), 256u);
    EXPECT_EQ(At(v, 64, 67), c.flags);
    EXPECT_EQ(At(v, 68, 129), c.secondBlock);
    EXPECT_EQ(At(v, 130, 169), c.longText);
}

// Range leaves out its end, so the last index is size() - 1 and a row added to the table runs
// without a change here.
INSTANTIATE_TEST_SUITE_P(Cases, DTAZVMeldesatzVFlags, testing::Range<std::size_t>(0, kVFlagCases.size()),
                         [](const testing::TestParamInfo<std::size_t>& info) {
                             return paramnames::Indexed(info.param, kVFlagCases[info.param].name);
                         });

TEST(DTAZVMeldesatzV, AbsentValuesAreZerosAndBlanks)
{
    const std::string v = Written(CHBCIMeldesatzV(nullptr));
    ASSERT_EQ(v.size(), 256u);
    EXPECT_EQ(At(v, 33, 34), "00");
    EXPECT_EQ(At(v, 52, 63), std::string(12, '0'));
    // No flag was set, and an absent flag is written N just like a value other than J.
    EXPECT_EQ(At(v, 64, 67), "NN N");
}

TEST(DTAZVMeldesatzW, KindCodeAndFullLongText)
{
    for (const int32_t kind : {4, 2}) {
        CHBCIMeldesatzW w(nullptr);
        w.fArt.SetValue(kind);
        w.fKennzahl.SetValue(521);
        w.fText7a.SetValue(S("abc"));
        w.fText2a.SetValue(S("FR"));
        w.fText7b.SetValue(S("1234567"));
        w.fText2b.SetValue(S("IT"));
        w.fBetrag.SetValue(0.6);
        // The z marks the 140th character, so a field cut one short would lose it.
        w.fLangtext.SetValue(S(std::string(139, 'x') + "z"));
        const std::string record = Written(w);
        ASSERT_EQ(record.size(), 256u);
        EXPECT_EQ(At(record, 1, 6), "0256W" + std::to_string(kind));
        EXPECT_EQ(At(record, 7, 9), "521");
        // The widths are 7, 3, 7 and 3: each two-letter text is followed by a blank, and the short
        // first text is filled up to seven.
        EXPECT_EQ(At(record, 10, 29), "ABC    FR 1234567IT ");
        EXPECT_EQ(At(record, 30, 41), std::string(12, '0')); // 0.60 has no whole unit
        EXPECT_EQ(At(record, 42, 181), std::string(139, 'X') + "Z");
        EXPECT_EQ(At(record, 182, 256), std::string(75, ' '));
    }
}

struct TransliterationCase {
    const char* name;
    std::string in;  // Mac OS Roman
    std::string out;
};

// The street literal is split after \xA7 because a hex escape takes in every hex digit that
// follows, and the e of the next part would be read as one.
const std::vector<TransliterationCase> kTransliterationCases = {
    {"dollar percent asterisk", "a$b%c*d", "a b c d"},
    {"ampersand", "Peter & May", "Peter + May"},
    {"capital umlauts", "\x80\x85\x86", "AeOeUe"},
    {"small umlauts", "\x8A\x9A\x9F", "aeoeue"},
    {"street with umlaut and sharp s", "M\x9Fllerstra\xA7" "e 5", "Muellerstrasse 5"},
    {"other characters pass", "Ab-1/.,+", "Ab-1/.,+"},
};

class DTAZVTransliteration : public testing::TestWithParam<std::size_t> {};

TEST_P(DTAZVTransliteration, AppendsReplacement)
{
    const TransliterationCase& c = kTransliterationCases[GetParam()];
    CStr255_AC text;
    // Plain char may be signed, so codes from 0x80 up are turned into unsigned char before the
    // call.
    for (const char ch : c.in)
        AppendDTAZVChar(text, static_cast<unsigned char>(ch));
    EXPECT_EQ(std::string(text.View()), c.out);
    // The whole-text function must agree with the character-wise one. Both keep the case, so the
    // capitals in the records come from another step.
    EXPECT_EQ(std::string(DTAZVText(S(c.in)).View()), c.out);
}

INSTANTIATE_TEST_SUITE_P(Cases, DTAZVTransliteration, testing::Range<std::size_t>(0, kTransliterationCases.size()),
                         [](const testing::TestParamInfo<std::size_t>& info) {
                             return paramnames::Indexed(info.param, kTransliterationCases[info.param].name);
                         });

TEST(DTAZVTransliteration, StopsAt255Characters)
{
    const std::string in = std::string(250, 'x') + "\x8A\x9A\x9F";
    const CStr255_AC out = DTAZVText(S(in));
    ASSERT_EQ(out.Length(), 255);
    // The replacements would make 250 + 6 = 256 characters. The last pair is split at the limit:
    // its u still fits and its e is dropped.
    EXPECT_EQ(std::string(out.View()).substr(250), "aeoeu");
    EXPECT_EQ(DTAZVText(nullptr).Length(), 0);
}

} // namespace

}  // namespace CHBCIMeldesatz_test
