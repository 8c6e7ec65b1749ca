// The data stream chain, its ring buffer and the pooled token readers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <numeric>
#include <random>
#include <sstream>

#include "StreamTestStages.h"
#include "UDataStreams.h"

using namespace streamtest;

namespace {

// Checks the ring buffer, the linked chain of stages, the pooled token readers and the strict
// text-to-number conversion of the data stream unit. Buffer tests put in runs of bytes that count
// upwards, so a lost or misplaced byte makes two vectors unequal. Chain tests build stages with
// new, link them, push bytes through and let Close on one stage free the whole chain. Reader tests
// share one table: RunReaders feeds a row's pieces to a collector and gathers tokens, rest,
// failure and the state of the four global pools, which the tests compare with the row or with
// another cut of the same input. The conversion is compared with a small Python model run as a
// child process.
std::vector<uint8_t> Bytes(int32_t n, uint8_t first)
{
    std::vector<uint8_t> bytes(static_cast<size_t>(n));
    std::iota(bytes.begin(), bytes.end(), first);
    return bytes;
}

class DataStreams : public testing::Test {
protected:
    // Runs once for the suite, not once per test. No test resets the global reader pools, so
    // instances added by one test are still there in the next, and the tests compare pool sizes
    // with each other or with a lower bound instead of a fixed number.
    static void SetUpTestSuite() { InitUDataStreams(); }
};

// ---------------------------------------------------------------- ring buffer

TEST_F(DataStreams, RingBufferHoldsItsCapacityAndKeepsOrderAcrossTheWrap)
{
    TRingBuffer buffer;
    buffer.InitRingBuffer(nullptr, 128);
    const std::vector<uint8_t> full = Bytes(128, 0);
    // All 128 bytes must fit although equal read and write positions have to mean empty; the
    // storage is therefore one byte larger than the capacity, as the storage of 5 for capacity 4
    // in the next test shows.
    buffer.Put(full.data(), 128);
    EXPECT_EQ(buffer.Count(), 128);
    const uint8_t one = 1;
    EXPECT_EQ(RaisedBy([&] { buffer.Put(&one, 1); }), -108);
    buffer.Clear();

    const std::vector<uint8_t> first = Bytes(100, 0), second = Bytes(100, 100);
    buffer.Put(first.data(), 100);
    std::vector<uint8_t> out(110);
    // Leaves bytes 90 to 99 in the buffer. With the next 100 bytes, 100 to 199, that makes the 110
    // bytes counting up from 90 that are expected below. The write position goes to 200 mod 129 =
    // 71, behind the read position 90.
    buffer.Get(out.data(), 90);
    buffer.Put(second.data(), 100); // runs over the end of the storage
    EXPECT_LT(buffer.fWritePos, buffer.fReadPos);
    buffer.Get(out.data(), 110);
    EXPECT_EQ(out, Bytes(110, 90));
    EXPECT_EQ(buffer.Count(), 0);
    EXPECT_EQ(RaisedBy([&] { buffer.Get(out.data(), 1); }), -108);
    uint8_t byte = 0;
    EXPECT_EQ(RaisedBy([&] { buffer.TakeFirst(byte); }), -108);
    EXPECT_EQ(RaisedBy([&] { buffer.TakeLast(byte); }), -108);
    // The 128 bytes put before Clear are not in the totals, so Clear starts them again at zero.
    // The refused Get, TakeFirst and TakeLast must not count either: taken is 90 + 110 = 200.
    EXPECT_EQ(buffer.fTotalPut, 200);
    EXPECT_EQ(buffer.fTotalTaken, 200);
}

TEST_F(DataStreams, TakeLastAtTheWrapAndIndexOfCountFromTheOldestByte)
{
    TRingBuffer buffer;
    buffer.InitRingBuffer(nullptr, 4); // storage 5
    const uint8_t three[] = {'a', 'b', 'c'}, two[] = {'d', 'e'};
    // Positions count from 1, which leaves 0 free to mean not found; an empty buffer answers 0 as
    // well.
    EXPECT_EQ(buffer.IndexOf('a'), 0);
    buffer.Put(three, 3);
    uint8_t sink[3];
    buffer.Get(sink, 3);
    buffer.Put(two, 2); // 'd' at index 3, 'e' at index 4, write position back at 0
    ASSERT_EQ(buffer.fWritePos, 0);
    EXPECT_EQ(buffer.IndexOf('d'), 1);
    EXPECT_EQ(buffer.IndexOf('e'), 2);
    // The byte 'a' still lies at storage index 0 but has been taken, so the search must stay
    // between the read and write positions and not look at stale storage.
    EXPECT_EQ(buffer.IndexOf('a'), 0);
    uint8_t byte = 0;
    // With the write position at 0 the last byte lies at the far end of the storage, so stepping
    // back has to go to index 4 and not to -1.
    buffer.TakeLast(byte);
    EXPECT_EQ(byte, 'e');
    EXPECT_EQ(buffer.fWritePos, 4);
    buffer.Put(three, 3); // d a b c, wrapping again
    // The buffer is full now: 'd' at index 3, 'a' at 4, 'b' at 0 and 'c' at 1. The position counts
    // from the oldest byte across the wrap, so 'c' is the fourth.
    EXPECT_EQ(buffer.IndexOf('c'), 4);
    buffer.TakeFirst(byte);
    EXPECT_EQ(byte, 'd');
}

TEST_F(DataStreams, PutGrowingGrowsToSixteenKPlusFifteenAndKeepsWrappedBytesInOrder)
{
    // The expected storage is held plus added bytes, rounded down to a multiple of 16, plus 15,
    // unless the present storage is already larger. 10 + 20 = 30 gives 16 + 15 = 31, and 10 + 100
    // = 110 gives 96 + 15 = 111. In the second row 17 gives 31, above the present 20, so it grows
    // although 17 bytes would fit. In the third 13 gives 15, below the present 16, and nothing
    // changes.
    const struct {
        int32_t capacity, added, grownStorage;
    } cases[] = {{15, 20, 31}, {19, 7, 31}, {15, 3, 16}, {15, 100, 111}};
    for (const auto& c : cases) {
        TRingBuffer buffer;
        buffer.InitRingBuffer(nullptr, c.capacity);
        // Ten held bytes that wrap round the end of the storage.
        const std::vector<uint8_t> filler = Bytes(c.capacity - 4, 200);
        std::vector<uint8_t> out(static_cast<size_t>(c.capacity + c.added + 10));
        // Putting and taking the filler moves both positions forward and leaves the buffer empty.
        // For capacity 15 they stand at 11, and the ten held bytes then end at 21 mod 16 = 5,
        // which makes the wrap.
        buffer.Put(filler.data(), c.capacity - 4);
        buffer.Get(out.data(), c.capacity - 4);
        // The added bytes go on counting where the held ones stop, so the content after growing
        // must equal one run from 0. Storage copied without unrolling the wrap would break that
        // run.
        const std::vector<uint8_t> held = Bytes(10, 0), more = Bytes(c.added, 10);
        buffer.Put(held.data(), 10);
        ASSERT_LT(buffer.fWritePos, buffer.fReadPos) << c.capacity;
        buffer.PutGrowing(more.data(), c.added);
        EXPECT_EQ(buffer.fStorageSize, c.grownStorage) << c.capacity << " + " << c.added;
        ASSERT_EQ(buffer.Count(), 10 + c.added);
        buffer.Get(out.data(), 10 + c.added);
        out.resize(static_cast<size_t>(10 + c.added));
        EXPECT_EQ(out, Bytes(10 + c.added, 0)) << c.capacity << " + " << c.added;
    }
}

TEST_F(DataStreams, BytesToStringAndNumberRefuseMoreThan255Bytes)
{
    TDataStream stage;
    stage.InitDataStream(0);
    // One byte longer than the limit, so the same buffer serves the refused length 256, the
    // largest allowed length 255 and the empty text.
    const std::string text(256, '7');
    const auto* data = reinterpret_cast<const uint8_t*>(text.data());
    EXPECT_EQ(RaisedBy([&] { stage.BytesToString(data, 256); }), -108);
    EXPECT_EQ(stage.BytesToString(data, 0), "");
    EXPECT_EQ(stage.BytesToString(data, 255), std::string(255, '7'));
    EXPECT_EQ(RaisedBy([&] { stage.BytesToNumber(data, 256); }), -108);
    const std::string number = "-4711";
    EXPECT_EQ(stage.BytesToNumber(reinterpret_cast<const uint8_t*>(number.data()), 5), -4711);
}

// ---------------------------------------------------------------- the chain

struct FreeLog {
    // Names in the order in which the stages were freed. The log belongs to the test and has to
    // outlive the stages, which hold a bare pointer to it.
    std::vector<std::string> freed;
};

class TNamedStage : public TDataStream {
public:
    TNamedStage(FreeLog& log, std::string name) : fLog(&log), fName(std::move(name)) { InitDataStream(0); }
    void Free() override
    {
        // The name is noted before the base class frees the stage, since its fields must not be
        // used after that.
        fLog->freed.push_back(fName);
        TDataStream::Free();
    }
    FreeLog* fLog;
    std::string fName;
};

TEST_F(DataStreams, LinkingKeepsBothDirectionsAndCloseFreesFrontToBack)
{
    FreeLog log;
    auto* a = new TNamedStage(log, "a");
    auto* b = new TNamedStage(log, "b");
    auto* c = new TNamedStage(log, "c");
    b->InsertBefore(c);
    a->InsertBefore(b);
    a->InsertBefore(b); // already in front of b: nothing changes
    EXPECT_EQ(a->fPrev, nullptr);
    EXPECT_EQ(a->fNext, b);
    EXPECT_EQ(b->fPrev, a);
    EXPECT_EQ(b->fNext, c);
    EXPECT_EQ(c->fPrev, b);
    EXPECT_EQ(c->FirstStage(), a);

    // Linked and unlinked again, d is outside the chain and Close on c will not reach it. It is
    // freed by hand and the log emptied, so that the order checked below is that of a, b and c
    // alone.
    auto* d = new TNamedStage(log, "d");
    d->InsertAfter(c);
    EXPECT_EQ(c->fNext, d);
    EXPECT_EQ(d->fPrev, c);
    d->Unlink();
    EXPECT_EQ(c->fNext, nullptr);
    d->Free();
    log.freed.clear();

    // Called on the last stage, Close still has to find the first one and free from there to the
    // back.
    c->Close();
    EXPECT_EQ(log.freed, (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(DataStreams, PassOnWithoutNextCountsAndDrops)
{
    TDataStream stage;
    stage.InitDataStream(0);
    const uint8_t bytes[] = {1, 2, 3};
    stage.PassOn(bytes, 3);
    EXPECT_EQ(stage.fBytesOut, 3);
}

// Takes the first byte, then puts a stage of its own in front of itself and
// takes nothing more: the offering loop must go on with the new stage.
class TInsertingStage : public TDataStream {
public:
    TInsertingStage(Log& log, TDataStream* inserted) : fLog(&log), fInserted(inserted) { InitDataStream(0); }
    void Write(const uint8_t* data, int32_t& count) override
    {
        fLog->deliveries.emplace_back(reinterpret_cast<const char*>(data), 1);
        // On entry count is the number of bytes offered, on return the number taken. Taking one of
        // several makes the caller offer the rest again.
        count = 1;
        if (fInserted != nullptr) {
            // Changes the chain while the caller is still in its offering loop. The pointer is
            // cleared afterwards, so a further Write does not link the same stage twice.
            fInserted->InsertBefore(this);
            fInserted = nullptr;
        }
    }
    Log* fLog;
    TDataStream* fInserted;
};

TEST_F(DataStreams, FeedReachesAStageInsertedAtTheHeadDuringTheFeed)
{
    Log head, front, back;
    auto* inserted = new TByteSink(front);
    auto* first = new TInsertingStage(head, inserted);
    auto* last = new TByteSink(back);
    first->InsertBefore(last);
    const std::string text = "xyz";
    // Feed on the last stage enters at the head of the chain. The first stage takes "x" and puts
    // the sink before itself; the loop has to look up the head again to offer "yz" to the sink.
    last->Feed(reinterpret_cast<const uint8_t*>(text.data()), 3);
    EXPECT_EQ(head.deliveries, (std::vector<std::string>{"x"}));
    // The inserted sink stands first now and keeps the rest.
    EXPECT_EQ(front.deliveries, (std::vector<std::string>{"yz"}));
    EXPECT_EQ(last->FirstStage(), inserted);
    last->Close();
    EXPECT_TRUE(front.freed);
}

TEST_F(DataStreams, PassOnOffersTheRestToAnAuxiliaryStagePutInFront)
{
    Log head, aux;
    auto* source = new TDataStream();
    source->InitDataStream(0);
    auto* helper = new TByteSink(aux);
    auto* taker = new TInsertingStage(head, nullptr);
    source->InsertBefore(taker);
    // The taker takes one byte and puts the helper in front of itself.
    taker->fInserted = helper;
    const std::string text = "abc";
    source->PassOn(reinterpret_cast<const uint8_t*>(text.data()), 3);
    EXPECT_EQ(head.deliveries, (std::vector<std::string>{"a"}));
    EXPECT_EQ(aux.deliveries, (std::vector<std::string>{"bc"}));
    // PassOn must read fNext again after each Write. A next stage remembered from before the first
    // offer would get "bc" instead of the helper.
    EXPECT_EQ(source->fNext, helper);
    taker->Close();
}

// ---------------------------------------------------------------- the readers

struct ReaderCase {
    const char* name;
    // Each inner list is one set of readers attached together. Its last reader decides whether the
    // group yields a token, so a group ending in a white space reader yields none.
    std::vector<std::vector<Reader>> groups;
    std::vector<std::string> pieces; // the deliveries, in order
    std::vector<std::string> tokens; // what the collector got as tokens
    std::string rest;                // what reached it after the last group
    int32_t failure;                 // 0: none
    bool collectorClosed;            // the failure closed the attaching stage
    // False where the result depends on buffering. A word of 200 bytes passes when it comes in one
    // piece with its delimiter, but cut in two it could exceed the 127 bytes a reader can hold.
    bool anySplit;                   // the same outcome however the bytes are cut
};

struct ReaderOutcome {
    std::vector<std::string> tokens;
    std::string rest;
    int32_t failure = 0;
    bool collectorClosed = false;
    std::vector<int32_t> poolSizes;
    bool poolsFree = true;

    // Compares the pool sizes too, so two runs are equal only if cutting the input differently
    // made no further reader instances.
    bool operator==(const ReaderOutcome&) const = default;
};

// Lets googletest print the contents of two unequal outcomes. It has to stand in the namespace of
// the type to be found.
std::ostream& operator<<(std::ostream& out, const ReaderOutcome& o)
{
    out << "tokens [";
    for (const std::string& t : o.tokens)
        out << "'" << t << "' ";
    out << "] rest '" << o.rest << "' failure " << o.failure << " closed " << o.collectorClosed << " pools";
    for (int32_t size : o.poolSizes)
        out << " " << size;
    return out << (o.poolsFree ? " free" : " in use");
}

// Walks every instance of a pool, starting with the head, which is an instance itself. Free means
// neither marked in use nor still linked to a neighbour in a chain.
bool PoolFree(const TSharedStream* pool)
{
    for (const TSharedStream* instance = pool; instance != nullptr; instance = instance->fNextInstance)
        if (instance->fInUse || instance->fPrev != nullptr || instance->fNext != nullptr)
            return false;
    return true;
}

// Tells RunReaders how many of the first deliveries are tokens: two groups, one ending in a word
// and one in white space, give 1. Each group needs at least one reader because of back().
size_t TokenGroups(const std::vector<std::vector<Reader>>& groups)
{
    return static_cast<size_t>(std::count_if(groups.begin(), groups.end(), [](const std::vector<Reader>& g) {
        return g.back() != Reader::kWhiteSpace && g.back() != Reader::kRequiredWhiteSpace;
    }));
}

// Attaches the groups, feeds the pieces until one raises an error, and sorts the deliveries: the
// first ones, up to the number of token groups, are tokens, and the later ones are joined into the
// rest, so it does not matter in how many parts the rest arrived.
ReaderOutcome RunReaders(const std::vector<std::vector<Reader>>& groups, const std::vector<std::string>& pieces)
{
    Log log;
    auto* collector = new TTokenCollector(log, groups);
    collector->Start();
    ReaderOutcome outcome;
    for (const std::string& piece : pieces) {
        outcome.failure = RaisedBy(
            [&] { collector->Feed(reinterpret_cast<const uint8_t*>(piece.data()), static_cast<int32_t>(piece.size())); });
        if (outcome.failure != 0)
            break;
    }
    // Read before the Close below, which would set the flag as well. If the failure has already
    // freed the collector, it must not be touched again.
    outcome.collectorClosed = log.freed;
    if (!log.freed)
        collector->Close();
    const size_t tokens = TokenGroups(groups);
    for (size_t i = 0; i < log.deliveries.size(); ++i) {
        if (i < tokens)
            outcome.tokens.push_back(log.deliveries[i]);
        else
            outcome.rest += log.deliveries[i];
    }
    // Looked at after the chain is closed, when each reader should be back in its pool, also after
    // a failed run.
    for (const TSharedStream* pool :
         std::initializer_list<const TSharedStream*>{gWordReaderPool, gWhiteSpacePool, gNumReaderPool, gFloatReaderPool}) {
        outcome.poolSizes.push_back(pool->PoolSize());
        outcome.poolsFree = outcome.poolsFree && PoolFree(pool);
    }
    return outcome;
}

const std::vector<ReaderCase>& ReaderCases()
{
    using R = Reader;
    const std::string a100(100, 'a');
    // Built on the first call and kept. Words and required white space fail with 3, integers and
    // decimals with -108. The buffer limit shows in pairs of rows: 100 + 27 = 127 bytes held
    // before the delimiter pass, 100 + 28 = 128 fail, and that failure leaves the collector open,
    // while a missing token closes it.
    static const std::vector<ReaderCase> cases = {
        {"white space and word, then required white space and word", {{R::kWhiteSpace, R::kWord}, {R::kRequiredWhiteSpace, R::kWord}},
         {"abc def\x04"}, {"abc", "def"}, "\x04", 0, false, true},
        {"a word split over two deliveries", {{R::kWord}}, {"ab", "c "}, {"abc"}, " ", 0, false, true},
        {"an empty word", {{R::kWord}}, {";x"}, {}, "", 3, true, true},
        {"a word of 200 bytes with its delimiter", {{R::kWord}}, {std::string(200, 'w') + " "}, {std::string(200, 'w')}, " ", 0, false, false},
        {"a buffered word of 128 bytes", {{R::kWord}}, {a100, std::string(28, 'a') + " "}, {}, "", 3, false, false},
        {"a buffered word of 127 bytes", {{R::kWord}}, {a100, std::string(27, 'a') + " "}, {std::string(127, 'a')}, " ", 0, false, false},
        {"a word of letters, digits, underscore and high bytes", {{R::kWord}}, {"A_9\x7f\x80\xff\x01-"}, {"A_9\x7f\x80\xff\x01"}, "-", 0, false, true},
        {"an integer before a letter", {{R::kNumber}}, {"-12a"}, {"-12"}, "a", 0, false, true},
        {"no integer", {{R::kNumber}}, {"a"}, {}, "", -108, true, true},
        {"a lone minus", {{R::kNumber}}, {"- "}, {"-"}, " ", 0, false, true},
        {"a second minus ends the integer", {{R::kNumber}}, {"-1-2"}, {"-1"}, "-2", 0, false, true},
        {"a buffered integer of 128 bytes", {{R::kNumber}}, {std::string(100, '1'), std::string(28, '1') + ";"}, {}, "", -108, false, false},
        {"a buffered integer of 127 bytes", {{R::kNumber}}, {std::string(100, '1'), std::string(27, '1') + ";"}, {std::string(127, '1')}, ";", 0, false, false},
        {"a decimal with thousands and comma", {{R::kFloat}}, {"1.234,56;"}, {"1.234,56"}, ";", 0, false, true},
        {"a negative decimal", {{R::kFloat}}, {"-1.234,56 "}, {"-1.234,56"}, " ", 0, false, true},
        {"a second comma ends the decimal", {{R::kFloat}}, {"2,3,4"}, {"2,3"}, ",4", 0, false, true},
        {"a point after the comma ends the decimal", {{R::kFloat}}, {"1,2.3"}, {"1,2"}, ".3", 0, false, true},
        {"a leading point stays in the decimal", {{R::kFloat}}, {".5 "}, {".5"}, " ", 0, false, true},
        {"no decimal", {{R::kFloat}}, {"x"}, {}, "", -108, true, true},
        {"required white space missing", {{R::kRequiredWhiteSpace}}, {"x"}, {}, "", 3, true, true},
        {"required white space with a comment", {{R::kRequiredWhiteSpace}}, {"  //c word\rx"}, {}, "x", 0, false, true},
        {"a line feed does not end a comment", {{R::kWhiteSpace}}, {"//a\nb\rx"}, {}, "x", 0, false, true},
        {"a slash and the byte after it are skipped", {{R::kWhiteSpace}}, {"/xy"}, {}, "y", 0, false, true},
        {"the end mark after a slash ends the skipping", {{R::kWhiteSpace}}, {" /\x04"}, {}, "\x04", 0, false, true},
        {"the end mark ends a comment", {{R::kWhiteSpace}}, {"//ab\x04"}, {}, "\x04", 0, false, true},
        {"skipped separators", {{R::kWhiteSpace}}, {"\t\n\r ,;~z"}, {}, "z", 0, false, true},
        {"control bytes end the skipping", {{R::kWhiteSpace}}, {" \x01"}, {}, "\x01", 0, false, true},
        {"tokens of every kind in a row",
         {{R::kWhiteSpace, R::kWord}, {R::kRequiredWhiteSpace, R::kNumber}, {R::kRequiredWhiteSpace, R::kFloat}, {R::kWhiteSpace}},
         {"// head\r set -42 1.000,5 ; // end\r\x04"}, {"set", "-42", "1.000,5"}, "\x04", 0, false, true},
    };
    return cases;
}

TEST_F(DataStreams, ReadersDelimitTheirTokens)
{
    for (const ReaderCase& c : ReaderCases()) {
        const ReaderOutcome outcome = RunReaders(c.groups, c.pieces);
        EXPECT_EQ(outcome.tokens, c.tokens) << c.name;
        EXPECT_EQ(outcome.rest, c.rest) << c.name;
        EXPECT_EQ(outcome.failure, c.failure) << c.name;
        EXPECT_EQ(outcome.collectorClosed, c.collectorClosed) << c.name;
        EXPECT_TRUE(outcome.poolsFree) << c.name;
    }
}

TEST_F(DataStreams, ReadersGiveTheSameOutcomeHoweverTheInputIsCut)
{
    for (const ReaderCase& c : ReaderCases()) {
        if (!c.anySplit)
            continue;
        const std::string whole = std::accumulate(c.pieces.begin(), c.pieces.end(), std::string());
        // The uncut input runs first and gives the reference, so a pool instance it needs is
        // already counted when the cut runs are compared.
        const ReaderOutcome expected = RunReaders(c.groups, {whole});
        std::vector<std::string> bytes;
        for (char byte : whole)
            bytes.emplace_back(1, byte);
        EXPECT_EQ(RunReaders(c.groups, bytes), expected) << c.name << ", byte by byte";
        // Cuts at 0 and at the full length are included, so an empty piece before or after the
        // input must change nothing.
        for (size_t at = 0; at <= whole.size(); ++at)
            EXPECT_EQ(RunReaders(c.groups, {whole.substr(0, at), whole.substr(at)}), expected)
                << c.name << ", cut at " << at;
    }
}

TEST_F(DataStreams, AReaderAttachedWhileAnotherWaitsIsANewPooledInstance)
{
    Log firstLog, secondLog;
    auto* first = new TTokenCollector(firstLog, {{Reader::kWord}});
    auto* second = new TTokenCollector(secondLog, {{Reader::kWord}});
    first->Start();
    const std::string start = "ab";
    // Without a delimiter the word is not finished, so the reader stays in front of the collector
    // and keeps "ab".
    first->Feed(reinterpret_cast<const uint8_t*>(start.data()), 2);
    second->Start();
    ASSERT_NE(first->fPrev, second->fPrev);
    // The pool's head is handed out first, which relies on earlier tests having returned it; the
    // second collector then gets the next instance.
    EXPECT_EQ(first->fPrev, gWordReaderPool);
    EXPECT_EQ(second->fPrev, gWordReaderPool->fNextInstance);
    const int32_t poolSize = gWordReaderPool->PoolSize();
    EXPECT_GE(poolSize, 2);
    // The same two bytes finish both words. "abc" for the first and "c" for the second show that
    // the instances do not share their buffers.
    const std::string end = "c ";
    first->Feed(reinterpret_cast<const uint8_t*>(end.data()), 2);
    second->Feed(reinterpret_cast<const uint8_t*>(end.data()), 2);
    EXPECT_EQ(firstLog.deliveries, (std::vector<std::string>{"abc", " "}));
    EXPECT_EQ(secondLog.deliveries, (std::vector<std::string>{"c", " "}));
    // Finished readers go back to the pool and stay there for reuse, so the size neither grows nor
    // shrinks.
    EXPECT_EQ(gWordReaderPool->PoolSize(), poolSize);
    EXPECT_TRUE(PoolFree(gWordReaderPool));
    first->Close();
    second->Close();
}

TEST_F(DataStreams, TheSharedBaseHasNoInstanceOfItsOwn)
{
    TSharedStream shared;
    shared.InitSharedStream(0);
    EXPECT_EQ(RaisedBy([&] { shared.NewInstance(); }), 32);
    // The first Acquire can use the object itself. The second finds it in use and needs a new
    // instance, which the base class refuses with the same error 32.
    shared.Acquire();
    EXPECT_EQ(RaisedBy([&] { shared.Acquire(); }), 32);
}

// ---------------------------------------------------------------- the strict conversion

TEST_F(DataStreams, StringToLongStrictFollowsItsPatternLikeAnIndependentModel)
{
    // The long numbers test the wrap to 32 bits: 2147483648 becomes -2147483648 and 99999999999
    // becomes 1215752191. The random texts below have at most 7 characters and cannot overflow.
    std::vector<std::string> texts = {"-7", "42", "1 2", "--3", "3-", "a", "", " ", "-", " - 12", "  12",
                                      "12 ", "+5", "2147483647", "2147483648", "-2147483648", "99999999999",
                                      "0", "-0", "007", " -", "1a", "- -1"};
    // The fixed seed gives the same 400 texts on each run, so a failing text can be reproduced.
    std::mt19937 random(1234);
    const std::string alphabet = " -0123456789a+";
    for (int i = 0; i < 400; ++i) {
        std::string text;
        const int length = static_cast<int>(random() % 8);
        for (int k = 0; k < length; ++k)
            text.push_back(alphabet[random() % alphabet.size()]);
        texts.push_back(text);
    }
    TempTree tree;
    const std::filesystem::path input = tree.Root() / "texts";
    {
        // The brackets keep leading and trailing blanks and make an empty text a visible line. The
        // block closes the file, so its contents are written out before Python reads it.
        std::ofstream out(input);
        for (const std::string& text : texts)
            out << "[" << text << "]\n";
    }
    // The pattern as a regular expression, the conversion as Python's own
    // integers wrapped to 32 bits.
    const std::string model =
        "import re,sys\n"
        "for line in open(sys.argv[1]):\n"
        "    t = line.rstrip('\\n')[1:-1]\n"
        "    m = re.fullmatch(r' *(-?) *([0-9]*)', t)\n"
        "    v = 0\n"
        "    if m:\n"
        "        v = int(m.group(2) or '0') * (-1 if m.group(1) else 1)\n"
        "        v = (v + 2**31) % 2**32 - 2**31\n"
        "    print(v)\n";
    // The model takes blanks, one optional minus, blanks and digits up to the end of the text: " -
    // 12" gives -12, while "12 ", "1 2" and "+5" do not match and give 0. A match without digits,
    // such as "-", gives 0 too.
    const std::filesystem::path script = tree.Root() / "model.py";
    std::ofstream(script) << model;
    const std::string command = "/usr/bin/python3 " + script.string() + " " + input.string();
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0)
        output.append(chunk, n);
    // The exit status tells a failed script from a finished one; without it, missing numbers would
    // look like a fault of the conversion.
    ASSERT_EQ(pclose(pipe), 0) << output;
    std::istringstream lines(output);
    for (const std::string& text : texts) {
        long long expected = 0;
        ASSERT_TRUE(lines >> expected);
        // Starts with a value unlike the expected ones, so a conversion that leaves its output
        // alone on a refused text is noticed.
        int32_t value = 12345;
        StringToLongStrict(text, value);
        EXPECT_EQ(value, expected) << "[" << text << "]";
    }
}

} // namespace
