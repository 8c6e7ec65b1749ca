/*
 * Moves bytes through a doubly linked chain of stages, where a stage may take part of a delivery
 * and the caller offers the rest again. A parsing stage attaches a pooled reader in front of
 * itself; the reader gathers one token, hands it to that stage and unlinks, so the next bytes
 * reach whatever now stands there. Ring buffers keep tokens cut by the end of a delivery, while
 * the file and transcript stages record what the stage behind them took. InitUDataStreams must run
 * before the first Attach call, because the pool heads are null until then.
 */
#include "UDataStreams.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "UFailure.h"
#include "UTEView.h"
#include "UToolboxUtilities.h"
#include "UView.h"
#include "UViewResources.h"
#include "UWindow.h"
#include "files/FileSpecs.h"
#include "files/SafeFile.h"
#include "resources/ResourceManager.h"

namespace {

// Raised for failed allocations and also for broken bounds, such as taking more bytes than a
// buffer holds, so the code alone does not tell the two apart.
constexpr int32_t kNoMemory = -108;
constexpr int32_t kSyntaxError = 3;
constexpr int32_t kNoOverride = 32;
constexpr int32_t kReaderBufferSize = 128;
// A token buffered over several deliveries may be at most this long.
constexpr int32_t kLongestBufferedToken = 127;

// The platform's decimal conversion: blanks, a sign, digits; it stops at the
// first other byte and wraps like the 32-bit arithmetic it stands for.
int32_t DecimalOfText(std::string_view text)
{
    // A blank counts as "first other byte" here: " 7" gives 0, as does an empty text.
    // StringToLongStrict therefore steps over its blanks before calling.
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    uint32_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = value * 10u + static_cast<uint32_t>(text[i] - '0');
    // Negating in unsigned arithmetic keeps the lowest value reachable without signed overflow:
    // "-2147483648" comes out exact, and "4294967297" wraps to 1.
    return static_cast<int32_t>(negative ? 0u - value : value);
}

} // namespace

// ---------------------------------------------------------------- TRingBuffer

MA_DEFINE_CLASS(TRingBuffer, TMAObject)

void TRingBuffer::Free()
{
    fStorage.clear();
    fStorage.shrink_to_fit();
    TMAObject::Free();
}

// The owner is only referred to, for Drain, and is not freed with the buffer. Capacity 0 gives one
// storage byte and a buffer that can hold nothing; a negative capacity fails before anything is
// allocated.
void TRingBuffer::InitRingBuffer(TDataStream* owner, int32_t capacity)
{
    fOwner = owner;
    fReadPos = fWritePos = fTotalPut = fTotalTaken = 0;
    fStorageSize = capacity + 1;
    Initialize();
    if (capacity < 0)
        Failure(kNoMemory, 0);
    try {
        fStorage.assign(static_cast<size_t>(fStorageSize), 0);
    } catch (const std::bad_alloc&) {
        Failure(kNoMemory, 0);
    }
}

int32_t TRingBuffer::Count()
{
    // Adding the size before the modulo keeps a wrapped buffer's count positive: size 129, read at
    // 120, write at 5 gives 14. Equal positions mean empty, which is why a full buffer must leave
    // one position free.
    return (fWritePos - fReadPos + fStorageSize) % fStorageSize;
}

int32_t TRingBuffer::Capacity() { return fStorageSize - 1; }

// The check comes before any change, so a refused Put leaves the buffer as it was. With size 129,
// write position 126 and n = 5, three bytes go to the end, two to index 0, and the write position
// becomes 2.
void TRingBuffer::Put(const uint8_t* data, int32_t n)
{
    if (n < 0 || Count() + n >= fStorageSize)
        Failure(kNoMemory, 0);
    fTotalPut += n;
    const int32_t first = std::min(n, fStorageSize - fWritePos);
    std::memcpy(fStorage.data() + fWritePos, data, static_cast<size_t>(first));
    std::memcpy(fStorage.data(), data + first, static_cast<size_t>(n - first));
    fWritePos = (fWritePos + n) % fStorageSize;
}

