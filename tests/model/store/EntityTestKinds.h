// Entity kinds of the entity tests, with record layouts of their own, the
// schema of their data files, a kept list that stands for the owner list
// and logs what the entities report to it, and a database opened on a
// temporary file with the schema on top of the resource chain.
//
// 'TSTE' things (file 200, 54-byte record): id @2, value @6 (both host
//   order), name @10 (20 characters), note @31 (20 characters); key 201
//   over the id. Ids from counter 200.
// 'TSTW' owners (file 205, 28 bytes): id @2, name @6; key 206 over the id.
//   One owned list of parts; deleting an owner also deletes its menu link
//   (file 15) when it has one. Ids from counter 205.
// 'TSTO' parts (file 210, 22 bytes): id @2, owner id @6, text @10 (10
//   characters); key 211 over the id. Ids from counter 210.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "EntityUnitStart.h"
#include "SchemaResourceFile.h"
#include "StoreTestSchema.h"
#include "TestFiles.h"
#include "UCTreeDatabase.h"
#include "UEntity.h"
#include "UEntityView.h"
#include "UFailure.h"
#include "UKeyedStore.h"
#include "ULinkRecords.h"
#include "UXMLUtils.h"
#include "files/FileSpecs.h"

// The class references of classes defined in this header (inline, since
// several test sources include it).
#define ENTITY_TEST_CLASS(Class, Parent)                                                                             \
    inline const TClassRef& Class::ClassRef()                                                                        \
    {                                                                                                                \
        static const TClassRef ref{#Class, static_cast<int32_t>(sizeof(Class)), &Parent::ClassRef(),                \
                                   &MANewInstanceOf<Class>, &MACloneInstanceOf<Class>};                              \
        return ref;                                                                                                  \
    }                                                                                                                \
    inline const TClassRef& Class::GetClassRef() const { return ClassRef(); }

namespace entitytest {

constexpr uint32_t kThing = 0x54535445; // 'TSTE'
constexpr uint32_t kOwner = 0x54535457; // 'TSTW'
constexpr uint32_t kPart = 0x5453544F;  // 'TSTO'
constexpr int16_t kThingFile = 200, kOwnerFile = 205, kPartFile = 210;
constexpr int16_t kThingImage = 54, kOwnerImage = 28, kPartImage = 22;
constexpr int32_t kMenuUser = 1;

inline const char* SchemaResources()
{
    return R"(
{"type": "ifil", "id": 200, "name": "Things", "file": 200, "recordLength": 52, "indexes": 200},
{"type": "iidx", "id": 200, "indexes": [{"segments": 2001}]},
{"type": "iseg", "id": 2001, "segments": [{"offset": 0, "length": 4}]},
{"type": "ifil", "id": 205, "name": "Owners", "file": 205, "recordLength": 26, "indexes": 205},
{"type": "iidx", "id": 205, "indexes": [{"segments": 2051}]},
{"type": "iseg", "id": 2051, "segments": [{"offset": 0, "length": 4}]},
{"type": "ifil", "id": 210, "name": "Parts", "file": 210, "recordLength": 20, "indexes": 210},
{"type": "iidx", "id": 210, "indexes": [{"segments": 2101}]},
{"type": "iseg", "id": 2101, "segments": [{"offset": 0, "length": 4}]})";
}

// Things, owners and parts are made with their kind's initialiser.
inline void PutText(uint8_t* image, size_t offset, size_t room, const std::string& text)
{
    std::memcpy(image + offset, text.data(), std::min(text.size(), room));
}

inline std::string GetText(const uint8_t* image, size_t offset, size_t room)
{
    const auto* begin = reinterpret_cast<const char*>(image + offset);
    return std::string(begin, strnlen(begin, room));
}

inline int32_t GetInt(const uint8_t* image, size_t offset)
{
    int32_t value = 0;
    std::memcpy(&value, image + offset, 4);
    return value;
}

inline void PutInt(uint8_t* image, size_t offset, int32_t value) { std::memcpy(image + offset, &value, 4); }

