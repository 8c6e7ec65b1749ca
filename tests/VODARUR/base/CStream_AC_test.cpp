/*
 * Exercises streams that read and write short strings and byte vectors, a window that limits
 * another stream, and a function that copies a range between streams. A stream object forwards its
 * work to a reference-counted implementation object, which several streams can share. Errors
 * arrive as exceptions, which a helper turns into numbers so that a test can compare codes and
 * then check positions and bytes. The copy tests use sources with and without directly accessible
 * memory, because the two take different paths with different progress reports.
 */
#include "CStream_AC.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "CException_AC.h"

namespace CStream_AC_test {

namespace {

// Runs `action` and answers the code of the CException_AC it throws, or 0.
template <class F>
int32_t FailureCode(F&& action)
{
    // Another type of exception is not caught here and makes the test fail. Because 0 stands for
    // no exception, success can be compared in the same way as an error code.
    try {
        action();
    } catch (const CException_AC& e) {
        return e.GetError();
    }
    return 0;
}

// A 256-byte short string (length byte first) with the given characters.
std::array<unsigned char, 256> ShortString(std::string_view text)
{
    // Starts out zeroed, so a test can tell that bytes behind the characters were not touched.
    std::array<unsigned char, 256> s{};
    // The text must have at most 255 characters: the length byte cannot count more and the array
    // has no room for them.
    s[0] = static_cast<unsigned char>(text.size());
    std::memcpy(s.data() + 1, text.data(), text.size());
    return s;
}

// Reads as many characters as the length byte says, so leftovers behind a shortened string do not
// show up.
std::string Characters(const std::array<unsigned char, 256>& s)
{
    return std::string(reinterpret_cast<const char*>(s.data() + 1), s[0]);
}

// A stream whose data is not in one piece of memory as far as its users can
// tell (no GetBuffer), so copies have to go through Read in chunks.
class VectorStreamRep : public CRandomAccessStreamRep_AC {
public:
    explicit VectorStreamRep(std::vector<unsigned char> bytes = {}) : fBytes(std::move(bytes)) {}

    void WriteBytes(const void* buffer, int32_t length) override
    {
        const auto* p = static_cast<const unsigned char*>(buffer);
        // Grows the vector only when the write ends behind the last byte; otherwise existing bytes
        // are overwritten in place. Should the position lie past the end, resize fills the gap
        // with zeros.
        if (static_cast<size_t>(fPosition) + length > fBytes.size())
            fBytes.resize(static_cast<size_t>(fPosition) + length);
        std::copy(p, p + length, fBytes.begin() + fPosition);
        fPosition += length;
    }
    void ReadBytes(void* buffer, int32_t length) override
    {
        // The position is passed by reference, so the helper advances it by the bytes delivered,
        // and it also throws for short or invalid reads.
        ReadMemoryBytes(fBytes.data(), GetSize(), fPosition, buffer, length);
    }
    int32_t GetPosition() override { return fPosition; }
    // Takes the value unchecked; a position behind the end is noticed only when a read follows.
    void SetPosition(int32_t position) override { fPosition = position; }
    int32_t GetSize() override { return static_cast<int32_t>(fBytes.size()); }

