// The bridge's PayPal calls reach the PayPal entries: the balance query and
// the transaction search that a retrieval of a PayPal account asks for, and
// the balance answer the execution reads. Without a job the entries answer
// as they do (100, or -32516 while the kernel is closed), never with the
// unexpected failure of a call the bridge does not know.
#include <gtest/gtest.h>

#include "HBCIUmsatzRecords.h"
#include "UAusfuehrung.h"
#include "UAusfuehrungAuftraege.h"

namespace UAusfuehrungPayPal_test {

namespace {

TEST(BridgePayPal, TheRetrievalCallsReachThePayPalEntries)
{
    const KernelAuftragsWert account[] = {std::string("4711"), int32_t{280}, std::string("PayPal"), std::string()};
    const struct {
        const char* entry;
        std::vector<KernelAuftragsWert> args;
    } rows[] = {
        {"HBCIAddPayPalGetBalance", {account[0], account[1], account[2], account[3]}},
        {"HBCIAddPayPalTransactionSearch",
         {account[0], account[1], account[2], account[3], int32_t{(2026 << 16) | (1 << 8) | 1}, int32_t{0}}},
    };
    for (const auto& row : rows) {
        KernelAuftrag call;
        call.entry = row.entry;
        call.refCon = 70;
        call.args = row.args;
        const int32_t result = RufeKernelAuftrag(nullptr, call);
        EXPECT_TRUE(result == 100 || result == -32516) << row.entry << ": " << result;
        call.args.pop_back();
        EXPECT_EQ(RufeKernelAuftrag(nullptr, call), -32000) << row.entry << " with an argument missing";
    }
}

TEST(BridgePayPal, TheExecutionReadsTheBalanceFromThePayPalEntry)
{
    HBCISaldoRecord record{};
    const int32_t result = StandardSaldoDienste().getPayPalBalance(nullptr, 71, record);
    EXPECT_TRUE(result == 100 || result == -32516) << result;
}

} // namespace

} // namespace UAusfuehrungPayPal_test
