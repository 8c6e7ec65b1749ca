// The storage of secure byte blocks, as the kernel's memory map shows it:
// pages kept out of core files ("dd" in /proc/self/smaps) and locked ("lo")
// while RLIMIT_MEMLOCK leaves room, only kept out of core files when it
// does not, for small blocks from shared regions and for large ones.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "HBCISecByteBlock.h"
#include "HBCISecureStorage.h"

namespace HBCISecureStorage_test {

namespace {

// The VmFlags of the mapping that holds `address` ("" when none does).
std::string VmFlagsAt(const void* address)
{
    const auto at = reinterpret_cast<uintptr_t>(address);
    std::ifstream maps("/proc/self/smaps");
    std::string line;
    bool inside = false;
    while (std::getline(maps, line)) {
        uintptr_t from = 0;
        uintptr_t to = 0;
        char dash = 0;
        std::istringstream head(line);
        if (head >> std::hex >> from >> dash >> to && dash == '-' && line.find(':') > line.find(' ')) {
            inside = from <= at && at < to;
            continue;
        }
        if (inside && line.rfind("VmFlags:", 0) == 0)
            return line.substr(8) + " ";
    }
    return "";
}

bool HasFlag(const std::string& flags, const char* flag)
{
    return flags.find(std::string(" ") + flag + " ") != std::string::npos;
}

const size_t kSizes[] = {1, 16, 17, 300, 2048, 2049, 100000};

// Whether mlock locks pages in this process: AddressSanitizer's runtime
// answers it without locking anything.
bool MlockLocks()
{
    const size_t size = size_t(::sysconf(_SC_PAGESIZE));
    void* page = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED)
        return false;
    const bool locks = ::mlock(page, size) == 0 && HasFlag(VmFlagsAt(page), "lo");
    ::munmap(page, size);
    return locks;
}

TEST(SecureStorage, BlocksLieOnPagesKeptOutOfCoresAndLockedWhileTheLimitAllows)
{
    struct rlimit limit {};
    ASSERT_EQ(::getrlimit(RLIMIT_MEMLOCK, &limit), 0);
    // Locking needs room for a 64 KiB region or a large block's pages.
    const bool room = limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= 4u * 1024 * 1024;
    const bool locks = MlockLocks();
    if (!locks)
        std::printf("mlock locks nothing in this build; only the core-file flag is checked\n");
    for (const size_t size : kSizes) {
        HBCISecByteBlock block(static_cast<uint32_t>(size));
        block.FillBytes(0x5A, 0, static_cast<uint32_t>(size));
        const std::string flags = VmFlagsAt(block.data());
        ASSERT_FALSE(flags.empty()) << size;
        EXPECT_TRUE(HasFlag(flags, "dd")) << size << ":" << flags;
        if (room && locks)
            EXPECT_TRUE(HasFlag(flags, "lo")) << size << ":" << flags;
        EXPECT_EQ(block.GetByte(static_cast<uint32_t>(size - 1)), 0x5A);
    }
}

// A child without room to lock still gets its storage, kept out of cores.
TEST(SecureStorage, WithoutRoomToLockStorageIsOnlyKeptOutOfCores)
{
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const struct rlimit none {0, 0};
        if (::setrlimit(RLIMIT_MEMLOCK, &none) != 0)
            ::_exit(10);
        // Sizes that need new pages in the child: a large block, and a class
        // whose region this process has not used yet gets one of its own.
        std::vector<HBCISecByteBlock> blocks;
        for (int i = 0; i < 5000; ++i)
            blocks.emplace_back(uint32_t(1000));
        HBCISecByteBlock large(uint32_t(300000));
        for (const HBCISecByteBlock* block : {&blocks.back(), &large}) {
            const std::string flags = VmFlagsAt(block->data());
            if (!HasFlag(flags, "dd"))
                ::_exit(11);
            if (HasFlag(flags, "lo"))
                ::_exit(12);
        }
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Storage given back is used again for the same class and read as new.
TEST(SecureStorage, StorageGivenBackComesBackZeroed)
{
    for (const size_t size : kSizes) {
        const void* first = nullptr;
        {
            HBCISecByteBlock block(static_cast<uint32_t>(size));
            block.FillBytes(0xA5, 0, static_cast<uint32_t>(size));
            first = block.data();
        }
        HBCISecByteBlock again(static_cast<uint32_t>(size));
        if (size <= 2048)
            EXPECT_EQ(again.data(), first) << size;
        for (size_t at = 0; at < size; ++at)
            ASSERT_EQ(again[at], 0) << size << " at " << at;
    }
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// The sanitizer still sees a write past a block's end and a use after its
// storage was given back, in shared regions and in a large block's pages.
TEST(SecureStorageDeathTest, OverrunsAndUsesAfterReleaseAreStillFound)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const size_t size : {size_t(13), size_t(2049)}) {
        EXPECT_DEATH(
            {
                HBCISecByteBlock block(static_cast<uint32_t>(size));
                volatile unsigned char* bytes = block.data();
                bytes[size] = 1;
            },
            "use-after-poison|buffer-overflow")
            << size;
    }
    EXPECT_DEATH(
        {
            volatile unsigned char* bytes = nullptr;
            {
                HBCISecByteBlock block(uint32_t(40));
                bytes = block.data();
            }
            bytes[0] = 1;
        },
        "use-after-poison");
}
#endif
#endif

} // namespace

}  // namespace HBCISecureStorage_test
