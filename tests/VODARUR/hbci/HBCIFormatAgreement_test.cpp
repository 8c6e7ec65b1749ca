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
#include "FintsSyntaxXml.h"
#include "HBCIGroupTestTools.h"

namespace HBCIFormatAgreement_test {

using namespace hbcitest;
using namespace fintssyntax;

namespace {

using GroupFactory = std::function<std::unique_ptr<CHBCIMVEElement>(CHBCIElement* parent)>;

// Our group and the DEG that reads it in each version. Groups are built as
// a whole data element ('('), mandatory.
struct GroupMapping {
    // Labels the group in reported differences, so it must match the name used in the
    // expected-differences table.
    const char* name;
    GroupFactory make;
    // A version left out here is not compared at all. The name may change between versions, as
    // with Saldo and Saldo2.
    std::vector<std::pair<int, const char*>> degByVersion;
};

// Turns a group class and its extra constructor arguments into a function that builds it. The
// separator and the mandatory flag are fixed here, so table rows state only what sets a class
// apart, such as the flag that adds the sub-account.
template <class Group, class... Args>
GroupFactory Factory(Args... args)
{
    // Captures the arguments by value, because the factory is stored in a static table and called
    // long after this function has returned.
    return [=](CHBCIElement* parent) -> std::unique_ptr<CHBCIMVEElement> {
        return std::make_unique<Group>(parent, '(', 0, args...);
    };
}

const std::vector<GroupMapping>& GroupMappings()
{
    // Built on the first call and shared from then on; callers get a reference to the one table.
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

// A row names the group, the version, the member's position and the aspect that differs, followed
// by the reason. Positions are counted within the group, so inserting a member into a class shifts
// the rows for those behind it.
const std::vector<ExpectedDifference> kExpectedGroupDifferences = {
    {"AddressExtended", 0, "6", "kind",
     "country is kept as free text of up to 35 characters; a text accepts every 3-digit country code the XML reads"},
    {"SecurityProfile", 300, "1", "min",
     "looser minimum only: every procedure code the XML lists (DDV, RDH, RAH, PIN) has 3 letters and is taken"},
    {"SecurityProfile", 300, "2", "repeat",
     "the XML shares this group with the bank's list of supported versions; a profile names one version"},
    {"PublicKey", 0, "2", "kind",
     "the operation mode is a numeric code; a number element holds every listed mode (2, 16-19; 999 see the value lists)"},
    {"Certificate", 300, "1", "kind",
     "the certificate type is the one-digit code 1-3; 2.x types it as a number and so do we"},
    {"Certificate", 0, "2", "max",
     "certificates are kept up to 4096 bytes; the larger limit accepts every certificate the XML accepts"},
};

class HBCIFormatAgreementTest : public GroupTest {};

TEST_F(HBCIFormatAgreementTest, ReaderReadsEveryFileCompletely)
{
    SKIP_WITHOUT_SYNTAX();
    // Counts as the files' own listing gives them, so a reader that loses
    // definitions is noticed.
    const std::map<int, std::size_t> degCounts = {{201, 118}, {210, 118}, {220, 121}, {300, 162}};
    // A version added to kVersions also needs a count in the map above, because at() throws for an
    // unknown key.
    for (int version : kVersions) {
        const XmlSyntax* syntax = SyntaxOf(version);
        ASSERT_NE(syntax, nullptr) << version;
        EXPECT_EQ(syntax->groups.size(), degCounts.at(version)) << version;
        const XmlGroup& btg = syntax->groups.at("BTG");
        // Stops before the two index accesses below if the group was not read as expected.
        ASSERT_EQ(btg.items.size(), 2u) << version;
        EXPECT_EQ(btg.items[0].type, "Wrt");
        EXPECT_EQ(btg.items[1].type, "Cur");
    }
}

TEST(HBCIFormatAgreementReader, ToleratesTheSyntaxOfTheFilesAndRejectsBrokenInput)
{
    // Packs several awkward constructs into one input: a '>' inside an entity's value and inside a
    // comment, an internal DTD subset, attributes in single quotes, and an escaped ampersand in
    // text. A reader that simply looks for the next '>' would lose its place.
    const std::string good = "<?xml version=\"1.0\"?>\n<!DOCTYPE hbci [\n<!ENTITY X \"<DE name='x'/>\">\n"
                             "<!ELEMENT hbci (DEGs)>]>\n<hbci><!-- a > comment -->\n<DEGs>\n"
                             "<DEGdef id=\"A\"><DE name=\"v\" type=\"AN\" maxsize=\"3\" minnum='0'/>"
                             "<valids path=\"v\"><validvalue> a&amp;b </validvalue></valids></DEGdef></DEGs></hbci>";
    std::string error;
    const std::optional<XmlNode> root = XmlReader(good).Parse(error);
    ASSERT_TRUE(root) << error;
    EXPECT_EQ(root->name, "hbci");
    // The comment does not count as a child, so the first child of the root is DEGs and its first
    // child is the definition.
    const XmlNode& def = root->children.at(0).children.at(0);
    EXPECT_EQ(*def.Attribute("id"), "A");
    EXPECT_EQ(def.line, 7);
    EXPECT_EQ(*def.children.at(0).Attribute("minnum"), "0");
    // The reader keeps blanks around text, so callers have to trim it themselves.
    EXPECT_EQ(Trimmed(def.children.at(1).children.at(0).text), "a&b");

    // Covers wrong nesting, unfinished tags, comments, DOCTYPE and CDATA, missing quotes, a
    // surplus end tag and empty input. Each must give no tree and a non-empty reason.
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
    std::vector<Difference> found;
    for (const GroupMapping& mapping : GroupMappings()) {
        // Each pair is handled on its own, so a class that fits 2.2 but not 3.0 produces a
        // difference for 300 alone.
        for (const auto& [version, degName] : mapping.degByVersion) {
            const XmlSyntax* syntax = SyntaxOf(version);
            ASSERT_NE(syntax, nullptr);
            const auto deg = syntax->groups.find(degName);
            ASSERT_NE(deg, syntax->groups.end()) << degName << " missing in " << version;
            // Members hidden behind an unexpanded entity would be absent from the XML side and
            // appear as false differences, so the test stops here instead.
            ASSERT_FALSE(deg->second.hasUnexpandedEntity) << degName << " uses an entity the reader keeps as text";
            std::vector<Leaf> xml;
            // Both sides are flattened from the same starting values into lists of leaves. Nested
            // groups dissolve in the process, which lets a flat definition and a nested one
            // compare as equal.
            FlattenXml(*syntax, deg->second, "", false, 1, 0, xml);
            const std::unique_ptr<CHBCIMVEElement> group = mapping.make(nullptr);
            std::vector<Leaf> ours;
            FlattenOurs(*group, "", false, 1, 0, ours);
            for (Difference& d : Compare(mapping.name, version, xml, ours, deg->second.line)) {
                // Compare knows only our group name; the XML name is added here so that a report
                // can be traced to its definition.
                d.source = degName;
                found.push_back(std::move(d));
            }
        }
    }
    // The check runs once over everything collected, because a table row can be called stale only
    // after all versions have been compared.
    CheckAgainstExpected(found, kExpectedGroupDifferences);
}

// The lengths and character sets our simple element classes fix for the
// XML's types: fixed-length types must agree with every length the XML
// states for them anywhere (groups and segments), and each type's class
// must take the XML type's values and refuse what the type excludes.
struct TypeCase {
    // The type name as the XML writes it. It must equal what KindOf reports for the element and
    // also selects the XML entries to compare.
    const char* xmlType;
    std::function<std::unique_ptr<CHBCIBaseElement>()> make;
    int32_t minLength;
    int32_t maxLength;
    // Syntax characters in these values must be escaped with '?', since they are read as wire
    // data. The closing '+' is added by the test.
    std::vector<std::string> accepted; // wire values, read and validated
    std::vector<std::string> refused;
};

// Like Factory, but for simple elements: they have no parent, use '+' as separator and pass 1
// where groups pass 0. The remaining arguments usually give the lengths.
template <class Element, class... Args>
std::function<std::unique_ptr<CHBCIBaseElement>()> ElementFactory(Args... args)
{
    return [=]() -> std::unique_ptr<CHBCIBaseElement> { return std::make_unique<Element>(nullptr, '+', 1, args...); };
}

const std::vector<TypeCase>& TypeCases()
{
    // Refused values mostly sit just beyond a limit: 31 characters for an ID of 30, 16 for an
    // amount of 15, five bytes for a binary of four. Dates are checked against the calendar, so
    // 20240229 passes and 20230229 fails. In "@3@+:'" the length prefix makes the three syntax
    // characters plain data.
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
        // These four types get their length from each place of use, so the XML rightly states many
        // different ones. For the other types the class fixes the length and every stated one must
        // match it.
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
                // A size the XML leaves out is not compared. A minimum of 0 below is treated the
                // same way, as it sets no lower bound.
                if (de.maxSize) {
                    EXPECT_EQ(*de.maxSize, c.maxLength) << c.xmlType << " hbci-" << version << ".xml line " << de.line;
                }
                if (de.minSize && *de.minSize != 0) {
                    EXPECT_EQ(*de.minSize, c.minLength) << c.xmlType << " hbci-" << version << ".xml line " << de.line;
                }
            }
        }
    }
}

