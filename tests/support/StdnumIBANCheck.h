// German IBANs checked by an independent implementation: python3-stdnum's
// stdnum.iban, run over a whole batch at once through /usr/bin/python3.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace norvak_test {

inline const char* const kPython = "/usr/bin/python3";

// Reads "IBAN<TAB>BBAN-or-dash" lines; prints one line per disagreement.
inline const char* const kStdnumChecker = R"(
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

// Asked once per test program: starting the interpreter is the slow part.
inline bool StdnumAvailable()
{
    static const bool available =
        access(kPython, X_OK) == 0 &&
        std::system((std::string(kPython) + " -c 'import stdnum.iban' 2>/dev/null").c_str()) == 0;
    return available;
}

struct StdnumReport {
    bool ran = false;   // false: the checker could not be started
    int status = -1;    // the checker's exit status
    std::string lines;  // one line per IBAN that fails; empty when all pass
};

// Each pair: an IBAN the library made, and the BBAN (bank code and 10-digit
// account) it must carry, or "-" when only its check digits are checked.
// A large batch goes to two checkers side by side: the interpreter's work
// per IBAN, not the test's, is what a batch of tens of thousands costs.
inline StdnumReport CheckWithStdnum(const std::vector<std::pair<std::string, std::string>>& ibans)
{
    constexpr std::size_t kLinesForTwoCheckers = 4000;
    const std::size_t parts = ibans.size() >= kLinesForTwoCheckers ? 2 : 1;
    struct Checker {
        char inputPath[32] = "/tmp/norvak-ibans-XXXXXX";
        FILE* pipe = nullptr;
    };
    std::vector<Checker> checkers(parts);
    StdnumReport report;
    report.ran = true;
    setenv("NORVAK_CHECKER", kStdnumChecker, 1);
    for (std::size_t part = 0; part < parts; ++part) {
        Checker& checker = checkers[part];
        const int fd = mkstemp(checker.inputPath);
        if (fd < 0) {
            checker.inputPath[0] = '\0';
            report.ran = false;
            continue;
        }
        close(fd);
        {
            std::ofstream input(checker.inputPath);
            for (std::size_t i = part * ibans.size() / parts; i < (part + 1) * ibans.size() / parts; ++i)
                input << ibans[i].first << '\t' << ibans[i].second << '\n';
        }
        const std::string command = std::string(kPython) + " -c \"$NORVAK_CHECKER\" < " + checker.inputPath;
        checker.pipe = popen(command.c_str(), "r");
        report.ran = report.ran && checker.pipe != nullptr;
    }
    report.status = 0;
    for (Checker& checker : checkers) {
        if (checker.pipe != nullptr) {
            char buffer[256];
            while (std::fgets(buffer, sizeof buffer, checker.pipe) != nullptr)
                report.lines += buffer;
            const int status = pclose(checker.pipe);
            if (report.status == 0)
                report.status = status;
        }
        if (checker.inputPath[0] != '\0')
            std::remove(checker.inputPath);
    }
    return report;
}

} // namespace norvak_test
