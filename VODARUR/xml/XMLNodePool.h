// The storage of the XML model's nodes. A pain document of ten thousand
// payments is a few hundred thousand small nodes and values made one after
// the other and freed together; taken one by one from the general heap they
// cost more than everything else the creator does. The pool hands them out of
// large blocks, keeps freed ones by size for the next node, and gives the
// blocks back once nothing is left in them, except for the few it is told to
// keep for the next document: memory that was written before is ready at
// once, where fresh memory costs a page fault per page first.
//
// Any thread may make or free a node (a document may be built on a dialog
// thread and freed on the main thread): one lock guards a pool.
#pragma once

#include <array>
#include <cstddef>
#include <mutex>
#include <vector>

class CXMLNodePool {
public:
    static constexpr std::size_t kGrain = 16;
    // Larger nodes come from the general heap.
    static constexpr std::size_t kLargestNode = 512;

    static constexpr std::size_t kDefaultBlockBytes = 256 * 1024;

    // Blocks of blockBytes (a multiple of kGrain, at least kLargestNode);
    // multiples of kLargePageBytes (cf/SecureMemory.h) are taken on large
    // pages. keptBlocks of them stay when the last node goes back.
    explicit CXMLNodePool(std::size_t blockBytes = kDefaultBlockBytes, std::size_t keptBlocks = 0);
    CXMLNodePool(const CXMLNodePool&) = delete;
    CXMLNodePool& operator=(const CXMLNodePool&) = delete;
    ~CXMLNodePool();

    // Storage for 1 to kLargestNode bytes, aligned to kGrain; std::bad_alloc
    // when there is none.
    void* Allocate(std::size_t size);
    // Takes back what Allocate(size) gave; the last one back frees the
    // blocks beyond the kept ones.
    void Free(void* node, std::size_t size) noexcept;
    // Blocks held, in use or kept.
    std::size_t GetBlockCount() const;

private:
    struct FreeNode {
        FreeNode* next;
    };
    static constexpr std::size_t kSizeClasses = kLargestNode / kGrain;

    void NewBlock();
    // Frees the blocks from index `first` on and starts over in the others.
    void ReleaseBlocks(std::size_t first) noexcept;
    void FreeBlock(unsigned char* block) const noexcept;

    const std::size_t fBlockBytes;
    const std::size_t fKeptBlocks;
    const bool fLargePages;
    mutable std::mutex fMutex;
    std::vector<unsigned char*> fBlocks;
    // Blocks of fBlocks carved so far; the last of them is being carved.
    std::size_t fBlocksInUse = 0;
    std::array<FreeNode*, kSizeClasses> fFree{};
    unsigned char* fNext = nullptr;
    unsigned char* fEnd = nullptr;
    std::size_t fLive = 0;
};

// Storage for one node or value of `size` bytes from the process's pool (from
// the general heap under AddressSanitizer, so that overruns and uses after
// free are still found); std::bad_alloc when there is none.
void* AllocateXMLNode(std::size_t size);
// Gives back what AllocateXMLNode(size) returned; null is ignored.
void FreeXMLNode(void* node, std::size_t size) noexcept;
