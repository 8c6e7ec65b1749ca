// The balance, turnover and credit-card queries: the version each entry
// chooses, what the queries put on the wire, and the answers read back as
// records and parsed statements.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "CGOInterface.h"
#include "HBCIScriptedDialog.h"
#include "ParamNames.h"
#include "UHBCIAntwortNachricht_test_support.h"
#include "UHBCIText.h"
#include "UmsatzAbfrageTestTools.h"

namespace UHBCIUmsatzAbfrage_test {

using namespace umsatztest;

namespace {

// The blank and the hyphen are deliberate input: account queries send 1234567, while the
// credit-card query also repeats its number as typed.
const CStr255_AC kAccount = S("123 456-7");
const CStr255_AC kBankCode = S(kBank);
const CStr255_AC kNoSub = S("");

// ---- version choice

enum class Query { kSaldo, kUmsatz, kNeue };

// One row of the version choice. An empty list of offered versions means that the bank has sent no
// parameters for the query, and the version then depends on the HBCI version of the job.
struct VersionCase {
    const char* name;
    Query query;
    std::vector<int32_t> offered; // parameter versions the bank offers
    bool knowsIBAN;
    int32_t hbciVersion;
    int32_t expected;
};

// Gives the code of the parameter segment that belongs to a query, so that a table row can set up
// the bank for it.
const char* ParameterCode(Query q)
{
    return q == Query::kSaldo ? "HISALS" : q == Query::kUmsatz ? "HIKAZS" : "HIKANS";
}

// Version 7 is taken only when the host knows the IBAN. Without it, a bank offering 5 and 7 gets
// 5, and a bank offering 7 alone gets 6, the highest national layout. Under HBCI 2.1 without
// parameters the choice is 4, even with a known IBAN.
const std::vector<VersionCase> kVersionCases = {
    {"IbanKnownTakesTheBanksNewest", Query::kUmsatz, {5, 7}, true, 300, 7},
    {"IbanUnknownStaysNational", Query::kUmsatz, {7}, false, 300, 6},
    {"IbanUnknownTakesTheBanksBestNationalOne", Query::kUmsatz, {5, 7}, false, 300, 5},
    {"NewTurnoversLikewise", Query::kNeue, {6, 7}, false, 300, 6},
    {"BalanceWithoutParametersUnderHbci21", Query::kSaldo, {}, true, 210, 4},
    {"TurnoversWithoutParametersUnderHbci21", Query::kUmsatz, {}, false, 210, 4},
    {"NewTurnoversWithoutParametersUnderHbci21", Query::kNeue, {}, true, 210, 4},
};

class VersionChoice : public UmsatzAbfrageTest, public testing::WithParamInterface<std::size_t> {};

// Calls the entry function for the query with the shared account data. The dates reach the
// turnover query only; the balance and new-turnover entries have no parameter for them.
int32_t Add(Query q, CHBCIJob* job, void* refCon, const CStr255_AC& currency, int32_t from, int32_t to,
            uint8_t all)
{
    switch (q) {
    case Query::kSaldo:
        return HBCIAddSaldoAbfrage(job, refCon, kAccount, kCountry, kBankCode, kNoSub, currency, all);
    case Query::kUmsatz:
        return HBCIAddUmsatzAbfrage(job, refCon, kAccount, kCountry, kBankCode, kNoSub, currency, from, to, all);
    case Query::kNeue:
        return HBCIAddNeueUmsatzAbfrage(job, refCon, kAccount, kCountry, kBankCode, kNoSub, currency, all);
    }
    // Reached only by a value outside the enumeration. As it is not 0, the callers' assertions
    // would fail.
    return -1;
}

TEST_P(VersionChoice, FollowsHostAndBank)
{
    const VersionCase& c = kVersionCases[GetParam()];
    Host().knowsIBAN = c.knowsIBAN;
    // The parameters must be in place before the order is entered, because the entry fixes the
    // segment version.
    for (int32_t version : c.offered)
        AddParameter(ParameterCode(c.query), version);
    CHBCIAuftragsJob& job = Job(c.hbciVersion);
    int reference = 0;
    ASSERT_EQ(Add(c.query, &job, &reference, S("EUR"), 0, 0, 0), 0);
    ASSERT_EQ(job.GetAuftragsSegmentCount(), 1);
    CHBCIAuftragsSegment* order = job.GetAuftragsSegmentAt(1);
    EXPECT_EQ(order->GetSegmentVersion(), c.expected);
    EXPECT_EQ(order->GetRefCon(), &reference);
    // The reference came from the application, so it is marked external, unlike that of a query
    // the kernel creates for itself.
    EXPECT_TRUE(order->IsExternRefCon());
    EXPECT_EQ(Host().requests, c.expected == 7 ? 2 : 1) << "the host is asked once, and again to complete version 7";
}

INSTANTIATE_TEST_SUITE_P(Queries, VersionChoice, testing::Range<std::size_t>(0, kVersionCases.size()),
                         [](const testing::TestParamInfo<std::size_t>& info) {
                             return std::string(kVersionCases[info.param].name);
                         });

// ---- the wire form

struct WireCase {
    // The dates of a row are packed as year, month and day, with 0 for no date: 0x07E8031F is
    // 2024, 3 and 31.
    const char* name;
    Query query;
    int32_t version;
    const char* currency;
    int32_t from;
    int32_t to;
    uint8_t all;
    const char* expected; // the members after the head
};

// Version 4 has no place for a sub-account and writes one colon before 280, later versions write
// two. For turnovers it also sends the currency where version 5 has the all-accounts flag, so the
// flag of the Turnovers4 row does not appear. An absent start date leaves an empty element when an
// end date follows, but empty elements at the end are dropped.
const std::vector<WireCase> kWireCases = {
    {"Balance4CarriesTheCurrencyAfterTheFlag", Query::kSaldo, 4, "EUR", 0, 0, 0, "1234567:280:12030000+N+EUR'"},
    {"Balance5DropsTheCurrency", Query::kSaldo, 5, "EUR", 0, 0, 1, "1234567::280:12030000+J'"},
    {"AllAccountsTwoIsYes", Query::kSaldo, 6, "", 0, 0, 2, "1234567::280:12030000+J'"},
    {"Balance7WithIbanAndBic", Query::kSaldo, 7, "", 0, 0, 0,
     "DE02120300000000202051:BYLADEM1001:1234567::280:12030000+N'"},
    {"Turnovers4CurrencyAndDates", Query::kUmsatz, 4, "EUR", 0x07E80301, 0x07E8031F, 1,
     "1234567:280:12030000+EUR+20240301+20240331'"},
    {"Turnovers5NoDatesAreNotSent", Query::kUmsatz, 5, "EUR", 0, 0, 0, "1234567::280:12030000+N'"},
    {"Turnovers6OnlyTheEndDate", Query::kUmsatz, 6, "", 0, 0x07E8031F, 0, "1234567::280:12030000+N++20240331'"},
    {"NewTurnovers4", Query::kNeue, 4, "EUR", 0, 0, 0, "1234567:280:12030000+EUR'"},
    {"NewTurnovers7", Query::kNeue, 7, "", 0, 0, 1, "DE02120300000000202051:BYLADEM1001:1234567::280:12030000+J'"},
};

class QueryWire : public UmsatzAbfrageTest, public testing::WithParamInterface<std::size_t> {};

TEST_P(QueryWire, MembersInVersionOrder)
{
    const WireCase& c = kWireCases[GetParam()];
    // An IBAN is offered for version 7 alone. Without it the entry would fall back to 6 there, and
    // the version assertion below would fail.
    Host().knowsIBAN = c.version == 7;
    AddParameter(ParameterCode(c.query), c.version);
    int reference = 0;
    ASSERT_EQ(Add(c.query, &Job(), &reference, S(c.currency), c.from, c.to, c.all), 0);
    CHBCIAuftragsSegment* order = Job().GetAuftragsSegmentAt(1);
    ASSERT_EQ(order->GetSegmentVersion(), c.version);
    const std::string wire = hbcitest::WireOf(*order);
    // The order is not yet part of a message, so its segment number is 0.
    const std::string head = std::string(order->GetSegmentCode().View()) + ":0:" + std::to_string(c.version) + "+";
    EXPECT_EQ(wire, head + c.expected);
}

INSTANTIATE_TEST_SUITE_P(Queries, QueryWire, testing::Range<std::size_t>(0, kWireCases.size()),
                         [](const testing::TestParamInfo<std::size_t>& info) {
                             return std::string(kWireCases[info.param].name);
                         });

TEST_F(UmsatzAbfrageTest, CloneKeepsTheLayoutAndValues)
{
    Host().knowsIBAN = true;
    AddParameter("HIKAZS", 7);
    int reference = 0;
    ASSERT_EQ(Add(Query::kUmsatz, &Job(), &reference, S(""), 0x07E80301, 0, 1), 0);
    CHBCIAuftragsSegment* order = Job().GetAuftragsSegmentAt(1);
    CRefCountingPtr_AC<CHBCISegment> copy(order->Clone());
    // The point is set on the copy before the original is written out. If the two shared their
    // elements, the point would show up in the original as well and the comparison would fail.
    copy->SetAufsetzPunkt(S("4711"));
    const std::string original = hbcitest::WireOf(*order);
    // The closing quote is cut off and the missing elements are appended: ...+J+20240301' becomes
    // ...+J+20240301+++4711'. The first two plus signs open the empty end date and maximum, the
    // third the continuation point.
    EXPECT_EQ(hbcitest::WireOf(*copy), original.substr(0, original.size() - 1) + "+++4711'")
        << "the copy carries the continuation point after the empty to-date and maximum";
}

TEST_F(UmsatzAbfrageTest, EntryFailures)
{
    int reference = 0;
    // A missing job is reported with 100 while the host is still connected. The calls after the
    // reset have a valid job and fail for want of the host.
    EXPECT_EQ(HBCIAddSaldoAbfrage(nullptr, &reference, kAccount, kCountry, kBankCode, kNoSub, S(""), 0), 100);
    EXPECT_EQ(HBCIAddKreditkartenUmsatzAbfrage(nullptr, &reference, kAccount, kCountry, kBankCode, kNoSub, 0, 0),
              100);
    EXPECT_EQ(Job().GetAuftragsSegmentCount(), 0);
    // Disconnects the host for the rest of this test, so checks that need it have to stand above
    // this line.
    fWiring.reset();
    EXPECT_EQ(HBCIAddUmsatzAbfrage(&Job(), &reference, kAccount, kCountry, kBankCode, kNoSub, S(""), 0, 0, 0),
              -32516);
    // The handle starts with a non-zero value so that the test can see it being cleared on
    // failure. A caller could otherwise take the old value for a valid object.
    int32_t handle = 7;
    EXPECT_EQ(HBCIGetUmsaetze(&Job(), &reference, 0, 0, S(""), &handle), -32516);
    EXPECT_EQ(handle, 0);
    EXPECT_EQ(Job().GetAuftragsSegmentCount(), 0);
}

// ---- the balance answer

struct SaldoCase {
    // One balance answer and the record expected from it. Fields that are the same in all rows,
    // such as the product name, are checked in the test body.
    const char* name;
    const char* wire;
    const char* konto;
    double gebucht;
    int32_t gebuchtDatum;
    int32_t gebuchtZeit;
    std::string vorgemerktWaehrung;
    double vorgemerkt;
    int32_t vorgemerktDatum;
    double kreditlinie;
    int32_t buchungsDatum;
    int32_t buchungsZeit;
    int32_t faelligkeit;
};

// The smallest normalised double, which the record carries for an amount the bank did not send. It
// keeps a missing amount apart from a real balance of zero.
constexpr double kNA = 2.2250738585072014e-308;

// Debits become negative: D:100, is read as -100.0. Times are packed as hour, minute and second,
// so 101500 is 0x0A0F00 and 235959 is 0x173B3B. A missing time is -1, a missing date 0 and a
// missing amount kNA. Version 5 sends booking date and time as two elements, version 6 as one
// group, and both fill the same two fields.
const std::vector<SaldoCase> kSaldoCases = {
    {"Version4DebitWithoutPending", "HISAL:5:4:3+1234567:280:12030000+Giro+EUR+D:100,:EUR:20240301+++++20240302+101500'",
     "1234567", -100.0, 0x07E80301, -1, "", kNA, 0, kNA, 0x07E80302, 0x0A0F00, 0},
    {"Version5SeparateBookingDateAndDue",
     "HISAL:5:5:3+1234567::280:12030000+Giro+EUR+C:12,5:EUR:20240301:083000+D:3,:EUR:20240302+500,:EUR+++20240303+"
     "120000+20240401'",
     "1234567", 12.5, 0x07E80301, 0x081E00, "EUR", -3.0, 0x07E80302, 500.0, 0x07E80303, 0x0C0000, 0x07E80401},
    {"Version6TimeStampAndOverdraftLeftOut",
     "HISAL:5:6:3+1234567::280:12030000+Giro+EUR+C:1,:EUR:20240301++500,:EUR+++77,:EUR+20240305:235959+20240401'",
     "1234567", 1.0, 0x07E80301, -1, "", kNA, 0, 500.0, 0x07E80305, 0x173B3B, 0x07E80401},
};

class SaldoAnswer : public UmsatzAbfrageTest, public testing::WithParamInterface<std::size_t> {};

TEST_P(SaldoAnswer, FillsTheRecord)
{
    const SaldoCase& c = kSaldoCases[GetParam()];
    AnswerJob job;
    job.Add(c.wire);
    HBCISaldoRecord record;
    // The record is filled with a byte pattern first, so a field the function forgets to write
    // keeps that pattern and fails its check. Absent values must be written as well.
    std::memset(&record, 0xAB, sizeof record);
    ASSERT_EQ(HBCIGetSaldoAntwort(&job, job.Reference(), 1, &record), 0);
    EXPECT_EQ(Field(record.konto.kontonummer), c.konto);
    EXPECT_EQ(record.konto.laenderkennzeichen, kCountry);
    EXPECT_EQ(Field(record.konto.bankleitzahl), kBank);
    EXPECT_EQ(Field(record.produktName), "Giro");
    EXPECT_EQ(Field(record.kontoWaehrung), "EUR");
    EXPECT_EQ(Field(record.gebuchtWaehrung), "EUR");
    // The braces make a temporary copy of the amount, so the macro does not bind a reference to
    // the record's own field.
    EXPECT_EQ(double{record.gebuchtSaldo}, c.gebucht);
    EXPECT_EQ(record.gebuchtDatum, c.gebuchtDatum);
    EXPECT_EQ(record.gebuchtZeit, c.gebuchtZeit);
    EXPECT_EQ(Field(record.vorgemerktWaehrung), c.vorgemerktWaehrung);
    EXPECT_EQ(double{record.vorgemerktSaldo}, c.vorgemerkt);
    EXPECT_EQ(record.vorgemerktDatum, c.vorgemerktDatum);
    EXPECT_EQ(record.vorgemerktZeit, -1);
    EXPECT_EQ(double{record.kreditlinie}, c.kreditlinie);
    EXPECT_EQ(double{record.verfuegbar}, kNA);
    EXPECT_EQ(double{record.genutzt}, kNA);
    EXPECT_EQ(record.buchungsDatum, c.buchungsDatum);
    EXPECT_EQ(record.buchungsZeit, c.buchungsZeit);
    EXPECT_EQ(record.faelligkeitsDatum, c.faelligkeit);
    // The query has a single answer, so the index after it must be reported as missing.
    EXPECT_EQ(HBCIGetSaldoAntwort(&job, job.Reference(), 2, &record), kHBCIErrNoSuchAntwort);
}

INSTANTIATE_TEST_SUITE_P(Versions, SaldoAnswer, testing::Range<std::size_t>(0, kSaldoCases.size()),
                         [](const testing::TestParamInfo<std::size_t>& info) {
                             return std::string(kSaldoCases[info.param].name);
                         });

// A query for all accounts gets one balance segment per account, and the index selects among the
// answers to one reference. Index 3 meets a segment of the wrong kind and index 4 none at all;
// both give the same error.
TEST_F(UmsatzAbfrageTest, SecondBalanceOfAnAllAccountsQuery)
{
    AnswerJob job;
    job.Add("HISAL:5:5:3+111::280:12030000+A+EUR+C:1,:EUR:20240301'");
    job.Add("HISAL:6:5:3+222::280:12030000+B+EUR+D:2,:EUR:20240301'");
    job.Add("HIKAZ:7:5:3+@1@x'");
    HBCISaldoRecord record{};
    ASSERT_EQ(HBCIGetSaldoAntwort(&job, job.Reference(), 2, &record), 0);
    EXPECT_EQ(Field(record.konto.kontonummer), "222");
    EXPECT_EQ(double{record.gebuchtSaldo}, -2.0);
    EXPECT_EQ(HBCIGetSaldoAntwort(&job, job.Reference(), 3, &record), kHBCIErrNoSuchAntwort)
        << "a turnover answer is no balance";
    EXPECT_EQ(HBCIGetSaldoAntwort(&job, job.Reference(), 4, &record), kHBCIErrNoSuchAntwort);
}

TEST_F(UmsatzAbfrageTest, RecordedBalanceVersion5)
{
    const auto file = Recorded("phpfints-dkb-06-response.txt");
    // The recordings may be absent where the tests run, which skips the test instead of failing
    // it.
    if (!std::filesystem::exists(file))
        GTEST_SKIP() << "recorded answer not found: " << file;
    AnswerJob job;
    const auto salden = ReadRecorded(file, "HISAL");
    // Asserted rather than expected, because the next line reads the first element.
    ASSERT_EQ(salden.size(), 1u);
    job.Add(salden[0]);
    HBCISaldoRecord record{};
    ASSERT_EQ(HBCIGetSaldoAntwort(&job, job.Reference(), 1, &record), 0);
    EXPECT_EQ(Field(record.konto.kontonummer), "1234567890");
    EXPECT_EQ(Field(record.konto.bankleitzahl), "12030000");
    EXPECT_EQ(Field(record.produktName), "Sichteinlagen");
    EXPECT_EQ(double{record.gebuchtSaldo}, 123.45);
    EXPECT_EQ(record.gebuchtDatum, 0x07E40409);
    // The bank sent these two amounts as zero, which must stay distinct from kNA, the value of the
    // used amount it did not send.
    EXPECT_EQ(double{record.vorgemerktSaldo}, 0.0);
    EXPECT_EQ(double{record.kreditlinie}, 0.0);
    EXPECT_EQ(double{record.verfuegbar}, 123.45);
    EXPECT_EQ(double{record.genutzt}, kNA);
}

// ---- turnover answers

TEST_F(UmsatzAbfrageTest, TurnoverBytesOfOneAnswer)
{
    AnswerJob job;
    // @5@ announces five bytes of binary data. The colons in :20:X therefore belong to the data
    // and do not separate elements.
    job.Add("HIKAZ:5:5:3+@5@:20:X'");
    job.Add("HIKAN:6:5:3+@3@abc+@2@de'");
    const unsigned char* bytes = nullptr;
    int32_t length = -1;
    // The fourth argument selects the part: 0 for booked, 1 for unbooked turnovers. The bytes are
    // read by the returned length, not up to a terminator.
    ASSERT_EQ(HBCIGetUmsatzDaten(&job, job.Reference(), 1, 0, &bytes, &length), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length)), ":20:X");
    // An answer that exists but has no unbooked part is a success with a null pointer and length
    // 0. An index without an answer, as at the end of this test, is an error.
    ASSERT_EQ(HBCIGetUmsatzDaten(&job, job.Reference(), 1, 1, &bytes, &length), 0);
    EXPECT_EQ(bytes, nullptr) << "no unbooked data";
    EXPECT_EQ(length, 0);
    ASSERT_EQ(HBCIGetUmsatzDaten(&job, job.Reference(), 2, 1, &bytes, &length), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length)), "de");
    EXPECT_EQ(HBCIGetUmsatzDaten(&job, job.Reference(), 3, 0, &bytes, &length), kHBCIErrNoSuchAntwort);
}

