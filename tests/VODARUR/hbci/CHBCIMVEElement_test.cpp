#include "CHBCIMVEElement.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CHBCIDEGs.h"
#include "HBCIGroupTestTools.h"

using vodarur::DMYLong;

namespace CHBCIMVEElement_test {

using namespace hbcitest;

namespace {

// A segment stand-in with an account connection (with sub-account) as data
// element 2 and a balance as data element 3.
class KontoSaldoSegment : public FakeSegment {
public:
    KontoSaldoSegment() : fKonto(this, '(', 0, true), fSaldo(this, '(', 1)
    {
        AddElement(&fKonto);
        AddElement(&fSaldo);
    }
    CHBCIKontoVerbindungElement fKonto;
    CHBCISaldoElement fSaldo;
};

// Three texts sharing one group element, separated by ';'.
class TripleSemicolonGroup : public CHBCISemicolonMVEElement {
public:
    TripleSemicolonGroup(CHBCIElement* parent, int32_t status)
        : CHBCISemicolonMVEElement(parent, ';', status, 3)
        , fA(this, ':', 1, 0, 35)
        , fB(this, ':', 1, 0, 35)
        , fC(this, ':', 1, 0, 35)
    {
        AddElement(&fA);
        AddElement(&fB);
        AddElement(&fC);
    }
    CHBCIString fA;
    CHBCIString fB;
    CHBCIString fC;
};

// A data element holding a country code, a semicolon group and a trailing
// text, the way bank parameter groups embed such lists.
class WithSemicolonGroup : public CHBCIMVEElement {
public:
    WithSemicolonGroup()
        : CHBCIMVEElement(nullptr, '(', 0, 3), fFirst(this, ':', 1, 0, 10), fList(this, 1), fLast(this, ':', 1, 0, 10)
    {
        AddElement(&fFirst);
        AddElement(&fList);
        AddElement(&fLast);
    }
    CHBCIString fFirst;
    TripleSemicolonGroup fList;
    CHBCIString fLast;
};

using MVEElementTest = GroupTest;

TEST_F(MVEElementTest, PositionsCountNestedGroupMembersAsGroupElementsOfTheEnclosingDataElement)
{
    KontoSaldoSegment segment;
    struct Case {
        const CHBCIElement* element;
        const char* position;
    } cases[] = {
        {&segment.fHead, "1"},
        {&segment.fKonto, "2"},
        {&segment.fKonto.fKontonummer, "2,1"},
        {&segment.fKonto.fUnterkontomerkmal, "2,2"},
        {&segment.fKonto.fKreditInstitut, "2,2"}, // a ';' group reports the counters reached before it
        {&segment.fKonto.fKreditInstitut.fCountryCode, "2,3"},
        {&segment.fKonto.fKreditInstitut.fBankCode, "2,4"},
        {&segment.fSaldo.fSign, "3,1"},
        {&segment.fSaldo.fBetrag.fWert, "3,2"},
        {&segment.fSaldo.fBetrag.fWaehrung, "3,3"},
        {&segment.fSaldo.fDatum, "3,4"},
        {&segment.fSaldo.fZeit, "3,5"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PositionOf(segment, c.element), c.position);

    // The inverse walk finds every simple member at its position.
    for (const Case& c : cases) {
        if (dynamic_cast<const CHBCIMVEElement*>(c.element) != nullptr)
            continue;
        int32_t de = 0;
        int32_t gd = 0;
        ASSERT_TRUE(segment.GetElementPosition(de, gd, c.element));
        EXPECT_EQ(segment.FindElementForPosition(de, gd), c.element) << c.position;
    }
    int32_t de = 2;
    int32_t gd = 0;
    EXPECT_EQ(segment.FindElementForPosition(de, gd), &segment.fKonto);
    de = 4;
    gd = 0;
    EXPECT_EQ(segment.FindElementForPosition(de, gd), nullptr);
}

TEST_F(MVEElementTest, SegmentRoundTripDropsTrailingEmptyElements)
{
    KontoSaldoSegment segment;
    EXPECT_EQ(ReadWire(segment, "HEAD+1234567::280:12345678+C:1234,5:EUR:20240131'rest"), "rest");
    EXPECT_TRUE(CHBCIElementErrorLog::Entries().empty());
    EXPECT_EQ(std::string(segment.fKonto.fKontonummer.GetValue().View()), "1234567");
    EXPECT_FALSE(segment.fKonto.fUnterkontomerkmal.IsAvailable());
    EXPECT_EQ(segment.fKonto.fKreditInstitut.fCountryCode.GetValue(), 280);
    EXPECT_DOUBLE_EQ(segment.fSaldo.fBetrag.fWert.GetValue(), 1234.5);
    EXPECT_FALSE(segment.fSaldo.fZeit.IsAvailable());
    EXPECT_EQ(WireOf(segment), "HEAD+1234567::280:12345678+C:1234,5:EUR:20240131'");

    // An optional group left empty at the end disappears with its '+'.
    KontoSaldoSegment shorter;
    EXPECT_EQ(ReadWire(shorter, "HEAD+1:::'"), "");
    EXPECT_FALSE(shorter.fSaldo.IsAvailable());
    EXPECT_EQ(WireOf(shorter), "HEAD+1'");
}

TEST_F(MVEElementTest, GroupOfTypeDataElementReadsEmptyShortAndSurplusData)
{
    // Empty data element: everything not available, '+' consumed.
    CHBCIKreditInstitutElement empty(nullptr, '(', 0);
    EXPECT_EQ(ReadWire(empty, "+next"), "next");
    EXPECT_FALSE(empty.IsAvailable());
    EXPECT_TRUE(CHBCIElementErrorLog::Entries().empty());

    // Fewer group elements than members: the rest is not available.
    CHBCIKreditInstitutElement shortOne(nullptr, '(', 0);
    EXPECT_EQ(ReadWire(shortOne, "280+next"), "next");
    EXPECT_EQ(shortOne.fCountryCode.GetValue(), 280);
    EXPECT_FALSE(shortOne.fBankCode.IsAvailable());

    // A segment end stays for the segment.
    CHBCIKreditInstitutElement atSegmentEnd(nullptr, '(', 0);
    EXPECT_EQ(ReadWire(atSegmentEnd, "280:1'"), "'");

    // More group elements than members: 9110 with the first surplus
    // character at the group's position, the rest of the data element
    // skipped (escapes and binary data included).
    FakeSegment segment;
    CHBCIKreditInstitutElement surplus(&segment, '(', 0);
    segment.AddElement(&surplus);
    EXPECT_EQ(ReadWire(surplus, "280:12345678:9?+x:@2@+':z+next"), "next");
    EXPECT_TRUE(surplus.HasReadError());
    EXPECT_EQ(Reports(segment), (std::vector<Report>{{9110, "9", "2"}}));
    EXPECT_EQ(std::string(surplus.fBankCode.GetValue().View()), "12345678");
}

TEST_F(MVEElementTest, SegmentWithSurplusDataElementsReportsAndSkipsToItsEnd)
{
    KontoSaldoSegment segment;
    EXPECT_EQ(ReadWire(segment, "HEAD+1+C:1,:EUR:20240101+extra+more'after"), "after");
    ASSERT_EQ(CHBCIElementErrorLog::Count(), 1u);
    EXPECT_EQ(CHBCIElementErrorLog::Entries()[0].code, 9110);
    EXPECT_EQ(std::string(CHBCIElementErrorLog::Entries()[0].parameter.View()), "e");
    EXPECT_TRUE(segment.HasReadError());
}

TEST_F(MVEElementTest, WritingKeepsPlaceholdersOfNestedGroupsAndDropsOnlyTrailingOnes)
{
    // An unavailable optional group is one empty data element.
    CHBCISaldoElement unavailable(nullptr, '(', 1);
    EXPECT_EQ(WireOf(unavailable), "+");

    // A nested group whose members are all empty keeps its places when
    // something follows it ...
    CHBCISaldoElement saldo(nullptr, '(', 0);
    saldo.fSign.SetValue('C');
    saldo.fDatum.SetDate(DMYLong(int16_t{2024}, uint8_t{1}, uint8_t{1}));
    EXPECT_EQ(WireOf(saldo), "C:::20240101+");

    // ... and vanishes when it is trailing.
    CHBCIKontoVerbindungElement konto(nullptr, '(', 0, true);
    konto.fKontonummer.SetValue(CStr255_AC("42"));
    EXPECT_EQ(WireOf(konto), "42+");

    // Empty members in the middle stay empty fields.
    konto.fKreditInstitut.fBankCode.SetValue(CStr255_AC("10020030"));
    EXPECT_EQ(WireOf(konto), "42:::10020030+");

    // A ';' group on its own writes every placeholder and no end.
    CHBCIKreditInstitutElement nested(nullptr, ';', 0);
    EXPECT_EQ(WireOf(nested), "::");
}

TEST_F(MVEElementTest, EscapedOrBinarySeparatorsAtTheEndAreNotTakenForEmptyElements)
{
    CHBCIKontoVerbindungElement konto(nullptr, '(', 0, false);
    konto.fKontonummer.SetValue(CStr255_AC("12:"));
    EXPECT_EQ(WireOf(konto), "12?:+");

    CHBCIKontoVerbindungElement read(nullptr, '(', 0, false);
    EXPECT_EQ(ReadWire(read, "12?:+"), "");
    EXPECT_EQ(std::string(read.fKontonummer.GetValue().View()), "12:");
}

TEST_F(MVEElementTest, AsStringAndDescriptionShowMembersOrAsterisks)
{
    CHBCIKontoVerbindungElement konto(nullptr, '(', 0, false);
    konto.fKontonummer.SetValue(CStr255_AC("1234567"));
    konto.fKreditInstitut.fCountryCode.SetValue(280);
    konto.fKreditInstitut.fBankCode.SetValue(CStr255_AC("12345678"));
    EXPECT_EQ(std::string(konto.AsString().View()), "1234567:280:12345678:+");
    EXPECT_EQ(konto.GetDescription("> "), "> : 1234567\r> : 280\r> : 12345678\r");

    konto.SetHidden(true);
    EXPECT_EQ(std::string(konto.AsString().View()), "**********");
    EXPECT_EQ(konto.GetDescription("> "), "> **********");

    CHBCIKontoVerbindungElement empty(nullptr, '(', 0, false);
    EXPECT_EQ(empty.GetDescription("> "), "");
}

TEST_F(MVEElementTest, ValidationReportsEveryErrorAtItsPosition)
{
    KontoSaldoSegment segment;
    ReadWire(segment, "HEAD+1234567890123456789012345678901::280:123456789012345678901234567890123+X:1,5:EURO:20230229:240000'");
    EXPECT_TRUE(CHBCIElementErrorLog::Entries().empty());
    EXPECT_FALSE(segment.IsValid(true));
    EXPECT_EQ(Reports(segment), (std::vector<Report>{
                                    {9140, "30", "2,1"},        // account number longer than 30
                                    {9140, "30", "2,4"},        // bank code longer than 30
                                    {9210, "C, D", "3,1"},      // sign
                                    {9140, "3", "3,3"},         // currency of four letters
                                    {9130, "29.2.2023", "3,4"}, // no 29 February in 2023
                                    {9130, "24:0:0", "3,5"},    // hour 24
                                }));
}

TEST_F(MVEElementTest, MandatoryGroupMissingReportsItselfAndItsMandatoryMembers)
{
    FakeSegment segment;
    CHBCIBetragMitVZElement betrag(&segment, '(', 0);
    segment.AddElement(&betrag);
    EXPECT_FALSE(betrag.IsValid(true));
    EXPECT_EQ(Reports(segment), (std::vector<Report>{{9160, "", "2,1"}, {9160, "", "2,2"}, {9160, "", "2,3"},
                                                     {9160, "", "2"}}));

    // Optional and not available: valid without looking at the members.
    CHBCIElementErrorLog::Clear();
    CHBCIBetragMitVZElement optional(nullptr, '(', 1);
    EXPECT_TRUE(optional.IsValid(true));
    EXPECT_TRUE(CHBCIElementErrorLog::Entries().empty());

    // Available with one mandatory member missing.
    optional.fWert.SetValue(5.0);
    optional.fSign.SetValue('D');
    EXPECT_FALSE(optional.IsValid(true));
    ASSERT_EQ(CHBCIElementErrorLog::Count(), 1u);
    EXPECT_EQ(CHBCIElementErrorLog::Entries()[0].element, &optional.fWaehrung);
    EXPECT_THROW(optional.AssertValid(true), CException_AC);
}

TEST_F(MVEElementTest, CopiesOwnTheirMembersAndKeepTheLayout)
{
    CHBCIKontoVerbindungElement konto(nullptr, '(', 0, false);
    ReadWire(konto, "99:280:10020030+");
    CHBCIKontoVerbindungElement copy(konto);
    EXPECT_EQ(copy.GetElementCount(), 2);
    EXPECT_EQ(copy.fKontonummer.GetParent(), &copy);
    EXPECT_EQ(copy.fKreditInstitut.fBankCode.GetParent(), &copy.fKreditInstitut);
    EXPECT_EQ(WireOf(copy), "99:280:10020030+");
    konto.fKontonummer.SetValue(CStr255_AC("1"));
    EXPECT_EQ(WireOf(copy), "99:280:10020030+");

    // Assignment takes the values and keeps the target's layout.
    CHBCIKontoVerbindungElement withSub(nullptr, '(', 0, true);
    withSub = konto;
    EXPECT_EQ(withSub.GetElementCount(), 3);
    EXPECT_EQ(WireOf(withSub), "1::280:10020030+");
}

TEST_F(MVEElementTest, FindElementByNameSearchesBelowTheGroup)
{
    // Without a segment every field name is empty, so the empty name finds
    // the members in tree order and never the group itself.
    CHBCIKontoVerbindungElement konto(nullptr, '(', 0, true);
    int32_t count = 0;
    EXPECT_EQ(konto.FindElementByName(CStr255_AC(), 1, count), &konto.fKontonummer);
    count = 0;
    EXPECT_EQ(konto.FindElementByName(CStr255_AC(), 4, count), &konto.fKreditInstitut.fBankCode);
    count = 0;
    EXPECT_EQ(konto.FindElementByName(CStr255_AC(), 5, count), nullptr);
    EXPECT_EQ(count, 4);
}

TEST_F(MVEElementTest, SemicolonGroupReadsAndWritesOneGroupElement)
{
    struct Case {
        const char* wire;
        const char* a;
        const char* b;
        const char* c;
        const char* written;
    } cases[] = {
        {"x:a;b;c:y+", "a", "b", "c", "x:a;b;c:y+"},
        {"x:a;b?:?+?'?@??;c:y+", "a", "b:+'@?", "c", "x:a;b?:?+?'?@??;c:y+"},
        {"x:a;;:y+", "a", "", "", "x:a:y+"},
        {"x::y+", "", "", "", "x::y+"},
        {"x:;b+", "", "b", "", "x:;b+"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wire);
        WithSemicolonGroup group;
        EXPECT_EQ(ReadWire(group, c.wire), "");
        EXPECT_EQ(std::string(group.fList.fA.GetValue().View()), c.a);
        EXPECT_EQ(std::string(group.fList.fB.GetValue().View()), c.b);
        EXPECT_EQ(std::string(group.fList.fC.GetValue().View()), c.c);
        EXPECT_EQ(WireOf(group), c.written);
    }
    EXPECT_TRUE(CHBCIElementErrorLog::Entries().empty());

    // Its members count as group elements of their own.
    WithSemicolonGroup group;
    EXPECT_EQ(PositionOf(group, &group.fList.fC), "1,4");
    EXPECT_EQ(PositionOf(group, &group.fLast), "1,5");

    // An unavailable group still occupies its group element.
    TripleSemicolonGroup alone(nullptr, 1);
    EXPECT_EQ(WireOf(alone), ":");
}

TEST_F(MVEElementTest, SemicolonGroupKeepsNonAsciiCharacters)
{
    // ISO 8859-1 a-umlaut on the wire must come back as the same byte.
    const std::string wire = "x:\xE4;b:y+";
    WithSemicolonGroup group;
    EXPECT_EQ(ReadWire(group, wire), "");
    ASSERT_EQ(group.fList.fA.GetLength(), 1);
    EXPECT_EQ(group.fList.fA.GetData()[0], CHBCIElement::CharFromHBCI(0xE4));
    EXPECT_EQ(WireOf(group), wire);
}

} // namespace

}  // namespace CHBCIMVEElement_test
