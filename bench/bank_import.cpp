// The bank directory's import at first start: every main-office record of
// the directory built beside the program (from the edition the check-digit
// library's bank table is made of) read from its file and stored as banks
// into an empty database, beside plain SQLite reading the same file and
// inserting the same 110-byte records into a table with the same four
// indexes (bank code unique; name and seat, seat and BIC with duplicates),
// in one transaction each.
//
// Target: the import within 1.5 times plain SQLite.
#include <benchmark/benchmark.h>

#include <sqlite3.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "UBank.h"
#include "UBankImport.h"
#include "BenchDatabase.h"
#include "UCTreeDatabase.h"
#include "UEntity.h"
#include "UKeyedStore.h"
#include "UXMLUtils.h"
#include "files/FileSpecs.h"
#include "resources/ResourceManager.h"

namespace {

// Times two ways of filling an empty store from the same directory file. Each pass makes a new
// database with the clock stopped, then measures reading and storing, and closes the database with
// the clock stopped again. One side calls ReplaceBankDirectory; the other loads the file into a
// string, from which PlainImport builds the records and keys itself. Both report how many banks
// they stored, which shows whether they did equal work.
void StartUnits()
{
    benchdb::StartEntityUnits([] {});
}

files::FSSpec DirectorySpec()
{
    files::FSSpec spec{};
    files::MakeFSSpec(ZENTAVO_BANK_DIRECTORY_FILE, spec);
    return spec;
}

void BM_ImportIntoEmptyDatabase(benchmark::State& state)
{
    StartUnits();
    const files::FSSpec directory = DirectorySpec();
    // Read once before the loop, so this separate look at the file is not measured.
    const uint32_t version = ReadBankDirectoryVersion(directory).number;
    int64_t banks = 0;
    for (auto _ : state) {
        state.PauseTiming();
        TCTreeDatabase* database = benchdb::OpenNewDatabase("Banken.zdb");
        state.ResumeTiming();
        banks = ReplaceBankDirectory(directory, version).stored;
        state.PauseTiming();
        database->Free();
        state.ResumeTiming();
    }
    state.counters["banks"] = double(banks);
    state.SetItemsProcessed(state.iterations() * banks);
}
BENCHMARK(BM_ImportIntoEmptyDatabase)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Upper case folded onto lower case, as the schema's alternate sequence
// does for the name and seat keys.
void Fold(uint8_t* bytes, size_t length)
{
    // Only the letters A to Z change; bytes from 0x80 up, such as accented letters, keep their
    // value.
    for (size_t i = 0; i < length; ++i)
        if (bytes[i] >= 'A' && bytes[i] <= 'Z')
            bytes[i] = uint8_t(bytes[i] - 'A' + 'a');
}

int64_t PlainImport(sqlite3* db, const std::string& text)
{
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO banks (code, namekey, sitzkey, bic, image) VALUES (?1, ?2, ?3, ?4, ?5)", -1,
                       &insert, nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    int64_t stored = 0;
    size_t start = 0;
    // CR, LF and CR LF all end a line: in "A\r\nB" the LF leaves an empty line that is skipped,
    // and B ends at the end of the text, after which start is 5 and the loop stops.
    while (start < text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos)
            end = text.size();
        if (end > start) {
            std::string_view line(text.data() + start, end - start);
            std::string_view fields[5];
            // Missing fields stay empty and fields after the fifth are ignored.
            for (int n = 0; n < 5; ++n) {
                const size_t tab = line.find('\t');
                fields[n] = line.substr(0, tab);
                line = tab == std::string_view::npos ? std::string_view() : line.substr(tab + 1);
            }
            uint8_t image[kBankRecordLength] = {};
            const int32_t code = std::atoi(std::string(fields[0]).c_str());
            std::memcpy(image + 2, &code, 4);
            // Each text is cut one byte short of its slot, so the zeroed image keeps a terminating
            // 0: the name fills at most bytes 6 to 56, and the seat starts at 58.
            std::memcpy(image + 6, fields[1].data(), std::min<size_t>(fields[1].size(), 51));
            std::memcpy(image + 58, fields[2].data(), std::min<size_t>(fields[2].size(), 31));
            std::memcpy(image + 90, fields[3].data(), std::min<size_t>(fields[3].size(), 7));
            std::memcpy(image + 98, fields[4].data(), std::min<size_t>(fields[4].size(), 11));
            // Most significant byte first, so that SQLite's bytewise blob order is the numeric
            // order: 10000000 becomes 00 98 96 80. The image holds the code in host order.
            const uint8_t key[4] = {uint8_t(code >> 24), uint8_t(code >> 16), uint8_t(code >> 8), uint8_t(code)};
            uint8_t nameKey[84], sitzKey[32];
            // These 84 bytes span the name slot (52) and the seat slot (32), so equal names sort
            // by seat. Folding works on copies and leaves the image's case alone.
            std::memcpy(nameKey, image + 6, 84);
            std::memcpy(sitzKey, image + 58, 32);
            Fold(nameKey, sizeof nameKey);
            Fold(sitzKey, sizeof sitzKey);
            // SQLITE_STATIC makes no copy, so these buffers must live until the step below is
            // done.
            sqlite3_bind_blob(insert, 1, key, 4, SQLITE_STATIC);
            sqlite3_bind_blob(insert, 2, nameKey, 84, SQLITE_STATIC);
            sqlite3_bind_blob(insert, 3, sitzKey, 32, SQLITE_STATIC);
            sqlite3_bind_blob(insert, 4, image + 98, 12, SQLITE_STATIC);
            sqlite3_bind_blob(insert, 5, image, kBankRecordLength, SQLITE_STATIC);
            // A repeated bank code breaks the UNIQUE rule: that row is not counted, and the rows
            // before it stay in the transaction.
            if (sqlite3_step(insert) == SQLITE_DONE)
                ++stored;
            sqlite3_reset(insert);
        }
        start = end + 1;
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_finalize(insert);
    return stored;
}

void BM_PlainInsertIntoEmptyTable(benchmark::State& state)
{
    int64_t banks = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string path = benchdb::Folder() + "/plain.db";
        benchdb::RemoveDatabase(path);
        sqlite3* db = nullptr;
        sqlite3_open(path.c_str(), &db);
        // UNIQUE brings an index of its own, which makes four with the three created here.
        sqlite3_exec(db,
                     "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
                     "CREATE TABLE banks (pos INTEGER PRIMARY KEY, code BLOB NOT NULL UNIQUE,"
                     " namekey BLOB NOT NULL, sitzkey BLOB NOT NULL, bic BLOB NOT NULL, image BLOB NOT NULL);"
                     "CREATE INDEX banks_name ON banks (namekey, pos);"
                     "CREATE INDEX banks_sitz ON banks (sitzkey, pos);"
                     "CREATE INDEX banks_bic ON banks (bic, pos);",
                     nullptr, nullptr, nullptr);
        state.ResumeTiming();
        // Reading the file is measured here too; binary mode leaves the line ends as they are.
        std::ifstream in(ZENTAVO_BANK_DIRECTORY_FILE, std::ios::binary);
        const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        banks = PlainImport(db, text);
        state.PauseTiming();
        sqlite3_close(db);
        state.ResumeTiming();
    }
    state.counters["banks"] = double(banks);
    state.SetItemsProcessed(state.iterations() * banks);
}
BENCHMARK(BM_PlainInsertIntoEmptyTable)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
