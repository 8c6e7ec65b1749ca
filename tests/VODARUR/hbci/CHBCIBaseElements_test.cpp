/*
 * Checks the elementary HBCI data elements against literal wire bytes: reading, validation,
 * writing, display, copying and comparison. Most tests run over tables in which a factory builds a
 * fresh element, a stream feeds it or takes its output, and the outcome is compared with the
 * expected bytes, values and report codes. The element read buffer and the error log are shared
 * state, so the fixture sets them up for each test and the table loops clear the log between
 * steps. At the end, recorded bank messages are split by a small separate parser whose element
 * boundaries and binary contents must agree with those of the real readers.
 */
#include "CHBCIBaseElements.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "HBCISecByteBlockStream.h"
#include "UHBCIText.h"

using vodarur::DMYLong;
using vodarur::TimeLong;

namespace CHBCIBaseElements_test {

namespace {

// Built from pointer and size, not as a C string, because binary elements can put zero bytes into
// the stream.
std::string Written(TempHBCISecByteBlockStream& stream)
{
    return std::string(reinterpret_cast<const char*>(stream.GetBuffer()), static_cast<std::size_t>(stream.GetSize()));
}

// Calls Write alone, so an unset element shows up as its bare separator. Empty trailing elements
// are dropped only by WriteSeparator, which the round-trip test uses.
std::string WriteOne(const CHBCIElement& element)
{
    TempHBCISecByteBlockStream stream(0, 64);
    int32_t lastData = 0;
    element.Write(stream, lastData);
    return Written(stream);
}

DMYLong Day(int16_t year, uint8_t month, uint8_t day)
{
    return DMYLong(year, month, day);
}

// Keeps the order of the log, so an expectation such as {9212, 9130} also fixes which fault is
// reported first.
std::vector<int32_t> ReportedCodes()
{
    std::vector<int32_t> codes;
    for (const HBCIElementErrorRecord& record : CHBCIElementErrorLog::Entries())
        codes.push_back(record.code);
    return codes;
}

// Gives an empty string for an empty log. Since that looks the same as a report with an empty
// parameter, callers compare the codes first.
std::string FirstParameter()
{
    const auto& entries = CHBCIElementErrorLog::Entries();
    return entries.empty() ? std::string() : std::string(entries[0].parameter.View());
}

// Reading needs the element read buffer, so it is allocated before each test and freed afterwards.
// Clearing the log on both sides keeps reports from leaking between tests.
class BaseElementsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        AllocateElementReadBuffer(kElementReadBufferCapacity);
        CHBCIElementErrorLog::Clear();
    }
    void TearDown() override
    {
        FreeElementReadBuffer();
        CHBCIElementErrorLog::Clear();
    }
};

using Factory = std::function<std::unique_ptr<CHBCIBaseElement>()>;

// Returns a factory that supplies the three common constructor arguments and appends those of the
// type: Make<CHBCINumber>(0, 3) builds CHBCINumber(nullptr, '+', 1, 0, 3) on each call.
template <class T, class... Args>
Factory Make(Args... args)
{
    // The arguments are captured by copy, because the factories live on in a static table long
    // after Make has returned.
    return [=] { return std::make_unique<T>(nullptr, '+', 1, args...); };
}

// One wire form read by one element type: what the reader reports, what the
// element then holds and shows, and what IsValid reports afterwards.
struct WireCase {
    // Used only for the trace text of a failing case.
    const char* type;
    Factory make;
    std::string wire; // one element and its '+'
    // The exact codes in their order; an empty list demands a read without any report.
    std::vector<int32_t> readCodes;
    std::string readParameter; // of the first read report
    // Independent of validity: an empty number is not available yet valid, and a date such as
    // 20230229 is available yet invalid.
    bool available;
    std::string shown; // AsString when available
    // Can be false while validCodes is empty: a number, amount or binary element that failed to
    // read stays invalid without a second report. A date or time that failed to read is instead
    // merely not available and counts as valid.
    bool valid;
    std::vector<int32_t> validCodes;
    // Compared only when validCodes is not empty.
    std::string validParameter;
};

