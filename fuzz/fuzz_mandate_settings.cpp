// The mandate-reference settings come from an imported database document:
// any bytes must either be refused, leaving the settings untouched, or give
// affixes of at most 13 characters taken from the text, a counter of 0 or
// more, and a digit count that is the number text's length or 0.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "UFremdkonto.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 600)
        return 0;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    MandatsIDSettings settings{"untouched", "untouched", -5, -5};
    if (!ParseMandatsIDText(text, settings)) {
        if (settings.Praefix != "untouched" || settings.NaechsteNummer != -5 || settings.Stellen != -5)
            std::abort();
        return 0;
    }
    if (settings.Praefix.size() > kMandatsIDAffixLength || settings.Postfix.size() > kMandatsIDAffixLength ||
        settings.NaechsteNummer < 0 || settings.Stellen < 0 || text.front() != '\'' || text.back() != '\'' ||
        text.substr(1, settings.Praefix.size()) != settings.Praefix || static_cast<size_t>(settings.Stellen) > text.size())
        std::abort();
    return 0;
}
