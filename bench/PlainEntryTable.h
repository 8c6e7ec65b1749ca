// Plain SQLite holding account-entry record images under the thirteen keys
// of the entries' data file: the id unique, the others with duplicates,
// each of those indexes ending in the row's position as the store's
// duplicate keys do. The keys are the image's bytes at the segments of the
// file's keys (the image begins two bytes before the stored record). The
// page cache is the store's (32 MiB), so that the comparison is of the work
// done, not of the cache.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "PlainSqlite.h"
#include "UKontoeintrag.h"

namespace benchdb {

// The segments (image offset, length) of the entries' thirteen keys.
inline const std::vector<std::vector<std::pair<int, int>>>& EntryKeySegments()
{
    static const std::vector<std::vector<std::pair<int, int>>> segments{
        {{2, 4}},
        {{20, 4}},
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
        {{16, 4}, {20, 4}, {1482, 4}, {1486, 4}},
    };
    return segments;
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
                for (const auto& [offset, length] : segments[k])
                    keys[k].insert(keys[k].end(), p + offset, p + offset + length);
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
