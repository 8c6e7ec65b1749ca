// The parameter segments of payment orders as banks sent them: recorded
// BPD answers in ../shared/data/fints/ (read in place) give purpose lines,
// text keys and item limits through our classes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "HBCISecByteBlockStream.h"
#include "OrdersTestTools.h"
#include "ParamNames.h"
#include "UHBCISammelUebLast.h"
#include "UHBCISegmentRegistration.h"

namespace OrdersRecordedParameters_test {

using namespace orderstest;

namespace {

// Only the path is built here, at program start; whether a recording exists is asked in each test,
// so a missing one skips its own case and not the others.
const std::filesystem::path kRecorded = std::filesystem::path(zentavo_test_paths::SharedDataDir()) / "fints";

// What one recorded segment must yield. maxLines also chooses the branch of the test: 0 or more
// expects a transfer parameter segment, -1 the one for returned debits.
struct RecordedCase {
    const char* file;
    const char* code;
    int32_t version;
    int32_t maxLines;          // -1: not a transfer parameter segment
    std::vector<int32_t> keys; // text keys (reasons for HILSWS)
    int32_t maxItems;          // 0: no item limit
};

// The keys stand in the order the bank listed them, since the test compares the lists element by
// element. The single orders expect an item limit of 0, the collective ones 9999.
const std::vector<RecordedCase> kCases = {
    {"hbci4java-akfbank-01-response.txt", "HIUEBS", 4, 14, {51, 53, 54, 67, 69}, 0},
    {"hbci4java-akfbank-01-response.txt", "HILASS", 4, 14, {4, 5}, 0},
    {"hbci4java-akfbank-01-response.txt", "HISUBS", 5, 14, {51, 53, 54}, 9999},
    {"hbci4java-akfbank-01-response.txt", "HISLAS", 5, 14, {4, 5}, 9999},
    {"hbci4java-spk-neumarkt-01-response.txt", "DIURKS", 1, 14, {51}, 0},
    {"hbci4java-haspa-01-response.txt", "HILSWS", 2, -1, {5}, 0},
};

// The first segment with `code` in the recorded message, as its bytes.
std::string SegmentText(const std::filesystem::path& file, const std::string& code)
{
    // Binary mode keeps the bytes as recorded, with no line end translated.
    std::ifstream in(file, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string message = buffer.str();
    // The colon ends the code, so a longer code that merely begins with the same letters is not
    // found.
    const std::size_t start = message.find(code + ":");
    if (start == std::string::npos)
        return "";
    const std::size_t end = message.find('\'', start);
    // The closing quote belongs to the segment, hence the + 1: from 10 to 50 gives 41 characters.
    // An unterminated segment gives the same empty text as an absent one, and the caller fails on
    // both.
    return end == std::string::npos ? "" : message.substr(start, end - start + 1);
}

class RecordedParameters : public OrdersTest, public testing::WithParamInterface<std::size_t> {};

TEST_P(RecordedParameters, ReadAsTheBankSentThem)
{
    const RecordedCase& c = kCases[GetParam()];
    const std::filesystem::path file = kRecorded / c.file;
    if (!std::filesystem::exists(file))
        GTEST_SKIP() << "recorded answer not found: " << file;
    const std::string text = SegmentText(file, c.code);
    ASSERT_FALSE(text.empty()) << c.code << " not in " << c.file;
    // The text is a named local declared before the stream, so its bytes outlive it.
    HBCIReadStream stream(text.data(), static_cast<int32_t>(text.size()));
    int32_t start = 0;
    int32_t end = 0;
    CRefCountingPtr_AC<CHBCISegment> segment(ReadNextSegment(stream, start, end, nullptr));
    ASSERT_NE(segment.Get(), nullptr) << text;
    EXPECT_EQ(segment->GetSegmentVersion(), c.version);
    // Cleared after reading, so that the count below covers the validation alone.
    CHBCIElementErrorLog::Clear();
    EXPECT_TRUE(segment->IsValid(true)) << text;
    EXPECT_EQ(CHBCIElementErrorLog::Count(), 0u) << text;
    std::vector<int32_t> keys;
    if (c.maxLines >= 0) {
        const auto* transfer = dynamic_cast<const CHBCIBPDTransfer*>(segment.Get());
        ASSERT_NE(transfer, nullptr) << text;
        EXPECT_EQ(transfer->GetMaxVerwendungszweckzeilen(), c.maxLines);
        // Positions count from 1 and include the count itself: three keys are read at 1, 2 and 3.
        for (int32_t i = 1; i <= transfer->GetTextschluesselCount(); ++i)
            keys.push_back(transfer->GetTextschluessel(i));
        EXPECT_EQ(transfer->GetMaxAnzahlEinzelPosten(), c.maxItems);
    } else {
        const auto* rueckgabe = dynamic_cast<const CHBCIBPDLastschriftRueckgabe*>(segment.Get());
        ASSERT_NE(rueckgabe, nullptr) << text;
        for (int32_t i = 1; i <= rueckgabe->fGruende.GetCount(); ++i)
            keys.push_back(rueckgabe->fGruende.At(i)->GetValue());
        // A fixed number is enough while HILSWS is the only case that takes this branch; a second
        // one would need its own field in RecordedCase.
        EXPECT_EQ(rueckgabe->GetMaxAuftraege(), 800);
    }
    // Both branches meet here; a missing, additional or reordered key fails.
    EXPECT_EQ(keys, c.keys);
}

// The range excludes its end, so six rows give the indexes 0 to 5, and a new row in kCases becomes
// a test without a change here.
INSTANTIATE_TEST_SUITE_P(Banks, RecordedParameters, testing::Range<std::size_t>(0, kCases.size()),
                         [](const testing::TestParamInfo<std::size_t>& info) {
                             // The index goes into the name with the code because names within a
                             // suite must differ, and two banks may send the same code.
                             return paramnames::Indexed(info.param, kCases[info.param].code);
                         });

} // namespace

}  // namespace OrdersRecordedParameters_test
