// Runs a command as the framework would and gives the failure's code (0 for
// none); the command is freed afterwards.
#pragma once

#include <exception>

#include "UCommand.h"
#include "UFailure.h"

namespace commandtest {

template <class Step>
int32_t FailureOf(Step&& step);

inline int32_t DoItAndFree(TCommand* command)
{
    const int32_t code = FailureOf([&] { command->DoIt(); });
    command->Free();
    return code;
}

// The failure's code of a step; 0 when it ran through.
template <class Step>
int32_t FailureOf(Step&& step)
{
    try {
        step();
    } catch (...) {
        return CaughtFailure(std::current_exception()).error;
    }
    return 0;
}

} // namespace commandtest
