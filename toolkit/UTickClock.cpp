/*
 * Reads ticks from a replaceable source, made on first use, and from the system while that source
 * is empty.
 */
#include "UTickClock.h"

#include <utility>

#include "cf/Ticks.h"

namespace {
std::function<uint32_t()>& TickSource() {
    static std::function<uint32_t()> source;
    return source;
}
} // namespace

uint32_t ToolkitTicks() { return TickSource() ? TickSource()() : cf::GetTicks(); }

void SetToolkitTicksForTesting(std::function<uint32_t()> ticks) { TickSource() = std::move(ticks); }
