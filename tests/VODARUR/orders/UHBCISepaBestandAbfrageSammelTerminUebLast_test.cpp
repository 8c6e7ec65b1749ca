// Stock queries of dated SEPA collective orders (HKCMB, HKDMB, HKBMB): the
// date range against made and recorded parameters (../shared/data/fints,
// read in place), the query on the wire, the reading entries against bank
// answers, and the matching of two answers as a decision table.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "OrdersAnswerTools.h"
#include "ParamNames.h"
#include "SepaOrdersTestTools.h"
#include "SepaTerminTestTools.h"
#include "UHBCISepaBestandAbfrageSammelTerminUebLast.h"

namespace UHBCISepaBestandAbfrageSammelTerminUebLast_test {

using namespace orderstest;
using namespace sepaorderstest;
using namespace sepatermintest;

namespace {

using AddEntry = int32_t (*)(CHBCIJob*, void*, const unsigned char*, int32_t, const unsigned char*,
                             const unsigned char*, int32_t, int32_t);
using GetEntry = int32_t (*)(CHBCIJob*, void*, int32_t, HBCISepaKontoverbindungRecord*, double*, unsigned char*,
                             int32_t*, int32_t*, int32_t*, unsigned char*);

// Ties the three segment codes of a family to its two entries, so that one test body can serve
// transfers, debits and business debits.
struct Family {
    const char* query;
    const char* answer;
    const char* parameter;
    AddEntry add;
    GetEntry get;
};

// The order counts: tests take index 0 for the transfers, with HICMBS as their parameters, and
// index 1 as a different family. The answer tests also have the number 3 written out, so a further
// family needs changes there.
const Family kFamilies[] = {
    {"HKCMB", "HICMB", "HICMBS", &HBCIAddSepaTerminSammelUeberweisungBestand,
     &HBCIGetSepaTerminSammelUeberweisungBestand},
    {"HKDMB", "HIDMB", "HIDMBS", &HBCIAddSepaTerminSammelLastschriftBestand,
     &HBCIGetSepaTerminSammelLastschriftBestand},
    {"HKBMB", "HIBMB", "HIBMBS", &HBCIAddSepaTerminSammelFirmenLastschriftBestand,
     &HBCIGetSepaTerminSammelFirmenLastschriftBestand},
};

const Family& FamilyOf(const std::string& query)
{
    for (const Family& family : kFamilies) {
        if (query == family.query)
            return family;
    }
    // An unknown code falls back to the transfers. In the range test this cannot pass unnoticed,
    // because the query's segment code is compared with the row.
    return kFamilies[0];
}

// Only the queries are registered. The collective answers used here hold sums, counts and dates
// but no pain message, so no order has to be made first.
class SepaBestandSammelTerminTest : public SepaAnswerTest<&SepaBestandAbfrageSammelTerminKernelRegistrations> {
protected:
    // Hands back the entry's result unchecked, so that tests can expect an error code as well as
    // 0. Tests without a range pass 0 for both dates.
    int32_t AddQuery(const Family& family, void* ref, int32_t von, int32_t bis)
    {
        return family.add(&Job(), ref, S(kOwn).Pascal(), kCountry, S(kBank).Pascal(), S("").Pascal(), von, bis);
    }

    // Null when nothing is found for ref or the segment is of another type.
    CHBCISepaBestandAbfrageSammelTerminTransfer* QueryOf(void* ref)
    {
        return dynamic_cast<CHBCISepaBestandAbfrageSammelTerminTransfer*>(Job().FindAuftragsSegment(ref, true, 1));
    }

