// Value types and facets: decimal and date tables in the C and a German
// locale, date-times in several zones, and facets judged against xmllint with
// a schema of the same facets.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <memory>
#include <string>

#include "CXMLSimpleTypes.h"
#include "ParamNames.h"
#include "XMLTestTools.h"

using vodarur::DMYLong;
using vodarur::TimeLong;

namespace CXMLSimpleTypes_test {

namespace {

using xmltest::StringStream;

DMYLong Date(int16_t year, uint8_t month, uint8_t day)
{
    return DMYLong(year, month, day);
}

// Runs a test under a process locale and puts the old one back.
class LocaleScope {
public:
    // The string returned by setlocale may be overwritten by the next setlocale call, so it is
    // copied into fOld here, before the body switches the locale.
    explicit LocaleScope(const char* name) : fOld(std::setlocale(LC_ALL, nullptr))
    {
        // setlocale returns null for a locale it cannot set and leaves the current one in place,
        // so fActive stays false and the destructor then merely sets the old locale again.
        fActive = std::setlocale(LC_ALL, name) != nullptr;
    }
    ~LocaleScope() { std::setlocale(LC_ALL, fOld.c_str()); }
    bool Active() const { return fActive; }

private:
    std::string fOld;
    bool fActive = false;
};

// Runs each TEST_P below once per locale name. A result that followed the locale's decimal comma
// would pass under "C" and fail under the German locale.
class Locales : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        // The scope belongs to the fixture and not to SetUp, so the locale stays set through the
        // test body and is put back when gtest destroys the fixture.
        fLocale = std::make_unique<LocaleScope>(GetParam());
        // A skip raised in SetUp also keeps the test body from running, so a machine without the
        // German locale reports a skip and not a second run in the old locale.
        if (!fLocale->Active())
            GTEST_SKIP() << "locale " << GetParam() << " is not installed";
    }
    std::unique_ptr<LocaleScope> fLocale;
};

// Uses a fresh element for each call, so no row depends on the value a former row left behind.
std::string Set(double value, int16_t precision)
{
    CXMLDecimalElement amount("Amt");
    amount.SetDouble(value, precision);
    return amount.GetValue();
}

// A positive precision is an upper limit on the fraction digits: trailing zeros go, but one digit
// stays after the point, so 12 at precision 2 gives "12.0" and 1234.5 gives "1234.5". Precision 0
// still writes the point, as in "12.".
TEST_P(Locales, DecimalFormatting)
{
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(Set(std::nan(""), -1), "NaN");
    EXPECT_EQ(Set(-std::nan(""), 2), "NaN");
    EXPECT_EQ(Set(inf, 2), "INF");
    EXPECT_EQ(Set(-inf, -1), "-INF");
    EXPECT_EQ(Set(1234.5, 2), "1234.5");
    EXPECT_EQ(Set(12.5, 2), "12.5");
    EXPECT_EQ(Set(12, 2), "12.0");
    EXPECT_EQ(Set(0.1, -1), "0.1");
    EXPECT_EQ(Set(12, 0), "12.");
    // The double nearest to 0.005 lies slightly above it, so rounding to two places goes away from
    // zero and gives "-0.01", not "-0.0".
    EXPECT_EQ(Set(-0.005, 2), "-0.01");
    EXPECT_EQ(Set(1e20, 2), "100000000000000000000.0");
    // 1e300 has 301 digits before the point, and the point itself makes 302 characters. A fixed
    // buffer of 256 bytes would cut such a value.
    EXPECT_EQ(Set(1e300, 0).size(), 302u) << "long values are not cut";

    CXMLDecimalElement amount("Amt");
    amount.SetDouble(1234.5, 2);
    // Unlike GetValue, the formatted string keeps the full two digits and takes its separator from
    // the argument: 1234.5 becomes "1234,50" in either locale.
    EXPECT_EQ(std::string(amount.GetFormattedStr255(2, ',').View()), "1234,50");
    EXPECT_DOUBLE_EQ(amount.GetDouble(), 1234.5);
    // Reading stops at the comma and keeps the 1. A conversion that followed the process locale
    // would return 1.5 in the German run.
    amount.SetValueCString("1,5");
    EXPECT_DOUBLE_EQ(amount.GetDouble(), 1.0) << "the point is the only separator";
    amount.SetValueCString("abc");
    EXPECT_DOUBLE_EQ(amount.GetDouble(), 0.0);
}

