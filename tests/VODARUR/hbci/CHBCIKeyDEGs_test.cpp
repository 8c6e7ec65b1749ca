/*
 * Exercises the key-related data element groups: their initial values, validity checks, wire form,
 * comparison and copying. Most tests place a group in a fake segment, call IsValid and compare the
 * entries of the shared error log with the expected code, parameter and position. A group added to
 * the segment follows its head and so is data element 2, which is why expected positions start
 * with "2,". Because the log is static, tests that validate several times clear it in between.
 */
#include "CHBCIKeyDEGs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HBCIGroupTestTools.h"

namespace CHBCIKeyDEGs_test {

using namespace hbcitest;

namespace {

using KeyDEGTest = GroupTest;

// Takes the bytes as a list so that zeros survive; a plain C string literal would end at the first
// 00 when converted to std::string.
std::string Bytes(std::initializer_list<unsigned char> bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

void SetExponent(CHBCIPublicKey& key, const std::string& bytes)
{
    key.fExponent.SetData(bytes.data(), static_cast<int32_t>(bytes.size()));
}

TEST_F(KeyDEGTest, StandardExponentIs65537WithAnyLeadingZeros)
{
    // Only zeros in front are ignored: 00 00 01 00 01 is still 65537, while 01 00 01 00 is
    // 16777472. The value 02 01 00 01 ends in the standard bytes, yet it is a different number and
    // must be refused.
    struct Case {
        std::string exponent;
        bool standard;
    } cases[] = {
        {Bytes({0x01, 0x00, 0x01}), true},
        {Bytes({0x00, 0x00, 0x01, 0x00, 0x01}), true},
        {Bytes({0x01, 0x00, 0x01, 0x00}), false},
        {Bytes({0x00, 0x01}), false},
        {Bytes({0x02, 0x01, 0x00, 0x01}), false},
        {Bytes({0x03}), false},
    };
    for (const Case& c : cases) {
        CHBCIPublicKey key(nullptr, '(', 0);
        SetExponent(key, c.exponent);
        EXPECT_EQ(key.HasStandardExponent(), c.standard) << c.exponent.size();
    }
    CHBCIPublicKey empty(nullptr, '(', 0);
    empty.fExponent.SetNotAvailable();
    EXPECT_FALSE(empty.HasStandardExponent());
}

TEST_F(KeyDEGTest, PublicKeyValueChecksReportOnTheMemberConcerned)
{
    // A new key carries its initial values; usage and modulus complete it.
    FakeSegment segment;
    CHBCIPublicKey key(&segment, '(', 0);
    segment.AddElement(&key);
    // Usage and modulus are still empty. The inserted ':' closes the empty usage field, and the
    // two colons after 10 enclose the empty modulus. The exponent is binary, so its length stands
    // before it as @3@.
    EXPECT_EQ(WireOf(key), Bytes({'1', '6', ':', '1', '0', ':', ':', '1', '2', ':', '@', '3', '@', 1, 0, 1, ':', '1',
                                  '3', '+'})
                               .insert(0, ":"));
    key.fVerwendung.SetValue(CStr255_AC("5"));
    key.fModulus.SetData("\xC0\xFF\xEE", 3);
    EXPECT_TRUE(key.IsValid(true));
    EXPECT_TRUE(CHBCIElementErrorLog::Entries().empty());

    // The mode is the second member of the group, so the unlisted value 3 is reported at "2,2"
    // with the permitted values as parameter.
    key.fOperationsmodus.SetValue(3);
    EXPECT_FALSE(key.IsValid(true));
    EXPECT_EQ(Reports(segment), (std::vector<Report>{{9210, "2, 16, 17, 18, 19", "2,2"}}));

    // Every check runs; texts are compared exactly.
    CHBCIElementErrorLog::Clear();
    // The trailing blank makes "5 " differ from "5".
    key.fVerwendung.SetValue(CStr255_AC("5 "));
    // A missing mode is reported twice: 9210 from the value check, and 9160 for the absent
    // mandatory member after the value checks have run. The order of the expected list matters,
    // for example the exponent marker at "2,7" comes before the exponent at "2,6".
    key.fOperationsmodus.SetNotAvailable();
    key.fCipher.SetValue(CStr255_AC("11"));
    key.fModulusMarker.SetValue(CStr255_AC("13"));
    key.fExponentMarker.SetValue(CStr255_AC("12"));
    SetExponent(key, Bytes({0x03}));
    EXPECT_FALSE(key.IsValid(true));
    EXPECT_EQ(Reports(segment), (std::vector<Report>{
                                    {9210, "5, 6", "2,1"},
                                    {9210, "2, 16, 17, 18, 19", "2,2"},
                                    {9210, "10", "2,3"},
                                    {9210, "12", "2,5"},
                                    {9210, "13", "2,7"},
                                    {9210, "010001", "2,6"},
                                    {9160, "", "2,2"},
                                }));
}

TEST_F(KeyDEGTest, OptionalKeyGroupsThatAreNotAvailableRunNoChecks)
{
    // Status 1 makes the group optional. A new key already carries initial values, so these must
    // be removed one by one before the group as a whole counts as not available; usage and modulus
    // start out empty.
    CHBCIPublicKey key(nullptr, '(', 1);
    key.fOperationsmodus.SetNotAvailable();
    key.fCipher.SetNotAvailable();
    key.fModulusMarker.SetNotAvailable();
    key.fExponent.SetNotAvailable();
    key.fExponentMarker.SetNotAvailable();
    CHBCISicherheitsdatum date(nullptr, '(', 1);
    CHBCISchluesselIdentifikation identification(nullptr, '(', 1);
    CHBCISchluesselZertifikat certificate(nullptr, '(', 1);
    for (CHBCIElement* group : std::vector<CHBCIElement*>{&key, &date, &identification, &certificate})
        EXPECT_TRUE(group->IsValid(true));
    EXPECT_TRUE(CHBCIElementErrorLog::Entries().empty());
}

TEST_F(KeyDEGTest, SmallKeyGroupsCheckTheirCodes)
{
    struct Case {
        const char* name;
        // A factory instead of a finished object, because each group needs the segment created in
        // the loop as its parent.
        std::function<std::unique_ptr<CHBCIMVEElement>(CHBCIElement*)> make;
        const char* wire;
        std::vector<Report> reports;
    } cases[] = {
        {"date", [](CHBCIElement* p) { return std::make_unique<CHBCISicherheitsdatum>(p, '(', 0); }, "1:20240101:120000+", {}},
        {"date 6", [](CHBCIElement* p) { return std::make_unique<CHBCISicherheitsdatum>(p, '(', 0); }, "6+", {}},
        {"date 2", [](CHBCIElement* p) { return std::make_unique<CHBCISicherheitsdatum>(p, '(', 0); }, "2:20240101+",
         {{9210, "1, 6", "2,1"}}},
        {"identification", [](CHBCIElement* p) { return std::make_unique<CHBCISchluesselIdentifikation>(p, '(', 0); },
         "1:@3@?:+:KUNDE+", {}},
        {"identification 3", [](CHBCIElement* p) { return std::make_unique<CHBCISchluesselIdentifikation>(p, '(', 0); },
         "3::KUNDE+", {{9210, "1, 2", "2,1"}}},
        {"certificate", [](CHBCIElement* p) { return std::make_unique<CHBCISchluesselZertifikat>(p, '(', 0); },
         "3:@4@0?:'+", {}},
        {"certificate 4", [](CHBCIElement* p) { return std::make_unique<CHBCISchluesselZertifikat>(p, '(', 0); },
         "4:@1@x+", {{9210, "1, 2, 3", "2,1"}}},
        {"certificate without type", [](CHBCIElement* p) { return std::make_unique<CHBCISchluesselZertifikat>(p, '(', 0); },
         ":@1@x+", {{9210, "1, 2, 3", "2,1"}, {9160, "", "2,1"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CHBCIElementErrorLog::Clear();
        FakeSegment segment;
        std::unique_ptr<CHBCIMVEElement> group = c.make(&segment);
        segment.AddElement(group.get());
        // Reading accepts unlisted codes without an entry in the log; only IsValid reports them.
        // The wire text must come back unchanged even for a group that is not valid. In "@4@0?:'"
        // the four counted bytes are data, so '?' escapes nothing there.
        EXPECT_EQ(ReadWire(*group, c.wire), "");
        EXPECT_TRUE(CHBCIElementErrorLog::Entries().empty());
        EXPECT_EQ(group->IsValid(true), c.reports.empty());
        EXPECT_EQ(Reports(segment), c.reports);
        EXPECT_EQ(WireOf(*group), c.wire);
    }
}

TEST_F(KeyDEGTest, KeyKindAcceptsDSAndV)
{
    for (unsigned char kind : {'D', 'S', 'V'}) {
        CHBCISchluesselArt art(nullptr, ':', 0, kind);
        EXPECT_TRUE(art.IsValid(true)) << kind;
    }
    // The comparison is case-sensitive: lower-case forms of the permitted letters are refused too.
    for (unsigned char kind : {'C', 's', 'v', 'd'}) {
        CHBCIElementErrorLog::Clear();
        CHBCISchluesselArt art(nullptr, ':', 0, kind);
        EXPECT_FALSE(art.IsValid(true)) << kind;
        ASSERT_EQ(CHBCIElementErrorLog::Count(), 1u);
        EXPECT_EQ(CHBCIElementErrorLog::Entries()[0].code, 9210);
        EXPECT_EQ(std::string(CHBCIElementErrorLog::Entries()[0].parameter.View()), "D, S, V");
    }
    CHBCISchluesselArt art(nullptr, ':', 0, 'V');
    // The default replaces the V given to the constructor.
    art.SetDefaultValue();
    EXPECT_EQ(art.GetValue(), 'S');
}

TEST_F(KeyDEGTest, KeyNamesReadWriteAndCompare)
{
    FakeSegment segment;
    CHBCISchluesselName name(&segment, '(', 0);
    segment.AddElement(&name);
    EXPECT_EQ(ReadWire(name, "280:123 456 78:USER1:V:1:2+"), "");
    EXPECT_TRUE(name.IsValid(true));
    EXPECT_EQ(WireOf(name), "280:123 456 78:USER1:V:1:2+");
    EXPECT_EQ(PositionOf(segment, &name.fSchluesselVersion), "2,6");
    // Blanks in the bank code do not count when banks or names are compared, so "123 456 78"
    // matches "12345678", but they are kept on the wire. The country code must match as well.
    EXPECT_TRUE(name.IsSameBank(280, CKreditinstitutsCode("12345678")));
    EXPECT_FALSE(name.IsSameBank(276, CKreditinstitutsCode("12345678")));

    CHBCISchluesselName other(nullptr, '(', 0, 280, CStr255_AC("12345678"), CStr255_AC("USER1"), 'V', 1, 2);
    EXPECT_TRUE(name.IsEqual(other));
    EXPECT_FALSE(name != other);
    other.fSchluesselVersion.SetValue(3);
    EXPECT_TRUE(name != other);
    // Sets all six parts again, which also takes the version back from 3 to 2, so the user is the
    // only difference left.
    other.SetSchluesselName(280, CStr255_AC("12345678"), CStr255_AC("USER2"), 'V', 1, 2);
    EXPECT_FALSE(name.IsEqual(other));

    CHBCISchluesselName copy(nullptr, '(', 0);
    copy = name;
    EXPECT_TRUE(copy.IsEqual(name));
    EXPECT_EQ(WireOf(copy), "280:123 456 78:USER1:V:1:2+");

    // Without number and version both mandatory numbers are missing.
    CHBCIElementErrorLog::Clear();
    CHBCISchluesselName partial(&segment, '(', 0, 280, CStr255_AC("12345678"), CStr255_AC("USER1"), 'S');
    // The second group added becomes data element 3, hence "3,5" and "3,6" for its missing number
    // and version.
    segment.AddElement(&partial);
    EXPECT_FALSE(partial.IsValid(true));
    EXPECT_EQ(Reports(segment), (std::vector<Report>{{9160, "", "3,5"}, {9160, "", "3,6"}}));
    EXPECT_EQ(WireOf(partial), "280:12345678:USER1:S+");
}

TEST_F(KeyDEGTest, PublicKeysCompareAndCopyAllMembers)
{
    CHBCIPublicKey a(nullptr, '(', 0);
    a.fVerwendung.SetValue(CStr255_AC("6"));
    a.fModulus.SetData("\x01\x02\x03\x04", 4);
    CHBCIPublicKey b(a);
    EXPECT_TRUE(a.IsEqual(b));
    EXPECT_EQ(WireOf(a), WireOf(b));
    b.fModulus.SetData("\x01\x02\x03\x05", 4);
    EXPECT_TRUE(a != b);
    b = a;
    EXPECT_TRUE(a.IsEqual(b));
    // Equality compares the stored bytes, so a leading zero makes the keys differ although both
    // exponents have the value 65537.
    SetExponent(b, Bytes({0x00, 0x01, 0x00, 0x01}));
    EXPECT_FALSE(a.IsEqual(b));

    // The wire form with binary data containing separators reads back.
    CHBCIPublicKey read(nullptr, '(', 0);
    // The modulus consists of separators only. It reads back because the length prefix makes the
    // reader take three bytes as they are.
    a.fModulus.SetData("+:'", 3);
    EXPECT_EQ(ReadWire(read, WireOf(a)), "");
    EXPECT_TRUE(read.IsEqual(a));
}

} // namespace

}  // namespace CHBCIKeyDEGs_test
