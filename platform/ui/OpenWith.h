// Opening a file with a given program, as the desktop does: the program is
// started with the file as its one argument in a session of its own and is
// not the caller's child, so it outlives the caller and never has to be
// waited for.
#pragma once

#include <string>

namespace ui {

// 0 once the program runs; the errno value of the failure otherwise
// (ENOENT, EACCES ... when it cannot be started).
int OpenFileWithProgram(const std::string& program, const std::string& file);

} // namespace ui