class TThing : public TEverIdentEntity {
    MA_DECLARE_CLASS(TThing)
public:
    void IThing(TEntityList* ownerList, int32_t id = 0)
    {
        IEntity(kThing, id, ownerList, kStoredEntityTag, false, true);
    }
    bool DefersInsert() override { return fDefers; }
    int16_t GetIDCounterNo() override { return kThingFile; }
    int16_t GetFileNo() override { return kThingFile; }
    void GetIDKeySpec(TKeySpec& key) override { key = TKeySpec{1, 4, kThingImage, true}; }
    void* NewRecordBuffer() override { return NewRecordImage(kThingImage); }
    void WriteRecord(void* image) override
    {
        auto* bytes = static_cast<uint8_t*>(image);
        PutInt(bytes, 2, fID);
        PutInt(bytes, 6, fValue);
        PutText(bytes, 10, 20, fName);
        PutText(bytes, 31, 20, fNote);
    }
    void ReadRecord(const void* image) override
    {
        const auto* bytes = static_cast<const uint8_t*>(image);
        fID = GetInt(bytes, 2);
        fValue = GetInt(bytes, 6);
        fName = GetText(bytes, 10, 21);
        fNote = GetText(bytes, 31, 21);
    }
    int16_t GetStrListID() override { return 2960; }
    int16_t GetEditViewID() override { return 2961; }
    int16_t GetListViewID() override { return fListViewID; }
    void GetDisplayName(std::string& text) override { text = fName; }
    void WriteToView() override { ++fWrittenToView; }
    int16_t GetColumnCount() override { return static_cast<int16_t>(fTitles.size()); }
    void GetColumnTitle(int16_t field, std::string& text) override
    {
        text = field >= 1 && field <= GetColumnCount() ? fTitles[size_t(field - 1)] : std::string();
    }
    void GetColumnText(int16_t field, int16_t, std::string& text) override
    {
        switch (field) {
        case 1:
            text = fName;
            break;
        case 2:
            text = std::to_string(fValue);
            break;
        case 3:
            text = fNote;
            break;
        default:
            text = fExtra + std::to_string(field);
        }
    }
    // The name takes at most 20 characters, the value digits only.
    bool ImportFieldText(int16_t field, std::string_view text, void*) override
    {
        fImported.emplace_back(field, std::string(text));
        if (field == 1 && text.size() <= 20) {
            fName = text;
            return true;
        }
        if (field == 2 && !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos) {
            fValue = std::stoi(std::string(text));
            return true;
        }
        if (field == 3) {
            fNote = text;
            return true;
        }
        return false;
    }
    int16_t GetXMLNameListID() override { return fFieldMapID; }
    void Free() override
    {
        if (fFreed)
            fFreed->insert(this);
        TEverIdentEntity::Free();
    }

    int32_t fValue = 0;
    std::string fName, fNote;
    std::string fExtra = "Feld ";
    bool fDefers = false;
    int fWrittenToView = 0;
    int16_t fFieldMapID = -1;
    int16_t fListViewID = -1;
    std::vector<std::string> fTitles{"Name", "Betrag", "Notiz"};
    std::vector<std::pair<int16_t, std::string>> fImported;
    std::set<TEntity*>* fFreed = nullptr;
};
ENTITY_TEST_CLASS(TThing, TEverIdentEntity)

class TPart : public TEverIdentEntity {
    MA_DECLARE_CLASS(TPart)
public:
    void IPart(TEntityList* ownerList) { IEntity(kPart, 0, ownerList, kStoredEntityTag, false, true); }
    int16_t GetIDCounterNo() override { return kPartFile; }
    int16_t GetFileNo() override { return kPartFile; }
    void GetIDKeySpec(TKeySpec& key) override { key = TKeySpec{1, 4, kPartImage, true}; }
    void* NewRecordBuffer() override { return NewRecordImage(kPartImage); }
    void WriteRecord(void* image) override
    {
        auto* bytes = static_cast<uint8_t*>(image);
        PutInt(bytes, 2, fID);
        PutInt(bytes, 6, fOwnerID);
        PutText(bytes, 10, 10, fText);
    }
    void ReadRecord(const void* image) override
    {
        const auto* bytes = static_cast<const uint8_t*>(image);
        fID = GetInt(bytes, 2);
        fOwnerID = GetInt(bytes, 6);
        fText = GetText(bytes, 10, 11);
    }

    int32_t fOwnerID = 0;
    std::string fText;
};
ENTITY_TEST_CLASS(TPart, TEverIdentEntity)

// A kept list that stands for the owner list: it holds the entities it is
// told about (without uses of its own), hands them out with one use, and
// logs what it is told.
class TFakeList : public TOwnedEntityList {
    MA_DECLARE_CLASS(TFakeList)
public:
    void InitFake(uint32_t typeCode, bool keeps, std::vector<std::string>* log)
    {
        InitSortedList();
        fTypeCode = typeCode;
        fKeepsEntities = keeps;
        fLog = log;
    }
    // Sizes and positions are those of the elements, whatever the mode.
    int32_t GetSize() override { return TList::GetSize(); }
    int32_t IndexOf(TMAObject* element) override { return TList::IndexOf(element); }
    int32_t IdentityIndexOf(TMAObject* element) override { return TList::IdentityIndexOf(element); }
    TEntity* GetEntity(int32_t index, int16_t) override
    {
        auto* entity = static_cast<TEntity*>(At(index));
        if (entity)
            entity->Retain();
        return entity;
    }
    void EntityAdded(TEntity* entity, bool, bool) override
    {
        Log("added " + std::to_string(entity->GetID()));
        if (fKeepsEntities && IdentityIndexOf(entity) == 0)
            InsertLast(entity);
    }
    void EntityChanged(TEntity* entity, int32_t previous, bool) override
    {
        Log("changed " + std::to_string(entity->GetID()) + " at " + std::to_string(previous));
        if (fKeepsEntities && IdentityIndexOf(entity) == 0)
            InsertLast(entity);
    }
    void EntityRemoved(TEntity* entity, bool) override
    {
        Log("removed " + std::to_string(entity->GetID()));
        TList::Delete(entity);
    }
    void Log(const std::string& line)
    {
        const char kind[5] = {char(fTypeCode >> 24), char(fTypeCode >> 16), char(fTypeCode >> 8), char(fTypeCode), 0};
        if (fLog)
            fLog->push_back(std::string(kind) + " " + line);
    }

