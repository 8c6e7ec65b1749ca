// Plain SQLite as the database benchmarks' comparison: a new database file
// in the scratch folder and every step checked. A comparison that silently
// read nothing would print a meaningless ratio, so the first failure is
// kept with SQLite's message for the benchmark to stop with.
#pragma once

#include <sqlite3.h>

#include <string>

#include "BenchDatabase.h"

namespace benchdb {

class PlainSqlite {
public:
    // A new database of the name in the scratch folder, in WAL mode.
    explicit PlainSqlite(const std::string& name)
    {
        const std::string path = Folder() + "/" + name;
        RemoveDatabase(path);
        if (Check(sqlite3_open(path.c_str(), &fDatabase), SQLITE_OK))
            Exec("PRAGMA journal_mode=WAL");
    }
    ~PlainSqlite() { sqlite3_close(fDatabase); }
    PlainSqlite(const PlainSqlite&) = delete;
    PlainSqlite& operator=(const PlainSqlite&) = delete;

    // True when the result is the expected one; else the failure is kept.
    bool Check(int result, int expected)
    {
        if (result == expected)
            return true;
        if (fError.empty())
            fError = "plain SQLite: " + std::string(fDatabase ? sqlite3_errmsg(fDatabase) : "no database");
        return false;
    }
    bool Exec(const char* sql) { return Ok() && Check(sqlite3_exec(fDatabase, sql, nullptr, nullptr, nullptr), SQLITE_OK); }
    // The statement, or null when it does not prepare; the caller
    // finalizes it.
    sqlite3_stmt* Prepare(const char* sql)
    {
        sqlite3_stmt* statement = nullptr;
        if (Ok() && !Check(sqlite3_prepare_v2(fDatabase, sql, -1, &statement, nullptr), SQLITE_OK)) {
            sqlite3_finalize(statement);
            statement = nullptr;
        }
        return statement;
    }
    // Steps an insert (or any statement without rows) and resets it.
    bool StepDone(sqlite3_stmt* statement)
    {
        const bool done = Check(sqlite3_step(statement), SQLITE_DONE);
        sqlite3_reset(statement);
        return done;
    }

    // Steps the query through its rows, `each` called on every one, and
    // resets it; false when it ended on an error.
    template <typename Each>
    bool ReadAll(sqlite3_stmt* query, Each each)
    {
        int result = SQLITE_ROW;
        while ((result = sqlite3_step(query)) == SQLITE_ROW)
            each(query);
        sqlite3_reset(query);
        return Check(result, SQLITE_DONE);
    }

    bool Ok() const { return fError.empty(); }
    const std::string& Error() const { return fError; }

private:
    sqlite3* fDatabase = nullptr;
    std::string fError;
};

} // namespace benchdb
