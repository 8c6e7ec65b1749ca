// The objection to a SEPA direct debit: when two debit descriptions name
// the same debit, which stock answer is taken, whether a stock query is
// needed and what it asks for, and what the entry puts into the order.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "UHBCIAntwortNachricht_test_support.h"
#include "UHBCISepaLastschriftWiderspruch.h"
#include "UmsatzAbfrageTestTools.h"

using vodarur::DMYLong;
using vodarur::TimeLong;

namespace UHBCISepaLastschriftWiderspruch_test {

using namespace umsatztest;

namespace {

using Debit = CHBCIAntwortBestandSepaLastschriftWiderspruch;

// A stock answer for the debit of 1.3.2024 over 12,50 EUR; `change` alters it.
std::unique_ptr<Debit> NewDebit(const std::function<void(Debit&)>& change = {})
{
    // The base debit has a date but no time and no SEPA reference. A change that sets either one
    // therefore produces a field present on one side only.
    auto debit = std::make_unique<Debit>(1, nullptr);
    debit->fKonto.SetIBANBIC(S("DE02120300000000202051"), S("BYLADEM1001"));
    debit->fZeitpunkt.fDatum.SetDate(DMYLong(int16_t(2024), 3, 1));
    debit->fBetrag.fWert.SetValue(12.5);
    debit->fBetrag.fWaehrung.SetValue(S("EUR"));
    debit->fGlaeubigerKonto.SetIBANBIC(S("DE89370400440532013000"), S("COBADEFFXXX"));
    debit->fGlaeubigerName.SetValue(S("MUELLER + CO"));
    debit->fMandatsReferenz.SetValue(S("M-1"));
    debit->fVerwendungszweck.SetValue(S("Beitrag Maerz"));
    // An empty std::function tests as false, so the default argument and the {} of the Identical
    // case both leave the base debit as built.
    if (change)
        change(*debit);
    return debit;
}

// One row of the comparison table. The order side stays the unchanged base debit; flags say
// whether the two sides may be the same debit and whether they match in full.
struct SameCase {
    const char* name;
    std::function<void(Debit&)> change; // applied to the answer side
    bool compatible;
    bool exact;
};

// A field filled on one side only costs exactness but not compatibility, as with the reference
// E2E-7. Two filled values that differ contradict each other: 12.51 against 12.5 gives false for
// both flags. The creditor name is looser, since a similar spelling stays compatible and trailing
// blanks keep even the exact match. The escape \x9F ends before the l, which is no hex digit.
const std::vector<SameCase> kSameCases = {
    {"Identical", {}, true, true},
    {"NameOnlySimilar", [](Debit& d) { d.fGlaeubigerName.SetValue(S("M\x9Fller & Co.")); }, true, false},
    {"TrailingBlanksDoNotCount", [](Debit& d) { d.fGlaeubigerName.SetValue(S("MUELLER + CO   ")); }, true, true},
    {"ReferenceOnOneSideOnly", [](Debit& d) { d.fSepaReferenz.SetValue(S("E2E-7")); }, true, false},
    {"TimeOnOneSideOnly", [](Debit& d) { d.fZeitpunkt.fZeit.SetTime(TimeLong(8, 0, 0)); }, true, false},
    {"OtherAmount", [](Debit& d) { d.fBetrag.fWert.SetValue(12.51); }, false, false},
    {"OtherDate", [](Debit& d) { d.fZeitpunkt.fDatum.SetDate(DMYLong(int16_t(2024), 3, 2)); }, false, false},
    {"OtherMandate", [](Debit& d) { d.fMandatsReferenz.SetValue(S("M-2")); }, false, false},
    {"OtherCreditorAccount",
     [](Debit& d) { d.fGlaeubigerKonto.SetIBANBIC(S("DE44500105175407324931"), S("INGDDEFFXXX")); }, false, false},
    {"OtherName", [](Debit& d) { d.fGlaeubigerName.SetValue(S("MEYER")); }, false, false},
};

// The parameter is an index into kSameCases, so test body and name generator look up the same row.
class MeansSame : public UmsatzAbfrageTest, public testing::WithParamInterface<std::size_t> {};

TEST_P(MeansSame, ComparesMemberByMember)
{
    const SameCase& c = kSameCases[GetParam()];
    const auto order = NewDebit();
    const auto answer = NewDebit(c.change);
    // The flag starts as the opposite of the expected value, so a MeansSame that left it untouched
    // would fail here. For incompatible debits this also demands that it is set to false.
    bool exact = !c.exact;
    EXPECT_EQ(answer->MeansSame(*order, exact), c.compatible);
    EXPECT_EQ(exact, c.exact);
}

// Range excludes its end, so ten rows give the indexes 0 to 9, and a row added to the table is run
// without further changes.
INSTANTIATE_TEST_SUITE_P(Debits, MeansSame, testing::Range<std::size_t>(0, kSameCases.size()),
                         [](const testing::TestParamInfo<std::size_t>& info) {
                             // Googletest takes this as part of the test name, so a row's name
                             // must be unique in its table and made of letters and digits.
                             return std::string(kSameCases[info.param].name);
                         });

// One search over a list of stock answers. Each entry of the list is a change applied to a fresh
// base debit.
struct FindCase {
    const char* name;
    std::vector<std::function<void(Debit&)>> answers; // null entry: a segment of another kind
    int expected;                                     // 1-based, 0: none
    bool exact;
};

// This does nothing to the debit but is not an empty function. The distinction matters, because an
// empty entry makes the test insert a segment of another kind.
const std::function<void(Debit&)> kExact = [](Debit&) {};
// The reference stands on the answer side only, which makes the answer compatible but not exact.
// These three functions must be defined above kFindCases, which copies them while it is
// initialised.
const std::function<void(Debit&)> kCompatible = [](Debit& d) { d.fSepaReferenz.SetValue(S("E2E-7")); };
const std::function<void(Debit&)> kOther = [](Debit& d) { d.fBetrag.fWert.SetValue(99.0); };

// In the first row answer 1 is compatible, 2 contradicts and 3 is exact, so the search must pass
// over its early candidate and return 3. In the last row the foreign segment at place 2 ends the
// search, and the exact answer at place 3 is not reached.
const std::vector<FindCase> kFindCases = {
    {"ExactWinsOverAnEarlierCompatibleOne", {kCompatible, kOther, kExact}, 3, true},
    {"EarliestCompatibleWithoutExact", {kOther, kCompatible, kCompatible}, 2, false},
    {"NoneMatches", {kOther}, 0, false},
    {"StopsAtTheFirstOtherSegment", {kOther, nullptr, kExact}, 0, false},
};

class FindStockAnswer : public UmsatzAbfrageTest, public testing::WithParamInterface<std::size_t> {};

TEST_P(FindStockAnswer, FirstExactElseFirstCompatible)
{
    const FindCase& c = kFindCases[GetParam()];
    // The vector holds the segments until the end of the test, because the result is compared as a
    // raw pointer into it.
    std::vector<CRefCountingPtr_AC<CHBCISegment>> answers;
    for (const auto& change : c.answers) {
        if (change)
            answers.emplace_back(NewDebit(change).release());
        else
            answers.emplace_back(CreateRegisteredSegment("HIKAZ", 6, nullptr));
    }
    const auto reference = NewDebit();
    bool exact = !c.exact;
    const Debit* found = FindAntwortSegment(
        [&](int32_t index) -> const CHBCISegment* {
            // Indexes start at 1 and a null pointer marks the end: with three answers, index 3
            // reads answers[2] and index 4 yields null. There is no check for an index below 1.
            return index <= static_cast<int32_t>(answers.size()) ? answers[static_cast<std::size_t>(index - 1)].Get()
                                                                 : nullptr;
        },
        *reference, exact);
    // The comparison is by address, not by content. In the second row answers 2 and 3 are equal in
    // content, so only the address shows that the earlier one was taken.
    const CHBCISegment* expected =
        c.expected == 0 ? nullptr : answers[static_cast<std::size_t>(c.expected - 1)].Get();
    EXPECT_EQ(found, expected);
    EXPECT_EQ(exact, c.exact);
}

INSTANTIATE_TEST_SUITE_P(Answers, FindStockAnswer, testing::Range<std::size_t>(0, kFindCases.size()),
                         [](const testing::TestParamInfo<std::size_t>& info) {
                             return std::string(kFindCases[info.param].name);
                         });

// ---- the order

CStr255_AC DropHashes(const unsigned char* text)
{
    // The filter receives a short string with a leading length byte, not a zero-terminated one, so
    // it is wrapped before its characters are read. Dropping characters cannot make it longer, so
    // the result fits a short string again.
    const CStr255_AC given(text);
    std::string kept;
    for (char c : given.View())
        if (c != '#')
            kept += c;
    return S(kept);
}

// The fixture for orders entered through the application's entry function. It installs a text
// filter with a visible effect, so the wire form shows which texts went through it.
class Widerspruch : public UmsatzAbfrageTest {
protected:
    void SetUp() override
    {
        UmsatzAbfrageTest::SetUp();
        // The setting outlives a single test, so the previous filter is kept and put back in
        // TearDown. Without that, later tests would lose their hash signs too.
        fPreviousFilter = SetSepaTextFilter(&DropHashes);
        Host().knowsIBAN = true;
    }
    void TearDown() override
    {
        SetSepaTextFilter(fPreviousFilter);
        UmsatzAbfrageTest::TearDown();
    }

