// The database object's record operations: adding, reading, rewriting and
// deleting records of a data file, reads by ordinal with a cache for
// sequential access, counts of key ranges, walks over a key, a prefix or a
// range with a procedure per record, and searches with a test function.
//
// Every operation works on the current store instance (TKeyedStore::Current)
// and turns a store error into a failure (error = the store's result,
// message DatabaseErrorMessage). Key bounds are built from a record image:
// the low bound with position 0 and every key byte from the prefix length
// on set to 0x00, the high bound with position -1 and those bytes 0xFF, so
// that [low, high] holds exactly the keys that share the record's prefix.
#pragma once

#include <array>
#include <cstdint>

#include "UObject.h"
#include "UStoreDefinitions.h"

constexpr int32_t DatabaseErrorMessage = static_cast<int32_t>(0xFF000000u);

// Fails with `code` and DatabaseErrorMessage unless it is 0.
void FailStoreError(int32_t code);
// The current store instance's record-level and key-level last errors; -1
// without an instance.
int16_t CTreeInstanceError();
int16_t CTreeInstanceISAMError();

// proc(record, keyNumber, context): true goes on.
using RecordProc = bool (*)(void* record, int16_t keyNumber, void* context);
// test(record, context): true when found.
using RecordTest = bool (*)(const void* record, void* context);

class TCTreeDatabase : public TMAObject {
    MA_DECLARE_CLASS(TCTreeDatabase)

public:
    TCTreeDatabase() = default;

    virtual void AddRecord(int16_t fileNo, int32_t& position, const void* record);
    virtual void ReadRecord(int16_t fileNo, const TKeySpec& key, int16_t lockMode, int32_t& position, void* record);
    virtual void RewriteRecord(int16_t fileNo, const TKeySpec& key, void* readBuffer, const void* newRecord);
    virtual void RewriteCurrent(int16_t fileNo, const void* record);
    virtual void DeleteRecord(int16_t fileNo, const TKeySpec& key, void* buffer);
    virtual void DeleteRecordsByKey(int16_t fileNo, const TKeySpec& key, bool raiseErrors, void* record);
    virtual void ReadRecordAtIndex(int32_t n, int16_t fileNo, const TKeySpec& key, int16_t lockMode,
                                   int32_t& position, void* record);
    virtual void ReadRecordAtIndexMatching(int32_t n, int16_t fileNo, const TKeySpec& key, int16_t lockMode,
                                           int32_t& position, void* record, const void* pattern);
    virtual int32_t IndexOfRecord(int16_t fileNo, const TKeySpec& findKey, void* record, const TKeySpec& orderKey);
    virtual int32_t RecordCount(int16_t fileNo);
    virtual int32_t CountMatching(int16_t fileNo, const TKeySpec& key, const void* record);
    virtual int32_t CountBetween(int16_t fileNo, const TKeySpec& key, const void* lowRecord, const void* highRecord);
    virtual void EachRecord(int16_t fileNo, const TKeySpec& key, int16_t lockMode, void* record, bool nestedSafe,
                            RecordProc proc, void* context);
    virtual void EachRecordBackward(int16_t fileNo, const TKeySpec& key, int16_t lockMode, void* record,
                                    bool nestedSafe, RecordProc proc, void* context);
    virtual void SearchGreaterEqual(int16_t fileNo, const TKeySpec& key, int16_t lockMode, void* record,
                                    bool nestedSafe, RecordProc proc, void* context);
    virtual void SearchLessEqual(int16_t fileNo, const TKeySpec& key, int16_t lockMode, void* record,
                                 bool nestedSafe, RecordProc proc, void* context);
    virtual void EachInRange(void* lowRecord, const void* highRecord, int16_t fileNo, const TKeySpec& key,
                             int16_t lockMode, bool nestedSafe, RecordProc proc, void* context);
    virtual void EachInRangeBackward(void* lowRecord, const void* highRecord, int16_t fileNo, const TKeySpec& key,
                                     int16_t lockMode, bool nestedSafe, RecordProc proc, void* context);
    virtual bool ReadNext(int16_t fileNo, const TKeySpec& key, void* record, int32_t& position);
    virtual bool ReadPrevious(int16_t fileNo, const TKeySpec& key, void* record, int32_t& position);
    virtual bool LastRecord(int16_t fileNo, const TKeySpec& key, void* record, int32_t& position);
    virtual bool ReadFirst(int16_t fileNo, const TKeySpec& key, void* record, int32_t& position);
    virtual bool SearchByKey(void* record, int16_t fileNo, const TKeySpec& key, int16_t lockMode, int32_t& position,
                             RecordTest test, void* context);
    virtual bool SearchByKeyBackward(void* record, int16_t fileNo, const TKeySpec& key, int16_t lockMode,
                                     int32_t& position, RecordTest test, void* context);
    virtual void NoRecord(int32_t& position);
    virtual void DeleteAllRecords(int16_t fileNo);

protected:
    using KeyBuffer = std::array<uint8_t, kKeyBufferSize>;

    void EmptyPositionCache();

    KeyBuffer fKeyBuffer1{};
    KeyBuffer fKeyBuffer2{};
    int32_t fCacheIndex = 0;
    int32_t fCachePosition = 0;
    int16_t fCacheKeyNo = 0;
    bool fCacheInBuffer3 = true;
    size_t fCacheKeyLength = 0;
    KeyBuffer fKeyBuffer3{};
    KeyBuffer fKeyBuffer4{};

private:
    enum class Direction { kForward, kBackward };
    size_t BuildBound(int16_t keyNo, const TKeySpec& key, const void* record, bool high, KeyBuffer& buffer);
    void Walk(int16_t fileNo, const TKeySpec& key, void* record, bool nestedSafe, RecordProc proc, void* context,
              Direction direction, int32_t limit, bool endFails);
    void WalkAll(int16_t fileNo, const TKeySpec& key, void* record, bool nestedSafe, RecordProc proc, void* context,
                 Direction direction);
    void WalkPrefix(int16_t fileNo, const TKeySpec& key, void* record, bool nestedSafe, RecordProc proc,
                    void* context, Direction direction);
    void WalkRange(void* lowRecord, const void* highRecord, int16_t fileNo, const TKeySpec& key, bool nestedSafe,
                   RecordProc proc, void* context, Direction direction);
    bool Step(int16_t fileNo, const TKeySpec& key, void* record, int32_t& position, int16_t result);
    bool Search(void* record, int16_t fileNo, const TKeySpec& key, int32_t& position, RecordTest test,
                void* context, Direction direction);
};
