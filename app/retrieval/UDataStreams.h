// The chained data streams that import scripts, statement files and profile
// archives pass through, byte by byte, and the stages every parser of them
// uses: pooled token readers, a tee into a file and a transcript window.
//
// A stage's Write(data, count) may take fewer bytes than offered and says so
// by lowering count; before it does, it has changed the chain (taken itself
// out, or put an auxiliary stage in front of itself), and the offering loops
// (PassOn, Feed, WriteAll, Drain) offer the rest to whatever stage now
// stands in that position. Text fed into a chain ends with the byte 0x04.
//
// Failures are TMAExceptions raised through Failure (message 0); FailAndClose
// tears the failing chain down first. Everything runs on the main thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "UObject.h"

class TDataStream;

inline constexpr uint8_t kEndOfText = 0x04;

// A circular byte buffer of a stage: one position always stays free, so a
// buffer of capacity c has storage of c + 1 bytes. Copies in and out go in
// at most two pieces (to the end of the storage, then from index 0).
class TRingBuffer : public TMAObject {
    MA_DECLARE_CLASS(TRingBuffer)
public:
    void Free() override;

    virtual void InitRingBuffer(TDataStream* owner, int32_t capacity);
    virtual int32_t Count();
    virtual int32_t Capacity();
    // -108 when the bytes do not fit.
    virtual void Put(const uint8_t* data, int32_t n);
    // The n oldest bytes; -108 when fewer are held.
    virtual void Get(uint8_t* destination, int32_t n);
    // Hands the n oldest bytes to the owner's Next (toNext) or to the owner
    // itself, offering each piece until it is taken; -108 when fewer are held.
    virtual void Drain(int32_t n, bool toNext);
    virtual void Clear();
    virtual void TakeLast(uint8_t& byte);
    virtual void TakeFirst(uint8_t& byte);
    // 1-based position from the oldest byte of the first byte equal to the
    // value; 0 when none.
    virtual int32_t IndexOf(uint8_t value);
    // Put that grows the storage to the next 16·k + 15 bytes that hold
    // everything; the held bytes keep their order across the growth.
    virtual void PutGrowing(const uint8_t* data, int32_t n);

    TDataStream* fOwner = nullptr;
    std::vector<uint8_t> fStorage;
    int32_t fStorageSize = 0;
    int32_t fReadPos = 0;
    int32_t fWritePos = 0;
    int32_t fTotalPut = 0;
    int32_t fTotalTaken = 0;
};

class TDataStream : public TMAObject {
    MA_DECLARE_CLASS(TDataStream)
public:
    // Unlinks the stage and frees its ring buffer.
    void Free() override;

    // A failure while the ring buffer is made frees the stage and goes on.
    virtual void InitDataStream(int32_t bufferSize);
    // Base: counts the bytes in and passes them all on.
    virtual void Write(const uint8_t* data, int32_t& count);
    virtual void InsertBefore(TDataStream* stage);
    virtual void Unlink();
    // The bytes as a text of at most 255; -108 above.
    virtual std::string BytesToString(const uint8_t* data, int16_t length);
    // The bytes (at most 255; -108 above) as a decimal integer.
    virtual int32_t BytesToNumber(const uint8_t* data, int32_t length);
    virtual void AttachWordReader();
    virtual void AttachNumReader();
    virtual void AttachWhiteSpace(bool required);
    virtual void PassOn(const uint8_t* data, int32_t count);
    // Closes the stages in front first, then frees this one.
    virtual void Close();
    [[noreturn]] virtual void FailAndClose(int32_t error);
    virtual void Reset();
    virtual void Signal(int32_t value);
    virtual void Run();
    virtual void InsertAfter(TDataStream* stage);
    virtual void WriteAll(const uint8_t* data, int32_t count);
    // Offers the bytes to the first stage of the chain, looked up anew
    // before each offer.
    virtual void Feed(const uint8_t* data, int32_t count);
    virtual void AttachFloatReader();
    virtual void Require(bool condition);
    virtual void Step();
    virtual void SetDone();
    virtual void ClearDone();
    virtual bool IsDone();

    // The first stage of the chain this stage stands in.
    TDataStream* FirstStage();

    TDataStream* fPrev = nullptr;
    TDataStream* fNext = nullptr;
    TRingBuffer* fBuffer = nullptr;
    int32_t fBytesIn = 0;
    int32_t fBytesOut = 0;
    bool fDone = true;
};

