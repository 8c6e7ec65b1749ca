#include "CGObjectStorage.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <type_traits>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define GOSTORAGE_ASAN 1
#endif
#endif
#if !defined(GOSTORAGE_ASAN) && defined(__SANITIZE_ADDRESS__)
#define GOSTORAGE_ASAN 1
#endif

#if defined(GOSTORAGE_ASAN)
#include <sanitizer/asan_interface.h>
#define GOSTORAGE_UNCHECKED __attribute__((no_sanitize("address")))
#else
#define GOSTORAGE_UNCHECKED
#endif

namespace {

constexpr std::size_t kStorageAlign = 8;
constexpr std::size_t kStorageBlockBytes = 64 * 1024;
// Larger pieces come from the heap, so that one long-lived large piece
// does not keep a whole block alive.
constexpr std::size_t kLargestCarved = kStorageBlockBytes / 16;
// Added to the count of the block a thread carves from: frees cannot bring
// it to zero while new objects may still be carved, and carving needs no
// atomic operation. Taken off again, less what was carved, when the thread
// moves to a new block.
constexpr std::uint64_t kCarvingBias = std::uint64_t{1} << 48;

struct GOStorageBlock {
    std::atomic<std::uint64_t> live;
    // The thread whose free lists may take the block's objects back: a
    // number never given twice, so that a thread started later cannot be
    // taken for an ended one.
    std::uint64_t owner;
    // The owner's earlier blocks.
    GOStorageBlock* earlier;
};

std::atomic<std::uint64_t> gNextCarverID{1};

// In front of every object: its block (null for a piece from the heap) and
// its size class, the class in the 16 bits above the 48 of a user-space
// address; under AddressSanitizer also its size, to poison it again when
// freed.
struct GOStorageHeader {
    std::uint64_t packed;
#if defined(GOSTORAGE_ASAN)
    std::size_t size;
#endif
};
constexpr int kStorageClassShift = 48;

GOStorageBlock* HeaderBlock(const GOStorageHeader& header)
{
    return reinterpret_cast<GOStorageBlock*>(static_cast<std::uintptr_t>(header.packed & ((std::uint64_t{1} << kStorageClassShift) - 1)));
}

std::size_t HeaderClass(const GOStorageHeader& header)
{
    return static_cast<std::size_t>(header.packed >> kStorageClassShift);
}

std::uint64_t PackHeader(GOStorageBlock* block, std::size_t sizeClass)
{
    return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(block)) |
           (static_cast<std::uint64_t>(sizeClass) << kStorageClassShift);
}
static_assert(sizeof(GOStorageHeader) % kStorageAlign == 0);

constexpr std::size_t kBlockDataOffset = (sizeof(GOStorageBlock) + kStorageAlign - 1) / kStorageAlign * kStorageAlign;

constexpr std::size_t RoundUpToStorageAlign(std::size_t size)
{
    return (size + kStorageAlign - 1) / kStorageAlign * kStorageAlign;
}

void ReleaseStorageBlock(GOStorageBlock* block) noexcept
{
    block->~GOStorageBlock();
#if defined(GOSTORAGE_ASAN)
    ASAN_UNPOISON_MEMORY_REGION(block, kStorageBlockBytes);
#endif
    std::free(block);
}

void DropStorageLive(GOStorageBlock* block, std::uint64_t count) noexcept
{
    if (block->live.fetch_sub(count, std::memory_order_acq_rel) == count)
        ReleaseStorageBlock(block);
}

// A freed object waiting on its thread's list for the next one of its size.
struct GOStorageFree {
    GOStorageFree* next;
};

constexpr std::size_t kStorageSizeClasses = kLargestCarved / kStorageAlign + 1;

GOSTORAGE_UNCHECKED GOStorageFree* NextStorageFree(GOStorageFree* entry)
{
    return entry->next;
}

