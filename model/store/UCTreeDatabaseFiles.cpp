// The database object's life: the store's start and stop, the database
// file's creation and opening from the schema, and the id counters.
#include "UCTreeDatabase.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "UApplication.h"
#include "UDatabaseSchema.h"
#include "UFailure.h"
#include "UIndicator.h"
#include "UKeyedStore.h"
#include "UWindow.h"
#include "files/FileSpecs.h"
#include "resources/ResourceManager.h"
#include "ui/Keyboard.h"

TCTreeDatabase* gCurrentDatabase = nullptr;

namespace {

constexpr int16_t kHostFile = 1;
constexpr int16_t kCounterKeyOffset = 1;
constexpr size_t kStoreNameBuffer = 2048;
constexpr int16_t kStoreNameTooLong = -1403;
constexpr res::ResType kCIDsType = res::MakeResType("CIDs");
constexpr res::ResType kDFIDType = res::MakeResType("DFID");
constexpr int16_t kStoreErrorTable = 1000;
constexpr int16_t kStoreErrorExplanations = 1005;
// What the store's check found, by kind: an empty file, a file without the
// store's tables, a finding quoted as ^0.
constexpr int16_t kDamageTexts = 1008;

TKeyedStore& StoreOrFail()
{
    TKeyedStore* store = TKeyedStore::Current();
    if (store == nullptr)
        FailStoreError(kStoreNotStarted);
    return *store;
}

bool IsTransactionFileName(const std::string& name)
{
    if (name.size() != 12 || name.compare(8, 4, ".FCS") != 0)
        return false;
    const char first = name[0];
    return first == 'D' || first == 'I' || first == 'L' || first == 'S';
}

// Every 'CIDs' resource of the open resource files, in index order.
template <class Visit>
void EachCIDResource(Visit visit)
{
    const int16_t count = res::CountResources(kCIDsType);
    for (int16_t i = 1; i <= count; ++i) {
        mm::Handle handle = res::GetIndResource(kCIDsType, i);
        if (handle == nullptr)
            continue;
        TCIDResource entry;
        const bool whole = ReadCIDResource(
            {reinterpret_cast<const uint8_t*>(*handle), static_cast<size_t>(mm::GetHandleSize(handle))}, entry);
        if (whole)
            visit(entry);
    }
}

int32_t FirstCounterValue(int16_t fileNo)
{
    mm::Handle handle = res::GetResource(kDFIDType, fileNo);
    int32_t value = 0;
    if (handle != nullptr &&
        !ReadDFIDResource({reinterpret_cast<const uint8_t*>(*handle), static_cast<size_t>(mm::GetHandleSize(handle))},
                          value))
        value = 0;
    return value;
}

struct MemberCreation {
    TKeyedStore* store;
    const uint16_t* sequence;
};

void CreateMemberFiles(const char*, TFileDefinition& definition, void* context)
{
    auto& creation = *static_cast<MemberCreation*>(context);
    FailStoreError(creation.store->CreateMember(definition));
    for (int16_t i = 1; i <= definition.indexCount; ++i)
        FailStoreError(creation.store->SetAlternateSequence(static_cast<int16_t>(definition.fileNo + i),
                                                              creation.sequence));
    FailStoreError(creation.store->CloseMember(definition.fileNo));
    FailStoreError(creation.store->OpenMember(definition));
}

// What the store's progress calls during a rebuild reach: the progress
// window and why the store was stopped. The store runs the callback inside
// its own loop, so nothing may be thrown through it: a failure is kept here
// and raised once the store has taken back the member's half-built keys.
struct RebuildTarget {
    TIndicatorEvtHandler* indicator = nullptr;
    bool failed = false;
    TMAException failure{0, 0};
};

// Messages of kind "m" name the member being rebuilt; after every call the
// window gets its update (drawing and hearing its buttons once an interval).
bool RebuildProgressCallback(char kind, const char* text, void* context)
{
    auto& target = *static_cast<RebuildTarget*>(context);
    if (target.indicator == nullptr)
        return true;
    try {
        if (kind == 'm')
            target.indicator->SetMessage(text, true);
        if (target.indicator->UpdateDue())
            target.indicator->RestartInterval();
        if (target.indicator->IsCancelled())
            Failure(0, kCancelMessage);
    } catch (...) {
        target.failure = CaughtFailure(std::current_exception());
        target.failed = true;
        return false;
    }
    return true;
}

struct MemberRebuild {
    TKeyedStore* store;
    const uint16_t* sequence;
    int16_t option;
    RebuildTarget* target;
};

void RebuildMemberFiles(const char*, TFileDefinition& definition, void* context)
{
    auto& rebuild = *static_cast<MemberRebuild*>(context);
    definition.rebuildOption = rebuild.option;
    // A file made before a member or index was added or changed converts
    // with the rebuild.
    FailStoreError(rebuild.store->AddMissingKeys(definition, rebuild.sequence));
    const int16_t result = rebuild.store->RebuildMember(definition, rebuild.sequence);
    if (result == kStoreStopped && rebuild.target->failed)
        Failure(rebuild.target->failure.error, rebuild.target->failure.message);
    if (result != kStoreOK && result != 650 && result != 652)
        FailStoreError(result);
}

struct MemberOpening {
    TKeyedStore* store;
    TAlternateSequence sequence;
};

void OpenMemberFiles(const char*, TFileDefinition& definition, void* context)
{
    auto& opening = *static_cast<MemberOpening*>(context);
    TKeyedStore& store = *opening.store;
    // A member or index the schema gained or changed since the file was
    // made is built on the first writable open; a read-only open of a file
    // lacking one fails as before.
    if (!store.ReadOnly())
        FailStoreError(store.AddMissingKeys(definition, opening.sequence));
    FailStoreError(store.OpenMember(definition));
    const int32_t records = store.RecordCount(definition.fileNo);
    if (records == 0 && store.RecordLevelError() != 0)
        FailStoreError(kStoreMemberMismatch);
    for (int16_t i = 1; i <= definition.indexCount; ++i)
        if (store.EntryCount(static_cast<int16_t>(definition.fileNo + i)) != records)
            FailStoreError(kStoreMemberMismatch);
}

} // namespace

