/*
 * Gives positioned, checked reading and writing over memory, either read-only over plain bytes or
 * read-write over a byte block. The stream classes forward to implementation objects that share a
 * position and a logical size, with the position kept between 0 and that size. In a writable
 * stream the block may be longer than the logical size; the excess is spare storage, which is cut
 * off when the block is handed out and when a stream over a caller's block is destroyed. The
 * temporary variants own their block and delete it unless it was detached first.
 */
#include "HBCISecByteBlockStream.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "CachedDynamicCast.h"
#include "CException_AC.h"
#include "HBCISecByteBlock.h"

namespace {

constexpr int64_t kMaxStreamSize = std::numeric_limits<int32_t>::max();

// Takes 64 bits so that callers can add two 32-bit values first and have the sum rejected here
// instead of overflowing.
int32_t CheckedStreamSize(int64_t size)
{
    if (size < 0 || size > kMaxStreamSize)
        ThrowACError(StreamErr::kBadLength);
    return static_cast<int32_t>(size);
}

// A missing block counts as size 0, so construction succeeds; later writes and buffer requests
// then fail with kMemFull.
int32_t BlockSize(const HBCISecByteBlock* block)
{
    return block == nullptr ? 0 : CheckedStreamSize(static_cast<int64_t>(block->size()));
}

} // namespace

int32_t HBCIReadStreamRepBase::GetPosition() { return fPosition; }
int32_t HBCIReadStreamRepBase::GetSize() { return fSize; }

void HBCIReadStreamRepBase::SetPosition(int32_t position)
{
    // A negative position leaves the old one untouched, whereas a position past the end moves to
    // the end before the error is thrown. With size 10, asking for 12 fails and leaves the
    // position at 10.
    if (position < 0)
        ThrowACError(StreamErr::kPositionBeforeStart);
    if (position > fSize) {
        fPosition = fSize;
        ThrowACError(StreamErr::kEndOfData);
    }
    fPosition = position;
}

void HBCIReadStreamRepBase::ReadBytes(void* buffer, int32_t length)
{
    // The bound is the logical size, not the length of the storage, so spare bytes behind the
    // content are not readable.
    ReadMemoryBytes(GetBuffer(), fSize, fPosition, buffer, length);
}

// Keeps only the pointer, so the memory must outlive the stream and stay where it is. Null is
// refused even with size 0.
HBCIReadStreamRep::HBCIReadStreamRep(const void* data, int32_t size) : fData(static_cast<const unsigned char*>(data))
{
    if (data == nullptr)
        ThrowACError(ACErr::kMemFull);
    fSize = CheckedStreamSize(size);
}

void HBCIReadStreamRep::WriteBytes(const void*, int32_t) { ThrowACError(StreamErr::kReadOnly); }
void HBCIReadStreamRep::SetSize(int32_t) { ThrowACError(StreamErr::kReadOnly); }
const unsigned char* HBCIReadStreamRep::GetBuffer() { return fData; }

// A negative step counts as 0, and storage then grows by just the increase requested. The block's
// whole present length is taken as content.
HBCISecByteBlockStreamRep::HBCISecByteBlockStreamRep(HBCISecByteBlock* block, int32_t growStep)
    : fBlock(block), fGrowStep(std::max(growStep, 0))
{
    fSize = BlockSize(block);
}

// The block belongs to the caller, who expects exactly the stream's bytes in
// it afterwards.
HBCISecByteBlockStreamRep::~HBCISecByteBlockStreamRep()
{
    try {
        TrimBlock();
    } catch (...) {
        // Shrinking only fails when the allocator cannot give the smaller
        // storage; the block then keeps its zero or wiped tail.
    }
}

int64_t HBCISecByteBlockStreamRep::Capacity() const
{
    return fBlock == nullptr ? 0 : static_cast<int64_t>(fBlock->size());
}