// Some rows sit right at a limit. 9999999999 has ten digits and so fits 0..10, but it exceeds the
// 32-bit maximum 2147483647 and is reported as 9130. 12a4 for 3..3 is both too long and not a
// number, hence two codes. 123456789012,34 has exactly 15 characters and passes, while one more
// digit gives 9212.
const std::vector<WireCase>& WireCases()
{
    const std::string notAvailable(GetHBCIText(9003, 3).View());
    // Built once on the first call and handed out by reference. In the wire strings a question
    // mark escapes the next character, so ?++ is one plus sign followed by the separator. Binary
    // data has no escapes: @3@?@?+ holds the three bytes ?@? and nothing is removed.
    static const std::vector<WireCase> cases = {
        // Numbers: limits count digits; errors leave the number not available.
        {"number 0..3", Make<CHBCINumber>(0, 3), "7+", {}, "", true, "7", true, {}, ""},
        {"number 3..3", Make<CHBCINumber>(3, 3), "007+", {}, "", true, "007", true, {}, ""},
        {"number 3..3", Make<CHBCINumber>(3, 3), "07+", {9215}, "07", false, "", false, {}, ""},
        {"number 3..3", Make<CHBCINumber>(3, 3), "0077+", {9212}, "0077", false, "", false, {}, ""},
        {"number 3..3", Make<CHBCINumber>(3, 3), "12a4+", {9212, 9130}, "12a4", false, "", false, {}, ""},
        {"number 0..3", Make<CHBCINumber>(0, 3), "1a+", {9130}, "1a", false, "", false, {}, ""},
        {"number 0..3", Make<CHBCINumber>(0, 3), "+", {}, "", false, "", true, {}, ""},
        {"number 0..3", Make<CHBCINumber>(0, 3), "-5+", {9130}, "-5", false, "", false, {}, ""},
        {"number 0..10", Make<CHBCINumber>(0, 10), "9999999999+", {9130}, "9999999999", false, "", false, {}, ""},
        {"number 0..10", Make<CHBCINumber>(0, 10), "2147483647+", {}, "", true, "2147483647", true, {}, ""},
        {"country", Make<CHBCICountryCode>(), "280+", {}, "", true, "280", true, {}, ""},
        {"country", Make<CHBCICountryCode>(), "28+", {9215}, "28", false, "", false, {}, ""},
        // Amounts: decimal comma, at most 15 characters.
        {"amount", Make<CHBCIWert>(), "1234,5+", {}, "", true, "1234,5", true, {}, ""},
        {"amount", Make<CHBCIWert>(), "1234,+", {}, "", true, "1234,", true, {}, ""},
        {"amount", Make<CHBCIWert>(), "1234+", {}, "", true, "1234,", true, {}, ""},
        {"amount", Make<CHBCIWert>(), "0,07+", {}, "", true, "0,07", true, {}, ""},
        {"amount", Make<CHBCIWert>(), ",5+", {}, "", true, "0,5", true, {}, ""},
        {"amount", Make<CHBCIWert>(), "1,2,3+", {}, "", true, "1,2", true, {}, ""},
        {"amount", Make<CHBCIWert>(), "1.5+", {9130}, "1.5", false, "", false, {}, ""},
        {"amount", Make<CHBCIWert>(), ",+", {9130}, ",", false, "", false, {}, ""},
        {"amount", Make<CHBCIWert>(), "1234567890123,45+", {9212}, "1234567890123,45", false, "", false, {}, ""},
        {"amount", Make<CHBCIWert>(), "123456789012,34+", {}, "", true, "123456789012,34", true, {}, ""},
        // Dates: eight digits; the calendar check comes from IsValid.
        {"date", Make<CHBCIDate>(), "20240229+", {}, "", true, "20240229", true, {}, ""},
        {"date", Make<CHBCIDate>(), "20230229+", {}, "", true, "20230229", false, {9130}, "29.2.2023"},
        {"date", Make<CHBCIDate>(), "20230431+", {}, "", true, "20230431", false, {9130}, "31.4.2023"},
        {"date", Make<CHBCIDate>(), "20231301+", {}, "", true, "20231301", false, {9130}, "1.13.2023"},
        {"date", Make<CHBCIDate>(), "20230100+", {}, "", true, "20230100", false, {9130}, "0.1.2023"},
        {"virtual date", Make<CHBCIVirtualDate>(), "20230229+", {}, "", true, "20230229", true, {}, ""},
        {"virtual date", Make<CHBCIVirtualDate>(), "20230232+", {}, "", true, "20230232", false, {9130}, "32.2.2023"},
        {"date", Make<CHBCIDate>(), "2023022+", {9145}, "2023022", false, "", true, {}, ""},
        {"date", Make<CHBCIDate>(), "202302291+", {9140}, "202302291", false, "", true, {}, ""},
        {"date", Make<CHBCIDate>(), "2023a229+", {9130}, "2023a229", false, "", true, {}, ""},
        // Times: minute 60 does not exist, second 60 does (leap second).
        {"time", Make<CHBCITime>(), "235959+", {}, "", true, "235959", true, {}, ""},
        {"time", Make<CHBCITime>(), "235960+", {}, "", true, "235960", true, {}, ""},
        {"time", Make<CHBCITime>(), "236000+", {}, "", true, "236000", false, {9130}, "23:60:0"},
        {"time", Make<CHBCITime>(), "240000+", {}, "", true, "240000", false, {9130}, "24:0:0"},
        {"time", Make<CHBCITime>(), "235961+", {}, "", true, "235961", false, {9130}, "23:59:61"},
        {"time", Make<CHBCITime>(), "23595+", {9145}, "23595", false, "", true, {}, ""},
        {"time", Make<CHBCITime>(), "2359590+", {9140}, "2359590", false, "", true, {}, ""},
        // Single characters.
        {"yes/no", Make<CHBCIYesNoChar>(), "J+", {}, "", true, "J", true, {}, ""},
        {"yes/no", Make<CHBCIYesNoChar>(), "X+", {}, "", true, "X", false, {9210}, "J, N"},
        {"yes/no", Make<CHBCIYesNoChar>(), "JN+", {9212}, "JN", false, "", false, {}, ""},
        {"credit/debit", Make<CHBCICreditSign>(), "D+", {}, "", true, "D", true, {}, ""},
        {"credit/debit", Make<CHBCICreditSign>(), "X+", {}, "", true, "X", false, {9210}, "C, D"},
        {"char", Make<CHBCIChar>(), "?++", {}, "", true, "+", true, {}, ""},
        {"char", Make<CHBCIChar>(), "+", {}, "", false, "", true, {}, ""},
        // Texts.
        {"string 0..5", Make<CHBCIString>(0, 5), "a?+b+", {}, "", true, "a+b", true, {}, ""},
        {"string 0..5", Make<CHBCIString>(0, 5), "?@?'?:??+", {}, "", true, "@':?", true, {}, ""},
        {"string 0..5", Make<CHBCIString>(0, 5), "abcdef+", {}, "", true, "abcdef", false, {9140}, "5"},
        {"string 2..5", Make<CHBCIString>(2, 5), "a+", {}, "", true, "a", false, {9145}, "2"},
        {"string 0..5", Make<CHBCIString>(0, 5), "a\nb+", {}, "", true, "a\nb", false, {9210},
         std::string(GetHBCIText(9002, 2).View())},
        {"string 0..5", Make<CHBCIString>(0, 5), "a\rbcdef+", {}, "", true, "a\rbcdef", false, {9210, 9140},
         std::string(GetHBCIText(9002, 2).View())},
        {"text 0..5", Make<CHBCIText>(0, 5), "a\nb+", {}, "", true, "a\nb", true, {}, ""},
        {"digits 0..5", Make<CHBCINumberString>(0, 5), "0042+", {}, "", true, "0042", true, {}, ""},
        {"digits 0..5", Make<CHBCINumberString>(0, 5), "12a+", {}, "", true, "12a", false, {9210}, "0 - 9"},
        {"currency", Make<CHBCIWaehrungsCode>(), "EUR+", {}, "", true, "EUR", true, {}, ""},
        {"currency", Make<CHBCIWaehrungsCode>(), "EU+", {}, "", true, "EU", false, {9145}, "3"},
        {"identification", Make<CHBCIIdentifikation>(), std::string(31, 'k') + "+", {}, "", true,
         std::string(31, 'k'), false, {9140}, "30"},
        {"DTA text", Make<CHBCIDTAString>(0, 27), "M[LLER+", {}, "", true, "M\x80LLER", true, {}, ""},
        {"DTA text", Make<CHBCIDTAString>(0, 27), "A?+B+", {}, "", true, "A+B", true, {}, ""},
        // Binary data: @n@ and exactly n raw bytes.
        {"binary", Make<CHBCIBinaryElement>(0, 10), "@3@x+y+", {}, "", true, "x+y", true, {}, ""},
        {"binary", Make<CHBCIBinaryElement>(0, 10), "@3@'+:+", {}, "", true, "'+:", true, {}, ""},
        {"binary", Make<CHBCIBinaryElement>(0, 10), "@3@?@?+", {}, "", true, "?@?", true, {}, ""},
        {"binary", Make<CHBCIBinaryElement>(0, 10), "@0@+", {}, "", false, "", true, {}, ""},
        {"binary", Make<CHBCIBinaryElement>(0, 10), "@@+", {}, "", false, "", true, {}, ""},
        {"binary", Make<CHBCIBinaryElement>(0, 10), "+", {}, "", false, "", true, {}, ""},
        {"binary", Make<CHBCIBinaryElement>(0, 2), "@3@abc+", {}, "", true, "abc", false, {9140}, "2"},
        {"binary", Make<CHBCIBinaryElement>(4, 9), "@3@abc+", {}, "", true, "abc", false, {9145}, "4"},
        {"binary", Make<CHBCIBinaryElement>(0, 10), "3x+", {9110}, "3", false, "", false, {}, ""},
        {"binary", Make<CHBCIBinaryElement>(0, 10), "@3x+", {9130}, "x", false, "", false, {}, ""},
        {"binary", Make<CHBCIBinaryElement>(0, 10), "@x@+", {9130}, "x", false, "", false, {}, ""},
        {"binary", Make<CHBCIBinaryElement>(0, 10), "@2x@12+", {9130}, "x", false, "", false, {}, ""},
        {"binary", Make<CHBCIBinaryElement>(0, 10), "@3@abcd+", {9110}, "d", false, "", false, {}, ""},
        {"binary", Make<CHBCIBinaryElement>(0, 10), "@3@abc:+", {9110}, ":", true, "abc", false, {}, ""},
    };
    (void)notAvailable;
    return cases;
}