struct ValidityCase {
    const char* value;
    bool valid;
};

// Checks the verdict of Validate and, for a rejected value, the complete error text. The text is
// composed from the message key with the element name, the value exactly as set and the localized
// reason, so the check does not depend on the wording of a translation.
template <class Element>
void ExpectValidity(const ValidityCase& c, const char* reasonKey)
{
    Element element("V");
    element.SetValueCString(c.value);
    std::string errors;
    EXPECT_EQ(element.Validate(errors), c.valid) << '"' << c.value << '"';
    if (!c.valid) {
        EXPECT_EQ(errors, ComposeXMLText("XMLValidationTextInvalidValue",
                                         {"V", c.value, GetXMLLocalizedText(reasonKey)}));
    }
}

TEST_P(Locales, DecimalValidation)
{
    // The first row names its type so that the element type of the list can be deduced. A sign,
    // surrounding blanks and a missing digit group on one side of the point are allowed, but at
    // least one digit is needed, so "." and "+" fail. An exponent and a comma fail in both
    // locales.
    for (const ValidityCase& c : {ValidityCase{"+.5", true}, {"  12.  ", true}, {"-0.01", true}, {"1234", true},
                                  {"", false}, {".", false}, {"+", false}, {"1,5", false}, {"1e3", false},
                                  {"12a", false}})
        ExpectValidity<CXMLDecimalElement>(c, "XMLValidationDecimalExpected");
}

TEST_P(Locales, DateValidationAndReading)
{
    // A zone suffix is accepted on a plain date, while a leading minus, a one-digit month and an
    // attached time are not.
    for (const ValidityCase& c : {ValidityCase{"2016-11-20", true}, {"2016-11-20Z", true},
                                  {"2016-11-20+01:00", true}, {"-2016-11-20", false}, {"2016-1-20", false},
                                  {"20.11.2016", false}, {"2016-11-20T10:00:00", false}})
        ExpectValidity<CXMLDateElement>(c, "XMLValidationDateExpected");
    // Fraction and zone are optional in a date-time, but the seconds are not: "2016-11-20T10:15"
    // fails.
    for (const ValidityCase& c :
         {ValidityCase{"2016-11-20T10:15:30", true}, {"2016-11-20T10:15:30.123+02:00", true},
          {"2016-11-20T10:15:30Z", true}, {"2016-11-20", false}, {"2016-11-20T10:15", false}})
        ExpectValidity<CXMLDateTimeElement>(c, "XMLValidationDateExpected");

    CXMLDateElement date("D");
    date.SetValueCString("2016-11-20");
    EXPECT_EQ(date.GetDate(), Date(2016, 11, 20));
    // A value that cannot be read as a date yields the zero date and no exception.
    date.SetValueCString("2016-xx");
    EXPECT_EQ(date.GetDate().GetLong(), 0);
    date.SetDate(Date(2017, 1, 2));
    EXPECT_EQ(date.GetValue(), "2017-01-02");

    CXMLDateTimeElement stamp("T");
    stamp.SetValueCString("2016-11-20T10:15:30.123+02:00");
    DMYLong day;
    TimeLong time;
    // The written clock time is returned as it stands: the +02:00 offset is not applied and the
    // .123 fraction is dropped, so 10:15:30.123+02:00 reads as 10:15:30.
    EXPECT_TRUE(stamp.GetDateTime(day, time));
    EXPECT_EQ(day, Date(2016, 11, 20));
    EXPECT_EQ(time, TimeLong(10, 15, 30));
    stamp.SetValueCString("2016-11-20");
    // day and time still hold the results of the successful call, so the zeros expected next prove
    // that a failed read clears both outputs.
    EXPECT_FALSE(stamp.GetDateTime(day, time));
    EXPECT_EQ(day.GetLong(), 0);
    EXPECT_EQ(time, TimeLong(0, 0, 0));
}

