// Operations of the entry that the schedule and collective-entry code
// bring; these plain answers stand until they join.
#include "UKontoeintrag.h"

// provided with the schedule code
DMYLong TKontoeintrag::NaechsteAusfuehrung(DMYLong date) { return date; }

// provided with the collective-entry code
int16_t TKontoeintrag::GetSammlerMitgliederAnzahl() { return 0; }
