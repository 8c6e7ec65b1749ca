// The node pool: storage by size class, reuse of what was given back, and
// the blocks given back with the last node.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <set>
#include <utility>
#include <vector>

#include "XMLNodePool.h"
#include "cf/SecureMemory.h"

namespace XMLNodePool_test {

namespace {

TEST(CXMLNodePool, NodesAreAlignedApartAndWholeAcrossBlocks)
{
    CXMLNodePool pool;
    // Sizes at the edges of the size classes, enough of them to need
    // several blocks.
    const std::size_t sizes[] = {1, 15, 16, 17, 100, 511, 512};
    std::vector<std::pair<unsigned char*, std::size_t>> nodes;
    for (int round = 0; round < 400; ++round) {
        for (const std::size_t size : sizes) {
            auto* node = static_cast<unsigned char*>(pool.Allocate(size));
            ASSERT_EQ(reinterpret_cast<std::uintptr_t>(node) % CXMLNodePool::kGrain, 0u);
            std::memset(node, static_cast<int>(nodes.size() & 0xFF), size);
            nodes.emplace_back(node, size);
        }
    }
    EXPECT_GT(pool.GetBlockCount(), 1u);
    // Filled one after the other, no node overwrote another.
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const auto [node, size] = nodes[i];
        for (std::size_t b = 0; b < size; ++b)
            ASSERT_EQ(node[b], static_cast<unsigned char>(i & 0xFF)) << "node " << i << " byte " << b;
    }
    for (const auto& [node, size] : nodes)
        pool.Free(node, size);
    EXPECT_EQ(pool.GetBlockCount(), 0u);
}

TEST(CXMLNodePool, AFreedNodeServesTheNextOfItsSizeClassOnly)
{
    CXMLNodePool pool;
    void* keep = pool.Allocate(40); // keeps the blocks while the others come and go
    void* node = pool.Allocate(40);
    pool.Free(node, 40);
    void* other = pool.Allocate(100);
    EXPECT_NE(other, node);
    EXPECT_EQ(pool.Allocate(33), node); // 33 to 48 bytes share a class
    pool.Free(other, 100);
    pool.Free(node, 33);
    EXPECT_EQ(pool.GetBlockCount(), 1u);
    pool.Free(keep, 40);
    EXPECT_EQ(pool.GetBlockCount(), 0u);
}

// A pool that keeps blocks for the next document: the kept ones outlive the
// last node and are carved again from their start, the others go back; on
// large pages as on small ones.
TEST(CXMLNodePool, KeptBlocksServeTheNextDocument)
{
    struct Case {
        std::size_t blockBytes;
        std::size_t kept;
    };
    for (const Case c : {Case{4096, 2}, Case{kLargePageBytes, 1}}) {
        SCOPED_TRACE(testing::Message() << c.blockBytes << " bytes, " << c.kept << " kept");
        CXMLNodePool pool(c.blockBytes, c.kept);
        const std::size_t nodesPerBlock = c.blockBytes / CXMLNodePool::kLargestNode;
        std::vector<unsigned char*> nodes;
        for (std::size_t i = 0; i < 3 * nodesPerBlock + 1; ++i) {
            nodes.push_back(static_cast<unsigned char*>(pool.Allocate(CXMLNodePool::kLargestNode)));
            std::memset(nodes.back(), 0x5A, CXMLNodePool::kLargestNode);
        }
        EXPECT_EQ(pool.GetBlockCount(), 4u);
        if (c.blockBytes == kLargePageBytes)
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(nodes.front()) % kLargePageBytes, 0u);
        for (unsigned char* node : nodes)
            pool.Free(node, CXMLNodePool::kLargestNode);
        EXPECT_EQ(pool.GetBlockCount(), c.kept);

        // The next document starts where the first did, and grows past the
        // kept blocks into new ones.
        std::vector<void*> again;
        for (std::size_t i = 0; i < (c.kept + 1) * nodesPerBlock; ++i)
            again.push_back(pool.Allocate(CXMLNodePool::kLargestNode));
        EXPECT_EQ(again.front(), nodes.front());
        EXPECT_EQ(std::set<void*>(again.begin(), again.end()).size(), again.size());
        EXPECT_GE(pool.GetBlockCount(), c.kept + 1);
        for (void* node : again)
            pool.Free(node, CXMLNodePool::kLargestNode);
        EXPECT_EQ(pool.GetBlockCount(), c.kept);
    }
}

TEST(CXMLNodePool, SizesOutsideThePoolAreRefused)
{
    CXMLNodePool pool;
    EXPECT_THROW(pool.Allocate(0), std::bad_alloc);
    EXPECT_THROW(pool.Allocate(CXMLNodePool::kLargestNode + 1), std::bad_alloc);
    EXPECT_EQ(pool.GetBlockCount(), 0u);
    // The process's storage takes them from the heap instead.
    void* large = AllocateXMLNode(CXMLNodePool::kLargestNode + 1);
    std::memset(large, 0, CXMLNodePool::kLargestNode + 1);
    FreeXMLNode(large, CXMLNodePool::kLargestNode + 1);
    FreeXMLNode(nullptr, 8);
}

} // namespace

}  // namespace XMLNodePool_test
