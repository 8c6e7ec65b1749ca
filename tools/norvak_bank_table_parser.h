// Reading the German bank-code directory (fixed-width text, one record per
// line) and writing the library's bank table from it as C++ source.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace norvak_bank_table {

// The fields of one main-office record that the library keeps.
struct BankDirectoryRecord {
    std::string bankCode;     // 8 digits, first digit 1 to 8
    std::string checkMethod;  // 2 characters, digits or capital letters
    std::string bic;          // 8 or 11 capitals/digits, or empty
    std::string ibanRule;     // 6 digits; "000000" for layouts without the column
    std::string changeFlag;   // "A", "D", "M" or "U"
    std::string deletionFlag; // "0" or "1"
    std::string successor;    // 8 digits, "00000000" for none
    std::string name;         // the bank's name, trailing blanks removed (Latin-1)
    std::string city;         // its seat, trailing blanks removed (Latin-1)
};

struct BankDirectoryParseResult {
    std::vector<BankDirectoryRecord> records; // main offices, sorted by bank code
    std::string error;                        // empty on success
    std::size_t errorLine = 0;                // 1-based line of the first fault
    bool ok() const { return error.empty(); }
};

// Line lengths of the two layouts: the extended one carries the IBAN rule
// in its last six columns, the public one ends after the successor.
inline constexpr std::size_t kExtendedLineLength = 174;
inline constexpr std::size_t kPublicLineLength = 168;

// Parses a whole directory file.
// In: the file's bytes (Latin-1, CRLF or LF line ends; a missing last line
// end is accepted). All lines must share one of the two layouts.
// Out: the main-office records (mark "1"), sorted by bank code.
// Bad input (another line length, a mixed layout, a field of the wrong form,
// a bank code outside 10000000..89999999, a main office listed twice, no
// main office at all, an empty line before the end) yields no records and
// an error text with its line number.
BankDirectoryParseResult ParseBankDirectory(std::string_view text);

// Writes the C++ source of the bank table.
// In: records sorted by bank code whose fields have the forms above (as
// ParseBankDirectory yields them), and the directory file's name for the
// source's head comment (only its printable ASCII characters are used).
// Out: the translation unit defining ibanRules10 .. ibanRules89 and the
// index pIBANRuleData. Prefixes without records get a one-element array
// of empty texts and count 0.
std::string WriteBankTableSource(const std::vector<BankDirectoryRecord>& records,
                                 std::string_view sourceName);

} // namespace norvak_bank_table
