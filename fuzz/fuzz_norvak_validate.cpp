// Fuzzes ValidateAccountNumber: the input is split at the first two NUL bytes
// into account text, method code and bank code. The only allowed outcomes are
// the result codes 3, 4, 1, 0 and -1.
#include "Norvak.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 64) {
        return 0;
    }
    std::string parts[3];
    size_t part = 0;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0 && part < 2) {
            ++part;
            continue;
        }
        parts[part].push_back(static_cast<char>(data[i]));
    }
    // Each text in its own exact-size allocation, so a read past its end is seen.
    const std::string account = parts[0];
    const std::string method = parts[1];
    const std::string bank = parts[2];
    const int32_t r = ValidateAccountNumber(account.c_str(), method.c_str(), bank.c_str());
    if (r != 3 && r != 4 && r != 1 && r != 0 && r != -1) {
        std::abort();
    }
    // The method-code conversion has no range check but must not fail either.
    (void)VerfahrenToInt(method.c_str());
    return 0;
}