GOSTORAGE_UNCHECKED void SetNextStorageFree(GOStorageFree* entry, GOStorageFree* next)
{
    entry->next = next;
}

GOSTORAGE_UNCHECKED GOStorageBlock* StorageBlockOf(const void* storage);

struct GOStorageCarver {
    GOStorageBlock* block = nullptr;
    char* next = nullptr;
    char* end = nullptr;
    std::uint64_t carved = 0;
    std::uint64_t id = 0;
    // Objects of this thread's blocks freed on this thread go to a list by
    // size and are used again: a parse makes and frees many short-lived
    // objects between the ones it keeps, and without reuse those would hold
    // their blocks as long as the tree lives. A freed object stays counted
    // in its block while it waits.
    GOStorageFree* freeLists[kStorageSizeClasses] = {};
    // Objects made here and not yet freed here. At zero every object ever
    // made here was also freed here, so nothing else holds or has released
    // any of this thread's blocks: they all go back to the heap in one step
    // (a freed tree costs one heap free per block, not a walk over its
    // objects). An object freed on another thread keeps this above zero for
    // good; the lists then keep their objects for reuse until the thread
    // ends.
    std::uint64_t inUse = 0;
    GOStorageBlock* retired = nullptr;
    // Set when the thread ends: objects freed later (by static destructors
    // on the main thread) go straight back to their blocks.
    bool ended = false;

    void End() noexcept
    {
        EmptyFreeLists();
        Retire();
        ended = true;
    }

    void EmptyFreeLists() noexcept
    {
        for (GOStorageFree*& list : freeLists) {
            while (list != nullptr) {
                GOStorageFree* entry = list;
                list = NextStorageFree(entry);
                DropStorageLive(StorageBlockOf(entry), 1);
            }
        }
    }

    void Retire() noexcept
    {
        if (block == nullptr)
            return;
        GOStorageBlock* old = block;
        block = nullptr;
        next = end = nullptr;
        if (carved == 0) {
            // Nothing of it was handed out since it was last emptied.
            ReleaseStorageBlock(old);
            return;
        }
        old->earlier = retired;
        retired = old;
        DropStorageLive(old, kCarvingBias - carved);
    }

    // Everything made here is free again (inUse is zero).
    void ReleaseAll() noexcept
    {
        for (GOStorageFree*& list : freeLists)
            list = nullptr;
        while (retired != nullptr) {
            GOStorageBlock* old = retired;
            retired = old->earlier;
            ReleaseStorageBlock(old);
        }
        if (block != nullptr) {
            next = reinterpret_cast<char*>(block) + kBlockDataOffset;
            carved = 0;
            block->live.store(kCarvingBias, std::memory_order_relaxed);
        }
    }

    void StartBlock()
    {
        void* raw = std::malloc(kStorageBlockBytes);
        if (raw == nullptr)
            throw std::bad_alloc();
        if ((reinterpret_cast<std::uintptr_t>(raw) >> kStorageClassShift) != 0) {
            // The header could not hold the address with the class.
            std::free(raw);
            throw std::bad_alloc();
        }
        Retire();
        if (id == 0)
            id = gNextCarverID.fetch_add(1, std::memory_order_relaxed);
        block = new (raw) GOStorageBlock{{kCarvingBias}, id, nullptr};
        carved = 0;
        next = static_cast<char*>(raw) + kBlockDataOffset;
        end = static_cast<char*>(raw) + kStorageBlockBytes;
#if defined(GOSTORAGE_ASAN)
        ASAN_POISON_MEMORY_REGION(next, static_cast<std::size_t>(end - next));
#endif
    }
};

// Plain data, so that it stays usable after the thread's destructors ran;
// the object beside it gives the carver its end.
thread_local GOStorageCarver tCarver;
static_assert(std::is_trivially_destructible_v<GOStorageCarver>);

struct GOStorageCarverEnd {
    bool armed = false;
    ~GOStorageCarverEnd() { tCarver.End(); }
};
thread_local GOStorageCarverEnd tCarverEnd;