    std::vector<std::string>* fLog = nullptr;
};
ENTITY_TEST_CLASS(TFakeList, TOwnedEntityList)

class TOwner : public TOwningEverIdentEntity {
    MA_DECLARE_CLASS(TOwner)
public:
    void IOwner(TEntityList* ownerList, std::vector<std::string>* log, bool withParts = true)
    {
        fLog = log;
        fWithParts = withParts;
        IOwningEntity(kOwner, 0, ownerList, kStoredEntityTag, false, true, true);
    }
    void CreateOwnedLists() override
    {
        if (!fWithParts)
            return;
        auto* parts = new TFakeList();
        parts->InitFake(kPart, true, fLog);
        parts->SetOwner(this);
        AddOwnedList(parts);
    }
    TFakeList* Parts() { return static_cast<TFakeList*>(FindOwnedList(kPart)); }
    int16_t GetIDCounterNo() override { return kOwnerFile; }
    int16_t GetFileNo() override { return kOwnerFile; }
    void GetIDKeySpec(TKeySpec& key) override { key = TKeySpec{1, 4, kOwnerImage, true}; }
    void* NewRecordBuffer() override { return NewRecordImage(kOwnerImage); }
    void WriteRecord(void* image) override
    {
        auto* bytes = static_cast<uint8_t*>(image);
        PutInt(bytes, 2, fID);
        PutText(bytes, 6, 20, fName);
    }
    void ReadRecord(const void* image) override
    {
        const auto* bytes = static_cast<const uint8_t*>(image);
        fID = GetInt(bytes, 2);
        fName = GetText(bytes, 6, 21);
    }
    bool ShouldSaveOwnedList(int16_t, TEntityList*, void*) override { return true; }
    void PrepareOwnedSave(int16_t, TEntity* entity) override { static_cast<TPart*>(entity)->fOwnerID = fID; }
    // As a menu-listed entity does: its link record goes first, in a scope
    // around the whole deletion.
    void Delete() override
    {
        if (IsReadOnly())
            return;
        TEntityStoreScope scope;
        if (fInMenu) {
            std::array<uint8_t, 14> link{};
            PutInt(link.data(), 2, kMenuUser);
            PutInt(link.data(), 6, int32_t(kOwner));
            PutInt(link.data(), 10, fID);
            gCurrentDatabase->DeleteRecord(kMenuLinkFile, TKeySpec{1, 12, 14, true}, link.data());
        }
        TOwningEverIdentEntity::Delete();
        scope.Commit();
    }

    std::string fName;
    bool fInMenu = false;
    bool fWithParts = true;
    std::vector<std::string>* fLog = nullptr;
};
ENTITY_TEST_CLASS(TOwner, TOwningEverIdentEntity)

struct FreeObject {
    void operator()(TMAObject* object) const { object->Free(); }
};
template <class T>
using Owned = std::unique_ptr<T, FreeObject>;

inline Owned<TFakeList> NewFakeList(uint32_t typeCode, bool keeps, std::vector<std::string>* log)
{
    Owned<TFakeList> list(new TFakeList());
    list->InitFake(typeCode, keeps, log);
    return list;
}

// What a test edit view does when its window frees it, as the entity views
// will: it leaves the database's windows and gives back, unregistered, the
// window's use of its entity.
inline void LetGoOfEditedEntity(TEntityView* view)
{
    if (gCurrentDatabase)
        gCurrentDatabase->UnregisterWindow(view);
    if (TEntity* entity = view->fEntity) {
        view->fEntity = nullptr;
        entity->ClearEditView();
        ReleaseEntity(entity);
    }
}

