// The set-up every fuzz target that reads kernel data shares: the kernel
// started once per process, with the element read buffer allocated. Element
// errors stay in the thread's error log, so a target reads on after bad data
// as the kernel does, without a host to tell. The log writer is the kernel's
// own, which writes nothing while protocolling is off.
//
// Targets of the protocol core's own parsers start the core alone here
// (StartOnce); every other target starts the whole kernel as the program
// does (FuzzZentavoKernel.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "CException_AC.h"
#include "CHBCIElement.h"
#include "HBCIKernelWiring.h"
#include "HBCISecByteBlockStream.h"
#include "MRefCountable_AC.h"
#include "UHBCISegmentRegistration.h"

namespace fuzzkernel {

// Runs `start` once per process, aborting when it fails; `beforeStart` runs
// first, for stand-ins that must win over the kernel's own registrations of
// the same code and version. A process fuzzes one target, so one start.
inline void StartOnceThrough(bool (*start)(), void (*beforeStart)())
{
    static const bool started = [start, beforeStart] {
        AllocateElementReadBuffer(kElementReadBufferCapacity);
        if (beforeStart != nullptr)
            beforeStart();
        if (!start())
            std::abort();
        return true;
    }();
    (void)started;
}

// A start through `Start` with hooks that keep element errors in the
// thread's error log and leave the rest as the start's defaults.
template <class Hooks, bool (*Start)(const Hooks&)>
bool StartKeepingElementErrors()
{
    Hooks hooks;
    hooks.elementErrorSink = nullptr;
    return Start(hooks);
}

// Starts the protocol core alone once.
inline void StartOnce(void (*beforeStart)() = nullptr)
{
    StartOnceThrough(&StartKeepingElementErrors<HBCIKernelHooks, &StartHBCIKernelWiring>, beforeStart);
}

// Splits the input into segments through the registry and hands each to
// `visit`, held. Aborts when a segment lies outside the input or comes back
// referenced, and on any failure but the stream's 301 at the end of data.
template <class Visit>
void ReadSegmentsOrAbort(const uint8_t* data, size_t size, Visit visit)
{
    HBCIReadStream stream(data, static_cast<int32_t>(size));
    try {
        for (;;) {
            int32_t start = -1;
            int32_t end = -1;
            CHBCISegment* segment = ReadNextSegment(stream, start, end, nullptr);
            if (segment->GetRefCount() != 0 || start < 0 || end <= start || end > static_cast<int32_t>(size))
                std::abort();
            CRefCountingPtr_AC<CHBCISegment> holder(segment);
            visit(*holder);
        }
    } catch (const CException_AC& e) {
        if (e.GetError() != ACErr::kEndOfData)
            std::abort();
    }
}

} // namespace fuzzkernel
