// The bank-code directory the program ships ("Bankleitzahlen" in its data
// folder) and its edition: 'vers' 1 of the resource file beside it
// ("Bankleitzahlen.version"), whose number is compared, as a signed 32-bit
// number, with the edition last imported into the database (its 'BIMP'
// block). A new database imports the directory, an opened one is offered
// the import when the shipped edition is newer.
#pragma once

#include <cstdint>
#include <string>

namespace files {
struct FSSpec;
}

inline constexpr int16_t kNoBankCodeFileAlert = 2057;
inline constexpr int16_t kNewerBankCodesAlert = 2058;
inline constexpr int16_t kBankCodeVersResource = 1;
inline constexpr const char* kBankCodeVersionSuffix = ".version";

// The shipped directory: 0 and its file record, or the file system's
// status (-43 when it is missing).
int16_t LocateBankCodeFile(files::FSSpec& spec);
// Test seam: the data folder the directory is looked for in; empty: the
// program's own.
void SetBankCodeDataFolder(const std::string& folder);

// Shows alert `id` over the main window with the current parameter texts
// and answers the item picked. Test seam: nil restores the real alert.
using BankCodeAlertProc = int16_t (*)(int16_t id);
void SetBankCodeAlertProc(BankCodeAlertProc proc);
