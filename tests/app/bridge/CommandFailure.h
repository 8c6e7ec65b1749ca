// Runs a command as the framework would and gives the failure's code (0 for
// none); the command is freed afterwards.
#pragma once

#include <exception>

#include "UCommand.h"
#include "UFailure.h"

namespace commandtest {

inline int32_t DoItAndFree(TCommand* command)
{
    int32_t code = 0;
    try {
        command->DoIt();
    } catch (...) {
        code = CaughtFailure(std::current_exception()).error;
    }
    command->Free();
    return code;
}

} // namespace commandtest
