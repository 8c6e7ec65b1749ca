// The database object's record operations: adding, reading, rewriting and
// deleting records of a data file, reads by ordinal with a cache for
// sequential access, counts of key ranges, walks over a key, a prefix or a
// range with a procedure per record, and searches with a test function.
//
// Every operation works on the current store instance (TKeyedStore::Current)
// and turns a store error into a failure (error = the store's result,
// message DatabaseErrorMessage). Key bounds are built from a record image:
// the low bound with position 0 and every key byte from the prefix length
// on set to 0x00, the high bound with position -1 and those bytes 0xFF, so
// that [low, high] holds exactly the keys that share the record's prefix.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "files/FileSpec.h"

#include "UObject.h"
#include "UStoreDefinitions.h"

class TKeyedStore;

constexpr int32_t DatabaseErrorMessage = static_cast<int32_t>(0xFF000000u);

// The file's name without its extension, as the alerts name a database.
std::string NameWithoutExtension(const files::FSSpec& spec);

// Fails with `code` and DatabaseErrorMessage unless it is 0.
void FailStoreError(int32_t code);
// The current store instance's record-level and key-level last errors; -1
// without an instance.
int16_t CTreeInstanceError();
int16_t CTreeInstanceISAMError();

// proc(memberName, definition, context) for each member of the schema.
using SchemaProcType = void (*)(const char* memberName, TFileDefinition& definition, void* context);

// proc(record, keyNumber, context): true goes on.
using RecordProc = bool (*)(void* record, int16_t keyNumber, void* context);
// test(record, context): true when found.
using RecordTest = bool (*)(const void* record, void* context);

class TCTreeDatabase;
// The one database object that is current; set by its initialiser.
extern TCTreeDatabase* gCurrentDatabase;

// An id counter served in batches: ids up to `highest` are reserved in the
// counter file, `last` is the last one handed out.
struct TCIDEntry {
    uint32_t kind = 0;
    int16_t fileNo = 0;
    int16_t batch = 0;
    int32_t last = 0;
    int32_t highest = 0;
    // The store's take-back count when the batch was reserved: a batch
    // reserved before a rollback may have been taken back with it.
    uint64_t takeBacks = 0;
};

// The counter file: one record per data file, its number at offset 2 and
// the last id handed out at offset 6 (host order); key 20 over the number.
constexpr int16_t kCounterFile = 19;
constexpr int16_t kCounterRecordLength = 10;
// The kind whose counters start from the data file's 'DFID' value when
// their record is missing.
constexpr uint32_t kIDsKind = 0x49447320; // 'IDs '
// Open modes handed to Open: 1 is read-only, any other read-write.
constexpr int16_t kOpenReadOnly = 1;

class TIndicatorEvtHandler;
class TView;

// proc(view, context) for each registered view.
using WindowProc = void (*)(TView* view, void* context);

// Whether the key that asks a rebuild to give every index the alternate
// collating sequence again (virtual key code 8) is held down.
bool AlternateSequenceKeyDown();

// Sizes of a database file: from the first the file opens read-only (and
// is rebuilt only up to the last), from the warning size on it is
// announced as nearly full.
constexpr int64_t kReadOnlyDatabaseSize = 2142240767;   // 0x7FAFFFFF
constexpr int64_t kLargestRebuiltDatabaseSize = 2146435071;   // 0x7FEFFFFF
constexpr int64_t kWarningDatabaseSize = 2095054847;   // 0x7CDFFFFF
constexpr int16_t kDatabaseFullAlert = 1005;
constexpr int16_t kDatabaseNearlyFullAlert = 1006;
constexpr int16_t kDatabaseMissingAlert = 1003;
// A database file that failed the store's check: named with what was found.
constexpr int16_t kDatabaseDamagedAlert = 1004;
// The store's result that no automatic rebuild follows.
constexpr int16_t kStoreNotRebuilt = 608;

class TCTreeDatabase : public TMAObject {
    MA_DECLARE_CLASS(TCTreeDatabase)

public:
    TCTreeDatabase() = default;

