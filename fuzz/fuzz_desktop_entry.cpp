// The autostart folders hold desktop entries of any program, written by
// anyone: the reader must take any bytes, and the program of an entry it
// writes must read back as it was.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "files/DesktopEntry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto entry = files::ReadDesktopEntry(text, "X-Zentavo-Hide");
    if (!entry || !entry->program)
        return 0;
    const std::string written = files::WriteDesktopEntry("Eintrag", *entry->program, "X-Zentavo-Hide", true);
    const auto again = files::ReadDesktopEntry(written, "X-Zentavo-Hide");
    if (!again || again->program != entry->program || again->flag != true)
        std::abort();
    return 0;
}
