// Dated single and collective orders: stock queries and their date range,
// the completion of stock answers, which held order a deletion or lookup
// takes from the answers, deletions sharing one stock query, the DTAUS
// collectors, and the kernel entries with their conversions and codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "OrdersAnswerTools.h"
#include "ParamNames.h"
#include "UHBCIDauerauftragTransfer.h"
#include "UHBCITerminTransfer.h"

namespace UHBCITerminTransfer_test {

using namespace orderstest;

namespace {

// One held transfer as the bank writes it (HITUB version 2).
struct Held {
    // The defaults describe the payment that AddDeletion asks for: same accounts, name, 100 euro,
    // purpose and 15 January 2027. A plain Held{} is therefore an exact match, and each helper
    // below changes one thing about it.
    std::string own = kOwn;
    std::string ownBank = kBank;
    std::string name = "MEIER";
    std::string name2;
    // Amounts on the wire have a decimal comma even without decimals, so this is the 100.0 of the
    // deletion.
    std::string amount = "100,";
    std::string currency = "EUR";
    std::string purpose = "MIETE";
    std::string date = "20270115";
    std::string id;

    // Builds the segment by joining the fields without escaping them. Rows make use of that: the
    // id "E+1" becomes two elements and the purpose EINS:ZWEI:DREI becomes three lines.
    std::string Wire() const
    {
        // An account is written as number, sub-account, country and bank code; the two colons in a
        // row leave the sub-account empty.
        return "HITUB:4:2:3+" + own + "::280:" + ownBank + "+" + kPayee + "::280:" + kPayeeBank + "+" + name + "+" + name2 + "+" +
               amount + ":" + currency + "+51+000+" + purpose + "+" + date + "+" + id + "'";
    }
};

// Takes a copy, so Held{} and the helpers' results can be labelled in place. The id is how a test
// tells which answer was taken.
Held WithId(Held held, const std::string& id)
{
    held.id = id;
    return held;
}

// The deletion's own data, as the entry gets them.
struct Deletion {
    // The same day as Held's default 20270115.
    int32_t date = Date(2027, 1, 15);
    // Left empty, the deletion has to look for the identification in the bank's stock first.
    std::string id;
};

// Everything except date and id is fixed to the values of a default Held, so a row decides through
// its answers alone whether something matches. Returns the entry's result for the tests of
// failures.
int32_t AddDeletion(CHBCIJob* job, void* refCon, const Deletion& d)
{
    return HBCIAddTerminUeberweisungLoeschung(job, refCon, S(kOwn).Pascal(), kCountry, S(kBank).Pascal(), nullptr,
                                              S(kPayee).Pascal(), kCountry, S(kPayeeBank).Pascal(),
                                              S("MEIER").Pascal(), 100.0, S("EUR").Pascal(), S("51").Pascal(),
                                              S("000").Pascal(), S("MIETE").Pascal(), d.date, S(d.id).Pascal());
}

// Fixture for the dated orders; the answers are put in by hand through Answer, in place of a bank.
class TerminTest : public OrdersWithAnswersTest {
protected:
    // Adds stock parameters of version 2 for the given query and sets their date range flag to J
    // or N. A code other than HKTUB or HKTSB is taken as the debits' query.
    void AllowDateRange(const char* code, char flag)
    {
        // A generic lambda, because the three parameter classes are handled alike only through the
        // name of this field.
        const auto set = [&](auto& parameter) { parameter.fZeitraumErlaubt.SetValue(static_cast<unsigned char>(flag)); };
        if (std::string(code) == "HKTUB")
            set(AddParameter<CHBCIBPDBestandAbfrageEinzelTerminUeberweisung>(2));
        else if (std::string(code) == "HKTSB")
            set(AddParameter<CHBCIBPDBestandSammelTerminUeberweisung>(2));
        else
            set(AddParameter<CHBCIBPDBestandSammelTerminLastschrift>(2));
    }
};

// ---- which held transfer a deletion takes

struct MatchCase {
    const char* name;
    Deletion deletion;
    std::vector<Held> answers;
    // The id of the answer that must be taken; empty when none may be.
    const char* expected;
};

Held Tolerant()
{
    Held held;
    held.own = "01234567"; // the same account, written otherwise
    return held;
}

Held OtherDate(const char* date)
{
    Held held;
    held.date = date;
    return held;
}

Held OtherAmount()
{
    Held held;
    held.amount = "200,";
    return held;
}

Held WithoutDate()
{
    Held held;
    held.date = "";
    return held;
}

// An exact account wins over one that is merely written differently, even if it comes later: T1 is
// passed over for E. Among several such tolerant matches the first counts. Amount and date must
// agree, except that an answer without a date still matches. An id given with the deletion is
// kept.
const std::vector<MatchCase> kMatchCases = {
    {"ExactBeatsEarlierTolerant", {}, {WithId(Tolerant(), "T1"), WithId(OtherAmount(), "X"), WithId(Held{}, "E")}, "E"},
    {"TwoTolerantGiveTheFirst", {}, {WithId(Tolerant(), "T1"), WithId(Tolerant(), "T2")}, "T1"},
    {"PresentIdentificationStays", {Date(2027, 1, 15), "KEEP"}, {WithId(Held{}, "E")}, "KEEP"},
    {"NoSamePaymentLeavesItEmpty", {}, {WithId(OtherAmount(), "X")}, ""},
    // Two held transfers that differ only in their date: each deletion
    // takes its own, in either answer order.
    {"OtherDateIsAnotherPayment", {}, {WithId(OtherDate("20270215"), "FEB"), WithId(Held{}, "JAN")}, "JAN"},
    {"OtherDateIsAnotherPaymentReversed",
     {Date(2027, 2, 15), ""},
     {WithId(Held{}, "JAN"), WithId(OtherDate("20270215"), "FEB")},
     "FEB"},
    {"OnlyAnotherDateHeld", {}, {WithId(OtherDate("20270215"), "FEB")}, ""},
    {"AnswerWithoutDateMatches", {}, {WithId(WithoutDate(), "NODATE")}, "NODATE"},
    // Version 3 answers may carry a status after the identification.
    {"AnswerWithATrailingStatusMatches", {}, {WithId(Held{}, "E+1")}, "E"},
};

class TerminDeletionMatch : public TerminTest, public testing::WithParamInterface<std::size_t> {};

// Plays the three steps of a deletion: make the stock query, let the bank answer it, and apply the
// answers. The order matters, since applying reads the answers that the query has received.
TEST_P(TerminDeletionMatch, TakesTheIdentificationOfTheSamePayment)
{
    const MatchCase& c = kMatchCases[GetParam()];
    int reference = 0;
    ASSERT_EQ(AddDeletion(&Job(), &reference, c.deletion), 0);
    // A cast to a reference throws if the order has another type, so the test ends here rather
    // than going on with a wrong object.
    auto& deletion = dynamic_cast<CHBCILoeschungEinzelTerminUeberweisung&>(OrderOf(&reference));
    // Only a deletion without its own identification needs to ask the bank.
    EXPECT_EQ(deletion.NeedsBestandAbfrage(), c.deletion.id.empty());

    // The query is made even in the row that already has an id; this way the row shows that a
    // matching answer does not overwrite KEEP.
    CRefCountingPtr_AC<CHBCIBestandsAbfrageSegment> query(deletion.CreateBestandAbfrage());
    ASSERT_NE(query.Get(), nullptr);
    EXPECT_EQ(T(query->GetSegmentCode()), "HKTUB");
    // An inner query has no reference from the application, so it uses its own address. This keeps
    // its answers apart from those of orders the caller added.
    EXPECT_EQ(query->GetRefCon(), query.Get());
    EXPECT_FALSE(query->IsExternRefCon());
    std::vector<std::string> wires;
    for (const Held& held : c.answers)
        wires.push_back(held.Wire());
    Answer(*query, wires);
    deletion.ApplyBestandAbfrage(*query);
    EXPECT_EQ(T(deletion.GetAuftragsIdentifikation()), c.expected);
}

// These row names consist of letters only, so gtest accepts them as they are.
INSTANTIATE_TEST_SUITE_P(Answers, TerminDeletionMatch, testing::Range<std::size_t>(0, kMatchCases.size()),
                         [](const testing::TestParamInfo<std::size_t>& info) {
                             return std::string(kMatchCases[info.param].name);
                         });

// The lookup entry walks the answers by the same rule.
class TerminFindMatch : public TerminTest, public testing::WithParamInterface<std::size_t> {};

// Runs the rows of the deletion test through the lookup, with the application's own stock query in
// place of the inner one. Both ways must pick the same answer.
TEST_P(TerminFindMatch, FindsTheIdentificationOfTheSamePayment)
{
    const MatchCase& c = kMatchCases[GetParam()];
    int reference = 0;
    ASSERT_EQ(HBCIAddTerminUeberweisungBestand(&Job(), &reference, S(kOwn).Pascal(), kCountry, S(kBank).Pascal(),
                                               nullptr, 0, 0),
              0);
    std::vector<std::string> wires;
    for (const Held& held : c.answers)
        wires.push_back(held.Wire());
    Answer(OrderOf(&reference), wires);
    // Filled beforehand so that rows without a match prove that the lookup empties the output.
    CStr255_AC id("stale");
    const int32_t result = HBCIFindTerminUeberweisungID(
        &Job(), &reference, S(kOwn).Pascal(), kCountry, S(kBank).Pascal(), nullptr, S(kPayee).Pascal(), kCountry,
        S(kPayeeBank).Pascal(), S("MEIER").Pascal(), 100.0, S("EUR").Pascal(), S("51").Pascal(), S("000").Pascal(),
        S("MIETE").Pascal(), c.deletion.date, id.Pascal());
    // No match is reported as kNoSuchAnswer, together with an empty id.
    EXPECT_EQ(result, std::string(c.expected).empty() ? kNoSuchAnswer : 0);
    EXPECT_EQ(T(id), c.expected);
}

// The rows without an identification given with the deletion.
std::vector<std::size_t> LookupRows()
{
    // Row 2 is left out because the lookup has no argument for a known id and could not give KEEP;
    // the other eight of the nine rows remain.
    std::vector<std::size_t> rows;
    for (std::size_t i = 0; i < kMatchCases.size(); ++i)
        if (kMatchCases[i].deletion.id.empty())
            rows.push_back(i);
    return rows;
}

// ValuesIn takes the list of indices, since leaving out a row in the middle cannot be said with
// Range.
INSTANTIATE_TEST_SUITE_P(Answers, TerminFindMatch, testing::ValuesIn(LookupRows()),
                         [](const testing::TestParamInfo<std::size_t>& info) {
                             return std::string(kMatchCases[info.param].name);
                         });

// ---- stock queries

struct RangeCase {
    const char* name;
    uint8_t flag; // 2: HKTUB, 1: HKTSB, 0: HKSLB
    // With 0 the test adds no parameters for the query under test, which must then go out without
    // dates.
    char allowed; // 0: the bank has no parameters
    bool withDates;
};

// Dates appear only with the flag J. N and missing parameters both leave them out, and the last
// row makes sure that J for the transfers' query does not count for the debits' query.
const RangeCase kRangeCases[] = {
    {"SingleNoParameters", 2, 0, false},      {"SingleFlagN", 2, 'N', false},
    {"SingleFlagJ", 2, 'J', true},            {"TransfersFlagN", 1, 'N', false},
    {"TransfersFlagJ", 1, 'J', true},         {"DebitsFlagJ", 0, 'J', true},
    {"DebitsWithTransfersParameters", 0, 0, false},
};

class TerminRange : public TerminTest, public testing::WithParamInterface<RangeCase> {};

// Hands over a range each time and checks whether the query kept or dropped it. The order is added
// successfully in either case, so a bank without ranges does not cause an error.
TEST_P(TerminRange, DatesOnlyWhereTheBankAllowsARange)
{
    const RangeCase& c = GetParam();
    const char* code = c.flag == 2 ? "HKTUB" : (c.flag == 1 ? "HKTSB" : "HKSLB");
    if (c.allowed != 0)
        AllowDateRange(code, c.allowed);
    else if (c.flag == 0)
        AllowDateRange("HKTSB", 'J'); // the transfers' parameters do not speak for debits
    int reference = 0;
    const int32_t from = Date(2027, 1, 1);
    const int32_t to = Date(2027, 3, 31);
    // Account and bank code are given with blanks and a hyphen on purpose: 123 45-67 and 100 200
    // 30 must arrive as kOwn and kBank at the end.
    const int32_t result =
        c.flag == 2 ? HBCIAddTerminUeberweisungBestand(&Job(), &reference, S("123 45-67").Pascal(), kCountry,
                                                       S("100 200 30").Pascal(), S("01").Pascal(), from, to)
                    : HBCIAddTerminSammlerBestand(&Job(), &reference, c.flag, S("123 45-67").Pascal(), kCountry,
                                                  S("100 200 30").Pascal(), S("01").Pascal(), from, to);
    ASSERT_EQ(result, 0);
    auto& query = dynamic_cast<CHBCIBestandsAbfrageWithDateRangeSegment&>(OrderOf(&reference));
    EXPECT_EQ(T(query.GetSegmentCode()), code);
    // This query belongs to the application and carries its reference, unlike the inner queries of
    // the deletions.
    EXPECT_TRUE(query.IsExternRefCon());
    EXPECT_EQ(query.fVonDatum.IsAvailable(), c.withDates);
    EXPECT_EQ(query.fBisDatum.IsAvailable(), c.withDates);
    // The values are read only when the elements are expected to be set; unset ones have just been
    // checked for absence.
    if (c.withDates) {
        EXPECT_EQ(query.fVonDatum.GetLong(), from);
        EXPECT_EQ(query.fBisDatum.GetLong(), to);
    }
    // The account part is reached by a cast across from the date range class to the national
    // account class; both are bases of the same query object.
    const auto& konto = dynamic_cast<CHBCIAuftragsSegmentEigenkontoNational&>(query).GetEigenkonto();
    EXPECT_EQ(T(konto.fKontonummer.GetValue()), kOwn);
    EXPECT_EQ(T(konto.fKreditInstitut.fBankCode.GetValue()), kBank);
    // The sub-account 01 is kept only where the segment's account has such a field; otherwise it
    // is dropped without an error.
    EXPECT_EQ(T(konto.fUnterkontomerkmal.GetValue()), konto.HasUnterkonto() ? "01" : "");
}

INSTANTIATE_TEST_SUITE_P(Banks, TerminRange, testing::ValuesIn(kRangeCases),
                         [](const testing::TestParamInfo<RangeCase>& info) { return std::string(info.param.name); });

// Answer A comes with an empty bank code and must be given the one that was asked for; answer B
// names another bank and must keep it.
TEST_F(TerminTest, AnswersWithoutBankCodeGetTheQueriedOne)
{
    int reference = 0;
    ASSERT_EQ(HBCIAddTerminUeberweisungBestand(&Job(), &reference, S(kOwn).Pascal(), kCountry, S(kBank).Pascal(),
                                               nullptr, 0, 0),
              0);
    Held withoutBank = WithId(Held{}, "A");
    withoutBank.ownBank = "";
    Held otherBank = WithId(Held{}, "B");
    otherBank.ownBank = "99999999";
    CHBCIAuftragsSegment& query = OrderOf(&reference);
    Answer(query, {withoutBank.Wire(), otherBank.Wire()});
    // The status is reported after the answers are in place and before they are read, as the
    // completion is expected between those two points.
    query.ReportExecutionStatus(nullptr, 0);
    CStr255_AC bank;
    CStr255_AC account;
    int32_t country = 0;
    const std::vector<std::string> expected = {kBank, "99999999"};
    // Answers count from 1, while `expected` counts from 0, hence the index - 1 below.
    for (int32_t index = 1; index <= 2; ++index) {
        int32_t payeeCountry = 0;
        double amount = 0;
        int32_t date = 0;
        // The many null arguments are outputs this test does not want; the entry must succeed
        // without them.
        ASSERT_EQ(HBCIGetTerminUeberweisungBestandAntwort(&Job(), &reference, index, account.Pascal(), &country,
                                                          bank.Pascal(), nullptr, nullptr, &payeeCountry, nullptr,
                                                          nullptr, &amount, nullptr, nullptr, nullptr, nullptr,
                                                          &date, nullptr),
                  0);
        EXPECT_EQ(T(bank), expected[static_cast<std::size_t>(index - 1)]);
    }
}

TEST_F(TerminTest, CollectiveAnswersWithoutBankCodeGetTheQueriedOne)
{
    int reference = 0;
    ASSERT_EQ(HBCIAddTerminSammlerBestand(&Job(), &reference, 0, S(kOwn).Pascal(), kCountry, S(kBank).Pascal(),
                                          nullptr, 0, 0),
              0);
    CHBCIAuftragsSegment& query = OrderOf(&reference);
    // The account ends after the country with nothing behind the colon, so the bank code is
    // missing on the wire.
    Answer(query, {"HISLB:4:2:3+L1+1234567::280:+20270101+20270115+3+30,:EUR'"});
    query.ReportExecutionStatus(nullptr, 0);
    // Read through the answer object rather than an entry, which shows that the completion changes
    // the stored answer itself.
    const auto* answer = dynamic_cast<const CHBCIAntwortBestandSammelTerminLastschrift*>(
        Job().FindAntwortForRefCon(&reference, true, 1));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(T(answer->GetEigenkonto().fKreditInstitut.fBankCode.GetValue()), kBank);
}

// ---- deletions sharing queries, driven as the deletion command drives them

TEST_F(TerminTest, TwoDeletionsForOneAccountShareOneQueryWithMergedDates)
{
    // Without this permission the shared query would carry no dates and there would be no merged
    // range to see.
    AllowDateRange("HKTUB", 'J');
    int first = 0;
    int second = 0;
    int known = 0;
    ASSERT_EQ(AddDeletion(&Job(), &first, {Date(2027, 1, 15), ""}), 0);
    ASSERT_EQ(AddDeletion(&Job(), &second, {Date(2027, 2, 15), ""}), 0);
    ASSERT_EQ(AddDeletion(&Job(), &known, {Date(2027, 3, 15), "KNOWN"}), 0);
    // Only the two deletions without an id are planned, and both point to the same query. The
    // third already knows its identification.
    PlannedQueries plan = PlanQueries(Job());
    ASSERT_EQ(plan.queries.size(), 1U);
    ASSERT_EQ(plan.deletions.size(), 2U);
    auto& query = dynamic_cast<CHBCIBestandsAbfrageWithDateRangeSegment&>(*plan.queries[0]);
    // The range reaches from the earliest to the latest date of the deletions that ask. The
    // deletion with the id KNOWN is dated 15 March and must not stretch it.
    EXPECT_EQ(query.fVonDatum.GetLong(), Date(2027, 1, 15));
    EXPECT_EQ(query.fBisDatum.GetLong(), Date(2027, 2, 15));

    // The answers come in the opposite order to the deletions, so taking them by position would
    // mix up FEB and JAN.
    Answer(query, {WithId(OtherDate("20270215"), "FEB").Wire(), WithId(Held{}, "JAN").Wire()});
    // `slot` is the position of the deletion's query in plan.queries.
    for (auto& [deletion, slot] : plan.deletions)
        deletion->ApplyBestandAbfrage(*plan.queries[slot]);
    const auto idOf = [&](void* refCon) {
        return T(dynamic_cast<CHBCILoeschungEinzelTerminUeberweisung&>(OrderOf(refCon)).GetAuftragsIdentifikation());
    };
    EXPECT_EQ(idOf(&first), "JAN");
    EXPECT_EQ(idOf(&second), "FEB");
    EXPECT_EQ(idOf(&known), "KNOWN");
}

TEST_F(TerminTest, TransferAndDebitStocksAreNeverMerged)
{
    int transfers = 0;
    int debits = 0;
    int again = 0;
    // Transfers, debits and transfers again: the third deletion has to find the first query
    // although another kind was added in between.
    for (auto [reference, flag] : {std::pair<int*, uint8_t>{&transfers, 1}, {&debits, 0}, {&again, 1}})
        ASSERT_EQ(HBCIAddTerminSammlerLoeschung(&Job(), reference, flag, S(kOwn).Pascal(), kCountry,
                                                S(kBank).Pascal(), nullptr, 30.0, S("EUR").Pascal(), 3,
                                                Date(2027, 1, 1), Date(2027, 1, 15), S("").Pascal()),
                  0);
    PlannedQueries plan = PlanQueries(Job());
    ASSERT_EQ(plan.queries.size(), 2U);
    // The queries stand in the order in which deletions first asked for them.
    EXPECT_EQ(T(plan.queries[0]->GetSegmentCode()), "HKTSB");
    EXPECT_EQ(T(plan.queries[1]->GetSegmentCode()), "HKSLB");
    // The third deletion points back to query 0 instead of getting a query of its own.
    EXPECT_EQ(plan.deletions[2].second, 0U);

    Answer(*plan.queries[0], {"HITSB:4:2:3+T1+1234567::280:10020030+20270101+20270115+3+30,:EUR'"});
    Answer(*plan.queries[1], {"HITSB:4:2:3+T2+1234567::280:10020030+20270101+20270115+3+30,:EUR'",
                              "HISLB:5:2:3+L1+1234567::280:10020030+20270101+20270115+3+30,:EUR'"});
    for (auto& [deletion, slot] : plan.deletions)
        deletion->ApplyBestandAbfrage(*plan.queries[slot]);
    const auto idOf = [&](void* refCon) {
        return T(dynamic_cast<CHBCILoeschungTerminSammelTransfer&>(OrderOf(refCon)).GetAuftragsIdentifikation());
    };
    EXPECT_EQ(idOf(&transfers), "T1");
    EXPECT_EQ(idOf(&again), "T1");
    // A debit deletion only reads debit answers: the HITSB is not its own.
    EXPECT_EQ(idOf(&debits), "");
}

// ---- which held collective order matches

struct SammlerCase {
    const char* name;
    std::vector<std::string> answers; // HITSB bodies after the head
    // The label before the first plus sign of the answer that must be taken, or empty.
    const char* expected;
};

// First date, execution date, item count and amount exactly as the test asks for them, so a row
// that ends in this tail can fail only by its account.
const std::string kSammlerTail = "+20270101+20270115+3+30,:EUR'";

// The first two rows compare ways of writing the account: an exact one wins wherever it stands,
// otherwise the first that means the same account. In the others one value is off, down to a
// single cent or a single day, and then nothing is taken.
const SammlerCase kSammlerCases[] = {
    {"ExactAccountBeatsAnEarlierSameOne",
     {"A+123 4567::280:10020030" + kSammlerTail, "B+1234567::280:10020030" + kSammlerTail},
     "B"},
    {"NeitherExactGivesTheFirst",
     {"A+123 4567::280:10020030" + kSammlerTail, "B+01234567::280:10020030" + kSammlerTail},
     "A"},
    {"OtherAmountIsNeverTaken", {"A+1234567::280:10020030+20270101+20270115+3+30,01:EUR'"}, ""},
    {"OtherCurrencyIsNeverTaken", {"A+1234567::280:10020030+20270101+20270115+3+30,:DEM'"}, ""},
    {"OtherItemCountIsNeverTaken", {"A+1234567::280:10020030+20270101+20270115+4+30,:EUR'"}, ""},
    {"OtherFirstDateIsNeverTaken", {"A+1234567::280:10020030+20270102+20270115+3+30,:EUR'"}, ""},
    {"OtherAccountIsNeverTaken", {"A+1234568::280:10020030" + kSammlerTail}, ""},
};

class TerminSammlerMatch : public TerminTest, public testing::WithParamInterface<SammlerCase> {};

// Sends the same answers first to a deletion's inner query and then to a query of the application,
// to hold both ways of searching to one rule.
TEST_P(TerminSammlerMatch, DeletionAndLookupTakeTheSameAnswer)
{
    const SammlerCase& c = GetParam();
    std::vector<std::string> wires;
    // Puts a head before each body and numbers the segments from 4 upwards.
    for (std::size_t i = 0; i < c.answers.size(); ++i)
        wires.push_back("HITSB:" + std::to_string(i + 4) + ":2:3+" + c.answers[i]);

    int deletionRef = 0;
    ASSERT_EQ(HBCIAddTerminSammlerLoeschung(&Job(), &deletionRef, 1, S(kOwn).Pascal(), kCountry, S(kBank).Pascal(),
                                            nullptr, 30.0, S("EUR").Pascal(), 3, Date(2027, 1, 1),
                                            Date(2027, 1, 15), S("").Pascal()),
              0);
    auto& deletion = dynamic_cast<CHBCILoeschungTerminSammelTransfer&>(OrderOf(&deletionRef));
    CRefCountingPtr_AC<CHBCIBestandsAbfrageSegment> query(deletion.CreateBestandAbfrage());
    Answer(*query, wires);
    deletion.ApplyBestandAbfrage(*query);
    EXPECT_EQ(T(deletion.GetAuftragsIdentifikation()), c.expected);

    // A separate reference, so that the lookup reads the answers of its own query and not those of
    // the deletion.
    int queryRef = 0;
    ASSERT_EQ(HBCIAddTerminSammlerBestand(&Job(), &queryRef, 1, S(kOwn).Pascal(), kCountry, S(kBank).Pascal(),
                                          nullptr, 0, 0),
              0);
    // The answer texts are used again unchanged, which leaves the way of searching as the only
    // difference.
    Answer(OrderOf(&queryRef), wires);
    CStr255_AC id("stale");
    EXPECT_EQ(HBCIFindTerminSammlerID(&Job(), &queryRef, 1, S(kOwn).Pascal(), kCountry, S(kBank).Pascal(), nullptr,
                                      30.0, S("EUR").Pascal(), 3, Date(2027, 1, 1), Date(2027, 1, 15), id.Pascal()),
              std::string(c.expected).empty() ? kNoSuchAnswer : 0);
    EXPECT_EQ(T(id), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Answers, TerminSammlerMatch, testing::ValuesIn(kSammlerCases),
                         [](const testing::TestParamInfo<SammlerCase>& info) { return std::string(info.param.name); });

// ---- collectors

struct CollectorCase {
    const char* name;
    bool transfer;
    // The code of a single item as it stands in the job; the collective order that takes it in has
    // the other one.
    const char* itemCode;
    const char* collectorCode;
    const char* kind; // the A record's kind
};

const CollectorCase kCollectorCases[] = {
    {"Transfers", true, "IKTSE", "HKTSE", "GK"},
    {"Debits", false, "IKSLE", "HKSLE", "LK"},
};

class TerminCollector : public TerminTest, public testing::WithParamInterface<CollectorCase> {};

// Three items with two dates must give two collective orders, and the fuller one is then followed
// down to the bytes of its file.
TEST_P(TerminCollector, ItemsOfOneDateGoIntoOneDTAUSFile)
{
    const CollectorCase& c = GetParam();
    int first = 0;
    int second = 0;
    int otherDate = 0;
    // Both entries take the same arguments, so the row selects the function and the call is
    // shared. Reference and date are what the three calls vary.
    const auto add = [&](int* reference, int32_t date) {
        return (c.transfer ? HBCIAddTerminSammelUeberweisungPosten : HBCIAddTerminSammelLastschriftPosten)(
            &Job(), reference, S(kOwn).Pascal(), kCountry, S(kBank).Pascal(), S("ICH").Pascal(), nullptr,
            S(kPayee).Pascal(), kCountry, S(kPayeeBank).Pascal(), S("MEIER").Pascal(), 10.0, S("EUR").Pascal(),
            S(c.transfer ? "51" : "05").Pascal(), S("000").Pascal(), S("MIETE").Pascal(), date);
    };
    ASSERT_EQ(add(&first, Date(2027, 1, 15)), 0);
    ASSERT_EQ(add(&second, Date(2027, 1, 15)), 0);
    ASSERT_EQ(add(&otherDate, Date(2027, 1, 16)), 0);
    CHBCIAuftragsSegment& item = OrderOf(&first);
    EXPECT_EQ(T(item.GetSegmentCode()), c.itemCode);
    // The item answers with the collective order's code here, because that is the order it will be
    // sent in.
    EXPECT_EQ(T(item.GetGeschaeftsvorfallKennung()), c.collectorCode);
    EXPECT_TRUE(item.MustCreateSammler());

    // Has to stay alive until the end of the test, as `sammler` holds plain pointers to the
    // segments inside.
    CHBCIAuftragsJob::CollectorList collectors;
    Job().CollectAuftragsSegmente(collectors);
    std::vector<CHBCIDTAUSSammlerAuftrag*> sammler;
    for (const auto& collector : collectors) {
        const auto& segments = collector->GetSegmente();
        for (int32_t i = 1; i <= segments.GetCount(); ++i)
            if (auto* s = dynamic_cast<CHBCIDTAUSSammlerAuftrag*>(segments.At(i)))
                sammler.push_back(s);
    }
    ASSERT_EQ(sammler.size(), 2U);
    // The order of the collectors is not relied on. Sorted by size, the one with two items is at
    // position 0.
    std::sort(sammler.begin(), sammler.end(),
              [](auto* a, auto* b) { return a->GetEinzelPostenCount() > b->GetEinzelPostenCount(); });
    EXPECT_EQ(T(sammler[0]->GetSegmentCode()), c.collectorCode);
    EXPECT_EQ(sammler[0]->GetEinzelPostenCount(), 2);
    // Positions count from 1, so the item added second has index 2.
    EXPECT_EQ(sammler[0]->GetEinzelPostenIndex(&OrderOf(&second)), 2);
    EXPECT_EQ(sammler[0]->GetAusfuehrungsDatum().GetLong(), Date(2027, 1, 15));
    EXPECT_EQ(sammler[1]->GetAusfuehrungsDatum().GetLong(), Date(2027, 1, 16));
    // The data block is read only after the preparation.
    sammler[0]->PrepareOnce();
    const HBCISecByteBlock* block = sammler[0]->fDaten.GetBlock();
    ASSERT_NE(block, nullptr);
    // The first DTAUS record, A, has 128 characters, so a longer block shows that more follows it.
    ASSERT_GT(block->size(), 128U);
    // The record begins with its length in four digits and the letter A; the kind is the two
    // characters after these five.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(block->data()) + 5, 2), c.kind);
    // Version 3 writes the ordering account before the DTAUS data.
    EXPECT_EQ(sammler[0]->GetSegmentVersion(), 3);
    EXPECT_EQ(sammler[0]->GetElementCount(), 3);
}

INSTANTIATE_TEST_SUITE_P(Kinds, TerminCollector, testing::ValuesIn(kCollectorCases),
                         [](const testing::TestParamInfo<CollectorCase>& info) { return std::string(info.param.name); });

// ---- entries

TEST_F(TerminTest, DatedTransferCarriesItsDateAndALongNameInTwoParts)
{
    // Longer than one name field on purpose: the first 27 characters go into fName1 and the
    // remaining 13 into fName2.
    const std::string name = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789ABCD"; // 40 characters
    int reference = 0;
    ASSERT_EQ(HBCIAddTerminUeberweisung(&Job(), &reference, S(kOwn).Pascal(), kCountry, S(kBank).Pascal(), nullptr,
                                        S(kPayee).Pascal(), kCountry, S(kPayeeBank).Pascal(), S(name).Pascal(),
                                        12.5, S("EUR").Pascal(), S("51").Pascal(), S("").Pascal(),
                                        S("MIETE").Pascal(), Date(2027, 1, 15)),
              0);
    auto& order = dynamic_cast<CHBCIEinzelTerminUeberweisung&>(OrderOf(&reference));
    EXPECT_EQ(T(order.fTransfer.fName1.GetValue()), name.substr(0, 27));
    EXPECT_EQ(T(order.fTransfer.fName2.GetValue()), name.substr(27));
    EXPECT_EQ(order.fTransfer.fDatum.GetLong(), Date(2027, 1, 15));

    // The second half goes the other way and reads a held order back from an answer, under a
    // reference of its own.
    int query = 0;
    ASSERT_EQ(HBCIAddTerminUeberweisungBestand(&Job(), &query, S(kOwn).Pascal(), kCountry, S(kBank).Pascal(),
                                               nullptr, 0, 0),
              0);
    Held held = WithId(Held{}, "ID-1");
    held.name = name.substr(0, 27);
    held.name2 = name.substr(27);
    // The colons divide the purpose into three lines, which the entry must return joined by
    // carriage returns.
    held.purpose = "EINS:ZWEI:DREI";
    Answer(OrderOf(&query), {held.Wire()});
    CStr255_AC account, bank, sub, payeeAccount, payeeBank, payeeName, currency, key, supplement, purpose, id;
    int32_t country = 0, payeeCountry = 0, date = 0;
    double amount = 0;
    ASSERT_EQ(HBCIGetTerminUeberweisungBestandAntwort(
                  &Job(), &query, 1, account.Pascal(), &country, bank.Pascal(), sub.Pascal(), payeeAccount.Pascal(),
                  &payeeCountry, payeeBank.Pascal(), payeeName.Pascal(), &amount, currency.Pascal(), key.Pascal(),
                  supplement.Pascal(), purpose.Pascal(), &date, id.Pascal()),
              0);
    // The entry joins the two parts again to the full 40 characters.
    EXPECT_EQ(T(payeeName), name);
    EXPECT_EQ(T(account), kOwn);
    EXPECT_EQ(country, kCountry);
    EXPECT_EQ(T(payeeBank), kPayeeBank);
    EXPECT_EQ(amount, 100.0);
    EXPECT_EQ(T(purpose), "EINS\rZWEI\rDREI"); // answers keep more lines than orders send
    EXPECT_EQ(date, Date(2027, 1, 15));
    EXPECT_EQ(T(id), "ID-1");

    // Past the last answer: -32511, the outputs as they were.
    EXPECT_EQ(HBCIGetTerminUeberweisungBestandAntwort(&Job(), &query, 2, account.Pascal(), &country, bank.Pascal(),
                                                      sub.Pascal(), payeeAccount.Pascal(), &payeeCountry,
                                                      payeeBank.Pascal(), payeeName.Pascal(), &amount,
                                                      currency.Pascal(), key.Pascal(), supplement.Pascal(),
                                                      purpose.Pascal(), &date, id.Pascal()),
              kNoSuchAnswer);
    // Three of the outputs stand for the others here; they still hold what the first call wrote.
    EXPECT_EQ(T(payeeName), name);
    EXPECT_EQ(T(id), "ID-1");
    EXPECT_EQ(date, Date(2027, 1, 15));
}

// Too many purpose lines are not a reason to refuse the order: the entry still returns 0, keeps
// what fits and leaves a note in the error log.
TEST_F(TerminTest, PurposeLinesBeyondTheBanksLimitAreReportedAndDropped)
{
    auto& parameter = AddParameter<CHBCIBPDEinzelTerminUeberweisung>(4);
    // One line less than the three handed over below.
    parameter.fMaxVerwendungszweckzeilen.SetValue(2);
    // Emptied before the entry is called, since it is the entry that is expected to write 3030.
    CHBCIElementErrorLog::Clear();
    int reference = 0;
    ASSERT_EQ(HBCIAddTerminUeberweisung(&Job(), &reference, S(kOwn).Pascal(), kCountry, S(kBank).Pascal(), nullptr,
                                        S(kPayee).Pascal(), kCountry, S(kPayeeBank).Pascal(), S("MEIER").Pascal(),
                                        1.0, S("EUR").Pascal(), S("51").Pascal(), S("").Pascal(),
                                        S("EINS\rZWEI\rDREI").Pascal(), Date(2027, 1, 15)),
              0);
    auto& order = dynamic_cast<CHBCIEinzelTerminUeberweisung&>(OrderOf(&reference));
    // The bank offers version 4, and the order has to follow that version.
    EXPECT_EQ(order.GetSegmentVersion(), 4);
    EXPECT_EQ(T(order.fTransfer.fVerwendungszweck.Get()), "EINS\rZWEI");
    EXPECT_TRUE(CHBCIElementErrorLog::Contains(3030));
}

struct IdCase {
    const char* name;
    const char* answer;
};

const IdCase kIdCases[] = {
    {"HITUE", "HITUE:4:4:3+ID-1'"},
    {"HITSE", "HITSE:4:3:3+ID-1'"},
    {"HISLE", "HISLE:4:3:3+ID-1'"},
};

// One test for each kind of answer that brings an identification, single orders and both
// collective kinds.
class TerminAuftragID : public TerminTest, public testing::WithParamInterface<IdCase> {};

TEST_P(TerminAuftragID, ReadsTheIdentificationOfEachAnswer)
{
    int reference = 0;
    // The same dated transfer serves as the carrier for each row; the reader goes by the answers
    // found under the reference and not by the kind of order.
    ASSERT_EQ(HBCIAddTerminUeberweisung(&Job(), &reference, S(kOwn).Pascal(), kCountry, S(kBank).Pascal(), nullptr,
                                        S(kPayee).Pascal(), kCountry, S(kPayeeBank).Pascal(), S("MEIER").Pascal(),
                                        1.0, S("EUR").Pascal(), S("51").Pascal(), S("").Pascal(), S("").Pascal(),
                                        Date(2027, 1, 15)),
              0);
    Answer(OrderOf(&reference), {GetParam().answer});
    CStr255_AC id;
    EXPECT_EQ(HBCIGetTerminAuftragID(&Job(), &reference, 1, id.Pascal()), 0);
    EXPECT_EQ(T(id), "ID-1");
    // Prefilled to show that asking beyond the only answer leaves the output alone, unlike the
    // lookups, which empty theirs.
    CStr255_AC untouched("before");
    EXPECT_EQ(HBCIGetTerminAuftragID(&Job(), &reference, 2, untouched.Pascal()), kNoSuchAnswer);
    EXPECT_EQ(T(untouched), "before");
    // A missing output and a missing job give the same code, 100.
    EXPECT_EQ(HBCIGetTerminAuftragID(&Job(), &reference, 1, nullptr), 100);
    EXPECT_EQ(HBCIGetTerminAuftragID(nullptr, &reference, 1, id.Pascal()), 100);
}

INSTANTIATE_TEST_SUITE_P(Answers, TerminAuftragID, testing::ValuesIn(kIdCases),
                         [](const testing::TestParamInfo<IdCase>& info) { return std::string(info.param.name); });

// The flag tells which kind the caller wants, 1 for transfers and 0 for debits. An answer of the
// other kind is treated as if it were not there.
TEST_F(TerminTest, CollectiveStockReaderReadsOnlyItsOwnKind)
{
    int reference = 0;
    ASSERT_EQ(HBCIAddTerminSammlerBestand(&Job(), &reference, 1, S(kOwn).Pascal(), kCountry, S(kBank).Pascal(),
                                          nullptr, 0, 0),
              0);
    Answer(OrderOf(&reference), {"HITSB:4:2:3+T1+1234567::280:10020030+20270101+20270115+3+30,:EUR'"});
    CStr255_AC account, bank, sub, currency, id;
    int32_t country = 0, count = 0, first = 0, execution = 0;
    double amount = 0;
    // Asks for debits although the bank has sent a transfer answer.
    EXPECT_EQ(HBCIGetTerminSammlerBestandAntwort(&Job(), &reference, 1, 0, account.Pascal(), &country, bank.Pascal(),
                                                 sub.Pascal(), &amount, currency.Pascal(), &count, &first,
                                                 &execution, id.Pascal()),
              kNoSuchAnswer);
    // Still at its initial value, so the call without a match wrote no count.
    EXPECT_EQ(count, 0);
    ASSERT_EQ(HBCIGetTerminSammlerBestandAntwort(&Job(), &reference, 1, 1, account.Pascal(), &country, bank.Pascal(),
                                                 sub.Pascal(), &amount, currency.Pascal(), &count, &first,
                                                 &execution, id.Pascal()),
              0);
    EXPECT_EQ(T(id), "T1");
    EXPECT_EQ(count, 3);
    EXPECT_EQ(amount, 30.0);
    EXPECT_EQ(first, Date(2027, 1, 1));
    EXPECT_EQ(execution, Date(2027, 1, 15));
    EXPECT_EQ(T(bank), kBank);
}

// Both lookups must clear the output even when they cannot start, so that a caller who overlooks
// the result does not go on with an old identification.
TEST_F(TerminTest, FindingWithAClosedKernelEmptiesTheOutput)
{
    SetKernelStarted(false);
    CStr255_AC id("stale");
    // The null reference is not reached: the closed kernel is reported first, with -32516.
    EXPECT_EQ(HBCIFindTerminUeberweisungID(&Job(), nullptr, S(kOwn).Pascal(), kCountry, S(kBank).Pascal(), nullptr,
                                           S(kPayee).Pascal(), kCountry, S(kPayeeBank).Pascal(), S("M").Pascal(),
                                           1.0, S("EUR").Pascal(), S("51").Pascal(), S("").Pascal(), S("").Pascal(),
                                           0, id.Pascal()),
              -32516);
    EXPECT_EQ(T(id), "");
    CStr255_AC sammler("stale");
    EXPECT_EQ(HBCIFindTerminSammlerID(&Job(), nullptr, 1, S(kOwn).Pascal(), kCountry, S(kBank).Pascal(), nullptr,
                                      1.0, S("EUR").Pascal(), 1, 0, 0, sammler.Pascal()),
              -32516);
    EXPECT_EQ(T(sammler), "");
    EXPECT_EQ(AddDeletion(&Job(), nullptr, {}), -32516);
    // The remaining calls need a running kernel, so that the missing job is what they report.
    SetKernelStarted(true);
    // The deletion refused above must not have left an order behind.
    EXPECT_EQ(Job().GetAuftragsSegmentCount(), 0);
    EXPECT_EQ(AddDeletion(nullptr, nullptr, {}), 100);
    EXPECT_EQ(HBCIFindTerminSammlerID(nullptr, nullptr, 1, S(kOwn).Pascal(), kCountry, S(kBank).Pascal(), nullptr,
                                      1.0, S("EUR").Pascal(), 1, 0, 0, sammler.Pascal()),
              100);
}

// ---- the full check before sending

struct FullCheckCase {
    const char* name;
    // Puts the bank's parameters for the row's order in place; a plain function pointer, filled
    // with an instance of Offer.
    void (*addParameter)(OrdersTest&);
    int32_t (*addOrder)(CHBCIJob*, void*);
    // Expected result of the full check, and at the same time whether 3900 must be missing from
    // the log.
    bool valid;
};

// Offers an order with one per message and one signature. No text keys are entered, which is
// exactly what the rows differ about.
template <class Parameter>
void Offer(OrdersTest& test)
{
    // The counted pointer holds the parameter while the fixture takes it over.
    CRefCountingPtr_AC<Parameter> parameter(new Parameter(3, nullptr));
    parameter->fMaxAuftraege.SetValue(1);
    parameter->fMinSignaturen.SetValue(1);
    test.AddBankParameter(parameter.Get());
}

// A new order with text key 51, which the parameters from Offer do not list; this is the row that
// must be refused.
int32_t AddDatedTransfer(CHBCIJob* job, void* refCon)
{
    return HBCIAddTerminUeberweisung(job, refCon, S(kOwn).Pascal(), kCountry, S(kBank).Pascal(), nullptr,
                                     S(kPayee).Pascal(), kCountry, S(kPayeeBank).Pascal(), S("MEIER").Pascal(), 1.0,
                                     S("EUR").Pascal(), S("51").Pascal(), S("").Pascal(), S("").Pascal(),
                                     Date(2027, 1, 15));
}

// Comes with an identification, so the check finds a complete deletion that needs no stock query.
int32_t AddDatedDeletion(CHBCIJob* job, void* refCon)
{
    return AddDeletion(job, refCon, {Date(2027, 1, 15), "ID"});
}

int32_t AddStandingDeletion(CHBCIJob* job, void* refCon)
{
    // Uses the text key 52, likewise unlisted, to show that a standing order's deletion is not
    // held to the list either.
    return HBCIAddDauerauftragLoeschung(job, refCon, S(kOwn).Pascal(), kCountry, S(kBank).Pascal(), nullptr,
                                        S(kPayee).Pascal(), kCountry, S(kPayeeBank).Pascal(), S("MEIER").Pascal(),
                                        1.0, S("EUR").Pascal(), S("52").Pascal(), S("").Pascal(), S("").Pascal(),
                                        Date(2027, 1, 1), 0, S("M").Pascal(), 1, 1, S("ID").Pascal());
}

// Deletions name a held order; their parameters list no text keys, so the
// text-key check would refuse every deletion.
const FullCheckCase kFullCheckCases[] = {
    {"DatedDeletion", &Offer<CHBCIBPDLoeschungEinzelTerminUeberweisung>, &AddDatedDeletion, true},
    {"StandingOrderDeletion", &Offer<CHBCIBPDLoeschungDauerauftragUeberweisung>, &AddStandingDeletion, true},
    {"DatedTransferWithAnUnlistedKey", &Offer<CHBCIBPDEinzelTerminUeberweisung>, &AddDatedTransfer, false},
};

class HeldOrderFullCheck : public TerminTest, public testing::WithParamInterface<FullCheckCase> {};

// Puts in the parameters, adds one order and runs the full check on it. The same unlisted key must
// stop a new transfer and let the two deletions through.
TEST_P(HeldOrderFullCheck, TextKeysAreAskedOnlyOfNewOrders)
{
    const FullCheckCase& c = GetParam();
    // The parameters come before the order, as other orders here take their version and limits
    // from them when they are added.
    c.addParameter(*this);
    int reference = 0;
    ASSERT_EQ(c.addOrder(&Job(), &reference), 0);
    // Emptied after adding, so that what the log holds afterwards comes from the full check alone.
    CHBCIElementErrorLog::Clear();
    EXPECT_EQ(OrderOf(&reference).IsValid(true), c.valid);
    // The refusal must be the one about the text key: 3900 is expected exactly in the row that is
    // not valid, so another cause would be noticed.
    EXPECT_EQ(CHBCIElementErrorLog::Contains(3900), !c.valid);
}

INSTANTIATE_TEST_SUITE_P(Orders, HeldOrderFullCheck, testing::ValuesIn(kFullCheckCases),
                         [](const testing::TestParamInfo<FullCheckCase>& info) { return std::string(info.param.name); });

} // namespace

}  // namespace UHBCITerminTransfer_test
