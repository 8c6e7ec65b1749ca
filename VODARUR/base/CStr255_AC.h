// Short strings: one length byte n followed by n characters, no terminator.
// The characters are Mac OS Roman text. They are the kernel's text type, the
// key type of its ordered maps and the text layout of the flat interface.
//
// Positions are 1-based: position 0 is the length byte, position 1 the first
// character. A CStr255_AC converts implicitly to `unsigned char*`, so
// `s[0]` is its length byte and `s[pos]` the character at position pos,
// and it can be passed to every CPascalStr_AC operation.
//
// Counts, positions and maximum lengths are bytes (0-255). Larger values are
// clamped to 255 and negative ones to 0, so no operation writes beyond a
// 256-byte buffer; a smaller buffer must be given its own maximum.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "cf/TextEncoding.h"

// The operations on short strings of any capacity, as static functions on
// raw short-string buffers. Those that write take the buffer's maximum
// length where a short string of less than 255 characters could be given.
class CPascalStr_AC {
public:
    using StringPtr = unsigned char*;
    using ConstStringPtr = const unsigned char*;
    static constexpr int32_t kMaxLength = 255;

    // Into a short string. A null source counts as the empty string.
    static void AssignMax(StringPtr dst, ConstStringPtr src, int32_t max);
    static void AssignCStringMax(StringPtr dst, const char* text, int32_t max);
    // n raw bytes become the characters (n clamped to 0..255).
    static void AssignBytes(StringPtr dst, const void* bytes, int32_t n);
    static void AssignStdStringMax(StringPtr dst, std::string_view text, int32_t max);
    // A text object converted to `encoding`. dst is emptied first; a text
    // longer than `max` UTF-16 units is first cut to its first `max` units;
    // false (dst empty) when a character cannot be expressed in `encoding` or
    // the encoded form is longer than `max` bytes. A null pointer gives false.
    static bool AssignCFString(StringPtr dst, const std::u16string* string, cf::Encoding encoding, int32_t max);
    static bool AssignCFString(StringPtr dst, std::u16string_view string, cf::Encoding encoding, int32_t max);

    // Out of a short string.
    // All characters and a terminator into dst (which must hold 256 bytes);
    // nothing when dst is null.
    static void ToCString(ConstStringPtr src, char* dst);
    // At most `max` characters and a terminator (dst holds max + 1 bytes).
    static void CopyToCString(char* dst, ConstStringPtr src, int32_t max);
    // A C string into a C buffer: at most `max` characters and a terminator.
    static void CopyCStringMax(char* dst, const char* text, int32_t max);
    static void CopyTo(ConstStringPtr src, StringPtr dst);
    static void CopyToMax(ConstStringPtr src, StringPtr dst, int32_t max);
    // At most `max` characters, no length byte and no terminator.
    static void CopyCharsTo(ConstStringPtr src, void* dst, int32_t max);
    static std::string ToStdString(ConstStringPtr src);
    // The text decoded from Mac OS Roman and encoded in UTF-8.
    static std::string ToUTF8StdString(ConstStringPtr src);
    // Decimal number at the start: leading white space skipped, optional
    // sign, digits, the rest ignored; 0 when there is no number. Values
    // outside the result type saturate.
    static int32_t ToLong(ConstStringPtr src);
    static int64_t ToLongLong(ConstStringPtr src);

    // -1, 0 or 1: both ranges decoded from Mac OS Roman and compared literally
    // by UTF-16 code units, a proper prefix sorting first.
    static int CompareBytes(const void* a, const void* b, std::size_t alen, std::size_t blen);

