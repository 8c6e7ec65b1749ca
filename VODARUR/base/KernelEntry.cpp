/*
 * Keeps the kernel's started flag and the installed log writer as two process-wide atomics.
 * Failures and protocol lines go through Writer(), which picks the installed table or, while none
 * is set, the built-in one. When an entry's body throws, the header's guard calls Failed, which
 * logs along that same path and hands the code back.
 */
#include "KernelEntry.h"

#include <atomic>

namespace {

std::atomic<bool> gKernelStarted{false};

void ConsoleLogFailure(int32_t code, int32_t subCode, const char* text, const char* where, int line)
{
    LogMessage("%s Caught: type: %d, sub:%d caught at:%s, Line:%d", text != nullptr ? text : "", code, subCode,
               where != nullptr ? where : "?", line);
}

void DropLine(const char*, int32_t) {}

const KernelLogWriter kBuiltInWriter{ConsoleLogFailure, DropLine};
std::atomic<const KernelLogWriter*> gWriter{nullptr};

const KernelLogWriter& Writer()
{
    // Acquire pairs with the exchange in SetKernelLogWriter, so a table filled before it was
    // installed is seen complete. A call already running may still use the old table after an
    // exchange.
    const KernelLogWriter* writer = gWriter.load(std::memory_order_acquire);
    return writer != nullptr ? *writer : kBuiltInWriter;
}

} // namespace

void SetKernelStarted(bool started)
{
    gKernelStarted.store(started, std::memory_order_release);
}

bool IsKernelStarted()
{
    return gKernelStarted.load(std::memory_order_acquire);
}

const KernelLogWriter* SetKernelLogWriter(const KernelLogWriter* writer)
{
    return gWriter.exchange(writer, std::memory_order_acq_rel);
}

const KernelLogWriter* GetKernelLogWriter()
{
    return gWriter.load(std::memory_order_acquire);
}

void KernelLogFailure(int32_t code, int32_t subCode, const char* text, const char* where, int line)
{
    Writer().logFailure(code, subCode, text, where, line);
}

void KernelLogLine(const char* line, int32_t level)
{
    Writer().writeLine(line != nullptr ? line : "", level);
}

int32_t KernelEntryDetail::Failed(const char* entryName, int32_t code, int32_t subCode, const char* text)
{
    // Logging must not turn a failure into another one: the entry answers
    // its code whatever the writer does.
    try {
        KernelLogFailure(code, subCode, text, entryName, 0);
    } catch (...) {
    }
    return code;
}
