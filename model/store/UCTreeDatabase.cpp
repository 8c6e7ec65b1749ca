/*
 * Turns record images and key specifications into calls on the current keyed store and raises the
 * store's error results as failures. A read by key builds a bound from the caller's record, reads
 * from there and, for an exact key, checks the prefix of what came back. Walks, deletions by key
 * and searches all run through Walk, which expects its first record already read. Key buffers 1
 * and 2 are scratch space for each operation; buffers 3 and 4 hold the cached key from which reads
 * by ordinal continue. Operations that change records empty that cache first, because a change can
 * shift ordinals.
 */
#include "UCTreeDatabase.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "UFailure.h"
#include "UKeyedStore.h"

MA_DEFINE_CLASS(TCTreeDatabase, TMAObject)

void FailStoreError(int32_t code)
{
    // Store results can be passed in unchecked: 0 returns, anything else leaves as a failure, so
    // the code after a call runs only on success.
    if (code != 0)
        Failure(code, DatabaseErrorMessage);
}

int16_t CTreeInstanceError()
{
    return StoreInstanceError();
}

int16_t CTreeInstanceISAMError()
{
    return StoreInstanceKeyError();
}

namespace {

TKeyedStore& CurrentStore()
{
    TKeyedStore* store = TKeyedStore::Current();
    if (store == nullptr)
        FailStoreError(kStoreNotStarted);
    return *store;
}

// Indexes are numbered relative to their data file: the counter file is 19 and its key 20, which
// is offset 1.
int16_t KeyNumber(int16_t fileNo, const TKeySpec& key)
{
    return static_cast<int16_t>(fileNo + key.indexOffset);
}

// Fails with the store's error when it reports one, else with `otherwise`.
[[noreturn]] void FailWithStoreErrorOr(int16_t reported, int16_t otherwise)
{
    Failure(reported != 0 ? reported : otherwise, DatabaseErrorMessage);
}

// The whole keys must be equally long, but only the prefix bytes are compared. With prefix length
// 4, two 10-byte keys that differ from byte 4 on are the same, while a 10-byte and a 9-byte key
// never are. A prefix of 0 or less matches on length alone.
bool SamePrefix(const uint8_t* a, size_t aLength, const uint8_t* b, size_t bLength, int16_t prefixLength)
{
    if (aLength != bLength)
        return false;
    const size_t compared = std::min(aLength, static_cast<size_t>(std::max<int16_t>(prefixLength, 0)));
    return std::memcmp(a, b, compared) == 0;
}

// Closes a walk's context however the walk ends.
class WalkContext {
public:
    // With open false no context is made and fContext stays -1, so the destructor does nothing. A
    // failed OpenContext raises from here, where there is nothing to close yet.
    WalkContext(TKeyedStore& store, bool open, int16_t fileNo, int16_t keyNo) : fStore(store)
    {
        if (!open)
            return;
        fContext = store.OpenContext(fileNo, keyNo);
        if (fContext < 0)
            FailWithStoreErrorOr(store.KeyLevelError(), kStoreFileNotOpen);
    }
    ~WalkContext()
    {
        if (fContext >= 0)
            fStore.CloseContext(fContext);
    }
    WalkContext(const WalkContext&) = delete;
    WalkContext& operator=(const WalkContext&) = delete;

private:
    TKeyedStore& fStore;
    int32_t fContext = -1;
};

struct DeleteWalk {
    TKeyedStore* store;
    int16_t fileNo;
};

// Deletes whatever record the store stands on and ignores the one passed in, so the walk must run
// without contexts of its own (nestedSafe false). A failed deletion ends the walk as a failure.
bool DeleteCurrentRecord(void*, int16_t, void* context)
{
    auto* walk = static_cast<DeleteWalk*>(context);
    FailStoreError(walk->store->DeleteCurrent(walk->fileNo));
    return true;
}

struct SearchWalk {
    RecordTest test;
    void* context;
    bool found;
};

// The result is turned round: a test that succeeds must stop the walk. Stopping before the next
// read also leaves the found record in the caller's buffer.
bool TestRecord(void* record, int16_t, void* context)
{
    auto* search = static_cast<SearchWalk*>(context);
    search->found = search->test(record, search->context);
    return !search->found;
}

} // namespace