// gtest allows only letters, digits and underscores in test names, so "de_DE.UTF-8" cannot serve
// as a suffix unchanged.
INSTANTIATE_TEST_SUITE_P(CXMLSimpleTypes, Locales, ::testing::Values("C", "de_DE.UTF-8"),
                         [](const auto& info) { return paramnames::Identifier(info.param); });

TEST(CXMLBooleanElement, LiteralsAndCollapsedReading)
{
    CXMLBooleanElement flag("BtchBookg");
    for (const auto& [value, truth, valid] : {std::tuple{"true", true, true}, {"1", true, true},
                                              {"false", false, true}, {"0", false, true}, {"TRUE", false, false},
                                              {"yes", false, false}}) {
        flag.SetValueCString(value);
        std::string errors;
        // Reading and validating are separate: "TRUE" and "yes" read as false, and only Validate
        // tells them from a real "false".
        EXPECT_EQ(flag.GetBool(), truth) << value;
        EXPECT_EQ(flag.Validate(errors), valid) << value;
    }
    // The blank before and the line break after the literal must be gone from the stored value,
    // not just ignored by GetBool.
    StringStream stream("<BtchBookg> true\n</BtchBookg>");
    flag.Read(*stream);
    EXPECT_EQ(flag.GetValue(), "true");
    flag.SetBool(false);
    EXPECT_EQ(flag.GetValue(), "false");
}

