// Comparing registered segments with the machine-readable HBCI format
// files, data element by data element (see FintsSyntaxXml.h for the files
// and the flattened comparison of groups).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "CHBCISegment.h"
#include "FintsSyntaxXml.h"
#include "MRefCountable_AC.h"
#include "UHBCISegmentRegistration.h"

namespace fintssyntax {

// The segment's data elements as they go on the wire: a member group
// without element type of its own (a block of payment data a segment
// embeds) stands for its members.
inline void AppendWireMembers(CHBCIMVEElement& group, std::vector<CHBCIElement*>& out)
{
    for (int32_t i = 1; i <= group.GetElementCount(); ++i) {
        CHBCIElement* member = group.GetElementAt(i);
        auto* inner = dynamic_cast<CHBCIMVEElement*>(member);
        if (inner != nullptr && member->GetElementType() == HBCISyntax::kTypeNone)
            AppendWireMembers(*inner, out);
        else
            out.push_back(member);
    }
}

inline std::vector<CHBCIElement*> WireMembersOf(CHBCISegment& segment)
{
    std::vector<CHBCIElement*> out;
    AppendWireMembers(segment, out);
    return out;
}

inline std::string SubjectOf(const CHBCISegmentRegistration& registration)
{
    return std::string(registration.segmentCode) + ":" + std::to_string(registration.segmentVersion);
}

// The files a registration is compared with: that of its own HBCI version
// and that of every later version for which the registry picks it.
inline std::vector<int> FilesServedBy(const CHBCISegmentRegistration& registration)
{
    std::vector<int> versions;
    for (int version : kVersions) {
        const CHBCISegmentRegistration* picked = FindSegmentRegistration(registration.segmentCode, version);
        const bool inForce = picked != nullptr && picked->segmentVersion == registration.segmentVersion;
        if (version == registration.hbciVersion || inForce)
            versions.push_back(version);
    }
    return versions;
}

// One data element of the segment against the XML's item at the same
// position: a simple element by its kind, lengths, status and repetition; a
// group by its own status and repetition, then its members flattened.
inline void CompareDataElement(const XmlSyntax& syntax, const XmlItem& item, CHBCIElement& member, int position,
                        const std::string& subject, int version, std::vector<Difference>& found)
{
    const std::string where = std::to_string(position);
    const MemberShape shape = ShapeOf(member);
    const auto xmlGroup = item.isGroup ? syntax.groups.find(item.type) : syntax.groups.end();
    const bool xmlIsGroup = xmlGroup != syntax.groups.end();
    if (xmlIsGroup != (shape.group != nullptr)) {
        found.push_back({subject, version, where, "kind", (item.isGroup ? "DEG " : "") + item.type + " " + item.name,
                         KindOf(*shape.simple), item.line, ""});
        return;
    }
    if (!xmlIsGroup) {
        CompareLeaf(LeafOf(item, item.name, item.minNum == 0, 1), LeafOfOurs(shape, where, shape.optional, 1), where,
                    found, subject, version);
        return;
    }
    if ((item.minNum == 0) != shape.optional)
        found.push_back({subject, version, where, "status", item.minNum == 0 ? "O" : "M", shape.optional ? "O" : "M",
                         item.line, ""});
    if (item.maxNum != shape.maxCount)
        found.push_back({subject, version, where, "repeat", ShowCount(item.maxNum), ShowCount(shape.maxCount),
                         item.line, ""});
    std::vector<Leaf> xml;
    FlattenXml(syntax, xmlGroup->second, item.name + ".", false, 1, 1, xml);
    std::vector<Leaf> ours;
    FlattenOurs(*shape.group, where + ".", false, 1, 1, ours);
    const std::vector<Difference> inner = Compare(subject, version, xml, ours, item.line, where + ".");
    found.insert(found.end(), inner.begin(), inner.end());
}

inline std::vector<Difference> CompareSegment(const XmlSyntax& syntax, const XmlSegment& def, CHBCISegment& segment,
                                       const std::string& subject, int version)
{
    std::vector<Difference> found;
    const std::vector<XmlItem>& items = def.body.items;
    const std::vector<CHBCIElement*> members = WireMembersOf(segment);
    const auto count = static_cast<int32_t>(members.size());
    if (def.body.hasUnexpandedEntity)
        found.push_back({subject, version, "0", "entity", "unexpanded entity", "-", def.body.line, ""});
    if (static_cast<int32_t>(items.size()) != count)
        found.push_back({subject, version, "0", "count", std::to_string(items.size()), std::to_string(count),
                         def.body.line, ""});
    for (int32_t i = 1; i <= std::min(count, static_cast<int32_t>(items.size())); ++i)
        CompareDataElement(syntax, items[static_cast<std::size_t>(i - 1)], *members[static_cast<std::size_t>(i - 1)], i, subject,
                           version, found);
    for (Difference& d : found)
        d.source = def.id;
    return found;
}

// The disagreements of one registration with one file: against the
// SEGdef of its code and version that it agrees with best.
inline std::vector<Difference> CompareRegistration(const CHBCISegmentRegistration& registration, int version)
{
    const std::string subject = SubjectOf(registration);
    const XmlSyntax* syntax = SyntaxOf(version);
    if (syntax == nullptr)
        return {{subject, version, "0", "file", "unreadable", "-", 0, ""}};
    CRefCountingPtr_AC<CHBCISegment> segment(
        CreateRegisteredSegment(registration.segmentCode, registration.segmentVersion, nullptr));
    if (!segment)
        return {{subject, version, "0", "create", "-", "factory gave no segment", 0, ""}};
    std::vector<Difference> head;
    const std::string code(segment->GetSegmentCode().View());
    if (code != registration.segmentCode)
        head.push_back({subject, version, "1.1", "code", registration.segmentCode, code, 0, ""});
    if (segment->GetSegmentVersion() != registration.segmentVersion)
        head.push_back({subject, version, "1.3", "version", std::to_string(registration.segmentVersion),
                        std::to_string(segment->GetSegmentVersion()), 0, ""});

    std::optional<std::vector<Difference>> best;
    for (const XmlSegment& def : syntax->segments) {
        if (def.code != registration.segmentCode || def.version != registration.segmentVersion)
            continue;
        std::vector<Difference> found = CompareSegment(*syntax, def, *segment, subject, version);
        if (!best || found.size() < best->size())
            best = std::move(found);
    }
    if (!best)
        best = std::vector<Difference>{{subject, version, "0", "missing", "no SEGdef", "registered", 0, ""}};
    best->insert(best->begin(), head.begin(), head.end());
    return *best;
}

// Every registered version of each code against every file that uses it;
// each code must be registered, and the differences found must be those
// expected. Answers how many comparisons ran.
template <class Codes>
int CheckCodesAgainstXml(const Codes& codes, const std::vector<ExpectedDifference>& expected)
{
    std::vector<Difference> found;
    int compared = 0;
    for (const char* code : codes) {
        CHBCISegmentRegistration::Iterator versions(code, true);
        int registered = 0;
        while (const CHBCISegmentRegistration* registration = versions.Next()) {
            ++registered;
            for (int version : FilesServedBy(*registration)) {
                const std::vector<Difference> differences = CompareRegistration(*registration, version);
                found.insert(found.end(), differences.begin(), differences.end());
                ++compared;
            }
        }
        EXPECT_GT(registered, 0) << code;
    }
    CheckAgainstExpected(found, expected);
    return compared;
}

} // namespace fintssyntax