// An index of 0 is enough to invalidate the cache, since both ordinal reads test for it; the
// buffers may keep old bytes. Without this, a record inserted before cached entry 5 would make it
// the sixth while it was still served as the fifth.
void TCTreeDatabase::EmptyPositionCache()
{
    fCacheIndex = 0;
    fCacheKeyNo = 0;
}

// For a 10-byte key with prefix length 4, bytes 4 to 9 are overwritten with 0x00 for the low bound
// and 0xFF for the high one. The prefix is clamped to the key's length, so a longer one leaves the
// built key as it is.
size_t TCTreeDatabase::BuildBound(int16_t keyNo, const TKeySpec& key, const void* record, bool high,
                                  KeyBuffer& buffer)
{
    TKeyedStore& store = CurrentStore();
    const size_t length = store.BuildKey(keyNo, record, buffer, high ? -1 : 0);
    if (length == 0)
        FailWithStoreErrorOr(store.KeyLevelError(), kStoreBadArgument);
    const size_t prefix = std::min(length, static_cast<size_t>(std::max<int16_t>(key.prefixLength, 0)));
    std::fill(buffer.begin() + static_cast<ptrdiff_t>(prefix), buffer.begin() + static_cast<ptrdiff_t>(length),
              high ? 0xFF : 0x00);
    return length;
}

void TCTreeDatabase::AddRecord(int16_t fileNo, int32_t& position, const void* record)
{
    EmptyPositionCache();
    NoRecord(position);
    FailStoreError(CurrentStore().AddRecord(fileNo, record));
}

void TCTreeDatabase::ReadRecord(int16_t fileNo, const TKeySpec& key, int16_t lockMode, int32_t& position,
                                void* record)
{
    if (!TryReadRecord(fileNo, key, lockMode, position, record))
        FailStoreError(kStoreKeyNotFound);
}

// The record supplies the key and receives the result, so the bound is built before the read
// overwrites it. An inexact key accepts the first record at or above the bound. An exact key
// rebuilds the key from what was read and compares prefixes; on a mismatch the result is false,
// but the buffer already holds the neighbouring record.
bool TCTreeDatabase::TryReadRecord(int16_t fileNo, const TKeySpec& key, int16_t, int32_t& position, void* record)
{
    TKeyedStore& store = CurrentStore();
    NoRecord(position);
    const int16_t keyNo = KeyNumber(fileNo, key);
    const size_t low = BuildBound(keyNo, key, record, false, fKeyBuffer1);
    const int16_t read = store.ReadGreaterEqual(keyNo, {fKeyBuffer1.data(), low}, record);
    if (read == kStoreKeyNotFound)
        return false;
    FailStoreError(read);
    if (!key.exact)
        return true;
    const size_t found = store.BuildKey(keyNo, record, fKeyBuffer2, 0);
    if (found == 0)
        FailWithStoreErrorOr(store.KeyLevelError(), kStoreBadArgument);
    return SamePrefix(fKeyBuffer1.data(), low, fKeyBuffer2.data(), found, key.prefixLength);
}

// The read makes the record current, which is what RewriteCurrent then replaces; readBuffer brings
// the key in and the old record out. With an inexact key the next higher record is rewritten when
// none matches, so a key meant for one record should be exact.
void TCTreeDatabase::RewriteRecord(int16_t fileNo, const TKeySpec& key, void* readBuffer, const void* newRecord)
{
    EmptyPositionCache();
    int32_t position = 0;
    ReadRecord(fileNo, key, 1, position, readBuffer);
    FailStoreError(CurrentStore().RewriteCurrent(fileNo, newRecord));
}

void TCTreeDatabase::RewriteCurrent(int16_t fileNo, const void* record)
{
    EmptyPositionCache();
    FailStoreError(CurrentStore().RewriteCurrent(fileNo, record));
}

void TCTreeDatabase::DeleteCurrent(int16_t fileNo)
{
    EmptyPositionCache();
    FailStoreError(CurrentStore().DeleteCurrent(fileNo));
}

// As in RewriteRecord, the read chooses the current record, and a missing key fails before
// anything is deleted.
void TCTreeDatabase::DeleteRecord(int16_t fileNo, const TKeySpec& key, void* buffer)
{
    EmptyPositionCache();
    int32_t position = 0;
    ReadRecord(fileNo, key, 2, position, buffer);
    FailStoreError(CurrentStore().DeleteCurrent(fileNo));
}

