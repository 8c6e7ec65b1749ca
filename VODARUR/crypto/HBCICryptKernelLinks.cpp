/*
 * Holds two process-wide atomics, the initialised flag and a pointer to the current log writer,
 * and sends each log call through whichever writer is installed at that moment.
 */
#include "HBCICryptKernelLinks.h"

#include <atomic>

#include "CException_AC.h"

namespace {
std::atomic<bool> gKernelInitialized{false};

void ConsoleLogException(const char* text, int32_t code, int32_t messageNumber, const char* source, int line)
{
    LogMessage("%s Caught: type: %d, msg:%d caught at:%s, Line:%d", text ? text : "", code, messageNumber,
               source ? source : "?", line);
}

void DropLine(const char*) {}

const HBCICryptLogWriter kDefaultWriter{ConsoleLogException, DropLine};
std::atomic<const HBCICryptLogWriter*> gWriter{&kDefaultWriter};
} // namespace

void HBCICryptSetKernelInitialized(bool initialized)
{
    gKernelInitialized.store(initialized);
}

bool HBCICryptIsKernelInitialized()
{
    return gKernelInitialized.load();
}

void HBCICryptSetLogWriter(const HBCICryptLogWriter* writer)
{
    // Only the pointer is kept, so the writer must outlive every later log call. Null is turned
    // into the default here, which is why the log functions can use the pointer untested.
    gWriter.store(writer ? writer : &kDefaultWriter);
}

void HBCICryptLogException(const char* text, int32_t code, const char* source, int line)
{
    gWriter.load()->logException(text, code, 0, source, line);
}

void HBCICryptLogLine(const char* text)
{
    gWriter.load()->writeLine(text);
}
