// The storage of reflective objects, their values and field blocks. A
// parsed statement file is millions of small objects made one after the
// other and freed together; taken one by one from the general heap they cost
// more than the reading itself (the heap's searches for a fitting piece and
// its bookkeeping on every free).
//
// Each thread carves its objects out of large blocks of its own by moving a
// pointer. Every object carries the address of its block in front of it, and
// a block counts the objects still alive in it: freeing an object only lowers
// that count (from any thread), and the last one out gives the block back.
// An object may so outlive the parse that made it, be moved to another tree
// or be freed on another thread, and freeing a whole tree costs one count per
// node and one heap free per block.
//
// Under AddressSanitizer the blocks stay poisoned except for the objects
// alive in them, so that overruns into a neighbour or its block address and
// uses after free are still found; a second free of the same object stops the
// program.
#pragma once

#include <cstddef>
#include <new>

// Storage for `size` bytes aligned to 8; std::bad_alloc when there is none.
void* AllocateGObjectStorage(std::size_t size);
// Gives back what AllocateGObjectStorage answered; null is ignored.
void FreeGObjectStorage(void* storage) noexcept;

// The same storage for containers inside objects.
template <class T>
class GObjectStorageAllocator {
public:
    using value_type = T;
    static_assert(alignof(T) <= 8, "the storage aligns to 8");

    GObjectStorageAllocator() = default;
    template <class U>
    GObjectStorageAllocator(const GObjectStorageAllocator<U>&) noexcept
    {
    }

    T* allocate(std::size_t count)
    {
        if (count > static_cast<std::size_t>(-1) / 2 / sizeof(T))
            throw std::bad_array_new_length();
        return static_cast<T*>(AllocateGObjectStorage(count * sizeof(T)));
    }
    void deallocate(T* storage, std::size_t) noexcept { FreeGObjectStorage(storage); }

    template <class U>
    bool operator==(const GObjectStorageAllocator<U>&) const noexcept
    {
        return true;
    }
};
