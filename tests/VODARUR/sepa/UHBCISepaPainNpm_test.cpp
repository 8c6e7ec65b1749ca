// Documents of the independent npm generator "sepa" (10 and 1,000 payments,
// with and without BICs), also renamed to the German banks' versions, read
// by the pain creators into stored orders: every value the generator was
// given must come out of the orders.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "SepaNpmTestTools.h"
#include "SepaOrderTestTools.h"
#include "SepaPainTestTools.h"

namespace UHBCISepaPainNpm_test {

namespace {

using namespace sepaorders;
using sepanpm::ReadText;

// The documents are made on the first call and shared by all cases, since running the generator
// for each case would be slow. Their folder lasts until the program ends.
const sepanpm::NpmDocuments& Documents()
{
    static const sepanpm::NpmDocuments documents({10, 1000});
    return documents;
}

// The generator's values without the group header (which orders do not
// keep), and the number of payments of each block.
std::vector<std::string> ExpectedLines(const std::string& text, std::map<int, int>& perBlock)
{
    std::vector<std::string> lines;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);) {
        // Group header values are skipped because the orders have nowhere to keep them.
        if (line.empty() || line.rfind("msg.", 0) == 0)
            continue;
        lines.push_back(line);
        int b = 0;
        int t = 0;
        // A line starting with "tx.2.5." gives block 2 and payment 5. The highest payment number
        // serves as the block's count, which relies on the numbering starting at 1 without gaps.
        if (std::sscanf(line.c_str(), "tx.%d.%d.", &b, &t) == 2)
            perBlock[b] = std::max(perBlock[b], t);
    }
    // Both lists are sorted, so the comparison does not depend on the order in which values are
    // listed.
    std::sort(lines.begin(), lines.end());
    return lines;
}

// The same values as the stored orders hold them.
std::vector<std::string> OrderLines(const CHBCISepaData& data, const std::map<int, int>& perBlock, bool debit)
{
    std::vector<std::string> lines;
    auto add = [&](const std::string& key, const std::string& value) { lines.push_back(key + "=" + value); };
    // The order list is flat and counts from 1 across the blocks. The map is walked by rising
    // block number: with two blocks of three payments, tx.2.1 is order 4.
    int32_t index = 1;
    for (const auto& [b, count] : perBlock) {
        for (int t = 1; t <= count; ++t, ++index) {
            // With too few orders the lines so far are returned, so the comparison fails instead
            // of an index running past the list.
            if (index > data.GetAuftragsList().GetCount())
                return lines;
            const CHBCIInternSepaTransfer& order = *data.GetSepaAuftragAt(index);
            const std::string block = "block." + std::to_string(b);
            // The block's values are repeated in each of its orders but listed once by the
            // generator, so they are taken from the block's first order.
            if (t == 1) {
                add(block + ".name", T(order.fName.GetValue()));
                add(block + ".iban", T(order.fEigenkonto.GetIBAN()));
                // An empty BIC gives no line, to match value lists made without BICs.
                if (!order.fEigenkonto.GetBIC().IsEmpty())
                    add(block + ".bic", T(order.fEigenkonto.GetBIC()));
                add(block + ".date", T(order.fAusfuehrungsDatum.GetDate().AsISOString()));
            }
            const std::string key = "tx." + std::to_string(b) + "." + std::to_string(t);
            add(key + ".name", T(order.fGegenName.GetValue()));
            add(key + ".iban", T(order.fIBAN.GetValue()));
            if (!order.fBIC.GetValue().IsEmpty())
                add(key + ".bic", T(order.fBIC.GetValue()));
            char amount[64];
            // Two decimals give the amount a fixed spelling, as the comparison is one of text and
            // not of numbers.
            std::snprintf(amount, sizeof amount, "%.2f", order.GetBetrag());
            add(key + ".amount", amount);
            add(key + ".remittance", T(order.GetVerwendungszweck()));
            add(key + ".end2end", T(order.fEndToEndId.GetValue()));
            if (debit) {
                const auto& d = dynamic_cast<const CHBCIInternSepaLastschrift&>(order);
                add(key + ".mandateId", T(d.fMandatsId.GetValue()));
                add(key + ".mandateDate", T(d.fMandatsDatum.GetDate().AsISOString()));
                if (t == 1)
                    add(block + ".creditorId", T(d.fGlaeubigerId.GetValue()));
            }
        }
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

// The three values also form the file name, for example pain.001.001.03-10-bic for the first case.
struct NpmCase {
    const char* format;
    int payments;
    bool bic;
};

const NpmCase kCases[] = {
    {"001.001.03", 10, true},    {"001.001.03", 10, false}, {"001.001.03", 1000, true},
    {"001.001.03", 1000, false}, {"008.001.02", 10, true},  {"008.001.02", 10, false},
    {"008.001.02", 1000, true},  {"008.001.02", 1000, false},
};

class SepaCreatorsNpm : public ::testing::TestWithParam<NpmCase> {
protected:
    void SetUp() override { StartKernelForOrders(); }
    void TearDown() override { SetKernelStarted(false); }
};

TEST_P(SepaCreatorsNpm, OrdersHoldEveryValueTheGeneratorWasGiven)
{
    const sepanpm::NpmDocuments& documents = Documents();
    if (!documents.Problem().empty())
        GTEST_SKIP() << documents.Problem();
    const NpmCase& c = GetParam();
    // True when the format starts with 008, the direct debits.
    const bool debit = std::string(c.format).rfind("008", 0) == 0;
    const std::string base = documents.Folder() + "/pain." + c.format + "-" + std::to_string(c.payments) +
                             (c.bic ? "-bic" : "-nobic");
    const std::string bytes = ReadText(base + ".xml");
    std::map<int, int> perBlock;
    const std::vector<std::string> expected = ExpectedLines(ReadText(base + ".txt"), perBlock);
    // A missing or empty file stops the case here, before it could show up as confusing
    // differences below.
    ASSERT_FALSE(bytes.empty());
    // The German variants of the same structure; the basic one only with BICs.
    std::vector<std::string> versions = {c.format, debit ? "008.003.02" : "001.003.03"};
    if (c.bic)
        versions.push_back(debit ? "008.002.02" : "001.002.03");
    for (const std::string& version : versions) {
        SCOPED_TRACE("read as pain." + version);
        Block block("urn:iso:std:iso:20022:tech:xsd:pain." + version);
        // Only the version digits are exchanged, so each pass reads the same values through
        // another creator. The first pass renames the format to itself.
        const std::string renamed = sepatest::Renamed(bytes, c.format, version);
        block.data.fPainMessage.SetData(renamed.data(), static_cast<int32_t>(renamed.size()));
        block.data.ReadPainDocument();
        EXPECT_EQ(block.data.GetAuftragsList().GetCount(), c.payments);
        EXPECT_EQ(OrderLines(block.data, perBlock, debit), expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Documents, SepaCreatorsNpm, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<NpmCase>& info) {
                             std::string name = std::string(info.param.format) + "_" +
                                                std::to_string(info.param.payments) +
                                                (info.param.bic ? "_bic" : "_nobic");
                             // Test names may hold only letters, digits and underscores, so the
                             // dots are replaced: 001_001_03_10_bic.
                             std::replace(name.begin(), name.end(), '.', '_');
                             return name;
                         });

} // namespace

}  // namespace UHBCISepaPainNpm_test
