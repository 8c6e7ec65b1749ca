/*
 * Keeps a test override in one atomic, where zero means none and the reported constant answers.
 */
#include "cf/SystemVersion.h"

#include <atomic>

namespace cf {
namespace {
std::atomic<uint16_t> gTestVersion{0};
}

uint16_t SystemVersionBCD() {
    const uint16_t forced = gTestVersion.load();
    return forced != 0 ? forced : kReportedSystemVersionBCD;
}

void SetSystemVersionForTesting(uint16_t version) { gTestVersion.store(version); }

} // namespace cf
