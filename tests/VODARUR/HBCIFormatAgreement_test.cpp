// Checks our element and group classes against an independent, machine-
// readable reading of the HBCI 2.0.1 - 3.0 formats (../shared/data/fints-
// syntax/hbci-*.xml): member order, element kinds, mandatory/optional
// status, lengths, repetitions and value lists. Every disagreement must be
// listed in an expected-differences table with its reason; a disagreement
// that is not listed is a fault in our classes (or a new reading of the
// data), and a listed one that no longer occurs is stale.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "CHBCIBaseElements.h"
#include "CHBCIDEGs.h"
#include "CHBCIElementList.h"
#include "CHBCIKeyDEGs.h"
#include "CHBCIMVEElement.h"
#include "HBCIGroupTestTools.h"

using namespace hbcitest;

namespace {

const std::filesystem::path kSyntaxFolder = std::filesystem::path(ZENTAVO_SHARED_DATA_DIR) / "fints-syntax";
// Versions are written as whole numbers: 201 is HBCI 2.0.1 and 300 is 3.0. The same number builds
// the file name (hbci-201.xml) and is the key in the mapping and expected-differences tables,
// where 0 has its own meaning and must not become a version.
constexpr int kVersions[] = {201, 210, 220, 300};

std::filesystem::path SyntaxFileOf(int version)
{
    return kSyntaxFolder / ("hbci-" + std::to_string(version) + ".xml");
}

// A small XML reader for the syntax files: elements, attributes, text and
// line numbers. It skips the prolog, comments, processing instructions and
// the DOCTYPE with its internal subset (quoted entity texts may hold '<' and
// '>'). Entity references other than the five predefined ones stay in the
// text as written. Malformed input yields an error text, never a crash.
struct XmlNode {
    std::string name;
    std::map<std::string, std::string> attributes;
    // Text before, between and after the child elements is joined in one string. LoadSyntax relies
    // on this to notice an entity reference that stands between two member definitions.
    std::string text;
    // Line on which the start tag opens, counted from 1; it ends up in the failure messages so
    // that a disagreement can be found in the XML.
    int line = 0;
    std::vector<XmlNode> children;

    const std::string* Attribute(const std::string& key) const
    {
        const auto it = attributes.find(key);
        return it == attributes.end() ? nullptr : &it->second;
    }
};

// Reads the input in one forward pass. Parse keeps a stack of the open elements, and the helpers
// move fPos through Take alone, which keeps fLine right. The reader holds a view, so the text must
// outlive it, and it parses once, as fPos is not set back.
class XmlReader {
public:
    explicit XmlReader(std::string_view input) : fIn(input) {}

    // The document element, or an error text in `error`.
    std::optional<XmlNode> Parse(std::string& error)
    {
        // An artificial root at the bottom of the stack takes in top-level text and elements, so
        // these need no case of their own. It is never popped: an end tag needs at least two open
        // entries.
        XmlNode document;
        document.name = "#document";
        // The pointers lead into the children vectors of the elements below them on the stack.
        // They survive growth of those vectors because a new child is appended to the innermost
        // open element alone, and its earlier children are closed and off the stack by then.
        // Appending to an outer element here would leave dangling pointers.
        std::vector<XmlNode*> open{&document};
        while (fPos < fIn.size()) {
            if (fIn[fPos] != '<') {
                const std::size_t end = std::min(fIn.find('<', fPos), fIn.size());
                open.back()->text += Decode(Take(end));
                continue;
            }
            // The longer openings are tested before the plain '<!' they begin with. Read as a
            // declaration, a comment would end at its first '>', as in 'a > comment', and an
            // apostrophe in it would open a quote.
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
                    // Assigning through the index means that a repeated attribute keeps its last
                    // value. The value may hold '<' and '>', as the search above looked only for
                    // the quote character that opened it.
                    node.attributes[key] = Decode(Take(end));
                    Take(fPos + 1);
                }
                open.back()->children.push_back(std::move(node));
                // The element goes on the stack at its final place in the parent's vector, not as
                // the local node, whose content has been moved away.
                if (!selfClosing)
                    open.push_back(&open.back()->children.back());
            }
        }
        if (open.size() != 1)
            return Fail(error, "unclosed element " + open.back()->name);
        // The loop body returns at once: it hands out the first top-level element, or is passed
        // over when there is none, as for empty input, and then the error below applies.
        for (XmlNode& child : document.children)
            return std::move(child);
        return Fail(error, "no document element");
    }

