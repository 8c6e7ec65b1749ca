// Random-access streams over bytes in memory: a read-only view of memory that
// is never copied, a stream that reads and writes a caller's byte block and
// grows it, and the same over a block the stream owns (the kernel's growing,
// wiping buffer for messages, elements, crypto input and network data).
//
// Failures are thrown as CException_AC: 100 no data or no block, 300/301
// positions and end of data, 521 writing or resizing a read-only stream,
// -32001 negative lengths and offsets or sizes beyond 32 bits, -32587 a stream
// whose implementation object is not of the expected class.
#pragma once

#include <cstdint>

#include "CStream_AC.h"

class HBCISecByteBlock;

// Size and position of a stream over one piece of memory.
class HBCIReadStreamRepBase : public CRandomAccessStreamRep_AC {
public:
    int32_t GetPosition() override;
    // Before the start throws 300; beyond the size moves to the size and
    // throws 301.
    void SetPosition(int32_t position) override;
    int32_t GetSize() override;
    // The memory read: delivers what is there, then throws 301 when that was
    // less than asked for.
    void ReadBytes(void* buffer, int32_t length) override;

    virtual const unsigned char* GetBuffer() = 0;

protected:
    int32_t fSize = 0;
    int32_t fPosition = 0;
};

class HBCIReadStreamRep : public HBCIReadStreamRepBase {
public:
    // The memory is neither copied nor owned; null data throws 100.
    HBCIReadStreamRep(const void* data, int32_t size);

    void WriteBytes(const void* buffer, int32_t length) override; // always 521
    void SetSize(int32_t size) override;                          // always 521
    const unsigned char* GetBuffer() override;

private:
    const unsigned char* fData;
};

// Reads and writes a block that the caller owns; the block's size is the
// storage capacity and stays at least the stream's size. When this object
// dies the block is trimmed to the stream's size.
class HBCISecByteBlockStreamRep : public HBCIReadStreamRepBase {
public:
    HBCISecByteBlockStreamRep(HBCISecByteBlock* block, int32_t growStep);
    ~HBCISecByteBlockStreamRep() override;

    // Writes at the position, growing the storage by at least the grow step
    // when it is too small; a negative length throws -32001, no block 100.
    void WriteBytes(const void* buffer, int32_t length) override;
    // A smaller size wipes the bytes cut off; a size beyond the storage
    // replaces the storage by exactly that many bytes (new bytes zero).
    void SetSize(int32_t size) override;
    const unsigned char* GetBuffer() override; // no block: 100

    // The block, trimmed to the stream's size.
    virtual HBCISecByteBlock* GetSecByteBlock();
    virtual unsigned char* GetWriteBuffer(); // no block: 100

    // Changes the stream's size by n; for n > 0 the storage grows by at
    // least the grow step when it is too small.
    void Grow(int32_t n);
    // Storage for offset + length bytes; answers the address of byte
    // `offset`. Size and position are unchanged. Negative arguments or no
    // block throw -32001.
    unsigned char* ReserveAt(int32_t offset, int32_t length);
    // Makes bytes written through ReserveAt part of the stream: the size
    // grows to offset + length when that is larger (301 when it passes the
    // storage), and the position moves to `offset`. Negative arguments or no
    // block throw -32001.
    void CommitRange(int32_t offset, int32_t length);

protected:
    void TrimBlock();
    // New storage larger by max(grow step, increase) bytes (at most 2^31 - 1
    // in all), old content copied, old storage wiped.
    void GrowStorage(int64_t increase);
    int64_t Capacity() const;

    HBCISecByteBlock* fBlock;
    int32_t fGrowStep;
};

// Like the above over a block it owns and deletes, unless the block was
// detached first.
class TempHBCISecByteBlockStreamRep : public HBCISecByteBlockStreamRep {
public:
    // The stream's size is the block's size, or 0 when the block is only
    // spare storage.
    TempHBCISecByteBlockStreamRep(HBCISecByteBlock* ownedBlock, int32_t growStep, bool blockIsSpareStorage);
    ~TempHBCISecByteBlockStreamRep() override;

    // The owned block, trimmed; it stays owned.
    HBCISecByteBlock* GetSecByteBlock() override;
    // Hands the trimmed block to the caller, who deletes it; the stream then
    // has no block and size 0.
    virtual HBCISecByteBlock* DetachSecByteBlock();
};

class HBCIReadStream : public CRandomAccessStream_AC {
public:
    // Over `size` bytes at data; null data throws 100.
    HBCIReadStream(const void* data, int32_t size);
    // Over the block's bytes; an empty block throws 100.
    explicit HBCIReadStream(const HBCISecByteBlock& block);
    // The same; a null block throws 100.
    explicit HBCIReadStream(const HBCISecByteBlock* block);

    const unsigned char* GetBuffer() override;
};

class HBCISecByteBlockStream : public CRandomAccessStream_AC {
public:
    // Size is the block's size, position 0; the block must outlive the
    // stream and holds exactly the stream's bytes once the stream is gone.
    HBCISecByteBlockStream(HBCISecByteBlock& block, int32_t growStep);

    const unsigned char* GetBuffer() override;
    virtual HBCISecByteBlock* GetSecByteBlock();

    unsigned char* ReserveAt(int32_t offset, int32_t length);
    void CommitRange(int32_t offset, int32_t length);

protected:
    explicit HBCISecByteBlockStream(HBCISecByteBlockStreamRep* rep);
    HBCISecByteBlockStreamRep* CheckedBlockRep() const;
};

class TempHBCISecByteBlockStream : public HBCISecByteBlockStream {
public:
    // A new owned block of `capacity` zero bytes; size 0. A negative capacity
    // throws -32001.
    TempHBCISecByteBlockStream(int32_t capacity, int32_t growStep);
    // A new owned block holding a copy of `length` bytes (zeros when data is
    // null); size `length`. A negative length throws -32001.
    TempHBCISecByteBlockStream(const void* data, int32_t length, int32_t growStep);
    // Takes ownership of the block; size = its size.
    TempHBCISecByteBlockStream(HBCISecByteBlock* block, int32_t growStep);

    // The owned block trimmed to the stream's size; it stays owned.
    HBCISecByteBlock* GetSecByteBlock() override;
    // The owned block trimmed to the stream's size, handed to the caller,
    // who deletes it; the stream's size becomes 0 and every later write
    // throws 100.
    virtual HBCISecByteBlock* DetachSecByteBlock();

private:
    TempHBCISecByteBlockStreamRep* CheckedTempRep() const;
};
