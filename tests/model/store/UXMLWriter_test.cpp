/*
 * Drives the XML writer against memory and compares the exact bytes it puts out: layout, escaping,
 * encrypted sections, freeing and progress. NewWriter hands over a writer whose header is already
 * written; elements are then started under a parent, values are added, and FinishDocument writes
 * the end tags still due. Encryption tests first install scripted password answers, and where a
 * key is to be derived they also start the kernel, because the first value written into a section
 * triggers both. Where xmllint or openssl is installed, the output is also checked by a program
 * that shares no code with the writer.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "StoreTestSchema.h"
#include "XMLTestSupport.h"

namespace {

using storetest::FailureOf;
using namespace xmltest;

const std::string kHeader = "<?xml version=\"1.0\" encoding=\"x-mac-roman\"?>";


// The base fixture keeps the compiled resources open for the suite and fails SetUp if they could
// not be opened; the section element's name comes from them.
class XMLWriterTest : public XMLResourcesTest {
protected:
    // A writer with a progress handler of its own, the document started.
    WriterPtr NewWriter() { return NewMemoryWriter(&fProgress); }
    // The output after the header.
    static std::string Body(const MemoryXMLWriter& writer) {
        // This has to be EXPECT, since ASSERT only works in functions returning void. Output
        // shorter than the header makes the substr below throw, which still fails the test.
        EXPECT_EQ(writer.fOutput.substr(0, kHeader.size()), kHeader);
        return writer.fOutput.substr(kHeader.size());
    }
    static void ExpectWellFormed(const std::string& document) {
        // Without xmllint this check passes silently, so callers must also compare the bytes
        // themselves.
        if (!HaveProgram("xmllint"))
            return;
        EXPECT_EQ(XmllintComplaint(document), "") << document;
    }

    // Each NewWriter call points this at the new writer's handler; after a second call the first
    // handler is no longer reachable through it.
    FakeProgress* fProgress = nullptr;
};

TEST_F(XMLWriterTest, HeaderOnlyDocumentIsTheHeaderAlone) {
    ASSERT_EQ(kHeader.size(), 44u); // "<", the 42 bytes, ">"
    auto writer = NewWriter();
    EXPECT_EQ(writer->fOutput, kHeader);
    writer->FinishDocument();
    EXPECT_EQ(writer->fOutput, kHeader);
    // Released so that Free can be called by hand; the pointer's deleter would otherwise call it a
    // second time.
    MemoryXMLWriter* raw = writer.release();
    const std::string output = raw->fOutput;
    raw->Free(); // discards the header element without output
    EXPECT_EQ(output, kHeader);
}

// An element started with true gets a CR and one tab per level before its start tag. Its end tag
// goes on a line of its own too, even when it is empty, unless text was written directly into it.
TEST_F(XMLWriterTest, EndTagsFollowTheLayoutOfNewLinesAndText) {
    struct Case {
        const char* name;
        // The builders never close anything themselves: end tags come from a later write to an
        // outer element or from FinishDocument.
        void (*build)(TXMLWriter& writer);
        std::string body;
    } cases[] = {
        {"a parent on its own line with a child holding text",
         [](TXMLWriter& w) {
             TXMLWriterElement* p = w.StartElement(w.fHeaderElement, "P", true);
             w.AddTextElement(p, "C", true, "x");
         },
         "\r\t<P>\r\t\t<C>x</C>\r\t</P>"},
        {"elements without new-line get no breaks or indentation",
         [](TXMLWriter& w) {
             TXMLWriterElement* p = w.StartElement(w.fHeaderElement, "P", false);
             TXMLWriterElement* c = w.StartElement(p, "C", false);
             w.StartElement(c, "D", false);
         },
         "<P><C><D></D></C></P>"},
        {"a second child first closes the first and all open under it",
         [](TXMLWriter& w) {
             TXMLWriterElement* p = w.StartElement(w.fHeaderElement, "P", true);
             TXMLWriterElement* a = w.StartElement(p, "A", true);
             w.StartElement(a, "A1", true);
             // Starting B under p ends A1 and then A, innermost first, before B's start tag goes
             // out.
             w.AddTextElement(p, "B", true, "b");
         },
         "\r\t<P>\r\t\t<A>\r\t\t\t<A1>\r\t\t\t</A1>\r\t\t</A>\r\t\t<B>b</B>\r\t</P>"},
        {"text into a parent closes its open child and ends the parent on the same line",
         [](TXMLWriter& w) {
             TXMLWriterElement* p = w.StartElement(w.fHeaderElement, "P", true);
             w.AddTextElement(p, "C", true, "x");
             // P was started on a new line, yet its own text now comes last, so no break may
             // precede its end tag: that break would become part of the content.
             w.WriteText(p, "t");
         },
         "\r\t<P>\r\t\t<C>x</C>t</P>"},
        {"a line break is a CR in the text",
         [](TXMLWriter& w) {
             TXMLWriterElement* p = w.StartElement(w.fHeaderElement, "P", true);
             w.WriteText(p, "a");
             w.WriteLineBreak(p);
             w.WriteText(p, "b");
         },
         "\r\t<P>a\rb</P>"},
        {"comments start on a new line, unindented, after the open child's end tag",
         [](TXMLWriter& w) {
             TXMLWriterElement* p = w.StartElement(w.fHeaderElement, "P", true);
             w.AddTextElement(p, "C", true, "x");
             // Comment text is written verbatim, without entities, unlike element text.
             w.WriteComment(p, "<kein Titel> & so");
             w.AddTextElement(p, "D", true, "y");
         },
         "\r\t<P>\r\t\t<C>x</C>\r<!-- <kein Titel> & so -->\r\t\t<D>y</D>\r\t</P>"},
        {"hyphens that would end or break a comment get a blank",
         [](TXMLWriter& w) {
             TXMLWriterElement* p = w.StartElement(w.fHeaderElement, "P", false);
             // XML forbids two adjacent hyphens inside a comment. Here "a--b-" becomes "a- -b- "
             // and the closing " -->" follows, which gives the two blanks at the end. A leading
             // hyphen, as in "-a-", needs no blank.
             w.WriteComment(p, "a--b-");
             w.WriteComment(p, "---");
             w.WriteComment(p, "-a-");
             w.WriteComment(p, "");
         },
         "<P>\r<!-- a- -b-  -->\r<!-- - - -  -->\r<!-- -a-  -->\r<!--  --></P>"},
        {"control bytes are dropped from comments too",
         [](TXMLWriter& w) {
             TXMLWriterElement* p = w.StartElement(w.fHeaderElement, "P", false);
             // Of the five bytes only 0x01 and 0x1F go; the tab is legal in XML and stays.
             w.WriteComment(p, std::string("a\x01\tb\x1F", 5));
         },
         "<P>\r<!-- a\tb --></P>"},
        {"binary data outside a section is upper-case hexadecimal; nothing for nothing",
         [](TXMLWriter& w) {
             TXMLWriterElement* p = w.StartElement(w.fHeaderElement, "P", true);
             TXMLWriterElement* c = w.StartElement(p, "C", true);
             w.WriteBinary(c, "\x0A\x1B\xFF", 3);
             TXMLWriterElement* e = w.StartElement(p, "E", true);
             // Zero bytes do not count as text, so E still gets its end tag on its own line.
             w.WriteBinary(e, "", 0);
         },
         "\r\t<P>\r\t\t<C>0A1BFF</C>\r\t\t<E>\r\t\t</E>\r\t</P>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto writer = NewWriter();
        c.build(*writer);
        writer->FinishDocument();
        EXPECT_EQ(Body(*writer), c.body);
        ExpectWellFormed(writer->fOutput);
    }
}

TEST_F(XMLWriterTest, EscapingKeepsTextBytesAndDropsBytesXMLCannotHold) {
    struct Case {
        // Strings rather than char pointers, so that a zero byte can be part of a case. The
        // literal for "a", zero, "b" is split because \x00b would otherwise be read as one escape.
        std::string text, written;
    } cases[] = {
        {"\"", "&quot;"},
        {"&", "&amp;"},
        {"'", "&apos;"},
        {"<", "&lt;"},
        {">", "&gt;"},
        {"\r\n\t", "\r\n\t"},
        {"\x80\x8A\xDB\xFF", "\x80\x8A\xDB\xFF"},
        {std::string("a\x00" "b", 3), "ab"},
        {"\x01\x08\x0B\x0C\x1F", ""},
        {"\x7F", "\x7F"},
        {"x<y>&", "x&lt;y&gt;&amp;"},
    };
    for (const Case& c : cases) {
        auto writer = NewWriter();
        // Started without a new line, so the body is just the two tags around the escaped text.
        writer->AddTextElement(writer->fHeaderElement, "T", false, c.text);
        writer->FinishDocument();
        EXPECT_EQ(Body(*writer), "<T>" + c.written + "</T>");
        ExpectWellFormed(writer->fOutput);
    }
}

TEST_F(XMLWriterTest, MacRomanTextReadsBackThroughTheDeclaredEncoding) {
    if (!HaveProgram("xmllint"))
        GTEST_SKIP() << "xmllint is not installed";
    auto writer = NewWriter();
    // In Mac Roman these three bytes are ä, € and é. Read as another encoding they would give
    // other characters or an error, so the test ties the bytes to the encoding named in the
    // header.
    writer->AddTextElement(writer->fHeaderElement, "T", true, "\x8A\xDB\x8E");
    writer->FinishDocument();
    testfiles::TempFolder folder;
    const std::string path = WriteTempFile(folder, "roman.xml", writer->fOutput);
    // Error output is merged in, so a complaint from xmllint shows up in the failed comparison.
    const std::string utf8 = OutputOf("xmllint --encode UTF-8 --xpath 'string(/T)' '" + path + "' 2>&1");
    EXPECT_EQ(utf8, "ä€é\n");
}

TEST_F(XMLWriterTest, FreeingAnUnfinishedDocumentWritesNoEndTags) {
    std::string output;
    auto writer = NewWriter();
    // Set after the header was written, so the copy starts with the first element. It is needed
    // because fOutput belongs to the writer and cannot be read after the reset.
    writer->fCopy = &output;
    TXMLWriterElement* p = writer->StartElement(writer->fHeaderElement, "P", true);
    writer->StartElement(p, "C", true);
    writer.reset();
    EXPECT_EQ(output, "\r\t<P>\r\t\t<C>");
}

TEST_F(XMLWriterTest, SectionsEncryptEveryValueUnderOneKeyAskedOnce) {
    KernelStarted kernel;
    // The second answer must stay unused; a writer that asked for each value would consume it, and
    // the count of questions below would show it.
    PasswordScript script({"geheim", "anders"});
    auto writer = NewWriter();
    TXMLWriterElement* root = writer->StartElement(writer->fHeaderElement, "Zentavo", true);
    TXMLWriterElement* section = writer->StartEncryptedSection(root, true);
    EXPECT_TRUE(writer->IsEncrypted(section));
    EXPECT_EQ(section->fName, "Verschluesselt");
    // A section inside a section is the section itself.
    const size_t length = writer->fOutput.size();
    // The same element comes back and no bytes are written, so callers may open a section without
    // knowing whether they are already in one.
    EXPECT_EQ(writer->StartEncryptedSection(section, true), section);
    EXPECT_EQ(writer->fOutput.size(), length);

    // The empty text matters: it still yields one full block of padding, 8 bytes or 16 digits,
    // rather than an empty element.
    const std::string plainTexts[] = {"Girokonto <1>", "", "12345678901234567890"};
    for (const std::string& text : plainTexts)
        writer->AddTextElement(section, "Name", true, text);
    // An ordinary element inside the section inherits the encryption, for binary data as well as
    // text.
    TXMLWriterElement* nested = writer->StartElement(section, "Daten", true);
    writer->WriteBinary(nested, "\x00\x01\x02", 3);
    writer->FinishDocument();
    EXPECT_EQ(PasswordScript::questions.size(), 1u);
    EXPECT_EQ(PasswordScript::questions[0], XMLPasswordQuestion::kNewPassword);
    ExpectWellFormed(writer->fOutput);

    // Every value is ciphertext in hexadecimal that openssl decrypts with
    // the derived key to the plain bytes.
    std::vector<std::string> cipherHex;
    // The tag is 6 characters long; the value runs from there to the next '<', which hexadecimal
    // digits cannot contain.
    for (size_t at = 0; (at = writer->fOutput.find("<Name>", at)) != std::string::npos; at += 6)
        cipherHex.push_back(writer->fOutput.substr(at + 6, writer->fOutput.find('<', at + 6) - at - 6));
    const size_t data = writer->fOutput.find("<Daten>") + 7;
    cipherHex.push_back(writer->fOutput.substr(data, writer->fOutput.find('<', data) - data));
    // Three names and one binary value; the loop below uses the same index into the plain texts.
    ASSERT_EQ(cipherHex.size(), 4u);
    // The decrypted bytes are compared with the unescaped text, so "<1>" must have been encrypted
    // as it is, not as entities.
    const std::string plains[] = {plainTexts[0], plainTexts[1], plainTexts[2], std::string("\x00\x01\x02", 3)};
    // Skipped only here, so that the checks above also run without openssl.
    if (!HaveProgram("openssl"))
        GTEST_SKIP() << "openssl is not installed";
    const std::string key = DerivedKeyHex("geheim");
    // 16 key bytes give 32 digits; a failed derivation gives an empty string and stops here.
    ASSERT_EQ(key.size(), 32u);
    testfiles::TempFolder folder;
    // Each value is decrypted by a separate run, which works only if no cipher state carries over
    // from one value to the next.
    for (size_t i = 0; i < cipherHex.size(); ++i) {
        SCOPED_TRACE(i);
        // The cipher works on blocks of 8 bytes, which are 16 digits.
        ASSERT_EQ(cipherHex[i].size() % 16, 0u) << cipherHex[i];
        ASSERT_EQ(cipherHex[i].find_first_not_of("0123456789ABCDEF"), std::string::npos);
        const std::string path = WriteTempFile(folder, "c" + std::to_string(i), "");
        OutputOf("printf %s " + cipherHex[i] + " | xxd -r -p > '" + path + "'");
        // The kernel pads as ISO 10126 does (the last byte counts the pad
        // bytes, the others are random), which openssl leaves to the caller.
        std::string plain =
            OutputOf("openssl enc -d -nopad -des-ede-cbc -K " + key + " -iv 0000000000000000 -in '" + path + "'");
        ASSERT_FALSE(plain.empty());
        const auto padding = static_cast<uint8_t>(plain.back());
        // Checked before the resize, where a larger count could wrap the unsigned size. "Girokonto
        // <1>" has 13 bytes, so it is padded by 3 to 16.
        ASSERT_TRUE(padding >= 1 && padding <= 8) << int(padding);
        plain.resize(plain.size() - padding);
        EXPECT_EQ(plain, plains[i]);
    }
}

TEST_F(XMLWriterTest, EachWriterAsksAgainAndACancelWritesNothingOfTheValue) {
    KernelStarted kernel;
    // PasswordScript treats the empty answer as a cancel: the first writer gets "eins", the second
    // is cancelled and then gets "zwei".
    PasswordScript script({"eins", "", "zwei"});
    auto first = NewWriter();
    TXMLWriterElement* a = first->StartEncryptedSection(first->fHeaderElement, false);
    first->AddTextElement(a, "T", false, "x");

    auto second = NewWriter();
    // Opening the section and the element under it asks nothing; a question here would already
    // raise the cancel outside FailureOf.
    TXMLWriterElement* b = second->StartEncryptedSection(second->fHeaderElement, false);
    TXMLWriterElement* t = second->StartElement(b, "T", false);
    const std::string before = second->fOutput;
    const TMAException cancel = FailureOf([&] { second->WriteText(t, "y"); });
    EXPECT_EQ(cancel.error, 0);
    // The same error and message that a cancelled progress raises in the last test.
    EXPECT_EQ(cancel.message, 8519680);
    EXPECT_EQ(second->fOutput, before);
    EXPECT_FALSE(second->HasKey());
    // The next value asks again and goes out.
    second->WriteText(t, "y");
    EXPECT_TRUE(second->HasKey());
    EXPECT_EQ(PasswordScript::questions.size(), 3u);
    // The keys come from "eins" and "zwei", so they must differ; equal keys would mean the writers
    // share one.
    EXPECT_NE(std::memcmp(first->fKey, second->fKey, 16), 0);
}

TEST_F(XMLWriterTest, KeyDerivationErrorsAreRaisedWithTheirCode) {
    // The kernel refuses every entry before it is started.
    PasswordScript script({"geheim"});
    // A password is supplied but no KernelStarted exists, so the failure comes from the derivation
    // and not from a cancel.
    auto writer = NewWriter();
    TXMLWriterElement* section = writer->StartEncryptedSection(writer->fHeaderElement, false);
    TXMLWriterElement* t = writer->StartElement(section, "T", false);
    EXPECT_EQ(FailureOf([&] { writer->WriteText(t, "x"); }).error, -32516);
    EXPECT_FALSE(writer->HasKey());
}

TEST_F(XMLWriterTest, ProgressRedrawsAtTheFirstNineAndEveryTenthIndex) {
    auto writer = NewWriter();
    for (int32_t index = 1; index <= 25; ++index)
        writer->ReportProgress("Konten", index);
    // Indexes 11 to 19 and 21 to 25 reach the writer but not the handler.
    EXPECT_EQ(fProgress->fValues, (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 20}));
    EXPECT_TRUE(fProgress->fRedrawn);
    // The count also advances on calls that do not redraw.
    EXPECT_EQ(writer->fProgressCount, 25);
    // FinishDocument sets the value to the handler's maximum, whatever index was reported last.
    fProgress->SetMaximum(40, true);
    writer->FinishDocument();
    EXPECT_EQ(fProgress->fValues.back(), 40);

    // A cancel is heard at the next redraw.
    auto cancelled = NewWriter();
    // Must follow NewWriter, which has just replaced the handler. The fake reports a cancel once
    // its last value is at least 3, so 1 and 2 pass and the third call raises.
    fProgress->fCancelAtValue = 3;
    cancelled->ReportProgress("Konten", 1);
    cancelled->ReportProgress("Konten", 2);
    const TMAException cancel = FailureOf([&] { cancelled->ReportProgress("Konten", 3); });
    EXPECT_EQ(cancel.error, 0);
    EXPECT_EQ(cancel.message, 8519680);
}

} // namespace
