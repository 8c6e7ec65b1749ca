// The exports' calls into the kernel's framing entries, in plain types, so
// that the units that use the application's dates reach the kernel through
// this one header and need none of the kernel's element classes.
#pragma once

#include <cstdint>

class CHBCIJob;

// Ends a kernel run and re-arms it (closeMedia: also closes the security
// media and writes back changed stores); a kernel result.
int32_t ExportKernelReset(bool closeMedia);
// Raises a non-zero kernel result as the host's failure with its mapped code.
void FailExportKernelResult(int32_t result);
// Removes the job from the kernel's lists and deletes it.
void ExportKernelDeleteJob(CHBCIJob* job);
