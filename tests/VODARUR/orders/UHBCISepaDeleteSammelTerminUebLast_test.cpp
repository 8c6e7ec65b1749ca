// Deletions of dated SEPA collective orders (HKCML, HKDML, HKBML) run over
// the scripted kernel: the query of each family limited to the second date
// (merged per account, against made and recorded parameters of
// ../shared/data/fints, read in place), which listed collective order gives
// its id, the segment on the wire and the parameters as banks sent them. The
// entries' failures are tested with those of the single orders in
// DeletionKinds_test.cpp.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ScriptedDeletionKernel.h"
#include "SepaOrdersTestTools.h"
#include "SepaTerminDeletionTestTools.h"
#include "SepaTerminTestTools.h"
#include "UHBCISepaDeleteSammelTerminUebLast.h"

namespace UHBCISepaDeleteSammelTerminUebLast_test {

using namespace orderstest;
using namespace sepaorderstest;
using namespace sepatermintest;

namespace {

struct Family {
    const char* name;
    const char* deletion;
    const char* query;
    const char* answer;
    const char* parameter;       // of the deletion
    const char* queryParameter;  // of the stock query
    HBCISepaTerminSammelLoeschungEntry* add;
};

const std::vector<Family> kFamilies = {
    {"Transfers", "HKCML", "HKCMB", "HICMB", "HICMLS", "HICMBS", &HBCIAddSepaTerminSammelUeberweisungLoeschung},
    {"Debits", "HKDML", "HKDMB", "HIDMB", "HIDMLS", "HIDMBS", &HBCIAddSepaTerminSammelLastschriftLoeschung},
    {"B2BDebits", "HKBML", "HKBMB", "HIBMB", "HIBMLS", "HIBMBS", &HBCIAddSepaTerminSammelFirmenLastschriftLoeschung},
};

constexpr int32_t kFirst = sepatermindeletiontest::kSammelFirst;
constexpr int32_t kSecond = sepatermindeletiontest::kSammelSecond;
constexpr int32_t kLater = (2027 << 16) | (1 << 8) | 10;

const std::string kIban = "DE02120300000000202051:BYLADEM1001";
const std::string kIbanNational = "DE02120300000000202051:BYLADEM1001:1234567::280:10020030";

// A listed collective order: 3 payments of 30 EUR in all, 1 and 21 December
// 2026, unless changed.
struct Listed {
    std::string id;
    std::string account = kIban;
    std::string first = "20261201";
    std::string second = "20261221";
    std::string count = "3";
    std::string amount = "30,";

    std::string Wire(const std::string& code) const
    {
        return code + ":4:1:3+" + id + "+" + account + "+" + first + "+" + second + "+" + count + "+" + amount +
               ":EUR'";
    }
};

using SepaDeleteSammelTerminTestBase = WithScriptedDeletionKernel<SepaOrderTest<&SepaDeleteSammelTerminKernelRegistrations>>;

class SepaDeleteSammelTerminTest : public SepaDeleteSammelTerminTestBase {
protected:
    int32_t AddDeletion(const Family& family, CHBCIJob* job, const char* id, int32_t second = kSecond,
                        const char* own = kOwn)
    {
        return sepatermindeletiontest::AddSammelTerminDeletion(family.add, job, &fRef, id, second, own);
    }

