// The facet checks of the camt simple types on single elements, as one table
// of edge cases, and the texts they leave: element name, value and the limit
// as the validation texts' placeholders.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "SepaCamt_052_001_02.h"

namespace SepaCamtSimpleTypes_test {

using namespace SepaCamt_052_001_02;
using ::testing::HasSubstr;

namespace {

// Counts copies of text, not bytes: 35 copies of the two-byte UTF-8 letter \xC3\xBC make 70 bytes
// but 35 characters. Zero or a negative count gives an empty string.
std::string Repeat(const std::string& text, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}

using MakeElement = CXMLValue* (*)();

// Gives every element type a plain function of the same signature, so that a table row can name
// its type through a MakeElement pointer. The element is called "E", the name the failure texts
// are searched for, and the caller owns it.
template <class T>
CXMLValue* Make()
{
    return new T("E");
}

// An amount whose currency is set.
CXMLValue* MakeAmountInEuro()
{
    // Without Ccy the amount would fail whatever its value, see
    // AmountCurrencyIsRequiredAndChecked. With it set, a row's result depends on the value alone.
    auto* amount = new CSepaActiveOrHistoricCurrencyAndAmount("E");
    amount->Ccy->SetValueCString("EUR");
    return amount;
}

// One row of the table and one test. The label becomes part of the test's name, so it must be
// unique and hold nothing but letters, digits and underscores.
struct EdgeCase {
    const char* label;
    MakeElement make;
    std::string value;
    bool valid;
    // Null in a failing row too, where the limit is not looked at: BicOf10 must fail, but just the
    // element name and the value are searched for in its text.
    const char* limit; // the third placeholder of the failure text, if any
};

// Digit limits count both sides of the point: "1234567890123.45678" has 13 + 5 = 18 digits and
// passes, "12345678901234.56789" has 14 + 5 = 19 and fails. Trailing zeros of the fraction do not
// count, so "1.000000" passes the limit of 5 fraction digits that "10.123456" breaks with six.
// Text lengths count characters, so 35 umlauts of 70 bytes still fit into 35.
const EdgeCase kEdgeCases[] = {
    {"AmountMinusCent", MakeAmountInEuro, "-0.01", false, "< 0"},
    {"AmountZero", MakeAmountInEuro, "0", true, nullptr},
    {"AmountMinusZero", MakeAmountInEuro, "-0", true, nullptr},
    {"AmountMinusZeroWithFraction", MakeAmountInEuro, "-0.000", true, nullptr},
    {"AmountSixFractionDigits", MakeAmountInEuro, "10.123456", false, "5"},
    {"AmountTrailingZeros", MakeAmountInEuro, "1.000000", true, nullptr},
    {"Amount19Digits", MakeAmountInEuro, "1234567890123456789", false, "18"},
    {"Amount18Digits", MakeAmountInEuro, "1234567890123.45678", true, nullptr},
    {"ImpliedAmountNegative", Make<CSepaImpliedCurrencyAndAmount>, "-5", false, "< 0"},
    {"ImpliedAmount19Digits", Make<CSepaImpliedCurrencyAndAmount>, "12345678901234.56789", false, "18"},
    {"DecimalNumberNegative", Make<CSepaDecimalNumber>, "-1.5", true, nullptr},
    {"DecimalNumber18FractionDigits", Make<CSepaDecimalNumber>, "0.123456789012345678", false, "17"},
    {"NumberOnePointZero", Make<CSepaNumber>, "1.0", true, nullptr},
    {"NumberPointOnly", Make<CSepaNumber>, "1.", true, nullptr},
    {"NumberOneFractionDigit", Make<CSepaNumber>, "1.5", false, "0"},
    {"PercentageRate11Digits", Make<CSepaPercentageRate>, "1.2345678901", true, nullptr},
    {"PercentageRate12Digits", Make<CSepaPercentageRate>, "12.2345678901", false, "11"},
    {"BaseOneRate11FractionDigits", Make<CSepaBaseOneRate>, "0.12345678901", false, "10"},
    {"Max35Text35Umlauts", Make<CSepaMax35Text>, Repeat("\xC3\xBC", 35), true, nullptr},
    {"Max35Text36Characters", Make<CSepaMax35Text>, std::string(36, 'x'), false, "1 - 35"},
    {"Max35TextEmpty", Make<CSepaMax35Text>, "", false, "1 - 35"},
    {"Max4TextOf5", Make<CSepaMax4Text>, "ABCDE", false, "1 - 4"},
    {"Max2048Text", Make<CSepaMax2048Text>, std::string(2048, 'x'), true, nullptr},
    {"ClearingSystemCodeOf6", Make<CSepaExternalClearingSystemIdentification1Code>, "DEBLZX", false, "1 - 5"},
    {"CreditDebitLowerCase", Make<CSepaCreditDebitCode>, "crdt", false, nullptr},
    {"CreditDebitCRDT", Make<CSepaCreditDebitCode>, "CRDT", true, nullptr},
    {"CreditDebitDBIT", Make<CSepaCreditDebitCode>, "DBIT", true, nullptr},
    {"TaxPeriodLast", Make<CSepaTaxRecordPeriod1Code>, "HLF2", true, nullptr},
    {"BicOf8", Make<CSepaBICIdentifier>, "DEUTDEFF", true, nullptr},
    {"BicOf9", Make<CSepaBICIdentifier>, "DEUTDEFF5", false, "[A-Z]{6,6}[A-Z2-9][A-NP-Z0-9]([A-Z0-9]{3,3}){0,1}"},
    {"BicOf10", Make<CSepaBICIdentifier>, "DEUTDEFF50", false, nullptr},
    {"BicOf11", Make<CSepaBICIdentifier>, "DEUTDEFF500", true, nullptr},
    {"BicLowerCase", Make<CSepaBICIdentifier>, "deutdeff", false, nullptr},
    {"BicLetterOAsLocation", Make<CSepaAnyBICIdentifier>, "DEUTDEFO", false, nullptr},
    {"BicUmlaut", Make<CSepaBICIdentifier>, "DEUTD\xC3\x84" "FF", false, nullptr},
    {"IbanAnyCheckDigits", Make<CSepaIBAN2007Identifier>, "DE00123456781234567890", true, nullptr},
    {"IbanLowerCaseBody", Make<CSepaIBAN2007Identifier>, "GB29nwbk60161331926819", true, nullptr},
    {"IbanBodyOf31", Make<CSepaIBAN2007Identifier>, "DE12" + std::string(31, '1'), false,
     "[A-Z]{2,2}[0-9]{2,2}[a-zA-Z0-9]{1,30}"},
    {"CurrencyLowerCase", Make<CSepaActiveOrHistoricCurrencyCode>, "eur", false, "[A-Z]{3,3}"},
    {"CountryOf3", Make<CSepaCountryCode>, "DEU", false, "[A-Z]{2,2}"},
    {"IsinOf12", Make<CSepaISINIdentifier>, "DE0005140008", true, nullptr},
    {"Max15PlusSigned", Make<CSepaMax15PlusSignedNumericText>, "+123", true, nullptr},
    {"Max15PlusSignedMinus", Make<CSepaMax15PlusSignedNumericText>, "-123", false, "[+]{0,1}[0-9]{1,15}"},
    {"Max5Numeric", Make<CSepaMax5NumericText>, "12345", true, nullptr},
    {"Max15NumericOf16", Make<CSepaMax15NumericText>, std::string(16, '9'), false, "[0-9]{1,15}"},
    // The schema's set [0-9()+\-] holds '+' and '-' and no backslash.
    {"PhoneWithSignsInTheNumber", Make<CSepaPhoneNumber>, "+49-(0)30-12+3", true, nullptr},
    {"PhoneWithBackslash", Make<CSepaPhoneNumber>, "+49-30\\123", false, "\\+[0-9]{1,3}-[0-9()+\\-]{1,30}"},
    {"TrueFalseOne", Make<CSepaTrueFalseIndicator>, "1", true, nullptr},
    {"YesNoYes", Make<CSepaYesNoIndicator>, "yes", false, nullptr},
    {"IsoDate", Make<CSepaISODate>, "2024-02-29", true, nullptr},
    {"IsoDateTime", Make<CSepaISODateTime>, "2024-02-29T23:59:59.123Z", true, nullptr},
};

class SepaCamtEdgeCase : public ::testing::TestWithParam<EdgeCase> {};

// Builds the row's element, gives it the value and validates it once. A valid row must leave the
// error text empty; a failing one must name the element, the value and, where the row gives one,
// the limit.
TEST_P(SepaCamtEdgeCase, ValidatesAsTheSchemaAsks)
{
    const EdgeCase& c = GetParam();
    std::unique_ptr<CXMLValue> element(c.make());
    // The length is passed along, so the element does not depend on a terminating zero.
    element->SetValue(c.value.data(), static_cast<int32_t>(c.value.size()));
    std::string errors;
    EXPECT_EQ(element->Validate(errors), c.valid) << errors;
    // A valid value must not leave so much as a remark behind, and the checks below apply to
    // failure texts alone.
    if (c.valid) {
        EXPECT_EQ(errors, "");
        return;
    }
    // The bytes are the German quotation marks in UTF-8. The literal is split around E because a
    // hex escape takes every hex digit that follows: "\x9EE" would be read as one escape that does
    // not fit a char.
    EXPECT_THAT(errors, HasSubstr("\xE2\x80\x9E" "E" "\xE2\x80\x9C")) << "the element's name";
    EXPECT_THAT(errors, HasSubstr(c.value)) << "the value";
    if (c.limit != nullptr) {
        EXPECT_THAT(errors, HasSubstr(c.limit));
    }
}

// Names each test by its label instead of its index, so a failure reads as .../BicOf9 and keeps
// its name when rows are inserted above it.
INSTANTIATE_TEST_SUITE_P(EdgeCases, SepaCamtEdgeCase, ::testing::ValuesIn(kEdgeCases),
                         [](const auto& info) { return std::string(info.param.label); });

// No value is set here, which makes the element absent; that differs from the Max35TextEmpty row,
// which sets an empty one and fails on the length.
TEST(SepaCamtSimpleType, AbsentElementIsValidOnlyWhenOptional)
{
    for (const bool optional : {true, false}) {
        CSepaMax35Text text("Nm");
        text.SetOptional(optional);
        std::string errors;
        EXPECT_EQ(text.Validate(errors), optional);
        // The text must follow the result: empty for the optional element, filled for the
        // mandatory one.
        EXPECT_EQ(errors.empty(), optional) << errors;
    }
}

// Takes one amount through three states of its currency: missing, malformed, correct. The value
// stays at "10.00", so the change of result comes from Ccy alone. The error text is cleared before
// each further call, so that no message of an earlier state can satisfy a later check.
TEST(SepaCamtSimpleType, AmountCurrencyIsRequiredAndChecked)
{
    CSepaActiveOrHistoricCurrencyAndAmount amount("Amt");
    EXPECT_STREQ(amount.Ccy->GetNamespace(), "urn:iso:std:iso:20022:tech:xsd:camt.052.001.02");
    amount.SetValueCString("10.00");
    std::string errors;
    EXPECT_FALSE(amount.Validate(errors)) << "an amount without Ccy";
    EXPECT_THAT(errors, HasSubstr("Ccy"));

    // The value is present now, so the failure must come from the pattern, and the text must quote
    // both the value and the pattern.
    amount.Ccy->SetValueCString("eur");
    errors.clear();
    EXPECT_FALSE(amount.Validate(errors));
    EXPECT_THAT(errors, HasSubstr("eur"));
    EXPECT_THAT(errors, HasSubstr("[A-Z]{3,3}"));

    amount.Ccy->SetValueCString("EUR");
    errors.clear();
    EXPECT_TRUE(amount.Validate(errors)) << errors;
}

// The value breaks three facets at once: it is negative, has 6 fraction digits where 5 are
// allowed, and has 16 + 6 = 22 digits where 18 are allowed. Validation must not stop at the first
// of them.
TEST(SepaCamtSimpleType, EveryFailingFacetIsReported)
{
    CSepaActiveOrHistoricCurrencyAndAmount amount("Amt");
    amount.Ccy->SetValueCString("EUR");
    amount.SetValueCString("-1234567890123456.789012");
    std::string errors;
    EXPECT_FALSE(amount.Validate(errors));
    EXPECT_THAT(errors, HasSubstr("< 0"));
    // The spaces matter: the value itself contains a 5, and it is quoted in the text, so a bare
    // "5" would match without the limit being reported.
    EXPECT_THAT(errors, HasSubstr(" 5 "));
    EXPECT_THAT(errors, HasSubstr(" 18 "));
    // Three lines need two separators; a line break after the last message would make it three.
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 2) << "one line per failing facet:\n" << errors;
}

// Walks one object through none, one and two alternatives. Being optional excuses the empty state
// and nothing more: the last step must fail although the type is still optional.
TEST(SepaCamtChoice, ExactlyOneAlternativeUnlessTheChoiceTypeIsAbsent)
{
    CSepaAccountIdentification4Choice id("Id");
    std::string errors;
    EXPECT_FALSE(id.Validate(errors)) << "a mandatory choice type without element";

    id.SetOptional(true);
    errors.clear();
    EXPECT_TRUE(id.Validate(errors)) << errors;

    // Giving the IBAN a value is what selects this alternative; there is no separate call to
    // choose one.
    id.GetIBAN()->SetValueCString("DE02120300000000202051");
    errors.clear();
    EXPECT_TRUE(id.Validate(errors)) << errors;

    // The value is set one level deeper, on Id inside Othr. That is enough to make Othr present,
    // and so a second alternative next to the IBAN.
    id.GetOthr()->GetId()->SetValueCString("1234");
    errors.clear();
    EXPECT_FALSE(id.Validate(errors)) << "both alternatives";
}

// NewUstrd returns an element that already has its name and namespace, and AddUstrd hands it to
// the holder.
TEST(SepaCamtRepeated, AdderTakesOverAndIgnoresNull)
{
    CSepaRemittanceInformation5 remittance("RmtInf");
    remittance.AddUstrd(nullptr);
    EXPECT_TRUE(remittance.Ustrd->GetElements().empty());
    CSepaMax140Text* line = CSepaRemittanceInformation5::NewUstrd();
    EXPECT_EQ(line->GetName(), "Ustrd");
    EXPECT_STREQ(line->GetNamespace(), "urn:iso:std:iso:20022:tech:xsd:camt.052.001.02");
    line->SetValueCString("Zweck");
    // The holder owns the line from here on, so the test must not delete it.
    remittance.AddUstrd(line);
    // Occurrences are numbered from 1, and the pointer must be the one handed in, not that of a
    // copy.
    EXPECT_EQ(remittance.GetUstrd(1), line);
    EXPECT_TRUE(remittance.IsPresent()) << "a present occurrence makes its holder present";
}

} // namespace

}  // namespace SepaCamtSimpleTypes_test
