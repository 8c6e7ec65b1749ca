// A small member file for the store's tests, the store set up around it in
// a temporary folder, and the tests' own key builder for it.
//
// Record (26 bytes): 2 store bytes, id (4 bytes, big-endian, so keys sort
// by number), name (6 bytes), group (2 bytes), payload (12 bytes).
// Key 11: id, unique. Key 12: name through the alternate sequence, with
// duplicates. Key 13: group, name through the alternate sequence, id;
// unique. The alternate sequence folds upper case onto lower case, so
// "abc" and "ABC" make the same key bytes.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>
#include <memory>
#include <vector>

#include <unistd.h>

#include "ProgramOutput.h"
#include "TestFiles.h"
#include "UCTreeDatabase.h"
#include "UFailure.h"
#include "UKeyedStore.h"

namespace storetest {

constexpr int16_t kFile = 10;
constexpr int16_t kRecordLength = 26;
constexpr int16_t kIdKey = 11, kNameKey = 12, kGroupKey = 13;
constexpr const char* kInstance = "Zentavo";

using Record = std::array<uint8_t, kRecordLength>;
using Key = std::vector<uint8_t>;

inline Record MakeRecord(uint32_t id, const std::string& name, uint16_t group, uint32_t payload = 0)
{
    Record record{};
    record[2] = uint8_t(id >> 24);
    record[3] = uint8_t(id >> 16);
    record[4] = uint8_t(id >> 8);
    record[5] = uint8_t(id);
    std::memcpy(record.data() + 6, name.data(), std::min<size_t>(name.size(), 6));
    record[12] = uint8_t(group >> 8);
    record[13] = uint8_t(group);
    std::memcpy(record.data() + 14, &payload, sizeof payload);
    return record;
}

inline uint32_t IdOf(const uint8_t* record)
{
    return uint32_t(record[2]) << 24 | uint32_t(record[3]) << 16 | uint32_t(record[4]) << 8 | record[5];
}

inline uint32_t PayloadOf(const uint8_t* record)
{
    uint32_t payload;
    std::memcpy(&payload, record + 14, sizeof payload);
    return payload;
}

inline std::array<uint16_t, 256> FoldingSequence()
{
    std::array<uint16_t, 256> weights{};
    for (int i = 0; i < 256; ++i)
        weights[size_t(i)] = uint16_t(i >= 'A' && i <= 'Z' ? i - 'A' + 'a' : i);
    return weights;
}

// The tests' own key builder: independent of the store's segment tables.
inline Key ModelKey(int16_t keyNo, const uint8_t* record, int32_t position)
{
    auto fold = [](uint8_t c) { return uint8_t(std::tolower(c)); };
    Key key;
    if (keyNo == kIdKey) {
        key.assign(record + 2, record + 6);
    } else if (keyNo == kNameKey) {
        for (int i = 6; i < 12; ++i)
            key.push_back(fold(record[i]));
        const auto p = uint32_t(position);
        key.insert(key.end(), {uint8_t(p >> 24), uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)});
    } else {
        key.assign(record + 12, record + 14);
        for (int i = 6; i < 12; ++i)
            key.push_back(fold(record[i]));
        key.insert(key.end(), record + 2, record + 6);
    }
    return key;
}

// Low and high bound of a record's prefix, built as the record operations
// describe them.
inline Key ModelBound(int16_t keyNo, const uint8_t* record, int16_t prefixLength, bool high)
{
    Key key = ModelKey(keyNo, record, high ? -1 : 0);
    for (size_t i = size_t(std::max<int16_t>(prefixLength, 0)); i < key.size(); ++i)
        key[i] = high ? 0xFF : 0x00;
    return key;
}

inline void SetIndex(TIndexDefinition& index, TISEGResource* segments, int16_t count, bool duplicates)
{
    index.segmentCount = count;
    index.segments = segments;
    index.duplicates = duplicates ? 1 : 0;
    index.keyLength = int16_t(IndexKeyLength(index));
}

inline void SetFile(TFileDefinition& file, const char* name, int16_t fileNo, TIndexDefinition* indexes, int16_t count)
{
    file.name = name;
    file.fileNo = fileNo;
    file.recordLength = kRecordLength;
    file.indexCount = count;
    file.indexes = indexes;
}

struct Schema {
    TISEGResource idSegments[1] = {{2, 4, kSegmentBytes}};
    TISEGResource nameSegments[1] = {{6, 6, kSegmentAlternateSequence}};
    TISEGResource groupSegments[3] = {{12, 2, kSegmentBytes}, {6, 6, kSegmentAlternateSequence}, {2, 4, kSegmentBytes}};
    TIndexDefinition indexes[3];
    TFileDefinition file;

    Schema()
    {
        SetIndex(indexes[0], idSegments, 1, false);
        SetIndex(indexes[1], nameSegments, 1, true);
        SetIndex(indexes[2], groupSegments, 3, false);
        SetFile(file, "Records", kFile, indexes, 3);
    }
};

// Registers the instance, starts it and creates (or opens) the database
// file with the test member; stops and unregisters at the end.
class StoreSession {
public:
    explicit StoreSession(const std::string& path, bool create = true) : fPath(path)
    {
        TKeyedStore::RegisterInstance(kInstance);
        fStore = TKeyedStore::Current();
        fStore->Start();
        if (create) {
            fResult = fStore->CreateHost(1, path, 0, kStoreOpenReadWrite);
            if (fResult == kStoreOK)
                fResult = fStore->CreateMember(fSchema.file);
            const auto weights = FoldingSequence();
            if (fResult == kStoreOK)
                fResult = fStore->SetAlternateSequence(kNameKey, weights.data());
            if (fResult == kStoreOK)
                fResult = fStore->SetAlternateSequence(kGroupKey, weights.data());
        } else {
            fResult = fStore->OpenHost(1, path, kStoreOpenReadWrite);
            if (fResult == kStoreOK)
                fResult = fStore->OpenMember(fSchema.file);
        }
    }
    ~StoreSession()
    {
        fStore->Stop();
        TKeyedStore::UnregisterInstance(kInstance);
    }
    StoreSession(const StoreSession&) = delete;
    StoreSession& operator=(const StoreSession&) = delete;

    int16_t Result() const { return fResult; }
    TKeyedStore& Store() { return *fStore; }
    const TFileDefinition& Definition() const { return fSchema.file; }

private:
    std::string fPath;
    Schema fSchema;
    TKeyedStore* fStore = nullptr;
    int16_t fResult = 0;
};

struct DatabaseFree {
    void operator()(TCTreeDatabase* database) const { database->Free(); }
};
using Database = std::unique_ptr<TCTreeDatabase, DatabaseFree>;
inline Database NewDatabase()
{
    return Database(new TCTreeDatabase());
}

// The failure a call raises: error and message, or error -1 when none.
template <class Call>
TMAException FailureOf(Call call)
{
    try {
        call();
    } catch (...) {
        return CaughtFailure(std::current_exception());
    }
    return TMAException{-1, 0};
}

// The Debian sqlite3 program's answer to one statement on `path`.
inline std::string Sqlite3(const std::string& path, const std::string& sql)
{
    std::string out = OutputOf("/usr/bin/sqlite3 '" + path + "' \"" + sql + "\" 2>&1");
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

inline bool HaveSqlite3Program()
{
    return ::access("/usr/bin/sqlite3", X_OK) == 0;
}

} // namespace storetest
