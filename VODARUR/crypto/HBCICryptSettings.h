// Per-installation secrets that older builds kept inside the program: the
// 172-byte key material of the kernel's encrypted list files and the four
// 32-bit constants the application mixes into password checks and key
// derivations. They are made once per installation from the system random
// generator and kept in one file of the kernel's configuration folder (mode
// 0600). Data protected with them can only be read back by the same
// installation, so an existing file is never replaced: a damaged one is
// reported, not regenerated, and a missing one is made anew only while no
// stored data can depend on it.
//
// The file is "ZVK2", the key material, the four constants (big-endian) and
// a SHA-256 over everything before it, so that a flipped byte is refused
// instead of turning into stores that no longer decrypt or a password check
// that silently changes. Files written before the check existed ("ZVK1"
// without the SHA-256) are accepted and rewritten with the check: refusing
// them would lock every earlier installation out of its own data.
#pragma once

#include <cstdint>
#include <string>

#include "HBCISecByteBlock.h"

inline constexpr uint32_t kHBCICryptKeyMaterialLength = 172;

enum class HBCICryptConstant : int32_t {
    kPasswordCheck = 0,    // the password check value
    kPasswordKey = 1,      // password to data-key derivation
    kDatabaseSeed = 2,     // derivation of the database's 256 bytes
    kExportPassword = 3,   // whole-database export password
};

// Folder that holds the settings file; the default is
// $XDG_CONFIG_HOME/zentavo/kernel (or ~/.config/zentavo/kernel). Changing it
// forgets what was loaded.
void HBCICryptSetConfigurationFolder(const std::string& folder);
std::string HBCICryptGetConfigurationFolder();

// Failure codes of loading the file; each refusal is also logged through the
// kernel's log writer with the file's path and what is wrong.
inline constexpr int32_t kHBCICryptSettingsNotASettingsFile = -32508; // unknown tag, or an old file of the wrong size
inline constexpr int32_t kHBCICryptSettingsDamaged = -32509;          // the check does not match, or the size is wrong
inline constexpr int32_t kHBCICryptSettingsMissing = -32505;          // absent while stored data need it

// Answers whether data protected with the installation's keys exist, and
// names the first such file in `found`. The layers above install one (the
// kernel's start installs the protocol layer's, which knows the kernel's
// stores); without one no such data are known.
using HBCICryptKeyedDataProbe = bool (*)(std::string& found);
// Installs `probe` (null: none) and answers the one it replaces.
HBCICryptKeyedDataProbe HBCICryptSetKeyedDataProbe(HBCICryptKeyedDataProbe probe);

// What the caller does with the keys: data it has just read prove that the
// keys existed, so the file is never made for them.
enum class HBCICryptKeyUse { kMayCreate, kStoredData };

// Loads the settings file, creating it when it is absent, `use` allows it
// and the installed probe knows no keyed data (a new file beside it, flushed
// to disk, then linked into place so that a file another process made first
// wins; a failed or interrupted creation leaves no file or the whole one).
// The file must belong to the current user; one that others may read or
// write is set to mode 0600 and that is logged. Throws CException_AC: the
// mapped errno for file-system failures (EACCES for a file of another
// user), or one of the codes above.
HBCISecByteBlock HBCICryptGetKeyMaterial(HBCICryptKeyUse use = HBCICryptKeyUse::kMayCreate);
uint32_t HBCICryptGetConstant(HBCICryptConstant which);

// The same for the application side: 0 or the failure code (as the kernel's
// entry guard gives it); -32001 for an index outside 0..3; 100 for a null
// `value`; -32516 before the kernel is started.
extern "C" int32_t HBCICryptGetApplicationConstant(int32_t index, uint32_t* value);
