// German IBANs checked by an independent implementation: python3-stdnum's
// stdnum.iban, run once over a whole batch through /usr/bin/python3.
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
inline StdnumReport CheckWithStdnum(const std::vector<std::pair<std::string, std::string>>& ibans)
{
    StdnumReport report;
    char inputPath[] = "/tmp/norvak-ibans-XXXXXX";
    const int fd = mkstemp(inputPath);
    if (fd < 0)
        return report;
    close(fd);
    {
        std::ofstream input(inputPath);
        for (const auto& [iban, bban] : ibans)
            input << iban << '\t' << bban << '\n';
    }
    setenv("NORVAK_CHECKER", kStdnumChecker, 1);
    const std::string command = std::string(kPython) + " -c \"$NORVAK_CHECKER\" < " + inputPath;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe != nullptr) {
        report.ran = true;
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
            report.lines += buffer;
        report.status = pclose(pipe);
    }
    std::remove(inputPath);
    return report;
}

} // namespace norvak_test
