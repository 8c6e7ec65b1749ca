// Byte streams of the kernel. Every stream is a pair: the stream object the
// caller holds (often on the stack) and a reference-counted implementation
// object that keeps the state and does the work. A stream class X comes with
// its implementation class XRep.
//
// Positions, sizes and lengths are signed 32-bit byte counts. Failures are
// thrown as CException_AC with the codes below.
#pragma once

#include <cstdint>
#include <string_view>

#include "CException_AC.h"
#include "MRefCountable_AC.h"

namespace StreamErr {
// 300: before the start of the data, or beyond a limited stream's window.
inline constexpr int32_t kPositionBeforeStart = ACErr::kPosition;
// 301: a read that delivers fewer bytes than asked, or a position beyond the
// size (the position then stands at the end).
inline constexpr int32_t kEndOfData = ACErr::kEndOfData;
// -32001: a negative length or size, or more than the stream can hold.
inline constexpr int32_t kBadLength = ACErr::kBadLength;
// 521: writing or resizing a read-only stream.
inline constexpr int32_t kReadOnly = ACErr::kReadOnly;
} // namespace StreamErr

class CStreamRep_AC : public MRefCountable_AC {
public:
    CStreamRep_AC() = default;
    CStreamRep_AC(const CStreamRep_AC&) = delete;
    CStreamRep_AC& operator=(const CStreamRep_AC&) = delete;
    ~CStreamRep_AC() override;

    virtual int32_t GetWritePosition();
    virtual void SetWritePosition(int32_t position);
    virtual void SetReadPosition(int32_t position);
    virtual int32_t GetReadPosition();
    virtual void WriteBytes(const void* buffer, int32_t length) = 0;
    virtual void ReadBytes(void* buffer, int32_t length) = 0;
    virtual void Flush();
};

// One position shared by reading and writing, and a size.
class CRandomAccessStreamRep_AC : public CStreamRep_AC {
public:
    int32_t GetWritePosition() override;
    void SetWritePosition(int32_t position) override;
    void SetReadPosition(int32_t position) override;
    int32_t GetReadPosition() override;

    virtual int32_t GetPosition();
    virtual void SetPosition(int32_t position);
    virtual int32_t GetSize();
    virtual void SetSize(int32_t size);
};

class CStream_AC {
public:
    // Retains the implementation object; the stream is then its owner.
    explicit CStream_AC(CStreamRep_AC* rep);
    CStream_AC(const CStream_AC&) = delete;
    CStream_AC& operator=(const CStream_AC&) = delete;
    virtual ~CStream_AC() = 0;

    virtual void Write(const void* buffer, int32_t length);
    virtual void Read(void* buffer, int32_t length);
    virtual CStream_AC& Flush();
    virtual int32_t GetWritePosition();
    virtual void SetWritePosition(int32_t position);
    virtual void SetReadPosition(int32_t position);
    virtual int32_t GetReadPosition();
    virtual CStreamRep_AC* GetStreamRep() const;
    // Retains the new object before it releases the old one.
    virtual void SetStreamRep(CStreamRep_AC* rep);

    // These go through the virtual Write/Read, so overrides apply.
    void WriteCString(const char* text);
    void WritePString(const unsigned char* text); // characters only, no length byte
    void WriteStdString(std::string_view text);
    void WriteChar(char c);
    void WriteLong(int32_t value);  // 4 bytes, least significant first
    void WriteShort(int16_t value); // 2 bytes, least significant first
    signed char ReadChar();
    int32_t ReadLong();
    int16_t ReadShort();

private:
    CStreamRep_AC* fStreamRep = nullptr;
};

class CRandomAccessStream_AC : public CStream_AC {
public:
    explicit CRandomAccessStream_AC(CRandomAccessStreamRep_AC* rep);
    ~CRandomAccessStream_AC() override;

    // Nothing reaches the implementation object.
    CStream_AC& Flush() override;
    int32_t GetWritePosition() override;
    void SetWritePosition(int32_t position) override;
    void SetReadPosition(int32_t position) override;
    int32_t GetReadPosition() override;

