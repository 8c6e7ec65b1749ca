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
    if (gOpener && gOpener() != 0)
        Failure(0, kExportCancelMessage);
}

int32_t ExportKernelReset(bool closeMedia)
{
    return HBCIKernelReset(closeMedia);
}

void FailExportKernelResult(int32_t result)
{
    if (result != 0)
        Failure(HBCIKernelMapError(result), 0);
}

void ExportKernelDeleteJob(CHBCIJob* job)
{
    HBCIJobDelete(job);
}
