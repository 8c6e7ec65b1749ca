// National standing orders: the checks of the details and suspension
// groups, which stock answer a deletion or lookup takes, the completion of
// stock answers, deletions that ask a stock query first, the entries with
// their conversions, and the standing orders a bank actually sent
// (../shared/data/fints/, read in place).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "OrdersAnswerTools.h"
#include "UHBCIDauerauftragTransfer.h"
#include "ZentavoTestPaths.h"

namespace UHBCIDauerauftragTransfer_test {

using namespace orderstest;

namespace {

// One standing order as the bank lists it (HIDAB version 4).
struct Listed {
    // The defaults describe the same standing order as the defaults of Order below, so an
    // unchanged pair is an exact match. Change them together, or the match cases lose their
    // meaning.
    std::string own = kOwn;
    std::string ownBank = kBank;
    std::string name = "MEIER";
    std::string name2;
    std::string amount = "100,";
    std::string purpose = "MIETE";
    std::string id;
    // First date, unit, interval and day, joined by colons; a last date may follow as a fifth
    // part.
    std::string details = "20270101:M:1:1";

    // Writes the order as the complete segment a bank would send, closing apostrophe included.
    // Empty fields keep their separators, so name2 or id may be empty without moving the elements
    // behind them. Values go in unescaped and so must not contain a plus sign, colon or
    // apostrophe.
    std::string Wire() const
    {
        return "HIDAB:4:4:3+" + own + "::280:" + ownBank + "+" + kPayee + "::280:" + kPayeeBank + "+" + name + "+" +
               name2 + "+" + amount + ":EUR+52+000+" + purpose + "++" + id + "+" + details + "'";
    }
};

Listed WithId(Listed listed, const std::string& id)
{
    listed.id = id;
    return listed;
}

// The standing-order data the entries take, as one record.
struct Order {
    std::string name = "MEIER";
    std::string purpose = "MIETE";
    int32_t first = Date(2027, 1, 1);
    // 0 means that there is no last date.
    int32_t last = 0;
    std::string unit = "M";
    int32_t interval = 1;
    int32_t day = 1;
    std::string id;
    std::string sub;
};

// Calls an entry with the arguments that setting up, deleting and looking up have in common; the
// tail takes what an entry wants beyond them, such as the identification to delete or the buffer
// for the one found. The temporary strings live until the call has returned, so their Pascal
// pointers are valid throughout it. The amount is fixed at 100.0, which equals the "100," of
// Listed.
template <class Entry, class... Tail>
int32_t CallWithOrder(Entry entry, CHBCIJob* job, void* refCon, const Order& o, Tail... tail)
{
    return entry(job, refCon, S(kOwn).Pascal(), kCountry, S(kBank).Pascal(), S(o.sub).Pascal(), S(kPayee).Pascal(),
                 kCountry, S(kPayeeBank).Pascal(), S(o.name).Pascal(), 100.0, S("EUR").Pascal(), S("52").Pascal(),
                 S("000").Pascal(), S(o.purpose).Pascal(), o.first, o.last, S(o.unit).Pascal(), o.interval, o.day,
                 tail...);
}

class DauerauftragTest : public OrdersWithAnswersTest {
protected:
    // Adds a stock query for the test account and returns its segment, so that a test can feed it
    // answers. The refCon must be unique within the job, since the segment is found again by it. A
    // segment of another kind makes the cast throw and ends the test.
    CHBCIBestandAbfrageDauerauftragUeberweisung& Query(void* refCon, const std::string& id = "")
    {
        EXPECT_EQ(HBCIAddDauerauftragBestand(&Job(), refCon, S(kOwn).Pascal(), kCountry, S(kBank).Pascal(), nullptr,
                                             S(id).Pascal()),
                  0);
        return dynamic_cast<CHBCIBestandAbfrageDauerauftragUeberweisung&>(OrderOf(refCon));
    }
};

// ---- which standing order a deletion or lookup takes

struct MatchCase {
    const char* name;
    Order order;
    std::vector<Listed> answers;
    const char* expected;
};

// Fits every default but the spelling of the own account, so it is accepted just when no exact
// answer is there.
Listed Tolerant()
{
    Listed listed;
    listed.own = "01234567"; // the same account, written otherwise
    return listed;
}

// Replaces the whole details group, so unit, interval, day and last date can be varied by one
// string.
Listed OtherDetails(const std::string& details)
{
    Listed listed;
    listed.details = details;
    return listed;
}

Order WithLastDate()
{
    Order order;
    order.last = Date(2027, 12, 1);
    return order;
}

Order WithId(const std::string& id)
{
    Order order;
    order.id = id;
    return order;
}

// An exact answer wins even behind a tolerant one: T1 comes first, X has interval 2 and drops out,
// and E3 in third place is taken. Among equally tolerant answers the first wins. A last date has
// to agree as well, so an order with one does not fit a listing without, while the same date on
// both sides does. Another unit or an amount of 100,01 rules an answer out altogether.
const std::vector<MatchCase> kMatchCases = {
    {"ExactAtThreeBeatsTolerantAtOne",
     {},
     {WithId(Tolerant(), "T1"), WithId(OtherDetails("20270101:M:2:1"), "X"), WithId(Listed{}, "E3")},
     "E3"},
    {"TwoTolerantGiveTheFirst", {}, {WithId(Tolerant(), "T1"), WithId(Tolerant(), "T2")}, "T1"},
    {"LastDateOnlyDiffersNeverMatches", WithLastDate(), {WithId(Listed{}, "E")}, ""},
    {"SameLastDateMatches", WithLastDate(), {WithId(OtherDetails("20270101:M:1:1:20271201"), "L")}, "L"},
    {"OtherUnitNeverMatches", {}, {WithId(OtherDetails("20270101:W:1:1"), "W")}, ""},
    {"OtherAmountNeverMatches", {}, {[] { Listed l = WithId(Listed{}, "A"); l.amount = "100,01"; return l; }()}, ""},
};

class DauerauftragMatch : public DauerauftragTest, public testing::WithParamInterface<MatchCase> {};

// Runs each case twice, through a deletion and through the lookup entry, so that the two cannot
// drift apart in what they take for the same standing order.
TEST_P(DauerauftragMatch, DeletionAndLookupTakeTheSameAnswer)
{
    const MatchCase& c = GetParam();
    std::vector<std::string> wires;
    for (const Listed& listed : c.answers)
        wires.push_back(listed.Wire());

    int deletionRef = 0;
    // The empty identification in the tail is what makes the deletion ask for a stock query first.
    ASSERT_EQ(CallWithOrder(HBCIAddDauerauftragLoeschung, &Job(), &deletionRef, c.order, S("").Pascal()), 0);
    auto& deletion = dynamic_cast<CHBCILoeschungDauerauftragUeberweisung&>(OrderOf(&deletionRef));
    ASSERT_TRUE(deletion.NeedsBestandAbfrage());
    // The counting pointer takes over the new query and releases it at the end of the test; it is
    // not one of the job's orders.
    CRefCountingPtr_AC<CHBCIBestandsAbfrageSegment> query(deletion.CreateBestandAbfrage());
    ASSERT_NE(query.Get(), nullptr);
    EXPECT_EQ(T(query->GetSegmentCode()), "HKDAB");
    // The query serves as its own refCon, so it cannot be confused with a refCon that the caller
    // gave to an order.
    EXPECT_EQ(query->GetRefCon(), query.Get());
    Answer(*query, wires);
    // Copies the identification of the fitting answer into the deletion. Without a fitting answer
    // it stays empty.
    deletion.ApplyBestandAbfrage(*query);
    EXPECT_EQ(T(deletion.GetAuftragsIdentifikation()), c.expected);

    // The second half asks through a query in the job itself, found by its refCon.
    int queryRef = 0;
    Answer(Query(&queryRef), wires);
    // Filled beforehand so that a lookup without a result is seen to clear the buffer and not just
    // to return an error.
    CStr255_AC id("stale");
    EXPECT_EQ(CallWithOrder(HBCIFindDauerauftragID, &Job(), &queryRef, c.order, id.Pascal()),
              std::string(c.expected).empty() ? kNoSuchAnswer : 0);
    EXPECT_EQ(T(id), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Answers, DauerauftragMatch, testing::ValuesIn(kMatchCases),
                         [](const testing::TestParamInfo<MatchCase>& info) { return std::string(info.param.name); });

TEST_F(DauerauftragTest, APresentIdentificationIsNeverReplaced)
{
    int reference = 0;
    // The tail gives the deletion its identification from the start.
    ASSERT_EQ(CallWithOrder(HBCIAddDauerauftragLoeschung, &Job(), &reference, WithId("KEEP"), S("KEEP").Pascal()), 0);
    auto& deletion = dynamic_cast<CHBCILoeschungDauerauftragUeberweisung&>(OrderOf(&reference));
    EXPECT_FALSE(deletion.NeedsBestandAbfrage());
    // A query can still be made when it is not needed, and it then asks for that one
    // identification.
    CRefCountingPtr_AC<CHBCIBestandsAbfrageSegment> query(deletion.CreateBestandAbfrage());
    EXPECT_EQ(T(dynamic_cast<CHBCIBestandAbfrageDauerauftragUeberweisung&>(*query).fAuftragsIdentifikation.GetValue()),
              "KEEP");
    // This answer fits in all details, so a deletion without an identification would take OTHER
    // from it.
    Answer(*query, {WithId(Listed{}, "OTHER").Wire()});
    deletion.ApplyBestandAbfrage(*query);
    EXPECT_EQ(T(deletion.GetAuftragsIdentifikation()), "KEEP");
}

TEST_F(DauerauftragTest, DeletionsForOneAccountShareOneQuery)
{
    int first = 0;
    int second = 0;
    Order other;
    other.purpose = "STROM";
    ASSERT_EQ(CallWithOrder(HBCIAddDauerauftragLoeschung, &Job(), &first, Order{}, S("").Pascal()), 0);
    ASSERT_EQ(CallWithOrder(HBCIAddDauerauftragLoeschung, &Job(), &second, other, S("").Pascal()), 0);
    // Two deletions for the same account need one query between them; the plan pairs each deletion
    // with the slot of the query that serves it.
    PlannedQueries plan = PlanQueries(Job());
    ASSERT_EQ(plan.queries.size(), 1U);
    Listed strom = WithId(Listed{}, "S");
    strom.purpose = "STROM";
    // The STROM order is listed first although its deletion was added second. Taking the answers
    // by position would therefore give both deletions the wrong identification.
    Answer(*plan.queries[0], {strom.Wire(), WithId(Listed{}, "M").Wire()});
    for (auto& [deletion, slot] : plan.deletions)
        deletion->ApplyBestandAbfrage(*plan.queries[slot]);
    const auto idOf = [&](void* refCon) {
        return T(dynamic_cast<CHBCILoeschungDauerauftragUeberweisung&>(OrderOf(refCon)).GetAuftragsIdentifikation());
    };
    EXPECT_EQ(idOf(&first), "M");
    EXPECT_EQ(idOf(&second), "S");
}

// ---- checks

struct CheckCase {
    const char* name;
    Order order;
    // The parameter names the allowed range, such as ">0" for an interval of 0.
    const char* parameter; // of the 9210 filed; empty: valid
};

// Builds a changed order in one expression for the table below. It takes a plain function pointer,
// so the lambdas must not capture.
Order With(void (*change)(Order&))
{
    Order order;
    change(order);
    return order;
}

// The interval and the day must be above 0, and the unit must be M or W. A last date may be given
// or left out.
const CheckCase kCheckCases[] = {
    {"IntervalZero", With([](Order& o) { o.interval = 0; }), ">0"},
    {"DayZero", With([](Order& o) { o.day = 0; }), ">0"},
    {"UnitQ", With([](Order& o) { o.unit = "Q"; }), "M, W"},
    {"WeeklyWithoutLastDate", With([](Order& o) { o.unit = "W"; }), ""},
    {"WithLastDate", WithLastDate(), ""},
};

class DauerauftragChecks : public DauerauftragTest, public testing::WithParamInterface<CheckCase> {};

TEST_P(DauerauftragChecks, DetailsAreCheckedBeforeSending)
{
    const CheckCase& c = GetParam();
    int reference = 0;
    // The entry accepts wrong details too and returns 0. They are found by the check that runs
    // before sending.
    ASSERT_EQ(CallWithOrder(HBCIAddDauerauftrag, &Job(), &reference, c.order), 0);
    auto& order = dynamic_cast<CHBCIDauerauftragUeberweisung&>(OrderOf(&reference));
    CHBCIElementErrorLog::Clear();
    // Checks the details group alone, so that faults elsewhere in the segment cannot blur the
    // result.
    const bool valid = order.fDetails.IsValid(true);
    EXPECT_EQ(valid, std::string(c.parameter).empty());
    if (!valid) {
        ASSERT_FALSE(CHBCIElementErrorLog::Entries().empty());
        EXPECT_EQ(CHBCIElementErrorLog::Entries().front().code, 9210);
        EXPECT_EQ(T(CHBCIElementErrorLog::Entries().front().parameter), c.parameter);
    }
}

INSTANTIATE_TEST_SUITE_P(Details, DauerauftragChecks, testing::ValuesIn(kCheckCases),
                         [](const testing::TestParamInfo<CheckCase>& info) { return std::string(info.param.name); });

TEST_F(DauerauftragTest, BothIntervalAndDayAreReported)
{
    int reference = 0;
    Order order;
    order.interval = 0;
    order.day = 0;
    ASSERT_EQ(CallWithOrder(HBCIAddDauerauftrag, &Job(), &reference, order), 0);
    CHBCIElementErrorLog::Clear();
    EXPECT_FALSE(dynamic_cast<CHBCIDauerauftragUeberweisung&>(OrderOf(&reference)).fDetails.IsValid(true));
    // The check goes on after the first fault, so the user learns of both at once.
    EXPECT_EQ(CHBCIElementErrorLog::Count(), 2U);
}

TEST_F(DauerauftragTest, SuspensionAmountMustBeAboveZero)
{
    CHBCIDauerauftragAussetzung aussetzung(nullptr, HBCIElementArgs::kDEG, HBCIElementArgs::kOptional, true);
    aussetzung.fAussetzen.SetValue('J');
    // Flag and currency are already right. The second half changes nothing but the amount, from 0
    // to 5, so the verdict can depend on nothing else.
    aussetzung.fBetrag.fWert.SetValue(0.0);
    aussetzung.fBetrag.fWaehrung.SetValue(S("EUR"));
    CHBCIElementErrorLog::Clear();
    EXPECT_FALSE(aussetzung.IsValid(true));
    ASSERT_FALSE(CHBCIElementErrorLog::Entries().empty());
    EXPECT_EQ(T(CHBCIElementErrorLog::Entries().front().parameter), ">0");
    aussetzung.fBetrag.fWert.SetValue(5.0);
    // The entry from the first check would otherwise stay in the log.
    CHBCIElementErrorLog::Clear();
    EXPECT_TRUE(aussetzung.IsValid(true));
}

// ---- entries

struct VersionCase {
    const char* name;
    // The order is built in the version of the parameter the bank sent, so this number is also the
    // expected segment version.
    int32_t parameterVersion; // HIDAES offered by the bank
    bool withUnterkonto;
    int32_t members; // after the head
};

// Version 3 has no place for the subaccount and drops it without an error; versions 4 and 5 carry
// it. Version 5 has lost the suspension group, which leaves two members.
const VersionCase kVersionCases[] = {
    // transfer group, details, suspension
    {"Version3", 3, false, 3},
    {"Version4", 4, true, 3},
    // transfer group and details only
    {"Version5", 5, true, 2},
};

class DauerauftragVersions : public DauerauftragTest, public testing::WithParamInterface<VersionCase> {};

TEST_P(DauerauftragVersions, EntryFillsWhatTheVersionCarries)
{
    const VersionCase& c = GetParam();
    // Has to be there before the entry is called, because the entry takes the segment version from
    // it.
    AddParameter<CHBCIBPDDauerauftragUeberweisung>(c.parameterVersion).fMaxVerwendungszweckzeilen.SetValue(2);
    Order order;
    order.sub = "01";
    order.unit = "MM"; // two characters: ignored
    // 40 characters. The first 27, up to and including the 0, fit the first name field, and the
    // remaining 13 go to the second.
    order.name = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789ABCD";
    int reference = 0;
    ASSERT_EQ(CallWithOrder(HBCIAddDauerauftrag, &Job(), &reference, order), 0);
    auto& segment = dynamic_cast<CHBCIDauerauftragUeberweisung&>(OrderOf(&reference));
    EXPECT_EQ(segment.GetSegmentVersion(), c.parameterVersion);
    // The segment head is counted as an element and is taken off.
    EXPECT_EQ(segment.GetElementCount() - 1, c.members);
    EXPECT_EQ(T(segment.fTransfer.GetEigenkonto().fUnterkontomerkmal.GetValue()), c.withUnterkonto ? "01" : "");
    // A unit that is not exactly one character is left unset and not cut to its first letter, so
    // "MM" does not turn into a monthly order.
    EXPECT_FALSE(segment.fDetails.fZeiteinheit.IsAvailable());
    // Up to version 4 the transfer group has a date element of its own; in version 5 the dates are
    // in the details alone.
    EXPECT_EQ(segment.fTransfer.HasDatum(), c.parameterVersion <= 4);
    EXPECT_EQ(segment.fDetails.fErsteAusfuehrung.GetLong(), Date(2027, 1, 1));
    EXPECT_EQ(T(segment.fTransfer.fName2.GetValue()), "123456789ABCD");
}

INSTANTIATE_TEST_SUITE_P(Bank, DauerauftragVersions, testing::ValuesIn(kVersionCases),
                         [](const testing::TestParamInfo<VersionCase>& info) { return std::string(info.param.name); });

TEST_F(DauerauftragTest, DeletionPurposeKeepsTwoLines)
{
    // The bank allows 14 lines, so a shorter purpose further down must come from the deletion's
    // own limit.
    AddParameter<CHBCIBPDDauerauftragUeberweisung>(5).fMaxVerwendungszweckzeilen.SetValue(14);
    Order order;
    order.purpose = "EINS\rZWEI\rDREI";
    int setUp = 0;
    int deletion = 0;
    // Cleared once for both calls. The setup comes first because it must leave no 3030 behind; the
    // one found afterwards then belongs to the deletion, which drops the third line and reports
    // it.
    CHBCIElementErrorLog::Clear();
    ASSERT_EQ(CallWithOrder(HBCIAddDauerauftrag, &Job(), &setUp, order), 0);
    EXPECT_FALSE(CHBCIElementErrorLog::Contains(3030));
    ASSERT_EQ(CallWithOrder(HBCIAddDauerauftragLoeschung, &Job(), &deletion, order, S("ID").Pascal()), 0);
    EXPECT_TRUE(CHBCIElementErrorLog::Contains(3030));
    EXPECT_EQ(T(dynamic_cast<CHBCITransfer&>(OrderOf(&deletion)).fTransfer.fVerwendungszweck.Get()), "EINS\rZWEI");
    EXPECT_EQ(T(dynamic_cast<CHBCITransfer&>(OrderOf(&setUp)).fTransfer.fVerwendungszweck.Get()),
              "EINS\rZWEI\rDREI");
}

TEST_F(DauerauftragTest, StockReaderJoinsNamesAndCompletesTheBankCode)
{
    int reference = 0;
    CHBCIBestandAbfrageDauerauftragUeberweisung& query = Query(&reference);
    Listed listed = WithId(Listed{}, "ID-1");
    // Two name fields that the reader joins without a blank, giving AB.
    listed.name = "A";
    listed.name2 = "B";
    // An answer without a bank code takes that of the query. The second answer has its own, and
    // that one must be kept.
    listed.ownBank = "";
    Listed withBank = WithId(Listed{}, "ID-2");
    withBank.ownBank = "99999999";
    Answer(query, {listed.Wire(), withBank.Wire()});
    query.ReportExecutionStatus(nullptr, 0);

    CStr255_AC account, bank, sub, payeeAccount, payeeBank, name, currency, key, ext, purpose, unit, id;
    int32_t country = 0, payeeCountry = 0, date = 0, first = 0, last = 0, interval = 0, day = 0;
    double amount = 0;
    // The output variables are captured by reference, so after each call they show what that
    // answer wrote, or what an earlier call left there.
    const auto read = [&](int32_t index) {
        return HBCIGetDauerauftragBestandAntwort(&Job(), &reference, index, account.Pascal(), &country, bank.Pascal(),
                                                 sub.Pascal(), payeeAccount.Pascal(), &payeeCountry,
                                                 payeeBank.Pascal(), name.Pascal(), &amount, currency.Pascal(),
                                                 key.Pascal(), ext.Pascal(), purpose.Pascal(), &date, &first, &last,
                                                 unit.Pascal(), &interval, &day, id.Pascal());
    };
    ASSERT_EQ(read(1), 0);
    EXPECT_EQ(T(name), "AB");
    EXPECT_EQ(T(bank), kBank);
    EXPECT_EQ(T(unit), "M");
    EXPECT_EQ(T(id), "ID-1");
    ASSERT_EQ(read(2), 0);
    EXPECT_EQ(T(bank), "99999999");
    // Past the last answer the reader returns an error and leaves the outputs alone, so the
    // identification is still that of the second answer.
    EXPECT_EQ(read(3), kNoSuchAnswer);
    EXPECT_EQ(T(id), "ID-2");

    // A query that has received no answers gives the same error already at index 1.
    int empty = 0;
    Query(&empty);
    EXPECT_EQ(HBCIGetDauerauftragBestandAntwort(&Job(), &empty, 1, account.Pascal(), &country, bank.Pascal(),
                                                sub.Pascal(), payeeAccount.Pascal(), &payeeCountry,
                                                payeeBank.Pascal(), name.Pascal(), &amount, currency.Pascal(),
                                                key.Pascal(), ext.Pascal(), purpose.Pascal(), &date, &first, &last,
                                                unit.Pascal(), &interval, &day, id.Pascal()),
              kNoSuchAnswer);
}

// ---- recorded standing orders

const std::filesystem::path kRecordedStock =
    std::filesystem::path(zentavo_test_paths::SharedDataDir()) / "fints" / "hbci4java-anon-02-response.txt";

// Cuts every segment with the given code out of a recorded message, in the order sent. A missing
// file gives an empty list.
std::vector<std::string> SegmentsOf(const std::filesystem::path& file, const std::string& code)
{
    std::ifstream in(file, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string message = buffer.str();
    std::vector<std::string> segments;
    // The colon keeps a longer code with the same beginning from matching. The search goes on one
    // character behind the last hit, so it moves forward each time and ends.
    for (std::size_t at = message.find(code + ":"); at != std::string::npos; at = message.find(code + ":", at + 1)) {
        const std::size_t end = message.find('\'', at);
        // A segment without its closing apostrophe is not complete and is dropped.
        if (end == std::string::npos)
            break;
        // The + 1 keeps the apostrophe, as in the segments that Listed builds.
        segments.push_back(message.substr(at, end - at + 1));
    }
    return segments;
}

struct RecordedOrder {
    double amount;
    // Just the beginning is compared. The text may contain a carriage return, which separates the
    // purpose lines.
    const char* purposeStart;
    const char* id;
    int32_t date;
    int32_t first;
    int32_t interval;
};

// In the order the bank sent them. The identifications have gaps, so an index and an
// identification are different things: the second order has "3" and the tenth "15". The sixth is
// the one that runs every 12 months; the others run monthly.
const RecordedOrder kRecordedOrders[] = {
    {1.0, "WIRTSCHAFTSGELDUND SONSTIGE\rS", "1", Date(2012, 4, 2), Date(2008, 9, 1), 1},
    {2.0, "AUTO", "3", Date(2012, 4, 2), Date(2003, 6, 1), 1},
    {3.0, "HAUSKONTO", "4", Date(2012, 4, 2), Date(2009, 11, 1), 1},
    {4.0, "URLAUB", "5", Date(2012, 4, 2), Date(2002, 2, 1), 1},
    {5.0, "KLEIDER", "6", Date(2012, 4, 2), Date(2003, 6, 1), 1},
    {6.0, "artiges (17), easy-ms(17),\rk62 (20) MX-backup Jahresg", "10", Date(2012, 11, 1), Date(2009, 11, 1), 12},
    {7.0, "Taschengeld f", "11", Date(2012, 4, 2), Date(2012, 1, 1), 1},
    {8.0, "Ausgleich Wohnungskonto", "12", Date(2012, 4, 2), Date(2012, 2, 1), 1},
    {9.0, "Essensgeld", "14", Date(2012, 4, 2), Date(2009, 2, 1), 1},
    {10.0, "Taschengeld Sarah", "15", Date(2012, 4, 2), Date(2012, 1, 1), 1},
};

TEST_F(DauerauftragTest, RecordedStockReadsAsTheBankSentIt)
{
    if (!std::filesystem::exists(kRecordedStock))
        GTEST_SKIP() << "recorded answer not found: " << kRecordedStock;
    const std::vector<std::string> wires = SegmentsOf(kRecordedStock, "HIDAB");
    // Must hold before the loop, which uses the same index for the segments and for the table.
    ASSERT_EQ(wires.size(), std::size(kRecordedOrders));
    int reference = 0;
    Answer(Query(&reference), wires);
    CStr255_AC account, bank, sub, payeeAccount, payeeBank, name, currency, key, ext, purpose, unit, id;
    int32_t country = 0, payeeCountry = 0, date = 0, first = 0, last = 0, interval = 0, day = 0;
    double amount = 0;
    for (int32_t index = 1; index <= static_cast<int32_t>(wires.size()); ++index) {
        // The entry counts answers from 1, the table from 0.
        const RecordedOrder& expected = kRecordedOrders[index - 1];
        ASSERT_EQ(HBCIGetDauerauftragBestandAntwort(&Job(), &reference, index, account.Pascal(), &country,
                                                    bank.Pascal(), sub.Pascal(), payeeAccount.Pascal(),
                                                    &payeeCountry, payeeBank.Pascal(), name.Pascal(), &amount,
                                                    currency.Pascal(), key.Pascal(), ext.Pascal(), purpose.Pascal(),
                                                    &date, &first, &last, unit.Pascal(), &interval, &day, id.Pascal()),
                  0)
            << index;
        EXPECT_EQ(T(account), "123456789");
        // The recorded account has this text in its subaccount field, and it is passed on as it
        // came.
        EXPECT_EQ(T(sub), "EUR");
        EXPECT_EQ(T(bank), "12345678");
        EXPECT_EQ(T(payeeAccount), "1234567890");
        EXPECT_EQ(amount, expected.amount);
        EXPECT_EQ(T(currency), "EUR");
        EXPECT_EQ(T(key), "52");
        EXPECT_EQ(T(ext), "000");
        // Searching backwards from position 0 can match just at the start, so 0 means that the
        // purpose begins with the expected text.
        EXPECT_EQ(T(purpose).rfind(expected.purposeStart, 0), 0U) << T(purpose);
        EXPECT_EQ(T(id), expected.id);
        EXPECT_EQ(date, expected.date);
        EXPECT_EQ(first, expected.first);
        // None of the recorded orders has a last date, which reads as 0.
        EXPECT_EQ(last, 0);
        EXPECT_EQ(T(unit), "M");
        EXPECT_EQ(interval, expected.interval);
        EXPECT_EQ(day, 1);
    }
    // One past the ten recorded orders. The error leaves the outputs as the tenth call wrote them,
    // which the identification below confirms.
    EXPECT_EQ(HBCIGetDauerauftragBestandAntwort(&Job(), &reference, 11, account.Pascal(), &country, bank.Pascal(),
                                                sub.Pascal(), payeeAccount.Pascal(), &payeeCountry,
                                                payeeBank.Pascal(), name.Pascal(), &amount, currency.Pascal(),
                                                key.Pascal(), ext.Pascal(), purpose.Pascal(), &date, &first, &last,
                                                unit.Pascal(), &interval, &day, id.Pascal()),
              kNoSuchAnswer);
    EXPECT_EQ(T(id), "15");
}

} // namespace

}  // namespace UHBCIDauerauftragTransfer_test
