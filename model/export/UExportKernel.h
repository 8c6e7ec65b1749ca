// The exports' calls into the kernel's framing entries, in plain types, so
// that the units that use the application's dates reach the kernel through
// this one header and need none of the kernel's element classes.
#pragma once

#include <cstdint>
#include <functional>

class CHBCIJob;

// Ends a kernel run and re-arms it (closeMedia: also closes the security
// media and writes back changed stores); a kernel result.
int32_t ExportKernelReset(bool closeMedia);
// Raises a non-zero kernel result as the host's failure with its mapped code.
void FailExportKernelResult(int32_t result);
// The same with a message of the host's (list × 65536 + item).
void FailExportKernelResult(int32_t result, int32_t message);
// Removes the job from the kernel's lists and deletes it.
void ExportKernelDeleteJob(CHBCIJob* job);

// What opens the kernel's session for an export: the program opens it only
// with a database that holds bank accesses, and a book is exported without
// any. Answers 0 when the session is open (also when it was already); on
// any other answer the opener has shown its own alert. None installed: the
// session is taken as it is.
using ExportKernelOpener = std::function<int32_t()>;
void SetExportKernelOpener(ExportKernelOpener opener);
// Opens the session through the opener; a failed open ends the export
// silently (the opener showed why).
void OpenExportKernel();
