// The kernel's byte buffer for binary and secret data: keys, signatures,
// hash values, PINs and TANs, chip-card commands and answers, binary
// protocol elements, and the storage behind the memory streams.
//
// The block owns its storage itself (a pointer and a size) rather than
// deriving from the crypto library's secure block, so that this header, which
// nearly every kernel unit includes, parses no crypto library header. Every
// storage the block gives up (on destruction, on a size change, on an
// assignment of another size) is overwritten with zeros through SecureWipe
// before it is freed. The storage lies on pages kept out of core files and,
// where the memory-lock limit allows, out of swap (HBCISecureStorage.h).
// Bytes a block gains by growing are zero before an
// operation writes them; the one exception is InsertGap, whose gap the caller
// always fills.
//
// Failures are thrown as CException_AC:
//    301     a byte to be read lies outside the block
//    101     the block is too long for the form asked for (a short string of
//            255 characters, a 16-bit TLV length)
//    -32001  a hexadecimal count of 128 bytes or more; an unsupported BER
//            length form
//    -32765  a character that is not a digit of the kind expected
// A failed operation leaves the block as it was, except that writers may have
// grown the block before they fail and SetBCDDigits keeps the digits written
// before a bad character.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "cf/SecureMemory.h"

#include "cf/TextEncoding.h"

class CStr255_AC;
class CSecureStr255_AC;
class CTLVObject;

// A parsed BER-TLV header. A tag of 0 marks padding or the end of a sequence.
class CTLVSpec {
public:
    CTLVSpec() = default;
    CTLVSpec(uint8_t tag, uint8_t secondTagByte, int32_t valueOffset, int32_t valueLength)
        : fTag(tag), fSecondTagByte(secondTagByte), fValueOffset(valueOffset), fValueLength(valueLength)
    {
    }
    CTLVSpec(const CTLVSpec&) = default;
    CTLVSpec& operator=(const CTLVSpec&) = default;
    virtual ~CTLVSpec() = default;

    // First tag byte.
    uint8_t fTag = 0;
    // The byte after the tag when the tag's low five bits are all set and BER
    // parsing is on; 0 otherwise.
    uint8_t fSecondTagByte = 0;
    // Position in the block of the value's first byte.
    int32_t fValueOffset = 0;
    // Number of value bytes.
    int32_t fValueLength = 0;
};

// SecureWipe (cf/SecureMemory.h) is the one way to wipe memory that held a
// secret before it is freed or reused, here and in the user interface.

// Which ends of a text read from bytes lose their NUL, 0xFF and blank bytes;
// the trailing trim also cuts the text before its first NUL.
enum class HBCITrim { kNone, kLeading, kTrailing, kBoth };

class HBCISecByteBlock {
public:
    // Empty block, no storage.
    HBCISecByteBlock() = default;
    // `size` zero bytes.
    explicit HBCISecByteBlock(uint32_t size);
    // A copy of `length` bytes; a null source gives `length` zero bytes.
    HBCISecByteBlock(const unsigned char* source, uint32_t length);
    // The characters of a length-prefixed short string, without its length
    // byte; null gives an empty block.
    explicit HBCISecByteBlock(const unsigned char* shortString);
    HBCISecByteBlock(const HBCISecByteBlock& other);
    // Copies the other block's bytes; the old storage is wiped when the size
    // changes. Assigning a block to itself does nothing.
    HBCISecByteBlock& operator=(const HBCISecByteBlock& other);
    // Overwrites all bytes with zeros, then frees the storage.
    virtual ~HBCISecByteBlock();

    // The storage: null and 0 for an empty block.
    unsigned char* data() noexcept { return fBytes; }
    const unsigned char* data() const noexcept { return fBytes; }
    std::size_t size() const noexcept { return fSize; }
    bool empty() const noexcept { return fSize == 0; }
    unsigned char* begin() noexcept { return fBytes; }
    const unsigned char* begin() const noexcept { return fBytes; }
    unsigned char* end() noexcept { return fBytes + fSize; }
    const unsigned char* end() const noexcept { return fBytes + fSize; }
    // Unchecked, as on any array; the Get and Set operations check.
    unsigned char& operator[](std::size_t i) noexcept { return fBytes[i]; }
    const unsigned char& operator[](std::size_t i) const noexcept { return fBytes[i]; }

    // Size changes. A size that stays keeps the storage. resize and
    // CleanGrow grow into storage that is half again as large as before when
    // the storage is outgrown, so that a block filled piece by piece (a
    // message, a document written through a stream) is copied a bounded
    // number of times; they grow in place while the storage suffices and
    // shrink in place (the bytes cut off wiped) while at least half of it
    // stays in use. Otherwise the block gets new storage, the kept bytes are
    // copied into it, and the old storage is wiped and freed. Bytes gained
    // are zero. A failed allocation throws std::bad_alloc and leaves the
    // block as it was.
    // `newSize` bytes, the first ones kept.
    void resize(std::size_t newSize);
    // `newSize` zero bytes.
    void CleanNew(std::size_t newSize);
    // At least `newSize` bytes, the old ones kept; never shrinks.
    void CleanGrow(std::size_t newSize);
    // Exchanges the storages; nothing is copied or freed.
    void swap(HBCISecByteBlock& other) noexcept;

