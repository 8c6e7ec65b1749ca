// The kernel's own UPD segments: IIUP2TAN per version with its version
// number that decides the TAN-media entries' version, the allowed security
// functions of the stored 3920, and IIUPDSPA with and without its flag.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "CHBCIUPD2SchrittTANVerfahren.h"
#include "UmsatzAbfrageTestTools.h"

namespace CHBCIUPD2SchrittTANVerfahren_test {

using namespace umsatztest;

namespace {

class UPDInternSegments : public UmsatzAbfrageTest {};

template <class T>
CRefCountingPtr_AC<T> Read(const std::string& wire)
{
    CRefCountingPtr_AC<CHBCISegment> segment = ReadSegmentText(wire);
    return CRefCountingPtr_AC<T>(dynamic_cast<T*>(segment.Get()));
}

// A TAN-medium group of versions 2 to 4 with class, status and name only:
// ten empty fields lie between the status and the name.
std::string Medium(const char* klasseStatus, const char* name)
{
    return std::string(klasseStatus) + std::string(11, ':') + name;
}

std::string Written(const CHBCISegment& segment)
{
    TempHBCISecByteBlockStream stream(0, 256);
    int32_t last = 0;
    segment.Write(stream, last);
    return std::string(reinterpret_cast<const char*>(stream.GetBuffer()), static_cast<std::size_t>(stream.GetSize()));
}

TEST_F(UPDInternSegments, TwoStepDataOfEachVersion)
{
    // Version 1: return message and two texts, no media.
    auto v1 = Read<CHBCIUPD2SchrittTANVerfahren>("IIUP2TAN:1:1+3920::Zugelassen:912:913+eins+zwei'");
    ASSERT_NE(v1.Get(), nullptr);
    EXPECT_TRUE(v1->IsTANVerfahrenErlaubt(913));
    EXPECT_FALSE(v1->IsTANVerfahrenErlaubt(920));
    EXPECT_EQ(v1->fText2.GetValue().View(), "zwei");
    EXPECT_EQ(v1->GetList().GetCount(), 0);

    // Version 2: a third text and media of version 2 without a number.
    auto v2 = Read<CHBCIUPD2SchrittTANVerfahren>("IIUP2TAN:1:2+3920::Zugelassen:912+eins+zwei+drei+" +
                                                Medium("A:1", "Handy") + "'");
    EXPECT_EQ(v2->fText3.GetValue().View(), "drei");
    ASSERT_EQ(v2->GetList().GetCount(), 1);
    EXPECT_EQ(v2->GetList().At(1)->GetVersion(), 2);
    EXPECT_NE(v2->FindTANMedium(S("Handy")), nullptr);
    EXPECT_EQ(v2->FindTANMedium(S("Karte")), nullptr);

    // Version 3: the version number before the list decides the entries.
    auto v3 = Read<CHBCIUPD2SchrittTANVerfahren>("IIUP2TAN:1:3+3920::Zugelassen+eins+zwei+drei+4+" +
                                                Medium("A:1", "Handy") + "+" + Medium("G:2", "Karte") + "'");
    EXPECT_FALSE(v3->IsTANVerfahrenErlaubt(912)) << "no parameters, nothing allowed";
    ASSERT_EQ(v3->GetList().GetCount(), 2);
    EXPECT_EQ(v3->GetList().At(2)->GetVersion(), 4);
    EXPECT_EQ(v3->GetList().At(2)->GetName().View(), "Karte");
    EXPECT_EQ(v3->GetList().At(2)->GetTANMediumKlasse(), 'G');
    EXPECT_EQ(v3->GetList().At(2)->GetStatus(), 2);
    EXPECT_EQ(v3->GetTANMedienVersion(), 4);
    v3->GetVersionNumber().SetVersion(5);
    EXPECT_EQ(v3->GetList().GetCount(), 0) << "a new version empties the list";
    const std::unique_ptr<CHBCITANMediumInfo> next(v3->GetList().NewFromPrototype());
    EXPECT_EQ(next->GetVersion(), 5);
    EXPECT_EQ(CHBCIElementErrorLog::Count(), 0u);
}

TEST_F(UPDInternSegments, ANewTwoStepSegmentHasMediaOfVersionFiveAndWritesItsNumber)
{
    CHBCIUPD2SchrittTANVerfahren segment(3, nullptr);
    EXPECT_EQ(segment.GetTANMedienVersion(), 5);
    CHBCITANMediumInfo* medium = segment.GetList().NewFromPrototype();
    medium->fTANMediumKlasse.SetValue('A');
    medium->fStatus.SetValue(1);
    medium->fBezeichnung.SetValue(S("Handy").Pascal());
    segment.GetList().AddMember(medium);
    const std::string wire = Written(segment);
    // Version 5 puts the security function after the status.
    EXPECT_NE(wire.find("+5+" + Medium("A:1:", "Handy")), std::string::npos) << wire;
    auto copy = CRefCountingPtr_AC<CHBCISegment>(segment.Clone());
    EXPECT_EQ(Written(*copy), wire);
}

TEST_F(UPDInternSegments, SepaConnectionsWithAndWithoutTheFlag)
{
    auto v1 = Read<CHBCIInternUPDSepaKontoverbindungen>(
        "IIUPDSPA:1:1+J:DE02120300000000202051:BYLADEM1001:202051::280:12030000'");
    ASSERT_NE(v1.Get(), nullptr);
    ASSERT_EQ(v1->fKontoverbindungen.GetCount(), 1);
    auto v2 = Read<CHBCIInternUPDSepaKontoverbindungen>(
        "IIUPDSPA:1:2+J+J:DE02120300000000202051:BYLADEM1001:202051::280:12030000'");
    EXPECT_TRUE(v2->MustRequest());

    CHBCIInternUPDSepaKontoverbindungen entry(2, nullptr);
    EXPECT_FALSE(entry.MustRequest());
    entry.SetMustRequest(true);
    entry.CopyDataFrom(*v1);
    EXPECT_TRUE(entry.MustRequest()) << "version 1 has no flag: the entry keeps its own";
    ASSERT_EQ(entry.fKontoverbindungen.GetCount(), 1);
    EXPECT_EQ(entry.fKontoverbindungen.At(1)->fIBAN.GetValue().View(), "DE02120300000000202051");
    CHBCIInternUPDSepaKontoverbindungen cleared(2, nullptr);
    cleared.SetMustRequest(false);
    entry.CopyDataFrom(cleared);
    EXPECT_FALSE(entry.MustRequest());
    EXPECT_EQ(entry.fKontoverbindungen.GetCount(), 0);
}

} // namespace

}  // namespace CHBCIUPD2SchrittTANVerfahren_test