TEST_F(BaseElementsTest, WireFormsPerType)
{
    for (const WireCase& c : WireCases()) {
        SCOPED_TRACE(std::string(c.type) + " reading " + c.wire);
        // Drops the reports of the previous case, so readCodes covers this read alone.
        CHBCIElementErrorLog::Clear();
        std::unique_ptr<CHBCIBaseElement> element = c.make();
        HBCIReadStream stream(c.wire.data(), static_cast<int32_t>(c.wire.size()));
        element->Read(stream);
        // Even a faulty element has to be consumed up to and including its separator. Otherwise
        // the next element would start in the middle of the broken one.
        EXPECT_EQ(stream.GetPosition(), static_cast<int32_t>(c.wire.size()));
        EXPECT_EQ(ReportedCodes(), c.readCodes);
        if (!c.readCodes.empty()) {
            EXPECT_EQ(FirstParameter(), c.readParameter);
        }
        EXPECT_EQ(element->IsAvailable(), c.available);
        // An element that is not available shows a placeholder text instead of a value, so there
        // is nothing to compare.
        if (c.available) {
            EXPECT_EQ(std::string(element->AsString().View()), c.shown);
        }

        // Cleared again between reading and validating, so that validCodes holds only what IsValid
        // adds.
        CHBCIElementErrorLog::Clear();
        EXPECT_EQ(element->IsValid(false), c.valid);
        EXPECT_EQ(ReportedCodes(), c.validCodes);
        if (!c.validCodes.empty()) {
            EXPECT_EQ(FirstParameter(), c.validParameter);
        }
    }
}

// Code and text are chosen separately. 1a in a number and 2023a229 in a date both give 9130, but
// with texts 14 and 6. In the same way 9110 comes with text 13 when a binary element does not
// start with an at sign and with text 12 when data run on past the announced length.
TEST_F(BaseElementsTest, ReportTextsFollowTheCode)
{
    struct Case {
        Factory make;
        std::string wire;
        // Index into text list 9002.
        int16_t textIndex;
    };
    const Case cases[] = {
        {Make<CHBCINumber>(3, 3), "12+", 4},        {Make<CHBCINumber>(0, 1), "12+", 5},
        {Make<CHBCINumber>(0, 3), "1a+", 14},       {Make<CHBCIWert>(), "1.5+", 14},
        {Make<CHBCIDate>(), "2023022+", 4},         {Make<CHBCIDate>(), "2023a229+", 6},
        {Make<CHBCIChar>(), "ab+", 5},              {Make<CHBCIBinaryElement>(0, 9), "x+", 13},
        {Make<CHBCIBinaryElement>(0, 9), "@1@ab+", 12}, {Make<CHBCIBinaryElement>(0, 9), "@a+", 14},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wire);
        CHBCIElementErrorLog::Clear();
        auto element = c.make();
        HBCIReadStream stream(c.wire.data(), static_cast<int32_t>(c.wire.size()));
        element->Read(stream);
        // Guards the access to the first entry below; with an empty log the test ends here.
        ASSERT_FALSE(CHBCIElementErrorLog::Entries().empty());
        EXPECT_EQ(CHBCIElementErrorLog::Entries()[0].text, GetHBCIText(9002, c.textIndex));
    }
}