    int fRef = 0;
};

// Writes the segment directly, without sending the job. The bytes are copied by size into a
// string, because the stream and its buffer end with this function.
std::string Written(CHBCISegment& segment)
{
    TempHBCISecByteBlockStream out(4096, 4096);
    int32_t last = 0;
    segment.Write(out, last);
    return std::string(reinterpret_cast<const char*>(out.GetBuffer()), static_cast<std::size_t>(out.GetSize()));
}

// ---- the date range

struct RangeCase {
    const char* name;
    const char* query;
    std::string parameter; // wire text; "" none
    const char* recorded;  // a bank's file whose parameter segment replaces the text
    // True when both dates are expected in the query, false when neither is.
    bool datesSent;
};

// Only the last letter of the made segments decides: N:J and J:J let the dates through, while N:N
// and J:N hold them back. A bank without the segment gets no dates.
const std::vector<RangeCase> kRangeCases = {
    {"transfers, range allowed", "HKCMB", "HICMBS:7:1:3+1+1+0+N:J'", nullptr, true},
    {"transfers, range not allowed", "HKCMB", "HICMBS:7:1:3+1+1+0+N:N'", nullptr, false},
    {"transfers, no parameters", "HKCMB", "", nullptr, false},
    {"debits, range allowed", "HKDMB", "HIDMBS:7:1:3+1+1+0+J:J'", nullptr, true},
    {"business debits, range not allowed", "HKBMB", "HIBMBS:7:1:3+1+1+0+J:N'", nullptr, false},
    {"recorded transfers J", "HKCMB", "", "hbci4java-deutschebank-01-response.txt", true},
    {"recorded transfers N", "HKCMB", "", "phpfints-atruvia-01-response.txt", false},
    {"recorded debits J", "HKDMB", "", "hbci4java-spk-muldental-03-response.txt", true},
    {"recorded debits N", "HKDMB", "", "phpfints-gls-01-response.txt", false},
    {"recorded business debits J", "HKBMB", "", "phpfints-ksk-01-response.txt", true},
};

class SepaBestandSammelTerminRange : public SepaBestandSammelTerminTest,
                                     public testing::WithParamInterface<std::size_t> {};

TEST_P(SepaBestandSammelTerminRange, SendsDatesOnlyWhereTheBankTakesThem)
{
    const RangeCase& c = kRangeCases[GetParam()];
    const Family& family = FamilyOf(c.query);
    AddBankSegment(Hispas('N'));
    if (c.recorded != nullptr) {
        const std::string text = RecordedSegment(c.recorded, family.parameter, 1);
        // Skips the row when the recorded text is not there, so the shared data is no condition
        // for a passing run.
        if (text.empty())
            GTEST_SKIP() << "recorded parameters absent: " << RecordedFile(c.recorded);
        AddBankSegment(text);
    } else if (!c.parameter.empty()) {
        AddBankSegment(c.parameter);
    }
    // Adding succeeds in every row; where the bank takes no range, the dates are dropped without
    // an error.
    ASSERT_EQ(AddQuery(family, &fRef, Date(2026, 12, 1), Date(2026, 12, 31)), 0);
    CHBCISepaBestandAbfrageSammelTerminTransfer* query = QueryOf(&fRef);
    ASSERT_NE(query, nullptr);
    EXPECT_EQ(T(query->GetSegmentCode()), c.query);
    EXPECT_EQ(query->fVonDatum.IsAvailable(), c.datesSent);
    EXPECT_EQ(query->fBisDatum.IsAvailable(), c.datesSent);
    // The wire: the account with the host's IBAN and BIC, national data
    // withheld, then the dates when sent.
    const std::string wire = Written(*query);
    const std::string account = std::string("+") + kOwnIBAN + ":" + kOwnBIC;
    EXPECT_NE(wire.find(account), std::string::npos) << wire;
    // kOwn must not occur inside the IBAN or BIC used here, or this check would fail although no
    // national data is on the wire.
    EXPECT_EQ(wire.find(kOwn), std::string::npos) << wire;
    // Compares positions, not just presence: the dates must follow the account at once. With the
    // account at offset 12 and 35 characters long they have to start at 47. Where no dates are
    // sent, the search must find nothing.
    EXPECT_EQ(wire.find("+20261201+20261231"), c.datesSent ? wire.find(account) + account.size() : std::string::npos)
        << wire;
    // Reading the wire back must give the same segment type, which shows that the written form can
    // be parsed again.
    CRefCountingPtr_AC<CHBCISegment> back = ReadSegment(wire);
    ASSERT_NE(dynamic_cast<CHBCISepaBestandAbfrageSammelTerminTransfer*>(back.Get()), nullptr) << wire;
}

INSTANTIATE_TEST_SUITE_P(Banks, SepaBestandSammelTerminRange, testing::Range<std::size_t>(0, kRangeCases.size()),
                         [](const testing::TestParamInfo<std::size_t>& info) {
                             return paramnames::Indexed(info.param, kRangeCases[info.param].name);
                         });

// Each step breaks one condition and puts it back before the next, so every error code has a
// single cause.
TEST_F(SepaBestandSammelTerminTest, AddingFailsWithoutKernelJobOrAccount)
{
    AddBankSegment(Hispas('N'));
    const Family& family = kFamilies[0];
    // Called directly, because AddQuery always passes the test's own job.
    EXPECT_EQ(family.add(nullptr, &fRef, S(kOwn).Pascal(), kCountry, S(kBank).Pascal(), nullptr, 0, 0), 100);
    // An account whose BIC the host leaves empty cannot be used for the query and gives -32532.
    fSepaHost->host.bic = "";
    EXPECT_EQ(AddQuery(family, &fRef, 0, 0), -32532);
    fSepaHost->host.bic = kOwnBIC;
    SetKernelStarted(false);
    EXPECT_EQ(AddQuery(family, &fRef, 0, 0), -32516);
    SetKernelStarted(true);
    // None of the refused calls may leave a segment behind in the job.
    EXPECT_EQ(Job().GetAuftragsSegmentCount(), 0);
}

TEST_F(SepaBestandSammelTerminTest, QueriesMergeOnlyForTheSameFamilyAndAccount)
{
    AddBankSegment(Hispas('N'));
    // The J is needed here: without it the dates would be left out of both queries and there would
    // be no range to merge.
    AddBankSegment("HICMBS:7:1:3+1+1+0+N:J'");
    // All three values are 0; the queries are told apart by the addresses of the elements.
    int refs[3] = {};
    ASSERT_EQ(AddQuery(kFamilies[0], &refs[0], Date(2026, 12, 5), Date(2026, 12, 5)), 0);
    ASSERT_EQ(AddQuery(kFamilies[0], &refs[1], Date(2026, 12, 20), Date(2026, 12, 20)), 0);
    ASSERT_EQ(AddQuery(kFamilies[1], &refs[2], 0, 0), 0);
    CHBCISepaBestandAbfrageSammelTerminTransfer* first = QueryOf(&refs[0]);
    CHBCISepaBestandAbfrageSammelTerminTransfer* second = QueryOf(&refs[1]);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // The differing dates do not count for this comparison. If they did, there would never be two
    // ranges to join.
    EXPECT_TRUE(first->IsSameAbfrage(*second));
    EXPECT_FALSE(first->IsSameAbfrage(*QueryOf(&refs[2])));
    // Widens the first query to cover both: 5 December alone and 20 December alone become 5 to 20
    // December.
    first->MergeDateRange(*second);
    EXPECT_EQ(first->fVonDatum.GetLong(), Date(2026, 12, 5));
    EXPECT_EQ(first->fBisDatum.GetLong(), Date(2026, 12, 20));
}

// ---- reading the answers

const char* const kAnswerTail = "+DE02120300000000202051:BYLADEM1001+20261201+20261221+123456+98765,43:EUR'";

class SepaBestandSammelTerminAnswers : public SepaBestandSammelTerminTest,
                                       public testing::WithParamInterface<std::size_t> {};

TEST_P(SepaBestandSammelTerminAnswers, HandOutEachAnswerOfTheFamily)
{
    const Family& family = kFamilies[GetParam()];
    // The next family in the table, wrapping round at the end, so index 2 is paired with index 0.
    const Family& other = kFamilies[(GetParam() + 1) % 3];
    AddBankSegment(Hispas('N'));
    ASSERT_EQ(AddQuery(family, &fRef, 0, 0), 0);
    // The second wire has no id element at all: the account follows the header directly. An empty
    // id would leave two plus signs in a row instead.
    Answer(OrderOf(&fRef), {std::string(family.answer) + ":4:1:3+S-1" + kAnswerTail,
                            std::string(family.answer) + ":5:1:3" + kAnswerTail});
    HBCISepaKontoverbindungRecord konto{};
    double betrag = 0;
    int32_t anzahl = 0;
    int32_t datum1 = 0;
    int32_t datum2 = 0;
    CStr255_AC waehrung;
    CStr255_AC id("before");
    // The answers are in the job, but belong to another family. The entry must report that there
    // is none and leave the id buffer alone.
    EXPECT_EQ(other.get(&Job(), &fRef, 1, &konto, &betrag, waehrung.Pascal(), &anzahl, &datum1, &datum2,
                        id.Pascal()),
              -32511);
    EXPECT_EQ(T(id), "before");
    ASSERT_EQ(family.get(&Job(), &fRef, 1, &konto, &betrag, waehrung.Pascal(), &anzahl, &datum1, &datum2,
                         id.Pascal()),
              0);
    EXPECT_EQ(T(id), "S-1");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(konto.iban + 1), konto.iban[0]), kOwnIBAN);
    // The wire has 98765,43 with a decimal comma, which has to arrive as 98765.43.
    EXPECT_DOUBLE_EQ(betrag, 98765.43);
    EXPECT_EQ(T(waehrung), "EUR");
    EXPECT_EQ(anzahl, 123456);
    EXPECT_EQ(datum1, Date(2026, 12, 1));
    EXPECT_EQ(datum2, Date(2026, 12, 21));
    // The second answer has no order id; text buffers may be absent.
    ASSERT_EQ(family.get(&Job(), &fRef, 2, &konto, &betrag, nullptr, &anzahl, &datum1, &datum2, id.Pascal()), 0);
    // The buffer held S-1 from the first answer, so the missing id has to be written as empty
    // text.
    EXPECT_EQ(T(id), "");
    // Only two answers were given, so index 3 finds nothing.
    EXPECT_EQ(family.get(&Job(), &fRef, 3, &konto, &betrag, nullptr, &anzahl, &datum1, &datum2, nullptr), -32511);
    // The account record is required, unlike the text buffers: null gives 100 although answer 1
    // exists.
    EXPECT_EQ(family.get(&Job(), &fRef, 1, nullptr, &betrag, nullptr, &anzahl, &datum1, &datum2, nullptr), 100);
}

