// Form ordering: the form kinds of HIVDBS into the 42-byte host records
// (at most 99, names cut to 35 characters) and the HKVDB the entry adds per
// segment version, with and without delivery address.
#include <gtest/gtest.h>

#include <string>

#include "UHBCIVordruckBestellung.h"
#include "UmsatzAbfrageTestTools.h"

namespace UHBCIVordruckBestellung_test {

using namespace umsatztest;

namespace {

// Takes one form order from the public entry call to its wire text: AddOrder files it on the job
// and reads back the new segment, and Written turns a segment into the text the tests compare.
// Kernel, bank entry and job come from the base fixture.
class VordruckBestellung : public UmsatzAbfrageTest {
protected:
    std::string Written(const CHBCISegment& segment)
    {
        // The bytes are copied out by length, not up to a terminating zero, before the local
        // stream goes away.
        TempHBCISecByteBlockStream stream(0, 256);
        int32_t last = 0;
        segment.Write(stream, last);
        return std::string(reinterpret_cast<const char*>(stream.GetBuffer()),
                           static_cast<std::size_t>(stream.GetSize()));
    }
    // Only the version, the delivery kind and the quantity vary; the rest is fixed, so an expected
    // text can be spelled out in full. The literal 3 is the form code and the 1 after the quantity
    // comes out as J. The address is passed for both delivery kinds, so leaving it out of the
    // segment is the entry's decision.
    std::string AddOrder(int32_t hbciVersion, int16_t versandart, int16_t anzahl)
    {
        // The version counts only on the first call in a test, because the fixture builds the job
        // once and hands back the same one afterwards.
        CHBCIAuftragsJob& job = Job(hbciVersion);
        const int32_t before = job.GetAuftragsSegmentCount();
        EXPECT_EQ(HBCIAddVordruckBestellung(&job, &fRef, S("1234567").Pascal(), kCountry, S(kBank).Pascal(),
                                            S("01").Pascal(), versandart, 3, anzahl, 1, S("Erika").Pascal(),
                                            S("Muster").Pascal(), S("12345").Pascal(), S("Musterstadt").Pascal(),
                                            S("Weg 1").Pascal(), S("0301234").Pascal()),
                  0);
        EXPECT_EQ(job.GetAuftragsSegmentCount(), before + 1);
        // Segments are counted from 1, so the count itself is the index of the one just added.
        return Written(*job.GetAuftragsSegmentAt(job.GetAuftragsSegmentCount()));
    }
    // Its address serves as the reference of the order; the value is not used here.
    int fRef = 0;
};

TEST_F(VordruckBestellung, FormKindsGoIntoRecordsOfAtMostNinetyNine)
{
    // A bank's HIVDBS as read, then filled beyond the 99 the list reads.
    CRefCountingPtr_AC<CHBCISegment> segment =
        ReadSegmentText("HIVDBS:4:3:4+1+1+0+1:" + std::string(40, 'F') + ":N:2:Formular2:J'");
    auto* hivdbs = dynamic_cast<CHBCIBPDVordruckBestellung*>(segment.Get());
    ASSERT_NE(hivdbs, nullptr);
    // The text carries two triples of code, name and flag: 1 with forty F and N, then 2 with
    // Formular2 and J.
    ASSERT_EQ(hivdbs->fFormularArten.GetCount(), 2);
    // Adds 118 kinds to the two that were read, 120 in all. The remainder keeps codes below 100,
    // so entry 100 gets code 0, while entry 99 still has 99 for the last check.
    for (int i = 3; i <= 120; ++i) {
        CHBCIFormularArt* art = hivdbs->fFormularArten.NewFromPrototype();
        art->fCode.SetValue(i % 100);
        art->fName.SetValue(S("Formular" + std::to_string(i)).Pascal());
        art->fKennzeichen.SetValue(i % 2 == 0 ? 'J' : 'N');
        hivdbs->fFormularArten.AddMember(art);
    }
    fEntry->AddGeschaeftsVorfall(hivdbs);

    std::vector<HBCIVordruckFormularArtRecord> records(kHBCIMaxVordruckFormularArten);
    // Starts at a value no answer can have, so a count of 99 must have been written by the call.
    int32_t count = -1;
    ASSERT_EQ(HBCIGetVordruckFormularArten(300, kCountry, S(kBank).Pascal(), &count, records.data()), 0);
    EXPECT_EQ(count, 99);
    // Forty characters went in and 35 come out. The flags N and J arrive as 0 and 1.
    EXPECT_EQ(Field(records[0].name), std::string(35, 'F'));
    EXPECT_EQ(records[0].formularArt, 1);
    EXPECT_EQ(records[0].flag, 0);
    EXPECT_EQ(Field(records[1].name), "Formular2");
    EXPECT_EQ(records[1].flag, 1);
    EXPECT_EQ(records[98].formularArt, 99);
}

// A bank without HIVDBS is no error: the call answers 0 with a count of 0. A null record array is
// refused with 100.
TEST_F(VordruckBestellung, WithoutParametersThereAreNoFormKinds)
{
    HBCIVordruckFormularArtRecord records[kHBCIMaxVordruckFormularArten];
    int32_t count = -1;
    EXPECT_EQ(HBCIGetVordruckFormularArten(300, kCountry, S(kBank).Pascal(), &count, records), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(HBCIGetVordruckFormularArten(300, kCountry, S(kBank).Pascal(), &count, nullptr), 100);
}

struct OrderCase {
    const char* name;
    int32_t hbciVersion;
    int16_t versandart;
    int16_t anzahl;
    const char* expected;
};

// With version 3, kind 2 and quantity 5 the text reads +2+3+5+J and then the address. Kind 1 ends
// after J, and quantity 0 leaves an empty element between two plus signs. HBCI 201 leads to
// segment version 1, which has no 01 after the account number and joins postal code and place with
// a blank.
const OrderCase kOrders[] = {
    {"Version3WithAddress", 300, 2, 5, "HKVDB:0:3+1234567:01:280:12030000+2+3+5+J+Erika:Muster:Weg 1:12345:Musterstadt::0301234'"},
    {"Version3Collected", 300, 1, 5, "HKVDB:0:3+1234567:01:280:12030000+1+3+5+J'"},
    {"QuantityZeroIsLeftOut", 300, 1, 0, "HKVDB:0:3+1234567:01:280:12030000+1+3++J'"},
    {"Version1JoinsPostalCodeAndPlace", 201, 2, 1, "HKVDB:0:1+1234567:280:12030000+2+3+1+J+Erika:Muster:Weg 1:12345 Musterstadt:0301234'"},
};

class VordruckOrders : public VordruckBestellung, public testing::WithParamInterface<OrderCase> {};

TEST_P(VordruckOrders, AreWrittenAsTheVersionAsks)
{
    const OrderCase& c = GetParam();
    // Both sides are compared from their first plus sign, which drops the segment head with its
    // number.
    const std::string wire = AddOrder(c.hbciVersion, c.versandart, c.anzahl);
    // The segment number is given when the message is built.
    EXPECT_EQ(wire.substr(wire.find('+')), std::string(c.expected).substr(std::string(c.expected).find('+')));
}

INSTANTIATE_TEST_SUITE_P(Cases, VordruckOrders, testing::ValuesIn(kOrders),
                         [](const testing::TestParamInfo<OrderCase>& info) { return std::string(info.param.name); });

TEST_F(VordruckBestellung, ADeliveryKindOtherThanOneOrTwoIsInvalid)
{
    CRefCountingPtr_AC<CHBCISegment> made(CreateRegisteredSegment("HKVDB", 3, nullptr));
    auto* order = dynamic_cast<CHBCIVordruckBestellung*>(made.Get());
    ASSERT_NE(order, nullptr);
    // Everything but the delivery kind is filled validly, as the second check with kind 1 shows,
    // so kind 3 alone causes the failure. The quantity stays unset and is still accepted.
    order->GetEigenkonto().fKontonummer.SetValue(S("1").Pascal());
    order->GetEigenkonto().fKreditInstitut.fCountryCode.SetValue(280);
    order->GetEigenkonto().fKreditInstitut.fBankCode.SetValue(S(kBank).Pascal());
    order->fFormularArt.SetValue(3);
    order->fVersandart.SetValue(3);
    EXPECT_FALSE(order->IsValid(true));
    ASSERT_FALSE(CHBCIElementErrorLog::Entries().empty());
    // The log entry names the permitted values. The fixture empties the log before each test, so
    // the front entry stems from this check.
    EXPECT_EQ(CHBCIElementErrorLog::Entries().front().parameter.View(), "1, 2");
    CHBCIElementErrorLog::Clear();
    order->fVersandart.SetValue(1);
    EXPECT_TRUE(order->IsValid(true));
    EXPECT_EQ(HBCIAddVordruckBestellung(nullptr, nullptr, nullptr, kCountry, nullptr, nullptr, 1, 1, 0, 0, nullptr,
                                        nullptr, nullptr, nullptr, nullptr, nullptr),
              100);
}

} // namespace

}  // namespace UHBCIVordruckBestellung_test