void TRingBuffer::Get(uint8_t* destination, int32_t n)
{
    if (n < 0 || Count() < n)
        Failure(kNoMemory, 0);
    fTotalTaken += n;
    const int32_t first = std::min(n, fStorageSize - fReadPos);
    std::memcpy(destination, fStorage.data() + fReadPos, static_cast<size_t>(first));
    std::memcpy(destination + first, fStorage.data(), static_cast<size_t>(n - first));
    fReadPos = (fReadPos + n) % fStorageSize;
}

// Each piece stays in the buffer until its target has taken it, and the target is looked up again
// for every offer, because taking a token may put another stage in that place. A target that
// lowers piece gets, or lets its successor get, the remainder on the next turn.
void TRingBuffer::Drain(int32_t n, bool toNext)
{
    if (n < 0 || Count() < n)
        Failure(kNoMemory, 0);
    fTotalTaken += n;
    int32_t left = n;
    while (left > 0) {
        // The piece up to the end of the storage, then the wrapped rest.
        int32_t piece = std::min(left, fStorageSize - fReadPos);
        TDataStream* target = toNext ? fOwner->fNext : fOwner;
        if (target == nullptr) {
            // Nobody behind: the bytes are dropped.
            fReadPos = (fReadPos + piece) % fStorageSize;
            left -= piece;
            continue;
        }
        // The address is taken anew each time: a target may have put bytes.
        target->Write(fStorage.data() + fReadPos, piece);
        fReadPos = (fReadPos + piece) % fStorageSize;
        left -= piece;
    }
}

// Only the positions and totals are reset; the storage keeps its size and its old bytes, which can
// no longer be reached.
void TRingBuffer::Clear() { fReadPos = fWritePos = fTotalPut = fTotalTaken = 0; }

void TRingBuffer::TakeLast(uint8_t& byte)
{
    if (Count() == 0)
        Failure(kNoMemory, 0);
    ++fTotalTaken;
    // The write position is one past the newest byte, so it steps back before the read; from 0 it
    // wraps to the last index.
    fWritePos = fWritePos == 0 ? fStorageSize - 1 : fWritePos - 1;
    byte = fStorage[static_cast<size_t>(fWritePos)];
}

void TRingBuffer::TakeFirst(uint8_t& byte)
{
    if (Count() == 0)
        Failure(kNoMemory, 0);
    ++fTotalTaken;
    byte = fStorage[static_cast<size_t>(fReadPos)];
    fReadPos = fReadPos == fStorageSize - 1 ? 0 : fReadPos + 1;
}

int32_t TRingBuffer::IndexOf(uint8_t value)
{
    const int32_t count = Count();
    for (int32_t i = 0; i < count; ++i)
        if (fStorage[static_cast<size_t>((fReadPos + i) % fStorageSize)] == value)
            return i + 1;
    return 0;
}

// Growth copies into new storage and releases the old one before Put runs, so data must not point
// into this buffer. The storage never shrinks here.
void TRingBuffer::PutGrowing(const uint8_t* data, int32_t n)
{
    if (n < 0)
        Failure(kNoMemory, 0);
    const int32_t count = Count();
    // The extra 1 is the position that stays free. Holding 10 and adding 10 needs 21, which gives
    // storage of 31 bytes; a need of 32 gives 47.
    const int32_t needed = count + n + 1;
    // The smallest 16·k + 15 not below the need.
    const int32_t size = needed <= 15 ? 15 : ((needed - 15 + 15) / 16) * 16 + 15;
    if (fStorageSize < size) {
        // The held bytes move to the front in order, so that bytes that
        // wrapped round the old end stay behind the older ones.
        std::vector<uint8_t> bigger;
        try {
            bigger.assign(static_cast<size_t>(size), 0);
        } catch (const std::bad_alloc&) {
            Failure(kNoMemory, 0);
        }
        const int32_t first = std::min(count, fStorageSize - fReadPos);
        std::memcpy(bigger.data(), fStorage.data() + fReadPos, static_cast<size_t>(first));
        std::memcpy(bigger.data() + first, fStorage.data(), static_cast<size_t>(count - first));
        fStorage.swap(bigger);
        fStorageSize = size;
        fReadPos = 0;
        fWritePos = count;
    }
    Put(data, n);
}