bool AlternateSequenceKeyDown()
{
    return ui::IsKeyInMap(ui::CurrentKeyMap(), 8);
}

std::string NameWithoutExtension(const files::FSSpec& spec)
{
    std::string name = files::FSSpecName(spec);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0)
        name.erase(dot);
    return name;
}

void TCTreeDatabase::InitCTreeDatabase(uint32_t creator, uint32_t fileType, const std::string& engineFolder)
{
    fDatabaseSpec = {};
    fReadOnly = false;
    fIsOpen = false;
    fCacheIndex = 0;
    fCachePosition = 0;
    fCacheKeyNo = 0;
    fCacheInBuffer3 = true;
    fCreator = creator;
    fFileType = fileType;
    fEngineFolder = engineFolder;
    Initialize();
    gCurrentDatabase = this;
    InitDatabaseKey();
    ClearFieldKeyTable();
    ClearPaddingPool();
    fCIDs.clear();
}

void TCTreeDatabase::Free()
{
    fWindows.clear();
    fCIDs.clear();
    StopEngine();
    if (gCurrentDatabase == this)
        gCurrentDatabase = nullptr;
    TMAObject::Free();
}

void TCTreeDatabase::DeleteTransactionFiles()
{
    std::error_code error;
    std::filesystem::directory_iterator items(fEngineFolder, error);
    if (error)
        return;
    for (const auto& item : items) {
        const std::string name = item.path().filename().string();
        if (!IsTransactionFileName(name))
            continue;
        files::FSSpec spec;
        if (files::MakeFSSpec(item.path().string(), spec) == 0)
            (void)files::FSpDelete(spec);
    }
}

int16_t TCTreeDatabase::StartEngine()
{
    TKeyedStore* store = TKeyedStore::Current();
    if (store == nullptr)
        return kStoreNotStarted;
    int16_t result = store->SetWorkingFolder(fEngineFolder);
    if (result == kStoreOK)
        result = store->Start();
    if (result == kStoreAlreadyStarted) {
        store->Stop();
        result = store->Start();
    }
    if (result == kStoreOK || result == 10 || result == 11 || result == 104 || result == 182)
        return result;
    // The store did not start cleanly: clear its own leftovers (never the
    // host file's recovery files) and try once more under the same name.
    store->Stop();
    DeleteTransactionFiles();
    return store->Start();
}

