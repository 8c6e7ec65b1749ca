/*
 * Holds bytes in storage that is wiped before it is released, and reads and writes them as
 * big-endian numbers, packed BCD, text, bits and TLV objects. Resizing goes through Reallocate,
 * which replaces the storage, or GrowOrShrink, which first tries to keep it. Reads check their
 * range and throw kEndOfData past the end, whereas writers that take an offset call GrowWithZeros
 * first, so writing past the end extends the block. The append methods are those same writers with
 * the current size as offset. Growing can move the bytes, so a pointer from data() must not be
 * used across a write that grows the block.
 */
#include "HBCISecByteBlock.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>
#include <functional>
#include <new>

#include "CException_AC.h"
#include "CFile_AC.h"
#include "CStr255_AC.h"
#include "CTLVObject.h"
#include "HBCISecureStorage.h"

namespace {

// Offsets and lengths are 32-bit, so a larger block could not be addressed. Sizes are computed in
// 64 bits and compared with this before they are narrowed.
constexpr uint64_t kMaxBlockSize = UINT32_MAX;

bool IsDecimalDigit(uint8_t c)
{
    return c >= '0' && c <= '9';
}

// Value of an ASCII hexadecimal digit, or -1.
int HexDigitValue(uint8_t c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Defines what trimming removes and what IsBlankRange accepts: NUL, 0xFF and space. Tabs and line
// ends count as content.
bool IsBlankByte(uint8_t c)
{
    return c == 0x00 || c == 0xFF || c == ' ';
}

// Bytes of a 256-byte scratch buffer that holds text taken out of a block
// on its way into a short string; wiped when it goes out of scope.
class WipedScratch {
public:
    WipedScratch() = default;
    WipedScratch(const WipedScratch&) = delete;
    WipedScratch& operator=(const WipedScratch&) = delete;
    ~WipedScratch() { SecureWipe(fBytes, sizeof fBytes); }
    unsigned char* Bytes() { return fBytes; }

private:
    // 256 bytes are enough because the users store at most 255 characters: their counts come from
    // a uint8_t or from the length byte of a short string.
    unsigned char fBytes[256] = {};
};

// A short string keeps its length in byte 0 and its characters from byte 1. A null pointer counts
// as an empty string, so callers need no check of their own.
uint8_t ShortStringLength(const unsigned char* shortString)
{
    return shortString ? shortString[0] : 0;
}

// Index of nibble `nibble` of a packed field that starts at byte `offset`.
uint64_t NibbleByte(uint32_t offset, uint32_t nibble)
{
    // Widened to 64 bits before adding, so an offset near the 32-bit limit does not wrap. Nibble 3
    // of a field at byte 10 lies in byte 11.
    return uint64_t{offset} + nibble / 2;
}

} // namespace

HBCISecByteBlock::HBCISecByteBlock(uint32_t size)
{
    // Reallocate reads, wipes and releases the previous storage, so the three fields must already
    // describe an empty block when a constructor body starts.
    Reallocate(size, 0);
}

HBCISecByteBlock::HBCISecByteBlock(const unsigned char* source, uint32_t length)
{
    Assign(source, length);
}

HBCISecByteBlock::HBCISecByteBlock(const unsigned char* shortString)
{
    Assign(shortString ? shortString + 1 : nullptr, ShortStringLength(shortString));
}

HBCISecByteBlock::HBCISecByteBlock(const HBCISecByteBlock& other)
{
    Assign(other.fBytes, other.fSize);
}

// Keeps the current storage when both sizes are equal, because Assign goes through New.
HBCISecByteBlock& HBCISecByteBlock::operator=(const HBCISecByteBlock& other)
{
    if (this != &other)
        Assign(other.fBytes, other.fSize);
    return *this;
}

HBCISecByteBlock::~HBCISecByteBlock()
{
    // Wipes the capacity, not just the size, since the storage can be larger than the block after
    // growing or shrinking in place.
    SecureWipe(fBytes, fCapacity);
    ReleaseSecureStorage(fBytes, fCapacity);
}

// Moves the block into storage of exactly newSize bytes, carrying over the first keep bytes and
// zeroing the rest. Old and new storage exist side by side until the copy is done, so a failed
// allocation leaves the block as it was. A newSize of 0 ends with a null fBytes and no allocation.
void HBCISecByteBlock::Reallocate(std::size_t newSize, std::size_t keep)
{
    unsigned char* bytes = nullptr;
    if (newSize > 0) {
        // Throws before anything has changed.
        bytes = static_cast<unsigned char*>(AllocateSecureStorage(newSize));
        // Limits the copy to what both the old and the new storage hold: with fSize 10 and newSize
        // 4, a keep of 10 becomes 4.
        keep = std::min({keep, newSize, fSize});
        if (keep > 0)
            std::memcpy(bytes, fBytes, keep);
        std::memset(bytes + keep, 0, newSize - keep);
    }
    // The wipe must come after the copy above and before the release, since afterwards the memory
    // no longer belongs to the block.
    SecureWipe(fBytes, fCapacity);
    ReleaseSecureStorage(fBytes, fCapacity);
    fBytes = bytes;
    fSize = newSize;
    fCapacity = newSize;
}

// Changes the size while keeping the leading bytes, and avoids a new allocation where it can. It
// relies on the bytes between fSize and fCapacity being zero, and each branch keeps that true.
void HBCISecByteBlock::GrowOrShrink(std::size_t newSize)
{
    if (newSize > fCapacity) {
        const std::size_t size = fSize;
        // Growing by half again makes repeated appends cheap: with capacity 100, a new size of 101
        // allocates 150. With capacity 10 and a new size of 40, 15 is too small and exactly 40 is
        // allocated.
        const std::size_t grown = fCapacity + fCapacity / 2;
        if (grown > newSize) {
            // The exact size when half again as much is not to be had.
            try {
                Reallocate(grown, size);
            } catch (const std::bad_alloc&) {
                Reallocate(newSize, size);
            }
        } else {
            Reallocate(newSize, size);
        }
        // Reallocate has set fSize to the allocated size, which may be the larger grown value, so
        // the requested size is put back here.
        fSize = newSize;
    } else if (newSize >= fSize) {
        fSize = newSize; // the storage beyond the size is zero already
    } else if (newSize > 0 && newSize >= fCapacity / 2) {
        // Besides removing the dropped bytes, this keeps the tail zero, on which a later growth
        // within the capacity relies.
        SecureWipe(fBytes + newSize, fSize - newSize);
        fSize = newSize;
    } else {
        // Reached for a size of 0 or below half the capacity, where holding on to the large
        // storage would waste memory.
        Reallocate(newSize, newSize);
    }
}

void HBCISecByteBlock::resize(std::size_t newSize)
{
    if (newSize != fSize)
        GrowOrShrink(newSize);
}

// Does not preserve the contents. With a different size the new bytes are zero, but with the same
// size nothing happens and the old bytes stay, so a caller that needs zeros uses CleanNew.
void HBCISecByteBlock::New(std::size_t newSize)
{
    if (newSize != fSize)
        Reallocate(newSize, 0);
}

void HBCISecByteBlock::CleanNew(std::size_t newSize)
{
    New(newSize);
    // Matters when the size is unchanged, because New then leaves the old bytes in place.
    if (fSize > 0)
        std::memset(fBytes, 0, fSize);
}

// Only grows: a newSize at or below the current size changes nothing.
void HBCISecByteBlock::CleanGrow(std::size_t newSize)
{
    if (newSize > fSize)
        GrowOrShrink(newSize);
}

// Replaces the contents; a null source gives length zero bytes. The source may be this block's own
// storage only while length equals the current size, since New otherwise releases that storage
// before the copy.
void HBCISecByteBlock::Assign(const unsigned char* source, std::size_t length)
{
    New(length);
    if (length == 0)
        return;
    if (source != nullptr)
        std::memmove(fBytes, source, length);
    else
        std::memset(fBytes, 0, length);
}

// Exchanges pointers without copying bytes. CopyRange and InsertGap use it to hand the old storage
// to a temporary, whose destructor wipes it.
void HBCISecByteBlock::swap(HBCISecByteBlock& other) noexcept
{
    std::swap(fBytes, other.fBytes);
    std::swap(fSize, other.fSize);
    std::swap(fCapacity, other.fCapacity);
}

void HBCISecByteBlock::RequireRange(uint64_t offset, uint64_t length) const
{
    // Testing offset first keeps the subtraction from going below zero, and no sum is formed that
    // could overflow. With size 10, offset 8 and length 3 fail because 3 > 2, while offset 10 with
    // length 0 passes.
    if (offset > size() || length > size() - offset)
        THROW_AC_ERROR(ACErr::kEndOfData);
}

// Makes room for a write and never shrinks. Writing one byte at offset 10 of a 4-byte block grows
// it to 11 bytes, and bytes 4 to 9 read as zero. Failures come out as AC errors, with
// std::bad_alloc translated below.
void HBCISecByteBlock::GrowWithZeros(uint64_t newSize)
{
    if (newSize <= size())
        return;
    if (newSize > kMaxBlockSize)
        THROW_AC_ERROR(ACErr::kBadLength);
    try {
        // Keeps the bytes, zeroes the new ones, wipes the old storage before
        // it is freed.
        CleanGrow(static_cast<size_t>(newSize));
    } catch (const std::bad_alloc&) {
        ThrowACMemFullError();
    }
}

uint8_t HBCISecByteBlock::GetByte(uint32_t offset) const
{
    RequireRange(offset, 1);
    return fBytes[offset];
}

// Counts backwards from 0, so n = 0 is the last byte.
uint8_t HBCISecByteBlock::GetByteFromEnd(uint32_t n) const
{
    if (n >= size())
        THROW_AC_ERROR(ACErr::kEndOfData);
    return fBytes[size() - 1 - n];
}

int8_t HBCISecByteBlock::GetSignedByte(uint32_t offset) const
{
    return static_cast<int8_t>(GetByte(offset));
}

int16_t HBCISecByteBlock::GetShortBE(uint32_t offset) const
{
    return static_cast<int16_t>(GetUShortBE(offset));
}

uint16_t HBCISecByteBlock::GetUShortBE(uint32_t offset) const
{
    RequireRange(offset, 2);
    return static_cast<uint16_t>((fBytes[offset] << 8) | fBytes[offset + 1]);
}

uint32_t HBCISecByteBlock::GetUInt24BE(uint32_t offset) const
{
    RequireRange(offset, 3);
    return (uint32_t{fBytes[offset]} << 16) | (uint32_t{fBytes[offset + 1]} << 8) | fBytes[offset + 2];
}

int32_t HBCISecByteBlock::GetLongBE(uint32_t offset) const
{
    return static_cast<int32_t>(GetULongBE(offset));
}

uint32_t HBCISecByteBlock::GetULongBE(uint32_t offset) const
{
    RequireRange(offset, 4);
    return (uint32_t{fBytes[offset]} << 24) | (uint32_t{fBytes[offset + 1]} << 16) |
           (uint32_t{fBytes[offset + 2]} << 8) | fBytes[offset + 3];
}

// Bits are numbered from the high bit of byte 0, as in SetBit. Bit 10 is in byte 1, shifted down
// by 5, which is mask 0x20.
uint8_t HBCISecByteBlock::GetBit(uint32_t n) const
{
    const uint8_t byte = GetByte(n / 8);
    return (byte >> (7 - n % 8)) & 1;
}

// Counts from 1 at the low bit of the last byte, unlike GetBit, which starts at 0. n = 8 is the
// high bit of the last byte and n = 9 the low bit of the byte before it.
uint8_t HBCISecByteBlock::GetBitFromEnd(uint32_t n) const
{
    if (n == 0 || uint64_t{n} > uint64_t{8} * size())
        THROW_AC_ERROR(ACErr::kEndOfData);
    const uint8_t byte = fBytes[size() - 1 - (n - 1) / 8];
    return (byte >> ((n - 1) % 8)) & 1;
}

uint32_t HBCISecByteBlock::CountSetBits() const
{
    uint32_t count = 0;
    for (size_t i = 0; i < size(); ++i)
        count += static_cast<uint32_t>(std::popcount(fBytes[i]));
    return count;
}

// Walks `digits` packed decimal nibbles from the high nibble of byte
// `offset` and hands each decimal nibble to `take`; nibbles A-F are skipped
// but counted. Fails with 301 at the first byte beyond the end.
template <typename Take>
static void ForEachBCDDigit(const HBCISecByteBlock& block, uint32_t offset, uint8_t digits, Take take)
{
    uint32_t remaining = digits;
    // Kept in 64 bits so that stepping past the highest 32-bit offset reaches the end check
    // instead of wrapping to the start.
    uint64_t at = offset;
    while (remaining > 0) {
        if (at >= block.size())
            THROW_AC_ERROR(ACErr::kEndOfData);
        const uint8_t byte = block.data()[at++];
        const uint8_t high = byte >> 4;
        if (high <= 9)
            take(high);
        // With an odd digit count the low nibble of the last byte is not part of the field. Five
        // digits take two full bytes and the high nibble of the third.
        if (remaining == 1)
            break;
        const uint8_t low = byte & 0x0F;
        if (low <= 9)
            take(low);
        remaining -= 2;
    }
}

// Skipped nibbles add no place value: the bytes 12 3F read as four digits give 123. The value is
// held modulo 2^64, so longer fields belong in GetBCDString.
uint64_t HBCISecByteBlock::GetBCDNumber(uint32_t offset, uint8_t digits) const
{
    uint64_t value = 0;
    ForEachBCDDigit(*this, offset, digits, [&value](uint8_t digit) { value = value * 10 + digit; });
    return value;
}

// Keeps leading zeros, which GetBCDNumber loses: 00 12 with four digits gives "0012".
CSecureStr255_AC HBCISecByteBlock::GetBCDString(uint32_t offset, uint8_t digits) const
{
    WipedScratch text;
    int32_t length = 0;
    ForEachBCDDigit(*this, offset, digits,
                    [&](uint8_t digit) { text.Bytes()[length++] = static_cast<unsigned char>('0' + digit); });
    return CSecureStr255_AC(text.Bytes(), length);
}

// Accepts upper and lower case, so "1f" and "1F" both give 31. A count of 0 gives 0, and more than
// 16 digits push the first ones out of the 64-bit value.
uint64_t HBCISecByteBlock::GetHexTextNumber(uint32_t offset, uint8_t count) const
{
    uint64_t value = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const int digit = HexDigitValue(GetByte(offset + i));
        if (digit < 0)
            THROW_AC_ERROR(kBadDigit);
        value = value * 16 + static_cast<uint64_t>(digit);
    }
    return value;
}

