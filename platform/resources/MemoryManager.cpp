/*
 * Keeps each block as a small heap record plus a separately allocated data area, and gives out the
 * record's address as the handle. Resizing replaces only the data pointer inside the record, so
 * handles stay valid while pointers taken from them may not. Apart from MemError and the limit
 * hook, the public calls leave a status in a per-thread variable, which the next call overwrites.
 */
#include "resources/MemoryManager.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace mm {
namespace {

// The master pointer comes first, so a Handle is the address of the record.
struct Block {
    char* data;
    int32_t size;
    uint8_t state;
};

thread_local OSErr gMemError = 0;
int32_t gSizeLimit = -1;

// Valid only for handles made by NewHandle and not yet disposed; nothing here can detect another
// pointer.
Block* BlockOf(Handle h) { return reinterpret_cast<Block*>(h); }

bool SizeAllowed(int32_t size) { return size >= 0 && (gSizeLimit < 0 || size <= gSizeLimit); }

} // namespace

OSErr MemError() { return gMemError; }

void SetHandleSizeLimitForTesting(int32_t limit) { gSizeLimit = limit; }

Handle NewHandle(int32_t size) {
    if (!SizeAllowed(size)) {
        gMemError = memFullErr;
        return nullptr;
    }
    // Either allocation may fail; the shared failure branch below copes with a null record, since
    // deleting null does nothing.
    auto* block = new (std::nothrow) Block{nullptr, size, 0};
    // At least one byte, so an empty block still has an address of its own.
    char* data = block ? static_cast<char*>(std::calloc(size > 0 ? size : 1, 1)) : nullptr;
    if (!data) {
        delete block;
        gMemError = memFullErr;
        return nullptr;
    }
    block->data = data;
    gMemError = 0;
    return reinterpret_cast<Handle>(block);
}

Handle NewHandleFromBytes(const void* data, int32_t size) {
    Handle h = NewHandle(size);
    if (h && size > 0)
        std::memcpy(*h, data, static_cast<size_t>(size));
    return h;
}

void DisposeHandle(Handle h) {
    if (!h) {
        gMemError = nilHandleErr;
        return;
    }
    Block* block = BlockOf(h);
    std::free(block->data);
    delete block;
    gMemError = 0;
}

int32_t GetHandleSize(Handle h) {
    if (!h) {
        gMemError = nilHandleErr;
        return 0;
    }
    gMemError = 0;
    return BlockOf(h)->size;
}

void SetHandleSize(Handle h, int32_t size) {
    if (!h) {
        gMemError = nilHandleErr;
        return;
    }
    Block* block = BlockOf(h);
    if (!SizeAllowed(size)) {
        gMemError = memFullErr;
        return;
    }
    // The record is untouched until realloc succeeds, because on failure the old data area still
    // exists and must stay reachable.
    char* data = static_cast<char*>(std::realloc(block->data, size > 0 ? size : 1));
    if (!data) {
        gMemError = memFullErr;
        return;
    }
    // realloc leaves added bytes undefined. Growing from 4 to 10 clears bytes 4 to 9.
    if (size > block->size)
        std::memset(data + block->size, 0, static_cast<size_t>(size - block->size));
    block->data = data;
    block->size = size;
    gMemError = 0;
}

// With a nil handle both inner calls record -109, so the error survives the pair.
void HLock(Handle h) { HSetState(h, HGetState(h) | kHandleLocked); }
void HUnlock(Handle h) { HSetState(h, HGetState(h) & ~kHandleLocked); }

uint8_t HGetState(Handle h) {
    if (!h) {
        gMemError = nilHandleErr;
        return 0;
    }
    gMemError = 0;
    return BlockOf(h)->state;
}

void HSetState(Handle h, uint8_t state) {
    if (!h) {
        gMemError = nilHandleErr;
        return;
    }
    BlockOf(h)->state = state;
    gMemError = 0;
}

} // namespace mm
