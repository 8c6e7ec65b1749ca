// Tolerant comparison of names and purpose texts that a bank sent back
// changed: upper-cased, umlauts written as two letters or dropped, signs
// replaced. Works on short strings of the kernel's character set.
#pragma once

#include <cstdint>

// True when the letters and digits of `text` appear in the same order in
// `name` (case-insensitively). Between two matches the name may hold as many
// extra characters as the text had other characters there (an umlaut or
// sharp s counting two, so that "Ü" covers "UE") plus `maxGap`; after the
// last match at most that many plus `maxTail`. Both empty: true; one empty:
// false. Null counts as empty.
bool IsDTATolerantEqual(const unsigned char* text, const unsigned char* name, int16_t maxGap, int16_t maxTail);