    // Enters the fixed debit with the given amount and identification and returns the entry's
    // result code, 0 for success. Creditor name and purpose contain a # for the filter to remove.
    int32_t Add(double amount, const char* identification = "")
    {
        // The variable part takes short-string pointers, as the application passes them.
        const CStr255_AC purpose = S("Beitrag#");
        const CStr255_AC sepaReference = S("E2E-7");
        const CStr255_AC mandate = S("M-1");
        const CStr255_AC creditorId = S("DE98ZZZ09999999999");
        const CStr255_AC ident = S(identification);
        const CStr255_AC empty = S("");
        // The date is packed as year, month and day: 0x07E8 is 2024, followed by 03 and 01. The
        // time -1 means none, and the wire form shows the date alone. Arguments in a variable part
        // are not converted to a parameter type, so they must already have the expected one.
        return HBCIAddSepaLastschriftWiderspruch(
            &Job(), &reference, S("1234567"), kCountry, S(kBank), S(""), S("DE89370400440532013000"),
            S("COBADEFFXXX"), S("M#ueller"), amount, S("EUR"), int32_t{0x07E80301}, int32_t{-1}, purpose.Pascal(),
            sepaReference.Pascal(), mandate.Pascal(), creditorId.Pascal(), ident.Pascal(), empty.Pascal(),
            empty.Pascal());
    }
    // Returns the first order of the job, counted from 1. An order must have been added before,
    // which is why the tests assert the result of Add first; a segment of another type makes the
    // cast throw.
    CHBCISepaLastschriftWiderspruch& Order()
    {
        return dynamic_cast<CHBCISepaLastschriftWiderspruch&>(*Job().GetAuftragsSegmentAt(1));
    }