    int fRef = 0;
};

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// ---- which listed collective order gives the id

struct TakeCase {
    const char* name;
    std::vector<Listed> listed;
    const char* taken; // id sent; "" none
};

Listed With(std::string id)
{
    Listed l;
    l.id = std::move(id);
    return l;
}

// The listed order with one field changed.
Listed Changed(std::string id, std::string Listed::*field, std::string value)
{
    Listed l = With(std::move(id));
    l.*field = std::move(value);
    return l;
}

const std::vector<TakeCase> kTakeCases = {
    // The same account with its national data as well: the same, not exactly.
    {"ExactBeatsFirst", {Changed("ID-NATIONAL", &Listed::account, kIbanNational), With("ID-EXACT")}, "ID-EXACT"},
    {"FirstWithoutExact",
     {Changed("ID-FIRST", &Listed::account, kIbanNational), Changed("ID-SECOND", &Listed::account, kIbanNational)},
     "ID-FIRST"},
    {"NeverNearMisses",
     {Changed("ID-CENT", &Listed::amount, "30,01"), Changed("ID-COUNT", &Listed::count, "4"),
      Changed("ID-FIRST-DATE", &Listed::first, "20261202"), Changed("ID-SECOND-DATE", &Listed::second, "20261222"),
      Changed("ID-ACCOUNT", &Listed::account, "DE89370400440532013000:COBADEFF")},
     ""},
};

struct FamilyTake {
    const Family* family;
    const TakeCase* take;
};

std::vector<FamilyTake> AllTakes()
{
    std::vector<FamilyTake> all;
    for (const Family& family : kFamilies) {
        for (const TakeCase& take : kTakeCases)
            all.push_back({&family, &take});
    }
    return all;
}

class SepaDeleteSammelTerminTake : public SepaDeleteSammelTerminTest,
                                   public testing::WithParamInterface<FamilyTake> {};

// A deletion without id takes the id of the listed order that describes the
// same collective order; near misses never give theirs, and the deletion
// then goes out without id.
TEST_P(SepaDeleteSammelTerminTake, TakesTheIdOfTheSameCollectiveOrder)
{
    const Family& family = *GetParam().family;
    const TakeCase& c = *GetParam().take;
    // IBAN and BIC only, as the bank lists the account.
    AddBankSegment(Hispas('N'));
    ASSERT_EQ(AddDeletion(family, &CreatedJob(), ""), 0);
    for (const Listed& listed : c.listed)
        Kernel().answers[family.query].push_back(listed.Wire(family.answer));

    EXPECT_EQ(RunDeletions(Kernel(), 0), 0);
    ASSERT_EQ(Kernel().queries.size(), 1U);
    EXPECT_EQ(Kernel().queries[0].rfind(std::string(family.query) + ":", 0), 0U) << Kernel().queries[0];
    ASSERT_EQ(Kernel().sent.size(), 1U);
    EXPECT_EQ(Kernel().sent[0], std::string(family.deletion) + ":0:1+" + c.taken + "+" + kIban +
                                    "+20261201+20261221+3+30,:EUR'");
}

INSTANTIATE_TEST_SUITE_P(Families, SepaDeleteSammelTerminTake, testing::ValuesIn(AllTakes()),
                         [](const testing::TestParamInfo<FamilyTake>& info) {
                             return std::string(info.param.family->name) + "_" + info.param.take->name;
                         });

// ---- the query: the second date only, merged per account

struct RangeCase {
    const char* name;
    const Family* family;
    std::string parameter; // made wire text of the query's parameters
    const char* recorded;  // or a bank's file with them
    const char* dates;     // how the shared query ends: its dates, or the account without them
};

const std::vector<RangeCase> kRangeCases = {
    {"TransfersRangeAllowed", &kFamilies[0], "HICMBS:7:1:3+1+1+0+N:J'", nullptr, "+20261221+20270110'"},
    {"DebitsRangeAllowed", &kFamilies[1], "HIDMBS:7:1:3+1+1+0+N:J'", nullptr, "+20261221+20270110'"},
    {"B2BRangeNotAllowed", &kFamilies[2], "HIBMBS:7:1:3+1+1+0+N:N'", nullptr, "BYLADEM1001'"},
    {"RecordedTransfersJ", &kFamilies[0], "", "hbci4java-deutschebank-01-response.txt", "+20261221+20270110'"},
    {"RecordedTransfersN", &kFamilies[0], "", "phpfints-atruvia-01-response.txt", "BYLADEM1001'"},
    {"RecordedB2BJ", &kFamilies[2], "", "phpfints-ksk-01-response.txt", "+20261221+20270110'"},
};

class SepaDeleteSammelTerminRange : public SepaDeleteSammelTerminTest,
                                    public testing::WithParamInterface<RangeCase> {};

// Two deletions of one account share one query over their second dates
// (never their first), where the bank takes a range at all; a deletion of
// another account gets a query of its own, and a known id none.
TEST_P(SepaDeleteSammelTerminRange, QueriesTheSecondDatesOnly)
{
    const RangeCase& c = GetParam();
    const Family& family = *c.family;
    AddBankSegment(Hispas('N'));
    if (c.recorded != nullptr) {
        const std::string text = RecordedSegment(c.recorded, family.queryParameter, 1);
        if (text.empty())
            GTEST_SKIP() << "recorded parameters absent: " << RecordedFile(c.recorded);
        AddBankSegment(text);
    } else {
        AddBankSegment(c.parameter);
    }
    CHBCIAuftragsJob& job = CreatedJob();
    ASSERT_EQ(AddDeletion(family, &job, "", kLater), 0);
    ASSERT_EQ(AddDeletion(family, &job, "ID-KNOWN"), 0);
    ASSERT_EQ(AddDeletion(family, &job, ""), 0);
    ASSERT_EQ(AddDeletion(family, &job, "", kSecond, "7777777"), 0);

    EXPECT_EQ(RunDeletions(Kernel(), 0), 0);
    ASSERT_EQ(Kernel().queries.size(), 2U);
    const std::string& query = Kernel().queries[0];
    EXPECT_EQ(query.rfind(std::string(family.query) + ":", 0), 0U) << query;
    EXPECT_EQ(query.substr(query.size() - std::string(c.dates).size()), c.dates) << query;
    EXPECT_EQ(Kernel().sent.size(), 4U);
}

INSTANTIATE_TEST_SUITE_P(Banks, SepaDeleteSammelTerminRange, testing::ValuesIn(kRangeCases),
                         [](const testing::TestParamInfo<RangeCase>& info) { return std::string(info.param.name); });

// ---- the parameters as banks sent them

struct ParameterCase {
    const char* name;
    const char* file;
    const Family* family;
};

const std::vector<ParameterCase> kParameterCases = {
    {"DeutscheBankTransfers", "hbci4java-deutschebank-01-response.txt", &kFamilies[0]},
    {"PostbankTransfers", "phpfints-postbank-01-response.txt", &kFamilies[0]},
    {"GlsDebits", "phpfints-gls-01-response.txt", &kFamilies[1]},
    {"MuldentalDebits", "hbci4java-spk-muldental-03-response.txt", &kFamilies[1]},
    {"KskB2BDebits", "phpfints-ksk-01-response.txt", &kFamilies[2]},
};

class SepaDeleteSammelTerminParameters : public SepaDeleteSammelTerminTest,
                                         public testing::WithParamInterface<ParameterCase> {};

// They read into the family's class; a deletion with its id then goes out
// without any query, whatever they say.
TEST_P(SepaDeleteSammelTerminParameters, ReadAsTheBankSentThem)
{
    const ParameterCase& c = GetParam();
    const std::string text = RecordedSegment(c.file, c.family->parameter, 1);
    if (text.empty())
        GTEST_SKIP() << "recorded parameters absent: " << RecordedFile(c.file);
    CRefCountingPtr_AC<CHBCISegment> read = ReadSegment(text);
    auto* parameter = dynamic_cast<CHBCIBPDSepaDeleteSammelTerminTransfer*>(read.Get());
    ASSERT_NE(parameter, nullptr) << text;
    EXPECT_EQ(parameter->GetSegmentCode().View(), c.family->parameter);
    CHBCIElementErrorLog::Clear();
    EXPECT_TRUE(parameter->IsValid(true)) << text;
    AddBankSegment(Hispas('N'));
    AddBankSegment(text);
    ASSERT_EQ(AddDeletion(*c.family, &CreatedJob(), "ID-KNOWN"), 0);

    EXPECT_EQ(RunDeletions(Kernel(), 0), 0);
    EXPECT_TRUE(Kernel().queries.empty());
    ASSERT_EQ(Kernel().sent.size(), 1U);
    EXPECT_TRUE(Contains(Kernel().sent[0], "+ID-KNOWN+")) << Kernel().sent[0];
}

INSTANTIATE_TEST_SUITE_P(Banks, SepaDeleteSammelTerminParameters, testing::ValuesIn(kParameterCases),
                         [](const testing::TestParamInfo<ParameterCase>& info) {
                             return std::string(info.param.name);
                         });

// ---- the segment

// Up to six digits of payments go out; the national account data where the
// bank allows them.
TEST_F(SepaDeleteSammelTerminTest, TheSegmentCarriesSixDigitsAndTheNationalAccount)
{
    AddBankSegment(Hispas('J'));
    CHBCIAuftragsJob& job = CreatedJob();
    ASSERT_EQ(HBCIAddSepaTerminSammelLastschriftLoeschung(&job, &fRef, S(kOwn).Pascal(), kCountry, S(kBank).Pascal(),
                                                          S("").Pascal(), 1234.56, S("EUR").Pascal(), 999999, kFirst,
                                                          kSecond, S("ID-7").Pascal()),
              0);
    auto* deletion = dynamic_cast<CHBCISepaDeleteSammelTerminTransfer*>(job.FindAuftragsSegment(&fRef, true, 1));
    ASSERT_NE(deletion, nullptr);
    EXPECT_EQ(WireOf(*deletion), "HKDML:0:1+ID-7+DE02120300000000202051:BYLADEM1001:" + std::string(kOwn) +
                                     "::280:" + kBank + "+20261201+20261221+999999+1234,56:EUR'");
    CHBCIElementErrorLog::Clear();
    EXPECT_TRUE(deletion->IsValid(true));
}

} // namespace

}  // namespace UHBCISepaDeleteSammelTerminUebLast_test
