// Checks the segment registry against an independent, machine-readable
// reading of the HBCI 2.0.1 - 3.0 formats (../shared/data/fints-syntax/
// hbci-*.xml). Every registration is created and compared with the SEGdef
// of its code and segment version in the file of each HBCI version it
// serves: the registered HBCI version and every later one for which the
// registry picks it. Compared per data element: kind (simple type or
// group, and the simple type against our class), mandatory/optional,
// repetitions and stated lengths; groups are compared flattened. Where the
// file has several SEGdefs of one code and version (the bank's and the
// customer's reading), our single class is held against the closest one.
//
// A disagreement is either a fault in a segment class or the registry, or a
// row of the expected-differences table with its reason; a row that no
// longer occurs is stale. Segments that exist only inside the kernel
// (codes beginning with "I") have no counterpart and are listed as such.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "CHBCIBPDSegmente.h"
#include "CHBCICertificateParameters.h"
#include "CHBCIInternKommunikationsElementList.h"
#include "CHBCISegment.h"
#include "CHBCISignature.h"
#include "FintsSegmentAgreement.h"
#include "FintsSyntaxXml.h"
#include "HBCIGroupTestTools.h"
#include "HBCIKernelWiringTestSupport.h"
#include "MRefCountable_AC.h"
#include "UHBCICryptEnvelope.h"
#include "UHBCINachricht.h"
#include "UHBCIProtokoll.h"
#include "UHBCIRueckMeldungen.h"
#include "UHBCISegmentRegistration.h"
#include "UHBCIText.h"