TEST_F(UmsatzAbfrageTest, UnbookedOfAnswersWithoutAnyIsNoAnswer)
{
    AnswerJob job;
    job.Add("HIKAZ:5:5:3+@5@:20:X'");
    int32_t handle = 5;
    // Here the third argument asks for unbooked turnovers. Nothing is left to parse, so the call
    // reports a missing answer, although HBCIGetUmsatzDaten succeeds for the same segment.
    EXPECT_EQ(HBCIGetUmsaetze(&job, job.Reference(), 1, 0, S("\n"), &handle), kHBCIErrNoSuchAntwort);
    EXPECT_EQ(handle, 0);
}

int32_t CountChildren(int32_t handle)
{
    return CGOCountChildren(handle);
}

TEST_F(UmsatzAbfrageTest, RecordedContinuationPagesJoined)
{
    const auto page1 = Recorded("phpfints-dkb-11-response.txt");
    const auto page2 = Recorded("phpfints-dkb-12-response.txt");
    if (!std::filesystem::exists(page1) || !std::filesystem::exists(page2))
        GTEST_SKIP() << "recorded answers not found in " << page1.parent_path();
    AnswerJob job;
    for (const auto& page : {page1, page2}) {
        const auto found = ReadRecorded(page, "HIKAZ");
        // Each recording must contribute one segment, so that index 1 is the first page and index
        // 2 the continuation.
        ASSERT_EQ(found.size(), 1u) << page;
        job.Add(found[0]);
    }
    // Each page alone, then both as one stream.
    int32_t children[2] = {};
    for (int32_t index = 1; index <= 2; ++index) {
        const unsigned char* bytes = nullptr;
        int32_t length = 0;
        ASSERT_EQ(HBCIGetUmsatzDaten(&job, job.Reference(), index, 0, &bytes, &length), 0);
        // The parser takes a writable buffer and can convert it in place. Working on a copy leaves
        // the answer's own bytes intact for the joined parse below.
        std::vector<unsigned char> copy(bytes, bytes + length);
        int32_t handle = 0;
        ASSERT_EQ(HBCIParseUmsatzDaten(nullptr, nullptr, copy.data(), length, 0, 0, 0, S("\n"), 0, &handle), 0);
        children[index - 1] = CountChildren(handle);
        EXPECT_GT(children[index - 1], 0);
        // The caller owns the parsed object and has to delete it, in each pass and again for the
        // joined one.
        CGODelete(handle);
    }
    int32_t joined = 0;
    // Index 0 asks for the answers together instead of a single one.
    ASSERT_EQ(HBCIGetUmsaetze(&job, job.Reference(), 0, 0, S("\n"), &joined), 0);
    // The sum shows that joining the pages neither loses a statement nor counts one twice.
    EXPECT_EQ(CountChildren(joined), children[0] + children[1]);
    CGODelete(joined);
}