    HBCISepaTextFilter fPreviousFilter = nullptr;
    // Its address, not its value, is the reference by which the order is known.
    int reference = 0;
};

TEST_F(Widerspruch, EntryFillsTheOrder)
{
    AddParameter("HIDSWS", 1);
    ASSERT_EQ(Add(12.5), 0);
    // The segment number is still 0. The amount has a decimal comma and no trailing zeros, the
    // empty sub-account leaves two colons in a row, and the empty identification at the end is not
    // sent. Name and purpose arrive as Mueller and Beitrag, without their hash signs.
    EXPECT_EQ(hbcitest::WireOf(Order()),
              "HKDSW:0:1+DE02120300000000202051:BYLADEM1001:1234567::280:12030000+20240301+12,5:EUR+"
              "DE89370400440532013000:COBADEFFXXX+Mueller++E2E-7+M-1+DE98ZZZ09999999999++Beitrag'");
    EXPECT_EQ(Order().GetRefCon(), &reference);
}

TEST_F(Widerspruch, AmountZeroIsLeftOut)
{
    AddParameter("HIDSWS", 1);
    ASSERT_EQ(Add(0.0), 0);
    EXPECT_FALSE(Order().fBetrag.IsAvailable());
    // The entry was given EUR, yet the currency must disappear together with the amount, or a
    // currency without a value would be sent.
    EXPECT_FALSE(Order().fBetrag.fWaehrung.IsAvailable());
}

TEST_F(Widerspruch, EntryFailures)
{
    // The host knows the IBAN at this point, so the missing parameters are the sole reason for the
    // failure. The next call reverses this, with parameters present and the IBAN unknown.
    EXPECT_EQ(Add(1.0), -32503) << "no SEPA settings for the order in the bank's parameters";
    AddParameter("HIDSWS", 1);
    Host().knowsIBAN = false;
    EXPECT_EQ(Add(1.0), -32532) << "the own account needs IBAN and BIC";
    // Neither failed call may leave a half-filled order in the job.
    EXPECT_EQ(Job().GetAuftragsSegmentCount(), 0);
}

struct NeedCase {
    const char* name;
    const char* flag; // "" without HIDSWS
    const char* identification;
    bool needed;
};

// A stock query is needed in a single combination: the bank's flag is N and the order has no
// identification. A given identification, the flag J or missing parameters each make it
// unnecessary.
const std::vector<NeedCase> kNeedCases = {
    {"BankWantsTheIdentification", "N", "", true},
    {"IdentificationGiven", "N", "ID-1", false},
    {"BankSendsWithout", "J", "", false},
    {"NoParameters", "", "", false},
};

class NeedsStockQuery : public Widerspruch, public testing::WithParamInterface<std::size_t> {};

TEST_P(NeedsStockQuery, ByBankAndIdentification)
{
    const NeedCase& c = kNeedCases[GetParam()];
    // The entry refuses an order without HIDSWS, so it is entered under a first set of parameters.
    // These are then replaced by the ones under test, which the order reads when it is asked.
    AddParameter("HIDSWS", 1);
    ASSERT_EQ(Add(1.0, c.identification), 0);
    CHBCIBPDListElementList::GetInstance().RemoveBank(kCountry, CKreditinstitutsCode(kBank), 300);
    // The bank's former entry has been removed from the list, so fEntry must point to the new,
    // empty one before parameters are added again.
    fEntry = new CHBCIBPDListElement(kCountry, CKreditinstitutsCode(kBank), 300, 300);
    CHBCIBPDListElementList::GetInstance().Add(fEntry);
    if (*c.flag != '\0')
        dynamic_cast<CHBCIBPDSepaLastschriftWiderspruch&>(AddParameter("HIDSWS", 1)).fOhneBestandAbfrage.SetValue(
            static_cast<unsigned char>(*c.flag));
    EXPECT_EQ(Order().NeedsBestandAbfrage(), c.needed);
}

INSTANTIATE_TEST_SUITE_P(Banks, NeedsStockQuery, testing::Range<std::size_t>(0, kNeedCases.size()),
                         [](const testing::TestParamInfo<std::size_t>& info) {
                             return std::string(kNeedCases[info.param].name);
                         });

TEST_F(Widerspruch, StockQueryForTheDebitsDateWhenTheBankAsks)
{
    AddParameter("HIDSWS", 1);
    ASSERT_EQ(Add(1.0), 0);
    // The order is entered once, while the bank's parameters are rebuilt in each pass. The two
    // queries can therefore differ only through the bank's flag.
    for (const char flag : {'J', 'N'}) {
        CHBCIBPDListElementList::GetInstance().RemoveBank(kCountry, CKreditinstitutsCode(kBank), 300);
        fEntry = new CHBCIBPDListElement(kCountry, CKreditinstitutsCode(kBank), 300, 300);
        CHBCIBPDListElementList::GetInstance().Add(fEntry);
        dynamic_cast<CHBCIBPDBestandAbfrageSepaLastschriftWiderspruch&>(AddParameter("HIDSBS", 1))
            .fNurDatum.SetValue(static_cast<unsigned char>(flag));
        CRefCountingPtr_AC<CHBCIBestandsAbfrageSegment> query(Order().CreateBestandAbfrage());
        ASSERT_NE(query.Get(), nullptr);
        // With J the debit's date serves as both start and end of the period. With N the segment
        // ends right after the account.
        const std::string dates = flag == 'J' ? "+20240301+20240301'" : "'";
        EXPECT_EQ(hbcitest::WireOf(*query),
                  "HKDSB:0:1+DE02120300000000202051:BYLADEM1001:1234567::280:12030000" + dates)
            << flag;
        // The query is its own reference and is marked as not external, so it cannot be mistaken
        // for an order the application entered.
        EXPECT_EQ(query->GetRefCon(), query.Get());
        EXPECT_FALSE(query->IsExternRefCon());
        CRefCountingPtr_AC<CHBCIBestandsAbfrageSegment> second(Order().CreateBestandAbfrage());
        EXPECT_TRUE(query->IsSameAbfrage(*second)) << "queries for one account merge";
    }
}

// ---- taking the identification from the executed stock query

// The stock answers arrive in an answer message to the query's message.
class StockAnswers : public answer_test::AnswerTestBase {
protected:
    void SetUp() override
    {
        // The segments must be registered before a test creates HKDSB or HKDSW by code.
        AnswerTestBase::SetUp();
        RegisterSepaLastschriftWiderspruchSegments();
    }