// An exact key deletes the records sharing the prefix; an inexact one deletes from the bound to
// the end of the index. With raiseErrors false a failure just ends the work, and this method does
// not restore records already deleted.
void TCTreeDatabase::DeleteRecordsByKey(int16_t fileNo, const TKeySpec& key, bool raiseErrors, void* record)
{
    EmptyPositionCache();
    DeleteWalk walk{&CurrentStore(), fileNo};
    try {
        SearchGreaterEqual(fileNo, key, 0, record, false, DeleteCurrentRecord, &walk);
    } catch (...) {
        EmptyPositionCache();
        const TMAException failure = CaughtFailure(std::current_exception());
        if (raiseErrors)
            Failure(failure.error, failure.message);
        return;
    }
    EmptyPositionCache();
}

// Ordinals start at 1. After entry 5 was read, asking for 8 skips 3 keys from the cached one, and
// asking for 5 again only rereads its position. Asking for 4, using another index or coming from a
// range read starts over at the first key and skips n - 1 keys.
void TCTreeDatabase::ReadRecordAtIndex(int32_t n, int16_t fileNo, const TKeySpec& key, int16_t, int32_t& position,
                                       void* record)
{
    TKeyedStore& store = CurrentStore();
    NoRecord(position);
    if (n <= 0)
        FailStoreError(kStoreKeyNotFound);
    const int32_t last = fCacheIndex;
    // Emptied first, so that a failure below leaves no half-moved cache.
    fCacheIndex = 0;
    const int16_t keyNo = KeyNumber(fileNo, key);
    if (keyNo == fCacheKeyNo && last != 0 && n >= last && fCacheRange.empty()) {
        if (n > last)
            SkipFromCachedKey(store, keyNo, n - last);
    } else {
        int32_t reached = 0;
        const size_t first = store.FirstKey(keyNo, fKeyBuffer1, reached);
        if (n == 1 || first == 0) {
            fKeyBuffer3 = fKeyBuffer1;
            fCacheKeyLength = first;
        } else {
            fCacheKeyLength = store.SkipKeys(keyNo, n - 1, {fKeyBuffer1.data(), first}, fKeyBuffer3, reached);
        }
        fCachePosition = reached;
        fCacheKeyNo = keyNo;
        fCacheInBuffer3 = true;
        fCacheRange.clear();
    }
    if (fCachePosition == 0)
        FailWithStoreErrorOr(store.RecordLevelError(), kStoreKeyNotFound);
    FailStoreError(store.ReadAtPosition(fileNo, fCachePosition, record));
    // Stored only once the read has succeeded, so the index never claims an entry that was not
    // reached.
    fCacheIndex = n;
}

// Works like ReadRecordAtIndex, but counts from the pattern's low bound, and the cache is reused
// only while that bound stays byte for byte the same. The pattern must not share the record's
// buffer: the read would overwrite it and the final prefix check would compare the record with
// itself.
void TCTreeDatabase::ReadRecordInRange(int32_t n, int16_t fileNo, const TKeySpec& key, int16_t, int32_t& position,
                                       void* record, const void* pattern)
{
    TKeyedStore& store = CurrentStore();
    NoRecord(position);
    if (n <= 0)
        FailStoreError(kStoreKeyNotFound);
    const int32_t last = fCacheIndex;
    fCacheIndex = 0;
    const int16_t keyNo = KeyNumber(fileNo, key);
    const size_t low = BuildBound(keyNo, key, pattern, false, fKeyBuffer1);
    const bool sameRange = keyNo == fCacheKeyNo && last != 0 && n >= last && fCacheRange.size() == low &&
                           std::equal(fCacheRange.begin(), fCacheRange.end(), fKeyBuffer1.begin());
    if (sameRange) {
        if (n > last)
            SkipFromCachedKey(store, keyNo, n - last);
    } else {
        fCacheRange.assign(fKeyBuffer1.begin(), fKeyBuffer1.begin() + static_cast<ptrdiff_t>(low));
        fCacheKeyNo = keyNo;
        fCacheInBuffer3 = true;
        fCachePosition = 0;
        FailStoreError(store.ReadGreaterEqual(keyNo, {fKeyBuffer1.data(), low}, record));
        // The bound need not be an entry of the index, so the key actually found is fetched and
        // the n - 1 steps are counted from it.
        const size_t first = store.CurrentKey(keyNo, fKeyBuffer2);
        if (first == 0)
            FailWithStoreErrorOr(store.KeyLevelError(), kStoreKeyNotFound);
        if (n == 1) {
            std::copy(fKeyBuffer2.begin(), fKeyBuffer2.begin() + static_cast<ptrdiff_t>(first), fKeyBuffer3.begin());
            fCacheKeyLength = first;
            fCachePosition = store.CurrentPosition(fileNo);
        } else {
            int32_t reached = 0;
            fCacheKeyLength = store.SkipKeys(keyNo, n - 1, {fKeyBuffer2.data(), first}, fKeyBuffer3, reached);
            fCachePosition = reached;
        }
    }
    if (fCachePosition == 0)
        FailWithStoreErrorOr(store.RecordLevelError(), kStoreKeyNotFound);
    FailStoreError(store.ReadAtPosition(fileNo, fCachePosition, record));
    fCacheIndex = n;
    // Running past the prefix fails only here, after the cache was updated. The cache stays
    // usable, because the position really is the n-th entry from the bound.
    RequireSamePrefix(fileNo, key, pattern, record);
}