    // Editing in place.
    // Inserts n bytes before position pos (past the end appends); characters
    // pushed beyond `max` are dropped first, then the inserted bytes are cut.
    // A null source changes nothing.
    static void InsertBytes(StringPtr s, const void* bytes, int32_t n, int32_t pos, int32_t max);
    static void InsertCString(StringPtr s, const char* text, int32_t pos, int32_t max = kMaxLength);
    static void Insert(StringPtr s, ConstStringPtr src, int32_t pos, int32_t max = kMaxLength);
    // Removes `count` characters from position pos; a range past the end cuts
    // after pos - 1; pos 0, count 0 or pos past the end change nothing.
    static void Delete(StringPtr s, int32_t pos, int32_t count);
    // Position of the first occurrence beginning at or after `start`; 0 when
    // none or `start` lies past the end. The search stops at a NUL character
    // inside s; an empty pattern is found at `start`.
    static int32_t PosCString(ConstStringPtr s, const char* text, int32_t start = 1);
    static int32_t Pos(ConstStringPtr s, ConstStringPtr pattern, int32_t start = 1);
    static int32_t PosChar(ConstStringPtr s, char c, int32_t start = 1);
    // Characters from pos to the end, at most `count`; 0 when pos lies past the end.
    static int32_t ClampCount(ConstStringPtr s, int32_t pos, int32_t count);
    // Locale-free upper-casing of the Mac OS Roman text. Throws -32002 (s
    // unchanged) when the result does not fit into `max` characters or has a
    // character that Mac OS Roman lacks.
    static void UpperCase(StringPtr s, int32_t max = kMaxLength);
    // Blanks are 0x20 only.
    static void Trim(StringPtr s);
    static void TrimLeft(StringPtr s);
    static void TrimRight(StringPtr s);
    static void TrimRightChar(StringPtr s, char c);
    static void TrimLeadingZeros(StringPtr s);
    static void ReduceLeadingBlanks(StringPtr s);
    static void ReduceTrailingBlanks(StringPtr s);
    static void CollapseDoubleBlanks(StringPtr s);
    // Tab and 0xCA become a blank, CR and LF become `replacement`, every other
    // character below 0x20 is removed.
    static void NormalizeWhitespace(StringPtr s, char replacement);
};

// A short string of capacity M - 1 in M bytes.
template <std::size_t M>
class TemplatePascalStr : public CPascalStr_AC {
    static_assert(M >= 1 && M <= 256, "a short string holds at most 255 characters");

public:
    static constexpr uint8_t kCapacity = static_cast<uint8_t>(M - 1);

    TemplatePascalStr() noexcept : fStr{} {}
    TemplatePascalStr(const char* text) noexcept : fStr{} { AssignCStringMax(fStr, text, kCapacity); }
    TemplatePascalStr(const unsigned char* shortString) noexcept : fStr{} { AssignMax(fStr, shortString, kCapacity); }
    explicit TemplatePascalStr(std::string_view text) noexcept : fStr{} { AssignStdStringMax(fStr, text, kCapacity); }

    // The raw short string: [0] is the length byte.
    operator unsigned char*() noexcept { return fStr; }
    operator const unsigned char*() const noexcept { return fStr; }
    unsigned char* Pascal() noexcept { return fStr; }
    const unsigned char* Pascal() const noexcept { return fStr; }

    uint8_t Length() const noexcept { return fStr[0]; }
    bool IsEmpty() const noexcept { return fStr[0] == 0; }
    // Sets the length byte (clamped to the capacity); characters are kept.
    void SetLength(std::size_t n) noexcept { fStr[0] = static_cast<unsigned char>(n > kCapacity ? kCapacity : n); }
    // First character (not terminated).
    char* Chars() noexcept { return reinterpret_cast<char*>(fStr + 1); }
    const char* Chars() const noexcept { return reinterpret_cast<const char*>(fStr + 1); }
    std::string_view View() const noexcept { return {Chars(), fStr[0]}; }
    // The character at 1-based position pos; 0 when pos is not a position.
    unsigned char CharAt(std::size_t pos) const noexcept { return pos >= 1 && pos <= fStr[0] ? fStr[pos] : 0; }

protected:
    unsigned char fStr[M];
};

