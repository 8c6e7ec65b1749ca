/*
 * Implements strings of at most 255 bytes whose first byte holds the length and whose characters
 * start at index 1. The static functions of CPascalStr_AC work on raw buffers: ViewOf turns a null
 * source into empty text, assignments store through SetBytes, insertions meet in InsertBytes and
 * trimming ends in Delete. Positions count from 1, and a search answers 0 for not found.
 * CStr255_AC builds values, comparisons and concatenations on these, and CSecureStr255_AC adds
 * wiping on assignment and destruction. A destination must have room for the length byte plus the
 * given maximum.
 */
#include "CStr255_AC.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <optional>

#include "CException_AC.h"
#include "HBCISecByteBlock.h"

namespace {

using StringPtr = CPascalStr_AC::StringPtr;
using ConstStringPtr = CPascalStr_AC::ConstStringPtr;

constexpr int32_t kMax = CPascalStr_AC::kMaxLength;

// Arguments that are bytes by contract, clamped so that no write can leave a
// 256-byte buffer.
uint8_t ClampByte(int32_t v)
{
    // Negative values become 0 and values above 255 become 255, so a limit of -1 yields an empty
    // result rather than an unlimited one.
    return static_cast<uint8_t>(std::clamp<int32_t>(v, 0, kMax));
}

std::size_t CStringLength(const char* text, std::size_t limit)
{
    // strnlen stops at the limit, so a text without a terminator is read no further than that.
    return text ? strnlen(text, limit) : 0;
}

std::string_view ViewOf(ConstStringPtr s)
{
    // The view points into the caller's buffer and holds the length as it was when the view was
    // made; it must not be used after that buffer is gone.
    return s ? std::string_view(reinterpret_cast<const char*>(s + 1), s[0]) : std::string_view();
}

void SetBytes(StringPtr dst, const void* bytes, std::size_t n)
{
    // memmove, because source and destination may overlap, as when a string is assigned to itself
    // with a smaller maximum. The length byte is written last, after the source has been read. n
    // must not exceed 255, which the callers ensure.
    if (n > 0)
        std::memmove(dst + 1, bytes, n);
    dst[0] = static_cast<unsigned char>(n);
}

// Reads a decimal number and pins it to the limits of Int when it is too large. Text without
// digits, empty text and null give 0.
template <class Int>
Int ParseDecimal(ConstStringPtr src)
{
    // What scanf's %d conversions accept: white space, an optional sign,
    // then digits; anything after the digits is ignored.
    const std::string_view text = ViewOf(src);
    std::size_t i = 0;
    // The range from tab to carriage return covers the control characters that count as white
    // space in C: tab, line feed, vertical tab, form feed and return.
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    using Wide = std::conditional_t<std::is_signed_v<Int>, int64_t, uint64_t>;
    constexpr Wide kLimitHigh = std::numeric_limits<Int>::max();
    const Wide limitLow = static_cast<Wide>(std::numeric_limits<Int>::min());
    // Accumulate towards the sign so that the most negative value is exact.
    Wide value = 0;
    bool saturated = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        // Once the limit is reached further digits are passed over, so the value stays pinned.
        if (saturated)
            continue;
        const int digit = text[i] - '0';
        if (!negative) {
            // Tests before multiplying, so nothing overflows. For 32 bits and value 214748364,
            // digit 7 gives (2147483647 - 7) / 10 = 214748364, not exceeded, and the result is
            // 2147483647; digit 8 gives 214748363, exceeded, and the value is pinned.
            if (value > (kLimitHigh - digit) / 10) {
                value = kLimitHigh;
                saturated = true;
            } else {
                value = value * 10 + digit;
            }
        } else {
            // The mirror image for negative numbers: at -214748364 digit 8 still fits and gives
            // exactly -2147483648, while digit 9 pins the value there.
            if (value < (limitLow + digit) / 10) {
                value = limitLow;
                saturated = true;
            } else {
                value = value * 10 - digit;
            }
        }
    }
    return static_cast<Int>(value);
}

