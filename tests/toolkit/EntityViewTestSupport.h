// A small record kind behind the entity views: records and lists kept by
// the test, and an entity model that counts what the views ask of it.
#pragma once

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "UEntityView.h"
#include "UFailure.h"

// One test record: a stored value, the value being edited in the view, and
// the state the model reports.
struct TestRecord {
    int32_t id = 0;
    int32_t value = 0;     // the record's fields
    // The record counts as modified while this differs from `value`. With value 5 and viewValue 7,
    // IsModified is true until ReadFromView sets value to 7.
    int32_t viewValue = 0; // what the view shows
    bool readOnly = false;
    bool isNew = false;
    bool hasEditView = false;
    // The test's own use. Release only lowers the count and frees nothing, as the records belong
    // to the test.
    int uses = 1;
    TEntityList* owner = nullptr;
    std::string remarks;
    bool errors = false;
};

// Only a relabelled address: it has to pass through AsRecord before use, since no TEntity object
// lies behind it.
inline TEntity* AsEntity(TestRecord* record) { return reinterpret_cast<TEntity*>(record); }
inline TestRecord* AsRecord(TEntity* entity) { return reinterpret_cast<TestRecord*>(entity); }

// Stands in for an entity list and carries the answers the model gives for it. The record pointers
// are not owned, so the records have to outlive the list's use.
struct TestList {
    std::vector<TestRecord*> records;
    bool readOnly = false;
    uint32_t typeCode = 0x54455354; // 'TEST'
    int recounts = 0;
    // Whether the records are held in memory (else read by key).
    bool holds = true;
    TEntityTextGridView* view = nullptr;
    bool freed = false;
    // The prototype record and the row it holds (0 none).
    TestRecord prototype;
    // The row last passed to SetPrototype, even if that row does not exist.
    int32_t prototypeIndex = 0;
    int prototypeReads = 0;
    int batchesBegun = 0, batchesEnded = 0;
    KeyDescription key{2, 4, 100, true};
    // Where a record with the prototype's key would stand; a failure when
    // negative. The key description seen by the lookup.
    int32_t keyIndex = 0;
    // Copied on entry to IndexOf, so a test can see which key was in force even if the lookup
    // fails or the key is put back afterwards.
    KeyDescription keySeen;
    bool loaded = false;
};
inline TEntityList* AsList(TestList* list) { return reinterpret_cast<TEntityList*>(list); }
inline TestList* AsTestList(TEntityList* list) { return reinterpret_cast<TestList*>(list); }

// Answers the views from the test's records and lists and counts their requests. Unlike KindModel
// it does not install itself, so the test has to do that and also take it out again. It owns only
// the record buffers it hands out.
class FakeEntityModel : public EntityViewModel {
public:
    uint32_t saveOption = kEntitySaveAsk;
    // Any value but 0 makes Save raise a failure with this code.
    int32_t saveFailure = 0;
    bool databaseReadOnly = false;
    std::set<void*> liveBuffers;
    int buffersMade = 0, buffersDisposed = 0, saves = 0, unlocks = 0, deletes = 0, opened = 0;
    std::vector<TestRecord*> deleted;

