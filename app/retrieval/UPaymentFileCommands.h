#pragma once

// The program's answers to the shell for the payment-file commands: the
// DTAUS check from the database menu (2042) and of a DTAUS file opened from
// the file manager. Installed once at the program's start.
void InstallPaymentFileCommands();
