// The texts that identify a bank account: a bank identifier (German bank
// code or BIC) and an account text (German account number, IBAN or another
// identification). Stateless routines that classify, clean, convert and
// compare them, the country rules for a BIC beside an IBAN, and three
// amount comparisons that the same callers need. Texts are the application's
// short texts (at most 255 characters); results are cut to the capacity
// named for them. Nothing here raises a failure.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Capacity of account texts and IBANs.
inline constexpr std::size_t kKontoTextLength = 43;

// The format an account keeps with its texts.
enum KontoFormat : int16_t {
    kKontoFormatNational = 1, // bank code (or empty) and German account number
    kKontoFormatIBAN = 2,     // BIC (or empty) and IBAN
    kKontoFormatOther = 3,    // BIC or other bank text and other identification
};

// Targets of ConvertKontonummer besides the three formats.
enum KontoTarget : int16_t {
    kKontoTargetPadded = 1000,       // national digits, zero-padded to 10
    kKontoTargetDigits = 1001,       // national digits (from an IBAN: the same 10 as 1000)
    kKontoTargetUnpadded = 1002,     // national digits without leading zeros
    kKontoTargetCompactIBAN = 2000,  // IBAN without blanks
    kKontoTargetCompactOther = 3000, // other identification without blanks
};

// Converts an account text of one format to another form. Target 0 or the
// source format itself gives the text unchanged; a German IBAN (22
// characters, "DE" in capitals) gives its ten-digit account number for the
// national targets; every conversion the formats do not allow gives "".
// The result is cut to 43 characters.
std::string ConvertKontonummer(std::string_view text, int16_t source, int16_t target);

// Leading zeros and the separators blank, '-', '/' and '.' removed; other
// characters are kept (cut to 43).
std::string StripKontonummer(std::string_view text);
// Only digits and the separators (the empty text too).
bool IsKontonummerChars(std::string_view text);
// The digits alone; with pad, zero-padded in front to 10 digits.
std::string NormalizeKontonummer(std::string_view text, bool pad);
// The zeros at the very start dropped, then the digits of the rest.
std::string UnpadKontonummer(std::string_view text);
// True unless the text holds a digit 1 to 9.
bool IsZeroKontonummer(std::string_view text);

// IBAN syntax, blanks anywhere ignored: two capitals, then from the fifth
// character capitals or digits, digits from the third text position on,
// 13 to 34 characters in all. Lower case is refused.
bool IsValidIBANFormat(std::string_view text);
// 1 to 34 non-blank characters.
bool IsValidIBANLength(std::string_view text);
// Upper-cases a to z (and with removeBlanks drops the blanks); true and the
// result (cut to 43) when that has IBAN syntax, else false and "".
bool NormalizeIBAN(std::string_view text, bool removeBlanks, std::string& iban);

// The format that a bank text and an account text are in.
int16_t GetKontoFormat(std::string_view bank, std::string_view account);

// For a German IBAN and a national target (1, 1000, 1001, 1002): true with
// the account number in that form and the bank code (its characters 5 to
// 12). Otherwise false with both outputs empty.
bool SplitGermanIBAN(std::string_view iban, int16_t target, std::string& account, std::string& bankCode);
// 22 characters without blanks, beginning "DE" in capitals.
bool IsGermanIBAN(std::string_view text);
// The first two characters upper-cased; "" for a text shorter than 2.
std::string IBANToLaendercode(std::string_view iban);

// Whether the BIC's country fits the IBAN's: equal, France with one of its
// overseas territories, or one of the pairs of neighbouring payment areas
// (Ireland, Jersey, Guernsey and the Isle of Man with Britain, Jersey and
// Guernsey with France, Aland with Finland). True when either is empty.
bool IsBICCountryMatchingIBAN(std::string_view bic, std::string_view iban);
// Whether two BICs name the same branch: equal texts, an 11-character BIC
// ending in "XXX" (the head office) counting as its 8-character form.
bool CompareBIC(std::string_view a, std::string_view b);
// The overseas territories that payments treat as France.
bool IsFrenchOverseasCountry(std::string_view countryCode);
// True when {x, y} is {a, b} in either order.
bool IsCountryPair(std::string_view a, std::string_view b, std::string_view x, std::string_view y);
// Whether a payment to the BIC and IBAN needs the payee's address (by the
// BIC's country when there is one, else by the IBAN's).
bool NeedsAddressForBICIBAN(std::string_view bic, std::string_view iban);
// Whether both BICs denote the same bank: a branch code "XXX" counts as
// none, and an 8-character BIC matches every branch of its bank. `exact`
// tells whether the two are the same text after that.
bool IsSameBIC(std::string_view a, std::string_view b, bool& exact);
// Whether the IBAN's country no longer needs a BIC beside it: the kernel's
// country table holds a date for the country and today is on or after it.
bool IsBICOptionalForIBAN(std::string_view iban);

// Amounts in cents, compared exactly.
// Whether the amount has reached the limit, seen from the reference.
bool IsAmountAtOrPastLimit(double limit, double reference, double amount);
bool HaveOppositeSigns(double a, double b);
// Whether the amount has gone past the limit in the limit's direction (any
// amount other than 0 for the limit 0).
bool IsAmountPastLimit(double limit, double amount);
