// The operation of the entry that the schedule code
// brings; this plain answer stands until it joins.
#include "UKontoeintrag.h"

// provided with the schedule code
DMYLong TKontoeintrag::NaechsteAusfuehrung(DMYLong date) { return date; }
