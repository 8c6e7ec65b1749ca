#include "XMLNodePool.h"

#include <cstdlib>
#include <new>

#include "cf/SecureMemory.h"

namespace {

std::size_t SizeClassOf(std::size_t size)
{
    return (size + CXMLNodePool::kGrain - 1) / CXMLNodePool::kGrain - 1;
}

} // namespace

CXMLNodePool::CXMLNodePool(std::size_t blockBytes, std::size_t keptBlocks)
    : fBlockBytes(blockBytes < kLargestNode ? kLargestNode : (blockBytes + kGrain - 1) / kGrain * kGrain),
      fKeptBlocks(keptBlocks),
      fLargePages(fBlockBytes % kLargePageBytes == 0)
{
}

CXMLNodePool::~CXMLNodePool()
{
    ReleaseBlocks(0);
}

void* CXMLNodePool::Allocate(std::size_t size)
{
    if (size == 0 || size > kLargestNode)
        throw std::bad_alloc();
    const std::size_t sizeClass = SizeClassOf(size);
    const std::lock_guard lock(fMutex);
    void* node = fFree[sizeClass];
    if (node != nullptr) {
        fFree[sizeClass] = fFree[sizeClass]->next;
    } else {
        const std::size_t bytes = (sizeClass + 1) * kGrain;
        if (fNext == nullptr || static_cast<std::size_t>(fEnd - fNext) < bytes)
            NewBlock();
        node = fNext;
        fNext += bytes;
    }
    ++fLive;
    return node;
}

void CXMLNodePool::Free(void* node, std::size_t size) noexcept
{
    if (node == nullptr)
        return;
    const std::lock_guard lock(fMutex);
    if (--fLive == 0) {
        // Nothing is left in the blocks: the next document starts in the
        // kept ones rather than keep the largest one's memory for good.
        ReleaseBlocks(fKeptBlocks);
        return;
    }
    const std::size_t sizeClass = SizeClassOf(size);
    auto* free = static_cast<FreeNode*>(node);
    free->next = fFree[sizeClass];
    fFree[sizeClass] = free;
}

std::size_t CXMLNodePool::GetBlockCount() const
{
    const std::lock_guard lock(fMutex);
    return fBlocks.size();
}

void CXMLNodePool::NewBlock()
{
    if (fBlocksInUse == fBlocks.size()) {
        fBlocks.reserve(fBlocks.size() + 1); // so that the push below cannot fail
        auto* block = static_cast<unsigned char*>(fLargePages ? AllocateLargePageRegion(fBlockBytes)
                                                              : std::malloc(fBlockBytes));
        if (block == nullptr)
            throw std::bad_alloc();
        fBlocks.push_back(block);
    }
    unsigned char* block = fBlocks[fBlocksInUse++];
    fNext = block;
    fEnd = block + fBlockBytes;
}

void CXMLNodePool::ReleaseBlocks(std::size_t first) noexcept
{
    for (std::size_t i = first; i < fBlocks.size(); ++i)
        FreeBlock(fBlocks[i]);
    if (first < fBlocks.size())
        fBlocks.resize(first);
    fBlocksInUse = 0;
    fFree.fill(nullptr);
    fNext = fEnd = nullptr;
}

void CXMLNodePool::FreeBlock(unsigned char* block) const noexcept
{
    if (fLargePages)
        ReleaseLargePageRegion(block, fBlockBytes);
    else
        std::free(block);
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZENTAVO_XML_NODES_ON_HEAP 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define ZENTAVO_XML_NODES_ON_HEAP 1
#endif

#ifdef ZENTAVO_XML_NODES_ON_HEAP

void* AllocateXMLNode(std::size_t size)
{
    return ::operator new(size);
}

void FreeXMLNode(void* node, std::size_t) noexcept
{
    ::operator delete(node);
}

#else

namespace {

// Made on first use and never destroyed: nodes of static objects may be
// freed after every other static is gone. A document of ten thousand payments
// fills twenty blocks of large pages; four of them (enough for a document of
// a few thousand) stay for the next one.
CXMLNodePool& ProcessNodePool()
{
    static auto* pool = new CXMLNodePool(kLargePageBytes, 4);
    return *pool;
}

} // namespace

void* AllocateXMLNode(std::size_t size)
{
    if (size == 0 || size > CXMLNodePool::kLargestNode)
        return ::operator new(size);
    return ProcessNodePool().Allocate(size);
}

void FreeXMLNode(void* node, std::size_t size) noexcept
{
    if (node == nullptr)
        return;
    if (size == 0 || size > CXMLNodePool::kLargestNode) {
        ::operator delete(node);
        return;
    }
    ProcessNodePool().Free(node, size);
}

#endif