namespace HBCISegmentRegistryAgreement_test {

using namespace fintssyntax;

namespace {

// Segments that live only in the kernel's own files and lists.
struct KernelOnlySegment {
    const char* code;
    const char* reason;
};

const std::vector<KernelOnlySegment> kKernelOnlySegments = {
    {"ISKOM", "the kernel's stored communication address of a bank; never sent or received"},
    {"ILAND", "one country of the kernel's country table, read from the shipped country file"},
    {"ISIGN", "a signature kept in the kernel's own files; its members are checked against HNSHK and HNSHA"},
};

// Reasons shared by several rows below.
constexpr const char* kNumericCode = "a numeric code; a number element holds every value the XML lists for it";
constexpr const char* kModeDigits = "every operation mode the XML lists (16-19, 999) has at most 3 digits";
constexpr const char* kReturnCode =
    "a number of exactly 4 digits, written zero-padded: the same bytes as the XML's 4-digit type";
constexpr const char* kSecurityReference =
    "up to 16 digits, beyond a 32-bit number; a digit string reads every value the XML's number does";
constexpr const char* kCertificateLength =
    "certificates are kept up to 4096 bytes; the larger limit accepts every certificate the XML accepts";
constexpr const char* kProfileMethod =
    "looser minimum only: every procedure code the XML lists (DDV, RDH, RAH, PIN) has 3 letters and is taken";
constexpr const char* kProfileVersions =
    "the XML shares this group with the bank's list of supported versions; a profile names one version";
constexpr const char* kPublicKeyMode =
    "the 2.x reading names the public key's operation mode as text; every mode it lists is a number";
constexpr const char* kChallengeText =
    "the bank's challenge is shown to the user as it comes and may hold line breaks; a text element reads every AN "
    "value too";
constexpr const char* kEmptyParameterGroup =
    "every parameter segment carries its transaction's parameter group; this one has no parameters, so the "
    "group stays empty and optional and the bank's segment reads alike";

// Disagreements kept on purpose. Subject "CODE:version"; version is the
// HBCI version of the file (0: every file compared).
const std::vector<ExpectedDifference> kExpectedSegmentDifferences = {
    {"HICERS:1", 300, "0", "missing", "the XML's 3.0 reading defines no certificate-control parameter segment"},
    {"HIISA:2", 0, "7.2", "kind", kPublicKeyMode},
    {"HIISA:2", 0, "8.2", "max", kCertificateLength},
    {"HIISA:3", 300, "2", "kind", kNumericCode},
    {"HIISA:3", 300, "5", "kind", kNumericCode},
    {"HIISA:3", 300, "7.2", "kind", kNumericCode},
    {"HIISA:3", 300, "8.1", "kind", kNumericCode},
    {"HIISA:3", 300, "8.2", "max", kCertificateLength},
    {"HKISA:2", 0, "5.2", "max", kCertificateLength},
    {"HKISA:3", 300, "2", "kind", kNumericCode},
    {"HKISA:3", 300, "3", "kind", kNumericCode},
    {"HKISA:3", 300, "4.1", "min", kProfileMethod},
    {"HKISA:3", 300, "4.2", "repeat", kProfileVersions},
    {"HKISA:3", 300, "6.1", "kind", kNumericCode},
    {"HKISA:3", 300, "6.2", "max", kCertificateLength},
    {"HISSP:2", 0, "9.2", "max", kCertificateLength},
    {"HISSP:3", 300, "2", "kind", kNumericCode},
    {"HISSP:3", 300, "5", "kind", kNumericCode},
    {"HISSP:3", 300, "9.1", "kind", kNumericCode},
    {"HISSP:3", 300, "9.2", "max", kCertificateLength},
    {"HKSAK:2", 0, "5.2", "kind", kPublicKeyMode},
    {"HKSAK:2", 0, "6.2", "max", kCertificateLength},
    {"HKSAK:3", 300, "2", "kind", kNumericCode},
    {"HKSAK:3", 300, "3", "kind", kNumericCode},
    {"HKSAK:3", 300, "4.1", "min", kProfileMethod},
    {"HKSAK:3", 300, "4.2", "repeat", kProfileVersions},
    {"HKSAK:3", 300, "6.2", "kind", kNumericCode},
    {"HKSAK:3", 300, "7.1", "kind", kNumericCode},
    {"HKSAK:3", 300, "7.2", "max", kCertificateLength},
    {"HKSSP:2", 0, "7.2", "max", kCertificateLength},
    {"HKSSP:3", 300, "2", "kind", kNumericCode},
    {"HKSSP:3", 300, "3", "kind", kNumericCode},
    {"HKSSP:3", 300, "4.1", "min", kProfileMethod},
    {"HKSSP:3", 300, "4.2", "repeat", kProfileVersions},
    {"HKSSP:3", 300, "8.1", "kind", kNumericCode},
    {"HKSSP:3", 300, "8.2", "max", kCertificateLength},
    {"HITAN:1", 220, "5", "kind", kChallengeText},
    {"HITAN:2", 220, "5", "kind", kChallengeText},
    {"HITAN:3", 220, "5", "kind", kChallengeText},
    {"HITAN:4", 220, "5", "kind", kChallengeText},
    {"HITAN:5", 300, "5", "kind", kChallengeText},
    {"HITAN:6", 300, "5", "kind", kChallengeText},
    {"HITANS:1", 220, "4", "kind", kNumericCode},
    {"HITANS:2", 220, "4", "kind", kNumericCode},
    {"HITANS:3", 220, "4", "kind", kNumericCode},
    {"HITANS:4", 220, "4", "kind", kNumericCode},
    {"HITANS:5", 300, "4", "kind", kNumericCode},
    {"HITANS:6", 300, "4", "kind", kNumericCode},
    {"HIKIM:2", 0, "3", "kind", "the bank's free text may hold line breaks; a text element reads every AN value too"},
    {"HIKPV:1", 0, "2.1", "kind", kNumericCode},
    {"HIPRO:2", 0, "6.1", "kind", kReturnCode},
    {"HIPRO:3", 0, "6.1", "kind", kReturnCode},
    {"HIPRO:4", 0, "6.1", "kind", kReturnCode},
    {"HIRMG:2", 0, "2.1", "kind", kReturnCode},
    {"HIRMS:2", 0, "2.1", "kind", kReturnCode},
    {"HISYN:3", 0, "4", "kind", kSecurityReference},
    {"HISYN:4", 300, "4", "kind", kSecurityReference},
    {"HISYN:4", 300, "5", "kind", kSecurityReference},
    {"HIPROS:2", 0, "0", "count", kEmptyParameterGroup},
    {"HIPROS:3", 0, "0", "count", kEmptyParameterGroup},
    {"HIPROS:4", 0, "0", "count", kEmptyParameterGroup},
    {"HIPROS:4", 0, "4", "kind", kNumericCode},
    {"HNHBK:3", 300, "6", "status",
     "one class writes the customer's head (no reference message) and reads the bank's (always one)"},
    {"HNSHA:1", 0, "0", "count",
     "PIN/TAN access under 2.2 carries PIN and TAN in this footer too; the trailing group is optional"},
    {"HNSHA:2", 300, "4.2", "max", "TANs are taken up to 35 characters, the longest any supported procedure issues"},
    {"HNSHK:3", 0, "2", "kind", kNumericCode},
    {"HNSHK:3", 0, "7", "kind", kSecurityReference},
    {"HNSHK:3", 0, "9.2", "kind", kNumericCode},
    {"HNSHK:3", 0, "10.3", "kind", kNumericCode},
    {"HNSHK:3", 0, "10.3", "max", kModeDigits},
    {"HNSHK:3", 0, "12.2", "max", kCertificateLength},
    {"HNSHK:4", 0, "2.1", "min", kProfileMethod},
    {"HNSHK:4", 0, "2.2", "repeat", kProfileVersions},
    {"HNSHK:4", 0, "3", "kind", kNumericCode},
    {"HNSHK:4", 0, "8", "kind", kSecurityReference},
    {"HNSHK:4", 0, "10.2", "kind", kNumericCode},
    {"HNSHK:4", 0, "11.3", "kind", kNumericCode},
    {"HNSHK:4", 0, "11.3", "max", kModeDigits},
    {"HNSHK:4", 0, "13.1", "kind", kNumericCode},
    {"HNSHK:4", 0, "13.2", "max", kCertificateLength},
    {"HNVSK:2", 0, "6.2", "kind", kNumericCode},
    {"HNVSK:2", 0, "6.3", "kind", kNumericCode},
    {"HNVSK:2", 0, "9.2", "max", kCertificateLength},
    {"HNVSK:3", 0, "2.1", "min", kProfileMethod},
    {"HNVSK:3", 0, "2.2", "repeat", kProfileVersions},
    {"HNVSK:3", 0, "7.2", "kind", kNumericCode},
    {"HNVSK:3", 0, "7.3", "kind", kNumericCode},
    {"HNVSK:3", 0, "10.1", "kind", kNumericCode},
    {"HNVSK:3", 0, "10.2", "max", kCertificateLength},
};

// The registry holds only the kernel's own registrations while a test
// runs: other tests of the binary register stand-ins under real codes, and
// the first registration of a code and version wins. So the kernel starts
// on an emptied registry, and what was there is put back after its stop.
class HBCISegmentRegistryAgreementTest : public hbcitest::GroupTest {
protected:
    void SetUp() override
    {
        GroupTest::SetUp();
        CHBCIRegisteredSegments& registry = CHBCIRegisteredSegments::Get();
        for (int32_t index = 1; index <= registry.GetCount(); ++index)
            fSaved.push_back(*registry.At(index));
        ResetSegmentRegistry();
        fWiring.emplace(hbcitest::HooksWithErrorLog());
    }
    void TearDown() override
    {
        fWiring.reset();
        CHBCIRegisteredSegments& registry = CHBCIRegisteredSegments::Get();
        for (const CHBCISegmentRegistration& registration : fSaved)
            registry.Add(registration);
        GroupTest::TearDown();
    }

