// Documents: byte-exact writing checked by xmllint and read back, the same
// document in many encodings (converted by iconv and uconv), prologs with
// and without declaration or document type, the root's namespaces of real
// camt files, and failures kept as texts.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "CException_AC.h"
#include "CXMLDocument.h"
#include "CXMLSequence.h"
#include "CXMLSimpleTypes.h"
#include "KernelErrorText.h"
#include "ParamNames.h"
#include "XMLTestTools.h"

namespace CXMLDocument_test {

namespace {

using xmltest::OutputStream;
using xmltest::StringStream;

// The tree and the expected texts below must agree on this string: kCompact, kPretty and the
// hand-written inputs spell it out again, so a change here has to be made there too.
constexpr const char* kNamespace = "urn:test:zentavo:report";

// Factory for the AdrLine repetition. The repetition calls it to make an occurrence while reading,
// so the namespace has to be set here; the constructor of Report has no such element to set it on.
CXMLBaseType* NewAdrLine()
{
    auto* line = new CXMLTextElement("AdrLine");
    line->SetNamespace(kNamespace);
    return line;
}

// A schema class tree as the generated ones are built.
class Report : public CXMLSequence {
public:
    // The member initialisers further down have already built the children when this body runs, so
    // it only names, links and orders them.
    explicit Report(const char* name) : CXMLSequence(name)
    {
        SetNamespace(kNamespace);
        // A braced list needs one element type. The children are of different classes, so they are
        // cast to their common base CXMLValue first.
        for (CXMLValue* value : {static_cast<CXMLValue*>(msgId), static_cast<CXMLValue*>(creDtTm),
                                 static_cast<CXMLValue*>(amt), static_cast<CXMLValue*>(flag)})
            value->SetNamespace(kNamespace);
        // The currency hangs on the amount as an attribute, not as a child, and so comes out as
        // <Amt Ccy="EUR">12.5</Amt>.
        amt->AddAttribute(ccy);
        // Fill leaves flag and note without a value. As optional children they are left out of the
        // written text, and the tree still validates.
        flag->SetOptional(true);
        note->SetOptional(true);
        choice->AddAlternative(iban);
        choice->AddAlternative(othr);
        id->AddElement(choice);
        // With 0 to unbounded occurrences, whatever number of lines Fill adds is valid, including
        // none.
        lines->fMinOccurs = 0;
        lines->fMaxOccurs = CXMLMultipleOccurence::kUnbounded;
        // The order of these calls is the order in which the children are written, whatever order
        // they get their values in. kCompact and kPretty depend on it.
        AddElement(msgId);
        AddElement(creDtTm);
        AddElement(amt);
        AddElement(flag);
        AddElement(id);
        AddElement(lines);
        AddElement(note);
    }
    CXMLTextElement* msgId = new CXMLTextElement("MsgId");
    CXMLDateTimeElement* creDtTm = new CXMLDateTimeElement("CreDtTm");
    CXMLDecimalElement* amt = new CXMLDecimalElement("Amt");
    CXMLTextElement* ccy = new CXMLTextElement("Ccy");
    CXMLBooleanElement* flag = new CXMLBooleanElement("BtchBookg");
    CXMLSequence* id = new CXMLSequence("Id");
    CXMLChoice* choice = new CXMLChoice();
    CXMLTextElement* iban = new CXMLTextElement("IBAN");
    CXMLTextElement* othr = new CXMLTextElement("Othr");
    CXMLMultipleOccurence* lines = new CXMLMultipleOccurence(NewAdrLine);
    CXMLTextElement* note = new CXMLTextElement("Note");
};

// The outermost element, with one Rpt below it. It is what gets handed to a CXMLDocument as its
// root.
class DocumentRoot : public CXMLSequence {
public:
    DocumentRoot() : CXMLSequence("Document")
    {
        SetNamespace(kNamespace);
        report->SetNamespace(kNamespace);
        // The xsi prefix is declared as an ordinary attribute with a preset value. The writer puts
        // the default xmlns before it, and these two follow in the order they are added.
        AddAttribute(new CXMLValue("xmlns:xsi", "http://www.w3.org/2001/XMLSchema-instance"));
        AddAttribute(new CXMLValue("xsi:schemaLocation", "urn:test:zentavo:report report.xsd"));
        AddElement(report);
    }
    Report* report = new Report("Rpt");
};

// Fills the tree; `lines` more address lines make the document longer than
// the 512 bytes its encoding is detected from.
void Fill(DocumentRoot& root, bool unicode, int lines)
{
    Report& r = *root.report;
    // The value holds the five characters that XML escapes, so it is written as M-1
    // &lt;&amp;&apos;&quot;&gt; and has to come back unescaped.
    r.msgId->SetValueCString("M-1 <&'\">");
    r.creDtTm->SetValueCString("2024-01-15T09:05:07+01:00");
    // The second argument does not pad with zeros: 12.5 with 2 is written as 12.5, not as 12.50.
    r.amt->SetDouble(12.5, 2);
    r.ccy->SetValueCString("EUR");
    // othr stays unset, since the choice accepts exactly one alternative with a value.
    r.iban->SetValueCString("DE02120300000000202051");
    // A hex escape takes in as many hex digits as follow. The literal is therefore split before
    // the e of "e aus", and the d of the first text is written as \x64; otherwise they would
    // become part of the escape before them.
    const char* text = unicode ? "\xC5\x81\xC3\xB3\x64\xC5\xBA \xE2\x82\xAC \xF0\x9F\x98\x80" // Łódź € 😀
                               : "Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln";                        // Grüße aus Köln
    // The leading index makes the lines differ, so a lost or swapped line shows up when trees are
    // compared. The first line reads "0 " followed by the text.
    for (int i = 0; i < lines; ++i)
        r.lines->AddElement(new CXMLTextElement("AdrLine", (std::to_string(i) + " " + text).c_str()));
}

// Writes the declaration and the root, which makes it the form to use when the bytes are to be
// read again.
std::string WriteDocument(CXMLDocument& document, bool pretty)
{
    OutputStream out;
    document.Write(pretty, *out);
    return out.Bytes();
}

// Writes the root alone, in compact form. Two trees are compared through this text, so documents
// that declare different encodings can still count as equal.
std::string WriteRoot(CXMLBaseType& root)
{
    OutputStream out;
    root.WriteTopLevel(false, *out);
    return out.Bytes();
}

// What Fill(root, false, 1) gives in compact form: no white space between elements, and no
// BtchBookg or Note because they have no value.
constexpr const char* kCompact =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<Document xmlns=\"urn:test:zentavo:report\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
    "xsi:schemaLocation=\"urn:test:zentavo:report report.xsd\"><Rpt><MsgId>M-1 &lt;&amp;&apos;&quot;&gt;</MsgId>"
    "<CreDtTm>2024-01-15T09:05:07+01:00</CreDtTm><Amt Ccy=\"EUR\">12.5</Amt><Id><IBAN>DE02120300000000202051</IBAN>"
    "</Id><AdrLine>0 Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln</AdrLine></Rpt></Document>";

// The same tree in pretty form: one tab per level, an element with text kept on one line, and a
// line feed after the declaration and after the last end tag.
constexpr const char* kPretty =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<Document xmlns=\"urn:test:zentavo:report\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
    "xsi:schemaLocation=\"urn:test:zentavo:report report.xsd\">\n"
    "\t<Rpt>\n"
    "\t\t<MsgId>M-1 &lt;&amp;&apos;&quot;&gt;</MsgId>\n"
    "\t\t<CreDtTm>2024-01-15T09:05:07+01:00</CreDtTm>\n"
    "\t\t<Amt Ccy=\"EUR\">12.5</Amt>\n"
    "\t\t<Id>\n"
    "\t\t\t<IBAN>DE02120300000000202051</IBAN>\n"
    "\t\t</Id>\n"
    "\t\t<AdrLine>0 Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln</AdrLine>\n"
    "\t</Rpt>\n"
    "</Document>\n";

// Reads bytes into a fresh tree.
struct ReadBack {
    // With the default null version and encoding, what the document knows about both has to come
    // from the bytes or from the reader's defaults.
    explicit ReadBack(const std::string& bytes, const char* version = nullptr, const char* encoding = nullptr)
        : document(version, encoding), root(new DocumentRoot)
    {
        // The root has to be set before Read, which fills the tree it is given. The stream ends
        // with this constructor, so later checks rely on the document and the tree alone.
        document.SetRootElement(root);
        StringStream stream(bytes);
        document.Read(*stream);
    }
    CXMLDocument document;
    // Keeps the concrete type at hand, so that tests reach the fields without casting what the
    // document returns.
    DocumentRoot* root;
};

// Goes the whole way for both forms: fill, write, compare with the fixed bytes, validate, read
// into a fresh tree and compare again.
TEST(CXMLDocument, WritesCompactAndPrettyBytesThatReadBack)
{
    for (const bool pretty : {false, true}) {
        CXMLDocument document("1.0", "UTF-8");
        auto* root = new DocumentRoot;
        document.SetRootElement(root);
        Fill(*root, false, 1);
        const std::string bytes = WriteDocument(document, pretty);
        EXPECT_EQ(bytes, pretty ? kPretty : kCompact);
        EXPECT_GE(document.GetApproxDataSize(), 0);
        std::string errors;
        EXPECT_TRUE(document.Validate(errors)) << errors;

        ReadBack back(bytes);
        // The trees are compared by their compact text, so the line feeds and tabs of the pretty
        // form must not have ended up in any value.
        EXPECT_EQ(WriteRoot(*back.root), WriteRoot(*root));
        EXPECT_EQ(back.document.GetReadError(), nullptr);
        EXPECT_EQ(back.root->report->msgId->GetValue(), "M-1 <&'\">");
        EXPECT_FALSE(back.root->report->note->IsPresent());
        // ReadBack passed no encoding, so this value was taken from the declaration in the bytes.
        EXPECT_EQ(back.document.GetDeclaration().fEncoding->GetValue(), "UTF-8");

        // An outside parser confirms the result where it is installed. Without it the checks above
        // still stand and the test is not marked as skipped.
        if (xmltest::HaveXmlLint()) {
            std::string messages;
            EXPECT_TRUE(xmltest::XmlLintWellFormed(bytes, &messages)) << messages;
        }
    }
}

TEST(CXMLDocument, ControlCharactersAreDroppedSoTheDocumentStaysWellFormed)
{
    CXMLDocument document("1.0", "UTF-8");
    auto* root = new DocumentRoot;
    document.SetRootElement(root);
    Fill(*root, true, 2);
    // \x01 and \x1F are not allowed in XML 1.0 and disappear, while tab, line feed, carriage
    // return and \x7F are allowed and stay. The literal is split after the two escapes because b
    // and c are hex digits.
    root->report->note->SetValueCString("a\x01" "b\x1F" "c\td\ne\rf\x7F");
    const std::string bytes = WriteDocument(document, true);
    EXPECT_NE(bytes.find("<Note>abc\td\ne\rf\x7F</Note>"), std::string::npos);
    ReadBack back(bytes);
    // The carriage return comes back as it was written. Other XML parsers turn a lone one into a
    // line feed, so this is a property of this reader.
    EXPECT_EQ(back.root->report->note->GetValue(), "abc\td\ne\rf\x7F");
    // Stands after the checks that need no tool, so those have run even where xmllint is absent.
    SKIP_WITHOUT_XMLLINT();
    std::string messages;
    EXPECT_TRUE(xmltest::XmlLintWellFormed(bytes, &messages)) << messages;
}

// A null version and an empty encoding both count as having no value, and a document without a
// root writes just its declaration.
TEST(CXMLDocument, WithoutValuesTheDeclarationHasNoAttributes)
{
    CXMLDocument document(nullptr, "");
    EXPECT_EQ(WriteDocument(document, false), "<?xml?>");
    std::string errors;
    EXPECT_FALSE(document.Validate(errors));
    // The whole text is compared: the missing version is reported, while the missing encoding and
    // the missing root add nothing.
    EXPECT_EQ(errors, ComposeXMLText("XMLValidationNotOptional", {"version"}));
}

// One row of the encoding table: how the UTF-8 document is declared, converted and marked, and
// what can be expected of it afterwards.
struct EncodingCase {
    // Becomes the last part of the test's name, so it may hold letters, digits and underscores
    // only and has to differ from row to row.
    const char* name;
    // Goes into the declaration before the conversion. It may leave the byte order open, as
    // "UTF-16" does for little-endian bytes, and the reader must then work it out from the bytes.
    const char* declared;
    const char* command; // converts UTF-8 on stdin
    // Rows whose command has --add-signature leave this false, because the converter adds the mark
    // itself.
    bool mark;           // U+FEFF before the document
    bool unicode;        // characters beyond Latin-1
    bool xmllintReads;   // xmllint 2.9 knows this form too
};

// UTF-7 and BOCU-1 are read with their mark only: without it, their first
// bytes (UTF-7 encodes the quotes of the declaration) tell nothing.
const EncodingCase kEncodings[] = {
    {"utf8_mark", "UTF-8", "cat", true, true, true},
    {"utf16le_mark", "UTF-16", "iconv -f UTF-8 -t UTF-16LE", true, true, true},
    {"utf16be_mark", "UTF-16", "iconv -f UTF-8 -t UTF-16BE", true, true, true},
    {"utf16le_no_mark", "UTF-16", "iconv -f UTF-8 -t UTF-16LE", false, true, true},
    {"utf16be_no_mark", "UTF-16BE", "iconv -f UTF-8 -t UTF-16BE", false, true, true},
    {"utf32le_mark", "UTF-32", "iconv -f UTF-8 -t UTF-32LE", true, true, false},
    {"utf32be_no_mark", "UTF-32", "iconv -f UTF-8 -t UTF-32BE", false, true, false},
    {"utf7_mark", "UTF-7", "iconv -f UTF-8 -t UTF-7", true, true, false},
    {"gb18030", "GB18030", "iconv -f UTF-8 -t GB18030", false, true, true},
    {"gb18030_mark", "GB18030", "iconv -f UTF-8 -t GB18030", true, true, false},
    {"ibm037", "IBM037", "iconv -f UTF-8 -t IBM037", false, false, true},
    {"scsu", "SCSU", "uconv -f UTF-8 -t SCSU", false, true, true},
    {"scsu_signature", "SCSU", "uconv -f UTF-8 -t SCSU --add-signature", false, true, false},
    {"bocu1_signature", "BOCU-1", "uconv -f UTF-8 -t BOCU-1 --add-signature", false, true, false},
    {"latin1_declared", "ISO-8859-1", "iconv -f UTF-8 -t ISO-8859-1", false, false, true},
};

class Encodings : public ::testing::TestWithParam<EncodingCase> {};

// Writes a tree as UTF-8, converts it with an outside tool, and expects the reader to find the
// encoding unaided and rebuild an equal tree.
TEST_P(Encodings, ReadIntoTheSameTree)
{
    const EncodingCase& c = GetParam();
    CXMLDocument document("1.0", c.declared);
    auto* root = new DocumentRoot;
    document.SetRootElement(root);
    Fill(*root, c.unicode, 30);
    std::string utf8 = WriteDocument(document, true);
    // Guards the test itself: the text must run well past the 512 bytes used for detection, so
    // that the encoding found also has to carry the rest of the document.
    ASSERT_GT(utf8.size(), 1024u);
    // The mark is inserted as UTF-8 and converted along with the text, so EF BB BF turns into FF
    // FE for UTF-16LE. The byte order in names such as UTF-16LE keeps iconv from adding a mark of
    // its own.
    if (c.mark)
        utf8.insert(0, "\xEF\xBB\xBF");

    testfiles::TempFolder folder;
    const std::string input = folder.File("in.xml");
    testfiles::WriteFile(input, testfiles::Bytes(utf8.begin(), utf8.end()));
    const auto converted = xmltest::RunCommand(std::string(c.command) + " < " + input);
    // A converter that is missing or does not know the encoding says nothing about the reader, so
    // the row is skipped rather than failed.
    if (converted.status != 0)
        GTEST_SKIP() << c.command << " failed: " << converted.output;

    ReadBack back(converted.output);
    // The text after << is evaluated only when the assertion fails. The pointer is then not null,
    // so dereferencing it there is sound.
    ASSERT_EQ(back.document.GetReadError(), nullptr) << *back.document.GetReadError();
    // Only the roots are compared; the declarations may differ from row to row.
    EXPECT_EQ(WriteRoot(*back.root), WriteRoot(*root));
    std::string errors;
    EXPECT_TRUE(back.document.Validate(errors)) << errors;

    // For these forms xmllint cannot serve as a second opinion, so the row ends with the reader's
    // own result.
    if (!c.xmllintReads)
        return;
    SKIP_WITHOUT_XMLLINT();
    std::string messages;
    EXPECT_TRUE(xmltest::XmlLintWellFormed(converted.output, &messages)) << messages;
}

// The lambda names the tests after their rows, giving for example
// CXMLDocument/Encodings.ReadIntoTheSameTree/utf8_mark.
INSTANTIATE_TEST_SUITE_P(CXMLDocument, Encodings, ::testing::ValuesIn(kEncodings),
                         [](const auto& info) { return std::string(info.param.name); });

// Tries the two detection steps separately: the mark, which is consumed, and the first characters
// of a declaration, which are only looked at.
TEST(CXMLDocument, DetectsMarksAndFirstBytes)
{
    CXMLDocument document(nullptr, nullptr);
    const struct {
        // Rows built with an explicit length do so to keep their zero bytes, at which a plain
        // literal would end.
        std::string bytes;
        cf::CharsetID mark;
        // Where the stream stands afterwards: behind the mark, or back at 0 if there is none. FF
        // FE alone is undecided, since two more bytes tell the cases apart: FF FE 00 00 is
        // UTF-32LE with 4 bytes, FF FE 00 01 is UTF-16LE with 2.
        int32_t after;
        // What the opening characters tell without a mark. Four bytes of a declaration are needed:
        // "<?x" is too short and "<Doc" is no declaration, so both give none.
        cf::CharsetID first;
    } cases[] = {
        {"\xEF\xBB\xBF<", cf::kCharsetUTF8, 3, cf::kCharsetNone},
        {"\xFE\xFF\x00<", cf::kCharsetUTF16BE, 2, cf::kCharsetNone},
        {std::string("\xFF\xFE<\x00", 4), cf::kCharsetUTF16LE, 2, cf::kCharsetNone},
        {std::string("\xFF\xFE\x00\x00", 4), cf::kCharsetUTF32LE, 4, cf::kCharsetNone},
        {std::string("\xFF\xFE\x00\x01", 4), cf::kCharsetUTF16LE, 2, cf::kCharsetNone},
        {std::string("\xFF\xFE", 2), cf::kCharsetNone, 0, cf::kCharsetNone},
        {std::string("\x00\x00\xFE\xFF", 4), cf::kCharsetUTF32BE, 4, cf::kCharsetNone},
        {"+/v8-<", cf::kCharsetUTF7, 4, cf::kCharsetNone},
        {"+/v9", cf::kCharsetUTF7, 4, cf::kCharsetNone},
        {"+/vA", cf::kCharsetNone, 0, cf::kCharsetNone},
        {"\xF7\x64\x4C<", cf::kCharsetUTF1, 3, cf::kCharsetNone},
        {"\xDD\x73\x66\x73", cf::kCharsetEBCDIC037, 4, cf::kCharsetNone},
        {"\x0E\xFE\xFF<", cf::kCharsetSCSU, 3, cf::kCharsetNone},
        {"\xFB\xEE\x28<", cf::kCharsetBOCU1, 3, cf::kCharsetNone},
        {"\xFB\xEE\x28\xFF", cf::kCharsetBOCU1, 4, cf::kCharsetNone},
        {"\x84\x31\x95\x33", cf::kCharsetGB18030, 4, cf::kCharsetNone},
        {"<?xml", cf::kCharsetNone, 0, cf::kCharsetUTF8},
        {std::string("\x00<\x00?", 4), cf::kCharsetNone, 0, cf::kCharsetUTF16BE},
        {std::string("<\x00?\x00", 4), cf::kCharsetNone, 0, cf::kCharsetUTF16LE},
        {std::string("\x00\x00\x00<", 4), cf::kCharsetNone, 0, cf::kCharsetUTF32BE},
        {std::string("<\x00\x00\x00", 4), cf::kCharsetNone, 0, cf::kCharsetUTF32LE},
        {"\x4C\x6F\xA7\x94", cf::kCharsetNone, 0, cf::kCharsetEBCDIC037},
        {"<?x", cf::kCharsetNone, 0, cf::kCharsetNone},
        {"<Doc", cf::kCharsetNone, 0, cf::kCharsetNone},
    };
    // One document serves all rows, so a result must not depend on the row before it.
    for (const auto& c : cases) {
        StringStream stream(c.bytes);
        EXPECT_EQ(document.DetectBOMEncoding(*stream), c.mark) << paramnames::Identifier(c.bytes);
        EXPECT_EQ(stream->GetPosition(), c.after);
        // The first step may have moved past a mark. The second has to see the same bytes from the
        // start, and has to leave the position there.
        stream->SetPosition(0);
        EXPECT_EQ(document.DetectEncodingFromFirstBytes(*stream), c.first);
        EXPECT_EQ(stream->GetPosition(), 0);
    }
}

// Puts a zero high byte after each character, so "<" becomes 3C 00. This is right for ASCII only,
// which is enough for a declaration.
std::string Utf16LE(const std::string& ascii)
{
    std::string out;
    for (const char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

// The first bytes give a family of encodings and the declaration narrows it down. An unknown name
// leaves the detected UTF-8 in force.
TEST(CXMLDocument, DeclaredEncodingRefinesTheDetection)
{
    CXMLDocument document(nullptr, nullptr);
    const struct {
        std::string bytes;
        // "UTF-16" in little-endian bytes stays UTF16LE, because the name gives no byte order,
        // while "UTF-32" there replaces the detected result. Without a declaration, or with one
        // that does not end, the answer is none.
        cf::CharsetID expected;
    } cases[] = {
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r/>", cf::kCharsetISOLatin1},
        {"<?xml version=\"1.0\" encoding=\"latin1\"?><r/>", cf::kCharsetISOLatin1},
        {"<?xml version=\"1.0\" encoding=\"no-such-charset\"?><r/>", cf::kCharsetUTF8},
        {"<?xml version=\"1.0\"?><r/>", cf::kCharsetUTF8},
        {Utf16LE("<?xml encoding=\"UTF-16\"?><r/>"), cf::kCharsetUTF16LE},
        {Utf16LE("<?xml encoding=\"UTF-16LE\"?><r/>"), cf::kCharsetUTF16LE},
        {Utf16LE("<?xml encoding=\"UTF-32\"?><r/>"), cf::kCharsetUTF32},
        {"<r/>", cf::kCharsetNone},
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"", cf::kCharsetNone},
    };
    for (const auto& c : cases) {
        StringStream stream(c.bytes);
        EXPECT_EQ(document.DetectEncoding(*stream), c.expected) << paramnames::Identifier(c.bytes);
        // Unlike the detection of a mark, this leaves the stream at the start, also when it had to
        // read the whole declaration.
        EXPECT_EQ(stream->GetPosition(), 0);
    }
}

TEST(CXMLDocument, UnconvertibleEncodingIsAReadError)
{
    // The failure comes before any element is read, so the text names "xml" in place of an
    // element.
    const std::string expected =
        ComposeXMLText("XMLParserErrorText", {"xml", GetXMLLocalizedText("kXMLParserErrorEncoding")});
    // UTF-1 has no converter here; the other is not valid UTF-16.
    for (const std::string& bytes : {std::string("\xF7\x64\x4C<?xml version=\"1.0\"?><Document/>"),
                                     std::string("\xFE\xFF\x00<\x00?\x00x\x00m\x00l\xD8\x00\x00?", 16)}) {
        // In the second input D8 00 is the first half of a surrogate pair, but 00 3F follows,
        // which is no second half. The length of 16 keeps the zero bytes.
        ReadBack back(bytes);
        ASSERT_NE(back.document.GetReadError(), nullptr);
        EXPECT_EQ(*back.document.GetReadError(), expected);
        std::string errors;
        EXPECT_FALSE(back.document.Validate(errors));
        // Validation goes on after the read error and may append more about the unread tree, so
        // only the beginning is compared.
        EXPECT_EQ(errors.substr(0, expected.size()), expected) << "the read error comes first";
    }
}

TEST(CXMLDocument, PrologVariants)
{
    // Holds just a message id and lacks other required children. The blocks below therefore look
    // at the read error and that value, and do not validate.
    const std::string body = "<Document xmlns=\"urn:test:zentavo:report\"><Rpt><MsgId>x</MsgId></Rpt></Document>";
    // No declaration: the root from the start, the declaration's defaults filled in.
    {
        ReadBack back("\n" + body);
        EXPECT_EQ(back.document.GetReadError(), nullptr);
        EXPECT_EQ(back.root->report->msgId->GetValue(), "x");
        // 38 is the length of the declaration expected here. ReadBack passed neither version nor
        // encoding, so both were supplied during reading.
        EXPECT_EQ(WriteDocument(back.document, false).substr(0, 38), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    }
    // A mark and a declaration, comments and instructions around the document type.
    {
        // The bracketed part mixes declarations, a comment, an instruction and a reference to a
        // parameter entity that is not declared. Reading has to get past them all to the root.
        ReadBack back("\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<!-- c --><?pi x?>\n"
                      "<!DOCTYPE Document SYSTEM \"report.dtd\" [\n"
                      "  <!ELEMENT Document ANY>\n"
                      "  <!ATTLIST Document xmlns CDATA #FIXED 'urn:test:zentavo:report'>\n"
                      "  <!ENTITY company \"Zentavo &amp; Co\">\n"
                      "  <!-- a comment -->\n"
                      "  <?pi inside?>\n"
                      "  %parameters;\n"
                      "  <!NOTATION gif SYSTEM \"image/gif\">\n"
                      "]>\n<!-- after -->\n" +
                      body);
        EXPECT_EQ(back.document.GetReadError(), nullptr) << *back.document.GetReadError();
        EXPECT_EQ(back.root->report->msgId->GetValue(), "x");
    }
    // A mark without a declaration fails at the root.
    {
        ReadBack back("\xEF\xBB\xBF" + body);
        ASSERT_NE(back.document.GetReadError(), nullptr);
        // The error names Document: the failure shows up when the root is read, not while the
        // prolog is.
        EXPECT_EQ(*back.document.GetReadError(),
                  ComposeXMLText("XMLParserErrorText",
                                 {"Document", GetXMLLocalizedText("XMLParserErrorUnknownSyntax")}));
    }
    // A malformed document type makes the root reader fail on "<!".
    {
        ReadBack back("<?xml version=\"1.0\"?><!DOCTYPE Document [ <!BOGUS> ]>" + body);
        ASSERT_NE(back.document.GetReadError(), nullptr);
        // The root may have been marked present before the failure, but no message id from the
        // body may have got into the tree.
        EXPECT_FALSE(back.root->IsPresent() && back.root->report->msgId->IsPresent());
    }
}

// Whatever read without an error must write a document that reads back the
// same, also where broken UTF-8 sequences stand before markup.
TEST(CXMLDocument, WhatReadsWellWritesWhatReadsBack)
{
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    const std::string open = "<Document xmlns=\"urn:test:zentavo:report\"><Rpt><MsgId>";
    const std::string close = "</MsgId></Rpt></Document>";
    // The inputs damage the declaration, the text right before an end tag, or a namespace value.
    // E2 82, for instance, is a euro sign without its third byte, and a decoder that takes the
    // next byte along would swallow the "<" of the end tag.
    const std::string documents[] = {
        std::string("<?xml version=\"1.0\" encoding=\"UT\xEA\0" "8\"?>", 36) + open + "x" + close,
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"\xFF\"?>" + open + "x" + close,
        head + open + "\xFF\xFF\xFF\x7F" + close,
        head + open + std::string("\xFF\xFF\xFF\x7F\0\0\0\0DE", 10) + close,
        head + open + "\xE2\x82" + close,
        head + open + "a\xF0\x9F" + close,
        head + "<Document xmlns=\"urn:test:zentavo:report\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instan\x9A" "e\">"
                "<Rpt><MsgId>x" + close,
    };
    for (const std::string& document : documents) {
        SCOPED_TRACE(testing::PrintToString(document));
        ReadBack first(document);
        // Refusing a damaged document is a fine result. The rule binds only those that were
        // accepted.
        if (first.document.GetReadError() != nullptr)
            continue;
        const std::string written = WriteDocument(first.document, false);
        ReadBack second(written);
        EXPECT_EQ(second.document.GetReadError(), nullptr) << written;
        // The second writing is compared with the first, not with the input, since damaged bytes
        // need not survive the first reading. From then on the text must no longer change.
        EXPECT_EQ(WriteDocument(second.document, false), written);
    }
}

// A root with a different name leaves the tree empty without a read error, so a caller learns of
// it through Validate.
TEST(CXMLDocument, RootOfAnotherNameIsNotRead)
{
    ReadBack back("<?xml version=\"1.0\"?><Other><Rpt/></Other>");
    EXPECT_EQ(back.document.GetReadError(), nullptr);
    EXPECT_FALSE(back.root->report->IsPresent());
    std::string errors;
    EXPECT_FALSE(back.document.Validate(errors));
    // Searches instead of comparing the whole text, so that further messages do not matter.
    EXPECT_NE(errors.find(ComposeXMLText("XMLValidationNotOptional", {"Rpt"})), std::string::npos);
}

// Puts the code into the text, so the test can tell which error number reached the lookup.
void FakeKernelErrorText(int32_t code, CStr255_AC& text)
{
    text = CStr255_AC(std::string_view("kernel failure " + std::to_string(code)));
}

TEST(CXMLDocument, KernelFailuresBecomeTheKernelsText)
{
    // The lookup is shared by the whole program. It is removed right after the reading, before the
    // first assertion, because a failing ASSERT leaves the function and would otherwise keep it
    // installed for later tests.
    InstallKernelErrorTextLookup(FakeKernelErrorText);
    ReadBack back("<?xml version=\"1.0\"?><Document><Rpt><MsgId>x</Msg");
    InstallKernelErrorTextLookup(nullptr);
    ASSERT_NE(back.document.GetReadError(), nullptr);
    // The lookup is gone by now, so the text must have been fetched and stored during the reading.
    EXPECT_EQ(*back.document.GetReadError(), "kernel failure 301");
    EXPECT_EQ(back.root->report->msgId->GetValue(), "x") << "the tree keeps what was read";

    ReadBack unknown("<?xml version=\"1.0\"?><Document>");
    ASSERT_NE(unknown.document.GetReadError(), nullptr);
    EXPECT_EQ(*unknown.document.GetReadError(), "???");
}

// Reads just the root's name and attributes from real files. No schema tree is set beforehand; the
// document makes the root element itself.
TEST(CXMLDocument, RootNamespacesOfCamtFiles)
{
    const std::filesystem::path folder = std::filesystem::path(zentavo_test_paths::SharedDataDir()) / "camt";
    if (!std::filesystem::is_directory(folder))
        GTEST_SKIP() << "no outside camt samples in " << folder;
    // Counted so that a folder without an .xml file fails at the end instead of passing with
    // nothing checked.
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() != ".xml")
            continue;
        ++files;
        const testfiles::Bytes bytes = testfiles::ReadFile(entry.path());
        const std::string text(bytes.begin(), bytes.end());
        for (const bool withDeclaration : {true, false}) {
            // Cuts the text right behind the first "?>", which expects the samples to begin with a
            // declaration.
            const std::string input = withDeclaration ? text : text.substr(text.find("?>") + 2);
            CXMLDocument document(nullptr, nullptr);
            StringStream stream(input);
            document.ReadRootNamespaces(*stream);
            auto* root = dynamic_cast<CXMLTag*>(document.GetRootElement());
            // Catches both a missing root and one of another class, since the cast gives null in
            // either case.
            ASSERT_NE(root, nullptr);
            EXPECT_EQ(document.GetReadError(), nullptr) << entry.path() << ": " << *document.GetReadError();
            EXPECT_EQ(root->GetName(), "Document") << entry.path();
            // Has to be an ASSERT, as the next lines index into the list. The attributes keep
            // their order in the file: the default namespace first, then xsi.
            ASSERT_EQ(root->GetAttributes().size(), 3u);
            EXPECT_EQ(root->GetAttributes()[0]->GetValue(), "urn:iso:std:iso:20022:tech:xsd:camt.052.001.02");
            EXPECT_EQ(root->GetAttributes()[1]->GetValue(), "http://www.w3.org/2001/XMLSchema-instance");
        }
    }
    EXPECT_GT(files, 0);
}

} // namespace

}  // namespace CXMLDocument_test
