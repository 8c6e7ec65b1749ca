// The program's weak link to the check-digit and IBAN library libnorvak.so:
// it is opened at start from the program's own folder, and its four
// functions are called through these wrappers. When the library or one of
// its functions is missing, each wrapper answers a fixed "not checked"
// value without calling: account validation 0 (not accepted), IBAN check 0,
// IBAN creation 6 with empty IBAN and BIC, ISO 7064 check 0.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace zentavo {

// The library's file name; it is only ever looked for in a fixed folder.
inline constexpr const char* kNorvakLibraryName = "libnorvak.so";

// Opens <folder>/libnorvak.so and binds its functions, replacing an earlier
// binding. Returns true when the library was opened (functions that it
// lacks stay unbound and their wrappers answer the fixed values).
bool LoadNorvakLibrary(const std::filesystem::path& folder);

// The same for the folder that holds the running program.
bool LoadNorvakLibraryBesideProgram();

// Drops the binding and closes the library.
void UnloadNorvakLibrary();

bool IsNorvakLibraryLoaded();

} // namespace zentavo

// Whether the library can be used at all: its IBAN creation is bound. A
// library that opened but lacks that function does not count.
bool CheckDigitLibAvailable();

// Checks an account number by its bank's method code (from the bank
// directory) and bank code. The account is cut to 43 characters and the
// method code to 7. Accepted when the result is not 0 (-1, 1, 3 and 4 all
// count as accepted).
int16_t ValidateKontonummer(std::string_view account, std::string_view methodCode, int32_t bankCode);

// Checks an IBAN (cut to 43 characters): 2 valid, 1 not an IBAN in form,
// 0 wrong check digits.
int32_t CheckIBAN(std::string_view iban);

// Makes the IBAN and BIC of a German account. The bank code is cut to 11
// characters and the account to 43; the IBAN comes back with at most 43
// characters and the BIC with at most 11, whatever the result; 0 is
// success, any other result a failure whose texts are not to be used.
int32_t CreateIBAN(std::string_view bankCode, std::string_view account, std::string& iban, std::string& bic);

// The ISO 7064 MOD 97-10 check of a text of at most 255 characters (the
// SEPA creditor identifier without its business code): 2 when it holds.
int32_t CheckISO7064Number(std::string_view text);
