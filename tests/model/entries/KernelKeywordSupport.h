// The kernel for the tests of the SEPA keyword lines: its wiring started
// with the statement parser's factories, and its localized keyword texts.
// Kept apart from the entry tests, which need none of the kernel's
// headers.
#pragma once

#include <cstdint>
#include <string>

namespace entrykerneltest {

// Starts the wiring on construction (when it is not started yet) and stops
// it on destruction.
class KernelWithStatements {
public:
    KernelWithStatements();
    ~KernelWithStatements();
    KernelWithStatements(const KernelWithStatements&) = delete;
    KernelWithStatements& operator=(const KernelWithStatements&) = delete;
    bool Started() const { return fStarted; }

private:
    bool fStarted = false;
};

// The kernel's text of SEPA keyword `number` (1 to 15), Mac Roman.
std::string KeywordText(int16_t number);

} // namespace entrykerneltest