// ---------------------------------------------------------------- TDataStream

MA_DEFINE_CLASS(TDataStream, TMAObject)

void TDataStream::Free()
{
    Unlink();
    if (fBuffer != nullptr) {
        fBuffer->Free();
        fBuffer = nullptr;
    }
    TMAObject::Free();
}

// The links and fBuffer are cleared before anything can fail, since the failure path calls Free,
// which reads them. A size of 0 or less leaves fBuffer null, so such a stage must not use it.
void TDataStream::InitDataStream(int32_t bufferSize)
{
    fBytesIn = fBytesOut = 0;
    fBuffer = nullptr;
    fPrev = fNext = nullptr;
    fDone = true;
    Initialize();
    if (bufferSize > 0) {
        auto* buffer = new (std::nothrow) TRingBuffer();
        try {
            if (buffer == nullptr)
                Failure(kNoMemory, 0);
            buffer->InitRingBuffer(this, bufferSize);
        } catch (...) {
            if (buffer != nullptr)
                buffer->Free();
            Free();
            throw;
        }
        // Stored only once it is fully set up: until then the catch block frees it, and Free must
        // not find it a second time.
        fBuffer = buffer;
    }
}

void TDataStream::Write(const uint8_t* data, int32_t& count)
{
    fBytesIn += count;
    PassOn(data, count);
}

// Takes over the place directly in front of the given stage, with that stage's former predecessor
// now in front of this one. Of two stages attached one after the other, the earlier one therefore
// sees the bytes first. This stage should be unlinked beforehand, as its old neighbours are not
// told. Null only cuts the forward link.
void TDataStream::InsertBefore(TDataStream* stage)
{
    if (fNext == stage)
        return;
    fNext = stage;
    if (stage == nullptr)
        return;
    if (stage->fPrev == this)
        return;
    fPrev = stage->fPrev;
    if (fPrev != nullptr)
        fPrev->fNext = this;
    stage->fPrev = this;
}

// A neighbour is changed only if it still points back here, so links already taken over by another
// stage survive. With its own links cleared, a second call does nothing.
void TDataStream::Unlink()
{
    if (fNext != nullptr && fNext->fPrev == this)
        fNext->fPrev = fPrev;
    if (fPrev != nullptr && fPrev->fNext == this)
        fPrev->fNext = fNext;
    fPrev = fNext = nullptr;
}

