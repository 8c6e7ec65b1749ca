// Pasted text is whatever the user copied: the credit-transfer parser must
// take any bytes. The only failure allowed is -32545 (not of the expected
// form); every output stays a short string and the amount a finite number.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "KernelEntry.h"
#include "UParseUeberweisung.h"

namespace {

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    if (size > 16 * 1024)
        return 0;
    SetKernelStarted(true);
    // The first byte chooses the separator: the application's CR, a blank or none.
    static const unsigned char kSeparators[3][2] = {{1, '\r'}, {1, ' '}, {0, 0}};
    const unsigned char* separator = kSeparators[size > 0 ? data[0] % 3 : 0];
    unsigned char iban[256] = {}, bic[256] = {}, name[256] = {}, currency[256] = {}, purpose[256] = {};
    unsigned char remittance[256] = {}, reference[256] = {}, normalised[256] = {};
    double amount = -1;
    const int32_t result = HBCIParseUeberweisung(data, static_cast<int32_t>(size), separator, iban, bic, name,
                                                 &amount, currency, purpose, remittance, reference, normalised);
    Check(result == 0 || result == -32545);
    Check(std::isfinite(amount) && amount >= 0);
    Check(currency[0] == 3);
    return 0;
}
