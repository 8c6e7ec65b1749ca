/*
 * Brings bank codes and account numbers into the form in which they are stored and compared. Bank
 * codes are copied first and then regrouped by Normalize, while account numbers pass through
 * AssignFiltered, which drops separators but keeps leading zeros. Those zeros are skipped only in
 * Compare, on which account equality rests.
 */
#include "CKreditinstitutsCode.h"

#include <cstring>
#include <string_view>

namespace {

constexpr int32_t kMaxCodeLength = 31;

} // namespace

CKreditinstitutsCode::CKreditinstitutsCode(const unsigned char* shortString) noexcept
{
    AssignMax(fStr, shortString, kMaxCodeLength);
    Normalize();
}

CKreditinstitutsCode::CKreditinstitutsCode(const char* text) noexcept
{
    AssignCStringMax(fStr, text, kMaxCodeLength);
    Normalize();
}

CKreditinstitutsCode::CKreditinstitutsCode(const void* bytes, uint8_t length) noexcept
{
    if (bytes != nullptr)
        AssignBytes(fStr, bytes, length <= 30 ? length : kMaxCodeLength);
    Normalize();
}

// The grouped form "ddd ddd dd" is how bank codes are printed on statements
// and typed by users; the banks and the parameter store know only the eight
// digits.
void CKreditinstitutsCode::Normalize() noexcept
{
    // Byte 0 holds the length, so characters count from 1.
    if (fStr[0] == 10 && fStr[4] == ' ' && fStr[8] == ' ') {
        // The later blank goes first, since deleting position 4 would move it to 7: "123 456 78",
        // "123 45678", "12345678".
        Delete(fStr, 8, 1);
        Delete(fStr, 4, 1);
    }
}

CKontonummer::CKontonummer(const unsigned char* shortString) noexcept
{
    if (shortString != nullptr)
        AssignFiltered(shortString + 1, shortString[0]);
}

CKontonummer::CKontonummer(const char* text) noexcept
{
    if (text != nullptr)
        AssignFiltered(reinterpret_cast<const unsigned char*>(text),
                       static_cast<int32_t>(strnlen(text, kMaxCodeLength)));
}

CKontonummer::CKontonummer(const void* bytes, int32_t length) noexcept
{
    if (bytes != nullptr && length > 0)
        AssignFiltered(static_cast<const unsigned char*>(bytes), length);
}

// Takes the first 31 source bytes and keeps every one that is not a
// separator users type into account numbers.
void CKontonummer::AssignFiltered(const unsigned char* bytes, int32_t length) noexcept
{
    // The limit counts source bytes, not kept ones: 31 bytes with 3 blanks give 28 characters.
    const int32_t n = length < kMaxCodeLength ? length : kMaxCodeLength;
    uint8_t kept = 0;
    for (int32_t i = 0; i < n; ++i) {
        const unsigned char c = bytes[i];
        if (c == ' ' || c == '-' || c == '.' || c == '/' || c == '\t' || c == '\n' || c == '\r')
            continue;
        // The pre-increment leaves byte 0 free for the length, written after the loop.
        fStr[++kept] = c;
    }
    fStr[0] = kept;
}

int16_t CKontonummer::Compare(const CKontonummer& other) const noexcept
{
    // A number of zeros only becomes empty, so "000" equals "0" and "".
    auto significant = [](std::string_view digits) {
        const std::size_t first = digits.find_first_not_of('0');
        return first == std::string_view::npos ? std::string_view{} : digits.substr(first);
    };
    const std::string_view mine = significant(View());
    const std::string_view theirs = significant(other.View());
    // With zeros gone, more digits mean a larger number: "1000" against "999" gives -1, so larger
    // numbers order first.
    if (mine.size() != theirs.size())
        return mine.size() > theirs.size() ? -1 : 1;
    for (std::size_t i = 0; i < mine.size(); ++i) {
        const auto a = static_cast<unsigned char>(mine[i]);
        const auto b = static_cast<unsigned char>(theirs[i]);
        if (a != b)
            return a > b ? -1 : 1;
    }
    return 0;
}
