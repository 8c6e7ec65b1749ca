#include "CachedDynamicCast.h"

#include <gtest/gtest.h>

#include <typeinfo>

namespace CachedDynamicCast_test {

namespace {

// A second base in front of the root, so that casts to and from the root
// move the address: a kept answer that forgot the offset would show.
struct CastMixin {
    virtual ~CastMixin() = default;
    int mixinMark = 7;
};
struct CastRoot {
    virtual ~CastRoot() = default;
    int rootMark = 1;
};
struct CastMiddle : CastMixin, CastRoot {};
struct CastLeaf : CastMiddle {};
struct CastOther : CastRoot {};

TEST(CachedDynamicCastTest, AnswersAsDynamicCastOnFirstAndLaterCasts)
{
    CastLeaf leaf;
    CastMiddle middle;
    CastOther other;
    CastRoot* roots[] = {&leaf, &middle, &other};
    // Twice over: the first round makes the answers, the second reuses them.
    for (int round = 0; round < 2; ++round) {
        for (CastRoot* root : roots) {
            SCOPED_TRACE(typeid(*root).name());
            EXPECT_EQ(CachedDynamicCast<CastMiddle>(root), dynamic_cast<CastMiddle*>(root));
            EXPECT_EQ(CachedDynamicCast<CastLeaf>(root), dynamic_cast<CastLeaf*>(root));
            EXPECT_EQ(CachedDynamicCast<CastOther>(root), dynamic_cast<CastOther*>(root));
            // A cast across to the other base moves the address.
            EXPECT_EQ(CachedDynamicCast<CastMixin>(root), dynamic_cast<CastMixin*>(root));
            const CastRoot* constRoot = root;
            EXPECT_EQ(CachedDynamicCast<const CastMixin>(constRoot), dynamic_cast<const CastMixin*>(constRoot));
        }
    }
    EXPECT_NE(static_cast<void*>(CachedDynamicCast<CastMixin>(roots[0])), static_cast<void*>(roots[0]));
    EXPECT_EQ(CachedDynamicCast<CastMixin>(roots[0])->mixinMark, 7);
    EXPECT_EQ(CachedDynamicCast<CastMiddle>(static_cast<CastRoot*>(nullptr)), nullptr);
}

} // namespace

}  // namespace CachedDynamicCast_test
