// Small helpers for the cryptographic tests: hex, temporary folders, files
// and running the openssl command-line tool as an independent reference.
#pragma once

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "HBCISecByteBlock.h"
#include "TestFiles.h"

namespace cryptotest {

using testfiles::Bytes;

// Takes two digits at a time, so "0aff" gives the bytes 0x0a and 0xff. The bound i + 1 < size
// drops a last unpaired digit, and an empty string gives no bytes. Separators are not skipped, and
// std::stoi throws when a pair does not start with a number.
inline Bytes FromHex(const std::string& hex)
{
    Bytes out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

inline std::string ToHex(const unsigned char* data, size_t size)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < size; ++i) {
        // High half first, then the low one: 0x0a becomes "0a", so each byte takes exactly two
        // lowercase digits and FromHex can read the result back.
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}
inline std::string ToHex(const Bytes& b) { return ToHex(b.data(), b.size()); }
inline std::string ToHex(const HBCISecByteBlock& b) { return ToHex(b.data(), b.size()); }

inline HBCISecByteBlock Block(const Bytes& b) { return HBCISecByteBlock(b.data(), uint32_t(b.size())); }
inline Bytes ToBytes(const HBCISecByteBlock& b) { return Bytes(b.begin(), b.end()); }

using testfiles::ReadFile;
using testfiles::TempFolder;
using testfiles::WriteFile;

// Runs a shell command; its exit status (-1 when it could not run).
inline int RunTool(const std::string& command)
{
    // The redirection is added as text, so in a command list such as "a; b" it silences only the
    // last command.
    const int status = std::system((command + " >/dev/null 2>&1").c_str());
    return status == -1 ? -1 : WEXITSTATUS(status);
}

// Standard output of a shell command.
inline std::string Output(const std::string& command)
{
    std::string out;
    if (FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r")) {
        char buffer[512];
        size_t n;
        // Appending by count keeps zero bytes, so binary output survives.
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

inline bool HaveOpenSSL()
{
    // The shell exits with 127 when it finds no such program, which counts as absent here.
    return RunTool("openssl version") == 0;
}

} // namespace cryptotest

// GTEST_SKIP returns from the enclosing function, so this belongs directly in a test body or
// SetUp, before the work that needs the tool.
#define SKIP_WITHOUT_OPENSSL()                                                                                         \
    if (!cryptotest::HaveOpenSSL())                                                                                    \
    GTEST_SKIP() << "the openssl tool is not installed; cross-checks skipped"
