/*
 * Runs deletions that need data from the bank in two executions of the same kernel, stock queries
 * first and deletions second. The command walks the created jobs, puts one query job per job on
 * the execution list, and keeps a map from each deletion to the query that answers it. After the
 * first execution, the answers flow back through that map before the reset, and only then are the
 * created jobs queued and sent. The command reaches the kernel solely through the runs interface,
 * whose kernel form looks up the kernel state anew on access.
 */
#include "UHBCIDeletionWithBestandAbfrage.h"

#include <memory>

#include "CException_AC.h"
#include "KernelEntry.h"
#include "UHBCICryptCommon.h"
#include "UHBCIKernel.h"

namespace {

constexpr const char* kEntryName = "VODARUR/UHBCIDeletionWithBestandAbfrage HBCIDeleteWithBestandAbfrage";

KernelState& RequireKernelState()
{
    KernelState* state = GetKernelState();
    if (state == nullptr)
        ThrowACError(ACErr::kNotStarted);
    return *state;
}

} // namespace

// ---- the kernel's runs

CHBCIKernelDeletionRuns::CHBCIKernelDeletionRuns()
{
    (void)RequireKernelState();
}

TemplateList_AC<CHBCIJob>& CHBCIKernelDeletionRuns::GetCreatedJobs()
{
    return RequireKernelState().createdJobs;
}

bool CHBCIKernelDeletionRuns::IsExecutionListEmpty()
{
    return RequireKernelState().queuedJobs.GetCount() == 0;
}

void CHBCIKernelDeletionRuns::QueueCreatedJob(CHBCIJob* job)
{
    QueueJobInKernel(RequireKernelState(), job);
}

int32_t CHBCIKernelDeletionRuns::QueueNewJob(CHBCIJob* job)
{
    return HBCIJobQueue(job);
}

int32_t CHBCIKernelDeletionRuns::Execute(int16_t mode)
{
    return HBCIKernelExecute(mode);
}

void CHBCIKernelDeletionRuns::Reset()
{
    // Its failures are logged by the entry; the query jobs are gone and the
    // next execution is allowed either way.
    (void)HBCIKernelReset(false);
}

// ---- the command

CHBCIDeletionWithBestandAbfrageCommand::CHBCIDeletionWithBestandAbfrageCommand(CHBCIDeletionKernelRuns& kernel)
    : fKernel(kernel)
{
}

CHBCIDeletionWithBestandAbfrageCommand::~CHBCIDeletionWithBestandAbfrageCommand() = default;

int32_t CHBCIDeletionWithBestandAbfrageCommand::Execute(int16_t mode)
{
    // The list must be empty at the start, because executing and resetting work on the whole list
    // and would take foreign jobs along.
    if (!fKernel.IsExecutionListEmpty())
        return kHBCIErrExecutionListBusy;
    CollectBestandAbfragen();
    // Still empty when no deletion asked for a query; the first execution is then skipped.
    if (!fKernel.IsExecutionListEmpty()) {
        const int32_t result = fKernel.Execute(mode);
        // Leaves before anything is distributed or queued, so the deletions stay among the created
        // jobs and none is sent.
        if (result != 0)
            return result;
    }
    // Must come before the reset, which deletes the query jobs. The map is cleared in between so
    // that it holds no query beyond its job.
    DistributeBestandAntworten();
    fAbfragen.clear();
    fKernel.Reset();
    TemplateList_AC<CHBCIJob>& created = fKernel.GetCreatedJobs();
    // Always takes the first entry (lists count from 1): queuing moves the job out of this list,
    // which is what ends the loop. Jobs that needed no query are queued here too.
    while (created.GetCount() > 0)
        fKernel.QueueCreatedJob(created.At(1));
    return fKernel.Execute(mode);
}

void CHBCIDeletionWithBestandAbfrageCommand::CollectBestandAbfragen()
{
    TemplateList_AC<CHBCIJob>& created = fKernel.GetCreatedJobs();
    for (int32_t j = 1; j <= created.GetCount(); ++j) {
        CHBCIJob* job = created.At(j);
        // Collected anew for each job, so queries are merged within one job only and keep that
        // job's user and signers.
        TemplateRefAutoList_AC<CHBCIBestandsAbfrageSegment> collected;
        for (int32_t s = 1; s <= job->GetAuftragsSegmentCount(); ++s) {
            auto* deletion = dynamic_cast<CHBCIDeletionWithBestandAbfrageAuftrag*>(job->GetAuftragsSegmentAt(s));
            if (deletion == nullptr)
                ThrowACMemFullError();
            AddBestandAbfrage(*deletion, collected);
        }
        if (collected.GetCount() == 0)
            continue;
        std::unique_ptr<CHBCIJob> queryJob(NewBestandAbfrageJob(*job));
        if (!queryJob)
            ThrowACMemFullError();
        for (int32_t q = 1; q <= collected.GetCount(); ++q)
            queryJob->AddAuftragsSegment(collected.At(q));
        const int32_t queued = fKernel.QueueNewJob(queryJob.get());
        if (queued != 0)
            ThrowACError(queued);
        queryJob.release(); // the execution list owns it now
    }
}

void CHBCIDeletionWithBestandAbfrageCommand::AddBestandAbfrage(
    CHBCIDeletionWithBestandAbfrageAuftrag& deletion, TemplateRefAutoList_AC<CHBCIBestandsAbfrageSegment>& collected)
{
    if (!deletion.NeedsBestandAbfrage())
        return;
    CRefCountingPtr_AC<CHBCIBestandsAbfrageSegment> abfrage(deletion.CreateBestandAbfrage());
    if (!abfrage)
        ThrowACMemFullError();
    // Two deletions for the same account in one job give one collected query and two map entries:
    // the second only widens the date range of the first, and its own query is dropped on return.
    for (int32_t q = 1; q <= collected.GetCount(); ++q) {
        CHBCIBestandsAbfrageSegment* existing = collected.At(q);
        if (existing == nullptr)
            ThrowACMemFullError();
        if (existing->IsSameAbfrage(*abfrage)) {
            existing->MergeDateRange(*abfrage);
            fAbfragen[&deletion] = existing;
            return;
        }
    }
    fAbfragen[&deletion] = abfrage;
    collected.Add(abfrage.Get());
}

CHBCIJob* CHBCIDeletionWithBestandAbfrageCommand::NewBestandAbfrageJob(CHBCIJob& job)
{
    auto queryJob = std::make_unique<CHBCIAuftragsJob>(job.GetHBCIVersion(), job.GetBankAddress());
    queryJob->AddUser(job.GetUser());
    for (int32_t i = 1; i <= job.GetSignerCount(); ++i)
        queryJob->AddSigner(job.GetSignerAt(i));
    return queryJob.release();
}

void CHBCIDeletionWithBestandAbfrageCommand::DistributeBestandAntworten()
{
    for (auto& [deletion, abfrage] : fAbfragen) {
        if (deletion == nullptr || !abfrage)
            ThrowACMemFullError();
        deletion->ApplyBestandAbfrage(*abfrage);
    }
}

// ---- the entry

int32_t HBCIDeleteWithBestandAbfrage(int16_t mode)
{
    if (!IsKernelStarted())
        return ACErr::kNotStarted;
    return GuardKernelEntry(
        kEntryName,
        [mode] {
            CHBCIKernelDeletionRuns kernel;
            CHBCIDeletionWithBestandAbfrageCommand command(kernel);
            return command.Execute(mode);
        },
        &HBCICryptFailureCode);
}
