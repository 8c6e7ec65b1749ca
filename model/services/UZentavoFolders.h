// The program's folders below the user's data folder (files::DataFolder(),
// which stands for the product folder "Zentavo" in Application Support):
// the versioned folder "Zentavo 9" holds the kernel's data, the rate file
// "Kurse.txt" and the database folder. Only the names are made here; the
// start-up creates the folders.
#pragma once

#include <string>

inline constexpr const char* kVersionedFolderName = "Zentavo 9";

// "<data folder>/Zentavo 9", whether it exists or not.
std::string GetVersionedFolder();
