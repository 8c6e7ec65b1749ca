// Fuzzes IBAN verification and IBAN creation of the check-digit library.
// Input: a text; its first line also goes to creation as "bank code", the
// rest as account. Verification must answer 0, 1 or 2, creation one of its
// result codes, and every IBAN reported as made must verify.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "NorvakIBAN.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1024)
        return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const char* c = text.c_str();

    const int32_t verified = VerifyIBANNumber(c);
    const int32_t iso = VerifyNumberWithISO7064(c);
    const int32_t format = VerifyIBANCountryFormat(c);
    const int32_t plain = VerifyIBANPlainFormat(c);
    if (verified < 0 || verified > 2 || iso < 0 || iso > 2 || format < 1 || format > 2 || plain < 1 || plain > 2)
        __builtin_trap();
    if (Mod_97_10(c) < -1 || Mod_97_10(c) > 96)
        __builtin_trap();

    const std::size_t split = text.find('\n');
    const std::string bankCode = text.substr(0, split);
    const std::string account = split == std::string::npos ? std::string() : text.substr(split + 1);
    char iban[23];
    char bic[12];
    const int32_t result = CreateIBANByRule(account.c_str(), bankCode.c_str(), iban, bic);
    if (result != 0 && (result < 2 || result > 6))
        __builtin_trap();
    if (std::strlen(iban) > 22 || std::strlen(bic) > 11)
        __builtin_trap();
    if (result == 0 && VerifyIBANNumber(iban) != 2)
        __builtin_trap();
    return 0;
}
