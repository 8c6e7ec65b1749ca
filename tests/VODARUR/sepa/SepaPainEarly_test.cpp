// The four early pain versions as whole documents: fresh and filled trees
// judged by xmllint with their own schemas, the namespace and schema
// location with the literal '$' of the urn:swift versions, prefixed element
// names, the hand-made documents of tests/data/sepa read back value by value
// (Python's ElementTree reads the same files for comparison), and a table of
// single faults on which our validation and xmllint must agree.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "SepaPainTestTools.h"

namespace SepaPainEarly_test {

namespace {

using namespace sepatest;

// Runs each test once per early version, through traits that name the tree class, the message
// element and what the version offers: debit or transfer, repeated PmtInf, invoice parties. Trees
// come from two sources, FillEarly and the hand-made files, and pass through reading, validation
// and writing before xmllint judges them against the version's own schema, without renaming. The
// versions fall into two families, sepade and swift, whose rules differ often enough that the
// fault table states its expected messages per family. State lives in the Doc of a test, not in
// the fixture.
template <class V>
class SepaPainEarly : public ::testing::Test {};
TYPED_TEST_SUITE(SepaPainEarly, EarlyVersions, VersionNames);

TYPED_TEST(SepaPainEarly, FreshTreeMissesOnlyTheMessageElement)
{
    Doc<TypeParam> doc;
    EXPECT_TRUE(doc.root->IsPresent());
    std::string errors;
    EXPECT_FALSE(doc.Validate(errors));
    EXPECT_EQ(errors, ComposeXMLText("XMLValidationNotOptional", {EarlyMessageName<TypeParam>()}));
    // MessageOf hands out the message element even from an empty tree; its own name must be the
    // one that validation reports as missing.
    EXPECT_EQ(TypeParam::MessageOf(doc.root)->GetName(), EarlyMessageName<TypeParam>());
}

// By position: blocks, payments per block, agents with BIC, structured creditor reference. Where
// PmtInf cannot repeat, the block count of the third row has no second block to fill.
const FillCase kEarlyFillCases[] = {
    {"one payment", {}},
    {"three payments", {1, 3, true, false, false}},
    {"two PmtInf where they repeat", {2, 2, true, false, false}},
    {"creditor reference", {1, 2, true, true, false}},
};

TYPED_TEST(SepaPainEarly, FilledTreesAreValidForUsAndForTheSchema)
{
    for (const FillCase& c : kEarlyFillCases) {
        SCOPED_TRACE(c.name);
        Doc<TypeParam> doc;
        FillEarly<TypeParam>(doc.root, c.options);
        std::string errors;
        EXPECT_TRUE(doc.Validate(errors)) << errors;
        // Leaves just the xmllint half of this case out, so that the later fills still go through
        // our validation.
        if (!xmltest::HaveXmlLint() || !HaveSchema(TypeParam::kVersion))
            continue;
        const std::string bytes = doc.Bytes();
        const auto judged = XmlLintSchema(bytes, TypeParam::kVersion);
        EXPECT_EQ(judged.status, 0) << judged.output << bytes;
    }
    // After the loop, because a skip ends the test at once.
    SKIP_WITHOUT_SCHEMA(TypeParam::kVersion);
}

TYPED_TEST(SepaPainEarly, WriteReadWriteGivesTheSameBytes)
{
    for (const FillCase& c : kEarlyFillCases) {
        SCOPED_TRACE(c.name);
        // The helper calls the filling on a root of its own making, hence a callback instead of a
        // finished tree.
        ExpectWriteReadWriteSame<TypeParam>([&](auto* root) { FillEarly<TypeParam>(root, c.options); });
    }
}

TYPED_TEST(SepaPainEarly, NamespaceAndSchemaLocationAreByteExact)
{
    // Ties the version's constant to the expected text first. The checks below use the expected
    // text only, so a wrong constant cannot confirm itself.
    EXPECT_STREQ(TypeParam::kURN, TypeParam::kURNText);
    Doc<TypeParam> doc;
    FillEarly<TypeParam>(doc.root);
    const std::string bytes = doc.Bytes();
    // The head runs on through the message element to GrpHdr, which shows that neither of the two
    // carries an attribute.
    const std::string start = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Document xmlns=\"") +
                              TypeParam::kURNText +
                              "\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xsi:schemaLocation=\"" +
                              TypeParam::kURNText + " pain." + TypeParam::kVersion + ".xsd\"><" +
                              EarlyMessageName<TypeParam>() + "><GrpHdr>";
    EXPECT_EQ(bytes.substr(0, start.size()), start);
    // Starts behind the head, where the one permitted declaration stands. "xmlns=" does not match
    // the xsi declaration, which has a colon after xmlns.
    EXPECT_EQ(bytes.find("xmlns=", start.size()), std::string::npos);
    EXPECT_EQ(bytes.find(TypeParam::kURNText, start.size()), std::string::npos);
}

// Every element name with the prefix "p", declared for the version's URN.
std::string Prefixed(const std::string& bytes)
{
    // "<Document" becomes "<p:Document" and "</Document" becomes "</p:Document". The XML
    // declaration is untouched, as a question mark follows its bracket, and a "<" inside a value
    // is written escaped.
    std::string prefixed = std::regex_replace(bytes, std::regex("<(/?)([A-Za-z])"), "<$1p:$2");
    // Binds the prefix to the URN. Without this the prefixed names would have no declaration, and
    // the document would not be namespace well-formed.
    ReplaceAll(prefixed, "xmlns=\"", "xmlns:p=\"");
    return prefixed;
}

TYPED_TEST(SepaPainEarly, PrefixedElementNamesReadLikeUnprefixedOnes)
{
    Doc<TypeParam> doc;
    FillEarly<TypeParam>(doc.root, {2, 2, true, true, false});
    const std::string bytes = doc.Bytes();
    const std::string prefixed = Prefixed(bytes);
    // Guards the test itself: had the rewriting not taken hold, an unprefixed document would be
    // read back and the comparison would pass without showing anything.
    ASSERT_NE(prefixed.find("<p:Document xmlns:p=\""), std::string::npos) << prefixed;
    Doc<TypeParam> back;
    back.Read(prefixed);
    EXPECT_EQ(back.document.GetReadError(), nullptr);
    // Our writer puts out unprefixed names, so the tree read from the prefixed text must give the
    // original bytes again.
    EXPECT_EQ(back.Bytes(), bytes);
    // Skipping at once is fine here, as our own checks are done and only the schema run is left.
    if (!xmltest::HaveXmlLint() || !HaveSchema(TypeParam::kVersion))
        GTEST_SKIP() << "xmllint or the schema " << SchemaPath(TypeParam::kVersion) << " is not there";
    const auto judged = XmlLintSchema(prefixed, TypeParam::kVersion);
    EXPECT_EQ(judged.status, 0) << judged.output;
}

TYPED_TEST(SepaPainEarly, IndexedOccurrencesCountFromOne)
{
    Doc<TypeParam> doc;
    FillEarly<TypeParam>(doc.root, {2, 3, true, false, false});
    auto* message = TypeParam::MessageOf(doc.root);
    // Only these versions have a PmtInf that repeats, with a count and access by position; for the
    // others this code is not compiled.
    if constexpr (TypeParam::kBlocks) {
        EXPECT_EQ(message->GetPmtInf()->GetElements().size(), 2U);
        EXPECT_EQ(message->GetPmtInf(0), nullptr);
        EXPECT_EQ(message->GetPmtInf(3), nullptr);
        ASSERT_NE(message->GetPmtInf(2), nullptr);
        // The second occurrence has the id PMT-1, since the filling numbers blocks from zero.
        EXPECT_EQ(message->GetPmtInf(2)->GetPmtInfId()->GetValue(), "PMT-1");
    }
    // Takes the last block there is: the second where blocks repeat, otherwise the only one.
    auto* block = EarlyBlock<TypeParam>(doc.root, TypeParam::kBlocks ? 2 : 1);
    // The third payment has number 2 counted from zero, and the block before it number 1 or 0.
    const std::string lastId = TypeParam::kBlocks ? "E2E/1-2" : "E2E/0-2";
    if constexpr (TypeParam::kDebit) {
        EXPECT_EQ(block->GetDrctDbtTxInf(0), nullptr);
        // Three payments were filled, so 4 is the first position past the end.
        EXPECT_EQ(block->GetDrctDbtTxInf(4), nullptr);
        EXPECT_EQ(block->GetDrctDbtTxInf(3)->GetPmtId()->GetEndToEndId()->GetValue(), lastId);
        block->AddDrctDbtTxInf(nullptr);
        // Still three: the null handed to the adder left no trace.
        EXPECT_EQ(block->GetDrctDbtTxInf()->GetElements().size(), 3U);
    } else {
        EXPECT_EQ(block->GetCdtTrfTxInf(0), nullptr);
        EXPECT_EQ(block->GetCdtTrfTxInf(4), nullptr);
        EXPECT_EQ(block->GetCdtTrfTxInf(3)->GetPmtId()->GetEndToEndId()->GetValue(), lastId);
        block->AddCdtTrfTxInf(nullptr);
        EXPECT_EQ(block->GetCdtTrfTxInf()->GetElements().size(), 3U);
    }
}

// ---------------------------------------------------------------------------
// The hand-made documents

std::string ReadFile(const std::string& path)
{
    // Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
    // string, which the caller has to check.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string LocalName(const std::string& name)
{
    // Cuts at the last colon, so "xsi:type" gives "type"; a name without a colon comes back
    // unchanged. This matches the Python side, which cuts the namespace off at the brace.
    const std::size_t colon = name.rfind(':');
    return colon == std::string::npos ? name : name.substr(colon + 1);
}

// Every present leaf of the tree as "path=value" and every attribute below
// the root as "path@name=value", in document order, by local names.
void CollectValues(CXMLBaseType* node, const std::string& path, std::vector<std::string>& lines)
{
    // Absent elements exist as nodes in our tree but not in the file, so they must not produce
    // lines.
    if (!node->IsPresent())
        return;
    if (auto* value = dynamic_cast<CXMLValue*>(node)) {
        const std::string here = path + "/" + value->GetName();
        lines.push_back(here + "=" + value->GetValue());
        for (CXMLValue* attribute : value->GetAttributes())
            lines.push_back(here + "@" + LocalName(attribute->GetName()) + "=" + attribute->GetValue());
    } else if (auto* sequence = dynamic_cast<CXMLSequence*>(node)) {
        // A sequence stands for an element and adds its name to the path. It gives no line of its
        // own, just as the script prints only elements without children.
        const std::string here = path + "/" + sequence->GetName();
        for (CXMLBaseType* child : sequence->GetElements())
            CollectValues(child, here, lines);
    } else if (auto* choice = dynamic_cast<CXMLChoice*>(node)) {
        // A choice has no element in the document, so the path is passed on as it is. Alternatives
        // not taken drop out through the presence check.
        for (CXMLBaseType* alternative : choice->GetAlternatives())
            CollectValues(alternative, path, lines);
    } else if (auto* repeated = dynamic_cast<CXMLMultipleOccurence*>(node)) {
        // The container adds nothing to the path, because each occurrence adds its name itself;
        // adding it here would double the step.
        for (CXMLBaseType* occurrence : repeated->GetElements())
            CollectValues(occurrence, path, lines);
    }
}

// The same lines as Python's ElementTree reads them from the file.
constexpr const char* kElementTreeLines = R"PY(
import sys
import xml.etree.ElementTree as ET
def local(tag):
    return tag.rsplit('}', 1)[-1]
def walk(element, path, out, root):
    here = path + '/' + local(element.tag)
    children = list(element)
    if not children:
        out.append(here + '=' + (element.text or ''))
    if not root:
        for name, value in element.attrib.items():
            out.append(here + '@' + local(name) + '=' + value)
    for child in children:
        walk(child, here, out, False)
out = []
walk(ET.parse(sys.argv[1]).getroot(), '', out, True)
sys.stdout.buffer.write(('\n'.join(out) + '\n').encode('utf-8'))
)PY";

// A final line break gives no empty last entry, so the script's output yields as many entries as
// it has lines. A leaf value with a line break inside would be split and spoil the comparison with
// CollectValues.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

template <class V>
std::string HandMadePath()
{
    // For version 001.001.02 this gives sepa/pain.001.001.02.xml below the test data folder set by
    // the build.
    return std::string(ZENTAVO_TEST_DATA_DIR) + "/sepa/pain." + V::kVersion + ".xml";
}

TYPED_TEST(SepaPainEarly, TheHandMadeDocumentReadsBackWithEveryValue)
{
    const std::string path = HandMadePath<TypeParam>();
    const std::string bytes = ReadFile(path);
    // Ends the test when the file is missing or empty; otherwise the reader would be blamed for it
    // below.
    ASSERT_FALSE(bytes.empty()) << path;
    Doc<TypeParam> doc;
    doc.Read(bytes);
    ASSERT_EQ(doc.document.GetReadError(), nullptr);
    std::string errors;
    EXPECT_TRUE(doc.Validate(errors)) << errors;

    std::vector<std::string> ours;
    // Starts with an empty path, so lines begin with "/Document/", the same as from the script.
    CollectValues(doc.root, "", ours);
    // The folder object has to live until the script has run, since the script is a file in it.
    testfiles::TempFolder folder;
    const std::string script = folder.File("leaves.py");
    // The view supplies the length and the iterators that the raw C string lacks.
    const std::string_view lines = kElementTreeLines;
    testfiles::WriteFile(script, testfiles::Bytes(lines.begin(), lines.end()));
    const auto python = xmltest::RunCommand("/usr/bin/python3 " + script + " " + path);
    // Python is required here: if the command fails the test fails, it does not skip.
    ASSERT_EQ(python.status, 0) << python.output;
    // Order counts as well as content, so this also shows that our tree keeps the order of the
    // document.
    EXPECT_EQ(ours, Lines(python.output));

    // The paths the document creator reads back.
    auto* block = EarlyBlock<TypeParam>(doc.root);
    // The comparison above walks the tree generically. These checks go through the typed getters
    // and compare with literals, so a getter that leads to the wrong element is noticed.
    if constexpr (TypeParam::kDebit) {
        auto* tx = block->GetDrctDbtTxInf(2);
        ASSERT_NE(tx, nullptr);
        EXPECT_EQ(block->GetCdtrAcct()->GetId()->GetIBAN()->GetValue(), "DE89370400440532013000");
        EXPECT_EQ(tx->GetInstdAmt()->GetCcy()->GetValue(), "EUR");
        EXPECT_EQ(tx->GetDrctDbtTx()->GetCdtrSchmeId()->GetId()->GetPrvtId()->GetOthrId()->GetIdTp()->GetValue(),
                  "SEPA");
        EXPECT_EQ(tx->GetDbtrAgt()->GetFinInstnId()->GetBIC()->GetValue(), "GENODEF1S04");
    } else {
        auto* tx = block->GetCdtTrfTxInf(1);
        ASSERT_NE(tx, nullptr);
        EXPECT_EQ(block->GetDbtrAcct()->GetId()->GetIBAN()->GetValue(), "DE89370400440532013000");
        EXPECT_EQ(tx->GetAmt()->GetInstdAmt()->GetCcy()->GetValue(), "EUR");
        EXPECT_EQ(tx->GetCdtrAgt()->GetFinInstnId()->GetBIC()->GetValue(), "BYLADEM1001");
    }

    // The file may be laid out differently from what we write, so our first output, not the file,
    // is the reference for the second round.
    const std::string first = doc.Bytes();
    Doc<TypeParam> again;
    again.Read(first);
    EXPECT_EQ(again.document.GetReadError(), nullptr);
    EXPECT_EQ(again.Bytes(), first);

    if (!xmltest::HaveXmlLint() || !HaveSchema(TypeParam::kVersion))
        GTEST_SKIP() << "xmllint or the schema " << SchemaPath(TypeParam::kVersion) << " is not there";
    // Judges both texts: the file, to show that the test data is itself valid, and our output made
    // from it.
    for (const std::string& document : {bytes, first}) {
        const auto judged = XmlLintSchema(document, TypeParam::kVersion);
        EXPECT_EQ(judged.status, 0) << judged.output;
    }
}

TEST(SepaPainEarlyHandMade, RepeatedPrivateIdentificationsAreReadAsOccurrences)
{
    Doc<Pain008_001_01> doc;
    doc.Read(ReadFile(HandMadePath<Pain008_001_01>()));
    // Payment 2 of the debit file holds the invoicee with several identifications.
    auto* invcee = EarlyBlock<Pain008_001_01>(doc.root)->GetDrctDbtTxInf(2)->GetRmtInf()->GetStrd()->GetInvcee();
    auto* id = invcee->GetId();
    // OrgId is the other way to identify a party; here the private one was taken, so it must not
    // count as present.
    EXPECT_FALSE(id->GetOrgId()->IsPresent());
    // Three repeated elements in the file must become three occurrences. The checks that follow
    // read a different kind of identification from each, so a later one cannot have overwritten an
    // earlier one.
    EXPECT_EQ(id->GetPrvtId()->GetElements().size(), 3U);
    EXPECT_EQ(id->GetPrvtId(1)->GetCstmrNb()->GetValue(), "18");
    EXPECT_EQ(id->GetPrvtId(2)->GetOthrId()->GetIdTp()->GetValue(), "Abteilung");
    EXPECT_EQ(id->GetPrvtId(3)->GetPsptNb()->GetValue(), "C01X00T47");
    EXPECT_EQ(id->GetPrvtId(4), nullptr);
    // The direct getter and the one through the choice must lead to the same node, not to two
    // copies.
    EXPECT_EQ(id->GetChoice1()->GetPrvtId(), id->GetPrvtId());

    // The same question for a transfer, where the party is the invoicer and other elements of the
    // structured part repeat too.
    Doc<Pain001_001_02> transfer;
    transfer.Read(ReadFile(HandMadePath<Pain001_001_02>()));
    auto* strd = EarlyBlock<Pain001_001_02>(transfer.root)->GetCdtTrfTxInf(2)->GetRmtInf()->GetStrd();
    EXPECT_EQ(strd->GetInvcr()->GetId()->GetPrvtId(2)->GetDtAndPlcOfBirth()->GetCityOfBirth()->GetValue(), "Linz");
    // The second occurrence holds the discount, so the repeated amounts are kept apart as well.
    EXPECT_EQ(strd->GetRfrdDocAmt(2)->GetDscntApldAmt()->GetValue(), "15.44");
    EXPECT_EQ(strd->GetRfrdDocInf()->GetRfrdDocTp()->GetCd()->GetValue(), "CINV");
}

// ---------------------------------------------------------------------------
// Single faults

enum class EarlyFault {
    // A fault is tied together in two or three places: its row in EarlyFaultCases, its case in
    // ApplyEarly and, for elements left out, a fill option set in the test.
    kAmountHalfCent,
    kAmountBillion,
    kAmountFractionsAndDigits,
    kCurrencyUsd,
    kBicNineCharacters,
    kBicZeroInSeventhPlace,
    kGroupingOfTheOtherVariant,
    kServiceLevelUrgp,
    kLocalInstrumentCor1,
    kIdTypeLowerCase,
    // The limit case: four occurrences are still valid, five are not, so the pair pins the bound
    // from both sides.
    kFourPrvtId,
    kFifthPrvtId,
    kSixthAdrLine,
    kThirdAdrLine,
    kAddressWithoutAdrLine,
    kEndToEndIdBlank,
    kEndToEndIdUmlaut,
    kEndToEndIdBackslash,
    kEndToEndIdBar,
    kMsgIdBlank,
    kMsgIdUmlaut,
    kMsgIdBackslash,
    kMsgIdBar,
    kMissingEndToEndId,
    kOrgIdBicAndBei,
    kCreditorReferenceWithoutType,
};

using Keys = std::vector<std::string>;

// One row of the table. Unlike a plain key list, keysFor is always set here, through Always,
// SepadeSwift or a lambda of the row, and the test calls it without asking.
struct EarlyFaultCase {
    const char* name;
    EarlyFault fault;
    // Our message keys per version, in order (empty: valid); nullopt where
    // the fault has no place in the version.
    std::function<std::optional<Keys>(const std::string& version)> keysFor;
    std::vector<std::string> fragments; // texts the messages carry
    // Must be true for faults placed in the structured part, such as those at the invoice party or
    // the creditor reference.
    bool structured = false;            // the first payment's remittance structured
};

const std::string kPattern = "XMLValidationTextPattern";
const std::string kEnumeration = "XMLValidationTextEnumeration";
const std::string kRestriction = "XMLValidationTextNumberRestriction";
const std::string kFractions = "XMLValidationTextNumberOfFractions";
const std::string kDigits = "XMLValidationTextTotalNumberOfDigits";
const std::string kOccurs = "XMLValidationMultipleOccurs";

// The versions not named here form the sepade family.
bool IsSwift(const std::string& version)
{
    return version == "001.002.02" || version == "008.002.01";
}

std::function<std::optional<Keys>(const std::string&)> Always(Keys keys)
{
    // Captures by copy, as the function outlives the argument. Always({}) holds an empty list,
    // which means valid in all versions, not "does not apply".
    return [keys](const std::string&) { return std::optional<Keys>(keys); };
}

// The sepade versions, then the swift ones.
std::function<std::optional<Keys>(const std::string&)> SepadeSwift(std::optional<Keys> sepade,
                                                                    std::optional<Keys> swift)
{
    // Passing nullopt for one family leaves the fault out there, while an empty Keys{} expects a
    // valid document.
    return [sepade, swift](const std::string& v) { return IsSwift(v) ? swift : sepade; };
}

const std::vector<EarlyFaultCase>& EarlyFaultCases()
{
    // The order inside a key list counts. For 1234567890.123 the sepade versions report fractions,
    // digits, then range, and the swift versions range, fractions, then digits.
    static const std::vector<EarlyFaultCase> cases = {
        {"amount 0.005", EarlyFault::kAmountHalfCent, Always({kRestriction, kFractions}), {"< 0.01", "2"}},
        // Ten digits by the schema's count: the trailing zeros do not count.
        {"amount 1000000000.00", EarlyFault::kAmountBillion, Always({kRestriction}), {"> 999999999.99"}},
        {"amount 1234567890.123",
         EarlyFault::kAmountFractionsAndDigits,
         SepadeSwift(Keys{kFractions, kDigits, kRestriction}, Keys{kRestriction, kFractions, kDigits}),
         {"> 999999999.99", "11"}},
        {"currency USD", EarlyFault::kCurrencyUsd, SepadeSwift(Keys{kPattern}, Keys{kEnumeration}), {"Ccy"}},
        {"BIC of 9 characters",
         EarlyFault::kBicNineCharacters,
         Always({kPattern}),
         {"[A-Z]{6,6}[A-Z2-9][A-NP-Z0-9]([A-Z0-9]{3,3}){0,1}"}},
        {"BIC with 0 in the seventh place", EarlyFault::kBicZeroInSeventhPlace, Always({kPattern}), {"COBADE0F"}},
        {"GRPD against MIXD", EarlyFault::kGroupingOfTheOtherVariant, Always({kEnumeration}), {"Grpg"}},
        {"service level URGP", EarlyFault::kServiceLevelUrgp, Always({kEnumeration}), {"URGP"}},
        {"local instrument COR1",
         EarlyFault::kLocalInstrumentCor1,
         [](const std::string& v) -> std::optional<Keys> {
             // ApplyEarly changes the tree only for a debit with repeated blocks. Any other
             // version would stay valid, so it must be left out here.
             if (v != "008.002.01")
                 return std::nullopt;
             return Keys{kEnumeration};
         },
         {"COR1"}},
        {"IdTp sepa",
         EarlyFault::kIdTypeLowerCase,
         [](const std::string& v) -> std::optional<Keys> {
             // Transfers have no creditor scheme id and so no IdTp to change.
             if (v.starts_with("001"))
                 return std::nullopt;
             // Both debit versions refuse the lower-case value, but one restricts the text by a
             // pattern and the other by an enumeration.
             return Keys{v == "008.001.01" ? kPattern : kEnumeration};
         },
         {"IdTp"}},
        {"four PrvtId", EarlyFault::kFourPrvtId, SepadeSwift(Keys{}, std::nullopt), {}, true},
        {"fifth PrvtId", EarlyFault::kFifthPrvtId, SepadeSwift(Keys{kOccurs}, std::nullopt), {"PrvtId", "<= 4"}, true},
        {"sixth AdrLine", EarlyFault::kSixthAdrLine, SepadeSwift(Keys{kOccurs}, std::nullopt), {"<= 5"}, true},
        {"third AdrLine", EarlyFault::kThirdAdrLine, Always({kOccurs}), {"AdrLine", "<= 2"}},
        {"PstlAdr without AdrLine",
         EarlyFault::kAddressWithoutAdrLine,
         SepadeSwift(Keys{kOccurs}, Keys{}),
         {"AdrLine", ">= 1"}},
        // The identifier sets of the official schemas: the blank only in the
        // end-to-end id (P2), '|' in both, the backslash in neither.
        {"EndToEndId with blank", EarlyFault::kEndToEndIdBlank, Always({}), {}},
        {"EndToEndId with umlaut",
         EarlyFault::kEndToEndIdUmlaut,
         SepadeSwift(Keys{}, Keys{kPattern}),
         {"([A-Za-z0-9]|[\\+|\\?|/||:|\\(|\\)|\\.|,|'| -]){1,35}"}},
        {"EndToEndId with backslash", EarlyFault::kEndToEndIdBackslash, SepadeSwift(Keys{}, Keys{kPattern}), {}},
        {"EndToEndId with bar", EarlyFault::kEndToEndIdBar, Always({}), {}},
        {"MsgId with blank",
         EarlyFault::kMsgIdBlank,
         SepadeSwift(Keys{}, Keys{kPattern}),
         {"([A-Za-z0-9]|[\\+|\\?|/||:|\\(|\\)|\\.|,|'-]){1,35}"}},
        {"MsgId with umlaut", EarlyFault::kMsgIdUmlaut, SepadeSwift(Keys{}, Keys{kPattern}), {}},
        {"MsgId with backslash", EarlyFault::kMsgIdBackslash, SepadeSwift(Keys{}, Keys{kPattern}), {}},
        {"MsgId with bar", EarlyFault::kMsgIdBar, Always({}), {}},
        {"PmtId with InstrId only",
         EarlyFault::kMissingEndToEndId,
         Always({"XMLValidationNotOptional"}),
         {"EndToEndId"}},
        // A sequence of optional identifiers in the sepade versions, a choice of one in the swift ones.
        {"OrgId with BIC and BEI",
         EarlyFault::kOrgIdBicAndBei,
         SepadeSwift(Keys{}, Keys{"XMLValidationBadChoiceMore"}),
         {"BIC-PrtryId"}},
        // The reference type is optional in the sepade versions, required in the swift ones.
        {"CdtrRef without CdtrRefTp",
         EarlyFault::kCreditorReferenceWithoutType,
         SepadeSwift(Keys{}, Keys{"XMLValidationNotOptional"}),
         {"CdtrRefTp"},
         true},
    };
    return cases;
}

// Needs a filled tree and takes the first payment of the block that EarlyBlock returns by default,
// counted from one.
template <class V>
auto EarlyFirstTransaction(typename V::Document* root)
{
    return TransactionOf<V>(EarlyBlock<V>(root), 1);
}

// The invoicer's (transfers) or invoicee's (debits) party of the first
// payment's structured remittance, where the version has them.
template <class V>
auto* EarlyInvoiceParty(typename V::Document* root)
{
    // Goes through the structured remittance, so the row has to set structured. Call it only for
    // versions with kInvoiceParties.
    auto* strd = EarlyFirstTransaction<V>(root)->GetRmtInf()->GetStrd();
    if constexpr (V::kDebit)
        return strd->GetInvcee();
    else
        return strd->GetInvcr();
}

template <class V>
void AddPrivateIds(typename V::Document* root, int count)
{
    // Without invoice parties the function is empty; the table gives nullopt for those versions.
    if constexpr (V::kInvoiceParties) {
        auto* id = EarlyInvoiceParty<V>(root)->GetId();
        for (int i = 1; i <= count; ++i) {
            // The factory is a static member of the choice's class, whose name differs by version.
            // decltype takes the type from the getter without calling it.
            auto* prvtId = std::remove_pointer_t<decltype(id->GetChoice1())>::NewPrvtId();
            id->AddPrvtId(prvtId);
            // The value makes the occurrence present. The filling leaves no PrvtId of its own, so
            // a count of 5 gives exactly K-1 to K-5 and exceeds the limit of 4 by one.
            prvtId->GetCstmrNb()->SetValueCString(Index("K-", i).c_str());
        }
    }
}

// Expects a tree that FillEarly has just made valid. Cases under if constexpr change nothing in
// versions without the element, and the table has to leave those versions out.
template <class V>
void ApplyEarly(EarlyFault fault, typename V::Document* root)
{
    // Both ids are fetched for every fault. That alone gives them no value, so an EndToEndId left
    // out while filling stays missing.
    auto* endToEnd = EarlyFirstTransaction<V>(root)->GetPmtId()->GetEndToEndId();
    auto* msgId = V::MessageOf(root)->GetGrpHdr()->GetMsgId();
    switch (fault) {
    case EarlyFault::kAmountHalfCent:
        // Below the minimum of 0.01 and with three fraction digits, hence two messages.
        AmountOf<V>(EarlyFirstTransaction<V>(root))->SetValueCString("0.005");
        break;
    case EarlyFault::kAmountBillion:
        // Written with twelve digits, which would exceed the limit of 11. As the trailing zeros do
        // not count, only the range is violated.
        AmountOf<V>(EarlyFirstTransaction<V>(root))->SetValueCString("1000000000.00");
        break;
    case EarlyFault::kAmountFractionsAndDigits:
        // Violates three rules together: above 999999999.99, three fraction digits instead of two,
        // and 13 digits where 11 are allowed.
        AmountOf<V>(EarlyFirstTransaction<V>(root))->SetValueCString("1234567890.123");
        break;
    case EarlyFault::kCurrencyUsd:
        // Well formed as a currency code but not admitted: one family rejects it by pattern, the
        // other by enumeration.
        AmountOf<V>(EarlyFirstTransaction<V>(root))->GetCcy()->SetValueCString("USD");
        break;
    case EarlyFault::kBicNineCharacters:
        BlockAgentOf<V>(EarlyBlock<V>(root))->GetFinInstnId()->GetBIC()->SetValueCString("COBADEFF1");
        break;
    case EarlyFault::kBicZeroInSeventhPlace:
        // Eight characters, so the length is right; the seventh place excludes 0 just as it
        // excludes 1.
        BlockAgentOf<V>(EarlyBlock<V>(root))->GetFinInstnId()->GetBIC()->SetValueCString("COBADE0F");
        break;
    case EarlyFault::kGroupingOfTheOtherVariant:
        // Each variant accepts one grouping word, so the word of the other one is written.
        V::MessageOf(root)->GetGrpHdr()->GetGrpg()->SetValueCString(V::kBlocks ? "GRPD" : "MIXD");
        break;
    case EarlyFault::kServiceLevelUrgp:
        EarlyBlock<V>(root)->GetPmtTpInf()->GetSvcLvl()->GetCd()->SetValueCString("URGP");
        break;
    case EarlyFault::kLocalInstrumentCor1:
        if constexpr (V::kDebit && V::kBlocks)
            EarlyBlock<V>(root)->GetPmtTpInf()->GetLclInstrm()->GetCd()->SetValueCString("COR1");
        break;
    case EarlyFault::kIdTypeLowerCase:
        if constexpr (V::kDebit) {
            EarlyFirstTransaction<V>(root)->GetDrctDbtTx()->GetCdtrSchmeId()->GetId()->GetPrvtId()->GetOthrId()
                ->GetIdTp()->SetValueCString("sepa");
        }
        break;
    case EarlyFault::kFourPrvtId:
        AddPrivateIds<V>(root, 4);
        break;
    case EarlyFault::kFifthPrvtId:
        AddPrivateIds<V>(root, 5);
        break;
    case EarlyFault::kSixthAdrLine:
        if constexpr (V::kInvoiceParties) {
            auto* address = EarlyInvoiceParty<V>(root)->GetPstlAdr();
            // The country is set so that the number of lines remains the only fault.
            address->GetCtry()->SetValueCString("DE");
            // Six lines against the five allowed here. The block party's address, used by the next
            // fault, allows only two.
            for (int i = 1; i <= 6; ++i) {
                auto* line = address->NewAdrLine();
                address->AddAdrLine(line);
                line->SetValueCString(Index("Zeile ", i).c_str());
            }
        }
        break;
    case EarlyFault::kThirdAdrLine: {
        auto* address = BlockPartyOf<V>(EarlyBlock<V>(root))->GetPstlAdr();
        auto* line = address->NewAdrLine();
        address->AddAdrLine(line);
        line->SetValueCString("Zeile 3");
        break;
    }
    case EarlyFault::kAddressWithoutAdrLine:
        // The country alone makes the address present without any line. The sepade versions then
        // ask for at least one AdrLine, the swift versions do not.
        PartyOf<V>(EarlyFirstTransaction<V>(root))->GetPstlAdr()->GetCtry()->SetValueCString("AT");
        break;
    case EarlyFault::kEndToEndIdBlank:
        endToEnd->SetValueCString("A B");
        break;
    case EarlyFault::kEndToEndIdUmlaut:
        // Split after the last hex escape, which would otherwise take the "e" as another digit.
        endToEnd->SetValueCString("Gr\xC3\xBC\xC3\x9F" "e");
        break;
    case EarlyFault::kEndToEndIdBackslash:
        endToEnd->SetValueCString("A\\B");
        break;
    case EarlyFault::kEndToEndIdBar:
        endToEnd->SetValueCString("A|B");
        break;
    case EarlyFault::kMsgIdBlank:
        // The swift pattern for message ids lacks the blank that the one for end-to-end ids
        // contains, so the same text passes there and fails here.
        msgId->SetValueCString("A B");
        break;
    case EarlyFault::kMsgIdUmlaut:
        msgId->SetValueCString("Gr\xC3\xBC\xC3\x9F" "e");
        break;
    case EarlyFault::kMsgIdBackslash:
        msgId->SetValueCString("A\\B");
        break;
    case EarlyFault::kMsgIdBar:
        msgId->SetValueCString("A|B");
        break;
    case EarlyFault::kMissingEndToEndId:
        break; // left out when filling
    case EarlyFault::kOrgIdBicAndBei: {
        auto* orgId = PartyOf<V>(EarlyFirstTransaction<V>(root))->GetId()->GetOrgId();
        // Both values are well formed, so only their standing side by side can be at fault: a
        // choice rejects that, a sequence of optional elements accepts it.
        orgId->GetBIC()->SetValueCString("COBADEFF");
        orgId->GetBEI()->SetValueCString("DEUTDEFF");
        break;
    }
    case EarlyFault::kCreditorReferenceWithoutType:
        break; // left out when filling
    }
}

TYPED_TEST(SepaPainEarly, SingleFaultsGiveThePartsMessagesAndXmllintAgrees)
{
    const std::string version = TypeParam::kVersion;
    // Each early version is judged by its own schema, so unlike the later versions it needs
    // neither renaming nor exceptions.
    const bool judge = xmltest::HaveXmlLint() && HaveSchema(version);
    for (const EarlyFaultCase& c : EarlyFaultCases()) {
        const std::optional<Keys> keys = c.keysFor(version);
        // A fault without a place in this version is passed over before a tree is built.
        if (!keys)
            continue;
        SCOPED_TRACE(c.name);
        Doc<TypeParam> doc;
        FillOptions options;
        options.structured = c.structured;
        // Two of the faults are missing elements. They are made here by leaving them out, because
        // ApplyEarly can only add or change values.
        options.skipEndToEndId = c.fault == EarlyFault::kMissingEndToEndId;
        options.referenceWithoutType = c.fault == EarlyFault::kCreditorReferenceWithoutType;
        // Filling has to come first: the helpers used by ApplyEarly reach into the first block and
        // payment.
        FillEarly<TypeParam>(doc.root, options);
        ApplyEarly<TypeParam>(c.fault, doc.root);
        std::string errors;
        // Validation must succeed exactly when no message is expected, so the rows with empty
        // lists guard against rules that are too strict.
        EXPECT_EQ(doc.Validate(errors), keys->empty()) << errors;
        EXPECT_EQ(MessageKeys(errors), *keys) << errors;
        if (!keys->empty()) {
            // The fragments, such as an element name or a limit, show that the right element was
            // reported, which the key alone does not tell.
            for (const std::string& fragment : c.fragments)
                EXPECT_NE(errors.find(fragment), std::string::npos) << fragment << " in " << errors;
        }
        if (!judge)
            continue;
        const auto result = XmlLintSchema(doc.Bytes(), version);
        // Compares the verdict only; the wording of xmllint is shown on failure but not tested.
        EXPECT_EQ(result.status == 0, keys->empty()) << "xmllint with pain." << version << ": " << result.output;
    }
    if (!judge)
        GTEST_SKIP() << "xmllint or the schema " << SchemaPath(version) << " is not there";
}

} // namespace

}  // namespace SepaPainEarly_test
