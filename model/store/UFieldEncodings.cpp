/*
 * Converts text between short strings and the fixed-width fields of record images, plain or
 * scrambled. Reading and writing a scrambled field both take the key from FieldKey, so a field
 * must be read under the key table it was written with. Both forms of StrToScrambledField end in
 * ScrambleInto, which leaves the rest of the field to FillScrambledPadding.
 */
#include "UFieldEncodings.h"

#include <algorithm>
#include <cstring>

#include "UCTreeDatabase.h"

namespace {

// Without a database the key is all zero: the scrambled form is then the
// plain length byte and characters.
const std::array<uint8_t, 256>& FieldKey()
{
    static const std::array<uint8_t, 256> kNone{};
    return gCurrentDatabase != nullptr ? gCurrentDatabase->FieldKeyTable() : kNone;
}

} // namespace

void FieldToStr(const uint8_t* field, ShortString& text, int16_t width)
{
    size_t n = 0;
    // Character n goes to text[n + 1], so stopping at 255 keeps the highest index written at 255,
    // the end of the array.
    while (n < size_t(std::max<int16_t>(width, 0)) && n < 255 && field[n] != 0) {
        text[n + 1] = field[n];
        ++n;
    }
    text[0] = static_cast<uint8_t>(n);
}

void StrToField(const ShortString& text, uint8_t* field, int16_t width)
{
    const size_t w = size_t(std::clamp<int16_t>(width, 0, 255));
    const size_t n = std::min<size_t>(text[0], w);
    std::memcpy(field, text.data() + 1, n);
    std::memset(field + n, 0, w - n);
}

void ScrambledFieldToStr(const uint8_t* field, ShortString& text, int16_t width)
{
    const std::array<uint8_t, 256>& key = FieldKey();
    const size_t w = size_t(std::clamp<int16_t>(width, 0, 255));
    // A stored length may exceed the width, as ScrambleInto keeps it uncut; here it is cut to the
    // characters the field holds.
    const size_t n = std::min<size_t>(uint8_t(field[0] ^ key[0]), w);
    for (size_t i = 1; i <= n; ++i)
        text[i] = static_cast<uint8_t>(field[i] ^ key[i]);
    text[0] = static_cast<uint8_t>(n);
}

namespace {

// The length byte as given (a short string's own, which may exceed the
// width) and the characters that fit the field.
void ScrambleInto(uint8_t lengthByte, const char* characters, uint8_t* field, int16_t width)
{
    const std::array<uint8_t, 256>& key = FieldKey();
    const size_t w = size_t(std::clamp<int16_t>(width, 0, 255));
    const size_t n = std::min<size_t>(lengthByte, w);
    field[0] = static_cast<uint8_t>(lengthByte ^ key[0]);
    for (size_t i = 1; i <= n; ++i)
        field[i] = static_cast<uint8_t>(uint8_t(characters[i - 1]) ^ key[i]);
    // With width 10 and 3 characters, bytes 0 to 3 are set and 10 - 3 - 1 = 6 padding bytes fill 4
    // to 9. A full field gives -1, which writes nothing.
    FillScrambledPadding(field + n + 1, static_cast<int16_t>(int(w) - int(n) - 1));
}

} // namespace

void StrToScrambledField(const ShortString& text, uint8_t* field, int16_t width)
{
    ScrambleInto(text[0], reinterpret_cast<const char*>(text.data() + 1), field, width);
}

void StrToScrambledField(std::string_view text, uint8_t* field, int16_t width)
{
    const size_t length = std::min<size_t>({text.size(), static_cast<size_t>(width), 255});
    ScrambleInto(static_cast<uint8_t>(length), text.data(), field, width);
}

void FillScrambledPadding(uint8_t* destination, int16_t count)
{
    if (count < 1)
        return;
    if (gCurrentDatabase == nullptr) {
        std::memset(destination, 0, size_t(count));
        return;
    }
    gCurrentDatabase->TakePadding(destination, count);
}
