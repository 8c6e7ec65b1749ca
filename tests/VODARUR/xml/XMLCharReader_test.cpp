// The character reader against xmllint's text content of the same bytes, the
// lenient rows that xmllint refuses, and the positions each reader leaves.
#include <gtest/gtest.h>

#include <string>

#include "CException_AC.h"
#include "ParamNames.h"
#include "XMLCharReader.h"
#include "XMLTestTools.h"

namespace XMLCharReader_test {

namespace {

using xmltest::StringStream;

// Reads the content of <r>...</r> with ReadXMLText from after "<r>".
std::string ReadRootContent(const std::string& document, int32_t* endPosition = nullptr)
{
    // The document must begin with exactly "<r>", because reading starts at the fixed offset 3.
    // The end position is reported only to callers that ask for it.
    StringStream stream(document);
    stream->SetPosition(3);
    std::string text;
    ReadXMLText(*stream, &text);
    if (endPosition != nullptr)
        *endPosition = stream->GetPosition();
    return text;
}

struct ContentCase {
    const char* content;
    const char* expected; // what xmllint gives too
};

// The rows with brackets check that a "]]" inside CDATA stays text until a real "]]>" follows: in
// "<![CDATA[]]]]>" the last three characters close the section and "]]" remains. Comments and
// processing instructions leave no gap, so "t" and "u" join to "tu".
const ContentCase kWellFormedContent[] = {
    {"&#65;", "A"},
    {"&#x41;", "A"},
    {"&#x1F600;", "\xF0\x9F\x98\x80"},
    {"&#128512;", "\xF0\x9F\x98\x80"},
    {"&#228;&#xE4;&#x20AC;", "\xC3\xA4\xC3\xA4\xE2\x82\xAC"},
    {"&#x10FFFF;", "\xF4\x8F\xBF\xBF"},
    {"a &amp; &lt;b&gt; &quot;q&quot; &apos;s&apos;", "a & <b> \"q\" 's'"},
    {"x<![CDATA[a]b]]>y", "xa]by"},
    {"<![CDATA[a]]b]]>", "a]]b"},
    {"<![CDATA[]]]]>", "]]"},
    {"<![CDATA[<&>]]>", "<&>"},
    {"t<!-- a - b -->u", "tu"},
    {"p<?pi some data?>q", "pq"},
    {"\xC3\xA4 \xC3\xB6 \xC5\x82 \xE2\x82\xAC", "\xC3\xA4 \xC3\xB6 \xC5\x82 \xE2\x82\xAC"},
    {"line 1\n\tline 2", "line 1\n\tline 2"},
    {"", ""},
};

class CharacterData : public ::testing::TestWithParam<ContentCase> {};

TEST_P(CharacterData, EqualsXmlLintsTextContent)
{
    const ContentCase& c = GetParam();
    const std::string document = std::string("<r>") + c.content + "</r>";
    int32_t end = 0;
    EXPECT_EQ(ReadRootContent(document, &end), c.expected);
    // The end tag "</r>" is 4 bytes long, so the reader must stop on its "<". For "&#65;" the
    // document has 12 bytes and the position is 8.
    EXPECT_EQ(end, static_cast<int32_t>(document.size()) - 4) << "stops before the end tag";

    SKIP_WITHOUT_XMLLINT();
    EXPECT_EQ(xmltest::XmlLintRootText(document), c.expected) << "xmllint reads the same bytes differently";
}

INSTANTIATE_TEST_SUITE_P(XMLCharReader, CharacterData, ::testing::ValuesIn(kWellFormedContent),
                         [](const auto& info) { return paramnames::Indexed(info.index, info.param.content); });

// Not well-formed, so xmllint refuses them; the reader keeps them as they are.
const ContentCase kLenientContent[] = {
    {"&#X41;", ""},                  // a decimal reference without digits: character 0, nothing
    {"& x", "& x"},                  // the white space ends the name, which stays literal
    {"&foo;", "&foo;"},              // unknown entity
    {"&;", "&;"},                    // empty name
    {"&#xD800;", " "},               // a surrogate is no character
    {"&#x110000;", " "},             // beyond U+10FFFF
    {"&#99999999999999999999;", " "}, // far beyond
    {"&ab<x>c d", "&ab<x>c d"},      // the tag belongs to the entity name
};

class LenientCharacterData : public ::testing::TestWithParam<ContentCase> {};

TEST_P(LenientCharacterData, KeepsWhatIsNoEntity)
{
    // Numeric references to code points that are no characters come out as a single space, while
    // unknown names come out literally with their "&" and ";".
    const ContentCase& c = GetParam();
    EXPECT_EQ(ReadRootContent(std::string("<r>") + c.content + "</r>"), c.expected);
}

INSTANTIATE_TEST_SUITE_P(XMLCharReader, LenientCharacterData, ::testing::ValuesIn(kLenientContent),
                         [](const auto& info) { return paramnames::Indexed(info.index, info.param.content); });

// The end of the data ends the text without an exception, unlike in ReadXMLName. What was complete
// before stays, while an open comment or an entity without its ";" is dropped: "ab&amp" gives
// "ab".
TEST(XMLCharReader, TextEndsQuietlyAtTheEndOfTheData)
{
    EXPECT_EQ(ReadRootContent("<r>abc"), "abc");
    EXPECT_EQ(ReadRootContent("<r>ab<!-- open"), "ab");
    EXPECT_EQ(ReadRootContent("<r>ab&amp"), "ab");
}

// Each skipper: what it reads, whether it matched, and where it leaves the stream.
struct SkipCase {
    // Becomes the gtest name unchanged, so it must be unique and consist of letters, digits and
    // underscores.
    const char* name;
    const char* input;
    bool (*read)(CRandomAccessStream_AC&, std::string*);
    bool matches;
    const char* text;
    // Counts raw bytes, so the quoted "a&amp;b" ends at 9 although its text has three characters.
    // For input that does not match it is 0: the reader goes back to where it began.
    int32_t position;
};

// This and the next three functions give the readers the one signature that SkipCase::read can
// point to.
bool Comment(CRandomAccessStream_AC& s, std::string* t)
{
    return SkipXMLComment(s, t);
}
bool CData(CRandomAccessStream_AC& s, std::string* t)
{
    return ReadXMLCDATA(s, t);
}
bool Quoted(CRandomAccessStream_AC& s, std::string* t)
{
    return ReadXMLQuotedValue(s, t);
}
// Joins target and body with a bar so that one expected string checks both. "tgt| some body" shows
// that the blank after the target belongs to the body.
bool Instruction(CRandomAccessStream_AC& s, std::string* t)
{
    std::string target;
    const bool skipped = SkipXMLProcessingInstruction(s, &target, t);
    if (skipped)
        *t = target + "|" + *t;
    return skipped;
}

const SkipCase kSkipCases[] = {
    {"comment", "<!-- a-b -->X", Comment, true, " a-b ", 12},
    {"comment_open", "<!-- a", Comment, false, "", 0},
    {"comment_not", "<!- a -->", Comment, false, "", 0},
    {"cdata_brackets", "<![CDATA[a]]b]>]]>X", CData, true, "a]]b]>", 18},
    {"cdata_open", "<![CDATA[abc]]", CData, false, "", 0},
    {"pi", "<?tgt some body?>X", Instruction, true, "tgt| some body", 17},
    {"pi_no_body", "<?tgt?>X", Instruction, true, "tgt|", 7},
    {"pi_open", "<?tgt x", Instruction, false, "", 0},
    {"quoted_double", "\"a&amp;b\"X", Quoted, true, "a&b", 9},
    {"quoted_single", "'say \"hi\"'X", Quoted, true, "say \"hi\"", 10},
    {"quoted_none", "abc", Quoted, false, "", 0},
    {"quoted_open", "'abc", Quoted, false, "", 0},
};

class Skippers : public ::testing::TestWithParam<SkipCase> {};

TEST_P(Skippers, ReadAndLeaveThePosition)
{
    const SkipCase& c = GetParam();
    StringStream stream(c.input);
    std::string text;
    EXPECT_EQ(c.read(*stream, &text), c.matches);
    // Also checked for failed rows, where text must still be empty: the part read before the
    // missing end must not leak out.
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(stream->GetPosition(), c.position);
}

INSTANTIATE_TEST_SUITE_P(XMLCharReader, Skippers, ::testing::ValuesIn(kSkipCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(XMLCharReader, UntilStringFindsTheTerminatorAfterPartialMatches)
{
    // The first "]]" looks like the start of the terminator until "c" follows, and must then
    // return to the text. The terminator is consumed but not stored: 5 bytes of text and 3 of
    // "]]>" give position 8.
    StringStream stream("ab]]c]]>Z");
    std::string text;
    ReadXMLUntilString(*stream, &text, "]]>", XMLWhiteSpace::kIsText);
    EXPECT_EQ(text, "ab]]c");
    EXPECT_EQ(stream->GetPosition(), 8);
}

TEST(XMLCharReader, NamesEndAtTheirDelimiters)
{
    // The delimiter is left unread, so the position equals the length of the name in bytes. The
    // third name has 7 characters, two of them in two bytes each, which gives 9. A delimiter at
    // the start gives an empty name and no error.
    const struct {
        const char* input;
        const char* name;
        int32_t position;
    } cases[] = {
        {"Nm=x", "Nm", 2},
        {"Nm>", "Nm", 2},
        {"ns:N\xC3\xA4m\xC3\xA9 a", "ns:N\xC3\xA4m\xC3\xA9", 9},
        {"/x", "", 0},
    };
    for (const auto& c : cases) {
        StringStream stream(c.input);
        EXPECT_EQ(ReadXMLName(*stream), c.name) << c.input;
        EXPECT_EQ(stream->GetPosition(), c.position) << c.input;
    }
    // The length keeps the embedded zero, which a plain literal would end at. The stream moves
    // past it, so the position is 3 for a name of 2 characters.
    StringStream withZero(std::string("a\0b/", 4));
    EXPECT_EQ(ReadXMLName(*withZero), "ab") << "zero bytes are passed over";
    EXPECT_EQ(withZero->GetPosition(), 3);
}

TEST(XMLCharReader, NameAtTheEndOfTheDataFailsWithEndOfData)
{
    StringStream stream("abc");
    // Uses try and catch in place of EXPECT_THROW because the error number in the exception is
    // checked too.
    try {
        ReadXMLName(*stream);
        FAIL() << "no failure";
    } catch (const CException_AC& e) {
        EXPECT_EQ(e.GetError(), 301);
    }
}

TEST(XMLCharReader, UTF8CharacterReadsWholeSequences)
{
    // The literal is split before "a" because the hex escape would otherwise take it in as a
    // further digit. A sequence of several bytes is appended to text and reported as 0, while a
    // single byte is returned and leaves text alone, which is why text is unchanged after the "a".
    StringStream stream("\xE2\x82\xAC\x80" "a\xC3");
    std::string text;
    EXPECT_EQ(ReadXMLUTF8Char(*stream, &text), 0);
    EXPECT_EQ(text, "\xE2\x82\xAC");
    EXPECT_EQ(ReadXMLUTF8Char(*stream, &text), 0x80) << "a stray continuation byte is its own result";
    EXPECT_EQ(ReadXMLUTF8Char(*stream, &text), 'a');
    EXPECT_EQ(text, "\xE2\x82\xAC");
    EXPECT_THROW(ReadXMLUTF8Char(*stream, &text), CException_AC) << "a lead byte without its continuation";
}

TEST(XMLCharReader, LocalNames)
{
    EXPECT_EQ(GetXMLLocalName("ns:Nm"), "Nm");
    // The cut is at the last colon, and a name that ends in a colon has an empty local name.
    EXPECT_EQ(GetXMLLocalName("a:b:c"), "c");
    EXPECT_EQ(GetXMLLocalName("Nm"), "Nm");
    EXPECT_EQ(GetXMLLocalName("ns:"), "");
}

TEST(XMLCharReader, EscapingMarksUpAndDropsControlCharacters)
{
    xmltest::OutputStream out;
    std::string all;
    // Starts at 1, so the zero byte is not covered. Index 0 of the string therefore holds byte 1.
    for (int c = 1; c < 256; ++c)
        all += static_cast<char>(c);
    WriteEscapedXML(all, *out);
    std::string expected;
    for (int c = 1; c < 256; ++c) {
        switch (c) {
        case '"': expected += "&quot;"; break;
        case '&': expected += "&amp;"; break;
        case '\'': expected += "&apos;"; break;
        case '<': expected += "&lt;"; break;
        case '>': expected += "&gt;"; break;
        default:
            // c is an int, so bytes from 0x80 up count as large values and are expected unchanged;
            // as a signed char they would be negative and look like control characters.
            if (c >= 0x20 || c == '\t' || c == '\n' || c == '\r')
                expected += static_cast<char>(c);
        }
    }
    EXPECT_EQ(out.Bytes(), expected);

    // Every ASCII byte escaped is element content an XML parser accepts.
    SKIP_WITHOUT_XMLLINT();
    xmltest::OutputStream ascii;
    // The first 127 characters are the bytes 1 to 127. The higher bytes are left out because in
    // this order they do not form valid UTF-8, which an XML parser refuses.
    WriteEscapedXML(all.substr(0, 127), *ascii);
    std::string messages;
    EXPECT_TRUE(xmltest::XmlLintWellFormed("<r>" + ascii.Bytes() + "</r>", &messages)) << messages;
}

} // namespace

}  // namespace XMLCharReader_test
