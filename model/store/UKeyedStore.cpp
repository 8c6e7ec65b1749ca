#include "UKeyedStore.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <utility>

#include "files/SafeFile.h"

namespace {

struct StatementFinalizer {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

// Skips longer than this count their keys in the index alone.
constexpr int32_t kStoreLongSkip = 64;

// Table names are quoted identifiers; a quote inside is doubled.
std::string QuoteName(std::string_view name)
{
    std::string quoted = "\"";
    for (char c : name) {
        quoted += c;
        if (c == '"')
            quoted += '"';
    }
    return quoted + "\"";
}

// A member's records and keys: its data table holds each record's image
// and a column per key, and each key column has an index of its own. One
// statement writes a record with all its keys.
std::string DataTableName(const std::string& member)
{
    return "d:" + member;
}

std::string KeyIndexName(const std::string& member, int16_t i)
{
    return "k:" + member + ":" + std::to_string(i + 1);
}

std::string KeyColumnName(int16_t i)
{
    return "k" + std::to_string(i + 1);
}

std::string MemberName(const char* name)
{
    std::string_view full = name == nullptr ? std::string_view() : std::string_view(name);
    const size_t bang = full.rfind('!');
    return std::string(bang == std::string_view::npos ? full : full.substr(bang + 1));
}

struct StoreIndex {
    std::string table;
    int16_t fileNo = 0;
    TIndexDefinition definition;
    std::vector<TSegmentDefinition> segments;
    size_t keyLength = 0;
    uint16_t sequence[256];
    // The keys stand in a column of the member's data table (`column`) with
    // an index named `table`; a file of the earlier layout, open for
    // reading only, keeps them in a table of that name.
    std::string column;
    Statement first, last, greaterEqual, greater, lessEqual, less, between, count, skip;
    // The key a long skip ends before, counted over the index alone.
    Statement skipOver;
};

struct StoreMember {
    std::string name;
    std::string table;
    int16_t fileNo = 0;
    int16_t recordLength = 0;
    std::vector<int16_t> keyNos;
    Statement insert, remove, select, count, lastPosition;
    // The rewrite of the image with the key columns that changed, by the
    // set of changed keys (bit i for key i + 1; past 64 keys, all of them).
    std::map<uint64_t, Statement> updates;
    // Room for one record's keys, each at its offset, for the statement
    // that writes them.
    std::vector<uint8_t> keyBuffer;
    std::vector<size_t> keyOffsets;
    // The position the next record gets (the largest one stored plus one),
    // 0 when it must be looked up again.
    int64_t nextPosition = 0;
};

struct StoreCursor {
    int32_t position = 0;
    int16_t keyNo = 0;
    std::vector<uint8_t> key;
};

struct StoreContext {
    std::map<int16_t, StoreCursor> files;
    int32_t parent = 0;
};

std::span<const uint8_t> ColumnBlob(sqlite3_stmt* statement, int column)
{
    const void* data = sqlite3_column_blob(statement, column);
    const int size = sqlite3_column_bytes(statement, column);
    if (data == nullptr || size <= 0)
        return {};
    return {static_cast<const uint8_t*>(data), static_cast<size_t>(size)};
}

struct DatabaseCloser {
    void operator()(sqlite3* database) const { sqlite3_close_v2(database); }
};

// The engine's URI of a file: "%", "?" and "#" escaped, an absolute path
// behind an empty authority, so that no path is read as a host's name.
std::string FileUri(const std::string& path, const char* query)
{
    std::string uri = path.starts_with('/') ? "file://" : "file:";
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (const char c : path) {
        if (c == '%' || c == '?' || c == '#') {
            uri += '%';
            uri += kHex[uint8_t(c) >> 4];
            uri += kHex[uint8_t(c) & 15];
        } else {
            uri += c;
        }
    }
    return uri + query;
}

uint32_t BigEndian(const uint8_t* bytes, size_t count)
{
    uint32_t value = 0;
    for (size_t i = 0; i < count; ++i)
        value = value << 8 | bytes[i];
    return value;
}

// A database file holds the pages its header counts (a count the header
// keeps only while its change counter matches its own), unless a log
// beside it holds the rest. The engine reads what a cut file lacks as
// zeros, which its quick check does not always notice: a last page cut
// short keeps its structure.
std::string CutBeforeItsEnd(const std::string& path, uintmax_t size, bool logged)
{
    std::array<uint8_t, 100> header{};
    std::ifstream in(path, std::ios::binary);
    if (logged || size < header.size() || !in.read(reinterpret_cast<char*>(header.data()), header.size()) ||
        std::memcmp(header.data(), "SQLite format 3", 16) != 0)
        return {};
    uint32_t pageSize = BigEndian(&header[16], 2);
    if (pageSize == 1)
        pageSize = 65536;
    if (pageSize < 512 || pageSize > 65536 || (pageSize & (pageSize - 1)) != 0 ||
        BigEndian(&header[24], 4) != BigEndian(&header[92], 4))
        return {};
    const uintmax_t counted = uintmax_t(BigEndian(&header[28], 4)) * pageSize;
    if (size >= counted)
        return {};
    return "the file is shorter than its header counts (" + std::to_string(size) + " of " + std::to_string(counted) +
           " bytes)";
}

// Checks an existing host file without writing to it: the engine reads it
// read-only, and, when no log with content lies beside it, as an unchanging
// file, which leaves no log, shared-memory or journal file behind. With a
// log, the log's transactions belong to the file and are read too (its
// shared-memory file beside it, as any reader of a log has one).
TStoreDamage CheckHostFile(const std::string& path)
{
    using Kind = TStoreDamage::Kind;
    std::error_code error;
    const uintmax_t size = std::filesystem::file_size(path, error);
    if (error)
        return {Kind::kFinding, error.message()};
    if (size == 0)
        return {Kind::kEmptyFile, {}};
    const uintmax_t logSize = std::filesystem::file_size(path + "-wal", error);
    const bool logged = !error && logSize > 0;
    if (std::string cut = CutBeforeItsEnd(path, size, logged); !cut.empty())
        return {Kind::kFinding, std::move(cut)};
    sqlite3* opened = nullptr;
    const int rc = sqlite3_open_v2(FileUri(path, logged ? "?mode=ro" : "?immutable=1").c_str(), &opened,
                                   SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
    const std::unique_ptr<sqlite3, DatabaseCloser> database(opened);
    if (rc != SQLITE_OK)
        return {Kind::kFinding, opened != nullptr ? sqlite3_errmsg(opened) : sqlite3_errstr(rc)};
    auto prepare = [&](const char* sql) {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(opened, sql, -1, &statement, nullptr);
        return Statement(statement);
    };
    // The quick check reads every page and its structure; the first lines
    // of its findings tell what is wrong.
    const Statement check = prepare("PRAGMA quick_check");
    if (!check)
        return {Kind::kFinding, sqlite3_errmsg(opened)};
    std::string findings;
    int lines = 0;
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(check.get())) == SQLITE_ROW) {
        const auto* line = reinterpret_cast<const char*>(sqlite3_column_text(check.get(), 0));
        std::string_view text = line != nullptr ? line : "";
        // The first finding comes behind a line that names the database.
        if (text.starts_with("*** in database")) {
            const size_t end = text.find('\n');
            text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        }
        if (text.empty() || text == "ok" || ++lines > 3)
            continue;
        findings += (findings.empty() ? "" : "; ") + std::string(text);
    }
    if (step != SQLITE_DONE)
        return {Kind::kFinding, sqlite3_errmsg(opened)};
    if (!findings.empty())
        return {Kind::kFinding, findings};
    // Every file the store ever made has both of its own tables.
    const Statement tables = prepare("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name IN "
                                     "('store_resources', 'store_sequences')");
    if (!tables || sqlite3_step(tables.get()) != SQLITE_ROW)
        return {Kind::kFinding, sqlite3_errmsg(opened)};
    if (sqlite3_column_int(tables.get(), 0) != 2)
        return {Kind::kNoStoreTables, {}};
    return {};
}

} // namespace

// Everything that touches SQLite; the store itself keeps the results.
class TKeyedStoreEngine {
public:
    ~TKeyedStoreEngine() { CloseHost(); }

