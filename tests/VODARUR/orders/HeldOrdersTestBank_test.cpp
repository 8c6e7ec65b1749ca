// Held orders in whole dialogs against the scripted test bank on loopback:
// the orders made by the entries go out in anonymous dialogs over TCP, the
// bank checks what they carry and answers with stock segments, which the
// orders then read. Deletions without identification are driven as the
// deletion command drives them: their stock query runs in a job of its
// own first, then the deletions go out with the identifications found.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CHBCIDialogController.h"
#include "HBCITestBank.h"
#include "HeldOrdersTestBankTools.h"
#include "OrdersAnswerTools.h"
#include "UHBCIDialogTCP.h"
#include "UHBCIJob.h"
#include "UHBCITerminTransfer.h"

namespace HeldOrdersTestBank_test {

using namespace orderstest;
using testbank::HBCITestBank;
using testbank::Script;
using heldorderstestbank::OneDialog;

namespace {

// Sends held orders through complete dialogs with a scripted bank and checks both what the bank
// receives and what the orders read from its answers. The fixture puts the TCP dialog factory and
// a product identification in place for each test and takes them back afterwards. A test first
// writes the script, starts the bank with it, then builds a job that points at the bank's address
// and runs it. For deletions, PlanQueries finds the stock queries needed; these run in a job of
// their own, and their answers are applied to the deletions before those are sent.
class HeldOrdersAgainstTestBank : public OrdersTest {
protected:
    void SetUp() override
    {
        OrdersTest::SetUp();
        SetHBCIProductIdentification(CStr255_AC("Zentavo"), CStr255_AC("1.0"));
        // The previous factory is kept because the setting is global and outlasts the test.
        fPreviousFactory = SetHBCIDialogFactory(&NewTCPHBCIDialog);
    }
    // Undoes SetUp in reverse order, with the base class last.
    void TearDown() override
    {
        SetHBCIDialogFactory(fPreviousFactory);
        SetHBCIProductIdentification(CStr255_AC(), CStr255_AC());
        OrdersTest::TearDown();
    }

    std::unique_ptr<CHBCIAnonymJob> NewJob(const HBCITestBank& bank)
    {
        return heldorderstestbank::NewAnonymousJob(bank);
    }

    // A failing Prepare ends only RunJob, not the test that called it; the test goes on to its own
    // expectations.
    static void Run(CHBCIJob& job) { heldorderstestbank::RunJob(job); }

    // Sets the flag in version 3 of the stock query's parameters: J lets a query carry a date
    // range, N does not. It has to be set before the queries are planned.
    void OfferDateRange(char flag)
    {
        AddParameter<CHBCIBPDBestandAbfrageEinzelTerminUeberweisung>(3).fZeitraumErlaubt.SetValue(
            static_cast<unsigned char>(flag));
    }

