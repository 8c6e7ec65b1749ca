// The test kind behind the record commands: records of three text fields
// (a name that is also the stored key, a yes/no flag and a whole amount),
// lists of them, a store keyed by name, and one model that answers both
// what the views and what the commands ask of the entity layer.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "UEntityRecordModel.h"
#include "UEntityView.h"
#include "UFailure.h"
#include "UNumbers.h"
#include "UTagtextList.h"
#include "UViewResources.h"
#include "UWindow.h"
#include "ui/Events.h"

// Keeps records, lists and a name-keyed store in plain memory, and answers the entity layer's
// calls from them. Records and lists are cast to the opaque entity types on the way out and back
// again inside the model, so the views and commands work on test structs. A record is made by the
// model, may sit in a list, and reaches the store through an insert or a save. Counters and logs
// note what was asked, for the test to check afterwards. A derived model adds a real chooser
// window over a list and must keep its window and view pointers in step.
inline constexpr int16_t kKindFields = 3;

struct KindRecord {
    int32_t id = 0;
    std::string name;
    bool flag = false;
    int32_t amount = 0;
    bool isNew = false;
    bool defersInsert = false;
    bool registered = true;
    bool hasEditView = false;
    bool editShown = false;
    // A record starts with one use, which belongs to whoever made it. Retain, GetEntity and
    // GetEntityForAccess add one, and Release takes one off.
    int uses = 1;
    int editOpens = 0;
    bool openedModal = false;
    // The mode of the latest GetEntityForAccess; -1 means that none has reached this record yet.
    int16_t lastAccess = -1;
    TEntityList* owner = nullptr;
    // The edit window when the model gives the record a real one.
    TWindow* editWindow = nullptr;
};

// The pointer is only relabelled, because no TEntity object stands behind it. It must come back
// through Kind() before a field is touched; code that used it as a real TEntity would read the
// wrong memory.
inline TEntity* KindEntity(KindRecord* record) { return reinterpret_cast<TEntity*>(record); }
inline KindRecord* Kind(TEntity* entity) { return reinterpret_cast<KindRecord*>(entity); }

// The list holds bare pointers and owns nothing. Records made by a KindModel belong to its `made`,
// so the list must not be read through after that model is gone.
struct KindList {
    std::vector<KindRecord*> records;
    uint32_t typeCode = 0x4B494E44; // 'KIND'
    // While false, Insert still stores the record but does not append it to `records`.
    bool holds = true;
    bool readOnly = false;
    int rowClears = 0;
};
inline TEntityList* KindListRef(KindList* list) { return reinterpret_cast<TEntityList*>(list); }
// A null list stays null through the cast, which is why Delete and Insert can test the result for
// a record without an owner.
inline KindList* KindListOf(TEntityList* list) { return reinterpret_cast<KindList*>(list); }

// A stored image: the fields and the id.
struct KindImage {
    // The same struct serves as the stored row and as the record buffer, so ReadRecord can load
    // from either.
    int32_t id = 0;
    std::string name;
    bool flag = false;
    int32_t amount = 0;
};

class KindModel : public EntityViewModel, public EntityRecordModel {
public:
    // The model installs itself for both roles, and the destructor passes null rather than an
    // earlier model. Keep one instance alive at a time, and let it outlive the views and commands
    // that use it.
    KindModel() {
        SetEntityViewModel(this);
        SetEntityRecordModel(this);
    }
    ~KindModel() {
        SetEntityViewModel(nullptr);
        SetEntityRecordModel(nullptr);
    }

    // Every record made, so that the test can look at it after release.
    std::vector<std::unique_ptr<KindRecord>> made;
    std::map<std::string, KindImage> stored;
    // Names in the order Insert took them. The map sorts by name and cannot show this, and neither
    // Store nor Save adds to it.
    std::vector<std::string> insertOrder;
    // Buffers handed out and not yet disposed; a test can expect it to be empty at the end.
    std::set<void*> liveBuffers;
    // Ids are drawn from here upwards, the first being 100. Zero is kept for a record that has no
    // id yet.
    int32_t nextID = 100;
    bool databaseReadOnly = false;
    int inserts = 0, saves = 0, deletes = 0, emptiedFile = 0, unregisters = 0;
    // Edit windows are built from this 'view' resource (0: none).
    int16_t editWindowView = 0;
    std::vector<TEntity*> selectedByOwner;

