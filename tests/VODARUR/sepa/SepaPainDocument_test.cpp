// The six pain versions as whole documents: fresh trees, filled trees judged
// by xmllint with the official schemas, write-read-write, indexed access,
// the namespace declaration, and a table of single faults on which our
// validation and xmllint with the German banks' schema must agree.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "SepaPainTestTools.h"

namespace SepaPainDocument_test {

namespace {

using namespace sepatest;

// Runs each test of the suite once per type in AllVersions, a traits type that supplies the tree
// class, the version and URN texts and the choice between transfer and debit. The fixture is
// empty, so a test owns its state: a Doc is made, filled, validated in memory, written to bytes
// and, where the tools are there, handed to xmllint. Where versions differ in their element
// classes, if constexpr or a requires test picks the path at compile time. The fault part at the
// end is driven by a table: a valid tree gets one change and the messages are compared.
template <class V>
class SepaPainDocument : public ::testing::Test {};
TYPED_TEST_SUITE(SepaPainDocument, AllVersions, VersionNames);

TYPED_TEST(SepaPainDocument, FreshTreeMissesOnlyTheMessageElement)
{
    Doc<TypeParam> doc;
    EXPECT_TRUE(doc.root->IsPresent());
    std::string errors;
    EXPECT_FALSE(doc.Validate(errors));
    const std::string message = TypeParam::kDebit ? "CstmrDrctDbtInitn" : "CstmrCdtTrfInitn";
    // The whole text is compared, not searched, so the missing message element must be the sole
    // report and nothing below it may add another.
    EXPECT_EQ(errors, ComposeXMLText("XMLValidationNotOptional", {message}));
}

TYPED_TEST(SepaPainDocument, AnOptionalElementWithoutValueIsNeitherWrittenNorValidated)
{
    Doc<TypeParam> doc;
    Fill<TypeParam>(doc.root);
    std::string errors;
    // Asserted first, so that the absence of the two names below is shown for a tree that is
    // otherwise complete.
    ASSERT_TRUE(doc.Validate(errors)) << errors;
    // UltmtCdtr has a mandatory-looking tree below, and no value: still fine.
    const std::string bytes = doc.Bytes();
    EXPECT_EQ(bytes.find("UltmtCdtr"), std::string::npos);
    EXPECT_EQ(bytes.find("UltmtDbtr"), std::string::npos);
}

// The options are given by position: number of blocks, payments per block, agents with BIC,
// structured creditor reference. {3, 2, true, false, false} thus makes six payments in three
// blocks. The order must follow the fields of FillOptions.
const FillCase kFillCases[] = {
    {"one block, one payment", {}},
    {"three blocks of two payments", {3, 2, true, false, false}},
    {"agents without BIC", {2, 2, false, false, false}},
    {"creditor reference", {1, 3, true, true, false}},
};

TYPED_TEST(SepaPainDocument, FilledTreesAreValidForUsAndForTheSchemas)
{
    for (const FillCase& c : kFillCases) {
        SCOPED_TRACE(c.name);
        Doc<TypeParam> doc;
        Fill<TypeParam>(doc.root, c.options);
        std::string errors;
        EXPECT_TRUE(doc.Validate(errors)) << errors;
        const std::string bytes = doc.Bytes();
        // Only this case's xmllint half is passed over. GTEST_SKIP here would return from the test
        // and leave the remaining fills without our own validation.
        if (!xmltest::HaveXmlLint() || !HaveSchema(TypeParam::kVersion) || !HaveSchema(TypeParam::kJudge))
            continue;
        const auto own = XmlLintSchema(bytes, TypeParam::kVersion);
        EXPECT_EQ(own.status, 0) << own.output << bytes;
        // A schema applies to its own namespace, so the bytes are renamed from this version to the
        // judge's before the second run.
        const auto judged = XmlLintSchema(Renamed(bytes, TypeParam::kVersion, TypeParam::kJudge), TypeParam::kJudge);
        EXPECT_EQ(judged.status, 0) << judged.output;
    }
    // Stands after the loop, so the skip is reported once our own validation has seen the four
    // fills.
    SKIP_WITHOUT_SCHEMA(TypeParam::kVersion);
}

TYPED_TEST(SepaPainDocument, WriteReadWriteGivesTheSameBytes)
{
    for (const FillCase& c : kFillCases) {
        SCOPED_TRACE(c.name);
        // The filling is passed as a callback on the root. Its parameter is auto because each
        // version has its own Document class.
        ExpectWriteReadWriteSame<TypeParam>([&](auto* root) { Fill<TypeParam>(root, c.options); });
    }
}

TYPED_TEST(SepaPainDocument, TheNamespaceIsDeclaredOnlyOnDocument)
{
    Doc<TypeParam> doc;
    // Two blocks with structured references give a deep tree, so that a declaration repeated
    // further down would show.
    Fill<TypeParam>(doc.root, {2, 2, false, true, false});
    const std::string bytes = doc.Bytes();
    // The expected text ends in "><", which also proves that no further attribute and no white
    // space follows the schema location.
    const std::string start = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Document xmlns=\"") +
                              TypeParam::kURN +
                              "\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xsi:schemaLocation=\"" +
                              TypeParam::kURN + " pain." + TypeParam::kVersion + ".xsd\"><";
    EXPECT_EQ(bytes.substr(0, start.size()), start);
    // The search starts behind the compared head, which itself holds the one allowed declaration.
    // The next check looks for the bare URN and so also catches a declaration with a prefix.
    EXPECT_EQ(bytes.find("xmlns=", start.size()), std::string::npos);
    EXPECT_EQ(bytes.find(TypeParam::kURN, start.size()), std::string::npos);
}

TYPED_TEST(SepaPainDocument, IndexedOccurrencesCountFromOne)
{
    Doc<TypeParam> doc;
    Fill<TypeParam>(doc.root, {3, 2, true, false, false});
    // The message classes differ by version, so a lambda called on the spot returns the right one.
    // The branch not taken is discarded because it depends on TypeParam, and the return type comes
    // from the other.
    auto* message = [&] {
        if constexpr (TypeParam::kDebit)
            return doc.root->GetCstmrDrctDbtInitn();
        else
            return doc.root->GetCstmrCdtTrfInitn();
    }();
    EXPECT_EQ(message->GetPmtInf()->GetElements().size(), 3U);
    // With three blocks the valid positions are 1 to 3. Zero, one past the end and a negative
    // number have to give null instead of an element.
    EXPECT_EQ(message->GetPmtInf(0), nullptr);
    EXPECT_EQ(message->GetPmtInf(4), nullptr);
    EXPECT_EQ(message->GetPmtInf(-1), nullptr);
    for (int32_t i = 1; i <= 3; ++i) {
        ASSERT_NE(message->GetPmtInf(i), nullptr);
        // Occurrences count from one, but the filled ids count from zero, hence i - 1: the third
        // block carries number 2.
        EXPECT_EQ(message->GetPmtInf(i)->GetPmtInfId()->GetValue(), Index("PMT ", i - 1));
    }
    auto* block = message->GetPmtInf(2);
    if constexpr (TypeParam::kDebit) {
        // Each block was filled with two payments, so 3 is the first position past the end.
        EXPECT_EQ(block->GetDrctDbtTxInf(0), nullptr);
        EXPECT_EQ(block->GetDrctDbtTxInf(3), nullptr);
        // Block 2 and payment 2, both counted from zero inside the id, give "E2E/1-1".
        EXPECT_EQ(block->GetDrctDbtTxInf(2)->GetPmtId()->GetEndToEndId()->GetValue(), "E2E/1-1");
    } else {
        EXPECT_EQ(block->GetCdtTrfTxInf(0), nullptr);
        EXPECT_EQ(block->GetCdtTrfTxInf(3), nullptr);
        EXPECT_EQ(block->GetCdtTrfTxInf(2)->GetPmtId()->GetEndToEndId()->GetValue(), "E2E/1-1");
    }
    // Null is ignored by the adders.
    message->AddPmtInf(nullptr);
    // The count is still three, so the null pointer has not been entered as an empty occurrence.
    EXPECT_EQ(message->GetPmtInf()->GetElements().size(), 3U);
    // A present message without blocks: the minimum of one is reported.
    Doc<TypeParam> empty;
    // One value in the group header is enough to make the message present. Without it the report
    // would be the missing message element, as for a fresh tree.
    [&] {
        if constexpr (TypeParam::kDebit)
            return empty.root->GetCstmrDrctDbtInitn();
        else
            return empty.root->GetCstmrCdtTrfInitn();
    }()->GetGrpHdr()->GetMsgId()->SetValueCString("M");
    std::string errors;
    EXPECT_FALSE(empty.Validate(errors));
    // Searched for, not compared whole, since the nearly empty group header may bring messages of
    // its own.
    EXPECT_NE(errors.find(ComposeXMLText("XMLValidationMultipleOccurs", {"PmtInf", "0", ">=", "1"})),
              std::string::npos)
        << errors;
}

// ---------------------------------------------------------------------------
// Single faults

enum class Fault {
    // A fault needs both a row in FaultCases and a case in Apply or a fill option. With the row
    // alone the tree would stay valid and a row that expects messages would fail.
    kAmountZero,
    kAmountThousandth,
    kAmountTooLarge,
    kCurrencyLowerCase,
    kBicNineCharacters,
    kBicOneInSeventhPlace,
    kId36Characters,
    kIdUmlaut,
    kIdBackslash,
    kIdBar,
    kIdBlank,
    kMandateIdBlank,
    kAgentBicAndOthr,
    kThirdAdrLine,
    kMissingEndToEndId,
    kLocalInstrumentCor1,
    kServiceLevelUrgp,
};

// One row of the fault table. A set keysFor replaces keys altogether; a null one leaves keys in
// force for all versions. An empty list means the document must be valid, while nullopt leaves the
// row out for that version.
struct FaultCase {
    const char* name;
    Fault fault;
    std::vector<std::string> keys; // our messages, in order; empty: valid
    std::vector<std::string> fragments; // texts the messages carry
    // Versions with other keys, or where the fault does not apply (nullopt).
    std::function<std::optional<std::vector<std::string>>(const std::string& version)> keysFor;
    // Where the version's own rule departs from the German banks' schema.
    const char* partDecidesIn = "";
};

const std::string kPattern = "XMLValidationTextPattern";
const std::string kEnumeration = "XMLValidationTextEnumeration";

const std::vector<FaultCase>& FaultCases()
{
    // Built at the first call, when a test runs, and so after the key strings above have been
    // initialised.
    static const std::vector<FaultCase> cases = {
        {"amount 0", Fault::kAmountZero, {"XMLValidationTextNumberRestriction"}, {"< 0.01"}, nullptr},
        {"amount 0.001",
         Fault::kAmountThousandth,
         {"XMLValidationTextNumberRestriction", "XMLValidationTextNumberOfFractions"},
         {"< 0.01"},
         nullptr},
        {"amount 1000000000", Fault::kAmountTooLarge, {"XMLValidationTextNumberRestriction"}, {"> 999999999.99"}, nullptr},
        {"currency eur", Fault::kCurrencyLowerCase, {kEnumeration}, {"\xE2\x80\x9E" "Ccy"}, nullptr},
        {"BIC of 9 characters", Fault::kBicNineCharacters, {kPattern}, {"[A-Z]{6,6}[A-Z2-9][A-NP-Z0-9]([A-Z0-9]{3,3}){0,1}"}, nullptr},
        {"BIC with 1 in the seventh place", Fault::kBicOneInSeventhPlace, {kPattern}, {}, nullptr},
        {"id of 36 characters",
         Fault::kId36Characters,
         {kPattern},
         {"([A-Za-z0-9]|[\\+|\\?|/||:|\\(|\\)|\\.|,|'| -]){1,35}"},
         nullptr},
        {"id with umlaut", Fault::kIdUmlaut, {kPattern}, {}, nullptr},
        {"id with backslash", Fault::kIdBackslash, {kPattern}, {}, nullptr},
        {"id with bar", Fault::kIdBar, {}, {}, nullptr},
        {"id with blank", Fault::kIdBlank, {}, {}, nullptr},
        {"mandate id with blank",
         Fault::kMandateIdBlank,
         {kPattern},
         {"([A-Za-z0-9]|[\\+|\\?|/||:|\\(|\\)|\\.|,|'-]){1,35}"},
         [](const std::string& v) -> std::optional<std::vector<std::string>> {
             // Only debits carry a mandate, and Apply changes nothing for transfers.
             if (v.starts_with("001"))
                 return std::nullopt;
             // This version accepts the blank in a mandate id. Since the judging schema does not,
             // the row also names it in partDecidesIn.
             if (v == "008.001.02")
                 return std::vector<std::string>{};
             return std::vector<std::string>{kPattern};
         },
         "008.001.02"},
        {"agent with BIC and Othr",
         Fault::kAgentBicAndOthr,
         {"XMLValidationBadChoiceMore"},
         {"BIC-Othr"},
         [](const std::string& v) -> std::optional<std::vector<std::string>> {
             // Has to name the versions whose agent lacks Othr. There the requires test in Apply
             // leaves the tree unchanged, and an expected message would not come.
             if (v == "001.002.03" || v == "008.002.02")
                 return std::nullopt;
             return std::vector<std::string>{"XMLValidationBadChoiceMore"};
         }},
        {"third AdrLine", Fault::kThirdAdrLine, {"XMLValidationMultipleOccurs"}, {"<= 2"}, nullptr},
        {"missing EndToEndId", Fault::kMissingEndToEndId, {"XMLValidationNotOptional"}, {"EndToEndId"}, nullptr},
        {"local instrument COR1",
         Fault::kLocalInstrumentCor1,
         {},
         {},
         [](const std::string& v) -> std::optional<std::vector<std::string>> {
             if (v.starts_with("001"))
                 return std::nullopt;
             // The enumeration of this version lacks COR1; the other debit versions accept it.
             if (v == "008.002.02")
                 return std::vector<std::string>{kEnumeration};
             return std::vector<std::string>{};
         }},
        {"service level URGP",
         Fault::kServiceLevelUrgp,
         {},
         {},
         [](const std::string& v) -> std::optional<std::vector<std::string>> {
             // The service level enumeration of these two versions does not hold URGP, so the same
             // value is an error here and valid elsewhere.
             if (v == "001.002.03" || v == "008.002.02")
                 return std::vector<std::string>{kEnumeration};
             return std::vector<std::string>{};
         }},
    };
    return cases;
}

// The tree must already be filled: position 1 of a message without blocks is past the end and
// gives null, which the helpers built on this one would follow.
template <class V>
auto FirstBlock(typename V::Document* root)
{
    if constexpr (V::kDebit)
        return root->GetCstmrDrctDbtInitn()->GetPmtInf(1);
    else
        return root->GetCstmrCdtTrfInitn()->GetPmtInf(1);
}

template <class V>
auto FirstTransaction(typename V::Document* root)
{
    return TransactionOf<V>(FirstBlock<V>(root), 1);
}

template <class V>
auto FirstAmount(typename V::Document* root)
{
    return AmountOf<V>(FirstTransaction<V>(root));
}

// The agent of the block: the debtor's for transfers, the creditor's for debits.
template <class V>
auto BlockAgent(typename V::Document* root)
{
    return BlockAgentOf<V>(FirstBlock<V>(root));
}

template <class V>
auto BlockParty(typename V::Document* root)
{
    return BlockPartyOf<V>(FirstBlock<V>(root));
}

// Changes one thing in a tree that was valid after filling, so that the messages can be traced to
// that change alone. The if constexpr cases do nothing where the version lacks the element;
// keysFor must return nullopt there.
template <class V>
void Apply(Fault fault, typename V::Document* root)
{
    // Fetching the element does not make it present: the missing-id fault passes here too and
    // still expects the NotOptional message.
    auto* endToEnd = FirstTransaction<V>(root)->GetPmtId()->GetEndToEndId();
    switch (fault) {
    case Fault::kAmountZero:
        FirstAmount<V>(root)->SetValueCString("0");
        break;
    case Fault::kAmountThousandth:
        // Breaks two rules at once: it is below 0.01 and has three fraction digits. The row
        // therefore lists two keys, the range first.
        FirstAmount<V>(root)->SetValueCString("0.001");
        break;
    case Fault::kAmountTooLarge:
        FirstAmount<V>(root)->SetValueCString("1000000000");
        break;
    case Fault::kCurrencyLowerCase:
        FirstAmount<V>(root)->GetCcy()->SetValueCString("eur");
        break;
    case Fault::kBicNineCharacters:
        // The pattern takes 8 characters or 11. After the first eight, the single "1" cannot fill
        // the optional group of three.
        BlockAgent<V>(root)->GetFinInstnId()->GetBIC()->SetValueCString("COBADEFF1");
        break;
    case Fault::kBicOneInSeventhPlace:
        // The length of eight is right; the seventh place allows A-Z and 2-9 only, so the 1 alone
        // is at fault.
        BlockAgent<V>(root)->GetFinInstnId()->GetBIC()->SetValueCString("COBADE1F");
        break;
    case Fault::kId36Characters:
        // All characters are allowed ones, so just the length limit of 35 is exceeded.
        endToEnd->SetValueCString(std::string(36, 'A').c_str());
        break;
    case Fault::kIdUmlaut:
        // UTF-8 bytes of an umlaut and a sharp s. The literal is split because the "e" would
        // otherwise be read as a further digit of the hex escape.
        endToEnd->SetValueCString("Gr\xC3\xBC\xC3\x9F" "e");
        break;
    case Fault::kIdBackslash:
        endToEnd->SetValueCString("A\\B");
        break;
    case Fault::kIdBar:
        // Valid, because within the brackets of the pattern the bar is an ordinary character and
        // no alternative.
        endToEnd->SetValueCString("A|B");
        break;
    case Fault::kIdBlank:
        endToEnd->SetValueCString("A B");
        break;
    case Fault::kMandateIdBlank:
        if constexpr (V::kDebit)
            FirstTransaction<V>(root)->GetDrctDbtTx()->GetMndtRltdInf()->GetMndtId()->SetValueCString("MANDAT 1");
        break;
    case Fault::kAgentBicAndOthr:
        // Asks at compile time whether this version's agent has Othr. The filled BIC stays, so two
        // alternatives of the choice are then present.
        if constexpr (requires { BlockAgent<V>(root)->GetFinInstnId()->GetOthr(); })
            BlockAgent<V>(root)->GetFinInstnId()->GetOthr()->GetId()->SetValueCString("NOTPROVIDED");
        break;
    case Fault::kThirdAdrLine: {
        auto* address = BlockParty<V>(root)->GetPstlAdr();
        // The filling already wrote the two lines allowed. NewAdrLine makes the element and
        // AddAdrLine puts it into the address.
        auto* line = address->NewAdrLine();
        address->AddAdrLine(line);
        line->SetValueCString("Zeile 3");
        break;
    }
    case Fault::kMissingEndToEndId:
        break; // left out when filling
    case Fault::kLocalInstrumentCor1:
        if constexpr (V::kDebit)
            FirstBlock<V>(root)->GetPmtTpInf()->GetLclInstrm()->GetCd()->SetValueCString("COR1");
        break;
    case Fault::kServiceLevelUrgp:
        FirstBlock<V>(root)->GetPmtTpInf()->GetSvcLvl()->GetCd()->SetValueCString("URGP");
        break;
    }
}

TYPED_TEST(SepaPainDocument, SingleFaultsGiveThePartsMessagesAndXmllintAgrees)
{
    const std::string version = TypeParam::kVersion;
    const bool judge = xmltest::HaveXmlLint() && HaveSchema(TypeParam::kJudge);
    for (const FaultCase& c : FaultCases()) {
        std::optional<std::vector<std::string>> keys = c.keys;
        if (c.keysFor)
            keys = c.keysFor(version);
        if (!keys)
            continue;
        SCOPED_TRACE(c.name);
        Doc<TypeParam> doc;
        FillOptions options;
        // This fault cannot be applied afterwards by setting a value, so the id is left out while
        // filling.
        options.skipEndToEndId = c.fault == Fault::kMissingEndToEndId;
        Fill<TypeParam>(doc.root, options);
        Apply<TypeParam>(c.fault, doc.root);
        std::string errors;
        EXPECT_EQ(doc.Validate(errors), keys->empty()) << errors;
        // Compares the complete list in order, so an extra, a missing or a swapped message fails.
        EXPECT_EQ(MessageKeys(errors), *keys) << errors;
        if (!keys->empty()) {
            for (const std::string& fragment : c.fragments)
                EXPECT_NE(errors.find(fragment), std::string::npos) << fragment << " in " << errors;
        }
        // Our own result has been checked by now; only the comparison with the judge is dropped
        // where the version's rule differs.
        if (!judge || version == c.partDecidesIn)
            continue;
        const auto result =
            XmlLintSchema(Renamed(doc.Bytes(), TypeParam::kVersion, TypeParam::kJudge), TypeParam::kJudge);
        // Only the verdicts are compared, valid or not, since xmllint words its messages in its
        // own way.
        EXPECT_EQ(result.status == 0, keys->empty()) << "xmllint with pain." << TypeParam::kJudge << ": "
                                                     << result.output;
    }
    // Reported at the end, after the table has been run through our own validation.
    if (!judge)
        GTEST_SKIP() << "xmllint or the schema " << SchemaPath(TypeParam::kJudge) << " is not there";
}

} // namespace

}  // namespace SepaPainDocument_test