// The block grows by the step; its storage underneath grows by half again
// when outgrown (HBCISecByteBlock::resize), so a stream of megabytes written
// with a small step is not copied once per step.
void HBCISecByteBlockStreamRep::GrowStorage(int64_t increase)
{
    const int64_t capacity = Capacity();
    // The larger of step and increase is added: with capacity 100 and step 64, an increase of 10
    // gives 164 and one of 90 gives 190. Callers have already checked the size they need against
    // the maximum, so the cap can only cut the surplus.
    const int64_t newCapacity = std::min(capacity + std::max<int64_t>(fGrowStep, increase), kMaxStreamSize);
    try {
        fBlock->CleanGrow(static_cast<size_t>(newCapacity));
    } catch (const std::bad_alloc&) {
        ThrowACMemFullError();
    }
}

void HBCISecByteBlockStreamRep::TrimBlock()
{
    if (fBlock != nullptr && fBlock->size() > static_cast<size_t>(fSize))
        fBlock->resize(static_cast<size_t>(fSize));
}

const unsigned char* HBCISecByteBlockStreamRep::GetBuffer()
{
    if (fBlock == nullptr)
        ThrowACError(ACErr::kMemFull);
    return fBlock->data();
}

unsigned char* HBCISecByteBlockStreamRep::GetWriteBuffer()
{
    if (fBlock == nullptr)
        ThrowACError(ACErr::kMemFull);
    return fBlock->data();
}

// Trimming may move the storage, so pointers obtained earlier from GetBuffer or ReserveAt must not
// be used afterwards, and reserved bytes not yet committed are lost.
HBCISecByteBlock* HBCISecByteBlockStreamRep::GetSecByteBlock()
{
    TrimBlock();
    return fBlock;
}

// Changes the logical size by n and touches the storage only when the spare bytes run out. With
// size 10, capacity 64 and step 16, n = 20 just sets the size to 30, while n = 60 needs 70 bytes
// and enlarges the block to 124.
void HBCISecByteBlockStreamRep::Grow(int32_t n)
{
    const int64_t newSize = int64_t{fSize} + n;
    // Shrinking pulls the position back to the new end; a result below 0 is rejected before
    // anything changes.
    if (n <= 0) {
        fSize = CheckedStreamSize(newSize);
        fPosition = std::min(fPosition, fSize);
        return;
    }
    if (fBlock == nullptr)
        ThrowACError(ACErr::kMemFull);
    CheckedStreamSize(newSize);
    if (newSize > Capacity())
        GrowStorage(n);
    fSize = static_cast<int32_t>(newSize);
}

// Bytes come in at the position; the stream grows when they pass its end.
// A failed write leaves the stream as it was.
void HBCISecByteBlockStreamRep::WriteBytes(const void* buffer, int32_t length)
{
    if (length < 0)
        ThrowACError(StreamErr::kBadLength);
    const int64_t avail = int64_t{fSize} - fPosition;
    // Only the part beyond the end is added: at position 8 of 10, writing 5 bytes has 2 available,
    // grows by 3 and ends with size and position 13.
    if (avail < length)
        Grow(CheckedStreamSize(length - avail));
    // Fetched after growing, because growth can replace the storage.
    unsigned char* bytes = GetWriteBuffer();
    if (length > 0)
        std::memmove(bytes + fPosition, buffer, static_cast<size_t>(length));
    fPosition += length;
    fSize = std::max(fSize, fPosition);
}

void HBCISecByteBlockStreamRep::SetSize(int32_t size)
{
    if (size < 0)
        ThrowACError(StreamErr::kBadLength);
    // The bytes cut off remain in the block as spare storage, so they are zeroed now; otherwise
    // raising the size again would bring the old content back. Going from 10 to 4 clears bytes 4
    // to 9.
    if (size < fSize && fBlock != nullptr)
        std::memset(fBlock->data() + size, 0, static_cast<size_t>(fSize - size));
    if (fBlock == nullptr)
        ThrowACError(ACErr::kMemFull);
    // Grows to exactly the size asked for, without the grow step.
    if (Capacity() < size) {
        try {
            fBlock->CleanGrow(static_cast<size_t>(size));
        } catch (const std::bad_alloc&) {
            ThrowACMemFullError();
        }
    }
    fPosition = std::min(fPosition, size);
    fSize = size;
}

