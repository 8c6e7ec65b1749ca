#include "CHBCITAN2SchrittParameter.h"

#include <atomic>

namespace {

std::atomic<CHBCITAN2SchrittLeser*> gLeser{nullptr};

} // namespace

CHBCITAN2SchrittLeser* SetTAN2SchrittLeser(CHBCITAN2SchrittLeser* leser)
{
    return gLeser.exchange(leser);
}

CHBCITAN2SchrittLeser* GetTAN2SchrittLeser()
{
    return gLeser.load();
}
