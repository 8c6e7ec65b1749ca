// SEPA collective orders: payments added one by one through the entries
// (HKCCM, HKCMU, HKCDD, HKBDD) and gathered by the job into collective
// orders; which payments share an order, what each pain message counts and
// sums (against the test's own sum) and whether xmllint with the official
// schema accepts it; the single-booking wish against the bank's parameters.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../sepa/SepaPainTestTools.h"
#include "ParamNames.h"
#include "SepaOrdersTestTools.h"
#include "UHBCISepaSammelUebLast.h"
#include "SharedTestData.h"

namespace UHBCISepaSammelUebLast_test {

using namespace orderstest;
using namespace sepaorderstest;
using namespace HBCIElementArgs;

namespace {

// One payment as the application hands it over.
struct Payment {
    // Add tests for the first three codes and treats whatever remains as HKBDD.
    const char* code;             // HKCCM, HKCMU, HKCDD or HKBDD
    // Part of what decides whether two payments share an order, as are currency, wish, sequence
    // type and creditor below.
    const char* kontonummer;      // the ordering account
    const char* currency;
    // Whole cents, so the test adds them up without rounding; Add divides by 100 for the entries.
    int64_t cents;
    int16_t einzelbuchung;        // 1 yes, 3 not stated, other no
    int16_t sequenceType;         // debits
    const char* glaeubigerId;     // debits
};

// Fixture for the undated collective orders. Tests put in the bank's parameters, add payments
// through Add and read either the single item from the job or the orders from Collect.
class SepaSammelTest : public SepaOrderTest<&SepaSammelKernelRegistrations> {
protected:
    // Chooses one of four entries and returns its result unchanged, so the failure test can
    // compare codes. `ref` becomes the item's RefCon.
    int32_t Add(const Payment& p, void* ref)
    {
        const std::string code = p.code;
        const double amount = static_cast<double>(p.cents) / 100.0;
        if (code == "HKCCM" || code == "HKCMU") {
            // Both transfer entries take the same arguments, so the code only selects the function
            // and the call is written once.
            const auto entry = code == "HKCCM" ? &HBCIAddSepaSammelUeberweisung : &HBCIAddSepaSammelEilUeberweisung;
            return entry(&Job(), ref, S(p.kontonummer).Pascal(), kCountry, kBank, S("").Pascal(),
                         S("Max Muster").Pascal(), S("DE89370400440532013000").Pascal(), S("COBADEFF").Pascal(),
                         S("Erika Beispiel").Pascal(), amount, S(p.currency).Pascal(), S("Miete").Pascal(),
                         S("E2E-1").Pascal(), S("").Pascal(), p.einzelbuchung);
        }
        const auto entry = code == "HKCDD" ? &HBCIAddSepaSammelLastschrift : &HBCIAddSepaSammelFirmenLastschrift;
        // The debit call adds mandate, sequence type and creditor to what a transfer needs. The
        // packed constant after the mandate text is 1 March 2025.
        return entry(&Job(), ref, S(p.kontonummer).Pascal(), kCountry, kBank, S("").Pascal(),
                     S("Verein e.V.").Pascal(), S("DE89370400440532013000").Pascal(), S("COBADEFF").Pascal(),
                     S("Erika Beispiel").Pascal(), amount, S(p.currency).Pascal(), S("Beitrag").Pascal(),
                     S("E2E-2").Pascal(), S("").Pascal(), p.einzelbuchung, S("M-77").Pascal(),
                     (2025 << 16) | (3 << 8) | 1, p.sequenceType, S(p.glaeubigerId).Pascal(), S("").Pascal(),
                     S("").Pascal(), S("").Pascal());
    }

    // The collective orders the job makes of its payments, in message order.
    std::vector<CHBCISepaSammelAuftrag*> Collect()
    {
        CHBCIAuftragsJob::CollectorList collectors;
        Job().CollectAuftragsSegmente(collectors);
        std::vector<CHBCISepaSammelAuftrag*> orders;
        for (const auto& collector : collectors) {
            const auto& segments = collector->GetSegmente();
            // Segment positions run from 1 up to and including GetCount().
            for (int32_t i = 1; i <= segments.GetCount(); ++i) {
                if (auto* order = dynamic_cast<CHBCISepaSammelAuftrag*>(segments.At(i)))
                    orders.push_back(order);
            }
        }
        // The orders are handed out as plain pointers, so their collectors must not end with this
        // function. The fixture keeps them until the next Collect or its own end.
        fCollectors = std::move(collectors);
        return orders;
    }