// A database on a temporary file with the application's schema and the
// test kinds' files.
class EntityDatabase {
public:
    explicit EntityDatabase(const std::string& extraResources = "")
    {
        StartEntityUnit();
        std::string resources = SchemaResources();
        if (!extraResources.empty())
            resources += "," + extraResources;
        fSchema = std::make_unique<storetest::SchemaResourceFile>(fFolder, resources);
        if (!fSchema->Ready())
            return;
        TKeyedStore::RegisterInstance("Zentavo");
        fPath = fFolder.File("Entities.zdb");
        fDatabase.reset(new TCTreeDatabase());
        fDatabase->InitCTreeDatabase(0, 0, fFolder.Path());
        files::FSSpec spec{};
        files::MakeFSSpec(fPath, spec);
        fDatabase->Open(20, spec, 3, true, false, false);
    }
    ~EntityDatabase()
    {
        fDatabase.reset();
        TKeyedStore::UnregisterInstance("Zentavo");
        fSchema.reset();
    }
    EntityDatabase(const EntityDatabase&) = delete;
    EntityDatabase& operator=(const EntityDatabase&) = delete;

    bool Ready() const { return fSchema && fSchema->Ready() && fDatabase && fDatabase->IsOpen(); }
    std::string Error() const { return fSchema ? fSchema->Error() : std::string("no schema"); }
    TCTreeDatabase& Database() { return *fDatabase; }
    const std::string& Path() const { return fPath; }
    const testfiles::TempFolder& Folder() const { return fFolder; }

    // The rows of a member as the sqlite3 program lists them: per row the
    // hexadecimal bytes from `offset` (0 = the store's first byte) on, for
    // `length` bytes, in id order.
    std::vector<std::string> Rows(const std::string& member, int offset, int length)
    {
        const std::string out = storetest::Sqlite3(
            fPath, "SELECT hex(substr(image, " + std::to_string(offset + 1) + ", " + std::to_string(length) +
                       ")) FROM [d:" + member + "]");
        std::vector<std::string> rows;
        size_t start = 0;
        while (start < out.size()) {
            size_t end = out.find('\n', start);
            if (end == std::string::npos)
                end = out.size();
            if (end > start)
                rows.push_back(out.substr(start, end - start));
            start = end + 1;
        }
        std::sort(rows.begin(), rows.end());
        return rows;
    }

private:
    testfiles::TempFolder fFolder;
    std::string fPath;
    std::unique_ptr<storetest::SchemaResourceFile> fSchema;
    storetest::Database fDatabase;
};

// The hexadecimal digits sqlite3 prints for a host-order 32-bit value.
inline std::string Hex32(int32_t value)
{
    uint8_t bytes[4];
    std::memcpy(bytes, &value, 4);
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string hex;
    for (uint8_t b : bytes)
        hex += {kDigits[b >> 4], kDigits[b & 15]};
    return hex;
}

// An entity's uses in the register.
inline int32_t UsesOf(TEntity* entity)
{
    int32_t first = 0, last = 0;
    gUsedEntities->GetUseRange(entity, first, last);
    return first == 0 ? 0 : last - first + 1;
}

// "name EVNT id" for a change heard by a recording view or receiver.
inline std::string ChangeText(const std::string& name, uint32_t event, int32_t id)
{
    const char code[5] = {char(event >> 24), char(event >> 16), char(event >> 8), char(event), 0};
    return name + " " + code + " " + std::to_string(id);
}

// Records what the messenger delivers to it.
class TRecordingMessenger : public TEntityMessenger {
    MA_DECLARE_CLASS(TRecordingMessenger)
public:
    void EntityChanged(uint32_t event, TEntity* entity, uint32_t typeCode, int32_t id) override
    {
        if (fLog)
            fLog->push_back(ChangeText(fName, event, id) + (entity ? "" : " (no entity)"));
        if (event == fFailOn && typeCode == fFailType)
            Failure(fFailure, 0);
    }
    std::string fName;
    std::vector<std::string>* fLog = nullptr;
    uint32_t fFailOn = 0;
    uint32_t fFailType = 0;
    int32_t fFailure = -4711;
};
ENTITY_TEST_CLASS(TRecordingMessenger, TEntityMessenger)

// Registers a receiver with the entity messenger for one test.
class ReceiverRegistration {
public:
    ReceiverRegistration(const std::string& name, std::vector<std::string>* log)
    {
        fReceiver = new TRecordingMessenger();
        fReceiver->InitEntityMessenger();
        fReceiver->fName = name;
        fReceiver->fLog = log;
        gEntityMessenger->RegisterReceiver(fReceiver, true);
    }
    ~ReceiverRegistration()
    {
        gEntityMessenger->RegisterReceiver(fReceiver, false);
        fReceiver->Free();
    }
    ReceiverRegistration(const ReceiverRegistration&) = delete;
    ReceiverRegistration& operator=(const ReceiverRegistration&) = delete;
    TRecordingMessenger* operator->() { return fReceiver; }
    TRecordingMessenger* Get() { return fReceiver; }

private:
    TRecordingMessenger* fReceiver = nullptr;
};

} // namespace entitytest
