// A preferences file is read back from disk, where anything may have
// happened to it: the reader must take any bytes, and what it accepts must
// read back to the same values once written.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "cf/Preferences.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto values = cf::ReadPreferencesText(text);
    if (!values)
        return 0;
    const std::string written = cf::WritePreferencesText(*values);
    const auto again = cf::ReadPreferencesText(written);
    if (!again || *again != *values)
        std::abort();
    return 0;
}
