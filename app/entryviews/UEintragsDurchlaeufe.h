// The passes over the entries after every login: once in a database's life
// the repeating account-book bookings are reconciled; every time the due
// executions of repeating orders and bookings are made and the scheduled
// collective entries whose day has come are settled (kept as collectives or
// dissolved into their members).
#pragma once

class EntryPasses;
class TIndicatorEvtHandler;

// The once-only pass: every repeating debit or credit booking without a
// counter entry and without date placeholders is reconciled automatically.
void RecalcEntries(TIndicatorEvtHandler* indicator);
// The pass of every login: the due executions of the repeating orders and
// account-book entries up to today, then the scheduled collectives due by
// today kept (flag cleared) or dissolved.
void RecalcBalances(TIndicatorEvtHandler* indicator);

// The program's passes, for the shell's neighbours.
EntryPasses& ProgramEntryPasses();
