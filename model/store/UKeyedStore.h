// The keyed record store: data files of fixed-length records with ordered
// indexes, every member of one host file, on an SQLite database.
//
// The host file is one SQLite database (WAL journal, synchronous=FULL,
// created with mode 0600). A member data file is a table of record images
// whose row id is the record's position (never 0), with a column of built
// keys (BLOB, so byte order is the key order) for each of its indexes and
// an SQLite index on each such column. Every write changes the record and
// all its keys in one statement: on its own when no scope is open, else
// inside the innermost TStoreTransaction, which rolls back unless
// committed. Files of the earlier layout (a table of keys and positions for
// each index) are read as they stand and converted on a writable open.
//
// An existing host file is checked before it is opened, read-only and
// without a file of the engine's left beside it: a file that is empty, cut,
// refused by the engine, failing its quick check or lacking the store's own
// tables is not opened at all (709, Damage() says what was found). Only a
// file that checks out is opened for writing, which switches it to WAL and
// adds the store's tables it lacks.
//
// Every operation answers a 16-bit result (0 = success) and leaves two
// last-error values: the record-level one (the result of the last
// operation) and the key-level one (the result of the last operation that
// worked on an index). Reads and steps keep a current record per data
// file, in the current context; contexts are independent cursors.
//
// The store keeps its WAL and shared-memory files: a WAL that is deleted
// while it holds committed transactions loses them, so closing leaves both
// beside the host file.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "UStoreDefinitions.h"

// Results of the store.
constexpr int16_t kStoreOK = 0;
constexpr int16_t kStoreDuplicateKey = 2;
constexpr int16_t kStoreCannotOpen = 12;
constexpr int16_t kStoreMemberMismatch = 14;
constexpr int16_t kStoreNoCurrentRecord = 100;
constexpr int16_t kStoreKeyNotFound = 101;
constexpr int16_t kStoreAlreadyStarted = 125;
constexpr int16_t kStoreNoFileResource = 408;
// Our own: the store is not started, a file or key number is not open, a
// definition or argument cannot be used, a write on a read-only host, an
// index that already holds keys is given a new sequence, and a failure of
// the database engine itself.
constexpr int16_t kStoreNotStarted = 701;
constexpr int16_t kStoreFileNotOpen = 702;
constexpr int16_t kStoreBadArgument = 703;
constexpr int16_t kStoreReadOnly = 704;
constexpr int16_t kStoreIndexNotEmpty = 705;
constexpr int16_t kStoreEngineFailure = 706;
constexpr int16_t kStoreNoTransaction = 707;
// A long operation stopped by its progress callback.
constexpr int16_t kStoreStopped = 708;
// An existing host file that failed the check before its opening.
constexpr int16_t kStoreDamaged = 709;

// What the check of an existing host file found: an empty file, a file
// without the store's own tables (a database of another program), or a
// finding in the engine's own words (a file it refuses, a failed quick
// check) or in the store's (a file shorter than its header counts).
struct TStoreDamage {
    enum class Kind : uint8_t { kNone, kEmptyFile, kNoStoreTables, kFinding };
    Kind kind = Kind::kNone;
    std::string text;
};

// The progress of a long operation (a rebuild): called with kind 'm' and
// the member's name as a member begins, and with kind 'p' and the number
// of records done after every step of records. False stops the operation,
// which then takes back what it had done and answers kStoreStopped.
using StoreProgressProc = bool (*)(char kind, const char* text, void* context);

// Open modes of the host file.
constexpr int16_t kStoreOpenReadWrite = 0x272;
constexpr int16_t kStoreOpenReadOnly = 0x23A;

// File resources: a 12-byte header (type, number, four name bytes) in
// front of the data; the header-only read leaves the data length in the
// third word.
struct TFileResourceHeader {
    uint32_t type;
    uint32_t number;
    uint32_t nameOrLength;
};
static_assert(sizeof(TFileResourceHeader) == 12);
constexpr uint8_t kEmptyResourceName[4] = {0x00, 0x22, 0x21, 0x20};
constexpr int16_t kResourceReadWhole = 2;
constexpr int16_t kResourceReadHeader = 66;

