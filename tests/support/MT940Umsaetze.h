// The bookings of an MT940 statement file as read by the kernel's parser,
// in plain form for tests of the application layer, which need none of the
// kernel's headers for them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mt940umsaetze {

struct Umsatz {
    int32_t year = 0, month = 0, day = 0; // booking date
    int64_t cents = 0;                    // signed
    std::string purpose;                  // the purpose text, lines joined
    std::string name;                     // counter-party name
    std::string account;                  // counter-party account or IBAN
    std::string bank;                     // counter-party bank code or BIC
    std::string postingText;              // booking text
};

// Every booking of the file except balancing ones; empty when the file is
// missing or the parser refuses it.
std::vector<Umsatz> ReadStatement(const std::string& path);

} // namespace mt940umsaetze
