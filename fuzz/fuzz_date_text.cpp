// Date texts come from outside (bank data, import files, user input): the
// German date reader must take any bytes, agree with the C library's reading
// of the same pattern, and the dates it yields must survive formatting and
// calendar arithmetic whatever their fields hold.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "DMYLong.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 300)
        return 0;
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const ScannedGermanDate scanned = ScanGermanDateText(text);

    // The C library reads a NUL-terminated copy of at most 255 characters.
    char cText[256] = {};
    std::memcpy(cText, data, size < 255 ? size : 255);
    unsigned short d = 0, m = 0, y = 0;
    const int fields = std::sscanf(cText, "%2hu.%2hu.%4hu", &d, &m, &y);
    if ((fields > 0 ? fields : 0) != scanned.fieldsRead || d != scanned.day || m != scanned.month ||
        y != scanned.year)
        std::abort();

    CStr255_AC shortText;
    CPascalStr_AC::AssignBytes(shortText, data, static_cast<int32_t>(size < 255 ? size : 255));
    vodarur::DMYLong date(shortText);
    if (date.day != static_cast<uint8_t>(d) || date.month != static_cast<uint8_t>(m) ||
        date.year != static_cast<int16_t>(y))
        std::abort();

    const CStr255_AC german = date.AsGermanString();
    const CStr255_AC iso = date.AsISOString();
    if (german.IsEmpty() || iso.IsEmpty())
        std::abort();
    if (date.day < 100 && date.month < 100 && date.year >= 0 && date.year <= 9999 &&
        vodarur::DMYLong(german).GetLong() != date.GetLong())
        std::abort();

    // Whatever the fields hold, arithmetic yields some date and never traps.
    int16_t units[3] = {};
    if (size >= 6)
        std::memcpy(units, data + size - 6, sizeof units);
    vodarur::DMYLong moved = date;
    moved.AddGregorianUnits(units[0], units[1], units[2], (size & 1) != 0);
    (void)moved.DaysBetween(date);
    (void)vodarur::DMYLong(moved.GetLong()).AsISOString();
    return 0;
}
