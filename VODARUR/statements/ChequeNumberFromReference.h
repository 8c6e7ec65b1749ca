// The cheque number that a bank puts into an end-to-end reference behind a
// fixed prefix (the kernel text 9003:71, compared without regard to case).
#pragma once

#include "CStr255_AC.h"

// The prefix itself (at most 35 characters), read once and kept.
const CStr255_AC& ChequeReferencePrefix();
// The reference without the prefix when it begins with it; "" otherwise.
CStr255_AC ChequeNumberFromReference(const CStr255_AC& reference);