    // The query in an order message and its answer with `answers`.
    CHBCIBestandsAbfrageSegment& Query(const std::string& answers)
    {
        auto* query =
            dynamic_cast<CHBCIBestandsAbfrageSegment*>(CreateRegisteredSegment("HKDSB", 1, nullptr));
        // The order message has to exist before the answer is read, because the answers refer back
        // to a segment in it.
        MakeOrderMessage({query}, 0, false);
        ReadAnswer(answer_test::WrapMessage("HIRMG:2:2+0010::ok'" + answers, 9));
        return *query;
    }

    // An objection to the debit of 1.3.2024 over 12,50 EUR.
    CRefCountingPtr_AC<CHBCISepaLastschriftWiderspruch> Order(const char* identification)
    {
        // The values repeat those in Hidsb, so the two sides differ just in the identification and
        // in the SEPA reference, where an answer has one.
        CRefCountingPtr_AC<CHBCISepaLastschriftWiderspruch> order(
            dynamic_cast<CHBCISepaLastschriftWiderspruch*>(CreateRegisteredSegment("HKDSW", 1, nullptr)));
        order->fEigenkonto.SetIBANBIC(S("DE02120300000000202051"), S("BYLADEM1001"));
        order->fZeitpunkt.fDatum.SetDate(DMYLong(int16_t(2024), 3, 1));
        order->fBetrag.fWert.SetValue(12.5);
        order->fBetrag.fWaehrung.SetValue(S("EUR"));
        order->fGlaeubigerKonto.SetIBANBIC(S("DE89370400440532013000"), S("COBADEFFXXX"));
        order->fGlaeubigerName.SetValue(S("MUELLER"));
        order->fMandatsReferenz.SetValue(S("M-1"));
        order->fIdentifikation.SetValue(S(identification));
        return order;
    }
};

// A stock answer for that debit; `extra` comes after the mandate reference
// (creditor identifier, purpose, identification, ...).
std::string Hidsb(int number, const std::string& sepaReference, const std::string& identification)
{
    // The last number in the head names the segment being answered, 2. The return message takes
    // number 2 of the answer, so stock answers are numbered from 3. Empty elements keep their
    // separators, or the identification would move to another place.
    return "HIDSB:" + std::to_string(number) +
           ":1:2+DE02120300000000202051:BYLADEM1001+20240301+12,5:EUR+DE89370400440532013000:COBADEFFXXX+MUELLER++" +
           sepaReference + "+M-1+++" + identification + "++J'";
}

TEST_F(StockAnswers, EarliestMatchingAnswerGivesTheIdentification)
{
    // The order lacks the identification every answer carries, so no answer
    // matches exactly: the earliest one that does not contradict is taken.
    CHBCIBestandsAbfrageSegment& query = Query(Hidsb(3, "E2E-9", "ID-FIRST") + Hidsb(4, "", "ID-SECOND"));
    const auto order = Order("");
    order->ApplyBestandAbfrage(query);
    EXPECT_EQ(std::string(order->fIdentifikation.GetValue().View()), "ID-FIRST");
}

TEST_F(StockAnswers, CompatibleAnswerWhenNoneIsExact)
{
    CHBCIBestandsAbfrageSegment& query = Query(Hidsb(3, "E2E-9", "ID-COMPATIBLE"));
    const auto order = Order("");
    // The reference E2E-9 is unknown to the order but does not contradict it, so this single
    // answer is good enough to supply the identification.
    order->ApplyBestandAbfrage(query);
    EXPECT_EQ(std::string(order->fIdentifikation.GetValue().View()), "ID-COMPATIBLE");
}

TEST_F(StockAnswers, GivenIdentificationIsKept)
{
    CHBCIBestandsAbfrageSegment& query = Query(Hidsb(3, "", "ID-EXACT"));
    // The answer describes the same debit with another identification. Applying it must not
    // overwrite what the user entered.
    const auto order = Order("MINE");
    order->ApplyBestandAbfrage(query);
    EXPECT_EQ(std::string(order->fIdentifikation.GetValue().View()), "MINE");
}

} // namespace

}  // namespace UHBCISepaLastschriftWiderspruch_test