void TCTreeDatabase::ReadRecordAtIndexMatching(int32_t n, int16_t fileNo, const TKeySpec& key, int16_t lockMode,
                                               int32_t& position, void* record, const void* pattern)
{
    ReadRecordAtIndex(n, fileNo, key, lockMode, position, record);
    RequireSamePrefix(fileNo, key, pattern, record);
}

// The two buffers swap roles on each move, so the store never reads its start key from the buffer
// it writes. Callers set fCacheIndex to 0 beforehand, so a skip that fails leaves no cache in use.
void TCTreeDatabase::SkipFromCachedKey(TKeyedStore& store, int16_t keyNo, int32_t steps)
{
    KeyBuffer& from = fCacheInBuffer3 ? fKeyBuffer3 : fKeyBuffer4;
    KeyBuffer& to = fCacheInBuffer3 ? fKeyBuffer4 : fKeyBuffer3;
    int32_t reached = 0;
    fCacheKeyLength = store.SkipKeys(keyNo, steps, {from.data(), fCacheKeyLength}, to, reached);
    fCachePosition = reached;
    fCacheInBuffer3 = !fCacheInBuffer3;
}

void TCTreeDatabase::RequireSamePrefix(int16_t fileNo, const TKeySpec& key, const void* pattern, const void* record)
{
    if (!key.exact)
        return;
    TKeyedStore& store = CurrentStore();
    const int16_t keyNo = KeyNumber(fileNo, key);
    const size_t wanted = store.BuildKey(keyNo, pattern, fKeyBuffer1, 0);
    const size_t found = store.BuildKey(keyNo, record, fKeyBuffer2, 0);
    if (wanted == 0 || found == 0)
        FailWithStoreErrorOr(store.KeyLevelError(), kStoreBadArgument);
    if (!SamePrefix(fKeyBuffer1.data(), wanted, fKeyBuffer2.data(), found, key.prefixLength))
        FailStoreError(kStoreKeyNotFound);
}

