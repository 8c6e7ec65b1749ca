// The credit-card turnover query, its answer and the turnover group against
// an independent reading of their wire format, the XML format description
// in /usr/share/aqbanking/backends/aqhbci/hbci.xml (Debian's
// libaqbanking-data). Both sides are flattened into the data elements on the
// wire and compared position by position: kind, optionality and maximum
// length. The file's reading is not ours in every point; each known
// disagreement is listed below with its reason, so any other one fails, and
// a listed one that no longer occurs fails too.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <ostream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "FintsSegmentAgreement.h"
#include "UmsatzAbfrageTestTools.h"

namespace KreditkartenFormatAgreement_test {

using fintssyntax::Leaf;
using fintssyntax::XmlNode;

namespace {

const std::filesystem::path kFormatFile = "/usr/share/aqbanking/backends/aqhbci/hbci.xml";

// The file's definitions: groups by id and version, segments by code and
// version. Its top level holds several elements, so it is read inside one
// made-up root.
struct FormatFile {
    // The two maps hold pointers into this tree, so it has to be in its final place before they
    // are filled and must not be moved or changed afterwards.
    XmlNode root;
    std::map<std::pair<std::string, std::string>, const XmlNode*> groups;
    std::map<std::pair<std::string, std::string>, const XmlNode*> segments;
};

// The fallback stands in only for an absent attribute; one that is present but empty comes back as
// an empty string.
std::string AttributeOr(const XmlNode& node, const char* key, const char* fallback)
{
    const std::string* value = node.Attribute(key);
    return value != nullptr ? *value : fallback;
}

// The file is read once per run, and the returned pointer stays good until the program ends. A
// parse error is recorded as a failure by the first call only; `tried` is already set by then, so
// later calls return null without reading again, and callers have to check for it.
const FormatFile* LoadFormatFile()
{
    static std::optional<FormatFile> cache;
    static bool tried = false;
    if (!tried) {
        tried = true;
        std::ifstream in(kFormatFile, std::ios::binary);
        std::stringstream content;
        content << in.rdbuf();
        const std::string text = "<formats>" + content.str() + "</formats>";
        std::string error;
        std::optional<XmlNode> root = fintssyntax::XmlReader(text).Parse(error);
        if (!root) {
            ADD_FAILURE() << kFormatFile << ": " << error;
            return nullptr;
        }
        cache.emplace();
        cache->root = std::move(*root);
        for (const XmlNode& section : cache->root.children) {
            for (const XmlNode& def : section.children) {
                // A definition without a version counts as version 1. FlattenFile uses the same
                // default for a reference without a version, so both meet under one key.
                const std::string version = AttributeOr(def, "version", "1");
                // Only definitions directly below their own section are entered. If two share the
                // same id and version, the later one replaces the earlier.
                if (section.name == "GROUPs" && def.name == "GROUPdef")
                    cache->groups[{AttributeOr(def, "id", ""), version}] = &def;
                else if (section.name == "SEGs" && def.name == "SEGdef")
                    cache->segments[{AttributeOr(def, "code", ""), version}] = &def;
            }
        }
    }
    return cache ? &*cache : nullptr;
}

// Zero and negative values are treated like an absent attribute. A maxsize of 0 therefore means
// that no maximum is compared, and a maxnum of 0 falls back to one occurrence.
std::optional<int32_t> PositiveAttribute(const XmlNode& node, const char* key)
{
    const std::optional<int32_t> value = fintssyntax::NumberAttribute(node, key);
    return value && *value > 0 ? value : std::nullopt;
}

// The file's data elements in wire order. A group repeated more than once
// stays one leaf of kind "group" (its members are compared on their own);
// the segment head is left out, as our segments keep it apart.
void FlattenFile(const FormatFile& file, const XmlNode& def, const std::string& prefix, bool optional, int depth,
                 std::vector<Leaf>& out)
{
    for (const XmlNode& item : def.children) {
        if (item.name != "ELEM" && item.name != "GROUP")
            continue;
        const std::string type = AttributeOr(item, "type", "");
        // Optionality is handed down: an element with minnum 1 inside a group with minnum 0
        // becomes optional, because the whole group may be missing on the wire. Without a minnum
        // the item is mandatory, unless something around it is optional.
        const bool itemOptional = optional || fintssyntax::NumberAttribute(item, "minnum").value_or(1) == 0;
        const int32_t maxCount = PositiveAttribute(item, "maxnum").value_or(1);
        // An unnamed item is shown by its type, which is how the file's unnamed texts appear in
        // the failure messages.
        const std::string path = prefix + AttributeOr(item, "name", type.c_str());
        if (item.name == "ELEM") {
            out.push_back({path, type, itemOptional, std::nullopt, PositiveAttribute(item, "maxsize"), maxCount, 1,
                           item.line, nullptr});
            continue;
        }
        if (type == "SegHead")
            continue;
        // This has to come before the descent. If the members of a repeated group were spread out
        // here, every later position would shift against our side, which also keeps such a group
        // as one leaf.
        if (maxCount > 1) {
            out.push_back({path, "group", itemOptional, std::nullopt, std::nullopt, maxCount, 1, item.line, nullptr});
            continue;
        }
        // A group that is not defined, or that lies 16 levels deep, becomes a leaf whose kind
        // starts with "GROUP?". The limit ends the recursion if a definition refers to itself, and
        // the odd kind makes the spot show up as a disagreement instead of being dropped silently.
        const auto nested = file.groups.find({type, AttributeOr(item, "version", "1")});
        // Tested before the lookup result is used, since a definition without an id is filed under
        // the empty string and would otherwise be taken for this group.
        if (type.empty())
            FlattenFile(file, item, path + ".", itemOptional, depth + 1, out); // a group written in place
        else if (nested != file.groups.end() && depth < 16)
            FlattenFile(file, *nested->second, path + ".", itemOptional, depth + 1, out);
        else
            out.push_back({path, "GROUP?" + type, itemOptional, std::nullopt, std::nullopt, 1, 1, item.line, nullptr});
    }
}

// Ours in the same shape: nested groups flattened, a repeated group one leaf.
std::vector<Leaf> FlattenOurs(const std::vector<CHBCIElement*>& members)
{
    std::vector<Leaf> out;
    for (std::size_t i = 0; i < members.size(); ++i) {
        const fintssyntax::MemberShape shape = fintssyntax::ShapeOf(*members[i]);
        // Paths on our side are numbers counted from 1: the second member of a group in third
        // place has a path starting with "3.". They serve the messages only; the comparison goes
        // by the order of the leaves.
        const std::string path = std::to_string(i + 1);
        if (shape.group != nullptr && shape.maxCount > 1)
            out.push_back({path, "group", shape.optional, std::nullopt, std::nullopt, shape.maxCount, 1, 0, nullptr});
        else if (shape.group != nullptr)
            fintssyntax::FlattenOurs(*shape.group, path + ".", shape.optional, 1, 1, out);
        else
            out.push_back(fintssyntax::LeafOfOurs(shape, path, shape.optional, 1));
    }
    return out;
}

// Elements are counted from 1. The pointers still belong to the group, so the result is usable
// only while the group lives.
std::vector<CHBCIElement*> MembersOfGroup(CHBCIMVEElement& group)
{
    std::vector<CHBCIElement*> members;
    for (int32_t i = 1; i <= group.GetElementCount(); ++i)
        members.push_back(group.GetElementAt(i));
    return members;
}

// The file's types against our kinds. Its texts (an, ascii, alpha) take our
// texts, one-character texts our flags and signs, three letters our
// currency code; its three-digit number our country code.
bool FileKindAgrees(const Leaf& file, const std::string& ours)
{
    const std::string& type = file.kind;
    // The length decides which special kinds a text may stand for: with maxsize 1 it takes a flag
    // or sign, with maxsize 3 a currency code, and with 27 only AN or ID. A "Num" of ours against
    // a text is a disagreement, which is why the card numbers appear in the known lists.
    if (type == "an" || type == "AN" || type == "ascii" || type == "alpha")
        return ours == "AN" || ours == "ID" ||
               (file.maxLength == 1 && (ours == "Char" || ours == "CD" || ours == "JN")) ||
               (file.maxLength == 3 && ours == "Cur");
    if (type == "num")
        return ours == "Num" || (file.maxLength == 3 && ours == "Ctr");
    if (type == "date")
        return ours == "Date";
    if (type == "time")
        return ours == "Time";
    if (type == "float")
        return ours == "Wrt";
    // What remains has to match literally. This lets "group" meet "group" for repeated groups,
    // while a type not handled above fails unless our kind has the same name.
    return type == ours;
}

// Kinds whose length the kind itself fixes; the file's sizes for them say
// nothing more.
bool LengthFixedByKind(const std::string& ours)
{
    static const char* const kFixed[] = {"Date", "Time", "Cur", "Ctr", "JN", "CD", "Char", "Wrt"};
    return std::find(std::begin(kFixed), std::end(kFixed), ours) != std::end(kFixed);
}

// Position is the number of the leaf, counted from 1 and kept as text; "0" stands for the list as
// a whole and is used for the count alone. Only position and aspect are matched against the known
// differences, the other members go into the message.
struct Disagreement {
    std::string position;
    std::string aspect;
    std::string file;
    std::string ours;
    int line = 0;
};

std::vector<Disagreement> CompareFlattened(const std::vector<Leaf>& file, const std::vector<Leaf>& ours)
{
    std::vector<Disagreement> found;
    if (file.size() != ours.size())
        found.push_back({"0", "count", std::to_string(file.size()), std::to_string(ours.size()), 0});
    // Only the common length is compared; surplus leaves at the end are reported by the count
    // entry above and not one by one.
    for (std::size_t i = 0; i < std::min(file.size(), ours.size()); ++i) {
        const Leaf& f = file[i];
        const Leaf& o = ours[i];
        const std::string position = std::to_string(i + 1);
        auto add = [&](const char* aspect, std::string fs, std::string os) {
            found.push_back({position, aspect, std::move(fs), std::move(os) + " " + o.path, f.line});
        };
        // The four checks are independent, so one position can yield several entries. In the
        // query, the file's first date meets our identification at position 6 and gives both
        // "kind" and "max", the latter because an identification has no length fixed by its kind.
        if (!FileKindAgrees(f, o.kind))
            add("kind", f.kind + " " + f.path, o.kind);
        if (f.optional != o.optional)
            add("status", f.optional ? "O" : "M", o.optional ? "O" : "M");
        // A maximum is compared only if the file states one. If it does and ours has none, that
        // counts as a disagreement.
        if (f.maxLength && !LengthFixedByKind(o.kind) && f.maxLength != o.maxLength)
            add("max", fintssyntax::Show(f.maxLength), fintssyntax::Show(o.maxLength));
        if (f.maxCount != o.maxCount)
            add("repeat", fintssyntax::ShowCount(f.maxCount), fintssyntax::ShowCount(o.maxCount));
    }
    return found;
}

// Position and aspect together are the key that excuses a disagreement. The reason is printed only
// when the entry no longer applies.
struct KnownDifference {
    const char* position;
    const char* aspect;
    const char* reason;
};

constexpr const char* kDigitsOnly = "our card number is a digit string; the file takes any text";
constexpr const char* kTurnoverCardNumber = "a turnover's card number holds at most 16 digits; the file allows 30";
constexpr const char* kContinuation =
    "ours has three elements more: the identification, and at the end the maximum number of entries and the "
    "continuation point, which the file leaves out";
// The shift shows at one place only. The file's dates are at 6 and 7, ours at 7 and 8, so position
// 6 sets a date against the identification, while position 7 again compares date with date.
constexpr const char* kNoIdentification =
    "our query carries the identification before the period, as the answer does; the file has no element for it, "
    "so its two dates sit one place earlier";
constexpr const char* kAnswerIdentification =
    "the answer's identification is optional in ours; the file requires its unnamed text there";
constexpr const char* kUnnamedTexts = "the file reads the answer's period dates as unnamed texts";
constexpr const char* kBalanceMandatory = "every answer carries the card's balance; the file lets it be empty";
constexpr const char* kUnboundedList = "our answer takes any number of turnovers, the file at most 999";
constexpr const char* kBookingDates = "both turnover dates are mandatory in ours; the file lets them be empty";
constexpr const char* kThirdDate = "the file reads the optional third date as an unnamed empty text";
constexpr const char* kForeignAmount =
    "the foreign-currency amount is optional in ours (domestic turnovers have none); the file requires it";
constexpr const char* kExchangeRate = "the file reads the exchange rate as an unnamed text";
// The eight description lines take positions 12 to 19, so the country code meets the file's ninth
// line at position 20. From 21 on both sides are in step again, and only the status differs there.
constexpr const char* kCountryCode =
    "after the four two-line descriptions ours has the country code; the file reads a ninth description line";
constexpr const char* kTrailingTexts =
    "ours reads four more optional texts (code and three texts) after the identification; the file stops there";
constexpr const char* kOptionalTexts =
    "description lines, flag and identification are optional in ours; the file requires each one";

struct FormatCase {
    const char* name;
    bool segment; // false: a GROUPdef
    const char* id;
    const char* version;
    std::vector<KnownDifference> known;
};

// Each list must match its comparison exactly: a missing entry fails the test and so does a
// superfluous one. One cause may need several entries, such as the balance, whose four leaves at 3
// to 6 all differ in status. The turnover's version belongs to the file's group definition and not
// to a segment of ours.
const FormatCase kCases[] = {
    {"Query",
     true,
     "DKKKU",
     "2",
     {
         {"0", "count", kContinuation},
         {"5", "kind", kDigitsOnly},
         {"6", "kind", kNoIdentification},
         {"6", "max", kNoIdentification},
     }},
    {"Answer",
     true,
     "DIKKU",
     "2",
     {
         {"1", "kind", kDigitsOnly},
         {"2", "status", kAnswerIdentification},
         {"3", "status", kBalanceMandatory},
         {"4", "status", kBalanceMandatory},
         {"5", "status", kBalanceMandatory},
         {"6", "status", kBalanceMandatory},
         {"8", "kind", kUnnamedTexts},
         {"8", "status", kUnnamedTexts},
         {"9", "kind", kUnnamedTexts},
         {"9", "status", kUnnamedTexts},
         {"10", "repeat", kUnboundedList},
     }},
    {"Turnover",
     false,
     "creditcardtransaction",
     "1",
     {
         {"0", "count", kTrailingTexts},
         {"1", "kind", kDigitsOnly},
         {"1", "max", kTurnoverCardNumber},
         {"2", "status", kBookingDates},
         {"3", "status", kBookingDates},
         {"4", "kind", kThirdDate},
         {"4", "status", kThirdDate},
         {"5", "status", kForeignAmount},
         {"6", "status", kForeignAmount},
         {"7", "status", kForeignAmount},
         {"8", "kind", kExchangeRate},
         {"8", "status", kExchangeRate},
         {"12", "status", kOptionalTexts},
         {"13", "status", kOptionalTexts},
         {"14", "status", kOptionalTexts},
         {"15", "status", kOptionalTexts},
         {"16", "status", kOptionalTexts},
         {"17", "status", kOptionalTexts},
         {"18", "status", kOptionalTexts},
         {"19", "status", kOptionalTexts},
         {"20", "kind", kCountryCode},
         {"20", "status", kCountryCode},
         {"21", "status", kOptionalTexts},
         {"22", "status", kOptionalTexts},
     }},
};

// googletest finds this function through the type's namespace when it prints a parameter; without
// it the raw bytes of the struct would be shown.
void PrintTo(const FormatCase& c, std::ostream* out)
{
    *out << c.id << " version " << c.version;
}

// The parameter is added through WithParamInterface because the fixture already derives from
// ::testing::Test; TestWithParam would bring in a second such base.
class KreditkartenFormatAgreement : public umsatztest::UmsatzAbfrageTest,
                                    public ::testing::WithParamInterface<FormatCase> {};

TEST_P(KreditkartenFormatAgreement, AgreesWithTheIndependentReading)
{
    if (!std::filesystem::exists(kFormatFile))
        GTEST_SKIP() << kFormatFile << " not found (package libaqbanking-data); credit-card formats not checked";
    const FormatFile* file = LoadFormatFile();
    ASSERT_NE(file, nullptr);
    const FormatCase& c = GetParam();
    const auto& defs = c.segment ? file->segments : file->groups;
    const auto def = defs.find({c.id, c.version});
    ASSERT_NE(def, defs.end()) << c.id << " version " << c.version << " not in " << kFormatFile;
    std::vector<Leaf> theirs;
    FlattenFile(*file, *def->second, "", false, 0, theirs);

    // The turnover is a group and cannot be created by itself, so its case creates the answer that
    // contains it. The version is fixed at 2, as in both segment cases; a case for another version
    // needs it changed here. `segment` has to live until the end of the test, since `members`
    // points into it.
    CRefCountingPtr_AC<CHBCISegment> segment(
        CreateRegisteredSegment(c.segment ? c.id : "DIKKU", 2, nullptr));
    ASSERT_TRUE(segment);
    std::vector<CHBCIElement*> members;
    if (c.segment) {
        members = fintssyntax::WireMembersOf(*segment);
        // Erasing the first entry of an empty vector is undefined, so the test stops here if there
        // are no members.
        ASSERT_FALSE(members.empty());
        members.erase(members.begin()); // the segment head, left out on the file's side too
    } else {
        auto* answer = dynamic_cast<CHBCIAntwortKreditkartenKontoabfrage*>(segment.Get());
        ASSERT_NE(answer, nullptr);
        // The list's prototype describes one turnover without an answer having been read, so an
        // empty answer is enough to get at the group's members.
        auto* turnover = dynamic_cast<CHBCIMVEElement*>(answer->fUmsaetze.PrototypeElement());
        ASSERT_NE(turnover, nullptr);
        members = MembersOfGroup(*turnover);
    }
    const std::vector<Leaf> ours = FlattenOurs(members);

    const std::vector<Disagreement> found = CompareFlattened(theirs, ours);
    // The first loop finds disagreements that are not listed, the second finds listed ones that
    // have gone. Both use EXPECT, so a single run reports all of them.
    for (const Disagreement& d : found) {
        const bool known = std::any_of(c.known.begin(), c.known.end(), [&](const KnownDifference& k) {
            return d.position == k.position && d.aspect == k.aspect;
        });
        EXPECT_TRUE(known) << c.id << " position " << d.position << " " << d.aspect << ": file " << d.file
                           << " (line " << d.line << "), ours " << d.ours;
    }
    for (const KnownDifference& k : c.known) {
        const bool seen = std::any_of(found.begin(), found.end(), [&](const Disagreement& d) {
            return d.position == k.position && d.aspect == k.aspect;
        });
        EXPECT_TRUE(seen) << c.id << " position " << k.position << " " << k.aspect
                          << " no longer differs (" << k.reason << ")";
    }
}

// googletest takes only letters, digits and underscores in these names and requires them to be
// unique, which limits what FormatCase::name may hold.
INSTANTIATE_TEST_SUITE_P(CreditCard, KreditkartenFormatAgreement, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FormatCase>& info) { return std::string(info.param.name); });

} // namespace

}  // namespace KreditkartenFormatAgreement_test
