// The statement-retrieval side of the application: the unit's start, the
// whole-number formatting of the retrieval, the forwarding of the retrieval
// document's operations with failures turned into codes, and the window
// class of the retrieval's progress.
#pragma once

#include <cstdint>
#include <string>

#include "UWindow.h"

// The unit's start: today's date (a DMYLong, from the caller, which knows
// the date services) kept for the retrieval.
void InitUAbruf(int32_t today);
int32_t AbrufToday();
// The value as a whole number ("###############0").
std::string FormatWholeNumber(double value);

// The four forwarding operations of the application object; each makes
// sure the retrieval document exists and answers the document's result,
// the error code of a failure of ours, or 11 for any other failure.
int32_t ForwardDownloadEntries(intptr_t a, intptr_t b, intptr_t c, intptr_t d);
int32_t ForwardReadJobEntries(intptr_t a, intptr_t b, intptr_t c, intptr_t d);
int32_t ForwardImportEntriesWithCurrency(intptr_t a, intptr_t b, intptr_t c, intptr_t d);
int32_t ForwardImportEntries(intptr_t a, intptr_t b, intptr_t c, intptr_t d);

// The retrieval's progress window: the user cannot close it.
class TProgressWindow : public TWindow {
    MA_DECLARE_CLASS(TProgressWindow)
public:
    bool CanCloseByUser() override { return false; }
};