// Gives the record's ordinal in orderKey's index, starting at 1 as ReadRecordAtIndex counts, by
// counting the entries from the first key up to the record's own; 0 means no such record. The
// findKey should be exact, or a neighbour's ordinal may come back.
int32_t TCTreeDatabase::IndexOfRecord(int16_t fileNo, const TKeySpec& findKey, void* record, const TKeySpec& orderKey)
{
    try {
        TKeyedStore& store = CurrentStore();
        int32_t position = 0;
        ReadRecord(fileNo, findKey, 0, position, record);
        const int16_t orderKeyNo = KeyNumber(fileNo, orderKey);
        // The record's own entry, with its position behind it: every entry
        // up to and including the record sorts at or below this value.
        size_t length = store.CurrentKey(orderKeyNo, fKeyBuffer2);
        if (length == 0)
            FailWithStoreErrorOr(store.KeyLevelError(), kStoreKeyNotFound);
        const int32_t current = store.CurrentPosition(fileNo);
        if (current == 0)
            FailWithStoreErrorOr(store.KeyLevelError(), kStoreNoCurrentRecord);
        if (length + kPositionKeyBytes > fKeyBuffer2.size())
            FailStoreError(kStoreBadArgument);
        const auto value = static_cast<uint32_t>(current);
        // The high byte goes first so that comparing bytes orders positions as numbers do:
        // 0x00012345 is appended as 00 01 23 45.
        fKeyBuffer2[length++] = static_cast<uint8_t>(value >> 24);
        fKeyBuffer2[length++] = static_cast<uint8_t>(value >> 16);
        fKeyBuffer2[length++] = static_cast<uint8_t>(value >> 8);
        fKeyBuffer2[length++] = static_cast<uint8_t>(value);
        int32_t firstPosition = 0;
        const size_t first = store.FirstKey(orderKeyNo, fKeyBuffer1, firstPosition);
        if (first == 0)
            FailWithStoreErrorOr(store.RecordLevelError(), kStoreKeyNotFound);
        const int32_t count = store.EntriesBetween(orderKeyNo, {fKeyBuffer1.data(), first}, {fKeyBuffer2.data(), length});
        if (count == 0 && store.RecordLevelError() != 0)
            FailStoreError(store.RecordLevelError());
        return count;
    } catch (...) {
        const TMAException failure = CaughtFailure(std::current_exception());
        if (failure.error == kStoreKeyNotFound)
            return 0;
        Failure(failure.error, failure.message);
    }
}

int32_t TCTreeDatabase::RecordCount(int16_t fileNo)
{
    TKeyedStore& store = CurrentStore();
    const int32_t count = store.RecordCount(fileNo);
    // A count of 0 can mean either nothing there or a failed call; only the store's error tells
    // them apart.
    if (count == 0 && store.RecordLevelError() != 0)
        FailStoreError(store.RecordLevelError());
    return count;
}

// One record serves for both bounds, so the range covers the keys that share its prefix, whether
// or not the key is exact.
int32_t TCTreeDatabase::CountMatching(int16_t fileNo, const TKeySpec& key, const void* record)
{
    return CountBetween(fileNo, key, record, record);
}

int32_t TCTreeDatabase::CountBetween(int16_t fileNo, const TKeySpec& key, const void* lowRecord,
                                     const void* highRecord)
{
    TKeyedStore& store = CurrentStore();
    const int16_t keyNo = KeyNumber(fileNo, key);
    const size_t low = BuildBound(keyNo, key, lowRecord, false, fKeyBuffer1);
    const size_t high = BuildBound(keyNo, key, highRecord, true, fKeyBuffer2);
    const int32_t count = store.EntriesBetween(keyNo, {fKeyBuffer1.data(), low}, {fKeyBuffer2.data(), high});
    if (count == 0 && store.RecordLevelError() != 0)
        FailStoreError(store.RecordLevelError());
    return count;
}

// The caller must have read the first record into the buffer, because proc runs before any step. A
// negative limit means no limit. With endFails, reaching the end of the index before the limit is
// used up is a failure instead of a normal end.
void TCTreeDatabase::Walk(int16_t fileNo, const TKeySpec& key, void* record, bool nestedSafe, RecordProc proc,
                          void* context, Direction direction, int32_t limit, bool endFails)
{
    TKeyedStore& store = CurrentStore();
    const int16_t keyNo = KeyNumber(fileNo, key);
    // Without nestedSafe, proc works on the walk's own current record, which the deleting walks
    // depend on; a proc that reads elsewhere in the store would then move the walk.
    WalkContext walk(store, nestedSafe, fileNo, keyNo);
    int32_t remaining = limit;
    for (;;) {
        bool goOn = false;
        {
            // The procedure's own reads and writes move this context, not
            // the walk's.
            WalkContext inner(store, nestedSafe, fileNo, keyNo);
            goOn = proc(record, keyNo, context);
        }
        if (!goOn)
            return;
        // Tested before the next read, so the walk never steps outside its range: with limit 3,
        // proc runs three times and only two further records are read.
        if (limit >= 0 && --remaining <= 0)
            return;
        const int16_t result =
            direction == Direction::kForward ? store.Next(keyNo, record) : store.Previous(keyNo, record);
        if (result == kStoreKeyNotFound && !endFails)
            return;
        FailStoreError(result);
    }
}

