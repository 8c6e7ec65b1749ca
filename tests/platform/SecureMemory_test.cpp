/*
 * Exercises three memory helpers: a wipe that has to stay inside the range it is given, a UTF-16
 * secret that grows one unit at a time, and page regions that are released with the same byte
 * count they were allocated with.
 */
#include "cf/SecureMemory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>

TEST(SecureMemory, WipeZeroesExactlyTheGivenBytes) {
    std::array<unsigned char, 8> bytes;
    bytes.fill(0xA5);
    // Offset 2 and length 4 cover bytes 2 to 5; the 0xA5 left on both sides would reveal a write
    // before or past the range.
    SecureWipe(bytes.data() + 2, 4);
    EXPECT_EQ(bytes, (std::array<unsigned char, 8>{0xA5, 0xA5, 0, 0, 0, 0, 0xA5, 0xA5}));
    SecureWipe(nullptr, 16); // nothing to wipe, no fault
    SecureWipe(bytes.data(), 0);
    EXPECT_EQ(bytes[0], 0xA5);
}

TEST(SecureMemory, SecretTextKeepsItsCharactersThroughGrowth) {
    SecretUTF16 secret;
    for (char16_t c = u'a'; c <= u'z'; ++c)
        secret.push_back(c);
    EXPECT_EQ(secret.size(), 26u);
    EXPECT_TRUE(std::equal(secret.begin(), secret.end(), u"abcdefghijklmnopqrstuvwxyz"));
}

// Regions for arenas: aligned to the large page, zero, writable to the last
// byte; sizes that are not whole large pages are refused.
TEST(SecureMemory, LargePageRegionsAreAlignedAndZero) {
    for (const std::size_t pages : {1u, 3u}) {
        const std::size_t bytes = pages * kLargePageBytes;
        auto* region = static_cast<unsigned char*>(AllocateLargePageRegion(bytes));
        ASSERT_NE(region, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(region) % kLargePageBytes, 0u);
        EXPECT_TRUE(std::all_of(region, region + bytes, [](unsigned char b) { return b == 0; }));
        region[0] = 1;
        region[bytes - 1] = 2;
        ReleaseLargePageRegion(region, bytes);
    }
    EXPECT_EQ(AllocateLargePageRegion(0), nullptr);
    EXPECT_EQ(AllocateLargePageRegion(kLargePageBytes + 4096), nullptr);
    // Release takes null too, so the result of a refused allocation can be handed on to it.
    ReleaseLargePageRegion(nullptr, kLargePageBytes);
}