std::string TDataStream::BytesToString(const uint8_t* data, int16_t length)
{
    if (length < 0 || length > 255)
        Failure(kNoMemory, 0);
    return std::string(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
}

int32_t TDataStream::BytesToNumber(const uint8_t* data, int32_t length)
{
    if (length < 0 || length > 255)
        Failure(kNoMemory, 0);
    return DecimalOfText(std::string_view(reinterpret_cast<const char*>(data), static_cast<size_t>(length)));
}

// Reset comes before linking because an instance closed in mid-token may still hold bytes and
// counts from its last use. The finished token arrives through this stage's own Write.
void TDataStream::AttachWordReader()
{
    TSharedStream* reader = gWordReaderPool->Acquire();
    reader->Reset();
    reader->InsertBefore(this);
}

void TDataStream::AttachNumReader()
{
    TSharedStream* reader = gNumReaderPool->Acquire();
    reader->Reset();
    reader->InsertBefore(this);
}

void TDataStream::AttachWhiteSpace(bool required)
{
    auto* skipper = static_cast<TWhiteSpace*>(gWhiteSpacePool->Acquire());
    skipper->Reset();
    // Reset leaves this flag alone, so it has to be set on each attach or the previous user's
    // choice would stay in force.
    skipper->fRequired = required;
    skipper->InsertBefore(this);
}

// fNext is read anew for every offer. If a reader takes 3 of 5 bytes and unlinks, the other 2 go
// to the stage behind it. A stage that took nothing and left the chain unchanged would keep this
// loop running forever. Without a next stage the bytes are dropped, yet still counted as out.
void TDataStream::PassOn(const uint8_t* data, int32_t count)
{
    fBytesOut += count;
    int32_t done = 0;
    while (done < count && fNext != nullptr) {
        int32_t taken = count - done;
        fNext->Write(data + done, taken);
        done += taken;
    }
}

// Works back to the front of the chain and frees from there towards this stage; the stages behind
// it are unlinked from it but not closed.
void TDataStream::Close()
{
    if (fPrev != nullptr)
        fPrev->Close();
    Free();
}

// The chain is gone before the failure is raised, so nothing after Close may touch a member; the
// error code is a parameter and survives.
void TDataStream::FailAndClose(int32_t error)
{
    Close();
    Failure(error, 0);
}

void TDataStream::Reset()
{
    fBytesIn = fBytesOut = 0;
    if (fBuffer != nullptr)
        fBuffer->Clear();
}

void TDataStream::Signal(int32_t) {}

// Step runs at least once. The base Step does nothing, so a subclass that uses Run needs a Step
// that eventually leads to SetDone.
void TDataStream::Run()
{
    ClearDone();
    do
        Step();
    while (!IsDone());
}

void TDataStream::InsertAfter(TDataStream* stage)
{
    fPrev = stage;
    if (stage == nullptr)
        return;
    fNext = stage->fNext;
    if (fNext != nullptr)
        fNext->fPrev = this;
    stage->fNext = this;
}

// Offers to this stage itself, even when readers stand in front of it; Feed is the way in through
// the front of the chain.
void TDataStream::WriteAll(const uint8_t* data, int32_t count)
{
    int32_t done = 0;
    while (done < count) {
        int32_t taken = count - done;
        Write(data + done, taken);
        done += taken;
    }
}

TDataStream* TDataStream::FirstStage()
{
    TDataStream* first = this;
    while (first->fPrev != nullptr)
        first = first->fPrev;
    return first;
}

// The front can change between two offers, when a stage attaches a reader or a reader leaves, so
// keeping the first stage in a variable would send bytes to the wrong place.
void TDataStream::Feed(const uint8_t* data, int32_t count)
{
    int32_t done = 0;
    while (done < count) {
        int32_t taken = count - done;
        FirstStage()->Write(data + done, taken);
        done += taken;
    }
}

void TDataStream::AttachFloatReader()
{
    TSharedStream* reader = gFloatReaderPool->Acquire();
    reader->Reset();
    reader->InsertBefore(this);
}

void TDataStream::Require(bool condition)
{
    if (!condition)
        FailAndClose(kNoMemory);
}

void TDataStream::Step() {}
void TDataStream::SetDone() { fDone = true; }
void TDataStream::ClearDone() { fDone = false; }
bool TDataStream::IsDone() { return fDone; }

// ---------------------------------------------------------------- TSharedStream

MA_DEFINE_CLASS(TSharedStream, TDataStream)

void TSharedStream::Unlink()
{
    fInUse = false;
    TDataStream::Unlink();
}

void TSharedStream::Close()
{
    if (fPrev != nullptr)
        fPrev->Close();
    Unlink();
}

// Does not call the inherited Free, so the object and its ring buffer stay alive for the next
// Acquire.
void TSharedStream::Free() { Unlink(); }

void TSharedStream::InitSharedStream(int32_t bufferSize)
{
    fInUse = false;
    fNextInstance = nullptr;
    InitDataStream(bufferSize);
}

// Walks the list from this instance, normally the pool's head, and appends a new one at the end
// when all are taken. The caller gets it marked as in use but not cleared, so Reset must follow.
TSharedStream* TSharedStream::Acquire()
{
    TSharedStream* instance = this;
    // Iterative: a pool that once grew long does not deepen the stack.
    while (instance->fInUse) {
        if (instance->fNextInstance == nullptr) {
            TSharedStream* added = instance->NewInstance();
            if (added == nullptr)
                Failure(kNoMemory, 0);
            instance->fNextInstance = added;
        }
        instance = instance->fNextInstance;
    }
    instance->fInUse = true;
    return instance;
}

// A class with a pool must override this; otherwise the pool fails the first time it has to grow.
TSharedStream* TSharedStream::NewInstance() { Failure(kNoOverride, 0); }

int32_t TSharedStream::PoolSize() const
{
    int32_t size = 0;
    for (const TSharedStream* instance = this; instance != nullptr; instance = instance->fNextInstance)
        ++size;
    return size;
}

namespace {

// Makes and initialises one reader of the given class. Null means that the object could not be
// allocated; a failure inside init passes through to the caller.
template <class Reader>
Reader* NewReaderInstance(void (Reader::*init)())
{
    auto* reader = new (std::nothrow) Reader();
    if (reader == nullptr)
        return nullptr;
    (reader->*init)();
    return reader;
}

} // namespace

// ---------------------------------------------------------------- TWordReader

bool IsWordDelimiter(uint8_t byte)
{
    // The gap at 0x5F keeps "_" inside words. Bytes from 0x7F up and the control bytes not named
    // here count as word bytes too.
    return byte == kEndOfText || byte == 0x09 || byte == 0x0A || byte == 0x0D || (byte >= 0x20 && byte <= 0x2F) ||
           (byte >= 0x3A && byte <= 0x40) || (byte >= 0x5B && byte <= 0x5E) || byte == 0x60 ||
           (byte >= 0x7B && byte <= 0x7E);
}

MA_DEFINE_CLASS(TWordReader, TSharedStream)

void TWordReader::InitWordReader() { InitSharedStream(kReaderBufferSize); }

TSharedStream* TWordReader::NewInstance() { return NewReaderInstance(&TWordReader::InitWordReader); }

namespace {

// The frame the token readers share once the token's end is at `end`
// (count is lowered to it): an empty token fails on the attaching stage, a
// token that lies whole in this delivery goes on directly, one begun
// earlier goes on from the buffer; then the reader returns to its pool.
void DeliverToken(TSharedStream& reader, const uint8_t* data, int32_t end, int32_t& count, int32_t emptyError,
                  int32_t longError)
{
    // Only the token's bytes are taken. The delimiter stays on offer and reaches the stage that
    // follows once the reader has left.
    reader.fBytesIn += end;
    count = end;
    const int32_t buffered = reader.fBuffer->Count();
    // Failing on the stage behind closes that stage as well, and through it this reader and all in
    // front. Without a stage behind, the reader fails itself.
    if (buffered + end == 0)
        (reader.fNext != nullptr ? reader.fNext : &reader)->FailAndClose(emptyError);
    if (buffered == 0) {
        reader.PassOn(data, end);
    } else {
        // Checked before Put, so 120 held bytes plus 8 new ones fail with the caller's error,
        // although the buffer would have room for 128. A token that lies whole in one delivery is
        // not limited here.
        if (buffered + end > kLongestBufferedToken)
            reader.FailAndClose(longError);
        reader.fBuffer->Put(data, end);
        // Reset has set the positions to 0 and a token is shorter than the storage, so it lies in
        // one piece and is offered whole.
        reader.fBuffer->Drain(buffered + end, true);
        reader.fBytesOut += buffered + end;
    }
    // Unlinking comes last: during delivery the reader is still in use, so a stage that attaches
    // the same kind of reader gets another instance. That one then closes up with the stage in
    // front of this reader.
    reader.Unlink();
}

} // namespace

// A delivery without a delimiter is taken whole and kept, since the word may go on. For "ab" and
// then "cd," the first call buffers 2 bytes, the second takes 2 and passes on "abcd", leaving the
// comma.
void TWordReader::Write(const uint8_t* data, int32_t& count)
{
    int32_t i = 0;
    while (i < count && !IsWordDelimiter(data[i]))
        ++i;
    if (i == count) {
        fBytesIn += count;
        fBuffer->Put(data, count);
        return;
    }
    DeliverToken(*this, data, i, count, kSyntaxError, kSyntaxError);
}

// ---------------------------------------------------------------- TNumReader

MA_DEFINE_CLASS(TNumReader, TSharedStream)

void TNumReader::InitNumReader()
{
    fState = 0;
    InitSharedStream(kReaderBufferSize);
}

TSharedStream* TNumReader::NewInstance() { return NewReaderInstance(&TNumReader::InitNumReader); }

void TNumReader::Reset()
{
    TSharedStream::Reset();
    fState = 0;
}

// State 0 means that nothing has been taken yet, the only time "-" is accepted, so "12-3" ends
// after "12". The state lasts across deliveries. A lone "-" passes as a token.
bool TNumReader::TakesByte(uint8_t byte)
{
    const bool takes = (byte >= '0' && byte <= '9') || (fState == 0 && byte == '-');
    if (takes)
        fState = 1;
    return takes;
}

void TNumReader::Write(const uint8_t* data, int32_t& count)
{
    int32_t i = 0;
    while (i < count && TakesByte(data[i]))
        ++i;
    if (i == count) {
        fBytesIn += count;
        fBuffer->Put(data, count);
        return;
    }
    DeliverToken(*this, data, i, count, kNoMemory, kNoMemory);
}

// ---------------------------------------------------------------- TFloatReader

MA_DEFINE_CLASS(TFloatReader, TNumReader)

void TFloatReader::InitFloatReader()
{
    fCommaSeen = false;
    InitNumReader();
}

TSharedStream* TFloatReader::NewInstance() { return NewReaderInstance(&TFloatReader::InitFloatReader); }

void TFloatReader::Reset()
{
    fCommaSeen = false;
    TNumReader::Reset();
}

// TNumReader::Write calls this override, so only the set of accepted bytes differs. "1.234,5" is
// taken whole, while "1,2.3" ends before the "." because neither mark is accepted after the comma.
// Setting fState also rules out a later "-".
bool TFloatReader::TakesByte(uint8_t byte)
{
    if (!fCommaSeen && (byte == ',' || byte == '.')) {
        fCommaSeen = byte == ',';
        fState = 1;
        return true;
    }
    return TNumReader::TakesByte(byte);
}

// ---------------------------------------------------------------- TWhiteSpace

MA_DEFINE_CLASS(TWhiteSpace, TSharedStream)

void TWhiteSpace::InitWhiteSpace()
{
    fState = 0;
    fRequired = false;
    // Skipped bytes are not kept, so this stage has no ring buffer.
    InitSharedStream(0);
}

TSharedStream* TWhiteSpace::NewInstance() { return NewReaderInstance(&TWhiteSpace::InitWhiteSpace); }

void TWhiteSpace::Reset()
{
    TSharedStream::Reset();
    fState = 0;
}

// State 0 is between comments, 1 is after one slash, 2 is inside a comment. The state is a member
// because a comment may be cut by the end of a delivery. For "  // x", CR, "A" it takes 7 bytes
// and leaves the "A".
void TWhiteSpace::Write(const uint8_t* data, int32_t& count)
{
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t byte = data[i];
        // The end mark always ends the skipping, also right after a slash
        // or inside a comment, so that whoever waits for it still sees it.
        if (byte == kEndOfText)
            fState = 0;
        bool ends = false;
        switch (fState) {
        case 0:
            if (byte == '/')
                fState = 1;
            else if (!(byte == 0x09 || byte == 0x0A || byte == 0x0D || byte == ' ' || byte == ',' || byte == ';' ||
                       byte == '~'))
                ends = true;
            break;
        case 1:
            fState = byte == '/' ? 2 : 0;
            break;
        default:
            // Only CR ends a comment; a LF inside it is skipped like any other byte.
            if (byte == 0x0D)
                fState = 0;
            break;
        }
        if (ends) {
            fBytesIn += i;
            count = i;
            // fBytesIn covers all deliveries since the Reset, so blanks taken in an earlier one
            // satisfy the requirement.
            if (fRequired && fBytesIn == 0)
                (fNext != nullptr ? fNext : static_cast<TDataStream*>(this))->FailAndClose(kSyntaxError);
            // The skipped bytes are credited to the next stage, whose own Write never saw them.
            if (fNext != nullptr)
                fNext->fBytesIn += fBytesIn;
            Unlink();
            return;
        }
    }
    fBytesIn += count;
}

