// Dated SEPA collective orders (HKCME, HKDME, HKDMC, HKBME): payments added
// one by one and gathered by the job; which share an order (execution date
// included), what each pain message counts and sums against the test's own
// sum, and whether xmllint with the official schema accepts it; the way a
// COR1 debit goes to banks with made and recorded parameters (read in place
// from ../shared/data/fints) and the single-booking wish there; the debit
// kinds the COR1 and business parameters admit; the answers.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../sepa/SepaPainTestTools.h"
#include "ParamNames.h"
#include "SepaTerminTestTools.h"
#include "UHBCISepaSammelTerminUebLast.h"

namespace UHBCISepaSammelTerminUebLast_test {

using namespace orderstest;
using namespace sepaorderstest;
using namespace sepatermintest;

namespace {

// One payment as the application hands it over.
struct Payment {
    // Add compares this text with three codes and hands whatever else it finds to the business
    // debit entry, so a mistyped code would be sent as HKBME.
    const char* code; // HKCME, HKDME, HKDMC or HKBME
    // Packed as year << 16 | month << 8 | day, the way kLater below is built.
    int32_t datum;
    // Whole cents keep the test's own sums exact; only Add turns them into the double that the
    // entries take, 1250 becoming 12.5.
    int64_t cents;
    int16_t einzelbuchung;
    // Only the debit entries get this value; the HKCME branch of Add drops it, which is why
    // kTransfer carries 0.
    int16_t sequenceType;
};

// Fixture for the dated collective orders. A test puts in the bank's parameters, adds payments
// with Add, lets Collect gather them and then examines the collective orders.
class SepaSammelTerminTest : public SepaOrderTest<&SepaSammelTerminKernelRegistrations> {
protected:
    // Returns the entry's own result, 0 for success. `ref` is stored as the item's RefCon, and the
    // grouping test finds its payments again by that address, so it must differ from payment to
    // payment.
    int32_t Add(const Payment& p, void* ref)
    {
        const std::string code = p.code;
        const double amount = static_cast<double>(p.cents) / 100.0;
        if (code == "HKCME") {
            return HBCIAddSepaTerminSammelUeberweisung(
                &Job(), ref, S("1234567").Pascal(), kCountry, kBank, S("").Pascal(), S("Max Muster").Pascal(),
                S("DE89370400440532013000").Pascal(), S("COBADEFF").Pascal(), S("Erika Beispiel").Pascal(), amount,
                S("EUR").Pascal(), S("Miete").Pascal(), S("E2E-1").Pascal(), S("").Pascal(), p.datum,
                p.einzelbuchung);
        }
        // The three debit entries have the same signature, which is what lets one pointer stand
        // for each of them in the call below. An entry with other arguments would need its own
        // branch, as HKCME has.
        const auto entry = code == "HKDME"   ? &HBCIAddSepaTerminSammelLastschrift
                           : code == "HKDMC" ? &HBCIAddSepaTerminSammelCor1Lastschrift
                                             : &HBCIAddSepaTerminSammelFirmenLastschrift;
        // Apart from amount, date, wish and sequence type the debits are identical, so a split
        // into several orders can only come from what the table row changed. The packed constant
        // after the mandate text is 1 March 2025.
        return entry(&Job(), ref, S("1234567").Pascal(), kCountry, kBank, S("").Pascal(), S("Verein e.V.").Pascal(),
                     S("DE89370400440532013000").Pascal(), S("COBADEFF").Pascal(), S("Erika Beispiel").Pascal(),
                     amount, S("EUR").Pascal(), S("Beitrag").Pascal(), S("E2E-2").Pascal(), S("").Pascal(), p.datum,
                     p.einzelbuchung, S("M-77").Pascal(), (2025 << 16) | (3 << 8) | 1, p.sequenceType,
                     S("DE98ZZZ09999999999").Pascal(), S("").Pascal(), S("").Pascal(), S("").Pascal());
    }