// Lets a caller write straight into the storage: reserve, fill, then CommitRange. Size and
// position stay unchanged here, and the pointer holds only until the storage next grows or is
// trimmed. It is null for an empty range at 0 of an empty block.
unsigned char* HBCISecByteBlockStreamRep::ReserveAt(int32_t offset, int32_t length)
{
    if (offset < 0 || length < 0 || fBlock == nullptr)
        ThrowACError(StreamErr::kBadLength);
    const int64_t end = int64_t{offset} + length;
    CheckedStreamSize(end);
    if (const int64_t capacity = Capacity(); end > capacity)
        GrowStorage(end - capacity);
    unsigned char* bytes = fBlock->data();
    return offset == 0 ? bytes : bytes + offset;
}

void HBCISecByteBlockStreamRep::CommitRange(int32_t offset, int32_t length)
{
    if (offset < 0 || length < 0 || fBlock == nullptr)
        ThrowACError(StreamErr::kBadLength);
    const int64_t end = int64_t{offset} + length;
    if (end > fSize) {
        // Only storage that already exists can be committed, so a range that was never reserved
        // fails instead of extending the stream past the block.
        if (end > Capacity())
            ThrowACError(StreamErr::kEndOfData);
        fSize = static_cast<int32_t>(end);
    }
    // The position goes to the start of the range, not its end, so the next read returns the
    // committed bytes.
    fPosition = offset;
}

TempHBCISecByteBlockStreamRep::TempHBCISecByteBlockStreamRep(HBCISecByteBlock* ownedBlock, int32_t growStep,
                                                             bool blockIsSpareStorage)
    : HBCISecByteBlockStreamRep(ownedBlock, growStep)
{
    // The base constructor counted the block's length as content; resetting it makes a block of
    // 4096 bytes an empty stream that takes 4096 bytes before growing.
    if (blockIsSpareStorage)
        fSize = 0;
}

TempHBCISecByteBlockStreamRep::~TempHBCISecByteBlockStreamRep()
{
    // The pointer is cleared because the base destructor runs next and would otherwise trim a
    // deleted block.
    delete fBlock;
    fBlock = nullptr;
}

HBCISecByteBlock* TempHBCISecByteBlockStreamRep::GetSecByteBlock()
{
    return HBCISecByteBlockStreamRep::GetSecByteBlock();
}

HBCISecByteBlock* TempHBCISecByteBlockStreamRep::DetachSecByteBlock()
{
    // Trimming comes first, so that if it throws, the stream still owns the block. Afterwards the
    // caller owns it, and the stream has no block and size 0.
    TrimBlock();
    HBCISecByteBlock* block = fBlock;
    fBlock = nullptr;
    fSize = 0;
    return block;
}

namespace {

HBCIReadStreamRep* NewReadRepOverBlock(const HBCISecByteBlock* block)
{
    // An empty block has no storage to point at, so it is refused like a null one.
    if (block == nullptr || block->size() == 0)
        ThrowACError(ACErr::kMemFull);
    return new HBCIReadStreamRep(block->data(), CheckedStreamSize(static_cast<int64_t>(block->size())));
}

// The block passes to the new implementation object only once that exists;
// until then a failure deletes it.
TempHBCISecByteBlockStreamRep* NewTempRep(std::unique_ptr<HBCISecByteBlock> block, int32_t growStep,
                                          bool blockIsSpareStorage)
{
    auto* rep = new TempHBCISecByteBlockStreamRep(block.get(), growStep, blockIsSpareStorage);
    block.release();
    return rep;
}

std::unique_ptr<HBCISecByteBlock> NewZeroBlock(int32_t capacity)
{
    // Checked before the cast to unsigned, which would turn -1 into 4294967295.
    if (capacity < 0)
        ThrowACError(StreamErr::kBadLength);
    return std::make_unique<HBCISecByteBlock>(static_cast<uint32_t>(capacity));
}

std::unique_ptr<HBCISecByteBlock> NewBlockCopy(const void* data, int32_t length)
{
    if (length < 0)
        ThrowACError(StreamErr::kBadLength);
    return std::make_unique<HBCISecByteBlock>(static_cast<const unsigned char*>(data), static_cast<uint32_t>(length));
}

// Fails with a bad-class error when the stream's implementation object is missing or of another
// class, so callers can use the result unchecked.
template <class Rep>
Rep* CheckedRep(CStreamRep_AC* rep)
{
    auto* typed = CachedDynamicCast<Rep>(rep);
    if (typed == nullptr)
        ThrowACBadClassError();
    return typed;
}

} // namespace