// ---------------------------------------------------------------- TFileOutStream

MA_DEFINE_CLASS(TFileOutStream, TDataStream)

void TFileOutStream::InitFileOutStream(int16_t volume, int32_t folderID, std::string_view name, uint32_t creator,
                                       uint32_t fileType, bool deleteFirst)
{
    // Set first so that Free, after a failure further down, sees that no file was made and writes
    // nothing.
    fFileRef = kNoFile;
    fVolumeRef = volume;
    InitDataStream(0);
    files::FSSpec spec{};
    const std::string folder = files::FolderPath(folderID);
    const files::OSErr made =
        folder.empty() ? files::OSErr{-120} : files::MakeFSSpecForNewName(folder, name, spec);
    // For a new name, "file not found" is the expected answer, so only other errors stop here.
    FailOSErrExceptFileNotFound(made);
    // The result of the delete is not looked at; a file that is still there makes the create below
    // fail.
    if (deleteFirst)
        files::FSpDelete(spec);
    FailOSErr(files::FSpCreate(spec, creator, fileType));
    fPath = files::FSSpecPath(spec);
    fCreator = creator;
    fFileType = fileType;
    fContents.clear();
    // The file is ours from here on; its bytes go out when the stage ends.
    fFileRef = 0;
}

void TFileOutStream::Write(const uint8_t* data, int32_t& count)
{
    // The next stage goes first because it may lower count. If it takes 3 of 5 bytes, only those 3
    // are recorded; recording all 5 would store the last 2 twice when they are offered again.
    if (fNext != nullptr)
        fNext->Write(data, count);
    fBytesIn += count;
    fBytesOut += count;
    fContents.append(reinterpret_cast<const char*>(data), static_cast<size_t>(count));
}