int16_t TCTreeDatabase::StopEngine()
{
    TKeyedStore* store = TKeyedStore::Current();
    return store == nullptr ? kStoreNotStarted : store->Stop();
}

void TCTreeDatabase::InitDatabaseKey()
{
    for (size_t i = 0; i < fDatabaseKey.size(); ++i)
        fDatabaseKey[i] = static_cast<uint8_t>(0xA5 ^ (i * 17));
}

void TCTreeDatabase::ClearFieldKeyTable()
{
    fFieldKeyTable.fill(0);
}

void TCTreeDatabase::ClearPaddingPool()
{
    fPaddingPool.fill(0);
    fPaddingIndex = 0;
}

void TCTreeDatabase::SetPaddingPool(const std::array<uint8_t, 2304>& pool)
{
    fPaddingPool = pool;
    fPaddingIndex = 0;
}

void TCTreeDatabase::TakePadding(uint8_t* destination, int16_t count)
{
    if (count < 1)
        return;
    const size_t n = std::min<size_t>(size_t(count), fPaddingPool.size() - size_t(fPaddingIndex));
    std::memcpy(destination, fPaddingPool.data() + fPaddingIndex, n);
    fPaddingIndex = static_cast<int16_t>((fPaddingIndex + count) % 2048);
}

void TCTreeDatabase::LoadCIDs()
{
    EachCIDResource([this](const TCIDResource& entry) { RegisterCID(entry.kind, entry.fileNo, entry.batch); });
}

void TCTreeDatabase::RegisterCID(uint32_t kind, int16_t fileNo, int16_t batch)
{
    if (FindCID(kind, fileNo) == 0)
        fCIDs.push_back(TCIDEntry{kind, fileNo, batch, 0, 0});
}

void TCTreeDatabase::ReleaseCIDs()
{
    EachCIDResource([this](const TCIDResource& entry) { ReleaseCID(entry.kind, entry.fileNo); });
}

void TCTreeDatabase::ReleaseCID(uint32_t kind, int16_t fileNo)
{
    const int32_t found = FindCID(kind, fileNo);
    if (found == 0)
        return;
    const TCIDEntry entry = fCIDs[size_t(found - 1)];
    // A batch reserved before a rollback is not given back: the rollback may
    // have taken its reservation back already, and giving back again would
    // hand out ids that are in use.
    if (entry.last != entry.highest && ReservationStands(entry)) {
        try {
            GiveBackIDs(fileNo, entry.highest, entry.last);
        } catch (...) {
            // The reserved ids are then skipped, never handed out twice.
            (void)CaughtFailure(std::current_exception());
        }
    }
    fCIDs.erase(fCIDs.begin() + (found - 1));
}

// The counter goes back to the last id handed out only while it still
// stands at the batch's top: a process that reserved ids after it holds
// them in use above that. Read and rewrite are one transaction, so a
// reservation in between makes the rewrite fail (and the ids are skipped).
void TCTreeDatabase::GiveBackIDs(int16_t fileNo, int32_t highest, int32_t last)
{
    TKeyedStore& store = StoreOrFail();
    TStoreTransaction transaction(store);
    CounterRecord record{};
    int32_t value = 0;
    if (!ReadCounter(fileNo, record, value))
        FailStoreError(kStoreKeyNotFound);
    if (value != highest)
        return;
    std::memcpy(record.data() + 6, &last, 4);
    FailStoreError(store.RewriteCurrent(kCounterFile, record.data()));
    FailStoreError(transaction.Commit());
}

// The counter record of the data file into `record` and its value; false
// when the file has none yet, `record` then a new one of the file (other
// failures fail).
bool TCTreeDatabase::ReadCounter(int16_t fileNo, CounterRecord& record, int32_t& value)
{
    auto newRecord = [&] {
        record.fill(0);
        const int32_t file = fileNo;
        std::memcpy(record.data() + 2, &file, 4);
    };
    newRecord();
    const TKeySpec key{kCounterKeyOffset, 4, kCounterRecordLength, true};
    int32_t position = 0;
    if (!TryReadRecord(kCounterFile, key, 1, position, record.data())) {
        // The seek may have read the next file's record.
        newRecord();
        return false;
    }
    std::memcpy(&value, record.data() + 6, 4);
    return true;
}

