// A scripted kernel for deletion runs: created and execution lists, an
// execution that hands every stock query the answers the test gave for its
// segment code (read from wire text) and writes every other order as it
// would go out, results per execution, and the reset that deletes the jobs
// of the execution list.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "HBCIGroupTestTools.h"
#include "OrdersAnswerTools.h"
#include "UHBCIDeletionWithBestandAbfrage.h"

namespace orderstest {

using hbcitest::WireOf;

// Answers handed to orders of any job while it is installed: each order is
// put into a stand-in message of its job, whose link hands out the answers.
class GivenAnswers {
public:
    GivenAnswers() { fPreviousLink = SetSegmentNachrichtLink(&fLink); }
    GivenAnswers(const GivenAnswers&) = delete;
    GivenAnswers& operator=(const GivenAnswers&) = delete;
    ~GivenAnswers()
    {
        Clear();
        SetSegmentNachrichtLink(fPreviousLink);
    }

    // `wires` become the order's answers, after those it has.
    void Give(CHBCIJob& job, CHBCIAuftragsSegment& order, const std::vector<std::string>& wires)
    {
        fMessages.push_back(std::make_unique<StandInMessage>(&job));
        order.SetParent(fMessages.back().get());
        auto& list = fLink.answers[&order];
        for (const std::string& wire : wires) {
            list.push_back(ReadAnswer(wire));
            order.IncrementAntwortCounter();
        }
    }
    void Clear()
    {
        fLink.answers.clear();
        fMessages.clear();
    }

private:
    AnswerLink fLink;
    CHBCISegmentNachrichtLink* fPreviousLink = nullptr;
    std::vector<std::unique_ptr<StandInMessage>> fMessages;
};

class ScriptedDeletionKernel : public CHBCIDeletionKernelRuns {
public:
    ScriptedDeletionKernel() = default;
    ~ScriptedDeletionKernel() override
    {
        created.FreeAll();
        Reset();
    }

    TemplateList_AC<CHBCIJob>& GetCreatedJobs() override { return created; }
    bool IsExecutionListEmpty() override { return queued.GetCount() == 0; }
    void QueueCreatedJob(CHBCIJob* job) override
    {
        created.Remove(job);
        queued.Add(job);
    }
    int32_t QueueNewJob(CHBCIJob* job) override
    {
        queued.Add(job);
        ++newJobs;
        NewJobAccess access{job->GetUser(), {}, std::string(job->GetBankAddress().View())};
        for (int32_t i = 1; i <= job->GetSignerCount(); ++i)
            access.signers.push_back(job->GetSignerAt(i));
        newJobAccesses.push_back(access);
        return 0;
    }
    int32_t Execute(int16_t mode) override
    {
        EXPECT_TRUE(fReady) << "a second execution without reset";
        fReady = false;
        modes.push_back(mode);
        for (int32_t j = 1; j <= queued.GetCount(); ++j) {
            CHBCIJob* job = queued.At(j);
            for (int32_t s = 1; s <= job->GetAuftragsSegmentCount(); ++s) {
                CHBCIAuftragsSegment* order = job->GetAuftragsSegmentAt(s);
                if (dynamic_cast<CHBCIBestandsAbfrageSegment*>(order) != nullptr) {
                    queries.push_back(WireOf(*order));
                    fAnswers.Give(*job, *order, answers[std::string(order->GetSegmentCode().View())]);
                } else {
                    order->Prepare();
                    sent.push_back(WireOf(*order));
                }
            }
        }
        const std::size_t run = modes.size() - 1;
        return run < results.size() ? results[run] : 0;
    }
    void Reset() override
    {
        queued.FreeAll();
        fAnswers.Clear();
        fReady = true;
        ++resets;
    }

    // The job the test fills, as the application's HBCIJobCreate would.
    CHBCIAuftragsJob& NewCreatedJob(CHBCIUser* user)
    {
        auto* job = new CHBCIAuftragsJob(300, CStr255_AC("bank.example"));
        job->SetUser(user);
        created.Add(job);
        return *job;
    }

    TemplateAutoList_AC<CHBCIJob> created;
    TemplateAutoList_AC<CHBCIJob> queued;
    // The answers every query of a segment code gets, as wire text.
    std::map<std::string, std::vector<std::string>> answers;
    // Result of each execution in turn; 0 past the list.
    std::vector<int32_t> results;
    std::vector<int16_t> modes;
    std::vector<std::string> queries;
    std::vector<std::string> sent;
    int newJobs = 0;
    int resets = 0;
    // The bank access, signers and address of every job the command queued.
    struct NewJobAccess {
        CHBCIUser* user;
        std::vector<CHBCIUser*> signers;
        std::string bankAddress;
    };
    std::vector<NewJobAccess> newJobAccesses;

private:
    GivenAnswers fAnswers;
    bool fReady = true;
};

// A fixture on Base with a scripted kernel made on first use, whose
// created jobs run for an anonymous access of the test bank.
template <class Base>
class WithScriptedDeletionKernel : public Base {
protected:
    void TearDown() override
    {
        fKernel.reset();
        Base::TearDown();
    }

    ScriptedDeletionKernel& Kernel()
    {
        if (!fKernel)
            fKernel = std::make_unique<ScriptedDeletionKernel>();
        return *fKernel;
    }

    CHBCIAuftragsJob& CreatedJob()
    {
        // Anonymous: the query job's access needs no security medium here.
        CRefCountingPtr_AC<CHBCIUser> user(new CHBCIUserAnonym(kCountry, CKreditinstitutsCode(kBank), 10));
        return Kernel().NewCreatedJob(user.Get());
    }

    std::unique_ptr<ScriptedDeletionKernel> fKernel;
};

// Runs the command as the entry does, the failure's code for a throw.
inline int32_t RunDeletions(ScriptedDeletionKernel& kernel, int16_t mode)
{
    try {
        CHBCIDeletionWithBestandAbfrageCommand command(kernel);
        return command.Execute(mode);
    } catch (const CException_AC& failure) {
        return failure.GetError();
    }
}

} // namespace orderstest
