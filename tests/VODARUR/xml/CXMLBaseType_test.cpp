// Elements and values: reading an element (keys and positions), white-space
// modes, presence, texts and the kernel strings of values.
#include <gtest/gtest.h>

#include <string>

#include "CException_AC.h"
#include "CXMLBaseType.h"
#include "CXMLSequence.h"
#include "CXMLSimpleTypes.h"
#include "ParamNames.h"
#include "XMLTestTools.h"

namespace CXMLBaseType_test {

namespace {

using xmltest::StringStream;

// An element "Nm" with one declared attribute "Ccy".
struct NmElement {
    // The attribute is also kept as a plain pointer, so that a test can look at its value after
    // the element has been read.
    NmElement() : ccy(new CXMLTextElement("Ccy"))
    {
        ccy->SetOptional(true);
        element.AddAttribute(ccy);
    }
    CXMLTextElement element{"Nm"};
    CXMLTextElement* ccy;
};

// What was read before a failure stays in the element, so present, value and ccy are given for
// failing cases as well.
struct ReadCase {
    const char* name;
    const char* input;
    const char* failure; // reason key, "301" for the end of the data, "" for none
    int32_t position;    // where the stream stands afterwards
    bool present;
    const char* value;
    const char* ccy;
};

// Positions count characters from the start of the input: "<Nm>abc</Nm>" ends at 4 + 3 + 5 = 12.
// Another element or the parent's end tag is no failure: the stream stays at 0 so that the next
// reader finds the tag untouched. Prefixes are ignored and need not agree between start and end
// tag. On a failure the stream stays where reading stopped, as at 8 in "<Nm Ccy>1</Nm>", just
// behind the ">" found in place of the equal sign.
const ReadCase kReadCases[] = {
    {"plain", "<Nm>abc</Nm>", "", 12, true, "abc", ""},
    {"white_space_before", " \n\t<Nm>abc</Nm >", "", 16, true, "abc", ""},
    {"prefixes", "<ns:Nm>abc</ns:Nm>", "", 18, true, "abc", ""},
    {"end_tag_prefix_only", "<Nm>abc</x:Nm>", "", 14, true, "abc", ""},
    {"empty_element_tag", "<Nm/>", "", 5, true, "", ""},
    {"empty_element_with_attribute", "<Nm Ccy=\"EUR\" />", "", 16, true, "", "EUR"},
    {"start_and_end_tag", "<Nm></Nm>", "", 9, true, "", ""},
    {"attribute", "<Nm Ccy=\"EUR\">1</Nm>", "", 20, true, "1", "EUR"},
    {"attribute_single_quotes_entity", "<Nm Ccy='E&amp;R'>1</Nm>", "", 24, true, "1", "E&R"},
    {"attribute_prefixed", "<Nm x:Ccy = \"USD\">1</Nm>", "", 24, true, "1", "USD"},
    {"undeclared_attributes_dropped", "<Nm xmlns:x=\"u\" a=\"b\">1</Nm>", "", 28, true, "1", ""},
    {"another_element_next", "<Other>x</Other>", "", 0, false, "", ""},
    {"parent_end_tag_next", "</Parent>", "", 0, false, "", ""},
    {"wrong_end_tag", "<Nm>abc</Other>", "XMLParserErrorInvalidClosingTagName", 14, true, "abc", ""},
    {"no_equal_sign", "<Nm Ccy>1</Nm>", "XMLParserErrorAttributeNoEqualSign", 8, false, "", ""},
    {"unquoted_value", "<Nm Ccy=EUR>1</Nm>", "XMLParserErrorAttributeNotQuoted", 8, false, "", ""},
    {"another_element_inside", "<Nm>x<Nm>", "XMLParserErrorMissingClosingTag", 7, true, "x", ""},
    {"slash_without_gt", "<Nm/ >", "XMLParserErrorMissingClosingSign", 5, false, "", ""},
    {"start_tag_unclosed", "<Nm Ccy=\"a\"?>", "XMLParserErrorUnknownSyntax", 12, true, "", "a"},
    {"end_tag_unclosed", "<Nm>a</Nm x>", "XMLParserErrorMissingClosingSign", 11, true, "a", ""},
    {"comment_where_element_expected", "<!-- c --><Nm>", "XMLParserErrorUnknownSyntax", 2, false, "", ""},
    {"text_where_element_expected", "x<Nm>", "XMLParserErrorUnknownSyntax", 1, false, "", ""},
    {"data_ends_in_end_tag", "<Nm>a</Nm", "301", 9, true, "a", ""},
};

class ElementRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ElementRead, GivesKeyPositionAndValue)
{
    const ReadCase& c = GetParam();
    NmElement nm;
    StringStream stream(c.input);
    std::string failure;
    try {
        nm.element.Read(*stream);
    } catch (const CXMLReadException& e) {
        failure = e.GetReason();
        // The exception points at the element that was being read.
        EXPECT_EQ(e.GetElement(), &nm.element);
    } catch (const CException_AC& e) {
        // The end of the data arrives as an error number and not as a reason key; as text it fits
        // the same column, "301".
        failure = std::to_string(e.GetError());
    }
    // Stays empty when nothing is thrown, so this line also checks the cases that should succeed.
    EXPECT_EQ(failure, c.failure);
    EXPECT_EQ(stream->GetPosition(), c.position);
    EXPECT_EQ(nm.element.IsPresent(), c.present);
    EXPECT_EQ(nm.element.GetValue(), c.value);
    EXPECT_EQ(nm.ccy->GetValue(), c.ccy);
}

INSTANTIATE_TEST_SUITE_P(CXMLTag, ElementRead, ::testing::ValuesIn(kReadCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Gives the test a value in replace mode, which is chosen through the base class constructor.
class ReplaceModeValue : public CXMLValue {
public:
    explicit ReplaceModeValue(const char* name) : CXMLValue(name, kReplace) {}
};

TEST(CXMLValue, WhiteSpaceModesNormaliseReadData)
{
    // Holds blanks at both ends and a line break inside a run of blanks, so each of the three
    // modes gives a different result.
    const std::string data = "  a \n  b  ";
    const std::string input = "<Nm>" + data + "</Nm>";
    CXMLTextElement preserve("Nm");
    ReplaceModeValue replace("Nm");
    CXMLReplacementString collapse("Nm");
    for (CXMLValue* value : {static_cast<CXMLValue*>(&preserve), static_cast<CXMLValue*>(&replace),
                             static_cast<CXMLValue*>(&collapse)}) {
        // Reading uses up the stream, so each value gets a new one.
        StringStream stream(input);
        value->Read(*stream);
    }
    EXPECT_EQ(preserve.GetValue(), data);
    // Replacing swaps the line break for a blank and keeps the length: one blank, the former break
    // and two blanks make four between a and b.
    EXPECT_EQ(replace.GetValue(), "  a    b  ");
    // Collapsing also shortens each run to one blank and drops those at the ends.
    EXPECT_EQ(collapse.GetValue(), "a b");
}

TEST(CXMLValue, ZeroBytesOfReadDataAreDropped)
{
    CXMLTextElement nm("Nm");
    // The length is passed because a string made from the bare literal would end at the zero byte.
    // The text before the CDATA section and its content are joined into one value.
    StringStream stream(std::string("<Nm>ab<![CDATA[c\0d]]></Nm>", 27));
    nm.Read(*stream);
    EXPECT_EQ(nm.GetValue(), "abcd");
}

TEST(CXMLValue, PresenceClimbsToTheRootAndNeverGoesBack)
{
    CXMLSequence root("Document");
    auto* group = new CXMLSequence("GrpHdr");
    auto* id = new CXMLTextElement("MsgId");
    group->AddElement(id);
    root.AddElement(group);
    EXPECT_FALSE(root.IsPresent());
    EXPECT_FALSE(root.MustWrite());

    // Setting the innermost value marks its group and the root as present; neither is touched
    // directly.
    id->SetValueCString("1");
    EXPECT_TRUE(group->IsPresent());
    EXPECT_TRUE(root.IsPresent());

    // Clearing the text does not undo the presence, so the element is still written.
    id->SetValue(nullptr, 0);
    EXPECT_TRUE(id->IsPresent()) << "an empty value stays present";
    EXPECT_TRUE(id->MustWrite());
}

TEST(CXMLValue, ValueWithoutSetFailsValidationUnlessOptional)
{
    CXMLTextElement nm("Nm");
    std::string errors;
    EXPECT_FALSE(nm.Validate(errors));
    // The message is the table text with the element's name filled in.
    EXPECT_EQ(errors, ComposeXMLText("XMLValidationNotOptional", {"Nm"}));
    EXPECT_NE(errors.find("Nm"), std::string::npos);

    nm.SetOptional(true);
    errors.clear();
    EXPECT_TRUE(nm.Validate(errors));
    EXPECT_EQ(errors, "");

    // Not optional, yet valid: what counts is that a value was set, not that it has content.
    CXMLTextElement empty("Nm");
    empty.SetValue(nullptr, 0);
    EXPECT_TRUE(empty.Validate(errors));
}

TEST(CXMLValue, KernelStringsConvertMacRoman)
{
    CXMLTextElement nm("Nm");
    // The literal is split before the e, which is a hex digit and would otherwise be read as part
    // of the \xA7 escape.
    nm.SetValueStr255(CStr255_AC("Gr\x9F\xA7" "e")); // Mac OS Roman ü ß
    EXPECT_EQ(nm.GetValue(), "Gr\xC3\xBC\xC3\x9F" "e");
    EXPECT_EQ(std::string(nm.GetValueStr255().View()), "Gr\x9F\xA7" "e");

    nm.SetValueCString("\xC5\x82"); // ł has no Mac OS Roman form
    // One character without a counterpart empties the whole result; it is neither replaced nor
    // left out.
    EXPECT_EQ(nm.GetValueStr255().Length(), 0);
    // The first byte of a two-byte sequence without its second.
    nm.SetValueCString("\xC3");
    EXPECT_EQ(nm.GetValueStr255().Length(), 0) << "not UTF-8";

    nm.SetValueCString(std::string(300, 'x').c_str());
    // Cut to 255, the most that a one-byte length can count.
    EXPECT_EQ(nm.GetValueStr255().Length(), 255);
}

TEST(XMLTexts, EveryKeyHasAText)
{
    // A key without a text is returned unchanged, so a result that equals its key shows a missing
    // entry.
    for (const char* key :
         {"XMLParserErrorText", "XMLParserErrorUnknownSyntax", "XMLParserErrorMissingClosingSign",
          "XMLParserErrorMissingClosingTag", "XMLParserErrorInvalidClosingTagName",
          "XMLParserErrorAttributeNoEqualSign", "XMLParserErrorAttributeNotQuoted", "XMLParserErrorUnknownDtdSyntax",
          "XMLParserErrorNestingTooDeep", "kXMLParserErrorEncoding", "XMLValidationNotOptional",
          "XMLValidationTextPattern", "XMLValidationTextEnumeration", "XMLValidationTextInvalidValue",
          "XMLValidationTextStringLength", "XMLValidationTextNumberRestriction",
          "XMLValidationTextTotalNumberOfDigits", "XMLValidationTextNumberOfFractions",
          "XMLValidationDecimalExpected", "XMLValidationDateExpected", "XMLValidationBooleanExpected",
          "XMLValidationBadChoiceNone", "XMLValidationBadChoiceMore", "XMLValidationMultipleOccurs"})
        EXPECT_NE(GetXMLLocalizedText(key), key);
    EXPECT_EQ(GetXMLLocalizedText("NoSuchXMLKey"), "NoSuchXMLKey");
    // A key of this length gives an empty text and not itself, unlike the short unknown key above.
    EXPECT_EQ(GetXMLLocalizedText(std::string(1024, 'k')), "");
}

TEST(XMLTexts, PlaceholdersAreFilledOnceFromTheText)
{
    CXMLTextElement nm("Nm");
    // The value looks like placeholders itself. A second pass over the filled text would replace
    // them, with the pattern among others.
    nm.SetValueCString("^2 and ^0");
    std::string errors = "earlier";
    nm.AppendPatternError(errors, "[A-Z]{3,3}");
    // The error is added on a new line after the text already there, so several failures can be
    // gathered in one string.
    const std::string expected =
        "earlier\n" + ComposeXMLText("XMLValidationTextPattern", {"Nm", "^2 and ^0", "[A-Z]{3,3}"});
    EXPECT_EQ(errors, expected);
    EXPECT_NE(errors.find("^2 and ^0"), std::string::npos) << "a value's placeholders stay";
    EXPECT_NE(errors.find("[A-Z]{3,3}"), std::string::npos);

    errors.clear();
    nm.AppendStringLengthError(errors, 1, 35);
    // Both limits appear in the message as a range.
    EXPECT_NE(errors.find("1 - 35"), std::string::npos);

    // Built by hand, without reading anything: its text must hold both the element's name and the
    // localized reason.
    const CXMLReadException failure(&nm, XMLParserError::kMissingClosingTag);
    const std::string text = failure.GetErrorText();
    EXPECT_NE(text.find("Nm"), std::string::npos);
    EXPECT_NE(text.find(GetXMLLocalizedText(XMLParserError::kMissingClosingTag)), std::string::npos);
}

} // namespace

}  // namespace CXMLBaseType_test
