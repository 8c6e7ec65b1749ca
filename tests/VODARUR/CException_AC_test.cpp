/*
 * Calls throw helpers through plain function pointers and checks that the exception they raise
 * carries the expected error code, a sub code of zero and the class name as its text.
 */
#include <gtest/gtest.h>

#include "CException_AC.h"

TEST(CException_AC, ThrowHelpersCarryTheirCodes)
{
    struct Case { void (*thrower)(); int32_t code; };
    const Case cases[] = {
        {+[] { ThrowACError(707); }, 707},
        {+[] { ThrowACMemFullError(); }, 100},
        {+[] { ThrowACBadClassError(); }, -32587},
    };
    for (const auto& c : cases) {
        try {
            c.thrower();
            FAIL() << "no throw";
        } catch (const CException_AC& e) {
            EXPECT_EQ(e.GetError(), c.code);
            EXPECT_EQ(e.GetSubCode(), 0);
            EXPECT_STREQ(e.what(), "CException_AC");
        }
    }
}