// Searches from the 1-based position start and answers a 1-based position. An empty pattern
// matches at once and answers start itself, provided start lies within the text.
int32_t FindFrom(std::string_view s, std::string_view pattern, int32_t start)
{
    // A NUL inside the text ends the searchable part.
    if (const auto nul = s.find('\0'); nul != std::string_view::npos)
        s = s.substr(0, nul);
    // Also catches empty text, for which no start is valid, and keeps the subtraction below from
    // going under zero.
    if (start < 1 || static_cast<std::size_t>(start) > s.size())
        return 0;
    const auto at = s.find(pattern, static_cast<std::size_t>(start - 1));
    return at == std::string_view::npos ? 0 : static_cast<int32_t>(at + 1);
}

} // namespace

void CPascalStr_AC::AssignMax(StringPtr dst, ConstStringPtr src, int32_t max)
{
    const std::string_view text = ViewOf(src);
    // The text is cut to the maximum without notice, in contrast to UpperCase, which throws.
    SetBytes(dst, text.data(), std::min<std::size_t>(text.size(), ClampByte(max)));
}

void CPascalStr_AC::AssignCStringMax(StringPtr dst, const char* text, int32_t max)
{
    const uint8_t limit = ClampByte(max);
    SetBytes(dst, text, CStringLength(text, limit));
}

void CPascalStr_AC::AssignBytes(StringPtr dst, const void* bytes, int32_t n)
{
    // A null pointer gives an empty string whatever n says.
    SetBytes(dst, bytes, bytes ? ClampByte(n) : 0);
}

void CPascalStr_AC::AssignStdStringMax(StringPtr dst, std::string_view text, int32_t max)
{
    SetBytes(dst, text.data(), std::min<std::size_t>(text.size(), ClampByte(max)));
}

bool CPascalStr_AC::AssignCFString(StringPtr dst, const std::u16string* string, cf::Encoding encoding, int32_t max)
{
    dst[0] = 0;
    if (string == nullptr)
        return false;
    return AssignCFString(dst, std::u16string_view(*string), encoding, max);
}

bool CPascalStr_AC::AssignCFString(StringPtr dst, std::u16string_view string, cf::Encoding encoding, int32_t max)
{
    // The destination is emptied first, so each failure leaves an empty string and never the old
    // text.
    dst[0] = 0;
    const uint8_t limit = ClampByte(max);
    // Cuts by UTF-16 units before encoding. An encoding that needs more than one byte per unit can
    // still exceed the limit, which is why the byte count is checked again below and refused
    // instead of cut.
    if (string.size() > limit)
        string = string.substr(0, limit);
    const auto bytes = cf::EncodeText(string, encoding);
    if (!bytes || bytes->size() > limit)
        return false;
    SetBytes(dst, bytes->data(), bytes->size());
    return true;
}

// Writes up to 255 characters plus the terminator, so dst needs 256 bytes unless the source is
// known to be shorter. Zero bytes within the text are copied too and end it early for C functions.
void CPascalStr_AC::ToCString(ConstStringPtr src, char* dst)
{
    if (dst == nullptr)
        return;
    const std::string_view text = ViewOf(src);
    if (!text.empty())
        std::memmove(dst, text.data(), text.size());
    dst[text.size()] = '\0';
}

void CPascalStr_AC::CopyToCString(char* dst, ConstStringPtr src, int32_t max)
{
    if (dst == nullptr)
        return;
    const std::string_view text = ViewOf(src);
    const std::size_t n = std::min<std::size_t>(text.size(), ClampByte(max));
    if (n > 0)
        std::memmove(dst, text.data(), n);
    // The terminator comes on top of the maximum: dst needs max + 1 bytes.
    dst[n] = '\0';
}

void CPascalStr_AC::CopyCStringMax(char* dst, const char* text, int32_t max)
{
    if (dst == nullptr)
        return;
    // The length is measured only up to the maximum, so the source need not be terminated within
    // it.
    const std::size_t n = CStringLength(text, ClampByte(max));
    if (n > 0)
        std::memmove(dst, text, n);
    dst[n] = '\0';
}

void CPascalStr_AC::CopyTo(ConstStringPtr src, StringPtr dst)
{
    if (dst == nullptr)
        return;
    const std::string_view text = ViewOf(src);
    SetBytes(dst, text.data(), text.size());
}

void CPascalStr_AC::CopyToMax(ConstStringPtr src, StringPtr dst, int32_t max)
{
    if (dst == nullptr)
        return;
    AssignMax(dst, src, max);
}

