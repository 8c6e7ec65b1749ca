// Scaffolding of the SEPA order tests: recorded parameter segments of
// ../shared/data/fints/ (read in place) and the fixture that reads them
// into the test bank's parameter entry.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "HBCISecByteBlockStream.h"
#include "OrdersTestTools.h"
#include "UHBCISegmentRegistration.h"
#include "ZentavoTestPaths.h"

namespace sepaorderstest {

inline std::filesystem::path RecordedFile(const std::string& name)
{
    return std::filesystem::path(zentavo_test_paths::SharedDataDir()) / "fints" / name;
}

// The segment "code:n:version:..." of the recorded message, with its end
// mark; empty when the file or the segment is missing.
inline std::string RecordedSegment(const std::string& file, const std::string& code, int version)
{
    std::ifstream in(RecordedFile(file), std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string message = buffer.str();
    const std::regex head(code + ":[0-9]+:" + std::to_string(version) + "(:[0-9]+)?\\+");
    std::smatch match;
    if (!std::regex_search(message, match, head))
        return "";
    const auto start = static_cast<std::size_t>(match.position(0));
    // The end mark is the first "'" that is not escaped by '?'.
    for (std::size_t i = start; i < message.size(); ++i) {
        if (message[i] == '?') {
            ++i;
            continue;
        }
        if (message[i] == '\'')
            return message.substr(start, i - start + 1);
    }
    return "";
}

// Reads one segment in wire form through the registry.
inline CRefCountingPtr_AC<CHBCISegment> ReadSegment(const std::string& text)
{
    HBCIReadStream stream(text.data(), static_cast<int32_t>(text.size()));
    int32_t start = 0;
    int32_t end = 0;
    return CRefCountingPtr_AC<CHBCISegment>(ReadNextSegment(stream, start, end, nullptr));
}

inline std::string Str(const CHBCIText* text)
{
    return text != nullptr ? std::string(text->GetValue().View()) : std::string("(none)");
}

} // namespace sepaorderstest
