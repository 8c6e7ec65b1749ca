// The list layouts a test's views store and load: display and column
// records per file in memory, found by the bytes after the record's first
// two (the user, the list kind and the number).
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#include "UEntityView.h"
#include "UFailure.h"

namespace listlayouttest {

// Holds records as raw byte vectors, one list per file number in the order they were added.
// Reading, searching, rewriting and deleting share one match: `key.significantBytes` bytes from
// offset 2 on, so a shorter key matches a wider group of records. The record size is fixed when a
// record is added, and later copies use that stored size, so callers must pass a buffer of the
// file's own record type.
class LayoutStore : public EntityListDatabase {
public:
    bool IsReadOnly() override { return false; }
    bool ReadRecord(int16_t fileNo, const KeyDescription& key, void* record) override
    {
        for (const auto& stored : files[fileNo])
            if (std::memcmp(stored.data() + 2, static_cast<uint8_t*>(record) + 2, key.significantBytes) == 0) {
                // Overwrites the whole buffer that carried the key, including its first two bytes;
                // without a match the buffer stays untouched.
                std::memcpy(record, stored.data(), stored.size());
                return true;
            }
        return false;
    }
    // Visits equal keys only, in insertion order, until `test` returns false. `test` must not add
    // or delete records of the same file, as the loop is iterating over that vector.
    void SearchGreaterEqual(int16_t fileNo, const KeyDescription& key, const void* record, RecordTest test,
                            void* context) override
    {
        for (const auto& stored : files[fileNo])
            if (std::memcmp(stored.data() + 2, static_cast<const uint8_t*>(record) + 2, key.significantBytes) == 0 &&
                !test(stored.data(), context))
                return;
    }
    void RewriteRecord(int16_t fileNo, const KeyDescription& key, const void* record) override
    {
        for (auto& stored : files[fileNo])
            if (std::memcmp(stored.data() + 2, static_cast<const uint8_t*>(record) + 2, key.significantBytes) == 0) {
                std::memcpy(stored.data(), record, stored.size());
                return;
            }
        Failure(101, 0);
    }
    // Duplicates are kept: reading and rewriting then reach only the first, deleting removes them
    // all.
    void AddRecord(int16_t fileNo, const void* record) override
    {
        const size_t size = fileNo == kListColumnFile ? sizeof(ListColumnRecord) : sizeof(ListDisplaySettingsRecord);
        const auto* bytes = static_cast<const uint8_t*>(record);
        files[fileNo].emplace_back(bytes, bytes + size);
    }
    void DeleteRecordsByKey(int16_t fileNo, const KeyDescription& key, const void* record) override
    {
        std::erase_if(files[fileNo], [&](const std::vector<uint8_t>& stored) {
            return std::memcmp(stored.data() + 2, static_cast<const uint8_t*>(record) + 2, key.significantBytes) == 0;
        });
    }
    void EachWindow(ViewProc, void*) override {}
    std::map<int16_t, std::vector<std::vector<uint8_t>>> files;
};

} // namespace listlayouttest
