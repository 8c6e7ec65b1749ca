// The standard output of a fixed command line, for tests that compare with
// another program (df, tesseract, ...). Empty when it cannot run.
#pragma once

#include <stdio.h>

#include <sstream>
#include <string>

inline std::string OutputOf(const std::string& command) {
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[512];
        while (size_t n = fread(buffer, 1, sizeof buffer, pipe))
            output.append(buffer, n);
        pclose(pipe);
    }
    return output;
}

// Every table's row count of a database file, "name|count" a line, as the
// sqlite3 program reads it; empty when it cannot.
inline std::string RowCounts(const std::string& path) {
    const std::string names =
        OutputOf("/usr/bin/sqlite3 '" + path + "' \"SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name\"");
    std::istringstream lines(names);
    std::string query, name;
    while (std::getline(lines, name))
        if (!name.empty())
            query += (query.empty() ? "" : " UNION ALL ") + std::string("SELECT '") + name + "', count(*) FROM [" +
                     name + "]";
    return query.empty() ? std::string() : OutputOf("/usr/bin/sqlite3 '" + path + "' \"" + query + ";\"");
}
