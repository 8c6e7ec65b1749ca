/*
 * Puts the toolkit's window-position requests onto the application database.
 * SetDatabaseForWindowPositions builds one adapter in gPositionStore and registers it with the
 * toolkit, which then calls it through WindowPositionDatabase. Calls that carry a key turn the
 * toolkit's description into a TKeySpec and hand the database a zero-padded copy of the caller's
 * record to work on. The adapter only borrows the database pointer, so the store has to be set to
 * nil before that database goes away.
 */
#include "UWindowPositionStore.h"

#include <array>
#include <cstring>
#include <exception>
#include <optional>
#include <algorithm>

#include "UCTreeDatabase.h"
#include "UFailure.h"
#include "UKeyedStore.h"
#include "UToolbarWindow.h"

namespace {

class TWindowPositionStore final : public WindowPositionDatabase {
public:
    explicit TWindowPositionStore(TCTreeDatabase* database) : fDatabase(database) {}

    bool IsReadOnly() override;
    void SearchGreaterEqual(int16_t fileNo, const PositionKeyDescription& key, const void* record, RecordTest test,
                            void* context) override;
    void RewriteRecord(int16_t fileNo, const PositionKeyDescription& key, const void* record) override;
    void AddRecord(int16_t fileNo, const void* record) override;

private:
    TCTreeDatabase* fDatabase;
};

// Positions are the longest record handled here; the database reads into
// a buffer of the record's length.
using PositionBuffer = std::array<uint8_t, kWindowPositionRecordLength>;

// The key number becomes the offset that is added to the data-file number: file 20 with key number
// 1 uses key 21.
TKeySpec PositionKeySpec(const PositionKeyDescription& key) {
    return TKeySpec{key.keyNumber, key.significantBytes, key.recordLength, key.mustMatch};
}

// Carries the toolkit's test and its context through the database's single context pointer. It
// lives on the stack of SearchGreaterEqual, so it is valid only during that search.
struct PositionVisit {
    WindowPositionDatabase::RecordTest test;
    void* context;
};

bool VisitPosition(void* record, int16_t, void* context) {
    auto* visit = static_cast<PositionVisit*>(context);
    return visit->test(record, visit->context);
}

void CopyPositionRecord(PositionBuffer& buffer, const void* record, int16_t length) {
    // Zeroing first keeps stray stack bytes out of a short record's tail. The length is clamped,
    // so a negative one copies nothing and a long one stops at the buffer's end.
    buffer.fill(0);
    std::memcpy(buffer.data(), record, static_cast<size_t>(std::clamp<int16_t>(length, 0, kWindowPositionRecordLength)));
}

std::optional<TWindowPositionStore> gPositionStore;

} // namespace

bool TWindowPositionStore::IsReadOnly() { return fDatabase->IsReadOnly(); }

void TWindowPositionStore::SearchGreaterEqual(int16_t fileNo, const PositionKeyDescription& key, const void* record,
                                              RecordTest test, void* context) {
    PositionBuffer buffer;
    CopyPositionRecord(buffer, record, key.recordLength);
    PositionVisit visit{test, context};
    try {
        fDatabase->SearchGreaterEqual(fileNo, PositionKeySpec(key), 0, buffer.data(), false, &VisitPosition, &visit);
    } catch (...) {
        // No record of the key is no position, not a failure.
        if (CaughtFailure(std::current_exception()).error != kStoreKeyNotFound)
            throw;
    }
}

void TWindowPositionStore::RewriteRecord(int16_t fileNo, const PositionKeyDescription& key, const void* record) {
    PositionBuffer buffer;
    CopyPositionRecord(buffer, record, key.recordLength);
    fDatabase->RewriteRecord(fileNo, PositionKeySpec(key), buffer.data(), record);
}

void TWindowPositionStore::AddRecord(int16_t fileNo, const void* record) {
    int32_t position = 0;
    fDatabase->AddRecord(fileNo, position, record);
}

void SetDatabaseForWindowPositions(TCTreeDatabase* database) {
    // The toolkit lets go of the old adapter before reset destroys it; in the other order it would
    // hold a dangling pointer for a moment.
    SetWindowPositionDatabase(nullptr);
    gPositionStore.reset();
    if (!database)
        return;
    gPositionStore.emplace(database);
    SetWindowPositionDatabase(&*gPositionStore);
}