// A small SWIFT statement that adds up: 100,00 opening credit less a debit of 12,00 leaves 88,00.
// The line with the single hyphen ends the message. Other tests rely on the account 1234567 in
// :25: and on the word LASTSCHRIFT.
constexpr const char* kStatement = ":20:STARTUMS\r\n:25:12030000/1234567\r\n:28C:1/1\r\n:60F:C240301EUR100,00\r\n"
                                   ":61:2403010301DR12,00NMSCNONREF\r\n:86:005?00LASTSCHRIFT\r\n"
                                   ":62F:C240301EUR88,00\r\n-\r\n";

TEST_F(UmsatzAbfrageTest, FailingParseLeavesEarlierStatementsReadable)
{
    // The parser needs writable bytes, so the constant is copied into a string first.
    std::string good = kStatement;
    int32_t earlier = 0;
    ASSERT_EQ(HBCIParseUmsatzDaten(nullptr, nullptr, reinterpret_cast<unsigned char*>(good.data()),
                                   static_cast<int32_t>(good.size()), 0, 0, 0, S("\n"), 0, &earlier),
              0);
    const int32_t before = CountChildren(earlier);
    // The statement must contain something, or the equal counts after the failed parse would prove
    // nothing.
    ASSERT_GT(before, 0);
    // Text that is no SWIFT message fails.
    std::string bad = "garbage";
    int32_t handle = 9;
    const int32_t result = HBCIParseUmsatzDaten(nullptr, nullptr, reinterpret_cast<unsigned char*>(bad.data()),
                                                static_cast<int32_t>(bad.size()), 0, 0, 0, S("\n"), 0, &handle);
    EXPECT_EQ(result, -32545);
    EXPECT_EQ(handle, 0);
    EXPECT_EQ(CountChildren(earlier), before) << "the application's statement survives another parse's failure";
    CGODelete(earlier);
    // Missing data is refused with 100, a different code from the -32545 for text that cannot be
    // parsed.
    EXPECT_EQ(HBCIParseUmsatzDaten(nullptr, nullptr, nullptr, 0, 0, 0, 0, S("\n"), 0, &handle), 100);
}

