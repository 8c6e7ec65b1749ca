/*
 * Byte streams are thin front ends over reference-counted reps: a stream turns integers,
 * characters and strings into runs of bytes and passes them to its rep's ReadBytes or WriteBytes.
 * Random-access streams add a size and a single position that reading and writing share. The reps
 * defined here work on a window of another stream or on a short string in the caller's memory;
 * they keep only pointers, so that stream or string must outlive them. The range copy at the end
 * joins two such streams, taking a source held in memory with one write and any other source in
 * chunks.
 */
#include "CStream_AC.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "CachedDynamicCast.h"
#include "CException_AC.h"
#include "HBCISecByteBlock.h"

CStreamRep_AC::~CStreamRep_AC() = default;

// Defaults for a rep without positions: queries give 0 and requests to move are ignored.
int32_t CStreamRep_AC::GetWritePosition() { return 0; }
void CStreamRep_AC::SetWritePosition(int32_t) {}
void CStreamRep_AC::SetReadPosition(int32_t) {}
int32_t CStreamRep_AC::GetReadPosition() { return 0; }
void CStreamRep_AC::Flush() {}

// Both positions map to the one position, so a read also moves the place of the next write.
int32_t CRandomAccessStreamRep_AC::GetWritePosition() { return GetPosition(); }
void CRandomAccessStreamRep_AC::SetWritePosition(int32_t position) { SetPosition(position); }
void CRandomAccessStreamRep_AC::SetReadPosition(int32_t position) { SetPosition(position); }
int32_t CRandomAccessStreamRep_AC::GetReadPosition() { return GetPosition(); }
int32_t CRandomAccessStreamRep_AC::GetPosition() { return 0; }
void CRandomAccessStreamRep_AC::SetPosition(int32_t) {}
int32_t CRandomAccessStreamRep_AC::GetSize() { return 0; }
void CRandomAccessStreamRep_AC::SetSize(int32_t) {}

CStream_AC::CStream_AC(CStreamRep_AC* rep) : fStreamRep(rep)
{
    MRefCountable_AC::Retain(fStreamRep);
}

CStream_AC::~CStream_AC()
{
    // Gives up the reference taken in the constructor. The qualified name spells out that no
    // override can run at this point.
    CStream_AC::SetStreamRep(nullptr);
}

void CStream_AC::Write(const void* buffer, int32_t length) { fStreamRep->WriteBytes(buffer, length); }
void CStream_AC::Read(void* buffer, int32_t length) { fStreamRep->ReadBytes(buffer, length); }

CStream_AC& CStream_AC::Flush()
{
    fStreamRep->Flush();
    return *this;
}

int32_t CStream_AC::GetWritePosition() { return fStreamRep->GetWritePosition(); }
void CStream_AC::SetWritePosition(int32_t position) { fStreamRep->SetWritePosition(position); }
void CStream_AC::SetReadPosition(int32_t position) { fStreamRep->SetReadPosition(position); }
int32_t CStream_AC::GetReadPosition() { return fStreamRep->GetReadPosition(); }
CStreamRep_AC* CStream_AC::GetStreamRep() const { return fStreamRep; }

// Retains the new rep before releasing the old one, because the release may destroy the old rep
// and with it the last other reference to the new one. Setting the current rep again leaves its
// count alone.
void CStream_AC::SetStreamRep(CStreamRep_AC* rep)
{
    if (rep == fStreamRep)
        return;
    MRefCountable_AC::Retain(rep);
    CStreamRep_AC* old = fStreamRep;
    fStreamRep = rep;
    MRefCountable_AC::Release(old);
}

// Writes the characters without terminator or length, so a reader must learn the length some other
// way. The text must not be null.
void CStream_AC::WriteCString(const char* text)
{
    const size_t length = std::strlen(text);
    if (length > static_cast<size_t>(INT32_MAX))
        ThrowACError(StreamErr::kBadLength);
    Write(text, static_cast<int32_t>(length));
}

// The length byte only supplies the count; it is not written itself.
void CStream_AC::WritePString(const unsigned char* text)
{
    Write(text + 1, text[0]);
}

void CStream_AC::WriteStdString(std::string_view text)
{
    // Lengths are signed 32-bit throughout the stream interface, so a longer text is refused
    // before the cast could change its size.
    if (text.size() > static_cast<size_t>(INT32_MAX))
        ThrowACError(StreamErr::kBadLength);
    Write(text.data(), static_cast<int32_t>(text.size()));
}

void CStream_AC::WriteChar(char c) { Write(&c, 1); }

