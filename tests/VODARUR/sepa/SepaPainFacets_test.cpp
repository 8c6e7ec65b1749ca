// The simple types' facet checks one value at a time: which messages come,
// in which order and with which texts, at the edges the schemas draw
// (amount bounds and digits, identifier sets, BIC places, code lists,
// lengths counted in characters). Choices and repetitions close the file.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "SepaPainTestTools.h"

namespace SepaPainFacets_test {

namespace {

namespace ct = SepaPain_001_001_03;
namespace ct2 = SepaPain_001_002_03;
namespace dd1 = SepaPain_008_001_02;
namespace dd2 = SepaPain_008_002_02;
namespace dd3 = SepaPain_008_003_02;
// The early versions.
namespace ct02 = SepaPain_001_001_02;
namespace ct22 = SepaPain_001_002_02;
namespace dd01 = SepaPain_008_001_01;
namespace dd21 = SepaPain_008_002_01;

// One expected message: its key and the texts for "^2" and "^3" ("^0" is the
// element's name, "^1" the value).
struct Message {
    std::string key;
    // Filled only where the message has a second text. The test passes it on even when empty, so
    // every row goes through the same four-argument call.
    std::string second;
    std::string third;
};

// One row of the table. The row holds a factory and not a finished element, because gtest copies
// its parameters and a std::unique_ptr cannot be copied.
struct FacetCase {
    // Becomes the test's name once its blanks and signs are turned into underscores. gtest refuses
    // duplicate names within a suite, so two rows must still differ after that change, not merely
    // in their punctuation.
    const char* name;
    // Called once in each test run, so no value or state passes from one row to another.
    std::function<std::unique_ptr<CXMLValue>()> make;
    // Set on the element byte for byte and repeated as the value in each expected message.
    std::string value;
    // In the order in which the type runs its checks. An empty list also means that Validate must
    // return true.
    std::vector<Message> messages;
};

// The lambda keeps only the pointer and runs long after Make has returned, so element has to be a
// string literal or something else that lives as long. T must derive from CXMLValue for the
// returned pointer to convert.
template <class T>
std::function<std::unique_ptr<CXMLValue>()> Make(const char* element)
{
    return [element] { return std::make_unique<T>(element); };
}

// Like Make, but for amounts, which carry a currency of their own. Without one Validate would also
// report the missing Ccy, and the exact comparison of the texts would fail for a reason that has
// nothing to do with the amount.
template <class Amount>
std::function<std::unique_ptr<CXMLValue>()> MakeAmount()
{
    return [] {
        auto amount = std::make_unique<Amount>("InstdAmt");
        amount->GetCcy()->SetValueCString("EUR");
        return amount;
    };
}

// These patterns are expected message texts and are not run here, so they have to agree with the
// types' own patterns character by character. Inside the brackets the bar is an ordinary
// character, which is why "a+?/-:().,' |Z" passes. The backslash only escapes the sign behind it
// and does not belong to the set, so "A\B" must fail; a regex dialect that reads it literally
// within brackets would let it through.
const std::string kId1 = "([A-Za-z0-9]|[\\+|\\?|/||:|\\(|\\)|\\.|,|'| -]){1,35}";
// Differs from kId1 in having no blank before the closing hyphen. "M 1" therefore fails here and
// passes with kId1, while the bar is allowed in both.
const std::string kId2 = "([A-Za-z0-9]|[\\+|\\?|/||:|\\(|\\)|\\.|,|'-]){1,35}";
// Two letters, two digits, three signs and 1 to 28 more give a length of 8 to 35. "DE98ZZZ" has 7
// characters and fails; "DE98" with 31 letters has 35 and passes, with 32 it has 36 and fails.
const std::string kCreditorId = "[a-zA-Z]{2,2}[0-9]{2,2}([A-Za-z0-9]|[\\+|\\?|/||:|\\(|\\)|\\.|,|'-]){3,3}"
                                "([A-Za-z0-9]|[\\+|\\?|/||:|\\(|\\)|\\.|,|'-]){1,28}";
// Place 7 excludes 0 and 1, place 8 excludes the letter O. The last three places come together or
// not at all, so 8 and 11 characters pass while 9 and 10 fail.
const std::string kBic = "[A-Z]{6,6}[A-Z2-9][A-NP-Z0-9]([A-Z0-9]{3,3}){0,1}";

Message Pattern(const std::string& p)
{
    return {"XMLValidationTextPattern", p, ""};
}
// The range is compared as text, so it needs the blanks around the hyphen, as in "1 - 35".
Message Length(const std::string& range)
{
    return {"XMLValidationTextStringLength", range, ""};
}
// This message needs only the name and the value; the list of permitted codes is not part of it.
const Message kCode{"XMLValidationTextEnumeration", "", ""};
// The sign tells how the value lies to the bound, not what is demanded: "0" against a minimum of
// 0.01 is reported with "<" and "0.01".
Message Below(const std::string& bound)
{
    return {"XMLValidationTextNumberRestriction", "<", bound};
}
Message Above(const std::string& bound)
{
    return {"XMLValidationTextNumberRestriction", ">", bound};
}
// The text is the permitted number, not the number found: "12.345" has three decimals and is
// reported with "2".
Message Fractions(const std::string& n)
{
    return {"XMLValidationTextNumberOfFractions", n, ""};
}
// Again the permitted number. Leading zeros and zeros at the end of the decimals are not counted:
// "1000000000.00" has ten digits and stays within 11, whereas "1234567890.12" has twelve and does
// not.
Message Digits(const std::string& n)
{
    return {"XMLValidationTextTotalNumberOfDigits", n, ""};
}

// Each of these characters takes two bytes in UTF-8, so the text has 70 bytes but 35 characters. A
// length check that counted bytes would reject it against "1 - 35". The lambda is called on the
// spot so that the string can be const.
const std::string kUmlauts35 = [] {
    std::string text;
    for (int i = 0; i < 35; ++i)
        text += "\xC3\xBC";
    return text;
}();

// Builds the table for the parameterized test. Rows mostly come in pairs on either side of a
// limit, so that moving the limit by one place breaks at least one of them. The types of the
// various namespaces take turns, because each namespace has classes of its own and a passing row
// says nothing about its namesake elsewhere.
const std::vector<FacetCase>& FacetCases()
{
    using ct::CSepaActiveOrHistoricCurrencyAndAmountSEPA;
    // Built at the first call and kept. The texts fetched through GetXMLLocalizedText are fixed at
    // that moment, while ComposeXMLText runs within each test. The row with a word for a number
    // shows that the bounds are still checked after the value could not be read: the minimum is
    // reported as well. "1.123456789012345678" breaks two limits at once, with 18 decimals against
    // 17 and 19 digits against 18; with a leading 0 instead of the 1 only the decimals are too
    // many.
    static const std::vector<FacetCase> cases = {
        // Amounts: bounds first, then fraction and total digits.
        {"amount minimum", MakeAmount<CSepaActiveOrHistoricCurrencyAndAmountSEPA>(), "0.01", {}},
        {"amount maximum", MakeAmount<CSepaActiveOrHistoricCurrencyAndAmountSEPA>(), "999999999.99", {}},
        {"amount zero", MakeAmount<CSepaActiveOrHistoricCurrencyAndAmountSEPA>(), "0", {Below("0.01")}},
        {"amount 0.001", MakeAmount<dd2::CSepaActiveOrHistoricCurrencyAndAmountSEPA>(), "0.001",
         {Below("0.01"), Fractions("2")}},
        {"amount above maximum", MakeAmount<dd3::CSepaActiveOrHistoricCurrencyAndAmountSEPA>(), "1000000000",
         {Above("999999999.99")}},
        {"amount of ten digits and two decimals", MakeAmount<ct2::CSepaActiveOrHistoricCurrencyAndAmountSEPA>(),
         "1234567890.12", {Above("999999999.99"), Digits("11")}},
        {"amount with three decimals", MakeAmount<dd1::CSepaActiveOrHistoricCurrencyAndAmountSEPA>(), "12.345",
         {Fractions("2")}},
        {"amount not a number", MakeAmount<CSepaActiveOrHistoricCurrencyAndAmountSEPA>(), "zwölf",
         {{"XMLValidationTextInvalidValue", GetXMLLocalizedText("XMLValidationDecimalExpected"), ""},
          Below("0.01")}},
        // Control sums: 17 fraction digits, 18 in all, no minimum.
        {"control sum zero", Make<ct::CSepaDecimalNumber>("CtrlSum"), "0", {}},
        {"control sum of 17 decimals", Make<ct::CSepaDecimalNumber>("CtrlSum"), "0.12345678901234567", {}},
        {"control sum of 18 digits", Make<dd1::CSepaDecimalNumber>("CtrlSum"), "123456789012345678", {}},
        {"control sum of 19 digits", Make<dd1::CSepaDecimalNumber>("CtrlSum"), "1234567890123456789",
         {Digits("18")}},
        {"control sum of 18 decimals", Make<dd3::CSepaDecimalNumber>("CtrlSum"), "1.123456789012345678",
         {Fractions("17"), Digits("18")}},
        // Codes, compared whole and case-sensitively.
        {"currency EUR", Make<ct::CSepaActiveOrHistoricCurrencyCodeEUR>("Ccy"), "EUR", {}},
        {"currency eur", Make<ct::CSepaActiveOrHistoricCurrencyCodeEUR>("Ccy"), "eur", {kCode}},
        {"currency with blank", Make<dd2::CSepaActiveOrHistoricCurrencyCodeEUR>("Ccy"), "EUR ", {kCode}},
        {"sequence type OOFF", Make<dd1::CSepaSequenceType1Code>("SeqTp"), "OOFF", {}},
        {"sequence type frst", Make<dd1::CSepaSequenceType1Code>("SeqTp"), "frst", {kCode}},
        {"priority NORM", Make<ct::CSepaPriority2Code>("InstrPrty"), "NORM", {}},
        {"scheme name SEPA", Make<dd3::CSepaIdentificationSchemeNameSEPA>("Prtry"), "SEPA", {}},
        {"scheme name other", Make<dd3::CSepaIdentificationSchemeNameSEPA>("Prtry"), "SEPB", {kCode}},
        {"NOTPROVIDED", Make<ct::CSepaOthrIdentificationCode>("Id"), "NOTPROVIDED", {}},
        {"not NOTPROVIDED", Make<dd3::CSepaOthrIdentificationCode>("Id"), "NOTPROVIDE", {kCode}},
        {"SMNDA", Make<dd1::CSepaRestrictedSMNDACode>("Id"), "SMNDA", {}},
        {"local instrument COR1 as code", Make<dd2::CSepaLocalInstrumentSEPACode>("Cd"), "COR1", {kCode}},
        {"local instrument B2B as code", Make<dd2::CSepaLocalInstrumentSEPACode>("Cd"), "B2B", {}},
        {"service level URGP as code", Make<ct2::CSepaServiceLevelSEPACode>("Cd"), "URGP", {kCode}},
        // Lengths in characters.
        {"local instrument COR1 as text", Make<dd3::CSepaExternalLocalInstrument1Code>("Cd"), "COR1", {}},
        {"empty local instrument", Make<dd3::CSepaExternalLocalInstrument1Code>("Cd"), "", {Length("1 - 35")}},
        {"service level URGP as text", Make<ct::CSepaExternalServiceLevel1Code>("Cd"), "URGP", {}},
        {"service level of five", Make<dd1::CSepaExternalServiceLevel1Code>("Cd"), "SEPAX", {Length("1 - 4")}},
        {"35 umlauts", Make<ct::CSepaMax35Text>("Ref"), kUmlauts35, {}},
        {"36 characters", Make<ct::CSepaMax35Text>("Ref"), std::string(36, 'x'), {Length("1 - 35")}},
        {"empty name", Make<dd2::CSepaMax70Text>("Nm"), "", {Length("1 - 70")}},
        // Identifiers: the set of the schemas, tested by the pattern alone.
        {"id of 35", Make<ct::CSepaRestrictedIdentificationSEPA1>("EndToEndId"), std::string(35, 'A'), {}},
        {"id of 36", Make<ct::CSepaRestrictedIdentificationSEPA1>("EndToEndId"), std::string(36, 'A'),
         {Pattern(kId1)}},
        {"id with every sign", Make<ct::CSepaRestrictedIdentificationSEPA1>("MsgId"), "a+?/-:().,' |Z", {}},
        {"id with underscore", Make<ct2::CSepaRestrictedIdentificationSEPA1>("MsgId"), "A_B", {Pattern(kId1)}},
        {"id with ampersand", Make<dd1::CSepaRestrictedIdentificationSEPA1>("MsgId"), "A&B", {Pattern(kId1)}},
        {"id with backslash", Make<dd2::CSepaRestrictedIdentificationSEPA1>("MsgId"), "A\\B", {Pattern(kId1)}},
        {"id with umlaut", Make<dd3::CSepaRestrictedIdentificationSEPA1>("MsgId"), "M\xC3\xBCller",
         {Pattern(kId1)}},
        {"empty id", Make<ct::CSepaRestrictedIdentificationSEPA1>("MsgId"), "", {Pattern(kId1)}},
        {"mandate id with blank", Make<dd2::CSepaRestrictedIdentificationSEPA2>("MndtId"), "M 1", {Pattern(kId2)}},
        {"mandate id with signs", Make<dd3::CSepaRestrictedIdentificationSEPA2>("MndtId"), "M-1/2|+", {}},
        {"mandate id with backslash", Make<dd3::CSepaRestrictedIdentificationSEPA2>("MndtId"), "M\\1",
         {Pattern(kId2)}},
        {"mandate id with blank in 008.001.02", Make<dd1::CSepaRestrictedIdentificationSEPA1>("MndtId"), "M 1", {}},
        {"creditor id", Make<dd1::CSepaRestrictedPersonIdentifierSEPA>("Id"), "DE98ZZZ09999999999", {}},
        {"creditor id of 8", Make<dd2::CSepaRestrictedPersonIdentifierSEPA>("Id"), "de98Z|Z0", {}},
        {"creditor id of 7", Make<dd2::CSepaRestrictedPersonIdentifierSEPA>("Id"), "DE98ZZZ",
         {Pattern(kCreditorId)}},
        {"creditor id of 35", Make<dd3::CSepaRestrictedPersonIdentifierSEPA>("Id"), "DE98" + std::string(31, 'Z'),
         {}},
        {"creditor id of 36", Make<dd3::CSepaRestrictedPersonIdentifierSEPA>("Id"), "DE98" + std::string(32, 'Z'),
         {Pattern(kCreditorId)}},
        {"creditor id with letter for digit", Make<dd3::CSepaRestrictedPersonIdentifierSEPA>("Id"), "DE9XZZZ0999",
         {Pattern(kCreditorId)}},
        {"creditor id with backslash", Make<dd1::CSepaRestrictedPersonIdentifierSEPA>("Id"), "DE98ZZZ\\999",
         {Pattern(kCreditorId)}},
        {"creditor id with blank", Make<dd1::CSepaRestrictedPersonIdentifierSEPA>("Id"), "DE98ZZZ 999",
         {Pattern(kCreditorId)}},
        // BIC, IBAN and numbers.
        {"BIC of 8", Make<ct::CSepaBICIdentifier>("BIC"), "COBADEFF", {}},
        {"BIC of 11", Make<ct::CSepaBICIdentifier>("BIC"), "BYLADEM1001", {}},
        {"BIC of 9", Make<ct::CSepaBICIdentifier>("BIC"), "COBADEFF1", {Pattern(kBic)}},
        {"BIC of 10", Make<ct2::CSepaBICIdentifier>("BIC"), "COBADEFF12", {Pattern(kBic)}},
        {"BIC in lower case", Make<dd1::CSepaBICIdentifier>("BIC"), "cobadeff", {Pattern(kBic)}},
        {"BIC with 0 in place 7", Make<dd2::CSepaBICIdentifier>("BIC"), "COBADE0F", {Pattern(kBic)}},
        {"BIC with 1 in place 7", Make<dd3::CSepaBICIdentifier>("BIC"), "COBADE1F", {Pattern(kBic)}},
        {"BIC with 2 in place 7", Make<dd3::CSepaBICIdentifier>("BIC"), "COBADE2F", {}},
        {"BIC with O in place 8", Make<ct::CSepaAnyBICIdentifier>("BICOrBEI"), "COBADEFO", {Pattern(kBic)}},
        {"IBAN", Make<ct::CSepaIBAN2007Identifier>("IBAN"), "DE02120300000000202051", {}},
        {"IBAN with blank", Make<ct::CSepaIBAN2007Identifier>("IBAN"), "DE02 1203 0000",
         {Pattern("[A-Z]{2,2}[0-9]{2,2}[a-zA-Z0-9]{1,30}")}},
        {"number of payments", Make<dd1::CSepaMax15NumericText>("NbOfTxs"), "123456789012345", {}},
        {"number of payments with sign", Make<dd1::CSepaMax15NumericText>("NbOfTxs"), "+1",
         {Pattern("[0-9]{1,15}")}},
        {"number of payments with blank", Make<ct::CSepaMax15NumericText>("NbOfTxs"), " 1",
         {Pattern("[0-9]{1,15}")}},
        {"country", Make<ct::CSepaCountryCode>("Ctry"), "DE", {}},
        {"country in lower case", Make<ct::CSepaCountryCode>("Ctry"), "de", {Pattern("[A-Z]{2,2}")}},
        {"batch booking", Make<ct::CSepaBatchBookingIndicator>("BtchBookg"), "yes",
         {{"XMLValidationTextInvalidValue", GetXMLLocalizedText("XMLValidationBooleanExpected"), ""}}},
        {"date", Make<dd1::CSepaISODate>("ReqdColltnDt"), "2026-12-18", {}},

        // The early versions. Their amounts check in two orders: minimum,
        // fractions, digits, maximum in the sepade namespaces; minimum,
        // maximum, fractions, digits in the swift ones.
        {"early amount minimum", MakeAmount<ct02::CSepaEuroMax9Amount>(), "0.01", {}},
        {"early amount maximum", MakeAmount<dd01::CSepaEuroMax9Amount>(), "999999999.99", {}},
        {"early amount 0.005", MakeAmount<ct02::CSepaEuroMax9Amount>(), "0.005", {Below("0.01"), Fractions("2")}},
        {"swift amount 0.005", MakeAmount<dd21::CSepaCurrencyAndAmountSDD>(), "0.005",
         {Below("0.01"), Fractions("2")}},
        // Ten digits by the schema's count: the zeros behind the point do not count.
        {"early amount 1000000000.00", MakeAmount<ct02::CSepaEuroMax9Amount>(), "1000000000.00",
         {Above("999999999.99")}},
        {"swift amount 1000000000.00", MakeAmount<ct22::CSepaCurrencyAndAmountSCT>(), "1000000000.00",
         {Above("999999999.99")}},
        {"early amount of ten digits and three decimals", MakeAmount<dd01::CSepaEuroMax9Amount>(),
         "1234567890.123", {Fractions("2"), Digits("11"), Above("999999999.99")}},
        {"swift amount of ten digits and three decimals", MakeAmount<dd21::CSepaCurrencyAndAmountSDD>(),
         "1234567890.123", {Above("999999999.99"), Fractions("2"), Digits("11")}},
        {"referred amount zero", MakeAmount<dd01::CSepaCurrencyAndAmount>(), "0", {}},
        {"referred amount negative", MakeAmount<ct02::CSepaCurrencyAndAmount>(), "-1", {Below("0")}},
        {"referred amount of six decimals", MakeAmount<ct02::CSepaCurrencyAndAmount>(), "1.123456",
         {Fractions("5")}},
        {"referred amount of 18 digits", MakeAmount<dd01::CSepaCurrencyAndAmount>(), "123456789012345678", {}},
        {"referred amount of 19 digits", MakeAmount<dd01::CSepaCurrencyAndAmount>(), "1234567890123456789",
         {Digits("18")}},
        // "0." and 18 digits: 18 digits by the schema's count, the leading zero not among them.
        {"early control sum 0. and 18 decimals", Make<dd01::CSepaDecimalNumber>("CtrlSum"),
         "0.123456789012345678", {Fractions("17")}},
        {"early currency USD as pattern", Make<ct02::CSepaEuroCurrencyCode>("Ccy"), "USD", {Pattern("EUR")}},
        {"early currency EUR as pattern", Make<dd01::CSepaEuroCurrencyCode>("Ccy"), "EUR", {}},
        {"swift currency USD as code", Make<dd21::CSepaCurrencyCodeSDD>("Ccy"), "USD", {kCode}},
        {"swift currency EUR as code", Make<ct22::CSepaCurrencyCodeSCT>("Ccy"), "EUR", {}},
        {"IdTp sepa as pattern", Make<dd01::CSepaRestrictedSEPACodeText>("IdTp"), "sepa", {Pattern("SEPA")}},
        {"IdTp with blank as pattern", Make<dd01::CSepaRestrictedSEPACodeText>("IdTp"), "SEPA ", {Pattern("SEPA")}},
        {"IdTp sepa as code", Make<dd21::CSepaRestrictedSEPACode>("IdTp"), "sepa", {kCode}},
        {"SMNDA as pattern", Make<dd01::CSepaRestrictedSMNDACodeText>("Id"), "SMND", {Pattern("SMNDA")}},
        {"grouping MIXD in sepade", Make<ct02::CSepaGrouping2Code>("Grpg"), "MIXD", {kCode}},
        {"grouping GRPD in swift", Make<ct22::CSepaGrouping1CodeSCT>("Grpg"), "GRPD", {kCode}},
        {"grouping MIXD in swift", Make<dd21::CSepaGrouping1CodeSDD>("Grpg"), "MIXD", {}},
        {"swift local instrument COR1", Make<dd21::CSepaLocalInstrumentCodeSDD>("Cd"), "COR1", {kCode}},
        {"swift local instrument CORE", Make<dd21::CSepaLocalInstrumentCodeSDD>("Cd"), "CORE", {}},
        {"category purpose WHLD", Make<ct22::CSepaPaymentCategoryPurpose1Code>("CtgyPurp"), "WHLD", {}},
        {"category purpose OTHR", Make<dd21::CSepaPaymentCategoryPurpose1Code>("CtgyPurp"), "OTHR", {kCode}},
        {"purpose of 36", Make<ct22::CSepaExternalPurposeCode>("Cd"), std::string(36, 'X'), {Length("1 - 35")}},
        {"house number of 17", Make<ct02::CSepaMax16Text>("BldgNb"), std::string(17, '1'), {Length("1 - 16")}},
        {"signature of 1026", Make<dd01::CSepaMax1025Text>("ElctrncSgntr"), std::string(1026, 's'),
         {Length("1 - 1025")}},
        // The identifiers P1 (no blank) and P2 (blank) with the schemas' sets.
        {"P1 with every sign", Make<ct22::CSepaRestrictedIdentification1>("MsgId"), "a+?/-:().,'|Z", {}},
        {"P1 with blank", Make<ct22::CSepaRestrictedIdentification1>("MsgId"), "A B", {Pattern(kId2)}},
        {"P1 with backslash", Make<dd21::CSepaRestrictedIdentification1>("MndtId"), "A\\B", {Pattern(kId2)}},
        {"P1 with umlaut", Make<dd21::CSepaRestrictedIdentification1>("PmtInfId"), "M\xC3\xBCller",
         {Pattern(kId2)}},
        {"P1 of 36", Make<ct22::CSepaRestrictedIdentification1>("InstrId"), std::string(36, '1'), {Pattern(kId2)}},
        {"P2 with blank and bar", Make<ct22::CSepaRestrictedIdentification2>("EndToEndId"), "A |B", {}},
        {"P2 with backslash", Make<dd21::CSepaRestrictedIdentification2>("EndToEndId"), "A\\B", {Pattern(kId1)}},
        {"P2 with ampersand", Make<ct22::CSepaRestrictedIdentification2>("PmtInfId"), "A&B", {Pattern(kId1)}},
        {"early id with backslash and umlaut", Make<ct02::CSepaMax35Text>("EndToEndId"), "\\\xC3\xBC", {}},
        {"swift creditor id", Make<dd21::CSepaRestrictedIdentification3>("Id"), "DE98ZZZ09999999999", {}},
        {"swift creditor id of 8", Make<dd21::CSepaRestrictedIdentification3>("Id"), "de98zzz0", {}},
        {"swift creditor id with bar", Make<dd21::CSepaRestrictedIdentification3>("Id"), "DE98ZZZ|999",
         {Pattern("[a-zA-Z]{2,2}[0-9]{2,2}[a-zA-Z0-9]{3,3}[a-zA-Z0-9]{1,28}")}},
        {"early BIC with 0 in place 7", Make<dd01::CSepaBICIdentifier>("BIC"), "COBADE0F", {Pattern(kBic)}},
        {"early IBAN in lower case", Make<dd01::CSepaIBANIdentifier>("IBAN"), "de02120300000000202051", {}},
        {"early number of payments", Make<ct02::CSepaMax15NumericText>("NbOfTxs"), "007", {}},
    };
    // The reference stays valid because the table is static; ValuesIn takes its own copy of the
    // rows.
    return cases;
}

// Needs no members, since everything a test uses comes from its row. As each row is a test of its
// own, a failure names the value concerned and the other rows still run.
class SepaPainFacets : public ::testing::TestWithParam<FacetCase> {};

TEST_P(SepaPainFacets, EachFailedCheckAppendsItsMessageInTheTypesOrder)
{
    const FacetCase& c = GetParam();
    std::unique_ptr<CXMLValue> element = c.make();
    // Pointer and length are passed so that the bytes arrive unchanged; the length counts bytes,
    // not characters. Setting an empty text still makes the element present: the row "empty id"
    // expects the pattern message and not the one for a missing element.
    element->SetValue(c.value.data(), static_cast<int32_t>(c.value.size()));
    std::string expected;
    // Puts the expected text together with the same helpers for composing and joining messages, so
    // the test depends neither on their wording nor on the separator between them. What it does
    // check is the key, the arguments and the order.
    for (const Message& m : c.messages)
        AppendXMLErrorLine(expected, ComposeXMLText(m.key, {element->GetName(), c.value, m.second, m.third}));
    std::string errors;
    // The verdict is checked apart from the text, so a type that writes a message and still
    // returns true is caught.
    EXPECT_EQ(element->Validate(errors), c.messages.empty());
    // Comparing the whole text also fixes the order. "1234567890.123" yields the same three
    // messages for both early amount types, but the maximum comes last in one and first in the
    // other.
    EXPECT_EQ(errors, expected);
}

INSTANTIATE_TEST_SUITE_P(Values, SepaPainFacets, ::testing::ValuesIn(FacetCases()),
                         [](const ::testing::TestParamInfo<FacetCase>& info) {
                             // gtest accepts only letters, digits and underscores here. "early
                             // control sum 0. and 18 decimals" becomes
                             // "early_control_sum_0__and_18_decimals", with two underscores for
                             // the point and the blank.
                             std::string name;
                             // The cast to unsigned char in the loop is needed because
                             // std::isalnum is undefined for negative values, which a plain char
                             // may have.
                             for (const char ch : std::string(info.param.name))
                                 name += std::isalnum(static_cast<unsigned char>(ch)) != 0 ? ch : '_';
                             return name;
                         });

// Absence and emptiness are different things: the facet checks run only on an element that has
// been given a value.
TEST(SepaPainSimpleTypes, AnAbsentElementIsNotCheckedAndAMissingCurrencyIsReported)
{
    // No value is set, so the only message is the one for a missing element, with the name as its
    // single argument. The pattern is not reported, though an empty text would not match it.
    ct::CSepaRestrictedIdentificationSEPA1 id("MsgId");
    std::string errors;
    EXPECT_FALSE(id.Validate(errors));
    EXPECT_EQ(errors, ComposeXMLText("XMLValidationNotOptional", {"MsgId"}));
    // With absence permitted, the same untouched element is valid and leaves the text empty.
    id.SetOptional(true);
    // Emptied before every further call, since each comparison is made against the whole text and
    // must not see the messages of the call before.
    errors.clear();
    EXPECT_TRUE(id.Validate(errors));
    EXPECT_EQ(errors, "");

    // Created directly and not through MakeAmount, so that its currency stays unset.
    dd3::CSepaActiveOrHistoricCurrencyAndAmountSEPA amount("InstdAmt");
    // 1.5 keeps within the bounds and digits. The one message left is that of the currency,
    // reported under its own name Ccy and not under InstdAmt.
    amount.SetValueCString("1.5");
    errors.clear();
    EXPECT_FALSE(amount.Validate(errors));
    EXPECT_EQ(errors, ComposeXMLText("XMLValidationNotOptional", {"Ccy"}));
}

TEST(SepaPainChoices, NoneOrTwoAlternativesInAPresentElementAreReportedByTheirNames)
{
    ct::CSepaBranchAndFinancialInstitutionIdentificationSEPA3 agent("DbtrAgt");
    // Makes the element present without choosing an alternative. This is the way to reach the case
    // of none chosen, because setting any value further down would already make a choice.
    agent.GetFinInstnId()->MarkPresent();
    std::string errors;
    EXPECT_FALSE(agent.Validate(errors));
    // The message names the alternatives joined by a hyphen, not the element that holds them.
    EXPECT_EQ(errors, ComposeXMLText("XMLValidationBadChoiceNone", {"BIC-Othr"}));

    // Setting a value deep down is enough to select Othr; none of the elements on the way has to
    // be marked present.
    agent.GetFinInstnId()->GetOthr()->GetId()->SetValueCString("NOTPROVIDED");
    errors.clear();
    EXPECT_TRUE(agent.Validate(errors)) << errors;
    // The getter on the parent is a short cut to the one on the choice. Both must lead to the same
    // element, otherwise a value set by one path would be missed on the other.
    EXPECT_EQ(agent.GetFinInstnId()->GetChoice1()->GetOthr(), agent.GetFinInstnId()->GetOthr());

    // Othr keeps its value, as choosing a second alternative does not clear the first. Validate
    // therefore finds two and reports them.
    agent.GetFinInstnId()->GetBIC()->SetValueCString("COBADEFF");
    errors.clear();
    EXPECT_FALSE(agent.Validate(errors));
    EXPECT_EQ(errors, ComposeXMLText("XMLValidationBadChoiceMore", {"BIC-Othr"}));
}

TEST(SepaPainChoices, TheFormerDebtorAccountOfAMandateIsAnIbanOrSmnda)
{
    dd1::CSepaAmendmentInformationDetailsSDD amendment("AmdmntInfDtls");
    // This single value makes the account and its parents present, and the amendment is valid with
    // nothing else set.
    amendment.GetOrgnlDbtrAcct()->GetId()->GetOthr()->GetId()->SetValueCString("SMNDA");
    std::string errors;
    EXPECT_TRUE(amendment.Validate(errors)) << errors;
    // Overwrites the same element, so the choice still has one alternative and only the code list
    // can fail. The name in the message is that of the innermost Id.
    amendment.GetOrgnlDbtrAcct()->GetId()->GetOthr()->GetId()->SetValueCString("OTHER");
    errors.clear();
    EXPECT_FALSE(amendment.Validate(errors));
    EXPECT_EQ(errors, ComposeXMLText("XMLValidationTextEnumeration", {"Id", "OTHER"}));

    // In this namespace SMNDA is set at the debtor's agent and not at the account.
    dd3::CSepaAmendmentInformationDetailsSDD later("AmdmntInfDtls");
    later.GetOrgnlDbtrAgt()->GetFinInstnId()->GetOthr()->GetId()->SetValueCString("SMNDA");
    // The blank is the point here: the pattern expected below is kId2, which has none. As this is
    // the only message, the SMNDA above must have passed.
    later.GetOrgnlMndtId()->SetValueCString("ALT 1");
    errors.clear();
    EXPECT_FALSE(later.Validate(errors));
    EXPECT_EQ(errors, ComposeXMLText("XMLValidationTextPattern", {"OrgnlMndtId", "ALT 1", kId2}));
}

// One alternative of this choice is itself a list, so two rules meet: how many alternatives are
// chosen, and how many entries the chosen list holds.
TEST(SepaPainChoices, TheEarlyPrivateIdentificationRepeatsInsideItsChoice)
{
    dd01::CSepaParty2Choice org("Id");
    org.GetOrgId()->GetBIC()->SetValueCString("COBADEFF");
    std::string errors;
    EXPECT_TRUE(org.Validate(errors)) << errors;
    // The list demands at least one entry, yet org is valid without any, because BIC has chosen
    // the other alternative. The lower limit counts only once the list is the one chosen.
    EXPECT_EQ(org.GetPrvtId()->fMinOccurs, 1);
    EXPECT_EQ(org.GetPrvtId()->fMaxOccurs, 4);

    ct02::CSepaParty2Choice persons("Id");
    // Present but still without an alternative, so the choice itself is reported before the first
    // entry is added.
    persons.MarkPresent();
    errors.clear();
    EXPECT_FALSE(persons.Validate(errors));
    EXPECT_EQ(errors, ComposeXMLText("XMLValidationBadChoiceNone", {"OrgId-PrvtId"}));
    // Validates after every addition: the first four entries are accepted, the fifth goes beyond
    // the maximum of 4.
    for (const char* number : {"1", "2", "3", "4", "5"}) {
        // The factory supplies the element's name and namespace, so the caller cannot attach an
        // entry under a wrong one; the next two checks confirm both.
        auto* id = ct02::CSepaParty2Choice::CSepaChoice1::NewPrvtId();
        EXPECT_EQ(id->GetName(), "PrvtId");
        EXPECT_EQ(std::string(id->GetNamespace()), "urn:sepade:xsd:pain.001.001.02");
        persons.AddPrvtId(id);
        // Set after the entry was added. The list has to hold this very object and not a copy, or
        // the value would be missing when the fifth entry is read back below.
        id->GetCstmrNb()->SetValueCString(number);
        errors.clear();
        // Turned into a std::string to compare the characters and not the addresses.
        EXPECT_EQ(persons.Validate(errors), std::string(number) != "5") << errors;
    }
    // The text is that of the last round. Its arguments are the name, the number found, the
    // relation demanded and the limit. Unlike in Below and Above, the sign states the rule and not
    // how it was broken.
    EXPECT_EQ(errors, ComposeXMLText("XMLValidationMultipleOccurs", {"PrvtId", "5", "<=", "4"}));
    // Positions count from 1, so 5 is the last entry; a position behind the end gives a null
    // pointer.
    EXPECT_EQ(persons.GetPrvtId(5)->GetCstmrNb()->GetValue(), "5");
    EXPECT_EQ(persons.GetPrvtId(6), nullptr);

    // org still has its BIC, so an entry in the list makes two alternatives. Without a position,
    // GetPrvtId returns the list itself, to which AddElement attaches the entry.
    org.GetPrvtId()->AddElement(dd01::CSepaParty2Choice::CSepaChoice1::NewPrvtId());
    org.GetPrvtId(1)->GetTaxIdNb()->SetValueCString("DE123");
    errors.clear();
    EXPECT_FALSE(org.Validate(errors));
    // The whole list counts as one alternative and appears once in the names.
    EXPECT_EQ(errors, ComposeXMLText("XMLValidationBadChoiceMore", {"OrgId-PrvtId"}));
}

TEST(SepaPainRepetitions, AThirdAddressLineIsOneTooMany)
{
    ct2::CSepaPostalAddressSEPA address("PstlAdr");
    // Adds one line more than the two permitted. Adding does not check the number, so all three
    // are stored and the excess comes to light only in Validate.
    for (const char* text : {"1", "2", "3"}) {
        ct2::CSepaMax70Text* line = ct2::CSepaPostalAddressSEPA::NewAdrLine();
        EXPECT_EQ(line->GetName(), "AdrLine");
        EXPECT_EQ(std::string(line->GetNamespace()), ct2::kNamespaceURN);
        address.AddAdrLine(line);
        // As with the private identifications, the line is filled after it was added and has to be
        // the stored object itself.
        line->SetValueCString(text);
    }
    std::string errors;
    EXPECT_FALSE(address.Validate(errors));
    EXPECT_EQ(errors, ComposeXMLText("XMLValidationMultipleOccurs", {"AdrLine", "3", "<=", "2"}));
    // The surplus line remains readable after the failed validation; nothing is cut off at the
    // limit.
    EXPECT_EQ(address.GetAdrLine(3)->GetValue(), "3");
    EXPECT_EQ(address.GetAdrLine(4), nullptr);
}

} // namespace

}  // namespace SepaPainFacets_test
