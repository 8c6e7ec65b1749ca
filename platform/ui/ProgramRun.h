// Runs a system tool to its end by argument vector, never through a shell:
// no text of the arguments is ever read as a command. Standard input and
// output are /dev/null; the tool starts in the given folder.
#pragma once

#include <string>
#include <vector>

namespace ui {

// The tool's exit status (0 for success), or -1 when it could not be
// started or did not end normally.
int RunProgramInFolder(const std::string& program, const std::vector<std::string>& arguments,
                       const std::string& folder);

} // namespace ui
