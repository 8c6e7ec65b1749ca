#pragma once

// The program's answers to the shell for the payment-file commands: the
// DTAUS check from the database menu (2042) and of a DTAUS file opened from
// the file manager, the SEPA XML import from the menu (2713) and of a SEPA
// file opened from the file manager, the change of the print forms (2040).
// Installed once at the program's start.
void InstallPaymentFileCommands();