// The range end must stay equal to the number of families. The answer codes are plain letters and
// differ from each other, so they can serve as test names unchanged.
INSTANTIATE_TEST_SUITE_P(Families, SepaBestandSammelTerminAnswers, testing::Range<std::size_t>(0, 3),
                         [](const testing::TestParamInfo<std::size_t>& info) {
                             return std::string(kFamilies[info.param].answer);
                         });

// ---- matching

struct MatchCase {
    const char* name;
    // Complete wire text of the first answer, with b as the second; each is parsed on its own.
    std::string a;
    std::string b;
    bool same;
    bool exact;
};

// Varies only what the table compares; dates and currency are fixed. The amount is given in wire
// form, so 30, means 30.00, and an empty id leaves its element empty between two plus signs.
std::string Hicmb(const std::string& id, const std::string& account, const std::string& count,
                  const std::string& amount)
{
    return "HICMB:4:1:3+" + id + "+" + account + "+20261201+20261221+" + count + "+" + amount + ":EUR'";
}

// Has to stay above kMatchCases, as do the national form and Hicmb: strings of one source file are
// initialized in the order of their definition, and the table is built from them.
const std::string kIban = "DE02120300000000202051:BYLADEM1001";
// The same IBAN and BIC, followed by account number, an empty part, country and bank code.
const std::string kIbanNational = "DE02120300000000202051:BYLADEM1001:1234567::280:10020030";

