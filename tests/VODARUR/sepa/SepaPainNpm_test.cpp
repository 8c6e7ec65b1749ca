// Documents of an independent generator, the npm package "sepa", read back:
// every value the generator was given must come out of our tree, and the
// tree must pass our validation. The same documents renamed to the German
// banks' versions that share their structure are first judged by xmllint and
// then read the same way. The package is installed into the build tree on
// first use; without node, npm or the package the tests skip.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "SepaNpmTestTools.h"
#include "SepaPainTestTools.h"

namespace SepaPainNpm_test {

namespace {

using namespace sepatest;
using sepanpm::ReadText;

// The documents of 1, 2 and 500 payments, made once per test program.
const sepanpm::NpmDocuments& Documents()
{
    // Built on the first call and kept, so all cases share one run of the generator. The sizes
    // have to include each payment count used in kCases, since the test forms its file names from
    // those counts.
    static const sepanpm::NpmDocuments documents({1, 2, 500});
    return documents;
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::stringstream in(text);
    // Blank lines are dropped, but the order of the text is kept: nothing is sorted here, so the
    // file must already be in the order TreeValues produces.
    for (std::string line; std::getline(in, line);) {
        if (!line.empty())
            lines.push_back(line);
    }
    return lines;
}

// The values of the tree in the generator's "key=value" form, sorted.
template <class V>
std::vector<std::string> TreeValues(typename V::Document* root)
{
    std::vector<std::string> lines;
    auto add = [&](const std::string& key, const std::string& value) { lines.push_back(key + "=" + value); };
    // The two accessors return different types, and a tree need have only its own one; if
    // constexpr in a lambda compiles just the branch that fits V.
    auto* message = [&] {
        if constexpr (V::kDebit)
            return root->GetCstmrDrctDbtInitn();
        else
            return root->GetCstmrCdtTrfInitn();
    }();
    add("msg.id", message->GetGrpHdr()->GetMsgId()->GetValue());
    add("msg.initiator", message->GetGrpHdr()->GetInitgPty()->GetNm()->GetValue());
    add("msg.created", message->GetGrpHdr()->GetCreDtTm()->GetValue());
    // Without an argument GetPmtInf gives the repeated element as a whole, whose size is the
    // count; with an argument it gives one block, counted from 1.
    const auto blocks = static_cast<int32_t>(message->GetPmtInf()->GetElements().size());
    for (int32_t b = 1; b <= blocks; ++b) {
        auto* block = message->GetPmtInf(b);
        const std::string key = "block." + std::to_string(b);
        // A generic lambda, because debtor and creditor elements have different types. It serves
        // blocks and payments alike; only the prefix differs.
        auto addParty = [&](auto* party, auto* account, auto* agent, const std::string& prefix) {
            add(prefix + ".name", party->GetNm()->GetValue());
            add(prefix + ".iban", account->GetId()->GetIBAN()->GetValue());
            // A missing BIC adds no line at all instead of an empty value, so a BIC that gets lost
            // or appears in reading changes the number of lines and fails the comparison.
            if (agent->GetFinInstnId()->GetBIC()->IsPresent())
                add(prefix + ".bic", agent->GetFinInstnId()->GetBIC()->GetValue());
        };
        // The block's own party is the creditor in a debit and the debtor in a transfer; the
        // payments below hold the opposite side.
        if constexpr (V::kDebit) {
            add(key + ".date", block->GetReqdColltnDt()->GetValue());
            add(key + ".creditorId", block->GetCdtrSchmeId()->GetId()->GetPrvtId()->GetOthr()->GetId()->GetValue());
            addParty(block->GetCdtr(), block->GetCdtrAcct(), block->GetCdtrAgt(), key);
        } else {
            add(key + ".date", block->GetReqdExctnDt()->GetValue());
            addParty(block->GetDbtr(), block->GetDbtrAcct(), block->GetDbtrAgt(), key);
        }
        auto* repeated = [&] {
            if constexpr (V::kDebit)
                return block->GetDrctDbtTxInf();
            else
                return block->GetCdtTrfTxInf();
        }();
        const auto count = static_cast<int32_t>(repeated->GetElements().size());
        for (int32_t t = 1; t <= count; ++t) {
            // Both numbers count from 1: the second payment of the first block has keys starting
            // with "tx.1.2".
            const std::string txKey = "tx." + std::to_string(b) + "." + std::to_string(t);
            char amount[64];
            if constexpr (V::kDebit) {
                auto* tx = block->GetDrctDbtTxInf(t);
                auto* mandate = tx->GetDrctDbtTx()->GetMndtRltdInf();
                add(txKey + ".mandateId", mandate->GetMndtId()->GetValue());
                add(txKey + ".mandateDate", mandate->GetDtOfSgntr()->GetValue());
                addParty(tx->GetDbtr(), tx->GetDbtrAcct(), tx->GetDbtrAgt(), txKey);
                // Values are compared as text, so the amount is brought to two decimals: 1.5 and
                // 1.50 both give "1.50".
                std::snprintf(amount, sizeof amount, "%.2f", tx->GetInstdAmt()->GetDouble());
                add(txKey + ".remittance", tx->GetRmtInf()->GetUstrd()->GetValue());
                add(txKey + ".end2end", tx->GetPmtId()->GetEndToEndId()->GetValue());
            } else {
                auto* tx = block->GetCdtTrfTxInf(t);
                addParty(tx->GetCdtr(), tx->GetCdtrAcct(), tx->GetCdtrAgt(), txKey);
                std::snprintf(amount, sizeof amount, "%.2f", tx->GetAmt()->GetInstdAmt()->GetDouble());
                add(txKey + ".remittance", tx->GetRmtInf()->GetUstrd()->GetValue());
                add(txKey + ".end2end", tx->GetPmtId()->GetEndToEndId()->GetValue());
            }
            add(txKey + ".amount", amount);
        }
    }
    // Plain byte order, not numeric: "tx.1.10.amount" comes before "tx.1.2.amount". The expected
    // lines must follow the same order.
    std::sort(lines.begin(), lines.end());
    return lines;
}

// Reads the bytes into a tree of V: read without error, valid, and every
// value the generator was given.
template <class V>
void ExpectReadBack(const std::string& bytes, const std::vector<std::string>& expected)
{
    SCOPED_TRACE(std::string("read as pain.") + V::kVersion);
    Doc<V> doc;
    doc.Read(bytes);
    // The error is dereferenced only when the check fails, thus only when it is not null. A
    // failure leaves this function alone; the caller still goes on to its other versions.
    ASSERT_EQ(doc.document.GetReadError(), nullptr) << *doc.document.GetReadError();
    std::string errors;
    // Not fatal, so an invalid tree still has its values compared and both findings show up in one
    // run.
    EXPECT_TRUE(doc.Validate(errors)) << errors;
    EXPECT_EQ(TreeValues<V>(doc.root), expected);
}

// The renamed document first passes xmllint with the version's schema.
template <class V>
void ExpectRenamedReadBack(const std::string& bytes, const char* from, const std::vector<std::string>& expected)
{
    const std::string renamed = Renamed(bytes, from, V::kVersion);
    // Without xmllint or the schema only this judgement is left out; the reading below runs in any
    // case.
    if (xmltest::HaveXmlLint() && HaveSchema(V::kVersion)) {
        const auto result = XmlLintSchema(renamed, V::kVersion);
        EXPECT_EQ(result.status, 0) << "pain." << V::kVersion << ": " << result.output;
    }
    ExpectReadBack<V>(renamed, expected);
}

// One generated document; the three fields together make up its file name.
struct NpmCase {
    const char* format;
    int payments;
    bool bic;
};

const NpmCase kCases[] = {
    {"pain.001.001.03", 1, true}, {"pain.001.001.03", 1, false}, {"pain.001.001.03", 2, true},
    {"pain.001.001.03", 2, false}, {"pain.001.001.03", 500, true}, {"pain.001.001.03", 500, false},
    {"pain.008.001.02", 1, true}, {"pain.008.001.02", 1, false}, {"pain.008.001.02", 2, true},
    {"pain.008.001.02", 2, false}, {"pain.008.001.02", 500, true}, {"pain.008.001.02", 500, false},
};

class SepaPainNpm : public ::testing::TestWithParam<NpmCase> {};

TEST_P(SepaPainNpm, GeneratedDocumentsReadBackWithEveryValue)
{
    const sepanpm::NpmDocuments& documents = Documents();
    // Has to come before the files are read, as they can be counted on only when no problem is
    // reported.
    if (!documents.Problem().empty())
        GTEST_SKIP() << documents.Problem();
    const NpmCase& c = GetParam();
    // For example "pain.001.001.03-2-bic": the ".xml" file is the document, the ".txt" file the
    // values it was made from.
    const std::string base = documents.Folder() + "/" + c.format + "-" + std::to_string(c.payments) +
                             (c.bic ? "-bic" : "-nobic");
    const std::string bytes = ReadText(base + ".xml");
    const std::vector<std::string> expected = Lines(ReadText(base + ".txt"));
    // Stops here so that an empty file is reported as such, not as a read error or a long list of
    // differences.
    ASSERT_FALSE(bytes.empty());
    ASSERT_FALSE(expected.empty());
    // Made a std::string because comparing two char pointers would compare addresses, not text.
    if (std::string(c.format) == "pain.001.001.03") {
        ExpectReadBack<Pain001_001_03>(bytes, expected);
        ExpectRenamedReadBack<Pain001_003_03>(bytes, "001.001.03", expected);
        if (c.bic)
            ExpectRenamedReadBack<Pain001_002_03>(bytes, "001.001.03", expected);
    } else {
        ExpectReadBack<Pain008_001_02>(bytes, expected);
        ExpectRenamedReadBack<Pain008_003_02>(bytes, "008.001.02", expected);
        if (c.bic)
            ExpectRenamedReadBack<Pain008_002_02>(bytes, "008.001.02", expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Documents, SepaPainNpm, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<NpmCase>& info) {
                             // GoogleTest accepts only letters, digits and underscores here, and
                             // each name must be unique. substr(5) cuts "pain." and the loop
                             // replaces the dots: "pain.001.001.03" with 2 payments and BICs
                             // becomes "001_001_03_2_bic".
                             std::string name = std::string(info.param.format).substr(5) + "_" +
                                                std::to_string(info.param.payments) +
                                                (info.param.bic ? "_bic" : "_nobic");
                             for (char& ch : name) {
                                 if (ch == '.')
                                     ch = '_';
                             }
                             return name;
                         });

} // namespace

}  // namespace SepaPainNpm_test
