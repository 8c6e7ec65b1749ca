// The bank's communication parameters: address lookup by service, the value
// checks of accesses and language, the order's bank range by version, and
// the HIKOM segments of recorded bank parameter data.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CHBCIBPDKommunikation.h"
#include "ParamNames.h"
#include "UmsatzAbfrageTestTools.h"

namespace CHBCIBPDKommunikation_test {

using namespace umsatztest;

namespace {

class Kommunikation : public UmsatzAbfrageTest {
protected:
    // Parses one segment text for the tests. A wrong class is recorded here as a failure that
    // quotes the wire text, but the segment is still returned, so the callers' casts to a
    // reference throw std::bad_cast instead of reading a foreign type.
    CRefCountingPtr_AC<CHBCISegment> Read(const std::string& wire)
    {
        CRefCountingPtr_AC<CHBCISegment> segment = ReadSegmentText(wire);
        EXPECT_NE(dynamic_cast<CHBCIBPDKommunikation*>(segment.Get()), nullptr) << wire;
        return segment;
    }
};

TEST_F(Kommunikation, AddressOfTheFirstAccessWithTheService)
{
    // 300 characters, more than a CStr255_AC can hold; the lookup for service 1 has to return the
    // first 255 of them.
    const std::string longAddress(300, 'a');
    // The accesses carry the services 2, 3, 3 and 1 in that order. The question mark escapes the
    // colon of the address, which would otherwise end the component after "https".
    const auto segment = Read("HIKOM:4:4:3+280:12030000+1+2:tcp.example+3:https?://first.example/fints+3:"
                              "https?://second.example+1:" +
                              longAddress + "'");
    const auto& hikom = dynamic_cast<const CHBCIBPDKommunikation&>(*segment.Get());
    // Two accesses have service 3, and the first in wire order wins. A service that no access has,
    // like 4 below, gives an empty string.
    EXPECT_EQ(std::string(hikom.GetKommunikationsAdresse(3).View()), "https://first.example/fints");
    EXPECT_EQ(std::string(hikom.GetKommunikationsAdresse(2).View()), "tcp.example");
    EXPECT_EQ(std::string(hikom.GetKommunikationsAdresse(1).View()), longAddress.substr(0, 255));
    EXPECT_EQ(std::string(hikom.GetKommunikationsAdresse(4).View()), "");
    EXPECT_EQ(std::string(ReadKommunikationsAdresse(hikom, 3).View()), "https://first.example/fints");
}

// One wire text and the reports its check must leave; an empty report list stands for a valid
// segment.
struct CheckCase {
    const char* name;
    const char* wire;
    std::vector<hbcitest::Report> reports;
};

// The last field of a report is the position, counted from 1 with the segment head as element 1:
// the language is "3", and the access is element 4 with its service at "4,1" and its filter at
// "4,4". In the last case all three values are wrong and all three are reported, the filter ahead
// of the service although it stands behind it on the wire.
const std::vector<CheckCase> kCheckCases = {
    {"FilterAndVersionPass", "HIKOM:4:4:3+280:12030000+1+3:host::MIM:1'", {}},
    {"AbsentFilterPasses", "HIKOM:4:4:3+280:12030000+2+2:host'", {}},
    {"LowerCaseFilterFails", "HIKOM:4:4:3+280:12030000+1+3:host::mim'", {{9210, "MIM, UUE", "4,4"}}},
    {"ServiceFourFails", "HIKOM:4:4:3+280:12030000+1+4:host'", {{9210, "1, 2, 3", "4,1"}}},
    {"LanguageFourFails", "HIKOM:4:4:3+280:12030000+4+3:host'", {{9210, "1, 2, 3", "3"}}},
    {"EveryCheckRuns", "HIKOM:4:4:3+280:12030000+0+0:host::xyz'",
     {{9210, "1, 2, 3", "3"}, {9210, "MIM, UUE", "4,4"}, {9210, "1, 2, 3", "4,1"}}},
};

class KommunikationChecks : public Kommunikation, public testing::WithParamInterface<std::size_t> {};

TEST_P(KommunikationChecks, ReportsValuesOutsideTheSet)
{
    const CheckCase& c = kCheckCases[GetParam()];
    const auto segment = Read(c.wire);
    // Empties the error log first, so that entries from reading the segment or from an earlier
    // test do not count as results of the check.
    CHBCIElementErrorLog::Clear();
    EXPECT_EQ(segment->IsValid(true), c.reports.empty());
    EXPECT_EQ(hbcitest::Reports(*segment.Get()), c.reports);
}

// The parameter is an index into kCheckCases. The range leaves out its end, so a new row in the
// table becomes a test without a change here.
INSTANTIATE_TEST_SUITE_P(Values, KommunikationChecks, testing::Range<std::size_t>(0, kCheckCases.size()),
                         [](const testing::TestParamInfo<std::size_t>& info) {
                             return std::string(kCheckCases[info.param].name);
                         });

TEST_F(Kommunikation, AnAccessIsRequired)
{
    // The text ends after the language, so the segment has no access at all and must be invalid.
    const auto segment = Read("HIKOM:4:4:3+280:12030000+1'");
    CHBCIElementErrorLog::Clear();
    EXPECT_FALSE(segment->IsValid(true));
}

TEST_F(Kommunikation, OrderBankRangeByVersion)
{
    // Version 2 has no country codes: the one set below is dropped, both getters answer
    // kNotAvailable, and the wire text holds just the two bank codes.
    CRefCountingPtr_AC<CHBCISegment> v2(CreateRegisteredSegment("HKKOM", 2, nullptr));
    auto& order2 = dynamic_cast<CHBCIKommunikationsparameterAnforderungBase&>(*v2.Get());
    order2.SetVonCountryCode(280);
    order2.SetVonKreditinstitutsCode(CStr255_AC("10020030"));
    order2.SetBisKreditinstitutsCode(CStr255_AC("10020039"));
    EXPECT_EQ(order2.GetVonCountryCode(), CHBCINumber::kNotAvailable);
    EXPECT_EQ(order2.GetBisCountryCode(), CHBCINumber::kNotAvailable);
    EXPECT_EQ(std::string(order2.GetVonKreditinstitutsCode().View()), "10020030");
    EXPECT_EQ(hbcitest::WireOf(order2), "HKKOM:0:2+10020030+10020039'");

    // Versions 3 and 4 write each end of the range as a group of country and bank code, so here
    // the country codes must survive.
    for (int32_t version : {3, 4}) {
        CRefCountingPtr_AC<CHBCISegment> made(CreateRegisteredSegment("HKKOM", version, nullptr));
        auto& order = dynamic_cast<CHBCIKommunikationsparameterAnforderungBase&>(*made.Get());
        order.SetVonCountryCode(280);
        order.SetVonKreditinstitutsCode(CStr255_AC("10020030"));
        order.SetBisCountryCode(280);
        order.SetBisKreditinstitutsCode(CStr255_AC("10020039"));
        EXPECT_EQ(order.GetBisCountryCode(), 280);
        EXPECT_EQ(std::string(order.GetBisKreditinstitutsCode().View()), "10020039");
        EXPECT_EQ(hbcitest::WireOf(order), "HKKOM:0:" + std::to_string(version) + "+280:10020030+280:10020039'");
    }
}

TEST_F(Kommunikation, RegistrationByHbciVersion)
{
    EXPECT_EQ(FindSegmentRegistration("HIKOM", 220)->segmentVersion, 3) << "2.2 takes the 2.1 registration";
    EXPECT_EQ(FindSegmentRegistration("HKKOM", 201)->segmentVersion, 2);
    EXPECT_EQ(FindSegmentRegistration("HIKOMS", 300)->segmentVersion, 4);
    // The parameter is registered under HIKOMS but looked up by the order's name, HKKOM. Comparing
    // addresses shows that the very object added here is found.
    CHBCIBPDGeschaeftsVorfall& parameter = AddParameter("HIKOMS", 4);
    EXPECT_TRUE(parameter.HasSicherheitsklasse());
    EXPECT_EQ(CHBCIBPDListElementList::GetInstance().FindGeschaeftsVorfallForJob(kCountry, CKreditinstitutsCode(kBank),
                                                                                300, S("HKKOM")),
              &parameter);
}

// Plain (not encrypted) bank parameter answers.
const char* const kRecordedWithHikom[] = {
    "hbci4java-consors-01-response.txt",       "hbci4java-deutschebank-01-response.txt",
    "hbci4java-haspa-01-response.txt",         "hbci4java-spk-muldental-01-response.txt",
    "hbci4java-spk-neumarkt-01-response.txt",  "phpfints-atruvia-01-response.txt",
};

class RecordedHikom : public Kommunikation, public testing::WithParamInterface<std::size_t> {};

TEST_P(RecordedHikom, ReadsWithoutErrors)
{
    const auto file = Recorded(kRecordedWithHikom[GetParam()]);
    if (!std::filesystem::exists(file))
        GTEST_SKIP() << "recorded answer not found: " << file;
    // Cleared before the file is read, because the count at the end covers both the reading and
    // the checks.
    CHBCIElementErrorLog::Clear();
    const auto found = ReadRecorded(file, "HIKOM");
    // Stops here when no HIKOM was read; the loop below would otherwise pass without checking
    // anything.
    ASSERT_FALSE(found.empty()) << file;
    for (const auto& segment : found) {
        EXPECT_TRUE(segment->IsValid(true)) << file;
        const auto& hikom = dynamic_cast<const CHBCIBPDKommunikation&>(*segment.Get());
        EXPECT_GE(hikom.fZugaenge.GetCount(), 1);
        // Looks up the service of the first access, which leads back to that access, as the first
        // match wins; its address must not be empty.
        EXPECT_FALSE(hikom.GetKommunikationsAdresse(hikom.fZugaenge.At(1)->fDienst.GetValue()).IsEmpty());
    }
    EXPECT_EQ(CHBCIElementErrorLog::Count(), 0u) << file;
}

INSTANTIATE_TEST_SUITE_P(Banks, RecordedHikom, testing::Range<std::size_t>(0, std::size(kRecordedWithHikom)),
                         [](const testing::TestParamInfo<std::size_t>& info) {
                             return paramnames::Indexed(info.param, "HIKOM");
                         });

} // namespace

}  // namespace CHBCIBPDKommunikation_test
