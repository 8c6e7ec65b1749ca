// Steps of a job's dialog loop, for the ordinary loop and for jobs that run
// a loop of their own (the SEPA-file job).
#pragma once

#include <optional>

#include "CException_AC.h"

class CHBCIJob;
class CHBCINachricht;

// The end of one exchange: the answer that was read is evaluated and the
// host asked whether to cancel; a failure there is logged under `source`,
// recorded on the answer and kept. An evaluated answer in which the bank
// ended the dialog (9800) stops the job with a failure without code. The
// kept failure, if any, is raised.
void HBCIFinishExchange(CHBCIJob& job, CHBCINachricht& message, std::optional<CException_AC> kept,
                        const char* source);

// A message that does not go out after an earlier failure: it is told why
// (CHBCIJob::ReportNotSent) and its prepared signatures are dropped.
void HBCIReportNotSent(CHBCIJob& job, CHBCINachricht& message);

// Every segment of the message tells the host how it ended.
void HBCIReportSegmentStatus(CHBCIJob& job, CHBCINachricht& message);