// Stores the low byte first whatever the byte order of the machine: 0x01020304 goes out as 04 03
// 02 01. ReadLong is the exact counterpart.
void CStream_AC::WriteLong(int32_t value)
{
    const auto bits = static_cast<uint32_t>(value);
    const unsigned char bytes[4] = {static_cast<unsigned char>(bits), static_cast<unsigned char>(bits >> 8),
                                    static_cast<unsigned char>(bits >> 16), static_cast<unsigned char>(bits >> 24)};
    Write(bytes, 4);
}

void CStream_AC::WriteShort(int16_t value)
{
    const auto bits = static_cast<uint16_t>(value);
    const unsigned char bytes[2] = {static_cast<unsigned char>(bits), static_cast<unsigned char>(bits >> 8)};
    Write(bytes, 2);
}

signed char CStream_AC::ReadChar()
{
    signed char c = 0;
    Read(&c, 1);
    return c;
}

int32_t CStream_AC::ReadLong()
{
    unsigned char bytes[4] = {};
    Read(bytes, 4);
    // Each byte is widened to unsigned before shifting; as a plain int, a top byte of 0x80 or more
    // would be shifted into the sign bit.
    const uint32_t bits = uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
                          uint32_t{bytes[3]} << 24;
    return static_cast<int32_t>(bits);
}

// Low byte first, as WriteShort stores it: the bytes FF FE give 0xFEFF, which is -257.
int16_t CStream_AC::ReadShort()
{
    unsigned char bytes[2] = {};
    Read(bytes, 2);
    return static_cast<int16_t>(static_cast<uint16_t>(bytes[0] | bytes[1] << 8));
}

// The same rep is kept a second time under its random-access type, so position and size calls need
// no cast.
CRandomAccessStream_AC::CRandomAccessStream_AC(CRandomAccessStreamRep_AC* rep)
    : CStream_AC(rep), fRandomAccessRep(rep)
{
}

CRandomAccessStream_AC::~CRandomAccessStream_AC() = default;

CStream_AC& CRandomAccessStream_AC::Flush() { return *this; }
int32_t CRandomAccessStream_AC::GetWritePosition() { return fRandomAccessRep->GetPosition(); }
void CRandomAccessStream_AC::SetWritePosition(int32_t position) { fRandomAccessRep->SetPosition(position); }
void CRandomAccessStream_AC::SetReadPosition(int32_t position) { fRandomAccessRep->SetPosition(position); }
int32_t CRandomAccessStream_AC::GetReadPosition() { return fRandomAccessRep->GetPosition(); }
int32_t CRandomAccessStream_AC::GetPosition() { return fRandomAccessRep->GetPosition(); }
void CRandomAccessStream_AC::SetPosition(int32_t position) { fRandomAccessRep->SetPosition(position); }
int32_t CRandomAccessStream_AC::GetSize() { return fRandomAccessRep->GetSize(); }
void CRandomAccessStream_AC::SetSize(int32_t size) { fRandomAccessRep->SetSize(size); }
// Null means that the contents are not available as one block of memory; CopyStreamRange then
// reads in chunks.
const unsigned char* CRandomAccessStream_AC::GetBuffer() { return nullptr; }

// Copies what is available before reporting a shortage: with size 10, position 8 and length 5, two
// bytes are delivered, position becomes 10 and kEndOfData is thrown. A read of length 0 succeeds
// even at the end. A negative length, or a position already past the size, gives kBadLength with
// nothing copied.
void ReadMemoryBytes(const unsigned char* data, int32_t size, int32_t& position, void* buffer, int32_t length)
{
    const int64_t avail = int64_t{size} - position;
    const int64_t count = std::min<int64_t>(length, avail);
    if (count > 0) {
        std::memcpy(buffer, data + position, static_cast<size_t>(count));
        position += static_cast<int32_t>(count);
        if (avail < length)
            ThrowACError(StreamErr::kEndOfData);
        return;
    }
    if (count < 0)
        ThrowACError(StreamErr::kBadLength);
    if (length > 0)
        ThrowACError(StreamErr::kEndOfData);
}

CLimitedStreamRep::CLimitedStreamRep(CRandomAccessStream_AC& inner, int32_t length) : fInner(&inner)
{
    // The limit is an absolute position in the inner stream, not a length. With the inner stream
    // at 100, length 50 and size 120, the sum is 150 and the limit becomes 120. The sum is formed
    // in 64 bits so that a large length cannot overflow.
    const int64_t end = int64_t{inner.GetPosition()} + length;
    fLimit = static_cast<int32_t>(std::min<int64_t>(end, inner.GetSize()));
}

// The limit itself is a permitted position, namely the end of the window. The setters call this
// first, so a refused request leaves the inner stream where it was.
void CLimitedStreamRep::CheckWithinLimit(int32_t position) const
{
    if (position > fLimit)
        ThrowACError(StreamErr::kPositionBeforeStart);
}