TEST_F(BaseElementsTest, BrokenBinaryLengthDoesNotSwallowTheNextElement)
{
    // The closing at sign of a broken length is no start of another block.
    for (std::string wire : {"@x@+X'", "@2x@12+X'", "@1?@x@+X'"}) {
        SCOPED_TRACE(wire);
        CHBCIElementErrorLog::Clear();
        // Both elements read from one stream, as neighbours in a segment do, so any byte the first
        // takes too many or too few shows up in the second.
        CHBCIBinaryElement binary(nullptr, '+', 1, 0, 10);
        CHBCIString next(nullptr, '+', 1, 0, 10);
        HBCIReadStream stream(wire.data(), static_cast<int32_t>(wire.size()));
        binary.Read(stream);
        next.Read(stream);
        // Asks only whether 9130 is among the reports; their number and order do not matter here.
        EXPECT_TRUE(CHBCIElementErrorLog::Contains(9130));
        EXPECT_FALSE(binary.IsAvailable());
        EXPECT_EQ(std::string(next.AsString().View()), "X");
        // An apostrophe ends the segment and is left unread for the caller. In @x@+X' the binary
        // element takes bytes 0 to 3 and the text takes X at 4, so reading stops at position 5 of
        // 6.
        EXPECT_EQ(stream.GetPosition(), static_cast<int32_t>(wire.size()) - 1);
    }
}

TEST_F(BaseElementsTest, BinaryLengthBeyondTheDataIsEndOfData)
{
    // The first length asks for 9 bytes where 3 follow. The second does not fit into 64 bits. The
    // third is 2^32 + 1: cut to 32 bits it would become 1, and the element would read x without
    // complaint.
    for (std::string wire : {"@9@ab+", "@99999999999999999999@ab+", "@4294967297@x+"}) {
        // The largest possible limit, so that the element's own length rule cannot be what rejects
        // the data.
        CHBCIBinaryElement element(nullptr, '+', 1, 0, INT32_MAX);
        HBCIReadStream stream(wire.data(), static_cast<int32_t>(wire.size()));
        try {
            element.Read(stream);
            // Reached only if Read returns, which is itself the failure: missing data has to end
            // in an exception, not in a report.
            ADD_FAILURE() << wire;
        } catch (const CException_AC& e) {
            EXPECT_EQ(e.GetError(), 301) << wire;
        }
    }
}

TEST_F(BaseElementsTest, WrittenForms)
{
    struct Case {
        const char* name;
        // Returns the common base class, so that one table can hold different element types.
        std::function<std::unique_ptr<CHBCIElement>()> make;
        std::string expected;
    };
    // A minimum length pads digits on the left: 7 with 3..3 becomes 007, while 0..3 leaves it at
    // 7. Texts lose outer blanks before their syntax characters are escaped. For DTA the
    // conversion comes first: the exclamation marks of !a+b! turn into blanks and are then
    // trimmed, which leaves A+B with an escaped plus.
    const Case cases[] = {
        {"number 3..3", [] { return std::make_unique<CHBCINumber>(nullptr, '+', 1, 3, 3, 7); }, "007+"},
        {"number 0..3", [] { return std::make_unique<CHBCINumber>(nullptr, '+', 1, 0, 3, 7); }, "7+"},
        {"number unset", [] { return std::make_unique<CHBCINumber>(nullptr, '+', 1, 0, 3); }, "+"},
        {"country", [] { return std::make_unique<CHBCICountryCode>(nullptr, ':', 1, 40); }, "040:"},
        {"amount 1234.5", [] { return std::make_unique<CHBCIWert>(nullptr, '+', 1, 1234.5); }, "1234,5+"},
        {"amount 1234", [] { return std::make_unique<CHBCIWert>(nullptr, '+', 1, 1234.0); }, "1234,+"},
        {"amount 100", [] { return std::make_unique<CHBCIWert>(nullptr, '+', 1, 100.0); }, "100,+"},
        {"amount 12.5", [] { return std::make_unique<CHBCIWert>(nullptr, '+', 1, 12.5); }, "12,5+"},
        {"amount 0.07", [] { return std::make_unique<CHBCIWert>(nullptr, '+', 1, 0.07); }, "0,07+"},
        {"amount 0", [] { return std::make_unique<CHBCIWert>(nullptr, '+', 1, 0.0); }, "0,+"},
        {"amount 0.1+0.2", [] { return std::make_unique<CHBCIWert>(nullptr, '+', 1, 0.1 + 0.2); }, "0,3+"},
        {"amount 19.99", [] { return std::make_unique<CHBCIWert>(nullptr, '+', 1, 19.99); }, "19,99+"},
        {"amount 0.999", [] { return std::make_unique<CHBCIWert>(nullptr, '+', 1, 0.999); }, "1,+"},
        {"date", [] { return std::make_unique<CHBCIDate>(nullptr, '+', 1, Day(2024, 2, 29)); }, "20240229+"},
        {"time", [] { return std::make_unique<CHBCITime>(nullptr, '+', 1, TimeLong(9, 5, 0)); }, "090500+"},
        {"date unset", [] { return std::make_unique<CHBCIDate>(nullptr, '+', 1); }, "+"},
        {"text trimmed and escaped", [] { return std::make_unique<CHBCIText>(nullptr, '+', 1, 0, 20, "  a+b  "); },
         "a?+b+"},
        {"all five escaped", [] { return std::make_unique<CHBCIText>(nullptr, '+', 1, 0, 20, "'+:?@"); },
         "?'?+?:???@+"},
        {"only blanks", [] { return std::make_unique<CHBCIText>(nullptr, '+', 1, 0, 20, "   "); }, "+"},
        {"umlaut to the wire", [] { return std::make_unique<CHBCIText>(nullptr, '+', 1, 0, 20, "M\x9Fller"); },
         "M\xFCller+"},
        {"char escaped", [] { return std::make_unique<CHBCIChar>(nullptr, ':', 1, '+'); }, "?+:"},
        {"yes/no", [] { return std::make_unique<CHBCIYesNoChar>(nullptr, '+', 1, 'J'); }, "J+"},
        {"digits padded", [] { return std::make_unique<CHBCINumberString>(nullptr, '+', 1, 5, 5, "42"); },
         "00042+"},
        {"digits not padded", [] { return std::make_unique<CHBCINumberString>(nullptr, '+', 1, 0, 5, "42"); },
         "42+"},
        {"DTA", [] { return std::make_unique<CHBCIDTAString>(nullptr, '+', 1, 0, 27, "M\x9Fller"); }, "M]LLER+"},
        {"DTA blanks judged after conversion",
         [] { return std::make_unique<CHBCIDTAString>(nullptr, '+', 1, 0, 27, "!a+b!"); }, "A?+B+"},
        {"binary",
         [] {
             auto e = std::make_unique<CHBCIBinaryElement>(nullptr, '+', 1, 0, 9);
             // The length is passed along because the data may hold any byte. The announced @3@ is
             // also why the apostrophe and plus go out unescaped.
             e->SetData("x'+", 3);
             return e;
         },
         "@3@x'++"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The element made here is a temporary that lives until the end of the full expression,
        // long enough for WriteOne.
        EXPECT_EQ(WriteOne(*c.make()), c.expected);
    }
}

// Values written and read back through one segment-like stream, with every
// syntax character in texts and binary data.
TEST_F(BaseElementsTest, EscapingAndBinaryRoundTrip)
{
    // Includes texts that look like syntax: @1@ imitates a binary header, x?' an escaped segment
    // end. They must come back as plain text.
    const std::string texts[] = {"a'b", "+", "::", "??", "@1@", "x?'", "end+"};
    // The explicit length 2 keeps the leading zero byte, at which a plain literal would end.
    const std::string binaries[] = {std::string("'+:?@"), std::string("ab'"), std::string("\0+", 2), "+"};
    TempHBCISecByteBlockStream stream(0, 64);
    // Carried through the whole series of writes, so that the final separator knows where the last
    // real data ended.
    int32_t lastData = 0;
    for (const std::string& t : texts)
        CHBCIText(nullptr, '+', 1, 0, 99, t.c_str()).Write(stream, lastData);
    for (const std::string& b : binaries) {
        CHBCIBinaryElement element(nullptr, '+', 1, 0, 99);
        element.SetData(b.data(), static_cast<int32_t>(b.size()));
        element.Write(stream, lastData);
    }
    // An unset element at the end, there only to be dropped.
    CHBCIText(nullptr, '+', 1, 0, 99).Write(stream, lastData);
    // Before this call the stream ends in @1@ and three plus signs: the data byte, its separator
    // and that of the empty element. The last two give way to the apostrophe. Removing plus signs
    // by their look alone would also have eaten the data byte.
    CHBCIText(nullptr, '\'', 1, 0, 99).WriteSeparator('\'', stream, lastData);
    const std::string wire = Written(stream);
    // The empty trailing element is dropped, the '+' inside the last binary
    // value is not.
    EXPECT_EQ(wire.substr(wire.size() - 5), "@1@+'");

    HBCIReadStream in(wire.data(), static_cast<int32_t>(wire.size()));
    // Read back in the order of writing from one stream, so a single wrong boundary would spoil
    // the elements that follow.
    for (const std::string& t : texts) {
        CHBCIText text(nullptr, '+', 1, 0, 99);
        text.Read(in);
        EXPECT_EQ(std::string(text.GetValue().View()), t);
    }
    for (const std::string& b : binaries) {
        CHBCIBinaryElement element(nullptr, '+', 1, 0, 99);
        element.Read(in);
        // GetBlock can be dereferenced here because none of the binary values is empty; an element
        // without data may have no block.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(element.GetBlock()->data()), element.GetBlock()->size()),
                  b);
    }
    // Only the closing apostrophe is left, which the elements do not consume.
    EXPECT_EQ(in.GetPosition(), static_cast<int32_t>(wire.size()) - 1);
    EXPECT_EQ(CHBCIElementErrorLog::Count(), 0u);
}