    // Failure code of a character that is not a digit of the expected kind.
    static constexpr int32_t kBadDigit = -32765;

    // Reading numbers and bits. Each fails with 301 when a byte it needs lies
    // at or beyond the end of the block.
    uint8_t GetByte(uint32_t offset) const;
    // The byte n places before the last (n = 0: the last byte); 301 unless
    // n < size.
    uint8_t GetByteFromEnd(uint32_t n) const;
    int8_t GetSignedByte(uint32_t offset) const;
    int16_t GetShortBE(uint32_t offset) const;
    uint16_t GetUShortBE(uint32_t offset) const;
    uint32_t GetUInt24BE(uint32_t offset) const;
    int32_t GetLongBE(uint32_t offset) const;
    uint32_t GetULongBE(uint32_t offset) const;
    // Bit n counted from the most significant bit of byte 0: 0 or 1.
    uint8_t GetBit(uint32_t n) const;
    // Bit n counted from 1 at the least significant bit of the last byte:
    // 0 or 1; 301 for n = 0 and n > 8 * size.
    uint8_t GetBitFromEnd(uint32_t n) const;
    uint32_t CountSetBits() const;

    // Reading digits and text.
    // `digits` packed decimal nibbles from the high nibble of byte `offset`;
    // nibbles A-F are skipped but counted; wraps beyond 20 digits; 301.
    uint64_t GetBCDNumber(uint32_t offset, uint8_t digits) const;
    // The same nibbles as characters '0'-'9'; 301.
    CSecureStr255_AC GetBCDString(uint32_t offset, uint8_t digits) const;
    // `count` ASCII hexadecimal characters; another character fails with
    // -32765; 301.
    uint64_t GetHexTextNumber(uint32_t offset, uint8_t count) const;
    // `count` ASCII decimal digits; `significant` receives the number of
    // digits from the first non-zero digit on (0 when all are zero); another
    // character fails with -32765; 301.
    uint64_t GetDecimalTextNumber(uint32_t offset, uint8_t count, uint8_t& significant) const;
    // `length` bytes as text; 301 unless offset + length <= size, 101 when
    // length exceeds 255. The trailing trim removes NUL, 0xFF and blank from
    // the end and then cuts the text before its first NUL; the leading trim
    // then removes NUL, 0xFF and blank from the front.
    CSecureStr255_AC GetStr255(uint32_t offset, uint32_t length, HBCITrim trim) const;
    // GetStr255 over the whole block; 101 for a block of 256 bytes or more.
    CSecureStr255_AC AsStr255(HBCITrim trim) const;
    // The decimal value of the GetStr255 text; 0x80000000 (INT32_MIN) when the
    // text is empty or holds any character other than '0'-'9'.
    int32_t GetTextNumber(uint32_t offset, uint32_t length, HBCITrim trim) const;
    // 2 * count upper-case hexadecimal characters, high nibble first; a count
    // of 128 or more fails with -32001; 301.
    CStr255_AC GetHexString(uint32_t offset, uint32_t count) const;
    // GetHexString over the whole block; 101 for 256 bytes or more, -32001 for
    // 128 bytes or more.
    CStr255_AC AsHexString() const;

    // A new text object of all bytes decoded from `encoding`; null when the
    // bytes are not valid in it.
    std::unique_ptr<std::u16string> CreateCFString(cf::Encoding encoding) const;
    // True when all bytes are '0'-'9'; false at the first other byte; 301 for
    // a byte beyond the end met before that.
    bool IsDigitText(uint32_t offset, uint32_t length) const;
    // 301 unless offset + length <= size; true when every byte is NUL, 0xFF
    // or blank.
    bool IsBlankRange(uint32_t offset, uint32_t length) const;

    // Copies and checks.
    // `target` becomes exactly the `length` bytes at `offset`; 301 unless
    // offset + length <= size.
    void CopyRange(uint32_t offset, uint32_t length, HBCISecByteBlock& target) const;
    // A new block with those bytes, owned by the caller; same check.
    HBCISecByteBlock* NewRange(uint32_t offset, uint32_t length) const;
    // Luhn check digit over the nibbles of the whole block, every low nibble
    // a doubled position: 0..9.
    uint8_t ComputeLuhnCheckDigit() const;
    // Exclusive or of all nibbles: 0..15.
    uint8_t ComputeNibbleXOR() const;

