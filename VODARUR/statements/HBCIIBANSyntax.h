// The kernel's own IBAN checks, independent of the check-digit library: the
// shape of an IBAN and its ISO 7064 mod 97-10 check digits. Neither knows
// country-specific lengths. Both answer false while the kernel is not
// started; no failure leaves them.
#pragma once

#include "CStr255_AC.h"

// Two capital letters, two digits, then letters or digits, 5 to 34
// characters in all; the empty text (and, with blanks removed, a text of
// blanks only) passes. A blank fails unless blanks are to be removed.
bool CheckIBANSyntax(const CStr255_AC& text, bool removeBlanks);
bool _CheckIBANSyntax(const CStr255_AC& text, bool removeBlanks);
// Blanks removed, country and check digits moved to the end, letters as 10
// to 35: the number modulo 97 must be 1. The empty text passes.
bool CheckIBANChecksum(const CStr255_AC& text);