// With a German LC_NUMERIC, printf and strtod use a comma as the decimal point. A conversion that
// relies on the point would then write or read a different amount.
TEST_F(BaseElementsTest, AmountsIgnoreTheUserLocale)
{
    // With a null argument setlocale only queries the current setting.
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // Copied at once, since later setlocale calls may overwrite the string that was returned.
    const std::string saved = previous ? previous : "C";
    const char* german = nullptr;
    // Systems spell the locale differently; the first name that is installed takes effect and ends
    // the loop.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "de_DE@euro"})
        if ((german = std::setlocale(LC_NUMERIC, name)) != nullptr)
            break;
    if (german == nullptr)
        GTEST_SKIP() << "no German locale installed";
    CHBCIWert amount(nullptr, '+', 1, 1234.5);
    const std::string written = WriteOne(amount);
    CHBCIWert read(nullptr, '+', 1);
    HBCIReadStream stream(written.data(), static_cast<int32_t>(written.size()));
    read.Read(stream);
    // Restored before the checks, as the locale belongs to the whole process and would carry over
    // into other tests.
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_EQ(written, "1234,5+");
    // 1234.5 has an exact binary form, so comparing for equality is sound.
    EXPECT_EQ(read.GetValue(), 1234.5);
}

TEST_F(BaseElementsTest, DisplayAndMasking)
{
    const std::string notAvailable(GetHBCIText(9003, 3).View());
    CHBCIWert amount(nullptr, '+', 1, 100.0);
    // The user display has two fixed decimals, while AsString follows the wire form with its bare
    // comma.
    EXPECT_EQ(std::string(amount.AsUserDisplayString().View()), "100,00");
    EXPECT_EQ(std::string(amount.AsString().View()), "100,");
    amount.SetHidden(true);
    // One asterisk per character of the unmasked text: 100 with its comma makes four.
    EXPECT_EQ(std::string(amount.AsString().View()), "****");

    CHBCIDate date(nullptr, '+', 1, Day(2024, 2, 9));
    date.SetHidden(true);
    EXPECT_EQ(std::string(date.AsString().View()), "********");
    // Hiding affects AsString; the user display still shows the date.
    EXPECT_EQ(std::string(date.AsUserDisplayString().View()), "09.02.2024");
    CHBCITime time(nullptr, '+', 1, TimeLong(9, 5, 7));
    EXPECT_EQ(std::string(time.AsUserDisplayString().View()), "09:05:07");

    CHBCISecureString pin(nullptr, '+', 1, 0, 99, "12345");
    pin.SetHidden(true);
    // Only the display is masked. GetValue and GetSecureValue keep returning the real text, so a
    // hidden element can still be used for sending.
    EXPECT_EQ(std::string(pin.AsString().View()), "*****");
    EXPECT_EQ(std::string(pin.GetValue().View()), "12345");
    EXPECT_EQ(std::string(pin.GetSecureValue().View()), "12345");

    std::string longValue(300, 'z');
    CHBCIText longText(nullptr, '+', 1, 0, 999, longValue.c_str());
    longText.SetHidden(true);
    // 300 characters would need 300 asterisks, but the result is cut to 255, the most a CStr255_AC
    // holds.
    EXPECT_EQ(longText.AsString().Length(), 255);

    // Unset elements give the same placeholder text in both display forms, whatever their type.
    EXPECT_EQ(std::string(CHBCIDate(nullptr, '+', 1).AsString().View()), notAvailable);
    EXPECT_EQ(std::string(CHBCITime(nullptr, '+', 1).AsUserDisplayString().View()), notAvailable);
    EXPECT_EQ(std::string(CHBCINumber(nullptr, '+', 1, 0, 3).AsString().View()), notAvailable);
    EXPECT_EQ(std::string(CHBCIWert(nullptr, '+', 1).AsUserDisplayString().View()), notAvailable);
    EXPECT_EQ(std::string(CHBCIChar(nullptr, '+', 1).AsString().View()), notAvailable);

    CHBCICountryCode germany(nullptr, '+', 1, 280);
    // Without a lookup only the number is shown: prefix, colon, code and a carriage return.
    EXPECT_EQ(germany.GetDescription("- "), "- : 280\r");
    // The lookup is global. It answers an unknown code with an empty string, and the description
    // then leaves out the brackets, as the case of 40 shows.
    SetCountryNameLookup([](int32_t code) { return CStr255_AC(code == 280 ? "Deutschland" : ""); });
    EXPECT_EQ(germany.GetDescription(""), ": 280 (Deutschland)\r");
    EXPECT_EQ(CHBCICountryCode(nullptr, '+', 1, 40).GetDescription(""), ": 040\r");
    // Taken out again so that later tests see descriptions without names.
    SetCountryNameLookup(nullptr);
}

