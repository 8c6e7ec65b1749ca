#include "cf/SecureMemory.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstring>

void SecureWipe(void* bytes, std::size_t count) noexcept
{
    if (bytes != nullptr && count != 0)
        explicit_bzero(bytes, count);
}

void* AllocateLargePageRegion(std::size_t bytes) noexcept
{
    if (bytes == 0 || bytes % kLargePageBytes != 0)
        return nullptr;
    // Map one large page more than asked and cut the ends off, so that the
    // region starts on a large-page boundary.
    const std::size_t mapped = bytes + kLargePageBytes;
    void* map = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED)
        return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(map);
    const std::uintptr_t aligned = (start + kLargePageBytes - 1) & ~(std::uintptr_t{kLargePageBytes} - 1);
    if (aligned > start)
        munmap(map, aligned - start);
    if (const std::uintptr_t tail = start + mapped - (aligned + bytes); tail > 0)
        munmap(reinterpret_cast<void*>(aligned + bytes), tail);
    auto* region = reinterpret_cast<void*>(aligned);
    // Only advice: where the system has no large pages the region works as
    // it is, on small ones.
    madvise(region, bytes, MADV_HUGEPAGE);
    return region;
}

void ReleaseLargePageRegion(void* region, std::size_t bytes) noexcept
{
    if (region != nullptr)
        munmap(region, bytes);
}
