// The parsing reader: broken documents give one logged error naming the
// line xmllint names, whatever the line ends; documents of our writer read
// back in the three text modes; references resolve; characters without a
// Mac Roman form become blanks with one warning; the tree is read only as
// far as it is walked; outside files and entity expansions stay out.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "XMLImportTestSupport.h"
#include "XMLTestSupport.h"

namespace {

using namespace importtest;

// Replaces each LF with `end` and copies all else, so a document keeps its number of lines in all
// three forms. The input has to use LF alone: a CR already in it would stay and count as a further
// line end.
std::string WithLineEnds(std::string text, const std::string& end) {
    std::string out;
    for (char c : text)
        out += c == '\n' ? end : std::string(1, c);
    return out;
}

// Reads a document through the walk, collecting every element's text in
// the given mode (elements with element children are descended into).
struct TextWalk {
    TCFXMLReader* reader;
    int16_t mode;
    std::vector<std::string> texts;
};

// Goes depth first in document order. Text that stands beside element children is dropped: for
// <a>x<b>y</b></a> the walk descends into a, skips the text node and gathers "y" alone.
void CollectElementTexts(XMLNode node, TextWalk& walk) {
    for (int32_t i = 1;; ++i) {
        XMLNode child = walk.reader->ChildAt(node, i);
        if (!child)
            break;
        int16_t type = 0;
        // Called for the type it stores; the string it returns is not used here.
        walk.reader->GetNodeString(child, type);
        if (type != kXMLElementNode)
            continue;
        bool hasElements = false;
        // Runs on to the end of the child even after an element is found, so the whole child has
        // been read from the source before its text is asked for.
        for (int32_t j = 1; XMLNode grand = walk.reader->ChildAt(child, j); ++j) {
            int16_t grandType = 0;
            walk.reader->GetNodeString(grand, grandType);
            hasElements |= grandType == kXMLElementNode;
        }
        if (hasElements) {
            CollectElementTexts(child, walk);
            continue;
        }
        uint8_t buffer[256];
        int32_t count = 0;
        bool decrypted = false;
        // The limit is one less than the buffer's size. A false result is recorded as a test
        // failure but does not stop the walk, so an entry is still added and later texts keep
        // their index.
        EXPECT_TRUE(walk.reader->ReadElementText(child, buffer, 255, count, walk.mode, decrypted));
        walk.texts.emplace_back(reinterpret_cast<char*>(buffer), static_cast<size_t>(count));
    }
}

// A reader whose import gathers the element texts of the root element.
class TTextCollectingReader : public TCFXMLReader {
public:
    void ImportChildren(XMLNode node, void*) override {
        TextWalk walk{this, fMode, {}};
        CollectElementTexts(node, walk);
        // Stored after the walk has returned, so a walk that throws leaves fTexts empty.
        fTexts = walk.texts;
    }
    int16_t fMode = kXMLRawText;
    std::vector<std::string> fTexts;
};

std::vector<std::string> TextsOf(const std::string& document, int16_t mode, int16_t* lineEndStyle = nullptr) {
    auto reader = NewReaderOver<TTextCollectingReader>(document);
    // The mode has to be set before ReadDocument, because the import that uses it runs inside that
    // call. A failure is not caught here and reaches the caller.
    reader->fMode = mode;
    reader->ReadDocument();
    if (lineEndStyle)
        *lineEndStyle = reader->fLineEndStyle;
    return reader->fTexts;
}

class CFXMLReaderTest : public ImportTest {};

TEST_F(CFXMLReaderTest, ABrokenDocumentIsRefusedBeforeTheImportWithXmllintsLine) {
    if (!HaveXmllint())
        GTEST_SKIP() << "xmllint is not installed";
    struct Case {
        const char* name;
        std::string document; // with LF line ends
    };
    const std::vector<Case> cases = {
        {"root left open after two entities", "<?xml version=\"1.0\"?>\n<root>\n<e>1</e>\n<e>2</e>\n"},
        {"wrong end tag", "<root>\n<e>1</e>\n<e>2</f>\n</root>\n"},
        {"double hyphen in a comment", "<root>\n\n<!-- a -- b -->\n</root>\n"},
        {"control character", "<root>\n<e>1</e>\n\n<e>a\x01</e>\n</root>\n"},
        {"unknown encoding", "<?xml version=\"1.0\" encoding=\"x-unknown-9\"?>\n<root/>\n"},
        {"empty document", ""},
    };
    for (const Case& c : cases) {
        const int expected = XmllintErrorLine(c.document);
        ASSERT_GT(expected, 0) << c.name << ": xmllint finds no fault";
        for (const std::string end : {"\r", "\r\n", "\n"}) {
            SCOPED_TRACE(std::string(c.name) + (end == "\r" ? " (CR)" : end == "\n" ? " (LF)" : " (CR LF)"));
            // Both the log and the alert text outlive a round. Without the reset, the line found
            // in the previous round's alert could satisfy the check for this one.
            fLog = LogRecord{};
            gExtraAlertText.clear();
            auto reader = NewReaderOver<TTextCollectingReader>(WithLineEnds(c.document, end));
            const TMAException failure = storetest::FailureOf([&] { reader->ReadDocument(); });
            EXPECT_EQ(failure.error, kXMLDocumentUnreadable) << "an alert, with the parser's words";
            EXPECT_TRUE(reader->fTexts.empty()) << "the import never saw the document";
            EXPECT_TRUE(fLog.Messages().empty());
            EXPECT_EQ(LoggedErrorLine(gExtraAlertText), expected) << gExtraAlertText;
        }
    }
}

TEST_F(CFXMLReaderTest, WriterDocumentsReadBackInTheThreeTextModes) {
    xmltest::WriterPtr writer;
    // Writing runs under FailureOf so that a failure shows up with its message. The check for -1
    // must come before fOutput is used, since a failed NewMemoryWriter leaves the pointer null.
    const TMAException written = storetest::FailureOf([&] {
    writer = xmltest::NewMemoryWriter();
    TXMLWriterElement* root = writer->StartElement(writer->fHeaderElement, "root", true);
    writer->AddTextElement(root, "blanks", true, "a  b");
    writer->AddTextElement(root, "tab", true, "a\tb");
    // Holds CR LF, a lone CR and a lone LF. The expected texts have three line ends between the
    // four letters, so CR LF has to count as one and not leave an empty line.
    writer->AddTextElement(root, "lines", true, "x\r\ny\rz\nw");
    writer->AddTextElement(root, "indented", true, "first\r   second");
    writer->AddTextElement(root, "references", true, "R&D <1> \"q\" 'a'");
    writer->FinishDocument();
    });
    ASSERT_EQ(written.error, -1) << written.message;
    const std::string document = writer->fOutput;
    ASSERT_NE(document.find('\r'), std::string::npos) << "the writer ends lines with CR";

    struct Case {
        int16_t mode;
        std::vector<std::string> texts;
    };
    // Raw text keeps blanks and tabs, normalised text turns a run of blanks into one, and stripped
    // text keeps none. A tab vanishes in both of the latter, so "a\tb" gives "ab" and not "a b".
    // Line ends survive in all modes, as LF in raw text and as CR in the others; the blanks that
    // indent "second" are kept in raw text alone.
    const std::vector<Case> cases = {
        {kXMLRawText, {"a  b", "a\tb", "x\ny\nz\nw", "first\n   second", "R&D <1> \"q\" 'a'"}},
        {kXMLNormalisedText, {"a b", "ab", "x\ry\rz\rw", "first\rsecond", "R&D <1> \"q\" 'a'"}},
        {kXMLStrippedText, {"ab", "ab", "x\ry\rz\rw", "first\rsecond", "R&D<1>\"q\"'a'"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode));
        // Starts at a value that no mode is expected to give, so a style that was not stored is
        // noticed.
        int16_t style = -1;
        EXPECT_EQ(TextsOf(document, c.mode, &style), c.texts);
        EXPECT_EQ(style, c.mode == kXMLRawText ? 0 : 3) << "every line end arrives as LF";
    }
    EXPECT_TRUE(fLog.appended.empty());
}

TEST_F(CFXMLReaderTest, ReferencesResolveToMacRomanAndUnmappedCharactersBecomeOneBlankWithOneWarning) {
    // The euro sign comes in twice, as reference 8364 and as byte DB, and both must end as byte
    // DB. In <c>, U+4E2D and U+1F600 have no Mac Roman form; the second takes two UTF-16 units and
    // must still become one blank.
    const std::string document = "<?xml version=\"1.0\" encoding=\"x-mac-roman\"?>\r<root>\r"
                                 "<a>&amp;&#65;&#x41;&#8364;&lt;&gt;&quot;&apos;</a>\r"
                                 "<b>\xDB \x8A</b>\r"                 // the euro sign and a-umlaut as Mac Roman bytes
                                 "<c>x&#x4E2D;y&#x1F600;z</c>\r</root>\r";
    for (int16_t mode : {kXMLRawText, kXMLNormalisedText, kXMLStrippedText}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        // Messages from the mode before would otherwise add up and break the check for exactly
        // one.
        fLog = LogRecord{};
        const std::vector<std::string> texts = TextsOf(document, mode);
        ASSERT_EQ(texts.size(), 3u);
        EXPECT_EQ(texts[0], "&AA\xDB<>\"'");
        EXPECT_EQ(texts[1], mode == kXMLStrippedText ? "\xDB\x8A" : "\xDB \x8A");
        // The blanks put in for unmapped characters are stripped like typed ones, which is why the
        // same text reads "xyz" in stripped mode.
        EXPECT_EQ(texts[2], mode == kXMLStrippedText ? "xyz" : "x y z") << "one blank per character, the text not cut";
        ASSERT_EQ(fLog.Messages().size(), 1u) << "one warning for the node";
        EXPECT_EQ(fLog.Messages()[0], RomanToUTF8(res::GetIndString(1351, 11)));
        ASSERT_EQ(fLog.Headers().size(), 1u);
        // The path of a leaf ends in the leaf's own text.
        EXPECT_EQ(fLog.Headers()[0], "Warnung in Zeile 5 bei „root/c/x y z“:");
    }
}

TEST_F(CFXMLReaderTest, LogHeadersNameTheNodesLineAndPath) {
    // Lines of a document with CR line ends: root on 2, the element on 5.
    const std::string document = "<?xml version=\"1.0\"?>\r<root>\r<group>\r\r<e><!-- x --></e>\r</group>\r</root>";
    struct CollectE : TCFXMLReader {
        void ImportChildren(XMLNode document, void*) override {
            XMLNode root = ChildAt(document, 1);
            // Index 2, because the line end after the root's start tag is a text node and takes
            // index 1. The same holds for e, which follows the two line ends inside group.
            XMLNode group = ChildAt(root, 2);
            XMLNode e = ChildAt(group, 2);
            lines = {GetLineNumber(root), GetLineNumber(group), GetLineNumber(e)};
            std::string text;
            // The reader logs the error and answers false instead of throwing, so the import goes
            // on. The logged path ends in the comment's own text, with its blanks.
            ok = ReadElementString(e, text);
        }
        std::vector<int32_t> lines;
        bool ok = true;
    };
    auto reader = NewReaderOver<CollectE>(document);
    reader->ReadDocument();
    EXPECT_EQ(reader->lines, (std::vector<int32_t>{2, 3, 5}));
    EXPECT_FALSE(reader->ok) << "a comment is no text";
    EXPECT_EQ(fLog.Headers(), std::vector<std::string>{"Fehler in Zeile 5 bei „root/group/e/ x “:"});
    EXPECT_EQ(fLog.Messages(), std::vector<std::string>{"„ x “ gehört nicht an diese Stelle."});
}

TEST_F(CFXMLReaderTest, NodesAreReadOnlyAsFarAsTheWalkAsksAndFreedWhenDiscarded) {
    std::string document = "<root>";
    // No white space stands between the elements, so the root's children are the 50 elements and
    // nothing else.
    for (int i = 0; i < 50; ++i)
        document += "<e>" + std::to_string(i) + "</e>";
    document += "</root>";
    struct Walk : TCFXMLReader {
        void ImportChildren(XMLNode document, void*) override {
            XMLNode root = ChildAt(document, 1);
            first = ChildAt(root, 1) != nullptr;
            // Has to be taken straight after the first ChildAt; the loop below reads on to the end
            // of the root.
            doneAfterFirst = fParseDone;
            // Discarding each first child keeps the root's children few.
            for (int i = 0; i < 50; ++i) {
                // Index 1 each time, since discarding a child moves the next one up. Text and
                // location are copied out first because the node is gone after DiscardNode.
                XMLNode child = ChildAt(root, 1);
                if (!child)
                    break;
                std::string text;
                ReadElementString(child, text);
                texts.push_back(text);
                locations.push_back(GetLocation(child));
                DiscardNode(child);
            }
            noMore = ChildAt(root, 1) == nullptr;
        }
        // The start values are the opposite of what is expected, so an import that did not run
        // fails the checks.
        bool first = false, doneAfterFirst = true, noMore = false;
        std::vector<std::string> texts;
        std::vector<int32_t> locations;
    };
    auto reader = NewReaderOver<Walk>(document);
    reader->ReadDocument();
    EXPECT_TRUE(reader->first);
    EXPECT_FALSE(reader->doneAfterFirst) << "the first child is there before the document is read";
    ASSERT_EQ(reader->texts.size(), 50u);
    EXPECT_EQ(reader->texts[49], "49");
    EXPECT_TRUE(reader->noMore);
    EXPECT_TRUE(std::is_sorted(reader->locations.begin(), reader->locations.end())) << "positions only grow";
    EXPECT_GT(reader->locations.front(), 0);
    EXPECT_LE(reader->locations.back(), static_cast<int32_t>(document.size()));
}

TEST_F(CFXMLReaderTest, ACountWaitsForTheWholeNodeAndIndexesFollowDiscards) {
    const std::string document = "<root><a/><b>t</b><!--c--><d/></root>";
    struct Count : TCFXMLReader {
        void ImportChildren(XMLNode document, void*) override {
            XMLNode root = ChildAt(document, 1);
            // Counts a, b, the comment and d, which gives 4.
            count = CountChildren(root);
            // Takes out b, so the comment moves from index 3 to 2 and the count drops to 3. Both
            // are checked from the values gathered next.
            DiscardNode(ChildAt(root, 2));
            int16_t type = 0;
            second = GetNodeString(ChildAt(root, 2), type);
            secondType = type;
            after = CountChildren(root);
            parentOk = GetParent(ChildAt(root, 1)) == root && GetParent(document) == nullptr;
            // The document has depth 1 and the root 2, so the root's first child has 3.
            depth = GetDepth(ChildAt(root, 1));
        }
        int32_t count = 0, after = 0;
        std::string second;
        int16_t secondType = 0, depth = 0;
        bool parentOk = false;
    };
    auto reader = NewReaderOver<Count>(document);
    reader->ReadDocument();
    EXPECT_EQ(reader->count, 4);
    EXPECT_EQ(reader->second, "c");
    EXPECT_EQ(reader->secondType, 5) << "a comment";
    EXPECT_EQ(reader->after, 3);
    EXPECT_TRUE(reader->parentOk);
    EXPECT_EQ(reader->depth, 3);
}

TEST_F(CFXMLReaderTest, AFileIsReadInChunksAndAMissingSourceFails) {
    testfiles::TempFolder folder;
    std::string document = "<?xml version=\"1.0\"?>\r<root>";
    // Makes about 249,000 bytes. A line end stands before each element and one more before the
    // root's end tag.
    for (int i = 0; i < 20000; ++i)
        document += "\r<e>" + std::to_string(i) + "</e>";
    document += "\r</root>\r";
    const std::string path = xmltest::WriteTempFile(folder, "big.xml", document);
    files::FSSpec spec{};
    ASSERT_EQ(files::MakeFSSpec(path, spec), 0);
    struct Last : TCFXMLReader {
        void ImportChildren(XMLNode document, void*) override {
            XMLNode root = ChildAt(document, 1);
            // Discarding each child, white space too, lets index 1 reach all of them in turn.
            // `last` and `line` are overwritten by each element, so they end with the final one.
            while (XMLNode child = ChildAt(root, 1)) {
                ++count;
                int16_t type = 0;
                GetNodeString(child, type);
                if (type == kXMLElementNode) {
                    line = GetLineNumber(child);
                    ReadElementString(child, last);
                }
                DiscardNode(child);
            }
        }
        int count = 0;
        int32_t line = 0;
        std::string last;
    };
    ReaderPtr<Last> reader(new Last());
    reader->InitCFXMLReader();
    reader->SetSourceFile(spec);
    reader->ReadDocument();
    // 20000 elements and 20001 pieces of white space make 40001 children.
    EXPECT_EQ(reader->count, 20000 * 2 + 1) << "elements and the whitespace between them";
    EXPECT_EQ(reader->last, "19999");
    EXPECT_EQ(reader->line, 20002);
    EXPECT_EQ(storetest::FailureOf([&] { reader->ReadDocument(); }).error, -108) << "the source was consumed";

    files::FSSpec missing{};
    files::MakeFSSpec(folder.File("none.xml"), missing);
    ReaderPtr<TCFXMLReader> none(new TCFXMLReader());
    none->InitCFXMLReader();
    // The failure has to come from naming the source, before any reading is tried.
    EXPECT_EQ(storetest::FailureOf([&] { none->SetSourceFile(missing); }).error, -43);
}

TEST_F(CFXMLReaderTest, NoOutsideFileIsReadAndEntityExpansionStaysBounded) {
    testfiles::TempFolder folder;
    // The file really exists, so that a reader which did follow the reference would show its
    // content.
    const std::string secret = xmltest::WriteTempFile(folder, "secret.txt", "GEHEIM-4711");
    struct Case {
        const char* name;
        std::string document;
        bool fails;
    };
    // l0 is "ha" and each further entity names the one before it ten times, so l1 gives 20
    // characters and l12 would give 2 times 10 to the 12th. The document itself stays small.
    std::string laughs = "<?xml version=\"1.0\"?>\n<!DOCTYPE root [\n<!ENTITY l0 \"ha\">\n";
    for (int i = 1; i <= 12; ++i)
        laughs += "<!ENTITY l" + std::to_string(i) + " \"" + [&] {
            std::string refs;
            for (int k = 0; k < 10; ++k)
                refs += "&l" + std::to_string(i - 1) + ";";
            return refs;
        }() + "\">\n";
    laughs += "]>\n<root><e>&l12;</e></root>\n";
    // The cases that name an outside file must still import without a failure; the nested one has
    // to be refused.
    const std::vector<Case> cases = {
        {"external general entity",
         "<?xml version=\"1.0\"?>\n<!DOCTYPE root [<!ENTITY s SYSTEM \"file://" + secret +
             "\">]>\n<root><e>&s;</e></root>\n",
         false},
        {"external DTD", "<?xml version=\"1.0\"?>\n<!DOCTYPE root SYSTEM \"" + secret + "\">\n<root><e>x</e></root>\n", false},
        {"parameter entity", "<?xml version=\"1.0\"?>\n<!DOCTYPE root [<!ENTITY % p SYSTEM \"" + secret +
                                 "\"> %p;]>\n<root><e>x</e></root>\n", false},
        {"nested expansions", laughs, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fLog = LogRecord{};
        auto reader = NewReaderOver<TTextCollectingReader>(c.document);
        const TMAException failure = storetest::FailureOf([&] { reader->ReadDocument(); });
        // The log is gathered as well as the texts, since content could also turn up in a message.
        std::string everything;
        for (const std::string& text : reader->fTexts)
            everything += text;
        for (const auto& [text, italic] : fLog.appended)
            everything += text;
        EXPECT_EQ(everything.find("GEHEIM"), std::string::npos);
        EXPECT_LT(everything.size(), 10000u) << "no expansion beyond the document";
        EXPECT_EQ(failure.error, c.fails ? kXMLDocumentUnreadable : -1);
    }
}

} // namespace
