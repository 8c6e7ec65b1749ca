/*
 * Raises the kernel's exception type with sub code 0 and writes messages to standard output, each
 * ended by a line break.
 */
#include "CException_AC.h"

#include <cstdarg>
#include <cstdio>

void ThrowACError(int32_t code)
{
    throw CException_AC(code, 0);
}

void ThrowACMemFullError()
{
    throw CException_AC(ACErr::kMemFull, 0);
}

void ThrowACBadClassError()
{
    throw CException_AC(ACErr::kBadClass, 0);
}

void ThrowACErrorAt(int32_t code, const char* file, int line)
{
    LogMessage("CException_AC %d at %s:%d", code, file ? file : "?", line);
    throw CException_AC(code, 0);
}

void LogMessage(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::putchar('\n');
}

void LogText(long length, const char* text)
{
    // The precision bounds how far text is read, so it needs no terminating zero.
    LogMessage("%.*s", static_cast<int>(length), text ? text : "");
}