int32_t CLimitedStreamRep::GetWritePosition() { return fInner->GetWritePosition(); }
int32_t CLimitedStreamRep::GetReadPosition() { return fInner->GetReadPosition(); }
int32_t CLimitedStreamRep::GetPosition() { return fInner->GetPosition(); }

void CLimitedStreamRep::SetWritePosition(int32_t position)
{
    CheckWithinLimit(position);
    fInner->SetWritePosition(position);
}

void CLimitedStreamRep::SetReadPosition(int32_t position)
{
    CheckWithinLimit(position);
    fInner->SetReadPosition(position);
}

void CLimitedStreamRep::SetPosition(int32_t position)
{
    CheckWithinLimit(position);
    fInner->SetPosition(position);
}

// Counted from the start of the inner stream, like the positions, so it is the end of the window
// and not its length.
int32_t CLimitedStreamRep::GetSize() { return std::min(fInner->GetSize(), fLimit); }

void CLimitedStreamRep::SetSize(int32_t size)
{
    fLimit = size;
    fInner->SetSize(size);
}

void CLimitedStreamRep::WriteBytes(const void* buffer, int32_t length) { fInner->Write(buffer, length); }

void CLimitedStreamRep::ReadBytes(void* buffer, int32_t length)
{
    // Tested before any transfer, so unlike ReadMemoryBytes a read that is too long delivers
    // nothing: at position 110 with limit 120, a request for 20 bytes throws and the position
    // stays 110.
    if (int64_t{fInner->GetReadPosition()} + length > fLimit)
        ThrowACError(StreamErr::kEndOfData);
    fInner->Read(buffer, length);
}

void CLimitedStreamRep::Flush() {}

CLimitedStream::CLimitedStream(CRandomAccessStream_AC& inner, int32_t length)
    : CRandomAccessStream_AC(new CLimitedStreamRep(inner, length))
{
}

namespace {

constexpr int32_t kMaxShortStringLength = 255;

// Position rule shared by the short-string streams: before the start is 300,
// beyond the end moves to the end and is 301.
void SetShortStringPosition(int32_t& position, int32_t length, int32_t requested)
{
    if (requested < 0)
        ThrowACError(StreamErr::kPositionBeforeStart);
    // The position is moved before the throw, so a caller that catches the error continues at the
    // end of the string.
    if (requested > length) {
        position = length;
        ThrowACError(StreamErr::kEndOfData);
    }
    position = requested;
}

} // namespace

// The buffer must have room for 256 bytes, since writing may extend the string to 255 characters
// whatever its present length.
CStr255StreamRep::CStr255StreamRep(unsigned char* string) : fString(string) {}

int32_t CStr255StreamRep::GetPosition() { return fPosition; }
int32_t CStr255StreamRep::GetSize() { return fString[0]; }
void CStr255StreamRep::SetPosition(int32_t position) { SetShortStringPosition(fPosition, fString[0], position); }

// The string holds at most 255 characters; the bytes beyond the old length
// that a larger size takes in are the caller's buffer as it stands.
void CStr255StreamRep::SetSize(int32_t size)
{
    if (size < 0 || size > kMaxShortStringLength)
        ThrowACError(StreamErr::kBadLength);
    // Shrinking pulls the position back to the new end, which keeps it from lying past the length.
    fPosition = std::min(fPosition, size);
    fString[0] = static_cast<unsigned char>(size);
}

void CStr255StreamRep::ReadBytes(void* buffer, int32_t length)
{
    ReadMemoryBytes(fString + 1, fString[0], fPosition, buffer, length);
}

// Writes at the position, extending the string; a write that would pass the
// 255th character throws -32001 before anything is changed.
void CStr255StreamRep::WriteBytes(const void* buffer, int32_t length)
{
    if (length < 0)
        ThrowACError(StreamErr::kBadLength);
    // Only a write past the present end changes the size. With 10 characters and position 8,
    // writing 5 bytes needs size 13. An end beyond 255 is passed on as 256, which SetSize rejects;
    // this also keeps a large 64-bit end out of the narrowing cast.
    if (int64_t{fString[0]} - fPosition < length) {
        const int64_t end = int64_t{fPosition} + length;
        SetSize(end > kMaxShortStringLength ? kMaxShortStringLength + 1 : static_cast<int32_t>(end));
    }
    if (length > 0)
        std::memcpy(fString + 1 + fPosition, buffer, static_cast<size_t>(length));
    fPosition += length;
    if (fPosition > fString[0])
        fString[0] = static_cast<unsigned char>(fPosition);
}

CConstStr255StreamRep::CConstStr255StreamRep(const unsigned char* string) : fString(string) {}