// The system zone for one test.
class ZoneScope {
public:
    // Sets TZ for the whole process and calls tzset so that the C library takes up the new zone.
    explicit ZoneScope(const char* zone)
    {
        // getenv points into the environment, which the following setenv may change, so the old
        // value is copied first. fHadOld records that the variable existed, because an empty fOld
        // could also come from a TZ set to nothing.
        if (const char* old = std::getenv("TZ"))
            fOld = old, fHadOld = true;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~ZoneScope()
    {
        // A TZ that was not set before is removed again and not set to an empty string, since the
        // C library treats the two differently.
        if (fHadOld)
            ::setenv("TZ", fOld.c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    std::string fOld;
    bool fHadOld = false;
};

// The date is part of the case because the offset of a zone depends on it: Berlin has +01:00 in
// January and +02:00 in July.
struct ZoneCase {
    const char* zone;
    DMYLong date;
    const char* expected;
};

class DateTimeZones : public ::testing::TestWithParam<ZoneCase> {};

TEST_P(DateTimeZones, CarryTheLocalOffset)
{
    const ZoneCase& c = GetParam();
    // Declared outside the block so that the value outlives the ZoneScope. The comparison and the
    // xmllint run then happen with the old zone back in place.
    std::string value;
    {
        ZoneScope zone(c.zone);
        CXMLDateTimeElement stamp("CreDtTm");
        stamp.SetDateTime(c.date, TimeLong(9, 5, 7));
        value = stamp.GetValue();
    }
    EXPECT_EQ(value, c.expected);

    // Stands after the comparison with the expected text, so that check still counts where xmllint
    // is not installed.
    SKIP_WITHOUT_XMLLINT();
    // xmllint gets the schema by its path, so the folder must live until the call below has
    // returned.
    testfiles::TempFolder folder;
    const std::string xsd = folder.File("t.xsd");
    const std::string schema = "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">"
                               "<xs:element name=\"r\" type=\"xs:dateTime\"/></xs:schema>";
    testfiles::WriteFile(xsd, testfiles::Bytes(schema.begin(), schema.end()));
    const auto result = xmltest::XmlLint("<r>" + value + "</r>", "--noout --schema " + xsd);
    EXPECT_EQ(result.status, 0) << result.output;
}

// UTC is written as "Z" and not as "+00:00". The last zone is a POSIX rule, in which hours west of
// Greenwich are positive, so 4:30 there stands for the offset -04:30; it also checks that a
// negative offset keeps its minutes.
const ZoneCase kZones[] = {
    {"UTC", Date(2024, 1, 15), "2024-01-15T09:05:07Z"},
    {"Europe/Berlin", Date(2024, 1, 15), "2024-01-15T09:05:07+01:00"},
    {"Europe/Berlin", Date(2024, 7, 15), "2024-07-15T09:05:07+02:00"},
    {"Asia/Kolkata", Date(2024, 7, 15), "2024-07-15T09:05:07+05:30"},
    {"<-0430>4:30", Date(2024, 7, 15), "2024-07-15T09:05:07-04:30"},
};

INSTANTIATE_TEST_SUITE_P(CXMLDateTimeElement, DateTimeZones, ::testing::ValuesIn(kZones),
                         [](const auto& info) { return paramnames::Indexed(info.index, info.param.zone); });

// Schema classes built as the generated ones are, with the facets of the
// schema below.
class Code3 : public CXMLTextElement {
public:
    using CXMLTextElement::CXMLTextElement;
    // The pattern for facets here: the base class validates first, then the facet is checked only
    // for a present element, and each failure appends its text to errors. Nothing clears errors,
    // so the caller has to pass an empty string to get the texts of one element alone.
    bool Validate(std::string& errors) override
    {
        bool valid = CXMLTextElement::Validate(errors);
        // The anchors make the expression cover the whole value; without them "EURO" would match
        // through its first three letters. The error text shows the pattern as the schema writes
        // it, without anchors.
        if (IsPresent() && !MatchesPattern(GetValue(), "^[A-Z]{3,3}$")) {
            AppendPatternError(errors, "[A-Z]{3,3}");
            valid = false;
        }
        return valid;
    }
};

class AddressType : public CXMLTextElement {
public:
    using CXMLTextElement::CXMLTextElement;
    // Compares the whole string and its case, so neither "home" nor "HOMES" passes for "HOME".
    bool IsEnumerationValue(const std::string& value) override
    {
        for (const char* code : {"ADDR", "PBOX", "HOME", "BIZZ", "MLTO", "DLVY"})
            if (value == code)
                return true;
        return false;
    }
    bool Validate(std::string& errors) override
    {
        bool valid = CXMLTextElement::Validate(errors);
        if (IsPresent() && !IsEnumerationValue(GetValue())) {
            AppendEnumerationError(errors);
            valid = false;
        }
        return valid;
    }
};

class Max4Text : public CXMLTextElement {
public:
    using CXMLTextElement::CXMLTextElement;
    bool Validate(std::string& errors) override
    {
        bool valid = CXMLTextElement::Validate(errors);
        // The length counts characters and not bytes: four umlauts or sharp s letters take 8 bytes
        // of UTF-8 and still fit the limit of 4.
        if (IsPresent() && !HasLength(GetValue(), 1, 4)) {
            AppendStringLengthError(errors, 1, 4);
            valid = false;
        }
        return valid;
    }
};

// The first two parameters limit the fraction digits and the total digits, and kBounded switches
// on the range 0.01 to 999999999.99.
template <int kFraction, int kTotal, bool kBounded>
class DecimalType : public CXMLDecimalElement {
public:
    using CXMLDecimalElement::CXMLDecimalElement;
    bool Validate(std::string& errors) override
    {
        bool valid = CXMLDecimalElement::Validate(errors);
        // Stops at text that is no decimal. GetDouble would read "abc" as 0, and a bounded type
        // would then add a misleading error about the lower bound.
        if (!IsPresent() || !valid)
            return valid;
        // The bounds are inclusive, so only values strictly outside them fail. The checks do not
        // exclude one another: "0.005" is below the minimum and also has three fraction digits,
        // which gives two error texts.
        if (kBounded && GetDouble() < 0.01) {
            AppendNumberRestrictionError(errors, "<", "0.01");
            valid = false;
        }
        if (kBounded && GetDouble() > 999999999.99) {
            AppendNumberRestrictionError(errors, ">", "999999999.99");
            valid = false;
        }
        // Works on the text and not on the double, which cannot hold most decimal fractions
        // exactly. Trailing zeros do not count, so "12.500" has one fraction digit and passes as a
        // Rate.
        if (CountFractionDigits(GetValue()) > kFraction) {
            AppendFractionDigitsError(errors, kFraction);
            valid = false;
        }
        if (CountDigits(GetValue()) > kTotal) {
            AppendTotalDigitsError(errors, kTotal);
            valid = false;
        }
        return valid;
    }
};

using Amount = DecimalType<2, 11, true>;
using Rate = DecimalType<1, 3, false>;

// The facets must stay equal to those in the classes above, or the two judges differ. Each type is
// also the name of an element in the choice under r, so a case's type string alone is enough to
// build its document.
constexpr const char* kFacetSchema = R"(<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema">
  <xs:simpleType name="Code3"><xs:restriction base="xs:string"><xs:pattern value="[A-Z]{3,3}"/></xs:restriction></xs:simpleType>
  <xs:simpleType name="AddressType"><xs:restriction base="xs:string">
    <xs:enumeration value="ADDR"/><xs:enumeration value="PBOX"/><xs:enumeration value="HOME"/>
    <xs:enumeration value="BIZZ"/><xs:enumeration value="MLTO"/><xs:enumeration value="DLVY"/>
  </xs:restriction></xs:simpleType>
  <xs:simpleType name="Max4Text"><xs:restriction base="xs:string"><xs:minLength value="1"/><xs:maxLength value="4"/></xs:restriction></xs:simpleType>
  <xs:simpleType name="Amount"><xs:restriction base="xs:decimal">
    <xs:minInclusive value="0.01"/><xs:maxInclusive value="999999999.99"/>
    <xs:fractionDigits value="2"/><xs:totalDigits value="11"/>
  </xs:restriction></xs:simpleType>
  <xs:simpleType name="Rate"><xs:restriction base="xs:decimal"><xs:fractionDigits value="1"/><xs:totalDigits value="3"/></xs:restriction></xs:simpleType>
  <xs:element name="r"><xs:complexType><xs:choice>
    <xs:element name="Code3" type="Code3"/><xs:element name="AddressType" type="AddressType"/>
    <xs:element name="Max4Text" type="Max4Text"/><xs:element name="Amount" type="Amount"/>
    <xs:element name="Rate" type="Rate"/>
  </xs:choice></xs:complexType></xs:element>
</xs:schema>)";

struct FacetCase {
    const char* type;
    const char* value;
    bool valid;
};

// The flag valid is the verdict expected from both judges. In the five-character row the literal
// is split before "a", because a hex escape takes in every hex digit that follows and would
// swallow the letter.
const FacetCase kFacetCases[] = {
    {"Code3", "EUR", true},
    {"Code3", "EU", false},
    {"Code3", "EURO", false},
    {"Code3", "eur", false},
    {"Code3", "\xC3\x84UR", false}, // ÄUR
    {"AddressType", "HOME", true},
    {"AddressType", "DLVY", true},
    {"AddressType", "home", false},
    {"AddressType", "HOMES", false},
    {"Max4Text", "abcd", true},
    {"Max4Text", "abcde", false},
    {"Max4Text", "", false},
    {"Max4Text", "\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F", true},      // äöüß: 4 characters in 8 bytes
    {"Max4Text", "\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F" "a", false}, // five characters
    {"Max4Text", "\xC5\x82", true},                              // ł: one character outside Mac OS Roman
    {"Max4Text", "\xC5\x82\xC5\x82\xC5\x82\xC5\x82\xC5\x82", false},
    {"Max4Text", "\xF0\x9F\x98\x80", true},                      // one character beyond the BMP
    {"Amount", "0.01", true},
    {"Amount", "0.005", false},
    {"Amount", "0", false},
    {"Amount", "999999999.99", true},
    {"Amount", "1000000000", false},
    {"Amount", "12.500", true},
    {"Amount", "0012.5", true},
    {"Amount", "0.05", true},
    {"Amount", "1.234", false},
    {"Amount", "-1", false},
    {"Rate", "12.500", true},
    {"Rate", "0012.5", true},
    {"Rate", "99.9", true},
    {"Rate", "0.05", false},
    {"Rate", "1234", false},
    {"Rate", "123", true},
    {"Rate", "000.0", true},
};

// Chooses the class by its type name and validates through the base pointer, so the override of
// that class decides. Any name not listed ends up as Rate, so a new type in the table needs its
// own branch here.
bool OurJudgement(const FacetCase& c, std::string& errors)
{
    std::unique_ptr<CXMLValue> element;
    const std::string type = c.type;
    if (type == "Code3")
        element = std::make_unique<Code3>("Code3");
    else if (type == "AddressType")
        element = std::make_unique<AddressType>("AddressType");
    else if (type == "Max4Text")
        element = std::make_unique<Max4Text>("Max4Text");
    else if (type == "Amount")
        element = std::make_unique<Amount>("Amount");
    else
        element = std::make_unique<Rate>("Rate");
    element->SetValueCString(c.value);
    return element->Validate(errors);
}

class Facets : public ::testing::TestWithParam<FacetCase> {};

TEST_P(Facets, AgreeWithXmlLint)
{
    const FacetCase& c = GetParam();
    std::string errors;
    EXPECT_EQ(OurJudgement(c, errors), c.valid) << errors;
    // Ties the error text to the verdict: a rejection without a text fails, and so does a text on
    // an accepted value.
    EXPECT_EQ(errors.empty(), c.valid) << "one text per failed facet, none when valid";

    SKIP_WITHOUT_XMLLINT();
    testfiles::TempFolder folder;
    const std::string xsd = folder.File("facets.xsd");
    const std::string schema = kFacetSchema;
    testfiles::WriteFile(xsd, testfiles::Bytes(schema.begin(), schema.end()));
    // The value goes into the document unescaped, so a row with "&" or "<" would be refused as
    // malformed XML and not for its facet.
    const std::string document = std::string("<r><") + c.type + ">" + c.value + "</" + c.type + "></r>";
    const auto result = xmltest::XmlLint(document, "--noout --schema " + xsd);
    EXPECT_EQ(result.status == 0, c.valid) << result.output;
}

INSTANTIATE_TEST_SUITE_P(CXMLSimpleTypes, Facets, ::testing::ValuesIn(kFacetCases), [](const auto& info) {
    return paramnames::Indexed(info.index, std::string(info.param.type) + " " + info.param.value);
});

TEST(CXMLSimpleTypes, DigitCountsAsXMLSchemaCountsThem)
{
    // Zeros before the first integer digit and at the end of the fraction do not count, but zeros
    // inside the number do: "0.05" has 2 digits, both of them in the fraction, and "100" has 3.
    // Zero itself has no digits at all.
    const struct {
        const char* value;
        int32_t digits;
        int32_t fraction;
    } cases[] = {{"12.500", 3, 1}, {"0012.5", 3, 1}, {"0.05", 2, 2}, {"100", 3, 0}, {"100.0", 3, 0},
                 {"0", 0, 0},      {"-0.0", 0, 0},   {"+1.", 1, 0},  {"", 0, 0},    {"12", 2, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(CountDigits(c.value), c.digits) << c.value;
        EXPECT_EQ(CountFractionDigits(c.value), c.fraction) << c.value;
    }
}

TEST(CXMLSimpleTypes, PatternsAreExtendedExpressionsOverTheWholeValue)
{
    CXMLTextElement text("T");
    EXPECT_TRUE(text.MatchesPattern("DE89", "^[A-Z]{2,2}[0-9]{2,2}$"));
    // The explicit length keeps the zero byte in the string; built from the literal alone it would
    // end after "DE".
    EXPECT_FALSE(text.MatchesPattern(std::string("DE\0" "9", 4), "^[A-Z]{2,2}.[0-9]$"))
        << "a zero byte is a character, not the end";
    // A malformed expression counts as no match and does not throw.
    EXPECT_FALSE(text.MatchesPattern("x", "^[A-Z"));
    // The letter is two bytes, which the expression for a single letter must not match even under
    // a UTF-8 locale. Active is not asked, because the result is the same where the locale is
    // missing.
    LocaleScope german("de_DE.UTF-8");
    EXPECT_FALSE(text.MatchesPattern("\xC3\x84", "^[[:alpha:]]$")) << "byte-wise in the C locale";
}

} // namespace

}  // namespace CXMLSimpleTypes_test
