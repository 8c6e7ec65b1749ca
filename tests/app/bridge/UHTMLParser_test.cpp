// Bank messages with formatting tags into a real text view offscreen: the
// text and its face runs read back from the view for the documented cases
// (faces, lists nested and numbered, stray and crossed closing tags, tags
// that are only text), the plain form cut to the view's maximum, and a
// message of 100,000 opening tags that must neither exhaust the stack nor
// lose its text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BridgeViewEnvironment.h"
#include "UHBCIOutputHandler.h"
#include "UHTMLParser.h"
#include "UTEView.h"
#include "ui/TextView.h"
#include "resources/MemoryManager.h"
#include "ui/Views.h"

namespace bridge_html_parser_test {

// A run of characters with one face; "\r" for a line break, "*" for the
// bullet.
struct TextRun {
    std::string text;
    int face;
    friend bool operator==(const TextRun&, const TextRun&) = default;
};
std::ostream& operator<<(std::ostream& out, const TextRun& run) { return out << "(\"" << run.text << "\", " << run.face << ")"; }

class BankMessageView : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(bridgetest::MakeBridgeApplication());
        ASSERT_EQ(ui::CreateNewWindow(6, ui::kWindowCompositingAttribute, cg::Rect{{60, 60}, {400, 300}}, fWindow),
                  ui::noErr);
        TextStyle style;
        RGBColor black;
        SetRGB(black, 0, 0, 0);
        SetTextStyle(style, 0, 0, 12, black);
        const int16_t margins[4] = {2, 2, 2, 2};
        fView = static_cast<TTEView*>(NewObjectOfClass(&TTEView::ClassRef()));
        fView->InitTEView(nullptr, VPoint{}, VPoint{200, 300}, kSizeFixed, kSizeFixed, style, 0, true, true,
                          margins);
        fView->AttachHIView();
        ASSERT_NE(fView->fHIView, nullptr);
        ui::HIViewAddSubview(ui::GetContentView(fWindow), fView->fHIView);
        fHandler = static_cast<THBCIOutputHandler*>(NewObjectOfClass(&THBCIOutputHandler::ClassRef()));
        fHandler->InitHBCIOutputHandler();
    }
    void TearDown() override
    {
        fHandler->Free();
        fView->Free();
        ui::DisposeWindow(fWindow);
        bridgetest::FreeBridgeApplication();
    }
    void Show(const std::string& message, bool structured)
    {
        fHandler->ShowBankMessage(reinterpret_cast<const uint8_t*>(message.data()),
                                  static_cast<int16_t>(message.size()), fView, structured);
    }
    std::vector<TextRun> Runs()
    {
        const std::u16string text = ui::TextViewGetText(fView->fHIView);
        std::vector<TextRun> runs;
        for (size_t i = 0; i < text.size(); ++i) {
            char16_t c = text[i];
            const char shown = c == u'\u2022' ? '*' : (c == u'\n' || c == u'\u2029' || c == u'\r') ? '\r'
                                                                                                      : static_cast<char>(c);
            // The editor keeps no face of its own on a paragraph end: a break
            // belongs to the run before it.
            const int face = shown == '\r' ? (runs.empty() ? 0 : runs.back().face)
                                            : ui::TextViewStyleAt(fView->fHIView, static_cast<int32_t>(i)).face & 7;
            if (runs.empty() || runs.back().face != face)
                runs.push_back({std::string(), face});
            runs.back().text += shown;
        }
        return runs;
    }

    ui::WindowRef fWindow = nullptr;
    TTEView* fView = nullptr;
    THBCIOutputHandler* fHandler = nullptr;
};

