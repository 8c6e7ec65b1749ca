/*
 * Tests the XML reader against hand-built node trees and against documents the writer has just
 * produced. The first tests give a tree reader single elements or small trees and compare the
 * value, the success flag and the collected reports; the walk and suspension tests also look at
 * the reader's section state. For the round trips, WrittenTree parses the writer's output back
 * into nodes, and a ForEachChild walk reads the values through a callback. Password questions are
 * answered by PasswordScript in the order of its list, so writer and readers have to run in that
 * same order.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "StoreTestSchema.h"
#include "XMLTestSupport.h"
#include "XMLTestTree.h"

namespace {

using storetest::FailureOf;
using namespace xmltest;

// Tag name the reader takes for an encrypted section. Walks pass through such an element to its
// children, and the match ignores case: the walk test below also uses VERSCHLUESSELT.
const std::string kSection = "Verschluesselt";

class XMLReaderTest : public XMLResourcesTest {};

std::string Repeat(char c, size_t n) { return std::string(n, c); }

// Errors, such as a comment or a child element, make the read fail and leave the text empty.
// Warnings drop just the offending leaf, and the read succeeds with the rest.
TEST_F(XMLReaderTest, ElementTextsJoinTheirLeavesAndReportWhatDoesNotBelong) {
    struct Case {
        const char* name;
        NodePtr element;
        bool ok;
        std::string text;
        std::vector<std::string> reports; // kind, node text, warning or error
    };
    // The cases are pushed one by one as temporaries, so their nodes are moved in. An initializer
    // list for the vector would have to copy each Case.
    std::vector<Case> cases;
    cases.push_back({"a text split by a reference to amp", Element("N", Nodes(Text("Soll "), Reference("amp"), Text(" Haben"))),
                     true, "Soll & Haben", {}});
    cases.push_back({"an empty element", Element("N"), true, "", {}});
    cases.push_back({"whitespace counts as text", Element("N", Nodes(Blank("  "), Text("x"))), true, "  x", {}});
    cases.push_back({"a comment inside", Element("N", Nodes(Text("a"), Comment("kein Titel"), Text("b"))), false, "",
                     {"unexpected kein Titel error"}});
    cases.push_back({"a child element inside", Element("N", Nodes(Text("a"), Element("Kind"))), false, "",
                     {"unexpected Kind error"}});
    cases.push_back({"the euro sign by number", Element("N", Nodes(Reference("#8364"))), true, "\xDB", {}});
    cases.push_back({"a hexadecimal reference", Element("N", Nodes(Reference("#x41"), Reference("#X42"))), true, "AB", {}});
    cases.push_back({"a code Mac Roman lacks is one blank", Element("N", Nodes(Reference("#x263A"))), true, " ", {}});
    // Both references name the same code, 65536 + 65 = 65601 = 0x10041. Cut to 16 bits it would be
    // 0x41 and read as A; instead each gives the blank used for codes Mac Roman lacks.
    cases.push_back({"a code beyond 16 bits is not taken modulo 65536",
                     Element("N", Nodes(Reference("#x10041"), Reference("#65601"))), true, "  ", {}});
    // 0x110000 is one past the last Unicode code and 0xD800 is a surrogate, so neither is a
    // character. They leave no blank behind, which makes a and b neighbours.
    cases.push_back({"beyond Unicode and surrogates give nothing",
                     Element("N", Nodes(Text("a"), Reference("#x110000"), Reference("#xD800"), Text("b"))), true, "ab",
                     {"unexpected #x110000 warning", "unexpected #xD800 warning"}});
    cases.push_back({"an unknown entity and a broken number give nothing",
                     Element("N", Nodes(Reference("nbsp"), Reference("#x"), Reference("#12a"), Text("z"))), true, "z",
                     {"unexpected nbsp warning", "unexpected #x warning", "unexpected #12a warning"}});
    // The limit is 255 bytes. The first leaf fills it exactly and without a report; b would be
    // byte 256, and it is the node the warning names.
    cases.push_back({"no room for a further leaf cuts the text with a warning",
                     Element("N", Nodes(Text(Repeat('a', 255)), Text("b"))), true, Repeat('a', 255),
                     {"too long b warning"}});
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto reader = NewTreeReader();
        // An earlier value must not survive a failed read: the failing cases expect an empty
        // string here.
        std::string text = "stale";
        EXPECT_EQ(reader->ReadElementString(c.element.get(), text), c.ok);
        EXPECT_EQ(text, c.text);
        std::vector<std::string> reports;
        for (const Report& r : reader->fReports)
            reports.push_back(r.kind + " " + r.node + (r.warning ? " warning" : " error"));
        EXPECT_EQ(reports, c.reports);
    }
}

// Both resolvers return an empty string for what they cannot resolve. Predefined names are matched
// with their case, so AMP is unknown. A number gives its Mac Roman byte, a blank if the code is
// valid but Mac Roman lacks it, or nothing if it is malformed or out of range.
TEST_F(XMLReaderTest, CharacterAndPredefinedReferencesResolveByName) {
    auto reader = NewTreeReader();
    struct Case {
        const char* name;
        std::string replacement;
    } predefined[] = {{"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"apos", "'"}, {"AMP", ""}, {"", ""}},
      numeric[] = {{"#65", "A"},   {"#x41", "A"},   {"#xe4", "\x8A"}, {"#228", "\x8A"}, {"#x20AC", "\xDB"},
                   {"#xF8FF", "\xF0"}, {"#x3A9", "\xBD"}, {"#x263A", " "}, {"#x10041", " "}, {"#1114111", " "},
                   {"#1114112", ""}, {"#99999999999999999999", ""}, {"#", ""}, {"#x", ""}, {"#-1", ""}, {"#x4G", ""},
                   {"65", "A"}};
    for (const Case& c : predefined)
        EXPECT_EQ(reader->ResolvePredefinedEntity(c.name), c.replacement) << c.name;
    // 1114111 is 0x10FFFF, the last Unicode code, and gives a blank; 1114112 is one past it and
    // gives nothing. The long row of nines must not wrap round into a valid code. The leading # is
    // not required: 65 alone gives A.
    for (const Case& c : numeric)
        EXPECT_EQ(reader->ResolveCharacterReference(c.name), c.replacement) << c.name;
}

// Digits pair up across whitespace, even when a blank falls inside a pair. One byte too many, an
// odd digit or a foreign character fails the whole read.
TEST_F(XMLReaderTest, HexadecimalDataDecodesIntoTheBufferOrReportsOneError) {
    struct Case {
        const char* name;
        std::string text;
        bool ok;
        std::string bytes;
        // Kind, text, limit and severity joined by blanks, so an empty text shows as two blanks in
        // a row. The limit is the buffer size 4 for "too long" and 0 for "unexpected".
        std::string report;
    } cases[] = {
        {"upper and lower digits", "0A1b", true, "\x0A\x1B", ""},
        {"line breaks and blanks between pairs", "0a 1B\r\n\t2c\n", true, "\x0A\x1B\x2C", ""},
        {"nothing", "", true, "", ""},
        {"exactly filling the buffer", "00112233", true, std::string("\x00\x11\x22\x33", 4), ""},
        {"one byte more", "0011223344", false, "", "too long  4 error"},
        {"one odd digit", "0A1", false, "", "unexpected  0 error"},
        {"a wrong character", "0A1G", false, "", "unexpected G 0 error"},
        {"a digit split by a blank", "0 A", true, "\x0A", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto reader = NewTreeReader();
        NodePtr element = Element("Daten", Nodes(Text(c.text)));
        uint8_t buffer[4];
        int32_t count = -1;
        EXPECT_EQ(reader->ReadBinaryElement(element.get(), buffer, 4, count), c.ok);
        // Bytes and count are compared after a successful read only; the test lays down nothing
        // about what a failed one leaves in them.
        if (c.ok)
            EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), static_cast<size_t>(count)), c.bytes);
        std::string report;
        for (const Report& r : reader->fReports)
            report += r.kind + " " + r.text + " " + std::to_string(r.limit) + (r.warning ? " warning" : " error");
        EXPECT_EQ(report, c.report);
    }
}

TEST_F(XMLReaderTest, WalksPassThroughSectionsAndDiscardingKeepsTheIndex) {
    NodePtr root = Element("Zentavo", Nodes(Element("A"), Element(kSection, Nodes(Element("B"), Element("C"))),
                                            Element("VERSCHLUESSELT", Nodes(Element("D"))), Text("E")));
    auto reader = NewTreeReader();
    // Runs one walk and returns the names together with the section depth seen at each child. The
    // callback captures nothing, so all it needs travels through data. The depth must be back at 0
    // once the walk is over.
    auto visit = [&](bool doNotDescend, bool discard) {
        struct Visit {
            TreeXMLReader* reader;
            std::vector<std::string> names;
            bool discard;
            std::vector<int16_t> depths;
        } v{reader.get(), {}, discard, {}};
        reader->ForEachChild(
            root.get(),
            [](XMLNode child, bool& discardFlag, void* data) {
                auto& vv = *static_cast<Visit*>(data);
                vv.names.push_back(AsTest(child)->text);
                vv.depths.push_back(vv.reader->fSectionDepth);
                discardFlag = vv.discard;
            },
            &v, doNotDescend);
        EXPECT_EQ(reader->fSectionDepth, 0);
        return std::make_pair(v.names, v.depths);
    };
    const auto descended = visit(false, false);
    EXPECT_EQ(descended.first, (std::vector<std::string>{"A", "B", "C", "D", "E"}));
    EXPECT_EQ(descended.second, (std::vector<int16_t>{0, 1, 1, 1, 0}));
    EXPECT_EQ(visit(true, false).first, (std::vector<std::string>{"A", kSection, "VERSCHLUESSELT", "E"}));

    // Positions and paths, sections included.
    TestNode* c = root->children[1]->children[1].get();
    EXPECT_EQ(reader->IndexInParent(c), 2);
    EXPECT_EQ(reader->IndexInParent(root->children[2].get()), 3);
    EXPECT_EQ(reader->IndexInParent(root.get()), 0);
    EXPECT_EQ(reader->GetDepth(root.get()), 1);
    EXPECT_EQ(reader->GetDepth(c), 3);
    EXPECT_EQ(reader->GetPath(c), "Zentavo/" + kSection + "/C");
    EXPECT_EQ(reader->GetPath(nullptr), "");
    EXPECT_EQ(reader->fSectionDepth, 0);

    // Discarding every child visits each once; the sections stay, emptied.
    EXPECT_EQ(visit(false, true).first, (std::vector<std::string>{"A", "B", "C", "D", "E"}));
    // A and the text E are gone. The two sections stay because the walk hands their children to
    // the callback and not the sections themselves, so nothing asks to discard them.
    ASSERT_EQ(root->children.size(), 2u);
    EXPECT_TRUE(root->children[0]->children.empty());
    EXPECT_TRUE(root->children[1]->children.empty());

    // The first child a test accepts, even one it discards.
    NodePtr list = Element("L", Nodes(Element("x"), Element("y"), Element("z")));
    // x is discarded and refused, y is discarded and accepted, which ends the walk before z is
    // visited. The result still refers to y although the list no longer holds it.
    XMLNode found = reader->FirstChildThat(
        list.get(),
        [](XMLNode child, bool& discard, void*) {
            discard = true;
            return AsTest(child)->text == "y";
        },
        nullptr, false);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(AsTest(found)->text, "y");
    ASSERT_EQ(list->children.size(), 1u);
    EXPECT_EQ(list->children[0]->text, "z");
}

TEST_F(XMLReaderTest, DecryptionSuspendedReadsASectionAsItStands) {
    NodePtr root = Element("R", Nodes(Element(kSection, Nodes(Element("N", Nodes(Text("0A0B")))))));
    auto reader = NewTreeReader();
    struct Read {
        TreeXMLReader* reader;
        XMLNode node;
        std::string text;
        bool ok;
    } read{reader.get(), nullptr, "", false};
    reader->ForEachChild(
        root.get(),
        [](XMLNode child, bool&, void* data) {
            auto& r = *static_cast<Read*>(data);
            r.node = child;
            // The inner procedure gets a single data pointer, so the child is stored in r before
            // the call. While decryption is suspended, 0A0B comes back as its four characters;
            // afterwards the child counts as lying in an encrypted section.
            r.reader->CallWithoutDecryption(
                [](void* inner) {
                    auto& rr = *static_cast<Read*>(inner);
                    rr.ok = rr.reader->ReadElementString(rr.node, rr.text);
                },
                &r);
            EXPECT_TRUE(r.reader->IsInEncryptedSection(child));
        },
        &read, false);
    EXPECT_TRUE(read.ok);
    EXPECT_EQ(read.text, "0A0B");

    // A failing procedure still restores the state.
    const TMAException failure = FailureOf([&] {
        reader->CallWithoutDecryption([](void*) { Failure(-43, 0); }, nullptr);
    });
    EXPECT_EQ(failure.error, -43);
    EXPECT_FALSE(reader->fDecryptionSuspended);
}

// The writer's documents as node trees: elements, texts, comments and the
// references the parser reports as nodes of their own (predefined entities
// and character references).
class WrittenTree {
public:
    // Parsing starts behind the header's ?>, or at the first character if there is none. fRoot
    // stands for the document, so whitespace and comments outside the root element have a parent
    // too.
    explicit WrittenTree(const std::string& xml) : fXML(xml) {
        const size_t header = fXML.find("?>");
        fAt = header == std::string::npos ? 0 : header + 2;
        fRoot = Element("#document");
        Parse(fRoot.get());
    }
    // The first element below the document.
    TestNode* Root() {
        for (const NodePtr& child : fRoot->children)
            if (child->type == kXMLElementNode)
                return child.get();
        return nullptr;
    }

private:
    void Add(TestNode* parent, NodePtr node) {
        node->parent = parent;
        parent->children.push_back(std::move(node));
    }
    // Reads the content of one element up to and past its end tag, or to the end of the input for
    // the document. All levels share the cursor fAt, so the caller goes on right behind the child.
    // A tag's name is everything between < and >, and end tags are not compared, so the input must
    // be well formed and free of attributes and self-closing tags.
    void Parse(TestNode* parent) {
        std::string text;
        // Collected text must become a node before anything else is added, or the order would be
        // lost. "Soll &amp; Haben" turns into the text "Soll ", the reference amp and the text "
        // Haben".
        auto flush = [&] {
            if (!text.empty())
                Add(parent, text.find_first_not_of(" \t\r\n") == std::string::npos ? Blank(text) : Text(text));
            text.clear();
        };
        while (fAt < fXML.size()) {
            if (fXML.compare(fAt, 4, "<!--") == 0) {
                flush();
                const size_t end = fXML.find("-->", fAt);
                Add(parent, Comment(fXML.substr(fAt + 4, end - fAt - 4)));
                fAt = end + 3;
            } else if (fXML.compare(fAt, 2, "</") == 0) {
                flush();
                fAt = fXML.find('>', fAt) + 1;
                return;
            } else if (fXML[fAt] == '<') {
                flush();
                const size_t end = fXML.find('>', fAt);
                NodePtr element = Element(fXML.substr(fAt + 1, end - fAt - 1));
                fAt = end + 1;
                // Taken before the move, which hands the node to its parent's list and leaves
                // element without it.
                TestNode* raw = element.get();
                Add(parent, std::move(element));
                Parse(raw);
            } else if (fXML[fAt] == '&') {
                flush();
                const size_t end = fXML.find(';', fAt);
                Add(parent, Reference(fXML.substr(fAt + 1, end - fAt - 1)));
                fAt = end + 1;
            } else {
                text += fXML[fAt++];
            }
        }
        flush();
    }

    std::string fXML;
    size_t fAt = 0;
    NodePtr fRoot;
};

// Texts and byte data of every element below the root, by tag name, read
// back through the sections.
struct ReadBack {
    TreeXMLReader* reader;
    // The vectors grow together, so one index means the same element in each of them.
    std::vector<std::string> names, texts;
    std::vector<bool> decrypted;
};

// Callback for ForEachChild with a ReadBack as data. Tags that begin with Daten are read as binary
// data and other tags as text, so test documents have to name their elements to match.
void ReadEveryValue(XMLNode child, bool&, void* data) {
    auto& back = *static_cast<ReadBack*>(data);
    if (AsTest(child)->type != kXMLElementNode)
        return; // the layout's whitespace between elements
    const std::string name = AsTest(child)->text;
    uint8_t buffer[64];
    int32_t count = 0;
    bool decrypted = false;
    bool ok = false;
    if (name.rfind("Daten", 0) == 0) {
        ok = back.reader->ReadBinaryElement(child, buffer, sizeof buffer, count);
        // The binary read has no result that tells of decryption, so the element's position is
        // asked instead. ReadElementText reports it itself, which also covers PIN, where the
        // section lies inside the element and not around it.
        decrypted = back.reader->IsInEncryptedSection(child);
    } else {
        ok = back.reader->ReadElementText(child, buffer, sizeof buffer, count, kXMLRawText, decrypted);
    }
    back.names.push_back(name);
    // A failed read still adds an entry, which keeps the positions of later elements right.
    back.texts.push_back(ok ? std::string(reinterpret_cast<char*>(buffer), static_cast<size_t>(count)) : "(failed)");
    back.decrypted.push_back(decrypted);
}

TEST_F(XMLReaderTest, AWrittenDocumentReadsBackTheSameTextsAndBytes) {
    KernelStarted kernel;
    // The first answer goes to the writer, the second to the first reader.
    PasswordScript script({"geheim", "geheim"});
    WriterPtr writer = NewMemoryWriter();
    TXMLWriterElement* root = writer->StartElement(writer->fHeaderElement, "Zentavo", true);
    // Contains characters XML must escape and two bytes above ASCII. Outside the section, the
    // blank between & and < stands between two references and becomes a node of its own, which
    // must still count as text.
    const std::string plainText = "Konto \"Giro\" & <Sparen> \x8A\xDB";
    // The explicit length is needed because the data begins with a zero byte.
    const std::string bytes("\x00\x01\x7F\x80\xFF", 5);
    writer->AddTextElement(root, "Name", true, plainText);
    writer->WriteBinary(writer->StartElement(root, "Daten", true), bytes.data(), 5);
    TXMLWriterElement* section = writer->StartEncryptedSection(root, true);
    writer->AddTextElement(section, "Geheim", true, plainText);
    writer->WriteBinary(writer->StartElement(section, "DatenGeheim", true), bytes.data(), 5);
    // A value of its own encrypted: the section lies inside the element.
    TXMLWriterElement* pin = writer->StartElement(root, "PIN", true);
    writer->WriteText(writer->StartEncryptedSection(pin, false), "12345");
    writer->FinishDocument();
    ASSERT_EQ(PasswordScript::questions.size(), 1u);

    WrittenTree tree(writer->fOutput);
    ASSERT_NE(tree.Root(), nullptr);
    auto reader = NewTreeReader();
    ReadBack back{reader.get(), {}, {}, {}};
    reader->ForEachChild(tree.Root(), &ReadEveryValue, &back, false);
    EXPECT_EQ(back.names, (std::vector<std::string>{"Name", "Daten", "Geheim", "DatenGeheim", "PIN"}));
    EXPECT_EQ(back.texts, (std::vector<std::string>{plainText, bytes, plainText, bytes, "12345"}));
    EXPECT_EQ(back.decrypted, (std::vector<bool>{false, false, true, true, true}));
    EXPECT_TRUE(reader->fReports.empty());
    // One question for the reader, after the writer's.
    ASSERT_EQ(PasswordScript::questions.size(), 2u);
    EXPECT_EQ(PasswordScript::questions[1], XMLPasswordQuestion::kDocumentPassword);

    // A second reader asks again; a cancel there raises the cancel failure;
    // a wrong password is one decryption error.
    PasswordScript again({"", "falsch"});
    auto second = NewTreeReader();
    ReadBack none{second.get(), {}, {}, {}};
    const TMAException cancel = FailureOf([&] { second->ForEachChild(tree.Root(), &ReadEveryValue, &none, false); });
    EXPECT_EQ(cancel.error, 0);
    EXPECT_EQ(cancel.message, 8519680);
    // The failure leaves the walk from inside a section, so the depth has to be unwound on the way
    // out, and the cancelled question must not leave a key behind.
    EXPECT_EQ(second->fSectionDepth, 0);
    EXPECT_FALSE(second->fHasKey);

    auto third = NewTreeReader();
    ReadBack wrong{third.get(), {}, {}, {}};
    // A wrong password does not raise a failure. The walk runs to its end, the plain Name still
    // reads, and Geheim fails with an error report.
    third->ForEachChild(tree.Root(), &ReadEveryValue, &wrong, false);
    EXPECT_EQ(wrong.texts[0], plainText);
    EXPECT_EQ(wrong.texts[2], "(failed)");
    ASSERT_FALSE(third->fReports.empty());
    EXPECT_EQ(third->fReports[0].kind, "too long");
    EXPECT_FALSE(third->fReports[0].warning);
    EXPECT_EQ(PasswordScript::questions.size(), 2u);
}

TEST_F(XMLReaderTest, DecryptedDataLongerThanTheBufferIsOneError) {
    KernelStarted kernel;
    PasswordScript script({"geheim", "geheim"});
    WriterPtr writer = NewMemoryWriter();
    TXMLWriterElement* root = writer->StartElement(writer->fHeaderElement, "R", false);
    TXMLWriterElement* section = writer->StartEncryptedSection(root, false);
    writer->WriteBinary(writer->StartElement(section, "Daten", false), "12345", 5);
    writer->FinishDocument();

    WrittenTree tree(writer->fOutput);
    auto reader = NewTreeReader();
    struct Read {
        TreeXMLReader* reader;
        // Held here and not in the callback, so that one callback serves both walks.
        int32_t capacity;
        bool ok;
        int32_t count;
    } read{reader.get(), 4, true, -1};
    auto readData = [](XMLNode child, bool&, void* data) {
        auto& r = *static_cast<Read*>(data);
        // Larger than both capacities used, so the limit under test is the one passed in and not
        // the size of the array.
        uint8_t buffer[8];
        r.ok = r.reader->ReadBinaryElement(child, buffer, r.capacity, r.count);
    };
    reader->ForEachChild(tree.Root(), readData, &read, false);
    EXPECT_FALSE(read.ok);
    ASSERT_EQ(reader->fReports.size(), 1u);
    EXPECT_EQ(reader->fReports[0].kind, "too long");
    // The text gives the decrypted length, 5, and the limit gives the capacity, 4. \x9F is ü in
    // Mac Roman.
    EXPECT_EQ(reader->fReports[0].text, "5 Bytes entschl\x9Fsselt, mehr als das Feld aufnehmen kann");
    EXPECT_EQ(reader->fReports[0].limit, 4);

    // Five bytes fit a capacity of 5 exactly. The same reader walks again, so its earlier report
    // has to be cleared first.
    read.capacity = 5;
    reader->fReports.clear();
    reader->ForEachChild(tree.Root(), readData, &read, false);
    EXPECT_TRUE(read.ok);
    EXPECT_EQ(read.count, 5);
    EXPECT_TRUE(reader->fReports.empty());
}

} // namespace
