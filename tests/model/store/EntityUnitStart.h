// The entity unit (the register of uses and the messenger) starts once per
// test program, as the application starts it.
#pragma once

#include "UEntity.h"
#include "UXMLUtils.h"

namespace entitytest {

inline void StartEntityUnit()
{
    static const bool started = [] {
        if (!gKeyHandlePairs)
            InitUXMLUtils();
        InitUEntity();
        return true;
    }();
    (void)started;
}

} // namespace entitytest