TEST_F(UmsatzAbfrageTest, ParserFindsItsOrderByTheFullReference)
{
    // A reference on the stack lies above 4 GiB on this platform; the parser
    // must keep all of it to find the order and its account.
    int reference = 0;
    // This is a precondition of the test. With an address below 4 GiB, a reference cut to 32 bits
    // would still match and the check would be worthless.
    ASSERT_GT(reinterpret_cast<uintptr_t>(&reference), uintptr_t{0xFFFFFFFF});
    ASSERT_EQ(Add(Query::kUmsatz, &Job(), &reference, S(""), 0, 0, 0), 0);
    std::string data = kStatement;
    int32_t handle = 0;
    // Job and reference are passed here, unlike in the other parses, so that the parser can look
    // up the order.
    ASSERT_EQ(HBCIParseUmsatzDaten(&Job(), &reference, reinterpret_cast<unsigned char*>(data.data()),
                                   static_cast<int32_t>(data.size()), 0, 0, 0, S("\n"), 0, &handle),
              0);
    // Room for the longest short string: one length byte and 255 characters.
    unsigned char account[256] = {};
    CGOGetString(handle, GOType("kont"), account);
    EXPECT_EQ(Field(account), "1234567");
    CGODelete(handle);
}

TEST_F(UmsatzAbfrageTest, ParseConvertsFromTheWireInPlace)
{
    // 0xFC is u-umlaut on the wire; the kernel's own set has it elsewhere.
    std::string data = std::string(kStatement);
    const std::size_t at = data.find("LASTSCHRIFT");
    // One letter of the purpose is replaced, which keeps the length and gives a known position for
    // the check after parsing.
    data[at] = static_cast<char>(0xFC);
    const std::string before = data;
    int32_t handle = 0;
    // The 1 after the length switches the conversion on; the other parses of bytes pass 0 and
    // leave their text as it is.
    ASSERT_EQ(HBCIParseUmsatzDaten(nullptr, nullptr, reinterpret_cast<unsigned char*>(data.data()),
                                   static_cast<int32_t>(data.size()), 1, 0, 0, S("\n"), 0, &handle),
              0);
    // The converted byte is looked up in the caller's own buffer. A caller that needs the wire
    // bytes afterwards must keep a copy, as this test does in before.
    EXPECT_EQ(static_cast<unsigned char>(data[at]), CHBCIElement::CharFromHBCI(0xFC));
    EXPECT_EQ(data.substr(0, at), before.substr(0, at)) << "plain ASCII stays";
    CGODelete(handle);
}

