#include "HBCITolerantText.h"

#include <array>

namespace {

struct TolerantTables {
    std::array<unsigned char, 256> map{};
    std::array<bool, 256> significant{};
    std::array<uint8_t, 256> weight{};

    TolerantTables()
    {
        for (int c = 0; c < 256; ++c) {
            map[c] = static_cast<unsigned char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
            significant[c] = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
            weight[c] = 1;
        }
        // Ä Ö Ü ä ö ü ß in Mac OS Roman: each stands for two letters elsewhere.
        for (const unsigned char umlaut : {0x80, 0x85, 0x86, 0x8A, 0x9A, 0x9F, 0xA7})
            weight[umlaut] = 2;
    }
};

const TolerantTables& Tables()
{
    // Built once; a function-local static is initialised exactly once even
    // when two threads arrive together.
    static const TolerantTables tables;
    return tables;
}

int32_t LengthOf(const unsigned char* s)
{
    return s == nullptr ? 0 : s[0];
}

} // namespace

bool IsDTATolerantEqual(const unsigned char* text, const unsigned char* name, int16_t maxGap, int16_t maxTail)
{
    const int32_t textLength = LengthOf(text);
    const int32_t nameLength = LengthOf(name);
    if (textLength == 0 || nameLength == 0)
        return textLength == nameLength;
    const TolerantTables& t = Tables();
    int32_t j = 1;         // next position in the name
    int32_t lastMatch = 0; // position of the last matched name character
    int32_t w = 0;         // weight of the text's other characters since the last match
    for (int32_t i = 1; i <= textLength; ++i) {
        const unsigned char c = t.map[text[i]];
        if (!t.significant[c]) {
            w += t.weight[c];
            continue;
        }
        for (int32_t skipped = 0;;) {
            if (j > nameLength)
                return false;
            if (t.map[name[j]] == c) {
                lastMatch = j++;
                w = 0;
                break;
            }
            if (j == nameLength)
                return false;
            if (++skipped - w > maxGap)
                return false;
            ++j;
        }
    }
    return (nameLength - lastMatch) - w <= maxTail;
}
