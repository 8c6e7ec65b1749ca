/*
 * Checks the value classes that hold a single number, text, date, code or handle, above all how a
 * value set in one form reads back in the others. A table covers the conversions, and separate
 * tests cover text capacity, the 255-character limit, the text buffer of each thread and the
 * decimal comma under a German locale. The pointer tests swap in a fake handle map, so that
 * ownership shows in the handles deleted, and put the previous map back afterwards.
 */
#include "CGObjectIntegral.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "CException_AC.h"
#include "KernelErrorCode.h"
#include "ParamNames.h"

using vodarur::DMYLong;

namespace CGObjectIntegral_test {

namespace {

using kernel_test::ErrorOf;

// The unique_ptr takes over the object that the factory made. A result that is no CGObjectIntegral
// becomes null, which the table test catches before it uses the value.
std::unique_ptr<CGObjectIntegral> MakeValue(const char* classCode)
{
    CGObject* made = CGObjectFactoryIntegral::GetInstance().CreateObject(GOTypeFromString(CStr255_AC(classCode)), nullptr);
    return std::unique_ptr<CGObjectIntegral>(dynamic_cast<CGObjectIntegral*>(made));
}

// The table is filled during static initialization, so a row holds functions and the value itself
// is made only when its test runs.
struct ConversionCase {
    const char* name;
    std::function<std::unique_ptr<CGObjectIntegral>()> make;
    std::function<void(CGObjectIntegral&)> set;
    int32_t asLong;
    double asDouble;
    const char* asText;
};

class ValueConversions : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(ValueConversions, ReadBackAsLongDoubleAndText)
{
    const ConversionCase& c = GetParam();
    const std::unique_ptr<CGObjectIntegral> value = c.make();
    ASSERT_NE(value, nullptr);
    c.set(*value);
    EXPECT_EQ(value->GetLong(), c.asLong);
    // Compared without a tolerance, so a row must name the exact double, such as 0.12 after a
    // string has stored "0,12".
    EXPECT_EQ(value->GetDouble(), c.asDouble);
    EXPECT_EQ(std::string(value->GetValAsString().View()), c.asText);
    EXPECT_EQ(value->GetValAsStdString(), c.asText);
    EXPECT_EQ(value->GetStringLength(), static_cast<int32_t>(std::string(c.asText).size()));
}

auto Value(const char* code)
{
    return [code] { return MakeValue(code); };
}
// The lambda keeps just the pointer, which works because the table passes string literals.
auto SetText(const char* text)
{
    return [text](CGObjectIntegral& v) { v.SetValAsCString(text); };
}
auto SetLong(int32_t n)
{
    return [n](CGObjectIntegral& v) { v.SetLong(n); };
}
auto SetDouble(double d)
{
    return [d](CGObjectIntegral& v) { v.SetDouble(d); };
}
// For the rows that check what a value holds straight after construction.
auto Untouched()
{
    return [](CGObjectIntegral&) {};
}

// The year sits in the upper 16 bits, then the month and the day with 8 bits each: 2015, 12 and 31
// give 132058143.
const int32_t kDate20151231 = (2015 << 16) | (12 << 8) | 31;
// The first character is in the highest byte, and a text shorter than four characters is filled up
// with spaces.
const int32_t kCodeAB = static_cast<int32_t>(('a' << 24) | ('b' << 16) | (' ' << 8) | ' ');

// Integers keep their low bits when narrowed: 70000 - 65536 = 4464 as a short, and 4294967297 =
// 2^32 + 1 reads as the long 1. A double saturates instead, so 3e9 reads as 2147483647. Number
// texts accept a point or a comma as the decimal sign and end at the second one, so "1.234,56" is
// 1.234. A string converts what it stores: 0.125 is a tie that rounds to "0,12", and "29.02.2016"
// reads as 29 or 29.02.
const ConversionCase kConversionCases[] = {
    {"bool_from_5", Value("bool"), SetLong(5), 1, 1.0, "1"},
    {"short_keeps_16_bits", Value("shor"), SetLong(70000), 4464, 4464.0, "4464"},
    {"short_negative", Value("shor"), SetLong(-2), -2, -2.0, "-2"},
    {"longlong_text_beyond_32_bits", Value("lolo"), SetText("4294967297"), 1, 4294967297.0, "4294967297"},
    {"longlong_from_double", Value("lolo"), SetDouble(-1e12 - 0.9), 727379968, -1e12, "-1000000000000"},
    {"double_text_has_comma", Value("doub"), SetDouble(1234.5), 1234, 1234.5, "1234,50"},
    {"double_from_comma_text", Value("doub"), SetText("-0,5"), 0, -0.5, "-0,50"},
    {"double_point_is_no_thousands", Value("doub"), SetText("1.234,56"), 1, 1.234, "1,23"},
    {"double_from_no_number", Value("doub"), SetText("abc"), 0, 0.0, "0,00"},
    {"double_truncates_up", Value("doub"), SetDouble(2.9), 2, 2.9, "2,90"},
    {"double_truncates_down", Value("doub"), SetDouble(-2.9), -2, -2.9, "-2,90"},
    {"double_beyond_32_bits_saturates", Value("doub"), SetDouble(3e9), std::numeric_limits<int32_t>::max(), 3e9,
     "3000000000,00"},
    {"date_from_text", Value("date"), SetText("31.12.2015"), kDate20151231, kDate20151231, "31.12.2015"},
    {"date_new", Value("date"), Untouched(), 0, 0.0, "00.00.0000"},
    {"gotype_from_two_characters", Value("goty"), SetText("ab"), kCodeAB, kCodeAB, "ab  "},
    {"gotype_new", Value("goty"), Untouched(), GOType("____"), GOType("____"), "____"},
    {"string_number", Value("strg"), SetLong(-42), -42, -42.0, "-42"},
    {"string_comma_double", Value("strg"), SetDouble(0.125), 0, 0.12, "0,12"},
    {"string_date", Value("strg"),
     [](CGObjectIntegral& v) { v.SetDMYLong(DMYLong(static_cast<int16_t>(2016), 2, 29)); }, 29, 29.02,
     "29.02.2016"},
    {"string7_cuts", [] { return std::unique_ptr<CGObjectIntegral>(new CGObjectString<7>); }, SetText("0123456789"),
     123456, 123456.0, "0123456"},
    {"string3_cuts", [] { return std::unique_ptr<CGObjectIntegral>(new CGObjectString<3>); }, SetText("abcd"), 0,
     0.0, "abc"},
};

INSTANTIATE_TEST_SUITE_P(Table, ValueConversions, ::testing::ValuesIn(kConversionCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ValueConversions, StringsOfEverySizeKeepTheirCapacity)
{
    const std::string longText(300, 'x');
    const std::unique_ptr<CGObjectStringBase> strings[] = {
        std::make_unique<CGObjectString<3>>(),  std::make_unique<CGObjectString<7>>(),
        std::make_unique<CGObjectString<11>>(), std::make_unique<CGObjectString<15>>(),
        std::make_unique<CGObjectString<19>>(), std::make_unique<CGObjectString<23>>(),
        std::make_unique<CGObjectString<27>>(), std::make_unique<CGObjectString<31>>(),
        std::make_unique<CGObjectString<63>>(), std::make_unique<CGObjectString<255>>(),
    };
    for (const auto& string : strings) {
        // Offers 255 characters, the most this call accepts. Each size must keep its first
        // GetMaxLength() characters and drop the rest without an error.
        string->SetValAsText(longText.data(), 255);
        EXPECT_EQ(string->GetStringLength(), string->GetMaxLength());
        const char* text = nullptr;
        int32_t length = 0;
        string->GetValAsText(text, length);
        EXPECT_EQ(std::string(text, static_cast<std::size_t>(length)), longText.substr(0, string->GetMaxLength()));
    }
}

TEST(ValueConversions, TextsOver255CharactersAreRefusedExceptByTheGrowableText)
{
    // One character more than the limit of 255.
    const std::string text256(256, 'a');
    CGObjectLong number;
    EXPECT_EQ(ErrorOf([&] { number.SetValAsCString(text256.c_str()); }), 101);
    EXPECT_EQ(ErrorOf([&] { number.SetValAsText(text256.data(), 256); }), 101);
    // A negative length is refused with the same code as one that is too large.
    EXPECT_EQ(ErrorOf([&] { number.SetValAsText(text256.data(), -1); }), 101);
    EXPECT_EQ(ErrorOf([&] { number.SetValAsText("12", 2); }), 0);
    EXPECT_EQ(number.GetLong(), 12);

    CGObjectText text;
    EXPECT_EQ(ErrorOf([&] { text.SetValAsCString(text256.c_str()); }), 0);
    // The text is stored whole, but this form cannot hold 256 characters and fails with 100.
    // GetValAsText and GetValAsStdString return all of it.
    EXPECT_EQ(ErrorOf([&] { text.GetValAsString(); }), 100);
    const char* chars = nullptr;
    int32_t length = 0;
    text.GetValAsText(chars, length);
    EXPECT_EQ(length, 256);
    EXPECT_EQ(std::string(chars, 256), text256);
    EXPECT_EQ(text.GetStringLength(), 256);
    text.SetValAsStdString(std::string(1000, 'b'));
    EXPECT_EQ(text.GetValAsStdString().size(), 1000u);
}

// The shared text buffer is per thread: a value formatted on another thread
// does not overwrite the text this thread holds.
TEST(ValueConversions, NumberTextsOfTwoThreadsStayApart)
{
    CGObjectLong mine;
    mine.SetLong(12);
    const char* text = nullptr;
    int32_t length = 0;
    // The pointer leads into the buffer of this thread and is read again after the other thread
    // has formatted its number.
    mine.GetValAsText(text, length);
    std::thread other([] {
        CGObjectLong theirs;
        theirs.SetLong(987654);
        const char* t = nullptr;
        int32_t n = 0;
        theirs.GetValAsText(t, n);
        EXPECT_EQ(std::string(t, static_cast<std::size_t>(n)), "987654");
    });
    // Joining first makes sure that the other text has been written before this one is compared.
    other.join();
    EXPECT_EQ(std::string(text, static_cast<std::size_t>(length)), "12");
}

// The decimal-comma texts are the C library's "%.2f" and strtod in the C
// locale, with a comma for the point, even while the process runs German.
TEST(DecimalCommaText, RoundTripAgreesWithPrintfAndStrtod)
{
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // Copied because a later setlocale call may overwrite the string behind the returned pointer.
    const std::string saved = previous != nullptr ? previous : "C";
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8"); // where installed; must not matter
    // The fixed seed gives the same values on each run, so a failure can be repeated.
    std::mt19937_64 random(1213);
    std::uniform_real_distribution<double> exponent(-6.0, 15.0);
    std::setlocale(LC_NUMERIC, "C");
    for (int i = 0; i < 5000; ++i) {
        // Magnitudes run from 10^-6 to 10^15, and every third value is negative. Tiny negative
        // ones print as "-0.00", and the object has to keep that sign too.
        const double value = (i % 3 == 0 ? -1.0 : 1.0) * std::pow(10.0, exponent(random));
        char expected[512];
        std::snprintf(expected, sizeof expected, "%.2f", value);
        std::string comma = expected;
        // Relies on the C locale set before the snprintf call; under a German one there would be
        // no point to find.
        comma[comma.find('.')] = ',';
        std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
        CGObjectDouble object;
        object.SetDouble(value);
        const std::string text(object.GetValAsString().View());
        CGObjectDouble back;
        back.SetVal(object.GetValAsString());
        const double backValue = back.GetDouble();
        // Back to the C locale, since strtod has to read the point in the expected text.
        std::setlocale(LC_NUMERIC, "C");
        ASSERT_EQ(text, comma) << value;
        // Compared with the rounded text and not with value, because the digits after the second
        // decimal are lost in the text.
        ASSERT_EQ(backValue, std::strtod(expected, nullptr)) << expected;
    }
    std::setlocale(LC_NUMERIC, saved.c_str());
}

// Stands for the live objects with a plain set of handles. Only a handle found in the set counts
// as deleted, so a stale one changes nothing.
class FakeHandleMap : public CGOHandleMapAccess {
public:
    void DeleteLiveObject(tGOHandle handle) override
    {
        if (fLive.erase(handle) > 0)
            ++fDeleted;
    }
    std::set<tGOHandle> fLive;
    int fDeleted = 0;
};

class AutoPointer : public ::testing::Test {
protected:
    // Installing a map returns the one before it, which TearDown needs to restore.
    void SetUp() override { fPrevious = SetGOHandleMapAccess(&fMap); }
    void TearDown() override { SetGOHandleMapAccess(fPrevious); }

    FakeHandleMap fMap;
    CGOHandleMapAccess* fPrevious = nullptr;
};

TEST_F(AutoPointer, OwnsItsObjectUntilReplacedOrDestroyed)
{
    fMap.fLive = {7, 8};
    {
        CGObjectAutoPointer owner;
        owner.SetPointer(7);
        // Deleting the old object here would leave the owner with a dead handle.
        owner.SetPointer(7);
        EXPECT_EQ(fMap.fLive.count(7), 1u) << "the same handle again keeps the object";
        // Setting a number works like setting a pointer: object 7 is deleted before 8 is owned.
        owner.SetLong(8);
        EXPECT_EQ(fMap.fLive.count(7), 0u);
        EXPECT_EQ(owner.GetPointer(), 8u);
    }
    // The end of the block destroyed the owner and with it object 8, which makes two deletions in
    // all.
    EXPECT_TRUE(fMap.fLive.empty());
    EXPECT_EQ(fMap.fDeleted, 2);
}

TEST_F(AutoPointer, ReleasingAStaleHandleDeletesNothingAndPlainPointersNeverDelete)
{
    fMap.fLive = {5};
    CGObjectAutoPointer owner;
    // Handle 99 is not in the map, so Release sets the pointer to 0 without deleting an object.
    owner.SetPointer(99);
    owner.Release();
    EXPECT_EQ(owner.GetPointer(), 0u);
    {
        CGObjectPointer plain;
        plain.SetPointer(5);
        // Neither replacing the handle nor destroying the plain pointer at the end of the block
        // touches object 5.
        plain.SetPointer(0);
    }
    EXPECT_EQ(fMap.fLive.count(5), 1u);
    EXPECT_EQ(fMap.fDeleted, 0);
}

struct FormattedCase {
    double thousandths;
    const char* expected;
};

class FormattedAmounts : public ::testing::TestWithParam<FormattedCase> {};

TEST_P(FormattedAmounts, GermanAmountsFromThousandths)
{
    CGObjectDouble value;
    value.SetDouble(GetParam().thousandths);
    EXPECT_EQ(std::string(value.GetValAsFormattedString().View()), GetParam().expected);
}

// The input counts thousandths: 1234567 is 1234.567 and becomes "1.234,57 ". The sign stands at
// the end, as a minus or a space. -1 rounds to zero and gets the space, so there is no negative
// zero.
const FormattedCase kFormattedCases[] = {
    {1234567.0, "1.234,57 "}, {-1500.0, "1,50-"}, {-1.0, "0,00 "}, {0.0, "0,00 "}, {-1234567890.0, "1.234.567,89-"},
};

// The expected texts hold characters not allowed in test names, and "0,00 " occurs twice, so the
// index has to tell the cases apart.
INSTANTIATE_TEST_SUITE_P(Table, FormattedAmounts, ::testing::ValuesIn(kFormattedCases),
                         [](const auto& info) { return paramnames::Indexed(info.index, info.param.expected); });

} // namespace

}  // namespace CGObjectIntegral_test