uint64_t HBCISecByteBlock::GetDecimalTextNumber(uint32_t offset, uint8_t count, uint8_t& significant) const
{
    uint64_t value = 0;
    uint8_t counted = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t c = GetByte(offset + i);
        if (!IsDecimalDigit(c))
            THROW_AC_ERROR(kBadDigit);
        // Leading zeros are not counted, but zeros after the first other digit are: "0040" gives
        // 40 with 2 significant digits, "0000" gives 0 with none.
        if (counted > 0 || c != '0')
            ++counted;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    // Stored only after the whole field was read, so the caller's variable is unchanged when a bad
    // digit throws.
    significant = counted;
    return value;
}

CSecureStr255_AC HBCISecByteBlock::GetStr255(uint32_t offset, uint32_t length, HBCITrim trim) const
{
    const bool trimLeading = trim == HBCITrim::kLeading || trim == HBCITrim::kBoth;
    const bool trimTrailing = trim == HBCITrim::kTrailing || trim == HBCITrim::kBoth;
    RequireRange(offset, length);
    if (length > 255)
        THROW_AC_ERROR(ACErr::kInvalidArgument);
    // An empty block may have no storage. The range check has then let through only offset 0 with
    // length 0, and both pointers stay null.
    const unsigned char* first = fBytes ? fBytes + offset : nullptr;
    const unsigned char* last = first ? first + length : nullptr;
    if (trimTrailing) {
        while (last != first && IsBlankByte(last[-1]))
            --last;
        if (last != first)
            last = std::find(first, last, 0x00);
    }
    if (trimLeading) {
        // Runs after the cut at the NUL, so the bytes 00 41 give an empty string with kBoth but
        // "A" with kLeading.
        while (first != last && IsBlankByte(first[0]))
            ++first;
    }
    return CSecureStr255_AC(first, static_cast<int32_t>(last - first));
}