GOSTORAGE_UNCHECKED void WriteStorageHeader(char* at, const GOStorageHeader& header)
{
    *reinterpret_cast<GOStorageHeader*>(at) = header;
}

GOSTORAGE_UNCHECKED GOStorageHeader ReadStorageHeader(const void* storage)
{
    return *reinterpret_cast<const GOStorageHeader*>(static_cast<const char*>(storage) - sizeof(GOStorageHeader));
}

GOSTORAGE_UNCHECKED GOStorageBlock* StorageBlockOf(const void* storage)
{
    return HeaderBlock(ReadStorageHeader(storage));
}

} // namespace

void* AllocateGObjectStorage(std::size_t size)
{
    if (size == 0)
        size = 1;
    if (size > kLargestCarved || tCarver.ended) {
        void* raw = std::malloc(sizeof(GOStorageHeader) + size);
        if (raw == nullptr)
            throw std::bad_alloc();
        GOStorageHeader header{};
        header.packed = 0;
        WriteStorageHeader(static_cast<char*>(raw), header);
        return static_cast<char*>(raw) + sizeof(GOStorageHeader);
    }
    const std::size_t rounded = RoundUpToStorageAlign(size);
    GOStorageCarver& carver = tCarver;
    ++carver.inUse;
    GOStorageFree*& list = carver.freeLists[rounded / kStorageAlign];
    if (list != nullptr) {
        GOStorageFree* reused = list;
        list = NextStorageFree(reused);
#if defined(GOSTORAGE_ASAN)
        GOStorageHeader header = ReadStorageHeader(reused);
        header.size = size;
        WriteStorageHeader(reinterpret_cast<char*>(reused) - sizeof(GOStorageHeader), header);
        ASAN_UNPOISON_MEMORY_REGION(reused, size);
#endif
        return reused;
    }
    const std::size_t need = sizeof(GOStorageHeader) + rounded;
    if (carver.block == nullptr || static_cast<std::size_t>(carver.end - carver.next) < need) {
        tCarverEnd.armed = true;
        try {
            carver.StartBlock();
        } catch (...) {
            --carver.inUse;
            throw;
        }
    }
    char* at = carver.next;
    carver.next += need;
    ++carver.carved;
    GOStorageHeader header{};
    header.packed = PackHeader(carver.block, rounded / kStorageAlign);
#if defined(GOSTORAGE_ASAN)
    header.size = size;
#endif
    WriteStorageHeader(at, header);
    char* storage = at + sizeof(GOStorageHeader);
#if defined(GOSTORAGE_ASAN)
    ASAN_UNPOISON_MEMORY_REGION(storage, size);
#endif
    return storage;
}

void FreeGObjectStorage(void* storage) noexcept
{
    if (storage == nullptr)
        return;
    const GOStorageHeader header = ReadStorageHeader(storage);
    GOStorageBlock* const block = HeaderBlock(header);
    if (block == nullptr) {
        std::free(static_cast<char*>(storage) - sizeof(GOStorageHeader));
        return;
    }
#if defined(GOSTORAGE_ASAN)
    // A live object is unpoisoned from its first byte on; a freed one is
    // poisoned again.
    if (__asan_address_is_poisoned(storage)) {
        std::fprintf(stderr, "object storage freed twice: %p\n", storage);
        std::abort();
    }
    ASAN_POISON_MEMORY_REGION(storage, header.size);
#endif
    GOStorageCarver& carver = tCarver;
    if (block->owner != carver.id || carver.ended) {
        DropStorageLive(block, 1);
        return;
    }
    auto* entry = static_cast<GOStorageFree*>(storage);
    GOStorageFree*& list = carver.freeLists[HeaderClass(header)];
    SetNextStorageFree(entry, list);
    list = entry;
    if (--carver.inUse == 0)
        carver.ReleaseAll();
}
