// Runs one of the independent payment-file readers beside these tests
// (dtaus_reader.py, dtazv_reader.py) through Debian's Python over a file's
// bytes.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "TestFiles.h"

namespace orderstest {

// The reader `script` (a file name beside this header) over `bytes`: its
// lines; a failed expectation when it rejects them, unless `mayFail`.
inline std::vector<std::string> RunPaymentFileReader(const char* script, const std::string& bytes,
                                                     bool mayFail = false)
{
    const std::filesystem::path reader =
        std::filesystem::path(zentavo_test_paths::TestDataDir()) / ".." / "VODARUR" / "orders" / script;
    testfiles::TempFolder folder;
    const std::string path = folder.File("payments");
    std::ofstream(path, std::ios::binary) << bytes;
    const std::string command = "/usr/bin/python3 " + reader.string() + " " + path + " 2>&1";
    std::vector<std::string> lines;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        ADD_FAILURE() << "cannot run " << command;
        return lines;
    }
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
        std::string l(buffer);
        if (!l.empty() && l.back() == '\n')
            l.pop_back();
        lines.push_back(l);
    }
    const int status = pclose(pipe);
    if (!mayFail) {
        EXPECT_EQ(status, 0) << (lines.empty() ? "no output" : lines.back());
    }
    return lines;
}

} // namespace orderstest