    KindRecord* Make() {
        // Each record has its own allocation, so pointers handed out earlier stay valid when the
        // vector grows.
        made.push_back(std::make_unique<KindRecord>());
        return made.back().get();
    }
    // A stored record already in the list.
    KindRecord* Store(KindList& list, const std::string& name, int32_t amount) {
        // This bypasses Insert: `inserts` and `insertOrder` stay as they are, and an image already
        // stored under the name is replaced without a duplicate failure. On a fresh model two
        // calls give the ids 100 and 101.
        KindRecord* r = Make();
        r->id = nextID++;
        r->name = name;
        r->amount = amount;
        r->owner = KindListRef(&list);
        stored[name] = KindImage{r->id, name, false, amount};
        list.records.push_back(r);
        return r;
    }
    // Counts records that still have a use. Released ones remain in `made` with a count of 0, so
    // comparing this number before and after a command shows a leaked reference.
    int Alive() const {
        int n = 0;
        for (const auto& r : made)
            n += r->uses > 0;
        return n;
    }

    // ---- the views' part
    void Retain(TEntity* e) override { ++Kind(e)->uses; }
    void Release(TEntity* e) override {
        // The expectation only reports, and the count is still lowered. Nothing is freed at 0, so
        // the record can be examined after its last release.
        EXPECT_GT(Kind(e)->uses, 0) << "released once too often: " << Kind(e)->name;
        --Kind(e)->uses;
    }
    bool HasEditView(TEntity* e) override { return Kind(e)->hasEditView; }
    // Only the fact is noted, not the view. GetEditView finds its answer through `editWindow`
    // instead.
    void SetEditView(TEntity* e, TView*) override { Kind(e)->hasEditView = true; }
    void ClearEditView(TEntity* e) override { Kind(e)->hasEditView = false; }
    void OpenEditWindow(TEntity* e) override {
        // Unlike OpenEditWindowIn, this notes the opening but builds no window and leaves
        // `hasEditView` alone.
        ++Kind(e)->editOpens;
        Kind(e)->editShown = true;
    }
    bool IsReadOnly(TEntity*) override { return false; }
    bool IsNew(TEntity* e) override { return Kind(e)->isNew; }
    bool IsModified(TEntity*) override { return false; }
    void ReadFromView(TEntity*) override {}
    void GetDisplayName(TEntity* e, std::string& name) override { name = Kind(e)->name; }
    void CheckViewInput(TEntity*, std::string& remarks, bool& errors) override {
        remarks.clear();
        errors = false;
    }
    void PrepareNew(TEntity* e) override { Kind(e)->isNew = true; }
    void* NewRecordBuffer(TEntity*) override {
        auto* image = new KindImage();
        liveBuffers.insert(image);
        return image;
    }
    void DisposeRecordBuffer(TEntity*, void* buffer) override {
        // The erase returns the number of addresses removed, so 1 shows that this model made the
        // buffer and has not disposed of it before.
        EXPECT_EQ(liveBuffers.erase(buffer), 1u) << "buffer disposed twice";
        delete static_cast<KindImage*>(buffer);
    }
    // This is the size of the struct, not of the text in it. The buffer contains a std::string, so
    // its content has to be copied by assignment, as WriteRecord does, and not byte by byte.
    int32_t RecordBufferLength(TEntity*, const void*) override { return sizeof(KindImage); }
    void WriteRecord(TEntity* e, void* buffer) override {
        *static_cast<KindImage*>(buffer) = KindImage{Kind(e)->id, Kind(e)->name, Kind(e)->flag, Kind(e)->amount};
    }
    void ReadRecord(TEntity* e, const void* buffer) override {
        const auto* image = static_cast<const KindImage*>(buffer);
        // Only the four stored fields are replaced; the use count, owner, isNew and the edit state
        // stay as they were.
        Kind(e)->id = image->id;
        Kind(e)->name = image->name;
        Kind(e)->flag = image->flag;
        Kind(e)->amount = image->amount;
    }
    void Save(TEntity* e, void*, bool) override {
        ++saves;
        KindRecord* r = Kind(e);
        // A record that already has an id keeps it; only 0 draws a new one.
        if (r->id == 0)
            r->id = nextID++;
        // Whatever is stored under the name is overwritten, without the duplicate check that
        // Insert makes.
        stored[r->name] = KindImage{r->id, r->name, r->flag, r->amount};
        r->isNew = false;
    }
    void UnlockRecord(TEntity*) override {}
    void Delete(TEntity* e) override {
        ++deletes;
        KindRecord* r = Kind(e);
        // The image is found by the record's current name, not by its id.
        stored.erase(r->name);
        if (KindList* list = KindListOf(r->owner)) {
            auto& rs = list->records;
            // This also works when the record is not in the list: nothing is moved and the erased
            // range is empty. The record itself stays in `made`.
            rs.erase(std::remove(rs.begin(), rs.end(), r), rs.end());
        }
    }
    TEntityList* GetOwnerList(TEntity* e) override { return Kind(e)->owner; }
    void SetOwnerList(TEntity* e, TEntityList* list) override { Kind(e)->owner = list; }
    int32_t GetSize(TEntityList* list) override { return static_cast<int32_t>(KindListOf(list)->records.size()); }
    int32_t IdentityIndexOf(TEntityList* list, TEntity* e) override {
        const auto& rs = KindListOf(list)->records;
        // Compares addresses, so another record with equal fields does not match. Positions count
        // from 1: a record at rs[1] gives 2, and 0 means not found.
        for (size_t i = 0; i < rs.size(); ++i)
            if (rs[i] == Kind(e))
                return static_cast<int32_t>(i + 1);
        return 0;
    }
    TEntity* GetEntity(TEntityList* list, int32_t index) override {
        auto& rs = KindListOf(list)->records;
        if (index < 1 || index > static_cast<int32_t>(rs.size()))
            return nullptr;
        // The caller receives a use of its own and has to release it. An index outside 1 to size
        // returned null above and added none.
        ++rs[static_cast<size_t>(index - 1)]->uses;
        return KindEntity(rs[static_cast<size_t>(index - 1)]);
    }
    bool IsListReadOnly(TEntityList* list) override { return KindListOf(list)->readOnly; }
    uint32_t GetListTypeCode(TEntityList* list) override { return KindListOf(list)->typeCode; }
    void UpdateViewRowCount(TEntityList*) override {}
    TEntity* CreateEntity(TEntityList* list) override {
        // The new record knows its list but is not in it yet; EntityAdded or Insert puts it there.
        // Its initial use goes to the caller.
        KindRecord* r = Make();
        r->owner = list;
        return KindEntity(r);
    }
    bool HoldsEntities(TEntityList* list) override { return KindListOf(list)->holds; }
    // Appends without looking whether the record is already there, which Insert does check.
    void EntityAdded(TEntityList* list, TEntity* e, bool) override { KindListOf(list)->records.push_back(Kind(e)); }
    bool IsLastRegistered(TEntity*) override { return false; }
    void OpenListWindow(TEntityList*) override {}
    void SelectInListView(TEntityList*, int32_t) override {}
    bool IsDatabaseReadOnly() override { return databaseReadOnly; }
    // Both interfaces ask for the list's view and for freeing a list.
    TEntityTextGridView* GetListView(TEntityList*) override { return nullptr; }
    void ClearListView(TEntityList*) override {}
    void FreeList(TEntityList*) override {}
    // The list side of the view model: these records have no prototype and
    // no database key; the views read them through their own list fakes.
    TEntity* GetPrototype(TEntityList*) override { return nullptr; }
    int32_t GetPrototypeIndex(TEntityList*) override { return 0; }
    void SetPrototype(TEntityList*, int32_t) override {}
    void ClearPrototypeIndex(TEntityList*) override {}
    void GetColumnText(TEntityList*, int16_t, int16_t, std::string& text) override { text.clear(); }
    int16_t GetColumnCount(TEntityList*) override { return 0; }
    int16_t MapFieldNo(TEntityList*, int16_t field) override { return field; }
    void BeforeRowReads(TEntityList*) override {}
    void AfterRowReads(TEntityList*) override {}
    TEntity* ReadEntityAt(TEntityList*, int32_t, int16_t) override { return nullptr; }
    void LoadEntities(TEntityList*) override {}
    KeyDescription GetKeyDescription(TEntityList*) override { return KeyDescription{}; }
    void SetKeyDescription(TEntityList*, const KeyDescription&) override {}
    int32_t IndexOf(TEntityList*, TEntity*) override { return 0; }
    void WriteToXML(TEntity*, TXMLWriter*) override {}
    TMAObject* AsObject(TEntity*) override { return nullptr; }
    void UnregisterWindow(TView*) override {}
    uint32_t GetSaveOption() override { return kEntitySaveAsk; }

