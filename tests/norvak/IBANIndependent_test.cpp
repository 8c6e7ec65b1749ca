// Every IBAN the library makes, checked by an independent implementation
// (python3-stdnum's stdnum.iban); for banks of the standard rule the IBAN
// must equal the one that implementation computes from the bank code and
// the account.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>

#include "NorvakIBAN.h"

namespace {

const char* const kPython = "/usr/bin/python3";

// Reads "IBAN<TAB>BBAN-or-dash" lines; prints one line per disagreement.
const char* const kChecker = R"(
import sys
from stdnum import iban
from stdnum.iso7064 import mod_97_10
for line in sys.stdin:
    made, bban = line.rstrip('\n').split('\t')
    if not iban.is_valid(made, check_country=False):
        print('invalid', made)
    elif bban != '-':
        expected = 'DE' + mod_97_10.calc_check_digits(bban + 'DE') + bban
        if expected != made:
            print('differs', made, expected)
)";

bool StdnumAvailable()
{
    return access(kPython, X_OK) == 0 &&
           std::system((std::string(kPython) + " -c 'import stdnum.iban' 2>/dev/null").c_str()) == 0;
}

} // namespace

TEST(IBANIndependent, EveryCreatedIBANVerifiesWithStdnum)
{
    if (!StdnumAvailable())
        GTEST_SKIP() << "python3-stdnum is not installed";

    char inputPath[] = "/tmp/norvak-ibans-XXXXXX";
    const int fd = mkstemp(inputPath);
    ASSERT_GE(fd, 0);
    close(fd);

    int made = 0;
    int standard = 0;
    {
        std::ofstream input(inputPath);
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
                input << iban << '\t' << bban << '\n';
                ++made;
            }
        }
    }
    ASSERT_GT(made, 1000);

    const std::string command = std::string(kPython) + " -c \"$NORVAK_CHECKER\" < " + inputPath;
    setenv("NORVAK_CHECKER", kChecker, 1);
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string report;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
        report += buffer;
    const int status = pclose(pipe);
    std::remove(inputPath);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(report, "") << made << " IBANs, " << standard << " of standard-rule banks";
}