// Copies bare characters: neither a length byte nor a terminator is written, and nothing beyond
// the copied characters is touched. The caller has to take the count from the source and max.
void CPascalStr_AC::CopyCharsTo(ConstStringPtr src, void* dst, int32_t max)
{
    if (dst == nullptr)
        return;
    const std::string_view text = ViewOf(src);
    const std::size_t n = std::min<std::size_t>(text.size(), ClampByte(max));
    if (n > 0)
        std::memmove(dst, text.data(), n);
}

std::string CPascalStr_AC::ToStdString(ConstStringPtr src)
{
    return std::string(ViewOf(src));
}

std::string CPascalStr_AC::ToUTF8StdString(ConstStringPtr src)
{
    // A conversion that fails comes back as an empty string, the same as for empty input.
    return ConvertStdStringEncoding(ToStdString(src), cf::Encoding::MacRoman, cf::Encoding::UTF8);
}

int32_t CPascalStr_AC::ToLong(ConstStringPtr src)
{
    return ParseDecimal<int32_t>(src);
}

int64_t CPascalStr_AC::ToLongLong(ConstStringPtr src)
{
    return ParseDecimal<int64_t>(src);
}

int CPascalStr_AC::CompareBytes(const void* a, const void* b, std::size_t alen, std::size_t blen)
{
    // Mac OS Roman decodes every byte to one BMP character, so the texts'
    // code units can be compared byte by byte without building them.
    const auto* pa = static_cast<const uint8_t*>(a);
    const auto* pb = static_cast<const uint8_t*>(b);
    if (pa == nullptr)
        alen = 0;
    if (pb == nullptr)
        blen = 0;
    const std::size_t n = std::min(alen, blen);
    for (std::size_t i = 0; i < n; ++i) {
        const char16_t ca = cf::MacRomanToUnicode(pa[i]);
        const char16_t cb = cf::MacRomanToUnicode(pb[i]);
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    // With an equal common part the shorter text comes first; "AB" sorts before "ABC".
    return alen == blen ? 0 : (alen < blen ? -1 : 1);
}

// Opens a gap at pos and fills it, cutting the result to max. Inserting "xy" at 3 into "ABCDE"
// with max 6 gives at = 2, count = 2 and tail = min(3, 2) = 2, hence "ABxyCD".
void CPascalStr_AC::InsertBytes(StringPtr s, const void* bytes, int32_t n, int32_t pos, int32_t max)
{
    if (bytes == nullptr)
        return;
    const std::size_t limit = ClampByte(max);
    std::size_t count = ClampByte(n);
    std::size_t length = s[0];
    // Positions below 1 insert at the front, and positions past the end are pulled back to the
    // end, so 256 appends to any string.
    std::size_t at = static_cast<std::size_t>(std::clamp<int32_t>(pos, 1, kMax + 1)) - 1;
    if (at > length)
        at = length;
    if (at >= limit) {
        // Nothing inserted at or after the limit survives the cut.
        s[0] = static_cast<unsigned char>(std::min(length, limit));
        return;
    }
    // The inserted bytes may lie inside s itself: keep a copy.
    unsigned char insert[256];
    // Cutting count first keeps limit - at - count from going below zero in the tail computation.
    count = std::min(count, limit - at);
    std::memcpy(insert, bytes, count);
    // Characters that move beyond the limit are dropped first.
    const std::size_t tail = std::min(length - at, limit - at - count);
    // The tail has to move before the gap is filled, since the new characters overwrite its old
    // place. The ranges may overlap, hence memmove.
    std::memmove(s + 1 + at + count, s + 1 + at, tail);
    std::memcpy(s + 1 + at, insert, count);
    s[0] = static_cast<unsigned char>(at + count + tail);
}

void CPascalStr_AC::InsertCString(StringPtr s, const char* text, int32_t pos, int32_t max)
{
    if (text == nullptr)
        return;
    InsertBytes(s, text, static_cast<int32_t>(CStringLength(text, kMax)), pos, max);
}

void CPascalStr_AC::Insert(StringPtr s, ConstStringPtr src, int32_t pos, int32_t max)
{
    if (src == nullptr)
        return;
    InsertBytes(s, src + 1, src[0], pos, max);
}

void CPascalStr_AC::Delete(StringPtr s, int32_t pos, int32_t count)
{
    const int32_t length = s[0];
    // A position outside the string or a count of 0 or less changes nothing; the trimming
    // functions rely on this when there is nothing to remove.
    if (pos < 1 || count <= 0 || pos > length)
        return;
    // Reaching the last character or going beyond it only shortens the string. The comparison is
    // written as a subtraction because pos + count could overflow for a large count.
    if (count > length - pos) {
        s[0] = static_cast<unsigned char>(pos - 1);
        return;
    }
    // Closes the gap: deleting 2 at position 2 from "ABCDE" moves 5 - 2 - 2 + 1 = 2 characters,
    // "DE", down to position 2 and leaves "ADE".
    std::memmove(s + pos, s + pos + count, static_cast<std::size_t>(length - pos - count + 1));
    s[0] = static_cast<unsigned char>(length - count);
}

int32_t CPascalStr_AC::PosCString(ConstStringPtr s, const char* text, int32_t start)
{
    // A null text acts as an empty pattern, so the answer is start when start lies within the
    // text.
    return FindFrom(ViewOf(s), text ? std::string_view(text) : std::string_view(), start);
}

int32_t CPascalStr_AC::Pos(ConstStringPtr s, ConstStringPtr pattern, int32_t start)
{
    return FindFrom(ViewOf(s), ViewOf(pattern), start);
}

int32_t CPascalStr_AC::PosChar(ConstStringPtr s, char c, int32_t start)
{
    return FindFrom(ViewOf(s), std::string_view(&c, 1), start);
}

int32_t CPascalStr_AC::ClampCount(ConstStringPtr s, int32_t pos, int32_t count)
{
    const int32_t length = s ? s[0] : 0;
    if (pos < 1 || pos > length || count <= 0)
        return 0;
    // The count is limited to what the string holds from pos on: length 10, pos 8 and count 5 give
    // 3.
    return std::min(count, length - pos + 1);
}

void CPascalStr_AC::UpperCase(StringPtr s, int32_t max)
{
    // Upper-casing happens in Unicode and the result is encoded back, so accented letters are
    // covered and the length may change. s is written only after all checks have passed, so a
    // failure leaves it as it was.
    std::optional<std::string> bytes;
    try {
        std::u16string text;
        text.reserve(s[0]);
        for (int i = 1; i <= s[0]; ++i)
            text.push_back(cf::MacRomanToUnicode(s[i]));
        bytes = cf::EncodeText(cf::UpperCase(text), cf::Encoding::MacRoman);
    } catch (const std::bad_alloc&) {
        ThrowACMemFullError();
    }
    // The whole upper-cased text must fit; it is never cut.
    if (!bytes || bytes->size() > ClampByte(max))
        ThrowACError(ACErr::kStringTooLong);
    SetBytes(s, bytes->data(), bytes->size());
}

void CPascalStr_AC::Trim(StringPtr s)
{
    TrimRight(s);
    TrimLeft(s);
}

namespace {
// Length of the run of `c` at the start of s.
int32_t LeadingRun(const unsigned char* s, unsigned char c)
{
    int32_t n = 0;
    while (n < s[0] && s[n + 1] == c)
        ++n;
    return n;
}
} // namespace

void CPascalStr_AC::TrimLeft(StringPtr s)
{
    Delete(s, 1, LeadingRun(s, ' '));
}

void CPascalStr_AC::TrimRight(StringPtr s)
{
    TrimRightChar(s, ' ');
}

void CPascalStr_AC::TrimRightChar(StringPtr s, char c)
{
    int32_t from = s[0];
    while (from >= 1 && s[from] == static_cast<unsigned char>(c))
        --from;
    // from ends on the last character to keep, or 0 when the whole string goes. With no match the
    // count is 0 and Delete does nothing.
    Delete(s, from + 1, s[0] - from);
}

void CPascalStr_AC::TrimLeadingZeros(StringPtr s)
{
    // No digit is spared: "007" becomes "7", and "000" becomes empty.
    Delete(s, 1, LeadingRun(s, '0'));
}

void CPascalStr_AC::ReduceLeadingBlanks(StringPtr s)
{
    // Keeps one leading blank of several: three blanks before "AB" give n = 3, and deleting 2 at
    // position 2 leaves one. A string of blanks alone becomes empty.
    const int32_t n = LeadingRun(s, ' ');
    if (n == s[0])
        s[0] = 0;
    else if (n > 1)
        Delete(s, 2, n - 1);
}

void CPascalStr_AC::ReduceTrailingBlanks(StringPtr s)
{
    int32_t from = s[0];
    while (from >= 1 && s[from] == ' ')
        --from;
    const int32_t n = s[0] - from;
    if (from == 0)
        s[0] = 0;
    else if (n > 1)
        Delete(s, from + 2, n - 1);
}

void CPascalStr_AC::CollapseDoubleBlanks(StringPtr s)
{
    std::size_t out = 1;
    bool previousBlank = false;
    // Packs the string in place. The write index never passes the read index, so no unread
    // character is overwritten; the first blank of each run is kept.
    for (std::size_t in = 1; in <= s[0]; ++in) {
        const bool blank = s[in] == ' ';
        if (!(blank && previousBlank))
            s[out++] = s[in];
        previousBlank = blank;
    }
    s[0] = static_cast<unsigned char>(out - 1);
}

void CPascalStr_AC::NormalizeWhitespace(StringPtr s, char replacement)
{
    std::size_t out = 1;
    for (std::size_t in = 1; in <= s[0]; ++in) {
        const unsigned char c = s[in];
        // 0xCA is the no-break space in Mac OS Roman. Control characters other than tab, return
        // and line feed are dropped, and a return followed by a line feed yields two replacements.
        if (c == '\t' || c == 0xCA)
            s[out++] = ' ';
        else if (c == '\r' || c == '\n')
            s[out++] = static_cast<unsigned char>(replacement);
        else if (c >= 0x20)
            s[out++] = c;
    }
    s[0] = static_cast<unsigned char>(out - 1);
}

void CStr255_AC::Assign(StringPtr dst, ConstStringPtr src)
{
    AssignMax(dst, src, kMax);
}

void CStr255_AC::AssignCString(StringPtr dst, const char* text)
{
    AssignCStringMax(dst, text, kMax);
}

CStr255_AC CStr255_AC::FromUTF8CString(const char* text)
{
    CStr255_AC result;
    if (text == nullptr)
        return result;
    // Text that is not valid UTF-8 or has no Mac OS Roman form gives an empty string, while longer
    // text is cut to 255 characters.
    const auto decoded = cf::DecodeText(text, cf::Encoding::UTF8);
    if (decoded)
        AssignCFString(result, std::u16string_view(*decoded), cf::Encoding::MacRoman, kMax);
    return result;
}

CStr255_AC CStr255_AC::FromLong(int32_t value)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%" PRId32, value);
    return CStr255_AC(buffer);
}