void TFileOutStream::WriteLine(std::string_view text)
{
    WriteAll(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int32_t>(text.size()));
    const uint8_t cr = 0x0D;
    WriteAll(&cr, 1);
}

// The contents collected in memory replace the whole file here, and only then are its type and
// creator set. Until this point the file on disk is as it was created.
void TFileOutStream::Free()
{
    if (fFileRef != kNoFile) {
        // Free cannot fail: a file that cannot be written keeps what it had.
        const int error = files::ReplaceFile(fPath, reinterpret_cast<const unsigned char*>(fContents.data()),
                                             fContents.size());
        files::FSSpec spec{};
        if (error == 0 && files::MakeFSSpec(fPath, spec) == 0)
            files::FSpSetFInfo(spec, files::FInfo{fFileType, fCreator, 0});
        else if (error != 0)
            DebugMessage("the output file " + fPath + " could not be written");
        // Marks the file as done, so another Free does not write it again.
        fFileRef = kNoFile;
    }
    TDataStream::Free();
}

// ---------------------------------------------------------------- TTranscriptStream

MA_DEFINE_CLASS(TTranscriptStream, TDataStream)

void TTranscriptStream::InitTranscriptStream(int16_t viewResource, std::string_view title, bool open)
{
    fTextView = nullptr;
    InitDataStream(0);
    TWindow* window = nullptr;
    try {
        window = NewWindowFromViewResource(viewResource, nullptr);
    } catch (...) {
        // Whatever kept the window from being made, the transcript is missing.
        window = nullptr;
    }
    if (window == nullptr)
        Failure(kNoMemory, 0);
    window->SetTitle(std::string(title));
    fTextView = dynamic_cast<TTEView*>(window->FindSubView(ui::FourCC("tran")));
    if (fTextView == nullptr) {
        // The window is not yet known to the stream, so it has to be freed here.
        window->Free();
        Failure(kNoMemory, 0);
    }
    TextStyle style;
    RGBColor colour;
    GetStandardRGBColor(15, colour);
    MakeTextStyle(style, "Courier", 0, 9, colour);
    fTextView->SetStyleOfRange(0, fTextView->GetTextLength(), false, style, 0xFFFFFFFFu);
    fTextView->SetTextString(title);
    // The earlier call covered only the text present before the title was set; the range is
    // measured again so that it covers the title.
    fTextView->SetStyleOfRange(0, fTextView->GetTextLength(), false, style, 0xFFFFFFFFu);
    if (open)
        window->Open();
}

