// Fonts of the program's own files, made known to this process only.
#pragma once

#include <cstdint>
#include <string>

namespace ui {

// Whether a font family of that name is known to the process.
bool IsFontInstalled(const std::string& familyName);
// Makes the fonts of the file known to this process; 0, or -50 when the
// file holds no font that could be read.
int32_t ActivateFontFile(const std::string& path);
// Makes the fonts of a file activated before unknown again; -43 for a file
// that was not activated.
int32_t DeactivateFontFile(const std::string& path);

} // namespace ui