CSecureStr255_AC HBCISecByteBlock::AsStr255(HBCITrim trim) const
{
    if (size() >= 256)
        THROW_AC_ERROR(ACErr::kInvalidArgument);
    return GetStr255(0, static_cast<uint32_t>(size()), trim);
}

// INT32_MIN marks text that is not a number, including empty text. Signs are not digits, so "-5"
// gives INT32_MIN as well. A bad range still throws.
int32_t HBCISecByteBlock::GetTextNumber(uint32_t offset, uint32_t length, HBCITrim trim) const
{
    const CSecureStr255_AC text = GetStr255(offset, length, trim);
    const std::string_view digits = text.View();
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return IsDecimalDigit(c); }))
        return INT32_MIN;
    return CPascalStr_AC::ToLong(text);
}

CStr255_AC HBCISecByteBlock::GetHexString(uint32_t offset, uint32_t count) const
{
    static constexpr char kHexDigits[] = "0123456789ABCDEF";
    // 127 bytes become 254 characters, the most that fits a short string of 255.
    if (count >= 128)
        THROW_AC_ERROR(ACErr::kBadLength);
    RequireRange(offset, count);
    char text[256];
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t byte = fBytes[offset + i];
        text[2 * i] = kHexDigits[byte >> 4];
        text[2 * i + 1] = kHexDigits[byte & 0x0F];
    }
    CStr255_AC result;
    CPascalStr_AC::AssignBytes(result, text, static_cast<int32_t>(2 * count));
    return result;
}