    CHBCIAuftragsJob::CollectorList fCollectors;
    // Only the addresses are used, as RefCons; the numbers stay 0.
    int fRefs[4] = {};
};

// Gives an empty text when the order holds no message block, which the callers check before
// looking for tags.
std::string Message(const CHBCIBaseSepaData& data)
{
    const HBCISecByteBlock* block = data.fPainMessage.GetBlock();
    // The length is passed along because the block is bytes with a size, not a text that ends in a
    // zero.
    return block != nullptr ? std::string(reinterpret_cast<const char*>(block->data()), block->size()) : "";
}

// Returns what lies between the first `open` and the next `close`, or an empty text if `open` is
// not found. For NbOfTxs this is the first count in the message.
std::string Between(const std::string& text, const std::string& open, const std::string& close)
{
    const std::size_t from = text.find(open);
    if (from == std::string::npos)
        return {};
    const std::size_t start = from + open.size();
    // If `close` is missing, find gives npos, the length becomes very large and substr stops at
    // the end of the text, so the remainder is returned.
    return text.substr(start, text.find(close, start) - start);
}

// ---- grouping

struct GroupCase {
    const char* name;
    std::vector<Payment> payments;
    std::size_t orders;
};

// The wish is 1 here; rows that set it to 0 or 3 show that differing wishes are kept in separate
// orders.
const Payment kTransfer{"HKCCM", "1234567", "EUR", 1250, 1, 0, ""};
const Payment kDebit{"HKCDD", "1234567", "EUR", 3000, 3, 1, "DE98ZZZ09999999999"};

// Works on a copy, which leaves the base payment untouched for the following rows.
Payment With(Payment p, void (*change)(Payment&))
{
    change(p);
    return p;
}

// Rows that expect two orders change exactly one field. In the mixed row the two plain debits form
// one order, the debit with sequence type 4 a second and the two transfers a third, although they
// were added in turn.
const std::vector<GroupCase> kGroupCases = {
    {"equal transfers share one order", {kTransfer, With(kTransfer, [](Payment& p) { p.cents = 999; })}, 1},
    {"other ordering account", {kTransfer, With(kTransfer, [](Payment& p) { p.kontonummer = "7654321"; })}, 2},
    {"other currency", {kTransfer, With(kTransfer, [](Payment& p) { p.currency = "CHF"; })}, 2},
    {"single booking yes and no", {kTransfer, With(kTransfer, [](Payment& p) { p.einzelbuchung = 0; })}, 2},
    {"single booking yes and not stated", {kTransfer, With(kTransfer, [](Payment& p) { p.einzelbuchung = 3; })}, 2},
    {"urgent and plain transfer", {kTransfer, With(kTransfer, [](Payment& p) { p.code = "HKCMU"; })}, 2},
    {"equal debits share one order", {kDebit, kDebit, kDebit}, 1},
    {"FRST and RCUR", {kDebit, With(kDebit, [](Payment& p) { p.sequenceType = 2; })}, 2},
    {"other creditor", {kDebit, With(kDebit, [](Payment& p) { p.glaeubigerId = "DE98ZZZ09999999998"; })}, 2},
    {"core and business debit", {kDebit, With(kDebit, [](Payment& p) { p.code = "HKBDD"; })}, 2},
    {"mixed", {kDebit, kTransfer, With(kDebit, [](Payment& p) { p.sequenceType = 4; }), kDebit, kTransfer}, 3},
};

class SepaSammelGrouping : public SepaSammelTest, public testing::WithParamInterface<std::size_t> {};

// Checks from both sides: each order must count and sum its own payments correctly, and the orders
// together must hold as many items as were added.
TEST_P(SepaSammelGrouping, GivesTheExpectedOrdersWithCountedAndSummedMessages)
{
    const GroupCase& c = kGroupCases[GetParam()];
    AddBankSegment(Hispas('N'));
    // Not resized after this, because the items keep the addresses of its elements as RefCons.
    std::vector<int> refs(c.payments.size());
    for (std::size_t i = 0; i < c.payments.size(); ++i)
        ASSERT_EQ(Add(c.payments[i], &refs[i]), 0) << i;
    const std::vector<CHBCISepaSammelAuftrag*> orders = Collect();
    ASSERT_EQ(orders.size(), c.orders);

    // Adds up the items of the orders so that a payment lost or taken twice shows at the end.
    std::size_t items = 0;
    for (CHBCISepaSammelAuftrag* order : orders) {
        const std::string code(order->GetSegmentCode().View());
        // The test's own count and sum of the payments this order took.
        int64_t cents = 0;
        const int32_t count = order->GetEinzelPostenCount();
        for (int32_t i = 1; i <= count; ++i) {
            const auto* item = dynamic_cast<const CHBCIInternSepaTransfer*>(order->GetEinzelPostenAt(i));
            ASSERT_NE(item, nullptr);
            // An item names the collective order it belongs to; it must have landed in one with
            // that very code.
            EXPECT_EQ(std::string(item->GetGeschaeftsvorfallKennung().View()), code);
            for (std::size_t p = 0; p < c.payments.size(); ++p) {
                // The address tells equal payments apart, which the row with three identical
                // debits needs.
                if (item->GetRefCon() == &refs[p])
                    cents += c.payments[p].cents;
            }
        }
        items += static_cast<std::size_t>(count);
        // The message is read only after Prepare.
        order->Prepare();
        const std::string message = Message(*order);
        ASSERT_FALSE(message.empty()) << code;
        EXPECT_EQ(Between(message, "<NbOfTxs>", "</NbOfTxs>"), std::to_string(count)) << message;
        const std::string sum = Between(message, "<CtrlSum>", "</CtrlSum>");
        ASSERT_FALSE(sum.empty()) << message;
        // A sum such as 22.49 is not exact as a double, so it is rounded to 2249 cents before the
        // comparison.
        EXPECT_EQ(std::llround(std::stod(sum) * 100), cents) << message;
        // The row with CHF still has its count and sum checked; only the schema check is passed
        // over for that order.
        if (message.find("Ccy=\"EUR\"") == std::string::npos)
            continue; // the schema knows euro payments only
        // The version the bank's parameters chose, as the message names it.
        const std::string version = Between(message, "xsd:pain.", "\"");
        // Without the schema at hand the order has already been checked for count and sum, and the
        // loop goes on to the next.
        if (!sepatest::HaveSchema(version))
            continue;
        const xmltest::CommandResult lint = sepatest::XmlLintSchema(message, version);
        EXPECT_EQ(lint.status, 0) << lint.output << message;
    }
    // For the mixed row this is 2 + 1 + 2 = 5.
    EXPECT_EQ(items, c.payments.size());
}

// The indices run from 0 to 10 for the eleven rows.
INSTANTIATE_TEST_SUITE_P(Payments, SepaSammelGrouping, testing::Range<std::size_t>(0, kGroupCases.size()),
                         [](const testing::TestParamInfo<std::size_t>& info) {
                             return paramnames::Indexed(info.param, kGroupCases[info.param].name);
                         });

// ---- the single-booking wish against the bank

struct WishCase {
    const char* name;
    int16_t wish;
    const char* bankAllows; // the HICCMS flag; null: no parameters
    char expected;          // 0: the element stays unset
    // The default lets the shorter rows leave it out; they then use the made segment or none.
    const char* recorded = nullptr; // a real bank's HICCMS in place of the made one
};

// A wish reaches the item only if the bank allows it or has sent no parameters: 1 gives J, while 0
// and 7 give N. A bank that forbids the choice leaves the element unset for yes and no alike, and
// the value 3 leaves it unset too.
const std::vector<WishCase> kWishCases = {
    {"yes, bank allows", 1, "J", 'J'},     {"yes, bank forbids", 1, "N", 0},
    {"yes, no parameters", 1, nullptr, 'J'}, {"no, bank allows", 0, "J", 'N'},
    {"other, bank allows", 7, "J", 'N'},   {"no, bank forbids", 2, "N", 0},
    {"not stated, bank allows", 3, "J", 0}, {"not stated, no parameters", 3, nullptr, 0},
    {"yes, real bank allows", 1, "J", 'J', "phpfints-postbank-01-response.txt"},
    {"yes, real bank forbids", 1, "N", 0, "hbci4java-spk-muldental-03-response.txt"},
    {"no, real bank allows", 0, "J", 'N', "hbci4java-dkb-01-response.txt"},
    {"no, real bank forbids", 0, "N", 0, "hbci4java-haspa-01-response.txt"},
};

class SepaSammelWish : public SepaSammelTest, public testing::WithParamInterface<std::size_t> {};

// Looks at the item directly after the entry has made it; no collective order is gathered here.
TEST_P(SepaSammelWish, SetsTheSingleBookingElement)
{
    const WishCase& c = kWishCases[GetParam()];
    AddBankSegment(Hispas('N'));
    if (c.recorded != nullptr) {
        // Skips the row when the recordings are not available.
        ZENTAVO_SKIP_WITHOUT_SHARED_DATA(RecordedFile(c.recorded));
        const std::string hiccms = RecordedSegment(c.recorded, "HICCMS", 1);
        ASSERT_FALSE(hiccms.empty()) << "no HICCMS in " << c.recorded;
        // The segment ends with an apostrophe, so the character before it is the flag. Comparing
        // it with the row makes sure the recording still says what the expected value rests on.
        ASSERT_EQ(hiccms[hiccms.size() - 2], *c.bankAllows) << hiccms;
        AddBankSegment(hiccms);
    } else if (c.bankAllows != nullptr) {
        // The row's flag becomes the last element: for N the text ends in :J:N'.
        AddBankSegment(std::string("HICCMS:7:1:3+1+1+0+1000:J:") + c.bankAllows + "'");
    }
    Payment payment = kTransfer;
    payment.einzelbuchung = c.wish;
    ASSERT_EQ(Add(payment, &fRefs[0]), 0);
    auto* item = dynamic_cast<CHBCIInternSepaTransfer*>(Job().GetAuftragsSegmentAt(1));
    ASSERT_NE(item, nullptr);
    // Absence is checked separately, since an unset element is a different result from N.
    EXPECT_EQ(item->fEinzelbuchung.IsAvailable(), c.expected != 0);
    if (c.expected != 0) {
        EXPECT_EQ(item->fEinzelbuchung.GetValue(), c.expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Wishes, SepaSammelWish, testing::Range<std::size_t>(0, kWishCases.size()),
                         [](const testing::TestParamInfo<std::size_t>& info) {
                             return paramnames::Indexed(info.param, kWishCases[info.param].name);
                         });

// ---- entries that fail

TEST_F(SepaSammelTest, FailuresLeaveTheJobWithoutThePayment)
{
    AddBankSegment(Hispas('N'));
    // Called directly because Add passes the fixture's own job and cannot hand over null.
    EXPECT_EQ(HBCIAddSepaSammelUeberweisung(nullptr, &fRefs[0], S("1").Pascal(), kCountry, kBank, S("").Pascal(),
                                            S("").Pascal(), S("").Pascal(), S("").Pascal(), S("").Pascal(), 1.0,
                                            S("EUR").Pascal(), S("").Pascal(), S("").Pascal(), S("").Pascal(), 1),
              100);
    // The host's answer for the account must come back unchanged from the entry, and no half-made
    // payment may remain in the job.
    SepaHost().kontoResult = -32532;
    EXPECT_EQ(Add(kTransfer, &fRefs[0]), -32532);
    EXPECT_EQ(Job().GetAuftragsSegmentCount(), 0);
    SetKernelStarted(false);
    // The host still answers -32532 at this point, so -32516 shows that the stopped kernel is
    // noticed before the account is looked at.
    EXPECT_EQ(Add(kDebit, &fRefs[1]), -32516);
    // Started again so that the rest of the fixture finds the kernel as it was.
    SetKernelStarted(true);
    EXPECT_EQ(Job().GetAuftragsSegmentCount(), 0);
}

} // namespace

}  // namespace UHBCISepaSammelUebLast_test