// Buffers and files the caller asks for at start; kept for the caller's
// sake, the engine sizes its own caches.
struct TStoreStartParameters {
    int32_t indexBuffers = 200;
    int32_t files = 150;
    int32_t nodeSectors = 32;
    int32_t dataBuffers = 200;
    int32_t profile = 0x221;
};

class TKeyedStoreEngine;

class TKeyedStore {
public:
    TKeyedStore();
    ~TKeyedStore();
    TKeyedStore(const TKeyedStore&) = delete;
    TKeyedStore& operator=(const TKeyedStore&) = delete;

    // Instances by name (at most 32 characters); registering makes the
    // instance current, unregistering the current one leaves none current.
    static int16_t RegisterInstance(std::string_view name);
    static int16_t UnregisterInstance(std::string_view name);
    // The current instance; nil when none is registered.
    static TKeyedStore* Current();

    int16_t SetWorkingFolder(const std::string& path);
    const std::string& WorkingFolder() const { return fWorkingFolder; }
    int16_t Start(const TStoreStartParameters& parameters = {});
    int16_t Stop();
    bool IsStarted() const { return fStarted; }
    // Whether the host file is open read-only.
    bool ReadOnly() const;

    // The host file (a plain path; the store keeps no folder syntax of its
    // own). Create makes a new file, failing with 12 when one is there.
    // Open fails with 12 for a file that is not there and with 709 for one
    // that fails the check, which Damage() then describes.
    int16_t CreateHost(int16_t fileNo, const std::string& path, int16_t recordLength, int16_t openMode);
    int16_t OpenHost(int16_t fileNo, const std::string& path, int16_t openMode);
    // What the last OpenHost's check found; kNone after one that passed.
    const TStoreDamage& Damage() const { return fDamage; }
    int16_t CloseHost(int16_t fileNo);

    // Members: their data table with a key column and index per index.
    // Open fails with 12 when the table, a key column or its index is
    // missing (or, on a writable file, the keys are not yet converted from
    // the earlier layout) and with 14 when an index's entries
    // do not match the data file's records in number.
    int16_t CreateMember(const TFileDefinition& definition);
    int16_t OpenMember(const TFileDefinition& definition);
    int16_t CloseMember(int16_t fileNo);
    // Builds every index of a member that is not open anew from its data
    // file, in one transaction; with weights the indexes first get that
    // alternate sequence again.
    int16_t RebuildMember(const TFileDefinition& definition, const uint16_t* weights = nullptr);
    // For a member that is not open, in a file made by an older version:
    // creates the member when the file lacks it, moves keys kept in tables
    // of the earlier layout into the data file's columns, and builds the
    // keys it lacks or whose keys another definition of the index built
    // from the data file, in one transaction (with weights, that alternate
    // sequence first for those). 0 when nothing is missing; 704 on a
    // read-only file that would need a change.
    int16_t AddMissingKeys(const TFileDefinition& definition, const uint16_t* weights = nullptr);
    // Gives an index its alternate collating sequence (kept in the host
    // file); only while the index holds no keys, since stored keys were
    // built with the old one.
    int16_t SetAlternateSequence(int16_t keyNo, const uint16_t* weights);
    // The callback of the rebuilds that follow; nil for none. A step below
    // 1 reports members alone.
    void SetProgressCallback(StoreProgressProc proc, void* context, int32_t step);

    // Writes: the record image is the data file's record length long.
    int16_t AddRecord(int16_t fileNo, const void* record);
    int16_t RewriteCurrent(int16_t fileNo, const void* record);
    int16_t DeleteCurrent(int16_t fileNo);

    // Reads by key value; the record read becomes current.
    int16_t ReadEqual(int16_t keyNo, std::span<const uint8_t> key, void* record);
    int16_t ReadGreaterEqual(int16_t keyNo, std::span<const uint8_t> key, void* record);
    int16_t ReadLessEqual(int16_t keyNo, std::span<const uint8_t> key, void* record);
    // Steps in key order; 101 at either end, 100 without a current record.
    int16_t First(int16_t keyNo, void* record);
    int16_t Next(int16_t keyNo, void* record);
    int16_t Previous(int16_t keyNo, void* record);
    int16_t Last(int16_t keyNo, void* record);
    int16_t ReadAtPosition(int16_t fileNo, int32_t position, void* record);