    virtual int32_t GetPosition();
    virtual void SetPosition(int32_t position);
    virtual int32_t GetSize();
    virtual void SetSize(int32_t size);
    // Address of the first byte when all data lie in one piece of memory,
    // null otherwise.
    virtual const unsigned char* GetBuffer();

protected:
    // Uncounted second view of the implementation object; the stream is never
    // given another implementation object.
    CRandomAccessStreamRep_AC* fRandomAccessRep;
};

// Reads from memory at `position`: copies min(length, size - position) bytes
// into buffer and advances position by that count. When fewer than `length`
// bytes were there, the delivered bytes stay in buffer and it then throws 301.
// A negative length or a position beyond size throws -32001; a request for 0
// bytes returns quietly. data may be null only when nothing is to be read.
void ReadMemoryBytes(const unsigned char* data, int32_t size, int32_t& position, void* buffer, int32_t length);

// A read window on another stream that ends at a position of it. The window
// starts wherever the inner stream stands; positions are the inner stream's.
// The inner stream is not counted and must outlive this one.
class CLimitedStreamRep : public CRandomAccessStreamRep_AC {
public:
    CLimitedStreamRep(CRandomAccessStream_AC& inner, int32_t length);

    int32_t GetWritePosition() override;
    void SetWritePosition(int32_t position) override;
    void SetReadPosition(int32_t position) override;
    int32_t GetReadPosition() override;
    void WriteBytes(const void* buffer, int32_t length) override;
    // A read that would pass the limit throws 301 and reads nothing.
    void ReadBytes(void* buffer, int32_t length) override;
    void Flush() override;
    int32_t GetPosition() override;
    void SetPosition(int32_t position) override;
    int32_t GetSize() override;
    void SetSize(int32_t size) override;

    int32_t GetLimit() const { return fLimit; }

private:
    void CheckWithinLimit(int32_t position) const;

    CRandomAccessStream_AC* fInner;
    int32_t fLimit;
};

class CLimitedStream : public CRandomAccessStream_AC {
public:
    CLimitedStream(CRandomAccessStream_AC& inner, int32_t length);
};

// Reads and writes a length-prefixed string of at most 255 characters in
// place; the string is owned by the caller and must hold 256 bytes.
class CStr255StreamRep : public CRandomAccessStreamRep_AC {
public:
    explicit CStr255StreamRep(unsigned char* string);

    void WriteBytes(const void* buffer, int32_t length) override;
    void ReadBytes(void* buffer, int32_t length) override;
    int32_t GetPosition() override;
    void SetPosition(int32_t position) override;
    int32_t GetSize() override;
    void SetSize(int32_t size) override;

    unsigned char* GetString() const { return fString; }

private:
    unsigned char* fString;
    int32_t fPosition = 0;
};

// Reads a length-prefixed string in place; writing and resizing are ignored.
class CConstStr255StreamRep : public CRandomAccessStreamRep_AC {
public:
    explicit CConstStr255StreamRep(const unsigned char* string);

    void WriteBytes(const void* buffer, int32_t length) override;
    void ReadBytes(void* buffer, int32_t length) override;
    int32_t GetPosition() override;
    void SetPosition(int32_t position) override;
    int32_t GetSize() override;
    void SetSize(int32_t size) override;

    const unsigned char* GetString() const { return fString; }

private:
    const unsigned char* fString;
    int32_t fPosition = 0;
};

class CStr255Stream : public CRandomAccessStream_AC {
public:
    explicit CStr255Stream(unsigned char* string);
    // The string's first character (after the length byte).
    const unsigned char* GetBuffer() override;
};

class CConstStr255Stream : public CRandomAccessStream_AC {
public:
    explicit CConstStr255Stream(const unsigned char* string);
    const unsigned char* GetBuffer() override;
};

// Called after every chunk with the number of bytes just copied; a non-zero
// answer ends the copy with that answer as the failure code.
using CopyStreamProgressProc = int32_t (*)(int32_t count, void* userData);

// Copies the source's bytes [from, to) to the destination's current position.
// A source in memory is copied in one Write; any other is read in chunks of
// chunkSize bytes through a buffer that is wiped afterwards. A reversed or
// negative range, or a chunk size below 1, throws 101; a range beyond a memory
// source's size throws 301; failures of the streams pass on unchanged.
void CopyStreamRange(CRandomAccessStream_AC& source, CRandomAccessStream_AC& destination, int32_t from, int32_t to,
                     int32_t chunkSize, CopyStreamProgressProc progress, void* userData);