int32_t CConstStr255StreamRep::GetPosition() { return fPosition; }
int32_t CConstStr255StreamRep::GetSize() { return fString[0]; }
void CConstStr255StreamRep::SetPosition(int32_t position) { SetShortStringPosition(fPosition, fString[0], position); }
// Size changes and writes are ignored without an error; string and position stay as they are.
void CConstStr255StreamRep::SetSize(int32_t) {}
void CConstStr255StreamRep::WriteBytes(const void*, int32_t) {}

void CConstStr255StreamRep::ReadBytes(void* buffer, int32_t length)
{
    ReadMemoryBytes(fString + 1, fString[0], fPosition, buffer, length);
}

CStr255Stream::CStr255Stream(unsigned char* string) : CRandomAccessStream_AC(new CStr255StreamRep(string)) {}

const unsigned char* CStr255Stream::GetBuffer()
{
    // The rep can be exchanged through SetStreamRep, so its class is checked on each call.
    auto* rep = CachedDynamicCast<CStr255StreamRep>(GetStreamRep());
    if (rep == nullptr)
        ThrowACBadClassError();
    // Skips the length byte, so that index 0 of the buffer matches stream position 0.
    return rep->GetString() + 1;
}

CConstStr255Stream::CConstStr255Stream(const unsigned char* string)
    : CRandomAccessStream_AC(new CConstStr255StreamRep(string))
{
}

const unsigned char* CConstStr255Stream::GetBuffer()
{
    auto* rep = CachedDynamicCast<CConstStr255StreamRep>(GetStreamRep());
    if (rep == nullptr)
        ThrowACBadClassError();
    return rep->GetString() + 1;
}

namespace {

constexpr int32_t kStackChunkSize = 1024;

// A nonzero result from the callback ends the copy and becomes the error code thrown. Bytes
// already written stay in the destination.
void ReportCopyProgress(CopyStreamProgressProc progress, int32_t count, void* userData)
{
    if (progress == nullptr)
        return;
    if (const int32_t result = progress(count, userData); result != 0)
        ThrowACError(result);
}

// Chunk buffer of a copy: on the stack up to the usual chunk size, on the heap
// beyond; the used part is wiped however the copy ends.
class CopyChunkBuffer {
public:
    // No chunk is longer than the smaller of chunk size and range, so wiping that much covers all
    // bytes used: chunk size 4096 and range 100 allocate 4096 bytes and wipe 100.
    CopyChunkBuffer(int32_t chunkSize, int32_t rangeLength)
        : fWipeLength(static_cast<size_t>(std::min(chunkSize, rangeLength)))
    {
        if (chunkSize > kStackChunkSize) {
            fHeap = std::make_unique<unsigned char[]>(static_cast<size_t>(chunkSize));
            fBytes = fHeap.get();
        }
    }
    // Not copyable, because fBytes may point into the object's own fStack.
    CopyChunkBuffer(const CopyChunkBuffer&) = delete;
    CopyChunkBuffer& operator=(const CopyChunkBuffer&) = delete;
    // Runs during unwinding too, and before fHeap frees its memory.
    ~CopyChunkBuffer() { SecureWipe(fBytes, fWipeLength); }

    unsigned char* Bytes() { return fBytes; }

private:
    std::array<unsigned char, kStackChunkSize> fStack{};
    std::unique_ptr<unsigned char[]> fHeap;
    unsigned char* fBytes = fStack.data();
    size_t fWipeLength;
};

} // namespace

void CopyStreamRange(CRandomAccessStream_AC& source, CRandomAccessStream_AC& destination, int32_t from, int32_t to,
                     int32_t chunkSize, CopyStreamProgressProc progress, void* userData)
{
    // A chunk size of 0 would make every count 0, and the loop below would never end.
    if (to < from || from < 0 || to < 0 || chunkSize < 1)
        ThrowACError(ACErr::kInvalidArgument);
    const int32_t rangeLength = to - from;

    if (const unsigned char* memory = source.GetBuffer(); memory != nullptr) {
        // The direct write takes bytes straight from memory without the source's own read checks,
        // so the range must be tested here.
        if (source.GetSize() < to)
            ThrowACError(StreamErr::kEndOfData);
        // The source position is neither used nor moved on this path, and progress is reported
        // once for the whole range, even an empty one.
        destination.Write(memory + from, rangeLength);
        ReportCopyProgress(progress, rangeLength, userData);
        return;
    }

    source.SetPosition(from);
    CopyChunkBuffer buffer(chunkSize, rangeLength);
    // A range of 2500 bytes with chunk size 1024 is copied as 1024, 1024 and 452, with a progress
    // call after each write. An empty range makes no call here.
    for (int32_t remaining = rangeLength; remaining > 0;) {
        const int32_t count = std::min(chunkSize, remaining);
        source.Read(buffer.Bytes(), count);
        destination.Write(buffer.Bytes(), count);
        ReportCopyProgress(progress, count, userData);
        remaining -= count;
    }
}
