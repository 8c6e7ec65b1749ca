// The set-up every fuzz target that reads kernel data shares: the kernel
// started as it starts itself (HBCIKernelWiring), once per process, with the
// element read buffer allocated. Element errors stay in the thread's error
// log, so a target reads on after bad data as the kernel does, without a
// host to tell. The log writer is the kernel's own, which writes nothing
// while protocolling is off.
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

// Starts the kernel once; `beforeStart` runs first, for stand-ins that must
// win over the kernel's own registrations of the same code and version.
inline void StartOnce(void (*beforeStart)() = nullptr)
{
    static const bool started = [beforeStart] {
        AllocateElementReadBuffer(kElementReadBufferCapacity);
        if (beforeStart != nullptr)
            beforeStart();
        HBCIKernelHooks hooks;
        hooks.elementErrorSink = nullptr;
        if (!StartHBCIKernelWiring(hooks))
            std::abort();
        return true;
    }();
    (void)started;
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