    void Free() override;
    virtual void InitCTreeDatabase(uint32_t creator, uint32_t fileType, const std::string& engineFolder);
    // Deletes the store's leftover transaction files in the engine folder:
    // names of 12 characters ending in ".FCS" and beginning with D, I, L or
    // S. Nothing else there is touched, least of all the host file's
    // write-ahead log, shared-memory or journal files, which recovery needs.
    virtual void DeleteTransactionFiles();
    virtual int16_t StartEngine();
    virtual int16_t StopEngine();
    virtual void InitDatabaseKey();
    virtual void ClearFieldKeyTable();
    virtual void BeforeOpen() {}
    virtual void AfterOpen() {}
    virtual void ClearPaddingPool();
    virtual void AfterCreate() {}
    virtual void LoadCIDs();
    virtual void RegisterCID(uint32_t kind, int16_t fileNo, int16_t batch);
    virtual void ReleaseCIDs();
    virtual void ReleaseCID(uint32_t kind, int16_t fileNo);
    virtual int32_t FindCID(uint32_t kind, int16_t fileNo) const;
    virtual uint32_t GetFileType() const { return fFileType; }
    virtual void OpenFileSet();
    virtual void Open(int16_t command, const files::FSSpec& spec, int16_t mode, bool create, bool rebuild,
                      bool alertIfMissing);
    virtual void Setup(bool newDatabase);
    virtual void CreateNewDatabase(int16_t command, const files::FSSpec& spec, bool rebuild, int16_t mode);
    virtual void CheckAfterOpen() {}
    virtual void OpenExistingDatabase(int16_t command, const files::FSSpec& spec, bool rebuild, bool alertIfMissing,
                                      int16_t mode);
    virtual void OpenDatabaseFiles(int16_t command, const files::FSSpec& spec, bool rebuild, int16_t mode);
    virtual void AfterOpenOrCreate(int16_t) {}
    virtual void LoginHook(int16_t) {}
    virtual int16_t SetFileTypeAndCreator();
    // The store's name of a file: its path; -37 when it holds the member
    // separator "!", -1403 when it does not fit maxLength bytes with its
    // terminating zero.
    virtual void GetStoreFileName(const files::FSSpec& spec, char* buffer, size_t maxLength);
    virtual void LoadSchema(SchemaProcType proc, void* context);
    // Opens every member of the schema, first building the indexes a file
    // made before them lacks (unless the database is read-only).
    void OpenMembers();
    virtual void CloseDatabase();
    virtual bool IsReadOnly() const { return fReadOnly; }
    // The windows and views that show database data: registered once each,
    // closed with the database.
    virtual void RegisterWindow(TView* view);
    virtual void UnregisterWindow(TView* view);
    virtual void EachWindow(WindowProc proc, void* context);
    virtual void WindowsChanged() {}
    virtual void CloseAllWindows();
    virtual int16_t GetDefaultFileNo() const { return -1; }
    virtual void ReleaseRecordHandle(void*) {}
    virtual void RecordDeleted() {}
    virtual int32_t NewID(uint32_t kind, int16_t fileNo);
    virtual int32_t AdvanceIDCounter(uint32_t kind, int16_t fileNo, int32_t delta);
    // Builds every index anew from its data file; reapplySequence gives the
    // indexes the alternate collating sequence again.
    virtual void RebuildDatabase(bool rebuildVariant, bool reapplySequence);
    // The progress window of a rebuild, owned by the application, without
    // a cancel button; nil without an application object, where a rebuild
    // runs without window.
    virtual TIndicatorEvtHandler* MakeRebuildIndicator();
    // Shows one of the database-file alerts with the file's name and, for
    // a damaged file, what was found.
    virtual void ShowDatabaseAlert(int16_t alertId, const std::string& fileName, const std::string& finding);
    // The text of a store error: the error table 'errs' 1000, else item 4
    // of STR# 1005, with every "^4" replaced by the code.
    virtual void GetErrorText(int32_t code, std::string& text);
    // Small named blocks inside the database file, by type and number.
    virtual void AddFileResource(uint32_t type, int16_t number, const void* data, int32_t length);
    virtual void AfterResource() {}
    virtual void DeleteFileResource(uint32_t type, int16_t number);
    virtual void ReadFileResource(uint32_t type, int16_t number, int32_t length, void* buffer);
    virtual void UpdateFileResource(uint32_t type, int16_t number, int32_t length, const void* data);
    virtual int32_t FileResourceSize(uint32_t type, int16_t number);
    virtual void GetDatabaseSpec(files::FSSpec& spec) const { spec = fDatabaseSpec; }
    virtual bool IsOpen() const { return fIsOpen; }
    virtual bool CanRebuild() const { return true; }
    // Whether the last Open met a file that failed the store's check: it
    // was named in alert 1004 and left as it was, unopened.
    bool FoundDamage() const { return !fDamageFinding.empty(); }