void TCTreeDatabase::WalkAll(int16_t fileNo, const TKeySpec& key, void* record, bool nestedSafe, RecordProc proc,
                             void* context, Direction direction)
{
    TKeyedStore& store = CurrentStore();
    const int16_t keyNo = KeyNumber(fileNo, key);
    const int16_t result = direction == Direction::kForward ? store.First(keyNo, record) : store.Last(keyNo, record);
    if (result == kStoreKeyNotFound)
        return;
    FailStoreError(result);
    Walk(fileNo, key, record, nestedSafe, proc, context, direction, -1, false);
}

void TCTreeDatabase::EachRecord(int16_t fileNo, const TKeySpec& key, int16_t, void* record, bool nestedSafe,
                                RecordProc proc, void* context)
{
    WalkAll(fileNo, key, record, nestedSafe, proc, context, Direction::kForward);
}

void TCTreeDatabase::EachRecordBackward(int16_t fileNo, const TKeySpec& key, int16_t, void* record, bool nestedSafe,
                                        RecordProc proc, void* context)
{
    WalkAll(fileNo, key, record, nestedSafe, proc, context, Direction::kBackward);
}

// Both bounds are built before the first read overwrites the record. An exact key walks just the
// entries counted here, and as the count is taken beforehand, deletions by proc do not change it.
// An inexact key only sets the starting point: the walk goes on to the end of the index, or to its
// beginning when backward.
void TCTreeDatabase::WalkPrefix(int16_t fileNo, const TKeySpec& key, void* record, bool nestedSafe, RecordProc proc,
                                void* context, Direction direction)
{
    TKeyedStore& store = CurrentStore();
    const int16_t keyNo = KeyNumber(fileNo, key);
    const size_t low = BuildBound(keyNo, key, record, false, fKeyBuffer1);
    const size_t high = BuildBound(keyNo, key, record, true, fKeyBuffer2);
    const int32_t matching = store.EntriesBetween(keyNo, {fKeyBuffer1.data(), low}, {fKeyBuffer2.data(), high});
    if (matching == 0 && key.exact) {
        FailStoreError(store.RecordLevelError());
        return;
    }
    const int16_t result = direction == Direction::kForward
                               ? store.ReadGreaterEqual(keyNo, {fKeyBuffer1.data(), low}, record)
                               : store.ReadLessEqual(keyNo, {fKeyBuffer2.data(), high}, record);
    if (result == kStoreKeyNotFound)
        return;
    FailStoreError(result);
    Walk(fileNo, key, record, nestedSafe, proc, context, direction, key.exact ? matching : -1, false);
}

void TCTreeDatabase::SearchGreaterEqual(int16_t fileNo, const TKeySpec& key, int16_t, void* record, bool nestedSafe,
                                        RecordProc proc, void* context)
{
    WalkPrefix(fileNo, key, record, nestedSafe, proc, context, Direction::kForward);
}

void TCTreeDatabase::SearchLessEqual(int16_t fileNo, const TKeySpec& key, int16_t, void* record, bool nestedSafe,
                                     RecordProc proc, void* context)
{
    WalkPrefix(fileNo, key, record, nestedSafe, proc, context, Direction::kBackward);
}

// lowRecord is also the buffer that proc sees, so its contents are lost once the walk starts. The
// count of entries limits the walk whether or not the key is exact. An empty range ends quietly,
// but an index that runs out before the count does is a failure.
void TCTreeDatabase::WalkRange(void* lowRecord, const void* highRecord, int16_t fileNo, const TKeySpec& key,
                               bool nestedSafe, RecordProc proc, void* context, Direction direction)
{
    TKeyedStore& store = CurrentStore();
    const int16_t keyNo = KeyNumber(fileNo, key);
    const size_t low = BuildBound(keyNo, key, lowRecord, false, fKeyBuffer1);
    const size_t high = BuildBound(keyNo, key, highRecord, true, fKeyBuffer2);
    const int32_t inRange = store.EntriesBetween(keyNo, {fKeyBuffer1.data(), low}, {fKeyBuffer2.data(), high});
    if (inRange == 0) {
        FailStoreError(store.RecordLevelError());
        return;
    }
    FailStoreError(direction == Direction::kForward
                       ? store.ReadGreaterEqual(keyNo, {fKeyBuffer1.data(), low}, lowRecord)
                       : store.ReadLessEqual(keyNo, {fKeyBuffer2.data(), high}, lowRecord));
    Walk(fileNo, key, lowRecord, nestedSafe, proc, context, direction, inRange, true);
}

