// Deletions of orders the bank holds run in two phases: first every
// deletion that needs it puts a stock query of its kind to the bank (one
// query per job, class and ordering account, their date ranges merged);
// the answers go back to the deletions, which take the bank's order id and
// data from them; then the deletions themselves are queued and sent. The
// application fills created jobs with deletions and calls
// HBCIDeleteWithBestandAbfrage instead of queuing them.
#pragma once

#include <cstdint>
#include <map>

#include "CHBCIDeletionWithBestandAbfrageAuftrag.h"
#include "CHBCIJob.h"
#include "CHBCISegment.h"
#include "MRefCountable_AC.h"
#include "TemplateList_AC.h"

// What the command asks of the kernel: its list of created jobs, whether
// the execution list is empty, queuing, one execution and the reset after
// it. The kernel's own form is CHBCIKernelDeletionRuns; tests script one.
class CHBCIDeletionKernelRuns {
public:
    virtual ~CHBCIDeletionKernelRuns() = default;

    // The created jobs, not yet queued (owned by the kernel).
    virtual TemplateList_AC<CHBCIJob>& GetCreatedJobs() = 0;
    virtual bool IsExecutionListEmpty() = 0;
    // Moves a created job to the execution list.
    virtual void QueueCreatedJob(CHBCIJob* job) = 0;
    // Puts a job made by the command on the execution list, which owns it
    // from then on; its code when that fails.
    virtual int32_t QueueNewJob(CHBCIJob* job) = 0;
    // Runs the execution list; its result code.
    virtual int32_t Execute(int16_t mode) = 0;
    // Ends a run without closing the security media: the jobs of the
    // execution list are deleted and the next execution is allowed.
    virtual void Reset() = 0;
};

// The running kernel's lists, execute and reset.
class CHBCIKernelDeletionRuns : public CHBCIDeletionKernelRuns {
public:
    // -32516 while the kernel holds no session.
    CHBCIKernelDeletionRuns();

    TemplateList_AC<CHBCIJob>& GetCreatedJobs() override;
    bool IsExecutionListEmpty() override;
    void QueueCreatedJob(CHBCIJob* job) override;
    int32_t QueueNewJob(CHBCIJob* job) override;
    int32_t Execute(int16_t mode) override;
    void Reset() override;
};

class CHBCIDeletionWithBestandAbfrageCommand {
public:
    explicit CHBCIDeletionWithBestandAbfrageCommand(CHBCIDeletionKernelRuns& kernel);
    CHBCIDeletionWithBestandAbfrageCommand(const CHBCIDeletionWithBestandAbfrageCommand&) = delete;
    CHBCIDeletionWithBestandAbfrageCommand& operator=(const CHBCIDeletionWithBestandAbfrageCommand&) = delete;
    // Releases the queries still mapped.
    virtual ~CHBCIDeletionWithBestandAbfrageCommand();

    // The whole run: -32001 when the execution list is busy at the start;
    // the code of a failed query run (no deletion is sent then); else the
    // result of executing the deletions.
    virtual int32_t Execute(int16_t mode);

    // One query job per created job that has deletions needing a query;
    // 100 for a segment that is no deletion with stock query.
    virtual void CollectBestandAbfragen();
    // The deletion's query into `collected` and the map, merged into a
    // collected query of the same class and ordering account when there is
    // one; nothing when the deletion needs none; 100 when it makes none.
    virtual void AddBestandAbfrage(CHBCIDeletionWithBestandAbfrageAuftrag& deletion,
                                   TemplateRefAutoList_AC<CHBCIBestandsAbfrageSegment>& collected);
    // A new order job with `job`'s HBCI version, bank address, bank access
    // and signers; in no list of the kernel. The caller owns it.
    virtual CHBCIJob* NewBestandAbfrageJob(CHBCIJob& job);
    // Each deletion takes over what it needs from its executed query.
    virtual void DistributeBestandAntworten();

    // The query each deletion takes its answers from (several deletions may
    // share one).
    const std::map<CHBCIDeletionWithBestandAbfrageAuftrag*, CRefCountingPtr_AC<CHBCIBestandsAbfrageSegment>>&
    GetAbfragen() const
    {
        return fAbfragen;
    }

private:
    CHBCIDeletionKernelRuns& fKernel;
    std::map<CHBCIDeletionWithBestandAbfrageAuftrag*, CRefCountingPtr_AC<CHBCIBestandsAbfrageSegment>> fAbfragen;
};

// A non-empty execution list at the start of a deletion run.
inline constexpr int32_t kHBCIErrExecutionListBusy = -32001;

extern "C" {
// Runs the deletions of the created jobs after their stock queries; `mode`
// goes to both executions. 0, -32516 when the kernel is not started,
// -32001 when jobs are queued already, or the failure's code.
int32_t HBCIDeleteWithBestandAbfrage(int16_t mode);
}