    const std::vector<TCIDEntry>& CIDs() const { return fCIDs; }

    // The key material of the scrambled record fields; the application
    // database sets it, from its database key and from random bytes.
    const std::array<uint8_t, 256>& FieldKeyTable() const { return fFieldKeyTable; }
    void SetFieldKeyTable(const std::array<uint8_t, 256>& table) { fFieldKeyTable = table; }
    void SetPaddingPool(const std::array<uint8_t, 2304>& pool);
    int16_t PaddingIndex() const { return fPaddingIndex; }
    // Copies count bytes (below 256) from the pool at the read position and
    // moves the position on, wrapping below 2048 so that no read passes the
    // pool's end.
    void TakePadding(uint8_t* destination, int16_t count);

    virtual void AddRecord(int16_t fileNo, int32_t& position, const void* record);
    virtual void ReadRecord(int16_t fileNo, const TKeySpec& key, int16_t lockMode, int32_t& position, void* record);
    // ReadRecord for records that may be missing: false when no record has
    // the key, other failures as ReadRecord raises them.
    bool TryReadRecord(int16_t fileNo, const TKeySpec& key, int16_t lockMode, int32_t& position, void* record);
    virtual void RewriteRecord(int16_t fileNo, const TKeySpec& key, void* readBuffer, const void* newRecord);
    virtual void RewriteCurrent(int16_t fileNo, const void* record);
    // Deletes the record a walk stands on, where a key names several.
    virtual void DeleteCurrent(int16_t fileNo);
    virtual void DeleteRecord(int16_t fileNo, const TKeySpec& key, void* buffer);
    virtual void DeleteRecordsByKey(int16_t fileNo, const TKeySpec& key, bool raiseErrors, void* record);
    virtual void ReadRecordAtIndex(int32_t n, int16_t fileNo, const TKeySpec& key, int16_t lockMode,
                                   int32_t& position, void* record);
    virtual void ReadRecordAtIndexMatching(int32_t n, int16_t fileNo, const TKeySpec& key, int16_t lockMode,
                                           int32_t& position, void* record, const void* pattern);
    // The n-th record counted from the first at or above the pattern's key
    // (its prefix, when exact), so that a sub-list's read by position costs
    // what its own rows cost, not the file's rows before them.
    virtual void ReadRecordInRange(int32_t n, int16_t fileNo, const TKeySpec& key, int16_t lockMode,
                                   int32_t& position, void* record, const void* pattern);
    virtual int32_t IndexOfRecord(int16_t fileNo, const TKeySpec& findKey, void* record, const TKeySpec& orderKey);
    virtual int32_t RecordCount(int16_t fileNo);
    virtual int32_t CountMatching(int16_t fileNo, const TKeySpec& key, const void* record);
    virtual int32_t CountBetween(int16_t fileNo, const TKeySpec& key, const void* lowRecord, const void* highRecord);
    virtual void EachRecord(int16_t fileNo, const TKeySpec& key, int16_t lockMode, void* record, bool nestedSafe,
                            RecordProc proc, void* context);
    virtual void EachRecordBackward(int16_t fileNo, const TKeySpec& key, int16_t lockMode, void* record,
                                    bool nestedSafe, RecordProc proc, void* context);
    virtual void SearchGreaterEqual(int16_t fileNo, const TKeySpec& key, int16_t lockMode, void* record,
                                    bool nestedSafe, RecordProc proc, void* context);
    virtual void SearchLessEqual(int16_t fileNo, const TKeySpec& key, int16_t lockMode, void* record,
                                 bool nestedSafe, RecordProc proc, void* context);
    virtual void EachInRange(void* lowRecord, const void* highRecord, int16_t fileNo, const TKeySpec& key,
                             int16_t lockMode, bool nestedSafe, RecordProc proc, void* context);
    virtual void EachInRangeBackward(void* lowRecord, const void* highRecord, int16_t fileNo, const TKeySpec& key,
                                     int16_t lockMode, bool nestedSafe, RecordProc proc, void* context);
    virtual bool ReadNext(int16_t fileNo, const TKeySpec& key, void* record, int32_t& position);
    virtual bool ReadPrevious(int16_t fileNo, const TKeySpec& key, void* record, int32_t& position);
    virtual bool LastRecord(int16_t fileNo, const TKeySpec& key, void* record, int32_t& position);
    virtual bool ReadFirst(int16_t fileNo, const TKeySpec& key, void* record, int32_t& position);
    virtual bool SearchByKey(void* record, int16_t fileNo, const TKeySpec& key, int16_t lockMode, int32_t& position,
                             RecordTest test, void* context);
    virtual bool SearchByKeyBackward(void* record, int16_t fileNo, const TKeySpec& key, int16_t lockMode,
                                     int32_t& position, RecordTest test, void* context);
    virtual void NoRecord(int32_t& position);
    virtual void DeleteAllRecords(int16_t fileNo);

protected:
    uint32_t fCreator = 0;
    uint32_t fFileType = 0;
    std::vector<TView*> fWindows;
    std::vector<TCIDEntry> fCIDs;
    bool fReadOnly = false;
    bool fIsOpen = false;
    files::FSSpec fDatabaseSpec{};
    std::string fEngineFolder;
    std::array<uint8_t, 16> fDatabaseKey{};
    std::array<uint8_t, 256> fFieldKeyTable{};
    std::array<uint8_t, 2304> fPaddingPool{};
    int16_t fPaddingIndex = 0;

