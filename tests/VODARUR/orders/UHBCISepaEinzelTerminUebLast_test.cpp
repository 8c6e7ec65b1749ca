// Dated SEPA single orders (HKCSE, HKDSE, HKDSC, HKBSE): each entry to a
// prepared segment whose pain message carries the execution date and passes
// xmllint with the official schema (../shared/data/xsd, read in place); the
// way a COR1 debit goes to banks with made and recorded parameters
// (../shared/data/fints, read in place); the answers with and without the
// bank's order id.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../sepa/SepaPainTestTools.h"
#include "CException_AC.h"
#include "ParamNames.h"
#include "SepaTerminTestTools.h"
#include "UHBCISepaEinzelTerminUebLast.h"

namespace UHBCISepaEinzelTerminUebLast_test {

using namespace orderstest;
using namespace sepaorderstest;
using namespace sepatermintest;

namespace {

using DebitEntry = int32_t (*)(CHBCIJob*, void*, const unsigned char*, int32_t, const char*, const unsigned char*,
                               const unsigned char*, const unsigned char*, const unsigned char*, const unsigned char*,
                               double, const unsigned char*, const unsigned char*, const unsigned char*,
                               const unsigned char*, int32_t, const unsigned char*, int32_t, int16_t,
                               const unsigned char*, const unsigned char*, const unsigned char*,
                               const unsigned char*);

// The helpers put an order with fixed test data into the fixture's job and find it again by the
// reference address, so a test varies just the entry function and the bank segments.
class SepaEinzelTerminTest : public SepaOrderTest<&SepaEinzelTerminKernelRegistrations> {
protected:
    // Passes the entry's result straight on; the tests expect 0 for success. The last argument,
    // kAusfuehrung, is the date that ExpectValidDatedMessage later looks for in its ISO form, so
    // the two constants must name the same day.
    int32_t AddTransfer(void* ref)
    {
        return HBCIAddSepaTerminUeberweisung(&Job(), ref, S("1234567").Pascal(), kCountry, kBank, S("").Pascal(),
                                             S("Max Muster").Pascal(), S("DE89370400440532013000").Pascal(),
                                             S("COBADEFF").Pascal(), S("Erika Beispiel").Pascal(), 12.5,
                                             S("EUR").Pascal(), S("Miete Januar").Pascal(), S("E2E-1").Pascal(),
                                             S("").Pascal(), kAusfuehrung);
    }
    // One argument list serves the three debit entries because they share the DebitEntry
    // signature. A difference in code, version or kind therefore comes from the entry called and
    // the bank's segments, not from the data.
    int32_t AddDebit(DebitEntry entry, void* ref)
    {
        // The date after the reference M-77 is packed with the year above bit 16, the month above
        // bit 8 and the day in the low byte: (2025 << 16) | (3 << 8) | 1 is 1 March 2025.
        return entry(&Job(), ref, S("1234567").Pascal(), kCountry, kBank, S("").Pascal(), S("Verein e.V.").Pascal(),
                     S("DE89370400440532013000").Pascal(), S("COBADEFF").Pascal(), S("Erika Beispiel").Pascal(), 30.0,
                     S("EUR").Pascal(), S("Beitrag 2027").Pascal(), S("E2E-2").Pascal(), S("").Pascal(), kAusfuehrung,
                     S("M-77").Pascal(), (2025 << 16) | (3 << 8) | 1, 1, S("DE98ZZZ09999999999").Pascal(),
                     S("").Pascal(), S("").Pascal(), S("").Pascal());
    }
    // Gives null both when nothing is filed under the reference and when the segment has another
    // class, so callers must assert before using the pointer.
    CHBCISepaEinzelAuftrag* Added(void* ref)
    {
        return dynamic_cast<CHBCISepaEinzelAuftrag*>(Job().FindAuftragsSegment(ref, true, 1));
    }