// The order id plays no part here: A against B is still an exact match, unlike with the single
// orders. One cent or one order more makes the answers different. National data on one side only
// leaves them the same, as IBAN and BIC agree, but no longer exact.
const std::vector<MatchCase> kMatchCases = {
    {"equal", Hicmb("A", kIban, "3", "30,"), Hicmb("A", kIban, "3", "30,"), true, true},
    {"ids differ only", Hicmb("A", kIban, "3", "30,"), Hicmb("B", kIban, "3", "30,"), true, true},
    {"a cent off", Hicmb("A", kIban, "3", "30,"), Hicmb("A", kIban, "3", "30,01"), false, false},
    {"a count off", Hicmb("A", kIban, "3", "30,"), Hicmb("A", kIban, "4", "30,"), false, false},
    {"other account", Hicmb("A", kIban, "3", "30,"), Hicmb("A", "DE89370400440532013000:COBADEFF", "3", "30,"), false,
     false},
    {"national data on one side", Hicmb("", kIban, "3", "30,"), Hicmb("", kIbanNational, "3", "30,"), true, false},
};

class SepaBestandSammelTerminMatch : public SepaBestandSammelTerminTest,
                                     public testing::WithParamInterface<std::size_t> {};

TEST_P(SepaBestandSammelTerminMatch, DecidesByContentAndAccount)
{
    const MatchCase& c = kMatchCases[GetParam()];
    // The wires are parsed without a query or bank segments. a and b keep the segments alive for
    // the plain pointers taken from them below.
    CRefCountingPtr_AC<CHBCISegment> a = ReadAnswer(c.a);
    CRefCountingPtr_AC<CHBCISegment> b = ReadAnswer(c.b);
    const auto* left = dynamic_cast<const CHBCIAntwortSepaBestandAbfrageSammelTerminTransfer*>(a.Get());
    const auto* right = dynamic_cast<const CHBCIAntwortSepaBestandAbfrageSammelTerminTransfer*>(b.Get());
    ASSERT_NE(left, nullptr);
    ASSERT_NE(right, nullptr);
    // Preset to the wrong value, so that a function which leaves the flag untouched fails in every
    // row.
    bool exact = !c.exact;
    EXPECT_EQ(MeansSameSepaSammelTerminData(*left, *right, exact), c.same);
    EXPECT_EQ(exact, c.exact);
}

INSTANTIATE_TEST_SUITE_P(Answers, SepaBestandSammelTerminMatch, testing::Range<std::size_t>(0, kMatchCases.size()),
                         [](const testing::TestParamInfo<std::size_t>& info) {
                             return paramnames::Indexed(info.param, kMatchCases[info.param].name);
                         });

} // namespace

}  // namespace UHBCISepaBestandAbfrageSammelTerminUebLast_test