bool TCTreeDatabase::ReservationStands(const TCIDEntry& entry) const
{
    TKeyedStore* store = TKeyedStore::Current();
    return store != nullptr && store->TakeBacks() == entry.takeBacks;
}

int32_t TCTreeDatabase::FindCID(uint32_t kind, int16_t fileNo) const
{
    for (size_t i = 0; i < fCIDs.size(); ++i)
        if (fCIDs[i].kind == kind && fCIDs[i].fileNo == fileNo)
            return static_cast<int32_t>(i + 1);
    return 0;
}

int32_t TCTreeDatabase::NewID(uint32_t kind, int16_t fileNo)
{
    const int32_t found = FindCID(kind, fileNo);
    if (found == 0)
        return AdvanceIDCounter(kind, fileNo, 1);
    TCIDEntry& entry = fCIDs[size_t(found - 1)];
    // After a rollback the stored counter may stand below the batch: the
    // next batch is reserved from it, so that no id is handed out twice.
    if (entry.last == entry.highest || !ReservationStands(entry)) {
        const int32_t highest = AdvanceIDCounter(kind, fileNo, entry.batch);
        entry.highest = highest;
        entry.last = highest - entry.batch;
        entry.takeBacks = StoreOrFail().TakeBacks();
    }
    return ++entry.last;
}

int32_t TCTreeDatabase::AdvanceIDCounter(uint32_t kind, int16_t fileNo, int32_t delta)
{
    TKeyedStore& store = StoreOrFail();
    EmptyPositionCache();
    CounterRecord record{};
    int32_t value = 0;
    const bool exists = ReadCounter(fileNo, record, value);
    if (!exists) {
        if (kind != kIDsKind)
            FailStoreError(store.RecordLevelError() != 0 ? store.RecordLevelError() : kStoreKeyNotFound);
        value = FirstCounterValue(fileNo);
    }
    value += delta;
    std::memcpy(record.data() + 6, &value, 4);
    if (exists) {
        FailStoreError(store.RewriteCurrent(kCounterFile, record.data()));
    } else {
        FailStoreError(store.AddRecord(kCounterFile, record.data()));
    }
    return value;
}

int16_t TCTreeDatabase::SetFileTypeAndCreator()
{
    files::FInfo info{};
    files::OSErr error = files::FSpGetFInfo(fDatabaseSpec, info);
    if (error != 0)
        return error;
    info.type = fFileType;
    info.creator = fCreator;
    return files::FSpSetFInfo(fDatabaseSpec, info);
}

void TCTreeDatabase::GetStoreFileName(const files::FSSpec& spec, char* buffer, size_t maxLength)
{
    const std::string path = files::FSSpecPath(spec);
    if (path.find('!') != std::string::npos)
        Failure(files::kBadNameErr, 0);
    if (path.size() + 1 > maxLength)
        Failure(kStoreNameTooLong, 0);
    std::memcpy(buffer, path.c_str(), path.size() + 1);
}

void TCTreeDatabase::LoadSchema(SchemaProcType proc, void* context)
{
    char host[kStoreNameBuffer];
    GetStoreFileName(fDatabaseSpec, host, sizeof host);
    LoadSchemaFrom(host, proc, context);
}

void TCTreeDatabase::Setup(bool newDatabase)
{
    if (newDatabase) {
        BeforeOpen();
        AfterOpen();
    }
    AfterCreate();
}

void TCTreeDatabase::OpenHostFile(TKeyedStore& store, bool readOnly)
{
    char host[kStoreNameBuffer];
    GetStoreFileName(fDatabaseSpec, host, sizeof host);
    const int16_t result = store.OpenHost(kHostFile, host, readOnly ? kStoreOpenReadOnly : kStoreOpenReadWrite);
    if (result == kStoreDamaged) {
        const TStoreDamage& damage = store.Damage();
        const int16_t item = damage.kind == TStoreDamage::Kind::kEmptyFile      ? 1
                             : damage.kind == TStoreDamage::Kind::kNoStoreTables ? 2
                                                                                 : 3;
        fDamageFinding = res::GetIndString(kDamageTexts, item);
        if (const size_t at = fDamageFinding.find("^0"); at != std::string::npos)
            fDamageFinding.replace(at, 2, damage.text);
        // A list without its texts still says that something was found.
        if (fDamageFinding.empty())
            fDamageFinding = damage.text.empty() ? std::to_string(result) : damage.text;
    }
    FailStoreError(result);
}