    int16_t OpenHost(int16_t fileNo, const std::string& path, bool readOnly)
    {
        if (fDatabase != nullptr)
            return kStoreBadArgument;
        const int flags = (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_NOMUTEX;
        if (sqlite3_open_v2(path.c_str(), &fDatabase, flags, nullptr) != SQLITE_OK) {
            CloseHost();
            return kStoreCannotOpen;
        }
        // A WAL that the engine deletes on close could take committed
        // transactions with it when the checkpoint before did not finish.
        int persist = 1;
        sqlite3_file_control(fDatabase, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
        fReadOnly = readOnly;
        // The first statement reads the file's header: a file that is not a
        // database fails here.
        if (Execute("SELECT count(*) FROM sqlite_master") != SQLITE_OK ||
            (!readOnly && (Execute("PRAGMA journal_mode=WAL") != SQLITE_OK ||
                           Execute("CREATE TABLE IF NOT EXISTS store_resources (type INTEGER NOT NULL, "
                                   "number INTEGER NOT NULL, data BLOB NOT NULL, PRIMARY KEY (type, number))") !=
                               SQLITE_OK ||
                           Execute("CREATE TABLE IF NOT EXISTS store_sequences (tbl TEXT PRIMARY KEY, "
                                   "weights BLOB NOT NULL)") != SQLITE_OK)) ||
            Execute("PRAGMA synchronous=FULL") != SQLITE_OK ||
            // A large write (an import in one scope) changes more pages
            // than the default cache holds: each page given up goes to the
            // WAL early, and again whenever it changes once more.
            Execute("PRAGMA cache_size=-32768") != SQLITE_OK ||
            // The undo pages of a savepoint stay in memory instead of going
            // page by page to a temporary file.
            Execute("PRAGMA temp_store=MEMORY") != SQLITE_OK) {
            CloseHost();
            return kStoreCannotOpen;
        }
        fHostFileNo = fileNo;
        fBegin = Prepare("BEGIN");
        fCommit = Prepare("COMMIT");
        fRollback = Prepare("ROLLBACK");
        fBroken = false;
        return fBegin && fCommit && fRollback ? kStoreOK : kStoreEngineFailure;
    }

    void CloseHost()
    {
        EndWalk();
        fMembers.clear();
        fIndexes.clear();
        fContexts.clear();
        fCurrentContext = 0;
        fSavepoints.clear();
        fOutermostOpen = false;
        fScopes.clear();
        fListedScopes = 0;
        ClearUndo();
        ForgetKnown(0, 0);
        fBegin.reset();
        fCommit.reset();
        fRollback.reset();
        if (fDatabase != nullptr)
            sqlite3_close_v2(fDatabase);
        fDatabase = nullptr;
        fHostFileNo = 0;
    }

    bool IsOpen() const { return fDatabase != nullptr; }
    int16_t HostFileNo() const { return fHostFileNo; }
    bool ReadOnly() const { return fReadOnly; }

    int16_t CheckDefinition(const TFileDefinition& definition) const
    {
        if (definition.fileNo <= 0 || definition.recordLength <= 0 || definition.recordLength > kMaxRecordLength || definition.indexCount < 0 ||
            (definition.indexCount > 0 && definition.indexes == nullptr) || MemberName(definition.name).empty())
            return kStoreBadArgument;
        if (definition.fileNo == fHostFileNo || fMembers.count(definition.fileNo) != 0 ||
            fIndexes.count(definition.fileNo) != 0)
            return kStoreBadArgument;
        for (int16_t i = 0; i < definition.indexCount; ++i) {
            const TIndexDefinition& index = definition.indexes[i];
            const int32_t keyNo = definition.fileNo + i + 1;
            if (keyNo > INT16_MAX || fMembers.count(static_cast<int16_t>(keyNo)) != 0 ||
                fIndexes.count(static_cast<int16_t>(keyNo)) != 0 || keyNo == fHostFileNo)
                return kStoreBadArgument;
            if (index.segmentCount <= 0 || index.segments == nullptr)
                return kStoreBadArgument;
            for (int16_t s = 0; s < index.segmentCount; ++s) {
                const TSegmentDefinition& segment = index.segments[s];
                if (segment.offset < 0 || segment.length <= 0 || segment.offset + segment.length > definition.recordLength)
                    return kStoreBadArgument;
            }
            if (IndexKeyLength(index) > kKeyBufferSize)
                return kStoreBadArgument;
        }
        return kStoreOK;
    }

    int16_t CreateMember(const TFileDefinition& definition)
    {
        if (GiveScopesSavepoints() != kStoreOK)
            return kStoreEngineFailure;
        const std::string name = MemberName(definition.name);
        std::string sql = "CREATE TABLE " + QuoteName(DataTableName(name)) + " (pos INTEGER PRIMARY KEY, image BLOB NOT NULL";
        for (int16_t i = 0; i < definition.indexCount; ++i)
            sql += ", " + KeyColumnName(i) + " BLOB";
        sql += ");";
        for (int16_t i = 0; i < definition.indexCount; ++i)
            sql += CreateKeyIndexSql(name, definition, i);
        if (Execute("SAVEPOINT member") != SQLITE_OK)
            return kStoreEngineFailure;
        if (Execute(sql.c_str()) != SQLITE_OK) {
            Execute("ROLLBACK TO member");
            Execute("RELEASE member");
            return kStoreCannotOpen;
        }
        if (Execute("RELEASE member") != SQLITE_OK) {
            Execute("ROLLBACK");
            return kStoreEngineFailure;
        }
        return Attach(definition, false);
    }

    int16_t OpenMember(const TFileDefinition& definition)
    {
        // A file of the earlier layout is converted by AddMissingKeys on a
        // writable open; opened for reading only, it is read as it stands.
        const MemberLayout layout = LayoutOf(definition);
        if (layout == MemberLayout::kIncomplete || (layout == MemberLayout::kKeyTables && !fReadOnly))
            return kStoreCannotOpen;
        const int16_t result = Attach(definition, layout == MemberLayout::kKeyTables);
        if (result != kStoreOK)
            return result;
        const StoreMember& member = fMembers.at(definition.fileNo);
        const int64_t records = CountRows(member.count.get());
        for (int16_t keyNo : member.keyNos)
            if (CountRows(fIndexes.at(keyNo).count.get()) != records) {
                CloseMember(definition.fileNo);
                return kStoreMemberMismatch;
            }
        return kStoreOK;
    }

    // Builds every key of a member that is not open anew from its records,
    // all or nothing; with `weights`, the indexes get that sequence anew
    // first.
    int16_t RebuildMember(const TFileDefinition& definition, const uint16_t* weights, StoreProgressProc progress,
                          void* progressContext, int32_t step)
    {
        EndWalk();
        if (fReadOnly)
            return kStoreReadOnly;
        if (const int16_t check = CheckDefinition(definition); check != kStoreOK)
            return check;
        if (weights != nullptr && !ValidAlternateSequence(weights))
            return kStoreBadArgument;
        if (LayoutOf(definition) != MemberLayout::kCurrent)
            return kStoreCannotOpen;
        if (GiveScopesSavepoints() != kStoreOK || Execute("SAVEPOINT rebuild") != SQLITE_OK)
            return kStoreEngineFailure;
        int16_t result = Attach(definition, false);
        if (result == kStoreOK && progress != nullptr) {
            const std::string member = MemberName(definition.name);
            if (!progress('m', member.c_str(), progressContext))
                result = kStoreStopped;
        }
        StoreMember* member = FindMember(definition.fileNo);
        std::vector<size_t> all;
        if (result == kStoreOK && member != nullptr) {
            std::string clear;
            for (size_t i = 0; i < member->keyNos.size(); ++i) {
                clear += (i == 0 ? "" : ", ") + fIndexes.at(member->keyNos[i]).column + " = NULL";
                all.push_back(i);
            }
            if (!all.empty() && Execute(("UPDATE " + member->table + " SET " + clear).c_str()) != SQLITE_OK)
                result = kStoreEngineFailure;
        }
        for (size_t i = 0; result == kStoreOK && weights != nullptr && i < all.size(); ++i)
            result = SetAlternateSequence(member->keyNos[i], weights);
        if (result == kStoreOK && member != nullptr)
            result = FillKeys(*member, all, progress, progressContext, step);
        if (member != nullptr)
            CloseMember(definition.fileNo);
        if (result != kStoreOK)
            Execute("ROLLBACK TO rebuild");
        if (Execute("RELEASE rebuild") != SQLITE_OK && result == kStoreOK)
            result = kStoreEngineFailure;
        return result;
    }

    // Brings a member up to its schema and layout in a file made by an
    // older version, all or nothing: a member the file lacks is created;
    // keys the file keeps in tables of their own (the earlier layout) move
    // into the data table's columns with the sequence they had; missing
    // keys, and those whose stored keys have another length than the index
    // now builds (it gained or lost duplicates, or a segment), are built
    // anew from the records, with `weights` first when given, as new
    // members get them. The member is left closed.
    int16_t AddMissingKeys(const TFileDefinition& definition, const uint16_t* weights)
    {
        EndWalk();
        const std::string name = MemberName(definition.name);
        const std::string data = QuoteName(DataTableName(name));
        const MemberSchema schema = ReadMemberSchema(name);
        const bool newMember = !schema.dataTable;
        std::vector<size_t> fresh, moved;
        std::string sql;
        if (newMember) {
            sql = "CREATE TABLE " + data + " (pos INTEGER PRIMARY KEY, image BLOB NOT NULL";
            for (int16_t i = 0; i < definition.indexCount; ++i) {
                sql += ", " + KeyColumnName(i) + " BLOB";
                fresh.push_back(static_cast<size_t>(i));
            }
            sql += ");";
        }
        for (int16_t i = 0; !newMember && i < definition.indexCount; ++i) {
            const std::string index = KeyIndexName(name, i);
            const std::string column = KeyColumnName(i);
            const size_t length = IndexKeyLength(definition.indexes[i]);
            const bool hasColumn = schema.columns.count(column) != 0;
            if (schema.keyTables.count(index) != 0) {
                (KeyTableLengthChanged(index, length) ? fresh : moved).push_back(static_cast<size_t>(i));
                sql += "DROP TABLE " + QuoteName(index) + ";";
            } else if (hasColumn && schema.keyIndexes.count(index) != 0) {
                if (!KeyColumnLengthChanged(data, column, length))
                    continue;
                fresh.push_back(static_cast<size_t>(i));
                sql += "DROP INDEX " + QuoteName(index) + ";";
            } else {
                fresh.push_back(static_cast<size_t>(i));
            }
            sql += hasColumn ? "UPDATE " + data + " SET " + column + " = NULL;"
                             : "ALTER TABLE " + data + " ADD COLUMN " + column + " BLOB;";
        }
        if (fresh.empty() && moved.empty() && !newMember)
            return kStoreOK;
        if (fReadOnly)
            return kStoreReadOnly;
        if (weights != nullptr && !ValidAlternateSequence(weights))
            return kStoreBadArgument;
        if (GiveScopesSavepoints() != kStoreOK || Execute("SAVEPOINT addkeys") != SQLITE_OK)
            return kStoreEngineFailure;
        int16_t result = Execute(sql.c_str()) == SQLITE_OK ? Attach(definition, false) : kStoreCannotOpen;
        StoreMember* member = result == kStoreOK ? FindMember(definition.fileNo) : nullptr;
        for (size_t i = 0; member != nullptr && weights != nullptr && result == kStoreOK && i < fresh.size(); ++i)
            result = SetAlternateSequence(member->keyNos[fresh[i]], weights);
        std::vector<size_t> filled = fresh;
        filled.insert(filled.end(), moved.begin(), moved.end());
        std::sort(filled.begin(), filled.end());
        if (result == kStoreOK && member != nullptr)
            result = FillKeys(*member, filled, nullptr, nullptr, 0);
        // The indexes are made over the filled columns: one sort each.
        for (size_t i = 0; result == kStoreOK && i < filled.size(); ++i) {
            const int rc = Execute(CreateKeyIndexSql(name, definition, static_cast<int16_t>(filled[i])).c_str());
            if (rc != SQLITE_OK)
                result = (rc & 0xFF) == SQLITE_CONSTRAINT ? kStoreDuplicateKey : kStoreEngineFailure;
        }
        if (member != nullptr)
            CloseMember(definition.fileNo);
        if (result != kStoreOK)
            Execute("ROLLBACK TO addkeys");
        if (Execute("RELEASE addkeys") != SQLITE_OK && result == kStoreOK)
            result = kStoreEngineFailure;
        return result;
    }

    // Writes the keys at `which` (places in the member's key list) of every
    // record into their columns, reporting progress every `step` records.
    int16_t FillKeys(StoreMember& member, const std::vector<size_t>& which, StoreProgressProc progress,
                     void* progressContext, int32_t step)
    {
        if (which.empty())
            return kStoreOK;
        // The positions first: the rows are rewritten while they are read.
        std::vector<int64_t> positions;
        {
            Statement rows = Prepare("SELECT pos FROM " + member.table + " ORDER BY pos");
            if (!rows)
                return kStoreEngineFailure;
            int rc = SQLITE_DONE;
            while ((rc = sqlite3_step(rows.get())) == SQLITE_ROW)
                positions.push_back(sqlite3_column_int64(rows.get(), 0));
            if (rc != SQLITE_DONE)
                return kStoreEngineFailure;
        }
        std::string sql = "UPDATE " + member.table + " SET ";
        for (size_t i = 0; i < which.size(); ++i)
            sql += (i == 0 ? "" : ", ") + fIndexes.at(member.keyNos[which[i]]).column + " = ?" + std::to_string(i + 1);
        sql += " WHERE pos = ?" + std::to_string(which.size() + 1);
        Statement update = Prepare(sql);
        if (!update)
            return kStoreEngineFailure;
        int16_t result = kStoreOK;
        int32_t done = 0;
        for (size_t r = 0; result == kStoreOK && r < positions.size(); ++r) {
            sqlite3_stmt* select = member.select.get();
            sqlite3_bind_int64(select, 1, positions[r]);
            std::vector<uint8_t> image;
            if (sqlite3_step(select) == SQLITE_ROW) {
                const std::span<const uint8_t> stored = ColumnBlob(select, 0);
                image.assign(stored.begin(), stored.end());
            }
            sqlite3_reset(select);
            if (image.size() != static_cast<size_t>(member.recordLength))
                result = kStoreMemberMismatch;
            for (size_t i = 0; result == kStoreOK && i < which.size(); ++i)
                result = BindKey(update.get(), static_cast<int>(i + 1), fIndexes.at(member.keyNos[which[i]]), image,
                                 static_cast<int32_t>(positions[r]), KeyRoom(member, which[i]));
            if (result == kStoreOK) {
                sqlite3_bind_int64(update.get(), static_cast<int>(which.size() + 1), positions[r]);
                result = StepWrite(update.get());
            }
            if (result == kStoreOK && progress != nullptr && step > 0 && ++done % step == 0 &&
                !progress('p', std::to_string(done).c_str(), progressContext))
                result = kStoreStopped;
        }
        return result;
    }

    int16_t CloseMember(int16_t fileNo)
    {
        EndWalk();
        ForgetKnown(0, 0);
        auto member = fMembers.find(fileNo);
        if (member == fMembers.end())
            return kStoreFileNotOpen;
        for (int16_t keyNo : member->second.keyNos)
            fIndexes.erase(keyNo);
        for (auto& context : fContexts)
            context.second.files.erase(fileNo);
        fMembers.erase(member);
        return kStoreOK;
    }

    int16_t SetAlternateSequence(int16_t keyNo, const uint16_t* weights)
    {
        EndWalk();
        StoreIndex* index = FindIndex(keyNo);
        if (index == nullptr)
            return kStoreFileNotOpen;
        if (weights == nullptr || !ValidAlternateSequence(weights))
            return kStoreBadArgument;
        if (fReadOnly)
            return kStoreReadOnly;
        if (CountRows(index->count.get()) != 0)
            return kStoreIndexNotEmpty;
        if (GiveScopesSavepoints() != kStoreOK)
            return kStoreEngineFailure;
        Statement save = Prepare("INSERT OR REPLACE INTO store_sequences (tbl, weights) VALUES (?1, ?2)");
        if (!save)
            return kStoreEngineFailure;
        uint8_t bytes[256];
        for (int i = 0; i < 256; ++i)
            bytes[i] = static_cast<uint8_t>(weights[i]);
        sqlite3_bind_text(save.get(), 1, index->table.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_blob(save.get(), 2, bytes, sizeof bytes, SQLITE_TRANSIENT);
        if (sqlite3_step(save.get()) != SQLITE_DONE)
            return kStoreEngineFailure;
        std::copy(weights, weights + 256, index->sequence);
        return kStoreOK;
    }

    // Writes ------------------------------------------------------------

    int16_t Add(int16_t fileNo, const uint8_t* record)
    {
        StoreMember* member = nullptr;
        bool own = false;
        int16_t result = StartWrite(fileNo, member);
        if (result == kStoreOK)
            result = BeginOperation(own);
        if (result != kStoreOK)
            return result;
        // The position is the one the engine would choose, known before the
        // write because the keys with duplicates end in it.
        int64_t position = 0;
        result = NextPosition(*member, position);
        std::span<const uint8_t> image(record, static_cast<size_t>(member->recordLength));
        sqlite3_stmt* insert = member->insert.get();
        if (result == kStoreOK) {
            sqlite3_bind_int64(insert, 1, position);
            sqlite3_bind_blob(insert, 2, record, member->recordLength, SQLITE_STATIC);
        }
        for (size_t i = 0; result == kStoreOK && i < member->keyNos.size(); ++i)
            result = BindKey(insert, static_cast<int>(i + 3), fIndexes.at(member->keyNos[i]), image,
                             static_cast<int32_t>(position), KeyRoom(*member, i));
        if (result == kStoreOK)
            result = StepWrite(insert);
        else
            ResetStatement(insert);
        // One statement writes the record with its keys: a collision leaves
        // nothing of it, inside a scope or out.
        member->nextPosition = result == kStoreOK && fOutermostOpen ? position + 1 : 0;
        if (result == kStoreOK && Listing())
            Note(UndoWrite{UndoWrite::Kind::kAdded, member->table, position, {}, {}});
        result = EndOperation(own, result);
        if (result == kStoreOK) {
            Cursor(fileNo) = StoreCursor{static_cast<int32_t>(position), 0, {}};
            RememberKnown(fileNo, static_cast<int32_t>(position), image);
        }
        return result;
    }

    int16_t RewriteCurrent(int16_t fileNo, const uint8_t* record)
    {
        CurrentWrite write;
        int16_t result = StartWriteOfCurrent(fileNo, write);
        if (result != kStoreOK)
            return result;
        StoreMember* member = write.member;
        const int32_t position = write.position;
        std::span<const uint8_t> image(record, write.old.size());
        // Only the key columns that change are written: an index whose key
        // stays is not touched. A key whose segments hold the same bytes
        // stays the same key, so the images are compared segment by
        // segment; keys are built only for the columns written (and listed).
        uint64_t changed = member->keyNos.size() > 64 ? ~uint64_t{0} : 0;
        std::vector<std::pair<std::string, std::vector<uint8_t>>> keysBefore;
        for (size_t i = 0; result == kStoreOK && i < member->keyNos.size(); ++i) {
            StoreIndex& index = fIndexes.at(member->keyNos[i]);
            bool inside = true;
            if (i < 64 && SegmentsDiffer(index.definition, write.old, image, inside))
                changed |= uint64_t{1} << i;
            if (!inside) {
                result = kStoreBadArgument;
            } else if (Listing() && KeyChanged(changed, i)) {
                uint8_t before[kKeyBufferSize];
                const size_t length = BuildIndexKey(index.definition, index.sequence, write.old, position, before);
                keysBefore.emplace_back(index.column, std::vector<uint8_t>(before, before + length));
            }
        }
        sqlite3_stmt* update = result == kStoreOK ? UpdateStatement(*member, changed) : nullptr;
        if (result == kStoreOK && update == nullptr)
            result = kStoreEngineFailure;
        if (result == kStoreOK) {
            sqlite3_bind_blob(update, 1, record, member->recordLength, SQLITE_STATIC);
            int parameter = 2;
            for (size_t i = 0; result == kStoreOK && i < member->keyNos.size(); ++i)
                if (KeyChanged(changed, i))
                    result = BindKey(update, parameter++, fIndexes.at(member->keyNos[i]), image, position,
                                     KeyRoom(*member, i));
            sqlite3_bind_int64(update, parameter, position);
            if (result == kStoreOK)
                result = StepWrite(update);
            else
                ResetStatement(update);
        }
        if (result == kStoreOK && Listing())
            Note(UndoWrite{UndoWrite::Kind::kRewritten, member->table, position, std::move(write.old),
                           std::move(keysBefore)});
        result = EndOperation(write.own, result);
        if (result == kStoreOK)
            RememberKnown(fileNo, position, image);
        else
            ForgetKnown(fileNo, position);
        return result;
    }

    int16_t DeleteCurrent(int16_t fileNo)
    {
        CurrentWrite write;
        int16_t result = StartWriteOfCurrent(fileNo, write);
        if (result != kStoreOK)
            return result;
        sqlite3_stmt* remove = write.member->remove.get();
        ForgetKnown(fileNo, write.position);
        sqlite3_bind_int64(remove, 1, write.position);
        result = StepWrite(remove);
        if (write.member->nextPosition == write.position + 1)
            write.member->nextPosition = 0;
        if (result == kStoreOK && Listing()) {
            UndoWrite undo{UndoWrite::Kind::kDeleted, write.member->table, write.position, std::move(write.old), {}};
            for (int16_t keyNo : write.member->keyNos) {
                const StoreIndex& index = fIndexes.at(keyNo);
                std::vector<uint8_t> key(index.keyLength);
                key.resize(BuildIndexKey(index.definition, index.sequence, undo.image, write.position, key));
                undo.keys.emplace_back(index.column, std::move(key));
            }
            Note(std::move(undo));
        }
        // The cursor keeps the deleted record's key, so that the next step
        // goes on from where it was.
        return EndOperation(write.own, result);
    }

    // Reads -------------------------------------------------------------

    enum class Seek { kEqual, kGreaterEqual, kLessEqual, kFirst, kLast, kNext, kPrevious };

    int16_t Read(int16_t keyNo, Seek seek, std::span<const uint8_t> key, uint8_t* record)
    {
        StoreIndex* index = FindIndex(keyNo);
        if (index == nullptr)
            return kStoreFileNotOpen;
        if (seek == Seek::kNext)
            return WalkOn(*index, keyNo, record);
        if ((seek == Seek::kEqual || seek == Seek::kGreaterEqual) && ReadKnown(*index, keyNo, key, record))
            return kStoreOK;
        std::vector<uint8_t> from(key.begin(), key.end());
        if (seek == Seek::kPrevious) {
            const int16_t result = CursorKey(*index, keyNo, from);
            if (result != kStoreOK)
                return result;
        }
        // The statement of each kind of seek, in the order of Seek.
        static constexpr Statement StoreIndex::*kSeekStatements[] = {
            &StoreIndex::greaterEqual, &StoreIndex::greaterEqual, &StoreIndex::lessEqual, &StoreIndex::first,
            &StoreIndex::last,         &StoreIndex::greater,      &StoreIndex::less};
        sqlite3_stmt* statement = (index->*kSeekStatements[static_cast<int>(seek)]).get();
        if (seek != Seek::kFirst && seek != Seek::kLast)
            sqlite3_bind_blob(statement, 1, from.data(), static_cast<int>(from.size()), SQLITE_STATIC);
        const int rc = sqlite3_step(statement);
        if (rc != SQLITE_ROW) {
            sqlite3_reset(statement);
            return rc == SQLITE_DONE ? kStoreKeyNotFound : kStoreEngineFailure;
        }
        const std::span<const uint8_t> found = ColumnBlob(statement, 0);
        const auto position = static_cast<int32_t>(sqlite3_column_int64(statement, 1));
        std::vector<uint8_t> foundKey(found.begin(), found.end());
        if (seek == Seek::kEqual && foundKey != from) {
            sqlite3_reset(statement);
            return kStoreKeyNotFound;
        }
        CopyImage(fMembers.at(index->fileNo), ColumnBlob(statement, 2), record);
        sqlite3_reset(statement);
        // A record is mostly read to be rewritten: the write takes its
        // image from here instead of reading it again.
        RememberKnown(index->fileNo, position, {record, static_cast<size_t>(fMembers.at(index->fileNo).recordLength)});
        Cursor(index->fileNo) = StoreCursor{position, keyNo, std::move(foundKey)};
        return kStoreOK;
    }

    // A step forward from the entry the walk stands on goes on with the
    // walk's statement, so that reading a file in key order is one scan
    // instead of a seek per record; any other step forward starts the walk
    // at the cursor's key.
    int16_t WalkOn(StoreIndex& index, int16_t keyNo, uint8_t* record)
    {
        StoreCursor& cursor = Cursor(index.fileNo);
        sqlite3_stmt* statement = index.skip.get();
        const bool goesOn = fWalk == &index && cursor.position != 0 && cursor.position == fWalkPosition &&
                            cursor.keyNo == keyNo && cursor.key == fWalkKey;
        if (!goesOn) {
            std::vector<uint8_t> from;
            const int16_t result = CursorKey(index, keyNo, from);
            if (result != kStoreOK)
                return result;
            EndWalk();
            sqlite3_bind_blob(statement, 1, from.data(), static_cast<int>(from.size()), SQLITE_TRANSIENT);
            fWalk = &index;
        }
        const int rc = sqlite3_step(statement);
        if (rc != SQLITE_ROW) {
            EndWalk();
            return rc == SQLITE_DONE ? kStoreKeyNotFound : kStoreEngineFailure;
        }
        const std::span<const uint8_t> found = ColumnBlob(statement, 0);
        fWalkKey.assign(found.begin(), found.end());
        fWalkPosition = static_cast<int32_t>(sqlite3_column_int64(statement, 1));
        const StoreMember& member = fMembers.at(index.fileNo);
        fWalkImage.resize(static_cast<size_t>(member.recordLength));
        CopyImage(member, ColumnBlob(statement, 2), fWalkImage.data());
        std::copy(fWalkImage.begin(), fWalkImage.end(), record);
        cursor.position = fWalkPosition;
        cursor.keyNo = keyNo;
        cursor.key = fWalkKey;
        return kStoreOK;
    }

    int16_t ReadAtPosition(int16_t fileNo, int32_t position, uint8_t* record)
    {
        StoreMember* member = FindMember(fileNo);
        if (member == nullptr)
            return kStoreFileNotOpen;
        if (fWalk != nullptr && fWalk->fileNo == fileNo && fWalkPosition == position)
            std::copy(fWalkImage.begin(), fWalkImage.end(), record);
        else if (position <= 0 || !LoadImage(*member, position, record))
            return kStoreNoCurrentRecord;
        Cursor(fileNo) = StoreCursor{position, 0, {}};
        return kStoreOK;
    }

    int16_t BuildKey(int16_t keyNo, const uint8_t* record, std::span<uint8_t> key, int32_t position, size_t& length)
    {
        StoreIndex* index = FindIndex(keyNo);
        if (index == nullptr)
            return kStoreFileNotOpen;
        const StoreMember& member = fMembers.at(index->fileNo);
        length = BuildIndexKey(index->definition, index->sequence, {record, static_cast<size_t>(member.recordLength)},
                               position, key);
        return length == 0 ? kStoreBadArgument : kStoreOK;
    }

    int16_t CurrentKey(int16_t keyNo, std::span<uint8_t> key, size_t& length)
    {
        StoreIndex* index = FindIndex(keyNo);
        if (index == nullptr)
            return kStoreFileNotOpen;
        std::vector<uint8_t> current;
        const int16_t result = CursorKey(*index, keyNo, current);
        if (result != kStoreOK)
            return result;
        if (current.size() > key.size())
            return kStoreBadArgument;
        std::copy(current.begin(), current.end(), key.begin());
        length = current.size();
        return kStoreOK;
    }

    int16_t CurrentPosition(int16_t fileNo, int32_t& position)
    {
        if (FindMember(fileNo) == nullptr)
            return kStoreFileNotOpen;
        position = Cursor(fileNo).position;
        return position == 0 ? kStoreNoCurrentRecord : kStoreOK;
    }

    int16_t FirstOrSkip(int16_t keyNo, int32_t n, std::span<const uint8_t> from, std::span<uint8_t> to,
                        size_t& length, int32_t& position)
    {
        StoreIndex* index = FindIndex(keyNo);
        if (index == nullptr)
            return kStoreFileNotOpen;
        // Sequential skips go on with the walk's statement where it stands;
        // any other starts it again from the key (the first key from the
        // empty one, which every key follows).
        sqlite3_stmt* statement = index->skip.get();
        int32_t steps = std::max(n, 1);
        const bool goesOn = fWalk == index && n > 0 && from.size() == fWalkKey.size() &&
                            std::equal(from.begin(), from.end(), fWalkKey.begin());
        std::vector<uint8_t> before;
        if (n > kStoreLongSkip) {
            // Stepping the walk reads every passed record with its key; a
            // long skip counts the keys in the index alone and starts the
            // walk anew just before the key it ends on.
            const int16_t found = KeyBeforeSkip(*index, n, from, before);
            if (found != kStoreOK) {
                EndWalk();
                return found;
            }
            EndWalk();
            sqlite3_bind_blob(statement, 1, before.data(), static_cast<int>(before.size()), SQLITE_TRANSIENT);
            fWalk = index;
            steps = 1;
        } else if (!goesOn) {
            EndWalk();
            static const uint8_t kNoKey = 0;
            if (n > 0)
                sqlite3_bind_blob(statement, 1, from.data(), static_cast<int>(from.size()), SQLITE_TRANSIENT);
            else
                sqlite3_bind_blob(statement, 1, &kNoKey, 0, SQLITE_STATIC);
            fWalk = index;
        }
        int rc = SQLITE_ROW;
        while (steps-- > 0 && rc == SQLITE_ROW)
            rc = sqlite3_step(statement);
        if (rc != SQLITE_ROW) {
            EndWalk();
            return rc == SQLITE_DONE ? kStoreKeyNotFound : kStoreEngineFailure;
        }
        const std::span<const uint8_t> found = ColumnBlob(statement, 0);
        if (found.size() > to.size()) {
            EndWalk();
            return kStoreBadArgument;
        }
        std::copy(found.begin(), found.end(), to.begin());
        length = found.size();
        position = static_cast<int32_t>(sqlite3_column_int64(statement, 1));
        fWalkKey.assign(found.begin(), found.end());
        fWalkPosition = position;
        const std::span<const uint8_t> image = ColumnBlob(statement, 2);
        fWalkImage.resize(static_cast<size_t>(fMembers.at(index->fileNo).recordLength));
        CopyImage(fMembers.at(index->fileNo), image, fWalkImage.data());
        return kStoreOK;
    }

    // The key n-1 keys after `from` (the one before the n-th) in the
    // index's order.
    int16_t KeyBeforeSkip(StoreIndex& index, int32_t n, std::span<const uint8_t> from, std::vector<uint8_t>& key)
    {
        sqlite3_stmt* statement = index.skipOver.get();
        sqlite3_bind_blob(statement, 1, from.data(), static_cast<int>(from.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(statement, 2, n - 2);
        const int rc = sqlite3_step(statement);
        if (rc == SQLITE_ROW) {
            const std::span<const uint8_t> found = ColumnBlob(statement, 0);
            key.assign(found.begin(), found.end());
        }
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
        if (rc == SQLITE_ROW)
            return kStoreOK;
        return rc == SQLITE_DONE ? kStoreKeyNotFound : kStoreEngineFailure;
    }

    // Every write, scope boundary and closing ends the walk first: the
    // statement must not run on across a change.
    void EndWalk()
    {
        if (fWalk != nullptr) {
            sqlite3_reset(fWalk->skip.get());
            sqlite3_clear_bindings(fWalk->skip.get());
        }
        fWalk = nullptr;
        fWalkKey.clear();
        fWalkPosition = 0;
    }

    int16_t KeyLength(int16_t keyNo, size_t& length)
    {
        StoreIndex* index = FindIndex(keyNo);
        if (index == nullptr)
            return kStoreFileNotOpen;
        length = index->keyLength;
        return kStoreOK;
    }

    int16_t Count(int16_t fileNo, int16_t keyNo, std::span<const uint8_t> low, std::span<const uint8_t> high,
                  bool between, int32_t& count)
    {
        sqlite3_stmt* statement = nullptr;
        if (fileNo != 0) {
            StoreMember* member = FindMember(fileNo);
            if (member == nullptr)
                return kStoreFileNotOpen;
            statement = member->count.get();
        } else {
            StoreIndex* index = FindIndex(keyNo);
            if (index == nullptr)
                return kStoreFileNotOpen;
            statement = between ? index->between.get() : index->count.get();
            if (between) {
                sqlite3_bind_blob(statement, 1, low.data(), static_cast<int>(low.size()), SQLITE_STATIC);
                sqlite3_bind_blob(statement, 2, high.data(), static_cast<int>(high.size()), SQLITE_STATIC);
            }
        }
        const int64_t rows = CountRows(statement);
        if (rows < 0)
            return kStoreEngineFailure;
        count = static_cast<int32_t>(std::min<int64_t>(rows, INT32_MAX));
        return kStoreOK;
    }

    // Contexts ----------------------------------------------------------

    int32_t OpenContext()
    {
        const int32_t id = ++fLastContext;
        StoreContext context;
        context.files = CurrentContext().files;
        context.parent = fCurrentContext;
        fContexts[id] = std::move(context);
        fCurrentContext = id;
        return id;
    }

    int16_t SwitchContext(int32_t id)
    {
        if (id != 0 && fContexts.count(id) == 0)
            return kStoreBadArgument;
        fCurrentContext = id;
        return kStoreOK;
    }

    int16_t CloseContext(int32_t id)
    {
        auto context = fContexts.find(id);
        if (context == fContexts.end())
            return kStoreBadArgument;
        if (fCurrentContext == id)
            fCurrentContext = fContexts.count(context->second.parent) != 0 ? context->second.parent : 0;
        fContexts.erase(context);
        return kStoreOK;
    }

    // File resources ----------------------------------------------------

    int16_t WriteResource(std::span<const uint8_t> block, bool add)
    {
        EndWalk();
        if (fReadOnly)
            return kStoreReadOnly;
        if (block.size() < sizeof(TFileResourceHeader))
            return kStoreBadArgument;
        if (GiveScopesSavepoints() != kStoreOK)
            return kStoreEngineFailure;
        TFileResourceHeader header;
        std::memcpy(&header, block.data(), sizeof header);
        Statement statement =
            Prepare(add ? "INSERT INTO store_resources (data, type, number) VALUES (?1, ?2, ?3)"
                        : "UPDATE store_resources SET data = ?1 WHERE type = ?2 AND number = ?3");
        if (!statement)
            return kStoreEngineFailure;
        const std::span<const uint8_t> data = block.subspan(sizeof header);
        sqlite3_bind_blob(statement.get(), 1, data.data(), static_cast<int>(data.size()), SQLITE_STATIC);
        sqlite3_bind_int64(statement.get(), 2, header.type);
        sqlite3_bind_int64(statement.get(), 3, header.number);
        const int rc = sqlite3_step(statement.get());
        if (rc == SQLITE_CONSTRAINT)
            return kStoreDuplicateKey;
        if (rc != SQLITE_DONE)
            return kStoreEngineFailure;
        return sqlite3_changes(fDatabase) == 0 ? kStoreNoFileResource : kStoreOK;
    }

    int16_t DeleteResource(const TFileResourceHeader& header)
    {
        EndWalk();
        if (fReadOnly)
            return kStoreReadOnly;
        if (GiveScopesSavepoints() != kStoreOK)
            return kStoreEngineFailure;
        Statement statement = Prepare("DELETE FROM store_resources WHERE type = ?1 AND number = ?2");
        if (!statement)
            return kStoreEngineFailure;
        sqlite3_bind_int64(statement.get(), 1, header.type);
        sqlite3_bind_int64(statement.get(), 2, header.number);
        if (sqlite3_step(statement.get()) != SQLITE_DONE)
            return kStoreEngineFailure;
        return sqlite3_changes(fDatabase) == 0 ? kStoreNoFileResource : kStoreOK;
    }

    int16_t ReadResource(int16_t mode, std::span<uint8_t> buffer)
    {
        if (buffer.size() < sizeof(TFileResourceHeader) || (mode != kResourceReadWhole && mode != kResourceReadHeader))
            return kStoreBadArgument;
        TFileResourceHeader header;
        std::memcpy(&header, buffer.data(), sizeof header);
        Statement statement = Prepare("SELECT data FROM store_resources WHERE type = ?1 AND number = ?2");
        if (!statement)
            return kStoreEngineFailure;
        sqlite3_bind_int64(statement.get(), 1, header.type);
        sqlite3_bind_int64(statement.get(), 2, header.number);
        const int rc = sqlite3_step(statement.get());
        if (rc == SQLITE_DONE)
            return kStoreNoFileResource;
        if (rc != SQLITE_ROW)
            return kStoreEngineFailure;
        const std::span<const uint8_t> data = ColumnBlob(statement.get(), 0);
        if (mode == kResourceReadHeader) {
            header.nameOrLength = static_cast<uint32_t>(data.size());
            std::memcpy(buffer.data(), &header, sizeof header);
            return kStoreOK;
        }
        std::memcpy(buffer.data() + 8, kEmptyResourceName, sizeof kEmptyResourceName);
        const size_t room = buffer.size() - sizeof header;
        std::copy_n(data.begin(), std::min(room, data.size()), buffer.begin() + sizeof header);
        return kStoreOK;
    }

    // Transactions ------------------------------------------------------
    //
    // The outermost scope is a transaction of the engine's. The scopes
    // inside it (every entity's save opens one) keep a list of what their
    // writes changed and take it back themselves on a rollback, instead of
    // an engine savepoint each, which copies every page a save touches.
    // Writes the list does not know (members made or rebuilt, sequences,
    // file resources), and a list grown past its limit, give each open
    // scope its engine savepoint at that point.

    enum class SavepointVerb { kBegin, kRelease, kRollbackTo };

    int16_t BeginScope(int32_t depth)
    {
        EndWalk();
        if (depth == 1)
            return fOutermostOpen ? kStoreBadArgument : BeginOutermost();
        if (!fOutermostOpen || static_cast<size_t>(depth) != fScopes.size() + 2)
            return kStoreBadArgument;
        fScopes.push_back(UndoScope{fUndo.size(), false, 0});
        ++fListedScopes;
        return kStoreOK;
    }

    int16_t Release(int32_t depth)
    {
        EndWalk();
        if (depth == 1) {
            fOutermostOpen = false;
            ClearUndo();
            // Once the scope has ended, other programs may write the file.
            ForgetCachedState();
            if (Savepoint(SavepointVerb::kRelease, 1) == kStoreOK)
                return kStoreOK;
            // An outermost commit that did not reach the disk is dropped whole.
            Execute("ROLLBACK");
            ForgetCachedState();
            return kStoreEngineFailure;
        }
        if (depth <= 1 || static_cast<size_t>(depth) != fScopes.size() + 1)
            return kStoreBadArgument;
        const UndoScope scope = fScopes.back();
        if (scope.savepoint && Savepoint(SavepointVerb::kRelease, depth) != kStoreOK)
            return kStoreEngineFailure;
        fScopes.pop_back();
        if (!scope.savepoint)
            --fListedScopes;
        // The writes now belong to the enclosing scope; once only the
        // engine's transaction is left, nothing needs them.
        if (fScopes.empty())
            ClearUndo();
        return kStoreOK;
    }

    int16_t RollbackTo(int32_t depth)
    {
        EndWalk();
        ForgetCachedState();
        if (depth == 1) {
            fOutermostOpen = false;
            fScopes.clear();
            fListedScopes = 0;
            ClearUndo();
            const int16_t result = Savepoint(SavepointVerb::kRollbackTo, 1);
            Savepoint(SavepointVerb::kRelease, 1);
            return result;
        }
        if (depth <= 1 || static_cast<size_t>(depth) != fScopes.size() + 1)
            return kStoreBadArgument;
        const UndoScope scope = fScopes.back();
        fScopes.pop_back();
        int16_t result = kStoreOK;
        size_t end = fUndo.size();
        if (scope.savepoint) {
            // The engine takes back what followed its savepoint; the list
            // what came before it.
            result = Savepoint(SavepointVerb::kRollbackTo, depth);
            if (Savepoint(SavepointVerb::kRelease, depth) != kStoreOK)
                result = kStoreEngineFailure;
            end = scope.savepointMark;
        } else {
            --fListedScopes;
        }
        for (size_t i = end; result == kStoreOK && i > scope.mark; --i)
            result = TakeBackWrite(fUndo[i - 1]);
        TruncateUndo(scope.mark);
        // What is left of the enclosing scope is unknown: it can only be
        // rolled back as well.
        if (result != kStoreOK)
            fBroken = true;
        if (fScopes.empty())
            ClearUndo();
        return result;
    }

    // Whether a write inside a scope failed half-way since the last call.
    bool TakeBroken() { return std::exchange(fBroken, false); }

private:
    // What one write inside a listed scope changed: enough to take it back.
    struct UndoWrite {
        enum class Kind { kAdded, kRewritten, kDeleted } kind;
        std::string table; // the member's data table, quoted
        int64_t position = 0;
        std::vector<uint8_t> image; // the record before a rewrite or delete
        // The key columns before a rewrite (those it changed) or a delete
        // (all of them), with their keys.
        std::vector<std::pair<std::string, std::vector<uint8_t>>> keys;
    };

    struct KnownRecord {
        int16_t fileNo = 0;
        int32_t position = 0;
        std::vector<uint8_t> image;
        uint64_t used = 0;
    };

    struct UndoScope {
        size_t mark;           // the first write of the scope in the list
        bool savepoint;        // it got an engine savepoint
        size_t savepointMark;  // the list's length when it did
    };

    // Above this much, the open scopes get engine savepoints.
    static constexpr size_t kUndoLimit = size_t{64} << 20;

    int16_t BeginOutermost()
    {
        const int16_t result = Savepoint(SavepointVerb::kBegin, 1);
        fOutermostOpen = result == kStoreOK;
        return result;
    }

    // Whether the writes made now must be listed.
    bool Listing() const { return fListedScopes > 0; }

    static size_t UndoBytes(const UndoWrite& write)
    {
        size_t bytes = sizeof write + write.image.size();
        for (const auto& [column, key] : write.keys)
            bytes += column.size() + key.size();
        return bytes;
    }

    void Note(UndoWrite write)
    {
        fUndoBytes += UndoBytes(write);
        fUndo.push_back(std::move(write));
        if (fUndoBytes > kUndoLimit)
            GiveScopesSavepoints();
    }

    // Before a write the list cannot take back, and when it grew too long:
    // every listed scope gets its engine savepoint now.
    int16_t GiveScopesSavepoints()
    {
        for (size_t i = 0; i < fScopes.size(); ++i) {
            UndoScope& scope = fScopes[i];
            if (scope.savepoint)
                continue;
            if (Savepoint(SavepointVerb::kBegin, static_cast<int32_t>(i + 2)) != kStoreOK)
                return kStoreEngineFailure;
            scope.savepoint = true;
            scope.savepointMark = fUndo.size();
            --fListedScopes;
        }
        return kStoreOK;
    }

    void TruncateUndo(size_t length)
    {
        while (fUndo.size() > length) {
            fUndoBytes -= UndoBytes(fUndo.back());
            fUndo.pop_back();
        }
    }

    void ClearUndo()
    {
        fUndo.clear();
        fUndoBytes = 0;
        fUndoStatements.clear();
    }

    sqlite3_stmt* UndoStatement(const std::string& sql)
    {
        Statement& statement = fUndoStatements[sql];
        if (!statement)
            statement = Prepare(sql);
        return statement.get();
    }

    int16_t TakeBackWrite(const UndoWrite& write)
    {
        std::string sql;
        switch (write.kind) {
        case UndoWrite::Kind::kAdded:
            sql = "DELETE FROM " + write.table + " WHERE pos = ?1";
            break;
        case UndoWrite::Kind::kRewritten:
            sql = "UPDATE " + write.table + " SET image = ?1";
            for (size_t i = 0; i < write.keys.size(); ++i)
                sql += ", " + write.keys[i].first + " = ?" + std::to_string(i + 2);
            sql += " WHERE pos = ?" + std::to_string(write.keys.size() + 2);
            break;
        case UndoWrite::Kind::kDeleted: {
            std::string columns = "image", values = "?1";
            for (size_t i = 0; i < write.keys.size(); ++i) {
                columns += ", " + write.keys[i].first;
                values += ", ?" + std::to_string(i + 2);
            }
            sql = "INSERT INTO " + write.table + " (" + columns + ", pos) VALUES (" + values + ", ?" +
                  std::to_string(write.keys.size() + 2) + ")";
            break;
        }
        }
        sqlite3_stmt* statement = UndoStatement(sql);
        if (statement == nullptr)
            return kStoreEngineFailure;
        if (write.kind == UndoWrite::Kind::kAdded) {
            sqlite3_bind_int64(statement, 1, write.position);
        } else {
            sqlite3_bind_blob(statement, 1, write.image.data(), static_cast<int>(write.image.size()), SQLITE_STATIC);
            for (size_t i = 0; i < write.keys.size(); ++i)
                sqlite3_bind_blob(statement, static_cast<int>(i + 2), write.keys[i].second.data(),
                                  static_cast<int>(write.keys[i].second.size()), SQLITE_STATIC);
            sqlite3_bind_int64(statement, static_cast<int>(write.keys.size() + 2), write.position);
        }
        const int16_t result = StepWrite(statement);
        return result == kStoreOK && sqlite3_changes(fDatabase) == 1 ? kStoreOK : kStoreEngineFailure;
    }

    // A real savepoint of the engine at `depth`; the statements of each
    // depth are prepared once.
    int16_t Savepoint(SavepointVerb verb, int32_t depth)
    {
        if (depth <= 0)
            return kStoreBadArgument;
        if (fSavepoints.size() < static_cast<size_t>(depth))
            fSavepoints.resize(static_cast<size_t>(depth));
        static constexpr const char* kVerbs[] = {"SAVEPOINT", "RELEASE", "ROLLBACK TO"};
        const auto which = static_cast<size_t>(verb);
        Statement& statement = fSavepoints[static_cast<size_t>(depth - 1)][which];
        if (!statement)
            statement = Prepare(std::string(kVerbs[which]) + " s" + std::to_string(depth));
        return statement && Step(statement.get()) ? kStoreOK : kStoreEngineFailure;
    }

    int Execute(const char* sql) { return sqlite3_exec(fDatabase, sql, nullptr, nullptr, nullptr); }

    Statement Prepare(const std::string& sql)
    {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v3(fDatabase, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) != SQLITE_OK)
            return nullptr;
        return Statement(statement);
    }

    // Runs a statement that returns no rows and resets it.
    static bool Step(sqlite3_stmt* statement)
    {
        const int rc = sqlite3_step(statement);
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
        return rc == SQLITE_DONE;
    }

    static int64_t CountRows(sqlite3_stmt* statement)
    {
        int64_t rows = -1;
        if (sqlite3_step(statement) == SQLITE_ROW)
            rows = sqlite3_column_int64(statement, 0);
        sqlite3_reset(statement);
        return rows;
    }

    // Every key of an index has the same length, so the first one tells
    // whether the keys were built by another definition of the index.
    bool KeyColumnLengthChanged(const std::string& table, const std::string& column, size_t keyLength)
    {
        Statement statement =
            Prepare("SELECT length(" + column + ") FROM " + table + " WHERE " + column + " IS NOT NULL LIMIT 1");
        return statement && sqlite3_step(statement.get()) == SQLITE_ROW &&
               static_cast<size_t>(sqlite3_column_int64(statement.get(), 0)) != keyLength;
    }

    bool KeyTableLengthChanged(const std::string& table, size_t keyLength)
    {
        return KeyColumnLengthChanged(QuoteName(table), "key", keyLength);
    }

    // How a member's keys are kept in the file: as columns of the data
    // table, in key tables of the earlier layout, or not all of them there.
    enum class MemberLayout { kCurrent, kKeyTables, kIncomplete };

    // What the file holds of a member, read in two queries: whether its
    // data table exists, its columns, and the tables and indexes of its
    // keys' names (`k:<member>:<n>`).
    struct MemberSchema {
        bool dataTable = false;
        std::set<std::string> columns, keyTables, keyIndexes;
    };

    MemberSchema ReadMemberSchema(const std::string& name)
    {
        MemberSchema schema;
        const std::string data = DataTableName(name);
        if (Statement objects = Prepare("SELECT type, name FROM sqlite_master WHERE name = ?1 OR "
                                        "(type IN ('table', 'index') AND substr(name, 1, length(?2)) = ?2)")) {
            const std::string prefix = "k:" + name + ":";
            sqlite3_bind_text(objects.get(), 1, data.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(objects.get(), 2, prefix.c_str(), -1, SQLITE_TRANSIENT);
            while (sqlite3_step(objects.get()) == SQLITE_ROW) {
                const std::string type = reinterpret_cast<const char*>(sqlite3_column_text(objects.get(), 0));
                const std::string object = reinterpret_cast<const char*>(sqlite3_column_text(objects.get(), 1));
                if (object == data)
                    schema.dataTable = type == "table";
                else
                    (type == "table" ? schema.keyTables : schema.keyIndexes).insert(object);
            }
        }
        if (Statement columns = Prepare("SELECT name FROM pragma_table_info(?1)"); columns && schema.dataTable) {
            sqlite3_bind_text(columns.get(), 1, data.c_str(), -1, SQLITE_TRANSIENT);
            while (sqlite3_step(columns.get()) == SQLITE_ROW)
                schema.columns.insert(reinterpret_cast<const char*>(sqlite3_column_text(columns.get(), 0)));
        }
        return schema;
    }

    MemberLayout LayoutOf(const TFileDefinition& definition)
    {
        const std::string name = MemberName(definition.name);
        const MemberSchema schema = ReadMemberSchema(name);
        if (!schema.dataTable)
            return MemberLayout::kIncomplete;
        int16_t columns = 0, tables = 0;
        for (int16_t i = 0; i < definition.indexCount; ++i) {
            const std::string index = KeyIndexName(name, i);
            if (schema.keyIndexes.count(index) != 0 && schema.columns.count(KeyColumnName(i)) != 0)
                ++columns;
            else if (schema.keyTables.count(index) != 0)
                ++tables;
        }
        if (columns == definition.indexCount)
            return MemberLayout::kCurrent;
        return tables == definition.indexCount ? MemberLayout::kKeyTables : MemberLayout::kIncomplete;
    }

    static std::string CreateKeyIndexSql(const std::string& member, const TFileDefinition& definition, int16_t i)
    {
        return std::string(definition.indexes[i].duplicates != 0 ? "CREATE INDEX " : "CREATE UNIQUE INDEX ") +
               QuoteName(KeyIndexName(member, i)) + " ON " + QuoteName(DataTableName(member)) + " (" +
               KeyColumnName(i) + ");";
    }

    // `keyTables`: the member's keys stand in tables of the earlier layout,
    // which a file open for reading only is read from.
    int16_t Attach(const TFileDefinition& definition, bool keyTables)
    {
        ForgetKnown(0, 0);
        StoreMember member;
        member.name = MemberName(definition.name);
        member.table = QuoteName(DataTableName(member.name));
        member.fileNo = definition.fileNo;
        member.recordLength = definition.recordLength;
        if (!keyTables) {
            std::string columns = "pos, image", values = "?1, ?2";
            for (int16_t i = 0; i < definition.indexCount; ++i) {
                columns += ", " + KeyColumnName(i);
                values += ", ?" + std::to_string(i + 3);
            }
            member.insert = Prepare("INSERT INTO " + member.table + " (" + columns + ") VALUES (" + values + ")");
            if (!member.insert)
                return kStoreEngineFailure;
        }
        member.remove = Prepare("DELETE FROM " + member.table + " WHERE pos = ?1");
        member.select = Prepare("SELECT image FROM " + member.table + " WHERE pos = ?1");
        member.count = Prepare("SELECT count(*) FROM " + member.table);
        member.lastPosition = Prepare("SELECT max(pos) FROM " + member.table);
        if (!member.remove || !member.select || !member.count || !member.lastPosition)
            return kStoreEngineFailure;
        std::map<int16_t, StoreIndex> indexes;
        for (int16_t i = 0; i < definition.indexCount; ++i) {
            const auto keyNo = static_cast<int16_t>(definition.fileNo + i + 1);
            StoreIndex& index = indexes[keyNo];
            index.table = KeyIndexName(member.name, i);
            index.fileNo = definition.fileNo;
            index.definition = definition.indexes[i];
            index.segments.assign(definition.indexes[i].segments,
                                  definition.indexes[i].segments + definition.indexes[i].segmentCount);
            index.definition.segments = index.segments.data();
            index.keyLength = IndexKeyLength(index.definition);
            for (int w = 0; w < 256; ++w)
                index.sequence[w] = static_cast<uint16_t>(w);
            LoadSequence(index.table, index.sequence);
            // Reads take the image with the key, in one statement.
            std::string key, from, select;
            if (keyTables) {
                key = "k.key";
                from = QuoteName(index.table);
                select = "SELECT k.key, k.pos, d.image FROM " + from + " AS k JOIN " + member.table +
                         " AS d ON d.pos = k.pos ";
            } else {
                index.column = KeyColumnName(i);
                key = index.column;
                from = member.table;
                select = "SELECT " + key + ", pos, image FROM " + from + " ";
            }
            const std::string plainKey = keyTables ? "key" : key;
            index.first = Prepare(select + "WHERE " + key + " IS NOT NULL ORDER BY " + key + " LIMIT 1");
            index.last = Prepare(select + "WHERE " + key + " IS NOT NULL ORDER BY " + key + " DESC LIMIT 1");
            index.greaterEqual = Prepare(select + "WHERE " + key + " >= ?1 ORDER BY " + key + " LIMIT 1");
            index.greater = Prepare(select + "WHERE " + key + " > ?1 ORDER BY " + key + " LIMIT 1");
            index.lessEqual = Prepare(select + "WHERE " + key + " <= ?1 ORDER BY " + key + " DESC LIMIT 1");
            index.less = Prepare(select + "WHERE " + key + " < ?1 ORDER BY " + key + " DESC LIMIT 1");
            // Every key is at least the empty blob: a range over the index
            // counts its entries without reading the records.
            index.between = Prepare("SELECT count(*) FROM " + from + " WHERE " + plainKey + " >= ?1 AND " +
                                    plainKey + " <= ?2");
            index.count = Prepare("SELECT count(*) FROM " + from + " WHERE " + plainKey + " >= x''");
            index.skip = Prepare(select + "WHERE " + key + " > ?1 ORDER BY " + key);
            index.skipOver = Prepare("SELECT " + plainKey + " FROM " + from + " WHERE " + plainKey + " > ?1 ORDER BY " +
                                     plainKey + " LIMIT 1 OFFSET ?2");
            if (!index.first || !index.last || !index.greaterEqual || !index.greater || !index.lessEqual ||
                !index.less || !index.between || !index.count || !index.skip || !index.skipOver)
                return kStoreEngineFailure;
            member.keyNos.push_back(keyNo);
        }
        size_t room = 0;
        for (int16_t keyNo : member.keyNos) {
            member.keyOffsets.push_back(room);
            room += indexes.at(keyNo).keyLength;
        }
        member.keyBuffer.resize(room);
        for (auto& [keyNo, index] : indexes)
            fIndexes.emplace(keyNo, std::move(index));
        fMembers.emplace(definition.fileNo, std::move(member));
        return kStoreOK;
    }

    // The rewrite of a record's image and of the key columns in `changed`,
    // prepared once for each set of changed keys.
    sqlite3_stmt* UpdateStatement(StoreMember& member, uint64_t changed)
    {
        Statement& statement = member.updates[changed];
        if (!statement) {
            std::string sql = "UPDATE " + member.table + " SET image = ?1";
            int parameter = 2;
            for (size_t i = 0; i < member.keyNos.size(); ++i)
                if (KeyChanged(changed, i))
                    sql += ", " + fIndexes.at(member.keyNos[i]).column + " = ?" + std::to_string(parameter++);
            statement = Prepare(sql + " WHERE pos = ?" + std::to_string(parameter));
        }
        return statement.get();
    }

    // Whether the index's segments differ between the two images; `inside`
    // false when a segment does not lie inside them.
    static bool SegmentsDiffer(const TIndexDefinition& index, std::span<const uint8_t> before,
                               std::span<const uint8_t> after, bool& inside)
    {
        inside = true;
        for (int16_t k = 0; k < index.segmentCount; ++k) {
            const TSegmentDefinition& segment = index.segments[k];
            if (segment.offset < 0 || segment.length < 0 ||
                size_t(segment.offset) + size_t(segment.length) > std::min(before.size(), after.size())) {
                inside = false;
                return false;
            }
            if (std::memcmp(before.data() + segment.offset, after.data() + segment.offset, size_t(segment.length)) != 0)
                return true;
        }
        return false;
    }

    static bool KeyChanged(uint64_t changed, size_t i)
    {
        return changed == ~uint64_t{0} || (i < 64 && (changed >> i & 1) != 0);
    }

    // The largest stored position plus one, as the engine numbers a new row.
    int16_t NextPosition(StoreMember& member, int64_t& position)
    {
        if (member.nextPosition == 0) {
            sqlite3_stmt* last = member.lastPosition.get();
            const int rc = sqlite3_step(last);
            const int64_t largest = rc == SQLITE_ROW ? sqlite3_column_int64(last, 0) : -1;
            sqlite3_reset(last);
            if (largest < 0)
                return kStoreEngineFailure;
            member.nextPosition = largest + 1;
        }
        position = member.nextPosition;
        return position > 0 && position <= INT32_MAX ? kStoreOK : kStoreEngineFailure;
    }

    // What the store keeps of the file's records (the next positions, the
    // records read or written last) holds inside the outermost scope only:
    // after a rollback, and once the scope has ended and other programs may
    // write the file, they are read anew.
    void ForgetCachedState()
    {
        for (auto& [fileNo, member] : fMembers)
            member.nextPosition = 0;
        ForgetKnown(0, 0);
    }

    // The records read or written last -------------------------------------
    //
    // Inside the outermost scope no other program can change a record the
    // store has read or written (the engine's snapshot and write lock), so
    // the image it read or wrote last stands for the record: a rewrite takes
    // it as the old image, and an exact seek on a unique key that names it
    // is answered without asking the engine (the entity layer seeks every
    // record it rewrites).

    // Remembers the image as it stands at the position, in place of the
    // record used longest ago.
    void RememberKnown(int16_t fileNo, int32_t position, std::span<const uint8_t> image)
    {
        if (!fOutermostOpen)
            return;
        KnownRecord* slot = &fKnown[0];
        for (KnownRecord& known : fKnown) {
            if (known.fileNo == fileNo && known.position == position) {
                slot = &known;
                break;
            }
            if (known.used < slot->used)
                slot = &known;
        }
        slot->fileNo = fileNo;
        slot->position = position;
        slot->image.assign(image.begin(), image.end());
        slot->used = ++fKnownUses;
    }

    // Forgets the record at the position; file 0 forgets every one.
    void ForgetKnown(int16_t fileNo, int32_t position)
    {
        for (KnownRecord& known : fKnown)
            if (fileNo == 0 || (known.fileNo == fileNo && known.position == position))
                known = KnownRecord{};
    }

    const KnownRecord* FindKnown(int16_t fileNo, int32_t position) const
    {
        for (const KnownRecord& known : fKnown)
            if (fileNo != 0 && known.fileNo == fileNo && known.position == position)
                return &known;
        return nullptr;
    }

    // An exact seek on a unique key that names a known record reads it as
    // the engine would: the record, the cursor on its key.
    bool ReadKnown(const StoreIndex& index, int16_t keyNo, std::span<const uint8_t> key, uint8_t* record)
    {
        if (!fOutermostOpen || index.definition.duplicates != 0)
            return false;
        for (KnownRecord& known : fKnown) {
            if (known.fileNo != index.fileNo)
                continue;
            uint8_t built[kKeyBufferSize];
            const size_t length = BuildIndexKey(index.definition, index.sequence, known.image, known.position, built);
            if (length == 0 || length != key.size() || std::memcmp(built, key.data(), length) != 0)
                continue;
            CopyImage(fMembers.at(index.fileNo), known.image, record);
            Cursor(index.fileNo) = StoreCursor{known.position, keyNo, std::vector<uint8_t>(built, built + length)};
            known.used = ++fKnownUses;
            return true;
        }
        return false;
    }

    void LoadSequence(const std::string& table, uint16_t* sequence)
    {
        Statement statement = Prepare("SELECT weights FROM store_sequences WHERE tbl = ?1");
        if (!statement)
            return;
        sqlite3_bind_text(statement.get(), 1, table.c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(statement.get()) != SQLITE_ROW)
            return;
        const std::span<const uint8_t> weights = ColumnBlob(statement.get(), 0);
        if (weights.size() == 256)
            std::copy(weights.begin(), weights.end(), sequence);
    }

    StoreMember* FindMember(int16_t fileNo)
    {
        auto member = fMembers.find(fileNo);
        return member == fMembers.end() ? nullptr : &member->second;
    }

    StoreIndex* FindIndex(int16_t keyNo)
    {
        auto index = fIndexes.find(keyNo);
        return index == fIndexes.end() ? nullptr : &index->second;
    }

    StoreContext& CurrentContext() { return fContexts[fCurrentContext]; }
    StoreCursor& Cursor(int16_t fileNo) { return CurrentContext().files[fileNo]; }

    bool LoadImage(const StoreMember& member, int32_t position, uint8_t* record)
    {
        sqlite3_stmt* select = member.select.get();
        sqlite3_bind_int64(select, 1, position);
        bool found = false;
        if (sqlite3_step(select) == SQLITE_ROW) {
            CopyImage(member, ColumnBlob(select, 0), record);
            found = true;
        }
        sqlite3_reset(select);
        return found;
    }

    static void CopyImage(const StoreMember& member, std::span<const uint8_t> image, uint8_t* record)
    {
        const size_t length = static_cast<size_t>(member.recordLength);
        std::copy_n(image.begin(), std::min(length, image.size()), record);
        if (image.size() < length)
            std::fill(record + image.size(), record + length, 0);
    }

    // The key the cursor of the index's file stands on in that index: the
    // one it read, or the current record's key built anew.
    int16_t CursorKey(StoreIndex& index, int16_t keyNo, std::vector<uint8_t>& key)
    {
        const StoreCursor& cursor = Cursor(index.fileNo);
        if (cursor.position == 0)
            return kStoreNoCurrentRecord;
        if (cursor.keyNo == keyNo && !cursor.key.empty()) {
            key = cursor.key;
            return kStoreOK;
        }
        const StoreMember& member = fMembers.at(index.fileNo);
        std::vector<uint8_t> image(static_cast<size_t>(member.recordLength));
        if (!LoadImage(member, cursor.position, image.data()))
            return kStoreNoCurrentRecord;
        key.resize(index.keyLength);
        if (BuildIndexKey(index.definition, index.sequence, image, cursor.position, key) == 0)
            return kStoreBadArgument;
        return kStoreOK;
    }

    // Where the member's key at place i is built for a write.
    static std::span<uint8_t> KeyRoom(StoreMember& member, size_t i)
    {
        const size_t end = i + 1 < member.keyOffsets.size() ? member.keyOffsets[i + 1] : member.keyBuffer.size();
        return {member.keyBuffer.data() + member.keyOffsets[i], end - member.keyOffsets[i]};
    }

    // Binds the key of the index built from `image` at `column`; `key`
    // keeps it until the statement runs.
    static int16_t BindKey(sqlite3_stmt* statement, int column, const StoreIndex& index,
                           std::span<const uint8_t> image, int32_t position, std::span<uint8_t> key)
    {
        const size_t length = BuildIndexKey(index.definition, index.sequence, image, position, key);
        if (length == 0)
            return kStoreBadArgument;
        sqlite3_bind_blob(statement, column, key.data(), static_cast<int>(length), SQLITE_STATIC);
        return kStoreOK;
    }

    static void ResetStatement(sqlite3_stmt* statement)
    {
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
    }

    // Runs a write and resets it; a key that is taken already is a
    // duplicate key.
    static int16_t StepWrite(sqlite3_stmt* statement)
    {
        const int rc = sqlite3_step(statement);
        ResetStatement(statement);
        if (rc == SQLITE_DONE)
            return kStoreOK;
        return (rc & 0xFF) == SQLITE_CONSTRAINT ? kStoreDuplicateKey : kStoreEngineFailure;
    }

    // A write outside every scope is a transaction of its own (`own`);
    // inside a scope it joins the scope's.
    int16_t BeginOperation(bool& own)
    {
        own = sqlite3_get_autocommit(fDatabase) != 0;
        return !own || Step(fBegin.get()) ? kStoreOK : kStoreEngineFailure;
    }

    int16_t StartWrite(int16_t fileNo, StoreMember*& member)
    {
        EndWalk();
        member = FindMember(fileNo);
        if (member == nullptr)
            return kStoreFileNotOpen;
        return fReadOnly ? kStoreReadOnly : kStoreOK;
    }

    // A write of the file's current record: its member, position and
    // image before the write, and whether the write owns its transaction.
    struct CurrentWrite {
        StoreMember* member = nullptr;
        int32_t position = 0;
        std::vector<uint8_t> old;
        bool own = false;
    };

    int16_t StartWriteOfCurrent(int16_t fileNo, CurrentWrite& write)
    {
        int16_t result = StartWrite(fileNo, write.member);
        if (result != kStoreOK)
            return result;
        write.position = Cursor(fileNo).position;
        if (const KnownRecord* known = write.position != 0 ? FindKnown(fileNo, write.position) : nullptr) {
            write.old = known->image;
        } else {
            write.old.resize(static_cast<size_t>(write.member->recordLength));
            if (write.position == 0 || !LoadImage(*write.member, write.position, write.old.data()))
                return kStoreNoCurrentRecord;
        }
        return BeginOperation(write.own);
    }

    // Ends one write: its own transaction is committed when the write
    // worked and rolled back when not. Inside a scope a failure of the
    // engine leaves the scope in an unknown state, so it can only be rolled
    // back (Broken).
    int16_t EndOperation(bool own, int16_t result)
    {
        if (!own) {
            if (result == kStoreEngineFailure || result == kStoreBadArgument)
                fBroken = true;
            return result;
        }
        if (result == kStoreOK && Step(fCommit.get()))
            return kStoreOK;
        Step(fRollback.get());
        ForgetCachedState();
        return result == kStoreOK ? kStoreEngineFailure : result;
    }

    sqlite3* fDatabase = nullptr;
    bool fReadOnly = false;
    int16_t fHostFileNo = 0;
    std::map<int16_t, StoreMember> fMembers;
    std::map<int16_t, StoreIndex> fIndexes;
    std::map<int32_t, StoreContext> fContexts;
    int32_t fCurrentContext = 0;
    int32_t fLastContext = 0;
    Statement fBegin, fCommit, fRollback;
    // SAVEPOINT, RELEASE and ROLLBACK TO of each scope depth, made on first use.
    std::vector<std::array<Statement, 3>> fSavepoints;
    // The engine's transaction of the outermost scope is open.
    bool fOutermostOpen = false;
    // The scopes inside it (depth 2 first), the writes they listed, their
    // size, and how many scopes rely on the list alone.
    std::vector<UndoScope> fScopes;
    std::vector<UndoWrite> fUndo;
    size_t fUndoBytes = 0;
    int32_t fListedScopes = 0;
    std::map<std::string, Statement> fUndoStatements;
    // The records read or written last inside the outermost scope (file 0:
    // an empty slot), as they stand, and when each was used last.
    std::array<KnownRecord, 4> fKnown;
    uint64_t fKnownUses = 0;
    // The positional walk: the index whose skip statement stands on an
    // entry, that entry's key and position, and its record image.
    StoreIndex* fWalk = nullptr;
    std::vector<uint8_t> fWalkKey;
    int32_t fWalkPosition = 0;
    std::vector<uint8_t> fWalkImage;
    bool fBroken = false;
};

// Instances --------------------------------------------------------------

namespace {

struct StoreInstances {
    std::map<std::string, std::unique_ptr<TKeyedStore>, std::less<>> byName;
    TKeyedStore* current = nullptr;
};

StoreInstances& Instances()
{
    static StoreInstances instances;
    return instances;
}

} // namespace

int16_t TKeyedStore::RegisterInstance(std::string_view name)
{
    if (name.empty() || name.size() > 32)
        return kStoreBadArgument;
    StoreInstances& instances = Instances();
    auto found = instances.byName.find(name);
    if (found == instances.byName.end())
        found = instances.byName.emplace(std::string(name), std::make_unique<TKeyedStore>()).first;
    instances.current = found->second.get();
    return kStoreOK;
}

int16_t TKeyedStore::UnregisterInstance(std::string_view name)
{
    StoreInstances& instances = Instances();
    auto found = instances.byName.find(name);
    if (found == instances.byName.end())
        return kStoreBadArgument;
    if (instances.current == found->second.get())
        instances.current = nullptr;
    instances.byName.erase(found);
    return kStoreOK;
}

TKeyedStore* TKeyedStore::Current()
{
    return Instances().current;
}

int16_t StoreInstanceError()
{
    TKeyedStore* store = TKeyedStore::Current();
    return store == nullptr ? -1 : store->RecordLevelError();
}

int16_t StoreInstanceKeyError()
{
    TKeyedStore* store = TKeyedStore::Current();
    return store == nullptr ? -1 : store->KeyLevelError();
}

// The store ---------------------------------------------------------------

TKeyedStore::TKeyedStore() : fEngine(std::make_unique<TKeyedStoreEngine>()) {}

TKeyedStore::~TKeyedStore() = default;

int16_t TKeyedStore::Done(int16_t result)
{
    fRecordError = result;
    return result;
}

int16_t TKeyedStore::DoneKey(int16_t result)
{
    fKeyError = result;
    return Done(result);
}

int16_t TKeyedStore::SetWorkingFolder(const std::string& path)
{
    std::error_code error;
    if (path.empty() || !std::filesystem::is_directory(path, error))
        return Done(kStoreBadArgument);
    fWorkingFolder = path;
    return Done(kStoreOK);
}

int16_t TKeyedStore::Start(const TStoreStartParameters&)
{
    if (fStarted)
        return Done(kStoreAlreadyStarted);
    fStarted = true;
    return Done(kStoreOK);
}

int16_t TKeyedStore::Stop()
{
    if (fTransactionDepth > 0)
        fEngine->RollbackTo(1);
    fTransactionDepth = 0;
    fBrokenDepth = 0;
    fEngine->CloseHost();
    fStarted = false;
    return Done(kStoreOK);
}

int16_t TKeyedStore::CreateHost(int16_t fileNo, const std::string& path, int16_t, int16_t openMode)
{
    if (!fStarted)
        return Done(kStoreNotStarted);
    if (fileNo <= 0 || path.empty() || openMode == kStoreOpenReadOnly || fEngine->IsOpen())
        return Done(kStoreBadArgument);
    fDamage = {};
    // An empty file is an empty database; made here it gets mode 0600,
    // which the engine gives its WAL and shared-memory files too.
    if (files::WriteNewFile(path, nullptr, 0) != 0)
        return Done(kStoreCannotOpen);
    const int16_t result = fEngine->OpenHost(fileNo, path, false);
    if (result != kStoreOK) {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
    return Done(result);
}

int16_t TKeyedStore::OpenHost(int16_t fileNo, const std::string& path, int16_t openMode)
{
    if (!fStarted)
        return Done(kStoreNotStarted);
    if (fileNo <= 0 || path.empty())
        return Done(kStoreBadArgument);
    fDamage = {};
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error))
        return Done(kStoreCannotOpen);
    if (fEngine->IsOpen())
        return Done(kStoreBadArgument);
    // Opening for writing changes the file at once (its journal mode, the
    // store's tables): a file that does not check out is left as it is.
    fDamage = CheckHostFile(path);
    if (fDamage.kind != TStoreDamage::Kind::kNone)
        return Done(kStoreDamaged);
    return Done(fEngine->OpenHost(fileNo, path, openMode == kStoreOpenReadOnly));
}

int16_t TKeyedStore::CloseHost(int16_t fileNo)
{
    if (!fEngine->IsOpen() || fileNo != fEngine->HostFileNo())
        return Done(kStoreFileNotOpen);
    if (fTransactionDepth > 0)
        fEngine->RollbackTo(1);
    fTransactionDepth = 0;
    fBrokenDepth = 0;
    fEngine->CloseHost();
    return Done(kStoreOK);
}

int16_t TKeyedStore::CreateMember(const TFileDefinition& definition)
{
    if (!fEngine->IsOpen())
        return Done(kStoreFileNotOpen);
    if (fEngine->ReadOnly())
        return Done(kStoreReadOnly);
    const int16_t check = fEngine->CheckDefinition(definition);
    return Done(check != kStoreOK ? check : fEngine->CreateMember(definition));
}

int16_t TKeyedStore::OpenMember(const TFileDefinition& definition)
{
    if (!fEngine->IsOpen())
        return Done(kStoreFileNotOpen);
    const int16_t check = fEngine->CheckDefinition(definition);
    return Done(check != kStoreOK ? check : fEngine->OpenMember(definition));
}

int16_t TKeyedStore::CloseMember(int16_t fileNo)
{
    return Done(fEngine->CloseMember(fileNo));
}

bool TKeyedStore::ReadOnly() const
{
    return fEngine->IsOpen() && fEngine->ReadOnly();
}

int16_t TKeyedStore::AddMissingKeys(const TFileDefinition& definition, const uint16_t* weights)
{
    if (!fEngine->IsOpen())
        return Done(kStoreFileNotOpen);
    const int16_t check = fEngine->CheckDefinition(definition);
    return Done(check != kStoreOK ? check : fEngine->AddMissingKeys(definition, weights));
}

int16_t TKeyedStore::RebuildMember(const TFileDefinition& definition, const uint16_t* weights)
{
    if (!fEngine->IsOpen())
        return Done(kStoreFileNotOpen);
    return Done(fEngine->RebuildMember(definition, weights, fProgress, fProgressContext, fProgressStep));
}

void TKeyedStore::SetProgressCallback(StoreProgressProc proc, void* context, int32_t step)
{
    fProgress = proc;
    fProgressContext = context;
    fProgressStep = step;
}

int16_t TKeyedStore::SetAlternateSequence(int16_t keyNo, const uint16_t* weights)
{
    return DoneKey(fEngine->SetAlternateSequence(keyNo, weights));
}

int16_t TKeyedStore::DoneWrite(int16_t result)
{
    if (fEngine->TakeBroken() && fBrokenDepth == 0)
        fBrokenDepth = fTransactionDepth;
    return DoneKey(result);
}

int16_t TKeyedStore::AddRecord(int16_t fileNo, const void* record)
{
    return DoneWrite(fEngine->Add(fileNo, static_cast<const uint8_t*>(record)));
}

int16_t TKeyedStore::RewriteCurrent(int16_t fileNo, const void* record)
{
    return DoneWrite(fEngine->RewriteCurrent(fileNo, static_cast<const uint8_t*>(record)));
}

int16_t TKeyedStore::DeleteCurrent(int16_t fileNo)
{
    return DoneWrite(fEngine->DeleteCurrent(fileNo));
}

int16_t TKeyedStore::ReadEqual(int16_t keyNo, std::span<const uint8_t> key, void* record)
{
    return DoneKey(fEngine->Read(keyNo, TKeyedStoreEngine::Seek::kEqual, key, static_cast<uint8_t*>(record)));
}

int16_t TKeyedStore::ReadGreaterEqual(int16_t keyNo, std::span<const uint8_t> key, void* record)
{
    return DoneKey(fEngine->Read(keyNo, TKeyedStoreEngine::Seek::kGreaterEqual, key, static_cast<uint8_t*>(record)));
}

int16_t TKeyedStore::ReadLessEqual(int16_t keyNo, std::span<const uint8_t> key, void* record)
{
    return DoneKey(fEngine->Read(keyNo, TKeyedStoreEngine::Seek::kLessEqual, key, static_cast<uint8_t*>(record)));
}

int16_t TKeyedStore::First(int16_t keyNo, void* record)
{
    return DoneKey(fEngine->Read(keyNo, TKeyedStoreEngine::Seek::kFirst, {}, static_cast<uint8_t*>(record)));
}

int16_t TKeyedStore::Next(int16_t keyNo, void* record)
{
    return DoneKey(fEngine->Read(keyNo, TKeyedStoreEngine::Seek::kNext, {}, static_cast<uint8_t*>(record)));
}

int16_t TKeyedStore::Previous(int16_t keyNo, void* record)
{
    return DoneKey(fEngine->Read(keyNo, TKeyedStoreEngine::Seek::kPrevious, {}, static_cast<uint8_t*>(record)));
}

int16_t TKeyedStore::Last(int16_t keyNo, void* record)
{
    return DoneKey(fEngine->Read(keyNo, TKeyedStoreEngine::Seek::kLast, {}, static_cast<uint8_t*>(record)));
}

int16_t TKeyedStore::ReadAtPosition(int16_t fileNo, int32_t position, void* record)
{
    return Done(fEngine->ReadAtPosition(fileNo, position, static_cast<uint8_t*>(record)));
}

size_t TKeyedStore::BuildKey(int16_t keyNo, const void* record, std::span<uint8_t> key, int32_t position)
{
    size_t length = 0;
    return DoneKey(fEngine->BuildKey(keyNo, static_cast<const uint8_t*>(record), key, position, length)) == kStoreOK
               ? length
               : 0;
}

size_t TKeyedStore::CurrentKey(int16_t keyNo, std::span<uint8_t> key)
{
    size_t length = 0;
    return DoneKey(fEngine->CurrentKey(keyNo, key, length)) == kStoreOK ? length : 0;
}

int32_t TKeyedStore::CurrentPosition(int16_t fileNo)
{
    int32_t position = 0;
    return DoneKey(fEngine->CurrentPosition(fileNo, position)) == kStoreOK ? position : 0;
}

size_t TKeyedStore::FirstKey(int16_t keyNo, std::span<uint8_t> key, int32_t& position)
{
    size_t length = 0;
    position = 0;
    return DoneKey(fEngine->FirstOrSkip(keyNo, 0, {}, key, length, position)) == kStoreOK ? length : 0;
}

size_t TKeyedStore::SkipKeys(int16_t keyNo, int32_t n, std::span<const uint8_t> from, std::span<uint8_t> to,
                             int32_t& position)
{
    size_t length = 0;
    position = 0;
    if (n < 1)
        return DoneKey(kStoreBadArgument), 0;
    return DoneKey(fEngine->FirstOrSkip(keyNo, n, from, to, length, position)) == kStoreOK ? length : 0;
}

size_t TKeyedStore::KeyLength(int16_t keyNo)
{
    size_t length = 0;
    return DoneKey(fEngine->KeyLength(keyNo, length)) == kStoreOK ? length : 0;
}

int32_t TKeyedStore::RecordCount(int16_t fileNo)
{
    int32_t count = 0;
    return Done(fEngine->Count(fileNo, 0, {}, {}, false, count)) == kStoreOK ? count : 0;
}

int32_t TKeyedStore::EntryCount(int16_t keyNo)
{
    int32_t count = 0;
    return DoneKey(fEngine->Count(0, keyNo, {}, {}, false, count)) == kStoreOK ? count : 0;
}

int32_t TKeyedStore::EntriesBetween(int16_t keyNo, std::span<const uint8_t> low, std::span<const uint8_t> high)
{
    int32_t count = 0;
    return DoneKey(fEngine->Count(0, keyNo, low, high, true, count)) == kStoreOK ? count : 0;
}

int32_t TKeyedStore::OpenContext(int16_t, int16_t)
{
    if (!fEngine->IsOpen())
        return DoneKey(kStoreFileNotOpen), -1;
    DoneKey(kStoreOK);
    return fEngine->OpenContext();
}

int16_t TKeyedStore::SwitchContext(int32_t context)
{
    return Done(fEngine->SwitchContext(context));
}

int16_t TKeyedStore::CloseContext(int32_t context)
{
    return Done(fEngine->CloseContext(context));
}

int16_t TKeyedStore::AddResource(int16_t fileNo, std::span<const uint8_t> block)
{
    if (!fEngine->IsOpen() || fileNo != fEngine->HostFileNo())
        return Done(kStoreFileNotOpen);
    return Done(fEngine->WriteResource(block, true));
}

int16_t TKeyedStore::UpdateResource(int16_t fileNo, std::span<const uint8_t> block)
{
    if (!fEngine->IsOpen() || fileNo != fEngine->HostFileNo())
        return Done(kStoreFileNotOpen);
    return Done(fEngine->WriteResource(block, false));
}

int16_t TKeyedStore::DeleteResource(int16_t fileNo, const TFileResourceHeader& header)
{
    if (!fEngine->IsOpen() || fileNo != fEngine->HostFileNo())
        return Done(kStoreFileNotOpen);
    return Done(fEngine->DeleteResource(header));
}

int16_t TKeyedStore::ReadResource(int16_t fileNo, int16_t mode, std::span<uint8_t> buffer)
{
    if (!fEngine->IsOpen() || fileNo != fEngine->HostFileNo())
        return Done(kStoreFileNotOpen);
    return Done(fEngine->ReadResource(mode, buffer));
}

int16_t TKeyedStore::Begin()
{
    if (!fEngine->IsOpen())
        return Done(kStoreFileNotOpen);
    const int16_t result = fEngine->BeginScope(fTransactionDepth + 1);
    if (result == kStoreOK)
        ++fTransactionDepth;
    return Done(result);
}

int16_t TKeyedStore::Commit()
{
    if (fTransactionDepth == 0)
        return Done(kStoreNoTransaction);
    if (fBrokenDepth != 0 && fTransactionDepth <= fBrokenDepth) {
        // A write of this scope failed half-way: nothing of it is kept.
        fEngine->RollbackTo(fTransactionDepth);
        ++fTakeBacks;
        --fTransactionDepth;
        fBrokenDepth = 0;
        NoteBrokenTakeBack();
        return Done(kStoreEngineFailure);
    }
    const int16_t result = fEngine->Release(fTransactionDepth);
    // A failed outermost commit has rolled back; an inner one stays open
    // for its scope to roll back.
    if (result != kStoreOK && fTransactionDepth == 1)
        ++fTakeBacks;
    if (result == kStoreOK || fTransactionDepth == 1)
        --fTransactionDepth;
    return Done(result);
}

// A scope whose rollback could not take back all its writes leaves the
// enclosing scope in an unknown state: that one can only roll back too.
void TKeyedStore::NoteBrokenTakeBack()
{
    if (fEngine->TakeBroken() && fTransactionDepth > 0 && fBrokenDepth == 0)
        fBrokenDepth = fTransactionDepth;
}

int16_t TKeyedStore::Rollback()
{
    if (fTransactionDepth == 0)
        return Done(kStoreNoTransaction);
    const int16_t result = fEngine->RollbackTo(fTransactionDepth);
    ++fTakeBacks;
    if (fTransactionDepth <= fBrokenDepth)
        fBrokenDepth = 0;
    --fTransactionDepth;
    NoteBrokenTakeBack();
    return Done(result);
}

// Scopes -------------------------------------------------------------------

TStoreTransaction::TStoreTransaction(TKeyedStore& store)
    : fStore(store), fBeginResult(store.Begin()), fDepth(store.TransactionDepth()), fOpen(fBeginResult == kStoreOK)
{
}

TStoreTransaction::~TStoreTransaction()
{
    Rollback();
}

int16_t TStoreTransaction::Commit()
{
    if (fBeginResult != kStoreOK)
        return fBeginResult;
    if (!fOpen || fStore.TransactionDepth() != fDepth)
        return kStoreNoTransaction;
    const int16_t result = fStore.Commit();
    fOpen = result != kStoreOK && fStore.TransactionDepth() == fDepth;
    return result;
}

void TStoreTransaction::Rollback()
{
    if (fOpen && fStore.TransactionDepth() == fDepth)
        fStore.Rollback();
    fOpen = false;
}