// Sizes from 128 to 255 pass the check here and are refused in GetHexString with kBadLength;
// larger ones give kInvalidArgument.
CStr255_AC HBCISecByteBlock::AsHexString() const
{
    if (size() >= 256)
        THROW_AC_ERROR(ACErr::kInvalidArgument);
    return GetHexString(0, static_cast<uint32_t>(size()));
}

// Returns null when the bytes cannot be decoded in the given encoding, while an empty block is
// decoded as empty text.
std::unique_ptr<std::u16string> HBCISecByteBlock::CreateCFString(cf::Encoding encoding) const
{
    const std::string_view bytes(reinterpret_cast<const char*>(fBytes), fBytes ? size() : 0);
    std::optional<std::u16string> text = cf::DecodeText(bytes, encoding);
    if (!text)
        return nullptr;
    return std::make_unique<std::u16string>(std::move(*text));
}

// Stops at the first byte that is not a digit, so a range running past the end throws only if the
// bytes up to the end are digits. Length 0 gives true.
bool HBCISecByteBlock::IsDigitText(uint32_t offset, uint32_t length) const
{
    for (uint64_t i = 0; i < length; ++i) {
        if (!IsDecimalDigit(GetByte(static_cast<uint32_t>(offset + i))))
            return false;
    }
    return true;
}

// Checks the whole range before looking at a byte, unlike IsDigitText. An empty range counts as
// blank.
bool HBCISecByteBlock::IsBlankRange(uint32_t offset, uint32_t length) const
{
    RequireRange(offset, length);
    return std::all_of(fBytes + offset, fBytes + offset + length, IsBlankByte);
}

void HBCISecByteBlock::CopyRange(uint32_t offset, uint32_t length, HBCISecByteBlock& target) const
{
    // Checked before the target is touched, so a bad range leaves the target unchanged.
    RequireRange(offset, length);
    if (&target == this) {
        // Resizing this block first would destroy the source, so the range is copied apart and
        // swapped in. The old storage is wiped when part goes out of scope.
        HBCISecByteBlock part(length ? fBytes + offset : nullptr, length);
        target.swap(part);
        return;
    }
    // New keeps the storage when the size stays and otherwise wipes and
    // frees it before it allocates the new one.
    target.New(length);
    if (length > 0)
        std::memcpy(target.fBytes, fBytes + offset, length);
}

// The caller owns the returned block and must delete it.
HBCISecByteBlock* HBCISecByteBlock::NewRange(uint32_t offset, uint32_t length) const
{
    RequireRange(offset, length);
    return new HBCISecByteBlock(length ? fBytes + offset : nullptr, length);
}

uint8_t HBCISecByteBlock::ComputeLuhnCheckDigit() const
{
    // Every low nibble stands at a doubled position: its contribution is the
    // digit sum of twice its value. High nibbles count once, A-F as value - 9.
    uint32_t sum = 0;
    for (size_t i = 0; i < size(); ++i) {
        const uint32_t high = fBytes[i] >> 4;
        const uint32_t doubled = 2u * (fBytes[i] & 0x0F);
        // Doubled is at most 30, so its two decimal digits are its digit sum: a low nibble of 9
        // gives 18 and adds 9.
        sum += doubled / 10 + doubled % 10;
        sum += high > 9 ? high - 9 : high;
    }
    // The outer remainder turns 10 into 0 when the sum is already a multiple of ten. The bytes 79
    // 92 73 98 71 give 28 from the low and 39 from the high nibbles, together 67, so the check
    // digit is 3.
    return static_cast<uint8_t>((10 - sum % 10) % 10);
}

