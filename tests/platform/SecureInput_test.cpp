// Secure input is counted in pairs and never goes below off; the caps-lock
// state answers the seam while one is set.
#include <gtest/gtest.h>

#include "security/SecureInput.h"

// Both tests work on state shared by the whole process, so the first compares the count with the
// value it found, and the second clears its caps-lock source and restores the platform variable at
// the end.
TEST(SecureInput, CountsBalancedPairsAndIgnoresAnExtraOff) {
    const int32_t before = security::SecureInputCount();
    security::EnableSecureInput();
    security::EnableSecureInput();
    EXPECT_TRUE(security::IsSecureInputEnabled());
    EXPECT_EQ(security::SecureInputCount(), before + 2);
    security::DisableSecureInput();
    security::DisableSecureInput();
    EXPECT_EQ(security::SecureInputCount(), before);
    // The extra off is tried only from zero, where 0, 2, 0 must stay 0; from a higher start it
    // would undo an enable made elsewhere.
    if (before == 0) {
        security::DisableSecureInput();
        EXPECT_EQ(security::SecureInputCount(), 0) << "an off without an on";
        EXPECT_FALSE(security::IsSecureInputEnabled());
    }
}

TEST(SecureInput, CapsLockAnswersTheSeamAndIsUnknownOffscreen) {
    for (const std::optional<bool> state : {std::optional<bool>(true), std::optional<bool>(false)}) {
        security::SetCapsLockSourceForTesting([state] { return state; });
        EXPECT_EQ(security::CapsLockState(), state);
    }
    // Without this the last lambda would go on answering false, and the unknown state expected
    // below, which is distinct from off, would not appear.
    security::SetCapsLockSourceForTesting(nullptr);
    const char* platform = getenv("QT_QPA_PLATFORM");
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    EXPECT_EQ(security::CapsLockState(), std::nullopt);
    if (platform)
        setenv("QT_QPA_PLATFORM", platform, 1);
    else
        unsetenv("QT_QPA_PLATFORM");
}
