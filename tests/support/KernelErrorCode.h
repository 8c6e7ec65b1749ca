// The kernel code with which a piece of code fails: 0 when it returns,
// otherwise the code of the CException_AC it throws.
#pragma once

#include <cstdint>

#include "CException_AC.h"

namespace kernel_test {

template <class F>
int32_t ErrorOf(F&& body)
{
    try {
        body();
    } catch (const CException_AC& failure) {
        return failure.GetError();
    }
    return 0;
}

} // namespace kernel_test
