// Every IBAN the library makes, checked by an independent implementation
// (python3-stdnum's stdnum.iban); for banks of the standard rule the IBAN
// must equal the one that implementation computes from the bank code and
// the account.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "NorvakIBAN.h"
#include "StdnumIBANCheck.h"

namespace IBANIndependent_test {

TEST(IBANIndependent, EveryCreatedIBANVerifiesWithStdnum)
{
    if (!norvak_test::StdnumAvailable())
        GTEST_SKIP() << "python3-stdnum is not installed";

    std::vector<std::pair<std::string, std::string>> made;
    int standard = 0;
    const char* const accounts[] = {"1", "123456", "9290701", "12345678", "1234567890", "998000000", "5046200000"};
    for (int32_t i = 0; const IBANRuleData* r = GetIBANRuleDataForIndex(i); ++i) {
        const bool standardBank =
            std::strcmp(r->ibanRule, "000000") == 0 && std::strcmp(r->successor, "00000000") == 0;
        for (const char* account : accounts) {
            char iban[23];
            char bic[12];
            const int32_t result = CreateIBANByRule(account, r->bankCode, iban, bic);
            if (iban[0] == '\0' || (result != 0 && !(standardBank && result == 5)))
                continue;
            std::string bban = "-";
            if (standardBank) {
                bban = std::string(r->bankCode) + std::string(10 - std::strlen(account), '0') + account;
                ++standard;
            }
            made.emplace_back(iban, bban);
        }
    }
    ASSERT_GT(made.size(), 1000u);

    const norvak_test::StdnumReport report = norvak_test::CheckWithStdnum(made);
    ASSERT_TRUE(report.ran);
    EXPECT_EQ(report.status, 0);
    EXPECT_EQ(report.lines, "") << made.size() << " IBANs, " << standard << " of standard-rule banks";
}

}  // namespace IBANIndependent_test
