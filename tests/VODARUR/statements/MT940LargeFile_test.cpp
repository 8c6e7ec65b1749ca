// A statement file of the size a year of statements or a data-centre export
// reaches: 50,000 bookings in 2,000 statements, each booking with a
// structured :86: and SEPA tags. The parser must find every booking with
// its amount, and the tree must go again without a leak (the sanitizer
// build checks that). The file is read in four parts of 500 statements, one
// case each, so that no case runs long under the sanitizers; together they
// cover every booking of the file.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "MT940TestSupport.h"

namespace MT940LargeFile_test {

namespace {

using namespace mt940test;

constexpr int kLargeStatements = 2000;
constexpr int kLargeBookingsPerStatement = 25;

// Cents as an MT940 amount with a decimal comma.
std::string LargeFileAmount(int64_t cents)
{
    char text[32];
    std::snprintf(text, sizeof text, "%lld,%02lld", static_cast<long long>(cents / 100),
                  static_cast<long long>(cents % 100));
    return text;
}

// A balance: mark, date, currency and absolute amount.
std::string LargeFileBalance(const std::string& date, int64_t cents)
{
    return std::string(cents >= 0 ? "C" : "D") + date + "EUR" + LargeFileAmount(cents >= 0 ? cents : -cents);
}

// One date per statement, ascending (YYMMDD, months of 28 days), so that
// the booking days list the bookings in the order they were written.
std::string LargeFileDate(int statement)
{
    char text[16];
    std::snprintf(text, sizeof text, "%02d%02d%02d", 10 + statement / 336, 1 + (statement / 28) % 12,
                  1 + statement % 28);
    return text;
}

struct LargeFile {
    std::string text;
    std::vector<int64_t> amounts;        // thousandths, signed, in file order
    std::vector<std::size_t> statements; // where each statement begins
};

constexpr int kLargeFileParts = 4;
constexpr int kStatementsPerPart = kLargeStatements / kLargeFileParts;

// Amounts run through every size from cents to hundreds of thousands so
// that a cut or misread digit shows.
LargeFile MakeLargeFile()
{
    LargeFile file;
    file.text.reserve(11u << 20);
    file.amounts.reserve(kLargeStatements * kLargeBookingsPerStatement);
    uint32_t seed = 4711;
    int64_t balance = 100000000;
    for (int s = 0; s < kLargeStatements; ++s) {
        const std::string date = LargeFileDate(s);
        file.statements.push_back(file.text.size());
        file.text += ":20:STARTUMS\r\n:25:10020030/1234567890\r\n:28C:" + std::to_string(s + 1) + "/1\r\n";
        file.text += ":60F:" + LargeFileBalance(date, balance) + "\r\n";
        for (int b = 0; b < kLargeBookingsPerStatement; ++b) {
            seed = seed * 1103515245u + 12345u;
            const bool credit = (seed >> 16) % 3 == 0;
            const int64_t cents = 1 + static_cast<int64_t>((seed >> 8) % 50000000u);
            balance += credit ? cents : -cents;
            file.amounts.push_back((credit ? cents : -cents) * 10);
            file.text += ":61:" + date + date.substr(2) + (credit ? "C" : "D") + LargeFileAmount(cents) +
                         "NTRFNONREF//" + std::to_string(100000 + b) + "\r\n";
            file.text += ":86:" + std::string(credit ? "166" : "105") + "?00GUTSCHRIFT?109310?20EREF+E2E-" +
                         std::to_string(s) + "-" + std::to_string(b) + "\r\n?21SVWZ+Rechnung " +
                         std::to_string(seed % 100000) + "?30GENODEF1S04\r\n?31DE89370400440532013000" +
                         "?32MUSTERMANN GMBH?34992\r\n";
        }
        file.text += ":62F:" + LargeFileBalance(date, balance) + "\r\n-\r\n";
    }
    return file;
}

// Built once per process: every part reads from the same file.
const LargeFile& TheLargeFile()
{
    static const LargeFile file = MakeLargeFile();
    return file;
}

class MT940LargeFile : public ::testing::TestWithParam<int> {};

TEST_P(MT940LargeFile, FindsEveryBookingWithItsAmountAndFreesTheTree)
{
    RegisterFactories();
    SetKernelStarted(true);
    const LargeFile& file = TheLargeFile();
    ASSERT_GT(file.text.size(), 8u << 20) << "the file should be of the size of a year of statements";
    ASSERT_EQ(file.statements.size(), static_cast<std::size_t>(kLargeStatements));
    ASSERT_EQ(file.amounts.size(), static_cast<std::size_t>(kLargeStatements * kLargeBookingsPerStatement));

    const int part = GetParam();
    const std::size_t begin = file.statements[static_cast<std::size_t>(part * kStatementsPerPart)];
    const std::size_t end = part + 1 < kLargeFileParts
                                ? file.statements[static_cast<std::size_t>((part + 1) * kStatementsPerPart)]
                                : file.text.size();
    const auto firstAmount = file.amounts.begin() + part * kStatementsPerPart * kLargeBookingsPerStatement;
    const std::vector<int64_t> expected(firstAmount, firstAmount + kStatementsPerPart * kLargeBookingsPerStatement);

    auto parser = NewParser();
    ASSERT_NE(parser, nullptr);
    HBCIReadStream input(file.text.data() + begin, static_cast<int32_t>(end - begin));
    ASSERT_NO_THROW(parser->Parse(input));

    auto* days = dynamic_cast<CGObjectTree*>(parser->GetObject(GOType("buta")));
    ASSERT_NE(days, nullptr);
    EXPECT_EQ(days->CountChildren(), kStatementsPerPart);
    std::vector<int64_t> found;
    found.reserve(expected.size());
    bool allBookingsHaveTheirLine = true;
    for (int32_t d = 1; d <= days->CountChildren(); ++d) {
        CGObjectTree* day = days->GetChild(d);
        for (int32_t b = 1; b <= day->CountChildren(); ++b) {
            auto* booking = dynamic_cast<CGObjectPublic*>(day->GetChild(b));
            const CGObjectPublic* line = booking != nullptr ? booking->GetObject(GOType("61__")) : nullptr;
            if (line == nullptr) {
                allBookingsHaveTheirLine = false;
                continue;
            }
            found.push_back(line->GetLongLong(GOType("betr")));
        }
    }
    EXPECT_TRUE(allBookingsHaveTheirLine);
    ASSERT_EQ(found.size(), expected.size());
    std::size_t mismatches = 0;
    std::size_t firstMismatch = 0;
    for (std::size_t i = 0; i < found.size(); ++i) {
        if (found[i] != expected[i] && mismatches++ == 0)
            firstMismatch = i;
    }
    EXPECT_EQ(mismatches, 0u) << "first at booking " << firstMismatch + 1 << " of the part: " << found[firstMismatch]
                              << " instead of " << expected[firstMismatch];

    // The balances add up, so no balancing booking was made.
    EXPECT_EQ(parser->GetObject(GOType("synt")), nullptr);
    parser.reset();
}

INSTANTIATE_TEST_SUITE_P(Parts, MT940LargeFile, ::testing::Range(0, kLargeFileParts));

} // namespace

}  // namespace MT940LargeFile_test