    std::vector<unsigned char> fBytes;
    int32_t fPosition = 0;
};

class VectorStream : public CRandomAccessStream_AC {
public:
    // The new implementation object is handed to the base class, whose reference keeps it alive,
    // so no delete is needed here.
    explicit VectorStream(std::vector<unsigned char> bytes = {})
        : CRandomAccessStream_AC(new VectorStreamRep(std::move(bytes)))
    {
    }
    // The cast holds as long as the stream's implementation is a VectorStreamRep or derived from
    // it, which must also be true of one lent to it later.
    std::vector<unsigned char>& Bytes() { return static_cast<VectorStreamRep*>(GetStreamRep())->fBytes; }
};

// Gives 1, 8, 15 and so on, cut to a byte and repeating after 256. Neighbouring bytes differ, so a
// chunk that is shifted or missing by a few bytes shows up in a comparison.
std::vector<unsigned char> Sequence(size_t n)
{
    std::vector<unsigned char> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<unsigned char>(i * 7 + 1);
    return v;
}

} // namespace

TEST(MemoryRead, ShortReadDeliversTheBytesThenFailsWithEndOfData)
{
    auto s = ShortString("ABC");
    CConstStr255Stream stream(s.data());
    EXPECT_EQ(stream.GetSize(), 3);

    // The filler shows which bytes a short read left alone.
    char buffer[5] = {'x', 'x', 'x', 'x', 'x'};
    // Five bytes are asked for and three exist: these are delivered, the position moves to the
    // end, and then the call throws 301.
    EXPECT_EQ(FailureCode([&] { stream.Read(buffer, 5); }), 301);
    EXPECT_EQ(std::string(buffer, 5), "ABCxx");
    EXPECT_EQ(stream.GetPosition(), 3);

    // At the end: nothing asked is quiet, anything asked is end of data.
    EXPECT_EQ(FailureCode([&] { stream.Read(buffer, 0); }), 0);
    EXPECT_EQ(FailureCode([&] { stream.Read(buffer, 1); }), 301);
    // A negative length is an invalid argument with its own code, even at the end of the data.
    EXPECT_EQ(FailureCode([&] { stream.Read(buffer, -1); }), -32001);
}

TEST(MemoryRead, PositionBeyondTheSizeOrNegativeLengthIsBadLength)
{
    const unsigned char data[4] = {1, 2, 3, 4};
    unsigned char out[4] = {};
    // One behind the size, which is an invalid position. A position equal to the size is merely
    // the end of the data.
    int32_t position = 5;
    EXPECT_EQ(FailureCode([&] { ReadMemoryBytes(data, 4, position, out, 1); }), -32001);
    position = 1;
    EXPECT_EQ(FailureCode([&] { ReadMemoryBytes(data, 4, position, out, -2); }), -32001);
    // The rejected call must leave the position as it was, because the next read continues from
    // it.
    EXPECT_EQ(position, 1);
    // Reads indexes 1 to 3 and ends exactly at the size, which is no error.
    EXPECT_EQ(FailureCode([&] { ReadMemoryBytes(data, 4, position, out, 3); }), 0);
    EXPECT_EQ(position, 4);
    EXPECT_EQ(out[0], 2);
    EXPECT_EQ(out[2], 4);
}

TEST(ShortStringStream, PositionsOutsideTheStringFail)
{
    auto s = ShortString("ABC");
    CStr255Stream stream(s.data());
    // The position right behind the last character is valid, since that is where appending starts.
    stream.SetPosition(3);
    EXPECT_EQ(FailureCode([&] { stream.SetPosition(4); }), 301);
    EXPECT_EQ(stream.GetPosition(), 3);
    stream.SetPosition(1);
    // A negative position is refused and the old one stays.
    EXPECT_EQ(FailureCode([&] { stream.SetPosition(-1); }), 300);
    EXPECT_EQ(stream.GetPosition(), 1);
    // A position that is too large behaves differently: the stream first moves to its end, from 1
    // to 3 here, and then throws.
    EXPECT_EQ(FailureCode([&] { stream.SetPosition(9); }), 301);
    EXPECT_EQ(stream.GetPosition(), 3);
}

TEST(ShortStringStream, WritesGrowTheStringUpTo255Characters)
{
    auto s = ShortString(std::string(250, 'a'));
    CStr255Stream stream(s.data());
    stream.SetPosition(250);

    // 250 plus 10 would exceed 255. The write is refused as a whole, so length, position and the
    // byte behind the last character stay unchanged, although five characters would have fitted.
    EXPECT_EQ(FailureCode([&] { stream.Write("0123456789", 10); }), -32001);
    EXPECT_EQ(s[0], 250);
    EXPECT_EQ(stream.GetPosition(), 250);
    EXPECT_EQ(s[251], 0);

    // Fits exactly, filling the string to its limit of 255.
    stream.Write("01234", 5);
    EXPECT_EQ(s[0], 255);
    EXPECT_EQ(stream.GetPosition(), 255);
    // Index 248 counts from 0, so this shows the last two old characters and the five new ones.
    EXPECT_EQ(Characters(s).substr(248), "aa01234");
    EXPECT_EQ(FailureCode([&] { stream.Write("x", 1); }), -32001);
    EXPECT_EQ(FailureCode([&] { stream.Write("x", -1); }), -32001);
}

TEST(ShortStringStream, OverwriteInsideAndResize)
{
    auto s = ShortString("Hello");
    CStr255Stream stream(s.data());
    stream.SetPosition(1);
    // Replaces "ell" and leaves the length alone. The position is then 4, so the next write
    // replaces the last 'o' and adds one character, making the string longer by one.
    stream.Write("ipp", 3);
    EXPECT_EQ(Characters(s), "Hippo");
    stream.Write("os", 2);
    EXPECT_EQ(Characters(s), "Hippos");

    // Cutting the string also pulls the position back from 6 to 2, as it may not lie behind the
    // end.
    stream.SetSize(2);
    EXPECT_EQ(Characters(s), "Hi");
    EXPECT_EQ(stream.GetPosition(), 2);
    EXPECT_EQ(FailureCode([&] { stream.SetSize(256); }), -32001);
    EXPECT_EQ(FailureCode([&] { stream.SetSize(-1); }), -32001);
    EXPECT_EQ(s[0], 2);
    // The buffer begins at the first character, one byte behind the length.
    EXPECT_EQ(stream.GetBuffer(), s.data() + 1);
}

TEST(ShortStringStream, ConstStreamIgnoresWrites)
{
    auto s = ShortString("ABC");
    const auto before = s;
    CConstStr255Stream stream(s.data());
    // Writing to and resizing the constant stream are ignored without an exception, so the
    // position does not move either.
    stream.Write("XYZW", 4);
    stream.SetSize(1);
    // Compares the whole array, including the length byte and the bytes behind the characters.
    EXPECT_EQ(s, before);
    EXPECT_EQ(stream.GetPosition(), 0);
    EXPECT_EQ(stream.GetSize(), 3);
    EXPECT_EQ(stream.GetBuffer(), s.data() + 1);
}

TEST(ShortStringStream, BufferOfAForeignImplementationIsBadClass)
{
    auto s = ShortString("ABC");
    CStr255Stream stream(s.data());
    CConstStr255Stream other(s.data());
    // Keep the original implementation object alive for the stream's typed
    // pointer while the stream is lent another one.
    CStreamRep_AC* original = stream.GetStreamRep();
    // The extra reference is needed because the next line makes the stream give up its own, which
    // would otherwise destroy the object.
    MRefCountable_AC::Retain(original);
    stream.SetStreamRep(other.GetStreamRep());
    // The stream now holds the implementation of another class, which GetBuffer must detect
    // instead of using it as its own.
    EXPECT_EQ(FailureCode([&] { stream.GetBuffer(); }), -32587);
    stream.SetStreamRep(original);
    // Gives back the extra reference. The stream took its own again one line earlier, so the order
    // of these two lines matters.
    MRefCountable_AC::Release(original);
    EXPECT_EQ(stream.GetBuffer(), s.data() + 1);
}

TEST(StreamNumbers, LittleEndianRoundTrips)
{
    // Selects which writer and reader a row uses, as one table covers three widths.
    enum class Kind { Long, Short, Char };
    struct Case {
        Kind kind;
        int32_t value;
        std::vector<unsigned char> bytes;
    };
    // The lowest byte comes first: 0x12345678 is stored as 78 56 34 12. Negative numbers are in
    // two's complement, so -2 as a short is FE FF.
    const Case cases[] = {
        {Kind::Long, 1, {0x01, 0x00, 0x00, 0x00}},
        {Kind::Long, -1, {0xFF, 0xFF, 0xFF, 0xFF}},
        {Kind::Long, 0x12345678, {0x78, 0x56, 0x34, 0x12}},
        {Kind::Long, INT32_MIN, {0x00, 0x00, 0x00, 0x80}},
        {Kind::Long, INT32_MAX, {0xFF, 0xFF, 0xFF, 0x7F}},
        {Kind::Short, 1, {0x01, 0x00}},
        {Kind::Short, -1, {0xFF, 0xFF}},
        {Kind::Short, -2, {0xFE, 0xFF}},
        {Kind::Short, 0x1234, {0x34, 0x12}},
        {Kind::Short, INT16_MIN, {0x00, 0x80}},
        {Kind::Char, -128, {0x80}},
        {Kind::Char, 127, {0x7F}},
        {Kind::Char, -1, {0xFF}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        auto s = ShortString("");
        CStr255Stream stream(s.data());
        switch (c.kind) {
        case Kind::Long: stream.WriteLong(c.value); break;
        case Kind::Short: stream.WriteShort(static_cast<int16_t>(c.value)); break;
        case Kind::Char: stream.WriteChar(static_cast<char>(c.value)); break;
        }
        // Stops the test if the number of bytes is wrong, since comparing their values would then
        // mean little.
        ASSERT_EQ(s[0], c.bytes.size());
        EXPECT_TRUE(std::equal(c.bytes.begin(), c.bytes.end(), s.data() + 1));

        // Writing left the position at the end, so reading back has to start over.
        stream.SetPosition(0);
        int32_t back = 0;
        switch (c.kind) {
        case Kind::Long: back = stream.ReadLong(); break;
        case Kind::Short: back = stream.ReadShort(); break;
        case Kind::Char: back = stream.ReadChar(); break;
        }
        // The values are compared as 32-bit numbers, so a short or a char must come back with its
        // sign: FE FF has to be -2, not 65534.
        EXPECT_EQ(back, c.value);
    }
}

TEST(StreamNumbers, ShortDataFailsWithEndOfData)
{
    auto s = ShortString("abc");
    CConstStr255Stream stream(s.data());
    // Three bytes are there and four are needed.
    EXPECT_EQ(FailureCode([&] { stream.ReadLong(); }), 301);
    // Sets the position explicitly because the failed read moved it. One byte is left here where
    // two are needed.
    stream.SetPosition(2);
    EXPECT_EQ(FailureCode([&] { stream.ReadShort(); }), 301);
}

TEST(StreamStrings, CharactersOnlyWithoutTerminatorOrLengthByte)
{
    auto s = ShortString("");
    CStr255Stream stream(s.data());
    stream.WriteCString("ab");
    const auto pascal = ShortString("cd");
    stream.WritePString(pascal.data());
    // The size of the std::string counts, so the NUL between e and f is written too. Together with
    // "ab" and "cd" this makes seven characters, and the empty string adds none.
    stream.WriteStdString(std::string("e\0f", 3));
    stream.WriteCString("");
    EXPECT_EQ(Characters(s), std::string("abcde\0f", 7));
}

namespace {

// Counts what passes through the stream object's virtual Write.
class CountingStream : public VectorStream {
public:
    // Counts the call and then passes it on, so the data still reaches the vector.
    void Write(const void* buffer, int32_t length) override
    {
        ++fWrites;
        fBytesWritten += length;
        VectorStream::Write(buffer, length);
    }
    int fWrites = 0;
    int32_t fBytesWritten = 0;
};

} // namespace

TEST(StreamStrings, NumberAndStringWritersGoThroughTheVirtualWrite)
{
    CountingStream stream;
    stream.WriteLong(5);
    stream.WriteShort(5);
    stream.WriteChar('x');
    stream.WriteCString("abc");
    // One call per value, not one per byte. The sizes are 4, 2, 1 and 3 bytes, which add up to 10.
    EXPECT_EQ(stream.fWrites, 4);
    EXPECT_EQ(stream.fBytesWritten, 10);
    EXPECT_EQ(stream.Bytes().size(), 10u);
}

namespace {

class TrackedRep : public VectorStreamRep {
public:
    // Keeps a reference to the caller's flag, which must outlive this object because the
    // destructor writes to it.
    explicit TrackedRep(bool& destroyed) : fDestroyed(destroyed) {}
    ~TrackedRep() override { fDestroyed = true; }
    bool& fDestroyed;
};

} // namespace

TEST(StreamRep, ImplementationObjectDiesWithItsLastStream)
{
    bool destroyed = false;
    auto* rep = new TrackedRep(destroyed);
    {
        // The scopes set the order of destruction: the inner stream goes first, then this one,
        // while the flag outside survives both.
        VectorStream second;
        {
            CRandomAccessStream_AC first(rep);
            EXPECT_EQ(rep->GetRefCount(), 1);
            // Lets go of the implementation this stream was created with and shares the tracked
            // one.
            second.SetStreamRep(rep);
            EXPECT_EQ(rep->GetRefCount(), 2);
            // Setting the same object again must neither raise the count nor drop the object for a
            // moment.
            second.SetStreamRep(rep);
            EXPECT_EQ(rep->GetRefCount(), 2);
        }
        EXPECT_FALSE(destroyed);
        // The object is alive because the outer stream still holds it, so the pointer may be used
        // here, but not after the next brace.
        EXPECT_EQ(rep->GetRefCount(), 1);
    }
    EXPECT_TRUE(destroyed);
}

TEST(LimitedStream, WindowShorterThanRequestedEndsAtTheInnerSize)
{
    auto s = ShortString("WXYZ");
    CConstStr255Stream inner(s.data());
    // Ten bytes are requested and the inner stream has four, so the smaller number counts.
    CLimitedStream limited(inner, 10);
    EXPECT_EQ(limited.GetSize(), 4);

    char buffer[2] = {};
    limited.Read(buffer, 2);
    EXPECT_EQ(std::string(buffer, 2), "WX");
    limited.Read(buffer, 2);
    EXPECT_EQ(std::string(buffer, 2), "YZ");
    // Beyond the window nothing is read, not even the bytes that are there.
    buffer[0] = buffer[1] = '-';
    // The position is at the end of the window, so the read fails and the dashes stay.
    EXPECT_EQ(FailureCode([&] { limited.Read(buffer, 2); }), 301);
    EXPECT_EQ(std::string(buffer, 2), "--");
    EXPECT_EQ(limited.GetPosition(), 4);
}

TEST(LimitedStream, WindowInTheMiddleUsesTheInnerPositions)
{
    auto s = ShortString("abcdefghijklmnopqrst");
    CConstStr255Stream inner(s.data());
    inner.SetPosition(5);
    // The limit is counted from the inner stream's current position: 5 plus 3 is 8. Position and
    // size are reported in the inner stream's coordinates, so GetSize answers the end of the
    // window, not its length.
    CLimitedStream limited(inner, 3);

    EXPECT_EQ(limited.GetPosition(), 5);
    EXPECT_EQ(limited.GetSize(), 8);
    EXPECT_EQ(FailureCode([&] { limited.SetPosition(8); }), 0);
    // The end itself may be set, one further may not, and the refused call leaves the inner stream
    // at 8.
    EXPECT_EQ(FailureCode([&] { limited.SetPosition(9); }), 300);
    EXPECT_EQ(inner.GetPosition(), 8);

    limited.SetPosition(5);
    char buffer[4] = {'-', '-', '-', '-'};
    // Four bytes from 5 would end at 9, behind the limit of 8. Unlike a short read from memory,
    // this delivers nothing and does not move the position.
    EXPECT_EQ(FailureCode([&] { limited.Read(buffer, 4); }), 301);
    EXPECT_EQ(std::string(buffer, 4), "----");
    EXPECT_EQ(inner.GetPosition(), 5);
    limited.Read(buffer, 3);
    EXPECT_EQ(std::string(buffer, 3), "fgh");
    EXPECT_EQ(inner.GetPosition(), 8);
    EXPECT_EQ(FailureCode([&] { limited.ReadChar(); }), 301);

    // The inner stream itself is not limited.
    EXPECT_EQ(inner.ReadChar(), 'i');
}

TEST(LimitedStream, SetSizeMovesTheLimit)
{
    VectorStream inner(Sequence(20));
    inner.SetPosition(2);
    CLimitedStream limited(inner, 4);
    EXPECT_EQ(FailureCode([&] { limited.SetPosition(7); }), 300);
    // The window first ended at 2 plus 4, so 7 was out of reach. SetSize takes the new end as a
    // position in the inner stream, not as a length from the start of the window.
    limited.SetSize(10);
    EXPECT_EQ(limited.GetSize(), 10);
    limited.SetPosition(7);
    EXPECT_EQ(inner.GetPosition(), 7);
}

namespace {

// Collects the reported counts and holds the answer to give back. An answer of 0 lets the copy go
// on, another value ends it.
struct ProgressLog {
    std::vector<int32_t> counts;
    int32_t answer = 0;
};

int32_t RecordProgress(int32_t count, void* userData)
{
    // The pointer comes back untyped from the copy function, so callers must pass a ProgressLog
    // together with this callback.
    auto* log = static_cast<ProgressLog*>(userData);
    log->counts.push_back(count);
    return log->answer;
}

} // namespace

TEST(CopyStreamRange, FromMemoryInOneWrite)
{
    auto source = ShortString("0123456789");
    auto target = ShortString(">");
    CConstStr255Stream from(source.data());
    CStr255Stream to(target.data());
    // Skips the '>' so that the copy appends behind it instead of overwriting it.
    to.SetPosition(1);

    ProgressLog log;
    // The end of the range is exclusive: 2 to 7 are five characters. The source offers its memory
    // directly, so they are reported as a single step.
    CopyStreamRange(from, to, 2, 7, 1024, RecordProgress, &log);
    EXPECT_EQ(Characters(target), ">23456");
    EXPECT_EQ(log.counts, std::vector<int32_t>{5});

    log.counts.clear();
    CopyStreamRange(from, to, 4, 4, 1024, RecordProgress, &log);
    EXPECT_EQ(Characters(target), ">23456");
    // An empty range from memory still reports once, with count 0, whereas an empty chunked copy
    // reports nothing.
    EXPECT_EQ(log.counts, std::vector<int32_t>{0});

    CopyStreamRange(from, to, 9, 10, 1024, nullptr, nullptr);
    EXPECT_EQ(Characters(target), ">234569");
}

TEST(CopyStreamRange, BadRangesAndProgressAnswers)
{
    auto source = ShortString("0123456789");
    auto target = ShortString("");
    CConstStr255Stream memorySource(source.data());
    VectorStream chunkedSource(Sequence(10));
    CStr255Stream to(target.data());

    // Runs the same checks on both paths, since argument errors and a cancelling callback must
    // behave alike in either.
    for (CRandomAccessStream_AC* from : {static_cast<CRandomAccessStream_AC*>(&memorySource),
                                         static_cast<CRandomAccessStream_AC*>(&chunkedSource)}) {
        // A start behind the end, a negative start and a chunk size of 0 are refused with the same
        // code.
        EXPECT_EQ(FailureCode([&] { CopyStreamRange(*from, to, 5, 4, 1024, nullptr, nullptr); }), 101);
        EXPECT_EQ(FailureCode([&] { CopyStreamRange(*from, to, -1, 4, 1024, nullptr, nullptr); }), 101);
        EXPECT_EQ(FailureCode([&] { CopyStreamRange(*from, to, 0, 4, 0, nullptr, nullptr); }), 101);
        // The callback's answer becomes the error code of the copy. Four bytes in chunks of two
        // would take two reports, so a single one shows that it stopped at once.
        ProgressLog cancel{{}, 400};
        EXPECT_EQ(FailureCode([&] { CopyStreamRange(*from, to, 0, 4, 2, RecordProgress, &cancel); }), 400);
        EXPECT_EQ(cancel.counts.size(), 1u);
    }
    // A memory source checks the range against its size before it copies.
    target[0] = 0;
    // The cancelled copies have already written to the target, so it is emptied and rewound first.
    to.SetPosition(0);
    EXPECT_EQ(FailureCode([&] { CopyStreamRange(memorySource, to, 5, 11, 1024, nullptr, nullptr); }), 301);
    EXPECT_EQ(target[0], 0);
}

TEST(CopyStreamRange, ChunkedCopies)
{
    struct Case {
        int32_t sourceSize, from, to, chunk;
        std::vector<int32_t> progress;
    };
    // The last chunk carries the rest: 10 to 60 are 50 bytes, reported as 16, 16, 16 and 2.
    // Likewise 5 to 20000 are 19995 bytes, which is 10240 and 9755.
    const Case cases[] = {
        {100, 10, 60, 16, {16, 16, 16, 2}},  // range larger than the chunk buffer
        {3000, 0, 3000, 1024, {1024, 1024, 952}},
        {3000, 100, 2600, 2000, {2000, 500}}, // heap buffer
        {20000, 5, 20000, 10240, {10240, 9755}},
        {10, 3, 3, 1024, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chunk);
        const auto bytes = Sequence(static_cast<size_t>(c.sourceSize));
        VectorStream source(bytes);
        // Without a buffer the copy has to read in chunks. If this were not null, the rows would
        // test the other path.
        ASSERT_EQ(source.GetBuffer(), nullptr);
        // One byte that is already there and must stay in front, which shows that the copy starts
        // at the target's position.
        VectorStream target({0xEE});
        target.SetPosition(1);
        ProgressLog log;
        CopyStreamRange(source, target, c.from, c.to, c.chunk, RecordProgress, &log);

        // The braces make a vector with one byte of value 0xEE, not one with that many bytes.
        std::vector<unsigned char> expected{0xEE};
        expected.insert(expected.end(), bytes.begin() + c.from, bytes.begin() + c.to);
        EXPECT_EQ(target.Bytes(), expected);
        EXPECT_EQ(log.counts, c.progress);
    }
}

TEST(CopyStreamRange, ChunkedRangePastTheEndDeliversWhatIsThereThenFails)
{
    const auto bytes = Sequence(50);
    VectorStream source(bytes);
    VectorStream target;
    ProgressLog log;
    // Reads of 16 from 10 and 26 succeed; the one from 42 finds just 8 of its 16 bytes and throws,
    // so those 8 do not reach the target.
    EXPECT_EQ(FailureCode([&] { CopyStreamRange(source, target, 10, 80, 16, RecordProgress, &log); }), 301);
    // Two whole chunks went through; the third read came up short and failed.
    EXPECT_EQ(target.Bytes(), std::vector<unsigned char>(bytes.begin() + 10, bytes.begin() + 42));
    EXPECT_EQ(log.counts, (std::vector<int32_t>{16, 16}));
}

TEST(CopyStreamRange, ChunkedThroughALimitedWindow)
{
    const auto bytes = Sequence(40);
    VectorStream inner(bytes);
    inner.SetPosition(8);
    // The window ends at 8 plus 20, which is 28, although the inner stream goes on to 40.
    CLimitedStream window(inner, 20);
    VectorStream target;
    // The range goes one byte past the window. The chunks up to 16 and 24 pass, then 5 bytes are
    // asked for where 4 remain, and the window delivers none of them.
    EXPECT_EQ(FailureCode([&] { CopyStreamRange(window, target, 8, 29, 8, nullptr, nullptr); }), 301);
    EXPECT_EQ(target.Bytes(), std::vector<unsigned char>(bytes.begin() + 8, bytes.begin() + 24));
    target.Bytes().clear();
    // Clearing the vector does not move the position. Writing from the old one, 16, would put 16
    // zero bytes in front of the data.
    target.SetPosition(0);
    // The same range one byte shorter ends exactly at the limit and goes through as 8, 8 and 4
    // bytes.
    CopyStreamRange(window, target, 8, 28, 8, nullptr, nullptr);
    EXPECT_EQ(target.Bytes(), std::vector<unsigned char>(bytes.begin() + 8, bytes.begin() + 28));
}

}  // namespace CStream_AC_test
