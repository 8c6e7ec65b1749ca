#include "CGObjectStorage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "CGOInterface.h"
#include "CGObjectIntegral.h"
#include "CGObjectTree.h"

namespace CGObjectStorage_test {

namespace {

// The value classes that fields are made of.
class GObjectStorageTrees : public ::testing::Test {
protected:
    void SetUp() override { CGOInitialize(); }
};

// A tree of `count` children, each with a text value long enough to take a
// piece of storage of its own.
std::unique_ptr<CGObjectTree> StorageTree(int count)
{
    auto root = std::make_unique<CGObjectTree>();
    for (int i = 0; i < count; ++i) {
        auto* child = new CGObjectTree(root.get());
        child->SetString(GOType("valu"), CStr255_AC("value " + std::to_string(i) + " with some text behind it"));
        child->SetLong(GOType("numb"), i);
    }
    return root;
}

void ExpectStorageTree(const CGObjectTree& root, int count)
{
    ASSERT_EQ(root.CountChildren(), count);
    for (int i = 0; i < count; ++i) {
        const CGObjectTree& child = *root.GetChild(i + 1);
        ASSERT_EQ(child.GetLong(GOType("numb")), i);
        ASSERT_EQ(std::string(child.GetValAsString(GOType("valu")).View()),
                  "value " + std::to_string(i) + " with some text behind it");
    }
}

} // namespace

// Pieces of every size, small and past what a block holds, are distinct,
// aligned, writable to their last byte and keep their bytes while others
// are made and freed around them.
TEST(GObjectStorage, PiecesOfEverySizeAreDistinctAlignedAndKeepTheirBytes)
{
    std::vector<std::pair<unsigned char*, std::size_t>> pieces;
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{8}, std::size_t{9},
                             std::size_t{264}, std::size_t{4095}, std::size_t{4096}, std::size_t{4097},
                             std::size_t{70000}}) {
        for (int copy = 0; copy < 3; ++copy) {
            auto* piece = static_cast<unsigned char*>(AllocateGObjectStorage(size));
            ASSERT_NE(piece, nullptr);
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(piece) % 8, 0u) << size;
            std::memset(piece, static_cast<int>(size & 0xFF), size);
            pieces.emplace_back(piece, size);
        }
        // A short-lived piece between the kept ones is taken back at once.
        FreeGObjectStorage(AllocateGObjectStorage(size));
    }
    std::set<unsigned char*> starts;
    for (const auto& [piece, size] : pieces) {
        EXPECT_TRUE(starts.insert(piece).second);
        for (std::size_t i = 0; i < size; ++i)
            ASSERT_EQ(piece[i], static_cast<unsigned char>(size & 0xFF)) << size << " at " << i;
    }
    for (const auto& [piece, size] : pieces)
        FreeGObjectStorage(piece);
    FreeGObjectStorage(nullptr);
}

// A freed piece is used again for the next one of its size on the same
// thread, so that the short-lived objects of a parse do not hold their
// blocks for the life of the tree.
TEST(GObjectStorage, AFreedPieceIsUsedAgainForItsSize)
{
    void* kept = AllocateGObjectStorage(40);
    void* first = AllocateGObjectStorage(40);
    FreeGObjectStorage(first);
    void* second = AllocateGObjectStorage(40);
    EXPECT_EQ(second, first);
    FreeGObjectStorage(second);
    FreeGObjectStorage(kept);
}

// Trees made on one thread are read and freed on another, also after the
// thread that made them has ended; the sanitizers see every byte of them
// go back (no leak, no use after free).
TEST_F(GObjectStorageTrees, TreesOutliveTheirThreadAndAreFreedOnAnother)
{
    constexpr int kChildren = 20000;
    std::unique_ptr<CGObjectTree> made;
    std::thread maker([&] { made = StorageTree(kChildren); });
    maker.join();
    ExpectStorageTree(*made, kChildren);

    std::unique_ptr<CGObjectTree> local = StorageTree(kChildren);
    std::thread freer([&] {
        ExpectStorageTree(*local, kChildren);
        local.reset();
        made.reset();
    });
    freer.join();
    EXPECT_EQ(local, nullptr);

    // The thread's storage is still sound after objects of others came back.
    std::unique_ptr<CGObjectTree> again = StorageTree(kChildren);
    ExpectStorageTree(*again, kChildren);
}

// Children moved from a tree to another one survive the first tree's end.
TEST_F(GObjectStorageTrees, MovedChildrenSurviveTheirFirstTree)
{
    auto kept = std::make_unique<CGObjectTree>();
    {
        std::unique_ptr<CGObjectTree> first = StorageTree(1000);
        while (first->CountChildren() > 500)
            first->GetChild(1)->SetParent(kept.get());
    }
    ASSERT_EQ(kept->CountChildren(), 500);
    for (int i = 0; i < 500; ++i)
        ASSERT_EQ(kept->GetChild(i + 1)->GetLong(GOType("numb")), i);
}

}  // namespace CGObjectStorage_test