    void Retain(TEntity* e) override { ++AsRecord(e)->uses; }
    void Release(TEntity* e) override { --AsRecord(e)->uses; }
    bool HasEditView(TEntity* e) override { return AsRecord(e)->hasEditView; }
    void SetEditView(TEntity* e, TView*) override { AsRecord(e)->hasEditView = true; }
    void ClearEditView(TEntity* e) override { AsRecord(e)->hasEditView = false; }
    void OpenEditWindow(TEntity*) override { ++opened; }
    bool IsReadOnly(TEntity* e) override { return AsRecord(e)->readOnly; }
    bool IsNew(TEntity* e) override { return AsRecord(e)->isNew; }
    // Works purely by comparison, so no flag has to be reset after a save or a read.
    bool IsModified(TEntity* e) override { return AsRecord(e)->value != AsRecord(e)->viewValue; }
    void ReadFromView(TEntity* e) override { AsRecord(e)->value = AsRecord(e)->viewValue; }
    void GetDisplayName(TEntity* e, std::string& name) override { name = "Satz " + std::to_string(AsRecord(e)->id); }
    void CheckViewInput(TEntity* e, std::string& remarks, bool& errors) override {
        remarks = AsRecord(e)->remarks;
        errors = AsRecord(e)->errors;
    }
    void PrepareNew(TEntity* e) override { AsRecord(e)->isNew = true; }
    void* NewRecordBuffer(TEntity*) override {
        void* buffer = new int32_t(0);
        // The address is remembered so that disposal can tell a live buffer from one already given
        // back.
        liveBuffers.insert(buffer);
        ++buffersMade;
        return buffer;
    }
    void DisposeRecordBuffer(TEntity*, void* buffer) override {
        // A second disposal of one buffer would be a double free.
        EXPECT_EQ(liveBuffers.erase(buffer), 1u) << "buffer disposed twice";
        ++buffersDisposed;
        delete static_cast<int32_t*>(buffer);
    }
    int32_t RecordBufferLength(TEntity*, const void*) override { return sizeof(int32_t); }
    void WriteRecord(TEntity* e, void* buffer) override { *static_cast<int32_t*>(buffer) = AsRecord(e)->value; }
    void ReadRecord(TEntity* e, const void* buffer) override {
        // Only `value` comes back from the buffer. `viewValue` keeps what was typed, so restoring
        // an old value can make the record count as modified again.
        AsRecord(e)->value = *static_cast<const int32_t*>(buffer);
    }
    void Save(TEntity* e, void*, bool) override {
        // The failure comes first, so a failed save is not counted and the record stays new.
        if (saveFailure)
            Failure(saveFailure, 0);
        ++saves;
        AsRecord(e)->isNew = false;
    }
    void UnlockRecord(TEntity*) override { ++unlocks; }
    void Delete(TEntity* e) override {
        ++deletes;
        // The record is only noted; it stays in its list, and its memory remains with the test.
        deleted.push_back(AsRecord(e));
    }
    TEntityList* GetOwnerList(TEntity* e) override { return AsRecord(e)->owner; }
    void SetOwnerList(TEntity* e, TEntityList* list) override { AsRecord(e)->owner = list; }
    int32_t GetSize(TEntityList* list) override { return static_cast<int32_t>(AsTestList(list)->records.size()); }
    int32_t IdentityIndexOf(TEntityList* list, TEntity* e) override {
        const auto& records = AsTestList(list)->records;
        // Matches by address and counts from 1; 0 means that the record is not in the list.
        for (size_t i = 0; i < records.size(); ++i)
            if (records[i] == AsRecord(e))
                return static_cast<int32_t>(i + 1);
        return 0;
    }
    TEntity* GetEntity(TEntityList* list, int32_t index) override {
        auto& records = AsTestList(list)->records;
        if (index < 1 || index > static_cast<int32_t>(records.size()))
            return nullptr;
        // The use added here is the caller's to release; a null result carries none.
        ++records[static_cast<size_t>(index - 1)]->uses;
        return AsEntity(records[static_cast<size_t>(index - 1)]);
    }
    bool IsListReadOnly(TEntityList* list) override { return AsTestList(list)->readOnly; }
    uint32_t GetListTypeCode(TEntityList* list) override { return AsTestList(list)->typeCode; }
    void UpdateViewRowCount(TEntityList* list) override { ++AsTestList(list)->recounts; }
    TEntity* CreateEntity(TEntityList*) override { return nullptr; }
    bool HoldsEntities(TEntityList* list) override { return AsTestList(list)->holds; }
    void EntityAdded(TEntityList*, TEntity*, bool) override {}
    bool IsLastRegistered(TEntity*) override { return false; }
    void OpenListWindow(TEntityList*) override {}
    void SelectInListView(TEntityList*, int32_t) override {}
    bool IsDatabaseReadOnly() override { return databaseReadOnly; }
    void UnregisterWindow(TView*) override {}
    uint32_t GetSaveOption() override { return saveOption; }

