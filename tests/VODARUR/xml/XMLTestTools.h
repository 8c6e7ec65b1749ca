// Shared helpers of the XML model's tests: streams over strings, and xmllint
// (Debian's libxml2-utils) as the outside judge of well-formedness, text
// content and schema validity. Tests that need xmllint skip without it.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "HBCISecByteBlock.h"
#include "HBCISecByteBlockStream.h"
#include "TestFiles.h"

namespace xmltest {

inline constexpr const char* kXmlLint = "/usr/bin/xmllint";

inline bool HaveXmlLint()
{
    return ::access(kXmlLint, X_OK) == 0;
}

#define SKIP_WITHOUT_XMLLINT()                                                                                        \
    do {                                                                                                              \
        if (!xmltest::HaveXmlLint())                                                                                  \
            GTEST_SKIP() << "xmllint (libxml2-utils) is not installed";                                               \
    } while (0)

// A read stream over a copy of `bytes`.
class StringStream {
public:
    explicit StringStream(const std::string& bytes)
        : fBytes(bytes.empty() ? std::string(1, '\0') : bytes),
          fStream(fBytes.data(), static_cast<int32_t>(bytes.size()))
    {
    }
    HBCIReadStream& operator*() { return fStream; }
    HBCIReadStream* operator->() { return &fStream; }

private:
    std::string fBytes;
    HBCIReadStream fStream;
};

// A growing output stream and the bytes written to it.
class OutputStream {
public:
    OutputStream() : fStream(0, 1024) {}
    TempHBCISecByteBlockStream& operator*() { return fStream; }
    std::string Bytes()
    {
        HBCISecByteBlock* block = fStream.GetSecByteBlock();
        if (block == nullptr || block->empty())
            return {};
        return std::string(reinterpret_cast<const char*>(block->data()), block->size());
    }

private:
    TempHBCISecByteBlockStream fStream;
};

struct CommandResult {
    int status = -1;
    std::string output; // stdout and stderr
};

inline CommandResult RunCommand(const std::string& command)
{
    CommandResult result;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr)
        return result;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        result.output.append(buffer, n);
    result.status = ::pclose(pipe);
    return result;
}

// Runs xmllint with `arguments` on the bytes written to a file.
inline CommandResult XmlLint(const std::string& bytes, const std::string& arguments)
{
    testfiles::TempFolder folder;
    const std::string path = folder.File("doc.xml");
    testfiles::WriteFile(path, testfiles::Bytes(bytes.begin(), bytes.end()));
    return RunCommand(std::string(kXmlLint) + " " + arguments + " " + path);
}

inline bool XmlLintWellFormed(const std::string& bytes, std::string* messages = nullptr)
{
    const CommandResult result = XmlLint(bytes, "--noout");
    if (messages != nullptr)
        *messages = result.output;
    return result.status == 0;
}

// xmllint's string value of the root element "r" (its text content).
inline std::string XmlLintRootText(const std::string& bytes)
{
    CommandResult result = XmlLint(bytes, "--xpath 'string(/r)'");
    if (!result.output.empty() && result.output.back() == '\n')
        result.output.pop_back();
    return result.output;
}

} // namespace xmltest
