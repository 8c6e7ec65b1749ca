// Recordings kept one segment per line (the "lines" form of the recorded
// bank data's index): the lines are trimmed and joined into the message.
#pragma once

#include <sstream>
#include <string>

namespace fintsrecording {

inline std::string JoinTrimmedLines(const std::string& bytes)
{
    std::string joined;
    std::stringstream lines(bytes);
    for (std::string l; std::getline(lines, l);) {
        const std::size_t first = l.find_first_not_of(" \t\r");
        const std::size_t last = l.find_last_not_of(" \t\r");
        if (first != std::string::npos)
            joined += l.substr(first, last - first + 1);
    }
    return joined;
}

} // namespace fintsrecording