    HBCIDialogFactory fPreviousFactory = nullptr;
};

// The last argument, the identification, is left empty, which is what makes the deletion ask for a
// stock query. Payee, amount, text key and purpose equal those in HeldAnswer, so only the date can
// tell two held transfers apart.
int32_t AddDeletion(CHBCIJob* job, void* refCon, int32_t date)
{
    return HBCIAddTerminUeberweisungLoeschung(job, refCon, S(kOwn).Pascal(), kCountry, S(kBank).Pascal(), nullptr,
                                              S(kPayee).Pascal(), kCountry, S(kPayeeBank).Pascal(),
                                              S("MEIER").Pascal(), 100.0, S("EUR").Pascal(), S("51").Pascal(),
                                              S("000").Pascal(), S("MIETE").Pascal(), date, S("").Pascal());
}

// A held transfer as the bank lists it, without the bank code of the
// ordering account (the query named it).
std::string HeldAnswer(const std::string& date, const std::string& id)
{
    return "HITUB:3:3:HKTUB+" + std::string(kOwn) + "::280:+" + kPayee + "::280:" + kPayeeBank +
           "+MEIER++100,:EUR+51+000+MIETE+" + date + "+" + id;
}

TEST_F(HeldOrdersAgainstTestBank, DatedTransferGoesOutWithItsDate)
{
    // Offers text key 51 in version 4 of the parameters, the key used by the order below and the
    // segment version the bank expects.
    AddParameter<CHBCIBPDEinzelTerminUeberweisung>(4).fTextschluessel.AddMember(
        new CHBCINumber(nullptr, HBCIElementArgs::kGE, HBCIElementArgs::kMandatory, 2, 2, 51));
    testbank::Step* order = nullptr;
    Script script = OneDialog({"HKTUE"}, order);
    // A path names segment, element and group member, with element 0 as the segment header:
    // HKTUE:0:3 is the segment version. The date 15 January 2027 must arrive as 20270115.
    order->Value("HKTUE:0:3", "4")
        .Value("HKTUE:1:1", kOwn)
        .Value("HKTUE:3", "MEIER")
        .Value("HKTUE:9", "20270115")
        .AnswerSegment("HITUE:3:4:HKTUE+ID-NEW");
    HBCITestBank bank(script);
    ASSERT_TRUE(bank.Running());
    auto job = NewJob(bank);
    // Only the address of this variable matters. It is the host reference under which the order is
    // added and later found again.
    int reference = 0;
    ASSERT_EQ(HBCIAddTerminUeberweisung(job.get(), &reference, S(kOwn).Pascal(), kCountry, S(kBank).Pascal(), nullptr,
                                        S(kPayee).Pascal(), kCountry, S(kPayeeBank).Pascal(), S("MEIER").Pascal(),
                                        100.0, S("EUR").Pascal(), S("51").Pascal(), S("").Pascal(),
                                        S("MIETE").Pascal(), Date(2027, 1, 15)),
              0);
    Run(*job);
    CStr255_AC id;
    // Reads the identification from the first answer to the order, the HITUE segment scripted
    // above.
    EXPECT_EQ(HBCIGetTerminAuftragID(job.get(), &reference, 1, id.Pascal()), 0);
    EXPECT_EQ(T(id), "ID-NEW");
    bank.ExpectNoDeviation();
}

// Pairs the bank's flag with what the query must then contain: both dates, or neither of them.
struct RangeCase {
    const char* name;
    char flag;
    bool withDates;
};

class DeletionsAgainstTestBank : public HeldOrdersAgainstTestBank, public testing::WithParamInterface<RangeCase> {};

// Two deletions of one account share one stock query (its dates merged where
// the bank allows a range, none where it does not); each then takes the
// identification of its own held transfer, told apart by the date, and
// goes out with it.
TEST_P(DeletionsAgainstTestBank, QueryFirstThenDeletionsWithTheirIdentifications)
{
    const RangeCase& c = GetParam();
    OfferDateRange(c.flag);
    testbank::Step* queryStep = nullptr;
    Script queryScript = OneDialog({"HKTUB"}, queryStep);
    queryStep->Value("HKTUB:1:1", kOwn).Value("HKTUB:1:4", kBank);
    // The merged range runs from the earlier to the later deletion: 15 January and 15 February
    // give 20270115 to 20270215.
    if (c.withDates)
        queryStep->Value("HKTUB:2", "20270115").Value("HKTUB:3", "20270215");
    else
        queryStep->Absent("HKTUB:2").Absent("HKTUB:3");
    // The answers come in the opposite order to the deletions, so taking them by position would
    // give each deletion the wrong identification.
    queryStep->AnswerSegment(HeldAnswer("20270215", "ID-FEB")).AnswerSegment(HeldAnswer("20270115", "ID-JAN"));
    HBCITestBank queryBank(queryScript);
    ASSERT_TRUE(queryBank.Running());

    auto deletions = NewJob(queryBank);
    int january = 0;
    int february = 0;
    ASSERT_EQ(AddDeletion(deletions.get(), &january, Date(2027, 1, 15)), 0);
    ASSERT_EQ(AddDeletion(deletions.get(), &february, Date(2027, 2, 15)), 0);
    PlannedQueries plan = PlanQueries(*deletions);
    // Both deletions name the same account, so the second one finds the first one's query and
    // shares its slot.
    ASSERT_EQ(plan.queries.size(), 1U);

    auto queryJob = NewJob(queryBank);
    // The plan keeps its own reference to the query, so the answers can still be reached through
    // it after the run.
    queryJob->AddAuftragsSegment(plan.queries[0].Get());
    Run(*queryJob);
    queryBank.ExpectNoDeviation();
    const auto* answer =
        dynamic_cast<const CHBCIAntwortBestandAbfrageEinzelTerminUeberweisung*>(plan.queries[0]->FindAntwortSegmentByIndex(1));
    ASSERT_NE(answer, nullptr);
    // HeldAnswer leaves the bank code of the ordering account empty, so this value can only have
    // been filled in from the query.
    EXPECT_EQ(T(answer->fTransfer.GetEigenkonto().fKreditInstitut.fBankCode.GetValue()), kBank);
    // Has to come before the deletions are run, as they would otherwise go out without an
    // identification.
    for (auto& [deletion, slot] : plan.deletions)
        deletion->ApplyBestandAbfrage(*plan.queries[slot]);

    testbank::Step* deletionStep = nullptr;
    Script deletionScript = OneDialog({"HKTUL", "HKTUL"}, deletionStep);
    // The number after # picks one of several segments with the same code, here in the order in
    // which the deletions were added.
    deletionStep->Value("HKTUL#1:9", "20270115")
        .Value("HKTUL#1:10", "ID-JAN")
        .Value("HKTUL#2:9", "20270215")
        .Value("HKTUL#2:10", "ID-FEB");
    HBCITestBank deletionBank(deletionScript);
    ASSERT_TRUE(deletionBank.Running());
    // The job was created with the address of the query bank, whose script covers only the query
    // dialog, so it is pointed at the second bank before it runs.
    deletions->SetBankAddress(CStr255_AC(deletionBank.URL().c_str()));
    Run(*deletions);
    deletionBank.ExpectNoDeviation();
}

INSTANTIATE_TEST_SUITE_P(Banks, DeletionsAgainstTestBank,
                         testing::Values(RangeCase{"RangeAllowed", 'J', true}, RangeCase{"NoRange", 'N', false}),
                         [](const testing::TestParamInfo<RangeCase>& info) { return std::string(info.param.name); });

// One job with two queries has to send them in two messages of the same dialog, numbered 2 and 3,
// which moves the dialog end to 4. OneDialog scripts just one order message, so the script is
// written out here. No stock answers are scripted, because the test ends with the queries.
TEST_F(HeldOrdersAgainstTestBank, TransferAndDebitStocksGoOutAsTwoQueries)
{
    Script script(testbank::Transport::kTCP);
    script.AddAnonymousInit("init", kBank).GiveDialogId("D1");
    script.Add("transfers").Segments({"HKTSB"}).MessageNumber(2).Value("HKTSB:1:1", kOwn);
    script.Add("debits").Segments({"HKSLB"}).MessageNumber(3).Value("HKSLB:1:1", kOwn);
    script.AddDialogEnd("end", 4);
    HBCITestBank bank(script);
    ASSERT_TRUE(bank.Running());
    auto deletions = NewJob(bank);
    int transfer = 0;
    int debit = 0;
    // Flag 1 makes a deletion of collective transfers, 0 one of collective debits. All other
    // values are equal, so the flag alone must keep the two from sharing a query.
    for (auto [reference, flag] : {std::pair<int*, uint8_t>{&transfer, 1}, {&debit, 0}})
        ASSERT_EQ(HBCIAddTerminSammlerLoeschung(deletions.get(), reference, flag, S(kOwn).Pascal(), kCountry,
                                                S(kBank).Pascal(), nullptr, 30.0, S("EUR").Pascal(), 3,
                                                Date(2027, 1, 1), Date(2027, 1, 15), S("").Pascal()),
                  0);
    PlannedQueries plan = PlanQueries(*deletions);
    ASSERT_EQ(plan.queries.size(), 2U);
    auto queryJob = NewJob(bank);
    // The queries are added in planned order, transfers before debits, as the script expects them.
    for (auto& query : plan.queries)
        queryJob->AddAuftragsSegment(query.Get());
    Run(*queryJob);
    bank.ExpectNoDeviation();
}

} // namespace

}  // namespace HeldOrdersTestBank_test
