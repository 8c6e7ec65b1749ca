#include "UFieldEncodings.h"

#include <algorithm>
#include <cstring>

#include "UCTreeDatabase.h"

namespace {

// Without a database the key is all zero: the scrambled form is then the
// plain length byte and characters.
uint8_t FieldKeyAt(size_t i)
{
    return gCurrentDatabase != nullptr ? gCurrentDatabase->FieldKeyTable()[i] : 0;
}

} // namespace

void FieldToStr(const uint8_t* field, ShortString& text, int16_t width)
{
    size_t n = 0;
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
    const size_t w = size_t(std::clamp<int16_t>(width, 0, 255));
    const size_t n = std::min<size_t>(uint8_t(field[0] ^ FieldKeyAt(0)), w);
    for (size_t i = 1; i <= n; ++i)
        text[i] = static_cast<uint8_t>(field[i] ^ FieldKeyAt(i));
    text[0] = static_cast<uint8_t>(n);
}

void StrToScrambledField(const ShortString& text, uint8_t* field, int16_t width)
{
    const size_t w = size_t(std::clamp<int16_t>(width, 0, 255));
    const size_t n = std::min<size_t>(text[0], w);
    for (size_t i = 0; i <= n; ++i)
        field[i] = static_cast<uint8_t>(text[i] ^ FieldKeyAt(i));
    FillScrambledPadding(field + n + 1, static_cast<int16_t>(int(w) - int(n) - 1));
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
