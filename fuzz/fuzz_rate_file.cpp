// The rate file is written by the user or another program: any bytes must
// read into currencies whose code, unit and texts stay within what the rest
// of the program relies on, and the list must stay sorted by code.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "UEntity.h"
#include "UWaehrung.h"
#include "UXMLUtils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool started = [] {
        InitUNumbers();
        // Currencies count their uses in the entity register.
        if (!gKeyHandlePairs)
            InitUXMLUtils();
        InitUEntity();
        InitUWaehrung();
        return true;
    }();
    (void)started;
    if (size > 4096)
        return 0;
    gWaehrungKartei->ImportRates(std::string_view(reinterpret_cast<const char*>(data), size));
    WaehrungCode previous = 0;
    for (int32_t i = 1; i <= static_cast<int32_t>(gWaehrungKartei->fCount); ++i) {
        auto* waehrung = static_cast<TWaehrung*>(gWaehrungKartei->At(i));
        const WaehrungCode code = waehrung->GetCode();
        if (code == kNoWaehrung || code < previous || (code & 0xFF) != 0)
            std::abort();
        if (waehrung->fUnit != 1 && waehrung->fUnit != 10 && waehrung->fUnit != 100)
            std::abort();
        if (waehrung->fName.size() > 51 || waehrung->fShortText.size() > 13)
            std::abort();
        WaehrungRecord record;
        waehrung->WriteRecord(record.data());
        std::string text;
        waehrung->GetColumnText(kWaehrungFieldRate, 0, text);
        previous = code;
    }
    gWaehrungKartei->ReleaseCurrencies();
    return 0;
}