void TCTreeDatabase::OpenFileSet()
{
    OpenHostFile(StoreOrFail(), fReadOnly);
}

void TCTreeDatabase::CreateNewDatabase(int16_t command, const files::FSSpec& spec, bool rebuild, int16_t mode)
{
    // Only a file this call made is removed again on failure: a file that
    // was there before is not ours to delete.
    bool created = false;
    char host[kStoreNameBuffer];
    try {
        TAlternateSequence sequence;
        LoadAltSequence(sequence);
        fDatabaseSpec = spec;
        GetStoreFileName(fDatabaseSpec, host, sizeof host);
        TKeyedStore& store = StoreOrFail();
        FailStoreError(store.CreateHost(kHostFile, host, 0, kStoreOpenReadWrite));
        created = true;
        FailStoreError(store.CloseHost(kHostFile));
        FailOSErr(SetFileTypeAndCreator());
        FailStoreError(store.OpenHost(kHostFile, host, kStoreOpenReadWrite));
        MemberCreation creation{&store, sequence};
        LoadSchema(CreateMemberFiles, &creation);
        fReadOnly = mode == kOpenReadOnly;
        Setup(true);
        if (rebuild) {
            // The rebuild works on closed files and ends with the store
            // restarted: the new database is opened again for its first use.
            FailStoreError(store.CloseHost(kHostFile));
            RebuildDatabase(false, AlternateSequenceKeyDown());
            OpenFileSet();
            OpenMembers();
        }
        AfterOpenOrCreate(command);
    } catch (...) {
        const TMAException failure = CaughtFailure(std::current_exception());
        if (created) {
            StopEngine();
            (void)files::FSpDelete(spec);
            StartEngine();
        }
        fDatabaseSpec = {};
        fIsOpen = false;
        Failure(failure.error, failure.message);
    }
    fIsOpen = true;
}

void TCTreeDatabase::OpenMembers()
{
    MemberOpening opening{&StoreOrFail(), {}};
    LoadAltSequence(opening.sequence);
    LoadSchema(OpenMemberFiles, &opening);
}

TIndicatorEvtHandler* TCTreeDatabase::MakeRebuildIndicator()
{
    TApplication* application = TheApplication();
    if (application == nullptr)
        return nullptr;
    auto* indicator = new TIndicatorEvtHandler();
    try {
        indicator->InitIndicator(application, false, 5);
    } catch (...) {
        const TMAException failure = CaughtFailure(std::current_exception());
        indicator->Free();
        Failure(failure.error, failure.message);
    }
    return indicator;
}

void TCTreeDatabase::RebuildDatabase(bool rebuildVariant, bool reapplySequence)
{
    RebuildTarget target;
    TKeyedStore* store = TKeyedStore::Current();
    bool failed = false;
    TMAException first{0, 0};
    try {
        target.indicator = MakeRebuildIndicator();
        if (target.indicator != nullptr) {
            target.indicator->SetMessage("Rebuild database", true);
            if (target.indicator->fIndicator != nullptr)
                target.indicator->fIndicator->SetIndeterminate(true);
            target.indicator->ShowProgressWindow();
        }
        if (store != nullptr)
            store->SetProgressCallback(RebuildProgressCallback, &target, 10);
        OpenHostFile(StoreOrFail(), false);
        TAlternateSequence sequence;
        LoadAltSequence(sequence);
        MemberRebuild rebuild{store, reapplySequence ? sequence : nullptr, int16_t(rebuildVariant ? -200 : -101),
                              &target};
        LoadSchema(RebuildMemberFiles, &rebuild);
        if (target.indicator != nullptr)
            target.indicator->CloseProgressWindow();
    } catch (...) {
        failed = true;
        first = CaughtFailure(std::current_exception());
    }
    if (store != nullptr)
        store->SetProgressCallback(nullptr, nullptr, 0);
    if (target.indicator != nullptr)
        target.indicator->Free();
    StopEngine();
    const int16_t restarted = StartEngine();
    if (failed)
        Failure(first.error, first.message);
    FailStoreError(restarted);
}

