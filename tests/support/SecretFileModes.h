// The modes a file with secrets may be found in, and what opening it must
// leave: the user's own file loses the group's and others' bits (told to
// the user once); a mode without them stays as it is.
#pragma once

#include <cstdint>
#include <string>

namespace secretfiletest {

struct ModeCase {
    uint32_t mode;
    uint32_t after;
    bool told; // the user is told that others could reach the file
};

inline const ModeCase kModeCases[] = {
    {0600, 0600, false}, {0640, 0600, true}, {0644, 0600, true},
    {0604, 0600, true},  {0666, 0600, true}, {0400, 0400, false},
};

inline std::string OctalMode(uint32_t mode)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04o", unsigned(mode));
    return text;
}

inline std::string ModeCaseName(uint32_t mode)
{
    return "Mode" + OctalMode(mode);
}

} // namespace secretfiletest
