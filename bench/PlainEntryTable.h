// Plain SQLite holding account-entry record images under the thirteen keys
// of the entries' data file: the id unique, the others with duplicates,
// each of those indexes ending in the row's position as the store's
// duplicate keys do. The keys are the image's bytes at the segments of the
// file's keys (the image begins two bytes before the stored record), the
// numbers among them big-endian (a signed one with its sign bit flipped) so
// that each index orders its rows as the file's key does: by number, not by
// the bytes of a little-endian word. The page cache is the store's
// (32 MiB), so that the comparison is of the work done, not of the cache.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "PlainSqlite.h"
#include "UKontoeintrag.h"

namespace benchdb {

// A key segment: image offset, length, and how its bytes order.
struct EntryKeySegment {
    enum class Kind { kBytes, kNumber, kSignedNumber };
    int offset;
    int length;
    Kind kind = Kind::kNumber;
};

// The segments of the entries' thirteen keys.
inline const std::vector<std::vector<EntryKeySegment>>& EntryKeySegments()
{
    using K = EntryKeySegment::Kind;
    static const std::vector<std::vector<EntryKeySegment>> segments{
        {{2, 4, K::kBytes}},
        {{20, 4, K::kBytes}},
        {{16, 4}, {6, 2}, {8, 2}, {528, 4}},
        {{16, 4}, {6, 2}, {528, 4}},
        {{16, 4}, {8, 2}, {528, 4}},
        {{16, 4}, {528, 4}},
        {{6, 2}, {8, 2}, {528, 4}},
        {{6, 2}, {528, 4}},
        {{8, 2}, {528, 4}},
        {{528, 4}},
        {{560, 2}, {528, 4}},
        {{16, 4}, {20, 4}, {528, 4}, {24, 4}},
        {{16, 4}, {20, 4}, {1482, 4, K::kSignedNumber}, {1486, 4, K::kSignedNumber}},
    };
    return segments;
}

// Appends the segment's bytes to the key in the order of its kind (the
// numbers of the image are little-endian).
inline void AppendKeySegment(std::vector<uint8_t>& key, const uint8_t* image, const EntryKeySegment& segment)
{
    const uint8_t* from = image + segment.offset;
    if (segment.kind == EntryKeySegment::Kind::kBytes) {
        key.insert(key.end(), from, from + segment.length);
        return;
    }
    const size_t first = key.size();
    for (int i = segment.length - 1; i >= 0; --i)
        key.push_back(from[i]);
    if (segment.kind == EntryKeySegment::Kind::kSignedNumber)
        key[first] ^= 0x80;
}

class PlainEntryTable {
public:
    explicit PlainEntryTable(PlainSqlite& db) : fDatabase(db)
    {
        const size_t keys = EntryKeySegments().size();
        std::string columns, values, indexes;
        for (size_t k = 1; k <= keys; ++k) {
            const std::string column = "k" + std::to_string(k);
            columns += ", " + column + " BLOB";
            values += ", ?" + std::to_string(k + 1);
            indexes += k == 1 ? "CREATE UNIQUE INDEX e1 ON entries (k1);"
                              : "CREATE INDEX e" + std::to_string(k) + " ON entries (" + column + ", pos);";
        }
        fDatabase.Exec(("PRAGMA synchronous=FULL; PRAGMA cache_size=-32768; CREATE TABLE entries (pos INTEGER PRIMARY KEY, image BLOB NOT NULL" +
                        columns + ");" + indexes)
                           .c_str());
        std::string names;
        for (size_t k = 1; k <= keys; ++k)
            names += ", k" + std::to_string(k);
        fInsert = fDatabase.Prepare(("INSERT INTO entries (image" + names + ") VALUES (?1" + values + ")").c_str());
    }
    ~PlainEntryTable() { sqlite3_finalize(fInsert); }
    PlainEntryTable(const PlainEntryTable&) = delete;
    PlainEntryTable& operator=(const PlainEntryTable&) = delete;

    // The images inserted in one transaction; false on the first failure.
    bool InsertAll(const std::vector<std::vector<uint8_t>>& images)
    {
        if (!fInsert || !fDatabase.Exec("BEGIN"))
            return false;
        const auto& segments = EntryKeySegments();
        std::vector<std::vector<uint8_t>> keys(segments.size());
        for (const auto& image : images) {
            const uint8_t* p = image.data();
            sqlite3_bind_blob(fInsert, 1, p, kKontoeintragRecordLength, SQLITE_STATIC);
            for (size_t k = 0; k < segments.size(); ++k) {
                keys[k].clear();
                for (const EntryKeySegment& segment : segments[k])
                    AppendKeySegment(keys[k], p, segment);
                sqlite3_bind_blob(fInsert, int(k + 2), keys[k].data(), int(keys[k].size()), SQLITE_STATIC);
            }
            if (!fDatabase.StepDone(fInsert))
                return false;
        }
        return fDatabase.Exec("COMMIT");
    }

private:
    PlainSqlite& fDatabase;
    sqlite3_stmt* fInsert = nullptr;
};

} // namespace benchdb
