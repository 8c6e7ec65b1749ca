// Overwriting secrets before their memory is given back, for every layer:
// the kernel's secure byte block and the password field of the user
// interface both wipe through SecureWipe.
#pragma once

#include <cstddef>
#include <new>
#include <vector>

// Sets `count` bytes at `bytes` to zero in a way the compiler may not drop as
// a dead store; null does nothing.
void SecureWipe(void* bytes, std::size_t count) noexcept;

// An allocator that wipes every block it gives back. Containers without an
// inline buffer (std::vector, not std::basic_string) keep all their storage in
// such blocks, so nothing of the contents outlives a growth or the container.
template <class T>
struct WipingAllocator {
    using value_type = T;

    WipingAllocator() noexcept = default;
    template <class U>
    WipingAllocator(const WipingAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) { return static_cast<T*>(::operator new(n * sizeof(T))); }
    void deallocate(T* p, std::size_t n) noexcept {
        SecureWipe(p, n * sizeof(T));
        ::operator delete(p);
    }

    template <class U>
    bool operator==(const WipingAllocator<U>&) const noexcept { return true; }
};

// UTF-16 text that is a secret (a password being typed).
using SecretUTF16 = std::vector<char16_t, WipingAllocator<char16_t>>;

// Memory for an arena of many small objects made together: `bytes` (a
// multiple of kLargePageBytes) zero bytes aligned to kLargePageBytes, which
// the system is asked to back with large pages where it can, so that filling
// it costs one page fault per 2 MiB rather than one per 4 KiB. Null when
// there is no memory.
inline constexpr std::size_t kLargePageBytes = std::size_t{2} << 20;
void* AllocateLargePageRegion(std::size_t bytes) noexcept;
// Gives back what AllocateLargePageRegion(bytes) returned; null does nothing.
void ReleaseLargePageRegion(void* region, std::size_t bytes) noexcept;