// The result is between 0 and 15: 12 34 gives 1^2^3^4 = 4, and an empty block gives 0.
uint8_t HBCISecByteBlock::ComputeNibbleXOR() const
{
    uint8_t x = 0;
    for (size_t i = 0; i < size(); ++i)
        x ^= static_cast<uint8_t>((fBytes[i] >> 4) ^ (fBytes[i] & 0x0F));
    return x;
}

void HBCISecByteBlock::SetByte(uint8_t value, uint32_t offset)
{
    GrowWithZeros(uint64_t{offset} + 1);
    fBytes[offset] = value;
}

// Does not grow the block, unlike SetByte, because a position counted from the end must already
// exist.
void HBCISecByteBlock::SetByteFromEnd(uint8_t value, uint32_t n)
{
    if (n >= size())
        THROW_AC_ERROR(ACErr::kEndOfData);
    fBytes[size() - 1 - n] = value;
}

// A count of 0 still extends the block up to offset.
void HBCISecByteBlock::FillBytes(uint8_t value, uint32_t offset, uint32_t count)
{
    GrowWithZeros(uint64_t{offset} + count);
    if (count > 0)
        std::memset(fBytes + offset, value, count);
}

void HBCISecByteBlock::SetULongBE(uint32_t value, uint32_t offset)
{
    const unsigned char bytes[4] = {static_cast<unsigned char>(value >> 24), static_cast<unsigned char>(value >> 16),
                                    static_cast<unsigned char>(value >> 8), static_cast<unsigned char>(value)};
    SetBytes(bytes, 4, offset);
}

// Sets nibble `nibble` (0 = high nibble of byte `offset`) of a packed field.
static void SetNibble(unsigned char* bytes, uint32_t offset, uint32_t nibble, uint8_t value)
{
    unsigned char& byte = bytes[NibbleByte(offset, nibble)];
    // The other half of the byte is kept, so a field with an odd number of digits leaves the
    // nibble after it alone.
    if (nibble % 2 == 0)
        byte = static_cast<unsigned char>((byte & 0x0F) | (value << 4));
    else
        byte = static_cast<unsigned char>((byte & 0xF0) | (value & 0x0F));
}

// Writes the number right-aligned: 123 in four digits becomes 01 23. A number too long for the
// field keeps its last digits, so 12345 in two digits stores 45.
void HBCISecByteBlock::SetBCDNumber(uint64_t value, uint32_t offset, uint8_t digits)
{
    GrowWithZeros(uint64_t{offset} + (digits + 1u) / 2);
    // Digits from the right of the number into the field from its right end;
    // the nibbles left of them become 0.
    for (uint32_t nibble = digits; nibble-- > 0;) {
        SetNibble(fBytes, offset, nibble, static_cast<uint8_t>(value % 10));
        value /= 10;
    }
}

// Writes the digits left-aligned and fills the rest of the field with F: "123" in six digits
// becomes 12 3F FF. A character that is not a digit throws after the block has grown and the
// digits before it have been written.
void HBCISecByteBlock::SetBCDDigits(const char* text, uint32_t textLength, uint32_t offset, uint8_t digits)
{
    // At most `digits` characters are used; they are copied first because
    // the text may lie inside this block, whose storage growing replaces.
    const uint32_t available = text ? std::min<uint32_t>(textLength, digits) : 0;
    WipedScratch chars;
    if (available > 0)
        std::memcpy(chars.Bytes(), text, available);
    GrowWithZeros(uint64_t{offset} + (digits + 1u) / 2);
    for (uint32_t nibble = 0; nibble < digits; ++nibble) {
        if (nibble < available) {
            const uint8_t c = chars.Bytes()[nibble];
            if (!IsDecimalDigit(c))
                THROW_AC_ERROR(kBadDigit);
            SetNibble(fBytes, offset, nibble, static_cast<uint8_t>(c - '0'));
        } else {
            SetNibble(fBytes, offset, nibble, 0x0F);
        }
    }
}

// Left-aligned and padded on the right; a longer string is cut, so "ABCDE" in a field of 3 stores
// "ABC". A field length of 0 changes nothing, not even the size.
void HBCISecByteBlock::SetStr255(const unsigned char* shortString, uint32_t offset, uint32_t fieldLength, uint8_t fill)
{
    if (fieldLength == 0)
        return;
    const uint32_t used = std::min<uint32_t>(fieldLength, ShortStringLength(shortString));
    // Copied first: the string may lie inside this block, whose storage the
    // growth below replaces.
    WipedScratch chars;
    if (used > 0)
        std::memcpy(chars.Bytes(), shortString + 1, used);
    GrowWithZeros(uint64_t{offset} + fieldLength);
    if (used > 0)
        std::memcpy(fBytes + offset, chars.Bytes(), used);
    std::memset(fBytes + offset + used, fill, fieldLength - used);
}