TEST_F(BaseElementsTest, DefaultsAndNotAvailableValues)
{
    CHBCICreditSign sign(nullptr, '+', 1);
    EXPECT_FALSE(sign.IsAvailable());
    // The default depends on the type: C for credit/debit, N for yes/no, and none for a plain
    // character, which even loses the x it was built with.
    sign.SetDefaultValue();
    EXPECT_EQ(sign.GetValue(), 'C');
    CHBCIYesNoChar yesNo(nullptr, '+', 1);
    yesNo.SetDefaultValue();
    EXPECT_EQ(yesNo.GetValue(), 'N');
    CHBCIChar plain(nullptr, '+', 1, 'x');
    plain.SetDefaultValue();
    EXPECT_FALSE(plain.IsAvailable());

    CHBCINumber number(nullptr, '+', 1, 0, 3);
    // INT32_MIN marks a number that is not available, which keeps it apart from a real 0.
    EXPECT_EQ(number.GetValue(), INT32_MIN);
    number.SetDefaultValue();
    EXPECT_EQ(number.GetValue(), 0);
    EXPECT_TRUE(number.IsAvailable());
    // SetValue takes a negative number without complaint; only IsValid rejects it.
    number.SetValue(-1);
    EXPECT_FALSE(number.IsValid(false));
    EXPECT_EQ(CHBCIElementErrorLog::Entries().back().parameter, CStr255_AC(">= 0"));

    CHBCIWert amount(nullptr, '+', 1);
    EXPECT_FALSE(amount.IsAvailable());
    amount.SetDefaultValue();
    EXPECT_EQ(WriteOne(amount), "0,+");
    amount.SetValue(-0.5);
    // Removes the report from the negative number above, so that exactly one code is left to
    // compare.
    CHBCIElementErrorLog::Clear();
    EXPECT_FALSE(amount.IsValid(false));
    EXPECT_EQ(ReportedCodes(), std::vector<int32_t>{9210});

    CHBCIDate date(nullptr, '+', 1, Day(2024, 1, 1));
    // A date has no meaningful default, so setting it clears the value given at construction.
    date.SetDefaultValue();
    EXPECT_FALSE(date.IsAvailable());
    EXPECT_EQ(date.GetDate(), HBCINullDate());
    CHBCITime time(nullptr, '+', 1);
    // Midnight is a real time, so an unset one is marked by -1 and not by zero.
    EXPECT_EQ(time.GetTime().GetLong(), -1);
    // Six digits and the separator.
    EXPECT_EQ(time.GetApproxDataSize(), 7);

    CHBCIText blanks(nullptr, '+', 1, 0, 9, "   ");
    // Blanks count as a value here, although writing them yields only the separator, as the
    // written forms show.
    EXPECT_TRUE(blanks.IsAvailable());
}

TEST_F(BaseElementsTest, NumberStringSetters)
{
    // The minimum length of 5 is what pads the values below with leading zeros.
    CHBCINumberString fixed(nullptr, '+', 1, 5, 5);
    fixed.SetULongValue(42);
    EXPECT_EQ(std::string(fixed.GetValue().View()), "00042");
    EXPECT_EQ(fixed.GetULongValue(), 42u);
    // The same mark that CHBCINumber uses for a missing value; it empties the string instead of
    // storing digits.
    fixed.SetLongValue(INT32_MIN);
    EXPECT_FALSE(fixed.IsAvailable());
    // 0 is also the answer when there is nothing to convert, so callers must ask IsAvailable to
    // tell it from a stored zero.
    EXPECT_EQ(fixed.GetULongValue(), 0u);
    fixed.SetLongValue(7);
    EXPECT_EQ(std::string(fixed.GetValue().View()), "00007");
    EXPECT_EQ(fixed.GetApproxDataSize(), 5);

    CHBCINumberString free(nullptr, '+', 1, 0, 20);
    free.SetDoubleValue(1234.6);
    // Rounded to the nearest whole number; cutting off the decimals would give 1234.
    EXPECT_EQ(std::string(free.GetValue().View()), "1235");
    // SetValue stores text that is not numeric. The conversion uses the leading digits only: none
    // in abc gives 0, and 12ab gives 12.
    free.SetValue(CStr255_AC("abc"));
    EXPECT_EQ(free.GetULongValue(), 0u);
    free.SetValue(CStr255_AC("12ab"));
    EXPECT_EQ(free.GetULongValue(), 12u);
}