// Collapses the selection to the end of the text first, so that the replacement appends and
// overwrites nothing.
void TTranscriptStream::AppendText(std::string_view text)
{
    const int32_t end = fTextView->GetTextLength();
    fTextView->SetSelection(end, end);
    fTextView->ReplaceSelection(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int32_t>(text.size()));
}

void TTranscriptStream::WriteText(std::string_view text)
{
    std::string line(text);
    line.push_back('\r');
    AppendText(line);
}

// As in the file stage, the next stage decides first how many bytes count as passed. The lines are
// gathered and appended in one go, so the view is changed once per delivery.
void TTranscriptStream::Write(const uint8_t* data, int32_t& count)
{
    if (fNext != nullptr)
        fNext->Write(data, count);
    fBytesIn += count;
    std::string lines;
    for (int32_t i = 0; i < count; ++i) {
        // String lists count from 1, so byte 0 shows string 1 and byte 255 string 256.
        lines += res::GetIndString(kTranscriptByteTexts, static_cast<int16_t>(data[i] + 1));
        lines.push_back('\r');
    }
    if (!lines.empty())
        AppendText(lines);
}

// This is the only method here that closes the window; the stream has no Free of its own, so Close
// or Free alone leaves the window as it is.
void TTranscriptStream::CloseTranscript()
{
    if (fTextView != nullptr) {
        if (auto* window = dynamic_cast<TWindow*>(fTextView->GetWindow()))
            window->Close();
        fTextView = nullptr;
    }
    Free();
}