// Pads on the left: "42" in a field of 5 with fill '0' stores "00042". A string longer than the
// field keeps its first characters, not its last.
void HBCISecByteBlock::SetStr255RightAligned(const unsigned char* shortString, uint32_t offset, uint32_t fieldLength,
                                             uint8_t fill)
{
    if (fieldLength == 0)
        return;
    const uint32_t used = std::min<uint32_t>(fieldLength, ShortStringLength(shortString));
    // Copied before growing for the same reason as in SetStr255.
    WipedScratch chars;
    if (used > 0)
        std::memcpy(chars.Bytes(), shortString + 1, used);
    GrowWithZeros(uint64_t{offset} + fieldLength);
    std::memset(fBytes + offset, fill, fieldLength - used);
    if (used > 0)
        std::memcpy(fBytes + offset + (fieldLength - used), chars.Bytes(), used);
}

// A null source writes length zero bytes, and a length of 0 only extends the block up to offset.
void HBCISecByteBlock::SetBytes(const void* source, uint32_t length, uint32_t offset)
{
    if (length == 0) {
        GrowWithZeros(offset);
        return;
    }
    const auto* from = static_cast<const unsigned char*>(source);
    // The std comparison objects order pointers into unrelated storage consistently, which the
    // built-in operators do not guarantee.
    const bool inside = from && fBytes && std::less_equal<>()(fBytes, from) && std::less<>()(from, fBytes + size());
    if (inside && uint64_t{offset} + length > size()) {
        // The source lies in the storage that growing replaces: copy it out.
        HBCISecByteBlock copy(from, length);
        // Recurses once at most, since the copy has storage of its own.
        SetBytes(copy.data(), length, offset);
        return;
    }
    GrowWithZeros(uint64_t{offset} + length);
    // Without growth the source may still overlap the destination inside this block, which memmove
    // handles and memcpy would not.
    if (from)
        std::memmove(fBytes + offset, from, length);
    else
        std::memset(fBytes + offset, 0, length);
}

void HBCISecByteBlock::SetBlock(const HBCISecByteBlock& other, uint32_t offset)
{
    if (other.size() > kMaxBlockSize)
        THROW_AC_ERROR(ACErr::kBadLength);
    SetBytes(other.data(), static_cast<uint32_t>(other.size()), offset);
}

void HBCISecByteBlock::SetBit(bool value, uint32_t n)
{
    // Same numbering as GetBit: setting bit 10 of an empty block grows it to two bytes and sets
    // mask 0x20 in the second.
    GrowWithZeros(uint64_t{n} / 8 + 1);
    const auto mask = static_cast<unsigned char>(0x80 >> (n % 8));
    if (value)
        fBytes[n / 8] |= mask;
    else
        fBytes[n / 8] &= static_cast<unsigned char>(~mask);
}

void HBCISecByteBlock::Reverse()
{
    // In place: no second copy of the bytes is made that would need wiping.
    if (fBytes)
        std::reverse(fBytes, fBytes + size());
}

// Moves the bytes from offset onwards up by length. An offset equal to the size is allowed and
// adds the gap at the end. This block is unchanged until the final swap, so a failed allocation
// loses nothing.
void HBCISecByteBlock::InsertGap(uint32_t offset, uint32_t length)
{
    if (offset > size())
        THROW_AC_ERROR(ACErr::kEndOfData);
    if (length == 0)
        return;
    const uint64_t newSize = uint64_t{size()} + length;
    if (newSize > kMaxBlockSize)
        THROW_AC_ERROR(ACErr::kBadLength);
    // The gap is left zero: new storage from the zeroing constructor.
    HBCISecByteBlock grown(static_cast<uint32_t>(newSize));
    if (offset > 0)
        std::memcpy(grown.fBytes, fBytes, offset);
    if (size() > offset)
        std::memcpy(grown.fBytes + offset + length, fBytes + offset, size() - offset);
    swap(grown); // the old storage is wiped when `grown` goes
}

void HBCISecByteBlock::InsertByte(uint8_t value, uint32_t offset)
{
    InsertGap(offset, 1);
    fBytes[offset] = value;
}

// The current size as the offset of the next append; a block that already
// holds 4 GiB cannot take more.
static uint32_t AppendOffset(const HBCISecByteBlock& block)
{
    if (block.size() >= kMaxBlockSize)
        THROW_AC_ERROR(ACErr::kBadLength);
    return static_cast<uint32_t>(block.size());
}

// The offset equals the size, so the writer grows the block by exactly what it writes. The other
// append methods work the same way.
void HBCISecByteBlock::AppendByte(uint8_t value)
{
    SetByte(value, AppendOffset(*this));
}

void HBCISecByteBlock::AppendFill(uint8_t value, uint32_t count)
{
    FillBytes(value, AppendOffset(*this), count);
}

void HBCISecByteBlock::AppendUShortBE(uint16_t value)
{
    const unsigned char bytes[2] = {static_cast<unsigned char>(value >> 8), static_cast<unsigned char>(value)};
    SetBytes(bytes, 2, AppendOffset(*this));
}

void HBCISecByteBlock::AppendULongBE(uint32_t value)
{
    SetULongBE(value, AppendOffset(*this));
}

// Starts on a new byte, even after an odd digit count. "123" with three digits appends 12 30, the
// unused low nibble staying zero from the growth.
void HBCISecByteBlock::AppendBCDDigits(const char* text, uint32_t textLength, uint8_t digits)
{
    SetBCDDigits(text, textLength, AppendOffset(*this), digits);
}