    // Writing at an offset. Each grows the block with zeros to the end of
    // what it writes, then writes.
    void SetByte(uint8_t value, uint32_t offset);
    // The byte n places before the last; n must be below the size (301
    // otherwise).
    void SetByteFromEnd(uint8_t value, uint32_t n);
    void FillBytes(uint8_t value, uint32_t offset, uint32_t count);
    void SetULongBE(uint32_t value, uint32_t offset);
    // `value` as `digits` packed decimal nibbles from the high nibble of byte
    // `offset`, right-aligned and zero-padded; only the last `digits` digits
    // are kept; with an odd count the low nibble after the field keeps its
    // content. The block grows to offset + ceil(digits / 2).
    void SetBCDNumber(uint64_t value, uint32_t offset, uint8_t digits);
    // The characters of `text` as packed decimal nibbles, the rest of the
    // `digits` nibbles set to F; a character other than '0'-'9' fails with
    // -32765 and leaves the nibbles written before it.
    void SetBCDDigits(const char* text, uint32_t textLength, uint32_t offset, uint8_t digits);
    // A field of `fieldLength` bytes: the short string's characters
    // left-aligned, the rest `fill`; a field length of 0 does nothing.
    void SetStr255(const unsigned char* shortString, uint32_t offset, uint32_t fieldLength, uint8_t fill);
    // The same with the characters at the end of the field.
    void SetStr255RightAligned(const unsigned char* shortString, uint32_t offset, uint32_t fieldLength, uint8_t fill);
    void SetBytes(const void* source, uint32_t length, uint32_t offset);
    void SetBlock(const HBCISecByteBlock& other, uint32_t offset);
    // Sets or clears bit n (numbered as for GetBit); the block grows to
    // n / 8 + 1 bytes.
    void SetBit(bool value, uint32_t n);

    // Changing the layout.
    void Reverse();
    // offset > size fails with 301; otherwise the block grows by `length` and
    // the bytes from `offset` on move up by `length`. The gap's bytes are
    // left for the caller to write.
    void InsertGap(uint32_t offset, uint32_t length);
    void InsertByte(uint8_t value, uint32_t offset);

    // Appending at the old end.
    void AppendByte(uint8_t value);
    void AppendFill(uint8_t value, uint32_t count);
    void AppendUShortBE(uint16_t value);
    void AppendULongBE(uint32_t value);
    void AppendBCDDigits(const char* text, uint32_t textLength, uint8_t digits);
    // The short string's characters, no length byte, no padding.
    void AppendStr255(const unsigned char* shortString);
    void AppendStr255RightAligned(const unsigned char* shortString, uint32_t fieldLength, uint8_t fill);
    void AppendBytes(const void* source, uint32_t length);
    void AppendBlock(const HBCISecByteBlock& other);

    // The whole content of a file, in a new block owned by the caller; a
    // failure to open or read the file is thrown with its code.
    static HBCISecByteBlock* NewFromFile(const char* path);
    // The text's characters encoded in `encoding`, in a new block owned by
    // the caller; null when the text is null or a character cannot be
    // expressed in the encoding.
    static HBCISecByteBlock* NewFromCFString(const std::u16string* string, cf::Encoding encoding);

    // BER-TLV.
    // Parses the header at `offset`. 301 when the header runs past the end
    // of the block; -32001 for the indefinite length form and lengths of
    // three or more bytes (ber on). The value bytes are not checked here.
    CTLVSpec GetTLVSpec(uint32_t offset, bool ber) const;
    // Parses the whole block as the content of one constructed object into a
    // new tree owned by the caller (release it with its Release operation).
    // Fails with 301 or -32001 on a malformed header or a value that runs
    // past the end of the block; no tree is left behind then.
    CTLVObject* NewTLVObject(bool ber) const;
    // tag, the length byte 0x01, value.
    void AppendTLVByte(uint8_t tag, uint8_t value);
    // Below 0x80: one byte; below 0x100: 0x81 and one byte; otherwise 0x82
    // and two bytes, most significant first.
    void AppendBERLength(uint16_t length);
    // tag, the BER length of the field, then a SetStr255 field of that many
    // bytes.
    void AppendTLVString(uint8_t tag, const unsigned char* shortString, uint16_t fieldLength, uint8_t fill);
    void AppendTLVBytes(uint8_t tag, const void* source, uint16_t length);
    // 101 for a block longer than 0xFFFF bytes.
    void AppendTLVBlock(uint8_t tag, const HBCISecByteBlock& other);

private:
    // `newSize` bytes of no particular content (the old ones when the size
    // stays).
    void New(std::size_t newSize);
    // `length` bytes copied from `source` (zeros for a null source).
    void Assign(const unsigned char* source, std::size_t length);
    // Replaces the storage by `newSize` zero bytes, the first `keep` bytes
    // copied from the old storage, which is wiped and freed.
    void Reallocate(std::size_t newSize, std::size_t keep);
    // `newSize` bytes, the first ones kept, in the storage there is when it
    // suffices (see resize).
    void GrowOrShrink(std::size_t newSize);
    // Makes the block at least `newSize` bytes long; new bytes are zero.
    void GrowWithZeros(uint64_t newSize);
    // Throws 301 unless [offset, offset + length) lies inside the block.
    void RequireRange(uint64_t offset, uint64_t length) const;

    unsigned char* fBytes = nullptr;
    std::size_t fSize = 0;
    // Bytes of storage at fBytes; those from fSize on are always zero.
    std::size_t fCapacity = 0;
};
