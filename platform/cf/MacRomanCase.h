// Lower-casing of Mac OS Roman text, the system's lower-casing of the Roman
// script that case-insensitive comparisons of the application's texts use.
// A byte whose character has a lower-case form in Mac OS Roman becomes that
// form (A-Z, the accented capitals, Œ, Ÿ); every other byte stays as it is,
// including capitals whose small letter Mac OS Roman lacks (Ω).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace cf {

uint8_t LowerCaseMacRomanByte(uint8_t byte);
std::string LowerCaseMacRoman(std::string_view text);

// Upper-casing with the diacritics taken off, as the reconciliation reads
// bank texts: each character is decomposed, its marks dropped and the rest
// upper-cased ("é" and "É" give "E", "æ" gives "Æ", "≠" gives "="). A
// character whose upper case is two characters (ß, ﬁ, ﬂ) or lies outside
// Mac OS Roman (µ, π, ƒ) stays as it is, so that the text keeps its length.
uint8_t UpperCaseNoDiacriticsMacRomanByte(uint8_t byte);
std::string UpperCaseNoDiacriticsMacRoman(std::string_view text);

} // namespace cf
