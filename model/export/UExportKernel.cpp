#include "UExportKernel.h"

#include "UFailure.h"
#include "UHBCIKernel.h"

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
