// German bank codes and BICs as they are typed, stored, shown and compared
// everywhere an account is entered: parsing and formatting of bank codes,
// BIC syntax, the country of a BIC, and whether a country needs the
// payee's address. Texts are the application's short texts (at most 255
// characters); nothing here raises a failure.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// A bank code; 0 is none. Valid German codes lie in 10000000..89999999.
using BLZ = int32_t;

inline constexpr BLZ kNoBLZ = 0;
inline constexpr BLZ kLowestBLZ = 10000000;
inline constexpr BLZ kHighestBLZ = 89999999;

// Capacities of the bank-identifier texts (bank code or BIC).
inline constexpr std::size_t kBankIdentifierLength = 11;
inline constexpr std::size_t kBICLength = 11;

// Reads a typed or stored bank code.
// In: digits and blanks only, at most 8 digits (the display grouping
// "123 456 78" reads as 12345678); the empty text is code 0.
// Out: true and the code; with the range check true only for
// 10000000..89999999, though the code is written either way. A text with
// any other character or more than 8 digits answers false and leaves the
// code as it was.
bool ParseBLZ(std::string_view text, BLZ& code, bool rangeCheck);

// The storage text: eight digits with leading zeros; "" for 0. A code of
// more than eight digits keeps all of them.
std::string BLZToStr(BLZ code);
// The display text "123 456 78"; texts other than eight digits (the empty
// one included) stay as BLZToStr gives them.
std::string BLZToDisplayStr(BLZ code);

// True when the text holds only digits and blanks (the empty text too);
// the count is the number of digits seen, up to the first other character.
bool IsBLZDigits(std::string_view text, int16_t& digitCount);
// Exactly eight digits, blanks ignored.
bool IsBLZText(std::string_view text);

// 8 or 11 characters, letters of either case, digits only from the
// seventh character on (location and branch). Blanks are refused.
bool IsValidBICFormat(std::string_view bic);
// Characters 5 and 6 upper-cased; "" for a text shorter than 6.
std::string BICToLaendercode(std::string_view bic);
// The text without blanks, cut to 11 characters.
std::string CompactBIC(std::string_view text);

// Whether a payment to the country needs the payee's address: the kernel's
// country table marks the country as in the payment area but not in the
// economic area. False for a country the table does not hold, and while
// the kernel (which owns the table) is not started.
bool NeedsAddressForCountry(std::string_view countryCode);