void HBCISecByteBlock::AppendStr255(const unsigned char* shortString)
{
    const uint8_t length = ShortStringLength(shortString);
    if (length > 0)
        SetBytes(shortString + 1, length, AppendOffset(*this));
}

void HBCISecByteBlock::AppendStr255RightAligned(const unsigned char* shortString, uint32_t fieldLength, uint8_t fill)
{
    SetStr255RightAligned(shortString, AppendOffset(*this), fieldLength, fill);
}

void HBCISecByteBlock::AppendBytes(const void* source, uint32_t length)
{
    if (length > 0)
        SetBytes(source, length, AppendOffset(*this));
}

// Appending a block to itself works and doubles it, because SetBytes copies a source that growth
// would replace.
void HBCISecByteBlock::AppendBlock(const HBCISecByteBlock& other)
{
    if (other.size() > kMaxBlockSize)
        THROW_AC_ERROR(ACErr::kBadLength);
    AppendBytes(other.data(), static_cast<uint32_t>(other.size()));
}

// Reads the whole file at `path` into a new block owned by the caller. A
// failure to open it is thrown with its code; a file shorter than its
// reported size gives 301. No partial block is left behind on failure.
HBCISecByteBlock* HBCISecByteBlock::NewFromFile(const char* path)
{
    CFile_AC file(path, false);
    if (const int32_t error = file.Open())
        THROW_AC_ERROR(error);
    std::unique_ptr<HBCISecByteBlock> block;
    {
        // The inner scope ends the stream before the file is closed. If Read throws, the
        // unique_ptr frees the block.
        CFileStream_AC stream(file);
        const int32_t size = stream.GetSize();
        // Must come before the cast, which would turn a negative size into a huge block.
        if (size < 0)
            THROW_AC_ERROR(ACErr::kBadLength);
        block = std::make_unique<HBCISecByteBlock>(static_cast<uint32_t>(size));
        if (size > 0)
            stream.Read(block->data(), size);
    }
    file.Close();
    return block.release();
}