TEST_F(UmsatzAbfrageTest, ParseFile)
{
    const std::string path = fData.File("auszug.sta");
    {
        // Binary mode keeps the line ends as written, and the enclosing block closes the file, so
        // its content is complete before it is parsed.
        std::ofstream out(path, std::ios::binary);
        out << kStatement;
    }
    int32_t handle = 0;
    ASSERT_EQ(HBCIParseUmsatzDatei(nullptr, nullptr, path.c_str(), 0, 0, 0, S("\n"), 0, &handle), 0);
    EXPECT_GT(CountChildren(handle), 0);
    CGODelete(handle);
    // The handle still has the value of the object deleted above, so the check for 0 shows that a
    // failed open clears it.
    EXPECT_NE(HBCIParseUmsatzDatei(nullptr, nullptr, fData.File("fehlt.sta").c_str(), 0, 0, 0, S("\n"), 0, &handle),
              0);
    EXPECT_EQ(handle, 0);
}

// ---- credit cards

// One DIKKU with `count` turnovers of 1,00 ... count,00.
std::string KreditkartenAntwort(int segmentNumber, int count, int firstAmount)
{
    // The balance is a debit of 10,5 in each answer built here, so the balance test cannot tell
    // the answers apart by amount.
    std::string wire = "DIKKU:" + std::to_string(segmentNumber) + ":2:3+4711+ID+D:10,5:EUR:20240301:120000";
    // Segment 5 alone carries the period. The others send two empty elements in its place, so the
    // turnovers start at the same position either way.
    wire += segmentNumber == 5 ? "+20240201+20240229" : "++";
    // Amount and shop name share one number: with count 2 and firstAmount 4 the turnovers are 4,00
    // at Laden 4 and 5,00 at Laden 5.
    for (int i = 0; i < count; ++i)
        wire += "+4711:20240301:20240302::::::" + std::to_string(firstAmount + i) + ",:EUR:D:Laden " +
                std::to_string(firstAmount + i) + ":Ort";
    return wire + "'";
}