    static std::vector<CHBCISegmentRegistration> Registrations()
    {
        std::vector<CHBCISegmentRegistration> all;
        const CHBCIRegisteredSegments& registry = CHBCIRegisteredSegments::Get();
        for (int32_t index = 1; index <= registry.GetCount(); ++index)
            all.push_back(*registry.At(index));
        return all;
    }

private:
    std::vector<CHBCISegmentRegistration> fSaved;
    std::optional<hbcitest::KernelWiringScope> fWiring;
};

bool IsKernelOnly(const std::string& code)
{
    return code.starts_with("I");
}

TEST(HBCISegmentRegistryAgreementReader, ReadsEverySegmentDefinition)
{
    SKIP_WITHOUT_SYNTAX();
    // The SEGdef counts the files' own listing gives; after the entity
    // texts are expanded every definition of a sent or received segment
    // fixes its code and version.
    const std::map<int, std::size_t> segmentCounts = {{201, 424}, {210, 424}, {220, 433}, {300, 528}};
    for (int version : kVersions) {
        const XmlSyntax* syntax = SyntaxOf(version);
        ASSERT_NE(syntax, nullptr) << version;
        EXPECT_EQ(syntax->segments.size(), segmentCounts.at(version)) << version;
        for (const XmlSegment& def : syntax->segments) {
            EXPECT_FALSE(def.body.hasUnexpandedEntity) << def.id << " in " << version;
            if (def.code.empty())
                continue;
            EXPECT_GT(def.version, 0) << def.id << " in " << version;
            ASSERT_FALSE(def.body.items.empty()) << def.id << " in " << version;
            EXPECT_EQ(def.body.items.front().name, "SegHead") << def.id << " in " << version;
        }
    }
}

TEST(HBCISegmentRegistryAgreementReader, ExpandsDeclaredEntitiesInPlace)
{
    const std::string document = "<!DOCTYPE hbci [\n<!ENTITY GV\n '<DE name=\"a\"/>\n<DE name=\"b\"/>'>\n"
                                 "<!ENTITY % P \"x\">\n]>\n<hbci>\n<SEGs><SEGdef id=\"S\">&GV;\n&UNKNOWN;"
                                 "<DE name=\"c\"/></SEGdef></SEGs>\n</hbci>";
    std::string error;
    const std::string expanded = ExpandInternalEntities(document);
    EXPECT_EQ(std::count(expanded.begin(), expanded.end(), '\n'), std::count(document.begin(), document.end(), '\n'));
    const std::optional<XmlNode> root = XmlReader(expanded).Parse(error);
    ASSERT_TRUE(root) << error;
    const XmlNode& def = root->children.at(0).children.at(0);
    const XmlGroup body = GroupOf(def);
    ASSERT_EQ(body.items.size(), 3u);
    EXPECT_EQ(body.items[0].name, "a");
    EXPECT_EQ(body.items[1].name, "b");
    EXPECT_EQ(body.items[0].line, 8); // the line of the reference
    EXPECT_EQ(body.items[2].name, "c");
    EXPECT_TRUE(body.hasUnexpandedEntity);

    for (const char* untouched : {"<a>&X;</a>", "<!DOCTYPE a [ <!ENTITY X 'open", "<!DOCTYPE a"})
        EXPECT_EQ(ExpandInternalEntities(untouched), untouched);
}

// A small format and a segment that departs from it once in each way the
// comparison knows; every departure must be found at its position, and
// nothing else.
class PairGroup : public CHBCIMVEElement {
public:
    PairGroup(CHBCIElement* parent, int32_t elementType, int32_t status)
        : CHBCIMVEElement(parent, elementType, status, 2), fA(this, ':', 0, 0, 3), fB(this, ':', 1, 0, 10)
    {
        AddElement(&fA);
        AddElement(&fB);
    }
    PairGroup(const PairGroup& other) : CHBCIMVEElement(other), fA(other.fA), fB(other.fB)
    {
        fA.SetParent(this);
        fB.SetParent(this);
        AddElement(&fA);
        AddElement(&fB);
    }
    CHBCINumber fA;
    CHBCIString fB; // the format repeats it up to 5 times
};

class DepartingSegment : public CHBCISegment {
public:
    DepartingSegment()
        : CHBCISegment(nullptr, HBCISyntax::kSegmentEnd, 1, "HKTST", 1, 6),
          fNumber(this, '+', 0, 0, 20),                                        // the format has a number
          fOptional(this, '+', 0, 0, 20),                                      // the format has it optional
          fPairs(this, 1, 2, new PairGroup(nullptr, '(', 0), 0),               // the format allows 3
          fDate(this, '(', 0),                                                 // the format has a date
          fExtra(this, '+', 1, 0, 3)                                           // the format ends before
    {
        AddElement(&fNumber);
        AddElement(&fOptional);
        AddElement(&fPairs);
        AddElement(&fDate);
        AddElement(&fExtra);
    }
    CHBCISegment* Clone() const override { return nullptr; }

