// Plain SQLite holding account-entry record images as the entries' data
// file keys them: the id unique, the account-kind-date, date, kind-date and
// top-level keys and the collector key with duplicates, each index ending
// in the row's position as the store's duplicate keys do, and the
// collector index standing in for the file's remaining keys.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "PlainSqlite.h"
#include "UKontoeintrag.h"

namespace benchdb {

// The key bytes as the store's segments take them from the image.
inline std::vector<uint8_t> EntryKeyOf(const uint8_t* image, std::initializer_list<std::pair<int, int>> segments)
{
    std::vector<uint8_t> key;
    for (const auto& [offset, length] : segments)
        key.insert(key.end(), image + offset, image + offset + length);
    return key;
}

class PlainEntryTable {
public:
    explicit PlainEntryTable(PlainSqlite& db) : fDatabase(db)
    {
        std::string schema = "PRAGMA synchronous=FULL;"
                             "CREATE TABLE entries (pos INTEGER PRIMARY KEY, id BLOB NOT NULL UNIQUE,"
                             " k4 BLOB, k10 BLOB, k11 BLOB, k12 BLOB, sammler BLOB, image BLOB NOT NULL);"
                             "CREATE INDEX e4 ON entries (k4, pos); CREATE INDEX e10 ON entries (k10, pos);"
                             "CREATE INDEX e11 ON entries (k11, pos); CREATE INDEX e12 ON entries (k12, pos);";
        for (int filler = 2; filler <= 9; ++filler)
            if (filler != 4)
                schema += "CREATE INDEX f" + std::to_string(filler) + " ON entries (sammler, pos);";
        fDatabase.Exec(schema.c_str());
        fInsert = fDatabase.Prepare("INSERT INTO entries (id, k4, k10, k11, k12, sammler, image)"
                                    " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
    }
    ~PlainEntryTable() { sqlite3_finalize(fInsert); }
    PlainEntryTable(const PlainEntryTable&) = delete;
    PlainEntryTable& operator=(const PlainEntryTable&) = delete;

    // The images inserted in one transaction; false on the first failure.
    bool InsertAll(const std::vector<std::vector<uint8_t>>& images)
    {
        if (!fInsert || !fDatabase.Exec("BEGIN"))
            return false;
        for (const auto& image : images) {
            const uint8_t* p = image.data();
            const auto id = EntryKeyOf(p, {{2, 4}});
            const auto k4 = EntryKeyOf(p, {{16, 4}, {6, 2}, {528, 4}});
            const auto k10 = EntryKeyOf(p, {{528, 4}});
            const auto k11 = EntryKeyOf(p, {{560, 2}, {528, 4}});
            const auto k12 = EntryKeyOf(p, {{16, 4}, {20, 4}, {528, 4}, {24, 4}});
            const auto sammler = EntryKeyOf(p, {{20, 4}});
            sqlite3_bind_blob(fInsert, 1, id.data(), int(id.size()), SQLITE_STATIC);
            sqlite3_bind_blob(fInsert, 2, k4.data(), int(k4.size()), SQLITE_STATIC);
            sqlite3_bind_blob(fInsert, 3, k10.data(), int(k10.size()), SQLITE_STATIC);
            sqlite3_bind_blob(fInsert, 4, k11.data(), int(k11.size()), SQLITE_STATIC);
            sqlite3_bind_blob(fInsert, 5, k12.data(), int(k12.size()), SQLITE_STATIC);
            sqlite3_bind_blob(fInsert, 6, sammler.data(), int(sammler.size()), SQLITE_STATIC);
            sqlite3_bind_blob(fInsert, 7, p, kKontoeintragRecordLength, SQLITE_STATIC);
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
