// The due executions of the repeating orders and account-book entries,
// made after a login, when the day changes and before downloaded entries
// are merged with the stored ones, so that a booking meets the execution it
// pays.
#pragma once

// The executions that fell due since the last due run (the login's, or
// the main window's at a change of day), made when today is a later day
// than that run's; then the main window shows the new day. Nothing without
// an open database and its main window, which keep that run's day.
void MakeDueExecutionsSinceLastRun();
