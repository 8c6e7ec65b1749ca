// Purpose texts, names and booking texts of downloaded bookings come from
// the bank: the reconciliation's tokeniser, its date and number reading and
// both text scores must take any bytes. The input is two texts split at the
// first NUL; each is compared with the other in both roles.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "FuzzAbgleichEintrag.h"
#include "UBuchungsdatum.h"
#include "UKontoabgleich.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool started = [] {
        InitUNumbers();
        return true;
    }();
    (void)started;
    if (size > 600)
        return 0;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t nul = input.find('\0');
    const std::string_view a = input.substr(0, nul);
    const std::string_view b = nul == std::string_view::npos ? std::string_view() : input.substr(nul + 1);

    DMYLong date = 0;
    bool yearAdded = false;
    if (CompleteBookingDate(a.substr(0, 12), date, yearAdded)) {
        const int32_t day = date & 0xFF;
        const int32_t month = (date >> 8) & 0xFF;
        if (day < 1 || day > 31 || month < 1 || month > 12)
            std::abort();
    } else if (date != 0) {
        std::abort();
    }

    TAbgleichHelper helper;
    helper.InitAbgleichHelper();
    FuzzEintrag e1, e2;
    e1.id = 1;
    e2.id = 2;
    for (const int16_t mode : {kTextZweck, kTextName}) {
        for (const bool strict : {false, true}) {
            const int32_t s12 = helper.TextScore(mode, e1, a, e2, b, strict);
            const int32_t s21 = helper.TextScore(mode, e2, b, e1, a, strict);
            if (s12 < 0 || s12 > 160 || s21 < 0 || s21 > 160)
                std::abort();
        }
        (void)helper.TextsSimilar(mode, e1, a, e2, b, 0.5);
        bool isNew = false;
        const TextSignatur& s = helper.GetSignature(mode, e1, a, isNew);
        if (isNew || s.wordCount > kSignaturWorte || s.compoundCount > kSignaturKomposita)
            std::abort();
    }
    helper.ClearTextCaches();
    return 0;
}
