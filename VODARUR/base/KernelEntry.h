// What every entry of the kernel's callable interface shares: the one flag
// that says the kernel is started, the one log writer through which failures
// and protocol lines of every layer leave the kernel, and the one guard that
// turns whatever an entry's body throws into the entry's result code.
//
// The kernel's start (HBCIKernelWiring in the protocol layer) sets the flag
// and installs the writer; its stop clears both. Layers below the protocol
// layer only read them.
#pragma once

#include <cstdint>
#include <exception>
#include <new>
#include <type_traits>

#include "CException_AC.h"

// The kernel-started flag: entries answer -32516 (ACErr::kNotStarted) while
// it is clear. Set by the kernel's start, cleared by its stop.
void SetKernelStarted(bool started);
bool IsKernelStarted();

// Where failures and protocol lines go.
struct KernelLogWriter {
    // One caught failure: the kernel code it became and its sub code; a text
    // of the failure when it was not the kernel's own (null otherwise); where
    // it was caught (an entry or unit name) and the line there (0 when the
    // catcher names no line).
    void (*logFailure)(int32_t code, int32_t subCode, const char* text, const char* where, int line);
    // One protocol line at `level`.
    void (*writeLine)(const char* line, int32_t level);
};

// Installs `writer` (not owned; it must live while installed; null puts the
// built-in one back: failures to the console trace, lines dropped) and
// answers the writer it replaces (null for the built-in one). Installed by
// the kernel's start before any dialog thread runs.
const KernelLogWriter* SetKernelLogWriter(const KernelLogWriter* writer);
// The installed writer; null while the built-in one is in use.
const KernelLogWriter* GetKernelLogWriter();
void KernelLogFailure(int32_t code, int32_t subCode, const char* text, const char* where, int line);
void KernelLogLine(const char* line, int32_t level = 1);

// The kernel code of a failure that is neither the kernel's own nor
// exhausted memory, for a layer that knows it (the cryptographic layer maps
// its library's failures); 0 when the mapper does not know the failure.
using KernelFailureMapper = int32_t (*)(const std::exception& failure);

// The result code a caught kernel failure answers: its own code, or -32000
// (ACErr::kForeign) when it carries 0, so that no failure reads as success.
// The entry guard maps through this, and so does every catch inside the
// kernel that turns a failure into a result code instead of rethrowing it.
inline int32_t KernelFailureCode(const CException_AC& failure) noexcept
{
    return failure.GetError() != 0 ? failure.GetError() : ACErr::kForeign;
}

namespace KernelEntryDetail {
// Logs the failure once through the kernel's log writer and answers `code`.
int32_t Failed(const char* entryName, int32_t code, int32_t subCode, const char* text);
} // namespace KernelEntryDetail

// Runs an entry's body and answers its result: the body's own result
// (0 for a body without one) when it returns; when it throws,
// - CException_AC: its code; a failure carrying code 0 answers -32000, so
//   that no failure reads as success;
// - std::bad_alloc: 100 (ACErr::kMemFull);
// - another std::exception: the code `mapForeign` gives it, else -32000;
// - anything else: -32000.
// Every failure is logged once, under `entryName`.
template <class F>
int32_t GuardKernelEntry(const char* entryName, F&& body, KernelFailureMapper mapForeign = nullptr)
{
    try {
        if constexpr (std::is_void_v<decltype(body())>) {
            body();
            return 0;
        } else {
            return static_cast<int32_t>(body());
        }
    } catch (const CException_AC& failure) {
        return KernelEntryDetail::Failed(entryName, KernelFailureCode(failure), failure.GetSubCode(), nullptr);
    } catch (const std::bad_alloc& failure) {
        return KernelEntryDetail::Failed(entryName, ACErr::kMemFull, 0, failure.what());
    } catch (const std::exception& failure) {
        const int32_t mapped = mapForeign != nullptr ? mapForeign(failure) : 0;
        return KernelEntryDetail::Failed(entryName, mapped != 0 ? mapped : ACErr::kForeign, 0, failure.what());
    } catch (...) {
        return KernelEntryDetail::Failed(entryName, ACErr::kForeign, 0, nullptr);
    }
}