// ---------------------------------------------------------------- the unit

uint8_t* gSharedReadBlock = nullptr;
// Each head is itself a usable instance and the start of a list that Acquire extends.
TWordReader* gWordReaderPool = nullptr;
TWhiteSpace* gWhiteSpacePool = nullptr;
TNumReader* gNumReaderPool = nullptr;
TFloatReader* gFloatReaderPool = nullptr;

void InitUDataStreams()
{
    if (gSharedReadBlock != nullptr)
        return;
    // The static pointer owns the block until the program ends; gSharedReadBlock only refers to it
    // and must not be deleted.
    static std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[kSharedReadBlockSize]);
    if (!block)
        Failure(kNoMemory, 0);
    gSharedReadBlock = block.get();
    gWordReaderPool = NewReaderInstance(&TWordReader::InitWordReader);
    gWhiteSpacePool = NewReaderInstance(&TWhiteSpace::InitWhiteSpace);
    gNumReaderPool = NewReaderInstance(&TNumReader::InitNumReader);
    gFloatReaderPool = NewReaderInstance(&TFloatReader::InitFloatReader);
    if (!gWordReaderPool || !gWhiteSpacePool || !gNumReaderPool || !gFloatReaderPool)
        Failure(kNoMemory, 0);
}

// "- 12" gives -12, while "12a", "+5" and "12 " give 0. The result 0 therefore does not tell a
// refused text from a real zero.
void StringToLongStrict(std::string_view text, int32_t& value)
{
    value = 0;
    size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    const size_t signAt = i;
    if (i < text.size() && text[i] == '-')
        ++i;
    while (i < text.size() && text[i] == ' ')
        ++i;
    const size_t digitsAt = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9')
        ++i;
    // Anything left after the digits refuses the whole text, and value keeps the 0 set at the
    // start.
    if (i != text.size())
        return;
    // The conversion itself sees the sign directly before the digits.
    const bool negative = signAt < text.size() && text[signAt] == '-';
    // Only digits are left from here on, so no sign reaches the conversion and it is applied
    // below, again in unsigned arithmetic.
    const int32_t magnitude = DecimalOfText(text.substr(digitsAt));
    value = negative ? static_cast<int32_t>(0u - static_cast<uint32_t>(magnitude)) : magnitude;
}
