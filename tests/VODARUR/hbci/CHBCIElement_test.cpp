/*
 * Checks how single elements read from and write to the wire: where reading stops, what an escape
 * or binary block hides, which trailing separators disappear, and how errors, names and positions
 * are found. A fixture gives each test a fresh read buffer and an empty error log, since reading
 * needs the first and the assertions count entries in the second. Elements stand alone for reading
 * tests; for writing and lookup tests they are hung into a small container that passes shared
 * counters through its members in the order they were added.
 */
#include "CHBCIElement.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CHBCIBaseElements.h"
#include "HBCISecByteBlockStream.h"
#include "UHBCIText.h"

namespace CHBCIElement_test {

namespace {

// Takes the whole size of the stream, not just the bytes up to the write position, so bytes left
// behind that position show up in the result as well.
std::string Written(TempHBCISecByteBlockStream& stream)
{
    const unsigned char* data = stream.GetBuffer();
    return std::string(reinterpret_cast<const char*>(data), static_cast<std::size_t>(stream.GetSize()));
}

// A container that writes its members one after the other and closes with
// its own type, the way segments and groups do; it also names its members
// for the field-name lookups.
class TestContainer : public CHBCIElement {
public:
    TestContainer(CHBCIElement* parent, int32_t type) : CHBCIElement(parent, type, 0) {}

    // Stores a plain pointer and takes no ownership, so a member has to outlive every use of the
    // container. The order of the calls is the order on the wire and in position counting.
    void Add(CHBCIElement* member)
    {
        member->SetParent(this);
        fMembers.push_back(member);
    }

