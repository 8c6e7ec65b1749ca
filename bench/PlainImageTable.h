// The plain SQLite side of the database benchmarks: the record images in
// one table beside a key column, ordered by an index over (key, position)
// as the store's duplicates indexes are, filled in one transaction.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <vector>

#include "BenchDatabase.h"

namespace benchdb {

// Table "images" (pos, k, image) in the scratch file of the name; `keyOf`
// gives the key bytes of an image. The caller closes the database.
template <typename KeyOf>
sqlite3* OpenPlainImageTable(const std::string& name, const std::vector<std::vector<uint8_t>>& images, KeyOf keyOf)
{
    const std::string path = Folder() + "/" + name;
    RemoveDatabase(path);
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db,
                 "PRAGMA journal_mode=WAL; CREATE TABLE images (pos INTEGER PRIMARY KEY, k BLOB, image BLOB);"
                 "CREATE INDEX images_k ON images (k, pos);",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO images (k, image) VALUES (?1, ?2)", -1, &insert, nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (const auto& image : images) {
        const auto key = keyOf(image.data());
        sqlite3_bind_blob(insert, 1, key.data(), int(key.size()), SQLITE_STATIC);
        sqlite3_bind_blob(insert, 2, image.data(), int(image.size()), SQLITE_STATIC);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_finalize(insert);
    return db;
}

} // namespace benchdb