// Returns a block owned by the caller, or null for a null string or a character the encoding
// cannot represent.
HBCISecByteBlock* HBCISecByteBlock::NewFromCFString(const std::u16string* string, cf::Encoding encoding)
{
    if (!string)
        return nullptr;
    const std::u16string& text = *string;
    // Characters are encoded straight into the block, sized for the worst
    // case and cut to the bytes written at the end, so that no unwiped
    // intermediate copy of the text is left in freed memory.
    const uint64_t worstCase = uint64_t{text.size()} * (encoding == cf::Encoding::UTF8 ? 3 : encoding == cf::Encoding::UTF16 ? 2 : 1);
    if (worstCase > kMaxBlockSize)
        THROW_AC_ERROR(ACErr::kBadLength);
    auto block = std::make_unique<HBCISecByteBlock>(static_cast<uint32_t>(worstCase));
    unsigned char* out = block->data();
    size_t written = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t codePoint = text[i];
        if (encoding == cf::Encoding::UTF16) {
            // Copies the 16-bit units as they lie in memory, so the byte order is the machine's
            // and surrogates are not checked.
            std::memcpy(out + written, &text[i], 2);
            written += 2;
            continue;
        }
        const bool pairs = codePoint >= 0xD800 && codePoint <= 0xDBFF && i + 1 < text.size() &&
                           text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF;
        if (pairs) {
            // Each surrogate carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
            // The second unit is skipped below because it has been used here.
            codePoint = 0x10000 + ((codePoint - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        if (encoding != cf::Encoding::UTF8) {
            // These encodings yield one byte per code point, which fits the worst case of one byte
            // per unit.
            const std::optional<uint8_t> byte = cf::EncodeCodePoint(encoding, codePoint);
            if (!byte)
                return nullptr;
            out[written++] = *byte;
        } else if (codePoint >= 0xD800 && codePoint <= 0xDFFF) {
            return nullptr; // an unpaired surrogate has no UTF-8 form
        } else if (codePoint < 0x80) {
            out[written++] = static_cast<unsigned char>(codePoint);
        } else if (codePoint < 0x800) {
            out[written++] = static_cast<unsigned char>(0xC0 | (codePoint >> 6));
            out[written++] = static_cast<unsigned char>(0x80 | (codePoint & 0x3F));
        } else if (codePoint < 0x10000) {
            // Splits the code point into 4, 6 and 6 bits: U+20AC becomes E2 82 AC.
            out[written++] = static_cast<unsigned char>(0xE0 | (codePoint >> 12));
            out[written++] = static_cast<unsigned char>(0x80 | ((codePoint >> 6) & 0x3F));
            out[written++] = static_cast<unsigned char>(0x80 | (codePoint & 0x3F));
        } else {
            // A surrogate pair is two units of the worst-case estimate of
            // three bytes each, so its four bytes fit.
            out[written++] = static_cast<unsigned char>(0xF0 | (codePoint >> 18));
            out[written++] = static_cast<unsigned char>(0x80 | ((codePoint >> 12) & 0x3F));
            out[written++] = static_cast<unsigned char>(0x80 | ((codePoint >> 6) & 0x3F));
            out[written++] = static_cast<unsigned char>(0x80 | (codePoint & 0x3F));
        }
    }
    // resize copies the kept bytes into new storage and wipes the old.
    block->resize(written);
    // If at least half of the worst case was used, resize has kept the storage and wiped its
    // unused tail instead of moving the text.
    return block.release();
}

// Reads only the header at offset and returns the tag, where the value starts and its length; the
// value itself is not checked against the end of the block. With ber, 9F 36 02 at offset 0 gives
// tag 9F, second byte 36, start 3 and length 2. Without ber, tag and length take one byte each.
CTLVSpec HBCISecByteBlock::GetTLVSpec(uint32_t offset, bool ber) const
{
    uint64_t at = offset;
    const auto next = [&]() -> uint8_t {
        if (at >= size())
            THROW_AC_ERROR(ACErr::kEndOfData);
        return fBytes[at++];
    };
    const uint8_t tag = next();
    // A zero tag has no length byte: the result has length 0 and a start just behind it, so a
    // caller can step over that single byte.
    if (tag == 0)
        return CTLVSpec(0, 0, static_cast<int32_t>(std::min<uint64_t>(at, INT32_MAX)), 0);
    uint8_t secondTagByte = 0;
    if (ber && (tag & 0x1F) == 0x1F)
        secondTagByte = next();
    uint32_t length = next();
    if (ber && length >= 0x80) {
        if (length == 0x81) {
            length = next();
        } else if (length == 0x82) {
            // Read in a statement of its own, because two next() calls in one expression could run
            // in either order. 82 01 00 gives 256.
            const uint32_t high = next();
            length = (high << 8) | next();
        } else {
            // Covers 0x80 and lengths of three or more bytes, which are not supported.
            THROW_AC_ERROR(ACErr::kBadLength);
        }
    }
    // The spec stores positions as int32_t, so a larger start cannot be returned.
    if (at > INT32_MAX)
        THROW_AC_ERROR(ACErr::kBadLength);
    return CTLVSpec(tag, secondTagByte, static_cast<int32_t>(at), static_cast<int32_t>(length));
}

CTLVObject* HBCISecByteBlock::NewTLVObject(bool ber) const
{
    if (size() > INT32_MAX)
        THROW_AC_ERROR(ACErr::kBadLength);
    // Describes the whole block as the value of one outer object starting at 0, so that Read finds
    // the block's objects inside it.
    const CTLVSpec whole(0x20, 0, 0, static_cast<int32_t>(size()));
    struct ReleaseRoot {
        void operator()(CTLVObject* root) const { root->Release(); }
    };
    // The object is given up through Release, not delete, also when Read throws. After release()
    // that duty passes to the caller.
    std::unique_ptr<CTLVObject, ReleaseRoot> root(new CTLVObject(nullptr, whole));
    root->Read(*this, ber);
    return root.release();
}

void HBCISecByteBlock::AppendTLVByte(uint8_t tag, uint8_t value)
{
    const unsigned char bytes[3] = {tag, 0x01, value};
    AppendBytes(bytes, 3);
}

// Uses the shortest form, which GetTLVSpec reads back with ber: 127 becomes 7F, 200 becomes 81 C8
// and 300 becomes 82 01 2C.
void HBCISecByteBlock::AppendBERLength(uint16_t length)
{
    if (length < 0x80) {
        AppendByte(static_cast<uint8_t>(length));
    } else if (length < 0x100) {
        const unsigned char bytes[2] = {0x81, static_cast<unsigned char>(length)};
        AppendBytes(bytes, 2);
    } else {
        const unsigned char bytes[3] = {0x82, static_cast<unsigned char>(length >> 8),
                                        static_cast<unsigned char>(length)};
        AppendBytes(bytes, 3);
    }
}

// The TLV appenders assemble the object apart and append it in one step:
// the block never holds half an object, and a source inside this block is
// read before its storage is replaced.
void HBCISecByteBlock::AppendTLVString(uint8_t tag, const unsigned char* shortString, uint16_t fieldLength,
                                       uint8_t fill)
{
    HBCISecByteBlock tlv;
    tlv.AppendByte(tag);
    tlv.AppendBERLength(fieldLength);
    // The value starts right behind the header, at the current size. It fills exactly fieldLength
    // bytes, cut or padded, so it matches the length already written.
    tlv.SetStr255(shortString, static_cast<uint32_t>(tlv.size()), fieldLength, fill);
    AppendBlock(tlv);
}

void HBCISecByteBlock::AppendTLVBytes(uint8_t tag, const void* source, uint16_t length)
{
    HBCISecByteBlock tlv;
    tlv.AppendByte(tag);
    tlv.AppendBERLength(length);
    tlv.AppendBytes(source, length);
    AppendBlock(tlv);
}

void HBCISecByteBlock::AppendTLVBlock(uint8_t tag, const HBCISecByteBlock& other)
{
    // The length is passed on as uint16_t, so a larger block would be cut without this check.
    if (other.size() > 0xFFFF)
        THROW_AC_ERROR(ACErr::kInvalidArgument);
    AppendTLVBytes(tag, other.data(), static_cast<uint16_t>(other.size()));
}

// The text is taken untrimmed, so blanks and NULs stay in it, and a block of 256 bytes or more
// throws kInvalidArgument.
CSecureStr255_AC::CSecureStr255_AC(const HBCISecByteBlock& block)
{
    // The text passes through a temporary that is wiped on every path, so no
    // copy of a PIN outlives this constructor.
    CSecureStr255_AC temporary = block.AsStr255(HBCITrim::kNone);
    *this = temporary;
}