TEST_F(BaseElementsTest, BinaryBlocks)
{
    CHBCIBinaryElement element(nullptr, '+', 1, 0, 99);
    element.SetData("abcdef", 6);
    // Shrinking drops the tail. Growing again keeps the remaining bytes, but the test makes no
    // claim about the two that are added, hence the comparison of only three.
    element.SetSize(3);
    EXPECT_EQ(std::string(element.GetValue().View()), "abc");
    element.SetSize(5);
    EXPECT_EQ(element.GetLength(), 5);
    EXPECT_EQ(std::memcmp(element.GetBlock()->data(), "abc", 3), 0);

    CHBCIBinaryElement other(nullptr, '+', 1, 0, 99);
    EXPECT_FALSE(element.IsEqual(other));
    // CopyBlock returns a new block that belongs to the caller, so it goes straight into a
    // unique_ptr.
    std::unique_ptr<HBCISecByteBlock> copy(element.CopyBlock());
    // SetBlockCopy duplicates the block and leaves ownership with copy, which is why copy can be
    // used again below.
    other.SetBlockCopy(copy.get());
    EXPECT_TRUE(element.IsEqual(other));
    // SetBlock takes ownership. Without release the block would be freed twice.
    other.SetBlock(copy.release());
    EXPECT_TRUE(element.IsEqual(other));
    other.SetBlock(const_cast<HBCISecByteBlock*>(other.GetBlock())); // the same block stays
    EXPECT_TRUE(element.IsEqual(other));
    // A null block clears the element, and CopyBlock then has nothing to copy and returns null.
    other.SetBlockCopy(nullptr);
    EXPECT_EQ(other.CopyBlock(), nullptr);
    // Equality looks at the data alone: two empty elements are equal despite their limits of 99
    // and 9.
    EXPECT_TRUE(other.IsEqual(CHBCIBinaryElement(nullptr, '+', 1, 0, 9)));

    other.SetValue(CStr255_AC("xyz"));
    EXPECT_EQ(other.GetApproxDataSize(), 16);
    EXPECT_EQ(std::string(other.AsString().View()), "xyz");
    // An empty text leaves no data behind, just like a null block.
    other.SetValue(CStr255_AC(""));
    EXPECT_FALSE(other.IsAvailable());

    // Text carried as binary data is converted when the element asks for it.
    CHBCIBinaryElement converted(nullptr, '+', 1, 0, 99, true);
    // The A is spelled \x41 because a hex escape takes in as many hex digits as follow; a plain A
    // after \xFC would become part of it. The expected literals are split for the same reason.
    const std::string wire = "@3@M\xFC\x41+";
    HBCIReadStream stream(wire.data(), static_cast<int32_t>(wire.size()));
    converted.Read(stream);
    EXPECT_EQ(std::string(converted.GetValue().View()), "M\x9F" "A");
    // Conversion takes place on reading only. Writing puts out the bytes as the element now holds
    // them, so \xFC does not return.
    EXPECT_EQ(WriteOne(converted), "@3@M\x9F" "A+");
}

TEST_F(BaseElementsTest, CopiesAndAssignments)
{
    CHBCIText parent(nullptr, 0, 1, 0, 9);
    // Differs from the later target in parent, element type, limits and hidden flag, so that each
    // check can tell whose property was kept.
    CHBCIText source(&parent, ':', 0, 1, 9, "abc");
    source.SetHidden(true);
    // The copy constructor takes over everything, including the parent and the element type.
    CHBCIText copy(source);
    EXPECT_EQ(copy.GetParent(), &parent);
    EXPECT_EQ(copy.GetElementType(), ':');
    EXPECT_TRUE(copy.IsHidden());
    EXPECT_EQ(std::string(copy.GetValue().View()), "abc");

    CHBCIText target(nullptr, '+', 1, 0, 9, "zz");
    // Assignment transfers the value and the hidden flag, but the target keeps its own parent and
    // separator. Those describe its place in a structure, which a new value must not change.
    target = source;
    EXPECT_EQ(target.GetParent(), nullptr);
    EXPECT_EQ(target.GetElementType(), '+');
    EXPECT_TRUE(target.IsHidden());
    EXPECT_EQ(std::string(target.GetValue().View()), "abc");
    CHBCIText& alias = target;
    // Self-assignment: an implementation that emptied the target before copying would lose the
    // text here.
    target = alias;
    EXPECT_EQ(std::string(target.GetValue().View()), "abc");

    CHBCIDate date(nullptr, '+', 1, Day(2020, 5, 6));
    CHBCIDate other(nullptr, '+', 1);
    other = date;
    EXPECT_EQ(other.GetDate(), Day(2020, 5, 6));
}

TEST_F(BaseElementsTest, NameComparisonHelpers)
{
    // Only the outer blanks go; the one between the names stays.
    EXPECT_EQ(MakeTrimmedStr255(CStr255_AC("  Max Muster ")), CStr255_AC("Max Muster"));
    // Trimmed and put into capitals, with the umlaut kept as the single byte \x86. Writing a
    // CHBCIDTAString instead turns the same letter into a closing bracket.
    EXPECT_EQ(MakeDTAComparableStr255(CStr255_AC(" M\x9Fller ")), CStr255_AC("M\x86LLER"));
}

// Splits one message into its elements with an independent reader of the
// syntax and reads each with a generic element; every element must read
// without a wrong separator, end where the splitter says it ends, and keep
// binary data byte for byte.
class MessageScanner {
public:
    explicit MessageScanner(std::string message) : fMessage(std::move(message)) {}

