// The TAN store A605 of a GD signature card as the card answers READ
// BINARY: the start of every item number, and the conversion into the
// standard form, which either refuses (-32563, the image kept) or gives the
// standard header with every old item in its place, padded with blanks. The
// same bytes go through the TAN unpacking and packing, which must give back
// every 3 bytes made only of decimal digits.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "CException_AC.h"
#include "UHBCISmartCardAppGDTANStore.h"

namespace {
void CheckItemStarts(std::span<const uint8_t> bytes)
{
    for (int k = 0; k < 256; ++k) {
        try {
            const uint32_t start = TANStoreItemStart(bytes, static_cast<uint8_t>(k));
            if (k >= bytes[0] || start < bytes[0] + 1u)
                std::abort();
        } catch (const CException_AC& failure) {
            if (failure.GetError() != -32563)
                std::abort();
        }
    }
}

void CheckConversion(std::span<const uint8_t> bytes)
{
    HBCISecByteBlock image(TANStore::kFileSize);
    image.FillBytes(0, 0, TANStore::kFileSize);
    std::memcpy(image.data(), bytes.data(), std::min<size_t>(bytes.size(), TANStore::kFileSize));
    const HBCISecByteBlock before = image;
    try {
        ConvertTANStoreToStandard(image);
    } catch (const CException_AC& failure) {
        if (failure.GetError() != -32563 || std::memcmp(image.data(), before.data(), TANStore::kFileSize) != 0)
            std::abort();
        return;
    }
    if (!IsStandardTANStoreHeader(std::span<const uint8_t>(image.data(), image.size())))
        std::abort();
    uint32_t oldStart = TANStore::kHeaderSize;
    for (uint32_t j = 0; j < before[0]; ++j) {
        const uint32_t length = before[1 + j];
        const uint8_t* item = image.data() + TANStore::kHeaderSize + TANStore::kItemSize * j;
        if (std::memcmp(item, before.data() + oldStart, length) != 0)
            std::abort();
        for (uint32_t i = length; i < TANStore::kItemSize; ++i)
            if (item[i] != ' ')
                std::abort();
        oldStart += length;
    }
}

void CheckPacking(std::span<const uint8_t> bytes)
{
    const HBCISecByteBlock block(bytes.data(), static_cast<uint32_t>(bytes.size()));
    std::vector<CardTANItem> items;
    UnpackTANs(block, items);
    if (items.size() != bytes.size() / 3)
        std::abort();
    HBCISecByteBlock packed;
    PackTANs(items, packed);
    for (size_t i = 0; i < items.size(); ++i) {
        bool digits = true;
        for (size_t b = 3 * i; b < 3 * i + 3; ++b)
            digits = digits && (bytes[b] >> 4) <= 9 && (bytes[b] & 0x0F) <= 9;
        if (digits && std::memcmp(packed.data() + 3 * i, bytes.data() + 3 * i, 3) != 0)
            std::abort();
    }
    if (!SameTANs(items, items))
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > 4096)
        return 0;
    const std::span<const uint8_t> bytes(data, size);
    CheckItemStarts(bytes);
    CheckConversion(bytes);
    CheckPacking(bytes);
    return 0;
}