    bool IsAvailable() const override { return true; }
    CStr255_AC AsString() const override { return CStr255_AC(); }
    void Read(CRandomAccessStream_AC&) override {}
    // One lastDataPosition runs by reference through all members and then into WriteEnd, which
    // relies on it to tell real data from separators that may be dropped. A member with a counter
    // of its own would break that.
    void Write(CRandomAccessStream_AC& stream, int32_t& lastDataPosition) const override
    {
        for (const CHBCIElement* member : fMembers)
            member->Write(stream, lastDataPosition);
        WriteEnd(stream, lastDataPosition);
    }
    int32_t GetApproxDataSize() const override { return 0; }
    // Both counters are carried from member to member, so each one counts on from where its
    // predecessor stopped. The container never compares itself with the target, so asking for its
    // own position gives false.
    bool GetElementPosition(int32_t& de, int32_t& gd, const CHBCIElement* target) const override
    {
        for (const CHBCIElement* member : fMembers)
            if (member->GetElementPosition(de, gd, target))
                return true;
        return false;
    }
    // The counters are used up in place while members are tried in order; the caller's values are
    // therefore changed after the call.
    CHBCIElement* FindElementForPosition(int32_t& de, int32_t& gd) const override
    {
        for (const CHBCIElement* member : fMembers)
            if (CHBCIElement* found = member->FindElementForPosition(de, gd))
                return found;
        return nullptr;
    }
    // Names alternate by zero-based index, so the first and third members are both "Even". That
    // duplicate is what the search for a second occurrence needs. An element that is not a member
    // gets an empty name.
    CStr255_AC GetFieldNameForElement(const CHBCIElement* child, bool) const override
    {
        for (std::size_t i = 0; i < fMembers.size(); ++i)
            if (fMembers[i] == child)
                return CStr255_AC(i % 2 == 0 ? "Even" : "Odd");
        return CStr255_AC();
    }

private:
    std::vector<CHBCIElement*> fMembers;
};

class ElementTest : public ::testing::Test {
protected:
    // The error log outlives a single test, so it is emptied on both sides of each one; otherwise
    // entries left by one test would falsify the counts in the next.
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

struct SeparatorCase {
    int32_t type;
    std::string wire;
    std::string value;     // "" = not available
    int32_t positionAfter; // stream position after Read
    int32_t code;          // error reported, 0 = none
    std::string parameter;
};

// On a wrong separator the reader reports 9110 and skips to the element's real end. For "12:ab+cd"
// the ':' at index 2 is wrong, skipping runs through the '+' at index 5, and the stream stands at
// 6. With a segment end instead, as in "12:ab'cd", it stops in front of it at 5.
TEST_F(ElementTest, SimpleElementEndsAtItsSeparator)
{
    const SeparatorCase cases[] = {
        {'+', "12+x", "12", 3, 0, ""},
        {'+', "12'x", "12", 2, 0, ""},              // the segment reads its own end
        {'+', "12:ab+cd", "", 6, 9110, ":"},        // wrong separator: skipped to the next '+'
        {'+', "12:ab'cd", "", 5, 9110, ":"},        // ... or stops before the segment end
        {'+', "12:@3@a+b:c+x", "", 12, 9110, ":"},  // skipping steps over binary data and ':'
        {'+', "12:?+?'+x", "", 8, 9110, ":"},       // and over escaped separators
        {'+', "a?+b+", "a+b", 5, 0, ""},            // an escaped separator is data
        {'+', "a???:+", "a?:", 6, 0, ""},
        {'+', "++", "", 1, 0, ""},                  // empty element
        {':', "ab:c", "ab", 3, 0, ""},
        {':', "ab+c", "ab", 2, 0, ""},              // '+' ends the enclosing group
        {':', "ab'c", "ab", 2, 0, ""},
        {'(', "ab+c", "ab", 3, 0, ""},
        {'(', "ab:c+d", "", 5, 9110, ":"},
    };
    for (const SeparatorCase& c : cases) {
        SCOPED_TRACE(c.wire);
        // Each case asserts an exact number of entries, so reports from the case before must go
        // first.
        CHBCIElementErrorLog::Clear();
        // The preset value separates the two outcomes: a good read must replace it, even with
        // nothing for "++", while a failed one must leave it in place.
        CHBCIText text(nullptr, c.type, 1, 0, 100, "old");
        HBCIReadStream stream(c.wire.data(), static_cast<int32_t>(c.wire.size()));
        text.Read(stream);
        EXPECT_EQ(stream.GetPosition(), c.positionAfter);
        if (c.code == 0) {
            EXPECT_EQ(CHBCIElementErrorLog::Count(), 0u);
            EXPECT_FALSE(text.HasReadError());
            EXPECT_EQ(std::string(text.GetValue().View()), c.value);
            EXPECT_EQ(text.IsAvailable(), !c.value.empty());
        } else {
            ASSERT_EQ(CHBCIElementErrorLog::Count(), 1u);
            const HBCIElementErrorRecord& record = CHBCIElementErrorLog::Entries()[0];
            EXPECT_EQ(record.code, c.code);
            EXPECT_EQ(std::string(record.parameter.View()), c.parameter);
            EXPECT_EQ(record.text, GetHBCIText(9002, 12));
            EXPECT_EQ(record.element, &text);
            EXPECT_TRUE(text.HasReadError());
            // A wrong separator leaves the value as it was.
            EXPECT_EQ(std::string(text.GetValue().View()), "old");
            // The old value would fit the limits by itself; it is the remembered read error that
            // makes the element invalid.
            EXPECT_FALSE(text.IsValid(false));
        }
    }
}

TEST_F(ElementTest, SkippingWithoutAnEndIsEndOfData)
{
    CHBCIText text(nullptr, '+', 1, 0, 100);
    // Each wire starts with a wrong ':' and then runs out while skipping: no '+' at all, a binary
    // block announcing nine bytes with only three left, so that its '+' counts as data, and an
    // escape with nothing after it.
    for (std::string wire : {"12:abc", "12:@9@ab+", "12:?"}) {
        HBCIReadStream stream(wire.data(), static_cast<int32_t>(wire.size()));
        try {
            text.Read(stream);
            ADD_FAILURE() << wire;
        } catch (const CException_AC& e) {
            EXPECT_EQ(e.GetError(), 301) << wire;
        }
    }
}

// With a capacity of 16, fourteen characters and the separator are read, while fifteen characters
// end in error 301. The limit is tried at a tiny size and at the normal one.
TEST_F(ElementTest, ReadBufferHoldsCapacityMinusTwoCharacters)
{
    for (uint32_t capacity : {16u, kElementReadBufferCapacity}) {
        AllocateElementReadBuffer(capacity);
        // The largest possible maximum length keeps the element's own limit out of the way, so
        // only the buffer can set the bound.
        CHBCIText text(nullptr, '+', 1, 0, INT32_MAX);
        const std::string fits = std::string(capacity - 2, 'x') + "+";
        HBCIReadStream ok(fits.data(), static_cast<int32_t>(fits.size()));
        text.Read(ok);
        EXPECT_EQ(text.GetLength(), static_cast<int32_t>(capacity - 2));
        EXPECT_EQ(CHBCIBaseElement::ReadBufferContents().size(), capacity - 2);

        const std::string tooLong = std::string(capacity - 1, 'x') + "+";
        HBCIReadStream bad(tooLong.data(), static_cast<int32_t>(tooLong.size()));
        try {
            text.Read(bad);
            ADD_FAILURE() << capacity;
        } catch (const CException_AC& e) {
            EXPECT_EQ(e.GetError(), 301);
        }
    }
}

TEST_F(ElementTest, ReadingOutsideTheBufferSpanFails)
{
    // Takes away what SetUp allocated, so the read has no buffer and must fail with 100 rather
    // than the 301 for exhausted data. TearDown then frees once more with nothing allocated.
    FreeElementReadBuffer();
    CHBCIText text(nullptr, '+', 1, 0, 10);
    HBCIReadStream stream("ab+", 3);
    try {
        text.Read(stream);
        ADD_FAILURE();
    } catch (const CException_AC& e) {
        EXPECT_EQ(e.GetError(), 100);
    }
}

// Dialogs read on threads of their own: each thread's reader must see only
// its own characters, even while the other threads read at the same time.
TEST_F(ElementTest, ThreadsReadThroughTheirOwnBuffers)
{
    // The workers only count, and the single assertion follows the joins. The counter is atomic
    // because all four threads may raise it at once.
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (char letter : {'a', 'b', 'c', 'd'}) {
        threads.emplace_back([letter, &mismatches] {
            // By the capacity minus two rule, these 5000 characters need a buffer of at least
            // 5002. The threads allocate none themselves and depend on the call in SetUp.
            const std::string wire = std::string(5000, letter) + "+";
            for (int i = 0; i < 200; ++i) {
                CHBCIText text(nullptr, '+', 1, 0, INT32_MAX);
                HBCIReadStream stream(wire.data(), static_cast<int32_t>(wire.size()));
                text.Read(stream);
                // A view into the element's own data, valid only while text lives and is not read
                // again. A wrong length counts as a mismatch too.
                const std::string_view read(reinterpret_cast<const char*>(text.GetData()),
                                            static_cast<std::size_t>(text.GetLength()));
                if (read != std::string_view(wire).substr(0, 5000))
                    ++mismatches;
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(mismatches.load(), 0);
}

TEST_F(ElementTest, SegmentEndDropsTrailingEmptyElements)
{
    struct Case {
        const char* name;
        // Owning pointers make a case movable but not copyable, which is why the cases are filled
        // one by one and moved into the vector instead of being listed in an initializer.
        std::vector<std::unique_ptr<CHBCIElement>> members;
        std::string expected;
    };
    auto text = [](const char* value) { return std::make_unique<CHBCIText>(nullptr, '+', 1, 0, 100, value); };
    auto binary = [](std::string_view bytes) {
        auto element = std::make_unique<CHBCIBinaryElement>(nullptr, '+', 1, 0, 100);
        element->SetData(bytes.data(), static_cast<int32_t>(bytes.size()));
        return element;
    };
    std::vector<Case> cases;
    {
        // The members alone give "A+B++++". Everything behind the B is separators, so the closing
        // quote takes the place directly after it.
        Case c{"three empty at the end", {}, "A+B'"};
        c.members.push_back(text("A"));
        c.members.push_back(text("B"));
        c.members.push_back(text(""));
        c.members.push_back(text(""));
        c.members.push_back(text(""));
        cases.push_back(std::move(c));
    }
    {
        Case c{"empty in the middle stays", {}, "A++C'"};
        c.members.push_back(text("A"));
        c.members.push_back(text(""));
        c.members.push_back(text("C"));
        cases.push_back(std::move(c));
    }
    {
        // The block goes out as "@2@x+" with the element's own '+' after it. Only that one and the
        // later separators may go; cutting by character alone would also eat the last data byte
        // and contradict the announced length of 2.
        Case c{"binary ending in + keeps it", {}, "A+@2@x+'"};
        c.members.push_back(text("A"));
        c.members.push_back(binary("x+"));
        c.members.push_back(text(""));
        c.members.push_back(text(""));
        cases.push_back(std::move(c));
    }
    {
        Case c{"escaped + keeps it", {}, "A+B?+'"};
        c.members.push_back(text("A"));
        c.members.push_back(text("B+"));
        c.members.push_back(text(""));
        cases.push_back(std::move(c));
    }
    {
        // Two empty members write "++"; the cut stops after the first byte, which leaves one '+'
        // before the segment end.
        Case c{"first byte is never dropped", {}, "+'"};
        c.members.push_back(text(""));
        c.members.push_back(text(""));
        cases.push_back(std::move(c));
    }
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestContainer segment(nullptr, '\'');
        for (auto& member : c.members)
            segment.Add(member.get());
        TempHBCISecByteBlockStream stream(0, 64);
        int32_t lastData = 0;
        segment.Write(stream, lastData);
        EXPECT_EQ(Written(stream), c.expected);
    }
}

TEST_F(ElementTest, GroupAsDataElementDropsTrailingGroupSeparators)
{
    // The group's members write "1:2:::", which its end trims to "1:2+". Then x adds "x+", whose
    // separator the segment end replaces, so each level removes only its own kind of trailing
    // separator.
    CHBCIText one(nullptr, ':', 1, 0, 9, "1"), two(nullptr, ':', 1, 0, 9, "2"), empty1(nullptr, ':', 1, 0, 9),
        empty2(nullptr, ':', 1, 0, 9), after(nullptr, '+', 1, 0, 9, "x");
    TestContainer segment(nullptr, '\'');
    TestContainer group(nullptr, '(');
    group.Add(&one);
    group.Add(&two);
    group.Add(&empty1);
    group.Add(&empty2);
    segment.Add(&group);
    segment.Add(&after);
    TempHBCISecByteBlockStream stream(0, 64);
    int32_t lastData = 0;
    segment.Write(stream, lastData);
    EXPECT_EQ(Written(stream), "1:2+x'");

    // An escaped ':' at the end of the last value is data and stays.
    CHBCIText colon(nullptr, ':', 1, 0, 9, "3:");
    TestContainer group2(nullptr, '(');
    group2.Add(&colon);
    // Adding the element here changes its parent to group2, although the first group still lists
    // it; that group is not used again.
    group2.Add(&empty1);
    TempHBCISecByteBlockStream stream2(0, 64);
    // The variable still holds a position in the first stream, which means nothing in the new one,
    // so it starts again at 0.
    lastData = 0;
    group2.Write(stream2, lastData);
    // Without a segment end after it, the bytes behind the group's '+' are
    // left for the following writes to overwrite.
    EXPECT_EQ(Written(stream2).substr(0, static_cast<std::size_t>(stream2.GetPosition())), "3?:+");
}

TEST_F(ElementTest, PositionsCountDataAndGroupElements)
{
    // A '+' element opens the next data element and sets the group count back to 0; a ':' element
    // counts within the current one. So c and d, following b, are 2,1 and 2,2, and e is 3,0.
    CHBCIText a(nullptr, '+', 1, 0, 9), b(nullptr, '+', 1, 0, 9), c(nullptr, ':', 1, 0, 9), d(nullptr, ':', 1, 0, 9),
        e(nullptr, '+', 1, 0, 9);
    TestContainer segment(nullptr, 0);
    for (CHBCIElement* member : std::initializer_list<CHBCIElement*>{&a, &b, &c, &d, &e})
        segment.Add(member);
    struct Expected {
        const CHBCIElement* element;
        int32_t de;
        int32_t gd;
    };
    for (const Expected& x : {Expected{&a, 1, 0}, Expected{&b, 2, 0}, Expected{&c, 2, 1}, Expected{&d, 2, 2},
                              Expected{&e, 3, 0}}) {
        int32_t de = 0, gd = 0;
        ASSERT_TRUE(segment.GetElementPosition(de, gd, x.element));
        EXPECT_EQ(de, x.de);
        EXPECT_EQ(gd, x.gd);
        // An assignment yields the variable itself, so both counters are reset and passed by
        // reference in one step. Without the reset, counting would continue from the previous
        // lookup.
        EXPECT_TRUE(segment.GetElementPositionForFieldName(de = 0, gd = 0, x.element));
        if (x.gd == 0) {
            // Counting down finds the data element itself.
            int32_t findDe = x.de, findGd = 0;
            EXPECT_EQ(segment.FindElementForPosition(findDe, findGd), x.element);
        }
    }
    int32_t de = 0, gd = 0;
    // The root is a place to count from and not a counted element, so looking for it fails.
    EXPECT_FALSE(segment.GetElementPosition(de, gd, &segment));
}

TEST_F(ElementTest, FieldNamesComeFromTheParent)
{
    CHBCIText first(nullptr, '+', 1, 0, 9, "v1"), second(nullptr, '+', 1, 0, 9, "v2"),
        third(nullptr, '+', 1, 0, 9, "v3");
    TestContainer segment(nullptr, '\'');
    segment.Add(&first);
    segment.Add(&second);
    segment.Add(&third);
    EXPECT_EQ(first.GetFieldName(false), CStr255_AC("Even"));
    EXPECT_EQ(second.GetFieldName(true), CStr255_AC("Odd"));
    EXPECT_EQ(first.GetDescription("> "), "> Even: v1\r");

    // With no parent to ask, the name is empty rather than an error.
    CHBCIText orphan(nullptr, '+', 1, 0, 9, "v");
    EXPECT_TRUE(orphan.GetFieldName(false).IsEmpty());

    // The second element named "Even" is the third member.
    int32_t count = 0;
    // The count is shared by the calls and grows with each match: first raises it to 1, which is
    // not yet the wanted 2, and third raises it to 2 and is returned.
    EXPECT_EQ(first.FindElementByName(CStr255_AC("Even"), 2, count), nullptr);
    EXPECT_EQ(third.FindElementByName(CStr255_AC("Even"), 2, count), &third);
    EXPECT_EQ(count, 2);
    // Here the name decides: this member is called "Odd", so it neither matches nor counts.
    EXPECT_EQ(second.FindElementByName(CStr255_AC("Even"), 1, count), nullptr);
}

TEST_F(ElementTest, MandatoryElementMissing)
{
    // The third argument makes the difference: 0 requires a value, whereas the element built with
    // 1 at the end of the test is valid while empty.
    CHBCIText mandatory(nullptr, '+', 0, 0, 9);
    EXPECT_FALSE(mandatory.IsValid(false));
    ASSERT_EQ(CHBCIElementErrorLog::Count(), 1u);
    const HBCIElementErrorRecord& record = CHBCIElementErrorLog::Entries()[0];
    EXPECT_EQ(record.code, 9160);
    EXPECT_TRUE(record.parameter.IsEmpty());
    EXPECT_EQ(record.text, GetHBCIText(9002, 3));

    try {
        mandatory.AssertValid(false);
        ADD_FAILURE();
    } catch (const CException_AC& e) {
        EXPECT_EQ(e.GetError(), -32003);
    }
    try {
        mandatory.ThrowError(9210, CStr255_AC("x"), CStr255_AC("t"));
        ADD_FAILURE();
    } catch (const CException_AC& e) {
        EXPECT_EQ(e.GetError(), -32003);
    }
    // Earlier calls have already left entries in the log, so the newest is taken from the back. It
    // shows that the error is logged before the exception leaves.
    EXPECT_EQ(CHBCIElementErrorLog::Entries().back().code, 9210);

    CHBCIText optional(nullptr, '+', 1, 0, 9);
    EXPECT_TRUE(optional.IsValid(false));
}

TEST_F(ElementTest, ReportsGoToTheInstalledSink)
{
    // While a sink is installed it receives the reports in place of the log, which must stay empty
    // until the sink is removed.
    struct Sink : CHBCIElementErrorSink {
        std::vector<std::pair<CHBCIElement*, int32_t>> seen;
        CStr255_AC lastParameter;
        void ReportElementError(CHBCIElement& element, int32_t code, const CStr255_AC& parameter,
                                const CStr255_AC&) override
        {
            seen.emplace_back(&element, code);
            lastParameter = parameter;
        }
    } sink;
    CHBCIText text(nullptr, '+', 1, 0, 9);
    ASSERT_EQ(SetElementErrorSink(&sink), nullptr);
    // The number is above the signed 32-bit range and must come out unsigned, while the other call
    // has to keep its minus sign.
    text.ReportErrorNumber(9140, 4000000000u, CStr255_AC("t"));
    text.ReportErrorLong(9140, -5, CStr255_AC("t"));
    // Setting a sink returns the one before it. The removal is essential because the sink is a
    // local object: left installed, it would be called after its lifetime and later tests would
    // miss their log entries.
    EXPECT_EQ(SetElementErrorSink(nullptr), &sink);
    ASSERT_EQ(sink.seen.size(), 2u);
    EXPECT_EQ(sink.seen[0].first, &text);
    EXPECT_EQ(sink.lastParameter, CStr255_AC("-5"));
    EXPECT_EQ(CHBCIElementErrorLog::Count(), 0u);

    text.ReportErrorNumber(9140, 4000000000u, CStr255_AC("t"));
    ASSERT_EQ(CHBCIElementErrorLog::Count(), 1u);
    EXPECT_EQ(CHBCIElementErrorLog::Entries()[0].parameter, CStr255_AC("4000000000"));
}

TEST_F(ElementTest, ElementOutsideAMessageHasNoVersionOrOwners)
{
    CHBCIText text(nullptr, '+', 1, 0, 9);
    // The parent closes like a segment but is none by class, so the search upwards still finds no
    // owner and the version stays 0.
    TestContainer parent(nullptr, '\'');
    parent.Add(&text);
    EXPECT_EQ(text.GetHBCIVersion(), 0);
    EXPECT_EQ(text.GetSegment(), nullptr);
    EXPECT_EQ(text.GetNachricht(), nullptr);
    EXPECT_EQ(text.GetJob(), nullptr);
    EXPECT_EQ(text.GetSammlerAuftrag(), nullptr);
}

// A separator is of a higher level when it ends something enclosing the element. For ':' and ';'
// these are the quote and '+'; for '+' and '(' only the quote; the segment itself and type 0 have
// none.
TEST_F(ElementTest, HigherLevelSeparators)
{
    struct Case {
        int32_t type;
        const char* ends;
    };
    for (const Case& c : {Case{'+', "'"}, Case{'(', "'"}, Case{':', "'+"}, Case{';', "'+"}, Case{'\'', ""},
                          Case{0, ""}}) {
        CHBCIText text(nullptr, c.type, 1, 0, 9);
        // Each type is tried against all three characters, so those missing from its list must be
        // refused; an empty list refuses all of them.
        for (unsigned char s : {'\'', '+', ':'})
            EXPECT_EQ(text.IsHigherLevelSeparator(s), std::string_view(c.ends).find(static_cast<char>(s)) !=
                                                          std::string_view::npos)
                << static_cast<char>(c.type) << " " << s;
    }
}

} // namespace

}  // namespace CHBCIElement_test
