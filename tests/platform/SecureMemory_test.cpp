#include "cf/SecureMemory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

TEST(SecureMemory, WipeZeroesExactlyTheGivenBytes) {
    std::array<unsigned char, 8> bytes;
    bytes.fill(0xA5);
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
