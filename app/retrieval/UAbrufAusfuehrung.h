// What the execution of pending orders asks of the layers above the bridge:
// the statement-retrieval document it opens and closes around a run (with
// the short text and the first error number of a retrieval's error lines),
// the DTAUS files of the payment-file way, the program's windows (an entry
// editor holding a new order, a reconciliation window working on an
// account) and the event loop during long bookings.
#pragma once

// Installed once at the program's start.
void InstallAbrufFuerAusfuehrung();
