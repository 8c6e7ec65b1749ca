// Column tables ('COLS') and item maps ('IMAP') come from resource files:
// the first input byte picks the type, the rest are its data. The
// converters answer 0 only for exactly 2 + 6N bytes (an even length for
// maps), leave refused data untouched and turn accepted data back the same
// way; a table loaded from any bytes is either refused with the
// converter's code or holds the count it claims.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "UMCTextListView.h"
#include "resources/ResourceFileFormat.h"
#include "resources/ResourceManager.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    InitUMCTextListView();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 4096)
        return 0;
    const bool columns = (data[0] & 1) == 0;
    const std::vector<uint8_t> original(data + 1, data + size);
    const auto length = static_cast<int32_t>(original.size());
    std::vector<uint8_t> bytes = original;
    const auto convert = columns ? &ConvertColumnsByteOrder : &ConvertItemMapByteOrder;
    const int32_t result = convert(bytes.data(), length, false);
    const int32_t count = length >= 2 ? static_cast<int16_t>((original[0] << 8) | original[1]) : 0;
    const bool fits = columns ? length >= 2 && int64_t{length} == 2 + 6 * int64_t{count} : length % 2 == 0;
    if ((result == 0) != fits)
        std::abort();
    if (result != 0) {
        if (result != kColumnDataTooShort && result != kColumnDataTooLong)
            std::abort();
        if (bytes != original)
            std::abort();
    } else if (convert(bytes.data(), length, true) != 0 || bytes != original) {
        std::abort();
    }

    const res::ResType type = res::MakeResType(columns ? "COLS" : "IMAP");
    const res::ResourceEntry entry{type, 1, std::nullopt, original};
    std::string error;
    const auto image = res::WriteResourceImage(std::span(&entry, 1), &error);
    if (!image)
        return 0;
    const int16_t file = res::OpenResImage(*image);
    if (file <= 0)
        std::abort();
    mm::Handle loaded = res::GetResource(type, 1);
    // Empty data loads as no handle whatever the converter says.
    if ((loaded != nullptr) != (result == 0) && length > 0)
        std::abort();
    if (loaded && columns) {
        int16_t loadedCount = 0;
        std::memcpy(&loadedCount, *loaded, 2);
        if (loadedCount != count || mm::GetHandleSize(loaded) != 2 + 6 * count)
            std::abort();
    }
    res::CloseResFile(file);
    return 0;
}