    CHBCIString fNumber;
    CHBCIString fOptional;
    CHBCIElementList<PairGroup> fPairs;
    PairGroup fDate;
    CHBCINumber fExtra;
};

TEST_F(HBCISegmentRegistryAgreementTest, ComparisonFindsEachKindOfDeparture)
{
    const std::string format =
        "<!DOCTYPE hbci [ <!ENTITY HEAD '<DEG type=\"SegHeadUser\" name=\"SegHead\"/>'> ]>\n<hbci><DEGs>\n"
        "<DEGdef id=\"SegHeadUser\"><DE name=\"code\" type=\"AN\" maxsize=\"6\"/>"
        "<DE name=\"seq\" type=\"Num\" maxsize=\"3\"/><DE name=\"version\" type=\"Num\" maxsize=\"3\"/>"
        "<DE name=\"ref\" type=\"Num\" maxsize=\"3\" minnum=\"0\"/></DEGdef>\n"
        "<DEGdef id=\"Pair\"><DE name=\"a\" type=\"Num\" maxsize=\"3\"/>"
        "<DE name=\"b\" type=\"AN\" maxsize=\"10\" minnum=\"0\" maxnum=\"5\"/></DEGdef>\n"
        "</DEGs><SEGs>\n<SEGdef id=\"Test1\">&HEAD;\n<DE name=\"n\" type=\"Num\" maxsize=\"20\"/>"
        "<DE name=\"s\" type=\"AN\" maxsize=\"20\" minnum=\"0\"/>\n<DEG type=\"Pair\" maxnum=\"3\"/>"
        "<DE name=\"d\" type=\"Date\"/>\n<value path=\"SegHead.code\">HKTST</value>"
        "<value path=\"SegHead.version\">1</value></SEGdef>\n</SEGs></hbci>";
    std::string error;
    const std::optional<XmlSyntax> syntax = ParseSyntax(format, error);
    ASSERT_TRUE(syntax) << error;
    ASSERT_EQ(syntax->segments.size(), 1u);
    EXPECT_EQ(syntax->segments[0].code, "HKTST");
    EXPECT_EQ(syntax->segments[0].version, 1);

    DepartingSegment segment;
    std::set<std::pair<std::string, std::string>> found;
    for (const Difference& d : CompareSegment(*syntax, syntax->segments[0], segment, "HKTST:1", 300)) {
        EXPECT_EQ(d.source, "Test1");
        found.insert({d.member, d.aspect});
    }
    const std::set<std::pair<std::string, std::string>> expected = {
        {"0", "count"}, {"2", "kind"}, {"3", "status"}, {"4", "repeat"}, {"4.2", "repeat"}, {"5", "kind"}};
    EXPECT_EQ(found, expected);
}

// A new registration function in the kernel must be among the start's
// registrations, or the kernel never registers its segments (and they go
// unchecked here).
TEST(HBCISegmentRegistryAgreementSources, RegistrationFunctionsAreAllCalled)
{
    const std::filesystem::path kernel = std::filesystem::path(ZENTAVO_TEST_DATA_DIR) / ".." / ".." / "VODARUR";
    if (!std::filesystem::is_directory(kernel))
        GTEST_SKIP() << "kernel sources not found at " << kernel;
    std::set<std::string> called;
    for (const HBCIKernelRegistration& registration : HBCIKernelRegistrations())
        called.insert(registration.name);
    // Every registration function without arguments must be a step of the
    // start; every step must name a declared registration function (one
    // with arguments the start calls with the kernel's values).
    const std::regex withoutArguments(R"(^\s*void\s+(Register\w*)\s*\(\s*\)\s*;)");
    const std::regex anyDeclaration(R"(^\s*void\s+(Register\w*)\s*\()");
    std::set<std::string> declared;
    std::set<std::string> declaredAny;
    // Both patterns name "Register": the other lines (nearly all) are passed
    // over without the regular expressions, which are slow on every line.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(kernel)) {
        if (entry.path().extension() != ".h")
            continue;
        std::ifstream file(entry.path());
        std::string line;
        std::smatch match;
        while (std::getline(file, line)) {
            if (line.find("Register") == std::string::npos)
                continue;
            if (std::regex_search(line, match, withoutArguments))
                declared.insert(match[1]);
            if (std::regex_search(line, match, anyDeclaration))
                declaredAny.insert(match[1]);
        }
    }
    // The layers above the start's own hand their steps to the start through
    // its hooks, listed in a registration table of their own source.
    // An entry lies within one line and begins with {"Register; only such
    // lines are searched.
    std::set<std::string> listedAbove;
    const std::regex tableEntry(R"re(\{"(Register\w*)", &(Register\w*)\})re");
    for (const auto& entry : std::filesystem::recursive_directory_iterator(kernel)) {
        if (entry.path().extension() != ".cpp" || entry.path().filename() == "HBCIKernelWiring.cpp")
            continue;
        std::ifstream file(entry.path());
        for (std::string line; std::getline(file, line);) {
            if (line.find("{\"Register") == std::string::npos)
                continue;
            for (std::sregex_iterator it(line.begin(), line.end(), tableEntry), end; it != end; ++it) {
                if ((*it)[1] == (*it)[2])
                    listedAbove.insert((*it)[1]);
            }
        }
    }
    EXPECT_FALSE(declared.empty());
    for (const std::string& name : declared)
        EXPECT_TRUE(called.contains(name) || listedAbove.contains(name))
            << name << " is declared but the kernel's start does not call it";
    for (const std::string& name : called)
        EXPECT_TRUE(declaredAny.contains(name)) << name << " is called but no longer declared";

