// A money card's purse record from any bytes: counts beyond the logs read as
// full logs, and the merged entries hold every load with its balance, every
// payment, and one final balance when there are payments.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "UGeldkarte.h"
#include "UNumbers.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    InitUNumbers();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;
    GeldkarteDaten daten;
    if (!GeldkarteAusBytes(std::span<const uint8_t>(data, size), daten))
        return 0;
    if (daten.ladungen.size() > 3 || daten.zahlungen.size() > 15)
        std::abort();
    const auto list = GeldkarteBuchungen(daten, [](const std::string& name) { return name.size() % 2 == 0; });
    const size_t expected = 2 * daten.ladungen.size() + daten.zahlungen.size() + (daten.zahlungen.empty() ? 0 : 1);
    if (list.size() != expected)
        std::abort();
    return 0;
}