    // The list side: row texts come from the prototype, which holds the
    // record of one row at a time.
    TEntityTextGridView* GetListView(TEntityList* list) override { return AsTestList(list)->view; }
    void ClearListView(TEntityList* list) override { AsTestList(list)->view = nullptr; }
    void FreeList(TEntityList* list) override { AsTestList(list)->freed = true; }
    TEntity* GetPrototype(TEntityList* list) override { return AsEntity(&AsTestList(list)->prototype); }
    int32_t GetPrototypeIndex(TEntityList* list) override { return AsTestList(list)->prototypeIndex; }
    void SetPrototype(TEntityList* list, int32_t index) override {
        TestList& l = *AsTestList(list);
        // Every call counts, even for the row already held, so a test can see whether the views
        // avoid needless reads.
        ++l.prototypeReads;
        l.prototypeIndex = index;
        // For a row out of range the index is still stored, but the prototype keeps the fields of
        // the record before.
        if (index >= 1 && index <= static_cast<int32_t>(l.records.size())) {
            const TestRecord* record = l.records[static_cast<size_t>(index - 1)];
            l.prototype.id = record->id;
            l.prototype.value = record->value;
        }
    }
    // Only the index is reset. The prototype's fields stay and would still be returned by
    // GetColumnText.
    void ClearPrototypeIndex(TEntityList* list) override { AsTestList(list)->prototypeIndex = 0; }
    // Field 1 the id, field 2 the value, field 3 a long text; purpose 2
    // marks the text.
    void GetColumnText(TEntityList* list, int16_t field, int16_t purpose, std::string& text) override {
        // The text comes from the prototype and not from a row, so SetPrototype has to be called
        // for the row first. A prototype with id 7 gives "Satz 7" for field 1.
        const TestRecord& p = AsTestList(list)->prototype;
        switch (field) {
        case 1: text = "Satz " + std::to_string(p.id); break;
        case 2: text = std::to_string(p.value); break;
        case 3: text = std::string(300, 'x'); break;
        default: text.clear();
        }
        // The mark is added after the switch and so applies to unknown fields too: value 12
        // becomes "12 (2)", and an unknown field " (2)".
        if (purpose == 2)
            text += " (2)";
    }
    int16_t GetColumnCount(TEntityList*) override { return 3; }
    void GetColumnTitle(TEntityList*, int16_t field, std::string& title) override {
        // The blank first entry lets fields that count from 1 index the array directly: field 2 is
        // "Betrag".
        static const char* const titles[] = {"", "Name", "Betrag", "Notiz"};
        title = field >= 1 && field <= 3 ? titles[field] : "";
    }
    // The shift makes a mapped number differ from the field it came from: 2 becomes 102, so a test
    // can tell which one was used.
    int16_t MapFieldNo(TEntityList*, int16_t field) override { return static_cast<int16_t>(field + 100); }
    // Paired with AfterRowReads: equal counts show that each batch begun was also ended.
    void BeforeRowReads(TEntityList* list) override { ++AsTestList(list)->batchesBegun; }
    void AfterRowReads(TEntityList* list) override { ++AsTestList(list)->batchesEnded; }
    // Goes through GetEntity, so the result carries a use that the caller must release.
    TEntity* ReadEntityAt(TEntityList* list, int32_t index, int16_t) override { return GetEntity(list, index); }
    void LoadEntities(TEntityList* list) override { AsTestList(list)->loaded = true; }
    KeyDescription GetKeyDescription(TEntityList* list) override { return AsTestList(list)->key; }
    void SetKeyDescription(TEntityList* list, const KeyDescription& key) override { AsTestList(list)->key = key; }
    int32_t IndexOf(TEntityList* list, TEntity*) override {
        TestList& l = *AsTestList(list);
        // The key is saved before the failure below can leave the function. The entity is ignored,
        // and the result is whatever the test put in `keyIndex`.
        l.keySeen = l.key;
        if (l.keyIndex < 0)
            Failure(l.keyIndex, 0);
        return l.keyIndex;
    }
    void WriteToXML(TEntity* e, TXMLWriter*) override { written.push_back(AsRecord(e)->id); }
    TMAObject* AsObject(TEntity* e) override { return reinterpret_cast<TMAObject*>(e); }

    // Ids in the order in which WriteToXML was called; the writer itself is not touched.
    std::vector<int32_t> written;
};