CStr255_AC CStr255_AC::FromULong(uint32_t value)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%" PRIu32, value);
    return CStr255_AC(buffer);
}

CStr255_AC CStr255_AC::FromLongLong(int64_t value)
{
    // The longest value, -9223372036854775808, takes 20 characters and a terminator, so 32 bytes
    // always hold it.
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%" PRId64, value);
    return CStr255_AC(buffer);
}

int CStr255_AC::Compare(ConstStringPtr a, ConstStringPtr b)
{
    const std::string_view va = ViewOf(a);
    const std::string_view vb = ViewOf(b);
    return CompareBytes(va.data(), vb.data(), va.size(), vb.size());
}

int CStr255_AC::CompareCString(ConstStringPtr a, const char* text)
{
    const std::string_view va = ViewOf(a);
    // The C string is measured in full, not cut to 255, so a longer text with the same beginning
    // compares as greater.
    return CompareBytes(va.data(), text, va.size(), text ? std::strlen(text) : 0);
}

int CStr255_AC::CompareChar(ConstStringPtr a, char c)
{
    const std::string_view va = ViewOf(a);
    return CompareBytes(va.data(), &c, va.size(), 1);
}

CStr255_AC CStr255_AC::Concat(ConstStringPtr a, ConstStringPtr b)
{
    CStr255_AC result(a);
    // Position 256 lies past the end of any string, so this appends; what would go beyond 255
    // characters is dropped.
    Insert(result, b, kMax + 1);
    return result;
}

