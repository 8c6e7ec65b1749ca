// Checks of SEPA identifiers against the restricted character set of the
// pain.008.001.02 schema (letters, digits, blank and + ? / - : ( ) . , ' |).
// They need no started kernel and touch no kernel state; an empty text is
// always valid, because an absent identifier is allowed everywhere.
#pragma once

#include "CStr255_AC.h"

// 1 to 35 characters of the set, blank included.
bool IsValidSepaIdentification(const CStr255_AC& text);
// An identification without "/" at either end and without "//".
bool IsValidSepaReference(const CStr255_AC& text);
// Two letters, two digits, then 4 to 31 characters of the set (no blank).
bool IsValidSepaCreditorId(const CStr255_AC& text);
