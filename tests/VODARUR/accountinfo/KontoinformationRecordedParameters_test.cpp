// The job parameters of the account-information orders as banks sent them:
// recorded bank parameter answers in ../shared/data/fints/ (read in place)
// read through our classes without a single element error.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ParamNames.h"
#include "UHBCIKontoauszug.h"
#include "UHBCISepaLastschriftWiderspruch.h"
#include "UmsatzAbfrageTestTools.h"

namespace KontoinformationRecordedParameters_test {

using namespace umsatztest;

namespace {

// Reads chosen parameter segments out of recorded bank answers and checks that each has the
// expected class, is valid and leaves the error log empty. A case pairs one recording with the
// codes to look for, and the test runs once per case.
struct RecordedCase {
    const char* file;
    std::vector<const char*> codes;
};

// List a code only if the recording contains it, since a code that is not found fails the test.
const std::vector<RecordedCase> kCases = {
    {"phpfints-atruvia-01-response.txt", {"HIKAZS", "HISALS", "HIEKAS", "HIDSWS", "HIDSBS", "HIQTGS"}},
    {"hbci4java-spk-muldental-03-response.txt", {"HIKAZS", "HISALS", "HIEKAS", "HIEKPS", "HIDSWS", "DIKKUS"}},
    {"hbci4java-haspa-01-response.txt", {"HIKAZS", "HIEKAS", "HIDSWS", "HIDSBS", "HIQTGS"}},
    {"phpfints-ksk-01-response.txt", {"HIKAZS", "HIEKAS", "HIEKPS", "HIDSWS", "HIQTGS", "DIKKUS"}},
    {"phpfints-gls-01-response.txt", {"HIKAZS", "HIEKAS", "HIDSWS", "HIDSBS", "HIQTGS"}},
};

// The parameter is an index into kCases, not the case itself.
class RecordedKontoinformationParameters : public UmsatzAbfrageTest,
                                           public testing::WithParamInterface<std::size_t> {};

TEST_P(RecordedKontoinformationParameters, ReadWithoutErrors)
{
    const RecordedCase& c = kCases[GetParam()];
    const auto file = Recorded(c.file);
    // A missing recording skips the case; a missing segment in an existing one fails it.
    if (!std::filesystem::exists(file))
        GTEST_SKIP() << "recorded answer not found: " << file;
    for (const char* code : c.codes) {
        // The log is shared, so it is emptied before each read to tie the count below to this code
        // alone.
        CHBCIElementErrorLog::Clear();
        const auto found = ReadRecorded(file, code);
        // An empty result would pass the loop below without checking anything.
        ASSERT_FALSE(found.empty()) << code << " in " << c.file;
        for (const auto& segment : found) {
            ASSERT_NE(dynamic_cast<CHBCIBPDGeschaeftsVorfall*>(segment.Get()), nullptr) << code;
            EXPECT_TRUE(segment->IsValid(true)) << code << " in " << c.file;
            // Other segment types give null here and skip the format check.
            if (const auto* hieka = dynamic_cast<const CHBCIBPDBaseKontoauszugsAbfrage*>(segment.Get())) {
                EXPECT_GE(hieka->GetAnzahlKontoauszugsformate(), 1) << code;
            }
        }
        EXPECT_EQ(CHBCIElementErrorLog::Count(), 0u) << code << " in " << c.file;
    }
}

// The range excludes its end, so five cases give the indexes 0 to 4.
INSTANTIATE_TEST_SUITE_P(Banks, RecordedKontoinformationParameters, testing::Range<std::size_t>(0, kCases.size()),
                         [](const testing::TestParamInfo<std::size_t>& info) {
                             return paramnames::Indexed(info.param, "bank");
                         });

} // namespace

}  // namespace KontoinformationRecordedParameters_test
