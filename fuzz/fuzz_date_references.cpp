// Purpose texts come from the bank; the date-reference search must take any
// bytes in them, with any schedule code and booking dates. The input is a
// schedule code and two booking dates (two bytes each), then the purpose of
// the booking and the purpose of the one before it, split at the first NUL.
// A find must lie inside the text and be what its rule writes there.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "FuzzAbgleichEintrag.h"
#include "UKontoabgleich.h"
#include "UZweckEditText.h"
#include "cf/MacRomanCase.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool started = [] {
        InitUNumbers();
        return true;
    }();
    (void)started;
    if (size < 6 || size > 600)
        return 0;
    const auto code = static_cast<int16_t>((data[0] << 8) | data[1]);
    const DMYLong base = MakeDMYLong(2000, 1, 1);
    const DMYLong d1 = AddToDate(((data[2] << 8) | data[3]) % 12000, 0, 0, base, false);
    const DMYLong d2 = AddToDate(((data[4] << 8) | data[5]) % 12000, 0, 0, base, false);
    const std::string_view input(reinterpret_cast<const char*>(data + 6), size - 6);
    const size_t nul = input.find('\0');
    const std::string text(input.substr(0, nul));

    TAbgleichHelper helper;
    helper.InitAbgleichHelper();
    FuzzEintrag second;
    second.id = 2;
    second.bookingDate = d2;
    if (nul != std::string_view::npos)
        second.zweck = std::string(input.substr(nul + 1));
    Datumsbezug reference{};
    if (helper.FindDateReference(text, code, nullptr, second.zweck.empty() ? nullptr : &second, reference, d1)) {
        const std::string upper = cf::UpperCaseNoDiacriticsMacRoman(text).substr(0, 255);
        if (reference.kind != kDatumsbezugArt || reference.position < 0 || reference.length <= 0 ||
            static_cast<size_t>(reference.position + reference.length) > upper.size())
            std::abort();
        std::string written;
        FormatPlaceholder(written, reference.descriptor, d1);
        // Without the application's texts no month name is replaced, so the
        // find is the rule's own text.
        if (upper.compare(size_t(reference.position), size_t(reference.length),
                          cf::UpperCaseNoDiacriticsMacRoman(written)) != 0)
            std::abort();
    }
    helper.ClearTextCaches();
    return 0;
}
