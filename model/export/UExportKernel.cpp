/*
 * Forwards the exports' calls to the banking kernel and raises its non-zero results as failures
 * with mapped codes.
 */
#include "UExportKernel.h"

#include "UFailure.h"
#include "UHBCIKernel.h"
#include "UKontobuchExport.h"

namespace {
ExportKernelOpener gOpener;
} // namespace

void SetExportKernelOpener(ExportKernelOpener opener)
{
    gOpener = std::move(opener);
}

void OpenExportKernel()
{
    // An empty opener is skipped; a non-zero answer becomes the cancel failure, for which no
    // second alert appears.
    if (gOpener && gOpener() != 0)
        Failure(0, kExportCancelMessage);
}

int32_t ExportKernelReset(bool closeMedia)
{
    return HBCIKernelReset(closeMedia);
}

void FailExportKernelResult(int32_t result)
{
    FailExportKernelResult(result, 0);
}

void FailExportKernelResult(int32_t result, int32_t message)
{
    if (result != 0)
        Failure(HBCIKernelMapError(result), message);
}

void ExportKernelDeleteJob(CHBCIJob* job)
{
    HBCIJobDelete(job);
}
