/*
 * Adapts the record operations the list views ask for to a TCTreeDatabase, translating their key
 * descriptions and working on a private copy of the record wherever a key is looked up. A missing
 * record becomes a false answer on a read and a quiet return on a search or delete, while a
 * rewrite or add lets every failure through. A single adapter lives in gLayoutStore and is
 * registered with the toolkit by SetDatabaseForListLayouts.
 */
#include "UListLayoutStore.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <optional>

#include "UCTreeDatabase.h"
#include "UEntityView.h"
#include "UFailure.h"
#include "UKeyedStore.h"

namespace {

class TListLayoutStore final : public EntityListDatabase {
public:
    explicit TListLayoutStore(TCTreeDatabase* database) : fDatabase(database) {}

    bool IsReadOnly() override { return fDatabase->IsReadOnly(); }
    bool ReadRecord(int16_t fileNo, const KeyDescription& key, void* record) override;
    void SearchGreaterEqual(int16_t fileNo, const KeyDescription& key, const void* record, RecordTest test,
                            void* context) override;
    void RewriteRecord(int16_t fileNo, const KeyDescription& key, const void* record) override;
    void AddRecord(int16_t fileNo, const void* record) override;
    void DeleteRecordsByKey(int16_t fileNo, const KeyDescription& key, const void* record) override;
    void EachWindow(ViewProc proc, void* context) override { fDatabase->EachWindow(proc, context); }

private:
    TCTreeDatabase* fDatabase;
};

// The display settings are the longest record handled here; the database
// reads into a buffer of the record's length, and a search that finds no
// match leaves whatever record followed in it.
using LayoutBuffer = std::array<uint8_t, sizeof(ListDisplaySettingsRecord)>;

TKeySpec LayoutKeySpec(const KeyDescription& key) {
    return TKeySpec{key.keyNumber, key.significantBytes, key.recordLength, key.mustMatch};
}

// Copies at most the buffer's size, and nothing for a negative length; the caller's record must
// have that many readable bytes. Clearing first keeps the bytes behind a shorter record defined.
void CopyLayoutRecord(LayoutBuffer& buffer, const void* record, int16_t length) {
    buffer.fill(0);
    std::memcpy(buffer.data(), record,
                static_cast<size_t>(std::clamp<int16_t>(length, 0, static_cast<int16_t>(buffer.size()))));
}

// Turns the exception into its failure record to compare the error code. The handlers that use
// this rethrow with a bare throw, so other failures reach the views as the original exception.
bool IsKeyNotFound(std::exception_ptr failure) { return CaughtFailure(failure).error == kStoreKeyNotFound; }

struct LayoutVisit {
    EntityListDatabase::RecordTest test;
    void* context;
};

bool VisitLayout(void* record, int16_t, void* context) {
    auto* visit = static_cast<LayoutVisit*>(context);
    return visit->test(record, visit->context);
}

// Empty while no database is set. The toolkit is given the address of the object inside, so it
// must be unregistered before this is reset or filled again.
std::optional<TListLayoutStore> gLayoutStore;

} // namespace

bool TListLayoutStore::ReadRecord(int16_t fileNo, const KeyDescription& key, void* record) {
    LayoutBuffer buffer;
    CopyLayoutRecord(buffer, record, key.recordLength);
    int32_t position = 0;
    // The read goes into the private buffer, so a miss leaves the caller's record as it was; only
    // a hit is copied back, over the same clamped length.
    if (!fDatabase->TryReadRecord(fileNo, LayoutKeySpec(key), 0, position, buffer.data()))
        return false;
    std::memcpy(record, buffer.data(),
                static_cast<size_t>(std::clamp<int16_t>(key.recordLength, 0, static_cast<int16_t>(buffer.size()))));
    return true;
}

void TListLayoutStore::SearchGreaterEqual(int16_t fileNo, const KeyDescription& key, const void* record,
                                          RecordTest test, void* context) {
    LayoutBuffer buffer;
    CopyLayoutRecord(buffer, record, key.recordLength);
    LayoutVisit visit{test, context};
    try {
        // The buffer starts as the key and is then read into, which is why the const record is not
        // passed itself. `visit` can live on the stack because the test is called during the
        // search.
        fDatabase->SearchGreaterEqual(fileNo, LayoutKeySpec(key), 0, buffer.data(), false, &VisitLayout, &visit);
    } catch (...) {
        // No record of the key is no layout, not a failure.
        if (!IsKeyNotFound(std::current_exception()))
            throw;
    }
}

void TListLayoutStore::RewriteRecord(int16_t fileNo, const KeyDescription& key, const void* record) {
    LayoutBuffer buffer;
    CopyLayoutRecord(buffer, record, key.recordLength);
    // The record serves twice: its copy supplies the key to look up, the original the new
    // contents. The stored record is therefore found by the key fields of its replacement.
    fDatabase->RewriteRecord(fileNo, LayoutKeySpec(key), buffer.data(), record);
}

void TListLayoutStore::AddRecord(int16_t fileNo, const void* record) {
    // The database reports the new record's position here; the views' interface has no place for
    // it, so it is dropped.
    int32_t position = 0;
    fDatabase->AddRecord(fileNo, position, record);
}

void TListLayoutStore::DeleteRecordsByKey(int16_t fileNo, const KeyDescription& key, const void* record) {
    LayoutBuffer buffer;
    CopyLayoutRecord(buffer, record, key.recordLength);
    try {
        fDatabase->DeleteRecordsByKey(fileNo, LayoutKeySpec(key), true, buffer.data());
    } catch (...) {
        // Nothing stored under the key: nothing to delete.
        if (!IsKeyNotFound(std::current_exception()))
            throw;
    }
}

void SetDatabaseForListLayouts(TCTreeDatabase* database) {
    // The order matters: the toolkit lets go of the old adapter before it is destroyed, and gets
    // the new one only once it is built. Calling this again with another database therefore
    // switches cleanly.
    SetEntityListDatabase(nullptr);
    gLayoutStore.reset();
    if (!database)
        return;
    gLayoutStore.emplace(database);
    SetEntityListDatabase(&*gLayoutStore);
}