TEST_F(UmsatzAbfrageTest, CreditCardTurnoversCountedAcrossAnswers)
{
    AnswerJob job;
    // The first answer holds turnovers 1 to 3 and the second 4 and 5. Amounts equal to the running
    // index make a wrong step from one segment to the next visible.
    job.Add(KreditkartenAntwort(5, 3, 1));
    job.Add(KreditkartenAntwort(6, 2, 4));
    for (int32_t index = 1; index <= 5; ++index) {
        HBCIKreditkartenUmsatzRecord record{};
        ASSERT_EQ(HBCIGetKreditkartenUmsatz(&job, job.Reference(), index, &record), 0) << index;
        EXPECT_EQ(double{record.betrag}, -static_cast<double>(index));
        EXPECT_EQ(Field(record.beschreibung[0][0]), "Laden " + std::to_string(index));
        EXPECT_EQ(Field(record.beschreibung[0][1]), "Ort");
        EXPECT_EQ(double{record.fremdBetrag}, 0.0) << "an absent foreign amount is 0";
        EXPECT_EQ(double{record.kurs}, 0.0);
        EXPECT_EQ(int32_t{record.datum3}, 0);
        EXPECT_EQ(Field(record.kartennummer), "4711");
    }
    // A null record turns the call into a test for existence. This lets a caller count turnovers
    // by raising the index until -32511 comes back, which here happens at 6.
    EXPECT_EQ(HBCIGetKreditkartenUmsatz(&job, job.Reference(), 4, nullptr), 0) << "a lookup without record";
    EXPECT_EQ(HBCIGetKreditkartenUmsatz(&job, job.Reference(), 6, nullptr), -32511);
    EXPECT_EQ(HBCIGetKreditkartenUmsatz(&job, job.Reference(), 0, nullptr), -32511);

    HBCIKreditkartenSaldoRecord saldo{};
    ASSERT_EQ(HBCIGetKreditkartenSaldo(&job, job.Reference(), &saldo), 0);
    EXPECT_EQ(double{saldo.saldo}, -10.5);
    EXPECT_EQ(Field(saldo.waehrung), "EUR");
    EXPECT_EQ(saldo.datum, 0x07E80301);
    EXPECT_EQ(saldo.zeit, 0x0C0000);
    // Only the first of the two answers has a period, so these dates show which one supplied the
    // balance. 0x07E8021D is 2024, 2 and 29.
    EXPECT_EQ(saldo.vonDatum, 0x07E80201);
    EXPECT_EQ(saldo.bisDatum, 0x07E8021D);
    // The balance call insists on a record, while the turnover lookup above accepts null.
    EXPECT_EQ(HBCIGetKreditkartenSaldo(&job, job.Reference(), nullptr), -32511);
}