CStr255_AC CStr255_AC::ConcatPascal(ConstStringPtr a, ConstStringPtr b)
{
    return Concat(a, b);
}

CStr255_AC CStr255_AC::ConcatCString(ConstStringPtr a, const char* text)
{
    CStr255_AC result(a);
    InsertCString(result, text, kMax + 1);
    return result;
}

CStr255_AC CStr255_AC::ConcatChar(ConstStringPtr a, char c)
{
    CStr255_AC result(a);
    InsertBytes(result, &c, 1, kMax + 1, kMax);
    return result;
}

CStr255_AC CStr255_AC::ConcatFromCString(const char* text, ConstStringPtr b)
{
    CStr255_AC result(text);
    Insert(result, b, kMax + 1);
    return result;
}

CSecureStr255_AC::CSecureStr255_AC(const CSecureStr255_AC& other) noexcept : CStr255_AC()
{
    // Copies the length byte and the characters in use; bytes beyond the length in the other
    // buffer are not carried over.
    Assign(fStr, other.fStr);
}

CSecureStr255_AC::CSecureStr255_AC(const unsigned char* shortString) noexcept : CStr255_AC()
{
    Assign(fStr, shortString);
}

CSecureStr255_AC::CSecureStr255_AC(const char* text) noexcept : CStr255_AC()
{
    AssignCString(fStr, text);
}

