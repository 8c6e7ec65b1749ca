// TAN lists on GD and VR-NetWorld signature cards: the cached TAN blocks of
// the TAN-RSA medium's state, the TAN items as the medium keeps them, the
// TAN store file A605 (header, items, the standard form) and the packing of
// TANs as BCD digits. The card operations that use them are members of
// CHBCISmartCardAppGD23 (UHBCISmartCardAppGD.h).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "CStr255_AC.h"
#include "HBCISecByteBlock.h"

// A run of TAN indexes; an index of -1 on either end means none.
class CHBCICachedTANBlock {
public:
    void Set(int16_t first, int16_t last);
    int16_t GetFirst() const { return fFirst; }
    int16_t GetLast() const { return fLast; }
    int32_t GetCount() const { return fCount; }

private:
    int16_t fFirst = -1;
    int16_t fLast = -1;
    int32_t fCount = 0;
};

// The TAN-RSA medium's state of one TAN list: active and two cached blocks.
struct CardTANBlockState {
    bool active = false;
    CHBCICachedTANBlock blockA;
    CHBCICachedTANBlock blockB;
};

// One TAN of a list: its text (at most 99 characters) and a flag byte.
struct CardTANItem {
    CSecureStr255_AC tan;
    uint8_t flag = 0;
};

namespace TANStore {
inline constexpr uint16_t kFile = 0xA605;
inline constexpr uint8_t kItemCount = 5;
inline constexpr uint32_t kItemSize = 128;
inline constexpr uint32_t kHeaderSize = 1 + kItemCount;
inline constexpr uint32_t kFileSize = kHeaderSize + kItemCount * kItemSize; // 646
// A list holds TANs 0 to 100, 3 bytes each.
inline constexpr int16_t kLastTAN = 100;
inline constexpr uint32_t kMaxListBytes = 3 * (kLastTAN + 1); // 303
} // namespace TANStore

// Whether the first six bytes are the standard header 05 80 80 80 80 80.
bool IsStandardTANStoreHeader(std::span<const uint8_t> header);
// Where item `k` starts in a store with header `header` (the count byte and
// the item lengths): -32563 when k is not below the count or the header is
// shorter than the count says.
uint32_t TANStoreItemStart(std::span<const uint8_t> header, uint8_t k);
// Brings a 646-byte store image into the standard form: every item moved
// to 6 + 128 × k and padded with blanks. -32563, leaving the image as it
// was, when the old header lists more than five items or an item above 128
// bytes.
void ConvertTANStoreToStandard(HBCISecByteBlock& image);

// Every 3 bytes of `block` become one six-digit TAN text (nibbles above 9
// are skipped), its flag cleared; `items` holds exactly these TANs.
void UnpackTANs(const HBCISecByteBlock& block, std::vector<CardTANItem>& items);
// Each TAN as six BCD digits at 3 × i of `block`, which grows as needed.
// -32001 for a text that is not one to six digits.
void PackTANs(std::span<const CardTANItem> items, HBCISecByteBlock& block);
// The same number of TANs with equal texts, pair by pair.
bool SameTANs(std::span<const CardTANItem> a, std::span<const CardTANItem> b);