TEST_F(UmsatzAbfrageTest, CreditCardTurnoverWithAllFields)
{
    AnswerJob job;
    // Each amount has its own sign: the foreign 12,5 is a debit and becomes -12.5, the 10, in EUR
    // is a credit and stays positive. The eight short texts fill four pairs in order, so d2 ends
    // up in beschreibung[3][1].
    job.Add("DIKKU:5:2:3+4711+ID+C:1,:EUR:20240301+++4711:20240301:20240302:20240303:12,5:USD:D:1,25:10,:EUR:C:"
            "a1:a2:b1:b2:c1:c2:d1:d2:840:J:KENN:ABCD:dreissig:vierzig eins:vierzig zwei'");
    HBCIKreditkartenUmsatzRecord record{};
    ASSERT_EQ(HBCIGetKreditkartenUmsatz(&job, job.Reference(), 1, &record), 0);
    EXPECT_EQ(int32_t{record.datum3}, 0x07E80303);
    EXPECT_EQ(double{record.fremdBetrag}, -12.5);
    EXPECT_EQ(Field(record.fremdWaehrung), "USD");
    EXPECT_EQ(double{record.kurs}, 1.25);
    EXPECT_EQ(double{record.betrag}, 10.0);
    EXPECT_EQ(Field(record.beschreibung[3][1]), "d2");
    EXPECT_EQ(int32_t{record.laenderkennzeichen}, 840);
    // The wire's J is turned into 1 in the record.
    EXPECT_EQ(record.jaNein, 1);
    EXPECT_EQ(Field(record.identifikation), "KENN");
    EXPECT_EQ(Field(record.code), "ABCD");
    EXPECT_EQ(Field(record.text30), "dreissig");
    // The two long texts follow each other directly. Checking the second one catches a shift by
    // one element.
    EXPECT_EQ(Field(record.text40b), "vierzig zwei");
    HBCIKreditkartenSaldoRecord saldo{};
    ASSERT_EQ(HBCIGetKreditkartenSaldo(&job, job.Reference(), &saldo), 0);
    // The balance is followed by two empty elements, which must be read as missing dates and not
    // as the start of the first turnover.
    EXPECT_EQ(saldo.vonDatum, 0) << "no period dates";
    EXPECT_EQ(saldo.bisDatum, 0);
}

TEST_F(UmsatzAbfrageTest, CreditCardQueryKeepsTheCardNumberAsGiven)
{
    AddParameter("DIKKUS", 2);
    int reference = 0;
    ASSERT_EQ(HBCIAddKreditkartenUmsatzAbfrage(&Job(), &reference, S("4711 0815"), kCountry, kBankCode, S("KARTE"),
                                               0x07E80301, 0),
              0);
    CHBCIAuftragsSegment* order = Job().GetAuftragsSegmentAt(1);
    // The number appears twice: reduced to digits in the account element, where KARTE takes the
    // sub-account's place, and then as typed. The missing end date at the end is not sent.
    EXPECT_EQ(hbcitest::WireOf(*order), "DKKKU:0:2+47110815:KARTE:280:12030000+4711 0815+KARTE+20240301'");
    CHBCIElementErrorLog::Clear();
    // The entry accepts the blank in 4711 0815 and sends it on. It is the validity check that
    // rejects the number.
    EXPECT_FALSE(order->IsValid(true)) << "the card number takes digits only";
    EXPECT_EQ(Host().requests, 0) << "no IBAN question for credit cards";
}

// ---- a query's result in a whole dialog

// A query the bank confirms has its result only with its data: run through
// the in-process bank, the order's status and text (as the kernel hands
// them out and as the host was told) say "executed" only when the balance
// or turnover segment came, or the bank said there is none (3010).
struct QueryResultCase {
    const char* name;
    Query query;
    const char* answer;  // the order's answer after the bank's 0010/0020, or a whole answer
    bool whole;          // the answer replaces the bank's usual return messages
    bool executed;
    const char* bankSaid; // what a failed order's text repeats of the bank
};

// A # stands where the segment number belongs in an answer. The rows pair delivered data with a
// bare confirmation. In the row with code 3010 the bank states that there is nothing to deliver,
// which counts as executed without a turnover segment. The last column is null for executed
// orders, whose text is not compared.
const QueryResultCase kQueryResults[] = {
    {"BalanceDelivered", Query::kSaldo, "HISAL:#:6:2+1234567::280:12030000+Giro+EUR+C:1,:EUR:20240301'", false, true,
     nullptr},
    {"BalanceConfirmedWithoutIt", Query::kSaldo, "", false, false, "0020 Auftrag ausgefuehrt."},
    {"TurnoversDelivered", Query::kUmsatz, "HIKAZ:#:6:2+@3@abc'", false, true, nullptr},
    {"TurnoversConfirmedWithoutThem", Query::kUmsatz, "", false, false, "0020 Auftrag ausgefuehrt."},
    {"NoTurnoversThere", Query::kUmsatz,
     "HIRMG:#:2+3060::Teilweise liegen Warnungen vor.'HIRMS:#:2:2+3010::Keine Umsaetze gefunden.'", true, true,
     nullptr},
    {"NewTurnoversConfirmedWithoutThem", Query::kNeue, "", false, false, "0020 Auftrag ausgefuehrt."},
};

class QueryResult : public UmsatzAbfrageTest, public testing::WithParamInterface<std::size_t> {
protected:
    // The opening names the product, as the program's start sets it.
    void SetUp() override
    {
        UmsatzAbfrageTest::SetUp();
        // The product identification is kept outside the job, so TearDown has to empty it again
        // for the tests that follow.
        SetHBCIProductIdentification(S("Zentavo"), S("1.0"));
    }
    void TearDown() override
    {
        SetHBCIProductIdentification(CStr255_AC(), CStr255_AC());
        UmsatzAbfrageTest::TearDown();
    }
};