void TCTreeDatabase::EachInRange(void* lowRecord, const void* highRecord, int16_t fileNo, const TKeySpec& key, int16_t,
                                 bool nestedSafe, RecordProc proc, void* context)
{
    WalkRange(lowRecord, highRecord, fileNo, key, nestedSafe, proc, context, Direction::kForward);
}

void TCTreeDatabase::EachInRangeBackward(void* lowRecord, const void* highRecord, int16_t fileNo, const TKeySpec& key,
                                         int16_t, bool nestedSafe, RecordProc proc, void* context)
{
    WalkRange(lowRecord, highRecord, fileNo, key, nestedSafe, proc, context, Direction::kBackward);
}

// The move has already happened when this runs; it only sorts the result into found, end of index
// (false) or failure.
bool TCTreeDatabase::Step(int16_t, const TKeySpec&, void*, int32_t& position, int16_t result)
{
    NoRecord(position);
    if (result == kStoreKeyNotFound)
        return false;
    FailStoreError(result);
    return true;
}

bool TCTreeDatabase::ReadNext(int16_t fileNo, const TKeySpec& key, void* record, int32_t& position)
{
    return Step(fileNo, key, record, position, CurrentStore().Next(KeyNumber(fileNo, key), record));
}

bool TCTreeDatabase::ReadPrevious(int16_t fileNo, const TKeySpec& key, void* record, int32_t& position)
{
    return Step(fileNo, key, record, position, CurrentStore().Previous(KeyNumber(fileNo, key), record));
}

bool TCTreeDatabase::LastRecord(int16_t fileNo, const TKeySpec& key, void* record, int32_t& position)
{
    return Step(fileNo, key, record, position, CurrentStore().Last(KeyNumber(fileNo, key), record));
}

bool TCTreeDatabase::ReadFirst(int16_t fileNo, const TKeySpec& key, void* record, int32_t& position)
{
    return Step(fileNo, key, record, position, CurrentStore().First(KeyNumber(fileNo, key), record));
}

// The walk keeps its own contexts, so the test may read from the store without losing the walk's
// place. On true the record holds the match; on false it may hold the last record tested, no
// longer the caller's key.
bool TCTreeDatabase::Search(void* record, int16_t fileNo, const TKeySpec& key, int32_t& position, RecordTest test,
                            void* context, Direction direction)
{
    NoRecord(position);
    SearchWalk search{test, context, false};
    WalkPrefix(fileNo, key, record, true, TestRecord, &search, direction);
    return search.found;
}

bool TCTreeDatabase::SearchByKey(void* record, int16_t fileNo, const TKeySpec& key, int16_t, int32_t& position,
                                 RecordTest test, void* context)
{
    return Search(record, fileNo, key, position, test, context, Direction::kForward);
}

bool TCTreeDatabase::SearchByKeyBackward(void* record, int16_t fileNo, const TKeySpec& key, int16_t,
                                         int32_t& position, RecordTest test, void* context)
{
    return Search(record, fileNo, key, position, test, context, Direction::kBackward);
}

// The operations here do not set position again after this call, so -1 comes back on success too;
// the return value or a failure tells the outcome.
void TCTreeDatabase::NoRecord(int32_t& position)
{
    position = -1;
}

// The callback deletes through the store directly and not through DeleteCurrent of this class, so
// the cache is emptied around the walk, not for each record.
void TCTreeDatabase::DeleteAllRecords(int16_t fileNo)
{
    EmptyPositionCache();
    DeleteWalk walk{&CurrentStore(), fileNo};
    const TKeySpec everything{1, 0, 0, false};
    EachRecord(fileNo, everything, 0, fKeyBuffer1.data(), false, DeleteCurrentRecord, &walk);
    EmptyPositionCache();
}
