// Creditor identifiers made and judged by python3-stdnum: a script prints
// one case a line (kind, identifier, 1 or 0 for stdnum's verdict).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

struct CreditorCase {
    std::string kind;
    std::string id;
    bool stdnumValid = false;
};

// The cases the script prints; none when python3 or stdnum is missing.
inline std::vector<CreditorCase> CreditorCasesOfScript(const std::string& script)
{
    std::vector<CreditorCase> cases;
    FILE* pipe = popen(("/usr/bin/python3 -c '" + script + "'").c_str(), "r");
    if (!pipe)
        return cases;
    char kind[16] = {}, id[64] = {};
    int valid = 0;
    while (fscanf(pipe, "%15s %63s %d", kind, id, &valid) == 3)
        cases.push_back({kind, id, valid != 0});
    pclose(pipe);
    return cases;
}