    // ---- the commands' part
    void Unregister(TEntity* e) override {
        ++unregisters;
        Kind(e)->registered = false;
    }
    void Register(TEntity* e) override { Kind(e)->registered = true; }
    TEntity* GetEntityForAccess(TEntityList* list, int32_t index, int16_t mode) override {
        // The use is added by GetEntity, so this result needs a release too.
        TEntity* e = GetEntity(list, index);
        if (e)
            Kind(e)->lastAccess = mode;
        return e;
    }
    void OpenEditWindowIn(TEntity* e, TEntityList* owner, bool modal, int32_t) override {
        KindRecord* r = Kind(e);
        ++r->editOpens;
        r->openedModal = modal;
        // A null owner leaves the record with the list it already had.
        if (owner)
            r->owner = owner;
        r->hasEditView = true;
        r->editShown = true;
        // The window is built once per record, and only if a resource is set. Later calls raise
        // `editOpens` but reuse the window. A modal one is not opened here.
        if (editWindowView && !r->editWindow) {
            r->editWindow = NewWindowFromViewResource(editWindowView, nullptr);
            if (r->editWindow && !modal)
                r->editWindow->Open();
        }
    }
    TView* GetEditView(TEntity* e) override {
        // Without a built window the answer is null, even when `hasEditView` is true.
        TWindow* window = Kind(e)->editWindow;
        return window ? window->FindSubView(ui::FourCC("DLOG")) : nullptr;
    }
    // Field 1 refuses texts with "?", field 2 takes yes/no words, field 3
    // whole numbers.
    bool ImportFieldText(TEntity* e, int16_t field, std::string_view text, TTagtextList* tags) override {
        KindRecord* r = Kind(e);
        switch (field) {
        case 1:
            // The refusal comes before the assignment, so the old name survives a rejected text.
            if (text.find('?') != std::string_view::npos)
                return false;
            r->name.assign(text);
            return true;
        case 2:
            return TextToBoolean(text, r->flag, tags);
        case 3: {
            // Empty text means an amount of 0 and is accepted here, without asking the number
            // parser.
            if (text.empty()) {
                r->amount = 0;
                return true;
            }
            return StringToLongint(text, r->amount);
        }
        default:
            return false;
        }
    }
    int16_t GetEntityColumnCount(TEntity*) override { return kKindFields; }
    void GetEntityColumnTitle(TEntity*, int16_t column, std::string& title) override {
        static const char* const titles[] = {"Name", "Aktiv", "Betrag"};
        // Columns count from 1, so column 2 takes titles[1], "Aktiv". A column out of range gets
        // its number as title: 5 becomes "5".
        title = column >= 1 && column <= kKindFields ? titles[column - 1] : std::to_string(column);
    }
    void GetColumnTitle(TEntityList* list, int16_t field, std::string& title) override {
        (void)list;
        // The entity argument is ignored there, so null will do.
        GetEntityColumnTitle(nullptr, field, title);
    }
    void GetEntityColumnText(TEntity* e, int16_t field, int16_t form, std::string& text) override {
        const KindRecord* r = Kind(e);
        switch (field) {
        case 1: text = r->name; break;
        // The display form gives words and other forms give digits: a set flag reads "ja" or "1".
        case 2: text = form == kColumnTextDisplay ? (r->flag ? "ja" : "nein") : (r->flag ? "1" : "0"); break;
        case 3: text = std::to_string(r->amount); break;
        default: text.clear();
        }
    }
    // An empty name is refused; a name starting with "!" is taken with a
    // remark.
    void Validate(TEntity* e, std::string& problems, bool& ok) override {
        const KindRecord* r = Kind(e);
        problems.clear();
        // Remarks and verdict are separate: a name such as "!A" fills `problems` while `ok` stays
        // true, so a caller has to look at both.
        ok = true;
        if (r->name.empty()) {
            problems = "Der Name fehlt.\r";
            ok = false;
        } else if (r->name[0] == '!') {
            problems = "Der Name beginnt mit einem Ausrufezeichen.\r";
        }
    }
    void CopyFrom(TEntity* e, TEntity* source) override {
        KindRecord* r = Kind(e);
        const KindRecord* s = Kind(source);
        // The id is copied as well, so the copy passes for the same record until PrepareSave
        // clears it.
        r->id = s->id;
        r->name = s->name;
        r->flag = s->flag;
        r->amount = s->amount;
    }
    // With the id at 0, the following Insert draws a new one instead of reusing that of the copied
    // record.
    void PrepareSave(TEntity* e, TEntity*) override { Kind(e)->id = 0; }
    // Names are unique keys.
    void Insert(TEntity* e) override {
        KindRecord* r = Kind(e);
        // The check comes before any change, so a duplicate leaves the counters, the store and the
        // list untouched.
        if (stored.count(r->name))
            Failure(kDuplicateKeyError, 0);
        ++inserts;
        if (r->id == 0)
            r->id = nextID++;
        stored[r->name] = KindImage{r->id, r->name, r->flag, r->amount};
        insertOrder.push_back(r->name);
        r->isNew = false;
        // The record is appended only if it has an owner that holds its records and does not
        // contain it yet. This keeps a record that EntityAdded has already put there from
        // appearing twice.
        if (KindList* list = KindListOf(r->owner); list && list->holds &&
            std::find(list->records.begin(), list->records.end(), r) == list->records.end())
            list->records.push_back(r);
    }
    int32_t GetID(TEntity* e) override { return Kind(e)->id; }
    void SetID(TEntity* e, int32_t id) override { Kind(e)->id = id; }
    uint32_t GetTypeCode(TEntity*) override { return 0x4B494E44; }
    bool DefersInsert(TEntity* e) override { return Kind(e)->defersInsert; }
    int32_t IndexOfID(TEntityList* list, int32_t id) override {
        const auto& rs = KindListOf(list)->records;
        // An id of 0 never matches, because records not yet stored share it and the first of them
        // would be found by mistake.
        for (size_t i = 0; i < rs.size(); ++i)
            if (rs[i]->id == id && id != 0)
                return static_cast<int32_t>(i + 1);
        return 0;
    }
    void EntityRemoved(TEntityList* list, TEntity* e) override {
        auto& rs = KindListOf(list)->records;
        // Only the row goes; the stored image stays, in contrast to Delete.
        rs.erase(std::remove(rs.begin(), rs.end(), Kind(e)), rs.end());
    }
    void EntityChanged(TEntityList*, TEntity*, int32_t, bool) override {}
    void OwnerListAction(TEntity* e, int16_t, int16_t) override { selectedByOwner.push_back(e); }
    bool ReadStoredTwin(TEntity* e, TEntityList*) override {
        // The twin is sought by name. If it is found, its fields, the id included, replace those
        // of the record; otherwise the record is unchanged.
        auto it = stored.find(Kind(e)->name);
        if (it == stored.end())
            return false;
        KindImage image = it->second;
        ReadRecord(e, &image);
        return true;
    }
    void DeleteAllOfFile(int16_t) override {
        ++emptiedFile;
        // Lists keep their rows here; RemoveAllRows clears those and leaves the store alone.
        stored.clear();
    }
    void RemoveAllRows(TEntityList* list) override {
        ++KindListOf(list)->rowClears;
        KindListOf(list)->records.clear();
    }
};

