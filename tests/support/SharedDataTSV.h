// The tables of the outside data folder: tab-separated rows, the header
// line dropped. Empty when the file is absent, so that a test can skip.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using SharedDataRow = std::vector<std::string>;

// `name` below the shared data folder, such as "hhd/flicker-vectors.tsv".
inline std::vector<SharedDataRow> ReadSharedDataTSV(const std::string& name)
{
    std::ifstream in(std::string(ZENTAVO_SHARED_DATA_DIR) + "/" + name);
    std::vector<SharedDataRow> rows;
    std::string line;
    for (bool header = true; std::getline(in, line); header = false) {
        if (header || line.empty())
            continue;
        SharedDataRow row;
        std::stringstream fields(line);
        for (std::string field; std::getline(fields, field, '\t');)
            row.push_back(field);
        rows.push_back(row);
    }
    return rows;
}
