// The standard output of a fixed command line, for tests that compare with
// another program (df, tesseract, ...). Empty when it cannot run.
#pragma once

#include <stdio.h>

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
