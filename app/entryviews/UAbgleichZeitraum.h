// The series search of the matching engine: the period types with their
// windows and the schedule codes of repeating entries, the lists of one own
// account's entries it searches, loaded from the entry files, and the
// engine's answer to the entries' renewal of their date references.
#pragma once

#include <cstdint>
#include <memory>

#include "UKontoabgleich.h"

class TEntityList;
class TKontoeintrag;

// An account entry as the engine reads it, holding one use of it.
std::shared_ptr<AbgleichEintrag> AbgleichEintragOf(TKontoeintrag* entry);
// The entry behind an engine entry made by AbgleichEintragOf; nil for any
// other.
TKontoeintrag* KontoeintragOf(AbgleichEintrag& entry);

// The entry of the list the matching engine pairs with the entry (a booking
// with an open entry or the other way round), one use for the caller; nil
// when none scores high enough.
TKontoeintrag* FindCounterpartInList(TEntityList* list, TKontoeintrag* entry);

// The entry lists of the database as the series search loads them.
PeriodenQuelle& DatenbankPeriodenQuelle();

// Makes the entries renew their date references through the shared
// engine.
void InitUAbgleichZeitraum();