    // The start unit itself calls each of them: besides the step's name it
    // names the function (its address or a call).
    std::ifstream wiring(kernel / "hbci" / "HBCIKernelWiring.cpp");
    ASSERT_TRUE(wiring) << "HBCIKernelWiring.cpp not found";
    const std::string source((std::istreambuf_iterator<char>(wiring)), std::istreambuf_iterator<char>());
    for (const std::string& name : called) {
        const bool byAddress = source.find("&" + name + "}") != std::string::npos;
        const bool byCall = source.find(name + "(") != std::string::npos;
        EXPECT_TRUE(byAddress || byCall) << name << " is not called by the kernel's start";
    }
}

TEST_F(HBCISegmentRegistryAgreementTest, RegisteredSegmentsAgreeWithTheXml)
{
    SKIP_WITHOUT_SYNTAX();
    std::vector<Difference> found;
    int compared = 0;
    for (const CHBCISegmentRegistration& registration : Registrations()) {
        if (IsKernelOnly(registration.segmentCode))
            continue;
        const std::vector<int> files = FilesServedBy(registration);
        EXPECT_FALSE(files.empty()) << SubjectOf(registration) << " is registered for HBCI "
                                    << registration.hbciVersion << ", which no file describes";
        for (int version : files) {
            const std::vector<Difference> differences = CompareRegistration(registration, version);
            found.insert(found.end(), differences.begin(), differences.end());
            ++compared;
        }
    }
    EXPECT_GT(compared, 0);
    CheckAgainstExpected(found, kExpectedSegmentDifferences);
}

TEST_F(HBCISegmentRegistryAgreementTest, KernelOnlySegmentsHaveNoCounterpart)
{
    SKIP_WITHOUT_SYNTAX();
    std::set<std::string> registered;
    for (const CHBCISegmentRegistration& registration : Registrations())
        if (IsKernelOnly(registration.segmentCode))
            registered.insert(registration.segmentCode);
    for (const std::string& code : registered) {
        const bool listed = std::any_of(kKernelOnlySegments.begin(), kKernelOnlySegments.end(),
                                        [&](const KernelOnlySegment& k) { return code == k.code; });
        EXPECT_TRUE(listed) << code << " is registered as a kernel-only segment but not listed";
    }
    for (const KernelOnlySegment& k : kKernelOnlySegments) {
        EXPECT_TRUE(registered.contains(k.code)) << k.code << " is listed as kernel-only but not registered ("
                                                 << k.reason << ")";
        for (int version : kVersions) {
            const XmlSyntax* syntax = SyntaxOf(version);
            ASSERT_NE(syntax, nullptr);
            for (const XmlSegment& def : syntax->segments)
                EXPECT_NE(def.code, k.code) << k.code << " has a definition in hbci-" << version << ".xml: " << def.id;
        }
    }
}

} // namespace

}  // namespace HBCISegmentRegistryAgreement_test
