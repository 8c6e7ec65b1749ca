// Server addresses of any bytes: ParseURL answers 0 or 801, and a parsed
// address has a non-empty host and a port from 1 to 65535 (or the default).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "CInternetStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 255)
        return 0;
    const CStr255_AC address(std::string_view(reinterpret_cast<const char*>(data), size));
    for (const bool allowed : {false, true}) {
        CStr255_AC host, path;
        int32_t port = 3000;
        bool numeric = false;
        const int32_t result = ParseURL(address, allowed, host, path, port, numeric);
        if (result != 0 && result != 801)
            std::abort();
        if (result == 0 && (host.IsEmpty() || port < 1 || port > 65535 || (!allowed && !path.IsEmpty())))
            std::abort();
    }
    (void)IsSameServerURL(address, CStr255_AC("https://bank.example/"), true);
    return 0;
}
