// The rate file is written by the user or another program: any bytes must
// read into currencies whose code, unit and texts stay within what the rest
// of the program relies on, and the list must stay sorted by code.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "UWaehrung.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool started = [] {
        InitUNumbers();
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
        if (waehrung->fCode == kNoWaehrung || waehrung->fCode < previous || (waehrung->fCode & 0xFF) != 0)
            std::abort();
        if (waehrung->fUnit != 1 && waehrung->fUnit != 10 && waehrung->fUnit != 100)
            std::abort();
        if (waehrung->fName.size() > 51 || waehrung->fShortText.size() > 13)
            std::abort();
        WaehrungRecord record;
        waehrung->WriteRecord(record);
        (void)waehrung->GetColumnText(kWaehrungFieldRate);
        previous = waehrung->fCode;
    }
    gWaehrungKartei->ReleaseCurrencies();
    return 0;
}
