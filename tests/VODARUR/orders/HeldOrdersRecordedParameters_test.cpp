// The parameter segments of dated and standing orders as banks sent them:
// recorded BPD answers in ../shared/data/fints/ (read in place) give lead
// times, purpose lines, text keys, item limits, date-range flags and the
// offered intervals through our classes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "HBCISecByteBlockStream.h"
#include "OrdersTestTools.h"
#include "ParamNames.h"
#include "UHBCIDauerauftragTransfer.h"
#include "UHBCISegmentRegistration.h"
#include "UHBCITerminTransfer.h"
#include "ZentavoTestPaths.h"

namespace HeldOrdersRecordedParameters_test {

using namespace orderstest;

namespace {

// Runs one test for each row of a table that pairs a recorded segment with the values it must
// yield. SegmentText cuts the segment's bytes out of the recorded answer, the segment registry
// turns them into an object, and the test asks by dynamic_cast which parameter interfaces that
// object offers. A row states absent interfaces too, so a segment that offers more than expected
// fails just like one that offers less.
const std::filesystem::path kRecorded = std::filesystem::path(zentavo_test_paths::SharedDataDir()) / "fints";

constexpr const char* kNeumarkt = "hbci4java-spk-neumarkt-01-response.txt";
constexpr const char* kHaspa = "hbci4java-haspa-01-response.txt";

// The marker values say that an interface must be absent, not that its check is skipped. Where
// minLead is -1, maxLead is a mere filler, and maxItems and keys are compared only when maxLines
// is 0 or more.
struct RecordedCase {
    const char* file;
    const char* segment; // "CODE:number:version" as recorded
    int32_t minLead;     // -1: no lead times
    int32_t maxLead;
    int32_t maxLines;    // -1: no transfer parameters
    // Compared in the order in which the bank listed them.
    std::vector<int32_t> keys;
    int32_t maxItems;    // 0: no item limit
    char dateRange;      // 0: no date-range flag
    const char* monthlyIntervals; // null: no intervals
};

// HITUES:120:2, for example, must offer lead times from 1 to 360, 14 purpose lines and six text
// keys, but neither a date-range flag nor intervals. HIDALS has lead times without transfer
// parameters, which is why the two are marked separately.
const std::vector<RecordedCase> kCases = {
    {kNeumarkt, "HITUES:120:2", 1, 360, 14, {51, 53, 54, 56, 67, 69}, 0, 0, nullptr},
    {kHaspa, "HITUBS:10:2", -1, 0, -1, {}, 0, 'N', nullptr},
    {kNeumarkt, "HITULS:121:1", -1, 0, -1, {}, 0, 0, nullptr},
    {kNeumarkt, "HITSES:115:2", 1, 360, 14, {51, 53, 54, 56, 67, 69}, 1000, 0, nullptr},
    {kNeumarkt, "HISLES:100:2", 1, 360, 14, {4, 5}, 1000, 0, nullptr},
    {kNeumarkt, "HITSBS:114:2", -1, 0, -1, {}, 0, 'J', nullptr},
    {kNeumarkt, "HISLBS:99:2", -1, 0, -1, {}, 0, 'J', nullptr},
    {kNeumarkt, "HITSLS:116:2", -1, 0, -1, {}, 0, 0, nullptr},
    {kNeumarkt, "HIDAES:59:2", 0, 9999, 4, {52, 54}, 0, 0, "0102030612"},
    {kNeumarkt, "HIDAES:60:3", 0, 9999, 4, {52, 54}, 0, 0, "0102030612"},
    {kHaspa, "HIDABS:16:3", -1, 0, -1, {}, 0, 0, nullptr},
    {kNeumarkt, "HIDALS:61:1", 0, 9999, -1, {}, 0, 0, nullptr},
    {kNeumarkt, "HIDALS:62:2", 0, 9999, -1, {}, 0, 0, nullptr},
};

// The recorded segment that starts with `head`, as its bytes.
std::string SegmentText(const std::filesystem::path& file, const std::string& head)
{
    // Binary mode keeps the recorded bytes as they are. A file that cannot be opened gives an
    // empty message and so an empty result.
    std::ifstream in(file, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string message = buffer.str();
    // The added colon closes the version number, so a head ending in version 2 cannot match
    // version 20. It also means that the recorded header must carry a further field after the
    // version.
    const std::size_t start = message.find(head + ":");
    if (start == std::string::npos)
        return "";
    const std::size_t end = message.find('\'', start);
    // The closing apostrophe is kept as part of the segment. Text that breaks off before one
    // counts as not found.
    return end == std::string::npos ? "" : message.substr(start, end - start + 1);
}

// The parameter is an index into kCases, which also serves to number the test names.
class HeldOrdersRecorded : public OrdersTest, public testing::WithParamInterface<std::size_t> {};

TEST_P(HeldOrdersRecorded, ReadAsTheBankSentThem)
{
    const RecordedCase& c = kCases[GetParam()];
    const std::filesystem::path file = kRecorded / c.file;
    // An absent file skips the case, whereas a file that lacks the segment fails it just below.
    if (!std::filesystem::exists(file))
        GTEST_SKIP() << "recorded answer not found: " << file;
    const std::string text = SegmentText(file, c.segment);
    ASSERT_FALSE(text.empty()) << c.segment << " not in " << c.file;
    HBCIReadStream stream(text.data(), static_cast<int32_t>(text.size()));
    int32_t start = 0;
    int32_t end = 0;
    CRefCountingPtr_AC<CHBCISegment> segment(ReadNextSegment(stream, start, end, nullptr));
    ASSERT_NE(segment.Get(), nullptr) << text;
    // Emptied after reading and right before the check, so that the count below holds only what
    // the validity check itself logs.
    CHBCIElementErrorLog::Clear();
    EXPECT_TRUE(segment->IsValid(true)) << text;
    EXPECT_EQ(CHBCIElementErrorLog::Count(), 0u) << text;

    const auto* lead = dynamic_cast<const CHBCIMinMaxVorlaufzeit*>(segment.Get());
    // Checks presence in both directions and stops on a mismatch, so the values below are compared
    // only when the row really states them.
    ASSERT_EQ(lead != nullptr, c.minLead >= 0) << text;
    if (lead != nullptr) {
        EXPECT_EQ(lead->GetMinVorlaufzeit(), c.minLead);
        EXPECT_EQ(lead->GetMaxVorlaufzeit(), c.maxLead);
    }
    const auto* transfer = dynamic_cast<const CHBCIBPDTransfer*>(segment.Get());
    ASSERT_EQ(transfer != nullptr, c.maxLines >= 0) << text;
    if (transfer != nullptr) {
        EXPECT_EQ(transfer->GetMaxVerwendungszweckzeilen(), c.maxLines);
        // The keys are numbered from 1, up to and including the count.
        std::vector<int32_t> keys;
        for (int32_t i = 1; i <= transfer->GetTextschluesselCount(); ++i)
            keys.push_back(transfer->GetTextschluessel(i));
        EXPECT_EQ(keys, c.keys);
        // Segments for single orders have no item limit and must report 0; the recorded collective
        // ones report 1000.
        EXPECT_EQ(transfer->GetMaxAnzahlEinzelPosten(), c.maxItems);
    }
    const auto* range = dynamic_cast<const CHBCIBPDBestandAbfrageTerminTransfer*>(segment.Get());
    ASSERT_EQ(range != nullptr, c.dateRange != 0) << text;
    if (range != nullptr) {
        EXPECT_EQ(range->fZeitraumErlaubt.GetValue(), c.dateRange);
    }
    const auto* turnus = dynamic_cast<const CHBCIBPDDauerauftragTurnus*>(segment.Get());
    ASSERT_EQ(turnus != nullptr, c.monthlyIntervals != nullptr) << text;
    if (turnus != nullptr) {
        // Compared as one string, so the order and the leading zeros count as well.
        EXPECT_EQ(T(turnus->fTurnusMonatlich.GetValue()), c.monthlyIntervals);
        EXPECT_EQ(turnus->fAusfuehrungstageMonatlich.GetValue().Length(), 62);
        // Both rows with intervals come from a bank that offers no weekly ones.
        EXPECT_FALSE(turnus->fTurnusWoechentlich.IsAvailable());
    }
}

// The end of the range is exclusive, and a new row in kCases becomes a test without any change
// here.
INSTANTIATE_TEST_SUITE_P(Banks, HeldOrdersRecorded, testing::Range<std::size_t>(0, kCases.size()),
                         [](const testing::TestParamInfo<std::size_t>& info) {
                             // The first six characters are the segment code, which leaves out the
                             // colons that a test name may not contain. The index keeps names
                             // apart where a code occurs twice, as HIDAES and HIDALS do.
                             return paramnames::Indexed(info.param, std::string(kCases[info.param].segment).substr(0, 6));
                         });

} // namespace

}  // namespace HeldOrdersRecordedParameters_test
