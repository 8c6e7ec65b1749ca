// Mapping resources ('PMAP', 'TMAP') come from resource files: the
// converter takes any bytes and answers 0 only for exactly 2 + 4N of them,
// leaving refused data untouched and turning accepted data back the same
// way; the lookups over a map loaded from any bytes raise only the
// converter's codes and visit exactly N pairs.
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "UFailure.h"
#include "UMapPopup.h"
#include "resources/ResourceFileFormat.h"
#include "resources/ResourceManager.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    InitUMapPopup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096)
        return 0;
    const auto length = static_cast<int32_t>(size);
    std::vector<uint8_t> bytes(data, data + size);
    const int32_t result = ConvertPMapByteOrder(bytes.data(), length, false);
    const int32_t count = size >= 2 ? static_cast<int16_t>((data[0] << 8) | data[1]) : 0;
    const bool fits = size >= 2 && int64_t{length} == 2 + 4 * int64_t{count};
    if ((result == 0) != fits)
        std::abort();
    if (result != 0) {
        if (result != kMapTooShort && result != kMapTooLong)
            std::abort();
        if (bytes != std::vector<uint8_t>(data, data + size))
            std::abort();
    } else {
        if (ConvertPMapByteOrder(bytes.data(), length, true) != 0 ||
            bytes != std::vector<uint8_t>(data, data + size))
            std::abort();
    }

    const res::ResourceEntry entry{res::MakeResType("PMAP"), 1, std::nullopt, bytes};
    std::string error;
    const auto image = res::WriteResourceImage(std::span(&entry, 1), &error);
    if (!image)
        return 0;
    const int16_t file = res::OpenResImage(*image);
    if (file <= 0)
        std::abort();
    try {
        int32_t visited = 0;
        ForEachPMapPair(1, [&](int16_t, int16_t) {
            ++visited;
            return false;
        });
        if (result != 0 || visited != count)
            std::abort();
        for (int16_t key = -2; key <= 2; ++key) {
            (void)LookupPMapFirst(key, 1);
            (void)LookupPMapSecond(key, 1);
        }
    } catch (...) {
        const TMAException failure = CaughtFailure(std::current_exception());
        if (failure.error != result || result == 0)
            std::abort();
    }
    res::CloseResFile(file);
    return 0;
}
