// What an own account and its editor ask of the program's online banking:
// whether the kernel is there, the bank access cleared, the assistant over
// the orders the bank holds for the account (its standing-order and
// scheduled-order pages) and the editor's new-entry commands. The
// assistants live in this layer, so the program installs both answers from
// here at its start.
#pragma once

// Installs the program's answers for the own accounts and their editors.
void InstallEigenkontoAssistentBridge();
