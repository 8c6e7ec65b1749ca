#include "HBCISecureStorage.h"

#include <pthread.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <new>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HBCI_SECURE_STORAGE_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define HBCI_SECURE_STORAGE_ASAN 1
#endif
#ifdef HBCI_SECURE_STORAGE_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace {

constexpr std::size_t kSmallestSlot = 16;
constexpr std::size_t kClassCount = 8; // 16 .. 2048
constexpr std::size_t kLargestSlot = kSmallestSlot << (kClassCount - 1);
constexpr std::size_t kRegionSize = 64 * 1024;

void Poison([[maybe_unused]] const void* bytes, [[maybe_unused]] std::size_t count)
{
#ifdef HBCI_SECURE_STORAGE_ASAN
    ASAN_POISON_MEMORY_REGION(bytes, count);
#endif
}

void Unpoison([[maybe_unused]] const void* bytes, [[maybe_unused]] std::size_t count)
{
#ifdef HBCI_SECURE_STORAGE_ASAN
    ASAN_UNPOISON_MEMORY_REGION(bytes, count);
#endif
}

std::size_t PageSize()
{
    static const std::size_t size = [] {
        const long page = ::sysconf(_SC_PAGESIZE);
        return page > 0 ? std::size_t(page) : std::size_t(4096);
    }();
    return size;
}

std::size_t RoundToPages(std::size_t size)
{
    const std::size_t page = PageSize();
    return (size + page - 1) / page * page;
}

std::size_t ClassOf(std::size_t size)
{
    std::size_t index = 0;
    for (std::size_t slot = kSmallestSlot; slot < size; slot <<= 1)
        ++index;
    return index;
}

// Bytes this unit has locked, against the process's soft limit (read anew
// each time: the limit may change while the program runs).
std::atomic<std::size_t> gLockedBytes{0};

// Whether the pages were locked.
bool LockWithinLimit(void* pages, std::size_t size)
{
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_MEMLOCK, &limit) != 0)
        return false;
    std::size_t locked = gLockedBytes.load();
    do {
        if (limit.rlim_cur != RLIM_INFINITY && locked + size > limit.rlim_cur)
            return false;
    } while (!gLockedBytes.compare_exchange_weak(locked, locked + size));
    if (::mlock(pages, size) == 0)
        return true;
    gLockedBytes -= size;
    return false;
}

// New pages kept out of core files and, where the limit allows, locked;
// null when the system has none. Whether they were locked goes to `locked`.
void* MapSecretPages(std::size_t size, bool& locked)
{
    void* pages = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED)
        return nullptr;
    (void)::madvise(pages, size, MADV_DONTDUMP);
    locked = LockWithinLimit(pages, size);
    return pages;
}

void UnmapSecretPages(void* pages, std::size_t size, bool locked)
{
    if (locked) {
        (void)::munlock(pages, size);
        gLockedBytes -= size;
    }
    ::munmap(pages, size);
}

struct SizeClass {
    std::vector<unsigned char*> free;
    std::size_t slots = 0; // carved so far; the free list has room for all
};

struct Regions {
    std::mutex mutex;
    std::array<SizeClass, kClassCount> classes;
};

Regions& TheRegions()
{
    // Never destroyed: blocks with static storage duration give their
    // storage back after every other static object may be gone.
    static Regions* regions = [] {
        auto* made = new Regions;
        // A child forked while another thread held the lock would wait for
        // it forever.
        ::pthread_atfork([] { TheRegions().mutex.lock(); }, [] { TheRegions().mutex.unlock(); },
                         [] { TheRegions().mutex.unlock(); });
        return made;
    }();
    return *regions;
}

std::atomic<SecureStorageObserver> gObserver{nullptr};

// A large storage carries its mapping's lock state in front of it.
struct LargeHeader {
    std::size_t mapped;
    bool locked;
};
constexpr std::size_t kLargeHeaderRoom = 64;
static_assert(sizeof(LargeHeader) <= kLargeHeaderRoom);

} // namespace

void* AllocateSecureStorage(std::size_t size)
{
    if (size > kLargestSlot) {
        if (size > SIZE_MAX - kLargeHeaderRoom - PageSize())
            throw std::bad_alloc();
        const std::size_t mapped = RoundToPages(size + kLargeHeaderRoom);
        bool locked = false;
        auto* pages = static_cast<unsigned char*>(MapSecretPages(mapped, locked));
        if (pages == nullptr)
            throw std::bad_alloc();
        new (pages) LargeHeader{mapped, locked};
        Poison(pages, kLargeHeaderRoom);
        Poison(pages + kLargeHeaderRoom + size, mapped - kLargeHeaderRoom - size);
        return pages + kLargeHeaderRoom;
    }
    const std::size_t index = ClassOf(size);
    const std::size_t slot = kSmallestSlot << index;
    Regions& regions = TheRegions();
    unsigned char* storage = nullptr;
    {
        const std::lock_guard lock(regions.mutex);
        std::vector<unsigned char*>& free = regions.classes[index].free;
        if (free.empty()) {
            bool locked = false;
            auto* region = static_cast<unsigned char*>(MapSecretPages(kRegionSize, locked));
            if (region == nullptr)
                throw std::bad_alloc();
            Poison(region, kRegionSize);
            regions.classes[index].slots += kRegionSize / slot;
            free.reserve(regions.classes[index].slots);
            for (std::size_t offset = kRegionSize; offset >= slot; offset -= slot)
                free.push_back(region + offset - slot);
        }
        storage = free.back();
        free.pop_back();
    }
    Unpoison(storage, size);
    return storage;
}

void ReleaseSecureStorage(void* storage, std::size_t size) noexcept
{
    if (storage == nullptr)
        return;
    if (const SecureStorageObserver observer = gObserver.load())
        observer(storage, size);
    auto* bytes = static_cast<unsigned char*>(storage);
    if (size > kLargestSlot) {
        unsigned char* pages = bytes - kLargeHeaderRoom;
        Unpoison(pages, kLargeHeaderRoom);
        const LargeHeader header = *reinterpret_cast<const LargeHeader*>(pages);
        // The shadow of unmapped pages must not stay poisoned for whatever
        // is mapped there next.
        Unpoison(pages, header.mapped);
        UnmapSecretPages(pages, header.mapped, header.locked);
        return;
    }
    const std::size_t index = ClassOf(size);
    Poison(bytes, kSmallestSlot << index);
    Regions& regions = TheRegions();
    const std::lock_guard lock(regions.mutex);
    // Never grows: it has room for every slot carved.
    regions.classes[index].free.push_back(bytes);
}

void SetSecureStorageReleaseObserver(SecureStorageObserver observer)
{
    gObserver.store(observer);
}
