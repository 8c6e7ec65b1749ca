// Reading the machine-readable HBCI 2.0.1 - 3.0 format files
// (../shared/data/fints-syntax/hbci-*.xml) and comparing our element,
// group and segment classes with them, member by member.
//
// The files are one independent reading of the formats, not the formats
// themselves: every disagreement a test finds must either be a fault in our
// classes or be listed, with its reason, in the test's table of expected
// differences; a listed row that no longer occurs is stale and fails too.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "CHBCIBaseElements.h"
#include "CHBCIElementList.h"
#include "CHBCIMVEElement.h"

namespace fintssyntax {

inline const std::filesystem::path kSyntaxFolder = std::filesystem::path(ZENTAVO_SHARED_DATA_DIR) / "fints-syntax";
inline constexpr int kVersions[] = {201, 210, 220, 300};

inline std::filesystem::path SyntaxFileOf(int version)
{
    return kSyntaxFolder / ("hbci-" + std::to_string(version) + ".xml");
}

inline bool SyntaxPresent()
{
    return std::filesystem::exists(SyntaxFileOf(300));
}

#define SKIP_WITHOUT_SYNTAX()                                                                                   \
    if (!::fintssyntax::SyntaxPresent())                                                                        \
    GTEST_SKIP() << "HBCI syntax files not found in " << ::fintssyntax::kSyntaxFolder                         \
                 << "; format agreement not checked"

// A small XML reader for the syntax files: elements, attributes, text and
// line numbers. It skips the prolog, comments, processing instructions and
// the DOCTYPE with its internal subset (quoted entity texts may hold '<' and
// '>'). Entity references other than the five predefined ones stay in the
// text as written (ExpandInternalEntities replaces the declared ones
// beforehand). Malformed input yields an error text, never a crash.
struct XmlNode {
    std::string name;
    std::map<std::string, std::string> attributes;
    std::string text;
    int line = 0;
    std::vector<XmlNode> children;

    const std::string* Attribute(const std::string& key) const
    {
        const auto it = attributes.find(key);
        return it == attributes.end() ? nullptr : &it->second;
    }
};

class XmlReader {
public:
    explicit XmlReader(std::string_view input) : fIn(input) {}

