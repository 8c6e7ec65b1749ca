// The dialog controller: jobs run strictly one after the other, each on a
// dialog thread of its own, with the dialog's callbacks served on the
// calling thread; a job whose dialog cannot be made is reported and the
// next one still runs.
#include <pthread.h>

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CException_AC.h"
#include "CHBCICallback.h"
#include "CHBCIDialog.h"
#include "CHBCIDialogController.h"
#include "CHBCIJob.h"
#include "CHBCIUser.h"
#include "HBCIFakeHost.h"
#include "HBCIKernelWiringTestSupport.h"

namespace CHBCIDialogController_test {

namespace {

// The jobs fill this on their dialog threads and the test reads it after Run returns. It has no
// lock, so it relies on jobs never overlapping.
struct Trace {
    std::vector<int> order;
    std::vector<std::thread::id> threads;
    std::vector<std::string> threadNames;
};

// Installs itself as the current host for its lifetime and puts the previous one back on
// destruction, so instances must be destroyed in reverse order of creation.
class HostOnThread : public FakeHBCIHost {
public:
    HostOnThread() { fPrevious = Install(this); }
    ~HostOnThread() override { Install(fPrevious); }
    int32_t Message(const HBCIMessageRequest& request) override
    {
        messages.emplace_back(request.text.View());
        messageThreads.push_back(std::this_thread::get_id());
        return 0;
    }
    int32_t Rueckmeldung(const HBCIRueckmeldungRequest& request) override
    {
        codes.push_back(request.code);
        return 0;
    }
    std::vector<std::string> messages;
    std::vector<std::thread::id> messageThreads;
    std::vector<int32_t> codes;

private:
    FakeHBCIHost* fPrevious = nullptr;
};

class TracingJob : public CHBCIJob {
public:
    TracingJob(int id, Trace& trace, bool canMakeDialog) : CHBCIJob(300), fId(id), fTrace(trace), fCan(canMakeDialog)
    {
        // This local pointer gives up its reference when the constructor ends, so the job depends
        // on SetUser having taken one.
        CRefCountingPtr_AC<CHBCIUser> user(
            new CHBCIUser(280, CKreditinstitutsCode("12030000"), CStr255_AC("user"), CStr255_AC("kunde"), 32));
        SetUser(user.Get());
    }
    CHBCIDialog* NewDialog() override
    {
        // Throwing here, before any dialog exists, means Run is never reached for this job; the
        // test later expects the same 201 from GetErrorCode.
        if (!fCan)
            ThrowACError(201);
        return new CHBCIDialog(this);
    }
    void Run(CHBCIDialog&) override
    {
        fTrace.order.push_back(fId);
        fTrace.threads.push_back(std::this_thread::get_id());
        char name[32] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        fTrace.threadNames.emplace_back(name);
        // A callback from the dialog thread is served by the controller.
        CHBCICallback::GetInstance().Message(280, CKreditinstitutsCode("12030000"), CStr255_AC("user"),
                                             CStr255_AC(("job " + std::to_string(fId)).c_str()), 0);
    }

private:
    int fId;
    Trace& fTrace;
    bool fCan;
};

class DialogControllerTest : public ::testing::Test {
protected:
    // Members are built in this order and destroyed in reverse, so the wiring is in place before
    // the host is installed and outlasts its removal.
    hbcitest::KernelWiringScope wiring{hbcitest::HooksWithErrorLog()};
    HostOnThread host;
};

TEST_F(DialogControllerTest, RunsJobsInOrderOnDialogThreadsAndServesTheirCallbacks)
{
    Trace trace;
    TracingJob a(1, trace, true);
    TracingJob b(2, trace, true);
    TracingJob c(3, trace, true);
    CHBCIDialogController controller({&a, &b, &c});
    controller.Run();

    EXPECT_EQ(trace.order, (std::vector<int>{1, 2, 3}));
    // The loop would pass on an empty list; the order check above is what shows that three jobs
    // ran.
    for (const std::thread::id& id : trace.threads)
        EXPECT_NE(id, std::this_thread::get_id());
    for (const std::string& name : trace.threadNames) {
        EXPECT_EQ(name, kHBCIDialogThreadName);
        // Linux thread names hold at most 15 characters plus the terminator, and setting a longer
        // one fails.
        EXPECT_LE(name.size(), 15U);
    }
    EXPECT_EQ(host.messages, (std::vector<std::string>{"job 1", "job 2", "job 3"}));
    // Run noted dialog threads while Message noted the calling one, which shows that each callback
    // crossed over.
    for (const std::thread::id& id : host.messageThreads)
        EXPECT_EQ(id, std::this_thread::get_id());
}

TEST_F(DialogControllerTest, JobWhoseDialogCannotBeMadeIsReportedAndTheNextRuns)
{
    Trace trace;
    TracingJob a(1, trace, false);
    TracingJob b(2, trace, true);
    CHBCIDialogController controller({&a, &b});
    controller.Run();

    EXPECT_EQ(trace.order, (std::vector<int>{2}));
    EXPECT_EQ(a.GetErrorCode(), 201);
    // Exactly one report comes from the two jobs. The host sees 9900, while job 1 itself keeps the
    // 201 that was thrown, and job 2 stays at 0.
    EXPECT_EQ(host.codes, (std::vector<int32_t>{9900}));
    EXPECT_EQ(b.GetErrorCode(), 0);
}

} // namespace

}  // namespace CHBCIDialogController_test