    // The collective orders the job makes of its payments, in message order.
    std::vector<CHBCISepaSammelAuftrag*> Collect()
    {
        CHBCIAuftragsJob::CollectorList collectors;
        Job().CollectAuftragsSegmente(collectors);
        std::vector<CHBCISepaSammelAuftrag*> orders;
        for (const auto& collector : collectors) {
            const auto& segments = collector->GetSegmente();
            // The segment list counts from 1, so the loop starts at 1 and includes GetCount()
            // itself.
            for (int32_t i = 1; i <= segments.GetCount(); ++i) {
                // A collector can hold segments of other classes; the cast gives null for those
                // and they are left out.
                if (auto* order = dynamic_cast<CHBCISepaSammelAuftrag*>(segments.At(i)))
                    orders.push_back(order);
            }
        }
        // The returned orders are plain pointers into the collectors. Kept in a local list, the
        // collectors would go away on return, so the list moves into the fixture. A second Collect
        // replaces it, and pointers from the first should not be used after that.
        fCollectors = std::move(collectors);
        return orders;
    }

    // Keeps the gathered collectors for as long as a test works with the pointers from Collect.
    CHBCIAuftragsJob::CollectorList fCollectors;
};

// Prepares the order: its count and sum against `cents`, the execution
// date, and xmllint for the version the message names.
void ExpectValidMessage(CHBCISepaSammelAuftrag& order, int64_t cents)
{
    // Prepare comes before the message is read; the checks below work on what it left in the
    // order.
    order.Prepare();
    const std::string message = PainMessageOf(order);
    // A fatal assertion leaves this helper only. The calling test goes on with its next order, so
    // one bad message does not hide the others.
    ASSERT_FALSE(message.empty());
    // The count is taken from the order itself, while the sum is compared with the caller's own
    // figure.
    const std::string count = std::to_string(order.GetEinzelPostenCount());
    EXPECT_EQ(TextBetween(message, "<NbOfTxs>", "</NbOfTxs>"), count) << message;
    const std::string sum = TextBetween(message, "<CtrlSum>", "</CtrlSum>");
    // std::stod throws on an empty text, so a missing sum has to stop here.
    ASSERT_FALSE(sum.empty()) << message;
    // Decimal fractions are not exact in a double: 22.49 * 100 may come out just below 2249.
    // Rounding gives whole cents that can be compared exactly.
    EXPECT_EQ(std::llround(std::stod(sum) * 100), cents) << message;
    // The date is looked for anywhere in the message, so this helper suits only orders whose
    // payments have the date kAusfuehrung.
    EXPECT_NE(message.find(kAusfuehrungIso), std::string::npos) << message;
    ExpectValidForItsSchema(message);
}

// ---- grouping

constexpr int32_t kLater = (2026 << 16) | (12 << 8) | 28;

// One row of the grouping table: payments in the order they are added and the number of collective
// orders they must end up in.
struct GroupCase {
    const char* name;
    std::vector<Payment> payments;
    std::size_t orders;
};

// Base row for transfers. The table changes one field at a time, so the changed field alone
// explains a different number of orders.
const Payment kTransfer{"HKCME", kAusfuehrung, 1250, 1, 0};
// Base row for core debits, with the wish 3 and sequence type 1; the row named FRST and RCUR sets
// it against type 2.
const Payment kDebit{"HKDME", kAusfuehrung, 3000, 3, 1};

// `p` is a copy, so kTransfer and kDebit stay as they are. `change` is a plain function pointer,
// which only a lambda without captures converts to.
Payment With(Payment p, void (*change)(Payment&))
{
    change(p);
    return p;
}

// The first row differs in amount only and stays one order of 1250 + 999 = 2249 cents. A different
// date, sequence type or debit kind splits the payments; the last row holds three kinds on one
// date and expects three orders.
const std::vector<GroupCase> kGroupCases = {
    {"one date, one order", {kTransfer, With(kTransfer, [](Payment& p) { p.cents = 999; })}, 1},
    {"two dates, two orders", {kTransfer, With(kTransfer, [](Payment& p) { p.datum = kLater; })}, 2},
    {"debits of one date", {kDebit, kDebit, kDebit}, 1},
    {"debits of two dates", {kDebit, With(kDebit, [](Payment& p) { p.datum = kLater; })}, 2},
    {"FRST and RCUR", {kDebit, With(kDebit, [](Payment& p) { p.sequenceType = 2; })}, 2},
    {"core, COR1 and business debit",
     {kDebit, With(kDebit, [](Payment& p) { p.code = "HKDMC"; }), With(kDebit, [](Payment& p) { p.code = "HKBME"; })},
     3},
};

// The parameter is an index into kGroupCases, not the row itself, so the instantiation can build
// the test name from position and text.
class SepaSammelTerminGrouping : public SepaSammelTerminTest, public testing::WithParamInterface<std::size_t> {};

// Adds the row's payments, gathers them and works out for each order which payments it took, so
// that the expected sum does not depend on the code under test.
TEST_P(SepaSammelTerminGrouping, GivesTheExpectedOrdersWithCountedAndSummedMessages)
{
    const GroupCase& c = kGroupCases[GetParam()];
    AddBankSegment(Hispas('N'));
    // Sized once and not changed again, since the addresses of its elements serve as RefCons. The
    // numbers stored in it do not matter.
    std::vector<int> refs(c.payments.size());
    for (std::size_t i = 0; i < c.payments.size(); ++i)
        ASSERT_EQ(Add(c.payments[i], &refs[i]), 0) << i;
    const std::vector<CHBCISepaSammelAuftrag*> orders = Collect();
    ASSERT_EQ(orders.size(), c.orders);
    for (CHBCISepaSammelAuftrag* order : orders) {
        // The test's own sum of the payments this order took; only the
        // first date's orders carry the date the check looks for.
        int64_t cents = 0;
        // Starts as true, so an order in which no payment is recognised is still checked, against
        // a sum of 0 cents, and fails instead of being skipped.
        bool first = true;
        for (int32_t i = 1; i <= order->GetEinzelPostenCount(); ++i) {
            for (std::size_t p = 0; p < c.payments.size(); ++p) {
                // Payments are recognised by the address of their reference. Comparing contents
                // would not do, as the row with three equal debits shows.
                if (order->GetEinzelPostenAt(i)->GetRefCon() == &refs[p]) {
                    cents += c.payments[p].cents;
                    first = c.payments[p].datum == kAusfuehrung;
                }
            }
        }
        // In the row with two dates, the order for kAusfuehrung is checked against 1250 cents and
        // the one for kLater is only counted.
        if (first) {
            ExpectValidMessage(*order, cents);
        }
    }
}

// Range leaves out its end, so the six rows give the indices 0 to 5, and a new row gets its test
// without a change here.
INSTANTIATE_TEST_SUITE_P(Payments, SepaSammelTerminGrouping, testing::Range<std::size_t>(0, kGroupCases.size()),
                         [](const testing::TestParamInfo<std::size_t>& info) {
                             // Row names contain spaces and commas, which gtest does not accept in
                             // a test name, so the name goes through Indexed together with its
                             // position.
                             return paramnames::Indexed(info.param, kGroupCases[info.param].name);
                         });

// ---- the COR1 routing and the single-booking wish there

const char* const kAtruvia = "phpfints-atruvia-01-response.txt";
const char* const kGls = "phpfints-gls-01-response.txt";
const char* const kDkb = "hbci4java-dkb-01-response.txt";

// Has the additional list part 1;0;1;100000 that kCoreOnly lacks. With it the parameters are
// expected to admit kinds 1 and 3, without it a COR1 debit finds no place of its own.
const std::string kCoreAndCor1 = "HIDMES:9:2:3+1+1+0+0;0;5;100000;1;0;1;100000:0;0;30:1000:N:J'";
const std::string kCoreOnly = "HIDMES:9:2:3+1+1+0+0;0;5;100000:0;0;30:1000:N:J'";
// The same as kCoreOnly with a schema name at the end. Its colons are written as ?: because a bare
// colon would separate elements.
const std::string kCoreOnlyOwn00800102 =
    "HIDMES:9:2:3+1+1+0+0;0;5;100000:0;0;30:1000:N:J::urn?:iso?:std?:iso?:20022?:tech?:xsd?:pain.008.001.02'";
// A version 1 segment with N as its last flag, where the version 2 samples above have J; the route
// table expects the wish to stay unset with it.
const std::string kOldFormNoSingle = "HIDMES:9:1:3+1+1+0+5:14:5:14:1000:N:N'";

// A route row brings the bank's segments and the expected segment code, version and debit kind;
// this adds what the single-booking wish must become.
struct SammelRouteCase {
    RouteCase route;
    char einzelbuchung; // for the wish 1; 0: left unset
};

// A COR1 debit stays kind 3 under HKDME when the version 2 list names COR1. Otherwise it becomes a
// core debit, kind 1, under HKDME if 008.001.02 is available from HISPAS or from the parameters'
// own list. Without HIDMES, or without that format, it goes out as HKDMC version 1. Where versions
// 1 and 2 are both present, version 2 is expected.
const std::vector<SammelRouteCase> kRouteCases = {
    {{"no parameters", {Made(HispasWith00800102(true))}, "HKDMC", 1, 3}, 'J'},
    {{"version 2 lists COR1", {Made(HispasWith00800102(true)), Made(kCoreAndCor1)}, "HKDME", 2, 3}, 'J'},
    {{"version 2 CORE only with 008.001.02", {Made(HispasWith00800102(true)), Made(kCoreOnly)}, "HKDME", 2, 1}, 'J'},
    {{"version 2 CORE only without 008.001.02", {Made(HispasWith00800102(false)), Made(kCoreOnly)}, "HKDMC", 1, 3},
     'J'},
    {{"own list names 008.001.02", {Made(HispasWith00800102(false)), Made(kCoreOnlyOwn00800102)}, "HKDME", 2, 1},
     'J'},
    {{"version 1, no single booking", {Made(HispasWith00800102(true)), Made(kOldFormNoSingle)}, "HKDME", 1, 1}, 0},
    {{"recorded versions 1 and 2",
      {Recorded(kAtruvia, "HISPAS", 1), Recorded(kAtruvia, "HIDMES", 1), Recorded(kAtruvia, "HIDMES", 2)},
      "HKDME",
      2,
      1},
     'J'},
    {{"recorded with HIDMCS",
      {Recorded(kGls, "HISPAS", 1), Recorded(kGls, "HIDMES", 1), Recorded(kGls, "HIDMES", 2),
       Recorded(kGls, "HIDMCS", 1)},
      "HKDME",
      2,
      1},
     0},
    {{"recorded with HIDMCS, no 008.001.02",
      {Made(HispasWith00800102(false)), Recorded(kGls, "HIDMES", 1), Recorded(kGls, "HIDMES", 2),
       Recorded(kGls, "HIDMCS", 1)},
      "HKDMC",
      1,
      3},
     0},
    {{"recorded version 1", {Recorded(kDkb, "HISPAS", 1), Recorded(kDkb, "HIDMES", 1)}, "HKDME", 1, 1}, 'J'},
};

class SepaSammelTerminRouting : public SepaSammelTerminTest, public testing::WithParamInterface<std::size_t> {};

// Adds the same COR1 debit twice and checks first the item as the entry left it, then the
// collective order made of both.
TEST_P(SepaSammelTerminRouting, GathersTheCor1DebitAsTheBankTakesIt)
{
    const SammelRouteCase& c = kRouteCases[GetParam()];
    std::string missing;
    // A missing recording skips the test instead of failing it; rows built from made segments do
    // not depend on the files.
    if (!AddSegments(c.route.segments, [this](const std::string& text) { AddBankSegment(text); }, missing))
        GTEST_SKIP() << "recorded parameters absent: " << missing;
    int refs[2] = {};
    const Payment payment{"HKDMC", kAusfuehrung, 4200, 1, 2};
    ASSERT_EQ(Add(payment, &refs[0]), 0);
    ASSERT_EQ(Add(payment, &refs[1]), 0);
    // Read before Collect, so this shows that the entry itself settles the wish from the bank's
    // parameters. Job segments count from 1.
    auto* item = dynamic_cast<CHBCIInternSepaLastschrift*>(Job().GetAuftragsSegmentAt(1));
    ASSERT_NE(item, nullptr);
    // An expected 0 means the element must be absent, which differs from an N written into it.
    EXPECT_EQ(item->fEinzelbuchung.IsAvailable(), c.einzelbuchung != 0);
    if (c.einzelbuchung != 0) {
        EXPECT_EQ(item->fEinzelbuchung.GetValue(), c.einzelbuchung);
    }
    const std::vector<CHBCISepaSammelAuftrag*> orders = Collect();
    ASSERT_EQ(orders.size(), 1u);
    CHBCISepaSammelAuftrag& order = *orders[0];
    EXPECT_EQ(T(order.GetSegmentCode()), c.route.code);
    EXPECT_EQ(order.GetSegmentVersion(), c.route.version);
    ASSERT_EQ(order.GetEinzelPostenCount(), 2);
    for (int32_t i = 1; i <= 2; ++i) {
        auto* debit = dynamic_cast<const CHBCIInternSepaLastschrift*>(order.GetEinzelPostenAt(i));
        ASSERT_NE(debit, nullptr);
        // The kind is checked on the items too: in the row with CORE only and 008.001.02, debits
        // handed over as COR1 must arrive here as kind 1.
        EXPECT_EQ(debit->fLastschriftArt, c.route.kind);
    }
    // Two payments of 4200 cents each.
    ExpectValidMessage(order, 8400);
}

INSTANTIATE_TEST_SUITE_P(Banks, SepaSammelTerminRouting, testing::Range<std::size_t>(0, kRouteCases.size()),
                         [](const testing::TestParamInfo<std::size_t>& info) {
                             return paramnames::Indexed(info.param, kRouteCases[info.param].route.name);
                         });

// ---- debit kinds the parameters admit

struct OfferCase {
    const char* name;
    BankSegment segment;
    // The three flags stand for the kinds 1, 2 and 3 in the order core, b2b, cor1, as the test
    // passes them on.
    bool core;
    bool b2b;
    bool cor1;
};

// HIDMCS and HIBMES admit their own kind whatever their lists say.
const std::vector<OfferCase> kOfferCases = {
    {"HIDMES CORE and COR1", Made(kCoreAndCor1), true, false, true},
    {"HIDMES version 1", Made(kOldFormNoSingle), true, false, false},
    {"HIDMCS", Made("HIDMCS:9:1:3+1+1+0+500:N:N:2:45:2:45'"), false, false, true},
    {"HIBMES version 2", Made("HIBMES:9:2:3+1+1+0+0;1;110000:0;360:999:N:J'"), false, true, false},
    {"recorded HIDMCS", Recorded(kGls, "HIDMCS", 1), false, false, true},
    {"recorded HIBMES version 1", Recorded(kAtruvia, "HIBMES", 1), false, true, false},
    {"recorded HIBMES version 2", Recorded(kAtruvia, "HIBMES", 2), false, true, false},
    {"recorded HIDMES version 2", Recorded(kAtruvia, "HIDMES", 2), true, false, false},
};

class SepaSammelTerminOffers : public SepaSammelTerminTest, public testing::WithParamInterface<std::size_t> {};

// Reads one parameter segment on its own, without a job, and asks it for each of the three debit
// kinds.
TEST_P(SepaSammelTerminOffers, AdmitTheExpectedDebitKinds)
{
    const OfferCase& c = kOfferCases[GetParam()];
    std::string text;
    std::string missing;
    // AddSegments hands each text to the callback; here it is only kept, so nothing is added to
    // the bank's parameters.
    if (!AddSegments({c.segment}, [&text](const std::string& t) { text = t; }, missing))
        GTEST_SKIP() << "recorded parameters absent: " << missing;
    // The counted pointer must outlive `parameter`, which points into the same segment.
    CRefCountingPtr_AC<CHBCISegment> segment = ReadSegment(text);
    // HIDMES, HIDMCS and HIBMES are asked through this one class, so a segment read as something
    // else gives null and stops the test.
    auto* parameter = dynamic_cast<CHBCIBPDSepaSammelTerminLastschriftPurposeCodesAndPainFormat*>(segment.Get());
    ASSERT_NE(parameter, nullptr) << text;
    // The log is shared rather than tied to a segment, so it is emptied before the check that may
    // write to it.
    CHBCIElementErrorLog::Clear();
    EXPECT_TRUE(parameter->IsValid(true)) << text;
    EXPECT_EQ(parameter->IsLastschriftTypeOffered(1), c.core);
    EXPECT_EQ(parameter->IsLastschriftTypeOffered(2), c.b2b);
    EXPECT_EQ(parameter->IsLastschriftTypeOffered(3), c.cor1);
}

INSTANTIATE_TEST_SUITE_P(Parameters, SepaSammelTerminOffers, testing::Range<std::size_t>(0, kOfferCases.size()),
                         [](const testing::TestParamInfo<std::size_t>& info) {
                             return paramnames::Indexed(info.param, kOfferCases[info.param].name);
                         });

// ---- answers

class SepaSammelTerminAnswers : public SepaSammelTerminTest, public testing::WithParamInterface<const char*> {};

// The parameter is the answer's segment code; the helper goes through both forms of the answer for
// it.
TEST_P(SepaSammelTerminAnswers, ReadWithAndWithoutOrderId)
{
    ExpectAnswerWithAndWithoutOrderId(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Codes, SepaSammelTerminAnswers, testing::Values("HICME", "HIDME", "HIDMC", "HIBME"));

} // namespace

}  // namespace UHBCISepaSammelTerminUebLast_test