    // Keys: their length, 0 on failure (the key-level error says why).
    size_t BuildKey(int16_t keyNo, const void* record, std::span<uint8_t> key, int32_t position);
    size_t CurrentKey(int16_t keyNo, std::span<uint8_t> key);
    // The current record's position; 0 when there is none.
    int32_t CurrentPosition(int16_t fileNo);
    size_t FirstKey(int16_t keyNo, std::span<uint8_t> key, int32_t& position);
    // The entry n places after `from` (n >= 1) into `to`; 0 past the end.
    size_t SkipKeys(int16_t keyNo, int32_t n, std::span<const uint8_t> from, std::span<uint8_t> to,
                    int32_t& position);
    size_t KeyLength(int16_t keyNo);

    // Counts: 0 with the record-level error set when they fail.
    int32_t RecordCount(int16_t fileNo);
    int32_t EntryCount(int16_t keyNo);
    // Entries with low <= key <= high.
    int32_t EntriesBetween(int16_t keyNo, std::span<const uint8_t> low, std::span<const uint8_t> high);

    // Contexts: opening one copies the current positions and makes it
    // current; closing it returns to the context that was current when it
    // was opened. Context 0 always exists.
    int32_t OpenContext(int16_t fileNo, int16_t keyNo);
    int16_t SwitchContext(int32_t context);
    int16_t CloseContext(int32_t context);

    // File resources of the host file: header plus data.
    int16_t AddResource(int16_t fileNo, std::span<const uint8_t> block);
    int16_t UpdateResource(int16_t fileNo, std::span<const uint8_t> block);
    int16_t DeleteResource(int16_t fileNo, const TFileResourceHeader& header);
    // Mode 2 copies header and data into `buffer` (at most its size);
    // mode 66 fills the header alone with the data length in its third word.
    int16_t ReadResource(int16_t fileNo, int16_t mode, std::span<uint8_t> buffer);

    // Transactions: each Begin opens a savepoint inside the last; the
    // outermost Commit makes them durable.
    int16_t Begin();
    int16_t Commit();
    int16_t Rollback();
    int32_t TransactionDepth() const { return fTransactionDepth; }
    // How often writes were taken back (a rollback, a commit that could not
    // keep them): what was reserved in a scope may since have been undone.
    uint64_t TakeBacks() const { return fTakeBacks; }

    int16_t RecordLevelError() const { return fRecordError; }
    int16_t KeyLevelError() const { return fKeyError; }

private:
    int16_t Done(int16_t result);
    int16_t DoneKey(int16_t result);
    void NoteBrokenTakeBack();
    int16_t DoneWrite(int16_t result);

    std::string fWorkingFolder;
    bool fStarted = false;
    int32_t fTransactionDepth = 0;
    // The depth of the scope in which a write failed half-way; 0 when none.
    int32_t fBrokenDepth = 0;
    uint64_t fTakeBacks = 0;
    int16_t fRecordError = 0;
    int16_t fKeyError = 0;
    TStoreDamage fDamage;
    std::unique_ptr<TKeyedStoreEngine> fEngine;
    StoreProgressProc fProgress = nullptr;
    void* fProgressContext = nullptr;
    int32_t fProgressStep = 0;
};

// The store's two last-error values of the current instance; -1 when no
// instance is registered.
int16_t StoreInstanceError();
int16_t StoreInstanceKeyError();

// A scope of writes that rolls back unless committed, so that a record and
// the records that belong with it are stored as one unit. Scopes nest: an
// inner commit keeps its writes only as long as the outer scope does. A
// write that fails inside a scope takes back what it had changed itself;
// when even that fails, the scope can no longer commit (Commit rolls it
// back and answers 706).
class TStoreTransaction {
public:
    explicit TStoreTransaction(TKeyedStore& store);
    ~TStoreTransaction();
    TStoreTransaction(const TStoreTransaction&) = delete;
    TStoreTransaction& operator=(const TStoreTransaction&) = delete;

    // 0 when the scope's writes are kept (in the outermost scope: on disk);
    // after a failed begin, that failure.
    int16_t Commit();
    // Drops the scope's writes now; the destructor does so when neither
    // ran.
    void Rollback();

private:
    TKeyedStore& fStore;
    int16_t fBeginResult;
    int32_t fDepth;
    bool fOpen;
};