TEST_F(BankMessageView, StructuredTextsGiveTheirTextAndFaces)
{
    struct Case {
        const char* message;
        std::vector<TextRun> runs;
    };
    const Case cases[] = {
        {"a<b>b</b>c", {{"a", 0}, {"b", 1}, {"c", 0}}},
        {"<i>x</i><u>y</u>", {{"x", 2}, {"y", 4}}},
        {"<b><i>z</i></b>", {{"z", 3}}},
        // The second item nests in the unclosed first, indented to its text,
        // and counts 1 again: the counter advances when an item ends.
        {"<ol><li>x<li>y</ol>", {{"\r  1. x\r     1. y", 0}}},
        {"<ol><li>x</li><li>y</li></ol>", {{"\r  1. x\r  2. y", 0}}},
        {"<ul><li>x</li><li>y</li></ul>", {{"\r  * x\r  * y", 0}}},
        // An outer list keeps its counter across an inner one.
        {"<ol><li>a<ul><li>b</li></ul></li><li>c</li></ol>", {{"\r  1. a\r    * b\r  2. c", 0}}},
        // An item inside a face element still advances its list.
        {"<ol><b><li>a</li></b><li>c</li></ol>", {{"\r", 0}, {"  1. a\r", 1}, {"  2. c", 0}}},
        {"x</b>y", {{"xy", 0}}},
        // "</i>" ends the bold element and is dropped at the top level.
        {"<b>x</i>y</b>", {{"x", 1}, {"y", 0}}},
        {"<BR><p class=x></p><br/>&amp;", {{"<BR><p class=x></p><br/>&amp;", 0}}},
        {"ab<", {{"ab<", 0}}},
        {"ab<b", {{"ab<b", 0}}},
        {"ab<b>", {{"ab", 0}}},
        {"a<br>b<p>c", {{"a\rb\r\rc", 0}}},
        // A break inside an item goes on under the item's text.
        {"<ul><li>a<br>b</li></ul>", {{"\r  * a\r    b", 0}}},
        {"<b><br>x</b>", {{"\r", 0}, {"x", 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        fView->SetTextString("");
        Show(c.message, true);
        EXPECT_EQ(Runs(), c.runs);
    }
}

TEST_F(BankMessageView, AnEmptyStructuredTextLeavesTheViewAsItWas)
{
    fView->SetTextString("da");
    Show("", true);
    EXPECT_EQ(Runs(), (std::vector<TextRun>{{"da", 0}}));
}

TEST_F(BankMessageView, APlainTextStandsAsItIsAndIsCutToTheMaximum)
{
    fView->fMaximumLength = 8;
    Show("a<b>b</b>c and more", false);
    EXPECT_EQ(Runs(), (std::vector<TextRun>{{"a<b>b</b", 0}}));
}

TEST(HTMLParserDepth, DeepNestingIsBoundedAndKeepsTheText)
{
    // Without a view: the pieces are collected.
    struct Collector : THTMLParser {
        std::string text;
        std::vector<uint8_t> faces;
        void InsertString(std::string_view piece, uint8_t style) override
        {
            text += piece;
            faces.insert(faces.end(), piece.size(), style);
        }
    };
    constexpr int kTags = 100000;
    std::string message;
    for (int i = 0; i < kTags; ++i)
        message += "<b>";
    message += "x";
    for (int i = 0; i < kTags; ++i)
        message += "</b>";
    mm::Handle handle = mm::NewHandleFromBytes(message.data(), static_cast<int32_t>(message.size()));
    ASSERT_NE(handle, nullptr);
    Collector parser;
    parser.InitHTMLParser(handle, nullptr);
    parser.Convert();
    mm::DisposeHandle(handle);
    // The tags inside the bound are consumed; those beyond it are text, and
    // every closing tag is consumed or dropped.
    std::string expected;
    for (int i = kHTMLMaxDepth; i < kTags; ++i)
        expected += "<b>";
    expected += "x";
    EXPECT_EQ(parser.text, expected);
    ASSERT_FALSE(parser.faces.empty());
    EXPECT_EQ(parser.faces.back(), 1);
}

} // namespace bridge_html_parser_test
