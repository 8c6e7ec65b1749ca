/*
 * Tests the purpose element, a list of text lines inside one HBCI data element, and its general
 * base with numbers as members. Text goes in through Insert, which splits it at carriage returns
 * and at the line length, or arrives from the wire through Read. Results are checked as list
 * contents, as written bytes and as records in the global element error log. That log and the read
 * buffer are shared state, so the fixture sets them up and clears them around each test.
 */
#include "CHBCIVerwendungszweck.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CHBCIBaseElements.h"
#include "HBCISecByteBlockStream.h"
#include "UHBCIText.h"

namespace CHBCIVerwendungszweck_test {

namespace {

using DTAPurpose = CHBCIVerwendungszweck<CHBCIDTAString>;
using TextPurpose = CHBCIVerwendungszweck<CHBCIString>;

// Reading from the wire needs the element read buffer, which is allocated per test and freed
// afterwards. The log is cleared on both sides so that counts start at zero and no record stays
// behind for other tests.
class PurposeTest : public ::testing::Test {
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

std::string Str(const CStr255_AC& s)
{
    return std::string(s.View());
}

// Serialises the element into a temporary stream and takes the end position as the length. When
// nothing was written it returns early and never touches the stream's buffer.
std::string Written(const CHBCIElement& element)
{
    TempHBCISecByteBlockStream stream(0, 256);
    int32_t lastData = 0;
    element.Write(stream, lastData);
    const int32_t end = stream.GetPosition();
    if (end == 0)
        return std::string();
    return std::string(reinterpret_cast<const char*>(stream.GetBuffer()), static_cast<size_t>(end));
}

// Returns how many bytes the read consumed, which shows whether the element stopped at its own
// terminator or ran on.
int32_t ReadFrom(CHBCIElement& element, const std::string& wire)
{
    HBCIReadStream stream(wire.data(), static_cast<int32_t>(wire.size()));
    element.Read(stream);
    return stream.GetPosition();
}

template <class T>
std::vector<std::string> Lines(const CHBCIVerwendungszweck<T>& purpose)
{
    std::vector<std::string> lines;
    const CHBCIElementList<T>& list = purpose.GetList();
    // List positions start at 1, so the loop must include GetCount().
    for (int32_t i = 1; i <= list.GetCount(); ++i)
        lines.push_back(Str(list.At(i)->GetValue()));
    return lines;
}

// A domestic purpose: '(' group of 0 to 2 DTA lines of at most 27.
std::unique_ptr<DTAPurpose> DomesticPurpose(uint8_t lineLength = 27, int32_t maxLines = 2)
{
    auto purpose = std::make_unique<DTAPurpose>(nullptr, '(', 1, 0, maxLines,
                                                new CHBCIDTAString(nullptr, ':', 1, 0, lineLength), 0);
    purpose->SetMaxLineLength(lineLength);
    return purpose;
}

// The 3030 text as the user sees it, with the number of lines kept.
std::string TooManyLinesText(int32_t held)
{
    // Builds the expected text from the same text resource as the element, so the comparison does
    // not depend on the wording or language.
    CStr255_AC text = GetHBCIText(9002, 9);
    ReplacePlaceholderNumber(text, held, "^0");
    return Str(text);
}

TEST_F(PurposeTest, InsertSplitsTextIntoLines)
{
    struct Case {
        const char* name;
        uint8_t lineLength;
        int16_t maxLines;
        std::string text;
        std::vector<std::string> lines;
        int32_t overflowAt; // lines held when 3030 was reported; -1 none
    };
    const std::string forty = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcd";
    const std::string exactly27 = forty.substr(0, 27);
    // With length 27, the 40 characters become a line of 27 and one of 13. A CR directly after a
    // full line ends that line and adds no empty one. With one line allowed, "A\r" fits because
    // its CR belongs to the line, while "A\r\r" leaves a character over and overflows, even though
    // no text would be lost.
    const std::vector<Case> cases = {
        {"long text is cut at the line length", 27, 2, forty, {exactly27, forty.substr(27)}, -1},
        {"empty lines between are skipped", 27, 2, "ABC\r\rDEF", {"ABC", "DEF"}, -1},
        {"a third line overflows", 27, 2, "A\rB\rC", {"A", "B"}, 2},
        {"empty text", 27, 2, "", {}, -1},
        {"only CRs and blanks", 27, 2, "\r  \r\r   ", {}, -1},
        {"full line followed by CR", 27, 3, exactly27 + "\rNEXT", {exactly27, "NEXT"}, -1},
        {"full line followed by two CRs", 27, 3, exactly27 + "\r\rNEXT", {exactly27, "NEXT"}, -1},
        {"line length 1", 1, 9, "AB\r\rC", {"A", "B", "C"}, -1},
        {"no lines allowed", 27, 0, "X", {}, 0},
        {"blank rest after a full list still overflows", 27, 1, "A\r ", {"A"}, 1},
        {"lone CR after a full list overflows", 27, 1, "A\r\r", {"A"}, 1},
        {"trailing CR of the last line is no extra line", 27, 1, "A\r", {"A"}, -1},
        {"blanks are kept inside the line", 27, 2, "  A B  ", {"  A B  "}, -1},
        {"line of exactly the length at the end", 5, 1, "ABCDE", {"ABCDE"}, -1},
        {"length 255 lines", 255, 1, std::string(255, 'X'), {std::string(255, 'X')}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CHBCIElementErrorLog::Clear();
        // The purpose starts with a maximum of 2 lines. Insert replaces that with its own
        // argument, which the maximum check below confirms.
        auto purpose = DomesticPurpose(c.lineLength);
        purpose->Insert(c.text.c_str(), c.maxLines);
        EXPECT_EQ(Lines(*purpose), c.lines);
        EXPECT_EQ(purpose->GetList().GetMaximumCount(), c.maxLines);
        if (c.overflowAt < 0) {
            EXPECT_EQ(CHBCIElementErrorLog::Count(), 0u);
        } else {
            // Must be an ASSERT, because the next line reads the first record and would run past
            // the end of an empty log.
            ASSERT_EQ(CHBCIElementErrorLog::Count(), 1u);
            const HBCIElementErrorRecord& r = CHBCIElementErrorLog::Entries()[0];
            EXPECT_EQ(r.code, 3030);
            EXPECT_EQ(Str(r.parameter), "");
            EXPECT_EQ(Str(r.text), TooManyLinesText(c.overflowAt));
            // The record points at the purpose as a whole, not at one of its lines.
            EXPECT_EQ(r.element, purpose.get());
        }
    }
}

TEST_F(PurposeTest, OverflowTextNamesTheLinesKept)
{
    // The localized text carries the count in place of its placeholder.
    const std::string text = TooManyLinesText(2);
    EXPECT_EQ(text.find("^0"), std::string::npos);
    EXPECT_NE(text.find('2'), std::string::npos);
}

TEST_F(PurposeTest, InsertAppendsToExistingLines)
{
    // The first call uses two of three places. The second adds THREE, finds no room for FOUR and
    // reports 3 lines kept, counting the earlier ones as well.
    auto purpose = DomesticPurpose(27, 3);
    purpose->Insert("ONE\rTWO", 3);
    purpose->Insert("THREE\rFOUR", 3);
    EXPECT_EQ(Lines(*purpose), (std::vector<std::string>{"ONE", "TWO", "THREE"}));
    ASSERT_EQ(CHBCIElementErrorLog::Count(), 1u);
    EXPECT_EQ(Str(CHBCIElementErrorLog::Entries()[0].text), TooManyLinesText(3));

    // Cleared first, as the orders do when the user's text is taken over.
    CHBCIElementErrorLog::Clear();
    // Insert appends, so replacing a text needs this reset first; otherwise NEW would follow the
    // three old lines.
    purpose->GetList().Reset();
    purpose->Insert("NEW", 2);
    EXPECT_EQ(Lines(*purpose), std::vector<std::string>{"NEW"});
    EXPECT_EQ(CHBCIElementErrorLog::Count(), 0u);
}

TEST_F(PurposeTest, NullTextOnlySetsTheMaximum)
{
    auto purpose = DomesticPurpose();
    // A null text adds no line, yet the new maximum of 7 still takes effect.
    purpose->Insert(nullptr, 7);
    EXPECT_EQ(purpose->GetList().GetMaximumCount(), 7);
    EXPECT_EQ(purpose->GetList().GetCount(), 0);
}

TEST_F(PurposeTest, DomesticPurposeOnTheWire)
{
    auto purpose = DomesticPurpose();
    // Kernel text is Mac OS Roman: 0x9F is u-umlaut, 0x86 U-umlaut.
    purpose->Insert("Rechnung 4711\rKd-Nr. 12 f\x9Fr M\x9Fller", 2);
    // DTA lines go out in upper case with the umlauts coded.
    EXPECT_EQ(Written(*purpose), "RECHNUNG 4711:KD-NR. 12 F]R M]LLER+");

    // Case is lost on the wire: the bracket stands for both forms of the umlaut and is read back
    // as the capital 0x86, so the lines differ from what was inserted. The 35 bytes consumed
    // include the closing '+'.
    auto reread = DomesticPurpose();
    EXPECT_EQ(ReadFrom(*reread, "RECHNUNG 4711:KD-NR. 12 F]R M]LLER+"), 35);
    EXPECT_EQ(Lines(*reread), (std::vector<std::string>{"RECHNUNG 4711", "KD-NR. 12 F\x86R M\x86LLER"}));
    EXPECT_TRUE(reread->IsValid(true));

    // One line: the empty second repetition is dropped by the group's end.
    auto single = DomesticPurpose();
    single->Insert("X", 2);
    EXPECT_EQ(Written(*single), "X+");
    // No line at all: an empty data element.
    EXPECT_EQ(Written(*DomesticPurpose()), "+");
}

TEST_F(PurposeTest, TooManyLinesReadFromTheWireAreReportedByValidation)
{
    auto purpose = DomesticPurpose(27, 2);
    // Reading stops after two repetitions; the group reports the surplus.
    ReadFrom(*purpose, "A:B:C+");
    EXPECT_EQ(Lines(*purpose), (std::vector<std::string>{"A", "B"}));
    EXPECT_TRUE(CHBCIElementErrorLog::Contains(9110));

    // Lines appended beyond the maximum fail the count check.
    CHBCIElementErrorLog::Clear();
    auto full = DomesticPurpose(27, 2);
    // Adding members directly bypasses the limit that Insert keeps, so the list really holds three
    // lines against a maximum of two and only validation notices.
    CHBCIElementList<CHBCIDTAString>& list = full->GetList();
    for (const char* v : {"A", "B", "C"}) {
        CHBCIDTAString* line = list.NewFromPrototype();
        line->SetValue(CStr255_AC(v));
        list.AddMember(line);
    }
    EXPECT_FALSE(full->IsValid(true));
    EXPECT_TRUE(CHBCIElementErrorLog::Contains(9170));
}

TEST_F(PurposeTest, LinesAsOwnDataElements)
{
    // Lines that are data elements of their own, in a purpose without a
    // separator of its own.
    TextPurpose purpose(nullptr, 0, 1, 0, 2, new CHBCIString(nullptr, '+', 1, 0, 35), 0);
    // With separator 0 no group closes the lines, so each ends with its own '+', instead of ':'
    // between them and one '+' at the end.
    purpose.SetMaxLineLength(35);
    purpose.Insert("first\rsecond", 2);
    EXPECT_EQ(Written(purpose), "first+second+");
}

TEST_F(PurposeTest, CopyKeepsLinesAndLineLength)
{
    auto purpose = DomesticPurpose(10, 3);
    purpose->Insert("ABCDEFGHIJKL", 3);
    DTAPurpose copy(*purpose);
    // The original is destroyed before the copy is examined, so any line or prototype still shared
    // between them would show up here.
    purpose.reset();
    EXPECT_EQ(copy.GetMaxLineLength(), 10);
    EXPECT_EQ(Lines(copy), (std::vector<std::string>{"ABCDEFGHIJ", "KL"}));
    // Parent pointers must lead into the copy, from line to list to purpose; copied unchanged they
    // would point at the destroyed original.
    EXPECT_EQ(copy.GetList().GetParent(), &copy);
    EXPECT_EQ(copy.GetList().At(1)->GetParent(), &copy.GetList());
    EXPECT_EQ(Written(copy), "ABCDEFGHIJ:KL+");
}

TEST_F(PurposeTest, LineLengthStartsAtThePrototypesMaximum)
{
    // Without a call to SetMaxLineLength the prototype's maximum applies, capped at 255: 140 stays
    // 140, but 999 becomes 255.
    TextPurpose sepa(nullptr, '(', 1, 0, 1, new CHBCIString(nullptr, ':', 1, 0, 140), 0);
    EXPECT_EQ(sepa.GetMaxLineLength(), 140);
    TextPurpose huge(nullptr, '(', 1, 0, 1, new CHBCIString(nullptr, ':', 1, 0, 999), 0);
    EXPECT_EQ(huge.GetMaxLineLength(), 255);
}

TEST_F(PurposeTest, NullPrototypeFails)
{
    // The constructor itself must throw, since there is nothing to create lines from. FAIL catches
    // the case where it returns normally.
    try {
        TextPurpose broken(nullptr, '(', 1, 0, 1, nullptr, 0);
        FAIL() << "a null prototype must fail";
    } catch (const CException_AC& e) {
        EXPECT_EQ(e.GetError(), ACErr::kMemFull);
    }
}

TEST_F(PurposeTest, NumberListInAGroup)
{
    // The version lists of the bank parameters: a mandatory '(' group of 1
    // to 9 numbers.
    CHBCIMVEBaseElementList<CHBCINumber> versions(nullptr, '(', 0, 1, 9, new CHBCINumber(nullptr, ':', 1, 0, 3),
                                                  0);
    // Members are made from the prototype, so that they carry its separator and length limits,
    // then given a value and added to the list.
    for (int32_t v : {1, 2, 3}) {
        CHBCINumber* n = versions.GetList().NewFromPrototype();
        n->SetValue(v);
        versions.GetList().AddMember(n);
    }
    EXPECT_EQ(Written(versions), "1:2:3+");
    EXPECT_TRUE(versions.IsValid(true));

    CHBCIMVEBaseElementList<CHBCINumber> reread(nullptr, '(', 0, 1, 9, new CHBCINumber(nullptr, ':', 1, 0, 3), 0);
    // Six of the seven bytes are consumed; the closing apostrophe belongs to the segment and stays
    // in the stream.
    EXPECT_EQ(ReadFrom(reread, "1:2:3+'"), 6);
    ASSERT_EQ(reread.GetList().GetCount(), 3);
    EXPECT_EQ(reread.GetList().At(3)->GetValue(), 3);

    // Empty: the group is missing (9160 for the group) and so is its first
    // number (9160 from the list, count 0).
    CHBCIMVEBaseElementList<CHBCINumber> empty(nullptr, '(', 0, 1, 9, new CHBCINumber(nullptr, ':', 1, 0, 3), 0);
    ReadFrom(empty, "+");
    EXPECT_FALSE(empty.IsValid(true));
    // Collecting all codes checks their number as well as their values, so an additional or absent
    // report fails too.
    std::vector<int32_t> codes;
    for (const HBCIElementErrorRecord& r : CHBCIElementErrorLog::Entries())
        codes.push_back(r.code);
    EXPECT_EQ(codes, (std::vector<int32_t>{9160, 9160}));
}

} // namespace

}  // namespace CHBCIVerwendungszweck_test
