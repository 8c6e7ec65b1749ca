// The job part of the kernel interface: entries before open, the bank access
// of a job, queueing, the grouping of a run by medium, the execution modes
// and the result readers.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "KernelTestSession.h"
#include "UHBCIKernel.h"

namespace UHBCIKernelJobs_test {

namespace {

using kernel_test::CodedMedium;
using kernel_test::CountKind;
using kernel_test::gDialogsFor;
using kernel_test::KernelSession;

// Kinds counted with CountKind: a run that HBCIKernelExecute accepts sends one begin and one end,
// however many jobs are queued, and a refused call sends neither.
constexpr int32_t kBeginExecution = 19;
constexpr int32_t kEndExecution = 20;

struct EntryCase {
    const char* name;
    std::function<int32_t()> call;
};

// Every entry answers -32516 while no session is open, and touches nothing.
TEST_F(KernelSession, EveryJobEntryBeforeOpenAnswersNotStarted)
{
    int16_t status = 0;
    unsigned char text[256] = {};
    int32_t count = 7;
    int32_t refCon = 0;
    // The lambdas capture the output variables by reference, so each entry gets valid addresses.
    // The null jobs show the order of the checks: once the kernel is open, HBCIJobQueue(nullptr)
    // and HBCIJobAddUser(nullptr, ...) answer 100, so the not-started answer here has to come
    // before the argument check.
    const std::vector<EntryCase> cases = {
        {"JobAddUser", [] { return HBCIJobAddUser(nullptr, 280, CStr255_AC("1"), CStr255_AC("u"), CStr255_AC(""), 10, true); }},
        {"JobQueue", [] { return HBCIJobQueue(nullptr); }},
        {"KernelExecute", [] { return HBCIKernelExecute(0); }},
        {"KernelGetOrderResult", [&] { return HBCIKernelGetOrderResult(1, &status, text); }},
        {"JobGetOrderResult", [&] { return HBCIJobGetOrderResult(nullptr, 1, &status, text); }},
        {"SammlerGetInfo", [&] { return HBCISammlerGetInfo(nullptr, &count, text); }},
        {"SammlerGetItem", [&] { return HBCISammlerGetItem(nullptr, 1, &refCon, &status, text); }},
        {"MessageGetText", [&] { return HBCIMessageGetText(nullptr, nullptr, 0, &count); }},
        {"MessageGetOrderRecords", [&] { return HBCIMessageGetOrderRecords(nullptr, &count, 0, nullptr); }},
    };
    for (const EntryCase& entry : cases)
        EXPECT_EQ(entry.call(), -32516) << entry.name;
    // These two return a pointer and so have no error code to give; before open they answer
    // nullptr.
    EXPECT_EQ(HBCIJobCreate(300, CStr255_AC("bank.test")), nullptr);
    EXPECT_EQ(HBCIKernelFindJobByRefCon(1), nullptr);
    HBCIJobDelete(nullptr);
    EXPECT_TRUE(kernel_test::gKinds.empty());
}

TEST_F(KernelSession, AddUserChecksTheProcedureAndCutsTheCustomerId)
{
    ASSERT_EQ(Open(), 0);
    CHBCIJob* job = HBCIJobCreate(300, CStr255_AC("bank.test"));
    ASSERT_NE(job, nullptr);
    // The accepted codes are not one plain range: 5000 is refused here, while 6000 is taken below.
    for (int16_t refused : {0, 251, 5000})
        EXPECT_EQ(HBCIJobAddUser(job, 280, CStr255_AC("12030000"), CStr255_AC("u"), CStr255_AC(""), refused, true),
                  -32502)
            << refused;
    // A refused procedure must leave the job without a user, not with a half-made one.
    EXPECT_EQ(job->GetUser(), nullptr);
    const std::string forty(40, 'k');
    EXPECT_EQ(HBCIJobAddUser(job, 280, CStr255_AC("12030000"), CStr255_AC("u"), CStr255_AC(forty.c_str()), 6000, true),
              0);
    ASSERT_NE(job->GetUser(), nullptr);
    // An over-long customer id is no error: 40 characters go in, the call answers 0, and the first
    // 31 are kept.
    EXPECT_EQ(job->GetUser()->GetKundenID().View(), std::string(31, 'k'));
    EXPECT_EQ(job->GetSignerCount(), 1);
    EXPECT_EQ(HBCIJobAddUser(nullptr, 280, CStr255_AC("1"), CStr255_AC("u"), CStr255_AC(""), 10, false), 100);
}

TEST_F(KernelSession, QueueingTwiceKeepsOneEntryAndDeleteTakesTheJobOut)
{
    ASSERT_EQ(Open(), 0);
    KernelState& state = *GetKernelState();
    CHBCIJob* job = NewJob(10);
    // NewJob leaves the job among the created ones. Queueing moves it to the other list, so it is
    // in one of the two at a time, and a repeated call answers 0 without a second entry.
    EXPECT_EQ(state.createdJobs.GetCount(), 1);
    EXPECT_EQ(HBCIJobQueue(job), 0);
    EXPECT_EQ(HBCIJobQueue(job), 0);
    EXPECT_EQ(state.createdJobs.GetCount(), 0);
    EXPECT_EQ(state.queuedJobs.GetCount(), 1);
    // The job must leave the queue together with its deletion, or the next run would meet it
    // there; the pointer is not used after this call.
    HBCIJobDelete(job);
    EXPECT_EQ(state.queuedJobs.GetCount(), 0);
    EXPECT_EQ(HBCIJobQueue(nullptr), 100);
}

// The grouping of a run: procedure code and physical medium of each queued
// job, in queue order; the expected order as indexes into that list.
struct JobSpec {
    int16_t procedure; // 0: a job without a bank access
    // Tells media of one procedure apart: jobs with the same procedure and the same text count as
    // working on one medium.
    const char* physical;
    bool accessible;
};
struct GroupingCase {
    const char* name;
    std::vector<JobSpec> jobs;
    // Zero-based places in jobs: {1, 3, 2, 0} means that the job queued second has to come first
    // and the one queued first has to come last.
    std::vector<int> expectedOrder;
    bool together;
};

// Replaces the real card check while a case runs: 1 for reachable, 0 for not reachable, and -1 for
// a medium that is not a CodedMedium and so has no such setting.
int AccessProbe(CHBCIInternSicherheitsMedium& medium)
{
    auto* coded = dynamic_cast<CodedMedium*>(&medium);
    if (coded == nullptr)
        return -1;
    return coded->accessible ? 1 : 0;
}

class Grouping : public ::testing::TestWithParam<GroupingCase> {};

TEST_P(Grouping, ReordersTheQueueAndDecides)
{
    const GroupingCase& c = GetParam();
    // The probe is held outside the KernelState, so the earlier one is remembered here and put
    // back after the checks. No session is needed: the case works on a state of its own.
    const HBCISmartCardAccessProbe previous = SetHBCISmartCardAccessProbe(&AccessProbe);
    KernelState state;
    std::vector<CHBCIJob*> jobs;
    for (const JobSpec& spec : c.jobs) {
        auto* job = new CHBCIAuftragsJob(300);
        if (spec.procedure != 0) {
            auto* medium = new CodedMedium(spec.procedure, spec.physical);
            medium->accessible = spec.accessible;
            // The local pointer goes at the end of this block, so the job itself must hold the
            // user for the grouping to reach its medium.
            CRefCountingPtr_AC<CHBCIUser> user(new answer_test::TestUser(spec.procedure, medium));
            job->SetUser(user.Get());
        }
        jobs.push_back(job);
        state.queuedJobs.Add(job);
    }
    // The call has two results, the answer and the rearranged queue, so the order can be checked
    // only after it.
    EXPECT_EQ(CanRunJobsTogether(state), c.together);
    // An assertion, because the loop below reads one queue entry for each expected place; the
    // queue's At counts from 1, the vectors from 0.
    ASSERT_EQ(state.queuedJobs.GetCount(), static_cast<int32_t>(c.expectedOrder.size()));
    for (std::size_t i = 0; i < c.expectedOrder.size(); ++i)
        EXPECT_EQ(state.queuedJobs.At(static_cast<int32_t>(i + 1)), jobs[c.expectedOrder[i]]) << "place " << i;
    SetHBCISmartCardAccessProbe(previous);
}

// In the first case the two jobs on medium A (1 and 3) are brought together ahead of B (2), and
// procedure 32 goes last. BucketOrder queues eight procedures in exactly the reverse of the wanted
// order, 150, 40, 11, 1, 20, 35, 5000, 6000, so every job has to move. An unreachable card
// prevents a common run only when another card is involved: X with an unreachable Y gives false,
// two jobs on the same unreachable X give true. A job without a bank access gives false.
INSTANTIATE_TEST_SUITE_P(
    KernelJobs, Grouping,
    ::testing::Values(
        GroupingCase{"KeyFilesABAThenPINTAN",
                     {{32, "", true}, {10, "A", true}, {10, "B", true}, {10, "A", true}},
                     {1, 3, 2, 0},
                     true},
        GroupingCase{"TwoAccessibleDDVCards", {{1, "X", true}, {1, "Y", true}}, {0, 1}, true},
        GroupingCase{"SecondDDVCardNotAccessible", {{1, "X", true}, {1, "Y", false}}, {0, 1}, false},
        GroupingCase{"OneInaccessibleCardAlone", {{1, "X", false}, {1, "X", false}}, {0, 1}, true},
        GroupingCase{"JobWithoutAccess", {{10, "A", true}, {0, "", true}}, {0, 1}, false},
        GroupingCase{"BucketOrder",
                     {{6000, "", true}, {5000, "", true}, {35, "S", true}, {20, "C", true}, {1, "D", true},
                      {11, "R", true}, {40, "", true}, {150, "F", true}},
                     {7, 6, 5, 4, 3, 2, 1, 0},
                     true},
        GroupingCase{"ThirdCardNotAccessible",
                     {{11, "R", true}, {20, "C", true}, {35, "S", false}},
                     {0, 1, 2},
                     false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(KernelSession, ExecuteWithoutResetAnswersBadStateAndSendsNoCallback)
{
    ASSERT_EQ(Open(), 0);
    // An empty queue still counts as a run: it sends both callbacks and leaves the kernel busy
    // until a reset.
    EXPECT_EQ(HBCIKernelExecute(0), 0);
    EXPECT_EQ(CountKind(kBeginExecution), 1);
    EXPECT_EQ(CountKind(kEndExecution), 1);
    EXPECT_EQ(HBCIKernelIsBusy(), 1);
    // Emptied so that the check below sees only what the refused second call sends.
    kernel_test::gKinds.clear();
    EXPECT_EQ(HBCIKernelExecute(0), -32001);
    EXPECT_TRUE(kernel_test::gKinds.empty());
    EXPECT_EQ(HBCIKernelReset(false), 0);
    EXPECT_EQ(HBCIKernelExecute(0), 0);
}

// Two jobs without orders on two procedures: mode 1 gives both a dialog in
// one run; mode 2 runs them one by one, and an empty job gets none; mode 0
// runs together only when the grouping allows it (a job of the others
// bucket does not).
struct ModeCase {
    const char* name;
    int16_t mode;
    int16_t secondProcedure;
    size_t dialogs;
};

// KernelSession is already a gtest fixture, so only the parameter interface is added;
// TestWithParam would bring in the Test base a second time.
class ExecuteModes : public KernelSession, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(ExecuteModes, GiveDialogsAsTheModeSays)
{
    const ModeCase& c = GetParam();
    ASSERT_EQ(Open(), 0);
    ASSERT_EQ(HBCIJobQueue(NewJob(10)), 0);
    ASSERT_EQ(HBCIJobQueue(NewJob(c.secondProcedure)), 0);
    EXPECT_EQ(HBCIKernelExecute(c.mode), 0);
    // Since both jobs are empty, the number of dialogs shows which way the run took: 2 when they
    // ran together, 0 when they ran one by one.
    EXPECT_EQ(gDialogsFor.size(), c.dialogs);
    EXPECT_EQ(CountKind(kBeginExecution), 1);
    EXPECT_EQ(CountKind(kEndExecution), 1);
    EXPECT_EQ(HBCIKernelReset(false), 0);
}

// Mode 0 appears twice with only the second procedure changed: 10 with 32 can be grouped and gives
// two dialogs, 10 with 60 cannot, falls back to single runs and gives none.
INSTANTIATE_TEST_SUITE_P(KernelJobs, ExecuteModes,
                         ::testing::Values(ModeCase{"Mode1Together", 1, 6000, 2},
                                           ModeCase{"Mode2OneByOneSkipsEmptyJobs", 2, 32, 0},
                                           ModeCase{"Mode0TogetherWhenGroupable", 0, 32, 2},
                                           ModeCase{"Mode0OneByOneWithAnOtherJob", 0, 60, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(KernelSession, OrderResultsOfUnknownReferencesAnswerBadArgument)
{
    ASSERT_EQ(Open(), 0);
    int16_t status = -1;
    unsigned char text[256] = {};
    CHBCIJob* job = NewJob(10);
    job->AddAuftragsSegment(new answer_test::TestOrder("HKUEB", nullptr));
    // The reference is stored as a pointer, so the number is widened to intptr_t first to match
    // the pointer's size. Orders within a job count from 1.
    job->GetAuftragsSegmentAt(1)->SetRefCon(reinterpret_cast<void*>(static_cast<intptr_t>(4711)), true);
    EXPECT_EQ(HBCIKernelGetOrderResult(4712, &status, text), -32001);
    EXPECT_EQ(HBCIJobGetOrderResult(job, 4712, &status, text), -32001);
    // The reference is known here, so the 100 comes from the missing status address alone.
    EXPECT_EQ(HBCIJobGetOrderResult(job, 4711, nullptr, text), 100);
    // The job was created but never queued, and the search across the kernel still finds it by the
    // reference of its order.
    EXPECT_EQ(HBCIKernelFindJobByRefCon(4711), job);
    EXPECT_EQ(HBCIKernelGetOrderResult(4711, &status, text), 0);
    EXPECT_EQ(status, job->GetAuftragsSegmentAt(1)->GetExecutionStatus());
}

} // namespace

}  // namespace UHBCIKernelJobs_test