TEST_F(HBCIFormatAgreementTest, TypeClassesTakeTheTypesValuesAndRefuseOthers)
{
    // Works without the XML files, so this test has no skip and also runs where they are absent.
    for (const TypeCase& c : TypeCases()) {
        for (const std::string& value : c.accepted) {
            // A new element for every value, so that nothing read earlier can make an empty result
            // look filled.
            const std::unique_ptr<CHBCIBaseElement> element = c.make();
            CHBCIElementErrorLog::Clear();
            ASSERT_NO_THROW(ReadWire(*element, value + "+")) << c.xmlType << " " << value;
            const bool valid = element->IsValid(true);
            // All three conditions are needed: the value was kept, validation passed, and reading
            // logged no error on the way.
            EXPECT_TRUE(element->IsAvailable() && valid && CHBCIElementErrorLog::Count() == 0)
                << c.xmlType << " refused " << value;
        }
        for (const std::string& value : c.refused) {
            const std::unique_ptr<CHBCIBaseElement> element = c.make();
            CHBCIElementErrorLog::Clear();
            ASSERT_NO_THROW(ReadWire(*element, value + "+")) << c.xmlType << " " << value;
            const bool valid = element->IsValid(true);
            // A bad value may be rejected at either stage. If reading drops it, the element is
            // left empty and may then validate, so a logged error together with an unavailable
            // element counts as refused too.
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
    // The key under which the XML group stores the member's listed and fixed values.
    const char* path;
    // Must build the same class that `member` expects, because the accessor casts without a check.
    GroupFactory make;
    // The member of the group the path names.
    std::function<CHBCIElement&(CHBCIMVEElement&)> member;
};

// Wraps a pointer to a data member as a function on the base class, so that members of different
// group classes fit into one table. The static_cast is valid only for a group that really is a
// `Group`.
template <class Group, auto Member>
std::function<CHBCIElement&(CHBCIMVEElement&)> MemberOf()
{
    return [](CHBCIMVEElement& group) -> CHBCIElement& { return static_cast<Group&>(group).*Member; };
}

const std::vector<ValueListCase>& ValueListCases()
{
    // A group appears once for each member with a value list. PublicKey therefore has five rows
    // that differ only in path and accessor.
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
    // A character element holds exactly one byte, so "10" or "999" is reported as impossible to
    // set instead of being shortened to its first character.
    if (auto* c = dynamic_cast<CHBCIChar*>(&member)) {
        if (value.size() != 1)
            return false;
        c->SetValue(static_cast<unsigned char>(value[0]));
        return true;
    }
    if (auto* n = dynamic_cast<CHBCINumber*>(&member)) {
        // At most nine digits keeps the value within int32_t (999999999 fits), and the digit check
        // means stol cannot throw. Probes with blanks such as "10 " and " 5" drop out here for
        // number members.
        if (value.empty() || value.size() > 9 ||
            !std::all_of(value.begin(), value.end(), [](char ch) { return ch >= '0' && ch <= '9'; }))
            return false;
        n->SetValue(static_cast<int32_t>(std::stol(value)));
        return true;
    }
    // Text members take every probe, including those with blanks, so for them the decision rests
    // entirely on the group's checks.
    if (auto* t = dynamic_cast<CHBCIText*>(&member)) {
        t->SetValue(CStr255_AC(std::string_view(value)));
        return true;
    }
    // A member of some other kind cannot be tried, and the caller skips the value.
    return false;
}

// Whether the group's checks report a value error on `member`.
bool ValueRefused(CHBCIMVEElement& group, CHBCIElement& member)
{
    // The group is otherwise empty, so validation may also complain about other members. Only a
    // value error recorded on exactly this member counts, which is why both the element's address
    // and the code are compared. The log is emptied before the check and again afterwards, so one
    // value's records never reach the next.
    CHBCIElementErrorLog::Clear();
    group.IsValid(true);
    const auto& entries = CHBCIElementErrorLog::Entries();
    const bool refused = std::any_of(entries.begin(), entries.end(), [&](const HBCIElementErrorRecord& r) {
        return r.element == &member && r.code == HBCIElementErr::kValueNotAllowed;
    });
    CHBCIElementErrorLog::Clear();
    return refused;
}

// The position is "0" in every row because the test reports the group as a whole, so the aspect
// has to carry the value that tells rows apart.
const std::vector<ExpectedDifference> kExpectedValueDifferences = {
    // aspect "refused:<value>": the XML lists it, we refuse it;
    // "accepted:<value>": the XML does not list it, we take it.
    {"PublicKey", 300, "0", "refused:999",
     "999 (mode agreed bilaterally) is listed by 3.0; the kernel signs and enciphers only with the modes it implements"},
    {"KeyName", 201, "0", "refused:B",
     "only the 2.0.1 reading lists B; the kernel's key names use S and V (and D from 3.0 on) in every version"},
    {"KeyName", 201, "0", "accepted:D", "the key kind D is a 3.0 value; one key-kind class serves every version"},
    {"KeyName", 210, "0", "accepted:D", "the key kind D is a 3.0 value; one key-kind class serves every version"},
    {"KeyName", 220, "0", "accepted:D", "the key kind D is a 3.0 value; one key-kind class serves every version"},
};

TEST_F(HBCIFormatAgreementTest, ValueListsAgreeWithTheXml)
{
    SKIP_WITHOUT_SYNTAX();
    // Values tried beyond the XML's own: neighbours of the listed codes.
    const std::vector<std::string> probes = {"0", "3", "4", "7", "11", "99", "999", "A", "C", "D", "J", "N",
                                             "S", "V", "c", "s", "d", "10 ", " 5"};
    std::vector<Difference> found;
    for (const ValueListCase& c : ValueListCases()) {
        // Counts the versions that gave a list. Without this a mistyped path would find nothing,
        // skip every version and pass unnoticed.
        int versionsWithList = 0;
        for (int version : kVersions) {
            const XmlSyntax* syntax = SyntaxOf(version);
            ASSERT_NE(syntax, nullptr);
            const auto deg = syntax->groups.find(c.deg);
            if (deg == syntax->groups.end())
                continue;
            std::set<std::string> listed;
            // Listed and fixed values sit in separate maps; merged, they form the full set the XML
            // allows for the member.
            if (auto v = deg->second.valids.find(c.path); v != deg->second.valids.end())
                listed.insert(v->second.begin(), v->second.end());
            if (auto f = deg->second.fixedValues.find(c.path); f != deg->second.fixedValues.end())
                listed.insert(f->second);
            if (listed.empty())
                continue; // this version's reading gives no list for the member
            ++versionsWithList;
            // The set removes duplicates, so a probe the XML also lists is tried once and reported
            // at most once.
            std::set<std::string> tried(listed);
            tried.insert(probes.begin(), probes.end());
            for (const std::string& value : tried) {
                // Declared before the group, so it is destroyed after it and the group's parent
                // pointer stays valid throughout. Both are new for every value, which keeps
                // earlier settings out of the result.
                FakeSegment segment;
                const std::unique_ptr<CHBCIMVEElement> group = c.make(&segment);
                segment.AddElement(group.get());
                CHBCIElement& member = c.member(*group);
                if (!SetMemberValue(member, value))
                    continue;
                const bool refused = ValueRefused(*group, member);
                const bool xmlLists = listed.contains(value);
                // The two sides agree when a listed value is accepted or an unlisted one refused.
                // For D as keytype in 2.2 the XML has no entry and our class takes it: refused is
                // false, !xmlLists is true, so "accepted:D" is recorded.
                if (refused == !xmlLists)
                    continue;
                const int line = deg->second.line;
                found.push_back({c.group, version, "0", (refused ? "refused:" : "accepted:") + value,
                                 xmlLists ? "listed" : "not listed", refused ? "refused" : "accepted", line, c.deg});
            }
        }
        EXPECT_GT(versionsWithList, 0) << c.deg << "." << c.path << " has a value list in no version";
    }
    // Runs after all cases, so that rows which no longer occur are noticed as well as new
    // differences.
    CheckAgainstExpected(found, kExpectedValueDifferences);
}

} // namespace

}  // namespace HBCIFormatAgreement_test