void TCTreeDatabase::ShowDatabaseAlert(int16_t alertId, const std::string& fileName, const std::string& finding)
{
    ShowAlert(alertId, nullptr, nullptr, fileName, finding, "", "");
}

void TCTreeDatabase::OpenDatabaseFiles(int16_t command, const files::FSSpec& spec, bool rebuild, int16_t mode)
{
    try {
        fReadOnly = mode == kOpenReadOnly;
        fDatabaseSpec = spec;
        if (rebuild)
            RebuildDatabase(false, AlternateSequenceKeyDown());
        OpenFileSet();
        CheckAfterOpen();
        OpenMembers();
        Setup(false);
        LoginHook(command);
    } catch (...) {
        const TMAException failure = CaughtFailure(std::current_exception());
        StopEngine();
        StartEngine();
        fDatabaseSpec = {};
        fIsOpen = false;
        Failure(failure.error, failure.message);
    }
    fIsOpen = true;
}

void TCTreeDatabase::OpenExistingDatabase(int16_t command, const files::FSSpec& spec, bool rebuild,
                                          bool alertIfMissing, int16_t mode)
{
    files::CatInfo info;
    const bool sized = files::FSpGetCatInfo(spec, info) == 0;
    const int64_t size = sized ? int64_t(uint32_t(info.dataLength)) : 0;
    if (sized && size >= kReadOnlyDatabaseSize) {
        ShowDatabaseAlert(kDatabaseFullAlert, NameWithoutExtension(spec), "");
        mode = kOpenReadOnly;
        alertIfMissing = false;
        rebuild = rebuild && size <= kLargestRebuiltDatabaseSize;
    } else if (sized && size >= kWarningDatabaseSize) {
        ShowDatabaseAlert(kDatabaseNearlyFullAlert, NameWithoutExtension(spec), "");
    }
    try {
        OpenDatabaseFiles(command, spec, rebuild, mode);
        return;
    } catch (...) {
        const TMAException failure = CaughtFailure(std::current_exception());
        // A file that fails the store's check was neither opened nor
        // written: no rebuild may touch it either. The alert names it with
        // what was found; the open ends as cancelled.
        if (failure.error == kStoreDamaged && failure.message == DatabaseErrorMessage) {
            ShowDatabaseAlert(kDatabaseDamagedAlert, files::FSSpecName(spec), fDamageFinding);
            Failure(0, kCancelMessage);
        }
        if (failure.error == kStoreCannotOpen && failure.message == DatabaseErrorMessage && mode != kOpenReadOnly &&
            alertIfMissing) {
            ShowDatabaseAlert(kDatabaseMissingAlert, files::FSSpecName(spec), "");
            Failure(0, kCancelMessage);
        }
        if (failure.message != DatabaseErrorMessage || failure.error == kStoreNotRebuilt || rebuild)
            Failure(failure.error, failure.message);
    }
    // Index counts that disagree with the records are mended by one
    // rebuild; a second failure goes to the caller.
    OpenDatabaseFiles(command, spec, size <= kLargestRebuiltDatabaseSize, mode);
}

void TCTreeDatabase::Open(int16_t command, const files::FSSpec& spec, int16_t mode, bool create, bool rebuild,
                          bool alertIfMissing)
{
    fDamageFinding.clear();
    FailStoreError(StartEngine());
    try {
        LoadCIDs();
        if (create)
            CreateNewDatabase(command, spec, rebuild, mode);
        else
            OpenExistingDatabase(command, spec, rebuild, alertIfMissing, mode);
    } catch (...) {
        const TMAException failure = CaughtFailure(std::current_exception());
        StopEngine();
        fCIDs.clear();
        Failure(failure.error, failure.message);
    }
}

void TCTreeDatabase::GetErrorText(int32_t code, std::string& text)
{
    if (!FindErrorString(code, kStoreErrorTable, text))
        text = res::GetIndString(kStoreErrorExplanations, 4);
    const std::string number = std::to_string(code);
    for (size_t at = text.find("^4"); at != std::string::npos; at = text.find("^4", at + number.size()))
        text.replace(at, 2, number);
}