HBCIReadStream::HBCIReadStream(const void* data, int32_t size)
    : CRandomAccessStream_AC(new HBCIReadStreamRep(data, size))
{
}

HBCIReadStream::HBCIReadStream(const HBCISecByteBlock& block) : CRandomAccessStream_AC(NewReadRepOverBlock(&block)) {}

HBCIReadStream::HBCIReadStream(const HBCISecByteBlock* block) : CRandomAccessStream_AC(NewReadRepOverBlock(block)) {}

const unsigned char* HBCIReadStream::GetBuffer() { return CheckedRep<HBCIReadStreamRep>(GetStreamRep())->GetBuffer(); }

// The block stays the caller's and must outlive the stream, whose destruction still trims it.
HBCISecByteBlockStream::HBCISecByteBlockStream(HBCISecByteBlock& block, int32_t growStep)
    : CRandomAccessStream_AC(new HBCISecByteBlockStreamRep(&block, growStep))
{
}

HBCISecByteBlockStream::HBCISecByteBlockStream(HBCISecByteBlockStreamRep* rep) : CRandomAccessStream_AC(rep) {}

HBCISecByteBlockStreamRep* HBCISecByteBlockStream::CheckedBlockRep() const
{
    return CheckedRep<HBCISecByteBlockStreamRep>(GetStreamRep());
}

const unsigned char* HBCISecByteBlockStream::GetBuffer() { return CheckedBlockRep()->GetBuffer(); }
HBCISecByteBlock* HBCISecByteBlockStream::GetSecByteBlock() { return CheckedBlockRep()->GetSecByteBlock(); }

unsigned char* HBCISecByteBlockStream::ReserveAt(int32_t offset, int32_t length)
{
    return CheckedBlockRep()->ReserveAt(offset, length);
}

void HBCISecByteBlockStream::CommitRange(int32_t offset, int32_t length)
{
    CheckedBlockRep()->CommitRange(offset, length);
}

TempHBCISecByteBlockStream::TempHBCISecByteBlockStream(int32_t capacity, int32_t growStep)
    : HBCISecByteBlockStream(NewTempRep(NewZeroBlock(capacity), growStep, true))
{
}

TempHBCISecByteBlockStream::TempHBCISecByteBlockStream(const void* data, int32_t length, int32_t growStep)
    : HBCISecByteBlockStream(NewTempRep(NewBlockCopy(data, length), growStep, false))
{
}

// Takes ownership of the block at once, even if construction fails, and treats all its bytes as
// content.
TempHBCISecByteBlockStream::TempHBCISecByteBlockStream(HBCISecByteBlock* block, int32_t growStep)
    : HBCISecByteBlockStream(NewTempRep(std::unique_ptr<HBCISecByteBlock>(block), growStep, false))
{
}

TempHBCISecByteBlockStreamRep* TempHBCISecByteBlockStream::CheckedTempRep() const
{
    return CheckedRep<TempHBCISecByteBlockStreamRep>(GetStreamRep());
}

// The stream keeps ownership of this block, so the caller must not delete it; DetachSecByteBlock
// is the way to take it over.
HBCISecByteBlock* TempHBCISecByteBlockStream::GetSecByteBlock() { return CheckedTempRep()->GetSecByteBlock(); }
HBCISecByteBlock* TempHBCISecByteBlockStream::DetachSecByteBlock() { return CheckedTempRep()->DetachSecByteBlock(); }