private:
    std::optional<XmlNode> Fail(std::string& error, const std::string& what)
    {
        // SkipPast and SkipDeclaration leave fPos alone when they fail, so an unterminated comment
        // or declaration is reported at the line where it begins.
        error = what + " at line " + std::to_string(fLine);
        return std::nullopt;
    }
    bool StartsWith(std::string_view prefix) const { return fIn.substr(fPos).starts_with(prefix); }
    // Advances to `end` (clamped), counting lines; answers what was passed.
    std::string_view Take(std::size_t end)
    {
        // The clamp keeps fPos within the input, which StartsWith needs because substr throws for
        // a start beyond the end. Callers must not pass an end before fPos, or the length would
        // wrap round.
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
            // Inside quotes only the same quote character counts. In an entity text in double
            // quotes that holds name='x' and a '>', the apostrophes and the '>' are passed over.
            if (quote != 0) {
                if (c == quote)
                    quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '[') {
                // Until the closing bracket a '>' ends a declaration within the subset, such as an
                // ENTITY, and not the DOCTYPE itself.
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
    // An empty answer means that no name character stood here. Start tags and attributes check for
    // that; for an end tag the comparison with the open element's name catches it.
    std::string ReadName()
    {
        std::size_t i = fPos;
        while (i < fIn.size()) {
            // std::isalnum is undefined for negative values, which bytes from 0x80 up can have as
            // plain char.
            const unsigned char c = static_cast<unsigned char>(fIn[i]);
            if (!(std::isalnum(c) || c == '_' || c == '-' || c == '.' || c == ':'))
                break;
            ++i;
        }
        return std::string(Take(i));
    }
    // One pass from left to right, in which replaced characters are not looked at again: an
    // escaped ampersand followed by 'lt;' yields just that text and not a '<'. An unknown
    // reference is copied character by character, its ampersand included.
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

// One DE or DEG line of a DEGdef.
struct XmlItem {
    bool isGroup = false;
    std::string name;
    std::string type;
    // Empty when the XML states no length, and then Compare leaves the length out.
    std::optional<int32_t> minSize;
    std::optional<int32_t> maxSize;
    int32_t minNum = 1;
    int32_t maxNum = 1;
    int line = 0;
};

struct XmlGroup {
    int line = 0;
    std::vector<XmlItem> items;
    // Listed values by the path of the member they apply to, such as CreditDebit in Saldo;
    // fixedValues uses the same kind of key for a member with a single prescribed value.
    std::map<std::string, std::vector<std::string>> valids;
    std::map<std::string, std::string> fixedValues;
    // Set when the definition's own text holds an ampersand, the sign of an entity reference that
    // may bring in further members. Such a group must not be compared, as items could be
    // incomplete.
    bool hasUnexpandedEntity = false;
};

struct XmlSyntax {
    std::map<std::string, XmlGroup> groups;
    std::vector<XmlItem> allElements; // every DE of the file, groups and segments alike
};

// A size or count attribute; "0" and non-numbers mean "no limit" for
// maxima, so they are answered as nullopt.
std::optional<int32_t> NumberAttribute(const XmlNode& node, const char* key)
{
    // A missing, empty or non-numeric value gives nullopt. Up to nine digits are read, so the
    // largest, 999999999, fits in int32_t. A plain 0 is returned as 0 here; ItemOf is where it
    // turns into no limit.
    const std::string* value = node.Attribute(key);
    if (value == nullptr || value->empty() || value->size() > 9 ||
        !std::all_of(value->begin(), value->end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return static_cast<int32_t>(std::stol(*value));
}

// Whitespace alone gives an empty string. For ' a&b ' the first kept index is 1 and the last 3, so
// 3 - 1 + 1 characters are copied.
std::string Trimmed(const std::string& text)
{
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return "";
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

XmlItem ItemOf(const XmlNode& node)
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
    // Three cases: no maxnum means one occurrence, a positive number is taken as it is, and 0 or
    // an unreadable value means unbounded. So maxnum 0 compares equal to a list of ours without an
    // upper limit.
    item.maxNum = node.Attribute("maxnum") == nullptr ? 1 : (maxNum && *maxNum > 0 ? *maxNum : kHBCIUnboundedCount);
    item.line = node.line;
    return item;
}

void CollectElements(const XmlNode& node, std::vector<XmlItem>& out)
{
    if (node.name == "DE")
        out.push_back(ItemOf(node));
    for (const XmlNode& child : node.children)
        CollectElements(child, out);
}

std::optional<XmlSyntax> LoadSyntax(int version, std::string& error)
{
    std::ifstream file(SyntaxFileOf(version), std::ios::binary);
    if (!file) {
        error = "cannot open " + SyntaxFileOf(version).string();
        return std::nullopt;
    }
    std::stringstream content;
    content << file.rdbuf();
    // The reader keeps a view of this string, so it must live until Parse returns; the nodes hold
    // copies and do not depend on it.
    const std::string text = content.str();
    std::optional<XmlNode> root = XmlReader(text).Parse(error);
    if (!root)
        return std::nullopt;
    XmlSyntax syntax;
    CollectElements(*root, syntax.allElements);
    for (const XmlNode& section : root->children) {
        if (section.name != "DEGs")
            continue;
        for (const XmlNode& def : section.children) {
            if (def.name != "DEGdef" || def.Attribute("id") == nullptr)
                continue;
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
            syntax.groups[*def.Attribute("id")] = std::move(group);
        }
    }
    return syntax;
}

// Each file is read once per test run.
const XmlSyntax* SyntaxOf(int version)
{
    // A map keeps its entries in place when others are added, so the pointers handed out stay
    // valid to the end of the run.
    static std::map<int, std::optional<XmlSyntax>> cache;
    auto it = cache.find(version);
    if (it == cache.end()) {
        std::string error;
        // A failed load is stored too: the failure is reported once, the file is not read again,
        // and later callers get null for that version.
        it = cache.emplace(version, LoadSyntax(version, error)).first;
        if (!it->second)
            ADD_FAILURE() << "hbci-" << version << ".xml: " << error;
    }
    return it->second ? &*it->second : nullptr;
}

bool SyntaxPresent()
{
    // Only the 3.0 file decides. With it present and another one missing the tests run and
    // SyntaxOf reports the gap, so an incomplete folder fails instead of being skipped.
    return std::filesystem::exists(SyntaxFileOf(300));
}

// GTEST_SKIP returns from the function it stands in, so the macro belongs at the top of a test
// body, before the first use of SyntaxOf; in a helper it would leave the helper alone.
#define SKIP_WITHOUT_SYNTAX()                                                                                   \
    if (!SyntaxPresent())                                                                                       \
    GTEST_SKIP() << "HBCI syntax files not found in " << kSyntaxFolder << "; format agreement not checked"

// A simple element of a group, with nested groups flattened: optional when
// it or any enclosing group is optional.
struct Leaf {
    std::string path;
    std::string kind;
    bool optional = false;
    std::optional<int32_t> minLength;
    std::optional<int32_t> maxLength;
    int32_t maxCount = 1;
    int line = 0;
    CHBCIElement* element = nullptr;
};

// Replaces a nested group by its members, in place, so that both sides become flat lists with the
// same positions. Whether the XML nests the bank inside an account or spells its fields out then
// makes no difference.
void FlattenXml(const XmlSyntax& syntax, const XmlGroup& group, const std::string& prefix, bool optional,
                int depth, std::vector<Leaf>& out)
{
    for (const XmlItem& item : group.items) {
        const bool itemOptional = optional || item.minNum == 0;
        const std::string path = prefix + item.name;
        const auto nested = syntax.groups.find(item.type);
        // The depth limit ends the recursion if definitions contain themselves. An unknown group,
        // or one beyond the limit, becomes a leaf of kind 'DEG?' plus its type, which no kind of
        // ours equals, so it shows up as a difference.
        if (item.isGroup && nested != syntax.groups.end() && depth < 16) {
            FlattenXml(syntax, nested->second, path + ".", itemOptional, depth + 1, out);
            continue;
        }
        out.push_back({path, item.isGroup ? "DEG?" + item.type : item.type, itemOptional, item.minSize,
                       item.maxSize, item.maxNum, item.line, nullptr});
    }
}

// Our element's kind in the XML's type names; the most derived class wins.
std::string KindOf(const CHBCIElement& element)
{
    // dynamic_cast also succeeds for a base class, so a new class has to be tested ahead of the
    // classes it derives from, or it would be given their kind.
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
    return "?";
}

void FlattenOurs(CHBCIMVEElement& group, const std::string& prefix, bool optional, int depth,
                 std::vector<Leaf>& out)
{
    for (int32_t i = 1; i <= group.GetElementCount(); ++i) {
        CHBCIElement* member = group.GetElementAt(i);
        const bool memberOptional = optional || member->IsOptional();
        const std::string path = prefix + std::to_string(i);
        if (auto* nested = dynamic_cast<CHBCIMVEElement*>(member); nested != nullptr && depth < 16) {
            FlattenOurs(*nested, path + ".", memberOptional, depth + 1, out);
            continue;
        }
        Leaf leaf{path, "?", memberOptional, std::nullopt, std::nullopt, 1, 0, member};
        CHBCIElement* simple = member;
        // A repeated member is a list; the kind and lengths come from its prototype element, while
        // the count and the optional status belong to the list.
        if (auto* list = dynamic_cast<CHBCIElementListCore*>(member)) {
            leaf.maxCount = list->GetMaximumCount();
            simple = list->PrototypeElement();
        }
        leaf.kind = KindOf(*simple);
        if (auto* base = dynamic_cast<CHBCIBaseElement*>(simple)) {
            leaf.minLength = base->GetMinLength();
            leaf.maxLength = base->GetMaxLength();
        }
        out.push_back(leaf);
    }
}

// Which of our kinds stand for an XML type. ID is a text of at most 30
// characters; AN and Code are texts without line breaks; one-character
// texts and codes may be a character element.
bool KindsAgree(const Leaf& xml, const std::string& ours)
{
    // False when the XML states no maximum, as an empty optional never equals 1. A one-character
    // AN may be Char or CD as well, while a longer one needs AN or ID.
    const bool single = xml.maxLength == 1;
    if (xml.kind == "AN" || xml.kind == "Code")
        return ours == "AN" || ours == "ID" || (single && (ours == "Char" || ours == "CD"));
    return xml.kind == ours;
}

std::string Show(const std::optional<int32_t>& value)
{
    return value ? std::to_string(*value) : "-";
}

std::string ShowCount(int32_t count)
{
    return count == kHBCIUnboundedCount ? "*" : std::to_string(count);
}

// One disagreement between the XML and our class.
struct Difference {
    std::string group;
    int version = 0;
    int member = 0; // 1-based flattened position; 0 for the member count
    // Short word for what differs (count, kind, status, max, min, repeat), or 'refused:' or
    // 'accepted:' followed by a value. The expected tables match on this text, so a changed
    // spelling turns their rows stale.
    std::string aspect;
    std::string xml;
    std::string ours;
    // Left out of the matching, so lines may move in the XML without touching the expected tables.
    int line = 0;
};

std::ostream& operator<<(std::ostream& out, const Difference& d)
{
    return out << d.group << " HBCI " << d.version << " member " << d.member << " " << d.aspect << ": xml "
               << d.xml << " (line " << d.line << "), ours " << d.ours;
}

std::vector<Difference> Compare(const std::string& group, int version, const std::vector<Leaf>& xml,
                                const std::vector<Leaf>& ours, int groupLine)
{
    std::vector<Difference> found;
    auto add = [&](int member, const char* aspect, std::string x, std::string o, int line) {
        found.push_back({group, version, member, aspect, std::move(x), std::move(o), line});
    };
    // With different counts the common front part is still compared. A member missing in the
    // middle shifts the ones behind it, so differences after a count message may just be its
    // consequence.
    if (xml.size() != ours.size())
        add(0, "count", std::to_string(xml.size()), std::to_string(ours.size()), groupLine);
    for (std::size_t i = 0; i < std::min(xml.size(), ours.size()); ++i) {
        const Leaf& x = xml[i];
        const Leaf& o = ours[i];
        const int member = static_cast<int>(i + 1);
        if (!KindsAgree(x, o.kind))
            add(member, "kind", x.kind + " " + x.path, o.kind, x.line);
        if (x.optional != o.optional)
            add(member, "status", x.optional ? "O" : "M", o.optional ? "O" : "M", x.line);
        // Lengths the XML states; types whose length the type itself fixes
        // (Ctr, Cur, Date, Time, JN, Wrt, ID) are covered by the kind.
        if (x.maxLength && x.maxLength != o.maxLength)
            add(member, "max", Show(x.maxLength), Show(o.maxLength), x.line);
        // A minimum we do not state counts as 0, so minsize 0 in the XML agrees with it. The
        // maximum above has no such default: a limit in the XML and none in ours is a difference.
        if (x.minLength && x.minLength != o.minLength.value_or(0))
            add(member, "min", Show(x.minLength), Show(o.minLength), x.line);
        if (x.maxCount != o.maxCount)
            add(member, "repeat", ShowCount(x.maxCount), ShowCount(o.maxCount), x.line);
    }
    return found;
}

// A disagreement we keep on purpose. version 0: every version.
struct ExpectedDifference {
    const char* group;
    int version;
    int member;
    const char* aspect;
    const char* reason;
};

bool Matches(const ExpectedDifference& e, const Difference& d)
{
    // A std::string against a const char* compares the characters. The differing values themselves
    // are not looked at, so a row keeps matching when, say, the XML's maximum changes but still
    // differs from ours.
    return d.group == e.group && (e.version == 0 || e.version == d.version) && d.member == e.member &&
           d.aspect == e.aspect;
}

// Checks `found` against `expected`: every difference must be listed, and
// every listed row must still occur in the versions checked.
void CheckAgainstExpected(const std::vector<Difference>& found, const std::vector<ExpectedDifference>& expected)
{
    for (const Difference& d : found) {
        const bool listed = std::any_of(expected.begin(), expected.end(),
                                        [&](const ExpectedDifference& e) { return Matches(e, d); });
        EXPECT_TRUE(listed) << "disagreement with the XML: " << d;
    }
    // A row with version 0 is satisfied by one version in which it occurs, while a row for a given
    // version must occur in that one. Neither loop stops at a failure, so one run shows the
    // unlisted and the stale rows together.
    for (const ExpectedDifference& e : expected) {
        const bool seen =
            std::any_of(found.begin(), found.end(), [&](const Difference& d) { return Matches(e, d); });
        EXPECT_TRUE(seen) << "expected difference no longer occurs: " << e.group << " member " << e.member << " "
                          << e.aspect << " (" << e.reason << ")";
    }
}

using GroupFactory = std::function<std::unique_ptr<CHBCIMVEElement>(CHBCIElement* parent)>;

// Our group and the DEG that reads it in each version. Groups are built as
// a whole data element ('('), mandatory.
struct GroupMapping {
    const char* name;
    GroupFactory make;
    std::vector<std::pair<int, const char*>> degByVersion;
};

template <class Group, class... Args>
GroupFactory Factory(Args... args)
{
    // Captured by value, because the factory sits in a static table long after the arguments of
    // Factory are gone. For the account class, Factory with true builds the group from (parent,
    // '(', 0, true).
    return [=](CHBCIElement* parent) -> std::unique_ptr<CHBCIMVEElement> {
        return std::make_unique<Group>(parent, '(', 0, args...);
    };
}

const std::vector<GroupMapping>& GroupMappings()
{
    static const std::vector<GroupMapping> mappings = {
        {"Bank", Factory<CHBCIKreditInstitutElement>(), {{201, "KIK"}, {210, "KIK"}, {220, "KIK"}, {300, "KIK"}}},
        {"AccountWithoutSub", Factory<CHBCIKontoVerbindungElement>(false),
         {{201, "KTO"}, {210, "KTO"}, {220, "KTO"}, {300, "KTO"}}},
        // 2.2 spells the bank out flat, 3.0 nests it; flattened they must
        // read alike.
        {"AccountWithSub", Factory<CHBCIKontoVerbindungElement>(true), {{220, "KTV2"}, {300, "KTV3"}}},
        {"SepaAccount", Factory<CHBCISepaKontoVerbindung>(),
         {{201, "KTVZVInt"}, {210, "KTVZVInt"}, {220, "KTVZVInt"}, {300, "KTVZVInt"}}},
        {"Amount", Factory<CHBCIBetragElement>(), {{201, "BTG"}, {210, "BTG"}, {220, "BTG"}, {300, "BTG"}}},
        {"Balance", Factory<CHBCISaldoElement>(),
         {{201, "Saldo"}, {210, "Saldo"}, {220, "Saldo"}, {300, "Saldo2"}}},
        {"AddressShort", Factory<CHBCIAdresseElement>(false),
         {{201, "Address1"}, {210, "Address1"}, {220, "Address1"}, {300, "Address1"}}},
        {"AddressExtended", Factory<CHBCIAdresseElement>(true),
         {{201, "Address2"}, {210, "Address2"}, {220, "Address2"}, {300, "Address2"}}},
        {"TimeStamp", Factory<CHBCITimeStamp>(int32_t{0}, int32_t{1}),
         {{201, "Timestamp"}, {210, "Timestamp"}, {220, "Timestamp"}, {300, "Timestamp"}}},
        {"SecurityProfile", Factory<CHBCISicherheitsprofil>(), {{300, "SecProfile"}}},
        {"KeyName", Factory<CHBCISchluesselName>(),
         {{201, "KeyName"}, {210, "KeyName"}, {220, "KeyName"}, {300, "KeyName"}}},
        {"PublicKey", Factory<CHBCIPublicKey>(), {{201, "PubKey"}, {210, "PubKey"}, {220, "PubKey"}, {300, "PubKey"}}},
        {"SecurityDate", Factory<CHBCISicherheitsdatum>(),
         {{201, "SecTimestamp"}, {210, "SecTimestamp"}, {220, "SecTimestamp"}, {300, "SecTimestamp"}}},
        {"SecurityIdentification", Factory<CHBCISchluesselIdentifikation>(),
         {{201, "SecIdnDetails"}, {210, "SecIdnDetails"}, {220, "SecIdnDetails"}, {300, "SecIdnDetails"}}},
        {"Certificate", Factory<CHBCISchluesselZertifikat>(),
         {{201, "Cert"}, {210, "Cert"}, {220, "Cert"}, {300, "Cert"}}},
    };
    return mappings;
}

// Member numbers count the flattened leaves from 1, so adding a member to a group, or to one
// nested in it, moves the numbers of the members behind it.
const std::vector<ExpectedDifference> kExpectedGroupDifferences = {
    {"AddressExtended", 0, 6, "kind",
     "country is kept as free text of up to 35 characters; a text accepts every 3-digit country code the XML reads"},
    {"SecurityProfile", 300, 1, "min",
     "looser minimum only: every procedure code the XML lists (DDV, RDH, RAH, PIN) has 3 letters and is taken"},
    {"SecurityProfile", 300, 2, "repeat",
     "the XML shares this group with the bank's list of supported versions; a profile names one version"},
    {"PublicKey", 0, 2, "kind",
     "the operation mode is a numeric code; a number element holds every listed mode (2, 16-19; 999 see the value lists)"},
    {"Certificate", 300, 1, "kind",
     "the certificate type is the one-digit code 1-3; 2.x types it as a number and so do we"},
    {"Certificate", 0, 2, "max",
     "certificates are kept up to 4096 bytes; the larger limit accepts every certificate the XML accepts"},
};

class HBCIFormatAgreementTest : public GroupTest {};

TEST_F(HBCIFormatAgreementTest, ReaderReadsEveryFileCompletely)
{
    SKIP_WITHOUT_SYNTAX();
    // Counts as the files' own listing gives them, so a reader that loses
    // definitions is noticed.
    const std::map<int, std::size_t> degCounts = {{201, 118}, {210, 118}, {220, 121}, {300, 162}};
    for (int version : kVersions) {
        const XmlSyntax* syntax = SyntaxOf(version);
        ASSERT_NE(syntax, nullptr) << version;
        EXPECT_EQ(syntax->groups.size(), degCounts.at(version)) << version;
        const XmlGroup& btg = syntax->groups.at("BTG");
        ASSERT_EQ(btg.items.size(), 2u) << version;
        EXPECT_EQ(btg.items[0].type, "Wrt");
        EXPECT_EQ(btg.items[1].type, "Cur");
    }
}

TEST(HBCIFormatAgreementReader, ToleratesTheSyntaxOfTheFilesAndRejectsBrokenInput)
{
    const std::string good = "<?xml version=\"1.0\"?>\n<!DOCTYPE hbci [\n<!ENTITY X \"<DE name='x'/>\">\n"
                             "<!ELEMENT hbci (DEGs)>]>\n<hbci><!-- a > comment -->\n<DEGs>\n"
                             "<DEGdef id=\"A\"><DE name=\"v\" type=\"AN\" maxsize=\"3\" minnum='0'/>"
                             "<valids path=\"v\"><validvalue> a&amp;b </validvalue></valids></DEGdef></DEGs></hbci>";
    std::string error;
    const std::optional<XmlNode> root = XmlReader(good).Parse(error);
    ASSERT_TRUE(root) << error;
    EXPECT_EQ(root->name, "hbci");
    const XmlNode& def = root->children.at(0).children.at(0);
    EXPECT_EQ(*def.Attribute("id"), "A");
    // Six line breaks come before the definition, two of them inside the DOCTYPE, so the number is
    // right only if skipped parts are counted too.
    EXPECT_EQ(def.line, 7);
    EXPECT_EQ(*def.children.at(0).Attribute("minnum"), "0");
    EXPECT_EQ(Trimmed(def.children.at(1).children.at(0).text), "a&b");

    // Samples that fail in different ways, among them crossed tags, an unquoted value, a surplus
    // end tag, empty input and a subset whose bracket is never closed, so that the '>' in it does
    // not end the DOCTYPE.
    for (const char* bad : {"<a><b></a>", "<a", "<a x=1/>", "<a x=\"1/>", "<!-- open", "<a></a></a>", "",
                            "<!DOCTYPE [ <a/>", "<a><![CDATA[x</a>"}) {
        std::string why;
        EXPECT_FALSE(XmlReader(bad).Parse(why)) << bad;
        EXPECT_FALSE(why.empty()) << bad;
    }
}

TEST_F(HBCIFormatAgreementTest, GroupMembersAgreeWithTheXml)
{
    SKIP_WITHOUT_SYNTAX();
    // Collected over the mapped groups and versions before the check, since the expected table
    // covers them together. Checked group by group, the rows of the other groups would count as
    // stale.
    std::vector<Difference> found;
    for (const GroupMapping& mapping : GroupMappings()) {
        for (const auto& [version, degName] : mapping.degByVersion) {
            const XmlSyntax* syntax = SyntaxOf(version);
            ASSERT_NE(syntax, nullptr);
            const auto deg = syntax->groups.find(degName);
            ASSERT_NE(deg, syntax->groups.end()) << degName << " missing in " << version;
            ASSERT_FALSE(deg->second.hasUnexpandedEntity) << degName << " uses an entity the reader keeps as text";
            std::vector<Leaf> xml;
            FlattenXml(*syntax, deg->second, "", false, 0, xml);
            const std::unique_ptr<CHBCIMVEElement> group = mapping.make(nullptr);
            std::vector<Leaf> ours;
            FlattenOurs(*group, "", false, 0, ours);
            const std::vector<Difference> differences = Compare(mapping.name, version, xml, ours, deg->second.line);
            found.insert(found.end(), differences.begin(), differences.end());
        }
    }
    CheckAgainstExpected(found, kExpectedGroupDifferences);
}

// The lengths and character sets our simple element classes fix for the
// XML's types: fixed-length types must agree with every length the XML
// states for them anywhere (groups and segments), and each type's class
// must take the XML type's values and refuse what the type excludes.
struct TypeCase {
    const char* xmlType;
    std::function<std::unique_ptr<CHBCIBaseElement>()> make;
    int32_t minLength;
    int32_t maxLength;
    std::vector<std::string> accepted; // wire values, read and validated
    std::vector<std::string> refused;
};

template <class Element, class... Args>
std::function<std::unique_ptr<CHBCIBaseElement>()> ElementFactory(Args... args)
{
    return [=]() -> std::unique_ptr<CHBCIBaseElement> { return std::make_unique<Element>(nullptr, '+', 1, args...); };
}

const std::vector<TypeCase>& TypeCases()
{
    // The samples sit at the edges of the types. An ID of 30 characters is taken and one of 31
    // refused; 20240229 is a date but 20230229 is not, since 2023 is no leap year; 240000 is past
    // the last hour. In binary values the number between the @ signs is the byte count: @3@ covers
    // +, : and ' as data, @5@ exceeds the limit of 4, and 12 has no count at all.
    static const std::vector<TypeCase> cases = {
        {"ID", ElementFactory<CHBCIIdentifikation>(), 0, 30, {"A1-x", std::string(30, 'k')}, {std::string(31, 'k')}},
        {"Cur", ElementFactory<CHBCIWaehrungsCode>(), 3, 3, {"EUR"}, {"EU", "EURO"}},
        {"Ctr", ElementFactory<CHBCICountryCode>(), 3, 3, {"280", "040"}, {"28", "2800", "D"}},
        {"Date", ElementFactory<CHBCIDate>(), 8, 8, {"20240229", "19991231"}, {"20230229", "2024013", "2024-01-01"}},
        {"Time", ElementFactory<CHBCITime>(), 6, 6, {"235959", "000000"}, {"240000", "12000", "12:00:00"}},
        {"JN", ElementFactory<CHBCIYesNoChar>(), 1, 1, {"J", "N"}, {"j", "Y", "JN"}},
        {"Wrt", ElementFactory<CHBCIWert>(), 0, 15, {"0,", "1234,56", "12"}, {"1.5", "-1,", "1234567890123456"}},
        {"Num", ElementFactory<CHBCINumber>(0, 4), 0, 4, {"0", "1234"}, {"12a", "12345", "-1"}},
        {"Dig", ElementFactory<CHBCINumberString>(2, 2), 2, 2, {"01", "99"}, {"1a", "123", "1"}},
        {"AN", ElementFactory<CHBCIString>(0, 35), 0, 35, {"Name ?+ Co?'?:", "x"}, {"a\nb", "a\rb"}},
        {"Bin", ElementFactory<CHBCIBinaryElement>(0, 4), 0, 4, {"@2@\x01\x02", "@3@+:'"}, {"@5@12345", "12"}},
    };
    return cases;
}

TEST_F(HBCIFormatAgreementTest, FixedLengthTypesAgreeWithEveryLengthTheXmlStates)
{
    SKIP_WITHOUT_SYNTAX();
    for (const TypeCase& c : TypeCases()) {
        const std::unique_ptr<CHBCIBaseElement> element = c.make();
        EXPECT_EQ(KindOf(*element), c.xmlType);
        EXPECT_EQ(element->GetMinLength(), c.minLength) << c.xmlType;
        EXPECT_EQ(element->GetMaxLength(), c.maxLength) << c.xmlType;
        // These four get their limits from the constructor, so the table's figures hold for the
        // sample alone, and a use in the XML may state others. string_view is needed to compare by
        // content, as xmlType is a plain pointer.
        const bool lengthFixedByType = std::string_view(c.xmlType) != "Num" && std::string_view(c.xmlType) != "Dig" &&
                                       std::string_view(c.xmlType) != "AN" && std::string_view(c.xmlType) != "Bin";
        if (!lengthFixedByType)
            continue;
        for (int version : kVersions) {
            const XmlSyntax* syntax = SyntaxOf(version);
            ASSERT_NE(syntax, nullptr);
            for (const XmlItem& de : syntax->allElements) {
                if (de.type != c.xmlType)
                    continue;
                if (de.maxSize) {
                    EXPECT_EQ(*de.maxSize, c.maxLength) << c.xmlType << " hbci-" << version << ".xml line " << de.line;
                }
                // A minimum of 0 is passed over, as it says only that the element may be empty;
                // for Cur it would otherwise clash with the class minimum of 3.
                if (de.minSize && *de.minSize != 0) {
                    EXPECT_EQ(*de.minSize, c.minLength) << c.xmlType << " hbci-" << version << ".xml line " << de.line;
                }
            }
        }
    }
}

TEST_F(HBCIFormatAgreementTest, TypeClassesTakeTheTypesValuesAndRefuseOthers)
{
    for (const TypeCase& c : TypeCases()) {
        for (const std::string& value : c.accepted) {
            const std::unique_ptr<CHBCIBaseElement> element = c.make();
            // The error log is shared and not tied to an element, so leftovers from the previous
            // value would count against this one.
            CHBCIElementErrorLog::Clear();
            ASSERT_NO_THROW(ReadWire(*element, value + "+")) << c.xmlType << " " << value;
            // Kept in a variable so that the check runs, and logs its errors, whether or not the
            // element is available; the condition below then counts the errors from reading and
            // checking together.
            const bool valid = element->IsValid(true);
            EXPECT_TRUE(element->IsAvailable() && valid && CHBCIElementErrorLog::Count() == 0)
                << c.xmlType << " refused " << value;
        }
        for (const std::string& value : c.refused) {
            const std::unique_ptr<CHBCIBaseElement> element = c.make();
            CHBCIElementErrorLog::Clear();
            ASSERT_NO_THROW(ReadWire(*element, value + "+")) << c.xmlType << " " << value;
            const bool valid = element->IsValid(true);
            // A refusal may happen while reading, which can leave the element without a value, or
            // in the check afterwards; both count, but an error must have been logged in either
            // case.
            EXPECT_TRUE(CHBCIElementErrorLog::Count() > 0 && (!valid || !element->IsAvailable()))
                << c.xmlType << " took " << value;
        }
    }
    CHBCIElementErrorLog::Clear();
}

// Value lists: the values the XML lists for a member (valids) and the
// values it fixes (value) must pass our group's checks, and values the XML
// does not list must not.
struct ValueListCase {
    const char* group;
    const char* deg;
    const char* path;
    GroupFactory make;
    // The member of the group the path names.
    std::function<CHBCIElement&(CHBCIMVEElement&)> member;
};

template <class Group, auto Member>
std::function<CHBCIElement&(CHBCIMVEElement&)> MemberOf()
{
    // The cast is unchecked, so Group must be the class that the factory in the same row builds.
    // Member is a pointer to a data member given as template argument, which lets one template
    // reach different fields.
    return [](CHBCIMVEElement& group) -> CHBCIElement& { return static_cast<Group&>(group).*Member; };
}

const std::vector<ValueListCase>& ValueListCases()
{
    static const std::vector<ValueListCase> cases = {
        {"Balance", "Saldo", "CreditDebit", Factory<CHBCISaldoElement>(), MemberOf<CHBCISaldoElement, &CHBCISaldoElement::fSign>()},
        {"KeyName", "KeyName", "keytype", Factory<CHBCISchluesselName>(),
         MemberOf<CHBCISchluesselName, &CHBCISchluesselName::fSchluesselArt>()},
        {"PublicKey", "PubKey", "usage", Factory<CHBCIPublicKey>(), MemberOf<CHBCIPublicKey, &CHBCIPublicKey::fVerwendung>()},
        {"PublicKey", "PubKey", "mode", Factory<CHBCIPublicKey>(),
         MemberOf<CHBCIPublicKey, &CHBCIPublicKey::fOperationsmodus>()},
        {"PublicKey", "PubKey", "method", Factory<CHBCIPublicKey>(), MemberOf<CHBCIPublicKey, &CHBCIPublicKey::fCipher>()},
        {"PublicKey", "PubKey", "modname", Factory<CHBCIPublicKey>(),
         MemberOf<CHBCIPublicKey, &CHBCIPublicKey::fModulusMarker>()},
        {"PublicKey", "PubKey", "expname", Factory<CHBCIPublicKey>(),
         MemberOf<CHBCIPublicKey, &CHBCIPublicKey::fExponentMarker>()},
        {"SecurityDate", "SecTimestamp", "type", Factory<CHBCISicherheitsdatum>(),
         MemberOf<CHBCISicherheitsdatum, &CHBCISicherheitsdatum::fQualifier>()},
        {"SecurityIdentification", "SecIdnDetails", "func", Factory<CHBCISchluesselIdentifikation>(),
         MemberOf<CHBCISchluesselIdentifikation, &CHBCISchluesselIdentifikation::fRolle>()},
        {"Certificate", "Cert", "type", Factory<CHBCISchluesselZertifikat>(),
         MemberOf<CHBCISchluesselZertifikat, &CHBCISchluesselZertifikat::fTyp>()},
    };
    return cases;
}

// Sets `value` as the member's wire value; false when the member's kind
// cannot hold it at all (a two-character value for a character element).
bool SetMemberValue(CHBCIElement& member, const std::string& value)
{
    if (auto* c = dynamic_cast<CHBCIChar*>(&member)) {
        if (value.size() != 1)
            return false;
        c->SetValue(static_cast<unsigned char>(value[0]));
        return true;
    }
    if (auto* n = dynamic_cast<CHBCINumber*>(&member)) {
        // Samples such as '10 ' and ' 5' stop here for number members but do reach text members,
        // where the group's check has to refuse them.
        if (value.empty() || value.size() > 9 ||
            !std::all_of(value.begin(), value.end(), [](char ch) { return ch >= '0' && ch <= '9'; }))
            return false;
        n->SetValue(static_cast<int32_t>(std::stol(value)));
        return true;
    }
    if (auto* t = dynamic_cast<CHBCIText*>(&member)) {
        t->SetValue(CStr255_AC(std::string_view(value)));
        return true;
    }
    return false;
}

// Whether the group's checks report a value error on `member`.
bool ValueRefused(CHBCIMVEElement& group, CHBCIElement& member)
{
    CHBCIElementErrorLog::Clear();
    // The result is ignored: with one member set, the group may be invalid for other reasons. What
    // counts is a kValueNotAllowed entry for exactly this member, found by its address.
    group.IsValid(true);
    const auto& entries = CHBCIElementErrorLog::Entries();
    const bool refused = std::any_of(entries.begin(), entries.end(), [&](const HBCIElementErrorRecord& r) {
        return r.element == &member && r.code == HBCIElementErr::kValueNotAllowed;
    });
    // The entries hold element addresses, and the caller destroys the group soon after, so none
    // may stay behind.
    CHBCIElementErrorLog::Clear();
    return refused;
}

// Rows here use member 0 and carry the value in the aspect. The path is not part of a row, so
// PublicKey with refused:999 speaks for that value in the whole group. KeyName has accepted:D
// version by version because D is a 3.0 value; a single row with version 0 would cover 3.0 as
// well.
const std::vector<ExpectedDifference> kExpectedValueDifferences = {
    // aspect "refused:<value>": the XML lists it, we refuse it;
    // "accepted:<value>": the XML does not list it, we take it.
    {"PublicKey", 300, 0, "refused:999",
     "999 (mode agreed bilaterally) is listed by 3.0; the kernel signs and enciphers only with the modes it implements"},
    {"KeyName", 201, 0, "refused:B",
     "only the 2.0.1 reading lists B; the kernel's key names use S and V (and D from 3.0 on) in every version"},
    {"KeyName", 201, 0, "accepted:D", "the key kind D is a 3.0 value; one key-kind class serves every version"},
    {"KeyName", 210, 0, "accepted:D", "the key kind D is a 3.0 value; one key-kind class serves every version"},
    {"KeyName", 220, 0, "accepted:D", "the key kind D is a 3.0 value; one key-kind class serves every version"},
};

TEST_F(HBCIFormatAgreementTest, ValueListsAgreeWithTheXml)
{
    SKIP_WITHOUT_SYNTAX();
    // Values tried beyond the XML's own: neighbours of the listed codes.
    const std::vector<std::string> probes = {"0", "3", "4", "7", "11", "99", "999", "A", "C", "D", "J", "N",
                                             "S", "V", "c", "s", "d", "10 ", " 5"};
    std::vector<Difference> found;
    for (const ValueListCase& c : ValueListCases()) {
        // Guards against a test that checks nothing: a mistyped path, or lists lost in reading,
        // would leave the loop without a comparison and the test green.
        int versionsWithList = 0;
        for (int version : kVersions) {
            const XmlSyntax* syntax = SyntaxOf(version);
            ASSERT_NE(syntax, nullptr);
            const auto deg = syntax->groups.find(c.deg);
            if (deg == syntax->groups.end())
                continue;
            // Listed choices and a fixed value go into one set; a member with a fixed value is
            // treated as having a list of one.
            std::set<std::string> listed;
            if (auto v = deg->second.valids.find(c.path); v != deg->second.valids.end())
                listed.insert(v->second.begin(), v->second.end());
            if (auto f = deg->second.fixedValues.find(c.path); f != deg->second.fixedValues.end())
                listed.insert(f->second);
            if (listed.empty())
                continue; // this version's reading gives no list for the member
            ++versionsWithList;
            std::set<std::string> tried(listed);
            tried.insert(probes.begin(), probes.end());
            for (const std::string& value : tried) {
                // Declared before the group, which takes it as its parent, so that the group is
                // destroyed first. Both are new for each value, so nothing set in the round before
                // remains.
                FakeSegment segment;
                const std::unique_ptr<CHBCIMVEElement> group = c.make(&segment);
                segment.AddElement(group.get());
                CHBCIElement& member = c.member(*group);
                if (!SetMemberValue(member, value))
                    continue;
                const bool refused = ValueRefused(*group, member);
                const bool xmlLists = listed.contains(value);
                // Agreement means that refused and xmlLists are opposites. D for KeyName in 2.0.1
                // is not listed and not refused: false is compared with true, they differ, and
                // accepted:D is recorded. A listed value that is accepted compares false with
                // false and is passed over.
                if (refused == !xmlLists)
                    continue;
                const int line = deg->second.line;
                found.push_back({c.group, version, 0, (refused ? "refused:" : "accepted:") + value,
                                 xmlLists ? "listed" : "not listed", refused ? "refused" : "accepted", line});
            }
        }
        EXPECT_GT(versionsWithList, 0) << c.deg << "." << c.path << " has a value list in no version";
    }
    CheckAgainstExpected(found, kExpectedValueDifferences);
}

} // namespace
