// Per-installation secrets that older builds kept inside the program: the
// 172-byte key material of the kernel's encrypted list files and the four
// 32-bit constants the application mixes into password checks and key
// derivations. They are made once per installation from the system random
// generator and kept in one file of the kernel's configuration folder (mode
// 0600). Data protected with them can only be read back by the same
// installation, so an existing file is never replaced: a damaged one is
// reported, not regenerated.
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

// Loads the settings file, creating it when it is absent (a new file beside
// it, flushed to disk, then linked into place so that a file another process
// made first wins; a failed or interrupted creation leaves no file or the
// whole one). Throws CException_AC: the mapped errno for file-system
// failures, -32508 for a file that is not a settings file of this program
// (wrong size or tag).
HBCISecByteBlock HBCICryptGetKeyMaterial();
uint32_t HBCICryptGetConstant(HBCICryptConstant which);

// The same for the application side: 0 or the failure code (as the kernel's
// entry guard gives it); -32001 for an index outside 0..3; 100 for a null
// `value`; -32516 before the kernel is started.
extern "C" int32_t HBCICryptGetApplicationConstant(int32_t index, uint32_t* value);