CSecureStr255_AC::CSecureStr255_AC(const void* bytes, int32_t length) noexcept : CStr255_AC()
{
    AssignBytes(fStr, bytes, length);
}

CSecureStr255_AC::~CSecureStr255_AC()
{
    Wipe();
}

void CSecureStr255_AC::Wipe() noexcept
{
    // Covers the entire buffer and not just the current length, since a longer earlier text may
    // still lie behind it.
    SecureWipe(fStr, sizeof fStr);
}

CSecureStr255_AC& CSecureStr255_AC::operator=(const CSecureStr255_AC& other) noexcept
{
    // Passing fStr selects the short-string overload, whose pointer comparison also catches an
    // object assigned to itself.
    return *this = other.fStr;
}

CSecureStr255_AC& CSecureStr255_AC::operator=(const unsigned char* shortString) noexcept
{
    if (shortString == fStr)
        return *this;
    // The source may lie inside this buffer; move it aside (and wipe the
    // copy) before the wipe.
    unsigned char copy[256];
    Assign(copy, shortString);
    // Without this wipe a shorter new text would leave the end of the old one in the buffer.
    Wipe();
    Assign(fStr, copy);
    SecureWipe(copy, sizeof copy);
    return *this;
}

CSecureStr255_AC& CSecureStr255_AC::operator=(const char* text) noexcept
{
    // The text may point into this object's own buffer, so it is moved aside before the wipe, and
    // the temporary copy is wiped as well.
    unsigned char copy[256];
    AssignCString(copy, text);
    Wipe();
    Assign(fStr, copy);
    SecureWipe(copy, sizeof copy);
    return *this;
}

std::string ConvertStdStringEncoding(const std::string& text, cf::Encoding from, cf::Encoding to)
{
    try {
        auto converted = cf::ConvertText(text, from, to);
        // Unconvertible text and exhausted memory both give an empty string, so a caller cannot
        // tell them from empty input by the result.
        return converted ? std::move(*converted) : std::string();
    } catch (const std::bad_alloc&) {
        return std::string();
    }
}

std::vector<std::string> SplitStdString(const std::string& text, char separator)
{
    std::vector<std::string> pieces;
    std::size_t begin = 0;
    // Each piece ends before the next separator, so neighbouring separators give an empty piece:
    // "a,,b" yields "a", "" and "b".
    for (std::size_t at = text.find(separator); at != std::string::npos; at = text.find(separator, begin)) {
        pieces.emplace_back(text, begin, at - begin);
        begin = at + 1;
    }
    // Text after the last separator is added only when there is some: "a,b," gives two pieces, and
    // empty text gives none.
    if (begin < text.size())
        pieces.emplace_back(text, begin);
    return pieces;
}