TEST_P(QueryResult, ConfirmedWithoutItsDataIsNoResult)
{
    const QueryResultCase& c = kQueryResults[GetParam()];
    scripted_bank::LoopJob job(300);
    // A PIN/TAN access with one-step TANs; the job signs and encrypts
    // nothing.
    CRefCountingPtr_AC<CHBCIInternSicherheitsMedium> medium(new answer_test::TestMedium);
    CRefCountingPtr_AC<CHBCIUser> user(new answer_test::TestUser(32, medium.Get()));
    job.SetUser(user.Get());
    // The application's order id.
    void* const orderID = reinterpret_cast<void*>(intptr_t{7});
    ASSERT_EQ(Add(c.query, &job, orderID, S(""), 0, 0, 0), 0);
    ASSERT_TRUE(job.Prepare());
    // The opening has to be prepared before the dialog runs, since it is the first of the three
    // messages the bank expects.
    job.PrepareDialogInitNachricht();
    scripted_bank::ScriptedDialog bank(&job);
    const std::string answer = c.answer;
    const bool whole = c.whole;
    // Serves both the opening and the end of the dialog, which the bank simply accepts. Only the
    // middle step depends on the table row.
    auto accepting = [](const std::string& request) { return scripted_bank::Accepted(request, "D1"); };
    // There is one step per message of the job. The middle one either replaces the bank's usual
    // return messages or adds the row's data to them.
    bank.steps = {scripted_bank::Step{accepting},
                  scripted_bank::Step{[answer, whole](const std::string& request) {
                      return whole ? scripted_bank::Answer(request, "D1", answer)
                                   : scripted_bank::Accepted(request, "D1", answer);
                  }},
                  scripted_bank::Step{accepting}};
    job.Run(bank);

    // Checked before the order is examined, because a dialog that broke off early would leave a
    // status that says nothing about the query.
    ASSERT_EQ(bank.sent.size(), 3U) << "opening, query, end";
    CHBCIAuftragsSegment* order = job.FindAuftragsSegment(orderID, true, 1);
    ASSERT_NE(order, nullptr);
    const std::string text(order->GetErrorText().View());
    ASSERT_FALSE(Host().statuses.empty());
    // The last report counts, since the host may have been told of intermediate states before. The
    // assertion above keeps back() from being called on an empty list.
    const HBCIReportStatusRequest& told = Host().statuses.back();
    EXPECT_EQ(told.orderID, 7);
    if (c.executed) {
        EXPECT_EQ(order->GetExecutionStatus(), HBCIExecutionStatus::kExecuted) << text;
        EXPECT_EQ(told.executionStatus, HBCIExecutionStatus::kExecuted);
        // The remaining checks concern failed orders. An executed row must not get there, as its
        // bankSaid is null.
        return;
    }
    EXPECT_EQ(order->GetExecutionStatus(), HBCIExecutionStatus::kFailed);
    // The expected text is built from the program's own text resource, with the bank's return
    // message put in for ^0. Changed wording in the resource therefore does not break the test.
    CStr255_AC expected = GetHBCIText(9002, 35);
    ReplacePlaceholder(expected.Pascal(), S(c.bankSaid).Pascal(), "^0");
    EXPECT_EQ(text, std::string(expected.View()));
    EXPECT_EQ(told.executionStatus, HBCIExecutionStatus::kFailed);
    // The host must be given the same text that the order returns later.
    EXPECT_EQ(std::string(told.text.View()), text);
    if (c.query == Query::kSaldo) {
        HBCISaldoRecord record{};
        // A failed balance query also has no record to fetch, so status and data agree.
        EXPECT_EQ(HBCIGetSaldoAntwort(&job, orderID, 1, &record), kHBCIErrNoSuchAntwort);
    }
}

INSTANTIATE_TEST_SUITE_P(Dialog, QueryResult, testing::Range<std::size_t>(0, std::size(kQueryResults)),
                         [](const testing::TestParamInfo<std::size_t>& info) {
                             return std::string(kQueryResults[info.param].name);
                         });

// A bank announces its settings under a parameter code, while a job asks with its order code. The
// registration connects the two, and a missing or crossed pair would make the lookup return null
// or another order's settings.
TEST_F(UmsatzAbfrageTest, RegistrationMapsOrderCodes)
{
    const std::pair<const char*, const char*> pairs[] = {
        {"HKSAL", "HISALS"}, {"HKKAN", "HIKANS"}, {"HKKAZ", "HIKAZS"}, {"DKKKU", "DIKKUS"}};
    for (const auto& [order, parameter] : pairs) {
        // The credit-card parameters are added in version 2, the other three in version 6.
        CHBCIBPDGeschaeftsVorfall& added = AddParameter(parameter, std::string(order) == "DKKKU" ? 2 : 6);
        // The result is compared by address with the entry just added. Later passes search among
        // the parameters of the earlier ones as well.
        EXPECT_EQ(CHBCIBPDListElementList::GetInstance().FindGeschaeftsVorfallForJob(kCountry, CKreditinstitutsCode(kBank),
                                                                                    300, S(order)),
                  &added)
            << order;
    }
}

} // namespace

}  // namespace UHBCIUmsatzAbfrage_test
