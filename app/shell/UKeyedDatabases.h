// Whether data protected with the installation's keys exist: the kernel's
// own stores, and the program's databases, whose keys are wrapped under
// passwords digested with the installation's constants. The program's
// kernel start installs this probe, so that no new installation keys are
// made while a database that needs the old ones exists.
#pragma once

#include <cstdint>
#include <string>

// The database folder: "Datenbank" in the versioned folder.
inline constexpr const char* kDatabaseFolderName = "Datenbank";
std::string GetDatabaseFolder();

// The remembered last database, which may lie anywhere; empty for none.
void SetRememberedDatabasePath(std::string path);

// True, with the first such file in `found`, when the kernel knows keyed
// stores, the remembered database exists or the database folder holds a
// file.
bool ZentavoKeyedDataProbe(std::string& found);

// Makes the installation's constants when there are none yet (reading them
// makes them); 0 or the application's error code.
int32_t MakeInstallationConstants();