namespace {

std::vector<uint8_t> FileResourceBlock(uint32_t type, int16_t number, const void* data, int32_t length)
{
    std::vector<uint8_t> block(sizeof(TFileResourceHeader) + size_t(std::max<int32_t>(length, 0)));
    const TFileResourceHeader header{type, uint32_t(int32_t(number)), 0};
    std::memcpy(block.data(), &header, sizeof header);
    std::memcpy(block.data() + 8, kEmptyResourceName, sizeof kEmptyResourceName);
    // A read passes no data: the block is then room for what is read.
    if (length > 0 && data != nullptr)
        std::memcpy(block.data() + sizeof header, data, size_t(length));
    return block;
}

} // namespace

void TCTreeDatabase::AddFileResource(uint32_t type, int16_t number, const void* data, int32_t length)
{
    FailStoreError(StoreOrFail().AddResource(kHostFile, FileResourceBlock(type, number, data, length)));
    AfterResource();
}

void TCTreeDatabase::DeleteFileResource(uint32_t type, int16_t number)
{
    TFileResourceHeader header;
    const std::vector<uint8_t> block = FileResourceBlock(type, number, nullptr, 0);
    std::memcpy(&header, block.data(), sizeof header);
    FailStoreError(StoreOrFail().DeleteResource(kHostFile, header));
}

void TCTreeDatabase::ReadFileResource(uint32_t type, int16_t number, int32_t length, void* buffer)
{
    std::vector<uint8_t> block = FileResourceBlock(type, number, nullptr, length);
    TKeyedStore& store = StoreOrFail();
    FailStoreError(store.ReadResource(kHostFile, kResourceReadWhole, block));
    if (store.RecordLevelError() == 0 && length > 0)
        std::memcpy(buffer, block.data() + sizeof(TFileResourceHeader), size_t(length));
}

void TCTreeDatabase::UpdateFileResource(uint32_t type, int16_t number, int32_t length, const void* data)
{
    FailStoreError(StoreOrFail().UpdateResource(kHostFile, FileResourceBlock(type, number, data, length)));
}

int32_t TCTreeDatabase::FileResourceSize(uint32_t type, int16_t number)
{
    std::vector<uint8_t> block = FileResourceBlock(type, number, nullptr, 0);
    FailStoreError(StoreOrFail().ReadResource(kHostFile, kResourceReadHeader, block));
    TFileResourceHeader header;
    std::memcpy(&header, block.data(), sizeof header);
    return int32_t(header.nameOrLength);
}

void TCTreeDatabase::RegisterWindow(TView* view)
{
    if (std::find(fWindows.begin(), fWindows.end(), view) == fWindows.end())
        fWindows.push_back(view);
}

void TCTreeDatabase::UnregisterWindow(TView* view)
{
    fWindows.erase(std::remove(fWindows.begin(), fWindows.end(), view), fWindows.end());
}

void TCTreeDatabase::EachWindow(WindowProc proc, void* context)
{
    // A view may unregister itself while it is called.
    const std::vector<TView*> views = fWindows;
    for (TView* view : views)
        proc(view, context);
}

void TCTreeDatabase::CloseAllWindows()
{
    // Each registered view's window is closed once. A view is taken off
    // the list before its window closes: a view that stays registered (one
    // inside a window that outlives the database) must neither have its
    // window closed again nor keep the views behind it from closing.
    // Views freed with an earlier window have unregistered themselves.
    const std::vector<TView*> views = fWindows;
    for (TView* view : views) {
        const auto registered = std::find(fWindows.begin(), fWindows.end(), view);
        if (registered == fWindows.end())
            continue;
        fWindows.erase(registered);
        if (auto* window = dynamic_cast<TWindow*>(view->GetWindow()))
            window->Close();
    }
    fWindows.clear();
}

void TCTreeDatabase::CloseDatabase()
{
    if (TApplication* application = TheApplication())
        application->CommitLastCommand();
    CloseAllWindows();
    // Ids reserved and not handed out go back before the store stops.
    if (fIsOpen)
        ReleaseCIDs();
    StopEngine();
    fCIDs.clear();
    fDatabaseSpec = {};
    fIsOpen = false;
}