    // The document element, or an error text in `error`.
    std::optional<XmlNode> Parse(std::string& error)
    {
        XmlNode document;
        document.name = "#document";
        std::vector<XmlNode*> open{&document};
        while (fPos < fIn.size()) {
            if (fIn[fPos] != '<') {
                const std::size_t end = std::min(fIn.find('<', fPos), fIn.size());
                open.back()->text += Decode(Take(end));
                continue;
            }
            if (StartsWith("<!--")) {
                if (!SkipPast("-->"))
                    return Fail(error, "unterminated comment");
            } else if (StartsWith("<?")) {
                if (!SkipPast("?>"))
                    return Fail(error, "unterminated processing instruction");
            } else if (StartsWith("<![CDATA[")) {
                Take(fPos + 9);
                const std::size_t end = fIn.find("]]>", fPos);
                if (end == std::string_view::npos)
                    return Fail(error, "unterminated CDATA section");
                open.back()->text += std::string(Take(end));
                Take(fPos + 3);
            } else if (StartsWith("<!")) {
                if (!SkipDeclaration())
                    return Fail(error, "unterminated declaration");
            } else if (StartsWith("</")) {
                Take(fPos + 2);
                const std::string name = ReadName();
                SkipSpace();
                if (!Expect('>'))
                    return Fail(error, "bad end tag " + name);
                if (open.size() < 2 || open.back()->name != name)
                    return Fail(error, "unexpected end tag " + name);
                open.pop_back();
            } else {
                Take(fPos + 1);
                XmlNode node;
                node.line = fLine;
                node.name = ReadName();
                if (node.name.empty())
                    return Fail(error, "bad start tag");
                bool selfClosing = false;
                for (;;) {
                    SkipSpace();
                    if (fPos >= fIn.size())
                        return Fail(error, "unterminated start tag " + node.name);
                    if (Expect('>'))
                        break;
                    if (StartsWith("/>")) {
                        Take(fPos + 2);
                        selfClosing = true;
                        break;
                    }
                    const std::string key = ReadName();
                    SkipSpace();
                    if (key.empty() || !Expect('='))
                        return Fail(error, "bad attribute in " + node.name);
                    SkipSpace();
                    if (fPos >= fIn.size() || (fIn[fPos] != '"' && fIn[fPos] != '\''))
                        return Fail(error, "unquoted attribute in " + node.name);
                    const char quote = fIn[fPos];
                    Take(fPos + 1);
                    const std::size_t end = fIn.find(quote, fPos);
                    if (end == std::string_view::npos)
                        return Fail(error, "unterminated attribute in " + node.name);
                    node.attributes[key] = Decode(Take(end));
                    Take(fPos + 1);
                }
                open.back()->children.push_back(std::move(node));
                if (!selfClosing)
                    open.push_back(&open.back()->children.back());
            }
        }
        if (open.size() != 1)
            return Fail(error, "unclosed element " + open.back()->name);
        for (XmlNode& child : document.children)
            return std::move(child);
        return Fail(error, "no document element");
    }

private:
    std::optional<XmlNode> Fail(std::string& error, const std::string& what)
    {
        error = what + " at line " + std::to_string(fLine);
        return std::nullopt;
    }
    bool StartsWith(std::string_view prefix) const { return fIn.substr(fPos).starts_with(prefix); }
    // Advances to `end` (clamped), counting lines; answers what was passed.
    std::string_view Take(std::size_t end)
    {
        end = std::min(end, fIn.size());
        const std::string_view taken = fIn.substr(fPos, end - fPos);
        fLine += static_cast<int>(std::count(taken.begin(), taken.end(), '\n'));
        fPos = end;
        return taken;
    }
    bool SkipPast(std::string_view terminator)
    {
        const std::size_t end = fIn.find(terminator, fPos);
        if (end == std::string_view::npos)
            return false;
        Take(end + terminator.size());
        return true;
    }
    // <!DOCTYPE ... [ ... ]> or any other <!...>, honouring quotes and one
    // bracketed internal subset.
    bool SkipDeclaration()
    {
        std::size_t i = fPos + 2;
        char quote = 0;
        bool inSubset = false;
        for (; i < fIn.size(); ++i) {
            const char c = fIn[i];
            if (quote != 0) {
                if (c == quote)
                    quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '[') {
                inSubset = true;
            } else if (c == ']') {
                inSubset = false;
            } else if (c == '>' && !inSubset) {
                Take(i + 1);
                return true;
            }
        }
        return false;
    }
    void SkipSpace()
    {
        std::size_t i = fPos;
        while (i < fIn.size() && (fIn[i] == ' ' || fIn[i] == '\t' || fIn[i] == '\r' || fIn[i] == '\n'))
            ++i;
        Take(i);
    }
    bool Expect(char c)
    {
        if (fPos < fIn.size() && fIn[fPos] == c) {
            Take(fPos + 1);
            return true;
        }
        return false;
    }
    std::string ReadName()
    {
        std::size_t i = fPos;
        while (i < fIn.size()) {
            const unsigned char c = static_cast<unsigned char>(fIn[i]);
            if (!(std::isalnum(c) || c == '_' || c == '-' || c == '.' || c == ':'))
                break;
            ++i;
        }
        return std::string(Take(i));
    }
    static std::string Decode(std::string_view raw)
    {
        static const std::pair<std::string_view, char> kEntities[] = {
            {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
        std::string out;
        for (std::size_t i = 0; i < raw.size();) {
            bool replaced = false;
            if (raw[i] == '&') {
                for (const auto& [entity, character] : kEntities) {
                    if (raw.substr(i).starts_with(entity)) {
                        out += character;
                        i += entity.size();
                        replaced = true;
                        break;
                    }
                }
            }
            if (!replaced)
                out += raw[i++];
        }
        return out;
    }

    std::string_view fIn;
    std::size_t fPos = 0;
    int fLine = 1;
};

// Replaces references to the general entities declared in the DOCTYPE's
// internal subset (<!ENTITY name 'text'> or "text") by their text, in the
// part of the document after the DOCTYPE. Line breaks inside a replacement
// become spaces, so that every element keeps the line number of the file
// (elements from an entity get the line of the reference). Replacement
// texts are inserted once, not scanned again; parameter entities, external
// entities, undeclared names and a document without internal subset are
// left as they are.
inline std::string ExpandInternalEntities(std::string_view document)
{
    const std::size_t doctype = document.find("<!DOCTYPE");
    if (doctype == std::string_view::npos)
        return std::string(document);
    const std::size_t subsetEnd = document.find("]>", doctype);
    if (subsetEnd == std::string_view::npos)
        return std::string(document);
    std::map<std::string, std::string, std::less<>> entities;
    std::size_t pos = doctype;
    while ((pos = document.find("<!ENTITY", pos)) != std::string_view::npos && pos < subsetEnd) {
        std::size_t i = pos + 8;
        auto skipSpace = [&] {
            while (i < subsetEnd && std::isspace(static_cast<unsigned char>(document[i])))
                ++i;
        };
        skipSpace();
        const std::size_t nameStart = i;
        while (i < subsetEnd && !std::isspace(static_cast<unsigned char>(document[i])) && document[i] != '%')
            ++i;
        const std::string name(document.substr(nameStart, i - nameStart));
        skipSpace();
        pos = i;
        if (name.empty() || i >= subsetEnd || (document[i] != '\'' && document[i] != '"'))
            continue;
        const std::size_t close = document.find(document[i], i + 1);
        if (close == std::string_view::npos || close > subsetEnd)
            break;
        std::string text(document.substr(i + 1, close - i - 1));
        std::replace(text.begin(), text.end(), '\n', ' ');
        std::replace(text.begin(), text.end(), '\r', ' ');
        entities.emplace(name, std::move(text));
        pos = close + 1;
    }
    std::string out(document.substr(0, subsetEnd + 2));
    for (std::size_t i = subsetEnd + 2; i < document.size();) {
        if (document[i] == '&') {
            const std::size_t semicolon = document.find(';', i);
            if (semicolon != std::string_view::npos && semicolon - i <= 64) {
                const auto it = entities.find(document.substr(i + 1, semicolon - i - 1));
                if (it != entities.end()) {
                    out += it->second;
                    i = semicolon + 1;
                    continue;
                }
            }
        }
        out += document[i++];
    }
    return out;
}

// One DE or DEG line of a DEGdef or SEGdef.
struct XmlItem {
    bool isGroup = false;
    std::string name;
    std::string type;
    std::optional<int32_t> minSize;
    std::optional<int32_t> maxSize;
    int32_t minNum = 1;
    int32_t maxNum = 1;
    int line = 0;
};

// A DEGdef, or the body of a SEGdef.
struct XmlGroup {
    int line = 0;
    std::vector<XmlItem> items;
    std::map<std::string, std::vector<std::string>> valids;
    std::map<std::string, std::string> fixedValues;
    bool hasUnexpandedEntity = false;
};

// A SEGdef: its id and the code and version it fixes for its head.
struct XmlSegment {
    std::string id;
    std::string code;
    int32_t version = 0;
    XmlGroup body;
};

struct XmlSyntax {
    std::map<std::string, XmlGroup> groups;
    std::vector<XmlSegment> segments;  // in file order
    std::vector<XmlItem> allElements; // every DE of the file, groups and segments alike
};

// A size or count attribute; "0" and non-numbers mean "no limit" for
// maxima, so they are answered as nullopt.
inline std::optional<int32_t> NumberAttribute(const XmlNode& node, const char* key)
{
    const std::string* value = node.Attribute(key);
    if (value == nullptr || value->empty() || value->size() > 9 ||
        !std::all_of(value->begin(), value->end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return static_cast<int32_t>(std::stol(*value));
}

inline std::string Trimmed(const std::string& text)
{
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return "";
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

inline XmlItem ItemOf(const XmlNode& node)
{
    XmlItem item;
    item.isGroup = node.name == "DEG";
    item.type = node.Attribute("type") ? *node.Attribute("type") : "";
    item.name = node.Attribute("name") ? *node.Attribute("name") : item.type;
    item.minSize = NumberAttribute(node, "minsize");
    item.maxSize = NumberAttribute(node, "maxsize");
    if (item.maxSize == 0)
        item.maxSize.reset();
    item.minNum = NumberAttribute(node, "minnum").value_or(1);
    const std::optional<int32_t> maxNum = NumberAttribute(node, "maxnum");
    item.maxNum = node.Attribute("maxnum") == nullptr ? 1 : (maxNum && *maxNum > 0 ? *maxNum : kHBCIUnboundedCount);
    item.line = node.line;
    return item;
}

inline void CollectElements(const XmlNode& node, std::vector<XmlItem>& out)
{
    if (node.name == "DE")
        out.push_back(ItemOf(node));
    for (const XmlNode& child : node.children)
        CollectElements(child, out);
}

// The members, value lists and fixed values of a DEGdef or SEGdef.
inline XmlGroup GroupOf(const XmlNode& def)
{
    XmlGroup group;
    group.line = def.line;
    group.hasUnexpandedEntity = def.text.find('&') != std::string::npos;
    for (const XmlNode& child : def.children) {
        if (child.name == "DE" || child.name == "DEG") {
            group.items.push_back(ItemOf(child));
        } else if (child.name == "valids" && child.Attribute("path")) {
            std::vector<std::string>& values = group.valids[*child.Attribute("path")];
            for (const XmlNode& value : child.children)
                if (value.name == "validvalue")
                    values.push_back(Trimmed(value.text));
        } else if (child.name == "value" && child.Attribute("path")) {
            group.fixedValues[*child.Attribute("path")] = Trimmed(child.text);
        }
    }
    return group;
}

inline std::optional<XmlSyntax> ParseSyntax(std::string_view document, std::string& error);

// Reads one file: DEGdefs by id, SEGdefs with the code and version their
// head fixes (a SEGdef that fixes none keeps an empty code and version 0).
inline std::optional<XmlSyntax> LoadSyntax(int version, std::string& error)
{
    std::ifstream file(SyntaxFileOf(version), std::ios::binary);
    if (!file) {
        error = "cannot open " + SyntaxFileOf(version).string();
        return std::nullopt;
    }
    std::stringstream content;
    content << file.rdbuf();
    return ParseSyntax(content.str(), error);
}

// Parses the text of a syntax file (entities expanded first); nullopt and
// the reader's error text when it is malformed.
inline std::optional<XmlSyntax> ParseSyntax(std::string_view document, std::string& error)
{
    const std::string text = ExpandInternalEntities(document);
    std::optional<XmlNode> root = XmlReader(text).Parse(error);
    if (!root)
        return std::nullopt;
    XmlSyntax syntax;
    CollectElements(*root, syntax.allElements);
    for (const XmlNode& section : root->children) {
        for (const XmlNode& def : section.children) {
            if (def.Attribute("id") == nullptr)
                continue;
            if (section.name == "DEGs" && def.name == "DEGdef") {
                syntax.groups[*def.Attribute("id")] = GroupOf(def);
            } else if (section.name == "SEGs" && def.name == "SEGdef") {
                XmlSegment segment;
                segment.id = *def.Attribute("id");
                segment.body = GroupOf(def);
                if (const auto code = segment.body.fixedValues.find("SegHead.code");
                    code != segment.body.fixedValues.end())
                    segment.code = code->second;
                if (const auto v = segment.body.fixedValues.find("SegHead.version");
                    v != segment.body.fixedValues.end() && !v->second.empty() && v->second.size() < 5 &&
                    std::all_of(v->second.begin(), v->second.end(), [](char c) { return c >= '0' && c <= '9'; }))
                    segment.version = static_cast<int32_t>(std::stol(v->second));
                syntax.segments.push_back(std::move(segment));
            }
        }
    }
    return syntax;
}

// Each file is read once per test run, shared by every test of the binary.
inline const XmlSyntax* SyntaxOf(int version)
{
    static std::map<int, std::optional<XmlSyntax>> cache;
    auto it = cache.find(version);
    if (it == cache.end()) {
        std::string error;
        it = cache.emplace(version, LoadSyntax(version, error)).first;
        if (!it->second)
            ADD_FAILURE() << "hbci-" << version << ".xml: " << error;
    }
    return it->second ? &*it->second : nullptr;
}

// A simple element, with nested groups flattened: optional when it or any
// enclosing group is optional; `groupCount` is how often the enclosing
// groups repeat (their repetitions multiplied).
struct Leaf {
    std::string path;
    std::string kind;
    bool optional = false;
    std::optional<int32_t> minLength;
    std::optional<int32_t> maxLength;
    int32_t maxCount = 1;
    int32_t groupCount = 1;
    int line = 0;
    CHBCIElement* element = nullptr;
};

inline int32_t MultiplyCounts(int32_t a, int32_t b)
{
    if (a == kHBCIUnboundedCount || b == kHBCIUnboundedCount)
        return kHBCIUnboundedCount;
    const int64_t product = int64_t{a} * b;
    return product >= kHBCIUnboundedCount ? kHBCIUnboundedCount : static_cast<int32_t>(product);
}

// The leaf an XML item stands for on its own (a DEG whose DEGdef is
// missing becomes a leaf of kind "DEG?type").
inline Leaf LeafOf(const XmlItem& item, const std::string& path, bool optional, int32_t groupCount)
{
    return {path,          item.isGroup ? "DEG?" + item.type : item.type, optional, item.minSize, item.maxSize,
            item.maxNum,   groupCount,                                    item.line, nullptr};
}

inline void FlattenXml(const XmlSyntax& syntax, const XmlGroup& group, const std::string& prefix, bool optional,
                       int32_t groupCount, int depth, std::vector<Leaf>& out)
{
    for (const XmlItem& item : group.items) {
        const bool itemOptional = optional || item.minNum == 0;
        const std::string path = prefix + item.name;
        const auto nested = syntax.groups.find(item.type);
        if (item.isGroup && nested != syntax.groups.end() && depth < 16) {
            FlattenXml(syntax, nested->second, path + ".", itemOptional, MultiplyCounts(groupCount, item.maxNum),
                       depth + 1, out);
            continue;
        }
        out.push_back(LeafOf(item, path, itemOptional, groupCount));
    }
}

// Our element's kind in the XML's type names; the most derived class wins.
inline std::string KindOf(const CHBCIElement& element)
{
    if (dynamic_cast<const CHBCICountryCode*>(&element))
        return "Ctr";
    if (dynamic_cast<const CHBCINumber*>(&element))
        return "Num";
    if (dynamic_cast<const CHBCIWert*>(&element))
        return "Wrt";
    if (dynamic_cast<const CHBCIFloatingNumber*>(&element))
        return "Float";
    if (dynamic_cast<const CHBCIVirtualDate*>(&element))
        return "Date";
    if (dynamic_cast<const CHBCITime*>(&element))
        return "Time";
    if (dynamic_cast<const CHBCIYesNoChar*>(&element))
        return "JN";
    if (dynamic_cast<const CHBCICreditSign*>(&element))
        return "CD";
    if (dynamic_cast<const CHBCIChar*>(&element))
        return "Char";
    if (dynamic_cast<const CHBCIBinaryElement*>(&element))
        return "Bin";
    if (dynamic_cast<const CHBCIWaehrungsCode*>(&element))
        return "Cur";
    if (dynamic_cast<const CHBCIIdentifikation*>(&element))
        return "ID";
    if (dynamic_cast<const CHBCINumberString*>(&element))
        return "Dig";
    if (dynamic_cast<const CHBCIDTAString*>(&element))
        return "DTAUS";
    if (dynamic_cast<const CHBCIString*>(&element))
        return "AN";
    if (dynamic_cast<const CHBCIText*>(&element))
        return "Text"; // allows line breaks, which no HBCI type in the files does
    if (dynamic_cast<const CHBCIMVEElement*>(&element))
        return "group";
    return "?";
}

// What a member of ours repeats and holds: a list stands for its
// prototype, repeated up to the list's maximum. A plain member is optional
// by its status; a list by its minimum count alone (lists always carry the
// optional status, their minimum says whether a repetition must be there).
struct MemberShape {
    CHBCIElement* simple = nullptr;
    CHBCIMVEElement* group = nullptr; // set when the (prototype) element is a group
    bool optional = false;
    int32_t maxCount = 1;
};

inline MemberShape ShapeOf(CHBCIElement& member)
{
    MemberShape shape;
    shape.simple = &member;
    shape.optional = member.IsOptional();
    if (auto* list = dynamic_cast<CHBCIElementListCore*>(&member)) {
        shape.maxCount = list->GetMaximumCount();
        shape.optional = list->GetMinimumCount() == 0;
        shape.simple = list->PrototypeElement();
    }
    shape.group = dynamic_cast<CHBCIMVEElement*>(shape.simple);
    return shape;
}

inline Leaf LeafOfOurs(const MemberShape& shape, const std::string& path, bool optional, int32_t groupCount)
{
    Leaf leaf{path, KindOf(*shape.simple), optional, std::nullopt, std::nullopt, shape.maxCount, groupCount, 0,
              shape.simple};
    if (auto* base = dynamic_cast<CHBCIBaseElement*>(shape.simple)) {
        leaf.minLength = base->GetMinLength();
        leaf.maxLength = base->GetMaxLength();
    }
    return leaf;
}

inline void FlattenOurs(CHBCIMVEElement& group, const std::string& prefix, bool optional, int32_t groupCount,
                        int depth, std::vector<Leaf>& out)
{
    for (int32_t i = 1; i <= group.GetElementCount(); ++i) {
        const MemberShape shape = ShapeOf(*group.GetElementAt(i));
        const bool memberOptional = optional || shape.optional;
        const std::string path = prefix + std::to_string(i);
        if (shape.group != nullptr && depth < 16) {
            FlattenOurs(*shape.group, path + ".", memberOptional, MultiplyCounts(groupCount, shape.maxCount),
                        depth + 1, out);
            continue;
        }
        out.push_back(LeafOfOurs(shape, path, memberOptional, groupCount));
    }
}

// Which of our kinds stand for an XML type. ID is a text of at most 30
// characters; AN and Code are texts without line breaks; one-character
// texts and codes may be a character element.
inline bool KindsAgree(const Leaf& xml, const std::string& ours)
{
    const bool single = xml.maxLength == 1;
    if (xml.kind == "AN" || xml.kind == "Code")
        return ours == "AN" || ours == "ID" || (single && (ours == "Char" || ours == "CD"));
    return xml.kind == ours;
}

inline std::string Show(const std::optional<int32_t>& value)
{
    return value ? std::to_string(*value) : "-";
}

inline std::string ShowCount(int32_t count)
{
    return count == kHBCIUnboundedCount ? "*" : std::to_string(count);
}

// One disagreement between the XML and our class. `member` is the position
// ("3", or "3.2" for the second flattened element of data element 3; "0"
// or the data element alone for a count); `source` names the XML
// definition compared.
struct Difference {
    std::string subject;
    int version = 0;
    std::string member;
    std::string aspect;
    std::string xml;
    std::string ours;
    int line = 0;
    std::string source;
};

inline std::ostream& operator<<(std::ostream& out, const Difference& d)
{
    out << d.subject << " HBCI " << d.version << " member " << d.member << " " << d.aspect << ": xml " << d.xml
        << " (";
    if (!d.source.empty())
        out << d.source << ", ";
    return out << "hbci-" << d.version << ".xml line " << d.line << "), ours " << d.ours;
}

// Compares one simple element with the XML's: kind, status, the lengths
// the XML states (types whose length the type itself fixes - Ctr, Cur,
// Date, Time, JN, Wrt, ID - are covered by the kind) and repetitions.
inline void CompareLeaf(const Leaf& x, const Leaf& o, const std::string& member, std::vector<Difference>& found,
                        const std::string& subject, int version)
{
    auto add = [&](const char* aspect, std::string xs, std::string os) {
        found.push_back({subject, version, member, aspect, std::move(xs), std::move(os), x.line, ""});
    };
    if (!KindsAgree(x, o.kind))
        add("kind", x.kind + " " + x.path, o.kind);
    if (x.optional != o.optional)
        add("status", x.optional ? "O" : "M", o.optional ? "O" : "M");
    if (x.maxLength && x.maxLength != o.maxLength)
        add("max", Show(x.maxLength), Show(o.maxLength));
    if (x.minLength && x.minLength != o.minLength.value_or(0))
        add("min", Show(x.minLength), Show(o.minLength));
    if (x.maxCount != o.maxCount)
        add("repeat", ShowCount(x.maxCount), ShowCount(o.maxCount));
    if (x.groupCount != o.groupCount)
        add("group-repeat", ShowCount(x.groupCount), ShowCount(o.groupCount));
}

// Flattened members compared position by position; positions are
// `prefix` + the 1-based index.
inline std::vector<Difference> Compare(const std::string& subject, int version, const std::vector<Leaf>& xml,
                                       const std::vector<Leaf>& ours, int groupLine, const std::string& prefix = "")
{
    std::vector<Difference> found;
    if (xml.size() != ours.size())
        found.push_back({subject, version, prefix.empty() ? "0" : prefix.substr(0, prefix.size() - 1), "count",
                         std::to_string(xml.size()), std::to_string(ours.size()), groupLine, ""});
    for (std::size_t i = 0; i < std::min(xml.size(), ours.size()); ++i)
        CompareLeaf(xml[i], ours[i], prefix + std::to_string(i + 1), found, subject, version);
    return found;
}

// A disagreement we keep on purpose. version 0: every version.
struct ExpectedDifference {
    const char* subject;
    int version;
    const char* member;
    const char* aspect;
    const char* reason;
};

inline bool Matches(const ExpectedDifference& e, const Difference& d)
{
    return d.subject == e.subject && (e.version == 0 || e.version == d.version) && d.member == e.member &&
           d.aspect == e.aspect;
}

// Checks `found` against `expected`: every difference must be listed, and
// every listed row must still occur in the versions checked.
inline void CheckAgainstExpected(const std::vector<Difference>& found, const std::vector<ExpectedDifference>& expected)
{
    for (const Difference& d : found) {
        const bool listed = std::any_of(expected.begin(), expected.end(),
                                        [&](const ExpectedDifference& e) { return Matches(e, d); });
        EXPECT_TRUE(listed) << "disagreement with the XML: " << d;
    }
    for (const ExpectedDifference& e : expected) {
        const bool seen =
            std::any_of(found.begin(), found.end(), [&](const Difference& d) { return Matches(e, d); });
        EXPECT_TRUE(seen) << "expected difference no longer occurs: " << e.subject << " member " << e.member << " "
                          << e.aspect << " (" << e.reason << ")";
    }
}

} // namespace fintssyntax
