#include "CHBCIElementList.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CHBCIBaseElements.h"
#include "CHBCIMVEElement.h"
#include "HBCISecByteBlockStream.h"
#include "UHBCIText.h"

namespace CHBCIElementList_test {

namespace {

using StringList = CHBCIElementList<CHBCIString>;
using SemicolonStringList = CHBCISemikolonElementList<CHBCIString>;
using NumberList = CHBCIElementList<CHBCINumber>;

class ElementListTest : public ::testing::Test {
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

// The element's wire form up to the stream position it leaves: dropped
// trailing separators may still lie behind it until the next writer (or the
// segment end) overwrites or cuts them.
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

// Reads `element` from `wire` and answers the stream position afterwards.
int32_t ReadFrom(CHBCIElement& element, const std::string& wire)
{
    HBCIReadStream stream(wire.data(), static_cast<int32_t>(wire.size()));
    element.Read(stream);
    return stream.GetPosition();
}

template <class List>
std::vector<std::string> Values(const List& list)
{
    std::vector<std::string> values;
    for (int32_t i = 1; i <= list.GetCount(); ++i)
        values.push_back(Str(list.At(i)->AsString()));
    return values;
}

// An optional ':' text of at most `max` characters, as lists of group
// elements are built.
CHBCIString* TextProto(int32_t type = ':', int32_t max = 35)
{
    return new CHBCIString(nullptr, type, 1, 0, max);
}

void AddText(StringList& list, const char* value)
{
    CHBCIString* member = list.NewFromPrototype();
    member->SetValue(CStr255_AC(value));
    list.AddMember(member);
}

// A data element group holding one list between two plain group elements:
// X:<list>:Y closed by '+'.
class GroupWithList : public CHBCIMVEElement {
public:
    GroupWithList(CHBCIElement* parent, int32_t maximum)
        : CHBCIMVEElement(parent, '(', 1, 3),
          fBefore(this, ':', 1, 0, 35),
          fList(this, 0, maximum, TextProto(), 0),
          fAfter(this, ':', 1, 0, 35)
    {
        AddElements();
    }
    GroupWithList(const GroupWithList& other)
        : CHBCIMVEElement(other), fBefore(other.fBefore), fList(other.fList), fAfter(other.fAfter)
    {
        AddElements();
    }
    void AddElements()
    {
        AddElement(&fBefore);
        AddElement(&fList);
        AddElement(&fAfter);
    }
    CHBCIString fBefore;
    StringList fList;
    CHBCIString fAfter;
};

// A segment-like root: data element 1 plain, data element 2 the group,
// data element 3 plain.
class SegmentLike : public CHBCIMVEElement {
public:
    explicit SegmentLike(int32_t maximum)
        : CHBCIMVEElement(nullptr, '\'', 0, 3),
          fFirst(this, '+', 1, 0, 35),
          fGroup(this, maximum),
          fLast(this, '+', 1, 0, 35)
    {
        AddElement(&fFirst);
        AddElement(&fGroup);
        AddElement(&fLast);
    }
    CHBCIString fFirst;
    GroupWithList fGroup;
    CHBCIString fLast;
};

// The position of `target` as a return message names it: "3" or "3,2".
std::string PositionText(const CHBCIElement& root, const CHBCIElement* target)
{
    int32_t de = 0;
    int32_t gd = 0;
    if (!root.GetElementPosition(de, gd, target))
        return "not found";
    return gd == 0 ? std::to_string(de) : std::to_string(de) + "," + std::to_string(gd);
}

TEST_F(ElementListTest, ReadStopsAtMaximumOrEnclosingSeparator)
{
    struct Case {
        const char* name;
        int32_t prototypeType;
        int32_t maximum;
        std::string wire;
        std::vector<std::string> members;
        int32_t endPosition;
    };
    const std::vector<Case> cases = {
        // Empty repetitions count but are not kept; the '+' stays for the
        // enclosing group.
        {"group elements with a gap", ':', 9, "a::c+", {"a", "c"}, 4},
        {"data elements stop at the maximum", '+', 3, "a+b+c+d'", {"a", "b", "c"}, 6},
        {"group elements stop at the maximum", ':', 2, "a:b:c+", {"a", "b"}, 4},
        {"next character ends the data element", ':', 9, "+x", {}, 0},
        {"next character ends the segment", '+', kHBCIUnboundedCount, "'", {}, 0},
        {"unbounded group elements", ':', kHBCIUnboundedCount, "1:2:3'", {"1", "2", "3"}, 5},
        {"escaped separators are data", ':', 9, "a?:b:c?+d+", {"a:b", "c+d"}, 9},
        {"maximum zero reads nothing", ':', 0, "a:b+", {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StringList list(nullptr, 0, c.maximum, TextProto(c.prototypeType), 0);
        EXPECT_EQ(ReadFrom(list, c.wire), c.endPosition);
        EXPECT_EQ(Values(list), c.members);
        for (int32_t i = 1; i <= list.GetCount(); ++i)
            EXPECT_EQ(list.At(i)->GetParent(), &list);
        EXPECT_EQ(CHBCIElementErrorLog::Count(), 0u);
    }
}

TEST_F(ElementListTest, ReadReplacesEarlierMembers)
{
    StringList list(nullptr, 0, 9, TextProto(), 0);
    ReadFrom(list, "a:b:c+");
    ReadFrom(list, "z+");
    EXPECT_EQ(Values(list), std::vector<std::string>{"z"});
}

TEST_F(ElementListTest, MemberThatFailsIsDroppedAndFailurePassesOn)
{
    StringList list(nullptr, 0, kHBCIUnboundedCount, TextProto('+'), 0);
    try {
        ReadFrom(list, "a+b");
        FAIL() << "reading past the end must fail";
    } catch (const CException_AC& e) {
        EXPECT_EQ(e.GetError(), ACErr::kEndOfData);
    }
    EXPECT_EQ(Values(list), std::vector<std::string>{"a"});
}

TEST_F(ElementListTest, WriteFillsMissingRepetitionsOfBoundedLists)
{
    struct Case {
        const char* name;
        int32_t prototypeType;
        int32_t maximum;
        std::vector<const char*> values;
        std::string wire;
    };
    const std::vector<Case> cases = {
        {"empty unbounded list writes nothing", ':', kHBCIUnboundedCount, {}, ""},
        {"empty bounded list writes one separator per repetition", ':', 3, {}, ":::"},
        {"empty bounded data elements", '+', 2, {}, "++"},
        {"members then the missing repetitions", ':', 4, {"a", "b"}, "a:b:::"},
        {"full list", ':', 2, {"a", "b"}, "a:b:"},
        {"more members than the maximum are all written", ':', 1, {"a", "b"}, "a:b:"},
        {"values are escaped", ':', kHBCIUnboundedCount, {"a:b", "c?"}, "a?:b:c??:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StringList list(nullptr, 0, c.maximum, TextProto(c.prototypeType), 0);
        for (const char* v : c.values)
            AddText(list, v);
        EXPECT_EQ(Written(list), c.wire);
    }
}

TEST_F(ElementListTest, TrailingEmptyRepetitionsAreDroppedByTheEnclosingGroup)
{
    SegmentLike segment(9);
    segment.fFirst.SetValue(CStr255_AC("H"));
    segment.fGroup.fBefore.SetValue(CStr255_AC("x"));
    AddText(segment.fGroup.fList, "1");
    AddText(segment.fGroup.fList, "2");
    // The group's own trailing member is empty too: everything after 2 goes.
    EXPECT_EQ(Written(segment), "H+x:1:2'");

    segment.fGroup.fAfter.SetValue(CStr255_AC("y"));
    // With a value after the list, the empty repetitions keep y in its place.
    // Nine repetitions, each closed by ':': eight of them after the 2.
    const std::string filled = "H+x:1:2" + std::string(8, ':') + "y'";
    EXPECT_EQ(Written(segment), filled);

    SegmentLike reread(9);
    ReadFrom(reread, filled);
    EXPECT_EQ(Values(reread.fGroup.fList), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(Str(reread.fGroup.fAfter.GetValue()), "y");
}

TEST_F(ElementListTest, CountErrorsAreReportedWithTheCountAndTheListPosition)
{
    struct Case {
        const char* name;
        int32_t minimum;
        int32_t maximum;
        int members;
        int32_t code;
        int16_t textIndex;
        const char* parameter;
    };
    const std::vector<Case> cases = {
        {"too few", 1, 9, 0, 9160, 7, "0"},
        {"too many", 0, 10, 11, 9170, 8, "11"},
        {"below a minimum of three", 3, 9, 2, 9160, 7, "2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CHBCIElementErrorLog::Clear();
        SegmentLike segment(c.maximum);
        StringList& list = segment.fGroup.fList;
        list.SetMinimumCount(c.minimum);
        for (int i = 0; i < c.members; ++i)
            AddText(list, "v");

        EXPECT_FALSE(list.IsValid(true));
        ASSERT_EQ(CHBCIElementErrorLog::Count(), 1u);
        const HBCIElementErrorRecord& record = CHBCIElementErrorLog::Entries()[0];
        EXPECT_EQ(record.code, c.code);
        EXPECT_EQ(Str(record.parameter), c.parameter);
        EXPECT_EQ(Str(record.text), Str(GetHBCIText(9002, c.textIndex)));
        EXPECT_EQ(record.element, &list);
        // The list stands where its first repetition would: data element 2,
        // group element 2 (after the group's first member).
        EXPECT_EQ(PositionText(segment, &list), "2,2");
        // The members are kept.
        EXPECT_EQ(list.GetCount(), c.members);
    }
}

TEST_F(ElementListTest, ValidationChecksEveryMemberAfterACountError)
{
    StringList list(nullptr, 0, 1, new CHBCIString(nullptr, ':', 1, 0, 2), 0);
    AddText(list, "abc");
    AddText(list, "defg");
    EXPECT_FALSE(list.IsValid(true));
    std::vector<int32_t> codes;
    for (const HBCIElementErrorRecord& r : CHBCIElementErrorLog::Entries())
        codes.push_back(r.code);
    EXPECT_EQ(codes, (std::vector<int32_t>{9170, 9140, 9140}));

    CHBCIElementErrorLog::Clear();
    StringList fine(nullptr, 0, 2, TextProto(), 0);
    AddText(fine, "ok");
    EXPECT_TRUE(fine.IsValid(true));
    EXPECT_TRUE(StringList(nullptr, 0, 2, TextProto(), 0).IsValid(true));
    EXPECT_EQ(CHBCIElementErrorLog::Count(), 0u);
}

TEST_F(ElementListTest, ListOfDataElementsStandsAtADataElement)
{
    // A '+' list at segment level: its own position is the data element of
    // its first repetition, with no group element.
    class Root : public CHBCIMVEElement {
    public:
        Root() : CHBCIMVEElement(nullptr, '\'', 0, 2), fHead(this, '+', 1, 0, 9), fList(this, 1, 3, TextProto('+'), 0)
        {
            AddElement(&fHead);
            AddElement(&fList);
        }
        CHBCIString fHead;
        StringList fList;
    } root;
    EXPECT_EQ(PositionText(root, &root.fList), "2");
}

TEST_F(ElementListTest, MemberPositionsAndEmptyRepetitions)
{
    SegmentLike segment(4);
    StringList& list = segment.fGroup.fList;
    AddText(list, "a");
    AddText(list, "b");
    EXPECT_EQ(PositionText(segment, list.At(1)), "2,2");
    EXPECT_EQ(PositionText(segment, list.At(2)), "2,3");
    // Two empty repetitions follow the members on the wire, so the group's
    // last member is group element 6.
    EXPECT_EQ(PositionText(segment, &segment.fGroup.fAfter), "2,6");
    EXPECT_EQ(PositionText(segment, &segment.fLast), "3");

    int32_t de = 2;
    int32_t gd = 3;
    EXPECT_EQ(segment.FindElementForPosition(de, gd), list.At(2));
    de = 2;
    gd = 4; // past the last member of the list
    EXPECT_EQ(segment.FindElementForPosition(de, gd), &segment.fGroup.fAfter);
}

TEST_F(ElementListTest, AllRepetitionsShareTheFieldNamePosition)
{
    SegmentLike segment(9);
    StringList& list = segment.fGroup.fList;
    for (const char* v : {"a", "b", "c"})
        AddText(list, v);
    std::vector<std::string> positions;
    for (int32_t i = 1; i <= 3; ++i) {
        int32_t de = 0;
        int32_t gd = 0;
        EXPECT_TRUE(segment.GetElementPositionForFieldName(de, gd, list.At(i)));
        positions.push_back(std::to_string(de) + "," + std::to_string(gd));
    }
    EXPECT_EQ(positions, (std::vector<std::string>{"2,2", "2,2", "2,2"}));

    // An element after the list counts the list as one repetition.
    int32_t de = 0;
    int32_t gd = 0;
    EXPECT_TRUE(segment.GetElementPositionForFieldName(de, gd, &segment.fGroup.fAfter));
    EXPECT_EQ(std::to_string(de) + "," + std::to_string(gd), "2,3");
}

TEST_F(ElementListTest, PrototypeHandling)
{
    EXPECT_THROW(
        {
            try {
                StringList bad(nullptr, 0, 3, nullptr, 0);
            } catch (const CException_AC& e) {
                EXPECT_EQ(e.GetError(), ACErr::kMemFull);
                throw;
            }
        },
        CException_AC);

    StringList list(nullptr, 0, 3, TextProto(), 0);
    EXPECT_EQ(list.GetPrototype()->GetParent(), &list);
    AddText(list, "a");
    AddText(list, "b");

    list.SetPrototype(list.GetPrototype());
    EXPECT_EQ(list.GetCount(), 2);

    EXPECT_THROW(list.SetPrototype(nullptr), CException_AC);
    EXPECT_EQ(list.GetCount(), 2);

    CHBCIString* other = new CHBCIString(&list, '+', 1, 0, 5);
    list.SetPrototype(other);
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(list.GetPrototype(), other);
    CHBCIString* made = list.NewFromPrototype();
    EXPECT_EQ(made->GetElementType(), '+');
    EXPECT_EQ(made->GetMaxLength(), 5);
    EXPECT_EQ(made->GetParent(), &list);
    EXPECT_FALSE(made->IsAvailable());
    delete made;
}

TEST_F(ElementListTest, CopyIsDeepAndOwnsItsMembers)
{
    CHBCIString parent(nullptr, '+', 1, 0, 1);
    auto original = std::make_unique<StringList>(&parent, 1, 5, TextProto(), 0);
    AddText(*original, "a");
    AddText(*original, "b");
    original->SetHidden(true);

    StringList copy(*original);
    EXPECT_EQ(copy.GetParent(), &parent);
    EXPECT_TRUE(copy.IsHidden());
    EXPECT_EQ(copy.GetMinimumCount(), 1);
    EXPECT_EQ(copy.GetMaximumCount(), 5);
    EXPECT_NE(copy.GetPrototype(), original->GetPrototype());
    EXPECT_EQ(copy.GetPrototype()->GetParent(), &copy);
    original.reset();

    copy.SetHidden(false);
    EXPECT_EQ(Values(copy), (std::vector<std::string>{"a", "b"}));
    for (int32_t i = 1; i <= copy.GetCount(); ++i)
        EXPECT_EQ(copy.At(i)->GetParent(), &copy);
    std::unique_ptr<CHBCIString> made(copy.NewFromPrototype());
    EXPECT_EQ(made->GetParent(), &copy);
}

TEST_F(ElementListTest, StringFormsAndDescriptions)
{
    StringList list(nullptr, 0, 9, TextProto(), 0);
    EXPECT_FALSE(list.IsAvailable());
    EXPECT_EQ(list.GetDescription("  "), "");
    for (const char* v : {"a", "b", "c"})
        AddText(list, v);
    EXPECT_TRUE(list.IsAvailable());
    EXPECT_EQ(Str(list.AsString()), "a:b:c:");
    EXPECT_EQ(Str(list.AsUserDisplayString()), "a:b:c:");
    // Without a segment above, the field name is empty.
    EXPECT_EQ(list.GetDescription("  "), "  : a, b, c\r");

    list.SetHidden(true);
    EXPECT_EQ(Str(list.AsString()), "**********");
    EXPECT_EQ(list.GetDescription("  "), "  **********");

    // A long list is cut at 255 characters.
    StringList longList(nullptr, 0, kHBCIUnboundedCount, TextProto(':', 99), 0);
    for (int i = 0; i < 10; ++i)
        AddText(longList, std::string(40, 'x').c_str());
    EXPECT_EQ(longList.AsString().Length(), 255);
}

TEST_F(ElementListTest, DescriptionOfGroupMembersIsEachGroupsDescription)
{
    using GroupList = CHBCIElementList<GroupWithList>;
    GroupList groups(nullptr, 0, 2, new GroupWithList(nullptr, 2), 0);
    GroupWithList* g = groups.NewFromPrototype();
    g->fBefore.SetValue(CStr255_AC("v"));
    groups.AddMember(g);
    EXPECT_EQ(groups.GetDescription(">"), g->GetDescription(">"));
    EXPECT_EQ(groups.GetDescription(">"), ">: v\r");
    // The group shows its members and its own '+'; the list adds the
    // separator of its member type ('(' shows as '+') after each.
    EXPECT_EQ(Str(groups.AsString()), "v::++");
}

TEST_F(ElementListTest, ApproximateSizeCoversTheWrittenForm)
{
    StringList list(nullptr, 0, 5, TextProto(), 0);
    AddText(list, "abc");
    AddText(list, "de");
    const int32_t size = list.GetApproxDataSize();
    EXPECT_GE(size, static_cast<int32_t>(Written(list).size()));
    // 1 + (4 + 3) + 3 empty repetitions of size 1
    EXPECT_EQ(size, 11);

    StringList unbounded(nullptr, 0, kHBCIUnboundedCount, TextProto(), 0);
    EXPECT_EQ(unbounded.GetApproxDataSize(), 1);
}

TEST_F(ElementListTest, FindElementByNameWalksTheMembers)
{
    StringList list(nullptr, 0, 3, TextProto(), 0);
    AddText(list, "a");
    AddText(list, "b");
    int32_t count = 0;
    // Without a segment every element's name is "", so the second match is
    // the second member, never the list itself.
    EXPECT_EQ(list.FindElementByName(CStr255_AC(""), 2, count), list.At(2));
    count = 0;
    EXPECT_EQ(list.FindElementByName(CStr255_AC("x"), 1, count), nullptr);
}

TEST_F(ElementListTest, SemicolonListRoundTrip)
{
    struct Case {
        const char* name;
        std::string wire;
        std::vector<std::string> members;
        std::string rewritten;
    };
    const std::vector<Case> cases = {
        {"three values", "1;2;3:", {"1", "2", "3"}, "1;2;3:"},
        {"escaped colon inside a value", "a?:b;c:", {"a:b", "c"}, "a?:b;c:"},
        {"escaped plus, question mark and at sign", "x?+y;??;?@:", {"x+y", "?", "@"}, "x?+y;??;?@:"},
        {"empty value in the middle", "a;;c:", {"a", "c"}, "a;c:"},
        {"empty group element", ":", {}, ":"},
        {"ended by the data element", "a;b+", {"a", "b"}, "a;b:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SemicolonStringList list(nullptr, 0, 999, TextProto(':', 99), 0);
        const int32_t end = ReadFrom(list, c.wire);
        EXPECT_EQ(Values(list), c.members);
        // The ':' that closes the group element is consumed; a '+' stays.
        EXPECT_EQ(end, static_cast<int32_t>(c.wire.back() == ':' ? c.wire.size() : c.wire.size() - 1));
        EXPECT_EQ(Written(list), c.rewritten);
    }
}

TEST_F(ElementListTest, SemicolonListWriting)
{
    SemicolonStringList list(nullptr, 0, 999, TextProto(':', 99), 0);
    EXPECT_FALSE(list.MustWriteEmptyElements());
    EXPECT_EQ(Written(list), ":");

    CHBCIString* a = list.NewFromPrototype();
    a->SetValue(CStr255_AC("x?"));
    list.AddMember(a);
    list.AddMember(list.NewFromPrototype()); // empty
    CHBCIString* b = list.NewFromPrototype();
    b->SetValue(CStr255_AC("y"));
    list.AddMember(b);
    list.AddMember(list.NewFromPrototype()); // empty, trailing
    // The escaped question mark is data; the separator after it becomes ';'.
    EXPECT_EQ(Written(list), "x??;;y:");
}

TEST_F(ElementListTest, SemicolonValueEndingInAColonKeepsItInsideAGroup)
{
    // A '(' group around a semicolon list: the escaped ':' at the end of the
    // last value must survive the group's dropping of trailing ':'.
    class Holder : public CHBCIMVEElement {
    public:
        Holder() : CHBCIMVEElement(nullptr, '(', 1, 2), fList(this, 0, 99, TextProto(), 0), fAfter(this, ':', 1, 0, 9)
        {
            AddElement(&fList);
            AddElement(&fAfter);
        }
        SemicolonStringList fList;
        CHBCIString fAfter;
    } holder;
    CHBCIString* v = holder.fList.NewFromPrototype();
    v->SetValue(CStr255_AC("a:"));
    holder.fList.AddMember(v);
    holder.fList.AddMember(holder.fList.NewFromPrototype());
    EXPECT_EQ(Written(holder), "a?:+");

    Holder reread;
    ReadFrom(reread, "a?:+");
    EXPECT_EQ(Values(reread.fList), std::vector<std::string>{"a:"});
}

TEST_F(ElementListTest, SemicolonListKeepsNonAsciiCharacters)
{
    // The wire is ISO 8859-1 (0xFC is u-umlaut); the value must come out
    // exactly as a plain text element reads it.
    const std::string wire = "M\xFCller;\xC4:";
    SemicolonStringList list(nullptr, 0, 99, TextProto(), 0);
    ReadFrom(list, wire);
    ASSERT_EQ(list.GetCount(), 2);

    CHBCIString plain(nullptr, ':', 1, 0, 35);
    ReadFrom(plain, "M\xFCller:");
    EXPECT_EQ(Str(list.At(1)->GetValue()), Str(plain.GetValue()));
    EXPECT_EQ(Written(list), wire);
}

TEST_F(ElementListTest, SemicolonListsOfNumbersAndCharacters)
{
    CHBCISemikolonElementList<CHBCINumber> numbers(nullptr, 0, 99, new CHBCINumber(nullptr, ':', 1, 0, 3), 0);
    ReadFrom(numbers, "1;22;333:");
    ASSERT_EQ(numbers.GetCount(), 3);
    EXPECT_EQ(numbers.At(3)->GetValue(), 333);
    EXPECT_EQ(Written(numbers), "1;22;333:");
    EXPECT_TRUE(numbers.IsValid(true));

    CHBCISemikolonElementList<CHBCIChar> chars(nullptr, 0, 99, new CHBCIChar(nullptr, ':', 1), 0);
    ReadFrom(chars, "A;?:;C:");
    ASSERT_EQ(chars.GetCount(), 3);
    EXPECT_EQ(chars.At(2)->GetValue(), ':');
    EXPECT_EQ(Written(chars), "A;?:;C:");
}

TEST_F(ElementListTest, NumberListInsideAGroupReadsAndValidates)
{
    // 1 to 9 mandatory numbers, as the version lists of the bank parameters.
    NumberList list(nullptr, 1, 9, new CHBCINumber(nullptr, ':', 0, 0, 3), 0);
    ReadFrom(list, "1:2:x:+");
    // "x" is not a number: reported by the member, which then is not
    // available and is not kept.
    EXPECT_TRUE(CHBCIElementErrorLog::Contains(9130));
    ASSERT_EQ(list.GetCount(), 2);
    EXPECT_EQ(list.At(2)->GetValue(), 2);
}

} // namespace

}  // namespace CHBCIElementList_test
