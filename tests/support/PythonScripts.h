// Running Debian's python3 as an independent implementation to compare with.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "ProgramOutput.h"

// Whether python3 can import the module (tests skip without it).
inline bool PythonHasModule(const char* module)
{
    return std::system(("/usr/bin/python3 -c 'import " + std::string(module) + "' 2>/dev/null").c_str()) == 0;
}

// The script's output over the input lines, "" when it failed.
inline std::string RunPythonScript(const std::string& script, const std::string& input)
{
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("python-script-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "script.py") << script;
    std::ofstream(folder / "input.txt") << input;
    const std::string output = OutputOf("/usr/bin/python3 " + (folder / "script.py").string() + " < " +
                                        (folder / "input.txt").string());
    std::filesystem::remove_all(folder);
    return output;
}
