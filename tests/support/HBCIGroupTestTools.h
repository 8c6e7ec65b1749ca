// Helpers for tests of data element groups: wire bytes in and out, the
// element error reports with their "DE,GD" positions, and a stand-in for a
// segment (a group of type '\'' whose first data element is a head).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CHBCIBaseElements.h"
#include "CHBCIElement.h"
#include "CHBCIMVEElement.h"
#include "HBCISecByteBlockStream.h"

namespace hbcitest {

// What an element writes at the start of an empty stream, up to the
// position it ends at (a group's end may leave dropped bytes behind it,
// which the next write or the segment end overwrites or cuts).
inline std::string WireOf(const CHBCIElement& element)
{
    TempHBCISecByteBlockStream stream(64, 64);
    int32_t lastData = 0;
    element.Write(stream, lastData);
    return std::string(reinterpret_cast<const char*>(stream.GetBuffer()),
                       static_cast<std::size_t>(stream.GetPosition()));
}

// Reads the element from `wire`; answers the rest of the input after it.
inline std::string ReadWire(CHBCIElement& element, const std::string& wire)
{
    HBCIReadStream stream(wire.data(), static_cast<int32_t>(wire.size()));
    element.Read(stream);
    return wire.substr(static_cast<std::size_t>(stream.GetPosition()));
}

// "de" or "de,gd" of `target` below `root`, counted as a segment counts;
// "?" when the target is not below it.
inline std::string PositionOf(const CHBCIElement& root, const CHBCIElement* target)
{
    int32_t de = 0;
    int32_t gd = 0;
    if (!root.GetElementPosition(de, gd, target))
        return "?";
    return gd == 0 ? std::to_string(de) : std::to_string(de) + "," + std::to_string(gd);
}

struct Report {
    int32_t code;
    std::string parameter;
    std::string position;
    bool operator==(const Report&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Report& r)
{
    return out << r.code << " [" << r.parameter << "] at " << r.position;
}

// The reports since the last clear, positioned below `root`.
inline std::vector<Report> Reports(const CHBCIElement& root)
{
    std::vector<Report> reports;
    for (const HBCIElementErrorRecord& record : CHBCIElementErrorLog::Entries())
        reports.push_back({record.code, std::string(record.parameter.View()), PositionOf(root, record.element)});
    return reports;
}

// A segment stand-in: data element 1 is a head text, the group under test
// follows as data element 2 (and more groups after it, if added).
class FakeSegment : public CHBCIMVEElement {
public:
    FakeSegment() : CHBCIMVEElement(nullptr, HBCISyntax::kSegmentEnd, 0, 4), fHead(this, '+', 0, 0, 20, "HEAD")
    {
        AddElement(&fHead);
    }
    CHBCIString fHead;
};

// Fresh element read buffer and an empty error log for every test.
class GroupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        AllocateElementReadBuffer(kElementReadBufferCapacity);
        CHBCIElementErrorLog::Clear();
    }
    void TearDown() override
    {
        CHBCIElementErrorLog::Clear();
        FreeElementReadBuffer();
    }
};

} // namespace hbcitest
