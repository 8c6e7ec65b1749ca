// What an own account and its editor ask of the program's online banking:
// whether the kernel is there, the bank's data of the account and the
// question whether to take them over, the bank access cleared or detached,
// the assistants of the account (the orders the bank holds for it, its
// message and form-order pages, its bank access), its PayPal medium and the
// editor's new-entry commands. The
// assistants live in this layer, so the program installs both answers from
// here at its start.
#pragma once

#include <functional>

// Installs the program's answers for the own accounts and their editors;
// `openAbrufDocument` opens the retrieval document when none is open (the
// retrieval lies above this layer; without it the question does nothing).
void InstallEigenkontoAssistentBridge(std::function<void()> openAbrufDocument = nullptr);