// The chooser window of the fixtures (a list, 'NEW ', Cancel and a default
// button).
inline constexpr int16_t kChooserWindowView = 5810;

// The test kind whose lists open the chooser window of the fixtures.
class ChooserKindModel : public KindModel {
public:
    // `listView` lies inside this window, so the two pointers are set and cleared together.
    TWindow* window = nullptr;
    TEntityTextGridView* listView = nullptr;
    int newRecords = 0;
    void OpenChooserWindow(TEntityList* list, const std::string&, TView*) override {
        window = NewWindowFromViewResource(kChooserWindowView, nullptr);
        // ASSERT_NE leaves the function on failure, so the lines below can rely on a window. It
        // needs a function returning void, as this one does.
        ASSERT_NE(window, nullptr);
        listView = dynamic_cast<TEntityTextGridView*>(window->FindSubView(ui::FourCC("LIST")));
        ASSERT_NE(listView, nullptr);
        listView->fEntityList = list;
        // The view has its list and one row for each record before the window opens.
        listView->InsertRowsLast(static_cast<int16_t>(KindListOf(list)->records.size()));
        window->Open();
    }
    TEntityTextGridView* GetListView(TEntityList*) override { return dynamic_cast<TEntityTextGridView*>(listView); }
    void CloseListView(TEntityList*) override {
        if (window)
            window->Close();
        // With both pointers cleared, a second call does nothing and GetListView answers null.
        window = nullptr;
        listView = nullptr;
    }
    bool AddNewEntity(TEntityList* list) override {
        ++newRecords;
        // The record goes in through Store, so `inserts` does not move. The first is named "Neu
        // 1", with an amount of 0.
        Store(*KindListOf(list), "Neu " + std::to_string(newRecords), 0);
        // Without an open chooser the record is still added, and there is just no row to show.
        if (listView)
            listView->InsertRowsLast(1);
        return true;
    }
};