    // Number of elements read; failures are recorded through gtest.
    int ScanAll() { return Scan(fMessage, 0); }

private:
    // Scans one run of segments and returns the number of elements read. Depth 0 is the message
    // itself and depth 1 the content of its envelope; nothing deeper is entered.
    int Scan(const std::string& bytes, int depth)
    {
        int elements = 0;
        std::size_t pos = 0;
        // True when the next element opens a segment, where the segment code stands.
        bool segmentStart = true;
        bool envelope = false;
        while (pos < bytes.size()) {
            // Find the end of this element as the syntax defines it.
            std::size_t i = pos;
            bool binary = false;
            std::string binaryData;
            // An at sign opens binary data only at the start of an element. For @3@x+y+ the
            // closing sign is at 2, the data are bytes 3 to 5, and the separator is expected at 6.
            if (bytes[i] == '@') {
                const std::size_t close = bytes.find('@', i + 1);
                if (close == std::string::npos)
                    return elements;
                const std::size_t length = std::stoul(bytes.substr(i + 1, close - i - 1));
                // Data cut off before the announced length end the scan without a failure, because
                // no complete element is left to compare.
                if (close + 1 + length > bytes.size())
                    return elements;
                binaryData = bytes.substr(close + 1, length);
                i = close + 1 + length;
                binary = true;
            } else {
                // A question mark protects the character after it, so both are skipped. If it is
                // the last byte, the index runs past the end, which the check below catches.
                while (i < bytes.size() && bytes[i] != '+' && bytes[i] != ':' && bytes[i] != '\'')
                    i += bytes[i] == '?' ? 2 : 1;
            }
            if (i >= bytes.size())
                return elements; // an unterminated last segment
            const char separator = bytes[i];
            // An element before an apostrophe is read as one ending in a plus sign, since the
            // readers accept a segment end there.
            const int32_t type = separator == ':' ? ':' : '+';

            CHBCIElementErrorLog::Clear();
            // The stream covers the whole run and is moved to the element, so its positions
            // compare directly with pos and a reader that runs on too far is noticed.
            HBCIReadStream stream(bytes.data(), static_cast<int32_t>(bytes.size()));
            stream.SetPosition(static_cast<int32_t>(pos));
            std::unique_ptr<CHBCIBaseElement> element;
            if (binary)
                element = std::make_unique<CHBCIBinaryElement>(nullptr, type, 1, 0, INT32_MAX);
            else
                element = std::make_unique<CHBCIText>(nullptr, type, 1, 0, INT32_MAX);
            element->Read(stream);
            ++elements;
            // Checked apart from the total count, so that a wrong separator stands out in the
            // failure text.
            EXPECT_FALSE(CHBCIElementErrorLog::Contains(9110)) << "at byte " << pos;
            EXPECT_EQ(CHBCIElementErrorLog::Count(), 0u) << "at byte " << pos;
            // The readers consume a plus sign or colon but stop in front of an apostrophe.
            const std::size_t expectedEnd = separator == '\'' ? i : i + 1;
            EXPECT_EQ(static_cast<std::size_t>(stream.GetPosition()), expectedEnd) << "at byte " << pos;

            // Set only at the start of a segment and kept until the next one, so the binary
            // element further along still knows that it lies in HNVSD. The cast holds because an
            // element that is not binary was created as CHBCIText above.
            if (segmentStart && !binary) {
                const auto* text = static_cast<const CHBCIText*>(element.get());
                envelope = std::string(text->GetValue().View()) == "HNVSD";
            }
            if (binary) {
                const auto* data = static_cast<const CHBCIBinaryElement*>(element.get());
                const HBCISecByteBlock* block = data->GetBlock();
                // An element with length 0 may have no block; it counts as empty data.
                const std::string read = block ? std::string(reinterpret_cast<const char*>(block->data()), block->size())
                                               : std::string();
                EXPECT_EQ(read, binaryData) << "at byte " << pos;
                // The encryption envelope carries the signed segments.
                if (envelope && depth == 0 && read.find('\'') != std::string::npos)
                    elements += Scan(read, depth + 1);
            }
            // The scanner steps over the separator itself, apostrophes included, since the reader
            // does not take those.
            segmentStart = separator == '\'';
            pos = i + 1;
            // One wrong boundary would make the following elements fail as well, so the scan stops
            // at the first failure.
            if (::testing::Test::HasFailure())
                return elements;
        }
        return elements;
    }

    std::string fMessage;
};

// Strips blanks, tabs and line ends on both sides. A line made up of nothing else gives an empty
// string, which adds nothing when lines are joined.
std::string Trim(const std::string& line)
{
    const std::size_t first = line.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return "";
    const std::size_t last = line.find_last_not_of(" \t\r\n");
    return line.substr(first, last - first + 1);
}

TEST_F(BaseElementsTest, RecordedBankMessagesReadWithoutSyntaxErrors)
{
    const std::filesystem::path folder = std::filesystem::path(ZENTAVO_SHARED_DATA_DIR) / "fints";
    std::ifstream index(folder / "index.tsv");
    // The recorded data are optional: without the folder or its index the test is skipped, not
    // failed.
    if (!std::filesystem::is_directory(folder) || !index)
        GTEST_SKIP() << "recorded bank messages not found in " << folder;

    std::string line;
    std::getline(index, line); // header
    int messages = 0;
    int elements = 0;
    while (std::getline(index, line)) {
        std::vector<std::string> columns;
        std::stringstream split(line);
        for (std::string column; std::getline(split, column, '\t');)
            columns.push_back(column);
        // The seventh column is read below, so shorter lines, blank ones included, are passed
        // over.
        if (columns.size() < 7)
            continue;
        const std::string& file = columns[0];
        const std::string& form = columns[6];
        // Binary mode keeps line ends and high bytes as recorded; any conversion would shift the
        // announced lengths.
        std::ifstream in(folder / file, std::ios::binary);
        // A file named in the index but not present ends the test, as the collection is then
        // incomplete.
        ASSERT_TRUE(in) << file;
        std::string message((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The line breaks in this form are not part of the message and would otherwise be read as
        // the start of the next segment code.
        if (form == "lines") {
            // One segment per line: the lines are trimmed and joined.
            std::stringstream lines(message);
            std::string joined;
            for (std::string l; std::getline(lines, l);)
                joined += Trim(l);
            message = joined;
        }
        SCOPED_TRACE(file);
        elements += MessageScanner(message).ScanAll();
        ++messages;
        // Stops after the first message with a failure, whose file name the trace gives.
        if (HasFailure())
            break;
    }
    // Lower bounds, so that an index that yields next to nothing does not pass as a success.
    EXPECT_GT(messages, 100);
    EXPECT_GT(elements, 10000);
}

} // namespace

}  // namespace CHBCIBaseElements_test