// A token reader of which pooled instances serve every stage: Acquire hands
// out a free instance of the pool, making one more only when all are in use;
// instances go back to the pool when they unlink and are never freed.
class TSharedStream : public TDataStream {
    MA_DECLARE_CLASS(TSharedStream)
public:
    void Unlink() override;
    // Closes the stages in front, then returns to the pool.
    void Close() override;
    // A pooled instance is never freed: it only goes back to its pool.
    void Free() override;

    virtual void InitSharedStream(int32_t bufferSize);
    virtual TSharedStream* Acquire();
    virtual TSharedStream* NewInstance();

    // The instances of the pool that starts here.
    int32_t PoolSize() const;

    bool fInUse = false;
    TSharedStream* fNextInstance = nullptr;
};

// A word: letters, digits, "_" and every byte that is no delimiter (the end
// mark, tab, LF, CR and printable ASCII other than letters, digits and "_").
class TWordReader : public TSharedStream {
    MA_DECLARE_CLASS(TWordReader)
public:
    void Write(const uint8_t* data, int32_t& count) override;
    TSharedStream* NewInstance() override;
    virtual void InitWordReader();
};

// An integer: an optional "-" then digits.
class TNumReader : public TSharedStream {
    MA_DECLARE_CLASS(TNumReader)
public:
    void Write(const uint8_t* data, int32_t& count) override;
    TSharedStream* NewInstance() override;
    void Reset() override;
    virtual void InitNumReader();

    int16_t fState = 0;

protected:
    // Whether the byte continues the number read so far (and notes it).
    virtual bool TakesByte(uint8_t byte);
};

// A decimal number: as the integer, with "." kept as a thousands separator
// and one "," before the decimals.
class TFloatReader : public TNumReader {
    MA_DECLARE_CLASS(TFloatReader)
public:
    TSharedStream* NewInstance() override;
    void Reset() override;
    virtual void InitFloatReader();

    bool fCommaSeen = false;

protected:
    bool TakesByte(uint8_t byte) override;
};

// Skips blanks, tab, CR, LF, ",", ";", "~" and comments from "//" to CR;
// takes what it skips and hands nothing on.
class TWhiteSpace : public TSharedStream {
    MA_DECLARE_CLASS(TWhiteSpace)
public:
    void Write(const uint8_t* data, int32_t& count) override;
    TSharedStream* NewInstance() override;
    void Reset() override;
    virtual void InitWhiteSpace();

    int16_t fState = 0;
    bool fRequired = false;
};

// A tee: what the next stage takes goes into a new file as well. The file
// is created at initialisation and its contents reach the disk through the
// safe write path when the stage is freed.
class TFileOutStream : public TDataStream {
    MA_DECLARE_CLASS(TFileOutStream)
public:
    void Write(const uint8_t* data, int32_t& count) override;
    void Free() override;
    // File errors raise their code (-48 for an existing file not deleted).
    virtual void InitFileOutStream(int16_t volume, int32_t folderID, std::string_view name, uint32_t creator,
                                   uint32_t fileType, bool deleteFirst);
    virtual void WriteLine(std::string_view text);

    static constexpr int16_t kNoFile = -32766;
    int16_t fFileRef = kNoFile;
    int16_t fVolumeRef = 0;
    std::string fPath;
    uint32_t fCreator = 0;
    uint32_t fFileType = 0;
    std::string fContents;
};

class TTEView;

// Shows every byte that passes as one line (its text in string list 3200)
// in the text view 'tran' of a window of its own.
class TTranscriptStream : public TDataStream {
    MA_DECLARE_CLASS(TTranscriptStream)
public:
    void Write(const uint8_t* data, int32_t& count) override;
    // -108 when the window or its 'tran' view is missing.
    virtual void InitTranscriptStream(int16_t viewResource, std::string_view title, bool open);
    virtual void WriteText(std::string_view text);
    // Closes the window and frees the stream.
    virtual void CloseTranscript();

    TTEView* fTextView = nullptr;

private:
    void AppendText(std::string_view text);
};

inline constexpr int16_t kTranscriptView = 3200;
inline constexpr int16_t kTranscriptByteTexts = 3200;
inline constexpr int32_t kSharedReadBlockSize = 8300;

// The block the file input stages read into, and the heads of the pools.
extern uint8_t* gSharedReadBlock;
extern TWordReader* gWordReaderPool;
extern TWhiteSpace* gWhiteSpacePool;
extern TNumReader* gNumReaderPool;
extern TFloatReader* gFloatReaderPool;

// The unit start: the read block and the four pools (once).
void InitUDataStreams();

// The number when the text is blanks, at most one "-", maybe blanks, then
// digits; 0 otherwise.
void StringToLongStrict(std::string_view text, int32_t& value);

// Whether the byte ends a word.
bool IsWordDelimiter(uint8_t byte);