    using KeyBuffer = std::array<uint8_t, kKeyBufferSize>;

    void EmptyPositionCache();

    KeyBuffer fKeyBuffer1{};
    KeyBuffer fKeyBuffer2{};
    int32_t fCacheIndex = 0;
    int32_t fCachePosition = 0;
    int16_t fCacheKeyNo = 0;
    bool fCacheInBuffer3 = true;
    size_t fCacheKeyLength = 0;
    // The low bound the cached index counts from; empty when it counts
    // from the file's first key.
    std::vector<uint8_t> fCacheRange;
    KeyBuffer fKeyBuffer3{};
    KeyBuffer fKeyBuffer4{};

private:
    // Opens the host file; a file that fails the store's check fails with
    // its result, and what was found is kept for the alert.
    void OpenHostFile(TKeyedStore& store, bool readOnly);

    // What the store's check found in the file of the last Open, as the
    // user reads it; empty when it found nothing.
    std::string fDamageFinding;

    enum class Direction { kForward, kBackward };
    using CounterRecord = std::array<uint8_t, kCounterRecordLength>;
    bool ReadCounter(int16_t fileNo, CounterRecord& record, int32_t& value);
    // Sets the counter back from the batch's top to the last id handed out.
    void GiveBackIDs(int16_t fileNo, int32_t highest, int32_t last);
    // Whether no rollback came since the entry's batch was reserved.
    bool ReservationStands(const TCIDEntry& entry) const;
    size_t BuildBound(int16_t keyNo, const TKeySpec& key, const void* record, bool high, KeyBuffer& buffer);
    // Moves the cached key `steps` keys on in its index.
    void SkipFromCachedKey(TKeyedStore& store, int16_t keyNo, int32_t steps);
    // Fails with "key not found" when an exact key's record lies outside
    // the pattern's prefix.
    void RequireSamePrefix(int16_t fileNo, const TKeySpec& key, const void* pattern, const void* record);
    void Walk(int16_t fileNo, const TKeySpec& key, void* record, bool nestedSafe, RecordProc proc, void* context,
              Direction direction, int32_t limit, bool endFails);
    void WalkAll(int16_t fileNo, const TKeySpec& key, void* record, bool nestedSafe, RecordProc proc, void* context,
                 Direction direction);
    void WalkPrefix(int16_t fileNo, const TKeySpec& key, void* record, bool nestedSafe, RecordProc proc,
                    void* context, Direction direction);
    void WalkRange(void* lowRecord, const void* highRecord, int16_t fileNo, const TKeySpec& key, bool nestedSafe,
                   RecordProc proc, void* context, Direction direction);
    bool Step(int16_t fileNo, const TKeySpec& key, void* record, int32_t& position, int16_t result);
    bool Search(void* record, int16_t fileNo, const TKeySpec& key, int32_t& position, RecordTest test,
                void* context, Direction direction);
};
