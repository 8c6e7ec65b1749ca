// The retrieval's one question to the kernel: the data centre of a bank.
// Kept apart because the kernel's headers name a date type as the
// application's do.
#include <algorithm>
#include <cstdint>
#include <string_view>

#include "UHBCIKernel.h"

int32_t KernelBankDataCentre(std::string_view bankCode);

int32_t KernelBankDataCentre(std::string_view bankCode)
{
    unsigned char text[256] = {};
    const size_t length = std::min<size_t>(bankCode.size(), 255);
    text[0] = static_cast<unsigned char>(length);
    std::copy_n(bankCode.begin(), length, text + 1);
    int32_t number = 0;
    // The kernel's failure leaves the code 0.
    if (HBCIGetBankDataCentre(280, text, &number) != 0)
        return 0;
    return number;
}