    // The tests hand over the address of this member as the order's reference; the value 1 plays
    // no part in finding the order again.
    int fRef = 1;
};

// Prepares the order and lints its message against the version it names.
void ExpectValidDatedMessage(CHBCISepaEinzelAuftrag& order, const char* dateElement)
{
    // Must run before the message is read, since the message is taken from the prepared order.
    order.Prepare();
    const std::string message = PainMessageOf(order);
    // Ends this helper only, not the calling test. Both callers make it their last step, so
    // nothing goes on with an order that has no message.
    ASSERT_FALSE(message.empty());
    // The date has to follow the opening tag directly, for example <ReqdExctnDt> and then the ISO
    // day. A date wrapped in a further element would not be found.
    EXPECT_NE(message.find(std::string("<") + dateElement + ">" + kAusfuehrungIso), std::string::npos) << message;
    ExpectValidForItsSchema(message);
}

// Items count from 1. An item that is not a debit yields -1, which matches none of the kinds 1, 2
// and 3 expected in the tables, so a wrong item type fails the comparison instead of crashing.
int16_t KindOf(CHBCISepaEinzelAuftrag& order)
{
    auto* item = dynamic_cast<CHBCIInternSepaLastschrift*>(order.GetSepaAuftragAt(1));
    return item != nullptr ? item->fLastschriftArt : int16_t{-1};
}

// ---- the four entries

struct EntryCase {
    const char* code;
    DebitEntry debit; // null: the credit transfer
    // Compared for debits only; the 0 in the credit transfer's row is a filler.
    int16_t kind;
    int version; // without the bank's parameters the highest registered
};

// The bank sends HISPAS but no debit parameters here, so the COR1 entry keeps its own code HKDSC
// and kind 3. The cases in which it is turned into HKDSE are in kRouteCases.
const std::vector<EntryCase> kEntryCases = {
    {"HKCSE", nullptr, 0, 1},
    {"HKDSE", &HBCIAddSepaTerminLastschrift, 1, 2},
    {"HKDSC", &HBCIAddSepaTerminCor1Lastschrift, 3, 1},
    {"HKBSE", &HBCIAddSepaTerminFirmenLastschrift, 2, 2},
};

class SepaEinzelTerminEntries : public SepaEinzelTerminTest, public testing::WithParamInterface<std::size_t> {};

TEST_P(SepaEinzelTerminEntries, MakeADatedOrderWithAValidPainMessage)
{
    const EntryCase& c = kEntryCases[GetParam()];
    AddBankSegment(Hispas('N'));
    ASSERT_EQ(c.debit == nullptr ? AddTransfer(&fRef) : AddDebit(c.debit, &fRef), 0);
    CHBCISepaEinzelAuftrag* order = Added(&fRef);
    ASSERT_NE(order, nullptr);
    EXPECT_EQ(T(order->GetSegmentCode()), c.code);
    EXPECT_EQ(order->GetSegmentVersion(), c.version);
    if (c.debit != nullptr) {
        EXPECT_EQ(KindOf(*order), c.kind);
    }
    // A credit transfer states its day as the requested execution date, a debit as the requested
    // collection date, so the element to look for depends on the entry.
    ExpectValidDatedMessage(*order, c.debit == nullptr ? "ReqdExctnDt" : "ReqdColltnDt");
}

// The upper end is exclusive: four rows give the indexes 0 to 3, and a new row is picked up
// without a change here.
INSTANTIATE_TEST_SUITE_P(Codes, SepaEinzelTerminEntries, testing::Range<std::size_t>(0, kEntryCases.size()),
                         [](const testing::TestParamInfo<std::size_t>& info) {
                             return std::string(kEntryCases[info.param].code);
                         });

// Walks through a missing BIC, a null job and a stopped kernel. The segment count shows that no
// half-built order stays in the job.
TEST_F(SepaEinzelTerminTest, FailuresLeaveTheJobWithoutTheOrder)
{
    AddBankSegment(Hispas('N'));
    SepaHost().bic = "";
    EXPECT_EQ(AddDebit(&HBCIAddSepaTerminCor1Lastschrift, &fRef), -32532);
    EXPECT_EQ(Job().GetAuftragsSegmentCount(), 0);
    EXPECT_EQ(HBCIAddSepaTerminUeberweisung(nullptr, &fRef, S("1").Pascal(), kCountry, kBank, S("").Pascal(),
                                            S("").Pascal(), S("").Pascal(), S("").Pascal(), S("").Pascal(), 1.0,
                                            S("EUR").Pascal(), S("").Pascal(), S("").Pascal(), S("").Pascal(),
                                            kAusfuehrung),
              100);
    // The job and the bank data stay as they are, so the different return code is due to the
    // kernel state alone.
    SetKernelStarted(false);
    EXPECT_EQ(AddTransfer(&fRef), -32516);
    // Started again so that the count below and the teardown run with the kernel up.
    SetKernelStarted(true);
    EXPECT_EQ(Job().GetAuftragsSegmentCount(), 0);
}

// ---- the COR1 routing

const char* const kAtruvia = "phpfints-atruvia-01-response.txt";
const char* const kGls = "phpfints-gls-01-response.txt";
const char* const kDkb = "hbci4java-dkb-01-response.txt";

// CORE 5 days and COR1 1 day; CORE only; COR1 only.
const std::string kCoreAndCor1 = "HIDSES:9:2:3+1+1+0+0;0;5;100000;1;0;1;100000:0;0;30'";
// The semicolon list comes in groups of four, led by the debit type (0 CORE, 1 COR1) with the days
// in third place: 0;0;5;100000 is CORE with 5 days. kCoreAndCor1 has the further group
// 1;0;1;100000 for COR1 with 1 day.
const std::string kCoreOnly = "HIDSES:9:2:3+1+1+0+0;0;5;100000:0;0;30'";
const std::string kCor1Only = "HIDSES:9:2:3+1+1+0+1;0;1;100000:1;0;30'";
// Version 1 has plain figures without a type in front, so it cannot say that the bank takes COR1.
const std::string kOldForm = "HIDSES:9:1:3+1+1+0+5:14:5:14'";

// The rows give the segments, then the expected code, version and kind. If HIDSES lists COR1, the
// debit goes out as HKDSE and stays kind 3, with or without 008.001.02. If HIDSES does not list
// it, 008.001.02 decides: present, the order becomes HKDSE with kind 1; absent, it stays HKDSC
// version 1 with kind 3. An HKDSE takes the highest HIDSES version supplied.
const std::vector<RouteCase> kRouteCases = {
    {"no parameters", {Made(HispasWith00800102(true))}, "HKDSC", 1, 3},
    {"version 2 lists COR1", {Made(HispasWith00800102(true)), Made(kCoreAndCor1)}, "HKDSE", 2, 3},
    {"version 2 lists COR1, no 008.001.02", {Made(HispasWith00800102(false)), Made(kCor1Only)}, "HKDSE", 2, 3},
    {"version 2 CORE only with 008.001.02", {Made(HispasWith00800102(true)), Made(kCoreOnly)}, "HKDSE", 2, 1},
    {"version 2 CORE only without 008.001.02", {Made(HispasWith00800102(false)), Made(kCoreOnly)}, "HKDSC", 1, 3},
    {"version 1 with 008.001.02", {Made(HispasWith00800102(true)), Made(kOldForm)}, "HKDSE", 1, 1},
    {"version 1 without 008.001.02", {Made(HispasWith00800102(false)), Made(kOldForm)}, "HKDSC", 1, 3},
    {"recorded versions 1 and 2 with 008.001.02",
     {Recorded(kAtruvia, "HISPAS", 1), Recorded(kAtruvia, "HIDSES", 1), Recorded(kAtruvia, "HIDSES", 2)},
     "HKDSE",
     2,
     1},
    {"recorded with HIDSCS",
     {Recorded(kGls, "HISPAS", 1), Recorded(kGls, "HIDSES", 1), Recorded(kGls, "HIDSES", 2),
      Recorded(kGls, "HIDSCS", 1)},
     "HKDSE",
     2,
     1},
    {"recorded with HIDSCS, no 008.001.02",
     {Made(HispasWith00800102(false)), Recorded(kGls, "HIDSES", 1), Recorded(kGls, "HIDSES", 2),
      Recorded(kGls, "HIDSCS", 1)},
     "HKDSC",
     1,
     3},
    {"recorded version 1", {Recorded(kDkb, "HISPAS", 1), Recorded(kDkb, "HIDSES", 1)}, "HKDSE", 1, 1},
    {"recorded version 1, no 008.001.02",
     {Made(HispasWith00800102(false)), Recorded(kDkb, "HIDSES", 1)},
     "HKDSC",
     1,
     3},
};

class SepaEinzelTerminRouting : public SepaEinzelTerminTest, public testing::WithParamInterface<std::size_t> {};

TEST_P(SepaEinzelTerminRouting, SendsTheCor1DebitAsTheBankTakesIt)
{
    const RouteCase& c = kRouteCases[GetParam()];
    std::string missing;
    // The segments go in before the debit is added, because the entry chooses the code while
    // adding. Recorded answers are read from a shared directory, so a missing file skips the row
    // instead of failing it.
    if (!AddSegments(c.segments, [this](const std::string& text) { AddBankSegment(text); }, missing))
        GTEST_SKIP() << "recorded parameters absent: " << missing;
    ASSERT_EQ(AddDebit(&HBCIAddSepaTerminCor1Lastschrift, &fRef), 0);
    CHBCISepaEinzelAuftrag* order = Added(&fRef);
    ASSERT_NE(order, nullptr);
    EXPECT_EQ(T(order->GetSegmentCode()), c.code);
    EXPECT_EQ(order->GetSegmentVersion(), c.version);
    // The code alone does not settle the kind: HKDSE appears in the table with kind 3 as well as
    // kind 1.
    EXPECT_EQ(KindOf(*order), c.kind);
    ExpectValidDatedMessage(*order, "ReqdColltnDt");
}

INSTANTIATE_TEST_SUITE_P(Banks, SepaEinzelTerminRouting, testing::Range<std::size_t>(0, kRouteCases.size()),
                         [](const testing::TestParamInfo<std::size_t>& info) {
                             // Row names contain spaces, commas and dots, which gtest does not
                             // accept in test names, so they go through paramnames::Indexed
                             // together with the row's index.
                             return paramnames::Indexed(info.param, kRouteCases[info.param].name);
                         });

// The lead-time question for HKDSC follows the same choice: COR1's day
// where the bank lists COR1, CORE's where it takes the debit as CORE.
TEST_F(SepaEinzelTerminTest, LeadTimesOfACor1DebitFollowTheRouting)
{
    struct Row {
        std::string hidses;
        int32_t minDays;
    };
    for (const Row& row : {Row{kCoreAndCor1, 1}, Row{kCoreOnly, 5}}) {
        // Each row starts with a fresh bank entry. Without the removal the HIDSES of the first row
        // could still answer for the second. fEntry is set to the new element before the segments
        // are added.
        CHBCIBPDListElementList::GetInstance().RemoveBank(kCountry, CKreditinstitutsCode(kBank), 300);
        fEntry = new CHBCIBPDListElement(kCountry, CKreditinstitutsCode(kBank), 300, 300);
        CHBCIBPDListElementList::GetInstance().Add(fEntry);
        AddBankSegment(HispasWith00800102(true));
        AddBankSegment(row.hidses);
        // Starts at a value no row expects, so an output left untouched fails the comparison.
        int32_t minDays = -1;
        int32_t maxDays = -1;
        ASSERT_EQ(HBCIGetSepaLastschriftVorlaufzeiten(300, kCountry, kBank, S("HKDSC").Pascal(), 1, &minDays, &maxDays),
                  0);
        EXPECT_EQ(minDays, row.minDays) << row.hidses;
    }
}

TEST_F(SepaEinzelTerminTest, TheDebitParametersServeOnlyTheirTwoCodes)
{
    // Holds the segment for the whole test; hidses below is a plain pointer into it.
    CRefCountingPtr_AC<CHBCISegment> segment = ReadSegment(kCoreAndCor1);
    auto* hidses = dynamic_cast<CHBCIBPDSepaEinzelTerminLastschrift*>(segment.Get());
    ASSERT_NE(hidses, nullptr);
    EXPECT_EQ(hidses->GetLastschriftType(S("HKDSE")), 1);
    int32_t code = 0;
    // Caught by hand because the error number matters too. If nothing is thrown, code stays 0 and
    // the check against 101 fails.
    try {
        (void)hidses->GetLastschriftType(S("HKCDS"));
    } catch (const CException_AC& e) {
        code = e.GetError();
    }
    EXPECT_EQ(code, 101);
}

// ---- answers

class SepaEinzelTerminAnswers : public SepaEinzelTerminTest, public testing::WithParamInterface<const char*> {};

TEST_P(SepaEinzelTerminAnswers, ReadWithAndWithoutOrderId)
{
    ExpectAnswerWithAndWithoutOrderId(GetParam());
}

// The codes are those of the four orders with HI in place of HK. Without a name function gtest
// numbers the cases 0 to 3.
INSTANTIATE_TEST_SUITE_P(Codes, SepaEinzelTerminAnswers, testing::Values("HICSE", "HIDSE", "HIDSC", "HIBSE"));

} // namespace

}  // namespace UHBCISepaEinzelTerminUebLast_test
