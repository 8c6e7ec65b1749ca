// What the kernel's start and callback take of the program's other units,
// kept apart from the kernel's headers: folders and the currency list.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The folder `name` in `parent`, made when missing with `create`: 0 and
// its path, or the file error with whether it was not writable or an alias.
int16_t FindFolderIn(const std::string& parent, const std::string& name, bool create, bool checkWritable,
                     bool& created, bool& notWritable, bool& alias, std::string& path);
// The folder `name` in the program's installed data folder (never made).
int16_t LocateInstalledFolder(const std::string& installedFolder, const std::string& name, std::string& path);
// "<data folder>/Zentavo 9".
std::string VersionedFolderPath();

// An amount in currency units from one three-letter currency to another
// through the program's currency list, rounded to the target's unit; 0 when
// the list lacks either currency.
double ConvertCallbackCurrency(std::string_view from, std::string_view to, double amount);

// Registers the bridge's view classes by name, for its view resources.
void InitBridgeViewClasses();