// A short string of capacity 255 in exactly 256 bytes; a plain value type.
class CStr255_AC : public TemplatePascalStr<256> {
public:
    using TemplatePascalStr<256>::TemplatePascalStr;
    CStr255_AC() noexcept = default;
    CStr255_AC(const CStr255_AC&) noexcept = default;
    CStr255_AC& operator=(const CStr255_AC&) noexcept = default;
    ~CStr255_AC() = default;

    // Copies length byte and characters; null gives "".
    static void Assign(StringPtr dst, ConstStringPtr src);
    // C string cut after 255 characters; null gives "".
    static void AssignCString(StringPtr dst, const char* text);
    // UTF-8 to Mac OS Roman, at most 255 characters; "" when the text is not
    // valid UTF-8, has a character Mac OS Roman lacks or does not fit.
    static CStr255_AC FromUTF8CString(const char* text);
    static CStr255_AC FromLong(int32_t value);
    static CStr255_AC FromULong(uint32_t value);
    static CStr255_AC FromLongLong(int64_t value);

    // CompareBytes of the two short strings; null counts as "".
    static int Compare(ConstStringPtr a, ConstStringPtr b);
    static int CompareCString(ConstStringPtr a, const char* text);
    static int CompareChar(ConstStringPtr a, char c);

    // Concatenations; results are cut after 255 characters.
    static CStr255_AC Concat(ConstStringPtr a, ConstStringPtr b);
    static CStr255_AC ConcatPascal(ConstStringPtr a, ConstStringPtr b);
    static CStr255_AC ConcatCString(ConstStringPtr a, const char* text);
    static CStr255_AC ConcatChar(ConstStringPtr a, char c);
    static CStr255_AC ConcatFromCString(const char* text, ConstStringPtr b);

    // Equal bytes and the Compare order (the order of maps keyed by short strings).
    friend bool operator==(const CStr255_AC& a, const CStr255_AC& b) noexcept { return a.View() == b.View(); }
    friend std::strong_ordering operator<=>(const CStr255_AC& a, const CStr255_AC& b) noexcept
    {
        return Compare(a, b) <=> 0;
    }
};

static_assert(sizeof(CStr255_AC) == 256);
static_assert(alignof(CStr255_AC) == 1);
static_assert(std::is_standard_layout_v<CStr255_AC>);
static_assert(std::is_trivially_copyable_v<CStr255_AC>);

// A short string for PINs, passwords and TANs: the layout of CStr255_AC, and
// all 256 bytes are zeroed before it is overwritten and when it is destroyed.
class HBCISecByteBlock;

class CSecureStr255_AC : public CStr255_AC {
public:
    CSecureStr255_AC() noexcept = default;
    CSecureStr255_AC(const CSecureStr255_AC& other) noexcept;
    CSecureStr255_AC(const unsigned char* shortString) noexcept;
    CSecureStr255_AC(const char* text) noexcept;
    // Bytes and their count (clamped to 0..255).
    CSecureStr255_AC(const void* bytes, int32_t length) noexcept;
    // The block's bytes as text; a block of 256 bytes or more fails with 101.
    // Defined beside the byte block.
    explicit CSecureStr255_AC(const HBCISecByteBlock& block);
    ~CSecureStr255_AC();

    CSecureStr255_AC& operator=(const CSecureStr255_AC& other) noexcept;
    CSecureStr255_AC& operator=(const unsigned char* shortString) noexcept;
    CSecureStr255_AC& operator=(const char* text) noexcept;

    // Zeroes all 256 bytes (the empty string).
    void Wipe() noexcept;
};

static_assert(sizeof(CSecureStr255_AC) == 256);

// Re-encodes a byte string from one encoding into another; "" when the text
// is not valid in `from`, cannot be expressed in `to`, or memory runs out.
std::string ConvertStdStringEncoding(const std::string& text, cf::Encoding from, cf::Encoding to);

// The pieces between `separator` characters, in order. Every separator ends
// a piece (an empty one too); the rest after the last separator is a piece
// only when it is not empty: "a,,b," gives "a", "", "b"; "" gives nothing.
std::vector<std::string> SplitStdString(const std::string& text, char separator);
